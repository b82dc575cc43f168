// The sound handles and what scripts reach of them: instance handles going
// stale when their slot is reused, the unique ids wrapping, the script classes,
// the sound description structure, the enumeration of Remote speakers and the
// sound globals.

#include "core/addr32.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"
#include "tests/support/veska_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using VM = VeskaVirtualMachine;

// An engine whose slots the tests fill by hand, standing in as the running one.
class InstanceSlotsTest : public testing::Test {
protected:
    void SetUp() override {
        saved = gSound;
        engine = std::make_unique<CSoundEngine>();
        gSound = engine.get();
        savedUid = HSoundInstance::nextUid;
    }
    void TearDown() override {
        gSound = saved;
        engine.reset();
        HSoundInstance::nextUid = savedUid;
    }
    // Marks the slot as holding a live instance under a new handle.
    HSoundInstance occupy(int slot) {
        const HSoundInstance h = HSoundInstance::generateHandle(slot);
        CSoundCueInstance* instance = engine->getInstanceSlot(slot);
        instance->handle = h.get();
        instance->flags = CSoundCueInstance::kActive;
        return h;
    }

    std::unique_ptr<CSoundEngine> engine;
    CSoundEngine* saved = nullptr;
    int32_t savedUid = 1;
};

TEST_F(InstanceSlotsTest, AHandleHoldsItsSlotLowAndANewIdAboveThatWrapsBeforeItsTopValue) {
    const struct {
        int slot;
        int32_t uid;
        uint32_t value;
        int32_t next;
    } cases[] = {
        {7, 0xFFFFE, 0xFFFFE007u, 1},       // the last id: the next is 1 again
        {0, 0xFFFFD, 0xFFFFD000u, 0xFFFFE}, // one before it
        {255, 1, 0x10FFu, 2},
    };
    for (const auto& c : cases) {
        HSoundInstance::nextUid = c.uid;
        EXPECT_EQ(HSoundInstance::generateHandle(c.slot).get(), c.value) << c.slot;
        EXPECT_EQ(HSoundInstance::nextUid, c.next) << c.slot;
    }
}

TEST_F(InstanceSlotsTest, OnlyValuesWithAnIdAndASlotOfTheTableReachTheirSlot) {
    HSoundInstance::nextUid = 1;
    const HSoundInstance first = occupy(0); // 0x1000: the smallest live value
    HSoundInstance::nextUid = 1;
    const HSoundInstance last = occupy(255);
    ASSERT_EQ(first.get(), 0x1000u);
    ASSERT_EQ(last.get(), 0x10FFu);
    const struct {
        uint32_t value;
        bool reaches;
    } cases[] = {
        {0x1000u, true}, {0x0FFFu, false},                       // no id
        {0x10FFu, true}, {0x1100u, false},                       // slot 256
        {0x0u, false},   {0xFFFFFFFFu, false}, {0x2000u, false}, // slot 0 under another id
    };
    for (const auto& c : cases) {
        const HSoundInstance h(c.value);
        EXPECT_EQ(h.dereference() != nullptr, c.reaches) << std::hex << c.value;
        EXPECT_EQ(static_cast<bool>(h), c.reaches) << std::hex << c.value;
        EXPECT_EQ(h.isActive(), c.reaches) << std::hex << c.value;
    }
    // A slot holding the handle but no longer active is reached, not active.
    engine->getInstanceSlot(0)->flags = 0;
    EXPECT_NE(first.dereference(), nullptr);
    EXPECT_FALSE(first.isActive());
}

TEST_F(InstanceSlotsTest, AHandleKeptAfterItsSlotIsReusedIsStaleEverywhere) {
    HSoundInstance old = occupy(5);
    const HSoundInstance current = occupy(5); // another sound in the same slot
    ASSERT_NE(old.get(), current.get());
    EXPECT_TRUE(current.isActive());
    EXPECT_FALSE(old);
    EXPECT_FALSE(old.isActive());
    const CVector p(1, 2, 3);
    const CMatrix m{};
    EXPECT_FALSE(old.stop(true));
    EXPECT_FALSE(old.stop(false));
    EXPECT_FALSE(old.keyOff());
    EXPECT_FALSE(old.setVolume(0.5f));
    EXPECT_FALSE(old.setFrequency(2.0f));
    EXPECT_FALSE(old.setPosition(p));
    EXPECT_FALSE(old.setPosition(&p));
    EXPECT_FALSE(old.setVelocity(p));
    EXPECT_FALSE(old.setOrientation(m));
    EXPECT_FALSE(old.setUserData(0, this));
    EXPECT_FALSE(old.isPlayingSample(HSample()));
    EXPECT_EQ(old.getPlaybackTime(), 0.0f);
    EXPECT_EQ(old.getPlaybackPercent(), 0.0f);
    EXPECT_EQ(old.getLengthInSeconds(), 0.0f);
    // The slot was not touched through the stale handle.
    EXPECT_EQ(engine->getInstanceSlot(5)->flags, CSoundCueInstance::kActive);
    EXPECT_EQ(engine->getInstanceSlot(5)->userData, nullptr);
    // Scripts see the same through the raw value.
    EXPECT_FALSE(isSfxActive(static_cast<int>(old.get())));
    EXPECT_TRUE(isSfxActive(static_cast<int>(current.get())));
    EXPECT_FALSE(isSfxActive(0));
}

TEST_F(InstanceSlotsTest, DestroyingAnInstanceHandleLeavesTheSoundAlone) {
    const HSoundInstance h = occupy(9);
    {
        HSoundInstance copy(h);
        EXPECT_TRUE(copy.isActive());
    }
    EXPECT_TRUE(h.isActive());
    EXPECT_EQ(engine->getInstanceSlot(9)->flags, CSoundCueInstance::kActive);
}

// --- scripts -------------------------------------------------------------------

class SoundScriptTest : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        saved = gSound;
        engine = std::make_unique<CSoundEngine>();
        gSound = engine.get();
        SSfxInfo::initClass();
        SoundGlobals::initClass();
        HSound::initClass();
        HSoundInstance::initClass();
        VM::nativeFunctionExceptionCode = 0;
    }
    void TearDown() override {
        VM::nativeFunctionExceptionCode = 0;
        gSound = saved;
        engine.reset();
        VeskaTestVM::TearDown();
    }
    EProcessTickResult call(const char* name, void* block) {
        FastString error;
        const EProcessTickResult r = callVeskaExport(name, block, error);
        lastError = error.c_str() ? error.c_str() : "";
        VM::nativeFunctionExceptionCode = 0;
        return r;
    }

    std::unique_ptr<CSoundEngine> engine;
    CSoundEngine* saved = nullptr;
    std::string lastError;
};

TEST_F(SoundScriptTest, TheClassesHaveTheirScriptSizes) {
    const struct {
        const char* name;
        int size;
    } classes[] = {{"sizeof(HSound)", 4}, {"sizeof(HSoundInstance)", 4}, {"sizeof(SSfxInfo)", 20}};
    for (const auto& c : classes) {
        const VeskaExport* e = VM::findExport(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->value, c.size) << c.name;
    }
}

TEST_F(SoundScriptTest, TheRemoteSpeakerEnumerationHasItsValues) {
    const struct {
        const char* name;
        int value;
    } values[] = {
        {"EControllerSpeaker eControllerSpeaker_None", 0}, {"EControllerSpeaker eControllerSpeaker_1", 2},
        {"EControllerSpeaker eControllerSpeaker_2", 4},    {"EControllerSpeaker eControllerSpeaker_3", 8},
        {"EControllerSpeaker eControllerSpeaker_4", 16},   {"EControllerSpeaker eControllerSpeaker_Only", 32},
    };
    for (const auto& v : values) {
        const VeskaExport* e = VM::findExport(v.name);
        ASSERT_NE(e, nullptr) << v.name;
        EXPECT_EQ(e->value, v.value) << v.name;
    }
}

TEST_F(SoundScriptTest, MethodsOnANullObjectRaiseTheirTexts) {
    const struct {
        const char* name;
        const char* text;
    } methods[] = {
        {"bool HSound::cache{@HSound}(String)", "HSound::cache - called on a NULL object"},
        {"void HSound::release{@HSound}()", "HSound::release - called on a NULL object"},
        {"void HSoundInstance::start{@HSoundInstance}(@HSound,@Vector)",
         "HSoundInstance::start - called on a NULL object"},
        {"void HSoundInstance::stop{@HSoundInstance}()", "HSoundInstance::stop - called on a NULL object"},
    };
    for (const auto& m : methods) {
        struct {
            uint32_t words[4];
            FastString name;
        } block{{}, FastString("")};
        EXPECT_EQ(call(m.name, &block), eProcessTickNativeException) << m.name;
        EXPECT_EQ(lastError, m.text) << m.name;
    }
    // A start with its object but no handle raises the same.
    HSoundInstance instance;
    uint32_t block[3] = {toAddr32(&instance), 0, 0};
    EXPECT_EQ(call("void HSoundInstance::start{@HSoundInstance}(@HSound,@Vector)", block),
              eProcessTickNativeException);
    EXPECT_EQ(lastError, "HSoundInstance::start - called on a NULL object");
    EXPECT_EQ(instance.get(), 0u);
}

TEST_F(SoundScriptTest, ConstructorsAndDestructorsSetTheEmptyValues) {
    struct {
        int32_t sound = 0x1234;
        uint32_t instance = 0x5678;
        SSfxInfo info;
    } objects;
    std::memset(static_cast<void*>(&objects.info), 0xA5, sizeof objects.info);
    uint32_t block[1];
    block[0] = toAddr32(&objects.sound);
    EXPECT_EQ(call("void HSound::constructor{@HSound}()", block), 0);
    EXPECT_EQ(objects.sound, -1);
    EXPECT_EQ(call("void HSound::destructor{@HSound}()", block), 0);
    EXPECT_EQ(objects.sound, -1);
    block[0] = toAddr32(&objects.instance);
    EXPECT_EQ(call("void HSoundInstance::constructor{@HSoundInstance}()", block), 0);
    EXPECT_EQ(objects.instance, 0u);
    objects.instance = 0x3007;
    EXPECT_EQ(call("void HSoundInstance::destructor{@HSoundInstance}()", block), 0);
    EXPECT_EQ(objects.instance, 0u);
    block[0] = toAddr32(&objects.info);
    EXPECT_EQ(call("void SSfxInfo::constructor{@SSfxInfo}()", block), 0);
    const uint8_t zeros[sizeof(SSfxInfo)] = {};
    EXPECT_EQ(std::memcmp(&objects.info, zeros, sizeof zeros), 0);
    EXPECT_EQ(call("void SSfxInfo::destructor{@SSfxInfo}()", block), 0);
    // Null objects: nothing happens and nothing is raised.
    block[0] = 0;
    for (const char* name :
         {"void HSound::constructor{@HSound}()", "void HSound::destructor{@HSound}()",
          "void HSoundInstance::constructor{@HSoundInstance}()",
          "void HSoundInstance::destructor{@HSoundInstance}()", "void SSfxInfo::constructor{@SSfxInfo}()"})
        EXPECT_EQ(call(name, block), 0) << name;
}

TEST_F(SoundScriptTest, TheDescriptionFunctionsFillTheStructure) {
    SSfxInfo info;
    std::memset(static_cast<void*>(&info), 0xA5, sizeof info);
    CVector position(1, 2, 3);
    int owner = 0;
    struct {
        uint32_t info;
        FastString name;
    } named{toAddr32(&info), FastString("reel_spin")};
    EXPECT_EQ(call("void setSfxInfo(@SSfxInfo,string)", &named), 0);
    ASSERT_NE(info.name.get(), nullptr);
    EXPECT_STREQ(info.name.get(), "reel_spin");
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.speakerBits, 0);
    EXPECT_EQ(info.position.get(), nullptr);
    EXPECT_EQ(info.userData.get(), nullptr);

    uint32_t spatialized[2] = {toAddr32(&info), toAddr32(&position)};
    EXPECT_EQ(call("void setSfxSpatializedInfo(@SSfxInfo,@CVector)", spatialized), 0);
    EXPECT_EQ(info.flags, SSfxInfo::kSpatialized);
    EXPECT_EQ(info.position.get(), &position);
    uint32_t tracked[3] = {toAddr32(&info), toAddr32(&position), toAddr32(&owner)};
    EXPECT_EQ(call("void setSfxTrackedInfo(@SSfxInfo,@CVector,@void)", tracked), 0);
    EXPECT_EQ(info.flags, SSfxInfo::kTracked); // the spatialized flag is gone
    EXPECT_EQ(info.userData.get(), &owner);
    EXPECT_EQ(call("void setSfxSpatializedInfo(@SSfxInfo,@CVector)", spatialized), 0);
    EXPECT_EQ(info.flags, SSfxInfo::kSpatialized);

    const struct {
        const char* function;
        int32_t bits;
        int32_t after;
    } speakers[] = {
        {"void addSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)", eControllerSpeaker_2, 4},
        {"void addSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)", eControllerSpeaker_Only, 36},
        {"void removeSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)", eControllerSpeaker_2, 32},
        {"void removeSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)", eControllerSpeaker_1, 32},
    };
    for (const auto& s : speakers) {
        uint32_t block[2] = {toAddr32(&info), static_cast<uint32_t>(s.bits)};
        EXPECT_EQ(call(s.function, block), 0) << s.function;
        EXPECT_EQ(info.speakerBits, s.after) << s.function << " " << s.bits;
    }
    // Without a structure nothing is written and nothing is raised.
    uint32_t none[3] = {0, toAddr32(&position), 0};
    for (const char* f : {"void setSfxSpatializedInfo(@SSfxInfo,@CVector)",
                          "void setSfxTrackedInfo(@SSfxInfo,@CVector,@void)",
                          "void addSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)",
                          "void removeSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)"})
        EXPECT_EQ(call(f, none), 0) << f;
    named.info = 0;
    EXPECT_EQ(call("void setSfxInfo(@SSfxInfo,string)", &named), 0);
}

TEST_F(SoundScriptTest, HandlesOfNothingAndTheFunctionsThatDoNothing) {
    struct {
        int32_t result;
        FastString name;
    } named{-1, FastString("anything")};
    EXPECT_EQ(call("int cacheSfxEventGroup(string)", &named), 0);
    EXPECT_EQ(named.result, 0);
    int32_t killed[1] = {0x5003};
    EXPECT_EQ(call("void killSfx(int)", killed), 0);
    int32_t active[2] = {1, 0x5003};
    EXPECT_EQ(call("bool isSfxActive(int)", active), 0);
    EXPECT_EQ(active[0], 0);
    struct {
        int32_t result;
        uint32_t info;
    } described{-1, 0};
    EXPECT_EQ(call("int startSfxInfo(@SSfxInfo)", &described), 0);
    EXPECT_EQ(described.result, 0);
    SSfxInfo info{};
    described = {-1, toAddr32(&info)}; // no name
    EXPECT_EQ(call("int startSfxInfo(@SSfxInfo)", &described), 0);
    EXPECT_EQ(described.result, 0);
}

} // namespace
