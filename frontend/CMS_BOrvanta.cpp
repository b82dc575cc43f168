// The store lodge's station.

#include "frontend/CMS_BOrvanta.h"

#include "entity/veska.h"
#include "frontend/CMS_BLevelSelect.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "frontend/CMenuStation_Garage.h"
#include "game/game.h"
#include "game/gameview_cams.h"
#include "game/player_profile.h"
#include "game/tolvane.h"

using cams::actorAs;

// Runs the store lodge's menu, whose buttons either send the menu hero along a camera path or
// chain to another level. The fishing and tournament buttons depend on two globals set elsewhere:
// the chosen index and the season flag, which decides whether that index refers to the career
// lakes or the invitationals. Small helpers turn the index into a list entry or null, and the
// buttons test that result before using it. Setup resolves the camera paths, caches the textures
// and then builds the window with its four buttons.
int CMS_BOrvanta::fileVersion = 1;
CEntityClassType CMS_BOrvanta::registryEntry("CMS_BOrvanta", nullptr, &CMS_BOrvanta::fileVersion, 1,
                                             &CMenuActor::registryEntry, sizeof(CMS_BOrvanta));
int CMenuStation_Orvanta::fileVersion = 1;
CEntityClassType CMenuStation_Orvanta::registryEntry("CMenuStation_Orvanta", &CMenuStation_Orvanta::create,
                                                     &CMenuStation_Orvanta::fileVersion, 1,
                                                     &CMS_BOrvanta::registryEntry,
                                                     sizeof(CMenuStation_Orvanta));

namespace {

constexpr unsigned kWhite = 0xFFFFFFFFu;

// The chosen career lake, or null for none or an index outside the list.
const TolvaneLevel* chosenCareerLake() {
    const int i = g_orvanta_selected_level_index;
    return i >= 0 && i < g_tolvane_num_levels ? &g_tolvane_levels[i] : nullptr;
}

// Reads the same index as chosenCareerLake, but against the other list. An index of 3 is the
// fourth lake or the fourth invitational, so callers look at g_orvanta_season2 first.
const TolvaneInvLevel* chosenInvitational() {
    const int i = g_orvanta_selected_level_index;
    return i >= 0 && i < g_tolvane_num_inv_levels ? &g_tolvane_inv_levels[i] : nullptr;
}

} // namespace

bool isChosenTournamentUnlocked() {
    if (!chosenCareerLake() || !gPlayerProfile) return false;
    // Each lake has two bytes, and the odd one holds its tournament unlock: lake 4 is read from
    // byte 9. The lake check above has already ruled out a negative index, and the size test below
    // keeps a long lake list inside the array.
    const int byte = 2 * g_orvanta_selected_level_index + 1;
    return byte < PlayerProfile::kLevelUnlocksSize && gPlayerProfile->levelUnlocks[byte] != 0;
}

namespace LodgeUI {

MainWindow::MainWindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    SetTitle("Store");
}

void MainWindow::onCancel() {
    // The save is begun and the flag set before the level change is requested, and both happen
    // even without a game object.
    if (gPlayerProfile) gPlayerProfile->BeginSave(false, false);
    g_go_straight_to_mainmenu = true;
    if (gGame) gGame->chainToNextLevel("MAINMENU_OUTDOOR.lvl", 0.0f);
}

// k is the row, counted from 0 at the top; two buttons with the same k would overlap.
LodgeButton::LodgeButton(CUIElement* parent, int k, const char* label)
    : GenericTexturedUI::Button(parent, GenericTexturedUI::fxoffset,
                                GenericTexturedUI::fy_most_top + k * GenericTexturedUI::fyoffset_unit,
                                label) {}

CMS_BOrvanta* LodgeButton::station() const {
    // An unchecked cast: these buttons may only be placed in windows owned by a CMS_BOrvanta.
    return static_cast<CMS_BOrvanta*>(owner);
}

void EquipmentButton::onPress() {
    CMS_BOrvanta* s = station();
    // Stays in this level: the hero is given the path that setup resolved from the Equipment
    // handle.
    if (s && s->menuHero) s->menuHero->select(s->equipmentPath);
}

void BoatsButton::onPress() {
    // Set before the chain, so it already holds when the garage level loads.
    g_orvanta_garage_return_to_lodge = true;
    if (gGame) gGame->chainToNextLevel("MAINMENU_GARAGE.lvl", 0.0f);
}

bool LoadWorldButton::isGreyedOut() const {
    return g_orvanta_selected_level_index != -1 && g_orvanta_season2;
}

void LoadWorldButton::onPress() {
    // In season two the index counts invitationals. Without this test, index 2 would open the
    // third career lake.
    if (g_orvanta_season2) return;
    const TolvaneLevel* lake = chosenCareerLake();
    if (lake && gGame) gGame->chainToNextLevel(lake->filename, 0.0f);
}

bool LoadTournamentButton::isGreyedOut() const {
    // In season one, lake 2 greys the button while unlock byte 5 is zero. Season two is never
    // greyed, as invitationals have no unlock test here.
    return g_orvanta_selected_level_index != -1 && !g_orvanta_season2 && !isChosenTournamentUnlocked();
}

void LoadTournamentButton::onPress() {
    if (g_orvanta_season2) {
        const TolvaneInvLevel* event = chosenInvitational();
        if (event && gGame) gGame->chainToNextLevel(event->filename, 0.0f);
        // Returns even when no invitational matches, so a season two index is never looked up
        // among the career lakes.
        return;
    }
    const TolvaneLevel* lake = chosenCareerLake();
    if (!lake) return;
    // The unlock is tested again on the press, and a locked lake gives the player a message
    // instead of a level change. The tournament has its own level file, tfilename, apart from the
    // free fishing one.
    if (isChosenTournamentUnlocked()) {
        if (gGame) gGame->chainToNextLevel(lake->tfilename, 0.0f);
    } else if (gGame) {
        gGame->displayMessage("Complete the lake first.", -1.0f, eMessageSlotCenter, -1, -1, eTextAlignCenter,
                              false, kWhite, nullptr, 0.5f);
    }
}

} // namespace LodgeUI

void CMS_BOrvanta::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    // Each property ties a name to the offset of a handle member. Setup later turns these four
    // handles into typed path pointers.
    t.add(P::eDataTypeHActor, "Objectives", "hPath_objectives",
          ENTITY_MEMBER_OFFSET(CMS_BOrvanta, hPath_objectives), true, 4);
    t.add(P::eDataTypeHActor, "Equipment", "hPath_equipment",
          ENTITY_MEMBER_OFFSET(CMS_BOrvanta, hPath_equipment), true, 4);
    t.add(P::eDataTypeHActor, "BoatShop", "hPath_boatshop",
          ENTITY_MEMBER_OFFSET(CMS_BOrvanta, hPath_boatshop), true, 4);
    t.add(P::eDataTypeHActor, "Tags", "hPath_tags", ENTITY_MEMBER_OFFSET(CMS_BOrvanta, hPath_tags), true, 4);
    VeskaVirtualMachine::exportClass("CMS_BOrvanta", "CMenuActor", -1);
}

void CMenuStation_Orvanta::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_Orvanta", "CMS_BOrvanta", -1);
}

bool CMS_BOrvanta::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    objectivesPath = actorAs<CMenuCameraPath>(hPath_objectives.ptr());
    equipmentPath = actorAs<CMenuCameraPath>(hPath_equipment.ptr());
    boatShopPath = actorAs<CMenuCameraPath>(hPath_boatshop.ptr());
    tagsPath = actorAs<CMenuCameraPath>(hPath_tags.ptr());
    // The textures are cached before any widget is built. The reason is kept in a separate string
    // so that the final error can put the station's name in front of it.
    if (DynamicString reason; !GenericTexturedUI::cache(reason, warnings)) {
        error.printf("%s can't cache the menu textures: %s", getName(), reason.c_str());
        return false;
    }

    auto* window = new LodgeUI::MainWindow(rootContainer);
    equipmentButton = new LodgeUI::EquipmentButton(window);
    boatsButton = new LodgeUI::BoatsButton(window);
    loadWorldButton = new LodgeUI::LoadWorldButton(window);
    loadTournamentButton = new LodgeUI::LoadTournamentButton(window);
    currentWindow = window;
    rootContainer->setfocus(equipmentButton);
    calculateBoundingBox();
    return true;
}

Array<CMenuActor::menupath_t> CMS_BOrvanta::listAllPaths() const {
    Array<menupath_t> paths;
    // The names repeat those of the properties in initClass, so rename them together. Before setup
    // has run, the listed pointers are null.
    paths.add({objectivesPath, "Objectives"});
    paths.add({equipmentPath, "Equipment"});
    paths.add({boatShopPath, "BoatShop"});
    paths.add({tagsPath, "Tags"});
    return paths;
}
