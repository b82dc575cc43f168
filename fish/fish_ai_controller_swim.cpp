// The swimming goals: territories and their polygon lists, the swim goal's
// wander, schools with their formation, running away, and the node goals.

#include <cfloat>
#include <cmath>

#include "characters/ainode.h"
#include "core/mathutil.h"
#include "entity/actor.h"
#include "fish/Fish.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_controller.h"
#include "fish/fish_ai_local.h"
#include "game/game.h"
#include "world/navmesh.h"
#include "world/portal.h"

using namespace fishai;

namespace {

// The near search runs first. The far one runs only when it finds no territory, so a fish inside a
// crowded area never compares against distant ones.
constexpr float kNearTerritoryRadius = 200.0f;
constexpr float kFarTerritoryRadius = 1000.0f;
constexpr int kMaxTerritories = 10;
constexpr float kWidening = 10.0f;        // radius squared grows by this when nothing lies inside
constexpr float kWanderHeightBand = 2.0f; // a wander point stays this near the fish's height
constexpr float kWallBounce = 5.0f;       // feet swum off a wall hit while wandering
constexpr float kRecoveryRadius = 20.0f;
constexpr float kOnMeshTolerance = 0.05f;
constexpr float kLeaderHeightBand = 3.0f;
constexpr float kBlockProbe = 2.5f;
constexpr float kSlotNear = 1.0f; // a follower this near its slot swims slowly
constexpr float kSlotFar = 5.0f;  // farther than this it pulls its spline forward
constexpr float kSplinePull = 0.05f;
// Kept just under 1 so that a follower pulled forward near the end of its spline does not reach
// the end parameter itself.
constexpr float kLastSplineParam = 0.9999999f;
constexpr float kFleeDistance = 10.0f;
constexpr float kFleeSearch = 4.0f;
constexpr int kWaterTerrain = 2;

CVector forwardOf(const CActor* a) {
    return a->b2i(kUnitVectorZ);
}

bool validPolyIndex(int i) {
    return gNavMesh && i >= 0 && i < gNavMesh->numPolys;
}

// A random entry of the territory's polygon list, or null.
SNavPoly* randomTerritoryPoly(CTerritoryNode* t) {
    // navPolyCount is kept apart from the list's own count, so both are checked before indexing.
    // The stored value is then checked against the current mesh as well.
    if (!t || t->navPolyCount <= 0) return nullptr;
    const int entry = iRand(0, t->navPolyCount - 1);
    if (entry >= t->navPolys.count) return nullptr;
    const int index = t->navPolys[entry];
    return validPolyIndex(index) ? &gNavMesh->polys[index] : nullptr;
}

CFishAiController* fishControllerOf(CFish* fish) {
    return static_cast<CFishAiController*>(fish->aiController);
}

// The school goal of a fish's controller, whether current or not.
CSchoolGoal* schoolGoalOf(CFish* fish) {
    CAiControllerBase* c = fish ? fish->aiController : nullptr;
    if (!c) return nullptr;
    const int i = c->findGoal(eGoalSchool);
    return i < 0 ? nullptr : static_cast<CSchoolGoal*>(c->goalList.goals[i]);
}

} // namespace

// --- territories ---------------------------------------------------------------------------

CTerritoryNode* findNearestTerritory(const CVector& p) {
    // Returns null when there is no portal set or neither radius holds a territory, so callers
    // must test the result. At most kMaxTerritories candidates are compared, by squared distance,
    // which orders them as true distance would.
    if (!gPortalSet) return nullptr;
    CActor* found[kMaxTerritories];
    int n = gPortalSet->findActorsInVicinity(p, kNearTerritoryRadius, found, kMaxTerritories,
                                             "CTerritoryNode", 0xFFFFFFFFu);
    if (n == 0)
        n = gPortalSet->findActorsInVicinity(p, kFarTerritoryRadius, found, kMaxTerritories, "CTerritoryNode",
                                             0xFFFFFFFFu);
    CActor* best = nullptr;
    float bestSq = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = found[i]->pos.get().distanceSqTo(p);
        if (!best || d < bestSq) {
            best = found[i];
            bestSq = d;
        }
    }
    return static_cast<CTerritoryNode*>(best);
}

// Works in two passes with the same test: the first counts, so the list can be sized exactly, and
// the second stores the polygon indices. A polygon belongs when its centre is strictly inside the
// radius, even if its edges reach beyond. The list lives in the territory, so a rebuild replaces
// it for every fish that uses that territory. Without a mesh the old list stays untouched.
int buildTerritoryPolygons(CTerritoryNode* territory, float radiusSq, bool waterOnly) {
    if (!gNavMesh) return 0;
    const CVector centre = territory->pos.get();
    auto inside = [&](const SNavPoly& poly) {
        return (!waterOnly || gNavMesh->isPolyUsable(&poly, kWaterTerrain)) &&
               poly.center.distanceSqTo(centre) < radiusSq;
    };
    int count = 0;
    for (int i = 0; i < gNavMesh->numPolys; ++i)
        if (inside(gNavMesh->polys[i])) ++count;
    territory->navPolys.n(count);
    int k = 0;
    for (int i = 0; i < gNavMesh->numPolys; ++i)
        if (inside(gNavMesh->polys[i])) territory->navPolys[k++] = i;
    territory->navPolyCount = count;
    return count;
}

// --- the swim goal -------------------------------------------------------------------------

CSwimGoal::CSwimGoal(EGoalType type, CFish* fish) : CFishGoalOfType(type, fish), fish(fish) {
    CTerritoryNode* t = fish->territory;
    if (t) {
        const float r = t->getMaxWanderRadius();
        territoryRadiusSq = r * r;
    } else {
        t = findNearestTerritory(fish->pos.get());
        if (!t) return;
        fish->territory = t;
        const float r = t->getMaxWanderRadius();
        territoryRadiusSq = r * r;
        if (buildTerritoryPolygons(t, territoryRadiusSq, false) == 0) {
            // The factor applies to the square, so the radius itself grows about 3.16 times: a
            // radius of 50 gives 2500, then 25000, which is a radius of about 158.
            territoryRadiusSq *= kWidening;
            buildTerritoryPolygons(t, territoryRadiusSq, false);
        }
    }
    territory = t;
    // A territory the fish already had may not have its polygon list yet, so it is built here with
    // the same single widening.
    if (t->navPolyCount == 0) {
        const float r = t->getMaxWanderRadius();
        territoryRadiusSq = r * r;
        if (buildTerritoryPolygons(t, territoryRadiusSq, false) == 0) {
            territoryRadiusSq *= kWidening;
            buildTerritoryPolygons(t, territoryRadiusSq, false);
        }
    }
}

// Does nothing once the goal has a territory. A territory found here gets a list of water polygons
// only and no widening, so that list can be empty; randomWander then reports failure.
void CSwimGoal::adoptTerritoryOnEnter() {
    if (territory) return;
    if (!fish->territory) {
        CTerritoryNode* t = findNearestTerritory(fish->pos.get());
        if (!t) return;
        fish->territory = t;
        const float r = t->getMaxWanderRadius();
        territoryRadiusSq = r * r;
        buildTerritoryPolygons(t, territoryRadiusSq, true);
    }
    territory = fish->territory;
}

void CSwimGoal::enter() {
    adoptTerritoryOnEnter();
    // With no territory the fish keeps its former animation, state and route.
    if (!territory) return;
    fish->requestedAnimation = motion(fish, "SlowSwim");
    fish->setState(eFishStateSwim);
    if (fish->followingSpline) splineStarted = randomWander();
}

void CSwimGoal::leave() {
    fish->releaseNode(false);
}

void CSwimGoal::updateTimers(float dt) {
    decrementTimer(fish->splineHoldTime, dt);
}

// Chooses the next place to swim to and returns whether a route was set. False means the territory
// gave no polygon or the spline could not be laid, and process then asks for a replan.
bool CSwimGoal::randomWander() {
    SNavPoly* poly = randomTerritoryPoly(territory);
    if (!poly) return false;
    CFishAiController& c = fishController();
    const CVector fishPos = fish->pos.get();
    CVector p = gNavMesh->getRandomPointInPoly(poly, 1.0f, true);
    // The height is drawn within the polygon's depth and then held to the band around the fish,
    // which wins over the polygon. A fish at -5 may go to between -7 and -3, so a draw of -12
    // becomes -7.
    p.y = limit(fishPos.y - kWanderHeightBand, fRand(poly->bottomHeight, poly->topHeight),
                fishPos.y + kWanderHeightBand);
    CVector d = forwardOf(fish);
    d.normalize();
    // Touching something overrides the random point. The fish leaves its spline and swims straight
    // along its reflected heading; process puts it back on splines once that short leg is done.
    if (hasContact(fish)) {
        d = reflect(d, contactNormal(fish));
        fish->followingSpline = false;
        CVector dest = fishPos + d * kWallBounce;
        c.constrainToDepthRange(dest);
        c.setDesiredDestination(dest);
        return true;
    }
    c.constrainToDepthRange(p);
    return c.setSpline(fishPos, p, d, fish);
}

// Runs in two modes. Off the spline, the fish turns straight towards its destination until it
// arrives; on the spline, it asks randomWander for a new route whenever the current one is
// finished or no longer valid.
void CSwimGoal::process(float) {
    CFishAiController& c = fishController();
    const bool blocked = hasContact(fish);
    if (!fish->followingSpline) {
        if (c.atDest()) {
            // Switching back here, before the test below, lets the same call choose the next
            // route, since atDest still holds.
            fish->followingSpline = true;
            c.navState = eFishNavArrived;
        } else {
            fish->desiredFacing = delta2Orient(c.desiredDestination - fish->pos.get());
        }
    }
    if (fish->followingSpline && (c.atDest() || c.navState == eFishNavReplan ||
                                  c.navState == eFishNavNewDestination || !splineStarted || blocked))
        c.navState = randomWander() ? eFishNavNewDestination : eFishNavReplan;
    // The gain is per call and does not use the elapsed time. With both recovery terms at 0 it is
    // 0.8 * 0.25 = 0.2, and the last step may end slightly above full stamina.
    if (fish->stamina < fish->fullStamina())
        fish->stamina += (0.8f + fish->attributes.recoveryTerm1 + fish->attributes.recoveryTerm2) * 0.25f;
}

// --- the school goal -----------------------------------------------------------------------

// Offsets in the leader's body frame, multiples of the school's spacing.
namespace {
constexpr float kS = 7.0f;
} // namespace
// Forward is +z, so a positive z lies ahead of the leader. Slot 0 is the leader's own place; slot
// 1, at y = -7 / 4 = -1.75, lies straight below it. A slot's index is what a follower stores and
// later gives back, so the order matters.
const CVector CSchoolGoal::kFormation[kSlots] = {
    {0, 0, 0},
    {0, -kS / 4, 0},
    {kS, 0, 0},
    {-kS, 0, 0},
    {0, 0, -2},
    {0, 0, 2},
    {kS, 0, kS / 2},
    {-kS, 0, kS / 2},
    {-kS / 2, 0, -kS / 2},
    {kS / 2, 0, -kS / 3.0f},
    {-kS / 2, -kS / 3.0f, -kS / 2},
    {kS / 3.0f, -kS / 4, -kS / 2},
    {-kS / 3.0f, kS / 4, -kS / 4},
    {kS / 2, kS / 4, -kS / 4},
    {-kS / 4, -kS / 3.0f, kS / 3.0f},
    {kS / 2, -kS / 4, kS / 2},
    {-kS / 2, 0, kS / 2},
    {kS / 2, -kS / 2, kS / 2},
    {0, 0, kS / 2},
    {0, 0, -kS / 2},
};

// Each fish's goal carries its own slot table, but only the one of a leader is handed out from,
// through getFirstAvail and resetPosition.
CSchoolGoal::CSchoolGoal(CFish* fish) : CSwimGoal(eGoalSchool, fish) {
    for (int i = 0; i < kSlots; ++i) {
        formation[i] = kFormation[i];
        slotFree[i] = true;
    }
    if (fish->territory) territory = fish->territory;
}

// freeSwimmer is the switch for schooling: leave turns it off, and CNodeGoal::leave turns it on
// again after a visit to a node.
float CSchoolGoal::getDesirability() {
    if (fish->lureInterest) return 0.0f;
    return fish->freeSwimmer && !fish->fightJumping ? 2.75f : 0.0f;
}

// Joins the nearest school with a free slot, or else starts one. The fish leads at once if it
// already is a leader or the game is in aquarium mode.
void CSchoolGoal::enter() {
    if (!fish->territory) CSwimGoal::enter();
    if (fish->territory) territory = fish->territory;
    if (!fish->schoolLeader && gameMode() != eGameModeAquarium) {
        // A leader remembered from before is used without a new search, so code that wants a fresh
        // choice must clear it before calling enter.
        if (!leader && gPortalSet) {
            CActor* found[kMaxSearch];
            const int n = gPortalSet->findActorsInVicinity(fish->pos.get(), kSearchRadius, found, kMaxSearch,
                                                           fish->getClassName(), 0xFFFFFFFFu);
            float best = FLT_MAX;
            for (int i = 0; i < n; ++i) {
                CFish* other = static_cast<CFish*>(found[i]);
                const float d = other->pos.get().distanceSqTo(fish->pos.get());
                // The search can return fish that lead nothing, this one included; testing
                // schoolLeader leaves them out.
                if (other->schoolLeader && d < best) {
                    best = d;
                    leader = other;
                }
            }
        }
        if (CSchoolGoal* school = leader ? schoolGoalOf(leader) : nullptr) {
            // The old slot index is offered first, so a fish whose leader vanished takes the same
            // place in its new school if that is free.
            const int slot = school->getFirstAvail(slotIndex, true);
            if (slot != -1) {
                // takenCount has two meanings: in a follower it holds the slot taken, in a leader
                // the number of followers. leave relies on the first when it gives the slot back.
                takenCount = slotIndex = slot;
                slotOffset = formation[slot];
                splineStarted = false;
                schoolTimer = 15.0f + 35.0f * uRand();
                // Makes the leader choose a new route. That raises leaderReplanned, on which the
                // followers lay their splines afresh.
                leader->aiController->navState = eFishNavReplan;
                return;
            }
        }
    }
    lead();
}

// Makes the fish the leader of a school of its own. The record is a node that carries the leader's
// position and orientation, and followers turn their slot offsets into world points through it.
void CSchoolGoal::lead() {
    fish->schoolLeader = true;
    leader = fish;
    if (!fish->schoolRecord) {
        DynamicString error;
        CAINode* record = static_cast<CAINode*>(createActorOfType("CAINode", error));
        if (!record) {
            // Without its record the school has no frame: no school this
            // time; the next enter tries again.
            fish->schoolLeader = false;
            fish->freeSwimmer = false;
            leader = nullptr;
            return;
        }
        const CVector p = fish->pos.get();
        record->setPos(&p, nullptr);
        record->nodeFlags = kRecordFlags;
        fish->schoolRecord = record;
    }
    // The leader sits in slot 0 but is not counted, so the count starts at 0 and the school is
    // full at kSlots - 1.
    takenCount = slotIndex = 0;
    slotFree[0] = false;
    const CVector p = fish->pos.get();
    // A record kept from an earlier time still has its old place, so it is moved to the leader
    // before anyone measures from it.
    fish->schoolRecord->setPos(&p, &fish->dirMat);
    fishController().navState = eFishNavReplan;
    splineStarted = wanderSchool();
    schoolTimer = 15.0f + 35.0f * uRand();
    leaderReplanned = true;
}

// Returns the preferred slot if it is valid and free, else the lowest free one, or -1 when the
// fish does not lead or the school is full. With take false it only asks and changes nothing.
int CSchoolGoal::getFirstAvail(int preferred, bool take) {
    if (!fish->schoolLeader || takenCount >= kSlots - 1) return -1;
    int slot = -1;
    if (preferred >= 0 && preferred < kSlots && slotFree[preferred]) {
        slot = preferred;
    } else {
        for (int i = 0; i < kSlots && slot < 0; ++i)
            if (slotFree[i]) slot = i;
    }
    if (slot >= 0 && take) {
        slotFree[slot] = false;
        ++takenCount;
    }
    return slot;
}

// Gives a follower's slot back to this leader's table. Returns 0 when the fish does not lead or
// the index is out of range, otherwise 1.
int CSchoolGoal::resetPosition(int slot) {
    // A negative slot names no slot (the table has none to free).
    if (!fish->schoolLeader || slot > kSlots - 1 || slot < 0) return 0;
    if (takenCount >= 1) {
        --takenCount;
        slotFree[slot] = true;
    }
    return 1;
}

// Plans the leader's next spline. On the mesh it heads for a random polygon of the territory; off
// it, or with an alligator near, it aims at the current polygon or the closest water instead.
bool CSchoolGoal::wanderSchool() {
    CTerritoryNode* const home = territory;
    if (!home || home->navPolyCount <= 0 || !gNavMesh) return false;
    CFishAiController& c = fishController();
    CVector start = fish->pos.get();
    CVector end = start;
    CVector d;
    SNavPoly* poly = nullptr;
    CVector closest;
    const bool onMesh = gNavMesh->findClosestPoly(start, 0.0f, -1, &poly, &closest, kWaterTerrain, true,
                                                  nullptr, nullptr, 0.0f);
    // Being on the mesh is judged by horizontal distance only, so the fish's depth does not matter
    // here.
    if (onMesh && poly && xzDistance(closest, start) <= kOnMeshTolerance && !c.alligatorNear) {
        poly = randomTerritoryPoly(home);
        if (!poly) return false;
        const CVector random = gNavMesh->getRandomPointInPoly(poly, 0.0f, true);
        // In the aquarium the point is halfway between the polygon's centre and the random point,
        // which keeps the school away from the edges.
        end = gameMode() == eGameModeAquarium ? (poly->center + random) * 0.5f : random;
        // The draw stops 2 below the polygon's top, then is held within 3 of the leader's height:
        // a leader at -10 gets an end between -13 and -7.
        end.y = limit(start.y - kLeaderHeightBand, fRand(poly->bottomHeight, poly->topHeight - 2.0f),
                      start.y + kLeaderHeightBand);
        d = forwardOf(fish);
    } else {
        poly = c.currentPoly;
        if (!poly) {
            CVector found;
            if (gNavMesh->findClosestPoly(start, kRecoveryRadius, -1, &poly, &found, kWaterTerrain, true,
                                          nullptr, nullptr, 0.0f) &&
                poly)
                start = found;
            else
                poly = nullptr;
        }
        if (poly) {
            end = gameMode() == eGameModeAquarium
                      ? (poly->center + gNavMesh->getRandomPointInPoly(poly, 0.0f, true)) * 0.5f
                      : gNavMesh->embedPointInPoly(start, poly, 0.0f, true);
            end.y = limit(poly->bottomHeight, end.y, poly->topHeight);
        } else {
            end = start;
        }
        d = end - start;
        // With no distance between the ends there is no direction to normalize, so a random level
        // heading stands in.
        if (end == start) {
            // Drawn in its own statement because C++ does not fix the order in which arguments are
            // evaluated; two draws in one call could swap x and z between compilers.
            const float z = uRand();
            d = CVector(uRand(), 0.0f, z);
        }
    }
    // A reported collision turns the starting heading round, while the end point stays as chosen.
    // The flag is cleared here so that one collision turns the school only once.
    if (fish->schoolCollisionFlag) {
        d = -forwardOf(fish);
        fish->schoolCollisionFlag = false;
        fish->schoolCollision = CVector(0, 0, 0);
    }
    d.normalize();
    if (gameMode() == eGameModeAquarium) {
        c.setPrimeSplineUngracefully(start, end, d, fish);
        return false;
    }
    return c.setSpline(start, end, d, fish);
}

void CSchoolGoal::process(float) {
    bool blocked = fish->contactCount > 0;
    if (!blocked) {
        const CVector p = fish->pos.get();
        blocked = probe(fish, p, p + forwardOf(fish) * kBlockProbe, "CFish|CSnagVol");
    }
    // A leading fish has itself as leader; any other value, null included, goes the follower's
    // way, which deals with a missing leader.
    if (leader == fish)
        processLeader(blocked);
    else
        processFollower(blocked);
}

void CSchoolGoal::processLeader(bool blocked) {
    CFishAiController& c = fishController();
    // A leader without followers gives up waiting when its timer runs out and enters again. The
    // leader pointer must be null for enter to search. The 10 to 25 set here lasts only if enter
    // finds no slot and cannot start a school, as both outcomes set 15 to 50.
    if (takenCount == 0 && schoolTimer <= 0.0f) {
        fish->clearAlphaStatus();
        schoolTimer = 10.0f + 15.0f * uRand();
        leader = nullptr;
        enter();
        return;
    }
    // The record follows the leader on each call, because followers read their slot positions from
    // it.
    if (fish->schoolRecord) {
        const CVector p = fish->pos.get();
        fish->schoolRecord->setPos(&p, &fish->dirMat);
    }
    blocked = blocked && hasContact(fish);
    if (c.atDest() || !splineStarted || fish->schoolCollisionFlag || blocked ||
        c.navState == eFishNavReplan) {
        splineStarted = wanderSchool();
        if (splineStarted) {
            c.navState = eFishNavNewDestination;
            // This is the signal to followers, who poll it in processFollower. It stays up until a
            // later call of this method finds nothing to replan.
            leaderReplanned = true;
        }
    } else {
        leaderReplanned = false;
    }
}

void CSchoolGoal::processFollower(bool blocked) {
    CFishAiController& c = fishController();
    // The leader may have stopped leading or lost its record. Clearing the pointer makes enter
    // look for another school or start one.
    if (!leader || !leader->schoolLeader || !leader->schoolRecord) {
        leader = nullptr;
        fish->schoolRecord = nullptr;
        enter();
        return;
    }
    CAINode* record = leader->schoolRecord;
    if (blocked && hasContact(fish)) {
        CVector n = contactNormal(fish);
        fish->setSchoolCollision(n);
        // A follower does not dodge alone: its contact makes the leader replan, and the whole
        // school turns.
        leader->aiController->navState = eFishNavReplan;
    }
    const CSchoolGoal* leaderGoal = schoolGoalOf(leader);
    if ((leaderGoal && leaderGoal->leaderReplanned) || !splineStarted) {
        const CVector start = record->b2w(slotOffset);
        // The leader's end point is taken into the record's frame, shifted by the slot offset and
        // taken back. For offset (7, 0, 0) both ends lie 7 to the leader's side, so the follower's
        // path runs beside the leader's.
        const CVector end = record->b2w(record->w2b(leader->splineEnd) + slotOffset);
        c.setSpline(start, end, forwardOf(leader), fish);
        splineStarted = true;
    }
    const CVector slot = record->b2w(slotOffset);
    const float d = slot.distanceTo(fish->pos.get());
    // Despite its name, the field here holds where the slot lies in the follower's own frame. It
    // is set to zero below once the fish is within kSlotNear.
    fish->schoolCollision = fish->w2b(slot);
    // Sharing the leader's parameter keeps the follower level with it along its own spline.
    fish->splineParam = leader->splineParam;
    if (d > kSlotNear) {
        fish->requestedAnimation = motion(fish, "FastSwim");
        leaderReplanned = false;
        if (d > kSlotFar) {
            // A follower more than 5 away aims a little ahead of the leader's parameter: 0.40
            // becomes 0.45, while 0.97 is capped just under 1. Between 1 and 5 away, only the
            // faster animation is chosen.
            fish->splineParam = min(fish->splineParam + kSplinePull, kLastSplineParam);
            CVector p = fish->swimSpline.eval(fish->splineParam);
            c.constrainToDepthRange(p);
            c.setDesiredDestination(p);
        }
    } else {
        leaderReplanned = false;
        fish->requestedAnimation = motion(fish, "SlowSwim");
        fish->schoolCollision = CVector(0, 0, 0);
    }
    fish->followingSpline = true;
    if (slotIndex >= 0 && slotIndex < kSlots) slotOffset = formation[slotIndex];
}

// Takes the fish out of the school. A takenCount of -1 marks a fish without a slot, which simply
// goes on with splines; otherwise the slot is returned and the fish swims straight to a point
// outside the formation.
void CSchoolGoal::leave() {
    CFishAiController& c = fishController();
    fish->freeSwimmer = false;
    if (takenCount == -1) {
        fish->followingSpline = true;
        c.navState = eFishNavReplan;
    } else {
        fish->followingSpline = false;
        c.navState = eFishNavLeftSlot;
        if (leader && leader->schoolRecord) {
            if (CSchoolGoal* school = schoolGoalOf(leader)) school->resetPosition(takenCount);
            // Copied first, because the slot data is cleared before the exit point is worked out.
            CVector o = slotOffset;
            takenCount = slotIndex = -1;
            slotOffset = CVector(0, 0, 0);
            // A little out of formation: further out to the side and down or up.
            o.x += o.x < 0.0f ? -2.0f : 2.0f;
            // A height of exactly 0 counts as low. An offset of (-3.5, 0, -3.5) thus becomes
            // (-5.5, -1, -3.5).
            o.y += o.y > 0.0f ? 1.0f : -1.0f;
            CVector dest = leader->schoolRecord->b2w(o);
            c.constrainToDepthRange(dest);
            c.setDesiredDestination(dest);
        }
    }
    if (fish->schoolLeader) fish->clearAlphaStatus();
}

// --- running away --------------------------------------------------------------------------

float CFishRunAwayGoal::getDesirability() {
    return fish->getIsThreatened() ? priority : 0.0f;
}

// The threat is picked once here, though process reads its current position each time it chooses a
// new point. Clearing fleeing makes the first process choose one at once.
void CFishRunAwayGoal::enter() {
    threat = fish->getThreat();
    fish->requestedAnimation = motion(fish, "FastSwim");
    fleeing = false;
}

void CFishRunAwayGoal::process(float) {
    CFishAiController& c = fishController();
    // Keeps to the chosen point until it is reached or a replan is asked for, so the fish does not
    // change course on each call.
    if (fleeing && !c.atDest() && c.navState != eFishNavReplan) return;
    if (!threat || !gNavMesh) return;
    CVector away = fish->pos.get() - threat->pos.get();
    away.normalize();
    // The point lies straight away from the threat: with the threat at x = 0 and the fish at x =
    // 3, it is x = 13.
    const CVector target = fish->pos.get() + away * kFleeDistance;
    SNavPoly* poly = nullptr;
    CVector point;
    if (!gNavMesh->findClosestPoly(target, kFleeSearch, -1, &poly, &point, kWaterTerrain, false, nullptr,
                                   nullptr, 0.0f) ||
        !poly) {
        // No water close enough to the flight point: the fish slows down, and the next call tries
        // again from the positions then.
        fish->requestedAnimation = motion(fish, "SlowSwim");
        fleeing = false;
        return;
    }
    c.setDesiredDestination(gNavMesh->embedPointInPoly(point, poly, kFleeSearch, false));
    fleeing = true;
}

// --- node goals ----------------------------------------------------------------------------

CNodeGoal::CNodeGoal(EGoalType type, CFish* fish) : CAIGoal(type, fish), fish(fish) {}

// Picks a node of this goal's kind and has the fish take it. Scores are kept between searches and
// only grow, so the lowest belongs to nodes that are near or have seldom been counted or chosen.
// Callers read fish->aiNode straight after a true result.
bool CNodeGoal::findNode() {
    if (!gPortalSet) return false;
    CActor* found[kMaxSearch];
    const CVector p = fish->pos.get();
    const int n =
        gPortalSet->findActorsInVicinity(p, kSearchRadius, found, kMaxSearch, "CAINode", 0xFFFFFFFFu);
    // The prospects kept from earlier searches, less those whose node has been
    // deleted since.
    int filled = 0;
    for (int i = 0; i < kProspects; ++i)
        if (prospects[i].node) prospects[filled++] = prospects[i];
    for (int i = filled; i < kProspects; ++i) prospects[i] = SAINodeProspect();
    for (int i = 0; i < n; ++i) {
        CAINode* node = static_cast<CAINode*>(found[i]);
        if ((node->nodeFlags & static_cast<uint32_t>(getAINodeType())) == 0) continue;
        int k = 0;
        while (k < filled && prospects[k].node != node) ++k;
        if (k == filled) {
            // Once the table is full, new nodes are passed over, but those already in it still get
            // their scores updated.
            if (filled == kProspects) continue;
            prospects[filled++].node = node;
        }
        // The addition is a fraction of the squared search radius: 0 at the node, 0.25 at half the
        // radius and 1 at its edge.
        prospects[k].score += node->pos.get().distanceSqTo(p) / (kSearchRadius * kSearchRadius);
        prospects[k].selectable = node->isAvailable(fish);
    }
    // Ascending score; insertion sort keeps equal scores in their order.
    for (int i = 1; i < filled; ++i) {
        const SAINodeProspect x = prospects[i];
        int j = i;
        for (; j > 0 && prospects[j - 1].score > x.score; --j) prospects[j] = prospects[j - 1];
        prospects[j] = x;
    }
    for (int i = 0; i < filled; ++i) {
        if (!prospects[i].selectable) continue;
        fish->snagNode(prospects[i].node);
        // The penalty outweighs many searches' worth of distance, so the next search prefers other
        // nodes. A node chosen at 0.25 goes to 100.25 and sorts behind one at 1.0.
        prospects[i].score += 100.0f;
        return true;
    }
    return false;
}

void CNodeGoal::enter() {
    CFishAiController& c = *fishControllerOf(fish);
    if (const CTerritoryNode* home = fish->territory) {
        homePoint = home->pos.get();
        const float r = home->getMaxWanderRadius();
        homeRadiusSq = r * r;
    } else {
        homePoint = fish->pos.get();
    }
    // A hooked fish is not put on a spline.
    fish->followingSpline = !fish->hookSet;
    fish->requestedAnimation = motion(fish, "SlowSwim");
    splineStarted = false;
    // The order of the tests matters: findNode must succeed before aiNode is read. A node outside
    // the home radius gets no spline, yet the fish keeps hold of it.
    if (!fish->aiNode && findNode() && fish->aiNode->pos.get().distanceSqTo(homePoint) < homeRadiusSq) {
        c.arriveRadius = 1.0f;
        splineStarted = c.setSpline(fish->pos.get(), fish->aiNode->pos.get(), forwardOf(fish), fish);
    }
}

void CNodeGoal::process(float dt) {
    CFishAiController& c = *fishControllerOf(fish);
    if (!fish->aiNode) {
        // With no node to be had, the fish's own position becomes the destination, so it stays
        // where it is until a later search succeeds.
        c.setDesiredDestination(findNode() ? fish->aiNode->pos.get() : fish->pos.get());
        c.arriveRadius = 1.0f;
        return;
    }
    if (c.atDest()) c.navState = eFishNavArrived;
    fish->processNodeInteraction(dt);
}

void CNodeGoal::leave() {
    CFishAiController& c = *fishControllerOf(fish);
    fish->releaseNode(false);
    fish->setState(eFishStateSwim);
    // Aiming at its own position ends the trip to the node, so the next goal starts without an old
    // destination.
    c.setDesiredDestination(fish->pos.get());
    c.navState = eFishNavArrived;
    fish->requestedAnimation = -1;
    fish->freeSwimmer = true;
}

float CJumpGoal::getDesirability() {
    return fish->fightJumping ? priority : 0.0f;
}

void CJumpGoal::enter() {
    CNodeGoal::enter();
    fish->setState(eFishStateJump);
    // The base enter must come first, since it looks for the node and lays the spline. If that
    // fails, dropping fightJumping brings the goal's desirability to 0. The draw includes both
    // ends and indexes the three names in process.
    if (reachedBySpline())
        fish->jumpAnimationChoice = iRand(0, 2);
    else
        fish->fightJumping = false;
}

void CJumpGoal::process(float dt) {
    CNodeGoal::process(dt);
    // Tested after the base call, which may have just found a new node.
    if (!fish->aiNode) {
        fish->fightJumping = false;
        return;
    }
    static const char* const kJumps[3] = {"Jump_01_FastSwim", "Jump_02_FastSwim", "Jump_03"};
    if (fishControllerOf(fish)->atDest() && fish->jumpAnimationChoice >= 0 && fish->jumpAnimationChoice < 3)
        fish->requestedAnimation = motion(fish, kJumps[fish->jumpAnimationChoice]);
}

void CJumpGoal::leave() {
    CNodeGoal::leave();
    fish->fightJumping = false;
    // The next wait is 90 to 100. updateTimers holds it still while the fish is in the jump state.
    fish->jumpTimer = 90.0f + 10.0f * uRand();
    fish->setState(eFishStateSwim);
}

void CJumpGoal::updateTimers(float dt) {
    if (fish->getState() != eFishStateJump) decrementTimer(fish->jumpTimer, dt);
}

float CFishEatGoal::getDesirability() {
    return fish->hungry ? priority : 0.0f;
}

void CFishEatGoal::enter() {
    CNodeGoal::enter();
    fish->setState(eFishStateFeed);
    // Without a way to the food node the fish stops being hungry, which takes this goal's
    // desirability to 0.
    if (!reachedBySpline()) fish->hungry = false;
}

void CFishEatGoal::process(float dt) {
    CNodeGoal::process(dt);
    if (!fish->aiNode) {
        fish->hungry = false;
        // Losing the node ends the meal as leave does, with a new wait of 30 to 60 before hunger.
        fish->hungerTimer = 30.0f + 30.0f * uRand();
        return;
    }
    if (fishControllerOf(fish)->atDest()) fish->requestedAnimation = motion(fish, "Feed_Surface");
}

void CFishEatGoal::leave() {
    CNodeGoal::leave();
    fish->setState(eFishStateSwim);
    fish->hungry = false;
    fish->hungerTimer = 30.0f + 30.0f * uRand();
}

void CFishEatGoal::updateTimers(float dt) {
    // Hunger does not build up during feeding, so the wait counts only from the end of the meal.
    if (fish->getState() != eFishStateFeed) decrementTimer(fish->hungerTimer, dt);
}
