// An ordered, growable list of private copies of C strings: names, and the
// warnings and errors that set-up and loading functions report.
#pragma once

#include <cstdint>

class CStrList {
public:
    CStrList();
    CStrList(const CStrList& other);
    CStrList& operator=(const CStrList& other);
    virtual ~CStrList();

    // Appends a copy of s; returns its index.
    int add(const char* s);
    // Appends the formatted text, cut to 1,023 characters; returns its index.
    int addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Puts a copy of s at the index (0 to count), moving the later ones up.
    // A bad index or a null string is fatal.
    void insert(int index, const char* s);
    // Makes room for n pointers; never shrinks.
    void allocate(int n);
    // The string at the index (checked only in debug builds).
    const char* get(int index) const;

    virtual void removeAll();
    // Sorts first to last inclusive, ascending without regard to case.
    virtual void sortRange(int first, int last);
    virtual void swap(int i, int j);

    int32_t count;     // number of strings
    int32_t allocated; // capacity of the pointer array

private:
    char** strings; // MEM1 blocks owned by the list, as is each string
};
