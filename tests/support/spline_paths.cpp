// Spline paths for tests.

#include "tests/support/spline_paths.h"

#include "actors/platfrm.h"
#include "entity/veska.h"

namespace testsupport {

// Registers the actor, path and platform classes and fills a path with keys, so that a test can
// build paths without level data. Each class is looked up by name first, and a static flag makes
// later calls return at once.
void registerPathClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    const bool started = VeskaVirtualMachine::isInitialized();
    if (!started) VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CSplinePath")) CSplinePath::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CCameraPathActor"))
        CCameraPathActor::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CPlatform")) CPlatform::initClass(gActorClassRegistry);
    // The VM is stopped only if this call started it, so a test that already runs one keeps it.
    if (!started) VeskaVirtualMachine::kill();
}

void setPathKeys(CSplinePath& path, const std::vector<PathKey>& keys) {
    path.setKeyCount(0);
    path.setKeyCount(static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        CSplinePath::SSplineKey& k = *path.getKey(static_cast<int>(i));
        k.position = keys[i].position;
        k.duration = keys[i].duration;
        k.tangentMode = keys[i].tangentMode;
    }
    // Runs after the loop, so the path is computed from the finished keys.
    path.setupPath();
}

} // namespace testsupport
