// A catalogue written by the shared writer and read into an inventory manager
// that stands in for the game's for the object's life.
#pragma once

#include <string>

#include "game/CInventory.h"
#include "tools/formats/catalogue_writers.h"

namespace testsupport {

class CTestCatalogue {
public:
    explicit CTestCatalogue(const CatalogueDesc& desc);
    ~CTestCatalogue();
    CTestCatalogue(const CTestCatalogue&) = delete;
    CTestCatalogue& operator=(const CTestCatalogue&) = delete;

    // Check before use: a refused file leaves the reason in error().
    bool loaded() const { return ok; }
    const std::string& error() const { return why; }
    CInventoryManager& manager() { return inventory; }

private:
    CInventoryManager inventory;
    CInventoryManager* saved;
    bool ok = false;
    std::string why;
};

} // namespace testsupport
