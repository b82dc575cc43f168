// The sound handles and what scripts reach of them: instance handles going
// stale when their slot is reused, the unique ids wrapping, the script classes,
// the sound description structure, the enumeration of Remote speakers and the
// sound globals.

#include "core/addr32.h"
#include "core/dosio.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"
#include "sound/st_sound.h"
#include "sound/st_sound_cache.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/support/veska_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace sound_sound_handles_test {
namespace {

using VM = VeskaVirtualMachine;

// An engine whose slots the tests fill by hand, standing in as the running one.
class InstanceSlotsTest : public testing::Test {
protected:
    // Handles carry no engine pointer and resolve through the global gSound, so this fixture's
    // engine has to be installed there before a handle is made or looked up. The id counter is
    // static as well and is saved because the tests overwrite it.
    void SetUp() override {
        saved = gSound;
        engine = std::make_unique<CSoundEngine>();
        gSound = engine.get();
        savedUid = HSoundInstance::nextUid;
    }
    // The old global goes back before the engine is destroyed, so gSound never points at a freed
    // engine. Restoring the counter keeps the ids chosen here out of later tests.
    void TearDown() override {
        gSound = saved;
        engine.reset();
        HSoundInstance::nextUid = savedUid;
    }
    // Marks the slot as holding a live instance under a new handle.
    HSoundInstance occupy(int slot) {
        // Each call takes a fresh id, so occupying the same slot twice gives two different
        // handles. The second overwrites the value stored in the slot, and that alone makes the
        // first one stale.
        const HSoundInstance h = HSoundInstance::generateHandle(slot);
        CSoundCueInstance* instance = engine->getInstanceSlot(slot);
        // Only the handle and the flags are written. No cue is attached and nothing plays, so
        // these tests cover the lookup of handles and not playback.
        instance->handle = h.get();
        instance->flags = CSoundCueInstance::kActive;
        return h;
    }

    std::unique_ptr<CSoundEngine> engine;
    CSoundEngine* saved = nullptr;
    int32_t savedUid = 1;
};

// A handle is the id shifted up by 12 bits with the slot in the low 12: id 1 and slot 255 give
// 0x1000 + 0xFF = 0x10FF. After id 0xFFFFE the counter returns to 1, which skips both 0xFFFFF and
// 0. Id 0 has to stay out because a handle of slot 0 would then equal the empty value.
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
        // The counter holds the id that the next handle will get, so setting it picks the id under
        // test, and reading it afterwards shows the step or the wrap.
        HSoundInstance::nextUid = c.uid;
        EXPECT_EQ(HSoundInstance::generateHandle(c.slot).get(), c.value) << c.slot;
        EXPECT_EQ(HSoundInstance::nextUid, c.next) << c.slot;
    }
}

// A value reaches a slot when its id is not zero, its slot number lies below 256 and the whole
// value equals the handle stored in that slot. The cases break one of these conditions at a time
// around the two live handles.
TEST_F(InstanceSlotsTest, OnlyValuesWithAnIdAndASlotOfTheTableReachTheirSlot) {
    // A free slot holds 0: the empty handle must not reach it.
    ASSERT_EQ(engine->getInstanceSlot(0)->handle, 0u);
    EXPECT_EQ(HSoundInstance(0).dereference(), nullptr);
    HSoundInstance::nextUid = 1;
    const HSoundInstance first = occupy(0); // 0x1000: the smallest live value
    // The counter is set back so that both handles carry id 1. Then 0x1100 differs from the live
    // 0x10FF only by naming slot 256, one past the table, and is not refused merely for an unknown
    // id.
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
        // The pointer, the bool conversion and isActive must agree here, since both occupied slots
        // are flagged active. They part only once the flags are cleared below.
        EXPECT_EQ(h.dereference() != nullptr, c.reaches) << std::hex << c.value;
        EXPECT_EQ(static_cast<bool>(h), c.reaches) << std::hex << c.value;
        EXPECT_EQ(h.isActive(), c.reaches) << std::hex << c.value;
    }
    // A slot holding the handle but no longer active is reached, not active.
    engine->getInstanceSlot(0)->flags = 0;
    // The lookup compares the stored handle alone, while isActive also needs the active flag. Code
    // that gets a non-null instance therefore can't conclude that it is still playing.
    EXPECT_NE(first.dereference(), nullptr);
    EXPECT_FALSE(first.isActive());
}

// Every call through a stale handle must fail quietly: the setters and stops return false and the
// queries return zero. Otherwise a script that kept an old handle would change whichever sound now
// owns the slot.
TEST_F(InstanceSlotsTest, AHandleKeptAfterItsSlotIsReusedIsStaleEverywhere) {
    HSoundInstance old = occupy(5);
    const HSoundInstance current = occupy(5); // another sound in the same slot
    ASSERT_NE(old.get(), current.get());
    // The newer handle is checked first, so the failures that follow come from the old id and not
    // from an idle slot.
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
    // The pointer passed is not null, so a write that got through to slot 5 would show in the
    // userData check further down.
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

// An instance handle is a plain value that doesn't own its sound. Copies can be made and dropped
// freely, unlike cue handles, which count references.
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
    // The base class comes first because the initClass calls supply the exports that the tests
    // look up by signature. The exception code is a global of the machine, so it is cleared to
    // keep an earlier failure from showing up in the first call.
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
    // This undoes SetUp in reverse: the global engine pointer is restored before the engine is
    // freed, and the script machine is taken down last.
    void TearDown() override {
        VM::nativeFunctionExceptionCode = 0;
        gSound = saved;
        engine.reset();
        VeskaTestVM::TearDown();
    }
    // Runs one native through its signature text. The block holds the result word first, if the
    // function returns something, and then the arguments in order. The error text is kept for the
    // test to compare, and the exception code is cleared so that a raised error doesn't leak into
    // the next call.
    EProcessTickResult call(const char* name, void* block) {
        FastString error;
        const EProcessTickResult r = callVeskaExport(name, block, error);
        // An empty FastString may give a null pointer here, and a std::string can't be built from
        // null.
        lastError = error.c_str() ? error.c_str() : "";
        VM::nativeFunctionExceptionCode = 0;
        return r;
    }

    std::unique_ptr<CSoundEngine> engine;
    CSoundEngine* saved = nullptr;
    std::string lastError;
};

// Scripts reserve storage by these sizes, so they must match what the natives write. Each handle
// is one 32-bit word. The 20 bytes of the description are five such words, which means that its
// pointers are stored as 32-bit addresses.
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

// Speaker n has the bit 1 << n, so the first is 2 and the fourth 16, and the Only bit follows at
// 32. As separate bits they can be combined in one word, as the description's speaker field does.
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

// A method called on a null object must end as a native exception with its own text instead of
// reading through the null address.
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
        // The zero words cover the result, object and argument positions of all four methods, so
        // each finds null where it looks for its object, whether or not a result word comes first.
        struct {
            uint32_t words[4];
            FastString name;
        } block{{}, FastString("")};
        EXPECT_EQ(call(m.name, &block), eProcessTickNativeException) << m.name;
        EXPECT_EQ(lastError, m.text) << m.name;
    }
    // A start with its object but no handle raises the same.
    HSoundInstance instance;
    // Here the object is valid and the sound handle is null. The handle must stay empty after the
    // failure, so the script can't mistake it for a started sound.
    uint32_t block[3] = {toAddr32(&instance), 0, 0};
    EXPECT_EQ(call("void HSoundInstance::start{@HSoundInstance}(@HSound,@Vector)", block),
              eProcessTickNativeException);
    EXPECT_EQ(lastError, "HSoundInstance::start - called on a NULL object");
    EXPECT_EQ(instance.get(), 0u);
}

// The storage starts out full of junk, so the expected values can only come from the constructors.
// The empty values differ: -1 for a cue handle, because 0 is a valid cue index, and 0 for an
// instance handle, because no live handle has id 0.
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
    // The constructor has just cleared this word, so it gets a non-zero value again. Without that
    // the check after the destructor would pass even if the destructor wrote nothing.
    objects.instance = 0x3007;
    EXPECT_EQ(call("void HSoundInstance::destructor{@HSoundInstance}()", block), 0);
    EXPECT_EQ(objects.instance, 0u);
    block[0] = toAddr32(&objects.info);
    EXPECT_EQ(call("void SSfxInfo::constructor{@SSfxInfo}()", block), 0);
    const uint8_t zeros[sizeof(SSfxInfo)] = {};
    // The comparison covers all the bytes, so a field the constructor forgot would still show the
    // 0xA5 pattern.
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

// The functions build on one another in the same structure: setSfxInfo resets it and sets the
// name, the next two choose how the sound is placed, and the speaker functions change single bits.
// The steps below depend on what the earlier ones left behind.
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
    // The structure was filled with 0xA5, so these zeros show that setting the name also clears
    // the other fields. It must therefore be called before the placement and speaker functions, or
    // it would wipe what they set.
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
    // The flags are assigned and not combined, so the last placement function called wins. The
    // call after this one checks the same in the other direction.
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
    // The bits carry over from one row to the next: 0 | 4 = 4, then 4 | 32 = 36, then 36 without 4
    // leaves 32. The last row removes bit 2, which isn't set, and so changes nothing.
    for (const auto& s : speakers) {
        uint32_t block[2] = {toAddr32(&info), static_cast<uint32_t>(s.bits)};
        EXPECT_EQ(call(s.function, block), 0) << s.function;
        EXPECT_EQ(info.speakerBits, s.after) << s.function << " " << s.bits;
    }
    // Without a structure nothing is written and nothing is raised.
    uint32_t none[3] = {0, toAddr32(&position), 0};
    // One block of three words serves all four functions, since each takes the structure first and
    // those with fewer arguments leave the rest unread.
    for (const char* f : {"void setSfxSpatializedInfo(@SSfxInfo,@CVector)",
                          "void setSfxTrackedInfo(@SSfxInfo,@CVector,@void)",
                          "void addSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)",
                          "void removeSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)"})
        EXPECT_EQ(call(f, none), 0) << f;
    named.info = 0;
    EXPECT_EQ(call("void setSfxInfo(@SSfxInfo,string)", &named), 0);
}

// Zero is the answer for no sound throughout. Results are preset to another value, -1 or 1, so a
// zero afterwards must have been written by the function.
TEST_F(SoundScriptTest, HandlesOfNothingAndTheFunctionsThatDoNothing) {
    struct {
        int32_t result;
        FastString name;
    } named{-1, FastString("anything")};
    EXPECT_EQ(call("int cacheSfxEventGroup(string)", &named), 0);
    EXPECT_EQ(named.result, 0);
    // This value decodes to id 5 in slot 3, which is free in a new engine. Stopping it must do
    // nothing and raise nothing.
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

// --- with a bank ---------------------------------------------------------------

using testsupport::RigCue;
using testsupport::SoundBankRig;

// These tests run on a loaded bank with two cues: the reel, which is not a one-shot and fades when
// stopped, and the plop, a one-shot of a tenth of a second that can be played to its end in a few
// steps.
class BankHandlesTest : public testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<SoundBankRig>();
        rig->load({{"reel", 1.5f, true, 2.0f, 40.0f, 1.0f}, {"plop", 0.1f, false, 1.0f, 25.0f, 0.0f}});
    }
    void TearDown() override { rig.reset(); }

    static CSoundCue* cue(const char* name) { return gSoundCache->getCue(SoundBankRig::find(name)); }
    // Returns null once the sound has ended and its slot no longer holds this handle, so the tests
    // check the pointer before reading fields through it.
    static CSoundCueInstance* instanceOf(int handle) {
        return HSoundInstance(static_cast<uint32_t>(handle)).dereference();
    }
    // The bank's cues play one instance at a time: each check ends its sound.
    static void end(int handle) { HSoundInstance(static_cast<uint32_t>(handle)).stop(true); }

    std::unique_ptr<SoundBankRig> rig;
};

// A cue handle takes a reference when it starts to name a cue and gives it back when it is
// destroyed, released or pointed elsewhere. An imbalance would either keep a cue loaded for good
// or let it go while still in use.
TEST_F(BankHandlesTest, ACueHandleHoldsOneReferenceForAsLongAsItNamesTheCue) {
    CSoundCue* reel = cue("reel");
    ASSERT_NE(reel, nullptr);
    // Counts are compared with this starting value, so the test doesn't depend on references
    // already held elsewhere.
    const int32_t before = reel->referenceCount;
    HSound a;
    ASSERT_TRUE(a.cache("reel", true));
    EXPECT_EQ(reel->referenceCount, before + 1);
    {
        const HSound copy(a);
        EXPECT_EQ(reel->referenceCount, before + 2);
        EXPECT_TRUE(copy == a);
    }
    EXPECT_EQ(reel->referenceCount, before + 1);
    // The same value again changes nothing.
    const HSound& itself = a;
    // Assigning the same cue, as a handle or as a raw index, must not move the count. Without that
    // rule each repeat could add a reference that is never returned.
    a = itself;
    a = a.get();
    EXPECT_EQ(reel->referenceCount, before + 1);
    // Another cue: the reference moves.
    CSoundCue* plop = cue("plop");
    const int32_t plopBefore = plop->referenceCount;
    a = SoundBankRig::find("plop");
    EXPECT_EQ(reel->referenceCount, before);
    EXPECT_EQ(plop->referenceCount, plopBefore + 1);
    a.release();
    EXPECT_EQ(a.get(), HSound::kInvalidHandle);
    EXPECT_EQ(plop->referenceCount, plopBefore);
    // The script function keeps none.
    EXPECT_TRUE(cacheSfx("reel"));
    // cacheSfx reports success but leaves the count as it was, so a script that wants to hold on
    // to a cue needs an HSound of its own.
    EXPECT_EQ(reel->referenceCount, before);
    EXPECT_FALSE(cacheSfx("no such cue"));
    EXPECT_FALSE(cacheSfx(""));
}

// The forms without an error text leave a cue the bank lacks silent; a cue the
// bank holds whose sample file cannot be read is a fault of the disc, named in
// the warnings (or printed as an error by the form without lists). While the
// disc may not be read, a refusal says nothing.
TEST_F(BankHandlesTest, ACueWhoseSampleFileCannotBeReadIsNamedAndAMissingCueIsNot) {
    // Unreferenced, the rig's samples leave the table: caching "plop" again
    // looks for its file, which no disc holds.
    gSampleCache->removeUnused();
    const struct {
        const char* cue;
        bool diskForbidden;
        const char* fault; // empty: none
    } cases[] = {
        {"plop", false, "Can't cache sound 'plop': Could not find file 'sound\\plop.smp'"},
        {"no such cue", false, ""},
        {"plop", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cue) + (c.diskForbidden ? ", disc forbidden" : ""));
        // Both forms of cache run under the same disc setting. The flag is global and is cleared
        // again before the ASSERT below, which would leave the function early on failure and keep
        // the disc forbidden for later tests.
        gShouldNotHitTheDisk = c.diskForbidden;
        HSound listed, printed;
        CStrList warnings;
        EXPECT_FALSE(listed.cache(c.cue, warnings));
        // Capturing begins only after the form with the list has run, so the text read back
        // belongs to the printing form alone.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(printed.cache(c.cue, true));
        const std::string errors = testing::internal::GetCapturedStderr();
        gShouldNotHitTheDisk = 0;
        EXPECT_FALSE(listed);
        ASSERT_EQ(warnings.count, *c.fault ? 1 : 0);
        if (*c.fault) {
            EXPECT_STREQ(warnings.get(0), c.fault);
            EXPECT_EQ(errors, std::string(c.fault) + "\n");
        } else {
            EXPECT_EQ(errors, "");
        }
    }
}

TEST_F(BankHandlesTest, ACueHandleAnswersForItsCueAndZeroForNone) {
    HSound reel, none;
    EXPECT_FALSE(reel.find(""));
    EXPECT_FALSE(reel.find(nullptr));
    EXPECT_FALSE(reel.find("no such cue"));
    EXPECT_FALSE(reel);
    // The bank's cue is called "reel", so this also shows that names are matched without regard to
    // case. The failed searches before it left the handle empty.
    ASSERT_TRUE(reel.find("REEL"));
    EXPECT_EQ(reel.dereference(), cue("reel"));
    EXPECT_FLOAT_EQ(reel.getLengthInSeconds(), 1.5f);
    EXPECT_FALSE(reel.isOneshot());
    EXPECT_EQ(reel.getMinDist(), 2.0f);
    EXPECT_EQ(reel.getMaxDist(), 40.0f);
    EXPECT_EQ(none.dereference(), nullptr);
    EXPECT_EQ(none.getLengthInSeconds(), 0.0f);
    EXPECT_FALSE(none.isOneshot());
    EXPECT_EQ(none.getMinDist(), 0.0f);
    EXPECT_EQ(none.getMaxDist(), 0.0f);
    // One past the last cue names none, the last one does.
    HSound last, beyond;
    // Valid indices run from 0 to the count minus one, and these two values sit on either side of
    // that limit.
    last = gSoundCache->getCueCount() - 1;
    beyond = gSoundCache->getCueCount();
    EXPECT_TRUE(last);
    EXPECT_FALSE(beyond);
}

// Starting by name finds the cue but doesn't load it, and returns 0 if it isn't cached. A caller
// has to call cacheSfx first, and a 0 can mean either an unknown name or an uncached one.
TEST_F(BankHandlesTest, OnlyCachedCuesStartFromTheirNames) {
    EXPECT_EQ(startSfx("plop"), 0); // found, but never cached
    EXPECT_EQ(startSfx("no such cue"), 0);
    ASSERT_TRUE(cacheSfx("plop"));
    const int handle = startSfx("plop");
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(isSfxActive(handle));
}

TEST_F(BankHandlesTest, AnInstanceHandleGoesStaleWhenAnotherSoundTakesItsSlot) {
    ASSERT_TRUE(cacheSfx("plop"));
    HSoundInstance old(static_cast<uint32_t>(startSfx("plop")));
    ASSERT_TRUE(old.isActive());
    const int slot = static_cast<int>(old.get() & 0xFFF);
    // The plop lasts 0.1 seconds, so a few steps of 0.05 finish it. The limit of ten steps lets a
    // sound that never ends fail at the next check instead of hanging the test.
    for (int i = 0; i < 10 && old.isActive(); ++i) rig->process(0.05f);
    ASSERT_FALSE(old.isActive());
    HSoundInstance current(static_cast<uint32_t>(startSfx("plop")));
    ASSERT_TRUE(current.isActive());
    // The rest only means something if the new sound really took the old slot. In a different slot
    // the old handle would fail without its id being tested.
    ASSERT_EQ(static_cast<int>(current.get() & 0xFFF), slot) << "the freed slot is the first free one";
    EXPECT_NE(current.get(), old.get());
    EXPECT_FALSE(old);
    EXPECT_FALSE(old.isActive());
    EXPECT_FALSE(old.setVolume(0.25f));
    EXPECT_FALSE(old.setUserData(0, this));
    EXPECT_FALSE(old.stop(true));
    EXPECT_TRUE(current.isActive()) << "the stale handle stopped the new sound";
    EXPECT_EQ(current.dereference()->userData, nullptr);
    // The same call works through the current handle, so the refusals above come from the stale id
    // and not from a sound that can't be changed.
    EXPECT_TRUE(current.setVolume(0.25f));
    EXPECT_TRUE(current.stop(true));
    EXPECT_FALSE(current.isActive());
}

// There are three ways to place a sound: spatialized copies the position, tracked keeps the
// caller's pointer, and plain has neither. Each start is ended before the next because the cue
// allows one instance at a time.
TEST_F(BankHandlesTest, StartsPlaceTheSoundAsTheyAreAsked) {
    ASSERT_TRUE(cacheSfx("reel"));
    CVector where(4, 5, 6);
    int owner = 0;

    const int first = startSfxSpatialized("reel", where);
    CSoundCueInstance* copied = instanceOf(first);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->trackedPosition, nullptr);
    EXPECT_EQ(copied->position.x, 4.0f);
    end(first);

    const int second = startSfxTracked("reel", &where, &owner);
    CSoundCueInstance* tracking = instanceOf(second);
    ASSERT_NE(tracking, nullptr);
    // The instance holds the address itself, so the vector has to outlive the sound or be ended
    // with it, as is done here.
    EXPECT_EQ(tracking->trackedPosition, &where);
    EXPECT_EQ(tracking->userData, &owner);
    end(second);
    EXPECT_EQ(startSfxTracked("no such cue", &where, &owner), 0);

    // A description: tracked after spatialized tracks, and carries its Remotes.
    SSfxInfo info;
    info.reset();
    info.name = "reel";
    info.speakerBits = eControllerSpeaker_Only | eControllerSpeaker_2;
    setSfxSpatializedInfo(&info, &where);
    setSfxTrackedInfo(&info, &where, &owner);
    const int third = startSfxInfo(&info);
    CSoundCueInstance* described = instanceOf(third);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->trackedPosition, &where);
    EXPECT_EQ(described->userData, &owner);
    EXPECT_EQ(described->speakerBits, eControllerSpeaker_Only | eControllerSpeaker_2);
    end(third);

    // The description stores the address of the vector, and the copy is made when the sound
    // starts. The change to 7 that follows, made after the description was filled, therefore still
    // reaches the instance.
    setSfxSpatializedInfo(&info, &where);
    where.x = 7;
    const int fourth = startSfxInfo(&info);
    CSoundCueInstance* atCopy = instanceOf(fourth);
    ASSERT_NE(atCopy, nullptr);
    EXPECT_EQ(atCopy->trackedPosition, nullptr);
    EXPECT_EQ(atCopy->position.x, 7.0f);
    // The owner was given for the tracked start only. A spatialized start must not pass it on.
    EXPECT_EQ(atCopy->userData, nullptr);
    end(fourth);

    // With no placement flag the position is ignored, though the structure was given one earlier.
    // The speaker bits don't depend on the flags and still apply.
    info.flags = 0;
    const int fifth = startSfxInfo(&info);
    CSoundCueInstance* plain = instanceOf(fifth);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->trackedPosition, nullptr);
    EXPECT_EQ(plain->speakerBits, eControllerSpeaker_Only | eControllerSpeaker_2);
    end(fifth);

    // Spatialized without a position: nothing to copy, so it plays without one
    // rather than reading through the null pointer.
    setSfxSpatializedInfo(&info, nullptr);
    const int unplaced = startSfxInfo(&info);
    ASSERT_NE(instanceOf(unplaced), nullptr);
    EXPECT_EQ(instanceOf(unplaced)->trackedPosition, nullptr);
    end(unplaced);

    info.name = "no such cue";
    EXPECT_EQ(startSfxInfo(&info), 0);
}

class BankScriptTest : public BankHandlesTest {
protected:
    // The script machine must exist before the classes are registered with it, and the bank is
    // loaded in between.
    void SetUp() override {
        VeskaVirtualMachine::init();
        BankHandlesTest::SetUp();
        SSfxInfo::initClass();
        SoundGlobals::initClass();
        HSound::initClass();
        HSoundInstance::initClass();
    }
    // The rig goes first and the script machine last, the reverse of SetUp.
    void TearDown() override {
        BankHandlesTest::TearDown();
        VM::nativeFunctionExceptionCode = 0;
        VeskaVirtualMachine::kill();
    }
    // Unlike the helper of the other script fixture, this one expects every call to succeed and
    // reports an error text under the name of the function.
    static EProcessTickResult call(const char* name, void* block) {
        FastString error;
        const EProcessTickResult r = callVeskaExport(name, block, error);
        EXPECT_STREQ(error.c_str() ? error.c_str() : "", "") << name;
        return r;
    }
};

// Follows one cue through the script objects while counting its references. The script's handle
// holds one and each playing instance holds another, so the order of release, fade and stop
// decides when the count returns to its start.
TEST_F(BankScriptTest, ScriptObjectsCacheStartAndStopSounds) {
    struct {
        int32_t sound;
        uint32_t instance;
    } objects{};
    uint32_t object[1] = {toAddr32(&objects.sound)};
    // The zeroed storage would name cue 0, a valid index. The constructor turns it into -1, so
    // that caching doesn't give back a reference that was never taken.
    ASSERT_EQ(call("void HSound::constructor{@HSound}()", object), 0);
    CSoundCue* reel = cue("reel");
    const int32_t before = reel->referenceCount;
    struct {
        int32_t result;
        uint32_t object;
        FastString name;
    } cached{0, toAddr32(&objects.sound), FastString("reel")};
    ASSERT_EQ(call("bool HSound::cache{@HSound}(String)", &cached), 0);
    EXPECT_EQ(cached.result, 1);
    EXPECT_EQ(objects.sound, SoundBankRig::find("reel"));
    EXPECT_EQ(reel->referenceCount, before + 1);

    CVector where(1, 2, 3);
    uint32_t start[3] = {toAddr32(&objects.instance), toAddr32(&objects.sound), toAddr32(&where)};
    ASSERT_EQ(call("void HSoundInstance::start{@HSoundInstance}(@HSound,@Vector)", start), 0);
    const CSoundCueInstance* tracking = HSoundInstance(objects.instance).dereference();
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(tracking->trackedPosition, &where);
    end(static_cast<int>(objects.instance));
    // A null position is allowed, unlike a null sound handle, and starts the sound without
    // tracking.
    start[2] = 0;
    ASSERT_EQ(call("void HSoundInstance::start{@HSoundInstance}(@HSound,@Vector)", start), 0);
    // Keeps the handle value outside the script object, whose own word is cleared by the
    // destructor below while the sound is still fading.
    const HSoundInstance plain(objects.instance);
    ASSERT_TRUE(plain.isActive());
    EXPECT_EQ(plain.dereference()->trackedPosition, nullptr);

    // Stop fades with the cue's own fade-out: still there, fading.
    uint32_t stop[1] = {toAddr32(&objects.instance)};
    ASSERT_EQ(call("void HSoundInstance::stop{@HSoundInstance}()", stop), 0);
    EXPECT_TRUE(plain.isActive());
    EXPECT_TRUE(plain.dereference()->flags & CSoundCueInstance::kFadingOut);
    // The destructor leaves it to its fade; the handle's destructor drops the reference.
    ASSERT_EQ(call("void HSoundInstance::destructor{@HSoundInstance}()", stop), 0);
    EXPECT_EQ(objects.instance, 0u);
    EXPECT_TRUE(plain.isActive());
    ASSERT_EQ(call("void HSound::release{@HSound}()", object), 0);
    EXPECT_EQ(objects.sound, -1);
    // The count was two above its start while the script handle and the instance both held the
    // cue. The release took one away, and the instance keeps the other until it ends.
    EXPECT_EQ(reel->referenceCount, before + 1) << "the fading instance holds its cue";
    // The handle is already empty after the release, so its destructor must not give back a second
    // reference.
    ASSERT_EQ(call("void HSound::destructor{@HSound}()", object), 0);
    EXPECT_EQ(reel->referenceCount, before + 1);
    end(static_cast<int>(plain.get()));
    EXPECT_EQ(reel->referenceCount, before);
}

// The same global functions as above, this time through their script signatures. This checks that
// each native reads its arguments and writes its result at the right place in the block.
TEST_F(BankScriptTest, TheGlobalsStartDescribeAndStopSounds) {
    struct {
        int32_t result;
        FastString name;
    } named{0, FastString("plop")};
    ASSERT_EQ(call("int startSfx(string)", &named), 0);
    EXPECT_EQ(named.result, 0); // not cached yet
    ASSERT_EQ(call("bool cacheSfx(string)", &named), 0);
    EXPECT_EQ(named.result, 1);
    ASSERT_EQ(call("int startSfx(string)", &named), 0);
    const int32_t plain = named.result;
    EXPECT_NE(plain, 0);
    int32_t active[2] = {0, plain};
    ASSERT_EQ(call("bool isSfxActive(int)", active), 0);
    EXPECT_EQ(active[0], 1);
    int32_t kill[1] = {plain};
    ASSERT_EQ(call("void killSfx(int)", kill), 0);
    rig->process(0.016f);
    ASSERT_EQ(call("bool isSfxActive(int)", active), 0);
    EXPECT_EQ(active[0], 0);

    // A vector passed by value lies in the block itself after the string, while the tracked form
    // below passes only its address.
    struct {
        int32_t result;
        FastString name;
        CVector position;
    } spatialized{0, FastString("plop"), CVector(3, 0, 0)};
    ASSERT_EQ(call("int startSfxSpatialized(string,vector)", &spatialized), 0);
    ASSERT_NE(instanceOf(spatialized.result), nullptr);
    EXPECT_EQ(instanceOf(spatialized.result)->position.x, 3.0f);
    end(spatialized.result);

    CVector where(1, 1, 1);
    int owner = 0;
    struct {
        int32_t result;
        FastString name;
        uint32_t position, data;
    } tracked{0, FastString("plop"), toAddr32(&where), toAddr32(&owner)};
    ASSERT_EQ(call("int startSfxTracked(string,@CVector,@void)", &tracked), 0);
    ASSERT_NE(instanceOf(tracked.result), nullptr);
    EXPECT_EQ(instanceOf(tracked.result)->trackedPosition, &where);
    EXPECT_EQ(instanceOf(tracked.result)->userData, &owner);
    end(tracked.result);

    SSfxInfo info{};
    FastString name("plop"); // the description keeps the text, not a copy
    struct {
        uint32_t info;
        FastString name;
    } describe{toAddr32(&info), name};
    ASSERT_EQ(call("void setSfxInfo(@SSfxInfo,string)", &describe), 0);
    uint32_t speaker[2] = {toAddr32(&info), eControllerSpeaker_1};
    ASSERT_EQ(call("void addSfxControllerSpeakerInfo(@SSfxInfo,EControllerSpeaker)", speaker), 0);
    // The result comes before the argument here too, so word 0 receives the handle and word 1
    // holds the address of the description.
    uint32_t described[2] = {0, toAddr32(&info)};
    ASSERT_EQ(call("int startSfxInfo(@SSfxInfo)", described), 0);
    ASSERT_NE(instanceOf(static_cast<int>(described[0])), nullptr);
    EXPECT_EQ(instanceOf(static_cast<int>(described[0]))->speakerBits, eControllerSpeaker_1);

    struct {
        int32_t result;
        FastString name;
    } track{0, FastString("reel")};
    ASSERT_EQ(call("bool setMusic(string)", &track), 0);
    EXPECT_EQ(track.result, 1);
    EXPECT_STREQ(gSound->getMusicName(), "reel");
    // The result still holds 1 from setMusic. Clearing it makes sure that the next 1 was written
    // by setAmbience.
    track.result = 0;
    ASSERT_EQ(call("bool setAmbience(string)", &track), 0);
    EXPECT_EQ(track.result, 1);
}

} // namespace
} // namespace sound_sound_handles_test
