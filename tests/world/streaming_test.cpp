// Room geometry streaming driven by virtual time and injected read failures:
// forced and ordinary passes, the camera-jump thresholds, freeing by need,
// busy rooms, relocation after compaction, failed reads and their blocks, the
// heap's messages and fatal checks; the rooms' simulation distances; and the
// scene's set-up and end and the set's frame step around them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fish/wiiwater.h"
#include "platform/gcasynio.h"
#include "render/baseview.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "sdk/os.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/replay_deadline.h"
#include "render/material.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/texture_writers.h"
#include "world/portal.h"
#include "world/portal_sim.h"
#include "world/skybox.h"
#include "actors/wind_actor.h"
#include "physics/physics.h"

namespace world_streaming_test {
namespace {

using testsupport::makeFloorRoom;
using testsupport::makeStreamedPart;
using testsupport::SetDesc;

constexpr float kHalfPi = 1.5707964f;
constexpr int kSlack = 131072; // what the heap holds beyond the set's need

// Rooms of 10 x 10 feet in a row along x, each streaming one part of `bytes`;
// neighbours list each other as PVS and adjacent rooms. With `doorway` set,
// one doorway joins the last two rooms (the set is indoor); the eye's room has
// no doorway, so each view sees its own room alone.
SetDesc rowSet(int count, int bytes, bool doorway = true, bool pvs = true) {
    SetDesc d;
    d.streams = true;
    for (int i = 0; i < count; ++i) {
        d.rooms.push_back(makeFloorRoom("room" + std::to_string(i), 10.0f * i, 0, 1, 10, 0));
        d.rooms.back().renderParts = {makeStreamedPart("floor", bytes)};
        for (int n : {i - 1, i + 1})
            if (n >= 0 && n < count) {
                if (pvs) d.rooms.back().pvs.push_back(n);
                d.rooms.back().adjacentRooms.push_back(n);
            }
    }
    if (doorway) {
        const float x = 10.0f * (count - 1);
        d.doorways.push_back({{{x, 0, 0}, {x, 10, 0}, {x, 10, 10}, {x, 0, 10}}, count - 2, count - 1});
    }
    return d;
}

CBaseView theViews[kMaxStreamingViews];
int theViewCount = 0;

int testViews(CBaseView* views[kMaxStreamingViews]) {
    for (int i = 0; i < theViewCount; ++i) views[i] = &theViews[i];
    return theViewCount;
}

// Puts view v in the set at x (feet along the row), looking down -x so that
// nothing but the view's own room is in front of it.
void placeView(int v, float x) {
    CBaseView& view = theViews[v];
    view.setWindow(0, 0, 640, 480);
    view.position = CVector(x, 5, 5);
    view.orientation = CEulerAngles(0, -kHalfPi, 0);
    if (theViewCount < v + 1) theViewCount = v + 1;
}

double seconds(OSTime t) {
    return static_cast<double>(t) / OS_TIMER_CLOCK;
}

// Lets virtual time run so that a read in flight finishes.
void letReadsFinish() {
    OSSleepTicks(OSMillisecondsToTicks(100));
}

class StreamingTest : public testing::Test {
protected:
    static void SetUpTestSuite() { bindRenderer(); }
    void SetUp() override {
        gPortalSet->unload();
        gWater = nullptr;
        useStreaming = true;
        theViewCount = 0;
        setStreamingViewSource(testViews);
        CMini3D::setProjectionMode(0);
        CMini3D::setZoomValues(1, 1);
        CMini3D::setNearFarClippingPlane(0.25f, 1000);
    }
    void TearDown() override {
        gPortalSet->heapLocked = false;
        gPortalSet->unload();
        killAsyncIO();
        host::resetDiscFaults();
        setStreamingViewSource(nullptr);
        theViewCount = 0;
    }
    // Writes the set as "sets/row.bst", mounts the disc and loads it by name.
    void load(const SetDesc& d) {
        disc.write("sets/row.bst", testsupport::buildSetFile(d));
        disc.mount();
        initAsyncIO();
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(gPortalSet->load("row.pst", error, warnings)) << error.c_str();
        host::clearDiscReadLog(); // from here on, the streams' reads alone
    }
    static CRoom& room(int i) { return gPortalSet->rooms[i]; }
    // A pass, forced or not.
    static void pass(bool force) {
        gPortalSet->forceStreaming = force;
        gPortalSet->processStreamingGeometry();
    }

    testsupport::TestDisc disc{"streaming"};
};

// --- the pass ------------------------------------------------------------------------------

TEST_F(StreamingTest, AForcedPassWaitsForTheVisibleRoomAndStartsTheNextRead) {
    load(rowSet(6, 4096));
    ASSERT_TRUE(streamingGeometryIsEnabled);
    EXPECT_EQ(geomHeapSize, 3 * 4096 + kSlack); // a room and its two neighbours, and the slack
    placeView(0, 25);                           // room 2
    const OSTime before = OSGetTime();
    pass(true);
    // The visible room is in before the pass returns; the waiting took time.
    EXPECT_TRUE(room(2).streamedGeometryLoaded);
    EXPECT_GT(seconds(OSGetTime() - before), 0.005);
    EXPECT_EQ(roomPriorityList[2], 5);
    EXPECT_EQ(roomPriorityList[1], 4);
    EXPECT_EQ(roomPriorityList[3], 4);
    EXPECT_EQ(roomPriorityList[0], 1); // next to a room of priority 4
    EXPECT_EQ(roomPriorityList[5], 0);
    EXPECT_EQ(gPortalSet->numNeededRooms, 3);
    EXPECT_EQ(gPortalSet->neededRooms[0], 1);
    // The first read is the visible room's whole stream at its offset.
    ASSERT_GE(host::discReadCount(), 1);
    EXPECT_EQ(host::discRead(0).offset, room(2).streamOffset);
    EXPECT_EQ(host::discRead(0).length, room(2).streamSize);
    // One read runs on: a needed room, the nearer first (room 1 and 3 are as
    // far: the earlier index).
    EXPECT_EQ(currentStreamingRoom, 1);
    EXPECT_NE(streamAsyncHandle, 0);
    EXPECT_EQ(roomLoadStamp[2], 2);
    EXPECT_EQ(roomLoadStamp[1], 3);
    // Ordinary passes take one room each and stop at priority 1.
    for (int i = 0; i < 4; ++i) {
        letReadsFinish();
        pass(false);
    }
    for (int r : {1, 2, 3}) EXPECT_TRUE(room(r).streamedGeometryLoaded) << r;
    for (int r : {0, 4, 5}) EXPECT_FALSE(room(r).streamedGeometryLoaded) << r;
    EXPECT_EQ(streamAsyncHandle, 0);
    // Every installed part points into its room's block.
    const uint8_t* block = fromAddr32<uint8_t>(room(3).streamBlock);
    EXPECT_EQ(room(3).renderParts[0].streamedData, block);
    EXPECT_EQ(room(3).renderParts[0].mesh.data, block);
}

TEST_F(StreamingTest, ACameraJumpBeyondTheThresholdBlocksTheFrame) {
    struct Case {
        const char* what;
        bool indoor;
        float jump;
        bool blocks;
    };
    const Case cases[] = {
        {"indoors, 19 feet", true, 19, false},
        {"indoors, 21 feet", true, 21, true},
        {"outdoors, 99 feet", false, 99, false},
        {"outdoors, 101 feet", false, 101, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(rowSet(14, 1024, c.indoor, false));
        placeView(0, 1);
        pass(true);
        ASSERT_TRUE(room(0).streamedGeometryLoaded);
        placeView(0, 1 + c.jump);
        const int target = static_cast<int>((1 + c.jump) / 10);
        ASSERT_FALSE(room(target).streamedGeometryLoaded);
        pass(false);
        EXPECT_EQ(room(target).streamedGeometryLoaded, c.blocks);
        gPortalSet->unload();
    }
}

TEST_F(StreamingTest, ASetWhoseFirstRoomHasNoStreamNeverStreams) {
    SetDesc d = rowSet(3, 1024);
    d.rooms[0].renderParts.clear(); // room 0 keeps offset -1
    load(d);
    EXPECT_TRUE(useStreaming);
    EXPECT_FALSE(streamingGeometryIsEnabled);
    placeView(0, 15);
    pass(true);
    EXPECT_EQ(roomPriorityList[1], 5); // the priorities are still kept
    EXPECT_FALSE(room(1).streamedGeometryLoaded);
    EXPECT_EQ(host::discReadCount(), 0);
}

TEST_F(StreamingTest, AVisibleRoomFreesPinnedRoomsOnlyOutdoors) {
    // Five streams of 32 KB fill the heap exactly: the need is one room (no
    // PVS), the slack four more.
    for (const bool outdoor : {false, true}) {
        SCOPED_TRACE(outdoor ? "outdoors" : "indoors");
        load(rowSet(8, 32768, !outdoor, false));
        ASSERT_EQ(geomHeapSize, 32768 + kSlack);
        placeView(0, 5);
        for (int r = 1; r <= 5; ++r) room(r).pinned = true;
        pass(true);
        for (int i = 0; i < 6; ++i) {
            letReadsFinish();
            pass(false);
        }
        // Room 0 and four pinned rooms; the fifth found no room.
        int loaded = 0;
        for (int r = 0; r <= 5; ++r) loaded += room(r).streamedGeometryLoaded;
        ASSERT_EQ(loaded, 5);
        ASSERT_LT(geomHeap.totalFreeBytes(), 32768);
        // A second view sees room 7.
        placeView(1, 75);
        pass(false);
        letReadsFinish();
        pass(false);
        EXPECT_EQ(room(7).streamedGeometryLoaded, outdoor);
        int pinnedLoaded = 0;
        for (int r = 1; r <= 5; ++r) pinnedLoaded += room(r).streamedGeometryLoaded;
        EXPECT_EQ(pinnedLoaded, outdoor ? 3 : 4);
        theViewCount = 0;
        gPortalSet->unload();
    }
}

TEST_F(StreamingTest, TheRoomToFreeIsTheLeastNeededUnbusyLoadedRoom) {
    load(rowSet(5, 1024));
    for (int r = 0; r < 5; ++r) room(r).streamedGeometryLoaded = true;
    struct Case {
        const char* what;
        uint8_t priorities[5];
        float distances[5];
        int busy; // a busy room, -1 for none
        int level;
        int expected;
    };
    const Case cases[] = {
        {"level 1 takes only priority 0", {1, 0, 2, 0, 5}, {9, 1, 9, 2, 9}, -1, 1, 3},
        {"level 1 with nothing at 0", {1, 1, 2, 3, 5}, {9, 1, 9, 2, 9}, -1, 1, -1},
        {"level 2 takes priority 1", {1, 1, 2, 3, 5}, {9, 1, 9, 2, 9}, -1, 2, 0},
        {"the lowest priority before the farthest", {1, 0, 1, 3, 5}, {1, 1, 9, 2, 9}, -1, 2, 1},
        {"the earlier room on ties", {0, 0, 2, 3, 5}, {4, 4, 9, 2, 9}, -1, 1, 0},
        {"a busy room is passed over", {0, 0, 2, 3, 5}, {4, 4, 9, 2, 9}, 0, 1, 1},
        {"level 4 takes priority 3, never 4", {4, 3, 4, 5, 4}, {9, 1, 9, 2, 9}, -1, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int r = 0; r < 5; ++r) {
            roomPriorityList[r] = c.priorities[r];
            roomDistList[r] = c.distances[r];
            room(r).busyFrames = r == c.busy ? 2 : 0;
        }
        EXPECT_EQ(findRoomToFree(c.level), c.expected);
    }
}

TEST_F(StreamingTest, ABusyRoomStaysUntilTheGraphicsProcessorIsWaitedFor) {
    for (const bool waited : {false, true}) {
        SCOPED_TRACE(waited ? "a forced pass" : "ordinary passes");
        // Three streams of 64 KB fill the heap; each view's room and its
        // neighbours (prefetch, priority 2) come in one by one.
        load(rowSet(8, 65536, true, false));
        for (float x : {5.0f, 15.0f}) {
            placeView(0, x);
            pass(x < 10);
            for (int i = 0; i < 2; ++i) {
                letReadsFinish();
                pass(false);
            }
        }
        for (int r = 0; r < 3; ++r) ASSERT_TRUE(room(r).streamedGeometryLoaded) << r;
        // Room 0 is needed no more but was drawn in the last frames; room 3
        // wants its place.
        placeView(0, 25);
        room(0).busyFrames = 3;
        if (waited) {
            pass(true);
            EXPECT_EQ(room(0).busyFrames, 0);
            EXPECT_FALSE(room(0).streamedGeometryLoaded);
            EXPECT_EQ(currentStreamingRoom, 3);
        } else {
            for (int frame = 0; frame < 2; ++frame) {
                pass(false);
                EXPECT_TRUE(room(0).streamedGeometryLoaded) << frame;
                EXPECT_EQ(currentStreamingRoom, -1) << frame;
            }
            pass(false); // its last busy frame ends
            EXPECT_FALSE(room(0).streamedGeometryLoaded);
            EXPECT_EQ(currentStreamingRoom, 3);
        }
        gPortalSet->unload();
    }
}

// --- the set's materials -------------------------------------------------------------------

// Two embedded materials on one texture each: the first loaded whole, the
// second's slot in its streamed stage mask, so only its header is read and
// its data comes with a room's stream.
SetDesc materialSet() {
    SetDesc d = rowSet(2, 256);
    testsupport::MtbMaterial whole, streamed;
    whole.diffuse[0] = "bark.tga";
    streamed.diffuse[0] = "moss.tga";
    d.materials = {whole, streamed};
    d.streamedStageMasks = {0, 1};
    return d;
}

TEST_F(StreamingTest, TheSetsMaterialsCacheTheirTexturesWholeOrByHeaderAsTheirMaskSays) {
    const std::vector<uint32_t> grey(4 * 4, 0xFF808080u);
    disc.write("art/bark.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, grey));
    disc.write("art/moss.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, grey));
    load(materialSet());
    ASSERT_EQ(gPortalSet->numMaterials, 2);
    textureStruct* bark = gPortalSet->materials[0]->getTexture(0);
    textureStruct* moss = gPortalSet->materials[1]->getTexture(0);
    CStrList errors, warnings;
    ASSERT_TRUE(gPortalSet->cache(errors, warnings));
    EXPECT_NE(bark->slotIndex, 0) << "cached";
    EXPECT_NE(moss->slotIndex, 0) << "cached";
    // Only a streamed texture takes its data from a stream.
    uint8_t data[64] = {};
    CMini3D::loadStreamingTexture(moss, data);
    CMini3D::loadStreamingTexture(bark, data);
    EXPECT_EQ(getRawTextureMemory(moss), data);
    EXPECT_EQ(getRawTextureMemory(bark), nullptr);
    CMini3D::freeStreamingTexture(moss);
}

TEST_F(StreamingTest, ASetMaterialsMissingTextureStopsTheProgram) {
    const std::vector<uint32_t> grey(4 * 4, 0xFF808080u);
    disc.write("art/moss.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, grey));
    load(materialSet()); // bark.tex is not on the disc
    CStrList errors, warnings;
    EXPECT_DEATH(gPortalSet->cache(errors, warnings), "bark");
}

// --- relocation --------------------------------------------------------------------------------

TEST_F(StreamingTest, CompactionMovesEveryPartAndTextureOfARoomToTheSameOffsets) {
    SetDesc d = rowSet(3, 1024);
    d.rooms[2].renderParts.push_back(makeStreamedPart("rocks", 96));
    d.rooms[2].lightMap = {"room2_lm", 8, 8, 0x55};
    d.rooms[2].streamedTextures = {{"moss", 4, 4, 0x66}};
    d.rooms[2].probeIndices = {0};
    d.probes.push_back({{25, 2, 5}, {"cube", 16, 8, 0x77}, {"probe", 4, 4, 0x88}});
    load(d);
    // The textures' formats are registered; their data comes with the stream.
    CStrList errors, warnings;
    ASSERT_TRUE(gPortalSet->cache(errors, warnings));
    auto resident = [](SStreamingTexture& t) {
        return static_cast<const uint8_t*>(getRawTextureMemory(reinterpret_cast<textureStruct*>(t.handle)));
    };
    // The layout: parts, then each texture at the next multiple of 64.
    const uint32_t lightMap = 1024 + 96 + 32; // 1120 rounded up to 1152
    const uint32_t moss = lightMap + 256;     // 8 x 8 x 4 bytes
    const uint32_t cube = moss + 64;          // 4 x 4 x 4 bytes
    const uint32_t second = cube + 512;       // 16 x 8 x 4 bytes: the six faces the probe samples and more
    EXPECT_EQ(room(2).streamSize, second + 64);
    for (float x : {5.0f, 15.0f, 25.0f}) {
        placeView(0, x);
        pass(true);
    }
    for (int r = 0; r < 3; ++r) ASSERT_TRUE(room(r).streamedGeometryLoaded) << r;
    const uint32_t oldBlock = room(2).streamBlock;
    const uint32_t freedBlock = room(1).streamBlock;
    ASSERT_LT(freedBlock, oldBlock);
    room(1).freeStreamingGeometry();
    geomHeap.garbageCollect(garbageMan);
    const uint32_t newBlock = room(2).streamBlock;
    EXPECT_EQ(newBlock, freedBlock);
    const uint8_t* a = fromAddr32<uint8_t>(newBlock);
    EXPECT_EQ(room(2).renderParts[0].mesh.data, a);
    EXPECT_EQ(room(2).renderParts[1].mesh.data, a + 1024);
    EXPECT_EQ(room(2).renderParts[1].streamedData, a + 1024);
    const CLightingProbe& probe = gPortalSet->probes[0];
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(probe.ambientData), a + cube);
    // The graphics memory was told of the new places too.
    EXPECT_EQ(resident(room(2).lightMap), a + lightMap);
    EXPECT_EQ(resident(room(2).streamedTextures[0]), a + moss);
    EXPECT_EQ(resident(gPortalSet->probes[0].ambientCube), a + cube);
    // The bytes came along: each texture's fill at its offset.
    EXPECT_EQ(a[lightMap], 0x55);
    EXPECT_EQ(a[moss], 0x66);
    EXPECT_EQ(a[cube], 0x77);
    EXPECT_EQ(a[second], 0x88);
    EXPECT_EQ(probe.ambientData[0], 0x77777777u);
    // Freeing the room forgets the probe's data and takes the textures' data
    // out of the graphics memory.
    room(2).freeStreamingGeometry();
    EXPECT_EQ(probe.ambientData, nullptr);
    EXPECT_EQ(resident(room(2).lightMap), nullptr);
    EXPECT_EQ(resident(gPortalSet->probes[0].ambientCube), nullptr);
    EXPECT_EQ(room(2).renderParts[0].streamedData, nullptr);
    EXPECT_EQ(room(2).streamBlock, 0u);
}

TEST_F(StreamingTest, AProbeSamplesOnlyACubeThatHoldsItsSixFaces) {
    // Six faces of 4 x 4 texels of 4 bytes: 384 bytes.
    for (const int texels : {95, 96}) {
        SCOPED_TRACE(texels);
        SetDesc d = rowSet(1, 1024, false);
        d.rooms[0].probeIndices = {0};
        d.probes.push_back({{5, 2, 5}, {"cube", texels, 1, 0x21}, {"probe", 4, 4}});
        load(d);
        placeView(0, 5);
        pass(true);
        ASSERT_TRUE(room(0).streamedGeometryLoaded);
        const CLightingProbe& probe = gPortalSet->probes[0];
        EXPECT_EQ(probe.ambientData != nullptr, texels == 96);
        EXPECT_EQ(probe.sampleAmbient(CVector(0, 1, 0)), texels == 96 ? 0x21212121u : 0u);
        gPortalSet->unload();
    }
}

TEST_F(StreamingTest, AMoveOfABlockNoRoomHoldsIsFatal) {
    load(rowSet(2, 1024));
    EXPECT_EXIT(garbageMan(0x50000040u, 0x50000000u), testing::ExitedWithCode(host::kExitFatal),
                "garbageMan - Didn't find the old address");
}

TEST_F(StreamingTest, AStreamsLayoutMustFillItsSizeExactly) {
    struct Case {
        int32_t adjust; // to the stated stream size of 1,024 bytes
        const char* message;
    };
    const Case cases[] = {
        {0, ""},
        {32, "Room stream data size mismatch! (expected 1056, but read 1024)"},
        // A part larger than the whole stream is never laid out.
        {-32, "Room stream data size mismatch! (expected 992, but read -1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adjust);
        SetDesc d = rowSet(1, 1024, false);
        d.rooms[0].streamSizeAdjust = c.adjust;
        load(d);
        DynamicString error;
        EXPECT_EQ(checkRoomStreamLayout(*gPortalSet, 0, error), c.message[0] == 0);
        EXPECT_STREQ(error.c_str() ? error.c_str() : "", c.message);
        gPortalSet->unload();
    }
}

TEST_F(StreamingTest, AStreamWhoseLayoutDiffersFromItsSizeIsFatal) {
    SetDesc d = rowSet(2, 1024);
    d.rooms[1].streamSizeAdjust = 32;
    load(d);
    placeView(0, 15);
    EXPECT_EXIT(pass(true), testing::ExitedWithCode(host::kExitFatal),
                "Room stream data size mismatch! \\(expected 1056, but read 1024\\)");
}

// --- failed reads --------------------------------------------------------------------------

TEST_F(StreamingTest, AFailedReadFreesItsBlockAndIsNotRetriedInTheSameForcedPass) {
    load(rowSet(1, 4096, false));
    const int wholeHeap = geomHeap.totalFreeBytes();
    placeView(0, 5);
    // Every read fails: the forced pass still ends, the room tried once.
    host::failDiscReads(nullptr, -1);
    {
        const testsupport::ReplayDeadline deadline("a forced pass whose reads all fail");
        pass(true);
    }
    EXPECT_EQ(geomHeap.totalFreeBytes(), wholeHeap);
    EXPECT_FALSE(room(0).streamedGeometryLoaded);
    EXPECT_EQ(room(0).streamBlock, 0u);
    EXPECT_EQ(streamAsyncHandle, 0);
    ASSERT_EQ(host::discReadCount(), 1);
    EXPECT_LT(host::discRead(0).result, 0);
    // The next pass tries again, and the read goes through.
    host::resetDiscFaults();
    pass(true);
    EXPECT_TRUE(room(0).streamedGeometryLoaded);
}

TEST_F(StreamingTest, AReadThatCannotStartFreesItsBlock) {
    load(rowSet(3, 4096));
    const int wholeHeap = geomHeap.totalFreeBytes();
    // Every read record taken by reads that wait.
    std::vector<int> handles;
    alignas(32) static uint8_t sink[kMaxAsyncLoads][32];
    for (int i = 1; i < kMaxAsyncLoads; ++i) {
        handles.push_back(asyncLoadBegin(streamFileInfo, 0, 32, sink[i]));
        ASSERT_NE(handles.back(), 0);
    }
    placeView(0, 5);
    pass(false);
    EXPECT_EQ(streamAsyncHandle, 0);
    EXPECT_EQ(room(0).streamBlock, 0u);
    EXPECT_EQ(geomHeap.totalFreeBytes(), wholeHeap);
    for (int h : handles) asyncLoadClose(h);
    pass(false);
    EXPECT_NE(streamAsyncHandle, 0);
    EXPECT_EQ(currentStreamingRoom, 0);
}

// --- the heap --------------------------------------------------------------------------------

TEST_F(StreamingTest, TheHeapIsCheckedAgainstTheSetsNeed) {
    const SetDesc d = rowSet(3, 4096);
    // A heap made beforehand (as the game base does) is kept.
    DynamicString error;
    ASSERT_TRUE(gPortalSet->initStreamingHeap(3 * 4096, error));
    EXPECT_EQ(gBigHeap, geomHeapPtr);
    gPortalSet->heapLocked = true;
    load(d);
    EXPECT_EQ(geomHeapSize, 3 * 4096 + kSlack);
    gPortalSet->heapLocked = false;
    gPortalSet->unload();
    EXPECT_EQ(geomHeapPtr, nullptr);
    EXPECT_EQ(gBigHeap, nullptr);
    // Sizes the heap cannot have.
    EXPECT_TRUE(gPortalSet->initStreamingHeap(0, error));
    EXPECT_EQ(geomHeapPtr, nullptr);
    EXPECT_FALSE(gPortalSet->initStreamingHeap(0x7FFFFFFF, error));
    EXPECT_STREQ(error.c_str(), "Can't allocate 2097279KB for streaming geometry heap");
    // A set that streams nothing frees the heap it was given.
    ASSERT_TRUE(gPortalSet->initStreamingHeap(4096, error));
    gPortalSet->rooms.n(0);
    gPortalSet->checkStreamingHeap();
    EXPECT_FALSE(useStreaming);
    EXPECT_EQ(geomHeapPtr, nullptr);
}

TEST_F(StreamingTest, ASetThatStreamsAfterOneThatDidNotGetsItsHeap) {
    // The game's way: the heap made from the header, kept while the set loads.
    auto loadAsTheGameDoes = [&](const char* name, const SetDesc& d) {
        disc.write((std::string("sets/") + name + ".bst").c_str(), testsupport::buildSetFile(d));
        disc.mount();
        initAsyncIO();
        DynamicString error;
        CStrList warnings;
        int heap = 0;
        bool streams = false;
        ASSERT_TRUE(CPortalSet::loadInitializationData(name, &heap, &streams, error)) << error.c_str();
        ASSERT_TRUE(gPortalSet->initStreamingHeap(heap, error)) << error.c_str();
        gPortalSet->heapLocked = true;
        ASSERT_TRUE(gPortalSet->load(name, error, warnings)) << error.c_str();
        gPortalSet->heapLocked = false;
    };
    SetDesc still = rowSet(2, 1024);
    still.streams = false;
    loadAsTheGameDoes("still", still);
    EXPECT_FALSE(useStreaming);
    gPortalSet->unload();
    loadAsTheGameDoes("row", rowSet(3, 4096));
    EXPECT_TRUE(useStreaming);
    EXPECT_TRUE(streamingGeometryIsEnabled);
    EXPECT_EQ(geomHeapSize, 3 * 4096 + kSlack);
}

TEST_F(StreamingTest, ASetThatNeedsMoreHeapThanItHasStopsTheProgram) {
    const SetDesc d = rowSet(3, 65536);
    disc.write("sets/row.bst", testsupport::buildSetFile(d));
    disc.mount();
    DynamicString error;
    CStrList warnings;
    gPortalSet->heapLocked = true;
    EXPECT_EXIT(gPortalSet->load("row.pst", error, warnings), testing::ExitedWithCode(host::kExitFatal),
                "CPortalSet::checkStreamingHeap - Didn't allocated geom heap, but we need one!");
    gPortalSet->heapLocked = false;
    ASSERT_TRUE(gPortalSet->initStreamingHeap(1, error));
    gPortalSet->heapLocked = true;
    EXPECT_EXIT(gPortalSet->load("row.pst", error, warnings), testing::ExitedWithCode(host::kExitFatal),
                "Portal streaming heap allocated for 131073 bytes but needs 196608 bytes!");
}

TEST_F(StreamingTest, ResettingStreamingPresentsThreeFramesOnlyWhenItWasOn) {
    load(rowSet(2, 1024));
    ASSERT_TRUE(streamingGeometryIsEnabled);
    placeView(0, 5);
    pass(true);
    ASSERT_TRUE(room(0).streamedGeometryLoaded);
    const uint32_t frames = gFrameNumber;
    gPortalSet->resetStreamingGeometry(false);
    EXPECT_EQ(gFrameNumber, frames + 3);
    EXPECT_FALSE(room(0).streamedGeometryLoaded);
    EXPECT_FALSE(streamingGeometryIsEnabled);
    gPortalSet->resetStreamingGeometry(true);
    EXPECT_EQ(gFrameNumber, frames + 3);
    EXPECT_TRUE(streamingGeometryIsEnabled);
    EXPECT_EQ(nextLoadStamp, 1);
}

// --- simulation distances --------------------------------------------------------------------

TEST_F(StreamingTest, SimulationDistancesFollowTheRoomGraph) {
    // Room 0 at the origin, room 1 thirty feet further along x, room 2 behind
    // room 1 and ten feet above it, room 3 on its own.
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("near", 0, 0, 1, 10, 0));
    d.rooms.push_back(makeFloorRoom("next", 40, 0, 1, 10, 0));
    d.rooms.push_back(makeFloorRoom("behind", 60, 0, 1, 10, 40));
    d.rooms.push_back(makeFloorRoom("alone", 0, 60, 1, 10, 0));
    d.rooms[0].adjacentRooms = {1};
    d.rooms[1].adjacentRooms = {0, 2};
    d.rooms[2].adjacentRooms = {1};
    load(d);
    CPortalSet& set = *gPortalSet;
    set.resetSimDistances();
    for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(room(r).simulationDistance, 9000) << r;
    set.updateSimDistancesFromPoint(CVector(10, 5, 5)); // on room 0's far wall
    EXPECT_FLOAT_EQ(room(0).simulationDistance, 0);
    EXPECT_FLOAT_EQ(room(1).simulationDistance, 30);
    // From the nearest point of room 1 (40, 5, 5) to room 2's box (60, 39, 0..):
    // 20 along x and 34 up (room 2's box starts a foot below its floor).
    EXPECT_NEAR(room(2).simulationDistance, 30 + std::sqrt(20.0f * 20 + 34.0f * 34), 1e-3);
    EXPECT_FLOAT_EQ(room(3).simulationDistance, 9000);
    // A second hero lowers what it reaches; a point in no room changes nothing.
    set.updateSimDistancesFromPoint(CVector(65, 45, 5));
    EXPECT_FLOAT_EQ(room(2).simulationDistance, 0);
    EXPECT_LT(room(1).simulationDistance, 30);
    set.updateSimDistancesFromPoint(CVector(500, 0, 500));
    EXPECT_FLOAT_EQ(room(3).simulationDistance, 9000);
    EXPECT_FLOAT_EQ(roomSimulationDistance(set, -1), 1e30f);
}

// --- the scene and the frame ----------------------------------------------------------------

TEST_F(StreamingTest, TheSceneGivesEveryPartOfARoomTheProbeNearestTheRoomsCentre) {
    SetDesc d = rowSet(3, 1024);
    d.rooms[0].renderParts.push_back(makeStreamedPart("rocks", 64));
    d.rooms[0].probeIndices = {0, 1, 2};
    d.rooms[1].renderParts[0].lightingKind = 5; // a sky part
    d.rooms[2].outdoor = true;
    // Room 0's box centre is (5, 9.5, 5): probe 1 is nearest; probe 2 lacks a
    // texture and never counts.
    d.probes.push_back({{1, 2, 1}, "cube_a", "probe_a"});
    d.probes.push_back({{6, 9, 6}, "cube_b", "probe_b"});
    d.probes.push_back({{5, 9.5f, 5}, "cube_c", ""});
    d.waterEnabled = 1;
    d.waterHeight = -3.5f;
    load(d);
    static CWater water;
    water.setHeight(0);
    gWater = &water;
    CPortalSet& set = *gPortalSet;
    set.numLightContexts = 7;
    set.rooms[0].renderParts[1].lightContext = reinterpret_cast<SGen2SimpleLightContext*>(&set);
    set.numVisibleRooms = 2;
    set.numActiveLights = 1;
    ASSERT_FALSE(room(1).showsSky);
    DynamicString error;
    ASSERT_TRUE(set.initScene(error));
    EXPECT_TRUE(set.sceneInitialized);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(room(0).renderParts[k].lightingProbe, &set.probes[1]) << k;
        EXPECT_EQ(room(0).renderParts[k].lightContext, nullptr) << k;
    }
    EXPECT_EQ(set.numLightContexts, 0);
    EXPECT_EQ(set.numVisibleRooms, 0);
    EXPECT_EQ(set.numActiveLights, 0);
    EXPECT_FALSE(room(0).showsSky);
    EXPECT_TRUE(room(1).showsSky);
    EXPECT_TRUE(room(2).showsSky);
    EXPECT_FLOAT_EQ(water.surfaceHeight, -3.5f);
    // The end of the scene: the streams and the heap go, streaming is off.
    placeView(0, 5);
    pass(true);
    ASSERT_TRUE(room(0).streamedGeometryLoaded);
    set.killScene();
    EXPECT_FALSE(set.sceneInitialized);
    EXPECT_FALSE(room(0).streamedGeometryLoaded);
    EXPECT_FALSE(streamingGeometryIsEnabled);
    EXPECT_EQ(geomHeapPtr, nullptr);
    gWater = nullptr;
}

// The global wind, noting what the rest of the frame step has done by then.
class CFrameWitness : public CWindActor {
public:
    void process(float dt) override {
        ++calls;
        fogBegin = gPortalSet->fogBegin;
        waterFrame = gWater ? gWater->currentFrame() : -1;
        skyHeading = gSkyBox->currentAngles.heading;
        this->dt = dt;
    }
    int calls = 0;
    float fogBegin = -1, skyHeading = -1, dt = 0;
    int waterFrame = -1;
};

TEST_F(StreamingTest, TheFrameStepMovesTheWindAfterTheWaterAndTheSkyLast) {
    SetDesc d = rowSet(2, 1024);
    d.waterEnabled = 1;
    load(d);
    static CWater water;
    water.enabled = true;
    water.allocMemory(4, 2); // four frames, at frame 0
    gWater = &water;
    CFrameWitness witness;
    CWindActor* const wind = gWind;
    gWind = &witness;
    CPortalSet& set = *gPortalSet;
    set.setFog(-1, -1, -1, 40, -1, -1, 0); // fog begins at 40 at once
    set.setFog(-1, -1, -1, 0, -1, -1, 1);  // then ramps to 0 over a second
    gSkyBox->setAngles(0, 0, 1, false);
    const float heading = gSkyBox->currentAngles.heading;
    set.process(0.5f);
    gWind = wind;
    gWater = nullptr;
    water.freeMemory();
    EXPECT_EQ(witness.calls, 1);
    EXPECT_FLOAT_EQ(witness.dt, 0.5f);
    EXPECT_FLOAT_EQ(witness.fogBegin, 20);        // the ramp went first
    EXPECT_EQ(witness.waterFrame, 1);             // and the water
    EXPECT_FLOAT_EQ(witness.skyHeading, heading); // the sky had not moved yet
    EXPECT_NE(gSkyBox->currentAngles.heading, heading);
}

// --- the memory report ---------------------------------------------------------------------

TEST_F(StreamingTest, TheMemoryReportGivesEveryRoomAndTheSummary) {
    SetDesc d = rowSet(2, 1024);
    d.rooms[0].lightMap = {"room0_lm", 8, 8};
    d.rooms[0].probeIndices = {0};
    d.probes.push_back({{5, 2, 5}, {"cube", 4, 24}, {}});
    load(d);
    COutStreamMemory report;
    gPortalSet->getMemoryUsageReport(report, true);
    const std::string text(report.getBuffer(), static_cast<size_t>(report.getLength()));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 16u) << text;
    EXPECT_EQ(
        lines[0],
        "Room                                         Static  Streamed  PVS Streamed        Col #/poly/sz "
        "  Overhead        Ren #/poly/sz  Lightmap    Envmap  Stream tex");
    // Room 0: 1 KB of render data, a light map of 8 x 8 and a probe cube of
    // 4 x 24 x 4 bytes; its PVS adds room 1's 1 KB stream to its own 1,664 bytes.
    EXPECT_EQ(lines[1].substr(0, 42), "room0                                     ");
    EXPECT_NE(lines[1].find(" 1.4K          2.6K "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("  1/     1/    1.0K      0.1K      0.4K        0.0K"), std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[3].substr(0, 5), "TOTAL");
    const char* const summary[] = {
        "Non-streamed data: ",
        "\tPart overhead for 2 rooms and 4 parts: ",
        "\tCollision geometry: 2 parts, 4 polys, ",
        "\t0 lights: 0",
        "\t1 doorways: 280b",
        "\tNavMesh: ",
        "\t0 breakers: 0 parts, 0.0K overhead",
        "\t0 materials: 0",
        "Streamed data: 2.44KB",
        "\tRender geometry: 2 parts, 2 polys, 2.00KB",
        "\tLightmaps: 64b",
        "Streaming geometry heap: 131KB",
    };
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lines[4 + i].rfind(summary[i], 0), 0u) << lines[4 + i];
    // Without the rooms: the summary alone.
    COutStreamMemory brief;
    gPortalSet->getMemoryUsageReport(brief, false);
    const std::string briefText(brief.getBuffer(), static_cast<size_t>(brief.getLength()));
    EXPECT_EQ(briefText.rfind("Non-streamed data: ", 0), 0u);
    EXPECT_EQ(briefText.find("TOTAL"), std::string::npos);
}

} // namespace
} // namespace world_streaming_test
