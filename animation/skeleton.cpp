// Skeletons and animation files. The caches are not built yet: their package
// chunks are left unread.

#include "animation/skeleton.h"
#include "core/strutil.h"

int CSkeleton::findBoneByName(const char* name, char*) const {
    if (!name) return -1;
    for (int i = 0; i < bones.count; ++i)
        if (__qel_stricmp(bones[i].name, name) == 0) return i;
    return -1;
}

void CSkeletonCache::packageHandler__skl(int, const char*, CInStream&) {}

void CSkeletalAnimationFileCache::packageHandler__ani(int, const char*, CInStream&) {}

int CSkeleton::findBoneById(int32_t identifier) const {
    for (int i = 0; i < bones.count; ++i)
        if (bones[i].identifier == identifier) return i;
    return -1;
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::load(const char* file, String& error, CStrList&) {
    error = FastStringf("Can't load animation file %s", file ? file : "");
    return nullptr;
}
