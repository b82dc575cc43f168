// The set's script classes: the methods of rooms, lights and breakers, and the
// exception each raises on a null object; the world's global functions.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actors/wind_actor.h"
#include "core/addr32.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "tests/support/veska_assembler.h"
#include "world/portal.h"
#include "world/skybox.h"

namespace world_portal_veska_test {
namespace {

using VM = VeskaVirtualMachine;

// Runs the script exports of rooms, lights and breakers, and the world's global functions, on
// argument blocks built by hand, then checks both the block and the C++ objects behind it. A block
// holds the result first, if there is one, then the object's 32-bit address for a method, then the
// arguments. The export is picked by its full signature text. Each test starts the VM before the
// classes are set up and kills it at the end. The derived fixture adds the globals, which work on
// shared objects such as gPortalSet, gSkyBox and gWind.
class SetScriptTest : public testing::Test {
protected:
    void SetUp() override {
        VM::init();
        CRoom::initClass();
        CPortalLight::initClass();
        CBreaker::initClass();
    }
    void TearDown() override { VM::kill(); }

    // Drops the error text and returns only the tick result; tests that check the exception's
    // words call callVeskaExport themselves.
    static EProcessTickResult call(const char* name, void* block) {
        FastString error;
        return callVeskaExport(name, block, error);
    }
};

#pragma pack(push, 1)
// Packed, so the object word follows directly after the result whatever the result's size. The
// result string must be a constructed FastString before the call, because the native side is
// handed a slot that already holds one.
struct SNameCall {
    FastString result;
    uint32_t object;
};
// Serves bool results too, since a script bool fills a whole 32-bit word.
struct SWordCall {
    int32_t result;
    uint32_t object;
};
struct SFloatCall {
    float result;
    uint32_t object;
};
struct SVectorCall {
    CVector result;
    uint32_t object;
};
#pragma pack(pop)

TEST_F(SetScriptTest, RoomsGiveTheirNameAndSwitchPartsByName) {
    CRoom room;
    std::snprintf(room.name, sizeof room.name, "Boathouse");
    // The result starts as "old", so the check below fails if the call leaves the slot untouched.
    SNameCall name{FastString("old"), toAddr32(&room)};
    EXPECT_EQ(call("string CRoom::getName{@CRoom}()", &name), eProcessTickIdle);
    EXPECT_STREQ(name.result.c_str(), "Boathouse");
    // No part of the room has the name: none switched.
    struct {
        // Starts at -1, so the 0 expected below must have been written by the call. With two
        // 4-byte words ahead of it, the string argument begins at offset 8.
        int32_t result;
        uint32_t object;
        FastString part;
        int32_t flag;
    } enable{-1, toAddr32(&room), FastString("door"), 1};
    EXPECT_EQ(call("int CRoom::enablePart{@CRoom}(string,bool)", &enable), eProcessTickIdle);
    EXPECT_EQ(enable.result, 0);
}

TEST_F(SetScriptTest, LightsSwitchAndTakeColourAndClampedIntensity) {
    CPortalLight light;
    struct {
        // A void method has no result slot, so the object word comes first.
        uint32_t object;
        int32_t flag;
    } off{toAddr32(&light), 0};
    EXPECT_EQ(call("void CPortalLight::enable{@CPortalLight}(bool)", &off), eProcessTickIdle);
    EXPECT_FALSE(light.enabled);
    // Preset to -1 so that a false result shows as a real write of 0.
    SWordCall enabled{-1, toAddr32(&light)};
    call("bool CPortalLight::isEnabled{@CPortalLight}()", &enabled);
    EXPECT_EQ(enabled.result, 0);

    struct {
        uint32_t object;
        float r, g, b;
    } color{toAddr32(&light), 1.0f, 0.0f, 2.0f};
    EXPECT_EQ(call("void CPortalLight::setColor{@CPortalLight}(float,float,float)", &color),
              eProcessTickIdle);
    // -1 is none of the expected values, so each component must be overwritten.
    SVectorCall got{{-1, -1, -1}, toAddr32(&light)};
    call("vector CPortalLight::getColor{@CPortalLight}()", &got);
    EXPECT_FLOAT_EQ(got.result.x, 1.0f);
    EXPECT_FLOAT_EQ(got.result.y, 0.0f);
    EXPECT_FLOAT_EQ(got.result.z, 1.0f); // clamped to full

    // Values past either end are held at the limit and not refused: 9 becomes 4 and -9 becomes -4,
    // while 2.5 lies inside and is kept.
    for (const auto& [given, kept] : {std::pair{9.0f, 4.0f}, {-9.0f, -4.0f}, {2.5f, 2.5f}}) {
        struct {
            uint32_t object;
            float value;
        } set{toAddr32(&light), given};
        call("void CPortalLight::setIntensity{@CPortalLight}(float)", &set);
        // None of the kept values is 0, so a getter that wrote nothing would fail.
        SFloatCall intensity{0, toAddr32(&light)};
        call("float CPortalLight::getIntensity{@CPortalLight}()", &intensity);
        EXPECT_FLOAT_EQ(intensity.result, kept) << given;
    }
}

TEST_F(SetScriptTest, ABreakersNameFillingItsRecordIsReadWithinIt) {
    CBreaker breaker[2];
    std::memset(breaker[0].name, 'b', sizeof breaker[0].name); // no terminator
    // The neighbour in the array is filled with another letter, so a read running on into it would
    // show up as X's in the result.
    std::memset(breaker[1].name, 'X', sizeof breaker[1].name);
    SNameCall name{FastString("old"), toAddr32(&breaker[0])};
    EXPECT_EQ(call("string CBreaker::getName{@CBreaker}()", &name), eProcessTickIdle);
    // Exactly kNameSize letters must come back: neither cut short by one nor longer.
    EXPECT_EQ(std::string(name.result.c_str()), std::string(CBreaker::kNameSize, 'b'));
}

TEST_F(SetScriptTest, EveryMethodOnANullObjectRaisesItsException) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"string CRoom::getName{@CRoom}()", "CRoom::getName - called on NULL object"},
        {"int CRoom::enablePart{@CRoom}(string,bool)", "CRoom::enablePart - called on NULL object"},
        {"void CPortalLight::enable{@CPortalLight}(bool)", "CPortalLight::enable - called on NULL object"},
        {"bool CPortalLight::isEnabled{@CPortalLight}()", "CPortalLight::isEnabled - called on NULL object"},
        {"void CPortalLight::setColor{@CPortalLight}(float,float,float)",
         "CPortalLight::setColor - called on NULL object"},
        {"vector CPortalLight::getColor{@CPortalLight}()", "CPortalLight::getColor - called on NULL object"},
        {"void CPortalLight::setIntensity{@CPortalLight}(float)",
         "CPortalLight::setIntensity - called on NULL object"},
        {"float CPortalLight::getIntensity{@CPortalLight}()",
         "CPortalLight::getIntensity - called on NULL object"},
        {"string CBreaker::getName{@CBreaker}()", "CBreaker::getName - called on NULL object"},
    };
    for (const auto& c : cases) {
        // Room for a result of any kind; the object word is zero wherever it lies.
        alignas(8) uint8_t block[64] = {};
        // The signature text tells which slots hold strings. Those need live FastString objects,
        // as zeroed bytes are not a constructed string; all other slots can stay zero.
        const bool stringResult = std::strncmp(c.name, "string ", 7) == 0;
        const bool stringArgument = std::strstr(c.name, "(string") != nullptr;
        if (stringResult) new (block) FastString();
        // Only enablePart takes a string here: its int result is at offset 0, the object at 4 and
        // the string at 8.
        if (stringArgument) new (block + 8) FastString("door");
        FastString error;
        EXPECT_EQ(callVeskaExport(c.name, block, error), eProcessTickNativeException) << c.name;
        EXPECT_STREQ(error.c_str(), c.text) << c.name;
        // Objects made by placement new are not destroyed with the byte array, so each is
        // destroyed by hand under the same condition that built it.
        if (stringResult) reinterpret_cast<FastString*>(block)->~FastString();
        if (stringArgument) reinterpret_cast<FastString*>(block + 8)->~FastString();
    }
}

// --- the world's global functions -----------------------------------------------------------

class WorldGlobalsTest : public SetScriptTest {
protected:
    // The base set-up comes first because it starts the VM that the globals are then set up in.
    void SetUp() override {
        SetScriptTest::SetUp();
        PortalGlobals::initClass();
    }
    void TearDown() override {
        // The set is shared between tests, and they take rooms[0] to be the room they just added,
        // so it must be emptied each time. This is done while the VM is still running.
        gPortalSet->unload();
        SetScriptTest::TearDown();
    }
    // A by-name lookup: the reference it answers.
    static uint32_t findByName(const char* function, const char* name) {
        struct {
            // Preset to all ones, so a null answer of 0 can't be mistaken for an unwritten slot.
            uint32_t result;
            FastString name;
        } block{0xFFFFFFFFu, FastString(name)};
        FastString error;
        EXPECT_EQ(callVeskaExport(function, &block, error), eProcessTickIdle) << function << error.c_str();
        return block.result;
    }
};

TEST_F(WorldGlobalsTest, RoomsAndBreakersAreFoundByNameInAnyCaseAndLightsNever) {
    CRoom* room = gPortalSet->rooms.add();
    std::snprintf(room->name, sizeof room->name, "Boathouse");
    gPortalSet->lights.add();
    // The light does carry the name asked for, so the null answer below comes from the lookup and
    // not from a missing light.
    std::snprintf(gPortalSet->lights[0].info.name, sizeof gPortalSet->lights[0].info.name, "Lamp");
    // A breaker whose name fills its record is compared within it.
    CBreaker* breaker = gPortalSet->breakers.add();
    std::memset(breaker->name, 'c', sizeof breaker->name);
    // Same length as the stored name but in capitals, so it matches only if case is ignored;
    // "Boat" and "ccc" show that a mere prefix is no match.
    const std::string fullName(CBreaker::kNameSize, 'C');
    const struct {
        const char* function;
        const char* name;
        const void* found;
    } cases[] = {
        {"@CRoom findRoomByName(string)", "BOATHOUSE", &gPortalSet->rooms[0]},
        {"@CRoom findRoomByName(string)", "Boat", nullptr},
        {"@CBreaker findBreakerByName(string)", fullName.c_str(), &gPortalSet->breakers[0]},
        {"@CBreaker findBreakerByName(string)", "ccc", nullptr},
        {"@CPortalLight findLightByName(string)", "Lamp", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findByName(c.function, c.name), c.found ? toAddr32(c.found) : 0u) << c.function << c.name;
}

TEST_F(WorldGlobalsTest, APointInNoRoomRaisesItsWarningAndGivesNull) {
    CRoom* room = gPortalSet->rooms.add();
    // A cube from -10 to 10 on each axis: (1, 2, 3) lies inside, while (50, 0, 0) is outside on x
    // alone.
    room->bounds.min = CVector(-10, -10, -10);
    room->bounds.max = CVector(10, 10, 10);
    struct {
        uint32_t result;
        CVector point;
    } inside{0xFFFFFFFFu, CVector(1, 2, 3)}, outside{0xFFFFFFFFu, CVector(50, 0, 0)};
    FastString error;
    EXPECT_EQ(callVeskaExport("@CRoom findRoomForPoint(vector)", &inside, error), eProcessTickIdle);
    EXPECT_EQ(inside.result, toAddr32(&gPortalSet->rooms[0]));
    EXPECT_EQ(callVeskaExport("@CRoom findRoomForPoint(vector)", &outside, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "WARNING: findRoomForPoint - failed?  There aren't any rooms!");
    // The result slot is set to null even though the call ends in an exception.
    EXPECT_EQ(outside.result, 0u);
}

TEST_F(WorldGlobalsTest, SkyFogAndWaterFogTakeTheScriptsValues) {
    // Degrees become radians; with slam the sky turns at once.
    struct {
        float pitch, bank, heading;
        int32_t slam;
    } angles{90.0f, -45.0f, 180.0f, 1};
    FastString error;
    EXPECT_EQ(callVeskaExport("void setSkyboxAngle(float,float,float,bool)", &angles, error),
              eProcessTickIdle);
    EXPECT_FLOAT_EQ(gSkyBox->targetAngles.pitch, 1.570797f);
    EXPECT_FLOAT_EQ(gSkyBox->targetAngles.bank, -0.7853985f);
    EXPECT_FLOAT_EQ(gSkyBox->targetAngles.heading, 3.141594f);
    // The current angle already equals the target with no update in between, which is the effect
    // of slam.
    EXPECT_FLOAT_EQ(gSkyBox->currentAngles.pitch, 1.570797f);

    struct SFog {
        int32_t r, g, b;
        float begin, end, max, ramp;
    };
    SFog fog{10, 20, 30, 5.0f, 500.0f, 0.5f, 0.0f};
    EXPECT_EQ(callVeskaExport("void setFog(int,int,int,float,float,float,float)", &fog, error),
              eProcessTickIdle);
    int r, g, b;
    float begin, end, max;
    gPortalSet->getFog(&r, &g, &b, &begin, &end, &max);
    // Folds the three channels into one number, 10 * 10000 + 20 * 100 + 30 = 102030, so swapped
    // channels fail as well.
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
    EXPECT_FLOAT_EQ(end, 500.0f);
    EXPECT_FLOAT_EQ(max, 0.5f);

    // The water's fog changes at once, whatever the ramp time.
    CWater water;
    CWater* const saved = gWater;
    gWater = &water;
    // The ramp of 5 would show as unfinished values below if it were applied, since no time passes
    // before they are read.
    SFog under{1, 2, 3, 4.0f, 40.0f, 0.75f, 5.0f};
    EXPECT_EQ(callVeskaExport("void setUnderwaterFog(int,int,int,float,float,float,float)", &under, error),
              eProcessTickIdle);
    gWater = saved;
    EXPECT_EQ(water.underwaterFogRed * 10000 + water.underwaterFogGreen * 100 + water.underwaterFogBlue,
              10203);
    EXPECT_FLOAT_EQ(water.underwaterFogStart, 4.0f);
    EXPECT_FLOAT_EQ(water.underwaterFogEnd, 40.0f);
    EXPECT_FLOAT_EQ(water.underwaterFogMax, 0.75f);
}

// The global wind: each setter ignores a value outside its range; the force
// points along the heading and pitch with the largest magnitude as its length.
TEST_F(WorldGlobalsTest, TheGlobalWindTakesOnlyValuesInItsRanges) {
    // The rows run in order and build on each other: 360.5 and -1 are refused, so the heading
    // stays at the 360 set by the first row. The refused magnitude of -1 relies on magMax starting
    // at 0. A minimum of 6 is taken although the maximum is 4, so the two are not checked against
    // each other.
    const struct {
        const char* function;
        float value;
        const float* field;
        float kept;
    } cases[] = {
        {"void setGlobalWindHeading(float)", 360.0f, &gWind->heading, 360.0f},
        {"void setGlobalWindHeading(float)", 360.5f, &gWind->heading, 360.0f},
        {"void setGlobalWindHeading(float)", -1.0f, &gWind->heading, 360.0f},
        {"void setGlobalWindHeading(float)", 90.0f, &gWind->heading, 90.0f},
        {"void setGlobalWindPitch(float)", -180.0f, &gWind->pitch, -180.0f},
        {"void setGlobalWindPitch(float)", 180.5f, &gWind->pitch, -180.0f},
        {"void setGlobalWindPitch(float)", 0.0f, &gWind->pitch, 0.0f},
        {"void setGlobalWindMagnitudeMax(float)", -1.0f, &gWind->magMax, 0.0f},
        {"void setGlobalWindMagnitudeMax(float)", 4.0f, &gWind->magMax, 4.0f},
        {"void setGlobalWindMagnitudeMin(float)", 6.0f, &gWind->magMin, 6.0f},
        {"void setGlobalWindMagnitudeMin(float)", -2.0f, &gWind->magMin, 6.0f},
    };
    for (const auto& c : cases) {
        // With one float argument and no result or object, the float itself is the whole block.
        float value = c.value;
        FastString error;
        EXPECT_EQ(callVeskaExport(c.function, &value, error), eProcessTickIdle) << c.function;
        // Compared exactly, because a value is either stored as given or left alone.
        EXPECT_EQ(*c.field, c.kept) << c.function << " " << c.value;
    }
    // Heading 90, level: the wind blows along x with length 4.
    EXPECT_NEAR(gWind->force.x, 4.0f, 1e-5f);
    EXPECT_NEAR(gWind->force.y, 0.0f, 1e-5f);
    EXPECT_NEAR(gWind->force.z, 0.0f, 1e-5f);
    // Called directly on the wind, not through a script. The force follows at once, with no
    // update: at pitch 90 the whole length of 4 goes into -y.
    gWind->setPitch(90.0f); // positive points down
    EXPECT_NEAR(gWind->force.y, -4.0f, 1e-5f);
}

} // namespace
} // namespace world_portal_veska_test
