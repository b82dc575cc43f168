// Physics object definition files from their text sources.

#include "tools/formats/phys_source.h"

#include <cmath>
#include <sstream>

namespace testsupport {

namespace {

// Parses the text line by line into a PhysFileSpec. parsePhysSource strips comments, takes the
// first word of a line and either handles it itself or passes the rest to the reader of the open
// block. EBlock holds which block is open, and statements inside a block fill the last record of
// its list, so a block's opening line must come before its contents. The small readers return
// false on bad input, and the first false ends the parse with a message.
enum class EBlock { eNone, eProperties, eDefinition };

// Values before a bad one have already been stored when this returns false, so callers drop the
// whole parse instead of using the record.
bool readFloats(std::istringstream& in, float* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
    return true;
}

// Read through a wider type so that a number outside 32 bits is refused, not cut: 2147483648 fails
// and leaves out unchanged.
bool readInt(std::istringstream& in, int32_t& out) {
    long long v = 0;
    if (!(in >> v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Uses up a word when there is one, so it belongs at the end of a statement, after its last value.
bool atEnd(std::istringstream& in) {
    std::string extra;
    return !(in >> extra);
}

// The list is one word, so it can't hold spaces: "1,2,5" gives three entries. Each item must be a
// whole number by itself, which makes "1,,2" fail on its empty item and "1x" on the letter left
// over. Entries are appended to what out already holds.
bool readList(std::istringstream& in, std::vector<int32_t>& out) {
    std::string word;
    if (!(in >> word)) return false;
    std::istringstream items(word);
    for (std::string item; std::getline(items, item, ',');) {
        std::istringstream one(item);
        int32_t v = 0;
        if (!readInt(one, v) || !atEnd(one)) return false;
        out.push_back(v);
    }
    return !out.empty();
}

// An unknown word leaves kind as it was. The numbers are written out because they are not
// consecutive: convex is 6, not 5.
bool readGeomKind(const std::string& word, int32_t& kind) {
    static const std::pair<const char*, int32_t> kKinds[] = {
        {"box", 1}, {"sphere", 2}, {"capsule", 3}, {"cylinder", 4}, {"convex", 6}};
    for (const auto& [name, k] : kKinds)
        if (word == name) {
            kind = k;
            return true;
        }
    return false;
}

// The tables pair each statement with the field it fills, so a new float or name needs only a row
// here. A name is a single word, since >> stops at a space.
bool readPropertyStatement(const std::string& word, std::istringstream& in, PhysPropertiesRecord& p) {
    const std::pair<const char*, float*> floats[] = {{"gib_chance", &p.gibChance},
                                                     {"impact_threshold", &p.impactThreshold},
                                                     {"impact_scale", &p.impactScale},
                                                     {"gravity_scale", &p.gravityScale},
                                                     {"damage_threshold", &p.damageThreshold}};
    for (const auto& [name, field] : floats)
        if (word == name) return readFloats(in, field, 1) && atEnd(in);
    const std::pair<const char*, std::string*> names[] = {
        {"break_sound", &p.breakSound}, {"gib_effect", &p.gibEffect},     {"slide_sound", &p.slideSound},
        {"roll_sound", &p.rollSound},   {"impact_sound", &p.impactSound}, {"extra_effect", &p.extraEffect},
        {"effect", &p.effectName}};
    for (const auto& [name, field] : names)
        if (word == name) return static_cast<bool>(in >> *field) && atEnd(in);
    if (word == "behaviour_flags") {
        int32_t flags = 0;
        // The value is read as signed, so flags run from 0 to 2147483647 and a negative one is
        // refused before the cast.
        if (!readInt(in, flags) || flags < 0 || !atEnd(in)) return false;
        p.behaviourFlags = static_cast<uint32_t>(flags);
        return true;
    }
    return false;
}

// Type and hit points are required; the options after them may come in any order. The loop runs to
// the end of the line, so the caller needs no atEnd. An unknown option leaves ok false and fails
// the statement.
bool readComponent(std::istringstream& in, PhysComponentRecord& c) {
    if (!readInt(in, c.type) || !readFloats(in, &c.hitPoints, 1)) return false;
    for (std::string option; in >> option;) {
        bool ok = false;
        if (option == "chunk")
            ok = static_cast<bool>(in >> c.chunkDefinition);
        else if (option == "anchor")
            ok = readInt(in, c.anchorMode);
        else if (option == "properties")
            ok = readInt(in, c.propertiesIndex);
        else if (option == "whole")
            ok = readInt(in, c.wholeLink);
        else if (option == "stages")
            ok = readInt(in, c.damageStages);
        else if (option == "gibset")
            ok = readInt(in, c.gibSetIndex);
        else if (option == "neighbours")
            ok = readList(in, c.neighbours);
        if (!ok) return false;
    }
    return true;
}

bool readMass(std::istringstream& in, PhysMassRecord& m) {
    return readFloats(in, &m.mass, 1) && readFloats(in, m.centre, 3);
}

// "mass" sets the mass and its centre, "inertia" only the matrix in the same record, so neither
// undoes the other whichever comes first.
bool readLogical(std::istringstream& in, PhysLogicalPartRecord& l) {
    if (!readInt(in, l.type) || !readInt(in, l.componentIndex)) return false;
    for (std::string option; in >> option;) {
        bool ok = false;
        if (option == "stage")
            ok = readInt(in, l.stage);
        else if (option == "mass")
            ok = readMass(in, l.mass);
        else if (option == "inertia")
            ok = readFloats(in, l.mass.inertia, 9);
        if (!ok) return false;
    }
    return true;
}

// The shape and its six floats are required for every kind, before the options.
bool readCollision(std::istringstream& in, PhysCollisionPartRecord& c) {
    std::string kind;
    if (!readInt(in, c.logicalPartIndex) || !(in >> kind) || !readGeomKind(kind, c.geom.kind) ||
        !readFloats(in, c.geom.centre, 3) || !readFloats(in, c.geom.size, 3))
        return false;
    for (std::string option; in >> option;) {
        bool ok = false;
        if (option == "model")
            ok = readInt(in, c.modelIndex);
        else if (option == "handle")
            ok = readInt(in, c.collisionPartHandle);
        else if (option == "ground")
            ok = readInt(in, c.geom.groundType);
        else if (option == "material")
            ok = readInt(in, c.geom.material);
        if (!ok) return false;
    }
    return true;
}

bool readDefinitionStatement(const std::string& word, std::istringstream& in, PhysDefinitionRecord& d) {
    if (word == "properties_index") return readInt(in, d.propertiesIndex) && atEnd(in);
    if (word == "hit_points") return readFloats(in, &d.fullHitPoints, 1) && atEnd(in);
    if (word == "mass") return readMass(in, d.mass) && atEnd(in);
    if (word == "inertia") return readFloats(in, d.mass.inertia, 9) && atEnd(in);
    if (word == "gibset") return readInt(in, d.gibSetIndex) && atEnd(in);
    // The record joins the list before it is read, so its index is the order of its line among the
    // definition's components. A failed read leaves it there half filled, but the parse then fails
    // as a whole.
    if (word == "component") return readComponent(in, d.components.emplace_back());
    if (word == "logical") return readLogical(in, d.logicalParts.emplace_back());
    if (word == "render") {
        PhysRenderPartRecord& r = d.renderParts.emplace_back();
        return readInt(in, r.logicalPartIndex) && readInt(in, r.modelIndex) && readInt(in, r.partIndex) &&
               atEnd(in);
    }
    if (word == "collision") return readCollision(in, d.collisionParts.emplace_back());
    return false;
}

} // namespace

bool parsePhysSource(const std::string& text, PhysFileSpec& spec, std::string& error) {
    // Starts from the defaults, so nothing of an earlier parse stays in spec. After a failure it
    // holds what was read up to the bad line.
    spec = PhysFileSpec{};
    std::istringstream lines(text);
    EBlock block = EBlock::eNone;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the source text.
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        bool ok = true;
        if (word == "version") {
            ok = readInt(in, spec.version) && readInt(in, spec.baseVersion) &&
                 readInt(in, spec.propertiesVersion) && atEnd(in);
            // A file-level statement closes the open block, so a property or definition statement
            // after it fails until a new block is opened.
            block = EBlock::eNone;
        } else if (word == "dependency") {
            ok = static_cast<bool>(in >> spec.dependencies.emplace_back()) && atEnd(in);
            block = EBlock::eNone;
        } else if (word == "model") {
            ok = static_cast<bool>(in >> spec.models.emplace_back()) && atEnd(in);
            block = EBlock::eNone;
        } else if (word == "gibset") {
            // The word has two meanings: inside a definition it gives the index of a set,
            // elsewhere it lists a new set. A list placed right after a definition's statements
            // would therefore be read as an index.
            if (block == EBlock::eDefinition) {
                ok = readDefinitionStatement(word, in, spec.definitions.back());
            } else {
                auto& set = spec.gibSets.emplace_back();
                // Numbers are taken in pairs: "gibset 0 1 2 0" gives (0, 1) and (2, 0), while
                // "gibset 0 1 2" fails because model 2 has no part.
                for (int32_t model = 0, part = 0; ok && readInt(in, model);) {
                    ok = readInt(in, part);
                    set.emplace_back(model, part);
                }
                ok = ok && !set.empty() && atEnd(in);
            }
        } else if (word == "properties") {
            spec.properties.emplace_back();
            ok = atEnd(in);
            block = EBlock::eProperties;
        } else if (word == "definition") {
            ok = static_cast<bool>(in >> spec.definitions.emplace_back().name) && atEnd(in);
            block = EBlock::eDefinition;
        } else if (block == EBlock::eProperties) {
            // back() is valid here: the block is only set to eProperties after a record was added,
            // and the same holds for definitions.
            ok = readPropertyStatement(word, in, spec.properties.back());
        } else if (block == EBlock::eDefinition) {
            ok = readDefinitionStatement(word, in, spec.definitions.back());
        } else {
            ok = false;
        }
        if (!ok) {
            // The line is quoted without its comment, which was cut off above.
            error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    // The last definition stored is the object itself, so a source without one describes nothing.
    if (spec.definitions.empty()) {
        error = "no definition";
        return false;
    }
    return true;
}

} // namespace testsupport
