// The time factor's script functions, bound to the script VM at start-up.
#pragma once

// The script functions "setTimeFactor" and "rampTimeFactor".
class TimefactGlobals {
public:
    static void initClass();
    static void initClass_IMPL();
};
