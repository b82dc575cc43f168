// The TIFF image reader: no decoder yet, so no file loads.

#include "render/imagefile.h"

bool CImageFile::prepareToLoad(const char*) {
    return false;
}

bool CImageFile::load() {
    return false;
}
