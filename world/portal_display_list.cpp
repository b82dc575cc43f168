// How the set goes into a view's display list and how its nodes draw it: the
// opaque set as one node that batches the visible rooms' parts by material,
// each transparent part as a node of its own, the actors of the rooms that
// can be seen, and the set drawn again for lights, shadows and projectors.

#include "world/portal_display_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/run.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "fish/wiiwater.h"
#include "platform/gcrun.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/render_context.h"
#include "world/portal.h"
#include "world/skybox.h"

bool gRenderSet = true;
bool gRenderOpaqueSet = true;
bool gRenderTransparentSet = true;
bool gRenderActors = true;
bool gRenderLightMappedSetGeometry = true;
bool gRenderVertexLitSetGeometry = true;
bool gRenderDynamicLightsOnSetGeometry = true;
bool gRenderSetShadows = true;
bool gRenderSetTransparentShadowPieces = true;

SRenderPartList materialRenderList[kMaxSetMaterials];
SGen2SimpleLightContext portalGen2LightContextCache[MAX_PORTAL_GEN2_LIGHT_CONTEXTS];

namespace {

// Node flags: the opaque set is drawn in the lit scene's opaque pass, casts
// shadows, is set geometry and receives projected shadows; a transparent part
// is drawn in the transparent pass as set geometry; a doorway box is drawn
// unlit in the transparent pass.
constexpr int kOpaqueSetNodeFlags = 0x1025;
constexpr int kTransparentPartNodeFlags = 0x22;
constexpr int kDoorwayNodeFlags = 0x52;
// What an actor's bounding sphere is checked for.
constexpr int kActorSphereFlags = 0x807;
constexpr float kOpaqueSetSortBias = -10000.0f;

// Part flags read here beyond the room's own.
constexpr uint32_t kPartTransparentPolyFlags = 0x40000000u;
// Material flags: unlit, and blended whatever its transparency mode says.
constexpr uint32_t kMaterialUnlit = CMaterialGen2::kSelfIlluminated;
constexpr uint32_t kMaterialForcedBlend = 0x80000u;

// Actor flags read by the actor walk.
constexpr uint32_t kActorRenders = 0x1;
constexpr uint32_t kActorNoCull = 0x200;
constexpr uint32_t kActorAlwaysInView = 0x400;
constexpr float kMipDemandDistance = 10.0f;
constexpr EMipDemand kMipDemandNear = static_cast<EMipDemand>(2);

// Render-pass kinds of the render context.
constexpr int kPassLit = 0, kPassLitAgain = 3, kPassLightAccumulate = 4, kPassDepth = 8,
              kPassLightAccumulateAgain = 9, kPassRaw = 11, kPassCheapShadow = 14;

// Room bytes: a shadow-map scene's mark, the only one that does not draw
// transparent parts.
constexpr uint8_t kRoomSeenByShadowScene = 0x4;

constexpr int kMaxBoxRooms = 512;
constexpr int kMaxBoxParts = 256;

// --- the packet batch --------------------------------------------------------------------

CRenderPacket* renderPacketList[kRenderPacketBatchSize];
int renderPacketCount = 0;
bool needsClipping = false; // some mesh of the batch crosses the view frustum

void flushPacketList() {
    if (renderPacketCount > 0) CRenderPacket::renderPacketList(renderPacketList, renderPacketCount);
    renderPacketCount = 0;
    needsClipping = false;
}

void flushMeshList() {
    if (needsClipping)
        CMini3D::enableClipping();
    else
        CMini3D::disableClipping();
    flushPacketList();
}

void emptyBatch() {
    renderPacketCount = 0;
    needsClipping = false;
}

void addMeshClip(CMesh* mesh) {
    if (renderPacketCount >= kRenderPacketBatchSize) flushMeshList();
    // One clip decision serves the batch: once a mesh needs clipping, the
    // others need not be tested.
    if (!needsClipping && CMini3D::setClipping(mesh->box.min, mesh->box.max) && CMini3D::getClipEnable())
        needsClipping = true;
    renderPacketList[renderPacketCount++] = mesh;
}

void addRenderPacket(CRenderPacket* packet) {
    if (renderPacketCount >= kRenderPacketBatchSize) flushPacketList();
    renderPacketList[renderPacketCount++] = packet;
}

// --- what the passes ask of parts, rooms and materials -----------------------------------

CPortalSet& theSet() {
    return *gPortalSet;
}

CMaterial* materialOf(const CRenderPart* part) {
    const CPortalSet& set = theSet();
    const int index = part->materialIndex;
    return index >= 0 && index < set.numMaterials && index < kMaxSetMaterials ? set.materials[index]
                                                                              : nullptr;
}

bool isOpaque(const CMaterial* m) {
    return m &&
           (m->transparencyMode == CMaterialGen2::kOpaque ||
            m->transparencyMode == CMaterialGen2::kAlphaTested) &&
           !(m->flags & kMaterialForcedBlend);
}

bool isTransparent(const CMaterial* m) {
    return m && (m->transparencyMode >= CMaterialGen2::kAlphaBlended || (m->flags & kMaterialForcedBlend));
}

bool isHidden(const CRenderPart& part) {
    return (part.flags & CRenderPart::kSwitchedOff) != 0;
}

bool isBrush(const CRenderPart& part) {
    return (part.flags & CRenderPart::kBrushInstance) != 0;
}

// Parts of their own mesh in world space: the only ones the depth, raw,
// cheap-shadow and in-box passes draw.
bool isPlain(const CRenderPart& part) {
    return !part.instanceTransform && !isBrush(part);
}

EPartInstanceMode instanceModeOf(const CRenderPart& part) {
    if (part.instanceTransform) return ePartInstanceXForm;
    return isBrush(part) ? ePartInstanceBrush : ePartInstanceNone;
}

// The mesh drawn for the part: its own, or the shared brush mesh.
CMesh* meshOf(CRenderPart& part) {
    if (!isBrush(part)) return &part.mesh;
    CPortalSet& set = theSet();
    return &set.brushMeshes[set.brushInstances[part.brushInstance].meshIndex];
}

bool roomIsDrawable(int room) {
    const CPortalSet& set = theSet();
    return room >= 0 && room < set.rooms.count && set.rooms[room].isStreamingGeometryLoaded();
}

float halfDiagonal(const CBoundingBox3D& box) {
    return (box.max - box.min).length() * 0.5f;
}

// The render context keeps one multitexture blend per baked render mode.
int blendModeFor(const SRenderContext& context, int renderMode) {
    switch (renderMode) {
    case ePartRenderLightMapped:
        return context.multiTextureBlendModes[0];
    case ePartRenderLightMappedMoon:
        return context.multiTextureBlendModes[1];
    case ePartRenderVertexLit:
        return context.multiTextureBlendModes[2];
    case ePartRenderVertexLitMoon:
        return context.multiTextureBlendModes[3];
    case ePartRenderUnbaked:
        return context.multiTextureBlendModes[4];
    default:
        return context.multiTextureBlendModes[5];
    }
}

// The room's light map on stage 3, or the stock white texture.
void bindLightMap(int room) {
    constexpr int kLightMapStage = 3;
    CRoom& r = theSet().rooms[room];
    if (r.lightMap.isPresent())
        CMini3D::texture(reinterpret_cast<textureStruct*>(r.lightMap.handle), kLightMapStage);
    else
        CMini3D::selectWhiteTexture(kLightMapStage);
}

bool isRenderListEmpty(const SRenderPartList* list, int firstMode) {
    for (int mode = firstMode; mode < ePartRenderModeCount; ++mode)
        for (CRenderPart* head : list->parts[mode])
            if (head) return false;
    return true;
}

bool isModeListEmpty(const SRenderPartList& list, int mode) {
    for (CRenderPart* head : list.parts[mode])
        if (head) return false;
    return true;
}

// Calls partFn(part, room index) for every part of the visible rooms whose
// geometry is loaded (and, with testRoomBox, whose box the callback's clip
// volume does not reject), and roomDone() after each such room.
template <class PartFn, class RoomDone>
void forVisibleParts(SDisplayListCallbackInfo* info, bool testRoomBox, PartFn partFn, RoomDone roomDone) {
    CPortalSet& set = theSet();
    const CPortalVisibility& scene = *info->scene;
    for (int v = 0; v < scene.numVisibleRooms; ++v) {
        const int r = scene.visibleRooms[v];
        if (!roomIsDrawable(r) || (testRoomBox && info->trivialRejectWorldBox(set.rooms[r].bounds))) continue;
        CRoom& room = set.rooms[r];
        for (int k = 0; k < room.numRenderParts; ++k) partFn(room.renderParts[k], r);
        roomDone();
    }
}
template <class PartFn>
void forVisibleParts(SDisplayListCallbackInfo* info, bool testRoomBox, PartFn partFn) {
    forVisibleParts(info, testRoomBox, partFn, [] {});
}

// --- one part -----------------------------------------------------------------------------

void setGen2Lighting(CRenderPart* part, SDisplayListCallbackInfo* info) {
    const CVector centre = part->worldBox.center();
    if (!part->lightContext) {
        // The lights are chosen once; they stay with the part until the scene
        // is prepared again.
        part->lightContext = theSet().addGen2LightContext();
        part->lightContext->setup(centre, halfDiagonal(part->worldBox), part->drawingRoom, *info->displayList,
                                  true);
    }
    part->lightContext->setRenderState(centre, false, false, false);
}

void renderSetPart(CRenderPart* part, SDisplayListCallbackInfo* info, EPartInstanceMode instanceMode,
                   bool light) {
    if (!CMini3D::setClipping(part->worldBox.min, part->worldBox.max)) return;
    if (light) setGen2Lighting(part, info);
    CMesh* mesh = &part->mesh;
    if (instanceMode == ePartInstanceXForm) {
        CMini3D::instance(*part->instanceTransform);
    } else if (instanceMode == ePartInstanceBrush) {
        CPortalSet& set = theSet();
        const SHardwareBrushInstance& brush = set.brushInstances[part->brushInstance];
        CMini3D::setOrigin(brush.position);
        CMini3D::instance(brush.rotation, vzero);
        mesh = &set.brushMeshes[brush.meshIndex];
    }
    mesh->render();
    if (instanceMode != ePartInstanceNone) CMini3D::instanceRestore();
    if (instanceMode == ePartInstanceBrush) CMini3D::setOrigin(vzero);
}

// --- the opaque passes --------------------------------------------------------------------

// A list of parts of one material and render mode, in one instance mode: the
// light-mapped and vertex-lit modes batch what needs no per-part lighting.
void drawBakedList(CRenderPart* head, SDisplayListCallbackInfo* info, EPartInstanceMode instanceMode,
                   bool needsPerPartLighting, bool bindLightMaps) {
    int previousRoom = -1;
    bool first = true;
    for (CRenderPart* part = head; part; part = part->next) {
        if (bindLightMaps && (first || part->drawingRoom != previousRoom)) {
            flushMeshList();
            bindLightMap(part->drawingRoom);
        }
        first = false;
        previousRoom = part->drawingRoom;
        if (instanceMode == ePartInstanceNone && !needsPerPartLighting)
            addMeshClip(&part->mesh);
        else
            renderSetPart(part, info, instanceMode, needsPerPartLighting);
    }
    flushMeshList();
}

void drawDynamicLightsOnSet() {
    CMini3D::setDefaultMaterialStates();
    CDynamicLightQueue& queue = *gDynamicLightQueue;
    for (int i = 0; i < queue.count; ++i) {
        CDynamicLightInfo& light = queue.lights[i];
        if (!light.lightSetFlag || (light.lightType != eLightSpot && light.lightType != eLightOmni)) continue;
        CSaveARGB savedColour;
        CSaveDestBlend savedDestBlend;
        CSaveMultiTextureBlend savedBlendMode;
        CSavePolyType savedPolyFlags;
        CSaveLightEnable savedLighting;
        CMini3D::setLightEnable(1);
        CMini3D::blendFlag = 1;
        CMini3D::fogFlag = 0;
        CMini3D::setSrcBlend(0);
        CMini3D::setARGB(0xFFFFFFFFu);
        bool withMaterials = false;
        switch (light.blendMode) {
        case 0:
            CMini3D::setDestBlend(5);
            break;
        case 1:
            CMini3D::setDestBlend(1);
            break;
        case 2:
            CMini3D::setDestBlend(1);
            withMaterials = true;
            break;
        default:
            GTFO("Invalid lighting mode for dynamic light: %d", light.blendMode);
        }
        light.setRenderState();
        CMini3D::setMultiTextureBlend(4);
        if (!withMaterials && light.lightType == eLightOmni) {
            CMini3D::setDefaultMaterialStates();
            CMini3D::disableTextureStage(0);
            CMini3D::polyFlag = 0x40;
        } else if (!withMaterials) {
            CMini3D::disableTextureStage(0);
            CMini3D::polyFlag = 0x440;
        }
        theSet().renderSetWithinBox(light.worldBox, withMaterials);
    }
}

// The lists at and past this index are empty: a pass fills only the lists of
// the set's materials, so only those, and any a larger set filled, need clearing.
int materialListsInUse = kMaxSetMaterials;

void opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info) {
    CPortalSet& set = theSet();
    const int lists = std::clamp(set.numMaterials, 0, kMaxSetMaterials);
    std::memset(materialRenderList, 0,
                static_cast<size_t>(std::max(lists, materialListsInUse)) * sizeof(SRenderPartList));
    materialListsInUse = lists;
    forVisibleParts(info, false, [&](CRenderPart& part, int r) {
        if (isHidden(part) || info->trivialRejectWorldBox(part.worldBox)) return;
        if (part.lightingKind == CRenderPart::kSkyLighting) return;
        part.drawingRoom = static_cast<int16_t>(r);
        const EPartRenderMode mode = determinePartRenderMode(&part, info->renderContext.options);
        if (mode == ePartRenderNone) return;
        // The graphics processor reads the room's data for a few frames yet.
        set.rooms[r].busyFrames = 3;
        if (!isOpaque(materialOf(&part))) return;
        CRenderPart*& head = materialRenderList[part.materialIndex].parts[mode][instanceModeOf(part)];
        part.next = head;
        head = &part;
        ++set.numQueuedRenderParts;
    });

    CMini3D::setDefaultMaterialStates();
    const int savedBlendMode = CMini3D::mtb;
    const int savedLighting = CMini3D::useLighting;
    emptyBatch();
    for (int m = 0; m < set.numMaterials && m < kMaxSetMaterials; ++m) {
        const SRenderPartList& lists = materialRenderList[m];
        if (isRenderListEmpty(&lists, ePartRenderDynamic)) continue;
        CMaterial* material = set.materials[m];
        material->select();
        if (material->transparencyMode == CMaterialGen2::kOpaque) CMini3D::blendFlag = 0;
        const bool needsPerPartLighting =
            material->useSpecMap(0) || (material->embossTexture[0].name[0] != 0 && gBumpMapFlag);
        if (!isModeListEmpty(lists, ePartRenderDynamic)) {
            CMini3D::setMultiTextureBlend(blendModeFor(info->renderContext, ePartRenderUnbaked));
            for (int im = 0; im < ePartInstanceModeCount; ++im)
                for (CRenderPart* part = lists.parts[ePartRenderDynamic][im]; part; part = part->next)
                    renderSetPart(part, info, static_cast<EPartInstanceMode>(im), true);
        }
        if (gRenderLightMappedSetGeometry && !isModeListEmpty(lists, ePartRenderLightMapped)) {
            CMini3D::setMultiTextureBlend(blendModeFor(info->renderContext, ePartRenderLightMapped));
            for (int im = 0; im < ePartInstanceModeCount; ++im)
                drawBakedList(lists.parts[ePartRenderLightMapped][im], info,
                              static_cast<EPartInstanceMode>(im), needsPerPartLighting, true);
        }
        if (gRenderVertexLitSetGeometry && !isModeListEmpty(lists, ePartRenderVertexLit)) {
            CMini3D::setMultiTextureBlend(blendModeFor(info->renderContext, ePartRenderVertexLit));
            for (int im = 0; im < ePartInstanceModeCount; ++im)
                drawBakedList(lists.parts[ePartRenderVertexLit][im], info, static_cast<EPartInstanceMode>(im),
                              needsPerPartLighting, false);
        }
    }
    if (gRenderDynamicLightsOnSetGeometry) drawDynamicLightsOnSet();
    CMini3D::setLightEnable(savedLighting);
    CMini3D::setMultiTextureBlend(savedBlendMode);
}

// The depth pass's two sorted arrays share one buffer, grown when a frame
// sees more parts and kept for the next.
SShadowPart* shadowPartBuffer = nullptr;
int shadowPartCapacity = 0;

SShadowPart* shadowParts(int count) {
    if (count > shadowPartCapacity) {
        delete[] shadowPartBuffer;
        shadowPartBuffer = new SShadowPart[2 * static_cast<size_t>(count)];
        shadowPartCapacity = count;
    }
    return shadowPartBuffer;
}

void opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info) {
    CPortalSet& set = theSet();
    const CPortalVisibility& scene = *info->scene;
    CMini3D::setMultiTextureBlend(info->renderContext.depthPassBlendMode);
    CMini3D::setDefaultMaterialStates();
    int capacity = 0;
    for (int v = 0; v < scene.numVisibleRooms; ++v)
        if (scene.visibleRooms[v] >= 0 && scene.visibleRooms[v] < set.rooms.count)
            capacity += set.rooms[scene.visibleRooms[v]].numRenderParts;
    if (capacity == 0) return;
    SShadowPart* opaque = shadowParts(capacity);
    SShadowPart* alphaTested = opaque + capacity;
    int opaqueCount = 0, alphaTestedCount = 0;
    forVisibleParts(info, true, [&](CRenderPart& part, int) {
        const CMaterial* m = materialOf(&part);
        if (isHidden(part) || !m || m->transparencyMode > CMaterialGen2::kAlphaTested) return;
        if (info->trivialRejectWorldBox(part.worldBox) || !isPlain(part)) return;
        const CVector c = part.worldBox.center();
        const float point[3] = {c.x, c.y, c.z};
        const SShadowPart entry{&part, CMini3D::rotateZ(point)};
        if (m->transparencyMode == CMaterialGen2::kAlphaTested)
            alphaTested[alphaTestedCount++] = entry;
        else
            opaque[opaqueCount++] = entry;
    });
    emptyBatch();
    std::qsort(opaque, opaqueCount, sizeof(SShadowPart), compareShadowParts);
    for (int i = 0; i < opaqueCount; ++i) addMeshClip(&opaque[i].part->mesh);
    flushMeshList();
    if (!gRenderSetTransparentShadowPieces) return;
    std::qsort(alphaTested, alphaTestedCount, sizeof(SShadowPart), compareShadowParts);
    const CMaterial* previous = nullptr;
    for (int i = 0; i < alphaTestedCount; ++i) {
        CMaterial* m = materialOf(alphaTested[i].part);
        if (m != previous) {
            flushMeshList();
            m->selectTransparent();
            previous = m;
        }
        addMeshClip(&alphaTested[i].part->mesh);
    }
    flushMeshList();
}

void opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info) {
    const CBasicLightInfo* light = info->renderContext.activeLight;
    if (!light) return;
    CPortalSet& set = theSet();
    CMini3D::setMultiTextureBlend(info->renderContext.accumulateBlendMode);
    emptyBatch();
    // A baked light is already in the light maps and vertex colours.
    const bool skipBaked = light->baked != 0;
    const int firstMode = skipBaked ? ePartRenderUnbaked : ePartRenderLightMapped;
    const int endMode = skipBaked && info->renderContext.options.bakedLights ? ePartRenderLightMappedMoon
                                                                             : ePartRenderModeCount;
    for (int m = 0; m < set.numMaterials && m < kMaxSetMaterials; ++m) {
        CMaterial* material = set.materials[m];
        if (!material || (material->flags & kMaterialUnlit)) continue;
        const SRenderPartList& lists = materialRenderList[m];
        if (isRenderListEmpty(&lists, firstMode)) continue;
        material->select();
        for (int im = 0; im < ePartInstanceModeCount; ++im) {
            for (int mode = firstMode; mode < endMode; ++mode)
                for (CRenderPart* part = lists.parts[mode][im]; part; part = part->next) {
                    if (info->trivialRejectWorldBox(part->worldBox) || !light->isBoxVisible(part->worldBox))
                        continue;
                    if (im == ePartInstanceNone)
                        addMeshClip(&part->mesh);
                    else
                        renderSetPart(part, info, static_cast<EPartInstanceMode>(im), true);
                }
            flushMeshList();
        }
    }
}

void rawDisplayListCallback(SDisplayListCallbackInfo* info) {
    emptyBatch();
    forVisibleParts(info, false, [&](CRenderPart& part, int r) {
        if (isHidden(part) || part.lightingKind == CRenderPart::kSkyLighting || !isPlain(part)) return;
        if (info->trivialRejectWorldBox(part.worldBox)) return;
        part.drawingRoom = static_cast<int16_t>(r);
        if (determinePartRenderMode(&part, info->renderContext.options) != ePartRenderNone)
            addMeshClip(&part.mesh);
    });
    flushMeshList();
}

void opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info) {
    emptyBatch();
    forVisibleParts(
        info, true,
        [&](CRenderPart& part, int) {
            const CMaterial* m = materialOf(&part);
            if (isHidden(part) || !m || m->transparencyMode != CMaterialGen2::kOpaque || !isPlain(part))
                return;
            if (!info->trivialRejectWorldBox(part.worldBox)) addMeshClip(&part.mesh);
        },
        flushMeshList);
}

// --- the doorways' debug boxes -------------------------------------------------------------

void drawBoxSolid(const CBoundingBox3D& box, uint32_t colour) {
    static constexpr unsigned short kFaces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                  2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    SD3DLVertex corners[8] = {};
    for (int i = 0; i < 8; ++i) {
        const CVector p = box.corner(i);
        corners[i].x = p.x, corners[i].y = p.y, corners[i].z = p.z;
        corners[i].color = colour;
    }
    CMini3D::polyList(corners, 8, kFaces, 12);
}

// --- what the base view asks of the world ----------------------------------------------

// The world's answers to a view building and drawing its frame.
void fillViewWorld(SViewWorld& w) {
    w.getBounds = [](CBoundingBox3D& box) {
        if (!gPortalSet) return false;
        box = gPortalSet->bounds;
        return true;
    };
    w.isFogOn = [] { return gPortalSet && gPortalSet->fogEnabled && gPortalSet->fogSwitch; };
    w.getFog = [](int* r, int* g, int* b, float* start, float* end, float* amount) {
        gPortalSet->getFog(r, g, b, start, end, amount);
    };
    w.isOutdoorRoom = [](int room) {
        return gPortalSet && room >= 0 && room < gPortalSet->rooms.count && gPortalSet->rooms[room].outdoor;
    };
    w.getMoon = [](CDisplayList& list) {
        if (gPortalSet) gPortalSet->getMoon(list.outdoorLight.lights[0]);
    };
    w.getSetName = []() -> const char* { return gPortalSet ? gPortalSet->getSetName() : nullptr; };
    w.addToDisplayList = [](CDisplayList& list) {
        if (gPortalSet && list.sceneCount >= 1) gPortalSet->addToDisplayList(list);
    };
    w.applyFog = [] {
        if (gPortalSet) gPortalSet->applyFog();
    };
    w.clearDisplayList = [](SDisplayListCallbackInfo* info, bool drawSky) {
        if (gPortalSet) gPortalSet->clearDisplayList(info, drawSky);
    };
    w.shouldRenderGlobalWater = [] { return gPortalSet && gPortalSet->shouldRenderGlobalWater(); };
    w.renderSetWithinBox = [](const CBoundingBox3D& box, bool useMaterials) {
        if (gPortalSet) gPortalSet->renderSetWithinBox(box, useMaterials);
    };
    w.lightNode = [](SDisplayListCallbackInfo& info) {
        SGen2SimpleLightContext context;
        context.setupForNode(info);
        const int flags = info.node->flags;
        context.setRenderState(info.node->centre, flags & eDLFillLight, flags & eDLMoonAmbient,
                               flags & eDLWhiteAmbient);
    };
    w.getVisibleRooms = [](int* cameraRoom, const int32_t** rooms) {
        if (!gPortalSet) {
            *cameraRoom = -1;
            *rooms = nullptr;
            return 0;
        }
        *cameraRoom = gPortalSet->cameraRoom;
        *rooms = gPortalSet->visibleRooms;
        return static_cast<int>(gPortalSet->numVisibleRooms);
    };
}

} // namespace

// --- render modes and sorting ---------------------------------------------------------------

EPartRenderMode determinePartRenderMode(const CRenderPart* part, const SRenderOptions& options) {
    // The options' unlit, light-map and baked-lighting flags and the lighting
    // generation, which the shadow-scene word carries.
    if (options.fullDynamic) return ePartRenderDynamic;
    const bool gen2 = options.shadowScene == 2;
    const CPortalSet& set = theSet();
    const int r = part->drawingRoom;
    const CRoom* room = r >= 0 && r < set.rooms.count ? &set.rooms[r] : nullptr;
    const bool moonlit = room && room->outdoor && set.isMoonActive();
    const bool moonOnBaked = moonlit && !set.moonBaked;
    switch (part->lightingKind) {
    case 1:
    case 6:
        if (gen2) return ePartRenderLightMapped;
        if (options.bakedLights && room && room->lightMap.isPresent()) {
            if (options.secondSwitch)
                return moonOnBaked ? ePartRenderLightMappedMoon : ePartRenderLightMapped;
            return moonOnBaked ? ePartRenderVertexLitMoon : ePartRenderVertexLit;
        }
        return moonlit ? ePartRenderUnbakedMoon : ePartRenderUnbaked;
    case 2:
    case 4:
    case 8:
        if (gen2) return ePartRenderVertexLit;
        if (!options.bakedLights) return moonlit ? ePartRenderUnbakedMoon : ePartRenderUnbaked;
        return moonOnBaked ? ePartRenderVertexLitMoon : ePartRenderVertexLit;
    case 7:
        if (gen2) return ePartRenderDynamic;
        return moonlit ? ePartRenderUnbakedMoon : ePartRenderUnbaked;
    case 3:
        return ePartRenderVertexLit;
    default:
        return ePartRenderNone;
    }
}

int compareShadowParts(const void* a, const void* b) {
    const float da = static_cast<const SShadowPart*>(a)->depth;
    const float db = static_cast<const SShadowPart*>(b)->depth;
    return da < db ? -1 : da > db ? 1 : 0;
}

int renderPartSortByMaterial(const void* a, const void* b) {
    const int ma = (*static_cast<CRenderPart* const*>(a))->materialIndex;
    const int mb = (*static_cast<CRenderPart* const*>(b))->materialIndex;
    return ma < mb ? -1 : ma > mb ? 1 : 0;
}

// --- the display list -------------------------------------------------------------------------

void CPortalSet::addToDisplayList(CDisplayList& list) {
    constexpr int kCollisionOnly = 1;
    const CDisplayListScene& scene = list.scenes[0];
    if (gRenderSet) {
        const int collision = list.renderOptions.collisionGeometry;
        if (collision != kCollisionOnly && gRenderOpaqueSet) {
            CDisplayListNode* node = list.addNodeNoTrivialReject(bounds, opaqueDisplayListCallback,
                                                                 kOpaqueSetNodeFlags, 0, nullptr);
            if (node) node->sortBias = kOpaqueSetSortBias;
        }
        if (collision != kCollisionOnly && gRenderTransparentSet) {
            const int roomCount =
                rooms.count < CDisplayList::kMaxRooms ? rooms.count : CDisplayList::kMaxRooms;
            for (int r = 0; r < roomCount; ++r) {
                if (!(list.roomMask[r] & ~kRoomSeenByShadowScene) || !rooms[r].isStreamingGeometryLoaded())
                    continue;
                CRoom& room = rooms[r];
                for (int k = 0; k < room.numRenderParts; ++k) {
                    CRenderPart& part = room.renderParts[k];
                    if (!isTransparent(materialOf(&part))) continue;
                    part.drawingRoom = static_cast<int16_t>(r);
                    if (isHidden(part)) continue;
                    bool pushed = true;
                    if (part.instanceTransform) {
                        list.instance(*part.instanceTransform);
                    } else if (isBrush(part)) {
                        const SHardwareBrushInstance& brush = brushInstances[part.brushInstance];
                        list.instance(brush.position, brush.rotation);
                    } else {
                        pushed = false;
                    }
                    const CBoundingBox3D& box = meshOf(part)->box;
                    CDisplayListNode* node = list.addNode(box, transparentDisplayListCallback,
                                                          kTransparentPartNodeFlags, 0, &part);
                    if (node) {
                        node->sortBias = -halfDiagonal(box);
                        node->userData = &part;
                        node->lightingProbe = part.lightingProbe;
                        node->roomIndex = r;
                    }
                    if (pushed) list.popInstance();
                }
            }
        }
        if (collision != 0)
            for (int v = 0; v < scene.numVisibleRooms; ++v) {
                const int r = scene.visibleRooms[v];
                if (r >= 0 && r < rooms.count) rooms[r].bvt.addToDisplayList(list);
            }
    }

    // The rooms whose actors may be seen: the camera's room and its PVS.
    uint8_t marked[kMaxRooms] = {};
    for (int i = 0; i < scene.numActorRooms; ++i) {
        const int r = scene.actorRooms[i];
        if (r >= 0 && r < rooms.count && r < kMaxRooms) marked[r] = 1;
    }
    if (gRenderActors && gGameBase) {
        CMini3D::setOrigin(vzero);
        for (int i = 0; i < gGameBase->displayActorCount; ++i) {
            CActor* actor = gGameBase->displayActorList[i];
            if (!(actor->actorFlags & kActorRenders)) continue;
            const bool inView =
                (actor->roomIndex >= 0 && actor->roomIndex < kMaxRooms && marked[actor->roomIndex]) ||
                (actor->actorFlags & kActorAlwaysInView);
            if (!inView) {
                if (actor->renderPrepared) {
                    actor->renderPrepared = 0;
                    actor->prepareRender(false);
                }
                continue;
            }
            if (!actor->renderPrepared) {
                actor->renderPrepared = 1;
                actor->prepareRender(true);
            }
            if (!(actor->actorFlags & kActorNoCull) &&
                !list.checkSphere(actor->worldCentre, actor->boundingSphereRadius, kActorSphereFlags))
                continue;
            if ((actor->worldCentre - scene.camera.position).length() - actor->boundingSphereRadius <
                kMipDemandDistance)
                actor->setMipDemand(kMipDemandNear);
            actor->addToDisplayList(list);
        }
    }
    if (list.doorwayDisplay) addDoorwaysToDisplayList(list);
}

void CPortalSet::addDoorwaysToDisplayList(CDisplayList& list) {
    for (int i = 0; i < doorways.count; ++i) {
        CBoundingBox3D box;
        doorways[i].getBoundingBox(&box);
        const int32_t index = i;
        list.addNode(box, renderDoorwayCallback, kDoorwayNodeFlags, sizeof index, &index);
    }
}

void renderDoorwayCallback(SDisplayListCallbackInfo* info) {
    int32_t index;
    std::memcpy(&index, info->node->userData, sizeof index);
    CPortalSet& set = theSet();
    if (index < 0 || index >= set.doorways.count) return;
    CBoundingBox3D box;
    set.doorways[index].getBoundingBox(&box);
    // A degenerate doorway blinks.
    uint32_t colour = 0xC8640000u;
    if (SDoorway::isDegenerate(box) && (getTime() & 0x4000)) colour = 0xFFFF00FFu;
    CSavePolyType savedPolyFlags;
    CMini3D::polyFlag = 0x40;
    drawBoxSolid(box, colour);
    if (SDoorway::isDegenerate(box)) set.doorways[index].renderDebug(colour);
}

void SDoorway::renderDebug(unsigned int colour) const {
    CSaveARGB savedColour;
    CMini3D::setARGB(colour);
    for (int i = 0; i < numPoints && i < kMaxPoints; ++i) {
        const float p[3] = {points[i].x, points[i].y, points[i].z};
        STVertex v;
        CMini3D::rotatePoint(p, &v);
        if (v.code) continue;
        // A plus of one-pixel squares.
        const int x = saturatingInt(v.sx), y = saturatingInt(v.sy);
        static constexpr int kDots[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : kDots) CMini3D::boxFill(x + d[0], y + d[1], x + d[0], y + d[1]);
    }
}

// --- the callbacks -----------------------------------------------------------------------------

void CPortalSet::opaqueDisplayListCallback(SDisplayListCallbackInfo* info) {
    if (!gPortalSet || !info->scene) return;
    CSaveMultiTextureBlend savedBlendMode;
    CMini3D::setOrigin(vzero);
    switch (info->renderContext.renderMode) {
    case kPassLit:
    case kPassLitAgain:
        if (info->displayList->renderOptions.shadowScene == 2) opaqueGen2DisplayListCallback(info);
        break;
    case kPassDepth:
        opaqueShadowMapDisplayListCallback(info);
        break;
    case kPassLightAccumulate:
    case kPassLightAccumulateAgain:
        opaqueAccumulateLightDisplayListCallback(info);
        break;
    case kPassRaw:
        rawDisplayListCallback(info);
        break;
    case kPassCheapShadow:
        opaqueCheapShadowDisplayListCallback(info);
        break;
    default:
        break;
    }
}

void CPortalSet::transparentDisplayListCallback(SDisplayListCallbackInfo* info) {
    if (!gPortalSet) return;
    CRenderPart* part = static_cast<CRenderPart*>(info->node->userData);
    CMesh* mesh = meshOf(*part);
    if (!mesh->isStreamingDataLoaded() || !CMini3D::setClipping(mesh->box.min, mesh->box.max)) return;
    CAllowMaterialRenderStateChanges materialStates;
    CSavePolyType savedPolyFlags;
    CSaveMultiTextureBlend savedBlendMode;
    const int mode = determinePartRenderMode(part, info->renderContext.options);
    if (mode == ePartRenderNone) return;
    if (!gRenderLightMappedSetGeometry &&
        (mode == ePartRenderLightMapped || mode == ePartRenderLightMappedMoon))
        return;
    if (!gRenderVertexLitSetGeometry && (mode == ePartRenderVertexLit || mode == ePartRenderVertexLitMoon))
        return;
    if (part->flags & kPartTransparentPolyFlags) CMini3D::polyFlag = 0x40;
    CMaterial* material = materialOf(part);
    const int pass = info->renderContext.renderMode;
    if (pass == kPassLit || pass == kPassLitAgain) {
        if (mode != ePartRenderDynamic)
            CMini3D::setMultiTextureBlend(blendModeFor(info->renderContext, mode));
        if (mode == ePartRenderLightMapped || mode == ePartRenderLightMappedMoon)
            bindLightMap(part->drawingRoom);
        if (material->useSpecMap(0) || mode == ePartRenderUnbaked || mode == ePartRenderUnbakedMoon)
            setGen2Lighting(part, info);
    } else if (pass == kPassLightAccumulate) {
        const CBasicLightInfo* light = info->renderContext.activeLight;
        if (!light) return;
        const bool baked = mode == ePartRenderLightMapped || mode == ePartRenderVertexLit ||
                           mode == ePartRenderLightMappedMoon || mode == ePartRenderVertexLitMoon;
        if (light->baked && baked) return;
        if (light->secondSwitch) return;
        if (!light->isBoxVisible(part->worldBox)) return;
    }
    if (pass != kPassRaw) material->select();
    mesh->render();
}

void CPortalSet::renderSetWithinBox(CBoundingBox3D box, bool useMaterials) {
    CMini3D::setOrigin(vzero);
    if (!CMini3D::setClipping(box.min, box.max)) return;
    emptyBatch();
    int roomList[kMaxBoxRooms];
    const int roomCount = findRoomsForBoundingBox(box, roomList, kMaxBoxRooms);
    CRenderPart* collected[kMaxBoxParts];
    int count = 0;
    bool full = false;
    for (int i = 0; i < roomCount && !full; ++i) {
        const int r = roomList[i];
        if (r < 0 || r >= rooms.count) continue;
        CRoom& room = rooms[r];
        // Only rooms the lit pass drew this frame.
        if (room.busyFrames < 3 || !room.isStreamingGeometryLoaded()) continue;
        for (int k = 0; k < room.numRenderParts; ++k) {
            CRenderPart& part = room.renderParts[k];
            const CMaterial* m = materialOf(&part);
            if (isHidden(part) || !isPlain(part) || !m ||
                (m->flags & (kMaterialUnlit | kMaterialForcedBlend)))
                continue;
            const int limit = useMaterials ? CMaterialGen2::kAlphaTested : CMaterialGen2::kOpaque;
            if (m->transparencyMode < 0 || m->transparencyMode > limit) continue;
            const CBoundingBox3D& w = part.worldBox;
            if (w.min.x > box.max.x || w.max.x < box.min.x || w.min.y > box.max.y || w.max.y < box.min.y ||
                w.min.z > box.max.z || w.max.z < box.min.z)
                continue;
            if (!CMini3D::setClipping(w.min, w.max)) continue;
            if (!useMaterials) {
                addRenderPacket(&part.mesh);
                continue;
            }
            collected[count++] = &part;
            if (count == kMaxBoxParts) {
                full = true;
                break;
            }
        }
    }
    CMini3D::enableClipping();
    if (!useMaterials) {
        flushPacketList();
        return;
    }
    std::qsort(collected, count, sizeof collected[0], renderPartSortByMaterial);
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        if (collected[i]->materialIndex != previous) {
            flushPacketList();
            previous = collected[i]->materialIndex;
            materials[previous]->select();
        }
        addRenderPacket(&collected[i]->mesh);
    }
    flushPacketList();
}

void CPortalSet::renderProjTex(CVector& position, CMatrix& orientation, float ratio, float nearDistance,
                               float farDistance) {
    const float s = ratio / 18.0f;
    const CVector right = orientation.getBodyXAxisInInertialSpace();
    const CVector up = orientation.getBodyYAxisInInertialSpace();
    const CVector forward = orientation.getBodyZAxisInInertialSpace();
    CBoundingBox3D frustum;
    frustum.empty();
    for (const float d : {nearDistance, farDistance}) {
        const float half = d / s;
        for (int corner = 0; corner < 4; ++corner) {
            const float x = corner & 1 ? half : -half;
            const float y = corner & 2 ? half : -half;
            frustum.add(position + right * x + up * y + forward * d);
        }
    }
    const float rows[3][3] = {{orientation.m0, orientation.m1, orientation.m2},
                              {orientation.m3, orientation.m4, orientation.m5},
                              {orientation.m6, orientation.m7, orientation.m8}};
    float worldToLight[16];
    for (int i = 0; i < 3; ++i) {
        worldToLight[4 * i + 0] = rows[i][0] * s;
        worldToLight[4 * i + 1] = rows[i][1] * s;
        worldToLight[4 * i + 2] = rows[i][2];
        worldToLight[4 * i + 3] = 0.0f;
    }
    for (int j = 0; j < 3; ++j)
        worldToLight[12 + j] = -(position.x * worldToLight[j] + position.y * worldToLight[4 + j] +
                                 position.z * worldToLight[8 + j]);
    worldToLight[15] = 1.0f;
    CMini3D::setWorldToLightMatrix(worldToLight, nullptr, nearDistance, farDistance);
    CSavePolyType savedPolyFlags;
    CSaveMultiTextureBlend savedBlendMode;
    CMini3D::polyFlag = 0x4C0;
    CMini3D::setMultiTextureBlend(17);
    renderSetWithinBox(frustum, false);
}

void CPortalSet::clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky) {
    constexpr int kClearDepth = 2, kClearWindowInConstant = 27, kClearWindowColour = 25,
                  kClearWindowInFog = 41;
    const bool colourClear = info->scene && info->scene->mirrorGizmo;
    if (colourClear) {
        CSaveARGB savedColour;
        CMini3D::setARGB(0);
        CMini3D::clear(kClearWindowInConstant);
    } else {
        CMini3D::clear(kClearDepth);
    }
    if (drawSky && gSkyBox && !gSkyBox->isEmpty() && info->scene) {
        const CPortalVisibility& scene = *info->scene;
        for (int v = 0; v < scene.numVisibleRooms; ++v) {
            const int r = scene.visibleRooms[v];
            if (r < 0 || r >= rooms.count || !rooms[r].showsSky) continue;
            gSkyBox->draw(rooms[r].skySetting);
            if (rooms[r].outdoor && getWaterEnable() && waterOpacity < 1.0f && gWater)
                gWater->renderOverSkyBox();
            return;
        }
    }
    if (fogEnabled && fogSwitch) {
        CMini3D::clear(kClearWindowInFog);
    } else {
        CSaveARGB savedColour;
        CMini3D::setARGB(0);
        CMini3D::clear(kClearWindowColour);
    }
}

SGen2SimpleLightContext* CPortalSet::addGen2LightContext() {
    if (numLightContexts >= MAX_PORTAL_GEN2_LIGHT_CONTEXTS)
        GTFO("Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global.h!");
    SGen2SimpleLightContext* context = &portalGen2LightContextCache[numLightContexts++];
    *context = SGen2SimpleLightContext{};
    return context;
}

void registerSetDrawing() {
    fillViewWorld(CBaseView::world);
}
