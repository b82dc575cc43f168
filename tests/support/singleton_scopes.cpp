// Scopes that take back what a test adds to the engine's process-wide state.

#include "tests/support/singleton_scopes.h"

#include "core/dosio.h"
#include "core/pod.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "render/texture.h"

namespace testsupport {

ClassRegistryScope::ClassRegistryScope() : mCount(gActorClassRegistry->count) {}

ClassRegistryScope::~ClassRegistryScope() {
    // Cutting the count drops the entries appended since the scope began; a registry that has
    // shrunk meanwhile is left as it is.
    if (gActorClassRegistry->count > mCount) gActorClassRegistry->count = mCount;
}

// The switches are copied in the initializer list, so they are taken before initFileSystem runs.
FileSystemScope::FileSystemScope()
    : mUsePods(gUsePods), mUseStagingArea(gUseStagingArea), mForceSkipFirstMIP(gForceSkipFirstMIP) {
    initFileSystem();
}

FileSystemScope::~FileSystemScope() {
    // The lookups are removed before the archives are killed, so that no lookup is left that could
    // reach into them.
    removeGetFileInfoHook(getLocalFileInfo);
    removeGetFileInfoHook(getFileInfoPod);
    removeGetFileInfoHook(getStagingAreaFileInfo);
    if (gPod) gPod->kill();
    gUsePods = mUsePods;
    gUseStagingArea = mUseStagingArea;
    gForceSkipFirstMIP = mForceSkipFirstMIP;
}

} // namespace testsupport
