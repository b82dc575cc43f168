// Writer of the equipment catalogue and reader of its text source.

#include "tools/formats/catalogue_writers.h"

#include "tools/formats/format_writers.h"

#include <bit>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// The stated length counts the closing zero, so "abc" is written as 4, three letters and a zero,
// and an empty string as 1 and a lone zero. A lengthField other than -1 changes only the stated
// number: the bytes that follow stay the full string, which is how a length that disagrees with
// its data is made.
void appendString(std::string& out, const std::string& s, int64_t lengthField = -1) {
    appendLittle32(
        out, static_cast<uint32_t>(lengthField == -1 ? static_cast<int64_t>(s.size() + 1) : lengthField));
    out += s;
    out += '\0';
}

// Same -1 rule as in appendString. The callers still write each element they hold, so an override
// makes the count and the data disagree without touching the data.
void appendCount(std::string& out, size_t actual, int64_t field) {
    appendLittle32(out, static_cast<uint32_t>(field == -1 ? static_cast<int64_t>(actual) : field));
}

void appendKindPart(std::string& out, const CatalogueItemDesc& item) {
    switch (item.kind) {
    case 0:
        // The cast keeps the bit pattern of a negative number: -1 goes out as 0xFFFFFFFF.
        for (int32_t v : item.attraction) appendLittle32(out, static_cast<uint32_t>(v));
        appendLittle32(out, item.attractionClass);
        // These zeros hold the places of fields the description has no member for. They must stay,
        // or the retrieval bonuses would move forward.
        for (int i = 0; i < 3; ++i) appendLittle32(out, 0);
        for (int32_t v : item.retrievalBonus) appendLittle32(out, static_cast<uint32_t>(v));
        for (int i = 0; i < 6; ++i) appendLittle32(out, 0);
        appendLittle32(out, item.lureType);
        for (float v : item.parameters) appendLittleFloat(out, v);
        appendLittle32(out, 0); // replaced by the name flags
        break;
    case 1:
        appendLittle32(out, 0);
        appendLittle32(out, item.rodAction);
        appendLittle32(out, 0);
        break;
    case 2:
        for (int i = 0; i < 4; ++i) appendLittle32(out, 0);
        appendLittle32(out, static_cast<uint32_t>(item.lineStrength));
        break;
    case 3:
        appendLittle32(out, 0);
        appendLittleFloat(out, item.reelSpeed);
        appendLittle32(out, item.reelType);
        break;
    case 4:
        for (float v : item.boat) appendLittleFloat(out, v);
        break;
    // An unknown kind adds nothing, so its record ends with the skinned byte.
    default:
        break;
    }
}

} // namespace

// Writes the description as it stands and checks nothing, which lets the same code produce good
// and broken files. The kind goes first in each item because it decides the layout of the item's
// last part.
std::string buildCatalogueFile(const CatalogueDesc& d) {
    std::string out;
    appendLittle32(out, static_cast<uint32_t>(d.version));
    appendCount(out, d.items.size(), d.itemCountField);
    for (const CatalogueItemDesc& item : d.items) {
        appendLittle32(out, static_cast<uint32_t>(item.kind));
        appendString(out, item.name, item.nameLengthField);
        // Takes the 64 bits of the double without converting the value. Low word first, then high
        // word, gives the eight bytes in little-endian order: a price of 1.0 is written as 0 and
        // then 0x3FF00000.
        const uint64_t bits = std::bit_cast<uint64_t>(item.price);
        appendLittle32(out, static_cast<uint32_t>(bits));
        appendLittle32(out, static_cast<uint32_t>(bits >> 32));
        appendString(out, item.description);
        appendString(out, item.model);
        appendCount(out, item.materials.size(), item.materialCountField);
        for (const std::string& m : item.materials) appendString(out, m);
        // A single byte with no padding after it, so later fields need not start at a multiple of
        // four.
        out += static_cast<char>(item.skinned ? 1 : 0);
        appendKindPart(out, item);
    }
    appendCount(out, d.systems.size(), d.systemCountField);
    for (const CatalogueSystemDesc& system : d.systems) {
        appendString(out, system.name);
        out += static_cast<char>(system.owned ? 1 : 0);
        appendCount(out, system.inventories.size(), system.inventoryCountField);
        for (const CatalogueInventoryDesc& inventory : system.inventories) {
            appendString(out, inventory.name);
            appendCount(out, inventory.entries.size(), inventory.entryCountField);
            for (const CatalogueEntryDesc& entry : inventory.entries) {
                // An entry refers to its item by name, not by position in the item list. Nothing
                // here checks that such an item exists.
                appendString(out, entry.item);
                appendLittle32(out, static_cast<uint32_t>(entry.status));
                appendLittle32(out, static_cast<uint32_t>(entry.quantity));
            }
        }
    }
    return out;
}

// The entries repeat the item names letter for letter, so renaming an item means changing its
// entries too. The order matters as well: catalogueCorruptions picks items and systems by position
// when it is given this catalogue.
CatalogueDesc sampleCatalogue() {
    CatalogueDesc d;
    CatalogueItemDesc lure;
    lure.kind = 0;
    lure.name = "Surface Walker Shad";
    lure.price = 5.49;
    lure.description = "A walking topwater bait.";
    lure.model = "LURES\\SHAD.smf";
    lure.materials = {"shad_body.mat", "shad_eye.mat"};
    lure.attraction = {1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0};
    lure.attractionClass = 1;
    lure.retrievalBonus = {0, 1, 2, -1};
    lure.lureType = 2;
    // The copy keeps the lure's price, attractions, retrieval bonuses and parameters; only the
    // fields set below differ. Its empty description and empty material list exercise a string
    // that is just its zero and a count of 0.
    CatalogueItemDesc worm = lure;
    worm.name = "Drop Shot Worm Green";
    worm.description = "";
    worm.model = "LURES\\WORM.smd";
    worm.skinned = true;
    worm.materials = {};
    worm.lureType = 4;
    worm.attractionClass = 0;
    CatalogueItemDesc rod;
    rod.kind = 1;
    rod.name = "Lakeside Spinning Rod";
    rod.price = 39.99;
    rod.model = "RODS\\ROD.smd";
    rod.skinned = true;
    rod.rodAction = 1;
    CatalogueItemDesc line;
    line.kind = 2;
    line.name = "Clear Mono 8 lb";
    line.model = "LINES\\LINE.smf";
    line.lineStrength = 8;
    CatalogueItemDesc reel;
    reel.kind = 3;
    reel.name = "Spinning Reel 300";
    reel.model = "REELS\\REEL.smf";
    reel.reelSpeed = 3.5f;
    reel.reelType = 1;
    CatalogueItemDesc boat;
    boat.kind = 4;
    boat.name = "Bass Boat";
    boat.model = "BOATS\\BOAT.smf";
    boat.boat = {10.0f, 30.0f, 55.5f, 7.5f};
    CatalogueItemDesc spare = reel; // shares the reel's model
    spare.name = "Baitcast Reel 100";
    spare.reelType = 0;
    spare.reelSpeed = 2.5f;
    d.items = {lure, worm, rod, line, reel, boat, spare};

    CatalogueSystemDesc tackle{"Tackle Box", true, {}, -1};
    // Each inner list is item, status, quantity. The -1 that closes an inventory or a system is
    // its count override, meaning the real size, and is unrelated to the -1 used as a status or
    // quantity.
    tackle.inventories = {{"Rods", {{"Lakeside Spinning Rod", 1, -1}}, -1},
                          {"Reels", {{"Spinning Reel 300", 1, -1}, {"Baitcast Reel 100", -1, 0}}, -1},
                          {"Lines", {{"Clear Mono 8 lb", 1, -1}}, -1},
                          {"Lures", {{"Surface Walker Shad", 1, 3}, {"Drop Shot Worm Green", 0, 2}}, -1}};
    CatalogueSystemDesc garage{"Garage", true, {{"Boats", {{"Bass Boat", 1, -1}}, -1}}, -1};
    CatalogueSystemDesc shop{"Shop", false, {{"Lures", {{"Drop Shot Worm Green", 0, -1}}, -1}}, -1};
    d.systems = {tackle, garage, shop};
    return d;
}

// Each case is a fresh copy of the good catalogue with one edit, so the cases don't affect each
// other. The catalogue passed in needs at least three items, a first system with an inventory and
// a last system with an inventory, because the edits index them without checking.
std::vector<CatalogueCorruption> catalogueCorruptions(const CatalogueDesc& good) {
    std::vector<CatalogueCorruption> out;
    // Only the pointer to the message is kept, so it must outlive the result, as string literals
    // do.
    auto add = [&](const char* what, auto edit) {
        CatalogueDesc d = good;
        edit(d);
        out.push_back({what, d});
    };
    add("negative length", [](CatalogueDesc& d) { d.items[0].nameLengthField = -5; });
    // The stated length follows the new name, 141 for 140 letters, so the size is the only thing
    // wrong. The next two cases work the same way.
    add("does not fit", [](CatalogueDesc& d) { d.items[0].name.assign(140, 'n'); });
    add("does not fit", [](CatalogueDesc& d) { d.items[0].description.assign(600, 'd'); });
    add("does not fit", [](CatalogueDesc& d) { d.systems[0].name.assign(300, 's'); });
    // States the length without the zero. For "Surface Walker Shad" that is 19 instead of 20, so
    // the last byte counted is the letter d.
    add("lacks its terminating zero",
        [](CatalogueDesc& d) { d.items[0].nameLengthField = static_cast<int64_t>(d.items[0].name.size()); });
    add("materials", [](CatalogueDesc& d) { d.items[0].materials.assign(5, "m.mat"); });
    // Any negative override but -1 will do, since -1 would write the list's real size.
    add("materials", [](CatalogueDesc& d) { d.items[0].materialCountField = -1000; });
    // Counts beyond the file, each where the reader meets the end next.
    add("past the end",
        [](CatalogueDesc& d) { d.items.clear(), d.systems.clear(), d.itemCountField = 0x7FFFFFFF; });
    // The last system is used because only its own data follows the count, so a reader trusting
    // the number runs out of file.
    add("past the end", [](CatalogueDesc& d) { d.systems.back().inventoryCountField = 1000000; });
    add("past the end",
        [](CatalogueDesc& d) { d.systems.back().inventories.back().entryCountField = 1000000; });
    add("past the end", [](CatalogueDesc& d) { d.systems.clear(), d.systemCountField = 2; });
    add("item count", [](CatalogueDesc& d) { d.items.clear(), d.itemCountField = 0; });
    add("system count", [](CatalogueDesc& d) { d.systems.clear(), d.systemCountField = -1000; });
    add("inventories", [](CatalogueDesc& d) { d.systems[0].inventoryCountField = -2; });
    add("entries", [](CatalogueDesc& d) { d.systems[0].inventories[0].entryCountField = -7; });
    add("inventory entries", [](CatalogueDesc& d) {
        // 313 entries in all: one more than the profile's dump can carry.
        CatalogueInventoryDesc many{"Rods", {}, -1};
        // The entries name an item the catalogue holds, so the number of entries is what is wrong
        // and not the reference.
        for (int i = 0; i < 313; ++i) many.entries.push_back({d.items[2].name, 0, 1});
        d.systems[0].inventories.push_back(many);
    });
    return out;
}

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline gives no last part when the text ends in the separator, so it is added here: "a|b|"
    // becomes three parts, the last one empty. Without it a record with an empty last field would
    // fail its field count. An empty text still gives no parts.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// The whole text must be a number: "3x" and "3 " fail. The empty test is needed because strtod
// stops at the closing zero of an empty text too, which would look like success.
bool number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

// Takes exactly as many values as the array holds. A failure part way leaves the earlier elements
// overwritten, so the caller must drop the array. Fractions are cut off for whole-number types:
// 2.7 is stored as 2.
template <typename T, size_t N>
bool numbers(const std::string& text, std::array<T, N>& values) {
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != N) return false;
    for (size_t i = 0; i < N; ++i) {
        double v = 0;
        if (!number(parts[i], v)) return false;
        values[i] = static_cast<T>(v);
    }
    return true;
}

} // namespace

// Reads line by line, with systems and inventories acting as open containers: an inventory joins
// the latest system and an entry the latest inventory of that system, so line order matters for
// them. Items may stand anywhere. The first bad line ends the parse.
bool parseCatalogueSource(const std::string& text, CatalogueDesc& out, std::string& error) {
    CatalogueDesc d;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    // Returns false so that callers can report and leave in one statement. The line number is
    // captured by reference and is therefore the current one.
    auto bad = [&](const char* what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    const char* kinds[] = {"lure", "rod", "line", "reel", "boat"};
    // Indexed like the names above, whose positions are also the kind numbers written to the file.
    // Each count is the 7 common fields, kind included, plus the kind's own: a lure has 7 + 5 =
    // 12, a reel 7 + 2 = 9.
    const size_t kindFields[] = {12, 8, 8, 9, 8};
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Drops the carriage return of a Windows line ending; otherwise a last field would read
        // "owned\r" and not match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skipping empty lines also guarantees that the split below yields a first field.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = split(line, '|');
        double v = 0;
        if (f[0] == "system") {
            if (f.size() != 3) return bad("system|<name>|<owned or not>");
            d.systems.push_back({f[1], f[2] == "owned", {}, -1});
        } else if (f[0] == "inventory") {
            if (f.size() != 2 || d.systems.empty()) return bad("inventory|<name> after a system");
            d.systems.back().inventories.push_back({f[1], {}, -1});
        } else if (f[0] == "entry") {
            double status = 0, quantity = 0;
            if (f.size() != 4 || !number(f[2], status) || !number(f[3], quantity))
                return bad("entry|<item>|<status>|<quantity>");
            if (d.systems.empty() || d.systems.back().inventories.empty())
                return bad("entry outside an inventory");
            d.systems.back().inventories.back().entries.push_back(
                {f[1], static_cast<int32_t>(status), static_cast<int32_t>(quantity)});
        } else {
            int kind = -1;
            for (int k = 0; k < 5; ++k)
                if (f[0] == kinds[k]) kind = k;
            if (kind < 0) return bad("unknown record");
            // Must come before the fields are read, since everything below indexes them directly.
            if (f.size() != kindFields[kind]) return bad("wrong field count for its kind");
            CatalogueItemDesc item;
            item.kind = kind;
            item.name = f[1];
            if (!number(f[2], item.price)) return bad("price");
            item.model = f[3];
            if (f[4] != "static" && f[4] != "skinned") return bad("static or skinned");
            item.skinned = f[4] == "skinned";
            if (!f[5].empty()) item.materials = split(f[5], ',');
            item.description = f[6];
            // The cases store their values even when a number was bad; the test after the switch
            // then rejects the line before the item is added.
            bool ok = true;
            switch (kind) {
            case 0: {
                double cls = 0, type = 0;
                ok = number(f[7], cls) && number(f[8], type) && numbers(f[9], item.attraction) &&
                     numbers(f[10], item.retrievalBonus) && numbers(f[11], item.parameters);
                item.attractionClass = static_cast<uint32_t>(cls);
                item.lureType = static_cast<uint32_t>(type);
                break;
            }
            case 1:
                ok = number(f[7], v);
                item.rodAction = static_cast<uint32_t>(v);
                break;
            case 2:
                ok = number(f[7], v);
                item.lineStrength = static_cast<int32_t>(v);
                break;
            case 3: {
                double type = 0;
                ok = number(f[7], v) && number(f[8], type);
                item.reelSpeed = static_cast<float>(v);
                item.reelType = static_cast<uint32_t>(type);
            } break;
            default:
                ok = numbers(f[7], item.boat);
                break;
            }
            if (!ok) return bad("a number of its kind");
            d.items.push_back(item);
        }
    }
    // Assigned only here, so a failed parse leaves the caller's catalogue as it was.
    out = d;
    return true;
}

} // namespace testsupport
