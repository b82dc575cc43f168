// The game's views of the world: a render view that owns the camera. Two exist
// for the whole run; the first is the main view, and a level with two heroes
// splits the screen between them. So far the view follows its target without
// a camera mode of its own, ages the decals and draws its display list with
// the decals, the pause menu's shade, the dialogs and the no-HOME icon.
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

class CActor;
class CStrList;

class CGameView : public CBaseView {
public:
    using enum EViewMode;
    // A camera that moves more than this in a frame between rooms that do not
    // touch is a cut.
    static constexpr float kCameraCutDistance = 10.0f;

    // Built at static initialisation: the fields only, since the
    // post-processing object may not be built yet.
    CGameView() { resetFields(); }

    // Every field to its start: no target, standard mode, a camera cut due.
    void reset();
    // reset(), then follows the actor.
    void reset(CActor* actor);
    void kill() {}
    bool cache(CStrList& errors, CStrList& warnings);
    void resetCamera() { cameraReset = 1; }
    // Starts a camera shake (the camera does not move by it yet: the shake is
    // only recorded).
    void shakeCamera(float strength, float duration, float rampUp, float rampDown);
    // The camera's orientation; its third axis is where the camera looks.
    CMatrix getOrientation() const;
    // The player camera mode; the focal length goes back to the standard one.
    void setViewMode(int mode);
    // Moves the camera along a camera path from startTime at speed, blending
    // in over transitionTime when it is above 0, else cutting.
    void setCinematCamPathActor(CCameraPathActor* path, float transitionTime, float startTime, float speed,
                                bool allowQuickLook);
    void setSpecialViewMode(int mode);
    // Places the camera, unless the game keeps control while a streaming
    // cinematic plays.
    void applyStreamingCinemat(const CVector& position, const CEulerAngles& angles) override {
        if (streamingCinematic && cameraOverride) return;
        CBaseView::applyStreamingCinemat(position, angles);
    }
    // The per-frame camera update, after physics.
    void process(float dt);
    void renderDisplayList(CDisplayList& list) override;

    CActor* target = nullptr;
    int32_t viewMode = eViewModeStandard;
    int32_t cinematMode = eViewModeNone;
    int32_t specialViewMode = 0; // stored only
    // The lure-follow view's sub-mode (6 to 9 the close views); 0 for none.
    int32_t lureViewMode = 0;
    int getLureViewMode() const { return lureViewMode; }
    // Selects a lure sub-mode; the actor, blend (a duration for a jump) and
    // claim mode are kept for the lure camera, which does not follow them yet.
    void setLureViewMode(int mode, CActor* actor, float blend, int claimMode = 0) {
        lureViewMode = mode;
        lureViewActor = actor;
        lureViewBlend = blend;
        lureClaimMode = claimMode;
    }
    // The approaching fish's mouth and its distance to the lure, each frame.
    void setLureInvestigatorPos(const CVector& mouth, float distance) {
        lureInvestigatorPos = mouth;
        lureInvestigatorDistance = distance;
    }
    // The hooked fish's jump has ended.
    void setLureFishJumpComplete() { lureFishJumpComplete = true; }
    // The claim has lifted the fish out of the water.
    void setLureClaimFishGrabbed() { lureClaimFishGrabbed = true; }
    bool lureClaimFishGrabbed = false;
    CActor* lureViewActor = nullptr;
    float lureViewBlend = -1.0f;
    int32_t lureClaimMode = 0;
    CVector lureInvestigatorPos{0, 0, 0};
    float lureInvestigatorDistance = -1.0f;
    bool lureFishJumpComplete = false;
    // The lure-follow view on an actor with a sub-mode (3 a cast, 4 a perfect
    // cast, 5 the casting challenge), blending in over `blend` seconds; kept
    // like the sub-modes above.
    void setLureCam(CActor* lure, int mode, float blend) {
        viewMode = eViewModeLureFollower;
        setLureViewMode(mode, lure, blend, 0);
    }
    // Switches the main view between the lure camera and the angler's view
    // (recorded: each call flips the flag).
    void toggleAnglerView() { anglerViewToggled = !anglerViewToggled; }
    bool anglerViewToggled = false;
    uint8_t cameraOverride = 0; // the game keeps the camera while a streaming cinematic runs
    bool skipRequested = false;
    // 0 none; 1 lagged values snap this frame; 2 and 3 a transition runs until
    // transitionTime is spent.
    int32_t cameraReset = 1;
    float transitionTime = 0.0f;
    CVector pivotPoint{0, 0, 0};
    float viewDist = 0.0f;
    CVector prevPos{0, 0, 0};
    CEulerAngles quickLookOffset{0, 0, 0};
    SCameraPathActorInfo pathInfo;
    // The last shake started: strength 0..1, duration and ramps in seconds.
    struct SShake {
        float strength = 0.0f, duration = 0.0f, rampUp = 0.0f, rampDown = 0.0f;
        int32_t count = 0; // shakes started since the view was reset
    } shake;

private:
    void resetFields();
};

constexpr int kMaxGameViews = 2;
extern CGameView* gGameViewList[kMaxGameViews];
extern int gGameViewCount;
extern CGameView* gMainView;

// The icon that says the HOME Button Menu is unavailable during a load.
extern textureStruct homeiconTexture2;
