// Key-framed paths and camera paths.

#include "actors/campath.h"

int CSplinePath::fileVersion = 1;
// Only derived paths can be placed: no create function.
CEntityClassType CSplinePath::registryEntry("CSplinePath", nullptr, &CSplinePath::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CSplinePath));

int CCameraPathActor::fileVersion = 1;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::create,
                                                 &CCameraPathActor::fileVersion, 1,
                                                 &CSplinePath::registryEntry, sizeof(CCameraPathActor));
