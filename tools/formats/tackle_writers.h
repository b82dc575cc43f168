// The tackle's models: a skinned rod (a three-bone chain ending in the tip
// bone "Bone_Tip", the tag "Reel" and the bend animation "rod_bend_forward"),
// the reel and the lure as small static boxes, and the drop-shot sinker
// "LURES\DRP_SINKER.smf". Each file is given by its disc path, for tests and
// the sample disc alike. No test framework here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct TackleModelOptions {
    // The models' names as the catalogue gives them; each file is written
    // where its model cache looks the name up.
    std::string rod = "RODS\\ROD.smd";
    std::string reel = "REELS\\REEL.smf";
    std::string lure = "LURES\\SHAD.smf"; // empty: the lure's model comes from elsewhere
    // Pieces the rod's set-up needs, each left out on request.
    bool tipBone = true;
    bool reelTag = true;
    bool bendAnimation = true;
    bool sinker = true;
};

// The rod's tip in its model's rest pose (feet along the rod).
constexpr float kTackleRodLength = 6.0f;

std::vector<std::pair<std::string, std::string>> tackleModelFiles(const TackleModelOptions& options = {});

} // namespace testsupport
