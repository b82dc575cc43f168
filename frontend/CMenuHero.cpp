// The menu hero and the front-end flags of its file.

#include "frontend/CMenuHero.h"

#include "collision/collide_main.h"
#include "core/box3d.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuActor.h"
#include "frontend/CMenuCameraPath.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/gameview_cams.h"

using cams::actorAs;

// Runs the front end's movement between stations as a small state machine over rideTimer and
// currentStation. startProcessing picks the first station or path; select begins a ride, tells the
// old station that it is left and makes the path's target current at once. process counts the ride
// down and then sends the new station onSelect, which skipCameraPath does early. While the timer
// is 0, processAutonomy passes the player's controls to the current station. setup has to resolve
// the actor handles before startProcessing uses the pointers.
bool g_go_straight_to_mainmenu = false;
bool gGoToTourLevelSelection = false;

int CMenuHero::fileVersion = 1;
CEntityClassType CMenuHero::registryEntry("CMenuHero", &CMenuHero::create, &CMenuHero::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(CMenuHero));

namespace {

// The ride's camera: the path from its start at the normal rate, cut to.
void ridePath(CMenuCameraPath* path) {
    if (gMainView) gMainView->setCinematCamPathActor(path, 0.0f, 0.0f, 1.0f, false);
}

void restAt(CMenuActor* station) {
    if (gMainView) gMainView->setCinematCamMenuIdle(station);
}

} // namespace

CMenuHero::CMenuHero() {
    boundingBox = CBoundingBox3D{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
}

void CMenuHero::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeHActor, "Initial path", "hInitialPath", ENTITY_MEMBER_OFFSET(CMenuHero, hInitialPath),
          true, 4);
    t.add(P::eDataTypeHActor, "Camera target", "hCameraTarget",
          ENTITY_MEMBER_OFFSET(CMenuHero, hCameraTarget), true, 4);
    t.add(P::eDataTypeHActor, "Camera target 2", "hCameraTarget2",
          ENTITY_MEMBER_OFFSET(CMenuHero, hCameraTarget2), true, 4);
    t.add(P::eDataTypeHActor, "Camera target profile", "hCameraTargetProfile",
          ENTITY_MEMBER_OFFSET(CMenuHero, hCameraTargetProfile), true, 4);
    VeskaVirtualMachine::exportClass("CMenuHero", "CActor", -1);
}

bool CMenuHero::setup(String& error, CStrList& warnings) {
    if (!CActorBase::setup(error, warnings)) return false;
    rideTimer = 0.0f;
    currentStation = nullptr;
    // An initial path takes precedence: the camera target is looked up only without one, and
    // lacking both is an error outside the editor.
    initialPath = actorAs<CMenuCameraPath>(hInitialPath.ptr());
    if (!initialPath) {
        currentStation = actorAs<CMenuActor>(hCameraTarget.ptr());
        if (!currentStation && !CEntity::editorMode) {
            error.printf("%s has no camera target\n", getName());
            return false;
        }
    }
    cameraTarget2 = actorAs<CMenuActor>(hCameraTarget2.ptr());
    cameraTargetProfile = actorAs<CMenuActor>(hCameraTargetProfile.ptr());
    started = false;
    return true;
}

void CMenuHero::startProcessing() {
    CActorBase::startProcessing();
    // Set before a path is chosen, since select ignores calls until then.
    started = true;
    // Without a camera target 2 there is no main menu to go straight to: the
    // hero starts as it would without the flag.
    if (g_go_straight_to_mainmenu && (gGoToTourLevelSelection || cameraTarget2)) {
        g_go_straight_to_mainmenu = false;
        if (gGoToTourLevelSelection) {
            if (gGame && !gGame->isMenuLevel()) return;
            gGoToTourLevelSelection = false;
            CActor* found = gGameBase ? gGameBase->findActorByName(kMainMenuStationName) : nullptr;
            if (CMenuActor* mainMenu = actorAs<CMenuActor>(found)) {
                g_orvanta_quick_hunt = false;
                g_orvanta_season2 = false;
                for (const CMenuActor::menupath_t& entry : mainMenu->listAllPaths())
                    if (entry.label && __qel_stricmp(entry.label, "To level select") == 0 &&
                        mainMenu->menuHero)
                        mainMenu->menuHero->select(entry.path);
            }
        } else {
            restAt(cameraTarget2);
            currentStation = cameraTarget2;
        }
        if (currentStation) currentStation->onSelect();
        return;
    }
    // Dropped even when it could not be honoured, so it does not carry over to a later level.
    g_go_straight_to_mainmenu = false;
    if (initialPath) {
        select(initialPath);
    } else {
        restAt(currentStation);
        if (currentStation) currentStation->onSelect();
    }
}

void CMenuHero::select(CMenuCameraPath* path) {
    if (!started || !path || path->target == currentStation || rideTimer > 0.0f) return;
    // The old station hears of its leaving before currentStation changes; the new one is told only
    // when the ride ends.
    if (currentStation) currentStation->onUnselect();
    ridePath(path);
    // With a path of 3 seconds the timer starts at 3; until it is back at 0, select and
    // processAutonomy both return early.
    rideTimer = path->getTotalTime();
    currentStation = path->target;
}

void CMenuHero::skipCameraPath() {
    // The exact comparison works because a finished ride stores a literal 0; it keeps onSelect
    // from being sent again at rest.
    if (rideTimer == 0.0f) return;
    rideTimer = 0.0f;
    if (currentStation) currentStation->onSelect();
}

void CMenuHero::process(float dt) {
    if (!started || !(rideTimer > 0.0f)) return;
    rideTimer -= dt;
    if (rideTimer <= 0.0f) {
        rideTimer = 0.0f;
        if (currentStation) currentStation->onSelect();
    }
}

void CMenuHero::processAutonomy(float) {
    if (!started || !currentStation || rideTimer > 0.0f || !gGame) return;
    if (!gGame->isHero(this) || !gHeroList[0]) return;
    const int player = gHeroList[0]->getLocalPlayerIndex();
    // The index subscripts controlInstances and comes from the first hero in gHeroList, not from
    // this actor's own localPlayerIndex.
    if (player < 0 || player >= CGame::kPlayers) return;
    currentStation->ProcessControls(&gGame->controlInstances[player]);
}

bool CMenuHero::collideWithMe(CCollisionInfo& info) {
    const bool hit = collideWithMyBoundingBox(info);
    // Written after the box test, so a category the test may have stored is replaced on hit and
    // miss alike.
    info.category = 0;
    return hit;
}
