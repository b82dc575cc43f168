// Skeletons and skeletal animation files, with their caches.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/xform.h"

class CInStream;

// A skeleton: its bones in bone-index order.
class CSkeleton {
public:
    struct SBone {
        int32_t identifier; // what animations and cinematics name the bone by
        CVector homeOrigin; // body space, in the home pose
        CQuat homeOrient;   // body space, in the home pose
        char name[32];      // what effects and tags name the bone by
    };

    int getBoneCount() const { return bones.count; }
    // The index of the first bone with that identifier, or -1.
    int findBoneById(int32_t identifier) const;
    // The index of the first bone of that name (compared without regard to
    // case), or -1; the second argument is not used.
    int findBoneByName(const char* name, char*) const;

    Array<SBone> bones;
};

class CSkeletonCache {
public:
    // The handler of "_skl" package chunks: a skeleton.
    static void packageHandler__skl(int tag, const char* name, CInStream& in);
};

class CSkeletalAnimationFileCache {
public:
    // The handler of "_ani" package chunks: an animation file.
    static void packageHandler__ani(int tag, const char* name, CInStream& in);
};
