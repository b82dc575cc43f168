// The player's inventory. So far the dump area that a profile's record
// carries, taken and given back whole.
#pragma once

#include <cstdint>

class CInventoryManager {
public:
    static constexpr int kDumpSize = 6240; // 312 entries of five int32

    // Resets every owned item; the dump area keeps its bytes.
    void resetInventory();
    // Writes the owned items into the dump area.
    void DumpInventoryToFile();
    // Applies the dump area; 1, or 0 when an entry is refused.
    int loadInventorySaveGame();

    uint8_t dumpArea[kDumpSize] = {};
    int32_t resets = 0; // resetInventory calls so far
};

extern CInventoryManager* gInventoryManager;
