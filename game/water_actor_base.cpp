// The water actor class record: abstract (no create function) and never filed
// in the class registry.

#include "game/water_actor_base.h"

int CWaterActorBase::fileVersion = 21;
CEntityClassType CWaterActorBase::registryEntry("CWaterActorBase", nullptr, &CWaterActorBase::fileVersion, 21,
                                                &CActor::registryEntry, sizeof(CWaterActorBase));
