// Light bulbs: the colour blend, the gobo's frames, the flicker's phases and
// their colours, the lightning link, the influences with and without a pivot
// height, the bounding boxes by light type, the model's on and off parts, and
// the extra level tags written and read back, with the gobo count's limit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "actors/litebulb.h"
#include "actors/sign.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "render/light_info.h"
#include "render/model.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/prop_rig.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "world/skybox.h"

namespace actors_litebulb_test {
namespace {

// The fixture caches the lamp under this name, and tests give it to a bulb's modelInstance before
// setup, so both sides must use the same string.
constexpr const char* kLamp = "litebulb_lamp.smf";

// SetUp calls this before each test, but the static flag lets the registration run once per
// process. The class is registered between the virtual machine's init and kill.
void registerBulb() {
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    testsupport::registerActorClass(&CLiteBulb::initClass);
    VeskaVirtualMachine::kill();
}

// Bulbs report their light through the global queue, so the fixture empties it before and after a
// test and reads results from its end. Tests build a bulb with make, change its fields, call setup
// and then step it with queuedAfter; the order matters because setup works from the fields as they
// stand at that moment.
class LiteBulb : public testing::Test {
protected:
    void SetUp() override {
        registerBulb();
        // One white 4 by 4 texture serves under four names, since the tests compare which gobo is
        // chosen and never its pixels. A bulb asks for lights\gobo_a.tga and the disc holds
        // art/lights/gobo_a.tex; a name without such a file makes setup fail, which a later test
        // relies on.
        const std::string tex =
            testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu));
        for (const char* name : {"art/lights/default_spot.tex", "art/lights/default_omni_falloff.tex",
                                 "art/lights/gobo_a.tex", "art/lights/gobo_b.tex"})
            disc.write(name, tex);
        bindRendererWithStockTextures(disc);
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the
        // lamp as cached.
        ASSERT_TRUE(testsupport::cacheLampModel(kLamp));
        // The cache drops a model with its last user: this one keeps it.
        pin.setModelName(kLamp);
        ASSERT_TRUE(pin.cache(error, &warnings, true)) << error.c_str();
        // Counts are compared before and after a frame and lastLight indexes from the end, so a
        // test must not start with lights left by another.
        gDynamicLightQueue->count = 0;
    }
    void TearDown() override { gDynamicLightQueue->count = 0; }
    // The bulb comes back before setup so that a test can still change its fields. The name
    // matters too: setup's error text quotes it.
    std::unique_ptr<CLiteBulb> make(const CVector& at = CVector(0, 10, 0)) {
        auto b = std::make_unique<CLiteBulb>();
        std::strcpy(b->name, "Bulb");
        b->setPos(&at, nullptr);
        return b;
    }
    // The error string is shared by the whole fixture, so it is cleared first; otherwise a message
    // from an earlier expected failure would still be there. Warnings are left to add up.
    bool setup(CLiteBulb& b) {
        error = "";
        return b.setup(error, warnings);
    }
    // Processes one frame and answers whether it queued the light.
    bool queuedAfter(CLiteBulb& b, float dt) {
        // Lights pile up in the queue over a test, so the check is for exactly one more than
        // before, not for a queue that isn't empty.
        const int before = gDynamicLightQueue->count;
        b.process(dt);
        return gDynamicLightQueue->count == before + 1;
    }
    // Needs at least one queued light: with a count of 0 the index would be -1. After a dark frame
    // it still answers the light of the last lit one.
    const CDynamicLightInfo& lastLight() const {
        return gDynamicLightQueue->lights[gDynamicLightQueue->count - 1];
    }
    testsupport::TestDisc disc{"litebulb"};
    DynamicString error;
    CStrList warnings;
    // Declared last, so it is destroyed first, while the disc still exists. Bulbs are locals of
    // the test bodies and are gone before it.
    CModelInstance pin;
};

// Each of the four bytes is blended by itself as a + (b - a) * t, with no carry into its
// neighbour. A t outside 0 to 1 is not clamped itself; the channel is. For t = 2, 128 + 127 * 2 =
// 382 becomes 255 and 128 - 128 * 2 = -128 becomes 0.
TEST_F(LiteBulb, ColoursBlendPerChannelTruncatedAndClamped) {
    const struct {
        unsigned a, b;
        float t;
        unsigned expected;
    } cases[] = {
        {0x00000000u, 0xFFFFFFFFu, 0.0f, 0x00000000u},   {0x00000000u, 0xFFFFFFFFu, 1.0f, 0xFFFFFFFFu},
        {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x7F7F7F7Fu}, // 127.5 truncated
        {0x10203040u, 0x20406080u, 0.5f, 0x18304860u},   {0x80808080u, 0xFF00FF00u, 2.0f, 0xFF00FF00u},
        {0x80808080u, 0xFF00FF00u, -1.0f, 0x01FF01FFu},  // 128 - (127) = 1, 128 + 128 clamps to 255
        {0x00FF0000u, 0x00000000u, 0.999f, 0x00000000u}, // 0.255 truncates to 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLiteBulb::lerpARGB(c.a, c.b, c.t), c.expected)
            << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST_F(LiteBulb, TheGoboRunsThroughItsFramesAndWraps) {
    auto one = make();
    one->advanceGobo(10.0f);
    // Relies on a new bulb having a gobo count of 1; eighty frames' worth of time at 8 a second
    // would otherwise show.
    EXPECT_EQ(one->goboTime, 0.0f) << "one frame never moves";
    auto b = make();
    // With four frames the time stays from 0 up to but not including 4, so the fourth step lands
    // on 4 and becomes 0.
    b->goboCount = 4;
    // Eight frames a second and steps of an eighth: one frame a step, exactly.
    b->goboFPS = 8.0f;
    const float frames[] = {1, 2, 3, 0, 1};
    for (float f : frames) {
        b->advanceGobo(0.125f);
        EXPECT_EQ(b->goboTime, f);
    }
    // The time stands at 1 here; -0.25 s at 8 frames a second is -2, and 1 - 2 = -1 wraps to 3.
    b->advanceGobo(-0.25f);
    EXPECT_EQ(b->goboTime, 3.0f) << "backwards wraps too";

    // The queued light carries the frame at the integer part of the time.
    b->goboList[1].setName("lights\\gobo_a.tga");
    b->goboList[2].setName("lights\\gobo_b.tga");
    b->goboList[3].setName("lights\\gobo_a.tga");
    ASSERT_TRUE(setup(*b)) << error.c_str();
    // Half a frame's step puts the time at 1.5, and the next whole step at 2.5. Frame 1 and then
    // frame 2 are expected, so the fraction is cut and not rounded, and process advances the time
    // before it queues the light.
    b->goboTime = 1.0f;
    ASSERT_TRUE(queuedAfter(*b, 0.0625f));
    // The queue entry points into the bulb's own list, so it can be read only while the bulb
    // lives.
    EXPECT_EQ(lastLight().goboTexture, &b->goboList[1]);
    ASSERT_TRUE(queuedAfter(*b, 0.125f));
    EXPECT_EQ(lastLight().goboTexture, &b->goboList[2]);
}

TEST_F(LiteBulb, AFlickeringLightIsDarkInOffPhasesOfBlack) {
    auto b = make();
    b->useFlicker = true;
    b->onRGB = 0x00F0F0F0u;
    // Equal minimum and maximum leave nothing to chance in a phase's length, so the frames can be
    // listed exactly.
    b->minFlickerOffTime = b->maxFlickerOffTime = 0.5f;
    b->minFlickerOnTime = b->maxFlickerOnTime = 0.25f;
    ASSERT_TRUE(setup(*b)) << error.c_str();
    // The first frame ends the empty starting phase: off for half a second.
    const bool queued[] = {false, false, false, false, true, true, false};
    // The frame that starts a phase counts as its time 0. Off for 0.5 s therefore covers frames 0
    // to 3, on for 0.25 s covers frames 4 and 5, and frame 6 is off again. Steps of an eighth add
    // up without rounding, so no phase slips by a frame.
    for (size_t f = 0; f < std::size(queued); ++f) EXPECT_EQ(queuedAfter(*b, 0.125f), queued[f]) << f;
    // Frame 6 queued nothing, so this is still the light of frame 5.
    EXPECT_EQ(lastLight().color, 0x00F0F0F0u);
    EXPECT_EQ(lastLight().intensity, 1.0f);

    // A grey off colour is lit, blended across each phase when asked.
    auto grey = make();
    // An off phase blends from the on values towards the off values. After 0.25 of 0.5 s, t is
    // 0.5: 0x80 and 0x40 give 0x60, and intensities 2 and 1 give 1.5.
    grey->useFlicker = grey->interpolateFlicker = true;
    grey->onRGB = 0x00808080u;
    grey->offRGB = 0x00404040u;
    grey->onIntensity = 2.0f;
    grey->offIntensity = 1.0f;
    grey->minFlickerOffTime = grey->maxFlickerOffTime = 0.5f;
    ASSERT_TRUE(setup(*grey));
    ASSERT_TRUE(queuedAfter(*grey, 0.125f));
    EXPECT_EQ(lastLight().color, 0x00808080u) << "t = 0 at the phase's start: the on colour";
    EXPECT_EQ(lastLight().intensity, 2.0f);
    ASSERT_TRUE(queuedAfter(*grey, 0.25f));
    EXPECT_EQ(lastLight().color, 0x00606060u) << "half way";
    EXPECT_EQ(lastLight().intensity, 1.5f);

    // Phases of no length blend with t = 1.
    auto flash = make();
    // With both lengths zero, a plain elapsed / length would be 0 / 0, and the NaN would reach the
    // intensity. The two frames also show that the phase changes once a frame, off and then on,
    // and that process does not loop for ever over empty phases.
    flash->useFlicker = flash->interpolateFlicker = true;
    flash->onRGB = 0x00808080u;
    flash->offRGB = 0x00404040u;
    flash->minFlickerOffTime = flash->maxFlickerOffTime = 0.0f;
    flash->minFlickerOnTime = flash->maxFlickerOnTime = 0.0f;
    ASSERT_TRUE(setup(*flash));
    ASSERT_TRUE(queuedAfter(*flash, 0.125f));
    EXPECT_EQ(lastLight().color, 0x00404040u);
    ASSERT_TRUE(queuedAfter(*flash, 0.125f));
    EXPECT_EQ(lastLight().color, 0x00808080u);
    EXPECT_FALSE(std::isnan(lastLight().intensity));

    // Switched off, nothing is lit; nor when the light lights neither the set nor actors.
    flash->activate(false);
    EXPECT_FALSE(queuedAfter(*flash, 0.125f));
    auto unlit = make();
    // Both flags must be 0 for the light to be left out; setting one of them again is enough to
    // queue it, without another setup.
    unlit->lightInfo.lightSetFlag = unlit->lightInfo.lightActorFlag = 0;
    ASSERT_TRUE(setup(*unlit));
    EXPECT_FALSE(queuedAfter(*unlit, 0.125f));
    unlit->lightInfo.lightActorFlag = 1;
    EXPECT_TRUE(queuedAfter(*unlit, 0.125f));
}

TEST_F(LiteBulb, ALightLinkedToLightningShinesOnlyWhileTheSkyFlashes) {
    CSkyBox sky;
    // The bulb reads the flash through the global pointer, so a local sky stands in for it, and
    // the former pointer is kept to be put back at the end.
    CSkyBox* const saved = gSkyBox;
    gSkyBox = &sky;
    auto b = make(CVector(5, 20, 5));
    b->connectToLightning = true;
    ASSERT_TRUE(setup(*b));
    // A linked bulb takes its switch from the lightning level in process, so what is set here is
    // overwritten by the next frame.
    b->activate(true);
    EXPECT_FALSE(queuedAfter(*b, 0.125f)) << "between flashes, whatever activate set";
    EXPECT_FALSE(b->isOn);
    sky.lightningLevel = 0.5f;
    ASSERT_TRUE(queuedAfter(*b, 0.125f));
    EXPECT_EQ(lastLight().intensity, 4.0f);
    // During a flash the bulb may be shifted by up to 0.1 on an axis, so its position is checked
    // with a tolerance. The queued light must match the shifted position exactly, which means the
    // shift is made before the light is queued.
    for (float CVector::*axis : {&CVector::x, &CVector::y, &CVector::z}) {
        EXPECT_LE(std::fabs(b->pos.get().*axis - CVector(5, 20, 5).*axis), 0.1f);
        EXPECT_EQ(lastLight().position.*axis, b->pos.get().*axis);
    }
    sky.lightningLevel = 0.0f;
    EXPECT_FALSE(queuedAfter(*b, 0.125f));
    gSkyBox = saved;
}

// The signs are declared before the bulbs that refer to them through handles, so they outlive
// those bulbs.
TEST_F(LiteBulb, InfluencesMoveTheLightAndLeanItFromThePivot) {
    // Two signs stand in for the followed actors: their world centres are
    // their positions.
    CSign left, right;
    // A box shrunk to the origin adds no offset, which makes a sign's world centre equal to its
    // position.
    CBoundingBox3D point;
    point.min = point.max = CVector(0, 0, 0);
    left.setBoundingBox(point);
    right.setBoundingBox(point);
    const CVector l0(0, 0, 0), r0(2, 0, 0);
    left.setPos(&l0, nullptr);
    right.setPos(&r0, nullptr);
    for (float height : {0.0f, 50.0f}) {
        auto b = make(CVector(1, 30, 0));
        // Slots 0 and 3 are filled and those between left empty: the count and the average must
        // skip gaps and not stop at the first one.
        b->hActor[0] = CEntityHandle<CActor>(&left);
        b->hActor[3] = CEntityHandle<CActor>(&right);
        b->heightOffset = height;
        b->deltaMultiplier = 10.0f;
        const CEulerAngles rest(0.0f, 0.5f, 0.0f);
        b->setPosEulerAngles(nullptr, &rest);
        ASSERT_TRUE(setup(*b)) << error.c_str();
        EXPECT_EQ(b->influencedCount, 2);
        // The rest centre is the average taken at setup, (0 + 2) / 2 = 1 on x. Later movement is
        // measured from it.
        EXPECT_EQ(b->influenceCentre, CVector(1, 0, 0));
        // The right one moves 2 ft along x: the centre moves 1 ft, the light 10.
        const CVector r1(4, 0, 0);
        right.setPos(&r1, nullptr);
        b->process(0.125f);
        // The new position is the rest centre plus the movement times the multiplier: 1 + (2 - 1)
        // * 10 = 11. It does not start from where the bulb was placed, so the height of 30 is gone
        // and y is 0.
        EXPECT_EQ(b->pos.get(), CVector(11, 0, 0)) << height;
        const CEulerAngles a = b->orient.get();
        // The heading given before setup is kept; the lean goes into pitch and bank alone.
        EXPECT_NEAR(a.heading, 0.5f, 1e-5f) << height;
        EXPECT_NEAR(a.pitch, 0.0f, 1e-5f) << height;
        // Seen from 50 ft above the rest centre, 1 ft aside and 50 ft down.
        EXPECT_NEAR(a.bank, height > 0 ? std::atan(1.0f / -50.0f) : 0.0f, 1e-5f) << height;
        EXPECT_EQ(b->lightInfo.position, b->pos.get()) << "the light follows the actor";
        // The sign goes back before the next round, whose setup must find the rest centre at x = 1
        // again.
        right.setPos(&r0, nullptr);
    }
    // Both actors at the pivot's height above the centre: 0 / 0 leans nothing.
    auto b = make();
    b->hActor[0] = CEntityHandle<CActor>(&left);
    ASSERT_TRUE(setup(*b));
    const CVector up(0, 50, 0);
    left.setPos(&up, nullptr);
    b->process(0.125f);
    EXPECT_EQ(b->orient.get().pitch, 0.0f);
    EXPECT_EQ(b->orient.get().bank, 0.0f);
    // The centre rose from 0 to 50, and a multiplier left at its default of 10 gives 500. The
    // placed height of 10 plays no part.
    EXPECT_EQ(b->pos.get(), CVector(0, 500, 0));
    left.setPos(&l0, nullptr);
    // Without influences the centre is the light's own position.
    auto alone = make(CVector(3, 4, 5));
    ASSERT_TRUE(setup(*alone));
    // With no followed actor there is nothing to average, so setup falls back on the bulb's own
    // position.
    EXPECT_EQ(alone->influencedCount, 0);
    EXPECT_EQ(alone->influenceCentre, CVector(3, 4, 5));
}

// Spot and directional boxes start at the light and reach forward along z by the full size, while
// an omni's is centred on it with half the size each way. The spot's half width is its depth times
// k, 20 * 4 = 80. In the first model row the light alone would reach 0.25, and the model widens
// that to 0.5; in the second the light's box is the larger and stays.
TEST_F(LiteBulb, TheBoxFollowsTheLightTypeAndTheModel) {
    const struct {
        int type;
        CVector size;
        bool model;
        CVector lo, hi;
    } cases[] = {
        // A spot's range is its depth and its focal length 36 z / x: k = 4.
        {eLightSpot, {10, 10, 20}, false, {-80, -80, 0}, {80, 80, 20}},
        {eLightDirectional, {4, 6, 8}, false, {-2, -3, 0}, {2, 3, 8}},
        {eLightOmni, {4, 6, 8}, false, {-2, -3, -4}, {2, 3, 4}},
        {eLightOmni, {0.5f, 0.5f, 0.5f}, true, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {eLightOmni, {4, 6, 8}, true, {-2, -3, -4}, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        auto b = make();
        b->lightInfo.lightType = c.type;
        b->lightInfo.size = c.size;
        if (c.model) b->modelInstance.setModelName(kLamp);
        ASSERT_TRUE(setup(*b)) << c.type << ": " << error.c_str();
        EXPECT_EQ(b->boundingBox.min, c.lo) << c.type;
        EXPECT_EQ(b->boundingBox.max, c.hi) << c.type;
    }
    auto bad = make();
    bad->lightInfo.lightType = 9;
    // A type out of range must stop setup with a message naming the bulb and the value.
    EXPECT_FALSE(setup(*bad));
    EXPECT_STREQ(error.c_str(), "CLiteBulb 'Bulb': light type 9 is not 0 to 4");
}

TEST_F(LiteBulb, TheModelsPartsFollowTheSwitchAndItsFlagsFollowTheModel) {
    auto bare = make();
    ASSERT_TRUE(setup(*bare));
    EXPECT_EQ(bare->actorFlags & (CActorBase::eFlagDrawn | 4u), 0u) << "no model: not drawn, not collidable";
    EXPECT_EQ(bare->getModelInstancePtr(), nullptr);

    auto lamp = make();
    lamp->modelInstance.setModelName(kLamp);
    lamp->collisionFlag = 1;
    // Switched off before setup, so setup itself has to show the off part and hide the on part; no
    // frame is processed in this test.
    lamp->isOn = false;
    ASSERT_TRUE(setup(*lamp)) << error.c_str();
    EXPECT_EQ(lamp->actorFlags & (CActorBase::eFlagDrawn | 4u), CActorBase::eFlagDrawn | 4u);
    EXPECT_EQ(lamp->getModelInstancePtr(), &lamp->modelInstance);
    // The part numbers below are used only once this flag is known to be set.
    ASSERT_TRUE(lamp->modelHasOnOffParts);
    EXPECT_FALSE(lamp->modelInstance.getPartStatus(lamp->onPart));
    EXPECT_TRUE(lamp->modelInstance.getPartStatus(lamp->offPart));
    // activate swaps both parts at once, without waiting for process.
    lamp->activate(true);
    EXPECT_TRUE(lamp->modelInstance.getPartStatus(lamp->onPart));
    EXPECT_FALSE(lamp->modelInstance.getPartStatus(lamp->offPart));

    // The editor's default gobo name stands for the stock spot; a gobo that
    // cannot be loaded fails the set-up.
    auto named = make();
    // Setup rewrites the name in the list itself, so the stock name is what a later reader of the
    // field finds.
    named->goboList[0].setName("SPOT_GOBO_DEFAULT.tga");
    ASSERT_TRUE(setup(*named)) << error.c_str();
    EXPECT_STREQ(named->goboList[0].name, "lights\\default_spot.tga");
    auto missing = make();
    // The count is raised to 2 to bring frame 1 into use, so that setup has to load it.
    missing->goboCount = 2;
    missing->goboList[1].setName("lights\\no_such_gobo.tga");
    EXPECT_FALSE(setup(*missing));
}

TEST_F(LiteBulb, TheExtraTagsAreWrittenAndReadBack) {
    auto b = make();
    b->goboCount = 3;
    b->goboList[1].setName("lights\\gobo_a.tga");
    b->goboList[2].setName("lights\\gobo_b.tga");
    b->lightInfo.innerFalloff = 2.5f;
    b->lightInfo.fallOff = 40.0f;
    b->lightInfo.focalLength = 36.0f;
    b->lightInfo.nearClip = 0.5f;
    b->onRGB = 0x00112233u;
    // The stream writes into a fixed buffer filled with zeros. The text is cut at tell() further
    // down so that the unused zeros are not handed to the reader.
    std::string buffer(65536, '\0');
    COutStreamMemory out(buffer.data(), static_cast<int>(buffer.size()));
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("Bulb", error));
    ASSERT_TRUE(b->writeText(writer, error)) << error.c_str();
    ASSERT_TRUE(writer.endBlock(error));
    const std::string text = buffer.substr(0, static_cast<size_t>(out.tell()));
    // Frame 0 was never named here, yet its tag is expected: a tag is written for the frames below
    // the count, named or not.
    for (const char* tag : {"goboCount", "goboList_0", "goboList_2", "lightInfo.innerFalloff",
                            "lightInfo.fallOff", "lightInfo.focalLength", "lightInfo.nearClip"})
        EXPECT_NE(text.find(tag), std::string::npos) << tag;
    EXPECT_EQ(text.find("goboList_3"), std::string::npos) << "frames in use only";

    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    CLiteBulb copy;
    ASSERT_TRUE(reader.beginBlock(nullptr, error)) << error.c_str();
    // A frame's tag is taken only below the count read so far, so goboList_2 coming back also
    // shows that goboCount is written ahead of the frames.
    ASSERT_TRUE(copy.readText(reader, error)) << error.c_str();
    EXPECT_EQ(copy.goboCount, 3);
    EXPECT_STREQ(copy.goboList[2].name, "lights\\gobo_b.tga");
    // These values are exact in binary, so they can be compared without a tolerance after the trip
    // through text.
    EXPECT_EQ(copy.lightInfo.innerFalloff, 2.5f);
    EXPECT_EQ(copy.lightInfo.fallOff, 40.0f);
    EXPECT_EQ(copy.lightInfo.focalLength, 36.0f);
    EXPECT_EQ(copy.lightInfo.nearClip, 0.5f);
    EXPECT_EQ(copy.onRGB, 0x00112233u);
}

// Both ends of the range are allowed: 0 and 32 pass, while -1 and 33 are refused with the value in
// the message.
TEST_F(LiteBulb, TheGoboCountMustLieWithinTheFramesAndFramesFollowIt) {
    const struct {
        const char* tag;
        const char* value;
        bool ok;
        const char* error;
    } rows[] = {
        {"goboCount", "32", true, ""},          {"goboCount", "33", false, "goboCount 33 is outside 0 to 32"},
        {"goboCount", "0", true, ""},           {"goboCount", "-1", false, "goboCount -1 is outside 0 to 32"},
        {"lightInfo.lightMode", "2", true, ""},
    };
    for (const auto& r : rows) {
        // A fresh bulb for each row keeps one row's count from affecting the next.
        auto b = make();
        error = "";
        CInStreamMemory in(r.value, static_cast<int>(std::strlen(r.value)));
        EXPECT_EQ(b->readPropertyText(r.tag, in, error), r.ok) << r.tag << " " << r.value;
        if (!r.ok) {
            EXPECT_STREQ(error.c_str(), r.error);
        }
    }
    // A frame is read by its own tag only below the count read so far.
    auto b = make();
    const char count[] = "2", name[] = "lights\\gobo_a.tga";
    // The lengths leave out the terminating zero, so the stream holds the value's characters
    // alone.
    CInStreamMemory c(count, 1);
    ASSERT_TRUE(b->readPropertyText("goboCount", c, error));
    CInStreamMemory first(name, static_cast<int>(sizeof name - 1));
    EXPECT_TRUE(b->readPropertyText("goboList_1", first, error)) << error.c_str();
    EXPECT_STREQ(b->goboList[1].name, "lights\\gobo_a.tga");
    // Above the count the tag goes to the base, which passes over unknown tags.
    CInStreamMemory second(name, static_cast<int>(sizeof name - 1));
    // The return value is not looked at; what counts is that slot 2 stays empty when the count is
    // 2, which makes 1 the highest index.
    b->readPropertyText("goboList_2", second, error);
    EXPECT_EQ(b->goboList[2].name[0], 0);
}

} // namespace
} // namespace actors_litebulb_test
