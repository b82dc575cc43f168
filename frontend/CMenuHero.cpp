// The menu hero and the front-end flags of its file.

#include "frontend/CMenuHero.h"

bool gGoToTourLevelSelection = false;

int CMenuHero::fileVersion = 1;
CEntityClassType CMenuHero::registryEntry("CMenuHero", &CMenuHero::create, &CMenuHero::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(CMenuHero));
