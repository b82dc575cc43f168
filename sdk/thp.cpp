// THP: the simple player reads a movie of our own layout (a header with the
// frame count, rate and size, then a small record per frame), decodes one
// frame per call (reading its record from the disc), draws it through GX as a
// black quad and outputs silence for its sound.

#include "sdk/gx.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"
#include "sdk/os.h"
#include "sdk/thp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kReadBufferSize = 64; // one frame record, with room to spare
// Keeps the size arithmetic well inside 32 bits: at most 1024 * 1024 * 3 bytes for two pictures.
constexpr u32 kMaxSize = 1024;      // pixels a side
constexpr int kDrawLogSize = 4096;

// The flags are gates passed in order: THPSimpleInit, THPSimpleOpen, THPSimpleSetBuffer,
// THPSimplePreLoad, then THPSimpleDecode. Each call refuses to run if the step it depends on has
// not been done.
struct Player {
    bool initialised;
    bool open;
    bool preloaded;
    bool audioRunning;
    DVDFileInfo file;
    THPVideoInfo info;
    bool hasAudio;
    u8* buffer;  // the caller's memory
    // Doubles as the index of the next record to read; the frame to draw is this minus one.
    s32 decoded; // frames decoded so far
};

Player sPlayer;
// Kept outside Player, so the reset in THPSimpleInit does not drop the registered function.
THPReadFunction sRead;
s32 sDrawLog[kDrawLogSize];
int sDrawCount;
alignas(32) u8 sHeader[THP_HEADER_SIZE];
char sLastOpened[256];

// Assembles the number byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: 00 01 00 00 gives 0x00010000.
u32 big32(const u8* p) {
    return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3];
}

// A read through the registered function, or straight from the drive.
bool readAt(void* buffer, s32 length, s32 offset) {
    // A short count fails just as a negative one does; both sides are signed, so -1 compares below
    // length.
    if (sRead) return sRead(&sPlayer.file, buffer, length, offset) >= length;
    if (!DVDReadAsyncPrio(&sPlayer.file, buffer, length, offset, nullptr, DVD_PRIO_MEDIUM)) return false;
    s32 state;
    // Polls until the request ends one way or another; any other state keeps it waiting.
    while ((state = DVDGetCommandBlockStatus(&sPlayer.file.cb)) != DVD_STATE_END &&
           state != DVD_STATE_CANCELED && state != DVD_STATE_FATAL_ERROR) {}
    // Reaching the end state is not enough: fewer bytes than asked for would leave part of the
    // buffer stale.
    return state == DVD_STATE_END && sPlayer.file.cb.transferredSize >= u32(length);
}

} // namespace

void THPSimpleSetReadFunction(THPReadFunction read) {
    host::boundary();
    sRead = read;
}

BOOL THPSimpleInit() {
    host::boundary();
    if (sPlayer.initialised) return FALSE;
    sPlayer = Player{};
    sPlayer.initialised = true;
    return TRUE;
}

void THPSimpleQuit() {
    host::boundary();
    // Close while the player still holds the file, since the next THPSimpleInit overwrites the
    // whole structure.
    if (sPlayer.open) THPSimpleClose();
    sPlayer.initialised = false;
}

BOOL THPSimpleOpen(const char* path) {
    host::boundary();
    if (!sPlayer.initialised || sPlayer.open || !path) return FALSE;
    // Recorded before the open is tried, so thpLastOpened also reports a path that failed.
    std::snprintf(sLastOpened, sizeof sLastOpened, "%s", path);
    if (!DVDOpen(path, &sPlayer.file)) return FALSE;
    const u32 length = DVDGetLength(&sPlayer.file);
    const bool headerThere = length >= THP_HEADER_SIZE;
    // A header whose read failed says nothing of the file: it is not called
    // no movie.
    const bool headerRead = headerThere && readAt(sHeader, THP_HEADER_SIZE, 0);
    bool ok = headerRead;
    THPVideoInfo info{};
    if (ok) {
        info.numFrames = big32(sHeader + 8);
        const u32 rateBits = big32(sHeader + 12);
        // The rate is stored as the bits of a float, so they are copied, not converted: 0x41F00000
        // becomes 30.0.
        std::memcpy(&info.frameRate, &rateBits, sizeof info.frameRate);
        info.xSize = big32(sHeader + 16);
        info.ySize = big32(sHeader + 20);
        // The last test makes sure every record lies inside the file: 10 frames need 320 bytes
        // after the header, so a length of at least 352. The 64-bit product cannot wrap, and the
        // subtraction cannot go below zero because a header was read.
        ok = big32(sHeader) == THP_MAGIC && big32(sHeader + 4) == THP_VERSION &&
             std::isfinite(info.frameRate) && info.frameRate > 0.0f && info.frameRate <= 120.0f &&
             info.xSize >= 1 && info.xSize <= kMaxSize && info.ySize >= 1 && info.ySize <= kMaxSize &&
             u64{info.numFrames} * THP_FRAME_SIZE <= u64{length} - THP_HEADER_SIZE;
    }
    if (!ok) {
        if (headerThere && !headerRead)
            host::logEvent("thp", "'%s': the disc read failed", path);
        else
            host::logEvent("thp", "'%s' is not a movie", path);
        DVDClose(&sPlayer.file);
        return FALSE;
    }
    // The player's state changes only once every check has passed, so a rejected file leaves it
    // closed.
    sPlayer.info = info;
    sPlayer.hasAudio = big32(sHeader + 24) != 0;
    sPlayer.open = true;
    sPlayer.decoded = 0;
    host::logEvent("thp", "opened '%s': %u frames at %.3f/s, %ux%u", path, info.numFrames, info.frameRate,
                   info.xSize, info.ySize);
    return TRUE;
}

BOOL THPSimpleClose() {
    host::boundary();
    if (!sPlayer.open) return FALSE;
    DVDClose(&sPlayer.file);
    sPlayer.open = sPlayer.preloaded = sPlayer.audioRunning = false;
    // The memory belongs to the caller and is only forgotten here; the next movie needs its own
    // THPSimpleSetBuffer.
    sPlayer.buffer = nullptr;
    return TRUE;
}

BOOL THPSimpleGetVideoInfo(THPVideoInfo* info) {
    host::boundary();
    if (!sPlayer.open || !info) return FALSE;
    *info = sPlayer.info;
    return TRUE;
}

u32 THPSimpleCalcNeedMemory() {
    host::boundary();
    if (!sPlayer.open) return 0;
    // Two decoded pictures (luminance and quarter-size chrominance) and the
    // read buffer.
    const u32 picture = sPlayer.info.xSize * sPlayer.info.ySize * 3 / 2;
    // Rounded up to a multiple of 32. For 640x480 a picture is 460800 bytes, so the total is
    // 921600 + 64 = 921664, already a multiple.
    return (2 * picture + kReadBufferSize + 31) / 32 * 32;
}

BOOL THPSimpleSetBuffer(u8* buffer) {
    host::boundary();
    // Only the alignment can be checked; the caller must supply at least THPSimpleCalcNeedMemory
    // bytes.
    if (!sPlayer.open || !buffer || reinterpret_cast<uintptr_t>(buffer) % 32) return FALSE;
    sPlayer.buffer = buffer;
    return TRUE;
}

BOOL THPSimplePreLoad(BOOL loop) {
    host::boundary();
    if (!sPlayer.open || !sPlayer.buffer || loop) return FALSE; // looping movies are not modelled
    // No frame is read here; the flag only lets THPSimpleDecode run.
    sPlayer.preloaded = true;
    return TRUE;
}

void THPSimpleLoadStop() {
    host::boundary();
    // The buffer and the frame count are kept, so another THPSimplePreLoad carries on at the same
    // frame.
    sPlayer.preloaded = false;
}

s32 THPSimpleDecode() {
    host::boundary();
    if (!sPlayer.preloaded) return THP_DECODE_ERROR;
    const s32 next = sPlayer.decoded;
    if (u32(next) >= sPlayer.info.numFrames) return THP_DECODE_NOT_READY;
    // The record goes behind the space of the two pictures, which is itself never written.
    u8* record = sPlayer.buffer + 2 * sPlayer.info.xSize * sPlayer.info.ySize * 3 / 2;
    // Frame 2 is read at 32 + 2 * 32 = 96. Its first word must repeat the frame number, or the
    // record is refused.
    if (!readAt(record, THP_FRAME_SIZE, static_cast<s32>(THP_HEADER_SIZE + u32(next) * THP_FRAME_SIZE)) ||
        big32(record) != u32(next)) {
        host::logEvent("thp", "frame %d cannot be decoded", next);
        return THP_DECODE_ERROR;
    }
    // Advanced only on success, so after an error the next call tries the same frame again.
    sPlayer.decoded = next + 1;
    return THP_DECODE_OK;
}

s32 THPSimpleDrawCurrentFrame(GXRenderModeObj*, u32 x, u32 y, u32 width, u32 height) {
    host::boundary();
    if (!sPlayer.open || sPlayer.decoded == 0) return -1;
    const s32 frame = sPlayer.decoded - 1;
    // The picture stands in as a black quad over the rectangle.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    const f32 left = static_cast<f32>(x), top = static_cast<f32>(y);
    const f32 right = left + static_cast<f32>(width), bottom = top + static_cast<f32>(height);
    // The 4 must match the corners sent below, each as a position and then a colour, as the
    // descriptors declare.
    GXBegin(GX_QUADS, GX_VTXFMT7, 4);
    const f32 corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (const auto& c : corners) {
        GXPosition3f32(c[0], c[1], 0.0f);
        GXColor4u8(0, 0, 0, 255);
    }
    GXEnd();
    // A ring: the 4097th draw overwrites slot 0, while the count keeps rising. Drawing the same
    // frame again adds another entry.
    sDrawLog[sDrawCount % kDrawLogSize] = frame;
    ++sDrawCount;
    return frame;
}

BOOL THPSimpleAudioStart() {
    host::boundary();
    if (!sPlayer.open || !sPlayer.hasAudio) return FALSE;
    sPlayer.audioRunning = true;
    return TRUE;
}

BOOL THPSimpleAudioStop() {
    host::boundary();
    const bool was = sPlayer.audioRunning;
    sPlayer.audioRunning = false;
    return was;
}

u32 THPSimpleAudioOutput(s16* buffer, u32 sampleFrames, s32) {
    if (!sPlayer.audioRunning || !buffer) return 0;
    // Two 16-bit samples per frame, so 160 frames clear 640 bytes. When 0 is returned the buffer
    // is left untouched.
    std::memset(buffer, 0, sampleFrames * 2 * sizeof(s16));
    return sampleFrames;
}

namespace host {

int thpFramesDrawn() {
    return sDrawCount;
}
s32 thpFrameDrawn(int index) {
    // Only the newest 4096 draws can be looked up: after 5000, index 904 is the oldest still held
    // and 903 gives -1.
    return index >= 0 && index < sDrawCount && sDrawCount - index <= kDrawLogSize
               ? sDrawLog[index % kDrawLogSize]
               : -1;
}
const char* thpLastOpened() {
    return sLastOpened;
}
bool thpAudioRunning() {
    return sPlayer.audioRunning;
}
void clearThpLog() {
    // Resetting the count is enough, since thpFrameDrawn refuses an index at or beyond it.
    sDrawCount = 0;
}

} // namespace host
