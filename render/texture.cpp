// The texture cache. Not built yet: no texture is ever cached, and a texture's
// data is left unread.

#include "render/texture.h"

bool cacheOptimizedTexture(const char*, bool, CInStream&) {
    return false;
}

bool gForceSkipFirstMIP;
