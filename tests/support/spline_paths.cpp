// Spline paths for tests.

#include "tests/support/spline_paths.h"

namespace testsupport {

void setPathKeys(CSplinePath& path, const std::vector<PathKey>& keys) {
    path.setKeyCount(0);
    path.setKeyCount(static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        CSplinePath::SSplineKey& k = *path.getKey(static_cast<int>(i));
        k.position = keys[i].position;
        k.duration = keys[i].duration;
        k.tangentMode = keys[i].tangentMode;
    }
    path.setupPath();
}

} // namespace testsupport
