// The script VM's own global functions: idling, starting and finding threads,
// random numbers, small maths helpers, number formatting, launch velocities,
// dialogue lookup and a script-raised error.
#pragma once

#include "core/dirmat.h"
#include "core/qestring.h"

class CDialogDatabaseEntry;

class VeskaGlobals {
public:
    // Declares the dialogue entry class, then binds the functions below.
    static void initClass();
    static void initClass_IMPL();

    // Ends the calling thread's time slice.
    static void veska_idle();
    // Starts a thread at a VM function and runs it up to its first idle; its
    // handle, or 0 when it could not start or has already ended.
    static int beginThread(int threadProc, bool allowDuplicateFunction);
    static bool killThreadByHandle(int threadHandle);
    // Kills every thread started at the function; how many.
    static int killThreadByFunction(int threadProc);
    // The smallest handle above searchStartHandle among the threads started at
    // the function, or 0.
    static int findThreadByFunction(int threadProc, int searchStartHandle);
    static bool isThreadActive(int threadHandle);

    // min + 2^-31 (max - min) r with the next random value r: max itself is
    // possible when r rounds up to 2^31 as a float.
    static float veska_fRand(float min, float max);
    static bool veska_randBool(float odds);
    static float veska_limit(float min, float value, float max);
    static float veska_sqrt(float in);
    // "%.*f" with at most kMaxDecimalDigits digits after the point.
    static FastString formatFloat(float value, int decimalDigits);
    static CVector calcLaunchVelocityTime(const CVector& launchPos, const CVector& targetPos,
                                          float flightTime);
    static CVector calcLaunchVelocityPitch(const CVector& launchPos, const CVector& targetPos, float minElev,
                                           float maxElev);
    static CVector deltaToOrient(const CVector& delta);
    static CVector orientToDelta(const CVector& orient);
    static CDialogDatabaseEntry* findDBEntry(const char* tag);

    // More digits than a float has say nothing, and the text must fit the
    // string formatter's buffer.
    static constexpr int kMaxDecimalDigits = 64;
};
