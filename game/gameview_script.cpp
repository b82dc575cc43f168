// The view's ambient sounds (an above-water and an underwater set, started at
// random points around the camera after random delays) and the script class
// "CGameView" with the camera's tweak variables.

#include "game/gameview.h"

#include "actors/campath.h"
#include "core/mathutil.h"
#include "core/vartable.h"
#include "entity/actor.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/wiiwater.h"

namespace {

// Script references to the views are 32-bit addresses.
Ptr32<CGameView> gMainViewScript;

// Caches the cue into the set's next slot; nothing when the set is full or
// the bank has no such cue. A volume of 0 or less keeps the slot's volume.
void addToSet(HSound* sounds, float* volumes, int32_t& count, const char* cueName, float volume) {
    if (count >= CGameView::kMaxAmbientSounds) return;
    // The count grows only after a cue has been cached, so a failed one leaves no gap and the next
    // call tries the same slot. processAmbientSounds depends on this, since it picks freely among
    // the first count slots.
    if (!sounds[count].cache(cueName, true)) return;
    if (volume > 0.0f) volumes[count] = volume;
    ++count;
}

} // namespace

// --- ambient sounds ------------------------------------------------------------------------

void CGameView::releaseAmbientSounds() {
    // The playing instances are stopped before the sounds they were started from are released. All
    // slots are released, not just the counted ones, and the counts drop to 0 so that nothing is
    // picked until new cues are added. The timer and the enabled flag stay as they are.
    ambientInstance.stop(false);
    underwaterInstance.stop(false);
    for (int i = 0; i < kMaxAmbientSounds; ++i) {
        ambientSounds[i].release();
        underwaterSounds[i].release();
    }
    ambientCount = underwaterCount = 0;
}

void CGameView::addAmbientSound(const char* cueName, float volume) {
    addToSet(ambientSounds, ambientVolumes, ambientCount, cueName, volume);
}

void CGameView::addAmbientUnderwaterSound(const char* cueName, float volume) {
    addToSet(underwaterSounds, underwaterVolumes, underwaterCount, cueName, volume);
}

CVector CGameView::getSoundPosition() {
    CEulerAngles angles = orientation;
    // The random turn spans a full circle, so the camera's own heading does not favour any
    // direction.
    angles.heading = wrapPi(angles.heading + fRand(-kPi, kPi));
    // Half a circle of pitch keeps the points on one side of the horizontal plane through the
    // camera. Angles past a quarter turn tip over the pole and come down behind the chosen
    // heading.
    angles.pitch = wrapPi(fRand(0.0f, kPi));
    angles.bank = wrapPi(angles.bank);
    const float distance = fRand(ambientDistMin, ambientDistMax);
    // The sound is placed relative to the camera at the moment of the call. The distance is drawn
    // between the two limits that setRandomDistance stores.
    return position + orient2Delta(angles) * distance;
}

void CGameView::processAmbientSounds(float dt) {
    // While disabled the timer stands still, so enabling again resumes the remaining delay. A
    // sound already playing is not stopped here.
    if (!ambientEnabled) return;
    // One timer serves both sets. It keeps running below zero while the current set is empty, so
    // the first cue added to that set can start on the next call.
    ambientTimer -= dt;
    // The set on the camera's side of the surface plays; crossing it stops
    // the other set's sound and starts a fresh delay.
    const bool underwater = gWater && gWater->isCameraUnderwater();
    // These are references, not copies: stopping one and assigning to the other must change the
    // view's own members.
    HSoundInstance& other = underwater ? ambientInstance : underwaterInstance;
    HSoundInstance& playing = underwater ? underwaterInstance : ambientInstance;
    HSound* sounds = underwater ? underwaterSounds : ambientSounds;
    const float* volumes = underwater ? underwaterVolumes : ambientVolumes;
    const int count = underwater ? underwaterCount : ambientCount;
    // The delay is drawn afresh only if the other set's sound was still active. Crossing the
    // surface in silence lets the running delay carry on for the new set.
    if (other.isActive()) {
        other.stop(false);
        ambientTimer = fRand(ambientDelayMin, ambientDelayMax);
    }
    // The test for an empty set must come before the random pick, whose range would otherwise run
    // from 0 to -1.
    if (count == 0 || ambientTimer > 0.0f) return;
    const int i = iRand(0, count - 1);
    playing = sounds[i].start(getSoundPosition(), nullptr, nullptr, 0, 0);
    // An instance that failed to start takes the volume as a no-op.
    playing.setVolume(volumes[i]);
    // The delay counts from the start of the sound, and only its upper limit grows by the sound's
    // length. With limits of 5 and 10 and a sound of 4 seconds the next one starts after 5 to 14
    // seconds, so a long sound may still be playing by then.
    ambientTimer = fRand(ambientDelayMin, ambientDelayMax + playing.getLengthInSeconds());
}

// --- the script class ----------------------------------------------------------------------

namespace {

// Like the other proxies, this reads the object first and then the arguments one by one. The reads
// must keep the order and types of the prototype registered in initClass, as nothing here ties an
// argument to its name. A null view makes the call do nothing.
void CGameView_setCameraModeNormal_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const float distance = args.getFloat();
    const float time = args.getFloat();
    if (view) view->setCinematCamNone(distance, time);
}

void CGameView_setCameraModeOrbit_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    CActor* followTarget = args.getReference<CActor>();
    const float radius = args.getFloat();
    const float rps = args.getFloat();
    const float targetHeightPct = args.getFloat();
    const float cameraHeightPct = args.getFloat();
    const float maxTransitionDistance = args.getFloat();
    const float transitionTime = args.getFloat();
    const float initialAngle = args.getFloat();
    // Checked only after all the arguments are read. An orbit needs something to circle, so a null
    // target leaves the current camera mode alone.
    if (!view || !followTarget) return;
    // The last two values are fixed here; scripts have no way to set them.
    view->setCinematCamOrbit(followTarget, radius, rps, targetHeightPct, cameraHeightPct,
                             maxTransitionDistance, transitionTime, initialAngle, -1.0f, 0.0f);
}

void CGameView_setCameraModeFixed_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    CCameraPathActor* path = args.getReference<CCameraPathActor>();
    CActor* followTarget = args.getReference<CActor>();
    const float transitionTime = args.getFloat();
    if (!view || !path || !followTarget) return;
    view->setCinematCamFixed(path, followTarget, transitionTime);
}

void CGameView_setCameraPathActor_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    CCameraPathActor* path = args.getReference<CCameraPathActor>();
    const float transitionTime = args.getFloat();
    const float startTime = args.getFloat();
    const int allowQuickLook = args.getInt();
    // The script passes an int for the switch: 1 or more allows the quick look, 0 and negative
    // numbers do not. The path goes on unchecked, unlike the target of the orbit mode.
    if (view) view->setCinematCamPathActor(path, transitionTime, startTime, 1.0f, allowQuickLook > 0);
}

void CGameView_shakeCamera_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const float strength = args.getFloat();
    const float duration = args.getFloat();
    float rampUp = args.getFloat();
    float rampDown = args.getFloat();
    if (!view) return;
    // Ramps that do not fit in the shake are dropped.
    if (rampUp + rampDown > duration) rampUp = rampDown = 0.0f;
    // Ramps that exactly fill the shake are kept: 1 and 1 in a duration of 2 pass through, while
    // 1.5 and 1 add up to 2.5 and both become 0, giving a shake without ramps.
    view->shakeDueToScript(strength, duration, rampUp, rampDown);
}

void CGameView_impactCamera_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const CVector dirMag = args.getVector();
    const float hit = args.getFloat();
    const float recovery = args.getFloat();
    if (view) view->impactCamera(dirMag, hit, recovery);
}

void CGameView_resetCamera_proxy(void* block) {
    VeskaArgs args(block);
    if (CGameView* view = args.object<CGameView>()) view->resetCamera();
}

void CGameView_setCinematControlOverride_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const bool flag = args.getBool();
    // Sets the field directly and does nothing else, so the flag takes effect where it is next
    // read.
    if (view) view->cinematControlOverride = flag;
}

void CGameView_enableAmbientSounds_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const bool enable = args.getBool();
    if (view) view->enableAmbientSounds(enable);
}

void CGameView_addAmbientSound_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const String& name = args.getString();
    const float volume = args.getFloat();
    // A script that leaves out the volume passes -1, which addToSet takes as keeping the volume
    // the slot already has.
    if (view) view->addAmbientSound(name.c_str(), volume);
}

void CGameView_addAmbientUnderwaterSound_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const String& name = args.getString();
    const float volume = args.getFloat();
    if (view) view->addAmbientUnderwaterSound(name.c_str(), volume);
}

void CGameView_setRandomDelay_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const float lo = args.getFloat();
    const float hi = args.getFloat();
    if (!view) return;
    // The limits are stored as given, without checking their order. A delay already running is not
    // shortened or extended; the new limits count from the next draw in processAmbientSounds.
    view->ambientDelayMin = lo;
    view->ambientDelayMax = hi;
}

void CGameView_setRandomDistance_proxy(void* block) {
    VeskaArgs args(block);
    CGameView* view = args.object<CGameView>();
    const float lo = args.getFloat();
    const float hi = args.getFloat();
    if (!view) return;
    // Read by getSoundPosition for each new sound. A sound already started keeps the place it was
    // given.
    view->ambientDistMin = lo;
    view->ambientDistMax = hi;
}

// One row of a tweak table. initClass hands the fields on in this order, so a new tweak needs only
// a new row.
struct SCameraTweak {
    const char* label;
    // Points at the global itself, so the tweak acts on the value the cameras read and not on a
    // copy. It must point to something that lives as long as the tweak registry uses it.
    float* variable;
    // Limits and step are in the variable's own unit. Standard Pitch, for example, runs from -10
    // to 10 degrees, and processCamStandard converts it to radians.
    float minimum, maximum, step;
};

// "Camera" holds what the cameras read and the tweak file keeps; "Camera -
// Other" the settings no camera reads.
const SCameraTweak kCameraTweaks[] = {
    {"Impact Blur Amount", &sGVarImpactBlurAmount, 0.0f, 50.0f, 0.5f},
    {"Standard Distance", &sGVarStandard_Dist, 1.0f, 50.0f, 0.05f},
    {"Standard Pitch", &sGVarStandard_Pitch, -10.0f, 10.0f, 0.5f},
    {"Standard Pivot Height", &sGVarStandard_PivotY, 1.0f, 10.0f, 0.05f},
    {"Standard Pivot Offset", &sGVarStandard_PivotX, 0.0f, 5.0f, 0.05f},
    {"Standard Pitch Lag", &sGVarStandard_PitchLag, 0.1f, 10.0f, 0.05f},
    {"Standard Dist Lag", &sGVarStandard_DistLagRate, 0.1f, 10.0f, 0.05f},
    {"Standard Pivot Height Lag", &sGVarStandard_PivotLagRateY, 0.1f, 10.0f, 0.05f},
    {"Standard Pivot Offset Lag", &sGVarStandard_PivotLagRateX, 0.1f, 10.0f, 0.05f},
    {"Aim Distance", &sGVarStandard_AimDist, 1.0f, 15.0f, 0.05f},
    {"Aim Pivot Height", &sGVarStandard_AimPivotY, 1.0f, 10.0f, 0.05f},
    {"Aim Pivot Offset", &sGVarStandard_AimPivotX, 0.0f, 5.0f, 0.05f},
    {"Aim Pivot Heading Offset", &sGVarStandard_AimHeadingOffset, 0.0f, 5.0f, 0.05f},
};
// The rail distance and the three rail pivot rows are read by processCamRailShooter, so changing
// them does move that camera.
const SCameraTweak kOtherCameraTweaks[] = {
    {"Big Hurt Dist", &sGVar_BigHurtDist, 1.0f, 12.0f, 0.05f},
    {"Big Hurt Pitch", &sGVar_BigHurtPitchDeg, -45.0f, 45.0f, 0.05f},
    {"Big Hurt Pivot Height", &sGVar_BigHurtPivotY, 0.0f, 6.0f, 0.05f},
    {"Rappel Pivot Dist", &sGVarRappel_Dist, 0.0f, 30.0f, 0.1f},
    {"Rappel Pivot Height", &sGVarRappel_PivotY, 0.0f, 20.0f, 0.1f},
    {"Rappel Aim Pivot Dist", &sGVarRappel_AimDist, 0.0f, 30.0f, 0.1f},
    {"Rappel Aim Pivot Height", &sGVarRappel_AimPivotY, 0.0f, 20.0f, 0.1f},
    {"Rail Pivot Dist", &sGVar_RailDist, 0.0f, 30.0f, 0.1f},
    {"Rail Pivot X Offset", &sGVar_RailPivotX, -10.0f, 10.0f, 0.1f},
    {"Rail Pivot Z Offset", &sGVar_RailPivotZ, -10.0f, 10.0f, 0.1f},
    {"Rail Pivot Height", &sGVar_RailPivotY, 0.0f, 20.0f, 0.1f},
    {"Rail Pitch Extent", &sGVar_RailPitchExtent, 0.0f, 50.0f, 1.0f},
    {"Rail Heading Extent", &sGVar_RailHeadingExtent, 0.0f, 50.0f, 1.0f},
};

} // namespace

// gMainView and gGVars must be set before this runs: the first is copied into the script reference
// and the second is used without a null check. The class is exported before the functions and the
// global variable that refer to it by name.
void CGameView::initClass() {
    using VM = VeskaVirtualMachine;
    VM::exportClass("CGameView", nullptr, -1);
    // Pairs each prototype with the proxy that unpacks its arguments. The text also holds the
    // default values, so a changed parameter has to be changed in the prototype and in the order
    // of reads in its proxy.
    const struct {
        const char* prototype;
        void (*proxy)(void*);
    } functions[] = {
        {"void setCameraModeNormal(float transitionDistance = 0.0, float transitionTime = 0.0)",
         CGameView_setCameraModeNormal_proxy},
        {"void setCameraModeOrbit(@CActor followTarget, float radius, float rps, float targetHeightPct, "
         "float "
         "cameraHeightPct, float maxTransitionDistance = -1.0f, float transitionTime = 0.0f, float "
         "initialAngle = "
         "0.0f)",
         CGameView_setCameraModeOrbit_proxy},
        {"void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget = NULL, float transitionTime "
         "= 0.0)",
         CGameView_setCameraModeFixed_proxy},
        {"void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, int "
         "allowQuickLook = 0)",
         CGameView_setCameraPathActor_proxy},
        {"void shakeCamera(float strength, float duration,\tfloat rampUp = 0.0, float rampDown = 0.0)",
         CGameView_shakeCamera_proxy},
        {"void impactCamera(Vector dirMag, float hitDuration, float recoveryDuration)",
         CGameView_impactCamera_proxy},
        {"void resetCamera()", CGameView_resetCamera_proxy},
        {"void setCinematControlOverride(bool flag)", CGameView_setCinematControlOverride_proxy},
        {"void enableAmbientSounds(bool enable)", CGameView_enableAmbientSounds_proxy},
        {"void addAmbientSound(String soundName, float volume = -1.0)", CGameView_addAmbientSound_proxy},
        {"void addAmbientUnderwaterSound(String soundName, float volume = -1.0)",
         CGameView_addAmbientUnderwaterSound_proxy},
        {"void setRandomDelay(float min, float max)", CGameView_setRandomDelay_proxy},
        {"void setRandomDistance(float min, float max)", CGameView_setRandomDistance_proxy},
    };
    for (const auto& f : functions) VM::exportNativeFunction("CGameView", f.prototype, f.proxy);
    // The address is copied once. If gMainView is later pointed at another view, scripts go on
    // seeing this one until the copy is made again. The copy has static storage because the script
    // machine is given its address.
    gMainViewScript = gMainView;
    VM::exportGlobalVariable("@CGameView gMainView", &gMainViewScript, nullptr, nullptr);

    // These values are registered as persistent, so they are kept between runs, while the second
    // table goes in through plain insertFloat. Moving a row from one table to the other changes
    // both its group and whether it is kept.
    for (const SCameraTweak& t : kCameraTweaks)
        gGVars->insertPersistentFloat("Camera", t.label, t.variable, t.minimum, t.maximum, t.step);
    for (const SCameraTweak& t : kOtherCameraTweaks)
        gGVars->insertFloat("Camera - Other", t.label, t.variable, t.minimum, t.maximum, t.step);
}
