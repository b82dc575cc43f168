// The game base: the one object that knows the loaded level and runs its frame.
// So far it holds what the script VM reports to it, the actor list and the
// attack history that lets one attack hurt each actor once.
#pragma once

#include <cstdint>

#include "core/qestring.h"

#include <cstdint>

class CActor;

class CGameBase {
public:
    static constexpr int kDamageHistorySize = 400;

    // One (actor, attack) pair of the attack history.
    struct SActorDamageHistory {
        CActor* actor;
        int32_t attackId;
    };

    // The instance becomes gGameBase for its lifetime.
    CGameBase();
    virtual ~CGameBase();
    CGameBase(const CGameBase&) = delete;
    CGameBase& operator=(const CGameBase&) = delete;

    // Keeps the first script exception of a run; later ones are dropped until
    // the flag is cleared.
    void reportScriptException(String& text);

    // Appends the actor to the actor list (null is ignored).
    void addActorToList(CActor* actor);
    // Unlinks the actor from the actor list (null is ignored).
    void removeActorFromList(CActor* actor);
    // The actor of that name (without regard to case), or null.
    CActor* findActorByName(const char* name);

    // True the first time an actor is hurt by an attack, false for the same
    // pair again; the history is a ring of the last 400 pairs.
    bool actorDamagedByAttack(CActor* actor, int attackId);
    // Empties the attack history (when a level gets ready).
    void resetActorAttackHistory();

    // The frame time before the first frame is timed.
    static constexpr float kDefaultFrameTime = 1.0f / 30.0f;

    CActor* actorListHead = nullptr;            // every actor of the level, in creation order
    float clampedFrameTime = kDefaultFrameTime; // seconds of the frame being run
    bool scriptExceptionReported = false;       // the first exception of the run has been stored
    FastString scriptExceptionText;
    SActorDamageHistory actorDamageHistoryList[kDamageHistorySize] = {};
    int32_t actorDamageHistoryPtr = 0; // the next entry to overwrite
};

extern CGameBase* gGameBase;

// The frame time in units of 1/65,536 s, and the video frame time in seconds.
extern int32_t deltaT;
extern float videoDeltaT;
// The file name of the level that the level loop loads next.
extern char gLevelToLoad[256];
