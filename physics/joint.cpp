// The limit-and-motor component and the contact joint.
#include "physics/joint.h"

#include "core/dirmat.h"
#include "core/mathutil.h"
#include "physics/rotation.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kContactSurfaceLayer = 0.04f; // depth that is left unresolved
constexpr float kMaxCorrectingVel = 30.0f;    // feet per second

} // namespace

void dxJointLimitMotor::init(dxWorld* world) {
    vel = 0.0f;
    fmax = 0.0f;
    lostop = -kInfinity;
    histop = kInfinity;
    fudgeFactor = 1.0f;
    normalCfm = world->cfm;
    stopErp = world->erp;
    stopCfm = world->cfm;
    bounce = 0.0f;
    limit = 0;
    limitErr = 0.0f;
}

void dxJointLimitMotor::set(int num, float value) {
    switch (num) {
    case kParamLoStop:
        lostop = value;
        break;
    case kParamHiStop:
        histop = value;
        break;
    case kParamVel:
        vel = value;
        break;
    case kParamFMax:
        if (value >= 0.0f) fmax = value;
        break;
    case kParamFudgeFactor:
        if (value >= 0.0f && value <= 1.0f) fudgeFactor = value;
        break;
    case kParamBounce:
        bounce = value;
        break;
    case kParamCFM:
        normalCfm = value;
        break;
    case kParamStopERP:
        stopErp = value;
        break;
    case kParamStopCFM:
        stopCfm = value;
        break;
    default:
        break;
    }
}

float dxJointLimitMotor::get(int num) {
    switch (num) {
    case kParamLoStop:
        return lostop;
    case kParamHiStop:
        return histop;
    case kParamVel:
        return vel;
    case kParamFMax:
        return fmax;
    case kParamFudgeFactor:
        return fudgeFactor;
    case kParamBounce:
        return bounce;
    case kParamCFM:
        return normalCfm;
    case kParamStopERP:
        return stopErp;
    case kParamStopCFM:
        return stopCfm;
    default:
        return 0.0f;
    }
}

int dxJointLimitMotor::testRotationalLimit(float value) {
    // The linear motor's positions go through here too, so their error is
    // wrapped like an angle; the joints that use it are tuned to that.
    if (value <= lostop) {
        limit = 1;
        limitErr = wrapPi(value - lostop);
        return 1;
    }
    if (value >= histop) {
        limit = 2;
        limitErr = wrapPi(value - histop);
        return 1;
    }
    limit = 0;
    return 0;
}

int dxJointLimitMotor::addLimot(dxJoint* joint, dxJoint::Info2* info, int row, float* axis, int rotational) {
    int powered = fmax > 0.0f;
    if (!powered && !limit) return 0;
    dxBody* b1 = joint->node[0].body;
    dxBody* b2 = joint->node[1].body;
    int srow = row * info->rowskip;
    float* J1 = rotational ? info->J1a : info->J1l;
    float* J2 = rotational ? info->J2a : info->J2l;
    for (int i = 0; i < 3; ++i) J1[srow + i] = axis[i];
    if (b2)
        for (int i = 0; i < 3; ++i) J2[srow + i] = -axis[i];

    // A linear axis between two bodies acts at their midpoint, so that no
    // torque couple arises.
    float cxa[3] = {0.0f, 0.0f, 0.0f};
    if (!rotational && b2) {
        float c[3];
        for (int i = 0; i < 3; ++i) c[i] = 0.5f * (b2->position[i] - b1->position[i]);
        dCROSS(cxa, c, axis);
        for (int i = 0; i < 3; ++i) {
            info->J1a[srow + i] = cxa[i];
            info->J2a[srow + i] = cxa[i];
        }
    }

    if (limit && lostop == histop) powered = 0;

    if (powered) {
        info->cfm[row] = normalCfm;
        if (!limit) {
            info->c[row] = vel;
            info->lo[row] = -fmax;
            info->hi[row] = fmax;
        } else {
            float fm = fmax;
            if (vel > 0.0f || (vel == 0.0f && limit == 2)) fm = -fm;
            if ((limit == 1 && vel > 0.0f) || (limit == 2 && vel < 0.0f)) fm *= fudgeFactor;
            if (rotational) {
                BodyAddTorque(b1, -fm * axis[0], -fm * axis[1], -fm * axis[2]);
                if (b2) BodyAddTorque(b2, fm * axis[0], fm * axis[1], fm * axis[2]);
            } else {
                BodyAddForce(b1, -fm * axis[0], -fm * axis[1], -fm * axis[2]);
                if (b2) {
                    BodyAddForce(b2, fm * axis[0], fm * axis[1], fm * axis[2]);
                    BodyAddTorque(b1, -fm * cxa[0], -fm * cxa[1], -fm * cxa[2]);
                    BodyAddTorque(b2, -fm * cxa[0], -fm * cxa[1], -fm * cxa[2]);
                }
            }
        }
    }

    if (limit) {
        info->c[row] = -info->fps * stopErp * limitErr;
        info->cfm[row] = stopCfm;
        if (lostop == histop) {
            info->lo[row] = -kInfinity;
            info->hi[row] = kInfinity;
        } else {
            if (limit == 1) {
                info->lo[row] = 0.0f;
                info->hi[row] = kInfinity;
            } else {
                info->lo[row] = -kInfinity;
                info->hi[row] = 0.0f;
            }
            if (bounce > 0.0f) {
                const float* v1 = rotational ? b1->angularVel : b1->linearVel;
                float v = dDOT(v1, axis);
                if (b2) v -= dDOT(rotational ? b2->angularVel : b2->linearVel, axis);
                if (limit == 1) {
                    if (v < 0.0f) {
                        float newc = -bounce * v;
                        if (newc > info->c[row]) info->c[row] = newc;
                    }
                } else if (v > 0.0f) {
                    float newc = -bounce * v;
                    if (newc < info->c[row]) info->c[row] = newc;
                }
            }
        }
    }
    return 1;
}

void PlaneSpace(const float* n, float* p, float* q) {
    if (std::fabs(n[2]) > 0.70710677f) {
        float a = n[1] * n[1] + n[2] * n[2];
        float k = 1.0f / dmath::sqrt(a);
        p[0] = 0.0f;
        p[1] = -n[2] * k;
        p[2] = n[1] * k;
    } else {
        float a = n[0] * n[0] + n[1] * n[1];
        float k = 1.0f / dmath::sqrt(a);
        p[0] = -n[1] * k;
        p[1] = n[0] * k;
        p[2] = 0.0f;
    }
    dCROSS(q, n, p);
}

void contactInit(dxJointContact*) {}

namespace {

// One contact row along `dir`: body 1 gets dir and p1 x dir, body 2 their negations.
void contactRow(dxJoint::Info2* info, int row, const float* dir, const float* p1, const float* p2,
                bool hasBody2) {
    int s = row * info->rowskip;
    float a[3];
    for (int i = 0; i < 3; ++i) info->J1l[s + i] = dir[i];
    dCROSS(a, p1, dir);
    for (int i = 0; i < 3; ++i) info->J1a[s + i] = a[i];
    if (hasBody2) {
        for (int i = 0; i < 3; ++i) info->J2l[s + i] = -dir[i];
        dCROSS(a, p2, dir);
        for (int i = 0; i < 3; ++i) info->J2a[s + i] = -a[i];
    }
}

} // namespace

void contactGetInfo2(dxJointContact* j, dxJoint::Info2* info) {
    const Contact& ct = j->contact;
    const SurfaceParameters& sf = ct.surface;
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    j->usedRows = 3;

    float n[3] = {ct.geom.normal[0], ct.geom.normal[1], ct.geom.normal[2]};
    if (j->flags & kJointReversed)
        for (float& v : n) v = -v;
    float p1[3], p2[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) p1[i] = ct.geom.pos[i] - b1->position[i];
    if (b2)
        for (int i = 0; i < 3; ++i) p2[i] = ct.geom.pos[i] - b2->position[i];

    contactRow(info, 0, n, p1, p2, b2 != nullptr);

    float erp = (sf.mode & kContactSoftERP) ? sf.softErp : info->erp;
    float depth = ct.geom.depth - kContactSurfaceLayer;
    if (depth < 0.0f) depth = 0.0f;
    float c = info->fps * erp * depth;
    if (c > kMaxCorrectingVel) c = kMaxCorrectingVel;
    if (sf.mode & kContactSoftCFM) info->cfm[0] = sf.softCfm;

    if (sf.mode & kContactBounce) {
        float u = dDOT(info->J1l, b1->linearVel) + dDOT(info->J1a, b1->angularVel);
        if (b2) u += dDOT(info->J2l, b2->linearVel) + dDOT(info->J2a, b2->angularVel);
        if (sf.bounceVel >= 0.0f && -u > sf.bounceVel) {
            float newc = -sf.bounce * u;
            if (newc > c) c = newc;
        }
    }
    info->c[0] = c;
    info->lo[0] = 0.0f;
    info->hi[0] = kInfinity;

    float t1[3], t2[3];
    if (sf.mode & kContactFDir1) {
        for (int i = 0; i < 3; ++i) t1[i] = ct.frictionDir1[i];
        dCROSS(t2, n, t1);
    } else {
        PlaneSpace(n, t1, t2);
    }

    contactRow(info, 1, t1, p1, p2, b2 != nullptr);
    if (sf.mode & kContactMotion1) info->c[1] = sf.motion1;
    info->lo[1] = -sf.mu;
    info->hi[1] = sf.mu;
    if (sf.mode & kContactApprox1_1) info->findex[1] = 0;
    if (sf.mode & kContactSlip1) info->cfm[1] = sf.slip1;

    contactRow(info, 2, t2, p1, p2, b2 != nullptr);
    if (sf.mode & kContactMotion2) info->c[2] = sf.motion2;
    float mu2 = (sf.mode & kContactMu2) ? sf.mu2 : sf.mu;
    info->lo[2] = -mu2;
    info->hi[2] = mu2;
    if (sf.mode & kContactApprox1_2) info->findex[2] = 0;
    if (sf.mode & kContactSlip2) info->cfm[2] = sf.slip2;
}

namespace {

void contactInitEntry(dxJoint* j) {
    contactInit(static_cast<dxJointContact*>(j));
}
void contactGetInfo1(dxJoint*, dxJoint::Info1* info) {
    info->m = 3;
    info->nub = 0;
}
void contactGetInfo2Entry(dxJoint* j, dxJoint::Info2* info) {
    contactGetInfo2(static_cast<dxJointContact*>(j), info);
}

} // namespace

dxJointVtable contactVtable = {static_cast<int32_t>(sizeof(dxJointContact)), contactInitEntry,
                               contactGetInfo1, contactGetInfo2Entry, kJointTypeContact};

// --- motor joints ------------------------------------------------------------------

namespace {

int clampAxis(int anum) {
    return anum < 0 ? 0 : (anum > 2 ? 2 : anum);
}

// A world vector stored in the frame that rel names (rel 2 without a second
// body counts as the first body's), normalised.
void storeAxis(dxJoint* j, int rel, float x, float y, float z, int32_t* relOut, float* out) {
    if (rel == kAxisRelBody2 && !j->node[1].body) rel = kAxisRelBody1;
    *relOut = rel;
    const float r[4] = {x, y, z, 0.0f};
    if (rel == kAxisRelBody1 && j->node[0].body) {
        dMULTIPLY1_331(out, j->node[0].body->rotation, r);
    } else if (rel == kAxisRelBody2 && j->node[1].body) {
        dMULTIPLY1_331(out, j->node[1].body->rotation, r);
    } else {
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
    out[3] = 0.0f;
    Normalize3(out);
}

// The axes in world space as given: turned by the body their frame names.
void userGlobalAxes(dxJoint* j, int num, const int32_t* rel, const float (*axis)[4], float (*ax)[4]) {
    for (int i = 0; i < num; ++i) {
        if (rel[i] == kAxisRelBody1 && j->node[0].body) {
            dMULTIPLY0_331(ax[i], j->node[0].body->rotation, axis[i]);
        } else if (rel[i] == kAxisRelBody2 && j->node[1].body) {
            dMULTIPLY0_331(ax[i], j->node[1].body->rotation, axis[i]);
        } else {
            ax[i][0] = axis[i][0];
            ax[i][1] = axis[i][1];
            ax[i][2] = axis[i][2];
        }
        ax[i][3] = 0.0f;
    }
}

void amotorComputeGlobalAxes(dxJointAMotor* j, float (*ax)[4]) {
    if (j->mode != kAMotorEuler) return userGlobalAxes(j, j->num, j->rel, j->axis, ax);
    dMULTIPLY0_331(ax[0], j->node[0].body->rotation, j->axis[0]);
    if (j->node[1].body) {
        dMULTIPLY0_331(ax[2], j->node[1].body->rotation, j->axis[2]);
    } else {
        for (int k = 0; k < 3; ++k) ax[2][k] = j->axis[2][k];
    }
    dCROSS(ax[1], ax[2], ax[0]);
    ax[0][3] = ax[1][3] = ax[2][3] = 0.0f;
    Normalize3(ax[1]);
}

// The references the Euler angles are measured against: axis 2 seen from the
// first body and axis 0 seen from the second, as they lie now.
void amotorSetEulerReferenceVectors(dxJointAMotor* j) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    if (!b1) return;
    float r[4];
    if (b2) {
        dMULTIPLY0_331(r, b2->rotation, j->axis[2]);
        dMULTIPLY1_331(j->reference1, b1->rotation, r);
        dMULTIPLY0_331(r, b1->rotation, j->axis[0]);
        dMULTIPLY1_331(j->reference2, b2->rotation, r);
    } else {
        dMULTIPLY1_331(j->reference1, b1->rotation, j->axis[2]);
        dMULTIPLY0_331(j->reference2, b1->rotation, j->axis[0]);
    }
}

void amotorComputeEulerAngles(dxJointAMotor* j, float (*ax)[4]) {
    float ref1[4], ref2[4], q[4];
    dMULTIPLY0_331(ref1, j->node[0].body->rotation, j->reference1);
    if (j->node[1].body) {
        dMULTIPLY0_331(ref2, j->node[1].body->rotation, j->reference2);
    } else {
        for (int k = 0; k < 3; ++k) ref2[k] = j->reference2[k];
    }
    dCROSS(q, ax[0], ref1);
    j->angle[0] = -dmath::atan2(dDOT(ax[2], q), dDOT(ax[2], ref1));
    dCROSS(q, ax[0], ax[1]);
    j->angle[1] = -dmath::atan2(dDOT(ax[2], ax[0]), dDOT(ax[2], q));
    dCROSS(q, ax[1], ax[2]);
    j->angle[2] = -dmath::atan2(dDOT(ref2, ax[1]), dDOT(ref2, q));
}

dxJointLimitMotor& motorAxis(dxJointLimitMotor* limot, int parameter) {
    return limot[clampAxis(parameter / 256)];
}

void amotorInitEntry(dxJoint* j) {
    amotorInit(static_cast<dxJointAMotor*>(j));
}
void amotorGetInfo1Entry(dxJoint* j, dxJoint::Info1* info) {
    amotorGetInfo1(static_cast<dxJointAMotor*>(j), info);
}
void amotorGetInfo2Entry(dxJoint* j, dxJoint::Info2* info) {
    amotorGetInfo2(static_cast<dxJointAMotor*>(j), info);
}
void lmotorInitEntry(dxJoint* j) {
    lmotorInit(static_cast<dxJointLMotor*>(j));
}
void lmotorGetInfo1Entry(dxJoint* j, dxJoint::Info1* info) {
    lmotorGetInfo1(static_cast<dxJointLMotor*>(j), info);
}
void lmotorGetInfo2Entry(dxJoint* j, dxJoint::Info2* info) {
    lmotorGetInfo2(static_cast<dxJointLMotor*>(j), info);
}

} // namespace

dxJointVtable amotorVtable = {static_cast<int32_t>(sizeof(dxJointAMotor)), amotorInitEntry,
                              amotorGetInfo1Entry, amotorGetInfo2Entry, kJointTypeAMotor};
dxJointVtable lmotorVtable = {static_cast<int32_t>(sizeof(dxJointLMotor)), lmotorInitEntry,
                              lmotorGetInfo1Entry, lmotorGetInfo2Entry, kJointTypeLMotor};

void amotorInit(dxJointAMotor* j) {
    j->num = 0;
    j->mode = kAMotorUser;
    for (int i = 0; i < 3; ++i) {
        j->rel[i] = kAxisRelGlobal;
        for (float& v : j->axis[i]) v = 0.0f;
        j->limot[i].init(j->world);
        j->angle[i] = 0.0f;
    }
    for (int k = 0; k < 4; ++k) j->reference1[k] = j->reference2[k] = 0.0f;
}

void amotorGetInfo1(dxJointAMotor* j, dxJoint::Info1* info) {
    info->m = 0;
    info->nub = 0;
    if (j->mode == kAMotorEuler && j->node[0].body) {
        float ax[3][4];
        amotorComputeGlobalAxes(j, ax);
        amotorComputeEulerAngles(j, ax);
    }
    for (int i = 0; i < j->num; ++i) {
        j->limot[i].testRotationalLimit(j->angle[i]);
        if (j->limot[i].limit || j->limot[i].fmax > 0.0f) info->m++;
    }
}

void amotorGetInfo2(dxJointAMotor* j, dxJoint::Info2* info) {
    float ax[3][4];
    if (j->mode == kAMotorEuler && !j->node[0].body) return;
    amotorComputeGlobalAxes(j, ax);
    if (j->mode == kAMotorEuler) {
        // The rows of axes 0 and 2 act about the axes perpendicular to the
        // other two, so each drives its own angle alone.
        float ax0[4], ax2[4];
        dCROSS(ax0, ax[1], ax[2]);
        dCROSS(ax2, ax[0], ax[1]);
        for (int k = 0; k < 3; ++k) {
            ax[0][k] = ax0[k];
            ax[2][k] = ax2[k];
        }
    }
    int row = 0;
    for (int i = 0; i < j->num; ++i) row += j->limot[i].addLimot(j, info, row, ax[i], 1);
}

void lmotorInit(dxJointLMotor* j) {
    j->num = 0;
    for (int i = 0; i < 3; ++i) {
        j->rel[i] = kAxisRelGlobal;
        for (float& v : j->axis[i]) v = 0.0f;
        j->limot[i].init(j->world);
    }
    for (float& v : j->offset) v = 0.0f;
}

void lmotorGetInfo1(dxJointLMotor* j, dxJoint::Info1* info) {
    info->m = 0;
    info->nub = 0;
    for (int i = 0; i < j->num; ++i) {
        j->limot[i].testRotationalLimit(JointGetLMotorPosition(j, i));
        if (j->limot[i].limit || j->limot[i].fmax > 0.0f) info->m++;
    }
}

void lmotorGetInfo2(dxJointLMotor* j, dxJoint::Info2* info) {
    float ax[3][4];
    userGlobalAxes(j, j->num, j->rel, j->axis, ax);
    int row = 0;
    for (int i = 0; i < j->num; ++i) row += j->limot[i].addLimot(j, info, row, ax[i], 0);
}

dxJoint* JointCreateAMotor(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &amotorVtable);
}

dxJoint* JointCreateLMotor(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &lmotorVtable);
}

void JointSetAMotorParam(dxJoint* j, int parameter, float value) {
    motorAxis(static_cast<dxJointAMotor*>(j)->limot, parameter).set(parameter % 256, value);
}

float JointGetAMotorParam(dxJoint* j, int parameter) {
    return motorAxis(static_cast<dxJointAMotor*>(j)->limot, parameter).get(parameter % 256);
}

void JointSetLMotorParam(dxJoint* j, int parameter, float value) {
    motorAxis(static_cast<dxJointLMotor*>(j)->limot, parameter).set(parameter % 256, value);
}

void JointSetAMotorMode(dxJoint* joint, int mode) {
    auto* j = static_cast<dxJointAMotor*>(joint);
    j->mode = mode;
    if (mode == kAMotorEuler) {
        j->num = 3;
        amotorSetEulerReferenceVectors(j);
    }
}

void JointSetAMotorNumAxes(dxJoint* joint, int num) {
    auto* j = static_cast<dxJointAMotor*>(joint);
    j->num = j->mode == kAMotorEuler ? 3 : (num < 0 ? 0 : (num > 3 ? 3 : num));
}

void JointSetAMotorAxis(dxJoint* joint, int anum, int rel, float x, float y, float z) {
    auto* j = static_cast<dxJointAMotor*>(joint);
    anum = clampAxis(anum);
    storeAxis(j, rel, x, y, z, &j->rel[anum], j->axis[anum]);
    if (j->mode == kAMotorEuler) amotorSetEulerReferenceVectors(j);
}

void JointComputeAMotorAngles(dxJoint* joint) {
    auto* j = static_cast<dxJointAMotor*>(joint);
    if (j->mode != kAMotorEuler || !j->node[0].body) return;
    float ax[3][4];
    amotorComputeGlobalAxes(j, ax);
    amotorComputeEulerAngles(j, ax);
}

float JointGetAMotorAngle(dxJoint* joint, int anum) {
    return static_cast<dxJointAMotor*>(joint)->angle[clampAxis(anum)];
}

void JointSetLMotorNumAxes(dxJoint* joint, int num) {
    auto* j = static_cast<dxJointLMotor*>(joint);
    j->num = num < 0 ? 0 : (num > 3 ? 3 : num);
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    if (!b1) return;
    if (b2) {
        float d[4] = {b1->position[0] - b2->position[0], b1->position[1] - b2->position[1],
                      b1->position[2] - b2->position[2], 0.0f};
        dMULTIPLY1_331(j->offset, b1->rotation, d);
    } else {
        for (int k = 0; k < 3; ++k) j->offset[k] = b1->position[k];
    }
}

void JointSetLMotorAxis(dxJoint* joint, int anum, int rel, float x, float y, float z) {
    auto* j = static_cast<dxJointLMotor*>(joint);
    anum = clampAxis(anum);
    storeAxis(j, rel, x, y, z, &j->rel[anum], j->axis[anum]);
}

float JointGetLMotorPosition(dxJoint* joint, int anum) {
    auto* j = static_cast<dxJointLMotor*>(joint);
    anum = clampAxis(anum);
    float ax[3][4];
    userGlobalAxes(j, 3, j->rel, j->axis, ax);
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    if (!b1) return 0.0f;
    float d[3];
    if (b2) {
        float turned[4];
        dMULTIPLY0_331(turned, b2->rotation, j->offset);
        for (int k = 0; k < 3; ++k) d[k] = b1->position[k] - turned[k] - b2->position[k];
    } else {
        for (int k = 0; k < 3; ++k) d[k] = b1->position[k] - j->offset[k];
    }
    return dDOT(ax[anum], d);
}
