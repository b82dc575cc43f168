// The host's own interface: settings, the event log, the one way out of the
// process, the console main thread, and the handles by which tests and the
// input script steer what the console would do. Engine code never calls it;
// the app, the test main and the tests do.
#pragma once

#include "sdk/os.h"

#include <cstdio>

namespace host {

// Exit statuses of the calls that never return.
constexpr int kExitPowerOff = 0;
constexpr int kExitFatal = 70;
constexpr int kExitPanic = 71;
constexpr int kExitRestart = 80;
constexpr int kExitReturnToMenu = 82;
constexpr int kExitDataManager = 83;
constexpr int kExitBadSetting = 64; // a setting that cannot be used, before start-up

// Settings are read from overrides made by tests, then from KELVANE_<name>,
// then from the settings file named by KELVANE_SETTINGS (lines "NAME=value",
// blank lines and '#' comments), each value trimmed of surrounding blanks.
// Returns null when the setting is not given.
const char* setting(const char* name);
// Overrides a setting for the rest of the run (null removes the override).
void setSetting(const char* name, const char* value);

// Whether OSReport's text is printed on stdout (it is by default). A program
// whose stdout carries results of its own (a benchmark's figures) turns it off;
// the event log keeps every report either way.
void setReportsPrinted(bool printed);
bool reportsPrinted();

// One setting read from the settings file.
constexpr int kSettingNameSize = 48;   // the name without its prefix, terminator included
constexpr int kSettingValueSize = 256; // the trimmed value, terminator included
constexpr int kMaxFileSettings = 64;
constexpr int kSettingsReasonSize = 416;
struct SettingEntry {
    char name[kSettingNameSize];
    char value[kSettingValueSize];
    bool used;
};
// Reads the lines of a settings file into table (kMaxFileSettings entries,
// those not filled marked unused); false with the reason (kSettingsReasonSize
// bytes) in why when a line cannot be used. The program stops with it.
bool readSettingsLines(FILE* f, SettingEntry* table, char* why);

// The typed readers. A setting that is absent or empty gives the fallback; one
// that cannot be used stops the program through badSetting.
long settingNumber(const char* name, long fallback, long min, long max); // decimal, min to max
struct SettingName {
    const char* name;
    long value;
};
// One of the names (any case) or, when byNumber, one of their values.
long settingChoice(const char* name, long fallback, const SettingName* names, int count,
                   bool byNumber = true);
u32 settingBytes(const char* name, u32 fallback, u32 min, u32 max); // bytes, or megabytes with M
// Ends the process with kExitBadSetting and one line naming the setting, its
// value and what is allowed.
[[noreturn]] void badSetting(const char* name, const char* value, const char* allowed);

// The settings of the host itself, read where they are used.
long frameLimitSetting();   // KELVANE_FRAMES: 0 for none
u32 tvFormatSetting();      // KELVANE_TV: a VI_ format
bool realTimeSetting();     // KELVANE_REALTIME
bool discLogSetting();      // KELVANE_DISC_LOG: every finished read in the event log
long startSecondsSetting(); // KELVANE_START_TIME: seconds since 2000-01-01

// Stops the program through badSetting unless the folder the setting names
// (the fallback when it is not given) is a folder that can be written, or
// does not exist yet and the nearest folder above it can be written.
void checkFolderSetting(const char* name, const char* fallback);

// Reads every setting the program uses, so that one that cannot be used stops
// the program before start-up. With needDisc, the disc folder must exist even
// when KELVANE_DISC is not given (the default "disc/"). A variable of the
// environment named KELVANE_ and something that is no setting (nor
// KELVANE_SETTINGS, nor a variable acceptEnvironmentNames gave) stops it too.
void checkSettings(bool needDisc);

// The names, without the KELVANE_ prefix, of environment variables that the
// program reads itself besides the settings (a test program's temporary
// folders, say), so that checkSettings takes them. The list ends with a null
// and is kept, not copied.
void acceptEnvironmentNames(const char* const* names);

// The game takes no arguments: any stops it before start-up, with one line
// pointing to its settings and kExitBadSetting.
void checkArguments(int argc, char** argv);

// Appends a line to the event log (KELVANE_LOG) with the virtual time, the
// retrace count and the running thread. Kind is a short word ("report", "exit").
// The thread column names the thread ("main", then "thread1", "thread2", ...
// in the order they are made), or "interrupt" for an interrupt-level callback.
void logEvent(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, in the name of a thread given: a presented frame's line, written
// at the retrace, names the thread that drew the frame.
void logEventAs(const char* thread, const char* kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// True when event lines are written somewhere (the log file, or the echo to
// stderr): a line costly to make need not be made otherwise.
bool eventLogOn();
// Echo the event log to stderr as well (tests may turn it on).
void setLogToStderr(bool on);

// What the host writes on stdout, stderr and the event log stays text, so that
// a text tool reads it whole whatever the program quotes (the bytes of a
// damaged file, say): a byte that is not printable text is written as the
// escape "\xNN", two lower-case hexadecimal digits. Those bytes are the
// control bytes but the tab and the line end (DEL among them), the two bytes
// of a control character U+0080 to U+009F, and every byte that is not part of
// well-formed UTF-8 (a lone continuation byte, a sequence cut short, an
// overlong form, a surrogate, a code point beyond U+10FFFF); the rest is
// written as it is.
//
// Copies text[0, length) so escaped into out (capacity bytes, terminated) and
// returns how many bytes of text it took: all of them unless out filled up
// first, and then never a part of a character or of an escape.
size_t escapeNonText(const char* text, size_t length, char* out, size_t capacity);
// Writes text[0, length) to the stream, escaped so.
void writeText(FILE* stream, const char* text, size_t length);
// The same, of a formatted text (at most 4095 bytes).
void printText(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends the process: writes an "exit" event with the reason, flushes every
// output and exits with the status, which is kExitFatal whatever is asked
// once the program has made a fatal report (consoleFatalReport). Nothing
// after it runs.
[[noreturn]] void exitProcess(int status, const char* reason);
// True once the program has made its fatal report.
bool fatalReported();

// Runs entry(argc, argv) as the console's main thread, on a 1 MiB stack mapped
// below 2 GB, and ends the process with its result. Called by the C main.
[[noreturn]] void runConsoleMain(int (*entry)(int, char**), int argc, char** argv);

// Time. Virtual time is the default; KELVANE_REALTIME=1 follows the monotonic
// clock instead. KELVANE_START_TIME gives the start in seconds since 2000-01-01.
bool isRealTime();
void setTime(OSTime now);       // virtual time only; tests use it to place the clock
void advanceTime(OSTime ticks); // virtual time only: lets the timeline run up to now + ticks

// Buttons. A press of power calls the power callback at interrupt level.
void setResetButton(bool down);
void pressPowerButton();

// Frames the video interface has shown (a new frame buffer at a retrace).
u32 framesPresented();

// The arenas' fixed addresses and sizes.
constexpr u32 kMem1Base = 0x40000000u;
constexpr u32 kMem2Base = 0x50000000u;
u32 mem1Size();
u32 mem2Size();

} // namespace host
