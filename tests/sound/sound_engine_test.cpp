// Cue instances through the console device and its mixer: fades, stops,
// crossfades, key-off and stop-when-silent heard in the main mix (RMS over
// short windows of the output ring); and the start rules, the mix (ducking,
// channels, music, ambience, listener, reverb) and the debug panel.

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "sdk/host_audio.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_wiisound.h"
#include "tests/support/sound_bank_rig.h"
#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/snb_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sound_sound_engine_test {
namespace {

using testsupport::SnbCue;
using testsupport::SnbFile;
using testsupport::SnbSound;

constexpr int kRate = 32000;
// At 32000 samples a second this is 3 ms.
constexpr int kFrameSamples = 96; // one audio frame

// A constant-amplitude tone of that many seconds in the sample cache.
void addTone(const char* name, float seconds, bool loop, int rate = kRate) {
    // Half a second at the usual rate is 16000 samples. The sine's peak of 12000 gives an RMS of
    // about 8485 at full volume, and the thresholds of 4000 and 6000 in the tests lie below that.
    const int n = static_cast<int>(seconds * rate);
    const testsupport::DspAdpcmSample s = testsupport::encodeDspAdpcm(
        testsupport::sinePcm(n, 500, 12000, static_cast<uint32_t>(rate)), static_cast<uint32_t>(rate), loop);
    const std::string bytes = testsupport::buildSmpFile(testsupport::smpFileOf(s));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CStrList warnings;
    ASSERT_GE(gSampleCache->cache(in, name, eSampleCacheStatic, error, warnings), 0) << error.c_str();
}

// Asserts here because these tests need a bank that loads. A failed ASSERT returns from this
// helper only, so the test itself goes on.
void loadBank(const SnbFile& f) {
    const std::string bytes = testsupport::buildSnbFile(f);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(gSound->loadBinary(in, error, warnings)) << error.c_str();
}

// The channels have to be there for a cue to be heard: one on a channel beyond the table's count
// has volume 0.
SnbFile bankOf(std::vector<SnbCue> cues) {
    SnbFile f;
    f.channels = testsupport::defaultSnbChannels();
    f.cues = std::move(cues);
    return f;
}

// What is not set here keeps the SnbCue defaults, and the tests lean on them: channel 0, one
// instance at a time, no fades, and a stop when silent.
SnbCue cueOn(const char* name, std::vector<SnbSound> sounds) {
    SnbCue c;
    c.name = name;
    c.sounds = std::move(sounds);
    return c;
}

// The crossfade time is a point in this sound, counted from its start, and not the length of the
// fade. The fade lasts for what remains after it.
SnbSound soundOf(const char* sample, bool loop = false, bool crossfade = false, float crossfadeTime = 0) {
    SnbSound s;
    s.loop = loop;
    s.crossfadeIntoNext = crossfade;
    s.crossfadeTime = crossfadeTime;
    s.variants.push_back({sample, 0});
    return s;
}

// The engine on the console device; the mix is run frame by frame.
class MixedEngine : public testing::Test {
protected:
    void SetUp() override {
        // With the remembered path cleared, init(nullptr) has no bank to read again, and each test
        // loads its own. The rings belong to the host, so they are emptied to keep the last test's
        // audio out of rms().
        gSound->clearBankPath();
        ASSERT_TRUE(gSound->init(nullptr, false));
        host::clearAudioRings();
    }
    void TearDown() override { gSound->kill(); }

    static HSound cached(const char* name) {
        HSound h;
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(h.cache(name, false)) << name;
        return h;
    }
    // One frame of the game: the audio of its time plays, then the engine
    // takes its step.
    static void frame(float seconds) {
        // Rounded to whole audio frames: 0.1 s is 33.3 of them, so 33 are mixed, 3168 samples or
        // 0.099 s, while the engine's step is the full 0.1 s.
        host::mixAudioFrames(static_cast<int>(std::lround(seconds * kRate / kFrameSamples)));
        gSound->process(seconds);
    }
    // RMS of the left channel over the last window of the main mix.
    static double rms(int samples = 960) {
        // The ring holds left and right in turn, so it needs two values per sample and the left
        // one is at 2 * i.
        std::vector<s16> ring(static_cast<size_t>(host::kAudioRingSamples) * 2);
        const int n = host::audioMainRing(ring.data(), host::kAudioRingSamples);
        double sum = 0;
        int count = 0;
        // Starts at 0 when fewer samples than the window have been mixed. The usual window of 960
        // samples is the last 30 ms, shorter than any frame() the tests run before measuring.
        for (int i = std::max(0, n - samples); i < n; ++i, ++count) sum += double(ring[2 * i]) * ring[2 * i];
        // With nothing mixed the count is 0, and the division is skipped.
        return count ? std::sqrt(sum / count) : 0.0;
    }
};

TEST_F(MixedEngine, AFadeInRampsFromSilenceOverItsTimeAndOverridesSetVolume) {
    SnbCue c = cueOn("rise", {soundOf("tone", true)});
    c.fadeIn = 2.0f;
    loadBank(bankOf({c}));
    addTone("tone", 0.5f, true);
    const HSound rise = cached("rise");
    HSoundInstance i = rise.start(nullptr);
    ASSERT_TRUE(i.isActive());
    EXPECT_EQ(i.dereference()->userVolume, 0.0f) << "a fade-in starts silent";
    // Each step takes the value before its time advances; the mix of a frame
    // plays the volume of the step before it.
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    double last = -1;
    for (int step = 0; step < 6; ++step) {
        // The call comes before the mix of step 2, and the fade then writes its 0.5 over the 0.1
        // within the same frame.
        if (step == 2) i.setVolume(0.1f); // overwritten by the fade
        frame(0.5f);
        EXPECT_FLOAT_EQ(i.dereference()->userVolume, expected[step]) << step;
        const double level = rms();
        // Steps 0 and 1 both play at volume 0: first the start value, then the 0 that step 0 has
        // set. From step 2 on each mix has to be louder than the last, up to step 5, which plays
        // the 1.0 of step 4.
        if (step < 2) {
            EXPECT_LT(level, 50.0) << "silent at first, " << step;
        } else {
            EXPECT_GT(level, last + 100) << "rising at " << step;
        }
        last = level;
    }
    EXPECT_GT(last, 6000.0) << "at full volume";
    // -1 marks that no fade is running, while 0 means one that has begun and not yet advanced.
    EXPECT_EQ(i.dereference()->fadeInElapsed, -1.0f) << "the fade is over";
}

TEST_F(MixedEngine, AStopFadesOutOverTheCuesTimeUnlessImmediate) {
    SnbCue c = cueOn("hum", {soundOf("tone", true)});
    c.fadeOut = 1.0f;
    c.maxInstances = 2;
    loadBank(bankOf({c}));
    addTone("tone", 0.5f, true);
    const HSound hum = cached("hum");
    HSoundInstance i = hum.start(nullptr);
    frame(0.1f);
    const double full = rms();
    ASSERT_GT(full, 6000.0);
    EXPECT_TRUE(i.stop(false));
    EXPECT_TRUE(i.isActive()) << "fading";
    frame(0.5f);
    EXPECT_TRUE(i.stop(false)) << "a second stop changes nothing";
    // Only the 0.5 s of the frame above are counted, so the second stop has not started the fade
    // again.
    EXPECT_NEAR(i.dereference()->fadeOutElapsed, 0.5f, 1e-6f);
    frame(0.25f);
    // The frame before it set the volume for 0.5 s elapsed, which is a half, and this mix plays
    // it. The step after the mix brings the elapsed time to 1.0, and it takes one more step to
    // free the slot.
    frame(0.25f); // plays at half the volume
    EXPECT_LT(rms(), full * 0.8) << "quieter";
    EXPECT_GT(rms(), 100.0);
    EXPECT_TRUE(i.isActive()) << "the fade reaches 0 at its duration";
    frame(0.25f);
    EXPECT_FALSE(i.isActive()) << "the slot is free about a second later";
    frame(0.1f);
    EXPECT_LT(rms(), 50.0);

    HSoundInstance j = hum.start(nullptr);
    frame(0.1f);
    EXPECT_TRUE(j.stop(true));
    EXPECT_FALSE(j.isActive()) << "an immediate stop ends it at once";
    // The ring still ends in the tone at the moment of the stop. New audio has to be mixed before
    // the window shows the silence.
    frame(0.1f);
    EXPECT_LT(rms(), 50.0);
}

// Sound n of a cue plays in voice slot n, so voices 0, 1 and 2 are the intro, the loop and the
// release. Two slots are filled while one sound fades into the next, and a slot's pointer goes
// back to null when its voice ends.
TEST_F(MixedEngine, AnIntroCrossfadesIntoItsLoopAndKeyOffFadesInTheRelease) {
    // Intro 1 s crossfading at 0.5 s, a loop, a release of 1 s.
    SnbCue c =
        cueOn("reel", {soundOf("intro", false, true, 0.5f), soundOf("loop", true), soundOf("release")});
    loadBank(bankOf({c}));
    addTone("intro", 1.0f, false);
    addTone("loop", 0.5f, true);
    addTone("release", 1.0f, false);
    const HSound reel = cached("reel");
    HSoundInstance h = reel.start(nullptr);
    CSoundCueInstance* i = h.dereference();
    ASSERT_NE(i, nullptr);
    frame(0.1f);
    EXPECT_EQ(i->getCurrentSoundIndex(), 0);
    for (int n = 0; n < 3; ++n) frame(0.1f); // past 0.3 s: not yet
    EXPECT_EQ(i->voices[1].voice, nullptr) << "the loop waits for the crossfade time";
    // Five frames have mixed 5 * 3168 samples, 0.495 s, just short of the crossfade time. The
    // sixth carries the intro past 0.5 s.
    frame(0.1f);
    frame(0.1f);
    ASSERT_NE(i->voices[1].voice, nullptr) << "the loop starts at the crossfade time";
    EXPECT_NE(i->voices[0].voice, nullptr) << "both are heard together";
    // The intro's length of 1 s less its crossfade time of 0.5 s.
    EXPECT_NEAR(i->voices[0].fadeDuration, 0.5f, 1e-3f) << "over the rest of the intro";
    // 0.8 s is more than the fade of 0.5 s, so the intro's voice must have been released by the
    // end.
    for (int n = 0; n < 8; ++n) frame(0.1f);
    EXPECT_EQ(i->voices[0].voice, nullptr) << "the intro has faded out";
    EXPECT_GT(rms(), 4000.0) << "the loop plays";

    EXPECT_TRUE(h.keyOff());
    EXPECT_NE(i->flags & CSoundCueInstance::kKeyedOff, 0u);
    // The loop's sample lasts 0.5 s and its crossfade time is 0, so what remains is 0.5 s, which
    // is also the upper limit.
    EXPECT_FLOAT_EQ(i->voices[1].fadeDuration, 0.5f) << "the loop fades over at most half a second";
    ASSERT_NE(i->voices[2].voice, nullptr) << "the release starts";
    EXPECT_FLOAT_EQ(i->voices[2].fadeDuration, 0.5f);
    EXPECT_EQ(i->voices[2].fadeInElapsed, 0.0f);
    // 0.7 s lies between the end of the fade at 0.5 s and the end of the release at 1 s. The six
    // frames further down go past that end.
    for (int n = 0; n < 7; ++n) frame(0.1f);
    EXPECT_EQ(i->voices[1].voice, nullptr) << "the loop is gone";
    EXPECT_GT(rms(), 4000.0) << "the release plays";
    for (int n = 0; n < 6; ++n) frame(0.1f);
    EXPECT_FALSE(h.isActive()) << "the release ended and the cue stops when silent";
}

TEST_F(MixedEngine, StopWhenSilentFreesTheSlotAtTheEndOfAOneShotAndItsAbsenceKeepsIt) {
    SnbCue once = cueOn("once", {soundOf("short")});
    SnbCue kept = cueOn("kept", {soundOf("short")});
    kept.stopWhenSilent = false;
    loadBank(bankOf({once, kept}));
    addTone("short", 0.2f, false);
    HSoundInstance a = cached("once").start(nullptr);
    HSoundInstance b = cached("kept").start(nullptr);
    frame(0.1f);
    EXPECT_GT(rms(), 4000.0);
    // With the first frame this makes 0.4 s, twice the length of the sample.
    for (int n = 0; n < 3; ++n) frame(0.1f);
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(b.isActive()) << "kept until stopped";
    EXPECT_LT(rms(), 50.0) << "both voices ended";
    // The instance holds its slot without a current sound, which is why an explicit stop is needed
    // to free it. The cue sets no fade-out, so stop(false) ends it at once.
    EXPECT_EQ(b.dereference()->getCurrentSoundIndex(), -1);
    EXPECT_TRUE(b.stop(false));
    EXPECT_FALSE(b.isActive());
}

TEST_F(MixedEngine, ZeroLengthFadesEndAtOnce) {
    // The loop's crossfade time at its sample's end: a key-off fades over 0 s.
    SnbCue c = cueOn("snap", {soundOf("intro"), soundOf("loop", true, false, 0.5f), soundOf("release")});
    loadBank(bankOf({c}));
    addTone("intro", 0.5f, false);
    addTone("loop", 0.5f, true);
    addTone("release", 0.5f, false);
    // The 1 is the index of the first sound, so the cue starts in its loop and the intro is never
    // played.
    HSoundInstance h = gSound->startSound(cached("snap"), nullptr, 1, 0, false);
    CSoundCueInstance* i = h.dereference();
    ASSERT_NE(i, nullptr);
    frame(0.1f);
    ASSERT_TRUE(h.keyOff());
    // The loop's 0.5 s less a crossfade time of 0.5 s leaves nothing to fade over.
    EXPECT_EQ(i->voices[1].fadeDuration, 0.0f);
    frame(0.1f);
    EXPECT_EQ(i->voices[1].voice, nullptr) << "a fade-out of no length stops its voice";
    ASSERT_NE(i->voices[2].voice, nullptr);
    EXPECT_EQ(i->voices[2].gain, 1.0f) << "a fade-in of no length is at full volume";
    // Elapsed time divided by a length of 0 would give infinity or no number at all, so a zero
    // length has to be handled apart from the ramp.
    EXPECT_TRUE(std::isfinite(i->getCurrentVolume()));
    frame(0.1f);
    EXPECT_GT(rms(), 4000.0) << "the release is heard";
}

// --- start rules and the mix, on the clock device --------------------------------

class EngineRules : public testing::Test {
protected:
    // Loads the bank and puts a silent sample of 0.1 s in the cache for each variant name not yet
    // there. Without its samples a cue cannot be cached and the tests could not start it. Names
    // shared by several cues are added once.
    void load(const SnbFile& f) {
        loadBank(f);
        for (int i = 0; i < gSoundCache->getCueCount(); ++i)
            for (const CSound& s : gSoundCache->getCue(i)->sounds)
                for (const CSampleVariant& v : s.variants)
                    if (gSampleCache->find((std::string(v.sampleName.c_str()) + ".smp").c_str()) < 0) {
                        const std::string bytes = testsupport::buildSmpFile(testsupport::silentSmpFile(3200));
                        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
                        DynamicString error;
                        CStrList warnings;
                        gSampleCache->cache(in, v.sampleName.c_str(), eSampleCacheStatic, error, warnings);
                    }
    }
    // Its device makes ClockVoice objects and records what the engine sends it, so these tests
    // read volumes, speakers and positions directly and do not measure audio.
    testsupport::SoundBankRig rig;
};

TEST_F(EngineRules, InstanceLimitsCountOnlyLiveUnkeyedSlotsBeforeTheFirstFreeOne) {
    // The second sound serves as the release. It keeps the keyed-off instance alive in slot 0, so
    // that the next start has to take slot 1.
    load(bankOf({cueOn("one", {soundOf("a", true), soundOf("b")})}));
    HSound one;
    ASSERT_TRUE(one.cache("one", false));
    HSoundInstance first = one.start(nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(one.start(nullptr)) << "the limit of one";
    first.keyOff();
    HSoundInstance second = one.start(nullptr);
    ASSERT_TRUE(second) << "a keyed-off instance does not count";
    // The low 12 bits of a handle are its slot.
    EXPECT_EQ(second.get() & 0xFFF, 1u);
    EXPECT_FALSE(one.start(nullptr));
    first.stop(true);
    // Slot 0 is free now: the scan stops there, before the live one in slot 1.
    HSoundInstance third = one.start(nullptr);
    ASSERT_TRUE(third);
    EXPECT_EQ(third.get() & 0xFFF, 0u);
    // The first handle and the third name the same slot, yet the first is no longer valid. The
    // bits above the slot must therefore differ each time a slot is used again.
    EXPECT_FALSE(first) << "a stale handle names nothing";
}

// A cue of one sound with these variants, up to that many instances at once.
SnbCue variantsCue(const char* name, const std::vector<std::string>& samples, int maxInstances) {
    SnbSound s;
    for (const std::string& sample : samples) s.variants.push_back({sample, 0});
    SnbCue c = cueOn(name, {s});
    c.maxInstances = maxInstances;
    return c;
}

TEST_F(EngineRules, VariantsAlternateAndFiltersChoose) {
    load(bankOf({variantsCue("pick", {"splash_small", "splash_big", "plop"}, 8)}));
    HSound pick;
    ASSERT_TRUE(pick.cache("pick", false));
    // No variant has this index, so the first pass compares with nothing.
    int last = -1;
    for (int n = 0; n < 6; ++n) {
        HSoundInstance h = pick.start(nullptr);
        ASSERT_TRUE(h);
        const int v = h.dereference()->voices[0].variantIndex;
        EXPECT_NE(v, last) << "the last variant is never picked twice in a row";
        last = v;
        h.stop(true);
    }
    for (int n = 0; n < 4; ++n) {
        // The filter matches part of a sample name without regard to case. It leaves variants 0
        // and 1, and since the last one played is excluded, the starts alternate between them.
        HSoundInstance h = gSound->startSound(pick, "SPLASH", 0, 0, false);
        ASSERT_TRUE(h);
        EXPECT_NE(h.dereference()->voices[0].variantIndex, 2) << "the filter holds";
        h.stop(true);
    }
    HSoundInstance only = gSound->startSound(pick, "plop", 0, 0, false);
    ASSERT_TRUE(only);
    EXPECT_EQ(only.dereference()->voices[0].variantIndex, 2) << "one match is picked even if last";
    only.stop(true);
    EXPECT_FALSE(gSound->startSound(pick, "gull", 0, 0, false)) << "no match: no start";
}

// The generator's published sequence from seed 1: (s * 1103515245 + 12345)
// & 0x7FFFFFFF gives these two values first.
constexpr uint32_t kFirstDrawFromSeed1 = 1103527590u;
constexpr uint32_t kSecondDrawFromSeed1 = 377401575u;

// Restores the shared generator however the test ends.
struct SavedGenerator {
    // Read when the object is made, so it has to be declared before the test writes its own seed.
    uint32_t saved = gRandomNumber;
    ~SavedGenerator() { gRandomNumber = saved; }
};

// Choosing a variant draws from the shared generator exactly once whatever
// number of candidates is left, one included; a start that finds no
// candidate draws nothing. The cue has no volume or pitch variation, so the
// choice is the start's only draw.
TEST_F(EngineRules, EveryVariantChoiceDrawsOnceEvenFromOneCandidate) {
    load(bankOf({variantsCue("pick", {"splash_small", "splash_big", "plop"}, 8),
                 variantsCue("two", {"splash_small", "plop"}, 2), variantsCue("single", {"plop"}, 1)}));
    SavedGenerator saved;
    // The last field tells how often the start has drawn. From seed 1 a start that draws once
    // leaves the second value of the sequence for the next call, and one that draws nothing leaves
    // the first.
    struct Case {
        const char* cue;
        const char* filter;
        bool startTwice; // the first start makes the second exclude its variant
        bool starts;
        uint32_t next; // the draw after the start
    };
    const Case cases[] = {
        {"single", nullptr, false, true, kSecondDrawFromSeed1}, // one variant
        {"pick", "plop", false, true, kSecondDrawFromSeed1},    // one left by the filter
        {"two", nullptr, true, true, kSecondDrawFromSeed1},     // one left by the exclusion
        {"pick", nullptr, false, true, kSecondDrawFromSeed1},   // three
        {"pick", "heron", false, false, kFirstDrawFromSeed1},   // none: no draw
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.cue) + " " + (k.filter ? k.filter : "-"));
        HSound cue;
        ASSERT_TRUE(cue.cache(k.cue, false));
        HSoundInstance first;
        if (k.startTwice) {
            first = gSound->startSound(cue, k.filter, 0, 0, false);
            ASSERT_TRUE(first);
        }
        // Seeded after the optional first start, because that start draws as well and would move
        // the sequence on.
        gRandomNumber = 1;
        HSoundInstance h = gSound->startSound(cue, k.filter, 0, 0, false);
        EXPECT_EQ(static_cast<bool>(h), k.starts);
        EXPECT_EQ(static_cast<uint32_t>(inlineRand()), k.next);
        // Frees the slots for the next case. Either handle may be empty here: the first when
        // startTwice is off, the second when the filter matched nothing.
        h.stop(true);
        first.stop(true);
    }
}

TEST_F(EngineRules, AFourthSoundHasNoVoiceSlot) {
    // There are three voice slots, for sounds 0 to 2. With crossfades at 0.01 s each sound soon
    // calls for the next, so the chain also reaches sound 3 by itself.
    load(bankOf({cueOn("four", {soundOf("a", false, true, 0.01f), soundOf("b", false, true, 0.01f),
                                soundOf("c", false, true, 0.01f), soundOf("d")})}));
    HSound four;
    ASSERT_TRUE(four.cache("four", false));
    HSoundInstance h = four.start(nullptr);
    CSoundCueInstance* i = h.dereference();
    ASSERT_NE(i, nullptr);
    EXPECT_FALSE(i->playSample(3)) << "sound 3 would play in a fourth voice slot";
    EXPECT_TRUE(i->playSample(2));
    EXPECT_FALSE(gSound->startSound(four, nullptr, 3, 0, false)) << "nor as the first sound";
    // One second in all, ten times the length of a sample, so the third sound gets to its
    // crossfade and asks for a slot that does not exist.
    for (int n = 0; n < 20; ++n) rig.process(0.05f); // the third crossfades past the last slot
}

// The user volume is held within [0, 4]: up to four times louder, never
// negative; the voices follow it.
TEST_F(EngineRules, TheUserVolumeIsClampedToZeroToFour) {
    load(bankOf({cueOn("loud", {soundOf("a", true)})}));
    HSound cue;
    ASSERT_TRUE(cue.cache("loud", false));
    // The voice's volume is the channel's times the user's, so a request for 50 is kept as 4 and
    // reaches the voice as 0.5 * 4 = 2.
    gSound->setChannelVolume(0, 0.5f);
    HSoundInstance h = cue.start(nullptr);
    ASSERT_TRUE(h.dereference());
    // The cast relies on the rig's device, which creates every voice as a ClockVoice.
    auto* v = static_cast<testsupport::ClockVoice*>(h.dereference()->voices[0].voice);
    ASSERT_NE(v, nullptr);
    const struct {
        float asked, kept;
    } cases[] = {{-0.5f, 0.0f}, {0.0f, 0.0f},  {1.5f, 1.5f}, {3.99f, 3.99f},
                 {4.0f, 4.0f},  {4.01f, 4.0f}, {50.0f, 4.0f}};
    for (const auto& c : cases) {
        // The call also returns true when the value had to be clamped.
        EXPECT_TRUE(h.setVolume(c.asked));
        EXPECT_EQ(h.dereference()->userVolume, c.kept) << c.asked;
        EXPECT_FLOAT_EQ(v->volume, 0.5f * c.kept) << c.asked;
    }
    h.stop(true);
}

TEST_F(EngineRules, MutePauseSpeakersAndPositions) {
    SnbCue pos = cueOn("pos", {soundOf("a", true)});
    pos.spatial = true;
    pos.minDist = 2;
    pos.maxDist = 20;
    SnbCue music = cueOn("music", {soundOf("m", true)});
    music.channel = 2;
    load(bankOf({pos, music}));
    HSound p, m;
    ASSERT_TRUE(p.cache("pos", false));
    ASSERT_TRUE(m.cache("music", false));
    gSound->setChannelVolume(0, 0.5f);
    const CVector at(1, 2, 3);
    HSoundInstance h = p.start(at, nullptr, nullptr, 0, 4 | 32);
    auto* v = static_cast<testsupport::ClockVoice*>(h.dereference()->voices[0].voice);
    ASSERT_NE(v, nullptr);
    // The two bits given to start() leave the voice on at speaker entry 1 only. The entries are
    // switches here, and the channel's 0.5 shows up in the voice's volume.
    const float remote2Only[5] = {0, 1, 0, 0, 0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(v->speakers[k], remote2Only[k]) << k;
    EXPECT_EQ(v->lastPosition[2], 3.0f);
    EXPECT_FLOAT_EQ(v->volume, 0.5f) << "the channel's volume";
    HSoundInstance music1 = m.start(nullptr);
    auto* mv = static_cast<testsupport::ClockVoice*>(music1.dereference()->voices[0].voice);
    EXPECT_EQ(mv->speakers[4], 1.0f) << "music is not scaled by the channel at the speakers";

    EXPECT_TRUE(h.dereference()->mute(true));
    EXPECT_EQ(v->volume, 0.0f);
    EXPECT_TRUE(h.dereference()->mute(false));
    EXPECT_TRUE(h.dereference()->pause(true));
    EXPECT_TRUE(v->paused);
    h.setVolume(0.25f);
    // While paused, a new user volume is not passed on. Had it been, the voice would be at 0.5 *
    // 0.25 = 0.125.
    EXPECT_FLOAT_EQ(v->volume, 0.5f) << "a paused instance keeps its voices' volume";
    h.dereference()->pause(false);

    // Tracking: the pointed-to position each frame, the last one kept when its
    // owner goes.
    auto* owner = new CVector(5, 5, 5);
    // Given a pointer, the instance reads the position through it at every step, so the owner has
    // to outlive the tracking or be forgotten first.
    h.setPosition(owner);
    rig.process(0.1f);
    EXPECT_EQ(v->lastPosition[0], 5.0f);
    owner->x = 6;
    rig.process(0.1f);
    EXPECT_EQ(v->lastPosition[0], 6.0f);
    // The last two arguments span the one object, from its address up to but not including the
    // next. The call must come before the delete; it clears the tracked pointer and leaves the
    // copied position, x = 6, in place.
    gSound->forgetOwner(owner, owner, owner + 1);
    delete owner; // the sanitizer sees any later read
    rig.process(0.1f);
    EXPECT_EQ(h.dereference()->position.x, 6.0f);
    EXPECT_EQ(h.dereference()->trackedPosition, nullptr);
}

TEST_F(EngineRules, PriorityDuckingFadesEachLevelAtTheRate) {
    SnbFile f = bankOf({});
    f.priorityFadeRate = 2.0f; // seconds per unit of level
    f.priorities = {{0, "Low", 0.0f}, {1, "Mid", 0.5f}, {2, "High", 0.8f}};
    for (int k = 0; k < 3; ++k) {
        SnbCue c = cueOn(("p" + std::to_string(k)).c_str(), {soundOf("a", true)});
        c.priority = k;
        f.cues.push_back(c);
    }
    SnbCue outside = cueOn("p9", {soundOf("a", true)});
    // The table has three entries, so 9 finds none and the cue plays at full level.
    outside.priority = 9;
    f.cues.push_back(outside);
    load(f);
    HSound cue[3], stray;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(cue[k].cache(("p" + std::to_string(k)).c_str(), false));
    ASSERT_TRUE(stray.cache("p9", false));
    HSoundInstance h[3];
    for (int k = 0; k < 3; ++k) h[k] = cue[k].start(nullptr);
    HSoundInstance s = stray.start(nullptr);
    rig.process(0.0f);
    EXPECT_FLOAT_EQ(gSound->getCurrentPriorityVolume(0), 1.0f);
    EXPECT_FLOAT_EQ(gSound->getCurrentPriorityVolume(1), 0.5f);
    EXPECT_FLOAT_EQ(gSound->getCurrentPriorityVolume(2), 0.2f);
    EXPECT_EQ(gSound->getCurrentPriorityVolume(9), 1.0f) << "outside the table: undducked";
    EXPECT_EQ(gSound->getCurrentPriorityVolume(3), 1.0f);
    EXPECT_EQ(gSound->getCurrentPriorityVolume(-1), 1.0f);
    EXPECT_FLOAT_EQ(s.dereference()->getCurrentVolume(), 1.0f);

    // Stopped without a fade, so priority 0 is no longer active when the next step chooses the
    // targets.
    h[0].stop(true);
    rig.process(0.0f); // priority 1 rises 0.5 over 1 s, priority 2 0.3 over 0.6 s
    // Priority 1 is now the highest one playing, and the levels move up by one place: it aims at
    // 1.0 and priority 2 at 0.5. A fade lasts the distance times the rate, 0.5 * 2 = 1 s and 0.3 *
    // 2 = 0.6 s.
    EXPECT_FLOAT_EQ(gSound->getPriority(1).fadeDuration, 1.0f);
    EXPECT_FLOAT_EQ(gSound->getPriority(2).fadeDuration, 0.6f);
    rig.process(0.3f);
    // After 0.3 s at 2 s per unit each has risen by 0.15, from 0.5 to 0.65 and from 0.2 to 0.35.
    EXPECT_NEAR(gSound->getCurrentPriorityVolume(1), 0.65f, 1e-5f);
    EXPECT_NEAR(gSound->getCurrentPriorityVolume(2), 0.35f, 1e-5f);
    rig.process(0.3f);
    EXPECT_NEAR(gSound->getCurrentPriorityVolume(2), 0.5f, 1e-6f) << "at its target after 0.6 s";
    rig.process(0.4f);
    EXPECT_NEAR(gSound->getCurrentPriorityVolume(1), 1.0f, 1e-6f) << "at its target after 1 s";
}

TEST_F(EngineRules, ChannelVolumesAndIndicesOutsideTheTable) {
    load(bankOf({cueOn("five", {soundOf("a", true)})}));
    // Indices 0 to 7 can be set and read back whether or not the bank has the channel, but the
    // current volume is 0 from the bank's count upwards. Outside 0 to 7 the set is ignored and
    // both getters return 0.
    const struct {
        int channel;
        float set, get, current;
    } cases[] = {
        {0, 0.5f, 0.5f, 0.5f}, {2, 0.25f, 0.25f, 0.25f}, {3, 0.75f, 0.75f, 0.0f}, // beyond the bank's 3
        {7, 0.5f, 0.5f, 0.0f}, {8, 0.5f, 0.0f, 0.0f},    {-1, 0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        gSound->setChannelVolume(c.channel, c.set);
        EXPECT_EQ(gSound->getChannelVolume(c.channel), c.get) << c.channel;
        EXPECT_EQ(gSound->getCurrentChannelVolume(c.channel), c.current) << c.channel;
    }
    gSound->pauseChannel(true, 8); // ignored
    gSound->pauseChannel(true, -1);
    HSound five;
    ASSERT_TRUE(five.cache("five", false));
    // Changed in the loaded record, before the start: 5 is an index that can be stored but lies
    // past the bank's three channels.
    gSoundCache->getCue(0)->channel = 5;
    HSoundInstance h = five.start(nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(h.dereference()->getCurrentVolume(), 0.0f) << "a channel beyond the count is silent";
    gSound->pauseChannel(true, 5);
    // Pausing goes by the cue's channel number and also works for a channel that the bank does not
    // define.
    EXPECT_NE(h.dereference()->flags & CSoundCueInstance::kPaused, 0u);
}

TEST_F(EngineRules, MusicAndAmbienceChangeTracksByName) {
    SnbCue lake = cueOn("lake_theme", {soundOf("a", true)});
    lake.channel = 2;
    // The fade-out keeps the old track alive after the change. No step is run in this test, so it
    // stays in the count until the final stop.
    lake.fadeOut = 1.0f;
    SnbCue fight = cueOn("fight_theme", {soundOf("b", true)});
    fight.channel = 2;
    SnbCue wind = cueOn("wind", {soundOf("c", true)});
    load(bankOf({lake, fight, wind}));
    gSound->setMusic("lake_theme");
    EXPECT_STREQ(gSound->getMusicName(), "lake_theme");
    int handles[8];
    ASSERT_EQ(gSound->getActiveInstances(handles, 8), 1);
    const int first = handles[0];
    gSound->setMusic("LAKE_THEME");
    ASSERT_EQ(gSound->getActiveInstances(handles, 8), 1);
    EXPECT_EQ(handles[0], first) << "the same track in another case plays on";
    gSound->setMusic("fight_theme");
    ASSERT_EQ(gSound->getActiveInstances(handles, 8), 2) << "the old fades while the new starts";
    // A handle can be built again from its plain number, and it still names the same instance.
    EXPECT_NE(HSoundInstance(static_cast<uint32_t>(first)).dereference()->flags &
                  CSoundCueInstance::kFadingOut,
              0u);
    gSound->setAmbience("wind");
    EXPECT_EQ(gSound->getActiveInstances(handles, 8), 3);
    gSound->stopAmbience();
    gSound->startAmbience();
    // The three are the fading lake_theme, fight_theme and wind. Had the ambience faded out, its
    // old instance would make a fourth. startAmbience() takes no name, so the engine keeps it
    // through a stop.
    EXPECT_EQ(gSound->getActiveInstances(handles, 8), 3) << "stopped without a fade, started again";
    gSound->setMusic(nullptr);
    EXPECT_EQ(gSound->getMusicName(), nullptr);
    // With no music one getter returns null and the other an empty string, so callers cannot treat
    // them alike.
    EXPECT_STREQ(gSound->getMusic(), "");
    // The null selects instances of any cue, and true skips the fades, so that even the track
    // already fading is gone at the count below.
    gSound->stopAllInstances(nullptr, true);
    EXPECT_EQ(gSound->getActiveInstances(handles, 8), 0);
}

TEST_F(EngineRules, ListenerAndReverbReachTheDevice) {
    const CVector at(1, 2, 3);
    const CEulerAngles quarter(0, static_cast<float>(M_PI / 2), 0);
    CMatrix expected;
    expected.genMatrix(quarter);
    gSound->setListener(&at, nullptr, &quarter, 0);
    EXPECT_EQ(rig.device.listenerIndex, 0);
    EXPECT_EQ(rig.device.listenerPosition[2], 3.0f);
    EXPECT_EQ(rig.device.listenerMatrix[2], expected.m2);
    EXPECT_EQ(rig.device.listenerMatrix[6], expected.m6);
    gSound->setListener(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(rig.device.listenerIndex, 1);
    // An identity matrix would have 1 here, so 0 shows that none was put in place of the missing
    // angles.
    EXPECT_EQ(rig.device.listenerMatrix[0], 0.0f) << "no angles: no matrix";

    // The first call asks for the state the engine starts in and the third repeats the second, so
    // two of the four calls reach the device.
    for (int type : {eReverbNone, eReverbLobby, eReverbLobby, eReverbNone}) gSound->setMasterReverb(type);
    EXPECT_EQ(rig.device.reverbs, (std::vector<int>{eReverbLobby, eReverbNone})) << "only changes pass";
    // Nothing arms the timed effect: the channel volumes stay as set.
    gSound->setChannelVolume(1, 0.5f);
    rig.process(1.0f);
    EXPECT_EQ(gSound->getChannelVolume(1), 0.5f);
}

TEST_F(EngineRules, TheDebugPanelListsTheLiveInstances) {
    load(bankOf({cueOn("panel_cue", {soundOf("a", true), soundOf("b")})}));
    HSound c;
    ASSERT_TRUE(c.cache("panel_cue", false));
    HSoundInstance h = c.start(nullptr);
    h.dereference()->mute(true);
    char state[32];
    h.dereference()->getStateText(state, sizeof state);
    // The flags appear in a fixed order, each followed by a space, and not in the order they were
    // set: MUT comes first in time but last in the longer text below.
    EXPECT_STREQ(state, "ACT MUT ");
    // Key-off starts the second sound beside the fading loop, which is why the panel's line has
    // entries for both voice 0 and voice 1.
    h.keyOff();
    h.dereference()->pause(true);
    h.dereference()->getStateText(state, sizeof state);
    EXPECT_STREQ(state, "ACT KEY PSD MUT ");
    rig.device.texts.clear();
    gSound->addDebugToDisplayList(nullptr);
    std::string all;
    // Joined with line breaks, so that a search cannot match across two separate texts.
    for (const std::string& t : rig.device.texts) all += t + "\n";
    EXPECT_NE(all.find("process "), std::string::npos) << all;
    EXPECT_NE(all.find("Effects"), std::string::npos) << all;
    EXPECT_NE(all.find("panel_cue ACT KEY PSD MUT 2d 0 0.00 || [0] 1.00 0.00 || [1] 1.00 0.00"),
              std::string::npos)
        << all;
}

} // namespace
} // namespace sound_sound_engine_test
