// The lure: its point mass, the splash where a cast crosses the surface (and
// above the lure after a level move), the wake's rules and placement, the
// sliding sweep with its four-sweep limit, what a cast runs into (the shore
// once, the bottom felt at most every half second, obstacles, anglers), the
// sinker kept in the lure's body space, and the lure item's attraction at a cast.

#include <gtest/gtest.h>

#include "tests/support/props_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "angler/Angler.h"
#include "angler/buoy.h"
#include "angler/lure.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/snagvol.h"
#include "game/CStatistics.h"
#include "game/game_messages.h"
#include "platform/wiicont.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "render/display_list.h"
#include "render/model.h"
#include "world/portal.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/catalogue_writers.h"
#include "tools/formats/tackle_writers.h"

namespace angler_lure_test {
namespace {

class Lure : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lake.loaded()) << lake.error();
        if (!gScratchMemory) initScratchMemory(); // the program sets it up at start
        gMainView->lureViewMode = eLureViewBehindAngler;
        DynamicString error;
        CStrList warnings;
        testsupport::preloadEffects(
            {kLureSplashFxName, kLureWakeFxName, kLureWakeCloseFxName, kPopperWakeFxName});
        for (const char* fx : {kLureSplashFxName, kLureWakeFxName, kLureWakeCloseFxName, kPopperWakeFxName})
            ASSERT_TRUE(gFx->cacheEffect(fx, error, warnings)) << fx;
    }
    void TearDown() override { gFx->resetEffectCache(); }
    // Puts the lure at a, then moves it to b as a frame of flight does.
    void moveLure(const CVector& a, const CVector& b) {
        lure.setPosEulerAngles(&a, nullptr);
        lure.syncPosition(b, CEulerAngles(0, 0, 0), true);
    }
    const CEffectInstance* splash() const { return testsupport::effectInstance(lure.splashEffect); }

    testsupport::CTestLake lake;
    CLure lure;
};

TEST_F(Lure, TheSplashSitsWhereTheCastCrossedTheSurface) {
    const struct {
        const char* what;
        CVector from, to, splash;
    } cases[] = {
        {"a landing", {0, 4, 50}, {4, -4, 52}, {2, 0.16f, 51}},
        {"a frame ending well below", {10, 1, 50}, {11, -9, 50}, {10.1f, 0.16f, 50}},
        // Back in the water after a snag: a level move crosses nothing.
        {"a level move", {0, -3, 50}, {5, -3, 57}, {5, 0.16f, 57}},
    };
    for (const auto& c : cases) {
        moveLure(c.from, c.to);
        lure.setState(eCastInWater);
        ASSERT_NE(splash(), nullptr) << c.what;
        const CVector at = splash()->position;
        EXPECT_NEAR(at.x, c.splash.x, 1e-5f) << c.what;
        EXPECT_NEAR(at.y, c.splash.y, 1e-5f) << c.what;
        EXPECT_NEAR(at.z, c.splash.z, 1e-5f) << c.what;
        EXPECT_TRUE(std::isfinite(at.y)) << c.what;
        EXPECT_TRUE(lure.getVisible());
        EXPECT_EQ(lure.lureState, eCastInWater);
    }
}

TEST_F(Lure, TheWakeRunsForAMovingLureAtTheSurface) {
    moveLure(CVector(0, 1, 0), CVector(0, -0.2f, 0));
    lure.setState(eCastInWater);
    ASSERT_EQ(lure.currentWake, &lure.wakeFar);
    const struct {
        const char* what;
        float height, speed;
        bool runs;
    } cases[] = {{"moving at the surface", -0.2f, 2.0f, true},
                 {"too slow", -0.2f, 0.9f, false},
                 {"too deep", -0.8f, 2.0f, false},
                 {"moving again", 0.4f, 1.5f, true}};
    for (const auto& c : cases) {
        const CVector p(3, c.height, 3);
        lure.setPosEulerAngles(&p, nullptr);
        lure.node.velocity = CVector(0, 0, c.speed);
        lure.process(1.0f / 30);
        EXPECT_EQ(lure.wakeFar.IsActive(), c.runs) << c.what;
    }
    // Out of the water state, the wake stops and is forgotten.
    lure.setState(eCastHooked);
    lure.process(1.0f / 30);
    EXPECT_FALSE(lure.wakeFar.IsActive());
    EXPECT_EQ(lure.currentWake, nullptr);
}

TEST_F(Lure, TheWakeLeadsAMovingLureAndRidesTheSurface) {
    moveLure(CVector(0, 1, 0), CVector(0, -0.1f, 0));
    lure.setState(eCastInWater);
    lure.node.facing = CVector(0, 0, 5);
    const struct {
        CVector velocity;
        int view;
        CVector at;
    } cases[] = {{{0, 0, 2}, 0, {0, -0.16f, 0.5f}},
                 {{0.4f, 3, 0.4f}, 0, {0, -0.16f, 0}}, // fast, but not along x or z
                 {{0, 0, 2}, 9, {0, 0.16f, 0.5f}}};
    for (const auto& c : cases) {
        gMainView->lureViewMode = static_cast<ELureViewMode>(c.view);
        lure.node.velocity = c.velocity;
        lure.process(1.0f / 30);
        const CEffectInstance* wake = testsupport::effectInstance(lure.wakeFar.effectHandle);
        ASSERT_NE(wake, nullptr);
        EXPECT_NEAR((wake->position - c.at).length(), 0.0f, 1e-5f) << c.view;
    }
    // The close views pick the close wake, the popper its own.
    gMainView->lureViewMode = eLureViewLandFloating;
    lure.setSurfaceEffect();
    EXPECT_EQ(lure.currentWake, &lure.wakeClose);
}

TEST_F(Lure, TheSweepSlidesAlongWhatItHits) {
    const struct {
        const char* what;
        CVector from, to;
        int sweeps;
        CVector end;
    } cases[] = {
        {"nothing in the way", {0, -10, 50}, {5, -12, 50}, 1, {5, -12, 50}},
        // The 0.2 ft sphere meets the floor at t = 0.8 / 3, stops at 0.9 of
        // that, and slides on along x for the rest of the move.
        {"down into the floor, sliding on",
         {0, -19, 50},
         {10, -22, 50},
         2,
         {10.0f - 0.8f / 3, -19.0f - 0.9f * 0.8f, 50}},
    };
    for (const auto& c : cases) {
        int sweeps = 0;
        const CVector end = lure.collideMovement(c.from, c.to, &sweeps);
        EXPECT_EQ(sweeps, c.sweeps) << c.what;
        EXPECT_NEAR((end - c.end).length(), 0.0f, 1e-3f) << c.what;
    }
}

TEST_F(Lure, ASweepIntoANarrowCornerEndsAfterFourSweeps) {
    // Two walls closing to a point at z = 60, a 53 degree wedge: every slide
    // along one wall runs into the other, without end but for the limit.
    gPortalSet->unload();
    testsupport::SetRoom room;
    room.name = "wedge";
    room.outdoor = true;
    room.collisionParts.push_back({});
    testsupport::addWall(room, {0, -20, 60}, {-10, -20, 40}, 30);
    testsupport::addWall(room, {10, -20, 40}, {0, -20, 60}, 30);
    room.box = {{-20, -21, 30}, {20, 20, 70}};
    room.boxFromTriangles = false;
    testsupport::SetDesc desc;
    desc.rooms.push_back(room);
    const std::string bytes = testsupport::buildSetFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error))
        << error.c_str();
    int sweeps = 0;
    const CVector from(1, -10, 45), to(1, -10, 75);
    const CVector end = lure.collideMovement(from, to, &sweeps);
    EXPECT_EQ(sweeps, 4);
    EXPECT_LT(end.z, 60.0f) << "held inside the wedge";
    EXPECT_GT(end.z, 50.0f) << "after sliding toward its point";
    // The same move with sweeps already spent stops at its first contact.
    sweeps = 3;
    const CVector first = lure.collideMovement(from, to, &sweeps);
    EXPECT_EQ(sweeps, 4);
    EXPECT_NEAR(first.x, 1.0f, 1e-5f);
    EXPECT_LT(first.z, end.z);
}

TEST_F(Lure, TheShoreIsReportedAndTheBottomOnlyFelt) {
    // Onto the dry shore.
    moveLure(CVector(0, 6, -20), CVector(0, 6, -20));
    lure.collisionDetect(CVector(0, 1.5f, -20));
    EXPECT_TRUE(lure.messageFlag);
    EXPECT_STREQ(lure.messageText, "You cast onto the shore.");
    lure.ResetCollisionVars();
    EXPECT_FALSE(lure.messageFlag);
    EXPECT_STREQ(lure.messageText, "");

    // The lake's bottom: no message, the bottom flag and its height.
    moveLure(CVector(0, -19, 50), CVector(0, -19, 50));
    lure.collisionDetect(CVector(0, -20.5f, 50));
    EXPECT_FALSE(lure.messageFlag);
    EXPECT_TRUE(lure.bottomFlag);
    EXPECT_FLOAT_EQ(lure.bottomHeight, -19.0f);
    EXPECT_FLOAT_EQ(lure.bottomRumbleTimer, 0.5f);
    // The timer runs down in the water state.
    lure.lureState = eCastInWater;
    lure.process(0.2f);
    EXPECT_NEAR(lure.bottomRumbleTimer, 0.3f, 1e-6f);
    lure.process(1.0f);
    EXPECT_EQ(lure.bottomRumbleTimer, 0.0f);
}

TEST_F(Lure, ObstaclesAndAnglersMeetDifferently) {
    CActor post;
    lure.handleActorCollision(&post);
    EXPECT_TRUE(lure.messageFlag);
    EXPECT_STREQ(lure.messageText, "You cast into an obstacle.");
    lure.ResetCollisionVars();
    CAngler angler;
    lure.handleActorCollision(&angler);
    EXPECT_FALSE(lure.messageFlag);
}

// The shared generator's next value from a seed, as a fraction of 2^31.
uint32_t nextRandom(uint32_t seed) {
    return (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
}

TEST_F(Lure, AHookedFishRumblesByItsWeightBetweenHalfAndFullStrength) {
    const struct {
        float weight; // pounds
        float strength;
    } cases[] = {
        {1.0f, 0.5f},      {3.99f, 0.5f}, {4.0f, 0.5f},  {4.01f, 0.50125f}, {6.0f, 0.75f},
        {7.99f, 0.99875f}, {8.0f, 1.0f},  {8.01f, 1.0f}, {25.0f, 1.0f},
    };
    CFish fish;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        fish.weight = c.weight;
        lure.setFishHooked(&fish);
        EXPECT_NEAR(lure.hookRumbleStrength(), c.strength, 1e-6f);
        EXPECT_FALSE(lure.getVisible()) << "the fish hides the lure";
    }
    lure.setFishHooked(nullptr);
}

TEST_F(Lure, ASnagVolumeSnagsOnAThreeTenthsDrawOncePerVolume) {
    // Seeds whose next draw falls just below 0.3 and just at or above it.
    const auto draw = [](uint32_t seed) { return static_cast<float>(nextRandom(seed)) / 2147483648.0f; };
    uint32_t below = 1, above = 1;
    while (!(draw(below) < 0.3f && draw(below) >= 0.29f)) ++below;
    while (!(draw(above) >= 0.3f && draw(above) < 0.31f)) ++above;
    CSnagVol volume, other;
    // Rumble reaches a connected Remote on port 0 with vibration on.
    const auto savedFeedback = gForceFeedback->channels[0];
    const auto savedVibration = gPlayerVibrationEnabled;
    const auto savedKind = gController[0].kind;
    gPlayerVibrationEnabled = 1;
    gController[0].kind = 1;
    gForceFeedback->channels[0].setup(0, 1);
    const CStatistics saved = *gStats;
    gStats->Reset();
    const struct {
        const char* what;
        ECastState state;
        CActor* volume;
        uint32_t seed;
        bool snags;
        int draws; // of the shared generator
    } cases[] = {
        {"flying: no chance taken", eCastCasting, &volume, below, false, 0},
        {"a high draw", eCastInWater, &volume, above, false, 1},
        // A snag also asks the volume's stamina, one more draw.
        {"a low draw", eCastInWater, &volume, below, true, 2},
        {"the same volume again", eCastInWater, &volume, below, false, 0},
        {"another volume", eCastInWater, &other, below, true, 2},
    };
    int snags = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lure.lureState = c.state;
        lure.snagged = false;
        gGame->messages[eMessageSlotCenter].reset();
        gForceFeedback->channels[0].remainingTime = 0.0f;
        gRandomNumber = c.seed;
        lure.handleActorCollision(c.volume);
        uint32_t expected = c.seed;
        for (int i = 0; i < c.draws; ++i) expected = nextRandom(expected);
        EXPECT_EQ(gRandomNumber, expected);
        EXPECT_EQ(lure.snagged, c.snags);
        EXPECT_FALSE(lure.messageFlag) << "a snag stops no flight";
        if (c.snags) {
            ++snags;
            EXPECT_EQ(lure.lastSnagVolume, c.volume);
            EXPECT_STREQ(gGame->messages[eMessageSlotCenter].text,
                         "Lure is snagged! Move the Wii Remote back and forth to free.");
            EXPECT_EQ(gGame->messages[eMessageSlotCenter].timeLeft, 2.0f);
            EXPECT_NEAR(gForceFeedback->channels[0].remainingTime, 0.5f, 1e-6f);
        }
        EXPECT_EQ(gStats->intStatistics[28], snags);
    }
    // A reset forgets the volume: it may snag the lure again.
    lure.reset(CVector(0, -5, 50));
    lure.lureState = eCastInWater;
    gRandomNumber = below;
    lure.handleActorCollision(&volume);
    EXPECT_TRUE(lure.snagged);
    *gStats = saved;
    gForceFeedback->channels[0] = savedFeedback;
    gPlayerVibrationEnabled = savedVibration;
    gController[0].kind = savedKind;
}

TEST_F(Lure, ABuoyRunsTheGamesBuoyEventOrSaysSo) {
    CBuoy buoy;
    gGame->buoyStruckEvent.setData("");
    lure.handleActorCollision(&buoy);
    EXPECT_TRUE(lure.messageFlag);
    EXPECT_STREQ(lure.messageText, "You cast into a buoy.");

    // With the event bound, the buoy runs it, passing itself, and nothing is said.
    VeskaVirtualMachine::init();
    static uint32_t struck;
    struck = 0;
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void lureTestBuoyStruck(int buoy)",
                                              [](void* block) { std::memcpy(&struck, block, 4); });
    gGame->buoyStruckEvent.setFunctionAddress(
        static_cast<uint32_t>(VeskaVirtualMachine::findExport("void lureTestBuoyStruck(int)")->value));
    lure.ResetCollisionVars();
    lure.handleActorCollision(&buoy);
    EXPECT_FALSE(lure.messageFlag);
    EXPECT_EQ(struck, toAddr32(&buoy));
    gGame->buoyStruckEvent.setData("");
    VeskaVirtualMachine::kill();
}

TEST_F(Lure, TheSinkerIsKeptInTheLuresBodySpace) {
    // Turned a quarter round, the world's +x lies along one body axis.
    const CEulerAngles a(0, 1.5707964f, 0);
    lure.syncSinkerPosition(CVector(1, -5, 1), CVector(2.05f, -5, 1), a, true);
    EXPECT_NEAR(lure.sinkerPosition.length(), 1.05f, 1e-5f);
    EXPECT_NEAR(std::fabs(lure.sinkerPosition.x) + std::fabs(lure.sinkerPosition.z), 1.05f, 1e-5f);
    EXPECT_NEAR(std::fabs(lure.sinkerPosition.x), 0.0f, 1e-5f); // no longer along body x
    EXPECT_EQ(lure.pos.get().x, 1.0f);
    EXPECT_EQ(lure.previousPosition.lengthSq(), 0.0f);
}

TEST_F(Lure, ResetClearsTheCastAndVisibilityFlipsProcessing) {
    lure.snagged = true;
    lure.bottomFlag = true;
    lure.bottomHeight = -3;
    lure.messageFlag = true;
    lure.lastSnagVolume = &lure;
    lure.lureState = eCastSnagged;
    lure.reset(CVector(1, 2, 3));
    EXPECT_EQ(lure.lureState, eCastIdle);
    EXPECT_FALSE(lure.snagged || lure.bottomFlag || lure.messageFlag);
    EXPECT_EQ(lure.bottomHeight, 0.0f);
    EXPECT_EQ(lure.lastSnagVolume, nullptr);
    EXPECT_EQ(lure.pos.get().z, 3.0f);
    // Shown, it stops processing; hidden, it starts.
    lure.setVisible(false);
    EXPECT_FALSE(lure.getVisible());
    EXPECT_NE(lure.actorFlags & CActorBase::eFlagProcessing, 0u);
    lure.setVisible(true);
    EXPECT_TRUE(lure.getVisible());
    EXPECT_EQ(lure.actorFlags & CActorBase::eFlagProcessing, 0u);
    EXPECT_TRUE(lure.isInWater() == (lure.pos.get().y <= 0.0f));
}

TEST_F(Lure, TheSetupShowsTheEquippedLureAndOnlyWarnsOfAMissingSinker) {
    // The catalogue keeps only items whose models set up.
    ASSERT_TRUE(testsupport::cacheCatalogueModels(testsupport::sampleCatalogue()));
    const std::string bytes = testsupport::buildCatalogueFile(testsupport::sampleCatalogue());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CStrList warnings;
    bool badVersion = false;
    ASSERT_EQ(gInvManager->readCatalogue(in, error, badVersion), 1) << error.c_str();
    for (const bool sinker : {true, false}) {
        SCOPED_TRACE(sinker ? "with the sinker" : "without the sinker");
        CModelCache::removeUnused(false);
        testsupport::TestDisc disc{"luresetup"};
        for (const auto& [path, file] : testsupport::tackleModelFiles({.sinker = sinker}))
            disc.write(path.c_str(), file);
        disc.mount();
        CLure equipped;
        testing::internal::CaptureStdout();
        const bool ok = equipped.setup(error, warnings);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error.c_str();
        ASSERT_NE(equipped.lureItem, nullptr);
        EXPECT_STREQ(equipped.lureItem->getName(), "Surface Walker Shad");
        EXPECT_TRUE(equipped.modelInstance.hasModel()) << "a static lure";
        EXPECT_EQ(equipped.getDFMInstancePtr(), nullptr);
        EXPECT_EQ(equipped.sinkerLoaded, sinker);
        EXPECT_EQ(out.find("Warning: Unable to load sinker model 'LURES\\DRP_SINKER.smf'") !=
                      std::string::npos,
                  !sinker)
            << out;
    }
    // An equipped lure of another kind fails the set-up.
    const int box = gInvManager->getSystemIndex("Tackle Box");
    const int lures = gInvManager->getInventoryIndex(box, "Lures");
    gInvManager->getInventory(box, lures)->items[0].item = gInvManager->getFullArrayItem("Bass Boat");
    CLure wrong;
    EXPECT_FALSE(wrong.setup(error, warnings));
    gInvManager->unloadCatalogue();
    CModelCache::removeUnused(false);
}

TEST_F(Lure, ACastBuildsTheLureItemsAttraction) {
    testsupport::CatalogueDesc d = testsupport::sampleCatalogue();
    ASSERT_TRUE(testsupport::cacheCatalogueModels(d));
    const std::string bytes = testsupport::buildCatalogueFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool badVersion = false;
    ASSERT_EQ(gInvManager->readCatalogue(in, error, badVersion), 1);
    auto* item = static_cast<CItemLure*>(gInvManager->getFullArrayItem("Surface Walker Shad")); // class 1
    lure.switchLure(item);
    EXPECT_EQ(lure.lureItem, item);
    EXPECT_EQ(lure.getDFMInstancePtr(), nullptr); // a static model
    EXPECT_EQ(lure.getModelInstancePtr(), &lure.modelInstance);
    lure.cast(CItemLure::eWaterNormal, CItemLure::eWeatherNormal, eRodActionSlow, eReelBaitcast);
    EXPECT_EQ(item->attractionBonus, -2);
    EXPECT_EQ(lure.lureState, eCastCasting);
    // A drop-shot lure is drawn with its sinker and line, a sphere without the sinker's model.
    lure.switchLure(static_cast<CItemLure*>(gInvManager->getFullArrayItem("Drop Shot Worm Green")));
    CDisplayList list;
    lure.addToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 2);
    gInvManager->unloadCatalogue();
}

} // namespace
} // namespace angler_lure_test
