// Light descriptions and the dynamic light queue: derived ranges and sizes,
// light textures, the world box and box visibility, and what the queue keeps.

#include <gtest/gtest.h>
#include "tools/formats/texture_writers.h"
#include "tests/support/disc_fixture.h"
#include "render/texture.h"

#include "core/strlist.h"
#include "render/light_info.h"
#include "sdk/host.h"

#include <cmath>

namespace render_light_info_test {
namespace {

// A cube reaching half in each direction from the centre, so its edge is twice that long.
CBoundingBox3D boxAt(const CVector& c, float half) {
    CBoundingBox3D b;
    b.min = c - CVector(half, half, half);
    b.max = c + CVector(half, half, half);
    return b;
}

} // namespace

TEST(LightInfo, RangeAndSizeRoundTrip) {
    CBasicLightInfo omni;
    omni.setDefaults();
    omni.precomputeStuff();
    // 27.7128 is 16 times the square root of 3, the distance from the centre to a corner of a cube
    // that reaches 16 each way.
    EXPECT_NEAR(omni.fallOff, 27.7128f, 1e-4f);

    CBasicLightInfo spot;
    spot.setDefaults();
    spot.lightType = eLightSpot;
    // Width and height at the far end, then the range. The range becomes the falloff, the aspect
    // is 10 / 5 = 2, and the focal length is 36 * 20 / 10 = 72.
    spot.size = {10, 5, 20};
    spot.precomputeStuff();
    EXPECT_FLOAT_EQ(spot.fallOff, 20.0f);
    EXPECT_FLOAT_EQ(spot.focalLength, 72.0f);
    EXPECT_FLOAT_EQ(spot.aspect, 2.0f);
    // Zeroed so that deriveSize has to rebuild it from the other three values: 36 * 20 / 72 = 10
    // wide, 10 / 2 = 5 high, 20 deep.
    spot.size = {0, 0, 0};
    spot.deriveSize();
    EXPECT_FLOAT_EQ(spot.size.x, 10.0f);
    EXPECT_FLOAT_EQ(spot.size.y, 5.0f);
    EXPECT_FLOAT_EQ(spot.size.z, 20.0f);

    CBasicLightInfo bad;
    bad.setDefaults();
    bad.lightType = 7;
    // Each EXPECT_EXIT runs in its own child process, so the second fatal call can still be tried
    // after the first.
    EXPECT_EXIT(bad.deriveSize(), testing::ExitedWithCode(host::kExitFatal),
                "CBasicLightInfo::deriveSize - Shouldn't have type here 7");
    EXPECT_EXIT(bad.computeWorldToLightMatrix(nullptr), testing::ExitedWithCode(host::kExitFatal),
                "Don't know light of 7 type");
}

TEST(LightInfo, MatricesMapTheLightIntoZeroToOne) {
    // An omni box's corners map to 0 and 1 in x and y (y flipped).
    CBasicLightInfo omni;
    omni.setDefaults();
    omni.position = {10, 0, 0};
    omni.size = {4, 8, 2};
    omni.precomputeStuff();
    // Multiplies a row vector by worldToLight and then by projection, so the translation sits in
    // elements 12 to 14. The result is not divided by w, which the omni case does not need.
    auto project = [&](const CVector& p, float out[4]) {
        float v[4];
        for (int c = 0; c < 4; ++c)
            v[c] = p.x * omni.worldToLight[c] + p.y * omni.worldToLight[4 + c] +
                   p.z * omni.worldToLight[8 + c] + omni.worldToLight[12 + c];
        for (int c = 0; c < 4; ++c)
            out[c] = v[0] * omni.projection[c] + v[1] * omni.projection[4 + c] +
                     v[2] * omni.projection[8 + c] + omni.projection[12 + c];
    };
    float t[4];
    // The box is centred on (10, 0, 0) and size holds full extents, so it spans 8 to 12, -4 to 4
    // and -1 to 1. This is the low corner; y gives 1 because that axis is flipped.
    project({8, -4, -1}, t);
    EXPECT_NEAR(t[0], 0.0f, 1e-6f);
    EXPECT_NEAR(t[1], 1.0f, 1e-6f);
    EXPECT_NEAR(t[2], 0.0f, 1e-6f);
    project({12, 4, 1}, t);
    EXPECT_NEAR(t[0], 1.0f, 1e-6f);
    EXPECT_NEAR(t[1], 0.0f, 1e-6f);
    EXPECT_NEAR(t[2], 1.0f, 1e-6f);
    EXPECT_NEAR(omni.worldBox.min.x, 8.0f, 1e-5f);
    EXPECT_NEAR(omni.worldBox.max.y, 4.0f, 1e-5f);
    // A spot's frustum edge at depth d maps to 0 and 1 after the divide.
    CBasicLightInfo spot;
    spot.setDefaults();
    spot.lightType = eLightSpot;
    spot.size = {10, 10, 20};
    spot.precomputeStuff();
    const CVector edge(5, 0, 20); // half the width at the far end
    float v[4], o[4];
    for (int c = 0; c < 4; ++c)
        v[c] = edge.x * spot.worldToLight[c] + edge.y * spot.worldToLight[4 + c] +
               edge.z * spot.worldToLight[8 + c] + spot.worldToLight[12 + c];
    for (int c = 0; c < 4; ++c)
        o[c] = v[0] * spot.projection[c] + v[1] * spot.projection[4 + c] + v[2] * spot.projection[8 + c] +
               spot.projection[12 + c];
    // The point is on the right edge but at mid height, hence 1 across and 0.5 down. A spot's
    // projection is a perspective one, so the divide by the last component is needed.
    EXPECT_NEAR(o[0] / o[3], 1.0f, 1e-5f);
    EXPECT_NEAR(o[1] / o[3], 0.5f, 1e-5f);
}

TEST(LightInfo, BoxVisibility) {
    CBasicLightInfo spot;
    spot.setDefaults();
    spot.lightType = eLightSpot;
    spot.size = {10, 10, 20};
    spot.precomputeStuff();
    // The spot looks along +z from the origin and is 10 wide at depth 20, so at depth 10 it
    // reaches 2.5 to either side, far short of the box at x = 20. The box of half size 100 has all
    // its corners outside the frustum yet counts as visible, so looking for corners inside is not
    // enough.
    struct Case {
        CVector centre;
        float half;
        bool visible;
    };
    const Case cases[] = {
        {{0, 0, 10}, 1, true},   // on the axis
        {{0, 0, -10}, 1, false}, // behind
        {{0, 0, 30}, 1, false},  // beyond the range
        {{20, 0, 10}, 1, false}, // outside the cone
        {{0, 0, 0.5f}, 1, true}, // straddles the near plane
        {{0, 0, 10}, 100, true}, // around everything
    };
    for (const Case& c : cases)
        EXPECT_EQ(spot.isBoxVisible(boxAt(c.centre, c.half)), c.visible) << c.centre.z;
    CBasicLightInfo omni;
    omni.setDefaults();
    omni.precomputeStuff();
    // This box begins at 15 - 2 = 13 and still touches the light; the next begins at 20 - 2 = 18
    // and does not.
    EXPECT_TRUE(omni.isBoxVisible(boxAt({15, 0, 0}, 2)));
    EXPECT_FALSE(omni.isBoxVisible(boxAt({20, 0, 0}, 2)));
}

TEST(LightInfo, TexturesAndCopies) {
    // Starts from an empty list, because the slot count further down relies on it.
    CBasicLightInfo::resetTextureList();
    textureStruct* a = CBasicLightInfo::findTexture("lights\\gobo.tga");
    // Names are matched without regard to case, so this lookup returns the existing entry and
    // takes no new slot.
    EXPECT_EQ(CBasicLightInfo::findTexture("LIGHTS\\GOBO.TGA"), a);
    EXPECT_NE(CBasicLightInfo::findTexture("lights\\other.tga"), a);
    textureStruct *projected, *falloff;
    CBasicLightInfo::getDefaultLightTextures(eLightOmni, &projected, &falloff);
    EXPECT_STREQ(projected->name, "lights\\default_spot.tga");
    EXPECT_STREQ(falloff->name, "lights\\default_omni_falloff.tga");
    CBasicLightInfo::getDefaultLightTextures(eLightFakeSpot, &projected, &falloff);
    EXPECT_STREQ(projected->name, "lights\\default_fake_spot.tga");
    EXPECT_STREQ(falloff->name, "lights\\default_fake_spot_falloff.tga");
    CStrList errors, warnings;
    {
        // Without their files the stock textures do not cache; with them they do.
        if (!slotList) initTexture(2048);
        testsupport::TestDisc disc;
        disc.mount();
        EXPECT_FALSE(CBasicLightInfo::cacheDefaultLightTextures(errors, warnings));
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        // Mounted again after the files are written, before the second attempt at caching.
        disc.mount();
        // Drops what the failed attempt may have reported.
        errors.removeAll();
        EXPECT_TRUE(CBasicLightInfo::cacheDefaultLightTextures(errors, warnings));
    }

    CBasicLightInfo owner;
    owner.setDefaults();
    owner.ownedCopy = new textureStruct;
    std::snprintf(owner.ownedCopy->name, sizeof(owner.ownedCopy->name), "copy.tga");
    const CBasicLightInfo& itself = owner;
    // An assignment that released the old copy before reading its source would lose the texture
    // here.
    owner = itself; // nothing changes
    ASSERT_NE(owner.ownedCopy, nullptr);
    CBasicLightInfo other;
    other.setDefaults();
    other = owner;
    ASSERT_NE(other.ownedCopy, nullptr);
    // The copy is duplicated rather than shared, so each light has a texture of its own to
    // release.
    EXPECT_NE(other.ownedCopy, owner.ownedCopy);
    EXPECT_STREQ(other.ownedCopy->name, "copy.tga");
    for (int i = 2; i < CBasicLightInfo::kTextureSlots; ++i) { // two slots are taken above
        char name[32];
        std::snprintf(name, sizeof(name), "t%d", i);
        CBasicLightInfo::findTexture(name);
    }
    // The default textures fetched above take no slot: the loop could fill the remainder without
    // failing, and only this name is one too many.
    EXPECT_EXIT(CBasicLightInfo::findTexture("one more"), testing::ExitedWithCode(host::kExitFatal),
                "CBasicLightInfo::findTexture - no free texture slots");
    CBasicLightInfo::resetTextureList();
}

TEST(DynamicLightQueue, KeepsWhatTheFrameNeeds) {
    CDynamicLightQueue& q = *gDynamicLightQueue;
    EXPECT_EQ(gDynamicLightQueue, &theDynamicLightQueue);
    // The queue is global, so it is emptied here and again at the end; setting the count is
    // enough.
    q.count = 0;
    const CVector at(1, 2, 3);
    // The cut-off for tiny glows lies between this radius, which is dropped, and 0.01, which is
    // kept.
    q.addGlowNextFrame(&at, 0.005f, 0xFF0000, 0, 0, 0);
    EXPECT_EQ(q.count, 0);
    q.addGlowNextFrame(&at, 0.01f, 0xFF0000, 0, 0, 0);
    EXPECT_EQ(q.count, 1);
    // A radius that is not a number is dropped too, so the count stays at 1.
    q.addGlowNextFrame(&at, std::nanf(""), 0xFF0000, 0, 0, 0);
    EXPECT_EQ(q.count, 1);
    // A glow lighting the world only casts set shadows alone.
    q.addGlowNextFrame(&at, 4.0f, 0x00FF00, 1, 1, 1);
    // Index 1, since the glow of radius 0.01 holds index 0.
    const CDynamicLightInfo& glow = q.lights[1];
    EXPECT_EQ(glow.lightSetFlag, 1);
    EXPECT_EQ(glow.lightActorFlag, 0);
    EXPECT_EQ(glow.castSetShadows, 1);
    EXPECT_EQ(glow.castActorShadows, 0);
    EXPECT_EQ(glow.blendMode, 1);
    EXPECT_EQ(glow.falloffTexture, &CBasicLightInfo::omniFalloffTex);
    // The radius reaches out from the position: 1 + 4 = 5.
    EXPECT_NEAR(glow.worldBox.max.x, 5.0f, 1e-5f);
    // With the last argument 0 the shadows extend to actors, and a blend argument of 7 is stored
    // as 2.
    q.addGlowNextFrame(&at, 4.0f, 0x00FF00, 7, 1, 0);
    EXPECT_EQ(q.lights[2].blendMode, 2);
    EXPECT_EQ(q.lights[2].castActorShadows, 1);

    // The short spot: range 255, white; its box is computed when it is queued.
    const CEulerAngles ahead(0, 0, 0);
    q.addSpotNextFrame(&at, &ahead, 36.0f, nullptr, 0, nullptr);
    const CDynamicLightInfo& spot = q.lights[3];
    EXPECT_EQ(spot.lightType, eLightSpot);
    EXPECT_EQ(spot.fallOff, 255.0f);
    EXPECT_EQ(spot.color, 0xFFFFFFFFu);
    EXPECT_EQ(spot.blendMode, 0);
    EXPECT_FLOAT_EQ(spot.size.z, 255.0f);
    // The width follows from the focal length as in the round trip above: 36 * 255 / 36 = 255.
    EXPECT_FLOAT_EQ(spot.size.x, 255.0f);
    // With zero angles the spot points along +z from z = 3, so its far end is near 258.
    EXPECT_GT(spot.worldBox.max.z, 250.0f);
    EXPECT_EQ(spot.castActorShadows, 0);

    while (q.count < CDynamicLightQueue::kMaxLights) q.addGlowNextFrame(&at, 1.0f, 0, 0, 0, 0);
    q.addGlowNextFrame(&at, 9.0f, 0, 0, 0, 0); // the 257th is dropped
    EXPECT_EQ(q.count, CDynamicLightQueue::kMaxLights);
    // The last entry still has falloff 1 and not 9, so a full queue drops the newcomer instead of
    // overwriting.
    EXPECT_EQ(q.lights[255].fallOff, 1.0f);
    q.count = 0;
}
} // namespace render_light_info_test
