// Breakable pieces of the set. So far the record a breaker is found by and its
// script class, through which a level's script names it.
#pragma once

class CBreaker {
public:
    static constexpr int kNameSize = 32;

    // The script class "CBreaker" and its methods.
    static void initClass();
    static void initClass_IMPL();

    char name[kNameSize] = {};
};
