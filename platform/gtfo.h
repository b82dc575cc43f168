// The fatal-error report: the one way the program stops on an unrecoverable
// condition.
#pragma once

extern const char* gtfoSourceFile; // source of the fatal error being raised
extern int gtfoSourceLine;
extern int gtfoCalled; // non-zero while a fatal error is being reported

// Size of the report buffer that the stop screen shows.
constexpr int kGTFOReportSize = 12288;

// Formats the report (message, file, line, time, build), shows it in the error
// box and stops the console. A second fatal error raised while reporting aborts.
[[noreturn]] void reallyGTFO(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows the text on the console's fatal screen; never returns.
[[noreturn]] void reportError(const char* text);

// The report text of the fatal error in progress (for the stop screen).
const char* gtfoReportText();

// The bare name of a source file: the part after the last '/', without its
// extension. Computed at compile time for the fatal macro.
struct SGTFOSourceName {
    char text[64];
};
consteval SGTFOSourceName gtfoSourceNameOf(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') base = p + 1;
    SGTFOSourceName name{};
    int n = 0;
    while (base[n] && base[n] != '.' && n < 63) {
        name.text[n] = base[n];
        ++n;
    }
    return name;
}

// Raises a fatal error at the caller's source position.
#define GTFO(...)                                                                                            \
    do {                                                                                                     \
        static constexpr SGTFOSourceName kGTFOName_ = gtfoSourceNameOf(__FILE__);                            \
        gtfoSourceFile = kGTFOName_.text;                                                                    \
        gtfoSourceLine = __LINE__;                                                                           \
        reallyGTFO(__VA_ARGS__);                                                                             \
    } while (0)
