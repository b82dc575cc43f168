// The UI icon table's writer.

#include "tools/formats/icon_writers.h"

#include "tools/formats/format_writers.h"

namespace testsupport {

// Builds the table as raw bytes in one string: the count first, then the records in order, each
// appended at a fixed size. The sample file goes through the same builder.
std::string buildIconTable(const std::vector<IconRecord>& records, std::optional<int32_t> count) {
    std::string out;
    // A given count is written as it stands, even when it differs from the number of records that
    // follow.
    appendLittle32(out, static_cast<uint32_t>(count.value_or(static_cast<int32_t>(records.size()))));
    for (const IconRecord& r : records) {
        appendLittle32(out, static_cast<uint32_t>(r.id));
        for (float v : r.values) appendLittleFloat(out, v);
        // The 25 characters of "ui\orvanta_menubutton.tga" are followed by 39 NULs.
        std::string name = r.texture.substr(0, 64);
        name.resize(64, '\0');
        out += name;
    }
    return out;
}

std::pair<std::string, std::string> sampleIconFile() {
    const std::vector<IconRecord> icons = {
        {1, {0, 0, 1, 1, 32, 32}, "ui\\orvanta_menubutton.tga"},
        {2, {0, 0, 1, 1, 32, 32}, "ui\\orvanta_scrollArrow.tga"},
        {3, {0, 0, 0.25f, 1, 16, 32}, "menu\\leftright_arrows.tga"},
    };
    return {"data/icons.dat", buildIconTable(icons)};
}

} // namespace testsupport
