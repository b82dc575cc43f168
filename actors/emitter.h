// Particle emitter actors: a particle effect played at the actor's place, once,
// intermittently with random emit and wait times, or continuously; optionally
// with a looping sound and a glow sprite of flickering colour. Scripts start,
// kill and release it. It draws nothing itself.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "entity/actor.h"
#include "sound/st_sound_handles.h"

class CEmitter : public CActor {
public:
    enum EType : int32_t { eTypeOneShot = 0, eTypeIntermittent = 1, eTypeContinuous = 2 };

    // Half the side of the emitter's cube, feet.
    static constexpr float kHalfSize = 0.5f;
    static constexpr float kProcessRadius = 1250.0f;
    // The query kind the emitter answers.
    static constexpr int kQueryBox = 7;

    CEmitter();
    ~CEmitter() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CEmitter; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    void warpTo(const CVector& pos, const CMatrix& orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    int getAimPointList(CVector*) override { return 0; }

    // --- added virtual operation ---------------------------------------------------------
    // Starts (true) or kills (false) the emitter, by its type.
    virtual void activate(bool on);

    // Stops emitting and lets the live effect die out (types 1 and 2).
    void releaseEffects();
    // Starts the effect at the actor's place.
    void startMyEffect();
    // The same, running until killed or released.
    void startMyEffectForever();
    bool isEffectAlive() const;

    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ------------------------------------------------------------------
    CRPC_warpTo emitterWarpToRPC{this};
    DynamicString fxName;
    int32_t effectHandle = 0;
    int32_t emitterActiveType = eTypeContinuous;
    int32_t emitterState = 1;
    int32_t emitterActive = 1;
    float minEmitTime = 0.0f, maxEmitTime = 0.0f;
    float emitTimer = 0.0f;
    float minWaitTime = 0.0f, maxWaitTime = 0.0f;
    float waitTimer = 0.0f;
    int32_t addGlow = 0;
    float glowRadius = 0.0f;
    int32_t shouldFlicker = 0;
    int32_t flickerAmount = 50;
    uint32_t startColor = 0x00FF8040u;
    uint32_t endColor = 0x00FF8040u;
    uint32_t currentColor = 0x00FF8040u;
    DynamicString soundName;
    HSoundInstance soundInstance;
    HSound sound;

private:
    void killEffect();
    void stopSound();
    // The sound, when cached and silent, started at the actor's position.
    void startSoundHere();
    // Wanders the glow colour's red, green and blue channels.
    void flicker();
};
