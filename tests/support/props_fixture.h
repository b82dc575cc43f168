// Fixtures of the equipment and the small placed actors: the models a
// catalogue names, put into the model caches by name (static ones as boxes,
// skinned ones as the test rig), and a catalogue of static and skinned items
// with one whose model is nowhere.
#pragma once

#include <string>
#include <vector>

#include "tools/formats/catalogue_writers.h"

namespace testsupport {

// Caches every model the catalogue names except those left out (missing, or
// read from a disc) and those the mounted disc holds: a static model as a
// small box, a skinned one as the test rig (its skeleton with two
// animations). False when a cache refuses one.
bool cacheCatalogueModels(const CatalogueDesc& desc, const std::vector<std::string>& leaveOut = {});

// The model no cache is given by the props catalogue.
inline constexpr const char* kMissingItemModel = "LURES\\NOWHERE.smf";

// Four static and skinned items: "Shad A" and "Shad B" share the static model
// "LURES\PROP_SHAD.smf" (one material), "Rig Rod" is skinned
// ("RODS\PROP_ROD.dfm"), "Ghost Lure" names the missing model and sits between
// them; a tackle box with every item owned (the ghost's entry too, quantity 2)
// and "Shad B" at quantity 0, a shop holding "Rig Rod".
CatalogueDesc propsCatalogue();

} // namespace testsupport

namespace testsupport {

// The disc files of the props catalogue by disc path, without the missing
// model: the static model as a box ("models\LURES\PROP_SHAD.smb"), its
// material ("materials\prop_shad.mat.mtb"), and the skinned rod as the test
// rig (the model, its skeleton and two animations).
std::vector<std::pair<std::string, std::string>> propsCatalogueFiles();

} // namespace testsupport

namespace testsupport {

// The GPS device's rig (tools/formats gpsRigModel and gpsRigSkeleton) in the
// skinned caches under "GPS_FF_MESH.dfm"; with withoutBone, that screen bone
// is missing. Drops whatever rig the caches held before (the skeletal system
// must be started). False when a cache refuses it.
bool cacheGpsRig(const char* withoutBone = nullptr);

} // namespace testsupport
