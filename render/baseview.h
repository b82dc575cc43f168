// A view of the world: its camera, lens and window, which builds the frame's
// display list (visibility, volumes, the outdoor light's shadow scene, each
// scene's cull and sort) and draws it (render-to-texture scenes, the lit
// passes, per-node shadows). Game views derive from it and replace a few of
// its steps; every step is a virtual operation so they can.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/texture.h"

class CActor;
class CBasicLightInfo;
class CDisplayList;
class CDisplayListScene;
class CStrList;
struct SDisplayListCallbackInfo;

// Whether actors cast their per-node shadows; on at start, the game's tweak
// "Render actor shadows" switches it.
extern bool gRenderActorShadows;
// Whether views add the particle effects to their lists; on at start.
extern bool gRenderEffects;

// What a view asks of the world, the water and the gizmos while it builds
// and draws a frame. They sit above the renderer, so each registers its
// entries at start-up (registerEngineHandlers); a null entry is a part of
// the world that is not there (no set loaded, no water, no gizmo).
struct SViewWorld {
    // The world's box; false while no set is loaded.
    bool (*getBounds)(CBoundingBox3D& box) = nullptr;
    // Both of the world's fog switches are on.
    bool (*isFogOn)() = nullptr;
    void (*getFog)(int* r, int* g, int* b, float* start, float* end, float* amount) = nullptr;
    // Whether the room is an outdoor one; false for a room outside the table.
    bool (*isOutdoorRoom)(int room) = nullptr;
    // Fills the list's first outdoor light with the moon (or sun).
    void (*getMoon)(CDisplayList& list) = nullptr;
    const char* (*getSetName)() = nullptr;
    // Queues the set and the actors of the rooms the camera scene sees.
    void (*addToDisplayList)(CDisplayList& list) = nullptr;
    void (*applyFog)() = nullptr;
    // Clears the frame for a lit scene, the sky behind when asked.
    void (*clearDisplayList)(SDisplayListCallbackInfo* info, bool drawSky) = nullptr;
    bool (*shouldRenderGlobalWater)() = nullptr;
    void (*renderSetWithinBox)(const CBoundingBox3D& box, bool useMaterials) = nullptr;
    // The world's camera room and visible rooms of its last visibility pass.
    int (*getVisibleRooms)(int* cameraRoom, const int32_t** rooms) = nullptr;
    // Chooses the node's lights and hands them with its ambient to the
    // renderer.
    void (*lightNode)(SDisplayListCallbackInfo& info) = nullptr;
    // The water drawn between the opaque and the translucent passes.
    void (*renderWater)(CDisplayList& list, CDisplayListScene* scene) = nullptr;
    // The debug drawing of the sound engine, the particle effects, the
    // physics (only while the view's physics-debug switch is on) and the
    // actors' names (only while the game base's actor-name switch is on).
    void (*addDebugToDisplayList)(CDisplayList& list) = nullptr;
    // The mirror and render-to-texture gizmos append their scenes; each
    // gives the number it appended.
    int (*addMirrorScenes)(CDisplayList& list) = nullptr;
    int (*addRTTScenes)(CDisplayList& list) = nullptr;
    // The render texture a mirror or render-to-texture scene draws into and
    // the plane it clips at (normal and distance); false without a gizmo.
    bool (*getGizmoTarget)(const CDisplayListScene& scene, int* texture, CVector* normal,
                           float* distance) = nullptr;
};

class CBaseView {
public:
    static constexpr float kDefaultFieldOfView = 28.0f;
    // The focal length of a zoom of 1.
    static constexpr float kFocalLengthPerZoom = 18.0f;
    static constexpr int kMaxVisibleRooms = 75;

    // The render options to their defaults, then reset().
    CBaseView();

    // --- virtual operations, in the order game views rely on -------------
    virtual ~CBaseView() = default;
    // Camera, lens and window to their start; no rooms seen.
    virtual void reset();
    virtual void reset(CActor* actor);
    // Puts the camera and the visibility point at the position with the angles.
    virtual void applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient);
    // The height in pixels of each bar that letterboxes the window to the
    // desired aspect ratio; 0 when the window is already wide enough.
    virtual int getLetterboxBorderThickness();
    virtual float getLetterboxDesiredAspectRatio();
    // The frame's display list: reset, then the view settings, the
    // visibility and the queued world.
    virtual void createDisplayList(CDisplayList& list);
    virtual void setupViewSettings(CDisplayList& list);
    virtual void computeVisibility(CDisplayList& list);
    virtual void setupRTTScenes(CDisplayList& list);
    virtual void computeRTTSceneVisibility(CDisplayList& list);
    virtual void computeVisibleVolume(CDisplayList& list);
    virtual void computeVisibleLightList(CDisplayList& list);
    // Nothing reads the lights it would collect beside the outdoor light.
    virtual void checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo* light);
    virtual void computeMasterClipVolume(CDisplayList& list);
    virtual void setupShadowMapScenes(CDisplayList& list);
    virtual void computeShadowSceneVisibility(CDisplayList& list);
    virtual void addToDisplayList(CDisplayList& list);
    virtual void addDebugToDisplayList(CDisplayList& list);
    // Draws the list's scenes, then keeps the rooms the world saw.
    virtual void renderDisplayList(CDisplayList& list);
    virtual void computeSceneRenderList(CDisplayList& list);
    virtual void cullAndSortSceneDisplayLists(CDisplayList& list);
    virtual void cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderScenes(CDisplayList& list);
    virtual void renderOneScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void beginRenderRTTScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderRTTScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void endRenderRTTScene(CDisplayList& list, CDisplayListScene* scene);
    // No scene draws depth only or as wire frame.
    virtual void renderDepthScene(CDisplayList& list, CDisplayListScene* scene) {}
    virtual void renderLitScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderWireFrameScene(CDisplayList& list, CDisplayListScene* scene) {}
    virtual void beginRenderMainScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderMainScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void endRenderMainScene(CDisplayList& list, CDisplayListScene* scene) {}
    // The lit passes draw with the record the scene's pass set up.
    virtual void renderLitSceneOpaqueGen2(SDisplayListCallbackInfo& info, CDisplayList& list);
    virtual void renderLitSceneTransparentGen2(SDisplayListCallbackInfo& info, CDisplayList& list);
    virtual void renderLitSceneGen2(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene);
    virtual void setupNodeGen2(SDisplayListCallbackInfo& info);
    // Fits the record's private light to its caster and readies the shadow
    // texture; false when the caster gets no shadow.
    virtual bool beginRenderNodeShadowGen2(SDisplayListCallbackInfo& info, CDisplayListScene* scene);
    virtual void endRenderNodeShadowGen2(SDisplayListCallbackInfo& info);
    virtual void renderNodeShadowOnSetGen2(SDisplayListCallbackInfo& info, CDisplayListScene* scene);
    // No pass draws cheap shadows.
    virtual void renderCheapShadowGen2(SDisplayListCallbackInfo& info) {}
    virtual void renderDisplayList2D(CDisplayList& list);
    virtual void renderShadowMapDebug2d(CDisplayList& list) {}

    // --- steps of the lit passes --------------------------------------------
    // Render mode, outdoor light and states shared by both lit passes.
    void setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& list);
    // One node of a lit pass, under the transform the pass set.
    void renderNodeGen2(SDisplayListCallbackInfo& info);

    // --- the lens and the window -----------------------------------------
    void setWindow(float left, float top, float right, float bottom) {
        window[0] = left;
        window[1] = top;
        window[2] = right;
        window[3] = bottom;
    }
    float getZoom() const { return fieldOfView / kFocalLengthPerZoom; }
    void setZoom(float zoom, EZoomMethod method) {
        fieldOfView = kFocalLengthPerZoom * zoom;
        zoomMethod = method;
    }
    // Caches the projected shadows' fall-off texture; false with the error
    // in errors when it cannot be.
    bool cache(CStrList& errors, CStrList& warnings);

    CVector position{0, 0, 0}; // the camera
    CEulerAngles orientation{0, 0, 0};
    float fieldOfView = kDefaultFieldOfView; // the focal length; the zoom is a 18th of it
    float window[4] = {};                    // left, top, right, bottom in screen pixels
    EZoomMethod zoomMethod = eZoomFit4x3;
    SRenderOptions renderOptions; // defaults for the whole run
    // Set while a streaming cinematic with a camera drives the view.
    uint8_t streamingCinematic = 0;
    int32_t fieldOfViewOverride = 0; // 1 while a cinematic drives the field of view
    uint8_t physicsDebug = 0;        // draws the physics geoms over the frame
    CVector listenerPoint{0, 0, 0};  // where the view's portal visibility is computed from
    // The world's camera room and the rooms it found visible in the view's
    // last drawn frame, copied when the view draws; the actors in them are
    // simulated.
    int32_t cameraRoom = -1;
    int32_t visibleRoomCount = 0;
    int32_t visibleRooms[kMaxVisibleRooms] = {};
    SRenderStats renderStats{}; // cleared as each frame starts drawing

    // The projected shadows' fall-off, cached by cache().
    static textureStruct shadowFalloffTexture;

    // The sort order of a scene's nodes: -1, 0 or 1 as the first entry's key
    // is below, equal to or above the second's.
    static int displayListSortFunc(const void* a, const void* b);

    static SViewWorld world;
    // The particle effects register theirs, added after the world. Null adds
    // no effects.
    static void (*effectsDisplayList)(CDisplayList& list);

private:
    // The opaque (nodes with only 0x1) or the translucent (0x2) pass.
    void renderLitPassGen2(SDisplayListCallbackInfo& info, CDisplayList& list, bool translucent);
};
