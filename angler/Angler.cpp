// The angler.

#include "angler/Angler.h"

int CAngler::fileVersion = 1;
CEntityClassType CAngler::registryEntry("CAngler", nullptr, &CAngler::fileVersion, 1,
                                        &CCharacter::registryEntry, sizeof(CAngler));
