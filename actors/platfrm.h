// Moving platforms: modelled actors that ride a camera path. The platform's
// place on the path is a path time (the parameter), moved toward a goal at a
// movement rate; level conditions start and stop it, events report its motion
// and arrival, and sounds play as it starts, stops and moves. With a geom type
// it owns a rigid body that velocity motors drive toward the path's pose.
#pragma once

#include "actors/campath.h"
#include "collision/geomutil.h"
#include "core/addr32.h"
#include "entity/actor.h"
#include "entity/eventobj.h"
#include "render/model.h"
#include "sound/st_sound_handles.h"

struct dxBody;
struct dxJoint;

class CPlatform : public CActor {
public:
    enum EState : int32_t {
        eStateAtStart = 0,
        eStateAtEnd = 1,
        eStateStopped = 2,
        eStateMovingToEnd = 3,
        eStateMovingToStart = 4,
    };

    CPlatform();
    ~CPlatform() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CPlatform; }
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class, its member and its methods.
    static void initScriptClass();

    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    void onEnabled(bool enabled) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& info) override;
    void attachParentMovedNotify(const CXForm& parentLocalToWorld) override;
    void restingOnActorNotify(SRestingOnActorNotify& notify) override;
    CVector getInertialVelocity() override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // --- added virtual operations, in slot order ---
    virtual bool shouldWeGoTransparent() { return goTransparent; }
    virtual bool getTagToBodyMatrix(const char* tag, CXForm* out) {
        return modelInstance.getTagToBodyMatrix(tag, out);
    }
    virtual bool createODEStuff(String& error);

    void setParameter(float p);
    void startMoving(float goal, float rate);
    void moveToNextKey(float rate);
    void moveToPrevKey(float rate);
    void moveToKey(int key, float rate);
    void stopMoving();
    float getPathTotalTime() const;
    int enableParts(const char* pattern, bool on) {
        return modelInstance.enablePartsByNamePattern(pattern, on);
    }
    void positionPlatform(int teleport);
    void checkForDamage();
    void computeAttachPositionAlongPath(const CVector& worldTarget, const CVector& localTag);
    void setBox();
    void freeMemory();
    CCameraPathActor* getPath() const { return pathActor.get(); }

    static CEntityClassType registryEntry;
    static int fileVersion;

    CModelInstance modelInstance;
    int32_t state = eStateAtStart;
    int32_t groundType = 0;
    float parameter = 0.0f;
    float goal = 0.0f;
    float movementRate = 0.0f;
    float forwardMovementRate = 1.0f;
    float backwardMovementRate = 1.0f;
    CEntityHandle<CActor> hPathActor;
    Ptr32<CCameraPathActor> pathActor; // the resolved path; scripts read it as "pathActor"
    CEventCondition toStartCondition{"bool <actor>_shouldMoveToStart(@CPlatform platform)", 8};
    CEventCondition toEndCondition{"bool <actor>_shouldMoveToEnd(@CPlatform platform)", 8};
    CEventCondition stopCondition{"bool <actor>_shouldStop(@CPlatform platform)", 8};
    CEventCommand arriveAtEndEvent{"void <actor>_onArriveAtEnd(@CPlatform platform)", 4};
    CEventCommand arriveAtStartEvent{"void <actor>_onArriveAtStart(@CPlatform platform)", 4};
    DynamicString startSound, stopSound, activeSound;
    HSound startSfx, stopSfx, activeSfx;
    HSoundInstance activeInstance;
    int32_t oneShot = 0; // 0 repeatable, 1 armed, 2 finished
    int32_t plotAsBoxInShadow = 0;
    int32_t plotInShadowFlag = 1;
    CEventCommand movingEvent{"void <actor>_onMoving(@CPlatform platform)", 4};
    bool goTransparent = false;
    bool alwaysVisible = false;
    bool processPlatformAllTime = false;
    bool pushCamera = true;
    int32_t loop = 0;
    int32_t damageStyle = 0;
    int32_t damageType = 100;
    CVector lastPathPosition{0.0f, 0.0f, 0.0f};
    float damageCoolDown = 0.0f;
    int32_t attackId = 0;
    CGeomContainer* geomContainer = nullptr;
    int32_t geomType = 1;
    int32_t geomMaterial = 0;
    CVector geomCentreOffset{0.0f, 0.0f, 0.0f};
    dxBody* body = nullptr;
    dxJoint* angularMotor = nullptr;
    dxJoint* linearMotor = nullptr;
    int32_t modelType = 0; // 0 drawn and colliding, 1 colliding only, 2 no model

private:
    void playOnce(const HSound& sound);
};
