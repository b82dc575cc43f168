// The cameras that frame the angler and the casting reticle while a cast is
// aimed: one algorithm, three stances, and a collision test that keeps the
// reticle in view.

#include "game/gameview.h"
#include "game/gameview_cams.h"

#include "angler/Angler.h"
#include "core/mathutil.h"

using namespace cams;

namespace {

// Degrees of the stance table in radians: 18, -15 and -21 degrees, and the
// 45 degrees of reticle heading beyond which the overhand camera looks down less.
constexpr float kStanceDown = 0.31415927f;
constexpr float kStanceSide = -0.2617994f;
constexpr float kUnderhandSide = -0.36651915f;
constexpr float kOverhandFullPitchHeading = 0.7853982f;
constexpr float kDegToRad = 0.017453292f;

} // namespace

namespace cams {

CEulerAngles castingStanceOffset(int mode, const CVector& reticle, const CVector& anglerPos) {
    switch (mode) {
    case CGameView::eViewModeCastingOverhand: {
        const float h = delta2Orient(reticle - anglerPos).heading;
        return {kStanceDown / max(std::fabs(h) / kOverhandFullPitchHeading, 1.0f), kStanceSide, 0.0f};
    }
    case CGameView::eViewModeCastingUnderhand:
        return {0.0f, kUnderhandSide, 0.0f};
    default:
        return {kStanceDown, kStanceSide, 0.0f};
    }
}

float castingDistanceFactor(int mode) {
    return mode == CGameView::eViewModeCastingOverhand ? 3.2f : 3.5f;
}

void processCamCasting(CGameView& view, int mode, float dt) {
    CAngler* angler = actorAs<CAngler>(view.target.get());
    if (!angler || angler->getLocalPlayerIndex() < 0) return;
    const CVector reticle = angler->getTargetReticlePos();
    const CVector anglerPos = angler->pos.get();
    const CEulerAngles offset = castingStanceOffset(mode, reticle, anglerPos);
    view.updateReferenceSpace(dt);
    view.lastTarget = angler;
    view.laggedOrient = view.viewOrient - offset;
    view.orientTarget.heading =
        view.eulerAnglesInertialToReference(delta2Orient(reticle - view.position)).heading;
    view.orientTarget.pitch = sGVarStandard_Pitch * kDegToRad;
    view.orientTarget.bank = 0.0f;
    view.viewDistTarget = castingDistanceFactor(mode) * sGVarStandard_Dist;
    view.pivotOffsetTarget = CVector(sGVarStandard_PivotX, sGVarStandard_PivotY, 0.0f);
    view.lagPlayerPivot(sGVarStandard_PivotLagRateX, sGVarStandard_PivotLagRateY, dt);
    view.lagPlayerViewOrient(view.computeLagPct(sGVarStandard_HeadingLag, dt),
                             view.computeLagPct(sGVarStandard_PitchLag, dt), dt);
    // The quick look keeps easing, but the cast framing does not add it.
    view.computeQuickLookOrientOffset(dt);
    view.viewOrient = wrapPi(view.laggedOrient + offset);
    view.pivotPoint = pivotFromTarget(view, anglerPos, view.viewOrient.heading);
    view.lagViewDist(sGVarStandard_DistLagRate, dt);
    view.position = behindPivot(view, view.pivotPoint, view.viewOrient, view.viewDist);
    // The lagged angles only place the camera: the view always centres the reticle.
    view.orientation = delta2Orient(reticle - view.position);
    view.castingPushCamera(dt);
}

} // namespace cams

void CGameView::processCamCastingOverhand(float dt) {
    processCamCasting(*this, eViewModeCastingOverhand, dt);
}

void CGameView::processCamCastingUnderhand(float dt) {
    processCamCasting(*this, eViewModeCastingUnderhand, dt);
}

void CGameView::processCamCastingSideways(float dt) {
    processCamCasting(*this, eViewModeCastingSideways, dt);
}

void CGameView::castingPushCamera(float) {
    CAngler* angler = actorAs<CAngler>(target.get());
    if (!angler) return;
    const CVector reticle = angler->getTargetReticlePos();
    cameraPushed = false;
    if (!getCollision(reticle, position, nullptr)) return;
    // Something stands between: try the level line from above the reticle.
    CVector hit;
    if (getCollision(CVector(reticle.x, position.y, reticle.z), position, &hit)) {
        position = hit;
        cameraPushed = true;
    }
}
