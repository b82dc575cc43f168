// The sound engine's per-frame step with all 256 instance slots live, against
// the console's 1/30 s frame; and the cue lookup by name over a bank of 5,000
// cues, against std::lower_bound with a case-insensitive compare over the same
// sorted names. The program ends with the time ratios.

#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "fuzz/harnesses/plain_sound_device.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/snb_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times a sound engine frame and a cue lookup with no sound played: the engine's calls end in a
// stub device whose voices accept every call and report that they play. The engine benchmarks
// share gSound and the one benchDevice, so startEngine must run before a bank is loaded, and it
// makes the device's voices available again. The lookup is timed twice over the same names, once
// by gSoundCache and once by std::lower_bound, and each benchmark checks its own result. benchMain
// then prints the ratios from the times its reporter collected.
constexpr int kCues = 5000;

// Voices that always play, so that every slot stays live.
class BenchVoice : public CVoice {
public:
    bool submitSampleBuffer(void*, int, bool, void (*)(void*), void*) override { return true; }
    bool start() override { return true; }
    bool stop() override { return true; }
    bool pause(bool) override { return true; }
    bool setLoopMode(bool) override { return true; }
    bool getLoopMode() override { return true; }
    bool setSpatialMode(bool) override { return true; }
    bool getSpatialMode() override { return true; }
    bool getStreamMode() override { return false; }
    bool setVolume(float v) override {
        volume = v;
        return true;
    }
    bool setFrequency(float) override { return true; }
    bool setPosition(const CVector&) override { return true; }
    bool setVelocity(const CVector&) override { return true; }
    bool setOrientation(const CMatrix&) override { return true; }
    bool setMinMaxDist(float, float) override { return true; }
    bool setSpeakerVolumes(const float*, int) override { return true; }
    bool setPlaybackPosition(int) override { return true; }
    // The position moves by 533 per query, not with time: a new voice answers 533, then 1066.
    int getPlaybackPosition() override { return position += 533; }
    // Reports playing even after stop or pause, so the engine never learns from the state that a
    // voice has finished.
    unsigned getState() override { return kStateAllocated | kStateHasData | kStatePlaying; }
    float volume = 0;
    int position = 0;
};

class BenchBuffer : public CSampleBuffer {
public:
    int beginSampleLoad(const SFileInfo*, int, int, int, SSampleAsyncLoadInfo*) override { return kLoadDone; }
    // Reads the sample's bytes into a temporary and drops them, which leaves the stream just past
    // them. A short read is reported as a failed load. The size must not be negative, since it is
    // cast to size_t.
    int beginSampleLoad(CInStream& in, int size) override {
        std::vector<char> b(static_cast<size_t>(size));
        return in.read(b.data(), size) == size ? kLoadDone : kLoadFailed;
    }
    int getState() override { return kStateLoaded; }
};

class BenchDevice : public testsupport::PlainSoundDevice {
public:
    // All samples share the one buffer, which the device owns, so releaseSample has nothing to
    // free.
    CSampleBuffer* allocateSample(CSampleFormat*, int, bool) override { return &buffer; }
    void releaseSample(CSampleBuffer*) override {}
    // Hands out voices in order and gives nullptr once they are used up. releaseVoice does not put
    // one back; only resetting used to 0 does.
    CVoice* allocateVoice(CSampleBuffer*, bool, bool) override {
        return used < static_cast<int>(voices.size()) ? &voices[static_cast<size_t>(used++)] : nullptr;
    }
    void releaseVoice(CVoice*) override {}
    BenchBuffer buffer;
    // Three voices for each instance slot. The vector is not resized afterwards, so the pointers
    // given to the engine stay valid.
    std::vector<BenchVoice> voices = std::vector<BenchVoice>(CSoundEngine::kMaxInstances * 3);
    int used = 0;
};

BenchDevice benchDevice;

// Varies the letter case with i: 0 gives Cue_00000, 1 gives cue_00001, 2 gives CUE_00002. The zero
// padding makes the order without case the same as the order of the numbers.
std::string cueName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s_%05d", (i % 3 == 0) ? "Cue" : (i % 3 == 1) ? "cue" : "CUE", i);
    return name;
}

// The error text and warnings are dropped; callers learn only whether the load worked.
bool loadBank(const testsupport::SnbFile& bank) {
    const std::string bytes = testsupport::buildSnbFile(bank);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CStrList warnings;
    return gSound->loadBinary(in, error, warnings);
}

// The benchmark library may call a benchmark function several times to settle its iteration count,
// so used goes back to 0 here; otherwise later calls would run out of voices.
void startEngine() {
    gSoundDevice = &benchDevice;
    benchDevice.used = 0;
    gSound->clearBankPath();
    gSound->init(nullptr, false);
}

void BM_EngineProcess256Live(benchmark::State& state) {
    startEngine();
    testsupport::SnbFile bank;
    bank.channels = testsupport::defaultSnbChannels();
    bank.priorityFadeRate = 1;
    bank.priorities = {{0, "a", 0}, {1, "b", 0.5f}};
    testsupport::SnbCue cue = testsupport::simpleSnbCue("hum", "hum", 1, true);
    // Lets this one cue fill all the slots.
    cue.maxInstances = CSoundEngine::kMaxInstances;
    cue.spatial = true;
    bank.cues = {cue};
    const std::string smp = testsupport::buildSmpFile(testsupport::silentSmpFile(32000, true));
    CInStreamMemory in(smp.data(), static_cast<int>(smp.size()));
    DynamicString error;
    CStrList warnings;
    HSound hum;
    // The bank comes first, then the sample under the name "hum", then the handle to the cue; the
    // first failure skips the rest.
    if (!loadBank(bank) || gSampleCache->cache(in, "hum", eSampleCacheStatic, error, warnings) < 0 ||
        !hum.cache("hum", false)) {
        state.SkipWithError("no bank");
        return;
    }
    // Sized once before the starts, because growing the vector would move the elements whose
    // addresses are passed to start.
    std::vector<CVector> positions(CSoundEngine::kMaxInstances);
    for (int i = 0; i < CSoundEngine::kMaxInstances; ++i) {
        positions[static_cast<size_t>(i)] = CVector(static_cast<float>(i), 0, 0);
        if (!hum.start(&positions[static_cast<size_t>(i)], nullptr)) {
            state.SkipWithError("a start failed");
            return;
        }
    }
    for (auto _ : state) gSound->process(1.0f / 30.0f);
    // Had an instance ended early, the later frames would have had less work and the time would
    // look too good, so the run is marked as an error.
    int handles[CSoundEngine::kMaxInstances];
    if (gSound->getActiveInstances(handles, CSoundEngine::kMaxInstances) != CSoundEngine::kMaxInstances)
        state.SkipWithError("an instance ended");
    hum.release();
    gSound->kill();
}

// Gives every cue name once in a scattered order: 7919 and 5000 share no factor, so the numbers
// run 0, 2919, 838 and so on without a repeat. Lowering the first letter turns Cue into cue and
// CUE into cUE, while cue stays as it is.
std::vector<std::string> lookups() {
    std::vector<std::string> names;
    for (int i = 0; i < kCues; ++i) names.push_back(cueName((i * 7919) % kCues));
    // Looked up in other letter case than the bank holds.
    for (std::string& n : names) n[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(n[0])));
    return names;
}

void BM_FindCue(benchmark::State& state) {
    startEngine();
    testsupport::SnbFile bank;
    for (int i = 0; i < kCues; ++i) bank.cues.push_back(testsupport::simpleSnbCue(cueName(i), "s", 1));
    if (!loadBank(bank)) {
        state.SkipWithError("no bank");
        return;
    }
    const std::vector<std::string> names = lookups();
    // Counts the hits over all iterations. Index 0 is a hit too, hence the test for >= 0. A single
    // miss leaves the sum below names times iterations.
    int found = 0;
    for (auto _ : state)
        for (const std::string& n : names) found += gSoundCache->find(n.c_str()) >= 0;
    benchmark::DoNotOptimize(found);
    if (found != static_cast<int>(names.size() * state.iterations()))
        state.SkipWithError("a cue was not found");
    gSound->kill();
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    // The casts to unsigned char are needed because std::tolower is undefined for negative char
    // values.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

void BM_LowerBoundCue(benchmark::State& state) {
    std::vector<std::string> sorted;
    for (int i = 0; i < kCues; ++i) sorted.push_back(cueName(i));
    // The search below must use the same comparison as this sort, or std::lower_bound has no
    // defined result.
    std::sort(sorted.begin(), sorted.end(), lessIgnoringCase);
    const std::vector<std::string> names = lookups();
    int found = 0;
    for (auto _ : state)
        for (const std::string& n : names) {
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), n, lessIgnoringCase);
            // lower_bound gives the first name not less than n, so it matches only if n is not
            // less than it either. The end test must come first, as the end cannot be
            // dereferenced.
            found += it != sorted.end() && !lessIgnoringCase(n, *it);
        }
    benchmark::DoNotOptimize(found);
    if (found != static_cast<int>(names.size() * state.iterations()))
        state.SkipWithError("a name was not found");
}

BENCHMARK(BM_EngineProcess256Live);
BENCHMARK(BM_FindCue);
BENCHMARK(BM_LowerBoundCue);

int benchMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printFrameRatio("BM_EngineProcess256Live");
    // Both benchmarks look up the same 5,000 names per iteration, so their times can be divided
    // directly.
    reporter.printRatio("5,000 cues found by name", "BM_FindCue", "BM_LowerBoundCue");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(benchMain, argc, argv);
}
