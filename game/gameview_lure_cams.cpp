// The lure camera: from the cast until the caught fish is in the angler's
// hands it follows the flying lure, dives behind a sinking one or stays above
// a floating one, circles the fighting fish, shows jumps (now and then in slow
// motion), offers the view from the angler's eyes and frames the claim. The
// angler, the rod and the fish switch its sub-modes; every sub-mode places the
// camera once a frame.

#include "game/gameview.h"
#include "game/gameview_cams.h"

#include "angler/Angler.h"
#include "angler/lure.h"
#include "core/mathutil.h"
#include "fish/Fish.h"
#include "game/game.h"

using namespace cams;

namespace {

// Runs the lure camera as a state machine over lureViewMode. setLureCam must come first, because
// setLureViewMode ignores requests until viewMode is eViewModeLureFollower; sub-mode changes then
// pass through _setLureViewMode, which does the entry work and remembers the mode to return to.
// Each frame processCamLureFollower picks a wanted place for the current sub-mode, eases or sets
// the camera there and, unless the case returns early, ends with the lens and the collision push.
// processFishFightCam frames the fight and shares fightDir, fightAngleTimer and fightDirForced
// with that last step.
constexpr float kDegToRad = 0.017453292f;
// The casting challenge's game mode: its cast keeps the rising camera.
constexpr int kCastingChallengeMode = eGameModeCasting;
// A lure within this of the angler is watched from the side while hooked.
constexpr float kHookedSideViewRange = 30.0f;
// An investigating fish nearer than this steers the underwater camera.
constexpr float kInvestigatorRange = 10.0f;
// Frames a fish must keep closing in before the camera turns to it.
constexpr int kApproachFramesToTurn = 10;
// A fighting fish deeper than this pushes the camera up first.
constexpr float kDeepFightDepth = 5.0f;
// The bob of the underwater cameras: stop time, period and amplitude ranges.
constexpr float kOscStop = 3.0f, kOscPeriodMax = 3.0f, kOscPeriodMin = 2.5f;
constexpr float kVerticalAmplitude = 0.2f, kSideAmplitude = 0.3f;
// Slow motion of a jump: the chance a jump gets it, the share of the jump it
// rises over, its first step, its growth per frame and its bounds.
constexpr float kSlowMotionDraw = 0.8f;
constexpr float kSlowMotionShare = 0.4f;
constexpr float kSlowMotionRate = 0.05f;
constexpr float kSlowMotionGrowth = 1.05f;
constexpr float kSlowMotionMax = 20.0f;

// With no game object the answer is false, so the landing modes are accepted.
bool inCastingChallenge() {
    return gGame && gGame->getGameMode() == kCastingChallengeMode;
}

// The approach of v towards a lag target per axis.
CVector lagVector(const CVector& target, const CVector& current, float rx, float ry, float rz, float dt) {
    return {lag(target.x, rx, current.x, dt), lag(target.y, ry, current.y, dt),
            lag(target.z, rz, current.z, dt)};
}

// Heading and pitch turned towards o by the fractions; bank 0.
void turnTowards(CEulerAngles& e, const CEulerAngles& o, float headingFraction, float pitchFraction) {
    // The difference is wrapped before it is scaled, so the turn takes the short way round: from
    // 3.0 to -3.0 it is about 0.28 rad, not 6.
    e.heading += headingFraction * wrapPi(o.heading - e.heading);
    e.pitch += pitchFraction * wrapPi(o.pitch - e.pitch);
    e.bank = 0.0f;
}

// The camera jumps behind the lure on the line from the angler, kept under
// or above the water.
void placeLureCamera(CGameView& view, float yOffset, float dist, bool underwater) {
    CActor* lureActor = view.lure.get();
    CActor* angler = view.target.get();
    if (!lureActor || !angler) return;
    const CVector at = lureActor->pos.get();
    const CVector d = unitOrZero(at - angler->pos.get());
    // Subtracting the angler-to-lure direction puts the camera on the angler's side: with the lure
    // 20 away and dist 5, it stands 15 from the angler, before yOffset and the water limit.
    view.position = at + CVector(0.0f, yOffset, 0.0f) - d * dist;
    const float surface = waterSurface();
    if (underwater) {
        view.position.y = min(view.position.y, surface - sGVarLureCam_MinDepth);
    } else {
        view.position.y = max(view.position.y, surface + sGVarLureCam_MinDepth);
    }
    // Aimed after the height limit, so the lure stays centred even when the water surface moved
    // the camera.
    view.orientation = delta2Orient(at - view.position);
}

void endJumpSlowMotion(CGameView& view) {
    // The factor and the game's time scale are reset together; resetting only one would let the
    // next jump frame disagree with the running speed.
    view.jumpSlowFactor = 1.0f;
    if (gGame) gGame->slowTime(1.0f);
}

} // namespace

// --- sub-mode changes -------------------------------------------------------------------

void CGameView::setLureCam(CActor* lureActor, ELureViewMode mode, float time) {
    // A lure camera already running is not restarted, so its fish and its transition survive a
    // repeated call.
    if (viewMode == eViewModeLureFollower) return;
    // Only the three cast views may open the lure camera; the others are reached from them later.
    if (mode != eLureViewCastAngler && mode != eLureViewCastFollow && mode != eLureViewCastRise) return;
    lure = lureActor;
    lastTarget = lureActor;
    fish = nullptr;
    pathInfo.path = nullptr;
    // Total and remaining time start equal, so the flight progress worked out from them each frame
    // begins at 0.
    lureTransitionTotal = transitionTime = time;
    cameraReset = time > 0.0f ? 2 : 1;
    reportCameraChange(*this, "Lure camera", lureViewMode, eLureViewCastAngler);
    // Set before _setLureViewMode runs, so a sub-mode left from the previous cast is neither ended
    // as a jump nor saved as the one to return to.
    lureViewMode = eLureViewCastAngler;
    claimFishGrabbed = false;
    reportCameraChange(*this, "Camera mode", viewMode, eViewModeLureFollower);
    viewMode = eViewModeLureFollower;
    _setLureViewMode(mode, nullptr, time);
}

void CGameView::setLureViewMode(ELureViewMode mode, CActor* actor, float time, EClaimMode claim) {
    // Returning here also leaves claimMode alone, so a repeated request for the current sub-mode
    // cannot change the kind of claim.
    if (viewMode != eViewModeLureFollower || mode == lureViewMode) return;
    if (lureViewMode == eLureViewAngler && mode != eLureViewClaim) {
        // The angler view stays up; a jump is watched from the angler's eyes,
        // anything else is taken up on the way back.
        if (mode != eLureViewFishJump) {
            // Only the mode is noted. Its entry work, such as placing the camera, happens when
            // toggleAnglerView passes it to _setLureViewMode; the actor and time given here are
            // not kept.
            savedLureViewMode = mode;
            return;
        }
        mode = eLureViewFishJumpFromAngler;
    }
    claimMode = claim;
    _setLureViewMode(mode, actor, time);
}

void CGameView::toggleAnglerView() {
    // This range test depends on the order of ELureViewMode: a sub-mode placed between underwater
    // and fight can be toggled to the angler view, one outside cannot.
    if (lureViewMode >= eLureViewUnderwater && lureViewMode <= eLureViewFight)
        _setLureViewMode(eLureViewAngler, nullptr, 0.0f);
    else if (lureViewMode == eLureViewAngler)
        _setLureViewMode(savedLureViewMode, nullptr, 0.0f);
}

void CGameView::setLureFishJumpComplete() {
    // Expects a jump to be showing. A jump seen from the angler's eyes goes back to the angler
    // view; otherwise the sub-mode saved when the jump began is resumed.
    _setLureViewMode(lureViewMode == eLureViewFishJumpFromAngler ? eLureViewAngler : savedLureViewMode,
                     nullptr, 0.0f);
}

void CGameView::setLureInvestigatorPos(CVector mouthPos, float dist) {
    // The underwater interest view reads these every frame: the distance decides whether the fish
    // counts, the position gives its direction from the lure.
    investigatorPos = mouthPos;
    investigatorDist = dist;
}

void CGameView::setLureClaimFishGrabbed() {
    // Makes the claim view aim at the fish and move closer; setLureCam clears it for the next
    // cast.
    claimFishGrabbed = true;
}

void CGameView::_setLureViewMode(ELureViewMode mode, CActor* actor, float time) {
    // Must precede the switch and the new lureViewMode: it tests the mode being left, and without
    // it the game would stay slowed after the jump.
    if (lureViewMode == eLureViewFishJump) endJumpSlowMotion(*this);
    // An actor that is not a fish leaves the stored fish in place, so changes without an actor
    // keep the current catch.
    if (CFish* f = actorAs<CFish>(actor)) fish = f;
    switch (mode) {
    case eLureViewLandSinking:
        // Leaving before the mode is stored keeps the cast view running after the lure lands.
        if (inCastingChallenge()) return;
        // Coming from these two cast views, the landing mode holds until the 1.0 has run out; from
        // any other mode the next frame can already go underwater.
        transitionTime =
            lureViewMode == eLureViewCastAngler || lureViewMode == eLureViewCastFollow ? 1.0f : 0.0f;
        break;
    case eLureViewLandFloating:
        if (inCastingChallenge()) return;
        break;
    case eLureViewUnderwater:
        // The bob restarts on each entry to this mode. The interest, hooked, fight and angler jump
        // views go on with the same oscillators without setting them up again.
        verticalOscillator.Setup(kOscStop, kOscPeriodMax, kOscPeriodMin, kVerticalAmplitude,
                                 -kVerticalAmplitude, 0.0f, 0.0f);
        sideOscillator.Setup(kOscStop, kOscPeriodMax, kOscPeriodMin, kSideAmplitude, -kSideAmplitude, 0.0f,
                             0.0f);
        placeLureCamera(*this, sGVarLureCam_YOffset, sGVarLureCam_Dist, true);
        break;
    case eLureViewSurface:
        placeLureCamera(*this, sGVarLureCam_YOffsetTW, sGVarLureCam_DistTW, false);
        break;
    case eLureViewUnderwaterInterest:
        // A caller can request the same interest for either kind of lure; a camera above the water
        // switches to the surface variant instead of diving.
        if (lureViewMode == eLureViewSurface) mode = eLureViewSurfaceInterest;
        break;
    case eLureViewFight:
        // An expired timer makes the first fight frame choose an angle and cut to it at once.
        fightAngleTimer = 0.0f;
        break;
    case eLureViewClaim:
    case eLureViewClaimFront:
        quickLookOffset = CEulerAngles(0.0f, 0.0f, 0.0f);
        // The claim opens at double distance; the per-frame code brings it closer once the fish is
        // grabbed.
        viewDistTarget = 2.0f * sGVarStandard_Dist;
        break;
    case eLureViewFishJump: {
        if (lureViewMode == eLureViewAngler) {
            reportCameraChange(*this, "Lure camera", lureViewMode, eLureViewFishJumpFromAngler);
            lureViewMode = eLureViewFishJumpFromAngler;
            savedLureViewMode = eLureViewAngler;
            return;
        }
        CFish* jumper = actorAs<CFish>(actor);
        // Without a fish there is nothing to watch, so the request is dropped and lureViewMode
        // stays as it was.
        if (!jumper) return;
        lastTarget = jumper;
        if (CActor* angler = target.get())
            viewOrient = wrapPi(eulerAnglesInertialToReference(angler->orient.get()));
        const CVector fishPos = jumper->pos.get();
        // The camera takes its place once, behind a point 3 above the water over the fish. The
        // jump frames only turn it and apply the collision push.
        position = behindPivot(*this, CVector(fishPos.x, waterSurface() + 3.0f, fishPos.z), viewOrient,
                               sGVarStandard_Dist);
        // The draw must exceed 0.8, so roughly one jump in five is slowed, and none without a
        // positive duration. A jump of 2.0 builds up its slow motion for 0.4 * 2.0 = 0.8.
        if (fRand(0.0f, 1.0f) > kSlowMotionDraw && time > 0.0f) {
            jumpSlowFactor = 1.0f;
            if (gGame) gGame->slowTime(1.0f);
            jumpSlowTime = kSlowMotionShare * time;
            jumpSlowRate = kSlowMotionRate;
        } else {
            // With a rate of 0 the per-frame code subtracts nothing, so the jump plays at an
            // unchanged speed.
            jumpSlowTime = jumpSlowRate = 0.0f;
        }
        break;
    }
    default:
        break;
    }
    cameraReset = transitionTime > 0.0f ? 2 : 1;
    // Jumps never become the mode to return to. Going from fight to a jump saves the fight, and
    // leaving the jump keeps it saved; going from fight to the angler view and then to a jump seen
    // from there also keeps the fight for the later toggle.
    if (mode != eLureViewFishJumpFromAngler && lureViewMode != eLureViewFishJump &&
        lureViewMode != eLureViewFishJumpFromAngler)
        savedLureViewMode = lureViewMode;
    reportCameraChange(*this, "Lure camera", lureViewMode, mode);
    lureViewMode = mode;
}

// --- the per-frame camera ---------------------------------------------------------------

void CGameView::processCamLureFollower(float dt) {
    CActor* angler = target.get();
    // Nothing moves unless the target belongs to a local player and something is being followed.
    if (!angler || angler->getLocalPlayerIndex() < 0 || !lastTarget.get()) return;
    updateReferenceSpace(dt);
    const float f = computeLagPct(sGVarStandard_PitchLag, dt);
    // Taken before the lags change viewOrient, so the pivot is worked out with the heading of the
    // previous frame.
    const float startHeading = viewOrient.heading;
    const CVector anglerPos = angler->pos.get();
    const float surface = waterSurface();
    const CVector down(0.0f, -5.0f, 0.0f), up(0.0f, 5.0f, 0.0f);
    // Stays null for the views that give the collision push no preferred direction; underwater
    // views pass down and surface views up.
    const CVector* displacement = nullptr;
    float fightLength = 0.0f;
    CActor* lureActor = lure.get();
    const ELureViewMode mode = lureViewMode;

    // The standard framing and its lags, shared by the angler's own views.
    const auto standardLags = [&] {
        lagPlayerPivot(sGVarStandard_PivotLagRateX, sGVarStandard_PivotLagRateY, dt);
        lagPlayerViewOrient(computeLagPct(sGVarStandard_HeadingLag, dt),
                            computeLagPct(sGVarStandard_PitchLag, dt), dt);
    };
    const float standardPitch = sGVarStandard_Pitch * kDegToRad;
    const float anglerHeading = eulerAnglesInertialToReference(angler->orient.get()).heading;
    const CVector standardPivot(sGVarStandard_PivotX, sGVarStandard_PivotY, 0.0f);

    switch (mode) {
    case eLureViewBehindAngler:
    case eLureViewCastAngler:
        lastTarget = angler;
        laggedOrient = viewOrient - quickLookOffset;
        orientTarget = CEulerAngles(standardPitch, anglerHeading, 0.0f);
        viewDistTarget = sGVarStandard_Dist;
        pivotOffsetTarget = standardPivot;
        standardLags();
        viewOrient = wrapPi(laggedOrient);
        pivotPoint = pivotFromTarget(*this, anglerPos, startHeading);
        // Only the place follows the angler: the camera keeps looking where it did.
        position = behindPivot(*this, pivotPoint, viewOrient, viewDistTarget);
        // Returns before the shared tail, so this view neither eases the lens nor tests for
        // collisions.
        return;
    case eLureViewSideLine:
    case eLureViewOverheadLine: {
        const CVector d = lastTarget.get()->pos.get() - anglerPos;
        pivotPoint = anglerPos + d * 0.5f;
        if (mode == eLureViewSideLine) {
            // Swapping x and z gives a level offset at right angles to the line and as long as its
            // level part: for d = (0, 0, 10) the camera stands 10 to the side of the midpoint.
            position = pivotPoint + CVector(d.z, sGVarLureCam_SideViewHeightOffset, -d.x);
            orientation = delta2Orient(pivotPoint - position);
        } else {
            // For d = (0, 0, 10) the offset is (0, 12, -2): high above the midpoint and a little
            // back towards the angler. The pitch of 1.5 rad is just short of vertical.
            position = pivotPoint + CVector(-0.2f * d.x, 1.2f * d.length(), -0.2f * d.z);
            orientation = CEulerAngles(1.5f, angler->orient.get().heading, 0.0f);
        }
        position.y = max(position.y, surface + sGVarLureCam_SideViewHeightOffset);
        return;
    }
    case eLureViewCastFollow:
    case eLureViewCastRise: {
        if (!lureActor) return;
        // A cast given no flight time has already arrived.
        const float p =
            lureTransitionTotal > 0.0f ? (lureTransitionTotal - transitionTime) / lureTransitionTotal : 1.0f;
        pivotPoint = lureActor->pos.get();
        if (mode == eLureViewCastFollow) {
            // The camera trails the lure along the line between them, and the gap closes during
            // the flight: with 2.0 in total and 0.5 left, p is 0.75 and 1.25 remains on top of
            // sGVarLureCam_Dist. Only the height is eased below.
            const CVector q =
                pivotPoint - unitOrZero(pivotPoint - position) * (sGVarLureCam_Dist + 5.0f * (1.0f - p));
            position = CVector(q.x, lag(q.y, 10.0f, position.y, dt), q.z);
        } else {
            const CVector toLure = pivotPoint - position;
            const CVector u = unitOrZero(CVector(toLure.x, 0.0f, toLure.z));
            // Moves towards a point 20 behind the lure on the level, by the share of the flight
            // done: p = 0 stays put, p = 1 aims for the full distance.
            CVector q = position + ((pivotPoint - u * 20.0f) - position) * p;
            // The wanted height is never below the current one, so this view can rise but not
            // sink.
            q.y = max(q.y, position.y);
            position = lagVector(q, position, 10.0f, 5.0f, 10.0f, dt);
        }
        orientation = delta2Orient(pivotPoint - position);
        break;
    }
    case eLureViewLandSinking:
    case eLureViewLandFloating:
        // The camera holds still until the transition has run out, then the matching water view is
        // entered and takes over on the next frame.
        if (transitionTime > 0.0f) return;
        _setLureViewMode(mode == eLureViewLandSinking ? eLureViewUnderwater : eLureViewSurface, nullptr,
                         0.0f);
        return;
    case eLureViewUnderwater:
    case eLureViewUnderwaterInterest:
    case eLureViewUnderwaterHooked: {
        if (!lureActor) return;
        lastTarget = lureActor;
        pivotPoint = lureActor->pos.get();
        CVector d = unitOrZero(pivotPoint - anglerPos);
        bool approaching = false;
        if (mode == eLureViewUnderwaterInterest && investigatorDist < kInvestigatorRange) {
            const CVector v = investigatorPos - pivotPoint;
            const float L = v.approxLength();
            const CVector toFish = unitOrZero(v);
            // The fish must lie within 60 degrees of the line from angler to lure (cosine above
            // 0.5) and be nearer than at the last check. One frame that fails either test starts
            // the count again.
            if (d * toFish > 0.5f && L < investigatorLastDist) {
                d = toFish;
                approaching = true;
                ++approachFrames;
            } else {
                approachFrames = 0;
            }
            investigatorLastDist = L;
        }
        float D = sGVarLureCam_Dist;
        if (mode == eLureViewUnderwaterHooked) {
            // A lure that has lost its fish adds nothing.
            CLure* hookLure = actorAs<CLure>(lureActor);
            // Adding the fish's length keeps a long fish from filling the view.
            if (hookLure && hookLure->hookedFish) D += hookLure->hookedFish->length();
            // Turns the direction a quarter round on the level, (0, 0, 1) becoming (-1, 0, 0), so
            // the camera views the line from the side.
            if (pivotPoint.distanceTo(anglerPos) < kHookedSideViewRange) d = CVector(-d.z, d.y, d.x);
        }
        CVector q = pivotPoint + CVector(0.0f, sGVarLureCam_YOffset, 0.0f) - d * D;
        q.y = min(q.y, surface - sGVarLureCam_MinDepth);
        // Added after the depth limit, so the bob still shows when the camera is held at its
        // highest allowed point.
        q.y += verticalOscillator.Process(dt, -1.0f);
        q += d.crossProduct(kUnitVectorY) * sideOscillator.Process(dt, -1.0f);
        // From the eleventh closing frame in a row the camera looks along the line to the fish;
        // until then it keeps turning to the lure, although its place already follows the new
        // direction.
        if (approaching && approachFrames > kApproachFramesToTurn) {
            position = lagVector(q, position, 5.0f, 3.0f, 5.0f, dt);
            const CEulerAngles o = delta2Orient(d);
            orientation.heading = wrapPiLag(o.heading, 2.0f, orientation.heading, dt);
            orientation.pitch = wrapPiLag(o.pitch, 2.0f, orientation.pitch, dt);
            orientation.bank = 0.0f;
        } else {
            position = lagVector(q, position, 5.0f, 10.0f, 3.0f, dt);
            const CEulerAngles o = delta2Orient(pivotPoint - position);
            turnTowards(orientation, o, 2.0f * f, 2.0f * f);
            // The flag is from the previous frame. Easing away from a pushed place would lag
            // behind the obstacle, so the camera goes straight to the wanted spot and this frame's
            // push starts from there.
            if (cameraPushed) {
                position = q;
                orientation = o;
            }
        }
        displacement = &down;
        break;
    }
    case eLureViewSurface:
    case eLureViewSurfaceInterest: {
        if (!lureActor) return;
        lastTarget = lureActor;
        pivotPoint = lureActor->pos.get();
        const CVector d = unitOrZero(pivotPoint - anglerPos);
        CVector q =
            pivotPoint + CVector(0.0f, sGVarLureCam_YOffsetTW, 0.0f) - d * (1.5f * sGVarLureCam_DistTW);
        // The wanted distance is 1.5 times the one used on entering from the surface mode, so the
        // camera drifts back from its first placement while staying above the water.
        q.y = max(q.y, surface + sGVarLureCam_MinDepth);
        position = lagVector(q, position, 5.0f, 10.0f, 3.0f, dt);
        const CEulerAngles o = delta2Orient(pivotPoint - position);
        turnTowards(orientation, o, f, 2.0f * f);
        if (cameraPushed) {
            position = q;
            orientation = o;
        }
        displacement = &up;
        break;
    }
    case eLureViewFight: {
        fightLength = processFishFightCam(dt);
        CActor* last = lastTarget.get();
        displacement = last && last->pos.get().y < surface - kDeepFightDepth ? &up : &down;
        break;
    }
    case eLureViewAngler: {
        lastTarget = angler;
        laggedOrient = viewOrient - quickLookOffset;
        CAngler* looker = actorAs<CAngler>(angler);
        const float a = looker ? looker->aimHeadingValue * kDegToRad : 0.0f;
        const float b = looker ? looker->aimPitchValue * kDegToRad : 0.0f;
        // Only a fifth of the aim turns the view; the rest of the effect comes from moving the
        // pivot. An aim heading of -20 degrees gives a = -0.349, turning the target by +0.07 rad
        // and shifting the pivot by 1.5 * a = -0.52.
        orientTarget = CEulerAngles(standardPitch - b / 5.0f, anglerHeading - a / 5.0f, 0.0f);
        viewDistTarget = sGVarStandard_Dist;
        pivotOffsetTarget =
            CVector(sGVarStandard_PivotX + (a < 0.0f ? 1.5f * a : a), sGVarStandard_PivotY - b, 0.0f);
        standardLags();
        viewOrient = wrapPi(laggedOrient);
        pivotPoint = pivotFromTarget(*this, anglerPos, startHeading);
        position = behindPivot(*this, pivotPoint, viewOrient, viewDistTarget);
        orientation = referenceToInertial(*this, viewOrient);
        break;
    }
    case eLureViewClaim:
    case eLureViewClaimFront: {
        // In front of the angler, facing it.
        if (mode == eLureViewClaimFront) viewDistTarget = 2.0f * sGVarStandard_Dist;
        laggedOrient = viewOrient - quickLookOffset;
        orientTarget = CEulerAngles(standardPitch, anglerHeading, 0.0f);
        // Orientation and pivot are set without lag, so in a claim only the quick look, the
        // distance and the turn to a held fish are eased.
        laggedOrient = orientTarget;
        pivotOffset = pivotOffsetTarget = standardPivot;
        computeQuickLookOrientOffset(dt);
        viewOrient = wrapPi(laggedOrient + quickLookOffset);
        // The half turn makes behindPivot land in front of the angler. It does not add up over
        // frames, because laggedOrient is rebuilt from the angler's heading each time.
        viewOrient.heading = wrapPi(viewOrient.heading + kPi);
        const CVector frontPivot = pivotFromTarget(*this, anglerPos, viewOrient.heading);
        CFish* held = mode == eLureViewClaim && claimFishGrabbed ? fish.get() : nullptr;
        if (held) {
            pivotPoint = held->pos.get() + CVector(0.0f, claimMode == eClaimLargeCatch ? 1.5f : 0.5f, 0.0f);
            // A fixed step per frame, whatever dt is. The target keeps falling while the fish is
            // held; the lower limit on viewDist below is what stops the approach.
            viewDistTarget -= 0.1f;
        } else {
            pivotPoint = frontPivot;
        }
        lagViewDist(sGVarStandard_DistLagRate, dt);
        if (mode == eLureViewClaim) {
            const float closest =
                claimMode == eClaimLargeCatch ? sGVarStandard_Dist : sGVarStandard_Dist - 1.0f;
            viewDist = max(viewDist, closest);
        }
        // Placed from the angler's pivot even when aiming at the fish, so a swinging fish turns
        // the camera but does not drag it along.
        position = behindPivot(*this, frontPivot, viewOrient, viewDist);
        if (held) {
            turnTowards(orientation, delta2Orient(pivotPoint - position), f / 5.0f, f / 5.0f);
        } else if (mode == eLureViewClaim) {
            orientation = delta2Orient(pivotPoint - position);
        } else {
            orientation = referenceToInertial(*this, viewOrient);
        }
        break;
    }
    case eLureViewFishJump: {
        if (CFish* jumper = actorAs<CFish>(lastTarget.get()))
            viewOrient = eulerAnglesInertialToReference(delta2Orient(jumper->pos.get() - position));
        if (jumpSlowTime > 0.0f) {
            // The rate grows with the factor: 1.05, 1.1025, 1.158 and so on, reaching the cap of
            // 20 after about 62 frames. When the time is up the same steps shrink again, and the
            // limit below stops the factor at 1, normal speed.
            jumpSlowFactor += jumpSlowRate;
            jumpSlowTime -= dt;
            jumpSlowRate *= kSlowMotionGrowth;
        } else {
            jumpSlowFactor -= jumpSlowRate;
            jumpSlowRate /= kSlowMotionGrowth;
        }
        jumpSlowFactor = limit(1.0f, jumpSlowFactor, kSlowMotionMax);
        if (gGame) gGame->slowTime(jumpSlowFactor);
        orientation = referenceToInertial(*this, viewOrient);
        break;
    }
    case eLureViewFishJumpFromAngler: {
        if (!lureActor) return;
        lastTarget = angler;
        pivotOffset = CVector(0.0f, sGVarStandard_PivotY + 1.0f, 0.0f);
        position = pivotFromTarget(*this, anglerPos, startHeading);
        pivotPoint = lureActor->pos.get();
        const CVector v = pivotPoint - position;
        // Works out as 0.9 per unit of distance: a lure 20 away adds 18 to the focal length. The
        // shared tail leaves this target alone for this view.
        focalLengthTarget = sGVarStandard_FocalLength + 18.0f * (10.0f * v.length() / 200.0f);
        cameraReset = 2;
        orientation = delta2Orient(v);
        const CVector u = unitOrZero(v);
        // One unit forward towards the lure, then the bob; the aim was fixed before, so the bob
        // shifts the camera without turning it.
        position += u;
        position.y += verticalOscillator.Process(dt, -1.0f);
        position += u.crossProduct(kUnitVectorY) * sideOscillator.Process(dt, -1.0f);
        break;
    }
    default:
        return;
    }

    // The tail every moving sub-mode shares: the lens and the collision push.
    if (mode != eLureViewFishJumpFromAngler) focalLengthTarget = sGVarStandard_FocalLength;
    lagFocalLength(sGVarStandard_FocalLengthLagRate, dt);
    // No push during a transition; cameraPushed then keeps its last value.
    if (transitionTime != 0.0f) return;
    cameraPushed = pushCamera(dt, true, displacement);
    if (cameraPushed && mode == eLureViewFight && position.distanceTo(pivotPoint) < fightLength) {
        // Pushed in too close to the fish: look along the line from the angler instead.
        const float L = fightLength + sGVarLureCam_Dist;
        const CVector u = unitOrZero(pivotPoint - anglerPos);
        position = pivotPoint - u * L;
        orientation = delta2Orient(u);
        viewDist = L;
        fightDir = u;
        fightAngleTimer = fRand(2.5f, 5.0f);
        // Tells the next fight frames to stay on the angler's side along this line instead of
        // choosing the far side, until the timer expires and a new angle is drawn.
        fightDirForced = true;
    }
}

// --- the fight ----------------------------------------------------------------------------

float CGameView::processFishFightCam(float dt) {
    CActor* lureActor = lure.get();
    lastTarget = lureActor;
    CLure* hookLure = actorAs<CLure>(lureActor);
    CFish* hooked = hookLure ? hookLure->hookedFish : nullptr;
    CActor* angler = target.get();
    // A length of 0 also switches off the caller's too-close test, since no distance is below it.
    if (!hooked || !angler) return 0.0f;
    const float length = hooked->length();
    const float D = sGVarLureCam_Dist + length;
    const CVector t = unitOrZero(lureActor->pos.get() - angler->pos.get());
    pivotPoint = lureActor->pos.get();
    bool cut = false;
    fightAngleTimer -= dt;
    if (fightAngleTimer <= 0.0f) {
        fightAngleTimer = fRand(2.5f, 5.0f);
        int i;
        // Draws again until the angle differs from the current one, so successive cuts change the
        // view. The table needs at least two entries or this loop would not end.
        do {
            i = iRand(0, kFightCamAngleCount - 1);
        } while (i == fightAngleIndex);
        fightAngleIndex = i;
        const float h = hooked->orient.get().heading;
        const CVector side(dmath::cos(h), 0.0f, -dmath::sin(h));
        const CVector forward(dmath::sin(h), 0.0f, dmath::cos(h));
        const CVector& k = kFightCamAngles[i];
        // The table's directions are relative to the fish: x along its side, z along its heading,
        // y straight up. At heading 0 these are the world axes.
        fightDir = unitOrZero(side * k.x + kUnitVectorY * k.y + forward * k.z);
        if (cameraCollides(pivotPoint, fightDir * D)) fightDir = -fightDir;
        fightDirForced = false;
        cut = true;
    }
    // The camera stays on the far side of the fish from the angler.
    CVector q = fightDirForced || t * fightDir < 0.0f ? pivotPoint - fightDir * D : pivotPoint + fightDir * D;
    q.y = min(q.y, waterSurface() - sGVarLureCam_MinDepth);
    if (cut) {
        // A new angle is a cut: the camera is placed directly and the bob and easing below wait
        // for the next frame.
        position = q;
        orientation = delta2Orient(pivotPoint - position);
        return length;
    }
    orientTarget = delta2Orient(position - pivotPoint);
    const float pitchFraction = computeLagPct(sGVarStandard_PitchLag, dt);
    lagPlayerViewOrient(computeLagPct(sGVarStandard_HeadingLag, dt), pitchFraction, dt);
    quickLookOffset = quickLookTarget = CEulerAngles(0.0f, 0.0f, 0.0f);
    q.y += verticalOscillator.Process(dt, -1.0f);
    q += fightDir.crossProduct(kUnitVectorY) * sideOscillator.Process(dt, -1.0f);
    position = lagVector(q, position, 2.0f, 2.0f, 2.0f, dt);
    turnTowards(orientation, delta2Orient(pivotPoint - position), pitchFraction, pitchFraction);
    return length;
}
