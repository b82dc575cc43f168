// The sound bank: every field read into the engine's tables and the cue
// table, the fatal version, lookups by name, folder and dialog tag, caching
// and its errors, the language prefix of sample names, the release of unused
// cues' samples, and the bounds of the reader.

#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "sdk/host.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sound_bank_rig.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/snb_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace sound_sound_bank_test {
namespace {

using testsupport::SnbCue;
using testsupport::SnbFile;
using testsupport::SnbSound;

// Hands the loader's result and error text back unchecked, because several tests expect the load
// to fail. The warnings are dropped.
bool loadBank(const std::string& bytes, DynamicString& error) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CStrList warnings;
    // The loader's messages quote this name, and the tests match on "Corrupt sound bank
    // 'test.snb': ".
    gSoundCache->bankName = "test.snb";
    return gSound->loadBinary(in, error, warnings);
}

// A sample of that rate in the sample cache, as a package's chunk puts it.
void addSample(const char* name, int rate = 32000, int samples = 3200) {
    // The defaults give 3200 samples at 32000 per second, a tenth of a second. Only the rate
    // matters to the test of mixed rates. A failed ASSERT leaves this helper alone, so the calling
    // test goes on.
    testsupport::SmpFile f = testsupport::silentSmpFile(samples);
    f.sampleRate = rate;
    const std::string bytes = testsupport::buildSmpFile(f);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CStrList warnings;
    // The name goes in without an extension, but the entry is found again as the name plus ".smp".
    ASSERT_GE(gSampleCache->cache(in, name, eSampleCacheStatic, error, warnings), 0) << error.c_str();
}

// The cues stand here in another order than in the loaded table, which is sorted by name: Splash
// is f.cues[0] in this struct but cue 3 after a load. Tests that change the struct use the first
// index, tests that ask the cache use the second.
SnbFile sampleBank() {
    SnbFile f;
    f.dependencies = {"sound\\source\\Tolvane.txt"};
    f.channels = {{0, "Effects", 0.9f, 7.0f},
                  {1, "Dialog", 0.8f, 0.0f},
                  {2, "Music", 0.7f, 0.0f},
                  {3, "Remote", 0.6f, 0.0f}};
    f.priorityFadeRate = 2.5f;
    // The last number is how far a priority is lowered, and the loaded level is 1 minus it: 0.0,
    // 0.5 and 0.8 become 1.0, 0.5 and 0.2.
    f.priorities = {{0, "Low", 0.0f}, {1, "Mid", 0.5f}, {2, "High", 0.8f}};
    SnbCue splash;
    splash.name = "Splash";
    splash.reserved = 77;
    splash.maxInstances = 3;
    splash.channel = 0;
    splash.priority = 2;
    splash.spatial = true;
    splash.volume = 0.75f;
    splash.volumeVariation = 0.25f;
    splash.pitch = 1.5f;
    splash.pitchVariation = 0.5f;
    splash.fadeIn = 0.125f;
    splash.fadeOut = 0.25f;
    splash.length = 1.25f;
    splash.stopWhenSilent = false;
    splash.minDist = 3;
    splash.maxDist = 40;
    // In a variant the number after the sample name is its cache control: 1 loads as
    // eSampleCacheStream and 2 as eSampleCacheDemand. No sound here loops, which makes the cue a
    // one-shot in spite of its three sounds.
    splash.sounds = {{false, true, 0.5f, 9.0f, {{"splash_a", 0}, {"splash_b", 2}}},
                     {false, false, 0, 0, {{"splash_c", 1}}},
                     {false, false, 0, 0, {{"splash_d", 0}}}};
    SnbCue loop = testsupport::simpleSnbCue("boat_loop", "boat_loop", 3.0f, true);
    SnbCue talk = testsupport::simpleSnbCue("dialog/intro/Hello", "hello", 1.0f);
    // Channel 1 is what gives a cue a dialog tag. This cue becomes reachable as "Hello" alone,
    // while Splash on channel 0 gets an empty tag.
    talk.channel = 1;
    SnbCue other = testsupport::simpleSnbCue("Aardvark/Greeting", "greeting", 1.0f);
    other.channel = 1;
    f.cues = {splash, loop, talk, other};
    return f;
}

class SoundBank : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the rig is set up and torn down
    // around every one of them.
    testsupport::SoundBankRig rig;
};

TEST_F(SoundBank, EveryFieldIsRead) {
    DynamicString error;
    ASSERT_TRUE(loadBank(testsupport::buildSnbFile(sampleBank()), error)) << error.c_str();
    ASSERT_EQ(gSound->getChannelCount(), 4);
    EXPECT_STREQ(gSound->getChannel(3).name.c_str(), "Remote");
    // Exact comparison holds although 0.9 has no exact binary form, because the same float is
    // written and read back without arithmetic.
    EXPECT_EQ(gSound->getChannel(0).volume, 0.9f);
    EXPECT_EQ(gSound->getChannel(0).reserved, 7.0f);
    // The running factor is kept apart from the bank's volume and starts at 1, so the current
    // volume of channel 2 below is still its plain 0.7.
    EXPECT_EQ(gSound->getChannel(0).currentVolume, 1.0f);
    EXPECT_EQ(gSound->getCurrentChannelVolume(2), 0.7f);
    EXPECT_EQ(gSound->getPriorityFadeRate(), 2.5f);
    ASSERT_EQ(gSound->getPriorityCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const CSoundPriority& p = gSound->getPriority(i);
        // The levels come from a subtraction, so they are compared with a tolerance: 1 - 0.8f
        // differs from 0.2f in the last bit.
        const float level[] = {1.0f, 0.5f, 0.2f};
        EXPECT_EQ(p.id, i);
        EXPECT_EQ(p.rank, i);
        EXPECT_FALSE(p.active);
        EXPECT_FLOAT_EQ(p.level, level[i]);
        EXPECT_FLOAT_EQ(p.current, level[i]);
        // Level, current value and target agree after a load, so no priority starts out in the
        // middle of a fade.
        EXPECT_FLOAT_EQ(p.fadeTarget, level[i]);
    }
    EXPECT_STREQ(gSound->getPriority(2).name.c_str(), "High");

    ASSERT_EQ(gSoundCache->getCueCount(), 4);
    // Sorted by name without regard to case, as the writer wrote them.
    const char* order[] = {"Aardvark/Greeting", "boat_loop", "dialog/intro/Hello", "Splash"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(gSoundCache->getCue(i)->name.c_str(), order[i]);
    const CSoundCue& c = *gSoundCache->getCue(3);
    EXPECT_EQ(c.reserved, 77);
    EXPECT_EQ(c.maxInstances, 3);
    EXPECT_EQ(c.priority, 2);
    EXPECT_TRUE(c.spatial);
    EXPECT_EQ(c.volume, 0.75f);
    EXPECT_EQ(c.volumeVariation, 0.25f);
    EXPECT_EQ(c.pitch, 1.5f);
    EXPECT_EQ(c.pitchVariation, 0.5f);
    EXPECT_EQ(c.fadeInTime, 0.125f);
    EXPECT_EQ(c.fadeOutTime, 0.25f);
    EXPECT_EQ(c.length, 1.25f);
    EXPECT_FALSE(c.stopWhenSilent);
    EXPECT_EQ(c.minDist, 3.0f);
    EXPECT_EQ(c.maxDist, 40.0f);
    // sampleBank() leaves these fields alone, so the expected values are the defaults of the
    // writer's side.
    EXPECT_EQ(c.reservedFloats[0], 1.0f);
    EXPECT_EQ(c.reservedFloats[2], 0.0f);
    ASSERT_EQ(c.sounds.count, 3);
    EXPECT_TRUE(c.sounds[0].crossfadeIntoNext);
    EXPECT_EQ(c.sounds[0].crossfadeTime, 0.5f);
    EXPECT_EQ(c.sounds[0].reserved, 9.0f);
    ASSERT_EQ(c.sounds[0].variants.count, 2);
    EXPECT_STREQ(c.sounds[0].variants[1].sampleName.c_str(), "splash_b");
    EXPECT_EQ(c.sounds[0].variants[1].cacheControl, eSampleCacheDemand);
    EXPECT_EQ(c.sounds[1].variants[0].cacheControl, eSampleCacheStream);
    // -1 stands for no variant played yet, so the first start has none to exclude.
    EXPECT_EQ(c.sounds[0].lastVariant, -1);

    // One-shot: three sounds that do not loop, or one that does.
    EXPECT_TRUE(c.isOneshot());
    EXPECT_FALSE(gSoundCache->getCue(1)->isOneshot());
    // Dialog tags: channel 1 cues by their last part.
    EXPECT_STREQ(gSoundCache->getCue(2)->dialogTag.c_str(), "Hello");
    EXPECT_STREQ(c.dialogTag.c_str(), "");
    ASSERT_EQ(gSoundCache->getDialogTagCount(), 2);
    EXPECT_STREQ(gSoundCache->getDialogTag(0).tag.c_str(), "Greeting");
    // A tag entry holds an index into the sorted cue table: "Hello" leads to cue 2,
    // "dialog/intro/Hello".
    EXPECT_EQ(gSoundCache->getDialogTag(1).cue, 2);
}

// A name matches in full or by its dialog tag, in either case without regard to case, but not by a
// part of its path: "intro/Hello" fails. The game's folder counts only when it is spelled in full
// and followed by a forward slash, and a tag may follow it, as in "Tolvane/Greeting".
TEST_F(SoundBank, LookupsSkipTheGamesFolderAndFindDialogByItsLastPart) {
    DynamicString error;
    ASSERT_TRUE(loadBank(testsupport::buildSnbFile(sampleBank()), error)) << error.c_str();
    const struct {
        const char* name;
        int cue;
    } cases[] = {
        {"Splash", 3},
        {"sPLASH", 3},
        {"Tolvane/Splash", 3},
        {"TOLVANE/splash", 3},
        {"Tolvane\\Splash", -1},
        {"Tolvane/", -1},
        {"Tolvan/Splash", -1},
        {"hello", 2},
        {"dialog/intro/hello", 2},
        {"intro/Hello", -1},
        {"greeting", 0},
        {"Tolvane/Greeting", 0},
        {"boat_loo", -1},
        {"boat_loop_", -1},
        {"", -1},
        {nullptr, -1},
    };
    // Streaming a null character pointer is undefined, so the null case prints a word instead.
    for (const auto& c : cases) EXPECT_EQ(gSoundCache->find(c.name), c.cue) << (c.name ? c.name : "null");
}

TEST_F(SoundBank, CachingResolvesTheSamplesOrSaysWhy) {
    SnbFile f;
    // One character over the limit of 64, which makes this the shortest name that draws the
    // message.
    const std::string longName(65, 'x');
    f.cues = {testsupport::simpleSnbCue(longName, "tone", 0.1f),
              testsupport::simpleSnbCue("mixed", "tone", 0.1f),
              testsupport::simpleSnbCue("absent", "no_such_sample", 0.1f)};
    // The second variant is added at 22050 against the first one's 32000, and one cue may not mix
    // rates. No sample is added for "absent", so its caching fails at the sample.
    f.cues[1].sounds[0].variants.push_back({"tone22", 0});
    DynamicString error;
    ASSERT_TRUE(loadBank(testsupport::buildSnbFile(f), error)) << error.c_str();
    addSample("tone");
    addSample("tone22", 22050);
    CStrList warnings;

    // Emptied before a call whose text is checked, so that what is found afterwards comes from
    // that call.
    error = "";
    const int longCue = gSoundCache->cache(longName.c_str(), error, warnings);
    EXPECT_GE(longCue, 0) << "a long name still caches";
    // The message is set although the cue was cached. A caller must therefore judge by the
    // returned index and not by the error text.
    EXPECT_EQ(std::string(error.c_str()), "Name '" + longName + "' exceeds the maximum of 64 characters");
    EXPECT_TRUE(gSoundCache->getCue(longCue)->sounds[0].variants[0].sample);
    error = "";
    // The bank holds only the name of 65 characters, so the index does not matter here; the check
    // is that the length message stays away.
    EXPECT_GE(gSoundCache->cache(std::string(64, 'x').c_str(), error, warnings), -1);
    EXPECT_EQ(std::string(error.c_str()).find("exceeds"), std::string::npos) << "64 characters are allowed";

    error = "";
    EXPECT_EQ(gSoundCache->cache("mixed", error, warnings), -1);
    EXPECT_STREQ(error.c_str(),
                 "Could not load sound definition 'mixed', all samples must have the same bitrate");
    error = "";
    EXPECT_EQ(gSoundCache->cache("missing", error, warnings), -1);
    EXPECT_STREQ(error.c_str(), "Could not find sound definition 'missing'");
    error = "";
    EXPECT_EQ(gSoundCache->cache("absent", error, warnings), -1) << "a sample that cannot be cached";
    EXPECT_NE(error.c_str()[0], 0);
    EXPECT_EQ(gSoundCache->cache("", error, warnings), -1);
}

// A cue is in use while its reference count is above 0. Caching through HSound raises the count,
// release() lowers it, and removeUnused() then drops the samples of cues at 0 but keeps the cue
// records.
TEST_F(SoundBank, RemovingUnusedCuesReleasesOnlyTheirSamples) {
    SnbFile f;
    f.cues = {testsupport::simpleSnbCue("kept", "kept_tone", 0.1f),
              testsupport::simpleSnbCue("gone", "gone_tone", 0.1f)};
    DynamicString error;
    ASSERT_TRUE(loadBank(testsupport::buildSnbFile(f), error)) << error.c_str();
    addSample("kept_tone");
    addSample("gone_tone");
    HSound kept, gone;
    ASSERT_TRUE(kept.cache("kept", false));
    ASSERT_TRUE(gone.cache("gone", false));
    EXPECT_EQ(gSoundCache->getCue(gSoundCache->find("kept"))->referenceCount, 1);
    gone.release();
    EXPECT_EQ(gSoundCache->getCue(gSoundCache->find("gone"))->referenceCount, 0);
    gSound->removeUnused();
    EXPECT_GE(gSampleCache->find("kept_tone.smp"), 0);
    EXPECT_EQ(gSampleCache->find("gone_tone.smp"), -1) << "dropped by the sample cache";
    // As the records stay, the cue indices still fit the table after the clean-up.
    EXPECT_EQ(gSoundCache->getCueCount(), 2) << "the cue records stay";
}

// load() reports through its error argument, while init() builds the path from the bare name,
// "Cut" becoming "sound\Cut.snb", and prints the message itself. The disc is mounted again after
// each write, before the load that needs the new file.
TEST_F(SoundBank, ABankThatCannotBeOpenedFailsTheStart) {
    testsupport::TestDisc disc;
    disc.mount();
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(gSound->load("sound\\Missing.snb", error, warnings));
    EXPECT_STREQ(error.c_str(), "Can't open sound binary file 'sound\\Missing.snb'");
    // The start names the bank's file on the error output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gSound->init("Missing", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open sound binary file 'sound\\Missing.snb'\n");
    const std::string whole = testsupport::buildSnbFile(sampleBank());
    // Half of a valid bank ends in the middle of its data. Only the start of the message is
    // compared below, since the rest depends on where the cut falls.
    disc.write("sound/Cut.snb", whole.substr(0, whole.size() / 2));
    disc.mount();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gSound->init("Cut", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Corrupt sound bank 'sound\\Cut.snb': ", 0), 0u);

    disc.write("sound/Tolvane.snb", testsupport::buildSnbFile(sampleBank()));
    disc.mount();
    ASSERT_TRUE(gSound->init("Tolvane", false));
    EXPECT_STREQ(gSound->getBankPath(), "sound\\Tolvane.snb");
    EXPECT_EQ(gSoundCache->getCueCount(), 4);
    // A start without a name reads the remembered bank again.
    ASSERT_TRUE(gSound->init(nullptr, false));
    // Still 4 and not 8: a second load replaces the cue table and does not add to it.
    EXPECT_EQ(gSoundCache->getCueCount(), 4);
}

TEST_F(SoundBank, ACorruptBankFailsItsLoadNamingTheBank) {
    // Each case changes one thing in a valid bank, mostly in pairs on both sides of a limit. The
    // overrides alter the stored count and leave the records as they are: 4 is the true number of
    // cues, 5 sends the reader past the end, and 0xFFFFFFFF and 0x80000000 are negative as 32-bit
    // ints.
    const struct {
        const char* what;
        void (*change)(SnbFile&);
        bool loads;
    } cases[] = {
        {"8 channels",
         [](SnbFile& f) {
             // The bank has four channels, so this adds four copies with id 4. Eight is the most
             // that loads, and repeated ids do not stop it.
             f.channels.resize(8, {4, "x", 1, 0});
         },
         true},
        {"9 channels",
         [](SnbFile& f) {
             f.channels.resize(9, {4, "x", 1, 0});
         },
         false},
        {"negative channels", [](SnbFile& f) { f.channelCountOverride = 0xFFFFFFFF; }, false},
        {"8 priorities",
         [](SnbFile& f) {
             f.priorities.resize(8, {3, "p", 0});
         },
         true},
        {"9 priorities",
         [](SnbFile& f) {
             f.priorities.resize(9, {3, "p", 0});
         },
         false},
        {"cue count the file holds", [](SnbFile& f) { f.cueCountOverride = 4; }, true},
        {"one cue more than the file holds", [](SnbFile& f) { f.cueCountOverride = 5; }, false},
        {"cue count beyond int", [](SnbFile& f) { f.cueCountOverride = 0x80000000; }, false},
        {"cache control 2", [](SnbFile& f) { f.cues[0].sounds[0].variants[0].cacheControl = 2; }, true},
        {"cache control 3", [](SnbFile& f) { f.cues[0].sounds[0].variants[0].cacheControl = 3; }, false},
        {"cache control -1", [](SnbFile& f) { f.cues[0].sounds[0].variants[0].cacheControl = -1; }, false},
        {"a name without its end",
         [](SnbFile& f) { f.truncate = static_cast<int64_t>(testsupport::buildSnbFile(f).size()) - 6; },
         false},
    };
    for (const auto& c : cases) {
        // Built again for each case, so that the changes do not pile up.
        SnbFile f = sampleBank();
        c.change(f);
        DynamicString error;
        EXPECT_EQ(loadBank(testsupport::buildSnbFile(f), error), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(std::string(error.c_str()).rfind("Corrupt sound bank 'test.snb': ", 0), 0u)
                << c.what << ": " << error.c_str();
            // A failed load must not leave cues of the load before it either. The case with 4 cues
            // loads, and the next one, with 5, has to end at 0.
            EXPECT_EQ(gSoundCache->getCueCount(), 0) << c.what;
        }
    }
    // A sound without variants says so and the load goes on.
    SnbFile f = sampleBank();
    // In the struct's order this is boat_loop, whose single sound is left without a sample. The
    // load returns true with a message set, so here too the text alone does not mean failure.
    f.cues[1].sounds[0].variants.clear();
    DynamicString error;
    EXPECT_TRUE(loadBank(testsupport::buildSnbFile(f), error));
    EXPECT_STREQ(error.c_str(), "Sound has no samples");
}

using SoundBankDeathTest = SoundBank;

// GoogleTest runs suites whose names end in DeathTest before the others. The bank is loaded in a
// child process, so the exit leaves this process and its engine as they were.
TEST_F(SoundBankDeathTest, AnotherVersionIsFatalAndNamesTheBank) {
    SnbFile f = sampleBank();
    f.version = 9;
    const std::string bytes = testsupport::buildSnbFile(f);
    EXPECT_EXIT(
        {
            DynamicString error;
            loadBank(bytes, error);
        },
        testing::ExitedWithCode(host::kExitFatal),
        "Msg: Corrupt sound bank 'test.snb': Wrong sound binary version 9, should be 10\nFile: "
        "st_sound_engine\nLine: 1384\n");
}

// The language is taken as the process starts: each run is a new process.
struct LanguageForChild {
    // Set in the parent before the child starts, so the child inherits it. The 1 lets it replace a
    // value already in the environment.
    explicit LanguageForChild(const char* language) { setenv("KELVANE_LANGUAGE", language, 1); }
    ~LanguageForChild() { unsetenv("KELVANE_LANGUAGE"); }
};

// Runs inside the child of a death test and prints to the error output, because that is what
// EXPECT_EXIT matches. The cue names a, b and c are already in sorted order, so the samples are
// printed in the order given here.
void reportVariantNames() {
    SnbFile f;
    f.cues = {testsupport::simpleSnbCue("a", "EN_hello", 1), testsupport::simpleSnbCue("b", "engine", 1),
              testsupport::simpleSnbCue("c", "e_hello", 1)};
    DynamicString error;
    loadBank(testsupport::buildSnbFile(f), error);
    std::string names;
    for (int i = 0; i < 3; ++i)
        names += std::string(gSoundCache->getCue(i)->sounds[0].variants[0].sampleName.c_str()) + " ";
    std::fprintf(stderr, "variants: %s\n", names.c_str());
    host::exitProcess(0, "variants");
}

TEST_F(SoundBankDeathTest, SampleNamesOfTheFirstLanguageFollowTheRunningLanguage) {
    {
        LanguageForChild french("french");
        // The first two letters are replaced when they are "en" in either case, with no underscore
        // needed: "engine" turns into "frgine", while "e_hello" stays. Under English the same step
        // writes "en", which is why "EN_hello" comes out in lower case below.
        EXPECT_EXIT(reportVariantNames(), testing::ExitedWithCode(0), "variants: fr_hello frgine e_hello \n");
    }
    {
        LanguageForChild english("english");
        EXPECT_EXIT(reportVariantNames(), testing::ExitedWithCode(0), "variants: en_hello engine e_hello \n");
    }
}

} // namespace
} // namespace sound_sound_bank_test
