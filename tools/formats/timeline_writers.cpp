// Input timelines.

#include "tools/formats/timeline_writers.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace testsupport {

namespace {

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

std::string triple(float x, float y, float z) {
    return number(x) + " " + number(y) + " " + number(z);
}

} // namespace

InputTimeline& InputTimeline::at(int frame) {
    now = frame;
    return *this;
}

InputTimeline& InputTimeline::comment(const std::string& text) {
    out += "# " + text + "\n";
    return *this;
}

InputTimeline& InputTimeline::event(const std::string& command) {
    out += "f" + std::to_string(now) + " " + command + "\n";
    return *this;
}

InputTimeline& InputTimeline::press(const std::string& buttons, int channel) {
    return event("press " + std::to_string(channel) + " " + buttons);
}

InputTimeline& InputTimeline::release(const std::string& buttons, int channel) {
    return event("release " + std::to_string(channel) + " " + buttons);
}

InputTimeline& InputTimeline::stick(float x, float y, int channel) {
    return event("stick " + std::to_string(channel) + " " + number(x) + " " + number(y));
}

InputTimeline& InputTimeline::acc(float x, float y, float z, int channel) {
    return event("acc " + std::to_string(channel) + " " + triple(x, y, z));
}

InputTimeline& InputTimeline::nunchukAcc(float x, float y, float z, int channel) {
    return event("nacc " + std::to_string(channel) + " " + triple(x, y, z));
}

InputTimeline& InputTimeline::pointer(float x, float y, float distance, int channel) {
    return event("pointer " + std::to_string(channel) + " " + triple(x, y, distance));
}

InputTimeline& InputTimeline::pointerOff(int channel) {
    return event("pointer " + std::to_string(channel) + " off");
}

InputTimeline& InputTimeline::connect(bool withNunchuk, int channel) {
    return event("connect " + std::to_string(channel) + (withNunchuk ? " nunchuk" : ""));
}

InputTimeline& InputTimeline::disconnect(int channel) {
    return event("disconnect " + std::to_string(channel));
}

InputTimeline& InputTimeline::nunchuk(bool on, int channel) {
    return event("nunchuk " + std::to_string(channel) + (on ? " on" : " off"));
}

InputTimeline& InputTimeline::homeMenuChoice(int choice) {
    return event("home " + std::to_string(choice));
}

InputTimeline& InputTimeline::discState(const std::string& state) {
    return event("disc " + state);
}

InputTimeline& InputTimeline::discFail(const std::string& path, int count) {
    return event("discfail " + path + " " + std::to_string(count));
}

InputTimeline& InputTimeline::nandResult(const std::string& call, int result) {
    return event("nand " + call + " " + std::to_string(result));
}

// Times are retraces: 60 a second (the game reads its controls every other one).
constexpr int kRetracesPerSecond = 60;

// The catch, in the game's controls: A switches the seated angler to fishing,
// B is the cast trigger and, held, the reel's handle, turned by circling the
// Nunchuk's stick; the Remote's z acceleration is the rod's pitch (toward -1
// raised, toward +1 lowered).
std::string sampleCatchTimeline(int lakeStart) {
    InputTimeline t;
    t.comment("The sample disc's catch on the test lake: the hero boards the boat on");
    t.comment("the lake's first frame; the fish control moves him to the fishing seat;");
    t.comment("a cast; still while a bass takes the lure; the hook set by a jerk; the");
    t.comment("reel cranked until the fish is won; the claim runs by itself.");
    const int seat = lakeStart + kRetracesPerSecond;
    t.at(seat).press("A").at(seat + 2).release("A");

    // The cast: the trigger held, the rod raised, brought forward and the
    // trigger let go within the swing. The boat rests where the hero left the
    // wheel, so the lure lands some 33 feet from the alligator's lair, where
    // the bass circling it comes within the 35 feet at which the alligator
    // frightens it whenever the alligator lies near the surface: it dives as
    // the boat comes and surfaces again twenty seconds later. Cast 220
    // retraces after taking the seat, so that the bass has circled the lure and
    // taken it while the alligator is deep (the bass's choices follow the
    // shared generator, which every sound the run starts and the hero's glances
    // advance: a change in when sounds start or end moves the bite), and fights near enough to the crate and
    // the rock that the fight's camera sees the crate's shadow on the set.
    const int cast = seat + 11 * kRetracesPerSecond / 3;
    t.at(cast).press("B");
    t.at(cast + 5).acc(0, -1, -1);
    t.at(cast + 15).acc(0, -1, 1);
    t.at(cast + 20).release("B");
    t.at(cast + 21).acc(0, -1, 0);

    // Still while the lure sinks and the bass comes to it; then a jerk of the
    // rod every second and a half, each a raise and a return, the second of
    // them within a second of the bite, which comes eleven seconds after the
    // cast; the reel is cranked from the third on, before the slack line lets
    // the hooked bass spit the lure.
    const int firstJerk = cast + 10 * kRetracesPerSecond;
    constexpr int kJerkEvery = 3 * kRetracesPerSecond / 2;
    const int lastJerk = firstJerk + 2 * kJerkEvery;
    for (int f = firstJerk; f <= lastJerk; f += kJerkEvery) t.at(f).acc(0, -1, -1).at(f + 6).acc(0, -1, 0);

    // The fight: the reel cranked (B held, the stick circling once every 12
    // retraces), first in three spells of five seconds with a second's rest
    // after each, as an angler gives a running fish line, then without a
    // break for the rest of a minute, and let go. The rests keep the bass out
    // long enough to jump, and to tire while still some way off, where it
    // shakes its head as it is reeled in; the unbroken last spell keeps B from
    // being pressed again once the fight is won, which would start a cast.
    const int crank = lastJerk + kJerkEvery;
    constexpr int kCrankFrames = 60 * kRetracesPerSecond;
    constexpr int kSpell = 5 * kRetracesPerSecond, kRest = kRetracesPerSecond, kRestedSpells = 3;
    constexpr int kStepsPerTurn = 12;
    for (int f = 0; f < kCrankFrames; ++f) {
        const bool rested = f < kRestedSpells * (kSpell + kRest);
        const int inSpell = rested ? f % (kSpell + kRest) : f - kRestedSpells * (kSpell + kRest);
        if (inSpell == 0) t.at(crank + f).press("B");
        if (rested && inSpell == kSpell) t.at(crank + f).release("B").stick(0, 0);
        if (rested && inSpell >= kSpell) continue;
        const float a = 6.2831853f * static_cast<float>(f % kStepsPerTurn) / kStepsPerTurn;
        t.at(crank + f).stick(std::round(100.0f * std::cos(a)) / 100.0f,
                              std::round(100.0f * std::sin(a)) / 100.0f);
    }
    t.at(crank + kCrankFrames).stick(0, 0).release("B");
    return t.text();
}

std::string samplePauseTimeline(int lakeStart) {
    InputTimeline t;
    t.comment("The sample disc's pause menu on the test lake: the pause page, Options and");
    t.comment("back to the game; the tackle box, its lures, the topwater carousel and back.");
    constexpr int kStep = kRetracesPerSecond / 2;
    int at = lakeStart + 2 * kRetracesPerSecond;
    const auto tap = [&t, &at](const char* button) {
        t.at(at).press(button).at(at + 4).release(button);
        at += kStep;
    };
    tap("PLUS");
    for (int i = 0; i < 3; ++i) tap("DOWN");
    tap("A");
    at += kRetracesPerSecond;
    tap("B");
    tap("B");
    tap("MINUS");
    tap("A");
    for (int i = 0; i < 2; ++i) tap("DOWN");
    tap("A");
    at += 2 * kRetracesPerSecond;
    tap("B");
    tap("B");
    tap("B");
    return t.text();
}

namespace {

// The retraces of the tour's steps after the profile is saved.
struct SampleTourRoad {
    int career;         // A on "Career" at the main menu, at rest again after the save
    int lake;           // A on the first lake
    int down;           // down from "Equipment" to "Boat Garage" in the store
    int garage;         // A on "Boat Garage"
    int garageCancel;   // B in the garage
    int storeCancel;    // B in the store again
    int mainMenuDown;   // the first of four taps down at the main menu
    int aquarium;       // A on "Aquarium"
    int aquariumCancel; // B at the aquarium's entrance
};
constexpr SampleTourRoad kTourRoad{2400, 2700, 2900, 2940, 3200, 3500, 3750, 3900, 4200};

} // namespace

std::string sampleFrontEndTourTimeline() {
    InputTimeline t;
    t.comment("The front end's tour: a new profile, the store, the garage and the trophy room; times are "
              "retraces.");
    t.comment("A taps skip the wrist-strap pages, the movie and the legal screens.");
    constexpr int kTapGap = 40;
    for (int at = 60; at <= 780; at += kTapGap) t.at(at).press("A").at(at + 4).release("A");
    int at = 1000;
    const auto tap = [&t, &at](const char* button, int wait) {
        t.at(at).press(button).at(at + 4).release(button);
        at += wait;
    };
    constexpr int kRide = 3 * kRetracesPerSecond; // a two-second ride and the window's fade
    t.comment("At the main menu: cancel rides to the profiles station, \"New Game\" onwards.");
    tap("B", kRide);
    tap("A", kRide);
    t.comment("OK opens the keyboard; \"A\" and \"B\" are typed, then the done key.");
    tap("A", kRetracesPerSecond);
    tap("DOWN", kTapGap);
    tap("A", kTapGap);
    tap("RIGHT", kTapGap);
    tap("A", kTapGap);
    tap("DOWN", kTapGap);
    tap("DOWN", kTapGap);
    for (int i = 0; i < 7; ++i) tap("RIGHT", kTapGap);
    tap("A", kRetracesPerSecond);
    t.comment("\"Arcade\" saves the new profile and rides to the main menu.");
    tap("A", kRide);

    const auto tapAt = [&t](int when, const char* button) {
        t.at(when).press(button).at(when + 4).release(button);
    };
    t.comment("Career, and the first lake on the lake chooser: the store level.");
    tapAt(kTourRoad.career, "A");
    tapAt(kTourRoad.lake, "A");
    t.comment("Down to \"Boat Garage\" and into the garage level; cancel returns to the store.");
    tapAt(kTourRoad.down, "DOWN");
    tapAt(kTourRoad.garage, "A");
    tapAt(kTourRoad.garageCancel, "B");
    t.comment("Cancel leaves the store for the main menu; four taps down to \"Aquarium\".");
    tapAt(kTourRoad.storeCancel, "B");
    for (int i = 0; i < 4; ++i) tapAt(kTourRoad.mainMenuDown + 30 * i, "DOWN");
    tapAt(kTourRoad.aquarium, "A");
    t.comment("Cancel at the aquarium's entrance returns to the main menu.");
    tapAt(kTourRoad.aquariumCancel, "B");
    return t.text();
}

namespace {

void tapAt(InputTimeline& t, int at, const char* button) {
    t.at(at).press(button).at(at + 4).release(button);
}

// A taps every 40 retraces skip the wrist-strap pages, the movie and the legal
// screens; the main menu takes input from about retrace 950.
void skipStartUp(InputTimeline& t) {
    t.comment("A taps skip the wrist-strap pages, the movie and the legal screens.");
    for (int at = 60; at <= 780; at += 40) tapAt(t, at, "A");
}

// The cast gesture from the seat or the shore: the trigger held, the Remote
// raised, brought forward `backswing` retraces later and the trigger let go
// `swing` retraces after that. The quick swing by default is a poor cast (too
// short a backswing), which lands well short of the target.
void castAt(InputTimeline& t, int at, int backswing = 10, int swing = 5) {
    t.at(at).press("B");
    t.at(at + 5).acc(0, -1, -1);
    t.at(at + 5 + backswing).acc(0, -1, 1);
    t.at(at + 5 + backswing + swing).release("B");
    t.at(at + 6 + backswing + swing).acc(0, -1, 0);
}

// A good cast, which lands on the target: the Remote raised for 52 retraces
// (within the backswing's good span, 0.78 to 0.93 seconds), and the trigger
// let go 42 retraces after it is brought forward (within the release's, while
// 0.075 to 0.225 seconds of the backswing are left).
constexpr int kGoodBackswing = 52, kGoodSwing = 42;

// The final scores' OK, then "No" to "Retry?": back to the main menu.
void declineRetry(InputTimeline& t, int at) {
    tapAt(t, at, "A");
    tapAt(t, at + 60, "DOWN");
    tapAt(t, at + 100, "A");
}

} // namespace

std::string sampleCareerLakeTimeline() {
    InputTimeline t;
    t.comment("A new player's career: a woman angler's profile, the Test Lake from the level select, the");
    t.comment("store's fishing button, and a cast from the boat's seat; times are retraces.");
    skipStartUp(t);
    constexpr int kRide = 3 * kRetracesPerSecond; // a two-second ride and the window's fade
    constexpr int kTap = 40;
    int at = 1000;
    const auto tap = [&t, &at](const char* button, int wait) {
        tapAt(t, at, button);
        at += wait;
    };
    t.comment("Cancel rides to the profiles station, \"New Game\" to profile creation; right on");
    t.comment("\"Gender\" dresses the angler as a woman.");
    tap("B", kRide);
    tap("A", kRide);
    tap("RIGHT", kRetracesPerSecond);
    t.comment("OK opens the keyboard; \"A\" and \"B\" are typed, then the done key; \"Arcade\" saves.");
    tap("A", kRetracesPerSecond);
    for (const char* key : {"DOWN", "A", "RIGHT", "A", "DOWN", "DOWN"}) tap(key, kTap);
    for (int i = 0; i < 7; ++i) tap("RIGHT", kTap);
    tap("A", kRetracesPerSecond);
    tap("A", kRide + 2 * kRetracesPerSecond);
    t.comment("\"Career\", the Test Lake, and in the store two taps down to the fishing button.");
    tap("A", kRide + kRetracesPerSecond);
    tap("A", 4 * kRetracesPerSecond);
    tap("DOWN", kTap);
    tap("DOWN", kTap);
    tap("A", 5 * kRetracesPerSecond);
    t.comment("On the lake the hero boards the boat; the fish control takes the seat, then a cast.");
    tap("A", 3 * kRetracesPerSecond);
    castAt(t, at);
    return t.text();
}

std::string sampleContestTimeline(ESampleContest contest) {
    const bool race = contest == ESampleContest::eBoatRace;
    InputTimeline t;
    t.comment(race
                  ? "A boat race from the Challenges station, to its final time and back to the main menu."
                  : "A casting contest from the Challenges station, to its final scores and back to the main "
                    "menu.");
    skipStartUp(t);
    const int players = race ? 2 : static_cast<int>(std::size(kSampleCastingAims));
    t.comment(race ? "Three taps down to \"Challenges\"; \"2 Players\" rides to the contest cards."
                   : "Three taps down to \"Challenges\"; \"4 Players\" rides to the contest cards.");
    for (int i = 0; i < 3; ++i) tapAt(t, 1000 + 40 * i, "DOWN");
    tapAt(t, 1160, "A");
    for (int i = 1; i < players; ++i) tapAt(t, 1160 + 40 * i, "DOWN");
    const int chosen = 1200 + 40 * (players - 1);
    tapAt(t, chosen, "A");
    if (race) {
        t.comment(
            "The first card; the boat at full throttle through both players' turns, each from its start");
        t.comment("until past the finish gate.");
        tapAt(t, 1500, "A");
        t.at(1700).stick(0, 1).at(2400).stick(0, 0);
        declineRetry(t, 2460);
        return t.text();
    }
    t.comment("A step left to the last card; each player's turn three good casts, the target pushed out");
    t.comment("by the stick before the first (the farthest, 105 feet, 33 feet, left at the nearest).");
    tapAt(t, chosen + 220, "LEFT");
    tapAt(t, chosen + 300, "A");
    // A turn's span: the level's load, three casts 400 retraces apart, each
    // landed and reeled in, and room to spare.
    constexpr int kTurn = 1400, kFirstCast = 200, kCastEvery = 400, kCastsATurn = 3;
    int turn = chosen + 420;
    for (const int aim : kSampleCastingAims) {
        if (aim > 0) t.at(turn + kFirstCast - 10 - aim).stick(0, 1).at(turn + kFirstCast - 10).stick(0, 0);
        for (int cast = 0; cast < kCastsATurn; ++cast)
            castAt(t, turn + kFirstCast + kCastEvery * cast, kGoodBackswing, kGoodSwing);
        turn += kTurn;
    }
    declineRetry(t, turn);
    return t.text();
}

} // namespace testsupport
