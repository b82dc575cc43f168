// A placed, invisible actor that plays one sound cue at its position while
// the player's hero is within its radius.
#pragma once

#include "core/qestring.h"
#include "entity/actor.h"
#include "sound/st_sound_engine.h"

class CEntityClassTypeRegistry;

class CSoundActor : public CActor {
public:
    enum ELoopType : int32_t {
        eLoopReplay = 0,
        eLoopReplayToo = 1,
        eLoopRandomPause = 2,
        eLoopOncePerVisit = 3
    };
    enum EState : int32_t { eIdle = 0, ePlaying = 1, eOutOfRange = 2, eFinished = 3 };
    static constexpr float kCheckInterval = 0.5f;

    ~CSoundActor() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CSoundActor; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // Tries to start one play; whether it started.
    bool StartPlay();

    // Properties.
    FastString m_soundName;
    float m_volume = 0;
    bool m_radiusOverride = false;
    float m_minRadius = 5, m_maxRadius = 50; // feet
    int32_t m_loopType = eLoopReplay;
    int32_t m_minReps = 0, m_maxReps = 0;
    float m_minDelay = 0, m_maxDelay = 0; // seconds

    HSound sound;
    HSoundInstance instance;
    float checkTimer = kCheckInterval;
    float pauseTimer = 0;
    int32_t repetitionsLeft = 0; // -1 = endless
    bool cueLoops = false;
    int32_t state = eIdle;

private:
    // The distance to the player's hero; none counts as out of range.
    float heroDistance() const;
};
