// Fuzz harness bodies and seeds of the automation command parser and the
// automation file.

#include "fuzz/harnesses/autorun_fuzz.h"

#include "core/strlist.h"
#include "entity/game_base.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "tools/formats/text_writers.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace testsupport {

// Feeds one input either to the automation command parser as a single line, or to a game base as a
// whole autorun.txt that it obeys step by step until the automation ends. Each body returns 0 or
// the number of the check that broke. The file body works on the globals gLevelToLoad and
// gForceSkipFirstMIP, clearing the first and putting the second back at the end, so that one input
// does not carry over into the next. The seed builders send handwritten samples through withDamage
// before they are written out.
int runAutorunParserFuzzHarness(const uint8_t* data, size_t size) {
    char line[CGameBase::kAutorunValueSize];
    size_t n = 0;
    while (n < size && n + 1 < sizeof line && data[n]) {
        line[n] = static_cast<char>(data[n]);
        ++n;
    }
    line[n] = 0;
    // The eight spare bytes and the X fill make a missing terminator visible: strnlen then runs on
    // past the name limit instead of stopping at a stray zero.
    char command[CGameBase::kAutorunNameSize + 8];
    std::memset(command, 'X', sizeof command);
    CStrList tags, values;
    const bool ok = CGameBase::parseBatchCommandLine(line, command, tags, values);
    const size_t length = strnlen(command, sizeof command);
    if (length >= CGameBase::kAutorunNameSize) return 1; // unterminated or too long
    // Success and a non-empty name must go together, so a refused line has to leave the name
    // empty.
    if (ok != (length > 0)) return 2;
    // The lists are parallel: the loop below uses one index for both.
    if (tags.count != values.count) return 3;
    if (!ok && tags.count != 0) return 4;
    for (int i = 0; i < tags.count; ++i) {
        if (std::strlen(tags.get(i)) >= size_t(CGameBase::kAutorunNameSize)) return 5;
        if (std::strlen(values.get(i)) >= size_t(CGameBase::kAutorunValueSize)) return 6;
    }
    return 0;
}

namespace {

// The folder the automation's log and reports go to, emptied before each input.
void freshOutFolder() {
    // The name is worked out once and kept; the folder itself is emptied on each call.
    static std::string out;
    if (out.empty()) out = fuzzDiscFolder() + "-out";
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    std::filesystem::create_directories(out, ignored);
    host::setSetting("OUT", out.c_str());
}

} // namespace

int runAutorunFileFuzzHarness(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!mountFuzzDisc({{"autorun.txt", text}})) return 10;
    freshOutFolder();
    std::unique_ptr<CGameBase> owned;
    // A game base that already exists is borrowed and left alive. Otherwise the constructor has to
    // set gGameBase, which the next line dereferences.
    if (!gGameBase) owned.reset(new CGameBase);
    CGameBase& game = *gGameBase;
    const bool savedSkip = gForceSkipFirstMIP;
    gLevelToLoad[0] = 0;

    int status = 0;
    if (!game.beginAutorunIfPresent()) status = 1;
    // Each step consumes at least one line or ends the automation, so the file
    // is through after a step per line and one more.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    int steps = 0;
    int lastLine = 0;
    while (status == 0 && game.isInAutorunMode()) {
        // With two newlines in the text, lines is 3, so four steps are allowed and a fifth sets
        // the status.
        if (++steps > lines + 1) status = 2; // it never ends
        game.processAutorunFile();
        if (game.isInAutorunMode()) {
            if (game.autorunLine <= lastLine) status = 3; // a step that took no line
            lastLine = game.autorunLine;
        }
        // strnlen returns the full array size only when no terminator was found.
        if (strnlen(gLevelToLoad, sizeof gLevelToLoad) >= sizeof gLevelToLoad) status = 4;
    }
    // A failed check leaves the loop with the automation still running, so it is ended here.
    if (game.isInAutorunMode()) game.exitAutorunMode();
    gForceSkipFirstMIP = savedSkip;
    gLevelToLoad[0] = 0;
    return status;
}

std::vector<std::string> autorunFileSeedCorpus() {
    // The 2,000-character level name presses on the gLevelToLoad check, and the last seed is bare
    // text that does not go through buildAutorunFile.
    return withDamage({
        buildAutorunFile({"wait(time=3)", "loadLevel(levelname=TESTLAKE_QUICK.lvl)", "wait(time=150)",
                          "loadLevel(levelname=MAINMENU_OUTDOOR.lvl)"}),
        buildAutorunFile({"  // a comment", "", "skipFirstMIP(value=1)", "unloadLevel()",
                          "dumpProfile(filename=frame.tpf)", "dumpMemoryReport()",
                          "dumpMemoryUsageSummary(filename=\"a,b\")", "exitGame", "unloadLevel()"}),
        buildAutorunFile({"setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=3)",
                          "call(signature=void onTest(@CActor a))", "wait(time=x)", "unloadLevel(x=1)"}),
        buildAutorunFile({"frobnicate(x=1)", "exitGame"}),
        buildAutorunFile({"loadLevel(levelname=" + std::string(2000, 'x') + ")", "exitGame"}),
        buildAutorunFile({"dumpMemoryReport(filename=../../escape.txt)", "exitGame()"}),
        "unloadLevel()",
    });
}

void writeAutorunFileSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "autorun_file", autorunFileSeedCorpus());
}

std::vector<std::string> autorunParserSeedCorpus() {
    // Commas inside quotes and brackets, empty arguments, an unclosed quote and 70-character names
    // try the places where the parser splits and cuts.
    return withDamage({
        "loadLevel(levelname = \"MAINMENU_OUTDOOR.lvl\")",
        "unloadLevel()",
        "wait(time=2.5)",
        "skipFirstMIP(value=1)",
        "call(signature=void onTest(@CActor a))",
        "call(signature=\"void f(@A a, @B b)\")",
        "dumpProfile(filename=frame.tpf)",
        "setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=3)",
        "exitGame",
        "dumpMemoryReport()",
        "dumpMemoryUsageSummary(filename=\"a,b\")",
        "dumpMemoryUsageDetail( bare , , x = )",
        "f(x=\"unterminated)",
        std::string(70, 'n') + "(a=1)",
        "f(" + std::string(70, 't') + "=1)",
    });
}

void writeAutorunParserSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "autorun_parser", autorunParserSeedCorpus());
}

} // namespace testsupport
