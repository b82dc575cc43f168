// Wind sources.

#include "actors/wind_actor.h"

int CWindActor::fileVersion = 1;
CEntityClassType CWindActor::registryEntry("CWindActor", nullptr, &CWindActor::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CWindActor));
