// The bite: investigating the lure until the fish's interest runs out, then
// steering the mouth onto it.

#include <cmath>

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "core/mathutil.h"
#include "fish/Fish.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_controller.h"
#include "fish/fish_ai_local.h"
#include "game/InventoryItems.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "world/navmesh.h"

using namespace fishai;

namespace {

// Leads a fish from noticing the lure to biting it, in two goals. The investigate goal swims to
// random points around the lure while interestTimer runs down at a rate set by the lure's
// attraction, then hands over through EnterLure. The lure goal aims the mouth at the lure, detours
// around obstacles and picks an animation by distance until the bite. The fish's lureInterest flag
// links them: it is raised before the handover, keeps the lure goal desirable and is cleared when
// either gives up. Both handing over and abandoning rebuild the goal set, so process must return
// straight after.
constexpr float kCircleSpread = 15.0f; // investigation points lie this far around the lure
constexpr float kCircleSearch = 5.0f;
constexpr float kAttractionScale = 7.0f;
constexpr float kTurnAroundRange = 8.0f;
constexpr float kReAimTime = 2.0f;
constexpr float kSidestepProbe = 1.5f;
constexpr float kSidestep = 3.0f;
constexpr float kLeadScale = 4.5f;
constexpr float kCloseLureSpeed = 1.4f;
constexpr float kLureSpeed = 1.2f;
constexpr int kWaterTerrain = 2;

// Lure camera sub-modes.
constexpr int kLureViewLost = 8;
constexpr int kLureViewApproach = 10;

CVector forwardOf(const CActor* a) {
    return a->b2i(kUnitVectorZ);
}

void setLureViewMode(int mode) {
    if (gMainView) gMainView->setLureViewMode(mode, nullptr, -1.0f, 0);
}

} // namespace

void CFishInvestigateGoal::takeHome() {
    if (const CTerritoryNode* home = fish->territory) {
        homePoint = home->pos.get();
        const float r = home->getMaxWanderRadius();
        homeRadiusSq = r * r;
    } else {
        // homeRadiusSq is left as it was here, zero if no territory has ever set it.
        homePoint = fish->pos.get();
    }
}

// More than a query: it stores the lure, puts both targets back on it and sets or clears
// lureInterest. A lure that is claimed, has a fish on, is out of the water or comes with an
// alligator near is refused.
float CFishInvestigateGoal::getDesirability() {
    CLure* l = fish->getLure();
    if (!l || l->hookedFish || l->claimed || !l->isInWater() || fishController().alligatorNear) {
        fish->lureInterest = false;
        return 0.0f;
    }
    lure = l;
    currentTarget = previousTarget = l->pos.get();
    // The approximate length runs a little long: the edge lies nearer than 50 ft.
    if ((fish->pos.get() - l->pos.get()).approxLength() < kInterestRange) {
        fish->lureInterest = true;
        return priority;
    }
    fish->lureInterest = false;
    return 0.0f;
}

void CFishInvestigateGoal::enter() {
    takeHome();
    fish->followingSpline = false;
    lure = fish->getLure();
    if (lure) currentTarget = previousTarget = lure->pos.get();
    if (!lure || (fish->pos.get() - lure->pos.get()).approxLength() > kInterestRange) {
        fish->lureInterest = false;
        return;
    }
    fish->clearAlphaStatus();
    const bool harder = gPlayerProfile && gPlayerProfile->difficulty == 1;
    // Difficulty 1 gives 8 to 25 units of interest to wear down, otherwise 4 to 10.
    fish->interestTimer = harder ? 8.0f + 17.0f * uRand() : 4.0f + 6.0f * uRand();
}

void CFishInvestigateGoal::process(float dt) {
    if (!lure || lure->hookedFish) {
        fish->lureInterest = false;
        return;
    }
    CFishAiController& c = fishController();
    const CVector p = fish->pos.get();
    // A snag on the way to the current point counts like arriving, so the fish picks another point
    // instead of pushing against it.
    const bool blocked = probe(fish, p, c.desiredDestination, "CSnagVol");
    if (c.atDestXZ() || blocked) {
        previousTarget = currentTarget;
        // Each axis is drawn separately, so points fill a square around the lure and its corners
        // lie about 21 ft out.
        const float x = kCircleSpread * (2.0f * uRand() - 1.0f);
        const float z = kCircleSpread * (2.0f * uRand() - 1.0f);
        currentTarget = lure->pos.get() + CVector(x, 0.0f, z);
        SNavPoly* poly = nullptr;
        CVector point;
        // When no water polygon is found nearby, or a fish or snag is in the way, the old
        // destination stays and a new point is drawn next frame while the condition above still
        // holds.
        if (gNavMesh &&
            gNavMesh->findClosestPoly(currentTarget, kCircleSearch, -1, &poly, &point, kWaterTerrain, true,
                                      nullptr, nullptr, 0.0f) &&
            poly && !probe(fish, p, point, "CFish|CSnagVol")) {
            point.y = min(point.y, waterHeight() - 1.5f * fish->getCollisionRadius());
            c.constrainToDepthRange(point);
            c.setDesiredDestination(point);
            fish->requestedAnimation = motion(fish, "FastSwim");
        }
    }
    // currentTarget carries the lure's height from when it was last set, so a value above the
    // surface means that the lure had left the water.
    if (currentTarget.y > waterHeight()) fish->lureInterest = false;

    CAngler* angler = heroAngler();
    CFishingRod* rod = angler ? angler->GetFishingRod() : nullptr;
    if (rod) {
        const float r = rod->getReelingRate();
        // Rates on a boundary fall into the slower class: 3.5 is medium, 1.75 slow and 0 still.
        const CItemLure::ERetrievalSpeed speed = r > 3.5f    ? CItemLure::eRetrieveFast
                                                 : r > 1.75f ? CItemLure::eRetrieveMedium
                                                 : r > 0.0f  ? CItemLure::eRetrieveSlow
                                                             : CItemLure::eRetrieveStill;
        const CItemLure::EFishSize size = fish->bodySize == CFish::eBodySizeLarge ? CItemLure::eFishSizeLarge
                                          : fish->bodySize == CFish::eBodySizeLegendary
                                              ? CItemLure::eFishSizeLegendary
                                              : CItemLure::eFishSizeNormal;
        const int attraction =
            lure->lureItem ? lure->lureItem->getAttraction(fish->getSpecies(), size, speed) : 0;
        // An attraction of 7 drains one unit per second, so 10 units last 10 s; at 14 they last 5
        // s. Zero attraction, or a lure without an item, stops the drain.
        fish->interestTimer =
            max(fish->interestTimer - dt * static_cast<float>(attraction) / kAttractionScale, 0.0f);
    }
    if (fish->interestTimer <= 0.0f) {
        // Must be set before leave, which reads it to choose between the lure and swim states.
        fish->lureInterest = true;
        leave();
        fish->EnterLure(); // this goal is gone after it
    }
}

void CFishInvestigateGoal::leave() {
    CFishAiController& c = fishController();
    fish->followingSpline = true;
    // Making the fish's own position the destination, already arrived at, keeps the last circling
    // point from steering the next goal.
    c.setDesiredDestination(fish->pos.get());
    c.navState = eFishNavArrived;
    fish->requestedAnimation = motion(fish, "SlowSwim");
    fish->setState(fish->lureInterest ? eFishStateLure : eFishStateSwim);
}

// --- the lure goal -------------------------------------------------------------------------

float CLureGoal::getDesirability() {
    return !fish->hookSet && fish->lureInterest && fish->getLure() && !fish->bitten && !fish->bitePending
               ? priority
               : 0.0f;
}

void CLureGoal::enter() {
    takeHome();
    fish->followingSpline = false;
    if (!fish->getLure()) {
        fish->lureInterest = false;
        return;
    }
    lure = fish->getLure();
    currentTarget = previousTarget = lure->pos.get();
    approachDistance = -1.0f;
    // The claim makes the investigate goals of other fish refuse this lure until leave releases
    // it.
    lure->claimed = true;
    setLureViewMode(kLureViewApproach);
    fishController().lureSpeedScale = kLureSpeed;
    reAimTimer = 0.0f;
    sidestepping = false;
}

// Has two endings. After a bite it releases the claim, enters the fight state and keeps the goal
// set; otherwise it drops the lure and rebuilds the set through LeaveLure.
void CLureGoal::leave() {
    // The fish's goal set is rebuilt below, which leaves this goal once more.
    if (leaving) return;
    leaving = true;
    CFishAiController& c = fishController();
    if (fish->bitten) {
        if (lure) lure->claimed = false;
        c.setDesiredDestination(fish->pos.get());
        c.navState = eFishNavArrived;
        fish->setState(eFishStateFight);
        // No rebuild follows on this path, so the guard is lifted for a later leave to do its
        // work.
        leaving = false;
        return;
    }
    setLureViewMode(kLureViewLost);
    fish->lureInterest = false;
    if (lure) {
        lure->claimed = false;
        lure = nullptr;
        fish->releaseNode(false);
    }
    fish->followingSpline = true;
    c.setDesiredDestination(fish->pos.get());
    c.navState = eFishNavArrived;
    fish->LeaveLure(); // this goal is gone after it
}

void CLureGoal::abandon() {
    fish->lureInterest = false;
    leave();
}

// Aims afresh each frame unless a detour is running; a detour holds the aim through reAimTimer or
// sidestepping. After abandon it must return, because the goal may no longer exist.
void CLureGoal::process(float) {
    if (!lure || lure->snagged || fishController().alligatorNear || lure->hookedFish) {
        abandon();
        return;
    }
    CFishAiController& c = fishController();
    const CVector fishPos = fish->pos.get();
    const CVector lurePos = lure->pos.get();
    const CVector mouth = fish->getMouthPos();
    // Distances are taken from the mouth and not the fish's centre, since the mouth has to meet
    // the lure.
    const float d = mouth.distanceTo(lurePos);
    if (gMainView) gMainView->setLureInvestigatorPos(mouth, d);
    const float heading = delta2Orient(lurePos - mouth).heading;

    if (reAimTimer <= 0.0f && !sidestepping && d < kTurnAroundRange &&
        std::fabs(heading - fish->orient.get().heading) > kPi) {
        // Behind the fish: swim out to a random point nearby first.
        const float x = 10.0f * uRand() - 5.0f;
        const float z = 10.0f * uRand() - 5.0f;
        c.setDesiredDestination(fish->b2w(CVector(x, 0.0f, z)));
        reAimTimer = kReAimTime;
    } else if (reAimTimer <= 0.0f && !sidestepping) {
        approachDistance = d;
        previousTarget = currentTarget;
        currentTarget = lurePos;
        // Destinations are for the fish's centre, so the mouth's offset is subtracted: with the
        // mouth 1 ft ahead of the centre, the centre aims 1 ft short of the lure.
        const CVector mouthOffset = mouth - fishPos;
        CVector v = currentTarget - mouth;
        const float h = delta2Orient(v).heading;
        CVector lead(0, 0, 0);
        if (std::fabs(h) > kPi / 2.0f) {
            v.normalize();
            lead = v * (kLeadScale * std::fabs(h) / kPi);
        }
        c.setDesiredDestination(currentTarget - mouthOffset + lead);
        fish->splineHoldTime = -0.1f;
        fish->desiredFacing = delta2Orient(lurePos - fishPos);
        c.lureSpeedScale = d < 2.0f ? kCloseLureSpeed : kLureSpeed;
    }

    const float e = xzDistance(mouth, lurePos);
    const float r = fish->getCollisionRadius();
    // Lets the fish rise to the surface only at the end. With a radius of 0.6 the ceiling is 0.6
    // under the surface from 2 ft out, 0.3 under at 1.25 ft, and the surface itself below 0.5 ft.
    swimCeiling = e < 0.5f ? waterHeight() : waterHeight() - min(r, r * (e - 0.5f) / 1.5f);

    if (currentTarget.y > waterHeight()) {
        abandon();
        return;
    }

    // Obstacles are ignored once the lure is within the probe's own length, so a snag beside it
    // does not turn the fish away from the bite.
    if (!sidestepping && d > kSidestepProbe) {
        CVector normal;
        if (probe(fish, fishPos, fishPos + forwardOf(fish) * kSidestepProbe, "CSnagVol", &normal)) {
            // Up crossed with the surface normal gives a level direction along the obstacle: a
            // normal of (0, 0, -1) gives (-1, 0, 0).
            const CVector side = kUnitVectorY.crossProduct(normal);
            c.setDesiredDestination(fishPos + side * kSidestep);
            fish->desiredFacing = delta2Orient(side);
            reAimTimer = kReAimTime;
            sidestepping = true;
        }
    }
    // A detour ends after its 2 s or on arrival, whichever comes first; clearing both lets the
    // next frame aim at the lure again.
    if (reAimTimer <= 0.0f || c.atDestXZ()) {
        sidestepping = false;
        reAimTimer = 0.0f;
    }
    if (sidestepping) fish->desiredFacing = delta2Orient(c.desiredDestination - fishPos);

    const int strike = motion(fish, "Strike_01");
    if (fish->requestedAnimation == strike && animationAtEnd(fish, strike))
        fish->requestedAnimation = motion(fish, "FastSwim");

    // The bands are tested from nearest to farthest: under 0.3 ft bites, under 0.8 strikes, under
    // 4 slows down. At 0.5 ft the fish strikes but has not bitten.
    if (d < kBiteDistance) {
        fish->requestedAnimation = motion(fish, "Fight");
        fish->lureInterest = false;
        // This drops the lure goal's desirability to 0, raises the fight goal's to 4.5 and makes
        // leave take its fight ending.
        fish->bitten = true;
        fish->bitePending = true;
    } else if (d < 0.8f) {
        fish->requestedAnimation = strike;
        selectNow(fish, strike);
    } else if (d < 4.0f) {
        fish->requestedAnimation = motion(fish, "SlowSwim");
        selectNow(fish, fish->requestedAnimation);
    } else {
        fish->requestedAnimation = -1;
    }
}
