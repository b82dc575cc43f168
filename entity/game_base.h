// The game base: the one object that knows the loaded level and runs its frame.
// So far it holds what the script VM reports to it.
#pragma once

#include "core/qestring.h"

class CActor;

class CGameBase {
public:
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

    // The frame time before the first frame is timed.
    static constexpr float kDefaultFrameTime = 1.0f / 30.0f;

    CActor* actorListHead = nullptr;            // every actor of the level, in creation order
    float clampedFrameTime = kDefaultFrameTime; // seconds of the frame being run
    bool scriptExceptionReported = false;       // the first exception of the run has been stored
    FastString scriptExceptionText;
};

extern CGameBase* gGameBase;
