// Fuzz harness body and seeds of the settings file.

#include "fuzz/harnesses/settings_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/text_writers.h"

#include "sdk/host.h"

#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A name or value as the reader keeps it: terminated in its field and trimmed.
bool trimmedField(const char* field, size_t size) {
    const size_t n = strnlen(field, size);
    if (n == size) return false;
    return n == 0 || (!isBlank(field[0]) && !isBlank(field[n - 1]));
}

} // namespace

int runSettingsFuzzHarness(const uint8_t* data, size_t size) {
    // The file as the program opens it: a stream of its bytes.
    static const char kNothing[1] = {};
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                   : fmemopen(const_cast<char*>(kNothing), 1, "r");
    if (!f) return 10;
    // Stale bytes: the reader marks every entry (a stale mark is no valid bool).
    static host::SettingEntry table[host::kMaxFileSettings];
    std::memset(table, 0x55, sizeof table);
    char why[host::kSettingsReasonSize + 1];
    std::memset(why, 0x55, sizeof why);
    const bool ok = host::readSettingsLines(f, table, why);
    std::fclose(f);
    if (!ok) {
        if (why[host::kSettingsReasonSize] != 0x55) return 1; // the reason overran its buffer
        if (strnlen(why, host::kSettingsReasonSize) == 0) return 2;
        return 0;
    }
    bool ended = false;
    for (const host::SettingEntry& e : table) {
        if (!e.used) {
            ended = true;
            continue;
        }
        if (ended) return 3; // the settings read fill the table from its start
        if (!trimmedField(e.name, sizeof e.name) || !e.name[0]) return 4;
        if (!trimmedField(e.value, sizeof e.value)) return 5;
        if (std::strncmp(e.name, "KELVANE_", 8) == 0) return 6; // kept without the prefix
    }
    return 0;
}

std::vector<std::string> settingsSeedCorpus() {
    return withDamage({
        buildSettingsFile({{"DISC", "disc/"},
                           {"FRAMES", "3"},
                           {" KELVANE_LANGUAGE ", " german "},
                           {"SOUND_MODE", "stereo"},
                           {"TV", "PAL"},
                           {"MEM1_SIZE", "24M"},
                           {"NAND_BLOCKS", "100"},
                           {"START_TIME", "328622400"}}),
        buildSettingsFile({{"COLOUR", "blue"}}),
        buildSettingsFile({{"KELVANE_", "x"}, {"=", ""}}),
        buildSettingsFile({{"OUT", std::string(300, 'o')}}),
        "# only a comment\r\n\r\n   \t\n",
        "LANGUAGE=4\nfrobnicate\n",
        "TV=PAL\nLANGUAGE=4\n KELVANE_TV = NTSC\n",
        std::string(400, 'L') + "\n",
        "",
    });
}

void writeSettingsSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "settings_file", settingsSeedCorpus());
}

} // namespace testsupport
