// Fuzz harness body and seeds of the ".jug" reader.

#include "fuzz/harnesses/cloth_fuzz.h"

#include <cstring>

#include "animation/bonesim.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/cloth_writers.h"

namespace testsupport {

// Parses the bytes as a cloth file and, when the parser accepts them, checks what later code would
// rely on: counts that are not negative, bone names that end inside their arrays, and links that
// point at existing bones. The first broken check gives the result. The seeds hold the same small
// two-bone cloth once per format version.
int runClothFuzzHarness(const uint8_t* data, size_t size) {
    CClothSim cloth;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (!cloth.parse(in, "fuzz.jug", error)) return error.c_str()[0] ? 0 : 1; // a failure always says why
    if (cloth.boneSimCount < 0 || cloth.collideBoneCount < 0 || cloth.linkCount < 0) return 2;
    for (int i = 0; i < cloth.boneSimCount; ++i)
        if (std::memchr(cloth.boneSims[i].boneName, 0, sizeof cloth.boneSims[i].boneName) == nullptr)
            return 3;
    for (int i = 0; i < cloth.collideBoneCount; ++i)
        if (std::memchr(cloth.collideBones[i].boneName, 0, sizeof cloth.collideBones[i].boneName) == nullptr)
            return 4;
    for (int i = 0; i < cloth.linkCount; ++i) {
        const SBoneLink& l = cloth.boneLinks[i];
        // Below version 13 both link ends must be indices into boneSims: with two bones, 0 and 1
        // pass and 2 gives 5. From version 13 on, this check does not apply.
        if (currentVersion < 13 &&
            (l.a < 0 || l.a >= cloth.boneSimCount || l.b < 0 || l.b >= cloth.boneSimCount))
            return 5;
    }
    return 0;
}

std::vector<std::string> clothSeedCorpus() {
    JugBone bone;
    bone.name = "Hair_01";
    bone.index = 1;
    bone.tip = {0, -1, 0};
    bone.collide = 1;
    bone.limitAngles = 1;
    bone.collideMidpoints = 1;
    std::vector<std::string> files;
    // Versions 1 to 16 lie on both sides of the version 13 split in the link check, so the harness
    // is seeded for each case.
    for (int version = 1; version <= 16; ++version) {
        JugFile file;
        file.version = version;
        file.bones = {bone, bone};
        file.bones[1].name = "Hair_02";
        file.shapes = {{"Head", 0.5f, 0.4f, {0, 0.1f, 0}, 0.1f, 0.2f, 0.3f, 1.0f}};
        // The link gives its ends both as indices and as names, so the two must agree with the
        // order of file.bones: 0 is Hair_01, 1 is Hair_02.
        file.links = {{0, 1, "Hair_01", "Hair_02", 0.5f}};
        file.hairPose = 1;
        file.linkLengthScale = 1.5f;
        files.push_back(buildJugFile(file));
    }
    return withDamage(files);
}

void writeClothSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "cloth", clothSeedCorpus());
}

} // namespace testsupport
