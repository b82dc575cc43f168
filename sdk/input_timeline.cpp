// The input timeline: a text of timed controller, button, HOME Button Menu and
// disc events (KELVANE_INPUT), parsed strictly and applied as time passes.

#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"
#include "sdk/host_disc.h"
#include "sdk/host_nand.h"
#include "sdk/host_input.h"
#include "sdk/wpad.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the timeline text into a fixed array of events and later plays them into the host's
// models. setInputTimeline splits the text into lines and gives each event line to a CLineParser,
// which checks it and fills the next slot; one bad line discards them all. applyDueInput compares
// unapplied events with the retrace count or the time since sOrigin and hands the due ones to
// apply, which calls the matching host function. sPending is set once the whole text has parsed,
// and at zero it lets applyDueInput and inputCanStillPress return at once.
constexpr int kMaxEvents = 4096;
constexpr int kMaxLine = 256;
constexpr int kMaxTokens = 8;
constexpr int kMaxPath = 128;
constexpr float kMaxNumber = 1e6f; // no acceleration or distance comes near it

enum ECommand {
    eConnect,
    eDisconnect,
    eNunchuk,
    ePress,
    eRelease,
    eStick,
    eAcc,
    eNunchukAcc,
    ePointer,
    ePointerOff,
    eReset,
    ePower,
    eHome,
    eDisc,
    eDiscFail,
    eNandResult,
    eSpeakerResult,
};

// The command decides which of arg, buttons, v and path mean anything; parse zeroes the rest. chan
// stays 0 for commands that name no channel, such as power or disc.
struct SInputEvent {
    bool atFrame; // at a retrace count, else at a time
    bool applied;
    // Compared with the retrace count itself, not with a count since the timeline was set, unlike
    // time.
    u32 frame;
    OSTime time; // ticks after the timeline's origin
    ECommand command;
    int chan;
    int arg; // flag, choice, drive state or count
    u32 buttons;
    f32 v[3];
    char path[kMaxPath]; // a disc path; empty for every file
};

SInputEvent sEvents[kMaxEvents];
int sEventCount;
int sPending; // events not yet applied
OSTime sOrigin;

struct SButtonName {
    const char* name;
    u32 bit;
};
constexpr SButtonName kButtonNames[] = {
    {"A", WPAD_BUTTON_A},       {"B", WPAD_BUTTON_B},         {"1", WPAD_BUTTON_1},
    {"2", WPAD_BUTTON_2},       {"PLUS", WPAD_BUTTON_PLUS},   {"MINUS", WPAD_BUTTON_MINUS},
    {"HOME", WPAD_BUTTON_HOME}, {"Z", WPAD_BUTTON_Z},         {"C", WPAD_BUTTON_C},
    {"LEFT", WPAD_BUTTON_LEFT}, {"RIGHT", WPAD_BUTTON_RIGHT}, {"UP", WPAD_BUTTON_UP},
    {"DOWN", WPAD_BUTTON_DOWN},
};

struct SDiscStateName {
    const char* name;
    s32 state;
};
constexpr SDiscStateName kDiscStates[] = {
    {"ready", DVD_STATE_END},
    {"nodisc", DVD_STATE_NO_DISK},
    {"wrongdisc", DVD_STATE_WRONG_DISK},
    {"coveropen", DVD_STATE_COVER_OPEN},
    {"retry", DVD_STATE_RETRY},
    {"fatal", DVD_STATE_FATAL_ERROR},
    {"motorstopped", DVD_STATE_MOTOR_STOPPED},
};

// Cuts one line into words and fills an event from them. The checking helpers report through fail,
// which returns false, so a failed check ends parse with the reason already in the buffer; integer
// is the exception and leaves the wording to its caller. The tokens point into the caller's line,
// which strtok cuts up in place, so that line must be writable and outlive the parse.
class CLineParser {
public:
    CLineParser(char* error, int errorSize) : error(error), errorSize(errorSize) {}

    // Parses one line that is neither empty nor a comment.
    bool parse(char* line, SInputEvent& e) {
        count = 0;
        // Carriage return is among the separators, so a text with CRLF line ends parses the same.
        for (char* p = std::strtok(line, " \t\r"); p; p = std::strtok(nullptr, " \t\r")) {
            if (count == kMaxTokens) return fail("too many words");
            tokens[count++] = p;
        }
        // The slot may still hold an event of an earlier timeline; without this its applied flag
        // would keep the new event from firing, and old button bits would mix with new ones.
        e = SInputEvent{};
        if (!parseWhen(tokens[0], e)) return false;
        if (count < 2) return fail("a time needs a command after it");
        const char* cmd = tokens[1];
        if (is(cmd, "connect")) {
            e.command = eConnect;
            if (!channel(e) || !words(3, 4)) return false;
            if (count == 4 && !is(tokens[3], "nunchuk"))
                return fail("connect takes only \"nunchuk\" after the channel");
            e.arg = count == 4;
        } else if (is(cmd, "disconnect")) {
            e.command = eDisconnect;
            if (!channel(e) || !words(3, 3)) return false;
        } else if (is(cmd, "nunchuk")) {
            e.command = eNunchuk;
            if (!channel(e) || !words(4, 4)) return false;
            if (!onOff(tokens[3], e.arg)) return false;
        } else if (is(cmd, "press") || is(cmd, "release")) {
            e.command = is(cmd, "press") ? ePress : eRelease;
            // Eight words at most leave up to five button words after the channel. Their bits
            // gather in one mask, so "press 0 A,B Z" presses three buttons.
            if (!channel(e) || !words(4, kMaxTokens)) return false;
            for (int i = 3; i < count; ++i)
                if (!buttons(tokens[i], e.buttons)) return false;
        } else if (is(cmd, "stick")) {
            e.command = eStick;
            if (!channel(e) || !words(5, 5) || !numbers(3, 2, e.v, -1, 1, "stick takes x and y from -1 to 1"))
                return false;
        } else if (is(cmd, "acc") || is(cmd, "nacc")) {
            e.command = is(cmd, "acc") ? eAcc : eNunchukAcc;
            if (!channel(e) || !words(6, 6) || !numbers(3, 3, e.v)) return false;
        } else if (is(cmd, "pointer")) {
            e.command = ePointer;
            if (!channel(e)) return false;
            // "off" stands in place of the three numbers, so it is tried before six words are
            // demanded.
            if (count == 4 && is(tokens[3], "off")) {
                e.command = ePointerOff;
            } else if (!words(6, 6) || !numbers(3, 2, e.v, -1, 1, "pointer takes x and y from -1 to 1") ||
                       !numbers(5, 1, e.v + 2, 0, kMaxNumber, "pointer takes a distance of 0 or more")) {
                return false;
            }
        } else if (is(cmd, "reset")) {
            e.command = eReset;
            if (!words(3, 3)) return false;
            if (is(tokens[2], "down"))
                e.arg = 1;
            else if (is(tokens[2], "up"))
                e.arg = 0;
            else
                return fail("reset takes \"down\" or \"up\"");
        } else if (is(cmd, "power")) {
            e.command = ePower;
            if (!words(2, 2)) return false;
        } else if (is(cmd, "home")) {
            e.command = eHome;
            if (!words(3, 3) || !integer(tokens[2], 0, 2, e.arg))
                return fail("home takes a choice from 0 to 2 (0 back to the game, 1 console menu, 2 reset)");
        } else if (is(cmd, "disc")) {
            e.command = eDisc;
            if (!words(3, 3)) return false;
            bool known = false;
            for (const SDiscStateName& s : kDiscStates)
                if (is(tokens[2], s.name)) {
                    e.arg = s.state;
                    known = true;
                }
            if (!known)
                return fail("disc takes ready, nodisc, wrongdisc, coveropen, retry, fatal or motorstopped");
        } else if (is(cmd, "discfail")) {
            e.command = eDiscFail;
            if (!words(4, 4)) return false;
            // The terminator needs a place too, so the longest path kept is 127 characters; a
            // longer one is refused rather than cut short.
            if (std::strlen(tokens[2]) >= kMaxPath) return fail("disc path too long");
            // "*" leaves the path empty, which apply turns into a null path, meaning any file.
            if (std::strcmp(tokens[2], "*") != 0) std::snprintf(e.path, sizeof e.path, "%s", tokens[2]);
            if (!integer(tokens[3], -1, 1000000, e.arg))
                return fail("discfail takes a count from -1 to 1000000");
        } else if (is(cmd, "nand")) {
            e.command = eNandResult;
            if (!words(4, 4)) return false;
            if (!host::isNandCall(tokens[2]))
                return fail("nand takes a NAND call name (\"NANDOpen\" or \"open\")");
            std::snprintf(e.path, sizeof e.path, "%s", tokens[2]);
            if (!integer(tokens[3], -1000000, 1000000, e.arg))
                return fail("nand takes a result from -1000000 to 1000000");
        } else if (is(cmd, "speaker")) {
            e.command = eSpeakerResult;
            if (!channel(e) || !words(4, 4)) return false;
            // 1 lies above the accepted range of -1000000 to 0, so "default" cannot be confused
            // with a numeric result.
            if (is(tokens[3], "default"))
                e.arg = 1;
            else if (!integer(tokens[3], -1000000, 0, e.arg))
                return fail("speaker takes a result from -1000000 to 0, or \"default\"");
        } else {
            return fail("unknown command \"%s\"", cmd);
        }
        return true;
    }

    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(error, static_cast<size_t>(errorSize), format, ap);
        va_end(ap);
        return false;
    }

private:
    static bool is(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

    // The prefix letter must be lower case, unlike the commands, which is() compares without
    // regard to case. A digit (or a point, for a time) must follow it, because strtoul and strtod
    // would themselves take leading blanks and a sign: "f-1" would wrap to a huge count.
    bool parseWhen(const char* t, SInputEvent& e) {
        char* end = nullptr;
        errno = 0;
        if (t[0] == 'f' && t[1] >= '0' && t[1] <= '9') {
            const unsigned long n = std::strtoul(t + 1, &end, 10);
            // unsigned long can be wider than 32 bits, so the bound keeps the cast below from
            // dropping high bits: 4294967296 is refused rather than becoming retrace 0.
            if (*end || errno || n > 0xFFFFFFFFul) return fail("bad retrace \"%s\"", t);
            e.atFrame = true;
            e.frame = static_cast<u32>(n);
            return true;
        }
        if (t[0] == 't' && ((t[1] >= '0' && t[1] <= '9') || t[1] == '.')) {
            const double s = std::strtod(t + 1, &end);
            if (*end || errno || !std::isfinite(s) || s > 1e6) return fail("bad time \"%s\"", t);
            e.time = static_cast<OSTime>(s * OS_TIMER_CLOCK);
            return true;
        }
        return fail("a line starts with f<retrace> or t<seconds>, not \"%s\"", t);
    }

    bool words(int least, int most) {
        if (count < least || count > most) return fail("wrong number of words for \"%s\"", tokens[1]);
        return true;
    }

    bool channel(SInputEvent& e) {
        if (count < 3 || !integer(tokens[2], 0, host::kRemoteChannels - 1, e.chan))
            return fail("\"%s\" needs a channel from 0 to 3", tokens[1]);
        return true;
    }

    // Reads base 10, so "010" is ten. The whole word must be a number ("3x" is refused), and out
    // keeps its value on failure.
    bool integer(const char* t, long least, long most, int& out) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(t, &end, 10);
        if (end == t || *end || errno || n < least || n > most) return false;
        out = static_cast<int>(n);
        return true;
    }

    // n numbers from token first on; a number outside [least, most] is
    // refused with the range's own text when there is one.
    bool numbers(int first, int n, f32* out, f32 least = -kMaxNumber, f32 most = kMaxNumber,
                 const char* range = nullptr) {
        for (int i = 0; i < n; ++i) {
            const char* t = tokens[first + i];
            char* end = nullptr;
            errno = 0;
            const float v = std::strtof(t, &end);
            // strtof also accepts "nan" and "inf". The finite test refuses them here, since a NaN
            // would pass both range comparisons below.
            if (end == t || *end || errno || !std::isfinite(v) || std::fabs(v) > kMaxNumber)
                return fail("bad number \"%s\"", t);
            if (v < least || v > most) return fail("%s, not \"%s\"", range ? range : "out of range", t);
            out[i] = v;
        }
        return true;
    }

    bool onOff(const char* t, int& out) {
        if (is(t, "on"))
            out = 1;
        else if (is(t, "off"))
            out = 0;
        else
            return fail("expected \"on\" or \"off\", not \"%s\"", t);
        return true;
    }

    // Button names joined by commas: A, B, 1, 2, PLUS, MINUS, HOME, Z, C,
    // LEFT, RIGHT, UP, DOWN.
    bool buttons(char* t, u32& out) {
        // Each comma becomes a terminator, so a name can be compared where it stands: "A,PLUS" is
        // matched as "A", then as "PLUS". An empty name, as between two commas, matches no button
        // and is refused.
        for (char* p = t; *p;) {
            char* comma = std::strchr(p, ',');
            if (comma) *comma = 0;
            bool known = false;
            for (const SButtonName& b : kButtonNames)
                if (is(p, b.name)) {
                    out |= b.bit;
                    known = true;
                }
            if (!known) return fail("unknown button \"%s\"", p);
            if (!comma) break;
            p = comma + 1;
        }
        return true;
    }

    char* error;
    int errorSize;
    char* tokens[kMaxTokens] = {};
    int count = 0;
};

void apply(const SInputEvent& e) {
    switch (e.command) {
    case eConnect:
        host::connectRemote(e.chan, e.arg != 0);
        break;
    case eDisconnect:
        host::disconnectRemote(e.chan);
        break;
    case eNunchuk:
        host::setNunchuk(e.chan, e.arg != 0);
        break;
    case ePress:
        host::pressButtons(e.chan, e.buttons);
        break;
    case eRelease:
        host::releaseButtons(e.chan, e.buttons);
        break;
    case eStick:
        host::setStick(e.chan, e.v[0], e.v[1]);
        break;
    case eAcc:
        host::setAcc(e.chan, e.v[0], e.v[1], e.v[2]);
        break;
    case eNunchukAcc:
        host::setNunchukAcc(e.chan, e.v[0], e.v[1], e.v[2]);
        break;
    case ePointer:
        host::setPointer(e.chan, e.v[0], e.v[1], e.v[2]);
        break;
    case ePointerOff:
        host::pointerOff(e.chan);
        break;
    case eReset:
        host::setResetButton(e.arg != 0);
        break;
    case ePower:
        host::pressPowerButton();
        break;
    case eHome:
        host::chooseHomeMenu(e.arg);
        break;
    case eDisc:
        host::setDiscDriveState(e.arg);
        break;
    case eDiscFail:
        host::failDiscReads(e.path[0] ? e.path : nullptr, e.arg);
        break;
    case eNandResult:
        host::injectNandResult(e.path, e.arg);
        break;
    case eSpeakerResult:
        host::setSpeakerResult(e.chan, e.arg);
        break;
    }
}

} // namespace

namespace host {

// The old timeline goes first, so a failure leaves none behind. Times run from this call: made
// with the clock at 2 s, it has t0.5 come due at 2.5 s.
bool setInputTimeline(const char* text, char* error, int errorSize) {
    sEventCount = 0;
    sPending = 0;
    sOrigin = peekTime();
    CLineParser parser(error, errorSize);
    int lineNumber = 0;
    for (const char* p = text; *p;) {
        ++lineNumber;
        const char* end = std::strchr(p, '\n');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        char line[kMaxLine + 1];
        char message[160] = "";
        bool ok = true;
        // Measured before looking for '#', so a comment line of more than 256 characters is
        // refused too.
        if (n > kMaxLine) {
            ok = parser.fail("longer than %d characters", kMaxLine);
        } else {
            std::memcpy(line, p, n);
            line[n] = 0;
            const char* first = line + std::strspn(line, " \t\r");
            if (*first && *first != '#') {
                if (sEventCount == kMaxEvents) {
                    ok = parser.fail("more than %d events", kMaxEvents);
                } else {
                    CLineParser lineParser(message, sizeof message);
                    // Parses straight into the next free slot. A failed line may leave it half
                    // filled, but sEventCount does not move, so the slot is not counted.
                    ok = lineParser.parse(line, sEvents[sEventCount]);
                    if (ok)
                        ++sEventCount;
                    else
                        std::snprintf(error, static_cast<size_t>(errorSize), "%s", message);
                }
            }
        }
        if (!ok) {
            char what[200];
            // error is both source and destination of the final message, and snprintf must not
            // read the buffer it is writing, so the reason is copied out first.
            std::snprintf(what, sizeof what, "%s", error);
            std::snprintf(error, static_cast<size_t>(errorSize), "line %d: %s", lineNumber, what);
            // Drops the events of the earlier lines; sPending is still 0, so none of them can
            // fire.
            sEventCount = 0;
            return false;
        }
        p = end ? end + 1 : p + n;
    }
    sPending = sEventCount;
    return true;
}

void loadInputTimeline() {
    const char* path = setting("INPUT");
    if (!path || !*path) return;
    constexpr long kMaxFile = 1 << 20;
    static char text[kMaxFile + 1];
    FILE* f = std::fopen(path, "rb");
    size_t n = 0;
    bool readable = f != nullptr;
    if (f) {
        // Asks for one byte more than allowed: getting 1,048,577 bytes shows the file is too long,
        // which stopping at the limit could not tell from an exact fit.
        n = std::fread(text, 1, kMaxFile + 1, f);
        readable = !std::ferror(f) && n <= static_cast<size_t>(kMaxFile);
        std::fclose(f);
    }
    char error[256];
    if (!readable) {
        std::snprintf(error, sizeof error, "a readable text file of at most %ld bytes", kMaxFile);
    } else {
        text[n] = 0;
        // setInputTimeline stops at the first zero byte, so without this test the rest of such a
        // file would be ignored without a word.
        if (std::memchr(text, 0, n))
            std::snprintf(error, sizeof error, "a text file without zero bytes");
        else if (setInputTimeline(text, error, sizeof error))
            return;
    }
    badSetting("INPUT", path, error);
}

void applyDueInput() {
    if (sPending == 0) return;
    const u32 frame = retraceCountForLog();
    const OSTime elapsed = peekTime() - sOrigin;
    // Walks in text order, not time order: of several events that have come due since the last
    // call, the one written first is applied first. With a press at t2 written above a release at
    // t1, a call 3 s after the origin presses and then releases.
    for (int i = 0; i < sEventCount && sPending > 0; ++i) {
        SInputEvent& e = sEvents[i];
        if (e.applied || (e.atFrame ? frame < e.frame : elapsed < e.time)) continue;
        // Marked and counted before apply runs, so the event is spent even if that call leads back
        // here.
        e.applied = true;
        --sPending;
        apply(e);
    }
}

// A button release, a reset "up" or a HOME Button Menu choice does not count, so a timeline with
// just those left gives false.
bool inputCanStillPress() {
    if (sPending == 0) return false;
    for (int i = 0; i < sEventCount; ++i) {
        const SInputEvent& e = sEvents[i];
        if (e.applied) continue;
        if (e.command == ePress || e.command == ePower || (e.command == eReset && e.arg != 0)) return true;
    }
    return false;
}

} // namespace host
