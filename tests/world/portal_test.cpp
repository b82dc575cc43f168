// The set file and the world: the reader's header, blocks, limits and damage,
// the room graph, part switches, lights and probes, and the world queries
// through the BSP against a search of every room's triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "fish/wiiwater.h"
#include "physics/sweep.h"
#include "render/light_info.h"
#include "fuzz/harnesses/set_fuzz.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/draws.h"
#include "tests/support/replay_deadline.h"
#include "tests/world/set_reading.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"
#include "world/portal_sim.h"

namespace world_portal_test {
namespace {

using testsupport::addWall;
using testsupport::buildSetFile;
using testsupport::makeFloorRoom;
using testsupport::SetDesc;
using testsupport::SetRoom;
using worldtest::readSet;

// An actor that records the world's calls.
class CWorldActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;

    // The counter goes up before anything else, so a call is counted even when the actor is not
    // solid or takes itself out of the BSP. With relinkOnCollide the actor is unlinked while the
    // world is still walking its lists, which is the case the walk has to survive.
    bool collideWithMe(CCollisionInfo& info) override {
        ++collideCalls;
        if (relinkOnCollide) removeFromBsp();
        if (!solid) return false;
        return info.intersectSphere(worldCentre, boundingSphereRadius) > 0;
    }
    // Counts the notices of changed geometry and, like collideWithMe, can leave the BSP from
    // inside the callback.
    void notifySetGeometryChanged(const CVector&, float) override {
        ++geometryNotes;
        if (relinkOnCollide) removeFromBsp();
    }

    // Puts the actor at a position and files it. The sphere, box, collision flag and setup status
    // are written before putActorIntoBsp, so the filing sees the finished state. Calling it again
    // on a filed actor moves it to its new node.
    void place(const CVector& at, float radius) {
        pos.value = at;
        worldCentre = at;
        boundingSphereRadius = radius;
        // The box is relative to the actor: it runs from -radius to radius on each axis and does
        // not include the position.
        boundingBox = CBoundingBox3D{{-radius, -radius, -radius}, {radius, radius, radius}};
        actorFlags |= kActorCollisionFlag;
        setupStatus = eSetupDone;
        gPortalSet->putActorIntoBsp(this);
    }

    int collideCalls = 0;
    int geometryNotes = 0;
    // A solid actor answers with a real sphere test; otherwise the call is counted and reported as
    // a miss.
    bool solid = true;
    bool relinkOnCollide = false;
};
CEntityClassType CWorldActor::registryEntry("CWorldActor", nullptr, nullptr, 1, &CActor::registryEntry,
                                            sizeof(CWorldActor));

// Three rooms in a row on the x axis (a lake basin, a shore, a dock), each a
// floor of 4 x 4 cells of 10 feet, the shore with a wall and the dock raised.
SetDesc threeRooms() {
    // The base set that most tests copy and then alter. The rooms span x 0 to 40, 40 to 80 and 80
    // to 120, with floors at -5, 0 and 2; many expected values below follow from these numbers.
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("basin", 0, 0, 4, 10, -5));
    d.rooms.push_back(makeFloorRoom("shore", 40, 0, 4, 10, 0));
    d.rooms.push_back(makeFloorRoom("dock", 80, 0, 4, 10, 2));
    // The wall stands at x = 60 from z = 5 to 35 and is 6 feet high, so a ray along x at height 3
    // strikes it and one at height 10 passes over. Its two triangles come last in the shore's
    // list, and the part switch test relies on that.
    addWall(d.rooms[1], {60, 0, 5}, {60, 0, 35}, 6);
    // Basin and dock each see the shore but not one another, which gives the visibility tests one
    // pair of rooms with no line between them.
    d.rooms[0].pvs = {1};
    d.rooms[1].pvs = {0, 2};
    d.rooms[2].pvs = {1};
    // Each doorway lies flat in the plane where two rooms meet, x = 40 and then x = 80, so x is
    // its one thin axis. The last two numbers are the rooms it joins.
    d.doorways.push_back({{{40, -5, 0}, {40, 10, 0}, {40, 10, 40}, {40, -5, 40}}, 0, 1});
    d.doorways.push_back({{{80, 0, 0}, {80, 10, 0}, {80, 10, 40}, {80, 0, 40}}, 1, 2});
    return d;
}

// Every triangle of every loaded room, as the trees hand them over.
std::vector<SCollisionTri> allTriangles(const SetDesc& d) {
    // The lists are joined in room order without regard to parts or visibility, so a search of the
    // result is independent of the BSP and the room trees.
    std::vector<SCollisionTri> out;
    for (const SetRoom& r : d.rooms) {
        const std::vector<SCollisionTri> tris = testsupport::asCollisionTriangles(r.triangles);
        out.insert(out.end(), tris.begin(), tris.end());
    }
    return out;
}

// The set and the water are globals shared by every test in the program. Both are cleared before
// and after each test, so that neither a failed test nor one that points gWater at its own object
// leaks into the next.
class PortalSetTest : public testing::Test {
protected:
    void SetUp() override {
        gPortalSet->unload();
        gWater = nullptr;
    }
    void TearDown() override {
        gPortalSet->unload();
        gWater = nullptr;
    }
};

// --- the file ------------------------------------------------------------------------------

TEST_F(PortalSetTest, EachVersionWordHasItsMessageAndLeavesNoSet) {
    // The order is that of the version words in SetDesc::versions, and each message names the
    // current version plus one. The comparison is exact, so the full stop that ends only the first
    // message matters.
    const char* const messages[9] = {
        "Wrong .BST version 128, current version is 127.",
        "Wrong Texture version 8, current version is 7",
        "Wrong Material version 26, current version is 25",
        "Wrong mesh version 3, current version is 2",
        "Wrong render packet version 10, current version is 9",
        "Wrong breaker version 12, current version is 11",
        "Wrong breaker properties version 4, current version is 3",
        "Wrong event version 2, current version is 1",
        "Wrong light properties version 41, current version is 40",
    };
    // The unchanged set has to load first. That proves the failures below come from the raised
    // word, and it leaves a loaded set behind for the first failure to clear away.
    ASSERT_TRUE(readSet(buildSetFile(threeRooms())));
    for (int word = 0; word < 9; ++word) {
        SetDesc d = threeRooms();
        // One word is raised per pass and the others stay current, so the message can only be
        // about that word.
        ++d.versions[word];
        std::string message;
        EXPECT_FALSE(readSet(buildSetFile(d), &message)) << word;
        EXPECT_EQ(message, messages[word]);
        EXPECT_EQ(gPortalSet->rooms.count, 0) << word;
        // The point is over the basin's square and would be in a room if any part of the old set
        // had survived.
        EXPECT_EQ(gPortalSet->findRoomForPoint(CVector(5, 0, 5)), -1) << word;
    }
}

TEST_F(PortalSetTest, ReadsTheBlocksInFileOrder) {
    SetDesc d = threeRooms();
    // Neighbouring fields get different values, so a reader that falls out of step with the file
    // shows up as a wrong number and not as a lucky match.
    d.fogColor = {1, 2, 3};
    d.waterEnabled = 0;
    d.waterHeight = -2.5f;
    d.waterColor = {10, 20, 30};
    d.rooms[2].outdoor = true;
    d.rooms[2].reverbType = 7;
    // The order is reversed on purpose of the check: the room's first slot refers to probe 1,
    // which has no second texture, and its second slot to probe 0, which has both.
    d.rooms[2].probeIndices = {1, 0};
    d.probes.push_back({{1, 2, 3}, "cube.tga", "second.tga"});
    d.probes.push_back({{4, 5, 6}, "cube.tga", ""});
    testsupport::SetLight light;
    light.name = "lamp";
    light.color = 0x00102030;
    light.intensity = 2.5f;
    light.rooms = {1, 2};
    d.lights.push_back(light);
    d.globalWaterVis = {1, 0, 1};
    ASSERT_TRUE(readSet(buildSetFile(d)));
    const CPortalSet& s = *gPortalSet;
    EXPECT_EQ(s.fogColor[2], 3);
    // The fog distance is not set above; 400 is what the description carries by default.
    EXPECT_FLOAT_EQ(s.fogEnd, 400);
    EXPECT_FLOAT_EQ(s.waterHeight, -2.5f);
    EXPECT_EQ(s.globalWaterColor[1], 20);
    ASSERT_EQ(s.rooms.count, 3);
    EXPECT_STREQ(s.rooms[2].name, "dock");
    EXPECT_TRUE(s.rooms[2].outdoor);
    EXPECT_EQ(s.rooms[2].reverbType, 7);
    // Room names are looked up without regard to case, and an unknown name gives -1.
    EXPECT_EQ(s.findRoomByName("SHORE"), 1);
    EXPECT_EQ(s.findRoomByName("pier"), -1);
    ASSERT_EQ(s.lights.count, 1);
    EXPECT_STREQ(s.lights[0].info.name, "lamp");
    EXPECT_EQ(s.lights[0].info.color, 0x00102030u);
    EXPECT_EQ(s.lights[0].numRooms, 2);
    ASSERT_EQ(s.probes.count, 2);
    // A probe without both textures is never the nearest.
    ASSERT_NE(s.rooms[2].probePositions, nullptr);
    // The incomplete probe keeps its slot and its index, but its position in the room's table is
    // moved to 99999.9, so a search by distance passes it over. The slot after it still holds the
    // true position of probe 0, with y = 2.
    EXPECT_FLOAT_EQ(s.rooms[2].probePositions[0].position.x, 99999.9f);
    EXPECT_EQ(s.rooms[2].probePositions[0].index, 1);
    EXPECT_FLOAT_EQ(s.rooms[2].probePositions[1].position.y, 2);
    ASSERT_EQ(s.doorways.count, 2);
    EXPECT_EQ(s.doorways[1].roomB, 2);
    EXPECT_EQ(s.globalWaterVis[1], 0);
    EXPECT_FLOAT_EQ(s.bounds.min.x, 0);
    // The dock starts at x = 80 and has 4 cells of 10 feet, so the set ends at 120.
    EXPECT_FLOAT_EQ(s.bounds.max.x, 120);
}

TEST_F(PortalSetTest, TruncationAtEveryCutFailsAndLeavesNoSet) {
    // The set is cut down because the file is loaded once for each of its byte lengths, and the
    // work grows with the square of its size. One light and one probe stay in, so that cuts fall
    // inside those blocks too.
    SetDesc d = threeRooms();
    d.rooms.resize(2);
    d.rooms[0].triangles.resize(4);
    d.rooms[1].triangles.resize(2);
    // The second doorway leads to room 2, which has just been dropped. Left in, it would fail the
    // load for its room number and not for a cut.
    d.doorways.resize(1);
    d.lights.push_back({});
    d.probes.push_back({});
    const std::string full = buildSetFile(d);
    // The whole file must load, or the failures below would prove nothing about truncation.
    ASSERT_TRUE(readSet(full));
    // The cuts run from the empty file to the file short of its last byte.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        std::string message;
        EXPECT_FALSE(readSet(full.substr(0, cut), &message)) << cut;
        EXPECT_FALSE(message.empty()) << cut;
        EXPECT_EQ(gPortalSet->rooms.count, 0) << cut;
        // The node count is checked as well as the room count, since the BSP comes late in the
        // file and a late cut could leave one without the other.
        EXPECT_EQ(gPortalSet->getBspNodeCount(), 0) << cut;
    }
}

TEST_F(PortalSetTest, ASetWithoutRoomsSpansTheWholeWorld) {
    SetDesc d;
    d.largeAllOutdoorSet = 1;
    ASSERT_TRUE(readSet(buildSetFile(d)));
    EXPECT_FLOAT_EQ(gPortalSet->bounds.min.y, -8191.75f);
    EXPECT_FLOAT_EQ(gPortalSet->bounds.max.z, 8191.75f);
    // The file says 1, but with no rooms the flag reads back as 0.
    EXPECT_EQ(gPortalSet->largeAllOutdoorSet, 0u);
    EXPECT_EQ(gPortalSet->findRoomForPoint(CVector(0, 0, 0)), -1);
    CCollisionInfo ray;
    // The ray crosses the origin inside the huge bounds. With no rooms there is nothing to hit,
    // and the query has to return without a BSP to walk.
    ray.setupRay(CVector(0, 10, 0), CVector(0, -10, 0));
    EXPECT_FALSE(gPortalSet->collisionDetection(ray));
}

TEST_F(PortalSetTest, WaterMaterialNamesArePaddedToWholeWords) {
    SetDesc three = threeRooms(), four = threeRooms();
    three.waterMaterialName = "abc";
    four.waterMaterialName = "abcd";
    const std::string a = buildSetFile(three), b = buildSetFile(four);
    // With its end mark \"abc\" takes 4 bytes and \"abcd\" takes 5, which is padded to 8; hence
    // the difference of 4.
    EXPECT_EQ(b.size(), a.size() + 4);
    ASSERT_TRUE(readSet(b));
    EXPECT_STREQ(gPortalSet->waterMaterialName, "abcd");
    ASSERT_TRUE(readSet(a));
    EXPECT_STREQ(gPortalSet->waterMaterialName, "abc");
    // The rooms come after the name, so the right count shows that the reader stepped over exactly
    // the padded length.
    EXPECT_EQ(gPortalSet->rooms.count, 3);
}

// One way to spoil a description and the exact message it must give. The damage is a plain
// function pointer, so the lambdas below cannot capture anything; each works only on the
// description handed to it.
struct SLimitCase {
    const char* what;
    void (*damage)(SetDesc&);
    const char* message;
};

TEST_F(PortalSetTest, CountsBeyondTheTablesFailTheLoad) {
    // Each count is one more than its table holds. The room light and probe cases fill their lists
    // with index 0 although the set has no lights or probes, so they also show that the count is
    // judged before the indices.
    const SLimitCase cases[] = {
        {"pvs", [](SetDesc& d) { d.rooms[0].pvs.assign(201, 1); }, "Too many PVS entries (201, at most 200)"},
        {"lights", [](SetDesc& d) { d.rooms[0].lights.assign(129, 0); },
         "Too many room lights (129, at most 128)"},
        {"probes", [](SetDesc& d) { d.rooms[0].probeIndices.assign(65, 0); },
         "Too many probe indices (65, at most 64)"},
        {"adjacent", [](SetDesc& d) { d.rooms[0].adjacentRooms.assign(33, 1); },
         "Too many adjacent rooms (33, at most 32)"},
        {"light rooms", [](SetDesc& d) { d.lights.push_back({}), d.lights[0].rooms.assign(65, 0); },
         "Too many light rooms (65, at most 64)"},
        {"doorway points", [](SetDesc& d) { d.doorways[0].points.resize(12); },
         "Too many doorway points (12, at most 11)"},
        {"doorway room", [](SetDesc& d) { d.doorways[0].roomB = 3; }, "Doorway 0 joins rooms 0 and 3 of 3"},
        {"probe index", [](SetDesc& d) { d.rooms[1].probeIndices = {0}; }, "Room shore names probe 0 of 0"},
        {"breaker room",
         [](SetDesc& d) {
             d.breakers.push_back({});
             d.breakers[0].parts.push_back({});
             // The middle number is the room. The set has rooms 0 to 2, so 3 is the first number
             // out of range.
             d.breakers[0].refs.push_back({0, 3, 0});
         },
         "Breaker crate: part reference 0 names room 3 of 3"},
        {"navigation vertex",
         [](SetDesc& d) {
             d.navMesh = testsupport::buildNavBlock(testsupport::makeNavGrid(1, 10, 0, 0, 0));
             // A single cell has 4 vertices, numbered 0 to 3, so 9 is out of range.
             d.navMesh.polygons[0].verts[2] = 9;
         },
         "Navigation polygon 0 names vertex 9 of 4"},
        {"room bounds",
         [](SetDesc& d) {
             // The flag is cleared so that the box given here is used and not one worked out from
             // the triangles. The box cases below do the same.
             d.rooms[1].boxFromTriangles = false;
             // Both ends are finite floats, but the width of 6e38 is more than a float can hold
             // (about 3.4e38), so testing the corners alone would not catch it.
             d.rooms[1].box = {{-3e38f, 0, 0}, {3e38f, 1, 1}};
         },
         "Room shore has bounds beyond the world's range"},
        {"no world box",
         [](SetDesc& d) {
             // Every room gets an inverted box, with its minimum above its maximum, so no room
             // gives the world box any extent.
             for (SetRoom& r : d.rooms) {
                 r.boxFromTriangles = false;
                 r.box = {{1, 1, 1}, {0, 0, 0}};
             }
         },
         "The set's world box is empty, not finite or beyond 1e30 feet"},
        {"world box beyond the broadphase's markers",
         [](SetDesc& d) {
             d.rooms[0].boxFromTriangles = false;
             // Here nothing overflows: -2e30 and the width are ordinary floats. The load fails
             // only because the box passes the limit of 1e30.
             d.rooms[0].box = {{-2e30f, -5, 0}, {40, 0, 40}};
         },
         "The set's world box is empty, not finite or beyond 1e30 feet"},
        {"light type",
         [](SetDesc& d) { d.lights.push_back({}), d.lights[0].name = "sun", d.lights[0].type = 5; },
         "Light sun has an unknown type 5"},
    };
    for (const SLimitCase& c : cases) {
        SetDesc d = threeRooms();
        c.damage(d);
        std::string message;
        // Starts as true so that the check below proves the reader reported an ordinary failure
        // and did not merely leave the variable alone.
        bool fatal = true;
        EXPECT_FALSE(readSet(buildSetFile(d), &message, &fatal)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_FALSE(fatal) << c.what;
        EXPECT_EQ(gPortalSet->rooms.count, 0) << c.what;
    }
    // More rooms than the set holds.
    std::string bytes = buildSetFile(SetDesc{});
    std::string message;
    // From the end: navigation 24 bytes, BSP 8, brushes 8, then four counts back to the rooms'.
    const size_t roomCountAt = bytes.size() - 24 - 8 - 8 - 4 * 4 - 4;
    // The count is stored low byte first: 1 + 2 * 256 = 513. The file holds no rooms at all, so
    // the message also shows that the count is refused before any room is read.
    bytes[roomCountAt] = 1, bytes[roomCountAt + 1] = 2; // 513
    EXPECT_FALSE(readSet(bytes, &message));
    EXPECT_EQ(message, "Too many rooms (513, at most 512)");
}

// The BSP is checked whole: a child or room outside its range, or a node
// reached twice, would send the walks astray.
TEST_F(PortalSetTest, CorruptBspNodesAreFatalAndNamed) {
    struct SCase {
        const char* what;
        void (*damage)(SetDesc&);
        const char* message;
    };
    // Three rooms make two splitting nodes and three leaves, numbered 0 to 4. A bad link names the
    // node reached twice or, when the child number is out of range, the node that holds it. A
    // count lowered by 100 becomes -95 and is refused at node 0; a count raised to 6 fails on node
    // 5, the first that does not exist.
    const SCase cases[] = {
        {"cycle", [](SetDesc& d) { d.bsp[1].back = 0; }, "Corrupt reading BSP node 0"},
        {"shared child", [](SetDesc& d) { d.bsp[0].back = d.bsp[0].front; }, "Corrupt reading BSP node 1"},
        {"child range", [](SetDesc& d) { d.bsp[0].front = 40; }, "Corrupt reading BSP node 0"},
        {"room range", [](SetDesc& d) { d.bsp[2].room = 3; }, "Corrupt reading BSP node 2"},
        {"root", [](SetDesc& d) { d.bspRoot = 9; }, "Corrupt reading BSP node 9"},
        {"count", [](SetDesc& d) { d.bspCountAdjust = -100; }, "Corrupt reading BSP node 0"},
        {"short", [](SetDesc& d) { d.bspCountAdjust = 1; }, "Corrupt reading BSP node 5"},
    };
    for (const SCase& c : cases) {
        SetDesc d = threeRooms();
        // The writer is told not to make its own BSP, so that the damaged nodes are the ones that
        // reach the file.
        d.buildBsp = false;
        d.bsp = testsupport::buildRoomBsp(d.rooms);
        // The cases address nodes by number, so they hold only for a tree of this size.
        ASSERT_EQ(d.bsp.size(), 5u);
        c.damage(d);
        std::string message;
        // The opposite start to the limits test: here the reader has to set the flag itself, since
        // a corrupt BSP is fatal.
        bool fatal = false;
        EXPECT_FALSE(readSet(buildSetFile(d), &message, &fatal)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_TRUE(fatal) << c.what;
    }
}

// The fatal report names the set file as the disc holds it, then the reason.
TEST_F(PortalSetTest, TheEntryPointStopsOnACorruptTreeOrBspAndABadNavigationVersion) {
    SetDesc bad = threeRooms();
    bad.buildBsp = false;
    bad.bsp = testsupport::buildRoomBsp(bad.rooms);
    // Sends node 1 back to the root, the same cycle as in the test above.
    bad.bsp[1].back = 0;
    SetDesc nav = threeRooms();
    nav.navVersion = 61;
    // The first room's tree, found by its bytes, states a block too small for its root.
    const SetDesc three = threeRooms();
    std::string tree = buildSetFile(three);
    // The block is made by the same writer as the file, so its bytes can be searched for as they
    // stand. The first match is the basin's tree, because rooms are written in order.
    const size_t at = tree.find(testsupport::buildBvtBlock(three.rooms[0].triangles));
    ASSERT_NE(at, std::string::npos);
    testsupport::putLittle32(tree, at + 4, 1);
    testsupport::TestDisc disc;
    disc.write("sets/cycle.bst", buildSetFile(bad));
    disc.write("sets/nav.bst", buildSetFile(nav));
    disc.write("sets/tree.bst", tree);
    disc.mount();
    DynamicString error;
    // EXPECT_EXIT runs the load in a child process, so the exit does not end the test program and
    // the set here stays untouched. The expected text is a regular expression: four backslashes in
    // the source match a single one in the output. The name given ends in .pst while the file
    // opened ends in .bst.
    EXPECT_EXIT(gPortalSet->loadBst("cycle.pst", error), testing::ExitedWithCode(host::kExitFatal),
                "Msg: 'sets\\\\cycle.bst': Corrupt reading BSP node 0\n");
    EXPECT_EXIT(gPortalSet->loadBst("nav.pst", error), testing::ExitedWithCode(host::kExitFatal),
                "Msg: 'sets\\\\nav.bst': Bad Navigation data file version. Current version is 62\n");
    EXPECT_EXIT(gPortalSet->loadBst("tree.pst", error), testing::ExitedWithCode(host::kExitFatal),
                "Msg: 'sets\\\\tree.bst': CBoundingVolumeTree::loadBinary - Memory mismatch\n");
}

TEST_F(PortalSetTest, ASetHoldsAtMostAThousandDoorways) {
    // A hundred small rooms in a row, the doorways spread over the pairs so
    // that no room has more than 22.
    SetDesc d;
    for (int i = 0; i < 100; ++i)
        d.rooms.push_back(makeFloorRoom("r" + std::to_string(i), 2.0f * i, 0, 1, 2, 0));
    // The last count that fits and the first that does not.
    for (const int count : {1000, 1001}) {
        SCOPED_TRACE(count);
        d.doorways.clear();
        for (int k = 0; k < count; ++k) {
            // A hundred rooms have 99 neighbouring pairs. 1000 doorways give ten pairs 11 doorways
            // and the others 10, and a room belongs to at most two pairs, hence 22. That stays
            // under the limit of 24 doorways per room, which would otherwise fail the load first.
            const int a = k % 99;
            // Each room is one cell of 2 feet, so this is the edge between room a and the next:
            // for a = 0 it is x = 2.
            const float x = 2.0f * (a + 1);
            d.doorways.push_back({{{x, 0, 0}, {x, 1, 0}, {x, 1, 1}}, a, a + 1});
        }
        std::string message;
        EXPECT_EQ(readSet(buildSetFile(d), &message), count <= 1000) << message;
        if (count > 1000) {
            EXPECT_EQ(message, "Too many doorways (1001, at most 1000)");
        }
    }
}

TEST_F(PortalSetTest, LoadNamesTheSetAndWrapsItsFailures) {
    testsupport::TestDisc disc;
    SetDesc d = threeRooms();
    disc.write("sets/Lake.bst", buildSetFile(d));
    // Word 8 is the light properties version. The description is changed only after Lake.bst has
    // been written, so that file stays good.
    d.versions[8] = 41;
    disc.write("sets/old.bst", buildSetFile(d));
    disc.mount();
    DynamicString error;
    CStrList warnings;
    // Both results start with values that differ from the expected ones, so the checks show that
    // the call filled them in.
    int heap = -1;
    bool streams = true;
    ASSERT_TRUE(CPortalSet::loadInitializationData("world\\Lake.pst", &heap, &streams, error))
        << error.c_str();
    EXPECT_EQ(heap, 0);
    EXPECT_FALSE(streams);
    // The folder in the name is dropped and the extension replaced: world\\Lake.pst is read from
    // sets/Lake.bst. The set's name loses the extension, its identity keeps it.
    ASSERT_TRUE(gPortalSet->load("world\\Lake.pst", error, warnings)) << error.c_str();
    EXPECT_STREQ(gPortalSet->getSetName(), "Lake");
    EXPECT_STREQ(gPortalSet->getSetIdentity(), "Lake.pst");
    EXPECT_EQ(gPortalSet->rooms.count, 3);
    // Lake is still loaded at this point. A failed load must not leave it in place, so the rooms
    // and the identity are both checked to be gone.
    EXPECT_FALSE(gPortalSet->load("old.pst", error, warnings));
    EXPECT_STREQ(error.c_str(),
                 "Error loading set old.pst. 'sets\\old.bst': Wrong light properties version 41, "
                 "current version is 40");
    EXPECT_EQ(gPortalSet->rooms.count, 0);
    EXPECT_STREQ(gPortalSet->getSetIdentity(), "");
    EXPECT_FALSE(gPortalSet->load("missing.pst", error, warnings));
    EXPECT_STREQ(error.c_str(), "Error loading set missing.pst. Can't open missing.bst.");
    // The same missing file gives a shorter text here: load adds its own opening words and a
    // closing full stop, while loadInitializationData passes on the bare reason.
    EXPECT_FALSE(CPortalSet::loadInitializationData("missing", &heap, &streams, error));
    EXPECT_STREQ(error.c_str(), "Can't open missing.bst");
    EXPECT_FALSE(CPortalSet::loadInitializationData("old", &heap, &streams, error));
    EXPECT_STREQ(error.c_str(), "'sets\\old.bst': Wrong light properties version 41, current version is 40");
}

TEST_F(PortalSetTest, RoomsTheSetTreeCannotSplitFailTheLoad) {
    testsupport::TestDisc disc;
    // Two rooms over the same square: their boxes share a centre on every axis.
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("upper", 0, 0, 2, 10, 0));
    d.rooms.push_back(makeFloorRoom("lower", 0, 0, 2, 10, 0));
    // The set is written without a BSP made by the writer, and the load is expected to stop at the
    // rooms themselves.
    d.buildBsp = false;
    disc.write("sets/twins.bst", buildSetFile(d));
    disc.mount();
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(gPortalSet->load("twins.pst", error, warnings));
    EXPECT_STREQ(error.c_str(),
                 "Error loading set twins.pst. CBoundingVolumeTree::buildFromRoomListRecursive - "
                 "Don't know how to split node");
    EXPECT_EQ(gPortalSet->rooms.count, 0);
    EXPECT_STREQ(gPortalSet->getSetIdentity(), "");
    // The same rooms side by side load.
    d.rooms[1] = makeFloorRoom("lower", 20, 0, 2, 10, 0);
    d.buildBsp = true;
    std::string message;
    EXPECT_TRUE(readSet(buildSetFile(d), &message)) << message;
}

TEST_F(PortalSetTest, AWorldWiderThanTheBroadphasesCellsCanCountLoads) {
    // 1e30 feet: far more 50-foot cells than an int counts; the broadphase
    // spreads its anchors over the width instead.
    SetDesc d = threeRooms();
    d.rooms[2].boxFromTriangles = false;
    // 1e30 is the largest extent the loader accepts, so this is the edge of the allowed range and
    // not just a big number.
    d.rooms[2].box = {{80, 0, 0}, {1e30f, 10, 40}};
    std::string message;
    ASSERT_TRUE(readSet(buildSetFile(d), &message)) << message;
    // Compared exactly, since the bound is carried through without any arithmetic that could round
    // it.
    EXPECT_EQ(gPortalSet->bounds.max.x, 1e30f);
    // The wide axis is held to the most anchors the table has, while the low one keeps a small
    // count of its own; the limit works per axis.
    EXPECT_EQ(embeddedOctree.count[0], kMaxAnchors);
    EXPECT_EQ(embeddedOctree.count[1], 2) << "10 feet high: two anchors";
}

// Named slots of the renderer's light texture table.
int namedLightTextures() {
    // A slot counts as free when its name is empty, so this sums the slots whose first character
    // is set. The table is static and outlives any one set.
    int named = 0;
    for (const textureStruct& t : CBasicLightInfo::textureList) named += t.name[0] != 0;
    return named;
}

TEST_F(PortalSetTest, LightTexturesLeaveWithTheSetAndMayNotOverflowTheirTable) {
    SetDesc d = threeRooms();
    d.lights.push_back({});
    d.lights[0].falloffTexture = "lights\\soft";
    d.lights[0].goboTexture = "lights\\leaves";
    d.lights.push_back(d.lights[0]);
    ASSERT_TRUE(readSet(buildSetFile(d)));
    EXPECT_EQ(namedLightTextures(), 2); // the second light shares the first one's slots
    gPortalSet->unload();
    EXPECT_EQ(namedLightTextures(), 0);
    // Each light names two textures of its own: the 64th light's gobo takes the
    // 128th and last slot, the 65th light's falloff finds none.
    for (int lights = 64; lights <= 65; ++lights) {
        SCOPED_TRACE(lights);
        // Grows the list with copies of the first light; the loop below then renames all of them,
        // so no two lights share a slot.
        d.lights.resize(lights, d.lights[0]);
        for (int i = 0; i < lights; ++i) {
            d.lights[i].falloffTexture = "falloff" + std::to_string(i);
            d.lights[i].goboTexture = "gobo" + std::to_string(i);
        }
        std::string message;
        // 64 lights need 128 names and fit. With 65 the load must fail at the 129th name, which is
        // falloff64 because the numbering starts at 0.
        EXPECT_EQ(readSet(buildSetFile(d), &message), lights == 64) << message;
        if (lights == 65) {
            EXPECT_EQ(message, "Light light: no free light texture slot for falloff64");
        }
        // Run after the failed load too: the 128 slots taken before the failure have to be free
        // again, or the next set would find the table full.
        gPortalSet->unload();
        EXPECT_EQ(namedLightTextures(), 0);
    }
}

// --- rooms, doorways, lights, probes -------------------------------------------------------

TEST_F(PortalSetTest, SceneGraphJoinsRoomsThroughDoorwaysAndOutdoorRoomsDirectly) {
    SetDesc d = threeRooms();
    // The basin stays indoors although the shore lists it as adjacent. That separates a direct
    // link, which needs both rooms outdoors, from a mere entry in the list.
    d.rooms[1].outdoor = d.rooms[2].outdoor = true;
    d.rooms[1].adjacentRooms = {0, 2};
    d.rooms[2].adjacentRooms = {1};
    ASSERT_TRUE(readSet(buildSetFile(d)));
    const CPortalSet& s = *gPortalSet;
    // In the graph an entry with the top bit set is a doorway, with its index in the low bits, and
    // a plain number is a room. As an int a doorway is therefore negative.
    const int door0 = static_cast<int>(0x80000000u), door1 = static_cast<int>(0x80000001u);
    EXPECT_EQ(s.doorways[0].node.count, 2);
    EXPECT_EQ(s.doorways[0].node.entries[1], 1);
    // Two doorways and one outdoor neighbour. The doorways come first, so the dock appears twice
    // in effect: through doorway 1 and directly.
    ASSERT_EQ(s.rooms[1].node.count, 3);
    EXPECT_EQ(s.rooms[1].node.entries[0], door0);
    EXPECT_EQ(s.rooms[1].node.entries[1], door1);
    EXPECT_EQ(s.rooms[1].node.entries[2], 2); // the outdoor neighbour; the indoor basin is not linked
    EXPECT_EQ(s.rooms[0].node.count, 1);
    EXPECT_EQ(s.rooms[1].numAdjDoorways, 2);
    EXPECT_TRUE(s.areRoomsAdjacent(1, 2));
    EXPECT_FALSE(s.areRoomsAdjacent(0, 2));
    // Room 5 does not exist; the answer is no, not a read beyond the rooms.
    EXPECT_FALSE(s.areRoomsAdjacent(5, 2));
    EXPECT_TRUE(s.canPossiblySeeRoomFromOtherRoom(0, 1));
    // A room inside the set sees itself although its own list of visible rooms does not name it.
    EXPECT_TRUE(s.canPossiblySeeRoomFromOtherRoom(2, 2));
    EXPECT_FALSE(s.canPossiblySeeRoomFromOtherRoom(0, 2));
    // A room outside the set sees nothing, not even itself: the range comes
    // before the sameness (the last room is the first inside it).
    EXPECT_FALSE(s.canPossiblySeeRoomFromOtherRoom(-1, -1));
    EXPECT_FALSE(s.canPossiblySeeRoomFromOtherRoom(3, 3));
    EXPECT_FALSE(s.canPossiblySeeRoomFromOtherRoom(-1, 0));
    EXPECT_EQ(s.rooms[0].numPoints, 8);
}

TEST_F(PortalSetTest, TheTwentyFifthAdjacentDoorwayIsFatal) {
    SetDesc d = threeRooms();
    // The copies join the same two rooms, and each one counts. 24 is the last number that fits,
    // and the next makes the load fail in the basin, the first room of the pair.
    d.doorways.assign(24, d.doorways[0]);
    ASSERT_TRUE(readSet(buildSetFile(d)));
    EXPECT_EQ(gPortalSet->rooms[0].numAdjDoorways, 24);
    d.doorways.push_back(d.doorways[0]);
    std::string message;
    bool fatal = false;
    EXPECT_FALSE(readSet(buildSetFile(d), &message, &fatal));
    EXPECT_EQ(message, "Too many adjacent doorways in room basin");
    EXPECT_TRUE(fatal);
    // The same damage through the real entry point: readSet hands the fatal message back, whereas
    // loadBst ends the process with it.
    testsupport::TestDisc disc;
    disc.write("sets/doors.bst", buildSetFile(d));
    disc.mount();
    DynamicString error;
    EXPECT_EXIT(gPortalSet->loadBst("doors", error), testing::ExitedWithCode(host::kExitFatal),
                "Too many adjacent doorways in room basin");
}

TEST_F(PortalSetTest, LightColourAndIntensityAreClamped) {
    CPortalLight light;
    light.setColor(1.5f, 0.5f, -1.0f);
    // 1.5 is cut to 1 and gives FF, -1 is cut to 0, and 0.5 * 255 = 127.5 loses its fraction and
    // gives 7F.
    EXPECT_EQ(light.info.color, 0x00FF7F00u);
    const CVector c = light.getColor();
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    // Reading back does not restore 0.5: only the stored byte is left, and 127 / 255 is about
    // 0.498.
    EXPECT_FLOAT_EQ(c.y, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.z, 0.0f);
    light.setIntensity(10);
    EXPECT_FLOAT_EQ(light.info.intensity, 4);
    light.setIntensity(-9);
    EXPECT_FLOAT_EQ(light.info.intensity, -4);
}

TEST_F(PortalSetTest, SampleAmbientPicksTheFaceAndTexel) {
    static uint32_t cube[96];
    // Each texel holds its own number, so the colour returned says which one was picked. The 96
    // texels are six faces of 4 x 4, face n starting at 16 * n.
    for (uint32_t i = 0; i < 96; ++i) cube[i] = i;
    CLightingProbe probe;
    EXPECT_EQ(probe.sampleAmbient(CVector(0, 1, 0)), 0u); // no data
    probe.ambientData = cube;
    // A direction along an axis lands on texel 10 of its face: +y is face 2, so 2 * 16 + 10 = 42,
    // and -z is face 5, so 90. The tie lands in face 0 at row 3, column 1: 3 * 4 + 1 = 13.
    struct {
        CVector d;
        uint32_t texel;
    } const cases[] = {
        {{0, 1, 0}, 42}, {{0, -1, 0}, 58}, {{1, 0, 0}, 10},    {{-1, 0, 0}, 26},
        {{0, 0, 1}, 74}, {{0, 0, -1}, 90}, {{1, 1, 0.5f}, 13}, // a tie favours x: face 0
    };
    for (const auto& c : cases) EXPECT_EQ(probe.sampleAmbient(c.d), c.texel) << c.d.x << c.d.y << c.d.z;
}

TEST_F(PortalSetTest, ADoorwayIsDegenerateUnlessExactlyOneAxisIsThin) {
    // One thin axis (0.1) makes a proper opening. The next box has two thin axes and is more of a
    // line; the last has none and is a solid block.
    EXPECT_FALSE(SDoorway::isDegenerate({{0, 0, 0}, {4, 3, 0.1f}}));
    EXPECT_TRUE(SDoorway::isDegenerate({{0, 0, 0}, {4, 0.2f, 0.1f}}));
    EXPECT_TRUE(SDoorway::isDegenerate({{0, 0, 0}, {4, 3, 2}}));
}

TEST_F(PortalSetTest, EnablePartsSwitchesCollisionAndNotifiesNearbyActors) {
    SetDesc d = threeRooms();
    // The shore's wall is a switchable part of its own.
    for (auto& t : d.rooms[1].triangles) t.part = 0;
    // Becomes part 1, after the room's ordinary part 0. Only this one carries the switchable flag.
    d.rooms[1].collisionParts.push_back({"gate", 0, CCollisionPart::kSwitchable, {}});
    // The wall was added after the floor, so its two triangles are the last two in the list.
    d.rooms[1].triangles[d.rooms[1].triangles.size() - 1].part = 1;
    d.rooms[1].triangles[d.rooms[1].triangles.size() - 2].part = 1;
    ASSERT_TRUE(readSet(buildSetFile(d)));
    CWorldActor near, far;
    // One actor stands 5 feet from the wall, the other about 200 feet away, so only the first is
    // within reach of the change.
    near.place(CVector(55, 2, 20), 1);
    far.place(CVector(45, 2, -200), 1);
    // The ray runs along x from 50 to 70 at height 3 and crosses the wall at x = 60, half way. The
    // floor lies beneath it, so a hit depends on the wall's part being on.
    auto hitsWall = [] {
        CCollisionInfo ray;
        ray.setupRay(CVector(50, 3, 20), CVector(70, 3, 20));
        ray.ignoreCount = -1;
        return gPortalSet->collisionDetection(ray);
    };
    EXPECT_TRUE(hitsWall());
    CRoom& shore = gPortalSet->rooms[1];
    // The result is the number of switchable parts with that name, compared without regard to
    // case; it is not the number that changed.
    EXPECT_EQ(shore.enableParts("GATE", 0), 1);
    EXPECT_FALSE(hitsWall());
    EXPECT_EQ(near.geometryNotes, 1);
    EXPECT_EQ(far.geometryNotes, 0);
    // Already off: counted, no notification.
    EXPECT_EQ(shore.enableParts("gate", 0), 1);
    EXPECT_EQ(near.geometryNotes, 1);
    EXPECT_EQ(shore.enableParts("ground", 0), 0); // not switchable
    EXPECT_EQ(shore.enableParts("nothing", 0), 0);
    // The room's reset brings it back for the very next query.
    gPortalSet->resetState();
    EXPECT_TRUE(hitsWall());
    // Both actors are locals, so they leave the BSP before they go out of scope.
    near.removeFromBsp();
    far.removeFromBsp();
}

// --- world queries -------------------------------------------------------------------------

// A lake of nine rooms of uneven floors and walls, queried through the BSP and
// by a search of every triangle: the same earliest hit.
TEST_F(PortalSetTest, QueriesFindTheSameEarliestHitAsASearchOfEveryTriangle) {
    SetDesc d;
    // The fixed seed makes a failing ray or sweep come up again under the same number.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Each room is 30 feet square and its floor drops 2 feet for each step along either
            // axis, from 0 down to -8. The steps leave gaps at the room edges that a ray can pass
            // through.
            SetRoom r = makeFloorRoom("room" + std::to_string(3 * i + j), 30.0f * i, 30.0f * j, 3, 10,
                                      -2.0f * static_cast<float>(i + j));
            addWall(r, {30.0f * i + 15, 0, 30.0f * j + 5}, {30.0f * i + 15, 0, 30.0f * j + 25}, 3);
            r.box.min[1] = -30;
            d.rooms.push_back(r);
        }
    ASSERT_TRUE(readSet(buildSetFile(d)));
    const std::vector<SCollisionTri> tris = allTriangles(d);
    auto point = [&](float ylo, float yhi) {
        const auto u = testsupport::drawLastFirst([&] { return unit(rng); });
        // x and z run from -5 to 95 while the lake covers 0 to 90, so some points lie outside
        // every room and the walk has to cope with rays that enter or leave the set.
        return CVector(-5 + 100 * u[0], ylo + (yhi - ylo) * u[1], -5 + 100 * u[2]);
    };
    int hits = 0;
    for (int n = 0; n < 300; ++n) {
        const CVector a = point(-10, 10), b = point(-15, 10);
        CCollisionInfo world, brute;
        world.setupRay(a, b);
        brute.setupRay(a, b);
        world.ignoreCount = -1;
        const bool hit = gPortalSet->collisionDetection(world);
        brute.intersectTriList(tris.data(), static_cast<int>(tris.size()));
        // tHit starts at kInitialIntersectT and is lowered by a hit, so a smaller value means that
        // the search found something.
        EXPECT_EQ(hit, brute.tHit < kInitialIntersectT) << "ray " << n;
        EXPECT_FLOAT_EQ(world.tHit, brute.tHit) << "ray " << n;
        hits += hit;

        // The third argument of the sweep is a movement, not an end point, hence the subtraction.
        // c is declared first because m uses it.
        const CVector c = point(-8, 8), m = point(-8, 8) - c;
        CCollisionInfo sweep, bruteSweep;
        sweep.setupMovingSphere(c, 0.75f, m);
        bruteSweep.setupMovingSphere(c, 0.75f, m);
        sweep.ignoreCount = -1;
        gPortalSet->collisionDetection(sweep);
        bruteSweep.intersectTriList(tris.data(), static_cast<int>(tris.size()));
        EXPECT_FLOAT_EQ(sweep.tHit, bruteSweep.tHit) << "sweep " << n;
    }
    // Two queries that both find nothing also agree, so the test insists that more than 50 of the
    // 300 rays hit something.
    EXPECT_GT(hits, 50);
}

TEST_F(PortalSetTest, PurposeMasksSkipTheirPartsAndTypeTwentyHitsNothing) {
    SetDesc d = threeRooms();
    d.rooms[1].collisionParts[0].flags = 0x200; // skipped by purpose 1 only
    ASSERT_TRUE(readSet(buildSetFile(d)));
    struct {
        int purpose;
        bool hit;
    } const cases[] = {{0, true}, {1, false}, {4, true}, {7, true}};
    for (const auto& c : cases) {
        CCollisionInfo ray;
        // A drop through the shore's floor at y = 0. Only the purpose changes between the cases,
        // so a miss can only come from the part's flag.
        ray.setupRay(CVector(50, 5, 10), CVector(50, -5, 10));
        ray.purpose = c.purpose;
        ray.ignoreCount = -1;
        EXPECT_EQ(gPortalSet->collisionDetection(ray), c.hit) << c.purpose;
    }
    CCollisionInfo none;
    none.setupRay(CVector(50, 5, 10), CVector(50, -5, 10));
    // Set after setupRay, which chooses the type for a ray. The segment is the one that hits the
    // floor above, so the miss is due to the type.
    none.primitiveType = static_cast<ECollisionPrimitiveType>(20);
    EXPECT_FALSE(gPortalSet->collisionDetection(none));
}

TEST_F(PortalSetTest, AFirstHitSightRayIntoAnUnseenRoomIsBlockedAtOnce) {
    ASSERT_TRUE(readSet(buildSetFile(threeRooms())));
    CCollisionInfo ray;
    // At height 10 the ray clears the 6-foot wall and all the floors, so no triangle can stop it.
    // It is reported as blocked purely because the basin's list of visible rooms lacks the dock,
    // and so there is no hit to record.
    ray.setupRay(CVector(5, 10, 5), CVector(100, 10, 5)); // basin to dock: not in the PVS
    ray.purpose = 1;
    ray.stopAtFirstHit = true;
    EXPECT_TRUE(gPortalSet->collisionDetection(ray));
    EXPECT_EQ(ray.resultCount, 0);
    CCollisionInfo seen;
    seen.setupRay(CVector(5, 10, 5), CVector(45, 10, 5)); // basin to shore: seen, nothing in the way
    seen.purpose = 1;
    seen.stopAtFirstHit = true;
    EXPECT_FALSE(gPortalSet->collisionDetection(seen));
}

TEST_F(PortalSetTest, ActorsAreTestedThroughCollideWithMeAndMaySafelyLeave) {
    ASSERT_TRUE(readSet(buildSetFile(threeRooms())));
    CWorldActor a, b, ignored;
    a.place(CVector(50, 3, 20), 1);
    b.place(CVector(50, 3, 30), 1);
    ignored.place(CVector(50, 3, 25), 1);
    EXPECT_EQ(a.roomIndex, 1);
    CCollisionInfo ray;
    // The ray passes through the centre of a. The sphere of b is 10 feet to the side, so b is
    // filed in the same room but not called.
    ray.setupRay(CVector(45, 3, 20), CVector(55, 3, 20));
    ray.ignoreActor(&ignored);
    EXPECT_TRUE(gPortalSet->collisionDetection(ray));
    EXPECT_EQ(a.collideCalls, 1);
    EXPECT_EQ(b.collideCalls, 0); // the ray misses its sphere
    EXPECT_EQ(ignored.collideCalls, 0);
    // The sphere's near side is at x = 49, which is 4 of the ray's 10 feet: 4 / 10 = 0.4.
    EXPECT_NEAR(ray.tHit, 0.4f, 1e-5f);
    // Purpose 3 skips actors.
    CCollisionInfo noActors;
    noActors.setupRay(CVector(45, 3, 20), CVector(55, 3, 20));
    noActors.purpose = 3;
    EXPECT_FALSE(gPortalSet->collisionDetection(noActors));
    // An actor that leaves the BSP inside its callback does not break the walk.
    a.relinkOnCollide = b.relinkOnCollide = true;
    CCollisionInfo sphere;
    // The sphere travels from z = 15 to 35 and sweeps over all three actors. Both a and b unlink
    // themselves when called, and b must still be reached whichever of them comes first.
    sphere.setupMovingSphere(CVector(50, 3, 15), 0.5f, CVector(0, 0, 20));
    gPortalSet->collisionDetection(sphere);
    EXPECT_EQ(b.collideCalls, 1);
    EXPECT_EQ(a.leafIndex, -1);
    // The other two have already left through their callbacks; this one does not relink and has to
    // be taken out here.
    ignored.removeFromBsp();
}

TEST_F(PortalSetTest, ANestedQueryIsFatal) {
    ASSERT_TRUE(readSet(buildSetFile(threeRooms())));
    // Starts a second world query from inside the callback of the first. It has no registry entry
    // of its own and uses the one it inherits.
    struct CNesting : CWorldActor {
        bool collideWithMe(CCollisionInfo&) override {
            CCollisionInfo inner;
            inner.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));
            return gPortalSet->collisionDetection(inner);
        }
    };
    static CNesting actor;
    actor.place(CVector(50, 3, 20), 1);
    CCollisionInfo ray;
    ray.setupRay(CVector(45, 3, 20), CVector(55, 3, 20));
    EXPECT_EXIT(gPortalSet->collisionDetection(ray), testing::ExitedWithCode(host::kExitFatal),
                "a world query started inside another");
    // The fatal query ran in the child process only, so in this one the actor is still filed.
    actor.removeFromBsp();
}

TEST_F(PortalSetTest, RaysHitTheWaterPlaneOnlyWhenAskedAndNearer) {
    SetDesc d = threeRooms();
    d.waterEnabled = 1;
    // The level lies between the basin's floor at -5 and the shore's at 0, so the water covers the
    // one and is hidden under the other.
    d.waterHeight = -1;
    ASSERT_TRUE(readSet(buildSetFile(d)));
    static CWater water;
    water.enabled = true;
    water.setHeight(-1);
    // The object is static and the fixture sets the pointer back to null after the test.
    gWater = &water;
    // The upright rays fall 20 feet from y = 9: the water at -1 is met after 10 feet (0.5), the
    // basin's floor after 14 (0.7) and the shore's after 9 (0.45). The last ray is parallel to the
    // surface and also above the floor, so its time never changes.
    struct {
        CVector a, b;
        bool askWater;
        float t;
    } const cases[] = {
        {{10, 9, 10}, {10, -11, 10}, true, 0.5f},  // the water above the basin floor (-5)
        {{10, 9, 10}, {10, -11, 10}, false, 0.7f}, // not asked: the floor
        {{50, 9, 10}, {50, -11, 10}, true, 0.45f}, // the shore floor (0) lies above the water
        {{10, -0.5f, 10}, {20, -0.5f, 10}, true, kInitialIntersectT}, // level: never the water
    };
    for (const auto& c : cases) {
        CCollisionInfo ray;
        ray.setupRay(c.a, c.b);
        ray.collideWater = c.askWater;
        ray.ignoreCount = -1;
        gPortalSet->collisionDetection(ray);
        EXPECT_NEAR(ray.tHit, c.t, 1e-5f) << c.a.x << " " << c.askWater;
        // Picks the one case where the water itself is the nearest hit. The exact comparison is
        // fine because both sides are the same literal.
        if (c.askWater && c.t == 0.5f) {
            ASSERT_GE(ray.resultCount, 1);
            EXPECT_EQ(ray.getResult()->context.groundType, 6);
            EXPECT_FLOAT_EQ(ray.getResult()->normal.y, 1);
            EXPECT_EQ(ray.getResult()->context.entity.room, 0);
        }
    }
    // The set still says that it has water; switching off the water object is enough to let the
    // ray through to the floor.
    water.enabled = false;
    CCollisionInfo off;
    off.setupRay(CVector(10, 9, 10), CVector(10, -11, 10));
    off.collideWater = true;
    gPortalSet->collisionDetection(off);
    EXPECT_NEAR(off.tHit, 0.7f, 1e-5f);
}

TEST_F(PortalSetTest, GroundHeightIsTheFirstSurfaceBelowOrBelowTheSet) {
    SetDesc d = threeRooms();
    // A hole in the shore: the cell from (50, 10) to (60, 20) left out.
    auto& tris = d.rooms[1].triangles;
    // Each cell is two triangles, so 10 and 11 belong to cell 5, the second in the second row of
    // four.
    tris.erase(tris.begin() + 10, tris.begin() + 12);
    ASSERT_TRUE(readSet(buildSetFile(d)));
    EXPECT_FLOAT_EQ(gPortalSet->findGroundHeight(5, 20, 5), -5);
    EXPECT_FLOAT_EQ(gPortalSet->findGroundHeight(95, 20, 5), 2);
    // With no surface below the point, the answer is one foot beneath the set's lowest bound and
    // so under every floor.
    const float bottom = gPortalSet->bounds.min.y - 1;
    EXPECT_FLOAT_EQ(gPortalSet->findGroundHeight(55, 20, 15), bottom);
    // The next cell along z is still there, so the hole is exactly one cell wide.
    EXPECT_FLOAT_EQ(gPortalSet->findGroundHeight(55, 20, 25), 0);
}

TEST_F(PortalSetTest, ActorsAreFiledInTheDeepestUnsplitNodeWithTheirRooms) {
    ASSERT_TRUE(readSet(buildSetFile(threeRooms())));
    CWorldActor inside, across, huge;
    inside.place(CVector(50, 1, 20), 1);
    EXPECT_EQ(inside.roomIndex, 1);
    EXPECT_EQ(inside.bspRoomCount, 1);
    EXPECT_TRUE(gPortalSet->getBspNode(inside.leafIndex).isLeaf());
    // The actor reaches from x = 38.5 to 42.5 and so crosses the border at 40. Its centre is on
    // the shore's side, which decides the room, while both rooms are listed.
    across.place(CVector(40.5f, 1, 20), 2); // straddles basin and shore
    EXPECT_EQ(across.roomIndex, 1);
    EXPECT_EQ(across.bspRoomCount, 2);
    EXPECT_FALSE(gPortalSet->getBspNode(across.leafIndex).isLeaf());
    huge.place(CVector(60, 1, 20), 50); // all three rooms
    EXPECT_EQ(huge.bspRoomCount, 3);
    // With a reach from x = 10 to 110 the first split already cuts it, so it stays at the root.
    EXPECT_EQ(huge.leafIndex, gPortalSet->getBspRoot());
    // Moving relinks.
    inside.place(CVector(100, 3, 20), 1);
    EXPECT_EQ(inside.roomIndex, 2);
    // The neighbourhood: by distance, by flags, by filter, at most max.
    CActor* found[4];
    // The actor at 40.5 is 4.5 feet away, within 3 plus its radius of 2, and the huge one covers
    // the point. The third has just moved to x = 100 and must no longer be found here.
    EXPECT_EQ(gPortalSet->findActorsInVicinity(CVector(45, 1, 20), 3, found, 4, nullptr, 0xFFFFFFFFu), 2);
    EXPECT_EQ(gPortalSet->findActorsInVicinity(CVector(45, 1, 20), 3, found, 1, nullptr, 0xFFFFFFFFu), 1);
    EXPECT_EQ(gPortalSet->findActorsInVicinity(CVector(100, 3, 20), 0.5f, found, 4, nullptr, 0xFFFFFFFFu), 2);
    // The filter accepts everyone, so the empty result comes from the flag, which none of these
    // actors has.
    EXPECT_EQ(gPortalSet->findActorsInVicinity(CVector(100, 3, 20), 0.5f, found, 4, 0x80000000u,
                                               [](CActor*) { return true; }),
              0);
    // Geometry changes reach 50 feet beyond their radius.
    gPortalSet->notifyActorsGeometryChanged(CVector(100, 3, 70), 0);
    EXPECT_EQ(inside.geometryNotes, 0); // 50 feet away less its radius: just outside
    gPortalSet->notifyActorsGeometryChanged(CVector(100, 3, 68), 0);
    EXPECT_EQ(inside.geometryNotes, 1);
    gPortalSet->unload();
    // Unloading unlinks every actor that is still filed, so none keeps the number of a node that
    // no longer exists.
    EXPECT_EQ(inside.leafIndex, -1);
    EXPECT_EQ(huge.leafIndex, -1);
}

TEST_F(PortalSetTest, AnActorKeepsEightRoomsTheNearestReplacingTheFarthest) {
    // Nine rooms in a 3 x 3 grid of 20-foot squares; the actor overlaps them all.
    SetDesc d;
    for (int i = 0; i < 9; ++i)
        d.rooms.push_back(
            makeFloorRoom("room" + std::to_string(i), 20.0f * (i % 3), 20.0f * (i / 3), 2, 10, 0));
    ASSERT_TRUE(readSet(buildSetFile(d)));
    CPortalSet& set = *gPortalSet;
    // Copies the list in its stored order, so the checks below also see which slot a room takes
    // and not only which rooms are there.
    auto listed = [](const CWorldActor& a) {
        return std::vector<int>(a.bspRooms, a.bspRooms + a.bspRoomCount);
    };
    auto centreOf = [&](int room) { return set.rooms[room].bounds.center(); };

    // Every room equally far: the first eight the walk meets stay.
    set.resetSimDistances();
    CWorldActor actor;
    // The sphere spans -10 to 70 on x and z, over the whole 60-foot square, so all nine rooms
    // compete for eight places.
    actor.place(CVector(30, 1, 30), 40);
    ASSERT_EQ(actor.bspRoomCount, 8);
    const std::vector<int> first = listed(actor);
    // Finds the lowest room number that is not in the list; with nine rooms and eight places there
    // is one left over.
    int left = 0;
    while (std::find(first.begin(), first.end(), left) != first.end()) ++left;

    // Where the hero stands decides which rooms are near.
    const CVector middle(30, 0, 30);
    struct Case {
        const char* what;
        CVector hero;
        bool replaces;
    };
    // The second hero stands on the far side of the middle from the left-out room. For a room
    // centred at (10, 10) that is (2030, 2030), 2000 feet out on each axis.
    const Case cases[] = {
        {"the left-out room is nearest: it replaces the farthest listed one", centreOf(left), true},
        {"the left-out room is farthest: the list stays", middle + (middle - centreOf(left)) * 100.0f, false},
    };
    // A corner room, so that the second hero is farther from it than from any other room.
    ASSERT_TRUE(centreOf(left).x != middle.x && centreOf(left).z != middle.z) << "left out: room " << left;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The distances have to be in place before the actor is filed, because the choice of rooms
        // is made during the filing. It is taken out first so that its list is built afresh.
        set.resetSimDistances();
        set.updateSimDistancesFromPoint(c.hero);
        actor.removeFromBsp();
        actor.place(CVector(30, 1, 30), 40);
        ASSERT_EQ(actor.bspRoomCount, 8);
        // The tree is the same, so the walk meets the rooms in the same order as before; only the
        // distances can change the outcome.
        std::vector<int> expected = first;
        if (c.replaces) {
            size_t farthest = 0; // the earliest of the farthest
            for (size_t k = 1; k < expected.size(); ++k)
                if (roomSimulationDistance(set, expected[k]) >
                    roomSimulationDistance(set, expected[farthest]))
                    farthest = k;
            // The new room takes over the slot of the one it displaces, and the others keep their
            // places.
            expected[farthest] = left;
        }
        EXPECT_EQ(listed(actor), expected);
    }
    // Equal distances keep the earlier room: a room at distance 0 does not
    // displace listed rooms that are also at 0.
    for (int r = 0; r < 9; ++r) set.rooms[r].simulationDistance = 0.0f;
    actor.removeFromBsp();
    actor.place(CVector(30, 1, 30), 40);
    EXPECT_EQ(listed(actor), first);
    // The distances are kept in the global set, so they are put back before the test ends.
    set.resetSimDistances();
}

TEST(SetFuzzCorpus, ReplaysEverySeed) {
    // When the variable names a folder, the seeds are also written there for a fuzzer to start
    // from; the replay below runs either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeSetSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::setSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Made anew in each pass, so the time limit covers one seed and its name tells which one
        // was running.
        const testsupport::ReplayDeadline deadline("set seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runSetFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                 seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace world_portal_test
