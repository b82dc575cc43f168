// Moving platforms.

#include "actors/platfrm.h"

int CPlatform::fileVersion = 1;
CEntityClassType CPlatform::registryEntry("CPlatform", nullptr, &CPlatform::fileVersion, 30,
                                          &CActor::registryEntry, sizeof(CPlatform));
