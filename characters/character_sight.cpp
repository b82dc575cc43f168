// Characters: turning the head towards what is worth looking at, and whether
// a character can see an actor or a point.

#include <cstdint>

#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "core/xform.h"
#include "entity/game_base.h"
#include "world/portal.h"

namespace {

// How far and how wide a character looks for others to look at.
constexpr float kLookRange = 70.0f;
constexpr float kLookHeadingLimit = 1.2217305f; // 70 degrees
constexpr float kLookPitchLimit = 0.9599311f;   // 55 degrees
// How far the head itself turns.
constexpr float kHeadHeadingLimit = 0.7853982f; // 45 degrees
constexpr float kHeadPitchLimit = 0.5235988f;   // 30 degrees
// Past this yaw the head banks a little into the turn.
constexpr float kBankStartYaw = 0.5235988f;

// Why a sight ray is asked.
constexpr int32_t kQueryPurposeSight = 1;

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Bank plays no part: only the direction to the point counts.
bool withinLookCone(const CEulerAngles& o) {
    return isBetween(o.heading, kLookHeadingLimit) && isBetween(o.pitch, kLookPitchLimit);
}

// True when a sight ray from a to b, ignoring both actors, reaches b.
bool clearSight(const CVector& a, const CVector& b, CActor* me, CActor* other) {
    // Without a portal set there is nothing to hit, so the sight is clear. canSeeActor answers
    // false in that case before it gets here.
    if (!gPortalSet) return true;
    CCollisionInfo ray;
    ray.setupRay(a, b);
    ray.purpose = kQueryPurposeSight;
    // The ray starts at the character's own eye, so its own body would otherwise block it; the
    // other actor is ignored because the ray ends at or in it.
    ray.ignoreActor(me);
    if (other) ray.ignoreActor(other);
    return !gPortalSet->collisionDetection(ray);
}

// The rooms an actor stands in: those its bounds overlap, or its own room.
int roomsOf(const CActor* a, const int32_t*& rooms) {
    // The result points into the actor itself and holds only as long as the actor and its room
    // list do. A negative roomIndex gives a count of 0, which makes canSeeActor fail.
    if (a->bspRoomCount > 0) {
        rooms = a->bspRooms;
        return a->bspRoomCount;
    }
    rooms = &a->roomIndex;
    return a->roomIndex >= 0 ? 1 : 0;
}

} // namespace

// A marker address with all bits set. It may only be compared, not read through, so
// findSomethingToLookAt tests for it before using its point.
const CVector* const CCharacter::kStopLooking = reinterpret_cast<const CVector*>(~uintptr_t{0});

// --- look-at ------------------------------------------------------------------------------

void CCharacter::setLookAt(float amount, float yaw, float pitch) {
    lookAtAmount = amount;
    lookAtYaw = yaw;
    lookAtPitch = pitch;
}

// Chooses what to look at and eases lookAtAmount, lookAtYaw and lookAtPitch towards it;
// applyLookAt then puts these on the head bone. A script target comes first, then the point, the
// actor, the remembered target and last a new search.
void CCharacter::findSomethingToLookAt(float dt, const CVector* point, CActor* actor) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    const bool canLook =
        lookAtHeadBone >= 0 && model && model->hasSkeleton() && lookAtHeadBone < model->boneCount;
    if (point == kStopLooking || getDeadState() != 0 || !canLook) {
        lookAtTimer = 0.0f;
        lookAtTarget = nullptr;
        // Fades out over 0.2 seconds, faster than the half second used when there is simply
        // nothing to look at.
        lookAtAmount -= dt / 0.2f;
        // The angles are cleared only when the amount has run out, so the head eases back from
        // where it was instead of snapping forward first.
        if (lookAtAmount < 0.0f) lookAtAmount = lookAtYaw = lookAtPitch = 0.0f;
        return;
    }

    // Everything is measured in the frame of the head bone's parent.
    const int parent = model->getBoneParent(lookAtHeadBone);
    // A head bone without a parent is measured in its own frame.
    const int frameBone = parent >= 0 ? parent : lookAtHeadBone;
    // Vectors stand on the left of matrices here, so the bone's matrix applies first and the
    // body's second.
    const CXForm P = model->getOneMatrix(frameBone) * getBodyToWorldMatrix();
    const CXForm toFrame = inverse(P);
    auto orientTo = [&](const CVector& world) { return delta2Orient(world * toFrame); };

    CActor* target = nullptr;
    bool havePoint = false;
    CVector lookPoint(0.0f, 0.0f, 0.0f);
    if (scriptLookAtTarget) {
        target = scriptLookAtTarget;
        // A timer of zero makes the first call without a script target, point or actor search at
        // once.
        lookAtTimer = 0.0f;
    } else if (point) {
        lookAtTimer = 0.0f;
        havePoint = true;
        lookPoint = *point;
        target = lookAtTarget;
    } else if (actor) {
        target = actor;
    } else if (lookAtTimer > 0.0f) {
        target = lookAtTarget;
        lookAtTimer -= dt;
    } else {
        target = searchForSomethingToLookAt(toFrame);
        // A random number below 2^31 adds up to one second, so the target is kept for one to two
        // seconds before the next search.
        lookAtTimer = 1.0f + static_cast<float>(inlineRand()) * (1.0f / 2147483648.0f);
    }

    if (!havePoint) {
        lookAtTarget = target;
        if (target) {
            CCharacter* other = target->isOfType("CCharacter") ? static_cast<CCharacter*>(target) : nullptr;
            if (other) {
                CDeformableModelInstance* theirs = other->getDFMInstancePtr();
                // A character whose model is missing or has no name is looked at in the middle of
                // its bounding box instead of at the eyes.
                const bool named = theirs && theirs->getModelName() && theirs->getModelName()[0];
                lookPoint = named ? other->getEyeWPos()
                                  : other->b2w((other->boundingBox.min + other->boundingBox.max) * 0.5f);
            } else {
                lookPoint = target->getLookAtPoint();
            }
            if (withinLookCone(orientTo(lookPoint))) {
                havePoint = true;
            } else {
                // Forgetting the target here leaves the timer as it is, so a target found by
                // searching is not replaced until the timer runs out.
                lookAtTarget = nullptr;
            }
        }
    } else if (!withinLookCone(orientTo(lookPoint))) {
        // The point is still looked at, as far as the head turns.
        lookAtTarget = nullptr;
    }

    if (!havePoint) {
        lookAtAmount -= dt / 0.5f;
        if (lookAtAmount < 0.0f) lookAtAmount = lookAtYaw = lookAtPitch = 0.0f;
        return;
    }
    const CEulerAngles o = orientTo(lookPoint);
    // The cone is wider than the head's reach: a target 60 degrees to the side is accepted, but
    // the head stops at 45.
    const float heading = clampf(o.heading, -kHeadHeadingLimit, kHeadHeadingLimit);
    const float pitch = clampf(o.pitch, -kHeadPitchLimit, kHeadPitchLimit);
    lookAtAmount += dt / 0.5f;
    if (lookAtAmount > 1.0f) lookAtAmount = 1.0f;
    // Each call closes a twentieth of the remaining gap: from 0 towards 0.6 the yaw goes to 0.03
    // and then to 0.0585. wrapPi keeps the turn on the short side.
    lookAtYaw += 0.05f * wrapPi(heading - lookAtYaw);
    lookAtPitch += 0.05f * wrapPi(pitch - lookAtPitch);
}

// Scores the living characters among the game's candidates that are near, within the cone and in
// clear sight, and returns the best or null. The tests run from cheap to costly, with the sight
// ray last.
CActor* CCharacter::searchForSomethingToLookAt(const CXForm& toFrame) {
    if (!gGameBase) return nullptr;
    const CVector myEye = getEyeWPos();
    CActor* best = nullptr;
    float bestScore = -1.0f;
    // The count is held to the size of the array, so the loop cannot run past its end.
    const int count = gGameBase->processCandidateCount < CGameBase::kMaxProcessCandidates
                          ? gGameBase->processCandidateCount
                          : CGameBase::kMaxProcessCandidates;
    for (int i = 0; i < count; ++i) {
        CActor* a = gGameBase->processCandidates[i].actor;
        if (!a || a == this || !a->isOfType("CCharacter")) continue;
        CCharacter* other = static_cast<CCharacter*>(a);
        if (other->getDeadState() != 0) continue;
        if (other->pos.get().distanceSqTo(pos.get()) > kLookRange * kLookRange) continue;
        const CVector eye = other->getEyeWPos();
        const CVector inFrame = eye * toFrame;
        // A negative z lies behind the frame of the head bone's parent.
        if (inFrame.z < 0.0f) continue;
        const float distance = inFrame.length();
        if (distance > kLookRange || !withinLookCone(delta2Orient(inFrame))) continue;
        if (!clearSight(myEye, eye, this, other)) continue;
        // The score falls with distance: 10 at no distance, 5 at 20 and about 2.2 at 70.
        float score = 10.0f * 20.0f / (20.0f + distance);
        // Favours the current target, so the head does not flick between two at similar distances:
        // at 20 it scores 5.5, and a rival has to come within about 16.4 to win.
        if (other == lookAtTarget) score *= 1.1f;
        // A later candidate of equal score wins.
        if (score >= bestScore) {
            bestScore = score;
            best = other;
        }
    }
    return best;
}

void CCharacter::applyLookAt() {
    // Leaves before the bone check, so a character that is not looking at anything needs no head
    // bone; with an amount above zero a missing one is an error.
    if (lookAtAmount <= 0.0f) return;
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (lookAtHeadBone < 0 || !model || !model->hasSkeleton() || lookAtHeadBone >= model->boneCount)
        GTFO("CCharacter::applyLookAt - never set lookAtHeadBone for actor %s", getName());
    if (lookAtAxisMask == 0) return;
    // The bone's orientation relative to its parent is in the same frame as lookAtYaw and
    // lookAtPitch, so the two can be blended directly.
    CEulerAngles e = quat2euler_L2P(model->getBoneOrientInParentBoneSpace(lookAtHeadBone));
    const float a = lookAtAmount;
    // Bit 1 of the mask frees heading, 2 pitch and 4 bank. With an amount of 0.5, a heading of 0.2
    // and a yaw of 0.6 give 0.4.
    if (lookAtAxisMask & 1) e.heading += a * wrapPi(lookAtYaw - e.heading);
    if (lookAtAxisMask & 2) e.pitch += a * wrapPi(lookAtPitch - e.pitch);
    if (lookAtAxisMask & 4) {
        float bankTarget = 0.0f;
        if (lookAtAxisMask & 1) {
            // At a yaw of 45 degrees the 15 beyond the start give a bank of 1.5 degrees. Starting
            // from the excess keeps the bank from jumping at the threshold.
            if (lookAtYaw > kBankStartYaw)
                bankTarget = (lookAtYaw - kBankStartYaw) / 10.0f;
            else if (lookAtYaw < -kBankStartYaw)
                bankTarget = (lookAtYaw + kBankStartYaw) / 10.0f;
        }
        // Without enough yaw the target is zero, so any bank from the animation is eased out.
        e.bank += a * wrapPi(bankTarget - e.bank);
    }
    model->setBoneOrientInParentBoneSpace(lookAtHeadBone, euler2quat_L2P(e));
}

// --- sight -------------------------------------------------------------------------------

CVector CCharacter::getEyeWPos() {
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (lookAtHeadBone >= 0 && model && model->hasSkeleton() && lookAtHeadBone < model->boneCount)
        return b2w(model->getBoneOrgInBodySpace(lookAtHeadBone));
    // Without a usable head bone the eye is taken to be 5.5 above the body's origin, so callers
    // get a point either way.
    return b2w(CVector(0.0f, 5.5f, 0.0f));
}

// Checks rooms first, then the field of view and last the ray, so most of the work is skipped for
// actors that cannot be seen.
bool CCharacter::canSeeActor(CActor* other, float fieldOfView) {
    if (!other) return false;
    if (!gPortalSet) return false;
    const int32_t *mine = nullptr, *theirs = nullptr;
    const int myCount = roomsOf(this, mine), theirCount = roomsOf(other, theirs);
    // One pair of rooms that may see each other is enough, and both loops stop there.
    bool roomsSee = false;
    for (int i = 0; i < myCount && !roomsSee; ++i)
        for (int j = 0; j < theirCount && !roomsSee; ++j)
            roomsSee = gPortalSet->canPossiblySeeRoomFromOtherRoom(mine[i], theirs[j]);
    if (!roomsSee) return false;
    // The angle applies to each side: 90 accepts headings from -90 to 90 degrees. From 360 upwards
    // the direction is not checked.
    if (fieldOfView < 360.0f) {
        CVector flat = w2b(other->pos.get());
        flat.y = 0.0f;
        const float heading = delta2Orient(flat).heading;
        if (!(std::fabs(heading) <= fieldOfView * (kPi / 180.0f))) return false;
    }
    const CVector eye = getEyeWPos();
    CVector target;
    if (pos.get().y < other->pos.get().y) {
        target = other->getWTargetPos();
    } else {
        // For an actor at the same height or lower, the ray goes to the point of its box nearest
        // the eye: with a box from -1 to 1 in x, an eye at 4 gives 1.
        const CVector local = other->w2b(eye);
        const CBoundingBox3D& box = other->boundingBox;
        target =
            other->b2w(CVector(clampf(local.x, box.min.x, box.max.x), clampf(local.y, box.min.y, box.max.y),
                               clampf(local.z, box.min.z, box.max.z)));
    }
    // Closer than one unit the actor counts as seen without a ray.
    if (eye.distanceSqTo(target) < 1.0f) return true;
    return clearSight(eye, target, this, other);
}

// Tests neither rooms nor field of view, so a point behind the character can be seen too.
bool CCharacter::canSeePoint(const CVector& point) {
    return clearSight(getEyeWPos(), point, this, nullptr);
}
