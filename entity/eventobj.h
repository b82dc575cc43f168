// Event calls: a script or native function named in data. So far the name the
// data gives, which the text format reads and writes.
#pragma once

#include "core/qestring.h"

class CEventBase {
public:
    CEventBase() = default;
    virtual ~CEventBase() = default;

    // Stores the function's name.
    void setData(const char* name) { functionName = name; }
    // The function's name (empty when none).
    const char* getData() const { return functionName.c_str(); }

private:
    DynamicString functionName; // empty when none
};

// A call whose result is ignored.
class CEventCommand : public CEventBase {};

// A call that answers true or false.
class CEventCondition : public CEventBase {};
