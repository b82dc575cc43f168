// Spline paths for tests: keys at given points, each timed by its duration
// (straight segments unless a key says otherwise), and the path computed.
#pragma once

#include <vector>

#include "actors/campath.h"

namespace testsupport {

struct PathKey {
    CVector position;
    float duration = 1.0f; // path time to the next key; the last key's is dropped
    int tangentMode = 3;   // 3: straight segments travelled at an even speed
};

// Registers the actor bases and the path and platform classes once, with the
// script VM started for it when it is not running.
void registerPathClasses();

// Replaces the path's keys with these (body space) and computes the path.
void setPathKeys(CSplinePath& path, const std::vector<PathKey>& keys);

} // namespace testsupport
