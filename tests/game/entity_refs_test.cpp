// References kept from frame to frame to actors that can be deleted while
// they are held: each holder has its actor deleted, then runs what reads the
// reference on its next frame, and must find none. A holder that went back to
// a plain pointer still names the deleted actor (the expectation fails) and
// reads freed memory (the sanitizer build reports it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "actors/campath.h"
#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/buoy.h"
#include "angler/castinggame.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "characters/Alligator.h"
#include "characters/Animal.h"
#include "characters/ai_controller_base.h"
#include "characters/ainode.h"
#include "characters/animal_ai_controller.h"
#include "characters/character.h"
#include "characters/npc_ai_controller.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/cinemat_stream.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "fish/drifter.h"
#include "fish/fish_ai_controller.h"
#include "game/game.h"
#include "game/game_main.h"
#include "render/mini3d.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/skeletal_rig.h"
#include "tests/support/test_character.h"
#include "tools/formats/fish_school.h"
#include "tools/formats/texture_writers.h"
#include "ui/hud_boatrace.h"
#include "world/obsavoid.h"

namespace game_entity_refs_test {

using testsupport::CTestCharacter;

namespace {

// One frame at thirty frames a second, the step handed to every per-frame call below.
constexpr float kFrame = 1.0f / 30.0f;

// Characters with a head bone at their origin, so that they can look about.
class CHolders {
public:
    // The skeleton has a single bone, so the head bone's index is 0, the value place() gives to
    // lookAtHeadBone.
    CHolders() : rig(testsupport::chainSkeleton({"bip01 head"}), testsupport::chainModel(1, 1.0f)) {}

    // The character stays owned here until the row ends. The reference holds even when more are
    // added, since the vector moves its unique_ptrs and not the characters they own.
    CTestCharacter& character(const CVector& at = CVector(0.0f, 0.0f, 0.0f)) {
        kept.push_back(std::make_unique<CTestCharacter>());
        return place(*kept.back(), at);
    }
    // A character the row deletes itself.
    CTestCharacter* doomedCharacter(const CVector& at) { return &place(*new CTestCharacter, at); }

    // Declared before the list of kept characters on purpose: members are destroyed in reverse
    // order, so the characters bound to this rig's model go first and the model after them.
    testsupport::TestRig rig;

private:
    CTestCharacter& place(CTestCharacter& c, const CVector& at) {
        c.bindRig(&rig.model);
        c.lookAtHeadBone = 0;
        c.enableWord = CActorBase::kEnabled;
        c.setPosEulerAngles(&at, nullptr);
        return c;
    }

    std::vector<std::unique_ptr<CTestCharacter>> kept;
};

// The search's candidates are the frame's process list: only these actors.
void listCandidates(std::initializer_list<CActor*> actors) {
    // Every slot is cleared before the new ones are filled, so no actor from an earlier list
    // remains beyond the new count. An empty list leaves the search nothing to find. The caller
    // must pass no more than kMaxProcessCandidates actors, as the loop below doesn't check.
    for (int i = 0; i < CGameBase::kMaxProcessCandidates; ++i) gGameBase->processCandidates[i] = {};
    int n = 0;
    for (CActor* a : actors) gGameBase->processCandidates[n++] = {a, 0.0f};
    gGameBase->processCandidateCount = n;
}

// The race map's textures, cached from a disc of their own as the map caches
// them in a race, and taken out of the cache again with the disc.
class RaceMapTextures {
public:
    // Writes one white 4 by 4 texture under each of the map's file names, then has the map cache
    // them through a renderer bound to that disc. The disc must outlive this object, and the map
    // must be the one the row draws.
    RaceMapTextures(HUDMiniMapBoatRace& map, testsupport::TestDisc& disc) {
        const std::string white = testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, ~0u));
        for (const char* file : kFiles) disc.write((std::string("art/") + file + ".tex").c_str(), white);
        bindRendererWithStockTextures(disc);
        // The game is put in race mode only for the call to cache, and the old mode returns before
        // anything is checked, so a failed expectation can't leave the mode changed for later
        // tests.
        const int32_t mode = gGame->gameMode;
        gGame->gameMode = eGameModeRace;
        DynamicString error;
        CStrList warnings;
        const bool cached = map.cache(error, warnings);
        gGame->gameMode = mode;
        // An EXPECT and not an ASSERT, because a fatal assertion returns from its function and
        // can't be used in a constructor. The row goes on after a failure here.
        EXPECT_TRUE(cached && map.enabled) << error.c_str();
    }
    ~RaceMapTextures() {
        for (const char* file : kFiles) {
            // The cache knows a texture by another name than the disc does: "ui/minimap_race_bg"
            // is written as "art/ui/minimap_race_bg.tex" and removed as "ui\minimap_race_bg.tga".
            // If the two forms drift apart, the entries stay in the cache after the disc is gone.
            std::string name = std::string(file) + ".tga";
            std::replace(name.begin(), name.end(), '/', '\\');
            textureStruct t;
            t.setName(name.c_str());
            CMini3D::removeTextureFromCache(&t);
        }
    }
    // The destructor takes the textures out of the shared cache, so a copy would take them out
    // while the first object still counts on them.
    RaceMapTextures(const RaceMapTextures&) = delete;
    RaceMapTextures& operator=(const RaceMapTextures&) = delete;

private:
    static constexpr const char* kFiles[] = {"ui/minimap_race_bg", "equipment/RACEMAP_PLAYER_DIFF",
                                             "equipment/RACEMAP_BUOY_DIFF", "equipment/RACEMAP_NPC_DIFF"};
};

// One row of the table: the field under test, whose text also gives the test its name, and the
// function that builds the holder, deletes the actor and checks the result.
struct SHolderCase {
    const char* field;
    std::function<void(CHolders&)> run;
};

// GoogleTest prints a parameter through this operator, so a failure shows the field's name and not
// the raw bytes of the row.
std::ostream& operator<<(std::ostream& out, const SHolderCase& c) {
    return out << c.field;
}

// A row follows one pattern: set the reference, often check that it works while the actor lives,
// delete the actor, then run the code that reads it. The check beforehand matters, since a result
// that was empty from the start would prove nothing. An ASSERT that fails leaves only the row's
// lambda, so the fixture's TearDown still restores the shared candidate list.
const SHolderCase kHolders[] = {
    // --- characters ------------------------------------------------------------------------------
    {"CCharacter::lookAtTarget",
     [](CHolders& h) {
         CTestCharacter& looker = h.character();
         CTestCharacter* other = h.doomedCharacter(CVector(0.0f, 0.0f, 20.0f));
         listCandidates({other});
         looker.findSomethingToLookAt(kFrame, nullptr, nullptr);
         ASSERT_EQ(looker.lookAtTarget, other) << "the search found the character ahead";
         ASSERT_GT(looker.lookAtTimer, 0.0f) << "and keeps it for a while";
         // The list is emptied before the actor is deleted, so the next call can't find it again
         // there. With the timer still running, what that call sees depends on the kept reference
         // alone.
         listCandidates({});
         delete other;
         looker.findSomethingToLookAt(kFrame, nullptr, nullptr);
         EXPECT_EQ(looker.lookAtTarget, nullptr);
         // Once the timer runs out the next search finds another.
         CTestCharacter& next = h.character(CVector(5.0f, 0.0f, 20.0f));
         listCandidates({&next});
         looker.lookAtTimer = 0.0f;
         looker.findSomethingToLookAt(kFrame, nullptr, nullptr);
         EXPECT_EQ(looker.lookAtTarget, &next);
         // The second character ends with the row's holders, so the list that names it is emptied
         // first.
         listCandidates({});
     }},
    {"CCharacter::scriptLookAtTarget",
     [](CHolders& h) {
         CTestCharacter& looker = h.character();
         CTestCharacter* other = h.doomedCharacter(CVector(0.0f, 0.0f, 20.0f));
         // No candidate list is needed here: a script's target is taken over as the look target
         // directly. Deleting the actor must therefore clear two references, the script's own and
         // the one copied from it.
         looker.scriptLookAtTarget = other;
         looker.findSomethingToLookAt(kFrame, nullptr, nullptr);
         ASSERT_EQ(looker.lookAtTarget, other);
         delete other;
         looker.findSomethingToLookAt(kFrame, nullptr, nullptr);
         EXPECT_EQ(looker.scriptLookAtTarget, nullptr);
         EXPECT_EQ(looker.lookAtTarget, nullptr);
     }},
    {"CCharacter::syncHost",
     [](CHolders& h) {
         CTestCharacter& guest = h.character();
         CTestCharacter* host = h.doomedCharacter(CVector(0.0f, 0.0f, 5.0f));
         // The two priorities differ so that the restore can be seen: the guest runs at 51 during
         // the sync and must come back to the saved 40.
         guest.savedProcessPriority = 40;
         guest.processPriority = 51;
         guest.syncHost = host;
         host->syncGuest = &guest;
         delete host;
         EXPECT_EQ(guest.syncHost, nullptr);
         // The guest's next frame ends the sync and puts its priority back.
         EXPECT_EQ(guest.processControlOverride(kFrame), CCharacter::eControlAnimationSync);
         // The guest is still under animation sync control after its host has gone, and this call
         // is what ends it. Dropping the control as soon as syncHost reads null would skip the
         // step that puts the priority back.
         guest.syncAnimation(kFrame);
         EXPECT_EQ(guest.processPriority, 40);
         EXPECT_NE(guest.processControlOverride(kFrame), CCharacter::eControlAnimationSync);
     }},
    {"CCharacter::syncGuest",
     [](CHolders& h) {
         CTestCharacter& host = h.character();
         CTestCharacter* guest = h.doomedCharacter(CVector(0.0f, 0.0f, 5.0f));
         host.syncGuest = guest;
         guest->syncHost = &host;
         delete guest;
         EXPECT_EQ(host.syncGuest, nullptr);
         // Stopping a sync whose guest is already gone must do nothing more than leave the
         // reference empty, since there is no partner left to release.
         host.stopSyncingAnimation();
         EXPECT_EQ(host.syncGuest, nullptr);
     }},
    {"CCharacter::followSpline and aiNode",
     [](CHolders& h) {
         CTestCharacter& walker = h.character();
         auto* path = new CCameraPathActor;
         auto* node = new CAINode;
         walker.followSpline = path;
         walker.aiNode = node;
         delete path;
         delete node;
         EXPECT_EQ(walker.followSpline, nullptr);
         EXPECT_FALSE(walker.processFollowSpline(kFrame));
         EXPECT_EQ(walker.aiNode, nullptr);
         EXPECT_FALSE(walker.processNodeInteraction(kFrame));
     }},
    {"CCharacter::ignoredCharacters",
     [](CHolders& h) {
         CTestCharacter& walker = h.character();
         CTestCharacter* other = h.doomedCharacter(CVector(0.5f, 0.0f, 0.0f));
         // The characters stand half a unit apart and both get a height of 6, so they overlap and
         // the first pass keeps the entry. The entry then goes because of the deletion and not
         // because the two moved apart.
         walker.collisionHeight = other->collisionHeight = 6.0f;
         walker.temporarilyIgnoreCollisionWithCharacter(other);
         walker.processIgnoreCharacterCollision();
         ASSERT_EQ(walker.ignoredCharacterCount, 1) << "still overlapping: still ignored";
         delete other;
         // Deleting the actor empties the slot but doesn't lower the count. The next pass over the
         // list drops the empty entry and brings the count from 1 to 0.
         EXPECT_EQ(walker.ignoredCharacters[0], nullptr);
         walker.processIgnoreCharacterCollision();
         EXPECT_EQ(walker.ignoredCharacterCount, 0);
     }},
    {"SScriptWalkInfo::destActor",
     [](CHolders& h) {
         CTestCharacter& walker = h.character();
         CTestCharacter* dest = h.doomedCharacter(CVector(0.0f, 0.0f, 10.0f));
         SScriptWalkInfo order;
         order.destActor = dest;
         ASSERT_TRUE(walker.queueScriptWalkInfo(order, true));
         ASSERT_EQ(walker.walkQueue[0].liveDestActor(), dest);
         ASSERT_EQ(walker.processControlOverride(kFrame), CCharacter::eControlScriptWalk);
         delete dest;
         // The script's word still holds the address; the order reads as empty.
         EXPECT_NE(walker.walkQueue[0].destActor.addr(), 0u);
         EXPECT_EQ(walker.walkQueue[0].liveDestActor(), nullptr);
         walker.scriptWalkTimer = 0.0f;
         // The mode is kept for comparison because the queue now runs with its timer at zero. An
         // order still taken as live could change the mode or move the walker from z = 0 to the
         // destination's z = 10.
         const int32_t mode = walker.walkMode;
         walker.processScriptWalkQueue();
         EXPECT_EQ(walker.walkMode, mode) << "no destination reached";
         EXPECT_EQ(walker.pos.get().z, 0.0f) << "nor warped to";
         EXPECT_NE(walker.processControlOverride(kFrame), CCharacter::eControlScriptWalk);
         // The empty order's place takes the next one.
         CTestCharacter& next = h.character(CVector(0.0f, 0.0f, 20.0f));
         order.destActor = &next;
         // The new order is expected in slot 0 again, so the dead order must have left the queue
         // and not merely been skipped.
         ASSERT_TRUE(walker.queueScriptWalkInfo(order, false));
         EXPECT_EQ(walker.walkQueue[0].liveDestActor(), &next);
     }},
    // --- the AI controller and its goals --------------------------------------------------------
    {"SVictimInfo::victim and CAiControllerBase::actorToFace",
     [](CHolders& h) {
         CTestCharacter& owner = h.character();
         CAiControllerBase controller(&owner);
         owner.aiController = &controller; // the owner takes its controller's victim for an enemy
         CTestCharacter* victim = h.doomedCharacter(CVector(0.0f, 0.0f, 10.0f));
         controller.setVictimInfo(victim, eVictimSeen, false);
         ASSERT_EQ(controller.getLookAtActor(), victim);
         // While the choice's timer runs each frame looks the victim over.
         controller.victimChoiceTimer = 1.0f;
         // This first pass runs with the victim alive and shows that processCombat keeps it. The
         // second pass, after the deletion, is then a test of the missing actor alone.
         controller.processCombat(kFrame);
         ASSERT_EQ(controller.victim.victim, victim) << "a living enemy stays the victim";
         delete victim;
         controller.processCombat(kFrame);
         EXPECT_EQ(controller.victimChoiceTimer, 1.0f) << "none to drop: the choice stands";
         EXPECT_EQ(controller.victim.victim, nullptr);
         EXPECT_EQ(controller.actorToFace, nullptr);
         EXPECT_EQ(controller.getLookAtActor(), nullptr);
         // Without a victim the desired aim point is the zero vector, so a caller gets a defined
         // value and not the deleted actor's last place.
         const CVector aim = controller.getWDesiredAimPoint();
         EXPECT_EQ(aim.x, 0.0f);
         EXPECT_EQ(aim.y, 0.0f);
         EXPECT_EQ(aim.z, 0.0f);
         controller.processMood();
         EXPECT_EQ(controller.mood, eMoodCalm);
         // The controller is a local of this row, while the owner lives until the holders go. The
         // link is cut here so that the owner isn't destroyed with a pointer to a controller that
         // has already ended.
         owner.aiController = nullptr;
     }},
    {"CAiControllerBase::designatedVictim",
     [](CHolders& h) {
         CTestCharacter& owner = h.character();
         CAiControllerBase controller(&owner);
         CTestCharacter* victim = h.doomedCharacter(CVector(0.0f, 0.0f, 10.0f));
         controller.designatedVictim = victim;
         delete victim;
         EXPECT_EQ(controller.designatedVictim, nullptr);
     }},
    {"CAiControllerBase::lookAtActors",
     [](CHolders& h) {
         CTestCharacter& owner = h.character();
         CAiControllerBase controller(&owner);
         CTestCharacter* seen = h.doomedCharacter(CVector(0.0f, 0.0f, 10.0f));
         // Two entries name the same actor, so one deletion has to empty both. If only the first
         // were cleared, getLookAtActor could still return the second.
         controller.lookAtActors[0] = seen;
         controller.lookAtActors[1] = seen;
         delete seen;
         EXPECT_EQ(controller.getLookAtActor(), nullptr);
     }},
    {"CFollowActorGoal::actorToFollow",
     [](CHolders& h) {
         CFollowActorGoal goal(&h.character());
         CTestCharacter* leader = h.doomedCharacter(CVector(0.0f, 0.0f, 10.0f));
         goal.actorToFollow = leader;
         // The goal must be wanted while its leader lives. Otherwise the zero expected after the
         // deletion could come from some other condition the goal doesn't meet.
         ASSERT_GT(goal.getDesirability(), 0.0f);
         delete leader;
         EXPECT_EQ(goal.getDesirability(), 0.0f) << "nothing left to follow";
     }},
    {"CGoToPointGoal::destActor",
     [](CHolders& h) {
         CGoToPointGoal goal(&h.character());
         CTestCharacter* dest = h.doomedCharacter(CVector(0.0f, 0.0f, 10.0f));
         goal.setupInfo(dest, CVector(0.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f), 1.0f, 0.0f, 0.0f,
                        eCommandPostureStand);
         ASSERT_GT(goal.getDesirability(), 0.0f);
         delete dest;
         EXPECT_EQ(goal.getDesirability(), 0.0f) << "the destination went: the goal lapses";
     }},
    {"CObstacleAvoidance::SCachedQueryResult::owner and blocker",
     [](CHolders& h) {
         CTestCharacter* owner = h.doomedCharacter(CVector(0.0f, 0.0f, 0.0f));
         CTestCharacter* blocker = h.doomedCharacter(CVector(0.0f, 0.0f, 5.0f));
         CObstacleAvoidance::SCachedQueryResult* cached = CObstacleAvoidance::collCache.add();
         ASSERT_NE(cached, nullptr);
         cached->owner = owner;
         cached->blocker = blocker;
         cached->timeToLive = 1.0f;
         ASSERT_EQ(CObstacleAvoidance::findCached(owner), cached);
         // The address is kept as a plain pointer and serves only as a search key. It stands for a
         // later actor that happens to get the same memory, which must not match the entry left by
         // the deleted one.
         const CActorBase* const gone = owner;
         delete owner;
         delete blocker;
         EXPECT_EQ(cached->owner, nullptr);
         EXPECT_EQ(cached->blocker, nullptr);
         // A later actor at the same address finds no answer of the deleted one.
         EXPECT_EQ(CObstacleAvoidance::findCached(gone), nullptr);
         // The cache is shared by the whole program, so the entry made for this row is handed back
         // at its end.
         CObstacleAvoidance::collCache.remove(cached);
     }},
    {"CAnimal::territory and CAnimalSwimGoal::territory",
     [](CHolders&) {
         CAnimal animal;
         CAnimalSwimGoal goal(&animal);
         auto* node = new CTerritoryNode;
         node->navPolyCount = 1;
         animal.territory = node;
         goal.territory = node;
         delete node;
         EXPECT_EQ(animal.territory, nullptr);
         EXPECT_EQ(goal.territory, nullptr);
         EXPECT_FALSE(goal.randomWander()) << "no territory to wander in";
     }},
    {"CAlligator::anglers",
     [](CHolders&) {
         CAlligator alligator;
         CAngler kept;
         auto* angler = new CAngler;
         alligator.anglers.add(angler);
         alligator.anglers.add(&kept);
         delete angler;
         // The list doesn't close up when an actor goes: its slot reads as null and the other
         // angler stays at index 1. Code that walks such a list has to skip empty slots and can't
         // rely on the count as a number of living actors.
         EXPECT_EQ(alligator.anglers[0], nullptr);
         EXPECT_EQ(alligator.anglers[1], &kept);
     }},
    {"CGameBase::SActorDamageHistory::actor",
     [](CHolders&) {
         // The later actor is built in the deleted one's storage, at its address.
         void* const storage = ::operator new(sizeof(CTestCharacter));
         auto* hit = new (storage) CTestCharacter;
         const int attack = SDamageInfo::getNextAttackId();
         // The position is read before the attack is recorded, since that is the slot the next
         // record goes into and the call may move it on.
         const int at = gGameBase->actorDamageHistoryPtr;
         ASSERT_TRUE(gGameBase->actorDamagedByAttack(hit, attack));
         ASSERT_FALSE(gGameBase->actorDamagedByAttack(hit, attack)) << "one attack hurts once";
         // The destructor is called directly, and not through delete, so that the storage survives
         // for the next actor. Only with both at one address does the history have to tell them
         // apart by more than the pointer.
         hit->~CTestCharacter();
         EXPECT_EQ(gGameBase->actorDamageHistoryList[at].actor, nullptr);
         auto* later = new (storage) CTestCharacter;
         EXPECT_TRUE(gGameBase->actorDamagedByAttack(later, attack)) << "the same attack hurts a later actor";
         later->~CTestCharacter();
         ::operator delete(storage);
     }},
    {"gSimActor",
     [](CHolders& h) {
         CTestCharacter* stepping = h.doomedCharacter(CVector(0.0f, 0.0f, 0.0f));
         gSimActor = stepping;
         delete stepping;
         EXPECT_EQ(gSimActor, nullptr);
         // Set again by hand so that a failed expectation above doesn't leave later tests with a
         // pointer to a deleted actor.
         gSimActor = nullptr;
     }},
    // --- anglers and their tackle ---------------------------------------------------------------
    {"CHuman::vehicle",
     [](CHolders&) {
         CAngler rider;
         auto* boat = new CBoat;
         rider.vehicle = boat;
         delete boat;
         EXPECT_EQ(rider.vehicle, nullptr);
         EXPECT_EQ(rider.GetVehicleForwardSpeed(), 0.0f);
     }},
    {"CAngler::boat, hookedFish and prizeLure",
     [](CHolders&) {
         CAngler angler;
         auto* boat = new CBoat;
         auto* fish = new CFish;
         auto* prize = new CLure;
         angler.boat = boat;
         angler.hookedFish = fish;
         angler.prizeLure = prize;
         delete boat;
         delete fish;
         delete prize;
         EXPECT_EQ(angler.boat, nullptr);
         EXPECT_EQ(angler.hookedFish, nullptr);
         EXPECT_EQ(angler.prizeLure, nullptr);
         // With the fish gone the stamina reads as 0, so a caller such as a display gets a number
         // without asking first whether a fish is on.
         EXPECT_EQ(angler.getFightingFishStaminaPercent(), 0.0f);
         // The frame at the wheel has no boat to drive.
         angler.processDrivingControls(kFrame);
     }},
    {"CLure::hookedFish and lastSnagVolume",
     [](CHolders& h) {
         CLure lure;
         auto* fish = new CFish;
         CTestCharacter* snag = h.doomedCharacter(CVector(0.0f, 0.0f, 0.0f));
         lure.hookedFish = fish;
         lure.lastSnagVolume = snag;
         delete fish;
         delete snag;
         EXPECT_EQ(lure.hookedFish, nullptr);
         EXPECT_EQ(lure.lastSnagVolume, nullptr);
     }},
    {"CFishingRod::lure and hookedFish",
     [](CHolders&) {
         // The rod is on the heap because its own destructor is part of the test and has to run
         // while the row can still watch it.
         auto* rod = new CFishingRod;
         auto* lure = new CLure;
         auto* fish = new CFish;
         rod->lure = lure;
         rod->hookedFish = fish;
         delete lure;
         delete fish;
         EXPECT_EQ(rod->lure, nullptr);
         EXPECT_EQ(rod->hookedFish, nullptr);
         // The rod deletes its lure with itself: a lure already gone is left alone.
         delete rod;
     }},
    {"CCastingGame::angler and fish",
     [](CHolders&) {
         CFishingRod rod;
         CCastingGame& game = rod.getCastingGame();
         auto* angler = new CAngler;
         auto* fish = new CFish;
         game.angler = angler;
         game.fish = fish;
         // The hooked state is set by hand, so process enters the game in the middle of a fight
         // although both the angler and the fish are gone.
         game.state = eCastHooked;
         delete angler;
         delete fish;
         EXPECT_EQ(game.angler, nullptr);
         EXPECT_EQ(game.fish, nullptr);
         const CVector drawnTo = game.getPointFishDrawnTo();
         EXPECT_EQ(drawnTo.x, game.rodTipNode->position.x) << "no angler: the rod tip";
         EXPECT_EQ(drawnTo.z, game.rodTipNode->position.z);
         EXPECT_EQ(game.getLureDistance(), 0.0f);
         // The fight's next frame has no fish to fight.
         game.process(kFrame);
         EXPECT_EQ(game.fightTime, 0.0f);
     }},
    {"gPlayerAngler",
     [](CHolders&) {
         // The global may already name a player, so it is kept and put back after the row has
         // replaced it with an angler of its own.
         CAngler* const saved = gPlayerAngler;
         auto* angler = new CAngler;
         gPlayerAngler = angler;
         delete angler;
         EXPECT_EQ(gPlayerAngler, nullptr);
         gPlayerAngler = saved;
     }},
    {"CDriveGoal::boat, player, currentNode and its node lists",
     [](CHolders&) {
         CAngler driver;
         CNPCAiController controller(&driver);
         CDriveGoal goal(&driver, &controller);
         auto* boat = new CBoat;
         auto* player = new CAngler;
         auto* node = new CAINode;
         goal.boat = boat;
         goal.player = player;
         goal.currentNode = node;
         // The flag and both lists are filled by hand, so the goal starts out as one that already
         // has its spots. The single candidate is the node about to be deleted, which leaves the
         // search below nothing to choose.
         goal.nodesGathered = true;
         goal.candidateNodes.add(node);
         goal.visitedNodes.add(node);
         delete boat;
         delete player;
         delete node;
         EXPECT_EQ(goal.boat, nullptr);
         EXPECT_EQ(goal.player, nullptr);
         EXPECT_EQ(goal.currentNode, nullptr);
         EXPECT_EQ(goal.candidateNodes[0], nullptr);
         // The next search passes over the deleted spot.
         goal.findAINode();
         EXPECT_EQ(goal.currentNode, nullptr);
         // The goal's next frame has no boat to drive.
         ASSERT_EQ(controller.angler, &driver) << "the goal drives for an angler";
         goal.process(kFrame);
         EXPECT_FALSE(goal.speciesCounted) << "the frame stops before the lake's census";
     }},
    {"CFishSpawner::angler",
     [](CHolders&) {
         CFishSpawner spawner;
         auto* angler = new CAngler;
         spawner.angler = angler;
         spawner.canSpawnLegendary = true;
         delete angler;
         EXPECT_EQ(spawner.angler, nullptr);
         spawner.process(kFrame); // no one to hint to
     }},
    // --- fish -------------------------------------------------------------------------------------
    {"CFish::lure",
     [](CHolders&) {
         CFish fish;
         auto* lure = new CLure;
         fish.lure = lure;
         delete lure;
         EXPECT_EQ(fish.getLure(), nullptr);
     }},
    {"CFishSpawner::territoryNode",
     [](CHolders&) {
         CFishSpawner spawner;
         auto* node = new CTerritoryNode;
         spawner.territoryNode = node;
         // The node's own position is at distance zero, so even a range of 1 holds it. After the
         // deletion a range of 1000 is refused, which shows that the missing territory decides and
         // not the distance.
         ASSERT_TRUE(spawner.isInRange(node->pos.get(), 1.0f));
         delete node;
         EXPECT_EQ(spawner.getTerritory(), nullptr);
         EXPECT_FALSE(spawner.isInRange(CVector(0.0f, 0.0f, 0.0f), 1000.0f)) << "no territory: out of range";
     }},
    {"CFish::territory, CSwimGoal::territory and CFightGoal::territory",
     [](CHolders&) {
         CFish fish;
         auto* node = new CTerritoryNode;
         node->navPolyCount = 1;
         fish.territory = node;
         // The goals are built after the fish has its territory because they take it over in their
         // constructors. Each then holds a reference of its own, so one deletion must empty three.
         CSwimGoal swim(&fish);
         CFightGoal fight(&fish);
         ASSERT_EQ(swim.territory, node) << "the goals take the fish's territory";
         ASSERT_EQ(fight.territory, node);
         delete node;
         EXPECT_EQ(fish.territory, nullptr);
         EXPECT_EQ(swim.territory, nullptr);
         EXPECT_EQ(fight.territory, nullptr);
         EXPECT_FALSE(swim.randomWander()) << "no territory to wander in";
     }},
    {"SAINodeProspect::node and CNodeGoal::prevNodes",
     [](CHolders&) {
         CFish fish;
         CFishEatGoal eat(&fish);
         auto* record = new CAINode;
         eat.prospects[0].node = record;
         eat.prospects[0].selectable = true;
         eat.prevNodes[0] = record;
         delete record;
         EXPECT_EQ(eat.prospects[0].node, nullptr);
         EXPECT_EQ(eat.prevNodes[0], nullptr);
     }},
    {"CFishAiController::alligators",
     [](CHolders& h) {
         CFish fish;
         CFishAiController controller(&fish);
         // A plain character takes the alligator's place, which is enough because the list accepts
         // it and only the reference is under test.
         CTestCharacter* alligator = h.doomedCharacter(CVector(0.0f, 0.0f, 5.0f));
         controller.alligators.add(alligator);
         delete alligator;
         EXPECT_EQ(controller.alligators[0], nullptr);
     }},
    {"CSchoolGoal::leader",
     [](CHolders&) {
         CFish fish;
         // The fish gets its controller before the goal is built, as the rows that run a fish
         // goal's process do. Rows that only look at the references leave it out.
         testsupport::giveFishItsController(&fish);
         CSchoolGoal goal(&fish);
         auto* leader = new CFish;
         goal.leader = leader;
         delete leader;
         EXPECT_EQ(goal.leader, nullptr);
         // The follower's next frame finds no leader and elects again: with
         // none near, it leads a school of its own.
         goal.process(kFrame);
         EXPECT_EQ(goal.leader, &fish);
         EXPECT_TRUE(fish.schoolLeader);
     }},
    {"CFishRunAwayGoal::threat",
     [](CHolders& h) {
         CFish fish;
         testsupport::giveFishItsController(&fish);
         CFishRunAwayGoal goal(&fish);
         // The threat goes before the goal has run at all, so fleeing has to stay false on the
         // first frame and not merely be switched off.
         CTestCharacter* threat = h.doomedCharacter(CVector(0.0f, 0.0f, 5.0f));
         goal.threat = threat;
         delete threat;
         EXPECT_EQ(goal.threat, nullptr);
         // The goal's next frame has nothing to run from.
         goal.process(kFrame);
         EXPECT_FALSE(goal.fleeing);
     }},
    {"CFishInvestigateGoal::lure and CFightGoal::lure",
     [](CHolders&) {
         CFish fish;
         CFishInvestigateGoal investigate(&fish);
         CFightGoal fight(&fish);
         auto* lure = new CLure;
         investigate.lure = lure;
         fight.lure = lure;
         delete lure;
         EXPECT_EQ(investigate.lure, nullptr);
         EXPECT_EQ(fight.lure, nullptr);
     }},
    // --- props, cinematics and the HUD ------------------------------------------------------------
    {"CDrifter::path",
     [](CHolders&) {
         CDrifter drifter;
         auto* path = new CCameraPathActor;
         drifter.path = path;
         delete path;
         EXPECT_FALSE(drifter.hasPath());
         // Positioning must cope with a missing path as well, since it can be called without
         // hasPath being asked first, as it is here.
         drifter.positionDrifter(0);
     }},
    {"CStreamingCinemat::CElement::actor",
     [](CHolders& h) {
         CStreamingCinemat::CElement element;
         CTestCharacter* actor = h.doomedCharacter(CVector(0.0f, 0.0f, 5.0f));
         element.type = CStreamingCinemat::CElement::eSkinnedActor;
         element.actor = actor;
         // The character has a rig bound to it, so a skinned element finds an instance while the
         // actor lives. That makes the null afterwards a result of the deletion.
         ASSERT_NE(element.getDFMInstance(), nullptr);
         delete actor;
         EXPECT_EQ(element.getDFMInstance(), nullptr);
         // The same element is switched to the rigid kind so that apply meets the empty reference
         // by that way too. The call only has to return.
         element.type = CStreamingCinemat::CElement::eRigidActor;
         element.apply(CVector(1.0f, 1.0f, 1.0f), CVector(0.0f, 0.0f, 0.0f), 0.0f);
     }},
    {"HUDMiniMapBoatRace::boats, buoys and start buoys",
     [](CHolders&) {
         HUDMiniMapBoatRace map;
         testsupport::TestDisc disc;
         // Locals end in reverse order, so the textures leave the cache before the disc they came
         // from and the map that cached them are destroyed.
         RaceMapTextures textures(map, disc);
         // The map is drawn about the player's boat.
         CAngler racer;
         CBoat own;
         racer.boat = &own;
         CAngler* const saved = gPlayerAngler;
         gPlayerAngler = &racer;
         auto* boat = new CBoat;
         // One buoy is put in three places, the list and both start marks, so a single deletion
         // has to empty all three.
         auto* buoy = new CBuoy;
         map.boats.add(boat);
         map.buoys.add(buoy);
         map.startBuoyA = buoy;
         map.startBuoyB = buoy;
         delete boat;
         delete buoy;
         EXPECT_EQ(map.boats[0], nullptr);
         EXPECT_EQ(map.buoys[0], nullptr);
         EXPECT_EQ(map.startBuoyA, nullptr);
         EXPECT_EQ(map.startBuoyB, nullptr);
         // The map's next draw leaves them off.
         map.render();
         // The racer is a local of this row, so the global must stop naming it before the row
         // ends.
         gPlayerAngler = saved;
     }},
};

// Runs one row per test and keeps the game base's candidate list around it, because rows overwrite
// that list and later tests may need what was there.
class HolderOfADeletedActor : public testing::TestWithParam<SHolderCase> {
protected:
    static void SetUpTestSuite() {
        // The virtual machine is started only if it isn't running and stopped only if it was
        // started here. Another suite's running machine is left as it was found.
        const bool running = VeskaVirtualMachine::isInitialized();
        if (!running) VeskaVirtualMachine::init();
        registerClasses();
        testsupport::registerTestCharacterClasses();
        if (!running) VeskaVirtualMachine::kill();
    }
    void SetUp() override {
        ASSERT_NE(gGameBase, nullptr);
        for (int i = 0; i < CGameBase::kMaxProcessCandidates; ++i) saved[i] = gGameBase->processCandidates[i];
        savedCount = gGameBase->processCandidateCount;
    }
    void TearDown() override {
        if (!gGameBase) return; // SetUp has failed already
        for (int i = 0; i < CGameBase::kMaxProcessCandidates; ++i) gGameBase->processCandidates[i] = saved[i];
        gGameBase->processCandidateCount = savedCount;
    }

    CGameBase::SProcessCandidate saved[CGameBase::kMaxProcessCandidates];
    int32_t savedCount = 0;
};

TEST_P(HolderOfADeletedActor, ReadsNoneOnItsNextFrame) {
    // The holders are local to the test body, so the characters they keep are destroyed before
    // TearDown puts the old candidate list back.
    CHolders holders;
    GetParam().run(holders);
}

// Each case is named by its first field: "CCharacter_lookAtTarget".
std::string caseName(const testing::TestParamInfo<SHolderCase>& info) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so copying stops at the first
    // other character, such as the space in "CCharacter::followSpline and aiNode", which becomes
    // "CCharacter_followSpline". The second colon of a pair adds nothing because the name already
    // ends in an underscore. A field must not begin with a colon, as back() needs a name that
    // isn't empty.
    for (const char* c = info.param.field; std::isalnum(static_cast<unsigned char>(*c)) || *c == ':'; ++c) {
        if (*c != ':')
            name += *c;
        else if (name.back() != '_')
            name += '_';
    }
    return name;
}

// GoogleTest requires the names within a suite to differ, so a new row needs a first field that no
// other row starts with.
INSTANTIATE_TEST_SUITE_P(Holders, HolderOfADeletedActor, testing::ValuesIn(kHolders), caseName);

} // namespace

} // namespace game_entity_refs_test
