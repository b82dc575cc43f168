// The main-menu station.

#include "frontend/CMS_BMainMenu.h"

bool g_go_straight_to_credits = false;

int CMS_BMainMenu::fileVersion = 1;
// Only the placeable class can be placed: no create function.
CEntityClassType CMS_BMainMenu::registryEntry("CMS_BMainMenu", nullptr, &CMS_BMainMenu::fileVersion, 1,
                                              &CMenuActor::registryEntry, sizeof(CMS_BMainMenu));

int CMenuStation_MainMenu::fileVersion = 1;
CEntityClassType CMenuStation_MainMenu::registryEntry("CMenuStation_MainMenu", &CMenuStation_MainMenu::create,
                                                      &CMenuStation_MainMenu::fileVersion, 1,
                                                      &CMS_BMainMenu::registryEntry,
                                                      sizeof(CMenuStation_MainMenu));

Array<CMenuActor::menupath_t> CMS_BMainMenu::listAllPaths() const {
    Array<menupath_t> paths;
    paths.add({pathCancel, "Back to profiles"});
    paths.add({pathLevelSelect, "To level select"});
    paths.add({pathMinigameSelect, "To minigame select"});
    return paths;
}
