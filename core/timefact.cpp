// The game's time factor.

#include "core/timefact.h"

#include <cmath>

CTimeFactor the_time_factor_master;
CTimeFactor* gTimeFactor = &the_time_factor_master;

namespace {

float countNegativeAsZero(float factor) {
    return factor >= 0.0f ? factor : 0.0f;
}

// The ramp table: types, then start, end and ramp time.
struct SRampDefault {
    int first, last;
    float start, end, time;
};
constexpr SRampDefault kRampDefaults[] = {
    {0, 2, 1.0f, 1.0f, 0.0f},    {3, 3, 1.0f, 1.0f, 10.0f},   {4, 5, 1.0f, 1.0f, 0.0f},
    {6, 11, 0.4f, 0.4f, 0.0f},   {12, 12, 0.8f, 0.8f, 0.0f},  {13, 17, 0.4f, 0.4f, 0.0f},
    {18, 18, 1.0f, 1.0f, 0.0f},  {19, 20, 0.5f, 0.01f, 1.0f}, {21, 21, 0.05f, 0.05f, 0.0f},
    {22, 23, 0.5f, 0.01f, 1.0f}, {24, 29, 0.8f, 0.8f, 0.0f},
};

int foldedType(int type) {
    return type < 0 || type > kTimeFactorGameType ? static_cast<int>(kTimeFactorGameType) : type;
}

} // namespace

// --- ramps -------------------------------------------------------------------------------

void STimeFactorRampControl::init(float start, float end, float time) {
    startTimeFactor = countNegativeAsZero(start);
    endTimeFactor = countNegativeAsZero(end);
    rampTime = time;
    elapsed = 0.0f;
    calculateLogTimeFactors();
}

void STimeFactorRampControl::calculateLogTimeFactors() {
    logStartTimeFactor = std::log(startTimeFactor);
    logEndTimeFactor = std::log(endTimeFactor);
}

float STimeFactorRampControl::calculateTimeFactor() const {
    if (!(elapsed >= 0.0f && elapsed < rampTime)) return endTimeFactor;
    // At the very start the weight of the end factor is 0; a factor of 0 has a
    // logarithm of minus infinity, and 0 times that is not a number.
    if (elapsed == 0.0f) return startTimeFactor;
    const float t = elapsed / rampTime;
    return std::exp((1.0f - t) * logStartTimeFactor + t * logEndTimeFactor);
}

// --- local records -----------------------------------------------------------------------

void CLocalTimeFactor::reset() {
    objType = -1;
    startTime = 0.0f;
}

void CLocalTimeFactor::resetStartTime() {
    startTime = gTimeFactor->time;
}

float CLocalTimeFactor::getTimeFactor() {
    objType = foldedType(objType);
    return gTimeFactor->getRealTimeFactor(this);
}

// --- the master --------------------------------------------------------------------------

void CTimeFactor::reset() {
    for (const SRampDefault& r : kRampDefaults)
        for (int type = r.first; type <= r.last; ++type) ramps[type].init(r.start, r.end, r.time);
    cheatTimeFactor = 1.0f;
    scriptRamp.init(1.0f, 1.0f, 0.0f);
    newScriptRamp.init(1.0f, 1.0f, 0.0f);
    scriptActive = false;
    masterLocal.objType = kTimeFactorGameType;
    masterLocal.startTime = 0.0f;
    time = 0.0f;
}

void CTimeFactor::process(float dt) {
    time += dt;
    if (scriptActive && scriptRamp.endTimeFactor == 1.0f && scriptRamp.elapsed >= scriptRamp.rampTime)
        scriptActive = false;
    scriptRamp.elapsed += dt;
}

void CTimeFactor::setScriptTimeFactor(float factor, float rampTime) {
    scriptActive = true;
    // The ramp starts from the script factor in force, without the cheat factor:
    // that multiplies the ramp's value whenever the factor is asked for.
    newScriptRamp.init(scriptRamp.calculateTimeFactor(), factor, rampTime);
    scriptRamp = newScriptRamp;
}

float CTimeFactor::getRealTimeFactor(CLocalTimeFactor* local) {
    if (scriptActive) return cheatTimeFactor * scriptRamp.calculateTimeFactor();
    // A finished script ramp contributes exactly its end factor, 1.
    scriptRamp.startTimeFactor = 1.0f;
    scriptRamp.calculateLogTimeFactors();
    // Types outside the table read as the game's own type.
    const int type = local->objType < 0 || local->objType >= kTimeFactorObjectTypeCount
                         ? static_cast<int>(kTimeFactorGameType)
                         : local->objType;
    STimeFactorRampControl typeRamp = ramps[type];
    typeRamp.elapsed = time - local->startTime;
    return cheatTimeFactor * scriptRamp.calculateTimeFactor() * typeRamp.calculateTimeFactor();
}

float CTimeFactor::getRealTimeFactor(ETimeFactorObjectType type) {
    masterLocal.objType = type;
    return getRealTimeFactor(&masterLocal);
}
