// The boat.

#include "angler/boat.h"

int CBoat::fileVersion = 1;
CEntityClassType CBoat::registryEntry("CBoat", nullptr, &CBoat::fileVersion, 1, &CActor::registryEntry,
                                      sizeof(CBoat));
