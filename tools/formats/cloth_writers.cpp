// Writer of the cloth and bone-simulation text files (".jug").

#include "tools/formats/cloth_writers.h"

#include <cstdio>

namespace testsupport {

namespace {

// Floats written so that they read back exactly.
std::string num(float f) {
    // Nine significant digits are enough to tell any two floats apart. The longest result, such as
    // -3.40282347e+38, is far shorter than the buffer.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f));
    return buffer;
}

std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
    return out;
}

} // namespace

// Below version 8 the line starts with the skeleton index; from version 8 it has none, and the
// name line above it identifies the bone. The tip is already three comma-separated fields when it
// is joined.
std::string jugBoneLine(int v, const JugBone& b) {
    const std::string i = std::to_string(b.index);
    const std::string tip = num(b.tip[0]) + "," + num(b.tip[1]) + "," + num(b.tip[2]);
    const std::string collide = std::to_string(b.collide);
    const std::string flag = std::to_string(b.reservedFlag);
    if (v < 3) return join({i, num(b.stiffness), num(b.damping)});
    if (v == 3) return join({i, num(b.stiffness), num(b.damping), num(b.gravity)});
    if (v == 4) return join({i, num(b.stiffness), num(b.damping), num(b.gravity), tip});
    // Inertia goes in before the tip, and version 6 puts the collide field there as well, so these
    // layouts can't be made by appending to the previous one.
    if (v == 5) return join({i, num(b.stiffness), num(b.damping), num(b.gravity), num(b.inertia), tip});
    if (v == 6)
        return join({i, num(b.stiffness), num(b.damping), num(b.gravity), num(b.inertia), collide, tip});
    if (v == 7)
        return join(
            {i, num(b.stiffness), num(b.damping), num(b.gravity), num(b.inertia), collide, tip, flag});
    // From version 8 the line only grows at its end, so the tests below add up: 9 values in
    // versions 8 and 9, 10 in version 10, 16 in 11, 17 in 12 and 13, and 19 from 14.
    std::vector<std::string> f{
        num(b.stiffness), num(b.damping), num(b.gravity), num(b.inertia), collide, tip, flag};
    if (v >= 10) f.push_back(num(b.radius));
    if (v >= 11)
        for (float x :
             {b.pitchMin, b.pitchMax, b.headingMin, b.headingMax, b.groundFriction, b.reservedFactor})
            f.push_back(num(x));
    if (v >= 12) f.push_back(std::to_string(b.limitAngles));
    if (v >= 14) {
        f.push_back(std::to_string(b.collideMidpoints));
        f.push_back(num(b.midpointRadius));
    }
    return join(f);
}

// Sections a version lacks are left out whole, count included, while a section it has is written
// with a count of 0 when empty. The order of the sections is fixed.
std::string buildJugFile(const JugFile& file) {
    const int v = file.version;
    std::string out = "// version\n" + std::to_string(v) + "\n";
    out += "// simulated bones\n" + std::to_string(file.bones.size()) + "\n// name, then parameters\n";
    for (const JugBone& b : file.bones) {
        // In versions 2 to 7 the name is only a comment, as the index on the next line tells which
        // bone is meant.
        out += (v >= 2 && v <= 7 ? "// " + b.name : b.name) + "\n";
        out += jugBoneLine(v, b) + "\n";
    }
    if (v >= 6) {
        out += "// collision shapes\n" + std::to_string(file.shapes.size()) + "\n";
        for (const JugShape& s : file.shapes)
            out += "\"" + s.bone + "\"," + num(s.radiusA) + "," + num(s.radiusB) + ", " + num(s.offset[0]) +
                   "," + num(s.offset[1]) + "," + num(s.offset[2]) + ", " + num(s.pitch) + "," + num(s.bank) +
                   "," + num(s.heading) + ", " + num(s.lengthOverride) + "\n";
    }
    if (v >= 9) {
        out += "// links\n" + std::to_string(file.links.size()) + "\n";
        // Below version 13 a link gives its ends as bare indices, from 13 as quoted bone names, so
        // the caller must fill the pair that fits the version.
        for (const JugLink& l : file.links)
            out += (v < 13 ? std::to_string(l.a) + "," + std::to_string(l.b)
                           : "\"" + l.nameA + "\",\"" + l.nameB + "\"") +
                   "," + num(l.restLength) + "\n";
    }
    if (v >= 15) out += "// hair pose\n" + std::to_string(file.hairPose) + "\n";
    if (v >= 16) out += "// link length scale\n" + num(file.linkLengthScale) + "\n";
    return out;
}

} // namespace testsupport
