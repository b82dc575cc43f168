// Fuzz harness body and seeds of the collision-triangle tree reader.

#include "fuzz/harnesses/bvt_fuzz.h"

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/bvt_writers.h"
#include "world/portal.h"
#include "world/portbvt.h"

namespace testsupport {

// Reads the input as a room's collision tree and, if a tree results, sends a ray, a moving sphere,
// a particle and an all-covering box query through it. The room is static and reused, so a tree
// that loaded is freed before the next input. A refusal must give a reason and leave no root,
// while an accepted block without a root counts as an empty tree and must hold no memory block.
int runBvtFuzzHarness(const uint8_t* data, size_t size) {
    // Trees hold their room's address as a 32-bit word: static storage, never
    // the fuzzer's stack.
    static CRoom room;
    // Done once, as the room outlives the call. The four collision parts match the part numbers 0
    // to 3 that the seeds use.
    if (!room.collisionParts) room.allocGeometryMemory(0, 4);
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CBoundingVolumeTree& tree = room.bvt;
    if (!tree.loadBinaryChecked(in, &room, error)) {
        if (!error.c_str() || !error.c_str()[0]) return 1; // a failure always says why
        return tree.root ? 2 : 0;
    }
    if (!tree.root) return tree.block ? 3 : 0;
    // The expected figure is the block plus 8 bytes. The tree is freed on this failure too,
    // because the room is kept.
    if (tree.getMemoryUsage() != 8 + tree.blockSize) {
        tree.free();
        return 4;
    }
    // Whatever was read, the walks stay inside it.
    bvt_setRoomPartFlagsToIgnore(0);
    CCollisionInfo ray;
    ray.setupRay({-100, 50, -100}, {100, -50, 100});
    ray.intersectBVT(tree.root);
    CCollisionInfo sphere;
    sphere.setupMovingSphere({0, 10, 0}, 1.0f, {3, -20, 2});
    sphere.intersectBVT(tree.root);
    CCollisionInfo particle;
    particle.setupParticle({0, 5, 0}, {1, 3, -1}, {0, -32, 0}, 2.0f);
    particle.intersectBVT(tree.root);
    CBoundingVolumeNode* leaves[400];
    const CBoundingBox3D all{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    // The box takes in the whole tree, so the number of leaves is bounded only by the 400-entry
    // limit passed in.
    CBoundingVolumeNode** end = tree.root->intersectAABBCreateTriListList(all, leaves, leaves + 400);
    if (end < leaves || end > leaves + 400) return 5;
    // Comes before the free, so that no cached result can outlast the tree it was taken from.
    invalidateCollisionCache();
    tree.free();
    return 0;
}

std::vector<std::string> bvtSeedCorpus() {
    std::vector<std::string> files;
    std::vector<BvtTriangle> soup;
    // Lays 40 triangles out in five rows of eight. Triangle 10 has x = 2, z = -1, part 2 and
    // contact flags 10.
    for (int i = 0; i < 40; ++i) {
        BvtTriangle t;
        const float x = static_cast<float>(i % 8), z = -static_cast<float>(i / 8);
        const float c[3][3] = {{x, 0, z}, {x + 1, 0.5f, z}, {x, 0.25f, z - 1}};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) t.corner[k][j] = c[k][j];
        t.part = static_cast<uint32_t>(i % 4);
        t.contactFlags = static_cast<uint32_t>(i % 64);
        soup.push_back(t);
    }
    files.push_back(buildBvtBlock(soup));
    files.push_back(buildBvtBlock({soup[0]}));
    files.push_back(buildBvtBlock({}));
    BvtLayout one;
    one.maxFacesPerLeaf = 1;
    files.push_back(buildBvtBlock(soup, one));
    BvtLayout wrong;
    wrong.sizeAdjust = 12;
    files.push_back(buildBvtBlock(soup, wrong));
    // The size adjustment of 12 is still set, so this seed is wrong in both version and size.
    wrong.version = 2;
    files.push_back(buildBvtBlock(soup, wrong));
    files.push_back("");
    return withDamage(files);
}

void writeBvtSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "bvt", bvtSeedCorpus());
}

} // namespace testsupport
