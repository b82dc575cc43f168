// Spinners: a modelled actor that turns about an axis at a set number of
// revolutions per minute once a script starts it, ramping up and down over set
// times with its own sounds, optionally attached to another actor and carrying
// a spot light that turns with it.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "entity/actor.h"
#include "render/model.h"
#include "render/texture.h"
#include "sound/st_sound_handles.h"

class CSpinner : public CActor {
public:
    enum ESpinState : int32_t { eStopped = 0, eSpinningUp = 1, eSpinning = 2, eSpinningDown = 3 };
    enum EModelType : int32_t { eModelDrawn = 0, eModelCollisionOnly = 1, eModelNone = 2 };
    enum EAxisSpace : int32_t { eAxisWorld = 0, eAxisLocal = 1, eAxisParent = 2 };
    enum ECollisionType : int32_t { eCollideNone = 0, eCollideBox = 1, eCollidePart = 2 };

    static constexpr int kProcessPriority = 50;

    CSpinner();
    ~CSpinner() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CSpinner; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getDefaultProcessPriority() const override { return kProcessPriority; }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;

    // --- added virtual operations, in slot order ----------------------------------------
    // The position of the actor it is attached to, else its own.
    virtual CVector getPivotPoint();
    // The axis in world space times the target rate in radians per second
    // (the ramps are not looked at).
    virtual CVector getAngularVel();

    void start();
    void stop();
    void setBox();
    // The query against the model's collision part, in the part's frame.
    bool collideWithMyMesh(CCollisionInfo& query);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------------
    int32_t modelType = eModelDrawn;
    CModelInstance model;
    DynamicString spinUpWavName, loopWavName, spinDownWavName;
    HSound loopSound, spinUpSound, spinDownSound;
    HSoundInstance loopInstance, spinUpInstance, spinDownInstance;
    int32_t axisOfRotationType = eAxisWorld;
    CVector axisOfRotation{0.0f, 1.0f, 0.0f}; // unit length after set-up; scripts store it as given
    float rpm = 0.0f;                         // the target rate
    float currentRpm = 0.0f;                  // the rate this frame, ramps included
    int32_t spinState = eStopped;
    float spinUpTime = 0.0f, spinDownTime = 0.0f; // seconds
    float rampTimer = 0.0f;                       // seconds left of the current ramp
    int32_t groundType = 0;                       // given to the queries that test the spinner
    int32_t plotInShadowFlag = 1;
    int32_t collisionType = eCollideBox;
    int32_t collisionPartIndex = -1;
    int32_t emitLight = 0;
    textureStruct spotTex;
    float spotFOV = 28.0f;
    int32_t blendMode = 1;
    float spinAngle = 0.0f; // radians, within -pi..pi
    CEulerAngles baseOrient{0.0f, 0.0f, 0.0f};

private:
    // The axis turned into world space by the axis space; fatal for an
    // unknown space.
    CVector worldAxis(const CVector& axis) const;
    void turn(float dt);
};
