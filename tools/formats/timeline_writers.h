// Writers of input timelines (the text `KELVANE_INPUT` names): events at
// retraces of the run, for Remote 0 and its Nunchuk unless a channel is
// given. Tests and the sample disc build their timelines through these. No
// test framework here.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class InputTimeline {
public:
    // Later events go at retrace `frame` of the run.
    InputTimeline& at(int frame);
    // A "#" line before the next event.
    InputTimeline& comment(const std::string& text);
    // Buttons by their timeline names, joined by commas ("A", "B,Z").
    InputTimeline& press(const std::string& buttons, int channel = 0);
    InputTimeline& release(const std::string& buttons, int channel = 0);
    // The Nunchuk's stick, each axis -1 to 1.
    InputTimeline& stick(float x, float y, int channel = 0);
    // The Remote's acceleration in g; the Nunchuk's.
    InputTimeline& acc(float x, float y, float z, int channel = 0);
    InputTimeline& nunchukAcc(float x, float y, float z, int channel = 0);
    // The pointer at x, y on the screen (each -1 to 1) from that distance in
    // metres; off the screen.
    InputTimeline& pointer(float x, float y, float distance, int channel = 0);
    InputTimeline& pointerOff(int channel = 0);
    // The Remote connected, still, with its Nunchuk or without; disconnected.
    InputTimeline& connect(bool withNunchuk, int channel = 0);
    InputTimeline& disconnect(int channel = 0);
    // The Nunchuk plugged in or pulled out.
    InputTimeline& nunchuk(bool on, int channel = 0);
    // How the HOME Button Menu ends, when it is open or the next time it opens:
    // 0 back to the game, 1 the console's menu, 2 reset.
    InputTimeline& homeMenuChoice(int choice);
    // The drive's state from now on: "ready", "nodisc", "wrongdisc",
    // "coveropen", "retry", "fatal" or "motorstopped".
    InputTimeline& discState(const std::string& state);
    // The next `count` reads of the disc file at `path` ("*" for any file)
    // fail; -1 fails every read until a count of 0 clears the rule.
    InputTimeline& discFail(const std::string& path, int count);
    // The next call of that NAND function ("open", "readasyncdone", ...)
    // answers the result.
    InputTimeline& nandResult(const std::string& call, int result);

    int frame() const { return now; }
    // The timeline's text, one event a line in the order given.
    const std::string& text() const { return out; }

private:
    InputTimeline& event(const std::string& command);
    int now = 0;
    std::string out;
};

// The catch timeline of the sample disc's test lake, where the hero boards the
// boat on the lake's first frame: from `lakeStart` (the retrace at which the
// lake's first frame can be counted on) it switches to fishing from the boat's
// seat, makes the cast gesture, holds still while a bass takes the lure, jerks
// the remote to set the hook, cranks the reel until the fish is landed and
// leaves the claim to run.
std::string sampleCatchTimeline(int lakeStart);

// The pause timeline of the sample disc's test lake: from `lakeStart` it opens
// the pause menu (plus), goes down to Options and opens it, backs out to the
// game (B twice), opens the tackle box (minus), its lures, goes down to the
// topwater baits and opens their carousel, then backs out to the game again.
// Each step waits half a second for the windows' fades.
std::string samplePauseTimeline(int lakeStart);

// The front end's tour on the sample disc ("front_end_tour.txt", run on a
// copy of the disc without its automation), by the Remote alone. A taps skip
// the start-up screens; at the main menu cancel rides to the profiles
// station, "New Game" to profile creation, OK opens the keyboard, "AB" is
// typed and confirmed, and "Arcade" saves the new profile and rides back to
// the main menu. From there "Career" and the first lake chain to the store
// level; "Boat Garage" chains to the garage and cancel back; cancel leaves
// the store for the main menu, whose "Aquarium" chains to the trophy room,
// and cancel there returns to the main menu, where the tour rests until the
// power-off.
std::string sampleFrontEndTourTimeline();

// The retrace at which the sample disc's run shows the test lake's first frame
// (the start-up screens, the front end's three seconds and the loading).
constexpr int kSampleLakeStart = 4128;

// A new player's career on the sample disc (run on a copy of the disc without
// its automation), by the Remote and Nunchuk: the start-up screens skipped,
// cancel at the main menu rides to the profiles station, "New Game" to profile
// creation, where right on "Gender" makes the angler a woman ("angler_cau_f");
// the name "AB" is typed and "Arcade" saves the profile. Then "Career" and the
// Test Lake at the level select chain to the store, two taps down to its
// fishing button chain to the lake ("TESTLAKE.lvl"), where the hero boards the
// boat, takes the fishing seat and casts.
std::string sampleCareerLakeTimeline();

// A contest from the Challenges station on the sample disc (run on a copy of
// the disc without its automation): the start-up screens skipped, three taps
// down to "Challenges" at the main menu, then the boat race of the first card
// for "2 Players", each turn driven at full throttle through the finish gate,
// or, for "4 Players", a step left to the last card, a casting contest, each
// player's turn three good casts (each lands on its target) at an aim of its
// own. The final scores' OK asks "Retry?", and "No" returns to the main menu.
enum class ESampleContest { eBoatRace, eCastingContest };
// The casting contest's aims, a player each: the retraces for which the
// Nunchuk's stick is pushed forward before the turn's first cast, moving the
// target out from 15 feet 2 feet every other retrace, as far as 111 feet: the
// farthest, 105 feet, 33 feet, and the nearest.
inline constexpr int kSampleCastingAims[] = {120, 90, 18, 0};
std::string sampleContestTimeline(ESampleContest contest);

} // namespace testsupport
