// The store lodge: the store level's main station. Its "Store" window leads to
// the equipment store, the boat garage, free fishing and the tournament of the
// lake chosen at the lake chooser; cancel saves the profile and returns to the
// outdoor main menu.
#pragma once

#include "frontend/CMenuActor.h"
#include "ui/CUIElement.h"

class CMS_BOrvanta;

namespace LodgeUI {

class MainWindow : public GenericTexturedUI::Window {
public:
    explicit MainWindow(CUIElement* parent);
    // Leaves the store: a profile save armed and the main menu chained to.
    void onCancel() override;
};

class LodgeButton : public GenericTexturedUI::Button {
public:
    LodgeButton(CUIElement* parent, int k, const char* label);
    CMS_BOrvanta* station() const;
};

class EquipmentButton : public LodgeButton {
public:
    explicit EquipmentButton(CUIElement* parent) : LodgeButton(parent, 0, "Equipment") {}
    void onPress() override;
};
class BoatsButton : public LodgeButton {
public:
    explicit BoatsButton(CUIElement* parent) : LodgeButton(parent, 1, "Boat Garage") {}
    void onPress() override;
};
class LoadWorldButton : public LodgeButton {
public:
    explicit LoadWorldButton(CUIElement* parent) : LodgeButton(parent, 2, "Start Fishing") {}
    void onPress() override;
    bool isGreyedOut() const override;
};
class LoadTournamentButton : public LodgeButton {
public:
    explicit LoadTournamentButton(CUIElement* parent) : LodgeButton(parent, 3, "Begin Tournament") {}
    void onPress() override;
    bool isGreyedOut() const override;
};

} // namespace LodgeUI

class CMS_BOrvanta : public CMenuActor {
public:
    CMS_BOrvanta() = default;
    ~CMS_BOrvanta() override = default;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    Array<menupath_t> listAllPaths() const override;
    bool SrollingHSoundEnabled() override { return false; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    CEntityHandle<CActor> hPath_objectives;
    CEntityHandle<CActor> hPath_equipment;
    CEntityHandle<CActor> hPath_boatshop;
    CEntityHandle<CActor> hPath_tags;
    // Level actors like the station: only the level's unload deletes them.
    CMenuCameraPath* objectivesPath = nullptr;
    CMenuCameraPath* equipmentPath = nullptr;
    CMenuCameraPath* boatShopPath = nullptr;
    CMenuCameraPath* tagsPath = nullptr;
    LodgeUI::EquipmentButton* equipmentButton = nullptr;
    LodgeUI::BoatsButton* boatsButton = nullptr;
    LodgeUI::LoadWorldButton* loadWorldButton = nullptr;
    LodgeUI::LoadTournamentButton* loadTournamentButton = nullptr;
};

// The class the store level places.
class CMenuStation_Orvanta : public CMS_BOrvanta {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_Orvanta; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// Whether the chosen career lake's tournament may be started; false for no
// lake or an index outside the list.
bool isChosenTournamentUnlocked();
