// Streaming cinematics: headers of every version from files and package
// chunks, refused headers, frames streamed from the disc onto the camera, a
// rigid actor, a skinned actor's bones and the rooms, the ways a cinematic
// stops, the cache and the script functions.

#include <gtest/gtest.h>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "tests/support/skeletal_rig.h"
#include "core/dosio.h"
#include "platform/qestream_async.h"
#include "core/qestream_memory.h"
#include "core/remheap.h"
#include "core/xform.h"
#include "entity/actor.h"
#include "entity/cinemat_stream.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "game/gameview.h"
#include "platform/gcasynio.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/cinemat_writer.h"
#include "world/portal.h"

#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

namespace entity_cinemat_stream_test {
namespace {

using testsupport::CinematElement;
using testsupport::CinematFile;
using testsupport::CinematFrame;
using testsupport::CinematTransform;
using VM = VeskaVirtualMachine;

// An actor that records what the cinematic does to it.
class CRecordingActor : public CActor {
public:
    // Only the latest placement is kept, so a test that expects a transform to be dropped checks
    // that warpedPos still holds the previous frame's values.
    void warpTo(const CVector& p, const CMatrix& m) override {
        warpedPos = p;
        warpedOrient = m;
        ++warps;
    }
    // This is a balance, not a call count: each on adds one and each off takes one away, so 1
    // means one preparation not yet undone.
    void prepareRender(bool on) override { prepared += on ? 1 : -1; }
    void onCinematApplied() override { ++applied; }
    // What this returns separates the two actors: the boat leaves it null and is expected to load
    // as element type 5, while the angler hands out a real instance and is expected to load as
    // type 2.
    CDeformableModelInstance* getDFMInstancePtr() override { return instance; }

    CDeformableModelInstance* instance = nullptr;
    CVector warpedPos{0, 0, 0};
    CMatrix warpedOrient{};
    int warps = 0, prepared = 0, applied = 0;
};

// Positions are in world units, but the angles are the file's raw 16-bit integers; multiply by
// kUnit to get the radians that the engine's classes report.
CinematTransform at(float x, float y, float z, int16_t pitch = 0, int16_t heading = 0, int16_t bank = 0) {
    CinematTransform t;
    t.x = x, t.y = y, t.z = z, t.pitch = pitch, t.heading = heading, t.bank = bank;
    return t;
}

void expectNear(const CVector& v, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Builds the expected matrix from the angles and compares entries instead of angles, because
// different Euler triples can describe the same rotation. The loop walks nine floats from m0, so
// it depends on the matrix storing its entries contiguously in declaration order.
void expectSameRotation(const CMatrix& a, const CEulerAngles& e) {
    CMatrix b;
    b.genMatrix(e);
    const float* pa = &a.m0;
    const float* pb = &b.m0;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(pa[i], pb[i], 1e-4f) << "entry " << i;
}

constexpr float kUnit = 3.1415927f / 32767.0f;

// Lookups that find the file but report it as no cinematic can stream it.
bool compressedLookup(SFileInfo* info) {
    // The ordinary lookup runs first and its failure is passed on, so the hook alters the answer
    // only for a file that really exists.
    if (!getLocalFileInfo(info)) return false;
    info->compressionType = 1;
    return true;
}
bool unopenableLookup(SFileInfo* info) {
    if (!getLocalFileInfo(info)) return false;
    // The lookup still succeeds, which takes cue past its file information check and makes the
    // later opening step the one that fails.
    info->discEntry = -1;
    return true;
}

// Fixture that gives each test a mounted disc, a game with two listed actors, a breaker, twelve
// rooms and a skinned model. Headers resolve their element names against these objects while
// loading, so all of them must be in place before a test loads a cinematic.
class CinematTest : public testing::Test {
protected:
    void SetUp() override {
        // Twelve rooms reach into a second mask byte: byte 0 covers rooms 0 to 7 and byte 1 rooms
        // 8 to 11. That lets a test tell a room that was cleared from one that was not touched.
        gPortalSet->rooms.n(12);
        for (int i = 0; i < gPortalSet->rooms.count; ++i) gPortalSet->rooms[i].cinematicVisible = 0;
        gPortalSet->breakers.n(1);
        // The capital letter is deliberate test data: sample() names this element "crate", so
        // finding the breaker shows that the name match ignores case.
        std::strcpy(gPortalSet->breakers[0].name, "Crate");
        gMainView->reset();
        gMainView->cinematControlOverride = false;
        boat.instance = nullptr;
        std::strcpy(boat.name, "Boat");
        std::strcpy(angler.name, "Angler");
        game.addActorToList(&boat);
        game.addActorToList(&angler);

        // The instance is bound to the rig's model before the angler exposes it, so a header
        // loaded later already sees a skinned actor with a skeleton behind it.
        instance.setModelName("angler.bfm");
        instance.setModelPtr(&rig.model);
        angler.instance = &instance;

        initAsyncIO();
        // The buffer outlives a single test, so it is allocated and its heap initialised just once
        // per process. Later tests inherit the heap as it was left, which is why TearDown insists
        // that no block is still in use.
        if (!streamBufferDynamic.streamBuffer) {
            streamBufferDynamic.allocate();
            streamBufferHeap.init(toAddr32(streamBufferDynamic.streamBuffer), CStreamBufferDynamic::kSize, 1,
                                  128);
        }
        VM::nativeFunctionExceptionCode = 0;
    }
    void TearDown() override {
        // The reset has to come before the block count, since it releases the buffers of
        // cinematics a test left cued or playing. It also comes before killAsyncIO, while the
        // asynchronous reading that their streams use is still running.
        resetStreamingCinematCache();
        EXPECT_EQ(streamBufferHeap.getUsedBlocks(), 0); // every cue gave its buffer back
        killAsyncIO();
        // Members are destroyed in reverse order, so the actors die before game does; taking them
        // off the list here keeps it from holding pointers to dead actors.
        game.removeActorFromList(&boat);
        game.removeActorFromList(&angler);
        gPortalSet->rooms.n(0);
        gPortalSet->breakers.n(0);
        VM::nativeFunctionExceptionCode = 0;
    }

    // A cinematic of the camera, the boat (rigid), the crate (a breaker) and
    // the angler (skinned, three parts), frames frame n moving the boat to
    // (n, 2n, 0) and the camera to (0, 0, 10n) with the heading n x 1000.
    CinematFile sample(int version, int frames = 31) {
        CinematFile f;
        f.version = version;
        f.roomMask[0] = 0x05;
        // Each pair is a bone identifier and a cached bone index. Identifier 20 really is at index
        // 1, 30 is at index 2 but claims 0, and 99 matches no bone, so one element covers a
        // correct, a stale and an unknown part.
        f.elements = {{"Camera", true, {}},
                      {"Boat", false, {}},
                      {"crate", false, {}},
                      {"Angler", false, {{20, 1}, {30, 0}, {99, 2}}}};
        for (int n = 0; n < frames; ++n) {
            CinematFrame fr;
            // The last value equals the frame number, so a test can tell which frame a vector was
            // read from.
            fr.vectors = {1, 2, 3, 4, 5, static_cast<float>(n)};
            // The test scales this as 18 x value / 2048, so frame 0 gives 18 and frame 4, holding
            // 2304, gives 20.25.
            fr.fieldOfView = static_cast<uint16_t>(2048 + 64 * n);
            // Even frames show room 0 and odd frames room 1, so the visible room reveals which
            // frame's mask was applied.
            fr.roomMask[0] = static_cast<uint8_t>(n % 2 ? 0x02 : 0x01);
            fr.roomMask[1] = 0; // rooms 8 to 11 stay as they are
            const float fn = static_cast<float>(n);
            // One inner list per element, in the order of f.elements. The angler's list starts
            // with the actor's own transform and continues with its three parts. The camera
            // heading has to fit in 16 signed bits, which holds up to frame 32 (32000).
            fr.transforms = {{at(0, 0, 10 * fn, 0, static_cast<int16_t>(1000 * n), 0)},
                             {at(fn, 2 * fn, 0, 0, static_cast<int16_t>(100 * n), 0)},
                             {at(0, 0, 0)},
                             {at(5, 0, 0, 0, 16384, 0), at(1, 2, 3), at(4, 5, 6, 16384, 0, 0), at(7, 8, 9)}};
            f.frames.push_back(fr);
        }
        return f;
    }

    void writeFile(const char* name, const std::string& bytes) {
        // Cinematics are looked up by bare name, so the folder is added here, and the disc is
        // mounted again after the write and before the caller loads the file.
        disc.write((std::string("cinemats/") + name).c_str(), bytes);
        disc.mount();
    }

    // Lets the disc deliver: polls until the stream has two frames ahead (or
    // the rest of the file).
    static void waitForData(CStreamingCinemat* c) {
        // The loop also ends when there is no stream, so a stopped or uncued cinematic returns at
        // once. If the data never arrives it gives up quietly after 100000 polls, and the caller's
        // own expectations then fail.
        for (int i = 0; i < 100000 && c->stream; ++i) {
            c->stream->poll();
            // Near the end fewer than two frames are left, and asking for two would never be
            // satisfied. With 232-byte frames the wait is for 464 bytes, but with one frame left
            // it is for 232.
            const int remaining = c->headerSize + c->frameSize * c->frameCount - c->stream->tell();
            const int want = remaining < 2 * c->frameSize ? remaining : 2 * c->frameSize;
            if (c->stream->getLookahead() >= want) return;
        }
    }
    // One frame of the game: advance, let the disc deliver, apply.
    static void frame(float dt) {
        // The wait sits between advancing and applying because the disc delivers asynchronously;
        // without it the result would depend on how fast the reads complete. The loop covers the
        // whole cache, and entries without a stream cost nothing.
        processStreamingCinemats(dt);
        for (int i = 0; i < gStreamingCinematCount; ++i) waitForData(gStreamingCinematList[i]);
        applyStreamingCinemats();
    }

    testsupport::TestDisc disc{"cinemat"};
    CGameBase game;
    CRecordingActor boat, angler;
    // Three root bones whose identifiers (name hashes) are 10, 20 and 30,
    // at rest at (100, 0, 0), (101, 0, 0) and (102, 0, 0).
    static testsupport::SkbSkeleton rigSkeleton() {
        // The identifiers are set by hand instead of being derived from the bone names, so that
        // sample() can refer to bones with small fixed numbers.
        testsupport::SkbSkeleton s;
        const uint32_t ids[] = {10, 20, 30};
        for (int i = 0; i < 3; ++i) {
            testsupport::SkbBone b;
            b.name = "bone" + std::to_string(i);
            b.ownHash = true;
            b.hash = ids[i];
            s.bones.push_back(b);
        }
        return s;
    }
    static testsupport::BfmModel rigModel() {
        testsupport::BfmModel m;
        m.boneCount = 3;
        // The rest positions lie around x = 100, far from the coordinates in sample(), so a bone
        // still in its home pose cannot be mistaken for one the cinematic placed.
        for (int i = 0; i < 3; ++i) m.origins.push_back({100.0f + i, 0.0f, 0.0f});
        return m;
    }
    // Declared before instance, so the model is built first and destroyed last; SetUp gives
    // instance a pointer to rig.model.
    testsupport::TestRig rig{rigSkeleton(), rigModel()};
    CDeformableModelInstance instance;
    char error[CStreamingCinemat::kErrorSize] = {};
};

// --- headers ---------------------------------------------------------------------

TEST_F(CinematTest, EveryVersionReadsFromFileAndChunkAlike) {
    // The same name is written again for each version, so the cache must be emptied at the end of
    // every pass or the next one would get the previous version's header.
    for (int version : {8, 9, 10}) {
        SCOPED_TRACE(version);
        CinematFile f = sample(version);
        f.vectors = {1, 2, 3, 4, 5, 6};
        writeFile("lake.cinemat", testsupport::buildCinemat(f));
        // The folder and the foreign extension are both dropped: "intro\\lake.xyz" is cached as
        // "lake.cinemat".
        CStreamingCinemat* c = getStreamingCinemat("intro\\lake.xyz", error);
        ASSERT_NE(c, nullptr) << error;
        EXPECT_STREQ(c->name, "lake.cinemat");
        EXPECT_EQ(c->version, version);
        EXPECT_EQ(c->frameCount, 31);
        EXPECT_EQ(c->frameRate, 30.0f);
        EXPECT_EQ(c->frameSize, testsupport::cinematFrameSize(f));
        // Traces the layout by hand: the camera takes a 20-byte transform plus 68 bytes, the boat
        // and the crate 20 each, and the angler four transforms. That is 208 bytes in version 8
        // and 232 from version 9 on, where 24 bytes of vectors lead each frame.
        EXPECT_EQ(c->frameSize, (version >= 9 ? 24 : 0) + (20 + 68) + 20 + 20 + 20 * 4);
        EXPECT_EQ(c->headerSize, static_cast<int>(testsupport::buildCinematHeader(f).size()));
        EXPECT_EQ(c->roomMask[0], 0x05);
        // Version 8 frames carry no vectors, so the header's six values are the ones to check
        // here, the last three being vectorB.
        if (version == 8) expectNear(c->vectorB, 4, 5, 6);
        ASSERT_EQ(c->elements.count, 4);
        // Expected types in file order: 1 for the camera, 5 for the rigid actor, 4 for the breaker
        // and 2 for the skinned actor.
        const int types[] = {1, 5, 4, 2};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c->elements[i].type, types[i]) << i;
        EXPECT_EQ(c->elements[1].actor, &boat);
        EXPECT_EQ(c->elements[2].breaker, &gPortalSet->breakers[0]);
        EXPECT_EQ(c->elements[3].parts.count, 3);
        EXPECT_EQ(c->elements[3].parts[1].boneId, 30);
        EXPECT_EQ(c->elements[0].frameDataSize, 88);
        EXPECT_EQ(c->elements[3].frameDataSize, 80);

        // The same header from a package chunk; a name already cached is left alone.
        const std::string header = testsupport::buildCinematHeader(f);
        CInStreamMemory chunk(header.data(), static_cast<int>(header.size()));
        CStreamingCinemat::packageHandler__cin(0, "pkg\\river.cin", chunk);
        CStreamingCinemat* r = findStreamingCinemat("RIVER.cinemat");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->frameSize, c->frameSize);
        EXPECT_EQ(r->headerSize, c->headerSize);
        CInStreamMemory again(header.data(), static_cast<int>(header.size()));
        // "river" and "pkg\\river.cin" reduce to the same cached name, so the second chunk must
        // neither add an entry nor replace the object r points to.
        CStreamingCinemat::packageHandler__cin(0, "river", again);
        EXPECT_EQ(gStreamingCinematCount, 2);
        EXPECT_EQ(findStreamingCinemat("river.cinemat"), r);
        resetStreamingCinematCache();
        EXPECT_EQ(findStreamingCinemat("lake.cinemat"), nullptr);
    }
}

// Overwrites four bytes in little-endian order and returns the result. The string is taken by
// value, so the good file can be reused for the next case; offset + 3 must lie inside it.
std::string withWord(std::string bytes, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(v >> (8 * i));
    return bytes;
}

TEST_F(CinematTest, BadHeadersFailTheirLoadWithAReason) {
    // The word offsets patched below are 0 for the version, 4 for the frame count, 8 for the frame
    // rate and 76 for the element count; the first element name starts at 80.
    const std::string good = testsupport::buildCinemat(sample(10, 3));
    const std::string header = testsupport::buildCinematHeader(sample(10, 3));
    CinematFile ghost = sample(10, 1);
    ghost.elements.push_back({"Ghost", false, {}});
    CinematFile negativeParts = sample(10, 1);
    // With a single element that has no parts, the header's last four bytes are its part count,
    // which is what the two patches below overwrite. 0xFFFFFFFB reads as -5, and 0x7FFFFFF0 as
    // 2147483632, which at 20 bytes a part is far beyond 2 GB.
    negativeParts.elements = {{"Boat", false, {}}};
    const std::string oneElement = testsupport::buildCinematHeader(negativeParts);
    const std::string partsWord = withWord(oneElement, oneElement.size() - 4, 0xFFFFFFFBu);
    const std::string hugeParts = withWord(oneElement, oneElement.size() - 4, 0x7FFFFFF0u);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"version 7", withWord(good, 0, 7), "Old streaming cinemat bad.cinemat is version 7 (newest is 10)"},
        {"version 11", withWord(good, 0, 11),
         "Old streaming cinemat bad.cinemat is version 11 (newest is 10)"},
        {"no frames", withWord(good, 4, 0), "Could not load cinemat bad.cinemat.  Bad frame count 0"},
        {"negative frames", withWord(good, 4, 0x80000000u),
         "Could not load cinemat bad.cinemat.  Bad frame count -2147483648"},
        {"frame rate 0", withWord(good, 8, 0), "Could not load cinemat bad.cinemat.  Bad frame rate"},
        {"frame rate NaN", withWord(good, 8, 0x7FC00000u),
         "Could not load cinemat bad.cinemat.  Bad frame rate"},
        {"negative elements", withWord(good, 76, 0xFFFFFFFFu),
         "Could not load cinemat bad.cinemat.  Bad element count -1"},
        {"elements past the end", withWord(header, 76, 1000000),
         "Could not load cinemat bad.cinemat.  An element name has no terminator"},
        {"negative parts", partsWord, "Could not load cinemat bad.cinemat.  The element Boat has -5 parts"},
        {"parts past 2 GB a frame", hugeParts,
         "Could not load cinemat bad.cinemat.  The element Boat has 2147483632 parts"},
        {"unknown name", testsupport::buildCinematHeader(ghost),
         "Could not load cinemat bad.cinemat.  Could not find actor/breaker for Ghost\n"},
        {"name without end", header.substr(0, 80 + 3),
         "Could not load cinemat bad.cinemat.  An element name has no terminator"},
        {"frames past 2 GB", withWord(good, 4, 0x7FFFFFFF),
         "Could not load cinemat bad.cinemat.  The frames are too large"},
        {"empty", "", "Could not load cinemat bad.cinemat.  The header is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for every case, so nothing a failed load left behind can influence the next
        // one.
        CStreamingCinemat cinemat;
        CInStreamMemory in(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_FALSE(cinemat.loadHeader(in, error, "bad.cinemat"));
        EXPECT_STREQ(error, c.message);
    }
    // A header cut anywhere is refused.
    for (size_t cut = 0; cut < header.size(); ++cut) {
        // The loop stops one byte short of the full size, because the complete header is valid and
        // would load. Every shorter length has to fail, including zero and cuts inside a word or a
        // name.
        CStreamingCinemat cinemat;
        CInStreamMemory in(header.data(), static_cast<int>(cut));
        EXPECT_FALSE(cinemat.loadHeader(in, error, "bad.cinemat")) << cut;
    }
    // A missing file.
    CStreamingCinemat missing;
    EXPECT_FALSE(missing.load("nothing", error));
    EXPECT_STREQ(error, "Could not open cinemat file");
}

// --- playing -------------------------------------------------------------------------

TEST_F(CinematTest, FramesStreamOntoCameraActorsBonesAndRooms) {
    for (int version : {8, 9, 10}) {
        SCOPED_TRACE(version);
        writeFile("bay.cinemat", testsupport::buildCinemat(sample(version)));
        CStreamingCinemat* c = getStreamingCinemat("bay", error);
        ASSERT_NE(c, nullptr) << error;
        // Room 9 belongs to the second mask byte, which is zero in the header and in every frame.
        // It must therefore stay visible until the cinematic stops, when all the rooms are
        // cleared.
        gPortalSet->rooms[9].cinematicVisible = 1;
        // Control is taken before cueing so that cue finds the angler already under cinematic
        // control; the expectation below is that it is then prepared exactly once.
        angler.beginCinematControl();
        c->cue(0.0f);
        EXPECT_EQ(c->state, CStreamingCinemat::eCued);
        EXPECT_EQ(angler.prepared, 1); // under control and not yet prepared by the world
        angler.prepared = 0;
        angler.endCinematControl();
        // The header's mask 0x05: rooms 0 and 2 set, 1 and 3 to 7 cleared, the rest left.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(gPortalSet->rooms[i].cinematicVisible, i == 0 || i == 2 || i == 9) << i;
        // The result has three values: 0 while the data is still missing, 1 when play can start
        // and -1 when it is already playing. The two refusals also leave a reason in error.
        EXPECT_EQ(c->isReadyToPlay(error), 0); // cued too late: nothing has arrived yet
        EXPECT_STREQ(
            error,
            "The data has not been read from disk yet.  You didn't cue the cinemat far enough in advance.");
        waitForData(c);
        EXPECT_EQ(c->isReadyToPlay(error), 1);
        c->play();
        EXPECT_EQ(c->state, CStreamingCinemat::ePlaying);
        EXPECT_EQ(c->isReadyToPlay(error), -1);
        EXPECT_STREQ(error, "The cinemat is already playing");
        EXPECT_EQ(gMainView->streamingCinematic, 1);
        EXPECT_EQ(gPortalSet->cinematic, 1);
        EXPECT_TRUE(boat.actorFlags & CActorBase::eFlagCinematic);

        // Frame 0: camera, boat, angler and the frame's room mask.
        frame(0.0f);
        EXPECT_EQ(gMainView->fieldOfViewOverride, 1);
        EXPECT_FLOAT_EQ(gMainView->fieldOfView, 18.0f);
        expectNear(gMainView->position, 0, 0, 0);
        expectNear(gMainView->listenerPoint, 0, 0, 0);
        expectNear(boat.warpedPos, 0, 0, 0);
        EXPECT_EQ(boat.applied, 1);
        EXPECT_EQ(gPortalSet->rooms[1].cinematicVisible, 0);
        EXPECT_EQ(gPortalSet->rooms[9].cinematicVisible, 1);
        if (version >= 9) {
            // Only from version 9 do frames carry vectors. While frame 0 is shown the next set is
            // already loaded, so its last value is frame 1's number.
            EXPECT_EQ(c->nextVectorB.z, 1.0f);
        }

        // Halfway between frames 4 and 5: the camera is interpolated and its
        // heading slerped, the boat takes frame 4 as it is.
        frame(4.5f / 30.0f);
        // 4.5 / 30 is 0.15 seconds, which falls between two frames. The camera position lands
        // halfway between 40 and 50, yet the field of view is frame 4's 20.25 without blending.
        EXPECT_EQ(c->getCurrentFrameNumber(), 4);
        EXPECT_FLOAT_EQ(gMainView->fieldOfView, 18.0f * (2048 + 64 * 4) / 2048.0f);
        expectNear(gMainView->position, 0, 0, 45.0f, 1e-3f);
        EXPECT_NEAR(gMainView->orientation.heading, 4500 * kUnit, 1e-4f);
        expectNear(boat.warpedPos, 4, 8, 0);
        expectSameRotation(boat.warpedOrient, CEulerAngles(0, 400 * kUnit, 0));
        EXPECT_EQ(gPortalSet->rooms[0].cinematicVisible, 1);

        // The camera is not moved while the game holds it.
        gMainView->cinematControlOverride = true;
        frame(1.0f / 30.0f);
        expectNear(gMainView->position, 0, 0, 45.0f, 1e-3f);
        gMainView->cinematControlOverride = false;

        // Run to the end: the last frame is shown, then the next advance stops it.
        for (int i = 0; i < 40 && c->time < c->getDuration(); ++i) frame(1.0f / 30.0f);
        EXPECT_EQ(c->getCurrentFrameNumber(), 30);
        EXPECT_EQ(c->state, CStreamingCinemat::ePlaying);
        expectNear(boat.warpedPos, 30, 60, 0);
        expectNear(gMainView->position, 0, 0, 300.0f, 1e-3f);
        // Reaching the duration does not stop playback by itself; it takes one more advance, so
        // the last frame gets its turn on screen.
        processStreamingCinemats(1.0f / 30.0f);
        EXPECT_EQ(c->state, CStreamingCinemat::eIdle);
        EXPECT_EQ(c->stream, nullptr);
        EXPECT_FLOAT_EQ(gMainView->fieldOfView, 23.0f); // the game view's own focal length is back
        EXPECT_EQ(gMainView->fieldOfViewOverride, 0);
        EXPECT_EQ(gMainView->streamingCinematic, 0);
        EXPECT_EQ(gPortalSet->cinematic, 0);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(gPortalSet->rooms[i].cinematicVisible, 0) << i;
        EXPECT_FALSE(boat.actorFlags & CActorBase::eFlagCinematic);
        resetStreamingCinematCache();
        // The recorder outlives the pass, and the next version again expects exactly one
        // application after its first frame.
        boat.applied = 0;
    }
}

// A corrupt frame's transform outside the world (beyond 32,767 ft, infinite
// or not a number) is dropped: the boat and the angler's bones keep the
// placement they had, and the camera stays where it was.
TEST_F(CinematTest, TransformsOutsideTheWorldAreDropped) {
    CinematFile f = sample(10, 6);
    const float outside[] = {32768.0f, 1e30f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    // Frames 2 to 5 each test one bad value, in the order of the array. Index 0 of an element's
    // list is its own transform, so index 1 of the angler is its first part, where the sign is
    // flipped to cover the negative side.
    for (int n = 2; n < 6; ++n) {
        f.frames[n].transforms[0][0].z = outside[n - 2];  // the camera
        f.frames[n].transforms[1][0].x = outside[n - 2];  // the boat
        f.frames[n].transforms[3][1].y = -outside[n - 2]; // the angler's first part
    }
    // The limit is inclusive: 32767 is accepted on both signs, while the first bad frame uses
    // 32768. This is also the placement the boat must keep through every bad frame after it.
    f.frames[1].transforms[1][0] = at(32767.0f, -32767.0f, 5); // the world's very edge is inside
    writeFile("bad.cinemat", testsupport::buildCinemat(f));
    CStreamingCinemat* c = getStreamingCinemat("bad", error);
    ASSERT_NE(c, nullptr) << error;
    c->cue(0.0f);
    waitForData(c);
    c->play();
    frame(0.0f);
    frame(1.0f / 30.0f);
    expectNear(boat.warpedPos, 32767.0f, -32767.0f, 5);
    for (int n = 2; n < 6; ++n) {
        SCOPED_TRACE(n);
        frame(1.0f / 30.0f);
        expectNear(boat.warpedPos, 32767.0f, -32767.0f, 5);
        // The camera may settle anywhere between good frames, so the check asks only for a finite
        // position within the world and not for an exact value.
        EXPECT_TRUE(std::isfinite(gMainView->position.z));
        EXPECT_LE(std::fabs(gMainView->position.z), 32767.0f);
        const CStreamingCinemat::STransform& part = c->elements[3].parts[0].transform;
        // Besides the final pose, the stored part transform is inspected: y must still be the 2
        // from sample(), which shows that the bad value was not written over it.
        EXPECT_EQ(part.y, 2.0f); // frame 1's
    }
}

// Runs the same pose twice. First the first part names bone 20 and acts as the root; then its
// identifier becomes 77, which no bone has, and the root falls back to the origin.
TEST_F(CinematTest, SkinnedActorPosesBonesFromTheRootPart) {
    for (bool firstPartKnown : {true, false}) {
        SCOPED_TRACE(firstPartKnown);
        CinematFile f = sample(10, 8);
        if (!firstPartKnown) f.elements[3].parts[0].first = 77;
        writeFile("pose.cinemat", testsupport::buildCinemat(f));
        CStreamingCinemat* c = getStreamingCinemat("pose.cinemat", error);
        ASSERT_NE(c, nullptr) << error;
        c->cue(0.0f);
        waitForData(c);
        c->play();
        frame(0.0f);
        // E = (5, 0, 0) turned a half turn about the vertical; parts at (1, 2, 3),
        // (4, 5, 6) and (7, 8, 9), the last naming no bone.
        const CVector root = firstPartKnown ? CVector(1, 2, 3) : CVector(0, 0, 0);
        ASSERT_EQ(instance.boneCount, 3);
        expectNear(instance.getBoneOrgInBodySpace(0), 100, 0, 0); // home pose, no part
        if (firstPartKnown)
            expectNear(instance.getBoneOrgInBodySpace(1), 0, 0, 0);
        else
            expectNear(instance.getBoneOrgInBodySpace(1), 101, 0, 0);
        // Bones are placed relative to the root part. With the root at (1, 2, 3) this one ends at
        // (3, 3, 3); without a root it keeps (4, 5, 6).
        expectNear(instance.getBoneOrgInBodySpace(2), 4 - root.x, 5 - root.y, 6 - root.z);
        // The file claims index 0 for identifier 30, but that bone is third in the skeleton, so
        // the index has to be found again from the identifier.
        EXPECT_EQ(c->elements[3].parts[1].boneIndex, 2); // the stale cached index was replaced
        const CQuat q = euler2quat_L2P(CEulerAngles(16384 * kUnit, 0, 0));
        EXPECT_NEAR(instance.calcBoneOrientInBodySpace(2).w, q.w, 1e-5f);
        EXPECT_NEAR(instance.calcBoneOrientInBodySpace(2).x, q.x, 1e-5f);
        CMatrix turn;
        const CEulerAngles e(0, 16384 * kUnit, 0);
        turn.genMatrix(e);
        // What the bones lose by being made relative to the root, the actor gains: the root offset
        // is rotated by the element's heading and added to its position, so the bones stay at the
        // same place in the world.
        const CVector expected = CVector(5, 0, 0) + turn.xformB2I(root);
        expectNear(angler.warpedPos, expected.x, expected.y, expected.z);
        expectSameRotation(angler.warpedOrient, e);
        resetStreamingCinematCache();
    }
}

TEST_F(CinematTest, WithoutACameraTheViewIsLeftAlone) {
    CinematFile f = sample(10, 8);
    f.elements = {{"Boat", false, {}}};
    for (CinematFrame& fr : f.frames) fr.transforms = {{at(3, 4, 5)}};
    writeFile("boat.cinemat", testsupport::buildCinemat(f));
    // 40 is neither the cinematic's 18 nor the game's usual 23, so any write to the field of view,
    // while playing or on stopping, would show.
    gMainView->fieldOfView = 40.0f;
    CStreamingCinemat* c = getStreamingCinemat("boat", error);
    ASSERT_NE(c, nullptr) << error;
    c->cue(0.0f);
    waitForData(c);
    c->play();
    frame(0.1f);
    expectNear(boat.warpedPos, 3, 4, 5);
    EXPECT_EQ(gMainView->fieldOfView, 40.0f);
    EXPECT_EQ(gMainView->fieldOfViewOverride, 0);
    EXPECT_EQ(gMainView->streamingCinematic, 0);
    EXPECT_EQ(gPortalSet->cinematic, 0);
    c->stop();
    EXPECT_EQ(gMainView->fieldOfView, 40.0f);
}

TEST_F(CinematTest, StoppingByScriptTakesTwoAdvancesAndByTheGameLoopOne) {
    writeFile("stop.cinemat", testsupport::buildCinemat(sample(9)));
    cacheStreamingCinemat("stop.cinemat");
    cueStreamingCinemat("stop.cinemat", 0.0f);
    // Stopping works by moving the time close to the end, so an unchanged time of zero proves the
    // call was ignored for a cinematic that is not playing.
    stopStreamingCinemat("stop.cinemat"); // cued but not playing: nothing
    EXPECT_EQ(findStreamingCinemat("stop.cinemat")->time, 0.0f);
    // The script function starts playback without waiting for the data and raises no script error,
    // unlike isReadyToPlay, which reports the data as missing.
    playStreamingCinemat("stop.cinemat"); // before the data has arrived
    EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);
    EXPECT_TRUE(isStreamingCinematPlaying("stop.cinemat"));
    frame(0.1f);
    stopStreamingCinemat("stop.cinemat");
    // The script stop jumps to 0.01 seconds before the end. The first advance of 0.02 reaches the
    // end and still plays, and the second ends it.
    EXPECT_FLOAT_EQ(findStreamingCinemat("stop.cinemat")->time, 1.0f - 0.01f);
    processStreamingCinemats(0.02f);
    EXPECT_TRUE(isStreamingCinematPlaying("stop.cinemat"));
    processStreamingCinemats(0.02f);
    EXPECT_FALSE(isStreamingCinematPlaying("stop.cinemat"));

    // The cursor is in seconds, so 0.5 at 30 frames a second starts on frame 15; restarting then
    // goes back to frame 0 and not to the cued position.
    cueStreamingCinemat("stop.cinemat", 0.5f);
    EXPECT_EQ(streamingCinematGetFrame("stop.cinemat"), 15.0f);
    playStreamingCinemat("stop.cinemat");
    restartStreamingCinemat("stop.cinemat");
    EXPECT_EQ(streamingCinematGetFrame("stop.cinemat"), 0.0f);
    stopStreamingCinemats();
    EXPECT_FALSE(isStreamingCinematPlaying("stop.cinemat"));
    EXPECT_EQ(findStreamingCinemat("stop.cinemat")->stream, nullptr);
    // A cinematic that is only cued is stopped too.
    cueStreamingCinemat("stop.cinemat", 0.0f);
    stopStreamingCinemats();
    EXPECT_EQ(findStreamingCinemat("stop.cinemat")->state, CStreamingCinemat::eIdle);
}

// --- the script functions and the cache -------------------------------------------------

TEST_F(CinematTest, ScriptFunctionsReportMisuse) {
    writeFile("s.cinemat", testsupport::buildCinemat(sample(10)));
    // Returns the message of a pending script error, or an empty string when there is none, and
    // clears the code so that each check sees just the call before it.
    const auto failure = [] {
        const std::string m = VM::nativeFunctionExceptionCode == eProcessTickNativeException
                                  ? VM::nativeFunctionExceptionMessage.c_str()
                                  : "";
        VM::nativeFunctionExceptionCode = 0;
        return m;
    };
    cacheStreamingCinemat("none");
    EXPECT_EQ(failure(), "Can't cache cinemat 'none'.  Could not open cinemat file");
    cacheStreamingCinemat("s");
    EXPECT_EQ(failure(), "");
    // Caching adds the extension, but the other script functions look the name up as given. Upper
    // or lower case makes no difference, as the call with S.CINEMAT shows.
    cueStreamingCinemat("s", 0.0f); // cached under "s.cinemat"
    EXPECT_EQ(failure(), "Can't cue cinemat 's'.  Cinemat wasn't cached.");
    playStreamingCinemat("s");
    EXPECT_EQ(failure(), "Can't play cinemat 's'.  Cinemat wasn't cached.");
    playStreamingCinemat("S.CINEMAT");
    EXPECT_EQ(failure(), "Can't play cinemat 'S.CINEMAT'.  The cinemat was never cued.");
    EXPECT_EQ(streamingCinematGetDuration("s.cinemat"), 1.0f);
    EXPECT_EQ(streamingCinematGetDuration("s"), 0.0f);
    EXPECT_EQ(streamingCinematGetFrame("s"), 0.0f);
    // The duration is exactly 1 second, so 1.001 is just outside the range; 1.0 itself is accepted
    // below and lands on the last frame, 30.
    cueStreamingCinemat("s.cinemat", 1.001f);
    EXPECT_EQ(failure(), "Can't cue cinemat 's.cinemat' - initialCursorPos 1.001 invalid.");
    cueStreamingCinemat("s.cinemat", -0.5f);
    EXPECT_EQ(failure(), "Can't cue cinemat 's.cinemat' - initialCursorPos -0.5 invalid.");
    cueStreamingCinemat("s.cinemat", 1.0f);
    EXPECT_EQ(failure(), "");
    EXPECT_EQ(streamingCinematGetFrame("s.cinemat"), 30.0f);
    EXPECT_FALSE(isStreamingCinematPlaying("s.cinemat"));
    restartStreamingCinemat("nothing"); // not cached: nothing
    stopStreamingCinemat("nothing");
    EXPECT_EQ(failure(), "");
}

TEST_F(CinematTest, TheCacheHoldsSixtyFour) {
    const std::string bytes = testsupport::buildCinemat(sample(10, 2));
    // One file more than the cache has places, so the last load fails for lack of room and not
    // because the file is missing.
    for (int i = 0; i < 65; ++i) disc.write(("cinemats/c" + std::to_string(i) + ".cinemat").c_str(), bytes);
    disc.mount();
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(getStreamingCinemat(("c" + std::to_string(i)).c_str(), error), nullptr) << i << error;
    // A name already cached is found even when the cache is full, and the very same object comes
    // back.
    EXPECT_EQ(getStreamingCinemat("C3.cinemat", error), gStreamingCinematList[3]); // cached, case aside
    EXPECT_EQ(getStreamingCinemat("c64", error), nullptr);
    EXPECT_STREQ(error, "Streaming cinemat cache full.  (Size is 64)");
    // A chunk finds no room either.
    const std::string header = testsupport::buildCinematHeader(sample(10, 2));
    CInStreamMemory chunk(header.data(), static_cast<int>(header.size()));
    // With a full cache the chunk is dropped without a fatal error, so the absence of its name is
    // the only sign.
    CStreamingCinemat::packageHandler__cin(0, "extra", chunk);
    EXPECT_EQ(findStreamingCinemat("extra.cinemat"), nullptr);
    resetStreamingCinematCache();
    EXPECT_EQ(gStreamingCinematCount, 0);
    EXPECT_NE(getStreamingCinemat("c64", error), nullptr);
}

TEST_F(CinematTest, ScriptFunctionsAreDeclared) {
    // The script machine has to be running before the class declares its functions, and it is shut
    // down again so that other tests do not find these declarations.
    VM::init();
    CinematGlobals::initClass();
    EXPECT_NE(streamBufferDynamic.streamBuffer, nullptr);
    EXPECT_EQ(streamBufferHeap.getSize(), CStreamBufferDynamic::kSize);
    VM::kill();
}

// --- fatal errors ----------------------------------------------------------------------

TEST_F(CinematTest, CueAndPoseFatals) {
    const std::string header = testsupport::buildCinematHeader(sample(10, 2));
    CInStreamMemory chunk(header.data(), static_cast<int>(header.size()));
    // A chunk supplies a header but no file on the disc, so the cinematic can be cached and found,
    // yet cueing it fails at the file lookup.
    CStreamingCinemat::packageHandler__cin(0, "chunkonly", chunk);
    EXPECT_DEATH(findStreamingCinemat("chunkonly.cinemat")->cue(0.0f),
                 "Msg: Couldn't get file info when cueing up chunkonly.cinemat");

    // A file that the lookup reports compressed, and one it finds without a
    // disc entry to open.
    writeFile("packed.cinemat", testsupport::buildCinemat(sample(10, 2)));
    // Loaded before any hook is installed, so the load sees the real file. A death test runs its
    // statement in a child process, so each hook vanishes with it and the two cases do not mix.
    CStreamingCinemat* packed = getStreamingCinemat("packed", error);
    ASSERT_NE(packed, nullptr) << error;
    EXPECT_DEATH(
        {
            addGetFileInfoHook(compressedLookup);
            packed->cue(0.0f);
        },
        "Msg: Streaming cinemats cannot be compressed");
    EXPECT_DEATH(
        {
            addGetFileInfoHook(unopenableLookup);
            packed->cue(0.0f);
        },
        "Msg: Couldn't open file when cueing up packed.cinemat");

    std::string bad = header;
    // The version is a little-endian word, so changing its lowest byte from 10 to 7 is enough. For
    // a chunk the bad version is fatal, whereas loadHeader just returns false.
    bad[0] = 7;
    EXPECT_DEATH(
        {
            CInStreamMemory in(bad.data(), static_cast<int>(bad.size()));
            CStreamingCinemat::packageHandler__cin(0, "old", in);
        },
        "Msg: Old streaming cinemat old.cinemat is version 7");

    writeFile("noskel.cinemat", testsupport::buildCinemat(sample(10, 2)));
    DynamicString unbound;
    // The skeleton is taken away before the load, and loading, cueing and playing must still
    // succeed; it is first needed when a frame poses the bones.
    rig.model.setSkeletonPtr(nullptr, unbound);
    CStreamingCinemat* c = getStreamingCinemat("noskel", error);
    ASSERT_NE(c, nullptr);
    c->cue(0.0f);
    waitForData(c);
    c->play();
    EXPECT_DEATH(frame(0.0f), "Msg: Can't get skeleton for DFM angler.bfm");
    // Type 3 is not among the types the loaded elements have, and apply is called directly so that
    // the type check is reached without playing another frame.
    c->elements[2].type = 3;
    EXPECT_DEATH(c->elements[2].apply(CVector(1, 1, 1), CVector(0, 0, 0), 0.0f),
                 "Msg: Unknown streaming cinemat element type.");
}

} // namespace
} // namespace entity_cinemat_stream_test
