// Volumetric fog: the pieces scattered from the shared generator, the piece
// count's limits, the fade bands with their boundaries, the drift with its
// wrap and rolling, the fill and dissipation fades, the display-list record
// (alphas, colours, corners, texture turns, depth order, indices) and the draw.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actors/volfog.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

namespace actors_volfog_test {
namespace {

using Record = CVolFog::SRenderRecord;

class VolFog : public testing::Test {
protected:
    void SetUp() override {
        if (!gScratchMemory) initScratchMemory();
        disc.write("art/volfog.tex",
                   testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
        bindRendererWithStockTextures(disc);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMatrix identity;
        identity.identity();
        CMini3D::setViewOrientation(identity);
        gFrameNumber = 100;
    }
    std::unique_ptr<CVolFog> make(const CVector& at = CVector(0, 0, 50)) {
        auto f = std::unique_ptr<CVolFog>(static_cast<CVolFog*>(CVolFog::CreateFunc()));
        std::strcpy(f->name, "Fog");
        f->setPos(&at, nullptr);
        return f;
    }
    bool setup(CVolFog& f) {
        error = "";
        return f.setup(error, warnings);
    }
    // A list that sees everything within 1000 feet of the origin.
    std::unique_ptr<CDisplayList> seeingList(float reach = 1000.0f) {
        auto list = std::make_unique<CDisplayList>();
        CBoundingBox3D volume;
        volume.min = CVector(-reach, -reach, -reach);
        volume.max = CVector(reach, reach, reach);
        list->masterClipVolume.setToBox(volume);
        list->visibleVolume.setToBox(volume);
        return list;
    }
    testsupport::TestDisc disc{"volfog"};
    CGameBase game;
    DynamicString error;
    CStrList warnings;
};

TEST_F(VolFog, SetUpScattersThePiecesInDrawOrderAndFillsTheTables) {
    auto f = make();
    EXPECT_EQ(f->getClassType()->name, std::string("CVolFog"));
    EXPECT_EQ(CVolFog::fileVersion, 6);
    EXPECT_EQ(f->fogState, CVolFog::kFull);
    gRandomNumber = 4321;
    ASSERT_TRUE(setup(*f)) << error.c_str();
    ASSERT_EQ(f->piecePos.count, 50);
    ASSERT_EQ(f->pieceRandom.count, 50);
    // The same draws, by hand: x, y, z, then the variant word, per piece.
    uint32_t seed = 4321;
    auto next = [&seed] {
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return static_cast<double>(seed) / 2147483648.0;
    };
    for (int i = 0; i < 50; ++i) {
        const double x = -10 + 20 * next(), y = 5 * next(), z = -10 + 20 * next();
        const double w = next();
        EXPECT_NEAR(f->piecePos[i].x, x, 1e-4) << i;
        EXPECT_NEAR(f->piecePos[i].y, y, 1e-4) << i;
        EXPECT_NEAR(f->piecePos[i].z, z, 1e-4) << i;
        EXPECT_GE(f->pieceRandom[i], 0);
        EXPECT_LE(f->pieceRandom[i], 65535);
        EXPECT_NEAR(f->pieceRandom[i], w * 65536, 1.0) << i;
    }
    EXPECT_NEAR(CVolFog::sinTable[8], 1.0f, 1e-6f);
    EXPECT_NEAR(CVolFog::cosTable[16], -1.0f, 1e-6f);
    EXPECT_NEAR(CVolFog::sinTable[4], std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(f->boundingBox.min.y, -0.1f);
    EXPECT_FLOAT_EQ(f->boundingBox.max.y, 5.1f);
    EXPECT_FLOAT_EQ(f->boundingBox.max.x, 10.0f);
    EXPECT_NE(f->actorFlags & 8u, 0u);
    // Without drift every bound lies 0.1 feet outside the box.
    EXPECT_FLOAT_EQ(f->minX, -10.1f);
    EXPECT_FLOAT_EQ(f->maxY, 5.1f);
    EXPECT_FLOAT_EQ(f->minY, -0.1f);
}

TEST_F(VolFog, ThePieceCountIsClampedBelowAndLimitedAbove) {
    const struct {
        int count;
        bool ok;
        int pieces;
    } rows[] = {{-3, true, 0}, {0, true, 0}, {16384, true, 16384}, {16385, false, 0}};
    for (const auto& r : rows) {
        auto f = make();
        f->pieceCount = r.count;
        EXPECT_EQ(setup(*f), r.ok) << r.count;
        EXPECT_EQ(f->piecePos.count, r.pieces) << r.count;
        if (!r.ok) {
            EXPECT_NE(std::string(error.c_str()).find("16385"), std::string::npos) << error.c_str();
        }
    }
    auto missing = make();
    missing->fogTex.setName("nothere.tga");
    EXPECT_FALSE(setup(*missing));
    EXPECT_STRNE(error.c_str(), "");
}

TEST_F(VolFog, BandsFadeThePiecesTowardsTheFacesTheyDriftTo) {
    const struct {
        CVector size, velocity, at;
        int alpha; // of a fog alpha of 200
    } rows[] = {
        // +5 in x on 20 feet: the outer tenth of each half is the band.
        {{20, 5, 20}, {5, 0, 0}, {8.99f, 1, 0}, 200},
        {{20, 5, 20}, {5, 0, 0}, {9.0f, 1, 0}, 200},
        {{20, 5, 20}, {5, 0, 0}, {9.5f, 1, 0}, 100},
        {{20, 5, 20}, {5, 0, 0}, {10.0f, 1, 0}, 0},
        {{20, 5, 20}, {5, 0, 0}, {-9.75f, 1, 0}, 50},
        // A bigger speed keeps the band at a tenth.
        {{20, 5, 20}, {50, 0, 0}, {9.5f, 1, 0}, 100},
        // +1 in x: 2 %, the band from 9.8.
        {{20, 5, 20}, {1, 0, 0}, {9.9f, 1, 0}, 100},
        // Drift the other way: no band, the face itself is full.
        {{20, 5, 20}, {-5, 0, 0}, {10.0f, 1, 0}, 200},
        // Upwards: y fades below size.y * f and above size.y * (1 - f).
        {{20, 5, 20}, {0, 5, 0}, {0, 0.25f, 0}, 100},
        {{20, 5, 20}, {0, 5, 0}, {0, 4.75f, 0}, 100},
        {{20, 5, 20}, {0, 5, 0}, {0, 2.5f, 0}, 200},
        // Two axes multiply.
        {{20, 5, 20}, {5, 0, 5}, {9.5f, 1, 9.5f}, 50},
        // A box of no width on a drifting axis: factor 1, never 0 / 0.
        {{0, 5, 20}, {5, 0, 0}, {0, 1, 0}, 200},
        {{20, 0, 20}, {0, 5, 0}, {0, 0, 0}, 200},
    };
    for (const auto& r : rows) {
        auto f = make();
        f->size = r.size;
        f->pieceVelocity = r.velocity;
        f->pieceCount = 1;
        ASSERT_TRUE(setup(*f)) << error.c_str();
        EXPECT_EQ(f->pieceAlpha(200, r.at), r.alpha)
            << r.velocity.x << "," << r.velocity.y << " at " << r.at.x << "," << r.at.y << "," << r.at.z;
    }
}

TEST_F(VolFog, PiecesDriftAndWrapOnlyWhileInView) {
    auto f = make();
    f->pieceCount = 4;
    f->pieceVelocity = CVector(4, 2, -4);
    ASSERT_TRUE(setup(*f)) << error.c_str();
    const CVector start[4] = {{9.5f, 1, 0}, {-9.5f, 4.75f, -9.5f}, {0, 0, 0}, {1, 2, 3}};
    for (int i = 0; i < 4; ++i) f->piecePos[i] = start[i];
    f->lastFrameVisible = gFrameNumber - 2;
    f->process(0.25f);
    EXPECT_EQ(f->piecePos[0].x, 9.5f) << "out of view nothing moves";
    f->updateLastFrameNumberVisible();
    f->process(0.25f); // one foot in x, half in y, minus one in z
    const CVector expected[4] = {{-9.5f, 1.5f, -1}, {-8.5f, 0.25f, 9.5f}, {1, 0.5f, -1}, {2, 2.5f, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(f->piecePos[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(f->piecePos[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(f->piecePos[i].z, expected[i].z) << i;
    }

    // Rolling fog without vertical drift: half a foot a second, odd pieces down.
    auto r = make();
    r->pieceCount = 2;
    r->rollingFog = 1;
    ASSERT_TRUE(setup(*r)) << error.c_str();
    r->piecePos[0] = CVector(0, 2, 0);
    r->piecePos[1] = CVector(0, 2, 0);
    r->updateLastFrameNumberVisible();
    r->process(0.5f);
    EXPECT_FLOAT_EQ(r->piecePos[0].y, 2.25f);
    EXPECT_FLOAT_EQ(r->piecePos[1].y, 1.75f);
}

TEST_F(VolFog, FillingRisesFromNothingAndDissipationDisablesTheFog) {
    auto f = make();
    f->fillTime = 2.0f;
    ASSERT_TRUE(setup(*f)) << error.c_str();
    EXPECT_EQ(f->fogState, CVolFog::kFilling);
    EXPECT_EQ(f->fadeFactor(), 0.0f);
    f->updateLastFrameNumberVisible();
    f->process(0.5f);
    EXPECT_EQ(f->fadeFactor(), 0.25f);
    {
        // A quarter in: 255 x 0.05 x 0.25 = 3.19 of alpha, each channel 63.
        auto list = seeingList();
        CDisplayListNode* node = f->addToDisplayList(*list);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(static_cast<Record*>(node->userData)->vertices()[0].color, 0x033F3F3Fu);
        f->updateLastFrameNumberVisible();
    }
    f->lastFrameVisible = gFrameNumber - 5;
    f->process(1.0f);
    EXPECT_EQ(f->fadeFactor(), 0.25f) << "the fade waits while out of view";
    f->updateLastFrameNumberVisible();
    f->process(1.5f);
    EXPECT_EQ(f->fogState, CVolFog::kFull);
    EXPECT_EQ(f->fadeTimer, 0.0f);
    EXPECT_EQ(f->fadeFactor(), 1.0f);

    // Dissipating: the fade runs down over emptyTime, then the fog turns
    // itself off and starts filling again when next enabled.
    f->emptyTime = 1.0f;
    f->fogState = CVolFog::kDissipating;
    f->fadeTimer = 1.0f;
    f->process(0.25f);
    EXPECT_EQ(f->fadeFactor(), 0.75f);
    const CVector before = f->piecePos[0];
    f->process(0.75f);
    EXPECT_FALSE(f->isEnabled());
    EXPECT_EQ(f->fogState, CVolFog::kFilling);
    EXPECT_EQ(f->fadeTimer, 2.0f);
    EXPECT_EQ(f->piecePos[0].x, before.x);
}

TEST_F(VolFog, TheRecordHoldsEveryPieceDeepestFirstWithItsAlphaAndCorners) {
    auto f = make(CVector(0, 0, 50));
    ASSERT_TRUE(setup(*f)) << error.c_str();
    auto list = seeingList();
    CDisplayListNode* node = f->addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list->instanceDepth, 0);
    EXPECT_EQ(node->sortBias, 1000.0f);
    EXPECT_EQ(node->flags, 0x42);
    EXPECT_TRUE(f->wasVisible(0));
    auto* rec = static_cast<Record*>(node->userData);
    ASSERT_EQ(rec->fog, f.get());
    ASSERT_EQ(rec->pieceCount, 50);
    EXPECT_STREQ(rec->fogTex.name, "volfog.tga");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rec) % 8, 0u);
    const SD3DLVertex* v = rec->vertices();
    const uint16_t* idx = rec->indices();
    float lastDepth = 1e9f;
    for (int i = 0; i < 50; ++i) {
        const CVector& p = f->piecePos[i];
        // The camera looks along +z from the origin, the fog 50 feet ahead.
        EXPECT_LE(p.z + 50, lastDepth) << "deepest first at " << i;
        lastDepth = p.z + 50;
        const int w = f->pieceRandom[i];
        const float s1 = (w & 1) ? -1.f : 1.f, s2 = (w & 2) ? -1.f : 1.f;
        const float cornerSide[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        const double th = 2 * 3.14159265358979 * ((w / 4) % 32) / 32;
        for (int k = 0; k < 4; ++k) {
            const SD3DLVertex& c = v[4 * i + k];
            EXPECT_EQ(c.color, 0x0CFFFFFFu) << "255 x 0.05 truncated, white";
            EXPECT_NEAR(c.x, p.x + 5 * cornerSide[k][0] * s1, 1e-4);
            EXPECT_NEAR(c.y, p.y + 5 * cornerSide[k][1] * s2, 1e-4);
            EXPECT_NEAR(c.z, p.z, 1e-4);
            const double a = 0.707 * cornerSide[k][0], b = 0.707 * cornerSide[k][1];
            EXPECT_NEAR(c.u, 0.5 + a * std::cos(th) - b * std::sin(th), 1e-5);
            EXPECT_NEAR(c.v, 0.5 + a * std::sin(th) + b * std::cos(th), 1e-5);
        }
        const uint16_t want[6] = {static_cast<uint16_t>(4 * i),     static_cast<uint16_t>(4 * i + 1),
                                  static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i),
                                  static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i + 3)};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(idx[6 * i + k], want[k]);
    }

    // Out of every scene: no node, the transform taken off.
    auto blind = std::make_unique<CDisplayList>();
    CBoundingBox3D far;
    far.min = CVector(500, 500, 500);
    far.max = CVector(600, 600, 600);
    blind->masterClipVolume.setToBox(far);
    blind->visibleVolume.setToBox(far);
    EXPECT_EQ(f->addToDisplayList(*blind), nullptr);
    EXPECT_EQ(blind->instanceDepth, 0);
    EXPECT_EQ(blind->nodeCount, 0);
}

TEST_F(VolFog, AFogLargerThanTheFramesArenaIsLeftOutOfThatFrame) {
    // The record takes 88 bytes and 140 a piece of the 524,288: 3,744 fit.
    const struct {
        int pieces;
        bool listed;
    } rows[] = {{3744, true}, {3745, false}, {16384, false}};
    for (const auto& r : rows) {
        auto f = make();
        f->pieceCount = r.pieces;
        ASSERT_TRUE(setup(*f)) << error.c_str();
        auto list = seeingList();
        EXPECT_EQ(f->addToDisplayList(*list) != nullptr, r.listed) << r.pieces;
        EXPECT_EQ(list->instanceDepth, 0);
        EXPECT_EQ(list->nodeCount, r.listed ? 1 : 0);
    }
}

TEST_F(VolFog, VariantsTurnAndMirrorTheTextureAndTheCameraSetsTheAxes) {
    // A fog turned a quarter about y, seen by the unturned camera: the
    // camera's right axis is the fog's body -z or +z, its up the body y.
    auto f = make(CVector(0, 0, 50));
    f->pieceCount = 4;
    f->pieceSize = 2.0f;
    f->rgb = 0x804020;
    f->maxOpacity = 1.0f;
    ASSERT_TRUE(setup(*f)) << error.c_str();
    const CEulerAngles quarter(0, kPi / 2, 0);
    f->setPosEulerAngles(&f->pos.value, &quarter);
    const int words[4] = {0, 128, 3, 4 * 8};
    for (int i = 0; i < 4; ++i) {
        f->piecePos[i] = CVector(0, 1, 0); // equal depths keep the order
        f->pieceRandom[i] = words[i];
    }
    auto list = seeingList();
    CDisplayListNode* node = f->addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    const SD3DLVertex* v = static_cast<Record*>(node->userData)->vertices();
    const CVector rightInBody = f->dirMat.xformI2B(CVector(1, 0, 0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[4 * i].color, 0xFF804020u);
        const float s = (words[i] & 1) ? -1.f : 1.f;
        EXPECT_NEAR(v[4 * i].x, 2 * s * rightInBody.x, 1e-4) << i;
        EXPECT_NEAR(v[4 * i].z, 2 * s * rightInBody.z, 1e-4) << i;
        EXPECT_NEAR(v[4 * i].y, 1 + ((words[i] & 2) ? -2 : 2), 1e-4) << i;
    }
    // Words 0 and 128 turn the texture alike; 32 turns it by a quarter.
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].u, v[4 + k].u);
        EXPECT_FLOAT_EQ(v[k].v, v[4 + k].v);
    }
    EXPECT_NEAR(v[12].u, 0.5f - 0.707f, 1e-5f);
    EXPECT_NEAR(v[12].v, 0.5f + 0.707f, 1e-5f);
    // Word 3 mirrors both axes: its first corner is where word 0's third is.
    EXPECT_NEAR(v[8].x, v[2].x, 1e-5f);
    EXPECT_NEAR(v[8].y, v[2].y, 1e-5f);
}

TEST_F(VolFog, TheDrawSendsEveryPieceAndRestoresTheStates) {
    auto f = make(CVector(0, 0, 50));
    f->pieceCount = 3;
    ASSERT_TRUE(setup(*f)) << error.c_str();
    auto list = seeingList();
    CDisplayListNode* node = f->addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    CMini3D::blendFlag = 0;
    CMini3D::setDestBlend(1);
    CMini3D::setCullMode(1);
    CMini3D::polyFlag = 0;
    CMini3D::fogFlag = 1;
    const size_t before = host::gxDraws().size();
    SDisplayListCallbackInfo info;
    info.node = node;
    info.displayList = list.get();
    CVolFog::displayListCallback(&info);
    const auto& draws = host::gxDraws();
    ASSERT_GT(draws.size(), before);
    size_t vertices = 0;
    for (size_t i = before; i < draws.size(); ++i) vertices += draws[i].count;
    EXPECT_EQ(vertices, 18u) << "two triangles a piece";
    EXPECT_EQ(draws.back().state->blendMode, GX_BM_BLEND);
    EXPECT_EQ(CMini3D::blendFlag, 0);
    EXPECT_EQ(CMini3D::destBlendFlag, 1);
    EXPECT_EQ(CMini3D::cullMode, 1);
    EXPECT_EQ(CMini3D::polyFlag, 0);
    EXPECT_EQ(CMini3D::fogFlag, 1);
}

} // namespace
} // namespace actors_volfog_test
