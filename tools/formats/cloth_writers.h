// Writer of the cloth and bone-simulation text files (".jug"), in the layout
// of any version: the fields a version does not store are left out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct JugBone {
    std::string name;  // the name line (a comment in versions 2 to 7)
    int32_t index = 0; // the skeleton index (versions below 8)
    float stiffness = 0.0f, damping = 0.98f, gravity = 32.0f, inertia = 0.0f;
    int32_t collide = 0;
    std::array<float, 3> tip{0, 0, 0};
    int32_t reservedFlag = 0;
    float radius = 0.0625f;
    float pitchMin = -9999.9f, pitchMax = 9999.9f, headingMin = -9999.9f, headingMax = 9999.9f;
    float groundFriction = 0.5f, reservedFactor = 0.75f;
    int32_t limitAngles = 0;
    int32_t collideMidpoints = 0;
    float midpointRadius = 0.0625f;
};

struct JugShape {
    std::string bone;
    float radiusA = 0.5f, radiusB = 0.5f;
    std::array<float, 3> offset{0, 0, 0};
    float pitch = 0.0f, bank = 0.0f, heading = 0.0f;
    float lengthOverride = 0.0f;
};

struct JugLink {
    int32_t a = 0, b = 0;     // simulated bone indices (below version 13)
    std::string nameA, nameB; // bone names (from version 13)
    float restLength = 0.0f;
};

struct JugFile {
    int32_t version = 16;
    std::vector<JugBone> bones;
    std::vector<JugShape> shapes; // version 6 and above
    std::vector<JugLink> links;   // version 9 and above
    int32_t hairPose = 0;         // version 15 and above
    float linkLengthScale = 1.0f; // version 16 and above
};

// The text of the file; each record in its version's line layout.
std::string buildJugFile(const JugFile& file);

// The parameter line of one bone in the version's layout (without the newline).
std::string jugBoneLine(int version, const JugBone& bone);

} // namespace testsupport
