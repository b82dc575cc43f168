// Fuzz harness body and seeds of the console voice.

#include "fuzz/harnesses/voice_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/dsp_adpcm_encoder.h"

#include "core/qestream_memory.h"
#include "sdk/ax.h"
#include "sdk/host_audio.h"
#include "sound/st_wiisound.h"

#include <cstring>

namespace testsupport {

namespace {

// Plays an arbitrary device header and sample data through one voice and checks that the decoder's
// address stays within the buffer. The input is split into header, settings byte and data; the
// first and last become a sample buffer, and the settings choose loop mode and pitch. The voice
// then runs for a fixed number of audio frames, with its address checked after each. The seed
// builder lays out encoded samples in that same order, so seeds and harness must change together.
constexpr float kPitches[4] = {1.0f, 2.0f, 0.5f, 64.0f};
constexpr int kFrames = 40;
constexpr float kMainOnly[5] = {0, 0, 0, 0, 1};

// The order must match what the harness reads: device header, settings byte, data.
std::string seedOf(const DspAdpcmSample& s, uint8_t settings) {
    std::string bytes(reinterpret_cast<const char*>(s.deviceHeader), sizeof s.deviceHeader);
    bytes += static_cast<char>(settings);
    bytes.append(reinterpret_cast<const char*>(s.data.data()), s.data.size());
    return bytes;
}

} // namespace

int runVoiceFuzzHarness(const uint8_t* data, size_t size) {
    // At least one byte of sample data must follow the header, so bytes is 1 or more below.
    if (size <= kVoiceFuzzHeaderBytes) return 0;
    // The device is started once and stays up for later inputs.
    if (!wiiSoundDevice.isStarted() && !gSoundDevice->init()) return 10;
    CSampleFormat format;
    format.formatType = 2;
    format.channelCount = 1;
    format.bitsPerSample = 4;
    format.sampleRate = 32000;
    std::memcpy(format.deviceHeader, data, 108);
    const uint8_t settings = data[108];
    const int bytes = static_cast<int>(size - kVoiceFuzzHeaderBytes);
    auto* buffer = static_cast<CWiiSampleBuffer*>(gSoundDevice->allocateSample(&format, bytes, false));
    if (!buffer) return 0; // refused: the header's addresses lie outside the data
    CInStreamMemory in(data + kVoiceFuzzHeaderBytes, bytes);
    if (buffer->beginSampleLoad(in, bytes) != CSampleBuffer::kLoadDone) return 11;
    int status = 0;
    auto* voice = static_cast<CWiiVoice*>(gSoundDevice->allocateVoice(buffer, false, false));
    if (!voice) {
        status = 12;
    } else {
        voice->setSpeakerVolumes(kMainOnly, 5);
        voice->setLoopMode(settings & 1);
        // Settings 7 gives loop on and index 3, so 64 times the pitch; 5 gives loop on and index
        // 2, half the pitch. The mask keeps the index within the four pitches.
        voice->setFrequency(kPitches[(settings >> 1) & 3]);
        if (!voice->start()) status = 13;
        unsigned int first = 0, end = 0;
        buffer->getNibbles(&first, &end, false, -1);
        // Addresses count nibbles, two to a byte: 8 bytes of data starting at nibble first end at
        // first + 16.
        const uint32_t last = first + 2 * static_cast<uint32_t>(bytes); // one past the last nibble
        for (int frame = 0; frame < kFrames && status == 0; ++frame) {
            host::mixAudioFrames(1);
            gSoundDevice->process(0.003f);
            // The decoder's next nibble lies inside the buffer, or just past
            // its end once the voice has stopped there.
            const uint32_t at = AXGetVoiceCurrentAddr(voice->axVoice);
            if (voice->axVoice && (at < first || at > last)) status = 1;
        }
        // The voice plays from the buffer, so it is released first.
        gSoundDevice->releaseVoice(voice);
    }
    gSoundDevice->releaseSample(buffer);
    return status;
}

std::vector<std::string> voiceSeedCorpus() {
    std::vector<std::string> seeds;
    const DspAdpcmSample oneShot = encodeDspAdpcm(sinePcm(300, 440, 9000), 32000, false);
    const DspAdpcmSample looping = encodeDspAdpcm(noisePcm(141, 9, 20000), 32000, true);
    const DspAdpcmSample single = encodeDspAdpcm(sinePcm(1, 440, 9000), 32000, false);
    seeds.push_back(seedOf(oneShot, 0));
    seeds.push_back(seedOf(oneShot, 2));
    seeds.push_back(seedOf(looping, 1));
    seeds.push_back(seedOf(looping, 7));
    seeds.push_back(seedOf(single, 5));
    // A loop start on a frame's header, and an end on the last nibble of data.
    DspAdpcmSample edges = looping;
    // A DSP ADPCM frame is 8 bytes, or 16 nibbles, and opens with a header byte, so nibble 16 is
    // the header of the second frame.
    edges.header.sa = 16;
    edges.header.ea = static_cast<uint32_t>(edges.data.size() * 2 - 1);
    // seedOf copies the serialised deviceHeader, so the edited fields have to be written back into
    // it.
    writeDspAdpcmHeader(edges.header, edges.deviceHeader);
    seeds.push_back(seedOf(edges, 1));
    return withDamage(seeds);
}

void writeVoiceSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "voice", voiceSeedCorpus());
}

} // namespace testsupport
