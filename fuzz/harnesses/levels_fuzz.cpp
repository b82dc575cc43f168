// Fuzz harness body and seeds of the career level list.

#include "fuzz/harnesses/levels_fuzz.h"

#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "game/tolvane.h"
#include "tools/formats/level_list_writer.h"

#include <cstring>

namespace testsupport {

namespace {

// The bytes are parsed as a level list, which fills the global career and invitational tables, and
// those tables are then checked entry by entry. The tables keep their contents between runs, so
// the checks hold after a refused parse too, not only after a good one. The template serves both
// entry types, as they share three text fields. The seed builder mixes lists from the writer with
// hand-written text and passes them all through withDamage.
template <typename Level>
bool fieldsEndInside(const Level& level) {
    return strnlen(level.identifier, sizeof level.identifier) < sizeof level.identifier &&
           strnlen(level.name, sizeof level.name) < sizeof level.name &&
           strnlen(level.filename, sizeof level.filename) < sizeof level.filename;
}

} // namespace

int runLevelsFileFuzzHarness(const uint8_t* data, size_t size) {
    // The bytes as the loader hands them over: no terminator of their own.
    const std::string text(reinterpret_cast<const char*>(data), size);
    DynamicString error;
    const bool ok = parseLevelsFile(text.data(), static_cast<int>(text.size()), error);
    if (!ok && error.c_str()[0] == 0) return 1;
    // Both counts are checked before the loops below use them as bounds, so a bad count comes back
    // as 2 or 3 instead of an index outside the tables.
    if (g_tolvane_num_levels < 0 || g_tolvane_num_levels > kMaxTolvaneLevels) return 2;
    if (g_tolvane_num_inv_levels < 0 || g_tolvane_num_inv_levels > kMaxInvitationalLevels) return 3;
    for (int i = 0; i < g_tolvane_num_levels; ++i) {
        const TolvaneLevel& level = g_tolvane_levels[i];
        // Only the career entries have a tfilename, so it is tested here and not in the shared
        // template.
        if (!fieldsEndInside(level) ||
            strnlen(level.tfilename, sizeof level.tfilename) >= sizeof level.tfilename)
            return 4;
    }
    for (int i = 0; i < g_tolvane_num_inv_levels; ++i)
        if (!fieldsEndInside(g_tolvane_inv_levels[i])) return 5;
    return 0;
}

std::vector<std::string> levelsFileSeedCorpus() {
    std::vector<LevelListEntry> full;
    // Fills the career table to exactly kMaxTolvaneLevels entries, with even ones unlocked and odd
    // ones locked.
    for (int i = 0; i < kMaxTolvaneLevels; ++i) {
        LevelListEntry lake;
        lake.identifier = "lake" + std::to_string(i);
        lake.name = "Lake " + std::to_string(i);
        lake.filename = "LAKE" + std::to_string(i) + "_QUICK.lvl";
        lake.tfilename = "LAKE" + std::to_string(i) + "_TOURNAMENT.lvl";
        lake.unlocked = i % 2 == 0;
        full.push_back(lake);
    }
    // The last text needs its explicit length of 37, which is 18 characters, a zero byte and 18
    // more; without it the string would end at the zero byte.
    return withDamage({
        buildLevelsFile(sampleLevelList()),
        buildLevelsFile(full),
        "level a { name \"Big \\\"Lake\\\"\" unlocked filename x.lvl#note\n}\n",
        "level_inv b { name \"open quote",
        "level {",
        "level a { colour red }",
        "level_inv a { tfilename x }",
        "\x80\xff level\ta{}# comment\r level_inv b{}",
        "level a { name " + std::string(5000, 'n') + " }",
        std::string("level a { name x }\0level b { name y }", 37),
    });
}

void writeLevelsFileSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "levels_file", levelsFileSeedCorpus());
}

} // namespace testsupport
