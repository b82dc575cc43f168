// A test catalogue in the game's place.

#include "tests/support/test_catalogue.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "tests/support/props_fixture.h"

namespace testsupport {

CTestCatalogue::CTestCatalogue(const CatalogueDesc& desc) : saved(gInvManager) {
    // Only an item whose model sets up is kept: the models go into the caches,
    // and skinned ones pose on the scratch stack as they set up.
    if (!gScratchMemory) initScratchMemory();
    cacheCatalogueModels(desc);
    const std::string bytes = buildCatalogueFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool badVersion = false;
    ok = inventory.readCatalogue(in, error, badVersion) == 1;
    if (!ok) why = error.c_str() ? error.c_str() : "the catalogue was refused";
    gInvManager = &inventory;
}

CTestCatalogue::~CTestCatalogue() {
    gInvManager = saved;
}

} // namespace testsupport
