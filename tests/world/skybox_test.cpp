// The sky box and the set's render state: the sky block of every layer kind,
// failed and surplus layers, slots, fades, angles, lightning, the layers'
// motion and stars; fog and ambient ramps, the moon and the probe search.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "fuzz/harnesses/skybox_fuzz.h"
#include "render/mini3d.h"
#include "tests/support/replay_deadline.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"
#include "world/skybox.h"

namespace world_skybox_test {
namespace {

using testsupport::buildSetFile;
using testsupport::buildSkyBlock;
using testsupport::makeFloorRoom;
using testsupport::SetDesc;
using testsupport::SetSkyLayer;

constexpr float kPi = 3.14159265f;

// Only the type is chosen here. The other fields keep the defaults of SetSkyLayer, and several
// tests below check those defaults after a round trip through the writer and the loader.
SetSkyLayer layerOf(int type) {
    SetSkyLayer l;
    l.type = type;
    return l;
}

// Reads the block into the sky box; false with the message.
bool readSky(const std::string& bytes, std::string* message = nullptr) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    const bool ok = gSkyBox->loadChecked(in, error);
    // The error text can be a null pointer, and building a std::string from null is undefined, so
    // null becomes an empty message.
    if (message) *message = error.c_str() ? error.c_str() : "";
    return ok;
}

// The sky box and the portal set are globals shared by every test in the program, and reading a
// sky block also writes the moon into the portal set. Both are therefore emptied before a test, so
// it starts clean whatever ran earlier, and again after it.
class SkyBoxTest : public testing::Test {
protected:
    void SetUp() override {
        gPortalSet->unload();
        gSkyBox->reset();
    }
    void TearDown() override {
        gPortalSet->unload();
        gSkyBox->reset();
    }
};

TEST_F(SkyBoxTest, EveryLayerKindIsReadWithItsBlocks) {
    SetDesc d;
    SetSkyLayer dome = layerOf(1);
    dome.textureName = "sky\\night";
    dome.baseOpacity = 0.5f;
    dome.position = {1, 2, 3};
    dome.spinRate = {0, 0.25f, 0};
    SetSkyLayer board = layerOf(2);
    board.rotationInitial = {0.1f, 0.2f, 0.3f};
    board.distance = 500;
    board.halfWidth = 40;
    SetSkyLayer cloud = layerOf(3);
    cloud.start = {0, 300, 0};
    cloud.velocity = {2, 0, 1};
    cloud.radius = 800;
    cloud.fadeDistance = 900;
    SetSkyLayer stars = layerOf(4);
    stars.starCount = 256;
    SetSkyLayer model = layerOf(5);
    model.modelName = "sky\\moon";
    model.materialName = "moonlit";
    // The position in this list decides the slot. The five layers stand in order of type 1 to 5,
    // which is why the loop below can expect type slot + 1.
    d.skyLayers = {dome, board, cloud, stars, model};
    // The length of (0, -3, 4) is 5, so the set must end up with (0, -0.6, 0.8).
    d.moonDir = {0, -3, 4};
    d.moonColor = {10, 20, 30};
    // Only three of the fifty settings are given. The last check of this test shows that the
    // writer fills the others with their index modulo 3, so entry 49 reads back as 1.
    d.skySettings = {2, 2, 1};
    ASSERT_TRUE(readSky(buildSkyBlock(d)));
    const CSkyBox& sky = *gSkyBox;
    EXPECT_TRUE(sky.allLayersLoaded);
    EXPECT_FALSE(sky.isEmpty());
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(sky.GetLayerType(slot), slot + 1);
        EXPECT_TRUE(sky.GetLayer(slot)->inUse);
        EXPECT_TRUE(sky.GetLayer(slot)->shown);
    }
    SkyBoxLayerInfo* l = sky.GetLayer(0);
    EXPECT_STREQ(l->GetCommon()->texture.name, "sky\\night");
    EXPECT_EQ(l->GetCommon()->baseOpacity, 0.5f);
    EXPECT_EQ(l->GetPosition()->position, CVector(1, 2, 3));
    // The dome was given no model name above, so this is the default name carried through the
    // block.
    EXPECT_STREQ(l->GetModel()->modelName, "sky\\dome");
    EXPECT_EQ(l->GetSpin()->rate.y, 0.25f);
    // An accessor for a part that the layer's kind does not have returns null, so callers must
    // test the pointer or know the kind.
    EXPECT_EQ(l->GetTranslation(), nullptr);
    l = sky.GetLayer(1);
    EXPECT_EQ(l->GetWorldRotation()->distance, 500.0f);
    EXPECT_EQ(l->GetWorldRotation()->initial.heading, 0.2f);
    EXPECT_EQ(l->GetSize()->halfWidth, 40.0f);
    l = sky.GetLayer(2);
    EXPECT_EQ(l->GetTranslation()->velocity, CVector(2, 0, 1));
    EXPECT_EQ(l->GetTranslation()->radius, 800.0f);
    EXPECT_EQ(l->GetFade()->fadeDistance, 900.0f);
    // halfHeight was never set for the cloud, so 10 is the written default.
    EXPECT_EQ(l->GetSize()->halfHeight, 10.0f);
    EXPECT_EQ(sky.GetLayer(3)->GetStars()->starCount, 256);
    EXPECT_STREQ(sky.GetLayer(3)->GetCommon()->texture.name, "");
    EXPECT_STREQ(sky.GetLayer(4)->GetModel()->modelName, "sky\\moon");
    EXPECT_STREQ(sky.GetLayer(4)->GetCommon()->materialName, "moonlit");
    // Slot 5 is a valid index with nothing in it, while -1 and 50 lie just outside the slots 0 to
    // 49. All three give null, not an access outside the array.
    EXPECT_EQ(sky.GetLayer(5), nullptr);
    EXPECT_EQ(sky.GetLayer(-1), nullptr);
    EXPECT_EQ(sky.GetLayer(50), nullptr);
    // The moon goes to the set, its direction normalised.
    EXPECT_FLOAT_EQ(gPortalSet->moonDir.y, -0.6f);
    EXPECT_FLOAT_EQ(gPortalSet->moonDir.z, 0.8f);
    int r, g, b;
    gPortalSet->getMoonColor(&r, &g, &b);
    // Each part is below 100, so the three share one number without overlapping: 10 * 10000 + 20 *
    // 100 + 30 = 102030.
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
    EXPECT_EQ(sky.layerSkySetting[1], 2);
    EXPECT_EQ(sky.layerSkySetting[2], 1);
    EXPECT_EQ(sky.layerSkySetting[49], 49 % 3);
}

TEST_F(SkyBoxTest, FailedAndSurplusLayersAreReadPastAndDropped) {
    SetDesc d;
    SetSkyLayer noModel = layerOf(1);
    // A dome needs a model, so an empty name makes this layer fail by its content although its
    // bytes are complete.
    noModel.modelName.clear();
    SetSkyLayer tooManyStars = layerOf(4);
    // One more than the 256 stars that the test above loads, so this sits just past the limit.
    tooManyStars.starCount = 257;
    // Types 9 and 0 are no layer kinds. The good model layer comes last, so it can only arrive in
    // slot 4 if the reader has kept its place in the stream through all four failures.
    d.skyLayers = {noModel, tooManyStars, layerOf(9), layerOf(0), layerOf(5)};
    d.moonColor = {1, 2, 3};
    // A layer that fails does not fail the block: the read still returns true, and only
    // allLayersLoaded reports the loss.
    ASSERT_TRUE(readSky(buildSkyBlock(d)));
    EXPECT_FALSE(gSkyBox->allLayersLoaded);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(gSkyBox->GetLayer(slot), nullptr) << slot;
    EXPECT_EQ(gSkyBox->GetLayerType(4), 5) << "the layer after the failed ones starts in place";
    EXPECT_EQ(gPortalSet->moonColor[2], 3);

    // 52 layers: slots 0 to 49 filled, the last two read past by their sizes.
    SetDesc surplus;
    surplus.skyLayers.assign(52, layerOf(3));
    // The two surplus layers are of different kinds, so each has to be passed by the size of its
    // own kind. A single fixed skip would lose the place.
    surplus.skyLayers[51] = layerOf(5);
    surplus.skySettings.assign(50, 7);
    ASSERT_TRUE(readSky(buildSkyBlock(surplus)));
    EXPECT_FALSE(gSkyBox->allLayersLoaded);
    EXPECT_EQ(gSkyBox->GetLayerType(49), 3);
    EXPECT_EQ(gSkyBox->layerSkySetting[49], 7);

    // A block that runs past the stream fails, whichever field it ends in.
    const std::string whole = buildSkyBlock(surplus);
    // The cuts fall inside the first word, early among the layers, a thousand bytes before the end
    // and one byte before the end. The last shows that even the final field must be complete.
    for (size_t cut : {size_t{2}, size_t{100}, whole.size() - 250 * 4, whole.size() - 1}) {
        std::string message;
        EXPECT_FALSE(readSky(whole.substr(0, cut), &message)) << cut;
        EXPECT_EQ(message, "Unexpected end of file") << cut;
    }
    // Through the set loader: a sky that fails leaves no set.
    SetDesc set;
    set.rooms.push_back(makeFloorRoom("basin", 0, 0, 2, 10, 0));
    // This time the sky block is embedded in a whole set file, so it is the set loader that hands
    // the stream on to the sky box.
    set.skyLayers = {layerOf(2), layerOf(4)};
    const std::string file = buildSetFile(set);
    CInStreamMemory in(file.data(), static_cast<int>(file.size()));
    DynamicString error;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal)) << error.c_str();
    EXPECT_EQ(gSkyBox->GetLayerType(1), 4);
    // The unload is made here so its effect on the sky can be checked before the fixture resets
    // the sky box itself. TearDown then unloads an already empty set, which has to be harmless.
    gPortalSet->unload();
    EXPECT_TRUE(gSkyBox->isEmpty()) << "unloading the set frees the sky";
}

TEST_F(SkyBoxTest, ABaseOpacityIsANumberHeldToZeroToOne) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Infinities and NaN make the layer fail, while finite values outside the range are clamped
    // and load. The alpha is the kept opacity times 255, truncated: 0.5 gives 127.5 and so 127.
    const struct {
        float given;
        bool loads;
        float kept;
        uint32_t starAlpha;
    } cases[] = {
        {kInf, false, 0, 0},
        {-kInf, false, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), false, 0, 0},
        {1.0f, true, 1.0f, 255},
        {std::nextafter(1.0f, 2.0f), true, 1.0f, 255},
        {1e10f, true, 1.0f, 255},
        {0.5f, true, 0.5f, 127},
        {0.0f, true, 0.0f, 0},
        {-1e-7f, true, 0.0f, 0},
        {-1e10f, true, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SetDesc d;
        // Slot 0 carries the value under test. The billboard behind it shows that refusing the
        // first layer does not disturb the next one.
        d.skyLayers = {layerOf(4), layerOf(2)};
        d.skyLayers[0].baseOpacity = c.given;
        d.skyLayers[1].baseOpacity = 0.25f;
        ASSERT_TRUE(readSky(buildSkyBlock(d))) << c.given;
        EXPECT_EQ(gSkyBox->allLayersLoaded, c.loads) << c.given;
        EXPECT_EQ(gSkyBox->GetLayerType(1), 2) << "the next layer loads either way";
        SkyBoxLayerInfo* l = gSkyBox->GetLayer(0);
        // The layer must exist exactly when the case is expected to load. The assertion ends the
        // test on a mismatch, so the null check below skips only the expected failures.
        ASSERT_EQ(l != nullptr, c.loads) << c.given;
        if (!l) continue;
        EXPECT_EQ(l->GetCommon()->baseOpacity, c.kept) << c.given;
        // The loaded base opacity takes effect through reinit, which copies it to the working
        // opacity and writes it into the star vertices. The two checks after this read those
        // results.
        gSkyBox->reinit();
        EXPECT_EQ(l->opacity, c.kept) << c.given;
        // Alpha is the top byte of the vertex colour, so the shift by 24 isolates it.
        EXPECT_EQ(l->GetStars()->vertices[0].color >> 24, c.starAlpha) << c.given;
    }
}

// Scripts fade and flash the sky to any value: whatever the opacity, the drawn
// alpha stays a byte and a value that is no number draws nothing.
TEST_F(SkyBoxTest, AnyOpacityDrawsAsAnAlphaByte) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Unlike a base opacity read from a file, nothing is refused here. Positive infinity saturates
    // at 255, negative infinity at 0, and NaN, which fails every ordered comparison, must still
    // come out as 0.
    const struct {
        float opacity;
        uint32_t alpha;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-kInf, 0},
        {-1e10f, 0},
        {-1e-7f, 0},
        {0.0f, 0},
        {0.5f, 127},
        {1.0f, 255},
        {std::nextafter(1.0f, 2.0f), 255},
        {1e10f, 255},
        {kInf, 255},
    };
    SetDesc d;
    d.skyLayers = {layerOf(4)};
    ASSERT_TRUE(readSky(buildSkyBlock(d)));
    SkyBoxLayerInfo* l = gSkyBox->GetLayer(0);
    ASSERT_NE(l, nullptr);
    for (const auto& c : cases) {
        // The conversion is checked on its own first and then through the star vertices.
        // skyAlphaBits returns the alpha already shifted into the top byte, with the colour bits
        // zero.
        EXPECT_EQ(skyAlphaBits(c.opacity), c.alpha << 24) << c.opacity;
        // The second argument asks for a colour-only update, so the stars stay where they are and
        // only their vertex colours change.
        l->GetStars()->ReInit(c.opacity, true);
        EXPECT_EQ(l->GetStars()->vertices[0].color >> 24, c.alpha) << c.opacity;
    }
}

TEST_F(SkyBoxTest, SetLayerTypeKeepsALayerOfTheSameType) {
    CSkyBox& sky = *gSkyBox;
    EXPECT_TRUE(sky.isEmpty());
    EXPECT_FALSE(sky.SetLayerType(-1, 1));
    EXPECT_FALSE(sky.SetLayerType(50, 1));
    ASSERT_TRUE(sky.SetLayerType(3, 2));
    SkyBoxLayerInfo* first = sky.GetLayer(3);
    // A value that a new layer would not have, so the checks below can tell a kept layer from one
    // built again at the same address.
    first->opacity = 0.25f;
    EXPECT_TRUE(sky.SetLayerType(3, 2));
    EXPECT_EQ(sky.GetLayer(3), first);
    EXPECT_EQ(sky.GetLayer(3)->opacity, 0.25f);
    // A different type gives a fresh layer with opacity 0. The pointer in first must not be used
    // from here on, which is why the layer is fetched again.
    EXPECT_TRUE(sky.SetLayerType(3, 3));
    EXPECT_EQ(sky.GetLayerType(3), 3);
    EXPECT_EQ(sky.GetLayer(3)->opacity, 0.0f);
    // Type 6 is no layer kind. The call returns false, yet it also drops the layer that was there:
    // slot 3 was the only one filled, and the sky is empty afterwards.
    EXPECT_FALSE(sky.SetLayerType(3, 6));
    EXPECT_TRUE(sky.isEmpty());
}

TEST_F(SkyBoxTest, FadesRunToTheirTargetAndAFadeToNothingIsForGood) {
    SetDesc d;
    d.skyLayers = {layerOf(2), layerOf(2)};
    ASSERT_TRUE(readSky(buildSkyBlock(d)));
    CSkyBox& sky = *gSkyBox;
    // Loading alone does not bring the layers to their base opacity. After this call both stand at
    // the default of 1, where the fades start.
    sky.reinit();
    SkyBoxLayerInfo* gone = sky.GetLayer(0);
    SkyBoxLayerInfo* half = sky.GetLayer(1);
    ASSERT_EQ(gone->opacity, 1.0f);
    gone->SetFade(0.5f, 0.0f); // no time: nothing starts
    EXPECT_EQ(gone->fadeTime, 0.0f);
    EXPECT_EQ(gone->opacity, 1.0f);
    gone->SetFade(0.0f, 2.0f);
    half->SetFade(0.5f, 2.0f);
    // Three steps make 1.5 of the 2 seconds. The second layer has then covered three quarters of
    // the way from 1 to 0.5, which is 1 - 0.375 = 0.625, and the first is not yet at zero and so
    // still in use.
    for (int step = 0; step < 3; ++step) sky.process(0.5f);
    EXPECT_TRUE(gone->inUse);
    EXPECT_FLOAT_EQ(half->opacity, 0.625f);
    // The fourth step uses up the fade time. The target is then assigned, not approached, so the
    // exact comparisons below hold without a tolerance.
    sky.process(0.5f);
    EXPECT_EQ(half->opacity, 0.5f) << "exactly the target";
    EXPECT_EQ(half->fadeTime, 0.0f);
    EXPECT_TRUE(half->inUse);
    // Reaching an opacity of zero by a fade retires the layer: inUse and shown are both cleared.
    // The other layer ended at 0.5 and stays in use.
    EXPECT_FALSE(gone->inUse);
    EXPECT_FALSE(gone->shown);
    EXPECT_EQ(gone->opacity, 0.0f);
    // Showing the layer again sets only this flag. inUse stays false, so reinit does not give the
    // layer its base opacity back.
    gone->shown = true; // the script's showLayer
    sky.reinit();
    EXPECT_FALSE(gone->inUse) << "re-initialising does not bring it back";
    EXPECT_EQ(gone->opacity, 0.0f);
}

TEST_F(SkyBoxTest, AnglesTurnGraduallyUnlessSlammedAndLightningRunsOut) {
    CSkyBox& sky = *gSkyBox;
    // Without the slam flag only the target angles change, and process moves the current angles
    // towards them.
    sky.setAngles(0.1f, 0.2f, kPi / 2, false); // pitch, bank, heading
    EXPECT_EQ(sky.targetAngles.heading, kPi / 2);
    EXPECT_EQ(sky.targetAngles.bank, 0.2f);
    EXPECT_EQ(sky.currentAngles.heading, 0.0f);
    sky.process(1.0f / 30.0f);
    EXPECT_GT(sky.currentAngles.heading, 0.0f);
    // One frame of a thirtieth of a second allows 0.2 / 30, about 0.0067 radians, of the quarter
    // turn asked for. The small extra term only absorbs float rounding.
    EXPECT_LE(sky.currentAngles.heading, 0.2f / 30.0f + 1e-7f) << "at most 0.2 radians a second";
    sky.setAngles(0.1f, 0.2f, kPi / 2, true);
    EXPECT_EQ(sky.currentAngles.heading, kPi / 2);
    EXPECT_EQ(sky.currentAngles.pitch, 0.1f);

    sky.setLightning(0.1f, 0.2f, 0.3f);
    // The three durations are added into one remaining time, 0.1 + 0.2 + 0.3 = 0.6 seconds.
    EXPECT_FLOAT_EQ(sky.lightningTime, 0.6f);
    sky.process(0.5f);
    EXPECT_GT(sky.lightningTime, 0.0f);
    // About 0.1 seconds are left and half a second is taken off. The time must stop at exactly
    // zero and not turn negative.
    sky.process(0.5f);
    EXPECT_EQ(sky.lightningTime, 0.0f);
}

TEST_F(SkyBoxTest, LayersSpinWrapDriftAndFadeWithDistance) {
    SkyBoxLayerSpinning spin;
    // The rates have opposite signs, so the wrap is exercised at both ends of the range. Forty
    // steps of half a second turn 20 radians each way, more than three full turns.
    spin.rate = CVector(1, -1, 0);
    for (int i = 0; i < 40; ++i) {
        spin.Process(0.5f);
        EXPECT_LE(std::fabs(spin.current.pitch), kPi);
        EXPECT_LE(std::fabs(spin.current.heading), kPi);
    }

    SkyBoxLayerCloud cloud;
    cloud.translation.start = CVector(0, 300, 0);
    cloud.translation.velocity = CVector(10, 0, 0);
    cloud.translation.radius = 100;
    cloud.fade.fadeDistance = 100;
    // The cloud is built directly and not by the sky box, so it must be initialised by hand before
    // Process. This puts it at its start position with full opacity.
    cloud.ReInit();
    EXPECT_EQ(cloud.fade.opacity, 1.0f);
    // Five seconds at 10 feet a second put it 50 feet out, and 1 - 50 / 100 = 0.5.
    cloud.Process(5.0f);
    EXPECT_FLOAT_EQ(cloud.fade.opacity, 0.5f) << "halfway out, half its opacity";
    // The cloud would now be at 105, so it comes back on the opposite rim, at -100 exactly and not
    // at -95. The distance is horizontal: the height of 300 alone exceeds the radius and takes no
    // part.
    cloud.Process(5.5f); // 105 feet out: past the radius
    EXPECT_NEAR(cloud.translation.current.x, -100.0f, 1e-3f);
    EXPECT_EQ(cloud.translation.current.y, 300.0f);
    cloud.Process(1.0f);
    EXPECT_NEAR(cloud.translation.current.x, -90.0f, 1e-3f) << "and keeps drifting";
    SkyBoxLayerFading fade;
    fade.fadeDistance = 100;
    // At the fade distance itself the opacity is already exactly zero.
    fade.Update(100);
    EXPECT_EQ(fade.opacity, 0.0f);
}

// Takes only the position of a vertex, so stars can be compared for movement while their colours
// change.
CVector starCorner(const SkyBoxLayerStars& s, int i) {
    return {s.vertices[i].x, s.vertices[i].y, s.vertices[i].z};
}

TEST_F(SkyBoxTest, ASetSourceNamesAnUntexturedStarField) {
    SetDesc d;
    std::string error;
    // The source text goes through the set parser and the block writer before the loader sees it,
    // so the star count must survive all three.
    ASSERT_TRUE(testsupport::parseSetSource("room a 0 0 2 10 0\nstarfield 12\n", d, error)) << error;
    ASSERT_TRUE(readSky(testsupport::buildSkyBlock(d)));
    ASSERT_EQ(gSkyBox->GetLayerType(0), eSkyLayerStarField);
    EXPECT_EQ(gSkyBox->GetLayer(0)->GetStars()->starCount, 12);
    EXPECT_STREQ(gSkyBox->GetLayer(0)->GetCommon()->texture.name, "");
    // A star count that is not a number fails the parse instead of counting as zero.
    EXPECT_FALSE(testsupport::parseSetSource("starfield many\n", d, error));
}

TEST_F(SkyBoxTest, StarsAreRedrawnOnlyWhenReinitialised) {
    SkyBoxLayerStarField field;
    field.stars.starCount = 3;
    // The stars are placed with the global random number, so the test sets it to make the field
    // repeatable.
    gRandomNumber = 12345;
    field.ReInit();
    const SkyBoxLayerStars& s = field.stars;
    const CVector first = starCorner(s, 0);
    // Every star is placed at 1000 units from the centre, and the next check keeps this one above
    // an elevation of 0.15 radians, which is a height of about 149.
    EXPECT_NEAR(first.length(), 1000.0f, 0.01f);
    EXPECT_GT(first.y, 1000.0f * std::sin(0.15f));
    EXPECT_EQ(s.vertices[0].color >> 24, 255u);
    // A star is a quad of four vertices, and vertices 0 and 3 are corners of the same star, so
    // they share its colour.
    EXPECT_EQ(s.vertices[0].color, s.vertices[3].color);
    // Each star uses four vertices and six indices. The third star therefore starts at index 2 * 6
    // = 12 and vertex 2 * 4 = 8, and its two triangles share the diagonal from 8 to 10.
    const uint16_t expected[6] = {8, 9, 10, 8, 10, 11};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.indices[12 + k], expected[k]);
    field.stars.ReInit(0.5f, true);
    EXPECT_EQ(starCorner(s, 0), first) << "a colour-only update keeps the stars";
    EXPECT_EQ(s.vertices[0].color >> 24, 127u);
    gRandomNumber = 12345;
    field.ReInit();
    EXPECT_EQ(starCorner(s, 0), first) << "the same seed, the same sky";
    // The random number is not set again here, so the sequence runs on and the stars land
    // elsewhere.
    field.ReInit();
    EXPECT_NE(starCorner(s, 0), first) << "a new sky";
}

// --- render state --------------------------------------------------------------------------

// A new set has no ambient light, no moon ambient and fog from 0 to 255 at
// full strength, with no ramp running, whatever its storage held before.
TEST(PortalSetDefaults, ANewSetHasNoLightAndTheDefaultFog) {
    // Two fills are needed because one could hide a member that the constructor leaves alone.
    // Zeroed memory would pass for an initialised ambient or colour, while the 0xAB pattern shows
    // up in any of them.
    for (const unsigned char fill : {0x00, 0xAB}) {
        auto storage = std::make_unique<unsigned char[]>(sizeof(CPortalSet));
        std::memset(storage.get(), fill, sizeof(CPortalSet));
        // Placement new runs the constructor on the prepared bytes without allocating, so a member
        // it does not set would keep the fill pattern.
        CPortalSet* set = new (storage.get()) CPortalSet;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(set->ambient[i], 0.0f) << int(fill);
            EXPECT_EQ(set->ambientTarget[i], 0.0f) << int(fill);
            EXPECT_EQ(set->moonAmbient[i], 0.0f) << int(fill);
            EXPECT_EQ(set->fogColor[i], 0) << int(fill);
            EXPECT_EQ(set->fogTargetColor[i], 0) << int(fill);
        }
        EXPECT_EQ(set->ambientRampTime, 0.0f);
        EXPECT_EQ(set->fogRampTime, 0.0f);
        int r, g, b;
        float begin, end, max;
        set->getFog(&r, &g, &b, &begin, &end, &max);
        EXPECT_EQ(begin, 0.0f);
        EXPECT_EQ(end, 255.0f);
        EXPECT_EQ(max, 1.0f);
        EXPECT_EQ(set->fogTargetBegin, 0.0f);
        EXPECT_EQ(set->fogTargetEnd, 255.0f);
        EXPECT_EQ(set->fogTargetMax, 1.0f);
        // The unique_ptr owns plain bytes and knows nothing of the object in them, so the
        // destructor is called by hand before the storage is released at the end of the pass.
        set->~CPortalSet();
    }
}

TEST_F(SkyBoxTest, FogAndAmbientTakeTheirTargetsAtOnceOrByRamp) {
    CPortalSet& set = *gPortalSet;
    // The last argument is the ramp time. Zero applies the values at once, and this call sets the
    // known state from which the cases below start.
    set.setFog(10, 20, 30, 5, 100, 0.5f, 0);
    struct Case {
        int r, g, b;
        float begin, end, max;
        int wantR;
        float wantBegin, wantMax;
    };
    // The cases build on each other and must run in this order: -1 leaves a part as it is, so the
    // second case still expects the maximum of 1 that the first one left behind.
    const Case cases[] = {
        {-1, -1, -1, -1, -1, 2.0f, 10, 5, 1.0f}, // only the maximum, clamped
        {40, -1, -1, 8, -1, -1, 40, 8, 1.0f},
    };
    for (const Case& c : cases) {
        set.setFog(c.r, c.g, c.b, c.begin, c.end, c.max, 0);
        int r, g, b;
        float begin, end, max;
        set.getFog(&r, &g, &b, &begin, &end, &max);
        EXPECT_EQ(r, c.wantR);
        EXPECT_EQ(g, 20);
        EXPECT_EQ(begin, c.wantBegin);
        EXPECT_EQ(end, 100.0f);
        EXPECT_EQ(max, c.wantMax);
    }
    // A 2 s ramp in steps of 0.5 s: truncated colour steps, snapped on the 4th.
    set.setFog(0, 20, 30, 8, 100, 1, 0);
    // Only red gets a new target. A quarter, a half and three quarters of 9 are 2.25, 4.5 and
    // 6.75, seen as 2, 4 and 6 before the fourth step lands on 9.
    set.setFog(9, -1, -1, -1, -1, -1, 2.0f);
    set.process(0.5f);
    EXPECT_EQ(set.fogColor[0], 2) << "a quarter of 9, truncated";
    set.process(0.5f);
    EXPECT_EQ(set.fogColor[0], 4);
    set.process(0.5f);
    EXPECT_EQ(set.fogColor[0], 6);
    set.process(0.5f);
    EXPECT_EQ(set.fogColor[0], 9);
    EXPECT_EQ(set.fogRampTime, 0.0f);
    // An end ramped below the begin is raised to it every frame.
    set.setFog(-1, -1, -1, -1, 0, -1, 2.0f);
    set.process(0.5f);
    EXPECT_EQ(set.fogEnd, 75.0f);
    set.setFog(-1, -1, -1, 50, -1, -1, 0);
    set.process(0.5f);
    EXPECT_EQ(set.fogEnd, set.fogBegin);

    // A set read earlier leaves its ambient light; -1 keeps a part as it is.
    set.setAmbientLight(0, 0, 0, 0);
    set.setAmbientLight(0.2f, -1, 0.4f, 0);
    EXPECT_EQ(set.ambient[0], 0.2f);
    EXPECT_EQ(set.ambient[1], 0.0f);
    // Red runs from 0.2 to 0.6 in one second and passes 0.4 halfway. Green asks for 2 and ends at
    // 1, and blue is left alone.
    set.setAmbientLight(0.6f, 2.0f, -1, 1.0f);
    set.process(0.5f);
    EXPECT_FLOAT_EQ(set.ambient[0], 0.4f);
    set.process(0.5f);
    EXPECT_EQ(set.ambient[0], 0.6f);
    EXPECT_EQ(set.ambient[1], 1.0f) << "clamped to 1";
    // The portal set outlives this test and unloading does not reset its ambient light, so the
    // default fog and darkness are put back by hand.
    set.setFog(0, 0, 0, 0, 255, 1, 0);
    set.setAmbientLight(0, 0, 0, 0);
}

TEST_F(SkyBoxTest, TheMoonAndTheRoomsAmbient) {
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("inside", 0, 0, 2, 10, 0));
    d.rooms.push_back(makeFloorRoom("outside", 30, 0, 2, 10, 0));
    d.rooms[1].outdoor = true;
    // A black moon with a non-zero moon ambient shows that the outdoor ambient does not depend on
    // the moon's colour.
    d.moonColor = {0, 0, 0};
    d.ambient = {0.25f, 0.25f, 0.25f};
    d.moonAmbient = {0.5f, 0.5f, 0.5f};
    const std::string file = buildSetFile(d);
    CInStreamMemory in(file.data(), static_cast<int>(file.size()));
    DynamicString error;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal)) << error.c_str();
    CPortalSet& set = *gPortalSet;
    float r, g, b;
    set.getAmbientForRoom(1, &r, &g, &b);
    EXPECT_EQ(r, 0.5f) << "outdoors the moon's ambient, though the moon is black";
    // Room 0 is indoors, and -1 and 2 are no rooms of this set. All of them fall back to the set's
    // general ambient, so an unknown room is no error.
    for (int room : {0, -1, 2}) {
        set.getAmbientForRoom(room, &r, &g, &b);
        EXPECT_EQ(r, 0.25f) << room;
    }
    EXPECT_FALSE(set.isMoonActive());
    // A single unit in one colour part is enough to make the moon active.
    set.setMoonColor(0, 0, 1);
    EXPECT_TRUE(set.isMoonActive());
    set.setMoonDir(CVector(2, 0, 0));
    EXPECT_EQ(set.moonDir, CVector(1, 0, 0));
    // A zero vector has no length to divide by, so it is ignored and the stored direction remains
    // a unit vector.
    set.setMoonDir(CVector(0, 0, 0));
    EXPECT_EQ(set.moonDir, CVector(1, 0, 0)) << "a zero direction keeps the last";
}

TEST_F(SkyBoxTest, TheMoonLightsTheWorldFromItsBoxAlongItsDirection) {
    CPortalSet& set = *gPortalSet;
    // The centre of this box is (50, 25, 10). An axis that the moon's direction does not use keeps
    // its centre value, and the used axis takes the face the light comes from: light going down
    // starts at y = 50, light along +x at x = 0.
    set.bounds = {{0, 0, 0}, {100, 50, 20}};
    // A value other than 0 and 1, so the check below would notice if the word were reduced to a
    // plain flag.
    set.moonLightsObjects = 7;
    struct Case {
        int r, g, b;
        CVector dir;
        uint32_t color;
        float intensity;
        CVector position;
    };
    // The colour is scaled to length 255 and its former length divided by 255 becomes the
    // intensity. For (100, 100, 0) each part turns into 180, or 0xB4, with an intensity of about
    // 0.555.
    const Case cases[] = {
        {0, 0, 200, {0, -1, 0}, 0x0000FFu, 200.0f / 255.0f, {50, 50, 10}},
        // 100 / |(100, 100, 0)| * 255 = 180.3..., truncated.
        {100, 100, 0, {1, 0, 0}, 0xB4B400u, std::sqrt(20000.0f) / 255.0f, {0, 25, 10}},
        {0, 0, 0, {0, 0, -1}, 0u, 0.0f, {50, 25, 20}},
    };
    for (const Case& c : cases) {
        set.setMoonColor(c.r, c.g, c.b);
        set.setMoonDir(c.dir);
        CBasicLightInfo light;
        set.getMoon(light);
        EXPECT_STREQ(light.name, "moon");
        EXPECT_EQ(light.lightType, eLightDirectional);
        EXPECT_EQ(light.color, c.color) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(light.intensity, c.intensity);
        EXPECT_FALSE(std::isnan(light.intensity)) << "a black moon divides by nothing";
        EXPECT_EQ(light.position, c.position) << "the box's point nearest the far moon";
        const CEulerAngles want = delta2Orient(c.dir);
        EXPECT_EQ(light.orientation.pitch, want.pitch);
        EXPECT_EQ(light.orientation.heading, want.heading);
        EXPECT_EQ(light.orientation.bank, want.bank);
        // The rotation matrix must agree with the Euler angles beside it, so it is rebuilt here
        // from the expected angles and compared as a whole.
        CMatrix m;
        m.genMatrix(want);
        EXPECT_TRUE(light.rotation == m);
        EXPECT_EQ(light.fallOff, 32767.0f);
        EXPECT_EQ(light.size, CVector(32767, 32767, 32767));
        EXPECT_EQ(light.focalLength, 18.0f);
        EXPECT_EQ(light.aspect, 1.0f);
        EXPECT_EQ(light.nearClip, 1.0f);
        EXPECT_EQ(light.lightActorFlag, 7) << "the set's word as it is";
        EXPECT_EQ(light.castActorShadows, 1);
        EXPECT_EQ(light.castSetShadows, 0);
        EXPECT_EQ(light.baked, 0);
    }
}

TEST_F(SkyBoxTest, FogReachesTheRendererOnlyWithBothSwitchesOn) {
    CPortalSet& set = *gPortalSet;
    set.setFog(10, 20, 30, 5, 100, 0.5f, 0);
    struct Case {
        uint32_t enabled, fogSwitch;
        float begin, end, max;
        int flag;
    };
    // With either switch off, the fog range is pushed out to 1e20 and beyond with a maximum of 0,
    // so the renderer's values themselves describe no visible fog, besides the cleared flag.
    const Case cases[] = {
        {1, 1, 5, 100, 0.5f, 1},
        {0, 1, 1e20f, 1e30f, 0, 0},
        {1, 0, 1e20f, 1e30f, 0, 0},
    };
    for (const Case& c : cases) {
        set.fogEnabled = c.enabled;
        set.fogSwitch = c.fogSwitch;
        // The flag starts as the opposite of the expected value, so a case passes only if applyFog
        // really writes it.
        CMini3D::fogFlag = 1 - c.flag;
        set.applyFog();
        EXPECT_EQ(CMini3D::fogMin, c.begin) << c.enabled << c.fogSwitch;
        EXPECT_EQ(CMini3D::fogMax, c.end);
        EXPECT_EQ(CMini3D::fogMaxValue, c.max);
        EXPECT_EQ(CMini3D::fogFlag, c.flag);
        // The parts 10, 20 and 30 are 0x0A, 0x14 and 0x1E. The colour reaches the renderer in all
        // the cases, also when the fog is off.
        EXPECT_EQ(CMini3D::getFogColor(), 0x0A141Eu);
    }
    // The switches and the renderer's static flag are not part of what the fixture resets, so they
    // are restored here for the tests that follow.
    set.fogEnabled = set.fogSwitch = 1;
    set.setFog(0, 0, 0, 0, 255, 1, 0);
    CMini3D::fogFlag = 0;
}

TEST_F(SkyBoxTest, TheNearestProbeOfTheRoomOrElseOfItsNeighbours) {
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("bare", 0, 0, 2, 10, 0));
    d.rooms.push_back(makeFloorRoom("lit", 30, 0, 2, 10, 0));
    // The first room owns no probes and lists the second as its neighbour, which is the only way a
    // point in it can find one.
    d.rooms[0].adjacentRooms = {1};
    d.rooms[1].probeIndices = {0, 1, 2};
    d.probes.push_back({{31, 2, 5}, "", ""}); // no textures: never the nearest
    d.probes.push_back({{35, 2, 5}, "probe_a", "probe_b"});
    d.probes.push_back({{38, 2, 5}, "probe_a", "probe_b"});
    const std::string file = buildSetFile(d);
    CInStreamMemory in(file.data(), static_cast<int>(file.size()));
    DynamicString error;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal)) << error.c_str();
    ASSERT_TRUE(gPortalSet->finishedLoading(error)) << error.c_str();
    CPortalSet& set = *gPortalSet;
    // With room -1 the room is found from the point. The third probe is about 1.4 away and the
    // second about 4.1.
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(39, 1, 5), -1), &set.probes[2]);
    // The first probe is only 1 away from this point but has no textures, so the second wins at
    // about 4.1.
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(31, 1, 5), 1), &set.probes[1]);
    // The point lies in the room without probes, so the search moves on to the neighbour's, of
    // which the one at x = 35 is the nearest usable.
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(5, 1, 5), -1), &set.probes[1]) << "from the neighbour";
    EXPECT_EQ(set.findLightingProbeForPoint(CVector(5, 1, 5), 2), nullptr) << "no such room";
}

TEST_F(SkyBoxTest, VolumetricFogPointsStayInTheSetsBox) {
    CPortalSet& set = *gPortalSet;
    set.bounds = CBoundingBox3D{{0, 0, 0}, {100, 10, 50}};
    set.volFogEnabled = 1;
    struct Case {
        uint32_t asked;
        int made;
    };
    // A request above 4000 is cut to 4000, but the largest unsigned value makes no points at all
    // instead of being cut.
    for (const Case& c : {Case{5000, 4000}, Case{12, 12}, Case{0, 0}, Case{0xFFFFFFFFu, 0}}) {
        set.volFogCount = c.asked;
        gRandomNumber = 99;
        set.initVolFog();
        EXPECT_EQ(set.volFogPointCount, c.made) << c.asked;
    }
    set.volFogCount = 1;
    set.initVolFog();
    ASSERT_EQ(set.volFogPointCount, 1);
    // The point was placed at random, so it is overwritten with a known position close to two
    // faces of the box.
    set.volFogPoints[0] = CVector(95, 5, 2);
    set.volFogVelocity = CVector(10, 0, -5);
    set.processVolFog(1.0f); // to (105, 5, -3): wrapped by one extent on x and z
    EXPECT_EQ(set.volFogPoints[0], CVector(5, 5, 47));
    set.volFogEnabled = 0;
    set.processVolFog(1.0f);
    EXPECT_EQ(set.volFogPoints[0], CVector(5, 5, 47)) << "switched off: still";
    set.killVolFog();
    EXPECT_EQ(set.volFogPoints, nullptr);
    // The portal set is shared, so the count goes back to 1000 before other tests use it.
    set.volFogCount = 1000;
}

// --- script --------------------------------------------------------------------------------

class SkyBoxScript : public VeskaTestVM {
protected:
    void SetUp() override {
        // The base fixture sets up the machine first, because initClass then registers the sky box
        // with it. TearDown goes the other way round.
        VeskaTestVM::SetUp();
        gSkyBox->reset();
        CSkyBox::initClass();
        ASSERT_TRUE(gSkyBox->SetLayerType(3, eSkyLayerBillboard));
        ASSERT_TRUE(gSkyBox->SetLayerType(4, eSkyLayerDome));
    }
    void TearDown() override {
        gSkyBox->reset();
        VeskaTestVM::TearDown();
    }

    // Calls the method with the object word and then the arguments, each a
    // 4-byte word.
    static EProcessTickResult call(const char* name, CSkyBox* box, std::vector<uint32_t> words,
                                   DynamicString& error) {
        // The object always travels as the first word. A null box is sent as 0, which is how the
        // tests below provoke the null object errors.
        words.insert(words.begin(), box ? toAddr32(box) : 0u);
        // The list is padded with zeros to eight words, so a method that reads more arguments than
        // a test passes still stays inside the buffer.
        words.resize(8, 0u);
        return callVeskaExport(name, words.data(), error);
    }
    // Script arguments are raw 4-byte words, so a float is passed by its bit pattern and not
    // converted to an integer. memcpy does this without breaking the aliasing rules.
    static uint32_t f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    }
};

// These strings are the full export signatures, and the lookup goes by this text, so a change to a
// registered signature has to be repeated here.
constexpr const char* kShow = "void CSkyBox::showLayer{@CSkyBox}(int,bool)";
constexpr const char* kFade = "void CSkyBox::fadeLayer{@CSkyBox}(int,float,float)";
constexpr const char* kFade2 = "void CSkyBox::fadeLayer2{@CSkyBox}(int,float)";
constexpr const char* kLightning = "void CSkyBox::setLightning{@CSkyBox}(float,float,float)";
constexpr const char* kMove = "void CSkyBox::moveBillboard{@CSkyBox}(int,float,float,float,float)";

TEST_F(SkyBoxScript, MethodsReachTheLayersAndTheFlash) {
    DynamicString error;
    SkyBoxLayerInfo& billboard = *gSkyBox->GetLayer(3);
    EXPECT_EQ(call(kShow, gSkyBox, {3, 0}, error), 0);
    EXPECT_FALSE(billboard.shown);
    EXPECT_EQ(call(kShow, gSkyBox, {3, 1}, error), 0);
    EXPECT_TRUE(billboard.shown);
    // fadeLayer only records the target and the time, and the opacity moves later in process.
    // fadeLayer2 has no time argument and sets the opacity directly.
    EXPECT_EQ(call(kFade, gSkyBox, {3, f(0.5f), f(2.0f)}, error), 0);
    EXPECT_EQ(billboard.fadeTarget, 0.5f);
    EXPECT_EQ(billboard.fadeTime, 2.0f);
    EXPECT_EQ(call(kFade2, gSkyBox, {3, f(0.25f)}, error), 0);
    EXPECT_EQ(billboard.opacity, 0.25f);
    EXPECT_EQ(call(kLightning, gSkyBox, {f(1), f(2), f(3)}, error), 0);
    // The total is 1 + 2 + 3 = 6, and the third argument is also kept by itself as the decay.
    EXPECT_EQ(gSkyBox->lightningTime, 6.0f);
    EXPECT_EQ(gSkyBox->lightningDecay, 3.0f);
    // Both a billboard and a dome accept the call and return 0, so the method does not refuse a
    // layer for its kind.
    for (uint32_t slot : {3u, 4u}) {
        EXPECT_EQ(call(kMove, gSkyBox, {slot, f(370), f(10), f(100), f(1)}, error), 0) << slot;
    }
    EXPECT_EQ(billboard.opacity, 0.25f) << "a billboard's move changes nothing";
    EXPECT_EQ(billboard.type, eSkyLayerBillboard);
    // The global holds the sky box's address.
    EXPECT_NE(VeskaVirtualMachine::findExport("@CSkyBox gSkyBox"), nullptr);
    EXPECT_EQ(gSkyBoxScript.get(), gSkyBox);
}

TEST_F(SkyBoxScript, BadSlotsAndNullObjectsRaise) {
    // The messages are compared letter for letter. The bad slot text of fadeLayer2 speaks of
    // fadeLayer, while its null object text carries the 2.
    const struct {
        const char* name;
        const char* badSlot;
        const char* null;
    } methods[] = {
        {kShow, "CSkyBox::showLayer called with invalid layer index.",
         "CSkyBox::showLayer - called on NULL object"},
        {kFade, "CSkyBox::fadeLayer called with invalid layer index.",
         "CSkyBox::fadeLayer - called on NULL object"},
        {kFade2, "CSkyBox::fadeLayer called with invalid layer index.",
         "CSkyBox::fadeLayer2 - called on NULL object"},
        {kMove, "CSkyBox::moveBillboard called with invalid layer index.",
         "CSkyBox::moveBillboard - called on NULL object"},
    };
    SkyBoxLayerInfo& billboard = *gSkyBox->GetLayer(3);
    // The starting values differ from what the calls would write. The words of f(1) are non-zero,
    // so a showLayer that got through would set shown, and a fade would change the opacity or the
    // fade time.
    billboard.shown = false;
    billboard.opacity = 0.0f;
    for (const auto& m : methods) {
        // -1 and 50 are outside the slots, while 7 is a valid index with no layer in it. All three
        // must raise the same message.
        for (int32_t slot : {-1, 50, 7}) {
            DynamicString message;
            EXPECT_EQ(call(m.name, gSkyBox, {static_cast<uint32_t>(slot), f(1), f(1), f(1), f(1)}, message),
                      eProcessTickNativeException)
                << m.name << " " << slot;
            EXPECT_STREQ(message.c_str(), m.badSlot) << slot;
        }
        DynamicString message;
        // Slot 3 holds a layer, so the null object is the only thing wrong with this call.
        EXPECT_EQ(call(m.name, nullptr, {3, f(1), f(1), f(1), f(1)}, message), eProcessTickNativeException);
        EXPECT_STREQ(message.c_str(), m.null);
    }
    DynamicString message;
    // setLightning takes no slot, so it has no place in the table and only its null object case is
    // checked.
    EXPECT_EQ(call(kLightning, nullptr, {f(1), f(1), f(1)}, message), eProcessTickNativeException);
    EXPECT_STREQ(message.c_str(), "CSkyBox::setLightning - called on NULL object");
    EXPECT_FALSE(billboard.shown) << "a refused call changes nothing";
    EXPECT_EQ(billboard.opacity, 0.0f);
    EXPECT_EQ(billboard.fadeTime, 0.0f);
}

TEST(SkyBoxFuzzCorpus, ReplaysEverySeed) {
    // When the variable is set, the seeds are also written to that directory. The replay below
    // does not depend on it and uses the seeds held in memory.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeSkyBoxSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::skyBoxSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // The deadline lives for one pass of the loop, so each seed has its own time limit and its
        // name identifies the seed that ran over.
        const testsupport::ReplayDeadline deadline("skybox seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runSkyBoxFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                    seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace world_skybox_test
