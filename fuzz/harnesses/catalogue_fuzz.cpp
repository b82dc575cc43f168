// Fuzz harness body and seeds of the equipment catalogue.

#include "fuzz/harnesses/catalogue_fuzz.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "game/CInventory.h"
#include "render/model.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/catalogue_writers.h"
#include "tools/formats/model_writers.h"

namespace testsupport {

namespace {

// The sample catalogue's static models as small boxes, so that the reader
// keeps those items; its skinned models and every other name fail to set up,
// and their items are left out.
void cacheStaticSampleModels() {
    CModelCache::init();
    const float lo[3] = {-0.1f, -0.1f, -0.1f}, hi[3] = {0.1f, 0.1f, 0.1f};
    const std::string bytes = buildSmb(boxPropModel("item", lo, hi, false));
    for (const CatalogueItemDesc& item : sampleCatalogue().items) {
        if (item.skinned || CModelCache::findByName(item.model.c_str())) continue;
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        CModelCache::loadPackageChunk(item.model.c_str(), in, false, error);
    }
}

} // namespace

int runCatalogueFuzzHarness(const uint8_t* data, size_t size) {
    cacheStaticSampleModels();
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    bool badVersion = false;
    CInventoryManager manager;
    const int ok = manager.readCatalogue(in, error, badVersion);
    if (!ok) {
        if (!error.c_str() || !error.c_str()[0]) return 1; // a refusal always says why
        if (manager.getSystemCount() != 0 || manager.getFullArrayCount() != 0) return 2; // and keeps nothing
        return 0;
    }
    // Every item may be left out (no model sets up), never the systems.
    if (badVersion || manager.getSystemCount() < 1) return 3;
    for (int i = 0; i < manager.getFullArrayCount(); ++i) {
        const CItem* item = manager.getFullArrayItem(i);
        // Only an item that set up is kept (one without a model name stays unset).
        if (!item->getBaseItem()->cached && item->getModelName()[0]) return 8;
    }
    manager.resetInventory();
    if (manager.dumpEntryCount > CInventoryManager::kMaxDumpEntries) return 4;
    for (int s = 0; s < manager.getSystemCount(); ++s) {
        for (int v = 0; v < manager.getInventoryCount(s); ++v) {
            const int active = manager.getActiveItem(s, v);
            if (active >= manager.getItemCount(s, v)) return 5;
            for (int i = 0; i < manager.getItemCount(s, v); ++i) {
                CItem* item = manager.getItem(s, v, i);
                if (!item || manager.getItemIndex(s, v, item->getName()) < 0) return 6;
                if (item->getKind() == eItemLure) {
                    CItemLure* lure = static_cast<CItemLure*>(item);
                    lure->buildAttraction(CItemLure::eWaterNormal, CItemLure::eWeatherNormal, eRodActionFast,
                                          eReelSpinning);
                    lure->getAttraction(i % 14 - 1, CItemLure::eFishSizeLarge, CItemLure::eRetrieveFast);
                }
                item->getMaterialMatch("shad_body.mat");
            }
        }
    }
    manager.DumpInventoryToFile();
    if (manager.loadInventorySaveGame() != 1) return 7; // its own dump always applies
    return 0;
}

std::vector<std::string> catalogueSeedCorpus() {
    const CatalogueDesc good = sampleCatalogue();
    std::vector<std::string> files{buildCatalogueFile(good)};
    CatalogueDesc oldVersion = good;
    oldVersion.version = 1;
    files.push_back(buildCatalogueFile(oldVersion));
    CatalogueDesc unknownKind = good;
    unknownKind.items[1].kind = 7;
    files.push_back(buildCatalogueFile(unknownKind));
    for (const CatalogueCorruption& c : catalogueCorruptions(good))
        files.push_back(buildCatalogueFile(c.desc));
    // Records whose models fail: a missing static model between two good
    // records, and skinned models (never cached here), each read past whole.
    CatalogueDesc missingModel = good;
    CatalogueItemDesc ghost = good.items[0];
    ghost.name = "Ghost Shad";
    ghost.model = "LURES\\NOWHERE.smf";
    missingModel.items.insert(missingModel.items.begin() + 1, ghost);
    missingModel.systems[0].inventories[3].entries.push_back({"Ghost Shad", 0, 1});
    files.push_back(buildCatalogueFile(missingModel));
    // Records with models and materials: every item names four materials
    // (one shared by two items), and one names five, past the four kept.
    CatalogueDesc materials = good;
    for (size_t i = 0; i < materials.items.size(); ++i) {
        CatalogueItemDesc& item = materials.items[i];
        item.materials = {"shared_body.mat", "part_" + std::to_string(i) + "_a.mat",
                          "part_" + std::to_string(i) + "_b.mat", "eye.mat"};
    }
    materials.items[0].materials.push_back("fifth.mat");
    files.push_back(buildCatalogueFile(materials));
    CatalogueDesc allSkinned = good;
    for (CatalogueItemDesc& item : allSkinned.items) item.skinned = true;
    files.push_back(buildCatalogueFile(allSkinned));
    return withDamage(files);
}

void writeCatalogueSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "catalogue", catalogueSeedCorpus());
}

} // namespace testsupport
