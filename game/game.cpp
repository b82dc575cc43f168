// The game object: construction, the run's init and kill, fonts, heroes,
// memory reports, the script events, and what the controller poller and the
// loading screen ask of it.

#include "game/game.h"

#include "actors/mirror_gizmo.h"
#include "angler/Angler.h"

#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "core/qestream.h"
#include "core/run.h"
#include "core/vartable.h"
#include "entity/veska.h"
#include "game/gameview.h"
#include "platform/gcrun.h"
#include "platform/keys.h"
#include "render/baseview.h"
#include "render/bitfont.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "ui/MenuFont.h"
#include "render/post_process_fx.h"
#include "ui/overlay.h"
#include "world/portal_display_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// The one game object. Its constructor runs at static initialisation: what it
// needs of other files (the controller records, the game views) it reaches
// through their own first use, never through another file's static object.
CGame ourGame;

constexpr const char* kBuoyStruckPrototype = "void global_buoyStruck(@CBuoy buoy)";
constexpr const char* kSpotChallengePrototype = "void global_spotChallenge()";
constexpr const char* kSpotCastingPrototype = "void global_spotCasting()";
constexpr const char* kCastingDataPrototype = "void global_castingData()";
} // namespace

CGame* gGame = &ourGame;
CDisplayList theDisplayList;
CAngler* gPlayerAngler;
int32_t gCheckpointId = -1;
int32_t gSaveGameId = -1;
bool quitLevel;
bool restartLevel;
uint8_t gPlayerVibrationEnabled = 1;

CBitFont* gTitleFont;
CBitFont* gHudFont;
CBitFont* gMediumFont;
CBitFont* gSmallFont;
CBitFont* gDebugFont;
CBitFont* gMatrixFont;
CBitFont* gMenuTitleFont;
CBitFont* gMenuTextFont;
CBitFont* gEdFont;
float gFontScale = 1.0f;

CGame::CGame()
    : buoyStruckEvent(kBuoyStruckPrototype, 4), spotChallengeEvent(kSpotChallengePrototype, 0),
      spotCastingEvent(kSpotCastingPrototype, 0), castingDataEvent(kCastingDataPrototype, 0) {
    CGame::defaultControls();
    CGame::setPlayerPhysicalControllerPort(0, 0);
    CGame::setPlayerPhysicalControllerPort(1, 1);
    buildGameViewList();
    gSaveGameId = -1;
    gCheckpointId = -1;
}

CGame::~CGame() = default;

namespace {

// The debug switches of the drawing and the profiler, in the tweak menu's order.
// The renderer keeps its specular switch as a bool, so it is offered as one;
// the diffuse and bump switches are integers from 0 to 1.
void addTweakVariables(CGame& game) {
    gGVars->insertBool("Rendering", "Limit FPS", &game.limitFPS);
    gGVars->insertInt("Rendering", "Render diffuse maps", &gDiffuseMapFlag, 0, 1, 1);
    gGVars->insertBool("Rendering", "Render spec maps", &gSpecMapFlag);
    gGVars->insertInt("Rendering", "Render bump maps", &gBumpMapFlag, 0, 1, 1);
    gGVars->insertBool("Rendering", "Render set", &gRenderSet);
    gGVars->insertBool("Rendering", "Render actors", &gRenderActors);
    gGVars->insertBool("Rendering", "Render opaque set", &gRenderOpaqueSet);
    gGVars->insertBool("Rendering", "Render transparent set", &gRenderTransparentSet);
    gGVars->insertBool("Rendering", "Render light mapped set", &gRenderLightMappedSetGeometry);
    gGVars->insertBool("Rendering", "Render vertex lit set", &gRenderVertexLitSetGeometry);
    gGVars->insertBool("Rendering", "Render dynamic lights on set", &gRenderDynamicLightsOnSetGeometry);
    gGVars->insertBool("Rendering", "Render set shadows", &gRenderSetShadows);
    gGVars->insertBool("Rendering", "Render actor shadows", &gRenderActorShadows);
    gGVars->insertBool("Profile", "Frame rate spike mode", &game.profileFrameRateSpike);
    gGVars->insertBool("Profile", "Render performance meters", &game.renderPerformanceMeterFlag);
}

} // namespace

void CGame::init() {
    CUIIconManager::instance()->load("data\\icons.dat");
    CGameBase::init();
    VeskaVirtualMachine::exportEnum("ELogicalControl");
    for (int i = 0; i < eLogicalControlCount; ++i)
        VeskaVirtualMachine::exportEnumValue("ELogicalControl", kLogicalControlNames[i], i);
    VeskaVirtualMachine::exportEnum("ETextAlignX");
    VeskaVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Left", 0);
    VeskaVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Center", 1);
    VeskaVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Right", 2);
    checkpointData = nullptr;
    checkpointDataSize = 0;
    quitLevel = restartLevel = false;
    screenFadeDone = false;
    noFadeYet = true;
    addTweakVariables(*this);
    CPostProcessFx::initDebugInfo();
    installController(getPlayerPhysicalControllerPort(0));
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    setMousePosition(static_cast<int>((x2 - x1) * 0.5f), static_cast<int>((y2 - y1) * 0.5f));
}

void CGame::kill() {
    ourFree(checkpointData);
    checkpointData = nullptr;
    checkpointDataSize = 0;
    CGameBase::kill();
}

void CGame::createSpecialTextures() {
    // The game's render textures, each 256 x 256; the cube maps and shadow
    // maps it asks for are dropped by the back end, which has none.
    constexpr int kRenderTextures = 5, kRenderTextureSize = 256;
    constexpr int kShadowMaps = 8, kShadowTextures = 4;
    CMini3D::freeSpecialTextures();
    SSpecialTextures& s = gSpecialTextures;
    s = SSpecialTextures{};
    s.renderTextureCount = kRenderTextures;
    for (int i = 0; i < kRenderTextures; ++i)
        s.renderTextures[i].width = s.renderTextures[i].height = kRenderTextureSize;
    s.cubeMapCount = 0;
    s.shadowMapCount = kShadowMaps;
    s.shadowTextureCount = kShadowTextures;
    CPostProcessFx::setupSpecialTextures();
    if (levelName[0]) gMirrorGizmoManager->setupSpecialTextures();
    CGameView::setupSpecialTextures();
    CGameBase::createSpecialTextures();
}

// --- fonts -------------------------------------------------------------------------------

namespace {
constexpr const char* kTitleFontName = "ui\\font_hud";
constexpr const char* kHudFontName = "ui\\font_hud";
constexpr const char* kSmallFontName = "ui\\font_small";
constexpr const char* kDebugFontName = "ui\\font_debug";
constexpr const char* kMatrixFontName = "ui\\font_dotmatrix";
constexpr const char* kMenuTitleFontName = "ui\\font_titles";
constexpr const char* kMenuTextFontName = "ui\\font_text";
// Width of a space, in the font's pixels.
constexpr int kFontSpaceWidth = 10;

// Each font object once: the medium and editor fonts share the title and
// debug fonts' objects.
CBitFont** const kOwnedFonts[] = {&gTitleFont,  &gHudFont,       &gSmallFont,   &gDebugFont,
                                  &gMatrixFont, &gMenuTitleFont, &gMenuTextFont};
// Every font the game draws with, the shared title font twice (through the
// medium font), as caching and scaling walk them.
CBitFont** const kDrawnFonts[] = {&gTitleFont,  &gHudFont,   &gMediumFont,    &gSmallFont,
                                  &gMatrixFont, &gDebugFont, &gMenuTitleFont, &gMenuTextFont};
} // namespace

CBitFont* CGame::loadFont(const char* name) {
    CBitFont* font = new CBitFont; // the engine heap stops the program when it is full
    if (!font) GTFO("Could not allocate memory for font %s.", name);
    char file[kFilePathSize];
    const int n = std::snprintf(file, sizeof file, "%s.fnt", name);
    if (n < 0 || n >= static_cast<int>(sizeof file) || !font->loadFnt(file))
        GTFO("Could not load font %s.", file);
    font->setSpaceWidth(kFontSpaceWidth);
    return font;
}

void CGame::initFonts() {
    gTitleFont = loadFont(kTitleFontName);
    gHudFont = loadFont(kHudFontName);
    gMediumFont = gTitleFont;
    gSmallFont = loadFont(kSmallFontName);
    gDebugFont = loadFont(kDebugFontName);
    gMatrixFont = loadFont(kMatrixFontName);
    gMenuTitleFont = loadFont(kMenuTitleFontName);
    gMenuTextFont = loadFont(kMenuTextFontName);
    gEdFont = gDebugFont;
}

void CGame::cacheFonts() {
    {
        CSaveShouldNotHitDisk mayRead;
        for (CBitFont** font : kDrawnFonts)
            if (*font) (*font)->cache();
    }
    scaleFontsToScreenResolution();
}

void CGame::scaleFontsToScreenResolution() {
    gFontScale = std::min(static_cast<float>(PIXY) / 360.0f, static_cast<float>(PIXX) / 640.0f);
    for (CBitFont** font : kDrawnFonts)
        if (*font) (*font)->setScale(gFontScale);
}

void CGame::killFonts() {
    // The texture cache is gone by now: a font's destruction frees its own
    // memory and never touches the cache.
    for (CBitFont** font : kOwnedFonts) {
        delete *font;
        *font = nullptr;
    }
    gMediumFont = gEdFont = nullptr;
}

// --- heroes, reports, script events ----------------------------------------------------------

bool CGame::setHero(CActor* actor, int index) {
    if (!CGameBase::setHero(actor, index)) return false;
    if (index != 0) return false; // the hero is set; only the first one is the player's angler
    gPlayerAngler = static_cast<CAngler*>(CEntity::cast(actor, CAngler::registryEntry.hash));
    return true;
}

void CGame::getMemoryUsageReport(COutStream& out, bool detailed) {
    static const char kStars[] = "****************************************************\n";
    out.printf("%s", kStars);
    out.printf("\n");
    out.printf(detailed ? " Memory usage detail\n" : " Memory usage summary\n");
    out.printf("\n");
    out.printf("%s", kStars);
    CGameBase::getMemoryUsageReport(out, detailed);
}

void CGame::resetVeskaEvents() {
    buoyStruckEvent.setPrototype(kBuoyStruckPrototype, 4);
    spotChallengeEvent.setPrototype(kSpotChallengePrototype, 0);
    spotCastingEvent.setPrototype(kSpotCastingPrototype, 0);
    castingDataEvent.setPrototype(kCastingDataPrototype, 0);
}
