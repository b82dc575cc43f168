// The computer anglers' AI controller and its drive goal.

#include "characters/npc_ai_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "animation/skeleton.h"
#include "characters/ainode.h"
#include "core/mathutil.h"
#include "core/strutil.h"
#include "entity/actor_group.h"
#include "entity/game_base.h"
#include "fish/FishTables.h"
#include "fish/Fish_Spawner.h"
#include "fish/wiiwater.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "ui/InGameMenu.h"

// Gives a computer angler its animations and its drive goal, which steers a boat between nodes,
// fishes at them, talks to the player and races. getDesirability boards the boat and reserves a
// node through findAINode, enter copies the boat and target, and process then runs one frame.
// Within process the order matters: distances come first, then talk, then fishing or the race
// node, and last steering, reversing, throttle and boat state, because the later steps read what
// the earlier ones set. Timers lowered in updateTimers pace casting, looking, reversing and the
// accept dialog. The talk also controls the fishing: an offered challenge holds back casts, and a
// player who returns too often sends the angler to another node.
const char* const CNPCAiController::kMotionNames[kMotionCount] = {
    "angler_idle",
    "angler_waiting",
    "NPC_IDLE",
    "NPC_WAVE",
    "NPC_behindCounter",
    "NPC_UNDERHAND_CAST_LEFTSIDE",
    "NPC_UNDERHAND_CAST_RIGHTSIDE",
    "NPC_OVERHAND_CAST",
    "NPC_PULLBACK",
    "NPC_REEL",
    "DRIVE_BOAT_LEFT",
    "DRIVE_BOAT_NEUTRAL",
    "DRIVE_BOAT_RIGHT",
};

// The cast leaves angler null when the owner is no CAngler. The goal's entry points test for that,
// and getDesirability then answers 0, so the drive goal does not ask to run.
CNPCAiController::CNPCAiController(CCharacter* owner)
    : CAiControllerBase(owner),
      angler(static_cast<CAngler*>(CEntity::cast(owner, CAngler::registryEntry.hash))) {
    std::fill(std::begin(motions), std::end(motions), -1);
    // The drive goal steers straight at its node's position, with no path between.
    pathfindingDisabled = true;
}

CAIGoal* CNPCAiController::createNewGoal(EGoalType type) {
    if (type == eGoalDrive) return new CDriveGoal(owner, this);
    return CAiControllerBase::createNewGoal(type);
}

// Must run before a goal uses motions, since until then each entry is -1. Without a model or
// skeleton the entries stay -1. The first selection bypasses setCurrentMotion, so it happens even
// if the index equals the old one.
void CNPCAiController::assignMotions() {
    CDeformableModelInstance* model = owner ? owner->getDFMInstancePtr() : nullptr;
    const CSkeleton* skeleton = model && model->hasSkeleton() ? model->getSkeletonPtr() : nullptr;
    char ignored[256];
    for (int i = 0; i < kMotionCount; ++i)
        motions[i] = skeleton ? skeleton->findAnimationByName(kMotionNames[i], ignored) : -1;
    currentMotion = motions[eMotionAnglerIdle];
    if (owner) owner->selectAnimation(currentMotion, 0);
}

// Takes an animation index out of motions, not an EMotion value. The early return lets a goal ask
// for the same motion in successive frames without selecting it again.
void CNPCAiController::setCurrentMotion(int index) {
    if (index == currentMotion) return;
    currentMotion = index;
    if (owner) owner->selectAnimation(index, 0);
}

// Plain character order decides the route, so "AINode10" comes before "AINode2"; numbers in node
// names need leading zeros to sort by value.
int aiNPCNodeSort(CAINode* const* a, CAINode* const* b) {
    return std::strcmp((*a)->name, (*b)->name);
}

// --- the challenge table -------------------------------------------------------------------

namespace {

constexpr int kChallengeTypes = 5;

// The offer texts of each type (the second may be absent) and the highest
// goal value drawn for it.
struct SChallenge {
    const char* texts[2];
    int textCount;
    int maxGoal;
};
constexpr SChallenge kChallenges[kChallengeTypes] = {
    {{"Hey buddy,I bet I can catch more fish in 10 minutes than you can.",
      "Good fishing today. Care for a friendly wager? I bet I can bring in more fish than you in 10 "
      "minutes."},
     2,
     6},
    {{"The fish are really biting today. Let's see who can bring the biggest one aboard. Only the first one "
      "counts.",
      "Hello there. Up for a challenge? Let's see who gets the biggest fish with the next cast."},
     2,
     8},
    {{"Hey! How's it going? Care to test your fishing skills? Do you think you can catch a fish faster than "
      "me?",
      "Hey there! Care to test your fishing skills? Who do you think can bring in a fish faster; me or you?"},
     2,
     8},
    {{"Hello there! Care to test your casting skills? I challenge you to a casting contest!", nullptr}, 1, 3},
    // The apostrophe of "Let's" is the single byte 0x92 the message font draws as a right quote.
    {{"Hey there! Do you think you can catch fish faster than me? Give it a shot!",
      "Hey there! Who do you think can bring them aboard faster...you or me? Let\x92s give it a shot!"},
     2,
     5},
};

// The one species a goal value of types 1 to 3 asks for (index goal - 1).
constexpr int32_t kOneSpecies[8] = {eLMBass,  eSMBass, eStripedBass,  eSpottedBass,
                                    eWalleye, eMusky,  eNorthernPike, eCatfish};

// Type 5's goal values: every species listed must be on the lake.
struct SSpeciesSet {
    int32_t species[4];
    int count;
};
constexpr SSpeciesSet kType5Species[5] = {
    {{eLMBass, eSMBass}, 2},
    {{eLMBass, eSMBass, eSpottedBass}, 3},
    {{eLMBass, eSMBass, eSpottedBass, eStripedBass}, 4},
    {{eBlackCrappie, eWhiteCrappie}, 2},
    {{eMusky, eNorthernPike}, 2},
};

constexpr const char* kGreeting = "Hey, how's it going?!";
constexpr const char* kRebuff = "Hey buddy, go find your own fish!";
constexpr const char* kWarning = "Hey, watch it!";

void showMessage(const char* text, int slot) {
    if (gGame)
        gGame->displayMessage(text, -1.0f, slot, -1, -1, eTextAlignCenter, false, 0xFFFFFFFF, nullptr, 0.5f);
}

int gameMode() {
    return gGame ? gGame->getGameMode() : eGameModeNone;
}

bool fishingAllowed() {
    return gGame && gGame->allowFishing();
}

// The height difference counts too, so the range tests that use this compare full 3D distances.
float flatDistance(const CVector& a, const CVector& b) {
    return (a - b).length();
}

} // namespace

// Static because the accept dialog's callback is a plain function with no goal object; it reads
// the type drawn last from here.
int32_t CDriveGoal::sm_iChallengeType = 0;

CDriveGoal::CDriveGoal(CCharacter* owner, CNPCAiController* controller)
    : CAIGoal(eGoalDrive, owner), controller(controller) {}

bool CDriveGoal::fishingForbidden() const {
    const int mode = gameMode();
    return (mode == eGameModeTournament || mode == eGameModeInvitational) && !fishingAllowed();
}

bool CDriveGoal::playerDriving() const {
    return player && player->getState() == CAngler::eAnglerDriving;
}

void CDriveGoal::holster(bool away) {
    if (controller->angler) controller->angler->holsterWeapon(away);
}

// Only centres the throttle and rudder. The boat's state is left alone, so a boat that is fishing
// stays in its fishing state.
void CDriveGoal::stopEngine(float dt) {
    if (!boat) return;
    boat->getBoatDef()->setAccelerationAnalog(0.0f, 0.0f, boat->state, dt);
    boat->getBoatDef()->setSteeringAnalog(0.0f, boat->state, dt);
}

bool CDriveGoal::currentAnimationEnded() const {
    const CDeformableModelInstance* model = owner->getDFMInstancePtr();
    if (!model || !model->hasSkeleton()) return false;
    const CSkeletalAnimation* animation = model->getCurrentAnimationPtr(0);
    // Exactly the end frame: a frame that steps past it does not count.
    return animation && model->channels[0].frame == animation->getEndFrame();
}

// --- desirability, node choice, entering and leaving ------------------------------------

float CDriveGoal::getDesirability() {
    CAngler* angler = controller->angler;
    if (!angler) return 0.0f;
    if (!angler->boat && !angler->TryToEnterVehicle()) return 0.0f;
    // A goal without a node answers 0 even in the call that finds one; the priority is returned
    // from the next call on. This way enter has a currentNode to read.
    if (currentNode) return priority;
    const int mode = gameMode();
    if (mode == eGameModeRace) {
        if (gGame && gGame->hasCountDownFinished()) findAINode();
    } else if (mode == eGameModeTournament || mode == eGameModeInvitational) {
        if (fishingAllowed()) findAINode();
    } else {
        findAINode();
    }
    return 0.0f;
}

// Picks the next node and reserves it for the owner. If no candidate qualifies, currentNode keeps
// its old value. The candidates are gathered on the first call and again after leave; a node
// unavailable at that moment is not in the list, and the others are tested again at each pick.
void CDriveGoal::findAINode() {
    if (!gGameBase) return;
    if (!nodesGathered) {
        nodesGathered = true;
        CActorGroup found;
        gGameBase->findActorsByWildcard(&found, "AINode*");
        Array<CAINode*> nodes;
        for (int i = 0; i < found.n(); ++i) {
            auto* node = static_cast<CAINode*>(CEntity::cast(found.get(i), CAINode::registryEntry.hash));
            if (node && (node->nodeFlags & kNodeTypeBit) && node->isAvailable(owner)) nodes.add(node);
        }
        nodes.sort(&aiNPCNodeSort);
        for (CAINode* node : nodes) candidateNodes.add(node);
    }
    for (CAINode* node : candidateNodes) {
        // Starts a new lap once each candidate has been used. With A, B and C available, the picks
        // are A, B, C; at the next call the count is 3 of 3, the list is emptied and A is picked
        // again. The currentNode test below stops the last node from being chosen twice running.
        if (visitedNodes.count == candidateNodes.count) visitedNodes.empty();
        if (!node) continue;
        if (!(node->nodeFlags & kNodeTypeBit) || node == currentNode || !node->isAvailable(owner)) continue;
        if (std::find(visitedNodes.begin(), visitedNodes.end(), node) != visitedNodes.end()) continue;
        currentNode = node;
        node->setStatus(CAINode::eAINodeReserved, owner);
        visitedNodes.add(node);
        return;
    }
}

// Needs the node that getDesirability found. The 10 seconds on stuckCheckTimer let the boat gather
// speed before processReverseDriving may take a slow boat for a stuck one.
void CDriveGoal::enter() {
    if (!currentNode) return;
    target = currentNode->pos.get();
    if (gWater) target.y = gWater->surfaceHeight;
    CAngler* angler = controller->angler;
    boat = angler ? angler->boat : nullptr;
    stuckCheckTimer = 10.0f;
    if (angler) angler->npcDriveStarted = true;
}

// lakeSpecies must be emptied together with speciesCounted, or the recount after the next enter
// would add the same species again. visitedNodes is kept, so the route goes on with nodes not used
// yet.
void CDriveGoal::leave() {
    currentNode = nullptr;
    boat = nullptr;
    nodesGathered = false;
    speciesCounted = false;
    dialogDone = false;
    warned = false;
    lakeSpecies.empty();
}

void CDriveGoal::updateTimers(float dt) {
    // Other methods compare some of these timers with exactly 0.0f, so the countdown has to stop
    // at zero and not run below it.
    for (float* t :
         {&castDelay, &reelCycle, &reverseTimer, &challengeMessageTimer, &stuckCheckTimer, &lookAtTimer})
        decrementTimer(*t, dt);
}

void CDriveGoal::countTotalSpawners() {
    if (!gGameBase) return;
    int counts[kSpeciesCount] = {};
    CActorGroup found;
    gGameBase->findActorsByWildcard(&found, "FishSpawner*");
    for (int i = 0; i < found.n(); ++i) {
        const auto* spawner =
            static_cast<const CFishSpawner*>(CEntity::cast(found.get(i), CFishSpawner::registryEntry.hash));
        // The range test guards the index into counts. Counting first and adding afterwards puts a
        // species into lakeSpecies once, however many spawners it has.
        if (spawner && spawner->fishClass >= 0 && spawner->fishClass < kSpeciesCount)
            ++counts[spawner->fishClass];
    }
    for (int species = 0; species < kSpeciesCount; ++species)
        if (counts[species] > 0) lakeSpecies.add(species);
}

// --- the frame -----------------------------------------------------------------------------

void CDriveGoal::process(float dt) {
    CAngler* angler = controller->angler;
    if (!angler || !boat) return;
    if (!speciesCounted) {
        speciesCounted = true;
        countTotalSpawners();
    }
    processAcceptDialog();

    player = static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
    const CVector boatPos = boat->pos.get();
    // Without a player the huge distance counts as far away, so the talk is reset and the casting
    // is not interrupted.
    distanceToPlayer = player ? flatDistance(boatPos, player->pos.get()) : 1.0e20f;
    if (distanceToPlayer <= kNearPlayer) {
        processNPCLookAt();
        processDialog();
    } else {
        resetProcessDialog();
    }

    const bool race = gameMode() == eGameModeRace;
    distanceToTarget = flatDistance(boatPos, target);
    if (distanceToTarget <= kNearTarget && currentNode && !race && fishingAllowed())
        processNPCFishing(dt);
    else
        fishing = false;
    if (race) processFindRacingNode();
    // processNPCFishing clears fishing when its casts are used up, so in that same frame control
    // falls through to here and the boat already heads for the next node.
    if (fishing) return;

    fishingStarted = false;
    castsMade = 0;
    greetingCount = 0;
    if (currentNode) target = currentNode->pos.get();

    if (!race && stopNPCProcessing() && !fishing) {
        stopEngine(dt);
        return;
    }

    // The rudder: the angle from the boat's heading to the target; one past
    // half a turn is negated, not wrapped.
    CVector dir = target - boatPos;
    dir.y = 0.0f;
    dir = setLength(dir, 1.0f);
    const CVector facing = boat->b2i(CVector(0.0f, 0.0f, 1.0f));
    const float heading = std::atan2(facing.x, facing.z);
    const CVector forward(std::sin(heading), 0.0f, std::cos(heading));
    // Both angles are measured from the x axis toward z. A boat facing +z (pi/2) with its target
    // toward +x (0) gets a steering of +pi/2; a target dead ahead gives 0.
    steering = std::atan2(forward.z, forward.x) - std::atan2(dir.z, dir.x);
    if (steering < -kPi || steering > kPi) steering = -steering;

    processReverseDriving();

    if (race) {
        // The count is 0 when no node has been picked since the list was created or last emptied.
        // The boat is then halted and the throttle code below is skipped.
        if (visitedNodes.count == 0) {
            boat->stopBoat();
            boat->disableDrifterCollision();
            return;
        }
        processBoatRacing();
    } else if (!reversing) {
        if (fishingForbidden()) {
            throttle = 0.0f;
            steering = 0.0f;
        } else {
            throttle = fRand(0.5f, 0.9f);
        }
    }

    const int state = boat->GetState();
    if (state == CBoat::eBoatIdling || state == CBoat::eBoatTrolling) {
        holster(true);
        boat->setDriver(angler,
                        state == CBoat::eBoatIdling ? CBoat::eBoatForward : CBoat::eBoatStartingFromTrolling);
    }
    const float speed = boat->GetSpeed();
    // Idling needs both a slow boat and no throttle: at speed 0.5 with throttle 0 it idles, with
    // throttle 0.7 it goes forward. At exactly 0 with throttle applied the state is left as it is.
    if (std::fabs(speed) < 1.0f && throttle == 0.0f) {
        boat->SetState(CBoat::eBoatIdling);
    } else if (speed > 0.0f) {
        holster(true);
        boat->SetState(CBoat::eBoatForward);
    } else if (speed < 0.0f) {
        holster(true);
        boat->SetState(CBoat::eBoatReverse);
    }
    boat->getBoatDef()->setAccelerationAnalog(throttle, 0.0f, boat->state, dt);
    boat->getBoatDef()->setSteeringAnalog(steering, boat->state, dt);
}

bool CDriveGoal::stopNPCProcessing() const {
    return player && flatDistance(player->pos.get(), target) <= kPlayerParked;
}

void CDriveGoal::processReverseDriving() {
    if (fishingForbidden()) return;
    if (gameMode() == eGameModeRace && visitedNodes.count == 0) return;
    if (fishing || stuckCheckTimer != 0.0f || !boat) return;
    const float speed = boat->GetSpeed();
    // A boat at 0 to under 2 once stuckCheckTimer has run out counts as stuck and backs up for 4
    // seconds. A speed below 0 is already reverse motion and does not trigger it.
    if (speed >= 0.0f && speed < 2.0f && !reversing && visitedNodes.count > 0 && reverseTimer == 0.0f) {
        reverseTimer = 4.0f;
        reversing = true;
    }
    if (!reversing) return;
    throttle = -1.0f;
    steering = 0.0f;
    // Ending the manoeuvre here, before process chooses the throttle, lets that frame already
    // replace the -1 with forward throttle. The 3 seconds give the boat time to pick up speed
    // before it can be judged stuck again.
    if (reverseTimer == 0.0f) {
        reversing = false;
        stuckCheckTimer = 3.0f;
    }
}

// --- fishing at a spot -----------------------------------------------------------------------

void CDriveGoal::processNPCFishing(float dt) {
    CAngler* angler = controller->angler;
    if (!fishingStarted) {
        boat->SetState(CBoat::eBoatStoppingIntoTrolling);
        boat->setFishing(angler, 0);
        holster(false);
        castDelay = 5.0f;
        reelCycle = fRand(5.0f, 12.0f);
        castStyle = iRand(1, 3);
        castsToMake = iRand(2, 20);
        fishingStarted = true;
    }
    // One frame at the spot. Casting and reeling alternate through castingDone until castsMade
    // reaches castsToMake, then the block at the end moves on to another node. Setting both counts
    // to 0, as processDialog does, ends the stay at once.
    if (castsMade != castsToMake) {
        const bool playerFar = distanceToPlayer > kNearPlayer;
        // castDelay starts at 5, so the first cast begins about 4 seconds after arrival. A nearby
        // player or an open offer pauses the casting; castAnimationStarted is kept meanwhile, so a
        // cast under way is not selected anew afterwards.
        if (castDelay < 1.0f && !castingDone && playerFar && !challengeOffered) {
            if (!castAnimationStarted) {
                const int motion = castStyle == 1   ? CNPCAiController::eMotionOverhandCast
                                   : castStyle == 2 ? CNPCAiController::eMotionUnderhandCastLeft
                                                    : CNPCAiController::eMotionUnderhandCastRight;
                controller->setCurrentMotion(controller->motions[motion]);
                castAnimationStarted = true;
            }
            if (currentAnimationEnded()) {
                ++castsMade;
                controller->setCurrentMotion(controller->motions[CNPCAiController::eMotionIdle]);
                castingDone = true;
                castStyle = iRand(1, 3);
                castAnimationStarted = false;
            }
        }
        // A reelCycle of 5 to 12 falls below 1 after about 4 to 11 seconds. The end of the reel
        // animation clears castingDone, which allows the next cast.
        if (castDelay < 1.0f && reelCycle < 1.0f && !challengeOffered && playerFar) {
            setLookStraight();
            if (!reelAnimationStarted) {
                const int motion = reelStyle == 1 || reelStyle == 2 ? CNPCAiController::eMotionPullback
                                                                    : CNPCAiController::eMotionReel;
                controller->setCurrentMotion(controller->motions[motion]);
                reelAnimationStarted = true;
            }
            if (currentAnimationEnded()) {
                // Styles 1 and 2 play the pullback and 3 to 10 the reel, so two of the ten values
                // pull back.
                reelStyle = iRand(1, 10);
                castingDone = false;
                reelCycle = fRand(5.0f, 12.0f);
                reelAnimationStarted = false;
            }
        }
        fishing = true;
        stopEngine(dt);
        return;
    }
    holster(true);
    boat->setDriver(angler, CBoat::eBoatStartingFromTrolling);
    if (currentNode) currentNode->setStatus(CAINode::eAINodeFree, owner);
    // currentNode still names the node just freed, which keeps findAINode from handing the same
    // one straight back.
    findAINode();
    fishing = false;
    castDelay = 0.0f;
    controller->setCurrentMotion(controller->motions[CNPCAiController::eMotionIdle]);
    fishingStarted = false;
    castingDone = false;
    castsToMake = iRand(2, 20);
    castsMade = 0;
    greetingCount = 0;
    stuckCheckTimer = 5.0f;
}

// --- looking and talking -------------------------------------------------------------------

void CDriveGoal::setLookStraight() {
    CAngler* angler = controller->angler;
    CDeformableModelInstance* model = angler->getDFMInstancePtr();
    float yaw = 0.0f;
    const int head = angler->lookAtHeadBone;
    if (model && model->hasSkeleton() && head >= 0 && head < model->boneCount) {
        const CQuat q = model->getBoneOrientInParentBoneSpace(head);
        // The yaw of the rotation about the vertical axis.
        yaw = std::atan2(2.0f * (q.w * q.y + q.x * q.z), 1.0f - 2.0f * (q.y * q.y + q.x * q.x));
    }
    // The head's own yaw is halved: a head turned by 0.4 radians passes 0.2. With no skeleton or
    // valid head bone the yaw is 0. The angler must not be null here; process has already checked
    // it.
    angler->setLookAt(1.0f, 0.5f * yaw, 0.0f);
}

void CDriveGoal::processNPCLookAt() {
    if (!fishing || !player || distanceToPlayer > kNearPlayer) return;
    CAngler* angler = controller->angler;
    if (!lookAtArmed) {
        lookAtTimer = fRand(3.0f, 7.0f);
        lookAtArmed = true;
    }
    // While the timer runs the head follows the player, then it looks straight. If the player is
    // not driving, disarming starts a new period of 3 to 7 seconds in the next frame; if the
    // player is driving, the head stays straight until the talk disarms it.
    if (lookAtTimer > 0.0f) {
        const CVector toPlayer = player->pos.get() - angler->pos.get();
        const CVector facing = angler->b2i(CVector(0.0f, 0.0f, 1.0f));
        // Wrapping takes the short way round: headings of 3.0 and -3.0 differ by 6.0, which
        // becomes about -0.28.
        const float difference = wrapPi(std::atan2(toPlayer.x, toPlayer.z) - std::atan2(facing.x, facing.z));
        angler->setLookAt(0.4f, -difference, 0.0f);
        return;
    }
    setLookStraight();
    if (!playerDriving()) lookAtArmed = false;
}

void CDriveGoal::processDialog() {
    if (dialogDone || !fishingStarted || !playerDriving()) return;
    // On this level the challenges are held back until the tutorial is finished; the greetings
    // still appear.
    const bool tutorialLevel = gameMode() == eGameModeNone &&
                               stristr(gGameBase ? gGameBase->levelName : "", "amistad") &&
                               !(gGame && gGame->tutorialFinished());
    if (!tutorialLevel) processSpotChallenge();
    if (greetingCount < kGreetings && !challengeOffered) {
        if (greetingCount == kGreetings - 1) {
            showMessage(kRebuff, 0);
        } else {
            showMessage(kGreeting, 0);
            controller->setCurrentMotion(controller->motions[CNPCAiController::eMotionWave]);
        }
        dialogDone = true;
        lookAtArmed = false;
        ++greetingCount;
    } else if (greetingCount >= kGreetings && !challengeOffered) {
        // The player has come back after the rebuff. Equal counts make processNPCFishing, which
        // runs later in the same frame, leave this spot.
        castsToMake = 0;
        castsMade = 0;
        greetingCount = 0;
    }
    if (distanceToPlayer <= kWarnPlayer && !warned && fishingStarted && !challengeOffered &&
        playerDriving()) {
        showMessage(kWarning, 0);
        warned = true;
        lookAtArmed = false;
    }
}

void CDriveGoal::resetProcessDialog() {
    setLookStraight();
    dialogDone = false;
    warned = false;
    // An offer outlives the player's moving away while its message timer runs, so the accept
    // dialog can still open. Only after that may a new one be made.
    if (challengeMessageTimer == 0.0f) {
        challengeOffered = false;
        acceptDialogShown = false;
    }
    lookAtArmed = false;
}

bool CDriveGoal::lakeHasChallengeSpecies(int type, int goal) const {
    auto has = [this](int32_t species) {
        return std::find(lakeSpecies.begin(), lakeSpecies.end(), species) != lakeSpecies.end();
    };
    switch (type) {
    case 1:
        // Goal 6 of type 1 accepts either crappie, so it must be answered before the shared table,
        // where goal 6 is eMusky. Goal 4 of types 1 to 3 reads index 3, eSpottedBass.
        if (goal == 6) return has(eWhiteCrappie) || has(eBlackCrappie);
        [[fallthrough]];
    case 2:
    case 3:
        return goal >= 1 && goal <= 8 && has(kOneSpecies[goal - 1]);
    case 4:
        return true;
    case 5: {
        if (goal < 1 || goal > 5) return false;
        // Goal 3 reads index 2 and so needs all four bass species on the lake; a single missing
        // one rejects it.
        const SSpeciesSet& set = kType5Species[goal - 1];
        for (int i = 0; i < set.count; ++i)
            if (!has(set.species[i])) return false;
        return true;
    }
    default:
        return false;
    }
}

void CDriveGoal::processSpotChallenge() {
    dialogDone = true;
    const float r = fRand(1.0f, 100.0f);
    if (!gGame || gGame->spotChallengeEvent.isEmpty() || gGame->spotCastingEvent.isEmpty()) return;
    const int mode = gameMode();
    // Only a draw below 30 out of 1 to 100 can lead to an offer, roughly three in ten. Tournaments
    // and invitationals make none, nor does a challenge already running.
    if (r >= 30.0f || challengeOffered || gGame->challengeStarted() || mode == eGameModeTournament ||
        mode == eGameModeInvitational)
        return;
    const int type = iRand(1, kChallengeTypes);
    sm_iChallengeType = type;
    const SChallenge& challenge = kChallenges[type - 1];
    // A type with one text takes index 0, so its null second entry is never shown.
    const char* text = challenge.texts[challenge.textCount == 2 ? iRand(1, 2) - 1 : 0];
    const int goal = iRand(1, challenge.maxGoal);
    // A goal the lake cannot meet drops the offer without a second draw, before the game's
    // challenge or goal type is touched.
    if (!lakeHasChallengeSpecies(type, goal)) return;
    gGame->setChallengeType(type);
    gGame->setGoalType(goal);
    showMessage(text, 5);
    challengeMessageTimer = 7.0f;
    challengeOffered = true;
}

void CDriveGoal::processAcceptDialog() {
    // The timer starts at 7, so the dialog opens about 6 seconds after the offer text.
    // acceptDialogShown keeps it from opening again in the frames left below 1.
    if (!(challengeMessageTimer > 0.0f && challengeMessageTimer < 1.0f) || !challengeOffered ||
        acceptDialogShown)
        return;
    if (gInGameDialog)
        gInGameDialog->enableDialog(1, &acceptChanllegeDialogCallBack, "  Accept?", "", nullptr, nullptr,
                                    true, false, false);
    acceptDialogShown = true;
    if (gGame) gGame->setCastingAllowed(false);
}

void CDriveGoal::acceptChanllegeDialogCallBack() {
    if (!gGame) return;
    if (gInGameDialog && gInGameDialog->answer == eUserSelectionYes) {
        // Casting was already blocked when the dialog opened. A yes keeps it blocked and runs the
        // event, the casting one for type 4; any other answer allows casting again and clears both
        // types.
        gGame->setCastingAllowed(false);
        const CEventCommand& event =
            sm_iChallengeType == 4 ? gGame->spotCastingEvent : gGame->spotChallengeEvent;
        event.executeCommand(nullptr);
    } else {
        gGame->setCastingAllowed(true);
        gGame->setChallengeType(0);
        gGame->setGoalType(0);
    }
}

// --- racing --------------------------------------------------------------------------------

void CDriveGoal::processFindRacingNode() {
    // Lasts for one frame: it stops processBoatRacing, which runs later in the frame, from turning
    // the boost back on just after it was dropped near a node.
    boostDropped = false;
    if (distanceToTarget > kRaceNodeReach || !currentNode || !boat) return;
    if (boat->speedBoost) {
        boat->speedBoost = false;
        boostDropped = true;
    }
    if (!currentNode->m_bMustPass) {
        findAINode();
        return;
    }
    const float boatHalf = 0.5f * (boat->boundingBox.max.x - boat->boundingBox.min.x);
    const CBoundingBox3D& gate = currentNode->boundingBox;
    const float gateQuarter = 0.25f * (gate.max.x - gate.min.x);
    // A must-pass node needs a closer approach than the general reach. With a boat 8 wide and a
    // gate 40 wide, the boat's centre must come within 4 + 10 = 14 of the target.
    if (distanceToTarget <= boatHalf + gateQuarter) findAINode();
}

void CDriveGoal::processBoatRacing() {
    if (reversing || !boat) return;
    CBoat* playerBoat = player ? player->boat : nullptr;
    if (!playerBoat) {
        throttle = 1.0f;
        return;
    }
    const CVector rel = playerBoat->pos.get() - boat->pos.get();
    // Positive when the player is ahead, measured along the player's heading. With the player at z
    // 50 facing +z, a rival at z 20 gets +30 and may boost; one at z 90 gets -40 and loses the
    // boost.
    const float along = rel.dotProduct(playerBoat->b2i(CVector(0.0f, 0.0f, 1.0f)));
    if (along <= 0.0f)
        boat->speedBoost = false;
    else if (!boostDropped && playerBoat->GetState() != CBoat::eBoatStopping)
        boat->speedBoost = true;
    const bool easy = gPlayerProfile && gPlayerProfile->difficulty == eDifficultyArcade;
    // Easing off to 0.8 needs all three: a gap above kRaceEaseOff, the rival in front, and arcade
    // difficulty. Without a profile the throttle stays at 1.
    throttle = rel.length() > kRaceEaseOff && along < 0.0f && easy ? 0.8f : 1.0f;
}
