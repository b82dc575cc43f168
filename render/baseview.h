// A view of the world: its camera, lens and window, which builds the frame's
// display list and draws it. So far what a cinematic drives on the main view,
// and a frame that starts its list with the camera scene and draws whatever
// the list holds in the view's window.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CDisplayList;

// Whether actors cast their per-node shadows; on at start, the game's tweak
// "Render actor shadows" switches it.
extern bool gRenderActorShadows;

class CBaseView {
public:
    static constexpr float kDefaultFieldOfView = 28.0f;

    virtual ~CBaseView() = default;

    void reset() {
        fieldOfView = kDefaultFieldOfView;
        fieldOfViewOverride = 0;
        cinematicCamera = 0;
    }
    void setWindow(float left, float top, float right, float bottom) {
        window[0] = left;
        window[1] = top;
        window[2] = right;
        window[3] = bottom;
    }
    // The frame's display list, emptied and set to the view's window, with the
    // world's share in it.
    virtual void createDisplayList(CDisplayList& list);
    // Draws the list, then the view's 2-D layer.
    virtual void renderDisplayList(CDisplayList& list);
    virtual void renderDisplayList2D() {}

    // Puts the camera at the position with the angles.
    virtual void applyStreamingCinemat(const CVector& position, const CEulerAngles& angles) {
        cameraPosition = position;
        renderCameraPosition = position;
        cameraOrient = angles;
    }

    float fieldOfView = kDefaultFieldOfView;
    int32_t fieldOfViewOverride = 0; // 1 while a cinematic drives the field of view
    uint8_t cinematicCamera = 0;     // set while a cinematic with a camera plays
    CVector cameraPosition{0, 0, 0};
    CVector renderCameraPosition{0, 0, 0}; // where the frame is drawn from
    CEulerAngles cameraOrient{0, 0, 0};
    uint8_t physicsDebug = 0;       // draws the physics geoms over the frame
    CVector listenerPoint{0, 0, 0}; // where the view's visibility is computed from
    float window[4] = {};           // left, top, right, bottom in screen pixels
    // The rooms the world found visible in the view's last drawn frame (room
    // indices), copied when the view draws; the actors in them are simulated.
    static constexpr int kMaxVisibleRooms = 75;
    int32_t visibleRoomCount = 0;
    int32_t visibleRooms[kMaxVisibleRooms] = {};

    // The world registers its share of the frame at start-up: the camera
    // scene's visibility, its rooms marked in the room bytes and the set's
    // nodes. Null draws no world.
    static void (*worldDisplayList)(CBaseView& view, CDisplayList& list);
};
