// Rigid-body box actors.

#include "actors/boxactor.h"

int CBoxActor::fileVersion = 1;
CEntityClassType CBoxActor::registryEntry("CBoxActor", nullptr, &CBoxActor::fileVersion, 59,
                                          &CActor::registryEntry, sizeof(CBoxActor));
