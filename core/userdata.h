// User-data lists: small lists of named integers, floats and strings that the
// asset tools attach to records of binary asset files (animation events and
// ranges). Names are kept only as their case-insensitive hashes.
#pragma once

#include <cstdint>

class CInStream;

enum EUserDataType : int32_t {
    eUserDataString = 0,
    eUserDataInt = 1,
    eUserDataFloat = 2,
};

class CUserDataItem {
public:
    CUserDataItem() { value.string = nullptr; }
    ~CUserDataItem();
    CUserDataItem(const CUserDataItem&) = delete;
    CUserDataItem& operator=(const CUserDataItem&) = delete;

    // Frees a string value.
    void setInt(int v);
    // Stores a copy on the MEM1 heap (an empty string for null); nothing when
    // the item already holds this very text.
    void setString(const char* text);
    // A string through "%f", an integer converted, a float as it is; false for a
    // string that is no number and for any other type.
    bool getAsFloat(float& out) const;

    uint32_t nameHash = 0; // computeStringHashIgnoreCase(name, 0)
    int32_t type = eUserDataInt;
    // A string value is a heap pointer, so an item is never read or written as
    // a raw block.
    union {
        char* string; // owned
        int32_t integer;
        float real;
    } value;
};

class CUserDataList {
public:
    CUserDataList() = default;
    ~CUserDataList() { empty(); }
    CUserDataList(const CUserDataList&) = delete;
    CUserDataList& operator=(const CUserDataList&) = delete;

    void empty() { n(0); }
    // Resizes: the items beyond the new count are destroyed, the last first;
    // new items are default ones.
    void n(int newCount);
    // The index of the first item with that name, or -1.
    int findByName(const char* name) const;
    // The named string, or null when missing or not a string.
    const char* getString(const char* name) const;
    // getAsFloat of the named item; false when it is missing.
    bool getFloat(const char* name, float* out) const;
    // Reads a block (version, count, items). A version other than 1 is fatal.
    // A block that ends early or holds a count that cannot be is refused:
    // false, and the list is empty.
    bool loadBinary(CInStream& in);

    int32_t count = 0;
    CUserDataItem* items = nullptr; // MEM1 heap
};
