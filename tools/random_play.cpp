// kelvane_random_play: plays the sample disc with seeded random input
// timelines (tools/formats/random_play.h), each seed a run of the built game
// on a copy of the disc, and fails a seed whose run gives a sanitizer report,
// crashes, hangs, or ends with a status the seed's faults do not explain.
// A failing seed's timeline is kept, to be replayed with KELVANE_INPUT;
// everything else it makes goes with its temporary folder.
//
//     kelvane_random_play [--seeds FIRST-LAST|S,S,...] [--frames N]
//         [--faults third|all|none] [--jobs N] [--time-limit SECONDS]
//         [--keep FOLDER] [--program PATH] [--disc FOLDER]

#include "tools/formats/host_files.h"
#include "tools/formats/random_play.h"
#include "tools/formats/run_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::badToolOption;
using testsupport::parseToolNumber;
using testsupport::RandomPlayFaults;

constexpr const char* kTool = "kelvane_random_play";

struct Options {
    std::vector<long> seeds;
    long frames = 30000;
    std::string faults = "third";
    long jobs = 1;
    long timeLimit = 0; // seconds a run may take; 0: from the frames
    std::string keep = "random_play_failures";
    std::string program = KELVANE_PROGRAM;
    std::string disc = KELVANE_SAMPLE_DISC;
};

bool parseSeeds(const char* text, std::vector<long>& seeds) {
    constexpr long kMostSeed = 1000000000;
    std::string s = text;
    if (const size_t dash = s.find('-'); dash != std::string::npos) {
        long first = 0, last = 0;
        if (!parseToolNumber(s.substr(0, dash).c_str(), 0, kMostSeed, first) ||
            !parseToolNumber(s.substr(dash + 1).c_str(), first, first + 100000, last))
            return false;
        for (long seed = first; seed <= last; ++seed) seeds.push_back(seed);
        return true;
    }
    for (size_t at = 0; at <= s.size();) {
        const size_t comma = std::min(s.find(',', at), s.size());
        long seed = 0;
        if (!parseToolNumber(s.substr(at, comma - at).c_str(), 0, kMostSeed, seed)) return false;
        seeds.push_back(seed);
        at = comma + 1;
    }
    return true;
}

// 0 when the options can be used, else the usage status.
int parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return badToolOption(kTool, option, nullptr, "an option followed by its value");
        ++i;
        if (std::strcmp(option, "--seeds") == 0) {
            if (!parseSeeds(value, o.seeds))
                return badToolOption(kTool, option, value,
                                     "seeds FIRST-LAST or S,S,... from 0 to 1000000000");
        } else if (std::strcmp(option, "--frames") == 0) {
            if (!parseToolNumber(value, 1, 1000000, o.frames))
                return badToolOption(kTool, option, value, "presented frames from 1 to 1000000");
        } else if (std::strcmp(option, "--faults") == 0) {
            o.faults = value;
            if (o.faults != "third" && o.faults != "all" && o.faults != "none")
                return badToolOption(kTool, option, value, "third (the seeds divisible by 3), all or none");
        } else if (std::strcmp(option, "--jobs") == 0) {
            if (!parseToolNumber(value, 1, 64, o.jobs))
                return badToolOption(kTool, option, value, "runs at once, from 1 to 64");
        } else if (std::strcmp(option, "--time-limit") == 0) {
            if (!parseToolNumber(value, 1, 1000000, o.timeLimit))
                return badToolOption(kTool, option, value, "seconds from 1 to 1000000");
        } else if (std::strcmp(option, "--keep") == 0) {
            o.keep = value;
        } else if (std::strcmp(option, "--program") == 0) {
            o.program = value;
        } else if (std::strcmp(option, "--disc") == 0) {
            o.disc = value;
        } else {
            return badToolOption(
                kTool, option, nullptr,
                "--seeds, --frames, --faults, --jobs, --time-limit, --keep, --program or --disc");
        }
    }
    if (o.seeds.empty())
        for (long seed = 1; seed <= 10; ++seed) o.seeds.push_back(seed);
    // A sanitized run presents some 130 frames a second on a busy machine: a
    // run is given several times its length before it counts as hung.
    if (o.timeLimit == 0) o.timeLimit = 60 + o.frames / 25;
    return 0;
}

bool withFaults(const Options& o, long seed) {
    return o.faults == "all" || (o.faults == "third" && seed % 3 == 0);
}

// --- one run ---------------------------------------------------------------------

struct Run {
    long seed = 0;
    testsupport::RandomPlayTimeline timeline;
    std::string folder; // the run's own, in the tool's temporary folder
    pid_t pid = 0;
    std::chrono::steady_clock::time_point started;
    bool timedOut = false;
    int status = -1; // the exit status, or 128 + the signal that ended the run
};

std::vector<std::string> childEnvironment(const Options& o, const Run& run) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KELVANE_", 8) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.push_back(*e);
    // As the tests run the sanitizer build's programs.
    env.push_back("ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0");
    env.push_back("KELVANE_DISC=" + o.disc);
    env.push_back("KELVANE_FRAMES=" + std::to_string(o.frames));
    env.push_back("KELVANE_INPUT=" + run.folder + "/input.txt");
    env.push_back("KELVANE_OUT=" + run.folder + "/out");
    env.push_back("KELVANE_NAND=" + run.folder + "/nand");
    env.push_back("KELVANE_LOG=" + run.folder + "/run.log");
    return env;
}

// Starts the run's program in its folder, what it prints going to
// "output.txt" there. The program dies with this tool.
bool start(const Options& o, Run& run) {
    const std::vector<std::string> env = childEnvironment(o, run);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string output = run.folder + "/output.txt";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || chdir(run.folder.c_str()) != 0) _exit(127);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        char* argv[] = {const_cast<char*>(o.program.c_str()), nullptr};
        execve(o.program.c_str(), argv, envp.data());
        _exit(127);
    }
    run.pid = pid;
    run.started = std::chrono::steady_clock::now();
    return true;
}

std::string fileText(const std::string& path) {
    std::string text;
    testsupport::readHostFile(path, text);
    return text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The first line of the event log holding the text, or empty.
std::string logLine(const std::string& log, const char* text) {
    for (const std::string& line : lines(log))
        if (line.find(text) != std::string::npos) return line;
    return "";
}

// The fatal stop's message as the event log gives it (its first line, after
// the screen's colours), or empty.
std::string fatalMessage(const std::string& log) {
    constexpr const char* kKind = " fatal    ";
    for (const std::string& line : lines(log)) {
        const size_t at = line.find(kKind);
        if (at == std::string::npos) continue;
        const std::string text = line.substr(at + std::strlen(kKind));
        if (text.rfind("fg ", 0) != 0) return text;
    }
    return "";
}

// Why the run's end is what its timeline asked for, or empty when nothing
// explains it. Each fault stands for the statuses it can cause, each shown
// by the event log's own account of the stop.
std::string explanation(const Run& run, const std::string& log) {
    const RandomPlayFaults& f = run.timeline.faults;
    const std::string fatal = fatalMessage(log);
    // The run's own end: the program's exit path wrote its status last.
    const std::vector<std::string> all = lines(log);
    if (all.empty() || all.back().find(" exit     " + std::to_string(run.status) + " ") == std::string::npos)
        return "";
    switch (run.status) {
    case 0:
        return "powered off";
    case 65:
        if (f.readFailures) return "a failed read kept a level from loading: " + logLine(log, " error ");
        return "";
    case 70:
        if (fatal.empty()) return "";
        if (f.driveFatal && !logLine(log, "An error has occurred.").empty())
            return "the drive's fatal error: " + fatal;
        if (f.nandDamaged && !logLine(log, "system memory has been damaged").empty())
            return "the NAND's damaged system memory: " + fatal;
        if (f.readFailures) return "a failed read: " + fatal;
        return "";
    case 80:
        if (f.homeMenuLeave == 2) return "reset from the HOME Button Menu";
        return "";
    case 82:
        if (f.homeMenuLeave == 1) return "the console's menu from the HOME Button Menu";
        return "";
    default:
        return "";
    }
}

// The sanitizer's report in what the program printed, from its first line.
std::string sanitizerReport(const std::string& output) {
    static const char* const kMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                         "ERROR: UndefinedBehaviorSanitizer", "runtime error:"};
    size_t first = std::string::npos;
    for (const char* mark : kMarks) first = std::min(first, output.find(mark));
    if (first == std::string::npos) return "";
    first = output.rfind('\n', first);
    first = first == std::string::npos ? 0 : first + 1;
    constexpr size_t kShown = 6000;
    return output.substr(first, kShown);
}

std::string tail(const std::string& text, int count) {
    const std::vector<std::string> all = lines(text);
    std::string out;
    for (size_t i = all.size() > static_cast<size_t>(count) ? all.size() - count : 0; i < all.size(); ++i)
        out += "    " + all[i] + "\n";
    return out;
}

// The last frame the run presented, as its event log counts them.
long lastFrame(const std::string& log) {
    const size_t at = log.rfind(" frame    ");
    return at == std::string::npos ? 0 : std::strtol(log.c_str() + at + 10, nullptr, 10);
}

std::string faultList(const Run& run) {
    std::string out;
    for (const std::string& e : run.timeline.faultEvents) out += (out.empty() ? "" : "; ") + e;
    return out.empty() ? "none" : out;
}

long seconds(const Run& run) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - run.started)
            .count());
}

// Reports the finished run; false when it failed, its timeline then kept.
bool judge(const Options& o, const Run& run) {
    const std::string output = fileText(run.folder + "/output.txt");
    const std::string log = fileText(run.folder + "/run.log");
    const std::string report = sanitizerReport(output);
    std::string failure;
    if (run.timedOut)
        failure = "a hang: no end within " + std::to_string(o.timeLimit) + " s";
    else if (!report.empty())
        failure = "a sanitizer report";
    else if (run.status > 128)
        failure =
            "a crash: signal " + std::to_string(run.status - 128) + " (" + strsignal(run.status - 128) + ")";
    const std::string why = failure.empty() ? explanation(run, log) : "";
    if (failure.empty() && why.empty())
        failure = "status " + std::to_string(run.status) + ", which its faults do not explain";
    if (failure.empty()) {
        std::printf("seed %ld: status %d at frame %ld, %s (faults: %s; %ld s)\n", run.seed, run.status,
                    lastFrame(log), why.c_str(), faultList(run).c_str(), seconds(run));
        std::fflush(stdout);
        return true;
    }

    const fs::path kept = fs::absolute(fs::path(o.keep) / ("seed-" + std::to_string(run.seed) + ".txt"));
    const std::string heading =
        "# Replay: KELVANE_DISC=<the sample disc> KELVANE_FRAMES=" + std::to_string(o.frames) +
        " KELVANE_INPUT=<this file>, with an empty NAND folder\n";
    const bool keptWell = testsupport::writeHostFile(kept.string(), heading + run.timeline.text);
    std::printf("seed %ld FAILED at frame %ld: %s (faults: %s; %ld s)\n", run.seed, lastFrame(log),
                failure.c_str(), faultList(run).c_str(), seconds(run));
    if (!report.empty()) std::printf("  the sanitizer's report:\n%s\n", report.c_str());
    std::printf("  the program's last lines:\n%s", tail(output, 25).c_str());
    std::printf("  the event log's last lines:\n%s", tail(log, 12).c_str());
    if (keptWell)
        std::printf("  timeline kept: %s\n  replay: KELVANE_DISC=%s KELVANE_FRAMES=%ld KELVANE_INPUT=%s "
                    "KELVANE_NAND=$(mktemp -d) %s\n",
                    kept.c_str(), o.disc.c_str(), o.frames, kept.c_str(), o.program.c_str());
    else
        std::printf("  the timeline could not be kept in %s\n", kept.c_str());
    std::fflush(stdout);
    return false;
}

volatile sig_atomic_t gStopSignal = 0;

void onStopSignal(int signal) {
    gStopSignal = signal;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int bad = parseOptions(argc, argv, o)) return bad;
    std::error_code ec;
    if (!fs::is_regular_file(o.program, ec))
        return badToolOption(kTool, "--program", o.program.c_str(), "the game");
    if (!fs::is_directory(o.disc, ec))
        return badToolOption(kTool, "--disc", o.disc.c_str(), "the disc's folder");

    // A stop ends the runs and removes the temporary folder, as a normal end does.
    signal(SIGINT, onStopSignal);
    signal(SIGTERM, onStopSignal);

    // The runs play copies of the game and the disc, so a rebuild meanwhile
    // does not change what a long run plays.
    Options played = o;
    played.disc = testsupport::runFolder() + "/disc";
    played.program = testsupport::runFolder() + "/kelvane";
    fs::copy(o.disc, played.disc, fs::copy_options::recursive, ec);
    if (!ec) fs::copy_file(o.program, played.program, ec);
    if (ec) {
        std::printf("%s: cannot copy the game %s and its disc %s: %s\n", kTool, o.program.c_str(),
                    o.disc.c_str(), ec.message().c_str());
        return 1;
    }

    std::printf("random play: %zu seed%s of %ld frames, faults in %s, %ld at a time, %ld s for each run\n",
                o.seeds.size(), o.seeds.size() == 1 ? "" : "s", o.frames,
                o.faults == "third" ? "the seeds divisible by 3" : o.faults.c_str(), o.jobs, o.timeLimit);
    std::fflush(stdout);
    size_t next = 0;
    int passed = 0, failed = 0;
    std::vector<Run> running;
    while ((next < o.seeds.size() || !running.empty()) && gStopSignal == 0) {
        while (next < o.seeds.size() && static_cast<long>(running.size()) < o.jobs) {
            Run run;
            run.seed = o.seeds[next++];
            run.timeline = testsupport::randomPlayTimeline(
                static_cast<uint64_t>(run.seed), static_cast<int>(o.frames), withFaults(o, run.seed));
            run.folder = testsupport::runFolder() + "/seed-" + std::to_string(run.seed);
            fs::create_directories(run.folder, ec);
            if (!testsupport::writeHostFile(run.folder + "/input.txt", run.timeline.text) ||
                !start(played, run)) {
                std::printf("%s: cannot start the run of seed %ld\n", kTool, run.seed);
                return 1;
            }
            running.push_back(std::move(run));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                it->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() - it->started > std::chrono::seconds(o.timeLimit)) {
                // Stopped as a person would stop it, so the event log gets its
                // last line, then killed if that is not enough.
                it->timedOut = true;
                kill(it->pid, SIGTERM);
                for (int i = 0; i < 50 && waitpid(it->pid, &status, WNOHANG) == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &status, 0);
            } else {
                ++it;
                continue;
            }
            (judge(o, *it) ? passed : failed) += 1;
            fs::remove_all(it->folder, ec);
            it = running.erase(it);
        }
    }
    if (gStopSignal != 0) {
        for (Run& run : running) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, nullptr, 0);
        }
        std::printf("random play stopped by signal %d after %d seeds\n", static_cast<int>(gStopSignal),
                    passed + failed);
        testsupport::removeRunFolder();
        return 128 + gStopSignal;
    }
    std::printf("random play: %d of %zu seeds passed, %d failed\n", passed, o.seeds.size(), failed);
    return failed == 0 ? 0 : 1;
}
