// The audio mixer at full load: 96 console voices of looping ADPCM samples
// mixed frame by frame (articulation, decoding, interpolation, mixing), against
// the same samples pre-decoded to 16-bit PCM and added up by a plain mixing
// loop, the floor any mixer of these voices stands on. Each reports seconds of
// audio mixed per second ("audio_s"); the program ends with the time ratio.

#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "sdk/host_audio.h"
#include "sound/st_wiisound.h"
#include "tools/formats/dsp_adpcm_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kVoices = 96;
constexpr int kSampleLength = 32000; // one second each
constexpr double kFrameSeconds = 0.003;

const std::vector<testsupport::DspAdpcmSample>& samples() {
    static const std::vector<testsupport::DspAdpcmSample> all = [] {
        std::vector<testsupport::DspAdpcmSample> v;
        for (int i = 0; i < kVoices; ++i)
            v.push_back(testsupport::encodeDspAdpcm(testsupport::sinePcm(kSampleLength, 110.0 + 7 * i, 300),
                                                    32000, true));
        return v;
    }();
    return all;
}

void BM_MixAdpcmVoices(benchmark::State& state) {
    gSoundDevice->init();
    const float mainOnly[5] = {0, 0, 0, 0, 1};
    for (const testsupport::DspAdpcmSample& s : samples()) {
        CSampleFormat f;
        f.formatType = 2;
        f.channelCount = 1;
        f.bitsPerSample = 4;
        f.sampleRate = 32000;
        std::memcpy(f.deviceHeader, s.deviceHeader, sizeof s.deviceHeader);
        CSampleBuffer* b = gSoundDevice->allocateSample(&f, static_cast<int>(s.data.size()), false);
        CInStreamMemory in(s.data.data(), static_cast<int>(s.data.size()));
        CVoice* v = b ? gSoundDevice->allocateVoice(b, false, false) : nullptr;
        if (!v || b->beginSampleLoad(in, static_cast<int>(s.data.size())) != CSampleBuffer::kLoadDone) {
            state.SkipWithError("no voice");
            gSoundDevice->kill();
            return;
        }
        v->setSpeakerVolumes(mainOnly, 5);
        v->setLoopMode(true);
        v->setVolume(0.999f);
        v->start();
    }
    for (auto _ : state) host::mixAudioFrames(1);
    state.counters["audio_s"] = benchmark::Counter(kFrameSeconds * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    if (host::axVoicesInUse() != kVoices) state.SkipWithError("a voice stopped");
    gSoundDevice->kill();
}

// The floor: the same voices as 16-bit PCM, each added at unity gain into a
// 64-bit stereo frame that saturates into the output, frame by frame.
void BM_MixPcmVoices(benchmark::State& state) {
    std::vector<const std::vector<int16_t>*> pcm;
    for (const testsupport::DspAdpcmSample& s : samples()) pcm.push_back(&s.decoded);
    std::vector<size_t> at(kVoices, 0);
    std::vector<int16_t> out(96 * 2);
    int64_t left[96], right[96];
    for (auto _ : state) {
        std::fill(left, left + 96, 0);
        std::fill(right, right + 96, 0);
        for (int v = 0; v < kVoices; ++v) {
            const std::vector<int16_t>& p = *pcm[static_cast<size_t>(v)];
            size_t i = at[static_cast<size_t>(v)];
            for (int n = 0; n < 96; ++n) {
                const int64_t s = (int64_t{p[i]} * 0x8000) >> 15;
                left[n] += s;
                right[n] += s;
                if (++i == p.size()) i = 0;
            }
            at[static_cast<size_t>(v)] = i;
        }
        for (int n = 0; n < 96; ++n) {
            out[static_cast<size_t>(2 * n)] =
                static_cast<int16_t>(std::clamp<int64_t>(left[n], -32768, 32767));
            out[static_cast<size_t>(2 * n + 1)] =
                static_cast<int16_t>(std::clamp<int64_t>(right[n], -32768, 32767));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s"] = benchmark::Counter(kFrameSeconds * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MixAdpcmVoices);
BENCHMARK(BM_MixPcmVoices);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("96 ADPCM voices mixed", "BM_MixAdpcmVoices", "BM_MixPcmVoices");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
