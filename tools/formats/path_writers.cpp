// Spline and camera paths in level text.

#include "tools/formats/path_writers.h"

#include <cstdio>

#include "tools/formats/property_text_writer.h"

namespace testsupport {

namespace {

// Turns path keys into level blocks and level blocks into text. pathKeysBlock builds the tree that
// both public path functions share: pathActor hangs it under a LevelActor, while
// pathActorBlockText writes it out at once through writeBlock. writeBlock puts a block's
// properties before its inner blocks and calls itself for each of those, so begin and end stay
// paired at every depth.
void writeBlock(PropertyTextWriter& w, const LevelBlock& b) {
    w.begin(b.name);
    for (const LevelProperty& p : b.properties) w.property(p.tag, p.value);
    for (const LevelBlock& inner : b.blocks) writeBlock(w, inner);
    w.end();
}

} // namespace

std::string vectorText(float x, float y, float z) {
    // %g keeps six significant digits, so 1234567 becomes 1.23457e+06. Three such numbers and
    // their separators fit well within 96 characters.
    char text[96];
    std::snprintf(text, sizeof text, "%g, %g, %g", static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(z));
    return text;
}

LevelBlock pathKeysBlock(const std::vector<PathKeyText>& keys, int keyCount) {
    LevelBlock block{"Keys", {}, {}};
    // A count of 0 or more is written even when it disagrees with the keys that follow: 5 with two
    // keys still gives "KeyCount" 5.
    block.properties.push_back(
        {"KeyCount", std::to_string(keyCount < 0 ? static_cast<int>(keys.size()) : keyCount)});
    for (size_t i = 0; i < keys.size(); ++i) {
        const PathKeyText& k = keys[i];
        LevelBlock key{"Key_" + std::to_string(i), {}, {}};
        const auto add = [&key](const char* tag, const std::string& value) {
            if (!value.empty()) key.properties.push_back({tag, value});
        };
        add("keyName", k.keyName);
        add("Position", k.position);
        add("Orient", k.orient);
        add("duration", k.duration);
        add("tangentMode", k.tangentMode);
        add("focalLength", k.focalLength);
        for (const LevelProperty& p : k.extra) key.properties.push_back(p);
        block.blocks.push_back(key);
    }
    return block;
}

LevelActor pathActor(const std::string& name, const std::string& className,
                     const std::vector<LevelProperty>& properties, const std::vector<PathKeyText>& keys) {
    return {name, className, properties, {pathKeysBlock(keys)}};
}

std::string pathActorBlockText(const std::vector<LevelProperty>& properties,
                               const std::vector<PathKeyText>& keys, int keyCount) {
    PropertyTextWriter w;
    w.begin("Path");
    for (const LevelProperty& p : properties) w.property(p.tag, p.value);
    writeBlock(w, pathKeysBlock(keys, keyCount));
    w.end();
    return w.text();
}

} // namespace testsupport
