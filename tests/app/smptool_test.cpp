// The sample tool as a program: a WAVE file becomes a sample file that the
// sample cache reads, coded as the encoder codes it, and every input it
// cannot use gets one line naming the file or the option.

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "sound/st_sample.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/host_files.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/wav_writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_smptool_test {
namespace {

using testsupport::runProgram;

// Each test has its own folder, where every build overwrites the same in.wav. The options follow
// the two paths on the command line.
class SmpToolTest : public testing::Test {
protected:
    void SetUp() override { folder = testsupport::makeTempDir("smptool"); }
    testsupport::ProgramRun build(const std::string& wav, std::vector<std::string> options = {}) {
        const std::string path = folder + "/in.wav";
        testsupport::writeFile(path, wav.data(), wav.size());
        std::vector<std::string> args = {path, folder + "/out.smp"};
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(KELVANE_SMPTOOL, args);
    }
    std::string folder;
};

// Encodes the same samples in this process and expects the tool's file to match byte for byte,
// then reads that file with the engine's own header reader, once without and once with a loop.
TEST_F(SmpToolTest, CodesTheSoundAsTheEncoderDoesInAFileTheCacheReads) {
    // The sample rate is left at the default of WavPcm, which has to agree with the 32000 given to
    // the encoder below.
    testsupport::WavPcm wav;
    wav.samples = testsupport::sinePcm(5000, 440, 12000);
    for (bool loop : {false, true}) {
        const testsupport::ProgramRun r =
            build(testsupport::buildWavFile(wav),
                  loop ? std::vector<std::string>{"--loop"} : std::vector<std::string>{});
        ASSERT_EQ(r.status, 0) << r.output;
        std::string smp;
        ASSERT_TRUE(testsupport::readHostFile(folder + "/out.smp", smp));
        const testsupport::DspAdpcmSample want = testsupport::encodeDspAdpcm(wav.samples, 32000, loop);
        EXPECT_EQ(smp, testsupport::buildSmpFile(testsupport::smpFileOf(want))) << loop;

        CSample sample;
        DynamicString error;
        CStrList warnings;
        CInStreamMemory in(smp.data(), static_cast<int>(smp.size()));
        ASSERT_TRUE(sample.readSmpHeader(in, error, warnings)) << error.c_str();
        EXPECT_EQ(sample.length, 5000);
        EXPECT_EQ(sample.dataOffset, 160);
        EXPECT_EQ(sample.dataSize, static_cast<int>(want.data.size()));
        // The coded data starts at byte 160 and runs exactly to the end of the file, with nothing
        // after it.
        EXPECT_EQ(static_cast<int>(smp.size()), 160 + sample.dataSize); // can be streamed
        EXPECT_EQ(sample.format.formatType, 2);
        EXPECT_EQ(sample.format.channelCount, 1);
        EXPECT_EQ(sample.format.bitsPerSample, 4);
        EXPECT_EQ(sample.format.sampleRate, 32000);
        // The flag is a 16-bit value with its low byte first; the shift binds tighter than the or,
        // so bytes 1 and 0 give 1.
        EXPECT_EQ(sample.format.deviceHeader[12] | sample.format.deviceHeader[13] << 8,
                  loop ? 1 : 0); // loop flag
    }
}

// Each bad WAVE differs from the good one in a single property, so the message can only come from
// that. The option case uses the good sound for the same reason.
TEST_F(SmpToolTest, InputsItCannotUseAreNamed) {
    testsupport::WavPcm good;
    good.samples = {1, 2, 3};
    testsupport::WavPcm stereo = good;
    stereo.channels = 2;
    testsupport::WavPcm eightBit = good;
    eightBit.bitsPerSample = 8;
    testsupport::WavPcm empty = good;
    empty.samples.clear();
    std::string cut = testsupport::buildWavFile(good);
    // One byte short, the data chunk states a size that reaches past what the file holds.
    cut.resize(cut.size() - 1);
    // A case fills either message or optionLine: a fault in the sound is reported after the
    // input's path, a fault in an option without it.
    struct Case {
        std::string wav;
        std::vector<std::string> options;
        std::string message; // after "<in.wav>: "; empty: the option's line
        std::string optionLine;
    };
    const Case cases[] = {
        {testsupport::buildWavFile(stereo), {}, "only one channel can be read", ""},
        {testsupport::buildWavFile(eightBit), {}, "only 16-bit PCM can be read", ""},
        {testsupport::buildWavFile(empty), {}, "the sound has no samples", ""},
        {cut, {}, "the chunk 'data' runs past the end of the file", ""},
        {"RIFX....WAVE", {}, "not a RIFF WAVE file", ""},
        {testsupport::buildWavFile(good), {"--lop"}, "", "kelvane_smptool: --lop: unknown option (--loop)"},
    };
    for (const Case& c : cases) {
        const testsupport::ProgramRun r = build(c.wav, c.options);
        EXPECT_NE(r.status, 0) << c.message;
        const std::string line =
            c.message.empty() ? c.optionLine : "kelvane_smptool: " + folder + "/in.wav: " + c.message;
        // The whole output is compared, so a second line or other text around the message fails
        // the case.
        EXPECT_EQ(r.output, line + "\n") << c.message;
    }
    // A file that cannot be opened has a different form of line, with the path at its end, so it
    // is checked apart from the table.
    const testsupport::ProgramRun missing =
        runProgram(KELVANE_SMPTOOL, {folder + "/none.wav", folder + "/x.smp"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "kelvane_smptool: cannot read " + folder + "/none.wav\n");
}

} // namespace
} // namespace app_smptool_test
