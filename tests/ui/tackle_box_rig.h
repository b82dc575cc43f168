// The tackle box's test rig: the widgets' rig with the inventory fixture in
// the game's place, the rigged angler holding the fixture's trigger rod, and
// the dialog's and the pause menu's trees built (nothing cached).
#pragma once

#include <memory>

#include "game/CInventory.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "tests/support/angler_rig.h"
#include "tests/support/inventory_fixture.h"
#include "tests/ui/widget_rig.h"
#include "ui/InGameMenu.h"

namespace testsupport {

class TackleBoxRig : public WidgetRig {
protected:
    void SetUp() override {
        WidgetRig::SetUp();
        inventory = std::make_unique<CInventoryFixture>();
        ASSERT_TRUE(inventory->loaded()) << inventory->error();
        rig = std::make_unique<CAnglerRig>();
        rig->rod.rodItem = item<CItemRod>(InventoryFixtureNames::kTriggerRod);
        gInGameDialog->buildTree();
        gInGameMenu->buildTree();
    }
    void TearDown() override {
        gInGameMenu->reset();
        gInGameDialog->reset();
        gInGameDialog->callback = nullptr;
        gGame->simulationPaused = false;
        gGame->gameLoopPaused = false;
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        rig.reset();
        inventory.reset();
        WidgetRig::TearDown();
    }
    // A catalogue item of the fixture by name.
    template <typename T>
    static T* item(const char* name) {
        return static_cast<T*>(gInvManager->getFullArrayItem(name));
    }

    std::unique_ptr<CInventoryFixture> inventory;
    std::unique_ptr<CAnglerRig> rig;
};

} // namespace testsupport
