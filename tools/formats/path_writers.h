// Writers of spline and camera paths in level text: the "Keys" block that
// follows a path's properties, with "KeyCount" and one "Key_%d" block per key.
// Tests, the sample disc, fuzz seeds and benchmarks build their paths here.
#pragma once

#include <string>
#include <vector>

#include "tools/formats/level_writers.h"

namespace testsupport {

// One key as level text. Empty fields are left out (the key keeps its
// default); values are written as they stand, so a fixture may give bad ones.
struct PathKeyText {
    std::string keyName;
    std::string position;             // "x, y, z" in the path's body space
    std::string orient;               // "heading, pitch, bank" in degrees
    std::string duration;             // seconds of path time to the next key
    std::string tangentMode;          // 0 to 5
    std::string focalLength;          // camera paths only
    std::vector<LevelProperty> extra; // written after the fields above
};

// "x, y, z" of three numbers.
std::string vectorText(float x, float y, float z);

// The "Keys" block; keyCount below 0 writes the number of keys given.
LevelBlock pathKeysBlock(const std::vector<PathKeyText>& keys, int keyCount = -1);

// A placed path of the class ("CCameraPathActor" and its derived classes)
// with its properties and its keys.
LevelActor pathActor(const std::string& name, const std::string& className,
                     const std::vector<LevelProperty>& properties, const std::vector<PathKeyText>& keys);

// The text of one path actor's block, as a level's "actors" block holds it:
// what a path's readText reads after the block start.
std::string pathActorBlockText(const std::vector<LevelProperty>& properties,
                               const std::vector<PathKeyText>& keys, int keyCount = -1);

} // namespace testsupport
