// A sound cue owned by an actor: its name, the cached cue and the instance
// started last.
#pragma once

#include "core/qestring.h"
#include "sound/st_sound_engine.h"

class CActor;
class CStrList;

struct SFxData {
    DynamicString soundName;
    HSound sound;            // invalid until cached
    HSoundInstance instance; // invalid or finished while nothing plays

    explicit SFxData(const char* name) : soundName(name ? name : "") {}
    ~SFxData();
    SFxData(const SFxData&) = delete;
    SFxData& operator=(const SFxData&) = delete;

    // A new name (compared without regard to case) stops the sound and drops
    // the cached cue; it is cached again on the next Cache or Start.
    void Set(const char* name);
    bool Cache();
    // The same at a set-up: a cue whose sample file cannot be read is named
    // in the warnings instead of printed (a cue the bank lacks says nothing).
    bool Cache(CStrList& warnings);
    // Starts the cue at the owner unless the last instance still plays.
    void Start(CActor* owner, float volume, float);
    void Start(const CVector& position);
    void Kill();
    bool IsActive() const;
    void SetPosition(const CVector& position);
};
