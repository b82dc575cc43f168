// Skeletons and animation files. The caches are not built yet: their package
// chunks are left unread.

#include "animation/skeleton.h"
#include "core/strutil.h"

#include <cstring>

bool CSkeleton::addBone(const char* name) {
    if (!name || !name[0] || std::strlen(name) > kMaxNameLength || boneCount >= kMaxBones) return false;
    std::strcpy(boneNames[boneCount++], name);
    return true;
}

int CSkeleton::findBoneByName(const char* name, char*) const {
    if (!name) return -1;
    for (int i = 0; i < boneCount; ++i)
        if (__qel_stricmp(boneNames[i], name) == 0) return i;
    return -1;
}

void CSkeletonCache::packageHandler__skl(int, const char*, CInStream&) {}

void CSkeletalAnimationFileCache::packageHandler__ani(int, const char*, CInStream&) {}
