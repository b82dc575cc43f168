// The game base: the one object that knows the loaded level and runs its frame.
// So far it holds what the script VM reports to it.
#pragma once

#include "core/qestring.h"

#include <cstdint>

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

    CActor* actorListHead = nullptr;      // every actor of the level, in creation order
    bool scriptExceptionReported = false; // the first exception of the run has been stored
    FastString scriptExceptionText;
};

extern CGameBase* gGameBase;

// The frame time in units of 1/65,536 s, and the video frame time in seconds.
extern int32_t deltaT;
extern float videoDeltaT;
// The file name of the level that the level loop loads next.
extern char gLevelToLoad[256];
