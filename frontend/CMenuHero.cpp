// The menu hero and the front-end flags of its file.

#include "frontend/CMenuHero.h"

bool g_go_straight_to_mainmenu = false;
bool gGoToTourLevelSelection = false;

int CMenuHero::fileVersion = 1;
CEntityClassType CMenuHero::registryEntry("CMenuHero", &CMenuHero::create, &CMenuHero::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(CMenuHero));
