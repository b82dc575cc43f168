// Animals: set-up and tables, the frame's autonomy and AI step, movement from
// the animations' root motion, drawing, and damage from collisions.

#include "characters/Animal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "animation/character_info.h"
#include "characters/animal_ai_controller.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "entity/entity.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "particles/particle_fx.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/display_list.h"

// Turns animation names into a motion table, plays from that table under AI control, and moves the
// animal by the root motion of what is playing. In processAutonomy a physics body's place is read
// back first, then the animation advances, then the AI chooses the next one, and the root motion
// is added to the displacement last. calcDisplacement works from the same table and leaves a
// playback scale for the next advance. An active soft body suspends animation and control, and
// falls, signals or a resumed dead animal can lead to one. Collision reports are summed into a
// single hurt, except that a vehicle kills outright.
int CAnimal::fileVersion = 1;
// No creation function: levels place the mallard and the alligator, never a bare animal.
CEntityClassType CAnimal::registryEntry("CAnimal", nullptr, &CAnimal::fileVersion, 1,
                                        &CCharacter::registryEntry, sizeof(CAnimal));

namespace {

// The navigation table's names are a gait and a direction.
const char* const kGaits[4] = {"Walk", "Run", "", "InjuredRun"};
const char* const kDirections[3] = {"", "Right", "Left"};

// The surface material a collision query reports for an animal.
constexpr int kAnimalQueryMaterial = 16;
// The animal's geom: its material, what it collides with and what it is.
constexpr int kAnimalGeomMaterial = 12;
constexpr int kAnimalCollideBits = 0x400bf;
constexpr int kAnimalCategoryBits = 16;

// Signals an animal's animations send.
constexpr int kSignalLaunchSoftBody = 200;
constexpr int kSignalDropSoftBody = 210;
constexpr int kSignalStand = 800;
constexpr float kLaunchSpeed = 20.0f;

// Finds which walk or run entry holds this animation, the first match winning. Empty slots are
// skipped so that a missing animation cannot match them. Stand and turn animations give -1, which
// makes calcDisplacement report no movement of its own.
int walkOrRunEntry(const CAnimSet& set, int animation) {
    for (int e : {CAnimal::eMotionWalkForward, CAnimal::eMotionWalkRight, CAnimal::eMotionWalkLeft,
                  CAnimal::eMotionRunForward, CAnimal::eMotionRunRight, CAnimal::eMotionRunLeft})
        if (set.slots[e] != kNoAnimation && set.slots[e] == animation) return e;
    return -1;
}

} // namespace

CAnimal::CAnimal() {
    hitPoints = maxHitPoints = 0.0f;
    allocCarryHandList(3);
    // The header gives this array no initial value, so it is filled here in case it is read before
    // setupNavAnimationTable runs.
    std::fill(std::begin(navAnimations), std::end(navAnimations), kNoAnimation);
}

CAnimal::~CAnimal() {
    // aiController may point at the same object, so it is cleared before the delete and the base
    // destructor does not find a dangling pointer.
    if (aiController == animalAi) aiController = nullptr;
    delete animalAi;
}

void CAnimal::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initProperties();
    VeskaVirtualMachine::exportClass("CAnimal", "CCharacter", -1);
}

void CAnimal::initProperties() {
    registryEntry.add(CEntityProperty::eDataTypeDFMInstance, "Model", "modelInstance",
                      ENTITY_MEMBER_OFFSET(CAnimal, modelInstance), true, sizeof(CDeformableModelInstance));
}

// A derived class must set its collision sizes before calling this, since the geoms are made here.
// It fills no motion table: the derived class does that afterwards, once its animations are set
// up.
bool CAnimal::setup(String& error, CStrList& warnings) {
    if (!CCharacter::setup(error, warnings)) return false;
    createGeom();
    createBallGeom();
    updateGeom();
    actorFlags |= 4;
    // A splash whose file is damaged is named; the animal goes on without it.
    if (gFx) gFx->cacheEffect(kSplashEffect, warnings);
    if (modelInstance.hasSkeleton()) setAnimation(0, 0.0f, 0.0f, 0);
    appliedOrientation = desiredOrientation = orient.get();
    char message[256] = {};
    // An override of findBones has 256 characters for its message, terminator included; the text
    // is appended to the error only when it returns false.
    if (!findBones(message)) {
        error += message;
        return false;
    }
    return true;
}

void CAnimal::createGeom() {
    // An existing cylinder is kept, so a second call neither leaks a geom nor resizes the first
    // one.
    if (!gPhysics || cylinderGeom) return;
    cylinderGeom = CreateCylinder(gPhysics->space, collisionRadius, collisionHeight);
    GeomSetMaterial(cylinderGeom, static_cast<EGeomMaterial>(kAnimalGeomMaterial));
    if (body) GeomSetBody(cylinderGeom, body);
    GeomSetActor(cylinderGeom, this);
    GeomSetCollideFilterCallback(cylinderGeom, &CAnimal::CollideCallBack);
    GeomEnable(cylinderGeom);
    GeomSetCollideBits(cylinderGeom, kAnimalCollideBits);
    GeomSetCategoryBits(cylinderGeom, kAnimalCategoryBits);
}

bool CAnimal::CollideCallBack(void*, dxGeom*, dxGeom*) {
    return true;
}

void CAnimal::setupNavAnimationTable() {
    std::fill(std::begin(navAnimations), std::end(navAnimations), kNoAnimation);
    if (!modelInstance.hasSkeleton()) return;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    for (int g = 0; g < 4; ++g)
        for (int d = 0; d < 3; ++d) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%s", kGaits[g], kDirections[d]);
            const int a = skeleton->findAnimationByName(name, nullptr);
            // Rows are gaits and columns directions: gait 1 with direction 2 looks up "RunLeft"
            // and fills slot 1 * 3 + 2 = 5. A failed lookup is negative, which the unsigned table
            // cannot hold, so it becomes kNoAnimation.
            navAnimations[g * 3 + d] = a < 0 ? kNoAnimation : static_cast<uint16_t>(a);
        }
}

void CAnimal::setupStandAnimationTable() {
    standAnimation = kNoAnimation;
    if (!modelInstance.hasSkeleton()) return;
    const int a = modelInstance.getSkeletonPtr()->findAnimationByName("Idle", nullptr);
    standAnimation = a < 0 ? kNoAnimation : static_cast<uint16_t>(a);
}

// Copies the two lookup tables into the motion set. The old set is saved first because
// motionSetFor needs it while an animation from it is still tweening out. Entries not assigned
// here, such as the fall, keep what they had.
void CAnimal::assignMotions() {
    previousMotions = motions;
    motions.slots[eMotionStand] = standAnimation;
    for (int d = 0; d < 3; ++d) {
        motions.slots[eMotionWalkForward + d] = navAnimations[d];
        motions.slots[eMotionRunForward + d] = navAnimations[3 + d];
        // The injured run is gait 3, so its row starts at 3 * 3 = 9.
        motions.slots[eMotionInjuredRunForward + d] = navAnimations[9 + d];
    }
    // Slots 7 and 8 are the right and left columns of gait 2, whose row starts at 6.
    motions.slots[eMotionTurnRight] = navAnimations[7];
    motions.slots[eMotionTurnLeft] = navAnimations[8];
}

const CAnimSet& CAnimal::motionSetFor(int animation) const {
    const CBlendChannel& channel = modelInstance.channels[0];
    // The previous set matters only for the animation being left during a tween; any other
    // animation belongs to the current set.
    if (channel.tween > 0.0f && channel.previousAnimation == animation)
        for (int e : {eMotionStand, eMotionWalkForward, eMotionWalkRight, eMotionWalkLeft, eMotionRunForward,
                      eMotionRunRight, eMotionRunLeft})
            if (previousMotions.slots[e] != kNoAnimation && previousMotions.slots[e] == animation)
                return previousMotions;
    return motions;
}

void CAnimal::spawn(const CVector& p, const CEulerAngles& o) {
    CCharacter::spawn(p, o);
    if (modelInstance.hasSkeleton()) modelInstance.setAnimation(0, 0.0f, 0.0f, 0);
    assignMotions();
}

// --- the frame --------------------------------------------------------------------------

void CAnimal::process(float dt) {
    CCharacter::process(dt);
}

void CAnimal::processAutonomy(float dt) {
    CCharacter::processAutonomy(dt);
    // A kinematic body is not read back; in the other modes the simulation decides where the actor
    // is.
    if (body && physicsMode != ePhysicsModeKinematic) {
        const float* p = BodyGetPosition(body);
        const float* r = BodyGetRotation(body);
        // The body's rotation rows as the actor's orientation.
        CMatrix m;
        // The body's matrix has three rows of four floats, so indices 3, 7 and 11 are padding and
        // are skipped.
        m.m0 = r[0], m.m1 = r[1], m.m2 = r[2];
        m.m3 = r[4], m.m4 = r[5], m.m5 = r[6];
        m.m6 = r[8], m.m7 = r[9], m.m8 = r[10];
        // The body's position is its centre of mass, so the offset to that centre, turned into
        // world axes, is taken off to reach the actor's origin. Unrotated, with an offset of 1 up
        // and the body at height 5, the origin comes to 4, and the next line lowers it to 3.8.
        CVector place = CVector(p[0], p[1], p[2]) - m.xformB2I(cog);
        place.y -= 0.2f;
        setPos(&place, &m);
    }
    if (!isSoftBodyActive()) advanceAnimation(dt * animationSpeedScale);
    // The scale lasts for one advance. If it were not reset, an animal that stopped running would
    // go on playing at the running rate.
    animationSpeedScale = 1.0f;
    updateTimers(dt);
    // While the soft body runs, control, gravity and root motion are all left out.
    if (isSoftBodyActive()) return;
    switch (processControlOverride(dt)) {
    case eControlAI:
        processAI(dt);
        break;
    case eControlAnimationSync:
        syncAnimation(dt);
        break;
    default:
        break;
    }
    if (!isInAniRange(eRangeNoGravity)) addGravity(kGravityFactor, dt);
    if (getPosture() == 3) invalidateFloorHeight();
    // Root motion is handed over once and then cleared, or the same movement would be added again
    // next frame. The launch signal takes its direction from this vector too, so it must be
    // handled before the clearing.
    displacement += modelInstance.cancelledMovement;
    modelInstance.cancelledMovement = CVector(0.0f, 0.0f, 0.0f);
}

void CAnimal::startProcessing() {
    CCharacter::startProcessing();
    // An animal in dead state 2 that resumes processing goes limp again, with no push, unless its
    // soft body is already running.
    if (getDeadState() == 2 && softBody && !isSoftBodyActive()) {
        CVector zero[2] = {kZeroVector, kZeroVector};
        startSoftBodySim(&zero[0], &zero[1], 0);
    }
}

bool CAnimal::processCurrentAction(float) {
    return getDeadState() != 0 || isSoftBodyActive() || isPlayingLockedTransAni() || isJumping();
}

// The alert timers run before the busy test, so they keep counting through an action. A busy
// animal gets no further unless thinkWhileBusy is set; then both the controller and the controls
// run.
void CAnimal::processAI(float dt) {
    const bool busy = processCurrentAction(dt);
    if (alert && aiController) aiController->updateTimers(dt);
    if (busy && !thinkWhileBusy) return;
    // An animal without a controller (the mallard) keeps only its own controls going.
    if (aiController) aiController->process(dt);
    processAIControls(dt);
}

void CAnimal::processAIControls(float) {
    // The floor must be known before the gap is trusted. With the floor at 2, an animal at 13
    // falls, but one at 12 does not, since the gap must exceed 10.
    if (getFloorHeight() < kInvalidFloorHeight && pos.get().y - getFloorHeight() > kFallHeight) {
        selectAnimation(motions.slots[eMotionFall], 0);
        countdown = 3.0f;
        // The fall keeps the direction of the controls: z at 1 gives a push of 10 along z and none
        // upwards.
        CVector launch[2] = {CVector(10.0f * controls.x, 0.0f, 10.0f * controls.z), kZeroVector};
        startSoftBodySim(&launch[0], &launch[1], 0);
        // Going on to applyNavAnimation would replace the fall animation just selected.
        return;
    }
    applyNavAnimation();
}

int CAnimal::getNavAnimation() {
    // Anything other than stand, left or right becomes the forward walk; the run entries are not
    // chosen here.
    switch (animationForControls(eNavSetForward)) {
    case 0:
        return motions.slots[eMotionStand];
    case 1:
        return motions.slots[eMotionTurnLeft];
    case 2:
        return motions.slots[eMotionTurnRight];
    default:
        return motions.slots[eMotionWalkForward];
    }
}

void CAnimal::applyNavAnimation() {
    const int chosen = getNavAnimation();
    // An empty motion slot falls back to animation 0, the one setup and spawn start with.
    selectAnimation(chosen == kNoAnimation ? 0 : chosen, 0);
}

void CAnimal::getWalkRunBlendPct(float& walk, float& run) {
    splitWalkRun(kWalkPct, kRunPct, walk, run);
}

// Moves the walk share towards its target by at most 2 * dt, so a full change takes half a second.
// With dt 0.05 and a target of 0.4, a share of 1.0 becomes 0.9 and the run weight 0.1. The run
// weight is always the remainder, so the two add up to 1 and the run value from getWalkRunBlendPct
// goes unused.
float CAnimal::filterWalkRunPct(float dt) {
    float walk = 0.0f, run = 0.0f;
    getWalkRunBlendPct(walk, run);
    const float step = kWalkRunRate * dt;
    filteredWalkPct += std::clamp(walk - filteredWalkPct, -step, step);
    runBlendWeight = 1.0f - filteredWalkPct;
    return filteredWalkPct;
}

float CAnimal::rootMotionSpeed(int animation, bool absolute) {
    if (animation == kNoAnimation || !modelInstance.hasSkeleton()) return 0.0f;
    const CSkeletalAnimation* a = modelInstance.getAnimationPtr(animation);
    // A single frame would give a duration of zero to divide by. The negated comparison also turns
    // away a frame rate that is not a number.
    if (!a || a->frameCount <= 1 || !(a->fps > 0.0f)) return 0.0f;
    // There is one interval fewer than there are frames: 31 frames at 30 per second last 1 second,
    // so root motion of 4 feet along z gives a speed of 4.
    const float duration = static_cast<float>(a->frameCount - 1) / a->fps;
    if (!(duration > 0.0f)) return 0.0f;
    CVector move(0.0f, 0.0f, 0.0f);
    CQuat turn;
    turn.identity();
    modelInstance.sumCanceledMovement(animation, 0.0f, static_cast<float>(a->frameCount - 1), &move, &turn,
                                      false, nullptr);
    const float z = move.z / duration;
    return absolute ? std::fabs(z) : z;
}

// Returns 1 with the step for this frame in out, or 0 with out untouched when the playing
// animation is not a walk or run entry. It reads the weights left by filterWalkRunPct and may set
// animationSpeedScale for the next processAutonomy.
int CAnimal::calcDisplacement(float dt, CVector& out) {
    const int playing = modelInstance.channels[0].animation;
    const CAnimSet& set = motionSetFor(playing);
    if (walkOrRunEntry(set, playing) < 0) return 0;
    out = CVector(0.0f, 0.0f, 1.0f);
    const bool noTurning = (frameFlags & eFrameFlagNoTurning) != 0;
    // With turning off, the animal moves in the direction of the controls. For x and z both 0.5
    // the heading is a quarter of pi and the direction about (0.71, 0, 0.71).
    if (noTurning) {
        const float x = std::clamp(controls.x, -1.0f, 1.0f);
        const float z = std::clamp(controls.z, -1.0f, 1.0f);
        float heading;
        // Controls on an axis get an exact heading; with both at zero the heading is 0, straight
        // ahead.
        if (x == 0.0f)
            heading = z < 0.0f ? kPi : 0.0f;
        else if (z == 0.0f)
            heading = x < 0.0f ? -kHalfPi : kHalfPi;
        else
            heading = dmath::atan2(x, z);
        out = CVector(dmath::sin(heading), 0.0f, dmath::cos(heading));
    } else if (controls.z < 0.0f) {
        out.z = -1.0f;
    }
    // At most one of the two is above zero: z at -0.5 gives forward 0 and backward 0.5.
    const float forward = controls.z > 0.0f ? controls.z : 0.0f;
    const float backward = controls.z > 0.0f ? 0.0f : -controls.z;
    const float walkForward = rootMotionSpeed(set.slots[eMotionWalkForward], false);
    const float walkBackward = rootMotionSpeed(set.slots[eMotionWalkRight], true);
    const float runForward = rootMotionSpeed(set.slots[eMotionRunForward], false);
    const float runBackward = rootMotionSpeed(set.slots[eMotionRunRight], true);
    const float walk = filteredWalkPct, run = runBlendWeight;
    const float speed = noTurning ? walk * (forward * walkForward + backward * walkBackward) +
                                        run * (forward * runForward + backward * runBackward)
                                  : walk * (walkForward + walkBackward) + run * (runForward + runBackward);
    // The speed is in feet per second. With turning off, z at 1, forward speeds of 4 walking and
    // 10 running, and weights 0.8 and 0.2, it is 5.2, so a step of 0.05 s moves 0.26 feet.
    out *= speed * dt;
    // The playback scale slides from 1 towards the ratio of walk length to run length as the run
    // weight grows. A 1 second walk, a 0.5 second run and a run weight of 0.5 give 1 + 0.5 * (2 -
    // 1) = 1.5.
    if (run > 0.0f) {
        auto duration = [&](int entry) {
            const CSkeletalAnimation* a =
                set.slots[entry] == kNoAnimation ? nullptr : modelInstance.getAnimationPtr(set.slots[entry]);
            return a && a->fps > 0.0f ? static_cast<float>(a->frameCount - 1) / a->fps : 0.0f;
        };
        const float walkSum = forward * duration(eMotionWalkForward) + backward * duration(eMotionWalkRight);
        const float runSum = forward * duration(eMotionRunForward) + backward * duration(eMotionRunRight);
        // Without a run duration the ratio means nothing: the scale stays 1.
        if (runSum > 0.0f) animationSpeedScale = 1.0f + run * (walkSum / runSum - 1.0f);
    }
    return 1;
}

// --- body, drawing and signals ---------------------------------------------------------------

void CAnimal::poseModel() {
    // A running soft body keeps its own pose; posing to the animation would overwrite it.
    if (isSoftBodyActive() || !modelInstance.hasSkeleton()) return;
    modelInstance.poseToAnimation();
}

CDisplayListNode* CAnimal::addToDisplayList(CDisplayList& list) {
    CDisplayListNode* node = CCharacter::addToDisplayList(list);
    if (node) node->flags = (node->flags & ~2) | 1 | 0x2000 | 0x800;
    return node;
}

void CAnimal::getCapsule(CVector* a, CVector* b, float* radius) {
    const float r = collisionRadius;
    // The capsule lies along the body's z axis and collisionHeight is its whole length, round ends
    // included. Height 10 and radius 2 put the end centres at z 3 and -3, at y 2.2.
    const float half = collisionHeight * 0.5f - r;
    *a = b2w(CVector(0.0f, r + 0.2f, half));
    *b = b2w(CVector(0.0f, r + 0.2f, -half));
    *radius = r;
}

CVector CAnimal::getEyeWPos() {
    // An unset bone index is -1, and the character's own eye position is used instead.
    if (boneIndices[eBoneEye] >= 0) return getBoneWorldPos(boneIndices[eBoneEye]);
    return CCharacter::getEyeWPos();
}

int CAnimal::getPosture() {
    // processAutonomy tests for posture 3 to discard the floor height, so the value must stay the
    // same in both places.
    return isJumping() && isInAniRange(eRangeNoGravity) ? 3 : 2;
}

bool CAnimal::collideWithMe(CCollisionInfo& info) {
    // The category is set for the inherited test alone. Afterwards it is 0, not whatever the
    // caller had put there.
    info.category = kAnimalQueryMaterial;
    const bool hit = CCharacter::collideWithMe(info);
    info.category = 0;
    return hit;
}

void CAnimal::processAnimationSignal(const SAnimationEvent* event) {
    if (!event || event->kind != SAnimationEvent::eSignal) {
        CCharacter::processAnimationSignal(event);
        return;
    }
    switch (event->value) {
    case kSignalLaunchSoftBody: {
        // The launch follows the animation's current root motion at a fixed speed of 20. This only
        // records a request in the soft body fields; the simulation is not started here.
        CVector launch = modelInstance.cancelledMovement;
        launch.setLength(kLaunchSpeed);
        softBodyRequest = true;
        softBodyRequestVectors[0] = launch;
        softBodyRequestVectors[1] = kZeroVector;
        break;
    }
    case kSignalDropSoftBody:
        softBodyRequest = true;
        softBodyRequestVectors[0] = softBodyRequestVectors[1] = kZeroVector;
        break;
    case kSignalStand:
        selectAnimation(motions.slots[eMotionStand], 0);
        break;
    default:
        CCharacter::processAnimationSignal(event);
        break;
    }
}

void CAnimal::alligatorSplash() {
    if (!gFx) return;
    // One handle is kept per animal, so the old effect is stopped before its handle is
    // overwritten.
    if (splashEffect > 0 && gFx->isEffectActive(splashEffect)) gFx->killEffect(splashEffect);
    splashEffect = gFx->startEffect(kSplashEffect, 0);
    // The splash belongs on the water, not at the animal's own height, which is lower during a
    // dive. Without water the level is taken as 0.
    const float level = gWater ? gWater->surfaceHeight : 0.0f;
    if (splashEffect > 0) gFx->setEffectPosition(splashEffect, CVector(pos.get().x, level, pos.get().z));
}

// --- damage ------------------------------------------------------------------------------------

bool CAnimal::convertCollisionToDamage(int count, SCollisionNotify* notifications) {
    // Without a body the animal's inverse mass comes from its mass (none: immovable).
    float ownInverseMass = 0.0f;
    if (body) {
        const float m = BodyGetMassValue(body);
        ownInverseMass = m > 0.0f ? 1.0f / m : 0.0f;
    } else {
        const float m = getMass();
        ownInverseMass = m > 0.0f ? 1.0f / m : 0.0f;
    }
    SDamageInfo damage;
    damage.reset();
    float total = 0.0f;
    int contributing = 0;
    CVector positionSum(0, 0, 0), normalSum(0, 0, 0);
    for (int i = 0; i < count; ++i) {
        const SCollisionNotify& n = notifications[i];
        // The two inverse masses add up to the divisor used below. If both sides are immovable it
        // is zero and the contact is skipped.
        const float k = ownInverseMass + n.otherInvMass;
        if (!(k > 0.0f)) continue;
        const CVector relative = n.otherPointVelocity - n.pointVelocity;
        // This is the closing speed, positive when the other side moves against the normal. With
        // normal (1, 0, 0), the animal still and the other moving at (-15, 0, 0), it is 15.
        // Without a normal the full relative speed is used.
        const float speed = n.normal == kZeroVector ? relative.length() : -(relative * n.normal);
        CActor* other = n.other.actor.get();
        // This comes before the damage threshold and ignores the sign, so a vehicle moving away at
        // more than 1 also kills. Damage summed from earlier contacts is dropped.
        if (other && other->isOfType("CVehicleBase") && std::fabs(speed) > kVehicleKillSpeed) {
            instantDeath();
            return true;
        }
        if (!(speed > kDamageSpeed)) continue;
        // Only the speed above 10 counts, weighted by the masses. An animal of mass 10 struck at
        // 15 by something immovable has a divisor of 0.1 and takes 5 / 0.1 = 50.
        total += (speed - kDamageSpeed) / k;
        // The first contact that counts supplies the collision record and the one to blame; later
        // ones add only strength, point and normal.
        if (contributing++ == 0) {
            damage.collision = n;
            damage.whoFired = other;
        }
        positionSum += n.point;
        normalSum += n.normal;
    }
    if (contributing == 0) return false;
    damage.strength = total; // generic damage (type 100, from the reset)
    // The strength is the sum over the contacts but the point is their average. The count is at
    // least 1 here because of the return above.
    damage.collision.point = positionSum / static_cast<float>(contributing);
    // A zero sum of normals stays zero.
    normalSum.normalize();
    damage.collision.normal = normalSum;
    return getHurt(damage);
}
