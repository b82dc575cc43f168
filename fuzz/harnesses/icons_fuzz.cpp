// Fuzz harness body and seeds of the UI icon table.

#include "fuzz/harnesses/icons_fuzz.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/icon_writers.h"
#include "ui/MenuFont.h"

#include <cstring>
#include <limits>

namespace testsupport {

// Reads the bytes as an icon table and checks the result against a second, simpler reading of the
// same bytes: a little-endian count in the first four, then as many records as fit in the rest.
// The reader may never keep more icons than fit, and must succeed exactly when the count is
// neither negative nor larger than that. The seeds below aim at this boundary and are damaged
// further before they are replayed or written out.
int runIconTableFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    CUIIconManager table;
    DynamicString error;
    const bool whole = table.read(in, error);
    // Only whole records the bytes hold, each name terminated within its field.
    const size_t held = size < 4 ? 0 : (size - 4) / CUIIconManager::kRecordSize;
    if (static_cast<size_t>(table.icons.count) > held) return 1;
    // The table is whole exactly when the bytes hold a count and its records.
    const int32_t count = size < 4 ? -1
                                   : static_cast<int32_t>(uint32_t{data[0]} | uint32_t{data[1]} << 8 |
                                                          uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
    const bool holds = size >= 4 && count >= 0 && static_cast<size_t>(count) <= held;
    // The second half ties the message to the result: success must leave it empty and failure must
    // fill it.
    if (whole != holds || whole == (error.c_str()[0] != 0)) return 4;
    for (const CUIIconManager::ICONS* icon : table.icons) {
        if (!icon || !icon->texture) return 2;
        if (std::strlen(icon->texture->name) > static_cast<size_t>(textureStruct::kMaxNameLength)) return 3;
    }
    return 0;
}

std::vector<std::string> iconTableSeedCorpus() {
    const std::string longName(80, 'n');
    const std::vector<IconRecord> icons = {
        {7, {0, 0, 1, 1, 32, 32}, "ui\\icon_a.tga"},
        {-3,
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -1e30f, 1e30f, 0,
          0},
         longName},
        {2, {}, ""},
    };
    // The cut table still claims three records but holds two and 50 bytes of the third, so the
    // reader has to refuse it. The counts 0 and -1 stand in front of records that are really
    // there.
    std::vector<std::string> files = {
        buildIconTable(icons),
        buildIconTable({}),
        buildIconTable(icons, 0),
        buildIconTable(icons, -1),
        buildIconTable(icons, std::numeric_limits<int32_t>::max()),
        buildIconTable(icons, std::numeric_limits<int32_t>::min()),
        buildIconTable(icons).substr(0, 4 + 2 * CUIIconManager::kRecordSize + 50),
        "",
        "\x01\x00",
    };
    return withDamage(files);
}

void writeIconTableSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "icons", iconTableSeedCorpus());
}

} // namespace testsupport
