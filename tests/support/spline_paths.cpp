// Spline paths for tests.

#include "tests/support/spline_paths.h"

namespace testsupport {

void setPathKeys(CSplinePath& path, const std::vector<PathKey>& keys) {
    path.keys.n(static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        CSplinePath::SSplineKey& k = path.keys[static_cast<int>(i)];
        k = {};
        k.position = keys[i].position;
        k.duration = keys[i].duration;
    }
    path.setupPath();
}

} // namespace testsupport
