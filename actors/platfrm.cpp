// Moving platforms.

#include "actors/platfrm.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "collision/collide_main.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "physics/joint.h"
#include "render/display_list.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "sdk/os.h"

// Carries an actor along a camera path. The parameter is a time on that path; process advances it
// through a small state machine steered by event conditions, scripts or a goal, and
// positionPlatform turns it into a pose. Without a physics body the pose is set directly; with
// one, two motors drive the body towards it and the actor copies where the body really is. setup
// builds the box before the physics objects, since their geometry uses it. The script proxies at
// the end call the same movement methods as the state machine.
int CPlatform::fileVersion = 30;
CEntityClassType CPlatform::registryEntry("CPlatform", &CPlatform::create, &CPlatform::fileVersion, 30,
                                          &CActor::registryEntry, sizeof(CPlatform));

namespace {

constexpr int kQueryCamera = 4;
constexpr int kQueryBox = 7;
constexpr uint32_t kPlatformCategory = 0x1000;
constexpr uint32_t kPlatformCollide = 0x56;
constexpr float kPlatformWeightLbs = 200.0f;
// The most force each motor axis may use to reach its wanted velocity, so a body that is blocked
// can lag behind the path.
constexpr float kMotorForce = 10000.0f;
constexpr float kDamageCoolDown = 3.0f;

// Takes the short way round for a difference of two angles: 3.0 - (-3.0) = 6.0 becomes about
// -0.283. One turn is added or removed, so the input has to lie within three pi of zero.
float wrapOnce(float a) {
    if (a > kPi) return a - 2.0f * kPi;
    if (a < -kPi) return a + 2.0f * kPi;
    return a;
}

} // namespace

CPlatform::CPlatform() {
    processPriority = 50;
    modelInstance.setModelName("placeholder.smf");
}

CPlatform::~CPlatform() {
    // A sound that tracks the platform must not outlive it.
    if (activeInstance) activeInstance.stop(true);
    freeMemory();
}

void CPlatform::freeMemory() {
    // The motors go before the body they are attached to, as destroying a body in ODE does not
    // destroy its joints. Each pointer is nulled, so setup can call this again and the destructor
    // can follow a failed setup.
    for (dxJoint** j : {&linearMotor, &angularMotor}) {
        if (*j) JointDestroy(*j);
        *j = nullptr;
    }
    if (body) BodyDestroy(body);
    body = nullptr;
    delete geomContainer;
    geomContainer = nullptr;
}

// --- level text --------------------------------------------------------------------------

bool CPlatform::readPropertyText(const char* tag, CInStream& value, String& error) {
    // The base reads the value first, so hPathActor already holds the new actor when it is
    // resolved below.
    if (!CActor::readPropertyText(tag, value, error)) return false;
    if (__qel_stricmp(tag, "hPathActor") == 0) {
        // Only a camera path can carry a platform.
        CEntity* e = hPathActor.ptr();
        // The type is checked before the cast; an actor of another class leaves the platform
        // without a path, and positionPlatform then does not move it.
        pathActor = e && e->isOfTypeHash(CCameraPathActor::registryEntry.hash)
                        ? static_cast<CCameraPathActor*>(e)
                        : nullptr;
    }
    return true;
}

// --- moving ------------------------------------------------------------------------------

float CPlatform::getPathTotalTime() const {
    const CCameraPathActor* path = getPath();
    return path ? path->getTotalTime() : 0.0f;
}

void CPlatform::playOnce(const HSound& sound) {
    // The position goes in by value, so the sound stays where it began, unlike the active sound,
    // which is given the position's address.
    if (sound) sound.start(pos.get(), nullptr);
}

void CPlatform::setParameter(float p) {
    parameter = std::isfinite(p) ? p : 0.0f;
    // At either end process writes the parameter back to 0 or to the total each frame, which would
    // undo the new value; a stopped platform keeps it. A moving one goes on from here to its goal.
    if (state == eStateAtStart || state == eStateAtEnd) state = eStateStopped;
    positionPlatform(0);
}

void CPlatform::startMoving(float newGoal, float rate) {
    const float total = getPathTotalTime();
    if (!std::isfinite(newGoal)) newGoal = 0.0f;
    // The goal is held to the path: on one of 10 seconds a goal of 12 becomes 10 and -1 becomes 0.
    goal = std::fmax(0.0f, std::fmin(newGoal, total));
    // A goal equal to the parameter leaves the state alone, though the rate below may still change
    // and the start sound still plays.
    if (goal > parameter)
        state = eStateMovingToEnd;
    else if (goal < parameter)
        state = eStateMovingToStart;
    // A positive rate is used as given, zero keeps the current one, and a negative one picks the
    // level's rate for the direction just chosen. The state must therefore be set first.
    if (rate > 0.0f)
        movementRate = rate;
    else if (rate < 0.0f)
        movementRate = state == eStateMovingToEnd     ? forwardMovementRate
                       : state == eStateMovingToStart ? backwardMovementRate
                                                      : movementRate;
    playOnce(startSfx);
}

void CPlatform::stopMoving() {
    // Leaving early keeps the stop sound from playing again on a platform that already stands
    // still.
    if (state == eStateStopped) return;
    state = eStateStopped;
    playOnce(stopSfx);
}

void CPlatform::moveToKey(int key, float rate) {
    const CCameraPathActor* path = getPath();
    // A path without keys has no key to go to.
    if (!path || path->getKeyCount() == 0) return;
    if (key < 0) key = 0;
    // Out-of-range keys go to the nearest end: with 5 keys, 7 becomes 4 and -2 becomes 0. The
    // key's start time is then the goal, so the platform travels there and does not jump.
    if (key > path->getKeyCount() - 1) key = path->getKeyCount() - 1;
    startMoving(path->getKey(key)->startTime, rate);
}

void CPlatform::moveToNextKey(float rate) {
    const CCameraPathActor* path = getPath();
    if (!path || path->getKeyCount() == 0) return;
    // The small addition makes a time just short of a key count as on it: 1.99995 gives
    // floor(2.00005) = 2 and so key 3, where without it the platform would be sent to key 2 again.
    float k = std::floor(path->getKeyForTime(parameter) + 0.0001f) + 1.0f;
    if (k < 1.0f) k = 1.0f;
    // Past the last key the key count is handed on, and moveToKey clamps it to the last key.
    moveToKey(k >= static_cast<float>(path->getKeyCount()) ? path->getKeyCount() : static_cast<int>(k), rate);
}

void CPlatform::moveToPrevKey(float rate) {
    const CCameraPathActor* path = getPath();
    if (!path || path->getKeyCount() == 0) return;
    // Standing on key 2 gives key 1. A result below zero is turned into key 0 further down, so
    // from the first key the goal is the first key.
    float k = std::floor(path->getKeyForTime(parameter) + 0.0001f) - 1.0f;
    const float last = static_cast<float>(path->getKeyCount() - 1);
    if (k > last) k = last;
    moveToKey(k < 0.0f ? 0 : static_cast<int>(k), rate);
}

// --- the frame -----------------------------------------------------------------------------

void CPlatform::process(float dt) {
    damageCoolDown = std::fmax(0.0f, damageCoolDown - dt);
    // A one-shot platform that has made its run, or one attached to a parent, no longer runs its
    // states; the parent's moves place an attached one.
    if (oneShot == 2 || attachParent) return;
    const float total = getPathTotalTime();
    // A condition counts as met only when its call returns more than zero.
    const auto holds = [this](const CEventCondition& c) { return callEventConditionPassingThis(c) > 0; };
    bool moving = false;
    switch (state) {
    case eStateAtStart:
        if (holds(toEndCondition)) startMoving(total, forwardMovementRate);
        // Written each frame at the start, even as a move begins, so that the move sets out from
        // exactly 0.
        parameter = 0.0f;
        break;
    case eStateAtEnd:
        if (holds(toStartCondition)) startMoving(0.0f, backwardMovementRate);
        // Taking the total anew each frame keeps the platform at the end even if the path's length
        // changes.
        parameter = total;
        break;
    case eStateStopped:
        // When both conditions hold, the move to the end wins.
        if (holds(toEndCondition))
            startMoving(total, forwardMovementRate);
        else if (holds(toStartCondition))
            startMoving(0.0f, backwardMovementRate);
        break;
    case eStateMovingToEnd:
    case eStateMovingToStart: {
        // The direction is noted before the moving event is called, so the tests after it judge
        // the step by the direction it was made in.
        const bool forward = state == eStateMovingToEnd;
        // The stop condition comes before the step, so the platform stops where it stood last
        // frame and no moving event is raised.
        if (holds(stopCondition)) {
            stopMoving();
            break;
        }
        // Path time passes at the movement rate: at a rate of 2, a frame of 0.05 seconds moves the
        // parameter by 0.1.
        parameter += forward ? dt * movementRate : -(dt * movementRate);
        callEventCommandPassingThis(movingEvent);
        if (!(forward ? parameter >= goal : parameter <= goal)) {
            moving = true;
            break;
        }
        // A goal short of the path's end is a plain stop: with a goal of 4, a step to 4.05 is set
        // back to 4 and no arrival event is raised.
        if (!(forward ? parameter >= total : parameter <= 0.0f)) {
            parameter = goal;
            stopMoving();
            break;
        }
        // The path's end: a looping platform wraps round (one going back
        // then stands at the end), another stops there.
        if (loop) {
            // Adding or taking the whole length keeps the overshoot: on a path of 10 seconds, 10.1
            // going forward becomes 0.1, so the loop loses no time.
            parameter += forward ? -total : total;
            if (!forward) state = eStateAtEnd;
        } else {
            parameter = goal;
            // stopMoving plays the sound but leaves the state at stopped, so the end state has to
            // be written after it.
            stopMoving();
            state = forward ? eStateAtEnd : eStateAtStart;
            if (forward) OSReport("Platform %s arrived at the end\n", name);
        }
        // The event comes after the state is settled, so a move that it starts is not overwritten
        // here.
        callEventCommandPassingThis(forward ? arriveAtEndEvent : arriveAtStartEvent);
        // The one-shot is spent at the first arrival at an end of the path, not at a stop on the
        // way.
        if (oneShot == 1) oneShot = 2;
        break;
    }
    default:
        break;
    }

    if (moving && activeSfx) {
        // The instance is started once and then kept; the position's address lets it follow the
        // platform.
        if (!activeInstance) activeInstance = activeSfx.start(&pos.get(), nullptr);
    } else if (activeInstance) {
        activeInstance.stop(false);
    }
    if (moving && damageStyle != 0) checkForDamage();

    // The old position is copied before the platform moves, as the sound's velocity is the
    // distance covered over the frame time.
    const CVector before = pos.get();
    positionPlatform(0);
    if (activeInstance)
        activeInstance.setVelocity(dt > 0.0f ? (pos.get() - before) * (1.0f / dt)
                                             : CVector(0.0f, 0.0f, 0.0f));
    if (geomType != 0 && geomContainer) {
        // The geometry is centred on geomCentreOffset and not on the actor's origin, so the offset
        // is taken to world space with the pose just set.
        geomContainer->setPosition(b2w(geomCentreOffset));
        geomContainer->setRotation(dirMat);
    }
}

// Puts the platform at the parameter's pose. With a body and no teleport it only sets motor
// velocities, so the actor reaches the pose through the physics step and shows the body's present
// pose until then.
void CPlatform::positionPlatform(int teleport) {
    const CCameraPathActor* path = getPath();
    if (!path) return;
    CameraPathSKey key;
    path->wEval(parameter, &key);
    lastPathPosition = key.position;
    if (!body || teleport) {
        setPosEulerAngles(&key.position, &key.orientation);
        return;
    }
    // Take the body's pose, then drive it toward the path's.
    const float* bp = BodyGetPosition(body);
    const CMatrix bodyRot = odeRotationToMatrix(BodyGetRotation(body));
    // The body sits at the geometry's centre, so the turned offset is taken off to get the actor's
    // origin, the reverse of what setPos does.
    const CVector bodyPos = CVector(bp[0], bp[1], bp[2]) - bodyRot.xformB2I(geomCentreOffset);
    // The base is called by name: the platform's own setPos would write this pose straight back
    // into the body.
    CActor::setPos(&bodyPos, &bodyRot);
    const CEulerAngles now = dirMat.extractPBH();
    CVector angleError(wrapOnce(key.orientation.pitch - now.pitch),
                       wrapOnce(key.orientation.heading - now.heading),
                       wrapOnce(key.orientation.bank - now.bank));
    CVector positionError = key.position - pos.get();
    const float t = gGameBase ? gGameBase->frameTime : 0.0f;
    // Error over frame time is the velocity that closes the gap in one frame: 0.1 feet at 0.05
    // seconds asks for 2 feet a second. With no frame time the motors are told to hold still,
    // which avoids dividing by zero.
    if (t > 0.0f) {
        angleError = angleError * (1.0f / t);
        positionError = positionError * (1.0f / t);
    } else {
        angleError = positionError = CVector(0.0f, 0.0f, 0.0f);
    }
    if (linearMotor) {
        JointSetLMotorParam(linearMotor, kParamVel, positionError.x);
        JointSetLMotorParam(linearMotor, kParamVel + 256, positionError.y);
        JointSetLMotorParam(linearMotor, kParamVel + 512, positionError.z);
    }
    const CVector v(-angleError.x, angleError.y, angleError.z);
    const CVector turned(v.x * dirMat.m0 + v.y * dirMat.m3 + v.z * dirMat.m6,
                         v.x * dirMat.m1 + v.y * dirMat.m4 + v.z * dirMat.m7,
                         v.x * dirMat.m2 + v.y * dirMat.m5 + v.z * dirMat.m8);
    if (angularMotor) {
        JointSetAMotorParam(angularMotor, kParamVel, turned.y);
        JointSetAMotorParam(angularMotor, kParamVel + 256, turned.x);
        JointSetAMotorParam(angularMotor, kParamVel + 512, turned.z);
    }
    // ODE puts resting bodies to sleep, and a sleeping one would not answer the new motor
    // velocities.
    BodyEnable(body);
}

void CPlatform::checkForDamage() {
    if (damageStyle == 2 && lastPathPosition.y < pos.get().y) return;
    if (damageStyle != 1 && damageStyle != 2) return;
    // The query is prepared and never run: a platform deals no damage.
    if (damageCoolDown <= 0.0f) {
        damageCoolDown = kDamageCoolDown;
        attackId = SDamageInfo::getNextAttackId();
    }
}

CVector CPlatform::getInertialVelocity() {
    const CCameraPathActor* path = getPath();
    if (!path || (state != eStateMovingToEnd && state != eStateMovingToStart))
        return CVector(0.0f, 0.0f, 0.0f);
    // The path gives its velocity per unit of path time, so the movement rate scales it to real
    // time; going back reverses it. In the other states the platform reports no velocity.
    const CVector v = path->getVelocity(parameter, true) * movementRate;
    return state == eStateMovingToStart ? v * -1.0f : v;
}

// --- placement and attachment ----------------------------------------------------------------

void CPlatform::setPos(const CVector* p, const CMatrix* o) {
    // The base goes first because the offset below is turned by dirMat, which has to hold the new
    // orientation by then.
    CActor::setPos(p, o);
    if (!body) return;
    if (p) {
        // With an offset of (0, 1, 0) and no rotation, a platform set to (5, 0, 0) puts its body
        // at (5, 1, 0).
        const CVector c = *p + dirMat.xformB2I(geomCentreOffset);
        BodySetPosition(body, c.x, c.y, c.z);
    }
    if (o) {
        float r[12];
        matrixToOdeRotation(*o, r);
        BodySetRotation(body, r);
    }
}

void CPlatform::onEnabled(bool enabled) {
    CActor::onEnabled(enabled);
    if (!geomContainer) return;
    if (enabled)
        geomContainer->enable();
    else
        geomContainer->disable();
}

void CPlatform::restingOnActorNotify(SRestingOnActorNotify& notify) {
    // Type 0 goes to the base alone, type 1 only places the platform, and any other type does
    // both.
    if (notify.type != 0) positionPlatform(0);
    if (notify.type != 1) CActor::restingOnActorNotify(notify);
}

void CPlatform::attachParentMovedNotify(const CXForm& parentLocalToWorld) {
    CXForm female, male;
    // Sliding along the path needs three things: a parent that is itself a platform, a "female"
    // tag on its model and a "male" tag on this one. Otherwise the base handles the move.
    if (attachParent && attachParent->isOfTypeHash(registryEntry.hash) &&
        static_cast<CPlatform*>(attachParent)->modelInstance.getTagToBodyMatrix("female", &female) &&
        modelInstance.getTagToBodyMatrix("male", &male)) {
        const CVector target = attachParent->b2w(female.extractPos_L2P());
        computeAttachPositionAlongPath(target, male.extractPos_L2P());
        return;
    }
    CActor::attachParentMovedNotify(parentLocalToWorld);
}

// Searches for the path time at which this platform's tag comes closest to the target. It starts
// from the current parameter, so a nearby answer on the path is preferred to a distant one.
void CPlatform::computeAttachPositionAlongPath(const CVector& target, const CVector& localTag) {
    const CCameraPathActor* path = getPath();
    // With fewer than two keys there is no stretch of path to search.
    if (!path || path->getKeyCount() < 2) return;
    const float total = path->getTotalTime();
    float step = 1.0f;
    // The search ends when the step has shrunk to 0.0001 or after 100 rounds, so a path on which
    // it does not settle cannot hold up the frame.
    for (int i = 0; i < 100 && std::fabs(step) > 0.0001f; ++i) {
        CameraPathSKey key;
        path->wEval(parameter, &key);
        CMatrix m;
        m.genMatrix(key.orientation);
        const CVector d = target - (key.position + m.xformB2I(localTag));
        // At its end the path has nowhere further to go, so its forward
        // difference is zero: take the direction it arrives in instead.
        const CVector v = parameter >= total ? path->getVelocity(parameter, false) * -1.0f
                                             : path->getVelocity(parameter, true);
        // The product is positive while the step leads towards the target. Once it is not, the
        // step turns round at half its size: 1 becomes -0.5, then 0.25, closing in on the nearest
        // point.
        if ((d * v) * step <= 0.0f) step = -0.5f * step;
        // At an end with the step still pointing outwards, that end is the best the path offers.
        if (parameter <= 0.0f && step < 0.0f) {
            parameter = 0.0f;
            break;
        }
        if (parameter >= total && step > 0.0f) {
            parameter = total;
            break;
        }
        parameter += step;
        // Running into an end clamps the parameter and sends the next step inwards at half the
        // size.
        if (parameter <= 0.0f) {
            parameter = 0.0f;
            step = std::fabs(0.5f * step);
        } else if (parameter >= total) {
            parameter = total;
            step = -std::fabs(0.5f * step);
        }
    }
    positionPlatform(0);
}

// --- collision and drawing ---------------------------------------------------------------------

bool CPlatform::collideWithMe(CCollisionInfo& q) {
    if (q.purpose == kQueryCamera && !pushCamera) return false;
    // Box queries are answered before the model type is looked at, so a platform without a model
    // still answers them.
    if (q.purpose == kQueryBox) return collideWithMyBoundingBox(q);
    if (modelType == 2) return false;
    const CModel* model = modelInstance.getModelPtr();
    if (model && model->collisionPartCount > 0) {
        // The ground type is lent to the query for the mesh test and cleared afterwards, so that
        // it does not carry over to whatever the query tests next.
        q.context.groundType = groundType;
        const bool hit = collideWithMyModelCollisionMeshes(q, modelInstance);
        q.context.groundType = 0;
        return hit;
    }
    return collideWithMyBoundingBox(q);
}

CDisplayListNode* CPlatform::addToDisplayList(CDisplayList& list) {
    // Model type 1 collides without being drawn, so only type 0 gets past here.
    if (modelType != 0 || !modelInstance.hasModel()) return nullptr;
    instance(list);
    SModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = modelInstance.addToDisplayList(list, options);
    // Undoes the transform pushed by instance; a return added between the two would leave it on
    // the list for later nodes.
    list.popInstance();
    return node;
}

// --- set-up ----------------------------------------------------------------------------------

void CPlatform::setBox() {
    CBoundingBox3D box;
    if (modelType == 2 || !modelInstance.hasModel()) {
        // A platform without a model gets a half-foot cube standing on its origin, so that its box
        // is not empty.
        box.min = CVector(-0.25f, 0.0f, -0.25f);
        box.max = CVector(0.25f, 0.5f, 0.25f);
    } else {
        box = modelInstance.getBoundingBox();
    }
    setBoundingBox(box);
}

// Builds the body, its geometry and the two motors. setup has to call setBox and freeMemory first:
// the bounding box shapes the geometry, and the pointers are overwritten here without being
// released.
bool CPlatform::createODEStuff(String& error) {
    if (geomType == 0) return true;
    dxWorld* world = gPhysics ? gPhysics->world : nullptr;
    if (!world) return true; // no physics world: the platform is placed on its path
    body = BodyCreate(world);
    if (!body) GTFO("CPlatform::setup - Out of memory");
    BodySetActor(body, this);
    geomContainer = new (std::nothrow) CGeomContainer;
    if (!geomContainer) GTFO("CPlatform::setup - Out of memory");
    char message[kGeomErrorSize] = {};
    if (!geomContainer->setup(&modelInstance, body, CPhysics::convertLbsToMass(kPlatformWeightLbs),
                              static_cast<EGeomType>(geomType), boundingBox, kPlatformCategory,
                              kPlatformCollide, &geomCentreOffset, message)) {
        error = message;
        // The offset is cleared on failure, so later placements do not shift by the centre of
        // geometry that was never made.
        geomCentreOffset = CVector(0.0f, 0.0f, 0.0f);
        return false;
    }
    geomContainer->setMaterial(static_cast<EGeomMaterial>(geomMaterial));
    geomContainer->setActor(this);
    linearMotor = JointCreateLMotor(world, nullptr);
    angularMotor = JointCreateAMotor(world, nullptr);
    // With no second body, ODE ties the motor to the static world, so its velocities are world
    // velocities.
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    JointAttach(angularMotor, body, nullptr);
    JointSetAMotorMode(angularMotor, kAMotorEuler);
    JointSetAMotorNumAxes(angularMotor, 3);
    for (int axis = 0; axis < 3; ++axis) {
        const float x = axis == 0 ? 1.0f : 0.0f, y = axis == 1 ? 1.0f : 0.0f, z = axis == 2 ? 1.0f : 0.0f;
        JointSetLMotorAxis(linearMotor, axis, 0, x, y, z);
        JointSetAMotorAxis(angularMotor, axis, 0, x, y, z);
        // ODE keeps the parameters of further axes in groups 256 apart: axis 0 uses the plain
        // number, axis 1 adds 256 and axis 2 adds 512, as positionPlatform does.
        const int group = axis * 256;
        for (dxJoint* j : {linearMotor, angularMotor}) {
            // Both motors take the same start values: no velocity until positionPlatform sets one,
            // a limited force and no stops, so the path alone bounds the travel.
            auto set = j == linearMotor ? &JointSetLMotorParam : &JointSetAMotorParam;
            set(j, kParamVel + group, 0.0f);
            set(j, kParamFMax + group, kMotorForce);
            set(j, kParamLoStop + group, -INFINITY);
            set(j, kParamHiStop + group, INFINITY);
            set(j, kParamCFM + group, 0.0f);
        }
    }
    // The body can be placed only now, since the offset comes out of the geometry's set-up.
    const CVector c = b2w(geomCentreOffset);
    BodySetPosition(body, c.x, c.y, c.z);
    float r[12];
    matrixToOdeRotation(dirMat, r);
    BodySetRotation(body, r);
    return true;
}

bool CPlatform::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    if (modelType != 2 && !modelInstance.cache(error, &warnings, true)) return false;
    // Both flags are cleared first so that a second set-up follows the current model type and not
    // the last one.
    actorFlags &= ~(eFlagDrawn | kActorCollisionFlag);
    if (modelType == 0) actorFlags |= eFlagDrawn | kActorCollisionFlag;
    if (modelType == 1) actorFlags |= kActorCollisionFlag;
    // Type 2 has no model cached, so the physics geometry and the damage are switched off with it.
    // This has to come before createODEStuff, which reads geomType.
    if (modelType == 2) geomType = damageStyle = 0;
    if (geomType != 0) actorFlags |= kActorCollisionFlag;
    setBox();
    // Releases what an earlier set-up made before new objects take the pointers.
    freeMemory();
    if (!createODEStuff(error)) return false;
    for (CEventBase* e :
         std::initializer_list<CEventBase*>{&toStartCondition, &toEndCondition, &stopCondition,
                                            &arriveAtEndEvent, &arriveAtStartEvent, &movingEvent})
        if (!e->setup(error)) return false;
    setProcessRadius(900.0f);
    const auto cacheSound = [&warnings](HSound& sound, const DynamicString& cue) {
        const char* n = cue.c_str();
        if (!n || !*n) return;
        // A cue whose sample file cannot be read has named itself already.
        const int reported = warnings.count;
        if (!sound.cache(n, warnings) && warnings.count == reported) warnings.addf("Sound '%s' not found", n);
    };
    cacheSound(startSfx, startSound);
    cacheSound(stopSfx, stopSound);
    cacheSound(activeSfx, activeSound);
    if (processPlatformAllTime) actorFlags |= eFlagAlwaysInRange;
    return true;
}

// --- script bindings ---------------------------------------------------------------------------

namespace {

CPlatform* platformOf(VeskaArgs& args, const char* method) {
    CPlatform* p = args.object<CPlatform>();
    // The exception call returns, so the caller still gets a null and has to test it before using
    // the platform.
    if (!p) veskaNullObjectException("CPlatform", method);
    return p;
}

// One template serves the plain float getters. The result slot is taken before the object, as in
// the other proxies that return a value, and a null object yields 0.
template <float CPlatform::*Field>
void floatGetter(void* block, const char* method) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CPlatform* p = platformOf(args, method);
    VeskaArgs::setFloat(result, p ? p->*Field : 0.0f);
}

template <void (CPlatform::*Op)(float)>
void floatAction(void* block, const char* method) {
    VeskaArgs args(block);
    CPlatform* p = platformOf(args, method);
    // The argument is read before the null test, so the block is consumed the same way whether or
    // not there is an object.
    const float value = args.getFloat();
    if (p) (p->*Op)(value);
}

void startMoving_proxy(void* block) {
    VeskaArgs args(block);
    CPlatform* p = platformOf(args, "startMoving");
    // Goal and rate are read in separate statements because C++ does not fix the order in which a
    // call's arguments are evaluated; read inside the call, they could be swapped.
    const float goal = args.getFloat();
    const float rate = args.getFloat();
    if (p) p->startMoving(goal, rate);
}

void moveToStart_proxy(void* block) {
    VeskaArgs args(block);
    if (CPlatform* p = platformOf(args, "moveToStart")) p->startMoving(0.0f, p->backwardMovementRate);
}

void moveToEnd_proxy(void* block) {
    VeskaArgs args(block);
    if (CPlatform* p = platformOf(args, "moveToEnd"))
        p->startMoving(p->getPathTotalTime(), p->forwardMovementRate);
}

void moveToKey_proxy(void* block) {
    VeskaArgs args(block);
    CPlatform* p = platformOf(args, "moveToKey");
    const int key = args.getInt();
    const float rate = args.getFloat();
    if (p) p->moveToKey(key, rate);
}

void stopMoving_proxy(void* block) {
    VeskaArgs args(block);
    if (CPlatform* p = platformOf(args, "stopMoving")) p->stopMoving();
}

void getPathTotalTime_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CPlatform* p = platformOf(args, "getPathTotalTime");
    VeskaArgs::setFloat(result, p ? p->getPathTotalTime() : 0.0f);
}

void setMovementRate_proxy(void* block) {
    VeskaArgs args(block);
    CPlatform* p = platformOf(args, "setMovementRate");
    const float rate = args.getFloat();
    // Stored as it is, without the special meaning startMoving gives to zero and negative rates; a
    // running move uses it from its next step.
    if (p) p->movementRate = rate;
}

void enableParts_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CPlatform* p = platformOf(args, "enableParts");
    String& pattern = args.getString();
    const bool on = args.getBool();
    // A null object returns 0, otherwise the result of the part call.
    VeskaArgs::setInt(result, p ? p->enableParts(pattern.c_str(), on) : 0);
}

} // namespace

void CPlatform::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    using P = CEntityProperty;
    CEntityClassType& t = registryEntry;
// Each row ties a label and a text tag to a field's offset and size, so kind and size must match
// the member. The tag is also what readPropertyText compares, as with "hPathActor".
#define PLATFORM_ROW(kind, label, tag, member, size)                                                         \
    t.add(P::kind, label, tag, ENTITY_MEMBER_OFFSET(CPlatform, member), true, size)
    PLATFORM_ROW(eDataTypeModelInstance, "Model", "modelInstance", modelInstance, sizeof(CModelInstance));
    PLATFORM_ROW(eDataTypeInt, "State", "state", state, 4);
    PLATFORM_ROW(eDataTypeInt, "Ground Type", "groundType", groundType, 4);
    PLATFORM_ROW(eDataTypeFloat, "Current time", "param", parameter, 4);
    PLATFORM_ROW(eDataTypeFloat, "Forward movement rate", "forwardMovementRate", forwardMovementRate, 4);
    PLATFORM_ROW(eDataTypeFloat, "Backward movement rate", "backwardMovementRate", backwardMovementRate, 4);
    PLATFORM_ROW(eDataTypeHActor, "Path", "hPathActor", hPathActor, sizeof(CEntityHandle<CActor>));
    PLATFORM_ROW(eDataTypeEventCondition, "Move to start condition", "toStartCondition", toStartCondition,
                 sizeof(CEventCondition));
    PLATFORM_ROW(eDataTypeEventCondition, "Move to end condition", "toEndCondition", toEndCondition,
                 sizeof(CEventCondition));
    PLATFORM_ROW(eDataTypeEventCondition, "Stop condition", "stopCondition", stopCondition,
                 sizeof(CEventCondition));
    PLATFORM_ROW(eDataTypeEventCommand, "Arrive at End Event", "arriveAtEndEvent", arriveAtEndEvent,
                 sizeof(CEventCommand));
    PLATFORM_ROW(eDataTypeEventCommand, "Arrive at Start Event", "arriveAtStartEvent", arriveAtStartEvent,
                 sizeof(CEventCommand));
    PLATFORM_ROW(eDataTypeString, "Start sound", "startSound", startSound, 4);
    PLATFORM_ROW(eDataTypeString, "Stop sound", "stopSound", stopSound, 4);
    PLATFORM_ROW(eDataTypeString, "Active sound", "activeSound", activeSound, 4);
    PLATFORM_ROW(eDataTypeInt, "One Shot", "oneShot", oneShot, 4);
    PLATFORM_ROW(eDataTypeInt, "Plot as a box in shadow", "plotAsBoxInShadow", plotAsBoxInShadow, 4);
    PLATFORM_ROW(eDataTypeInt, "Plot in shadow flag", "plotInShadowFlag", plotInShadowFlag, 4);
    PLATFORM_ROW(eDataTypeEventCommand, "Event to raise when moving", "movingEvent", movingEvent,
                 sizeof(CEventCommand));
    PLATFORM_ROW(eDataTypeBool, "Is always Visible ?", "alwaysVisible", alwaysVisible, 1);
    PLATFORM_ROW(eDataTypeBool, "Platform always processing?", "processPlatformAllTime",
                 processPlatformAllTime, 1);
    PLATFORM_ROW(eDataTypeBool, "Push Camera ?", "pushCamera", pushCamera, 1);
    PLATFORM_ROW(eDataTypeInt, "Should loop ?", "loop", loop, 4);
    PLATFORM_ROW(eDataTypeInt, "Damage style", "damageStyle", damageStyle, 4);
    PLATFORM_ROW(eDataTypeInt, "Damage type", "damageType", damageType, 4);
    PLATFORM_ROW(eDataTypeInt, "Geom type", "geomType", geomType, 4);
    PLATFORM_ROW(eDataTypeInt, "Geom material type", "geomMaterial", geomMaterial, 4);
    PLATFORM_ROW(eDataTypeInt, "Model type", "modelType", modelType, 4);
#undef PLATFORM_ROW
    initScriptClass();
}

void CPlatform::initScriptClass() {
    VeskaVirtualMachine::exportClass("CPlatform", "CActor", -1);
    // Scripts reach this pointer by its offset in the class, so the offset is taken from the
    // member and not written as a number.
    VeskaVirtualMachine::exportMemberVariable("CPlatform", "@CCameraPathActor pathActor",
                                              static_cast<int>(ENTITY_MEMBER_OFFSET(CPlatform, pathActor)));
    using C = CPlatform;
    // Each prototype must list its arguments in the order its proxy reads them. The lambdas
    // capture nothing, which lets them turn into the plain function pointers the table holds while
    // still passing the method's name for the null-object error.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } methods[] = {
        {"float getParameter()", [](void* b) { floatGetter<&C::parameter>(b, "getParameter"); }},
        {"void setParameter(float param)", [](void* b) { floatAction<&C::setParameter>(b, "setParameter"); }},
        {"void startMoving(float goalParam, float movementRate)", startMoving_proxy},
        {"void moveToStart()", moveToStart_proxy},
        {"void moveToEnd()", moveToEnd_proxy},
        {"void moveToNextKey(float movementRate)",
         [](void* b) { floatAction<&C::moveToNextKey>(b, "moveToNextKey"); }},
        {"void moveToPrevKey(float movementRate)",
         [](void* b) { floatAction<&C::moveToPrevKey>(b, "moveToPrevKey"); }},
        {"void moveToKey(int keyIndex, float movementRate)", moveToKey_proxy},
        {"void stopMoving()", stopMoving_proxy},
        {"float getPathTotalTime()", getPathTotalTime_proxy},
        {"float getMovementRate()", [](void* b) { floatGetter<&C::movementRate>(b, "getMovementRate"); }},
        {"void setMovementRate(float movementRate)", setMovementRate_proxy},
        {"int enableParts(string namePattern, bool flag)", enableParts_proxy},
    };
    for (const auto& m : methods)
        VeskaVirtualMachine::exportNativeFunction("CPlatform", m.prototype, m.proxy);
}
