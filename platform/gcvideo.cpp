// Movie playback: the simple movie player drawn full screen, frame by frame
// at the movie's rate with catch-up, its sound fed to the audio DMA in two
// alternating buffers; the HOME Button Menu, reset and power keep working.

#include "platform/gcvideo.h"

#include "core/addr32.h"
#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "platform/system_screen.h"
#include "platform/wiicont.h"
#include "platform/wiimu.h"
#include "sdk/ai.h"
#include "sdk/gx.h"
#include "sdk/thp.h"
#include "sdk/vi.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

float movieVolume = 1.0f;

namespace {

constexpr int kSoundFrames = 240; // stereo frames a buffer
constexpr int kSoundBufferBytes = kSoundFrames * 2 * 2;

// Touched by the DMA callback at interrupt level and by nothing else while a
// movie plays.
alignas(32) int16_t sSoundBuffer[2][kSoundFrames * 2];
int sSoundBufferIndex;
AIDCallback sPreviousDmaCallback;

void queueSoundBuffer(int16_t* buffer) {
    DCFlushRange(buffer, kSoundBufferBytes);
    AIInitDMA(toAddr32(buffer), kSoundBufferBytes);
}

// Two cleared frames over the whole screen with blending off, behind a black
// video output.
void clearScreenTwice() {
    const SSystemScreenRenderer& screen = gSystemScreenRenderer;
    screen.setWindow(0.0f, 0.0f, static_cast<float>(screen.screenWidth()),
                     static_cast<float>(screen.screenHeight()));
    const int blend = screen.setBlending(0);
    for (int i = 0; i < 2; ++i) {
        screen.beginScene();
        screen.clear(3);
        screen.endScene();
        screen.toggle();
    }
    screen.setBlending(blend);
}

int32_t ticksSince(OSTick start) {
    return static_cast<int32_t>(OSGetTick() - start); // the tick wraps every 70 s
}

// Set when a read of the movie has failed on the disc, so that a movie that
// does not open, or a frame that does not decode, for want of its bytes is not
// blamed on the file.
bool sMovieReadFailed;

// The player's reads: the error-checked read, which shows the disc-error
// screens, noting a read that failed all the same.
s32 readMovie(DVDFileInfo* file, void* buffer, s32 length, s32 offset) {
    const s32 got = errorCheckDVDRead(file, buffer, length, offset);
    if (got < 0) sMovieReadFailed = true;
    return got;
}

} // namespace

void AudioInit() {
    THPSimpleInit();
    sPreviousDmaCallback = AIRegisterDMACallback(AudioCallback);
    sSoundBufferIndex = 0;
    std::memset(sSoundBuffer[0], 0, kSoundBufferBytes);
    queueSoundBuffer(sSoundBuffer[0]);
    AIStartDMA();
}

void AudioCallback() {
    const BOOL level = OSEnableInterrupts();
    sSoundBufferIndex ^= 1;
    int16_t* buffer = sSoundBuffer[sSoundBufferIndex];
    std::memset(buffer, 0, kSoundBufferBytes);
    THPSimpleAudioOutput(buffer, kSoundFrames, static_cast<int>(127 * movieVolume));
    queueSoundBuffer(buffer);
    OSRestoreInterrupts(level);
}

void stopVideo() {}

int playVideo(const char* name, const char*) {
    return playVideo(name);
}

bool gPlayingVideo = false;

int playVideo(const char* name) {
    debounceAllControls();
    CSaveShouldNotHitDisk diskAllowed;

    char drive[kFilePathSize], folder[kFilePathSize], base[kFilePathSize], extension[kFilePathSize];
    splitFilename(name, drive, folder, base, extension);
    std::strncat(base, ".thp", sizeof base - std::strlen(base) - 1);
    for (size_t n = std::strlen(folder); n > 0 && folder[n - 1] == '\\'; --n) folder[n - 1] = 0;
    SFileInfo info;
    info.setName(folder, base);
    if (!getFileInfo(&info)) return 0;

    AudioInit();
    char path[kFilePathSize];
    std::snprintf(path, sizeof path, "%s.thp", name);
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';

    const SSystemScreenRenderer& screen = gSystemScreenRenderer;
    float x1, y1, x2, y2;
    screen.getWindow(&x1, &y1, &x2, &y2);
    VISetBlack(TRUE);
    clearScreenTwice();
    const uint8_t lockTo30Hz = screen.setLockTo30Hz(0);
    GXSetDispCopyGamma(GX_GM_1_0);
    GXRenderModeObj* mode = screen.renderMode();
    VISetBlack(FALSE);
    VIFlush();

    sMovieReadFailed = false;
    THPSimpleSetReadFunction(readMovie);
    void* memory = nullptr;
    if (THPSimpleOpen(path)) {
        THPVideoInfo video;
        THPSimpleGetVideoInfo(&video);
        const int bytes = static_cast<int>(THPSimpleCalcNeedMemory());
        memory = ourMemAlign2(64, bytes);
        if (!memory) GTFO("Can't allocate the memory\n");
        THPSimpleSetBuffer(static_cast<u8*>(memory));
        if (!THPSimplePreLoad(FALSE)) GTFO("THPSimplePreLoad fail");

        const int lastFrame = static_cast<int>(video.numFrames) - 1;
        const int32_t period = static_cast<int32_t>(
            OSMicrosecondsToTicks(static_cast<int>(1000000.0f / video.frameRate + 0.5f)));
        OSTick start = OSGetTick();
        int drawn = 0, decoded = 0;
        bool soundStarted = false;
        // Decodes the next frame and draws it; false when none is ready. A
        // frame that does not decode stops the program, naming the movie's
        // file, the frame and whether its read failed on the disc.
        auto decodeAndDraw = [&]() {
            const s32 result = THPSimpleDecode();
            if (result == THP_DECODE_ERROR && sMovieReadFailed)
                GTFO("Movie '%s': Fail to decode video data: %s (frame %d of %u)", path, kDiscReadFailed,
                     decoded, video.numFrames);
            if (result == THP_DECODE_ERROR)
                GTFO("Corrupt movie '%s': Fail to decode video data (frame %d of %u)", path, decoded,
                     video.numFrames);
            if (result != THP_DECODE_OK) return false;
            ++decoded;
            drawn = THPSimpleDrawCurrentFrame(mode, 0, 0, mode->fbWidth, mode->efbHeight);
            return true;
        };
        // A movie ends with its last frame drawn, or at once without frames.
        while (drawn < lastFrame) {
            screen.reinit(false);
            screen.beginScene();
            screen.clear(3);
            if (drawn >= 2 && ticksSince(start) <= period) {
                THPSimpleDrawCurrentFrame(mode, 0, 0, mode->fbWidth, mode->efbHeight);
            } else {
                while (ticksSince(start) > period) {
                    start += static_cast<OSTick>(period);
                    decodeAndDraw();
                }
                while (drawn < 2 && drawn < lastFrame && decodeAndDraw()) {}
            }
            GXDrawDone();
            screen.endScene();
            screen.toggle();
            if (!soundStarted) {
                THPSimpleAudioStart();
                soundStarted = true;
            }
            checkTheDamnResetButton2();
            if (gController[0].newPress[SController::kButtonHome]) {
                // The menu plays its own sound: the DMA goes back to its owner meanwhile.
                THPSimpleAudioStop();
                AIRegisterDMACallback(sPreviousDmaCallback);
                wiiHandleHomeButton(false);
                AIRegisterDMACallback(AudioCallback);
                THPSimpleAudioStart();
            }
        }
    } else if (sMovieReadFailed) {
        // The header's read failed: the file may well be whole.
        OSReport("Movie %s could not be opened: %s\n", path, kDiscReadFailed);
    } else {
        OSReport("Movie %s could not be opened\n", path);
    }

    screen.setLockTo30Hz(lockTo30Hz);
    THPSimpleAudioStop();
    THPSimpleLoadStop();
    THPSimpleClose();
    if (memory) ourFree(memory);
    AIRegisterDMACallback(sPreviousDmaCallback);
    THPSimpleQuit();
    THPSimpleSetReadFunction(nullptr);
    VIWaitForRetrace();
    VIFlush();
    screen.reinit(false);
    screen.setValidStates();
    VISetBlack(TRUE);
    clearScreenTwice();
    VISetBlack(FALSE);
    screen.setWindow(x1, y1, x2, y2);
    return -1;
}
