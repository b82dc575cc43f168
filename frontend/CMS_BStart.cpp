// The start station.

#include "frontend/CMS_BStart.h"

#include "entity/veska.h"

// Registers a station that adds no widgets and no level properties to the menu station base, so
// its behaviour when selected, drawn or given controls is inherited.
int CMS_BStart::fileVersion = 1;
CEntityClassType CMS_BStart::registryEntry("CMS_BStart", nullptr, &CMS_BStart::fileVersion, 1,
                                           &CMenuActor::registryEntry, sizeof(CMS_BStart));
int CMenuStation_Start::fileVersion = 1;
CEntityClassType CMenuStation_Start::registryEntry("CMenuStation_Start", &CMenuStation_Start::create,
                                                   &CMenuStation_Start::fileVersion, 1,
                                                   &CMS_BStart::registryEntry, sizeof(CMenuStation_Start));

void CMS_BStart::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMS_BStart", "CMenuActor", -1);
}

void CMenuStation_Start::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_Start", "CMS_BStart", -1);
}

bool CMS_BStart::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    // This class never gives currentWindow a value, so the call returns at once and leaves the
    // bounding box as the base setup left it.
    calculateBoundingBox();
    return true;
}
