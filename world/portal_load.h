// Loading the world set for a level: its initialisation data, the set, the
// scene and its events, and caching. The set's contents are not read yet: each
// step answers success unless a test has asked it to fail.
#pragma once

#include "core/qestring.h"

class CPortalSet;
class CStrList;

// A step's failure message for tests; empty (the default) lets the step pass.
struct SPortalSetLoadFaults {
    int streamingHeapSize = 0; // what the initialisation data asks for
    FastString streamingHeap;
    FastString initializationData;
    FastString load;
    FastString scene;
    FastString cache;
};
extern SPortalSetLoadFaults gPortalSetLoadFaults;

// The set's streaming-heap size (0: none) and whether it wants outdoor shadow maps.
bool portalSetLoadInitializationData(const char* setName, int& streamingHeapSize,
                                     bool& wantsOutdoorShadowMaps, String& error);
// Makes the room-geometry streaming heap of that size (the set streams nothing
// yet: only the size is kept).
bool portalSetInitStreamingHeap(CPortalSet& set, int size, String& error);
// Loads the named set (its name recorded as the loaded one).
bool portalSetLoad(CPortalSet& set, const char* setName, String& error, CStrList& warnings);
// The name of the loaded set, empty without one.
const char* portalSetLoadedName();
// Forgets the loaded set.
void portalSetUnload(CPortalSet& set);
bool portalSetInitScene(CPortalSet& set, String& error);
void portalSetSetupEvents(CPortalSet& set, CStrList& warnings);
bool portalSetCache(CPortalSet& set, CStrList& errors, CStrList& warnings);
