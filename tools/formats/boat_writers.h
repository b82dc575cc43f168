// The lake's boat and props as files: the boat's skinned hull (its box places
// the hull points; seats, bones and the fishing-seat variable), and small
// static props (a buoy, a drifting log, a weed sprig), each a box with a
// collision part of the same box. Each file is given by its disc path, for
// tests and the sample disc alike. No test framework here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/formats/model_writers.h"

namespace testsupport {

// The hull's box in the model (feet): 6 wide, 3 high with the deck 2 ft
// above the model's origin, 16 long with the bow along +z.
constexpr float kBoatRigHullMin[3] = {-3.0f, -1.0f, -8.0f};
constexpr float kBoatRigHullMax[3] = {3.0f, 2.0f, 8.0f};

// Where the rig's seats lie in the model: the driver's seat by the console,
// the fishing seat on the bow deck, the claiming spot amidships.
constexpr float kBoatRigSeat[3] = {1.0f, 1.0f, -4.0f};
constexpr float kBoatRigFishingSeat[3] = {0.0f, 1.5f, 5.0f};
constexpr float kBoatRigClaiming[3] = {0.0f, 1.0f, 0.0f};

struct BoatRigOptions {
    // The model's name as the boat carries it ("<folders>\<stem>.bfm" or
    // ".dfm"); the skinned model is written as "skeletal\<name>.bfm" and its
    // skeleton as "skeletal\<stem>.skb".
    std::string model = "SKELETAL\\BOAT.bfm";
    bool fishingSweep = true; // the "FishingSweep" variable
    bool engineBones = true;  // "Bone_Engine_Back", "Bone_Steering", "Bone_Back_Propeller"
};

// The boat rig: bones "Boat_root", "Bone_Engine_Back" (at the transom),
// "Bone_Back_Propeller" (below it) and "Bone_Steering" (at the console); the
// variable "FishingSweep" (-20 to 20 degrees); the animations "bind",
// "boat_trolling", "boat_trolling_up" and "m_angler_aiming"; the tags "Seat",
// "Fishing" and "Claiming" on the root bone; a hull part spanning the hull's
// box, the other bones' parts inside it.
std::vector<std::pair<std::string, std::string>> boatRigFiles(const BoatRigOptions& options = {});

// The twelve triangles of the box lo..hi, each wound to face out.
CollisionMeshDesc boxCollisionMesh(const float lo[3], const float hi[3]);

// A static box model from lo to hi: one drawn part `part` on one plain
// material, and with `collisionPart` a collision part "<part>_box" of the
// same box.
SmbModel boxPropModel(const char* part, const float lo[3], const float hi[3], bool collisionPart);

// The lake's static props, by disc path: the buoy "PROPS\BUOY.smf" (a post
// 1.5 ft wide standing 4 ft above its origin and 2 ft below), the drifter's
// default log "NATURAL\BEACHWOOD_A.smf" (6 ft long, 1 ft thick) and the weed
// patch's default sprig "TREES\HYDRILLA.smf" (a blade 0.5 ft wide, 3 ft
// high), each with its collision part.
std::vector<std::pair<std::string, std::string>> lakePropModelFiles();

// The buoy's model name, as a level names it.
constexpr const char* kBuoyModelName = "PROPS\\BUOY.smf";

} // namespace testsupport
