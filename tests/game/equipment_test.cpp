// The equipment by level: every system and manager operation with indices
// inside and just outside, the catalogue keeping only items whose models set
// up, the items' material references, the models freed between levels and
// set up again, and the level loop's calls in menu and play levels.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "platform/wiimu.h"
#include "render/material.h"
#include "render/model.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/props_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/catalogue_writers.h"
#include "tools/formats/texture_writers.h"

namespace game_equipment_test {
namespace {

using testsupport::CatalogueDesc;
using testsupport::propsCatalogue;

int references(CMaterial* m) {
    return m ? static_cast<CMaterialCacheEntry*>(m)->referenceCount : 0;
}

int readInto(CInventoryManager& manager, const CatalogueDesc& d) {
    const std::string bytes = testsupport::buildCatalogueFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool badVersion = false;
    return manager.readCatalogue(in, error, badVersion);
}

// The props catalogue read from a disc holding every model but the missing one.
class PropsCatalogue : public testing::Test {
protected:
    void SetUp() override {
        if (!gScratchMemory) initScratchMemory();
        for (const auto& [path, bytes] : testsupport::propsCatalogueFiles()) disc.write(path.c_str(), bytes);
        disc.mount();
        ASSERT_EQ(readInto(manager, propsCatalogue()), 1);
    }
    CItem* item(const char* name) const { return manager.getFullArrayItem(name); }

    testsupport::TestDisc disc{"equipment"};
    CInventoryManager manager;
};

TEST_F(PropsCatalogue, AnItemWhoseModelFailsIsLeftOutWithItsEntries) {
    ASSERT_EQ(manager.getFullArrayCount(), 3);
    EXPECT_EQ(item("Ghost Lure"), nullptr);
    // The record after it reads whole, as its kind.
    CItem* shadB = item("Shad B");
    ASSERT_NE(shadB, nullptr);
    EXPECT_EQ(shadB->getKind(), eItemLure);
    EXPECT_DOUBLE_EQ(shadB->getPrice(), 6.25);
    EXPECT_EQ(manager.getFullArrayItem(1), shadB);
    EXPECT_EQ(item("Rig Rod")->getKind(), eItemRod);
    EXPECT_EQ(static_cast<CItemRod*>(item("Rig Rod"))->rodAction, 2u);
    // The tackle box's lures lost the ghost's entry.
    ASSERT_EQ(manager.getItemCount(0, 0), 2);
    EXPECT_STREQ(manager.getItemName(0, 0, 1), "Shad B");
    // Two items of one model share one base item, set up once.
    EXPECT_EQ(item("Shad A")->getBaseItem(), shadB->getBaseItem());
    CBaseItem* shad = shadB->getBaseItem();
    EXPECT_TRUE(shad->cached);
    ASSERT_NE(shad->staticModel.getModelPtr(), nullptr);
    EXPECT_EQ(static_cast<CModelCacheEntry*>(shad->staticModel.getModelPtr())->referenceCount, 1);
    // The skinned rod stands on animation 1 of its rig.
    CBaseItem* rod = item("Rig Rod")->getBaseItem();
    ASSERT_NE(rod->skinnedModel.getModelPtr(), nullptr);
    EXPECT_EQ(rod->skinnedModel.channels[0].animation, 1);
}

TEST_F(PropsCatalogue, AStaticModelThatFailedIsNotTriedAgainByItsNextItem) {
    // Marked before its cache runs: the second item of the missing model is
    // kept, the first is not.
    CatalogueDesc d = propsCatalogue();
    testsupport::CatalogueItemDesc second = d.items[1];
    second.name = "Ghost Two";
    d.items.push_back(second);
    CInventoryManager other;
    ASSERT_EQ(readInto(other, d), 1);
    EXPECT_EQ(other.getFullArrayItem("Ghost Lure"), nullptr);
    ASSERT_NE(other.getFullArrayItem("Ghost Two"), nullptr);
    EXPECT_FALSE(other.getFullArrayItem("Ghost Two")->getBaseItem()->staticModel.hasModel());
}

TEST_F(PropsCatalogue, EveryOperationAnswersItsEntryOrTheNeutralValue) {
    // Systems: 0 tackle box (lures: Shad A, Shad B; rods: Rig Rod), 1 shop.
    const struct {
        int s, inv, item;
        const char* name; // null: outside
    } cases[] = {
        {0, 0, 0, "Shad A"}, {0, 0, 1, "Shad B"}, {0, 1, 0, "Rig Rod"}, {1, 0, 0, "Rig Rod"},
        {0, 0, 2, nullptr},  {0, 0, -1, nullptr}, {0, 2, 0, nullptr},   {0, -1, 0, nullptr},
        {2, 0, 0, nullptr},  {-1, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.inv << " " << c.item);
        const bool in = c.name != nullptr;
        CInventorySystem* system = manager.getSystem(c.s);
        const bool inventoryIn = system && system->getInventory(c.inv);
        if (in) {
            EXPECT_STREQ(manager.getItemName(c.s, c.inv, c.item), c.name);
            EXPECT_STREQ(system->getItemName(c.inv, c.item), c.name);
            EXPECT_EQ(manager.getItem(c.s, c.inv, c.item), item(c.name));
            EXPECT_DOUBLE_EQ(manager.getItemCost(c.s, c.inv, c.item), item(c.name)->getPrice());
            EXPECT_STREQ(manager.getItemDesc(c.s, c.inv, c.item), item(c.name)->getDesc());
            EXPECT_EQ(manager.getInventory(c.s, c.inv)->getArrayItem(c.item)->item, item(c.name));
        } else {
            EXPECT_EQ(manager.getItemName(c.s, c.inv, c.item), nullptr);
            EXPECT_EQ(manager.getItem(c.s, c.inv, c.item), nullptr);
            EXPECT_EQ(manager.getItemCost(c.s, c.inv, c.item), -1.0);
            EXPECT_EQ(manager.getItemDesc(c.s, c.inv, c.item), nullptr);
            EXPECT_EQ(manager.getItemQuantity(c.s, c.inv, c.item), -2);
            EXPECT_EQ(manager.addItemQuantity(c.s, c.inv, c.item, 1), 0);
            EXPECT_EQ(manager.removeItemQuantity(c.s, c.inv, c.item, 1), 0);
            EXPECT_EQ(manager.setItemQuantity(c.s, c.inv, c.item, 3), 0);
            // These change nothing and must not reach outside the entries.
            manager.unlockItem(c.s, c.inv, c.item);
            manager.resetItem(c.s, c.inv, c.item);
            manager.setItemStatus(c.s, c.inv, c.item, eItemStatusEquipped);
            manager.activateItem(c.s, c.inv, c.item);
            if (system) {
                EXPECT_EQ(system->getItemName(c.inv, c.item), nullptr);
                EXPECT_EQ(system->getItemCost(c.inv, c.item), -1.0);
                EXPECT_EQ(system->getItemDesc(c.inv, c.item), nullptr);
                EXPECT_EQ(system->getItemQuantity(c.inv, c.item), -2);
                EXPECT_EQ(system->addItemQuantity(c.inv, c.item, 1), 0);
                EXPECT_EQ(system->removeItemQuantity(c.inv, c.item, 1), 0);
                EXPECT_EQ(system->setItemQuantity(c.inv, c.item, 3), 0);
                system->unlockItem(c.inv, c.item);
                system->resetItem(c.inv, c.item);
            }
            if (inventoryIn) {
                EXPECT_EQ(manager.getInventory(c.s, c.inv)->getArrayItem(c.item), nullptr);
            }
        }
        // The inventory-level answers.
        if (inventoryIn) {
            EXPECT_NE(manager.getInventoryName(c.s, c.inv), nullptr);
            EXPECT_GT(manager.getItemCount(c.s, c.inv), 0);
        } else {
            EXPECT_EQ(manager.getInventoryName(c.s, c.inv), nullptr);
            EXPECT_EQ(manager.getItemCount(c.s, c.inv), 0);
            EXPECT_EQ(manager.getActiveItem(c.s, c.inv), -1);
            EXPECT_EQ(manager.getItemIndex(c.s, c.inv, "Shad A"), -1);
            if (system) {
                EXPECT_EQ(system->getInventoryName(c.inv), nullptr);
                EXPECT_EQ(system->getItemCount(c.inv), 0);
                EXPECT_EQ(system->getActiveItem(c.inv), -1);
                EXPECT_EQ(system->getItemIndex(c.inv, "Shad A"), -1);
                EXPECT_EQ(system->addItem(c.inv, item("Shad A"), eItemStatusAvailable, 1), -1);
            }
        }
    }
    // Nothing outside changed a thing inside.
    EXPECT_EQ(manager.getItemQuantity(0, 0, 0), -1);
    EXPECT_EQ(manager.getItemQuantity(0, 0, 1), 0);
    EXPECT_EQ(manager.getInventory(0, 0)->getItemStatus(0), eItemStatusEquipped);
    EXPECT_EQ(manager.getInventory(0, 0)->getItemStatus(1), eItemStatusAvailable);
    EXPECT_STREQ(manager.getInventoryName(0, 1), "Rods");
    EXPECT_STREQ(manager.getSystem(0)->getInventoryName(0), "Lures");
}

TEST_F(PropsCatalogue, UnlockAndResetGoThroughEveryLevel) {
    CInventorySystem* tackle = manager.getSystem(0);
    CInventory* lures = manager.getInventory(0, 0);
    lures->lockItem(1);
    manager.unlockItem(0, 0, 1);
    EXPECT_EQ(lures->getItemStatus(1), eItemStatusAvailable);
    lures->lockItem(1);
    tackle->unlockItem(0, 1);
    EXPECT_EQ(lures->getItemStatus(1), eItemStatusAvailable);
    // Unlocking leaves an equipped entry equipped.
    manager.unlockItem(0, 0, 0);
    EXPECT_EQ(lures->getItemStatus(0), eItemStatusEquipped);

    EXPECT_EQ(manager.setItemQuantity(0, 0, 1, 5), 1);
    manager.activateItem(0, 0, 1);
    manager.resetItem(0, 0, 1);
    EXPECT_EQ(lures->getItemQuantity(1), 0);
    EXPECT_EQ(lures->getItemStatus(1), eItemStatusAvailable);
    EXPECT_EQ(tackle->setItemQuantity(0, 1, 7), 1);
    tackle->resetItem(0, 1);
    EXPECT_EQ(lures->getItemQuantity(1), 0);
    // The system adds entries to its inventories.
    EXPECT_EQ(tackle->addItem(1, item("Shad A"), eItemStatusLocked, 4), 1);
    EXPECT_EQ(tackle->getItemQuantity(1, 1), 4);
    EXPECT_EQ(tackle->getItemIndex(1, "shad a"), 1);
    EXPECT_EQ(tackle->getActiveItem(1), 0);
}

TEST_F(PropsCatalogue, MaterialReferencesAreDroppedOnceEitherWay) {
    CItem* shadA = item("Shad A");
    CMaterial* material = shadA->getMaterial(0);
    ASSERT_NE(material, nullptr);
    // Shad A's and Shad B's.
    EXPECT_EQ(references(material), 2);
    EXPECT_EQ(item("Shad B")->getMaterial(0), material);

    shadA->deleteMaterial(true);
    EXPECT_EQ(shadA->getMaterial(0), material) << "the pointer is kept";
    EXPECT_EQ(references(material), 1);
    shadA->deleteMaterial(true);
    shadA->deleteMaterial(false);
    EXPECT_EQ(references(material), 1) << "each reference goes once";
    EXPECT_EQ(shadA->getMaterial(0), nullptr);

    DynamicString error;
    CStrList warnings;
    EXPECT_EQ(shadA->setup(error, warnings, false), 1);
    EXPECT_EQ(shadA->getMaterial(0), material);
    EXPECT_EQ(references(material), 2);
    // A kept pointer without its reference takes one again on the next set-up.
    shadA->deleteMaterial(true);
    EXPECT_EQ(shadA->setup(error, warnings, false), 1);
    EXPECT_EQ(references(material), 2);
    // The items release theirs with the catalogue.
    manager.unloadCatalogue();
    EXPECT_EQ(CMaterialCache::findByName("prop_shad.mat"), nullptr) << "the last reference went";
}

TEST_F(PropsCatalogue, FreedModelsAreSetUpAgainForTheOwnedItemsOrForAll) {
    CItem* shadA = item("Shad A");
    CItem* shadB = item("Shad B");
    CBaseItem* rod = item("Rig Rod")->getBaseItem();
    manager.unloadAllItems();
    // The tackle box's materials go, its models are freed, the marks stay.
    EXPECT_EQ(shadA->getMaterial(0), nullptr);
    EXPECT_EQ(shadB->getMaterial(0), nullptr);
    EXPECT_EQ(rod->skinnedModel.getModelPtr(), nullptr);
    EXPECT_TRUE(rod->cached);
    EXPECT_TRUE(shadA->getBaseItem()->cached);

    // The owned ones come back: Shad A (unlimited) and the rod (one); Shad B
    // (none left) stays without its material.
    manager.loadOwnedtems();
    EXPECT_NE(shadA->getMaterial(0), nullptr);
    EXPECT_EQ(shadB->getMaterial(0), nullptr);
    ASSERT_NE(rod->skinnedModel.getModelPtr(), nullptr) << "a freed model is set up again";
    EXPECT_EQ(rod->skinnedModel.channels[0].animation, 1);
    EXPECT_FALSE(rod->modelFreed);

    manager.unloadAllItems();
    manager.reloadAll();
    EXPECT_NE(shadA->getMaterial(0), nullptr);
    EXPECT_NE(shadB->getMaterial(0), nullptr);
    EXPECT_NE(rod->skinnedModel.getModelPtr(), nullptr);
    EXPECT_EQ(references(shadA->getMaterial(0)), 2);
}

TEST_F(PropsCatalogue, ReplacingANameNotInTheCatalogueChangesNothing) {
    CItem* stranger = new CItem("Stranger", item("Shad A")->getBaseItem(), nullptr, 1.0, "");
    EXPECT_FALSE(manager.replaceFullArrayItem("Nobody", stranger));
    EXPECT_EQ(manager.getFullArrayCount(), 3);
    EXPECT_EQ(manager.getFullArrayItem("Stranger"), nullptr);
    CItem* old = item("shad b");
    EXPECT_TRUE(manager.replaceFullArrayItem("SHAD B", stranger));
    EXPECT_EQ(manager.getFullArrayItem(1), stranger) << "in the same place";
    delete old;
    // An item without a model name is kept unset; without a name nothing is made.
    EXPECT_EQ(manager.addFullArrayItem(nullptr, "LURES\\PROP_SHAD.smf", 0, nullptr, false, 1.0, "", 0),
              nullptr);
    const char materials[kItemMaxMaterials][kItemTextSize] = {};
    CItem* bare = manager.addFullArrayItem("Bare", "", 0, materials, false, 1.0, "", 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(manager.getFullArrayItem(3), bare);
    EXPECT_FALSE(bare->getBaseItem()->cached);
}

// --- the level loop --------------------------------------------------------------------------

// Loads nothing: records what the equipment looks like in each level.
class CEquipmentLoopGame : public CGame {
public:
    bool loadLevel(const char* name, String&) override {
        parseGameMode(name);
        return true;
    }
    bool getReady(CStrList&, CStrList&) override { return true; }
    void unloadLevel() override {}
    void gameLoop() override {
        if (wiiIsThreadedLoadIndicatorRunning()) wiiEndThreadedLoadIndicator();
        passes.push_back({isMenuLevel(), gInvManager->getFullArrayItem("Shad B")->getMaterial(0) != nullptr,
                          gInvManager->getFullArrayItem("Rig Rod")->getBaseItem()->modelFreed});
        const size_t pass = passes.size() - 1;
        gLevelToLoad[0] = 0;
        if (pass + 1 < next.size())
            std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", next[pass + 1]);
        else
            gSaveGameId = 5; // a stale restart id ends the loop
    }
    struct SPass {
        bool menu, spareLureMaterial, rodFreed;
    };
    std::vector<SPass> passes;
    std::vector<const char*> next;
};

TEST(EquipmentLevelLoop, MenuLevelsSetUpEveryItemAndPlayLevelsTheOwnedOnes) {
    bindRenderer();
    if (!gScratchMemory) initScratchMemory();
    testsupport::TestDisc disc{"equiploop"};
    for (const auto& [name, tex] : testsupport::startupTextureFiles())
        disc.write(("art/" + name).c_str(), tex);
    for (const auto& [path, bytes] : testsupport::propsCatalogueFiles()) disc.write(path.c_str(), bytes);
    disc.mount();
    CInventoryManager manager;
    ASSERT_EQ(readInto(manager, propsCatalogue()), 1);
    CInventoryManager* saved = gInvManager;
    gInvManager = &manager;
    gSaveGameId = gCheckpointId = -1;
    CEquipmentLoopGame game;
    game.next = {"MAINMENU_OUTDOOR.lvl", "TESTLAKE_QUICK.lvl", "MAINMENU_OUTDOOR.lvl"};
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", game.next[0]);
    game.firstLevel = true;
    game.loadStateAndRun();
    gInvManager = saved;
    gLevelToLoad[0] = 0;
    gSaveGameId = -1;
    ASSERT_EQ(game.passes.size(), 3u);
    // The play level freed the tackle box and set up the owned items only: the
    // spare lure (none left) has no material; every model is back.
    const struct { bool menu, spareLureMaterial; } expected[] = {{true, true}, {false, false}, {true, true}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(game.passes[i].menu, expected[i].menu);
        EXPECT_EQ(game.passes[i].spareLureMaterial, expected[i].spareLureMaterial);
        EXPECT_FALSE(game.passes[i].rodFreed);
    }
}

} // namespace
} // namespace game_equipment_test
