// The GX back end's screen: the render mode, the command FIFO, the two external
// frame buffers, the queue of frames the graphics processor has not finished,
// the callbacks that put a finished frame on screen, and the skinned-vertex
// memory of the frames still in flight.

#include "render/wiirend.h"
#include "core/addr32.h"
#include "core/qelheap.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "platform/system_screen.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sdk/mtx.h"
#include "sdk/sc.h"
#include "sdk/vi.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Holds the mode after overscan adjustment. APIDLLinit fills it before setupGX and APIDLLtoggle
// read their sizes, antialiasing and field settings from it.
GXRenderModeObj mode;
GXFifoObj fifo;
constexpr u32 kFifoSize = 1024 * 1024;
constexpr int kSkeletalHeapSize = 2 * 1024 * 1024;

// Fatal errors of this file name it as the back end's own source.
[[noreturn]] void fatal(const char* message, int line) {
    gtfoSourceFile = "wiirend";
    gtfoSourceLine = line;
    // The message goes through "%s" so that a percent sign in it is not taken as a format
    // directive.
    reallyGTFO("%s", message);
}

// Zeroing leaves every block pointer null, which is what marks an entry as free to the sweep in
// APIDLLtoggle.
void clearSkeletalCache() {
    std::memset(skeletalRenderCacheEntries, 0, sizeof skeletalRenderCacheEntries);
    lastEntryIndex = 0;
    currentFramesLoad = 0;
}

// Reads back whatever descriptor GX holds at the moment, so the GXSetVtxDesc calls for the list
// must come first.
void saveVtxDescList(int list) {
    GXGetVtxDescv(vtxDescList[list]);
}

} // namespace

SFrameInfo frameInfoList[2];
// A ring of two: top is the next slot to write, bottom the oldest frame. The indices are equal
// both when the ring is empty and when it is full, so framesInQueue tells the two apart.
int frameInfoQueueTop, frameInfoQueueBottom, framesInQueue;
int currentFrameNumber;
// Frame numbers start at 0, so -1 means none has finished and the sweep in APIDLLtoggle frees
// nothing yet.
int lastFrameRendered = -1;
int nextFrameBufferToCopyTo = 1;
int nextFrameBufferToDisplay;
uint8_t frameReadyForDisplay;
// 1 while no break point is armed, which tells the next APIDLLtoggle to arm one itself. Whoever
// arms a break point clears it.
uint8_t shouldSetBreakpoint = 1;
u32 lastRetraceCount;
int enableVSync = 1;
uint8_t gLockTo30Hz = 1;
uint8_t enableQuickClear;
uint8_t forceStateChanges;
int rendgcInitialized;
OSMutex renderMutex;
float screenSizeX = 640, screenSizeY = 480;
float screenScaleX = 1, screenScaleY = 1, scaleX = 1, scaleY = 1;
int pixelsX = 640, pixelsY = 480;
int overScanY = 16;
void* fifoBuffer;
void* frameBuffer[2];
int frameBufferSize;
void* skeletalHeapMemory;
CRemoteHeap skeletalHeap;
SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
int lastEntryIndex, currentFramesLoad;
GXVtxDescList vtxDescList[5][27];

int setupScreen() {
    return APIDLLinit(nullptr);
}

// Both the console's setting and the current scan mode must say progressive; either one alone
// gives an interlaced mode.
bool checkProgressiveMode() {
    return SCGetProgressiveMode() == 1 && VIGetScanMode() == VI_PROGRESSIVE;
}

int APIDLLinit(char*) {
    // A repeated call reports success without allocating the buffers a second time.
    if (rendgcInitialized) return 1;
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    rendgcInitialized = 1;
    overScanY = 16;

    GXRenderModeObj local;
    const bool progressive = checkProgressiveMode();
    bool eurgb60Interlaced = false;
    switch (VIGetTvFormat()) {
    case VI_PAL:
        local = GXPal528IntDf;
        overScanY = 0;
        break;
    case VI_EURGB60:
        local = progressive ? GXEurgb60Hz480ProgSoft : GXEurgb60Hz480IntDf;
        eurgb60Interlaced = !progressive;
        break;
    case VI_MPAL:
        local = progressive ? GXMpal480ProgSoft : GXMpal480IntDf;
        break;
    default:
        local = progressive ? GXNtsc480Prog : GXNtsc480IntDf;
        break;
    }
    // Writes the adjusted copy of local into the shared mode; the lines below change only mode, so
    // the adjustment has to come before them.
    GXAdjustForOverscan(&local, &mode, 0, static_cast<u16>(overScanY));
    mode.viWidth = 640;
    if (eurgb60Interlaced) mode.viXOrigin = static_cast<u16>(mode.viXOrigin + 8);
    VIConfigure(&mode);

    screenSizeX = mode.fbWidth;
    screenSizeY = mode.efbHeight;
    // Scales are relative to a 640 x 480 layout: an embedded frame buffer 528 lines high gives a
    // vertical scale of 528 / 480 = 1.1.
    screenScaleX = scaleX = screenSizeX / 640.0f;
    screenScaleY = scaleY = screenSizeY / 480.0f;
    pixelsX = static_cast<int>(screenSizeX);
    pixelsY = static_cast<int>(screenSizeY);

    fifoBuffer = ourMalloc(kFifoSize);
    if (!fifoBuffer) fatal("Out of memory", __LINE__);
    // Drops the cache lines covering the FIFO, so that stale data is not written back later over
    // commands that reach memory without passing through the cache.
    DCInvalidateRange(fifoBuffer, kFifoSize);
    // The width is rounded up to a multiple of 16 and each pixel takes 2 bytes: 640 x 480 needs
    // 614400 bytes, and a width of 650 would count as 656.
    frameBufferSize = ((mode.fbWidth + 15) & ~15) * mode.xfbHeight * 2;
    for (void*& fb : frameBuffer) {
        fb = ourMemAlign2(64, frameBufferSize);
        if (!fb) fatal("Out of memory", __LINE__);
        std::memset(fb, 0, static_cast<size_t>(frameBufferSize));
    }
    skeletalHeapMemory = ourMemAlign2(64, kSkeletalHeapSize);
    if (!skeletalHeapMemory) fatal("Out of memory", __LINE__);
    skeletalHeap.init(toAddr32(skeletalHeapMemory), kSkeletalHeapSize, 32, kSkeletalCacheEntries);
    clearSkeletalCache();

    // The mutex must exist before setupGX(true), which ends by calling APIDLLtoggle, and that
    // locks it.
    OSInitMutex(&renderMutex);
    setupGX(true);
    VISetBlack(FALSE);
    return 1;
}

// A full set-up also rebuilds the FIFO, installs both callbacks and presents two frames; otherwise
// only the drawing state is put back to its defaults.
void setupGX(bool full) {
    if (full) {
        GXInit(fifoBuffer, kFifoSize);
        GXInitFifoBase(&fifo, fifoBuffer, kFifoSize);
        GXInitFifoPtrs(&fifo, fifoBuffer, fifoBuffer);
        // The CPU is held once the FIFO fills to the high mark, 16 KB below its 1 MB size, and
        // goes on when it has drained to the low mark, 128 KB below it.
        GXInitFifoLimits(&fifo, 0xFC000, 0xE0000);
        GXSetCPUFifo(nullptr);
        GXSetGPFifo(&fifo);
        GXSetCPUFifo(&fifo);
        GXSetBreakPtCallback(gxBreakPtCallback);
        VISetPreRetraceCallback(viPreRetraceCallback);
    }
    resetTextureStageTables();
    for (Mtx& m : posMatrix) C_MTXIdentity(m);
    for (Mtx& m : nrmMatrix) C_MTXIdentity(m);
    C_MTXIdentity(textureMatrix);
    clearSkeletalCache();

    struct Fmt {
        GXCompType pos;
        u8 posFrac;
        GXCompType nrm;
        u8 nrmFrac;
        GXCompCnt clr0Count;
        GXCompType clr0, clr1, tex;
        u8 texFrac;
    };
    // The row number is the GXVtxFmt. The second number of a pair counts fraction bits: a 16-bit
    // position with 7 bits steps by 1/128, with 13 bits by 1/8192 and reaches only about 4 either
    // way. Rows 1 to 6 come in pairs that differ only in colour 0, RGBA8 against RGB565.
    static const Fmt kFormats[7] = {
        {GX_F32, 0, GX_F32, 0, GX_CLR_RGBA, GX_RGBA8, GX_RGBA8, GX_F32, 0},
        {GX_S16, 7, GX_S8, 6, GX_CLR_RGBA, GX_RGBA8, GX_RGBA4, GX_S16, 10},
        {GX_S16, 7, GX_S8, 6, GX_CLR_RGB, GX_RGB565, GX_RGBA4, GX_S16, 10},
        {GX_S16, 10, GX_S8, 6, GX_CLR_RGBA, GX_RGBA8, GX_RGBA4, GX_S16, 10},
        {GX_S16, 10, GX_S8, 6, GX_CLR_RGB, GX_RGB565, GX_RGBA4, GX_S16, 10},
        {GX_S16, 13, GX_S8, 6, GX_CLR_RGBA, GX_RGBA8, GX_RGBA4, GX_S16, 10},
        {GX_S16, 13, GX_S8, 6, GX_CLR_RGB, GX_RGB565, GX_RGBA4, GX_S16, 10},
    };
    for (u32 i = 0; i < 7; ++i) {
        const Fmt& f = kFormats[i];
        const GXVtxFmt fmt = static_cast<GXVtxFmt>(i);
        GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, f.pos, f.posFrac);
        GXSetVtxAttrFmt(fmt, GX_VA_NRM, GX_NRM_XYZ, f.nrm, f.nrmFrac);
        GXSetVtxAttrFmt(fmt, GX_VA_CLR0, f.clr0Count, f.clr0, 0);
        GXSetVtxAttrFmt(fmt, GX_VA_CLR1, GX_CLR_RGBA, f.clr1, 0);
        for (u32 t = GX_VA_TEX0; t <= GX_VA_TEX7; ++t)
            GXSetVtxAttrFmt(fmt, static_cast<GXAttr>(t), GX_TEX_ST, f.tex, f.texFrac);
    }

    // Indexed by EWiiVertexType 0 to 4; packets, type 5, have no list here. GX_VA_NULL pads the
    // lists that have only three attributes.
    const GXAttr lists[5][4] = {
        {GX_VA_POS, GX_VA_NRM, GX_VA_TEX0, GX_VA_NULL}, {GX_VA_POS, GX_VA_CLR0, GX_VA_TEX0, GX_VA_NULL},
        {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0}, {GX_VA_POS, GX_VA_NRM, GX_VA_TEX0, GX_VA_NULL},
        {GX_VA_POS, GX_VA_NRM, GX_VA_TEX0, GX_VA_NULL},
    };
    const GXAttrType types[5] = {GX_DIRECT, GX_DIRECT, GX_DIRECT, GX_INDEX8, GX_INDEX16};
    // GX's current descriptor serves as scratch space: each list is built there from empty and
    // then copied into vtxDescList.
    for (int list = 0; list < 5; ++list) {
        GXClearVtxDesc();
        for (GXAttr a : lists[list])
            if (a != GX_VA_NULL) GXSetVtxDesc(a, types[list]);
        saveVtxDescList(list);
    }

    windowX1 = windowY1 = 0;
    pixelsX = static_cast<int>(screenSizeX);
    pixelsY = static_cast<int>(screenSizeY);
    desiredProjectionMode = 0;
    APIDLLsetViewport(0, 0, 640, 480);

    GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
    GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
    GXSetColorUpdate(TRUE);
    GXSetAlphaUpdate(TRUE);
    GXSetDispCopyYScale(static_cast<f32>(mode.xfbHeight) / static_cast<f32>(mode.efbHeight));
    GXSetCopyFilter(mode.aa, mode.sample_pattern, TRUE, mode.vfilter);
    if (mode.aa) {
        // The antialiased frame buffer works only with this 16-bit colour and 16-bit depth format.
        GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
        GXSetDither(FALSE);
    } else {
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    }
    GXSetDispCopyGamma(GX_GM_1_0);
    VISetGamma(7);

    GXSetNumChans(1);
    // These three tables leave red, green and blue in place and feed blue, green or red into
    // alpha, so a TEV stage can use a single colour channel as its alpha.
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_BLUE);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_GREEN);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED);

    GXSetCopyClear({0, 0, 0, 255}, 0);
    GXSetCullMode(GX_CULL_BACK);
    GXSetClipMode(GX_CLIP_ENABLE);
    APIDLLsetAlphaRef(0);
    APIDLLsetZCmpFunc(1);
    CMini3D::invalidateTextureStage(0);
    setRenderStates(0xC1, eWiiVertexTypeD3DL, nullptr);

    if (full) {
        // Two toggles copy into each external buffer once, since toggles alternate between them.
        // Quick clear is forced on so that each copy also clears the embedded buffer, and the
        // caller's setting is put back afterwards.
        const uint8_t saved = enableQuickClear;
        enableQuickClear = 1;
        APIDLLtoggle();
        APIDLLtoggle();
        enableQuickClear = saved;
    }
}

int wiiReInit(bool full) {
    setupGX(full);
    // setupGX has changed GX directly, so the next setRenderStates must send everything rather
    // than compare with what it last sent.
    forceStateChanges = 1;
    return 1;
}

void setQuickClear(uint8_t on) {
    enableQuickClear = on;
}

bool getQuickClear() {
    return enableQuickClear == 1;
}

GXRenderModeObj* getGXRenderModeObj() {
    return &mode;
}

int APIDLLinitCard(int, const void*, char* error) {
    if (error) std::strcpy(error, "You should not call initCard on the GC if you can avoid it.");
    return -1;
}

int APIDLLbeginScene() {
    return 1;
}

int APIDLLendScene() {
    return 1;
}

int APIDLLfinishDMA() {
    // Blocks until the graphics processor has carried out every command sent so far.
    GXDrawDone();
    return 1;
}

// The pointer leads into the ring itself, so its contents hold only until the frame is taken off
// and the slot is filled again.
SFrameInfo* getCurrentFrame() {
    return framesInQueue < 1 ? nullptr : &frameInfoList[frameInfoQueueBottom];
}

// Ends the frame being built: queues its record, waits until at most one frame is pending, sends
// the copy to the external buffer, paces to the display, then frees skinned vertices of finished
// frames. The record must be queued before the break point is armed, because gxBreakPtCallback
// takes the finished frame from the queue.
int APIDLLtoggle() {
    OSLockMutex(&renderMutex);
    checkTheDamnResetButton2();
    const bool aa = mode.aa != 0;
    const int buffer = nextFrameBufferToCopyTo;
    if (enableQuickClear == 1) {
        // Flag 0x80 turns depth writes on; with them off, the clear made by the copy would leave
        // the depth buffer as it was. 0xFFFFFF is the farthest 24-bit depth.
        setRenderStates(0x81, eWiiVertexTypeD3DL, nullptr);
        GXSetCopyClear(fogColor, 0xFFFFFF);
    }
    // The wait further down leaves at most one frame queued, so two at this point means the
    // bookkeeping has broken.
    if (framesInQueue == 2) fatal("Frame queue is full!\n", __LINE__);
    GXFifoObj* cpuFifo = GXGetCPUFifo();
    if (!cpuFifo) fatal("Failed to get CPU fifo!", __LINE__);
    void* readPointer;
    void* writePointer;
    GXGetFifoPtrs(cpuFifo, &readPointer, &writePointer);

    // gxBreakPtCallback changes the same count and indices from an interrupt, so the record, the
    // count and the buffer flip are updated with interrupts off.
    const BOOL level = OSDisableInterrupts();
    SFrameInfo& entry = frameInfoList[frameInfoQueueTop];
    ++framesInQueue;
    frameInfoQueueTop = (frameInfoQueueTop + 1) % 2;
    if (framesInQueue > 2) fatal("Frame queue overflow", __LINE__);
    entry = {writePointer, buffer, currentFrameNumber};
    nextFrameBufferToCopyTo = 1 - nextFrameBufferToCopyTo;
    OSRestoreInterrupts(level);

    // At most one frame in flight behind the one being built.
    while (framesInQueue >= 2) OSSleepTicks(OSMicrosecondsToTicks(200));

    // If the callback found this frame already queued, it armed the break point and cleared the
    // flag, and arming is skipped here.
    if (shouldSetBreakpoint) {
        shouldSetBreakpoint = 0;
        GXEnableBreakPt(writePointer);
    }
    // Uses the index saved at the start, since nextFrameBufferToCopyTo already names the other
    // buffer.
    GXCopyDisp(frameBuffer[buffer], enableQuickClear);
    GXFlush();
    ++currentFrameNumber;

    if (enableVSync) {
        // Waits when no retrace has passed since the last toggle. The 30 Hz lock then asks for
        // two: with the last count at 100, a frame ready at 100 or 101 leaves at 102, and one
        // ready at 102 does not wait.
        if (aa || VIGetRetraceCount() == lastRetraceCount) VIWaitForRetrace();
        if (mode.field_rendering == 0 && gLockTo30Hz && VIGetRetraceCount() - lastRetraceCount < 2)
            VIWaitForRetrace();
    }
    lastRetraceCount = VIGetRetraceCount();

    for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block && e.frameNumber <= lastFrameRendered) {
            // A block may go only once its frame has finished, as the graphics processor reads it
            // until then: with lastFrameRendered at 4, blocks of frame 5 stay. Clearing the entry
            // keeps the block from being freed twice.
            skeletalHeap.freeMemory(toAddr32(e.block));
            e = SSkeletalRenderCacheEntry{};
        }
    // The next frame starts with its whole budget of cached vertex bytes.
    currentFramesLoad = 0;
    OSUnlockMutex(&renderMutex);
    return 1;
}

// Runs as an interrupt when the processor reaches the oldest frame's break point. It only moves
// the queue on and records the result; freeing that frame's vertices is left to APIDLLtoggle.
void gxBreakPtCallback() {
    // With nothing queued no frame finished: only the break point is put back
    // in the hands of the next toggle.
    if (const SFrameInfo* oldest = getCurrentFrame()) {
        // The record is read before it is taken off the queue, as its slot may be reused after
        // that.
        nextFrameBufferToDisplay = oldest->frameBufferIndex;
        lastFrameRendered = oldest->frameNumber;
        frameReadyForDisplay = 1;
        --framesInQueue;
        frameInfoQueueBottom = (frameInfoQueueBottom + 1) % 2;
    }
    if (const SFrameInfo* next = getCurrentFrame()) {
        shouldSetBreakpoint = 0;
        GXEnableBreakPt(next->writePointer);
    } else {
        shouldSetBreakpoint = 1;
        // The processor stays stopped at a break point until it is moved or disabled, so with no
        // next frame it must be disabled for the processor to go on.
        GXDisableBreakPt();
    }
}

// Shows the newest finished frame. If two finish between retraces the later index replaces the
// earlier, and with none finished the current picture stays.
void viPreRetraceCallback(u32) {
    if (!frameReadyForDisplay) return;
    VISetNextFrameBuffer(frameBuffer[nextFrameBufferToDisplay]);
    VIFlush();
    frameReadyForDisplay = 0;
}

int APIDLLkill() {
    // The processor may still be reading textures and skinned vertices, so it has to finish before
    // their memory is freed.
    GXDrawDone();
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    for (CTexture& t : textureList) t.kill();
    ourFree(skeletalHeapMemory);
    skeletalHeapMemory = nullptr;
    skeletalHeap.kill();
    clearSkeletalCache();
    return 1;
}

namespace {

// The loading indicator's pictures (platform/wiimu.cpp draws the indicator).
textureStruct loadingTextures[eLoadingTextureCount];

SScreenRenderState saveScreenState() {
    SScreenRenderState saved;
    CMini3D::getWindow(&saved.window[0], &saved.window[1], &saved.window[2], &saved.window[3]);
    saved.alphaRef = CMini3D::alphaRef;
    saved.polyFlag = CMini3D::polyFlag;
    return saved;
}

void restoreScreenState(const SScreenRenderState& saved) {
    // The set-up comes first because it sets its own viewport and alpha reference, which would
    // overwrite the restored values.
    wiiReInit(true);
    CMini3D::setAlphaRef(saved.alphaRef);
    CMini3D::polyFlag = saved.polyFlag;
    CMini3D::setupFlags();
    CMini3D::setWindow(saved.window[0], saved.window[1], saved.window[2], saved.window[3]);
}

void setLoadingTexture(ELoadingTexture which, const char* name) {
    textureStruct& texture = loadingTextures[which];
    // Forgets the previous picture. With a null name the record stays empty, and
    // drawLoadingBackground recognises that by the empty name.
    texture = textureStruct{};
    if (!name) return;
    // A name too long for the record is cut to fit and still terminated.
    std::snprintf(texture.name, sizeof texture.name, "%s", name);
    CMini3D::cacheTextureUngracefully(&texture);
}

void drawLoadingBackground(void* rectTexture, void* rectPalette) {
    const int rectSource[4] = {0, 0, 8, 8};
    const int wholeScreen[4] = {0, 0, PIXX, PIXY};
    CMini3D::setClut(16, 0, rectPalette);
    // The small 8 x 8 image is stretched over the whole screen before the picture is drawn on top
    // of it.
    CMini3D::memoryTexture(0, rectTexture, 8, 8);
    CMini3D::setARGB(0);
    CMini3D::drawSprite(rectSource, wholeScreen, 0);
    const int backgroundSource[4] = {0, 0, 512, 512};
    const int backgroundScreen[4] = {0, 23, PIXX, 384};
    CMini3D::setARGB(0xFFFFFFFFu);
    textureStruct& background = loadingTextures[eLoadingBackground];
    if (background.name[0]) CMini3D::texture(&background, 0);
    CMini3D::drawSprite(backgroundSource, backgroundScreen, 0);
}

void drawLoadingIcon(int offset) {
    const int iconSource[4] = {0, 0, 128, 16};
    // Rectangles are x, y, width and height: offset 0 puts the icon just outside the left edge,
    // and offset 128 puts it at x = 0. Its 16 rows are drawn 8 high.
    const int iconScreen[4] = {offset - 128, 72, 128, 8};
    CMini3D::texture(&loadingTextures[eLoadingIcon], 0);
    CMini3D::drawSprite(iconSource, iconScreen, 0);
}

// Returns the state as it was before the change; the caller hands it to endText when the text is
// done.
STextRenderState beginText() {
    const STextRenderState saved = {CMini3D::constantColorARGB, CMini3D::blendFlag, CMini3D::srcBlend,
                                    CMini3D::destBlendFlag};
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::blendFlag = 1;
    return saved;
}

void endText(const STextRenderState& saved) {
    CMini3D::setSrcBlend(static_cast<ESourceBlend>(saved.srcBlend));
    CMini3D::setDestBlend(saved.destBlend);
    CMini3D::blendFlag = saved.blendFlag;
    CMini3D::setARGB(saved.constantColor);
}

// The button pictures of the system font's text (platform/gcutil.cpp).
textureStruct buttonTexture;

// The name is set only on a reload, so the first call needs reload to be true.
void bindButtonTexture(bool reload) {
    if (reload) {
        buttonTexture = textureStruct{};
        std::strcpy(buttonTexture.name, "controller_buttons.tga");
    }
    // The texture cache is emptied between levels, so the picture cached on
    // its first use may be gone since; caching a texture still cached only
    // finds it again.
    CMini3D::cacheTextureUngracefully(&buttonTexture);
    CMini3D::texture(&buttonTexture, 0);
}

void drawScreenQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                    uint32_t color) {
    // Taken once for the quad so that all four corners share one depth. rhw is its reciprocal, 2
    // for a depth of 0.5, and 0 for a depth of 0 to avoid the division.
    const float z = CMini3D::getNext2DZ();
    const float rhw = z != 0 ? 1 / z : 0;
    const SD3DTLVertex quad[4] = {
        {x0, y0, z, rhw, color, 0, u0, v0},
        {x1, y0, z, rhw, color, 0, u1, v0},
        {x1, y1, z, rhw, color, 0, u1, v1},
        {x0, y1, z, rhw, color, 0, u0, v1},
    };
    // Two triangles that share the diagonal from corner 0, top left, to corner 2, bottom right.
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(quad, 4, kIndices, 2);
}

} // namespace

void registerSystemScreenRenderer() {
    // The entries are matched to the table's members by position, so their order must follow the
    // declaration; two entries of the same signature could change places without a compile error.
    gSystemScreenRenderer = {
        [] { return PIXX; },
        [] { return PIXY; },
        CMini3D::setValidStates,
        CMini3D::beginScene,
        CMini3D::endScene,
        CMini3D::clear,
        CMini3D::toggle,
        CMini3D::finishDMA,
        CMini3D::getWindow,
        CMini3D::setWindow,
        [](int on) { return std::exchange(CMini3D::blendFlag, on); },
        [](uint8_t lock) { return std::exchange(gLockTo30Hz, lock); },
        [](bool on) {
            // The old setting is read before the change and returned, so the caller can put it
            // back.
            const bool before = getQuickClear();
            setQuickClear(on);
            return before;
        },
        [] { CMini3D::setFog(0, 0, 0, 0, 0, 0, false); },
        wiiReInit,
        getGXRenderModeObj,
        [] { return frameBuffer[nextFrameBufferToCopyTo]; },
        saveScreenState,
        restoreScreenState,
        setLoadingTexture,
        drawLoadingBackground,
        drawLoadingIcon,
        beginText,
        endText,
        [](void* sheet, OSFontHeader* header) { selectSystemFont(sheet, header, 0); },
        bindButtonTexture,
        drawScreenQuad,
    };
}
