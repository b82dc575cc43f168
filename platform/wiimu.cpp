// The HOME Button Menu and the loading indicator.

#include "platform/wiimu.h"
#include "core/dosio.h"
#include "core/qelheap.h"
#include "core/strlist.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/gcutil.h"
#include "platform/gtfo.h"
#include "platform/system_screen.h"
#include "platform/wiicont.h"
#include "sdk/gx.h"
#include "sdk/ax.h"
#include "sdk/dvd.h"
#include "sdk/kpad.h"
#include "sdk/os.h"
#include "sdk/pad.h"
#include "sdk/sc.h"
#include "sdk/tpl.h"
#include "sdk/vi.h"
#include "sdk/wpad.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

// Runs the HOME Button Menu on the calling thread and draws the loading screen on a second one.
// For the menu, wiiHandleHomeButton saves the renderer, volume and pointer state, loads or reuses
// the menu's files, then repeats input, calculation, sound, drawing and presentation until the
// player chooses, and finally undoes its own changes. The loading half shares one static record
// between loader and drawing thread: the start call fills it before the thread is resumed, and the
// end call signals a semaphore, joins the thread and only then frees the memory. Both halves draw
// through gSystemScreenRenderer.
HBMDataInfo hbmDataInfo;
// While this is false, each menu run loads the files and frees them again at its end;
// cacheHomeButtonAssets sets it, after which wiiHandleHomeButton skips both steps.
bool keepHomeButtonCached;

namespace {

// --- the HOME Button Menu ------------------------------------------------------------

constexpr const char* kHomeFolder = "HomeButton2";
// Sizes the allocation and is also the length told to HBMCreateSound, so the two must stay one
// constant.
constexpr u32 kSoundBufferSize = 100096;
constexpr u32 kWorkMemorySize = 524288;
// In force only while the menu is up; the game's own volume is read first and put back on return.
constexpr u16 kMenuMasterVolume = 0x6000;
constexpr int kSamplesPerRemote = 16;
constexpr int kDefaultConfigSize = 4096;

// Indexed directly by the system language code, so the order matters: code 3 picks the _FRA
// layout.
const char* const kLayoutFiles[] = {
    "/homeBtn.arc",     "/homeBtn_ENG.arc", "/homeBtn_GER.arc", "/homeBtn_FRA.arc",
    "/homeBtn_SPA.arc", "/homeBtn_ITA.arc", "/homeBtn_NED.arc",
};

void* sbuf;     // the menu's sound work buffer (MEM2)
void* sdatabuf; // the sound archive
TPLPalette* sIconTpl;
// Static because the menu's controller records point into these arrays and HBMCalc reads them
// after the filling function has returned.
KPADStatus sKpads[WPAD_MAX_CONTROLLERS][kSamplesPerRemote];
HBMControllerData sControllerData;

// Folder and name are joined without a separator, so names must begin with a slash: "/home.csv"
// becomes "HomeButton2/home.csv". The result is null on failure, and otherwise is released with
// ourFree2.
void* readHomeFile(const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "%s%s", kHomeFolder, name);
    return wiiHomeButtonReadDvdFile(path);
}

// Walks the addresses of the pointers rather than their values, so that each one is cleared as
// well as freed and no stale buffer stays in hbmDataInfo. Run it only after HBMDelete, since the
// menu works from these files until then.
void freeHomeFiles() {
    for (void** buffer : {&hbmDataInfo.layoutBuf, &hbmDataInfo.spkSeBuf, &hbmDataInfo.msgBuf,
                          &hbmDataInfo.configBuf, reinterpret_cast<void**>(&sIconTpl), &sdatabuf, &sbuf}) {
        ourFree2(*buffer);
        *buffer = nullptr;
    }
}

// The menu's own frames run with quick clear on and without the 30 Hz lock;
// the renderer's window, alpha reference and polygon flags are put back when
// the game resumes.
struct SSavedFrameState {
    // Both fields hold what the renderer's setters returned when the menu changed the settings,
    // and go back through the same setters after the loop.
    bool quickClear;
    uint8_t lockTo30Hz;
};

// The menu draws through GX itself: position and colour vertices, one colour
// channel, no blending, a depth test, and an orthographic projection of its
// 608 x 456 layout.
void setMenuDrawState() {
    // GX keeps the last vertex description, so attributes left on by the game's drawing have to be
    // dropped before position and colour are enabled.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumChans(1);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ZERO, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(TRUE, GX_LEQUAL, TRUE);
    // The origin is the centre of the layout, so the bounds are half its size: 608 / 2 = 304 and
    // 456 / 2 = 228.
    constexpr float kTop = 228, kBottom = -228, kLeft = -304, kRight = 304, kNear = 0, kFar = 500;
    Mtx44 ortho = {};
    // The scale is 2 / 608, which takes x = 304 to 1 and x = -304 to -1; the offset terms come to
    // 0 because the bounds are symmetrical.
    ortho[0][0] = 2 / (kRight - kLeft);
    ortho[0][3] = -(kRight + kLeft) / (kRight - kLeft);
    ortho[1][1] = 2 / (kTop - kBottom);
    ortho[1][3] = -(kTop + kBottom) / (kTop - kBottom);
    // GX clips depth to -1 to 0, not -1 to 1. With near 0 and far 500, z = 0 gives -1 and z = -500
    // gives 1 - 1 = 0.
    ortho[2][2] = -1 / (kFar - kNear);
    ortho[2][3] = -kFar / (kFar - kNear);
    ortho[3][3] = 1;
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
}

// Shows the frame the menu drew at the next retrace, through the renderer's
// frame buffer.
void presentMenuFrame() {
    // Blocks until the graphics processor has finished the menu's draws, so that the copy below
    // takes a complete picture.
    GXDrawDone();
    VIWaitForRetrace();
    void* buffer = gSystemScreenRenderer.frameBufferToCopyTo();
    // TRUE also clears the embedded frame buffer after the copy, which gives the next menu frame a
    // fresh colour and depth buffer.
    GXCopyDisp(buffer, TRUE);
    GXFlush();
    // The new buffer address is only latched by VIFlush and is shown from the following retrace.
    VISetNextFrameBuffer(buffer);
    VIFlush();
}

// VISetBlack has no effect until it is flushed and a retrace has passed; the wait makes sure the
// picture is gone before the console restarts or leaves the game.
void blackScreen() {
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
}

// --- the loading indicator ----------------------------------------------------------

constexpr int kIndicatorStackSize = 16384;
// Lower numbers win on this OS: the drawing thread at 15 preempts the loader at 16 whenever it is
// ready, and the loader works while the drawing thread blocks or sleeps.
constexpr int kIndicatorPriority = 15;
constexpr int kLoaderPriority = 16;
constexpr int kRectTextureSize = 256;  // 8 x 8, 4 bits a texel, all 0
constexpr int kRectPaletteSize = 1024; // 16 entries of 0xFF bytes
constexpr int kIconTravel = 692;       // the icon's offset runs 0 to 691
constexpr int kTextSize = 1024;
constexpr int kTextureNameSize = 64; // a texture's name with its terminator

// There is no lock. The loader writes the record before the thread is resumed, the thread alone
// then changes the description boxes and the icon offset, and the loader touches them again only
// after joining it.
struct SLoadIndicator {
    void* stack; // null while no indicator runs
    OSThread thread;
    OSSemaphore endSignal;
    bool running;
    void* rectTexture;
    void* rectPalette;
    char iconName[kTextureNameSize]; // empty: draw nothing
    char levelTitle[kTextSize];
    char levelDescription[kTextSize];
    CMessage* descriptionBoxes; // made at the first frame
    int descriptionCount;
    int iconOffset;
};

SLoadIndicator sIndicator;

// Also cleans up after a start that got only some of its blocks. The stack came from ourMalloc and
// the two texture blocks from ourMemAlign2, hence the different free calls. Clearing the stack
// pointer is what marks the indicator as stopped, so the thread must have ended before this runs.
void freeIndicatorMemory() {
    ourFree(sIndicator.stack);
    ourFree2(sIndicator.rectTexture);
    ourFree2(sIndicator.rectPalette);
    delete[] sIndicator.descriptionBoxes;
    sIndicator.stack = sIndicator.rectTexture = sIndicator.rectPalette = nullptr;
    sIndicator.descriptionBoxes = nullptr;
    sIndicator.descriptionCount = 0;
}

// Runs on the drawing thread. The text is wrapped at scale 0.8 because drawLoadingScreen draws it
// at that scale; the two values have to change together. On a screen 640 pixels wide the line
// limit is about 540.
void makeDescriptionBoxes() {
    const float saved = gROMFont->scale;
    gROMFont->scale = 0.8f;
    CStrList lines;
    if (sIndicator.levelDescription[0])
        wrapText(sIndicator.levelDescription, lines,
                 0.844f * static_cast<float>(gSystemScreenRenderer.screenWidth()));
    gROMFont->scale = saved;
    // An empty description still gets one box: the non-null pointer tells drawLoadingScreen that
    // the wrapping is done, while the count of 0 keeps the spare box from being drawn.
    sIndicator.descriptionBoxes = new (std::nothrow) CMessage[lines.count > 0 ? lines.count : 1];
    if (!sIndicator.descriptionBoxes) GTFO("Out of memory!");
    for (int i = 0; i < lines.count; ++i) sIndicator.descriptionBoxes[i].setText(lines.get(i));
    sIndicator.descriptionCount = lines.count;
}

// The y of description line i: the block of n lines, with room for three more,
// centred on the screen and moved down 150 pixels.
float descriptionLineY(int i, int n, float lineHeight) {
    // For example, with a screen height of 456, a line height of 20 and n = 2, the first line is
    // at 150 + (456 - 100) / 2 = 328 and the second at 348.
    return 150.0f +
           (static_cast<float>(gSystemScreenRenderer.screenHeight()) -
            lineHeight * static_cast<float>(n + 3)) /
               2 +
           lineHeight * i;
}

void drawLoadingScreen() {
    // The background: black over the whole screen (the plain rectangle texture
    // in main memory with its palette), then the picture.
    const SSystemScreenRenderer& screen = gSystemScreenRenderer;
    screen.drawLoadingBackground(sIndicator.rectTexture, sIndicator.rectPalette);

    CROMFont& font = *gROMFont;
    // The font object is shared, so its scale and colour are put back at the end of the frame.
    const float savedScale = font.scale;
    const uint32_t savedColor = font.color;

    font.color = 0xFFDDBE67u;
    font.scale = 1.1f;
    // Measured after the scale is set to 1.1, the scale the title is drawn at. The centred x is
    // then cut to a whole pixel: screen width 640 and title width 201 give 219.5, drawn at 219.
    const float titleWidth = font.getTextWidth(sIndicator.levelTitle);
    font.drawString(
        static_cast<float>(static_cast<int>(static_cast<float>(screen.screenWidth()) / 2 - titleWidth / 2)),
        30, sIndicator.levelTitle);

    font.scale = 0.8f;
    if (!sIndicator.descriptionBoxes) makeDescriptionBoxes();
    font.color = 0xFFDDD194u;
    const float h = font.getMaxCharHeight();
    for (int i = 0; i < sIndicator.descriptionCount; ++i)
        sIndicator.descriptionBoxes[i].drawC(static_cast<float>(screen.screenWidth()) / 2,
                                             descriptionLineY(i, sIndicator.descriptionCount, h));

    // The icon slides across the screen, a pixel a frame.
    screen.drawLoadingIcon(sIndicator.iconOffset);
    if (++sIndicator.iconOffset >= kIconTravel) sIndicator.iconOffset = 0;
    font.scale = savedScale;
    font.color = savedColor;
}

void* indicatorFrames(void*) {
    // The semaphore is polled, never waited on, so drawing goes on until the end signal raises its
    // count to 1. A frame already begun is completed first.
    while (OSGetSemaphoreCount(&sIndicator.endSignal) < 1) {
        gSystemScreenRenderer.clear(3);
        if (!sIndicator.iconName[0]) {
            gSystemScreenRenderer.toggle(); // nothing more to draw: the cleared frame is still shown
            continue;
        }
        // With the disc missing, wrong or failing, the loading picture gives way to
        // checkDVDStatusCode. The sleep keeps this higher-priority thread from starving the
        // loader, and the loop then asks the drive again.
        const s32 drive = DVDGetDriveStatus();
        if (drive == DVD_STATE_NO_DISK || drive == DVD_STATE_WRONG_DISK || drive == DVD_STATE_RETRY ||
            drive == DVD_STATE_FATAL_ERROR) {
            checkDVDStatusCode(drive);
            sleepThread(0.1);
            continue;
        }
        drawLoadingScreen();
        gSystemScreenRenderer.toggle();
    }
    return nullptr;
}

} // namespace

// --- the HOME Button Menu ------------------------------------------------------------

void* wiiHomeButtonReadDvdFile(const char* path) {
    DVDFileInfo file;
    if (!DVDOpen(path, &file)) return nullptr;
    // Disc reads need a length that is a multiple of 32: 100 bytes become 131 & ~31 = 128, and 128
    // stays 128. A length of 0 allocates nothing and returns null.
    const int size = static_cast<int>((DVDGetLength(&file) + 31) & ~31u);
    void* buffer = size > 0 ? ourMemAlign2(64, size) : nullptr;
    if (!buffer) {
        OSReport("Not enough MEM2 for %s (%d bytes)\n", path, size);
    } else if (errorCheckDVDRead(&file, buffer, size, 0) != size) {
        OSReport("Could not read %s\n", path);
        ourFree2(buffer);
        buffer = nullptr;
    }
    // Reached after a failed allocation or read as well, so an opened file is closed on each path.
    DVDClose(&file);
    return buffer;
}

void wiiHomeButtonInitInfo(HBMDataInfo* info) {
    const u8 language = SCGetLanguage();
    info->region = language;
    const char* layout = kLayoutFiles[0];
    // Codes 0 to 6 have a layout of their own. A higher code keeps entry 0, and the region is set
    // back to 0 so that it agrees with the layout loaded.
    if (language < sizeof kLayoutFiles / sizeof kLayoutFiles[0])
        layout = kLayoutFiles[language];
    else
        info->region = 0;
    info->layoutBuf = readHomeFile(layout);
    info->spkSeBuf = readHomeFile("/SpeakerSe.arc");
    info->msgBuf = readHomeFile("/home.csv");
    info->configBuf = readHomeFile("/config.txt");
    // The buffer is padded to 32 bytes, so the menu is given the length from the file index
    // instead; a negative answer falls back to 4096.
    const int configLength = dosFileLength(kHomeFolder, "config.txt");
    info->configBufSize = static_cast<u32>(configLength >= 0 ? configLength : kDefaultConfigSize);
    info->sound_callback = nullptr;
    info->backFlag = 1;
    info->cursor = 0;
    info->messageFlag = 0;
    info->frameDelta = 1.0f;
    info->adjust = Vec2{1.3684211f, 1.0f};
    info->pAllocator = nullptr;
    sIconTpl = static_cast<TPLPalette*>(readHomeFile("/homeBtnIcon.tpl"));
    if (sIconTpl) TPLBind(sIconTpl); // a picture that could not be read is not bound
}

void wiiHomeButtonInitSound() {
    // Failing to get the sound buffer goes to GTFO, whereas an archive that cannot be read just
    // leaves sdatabuf null.
    sbuf = ourMemAlign2(32, kSoundBufferSize);
    if (!sbuf) GTFO("Well, crap.");
    sdatabuf = readHomeFile("/HomeButtonSe.arc");
}

// Loads without looking at what is already there, so call it once and not while a menu is running.
void cacheHomeButtonAssets() {
    wiiHomeButtonInitInfo(&hbmDataInfo);
    wiiHomeButtonInitSound();
    keepHomeButtonCached = true;
}

void wiiHomeButtonProcessControllerData(HBMControllerData* data) {
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan) {
        KPADRead(chan, sKpads[chan], kSamplesPerRemote);
        u32 type = 0;
        const s32 probe = WPADProbe(chan, &type);
        // The four error results accepted here still count as a Remote on the channel. Any other,
        // such as no controller, gives the menu a null sample pointer, its sign for an absent
        // Remote.
        const bool usable = probe == WPAD_ERR_NONE || probe == WPAD_ERR_BUSY || probe == WPAD_ERR_TRANSFER ||
                            probe == WPAD_ERR_INVALID || probe == WPAD_ERR_CORRUPTED;
        data->wiiCon[chan].kpad = usable ? sKpads[chan] : nullptr;
        data->wiiCon[chan].pos = Vec2{0, 0};
        data->wiiCon[chan].use_devtype = 0;
    }
}

int wiiHandleHomeButton(bool force) {
    CSaveShouldNotHitDisk diskAllowed;
    // A forced call skips the button test. Otherwise a new HOME press on any of the four Remote
    // ports is enough, and the flag is read here without being cleared.
    if (!force) {
        bool pressed = false;
        for (int port = 0; port < WPAD_MAX_CONTROLLERS; ++port)
            if (gController[port].newPress[SController::kButtonHome]) pressed = true;
        if (!pressed) return 0;
    }

    const SSystemScreenRenderer& screen = gSystemScreenRenderer;
    screen.finishDMA();
    screen.toggle();
    screen.toggle();
    gSystemScreenGame.hideHomeIcon();
    debounceAllControls();
    gSystemScreenGame.pauseSound(true);
    gSystemScreenGame.pauseGameLoop(true);

    // Taken before the menu issues GX calls of its own; restoreState puts it back once the menu
    // has been deleted.
    const SScreenRenderState renderState = screen.saveState();
    const u16 masterVolume = AXGetMasterVolume();
    AXSetMasterVolume(kMenuMasterVolume);
    // The menu is worked with the pointer even in a game that has it switched off, so the setting
    // is remembered and pointing is enabled on all four channels.
    const bool usedPointer = wiiUsePointer;
    wiiUsePointer = true;
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan) KPADEnableDPD(chan);
    KPADReset();

    void* workMemory = ourMalloc(static_cast<int>(kWorkMemorySize));
    if (!workMemory) GTFO("Couldn't allocate memory for home button menu!!!!");
    if (!keepHomeButtonCached) {
        wiiHomeButtonInitInfo(&hbmDataInfo);
        wiiHomeButtonInitSound();
    }
    // wiiHomeButtonInitInfo leaves these two fields alone, so they are set on every run, cached
    // files or not, and before HBMCreate reads the record.
    hbmDataInfo.mem = workMemory;
    hbmDataInfo.memSize = kWorkMemorySize;

    HBMCreate(&hbmDataInfo);
    HBMInit();
    HBMCreateSound(sdatabuf, sbuf, kSoundBufferSize);

    SSavedFrameState frameState;
    frameState.quickClear = screen.setQuickClear(true);
    frameState.lockTo30Hz = screen.setLockTo30Hz(0);
    // Until the loop ends, the menu's own KPADRead calls have the Remotes' samples to themselves.
    disableControlPolling = true;
    VIFlush();
    screen.disableFog();

    for (;;) {
        // Noted at the start of the frame but acted on after it has been presented. A menu that
        // ends in the same frame leaves the loop first.
        const bool powerRequested = shouldPowerOff && mainProgramStarted;
        setMenuDrawState();
        wiiHomeButtonProcessControllerData(&sControllerData);
        // HBMCalc stays negative while the menu is open. The frame in which it ends still gets its
        // sound update and is shown before the loop breaks.
        const bool ended = HBMCalc(&sControllerData) >= 0;
        if (ended) {
            OSReport("Select Btn:%d\n", HBMGetSelectBtnNum());
            OSReport("Reassigned:%d\n", HBMIsReassignedControllers());
        }
        HBMUpdateSound();
        HBMDraw();
        presentMenuFrame();
        if (ended) break;
        if (powerRequested) wiiPowerOff();
        if (OSGetResetButtonState()) {
            HBMStartBlackOut();
            gameCubeReset();
        }
    }

    screen.setQuickClear(frameState.quickClear);
    screen.setLockTo30Hz(frameState.lockTo30Hz);
    disableControlPolling = false;

    switch (HBMGetSelectBtnNum()) {
    case HBM_SELECT_BTN2:
        PADRecalibrate(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT);
        blackScreen();
        // OSRestart does not return, so control never runs on into the next case.
        OSRestart(0);
    case HBM_SELECT_BTN1:
        blackScreen();
        OSReturnToMenu();
    default:
        break;
    }

    // Sound goes first, then the menu, and only then the files and the work memory they were both
    // using. The record's pointer is cleared because its block is gone.
    HBMDeleteSound();
    HBMDelete();
    if (!keepHomeButtonCached) freeHomeFiles();
    ourFree(workMemory);
    hbmDataInfo.mem = nullptr;

    screen.restoreState(renderState);
    screen.toggle();

    wiiUsePointer = usedPointer;
    KPADDisableDPD(0);
    if (!usedPointer) {
        for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan) KPADDisableDPD(chan);
        KPADReset();
    }
    AXSetMasterVolume(masterVolume);
    gSystemScreenGame.pauseGameLoop(false);
    gSystemScreenGame.pauseSound(false);
    return 1;
}

// --- the loading indicator ----------------------------------------------------------

int wiiStartThreadedLoadIndicator(const char* icon, const char* homeIcon, const char* background) {
    OSReport("Starting loading indicator.\n");
    // A non-null stack means an indicator is running; it is left undisturbed and the caller gets
    // -1.
    if (sIndicator.stack) {
        OSReport("Threaded loading indicator is already running\n");
        return -1;
    }
    OSInitSemaphore(&sIndicator.endSignal, 0);
    // The thread is given the top end of this block, since stacks grow downwards.
    sIndicator.stack = ourMalloc(kIndicatorStackSize);
    sIndicator.rectTexture = ourMemAlign2(32, kRectTextureSize);
    sIndicator.rectPalette = ourMemAlign2(32, kRectPaletteSize);
    // One missing block is enough to give up. Freeing the others also nulls the stack pointer, so
    // a later start can try again.
    if (!sIndicator.stack || !sIndicator.rectTexture || !sIndicator.rectPalette) {
        freeIndicatorMemory();
        return -1;
    }
    std::memset(sIndicator.rectTexture, 0, kRectTextureSize);
    std::memset(sIndicator.rectPalette, 0xFF, kRectPaletteSize);

    const SSystemScreenRenderer& screen = gSystemScreenRenderer;
    // Without an icon the name stays empty, and the thread then shows only cleared frames,
    // whatever background was passed.
    sIndicator.iconName[0] = 0;
    screen.setLoadingTexture(eLoadingBackground, nullptr);
    if (icon) {
        screen.setLoadingTexture(eLoadingIcon, icon);
        std::snprintf(sIndicator.iconName, sizeof sIndicator.iconName, "%s", icon);
    }
    screen.setLoadingTexture(eLoadingHomeIcon, homeIcon ? homeIcon : "UI\\no_home_button_diff.tga");
    if (background) screen.setLoadingTexture(eLoadingBackground, background);

    // The texts must be in place before the thread is resumed, because its first frame wraps the
    // description once and keeps the result.
    gSystemScreenGame.loadingTexts(sIndicator.levelTitle, sIndicator.levelDescription);
    sIndicator.iconOffset = 0;

    // Joinable, so the end can wait for the thread before freeing its stack.
    OSCreateThread(&sIndicator.thread, indicatorFrames, nullptr,
                   static_cast<uint8_t*>(sIndicator.stack) + kIndicatorStackSize, kIndicatorStackSize,
                   kIndicatorPriority, 0);
    sIndicator.running = true;
    // The new thread is created suspended. The caller drops below it first, so the indicator can
    // run as soon as it is resumed.
    OSSetThreadPriority(OSGetCurrentThread(), kLoaderPriority);
    OSResumeThread(&sIndicator.thread);
    return 0;
}

int wiiEndThreadedLoadIndicator() {
    if (!sIndicator.stack) {
        OSReport("No thread running, why try to end???");
        return -1;
    }
    OSReport("Sending end signal to load thread\n");
    OSSignalSemaphore(&sIndicator.endSignal);
    // Waits for the frame in progress to finish. The thread runs on the stack freed below and
    // draws with the textures and boxes, so nothing may be released before this returns.
    OSJoinThread(&sIndicator.thread, nullptr);
    sleepThread(1.0);
    freeIndicatorMemory();
    sIndicator.running = false;
    OSReport("All done with loading indicator\n");
    debounceAllControls();
    return 0;
}

bool wiiIsThreadedLoadIndicatorRunning() {
    // Stays true through the join and the sleep of the end call, until the memory has been freed.
    return sIndicator.stack != nullptr;
}
