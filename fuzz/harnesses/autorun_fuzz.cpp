// Fuzz harness body and seeds of the automation command parser.

#include "fuzz/harnesses/autorun_fuzz.h"

#include "core/strlist.h"
#include "entity/game_base.h"
#include "fuzz/harnesses/fuzz_seeds.h"

#include <cstring>

namespace testsupport {

int runAutorunParserFuzzHarness(const uint8_t* data, size_t size) {
    char line[CGameBase::kAutorunValueSize];
    size_t n = 0;
    while (n < size && n + 1 < sizeof line && data[n]) {
        line[n] = static_cast<char>(data[n]);
        ++n;
    }
    line[n] = 0;
    char command[CGameBase::kAutorunNameSize + 8];
    std::memset(command, 'X', sizeof command);
    CStrList tags, values;
    const bool ok = CGameBase::parseBatchCommandLine(line, command, tags, values);
    const size_t length = strnlen(command, sizeof command);
    if (length >= CGameBase::kAutorunNameSize) return 1; // unterminated or too long
    if (ok != (length > 0)) return 2;
    if (tags.count != values.count) return 3;
    if (!ok && tags.count != 0) return 4;
    for (int i = 0; i < tags.count; ++i) {
        if (std::strlen(tags.get(i)) >= size_t(CGameBase::kAutorunNameSize)) return 5;
        if (std::strlen(values.get(i)) >= size_t(CGameBase::kAutorunValueSize)) return 6;
    }
    return 0;
}

std::vector<std::string> autorunParserSeedCorpus() {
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
