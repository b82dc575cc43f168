// The equipment and props fixtures.

#include "tests/support/props_fixture.h"

#include "core/scratch.h"

#include <cstring>
#include <set>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/dosio.h"
#include "core/qestream_memory.h"
#include "tests/support/prop_rig.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/skeletal_writers.h"

namespace testsupport {

namespace {

// Feeds generated models to the caches through their package handlers, so a catalogue's items or
// the GPS device can be set up without files, and describes a props catalogue together with the
// disc files that would serve it. For each distinct model name the catalogue loader skips what the
// caller leaves out or the disc already holds, then caches a box or the skinned rig. The rig goes
// in from the bottom up: animations, skeleton, then the model, whose presence in its cache decides
// the result. The catalogue and its file list must agree on names, since the tests may take the
// models from either route.
bool cacheRig(const std::string& model) {
    const std::pair<const char*, std::string> animations[] = {
        {"idle.ani", buildAnimation(sampleIdleAnimation())},
        {"walk.ani", buildAnimation(sampleWalkAnimation())}};
    for (const auto& [name, bytes] : animations) {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        CSkeletalAnimationFileCache::packageHandler__ani(0, name, in);
    }
    const BfmModel rig = sampleRigModel();
    const std::string skeleton = buildSkeleton(sampleRigSkeleton());
    CInStreamMemory skeletonIn(skeleton.data(), static_cast<int>(skeleton.size()));
    CSkeletonCache::packageHandler__skl(0, rig.skeleton.c_str(), skeletonIn);
    const std::string bytes = buildSkinnedModel(rig);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CDeformableModelCache::packageHandler__dfm(0, model.c_str(), in);
    return CDeformableModelCache::findByName(model.c_str()) != nullptr;
}

// Whether the mounted disc holds the model's file where its cache looks.
bool onDisc(const std::string& model, bool skinned) {
    // The catalogue's extension is swapped for the one used on disc, so the rod is sought as
    // "skeletal\RODS\PROP_ROD.bfm", the path propsCatalogueFiles gives it.
    const std::string path = skinned ? "skeletal\\" + modelNameWithExtension(model, ".bfm")
                                     : "models\\" + modelNameWithExtension(model, ".smb");
    CInStreamFile in;
    if (!in.open(path.c_str(), eFileModeBinary)) return false;
    in.close();
    return true;
}

} // namespace

bool cacheCatalogueModels(const CatalogueDesc& desc, const std::vector<std::string>& leaveOut) {
    // Skinned items pose on the scratch stack as the catalogue sets them up;
    // the program makes it at start-up.
    if (!gScratchMemory) initScratchMemory();
    // Seeding the set with the left-out names lets one failed insert cover both cases: a model to
    // leave out and one already dealt with.
    std::set<std::string> done(leaveOut.begin(), leaveOut.end());
    for (const CatalogueItemDesc& item : desc.items) {
        // In the props catalogue Shad A's model is inserted and cached, and Shad B, naming the
        // same model, is skipped here. An item without a model is passed over and does not count
        // as a failure.
        if (item.model.empty() || !done.insert(item.model).second) continue;
        // A disc's own model stands as it is.
        if (onDisc(item.model, item.skinned)) continue;
        const bool ok = item.skinned ? cacheRig(item.model)
                                     : cacheBoxModel(item.model.c_str(), CVector(-0.1f, -0.1f, -0.1f),
                                                     CVector(0.1f, 0.1f, 0.1f), false);
        // Models cached before the failure stay in their caches.
        if (!ok) return false;
    }
    return true;
}

CatalogueDesc propsCatalogue() {
    CatalogueDesc d;
    CatalogueItemDesc shadA;
    shadA.kind = 0;
    shadA.name = "Shad A";
    shadA.price = 4.5;
    shadA.description = "A shad.";
    shadA.model = "LURES\\PROP_SHAD.smf";
    shadA.materials = {"prop_shad.mat"};
    // A copy of the first shad, so that apart from its name the missing model is the sole
    // difference between the two.
    CatalogueItemDesc ghost = shadA;
    ghost.name = "Ghost Lure";
    ghost.model = kMissingItemModel;
    CatalogueItemDesc shadB = shadA;
    shadB.name = "Shad B";
    shadB.price = 6.25;
    CatalogueItemDesc rod;
    rod.kind = 1;
    rod.name = "Rig Rod";
    rod.price = 20.0;
    rod.description = "A rod.";
    rod.model = "RODS\\PROP_ROD.dfm";
    rod.skinned = true;
    rod.rodAction = 2;
    d.items = {shadA, ghost, shadB, rod};
    CatalogueSystemDesc tackle{"Tackle Box", true, {}};
    // The last number is the quantity: 2 for the ghost, 0 for Shad B. Entries refer to items by
    // name, so these strings must match the names given above.
    tackle.inventories.push_back({"Lures", {{"Shad A", 1, -1}, {"Ghost Lure", 0, 2}, {"Shad B", 0, 0}}});
    tackle.inventories.push_back({"Rods", {{"Rig Rod", 1, 1}}});
    CatalogueSystemDesc shop{"Shop", false, {}};
    shop.inventories.push_back({"Rods", {{"Rig Rod", 0, -1}}});
    d.systems = {tackle, shop};
    return d;
}

std::vector<std::pair<std::string, std::string>> propsCatalogueFiles() {
    // The same extents as the box cacheCatalogueModels makes, so the static model has one size
    // whether it comes from disc or from memory.
    const float lo[3] = {-0.1f, -0.1f, -0.1f}, hi[3] = {0.1f, 0.1f, 0.1f};
    // The ghost's model has no entry here, which keeps it missing on a disc built from this list.
    std::vector<std::pair<std::string, std::string>> files = {
        {"models\\LURES\\PROP_SHAD.smb", buildSmb(boxPropModel("shad", lo, hi, false))},
        {"materials\\prop_shad.mat.mtb", buildMtb(MtbMaterial{})},
        {"skeletal\\RODS\\PROP_ROD.bfm", buildSkinnedModel(sampleRigModel())},
        {"skeletal\\rig.skb", buildSkeleton(sampleRigSkeleton())},
        {"animations\\idle.ani", buildAnimation(sampleIdleAnimation())},
        {"animations\\walk.ani", buildAnimation(sampleWalkAnimation())},
    };
    return files;
}

bool cacheGpsRig(const char* withoutBone) {
    // The old rig has to go first: a model left under the same name could satisfy the lookup at
    // the end even if the new one were refused. Models are dropped before skeletons, so a skeleton
    // that only a dropped model was using can go too.
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    // A null withoutBone asks for the complete skeleton; the model is built the same way in both
    // cases.
    const std::string skb = buildSkeleton(gpsRigSkeleton(withoutBone));
    CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
    CSkeletonCache::packageHandler__skl(0, "gps.skl", skeletonIn);
    const std::string bfm = buildSkinnedModel(gpsRigModel());
    CInStreamMemory in(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModelCache::packageHandler__dfm(0, "GPS_FF_MESH.dfm", in);
    return CDeformableModelCache::findByName("GPS_FF_MESH.dfm") != nullptr;
}

} // namespace testsupport
