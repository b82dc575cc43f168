// Writer of particle-effect files (".pyl", versions 4 to 32) from a
// description: the header, variables (curves included), reference frames in
// either section layout, modules with their common keys by version, and
// shapes. A module type's own keys are given as entries by the caller, so
// new module types need no change here. Tests, tools and fuzz seed corpora
// build their effects through these.
#pragma once

#include "tools/formats/animated_value_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One item of a block: a property (tag = value) or a nested block.
struct PylEntry {
    std::string tag;             // the property's tag or the block's name
    std::string value;           // a property's value text (may span lines)
    std::vector<PylEntry> block; // a block's items
    bool isBlock = false;
};

// Value texts in the forms the effect reader takes.
std::string pylInt(int v);
std::string pylFloat(float v);
std::string pylBool(bool v);
std::string pylVector(float x, float y, float z);
// Heading, pitch, bank in degrees.
std::string pylAngles(float heading, float pitch, float bank);
std::string pylColor(uint32_t argb);
// A curve's text form (constant, key frames or waveform).
std::string pylCurve(const AnimatedValueText& curve);
std::string pylConstantCurve(float v);
// A key of a colour curve: its time and channels (0 to 1, written as given).
struct PylColorKey {
    float time, a, r, g, b;
};
// A key-framed colour curve: type 1 (once) or 2 (loop).
std::string pylColorCurve(int type, const std::vector<PylColorKey>& keys);

PylEntry pylProp(const std::string& tag, const std::string& value);
PylEntry pylBlock(const std::string& name, std::vector<PylEntry> items);

struct PylVariable {
    std::string name;
    int type = 2;
    std::vector<PylEntry> data; // the keys of its data block, in order
};

// A defined frame: type 3 (effect), 4 (child) or 5 (orient). The keys are
// written from the fields by version unless data is given.
struct PylFrame {
    int type = 3;
    int posParent = -2, orientParent = -2;
    int position = -4, orientation = -5; // variable indices
    bool allowPerParticleParents = false;
    std::optional<std::vector<PylEntry>> data;
};

// The keys every module carries; written by version (flags below 8,
// renderOrder from 9, regionIndex from 26).
struct PylModuleKeys {
    std::string name;
    int flags = 0;
    int frameIndex = -3;
    int shapeType = -1;
    std::vector<PylEntry> shapeData; // written in "shapeData" when shapeType != -1
    int regionIndex = -1;
    int renderOrder = 1;
    bool enabled = true;
    std::vector<int> children;
    std::optional<int> childCount; // the count written, when not the number of children
};

struct PylModule {
    std::string name;
    int type = 1;
    PylModuleKeys keys;
    std::vector<PylEntry> own; // the type's own keys, after the common ones
};

struct PylEffect {
    int version = 32;
    float duration = 0;
    float depthBias = 0;
    std::vector<PylVariable> variables;
    std::vector<PylFrame> frames{PylFrame{}};
    std::optional<int> frameCount; // written instead of the number of frames
    std::vector<PylModule> modules;
    std::optional<int> moduleCount;
    PylModuleKeys root;
};

// The whole file.
std::string buildPylEffect(const PylEffect& effect);
// The frame section alone ("frameCount" and its blocks) as the given version lays it out.
std::string buildPylFrameSection(const std::vector<PylFrame>& frames, int version,
                                 std::optional<int> frameCount = std::nullopt);
// A module's common keys alone.
std::string buildPylModuleKeys(const PylModuleKeys& keys, int version);
// Entries alone, in order (a variable's or a shape's data).
std::string buildPylEntries(const std::vector<PylEntry>& entries);

} // namespace testsupport
