// The game's views of the world; the first is the main view.
#pragma once

#include <cstdint>

#include "render/baseview.h"
#include "render/texture.h"

class CCameraPathActor;

// The player camera modes (viewMode, up to 13) and the cinematic ones
// (cinematMode, 14 and above; 0 is none). Other values select no camera.
enum EViewMode : int32_t {
    eViewModeNone = 0,
    eViewModeDefault = 1, // taken as 2 by setViewMode
    eViewModeStandard = 2,
    eViewModeStandardAim = 3,
    eViewModeChitChat = 7,
    eViewModeVehicleInertia = 8,
    eViewModeRailShooter = 9,
    eViewModeLureFollower = 10,
    eViewModeCastingOverhand = 11,
    eViewModeCastingUnderhand = 12,
    eViewModeCastingSideways = 13,
    eViewModeCinematPathActor = 14,
    eViewModeCinematFixed = 15,
    eViewModeCinematOrbit = 17,
    eViewModeCinematMenuIdle = 25,
};

// The camera path a path cinematic plays.
struct SCameraPathActorInfo {
    void reset() { *this = SCameraPathActorInfo{}; }

    CCameraPathActor* path = nullptr;
    float speed = 1.0f; // path seconds per second
    float time = 0.0f;  // the current path time
    bool allowQuickLook = false;
};

class CGameView : public CBaseView {
public:
    // Places the camera, unless the game holds it itself while a cinematic
    // camera plays.
    void applyStreamingCinemat(const CVector& position, const CEulerAngles& angles) override {
        if (cinematicCamera && cameraOverride) return;
        CBaseView::applyStreamingCinemat(position, angles);
    }

    // The player camera mode; the focal length goes back to the standard one.
    void setViewMode(EViewMode mode);
    // Moves the camera along a camera path from startTime at speed, blending
    // in over transitionTime when it is above 0, else cutting.
    void setCinematCamPathActor(CCameraPathActor* path, float transitionTime, float startTime, float speed,
                                bool allowQuickLook);

    uint8_t cameraOverride = 0; // the game drives the camera itself
    EViewMode viewMode = eViewModeStandard;
    EViewMode cinematMode = eViewModeNone;
    // 0 none; 1 every lagged value snaps this frame; 2 a transition runs; 3 a
    // cinematic transition runs without the collision push.
    int32_t cameraReset = 1;
    float transitionTime = 0.0f; // seconds left of the current blend
    CEulerAngles quickLookOffset{0, 0, 0};
    SCameraPathActorInfo pathInfo;
};

constexpr int kMaxGameViews = 2;
extern CGameView* gGameViewList[kMaxGameViews];
extern int gGameViewCount;
extern CGameView* gMainView;

// The icon that says the HOME Button Menu is unavailable during a load.
extern textureStruct homeiconTexture2;
