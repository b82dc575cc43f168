// Skeletons and skeletal animation files, with their caches.
#pragma once

#include <cstdint>

class CInStream;

// A skeleton: so far its bone names (skeleton files are not read yet).
class CSkeleton {
public:
    static constexpr int kMaxBones = 64;
    static constexpr int kMaxNameLength = 31;

    // Adds a bone; false when the name is empty or too long or the skeleton full.
    bool addBone(const char* name);
    int getBoneCount() const { return boneCount; }
    // The index of the bone of that name (compared without regard to case),
    // or -1; the second argument is not used.
    int findBoneByName(const char* name, char*) const;

private:
    char boneNames[kMaxBones][kMaxNameLength + 1] = {};
    int32_t boneCount = 0;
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
