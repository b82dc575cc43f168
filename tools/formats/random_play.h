// A random player's input timelines: from a seed, whatever comes to hand
// pressed at any moment (every button, the stick, both accelerations, the
// pointer, the HOME Button Menu, a Remote dropped and found again, the
// Nunchuk pulled out and plugged in), and, when asked, the faults of the disc
// and of the NAND. A seed gives the same timeline on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The generator behind the timelines: SplitMix64, small and the same everywhere
// (the standard library's distributions differ between libraries).
class RandomSource {
public:
    explicit RandomSource(uint64_t seed) : state(seed) {}
    uint64_t next();
    // A whole number from low to high, both included.
    int between(int low, int high);
    // A number from low to high in hundredths, as a player's hand gives them.
    float hundredths(float low, float high);
    // True in that many cases of a hundred.
    bool percent(int chance);

private:
    uint64_t state;
};

// What a timeline does besides playing, each of which may end a run before its
// frame limit, or let it go on.
struct RandomPlayFaults {
    bool driveFatal = false; // the drive's fatal error
    // Reads that fail: "discfail", the drive's motor stopped, or the disc
    // taken out or swapped while a read is under way (it fails once the disc
    // is back).
    bool readFailures = false;
    bool driveWaits = false;  // the cover open or a retry, then the drive ready
    bool nandDamaged = false; // a NAND call answering that the system memory is damaged (-4)
    bool nandErrors = false;  // a NAND call answering another error
    int homeMenuLeave = -1;   // the HOME Button Menu left for the console's menu (1) or a reset (2)
};

struct RandomPlayTimeline {
    std::string text; // the timeline, for KELVANE_INPUT
    RandomPlayFaults faults;
    std::vector<std::string> faultEvents; // each fault's timeline line, for a report
};

// The most events one timeline holds: the timeline's reader takes 4,096.
constexpr int kRandomPlayMostEvents = 4000;

// A random player's timeline for a run of that many frames, from the seed: it
// spans two retraces a frame, as long as the run can last. With faults, one to
// three of the disc's and the NAND's, and at times the HOME Button Menu left
// late in the run, each within the retraces every such run reaches.
RandomPlayTimeline randomPlayTimeline(uint64_t seed, int frames, bool withFaults);

} // namespace testsupport
