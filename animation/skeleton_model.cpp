// Skinned models. The cache is not built yet: its package chunks are left unread.

#include "animation/skeleton_model.h"

void CDeformableModelCache::packageHandler__dfm(int, const char*, CInStream&) {}

void CDeformableModelCache::packageHandler__sdfm(int, const char*, CInStream&) {}
