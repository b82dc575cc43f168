// The script list types IntList, StringList and FloatList: each is exactly an
// Array of its element type, built and destroyed by the script's own code
// through native constructor and destructor proxies.
#pragma once

#include <cstddef>

#include "core/qearray.h"
#include "core/qestring.h"

// The classes declare the script types; a list object in script memory is the
// Array itself.
class IntList {
public:
    using Element = int32_t;
    static void initClass();
    static void initClass_IMPL();
};

class StringList {
public:
    using Element = FastString;
    static void initClass();
    static void initClass_IMPL();
};

class FloatList {
public:
    using Element = float;
    static void initClass();
    static void initClass_IMPL();
};

// Scripts hold lists by value: the console's 20-byte layout.
static_assert(sizeof(Array<int32_t>) == 20 && sizeof(Array<FastString>) == 20 && sizeof(Array<float>) == 20);
static_assert(offsetof(Array<FastString>, alloc) == 0 && offsetof(Array<FastString>, minAlloc) == 4 &&
              offsetof(Array<FastString>, maxAlloc) == 8 && offsetof(Array<FastString>, count) == 12 &&
              offsetof(Array<FastString>, data) == 16);
