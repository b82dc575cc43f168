// The cameras that follow the player's character (standard, aim, chit-chat,
// vehicle, rail), the lag steps every camera of the view smooths with, the
// reference space and the camera's collision push.

#include "game/gameview.h"
#include "game/gameview_cams.h"

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/vehicle.h"
#include "characters/human.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "fish/wiiwater.h"
#include "sdk/os.h"
#include "world/portal.h"

#include <cmath>

namespace {

// The radius of the sphere the camera keeps out of geometry.
constexpr float kCameraRadius = 0.75f;
// Degrees to radians, as the camera tunables are written in degrees.
constexpr float kDegToRad = 0.017453292f;
// The standard camera never dips closer than this above the water.
constexpr float kWaterClearance = 0.5f;
// 20 miles per hour in feet per second: the vehicle speed of the camera's full pull-back.
constexpr float kVehicleFullSpeed = 29.333334f;

} // namespace

namespace cams {

// Logs only for the main view and only when the value changes, so a caller can report every frame
// without flooding the log. Other views change silently.
void reportCameraChange(const CGameView& view, const char* what, int from, int to) {
    if (&view != gMainView || from == to) return;
    OSReport("%s %d -> %d\n", what, from, to);
}

// With no water the surface counts as height 0, so processCamStandard still holds its camera at
// 0.5 or higher in a dry world, and pushCamera's underwater test compares against 0.
float waterSurface() {
    return gWater ? gWater->surfaceHeight : 0.0f;
}

CVector unitOrZero(const CVector& v) {
    CVector u = v;
    u.normalize();
    return u;
}

// Pitch and bank are zero, so the turn is about the vertical axis and v.y comes through unchanged.
// Passing the negated heading undoes the turn, which processCamChitChat relies on.
CVector headingRotate(float heading, const CVector& v) {
    CMatrix m;
    m.genMatrix(CEulerAngles(0.0f, heading, 0.0f));
    return m.xformB2I(v);
}

CVector forwardOf(const CEulerAngles& e) {
    CMatrix m;
    m.genMatrix(e);
    return m.xformZB2I(1.0f);
}

// The comparison is exact, with no tolerance. Both conversions between reference and inertial
// angles use it to hand the angles back untouched, which spares them the trip through a matrix and
// its rounding.
bool isIdentity(const CMatrix& m) {
    return m.m0 == 1.0f && m.m1 == 0.0f && m.m2 == 0.0f && m.m3 == 0.0f && m.m4 == 1.0f && m.m5 == 0.0f &&
           m.m6 == 0.0f && m.m7 == 0.0f && m.m8 == 1.0f;
}

// The counterpart of eulerAnglesInertialToReference: it applies the reference space on top of the
// angles, where that method applies its transpose. Changing the order of the product in one means
// changing it in the other.
CEulerAngles referenceToInertial(const CGameView& view, const CEulerAngles& angles) {
    if (isIdentity(view.referenceSpace)) return angles;
    CMatrix rotation;
    rotation.genMatrix(angles);
    CMatrix out;
    matrixConcatonate(&out, view.referenceSpace, rotation);
    return out.extractPBH();
}

// The offset is turned by heading alone and then by the reference space, so looking up or down
// does not swing the pivot around the target.
CVector pivotFromTarget(const CGameView& view, const CVector& targetPos, float heading) {
    return targetPos + view.referenceSpace.xformB2I(headingRotate(heading, view.pivotOffset));
}

// Steps back from the pivot along the view's forward axis. With zero angles, an identity reference
// space and dist 10, the camera lands at pivot - (0, 0, 10). The angles must be relative to the
// reference space, not inertial.
CVector behindPivot(const CGameView& view, const CVector& pivot, const CEulerAngles& orient, float dist) {
    CMatrix m;
    m.genMatrix(orient);
    return pivot - view.referenceSpace.xformB2I(m.xformZB2I(dist));
}

// Null for an empty target, a target that is not a human, or a human whose local player index is
// negative. The player cameras then return at once and leave the view as the last frame left it.
CHuman* localHumanTarget(const CGameView& view) {
    CHuman* human = actorAs<CHuman>(view.target.get());
    return human && human->getLocalPlayerIndex() >= 0 ? human : nullptr;
}

// Unless keepLastTarget is set, the followed actor is ignored, or the camera would be pushed off
// the very character it watches. The angler's boat is ignored in either case, and it is found
// through target, not lastTarget.
void prepareCameraQuery(const CGameView& view, CCollisionInfo& q, bool keepLastTarget) {
    q.purpose = kCameraQueryPurpose;
    CActor* last = view.lastTarget.get();
    if (!keepLastTarget && last) q.ignoreActor(last);
    CAngler* angler = actorAs<CAngler>(view.target.get());
    if (CBoat* boat = angler ? angler->boat.get() : nullptr) q.ignoreActor(boat);
}

// Orientation and distance are derived again from the new point so that they agree with the
// unchanged pivotPoint. The pivot must therefore already be the one for this frame. viewOrient is
// not touched.
void moveCameraTo(CGameView& view, const CVector& point) {
    view.position = point;
    view.orientation = delta2Orient(view.pivotPoint - point);
    view.viewDist = view.position.distanceTo(view.pivotPoint);
}

} // namespace cams

using namespace cams;

// --- lags -------------------------------------------------------------------------------

float CGameView::computeLagPct(float rate, float dt) {
    // The cap keeps a long frame from overshooting the target: rate 5 with dt 0.1 covers 0.5 of
    // the gap, while dt 0.3 would give 1.5 and is held to 1, landing exactly on the target.
    const float pct = rate * dt;
    return pct < 1.0f ? pct : 1.0f;
}

// A cameraReset of 1 is a cut: the offset jumps to its target instead of gliding there. Depth is
// forced to 0 on both paths, so a camera that needs a pivot depth, such as the rail camera, must
// lag its offset itself.
void CGameView::lagPlayerPivot(float rateX, float rateY, float dt) {
    if (cameraReset == 1) {
        pivotOffset = CVector(pivotOffsetTarget.x, pivotOffsetTarget.y, 0.0f);
        return;
    }
    pivotOffset.x = lag(pivotOffsetTarget.x, rateX, pivotOffset.x, dt);
    pivotOffset.y = lag(pivotOffsetTarget.y, rateY, pivotOffset.y, dt);
    pivotOffset.z = 0.0f;
}

// Takes finished fractions of the gap, not rates, so callers scale by dt beforehand and the last
// parameter is unused.
void CGameView::lagPlayerViewOrient(float headingFraction, float pitchFraction, float) {
    if (cameraReset == 1) {
        laggedOrient = CEulerAngles(orientTarget.pitch, orientTarget.heading, 0.0f);
        return;
    }
    // Wrapping the difference takes the short way round. From 3.1 to -3.1 the raw gap is -6.2,
    // which wraps to about 0.083, so the view turns slightly onward instead of almost a full
    // circle back. The sum itself may leave the -pi to pi range; callers wrap it after adding the
    // quick look.
    laggedOrient.heading += headingFraction * wrapPi(orientTarget.heading - laggedOrient.heading);
    laggedOrient.pitch += pitchFraction * wrapPi(orientTarget.pitch - laggedOrient.pitch);
    laggedOrient.bank = 0.0f;
}

// The quick look is lagged apart from the base orientation. A camera must subtract the old offset
// from its view before calling this and add the new one after, or the offset would pile up frame
// by frame.
void CGameView::computeQuickLookOrientOffset(float dt) {
    if (cameraReset == 1) {
        quickLookOffset = CEulerAngles(quickLookTarget.pitch, quickLookTarget.heading, 0.0f);
        return;
    }
    quickLookOffset.heading =
        wrapPiLag(quickLookTarget.heading, sGVarQuickLookOffsetHeadingLagRate, quickLookOffset.heading, dt);
    quickLookOffset.pitch =
        wrapPiLag(quickLookTarget.pitch, sGVarQuickLookOffsetPitchLagRate, quickLookOffset.pitch, dt);
    quickLookOffset.bank = 0.0f;
}

void CGameView::lagViewDist(float rate, float dt) {
    // Starts from the distance the last frame really ended with, collision push included, so the
    // camera eases out again after an obstacle. For this, pivotPoint must already be the new one
    // while position is still the old one.
    viewDist = position.distanceTo(pivotPoint);
    viewDist = cameraReset == 1 ? viewDistTarget : lag(viewDistTarget, rate, viewDist, dt);
}

void CGameView::lagFocalLength(float rate, float dt) {
    fieldOfView = cameraReset == 1 ? focalLengthTarget : lag(focalLengthTarget, rate, fieldOfView, dt);
}

// --- reference space --------------------------------------------------------------------

void CGameView::updateReferenceSpace(float) {
    // Only the up axis is tested: a space turned purely about the vertical passes and is kept,
    // while a tilted one is dropped.
    if (referenceSpace.m1 == 0.0f && referenceSpace.m4 == 1.0f && referenceSpace.m7 == 0.0f) return;
    referenceSpace.identity();
    // viewOrient is relative to the reference space. Once that space is the identity the two
    // orientations coincide, so taking the inertial one keeps the view from jumping.
    viewOrient = orientation;
}

CEulerAngles CGameView::eulerAnglesInertialToReference(const CEulerAngles& angles) const {
    if (isIdentity(referenceSpace)) return angles;
    CMatrix rotation;
    rotation.genMatrix(angles);
    CMatrix inverse = referenceSpace;
    // Swapping the three mirrored pairs transposes the matrix. That is its inverse only as long as
    // referenceSpace is a pure rotation, without scale or shear.
    std::swap(inverse.m1, inverse.m3);
    std::swap(inverse.m2, inverse.m6);
    std::swap(inverse.m5, inverse.m7);
    CMatrix out;
    matrixConcatonate(&out, inverse, rotation);
    return out.extractPBH();
}

// --- player cameras ---------------------------------------------------------------------

void CGameView::processCamStandard(float dt) {
    CHuman* human = localHumanTarget(*this);
    if (!human) return;
    // Speed pulls the camera back; reversing turns it round to face the front.
    const float s = human->GetVehicleForwardSpeed();
    // The margin of 5 keeps the view from swinging half a turn whenever the character drifts
    // slightly backwards. Speeds from -5 to 0 use the forward formula, where the logarithm's
    // argument stays above 0.8.
    const bool reversing = s < -5.0f;
    // The logarithm flattens the pull-back at high speed. Standing still gives 20 * ln(1) + 2 = 2,
    // a speed of 30 gives 20 * ln(2) + 2, about 15.9, and reversing at 30 gives 10 * ln(2), about
    // 6.9.
    const float extra = reversing ? 10.0f * static_cast<float>(std::log((2.0 + -s / 15.0f) * 0.5))
                                  : 20.0f * static_cast<float>(std::log((2.0 + s / 15.0f) * 0.5)) + 2.0f;
    updateReferenceSpace(dt);
    lastTarget = human;
    laggedOrient = viewOrient - quickLookOffset;
    orientTarget.heading =
        eulerAnglesInertialToReference(human->orient.get()).heading + (reversing ? kPi : 0.0f);
    orientTarget.pitch = sGVarStandard_Pitch * kDegToRad;
    orientTarget.bank = 0.0f;
    viewDistTarget = sGVarStandard_Dist + extra;
    pivotOffsetTarget = CVector(sGVarStandard_PivotX, sGVarStandard_PivotY, 0.0f);
    lagPlayerPivot(sGVarStandard_PivotLagRateX, sGVarStandard_PivotLagRateY, dt);
    lagPlayerViewOrient(computeLagPct(sGVarStandard_HeadingLag, dt),
                        computeLagPct(sGVarStandard_PitchLag, dt), dt);
    computeQuickLookOrientOffset(dt);
    viewOrient = wrapPi(laggedOrient + quickLookOffset);
    // The next steps depend on each other in this order: the pivot needs the new heading, the
    // distance lag measures to the new pivot, and the position needs both.
    pivotPoint = pivotFromTarget(*this, human->pos.get(), viewOrient.heading);
    lagViewDist(sGVarStandard_DistLagRate, dt);
    position = behindPivot(*this, pivotPoint, viewOrient, viewDist);
    const float lowest = waterSurface() + kWaterClearance;
    // Only the height changes, so the camera keeps its viewing direction. In the standard mode the
    // push below runs level at this height and therefore does not undo the clamp.
    if (position.y < lowest) position.y = lowest;
    focalLengthTarget = sGVarStandard_FocalLength;
    lagFocalLength(sGVarStandard_FocalLengthLagRate, dt);
    orientation = referenceToInertial(*this, viewOrient);
    pushCamera(dt, false, nullptr);
}

void CGameView::processCamStandardAim(float dt) {
    CHuman* human = localHumanTarget(*this);
    if (!human) return;
    updateReferenceSpace(dt);
    lastTarget = human;
    laggedOrient = viewOrient - quickLookOffset;
    orientTarget.heading =
        eulerAnglesInertialToReference(human->orient.get()).heading + sGVarStandard_AimHeadingOffset;
    orientTarget.pitch = human->getAimPitch();
    orientTarget.bank = 0.0f;
    viewDistTarget = sGVarStandard_AimDist;
    pivotOffsetTarget = CVector(sGVarStandard_AimPivotX, sGVarStandard_AimPivotY, 0.0f);
    quickLookTarget = CEulerAngles(0.0f, 0.0f, 0.0f);
    lagPlayerPivot(sGVarStandard_PivotLagRateX, sGVarStandard_PivotLagRateY, dt);
    lagPlayerViewOrient(computeLagPct(sGVarStandard_AimHeadingLag, dt),
                        computeLagPct(sGVarStandard_AimPitchLag, dt), dt);
    human->processCamStandardAim(dt);
    // The aim camera places itself from the orientation it starts the frame with.
    pivotPoint = pivotFromTarget(*this, human->pos.get(), viewOrient.heading);
    lagViewDist(sGVarStandard_DistLagRate, dt);
    position = behindPivot(*this, pivotPoint, viewOrient, viewDist);
    focalLengthTarget = sGVarStandard_FocalLength;
    orientation = referenceToInertial(*this, viewOrient);
    // A zoomed-in aim eases back out at kOuterZoomRateFactor.
    const float zoom = getZoom();
    if (zoom > 1.0f && gMainView) {
        // Dividing by a power of dt makes the easing independent of the frame rate: two steps of
        // dt / 2 shrink the zoom exactly as much as one of dt. The result is held at 1, so the
        // ease never ends up wider than unzoomed.
        const float eased =
            zoom / static_cast<float>(std::pow(static_cast<double>(kOuterZoomRateFactor), dt));
        gMainView->setZoom(eased > 1.0f ? eased : 1.0f, eZoomFit4x3);
    }
    pushCamera(dt, false, nullptr);
}

// Accepts any actor as target; one that is not a human is viewed with a level pitch. It works in
// inertial angles throughout and does not use the reference space.
void CGameView::processCamChitChat(float dt) {
    CActor* tgt = target.get();
    if (!tgt) return;
    CHuman* human = actorAs<CHuman>(tgt);
    lastTarget = tgt;
    laggedOrient = orientation - quickLookOffset;
    orientTarget.heading = tgt->orient.get().heading + sGVar_ChitChatHeadingOffset * kDegToRad;
    orientTarget.pitch = human ? human->getAimPitch() : 0.0f;
    orientTarget.bank = 0.0f;
    viewDistTarget = sGVar_ChitChatDist;
    pivotOffsetTarget = CVector(sGVar_ChitChatPivotX, sGVar_ChitChatPivotY, 0.0f);
    focalLengthTarget = kChitChatFocalLength;
    lagPlayerViewOrient(computeLagPct(sGVarStandard_AimHeadingLag, dt),
                        computeLagPct(sGVarStandard_AimPitchLag, dt), dt);
    lagPlayerPivot(sGVarStandard_PivotLagRateX, sGVarStandard_PivotLagRateY, dt);
    computeQuickLookOrientOffset(dt);
    orientation = wrapPi(laggedOrient + quickLookOffset);
    // The standard cameras start from viewOrient, so keeping it equal to orientation lets a later
    // switch to them continue from this framing.
    viewOrient = orientation;
    const CVector targetPos = tgt->pos.get();
    pivotPoint = targetPos + headingRotate(orientation.heading, pivotOffset);
    lagViewDist(sGVarStandard_DistLagRate, dt);
    const CVector forward = forwardOf(orientation);
    position = pivotPoint - forward * viewDist;
    lagFocalLength(sGVarStandard_FocalLengthLagRate, dt);
    pushCamera(dt, false, nullptr);
    // The pivot follows where the push left the camera, so the next frame
    // starts from the framing actually shown.
    const CVector pivot = position + forward * viewDist - targetPos;
    // Turning by the negative heading brings the world offset back into the target's own frame,
    // the form the next frame's headingRotate expects. If the push moved nothing, this returns the
    // same offset apart from rounding.
    pivotOffset = headingRotate(-orientation.heading, pivot);
}

void CGameView::processCamVehicleInertia(float dt) {
    CVehicle* vehicle = actorAs<CVehicle>(target.get());
    if (!vehicle) return;
    // The fraction is not capped at 1. Once the lag has settled, a resting vehicle gives a
    // distance of 20, the full speed of 29.33 gives 35, and twice that speed gives 50.
    const float fraction = lag(vehicle->getSpeed() / kVehicleFullSpeed, 5.0f, vehicleSpeedLag, dt);
    // The qualified call takes the base class's focus point even if the vehicle overrides the
    // method.
    const CVector focusPoint = vehicle->CActorBase::getFocusPoint();
    const CVector focus = focusPoint + CVector(0.0f, 6.0f, 0.0f);
    // Only the direction comes from prevPos; the distance is set anew. The camera is thus towed
    // along behind the vehicle's path rather than turned with its heading. It is measured from a
    // point 6 above the focus but looks at the focus itself, which tilts the view down.
    position = focus + unitOrZero(prevPos - focus) * (20.0f + 15.0f * fraction);
    pivotPoint = focusPoint;
    orientation = delta2Orient(focusPoint - position);
    vehicleSpeedLag = fraction;
}

void CGameView::processCamRailShooter(float dt) {
    CHuman* human = localHumanTarget(*this);
    if (!human) return;
    lastTarget = human;
    laggedOrient = orientation - quickLookOffset;
    orientTarget = CEulerAngles(human->getAimPitch(), human->orient.get().heading, 0.0f);
    viewDistTarget = sGVar_RailDist;
    pivotOffsetTarget = CVector(sGVar_RailPivotX, sGVar_RailPivotY, sGVar_RailPivotZ);
    focalLengthTarget = sGVarStandard_FocalLength;
    quickLookTarget = CEulerAngles(0.0f, 0.0f, 0.0f);
    // The rail's pivot glides even on a cut.
    pivotOffset.x = lag(pivotOffsetTarget.x, kRailPivotLagRate, pivotOffset.x, dt);
    pivotOffset.y = lag(pivotOffsetTarget.y, kRailPivotLagRate, pivotOffset.y, dt);
    pivotOffset.z = lag(pivotOffsetTarget.z, kRailPivotLagRate, pivotOffset.z, dt);
    // Closes twice dt of the gap, about 3 percent at 60 frames per second, and the whole gap for a
    // frame of half a second or longer.
    const float fraction = min(2.0f * dt, 1.0f);
    lagPlayerViewOrient(fraction, fraction, dt);
    orientation = wrapPi(laggedOrient + quickLookOffset);
    viewOrient = orientation;
    pivotPoint = human->pos.get() + headingRotate(orientation.heading, pivotOffset);
    lagViewDist(kRailDistLagRate, dt);
    position = pivotPoint - forwardOf(orientation) * viewDist;
    lagFocalLength(kRailFocalLengthLagRate, dt);
    pushCamera(dt, false, nullptr);
}

// --- collision --------------------------------------------------------------------------

namespace {

// A ray from pos + d back to pos: where the first hit lies, moved back by the
// radius towards pos + d.
bool tryDisplacement(CCollisionInfo& query, const CVector& pos, const CVector& displacement, float radius,
                     CVector* out) {
    // Casting inwards finds the surface nearest the far end. With pos at height 10 and a
    // displacement of -4 the ray runs from 6 up to 10; a tHit of 0.5 puts the surface at 8, and
    // the radius moves the result to 7.25.
    const CVector from = pos + displacement;
    query.setupRay(from, pos);
    if (!gPortalSet || !gPortalSet->collisionDetection(query)) return false;
    *out = from - displacement * query.tHit + unitOrZero(displacement) * radius;
    return true;
}

} // namespace

// True means the camera was moved. Without a displacement only the general push runs. A downward
// displacement is tried both ways first and falls through to the general push if neither fits; a
// level or upward one is settled by its own sphere sweep.
bool CGameView::pushCamera(float, bool keepLastTarget, const CVector* displacement) {
    if (cameraReset == 3) return false;
    if (!gPortalSet) return false;
    const CVector pos = position;
    if (displacement) {
        const CVector d = *displacement;
        if (d.y < 0.0f) {
            CVector found;
            {
                CScratchQuery q;
                prepareCameraQuery(*this, *q, keepLastTarget);
                q->ignoreActorType("CTerritoryNode");
                // The hit counts only if it leaves more than the camera's radius above the ground
                // height queried there; otherwise the camera would end up in the ground or pressed
                // against it.
                if (tryDisplacement(*q, pos, d, kCameraRadius, &found) &&
                    found.y - gPortalSet->findGroundHeight(found.x, waterSurface() + 1.0f, found.z) >
                        kCameraRadius) {
                    moveCameraTo(*this, found);
                    return true;
                }
            }
            {
                CScratchQuery q;
                prepareCameraQuery(*this, *q, keepLastTarget);
                q->ignoreActorType("CTerritoryNode");
                // The second try casts from the opposite side and is accepted only if the point
                // lies fully under water: with the surface at 0, its height must be below -0.75.
                if (tryDisplacement(*q, pos, -d, kCameraRadius, &found) &&
                    found.y < waterSurface() - kCameraRadius) {
                    moveCameraTo(*this, found);
                    return true;
                }
            }
        } else {
            CScratchQuery q;
            prepareCameraQuery(*this, *q, keepLastTarget);
            q->setupMovingSphere(pos + d, kCameraRadius, -d);
            if (!gPortalSet->collisionDetection(*q)) return false;
            // The sphere travels from pos + d back to pos, so a tHit of 0.25 means it stopped with
            // three quarters of d still to go, at pos + d * 0.75.
            moveCameraTo(*this, pos + d * (1.0f - q->tHit));
            return true;
        }
    }
    // The general push: along the line from what the camera watches out to the camera.
    CVector start;
    CActor* last = lastTarget.get();
    if (viewMode == eViewModeStandard || viewMode == eViewModeStandardAim || viewMode == 5) {
        if (!last) return false;
        start = last->pos.get();
        // Starting at the camera's own height makes the ray level, so the push slides the camera
        // in or out without raising or lowering it.
        start.y = pos.y;
    } else if (viewMode == eViewModeLureFollower) {
        if (!last) return false;
        start = last->pos.get();
    } else {
        start = pivotPoint;
    }
    const CVector u = unitOrZero(pos - start);
    // Reaches one radius past the camera, so a wall just behind it is found before the camera
    // touches it.
    const CVector end = pos + u * kCameraRadius;
    const float length = end.distanceTo(start);
    CScratchQuery q;
    prepareCameraQuery(*this, *q, keepLastTarget);
    if (displacement && displacement->y < 0.0f) q->ignoreActorType("CTerritoryNode");
    q->setupRay(start, end);
    if (!gPortalSet->collisionDetection(*q)) return false;
    // With the camera 10 away the ray is 10.75 long; a tHit of 0.8 puts the wall at 8.6 and the
    // camera at 7.85. The floor of 0 keeps a wall closer than the radius from throwing the camera
    // to the far side of the start point.
    const float s = max(length * q->tHit - kCameraRadius, 0.0f);
    position = start + u * s;
    viewDist = pivotPoint.distanceTo(position);
    return true;
}

// hit is written only when the result is true, as the point where the line first meets geometry.
// Pass null to learn just whether the line is blocked.
bool CGameView::getCollision(const CVector& from, const CVector& to, CVector* hit) {
    if (!gPortalSet) return false;
    CScratchQuery q;
    prepareCameraQuery(*this, *q, false);
    q->setupRay(from, to);
    if (!gPortalSet->collisionDetection(*q)) return false;
    if (hit) *hit = from + (to - from) * q->tHit;
    return true;
}

// Sweeps the camera's sphere from the start along delta. Unlike the push, this query ignores
// neither the last target nor the boat, so both can block it.
bool CGameView::cameraCollides(CVector from, CVector delta) {
    if (!gPortalSet) return false;
    CScratchQuery q;
    q->purpose = kCameraQueryPurpose;
    q->setupMovingSphere(from, kCameraRadius, delta);
    return gPortalSet->collisionDetection(*q);
}
