// The level loop: level requests, loading, readying and unloading, and the
// loading screen's texts.

#include "game/game.h"

#include "angler/Angler.h"
#include "animation/character_info.h"
#include "core/file_path_manip.h"
#include "core/mathutil.h"
#include "core/newmsg.h"
#include "core/package.h"
#include "core/dosio.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "game/CInventory.h"
#include "game/TourneyAI.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "particles/particle_fx.h"
#include "physics/physics_object_base.h"
#include "platform/gcrun.h"
#include "platform/wiimu.h"
#include "render/decal.h"
#include "render/editor_tools.h"
#include "render/post_process_fx.h"
#include "sdk/console_stdio.h"
#include "sdk/os.h"
#include "ui/InGameMenu.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"
#include "world/portal.h"

#include <cstdio>
#include <cstring>

namespace {

// The lakes, searched in this order; the first keyword in the level name wins.
constexpr const char* keywordLevelName[CGame::kLakeCount] = {
    "AMISTAD",  "CHAMPLAIN",       "FORK", "GUNTERSVILLE", "ONEIDA", "OUACHITA",
    "PICKWICK", "TABLE_ROCK_LAKE", "TRL",  "LAKE_TOHO",    "WYLIE",
};
constexpr const char* levelTitleList[CGame::kLakeCount] = {
    "LAKE AMISTAD",    "LAKE CHAMPLAIN", "LAKE FORK",     "LAKE GUNTERSVILLE",
    "ONEIDA LAKE",     "LAKE OUACHITA",  "PICKWICK LAKE", "TABLE ROCK LAKE",
    "TABLE ROCK LAKE", "LAKE TOHO",      "LAKE WYLIE",
};
constexpr const char* levelLoadingScreenTextureList[CGame::kLakeCount] = {
    "amistad360",  "champlain360", "fork360",      "guntersville360", "oneida360", "ouachita360",
    "pickwick360", "tablerock360", "tablerock360", "toho360",         "wylie360",
};
constexpr char loadScreenFilename[] = "ui\\loadingscreen.tga";

// The lake whose keyword the name holds, or -1.
int findLake(const char* levelName) {
    for (int i = 0; i < CGame::kLakeCount; ++i)
        if (levelName && stristr(levelName, keywordLevelName[i])) return i;
    return -1;
}

// Description variants of a lake, by the name tested.
int descriptionVariants(const char* name) {
    if (stristr(name, "ONEIDA")) return 3;
    if (stristr(name, "AMISTAD")) return 1;
    return 2;
}

// The path the previous pass loaded (a restart loads it again).
char sPreviousPath[sizeof gLevelToLoad];

// Copies the first three entries, each followed by "\n".
void joinFirstThree(const CStrList& list, char* out, int size) {
    out[0] = 0;
    int used = 0;
    for (int i = 0; i < list.count && i < 3; ++i) {
        const int n = std::snprintf(out + used, static_cast<size_t>(size - used), "%s\n", list.get(i));
        if (n < 0 || n >= size - used) break;
        used += n;
    }
}

} // namespace

// --- the loop --------------------------------------------------------------------------------

void CGame::loadStateAndRun() {
    for (;;) {
        if (!firstLevel) unloadLevel();
        playQueuedVideos();
        noFadeYet = true;
        screenFadeDone = false;

        // The next level's path, first rule that applies.
        char path[sizeof gLevelToLoad];
        if (gLevelToLoad[0]) {
            std::snprintf(path, sizeof path, "%s", gLevelToLoad);
        } else if (gCheckpointId >= 0 && gCheckpointId < kMaxCheckpointDefinitions) {
            const char* level = checkpointDefinitions[gCheckpointId].level;
            const int n = std::snprintf(path, sizeof path, "%s%s", level, ".LVL");
            if (n < 0 || n >= static_cast<int>(sizeof path)) {
                gEd->error("Can't load level %s.\n%s", level, "Level name too long");
                levelNotLoaded = true;
                consolePrintError("Can't load level %s: Level name too long\n", level);
                return;
            }
        } else if (gSaveGameId == kCheckpointLoadId && !firstLevel && sPreviousPath[0]) {
            gSaveGameId = -1;
            std::snprintf(path, sizeof path, "%s", sPreviousPath);
        } else {
            // No request (any other restart id, or a restart on the run's first
            // pass, which has no previous level, counts as none).
            return;
        }
        std::snprintf(sPreviousPath, sizeof sPreviousPath, "%s", path);

        // Always a new level: the old one is unloaded and rebuilt from its files.
        reloadingSameLevel = false;

        char text[kLoadScreenTextSize];
        gLevelIndicator->lakeIndex = getLoadScreenName(text, path);
        gLevelIndicator->setBackgroundTexture(text);
        levelIndex = getLevelTitleForLoadScreen(text, path);
        gLevelIndicator->setLevelTitle(text);
        getLevelDescriptionForLoadScreen(text, path);
        gLevelIndicator->setLevelDescription(text);

        if (!firstLevel) {
            unloadLevel();
            gPortalSet->unload();
        }
        // The equipment's models and materials go before the next level's load.
        if (gInvManager->isLoaded()) gInvManager->unloadAllItems();
        resetCaches();
        firstLevel = false;

        wiiStartThreadedLoadIndicator("fx\\LOAD_FISH_DIFF.tga", "UI\\no_home_button_diff.tga",
                                      "ui\\loadingscreen.tga");
        cacheFonts();

        DynamicString error;
        if (!loadLevel(path, error)) {
            if (wiiIsThreadedLoadIndicatorRunning()) wiiEndThreadedLoadIndicator();
            if (isInAutorunMode()) {
                updateAutorunLog("**ERROR** Failed to load level %s\n", path);
                updateAutorunLog("\t%s\n", error.c_str());
            } else {
                gEd->error("Can't load level %s.\n%s", path, error.c_str());
            }
            // The message box is not shown in automation, and an unattended
            // run is watched on its error output: the error goes there too,
            // and the main program ends with a status that says so.
            levelNotLoaded = true;
            consolePrintError("Can't load level %s: %s\n", path, error.c_str());
            return;
        }
        CStrList errors, warnings;
        const bool ready = getReady(errors, warnings);
        // The equipment catalogue is read once, at the first level that loads.
        if (!gInvManager->isLoaded() && gInvManager->LoadBinary("tolvane.inb", "data"))
            gPlayerProfile->initInventoryStuffAndCrap();
        // Menu levels show every item (the shop, the garage); play levels the
        // player's own.
        if (gInvManager->isLoaded()) {
            if (isMenuLevel())
                gInvManager->reloadAll();
            else
                gInvManager->loadOwnedtems();
        }
        // The prize lures the hero may win stay loaded for the level; a menu,
        // the casting challenge and a race award none.
        if (!isMenuLevel() && gameMode != eGameModeCasting && gameMode != eGameModeRace)
            if (auto* angler =
                    static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash)))
                angler->cacheMagicPrizes();
        char joined[1024];
        if (!ready) {
            if (wiiIsThreadedLoadIndicatorRunning()) wiiEndThreadedLoadIndicator();
            if (isInAutorunMode()) {
                updateAutorunLog("**ERROR** Failed to prepare level %s\n", path);
                for (int i = 0; i < errors.count; ++i) updateAutorunLog("\t%s\n", errors.get(i));
            } else {
                joinFirstThree(errors, joined, sizeof joined);
                gEd->error("Unable to get ready for level '%s'\n\n%s", path, joined);
            }
            levelNotLoaded = true;
            consolePrintError("Unable to get ready for level '%s'\n", path);
            for (int i = 0; i < errors.count; ++i) consolePrintError("\t%s\n", errors.get(i));
            return;
        }
        if (warnings.count) {
            joinFirstThree(warnings, joined, sizeof joined);
            gEd->warning("Unable to get ready for level '%s'\n\n%s", path, joined);
            warnings.removeAll();
        }
        gameLoop();
    }
}

void CGame::chainToNextLevel(const char* name, float delay) {
    OSReport("Level request: %s (chain, %.2f s)\n", name ? name : "", delay);
    gSaveGameId = -1;
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", name ? name : "");
    if (delay > 0.0f)
        chainDelay = delay;
    else
        quitLevel = true;
}

// --- per level ---------------------------------------------------------------------------

bool CGame::loadLevel(const char* name, String& error) {
    OSReport("Loading level %s\n", name);
    parseGameMode(name);
    return CGameBase::loadLevel(name, error);
}

void CGame::unloadLevel() {
    // The level loop unloads more than once between levels: only a level
    // that is there is traced.
    if (levelName[0]) OSReport("Unloading level %s\n", levelName);
    gFx->resetEffectCache();
    gOverlay->kill();
    CGameBase::unloadLevel();
}

void CGame::resetCaches() {
    gInGameMenu->reset();
    gInGameDialog->reset();
    CGameBase::resetCaches();
    gEd->clearQueuedRenderCalls();
    theCharacterInfoManager.reset();
    CMini3D::freeSpecialTextures();
}

void CGame::unloadEverything() {
    // The catalogue's items hold models and materials: they go before the caches.
    gInvManager->unloadCatalogue();
    CGameBase::unloadEverything();
    VeskaVirtualMachine::unloadAllUserPrograms();
}

void CGame::loadLevelPackages() {
    if (gUseStagingArea) return;
    char base[64], name[160];
    splitFilename(levelName, nullptr, nullptr, base, nullptr);
    getPackageName("common", name);
    loadPackage(name);
    getLocalizedPackageName("common", name);
    loadPackage(name);
    getLocalizedPackageName(base, name);
    loadPackage(name);
    getPackageName(base, name);
    loadPackage(name);
}

bool CGame::cache(CStrList& errors, CStrList& warnings) {
    bool result = true;
    createSpecialTextures();
    if (!CGameBase::cache(errors, warnings)) result = false;
    DynamicString error;
    if (!gOverlay->cache(error, warnings)) {
        errors.add(error.c_str());
        result = false;
    }
    if (!gMainView->cache(errors, warnings)) result = false;
    if (!CPhysicsObject::cache(error, warnings)) {
        errors.add(error.c_str());
        result = false;
    }
    if (!gInGameMenu->setup(error, warnings)) {
        errors.add(error.c_str());
        result = false;
    }
    if (!gInGameDialog->setup(error, warnings)) {
        errors.add(error.c_str());
        result = false;
    }
    if (!CDecalManager::Instance()->cache(errors, warnings)) result = false;
    return result;
}

bool CGame::getReady(CStrList& errors, CStrList& warnings) {
    CUIIconManager::instance()->cache();
    resetVeskaEvents();
    if (!CGameBase::getReady(errors, warnings)) return false;
    gEd->clearQueuedRenderCalls();
    gPostProcessFx->reset();
    resetActorAttackHistory();
    if (gameMode == eGameModeTournament || gameMode == eGameModeInvitational)
        CTourneyAI::getInstance()->reset();
    // Each level may roll its own legendary fish again.
    CFish::ResetLegendary();
    return true;
}

void CGame::updateLevelIndicator(const char* text) {
    gLevelIndicator->update(text, 0);
}

// --- the loading screen ------------------------------------------------------------------

int CGame::getLoadScreenName(char* out, const char* levelName) {
    const int lake = findLake(levelName);
    if (lake < 0) {
        std::snprintf(out, kLoadScreenTextSize, "%s", loadScreenFilename);
        return -1;
    }
    mergeFilename(out, nullptr, "ui", levelLoadingScreenTextureList[lake], "tga");
    return lake;
}

int CGame::getLevelTitleForLoadScreen(char* out, const char* levelName) {
    const int lake = findLake(levelName);
    if (lake >= 0) {
        std::snprintf(out, kLoadScreenTextSize, "Loading %s", levelTitleList[lake]);
        return lake;
    }
    const char* title = "Loading...";
    if (levelName && stristr(levelName, "OUTDOOR"))
        title = "Loading Main Menu";
    else if (levelName && stristr(levelName, "MAINMENU_Orvanta"))
        title = " Loading Orvanta Store";
    else if (levelName && stristr(levelName, "GARAGE"))
        title = "Loading Garage";
    else if (levelName && stristr(levelName, "AQUARIUM"))
        title = "Loading Trophy Room";
    std::snprintf(out, kLoadScreenTextSize, "%s", title);
    return -1;
}

void CGame::getLevelDescriptionForLoadScreen(char* out, const char* levelName) {
    int lake = findLake(levelName);
    const char* tested = levelName;
    if (lake < 0) {
        lake = iRand(0, 10);
        tested = keywordLevelName[lake];
    }
    const int variant = iRand(1, descriptionVariants(tested));
    char tag[64];
    std::snprintf(tag, sizeof tag, "%s %i", levelTitleList[lake], variant);
    std::snprintf(out, kLoadScreenTextSize, "%s", messageLookup(tag));
}
