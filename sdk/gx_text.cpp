// The readable GX log: the recorded commands of chosen frames, one call a
// line with its arguments as the program gave them, so that what a frame
// "shows" can be read. KELVANE_GX_LOG names the file, KELVANE_GX_FRAMES the
// presented frames (as the event log numbers them) it covers.

#include "sdk/gx_local.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"

#include <pthread.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr long kLastFrame = 0x7FFFFFFF;

pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
bool sStarted;
FILE* sFile;
u32 sFirst, sLast; // the presented frames the log covers, inclusive

// A whole decimal number from 1 to kLastFrame, digits only; the end in `rest`.
bool frameNumber(const char* p, const char** rest, u32* out) {
    long n = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > kLastFrame) return false;
    }
    if (p == start || n < 1) return false;
    *rest = p;
    *out = static_cast<u32>(n);
    return true;
}

// "N" or "FIRST-LAST".
bool parseRange(const char* v, u32* first, u32* last) {
    const char* rest = nullptr;
    if (!frameNumber(v, &rest, first)) return false;
    if (!*rest) {
        *last = *first;
        return true;
    }
    if (*rest != '-' || !frameNumber(rest + 1, &rest, last) || *rest) return false;
    return *first <= *last;
}

void startLocked() {
    sStarted = true;
    const char* path = host::setting("GX_LOG");
    const char* frames = host::setting("GX_FRAMES");
    static const char kRange[] = "a presented frame N or frames FIRST-LAST, from 1 to 2147483647";
    if (frames && !parseRange(frames, &sFirst, &sLast)) host::badSetting("GX_FRAMES", frames, kRange);
    if (frames && !path) host::badSetting("GX_FRAMES", frames, "only with KELVANE_GX_LOG naming the file");
    if (!path) return;
    if (!frames) host::badSetting("GX_FRAMES", "", "the frames to log, since KELVANE_GX_LOG is given");
    sFile = std::fopen(path, "w");
    if (!sFile) host::badSetting("GX_LOG", path, "a file that can be written, in a folder that exists");
}

// A float as the shortest text that reads back to the same bits.
void putFloat(FILE* out, u32 bits) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, std::bit_cast<f32>(bits));
    std::fwrite(text, 1, static_cast<size_t>(r.ptr - text), out);
}

} // namespace

namespace host {

void gxWriteFrameText(FILE* out, u32 number, const char* thread, u64 commands, u32 hash,
                      const HostVector<GXCommand>& log) {
    std::fprintf(out, "frame %u (%s): %llu commands, hash %08x\n", number, thread,
                 static_cast<unsigned long long>(commands), hash);
    for (const GXCommand& c : log) {
        std::fprintf(out, "  %s(", c.name);
        const size_t kindCount = c.kinds ? std::strlen(c.kinds) : 0;
        for (size_t i = 0; i < c.args.size(); ++i) {
            const char kind = kindCount ? c.kinds[i < kindCount ? i : kindCount - 1] : 'u';
            const u32 w = c.args[i];
            if (i) std::fputs(", ", out);
            switch (kind) {
            case 'f':
                putFloat(out, w);
                break;
            case 'i':
                std::fprintf(out, "%d", static_cast<s32>(w));
                break;
            case 'x':
                std::fprintf(out, "0x%08x", w);
                break;
            default:
                std::fprintf(out, "%u", w);
                break;
            }
        }
        std::fputs(")\n", out);
    }
    if (commands > log.size())
        std::fprintf(out, "  ... %llu more commands, beyond what a frame's log holds\n",
                     static_cast<unsigned long long>(commands - log.size()));
}

void gxTextLogStart() {
    pthread_mutex_lock(&sLock);
    if (!sStarted) startLocked();
    pthread_mutex_unlock(&sLock);
}

void gxTextLogFrame(u32 number, const GXFrameInfo& frame) {
    pthread_mutex_lock(&sLock);
    if (!sStarted) startLocked();
    if (sFile && number >= sFirst && number <= sLast) {
        gxWriteFrameText(sFile, number, frame.thread, frame.commands, gxFrameHash(frame), gxFrameLog(frame));
        std::fflush(sFile);
    }
    pthread_mutex_unlock(&sLock);
}

} // namespace host
