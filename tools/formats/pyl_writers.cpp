// Particle-effect files, written through the property-format writer.

#include "tools/formats/pyl_writers.h"
#include "tools/formats/property_text_writer.h"

#include <cstdio>
#include <cstdlib>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"

namespace testsupport {

// Renders a PylEffect description as property text. The value functions format single values,
// pylProp and pylBlock wrap them into entries, and PylTextWriter walks the entries and lays out
// frames and module keys by version. Each build function fills a fresh writer and returns its
// text, so the partial builders give the same layout as the whole file. Indices, types and
// override counts are written as given, which lets a caller describe an inconsistent effect.
std::string pylInt(int v) {
    return std::to_string(v);
}

std::string pylFloat(float v) {
    char buffer[64];
    return CRWBase::formatFloat(buffer, v, 6);
}

std::string pylBool(bool v) {
    return v ? "1" : "0";
}

std::string pylVector(float x, float y, float z) {
    return pylFloat(x) + ", " + pylFloat(y) + ", " + pylFloat(z);
}

std::string pylAngles(float heading, float pitch, float bank) {
    return pylVector(heading, pitch, bank);
}

// Zero-padded to eight digits, so 0xFF00 becomes "0x0000FF00"; the ten characters and the
// terminator fit the buffer.
std::string pylColor(uint32_t argb) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", argb);
    return buffer;
}

std::string pylCurve(const AnimatedValueText& curve) {
    return buildAnimatedValueText(curve);
}

std::string pylConstantCurve(float v) {
    AnimatedValueText c;
    c.source = 0;
    c.constant = v;
    return pylCurve(c);
}

// The result is a multi-line value for one property. Keys keep the caller's order and are not
// sorted by time; alpha comes before red on a key's line.
std::string pylColorCurve(int type, const std::vector<PylColorKey>& keys) {
    std::string text = "// CKeyFramedARGB version\n1\nType\n" + std::to_string(type) + "\nCount\n" +
                       std::to_string(keys.size()) + "\nData {\n";
    for (const PylColorKey& k : keys)
        text += pylFloat(k.time) + ", " + pylFloat(k.a) + ", " + pylFloat(k.r) + ", " + pylFloat(k.g) + ", " +
                pylFloat(k.b) + "\n";
    return text + "} Data\n";
}

PylEntry pylProp(const std::string& tag, const std::string& value) {
    return PylEntry{tag, value, {}, false};
}

// isBlock alone marks a block, so one with no items is still written, as an empty block.
PylEntry pylBlock(const std::string& name, std::vector<PylEntry> items) {
    return PylEntry{name, {}, std::move(items), true};
}

namespace {

class PylTextWriter : public PropertyTextWriter {
public:
    // Writes depth first in list order. A block's value and a property's nested items are ignored.
    void entries(const std::vector<PylEntry>& list) {
        for (const PylEntry& e : list) {
            if (!e.isBlock) {
                property(e.tag, e.value);
                continue;
            }
            begin(e.tag);
            entries(e.block);
            end();
        }
    }

    void frameData(const PylFrame& f, int version) {
        // Given data replaces the keys entirely, even when the list is empty. Without it, type 3
        // writes no keys.
        if (f.data) {
            entries(*f.data);
            return;
        }
        if (f.type == 4) {
            property("posParentFrameIndex", pylInt(f.posParent));
            property("orientParentFrameIndex", pylInt(f.orientParent));
            property("position", pylInt(f.position));
            property("orientation", pylInt(f.orientation));
        } else if (f.type == 5) {
            property("orientParentFrameIndex", pylInt(f.orientParent));
            property("orientation", pylInt(f.orientation));
            // One field under two tags: version 21 writes "allowVelocityFrame", version 22
            // "allowPerParticleParents".
            property(version < 22 ? "allowVelocityFrame" : "allowPerParticleParents",
                     pylBool(f.allowPerParticleParents));
        }
    }

    // count changes only the number written. With two frames and a count of 5, "frameCount" is 5
    // but two blocks follow. A frame's type appears in one place: in the declarations from version
    // 21, inside its own block before that.
    void frames(const std::vector<PylFrame>& list, int version, std::optional<int> count) {
        property("frameCount", pylInt(count.value_or(static_cast<int>(list.size()))));
        if (version >= 21) {
            begin("frameDeclarations");
            for (size_t i = 0; i < list.size(); ++i)
                property("frame_" + std::to_string(i) + "_type", pylInt(list[i].type));
            end();
        }
        begin("frameData");
        for (size_t i = 0; i < list.size(); ++i) {
            begin("frame_" + std::to_string(i));
            if (version < 21) property("type", pylInt(list[i].type));
            frameData(list[i], version);
            end();
        }
        end();
    }

    // Serves both the modules and the root. The thresholds leave a gap: version 8 has neither
    // "flags" nor "renderOrder".
    void moduleKeys(const PylModuleKeys& k, int version) {
        property("name", k.name);
        if (version < 8) property("flags", pylInt(k.flags));
        property("frameIndex", pylInt(k.frameIndex));
        property("shapeType", pylInt(k.shapeType));
        // With shapeType -1 there is no "shapeData" block, and any entries in k.shapeData are
        // dropped.
        if (k.shapeType != -1) {
            begin("shapeData");
            entries(k.shapeData);
            end();
        }
        if (version >= 26) property("regionIndex", pylInt(k.regionIndex));
        if (version >= 9) property("renderOrder", pylInt(k.renderOrder));
        property("enabled", pylBool(k.enabled));
        begin("childModules");
        // As with frames, an override alters the count but not the child entries that follow.
        property("childCount", pylInt(k.childCount.value_or(static_cast<int>(k.children.size()))));
        for (size_t i = 0; i < k.children.size(); ++i)
            property("child_" + std::to_string(i), pylInt(k.children[i]));
        end();
    }
};

} // namespace

// Declarations give names and types, and the data blocks repeat the same numbering, so a position
// in the vector is the index other keys refer to.
std::string buildPylEffect(const PylEffect& e) {
    PylTextWriter w;
    w.property("version", pylInt(e.version));
    w.property("duration", pylFloat(e.duration));
    if (e.version >= 32) w.property("depthBias", pylFloat(e.depthBias));
    w.property("variableCount", pylInt(static_cast<int>(e.variables.size())));
    w.begin("variableDeclarations");
    for (size_t i = 0; i < e.variables.size(); ++i) {
        w.property("variable_" + std::to_string(i) + "_name", e.variables[i].name);
        w.property("variable_" + std::to_string(i) + "_type", pylInt(e.variables[i].type));
    }
    w.end();
    w.begin("variableData");
    for (size_t i = 0; i < e.variables.size(); ++i) {
        w.begin("variable_" + std::to_string(i));
        w.entries(e.variables[i].data);
        w.end();
    }
    w.end();
    w.frames(e.frames, e.version, e.frameCount);
    w.property("moduleCount", pylInt(e.moduleCount.value_or(static_cast<int>(e.modules.size()))));
    w.begin("moduleDeclarations");
    for (size_t i = 0; i < e.modules.size(); ++i) {
        w.property("module_" + std::to_string(i) + "_name", e.modules[i].name);
        w.property("module_" + std::to_string(i) + "_type", pylInt(e.modules[i].type));
    }
    w.end();
    w.begin("moduleData");
    for (size_t i = 0; i < e.modules.size(); ++i) {
        w.begin("module_" + std::to_string(i));
        w.moduleKeys(e.modules[i].keys, e.version);
        // Own entries follow the common keys inside the same block, with no version check here.
        w.entries(e.modules[i].own);
        w.end();
    }
    w.end();
    // The root's keys come last and at the top level, without an enclosing block or a declaration,
    // and it isn't included in "moduleCount".
    w.moduleKeys(e.root, e.version);
    return w.text();
}

std::string buildPylFrameSection(const std::vector<PylFrame>& frames, int version,
                                 std::optional<int> frameCount) {
    PylTextWriter w;
    w.frames(frames, version, frameCount);
    return w.text();
}

// The keys come out at the top level, as the root's do in a whole file, not inside a "module_"
// block.
std::string buildPylModuleKeys(const PylModuleKeys& keys, int version) {
    PylTextWriter w;
    w.moduleKeys(keys, version);
    return w.text();
}

std::string buildPylEntries(const std::vector<PylEntry>& entries) {
    PylTextWriter w;
    w.entries(entries);
    return w.text();
}

} // namespace testsupport
