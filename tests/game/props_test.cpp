// The small placed actors: the trophy prop and its fish, the attachment model
// and the indicator arrow.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "collision/collide_main.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "game/IndicatorDownArrow.h"
#include "game/TrophyProp.h"
#include "game/attachmodel.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "render/display_list.h"
#include "render/model.h"
#include "tools/formats/lakelife_support.h"
#include "tests/support/prop_rig.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/model_writers.h"

namespace game_props_test {
namespace {

using testsupport::kStandInMusky;
using testsupport::kStandInSunfish;

// Class registration is global to the process, so the static flag lets the three prop classes
// register once although both fixtures call this from SetUp. The virtual machine is up just for
// those registrations and shut down again after them.
void registerPropActors() {
    testsupport::registerLakeLifeClasses();
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    CTrophyProp::initClass(gActorClassRegistry);
    CAttachmentModel::initClass(gActorClassRegistry);
    CIndicatorDownArrow::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

// --- the trophy prop ---------------------------------------------------------------------------

// Records what the prop still held when its fish told it it was going.
class CWatchedTrophyProp : public CTrophyProp {
public:
    // The pointer is recorded before the base class runs, because the base call is where the prop
    // lets go of its trophy. Recorded afterwards, the entry would be null whatever the prop had
    // held.
    void removeRefToSpawnling(CFish* fish) override {
        heldWhenTold.push_back(trophy);
        CTrophyProp::removeRefToSpawnling(fish);
    }
    // One entry per goodbye. Null means the prop had already let go of the fish. A recorded
    // pointer may belong to a fish that is gone by now, so compare it but don't follow it.
    std::vector<CFish*> heldWhenTold;
};

// Fixture with one prop set up for a musky in an otherwise empty trophy list. Each test adds the
// records it needs with record() and then runs setup(), which makes the prop read the profile
// again.
class TrophyProp : public testing::Test {
protected:
    void SetUp() override {
        registerPropActors();
        // A game another test made and dropped leaves no game base behind.
        if (!gGameBase) gGameBase = gGame;
        // A fatal failure here ends SetUp, and the test body is then skipped, so no test runs
        // without a working lake.
        ASSERT_TRUE(lake.ok);
        if (!gScratchMemory) initScratchMemory();
        // The profile is a global shared with other tests, so its list is copied here before being
        // emptied and is put back in TearDown.
        saved = gPlayerProfile->trophies;
        gPlayerProfile->trophies.Reset();
        prop.pos.value = CVector(10.0f, 2.0f, -5.0f);
        prop.orient.value = CEulerAngles(0.0f, 1.25f, 0.0f);
        std::snprintf(prop.animalClassName, sizeof prop.animalClassName, "%s", kFishClassEnum[kStandInMusky]);
        prop.animalOffset = 3.0f;
    }
    void TearDown() override { gPlayerProfile->trophies = saved; }
    // A record of the class, added to the profile's list.
    TrophyData& record(const char* className, int32_t bodySize, bool legendaryCaught) {
        // Appends in place, so the first record after a Reset is entries[0]; a later test relies
        // on that to change its size. The two levels differ, 3 and 7, so that a check can tell
        // which one reached the fish.
        AnimalTrophyList& list = gPlayerProfile->trophies;
        TrophyData& r = list.entries[list.count++];
        std::snprintf(r.className, sizeof r.className, "%s", className);
        r.bodySize = bodySize;
        r.legendaryCaught = legendaryCaught;
        r.heaviest.weight = 4.5f;
        r.heaviest.length = 17.0f;
        r.level = 3;
        r.legendaryLevel = 7;
        return r;
    }
    // Uses a fresh error and warning list for each call and drops both. Tests see just the return
    // value, which is also true when there is no trophy to show.
    bool setup() {
        DynamicString error;
        CStrList warnings;
        return prop.setup(error, warnings);
    }

    // Declared before the prop so that it is destroyed after it: the prop still has its lake while
    // it goes away.
    testsupport::CSpawnLake lake;
    AnimalTrophyList saved;
    CWatchedTrophyProp prop;
};

TEST_F(TrophyProp, TheClassHasItsProperties) {
    CEntityClassType* type = gActorClassRegistry->findByClassName("CTrophyProp");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(CTrophyProp::fileVersion, 1);
    // The inherited properties come first, so the prop's own three start at index base. The order
    // of the tags is checked too, not just their presence.
    const int base = CActor::registryEntry.propertyCount;
    ASSERT_EQ(type->propertyCount, base + 3);
    const char* tags[] = {"animalClassName", "legendary", "animalOffset"};
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(type->getPropertyByIndex(base + i)->tag, tags[i]);
    EXPECT_EQ(type->getPropertyByIndex(base)->kind, CEntityProperty::eDataTypeCString);
    EXPECT_EQ(type->getPropertyByIndex(base)->size, CTrophyProp::kClassNameSize);
}

TEST_F(TrophyProp, ThePedestalShowsTheRecordedSizeOrTheLegendaryOne) {
    // The recorded size and the shown size are separate columns because a legendary pedestal
    // ignores the former: the last but one row records 2 and shows 4, with level 7 instead of 3.
    const struct {
        const char* what;
        bool haveRecord, legendaryPedestal, legendaryCaught;
        int32_t recordSize;
        int32_t shownSize; // 0: no trophy
        int32_t level;
    } cases[] = {
        {"no record", false, false, false, 0, 0, 0},
        {"an ordinary catch", true, false, false, 2, 2, 3},
        {"an ordinary catch, legendary caught too", true, false, true, 3, 3, 3},
        {"a legendary pedestal, none caught", true, true, false, 3, 0, 0},
        {"a legendary pedestal, caught", true, true, true, 2, 4, 7},
        {"nothing caught yet", true, false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The profile is emptied for each row but the prop is kept, so every setup after the first
        // starts from what the row before left. The fourth row, for example, has to take away the
        // fish shown by the third.
        gPlayerProfile->trophies.Reset();
        if (c.haveRecord) record(kFishClassEnum[kStandInMusky], c.recordSize, c.legendaryCaught);
        prop.legendary = c.legendaryPedestal;
        EXPECT_TRUE(setup());
        // The prop itself is neither drawn nor processed; what the player sees is the fish it
        // spawns.
        EXPECT_FALSE(prop.actorFlags & CActorBase::eFlagDrawn);
        EXPECT_FALSE(prop.actorFlags & CActorBase::eFlagProcessable);
        if (!c.shownSize) {
            EXPECT_EQ(prop.trophy, nullptr);
            continue;
        }
        ASSERT_NE(prop.trophy, nullptr);
        CFish* fish = prop.trophy;
        EXPECT_TRUE(fish->isOfType(kFishClassEnum[kStandInMusky]));
        // A legendary trophy is given its size; an ordinary one takes its
        // size from the recorded attributes as the fish sets itself up.
        if (c.shownSize == CFish::eBodySizeLegendary) {
            EXPECT_EQ(fish->bodySize, c.shownSize);
        }
        EXPECT_EQ(fish->trophyLevel, c.level);
        // The weight comes from the record's heaviest catch, for the legendary fish as well.
        EXPECT_FLOAT_EQ(fish->attributes.weight, 4.5f);
        // Above the prop, facing its way, its own and never in a checkpoint.
        EXPECT_EQ(fish->pos.get(), CVector(10.0f, 5.0f, -5.0f));
        EXPECT_FLOAT_EQ(fish->orient.get().heading, 1.25f);
        // The cast gives the prop's address as its spawner interface, which can differ from the
        // address of the whole object when a class has several bases.
        EXPECT_EQ(fish->owner, static_cast<IAnimalSpawner*>(&prop));
        EXPECT_TRUE(fish->actorFlags & CActorBase::eFlagNoCheckpoint);
        EXPECT_EQ(gGameBase->findActorByName(fish->getName()), fish);
    }
}

TEST_F(TrophyProp, ASecondSetUpReplacesResizesAndRemoves) {
    record(kFishClassEnum[kStandInMusky], 2, false);
    record(kFishClassEnum[kStandInSunfish], 1, false);
    ASSERT_TRUE(setup());
    CFish* first = prop.trophy;
    ASSERT_NE(first, nullptr);
    // The same class at another size: the same fish, resized.
    gPlayerProfile->trophies.entries[0].bodySize = 3;
    ASSERT_TRUE(setup());
    // The same pointer shows that the fish was kept, and no goodbye is recorded for this step.
    EXPECT_EQ(prop.trophy, first);
    EXPECT_EQ(first->bodySize, 3);
    // Another class: a new fish of it.
    std::snprintf(prop.animalClassName, sizeof prop.animalClassName, "%s", kFishClassEnum[kStandInSunfish]);
    ASSERT_TRUE(setup());
    ASSERT_NE(prop.trophy, nullptr);
    EXPECT_TRUE(prop.trophy->isOfType(kFishClassEnum[kStandInSunfish]));
    EXPECT_EQ(prop.trophy->bodySize, 1);
    // A profile without it: no trophy. The prop forgot each fish before
    // deleting it, so the fish's goodbye found nothing to clear.
    gPlayerProfile->trophies.Reset();
    ASSERT_TRUE(setup());
    EXPECT_EQ(prop.trophy, nullptr);
    // Four setups give two goodbyes: the musky when the class changes and the sunfish when the
    // profile is emptied. The first setup and the resize delete nothing.
    ASSERT_EQ(prop.heldWhenTold.size(), 2u);
    EXPECT_EQ(prop.heldWhenTold[0], nullptr);
    EXPECT_EQ(prop.heldWhenTold[1], nullptr);
}

TEST_F(TrophyProp, AFishDeletedElsewhereLeavesNoDanglingTrophy) {
    record(kFishClassEnum[kStandInMusky], 2, false);
    ASSERT_TRUE(setup());
    CFish* fish = prop.trophy;
    ASSERT_NE(fish, nullptr);
    // Here the prop does not start the deletion, so it learns of it through removeRefToSpawnling,
    // which has to clear the pointer. The local fish must not be followed after this line.
    deleteActor(fish, true);
    EXPECT_EQ(prop.trophy, nullptr);
    EXPECT_EQ(prop.heldWhenTold.size(), 1u);
    // No record or class, or a class nobody knows: nothing, and no message.
    prop.animalClassName[0] = 0;
    EXPECT_TRUE(setup());
    EXPECT_EQ(prop.trophy, nullptr);
    std::snprintf(prop.animalClassName, sizeof prop.animalClassName, "%s", "CNoSuchFish");
    // The unknown class gets a record of its own, so that the missing class is what stops the
    // trophy and not a missing record.
    record("CNoSuchFish", 2, false);
    EXPECT_TRUE(setup());
    EXPECT_EQ(prop.trophy, nullptr);
}

TEST_F(TrophyProp, TheNearestTerritoryTakesTheTrophy) {
    record(kFishClassEnum[kStandInMusky], 2, false);
    // These nodes are locals, while the prop and its fish belong to the fixture and live longer.
    // Both the game's list and the fish must let go of them before the test returns.
    CTerritoryNode far, near, tie;
    far.pos.value = CVector(50.0f, 2.0f, -5.0f);
    near.pos.value = CVector(12.0f, 2.0f, -5.0f); // 2 ft away
    tie.pos.value = CVector(8.0f, 2.0f, -5.0f);   // 2 ft the other way
    // The prop stands at x = 10, so the distances are 40, 2 and 2. The farthest node is added
    // first, and near goes in before tie.
    for (CTerritoryNode* n : {&far, &near, &tie}) gGameBase->addActorToList(n);
    ASSERT_TRUE(setup());
    ASSERT_NE(prop.trophy, nullptr);
    EXPECT_EQ(prop.trophy->territory, &near) << "the first of a tie";
    // The fish drops its territory first, then the nodes leave the list, and the last setup
    // removes the trophy now that the profile is empty.
    prop.trophy->territory = nullptr;
    for (CTerritoryNode* n : {&far, &near, &tie}) n->detachFromList();
    gPlayerProfile->trophies.Reset();
    setup();
}

using TrophyPropDeathTest = TrophyProp;

// CTerritoryNode is a registered class, unlike CNoSuchFish above: an unknown name is passed over
// quietly, but a known class that is not a fish is fatal. EXPECT_DEATH runs the call in a child
// process, so this one carries on.
TEST_F(TrophyPropDeathTest, AClassThatIsNoFishStopsTheGame) {
    std::snprintf(prop.animalClassName, sizeof prop.animalClassName, "%s", "CTerritoryNode");
    record("CTerritoryNode", 2, false);
    EXPECT_DEATH(setup(), "Assertion failed: Tried to make CTrophyPedestal spawn a non-animal trophy!");
}

// --- the attachment model and the arrow -----------------------------------------------------

// Puts a small box model into the model cache under the name; translucent
// draws it in the display list's second pass.
void cacheModel(const char* name, bool translucent) {
    // A box one unit on each side with its base at height 0. The attachment model test expects
    // these same corners as its bounding box.
    const float lo[3] = {-0.5f, 0.0f, -0.5f}, hi[3] = {0.5f, 1.0f, 0.5f};
    testsupport::SmbModel model = testsupport::boxPropModel("arrow", lo, hi, false);
    if (translucent) {
        // The material has to be changed before buildSmb, which turns the model into the bytes
        // that get loaded.
        model.materials[0].embedded.transparencyMode = 8;
        model.materials[0].embedded.flags = 0x200000 | 0x1;
    }
    const std::string bytes = testsupport::buildSmb(model);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CModelCache::init();
    // A failed ASSERT leaves just this helper, not the calling test, which would then go on and
    // fail at its own setup.
    ASSERT_TRUE(CModelCache::loadPackageChunk(name, in, false, error)) << error.c_str();
}

class PlacedModels : public testing::Test {
protected:
    void SetUp() override {
        registerPropActors();
        if (!gScratchMemory) initScratchMemory();
    }
    // The actors are locals of the test bodies and are already destroyed here, so their models can
    // count as unused.
    void TearDown() override { CModelCache::removeUnused(false); }
};

TEST_F(PlacedModels, TheAttachmentModelDrawsItsModelWhereItIs) {
    CAttachmentModel missing;
    EXPECT_TRUE(missing.actorFlags & CActorBase::eFlagNoCheckpoint) << "from construction on";
    EXPECT_STREQ(missing.model.getModelName(), "placeholder.smf");
    DynamicString error;
    CStrList warnings;
    // This has to come before cacheModel, while no model of that name is there to be found.
    EXPECT_FALSE(missing.setup(error, warnings));
    EXPECT_NE(std::string(error.c_str()).find("placeholder.smb"), std::string::npos) << error.c_str();

    cacheModel("placeholder.smf", false);
    CAttachmentModel placed;
    placed.pos.value = CVector(4.0f, 1.0f, 2.0f);
    placed.computeDirMat();
    // The string still holds the message of the failed setup and would mislead if the next one
    // failed.
    error = "";
    ASSERT_TRUE(placed.setup(error, warnings)) << error.c_str();
    // The box stays in the model's own space: placing the actor at (4, 1, 2) does not move it. The
    // position shows up in the display list node instead.
    EXPECT_EQ(placed.boundingBox.min, CVector(-0.5f, 0.0f, -0.5f));
    EXPECT_EQ(placed.boundingBox.max, CVector(0.5f, 1.0f, 0.5f));
    CVector before = placed.pos.get();
    placed.process(1.0f);
    EXPECT_EQ(placed.pos.get(), before) << "nothing happens per frame";
    CDisplayList list;
    CDisplayListNode* node = placed.addToDisplayList(list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->position, CVector(4.0f, 1.0f, 2.0f));
}

TEST_F(PlacedModels, TheArrowSpinsBobsAndBouncesOnce) {
    struct Case {
        bool bounce;
        // Each height adds to the one before. Without a bounce the steps are 0.05 * sin(0.4) =
        // 0.01947, 0.05 * sin(0.8) = 0.03587 and 0.05 * sin(1.2) = 0.04660. The bounce also takes
        // away 0.2 * sin of 0, 1.2 and 2.4, that is 0, 0.18641 and 0.13509, so the first frame is
        // the same in both rows and the second gives 0.05534 - 0.18641 = -0.13107.
        float heights[3]; // after each of three frames of 0.1 s, from height 0
    } cases[] = {
        {false, {0.019470917f, 0.055338722f, 0.101940676f}},
        {true, {0.019470917f, -0.131069096f, -0.219559777f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounce);
        // The last arrow's model left the cache with it.
        cacheModel("ui\\bluearrow.smf", false);
        CIndicatorDownArrow arrow;
        arrow.pos.value = CVector(1.0f, 0.0f, 1.0f);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(arrow.setup(error, warnings)) << error.c_str();
        EXPECT_FALSE(arrow.actorFlags & CActorBase::eFlagDrawn) << "invisible by default";
        EXPECT_TRUE(arrow.actorFlags & CActorBase::eFlagNoCheckpoint);
        EXPECT_EQ(arrow.basePosition, CVector(1.0f, 0.0f, 1.0f));
        // A bounce phase past a full turn means that no bounce is running; bob() starts one.
        EXPECT_GT(arrow.bouncePhase, 2.0f * kPi);
        if (c.bounce) arrow.bob();
        for (int frame = 0; frame < 3; ++frame) {
            arrow.process(0.1f);
            EXPECT_NEAR(arrow.pos.get().y, c.heights[frame], 1e-5f) << frame;
            // The arrow turns one radian per second, with or without a bounce.
            EXPECT_NEAR(arrow.orient.get().heading, 0.1f * (frame + 1), 1e-5f) << frame;
            EXPECT_EQ(arrow.pos.get().x, 1.0f);
        }
        // The bounce ends after about half a second; the bob phase wraps.
        for (int frame = 0; frame < 20; ++frame) arrow.process(0.1f);
        EXPECT_GE(arrow.bouncePhase, 2.0f * kPi);
        // At 0.4 a frame, 23 frames would bring an unwrapped bob phase to 9.2, well past a full
        // turn of about 6.28.
        EXPECT_LE(arrow.bobPhase, 2.0f * kPi);
        // The arrow never collides.
        CCollisionInfo query;
        EXPECT_FALSE(arrow.collideWithMe(query));
    }
}

TEST_F(PlacedModels, TheArrowDrawsInTheFirstPassAndARejectedNodeIsLeftAlone) {
    cacheModel("ui\\bluearrow.smf", true);
    CIndicatorDownArrow arrow;
    // Must be set before setup, which decides from it whether the arrow gets the drawn flag.
    arrow.defaultInvisible = false;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(arrow.setup(error, warnings)) << error.c_str();
    EXPECT_TRUE(arrow.actorFlags & CActorBase::eFlagDrawn);
    SModelRenderOptions options;
    options.setDefaults();
    {
        // The model on its own goes to the second pass.
        CDisplayList list;
        // This is the control: the model alone must come out translucent, or the opaque node
        // checked below would prove nothing about the arrow.
        CDisplayListNode* plain =
            arrow.model.addToDisplayListNoTrivialReject(list, arrow.model.getDisplayListFlags(), options);
        ASSERT_NE(plain, nullptr);
        ASSERT_TRUE(plain->flags & eDLTranslucent);
    }
    CDisplayList list;
    CDisplayListNode* node = arrow.addToDisplayList(list);
    ASSERT_NE(node, nullptr);
    // Both flags are checked, since the node has to leave the translucent pass and also join the
    // opaque one.
    EXPECT_FALSE(node->flags & eDLTranslucent);
    EXPECT_TRUE(node->flags & eDLOpaque);
    // With no part shown the model adds nothing, and the arrow asks no more of it.
    arrow.model.setPartStatus(0, false);
    CDisplayList empty;
    // The arrow can change a node's flags only if the model returned one, so a null result has to
    // be passed on untouched.
    EXPECT_EQ(arrow.addToDisplayList(empty), nullptr);
}

} // namespace
} // namespace game_props_test
