// The programs' tests on the sample disc: the disc built by its tool into a
// temporary folder of the test's own (removed however the process ends), and
// runs of the program on it, each with its own output folder and event log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class SampleDiscTest : public testing::Test {
protected:
    // Builds the disc into "<folder>/disc", the folder named after `tag`.
    void buildDisc(const char* tag);
    // Runs the program on the disc for that many game frames, its output
    // folder "<folder>/out-<name>" and its event log "<folder>/<name>.log",
    // replaying the input timeline when one is named, with the further
    // "NAME=value" settings; expects exit status 0 and returns the event log.
    std::string run(const std::string& name, const std::string& frames, const std::string& input = "",
                    const std::vector<std::string>& more = {});
    // Rewrites the built disc's automation to go to the props level after a
    // second and to outlast the run: the props level's get-ready warning, at
    // its load and at its checkpoint's reload, is then only reported, and no
    // box waits for a key.
    void goStraightToThePropsLevel();
    // The settings that log the disc's reads to the event log and the given
    // frames' graphics commands to "<folder>/<name>.gx".
    std::vector<std::string> discAndGxLog(const std::string& name, const std::string& frames) const;
    // The last lines of what the last run printed, for a failure's message.
    std::string outputTail() const;

    std::string folder;
    std::string output; // what the last run printed
    int status = -1;    // the last run's exit status
};

// The get-ready warning the props level gives at each of its loads: its
// second spinner's model has no collision part.
inline constexpr const char* kPropsLevelWarning =
    "Actor 'Spinner2': sample_drum.smf does not have a 'collision' part!  Forcing box collision.";

// The event log without the props level's get-ready reports that hold that
// warning alone, so that a test can still find any other get-ready report.
std::string withoutThePropsLevelsWarning(std::string log);

// A point of the GX record, as a call gives it.
struct SPoint {
    float x, y, z;
};

// A skinned node of a frame's GX record: its packets (each the position array
// set to its skinned vertices, then the part's box list called; a node's
// packets follow one another and the next node first loads its own
// transform), its origin in view space (its transform, view and model, takes
// the model's origin there), and whether that origin lies inside the
// picture: before the camera, and within the window's edges by the
// projection in force.
struct SSkinnedNode {
    int packets = 0;
    SPoint origin{};
    bool originInPicture = false;
};

// A presented frame's record in a GX log (from its line "frame N (thread):
// ..." to the next frame's): its skinned nodes, and the fishing line's
// segments (a strip of two vertices each: its first vertex, then its second)
// in the world's coordinates, with the view matrix they are drawn through
// (three rows of four; empty when the frame draws no line).
struct SFrameRecord {
    int frame = 0;
    std::vector<SSkinnedNode> nodes;
    std::vector<std::pair<SPoint, SPoint>> line;
    std::vector<float> lineView;
};
std::vector<SFrameRecord> frameRecords(const std::string& gxPath);

} // namespace testsupport
