// Turns a 16-bit PCM WAVE file into the game's sample file.
//
//   kelvane_smptool <in.wav> <out.smp> [--loop]
//
// The sound must have one channel. It is coded as the console's 4-bit ADPCM
// at the file's own rate (the console plays 32,000 Hz samples only); with
// --loop the sample loops from its first sample to its last. The sample file
// is version 6 with an empty dependency list, so its data starts at byte 160
// and it can be streamed.

#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/host_files.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/wav_writers.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelvane_smptool <in.wav> <out.smp> [--loop]\n");
        return 2;
    }
    bool loop = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--loop") != 0)
            return testsupport::badToolOption("kelvane_smptool", argv[i], nullptr, "unknown option (--loop)");
        loop = true;
    }
    std::string bytes, error;
    if (!testsupport::readHostFile(argv[1], bytes)) {
        std::fprintf(stderr, "kelvane_smptool: cannot read %s\n", argv[1]);
        return 1;
    }
    testsupport::WavPcm wav;
    if (!testsupport::parseWavFile(bytes, wav, error)) {
        std::fprintf(stderr, "kelvane_smptool: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (wav.samples.empty()) {
        std::fprintf(stderr, "kelvane_smptool: %s: the sound has no samples\n", argv[1]);
        return 1;
    }
    const testsupport::DspAdpcmSample encoded =
        testsupport::encodeDspAdpcm(wav.samples, static_cast<uint32_t>(wav.sampleRate), loop);
    const testsupport::SmpFile smp = testsupport::smpFileOf(encoded);
    if (!testsupport::writeHostFile(argv[2], testsupport::buildSmpFile(smp))) {
        std::fprintf(stderr, "kelvane_smptool: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %d samples at %d Hz, %zu bytes of ADPCM%s\n", argv[2], smp.length, smp.sampleRate,
                smp.data.size(), loop ? ", looping" : "");
    return 0;
}
