// The per-node light choice: insertion by priority, the weight of each light
// type against the fall-off computed here independently, the sun, the
// lighting probes, the dynamic lights, and what reaches the drawing layer.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "world/light_context.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

#include <cmath>
#include <memory>

namespace world_light_context_test {
namespace {

CBasicLightInfo gLights[10];

class LightChoice : public testing::Test {
protected:
    void SetUp() override {
        list = std::make_unique<CDisplayList>();
        gPortalSet->rooms.n(0);
        gPortalSet->lights.n(0);
        gPortalSet->probes.n(0);
        gPortalSet->moonLightsObjects = 0;
        gDynamicLightQueue->count = 0;
        for (int i = 0; i < 3; ++i) gPortalSet->ambient[i] = 0.25f, gPortalSet->moonAmbient[i] = 0.5f;
    }
    void TearDown() override {
        gPortalSet->rooms.n(0);
        gPortalSet->lights.n(0);
        gPortalSet->probes.n(0);
        gPortalSet->moonLightsObjects = 0;
        gDynamicLightQueue->count = 0;
    }
    // One room over the box, outdoor or not, listing every world light.
    CRoom& room(bool outdoor) {
        gPortalSet->rooms.n(1);
        CRoom& r = gPortalSet->rooms[0];
        r.bounds.min = CVector(-100, -100, -100), r.bounds.max = CVector(100, 100, 100);
        r.outdoor = outdoor;
        r.numLights = gPortalSet->lights.count;
        for (int i = 0; i < r.numLights; ++i) r.lights[i] = i;
        return r;
    }
    // The world's light table holds `count` lights from here on (references
    // into it stay valid only while it is not resized).
    void worldLights(int count) { gPortalSet->lights.n(count); }
    CBasicLightInfo& worldLight(int i, int type, const CVector& at, float inner, float fallOff) {
        CBasicLightInfo& l = gPortalSet->lights[i].info;
        l.setDefaults();
        l.lightType = type, l.position = at, l.innerFalloff = inner, l.fallOff = fallOff;
        return l;
    }
    std::unique_ptr<CDisplayList> list;
};

TEST_F(LightChoice, InsertionKeepsTheEightStrongest) {
    SGen2SimpleLightContext c;
    for (int p = 90; p >= 10; p -= 10) c.insert(&gLights[p / 10], static_cast<unsigned char>(p), false);
    ASSERT_EQ(c.count, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.priorities[i], 90 - 10 * i);
    EXPECT_EQ(c.insert(&gLights[0], 5, false), -1) << "below the eighth";

    SGen2SimpleLightContext full;
    for (int p = 90; p >= 20; p -= 10) full.insert(&gLights[p / 10], static_cast<unsigned char>(p), false);
    EXPECT_EQ(full.insert(&gLights[0], 50, false), 5) << "after the equal priority";
    const unsigned char want[8] = {90, 80, 70, 60, 50, 50, 40, 30};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(full.priorities[i], want[i]) << i;
    EXPECT_EQ(full.lights[4], &gLights[5]);
    EXPECT_EQ(full.lights[5], &gLights[0]);
    EXPECT_EQ(full.lights[7], &gLights[3]) << "20 dropped out";

    SGen2SimpleLightContext first;
    first.insert(&gLights[1], 200, false);
    EXPECT_EQ(first.insert(&gLights[2], 0, true), 0);
    EXPECT_EQ(first.lights[0], &gLights[2]);
    EXPECT_EQ(first.priorities[1], 200);
}

// The weights, each against the fall-off worked out here in doubles.
TEST_F(LightChoice, WeightsPerLightType) {
    const auto distance = [](double dist, double inner, double fallOff) {
        const double d = dist - inner;
        return d < 0 ? 1.0 : (fallOff - d) / (fallOff - inner);
    };
    worldLights(3);
    // Omni: at the inner fall-off the weight is 1.
    CBasicLightInfo& omni = worldLight(0, eLightOmni, CVector(0, 0, 0), 2, 10);
    EXPECT_NEAR(roomLightWeight(omni, CVector(6, 0, 0), 0), distance(6, 2, 10), 1e-6);
    EXPECT_GE(roomLightWeight(omni, CVector(2, 0, 0), 0), 1.0f);
    EXPECT_LT(roomLightWeight(omni, CVector(13, 0, 0), 2), 0) << "beyond the fall-off and the radius";
    EXPECT_GT(roomLightWeight(omni, CVector(11, 0, 0), 2), -2) << "within the radius";

    // Spot along +z in its own space, aspect 2.
    CBasicLightInfo& spot = worldLight(1, eLightSpot, CVector(0, 0, 0), 0, 10);
    for (int i = 0; i < 16; ++i) spot.worldToLight[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    spot.aspect = 2;
    const double x = 1, y = 0.5, z = 4;
    const double cone = 1 - std::sqrt((x / z) * (x / z) + (2 * y / z) * (2 * y / z));
    const double len = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(roomLightWeight(spot, CVector(1, 0.5f, 4), 0), distance(len, 0, 10) * cone, 1e-6);
    EXPECT_LT(roomLightWeight(spot, CVector(0, 0, -4), 0), 0) << "behind the spot";
    EXPECT_LT(roomLightWeight(spot, CVector(5, 0, 4), 0), 0) << "outside the cone";
    // An omni projector lights behind itself too; at its own depth the weight is not a number.
    CBasicLightInfo projector = spot;
    projector.lightType = eLightOmniProjector;
    EXPECT_NEAR(roomLightWeight(projector, CVector(0, 0, -4), 0), distance(4, 0, 10), 1e-6);
    EXPECT_FALSE(roomLightWeight(projector, CVector(0, 0, 0), 0) > 0);

    // Directional box: linear towards each face.
    CBasicLightInfo& box = worldLight(2, eLightDirectional, CVector(0, 0, 0), 0, 10);
    box.halfSize = CVector(10, 10, 0);
    box.worldBox.min = CVector(-10, -10, -10), box.worldBox.max = CVector(10, 10, 10);
    EXPECT_NEAR(roomLightWeight(box, CVector(5, 2, 0), 1), (1 - 0.5) * (1 - 0.2), 1e-6);
    EXPECT_LT(roomLightWeight(box, CVector(15, 0, 0), 1), 0) << "the box is 5 away, the radius 1";
}

TEST_F(LightChoice, RoomLightsSunProbesAndDynamicLights) {
    worldLights(3);
    CBasicLightInfo& omni = worldLight(0, eLightOmni, CVector(0, 0, 0), 0, 10);
    CBasicLightInfo& setOnly = worldLight(1, eLightOmni, CVector(1, 0, 0), 0, 10);
    setOnly.lightActorFlag = 0;
    CBasicLightInfo& projector = worldLight(2, eLightOmniProjector, CVector(3, 0, 0), 0, 10);
    for (int i = 0; i < 16; ++i) projector.worldToLight[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    projector.worldToLight[12] = -3; // the point (3, 0, 0) is at its own depth
    CRoom& r = room(true);
    list->outdoorLightActive = true;
    SGen2SimpleLightContext c;

    // A node: the actor light only, no sun while the set keeps it off objects.
    c.setupForPoint(CVector(3, 0, 0), 0, *list);
    ASSERT_EQ(c.count, 1) << "the set-only light is skipped, the projector's weight is not a number";
    EXPECT_EQ(c.lights[0], &omni);
    EXPECT_EQ(c.priorities[0], static_cast<int>(255 * 0.7f));
    EXPECT_FLOAT_EQ(c.ambient[0], 0.5f) << "outdoor: the moon's ambient";

    // Set geometry takes the sun at once, and the set lights.
    c.setup(CVector(3, 0, 0), 0, 0, *list, true);
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.lights[0], &list->outdoorLight.lights[0]);
    EXPECT_EQ(c.priorities[0], 255);
    EXPECT_EQ(c.lights[1], &setOnly);

    // Nodes take the sun when the set says so and the ray meets nothing.
    gPortalSet->moonLightsObjects = 1;
    c.setupForPoint(CVector(3, 0, 0), 0, *list);
    ASSERT_EQ(c.count, 2);
    EXPECT_EQ(c.lights[0], &list->outdoorLight.lights[0]);
    list->outdoorLightActive = false;
    c.setupForPoint(CVector(3, 0, 0), 0, *list);
    EXPECT_EQ(c.count, 1) << "no outdoor light this frame";

    // Probes average with the room's ambient.
    static uint32_t cube[6 * 16];
    for (uint32_t& t : cube) t = 0x336699;
    gPortalSet->probes.n(2);
    gPortalSet->probes[0].ambientData = cube;
    r.numProbeIndices = 2, r.probeIndices[0] = 0, r.probeIndices[1] = 1;
    list->renderOptions.lightProbes = 1;
    c.setupForPoint(CVector(3, 0, 0), 0, *list);
    EXPECT_FLOAT_EQ(c.ambient[0], (0.5f + 0x33 / 255.0f) / 2);
    EXPECT_FLOAT_EQ(c.ambient[2], (0.5f + 0x99 / 255.0f) / 2);
    list->renderOptions.lightProbes = 0;

    // The frame's dynamic omni lights light nodes, not set geometry.
    CDynamicLightInfo& dynamic = gDynamicLightQueue->lights[0];
    dynamic.setDefaults();
    dynamic.lightType = eLightOmni, dynamic.position = CVector(3, 0, 0), dynamic.innerFalloff = 1;
    dynamic.fallOff = 5, dynamic.lightActorFlag = 1;
    gDynamicLightQueue->count = 1;
    c.setupForPoint(CVector(3, 0, 0), 0, *list);
    EXPECT_EQ(c.lights[0], &dynamic) << "full weight at its centre";
    c.setup(CVector(3, 0, 0), 0, 0, *list, true);
    for (int i = 0; i < c.count; ++i) EXPECT_NE(c.lights[i], &dynamic);

    // A point in no room is lit by no room (and does not stop the game).
    c.setupForPoint(CVector(500, 0, 0), 0, *list);
    EXPECT_EQ(c.count, 0);
    EXPECT_FLOAT_EQ(c.ambient[0], 0.25f);

    // The options that leave the lights alone or switch them off.
    list->renderOptions.lightingMode = 3;
    c.setupForPoint(CVector(3, 0, 0), 0, *list);
    EXPECT_EQ(c.count, SGen2SimpleLightContext::kLightingOff);
    list->renderOptions.fullDynamic = 1;
    c.setupForPoint(CVector(3, 0, 0), 0, *list);
    EXPECT_EQ(c.count, SGen2SimpleLightContext::kKeepLights);
}

TEST_F(LightChoice, TheWorldBetweenANodeAndTheSunKeepsTheSunOff) {
    // An outdoor room 40 feet square on the ground, a wall 20 feet high across
    // it at x = 10 facing the node; the sun lights objects.
    testsupport::SetDesc d;
    d.rooms.push_back(testsupport::makeFloorRoom("shore", 0, 0, 4, 10, 0));
    d.rooms[0].outdoor = true;
    testsupport::addWall(d.rooms[0], {10, 0, 40}, {10, 0, 0}, 20);
    d.moonLightsObjects = 1;
    const std::string set = testsupport::buildSetFile(d);
    CInStreamMemory in(set.data(), static_cast<int>(set.size()));
    DynamicString error;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error))
        << (error.c_str() ? error.c_str() : "");
    list->outdoorLightActive = true;
    const CVector point(20, 5, 20);
    ASSERT_EQ(gPortalSet->findRoomForPoint(point), 0);

    // The sun's direction is the way its light travels.
    const struct {
        const char* what;
        CVector sunDirection;
        bool setGeometry;
        bool sunLit;
    } cases[] = {
        {"overhead, open sky", {0, -1, 0}, false, true},
        {"below the ground", {0, 1, 0}, false, false},
        {"low from beyond the wall", {1, -0.25f, 0}, false, false},
        {"low from the open side", {-1, -0.25f, 0}, false, true},
        {"set geometry takes it without looking", {1, -0.25f, 0}, true, true},
    };
    for (const auto& k : cases) {
        gPortalSet->setMoonDir(k.sunDirection);
        SGen2SimpleLightContext c;
        c.setup(point, 0, 0, *list, k.setGeometry);
        const bool lit = c.count > 0 && c.lights[0] == &list->outdoorLight.lights[0];
        EXPECT_EQ(lit, k.sunLit) << k.what;
    }
    gPortalSet->unload();
}

TEST_F(LightChoice, WhatReachesTheDrawingLayer) {
    CBasicLightInfo bright;
    bright.setDefaults();
    bright.lightType = eLightOmni, bright.position = CVector(0, 10, 0), bright.color = 0x00FF8000;
    bright.intensity = 4;
    SGen2SimpleLightContext c;
    for (int i = 0; i < 8; ++i) c.insert(&bright, 255, false);
    c.ambient[0] = 0.1f, c.ambient[1] = 0.2f, c.ambient[2] = 0.3f;
    c.setRenderState(CVector(0, 0, 0), false, false, false);
    float r, g, b;
    CMini3D::getLightColor(&r, &g, &b, 0);
    EXPECT_FLOAT_EQ(r, 2.0f) << "255 x intensity 4 is capped at 2";
    EXPECT_FLOAT_EQ(g, std::fmin(2.0f, 128 / 255.0f * 4));
    EXPECT_FLOAT_EQ(b, 0.0f);
    const CVector down = CMini3D::getLightVector(0);
    EXPECT_FLOAT_EQ(down.y, -1.0f) << "from the light to the point";
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_FLOAT_EQ(g, 0.2f);
    EXPECT_EQ(CMini3D::useLighting, 1);

    // The fill light takes the eighth slot.
    c.setRenderState(CVector(0, 0, 0), true, false, false);
    CMini3D::getLightColor(&r, &g, &b, 7);
    EXPECT_FLOAT_EQ(b, 200 / 255.0f);
    EXPECT_TRUE(CMini3D::isLightActive(7));

    // Moon ambient: no light, the moon's colour.
    gPortalSet->moonColor[0] = 51, gPortalSet->moonColor[1] = 102, gPortalSet->moonColor[2] = 255;
    c.setRenderState(CVector(0, 0, 0), false, true, false);
    EXPECT_FALSE(CMini3D::isLightActive(0));
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.2f);
    c.setRenderState(CVector(0, 0, 0), false, false, true);
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);

    c.count = SGen2SimpleLightContext::kLightingOff;
    c.setRenderState(CVector(0, 0, 0), false, false, false);
    EXPECT_EQ(CMini3D::useLighting, 0);
    CMini3D::setLightEnable(1);
    for (int i = 0; i < 8; ++i) CMini3D::setLightVector(CVector(0, 0, 0), i);
    CMini3D::setAmbientLight(0.5f);
}

} // namespace
} // namespace world_light_context_test
