// Physics object definition files.

#include "tools/formats/phys_writers.h"

#include "tools/formats/format_writers.h"
#include "tools/formats/text_writers.h"

namespace testsupport {

namespace {

// A zero-terminated string padded to a multiple of 4 from its first byte.
void appendPadded(std::string& out, const std::string& text) {
    out += text;
    // Adds one to four zeros, never none, so the text is always terminated: "box" takes 4 bytes,
    // "lake" takes 8 and an empty string 4.
    out.append(4 - text.size() % 4, '\0'); // the terminator and the filler
}

void appendMass(std::string& out, const PhysMassRecord& m) {
    appendLittleFloat(out, m.mass);
    // These zeros put the centre at offset 16, and the four after the centre put the rows at 32.
    // Three rows of 16 bytes then end the record at 80.
    out.append(12, '\0');
    for (float c : m.centre) appendLittleFloat(out, c);
    out.append(4, '\0');
    for (int row = 0; row < 3; ++row) {
        // The source matrix is packed three to a row, so row 1, column 2 is inertia[5]; the stored
        // row has a fourth float.
        for (int col = 0; col < 3; ++col) appendLittleFloat(out, m.inertia[row * 3 + col]);
        appendLittleFloat(out, 0.0f);
    }
}

// Each list is written as its count followed by its records. The order of the writes is the file's
// layout, so a field moved here shifts everything behind it.
void appendDefinition(std::string& out, const PhysDefinitionRecord& d) {
    appendPadded(out, d.name);
    appendLittle32(out, static_cast<uint32_t>(d.propertiesIndex));
    appendLittle32(out, static_cast<uint32_t>(d.components.size()));
    for (const PhysComponentRecord& c : d.components) {
        appendLittle32(out, static_cast<uint32_t>(c.type));
        // Unlike the definition's name, this string gets a single terminator and no filler: "ab"
        // takes 3 bytes, and the fields after it need not lie on a multiple of 4. An empty name is
        // one zero byte.
        out += c.chunkDefinition;
        out.push_back('\0');
        appendLittle32(out, static_cast<uint32_t>(c.anchorMode));
        appendLittleFloat(out, c.hitPoints);
        appendLittle32(out, static_cast<uint32_t>(c.propertiesIndex));
        appendLittle32(out, static_cast<uint32_t>(c.wholeLink));
        appendLittle32(out, static_cast<uint32_t>(c.damageStages));
        appendLittle32(out, static_cast<uint32_t>(c.gibSetIndex));
        // The override changes only the stored count; the list is still written in full. With 5
        // stored over two neighbours, a reader that trusts the count takes the next three words of
        // the file as neighbours too.
        const int32_t count = c.neighbourCountOverride >= 0 ? c.neighbourCountOverride
                                                            : static_cast<int32_t>(c.neighbours.size());
        appendLittle32(out, static_cast<uint32_t>(count));
        for (int32_t n : c.neighbours) appendLittle32(out, static_cast<uint32_t>(n));
    }
    appendLittle32(out, static_cast<uint32_t>(d.logicalParts.size()));
    for (const PhysLogicalPartRecord& p : d.logicalParts) {
        appendLittle32(out, static_cast<uint32_t>(p.type));
        appendLittle32(out, static_cast<uint32_t>(p.componentIndex));
        appendLittle32(out, static_cast<uint32_t>(p.stage));
        appendMass(out, p.mass);
    }
    appendLittle32(out, static_cast<uint32_t>(d.renderParts.size()));
    for (const PhysRenderPartRecord& p : d.renderParts) {
        appendLittle32(out, static_cast<uint32_t>(p.logicalPartIndex));
        appendLittle32(out, static_cast<uint32_t>(p.modelIndex));
        appendLittle32(out, static_cast<uint32_t>(p.partIndex));
    }
    appendLittle32(out, static_cast<uint32_t>(d.collisionParts.size()));
    for (const PhysCollisionPartRecord& p : d.collisionParts) {
        appendLittle32(out, static_cast<uint32_t>(p.logicalPartIndex));
        appendLittle32(out, static_cast<uint32_t>(p.modelIndex));
        appendLittle32(out, static_cast<uint32_t>(p.collisionPartHandle));
        out += buildGeomInfoRecord(p.geom);
    }
    // The definition's own hit points, mass and gib set come after all its lists, not beside its
    // name.
    appendLittleFloat(out, d.fullHitPoints);
    appendMass(out, d.mass);
    appendLittle32(out, static_cast<uint32_t>(d.gibSetIndex));
}

// Strings and numbers alternate in the stored order, and since each string is padded to a multiple
// of 4, the record's length is one too. The reserved fields are written from the record like the
// others, so a caller can set them.
void appendProperties(std::string& out, const PhysPropertiesRecord& p) {
    appendLittleFloat(out, p.reservedScale);
    appendLittleFloat(out, p.gibChance);
    for (const std::string* s :
         {&p.breakSound, &p.gibEffect, &p.slideSound, &p.rollSound, &p.impactSound, &p.extraEffect})
        appendPadded(out, *s);
    appendLittleFloat(out, p.impactThreshold);
    appendLittleFloat(out, p.impactScale);
    appendLittleFloat(out, p.gravityScale);
    appendLittle32(out, p.behaviourFlags);
    appendLittleFloat(out, p.damageThreshold);
    appendLittle32(out, p.reservedFlags);
    appendPadded(out, p.effectName);
    appendLittleFloat(out, p.reservedValue1);
    appendPadded(out, p.reservedName);
    appendLittleFloat(out, p.reservedValue2);
}

} // namespace

std::string buildPhysFile(const PhysFileSpec& spec) {
    std::string out;
    appendLittle32(out, static_cast<uint32_t>(spec.version));
    appendLittle32(out, static_cast<uint32_t>(spec.baseVersion));
    appendLittle32(out, static_cast<uint32_t>(spec.propertiesVersion));
    // The dependency list may end anywhere, so zeros follow until the size is a multiple of 4.
    // This counts from the start of the file, as out holds the file from its first byte.
    out += buildAssetDependencyList(spec.dependencies);
    while (out.size() % 4 != 0) out.push_back('\0');
    appendLittle32(out, static_cast<uint32_t>(spec.models.size()));
    for (const std::string& m : spec.models) appendPadded(out, m);
    appendLittle32(out, static_cast<uint32_t>(spec.gibSets.size()));
    // Each set has its own count, then two words per gib: a set of three takes 4 + 3 * 8 = 28
    // bytes.
    for (const auto& set : spec.gibSets) {
        appendLittle32(out, static_cast<uint32_t>(set.size()));
        for (const auto& [model, part] : set) {
            appendLittle32(out, static_cast<uint32_t>(model));
            appendLittle32(out, static_cast<uint32_t>(part));
        }
    }
    // Definitions come before the property records they refer to by index, so an index can't be
    // checked against that list until the file has been read further.
    appendLittle32(out, static_cast<uint32_t>(spec.definitions.size()));
    for (const PhysDefinitionRecord& d : spec.definitions) appendDefinition(out, d);
    appendLittle32(out, static_cast<uint32_t>(spec.properties.size()));
    for (const PhysPropertiesRecord& p : spec.properties) appendProperties(out, p);
    // Cutting is done last, on the finished bytes, so the counts still describe the whole file. 0
    // leaves an empty file; a negative value or one past the end changes nothing.
    if (spec.cutTo >= 0 && static_cast<size_t>(spec.cutTo) < out.size())
        out.resize(static_cast<size_t>(spec.cutTo));
    return out;
}

} // namespace testsupport
