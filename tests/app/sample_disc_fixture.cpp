// The programs' tests on the sample disc.

#include "tests/app/sample_disc_fixture.h"

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Builds the sample disc in a temporary folder, runs the program on it and reads back what the run
// wrote. buildDisc must come first, because it sets the folder that every later path starts from;
// run then leaves the exit status and the output in the fixture and returns the event log. When
// run is given the settings from discAndGxLog, frameRecords can parse the named .gx file
// afterwards, turning its command lines into one record per frame.
void SampleDiscTest::buildDisc(const char* tag) {
    folder = makeTempDir(tag);
    const ProgramRun built = runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/disc"});
    ASSERT_EQ(built.status, 0) << built.output;
}

std::string SampleDiscTest::run(const std::string& name, const std::string& frames, const std::string& input,
                                const std::vector<std::string>& more) {
    const std::string log = folder + "/" + name + ".log";
    std::vector<std::string> settings = {"KELVANE_DISC=" + folder + "/disc", "KELVANE_FRAMES=" + frames,
                                         "KELVANE_OUT=" + folder + "/out-" + name, "KELVANE_LOG=" + log};
    if (!input.empty()) settings.push_back("KELVANE_INPUT=" + input);
    settings.insert(settings.end(), more.begin(), more.end());
    const ProgramRun r = runProgram(KELVANE_PROGRAM, {}, settings);
    status = r.status;
    output = r.output;
    // A non-fatal check, since a fatal one cannot stand in a function that returns a value; the
    // log is returned even after a failed run. The output is stored before this, as outputTail
    // reads it.
    EXPECT_EQ(status, 0) << outputTail();
    return readFile(log);
}

void SampleDiscTest::goStraightToThePropsLevel() {
    static constexpr char kAutorun[] =
        "wait(time=1)\nloadLevel(levelname=SAMPLE_PROPS.lvl)\nwait(time=100)\n";
    // The size less one leaves the string's terminating zero out of the file.
    writeFile(folder + "/disc/autorun.txt", kAutorun, sizeof kAutorun - 1);
}

std::vector<std::string> SampleDiscTest::discAndGxLog(const std::string& name,
                                                      const std::string& frames) const {
    return {"KELVANE_DISC_LOG=1", "KELVANE_GX_LOG=" + folder + "/" + name + ".gx",
            "KELVANE_GX_FRAMES=" + frames};
}

std::string withoutThePropsLevelsWarning(std::string log) {
    // The warning box's report is three event lines: its title, the level's
    // line and the warning. Each such report is dropped whole.
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        // A last line without a newline ends at the log's size, which puts the next start past the
        // end and stops the loop.
        const size_t end = std::min(log.find('\n', at), log.size());
        lines.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    const auto says = [&lines](size_t i, const std::string& text) {
        // The bounds check lets a caller look one or two lines ahead at the log's end. Matching
        // only the ending ignores the fields before "report".
        return i < lines.size() && lines[i].ends_with("report   " + text);
    };
    std::string kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (says(i, "Warning") &&
            (says(i + 1, "Unable to get ready for level 'SAMPLE_PROPS.lvl'") ||
             says(i + 1, "Unable to get ready for level 'SAMPLE_PROPS.LVL'")) &&
            says(i + 2, kPropsLevelWarning)) {
            // Two here and one from the loop's own step pass over all three lines.
            i += 2;
            continue;
        }
        kept += lines[i] + "\n";
    }
    return kept;
}

std::string SampleDiscTest::outputTail() const {
    constexpr size_t kTail = 4000;
    return output.substr(output.size() > kTail ? output.size() - kTail : 0);
}

namespace {

bool startsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The numbers between a call's parentheses.
std::vector<float> arguments(const std::string& line) {
    std::vector<float> v;
    const size_t open = line.find('(');
    if (open == std::string::npos) return v;
    const char* p = line.c_str() + open + 1;
    for (char* end = nullptr;; p = end + 1) {
        const float f = std::strtof(p, &end);
        // No number was read, as with empty parentheses or a word; the values gathered so far are
        // returned.
        if (end == p) break;
        v.push_back(f);
        if (*end != ',') break;
    }
    return v;
}

} // namespace

std::vector<SFrameRecord> frameRecords(const std::string& gxPath) {
    std::ifstream in(gxPath);
    std::vector<SFrameRecord> frames;
    // The state in force, which carries over from frame to frame as the
    // GX's own does.
    std::vector<float> projection, transform;
    bool arraysSet = false, nodeOpen = false;
    int lineEnds = 0; // the line strip's vertices still to come
    for (std::string line; std::getline(in, line);) {
        int number = 0;
        if (std::sscanf(line.c_str(), "frame %d (", &number) == 1) {
            frames.emplace_back().frame = number;
            // A new frame has no nodes yet, so an open node carried over would make the packet
            // count below reach into an empty list.
            arraysSet = nodeOpen = false;
            lineEnds = 0;
            continue;
        }
        if (frames.empty()) continue;
        SFrameRecord& frame = frames.back();
        if (startsWith(line, "  GXSetProjection(")) projection = arguments(line);
        if (startsWith(line, "  GXLoadPosMtxImm(")) {
            // A node's transform goes to slot 0; the other slots hold other
            // matrices.
            const std::vector<float> m = arguments(line);
            if (m.size() == 13 && m[12] == 0.0f) {
                transform = m;
                nodeOpen = false;
            }
        }
        if (line == "  GXBegin(176, 0, 2)") {
            // Only the frame's first strip sets the view.
            if (frame.lineView.empty() && transform.size() == 13)
                frame.lineView.assign(transform.begin(), transform.begin() + 12);
            frame.line.emplace_back();
            lineEnds = 2;
            continue;
        }
        if (lineEnds > 0 && startsWith(line, "  GXPosition3f32(")) {
            const std::vector<float> v = arguments(line);
            if (v.size() == 3)
                (lineEnds == 2 ? frame.line.back().first : frame.line.back().second) = {v[0], v[1], v[2]};
            --lineEnds;
        }
        if (startsWith(line, "  GXSetArray(9, ")) arraysSet = true;
        if (!startsWith(line, "  GXCallDisplayList(") || !arraysSet) continue;
        // Any display list call uses up the array setting, even one the next test rejects, so each
        // packet needs a fresh GXSetArray before it.
        arraysSet = false;
        if (line.find(", 128, 0x00900024") == std::string::npos) continue;
        if (!nodeOpen) {
            SSkinnedNode node;
            // The origin in view space is the transform's last column; a
            // perspective projection (its type, the 17th number, 0) divides
            // by its distance in front of the camera.
            if (transform.size() == 13) {
                node.origin = {transform[3], transform[7], transform[11]};
                const float x = node.origin.x, y = node.origin.y, z = node.origin.z, w = -z;
                // With w above zero there is no division by zero, and an origin level with or
                // behind the camera stays outside the picture. For example, x = 5, z = -10 and
                // projection[0] = 1, with the other terms 0, give w = 10 and sx = 0.5, which is
                // inside.
                if (projection.size() == 17 && projection[16] == 0.0f && w > 0.0f) {
                    const float sx = (projection[0] * x + projection[2] * z + projection[3]) / w;
                    const float sy = (projection[5] * y + projection[6] * z + projection[7]) / w;
                    node.originInPicture = sx >= -1.0f && sx <= 1.0f && sy >= -1.0f && sy <= 1.0f;
                }
            }
            frame.nodes.push_back(node);
        }
        ++frame.nodes.back().packets;
        nodeOpen = true;
    }
    return frames;
}

} // namespace testsupport
