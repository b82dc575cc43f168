// Colour key frames.

#include "render/keyframed_argb.h"

#include "core/qestream_base.h"
#include "core/qestring.h"

namespace {

// The text block's version.
constexpr int kVersion = 1;

} // namespace

void CKeyFramedARGB::reset() {
    type = 0;
    keys.empty();
}

bool CKeyFramedARGB::loadText(CInStream& in, String& error) {
    int version = 0;
    int newType = 0;
    int count = 0;
    if (in.skipLine(1) < 0 || in.scanf("%d\n", &version) != 1) {
        error = "Corrupt CKeyFramedARGB";
        return false;
    }
    if (version != kVersion) {
        error.printf("Invalid CKeyFramedARGB version number %d", version);
        return false;
    }
    if (in.skipLine(1) < 0 || in.scanf("%d\n", &newType) != 1 || in.skipLine(1) < 0 ||
        in.scanf("%d\n", &count) != 1 || count < 0 || in.skipLine(1) < 0) {
        error = "Corrupt CKeyFramedARGB";
        return false;
    }
    reset();
    type = newType;
    for (int i = 0; i < count; ++i) {
        SKeyFrame key;
        if (in.scanf("%f, %f, %f, %f, %f\n", &key.time, &key.color.a, &key.color.r, &key.color.g,
                     &key.color.b) != 5) {
            reset();
            error = "Corrupt CKeyFramedARGB";
            return false;
        }
        keys.add(key);
    }
    return true;
}

void CKeyFramedARGB::saveText(COutStream& out) const {
    out.printf("// CKeyFramedARGB version\n%d\nType\n%d\nCount\n%d\nData {\n", kVersion, type, keys.count);
    for (const SKeyFrame& key : keys)
        out.printf("%g, %g, %g, %g, %g\n", static_cast<double>(key.time), static_cast<double>(key.color.a),
                   static_cast<double>(key.color.r), static_cast<double>(key.color.g),
                   static_cast<double>(key.color.b));
    out.printf("} Data\n");
}
