// Loading the world set: the steps a level's get-ready walks through.

#include "world/portal_load.h"

#include <cstdio>

#include "core/strlist.h"
#include "world/portal.h"

SPortalSetLoadFaults gPortalSetLoadFaults;

namespace {

char theLoadedSet[64];

bool passes(const FastString& fault, String& error) {
    if (!fault.c_str() || !fault.c_str()[0]) return true;
    error = fault;
    return false;
}

} // namespace

bool portalSetLoadInitializationData(const char*, int& streamingHeapSize, bool& wantsOutdoorShadowMaps,
                                     String& error) {
    streamingHeapSize = gPortalSetLoadFaults.streamingHeapSize;
    wantsOutdoorShadowMaps = false;
    return passes(gPortalSetLoadFaults.initializationData, error);
}

bool portalSetInitStreamingHeap(CPortalSet& set, int size, String& error) {
    if (!passes(gPortalSetLoadFaults.streamingHeap, error)) return false;
    set.streamingHeapSize = size;
    return true;
}

bool portalSetLoad(CPortalSet&, const char* setName, String& error, CStrList&) {
    if (!passes(gPortalSetLoadFaults.load, error)) return false;
    std::snprintf(theLoadedSet, sizeof(theLoadedSet), "%s", setName);
    return true;
}

const char* portalSetLoadedName() {
    return theLoadedSet;
}

void portalSetUnload(CPortalSet&) {
    theLoadedSet[0] = 0;
}

bool portalSetInitScene(CPortalSet&, String& error) {
    return passes(gPortalSetLoadFaults.scene, error);
}

void portalSetSetupEvents(CPortalSet&, CStrList&) {}

bool portalSetCache(CPortalSet&, CStrList& errors, CStrList&) {
    FastString error;
    if (passes(gPortalSetLoadFaults.cache, error)) return true;
    errors.add(error.c_str());
    return false;
}
