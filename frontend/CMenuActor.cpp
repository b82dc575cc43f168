// The menu station base.

#include "frontend/CMenuActor.h"

int CMenuActor::fileVersion = 5;
CEntityClassType CMenuActor::registryEntry("CMenuActor", &CMenuActor::create, &CMenuActor::fileVersion, 5,
                                           &CActor::registryEntry, sizeof(CMenuActor));
