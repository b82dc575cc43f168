// The front end's camera path.

#include "frontend/CMenuCameraPath.h"

int CMenuCameraPath::fileVersion = 1;
CEntityClassType CMenuCameraPath::registryEntry("CMenuCameraPath", &CMenuCameraPath::create,
                                                &CMenuCameraPath::fileVersion, 1,
                                                &CCameraPathActor::registryEntry, sizeof(CMenuCameraPath));
