// The frame's key handling (skipping cinematics, opening the pause menu), the
// debug-mode mask that scripts set and the performance meters.

#include "angler/Angler.h"
#include "entity/actor.h"
#include "game/game.h"
#include "game/gameview.h"
#include "platform/keys.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "ui/InGameMenu.h"

#include <cstring>

namespace {

// Keyboard scan codes the pause keys read besides Escape and Enter.
constexpr int kKeyI = 23;
constexpr int kKeyPadEnter = 284;

// A cinematic cannot be skipped in its first second.
constexpr float kCinematicSkipDelay = 1.0f;

// The angler state in which the main pause page stays shut.
constexpr int32_t kAnglerStateNoPause = 4;
// The second pause page opens only in the angler states up to this one.
constexpr int32_t kAnglerStateLastForSecondPage = 2;

// Levels whose names carry these never open the pause menu's pages.
constexpr const char* kFrontEndTag = "MAINMENU_";
constexpr const char* kShootingRangeTag = "SHOOTINGRANGE";

// A keyboard press read and cleared; no keyboard reads as no press.
bool keyPressed(int key) {
    return gKey && gKey->debounce(key);
}

// The meters: the debug font's scale, the bars' maxima and colours.
constexpr float kMeterFontScale = 1.3f;
constexpr float kFrameTimeMaximum = 0.0337838f; // 1 / 29.6 second
constexpr float kVertexMaximum = 250000.0f;
constexpr float kPolygonMaximum = 130000.0f;
constexpr int kBarPadding = 4; // added to a text line's height
constexpr int kBarGap = 3;     // between two bars
constexpr unsigned int kBarBackground = 0xFF000000u;
constexpr unsigned int kBarFill = 0xFF00B000u;
constexpr unsigned int kBarOverflow = 0xFFB00000u;
constexpr unsigned int kMeterText = 0xFFFFFFFFu;
constexpr unsigned int kMeterTextShadow = 0xFF000000u;

struct SDebugModeName {
    EGameDebugMode mode;
    const char* name;
};
constexpr SDebugModeName kDebugModeNames[] = {
    {eGameDebugModeFrameRate, "Debug Frame Rate"},
    {eGameDebugModeAIGoals, "Debug AI Goals"},
    {eGameDebugModeAICombat, "Debug AI Combat"},
    {eGameDebugModeAINavigation, "Debug AI Navigation"},
    {eGameDebugModeChannels, "Debug Channels"},
    {eGameDebugModeAnimations, "Debug Animations"},
    {eGameDebugModeTeam, "Debug Team"},
    {eGameDebugModeVoiceRecognition, "Debug Voice Recognition"},
    {eGameDebugModeRendering, "Debug Rendering"},
    {eGameDebugModeVisibility, "Debug Visibility"},
    {eGameDebugModeVeskaThreads, "Debug Veska Threads"},
    {eGameDebugModeMainCharacter, "Debug Main Character"},
    {eGameDebugModeCharacter, "Debug Character"},
    {eGameDebugModeParticles, "Debug Particles"},
    {eGameDebugModeODE, "Debug ODE"},
    {eGameDebugModeRenderHealthBar, "Debug Render Health Bar"},
};

} // namespace

// --- pause and skip keys -----------------------------------------------------------------

void CGame::processKeys() {
    // Seconds the current cinematic has played; 0 outside cinematics.
    static float allowedToSkipCinematTimer = 0.0f;

    if (gHeroCount <= 0 || !gHeroList[0] || gHeroList[0]->getLocalPlayerIndex() < 0) return;
    if (gKey) gKey->allowExtendedKeys(1);
    if (gInGameMenu->enabled || gInGameDialog->shown) return;

    SControlInstance& player = controlInstances[0];
    const bool frontEnd = std::strstr(levelName, kFrontEndTag) != nullptr;
    bool skipRequest = false;
    if (!frontEnd) {
        // Both presses are read, and so cleared, even when the first is set.
        const bool escape = keyPressed(kKeyEscape);
        const bool start = player.debounce(eControlStart);
        skipRequest = escape || start;
    }

    if (letterboxMode != 0) {
        allowedToSkipCinematTimer += frameTime;
        if (allowedToSkipCinematTimer <= kCinematicSkipDelay) return;
        // The OK press is taken first, so a press already answered by the
        // skip request or a key is not left for the next frame.
        const bool ok = player.debounce(eControlMenuOK);
        const bool enter = keyPressed(kKeyEnter);
        const bool padEnter = keyPressed(kKeyPadEnter);
        if (ok || skipRequest || enter || padEnter) {
            skipCinematic();
            gameLoopGo(false, false);
            allowedToSkipCinematTimer = 0.0f;
            setLetterboxMode(0);
        }
        return;
    }
    allowedToSkipCinematTimer = 0.0f;

    const CAngler* angler =
        static_cast<const CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
    const bool cinematicCamera = gMainView && gMainView->streamingCinematic;
    bool mainPageAllowed = false, secondPageAllowed = false;
    if (angler && !cinematicCamera && !nunchukMessageShown && !tournamentOver &&
        !(angler->stanceTimer > 0.0f)) {
        mainPageAllowed = angler->state != kAnglerStateNoPause;
        secondPageAllowed = angler->state >= 0 && angler->state <= kAnglerStateLastForSecondPage &&
                            gameMode != eGameModeRace && gameMode != eGameModeCasting;
    }

    if (skipRequest) {
        if (mainPageAllowed) gInGameMenu->enable(false);
    } else {
        const bool select = player.debounce(eControlSelect);
        const bool keyI = keyPressed(kKeyI);
        if ((select || keyI) && secondPageAllowed && !frontEnd && !std::strstr(levelName, kShootingRangeTag))
            gInGameMenu->enable(true);
    }
}

// --- debug modes -----------------------------------------------------------------------------

void CGame::setDebugMode(EGameDebugMode mode, bool on) {
    if (!on)
        debugModeMask &= ~mode;
    else if (mode == eGameDebugModeOff)
        debugModeMask = 0;
    else
        debugModeMask |= mode;
}

bool CGame::isDebugModeOn(EGameDebugMode mode) const {
    if (mode == eGameDebugModeOff) return debugModeMask != 0;
    return (debugModeMask & mode) != 0;
}

const char* getGameDebugModeName(EGameDebugMode mode) {
    for (const SDebugModeName& entry : kDebugModeNames)
        if (entry.mode == mode) return entry.name;
    return "Debug Mode Off";
}

// --- performance meters ----------------------------------------------------------------------

void CGame::renderBar(int x, int y, int width, int height, float value, float maximum) {
    const unsigned int savedColour = CMini3D::constantColorARGB;
    CMini3D::setARGB(kBarBackground);
    CMini3D::boxFill(x, y, x + width - 1, y + height - 1);
    const int filled = static_cast<int>(static_cast<float>(width) * value / maximum);
    if (filled > 0) {
        CMini3D::setARGB(value >= maximum ? kBarOverflow : kBarFill);
        CMini3D::boxFill(x, y, x + filled - 1, y + height - 1);
    }
    CMini3D::setARGB(kBarBackground);
    CMini3D::boxOutline(x, y, x + width - 1, y + height - 1);
    CMini3D::setARGB(savedColour);
}

void CGame::renderPerformanceMeters() {
    if (!renderPerformanceMeterFlag || !gDebugFont) return;
    CSaveFontScale savedScale(gDebugFont);
    gDebugFont->setScale(kMeterFontScale);
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const int left = static_cast<int>(x1) + getSafeAreaBorderX();
    const int width = static_cast<int>(x2 - x1) / 3;
    const int height = gDebugFont->lineHeight + kBarPadding;
    int top = static_cast<int>(y1) + getSafeAreaBorderY();

    // Read before drawing: the bars' own boxes add to the counters.
    const float frame = videoDeltaT;
    const int vertices = CMini3D::stats.vertices, polygons = CMini3D::stats.polygons;
    const struct {
        float value, maximum;
    } bars[] = {{frame, kFrameTimeMaximum},
                {static_cast<float>(vertices), kVertexMaximum},
                {static_cast<float>(polygons), kPolygonMaximum}};
    for (int i = 0; i < 3; ++i) {
        renderBar(left, top, width, height, bars[i].value, bars[i].maximum);
        const float tx = static_cast<float>(left + 2), ty = static_cast<float>(top + 1);
        if (i == 0)
            gDebugFont->drawTextF(tx, ty, kMeterText, kMeterTextShadow, "Time: %.1fms (%.2f FPS)",
                                  1000.0f * frame, frame > 0.0f ? 1.0f / frame : 0.0f);
        else
            gDebugFont->drawTextF(tx, ty, kMeterText, kMeterTextShadow, i == 1 ? "Vert: %d" : "Poly: %d",
                                  i == 1 ? vertices : polygons);
        top += height + kBarGap;
    }
}
