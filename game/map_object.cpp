// The hand-held GPS and its screen.

#include "game/map_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "animation/skeleton.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "game/gameview.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/quadlist.h"
#include "sdk/os.h"
#include "world/portal.h"

// Places a device model in front of the main camera and draws a map with fish dots and the hero's
// arrow on the rectangle between its screen bones. setup loads the model and the materials and
// keeps the bones' corners in model space, so it has to come before drawing. Each process call
// moves the device, recentres a zoomed view on it and steps the dots' blink. addToDisplayList
// queues the model and, only in the shown state, a callback that lets renderScreen draw inside the
// model's transform.
int MapDevice::fileVersion = 1;
CEntityClassType MapDevice::registryEntry("MapDevice", &MapDevice::create, &MapDevice::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(MapDevice));

namespace {

constexpr const char* kMapMaterialPrefix = "equipment\\GPSMAP_"; // 17 characters
constexpr const char* kDotMaterialName = "equipment\\map_dot";
constexpr const char* kArrowMaterialName = "equipment\\map_arrow";
// The order fixes the indices of MapDevice::corners, and basicDisplayListCallback picks its three
// corners by those indices.
constexpr const char* kScreenBones[4] = {"gps_tl", "gps_tr", "gps_bl", "gps_br"};
// Half the diagonal of the arrow's square, 0.05 * 0.707 = about 0.035: the farthest a turned
// corner reaches from the centre.
constexpr float kArrowMargin = MapDeviceScreen::kArrowSize * 0.707f;
// The share of the opacity left after one second.
constexpr float kDotFadePerSecond = 0.22f;
constexpr float kDotFlash = 4.0f;
constexpr float kModelShareOfView = 0.8f;

// Where a lies between lo and lo + size; 0.5 on an axis without extent.
float share(float a, float lo, float size) {
    return size != 0.0f ? (a - lo) / size : 0.5f;
}

// Without a portal set the box has no extent, and share then puts each point at 0.5.
CBoundingBox3D worldBox() {
    return gPortalSet ? gPortalSet->bounds : CBoundingBox3D{{0, 0, 0}, {0, 0, 0}};
}

// A material already held is kept, so cache can be called again and tries only what has not loaded
// yet.
void loadOnce(CMaterial*& material, const char* name, int geometryMask) {
    if (material) return;
    DynamicString error;
    material = CMaterialCache::loadByName(name, geometryMask, error);
    if (material) material->cache(error, nullptr);
}

void selectOr(CMaterial* material, EStockMaterial stock) {
    CMaterial* m = material ? material : CMaterialCache::getStockMaterial(stock);
    if (m) m->select();
}

} // namespace

float zoomToFovAngle(float zoom) {
    // The zoom is the cotangent of half the angle, and the result is in radians: zoom 1 gives pi /
    // 2, a right angle.
    return 2.0f * std::atan(1.0f / zoom);
}

// --- the screen ---------------------------------------------------------------------------

MapDeviceScreen::MapDeviceScreen() {
    const CBoundingBox3D world = worldBox();
    viewMin = world.min;
    viewMax = world.max;
}

MapDeviceScreen::~MapDeviceScreen() {
    // Gives back the references taken by loadOnce; the class cannot be copied, so they are not
    // given back twice.
    for (CMaterial* m : {mapMaterial, dotMaterial, arrowMaterial}) CMaterialCache::removeReference(m);
}

bool MapDeviceScreen::mapMaterialName(const char* setName, char* out, int size) {
    if (!setName || stristr(setName, "MAINMENU")) return false;
    // Only the part before the first underscore counts, so sets named LAKE_DAY and LAKE_NIGHT
    // share the material equipment\GPSMAP_LAKE.
    const char* underscore = std::strchr(setName, '_');
    const int prefix = static_cast<int>(underscore ? underscore - setName : std::strlen(setName));
    const int prefixSize = static_cast<int>(std::strlen(kMapMaterialPrefix));
    // One character is kept for the terminator: 17 + 22 = 39 still fits the 40, 17 + 23 does not.
    if (prefixSize + prefix >= kMaxMaterialName) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Tried to look for GPS Map material '%s%.*s' but was longer than 40 characters.",
                      kMapMaterialPrefix, prefix, setName);
        GTFO("Assertion failed: %s", text);
    }
    std::snprintf(out, static_cast<size_t>(size), "%s%.*s", kMapMaterialPrefix, prefix, setName);
    return true;
}

void MapDeviceScreen::cache() {
    // The map needs the level's set for its name; the two markers load without one.
    if (!mapMaterial && gPortalSet) {
        char name[kMaxMaterialName];
        if (mapMaterialName(gPortalSet->getSetName(), name, sizeof name)) loadOnce(mapMaterial, name, 1);
    }
    loadOnce(dotMaterial, kDotMaterialName, 1);
    loadOnce(arrowMaterial, kArrowMaterialName, 8);
}

void MapDeviceScreen::process(float dt) {
    // The power makes the fade independent of the frame rate: two steps of half a second leave
    // 0.22, as one full second does. From 4 the value stays above 1, drawn as full opacity, for
    // about 0.9 seconds and falls below 0.01 after about 4.
    dotOpacity *= std::pow(kDotFadePerSecond, dt);
    if (dotOpacity < 0.01f) dotOpacity = kDotFlash;
}

void MapDeviceScreen::zoomIn(const CVector& min, const CVector& max) {
    zoomed = true;
    viewMin = min;
    viewMax = max;
}

void MapDeviceScreen::zoomOut() {
    zoomed = false;
    const CBoundingBox3D world = worldBox();
    const CVector centre = (world.min + world.max) * 0.5f;
    // The longer horizontal side sets the square: a world of 1000 by 600 gives half = 500, which
    // leaves 200 of margin at both ends of z.
    const float half = 0.5f * std::max(world.max.x - world.min.x, world.max.z - world.min.z);
    viewMin = centre - CVector(half, half, half);
    viewMax = centre + CVector(half, half, half);
}

void MapDeviceScreen::WorldCoordsToScreenUV(const CVector& world, float& u, float& v) const {
    u = share(world.x, viewMin.x, viewMax.x - viewMin.x);
    // World z grows up the screen while v grows down, hence the flip: viewMax.z gives 0 and
    // viewMin.z gives 1. Points outside the view give values outside 0 to 1.
    v = 1.0f - share(world.z, viewMin.z, viewMax.z - viewMin.z);
}

void MapDeviceScreen::DrawProjectedQuad(float u, float v, float k, float a) const {
    // Works from the corners renderScreen has stored, so it is valid only after they are set for
    // this draw.
    const CVector across = topRight - topLeft, down = bottomLeft - topLeft;
    const CVector centre = topLeft + across * u + down * v;
    // Each side is scaled by its own edge: on a screen of 4 by 3, k = 0.05 gives a marker of 0.2
    // by 0.15.
    const float w = k * across.length(), h = k * down.length();
    // The quad's corners are centred on zero, so the turn is about the marker's own middle. The
    // restore below must match this call.
    CMini3D::instance(CEulerAngles(0.0f, 0.0f, -a), centre);
    CQuadBuilder quad;
    const float corners[4][4] = {
        {-w / 2, h / 2, 0, 0}, {w / 2, h / 2, 1, 0}, {w / 2, -h / 2, 1, 1}, {-w / 2, -h / 2, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        quad.position(i, corners[i][0], corners[i][1], 0.0f);
        quad.color(i, 0xFFFFFFFFu);
        quad.uv(i, corners[i][2], corners[i][3]);
    }
    quad.end(1);
    CMini3D::instanceRestore();
}

void MapDeviceScreen::renderScreen(const CVector& tr, const CVector& tl, const CVector& bl) {
    topRight = tr;
    topLeft = tl;
    bottomLeft = bl;
    // The savers are locals, so their destructors also run on the early return taken without a
    // hero.
    CSaveCullMode cull;
    CSaveSrcBlend src;
    CSaveDestBlend dst;
    CSaveBlendEnable blend;
    CSavePolyType poly;
    CSaveOpacity opacity;
    CMini3D::setDefaultMaterialStates();
    CMini3D::setCullMode(2);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 64;
    CMini3D::setOpacity(0.5f);

    // The map: the whole world zoomed out, the view rectangle's part of it in.
    float uL = 0.0f, uR = 1.0f, vT = 0.0f, vB = 1.0f;
    // Picks the view's part of the map texture: with a world from -1000 to 1000 and a view from
    // 200 to 600 in x, u runs from 0.6 to 0.8. The top edge takes viewMax.z because v is flipped.
    if (zoomed) {
        const CBoundingBox3D world = worldBox();
        const CVector size = world.max - world.min;
        uL = share(viewMin.x, world.min.x, size.x);
        uR = share(viewMax.x, world.min.x, size.x);
        vT = 1.0f - share(viewMax.z, world.min.z, size.z);
        vB = 1.0f - share(viewMin.z, world.min.z, size.z);
    }
    selectOr(mapMaterial, eStockMaterial_Black);
    CQuadBuilder quad;
    // The fourth corner follows from the other three, which treats the screen as a parallelogram.
    const CVector corners[4] = {tl, tr, tr + bl - tl, bl};
    const float uvs[4][2] = {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}};
    for (int i = 0; i < 4; ++i) {
        quad.position(i, corners[i]);
        quad.color(i, 0xFFFFFFFFu);
        quad.uv(i, uvs[i][0], uvs[i][1]);
    }
    quad.end(1);

    // Without a hero there is nobody to place: no dots, no arrow.
    CActor* hero = gHeroList[0];
    if (!hero || !gGameBase) return;
    const CVector at = hero->pos.get();
    selectOr(dotMaterial, eStockMaterial_Heinous);
    // The fade starts at 4, so the cap holds the dots at full opacity for the first part of each
    // blink.
    CMini3D::setOpacity(std::min(dotOpacity, 1.0f));
    for (CActor* a = gGameBase->actorListHead; a; a = a->nextActor) {
        if (!CEntity::cast(a, CFish::registryEntry.hash)) continue;
        const float dx = a->pos.get().x - at.x, dz = a->pos.get().z - at.z;
        // Compares squares to spare a root. Height is left out, so a fish deep below the hero
        // still gets its dot.
        if (dx * dx + dz * dz >= kDotRadius * kDotRadius) continue;
        float u, v;
        WorldCoordsToScreenUV(a->pos.get(), u, v);
        DrawProjectedQuad(u, v, kMapFishIndicatorSize, 0.0f);
    }
    selectOr(arrowMaterial, eStockMaterial_Heinous);
    CMini3D::setOpacity(0.5f);
    float u = 0.5f, v = 0.5f;
    // In the zoomed view the arrow stays in the middle and the map moves under it. In the
    // whole-world view it is held between about 0.035 and 0.965, so no corner leaves the screen at
    // any heading.
    if (!zoomed) {
        WorldCoordsToScreenUV(at, u, v);
        u = std::clamp(u, kArrowMargin, 1.0f - kArrowMargin);
        v = std::clamp(v, kArrowMargin, 1.0f - kArrowMargin);
    }
    DrawProjectedQuad(u, v, kArrowSize, hero->orient.get().heading);
}

// --- the device ---------------------------------------------------------------------------

MapDevice::MapDevice() {
    model.setModelName(kModelName);
}

void MapDevice::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(CEntityProperty::eDataTypeBool, "Zoomed In View", "zoomedIn",
          ENTITY_MEMBER_OFFSET(MapDevice, zoomedIn), true, 1);
    VeskaVirtualMachine::exportClass("MapDevice", "CActor", -1);
}

bool MapDevice::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    if (!model.cache(error, warnings, true)) return false;
    setBoundingBox(model.getGoodBoundingBox());
    const CSkeleton* skeleton = model.hasSkeleton() ? model.getSkeletonPtr() : nullptr;
    for (int i = 0; i < 4; ++i) {
        char why[256] = {};
        // A model without a skeleton takes the same path as a missing bone and fails with the
        // bone's name.
        const int bone = skeleton ? skeleton->findBoneByName(kScreenBones[i], why) : -1;
        if (bone < 0) {
            error.printf("MapDevice %s: the model %s has no screen bone \"%s\"", name, kModelName,
                         kScreenBones[i]);
            return false;
        }
        corners[i] = model.getBoneOrgInBodySpace(bone);
    }
    actorFlags |= eFlagNoCheckpoint;
    screen.cache();
    const CVector half(kZoomedHalfSize, 0.0f, kZoomedHalfSize);
    if (zoomedIn)
        screen.zoomIn(pos.get() - half, pos.get() + half);
    else
        screen.zoomOut();
    OSReport("Map device %s: map %s, %s\n", name, screen.mapMaterial ? screen.mapMaterial->name : "none",
             screen.zoomed ? "zoomed in" : "zoomed out");
    return true;
}

void MapDevice::process(float dt) {
    // The move comes first, so the zoomed view below is centred on this frame's position.
    if (displayState != eHidden) updatePosition(dt);
    if (screen.zoomed) {
        const CVector half(kZoomedHalfSize, 0.0f, kZoomedHalfSize);
        screen.zoomIn(pos.get() - half, pos.get() + half);
    }
    screen.process(dt);
}

void MapDevice::updatePosition(float dt) {
    if (displayState == eHidden || !gMainView) return;
    const CEulerAngles angles = gMainView->orientation;
    const CVector camera = gMainView->position;
    const float zoom = 1.0f / std::tan(0.5f * gMainView->fieldOfView * (kPi / 180.0f));
    // The view's extent at distance 1: a field of 90 degrees gives zoom 1 and t = 2.
    const float t = 2.0f * std::tan(0.5f * zoomToFovAngle(zoom));
    const CBoundingBox3D& box = boundingBox;
    // The distance at which the box's height fills 0.8 of the view: height 1 and t = 2 give 1 /
    // 1.6 = 0.625. Subtracting min.z allows for the depth of the box before its origin.
    const float d = (box.max.y - box.min.y) / (kModelShareOfView * t) - box.min.z;
    // slide changes by 1 a second, so lowering from 0 takes about 1.1 seconds. Raising stops
    // exactly at slideTarget, however long the last frame was.
    if (displayState == eLowering) {
        slide += dt;
        if (slide > kSlidOut) {
            displayState = eHidden;
            enable(false);
        }
    } else if (displayState == eRaising) {
        slide -= dt;
        if (slide < slideTarget) {
            slide = slideTarget;
            displayState = eShown;
        }
    }
    const CVector forward = orient2Delta(angles);
    CVector side = forward.crossProduct(CVector(0.0f, -1.0f, 0.0f));
    const float length = side.length();
    // Looking straight up or down leaves no sideways direction; the zero vector then avoids a
    // division by zero and the slide has no effect.
    side = length > 0.0f ? side * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
    const CVector centre = (box.min + box.max) * 0.5f;
    const CVector at = camera - centre + forward * d + side * (slide * t);
    setPosEulerAngles(&at, &angles);
}

CDisplayListNode* MapDevice::addToDisplayList(CDisplayList& list) {
    instance(list);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = model.addToDisplayList(list, options);
    list.popInstance();
    // While the device slides in or out, only the model is drawn, without its map.
    if (displayState == eShown) addBasicCallbackToDisplayList(list, 2, 0, nullptr, true);
    return node;
}

void MapDevice::basicDisplayListCallback(SDisplayListCallbackInfo*, void*) {
    // The corners are the model's: the screen draws inside its transform.
    instance();
    screen.renderScreen(corners[1], corners[0], corners[2]);
    instanceRestore();
}
