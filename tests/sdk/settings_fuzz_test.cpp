// The settings file's fuzz seeds, replayed through the harness body; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/settings_fuzz.h"
#include "sdk/host.h"
#include "tools/formats/text_writers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace sdk_settings_fuzz_test {
namespace {

int run(const std::string& s) {
    return testsupport::runSettingsFuzzHarness(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(SettingsFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeSettingsSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::settingsSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(run(seeds[i]), 0) << "seed " << i << ": " << seeds[i];
}

// Every byte of a file of many settings, changed one at a time to anything,
// is read or refused with a reason.
TEST(SettingsFuzzCorpus, SingleByteDamageIsHandled) {
    std::mt19937 random(64);
    const std::string seed = testsupport::settingsSeedCorpus()[0];
    for (size_t at = 0; at < seed.size(); ++at) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(run(damaged), 0) << "byte " << at;
    }
}

// The checking reader keeps what the program reads and gives the reason the
// program stops with.
TEST(SettingsFile, TheReaderKeepsTrimmedSettingsOrGivesTheReason) {
    const std::string longest(255, 'o');
    const struct {
        std::string text;
        const char* name;  // the first setting kept, or null
        const char* value; // its value; or, without a name, the reason
    } kCases[] = {
        {testsupport::buildSettingsFile({{" KELVANE_LANGUAGE ", " german "}}), "LANGUAGE", "german"},
        {"\n#x\nFRAMES=3", "FRAMES", "3"},
        {"LANGUAGE=4\nfrobnicate\n", nullptr, "line 2 \"frobnicate\" is not NAME=value of a known setting"},
        {testsupport::buildSettingsFile({{"COLOUR", "blue"}}), nullptr,
         "line 2 \"COLOUR=blue\" is not NAME=value of a known setting (the nearest is KELVANE_OUT)"},
        // A misspelt name gets the nearest, the prefix or not; a line without
        // "=" names nothing.
        {"FRAME=100\n", nullptr,
         "line 1 \"FRAME=100\" is not NAME=value of a known setting (the nearest is KELVANE_FRAMES)"},
        {"KELVANE_AUDIOWAV=a.wav\n", nullptr,
         "line 1 \"KELVANE_AUDIOWAV=a.wav\" is not NAME=value of a known setting (the nearest is "
         "KELVANE_AUDIO_WAV)"},
        {"=3\n", nullptr, "line 1 \"=3\" is not NAME=value of a known setting"},
        {"TV=PAL\nLANGUAGE=4\n KELVANE_TV = NTSC\n", nullptr, "line 3 gives TV again (line 1 gave it first)"},
        // The longest line, and one more character; the longest value, and one more.
        {"# " + std::string(316, 'L') + "\nTV=PAL\n", "TV", "PAL"},
        {"# " + std::string(317, 'L') + "\nTV=PAL\n", nullptr, "line 1 is longer than 318 characters"},
        {"OUT=" + longest + "\n", "OUT", longest.c_str()},
        {"OUT=" + longest + "o\n", nullptr, "line 1 has a value of more than 255 characters"},
    };
    for (const auto& c : kCases) {
        FILE* f = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
        ASSERT_NE(f, nullptr);
        host::SettingEntry table[host::kMaxFileSettings];
        char why[host::kSettingsReasonSize] = {};
        const bool ok = host::readSettingsLines(f, table, why);
        std::fclose(f);
        EXPECT_EQ(ok, c.name != nullptr) << c.text;
        if (c.name) {
            EXPECT_TRUE(table[0].used);
            EXPECT_STREQ(table[0].name, c.name);
            EXPECT_STREQ(table[0].value, c.value);
            EXPECT_FALSE(table[1].used);
        } else {
            EXPECT_STREQ(why, c.value);
        }
    }
}

} // namespace
} // namespace sdk_settings_fuzz_test
