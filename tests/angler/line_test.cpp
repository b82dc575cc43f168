// The fishing line: the paid-out chain of a flight (segment lengths, the
// 200-node stop, its springs, falling and floating), the change to the fake
// line (the resample from more, fewer and no nodes, the blend), the bends and
// heights of the fake line with its ground clamp, and the drawn segments with
// their under-water flag.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "angler/line.h"
#include "angler/luresim.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "game/CInventory.h"
#include "render/display_list.h"
#include "tests/support/props_fixture.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/catalogue_writers.h"

namespace angler_line_test {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class Line : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lake.loaded()) << lake.error();
        line.initialize(nullptr, &lure, &tip);
        tip.position = CVector(0, 5, 0);
    }
    // A chain of n nodes laid along x at height y, one foot apart.
    void layChain(int n, float y) {
        line.cast();
        for (int i = 0; i < n; ++i) line.nodes[i].position = CVector(1.0f + i, y, 0.5f * i);
        line.nodeCount = n;
    }

    testsupport::CTestLake lake;
    CLine line;
    LureNode lure{nullptr, 1.0f};
    PhysicsNode tip;
};

TEST_F(Line, AFlightPaysOutShortSegmentsFirst) {
    line.cast();
    lure.position = CVector(30, 5, 0);
    line.updateCasting(1.0f / 30);
    // Segment n (from 1) is 0.05 n ft long, 1.25 ft from the 25th on, until the
    // lure is within one segment of the last node.
    ASSERT_GT(line.getLineCount(), 30);
    const PhysicsNode* previous = &tip;
    for (int i = 0; i < line.getLineCount() - 1; ++i) {
        const float expected = std::fmin(0.05f * (i + 1), 1.25f);
        EXPECT_NEAR((line.getLinePosition(i) - previous->position).length(), expected, 1e-4f) << i;
        const PhysicsSpring& s = line.springs[i];
        EXPECT_EQ(s.nodeA, previous) << i; // the first hangs on the rod tip
        EXPECT_EQ(s.nodeB, &line.nodes[i]);
        EXPECT_EQ(s.stiffness, kCastLineSpring);
        EXPECT_NEAR(s.restLength, 0.75f * expected, 1e-4f);
        EXPECT_TRUE(s.oneSided);
        EXPECT_EQ(line.nodes[i].velocity.lengthSq(), 0.0f);
        previous = &line.nodes[i];
    }
    const float lastSegment = std::fmin(0.05f * (line.getLineCount() + 1), 1.25f);
    EXPECT_LE((lure.position - line.getLinePosition(line.getLineCount() - 1)).length(), lastSegment);
}

TEST_F(Line, TheChainStopsAtTwoHundredNodes) {
    line.cast();
    lure.position = CVector(0, 5, 400);
    line.updateCasting(1.0f / 30);
    ASSERT_EQ(line.getLineCount(), CLine::kMaxNodes);
    // 0.05 (1 + ... + 24) + 176 x 1.25 = 235 ft of line.
    EXPECT_NEAR(line.getLinePosition(199).z, 235.0f, 0.01f);
    lure.position = CVector(0, 5, 420);
    line.updateCasting(1.0f / 30);
    EXPECT_EQ(line.getLineCount(), CLine::kMaxNodes);
    // Nothing is added at once when the target is within 0.01 ft.
    line.cast();
    line.addNodeAndSpring(0, &tip, tip.position + CVector(0.005f, 0, 0), 1.0f);
    EXPECT_EQ(line.getLineCount(), 0);
}

TEST_F(Line, TheChainFallsInTheAirAndFloatsInTheWater) {
    const struct {
        float y;
        bool rises;
    } cases[] = {{3.0f, false}, {-3.0f, true}};
    for (const auto& c : cases) {
        // One slack node: its spring does not pull.
        line.cast();
        tip.position = CVector(0, c.y, 0);
        line.addNodeAndSpring(0, &tip, CVector(0.05f, c.y, 0), 1.0f);
        line.springs[0].restLength = 1.0f;
        lure.position = line.nodes[0].position;
        line.updateCasting(0.5f);
        ASSERT_GE(line.getLineCount(), 1); // the lure, left behind, may pay out more
        const float vy = line.nodes[0].velocity.y;
        if (c.rises) {
            EXPECT_NEAR(vy, 2.0f * 0.5f * std::pow(0.3f, 0.5f), 1e-5f);
        } else {
            EXPECT_NEAR(vy, -4.0f * 0.5f * std::pow(0.8f, 0.5f), 1e-5f);
        }
        EXPECT_EQ(line.nodes[0].position.y > c.y, c.rises);
    }
}

TEST_F(Line, TheFirstFishingFrameResamplesTheChainToOneHundredPoints) {
    lure.position = CVector(120, -2, 60);
    const struct { int nodes; } cases[] = {{150}, {40}, {100}, {1}};
    for (const auto& c : cases) {
        layChain(c.nodes, -1.0f);
        std::vector<CVector> before;
        for (int i = 0; i < c.nodes; ++i) before.push_back(line.nodes[i].position);
        line.updateFishing(50, 0, 0.0f); // a zero step keeps the blend at 0
        ASSERT_EQ(line.getLineCount(), CLine::kFishingPoints);
        for (int i = 0; i < CLine::kFishingPoints; ++i) {
            const CVector& expected = before[i * c.nodes / 100];
            EXPECT_EQ(line.getLinePosition(i).x, expected.x) << c.nodes << " " << i;
            EXPECT_EQ(line.getLinePosition(i).z, expected.z) << c.nodes << " " << i;
        }
    }
    // Landed in the cast's first frame: no node of this cast to start from.
    line.cast();
    line.nodes[0].position = CVector(999, 999, 999); // left over from an older cast
    line.updateFishing(50, 0, 0.0f);
    for (int i = 0; i < CLine::kFishingPoints; i += 33) {
        const CVector expected = tip.position + (lure.position - tip.position) * (i / 100.0f);
        EXPECT_NEAR((line.getLinePosition(i) - expected).length(), 0.0f, 1e-3f) << i;
    }
}

TEST_F(Line, TheFakeLineBlendsInOverAboutTwoAndAHalfSeconds) {
    lure.position = CVector(60, -3, 0);
    layChain(100, 4.0f);
    int frames = 0;
    while (line.fakeBlend < 1.0f && frames < 200) {
        line.updateFishing(60, 1.0f, 1.0f / 30);
        ++frames;
    }
    EXPECT_GE(frames, 74);
    EXPECT_LE(frames, 76);
    // Blending used the fake line at zero tension; afterwards the tension counts.
    line.updateFishing(60, 1.0f, 1.0f / 30);
    for (int i = 0; i < 100; i += 9) {
        const CVector expected = line.getFakeLinePosition(i, 60, 1.0f);
        EXPECT_EQ(line.getLinePosition(i).y, expected.y) << i;
    }
}

TEST_F(Line, TensionAndDistanceSetTheBend) {
    lure.position = CVector(40, -5, 30); // 10 ft below the tip
    const struct {
        float distance, tension, theta;
    } cases[] = {
        {10, 1, kPi / 4}, {10, 0, 3 * kPi / 8}, {100, 1, kPi / 2}, {100, -1, 3 * kPi / 4}, {55, -0.5f, 0.0f}};
    for (const auto& c : cases) {
        // The last row: halfway in distance and slack, from the formula itself.
        float theta = c.theta;
        if (theta == 0.0f) {
            const float x = 0.5f, slack = -0.5f - 0.5f * x, rest = 0.5f - x;
            theta = kPi / 2 - kPi / 4 * (slack + 0.5f * (rest - slack));
        }
        for (int i : {0, 25, 50, 99}) {
            const CVector p = line.getFakeLinePosition(i, c.distance, c.tension);
            const float s = i / 100.0f;
            EXPECT_FLOAT_EQ(p.x, 40 * s);
            EXPECT_FLOAT_EQ(p.z, 30 * s);
            EXPECT_NEAR(p.y, 5 - 10 * std::sin(s * theta) / std::sin(theta), 1e-4f)
                << c.distance << " " << c.tension << " point " << i;
        }
    }
    // A slack line hangs deeper than a taut one.
    EXPECT_LT(line.getFakeLinePosition(50, 100, -1).y, line.getFakeLinePosition(50, 100, 1).y);
}

TEST_F(Line, AStraightBendDoesNotDivideByZero) {
    // Slack at 280 ft gives theta = pi, where sin(theta) vanishes: the point
    // lies on the straight line from the tip to the lure.
    lure.position = CVector(0, -15, 280);
    for (int i : {10, 50, 90}) {
        const CVector p = line.getFakeLinePosition(i, 280, -1);
        EXPECT_NEAR(p.y, 5 - 20 * (i / 100.0f), 1e-4f) << i;
        EXPECT_FLOAT_EQ(p.z, 280 * (i / 100.0f));
    }
}

TEST_F(Line, APointBelowTheGroundIsRaisedHalfAFootAboveIt) {
    lure.position = CVector(50, -19.8f, 50); // just above the floor at -20
    float lowest = 1e9f;
    for (int i = 0; i < 100; ++i) lowest = std::fmin(lowest, line.getFakeLinePosition(i, 100, -1).y);
    EXPECT_FLOAT_EQ(lowest, -19.5f);
}

TEST_F(Line, SegmentsUnderWaterSortAsUnderWater) {
    CDisplayList list;
    const struct {
        CVector a, b;
        bool under;
    } cases[] = {
        {{0, -1, 0}, {1, -2, 0}, true}, {{0, 1, 0}, {1, -2, 0}, false}, {{0, 1, 0}, {1, 2, 0}, false}};
    for (const auto& c : cases) {
        list.reset();
        queueLineWithFunkyWaterSortingNodeFlagTweaking(list, c.a, c.b, 0x12345678);
        ASSERT_EQ(list.nodeCount, 1);
        const int flags = list.nodes[0].flags;
        EXPECT_EQ((flags & eDLUnderwater) != 0, c.under);
        EXPECT_EQ(flags & (eDLOpaque | eDLTranslucent), eDLOpaque);
    }

    // The line: tip to node 0, node to node, the last node to the lure.
    lure.position = CVector(5, -3, 0);
    layChain(3, -1.0f);
    list.reset();
    line.addToDisplayList(list);
    ASSERT_EQ(list.nodeCount, 4);
    EXPECT_EQ(list.nodes[0].flags & eDLUnderwater, 0); // from the tip above the water
    EXPECT_NE(list.nodes[3].flags & eDLUnderwater, 0);
    line.actorFlags &= ~CActorBase::eFlagDrawn;
    list.reset();
    line.addToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0);
}

TEST(LineItem, TheLineTakesTheTackleBoxLine) {
    DynamicString error;
    CStrList warnings;
    testsupport::CatalogueDesc d = testsupport::sampleCatalogue();
    ASSERT_TRUE(testsupport::cacheCatalogueModels(d));
    const std::string bytes = testsupport::buildCatalogueFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    bool badVersion = false;
    ASSERT_EQ(gInvManager->readCatalogue(in, error, badVersion), 1) << error.c_str();
    {
        CLine line;
        EXPECT_EQ(line.getLineStrength(), 0);
        ASSERT_TRUE(line.setup(error, warnings)) << error.c_str();
        EXPECT_EQ(line.getLineStrength(), 8);
        EXPECT_EQ(line.actorFlags & 0x640u, 0x640u);
        // A tackle box whose equipped line is of another kind refuses the line.
        const int box = gInvManager->getSystemIndex("Tackle Box");
        const int lines = gInvManager->getInventoryIndex(box, "Lines");
        gInvManager->getInventory(box, lines)->items[0].item = gInvManager->getFullArrayItem("Bass Boat");
        CLine other;
        EXPECT_FALSE(other.setup(error, warnings));
    }
    gInvManager->unloadCatalogue();
}

} // namespace
} // namespace angler_line_test
