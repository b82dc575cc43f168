// The game's views of the world: a render view that owns the camera. Two exist
// for the whole run; the first is the main view, and a level with two heroes
// splits the screen between them. Every frame a view runs exactly one camera
// mode (the player, casting, lure and cinematic cameras), then its shake and
// its ambient sounds; when drawn it adds the decals, the full-screen effects,
// the pause menu's shade, the menu and dialogs in its camera and the no-HOME
// icon to the base view's drawing.
#pragma once

#include <cstdint>

#include "entity/entity_ref.h"
#include "render/baseview.h"
#include "render/texture.h"
#include "sound/st_sound_handles.h"

class CActor;
class CCameraPathActor;
class CCollisionInfo;
class CDisplayListScene;
class CFish;
class CMenuActor;
class CStrList;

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

// Stored only: no camera reads it.
enum ESpecialViewMode : int32_t {
    eSpecialViewModeNone = 0,
};

// The lure camera's sub-modes, from the cast to the landed fish.
enum ELureViewMode : int32_t {
    eLureViewBehindAngler = 0,
    eLureViewSideLine = 1,
    eLureViewOverheadLine = 2,
    eLureViewCastAngler = 3,
    eLureViewCastFollow = 4,
    eLureViewCastRise = 5,
    eLureViewLandSinking = 6,
    eLureViewLandFloating = 7,
    eLureViewUnderwater = 8,
    eLureViewSurface = 9,
    eLureViewUnderwaterInterest = 10,
    eLureViewSurfaceInterest = 11,
    eLureViewUnderwaterHooked = 12,
    eLureViewFight = 13,
    eLureViewAngler = 14,
    eLureViewClaim = 15,
    eLureViewFishJump = 16,
    eLureViewFishJumpFromAngler = 17,
    eLureViewClaimFront = 18,
};

// How the angler lifts a landed fish (from the fish's claim animation).
enum EClaimMode : int32_t {
    eClaimNormal = 0,
    eClaimTwoHands = 1,
    eClaimLargeCatch = 2,
};

// The camera path a path or fixed cinematic plays.
struct SCameraPathActorInfo {
    void reset() { *this = SCameraPathActorInfo{}; }

    TEntityRef<CCameraPathActor> path;
    float speed = 1.0f; // path seconds per second
    float time = 0.0f;  // the current path time
    bool allowQuickLook = false;
};

class CGameView : public CBaseView {
public:
    using enum EViewMode;
    using enum ELureViewMode;
    using enum EClaimMode;

    // A camera that moves more than this in a frame between rooms that do not
    // touch is a cut.
    static constexpr float kCameraCutDistance = 10.0f;
    // The rate at which the aim camera's zoom returns to 1.
    static constexpr float kOuterZoomRateFactor = 16.0f;
    static constexpr int kFightCamAngleCount = 6;
    // Cues per ambient set.
    static constexpr int kMaxAmbientSounds = 9;

    // A camera shake: a sideways and a vertical jitter of the camera that
    // ramps in and out over its duration.
    class CShaker {
    public:
        void reset() { *this = CShaker{}; }
        // One step: counts the time down and works out the offset for a
        // camera with this orientation.
        void process(float dt, const CEulerAngles& cameraOrientation);

        float strength = 0.0f; // feet, the peak displacement
        float duration = 0.0f; // seconds
        float timeLeft = 0.0f; // 0 = idle
        float rampUp = 0.0f;   // 0 = none
        float rampDown = 0.0f; // 0 = none
        CVector offset{0, 0, 0};
    };

    // A slow random bob: raised-cosine cycles of random length and amplitude,
    // alternating in sign, with optional pauses between them.
    class CCameraOscillator {
    public:
        // Stores the ranges and starts; the first cycle is drawn by the first
        // step.
        void Setup(float stopTime, float periodMax, float periodMin, float amplitudeMax, float amplitudeMin,
                   float pauseMax, float pauseMin);
        void Reset() { *this = CCameraOscillator{}; }
        // One step at the caller's time; the displacement, 0 while inactive,
        // pausing or at a cycle's end.
        float Process(float dt, float time);
        // Draws the next cycle.
        void CalculateNext();

        float periodMin = 0.0f, periodMax = 0.0f;
        float amplitudeMin = 0.0f, amplitudeMax = 0.0f;
        float pauseMin = 0.0f, pauseMax = 0.0f; // pauseMax <= 0: no pause
        float stopTime = 0.0f;
        float elapsed = 0.0f; // seconds into the current cycle
        float period = 0.0f, amplitude = 0.0f;
        float pause = 0.0f; // 0 = none
        float value = 0.0f; // the last output
        bool active = false;
    };

    // Built at static initialisation: it reaches the full-screen effects and
    // the sound engine only through their first-use accessors.
    CGameView();
    ~CGameView() override;

    // --- The view (game view proper) ---

    // Every field to its start: no target, standard mode, a camera cut due.
    void reset() override;
    // reset(), then follows the actor (a character is told it is followed).
    void reset(CActor* actor) override;
    void applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient) override;
    void computeVisibility(CDisplayList& list) override;
    void computeRTTSceneVisibility(CDisplayList& list) override;
    void addToDisplayList(CDisplayList& list) override;
    void renderDisplayList(CDisplayList& list) override;
    void renderOneScene(CDisplayList& list, CDisplayListScene* scene) override;
    void beginRenderRTTScene(CDisplayList& list, CDisplayListScene* scene) override;
    void endRenderRTTScene(CDisplayList& list, CDisplayListScene* scene) override;

    void kill() {}
    bool cache(CStrList& errors, CStrList& warnings);
    // The next process snaps every lagged value (a cut).
    void resetCamera() { cameraReset = 1; }
    // The player camera mode; the focal length goes back to the standard one.
    void setViewMode(EViewMode mode);
    void setSpecialViewMode(ESpecialViewMode mode);
    // For callers that hold a mode as a number.
    void setViewMode(int mode) { setViewMode(static_cast<EViewMode>(mode)); }
    void setSpecialViewMode(int mode) { setSpecialViewMode(static_cast<ESpecialViewMode>(mode)); }
    // The per-frame camera update, after physics.
    void process(float dt);
    // The camera's orientation; its third axis is where the camera looks.
    CMatrix getOrientation() const;

    // Takes the special texture the fish-on-hook scene renders into.
    static void setupSpecialTextures();
    // The script class "CGameView" and the camera's tweak variables.
    static void initClass();

    // --- Player cameras ---

    static float computeLagPct(float rate, float dt);
    void lagPlayerPivot(float rateX, float rateY, float dt);
    void lagPlayerViewOrient(float headingFraction, float pitchFraction, float unused = 0.0f);
    void computeQuickLookOrientOffset(float dt);
    void lagViewDist(float rate, float dt);
    void lagFocalLength(float rate, float dt);
    void updateReferenceSpace(float dt);
    CEulerAngles eulerAnglesInertialToReference(const CEulerAngles& angles) const;
    void processCamStandard(float dt);
    void processCamStandardAim(float dt);
    void processCamChitChat(float dt);
    void processCamVehicleInertia(float dt);
    void processCamRailShooter(float dt);
    // Moves the camera out of geometry; true when it moved it.
    bool pushCamera(float dt, bool keepLastTarget, const CVector* displacement);
    bool getCollision(const CVector& from, const CVector& to, CVector* hit);
    bool cameraCollides(CVector from, CVector delta);

    // --- Casting cameras ---

    void processCamCastingOverhand(float dt);
    void processCamCastingUnderhand(float dt);
    void processCamCastingSideways(float dt);
    void castingPushCamera(float dt);

    // --- Lure and fish-fight cameras ---

    void setLureCam(CActor* lure, ELureViewMode mode, float transitionTime);
    void setLureViewMode(ELureViewMode mode, CActor* actor, float time, EClaimMode claim);
    void _setLureViewMode(ELureViewMode mode, CActor* actor, float time);
    // For callers that hold the modes as numbers.
    void setLureCam(CActor* lure, int mode, float transitionTime) {
        setLureCam(lure, static_cast<ELureViewMode>(mode), transitionTime);
    }
    void setLureViewMode(int mode, CActor* actor, float time, int claim) {
        setLureViewMode(static_cast<ELureViewMode>(mode), actor, time, static_cast<EClaimMode>(claim));
    }
    void toggleAnglerView();
    void setLureFishJumpComplete();
    void setLureInvestigatorPos(CVector mouthPos, float dist);
    void setLureClaimFishGrabbed();
    ELureViewMode getLureViewMode() const { return lureViewMode; }
    void processCamLureFollower(float dt);
    // The fish's length (0 without a hooked fish).
    float processFishFightCam(float dt);

    // --- Cinematic cameras ---

    void setCinematCamNone(float transitionDistance, float transitionTime);
    void setCinematCamMenuIdle(CMenuActor* station);
    void setCinematCamPathActor(CCameraPathActor* path, float transitionTime, float startTime, float speed,
                                bool allowQuickLook);
    void setCinematCamFixed(CCameraPathActor* path, CActor* followTarget, float transitionTime);
    void setCinematCamOrbit(CActor* actor, float radius, float rps, float targetHeightPct, float cameraHeight,
                            float unused5, float unused6, float initialAngle, float duration, float unused10);
    void processCamCinematPathActor(float dt);
    void processCamCinematFixed(float dt);
    void processCamCinematOrbit(float dt);
    void processCamCinematMenuIdle(float dt);

    // --- Shake, impact and oscillators ---

    // The game's shake (animation shake events); a new one replaces a running one.
    void shakeCamera(float strength, float duration, float rampUp, float rampDown);
    // The script's shake.
    void shakeDueToScript(float strength, float duration, float rampUp, float rampDown);
    // A push of the camera along dirMag (camera frame) with a short blur.
    void impactCamera(CVector dirMag, float hitDuration, float recoveryDuration);
    void processCameraShake(float dt);

    // --- Ambient sounds ---

    void enableAmbientSounds(bool enable) { ambientEnabled = enable; }
    void addAmbientSound(const char* cueName, float volume);
    void addAmbientUnderwaterSound(const char* cueName, float volume);
    // A random point around the camera.
    CVector getSoundPosition();
    void processAmbientSounds(float dt);

    // --- The view's state ---

    TEntityRef<CActor> target; // the actor the camera follows
    EViewMode viewMode = eViewModeStandard;
    EViewMode cinematMode = eViewModeNone;
    ESpecialViewMode specialViewMode = eSpecialViewModeNone; // stored only
    bool cinematControlOverride = false; // the view keeps the camera during a streaming cinematic
    bool skipRequested = false;          // Menu Ok during a path cinematic, this frame
    // 0 none; 1 lagged values snap this frame; 2 a transition runs; 3 a
    // cinematic transition runs and the collision push is off. 2 and 3 last
    // until transitionTime is spent.
    int32_t cameraReset = 1;
    float transitionTime = 0.0f; // seconds left of the current blend
    CMatrix referenceSpace;      // the identity in practice
    CEulerAngles viewOrient{0, 0, 0};
    CVector pivotPoint{0, 0, 0};
    float viewDist = 0.0f;
    CVector prevPos{0, 0, 0}; // the camera at the start of the frame
    SCameraPathActorInfo pathInfo;

    // The player cameras' lagged values.
    TEntityRef<CActor> lastTarget; // what the current camera follows; the push ignores it
    CEulerAngles laggedOrient{0, 0, 0};
    CEulerAngles orientTarget{0, 0, 0};
    CVector pivotOffset{0, 0, 0}; // x to the side, y up, z forward, turned by the heading
    CVector pivotOffsetTarget{0, 0, 0};
    float viewDistTarget = 0.0f;
    float focalLengthTarget = 0.0f;
    CEulerAngles quickLookOffset{0, 0, 0};
    CEulerAngles quickLookTarget{0, 0, 0};
    float vehicleSpeedLag = 0.0f;
    bool cameraPushed = false; // the last push moved the camera

    // The lure camera: one record of what it follows, read by every camera.
    ELureViewMode lureViewMode = eLureViewCastAngler;
    ELureViewMode savedLureViewMode = eLureViewCastAngler;
    EClaimMode claimMode = eClaimNormal;
    TEntityRef<CActor> lure;
    TEntityRef<CFish> fish;
    float lureTransitionTotal = 0.0f;
    CVector investigatorPos{0, 0, 0};
    float investigatorDist = 0.0f;
    float investigatorLastDist = 0.0f;
    int32_t approachFrames = 0;
    bool claimFishGrabbed = false;
    float jumpSlowTime = 0.0f;
    float jumpSlowRate = 0.0f;
    float jumpSlowFactor = 1.0f;
    float fightAngleTimer = 0.0f;
    int32_t fightAngleIndex = 0;
    CVector fightDir{0, 0, 0};
    bool fightDirForced = false;

    // The cinematic cameras.
    TEntityRef<CMenuActor> menuActor;
    float orbitRadius = 0.0f;       // feet
    float orbitRps = 0.0f;          // revolutions per second
    float orbitTargetHeight = 0.0f; // feet above the actor
    float orbitCameraHeight = 0.0f; // feet above the orbit centre
    float orbitAngle = 0.0f;
    float orbitTimeLeft = -1.0f; // -1 = unlimited

    // Shake, impact and bobbing.
    CShaker gameShaker;
    CShaker scriptShaker;
    CVector impactVector{0, 0, 0};
    float impactHit = 0.0f;
    float impactRecovery = 0.0f;
    float impactTimeLeft = 0.0f;
    CCameraOscillator verticalOscillator;
    CCameraOscillator sideOscillator;

    // Ambient sounds: an above-water and an underwater set.
    bool ambientEnabled = true;
    float ambientTimer = 0.0f;
    float ambientDelayMin = 5.0f, ambientDelayMax = 20.0f;
    float ambientDistMin = 10.0f, ambientDistMax = 25.0f;
    HSound ambientSounds[kMaxAmbientSounds];
    HSoundInstance ambientInstance;
    float ambientVolumes[kMaxAmbientSounds] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t ambientCount = 0;
    HSound underwaterSounds[kMaxAmbientSounds];
    HSoundInstance underwaterInstance;
    float underwaterVolumes[kMaxAmbientSounds] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t underwaterCount = 0;

private:
    // The view's own fields to their reset values (the constructor's and
    // reset()'s shared part, which reaches no other subsystem).
    void resetFields();
    // Stops both sets' sounds and forgets their cues.
    void releaseAmbientSounds();
};

constexpr int kMaxGameViews = 2;
extern CGameView* gGameViewList[kMaxGameViews];
extern int gGameViewCount;
extern CGameView* gMainView;

// The icon that says the HOME Button Menu is unavailable during a load.
extern textureStruct homeiconTexture2;
// The fight camera's six directions (side, up, forward shares), of unit
// length; every view's constructor fills them.
extern CVector kFightCamAngles[CGameView::kFightCamAngleCount];

// The camera tunables: those with a label are tweak variables ("Camera" and
// "Camera - Other"); distances are feet, lag rates per second.
extern float sGVarImpactBlurAmount;
extern float sGVarStandard_Dist;
extern float sGVarStandard_Pitch; // degrees
extern float sGVarStandard_PivotY;
extern float sGVarStandard_PivotX;
extern float sGVarStandard_PitchLag;
extern float sGVarStandard_DistLagRate;
extern float sGVarStandard_PivotLagRateY;
extern float sGVarStandard_PivotLagRateX;
extern float sGVarStandard_AimDist;
extern float sGVarStandard_AimPivotY;
extern float sGVarStandard_AimPivotX;
extern float sGVarStandard_AimHeadingOffset;
extern float sGVar_BigHurtDist;
extern float sGVar_BigHurtPitchDeg;
extern float sGVar_BigHurtPivotY;
extern float sGVarRappel_Dist;
extern float sGVarRappel_PivotY;
extern float sGVarRappel_AimDist;
extern float sGVarRappel_AimPivotY;
extern float sGVar_RailDist;
extern float sGVar_RailPivotX;
extern float sGVar_RailPivotZ;
extern float sGVar_RailPivotY;
extern float sGVar_RailPitchExtent;
extern float sGVar_RailHeadingExtent;
extern float sGVarStandard_HeadingLag;
extern float sGVarStandard_FocalLength;
extern float sGVarStandard_FocalLengthLagRate;
extern float sGVarStandard_AimHeadingLag;
extern float sGVarStandard_AimPitchLag;
extern float sGVar_ChitChatHeadingOffset; // degrees
extern float sGVar_ChitChatDist;
extern float sGVar_ChitChatPivotX;
extern float sGVar_ChitChatPivotY;
extern float sGVarQuickLookOffsetHeadingLagRate;
extern float sGVarQuickLookOffsetPitchLagRate;
extern float sGVarLureCam_Dist;
extern float sGVarLureCam_YOffset;
extern float sGVarLureCam_DistTW;
extern float sGVarLureCam_YOffsetTW;
extern float sGVarLureCam_SideViewHeightOffset;
extern float sGVarLureCam_MinDepth;
