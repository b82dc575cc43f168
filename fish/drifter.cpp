// Drifters.

#include "fish/drifter.h"

#include <cmath>
#include <limits>

#include "collision/geomutil.h"
#include "core/mathutil.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/velocity.h"

namespace {
// Moves a floating body along a path with two motor joints, or lets it drift. setup resolves the
// path, makes the motors and picks the mode, so it has to run before process. On a path, process
// advances the path time s, and positionDrifter turns the gap between the actor and the path's key
// into motor velocities. An impact with another actor sets freeDrifting, which ends the path steps
// until setup or a new path property clears it. Drag and levelling apply in both modes.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kDrifterPounds = 150000.0f;

// Holds the motor's axes to zero velocity within its force, without stops.
void setupMotorAxes(dxJoint* j, void (*setParam)(dxJoint*, int, float)) {
    // The parameters of axes 1 and 2 sit 256 and 512 above those of axis 0; positionDrifter relies
    // on the same spacing.
    for (int axis = 0; axis < 3; ++axis) {
        const int base = axis * 256;
        setParam(j, base + kParamVel, 0.0f);
        setParam(j, base + kParamFMax, CDrifter::kMotorForce);
        setParam(j, base + kParamLoStop, -kInfinity);
        setParam(j, base + kParamHiStop, kInfinity);
        setParam(j, base + kParamCFM, 0.0f);
    }
}

// One step of `a` toward 0 by `step`, never past it.
float relax(float a, float step) {
    if (a > 0.0f) return a > step ? a - step : 0.0f;
    if (a < 0.0f) return a < -step ? a + step : 0.0f;
    return a;
}
} // namespace

int CDrifter::fileVersion = 1;
CEntityClassType CDrifter::registryEntry("CDrifter", &CDrifter::create, &CDrifter::fileVersion, 1,
                                         &CBuoy::registryEntry, sizeof(CDrifter));

CDrifter::CDrifter() {
    modelInstance.setModelName("NATURAL\\BEACHWOOD_A.smf");
}

CDrifter::~CDrifter() {
    destroyMotors();
}

void CDrifter::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeHActor, "Path", "hPathActor", ENTITY_MEMBER_OFFSET(CDrifter, hPathActor), true,
          sizeof(CEntityHandle<CActor>));
    t.add(P::eDataTypeFloat, "Movement rate", "m_fMovementRate",
          ENTITY_MEMBER_OFFSET(CDrifter, m_fMovementRate), true, 4);
    VeskaVirtualMachine::exportClass("CDrifter", "CBuoy", -1);
}

void CDrifter::resolvePath() {
    // The type test guards the cast. An empty handle or an actor of another type leaves path null,
    // which counts as no path, so the drifter floats free.
    CActor* a = hPathActor.ptr();
    path = a && a->isOfType("CCameraPathActor") ? static_cast<CCameraPathActor*>(a) : nullptr;
}

bool CDrifter::readPropertyText(const char* tag, CInStream& value, String& error) {
    if (!CBoxActor::readPropertyText(tag, value, error)) return false;
    // The base call comes first because resolvePath reads the handle. A changed path then takes
    // effect at once: the motors grip the body or let it go.
    if (tag && __qel_stricmp(tag, "hPathActor") == 0) {
        resolvePath();
        setFreeDrifting(!hasPath());
    }
    return true;
}

bool CDrifter::setup(String& error, CStrList& warnings) {
    // These are set ahead of CBuoy::setup so that they are in place when it runs.
    buoyData.enabled = 1;
    buoyData.side = 0;
    geomType = eGeomTypeFirstCollisionPart;
    if (!CBuoy::setup(error, warnings)) return false;
    setCollideBitsOn(1);
    weightLBS = kDrifterPounds;
    s = 0.0f;
    direction = 1.0f;
    // Half the box height, negated: a box 4 high gives -2.
    buoyData.waterline = -boundingBox.size().y * 0.5f;
    resolvePath();
    setupODE();
    setFreeDrifting(!hasPath());
    return true;
}

void CDrifter::destroyMotors() {
    // Clearing both pointers makes a second call harmless and lets setupODE make new motors.
    if (linearMotor) JointDestroy(linearMotor);
    if (angularMotor) JointDestroy(angularMotor);
    linearMotor = angularMotor = nullptr;
}

void CDrifter::setupODE() {
    // Without a body or a physics world no motor is made. Motors that exist already are kept and
    // set up again, so repeated calls do not pile up joints.
    if (!body || !gPhysics || !gPhysics->world) return;
    if (!linearMotor) {
        linearMotor = JointCreateLMotor(gPhysics->world, nullptr);
        JointSetActor(linearMotor, this);
    }
    if (!angularMotor) {
        angularMotor = JointCreateAMotor(gPhysics->world, nullptr);
        JointSetActor(angularMotor, this);
    }
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    JointSetLMotorAxis(linearMotor, 0, kAxisRelGlobal, 1.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 1, kAxisRelGlobal, 0.0f, 1.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 2, kAxisRelGlobal, 0.0f, 0.0f, 1.0f);
    setupMotorAxes(linearMotor, &JointSetLMotorParam);

    JointSetAMotorMode(angularMotor, kAMotorEuler);
    JointSetAMotorAxis(angularMotor, 0, kAxisRelGlobal, 1.0f, 0.0f, 0.0f);
    JointSetAMotorAxis(angularMotor, 1, kAxisRelGlobal, 0.0f, 1.0f, 0.0f);
    JointSetAMotorAxis(angularMotor, 2, kAxisRelGlobal, 0.0f, 0.0f, 1.0f);
    JointAttach(angularMotor, body, nullptr);
    setupMotorAxes(angularMotor, &JointSetAMotorParam);

    // The body is put where the actor stands, so the motors start with no gap to close.
    const CVector p = b2w(bodyOffset);
    BodySetPosition(body, p.x, p.y, p.z);
    float r[12];
    matrixToOdeRotation(dirMat, r);
    BodySetRotation(body, r);
}

void CDrifter::setFreeDrifting(bool free) {
    freeDrifting = free;
    if (!body) return;
    // Attached to no body, a motor has nothing to act on but still exists, so a later call with
    // false can grip the body again.
    dxBody* held = free ? nullptr : body;
    for (dxJoint* j : {linearMotor, angularMotor})
        if (j) JointAttach(j, held, nullptr);
}

void CDrifter::impactNotify(const SImpactInfo& impact) {
    // Only another actor frees it: the shore does not.
    if (impact.otherActor) setFreeDrifting(true);
}

void CDrifter::positionDrifter(int mode) {
    if (!hasPath()) return;
    CameraPathSKey key;
    path->wEval(s, &key);
    lastTarget = key.position;
    // Without a body there is nothing for the motors to push, so the actor is set on the key
    // directly in mode 0 too.
    if (mode != 0 || !body) {
        setPosEulerAngles(&key.position, &key.orientation);
        return;
    }
    // The actor first catches up with its body, then the motors are told the
    // rates that bring the body to the key in one frame.
    simUpdate();
    const CEulerAngles now = orient.get();
    // Wrapping takes the short way round: from 3.0 to -3.0 radians is a turn of about 0.28, not
    // -6.0.
    const float turnPitch = wrapPi(key.orientation.pitch - now.pitch);
    const float turnHeading = wrapPi(key.orientation.heading - now.heading);
    const float turnBank = wrapPi(key.orientation.bank - now.bank);
    const CVector move = key.position - pos.get();
    const float t = gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime;
    // Velocity is gap over frame time: a gap of 0.1 in a frame of 1/30 s asks for 3 per second. A
    // zero frame time gives zero rates instead of a division by zero.
    const float perSecond = t > 0.0f ? 1.0f / t : 0.0f;
    const CVector v = move * perSecond;
    JointSetLMotorParam(linearMotor, kParamVel, v.x);
    JointSetLMotorParam(linearMotor, 256 + kParamVel, v.y);
    JointSetLMotorParam(linearMotor, 512 + kParamVel, v.z);
    const CVector rates(-turnPitch * perSecond, turnHeading * perSecond, turnBank * perSecond);
    const CVector w = dirMat.xformI2B(rates);
    JointSetAMotorParam(angularMotor, kParamVel, w.y);
    JointSetAMotorParam(angularMotor, 256 + kParamVel, w.x);
    JointSetAMotorParam(angularMotor, 512 + kParamVel, w.z);
    // A body that physics has put to sleep would ignore the new motor rates, so it is woken.
    BodyEnable(body);
}

void CDrifter::process(float dt) {
    if (!freeDrifting && hasPath()) {
        const float end = path->getTotalTime();
        s += m_fMovementRate * direction * dt;
        // The clamp makes the exact comparisons below work. With an end of 10, a step to 10.02
        // becomes 10 and direction turns to -1, so the next step goes back.
        s = s < 0.0f ? 0.0f : s > end ? end : s;
        if (s == 0.0f || s == end) direction = -direction;
        positionDrifter(0);
    }
    if (body) {
        // The force opposes the motion and grows with it: a speed of 10 along an axis gives -3 on
        // that axis.
        const CVector drag = getInertialVelocity() * -kDrifterDrag;
        BodyAddExternalForce(body, drag.x, drag.y, drag.z);
    }
    // Levelling is a fixed step per call, not scaled by dt: a pitch of 0.12 goes to 0.07, 0.02 and
    // then 0. Heading is left alone.
    CEulerAngles a = orient.get();
    a.pitch = relax(a.pitch, kLevelling);
    a.bank = relax(a.bank, kLevelling);
    setPosEulerAngles(nullptr, &a);
    nonImpactTimer += localTimeFactor.getDt();
    contactCount = 0;
}
