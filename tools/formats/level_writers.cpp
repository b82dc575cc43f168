// Level and section texts, written through the property-format writer.

#include "tools/formats/level_writers.h"
#include "tools/formats/property_text_writer.h"

#include <cstdlib>
#include <cstring>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"

namespace testsupport {

namespace {

// Turns a level description into nested property text. The writer class adds whole lists and
// recursive blocks to the base writer's begin, property and end calls, and the builder walks the
// description once, section by section, in a fixed order. A begin is matched by an end on the same
// path, so a skipped entry has to be skipped before its begin. The AI node helper only makes an
// actor value, which reaches the text when a level holding it is built.
class LevelTextWriter : public PropertyTextWriter {
public:
    void properties(const std::vector<LevelProperty>& list) {
        for (const LevelProperty& p : list) property(p.tag, p.value);
    }
    void list(const char* name, const std::vector<LevelProperty>& entries) {
        if (entries.empty()) return;
        begin(name);
        properties(entries);
        end();
    }
    void block(const LevelBlock& b) {
        begin(b.name);
        properties(b.properties);
        // Inner blocks are written before this block's end, so they nest inside it to whatever
        // depth the description has.
        for (const LevelBlock& inner : b.blocks) block(inner);
        end();
    }
};

} // namespace

std::string buildLevelText(const LevelText& level) {
    LevelTextWriter w;
    w.property("version", std::to_string(level.version));
    w.property("set-filename", level.setFilename);
    w.list("actor-version-list", level.actorVersions);
    if (!level.actors.empty()) {
        std::vector<LevelProperty> entries;
        // An actor is written in two places: its class here, its properties under the same name in
        // "actors" below.
        for (const LevelActor& a : level.actors) entries.push_back({a.name, a.className});
        w.list("actor-list", entries);
        w.begin("actors");
        for (const LevelActor& a : level.actors) {
            // The actor still stands in "actor-list"; only its block is left out.
            if (a.properties.empty() && a.blocks.empty()) continue;
            w.begin(a.name);
            w.properties(a.properties);
            for (const LevelBlock& b : a.blocks) w.block(b);
            w.end();
        }
        w.end();
    }
    w.list("list-of-heros", level.heroes);
    if (!level.groups.empty()) {
        w.begin("actor-groups");
        for (const LevelGroup& g : level.groups) {
            std::string members;
            // The break goes before each member but the first, so "a" and "b" become the one value
            // "a\nb" with no break at its end.
            for (const std::string& m : g.members) members += (members.empty() ? "" : "\n") + m;
            w.property(g.name, members);
        }
        w.end();
    }
    if (!level.sections.empty()) {
        std::vector<LevelProperty> entries;
        for (const std::string& s : level.sections) entries.push_back({"section", s});
        w.list("section-list", entries);
    }
    w.list("cinemat-version-list", level.cinematVersions);
    if (!level.cinemats.empty()) {
        std::vector<LevelProperty> entries;
        for (const LevelCinemat& c : level.cinemats) entries.push_back({"cinemat", c.name});
        w.list("cinemat-list", entries);
        w.begin("cinemats");
        for (const LevelCinemat& c : level.cinemats) {
            // Such a cinematic keeps its "cinemat-list" entry.
            if (!c.writeBlock) continue;
            w.begin(c.name);
            w.begin("properties");
            w.properties(c.properties);
            // Taken from the events written just below, so the number and the blocks agree.
            w.property("numEvents", std::to_string(c.events.size()));
            w.end();
            for (const LevelCinematEvent& e : c.events) {
                w.begin(e.className);
                w.properties(e.properties);
                w.end();
            }
            w.end();
        }
        w.end();
    }
    return w.text();
}

LevelActor aiNodeActor(const std::string& name, const std::vector<LevelProperty>& properties,
                       const std::vector<std::vector<std::string>>& slots, bool complete) {
    LevelBlock list{"Animation_list", {}};
    int count = 0;
    // Counts the names given, not the positions written: slots {a, b} and {c} give numAnis 3,
    // while a complete block still lists 28 positions.
    for (const auto& slot : slots) count += static_cast<int>(slot.size());
    list.properties.push_back({"numAnis", std::to_string(count)});
    for (int slot = 0; slot < 7; ++slot) {
        for (int n = 0; n < 4; ++n) {
            // Slots and names may both run short. With {a, b} and {c}, positions 0_0, 0_1 and 1_0
            // are given and 0_2 is the first that is not; a cut block would end there.
            const bool given =
                slot < static_cast<int>(slots.size()) && n < static_cast<int>(slots[slot].size());
            // A cut block ends after the last name given.
            if (!complete && !given) return {name, "CAINode", properties, {list}};
            list.properties.push_back({"animationNames_" + std::to_string(slot) + "_" + std::to_string(n),
                                       given ? slots[slot][n] : std::string()});
        }
    }
    return {name, "CAINode", properties, {list}};
}

} // namespace testsupport
