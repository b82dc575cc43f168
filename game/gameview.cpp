// The game's views: the views themselves, their reset, the per-frame camera
// dispatch and the view's drawing (decals, full-screen effects, the pause
// menu's shade, the menu and dialogs per view, the no-HOME icon).

#include "game/gameview.h"
#include "game/gameview_cams.h"

#include "actors/campath.h"
#include "angler/Angler.h"
#include "angler/vehicle.h"
#include "characters/character.h"
#include "core/mathutil.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "frontend/CMenuHero.h"
#include "game/game.h"
#include "platform/controls.h"
#include "core/run.h"
#include "render/decal.h"
#include "render/display_list.h"
#include "render/hudpoly.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "core/clip_volume.h"
#include "core/convex_polyhedron.h"
#include "render/texture.h"
#include "ui/InGameMenu.h"
#include "world/portal.h"

#include <cstdio>
#include <strings.h>

CVector kFightCamAngles[CGameView::kFightCamAngleCount];

namespace {

// Both views live for the whole run; a level uses one, or two in split screen.
CGameView gameViewList[kMaxGameViews];

// Where the no-HOME icon sits: anchored at its left edge and vertical middle.
constexpr float kHomeIconX = 35.0f;
constexpr float kHomeIconY = 70.0f;
constexpr float kHomeIconSize = 48.0f;
constexpr uint32_t kHomeIconColour = 0xE6E6E6;

// The shade over the frame while the pause menu is open: half-transparent grey.
constexpr uint32_t kPauseShadeColour = 0x80333333;

// The directions the fight camera picks from (side, up, forward shares).
constexpr float kFightCamDirections[CGameView::kFightCamAngleCount][3] = {
    {1.0f, -0.7f, 0.4f}, {-1.0f, 0.2f, -0.6f}, {1.0f, 0.4f, -0.3f},
    {-1.0f, 0.8f, 0.2f}, {1.0f, -1.5f, 0.6f},  {-1.0f, 0.3f, 0.9f},
};

constexpr float kDegreesToRadians = 0.017453292f;

// The fish-on-hook scene's render texture.
constexpr int kFishOnHookTextureWidth = 800;
constexpr int kFishOnHookTextureHeight = 600;

template <typename T>
T* castTo(CActor* actor) {
    return static_cast<T*>(CEntity::cast(actor, T::registryEntry.hash));
}

} // namespace

CGameView* gGameViewList[kMaxGameViews] = {&gameViewList[0], &gameViewList[1]};
int gGameViewCount = 1;
CGameView* gMainView = &gameViewList[0];
textureStruct homeiconTexture2 = [] {
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "%s", "UI\\no_home_button_DIFF.tga");
    return t;
}();

// --- the camera tunables ---------------------------------------------------------------------

float sGVarImpactBlurAmount = 5.0f;
float sGVarStandard_Dist = 5.0f;
float sGVarStandard_Pitch = 0.0f;
float sGVarStandard_PivotY = 5.5f;
float sGVarStandard_PivotX = 1.0f;
float sGVarStandard_PitchLag = 2.0f;
float sGVarStandard_DistLagRate = 6.0f;
float sGVarStandard_PivotLagRateY = 3.0f;
float sGVarStandard_PivotLagRateX = 3.0f;
float sGVarStandard_AimDist = 3.1f;
float sGVarStandard_AimPivotY = 5.45f;
float sGVarStandard_AimPivotX = 1.45f;
float sGVarStandard_AimHeadingOffset = 0.0f;
float sGVar_BigHurtDist = 6.0f;
float sGVar_BigHurtPitchDeg = 30.0f;
float sGVar_BigHurtPivotY = 3.0f;
float sGVarRappel_Dist = 9.0f;
float sGVarRappel_PivotY = 7.5f;
float sGVarRappel_AimDist = 5.0f;
float sGVarRappel_AimPivotY = 6.5f;
float sGVar_RailDist = 11.0f;
float sGVar_RailPivotX = 2.2f;
float sGVar_RailPivotZ = 0.0f;
float sGVar_RailPivotY = 5.7f;
float sGVar_RailPitchExtent = 40.0f;
float sGVar_RailHeadingExtent = 15.0f;
float sGVarStandard_HeadingLag = 10.0f;
float sGVarStandard_FocalLength = 23.0f;
float sGVarStandard_FocalLengthLagRate = 2.0f;
float sGVarStandard_AimHeadingLag = 10.0f;
float sGVarStandard_AimPitchLag = 10.0f;
float sGVar_ChitChatHeadingOffset = -20.0f;
float sGVar_ChitChatDist = 1.95f;
float sGVar_ChitChatPivotX = 0.9f;
float sGVar_ChitChatPivotY = 5.45f;
float sGVarQuickLookOffsetHeadingLagRate = 4.0f;
float sGVarQuickLookOffsetPitchLagRate = 4.0f;
float sGVarLureCam_Dist = 2.0f;
float sGVarLureCam_YOffset = 0.5f;
float sGVarLureCam_DistTW = 3.0f;
float sGVarLureCam_YOffsetTW = 2.0f;
float sGVarLureCam_SideViewHeightOffset = 10.0f;
float sGVarLureCam_MinDepth = 0.5f;

void CGame::buildGameViewList() {
    for (int i = 0; i < kMaxGameViews; ++i) gGameViewList[i] = &gameViewList[i];
    gGameViewCount = 1;
    gMainView = gGameViewList[0];
}

// --- life ----------------------------------------------------------------------------------

CGameView::CGameView() {
    gameShaker.reset();
    scriptShaker.reset();
    verticalOscillator.Reset();
    sideOscillator.Reset();
    for (int i = 0; i < kFightCamAngleCount; ++i) {
        const float* k = kFightCamDirections[i];
        kFightCamAngles[i] = CVector(k[0], k[1], k[2]);
        kFightCamAngles[i].normalize();
    }
    jumpSlowFactor = 1.0f;
    resetFields();
}

// The views outlive the sound engine at shutdown: the handles are let go
// without a call into the engine.
CGameView::~CGameView() {
    ambientInstance = underwaterInstance = HSoundInstance();
    for (int i = 0; i < kMaxAmbientSounds; ++i) {
        ambientSounds[i].release();
        underwaterSounds[i].release();
    }
}

void CGameView::resetFields() {
    CBaseView::reset();
    position = listenerPoint = CVector(0, 0, 0);
    orientation = CEulerAngles(0, 0, 0);
    target = nullptr;
    lastTarget = nullptr;
    lure = nullptr;
    fish = nullptr;
    viewMode = eViewModeStandard;
    cinematMode = eViewModeNone;
    specialViewMode = eSpecialViewModeNone;
    cinematControlOverride = false;
    skipRequested = false;
    cameraReset = 1;
    transitionTime = 0.0f;
    referenceSpace.identity();
    viewOrient = orientation;
    pivotPoint = CVector(0, 0, 0);
    viewDist = sGVarStandard_Dist;
    prevPos = position;
    pathInfo.reset();
    quickLookOffset = quickLookTarget = CEulerAngles(0, 0, 0);
    pivotOffset = CVector(sGVarStandard_PivotX, sGVarStandard_PivotY, 0.0f);
    fieldOfView = sGVarStandard_FocalLength;
    orientation.pitch = sGVarStandard_Pitch * kDegreesToRadians;
    laggedOrient = orientTarget = orientation;
    pivotOffsetTarget = pivotOffset;
    viewDistTarget = viewDist;
    focalLengthTarget = fieldOfView;
    vehicleSpeedLag = 0.0f;
    gameShaker.reset();
    scriptShaker.reset();
}

void CGameView::reset() {
    resetFields();
    gPostProcessFx->setBlurAmount(0.0f);
    releaseAmbientSounds();
}

void CGameView::reset(CActor* actor) {
    reset();
    target = actor;
    if (CCharacter* character = castTo<CCharacter>(actor)) character->gameView = this;
    cameraReset = 1;
}

bool CGameView::cache(CStrList& errors, CStrList& warnings) {
    CMini3D::cacheTextureUngracefully(&homeiconTexture2);
    // The projected shadows' fall-off must be cached before a shadow falls.
    return CBaseView::cache(errors, warnings);
}

CMatrix CGameView::getOrientation() const {
    CMatrix m;
    m.genMatrix(orientation);
    return m;
}

void CGameView::applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient) {
    if (streamingCinematic && cinematControlOverride) return;
    CBaseView::applyStreamingCinemat(pos, orient);
}

void CGameView::setViewMode(EViewMode mode) {
    fieldOfView = sGVarStandard_FocalLength;
    if (mode == eViewModeDefault) mode = eViewModeStandard;
    if (mode == viewMode) return;
    cams::reportCameraChange(*this, "Camera mode", viewMode, mode);
    if (gGame) gGame->slowTime(1.0f);
    // Leaving the lure camera ends a jump's slow motion with it, so a later
    // jump without slow motion does not inherit the factor.
    if (viewMode == eViewModeLureFollower) jumpSlowFactor = 1.0f;
    if (mode != eViewModeStandardAim) quickLookOffset = CEulerAngles(0, 0, 0);
    viewMode = mode;
}

void CGameView::setSpecialViewMode(ESpecialViewMode mode) {
    if (mode == specialViewMode) return;
    specialViewMode = mode == 1 ? eSpecialViewModeNone : mode;
}

// --- the frame step ------------------------------------------------------------------------

void CGameView::process(float dt) {
    CActor* followed = target;
    if (!followed || (streamingCinematic && !cinematControlOverride)) return;
    prevPos = position;
    transitionTime -= dt;
    if (transitionTime < 0.0f) transitionTime = 0.0f;

    if (castTo<CVehicle>(followed))
        setViewMode(eViewModeVehicleInertia);
    else if (viewMode == eViewModeVehicleInertia)
        setViewMode(eViewModeStandard);

    // A camera path other than the level's opening one may be skipped with
    // Menu Ok; the front end takes only a press its stations left.
    CCameraPathActor* path = pathInfo.path;
    const int player = followed->getLocalPlayerIndex();
    if (path && player >= 0 && gGame && strcasecmp(path->name, "cp_initial") != 0) {
        SControlInstance& controls = gGame->controlInstances[player % CGame::kPlayers];
        const bool frontEnd = castTo<CMenuHero>(gHeroList[0]) != nullptr;
        if (frontEnd ? controls.debounce(eControlMenuOK) : controls.justPressed(eControlMenuOK))
            skipRequested = true;
    }

    if (cinematMode != eViewModeNone && !cinematControlOverride) {
        referenceSpace.identity();
        switch (cinematMode) {
        case eViewModeCinematFixed:
            processCamCinematFixed(dt);
            break;
        case eViewModeCinematPathActor:
            processCamCinematPathActor(dt);
            break;
        case eViewModeCinematOrbit:
            processCamCinematOrbit(dt);
            break;
        case eViewModeCinematMenuIdle:
            processCamCinematMenuIdle(dt);
            break;
        default:
            break;
        }
        viewOrient = orientation;
    } else {
        switch (viewMode) {
        case eViewModeStandard:
            processCamStandard(dt);
            break;
        case eViewModeStandardAim:
            processCamStandardAim(dt);
            break;
        case eViewModeChitChat:
            processCamChitChat(dt);
            break;
        case eViewModeVehicleInertia:
            processCamVehicleInertia(dt);
            break;
        case eViewModeRailShooter:
            processCamRailShooter(dt);
            break;
        case eViewModeLureFollower:
            processCamLureFollower(dt);
            break;
        case eViewModeCastingOverhand:
            processCamCastingOverhand(dt);
            break;
        case eViewModeCastingUnderhand:
            processCamCastingUnderhand(dt);
            break;
        case eViewModeCastingSideways:
            processCamCastingSideways(dt);
            break;
        default:
            break;
        }
    }

    // A long jump between rooms that do not touch is a cut: the world's next
    // streaming pass starts its accounting afresh. A point in no room has no
    // neighbours, so a jump into or out of the open counts as one.
    if ((position - prevPos).length() > kCameraCutDistance && gPortalSet) {
        const int from = gPortalSet->findRoomForPoint(prevPos);
        const int to = gPortalSet->findRoomForPoint(position);
        if (from != to && (from < 0 || to < 0 || !gPortalSet->areRoomsAdjacent(from, to)))
            gPortalSet->forceStreaming = true;
    }
    listenerPoint = position;
    viewDist = (position - pivotPoint).length();
    processCameraShake(dt);
    CDecalManager::Instance()->process(dt);
    if (cameraReset == 2 || cameraReset == 3) {
        if (transitionTime <= 0.0f) cameraReset = 0;
    } else {
        cameraReset = 0;
    }
    // The camera mode may have let go of the target (a deleted actor reads
    // as null from here on).
    if (CCharacter* character = castTo<CCharacter>(target)) character->processViewDependent(dt);
    processAmbientSounds(dt);
    skipRequested = false;
}

// --- drawing -------------------------------------------------------------------------------

namespace {

// The fight as the player sees it, traced a frame at a time while the
// player's angler plays a hooked fish: where the fish is, what it plays, and
// whether the view's picture holds it (drawn, its origin inside the window).
void traceFight(const CGameView& view, const CDisplayList& list) {
    if (&view != gMainView || !gPlayerAngler || list.sceneCount < 1) return;
    if (gPlayerAngler->getState() != CAngler::eAnglerFighting) return;
    CFish* fish = gPlayerAngler->hookedFish;
    if (!fish) return;
    const CVector p = fish->pos.get();
    const CDeformableModelInstance* model = fish->getDFMInstancePtr();
    const CSkeletalAnimation* playing = model ? model->getCurrentAnimationPtr(0) : nullptr;
    float screen[2];
    const bool inPicture = !fish->isCulled() && list.scenes[0].camera.worldToScreen(screen, p) == 0;
    OSReport("Hooked %s at %.2f %.2f %.2f playing %s, %s\n", fish->getName(), p.x, p.y, p.z,
             playing ? playing->name.c_str() : "nothing",
             inPicture ? "in the picture" : "out of the picture");
}

} // namespace

void CGameView::addToDisplayList(CDisplayList& list) {
    CBaseView::addToDisplayList(list);
    traceFight(*this, list);
    addDebugToDisplayList(list);
    // A game view's frame takes the full-screen effects after its scenes.
    list.postProcessing = 1;
}

namespace {

// The fish-on-hook scene: the camera scene again, drawn into its special
// texture. Nothing when no scene is free or no volume is left to see.
void addFishOnHookScene(const CBaseView& view, CDisplayList& list) {
    if (list.sceneCount < 1 || list.sceneCount >= CDisplayList::kMaxScenes) return;
    const int texture = CPostProcessFx::fishOnHookRTTIndex;
    if (texture < 0 || texture >= gSpecialTextures.renderTextureCount ||
        texture >= SSpecialTextures::kMaxRenderTextures)
        return;
    const float viewWidth = view.window[2] - view.window[0];
    const float viewHeight = view.window[3] - view.window[1];
    if (!(viewWidth > 0.0f && viewHeight > 0.0f)) return;

    const CDisplayListScene& first = list.scenes[0];
    CDisplayListScene& scene = list.scenes[list.sceneCount];
    scene.reset();
    scene.type = CDisplayListScene::kTypeFishOnHook;
    scene.view = first.view;
    scene.camera = first.camera;
    scene.camera.setWindow(0.0f, 0.0f, static_cast<float>(gSpecialTextures.renderTextures[texture].width),
                           static_cast<float>(gSpecialTextures.renderTextures[texture].height));
    // The zoom of the view's focal length, kept to a 4:3 width on wider views.
    const float aspect = viewWidth / viewHeight;
    float zoom = view.fieldOfView * 0.0555556f;
    if (aspect > 1.3333334f) zoom *= 1.3333334f / aspect;
    scene.camera.setProjection(0, zoom, zoom * aspect, first.camera.nearClip, first.camera.farClip);
    scene.camera.setView(first.camera.position, first.camera.orientation);
    scene.setDefaultVisPos();
    scene.setDefaultClipRegion2D();
    CConvexPolyhedron volume;
    scene.get3DClipVolumeFrom2DClipRegion(&volume);
    CClipVolume world;
    world.setToBox(gPortalSet ? gPortalSet->bounds : CBoundingBox3D{{0, 0, 0}, {0, 0, 0}});
    if (!volume.intersectClipVolume(world)) return;
    if (!scene.viewClipVolume.setup(volume)) return;
    ++list.sceneCount;
}

// What the fish-on-hook pass does in its texture: every node marked for it
// is placed in its room and under its own transform.
void renderFishOnHookNodes(const CDisplayListScene& scene) {
    const int blend = CMini3D::blendFlag;
    const int source = CMini3D::srcBlend;
    const int destination = CMini3D::destBlendFlag;
    const int fog = CMini3D::fogFlag;
    const unsigned int constant = CMini3D::constantColorARGB;
    CMini3D::setCullMode(0);
    CMini3D::clear(3);
    for (int i = 0; i < scene.count; ++i) {
        CDisplayListNode* node = scene.nodeList[i];
        if (!node || !(node->flags & eDLFishOnHook)) continue;
        if (node->roomIndex == -1 && gPortalSet) node->roomIndex = gPortalSet->findRoomForPoint(node->centre);
        if (node->flags & eDLNoInstance) continue;
        CMini3D::instance(node->rotation, node->position);
        CMini3D::instanceRestore();
    }
    CMini3D::polyFlag = 192;
    CMini3D::blendFlag = blend;
    CMini3D::srcBlend = source;
    CMini3D::destBlendFlag = destination;
    CMini3D::fogFlag = fog;
    CMini3D::setARGB(constant);
}

} // namespace

void CGameView::computeVisibility(CDisplayList& list) {
    CBaseView::computeVisibility(list);
    if (CPostProcessFx::renderFishOnHook) addFishOnHookScene(*this, list);
}

void CGameView::computeRTTSceneVisibility(CDisplayList& list) {
    CBaseView::computeRTTSceneVisibility(list);
    for (int i = 0; i < list.sceneCount && i < CDisplayList::kMaxScenes; ++i)
        if (list.scenes[i].type == CDisplayListScene::kTypeFishOnHook) list.scenes[i].computeVisibility();
}

void CGameView::renderOneScene(CDisplayList& list, CDisplayListScene* scene) {
    CBaseView::renderOneScene(list, scene);
    if (!scene || scene->type != CDisplayListScene::kTypeFishOnHook) return;
    beginRenderRTTScene(list, scene);
    renderFishOnHookNodes(*scene);
    endRenderRTTScene(list, scene);
}

void CGameView::beginRenderRTTScene(CDisplayList& list, CDisplayListScene* scene) {
    if (!scene || scene->type != CDisplayListScene::kTypeFishOnHook) {
        CBaseView::beginRenderRTTScene(list, scene);
        return;
    }
    CMini3D::beginRenderToTexture(CPostProcessFx::fishOnHookRTTIndex, 1);
    CMini3D::beginScene();
    scene->camera.setCameraToMini3D();
}

void CGameView::endRenderRTTScene(CDisplayList&, CDisplayListScene*) {
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
}

void CGameView::setupSpecialTextures() {
    SSpecialTextures& s = gSpecialTextures;
    if (s.renderTextureCount < 0 || s.renderTextureCount >= SSpecialTextures::kMaxRenderTextures)
        GTFO(
            "CGameView::setupSpecialTextures: no free special texture for the fish-on-hook scene (%d in use)",
            s.renderTextureCount);
    CPostProcessFx::fishOnHookRTTIndex = s.renderTextureCount;
    s.renderTextures[s.renderTextureCount].width = kFishOnHookTextureWidth;
    s.renderTextures[s.renderTextureCount].height = kFishOnHookTextureHeight;
    ++s.renderTextureCount;
}

void CGameView::renderDisplayList(CDisplayList& list) {
    CBaseView::renderDisplayList(list);
    // The decals are lit by the frame's outdoor light while it lights the view.
    CDecalManager::Instance()->renderLit(list.outdoorLightActive ? &list.outdoorLight.lights[0] : nullptr);
    if (list.postProcessing) gPostProcessFx->render();

    const float width = static_cast<float>(PIXX), height = static_cast<float>(PIXY);
    if (gInGameMenu && gInGameMenu->enabled) {
        const int blend = CMini3D::blendFlag;
        const unsigned int constant = CMini3D::constantColorARGB;
        CHUDPoly shade;
        shade.x = 0.0f;
        shade.y = 0.0f;
        shade.width = width;
        shade.height = height;
        shade.colour = kPauseShadeColour;
        shade.draw(ePolyBlendAlpha, eClampNone);
        CMini3D::blendFlag = blend;
        CMini3D::setARGB(constant);
    }

    // The menu and the dialog are drawn in every view's camera; the pause
    // menu only when this view follows a local angler.
    CActor* followed = target;
    const bool localAngler = followed && followed->getLocalPlayerIndex() >= 0 && castTo<CAngler>(followed);
    for (int i = 0; i < gGameViewCount && i < kMaxGameViews; ++i) {
        CGameView& view = *gGameViewList[i];
        if (gGameViewCount == 1)
            CMini3D::setWindow(0.0f, 0.0f, width, height);
        else if (gGameViewCount == 2)
            CMini3D::setWindow(0.0f, static_cast<float>(i * PIXY / 2), width,
                               static_cast<float>((i + 1) * PIXY / 2));
        if (localAngler && gInGameMenu) gInGameMenu->Render(view.position, view.orientation);
        if (gInGameDialog) gInGameDialog->Render(view.position, view.orientation);
    }
    renderDisplayList2D(list);

    // The no-HOME icon the load thread started runs to its end here. Only
    // frames 0 to 45 have an alpha; any other count ends the icon.
    CGame* game = gGame;
    if (!game || game->homeIconFrame < 0) return;
    if (game->homeIconFrame >= kHomeIconFrames) {
        game->homeIconFrame = -1;
        return;
    }
    CHUDPoly icon;
    icon.x = kHomeIconX;
    icon.y = kHomeIconY;
    icon.horizontalAlignment = CHUDPoly::kAlignStart;
    icon.verticalAlignment = CHUDPoly::kAlignCentre;
    icon.width = icon.height = kHomeIconSize;
    icon.leftU = icon.topV = 0.01f;
    icon.rightU = icon.bottomV = 0.99f;
    icon.texture = &homeiconTexture2;
    icon.colour = static_cast<uint32_t>(alphaTable[game->homeIconFrame]) << 24 | kHomeIconColour;
    icon.draw(ePolyBlendAlpha, eClampNone);
    if (++game->homeIconFrame >= kHomeIconFrames) game->homeIconFrame = -1;
}
