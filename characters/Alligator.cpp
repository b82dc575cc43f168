// The alligator: set-up under its AI controller, the swim loops, and the
// surface, rouse and dive of each frame.

#include "characters/Alligator.h"

#include <cmath>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "animation/character_info.h"
#include "characters/animal_ai_controller.h"
#include "core/mathutil.h"
#include "entity/actor_group.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "sdk/os.h"

// Keeps the swimmer at a fixed height at the water surface until a nearby vehicle or the hero's
// tackle rouses it, then sinks it once a vehicle comes close. setup prepares the controller and
// the two swim animations before any frame runs. Each frame, process first places the animal by
// its diving flag and only then measures distances and raises alert and diving, so a dive begins
// to show one call later. The alert flag also picks the animation in applyNavAnimation. None of
// these methods lowers either flag again.
int CAlligator::fileVersion = 1;
CEntityClassType CAlligator::registryEntry(
    "CAlligator", []() -> void* { return new CAlligator; }, &CAlligator::fileVersion, 1,
    &CAnimal::registryEntry, sizeof(CAlligator));

namespace {

// setup passes the length of this list as a literal 3 and looks up two of the names again, so a
// change here must be made there too.
const char* kAlligatorAnimations[] = {"NULL", "SWIM", "SWIM_IDLE"};

// The vehicle an angler rides: the human's vehicle, or the boat it drives or fishes from.
CActor* ridden(const CAngler* angler) {
    // The vehicle wins over the boat; with neither the result is null, which process takes as an
    // angler who is not riding.
    return angler->vehicle ? angler->vehicle.get() : static_cast<CActor*>(angler->boat);
}

} // namespace

CAlligator::CAlligator() {
    collisionRadius = kCollisionRadius;
    collisionHeight = kCollisionHeight;
    thinkWhileBusy = 1;
}

void CAlligator::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CAlligator", "CAnimal", -1);
}

bool CAlligator::setup(String& error, CStrList& warnings) {
    modelInstance.setModelName("Alligator.dfm");
    charInfoFilename = "Alligator.cit";
    // These must be set before CAnimal::setup, because createGeom builds the collision cylinder
    // from them.
    collisionRadius = kCollisionRadius;
    collisionHeight = kCollisionHeight;
    // A repeated setup keeps the controller it has. animalAi owns the object and aiController is a
    // second pointer to it; the CAnimal destructor deletes it.
    if (!animalAi) animalAi = new CAnimalAiController(this);
    aiController = animalAi;
    animalAi->setMovementType(eMovementSwim);
    animalAi->swimmer = true;
    if (!CAnimal::setup(error, warnings)) return false;
    if (charInfo && !charInfo->setupAnimations(kAlligatorAnimations, 3, error)) return false;
    // Both tables must be filled before assignMotions, which copies their entries into the motion
    // set.
    setupNavAnimationTable();
    setupStandAnimationTable();
    assignMotions();
    if (const CSkeleton* skeleton = modelInstance.hasSkeleton() ? modelInstance.getSkeletonPtr() : nullptr) {
        swimAnimation = skeleton->findAnimationByName("SWIM", nullptr);
        swimIdleAnimation = skeleton->findAnimationByName("SWIM_IDLE", nullptr);
    }
    animalAi->addGoal(eGoalAnimalSwim);
    thinkWhileBusy = 1;
    return true;
}

void CAlligator::processAutonomy(float dt) {
    // During a turn animation the limit is the heading change the animation itself makes;
    // otherwise it is half a turn per second, about 0.063 radians for a step of 0.02 s.
    maxTurn =
        isPlayingTurnAni() ? std::fabs(quat2euler_L2P(modelInstance.cancelledRotation).heading) : kPi * dt;
    CAnimal::processAutonomy(dt);
}

void CAlligator::processPresentationPostPose(float dt) {
    poseModel();
    positionObjectsIAmCarrying();
    setBox();
    modelInstance.processMorphChannels(dt);
    processVoice(dt);
}

// Replaces the CAnimal version, so its test for a fall from a height does not apply here.
void CAlligator::processAIControls(float) {
    if (isPlayingLockedTransAni() || navigationHoldTime > 0.0f) return;
    applyNavAnimation();
}

void CAlligator::applyNavAnimation() {
    const int wanted = alert ? swimAnimation : swimIdleAnimation;
    // A missing animation (-1) leaves the current one playing, and one already playing is not
    // restarted each frame.
    if (wanted < 0 || modelInstance.channels[0].animation == wanted) return;
    const CSkeletalAnimation* a = modelInstance.getAnimationPtr(wanted);
    const int frames = a ? a->frameCount : 1;
    // The random start frame keeps several alligators from swimming in step. With 90 frames it
    // lies between 0 and 89; an animation that is not found counts as one frame and starts at 0.
    setAnimation(wanted, fRand(0.0f, static_cast<float>(frames - 1)), 0.0f, 0);
}

void CAlligator::process(float dt) {
    CAnimal::process(dt);

    // Held at the surface, or sinking once a dive has begun.
    CVector p = pos.get();
    if (!diving) {
        p.y = kSurfaceHeight;
    } else {
        // The flag lets the splash start once, not on every frame of the dive.
        if (!diveSplashStarted) {
            alligatorSplash();
            diveSplashStarted = true;
            OSReport("%s dives\n", getName());
        }
        // The depth starts at 0.89, the surface offset, so the first step moves y from -0.89 to
        // -1.01 without a jump.
        diveDepth += kDiveStep;
        p.y = -diveDepth;
    }
    CEulerAngles o = orient.get();
    o.pitch = o.bank = 0.0f;
    setPosEulerAngles(&p, &o);

    if (!anglersCollected) {
        anglersCollected = true;
        if (gGameBase) {
            CActorGroup found;
            gGameBase->findActorsByWildcard(&found, "Angler*");
            for (int i = 0; i < found.n(); ++i)
                if (CEntity* e = CEntity::cast(found.get(i), CAngler::registryEntry.hash))
                    anglers.add(static_cast<CAngler*>(e));
        }
    }

    // The hero's tackle, measured from the origin when the hero has no rod.
    CVector lurePos(0, 0, 0), linePos(0, 0, 0);
    CAngler* hero = gHeroCount > 0
                        ? static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash))
                        : nullptr;
    if (CFishingRod* rod = hero ? hero->GetFishingRod() : nullptr) {
        if (rod->lure) lurePos = rod->lure->pos.get();
        if (rod->line) linePos = rod->line->pos.get();
    }
    const bool hasSwimGoal = aiController && aiController->hasGoal(eGoalAnimalSwim);
    for (int i = 0; i < anglers.count; ++i) {
        CAngler* angler = anglers[i];
        CActor* vehicle = ridden(angler);
        anglerInVehicle = vehicle != nullptr;
        // The hero's lure and line count only past this point, so they cannot rouse the animal
        // unless some watched angler is riding.
        if (!anglerInVehicle || !hasSwimGoal) continue;
        const CVector here = pos.get();
        const float boat = here.distanceTo(vehicle->pos.get());
        const float lure = here.distanceTo(lurePos);
        const float line = here.distanceTo(linePos);
        // A boat 60 feet away rouses without a dive, and one at 25 feet does both. A lure at 20
        // feet with the boat at 150 only rouses.
        if (boat < kRouseBoatDistance || lure < kRouseTackleDistance || line < kRouseTackleDistance) {
            if (!alert) OSReport("%s is roused\n", getName());
            alert = true;
            if (boat < kDiveBoatDistance) diving = true;
        }
    }
}
