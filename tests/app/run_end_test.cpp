// How a run ends when it does not end well. A fatal error: the report goes to
// stderr, the status is 70 however the run then ends (its box answered, the
// power button, or nothing left that could answer the box), and a run that
// nothing can answer ends after the box's first frame instead of waiting for
// ever. A signal: the audio file is left whole, the event log ends with its
// exit line, and the status is the signal's.

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace app_run_end_test {
namespace {

using testsupport::runProgram;

constexpr int kFatal = 70;

enum class Disc { kSample, kDamagedMessages, kEmpty };

struct FatalCase {
    const char* what;
    Disc disc;
    std::vector<std::string> settings;
    const char* input;     // the input timeline, or null
    const char* report;    // stderr's first lines
    const char* arenaNote; // a further line of stderr, or null for none
    const char* exitLine;  // the event log's exit line, from the status on
    int leastFrames;       // frames the box showed before the end, at least
};

// The program on a disc, its stderr alone, stopped by the shell after a minute
// (status 124) should it never end.
testsupport::ProgramRun runFatal(const std::string& disc, const std::string& folder,
                                 const std::vector<std::string>& settings) {
    std::vector<std::string> environment = {"KELVANE_DISC=" + disc, "KELVANE_OUT=" + folder + "/out",
                                            "KELVANE_LOG=" + folder + "/run.log"};
    environment.insert(environment.end(), settings.begin(), settings.end());
    return runProgram("/bin/sh", {"-c", "exec timeout 60 \"$0\" 2>&1 >/dev/null", KELVANE_PROGRAM},
                      environment);
}

int presentedFrames(const std::string& events) {
    int frames = 0;
    for (const std::string_view line : testsupport::splitLines(events))
        if (line.find(" frame    ") != std::string_view::npos) ++frames;
    return frames;
}

// The sample disc, and the same with its message table cut inside its first
// message, built once for the suite; and an empty disc folder.
class RunEnd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = testsupport::makeTempDir("run-end");
        const std::string sources = folder + "/sources";
        std::filesystem::copy(KELVANE_SAMPLE_SOURCES, sources, std::filesystem::copy_options::recursive);
        buildDisc(sources, folder + "/sample");
        std::filesystem::resize_file(sources + "/LANGUAGE/world/en/msglist.txt", 90);
        buildDisc(sources, folder + "/damaged");
        std::filesystem::create_directory(folder + "/empty");
    }
    static void buildDisc(const std::string& sources, const std::string& disc) {
        const testsupport::ProgramRun built = runProgram(KELVANE_SAMPLEDISC, {sources, disc});
        ASSERT_EQ(built.status, 0) << built.output;
    }
    static std::string folder;
};
std::string RunEnd::folder;

TEST_F(RunEnd, EveryFatalRunEndsWithItsStatusAndItsReportOnStderr) {
    constexpr const char* kMessages =
        "Msg: 'world\\en\\msglist.txt': Error reading message file on line 7\nFile: newmsg\nLine: 146\n"
        "Time: Mon May 31 12:00:00 2010\n"
        "This is an unofficial build.  run compiled ";
    constexpr const char* kNotMounted =
        "Msg: Can't mount WIISET.POD: File not found\nFile: pod\nLine: 332\n"
        "Time: Mon May 31 12:00:00 2010\nThis is an unofficial build.  run compiled ";
    constexpr const char* kUnanswered = "70 fatal report: no input can answer its box";
    const FatalCase kCases[] = {
        {"a damaged message table", Disc::kDamagedMessages, {}, nullptr, kMessages, nullptr, kUnanswered, 1},
        {"a damaged message table with a frame limit",
         Disc::kDamagedMessages,
         {"KELVANE_FRAMES=3000"},
         nullptr,
         kMessages,
         nullptr,
         kUnanswered,
         1},
        {"MEM1 too small for the renderer",
         Disc::kSample,
         {"KELVANE_MEM1_SIZE=2M"},
         nullptr,
         "Msg: Out of memory\nFile: wiirend\nLine: 124\n",
         "KELVANE_MEM1_SIZE=2M makes the arena smaller than the console's 24M: raise it if the program ran "
         "out "
         "of memory\n",
         kUnanswered,
         0},
        {"MEM2 too small for the frame buffers",
         Disc::kSample,
         {"KELVANE_MEM2_SIZE=1M"},
         nullptr,
         "Msg: Out of memory\nFile: wiirend\nLine: 129\n",
         "KELVANE_MEM2_SIZE=1M makes the arena smaller than the console's 64M: raise it if the program ran "
         "out "
         "of memory\n",
         kUnanswered,
         0},
        {"MEM2 too small for the skeletal block",
         Disc::kSample,
         {"KELVANE_MEM2_SIZE=2M"},
         nullptr,
         "Msg: Out of memory\nFile: wiirend\nLine: 133\n",
         "KELVANE_MEM2_SIZE=2M makes the arena smaller than the console's 64M: raise it if the program ran "
         "out "
         "of memory\n",
         kUnanswered,
         0},
        // Before the box exists: the report goes straight to the stop screen.
        {"MEM1 too small for the engine's first objects",
         Disc::kSample,
         {"KELVANE_MEM1_SIZE=1M"},
         nullptr,
         "Msg: Out of memory\nFile: qelheap\nLine: 548\n",
         "KELVANE_MEM1_SIZE=1M makes the arena smaller than the console's 24M: raise it if the program ran "
         "out "
         "of memory\n",
         "70 OSFatal",
         0},
        {"an empty disc folder", Disc::kEmpty, {}, nullptr, kNotMounted, nullptr, kUnanswered, 1},
        // The timeline's presses all came before the fatal error: none is left.
        {"a timeline that has ended",
         Disc::kEmpty,
         {},
         "f0 connect 0\nf1 press 0 B\nf2 release 0 B\n",
         kNotMounted,
         nullptr,
         kUnanswered,
         1},
        // A press still to come keeps the box up until it comes and answers it.
        {"a box answered by a later press",
         Disc::kEmpty,
         {},
         "f0 connect 0\nf100 press 0 A\nf104 release 0 A\n",
         kNotMounted,
         nullptr,
         "70 OSFatal",
         40},
        // A press that does not answer the box is waited for too, and then the
        // box has nothing left to wait for.
        {"a box shown past a press that cannot answer it",
         Disc::kEmpty,
         {},
         "f0 connect 0\nf100 press 0 UP\nf104 release 0 UP\n",
         kNotMounted,
         nullptr,
         kUnanswered,
         40},
        {"the power button while the box waits",
         Disc::kEmpty,
         {"KELVANE_FRAMES=3000"},
         "f0 connect 0\nf100 power\n",
         kNotMounted,
         nullptr,
         "70 OSShutdownSystem (status 0) after a fatal report",
         40},
    };

    for (const FatalCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string disc = folder + (c.disc == Disc::kSample            ? "/sample"
                                           : c.disc == Disc::kDamagedMessages ? "/damaged"
                                                                              : "/empty");
        std::vector<std::string> settings = c.settings;
        if (c.input) {
            testsupport::writeFile(folder + "/input.txt", c.input, std::strlen(c.input));
            settings.push_back("KELVANE_INPUT=" + folder + "/input.txt");
        }
        std::filesystem::remove(folder + "/run.log");
        const testsupport::ProgramRun run = runFatal(disc, folder, settings);
        EXPECT_EQ(run.status, kFatal) << run.output;
        EXPECT_EQ(run.output.substr(0, std::strlen(c.report)), c.report) << run.output;
        // The report once, and nothing but the report and the arena's note.
        EXPECT_EQ(run.output.find("Msg: ", 1), std::string::npos) << run.output;
        if (c.arenaNote) {
            EXPECT_NE(run.output.find(c.arenaNote), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(run.output.find("makes the arena smaller"), std::string::npos) << run.output;
        }

        const std::string events = testsupport::readFile(folder + "/run.log");
        EXPECT_NE(events.find(" fatal    Msg: "), std::string::npos) << events;
        EXPECT_NE(events.find(std::string(" exit     ") + c.exitLine + "\n"), std::string::npos)
            << events.substr(events.size() > 2000 ? events.size() - 2000 : 0);
        const int frames = presentedFrames(events);
        EXPECT_GE(frames, c.leastFrames);
        // Ended by the box, not by the frame limit: a few seconds of frames at most.
        EXPECT_LT(frames, 200);
    }
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// The run has no frame limit: a watcher stops it with the signal once the
// file it watches (the audio file, or the event log in a run without one)
// holds a few seconds of the run. The shell that starts the watcher then
// becomes the program, which so keeps the signals' default handling (a
// program the shell ran in the background would start with SIGINT ignored,
// and keep it so).
TEST_F(RunEnd, ASignalLeavesTheAudioFileWholeEndsTheEventLogAndEndsTheRunAsTheSignal) {
    const char* script =
        "( tries=0\n"
        "  while [ \"$(stat -c %s \"$1\" 2>/dev/null || echo 0)\" -lt $3 ] && [ $tries -lt 1200 ] &&\n"
        "      kill -0 $$ 2>/dev/null; do\n"
        "    tries=$((tries + 1)); sleep 0.05\n"
        "  done\n"
        "  kill -$2 $$ ) &\n"
        "exec \"$0\"\n";
    const struct {
        const char* name;
        int signal;
        bool audio;           // with KELVANE_AUDIO_WAV
        const char* exitLine; // the event log's last line, from the thread on
    } kSignals[] = {{"INT", SIGINT, true, "signal    exit     130 SIGINT"},
                    {"TERM", SIGTERM, true, "signal    exit     143 SIGTERM"},
                    {"INT", SIGINT, false, "signal    exit     130 SIGINT"}};
    for (const auto& s : kSignals) {
        SCOPED_TRACE(std::string(s.name) + (s.audio ? " with the audio file" : " with the event log alone"));
        const std::string out = folder + "/out-signal-" + s.name + (s.audio ? "-audio" : "-log");
        const std::string wav = out + "/mix.wav", log = out + ".log";
        std::vector<std::string> environment = {"KELVANE_DISC=" + folder + "/sample", "KELVANE_OUT=" + out,
                                                "KELVANE_LOG=" + log};
        if (s.audio) environment.push_back("KELVANE_AUDIO_WAV=mix.wav");
        const testsupport::ProgramRun run = runProgram(
            "/bin/sh",
            {"-c", script, KELVANE_PROGRAM, s.audio ? wav : log, s.name, s.audio ? "500000" : "150000"},
            environment);
        EXPECT_EQ(run.status, 128 + s.signal) << run.output;

        // The log ends with the exit line, after whole lines only; the line
        // carries the time and retrace of the line before it.
        const std::string events = testsupport::readFile(log);
        ASSERT_GE(events.size(), s.audio ? 1000u : 150000u);
        ASSERT_EQ(events.back(), '\n');
        const std::vector<std::string_view> lines = testsupport::splitLines(events);
        ASSERT_GE(lines.size(), 2u);
        const std::string_view last = lines.back(), before = lines[lines.size() - 2];
        EXPECT_EQ(last.substr(24), s.exitLine) << last;
        EXPECT_EQ(last.substr(0, 24), before.substr(0, 24)) << before << "\n" << last;
        EXPECT_EQ(events.find(" exit     "), events.size() - last.size() - 1 + 33) << "one exit line";
        for (const std::string_view line : lines) ASSERT_GE(line.size(), 34u) << line;
        if (!s.audio) continue;

        const std::string bytes = testsupport::readFile(wav);
        ASSERT_GE(bytes.size(), 500000u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
        EXPECT_EQ((bytes.size() - 44) % 4, 0u); // whole stereo frames
    }
}

} // namespace
} // namespace app_run_end_test
