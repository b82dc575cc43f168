// The lake's water: the water file and its refusals, the animated surface,
// the depth queries, the camera tests and the underwater sound and effects.

#include <gtest/gtest.h>

#include "tests/support/sound_bank_rig.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fish/wiiwater.h"
#include "fuzz/harnesses/water_fuzz.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "sdk/host.h"
#include "sound/st_sound_engine.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace fish_water_test {
namespace {

using testsupport::buildWaterFile;
using testsupport::makeWater;
using testsupport::WaterDesc;

// A lake basin with its floor 12 feet down, a roof (facing down) over dry
// ground, a high ledge (facing up) that lifts the set's top,
// and a patch of navigable water (its bed 9 feet down) where the set has no
// floor at all.
const char* const kLakeSource = R"(
room basin 0 0 8 10 -12 outdoor
room roof 100 0 2 10 5
room ledge 200 0 2 10 30
water 0
navpart lake 2
navgrid 300 300 2 10 -9 -9 0
)";

// Builds the set description that the lake tests share. Swapping two corners of a triangle
// reverses its winding and so the side it faces, which turns room 1, the roof, downward.
testsupport::SetDesc lakeSet() {
    testsupport::SetDesc d;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a parse error is recorded
    // and the function goes on.
    EXPECT_TRUE(testsupport::parseSetSource(kLakeSource, d, error)) << error;
    // Floors face up; a roof is a floor turned over, seen only from below.
    for (testsupport::BvtTriangle& t : d.rooms[1].triangles)
        for (int axis = 0; axis < 3; ++axis) std::swap(t.corner[1][axis], t.corner[2][axis]);
    return d;
}

// Each sample a distinct value: 16 f + 4 r + c - 40 on a 4 x 4 grid.
WaterDesc countingWater(int frames = 3) {
    // With three frames the samples run from -40 to 32 + 12 + 3 - 40 = 7. Five frames reach 39,
    // still inside int8_t.
    return makeWater(frames, 4, 0.5f,
                     [](int f, int r, int c) { return static_cast<int8_t>(16 * f + 4 * r + c - 40); });
}

// Loads into the shared ourWater, so a later check sees whatever this call left there. The name
// serves the error text; the bytes come from memory.
bool load(const std::string& bytes, std::string* message = nullptr, const char* name = "lake.wdf") {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    const bool ok = ourWater.loadBinary(in, error, name);
    // The error may hold no text at all, and a std::string must not be assigned a null pointer.
    if (message) *message = error.c_str() ? error.c_str() : "";
    return ok;
}

// The tests share global objects: the set, the water and the main view. SetUp brings them to a
// known state (water on at height 0, camera ten feet up, looking along z), so the order of the
// tests does not matter.
class Water : public testing::Test {
protected:
    void SetUp() override {
        gWater = &ourWater;
        gPortalSet->unload();
        ourWater.kill();
        ourWater.enabled = true;
        ourWater.setHeight(0);
        gMainView->position = CVector(0, 10, 0);
        gMainView->orientation = CEulerAngles(0, 0, 0);
    }
    void TearDown() override {
        gPortalSet->unload();
        ourWater.kill();
    }
    // Loads the lake's set from memory (the water file is not read this way).
    void loadLake() {
        const std::string bytes = testsupport::buildSetFile(lakeSet());
        // The stream is given a pointer into bytes, so bytes stays alive until both loading steps
        // are done.
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        bool fatal = false;
        // finishedLoading runs after a successful read, and the && skips it otherwise. A failed
        // ASSERT leaves just this helper; the calling test still goes on.
        ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error))
            << error.c_str();
        ASSERT_TRUE(gPortalSet->getWaterEnable());
    }
};

TEST_F(Water, SamplesLieWhereTheLayoutPutsThemAndGiveTheirHeights) {
    const WaterDesc d = countingWater();
    const std::string bytes = buildWaterFile(d);
    // The header takes 24 bytes, and a frame of 4 x 4 samples takes 16 at one byte a sample.
    ASSERT_EQ(bytes.size(), 24u + 3 * 16);
    EXPECT_EQ(bytes.substr(0, 4), "WDF2");
    loadLake();
    ASSERT_TRUE(load(bytes));
    EXPECT_EQ(ourWater.frameCount(), 3);
    EXPECT_EQ(ourWater.gridSize(), 4);
    EXPECT_EQ(CWater::pcMult, 0.5f);
    ourWater.setHeight(2.0f);
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(ourWater.currentFrame(), f);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Plain char may be unsigned, so the cast restores the sign. Frame 1, row 2,
                // column 3 holds 16 + 8 + 3 - 40 = -13, which is -6.5 feet at scale 0.5 and -4.5
                // with the water at 2.
                const int8_t byte = static_cast<int8_t>(bytes[24 + f * 16 + r * 4 + c]);
                EXPECT_EQ(ourWater.getPrecomp(f, r, c), 0.5f * byte);
                // The grid spans 10 feet whatever its size, so four samples lie 2.5 feet apart.
                // Columns run along x and rows along z.
                const CVector p(2.5f * c, 0, 2.5f * r);
                EXPECT_FLOAT_EQ(ourWater.getDynamicHeight(&p), 2.0f + 0.5f * byte)
                    << f << " " << r << " " << c;
            }
        // One call moves the animation on by one frame, so the third call brings it from frame 2
        // back to 0.
        ourWater.process(1.0f / 30);
    }
    EXPECT_EQ(ourWater.currentFrame(), 0) << "the frame counter wraps from F - 1 to 0";
}

TEST_F(Water, SurfaceIsBilinearAndTilesEveryGridLength) {
    loadLake();
    ASSERT_TRUE(load(buildWaterFile(countingWater())));
    // Frame 0: h(r, c) = 0.5 (4 r + c - 40).
    auto h = [](int r, int c) { return 0.5f * (4 * (r & 3) + (c & 3) - 40); };
    // The & 3 in h also wraps negative indices: row -2 becomes 2 and column -1 becomes 3, so the
    // negative sample expects 0.5 * (8 + 3 - 40) = -14.5. At x = 8.75 the point lies midway
    // between column 3 (-18.5) and column 0 (-20), which gives -19.25.
    const struct {
        const char* what;
        float x, z, expected;
    } cases[] = {
        {"a sample", 5.0f, 7.5f, h(3, 2)},
        {"halfway along a row", 1.25f, 0.0f, (h(0, 0) + h(0, 1)) / 2},
        {"halfway down a column", 0.0f, 3.75f, (h(1, 0) + h(2, 0)) / 2},
        {"the middle of a cell", 1.25f, 1.25f, (h(0, 0) + h(0, 1) + h(1, 0) + h(1, 1)) / 4},
        {"a negative sample", -2.5f, -5.0f, h(-2, -1)},
        {"halfway at negative x", -1.25f, 0.0f, (h(0, -1) + h(0, 0)) / 2},
        {"the row end wraps to its start", 8.75f, 0.0f, (h(0, 3) + h(0, 0)) / 2},
    };
    for (const auto& c : cases) {
        const CVector p(c.x, 0, c.z);
        EXPECT_FLOAT_EQ(ourWater.getDynamicHeight(&p), c.expected) << c.what;
        // The shifts are whole multiples of the 10 foot period in both directions along x and z,
        // so the height must not change.
        for (const CVector& far :
             {CVector(c.x + 10, 0, c.z), CVector(c.x, 0, c.z - 10), CVector(c.x - 40, 0, c.z + 30)})
            EXPECT_FLOAT_EQ(ourWater.getDynamicHeight(&far), c.expected) << c.what << ", a period away";
    }
}

TEST_F(Water, BadMagicAndOversizeGridGiveTheirMessagesAndTheLargestGridLoads) {
    WaterDesc bad = countingWater();
    bad.magic = "WDF1";
    std::string message;
    EXPECT_FALSE(load(buildWaterFile(bad), &message));
    // The message puts the magic that was found first and the expected one second.
    EXPECT_EQ(message, "CWater::loadBinary - Invalid WDF file.  WDF1 != WDF2\n");
    // The four bytes are printed as they are: no terminator is needed after them.
    std::string unterminated = buildWaterFile(countingWater());
    unterminated.replace(0, 4, "WXYZ");
    // Four bytes are the whole file here, and still the magic is what gets reported. The magic is
    // therefore judged before the rest of the header is missed.
    EXPECT_FALSE(load(unterminated.substr(0, 4), &message));
    EXPECT_EQ(message, "CWater::loadBinary - Invalid WDF file.  WXYZ != WDF2\n");

    WaterDesc big = makeWater(1, 128, 1.0f, [](int, int r, int c) { return static_cast<int8_t>(r - c); });
    // Just the size in the description changes; the samples stay those of a 128 grid. One step
    // over the limit is enough for the refusal.
    big.size = 129;
    EXPECT_FALSE(load(buildWaterFile(big), &message));
    EXPECT_EQ(message, "Precomputed water cannot be converted from size(129) to Gen2 size(128)");
    // A refused file leaves the water without frames.
    EXPECT_EQ(ourWater.frameCount(), 0);

    big.size = 128;
    ASSERT_TRUE(load(buildWaterFile(big), &message)) << message;
    EXPECT_EQ(ourWater.gridSize(), 128);
    // Row 127 minus column 3 is 124, at a scale of 1. The differences run from -127 to 127, so
    // they fit a signed byte.
    EXPECT_EQ(ourWater.getPrecomp(0, 127, 3), 124.0f);
}

TEST_F(Water, CorruptFilesAreRefusedBeforeAnythingIsAllocated) {
    std::vector<testsupport::WaterCorruption> cases = testsupport::waterCorruptions(countingWater());
    ASSERT_GE(cases.size(), 9u);
    // Both figures are taken before the first bad file. A block taken and freed again would leave
    // the block count equal, so the peak is compared as well.
    const int32_t blocks = gOurMem2Heap.usedBlocks;
    const int32_t peak = gOurMem2Heap.peakUsedBytes;
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(load(buildWaterFile(c.desc), &message, "bad.wdf")) << c.field;
        // The message carries the name handed to load and then the field at fault, so the whole
        // text is compared.
        EXPECT_EQ(message, std::string("CWater::loadBinary - Corrupt WDF file bad.wdf: ") + c.field);
        EXPECT_EQ(ourWater.frameCount(), 0) << c.field;
        // The null pointer shows that no sample table from an earlier case is left behind.
        EXPECT_EQ(CWater::precomp, nullptr) << c.field;
        EXPECT_EQ(gOurMem2Heap.usedBlocks, blocks) << c.field;
        EXPECT_EQ(gOurMem2Heap.peakUsedBytes, peak)
            << c.field << ": nothing was allocated, even for a moment";
    }
    // A header cut short names the field it stopped in.
    const std::string good = buildWaterFile(countingWater());
    // The lengths stop inside successive parts of the 24 byte header. The last three cuts lie four
    // bytes apart, one for the frame count, one for the size and one for the height scale.
    const struct {
        size_t length;
        const char* field;
    } cuts[] = {{10, "header"}, {14, "frame count"}, {18, "size"}, {22, "height scale"}};
    for (const auto& cut : cuts) {
        std::string message;
        EXPECT_FALSE(load(good.substr(0, cut.length), &message, "bad.wdf"));
        EXPECT_EQ(message, std::string("CWater::loadBinary - Corrupt WDF file bad.wdf: ") + cut.field);
    }
}

TEST_F(Water, WithoutFramesProcessCountsNothing) {
    loadLake();
    // With no frames there is no count to wrap at, so the frame must stay at 0 however often
    // process runs.
    for (int i = 0; i < 3; ++i) ourWater.process(1.0f / 30);
    EXPECT_EQ(ourWater.currentFrame(), 0) << "before a load";
    ASSERT_TRUE(load(buildWaterFile(countingWater())));
    ourWater.process(1.0f / 30);
    EXPECT_EQ(ourWater.currentFrame(), 1);
    // The frame stands at 1 here, so the later check for 0 also shows that killing the water does
    // not leave the old frame number in place.
    ourWater.kill();
    EXPECT_EQ(ourWater.frameCount(), 0);
    EXPECT_EQ(CWater::precomp, nullptr);
    ourWater.process(1.0f / 30);
    EXPECT_EQ(ourWater.currentFrame(), 0) << "after a kill";
    const CVector p(1, 0, 1);
    // The set is still loaded after the kill, which is why its bounds can supply the height.
    EXPECT_EQ(ourWater.getDynamicHeight(&p), gPortalSet->bounds.min.y) << "no frames: the set's bottom";
}

TEST_F(Water, DisabledWaterHasNoHeightAndTheSurfaceIsTheSetsBottom) {
    loadLake();
    ASSERT_TRUE(load(buildWaterFile(countingWater())));
    const CVector p(5, 0, 5);
    float height = 123;
    EXPECT_TRUE(ourWater.getHeight(p, &height));
    // The point (5, 5) is row 2, column 2, so the sample is 8 + 2 - 40 = -30 and the height -15.
    EXPECT_FLOAT_EQ(height, 0.5f * (4 * 2 + 2 - 40));
    EXPECT_TRUE(ourWater.getHeight(p, nullptr)) << "a null output is left alone";

    ourWater.enabled = false;
    // 123 is a marker: if it survives the refused call, the output was not written.
    height = 123;
    EXPECT_FALSE(ourWater.getHeight(p, &height));
    EXPECT_EQ(height, 123);
    const float bottom = gPortalSet->bounds.min.y;
    // The box must reach down at least to the basin's floor at -12.
    EXPECT_LE(bottom, -12.0f);
    EXPECT_EQ(ourWater.getDynamicHeight(&p), bottom) << "the bottom of the set's bounding box";
    // The water's own switch goes back on first, so that the set's switch is tested alone. Either
    // of them being off is enough to take the height away.
    ourWater.enabled = true;
    gPortalSet->waterEnabled = 0;
    EXPECT_FALSE(ourWater.getHeight(p, &height));
    EXPECT_EQ(ourWater.getDynamicHeight(&p), bottom);
}

// Runs through the sources of an answer: a floor below the point, cover above it, and the nav mesh
// when there is neither. The floor at -12 gives a positive 12, while the mesh's lowest water gives
// its height of -9 unchanged. That fallback is not tied to the place asked for: (205, 15) gets it
// although the patch starts at 300.
TEST_F(Water, DepthIsTheFloorBelowZeroUnderCoverOrTheNavMeshsLowestWater) {
    loadLake();
    const struct {
        const char* what;
        float x, z, depth;
    } cases[] = {
        {"the basin's floor, 12 feet down", 15, 15, 12.0f},
        {"under a roof: covered", 110, 5, 0.0f},
        {"below the ledge, seen from under it: nothing covers", 205, 15, -9.0f},
        {"neither floor nor cover", 305, 305, -9.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ourWater.findWaterDepthAtLocation(c.x, c.z), c.depth) << c.what;

    // A higher water level: the floor's absolute height still answers.
    ourWater.setHeight(3);
    // The result stays 12 and does not become 15, because it is measured from y = 0 and not from
    // the water level.
    EXPECT_FLOAT_EQ(ourWater.findWaterDepthAtLocation(15, 15), 12.0f);
    // The roof at 5 now lies above the start of the downward ray (4): still cover.
    EXPECT_FLOAT_EQ(ourWater.findWaterDepthAtLocation(110, 5), 0.0f);
    ourWater.setHeight(0);
    // The floor and the roof do not reach this point, so emptying the mesh takes away its last
    // source of an answer.
    gNavMesh->empty();
    // FLT_MAX stands for "nothing found", so a caller has to test for it before using the result
    // as a depth.
    EXPECT_EQ(ourWater.findWaterDepthAtLocation(305, 305), FLT_MAX) << "a mesh without water polygons";
}

TEST_F(Water, CameraAtTheWaterHeightIsNotUnderwaterAndThePlaneAdjustIsClamped) {
    ourWater.setHeight(4);
    // The adjustment is the water height minus the camera's y, held between -20 and 20. With the
    // water at 4, a camera at 10 gives -6, one at -30 would give 34 and is cut to 20, and one at
    // 50 would give -46 and is cut to -20. At exactly 4 the camera counts as above the water.
    const struct {
        float y;
        bool under;
        float adjust;
    } cases[] = {{4.0f, false, 0.0f},
                 {3.99f, true, 0.01f},
                 {10.0f, false, -6.0f},
                 {-30.0f, true, 20.0f},
                 {50.0f, false, -20.0f}};
    for (const auto& c : cases) {
        gMainView->position = CVector(7, c.y, -3);
        // This call also copies the main view's position into cameraPosition, so it has to come
        // before the check of that copy.
        EXPECT_EQ(ourWater.isCameraUnderwater(), c.under) << c.y;
        EXPECT_EQ(ourWater.cameraPosition.y, c.y) << "the camera is copied from the main view";
        EXPECT_NEAR(ourWater.getWaterPlaneHeightAdjust(), c.adjust, 1e-5f) << c.y;
    }
}

TEST_F(Water, SoundAndEffectsFollowTheCameraAcrossTheSurface) {
    loadLake();
    testsupport::SoundBankRig sound;
    sound.load({{"underwater_loop", 4.0f, true, 10, 100}});
    // The four effects are made available before cache is called, since the water's caching fails
    // when they cannot be cached.
    testsupport::preloadEffects({g_fx_water_beams, g_fx_bubbles, g_fx_water_debris, g_fx_minnows});
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(ourWater.cache(error, warnings)) << error.c_str();
    ASSERT_TRUE(load(buildWaterFile(countingWater())));
    // Device starts are compared with this figure, so sounds begun during the setup do not count.
    const int startsBefore = sound.device.starts;

    gMainView->position = CVector(15, 5, 15);
    // The set's process call drives the water as well, so the test moves the camera and lets the
    // set do the rest.
    gPortalSet->process(1.0f / 30);
    EXPECT_FALSE(ourWater.underwaterEffectsOn());
    EXPECT_FALSE(ourWater.loopInstance().isActive());
    EXPECT_EQ(sound.device.starts, startsBefore);

    // The water level is 0, so y = -3 puts the camera under it and the next process call must
    // switch the loop and the effects on.
    gMainView->position = CVector(40, -3, 5);
    gPortalSet->process(1.0f / 30);
    ASSERT_TRUE(ourWater.underwaterEffectsOn());
    EXPECT_TRUE(ourWater.loopInstance().isActive());
    EXPECT_EQ(sound.device.starts, startsBefore + 1);
    // The names follow the order of the effect handles: 0 beams, 1 bubbles, 2 debris, 3 minnows.
    // Handle 1 is used below for the bubbles.
    const char* names[4] = {g_fx_water_beams, g_fx_bubbles, g_fx_water_debris, g_fx_minnows};
    for (int i = 0; i < 4; ++i) {
        const CEffectInstance* fx = testsupport::effectInstance(ourWater.effectHandle(i));
        ASSERT_NE(fx, nullptr) << names[i];
        EXPECT_EQ(fx->position.y, -3.0f) << names[i] << " starts at the camera";
    }
    // Staying under water starts nothing twice.
    gPortalSet->process(1.0f / 30);
    EXPECT_EQ(sound.device.starts, startsBefore + 1);
    // A dead effect comes back; bubbles and minnows a foot above the floor ahead.
    const int bubbles = ourWater.effectHandle(1);
    // Killing the effect behind the water's back leaves its old handle stored. The render call has
    // to notice that it is dead and start a new one, which is why the handle must differ
    // afterwards.
    gFx->killEffect(bubbles);
    ourWater.renderUnderwaterEffects();
    const CEffectInstance* again = testsupport::effectInstance(ourWater.effectHandle(1));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(ourWater.effectHandle(1), bubbles);
    // The basin's floor is at -12, and one foot above it is -11. The first start was at the
    // camera's own height of -3.
    EXPECT_FLOAT_EQ(again->position.y, -11.0f);
    // This is the horizontal distance from the camera at x = 40, z = 5. The new spot is random, so
    // the test checks a range of 15 to 30 feet, with a little slack for rounding.
    const float ahead = std::hypot(again->position.x - 40, again->position.z - 5);
    EXPECT_GE(ahead, 15.0f - 1e-3f);
    EXPECT_LE(ahead, 30.0f + 1e-3f);

    EXPECT_GT(again->position.z, 5.0f) << "ahead of a camera looking along z";
    // One foot above the water level is enough to count as out of the water.
    gMainView->position = CVector(40, 1, 5);
    // Counted before the step that surfaces, so the difference is what that one step removed,
    // whatever else is alive.
    const int liveBefore = testsupport::liveEffectCount();
    gPortalSet->process(1.0f / 30);
    EXPECT_FALSE(ourWater.underwaterEffectsOn());
    EXPECT_FALSE(ourWater.loopInstance().isActive());
    EXPECT_EQ(testsupport::liveEffectCount(), liveBefore - 4) << "all four killed at once";
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(gFx->isEffectActive(ourWater.effectHandle(i)));
}

// The water caches its underwater loop: a cue whose sample file the disc
// lacks is named in the warnings and the water caches on; a cue the bank
// lacks leaves it silent without a word.
TEST_F(Water, CachingNamesTheSampleFileTheUnderwaterLoopLacks) {
    using testsupport::SoundBankRig;
    loadLake();
    testsupport::preloadEffects({g_fx_water_beams, g_fx_bubbles, g_fx_water_debris, g_fx_minnows});
    // The list has one entry, expected just when the sample file is missing. The other cue states
    // must produce an empty list.
    const std::vector<std::string> named = {SoundBankRig::missingSampleWarning("underwater_loop")};
    for (testsupport::CueState state : testsupport::kCueStates) {
        // Adds the state to a failure message, which would otherwise not say which round of the
        // loop it came from.
        SCOPED_TRACE(describe(state));
        // A new rig for every state keeps the bank of one round from answering in the next.
        SoundBankRig sound;
        sound.loadAs(state, {{"underwater_loop", 4.0f, true}});
        DynamicString error;
        CStrList warnings;
        // Caching succeeds in all these states: a missing sound is at most a warning, not an
        // error.
        ASSERT_TRUE(ourWater.cache(error, warnings)) << error.c_str();
        EXPECT_EQ(SoundBankRig::cueWarnings(warnings),
                  state == testsupport::CueState::kSampleMissing ? named : std::vector<std::string>{});
    }
}

TEST_F(Water, TheSetLoadsItsWaterFileAndUnloadingKillsIt) {
    testsupport::TestDisc disc;
    disc.write("sets\\lake.bst", testsupport::buildSetFile(lakeSet()));
    // Five frames instead of the usual three, so the count checked below can be told from that of
    // the water the other tests load.
    disc.write("sets\\lake.wdf", buildWaterFile(countingWater(5)));
    testsupport::SetDesc dry = lakeSet();
    // The dry set has no water file on the disc, so an attempt to read one would show up as a
    // failed load.
    dry.waterEnabled = 0;
    disc.write("sets\\dry.bst", testsupport::buildSetFile(dry));
    // Here the water stays on but its file is left out, which is the case that must fail.
    disc.write("sets\\nowater.bst", testsupport::buildSetFile(lakeSet()));
    disc.mount();

    DynamicString error;
    // The set is found from a level path: the folder and the extension are replaced, so this reads
    // lake.bst and lake.wdf under sets. The bare name "dry" works as well.
    ASSERT_TRUE(gPortalSet->loadBst("world\\lake.lvl", error)) << error.c_str();
    EXPECT_EQ(ourWater.frameCount(), 5);
    gPortalSet->unload();
    EXPECT_EQ(ourWater.frameCount(), 0);
    EXPECT_EQ(CWater::precomp, nullptr);

    ASSERT_TRUE(gPortalSet->loadBst("dry", error)) << error.c_str();
    EXPECT_EQ(ourWater.frameCount(), 0) << "a set without water reads no water file";

    EXPECT_FALSE(gPortalSet->loadBst("nowater", error));
    EXPECT_STREQ(error.c_str(), "Can't open nowater.wdf.");
    // The set's own file was good and could be read, yet no rooms may remain once the water file
    // is missing.
    EXPECT_EQ(gPortalSet->rooms.count, 0) << "the set's load failed with it";
}

TEST_F(Water, CachingThroughTheSetReportsAFailure) {
    loadLake();
    testsupport::preloadEffects({g_fx_water_beams, g_fx_bubbles, g_fx_water_debris, g_fx_minnows});
    CStrList errors, warnings;
    // The success first shows that the setup is complete, so the failure below can be put down to
    // the full effect cache.
    EXPECT_TRUE(gPortalSet->cache(errors, warnings));
    // A full effect cache: the water's effects cannot be cached.
    gFx->resetEffectCache();
    const std::string filler = testsupport::bareEffectText();
    // The fillers have different names so that they take separate places, up to the cache's limit.
    for (int i = 0; i < CPyrelle::kMaxCachedEffects; ++i)
        testsupport::preloadEffect(("filler_" + std::to_string(i) + ".pyl").c_str(), filler);
    // A new list, so that an error counted below comes from the second call.
    CStrList errors2;
    EXPECT_FALSE(gPortalSet->cache(errors2, warnings));
    EXPECT_GE(errors2.count, 1);
}

TEST(WaterDeathTest, FramesBeyondTheHeapAreFatal) {
    // In this style the child process starts the test program afresh and runs up to the statement,
    // which avoids forking a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 20000 frames of 128 x 128 one-byte samples would need 327,680,000 bytes.
    EXPECT_EXIT(ourWater.allocMemory(20000, 128), testing::ExitedWithCode(host::kExitFatal), "Out of memory");
}

TEST(WaterSource, TheSwellTilesAndRunsOnePeriodOverItsFrames) {
    WaterDesc d;
    std::string error;
    // A wave line gives the amplitude and then the number of waves across the grid along the
    // columns and along the rows. At column 2 of 8 the first wave is 20 sin(pi / 2) = 20, while
    // the second is 0 along row 0.
    ASSERT_TRUE(testsupport::parseWaterSource(
        "# a swell\nframes 4\nsize 8\nscale 0.02\nwave 20 1 0\nwave 10 0 1\n", d, error))
        << error;
    EXPECT_EQ(d.frames, 4);
    EXPECT_EQ(d.size, 8);
    EXPECT_EQ(d.scale, 0.02f);
    ASSERT_EQ(d.samples.size(), 4u * 8 * 8);
    // Frame 0, row 0: 20 sin(2 pi c / 8) + 0.
    EXPECT_EQ(d.samples[testsupport::waterSampleIndex(d, 0, 0, 2)], 20);
    // A quarter of the period later both waves stand at their peaks at the origin.
    EXPECT_EQ(d.samples[testsupport::waterSampleIndex(d, 1, 0, 0)], 20 + 10);
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"frames 0\n", "line 1: cannot use \"frames 0\""},
        {"size 12\n", "line 1: cannot use \"size 12\""},
        {"\nwave 200 1 1\n", "line 2: cannot use \"wave 200 1 1\""},
        {"scale 1 2\n", "line 1: cannot use \"scale 1 2\""},
        {"tide 3\n", "line 1: cannot use \"tide 3\""},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(testsupport::parseWaterSource(b.text, d, error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

TEST(WaterFuzzCorpus, ReplaysEverySeed) {
    // Setting the variable writes the seeds out to that folder as well. The replay below takes
    // them from memory either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeWaterSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::waterSeedCorpus();
    // Without this floor an empty corpus would pass, since the loop would have nothing to run.
    ASSERT_GE(seeds.size(), 10u);
    for (size_t i = 0; i < seeds.size(); ++i) {
        // The deadline is made anew for each seed and carries its number, so a replay that hangs
        // can be traced to its input.
        testsupport::ReplayDeadline deadline("water seed " + std::to_string(i));
        // The size goes along with the pointer because a seed is binary data and may hold zero
        // bytes.
        EXPECT_EQ(testsupport::runWaterFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                   seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace fish_water_test
