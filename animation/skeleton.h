// Skeletons and skeletal animation files, with their caches.
#pragma once

#include "core/qestring.h"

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

class CSkeletalAnimationFile;
class CStrList;

// An animation of a loaded skeleton, known by name, kept in a file.
struct CSkeletalAnimation {
    char fileName[64];
};

class CSkeletonCache {
public:
    // The handler of "_skl" package chunks: a skeleton.
    static void packageHandler__skl(int tag, const char* name, CInStream& in);
    // The animation of that name in the loaded skeletons, or null. No skeleton
    // carries animations yet.
    static CSkeletalAnimation* getSkeletalAnimation(const char*) { return nullptr; }
};

class CSkeletalAnimationFileCache {
public:
    // The handler of "_ani" package chunks: an animation file.
    static void packageHandler__ani(int tag, const char* name, CInStream& in);
    // The animation file with a reference, or null with the reason. Animation
    // files do not load yet.
    static CSkeletalAnimationFile* load(const char* file, String& error, CStrList& warnings);
    // Drops a reference (null is accepted).
    static void removeReference(CSkeletalAnimationFile*) {}
};
