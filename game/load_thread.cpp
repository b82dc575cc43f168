// The load thread: while the main thread waits in a NAND call, it keeps the
// controllers polled and, on a HOME press, shows for about a second and a half
// that the HOME Button Menu is unavailable.

#include "game/game.h"

#include "game/gameview.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "platform/wiicont.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"

namespace {

constexpr int kHomeButton = 6;
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr int kLoadThreadStackSize = 128 * 1024;

// The icon's square: its left edge and vertical centre, and its side.
constexpr float kIconLeft = 35.0f, kIconMiddle = 70.0f, kIconSide = 48.0f;

// A polygon over the icon's square.
CHUDPoly iconSquare() {
    CHUDPoly poly;
    poly.x = kIconLeft;
    poly.y = kIconMiddle;
    poly.width = poly.height = kIconSide;
    poly.horizontalAlignment = CHUDPoly::kAlignStart;
    poly.verticalAlignment = CHUDPoly::kAlignCentre;
    return poly;
}

// One icon frame: the saved picture's patch under the icon first, so the
// icon's alpha does not build up over the frames, then the icon.
void drawIconFrame(int frame) {
    CHUDPoly patch = iconSquare();
    const float top = kIconMiddle - kIconSide / 2;
    patch.renderTexture = 0;
    patch.leftU = kIconLeft / static_cast<float>(PIXX);
    patch.topV = top / static_cast<float>(PIXY);
    patch.rightU = (kIconLeft + kIconSide) / static_cast<float>(PIXX);
    patch.bottomV = (top + kIconSide) / static_cast<float>(PIXY);
    patch.draw(ePolyBlendOpaque, eClampNone);

    CHUDPoly icon = iconSquare();
    icon.texture = &homeiconTexture2;
    icon.leftU = icon.topV = 0.01f;
    icon.rightU = icon.bottomV = 0.99f;
    icon.colour = static_cast<uint32_t>(alphaTable[frame]) << 24 | 0x00FFFFFFu;
    icon.draw(ePolyBlendAlpha, eClampNone);
}

} // namespace

// The icon's alpha, one value a frame: 8 frames in, 30 at full, 8 out.
const uint8_t alphaTable[kHomeIconFrames] = {0,   16,  32,  64,  96,  128, 160, 200, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 200, 160, 128, 96,  64,  32,  16,  0};

int loadThreadProc(void*) {
    CGame& game = *gGame;
    game.homeIconFrame = -1;
    for (;;) {
        sleepThread(kFrameSeconds);
        CMini3D::lockMutex();
        lockMutex(game.loadThreadMutex);
        if (game.loadThreadQuit) {
            game.loadThreadActive = false;
            unlockMutex(game.loadThreadMutex);
            CMini3D::unlockMutex();
            return 1;
        }
        pollControls();
        // The flag is read, not cleared: it follows the button.
        if (gController[0].newPress[kHomeButton] && game.homeIconFrame == -1) {
            // The last presented picture is kept to draw the icon over.
            CMini3D::endScene();
            CMini3D::copyBackBufferToRenderTexture(0, 0, 0, 0, 0, 0);
            CMini3D::beginScene();
            game.homeIconFrame = 0;
        }
        if (game.homeIconFrame >= 0) {
            drawIconFrame(game.homeIconFrame);
            ++game.homeIconFrame;
            CMini3D::toggle();
        }
        if (game.homeIconFrame >= kHomeIconFrames) game.homeIconFrame = -1;
        unlockMutex(game.loadThreadMutex);
        CMini3D::unlockMutex();
    }
}

void CGame::startLoadThread() {
    if (!loadThreadMutex) loadThreadMutex = createMutex();
    loadThreadActive = true;
    loadThreadQuit = false;
    CMini3D::beginThreadsafe();
    SCreateThreadInfo info{};
    info.function = loadThreadProc;
    info.stackSize = kLoadThreadStackSize;
    info.priority = eThreadPriorityHigh;
    void* thread = createThread(info);
    if (!thread) GTFO("Could not create thread for loading.");
    setThreadPriority(thread, eThreadPriorityHigh);
}

void CGame::killLoadThread() {
    if (!loadThreadMutex) return; // never started
    for (;;) {
        lockMutex(loadThreadMutex);
        loadThreadQuit = true;
        if (!loadThreadActive) break;
        unlockMutex(loadThreadMutex);
        sleepThread(0.1);
    }
    unlockMutex(loadThreadMutex);
    CMini3D::endThreadsafe();
}
