// The animals' AI controller and swim goal.

#include "characters/animal_ai_controller.h"

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "characters/Animal.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "fish/Territory_Node.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace {

// The difference b - a the short way round the circle, in [-pi, pi].
float shortWay(float a, float b) {
    // From a = 3.0 to b = -3.0 the plain difference is -6.0; adding a full turn makes it about
    // 0.283, so the turn crosses the seam at pi instead of sweeping back round the circle.
    float d = b - a;
    while (d > kPi) d -= k2Pi;
    while (d < -kPi) d += k2Pi;
    return d;
}

// Into [-pi, pi].
float wrapped(float a) {
    while (a > kPi) a -= k2Pi;
    while (a < -kPi) a += k2Pi;
    // A heading of 3.12 plus a step of 0.04 gives 3.16, which comes back as about -3.123, the same
    // direction inside the range.
    return a;
}

} // namespace

CAnimalAiController::CAnimalAiController(CCharacter* owner)
    : CAiControllerBase(owner),
      animal(static_cast<CAnimal*>(CEntity::cast(owner, CAnimal::registryEntry.hash))) {}

// The swim goal uses its animal without testing it, so it is made only when the owner really is
// one; any other request goes to the base.
CAIGoal* CAnimalAiController::createNewGoal(EGoalType type) {
    if (type == eGoalAnimalSwim && animal) return new CAnimalSwimGoal(animal);
    return CAiControllerBase::createNewGoal(type);
}

// The base runs first because its results are then overridden. With animal and destination at one
// height, the direction between them has no vertical part.
void CAnimalAiController::processNavMeshNavigation(float dt) {
    CAiControllerBase::processNavMeshNavigation(dt);
    if (!animal) return;
    const float height = animal->waterHeight();
    CVector p = animal->pos.get();
    p.y = height;
    animal->setPos(&p, nullptr);
    desiredDestination.y = height;
    nextPoint.y = height;
    // Copying the whole vector also replaces the x and z of the path point the base chose.
    nextPoint = desiredDestination;
}

// The time step is ignored, so the turning speed follows the number of calls. With 1.0 radian to
// go, the first call turns 0.08 and the second 0.08 of the remaining 0.92, about 0.074: quick at
// first, then easing in.
void CAnimalAiController::turnToward(CAnimal* a, float) {
    CVector p = a->pos.get();
    p.y = a->waterHeight();
    a->setPos(&p, nullptr);
    const CEulerAngles& want = a->desiredOrientation;
    const CEulerAngles& have = a->appliedOrientation;
    if (want.pitch == have.pitch && want.heading == have.heading && want.bank == have.bank) return;
    CEulerAngles turned(wrapped(have.pitch + kTurnShare * shortWay(have.pitch, want.pitch)),
                        wrapped(have.heading + kTurnShare * shortWay(have.heading, want.heading)), 0.0f);
    a->setPosEulerAngles(nullptr, &turned);
    // Read back from the actor, so the next call starts from the orientation it actually holds.
    a->appliedOrientation = a->orient.get();
}

// --- the swim goal -------------------------------------------------------------------------

CAnimalSwimGoal::CAnimalSwimGoal(CAnimal* animal) : CAIGoal(eGoalAnimalSwim, animal), animal(animal) {}

// The answer is either full priority or nothing. An alerted animal keeps the goal while the timer
// that enter() starts is running; otherwise only the first hero's distance counts.
float CAnimalSwimGoal::getDesirability() {
    if (animal->alert && goalTimer > 0.0f && goalTimer <= kGoalTime) return kPriority;
    CActor* hero = gHeroCount > 0 ? gHeroList[0] : nullptr;
    if (hero && hero->pos.get().distanceTo(animal->pos.get()) < kHeroDistance) return kPriority;
    return 0.0f;
}

// The territory is looked for only until one is found; later entries just restart the timer. A
// node the animal already has is taken with its polygon list as it stands.
void CAnimalSwimGoal::enter() {
    if (!territory) {
        if (CTerritoryNode* own = animal->territory) {
            territory = own;
            const float r = own->getMaxWanderRadius();
            wanderRadiusSq = r * r;
        } else {
            if (!gPortalSet) return;
            const CVector here = animal->pos.get();
            CActor* found[kMaxTerritories];
            // The wide search runs only when the near one finds nothing. The class name filter is
            // what makes the later static_cast to CTerritoryNode valid.
            int n = gPortalSet->findActorsInVicinity(here, kNearTerritory, found, kMaxTerritories,
                                                     "CTerritoryNode", 0xFFFFFFFFu);
            if (n == 0)
                n = gPortalSet->findActorsInVicinity(here, kFarTerritory, found, kMaxTerritories,
                                                     "CTerritoryNode", 0xFFFFFFFFu);
            CActor* nearest = nullptr;
            float nearestSq = 0.0f;
            for (int i = 0; i < n; ++i) {
                const float d = found[i]->pos.get().distanceSqTo(here);
                if (!nearest || d < nearestSq) {
                    nearest = found[i];
                    nearestSq = d;
                }
            }
            if (!nearest) return; // searched again at the next entry
            CTerritoryNode* t = static_cast<CTerritoryNode*>(nearest);
            animal->territory = t;
            const float r = t->getMaxWanderRadius();
            wanderRadiusSq = r * r;
            const CVector centre = t->pos.get();
            // Only a polygon's centre is tested, so one that straddles the edge of the territory
            // counts whole or not at all.
            auto water = [&](const SNavPoly& poly) {
                return gNavMesh->isPolyUsable(&poly, kWaterTerrain) &&
                       poly.center.distanceSqTo(centre) < wanderRadiusSq;
            };
            // Two passes with the same test: the first counts so the list can be sized, the second
            // fills exactly that many entries.
            int count = 0;
            if (gNavMesh)
                for (int i = 0; i < gNavMesh->numPolys; ++i)
                    if (water(gNavMesh->polys[i])) ++count;
            t->navPolys.n(count);
            int k = 0;
            if (gNavMesh)
                for (int i = 0; i < gNavMesh->numPolys; ++i)
                    if (water(gNavMesh->polys[i])) t->navPolys[k++] = i;
            t->navPolyCount = count;
            territory = t;
        }
    }
    goalTimer = kGoalTime;
}

void CAnimalSwimGoal::leave() {
    animal->alert = false;
    animal->diving = false;
    animal->diveSplashStarted = false;
    animal->diveDepth = CAnimal::kDiveDepth;
    goalTimer = 1.0f;
}

void CAnimalSwimGoal::process(float dt) {
    CAiControllerBase& c = controller();
    if (c.atDest()) {
        c.navState = eNavAtDestination;
    } else {
        CAngler* hero = gHeroCount > 0
                            ? static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash))
                            : nullptr;
        CFishingRod* rod = hero ? hero->GetFishingRod() : nullptr;
        const CVector forward = animal->b2i(kUnitVectorZ);
        // With the rod in this cast state and the lure in the half-space ahead (positive dot
        // product), the desired orientation is left alone, so the animal stops steering at its
        // destination.
        if (rod && static_cast<int>(rod->getCastState()) == 3 && rod->lure &&
            (rod->lure->pos.get() - animal->pos.get()) * forward > 0.0f) {
            c.navState = eNavNoPath;
        } else {
            animal->desiredOrientation = delta2Orient(c.desiredDestination - animal->pos.get());
        }
    }
    // Drawn after the steering above, so a new destination first affects the heading on the next
    // call.
    if (animal->pos.get().distanceTo(c.desiredDestination) < kArriveDistance) randomWander();
    static_cast<CAnimalAiController&>(c).turnToward(animal, dt);
}

// Both the drawn entry and the polygon index it holds are range-checked before use. On failure
// nothing has been changed, and the old destination stands.
bool CAnimalSwimGoal::randomWander() {
    const CTerritoryNode* home = territory;
    if (!home || home->navPolyCount <= 0 || !gNavMesh) return false;
    const int entry = iRand(0, home->navPolyCount - 1);
    if (entry >= home->navPolys.count) return false;
    const int index = home->navPolys[entry];
    if (index < 0 || index >= gNavMesh->numPolys) return false;
    CVector p = gNavMesh->getRandomPointInPoly(&gNavMesh->polys[index], 1.0f, false);
    p.y = animal->waterHeight();
    CAiControllerBase& c = controller();
    c.setDesiredDestination(p);
    c.navState = eNavDestinationSet;
    c.nextPoint = p;
    return true;
}
