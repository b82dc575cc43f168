// Tweak variables: program variables registered by category and label, which
// tools, automation and scripts find and set, and which the tweak file
// "data\tweak.txt" overrides when they are registered as persistent.
//
// The table is a static object: variables are registered from the subsystems'
// init functions, never from static constructors, which may run before it is
// built.
#pragma once

#include "core/qestring.h"

class CInStream;

// The types of a tweak variable.
enum EGlobalVarType {
    eGlobalVarFree = 0,
    eGlobalVarInt = 1,
    eGlobalVarFloat = 2,
    eGlobalVarBool = 3,
};

// One registered variable; a record without a variable is free.
class CGlobalVariable {
public:
    // Makes the record free.
    void reset();

    const char* category = ""; // the category's text in the table; empty when free
    FastString name;           // the label
    int type = eGlobalVarFree;
    void* variable = nullptr; // the program's variable
    // For an integer its bounds and step as floats; for a bool 0, 1 and 1.
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    float savedValue = 0.0f; // set at registration and by a saving set; nothing reads it
    bool persistent = false; // the tweak file may set it
};

class CGlobalVarTable {
public:
    static constexpr int kMaxCategories = 128;
    static constexpr int kMaxVariables = 1280;

    // Registers a variable, or points an existing record of that category and
    // label at the new variable. Null when a table is full.
    CGlobalVariable* insert(const char* category, const char* name, void* variable, int type, float minimum,
                            float maximum, float step, bool persistent);
    CGlobalVariable* insertFloat(const char* category, const char* name, float* variable, float minimum,
                                 float maximum, float step);
    CGlobalVariable* insertPersistentFloat(const char* category, const char* name, float* variable,
                                           float minimum, float maximum, float step);
    CGlobalVariable* insertInt(const char* category, const char* name, int* variable, int minimum,
                               int maximum, int step);
    CGlobalVariable* insertBool(const char* category, const char* name, bool* variable);
    CGlobalVariable* insert(const char* category, const char* name, bool* variable);

    // The category's index, creating it when needed; -1 when all are used.
    // Names compare exactly.
    int createCategory(const char* name);
    // The record of that category and label (compared exactly), or null.
    CGlobalVariable* findMember(const char* category, const char* name);
    // Sets the variable (an integer takes the value truncated toward zero, a
    // bool whether it is not 0); with save the saved value too. Null when there
    // is no such variable.
    CGlobalVariable* set(const char* category, const char* name, float value, bool save);
    // Frees the record, and its category when no record names it any more.
    void remove(const char* category, const char* name);
    // Frees every record (but, unless all, the persistent ones) and the
    // categories left unnamed.
    void removeAll(bool all);

    // Overrides the persistent variables from "data\tweak.txt"; a missing file
    // changes nothing.
    void loadIni();
    // The same from tweak text: "[Category]" lines and "Label = value" lines.
    void loadIni(CInStream& in);

    void init() {}
    void kill() { removeAll(true); }

    const char* getCategory(int index) const { return categories[index].c_str(); }
    // The shared table of records.
    static CGlobalVariable* getVariables() { return variables; }

private:
    FastString categories[kMaxCategories]; // an empty name marks a free slot
    static CGlobalVariable variables[kMaxVariables];
};

extern CGlobalVarTable* gGVars;
