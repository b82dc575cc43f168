// A random player's input timelines.

#include "tools/formats/random_play.h"

#include "tools/formats/timeline_writers.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace testsupport {

uint64_t RandomSource::next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int RandomSource::between(int low, int high) {
    const uint64_t span = static_cast<uint64_t>(high - low) + 1;
    return low + static_cast<int>(next() % span);
}

float RandomSource::hundredths(float low, float high) {
    const int lowest = static_cast<int>(std::lround(low * 100.0f));
    const int highest = static_cast<int>(std::lround(high * 100.0f));
    return static_cast<float>(between(lowest, highest)) / 100.0f;
}

bool RandomSource::percent(int chance) {
    return between(0, 99) < chance;
}

namespace {

constexpr int kSecond = 60; // retraces

const char* const kButtons[] = {"A", "B", "1",    "2",     "PLUS", "MINUS", "HOME",
                                "Z", "C", "LEFT", "RIGHT", "UP",   "DOWN"};
constexpr int kButtonCount = static_cast<int>(sizeof kButtons / sizeof kButtons[0]);

// The timeline's events as they are drawn, put in order of time at the end:
// a press draws its release for later.
class EventList {
public:
    void add(int frame, std::function<void(InputTimeline&)> write) {
        events.push_back({frame, static_cast<int>(events.size()), std::move(write)});
    }
    int count() const { return static_cast<int>(events.size()); }
    std::string text(const std::string& heading) {
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.frame < b.frame; });
        InputTimeline t;
        t.comment(heading);
        for (const Event& e : events) e.write(t.at(e.frame));
        return t.text();
    }

private:
    struct Event {
        int frame;
        int order;
        std::function<void(InputTimeline&)> write;
    };
    std::vector<Event> events;
};

// The player's hand: one action at a time, each a few events.
class RandomPlayer {
public:
    RandomPlayer(RandomSource& random, EventList& events) : random(random), events(events) {}

    void act(int f) {
        const int roll = random.between(0, 99);
        if (roll < 40)
            button(f);
        else if (roll < 52)
            stick(f);
        else if (roll < 62)
            acc(f);
        else if (roll < 68)
            nunchukAcc(f);
        else if (roll < 78)
            pointer(f);
        else if (roll < 82)
            cast(f);
        else if (roll < 84)
            crank(f);
        else if (roll < 89)
            jerk(f);
        else if (roll < 95)
            home(f);
        else if (roll < 98)
            nunchukOut(f);
        else
            remoteLost(f);
    }

private:
    // A button not held already, tapped or held a while.
    void button(int f) {
        const int i = random.between(0, kButtonCount - 1);
        if (heldUntil[i] >= f) return;
        const int hold = random.percent(80) ? random.between(2, 20) : random.between(21, 5 * kSecond);
        heldUntil[i] = f + hold;
        const std::string name = kButtons[i];
        events.add(f, [name](InputTimeline& t) { t.press(name); });
        events.add(f + hold, [name](InputTimeline& t) { t.release(name); });
    }

    void stick(int f) {
        const bool centre = random.percent(20);
        const float x = centre ? 0.0f : random.hundredths(-1, 1),
                    y = centre ? 0.0f : random.hundredths(-1, 1);
        events.add(f, [x, y](InputTimeline& t) { t.stick(x, y); });
    }

    // A hand's acceleration reaches about 3 g; a fifth of the time the Remote
    // lies still again.
    void acc(int f) {
        const bool still = random.percent(20);
        const float x = still ? 0.0f : random.hundredths(-3, 3), y = still ? -1.0f : random.hundredths(-3, 3),
                    z = still ? 0.0f : random.hundredths(-3, 3);
        events.add(f, [x, y, z](InputTimeline& t) { t.acc(x, y, z); });
    }

    void nunchukAcc(int f) {
        const float x = random.hundredths(-2.5f, 2.5f), y = random.hundredths(-2.5f, 2.5f),
                    z = random.hundredths(-2.5f, 2.5f);
        events.add(f, [x, y, z](InputTimeline& t) { t.nunchukAcc(x, y, z); });
    }

    void pointer(int f) {
        if (random.percent(15)) {
            events.add(f, [](InputTimeline& t) { t.pointerOff(); });
            return;
        }
        const float x = random.hundredths(-1, 1), y = random.hundredths(-1, 1),
                    distance = random.hundredths(0.2f, 4.5f);
        events.add(f, [x, y, distance](InputTimeline& t) { t.pointer(x, y, distance); });
    }

    // The fishing gestures, so that a random hand also casts, sets hooks and
    // reels fish in: the trigger held through a swing of the rod...
    void cast(int f) {
        events.add(f, [](InputTimeline& t) { t.press("B"); });
        events.add(f + 5, [](InputTimeline& t) { t.acc(0, -1, -1); });
        events.add(f + 15, [](InputTimeline& t) { t.acc(0, -1, 1); });
        events.add(f + 20, [](InputTimeline& t) { t.release("B"); });
        events.add(f + 21, [](InputTimeline& t) { t.acc(0, -1, 0); });
    }

    // ...the reel's handle (the trigger held, the stick circling)...
    void crank(int f) {
        const int length = random.between(2, 6) * kSecond;
        constexpr int kStep = 6, kStepsPerTurn = 4;
        events.add(f, [](InputTimeline& t) { t.press("B"); });
        for (int s = 0; s * kStep < length; ++s) {
            const float a = 6.2831853f * static_cast<float>(s % kStepsPerTurn) / kStepsPerTurn;
            const float x = std::round(100.0f * std::cos(a)) / 100.0f,
                        y = std::round(100.0f * std::sin(a)) / 100.0f;
            events.add(f + 1 + s * kStep, [x, y](InputTimeline& t) { t.stick(x, y); });
        }
        events.add(f + length + 1, [](InputTimeline& t) { t.stick(0, 0).release("B"); });
    }

    // ...and a jerk of the rod.
    void jerk(int f) {
        events.add(f, [](InputTimeline& t) { t.acc(0, -1, -1); });
        events.add(f + 6, [](InputTimeline& t) { t.acc(0, -1, 0); });
    }

    // HOME opens the menu where the game lets it; it is closed back to the
    // game by its choice or by HOME again.
    void home(int f) {
        events.add(f, [](InputTimeline& t) { t.press("HOME"); });
        events.add(f + 4, [](InputTimeline& t) { t.release("HOME"); });
        const int close = f + random.between(kSecond / 2, 3 * kSecond);
        if (random.percent(50)) {
            events.add(close, [](InputTimeline& t) { t.homeMenuChoice(0); });
        } else {
            events.add(close, [](InputTimeline& t) { t.press("HOME"); });
            events.add(close + 4, [](InputTimeline& t) { t.release("HOME"); });
        }
    }

    // One absence at a time: the Nunchuk pulled out, or the Remote lost, for
    // up to ten seconds.
    void nunchukOut(int f) {
        if (awayUntil >= f) return;
        awayUntil = f + random.between(kSecond / 2, 10 * kSecond);
        events.add(f, [](InputTimeline& t) { t.nunchuk(false); });
        events.add(awayUntil, [](InputTimeline& t) { t.nunchuk(true); });
    }

    void remoteLost(int f) {
        if (awayUntil >= f) return;
        awayUntil = f + random.between(kSecond / 2, 10 * kSecond);
        const bool withNunchuk = random.percent(85);
        events.add(f, [](InputTimeline& t) { t.disconnect(); });
        events.add(awayUntil, [withNunchuk](InputTimeline& t) { t.connect(withNunchuk); });
    }

    RandomSource& random;
    EventList& events;
    int heldUntil[kButtonCount] = {};
    int awayUntil = 0;
};

// The disc's and the NAND's faults, at random times of the run; the NAND's
// fall before the front end's first load of the save some of the time, on the
// open it starts with, since a run may never touch the NAND again.
class FaultMaker {
public:
    FaultMaker(RandomSource& random, EventList& events, RandomPlayTimeline& out, int frames)
        : random(random), events(events), out(out), reached(frames) {}

    void make() {
        const int when = random.between(1, std::max(1, reached * 19 / 20));
        const int roll = random.between(0, 9);
        if (roll < 3)
            driveWait(when);
        else if (roll < 4)
            motorStopped(when);
        else if (roll < 5)
            driveFatal(when);
        else if (roll < 7)
            readFailures(when);
        else
            nand(random.percent(40) ? random.between(1, kFrontEndLoad) : when);
    }

    // Late in the run, HOME pressed and the menu left for the console's menu
    // or a reset.
    void leaveByHomeMenu() {
        const int choice = random.between(1, 2);
        const int f = std::max(1, reached - random.between(2 * kSecond, 10 * kSecond));
        out.faults.homeMenuLeave = choice;
        events.add(f, [choice](InputTimeline& t) { t.homeMenuChoice(choice).press("HOME"); });
        events.add(f + 4, [](InputTimeline& t) { t.release("HOME"); });
        note(f, "home " + std::to_string(choice) + " (then HOME pressed)");
    }

private:
    // The retrace by which the front end has read the save (it loads at about
    // 3,900).
    static constexpr int kFrontEndLoad = 3600;

    void note(int f, const std::string& line) {
        out.faultEvents.push_back("f" + std::to_string(f) + " " + line);
    }

    void state(int f, const std::string& name) {
        events.add(f, [name](InputTimeline& t) { t.discState(name); });
        note(f, "disc " + name);
    }

    void driveWait(int f) {
        static const char* const kStates[] = {"nodisc", "wrongdisc", "coveropen", "retry"};
        const int which = random.between(0, 3);
        state(f, kStates[which]);
        state(f + random.between(kSecond, 10 * kSecond), "ready");
        (which < 2 ? out.faults.readFailures : out.faults.driveWaits) = true;
    }

    void motorStopped(int f) {
        state(f, "motorstopped");
        state(f + random.between(kSecond / 2, 5 * kSecond), "ready");
        out.faults.readFailures = true;
    }

    void driveFatal(int f) {
        state(f, "fatal");
        out.faults.driveFatal = true;
    }

    void readFailures(int f) {
        const int count = random.between(1, 3);
        events.add(f, [count](InputTimeline& t) { t.discFail("*", count); });
        note(f, "discfail * " + std::to_string(count));
        out.faults.readFailures = true;
    }

    void nand(int f) {
        // The calls the game makes, and the console's answers but success.
        static const char* const kCalls[] = {"open",  "close",  "read",  "readasync", "readasyncdone",
                                             "write", "create", "check", "delete",    "seek"};
        static const int kResults[] = {-1,  -2,  -3,  -4,  -5,  -6,  -8,  -9,
                                       -10, -11, -12, -13, -14, -15, -64, -128};
        const int drawn = random.between(0, 9);
        const std::string call = f <= kFrontEndLoad ? "open" : kCalls[drawn];
        const int result =
            kResults[random.between(0, static_cast<int>(sizeof kResults / sizeof kResults[0]) - 1)];
        events.add(f, [call, result](InputTimeline& t) { t.nandResult(call, result); });
        note(f, "nand " + call + " " + std::to_string(result));
        (result == -4 ? out.faults.nandDamaged : out.faults.nandErrors) = true;
    }

    RandomSource& random;
    EventList& events;
    RandomPlayTimeline& out;
    // The retraces every run reaches: as many as its frames, since the game
    // presents at most one frame a retrace.
    int reached;
};

} // namespace

RandomPlayTimeline randomPlayTimeline(uint64_t seed, int frames, bool withFaults) {
    // The game presents a frame every retrace or every other one.
    const int retraces = 2 * frames;
    RandomSource random(seed);
    EventList events;
    RandomPlayTimeline out;
    // Room for the faults, and for the longest action (a crank of six
    // seconds) beyond the last check.
    constexpr int kFaultRoom = 16, kLongestAction = 64;
    // An action every 20 retraces on average, or, over a longer run, as many
    // as the events allow: an action is under three events on average.
    const int gap = std::max(20, retraces * 3 / (kRandomPlayMostEvents - 400));
    RandomPlayer player(random, events);
    for (int f = random.between(1, gap); f < retraces; f += random.between(1, 2 * gap - 1)) {
        if (events.count() >= kRandomPlayMostEvents - kFaultRoom - kLongestAction) break;
        player.act(f);
    }
    if (withFaults) {
        FaultMaker faults(random, events, out, frames);
        const int count = random.between(1, 3);
        for (int i = 0; i < count; ++i) faults.make();
        if (random.percent(25)) faults.leaveByHomeMenu();
    }
    out.text = events.text("A random player's timeline: seed " + std::to_string(seed) + ", " +
                           std::to_string(frames) + " frames" + (withFaults ? ", with faults" : ""));
    return out;
}

} // namespace testsupport
