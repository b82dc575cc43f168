// Memory reports, the build banner, and the fatal-error macro that every
// subsystem raises (reallyGTFO is the platform layer's, in platform/gtfo.cpp).
#pragma once

class COutStream;

// Size, a multiple of 1024, of the largest block ourMalloc can give now, or 0
// when not even the minimum (at least 1024) can be had.
int getLargestAvailableMemoryBlock(int minimum);

// Writes the largest allocatable blocks of MEM1, biggest first.
void dumpMemoryFragmentationReport(COutStream& out, int minimum);

// Writes the one-line build banner.
void printRevisionInfo(COutStream& out);

// --- fatal errors ---------------------------------------------------------------

extern const char* gtfoSourceFile; // source of the fatal error being raised
extern int gtfoSourceLine;
extern int gtfoCalled; // non-zero while a fatal error is being reported

// Formats the report (message, file, line, time, build), shows it in the error
// box and stops the console. A second fatal error raised while reporting aborts.
[[noreturn]] void reallyGTFO(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
