// The vehicle actor: set-up, the simulation switch, the per-frame step and
// the two body callbacks of each physics substep.

#include "angler/vehicle_base.h"

#include <cmath>

#include "angler/simmath.h"
#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "entity/veska.h"
#include "core/strlist.h"
#include "physics/rotation.h"
#include "physics/velocity.h"
#include "render/display_list.h"

namespace {

// Null geoms are accepted, so a vehicle whose geoms were not built or are already deleted can
// still be switched.
void enableGeoms(CGeomContainer* geoms, bool on) {
    if (!geoms) return;
    if (on)
        geoms->enable();
    else
        geoms->disable();
}

} // namespace

// --- class ---------------------------------------------------------------------------------

int CVehicleBase::fileVersion = 1;
CEntityClassType CVehicleBase::registryEntry("CVehicleBase", nullptr, &CVehicleBase::fileVersion, 1,
                                             &CActor::registryEntry, sizeof(CVehicleBase));

void CVehicleBase::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CVehicleBase", "CActor", -1);
}

CVehicleBase::CVehicleBase() {
    state.orientation.identity();
    setupState.orientation.identity();
}

CVehicleBase::~CVehicleBase() {
    killODE();
}

// Body and geoms count only while they exist, so the size differs before set-up and after killODE.
int CVehicleBase::getMemorySizeInBytes() const {
    int size = CActor::getMemorySizeInBytes();
    if (body) size += BodyGetSizeInBytes(body);
    return geoms ? size + geoms->getSizeInBytes() : size;
}

// --- set-up and the simulation switch ------------------------------------------------------

bool CVehicleBase::setup(String& error, CStrList& warnings) {
    // The order matters: the model is cached before the concrete vehicle places its points from
    // it, and reset fills the state's pose, mass and inertia before setupODE builds the body. The
    // ready flag comes last, so a failed set-up never sets it.
    if (!CActor::setup(error, warnings)) return false;
    if (!model.cache(error, warnings, false)) return false;
    setupBasedOnModel();
    if (def) def->setOwner(this);
    reset();
    setupODE();
    actorFlags |= kFlagVehicleReady;
    return true;
}

void CVehicleBase::reset() {
    // Refreshes dirMat first, because resetSim copies it into the state.
    computeDirMat();
    resetSim();
    resetPosition = pos.get();
    resetDone = true;
}

void CVehicleBase::resetSim() {
    // A bad position or matrix is skipped, and the state keeps its previous value.
    if (isVectorOk(pos.get())) state.position = pos.get();
    if (!dirMat.isBadRotMatrix()) state.orientation = dirMat;
    state.gravity = 32.0f;
    state.mass = 100.0f;
    // Inertia and centre both come from the bounding box, so it must be final by now. A box from
    // (-1, 0, -2) to (1, 2, 2) has size (2, 2, 4), centre (0, 1, 0) and, at mass 100, moments of
    // about (166.7, 166.7, 66.7).
    const CVector size = boundingBox.max - boundingBox.min;
    state.inertia = calculateMomentOfInertia(state.mass, size);
    state.centreOfGravity = (boundingBox.min + boundingBox.max) * 0.5f;
    const CVector zero(0.0f, 0.0f, 0.0f);
    state.setInertialVelocity(zero);
    state.setBodyVelocity(zero);
    state.setBodyRotationRate(zero);
    if (def) def->flags[4] = 0;
}

// Does nothing until a body exists. Force and torque are cleared before the body is enabled, so
// nothing left over acts on its first step. The notify context has to be a CVehicleBase pointer,
// since both callbacks cast it back to one.
void CVehicleBase::onSimEnabled(bool on) {
    if (!body) return;
    if (on) {
        BodySetForce(body, 0.0f, 0.0f, 0.0f);
        BodySetTorque(body, 0.0f, 0.0f, 0.0f);
        BodyEnable(body);
        enableGeoms(geoms, true);
        if (geoms) geoms->setBody(body);
        BodySetNotifyContext(body, this);
        BodySetNotifyMovedCallback(body, &CVehicleBase::notifyMoved);
        BodySetDerivativeCallback(body, &CVehicleBase::calculateFM);
    } else {
        // Switching off stops the body dead and zeroes the driving commands, so neither old motion
        // nor old throttle returns later. The geoms lose their body but are not disabled here;
        // onEnabled does that.
        BodyDisable(body);
        BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
        if (geoms) geoms->setBody(nullptr);
        if (def) def->resetCommands();
        BodySetNotifyContext(body, nullptr);
        BodySetNotifyMovedCallback(body, nullptr);
        BodySetDerivativeCallback(body, nullptr);
    }
}

// Only the geoms follow the actor's enabled state; the body is switched by onSimEnabled.
void CVehicleBase::onEnabled(bool enabled) {
    CActorBase::onEnabled(enabled);
    enableGeoms(geoms, enabled);
}

// Both pointers are nulled after release, so a second call, such as the destructor's after an
// earlier one, does nothing.
void CVehicleBase::killODE() {
    if (body) {
        BodyDestroy(body);
        body = nullptr;
    }
    delete geoms;
    geoms = nullptr;
}

// True means that a seat tag and a driver were given; the outcome of the attachment itself is not
// checked.
bool CVehicleBase::setDriver(CActor* driver) {
    if (!seatTag || !driver) return false;
    attachActorToTag(driver, seatTag, false);
    return true;
}

void CVehicleBase::setInertialVelocity(const CVector& v) {
    state.setInertialVelocity(v);
}

// --- per frame -----------------------------------------------------------------------------

void CVehicleBase::processSim(float dt) {
    // Here the actor's pose drives the state; in updateStateOfSim the body's does. A bad pose
    // leaves the last good one for the definition to work with.
    if (isVectorOk(pos.get())) state.position = pos.get();
    if (!dirMat.isBadRotMatrix()) state.orientation = dirMat;
    if (def) def->process(state, dt);
}

void CVehicleBase::process(float dt) {
    processSim(dt);
    // The speed stays squared to match kSoundMaxSpeedSq, and vertical motion is left out: a body
    // velocity of (3, 9, 4) gives 25.
    const CVector& v = state.bodyVelocity;
    ProcessSounds(dt, v.x * v.x + v.z * v.z, kSoundMaxSpeedSq);
}

// --- the body callbacks --------------------------------------------------------------------

void CVehicleBase::updateStateOfSim() {
    if (!body) return;
    const float* p = BodyGetPosition(body);
    const CVector position(p[0], p[1], p[2]);
    if (isVectorOk(position)) state.position = position;
    // The rotation is stored as three rows of four floats, so elements 3, 7 and 11 are skipped.
    // The orientation is refreshed before the velocities because i2b turns the rate into body
    // axes.
    const float* R = BodyGetRotation(body);
    CMatrix m;
    m.m0 = R[0], m.m1 = R[1], m.m2 = R[2];
    m.m3 = R[4], m.m4 = R[5], m.m5 = R[6];
    m.m6 = R[8], m.m7 = R[9], m.m8 = R[10];
    if (!m.isBadRotMatrix()) state.orientation = m;
    const float* v = BodyGetLinearVel(body);
    state.setInertialVelocity(CVector(v[0], v[1], v[2]));
    const float* w = BodyGetAngularVel(body);
    const CVector rate(w[0], w[1], w[2]);
    // World and body rates are written together or not at all, so they always describe the same
    // spin.
    if (isVectorOk(rate)) {
        state.inertialRotationRate = rate;
        state.bodyRotationRate = state.i2b(rate);
    }
}

void CVehicleBase::calculateFM(void* context, float* force, float* torque, float dt) {
    // Returning here leaves the caller's force and torque untouched; past this point they start at
    // zero.
    if (!context || dt <= 0.0f) return;
    CVehicleBase& vehicle = *static_cast<CVehicleBase*>(context);
    force[0] = force[1] = force[2] = 0.0f;
    torque[0] = torque[1] = torque[2] = 0.0f;
    CVehicleState& s = vehicle.state;
    vehicle.updateStateOfSim();
    // Clears the accumulators so that this substep's result holds only what the definition adds
    // below.
    s.zeroForceAndMoment();
    // Evaluating a vehicle wakes it.
    if (vehicle.body) BodyEnable(vehicle.body);
    enableGeoms(vehicle.geoms, true);
    if (vehicle.def) vehicle.def->calculateFM(s, dt);
    s.mergeAccumulators(CVehicleState::eMergeInertial);
    // Force and moment are tested separately: a bad one stays at the zero set above while the
    // other still reaches the body.
    if (isVectorOk(s.inertialForce)) {
        force[0] = s.inertialForce.x;
        force[1] = s.inertialForce.y;
        force[2] = s.inertialForce.z;
    }
    s.mergeAccumulators(CVehicleState::eMergeInertial);
    if (isVectorOk(s.inertialMoment)) {
        torque[0] = s.inertialMoment.x;
        torque[1] = s.inertialMoment.y;
        torque[2] = s.inertialMoment.z;
    }
    s.zeroForceAndMoment();
    // Cleared only after the definition has run, so contact flagged since the previous substep is
    // still visible during its evaluation.
    if (vehicle.def) vehicle.def->resetColliding();
}

void CVehicleBase::notifyMoved(void* context) {
    if (context) static_cast<CVehicleBase*>(context)->InternalNotifyMoved();
}

void CVehicleBase::InternalNotifyMoved() {
    if (!body) return;
    const float* p = BodyGetPosition(body);
    const float* R = BodyGetRotation(body);
    CMatrix m;
    m.m0 = R[0], m.m1 = R[1], m.m2 = R[2];
    m.m3 = R[4], m.m4 = R[5], m.m5 = R[6];
    m.m6 = R[8], m.m7 = R[9], m.m8 = R[10];
    // The body sits at the centre of mass, so the offset is rotated into the world and subtracted
    // to find the actor's origin. With no rotation, a body at height 1.5 and an offset of (0, 1,
    // 0) put the actor at 0.5, which is then lowered to 0.
    const CVector offsetWorld = m.xformB2I(centreOfMassOffset);
    const CVector actor = CVector(p[0], p[1], p[2]) - offsetWorld;
    CVector limited = actor;
    if (limited.y > kMaxActorHeight) limited.y = kMaxActorHeight;
    CEulerAngles angles = m.extractPBH();
    // Pitch can only go one way from level: 0.1 becomes 0, while a bank of -0.4 becomes about
    // -0.262. The remaining angle is not limited.
    angles.pitch = limit(-kAngleLimit, angles.pitch, 0.0f);
    angles.bank = limit(-kAngleLimit, angles.bank, kAngleLimit);
    setPosEulerAngles(&limited, &angles);

    // The body follows the limits: its height within a band over the limited
    // actor's, its rotation that of the limited angles.
    const float base = limited.y + offsetWorld.y;
    const float y = limit(base, actor.y, base + kBodyHeightBand);
    CMatrix g;
    g.genMatrix(angles);
    // Packs the limited rotation back into rows of four, passing the body's own fourth column
    // through unchanged.
    const float rotation[12] = {g.m0, g.m1, g.m2, R[3], g.m3, g.m4, g.m5, R[7], g.m6, g.m7, g.m8, R[11]};
    const float x = p[0], z = p[2];
    // A body held down while its actor is kept at the surface loses the rise
    // that carried it there: kept, it would push past the band on every step,
    // and the body would report a speed it never moves at.
    const float* v = BodyGetLinearVel(body);
    // All three must hold: the actor was clipped, the body is being lowered, and it is rising. A
    // sinking body keeps its vertical speed, and sideways speed is kept in either case.
    const bool heldDown = limited.y < actor.y && y < p[1] && v[1] > 0.0f;
    if (heldDown) BodySetLinearVel(body, v[0], 0.0f, v[2]);
    BodySetPosition(body, x, y, z);
    BodySetRotation(body, rotation);
}

// --- queries and drawing -------------------------------------------------------------------

bool CVehicleBase::collideWithMe(CCollisionInfo& info) {
    info.ignoreActorType("CSnagVol");
    // The first group of purposes never hits a vehicle. The second is answered by the bounding
    // box, so it works without geoms and does not get the vehicle's ground type here. The others
    // need geoms.
    switch (info.purpose) {
    case 9:
    case 10:
    case 12:
        return false;
    case 1:
    case 4:
    case 7:
        return collideWithMyBoundingBox(info);
    default:
        break;
    }
    if (!geoms || !geoms->collideWithMe(info)) return false;
    if (SCollisionResult* r = info.getResult()) r->context.groundType = kVehicleGroundType;
    return true;
}

CDisplayListNode* CVehicleBase::addToDisplayList(CDisplayList& list) {
    // Paired with popInstance below, which must run even when the model yields no node.
    instance(list);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = model.addToDisplayList(list, options);
    if (node) {
        // Bit 2 is exchanged for bit 1, and the two high bits are added either way: flags of 0x6
        // end as 0x6005.
        if (node->flags & 2u) node->flags = (node->flags & ~2u) | 1u;
        node->flags |= 0x2000u | 0x4000u;
    }
    list.popInstance();
    return node;
}
