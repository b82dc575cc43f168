// The fishing boat: catalogue type and tuning, hull points and collision
// boxes, the state machine, controls, sounds, effects and contacts.

#include "angler/boat.h"

#include <cmath>
#include <cstdarg>

#include "angler/Angler.h"
#include "animation/skeleton.h"
#include "collision/geomutil.h"
#include "core/mathutil.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "game/CInventory.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "physics/joint.h"
#include "physics/velocity.h"
#include "physics/physics.h"
#include "platform/controls.h"
#include "sdk/os.h"

namespace {

// Picks a boat's tuning and model by type, builds its physics hull from boxes and drives it
// through a set of states. Controls and seat changes request states, SetState does the entry work
// such as starting sounds, and ProcessSounds ends the starting and stopping states when their
// sound has played. Acceleration and steering go into def, and so do the push and the buoy drag
// that contacts leave in timers for process to apply. Speeds taken from the body are in feet per
// second, while def gives its top speed in miles per hour, hence the conversions.
constexpr float kBoatPi = 3.1415927f;
constexpr float kMphToFps = 1.4666667f;
constexpr float kFpsToMph = 15.0f / 22.0f;
constexpr float kFloatDampingRatio = 2.0f;
// Below this speed the hull floats a quarter foot lower in the box buoyancy.
constexpr float kSlowFloatSpeed = 0.2f;
constexpr float kSlowFloatDrop = 0.25f;
// Effects run above this speed (ft/s), forward or in reverse.
constexpr float kWakeSpeed = 5.0f;
// The share of the remaining gap to the steering that each call of animateEngine closes, whatever
// its dt: towards 1 the angle goes 0, 0.16, 0.2944.
constexpr float kEngineFollow = 0.16f;
constexpr float kStartPlayedShare = 0.75f;

// The catalogue's boats, in type order.
const char* const kBoatNames[CBoat::eBoatTypeCount] = {
    "Jon Boat 14",  "Utility 16",      "Deep V 16",     "Bass Runner 17",    "Bass Runner 18",
    "Walleye V 18", "Fish and Ski 19", "Tournament 20", "Tournament 21 Pro",
};

bool isBoat(const CActor* a) {
    return a && a->getClassType()->isOfTypeHash(CEntityClassType::computeHash("CBoat"));
}

bool isBuoy(const CActor* a) {
    return a && a->getClassType()->isOfTypeHash(CEntityClassType::computeHash("CBuoy"));
}

// The boat of the local player's angler, or null.
const CBoat* playersBoat() {
    return gPlayerAngler ? gPlayerAngler->boat : nullptr;
}

void stopAndRelease(HSoundInstance& instance) {
    instance.stop(false);
    instance = HSoundInstance();
}

} // namespace

// --- class ---------------------------------------------------------------------------------

const CBoat::STypeInfo CBoat::kTypeInfo[eBoatTypeCount] = {
    {0, 1.1f, 1.2f, 1.5f, 2.5f, false},  {0, 0.85f, 1.3f, 1.0f, 2.5f, false},
    {1, 0.7f, 1.35f, 1.5f, 2.5f, false}, {2, 0.7f, 1.5f, 1.7f, 2.8f, false},
    {1, 0.4f, 1.6f, 1.7f, 2.8f, false},  {1, 0.9f, 1.3f, 1.5f, 2.8f, false},
    {1, 0.8f, 1.3f, 1.9f, 3.2f, true},   {2, 1.0f, 1.3f, 1.9f, 2.7f, false},
    {2, 0.6f, 1.5f, 2.5f, 3.7f, true},
};

const char* const CBoat::kEffectNames[eFxCount] = {
    "fx_water_tail.pyl",     "fx_water_tail_spray.pyl", "fx_water_tail_reverse.pyl",
    "fx_water_cut.pyl",      "fx_water_cut_shadow.pyl", "fx_water_boat_motor.pyl",
    "fx_water_cut_slow.pyl", "fx_water_boat_idle.pyl",  "fx_water_boat_ripple.pyl",
};

// cacheCues uses an EEngineCue value as the index here, so the names must stay in the enum's
// order.
const char* const CBoat::kEngineCueNames[eEngineCueCount] = {
    "boatMotorIdle",   "boatMotorStart",   "boatMotorStop",    "boatMotorRPMLow",
    "boatMotorRPMMed", "boatMotorRPMHigh", "boatMotorReverse",
};

int CBoat::fileVersion = 1;
static void* createBoat() {
    return new CBoat;
}
CEntityClassType CBoat::registryEntry("CBoat", &createBoat, &CBoat::fileVersion, 1,
                                      &CVehicleBase::registryEntry, sizeof(CBoat));

void CBoat::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    // Both properties are reached by offset, so playerOwned must stay a bool and boatType an int
    // unless these entries change too.
    t.add(P::eDataTypeBool, "Player Owned", "m_bPlayerOwned", ENTITY_MEMBER_OFFSET(CBoat, playerOwned), true,
          1);
    t.add(P::eDataTypeInt, "Boat Type", "m_eBoatType", ENTITY_MEMBER_OFFSET(CBoat, boatType), true, 4);
    VeskaVirtualMachine::exportClass("CBoat", "CVehicleBase", -1);
}

CBoat::CBoat() {
    def.engine.setOwner(&def);
    // The base class has a pointer of the same name; aiming it at this object's own def lets base
    // code use the boat's tuning. The pointer is into the object itself, so a copied boat would
    // still point at the first one's def.
    CVehicleBase::def = &def;
    seatTag = "Seat";
    model.setModelName("SKELETAL\\BOAT.bfm");
}

CBoat::~CBoat() {
    stopProcessingSounds();
}

// setupODE passes boatType on as it is, so an unknown type has to get an answer here: an engine of
// the usual height with no width or length.
CVector CBoat::getEngineSize(EBoatType type) {
    if (type < eBoatType0 || type >= eBoatTypeCount) return {0.0f, kEngineHeight, 0.0f};
    return {kTypeInfo[type].engineX, kEngineHeight, kTypeInfo[type].engineZ};
}

// --- seats and speeds ----------------------------------------------------------------------

bool CBoat::setDriver(CActor* driver, EBoatState s) {
    if (!driver) {
        SetState(eBoatStopping);
        return true;
    }
    if (!CVehicleBase::setDriver(driver)) return false;
    SetState(s);
    def.engine.prepare(nullptr);
    return true;
}

bool CBoat::setFishing(CActor* angler, int seat) {
    if (!angler || seat < 0 || seat >= static_cast<int>(sizeof fishingSeatTags / sizeof fishingSeatTags[0]) ||
        !fishingSeatTags[seat])
        return false;
    attachActorToTag(angler, fishingSeatTags[seat], false);
    return true;
}

bool CBoat::setClaiming(CActor* angler) {
    if (!angler) return false;
    attachActorToTag(angler, "Claiming", false);
    return true;
}

// Clears the commands only; boatState and the body's velocity stay, so a moving boat goes on until
// its forces slow it.
void CBoat::stopBoat() {
    def.setAccelerationAnalog(0.0f, 0.0f, setupState, 0.0f);
    def.setSteeringAnalog(0.0f, setupState, 0.0f);
}

// The vertical part is left out, so bobbing on the water doesn't count as speed.
float CBoat::GetSpeedSq() const {
    if (!body) return 0.0f;
    const float* v = body->linearVel;
    return v[0] * v[0] + v[2] * v[2];
}

// Horizontal speed with the sign of the forward part: a velocity of 3 and 4 gives 5 ahead or -5
// astern. Pure sideways drift counts as negative. At rest the result is -0, which still equals 0
// in comparisons.
float CBoat::GetSpeed() const {
    const float s = std::sqrt(GetSpeedSq());
    return GetForwardSpeed() <= 0.0f ? -s : s;
}

// Projects the velocity on the boat's forward axis. R[2] is that axis's x part; R[0] serves as its
// z part, which holds exactly when the hull is turned by heading alone.
float CBoat::GetForwardSpeed() const {
    if (!body) return 0.0f;
    const float* v = body->linearVel;
    const float* R = body->rotation;
    return v[0] * R[2] + v[2] * R[0];
}

// --- catalogue -----------------------------------------------------------------------------

void CBoat::switchBoat(CItemBoat* item) {
    if (!item) return;
    model.setModelName(item->getModelName());
    DynamicString error;
    CStrList warnings;
    model.cache(error, warnings, false);
    def.engine.prepare(item);
    def.waterlineOffset = waterlineOffset;
}

void CBoat::getBoat() {
    if (boatType < eBoatType0 || boatType >= eBoatTypeCount) return;
    CItem* item = nullptr;
    if (gInvManager) {
        const int shop = gInvManager->getSystemIndex("Shop");
        const int boats = gInvManager->getInventoryIndex(shop, "Boats");
        const int i = gInvManager->getItemIndex(shop, boats, kBoatNames[boatType]);
        item = gInvManager->getItem(shop, boats, i);
    }
    // The table's values apply even when the shop has no such item; in that case just the model
    // and engine stay as they were.
    const STypeInfo& info = kTypeInfo[boatType];
    engineSoundIndex = info.engineSoundIndex;
    waterlineOffset = info.waterlineOffset;
    floatOffset = info.floatOffset;
    def.waterlineOffset = waterlineOffset;
    if (item && item->getKind() == eItemBoat) switchBoat(static_cast<CItemBoat*>(item));
}

// --- set-up --------------------------------------------------------------------------------

bool CBoat::setup(String& error, CStrList& warnings) {
    // The player's boat, and any boat in race mode, takes its type from the garage's active boat
    // by name. If no name matches, the placed type stays. This comes before getBoat because
    // getBoat reads boatType.
    if ((playerOwned || (gGame && gGame->getGameMode() == eGameModeRace)) && gInvManager) {
        CItem* active = gInvManager->getActiveItem("Garage", "Boats");
        if (active && active->getKind() == eItemBoat) {
            for (int type = 0; type < eBoatTypeCount; ++type) {
                if (__qel_stricmp(active->getName(), kBoatNames[type]) == 0) {
                    boatType = type;
                    break;
                }
            }
        }
    }
    getBoat();
    if (!CVehicleBase::setup(error, warnings)) return false;
    // The fishing sweep is required of the player's boat alone; other boats set up without it.
    if (playerOwned && !findAnimationVariables(error, warnings)) return false;
    if (model.hasSkeleton()) {
        const CSkeleton* skeleton = model.getSkeletonPtr();
        char scratch[256];
        // The results aren't checked here; setAnimation and animateEngine skip negative indices.
        trollingAnimation = skeleton->findAnimationByName("boat_trolling", scratch);
        trollingUpAnimation = skeleton->findAnimationByName("boat_trolling_up", scratch);
        aimingAnimation = skeleton->findAnimationByName("m_angler_aiming", scratch);
        engineBone = skeleton->findBoneByName("Bone_Engine_Back", scratch);
        steeringBone = skeleton->findBoneByName("Bone_Steering", scratch);
        propellerBone = skeleton->findBoneByName("Bone_Back_Propeller", scratch);
    }
    for (FxData& fx : effects) fx.Cache(warnings);
    cacheCues(warnings);
    actorFlags |= 0x400u | 0x20u;
    lastStuckCheckPos = pos.get();
    return true;
}

void CBoat::cacheCues(CStrList& warnings) {
    for (int i = 0; i < eEngineCueCount; ++i) engineCues[i].cache(kEngineCueNames[i], warnings);
    trollingMotorCue.cache("motorboat_troll_loop", warnings);
    wakeCue.cache("motorboat_wake_loop", warnings);
    waveSlapCue.cache("lake_waveslapping_light_loop", warnings);
    collisionCue.cache("boat_collision", warnings);
}

bool CBoat::findAnimationVariables(String& errors, CStrList&) {
    fishingSweep =
        model.hasSkeleton() ? model.getSkeletonPtr()->getVariableDefByName("FishingSweep") : nullptr;
    if (fishingSweep) return true;
    errors.printf("%s missing animation blending variable %s", model.getModelName(), "FishingSweep");
    return false;
}

void CBoat::processAnimationVariables(float) {
    if (fishingSweep) model.varContext.set(fishingSweep, fishingSeatTurn);
}

void CBoat::setupBasedOnModel() {
    const CBoundingBox3D& box = model.getModelPtr() ? model.getGoodBoundingBox() : boundingBox;
    hullMin = box.min;
    hullMax = box.max;
    const CVector& m = hullMin;
    const CVector& M = hullMax;
    const float y0 = m.y - 1.5f;
    // Moves the points inwards by a quarter of the width plus 1: a hull 8 wide gets them 3 in from
    // each side, 2 apart.
    const float inset = 0.25f * (M.x - m.x) + 1.0f;
    const CVector at[CBoatSuspension::kPoints] = {
        {m.x + inset, y0, M.z - 2.0f},
        {M.x - inset, y0, M.z - 2.0f},
        {m.x + inset, y0, m.z + 2.0f},
        {M.x - inset, y0, m.z + 2.0f},
    };
    for (int i = 0; i < CBoatSuspension::kPoints; ++i) {
        CBoatWheel& p = def.hull.points[i];
        p.attachment = p.reference = p.location = at[i];
    }
    def.calibrate(getMass(), 32.174f);
}

// --- body and collision boxes --------------------------------------------------------------

void CBoat::computeHullBoxes(const CVector& S, const CVector& C, const CVector& E, SHullBox out[kGeomCount]) {
    // Takes off the 2 that setupODE adds to S.y, so that the boxes have the bounding box's own
    // height.
    const float h = S.y - 2.0f;
    SHullBox& hull = out[0];
    hull.size = CVector(S.x, h, 0.6f * S.z - 0.4f * E.z);
    hull.centre = CVector(C.x, C.y, C.z - 0.2f * S.z + 0.35f * E.z);
    hull.heading = 0.0f;
    // The two sides are turned 18 degrees in opposite directions, to slant the hull's flanks at
    // the bow.
    const CVector side(S.x / 3.6f, h, 0.77f * 0.4f * S.z);
    out[1] = {side, CVector(C.x - 0.9f * side.x, C.y, C.z + 0.8f * side.z), 0.3141593f};
    out[2] = {side, CVector(C.x + 0.9f * side.x, C.y, C.z + 0.8f * side.z), -0.3141593f};
    // A square block turned 45 degrees, so that one corner points ahead as the nose.
    const CVector point(0.4f * S.x, h, 0.4f * S.x);
    out[3] = {point, CVector(C.x, C.y, C.z + 0.5f * S.z - 0.57f * point.z), 0.7853982f};
    out[4] = {CVector(hull.size.x, hull.size.y, 0.1f),
              CVector(C.x, C.y, hull.centre.z - 0.5f * hull.size.z + 0.05f), 0.0f};
    const CVector keel(S.x / 3.0f, h, S.z / 3.0f);
    out[5] = {keel, CVector(C.x, C.y, C.z + 0.5f * keel.z), 0.0f};
    out[6] = {E, CVector(C.x, C.y, C.z - (0.5f * S.z - 0.5f * E.z)), 0.0f};
}

void CBoat::setupODE() {
    killODE();
    CBoundingBox3D box = model.getModelPtr() ? model.getGoodBoundingBox() : boundingBox;
    if (boatType >= 0 && boatType < eBoatTypeCount && kTypeInfo[boatType].topLowered)
        box.max.y -= kLoweredTop;
    setBoundingBox(box);
    CVector S = box.max - box.min;
    S.y += 2.0f;
    const CVector C = (box.min + box.max) * 0.5f;
    SHullBox boxes[kGeomCount];
    computeHullBoxes(S, C, getEngineSize(static_cast<EBoatType>(boatType)), boxes);
    // On failure there is no body; the speed getters and ProcessControls test for that.
    if (!buildHullGeoms(boxes)) return;

    Mass mass;
    MassSetBoxTotal(&mass, setupState.mass, S.x, S.y, S.z);
    body = BodyCreate(gPhysics->world);
    BodySetMass(body, &mass);
    attachHullGeoms();
    BodySetActor(body, this);
    // The matrix has rows of four, so 0, 5 and 10 are the diagonal.
    setupState.inertia = CVector(body->mass.I[0], body->mass.I[5], body->mass.I[10]);
    // buildHullGeoms has filled centreOfMassOffset by now. A body's position is its centre of
    // mass, hence the shift from the actor's own position.
    const CVector at = pos.get() + CVector(0.0f, centreOfMassOffset.y, 0.0f);
    BodySetPosition(body, at.x, at.y, at.z);
    const CMatrix& R = dirMat;
    const float rotation[12] = {R.m0, R.m1, R.m2, 0.0f, R.m3, R.m4, R.m5, 0.0f, R.m6, R.m7, R.m8, 0.0f};
    BodySetRotation(body, rotation);
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    onSimEnabled(true);
}

// --- per frame -----------------------------------------------------------------------------

void CBoat::process(float dt) {
    CVehicleBase::process(dt);
    if (playerOwned) {
        processAnimationVariables(dt);
        // Physics skips a disabled body, so the player's is woken each frame.
        if (body && !BodyIsEnabled(body)) BodyEnable(body);
        if (model.getModelPtr()) {
            model.advance(dt);
            model.poseToAnimation();
        }
    }
    const CVector hull = hullMax - hullMin;
    const float drop = std::fabs(GetSpeed()) < kSlowFloatSpeed ? kSlowFloatDrop : 0.0f;
    makeBoxFloat(body, CVector(hull.x, hull.y * 0.3f, hull.z), pos.get(), kFloatDampingRatio,
                 floatOffset - drop);

    float engineHeading = 0.0f;
    // Relies on idling, forward and reverse being consecutive in the enum. In other states the
    // engine isn't turned and the effects get a heading of 0.
    if (boatState >= eBoatIdling && boatState <= eBoatReverse) engineHeading = animateEngine(dt);
    processEffects(engineHeading);

    if (stuckTimer > 0.0f) {
        def.headingResistance = kBuoyResistance;
        stuckTimer -= dt;
    } else {
        def.headingResistance = 0.0f;
    }
    // hitBoat sets the timer and the vector. While time remains the force is passed on; the first
    // call after it has run out clears both copies, so the boat isn't pushed for ever.
    if (pushTimer > 0.0f) {
        def.pushForce = pushVector;
        pushTimer = max(0.0f, pushTimer - dt);
    } else if (pushVector.x != 0.0f || pushVector.y != 0.0f || pushVector.z != 0.0f) {
        pushVector = def.pushForce = CVector(0.0f, 0.0f, 0.0f);
    }
    timeSinceLastHit += dt;
}

float CBoat::animateEngine(float dt) {
    engineAngle += kEngineFollow * (def.getSteer() - engineAngle);
    const float heading = -kBoatPi / 6.0f * engineAngle;
    if (model.getModelPtr() && engineBone >= 0) {
        model.setBoneOrientInBodySpace(engineBone, euler2quat_L2P(CEulerAngles(0.0f, heading, 0.0f)));
        if (steeringBone >= 0) {
            CEulerAngles a = quat2euler_L2P(model.getBoneOrientInParentBoneSpace(steeringBone));
            // Only bank is replaced, up to 45 degrees, so the steering bone keeps its pitch and
            // heading from the pose.
            a.bank = -kBoatPi / 4.0f * engineAngle;
            model.setBoneOrientInParentBoneSpace(steeringBone, euler2quat_L2P(a));
        }
    }
    rotateEngineCollisionGeom(CEulerAngles(0.0f, heading, 0.0f));
    // Full throttle makes 8 turns a second; a dt of 1/60 adds about -0.84 radians.
    propellerAngle += dt * (-16.0f * kBoatPi) * def.getThrottle();
    if (propellerAngle <= -2.0f * kBoatPi) propellerAngle += 2.0f * kBoatPi;
    // The orientation is in body space, so the propeller has to repeat the engine's heading as
    // well as its own spin.
    if (model.getModelPtr() && propellerBone >= 0)
        model.setBoneOrientInBodySpace(propellerBone,
                                       euler2quat_L2P(CEulerAngles(0.0f, heading, propellerAngle)));
    return heading;
}

// Chooses one of three sets by speed and state: fast ahead, fast astern, or everything else. Each
// branch ends the other branches' effects, so a change of state leaves none behind. Speeds of 5
// ft/s or less count as slow.
void CBoat::processEffects(float engineHeading) {
    const float heading = orient.get().heading;
    CVector P = pos.get();
    P.y = gWater->getDynamicHeight(&P);
    const CEulerAngles A(0.0f, heading + kBoatPi / 2.0f, 0.0f);
    const CEulerAngles Ae(0.0f, heading + engineHeading, 0.0f);
    const float s = GetSpeed();
    const float vmax = kMphToFps * def.getMaxSpeed();
    const float engineZ =
        model.getModelPtr() && engineBone >= 0 ? model.getBoneOrgInBodySpace(engineBone).z : 0.0f;
    CVector T = dirMat.xformB2I(CVector(0.0f, 0.0f, engineZ - 4.5f));
    T.y = -0.38f;
    // The bow point rises with speed: its height is -4 at rest, -2 at half speed and 0 at full
    // speed. A maximum of 0 would divide by zero, so it gives 0.
    CVector B = dirMat.xformB2I(
        CVector(0.0f, vmax != 0.0f ? 4.0f * (s - vmax) / vmax : 0.0f, 0.5f * boundingBox.max.z));
    if (s < -kWakeSpeed) B.y = -0.38f;
    const CVector tail = (s < -kWakeSpeed ? B : T) + P;
    auto release = [this](std::initializer_list<EEffect> list) {
        for (EEffect e : list)
            if (effects[e].IsActive()) effects[e].Kill(false);
    };
    auto ensure = [this](EEffect e, const CVector& at, const CEulerAngles& a) {
        if (!effects[e].IsActive()) effects[e].Start(at, a);
    };
    if (s > kWakeSpeed && boatState == eBoatForward) {
        ensure(eFxCut, P, A);
        ensure(eFxCutShadow, P, A);
        ensure(eFxTail, P, Ae);
        ensure(eFxTailSpray, P, Ae);
        ensure(eFxMotor, P, A);
        release({eFxTailReverse, eFxIdle, eFxRipple});
        const CVector bow = B + P;
        // With the water at height 0 and the hull level, this holds above half the top speed; at
        // or below that the shadow is ended.
        if (bow.y > -2.0f) {
            if (effects[eFxCutShadow].IsActive())
                effects[eFxCutShadow].Process(nullptr, A, CVector(bow.x, -1.3f, bow.z), false);
        } else {
            release({eFxCutShadow});
        }
        effects[eFxTail].Process(nullptr, A, tail, false);
        effects[eFxTailSpray].Process(nullptr, A, tail, false);
        effects[eFxCut].Process(nullptr, A, bow, false);
        effects[eFxMotor].Process(nullptr, Ae, T + P, false);
    } else if (s < -kWakeSpeed && boatState == eBoatReverse) {
        ensure(eFxTailReverse, P, CEulerAngles(0.0f, heading - kBoatPi / 2.0f, 0.0f));
        release({eFxTail, eFxTailSpray, eFxMotor, eFxCut, eFxCutShadow, eFxIdle, eFxRipple});
        effects[eFxTailReverse].Process(nullptr, CEulerAngles(0.0f, heading - kBoatPi / 2.0f, 0.0f), tail,
                                        false);
    } else {
        release({eFxTail, eFxTailSpray, eFxTailReverse, eFxCut, eFxCutShadow, eFxMotor});
        const CVector low = P - CVector(0.0f, 1.17f, 0.0f);
        // At rest the engine decides: off or trolling shows the ripple, other states the idle
        // effect. Moving slowly shows neither.
        if (s == 0.0f) {
            const bool still = boatState == eBoatOff || boatState == eBoatTrolling;
            const EEffect on = still ? eFxRipple : eFxIdle;
            release({still ? eFxIdle : eFxRipple});
            ensure(on, low, A);
        } else {
            release({eFxIdle, eFxRipple});
        }
    }
}

// --- controls ------------------------------------------------------------------------------

namespace {

// The acceleration command of the driving controls: forward from the first
// control, reverse from the second.
float accelerationFrom(SControlInstance& c, bool analog, int forwardControl, int reverseControl) {
    const float forward = c.getControlState(forwardControl);
    const float reverse = c.getControlState(reverseControl);
    if (analog) {
        if (forward > 0.1f || reverse < -0.1f) {
            const float a = -forward;
            if (a != 0.0f) return a;
            if (reverse > 0.0f) return -reverse;
        }
        return 0.0f;
    }
    // Forward wins when both buttons are held; reverse alone gives a negative value.
    if (forward != 0.0f) return forward;
    if (reverse > 0.0f) return -reverse;
    return 0.0f;
}

float buttonSteering(SControlInstance& c) {
    float st = 0.0f;
    if (c.isPressed(eControlSteerLeft)) st = -1.0f;
    if (c.isPressed(eControlSteerRight)) st = 1.0f;
    return st;
}

} // namespace

void CBoat::ProcessControls(float dt) {
    if (boatState < eBoatIdling || boatState > eBoatTrolling) return;
    if (body) BodyEnable(body);
    if (!gGame) return;
    SControlInstance& c = *gGame->getLocalPlayerLogicalControls();
    const bool analog = gGame->usingDefaultController;
    float st = 0.0f;
    if (analog) {
        const float steerAxis = c.getControlState(eControlSteer);
        if (steerAxis > 0.1f || steerAxis < -0.1f) st = steerAxis;
    } else {
        st = buttonSteering(c);
    }
    switch (boatState) {
    case eBoatForward:
    case eBoatReverse: {
        const float a = accelerationFrom(c, analog, eControlThrottleForward, eControlThrottleReverse);
        def.setAccelerationAnalog(a, 0.0f, setupState, dt);
        // Read after the acceleration is set, so the throttle tested is this frame's. Below 1 ft/s
        // with no throttle the boat idles; otherwise the sign of the speed picks forward or
        // reverse, and a speed of exactly 0 keeps the state.
        const float speed = GetSpeed();
        if (std::fabs(speed) < 1.0f && def.getThrottle() == 0.0f)
            SetState(eBoatIdling);
        else if (speed > 0.0f)
            SetState(eBoatForward);
        else if (speed < 0.0f)
            SetState(eBoatReverse);
        break;
    }
    case eBoatTrolling: {
        // In this state steering needs a non-zero seatTurnLimit and thrust a non-zero
        // castDistanceLimit; buttons drive with the move controls instead of the throttle.
        st = 0.0f;
        if (seatTurnLimit) st = analog ? c.getControlState(eControlSteer) : buttonSteering(c);
        float a = 0.0f;
        if (castDistanceLimit)
            a = analog ? accelerationFrom(c, true, eControlThrottleForward, eControlThrottleReverse)
                       : accelerationFrom(c, false, eControlMoveUp, eControlMoveDown);
        def.setAccelerationAnalog(a, 0.0f, setupState, dt);
        // Slot 0, which idling uses for the engine, carries the trolling motor's loop here. It
        // runs while either command is given and follows the boat.
        if (st != 0.0f || a != 0.0f) {
            if (!engineSlots[0].isActive())
                engineSlots[0] = trollingMotorCue.start(pos.get(), this, nullptr, engineSoundIndex, 0);
            else
                engineSlots[0].setPosition(pos.get());
        } else if (engineSlots[0]) {
            stopAndRelease(engineSlots[0]);
        }
        break;
    }
    case eBoatIdling:
        // The reverse control is negative on the analogue controller and positive on buttons, so
        // the two branches test opposite signs.
        if (analog) {
            if (c.getControlState(eControlThrottleForward) > 0.0f)
                SetState(eBoatForward);
            else if (c.getControlState(eControlThrottleReverse) < 0.0f)
                SetState(eBoatReverse);
        } else {
            if (c.getControlState(eControlThrottleForward) > 0.0f)
                SetState(eBoatForward);
            else if (c.getControlState(eControlThrottleReverse) > 0.0f)
                SetState(eBoatReverse);
        }
        break;
    default:
        break;
    }
    def.setSteeringAnalog(st, setupState, dt);
}

// --- states and sounds ---------------------------------------------------------------------

HSoundInstance CBoat::startEngineCue(EEngineCue cue) {
    return engineCues[cue].start(pos.get(), this, nullptr, engineSoundIndex, 0);
}

void CBoat::setAnimation(int animation) {
    if (animation < 0 || !model.getModelPtr()) return;
    CAnimInfo info;
    info.animation = animation;
    info.startFrame = 0.0f;
    info.tweenTime = -1.0f;
    model.setAnimation(info);
}

void CBoat::SetState(int s) {
    // Asking for the present state does nothing, so callers may ask each frame without restarting
    // sounds.
    if (s == boatState) return;
    switch (s) {
    case eBoatStartingFromTrolling:
        def.setAccelerationAnalog(0.0f, 0.0f, setupState, 0.0f);
        fishingSeatTurn = 0.0f;
        if (trollingUpAnimation > 0) setAnimation(trollingUpAnimation);
        [[fallthrough]];
    case eBoatStarting:
        fishingSeatTurn = 0.0f;
        if (soundsActive) oneShot = startEngineCue(eCueStart);
        break;
    case eBoatIdling:
        def.setAccelerationAnalog(0.0f, 0.0f, setupState, 0.0f);
        for (int i = 1; i < 4; ++i) engineSlots[i].stop(false);
        // The idle loop in slot 0 keeps playing under forward and reverse, so it is started just
        // when missing.
        if (!engineSlots[0].isActive() && soundsActive) engineSlots[0] = startEngineCue(eCueIdle);
        wakeLoop.stop(false);
        if (!waveSlapLoop.isActive() && playerOwned)
            waveSlapLoop = waveSlapCue.start(pos.get(), this, nullptr, 0, 0);
        break;
    case eBoatForward:
        fishingSeatTurn = 0.0f;
        if (soundsActive) {
            // Slot 1 is shared by the low engine sound and the reverse sound, so it is restarted;
            // it might hold the other one.
            engineSlots[1].stop(false);
            engineSlots[1] = startEngineCue(eCueRPMLow);
            if (!engineSlots[2].isActive()) engineSlots[2] = startEngineCue(eCueRPMMed);
            if (!engineSlots[3].isActive()) engineSlots[3] = startEngineCue(eCueRPMHigh);
            // Silent at first; processBlend raises each volume from the next ProcessSounds on.
            for (int i = 1; i < 4; ++i) engineSlots[i].setVolume(0.0f);
            if (!wakeLoop.isActive()) wakeLoop = wakeCue.start(pos.get(), this, nullptr, 0, 0);
            waveSlapLoop.stop(false);
        }
        break;
    case eBoatReverse:
        fishingSeatTurn = 0.0f;
        if (soundsActive) {
            engineSlots[1].stop(false);
            engineSlots[1] = startEngineCue(eCueReverse);
            engineSlots[1].setVolume(0.0f);
            if (!wakeLoop.isActive()) wakeLoop = wakeCue.start(pos.get(), this, nullptr, 0, 0);
            waveSlapLoop.stop(false);
        }
        break;
    case eBoatTrolling:
        if (playerOwned) {
            setAnimation(aimingAnimation);
            if (!waveSlapLoop.isActive()) waveSlapLoop = waveSlapCue.start(pos.get(), this, nullptr, 0, 0);
        }
        break;
    case eBoatStoppingIntoTrolling:
        fishingSeatTurn = 0.0f;
        setAnimation(trollingAnimation);
        wakeLoop.stop(false);
        // Going over to trolling also shuts the main engine down, so the stopping work is shared.
        [[fallthrough]];
    case eBoatStopping:
        for (HSoundInstance& slot : engineSlots) stopAndRelease(slot);
        oneShot = startEngineCue(eCueStop);
        def.setAccelerationAnalog(0.0f, 0.0f, setupState, 0.0f);
        break;
    default:
        break;
    }
    boatState = s;
}

void CBoat::ProcessSounds(float dt, float, float) {
    // With no sounds there is nothing to time the passing states by, so they end at once.
    if (!soundsActive) {
        if (boatState == eBoatStarting || boatState == eBoatStartingFromTrolling)
            SetState(eBoatIdling);
        else if (boatState == eBoatStopping)
            SetState(eBoatOff);
        else if (boatState == eBoatStoppingIntoTrolling)
            SetState(eBoatTrolling);
        return;
    }
    switch (boatState) {
    case eBoatStarting:
    case eBoatStartingFromTrolling:
        // A sound that has ended or never started counts as done, so the state can't hang on it. A
        // start sound of 4 seconds hands over after 3.
        if (!oneShot.isActive() ||
            oneShot.getPlaybackTime() > kStartPlayedShare * oneShot.getLengthInSeconds())
            SetState(eBoatIdling);
        break;
    case eBoatStopping:
        if (!oneShot.isActive()) SetState(eBoatOff);
        break;
    case eBoatStoppingIntoTrolling:
        if (!oneShot.isActive()) SetState(eBoatTrolling);
        break;
    case eBoatTrolling:
        if (!gPlayerAngler || gPlayerAngler->state != CAngler::eAnglerTrolling) engineSlots[0].stop(false);
        break;
    case eBoatIdling:
    case eBoatForward:
    case eBoatReverse: {
        for (HSoundInstance& slot : engineSlots) slot.setPosition(pos.get());
        // Idling blends one sound, reverse two and forward four. Ahead, three quarters of b come
        // from speed and one from throttle: half the top speed at full throttle gives 0.625.
        float b = 0.0f;
        int n = 1;
        if (boatState == eBoatReverse) {
            b = 1.0f;
            n = 2;
        } else if (boatState == eBoatForward) {
            const float top = def.getMaxSpeed();
            b = 0.25f * (3.0f * (GetSpeed() * kFpsToMph) / top + def.getThrottle());
            n = 4;
        }
        b = limit(0.0f, b, 1.0f);
        engineSoundBlender.processBlend(dt, 1.0f, b, n, &engineSlots[0], &engineSlots[1], &engineSlots[2],
                                        &engineSlots[3]);
        if (wakeLoop.isActive()) wakeLoop.setPosition(pos.get());
        break;
    }
    default:
        break;
    }
}

void CBoat::startProcessingSounds() {
    if (soundsActive) return;
    soundsActive = true;
    // Brings back the sounds of the present state, which SetState won't do because it returns when
    // the state is unchanged.
    switch (boatState) {
    case eBoatIdling:
        if (!engineSlots[0].isActive()) engineSlots[0] = startEngineCue(eCueIdle);
        break;
    case eBoatForward: {
        const EEngineCue cues[3] = {eCueRPMLow, eCueRPMMed, eCueRPMHigh};
        for (int i = 0; i < 3; ++i) {
            if (engineSlots[i + 1].isActive()) continue;
            engineSlots[i + 1] = startEngineCue(cues[i]);
            engineSlots[i + 1].setVolume(0.0f);
        }
        if (!wakeLoop.isActive()) wakeLoop = wakeCue.start(pos.get(), this, nullptr, 0, 0);
        break;
    }
    case eBoatReverse:
        engineSlots[1] = startEngineCue(eCueReverse);
        engineSlots[1].setVolume(0.0f);
        if (!wakeLoop.isActive()) wakeLoop = wakeCue.start(pos.get(), this, nullptr, 0, 0);
        break;
    case eBoatStarting:
        oneShot = startEngineCue(eCueStart);
        break;
    case eBoatStopping:
        oneShot = startEngineCue(eCueStop);
        break;
    default:
        break;
    }
    if (waveSlapLoop.isActive()) waveSlapLoop.setPosition(pos.get());
}

void CBoat::stopProcessingSounds() {
    if (!soundsActive) return;
    soundsActive = false;
    for (HSoundInstance& slot : engineSlots) stopAndRelease(slot);
    stopAndRelease(wakeLoop);
    stopAndRelease(waveSlapLoop);
    oneShot.stop(false);
}

float EngineSoundBlender::EngineThrottleLagger::lagThrottle(float target, float dt) {
    value = lag(target, kRate, value, dt);
    return value;
}

// Spreads count sounds evenly over 0 to 1 and sets each volume by the distance of the smoothed
// value from its centre. Pass at least count pointers to HSoundInstance, or kMaxInstances if that
// is fewer; null ones are passed over.
void EngineSoundBlender::processBlend(float dt, float width, float value, int count, ...) {
    const float t = lagger.lagThrottle(std::fabs(value), dt);
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count && i < kMaxInstances; ++i) {
        HSoundInstance* instance = va_arg(args, HSoundInstance*);
        const float centre = (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        const float n = static_cast<float>(count);
        // With four sounds and width 1, the centres are 0.125, 0.375, 0.625 and 0.875. At t =
        // 0.625 the volumes are 0, 0.5, 1 and 0.5. A single sound at t = 0 gets 1, so idling is at
        // full volume.
        volumes[i] = limit(0.0f, 1.0f - (n * std::fabs(t - centre) - 0.5f) / width, 1.0f);
        pitches[i] = 1.0f + kPitchSlope * (t - centre);
        if (instance) instance->setVolume(volumes[i]);
    }
    va_end(args);
}

// --- contacts ------------------------------------------------------------------------------

void CBoat::hitBoat(const CVector& v) {
    // Each contact resets the time at the end, so lasting contact gives one push and the next
    // needs a gap of kHitPause.
    if (timeSinceLastHit >= kHitPause) {
        // In the boat's own frame the sideways part is doubled and the lengthwise part halved: (1,
        // 0, 2) becomes (2, 0, 1).
        CVector push = i2b(v);
        push.x *= 2.0f;
        push.z *= 0.5f;
        push.y = 0.0f;
        pushVector = push;
        pushTimer = kPushTime;
        // Must come before the reset below, since it tests timeSinceLastHit itself.
        playCollisionSound();
    }
    timeSinceLastHit = 0.0f;
}

void CBoat::hitBuoy() {
    // Every contact renews the hold; process applies the drag while it lasts.
    stuckTimer = kBuoyHoldTime;
    if (timeSinceLastHit >= kBuoySoundPause) playCollisionSound();
    timeSinceLastHit = 0.0f;
}

void CBoat::playCollisionSound() {
    if (this != playersBoat() || timeSinceLastHit < kCollisionSoundPause) return;
    collisionCue.start(pos.get(), this, nullptr, 0, 0);
}

void CBoat::doStuckCheck(dxGeom* geom) {
    if (this != playersBoat()) return;
    bool bow = false, stern = false;
    for (int i = 0; i < bowGeoms.count; ++i) bow = bow || bowGeoms[i] == geom;
    for (int i = 0; i < sternGeoms.count; ++i) stern = stern || sternGeoms[i] == geom;
    if (bow)
        ++bowHits;
    else if (stern)
        ++sternHits;
    // Contacts are counted while each is near the one before it; lastStuckCheckPos moves on at
    // every call. A contact further off clears both counts, and the hint needs more than
    // kStuckHits at both ends.
    const CVector here = pos.get();
    if (here.distanceSqTo(lastStuckCheckPos) < kStuckDistance * kStuckDistance) {
        if (bowHits > kStuckHits && sternHits > kStuckHits) {
            if (gGame)
                gGame->displayMessage("Try using the trolling motor to finesse your way out of a tough spot.",
                                      3.0f, 0, -1, -1, eTextAlignCenter, true, 0xFFFFFFFFu, nullptr, 0.5f);
            bowHits = sternHits = 0;
        }
    } else {
        bowHits = sternHits = 0;
    }
    lastStuckCheckPos = here;
}

void CBoat::ODENotifyContact(void* context, const dxJointContactGroup* group) {
    if (!context || !group) return;
    CBoat& boat = *static_cast<CBoat*>(context);
    CActor* a = group->geom1 ? GeomGetActor(group->geom1) : nullptr;
    CActor* b = group->geom2 ? GeomGetActor(group->geom2) : nullptr;
    if (isBoat(a) && isBoat(b)) {
        CBoat& A = *static_cast<CBoat*>(a);
        CBoat& B = *static_cast<CBoat*>(b);
        CVector d = A.pos.get() - B.pos.get();
        d.y = 0.0f;
        d.normalize();
        const float share = std::fabs(A.GetSpeed()) / (kMphToFps * A.def.getMaxSpeed()) +
                            std::fabs(B.GetSpeed()) / (kMphToFps * B.def.getMaxSpeed());
        // Two boats at half their top speeds give a share of 1 and a push of 1.5: the player's
        // boat gets 1.2 and the other 1.8. The share's limits keep the push between 0.6 and 2.25.
        d = d * (limit(0.4f, share, 1.5f) * 1.5f);
        const CBoat* player = playersBoat();
        A.hitBoat(d * (&A == player ? 0.8f : 1.2f));
        B.hitBoat(-d * (&B == player ? 0.8f : 1.2f));
        return;
    }
    if ((isBuoy(a) && isBoat(b)) || (isBoat(a) && isBuoy(b))) {
        boat.hitBuoy();
        return;
    }
    // What is left is contact with something that has no actor; it is skipped when the player's
    // angler isn't driving.
    if (a && b) return;
    if (gPlayerAngler && gPlayerAngler->state != CAngler::eAnglerDriving) return;
    CVector n(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < group->count; ++i) {
        const float* normal = group->contact(i)->contact.geom.normal;
        // Every normal is flattened and brought to length 1 first, so steep contacts weigh as much
        // as level ones.
        CVector each(normal[0], 0.0f, normal[2]);
        each.normalize();
        n += each;
    }
    n.normalize();
    // At least 0.2, so a slow bump still gives a push of 0.5; top speed gives 2.5.
    const float k = max(std::fabs(boat.GetSpeed()) / (kMphToFps * boat.def.getMaxSpeed()), 0.2f);
    boat.doStuckCheck(group->geom1);
    boat.hitBoat(n * (k * 2.5f));
}

void CBoat::disableDrifterCollision() {
    pushTimer = 0.0f;
    pushVector = def.pushForce = CVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < hullGeomCount(); ++i) {
        dxGeom* g = hullGeom(i);
        // Clears the one bit and keeps the others, so the geom's other collisions stay.
        GeomSetCollideBits(g, GeomGetCollideBits(g) & ~kDrifterCollideBit);
    }
}

void CBoat::rotateEngineCollisionGeom(const CEulerAngles& angles) {
    // The count is tested first because hullGeom reads geoms without a null test.
    dxGeom* engine = hullGeomCount() > 6 ? hullGeom(6) : nullptr;
    if (!engine || !engine->transform) return;
    CMatrix R;
    R.genMatrix(angles);
    matrixToOdeRotation(R, engine->transform->localRotation);
    const float* p = engine->transform->localPosition;
    GeomSetTransformPosition(engine, 0.2f * engineAngle, p[1], p[2]);
}

// --- the hull's geoms ---------------------------------------------------------------------

bool CBoat::buildHullGeoms(const SHullBox* boxes) {
    SGeomInfo infos[kGeomCount];
    for (int i = 0; i < kGeomCount; ++i) {
        SGeomInfo& g = infos[i];
        g.setDefaults();
        g.kind = eGeomTypeBox;
        g.centre = boxes[i].centre;
        g.size = boxes[i].size;
        g.rotation.genMatrix(CEulerAngles(0.0f, boxes[i].heading, 0.0f));
        g.material = eGeomMaterialSlick;
    }
    geoms = new CGeomContainer;
    char error[kGeomErrorSize] = {};
    // Also writes centreOfMassOffset, which setupODE uses to place the body.
    if (!geoms->setup(kGeomCount, infos, nullptr, CPhysics::convertLbsToMass(kHullMassLbs), kCategoryBits,
                      kCollideBits, &centreOfMassOffset, error)) {
        OSReport("%s: no hull geoms: %s\n", getName(), error);
        delete geoms;
        geoms = nullptr;
        return false;
    }
    geoms->setNotifyContactCallback(&CBoat::ODENotifyContact);
    geoms->setNotifyContext(this);
    geoms->setActor(this);
    geoms->setMaterial(eGeomMaterialSlick);
    geoms->setGroundType(kGroundTypeWater);
    return true;
}

void CBoat::attachHullGeoms() {
    if (!geoms) return;
    geoms->setBody(body);
    geoms->setActor(this);
    geoms->setMaterial(eGeomMaterialDefault);
    // Emptied first so that a repeated setup doesn't list geoms twice.
    bowGeoms.empty();
    sternGeoms.empty();
    // These indices follow the order in computeHullBoxes. The main hull and the keel are in
    // neither list, so contacts on them don't count for the stuck check.
    for (int i : {1, 2, 3}) bowGeoms.add(geoms->getGeom(i));
    for (int i : {4, 6}) sternGeoms.add(geoms->getGeom(i));
}

int CBoat::hullGeomCount() const {
    return geoms ? geoms->getGeomCount() : 0;
}

dxGeom* CBoat::hullGeom(int i) const {
    return geoms->getGeom(i);
}
