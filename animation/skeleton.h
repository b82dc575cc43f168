// Skeletons and skeletal animation files, with their caches.
#pragma once

class CInStream;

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
