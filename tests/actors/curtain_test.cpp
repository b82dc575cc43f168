// Cloth curtains: the grid (default, coarsened, widened, refused spacings and
// sizes), texture coordinates, pins, corners, cinches and pleats; one substep
// of one point against a hand computation; the character contacts (side, cap,
// the degenerate directions, gathering), the floor, the wall, sleep, out of
// view, the let-go condition, damage with its hurt timer, rest on the floor
// and the collision kinds answered.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "actors/curtain.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/test_character.h"
#include "tools/formats/model_writers.h"

namespace actors_curtain_test {
namespace {

using VM = VeskaVirtualMachine;
using Particle = CCurtain::SParticle;

// What the let-go condition answers.
int gLetGoAnswer = 0;
int gLetGoCalls = 0;
void letGoProxy(void* block) {
    ++gLetGoCalls;
    static_cast<int32_t*>(block)[0] = gLetGoAnswer;
}

// A curtain over a floor of a chosen height.
class FloorCurtain : public CCurtain {
public:
    float getFloorHeight() override { return floor; }
    float floor = -1000.0f;
};

class Curtain : public testing::Test {
protected:
    void SetUp() override {
        if (!gScratchMemory) initScratchMemory();
        disc.write("materials\\bowl_chrome1.mtb", testsupport::buildMtb(testsupport::MtbMaterial()));
        writeStockMaterials(disc);
        bindRendererWithStockTextures(disc);
        // Kept for the rest of the process: other suites of the binary leave
        // materials of their models behind, which a kill would report.
        if (!CMaterialCache::isInitialised()) CMaterialCache::init();
        VM::init();
        VM::exportNativeFunction(nullptr, "bool shouldLetGo(int curtain)", letGoProxy);
        gLetGoAnswer = 0;
        gLetGoCalls = 0;
        gFrameNumber = 100;
        CCurtain::crashCount = 0;
    }
    void TearDown() override {
        game.characterCount = 0;
        for (CActor* a : owned) delete a;
        owned.clear();
        curtains.clear();
        VM::kill();
    }
    FloorCurtain* make(const CVector& size = CVector(4, 4, 0.1f), float patch = 1.0f) {
        curtains.push_back(std::make_unique<FloorCurtain>());
        FloorCurtain* c = curtains.back().get();
        std::strcpy(c->name, "Curtain");
        const CVector at(0, 0, 0);
        c->setPos(&at, nullptr);
        c->curtainSize = size;
        c->patchSize = patch;
        return c;
    }
    bool setup(CCurtain& c) {
        error = "";
        return c.setup(error, warnings);
    }
    // A visible curtain, calm and with its wind clock at 0.
    FloorCurtain* ready(const CVector& size = CVector(4, 4, 0.1f)) {
        FloorCurtain* c = make(size);
        EXPECT_TRUE(setup(*c)) << error.c_str();
        c->updateLastFrameNumberVisible();
        c->windClock = 0.0f;
        return c;
    }
    testsupport::CTestCharacter* character(const CVector& at, float radius, float height) {
        auto* ch = new testsupport::CTestCharacter;
        owned.push_back(ch);
        ch->setPos(&at, nullptr);
        ch->collisionRadius = radius;
        ch->collisionHeight = height;
        game.characterList[game.characterCount++] = ch;
        return ch;
    }
    static std::vector<CVector> positions(const CCurtain& c) {
        std::vector<CVector> out;
        for (int i = 0; i < c.particleCount; ++i) out.push_back(c.particles[i].worldPos);
        return out;
    }
    testsupport::TestDisc disc{"curtain"};
    CGameBase game;
    std::vector<std::unique_ptr<FloorCurtain>> curtains;
    std::vector<CActor*> owned;
    DynamicString error;
    CStrList warnings;
};

TEST_F(Curtain, TheGridFitsAThousandPointsAndWidensToOnePatch) {
    const struct {
        CVector size;
        float patch;
        int columns, rows;
        float finalPatch;
    } rows[] = {
        {{4, 4, 0.1f}, 1, 4, 4, 1},
        {{40, 40, 0.1f}, 1, 20, 20, 2},       // 1681 points coarsen to 441
        {{30.9f, 30.9f, 0.1f}, 1, 30, 30, 1}, // 961 points fit
        {{31, 31, 0.1f}, 1, 15, 15, 2},       // 1024 do not
        {{9, 99, 0.1f}, 1, 9, 99, 1},         // exactly 1000
        {{9, 100, 0.1f}, 1, 4, 50, 2},        // 1010
        {{0.5f, 0.25f, 0.1f}, 1, 1, 1, 1},    // smaller than a patch: 2 x 2 points
        {{3, 2, 0.1f}, 0.5f, 6, 4, 0.5f},
        // Far too big for an int of cells: coarsened until it fits.
        {{1e30f, 1, 0.1f}, 1, 0, 0, 0},
    };
    for (const auto& r : rows) {
        CCurtain* c = make(r.size, r.patch);
        ASSERT_TRUE(setup(*c)) << error.c_str();
        if (r.finalPatch == 0) {
            EXPECT_LE(c->particleCount, 1000);
            EXPECT_GE(c->columns, 1);
            EXPECT_GE(c->rows, 1);
            continue;
        }
        EXPECT_EQ(c->columns, r.columns) << r.size.x << " x " << r.size.y;
        EXPECT_EQ(c->rows, r.rows) << r.size.x << " x " << r.size.y;
        EXPECT_EQ(c->particleCount, (r.columns + 1) * (r.rows + 1));
        EXPECT_EQ(c->capacity, c->particleCount + 10);
        EXPECT_EQ(c->patchSize, r.finalPatch);
        EXPECT_EQ(c->triangleCount, 2 * r.columns * r.rows);
    }
    // The default: 25 points, 16 cells, 32 triangles a side, wound both ways.
    CCurtain* d = make();
    ASSERT_TRUE(setup(*d));
    const uint16_t firstCell[6] = {0, 5, 6, 0, 6, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d->frontIndices[i], firstCell[i]);
        EXPECT_EQ(d->backIndices[i], firstCell[5 - i]);
    }
    EXPECT_EQ(d->frontIndices[6 * 15 + 0], 18); // the last cell: 18, 23, 24
    EXPECT_EQ(d->frontIndices[6 * 15 + 2], 24);
    EXPECT_EQ(d->getMemorySizeInBytes(), static_cast<int>(sizeof(FloorCurtain)) +
                                             35 * static_cast<int>(sizeof(Particle) + 32) + 2 * 16 * 12);
    EXPECT_NE(d->actorFlags & kActorCollisionFlag, 0u);
    EXPECT_NE(d->material, nullptr);
    EXPECT_FLOAT_EQ(d->boundingBox.max.y, 4.0f);
    EXPECT_FLOAT_EQ(d->boundingBox.min.x, -2.0f);
}

TEST_F(Curtain, SpacingsAndSizesThatGiveNoGridFailTheSetUp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float patch;
        CVector size;
    } rows[] = {{0.0f, {4, 4, 0.1f}}, {-1.0f, {4, 4, 0.1f}},  {nan, {4, 4, 0.1f}},
                {inf, {4, 4, 0.1f}},  {1.0f, {inf, 4, 0.1f}}, {1.0f, {4, nan, 0.1f}}};
    for (const auto& r : rows) {
        CCurtain* c = make(r.size, r.patch);
        EXPECT_FALSE(setup(*c)) << r.patch;
        EXPECT_NE(std::string(error.c_str()).find("CCurtain::setup"), std::string::npos) << error.c_str();
        EXPECT_EQ(c->particleCount, 0);
    }
    CCurtain* tiny = make(CVector(4, 4, 0.1f), 0.0001f);
    EXPECT_TRUE(setup(*tiny)) << "a small spacing only coarsens";
    CCurtain* missing = make();
    missing->materialName = "no_such_material";
    EXPECT_FALSE(setup(*missing));
    EXPECT_STRNE(error.c_str(), "");
}

TEST_F(Curtain, PointsCarryTheirTexturePinsCornersAndPleats) {
    CCurtain* c = make();
    ASSERT_TRUE(setup(*c));
    for (int row = 0; row <= 4; ++row)
        for (int column = 0; column <= 4; ++column) {
            const Particle& p = c->particles[row * 5 + column];
            EXPECT_FLOAT_EQ(p.u, (252.0f * column / 4 + 2) / 256) << row << "," << column;
            EXPECT_FLOAT_EQ(p.v, (252.0f * row / 4 + 2) / 256) << row << "," << column;
            EXPECT_EQ(p.pinned, row == 0 ? 1 : 0) << row << "," << column;
            EXPECT_EQ(p.corner, (row == 0 || row == 4) && (column == 0 || column == 4) ? 1 : 0);
            EXPECT_EQ(p.neighbourCount, (column > 0) + (column < 4) + (row > 0));
            EXPECT_FLOAT_EQ(p.restPos.x, -2.0f + column);
            EXPECT_FLOAT_EQ(p.restPos.y, 4.0f - row);
        }
    EXPECT_EQ(c->particles[6].neighbours[0], 5);
    EXPECT_EQ(c->particles[6].neighbours[1], 7);
    EXPECT_EQ(c->particles[6].neighbours[2], 1);

    CCurtain* two = make();
    two->twoSided = 1;
    two->zigZag = 1;
    two->cinchedTop = 0;
    two->cinchedLeft = 1;
    two->cinchedBottom = 1;
    ASSERT_TRUE(setup(*two));
    const float pleat[5] = {0, -0.5f, 0, 0.5f, 0};
    for (int column = 0; column <= 4; ++column) {
        EXPECT_FLOAT_EQ(two->particles[5 + column].u, (252.0f * column / 4 + 2) / 512);
        EXPECT_FLOAT_EQ(two->particles[5 + column].restPos.z, pleat[column]);
        EXPECT_FLOAT_EQ(two->particles[5 + column].restLength[0], std::sqrt(1.25f)) << "to the pleat beside";
    }
    EXPECT_EQ(two->particles[0].pinned, 1) << "left column";
    EXPECT_EQ(two->particles[4].pinned, 0) << "top row free";
    EXPECT_EQ(two->particles[22].pinned, 1) << "bottom row";
    EXPECT_EQ(two->particles[9].pinned, 0);
}

TEST_F(Curtain, ACentreCinchGathersTheMiddleRowAndSettlesIntoTheRestShape) {
    CCurtain* left = make();
    left->cinchedLeft = 1;
    left->centerCinch = 0.5f;
    ASSERT_TRUE(setup(*left)) << error.c_str();
    EXPECT_EQ(CCurtain::setupSim, 0);
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(left->particles[row * 5].pinned, 0) << "no side column";
    // The middle row (row 2) starts at 0, 0.5, 1, 1.5, 2 and the cloth
    // settles round it; its rest shape is where it settled.
    for (int i = 0; i < left->particleCount; ++i) {
        EXPECT_EQ(left->particles[i].restPos.x, left->particles[i].bodyPos.x) << i;
        EXPECT_EQ(left->particles[i].restPos.y, left->particles[i].bodyPos.y) << i;
    }
    EXPECT_GT(left->particles[10].restPos.x, -1.0f) << "gathered to the right";
    CCurtain* plain = make();
    ASSERT_TRUE(setup(*plain));
    EXPECT_FLOAT_EQ(plain->particles[10].restPos.x, -2.0f);

    // With no side cinched the row gathers to the middle: x times 0.5 to
    // start, and nothing moves before the run-in (the grid alone).
    CCurtain* centre = make();
    centre->centerCinch = 0.5f;
    centre->cinchedTop = 0;
    centre->cinchedBottom = 0;
    centre->simulateMe = 0; // the run-in does nothing
    ASSERT_TRUE(setup(*centre));
    EXPECT_FLOAT_EQ(centre->particles[10].restPos.x, -1.0f);
    EXPECT_FLOAT_EQ(centre->particles[14].restPos.x, 1.0f);
    EXPECT_FLOAT_EQ(centre->particles[10].u, 2.0f / 256) << "u from the place before the cinch";
}

TEST_F(Curtain, OneSubstepMovesAPointAsWorkedByHand) {
    // One cell hanging from its left column: the free top-right point falls
    // and swings on its link to the pinned (-0.5, 1).
    CCurtain* c = make(CVector(1, 1, 0.1f));
    c->cinchedTop = 0;
    c->cinchedLeft = 1;
    ASSERT_TRUE(setup(*c));
    ASSERT_EQ(c->particleCount, 4);
    c->substep();
    const double h = 1.0 / 60;
    // Gravity: a force of -m on a mass of m / 32, whatever m is.
    double vy = -32.0 * h;
    double px = 0.5, py = 1.0 + vy * h;
    // The link is too long: the point goes back along it to its rest length.
    const double dx = px + 0.5, dy = py - 1.0;
    const double length = std::sqrt(dx * dx + dy * dy);
    ASSERT_GT(length, 1.0);
    px -= dx * (length - 1) / length;
    py -= dy * (length - 1) / length;
    EXPECT_NEAR(c->particles[1].worldPos.x, px, 1e-6);
    EXPECT_NEAR(c->particles[1].worldPos.y, py, 1e-6);
    EXPECT_NEAR(c->particles[1].bodyPos.y, py, 1e-6);
    EXPECT_LT(py, 0.9912);
    EXPECT_LT(px, 0.49999);
    EXPECT_EQ(c->particles[0].worldPos.y, 1.0f) << "pinned points never move";
    EXPECT_EQ(c->particles[2].worldPos.y, 0.0f);
}

TEST_F(Curtain, ContactsPushPointsToTheCapsuleSideOrCap) {
    CCurtain* c = ready();
    // Contact 0 stands at the origin, 1 foot wide, 3 feet tall to its cap's top.
    CCurtain::crashCount = 1;
    CCurtain::crashCenter[0] = CVector(0, 0, 0);
    CCurtain::crashList[0] = {3.0f, 1.0f, CVector(0, 0, 2)};
    const struct {
        CVector at;
        bool moved;
        CVector target;
    } rows[] = {
        {{0.6f, 1.0f, 0.8f}, true, {0.6f, 1.0f, 0.8f}}, // on the side exactly: stays, but a contact
        {{0.3f, 1.0f, 0.4f}, true, {0.6f, 1.0f, 0.8f}}, // the side, out along (0.6, 0.8)
        {{0.0f, 1.0f, 0.0f}, false, {}},                // on the axis: no side to go to
        {{0.6f, 1.0f, 0.81f}, false, {}},               // outside the radius
        {{0.3f, -0.01f, 0.0f}, false, {}},              // below the capsule
        {{0.3f, 3.01f, 0.0f}, false, {}},               // above it
        {{0.0f, 2.5f, 0.0f}, true, {0.0f, 3.0f, 0.0f}}, // the cap: out from (0, 2, 0)
        {{0.0f, 2.0f, 0.0f}, false, {}},                // the axis at the cap's start: the side
        {{0.6f, 2.5f, 0.0f}, true, {0.6f / std::sqrt(0.61f), 2 + 0.5f / std::sqrt(0.61f), 0.0f}},
        {{0.9f, 2.9f, 0.0f}, false, {}}, // in the cap's box but beyond the sphere
    };
    for (const auto& r : rows) {
        Particle p{};
        p.worldPos = r.at;
        c->collideWithCrash(p, 0);
        EXPECT_EQ(p.contact, r.moved ? 1 : 0) << r.at.x << "," << r.at.y << "," << r.at.z;
        if (!r.moved) {
            EXPECT_EQ(p.worldPos.x, r.at.x);
            EXPECT_EQ(p.worldPos.y, r.at.y);
            EXPECT_EQ(p.velocity.z, 0.0f);
            continue;
        }
        EXPECT_NEAR(p.worldPos.x, r.target.x, 1e-5f) << r.at.x << "," << r.at.y;
        EXPECT_NEAR(p.worldPos.y, r.target.y, 1e-5f) << r.at.x << "," << r.at.y;
        EXPECT_NEAR(p.worldPos.z, r.target.z, 1e-5f) << r.at.x << "," << r.at.y;
        // The push as a velocity, plus the character's own.
        EXPECT_NEAR(p.velocity.y, (r.target.y - r.at.y) * 60, 1e-2f);
        EXPECT_NEAR(p.velocity.z, (r.target.z - r.at.z) * 60 + 2, 1e-2f);
    }
}

TEST_F(Curtain, CharactersOverlappingTheCurtainAreGatheredAndPartIt) {
    FloorCurtain* c = ready();
    c->falling = 1;
    character(CVector(0.3f, 0, 0), 1.0f, 4.0f);     // through the middle
    character(CVector(0, 0, 0.95f), 1.0f, -999.0f); // just reaching it, height unknown
    character(CVector(0, 0, 1.15f), 1.0f, 6.0f);    // just clear in z
    character(CVector(0, 4.15f, 0), 1.0f, 6.0f);    // above the top row
    character(CVector(-0.3f, 0, 0), 1.0f, 4.0f)->setDeadState(2);
    c->process(1.0f / 30);
    ASSERT_EQ(CCurtain::crashCount, 2);
    EXPECT_FLOAT_EQ(CCurtain::crashList[0].height, 4.25f);
    EXPECT_FLOAT_EQ(CCurtain::crashList[1].height, 6.25f) << "unknown height counts as 6";
    EXPECT_EQ(CCurtain::crashCenter[1].z, 0.95f);
    // The point at (0, 2) lies in the first capsule: pushed to its side.
    EXPECT_NEAR(c->particles[12].worldPos.x, -0.7f, 1e-4f);
}

TEST_F(Curtain, TheContactTableTakesAHundredCharacters) {
    FloorCurtain* c = ready();
    c->falling = 1;
    for (int i = 0; i < 101; ++i) character(CVector(-2.0f + 0.04f * i, 0, 0), 0.01f, 1.0f);
    c->process(1.0f / 30);
    EXPECT_EQ(CCurtain::crashCount, 100);
    EXPECT_FLOAT_EQ(CCurtain::crashCenter[99].x, -2.0f + 0.04f * 99);
}

TEST_F(Curtain, TheFloorAndTheWallHoldPointsBack) {
    FloorCurtain* floor = ready();
    floor->falling = 1;
    floor->hitFloor = 1;
    floor->floor = 2.4f;
    floor->process(1.0f / 30);
    EXPECT_FLOAT_EQ(floor->floorHeight, 2.5f);
    for (int i = 5; i < floor->particleCount; ++i) EXPECT_GE(floor->particles[i].worldPos.y, 2.5f) << i;
    EXPECT_EQ(floor->particles[24].worldPos.y, 2.5f);
    EXPECT_EQ(floor->simulateMe, 1) << "the top row is above the floor";

    // The wind blows the cloth back; a wall at z = -0.05 keeps it in front.
    FloorCurtain* free = ready();
    FloorCurtain* walled = ready();
    walled->wallZ = -0.05f;
    for (FloorCurtain* c : {free, walled}) {
        c->falling = 1;
        c->wind = CVector(0, 0, -200);
        for (int i = 0; i < 5; ++i) c->process(1.0f / 30);
    }
    float freeMin = 0, walledMin = 0;
    for (int i = 0; i < 25; ++i) {
        freeMin = std::min(freeMin, free->particles[i].worldPos.z);
        walledMin = std::min(walledMin, walled->particles[i].worldPos.z);
    }
    EXPECT_LT(freeMin, -0.05f);
    EXPECT_FLOAT_EQ(walledMin, -0.05f);
}

TEST_F(Curtain, ACurtainOnTheFloorNeverSimulatesAgain) {
    FloorCurtain* c = ready();
    c->cinchedTop = 0;
    c->falling = 1;
    c->hitFloor = 1;
    c->floor = -0.1f;
    ASSERT_TRUE(setup(*c));
    int calls = 0;
    while (c->simulateMe && calls < 300) {
        c->process(1.0f / 30);
        ++calls;
    }
    ASSERT_EQ(c->simulateMe, 0) << "after " << calls << " calls";
    for (int i = 0; i < 25; ++i) EXPECT_LE(c->particles[i].worldPos.y, 0.0f);
    c->particles[12].velocity = CVector(0, 50, 0);
    const auto before = positions(*c);
    c->process(1.0f / 30);
    EXPECT_EQ(positions(*c)[12].y, before[12].y);
}

TEST_F(Curtain, ItSleepsNearRestAndStaysStillOutOfView) {
    FloorCurtain* c = ready();
    const uint32_t seed = gRandomNumber;
    const auto rest = positions(*c);
    c->process(1.0f / 30);
    EXPECT_EQ(positions(*c)[12].y, rest[12].y) << "asleep";
    EXPECT_FALSE(c->awake);
    EXPECT_EQ(gRandomNumber, seed) << "no substep ran";

    // A point 0.15 feet off its rest keeps it asleep; 0.25 wakes it.
    c->particles[12].worldPos.x += 0.15f;
    c->worldToBody();
    c->process(1.0f / 30);
    EXPECT_FALSE(c->awake);
    c->particles[12].worldPos.x += 0.1f;
    c->worldToBody();
    c->process(1.0f / 30);
    EXPECT_TRUE(c->awake);
    EXPECT_NE(positions(*c)[17].y, rest[17].y);

    // Out of view (not let go): nothing moves, but the hurt timer runs.
    FloorCurtain* away = ready();
    away->particles[12].worldPos.x += 1.0f;
    away->worldToBody();
    away->hurtTimer = 0.5f;
    away->lastFrameVisible = gFrameNumber - 2;
    const auto moved = positions(*away);
    away->process(0.25f);
    EXPECT_EQ(positions(*away)[12].x, moved[12].x);
    EXPECT_EQ(positions(*away)[17].y, moved[17].y);
    EXPECT_EQ(away->hurtTimer, 0.25f);
    away->process(1.0f);
    EXPECT_EQ(away->hurtTimer, 0.0f) << "not below 0";
    away->falling = 1;
    away->process(1.0f / 30);
    EXPECT_NE(positions(*away)[17].y, moved[17].y) << "let go, it moves out of view";
}

TEST_F(Curtain, TheLetGoConditionHoldsTheCurtainUntilItAnswersTrue) {
    FloorCurtain* c = make();
    c->letGoCondition.setData("bool shouldLetGo(int)");
    ASSERT_TRUE(c->letGoCondition.setup(error)) << error.c_str();
    ASSERT_TRUE(setup(*c)) << error.c_str();
    c->updateLastFrameNumberVisible();
    c->particles[12].worldPos.x += 1.0f; // awake if it were free
    c->worldToBody();
    const auto held = positions(*c);
    c->process(1.0f / 30);
    EXPECT_EQ(gLetGoCalls, 1);
    EXPECT_EQ(c->falling, 0);
    EXPECT_EQ(positions(*c)[17].y, held[17].y);
    gLetGoAnswer = 1;
    c->process(1.0f / 30);
    EXPECT_EQ(c->falling, 1);
    EXPECT_NE(positions(*c)[17].y, held[17].y);
    gLetGoAnswer = 0;
    c->process(1.0f / 30);
    EXPECT_EQ(c->falling, 1) << "once let go it stays so";
}

TEST_F(Curtain, DamageKicksTheNearestInnerPointAndStartsTheHurtTimer) {
    FloorCurtain* c = ready();
    auto damage = [](const CVector& at, int kind) {
        SDamageInfo d;
        d.reset();
        d.damageType = kind;
        d.wSourceOfDamage = at;
        d.collision.otherPointVelocity = CVector(0, 0, 7);
        d.flag = true;
        return d;
    };
    const struct {
        CVector at;
        bool hurt;
    } rows[] = {
        {{0, 4.1f, 0}, false},       // the top row
        {{-2.1f, 2, 0}, false},      // the left column
        {{2, 1, 0.3f}, false},       // the right column
        {{0, 10010, 0}, false},      // nearer no point than 9999.9 feet
        {{-0.9f, 1.1f, 0.2f}, true}, // the point at (-1, 1)
    };
    for (const auto& r : rows) {
        SDamageInfo d = damage(r.at, 100);
        EXPECT_EQ(c->getHurt(d), r.hurt) << r.at.x << "," << r.at.y;
        EXPECT_FALSE(d.flag);
    }
    EXPECT_EQ(c->particles[16].velocity.z, 7.0f);
    EXPECT_EQ(c->hurtTimer, 0.5f);
    SDamageInfo again = damage(CVector(1, 1, 0), 100);
    EXPECT_FALSE(c->getHurt(again)) << "within the hurt time";
    EXPECT_EQ(c->particles[18].velocity.z, 0.0f);
    c->process(0.5f);
    EXPECT_TRUE(c->getHurt(again));

    // Kind 101 starts no timer; doNotDamage ignores everything.
    FloorCurtain* d101 = ready();
    SDamageInfo k = damage(CVector(0, 2, 0), 101);
    EXPECT_TRUE(d101->getHurt(k));
    EXPECT_EQ(d101->hurtTimer, 0.0f);
    EXPECT_TRUE(d101->getHurt(k));
    d101->doNotDamage = 1;
    SDamageInfo kept = damage(CVector(0, 2, 0), 100);
    EXPECT_FALSE(d101->getHurt(kept));
    EXPECT_TRUE(kept.flag) << "left alone";
}

TEST_F(Curtain, OnlyOtherQueryKindsMeetItsBoxWithItsGroundType) {
    FloorCurtain* c = ready();
    for (int kind : {0, 1, 2, 4, 8, 12, 16}) {
        CCollisionInfo q;
        q.setupRay(CVector(0, 2, -5), CVector(0, 2, 5));
        q.purpose = kind;
        const bool hit = c->collideWithMe(q);
        const bool answered = kind == 2 || kind == 16;
        EXPECT_EQ(hit, answered) << kind;
        if (hit) {
            ASSERT_GE(q.resultCount, 1);
            EXPECT_EQ(q.results[q.resultCount - 1].context.groundType, 10);
        }
        EXPECT_EQ(q.context.groundType, 0);
    }
}

} // namespace
} // namespace actors_curtain_test
