// Characters: movement of the capsule through the world (swept with sliding,
// or driven as a rigid body by two motors), the floor under it, moving
// supports, collision with other characters and how queries collide with it.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "core/scratch.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "game/gameview.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "world/portal.h"

namespace {

// As a motor limit this means no stop at all, and the axis can then turn or slide freely.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kFltEpsilon = 1.1920929e-7f;
constexpr float kStickToFloorDistance = 3.0f; // a floor this near below is stepped down to
constexpr float kCharacterPounds = 200.0f;
constexpr int kCharacterMaterial = 12;

float frameTime() {
    return gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime;
}

// This factor turns the distance wanted in a frame into a motor speed. With the fallback of 15, a
// move of 0.1 asks for a speed of 1.5.
float impulseScalar() {
    return gPhysics ? gPhysics->getImpulseScalar2() : 15.0f;
}

bool isFiniteVector(const CVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Both motors' target velocities on all three axes to 0.
void zeroMotorVelocities(dxJoint* linear, dxJoint* angular) {
    // Motor parameters are grouped by axis in steps of 256, so kParamVel, 256 + kParamVel and 512
    // + kParamVel are the target speeds of axes 0, 1 and 2.
    for (int axis = 0; axis < 3; ++axis) {
        if (linear) JointSetLMotorParam(linear, axis * 256 + kParamVel, 0.0f);
        if (angular) JointSetAMotorParam(angular, axis * 256 + kParamVel, 0.0f);
    }
}

CActor* hitActor(const SCollisionResult& r) {
    return r.context.entity.actor.get();
}

} // namespace

// --- the frame ------------------------------------------------------------------------

void CCharacter::processAutonomy(float) {
    if (CDeformableModelInstance* model = getDFMInstancePtr()) {
        model->cancelledMovement = CVector(0.0f, 0.0f, 0.0f);
        model->cancelledRotation.identity();
    }
    // Movement requests last one frame. They are cleared here, so whatever fills displacement,
    // controls or deltaHeading has to run after this and before process.
    displacement = controls = CVector(0.0f, 0.0f, 0.0f);
    keepStillFlag = 0;
    deltaHeading = 0.0f;
    frameFlags = 0;
    // The death check comes before the deferred soft body start below, so a simulation requested
    // earlier begins with the dead state already up to date.
    shouldIDieNow();
    processIgnoreCharacterCollision();
    // The impact recorded by the soft body callback is used up here, and the cooldown then blocks
    // the callback for 0.25 on the timer.
    if (impactFlag) {
        impactFlag = false;
        impactCooldown = 0.25f;
    }
    processDeferredSoftBodyStart();
}

void CCharacter::process(float dt) {
    const CVector startPos = pos.get();
    const CEulerAngles startOrient = orient.get();
    if (!syncHost && !attachParent) handleCollisionDetection(dt, !shouldAddGravity());
    // The start values are stored after the move, so from here until the next frame pos minus
    // previousPos is the way covered in this one. Storing them before the move would not change
    // that, but a warpTo during the move overwrites them.
    previousPos = startPos;
    previousOrient = startOrient;
    applyDeltaHeading();
    poseModel();
}

void CCharacter::handleCollisionDetection(float, bool) {
    // This runs for each move. Passing false while collision is already on returns at once, so the
    // ignore list is rebuilt only when collision really comes back.
    disableCharacterCollision(shouldTurnoffCollision());
    CVector d = displacement;
    if (CDeformableModelInstance* model = getDFMInstancePtr()) d += model->cancelledMovement;
    collisionDetection(d);
}

// --- collision detection ---------------------------------------------------------------

void CCharacter::collisionDetection(CVector& move) {
    // A character with an unlocked body is not moved here. The wanted move becomes target speeds
    // and force limits for the linear motor, the physics step does the moving, and simUpdate
    // copies the result back.
    if (body && physicsMode != ePhysicsModeKinematic && physicsCollisionEnabled) {
        BodyEnable(body);
        const float s = impulseScalar();
        const CVector v = b2i(move) * s + platformVelocity;
        // The platform's speed is used once. The contact callback has to deliver it again for the
        // character to go on being carried.
        platformVelocity = CVector(0.0f, 0.0f, 0.0f);
        const float* target = &v.x;
        for (int axis = 0; axis < 3; ++axis)
            JointSetLMotorParam(linearMotor, axis * 256 + kParamVel, target[axis]);
        const float* bodyVel = BodyGetLinearVel(body);
        const float h = bodyVel[0] * bodyVel[0] + bodyVel[2] * bodyVel[2];
        const float vv = v.x * v.x + v.y * v.y + v.z * v.z;
        // The horizontal force limit follows the larger of present and wanted speed, with a floor
        // of 4 while a move is wanted. With v = (3, 0, 0), a body at horizontal speed 1 and s = 15
        // it is 4 / 15, about 0.27. With no move wanted it is the present horizontal speed / s,
        // enough to brake and 0 at rest.
        const float fmax = vv > 0.0f ? std::max(std::sqrt(std::max(h, vv)), 4.0f) / s : std::sqrt(h) / s;
        JointSetLMotorParam(linearMotor, 0 * 256 + kParamFMax, fmax);
        JointSetLMotorParam(linearMotor, 2 * 256 + kParamFMax, fmax);
        float dv = bodyVel[1] - v.y;
        if (restingOn && restingOn->restOnActorValid) dv -= restingOn->getInertialVelocity().y;
        float verticalMax = 0.0f;
        // The motor only holds the body down when it rises faster than wanted.
        if (dv > 1.0f) verticalMax = (v.x == 0.0f && v.z == 0.0f ? 2.0f : 0.5f) * dv / s;
        JointSetLMotorParam(linearMotor, 1 * 256 + kParamFMax, verticalMax);
        for (int axis = 0; axis < 3; ++axis) {
            JointSetLMotorParam(linearMotor, axis * 256 + kParamLoStop, -kInfinity);
            JointSetLMotorParam(linearMotor, axis * 256 + kParamHiStop, kInfinity);
            JointSetLMotorParam(linearMotor, axis * 256 + kParamCFM, 0.0f);
        }
        BodySetAutoDisableTimerToMax(body);
        return;
    }

    // externalOffset is the way a moving support has carried the character, added by
    // restingOnActorNotify. It is cleared once taken, so the same carry is not applied twice.
    move += externalOffset;
    externalOffset = CVector(0.0f, 0.0f, 0.0f);
    if (!isFiniteVector(move)) GTFO("CollisionDetection() is using invalid data for %s", getName());

    contactCount = 0;
    CVector d = b2i(move);
    // With collision off the whole move is applied unchecked, with no sweep, floor test or kill
    // height, and no fall speed is kept.
    if (isCollisionDisabled()) {
        velocity = CVector(0.0f, 0.0f, 0.0f);
        const CVector p = pos.get() + d;
        setPos(&p, nullptr);
        return;
    }
    if (std::fabs(d.x) < 0.001f) d.x = 0.0f;
    if (std::fabs(d.y) < 0.001f) d.y = 0.0f;
    if (std::fabs(d.z) < 0.001f) d.z = 0.0f;
    bool onGround = false;
    // On the ground a downward or zero vertical move is dropped, and without horizontal movement
    // the frame ends here without a sweep. An upward move skips this, so a jump can leave the
    // floor.
    if (d.y <= 0.0f && isOnGround()) {
        onGround = true;
        d.y = 0.0f;
        if (d.x == 0.0f && d.z == 0.0f) {
            velocity = CVector(0.0f, 0.0f, 0.0f);
            return;
        }
    }

    const CVector start = pos.get();
    float dy = d.y;
    // The horizontal part goes first. setPos drops the cached floor when x or z changes, so the
    // floor asked for below is the one under the new place, not under the old one.
    if (d.x != 0.0f || d.z != 0.0f) bumpAround(CVector(d.x, 0.0f, d.z), 3);

    const float floor = getFloorHeight();
    const float gap = pos.get().y + dy - floor;
    const bool onSupport = restingOn && restingOn->restOnActorValid;
    if (gap < 0.0f) {
        dy = floor - pos.get().y; // never end below the floor
    } else if (gap < kStickToFloorDistance && (onGround || (dy <= 0.0f && onSupport))) {
        dy = floor - pos.get().y;
    }
    if (std::fabs(dy) > 0.001f) bumpAround(CVector(0.0f, dy, 0.0f), 3);

    const float dt = frameTime();
    if (!keepStillFlag && !restingOn && !onGround && !isOnGround() && dt > 0.0f) {
        // The fall speed comes from the distance really covered, not from the one wanted, so a
        // blocked fall does not keep its speed. A drop of 0.5 in a frame of 0.05 gives -10. Only
        // the vertical part is kept.
        velocity = CVector(0.0f, i2b((pos.get() - start) * (1.0f / dt)).y, 0.0f);
    } else {
        // A zero frame time leaves no velocity rather than an infinite one.
        velocity = CVector(0.0f, 0.0f, 0.0f);
    }

    if (gGameBase && pos.get().y < gGameBase->killHeight) {
        // The state test makes this death happen once, although the character may stay below the
        // kill height for many frames. State 2 is set before dieNow, as in instantDeath. 200
        // further down the character is disabled as well.
        if (getDeadState() == 0) {
            hitPoints = 0.0f;
            setDeadState(2);
            dieNow();
        }
        if (pos.get().y < gGameBase->killHeight - 200.0f) gGameBase->enableActor(this, false);
    }
}

// Sweeps the capsule along the motion, stops just before a hit, and goes on with the rest of the
// motion bent along the surface, up to the given number of passes. Motion left after the last pass
// is lost. A sweep that hits nothing takes the whole remainder and returns.
void CCharacter::bumpAround(CVector motion, int iterations) {
    const float l0 = motion.length();
    if (l0 <= kFltEpsilon) return;
    const CVector d0 = motion * (1.0f / l0);
    const CVector initialMotion = motion;
    for (int it = 0; it < iterations; ++it) {
        CVector a, b;
        float r;
        getCapsule(&a, &b, &r);
        CScratchQuery q;
        q->setupCapsule(a, b, r, motion);
        q->purpose = 0;
        q->sourceActor = this;
        q->ignoreActor(this);
        if (!gPortalSet || !gPortalSet->collisionDetection(*q)) {
            const CVector p = pos.get() + motion;
            setPos(&p, nullptr);
            return;
        }
        const SCollisionResult& hit = *q->getResult();
        const float t = q->tHit;
        CVector n = hit.normal;
        // Contacts beyond the array's size are dropped; the response below does not depend on
        // them. collisionDetection resets the count for each move, so the horizontal and vertical
        // sweeps share one list.
        if (contactCount < kMaxContacts) {
            SContact& c = contacts[contactCount++];
            c.identifier = hit.context.part;
            c.normal = n;
            c.triangle[0] = hit.triCopy.tri.V0;
            c.triangle[1] = hit.triCopy.tri.V1;
            c.triangle[2] = hit.triCopy.tri.V2;
            c.motion = motion;
        }
        // Stepping out uses up a pass but leaves the motion whole, so the next sweep tries the
        // same way from 0.005 further out.
        if (t < 1e-6f) {
            // Inside something: step out along its normal and try again.
            const CVector p = pos.get() + n * 0.005f;
            setPos(&p, nullptr);
            continue;
        }
        // The capsule stops a little before the surface so that the next sweep does not start in
        // contact. On the first pass the margin is 0.01 in length: with a motion of 2 and a hit at
        // 0.5, tp is 0.495, which is 0.99 of the way instead of 1. The max keeps a very near hit
        // from moving it backwards.
        const float tp = std::max(t - 0.01f / l0, 0.0f);
        const CVector p = pos.get() + motion * tp;
        setPos(&p, nullptr);
        if (hit.context.entity.canGetNotified() && gGameBase) {
            SCollisionNotify notify;
            static_cast<SCollisionResult&>(notify) = hit;
            notify.other.actor = this;
            // A zero frame time leaves the velocity 0 rather than infinite.
            const float dt = frameTime();
            // The speed reported is that of the motion asked for, before any sliding, so the actor
            // that was hit sees the full approach speed.
            notify.otherPointVelocity = dt > 0.0f ? initialMotion * (1.0f / dt) : CVector(0.0f, 0.0f, 0.0f);
            notify.otherInvMass = 1.0f / CPhysics::convertLbsToMass(kCharacterPounds);
            notify.causesDamage = true;
            notify.wantsResponse = false;
            gGameBase->queueCollisionNotify(notify);
        }
        // Just the part of the motion not yet travelled is bent and tried again.
        motion = motion * (1.0f - tp);

        // Slide along what was hit, never back against the first direction.
        float c = 1.01f * n.dotProduct(motion);
        const float nd = n.dotProduct(d0);
        if (std::fabs(nd) > kFltEpsilon) {
            const float limit = motion.dotProduct(d0) / nd;
            // The limit is the value of c at which nothing of the motion is left along the first
            // direction. Straight into a wall with motion (1, 0, 0) and normal (-1, 0, 0), c is
            // -1.01 and the limit -1, so -1 is taken and the motion becomes 0. With -1.01 it would
            // turn back by 0.01.
            c = nd < 0.0f ? std::max(c, limit) : std::min(c, limit);
        } else {
            n = n - d0 * nd;
        }
        motion = motion - n * c;

        const float length = motion.length();
        if (length <= kFltEpsilon) break;
        // A roughly level move that has been bent to steeper than about 64 degrees (a vertical
        // share above 0.9) ends here, so walking into a steep face does not climb it.
        if (d0.y > -0.3f && d0.y < 0.5f && std::fabs(motion.y) / length > 0.9f) break;
        if (d0.y < 0.5f && n.y > 0.0f && motion.y <= 0.0f && !isOnGround()) {
            // Sliding down a slope in the air pushes away from it and speeds up.
            motion.x += 0.2f * n.x * n.y;
            motion.z += 0.2f * n.z * n.y;
            motion = motion * (1.5f * n.y + 1.1f);
        }
    }

    // The first hero gets one more test with a capsule at rest and is moved out by the depth of
    // the hit. It is reached when the loop broke off or ran out of passes, as an unhindered move
    // has already returned.
    if (gHeroList[0] == this && gPortalSet) {
        CVector a, b;
        float r;
        getCapsule(&a, &b, &r);
        CScratchQuery q;
        q->setupCapsule(a, b, r);
        q->sourceActor = this;
        q->ignoreActor(this);
        if (gPortalSet->collisionDetection(*q)) {
            const SCollisionResult& hit = *q->getResult();
            const CVector p = pos.get() + hit.normal * hit.depth;
            setPos(&p, nullptr);
        }
    }
}

void CCharacter::applyDeltaHeading() {
    // Despite its name platformYawRate holds an angle for this frame, not a rate: both places that
    // set it store a finished turn. It is added once and cleared.
    deltaHeading += platformYawRate;
    platformYawRate = 0.0f;
    // Without a free body the turn is written straight into the orientation. Otherwise it becomes
    // a target speed for the heading motor: a turn of 0.1 at s = 15 adds about 1.0 to the speed
    // already set.
    if (physicsMode == ePhysicsModeKinematic || !body) {
        if (deltaHeading != 0.0f) {
            CEulerAngles o = orient.get();
            o.heading += deltaHeading;
            setPosEulerAngles(nullptr, &o);
            deltaHeading = 0.0f;
        }
        return;
    }
    if (!angularMotor) return;
    const float s = impulseScalar();
    JointSetAMotorParam(angularMotor, kParamVel,
                        JointGetAMotorParam(angularMotor, kParamVel) + deltaHeading * 0.6666f * s);
    for (int axis = 0; axis < 3; ++axis) {
        const int base = axis * 256;
        if (axis > 0) JointSetAMotorParam(angularMotor, base + kParamVel, 0.0f);
        JointSetAMotorParam(angularMotor, base + kParamFMax, axis == 0 ? 10000.0f : 0.0f);
        JointSetAMotorParam(angularMotor, base + kParamCFM, 0.0f);
        // Pitch and roll are held at 0; the heading turns freely.
        JointSetAMotorParam(angularMotor, base + kParamLoStop, axis == 0 ? -kInfinity : 0.0f);
        JointSetAMotorParam(angularMotor, base + kParamHiStop, axis == 0 ? kInfinity : 0.0f);
    }
    deltaHeading = 0.0f;
}

void CCharacter::rotateToFace(const CVector& point) {
    // maxTurn is an allowance for one call. It is cleared at the end, so the next call does
    // nothing until it has been set again, and the test also protects the division below from 0.
    if (maxTurn <= 0.0f) return;
    const CVector local = w2b(point);
    // In body space z points ahead, so a point straight in front gives atan2(0, z) = 0 and no
    // turn.
    const float turn = clampAngularDisplacement(dmath::atan2(local.x, local.z), maxTurn);
    deltaHeading = turn;
    // The turn is also reported as a share of the allowance: 0.1 out of 0.2 gives controls.x =
    // 0.5.
    const float side = turn / maxTurn;
    controls.x = side < -1.0f ? -1.0f : (side > 1.0f ? 1.0f : side);
    maxTurn = 0.0f;
}

// --- the floor ----------------------------------------------------------------------------

float CCharacter::getFloorHeight() {
    // The cached height is returned without touching the support. A caller that wants the support
    // looked up again has to invalidate the height first.
    if (floorHeight != kInvalidFloorHeight) return floorHeight;
    const float r = collisionRadius, h = collisionHeight;
    // The sphere starts inside the capsule near its top and is slightly thinner than it, so walls
    // the character brushes are less likely to count as floor. With height 6, radius 1 and the
    // feet at 0 its centre starts at 4.9.
    const CVector start(pos.get().x, pos.get().y + h - 1.1f * r, pos.get().z);
    float floor;
    CActor* support = nullptr;
    int supportPart = -1;
    bool hit = false;
    float t = 1.0f;
    {
        CScratchQuery q;
        q->setupMovingSphere(start, 0.9f * r, CVector(0.0f, -30.0f, 0.0f));
        q->purpose = 8;
        q->sourceActor = this;
        q->ignoreActorType("CCharacter");
        hit = gPortalSet && gPortalSet->collisionDetection(*q);
        if (hit) {
            t = q->tHit;
            support = hitActor(*q->getResult());
            supportPart = q->getResult()->context.part;
        }
    }
    if (!hit) {
        stopRestingOnActor();
        // This is the lowest point the sweep reached, so callers get a floor far below instead of
        // a special value. In the example of height 6 and radius 1 it is 4.9 - 0.9 - 30 = -26.
        return start.y - 0.9f * r - 30.0f; // a miss is not cached
    }
    // The floor is the bottom of the sphere where it stopped. With height 6, radius 1 and flat
    // ground at 0 the sphere travels 4, so 30 * t is 4 and the result is 4.9 - 4 - 0.9 = 0.
    floor = start.y - 30.0f * t - 0.9f * r;
    floorHeight = floor;
    if (support && getPosture() != 3 && !attachParent) {
        // The floor height counts at any distance, but its actor becomes the support only within
        // this travel. With height 6 and radius 1 that is 9.9.
        if (30.0f * t <= 3.0f + h + 0.9f * r) {
            restOnActor(support, supportPart);
            // A box actor under the character may move: ask again next time.
            if (support->isOfType("CBoxActor")) floorHeight = kInvalidFloorHeight;
        } else {
            stopRestingOnActor();
        }
    } else {
        stopRestingOnActor();
    }
    return floor;
}

// A character driven by its motors reports ground at all times. The floor test with its tolerance
// of 0.01 applies to the kinematic mode, and it can run the sweep and change the support on the
// way.
bool CCharacter::isOnGround() {
    if (physicsMode != ePhysicsModeKinematic) return true;
    return pos.get().y - getFloorHeight() < 0.01f;
}

void CCharacter::notifySetGeometryChanged(const CVector& centre, float radius) {
    if ((pos.get() - centre).length() <= radius) invalidateFloorHeight();
}

void CCharacter::stopRestingOnActor() {
    // The cached floor may belong to a support that is no longer valid, so it is dropped before
    // the base class lets go of it.
    if (restingOn && !restingOn->restOnActorValid) invalidateFloorHeight();
    CActor::stopRestingOnActor();
}

void CCharacter::restingOnActorNotify(SRestingOnActorNotify& notify) {
    if (restingOn) {
        if (notify.type == 1) {
            // The support carries the character from where it stands to the
            // notified place and heading: the next move takes the way there
            // and the turn (the shorter way round), or, dead, it is put there.
            const float heading = notify.newOrient.extractPBH().heading;
            externalOffset += i2b(notify.newPos - pos.get());
            // Wrapping takes the short way round: from 3.0 to -3.0 the plain difference is -6.0,
            // the wrapped one about 0.28.
            platformYawRate = wrapPi(heading - orient.get().heading);
            if (getDeadState() == 2) {
                externalOffset = CVector(0.0f, 0.0f, 0.0f);
                const CEulerAngles o(0.0f, heading, 0.0f);
                setPosEulerAngles(&notify.newPos, &o);
            }
        }
        CActor::stopRestingOnActor();
    }
    // Invalidating comes first because getFloorHeight would otherwise return its cached value and
    // skip the search that picks the new support.
    invalidateFloorHeight();
    getFloorHeight();
}

void CCharacter::processNotifyContactCallBack(const dxJointContactGroup* group) {
    if (!group) return;
    dxGeom* g1 = group->geom1;
    dxGeom* g2 = group->geom2;
    const bool bothCharacters =
        GeomGetMaterial(g1) == kCharacterMaterial && GeomGetMaterial(g2) == kCharacterMaterial;
    dxBody* b1 = GeomGetBody(g1);
    dxBody* b2 = GeomGetBody(g2);
    float rel[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) rel[k] = (b1 ? b1->linearVel[k] : 0.0f) - (b2 ? b2->linearVel[k] : 0.0f);
    // Soft contacts are not reported: the bodies need a relative speed of at least 4, squared here
    // to 16, unless both are characters. A geom without a body counts as standing still.
    if (bothCharacters || rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2] >= 16.0f)
        standardActorODEContactNotify(this, group);
    dxGeom* other = GeomGetActor(g1) == this ? g2 : g1;
    CActor* platform = GeomGetActor(other);
    if (platform && platform->isOfType("CPlatform")) {
        // The platform's turn is stored as an angle for one frame: 0.5 per second at a frame of
        // 0.05 gives 0.025. The velocity is taken at the character's position, so someone near the
        // rim of a turning platform is carried faster than someone at its centre.
        platformYawRate = platform->getAngularVelocity().y * frameTime();
        platformVelocity = platform->getPointVelocity(pos.get());
    }
}

// --- physics mode, body and geoms --------------------------------------------------------

void CCharacter::setPhysicsMode(EPhysicsMode mode) {
    physicsMode = mode;
    bodyLocked = mode == ePhysicsModeKinematic;
    if (body) {
        if (bodyLocked)
            BodyLock(body);
        else
            BodyUnlock(body);
    }
    // The motors hold the body in motors mode and are detached in the others. Left attached, they
    // would go on pushing towards their last target speeds.
    dxBody* motorBody = mode == ePhysicsModeMotors ? body : nullptr;
    if (linearMotor) JointAttach(linearMotor, motorBody, nullptr);
    if (angularMotor) JointAttach(angularMotor, motorBody, nullptr);
}

void CCharacter::attachNotify() {
    setPhysicsMode(ePhysicsModeKinematic);
}

void CCharacter::detachMe() {
    // The answer is taken before the base class call, which may clear attachParent. Motors come
    // back only for a character that really was attached.
    const bool attached = attachParent != nullptr;
    CActor::detachMe();
    if (attached) setPhysicsMode(ePhysicsModeMotors);
}

void CCharacter::createMotors(int headingAxisFrame) {
    linearMotor = JointCreateLMotor(gPhysics->world, nullptr);
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    JointSetLMotorAxis(linearMotor, 0, kAxisRelGlobal, 1.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 1, kAxisRelGlobal, 0.0f, 1.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 2, kAxisRelGlobal, 0.0f, 0.0f, 1.0f);

    angularMotor = JointCreateAMotor(gPhysics->world, nullptr);
    JointAttach(angularMotor, body, nullptr);
    JointSetAMotorMode(angularMotor, kAMotorEuler);
    // Axis 1 is not set, because in Euler mode ODE derives it from axes 0 and 2. Axis 0 is the
    // heading and has no stops; the stops at 0 on the other two keep the capsule upright.
    JointSetAMotorAxis(angularMotor, 0, headingAxisFrame, 0.0f, 1.0f, 0.0f);
    JointSetAMotorAxis(angularMotor, 2, kAxisRelGlobal, 1.0f, 0.0f, 0.0f);
    JointSetAMotorParam(angularMotor, kParamLoStop, -kInfinity);
    JointSetAMotorParam(angularMotor, kParamHiStop, kInfinity);
    for (int axis = 1; axis < 3; ++axis) {
        JointSetAMotorParam(angularMotor, axis * 256 + kParamLoStop, 0.0f);
        JointSetAMotorParam(angularMotor, axis * 256 + kParamHiStop, 0.0f);
    }
}

void CCharacter::createBody() {
    if (!gPhysics || !gPhysics->world || body) return;
    computeCog();
    body = BodyCreate(gPhysics->world);
    BodySetNotifyContext(body, this);
    BodySetActor(body, this);
    Mass m;
    MassSetCapsule(&m, 1.0f, 3, collisionRadius, collisionHeight);
    // The capsule mass is first built with density 1 for its shape and then scaled to the
    // character's weight, so the inertia fits both.
    MassAdjust(&m, CPhysics::convertLbsToMass(kCharacterPounds));
    BodySetMass(body, &m);
    setSimPos();

    createMotors(kAxisRelBody1);
    // The motors have to exist by now, since setPhysicsMode attaches or detaches them and locks
    // the body to match the current mode.
    setPhysicsMode(physicsMode);
}

void CCharacter::createGeom() {
    if (!gPhysics || cylinderGeom) return;
    cylinderGeom = CreateCylinder(gPhysics->space, collisionRadius, collisionHeight);
    GeomSetActor(cylinderGeom, this);
    GeomSetMaterial(cylinderGeom, static_cast<EGeomMaterial>(kCharacterMaterial));
    GeomSetCategoryBits(cylinderGeom, 4);
    GeomSetCollideBits(cylinderGeom, 0x40007);
    // The geom follows the body only if there is one at this moment, so createBody belongs before
    // createGeom.
    if (body) GeomSetBody(cylinderGeom, body);
}

void CCharacter::enableGeoms(bool enable) {
    for (dxGeom* g : {ballGeom, cylinderGeom}) {
        if (!g) continue;
        if (enable)
            GeomEnable(g);
        else
            GeomDisable(g);
    }
}

void CCharacter::updateGeom() {
    // The capsule is live for an enabled character that is not dead and not a rag-doll. While the
    // soft body is active its own geoms do the colliding.
    const bool live = isEnabled() && !isSoftBodyActive() && getDeadState() != 2;
    enableGeoms(live);
    if (!body) return;
    if (live && physicsMode != ePhysicsModeKinematic)
        BodyUnlock(body);
    else
        BodyLock(body);
}

void CCharacter::killBodyAndGeom() {
    if (ballGeom) GeomDestroy(ballGeom);
    if (cylinderGeom) GeomDestroy(cylinderGeom);
    if (linearMotor) JointDestroy(linearMotor);
    if (angularMotor) JointDestroy(angularMotor);
    if (body) BodyDestroy(body);
    // Clearing the pointers lets createBody and createGeom run again, as both return early while
    // theirs are set, and makes a second call here harmless.
    ballGeom = cylinderGeom = nullptr;
    linearMotor = angularMotor = nullptr;
    body = nullptr;
}

void CCharacter::setSimPos() {
    if (!body) return;
    const CMatrix& m = dirMat;
    // The physics matrix has rows of four with an unused last entry, so the nine values go to
    // places 0 to 2, 4 to 6 and 8 to 10. simUpdate reads them back from the same places.
    const float rotation[12] = {m.m0, m.m1, m.m2, 0.0f, m.m3, m.m4, m.m5, 0.0f, m.m6, m.m7, m.m8, 0.0f};
    BodySetRotation(body, rotation);
    const CVector c = getWorldCog();
    BodySetPosition(body, c.x, c.y, c.z);
    zeroMotorVelocities(linearMotor, angularMotor);
}

void CCharacter::simUpdate() {
    if (!body || physicsMode == ePhysicsModeKinematic) return;
    const float* R = BodyGetRotation(body);
    const float* p = BodyGetPosition(body);
    CMatrix m;
    m.m0 = R[0], m.m1 = R[1], m.m2 = R[2];
    m.m3 = R[4], m.m4 = R[5], m.m5 = R[6];
    m.m6 = R[8], m.m7 = R[9], m.m8 = R[10];
    // The body sits at the centre of gravity while pos is the character's origin, so the rotated
    // offset is taken off again, the reverse of what setSimPos does.
    const CVector position = CVector(p[0], p[1], p[2]) - m.xformB2I(cog);
    const bool wasLocked = bodyLocked;
    bodyLocked = true;
    // The base class version is called on purpose: CCharacter::setPos would set the motors' target
    // speeds to 0 after each physics step. The lock flag is raised for the call and then put back.
    CActor::setPos(&position, &m);
    bodyLocked = wasLocked;
}

dxBody* CCharacter::getODEBody(CVector* out) {
    if (out) *out = cog;
    return body;
}

void CCharacter::setPos(const CVector* p, const CMatrix* o) {
    const CVector old = pos.get();
    CActor::setPos(p, o);
    const CVector now = pos.get();
    // The floor is searched straight down, so a small vertical move leaves the cached height
    // valid, while a change in x or z does not. A vertical jump of more than 5 may have passed
    // another floor.
    if (now.x != old.x || now.z != old.z || std::fabs(now.y - old.y) > 5.0f) invalidateFloorHeight();
    if (physicsMode == ePhysicsModeKinematic) setSimPos();
    zeroMotorVelocities(linearMotor, angularMotor);
    updateGeom();
}

void CCharacter::warpTo(const CVector& p, const CMatrix& o) {
    const bool wasLocked = bodyLocked;
    bodyLocked = true;
    CActor::warpTo(p, o);
    bodyLocked = wasLocked;
    // Making the previous values equal to the new ones and clearing the speeds keeps the jump from
    // looking like movement to the next frame.
    previousPos = pos.get();
    previousOrient = orient.get();
    velocity = CVector(0.0f, 0.0f, 0.0f);
    if (gameView) gameView->resetCamera();
    setSimPos();
    if (body) {
        BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    }
}

void CCharacter::addGravity(float a, float b) {
    if (isCollisionDisabled()) return;
    const float gravity = gGameBase ? gGameBase->characterGravity : 32.0f;
    velocity.y -= b * (gravity * a);
}

// Gives the centres of the two end spheres, not the tips. With height 6 and radius 1 they lie at 1
// and 5 above the feet, so the capsule reaches from 0 to 6.
void CCharacter::getCapsule(CVector* a, CVector* b, float* radius) {
    *a = b2w(CVector(0.0f, collisionRadius, 0.0f));
    *b = b2w(CVector(0.0f, collisionHeight - collisionRadius, 0.0f));
    *radius = collisionRadius;
}

CVector CCharacter::getInertialVelocity() {
    if (attachParent) return attachParent->getInertialVelocity();
    if (body) {
        const float* v = BodyGetLinearVel(body);
        return CVector(v[0], v[1], v[2]);
    }
    return CVector(0.0f, 0.0f, 0.0f);
}

bool CCharacter::isAIObstacle(CActor*) {
    return getDeadState() == 0 && !followingActorFlag;
}

// --- how queries collide with a character -------------------------------------------------

bool CCharacter::collideWithMe(CCollisionInfo& info) {
    const int purpose = info.purpose;
    // Queries with these four purposes pass through characters. Purposes 2, 5 and 7 also hit the
    // dying, dead and disabled, which the next test keeps from the rest.
    if (purpose == 1 || purpose == 4 || purpose == 10 || purpose == 12) return false;
    if (purpose != 2 && purpose != 5 && purpose != 7 && getDeadState() != 0) return false;
    const bool defaultCategory = info.category == 0;
    // A query without a category gets 16 for the length of the test. It is set back to 0 below,
    // because the same record goes on to other actors.
    if (defaultCategory) info.category = 16;
    bool hit;
    switch (static_cast<int>(info.primitiveType)) {
    case 1:
    case 2:
    case 10:
    case 11:
    case 12:
    case 17:
    case 24: {
        CDeformableModelInstance* model = getDFMInstancePtr();
        hit = model && model->hasSkeleton() && collideWithMySkeletalModel(info, *model);
        break;
    }
    case 3:
    case 8: {
        CActor* asker = info.sourceActor;
        CCharacter* other =
            asker && asker->isOfType("CCharacter") ? static_cast<CCharacter*>(asker) : nullptr;
        // Two characters can block each other only if neither ignores the other; an asker that is
        // not a character goes straight to the capsule test.
        hit = (!other || shouldCollideWithCharacter(other)) && collideWithMyGeomShape(info);
        break;
    }
    default:
        hit = collideWithMyBoundingBox(info);
        break;
    }
    if (defaultCategory) info.category = 0;
    return hit;
}

bool CCharacter::collideWithMyGeomShape(CCollisionInfo& info) {
    CVector a, b;
    float r;
    getCapsule(&a, &b, &r);
    return info.intersectCapsule(a, b, r) != 0;
}

// --- character against character ----------------------------------------------------------

bool CCharacter::isIntersectingCharacter(CCharacter* other) {
    if (!other || other == this || getDeadState() == 2 || other->getDeadState() == 2) return false;
    const float y0 = pos.get().y, y1 = other->pos.get().y;
    // The characters are treated as upright cylinders with 1 to spare in height and reach. With
    // two radii of 1 they count as overlapping up to a distance of 3, so an ignored pair has to
    // get clear of each other before it can collide again.
    if (y0 + collisionHeight + 1.0f < y1 || y1 + other->collisionHeight + 1.0f < y0) return false;
    const float dx = pos.get().x - other->pos.get().x, dz = pos.get().z - other->pos.get().z;
    const float reach = collisionRadius + other->collisionRadius + 1.0f;
    return dx * dx + dz * dz < reach * reach;
}

void CCharacter::temporarilyIgnoreCollisionWithCharacter(CCharacter* other) {
    // A full list drops the request silently, and a character already in it is not added twice. An
    // entry in one of the two lists is enough, since shouldCollideWithCharacter looks at both.
    if (characterCollisionDisabled || ignoredCharacterCount >= kMaxIgnoredCharacters) return;
    for (int i = 0; i < ignoredCharacterCount; ++i)
        if (ignoredCharacters[i] == other) return;
    ignoredCharacters[ignoredCharacterCount++] = other;
}

void CCharacter::processIgnoreCharacterCollision() {
    if (cylinderGeom) {
        const bool dodging = isDodging();
        // A dodging character has category 0, which leaves other geoms' collide masks no bit to
        // match. These bits replace those from createGeom in each frame.
        GeomSetCollideBits(cylinderGeom, dodging ? 211 : 0x400BF);
        GeomSetCategoryBits(cylinderGeom, dodging ? 0 : 16);
    }
    if (characterCollisionDisabled) {
        ignoredCharacterCount = 0;
        return;
    }
    for (int i = 0; i < ignoredCharacterCount;) {
        if (isIntersectingCharacter(ignoredCharacters[i])) {
            ++i;
        } else {
            // The last entry fills the gap and i stays where it is, so the moved entry is tested
            // too.
            ignoredCharacters[i] = ignoredCharacters[--ignoredCharacterCount];
        }
    }
}

void CCharacter::disableCharacterCollision(bool disable) {
    if (disable) {
        ignoredCharacterCount = 0;
        characterCollisionDisabled = true;
        return;
    }
    if (!characterCollisionDisabled) return;
    // The flag has to be cleared before the loop, because temporarilyIgnoreCollisionWithCharacter
    // adds nothing while it is set.
    characterCollisionDisabled = false;
    ignoredCharacterCount = 0;
    // Characters we stand inside now pass through until we separate.
    if (!gGameBase || !gGameBase->characterList) return;
    const int count = std::min(gGameBase->characterCount, static_cast<int>(kMaxProcessedCharacters));
    for (int i = 0; i < count; ++i) {
        CActor* a = gGameBase->characterList[i];
        if (!a) break;
        CCharacter* other = static_cast<CCharacter*>(a);
        if (other != this && isIntersectingCharacter(other)) temporarilyIgnoreCollisionWithCharacter(other);
    }
}

bool CCharacter::shouldCollideWithCharacter(CCharacter* other) {
    if (!other || characterCollisionDisabled || other->characterCollisionDisabled) return false;
    for (int i = 0; i < ignoredCharacterCount; ++i)
        if (ignoredCharacters[i] == other) return false;
    for (int i = 0; i < other->ignoredCharacterCount; ++i)
        if (other->ignoredCharacters[i] == this) return false;
    return true;
}
