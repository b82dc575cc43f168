// The angler: its class record, the computer anglers' looks, the state
// machine with its enter and leave actions, the state messages, the per-frame
// steps (shallows, snags, timers, the prize lure, the boat's steering) and the
// fish spawners it switches.

#include <gtest/gtest.h>

#include "tests/support/sound_bank_rig.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "sound/st_sound_engine.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/scripted_controls.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/set_writers.h"
#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "ui/overlay.h"
#include "world/portal.h"
#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "characters/npc_ai_controller.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fish/grass.h"
#include "game/player_profile.h"
#include "platform/keys.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/singleton_scopes.h"
#include "tools/formats/skeletal_writers.h"

namespace angler_angler_test {
namespace {

using State = CAngler::EAnglerState;

class Angler : public testing::Test {
protected:
    void SetUp() override {
        gHeroList[0] = &angler;
        gMainView->setViewMode(2);
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        sound.load({{"lake_theme", 4.0f, true}, {"ph_an_attk_an", 4.0f, true}});
        gSound->setMusic("lake_theme");
    }
    void TearDown() override { gHeroList[0] = nullptr; }
    testsupport::SoundBankRig sound;
    void giveRod() { angler.pickupObjectNow(0, &rod, nullptr); }
    const SOnScreenMessage& topCentre() const { return gGame->messages[eMessageSlotTopCenter]; }

    CAngler angler;
    CFishingRod rod;
    CBoat boat;
};

TEST(AnglerClass, IsRegisteredUnderTheHumanWithItsDefaults) {
    ASSERT_NE(CAngler::registryEntry.parent, nullptr);
    EXPECT_STREQ(CAngler::registryEntry.name, "CAngler");
    EXPECT_EQ(CAngler::registryEntry.parent, &CHuman::registryEntry);
    EXPECT_EQ(CHuman::registryEntry.parent, &CCharacter::registryEntry);
    CAngler a;
    EXPECT_EQ(a.npcType, -1);
    EXPECT_TRUE(a.isPlayerAngler());
    EXPECT_STREQ(a.softBodyFilename, "angler.sbs");
    EXPECT_STREQ(a.modelInstance.getModelName(), "Angler_cau_m.dfm");
    EXPECT_STREQ(a.charInfoFilename.c_str(), "Angler_cau_m.cit");
    EXPECT_EQ(a.state, CAngler::eAnglerRoaming);
    EXPECT_EQ(a.reticleDistance, 10.0f);
    EXPECT_EQ(a.dragSetting, 1);
}

TEST(AnglerClass, ComputerAnglersTakeTheirLooksFromTheTable) {
    const struct {
        int type;
        const char *softBody, *model, *info;
    } cases[] = {
        {0, "female_01.sbs", "female_01.dfm", "female_01.cit"},
        {5, "male_03.sbs", "female_03.dfm", "male_03.cit"}, // the female model with the male character info
        {7, "male_05.sbs", "male_05.dfm", "male_05.cit"},
        {8, "angler.sbs", "Angler_cau_m.dfm", "Angler_cau_m.cit"}, // not in the table: the defaults
        {-1, "angler.sbs", "Angler_cau_m.dfm", "Angler_cau_m.cit"},
    };
    for (const auto& c : cases) {
        CAngler a;
        a.npcType = c.type;
        EXPECT_TRUE(a.getNPCModel());
        EXPECT_STREQ(a.softBodyFilename, c.softBody) << c.type;
        EXPECT_STREQ(a.modelInstance.getModelName(), c.model) << c.type;
        EXPECT_STREQ(a.charInfoFilename.c_str(), c.info) << c.type;
    }
}

TEST_F(Angler, WithoutARodTheAnglerCannotStartFishing) {
    for (State from : {CAngler::eAnglerRoaming, CAngler::eAnglerDriving}) {
        angler.state = from;
        for (State to : {CAngler::eAnglerTrolling, CAngler::eAnglerAiming}) {
            angler.setState(to);
            EXPECT_EQ(angler.state, from) << from << " -> " << to;
        }
    }
    angler.state = CAngler::eAnglerRoaming;
    angler.setState(CAngler::eAnglerDriving);
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving) << "driving needs no rod";
    giveRod();
    angler.setState(CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.previousState, CAngler::eAnglerDriving);
    EXPECT_EQ(angler.GetFishingRod(), &rod);
    angler.dropObjectNow(0, nullptr);
    EXPECT_EQ(angler.GetFishingRod(), &rod) << "the rod found stays the angler's while it is put down";
}

TEST_F(Angler, SpawningEmptiesTheHandsAndPlacesTheAngler) {
    giveRod();
    ASSERT_EQ(angler.carriedObject(0), &rod);
    const CVector at(5.0f, 1.0f, -3.0f);
    const CEulerAngles facing(0.0f, 1.0f, 0.0f);
    angler.spawn(at, facing);
    EXPECT_EQ(angler.carriedObject(0), nullptr);
    EXPECT_EQ(angler.spawnType, 1);
    EXPECT_EQ(angler.pos.get().x, 5.0f);
    EXPECT_EQ(angler.pos.get().z, -3.0f);
    EXPECT_STREQ(angler.carryHands[0].carryTagName, "R_hand");
    EXPECT_STREQ(angler.carryHands[1].carryTagName, "L_hand");
}

TEST_F(Angler, BackToAimingMeansTrollingAboardAndAimingOnFoot) {
    giveRod();
    angler.state = CAngler::eAnglerCasting;
    angler.backToAiming();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    angler.boat = &boat;
    angler.state = CAngler::eAnglerCasting;
    angler.backToAiming();
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
}

TEST_F(Angler, EnteringAndLeavingStatesSetsCameraRodAndTimers) {
    giveRod();
    angler.boat = &boat;
    angler.castStyle = 1;
    angler.setState(CAngler::eAnglerDriving);
    EXPECT_EQ(gMainView->viewMode, 2);
    EXPECT_TRUE(angler.weaponHolstered);
    angler.seatTurn = 30;
    angler.setState(CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.seatTurn, 0.0f) << "leaving driving clears the saved turn";
    EXPECT_EQ(boat.getFishingSeatTurn(), 0.0f);
    EXPECT_EQ(gMainView->viewMode, 12) << "the underhand cast's camera";
    EXPECT_FALSE(angler.weaponHolstered);
    EXPECT_EQ(rod.resets, 1);
    EXPECT_STREQ(angler.selectedAnimation, "angler_idle");

    // Turned toward the lure while trolling, casting and reeling; the turn of
    // trolling comes back afterwards.
    angler.seatTurn = 25;
    testsupport::ScriptedControls controls;
    controls.set(eControlRodZAxis, 0.5f);
    angler.SetCastMode(1);
    boat.def.setThrottle(1.0f);
    boat.def.setSteer(1.0f);
    angler.setState(CAngler::eAnglerCasting);
    EXPECT_EQ(angler.savedSeatTurn, 25.0f);
    EXPECT_EQ(angler.previousRodPitch, 0.75f) << "the rod position, (1 + pitch) / 2";
    EXPECT_EQ(angler.castMode, 0);
    EXPECT_EQ(boat.def.getThrottle(), 0.0f) << "the boat is stopped";
    EXPECT_EQ(boat.def.getSteer(), 0.0f);
    angler.seatTurn = 60;
    angler.setState(CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.seatTurn, 25.0f);
    EXPECT_EQ(boat.getFishingSeatTurn(), 25.0f);
    EXPECT_EQ(angler.previousRodPitch, 0.0f);

    // Fighting: the fight music, and the music before it afterwards.
    angler.setState(CAngler::eAnglerFighting);
    EXPECT_STREQ(gSound->getMusic(), "ph_an_attk_an");
    EXPECT_EQ(angler.resetGuardTimer, 1.0f);
    EXPECT_EQ(angler.hookRiseWindow, 1.0f);
    angler.setState(CAngler::eAnglerReeling);
    EXPECT_STREQ(gSound->getMusic(), "lake_theme");
    EXPECT_EQ(angler.resetGuardTimer, 0.0f);
    EXPECT_STREQ(angler.selectedAnimation, "a_fighting_blend");

    // Claiming aboard: the fish's own animation, the seat straight, the boat told.
    struct : CFish {
        const char* getClaimAnimation() override { return "CLAIM_LRG_CATCH"; }
    } fish;
    angler.hookedFish = &fish;
    angler.setState(CAngler::eAnglerClaiming);
    EXPECT_STREQ(angler.selectedAnimation, "CLAIM_LRG_CATCH");
    EXPECT_EQ(angler.attachParent, &boat) << "seated at the claiming place";
    EXPECT_STREQ(angler.attachTag.c_str(), "Claiming");
    angler.detachMe();
    EXPECT_EQ(angler.seatTurn, 0.0f);

    // Back on foot: spawners off, the camera standard, the rod away.
    angler.boat = nullptr;
    angler.setState(CAngler::eAnglerRoaming);
    EXPECT_EQ(gMainView->viewMode, 2);
    EXPECT_TRUE(angler.weaponHolstered);
}

TEST_F(Angler, CastingIntoTheShallowsLeavesReelingInTheSameFrame) {
    testsupport::CTestLake lake;
    ASSERT_TRUE(lake.loaded()) << lake.error();
    // On the bank, 2 ft under water but within the shallows; and far out.
    const CVector shallows(0, -0.5f, -8), deep(0, -5, 100);
    giveRod();
    angler.state = CAngler::eAnglerCasting;
    rod.lureNode.position = shallows;
    angler.setState(CAngler::eAnglerReeling);
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    EXPECT_EQ(angler.previousState, CAngler::eAnglerReeling) << "the nested change left reeling";
    EXPECT_STREQ(angler.selectedAnimation, "angler_idle") << "never the reeling animation";
    const SOnScreenMessage& m = topCentre();
    EXPECT_STREQ(m.text, "You cast into the shallows.");
    EXPECT_EQ(m.timeLeft, 2.0f);
    EXPECT_EQ(m.size, 0.5f);
    EXPECT_EQ(m.alignment, eTextAlignCenter);

    // Reeled into the shallows later.
    rod.lureNode.position = deep;
    angler.setState(CAngler::eAnglerReeling);
    ASSERT_EQ(angler.state, CAngler::eAnglerReeling);
    rod.lureNode.position = shallows;
    const int resets = rod.resets;
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    EXPECT_GT(rod.resets, resets);
    EXPECT_STREQ(topCentre().text, "You reeled into the shallows.");
    // With a fish on, the shallows do not matter.
    CFish fish;
    angler.hookedFish = &fish;
    angler.setState(CAngler::eAnglerReeling);
    EXPECT_EQ(angler.state, CAngler::eAnglerReeling);
}

TEST_F(Angler, ASnagHoldsFreesOrBreaksTheLine) {
    giveRod();
    const struct {
        int outcome;
        State state;
        const char* message;
    } cases[] = {
        {0, CAngler::eAnglerSnagged, ""},
        {1, CAngler::eAnglerReeling, "You shook it loose!"},
        {-1, CAngler::eAnglerAiming, "You broke your line in the snag!"},
    };
    for (const auto& c : cases) {
        gGame->messages[eMessageSlotTopCenter].reset();
        angler.state = CAngler::eAnglerAiming;
        angler.setState(CAngler::eAnglerReeling);
        rod.castState = eCastSnagged;
        rod.castingGame->setState(eCastSnagged);
        rod.castingGame->snagResult = c.outcome;
        angler.process(1.0f / 30);
        ASSERT_EQ(angler.state, CAngler::eAnglerSnagged) << "the rod's snag";
        angler.process(1.0f / 30);
        EXPECT_EQ(angler.state, c.state) << c.outcome;
        EXPECT_STREQ(topCentre().text, c.message) << c.outcome;
        if (c.outcome > 0) {
            EXPECT_EQ(rod.castState, eCastInWater);
        }
        if (c.outcome < 0) {
            EXPECT_EQ(rod.castState, eCastIdle) << "the rod is reset";
        }
    }
}

TEST_F(Angler, TimersAndTheBoatsSteeringStepOncePerFrame) {
    angler.stanceTimer = 0.05f;
    angler.process(1.0f / 30);
    EXPECT_NEAR(angler.stanceTimer, 0.05f - 1.0f / 30, 1e-6f);
    angler.process(1.0f / 30);
    EXPECT_LT(angler.stanceTimer, 0.0f) << "slightly below 0 for one frame";
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.stanceTimer, 0.0f);

    angler.boat = &boat;
    boat.def.steer = 1.0f;
    angler.process(1.0f / 30);
    EXPECT_FLOAT_EQ(angler.steerSmoothed, 0.16f);
    angler.process(0.5f); // a longer frame moves it no further
    EXPECT_FLOAT_EQ(angler.steerSmoothed, 0.16f + 0.16f * 0.84f);
}

TEST_F(Angler, ThePrizeLureSpinsAndWrapsPastAFullTurn) {
    CLure lure;
    angler.prizeLure = &lure;
    lure.setVisible(true);
    angler.process(1.0f / 30);
    EXPECT_FLOAT_EQ(angler.prizeLureSpin, 0.15f);
    EXPECT_FLOAT_EQ(lure.orient.get().heading, 0.15f);
    angler.prizeLureSpin = 6.2f;
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.prizeLureSpin, 0.0f) << "past 2 pi it starts again at 0";
    lure.setVisible(false);
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.prizeLureSpin, 0.0f) << "a hidden prize lure does not spin";
    gHeroList[0] = nullptr;
    lure.setVisible(true);
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.prizeLureSpin, 0.0f) << "only the hero's";
}

TEST_F(Angler, TheFightingFishsStaminaIsZeroWithoutAFish) {
    EXPECT_EQ(angler.getFightingFishStaminaPercent(), 0.0f);
    CFish fish;
    fish.attributes.fullStamina = 80.0f;
    fish.stamina = 30.0f;
    angler.hookedFish = &fish;
    EXPECT_EQ(angler.getFightingFishStaminaPercent(), 0.375f);
}

// A spawner placed in the world.
class CPlacedSpawner : public CFishSpawner {
public:
    void place(const CVector& at) {
        pos.value = at;
        worldCentre = at;
        boundingSphereRadius = 1;
        boundingBox = CBoundingBox3D{{-1, -1, -1}, {1, 1, 1}};
        actorFlags |= kActorCollisionFlag;
        setupStatus = eSetupDone;
        gPortalSet->putActorIntoBsp(this);
        // The range is measured from the spawner's territory.
        territory.pos.value = at;
        territoryNode = &territory;
    }
    CTerritoryNode territory;
};

TEST_F(Angler, SpawnersGoOnWithin100FeetAndOffWithin500) {
    testsupport::SetDesc d;
    std::string error;
    ASSERT_TRUE(testsupport::parseSetSource("room lake 0 0 10 100 0 outdoor\n", d, error)) << error;
    const std::string bytes = testsupport::buildSetFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString message;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, message, fatal) && gPortalSet->finishedLoading(message));
    angler.pos.value = CVector(100, 1, 100);
    CPlacedSpawner near, middle, far;
    near.place(CVector(150, 1, 100));   // 50 ft
    middle.place(CVector(100, 1, 400)); // 300 ft
    far.place(CVector(700, 1, 100));    // 600 ft
    giveRod();
    angler.setState(CAngler::eAnglerAiming);
    EXPECT_TRUE(near.spawning);
    EXPECT_FALSE(middle.spawning);
    EXPECT_FALSE(far.spawning);
    middle.spawning = far.spawning = true;
    angler.setState(CAngler::eAnglerRoaming);
    EXPECT_FALSE(near.spawning);
    EXPECT_FALSE(middle.spawning) << "every spawner within 500 ft goes off";
    EXPECT_TRUE(far.spawning);
    // From claiming or a snag into roaming, nothing is switched.
    near.spawning = true;
    angler.state = CAngler::eAnglerSnagged;
    angler.setState(CAngler::eAnglerRoaming);
    EXPECT_TRUE(near.spawning);
    // A computer angler switches none.
    angler.npcType = 2;
    angler.state = CAngler::eAnglerRoaming;
    near.spawning = false;
    angler.setState(CAngler::eAnglerAiming);
    EXPECT_FALSE(near.spawning);
    for (CPlacedSpawner* s : {&near, &middle, &far}) s->removeFromBsp();
    gPortalSet->unload();
}

// --- set-up, properties and the character layer ---------------------------------------

void registerAnglerClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CCharacter")) CCharacter::initClass(gActorClassRegistry);
    CHuman::initClass(gActorClassRegistry);
    CGrass::initClass(gActorClassRegistry);
    CAngler::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

// Drops the caches the rig went into, so the next disc's rig is read afresh.
void forgetRig() {
    theCharacterInfoManager.reset();
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

// A level's worth of angler on a disc holding the angler's rig.
class AnglerSetup : public testing::Test {
protected:
    testsupport::GameEffectsForTest gameEffects; // first made, last gone
    void SetUp() override {
        registerAnglerClasses();
        initSkeletalSystem();
        // Posing takes its scratch poses from the scratch stack the game makes at start-up.
        if (!gScratchMemory) initScratchMemory();
        gGame->gameMode = eGameModeQuick;
        gGameBase->levelName[0] = 0;
        gPlayerProfile->customizationValid = 0;
        // The lure class a test registers for its hero goes again at its end.
        classes.emplace();
    }
    void TearDown() override {
        classes.reset();
        gHeroList[0] = nullptr;
        forgetRig();
    }
    void mountRig(const testsupport::AnglerRigOptions& options = {}) {
        for (const auto& [path, bytes] : testsupport::anglerRigFiles(options))
            disc.write(path.c_str(), bytes);
        disc.mount();
    }
    // Registers the lure class, which the hero's prize lure is made of.
    void registerLure() {
        if (!gActorClassRegistry->findByClassName("CLure"))
            CLure::registryEntry.registerWithParent(gActorClassRegistry);
    }
    bool setupAngler(CAngler& a) {
        error = "";
        return a.setup(error, warnings);
    }
    // Takes the hero's prize lure off the actor list again.
    void dropPrizeLure(CAngler& a) {
        if (!a.prizeLure) return;
        gGameBase->removeActorFromList(a.prizeLure);
        gGameBase->forgetActor(a.prizeLure);
        delete a.prizeLure;
        a.prizeLure = nullptr;
    }

    testsupport::TestDisc disc{"angler"};
    DynamicString error;
    CStrList warnings;
    std::optional<testsupport::ClassRegistryScope> classes;
};

TEST(AnglerClass, RegistersItsPropertiesInOrderUnderTheHumanAndTheScriptClass) {
    registerAnglerClasses();
    const CEntityClassType& t = CAngler::registryEntry;
    EXPECT_NE(t.create, nullptr);
    EXPECT_EQ(CHuman::registryEntry.create, nullptr) << "no level places a bare human";
    EXPECT_EQ(CHuman::registryEntry.propertyCount, CCharacter::registryEntry.propertyCount);
    using P = CEntityProperty;
    const struct {
        const char* tag;
        int kind;
    } rows[] = {{"modelInstance", P::eDataTypeDFMInstance},
                {"softBodyFilename", P::eDataTypeCString},
                {"onDPadPressedEvent", P::eDataTypeEventCommand},
                {"claimEvent", P::eDataTypeEventCommand},
                {"npcType", P::eDataTypeInt}};
    const int first = CHuman::registryEntry.propertyCount;
    ASSERT_EQ(t.propertyCount, first + 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(t.properties[first + i].tag, rows[i].tag);
        EXPECT_EQ(t.properties[first + i].kind, rows[i].kind) << rows[i].tag;
    }
    CAngler a;
    EXPECT_STREQ(a.onDPadPressedEvent.getData(), "");
    EXPECT_EQ(a.onDPadPressedEvent.getFrameSize(), 8);
    EXPECT_EQ(a.claimEvent.getFrameSize(), 4);
    EXPECT_STREQ(a.getSoftBodyFilename(), "angler.sbs");
    EXPECT_STREQ(a.getTagNameForAiming(0), "weapon_rifle_R");
    EXPECT_EQ(a.getWeaponInaccuracyInDeg(), 0.0f);
    EXPECT_STREQ(a.getVoiceBaseName(), "none") << "no variant";
    a.setQuickLookAssistPitch(0.25f);
    EXPECT_EQ(a.getQuickLookAssistPitch(), 0.25f);
    // The npc type comes from level text.
    DynamicString error;
    CInStreamMemory in("3", 1);
    ASSERT_TRUE(a.readPropertyText("npcType", in, error)) << error.c_str();
    EXPECT_EQ(a.npcType, 3);
}

TEST_F(AnglerSetup, TheHeroSetsUpOnItsRigWithAPrizeLureAndItsFlags) {
    mountRig();
    registerLure();
    CAngler hero;
    gHeroList[0] = &hero;
    hero.npcType = 4; // the hero is forced to be the player
    hero.pos.value = CVector(12.0f, 1.0f, -7.0f);
    gOverlay->root.fishFinder.startPosition = CVector(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(setupAngler(hero)) << error.c_str();
    EXPECT_EQ(hero.npcType, -1);
    // The fish finder measures from where the player's angler was set up.
    EXPECT_EQ(gOverlay->root.fishFinder.startPosition.x, 12.0f);
    EXPECT_EQ(gOverlay->root.fishFinder.startPosition.z, -7.0f);
    EXPECT_STREQ(gPlayerProfile->customizations.getModel(), "angler_cau_m.cit") << "the default appearance";
    EXPECT_STREQ(hero.charInfoFilename.c_str(), "angler_cau_m.cit");
    ASSERT_NE(hero.charInfo, nullptr);
    EXPECT_GE(hero.charInfo->getAnimation(1), 0) << "angler_idle";
    EXPECT_EQ(hero.charInfo->getAnimation(3), -1) << "the rig has no a_spinning_sweep";
    EXPECT_EQ(hero.boneIndices[0], 0) << "Angler_root";
    EXPECT_EQ(hero.boneIndices[CHuman::eBoneNeck], 2) << "Neck_2";
    EXPECT_EQ(hero.lookAtHeadBone, 2);
    EXPECT_NE(hero.aimPitchVar, nullptr);
    EXPECT_NE(hero.reelPositionVar, nullptr);
    EXPECT_GE(hero.reelChannel, 0) << "the reel channel on Arm_L";
    EXPECT_EQ(hero.processPriority, hero.getDefaultProcessPriority() - 1);
    EXPECT_EQ(hero.actorFlags & 0x420u, 0x420u);
    ASSERT_NE(hero.npcAiController, nullptr);
    EXPECT_EQ(hero.aiController, hero.npcAiController);
    ASSERT_NE(hero.prizeLure, nullptr);
    EXPECT_FALSE(hero.prizeLure->isVisible());
    EXPECT_EQ(hero.prizeLure->lureState, eCastIdle);
    EXPECT_EQ(hero.prizeLure->actorFlags & 0x40u, 0x40u);
    EXPECT_EQ(gGameBase->findActorByName(hero.prizeLure->getName()), hero.prizeLure);
    // Setting up again keeps the one prize lure.
    CLure* lure = hero.prizeLure;
    ASSERT_TRUE(setupAngler(hero)) << error.c_str();
    EXPECT_EQ(hero.prizeLure, lure);
    dropPrizeLure(hero);
}

// The hero caches its voice, the fight music, the eleven wrong-species dialog
// cues and its prize lure's splash: a cue whose sample file the disc lacks is
// named in the set-up's warnings; a cue the bank lacks says nothing.
TEST_F(AnglerSetup, TheHeroNamesTheSampleFilesItsCuesLack) {
    using testsupport::SoundBankRig;
    // In the order of the set-up: the character's voice (a hero without a
    // variant speaks as "none"), the angler's cues, then its prize lure's.
    // The voice's file is named as the disc's look-up joins a folder to a
    // name holding folders.
    std::vector<testsupport::RigCue> cues = {{"character/none/unknownSituation", 1.0f, false}};
    std::vector<std::string> named = {"Can't cache sound 'character/none/unknownSituation': Could not find "
                                      "file 'sound\\character/none/\\unknownSituation.smp'"};
    std::vector<std::string> names = {"ph_an_attk_an"};
    for (int i = 235; i <= 245; ++i) names.push_back("dialog_" + std::to_string(i));
    names.push_back("lure_splash");
    for (const std::string& n : names) {
        cues.push_back({n, 1.0f, false});
        named.push_back(SoundBankRig::missingSampleWarning(n));
    }
    mountRig();
    registerLure();
    for (testsupport::CueState state : testsupport::kCueStates) {
        SCOPED_TRACE(describe(state));
        SoundBankRig sound;
        sound.loadAs(state, cues);
        CAngler hero;
        gHeroList[0] = &hero;
        hero.npcType = 4;
        warnings.removeAll();
        ASSERT_TRUE(setupAngler(hero)) << error.c_str();
        EXPECT_EQ(SoundBankRig::cueWarnings(warnings),
                  state == testsupport::CueState::kSampleMissing ? named : std::vector<std::string>{});
        EXPECT_EQ(static_cast<bool>(hero.fightMusic), state == testsupport::CueState::kCached);
        dropPrizeLure(hero);
    }
}

// The hero caches its four prize and splash effects, and in the casting
// challenge the score ring and the numbers: one whose file is damaged is named
// in the set-up's warnings, as a missing one is, and is left out; the
// numbers stop at the first that fails.
TEST_F(AnglerSetup, TheHeroNamesTheEffectsWhoseFilesAreDamaged) {
    const struct {
        int mode;
        const char* name;
        // Loaded after the set-up when the effect is not: the casting
        // numbers before it, none after it (a ring that fails caches none).
        std::vector<const char*> loadedWithout;
    } kCases[] = {
        {eGameModeQuick, "fx_unlock_lures.pyl", {}},
        {eGameModeQuick, "fx_unlock_giftcard.pyl", {}},
        {eGameModeQuick, "fx_unlock_reputation.pyl", {}},
        {eGameModeQuick, "fx_water_splash_fish.pyl", {}},
        {eGameModeCasting, "fx_ring_score.pyl", {}},
        {eGameModeCasting, "fx_Points_15.pyl", {"fx_Points_5.pyl", "fx_Points_10.pyl"}},
    };
    mountRig();
    registerLure();
    for (const auto& c : kCases) {
        for (const testsupport::GameEffectState& state : testsupport::kGameEffectStates) {
            SCOPED_TRACE(std::string(c.name) + " " + state.what);
            // The others preloaded, each takes its cache step when cached.
            testsupport::putGameEffectAs(state, c.name, disc);
            gGame->gameMode = c.mode;
            CAngler hero;
            gHeroList[0] = &hero;
            hero.npcType = 4;
            warnings.removeAll();
            ASSERT_TRUE(setupAngler(hero)) << error.c_str();
            EXPECT_EQ(testsupport::effectWarnings(warnings), testsupport::gameEffectWarnings(state, c.name));
            CEffect* effect = gPyrelle->getEffect(c.name);
            EXPECT_EQ(effect && effect->cached, state.loaded);
            if (c.mode == eGameModeCasting) {
                std::vector<std::string> numbers;
                for (int points : {5, 10, 15, 20, 30, 45, 60}) {
                    const std::string number = "fx_Points_" + std::to_string(points) + ".pyl";
                    const CEffect* e = gPyrelle->getEffect(number.c_str());
                    if (e && e->cached) numbers.push_back(number);
                }
                const std::vector<std::string> all = {
                    "fx_Points_5.pyl",  "fx_Points_10.pyl", "fx_Points_15.pyl", "fx_Points_20.pyl",
                    "fx_Points_30.pyl", "fx_Points_45.pyl", "fx_Points_60.pyl"};
                EXPECT_EQ(numbers, state.loaded ? all
                                                : std::vector<std::string>(c.loadedWithout.begin(),
                                                                           c.loadedWithout.end()));
            }
            dropPrizeLure(hero);
        }
    }
    gGame->gameMode = eGameModeQuick;
}

// A level's rod is in the hero's hand before the hero sets up (the
// character's set-up picks up its carried actors first): the hand keeps the
// rod's own tag, so the rod follows the hand wherever the hero goes, aboard a
// boat too, where a rig without the wheel's animations still poses the hand.
TEST_F(AnglerSetup, ARodHeldFromTheLevelKeepsItsHandTagAndFollowsTheHand) {
    mountRig();
    registerLure();
    CAngler hero;
    gHeroList[0] = &hero;
    hero.npcType = 4;
    CFishingRod rod;
    hero.carryHands[0].carriedActor = &rod; // as the level's "carried_actor_0" reads
    ASSERT_TRUE(setupAngler(hero)) << error.c_str();
    ASSERT_EQ(hero.carriedObject(0), &rod);
    EXPECT_STREQ(hero.carryHands[0].carryTagName, CFishingRod::kHandRightTagname);
    EXPECT_STREQ(hero.carryHands[1].carryTagName, "L_hand") << "an empty hand keeps its own tag";

    CXForm tagToBody;
    ASSERT_TRUE(hero.getTagToBodyMatrix(CFishingRod::kHandRightTagname, &tagToBody));
    tagToBody.noScale();
    CBoat boat;
    for (bool aboard : {false, true}) {
        SCOPED_TRACE(aboard ? "aboard" : "on foot");
        hero.boat = aboard ? &boat : nullptr;
        const CVector at = aboard ? CVector(-40.0f, 2.0f, 15.0f) : CVector(30.0f, 1.0f, -5.0f);
        hero.setPos(&at, nullptr);
        hero.modelInstance.poseToAnimation();
        hero.positionObjectsIAmCarrying();
        const CVector hand = (tagToBody * hero.getBodyToWorldMatrix()).extractPos_L2P();
        EXPECT_NEAR(rod.pos.get().x, hand.x, 1e-4f);
        EXPECT_NEAR(rod.pos.get().y, hand.y, 1e-4f);
        EXPECT_NEAR(rod.pos.get().z, hand.z, 1e-4f);
    }

    // At the wheel (the boat not yet trolling) a rig without the driving
    // animations is posed by the animation it plays: every bone is written.
    hero.boat = &boat;
    ASSERT_LT(boat.GetState(), CBoat::eBoatTrolling);
    const int bones = hero.modelInstance.getSkeletonPtr()->boneCount;
    std::vector<SPoseBone> posed(bones), plain(bones);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (SPoseBone& bone : posed) bone.position = bone.scale = CVector(nan, nan, nan);
    SGetPoseInfo q;
    q.animation = hero.charInfo->getAnimation(1); // "angler_idle"
    q.boneSet = &hero.modelInstance.allBones();
    q.pose = posed.data();
    hero.modelInstance.getPoseFrame(q);
    q.pose = plain.data();
    hero.modelInstance.getPoseFrameRaw(q);
    for (int i = 0; i < bones; ++i) EXPECT_EQ(std::memcmp(&posed[i], &plain[i], sizeof(SPoseBone)), 0) << i;
    hero.boat = nullptr;
    hero.dropObjectNow(0, nullptr);
    dropPrizeLure(hero);
}

TEST_F(AnglerSetup, EachFailureGivesItsText) {
    const struct {
        const char* what;
        testsupport::AnglerRigOptions rig;
        bool lure;
        const char* claimEvent;
        const char* expected;
    } cases[] = {
        {"no lure class", {}, false, "", "Could not create prize lure."},
        {"no hand tags", {false, true, true}, true, "", "Model 'Angler_cau_m.bfm' is missing tag 'HandL'"},
        {"no variables",
         {true, false, true},
         true,
         "",
         "Angler_cau_m.bfm missing animation procedural variable AimPitch"},
        {"no root bone", {true, true, false}, true, "", "Angler_root"},
        {"unresolved claim event", {}, true, "noSuchFunction", "noSuchFunction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetRig();
        mountRig(c.rig);
        if (c.lure) registerLure();
        CAngler hero;
        gHeroList[0] = &hero;
        hero.claimEvent.setData(c.claimEvent);
        // A level being set up binds its events now: a name must resolve.
        CEventBase::allowLateBinding = false;
        EXPECT_FALSE(setupAngler(hero));
        CEventBase::allowLateBinding = true;
        EXPECT_NE(std::string(error.c_str()).find(c.expected), std::string::npos) << error.c_str();
        EXPECT_EQ(hero.prizeLure, nullptr);
        gHeroList[0] = nullptr;
    }
}

TEST_F(AnglerSetup, AComputerAnglerTakesItsLooksAndItsController) {
    mountRig();
    CAngler npc;
    npc.npcType = 9; // not in the table: the player's looks, but not the player's controls
    npc.opponentIndex = 0;
    ASSERT_TRUE(setupAngler(npc)) << error.c_str();
    EXPECT_EQ(npc.npcType, 9);
    ASSERT_NE(npc.npcAiController, nullptr);
    EXPECT_EQ(npc.npcAiController->angler, &npc);
    EXPECT_GE(npc.npcAiController->getCurrentMotion(), 0) << "angler_idle";
    EXPECT_EQ(npc.npcAiController->motions[2], -1) << "the rig has no NPC_IDLE";
    EXPECT_NE(npc.npcAiController->findGoal(eGoalDrive), -1);
    EXPECT_EQ(npc.prizeLure, nullptr) << "the prize lure is the hero's";
    EXPECT_FALSE(npc.npcDriveStarted);
    npc.npcAiController->processGoals(1.0f / 30);
    EXPECT_FALSE(npc.npcDriveStarted) << "without a fishing spot the drive goal never starts";
}

TEST_F(AnglerSetup, InTheFrontEndTheAnglerIsDisabledUnderCinematicControlWithoutAController) {
    mountRig();
    gGame->gameMode = eGameModeMainMenu;
    std::snprintf(gGameBase->levelName, sizeof gGameBase->levelName, "%s", "MAINMENU_OUTDOOR");
    CAngler a;
    a.npcType = 9;
    a.actorFlags |= CActorBase::eFlagDrawn;
    ASSERT_TRUE(setupAngler(a)) << error.c_str();
    EXPECT_EQ(a.npcAiController, nullptr);
    EXPECT_NE(a.actorFlags & CActorBase::eFlagCinematic, 0u);
    // The level's name is compared without case: the file is upper case.
    EXPECT_FALSE(a.isEnabled());
    gGame->gameMode = eGameModeQuick;
    gGameBase->levelName[0] = 0;
}

// An angler that counts the control routines the state machine reaches.
class CCountingAngler : public CAngler {
public:
    void processPlayerControls(float dt, bool notBusy) override {
        ++playerFrames;
        CAngler::processPlayerControls(dt, notBusy);
    }
    int playerFrames = 0;
};

TEST_F(Angler, TheLocalPlayersControlsComeThroughTheHumansDispatch) {
    CCountingAngler a;
    a.processAutonomy(1.0f / 30);
    EXPECT_EQ(a.playerFrames, 0) << "without a local player the AI runs";
    a.setLocalPlayerIndex(0);
    a.controls = CVector(1, 0, 1);
    a.processAutonomy(1.0f / 30);
    EXPECT_EQ(a.playerFrames, 1);
    EXPECT_EQ(a.controls.x, 0.0f) << "the angler's own routines give the movement";
    // In the casting challenge, once it is over, the angler goes back to aiming.
    a.pickupObjectNow(0, &rod, nullptr);
    gGame->gameMode = eGameModeCasting;
    gGame->setCastingChallengeOver(true);
    a.processPlayerControls(1.0f / 30, true);
    EXPECT_EQ(a.state, CAngler::eAnglerAiming);
    EXPECT_STREQ(a.selectedAnimation, "angler_idle");
    // Reeling in the challenge counts down 1.5 s, then aims again.
    gGame->setCastingChallengeOver(false);
    a.state = CAngler::eAnglerReeling;
    a.challengeReelTimer = 0.05f;
    const int resets = rod.resets;
    a.processPlayerControls(1.0f / 30, true);
    EXPECT_EQ(a.state, CAngler::eAnglerReeling);
    a.processPlayerControls(1.0f / 30, true);
    EXPECT_EQ(a.state, CAngler::eAnglerAiming);
    EXPECT_EQ(rod.resets, resets + 2) << "entering aiming and the challenge's own reset";
    gGame->gameMode = eGameModeQuick;
}

TEST_F(Angler, WithoutAKeyboardNoKeyIsHeldAndTheDebounceClears) {
    CKey* keyboard = gKey;
    gKey = nullptr;
    CAngler::_keyboardDebounced = true;
    EXPECT_FALSE(CAngler::anyKeyboardButtonPressedInGame());
    angler.setLocalPlayerIndex(0);
    angler.processPlayerControls(1.0f / 30, true);
    EXPECT_FALSE(CAngler::_keyboardDebounced);
    gKey = keyboard;
}

TEST_F(Angler, AboardNothingCollidesWithTheAnglerAndTheMenuLakesTurnItsCollisionOff) {
    CCollisionInfo info;
    angler.boat = &boat;
    EXPECT_FALSE(angler.collideWithMe(info));
    angler.boat = nullptr;
    // In the front end's lakes the angler does not move by collision.
    angler.displacement = CVector(0, 0, 5);
    const CVector start = angler.pos.get();
    for (const char* level : {"mainmenu_outdoor", "MAINMENU_ORVANTA"}) {
        std::snprintf(gGameBase->levelName, sizeof gGameBase->levelName, "%s", level);
        angler.handleCollisionDetection(1.0f / 30, false);
        EXPECT_EQ(angler.pos.get().z, start.z) << level;
    }
    gGameBase->levelName[0] = 0;
}

TEST_F(Angler, ThePlayersWeedPatchesGrowByHalfAndFollowingOnesAreNotMade) {
    registerAnglerClasses();
    gGame->gameMode = eGameModeQuick;
    const CVector at(12, 0, -4);
    angler.setPosEulerAngles(&at, nullptr);
    const struct {
        int requested;
        bool follow;
        int patches, pieces;
    } cases[] = {{10, false, 1, 15}, {7, false, 2, 10}, {-5, false, 3, 0}, {10, true, 3, -1}};
    for (const auto& c : cases) {
        angler.spawnGrass(c.requested, "TREES\\HYDRILLA.smf", -2, -12, c.follow, true);
        ASSERT_EQ(angler.weedPatches.count, c.patches) << c.requested;
        if (c.pieces < 0) continue;
        const CGrass* patch = angler.weedPatches[c.patches - 1];
        EXPECT_EQ(patch->pieceCount, c.pieces) << c.requested;
        EXPECT_EQ(patch->placementMode, 3);
        EXPECT_EQ(patch->highestVisibleHeight, -2);
        EXPECT_EQ(patch->lowestVisibleHeight, -12);
        EXPECT_TRUE(patch->collideWithModel);
        EXPECT_EQ(patch->viewDistance, 80.0f);
        EXPECT_EQ(patch->pos.get().x, 12.0f);
    }
    // Trolling from foot moves every patch to the angler and scatters it again.
    giveRod();
    angler.setState(CAngler::eAnglerTrolling);
    for (const CGrass* patch : angler.weedPatches) EXPECT_EQ(patch->scatters, 1);
    // A computer angler spawns none.
    angler.npcType = 1;
    angler.spawnGrass(10, "TREES\\HYDRILLA.smf", -2, -12, false, false);
    EXPECT_EQ(angler.weedPatches.count, 3);
}

} // namespace
} // namespace angler_angler_test
