// A view of the world: its camera and lens. So far what a cinematic drives on
// the main view.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CBaseView {
public:
    static constexpr float kDefaultFieldOfView = 28.0f;

    virtual ~CBaseView() = default;

    void reset() {
        fieldOfView = kDefaultFieldOfView;
        fieldOfViewOverride = 0;
        cinematicCamera = 0;
    }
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
    uint8_t physicsDebug = 0; // draws the physics geoms over the frame
    // The rooms the world found visible in the view's last drawn frame (room
    // indices), copied when the view draws; the actors in them are simulated.
    static constexpr int kMaxVisibleRooms = 75;
    int32_t visibleRoomCount = 0;
    int32_t visibleRooms[kMaxVisibleRooms] = {};
};
