// The player's inventory.

#include "game/CInventory.h"

namespace {
CInventoryManager theInventoryManager;
} // namespace

CInventoryManager* gInventoryManager = &theInventoryManager;

void CInventoryManager::resetInventory() {
    ++resets;
}

void CInventoryManager::DumpInventoryToFile() {}

int CInventoryManager::loadInventorySaveGame() {
    return 1;
}
