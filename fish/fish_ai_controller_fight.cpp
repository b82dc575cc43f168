// The fight: where a hooked fish runs, its shakes, bursts and jumps, the
// stamina drain under a loaded line, exhaustion, and the chance to throw a hook
// that was never set.

#include <cmath>

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "core/mathutil.h"
#include "fish/Fish.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_controller.h"
#include "fish/fish_ai_local.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/player_profile.h"

using namespace fishai;

namespace {

// Drives a hooked fish one frame at a time. process runs fixed steps: finish the current
// animation, handle exhaustion, test the hook, start jumps, shakes and bursts, drain stamina, then
// pick where to run. The exhaustion and hook steps can end the frame early. The steps talk through
// the fish's requestedAnimation, since a shake or burst starts only from "FightSwim", and through
// timers that updateTimers counts down and the steps re-arm. On an ordinary run, runDirection
// points toward the angler and the fish swims against it. leave rebuilds the goal set, so the goal
// must not be touched afterwards.
constexpr float kRunSpread = 3.0f * kPi / 4.0f; // a run turns at most 135 degrees from straight away
constexpr float kFacingTolerance = 0.4363f;     // 25 degrees: steering around is over
constexpr float kLandingRange = 15.0f;          // an exhausted fish this near drifts to the angler
constexpr float kBackingAway = 8.0f;            // collision radii backed off an obstacle
constexpr float kSideStep = 2.5f;
// The speed scale from enter until speedTimer first runs out; after that process draws a new one.
constexpr float kFightSpeedScale = 2.25f;

// Lure camera sub-modes.
constexpr int kLureViewExhausted = 12;
constexpr int kLureViewJump = 16;

CVector forwardOf(const CActor* a) {
    return a->b2i(kUnitVectorZ);
}

CVector flat(CVector v) {
    v.y = 0.0f;
    return v;
}

// The territory a fish fights in: its own, else the nearest node, which it adopts.
CTerritoryNode* adoptFightTerritory(CFish* fish) {
    if (fish->territory) return fish->territory;
    CTerritoryNode* t = findNearestTerritory(fish->pos.get());
    if (t) fish->territory = t;
    return t;
}

float radiusSqOf(const CTerritoryNode* t) {
    const float r = t->getMaxWanderRadius();
    return r * r;
}

} // namespace

// A fish that has a territory keeps it, and its polygon list is not rebuilt here. Otherwise the
// nearest node is adopted and filled with water polygons; with no node in reach, territory stays
// null and the radius zero.
CFightGoal::CFightGoal(CFish* fish) : CFishGoalOfType(eGoalFight, fish), fish(fish) {
    if (fish->territory) {
        territory = fish->territory;
        territoryRadiusSq = radiusSqOf(territory);
        return;
    }
    CTerritoryNode* t = findNearestTerritory(fish->pos.get());
    if (!t) return;
    fish->territory = t;
    territoryRadiusSq = radiusSqOf(t);
    if (buildTerritoryPolygons(t, territoryRadiusSq, true) == 0) {
        // The radius is squared, so ten times the square widens the reach by about 3.16: a radius
        // of 20 gives 400, then 4000, or about 63 ft. enter later sets the radius back to the
        // node's own.
        territoryRadiusSq *= 10.0f;
        buildTerritoryPolygons(t, territoryRadiusSq, true);
    }
    territory = t;
}

float CFightGoal::getDesirability() {
    // A bite is enough to fight, before the hook is set. The 4.5 returned outranks the lure goal,
    // which drops to 0 once the fish has bitten.
    return fish->hookSet || fish->bitten ? priority : 0.0f;
}

void CFightGoal::enter() {
    CFishAiController& c = fishController();
    hookCheckTimer = kHookCheckDelay;
    fish->followingSpline = false;
    fish->glide = false;
    territory = nullptr;
    if (!fish->territory) {
        // Without a territory node in reach the fight starts with its timers
        // as they are (zero from construction).
        CTerritoryNode* t = adoptFightTerritory(fish);
        if (!t) return;
        territoryRadiusSq = radiusSqOf(t);
        buildTerritoryPolygons(t, territoryRadiusSq, false);
    }
    territory = fish->territory;
    territoryRadiusSq = radiusSqOf(territory);
    fish->setState(eFishStateFight);
    lure = fish->getLure();
    if (!lure) {
        // Without a lure there is nothing to be hooked on, so only bitten can still keep this goal
        // desirable. The timers below are not drawn in that case.
        fish->hookSet = false;
        return;
    }
    const int fightSwim = motion(fish, "FightSwim");
    fish->requestedAnimation = fightSwim;
    // The ranges stagger the opening: the first run change comes after 0.4 to 1.5 s, a shake after
    // 2 to 4, a burst after 3 to 6 and a jump after 5 to 25.
    runTimer = 0.4f + 1.1f * uRand();
    headShakeTimer = 2.0f + 2.0f * uRand();
    burstTimer = 3.0f + 3.0f * uRand();
    burstCount = iRand(2, 5);

    const CVector p = fish->pos.get();
    const CActor* h = hero();
    CVector s = forwardOf(fish).crossProduct((h ? h->pos.get() : p) - p);
    if (s.y > waterHeight() - 1.0f) s.y = waterHeight() - 1.0f;
    s.normalize();
    s *= 3.0f + 7.0f * uRand();
    destination = p + s;
    c.nextPoint = destination;
    c.setDesiredDestination(destination);
    // Faces the destination as a position vector, not its offset from the fish.
    const CEulerAngles facing = delta2Orient(destination);
    fish->setPosEulerAngles(nullptr, &facing);
    fish->desiredFacing = facing;
    fish->requestedAnimation = fightSwim;

    jumpTimer = 5.0f + 20.0f * uRand();
    jumpApproach = false;
    speedTimer = 2.5f + 4.5f * uRand();
    c.fightSpeedScale = kFightSpeedScale;
    steeringAround = false;
    c.arriveRadius = 0.5f;
}

void CFightGoal::leave() {
    // The fish's goal set is rebuilt below, which leaves this goal once more.
    if (leaving) return;
    leaving = true;
    fish->followingSpline = true;
    // processHookCheck clears bitten before it calls leave, which is how a thrown hook gets to
    // this message. A fight that ends with bitten still true leaves hookSet as it is.
    if (!fish->bitten) {
        fish->hookSet = false;
        if (CAngler* angler = heroAngler()) angler->LostFightFish("You failed to set the hook.");
    }
    fish->requestedAnimation = motion(fish, "FastSwim");
    fish->fightJumping = false;
    fish->LeaveFight(); // this goal is gone after it
}

void CFightGoal::updateTimers(float dt) {
    decrementTimer(hookCheckTimer, dt);
    decrementTimer(runTimer, dt);
    decrementTimer(headShakeTimer, dt);
    decrementTimer(burstTimer, dt);
    decrementTimer(jumpTimer, dt);
    decrementTimer(speedTimer, dt);
}

// Returns a finished one-off animation to the swimming loop, slow when exhausted. "FightSwim"
// itself is left to run. The answer is false on every path, so the frame goes on.
bool CFightGoal::processAnimationEnd() {
    const int fightSwim = motion(fish, "FightSwim");
    const int anim = fish->requestedAnimation;
    if (anim == fightSwim || !animationAtEnd(fish, anim)) return false;
    fish->requestedAnimation = fish->exhausted ? motion(fish, "SlowSwim") : fightSwim;
    selectNow(fish, fish->requestedAnimation);
    if (fish->fightJumping) {
        fish->fightJumping = false;
        CVector p = fish->pos.get();
        // After a jump the fish is put back at least 1.5 collision radii under the surface. With a
        // radius of 0.4 and water at 0 it ends no higher than -0.6; a deeper fish keeps its
        // height.
        p.y = min(p.y, waterHeight() - 1.5f * fish->getCollisionRadius());
        fish->setPos(&p, nullptr);
        if (gMainView) gMainView->setLureFishJumpComplete();
    }
    return false;
}

// Takes the horizontal distance to the angler. The first block runs once, when stamina reaches
// zero, and nothing in this goal clears exhausted again. Beyond the landing range it answers
// false, so a tired fish still gets runs from chooseRun; inside it, the fish heads for the angler
// and the other steps are skipped.
bool CFightGoal::processExhausted(float g) {
    if (fish->stamina <= 0.0f && !fish->exhausted) {
        fish->requestedAnimation = motion(fish, "SlowSwim");
        selectNow(fish, fish->requestedAnimation);
        fish->exhausted = true;
        // An exhausted fish counts as hooked, so processHookCheck can no longer let it escape.
        fish->hookSet = true;
        fish->stopDisturb();
        if (gMainView) gMainView->setLureViewMode(kLureViewExhausted, nullptr, -1.0f, 0);
    }
    if (!fish->exhausted) return false;
    if (headShakeTimer <= 0.0f) {
        headShakeTimer = 1.5f + 2.0f * uRand();
        static const char* const kShakes[3] = {"TurnL_Fast", "TurnR_Fast", "Fight"};
        const int choice = iRand(0, 2);
        if (choice == 2) fish->rollMirrored = iRand(0, 1) != 0;
        fish->requestedAnimation = motion(fish, kShakes[choice]);
        startNow(fish, fish->requestedAnimation);
        fish->playTrail(true);
    }
    if (g > kLandingRange) return false;
    fish->pinned = false;
    const CVector p = fish->pos.get();
    // Something in the way within 3 ft ahead makes the fish sink by 0.15 each frame until the
    // probe passes under it.
    if (probe(fish, p, p + forwardOf(fish) * 3.0f, "CSnagVol")) {
        const CVector lower = p - CVector(0.0f, 0.15f, 0.0f);
        fish->setPos(&lower, nullptr);
    }
    const CVector heroPos = hero() ? hero()->pos.get() : p;
    // The facing is flattened so that the fish stays level, while the destination below keeps the
    // angler's real height.
    fish->desiredFacing = delta2Orient(flat(heroPos - p));
    CFishAiController& c = fishController();
    c.setDesiredDestination(heroPos);
    c.fightSpeedScale = 1.0f;
    return true;
}

bool CFightGoal::processHookCheck() {
    if (fish->hookSet || hookCheckTimer > 0.0f) return false;
    if (uRand() <= fish->attributes.hookEscapeChance) {
        if (gPlayerProfile && gPlayerProfile->statistics)
            gPlayerProfile->statistics->AddIntStat(kLostFishStatistic, 1);
        fish->requestedAnimation = motion(fish, "Escape_Hook");
        fish->bitten = false;
        leave();
        // The goal is gone after leave, so true must make process return without touching a
        // member.
        return true;
    }
    hookCheckTimer = kHookCheckInterval;
    return false;
}

// The jump is decided first because jumpApproach holds back the shake and the burst below it.
void CFightGoal::processActions() {
    const int fightSwim = motion(fish, "FightSwim");
    const int burst = motion(fish, "Fight_02");
    const float stamina = fish->getStaminaPercent();
    CFishAiController& c = fishController();
    if (fish->requestedAnimation == burst && animationAtEnd(fish, burst)) {
        if (--burstCount == 0) {
            fish->requestedAnimation = fightSwim;
            selectNow(fish, fightSwim);
        } else {
            startNow(fish, burst);
        }
    }
    // The jump ends with its animation: a fish whose rig has none never jumps,
    // or it would stay in the air for good.
    const int jump = motion(fish, "JumpFight_01");
    if (jump >= 0 && jumpTimer <= 0.0f && fish->canFightJump(false) && stamina > 0.2f && !c.alligatorNear) {
        // The approach starts while the fish may still be deep; chooseRun then sets the
        // destination height to 0 to bring it up. Takeoff waits until the fish is within half its
        // length of the surface: a 2 ft fish in water at 0 must be at -1 or higher. jumpTimer is
        // re-armed only at takeoff, so the approach carries over between frames.
        jumpApproach = true;
        const CVector p = fish->pos.get();
        if (p.y >= waterHeight() - 0.5f * fish->length() && !fish->fightJumping && fish->canFightJump(true)) {
            fish->jumpStartFacing = fish->orient.get().heading;
            fish->requestedAnimation = jump;
            startNow(fish, jump);
            if (gMainView) gMainView->setLureViewMode(kLureViewJump, fish, animationDuration(fish, jump), 0);
            fish->playSplash();
            fish->fightJumping = true;
            jumpApproach = false;
            jumpTimer = 5.0f + 20.0f * uRand();
        }
    }
    if (headShakeTimer <= 0.0f && fish->requestedAnimation == fightSwim && stamina > 0.2f && !jumpApproach) {
        headShakeTimer = 2.0f + 2.0f * uRand();
        fish->requestedAnimation = motion(fish, "Fight");
        startNow(fish, fish->requestedAnimation);
        fish->rollMirrored = iRand(0, 1) != 0;
    }
    // A burst needs more stamina than a shake, 0.3 against 0.2. If a shake has just taken the
    // animation, the burst waits with its timer expired until "FightSwim" is back.
    if (burstTimer <= 0.0f && fish->requestedAnimation == fightSwim && stamina > 0.3f && !jumpApproach) {
        burstTimer = 3.0f + 3.0f * uRand();
        burstCount = iRand(2, 5);
        fish->requestedAnimation = burst;
        startNow(fish, burst);
        fish->playTrail(true);
    }
}

void CFightGoal::chooseRun(float g) {
    CFishAiController& c = fishController();
    const CActor* heroActor = hero();
    const CVector p = fish->pos.get();
    const CVector heroPos = heroActor ? heroActor->pos.get() : p;
    const CVector heroForward = heroActor ? forwardOf(heroActor) : kUnitVectorZ;
    CVector h = flat(heroPos - p);
    h.normalize();
    const CVector savedRun = runDirection;
    const float r = fish->getCollisionRadius();
    bool hit = false;
    for (int k = 1; k <= kRunAttempts; ++k) {
        if (k > 1) {
            runDirection = savedRun;
            // A negative timer forces the block below to replace the direction on a retry, unless
            // the fish is in the air.
            runTimer = -1.0f;
        }
        // Zero means no run has been drawn yet; pointing at the angler makes the fish swim
        // straight away.
        if (runDirection == CVector(0, 0, 0)) runDirection = h;
        if (runTimer <= 0.0f && !fish->fightJumping &&
            (k > 1 || fish->requestedAnimation == motion(fish, "FightSwim") ||
             (fish->exhausted && g > kLandingRange))) {
            runDirection = k == 1 ? perturbVector(h, kRunSpread, nullptr) : -flat(heroForward);
            runTimer = 0.4f + 1.1f * uRand();
            fish->playTrail(k == 1);
        }
        const float kk = static_cast<float>(k * k);
        // The point is measured from the fish's present position every frame, so even a 1 ft
        // destination keeps moving ahead of it.
        destination = p - runDirection * kk;
        if (jumpApproach) destination.y = 0.0f;

        // Obstacle probes ahead of the fish.
        const CVector forward = forwardOf(fish);
        CVector ahead = p + forward * 2.0f;
        if (p.y >= waterHeight() - 1.5f * r) ahead.y = p.y;
        // The probe starts 1.5 radii behind the centre, so it also covers the body and not just
        // the water ahead.
        const CVector tail = p - forward * (1.5f * r);
        bool firstHit;
        if (tail == ahead)
            firstHit = hasContact(fish);
        else
            firstHit = probe(fish, tail, ahead, "CSnagVol");
        bool secondHit = false;
        if (!firstHit && !fish->exhausted) {
            CEulerAngles down = fish->orient.get();
            down.pitch += kPi / 12.0f;
            secondHit = probe(fish, p, p + orient2Delta(down) * 1.5f, "CSnagVol");
        }
        hit = firstHit || secondHit;

        if (steeringAround) {
            const float saved = c.arriveRadius;
            // The arrival test borrows the collision radius as its tolerance, and the goal's own
            // value is restored below.
            c.arriveRadius = r;
            // Wrapping keeps the tolerance test right across the half turn: headings 3.1 and -3.1
            // differ by 6.2 raw but only by about 0.08 once wrapped.
            const float diff = wrapPi(fish->desiredFacing.heading - fish->orient.get().heading);
            if ((diff >= -kFacingTolerance && diff <= kFacingTolerance) || c.atDestXZ()) {
                steeringAround = false;
                // An expired timer lets a new run be drawn as soon as the animation allows.
                runTimer = 0.0f;
            }
            c.arriveRadius = saved;
        }
        if (hit && !steeringAround) {
            steeringAround = true;
            CVector side(0, 0, 0);
            const bool backward = firstHit || (secondHit && p.y > -3.0f);
            if (backward) {
                runDirection = -forward;
                side = kUnitVectorY.crossProduct(runDirection);
                side.normalize();
                side *= kSideStep;
                if (!probe(fish, p, p + side, "CSnagVol")) {
                    side = -side;
                    if (!probe(fish, p, p + side, "CSnagVol")) side = CVector(0, 0, 0);
                }
            }
            destination = p + runDirection * (kBackingAway * r) - side * 3.0f;
            if (backward) fish->desiredFacing = delta2Orient(destination - p);
            c.setDesiredDestination(destination);
        }
        if (steeringAround) {
            CVector w = c.desiredDestination - p;
            w.normalize();
            fish->desiredFacing = delta2Orient(w);
            // Each pass pulls the target 0.05 back toward the fish, so a fish that is held in
            // place still comes to meet it and the steering can end.
            c.setDesiredDestination(c.desiredDestination - w * 0.05f);
        }
        if (hit) break;
        const CVector line = heroPos + heroForward * kLineAhead;
        // The dot product along the angler's facing is zero on the line and positive beyond it.
        if (flat(destination - line) * flat(heroForward) >= 0.0f) break;
    }
    // Steering has already set its own facing and destination, and a jumping fish keeps its
    // heading; both would be overwritten here.
    if (!hit && !steeringAround && !fish->fightJumping) {
        fish->desiredFacing = delta2Orient(-runDirection);
        c.setDesiredDestination(destination);
    }
}

void CFightGoal::process(float dt) {
    if (fish->landed) return;
    processAnimationEnd();
    const CActor* heroActor = hero();
    const float g = heroActor ? xzDistance(fish->pos.get(), heroActor->pos.get()) : 0.0f;
    if (processExhausted(g)) return;
    if (processHookCheck()) return;
    processActions();

    CFishingRod* rod = gPlayerAngler ? gPlayerAngler->GetFishingRod() : nullptr;
    if (rod) {
        // Stamina falls by one per second while tension is above 0.66, or above 0.5 while reeling.
        // A tension of 0.6 costs nothing with the reel still; 20 points of stamina last 20 s under
        // load.
        const float t = rod->getLineTension();
        const float r = rod->getReelingRate();
        // No lower clamp: exhaustion catches a negative stamina next frame.
        if (t > 0.66f || (r > 0.0f && t > 0.5f)) fish->stamina -= dt;
    }
    chooseRun(g);
    if (speedTimer <= 0.0f) {
        // The new scale lies between 1 and 3.5 and holds for 2.5 to 7 s.
        fishController().fightSpeedScale = 1.0f + 2.5f * uRand();
        speedTimer = 2.5f + 4.5f * uRand();
    }
}
