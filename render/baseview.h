// A view of the world: its camera, lens and window, which builds the frame's
// display list (visibility, volumes, the outdoor light's shadow scene, each
// scene's cull and sort) and draws it (render-to-texture scenes, the lit
// passes, per-node shadows). Game views derive from it and replace a few of
// its steps; every step is a virtual operation so they can.
#pragma once

#include <cstdint>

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

    // The world registers its share of the frame at start-up: the camera
    // scene's visibility, its rooms marked in the room bytes and the set's
    // nodes. Null draws no world.
    static void (*worldDisplayList)(CBaseView& view, CDisplayList& list);
    // The particle effects register theirs, added after the world. Null adds
    // no effects.
    static void (*effectsDisplayList)(CDisplayList& list);
};
