// One whole catch, headless: an angler on the test lake's shore with a set-up
// rod (reel, line, lure, casting game) casts to a real Large Mouth Bass with its
// AI; the fish notices the lure as it comes down, investigates, bites; a jerk of
// the remote sets the hook and reeling wins the fight. And the three ways the
// fish gets away by the player's play: the hook never set, the line broken.
// Controls are scripted frame by frame at 1/30 s and the generator is seeded.

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "animation/skeleton.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/eventobj.h"
#include "entity/veska.h"
#include "fish/LMBass.h"
#include "fish/fish_ai_controller.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/fish_school.h"
#include "tests/support/scripted_controls.h"
#include "tests/support/test_catalogue.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/catalogue_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "tools/formats/tackle_writers.h"
#include "world/navmesh.h"

namespace fish_catch_test {
namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr float kRemoteUp = 1.0f, kRemoteDown = -1.0f;

// The sample catalogue, its lure strongly attractive to the bass, so that
// the fish commits within a few seconds of circling.
testsupport::CatalogueDesc catchCatalogue() {
    testsupport::CatalogueDesc d = testsupport::sampleCatalogue();
    d.items[0].attraction[eLMBass] = 30;
    return d;
}

// How the player fights the fish, frame by frame.
enum class EPlay {
    eWatchTheGauge, // reels while the line's tension is below 0.6
    eReelHard,      // reels without let-up
    eStandStill,    // neither jerks nor reels
};

class CatchOnTheLake : public testing::Test {
protected:
    testsupport::GameEffectsForTest gameEffects; // first made, last gone
    void SetUp() override {
        testsupport::registerFishClasses();
        for (CEntityClassType* type :
             {&CFishingReel::registryEntry, &CLine::registryEntry, &CLure::registryEntry})
            if (!gActorClassRegistry->findByClassName(type->name))
                type->registerWithParent(gActorClassRegistry);
        initSkeletalSystem();
        if (!gScratchMemory) initScratchMemory();
        ASSERT_TRUE(lake.loaded()) << lake.error();
        std::string why;
        ASSERT_TRUE(testsupport::loadWaterNavGrid({}, why)) << why;
        // A bass that swims a foot a second slowly and two fast, before the
        // fish's own scales.
        testsupport::FishRigOptions rig;
        rig.slowSwimFeet = 1.0f;
        rig.fastSwimFeet = 1.333f;
        for (const auto& [path, bytes] : testsupport::fishRigFiles(rig)) disc.write(path.c_str(), bytes);
        for (const auto& [path, bytes] : testsupport::tackleModelFiles()) disc.write(path.c_str(), bytes);
        disc.mount();
        // Read once the disc holds the tackle's models, which the items set up.
        catalogue.emplace(catchCatalogue());
        ASSERT_TRUE(catalogue->loaded()) << catalogue->error();

        CAngler::resetControlGlobals();
        CCastingGame::resetGlobals();
        CFish::ResetLegendary();
        testsupport::preloadGameEffects(); // as each level starts, its effects packaged
        gRandomNumber = 12345;
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        gGame->setChallengeType(0);
        gGame->setCastingAllowed(true);
        savedDifficulty = gPlayerProfile->difficulty;
        gPlayerProfile->difficulty = 0;
        for (SOnScreenMessage& m : gGame->messages) m.reset();

        gHeroList[0] = &angler;
        gPlayerAngler = &angler;
        angler.setLocalPlayerIndex(0);
        const CVector at(0.0f, testsupport::TestLakeShape::kShoreHeight, -12.0f);
        const CEulerAngles facingTheLake(0.0f, 0.0f, 0.0f);
        angler.setPosEulerAngles(&at, &facingTheLake);
        angler.pickupObjectNow(0, &rod, nullptr);
        rod.startBeingCarried(&angler);
        ASSERT_TRUE(rod.setup(error, warnings)) << error.c_str();
        placeRod();
    }

    void TearDown() override {
        if (fish) {
            fish->removeFromBsp();
            delete fish;
        }
        gHeroList[0] = nullptr;
        gPlayerAngler = nullptr;
        gGame->gameMode = savedMode;
        gPlayerProfile->difficulty = savedDifficulty;
        gNavMesh->empty();
        rod.FreeMemory();
        testsupport::forgetUnusedModels();
    }

    // The rod in the angler's hand: its tip 5 ft up and 1 ft ahead.
    void placeRod() {
        const CVector tip = angler.b2w(CVector(0.0f, 5.0f, 1.0f));
        rod.setPosEulerAngles(&tip, &angler.orient.get());
    }

    // A bass set up on the lake at p, facing the shore.
    void addBass(const CVector& p) {
        fish = new CLMBass;
        fish->attributes.sizeFraction = 0.5f;
        fish->bodySize = CFish::eBodySizeSmall;
        testsupport::placeActor(fish, p, kPi);
        ASSERT_TRUE(fish->setup(error, warnings)) << error.c_str();
    }

    // One frame as the game runs it: the player's controls, then each actor's
    // own step (the angler first, its tackle, the fish).
    void frame() {
        angler.processPlayerControls(kDt, true);
        angler.process(kDt);
        placeRod();
        for (CActor* a : {static_cast<CActor*>(&rod), static_cast<CActor*>(rod.reel),
                          static_cast<CActor*>(rod.line), static_cast<CActor*>(rod.lure)}) {
            a->processAutonomy(kDt);
            a->process(kDt);
        }
        if (fish && !(fish->actorFlags & CActorBase::eFlagMarkedForDeletion)) {
            fish->processAutonomy(kDt);
            fish->process(kDt);
        }
        ++frames;
    }

    // Runs frames until `done` holds, at most `limit` of them; true when it held.
    bool runUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }

    // Aiming at the reticle 60 ft out, then the cast gesture of a perfect cast:
    // the trigger pressed with the remote up, pulled back for 25 frames,
    // swung forward and let go 21 frames later.
    void cast() {
        angler.state = CAngler::eAnglerAiming;
        angler.SetCastMode(0);
        angler.reticleDistance = 60.0f;
        controls.set(eControlRodZAxis, kRemoteUp);
        controls.set(eControlCastTrigger, 0.0f);
        frame();
        controls.set(eControlCastTrigger, 1.0f);
        frame();
        controls.set(eControlRodZAxis, kRemoteDown);
        for (int i = 0; i <= 25; ++i) frame();
        controls.set(eControlRodZAxis, kRemoteUp);
        for (int i = 0; i <= 21; ++i) frame();
        controls.set(eControlCastTrigger, 0.0f);
        frame();
        controls.set(eControlRodZAxis, 0.0f);
    }

    // Cast, then hold still until the bass bites.
    void castAndWaitForTheBite() {
        cast();
        ASSERT_EQ(angler.state, CAngler::eAnglerCasting);
        ASSERT_TRUE(runUntil([&] { return angler.state == CAngler::eAnglerFighting; }, 60 * 30))
            << "no bite; angler state " << angler.state << ", fish state " << fish->getState()
            << ", interest " << fish->lureInterest << ", lure at " << rod.lure->pos.get().z;
    }

    // The jerk: the remote raised 0.9 in one frame.
    void setTheHook() {
        controls.set(eControlRodZAxis, 0.0f);
        frame();
        controls.set(eControlRodZAxis, 0.9f);
        frame();
        controls.set(eControlRodZAxis, 0.0f);
    }

    // From the bite: the jerk (unless standing still), then the fight played
    // until it ends, at most five minutes. Answers the event log of it.
    std::string playTheFight(EPlay play) {
        testing::internal::CaptureStdout();
        if (play != EPlay::eStandStill) setTheHook();
        for (int i = 0; i < 300 * 30 && angler.state == CAngler::eAnglerFighting; ++i) {
            const bool reel =
                play == EPlay::eReelHard || (play == EPlay::eWatchTheGauge && rod.getLineTension() < 0.6f);
            controls.set(eControlReeling, reel ? 1.0f : 0.0f);
            frame();
        }
        controls.set(eControlReeling, 0.0f);
        return testing::internal::GetCapturedStdout();
    }

    testsupport::CTestLake lake;
    testsupport::TestDisc disc{"catch"};
    std::optional<testsupport::CTestCatalogue> catalogue;
    testsupport::ScriptedControls controls;
    CAngler angler;
    CFishingRod rod;
    CLMBass* fish = nullptr;
    DynamicString error;
    CStrList warnings;
    int frames = 0;
    int32_t savedMode = 0, savedDifficulty = 0;
};

// The fish the default setup event was called with, and how often.
CFish* gSetUpFish = nullptr;
int gSetUpCalls = 0;
void setupANewFish_proxy(void* block) {
    uint32_t fish = 0;
    std::memcpy(&fish, block, sizeof fish);
    gSetUpFish = fromAddr32<CFish>(fish);
    ++gSetUpCalls;
}

TEST_F(CatchOnTheLake, TheSetUpGivesTheFishASwimmingControllerAndCallsTheLakesSetUpEvent) {
    VeskaVirtualMachine::init();
    CEventBase::allowLateBinding = false;
    // Without the lake's function the set-up fails, naming it.
    {
        CLMBass stray;
        testsupport::placeActor(&stray, CVector(0.0f, -6.0f, 56.0f), 0.0f);
        error = "";
        EXPECT_FALSE(stray.setup(error, warnings));
        EXPECT_STREQ(error.c_str(), "Function 'void setupANewFish(@CFish)' not found");
        stray.removeFromBsp();
    }
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void setupANewFish(@CFish fish)",
                                              setupANewFish_proxy);
    gSetUpFish = nullptr;
    gSetUpCalls = 0;
    addBass(CVector(0.0f, -6.0f, 56.0f));
    CEventBase::allowLateBinding = true;
    VeskaVirtualMachine::kill();
    EXPECT_STREQ(fish->setupEvent.getData(), "void setupANewFish(@CFish)");
    EXPECT_EQ(gSetUpFish, fish);
    EXPECT_EQ(gSetUpCalls, 1);
    // Its own controller, also the character's, steering a swimmer.
    ASSERT_NE(fish->fishAi, nullptr);
    EXPECT_EQ(fish->aiController, fish->fishAi);
    EXPECT_EQ(fish->fishAi->movementType, eMovementSwim);
    EXPECT_TRUE(fish->fishAi->swimmer);
    EXPECT_EQ(fish->getState(), eFishStateSwim);
    // Between the surface and the lake's lowest swimmable depth.
    EXPECT_EQ(fish->depthTop, 0.0f);
    EXPECT_EQ(fish->depthBottom, -20.0f);
    EXPECT_EQ(fish->threatRank, 2);
    EXPECT_GE(fish->headBone, 0);
    EXPECT_GE(fish->mouthBone, 0);
    EXPECT_EQ(fish->stamina, fish->fullStamina());
}

TEST_F(CatchOnTheLake, ASetUpFishIsKeptInTheWaterByItsStateAndCulledFarUnderIt) {
    addBass(CVector(0.0f, -6.0f, 56.0f));
    const float r = fish->getCollisionRadius();
    ASSERT_GT(r, 0.0f);
    const struct {
        const char* what;
        EFishGoalType state;
        bool exhausted, pinned;
        float askedY, placedY;
    } cases[] = {
        {"swimming, kept under the surface", eFishStateSwim, false, false, 1.0f, -1.5f * r},
        {"swimming, free below", eFishStateSwim, false, false, -7.0f, -7.0f},
        {"spent, a foot down at most", eFishStateFight, true, false, 0.5f, -1.0f},
        {"fighting, above the lake's floor", eFishStateFight, false, false, -30.0f, -20.0f + r},
        {"pinned by the line, stays", eFishStateFight, false, true, -8.0f, -6.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CVector start(0.0f, -6.0f, 56.0f);
        fish->pinned = false;
        fish->exhausted = false;
        fish->setState(eFishStateSwim);
        fish->setPos(&start, nullptr);
        fish->setState(c.state);
        fish->exhausted = c.exhausted;
        fish->pinned = c.pinned;
        const CVector asked(0.0f, c.askedY, 56.0f);
        fish->setPos(&asked, nullptr);
        EXPECT_NEAR(fish->pos.get().y, c.placedY, 1e-4f);
    }
    fish->pinned = fish->exhausted = false;
    fish->setState(eFishStateSwim);
    // Drawn within 80 ft of the camera under water; always above it.
    const CVector saved = gMainView->position;
    const CVector under(0.0f, -6.0f, 56.0f);
    fish->setPos(&under, nullptr);
    gMainView->position = CVector(0.0f, -6.0f, 56.0f - 79.9f);
    EXPECT_FALSE(fish->isCulled());
    gMainView->position = CVector(0.0f, -6.0f, 56.0f - 80.1f);
    EXPECT_TRUE(fish->isCulled());
    fish->pos.value.y = 0.5f; // breaking the surface (a jump)
    EXPECT_FALSE(fish->isCulled());
    gMainView->position = saved;
}

TEST_F(CatchOnTheLake, TheSwimMovesByTheRigsRootMotionAndTheFishsScales) {
    addBass(CVector(0.0f, -6.0f, 56.0f));
    // The fixture's rig: "SlowSwim" travels 1 ft in its 1-s cycle, "FastSwim"
    // 1.333 ft in its 2/3 s, so 1 and 2 ft/s; every swim is scaled by 2.5 x 1.5.
    const struct {
        const char* what;
        float slow, fast; // the blend's weights
        float forward;    // the forward control
        float glideTime;  // seconds into a glide
        bool fight;       // the fight goal current, the fish not spent
        float feetPerSecond;
    } cases[] = {
        {"slow", 1.0f, 0.0f, 1.0f, 0.0f, false, 1.0f * 3.75f},
        {"fast", 0.0f, 1.0f, 1.0f, 0.0f, false, 2.0f * 3.75f},
        {"half way, half ahead", 0.5f, 0.5f, 0.5f, 0.0f, false, 0.5f * 1.5f * 3.75f},
        {"a glide a second and a half in", 1.0f, 0.0f, 1.0f, 1.5f, false, 0.5f * 3.75f},
        {"a long glide floors at 0.35", 1.0f, 0.0f, 1.0f, 9.0f, false, 0.35f * 3.75f},
        {"fighting, three times", 1.0f, 0.0f, 1.0f, 0.0f, true, 3.0f * 3.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fish->aiController->removeAllGoals();
        if (c.fight) {
            fish->bitten = true;
            fish->EnterFight();
            fish->aiController->processGoals(kDt); // the fight goal becomes current
            ASSERT_NE(fish->aiController->getCurrentGoal(eGoalFight), nullptr);
        }
        fish->glide = true; // the fish's own swim, whatever plays
        fish->glideTime = c.glideTime;
        fish->slowWeight = c.slow;
        fish->fastWeight = c.fast;
        fish->controls = CVector(0.0f, 0.0f, c.forward);
        CVector move;
        EXPECT_EQ(fish->calcDisplacement(kDt, move), 1);
        EXPECT_NEAR(move.z, c.feetPerSecond * kDt, 1e-3f);
        EXPECT_EQ(move.x, 0.0f);
        if (c.fight) {
            fish->bitten = false;
            fish->LeaveFight();
        }
    }
}

TEST_F(CatchOnTheLake, CastBiteHookSetFightAndWin) {
    addBass(CVector(0.0f, -6.0f, 56.0f));
    testing::internal::CaptureStdout();
    castAndWaitForTheBite();
    const std::string bite = testing::internal::GetCapturedStdout();
    // The main view's lure camera follows the cast, the landing, the bass's
    // interest and the fight; the angler's head follows the lure, but for the
    // frame the lure lands, when the controls ask for no point.
    EXPECT_EQ(bite, "Angler state aiming -> casting\n"
                    "Camera mode 2 -> 10\n"
                    "Lure camera 3 -> 4\n"
                    "Angler looks at the lure\n"
                    "Lure camera 4 -> 7\n"
                    "Angler state casting -> reeling\n"
                    "Angler looks ahead\n"
                    "Angler looks at the lure\n"
                    "Lure camera 7 -> 10\n"
                    "Angler state reeling -> fighting\n"
                    "Lure camera 10 -> 13\n");
    EXPECT_EQ(fish->getState(), eFishStateFight);
    EXPECT_EQ(angler.hookedFish, fish);
    EXPECT_EQ(rod.getCastState(), eCastHooked);
    EXPECT_TRUE(fish->bitten);
    EXPECT_FALSE(fish->hookSet);

    const float fullStamina = fish->fullStamina();
    const std::string log = playTheFight(EPlay::eWatchTheGauge);
    EXPECT_NE(log.find("Hook is set: Large Mouth Bass\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Fight won: Large Mouth Bass 4.00 lbs\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Angler state fighting -> aiming\n"), std::string::npos) << log;
    // The line wore the fish out, and it is landed and gone.
    EXPECT_TRUE(fish->exhausted);
    EXPECT_LT(fish->stamina, fullStamina);
    EXPECT_TRUE(fish->actorFlags & CActorBase::eFlagMarkedForDeletion);
    EXPECT_EQ(angler.hookedFish, nullptr);
    EXPECT_EQ(rod.getCastState(), eCastIdle);
    EXPECT_STREQ(gGame->messages[eMessageSlotBottomCenter].text, "Hook is set!");
}

// The bass gets away by the player's own play: standing still the hook is
// never set and the fish throws it; reeling without let-up breaks the line (the
// fish goes with the lure).
struct SLoss {
    const char* what;
    int play; // EPlay
    const char* trace;
    EMessageSlot slot;
    const char* message;
    bool lineLost; // the fight ends: the angler aims again and the fish leaves
};

// Names the case in test lists.
void PrintTo(const SLoss& c, std::ostream* os) {
    *os << c.what;
}

class CatchLosses : public CatchOnTheLake, public testing::WithParamInterface<SLoss> {};

TEST_P(CatchLosses, TheFishGetsAway) {
    const SLoss& c = GetParam();
    addBass(CVector(0.0f, -6.0f, 56.0f));
    castAndWaitForTheBite();
    const std::string log = playTheFight(static_cast<EPlay>(c.play));
    EXPECT_NE(log.find(c.trace), std::string::npos) << log;
    EXPECT_EQ(log.find("Fight won"), std::string::npos) << log;
    EXPECT_STREQ(gGame->messages[c.slot].text, c.message);
    EXPECT_EQ(angler.hookedFish, nullptr);
    if (c.lineLost) {
        EXPECT_NE(log.find("Angler state fighting -> aiming\n"), std::string::npos) << log;
        EXPECT_EQ(rod.getCastState(), eCastIdle);
        EXPECT_TRUE(fish->actorFlags & CActorBase::eFlagMarkedForDeletion);
    } else {
        // The lure is still out and the fish swims on, free.
        EXPECT_NE(log.find("Angler state fighting -> reeling\n"), std::string::npos) << log;
        EXPECT_EQ(rod.getCastState(), eCastInWater);
        EXPECT_EQ(fish->getState(), eFishStateSwim);
        EXPECT_FALSE(fish->hookSet);
        EXPECT_FALSE(fish->actorFlags & CActorBase::eFlagMarkedForDeletion);
    }
}

INSTANTIATE_TEST_SUITE_P(Losses, CatchLosses,
                         testing::Values(SLoss{"HookNeverSet", static_cast<int>(EPlay::eStandStill),
                                               "Fight escaped: Large Mouth Bass 4.00 lbs\n",
                                               eMessageSlotCenter, "You failed to set the hook.", false},
                                         SLoss{"LineBroke", static_cast<int>(EPlay::eReelHard),
                                               "Fight line broke: Large Mouth Bass 4.00 lbs\n",
                                               eMessageSlotTopCenter, "Line broke!", true}),
                         [](const testing::TestParamInfo<SLoss>& info) {
                             return std::string(info.param.what);
                         });

} // namespace
} // namespace fish_catch_test
