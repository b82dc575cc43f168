// The set's script classes: the methods of rooms, lights and breakers, and the
// exception each raises on a null object.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/addr32.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "tests/support/veska_assembler.h"
#include "world/portal.h"

namespace {

using VM = VeskaVirtualMachine;

class SetScriptTest : public testing::Test {
protected:
    void SetUp() override {
        VM::init();
        CRoom::initClass();
        CPortalLight::initClass();
        CBreaker::initClass();
    }
    void TearDown() override { VM::kill(); }

    static EProcessTickResult call(const char* name, void* block) {
        FastString error;
        return callVeskaExport(name, block, error);
    }
};

#pragma pack(push, 1)
struct SNameCall {
    FastString result;
    uint32_t object;
};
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
    SNameCall name{FastString("old"), toAddr32(&room)};
    EXPECT_EQ(call("string CRoom::getName{@CRoom}()", &name), eProcessTickIdle);
    EXPECT_STREQ(name.result.c_str(), "Boathouse");
    // No part of the room has the name: none switched.
    struct {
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
        uint32_t object;
        int32_t flag;
    } off{toAddr32(&light), 0};
    EXPECT_EQ(call("void CPortalLight::enable{@CPortalLight}(bool)", &off), eProcessTickIdle);
    EXPECT_FALSE(light.enabled);
    SWordCall enabled{-1, toAddr32(&light)};
    call("bool CPortalLight::isEnabled{@CPortalLight}()", &enabled);
    EXPECT_EQ(enabled.result, 0);

    struct {
        uint32_t object;
        float r, g, b;
    } color{toAddr32(&light), 1.0f, 0.0f, 2.0f};
    EXPECT_EQ(call("void CPortalLight::setColor{@CPortalLight}(float,float,float)", &color),
              eProcessTickIdle);
    SVectorCall got{{-1, -1, -1}, toAddr32(&light)};
    call("vector CPortalLight::getColor{@CPortalLight}()", &got);
    EXPECT_FLOAT_EQ(got.result.x, 1.0f);
    EXPECT_FLOAT_EQ(got.result.y, 0.0f);
    EXPECT_FLOAT_EQ(got.result.z, 1.0f); // clamped to full

    for (const auto& [given, kept] : {std::pair{9.0f, 4.0f}, {-9.0f, -4.0f}, {2.5f, 2.5f}}) {
        struct {
            uint32_t object;
            float value;
        } set{toAddr32(&light), given};
        call("void CPortalLight::setIntensity{@CPortalLight}(float)", &set);
        SFloatCall intensity{0, toAddr32(&light)};
        call("float CPortalLight::getIntensity{@CPortalLight}()", &intensity);
        EXPECT_FLOAT_EQ(intensity.result, kept) << given;
    }
}

TEST_F(SetScriptTest, ABreakersNameFillingItsRecordIsReadWithinIt) {
    CBreaker breaker[2];
    std::memset(breaker[0].name, 'b', sizeof breaker[0].name); // no terminator
    std::memset(breaker[1].name, 'X', sizeof breaker[1].name);
    SNameCall name{FastString("old"), toAddr32(&breaker[0])};
    EXPECT_EQ(call("string CBreaker::getName{@CBreaker}()", &name), eProcessTickIdle);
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
        const bool stringResult = std::strncmp(c.name, "string ", 7) == 0;
        const bool stringArgument = std::strstr(c.name, "(string") != nullptr;
        if (stringResult) new (block) FastString();
        if (stringArgument) new (block + 8) FastString("door");
        FastString error;
        EXPECT_EQ(callVeskaExport(c.name, block, error), eProcessTickNativeException) << c.name;
        EXPECT_STREQ(error.c_str(), c.text) << c.name;
        if (stringResult) reinterpret_cast<FastString*>(block)->~FastString();
        if (stringArgument) reinterpret_cast<FastString*>(block + 8)->~FastString();
    }
}

} // namespace
