// The game's time factor: how fast game time runs against real time. Slow motion
// from scripts (at once or ramped geometrically), a global cheat factor, and
// per-object-type ramps that objects consult through a small local record.
#pragma once

// The kinds of object that ask for a time factor, 0 to 29 (they have no names
// of their own; the game loop asks for type 5).
enum ETimeFactorObjectType : int {};
constexpr int kTimeFactorObjectTypeCount = 30;
// The type every local record folds to, and the one the game loop uses.
constexpr ETimeFactorObjectType kTimeFactorGameType = static_cast<ETimeFactorObjectType>(5);

// One ramp from a start factor to an end factor, interpolated geometrically.
struct STimeFactorRampControl {
    float startTimeFactor;
    float endTimeFactor;
    float rampTime; // seconds; 0 = no ramp
    float elapsed;  // seconds since the ramp began
    float logStartTimeFactor;
    float logEndTimeFactor;

    // Factors below 0 (and not-a-number) count as 0.
    void init(float start, float end, float time);
    void calculateLogTimeFactors();
    // start^(1 - t) end^t at t = elapsed / ramp time while 0 <= elapsed < ramp
    // time; the end factor otherwise.
    float calculateTimeFactor() const;
};

class CTimeFactor;

// One object's view of the time factor.
class CLocalTimeFactor {
public:
    CLocalTimeFactor() { reset(); }

    void reset();
    void setObjType(ETimeFactorObjectType type) { objType = type; }
    // Measures the type's ramp from the master's time now.
    void resetStartTime();
    // The factor for the object; a type above 5 (or negative) is first folded to
    // 5 in the record itself.
    float getTimeFactor();
    // The game base's clamped frame time scaled by the factor (defined with the
    // script functions in entity/timefact_globals.cpp: the frame time is the
    // game base's).
    float getDt();

    int objType;     // ETimeFactorObjectType, -1 after reset
    float startTime; // seconds on the master's clock
};

class CTimeFactor {
public:
    CTimeFactor() { reset(); }

    // Called once at start-up.
    void init() { reset(); }
    void reset();
    // Once a frame with the frame's time step.
    void process(float dt);

    void setCheatTimeFactor(float factor) { cheatTimeFactor = factor; }
    float getCheatTimeFactor() const { return cheatTimeFactor; }
    // Script mode on; the script ramp runs from its present value to factor over
    // rampTime seconds, starting now.
    void setScriptTimeFactor(float factor, float rampTime);

    float getRealTimeFactor(CLocalTimeFactor* local);
    float getRealTimeFactor(ETimeFactorObjectType type);

    STimeFactorRampControl ramps[kTimeFactorObjectTypeCount];
    float cheatTimeFactor;
    STimeFactorRampControl scriptRamp;
    STimeFactorRampControl newScriptRamp; // scratch while the script ramp is built
    bool scriptActive;
    CLocalTimeFactor masterLocal; // the record behind getRealTimeFactor(type)
    float time;                   // game-clock seconds accumulated by process
};

extern CTimeFactor the_time_factor_master;
extern CTimeFactor* gTimeFactor;
