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
