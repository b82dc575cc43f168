// The limit-and-motor component and the contact joint.
#include "physics/joint.h"

#include "core/dirmat.h"
#include "core/mathutil.h"
#include "physics/rotation.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace {

// Turns joint settings and body poses into constraint rows for the solver. For a joint type, the
// info1 function reports how many rows it needs and the info2 function fills in their Jacobians,
// target velocities and force bounds. They must run in that order, because info1 measures the
// joint and leaves the stop state in its limit motors, which addLimot then reads. The setters
// record anchors, axes and rest poses from where the bodies stand at that moment, and the shared
// anchor and axis helpers store nothing until there is a first body. A vtable ties each type's
// functions to its record size and type number.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kContactSurfaceLayer = 0.04f; // depth that is left unresolved
constexpr float kMaxCorrectingVel = 30.0f;    // feet per second

} // namespace

// Copies the world's ERP and CFM, so a later change to the world does not reach a motor already
// set up; world must not be null. Infinite stops and a zero fmax mean that a fresh motor adds no
// row.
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

// num is the bare parameter number, with the axis offset already taken off by the caller. Unknown
// numbers are ignored. The stops are stored without comparing them; the joints that need them in
// order check that before testing.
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
        // A negative force limit is ignored and the old one stays, so fmax > 0 remains a sound
        // test for a powered axis.
        if (value >= 0.0f) fmax = value;
        break;
    case kParamFudgeFactor:
        // Values outside 0 to 1 are dropped, since the factor may weaken the motor at a stop but
        // not strengthen or reverse it.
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

// Leaves 1 in limit at the low stop, 2 at the high stop and 0 between them, with the signed
// overshoot in limitErr: a low stop of -0.5 and a value of -0.7 give 1 and -0.2. Reaching a stop
// exactly counts. When both stops are equal one of the two branches takes the value, so the axis
// is held from either side.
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

// Writes at most one row, for a motor, a stop or both, and returns the number written, so callers
// can add the result to their row index. limit must have been refreshed by the joint's info1
// function first.
int dxJointLimitMotor::addLimot(dxJoint* joint, dxJoint::Info2* info, int row, float* axis, int rotational) {
    int powered = fmax > 0.0f;
    // The info1 functions count rows by this same condition; changing one without the other would
    // make the row count disagree with the rows filled in.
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
        // Body 2's arm to the midpoint is -c and its linear part is -axis, so the two signs cancel
        // and both bodies get the same angular part.
        dCROSS(cxa, c, axis);
        for (int i = 0; i < 3; ++i) {
            info->J1a[srow + i] = cxa[i];
            info->J2a[srow + i] = cxa[i];
        }
    }

    // Equal stops lock the axis with an unbounded row, which leaves nothing for the motor to do.
    if (limit && lostop == histop) powered = 0;

    if (powered) {
        info->cfm[row] = normalCfm;
        if (!limit) {
            // Away from the stops the row asks for the speed vel and may spend at most fmax either
            // way to reach it.
            info->c[row] = vel;
            info->lo[row] = -fmax;
            info->hi[row] = fmax;
        } else {
            // At a stop the row belongs to the stop, so the motor's push is applied to the bodies
            // as an outside force or torque instead.
            float fm = fmax;
            // Body 1 receives -fm along the axis, so fm is negated for a positive speed. With vel
            // at 0 the sign is chosen to press body 1 against the stop it has reached.
            if (vel > 0.0f || (vel == 0.0f && limit == 2)) fm = -fm;
            // Driving away from the stop is softened by fudgeFactor. At the high stop with vel -1,
            // fmax 10 and a factor of 0.5, fm is 5 and body 1 is pushed by -5 along the axis.
            if ((limit == 1 && vel > 0.0f) || (limit == 2 && vel < 0.0f)) fm *= fudgeFactor;
            if (rotational) {
                BodyAddTorque(b1, -fm * axis[0], -fm * axis[1], -fm * axis[2]);
                if (b2) BodyAddTorque(b2, fm * axis[0], fm * axis[1], fm * axis[2]);
            } else {
                BodyAddForce(b1, -fm * axis[0], -fm * axis[1], -fm * axis[2]);
                if (b2) {
                    BodyAddForce(b2, fm * axis[0], fm * axis[1], fm * axis[2]);
                    // The forces act at the midpoint of the bodies, so both also receive the
                    // torque of their half arm, matching the row's angular part.
                    BodyAddTorque(b1, -fm * cxa[0], -fm * cxa[1], -fm * cxa[2]);
                    BodyAddTorque(b2, -fm * cxa[0], -fm * cxa[1], -fm * cxa[2]);
                }
            }
        }
    }

    if (limit) {
        // The target speed removes a share of the overshoot in one step. At 60 steps a second,
        // with a stopErp of 0.2 and an error of -0.1, it is 1.2, back towards the permitted range.
        // These two lines replace what the motor put in the row.
        info->c[row] = -info->fps * stopErp * limitErr;
        info->cfm[row] = stopCfm;
        if (lostop == histop) {
            info->lo[row] = -kInfinity;
            info->hi[row] = kInfinity;
        } else {
            if (limit == 1) {
                // A stop may push but not pull: the low one acts upwards along the axis, the high
                // one downwards.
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
                        // Bounce applies when the bodies are still moving into the stop. A speed
                        // of -3 at the low stop with bounce 0.5 asks for 1.5, and it replaces the
                        // correction speed only when it is the larger.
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

// Completes the unit vector n to an orthonormal frame p, q with q = n x p. For n = (0, 0, 1), p is
// (0, -1, 0) and q is (1, 0, 0).
void PlaneSpace(const float* n, float* p, float* q) {
    // The branch picks the pair of components whose squares sum to at least one half, so the
    // division stays well away from zero for a unit n. A zero vector would divide by zero, which
    // is why the joints start with a non-zero axis.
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

// Leaves the record untouched; the contact data must be filled in before contactGetInfo2 reads it.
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

// Row 0 pushes the bodies apart along the normal, rows 1 and 2 resist sliding along two tangents.
// Node 0 must hold a body, while node 1 may be empty for a contact with the static world.
void contactGetInfo2(dxJointContact* j, dxJoint::Info2* info) {
    const Contact& ct = j->contact;
    const SurfaceParameters& sf = ct.surface;
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    j->usedRows = 3;

    float n[3] = {ct.geom.normal[0], ct.geom.normal[1], ct.geom.normal[2]};
    // The flag marks bodies held in swapped order, so the normal is turned to keep pushing node
    // 0's body to its own side.
    if (j->flags & kJointReversed)
        for (float& v : n) v = -v;
    float p1[3], p2[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) p1[i] = ct.geom.pos[i] - b1->position[i];
    if (b2)
        for (int i = 0; i < 3; ++i) p2[i] = ct.geom.pos[i] - b2->position[i];

    contactRow(info, 0, n, p1, p2, b2 != nullptr);

    float erp = (sf.mode & kContactSoftERP) ? sf.softErp : info->erp;
    // A thin layer of overlap stays uncorrected, so resting bodies keep their contact instead of
    // being pushed clear. A depth of 0.1 leaves 0.06 to resolve, which at 60 steps a second and an
    // ERP of 0.2 asks for a speed of 0.72.
    float depth = ct.geom.depth - kContactSurfaceLayer;
    if (depth < 0.0f) depth = 0.0f;
    float c = info->fps * erp * depth;
    // Caps the separating speed, so a deep overlap is worked off over several steps and does not
    // fling the bodies apart.
    if (c > kMaxCorrectingVel) c = kMaxCorrectingVel;
    if (sf.mode & kContactSoftCFM) info->cfm[0] = sf.softCfm;

    if (sf.mode & kContactBounce) {
        // u is the speed of separation at the contact, taken from the row just written, so it is
        // negative while the bodies approach.
        float u = dDOT(info->J1l, b1->linearVel) + dDOT(info->J1a, b1->angularVel);
        if (b2) u += dDOT(info->J2l, b2->linearVel) + dDOT(info->J2a, b2->angularVel);
        if (sf.bounceVel >= 0.0f && -u > sf.bounceVel) {
            // Slow approaches below bounceVel do not bounce. With u at -5 and bounce at 0.5 the
            // target is 2.5, used only when it exceeds the penetration correction.
            float newc = -sf.bounce * u;
            if (newc > c) c = newc;
        }
    }
    info->c[0] = c;
    // The normal force may push but not pull, so bodies are free to separate.
    info->lo[0] = 0.0f;
    info->hi[0] = kInfinity;

    float t1[3], t2[3];
    if (sf.mode & kContactFDir1) {
        // The direction is taken as given: t2 has unit length only when it is a unit vector
        // perpendicular to n.
        for (int i = 0; i < 3; ++i) t1[i] = ct.frictionDir1[i];
        dCROSS(t2, n, t1);
    } else {
        PlaneSpace(n, t1, t2);
    }

    contactRow(info, 1, t1, p1, p2, b2 != nullptr);
    if (sf.mode & kContactMotion1) info->c[1] = sf.motion1;
    info->lo[1] = -sf.mu;
    info->hi[1] = sf.mu;
    // findex 0 ties the bounds to the force of row 0, so mu acts as a friction coefficient.
    // Without the flag, mu is itself the force limit.
    if (sf.mode & kContactApprox1_1) info->findex[1] = 0;
    if (sf.mode & kContactSlip1) info->cfm[1] = sf.slip1;

    contactRow(info, 2, t2, p1, p2, b2 != nullptr);
    if (sf.mode & kContactMotion2) info->c[2] = sf.motion2;
    // The second tangent has its own friction only when the flag is set; otherwise both directions
    // share mu.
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
    // nub counts the rows without force bounds. A contact bounds all three of its rows, so it has
    // none.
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

// Body 1's position less the joint's recorded offset, turned by body 2's
// rotation and added to body 2's position when there is a second body.
void separationFromOffset(const dxBody* b1, const dxBody* b2, const float* offset, float* d) {
    if (b2) {
        float turned[4];
        dMULTIPLY0_331(turned, b2->rotation, offset);
        for (int k = 0; k < 3; ++k) d[k] = b1->position[k] - turned[k] - b2->position[k];
    } else {
        for (int k = 0; k < 3; ++k) d[k] = b1->position[k] - offset[k];
    }
}

// Out-of-range axis numbers fall on the nearest valid one, which keeps them inside the
// three-element arrays.
int clampAxis(int anum) {
    return anum < 0 ? 0 : (anum > 2 ? 2 : anum);
}

// A world vector stored in the frame that rel names (rel 2 without a second
// body counts as the first body's), normalised.
void storeAxis(dxJoint* j, int rel, float x, float y, float z, int32_t* relOut, float* out) {
    // The frame actually used is written to relOut, so userGlobalAxes later turns the axis back
    // with the same body.
    if (rel == kAxisRelBody2 && !j->node[1].body) rel = kAxisRelBody1;
    *relOut = rel;
    const float r[4] = {x, y, z, 0.0f};
    if (rel == kAxisRelBody1 && j->node[0].body) {
        // dMULTIPLY1_331 multiplies by the transposed rotation and takes a world vector into the
        // body's frame; dMULTIPLY0_331 goes the other way.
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
    // In Euler mode axis 0 rides on the first body and axis 2 on the second, or stays fixed in the
    // world without one. Axis 1 is derived from them, so a stored axis 1 has no effect. The first
    // body is read unchecked; callers test for it.
    dMULTIPLY0_331(ax[0], j->node[0].body->rotation, j->axis[0]);
    if (j->node[1].body) {
        dMULTIPLY0_331(ax[2], j->node[1].body->rotation, j->axis[2]);
    } else {
        for (int k = 0; k < 3; ++k) ax[2][k] = j->axis[2][k];
    }
    dCROSS(ax[1], ax[2], ax[0]);
    ax[0][3] = ax[1][3] = ax[2][3] = 0.0f;
    // The cross product of axes that are not perpendicular is shorter than 1, so it needs
    // normalising. When axes 0 and 2 line up it vanishes and axis 1 is undefined.
    Normalize3(ax[1]);
}

// The references the Euler angles are measured against: axis 2 seen from the
// first body and axis 0 seen from the second, as they lie now.
void amotorSetEulerReferenceVectors(dxJointAMotor* j) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    // Without a first body the old references stay, and setting the mode or an axis later takes
    // them again. With perpendicular axes the angles all read 0 in the pose captured here.
    if (!b1) return;
    float r[4];
    if (b2) {
        dMULTIPLY0_331(r, b2->rotation, j->axis[2]);
        dMULTIPLY1_331(j->reference1, b1->rotation, r);
        dMULTIPLY0_331(r, b1->rotation, j->axis[0]);
        dMULTIPLY1_331(j->reference2, b2->rotation, r);
    } else {
        dMULTIPLY1_331(j->reference1, b1->rotation, j->axis[2]);
        // Without a second body the reference is kept in world space, where
        // amotorComputeEulerAngles reads it unrotated.
        dMULTIPLY0_331(j->reference2, b1->rotation, j->axis[0]);
    }
}

// Expects ax from amotorComputeGlobalAxes for the current poses. An angle comes from atan2 over
// two perpendicular components, so its sign survives and no arc cosine has to be guarded against
// rounding.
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
    // The second argument cannot be negative, since axis 1 is built from the other two, so this
    // middle angle stays within a quarter turn either way, unlike the other two.
    j->angle[1] = -dmath::atan2(dDOT(ax[2], ax[0]), dDOT(ax[2], q));
    dCROSS(q, ax[1], ax[2]);
    j->angle[2] = -dmath::atan2(dDOT(ref2, ax[1]), dDOT(ref2, q));
}

dxJointLimitMotor& motorAxis(dxJointLimitMotor* limot, int parameter) {
    // The parameter number carries the axis in multiples of 256 and the setting in the remainder:
    // 258 means setting 2 of axis 1. An axis beyond the third counts as the third.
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

// Needs j->world set already, because the limit motors copy their defaults from it. With num at 0
// the joint adds no rows until axes are requested.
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
    // Euler angles are measured afresh before the stops are tested. In user mode nothing is
    // measured here and the stops are compared with the stored angles.
    if (j->mode == kAMotorEuler && j->node[0].body) {
        float ax[3][4];
        amotorComputeGlobalAxes(j, ax);
        amotorComputeEulerAngles(j, ax);
    }
    for (int i = 0; i < j->num; ++i) {
        j->limot[i].testRotationalLimit(j->angle[i]);
        // Counts an axis under the same condition by which addLimot writes its row.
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
    // An idle axis returns 0, so the active rows follow each other without gaps.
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

// Positions are measured before counting, because limit decides whether an unpowered axis needs a
// row.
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
        // Euler mode needs all three axes. Going back to user mode leaves num at 3 until it is set
        // again.
        j->num = 3;
        amotorSetEulerReferenceVectors(j);
    }
}

// In Euler mode the requested number is ignored and stays 3; otherwise it is held between 0 and 3.
void JointSetAMotorNumAxes(dxJoint* joint, int num) {
    auto* j = static_cast<dxJointAMotor*>(joint);
    j->num = j->mode == kAMotorEuler ? 3 : (num < 0 ? 0 : (num > 3 ? 3 : num));
}

void JointSetAMotorAxis(dxJoint* joint, int anum, int rel, float x, float y, float z) {
    auto* j = static_cast<dxJointAMotor*>(joint);
    anum = clampAxis(anum);
    storeAxis(j, rel, x, y, z, &j->rel[anum], j->axis[anum]);
    // The Euler references are derived from the axes, so changing one of them makes the current
    // pose the new reference.
    if (j->mode == kAMotorEuler) amotorSetEulerReferenceVectors(j);
}

// Lets a caller refresh the angles between steps. In user mode, or without a first body, the
// stored values stay as they are.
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
    // Setting the number of axes also records the bodies' present separation, from which
    // JointGetLMotorPosition measures, so it belongs after the bodies are attached and in place.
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

// Returns the signed distance along the axis from the recorded offset, or 0 without a first body.
// With no second body, an offset of (1, 0, 0), a body now at (4, 0, 0) and the x axis give 3.
// lmotorGetInfo1 tests the stops against this value.
float JointGetLMotorPosition(dxJoint* joint, int anum) {
    auto* j = static_cast<dxJointLMotor*>(joint);
    anum = clampAxis(anum);
    float ax[3][4];
    userGlobalAxes(j, 3, j->rel, j->axis, ax);
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    if (!b1) return 0.0f;
    float d[3];
    separationFromOffset(b1, b2, j->offset, d);
    return dDOT(ax[anum], d);
}

// --- ball, hinge, slider, hinge-2, universal and fixed joints ------------------------

namespace {

// A setter given a joint of another type leaves it alone: its record may be
// smaller than the one the setter writes.
bool isType(const dxJoint* j, int32_t type) {
    // Covers a null joint and one without a table as well. A mismatch stops a build with
    // assertions on; otherwise the caller sees false and returns.
    const bool same = j && j->vtable && j->vtable->typeNumber == type;
    assert(same);
    return same;
}

void copy3(float* out, const float* v) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    out[3] = 0.0f;
}

// The world point stored in the first body's frame and in the second's (or
// as it is without a second body). Nothing without a first body.
void setAnchors(dxJoint* j, float x, float y, float z, float* anchor1, float* anchor2) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    if (!b1) return;
    float q[4] = {x - b1->position[0], y - b1->position[1], z - b1->position[2], 0.0f};
    dMULTIPLY1_331(anchor1, b1->rotation, q);
    anchor1[3] = 0.0f;
    if (b2) {
        q[0] = x - b2->position[0];
        q[1] = y - b2->position[1];
        q[2] = z - b2->position[2];
        dMULTIPLY1_331(anchor2, b2->rotation, q);
    } else {
        anchor2[0] = x;
        anchor2[1] = y;
        anchor2[2] = z;
    }
    anchor2[3] = 0.0f;
}

// The second anchor as given, once there is a first body.
void setAnchorX(dxJoint* j, float x, float y, float z, float* anchor2) {
    if (!j->node[0].body) return;
    // Stored without a transform: when the joint has a second body, the row builders read these
    // numbers as coordinates in that body's frame. anchor1 keeps its value.
    anchor2[0] = x;
    anchor2[1] = y;
    anchor2[2] = z;
    anchor2[3] = 0.0f;
}

// The world axis normalised and stored in the first body's frame and the
// second's (or as it is without a second body).
void setAxes(dxJoint* j, float x, float y, float z, float* axis1, float* axis2) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    if (!b1) return;
    float q[4] = {x, y, z, 0.0f};
    Normalize3(q);
    // Either output may be null, so that one axis can be set without touching the other.
    if (axis1) {
        dMULTIPLY1_331(axis1, b1->rotation, q);
        axis1[3] = 0.0f;
    }
    if (axis2) {
        if (b2)
            dMULTIPLY1_331(axis2, b2->rotation, q);
        else
            copy3(axis2, q);
        axis2[3] = 0.0f;
    }
}

// An anchor of the first body, or of the second, in world space; one without
// its body is returned as stored.
void anchorThrough(const dxBody* b, const float* anchor, float* out) {
    if (!b) {
        out[0] = anchor[0];
        out[1] = anchor[1];
        out[2] = anchor[2];
        return;
    }
    dMULTIPLY0_331(out, b->rotation, anchor);
    for (int i = 0; i < 3; ++i) out[i] += b->position[i];
}

void getAnchor(const dxJoint* j, const float* anchor1, const float* anchor2, float* out, bool first) {
    // With the bodies swapped, the caller's first body sits in node 1. Asking for the first anchor
    // therefore reads node 0 normally and node 1 when reversed, and the other anchor the opposite
    // way.
    const bool reversed = (j->flags & kJointReversed) != 0;
    if (first != reversed)
        anchorThrough(j->node[0].body, anchor1, out);
    else
        anchorThrough(j->node[1].body, anchor2, out);
}

// The world point of a joint's first anchor (first) or its other one.
template <class T>
void readAnchor(dxJoint* joint, int32_t type, float* out, bool first) {
    if (!isType(joint, type)) return;
    auto* j = static_cast<T*>(joint);
    getAnchor(j, j->anchor1, j->anchor2, out, first);
}

// A body-frame vector in world space (as it is for a missing body).
void toWorld(const dxBody* b, const float* v, float* out) {
    if (b) {
        dMULTIPLY0_331(out, b->rotation, v);
    } else {
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
    }
    out[3] = 0.0f;
}

// The relative rotation of the second body (or of the world) seen from the first.
void relativeRotation(const dxJoint* j, float* qrel) {
    const dxBody* b1 = j->node[0].body;
    const dxBody* b2 = j->node[1].body;
    if (!b1) return;
    if (b2) {
        // dQMultiply1 multiplies the inverse of the first quaternion by the second, which gives
        // body 2 as seen from body 1.
        dQMultiply1(qrel, b1->quaternion, b2->quaternion);
    } else {
        // The world's rotation is the identity, so what remains is the inverse of body 1's: the
        // same quaternion with its vector part negated.
        qrel[0] = b1->quaternion[0];
        for (int i = 1; i < 4; ++i) qrel[i] = -b1->quaternion[i];
    }
}

// Body 1's position from body 2 in body 1's axes, or body 1's world position
// without a second body: what the slider and the fixed joint hold.
void recordOffset(const dxJoint* j, float* offset) {
    // Body 1 is read without a check, so callers return early when it is missing.
    const dxBody* b1 = j->node[0].body;
    const dxBody* b2 = j->node[1].body;
    if (b2) {
        float d[4] = {b1->position[0] - b2->position[0], b1->position[1] - b2->position[1],
                      b1->position[2] - b2->position[2], 0.0f};
        dMULTIPLY1_331(offset, b1->rotation, d);
        offset[3] = 0.0f;
    } else {
        copy3(offset, b1->position);
    }
}

// The signed angle of the relative rotation q about the unit axis.
float angleFromRelativeQuat(const float* q, const float* axis) {
    // A rotation quaternion holds the cosine of half the angle and the axis times its sine. Only
    // the size of the sine is computed here, so the dot product with the axis supplies its sign.
    const float cost2 = q[0];
    const float sint2 = dmath::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    float theta =
        dDOT(q + 1, axis) >= 0.0f ? 2.0f * dmath::atan2(sint2, cost2) : 2.0f * dmath::atan2(sint2, -cost2);
    // Brings the angle into half a turn either way. For q = (0.707, 0, 0, -0.707) about z, theta
    // is first 270 degrees and then -90.
    if (theta > kPi) theta -= k2Pi;
    // The quaternion turns body 1's view into body 2's, so negating it gives the turn of body 1
    // relative to body 2; the example above returns +90 degrees.
    return -theta;
}

// A stop test along a straight axis: the error is a distance, never wrapped.
int testLinearLimit(dxJointLimitMotor& limot, float position) {
    // Works like testRotationalLimit but keeps the plain difference, so a slider 8 units past its
    // stop reports 8 and not an angle-sized remainder.
    if (position <= limot.lostop) {
        limot.limit = 1;
        limot.limitErr = position - limot.lostop;
        return 1;
    }
    if (position >= limot.histop) {
        limot.limit = 2;
        limot.limitErr = position - limot.histop;
        return 1;
    }
    limot.limit = 0;
    return 0;
}

// A rotational stop is tested only when it is within one turn and the stops
// are in order.
bool stopsInRange(const dxJointLimitMotor& limot) {
    // One stop within the turn is enough: -1 with infinity passes, while the default pair of
    // infinities fails and the measurement is skipped.
    return (limot.lostop >= -kPi || limot.histop <= kPi) && limot.lostop <= limot.histop;
}

// The rows that keep the anchors together, along (axis, p, q): the first row's
// error is corrected with its own ERP. Used by the hinge-2's suspension.
void setBallAlong(dxJoint* j, dxJoint::Info2* info, const float* anchor1, const float* anchor2,
                  const float* axis, float erp1) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    float a1[4], a2[4] = {0, 0, 0, 0}, p[3], q[3];
    dMULTIPLY0_331(a1, b1->rotation, anchor1);
    if (b2) dMULTIPLY0_331(a2, b2->rotation, anchor2);
    // The rows lie along the axis and two directions across it instead of the world axes, so the
    // suspension's ERP, and the CFM that hinge2GetInfo2 puts in row 0, soften motion along the
    // axis alone.
    PlaneSpace(axis, p, q);
    const float* dirs[3] = {axis, p, q};
    float gap[3];
    // The gap runs from body 1's anchor to the other one, so a positive target speed moves body 1
    // towards it. Without a second body, anchor2 already is a world point.
    for (int i = 0; i < 3; ++i)
        gap[i] = (b2 ? a2[i] + b2->position[i] : anchor2[i]) - (a1[i] + b1->position[i]);
    for (int r = 0; r < 3; ++r) {
        const int s = r * info->rowskip;
        float c[3];
        for (int i = 0; i < 3; ++i) info->J1l[s + i] = dirs[r][i];
        dCROSS(c, a1, dirs[r]);
        for (int i = 0; i < 3; ++i) info->J1a[s + i] = c[i];
        if (b2) {
            for (int i = 0; i < 3; ++i) info->J2l[s + i] = -dirs[r][i];
            dCROSS(c, a2, dirs[r]);
            for (int i = 0; i < 3; ++i) info->J2a[s + i] = -c[i];
        }
        info->c[r] = info->fps * (r == 0 ? erp1 : info->erp) * dDOT(dirs[r], gap);
    }
}

void hingeComputeInitialRelativeRotation(dxJointHinge* j) {
    // Makes the present pose the zero of getHingeAngle, so each setter that calls this also resets
    // the hinge angle.
    relativeRotation(j, j->qrel);
}

// The world axes of the universal joint.
void universalAxes(const dxJointUniversal* j, float* ax1, float* ax2) {
    toWorld(j->node[0].body, j->axis1, ax1);
    toWorld(j->node[1].body, j->axis2, ax2);
}

// The rotation whose first axis is a and whose second lies in the plane of a and b.
void crossFrom2Axes(const float* a, const float* b, float* q) {
    float R[12];
    dRFrom2Axes(R, a[0], a[1], a[2], b[0], b[1], b[2]);
    dRtoQ(R, q);
}

void universalComputeInitialRelativeRotations(dxJointUniversal* j) {
    const dxBody* b1 = j->node[0].body;
    const dxBody* b2 = j->node[1].body;
    if (!b1) return;
    float ax1[4], ax2[4], qcross[4];
    universalAxes(j, ax1, ax2);
    // A frame is built from both axes for either body, led by that body's own axis, and stored
    // relative to the body. getUniversalAngle1 and getUniversalAngle2 build the same frames again,
    // and the change since now is the body's turn about its axis.
    crossFrom2Axes(ax1, ax2, qcross);
    dQMultiply1(j->qrel1, b1->quaternion, qcross);
    crossFrom2Axes(ax2, ax1, qcross);
    if (b2) {
        dQMultiply1(j->qrel2, b2->quaternion, qcross);
    } else {
        for (int i = 0; i < 4; ++i) j->qrel2[i] = qcross[i];
    }
}

// The axes of the hinge-2 in world space, their unit cross product, and the
// sine and cosine of the angle between them.
void hinge2AxisInfo(const dxJointHinge2* j, float* ax1, float* ax2, float* cross, float* s, float* c) {
    toWorld(j->node[0].body, j->axis1, ax1);
    toWorld(j->node[1].body, j->axis2, ax2);
    dCROSS(cross, ax1, ax2);
    *s = dmath::sqrt(dDOT(cross, cross));
    *c = dDOT(ax1, ax2);
    // Parallel axes have no cross direction; cross then stays zero instead of being divided by
    // zero.
    if (*s > 0.0f) {
        const float k = 1.0f / *s;
        for (int i = 0; i < 3; ++i) cross[i] *= k;
    }
}

// The steering references: axis 2 made perpendicular to axis 1, and their
// cross product, both in the first body's frame.
void makeHinge2V1andV2(dxJointHinge2* j) {
    const dxBody* b1 = j->node[0].body;
    if (!b1) return;
    float ax1[4], ax2[4], v[4];
    toWorld(b1, j->axis1, ax1);
    toWorld(j->node[1].body, j->axis2, ax2);
    if (dDOT(ax1, ax1) == 0.0f || dDOT(ax2, ax2) == 0.0f) return;
    const float k = dDOT(ax1, ax2);
    // Takes away the part of axis 2 that lies along axis 1. What is left shows the steering
    // direction, even when the two axes are not perpendicular.
    for (int i = 0; i < 3; ++i) ax2[i] -= k * ax1[i];
    // Written as a negated test so that a NaN also returns and keeps the previous references.
    if (!(dDOT(ax2, ax2) > 0.0f)) return; // the axes are parallel
    Normalize3(ax2);
    dCROSS(v, ax1, ax2);
    v[3] = 0.0f;
    // Kept in body 1's frame, the references turn with it, so the steering angle is free of the
    // body's own heading.
    dMULTIPLY1_331(j->refVector1, b1->rotation, ax2);
    dMULTIPLY1_331(j->refVector2, b1->rotation, v);
    j->refVector1[3] = j->refVector2[3] = 0.0f;
}

// The joint's own ERP and CFM where they are set: the ball and fixed joints'.
float ownErp(const dxJoint* j, const dxJoint::Info2* info) {
    // A negative value means the joint has none of its own and the step's ERP applies; 0 counts as
    // set.
    return j->erp >= 0.0f ? j->erp : info->erp;
}
void ownCfm(const dxJoint* j, dxJoint::Info2* info, int rows) {
    // Negative again means unset, and the rows keep the CFM they came with.
    if (j->cfm < 0.0f) return;
    for (int i = 0; i < rows; ++i) info->cfm[i] = j->cfm;
}

// The typed function is a template argument, so each instance is an ordinary function with the
// table's signature and the cast is made in one place.
template <class T, void (*Init)(T*)>
void initEntry(dxJoint* j) {
    Init(static_cast<T*>(j));
}
template <class T, void (*Info1)(T*, dxJoint::Info1*)>
void info1Entry(dxJoint* j, dxJoint::Info1* info) {
    Info1(static_cast<T*>(j), info);
}
template <class T, void (*Info2)(T*, dxJoint::Info2*)>
void info2Entry(dxJoint* j, dxJoint::Info2* info) {
    Info2(static_cast<T*>(j), info);
}

// Takes the record size and the three entries from the same type, so a table cannot pair one
// joint's size with another's functions.
template <class T, void (*Init)(T*), void (*Info1)(T*, dxJoint::Info1*), void (*Info2)(T*, dxJoint::Info2*)>
constexpr dxJointVtable vtableOf(int32_t type) {
    return {static_cast<int32_t>(sizeof(T)), initEntry<T, Init>, info1Entry<T, Info1>, info2Entry<T, Info2>,
            type};
}

} // namespace

dxJointVtable ballVtable = vtableOf<dxJointBall, ballInit, ballGetInfo1, ballGetInfo2>(kJointTypeBall);
dxJointVtable hingeVtable = vtableOf<dxJointHinge, hingeInit, hingeGetInfo1, hingeGetInfo2>(kJointTypeHinge);
dxJointVtable sliderVtable =
    vtableOf<dxJointSlider, sliderInit, sliderGetInfo1, sliderGetInfo2>(kJointTypeSlider);
dxJointVtable hinge2Vtable =
    vtableOf<dxJointHinge2, hinge2Init, hinge2GetInfo1, hinge2GetInfo2>(kJointTypeHinge2);
dxJointVtable universalVtable =
    vtableOf<dxJointUniversal, universalInit, universalGetInfo1, universalGetInfo2>(kJointTypeUniversal);
dxJointVtable fixedVtable = vtableOf<dxJointFixed, fixedInit, fixedGetInfo1, fixedGetInfo2>(kJointTypeFixed);

// The three rows that bring the anchors together.
void setBall(dxJoint* j, dxJoint::Info2* info, const float* anchor1, const float* anchor2) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    // Turns a gap into the speed that closes a share of it in one step: at 60 steps a second and
    // an ERP of 0.2, k is 12 and a gap of 0.1 asks for 1.2.
    const float k = info->fps * info->erp;
    float a1[4], a2[4] = {0, 0, 0, 0};
    dMULTIPLY0_331(a1, b1->rotation, anchor1);
    if (b2) dMULTIPLY0_331(a2, b2->rotation, anchor2);
    for (int r = 0; r < 3; ++r) {
        const int s = r * info->rowskip;
        float e[3] = {0, 0, 0}, c[3];
        e[r] = 1.0f;
        // Only the entry that is not zero is written, so the rows must arrive cleared.
        info->J1l[s + r] = 1.0f;
        dCROSS(c, a1, e);
        for (int i = 0; i < 3; ++i) info->J1a[s + i] = c[i];
        if (b2) {
            info->J2l[s + r] = -1.0f;
            dCROSS(c, a2, e);
            for (int i = 0; i < 3; ++i) info->J2a[s + i] = -c[i];
            info->c[r] = k * (a2[r] + b2->position[r] - a1[r] - b1->position[r]);
        } else {
            info->c[r] = k * (anchor2[r] - a1[r] - b1->position[r]);
        }
    }
}

// Three rows that hold the relative rotation qrel, from startRow.
void setFixedOrientation(dxJoint* j, dxJoint::Info2* info, const float* qrel, int startRow) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    const int s = startRow * info->rowskip;
    for (int r = 0; r < 3; ++r) {
        // One row per world axis, demanding equal angular velocities apart from the correction in
        // c.
        info->J1a[s + r * info->rowskip + r] = 1.0f;
        if (b2) info->J2a[s + r * info->rowskip + r] = -1.0f;
    }
    // The error rotation; its vector part, taken the short way round, gives
    // the correcting angular velocity for small angles.
    float qerr[4], e[4];
    if (b2) {
        float qq[4];
        dQMultiply1(qq, b1->quaternion, b2->quaternion);
        // Takes the rest rotation out of the present one, so a pair still in its rest pose gives
        // the identity and no correction.
        dQMultiply2(qerr, qq, qrel);
    } else {
        dQMultiply3(qerr, b1->quaternion, qrel);
    }
    // A quaternion and its negative are the same rotation. Without the flip, an error past half a
    // turn would be corrected the long way; the scalar part is not read again and stays.
    if (qerr[0] < 0.0f)
        for (int i = 1; i < 4; ++i) qerr[i] = -qerr[i];
    dMULTIPLY0_331(e, b1->rotation, qerr + 1);
    const float k = info->fps * info->erp;
    // The vector part is about half the error angle, hence the 2: an error of 0.1 radians gives
    // 0.05 and is restored to 0.1.
    for (int r = 0; r < 3; ++r) info->c[startRow + r] = 2.0f * k * e[r];
}

// Undoes the rest rotation and reads the remaining turn about axis1, which is already in body 1's
// frame. The result is 0 in the pose of the last hingeComputeInitialRelativeRotation.
float getHingeAngle(const dxJointHinge* j) {
    const dxBody* b1 = j->node[0].body;
    const dxBody* b2 = j->node[1].body;
    if (!b1) return 0.0f;
    float q[4];
    if (b2) {
        float qq[4];
        dQMultiply1(qq, b1->quaternion, b2->quaternion);
        dQMultiply2(q, qq, j->qrel);
    } else {
        dQMultiply3(q, b1->quaternion, j->qrel);
    }
    return angleFromRelativeQuat(q, j->axis1);
}

float getUniversalAngle1(const dxJointUniversal* j) {
    const dxBody* b1 = j->node[0].body;
    if (!b1) return 0.0f;
    float ax1[4], ax2[4], qcross[4], qq[4], q[4];
    universalAxes(j, ax1, ax2);
    // Must build the frame with the axes in the same order as when qrel1 was recorded, or the
    // angle would not be 0 at rest.
    crossFrom2Axes(ax1, ax2, qcross);
    dQMultiply1(qq, b1->quaternion, qcross);
    dQMultiply2(q, qq, j->qrel1);
    return angleFromRelativeQuat(q, j->axis1);
}

float getUniversalAngle2(const dxJointUniversal* j) {
    const dxBody* b1 = j->node[0].body;
    const dxBody* b2 = j->node[1].body;
    if (!b1) return 0.0f;
    float ax1[4], ax2[4], qcross[4], q[4];
    universalAxes(j, ax1, ax2);
    crossFrom2Axes(ax2, ax1, qcross);
    if (b2) {
        float qq[4];
        dQMultiply1(qq, b2->quaternion, qcross);
        dQMultiply2(q, qq, j->qrel2);
    } else {
        dQMultiply2(q, qcross, j->qrel2);
    }
    // The angle found is body 2's turn against the shared frame. Negated, it has the same sense as
    // the first angle, body 1 relative to body 2, which is the sense of addLimot's rows.
    return -angleFromRelativeQuat(q, j->axis2);
}

float measureHinge2Angle(const dxJointHinge2* j) {
    const dxBody* b1 = j->node[0].body;
    if (!b1) return 0.0f;
    float a1[4], a2[4];
    // Axis 2 is seen from body 1 and measured in the plane of the two references. It lay along
    // refVector1 in that plane when the anchor was set, so the angle starts at 0.
    toWorld(j->node[1].body, j->axis2, a1);
    dMULTIPLY1_331(a2, b1->rotation, a1);
    return -dmath::atan2(dDOT(j->refVector2, a2), dDOT(j->refVector1, a2));
}

void ballInit(dxJointBall* j) {
    for (int i = 0; i < 4; ++i) j->anchor1[i] = j->anchor2[i] = 0.0f;
}

void ballGetInfo1(dxJointBall*, dxJoint::Info1* info) {
    info->m = 3;
    info->nub = 3;
}

void ballGetInfo2(dxJointBall* j, dxJoint::Info2* info) {
    // A copy with this joint's ERP, so the caller's value is not changed for others; the rows
    // still land in the same arrays.
    dxJoint::Info2 own = *info;
    own.erp = ownErp(j, info);
    setBall(j, &own, j->anchor1, j->anchor2);
    ownCfm(j, info, 3);
}

void hingeInit(dxJointHinge* j) {
    for (int i = 0; i < 4; ++i) {
        j->anchor1[i] = j->anchor2[i] = 0.0f;
        j->axis1[i] = j->axis2[i] = 0.0f;
        j->qrel[i] = 0.0f;
    }
    // A unit axis from the start keeps PlaneSpace from dividing by zero on a hinge whose axis has
    // not been set.
    j->axis1[0] = j->axis2[0] = 1.0f;
    j->limot.init(j->world);
}

void hingeGetInfo1(dxJointHinge* j, dxJoint::Info1* info) {
    info->nub = 5;
    // Cleared first, because an out-of-range pair of stops skips the test and would leave the last
    // step's state in force.
    j->limot.limit = 0;
    if (stopsInRange(j->limot)) j->limot.testRotationalLimit(getHingeAngle(j));
    // The sixth row exists just when addLimot will write one, for a stop or a motor.
    info->m = (j->limot.limit || j->limot.fmax > 0.0f) ? 6 : 5;
}

void hingeGetInfo2(dxJointHinge* j, dxJoint::Info2* info) {
    setBall(j, info, j->anchor1, j->anchor2);
    // Two rows keep the axes aligned: about the two directions across the axis.
    float ax1[4], ax2[4], p[3], q[3], b[3];
    toWorld(j->node[0].body, j->axis1, ax1);
    toWorld(j->node[1].body, j->axis2, ax2);
    PlaneSpace(ax1, p, q);
    const int s3 = 3 * info->rowskip, s4 = 4 * info->rowskip;
    for (int i = 0; i < 3; ++i) {
        info->J1a[s3 + i] = p[i];
        info->J1a[s4 + i] = q[i];
    }
    if (j->node[1].body)
        for (int i = 0; i < 3; ++i) {
            info->J2a[s3 + i] = -p[i];
            info->J2a[s4 + i] = -q[i];
        }
    // The cross product points along the turn that brings axis 1 onto axis 2, with the sine of the
    // angle as its length. Its parts along p and q are the two errors, and a turn about the axis
    // itself stays free.
    dCROSS(b, ax1, ax2);
    const float k = info->fps * info->erp;
    info->c[3] = k * dDOT(b, p);
    info->c[4] = k * dDOT(b, q);
    j->limot.addLimot(j, info, 5, ax1, 1);
}

void sliderInit(dxJointSlider* j) {
    for (int i = 0; i < 4; ++i) j->axis1[i] = j->qrel[i] = j->offset[i] = 0.0f;
    j->axis1[0] = 1.0f;
    j->limot.init(j->world);
}

void sliderGetInfo1(dxJointSlider* j, dxJoint::Info1* info) {
    info->nub = 5;
    j->limot.limit = 0;
    // Unlike a hinge, the slider has no range of one turn, so a single finite stop is enough to
    // need the test.
    const bool finite = j->limot.lostop > -kInfinity || j->limot.histop < kInfinity;
    if (finite && j->limot.lostop <= j->limot.histop) testLinearLimit(j->limot, JointGetSliderPosition(j));
    info->m = (j->limot.limit || j->limot.fmax > 0.0f) ? 6 : 5;
}

void sliderGetInfo2(dxJointSlider* j, dxJoint::Info2* info) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    setFixedOrientation(j, info, j->qrel, 0);
    // Two rows across the axis; between two bodies they act about the
    // midpoint, as the slide's own row does.
    float ax1[4], p[3], q[3], c[3] = {0, 0, 0};
    toWorld(b1, j->axis1, ax1);
    PlaneSpace(ax1, p, q);
    const int s3 = 3 * info->rowskip, s4 = 4 * info->rowskip;
    for (int i = 0; i < 3; ++i) {
        info->J1l[s3 + i] = p[i];
        info->J1l[s4 + i] = q[i];
    }
    float gap[3];
    if (b2) {
        for (int i = 0; i < 3; ++i) c[i] = b2->position[i] - b1->position[i];
        float t[3];
        dCROSS(t, c, p);
        // Both bodies take half the distance as their arm with the same sign, since the opposite
        // arm and the opposite row direction cancel.
        for (int i = 0; i < 3; ++i) info->J1a[s3 + i] = info->J2a[s3 + i] = 0.5f * t[i];
        dCROSS(t, c, q);
        for (int i = 0; i < 3; ++i) info->J1a[s4 + i] = info->J2a[s4 + i] = 0.5f * t[i];
        for (int i = 0; i < 3; ++i) {
            info->J2l[s3 + i] = -p[i];
            info->J2l[s4 + i] = -q[i];
        }
        float ofs[4];
        dMULTIPLY0_331(ofs, b2->rotation, j->offset);
        // The gap leads from body 1 to where the recorded offset places it. Only its parts across
        // the axis are corrected below, so sliding causes no error.
        for (int i = 0; i < 3; ++i) gap[i] = b2->position[i] + ofs[i] - b1->position[i];
    } else {
        for (int i = 0; i < 3; ++i) gap[i] = j->offset[i] - b1->position[i];
    }
    const float k = info->fps * info->erp;
    info->c[3] = k * dDOT(p, gap);
    info->c[4] = k * dDOT(q, gap);
    j->limot.addLimot(j, info, 5, ax1, 0);
}

void hinge2Init(dxJointHinge2* j) {
    for (int i = 0; i < 4; ++i) {
        j->anchor1[i] = j->anchor2[i] = 0.0f;
        j->axis1[i] = j->axis2[i] = 0.0f;
        j->refVector1[i] = j->refVector2[i] = 0.0f;
    }
    // The default axes are perpendicular unit vectors, and the references match them.
    j->axis1[0] = j->refVector1[0] = 1.0f;
    j->axis2[1] = j->refVector2[1] = 1.0f;
    j->c0 = j->s0 = 0.0f;
    j->limot1.init(j->world);
    j->limot2.init(j->world);
    j->suspErp = j->world ? j->world->erp : 0.2f;
    j->suspCfm = j->world ? j->world->cfm : 0.0f;
}

void hinge2GetInfo1(dxJointHinge2* j, dxJoint::Info1* info) {
    info->nub = 4;
    info->m = 4;
    j->limot1.limit = 0;
    if (stopsInRange(j->limot1)) j->limot1.testRotationalLimit(measureHinge2Angle(j));
    if (j->limot1.limit || j->limot1.fmax > 0.0f) info->m++;
    // The second axis counts for its motor alone. hinge2GetInfo2 clears its limit for the same
    // reason, so stops set on it add no row.
    if (j->limot2.fmax > 0.0f) info->m++;
}

void hinge2GetInfo2(dxJointHinge2* j, dxJoint::Info2* info) {
    float ax1[4], ax2[4], cross[4], s, c;
    hinge2AxisInfo(j, ax1, ax2, cross, &s, &c);
    setBallAlong(j, info, j->anchor1, j->anchor2, ax1, j->suspErp);
    // The axes keep the angle they had when the anchor was set.
    const int s3 = 3 * info->rowskip;
    for (int i = 0; i < 3; ++i) info->J1a[s3 + i] = cross[i];
    if (j->node[1].body)
        for (int i = 0; i < 3; ++i) info->J2a[s3 + i] = -cross[i];
    // This is the sine of the change in angle since the anchor was set. With 90 degrees recorded
    // and 100 now, c0 is 0, s0 is 1 and c is -0.174, so the term is 0.174, the sine of 10 degrees.
    info->c[3] = info->fps * info->erp * (j->c0 * s - j->s0 * c);
    // The steering row may be absent, so the wheel's motor goes in row 4 or 5.
    const int row = 4 + j->limot1.addLimot(j, info, 4, ax1, 1);
    // The wheel's axis has a motor and no stops.
    j->limot2.limit = 0;
    j->limot2.addLimot(j, info, row, ax2, 1);
    // Row 0 is the suspension direction, so this softens the spring without loosening the other
    // rows.
    info->cfm[0] = j->suspCfm;
}

void universalInit(dxJointUniversal* j) {
    for (int i = 0; i < 4; ++i) {
        j->anchor1[i] = j->anchor2[i] = 0.0f;
        j->axis1[i] = j->axis2[i] = 0.0f;
        j->qrel1[i] = j->qrel2[i] = 0.0f;
    }
    j->axis1[0] = 1.0f;
    j->axis2[1] = 1.0f;
    j->limot1.init(j->world);
    j->limot2.init(j->world);
}

void universalGetInfo1(dxJointUniversal* j, dxJoint::Info1* info) {
    info->nub = 4;
    info->m = 4;
    // Both states are cleared before the tests, which are skipped for stops out of range.
    j->limot1.limit = 0;
    j->limot2.limit = 0;
    if (stopsInRange(j->limot1)) j->limot1.testRotationalLimit(getUniversalAngle1(j));
    if (stopsInRange(j->limot2)) j->limot2.testRotationalLimit(getUniversalAngle2(j));
    if (j->limot1.limit || j->limot1.fmax > 0.0f) info->m++;
    if (j->limot2.limit || j->limot2.fmax > 0.0f) info->m++;
}

void universalGetInfo2(dxJointUniversal* j, dxJoint::Info2* info) {
    setBall(j, info, j->anchor1, j->anchor2);
    // One row keeps the axes perpendicular: about their cross product.
    float ax1[4], ax2[4], p[3];
    universalAxes(j, ax1, ax2);
    dCROSS(p, ax1, ax2);
    const int s3 = 3 * info->rowskip;
    for (int i = 0; i < 3; ++i) info->J1a[s3 + i] = p[i];
    if (j->node[1].body)
        for (int i = 0; i < 3; ++i) info->J2a[s3 + i] = -p[i];
    // The dot product is the cosine of the angle between the axes, 0 when they are perpendicular.
    // At 80 degrees it is 0.174, and the negative target turns axis 1 away from axis 2.
    info->c[3] = -info->fps * info->erp * dDOT(ax1, ax2);
    const int row = 4 + j->limot1.addLimot(j, info, 4, ax1, 1);
    j->limot2.addLimot(j, info, row, ax2, 1);
}

void fixedInit(dxJointFixed* j) {
    for (int i = 0; i < 4; ++i) j->qrel[i] = j->offset[i] = 0.0f;
}

void fixedGetInfo1(dxJointFixed*, dxJoint::Info1* info) {
    info->m = 6;
    // None of the six rows has a force bound, so the joint is held fully rigid apart from its ERP
    // and CFM.
    info->nub = 6;
}

void fixedGetInfo2(dxJointFixed* j, dxJoint::Info2* info) {
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    dxJoint::Info2 own = *info;
    own.erp = ownErp(j, info);
    setFixedOrientation(j, &own, j->qrel, 0);
    // Three rows hold body 1 at offset from body 2.
    float ofs[4];
    dMULTIPLY0_331(ofs, b1->rotation, j->offset);
    const float k = own.fps * own.erp;
    for (int r = 0; r < 3; ++r) {
        const int s = (3 + r) * info->rowskip;
        // Without a second body this is the row's one entry: body 1's own centre is held, so its
        // turning has no arm.
        info->J1l[s + r] = 1.0f;
        if (b2) {
            info->J2l[s + r] = -1.0f;
            // Row r of ofs's cross-product matrix: body 1 turning swings the offset.
            const float e[3] = {r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f};
            float t[3];
            dCROSS(t, e, ofs);
            for (int i = 0; i < 3; ++i) info->J1a[s + i] = t[i];
            // At rest the turned offset equals body 1's position less body 2's, so the sum is 0.
            info->c[3 + r] = k * (b2->position[r] - b1->position[r] + ofs[r]);
        } else {
            info->c[3 + r] = k * (j->offset[r] - b1->position[r]);
        }
    }
    // Comes after both row groups and writes to the caller's record, covering all six rows.
    ownCfm(j, info, 6);
}

dxJoint* JointCreateBall(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &ballVtable);
}
dxJoint* JointCreateHinge(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &hingeVtable);
}
dxJoint* JointCreateSlider(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &sliderVtable);
}
dxJoint* JointCreateHinge2(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &hinge2Vtable);
}
dxJoint* JointCreateUniversal(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &universalVtable);
}
dxJoint* JointCreateFixed(dxWorld* w, dxJointGroup* group) {
    return createJoint(w, group, &fixedVtable);
}

void JointSetBallAnchor(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeBall)) return;
    auto* j = static_cast<dxJointBall*>(joint);
    setAnchors(j, x, y, z, j->anchor1, j->anchor2);
}

void JointSetHingeAnchor(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeHinge)) return;
    auto* j = static_cast<dxJointHinge*>(joint);
    setAnchors(j, x, y, z, j->anchor1, j->anchor2);
    // Moving the anchor also makes the present pose the hinge's zero angle, so stops are measured
    // from here on.
    hingeComputeInitialRelativeRotation(j);
}

void JointSetHinge2Anchor(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeHinge2)) return;
    auto* j = static_cast<dxJointHinge2*>(joint);
    setAnchors(j, x, y, z, j->anchor1, j->anchor2);
    float ax1[4], ax2[4], cross[4];
    // Records the angle between the axes as they are now, which hinge2GetInfo2 then preserves, and
    // the steering zero, so the axes must be in place before the anchor is set.
    hinge2AxisInfo(j, ax1, ax2, cross, &j->s0, &j->c0);
    makeHinge2V1andV2(j);
}

void JointSetUniversalAnchor(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeUniversal)) return;
    auto* j = static_cast<dxJointUniversal*>(joint);
    setAnchors(j, x, y, z, j->anchor1, j->anchor2);
    // Resets both angles of the joint to 0 in the present pose.
    universalComputeInitialRelativeRotations(j);
}

void JointSetBallAnchorX(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeBall)) return;
    setAnchorX(joint, x, y, z, static_cast<dxJointBall*>(joint)->anchor2);
}

void JointSetHingeAnchorX(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeHinge)) return;
    auto* j = static_cast<dxJointHinge*>(joint);
    if (!j->node[0].body) return;
    setAnchorX(j, x, y, z, j->anchor2);
    hingeComputeInitialRelativeRotation(j);
}

void JointSetUniversalAnchorX(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeUniversal)) return;
    auto* j = static_cast<dxJointUniversal*>(joint);
    if (!j->node[0].body) return;
    setAnchorX(j, x, y, z, j->anchor2);
    universalComputeInitialRelativeRotations(j);
}

void JointGetBallAnchor(dxJoint* j, float* out) {
    readAnchor<dxJointBall>(j, kJointTypeBall, out, true);
}
void JointGetBallAnchor2(dxJoint* j, float* out) {
    readAnchor<dxJointBall>(j, kJointTypeBall, out, false);
}
void JointGetHingeAnchor(dxJoint* j, float* out) {
    readAnchor<dxJointHinge>(j, kJointTypeHinge, out, true);
}
void JointGetHingeAnchor2(dxJoint* j, float* out) {
    readAnchor<dxJointHinge>(j, kJointTypeHinge, out, false);
}
void JointGetUniversalAnchor(dxJoint* j, float* out) {
    readAnchor<dxJointUniversal>(j, kJointTypeUniversal, out, true);
}
void JointGetUniversalAnchor2(dxJoint* j, float* out) {
    readAnchor<dxJointUniversal>(j, kJointTypeUniversal, out, false);
}

void JointSetHingeAxis(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeHinge)) return;
    auto* j = static_cast<dxJointHinge*>(joint);
    setAxes(j, x, y, z, j->axis1, j->axis2);
    hingeComputeInitialRelativeRotation(j);
}

void JointSetSliderAxis(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeSlider)) return;
    auto* j = static_cast<dxJointSlider*>(joint);
    dxBody* b1 = j->node[0].body;
    // A slider stores its axis for body 1 alone; the orientation rows keep the second body aligned
    // with it.
    setAxes(j, x, y, z, j->axis1, nullptr);
    // The pose at this call becomes the one the joint holds, and recordOffset reads body 1 without
    // checking it.
    if (!b1) return;
    relativeRotation(j, j->qrel);
    recordOffset(j, j->offset);
}

void JointSetUniversalAxis1(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeUniversal)) return;
    auto* j = static_cast<dxJointUniversal*>(joint);
    // When the bodies are held in swapped order, the caller's first axis belongs to the body in
    // node 1, so it is stored as axis2. JointSetUniversalAxis2 mirrors this.
    if (j->flags & kJointReversed)
        setAxes(j, x, y, z, nullptr, j->axis2);
    else
        setAxes(j, x, y, z, j->axis1, nullptr);
    universalComputeInitialRelativeRotations(j);
}

void JointSetUniversalAxis2(dxJoint* joint, float x, float y, float z) {
    if (!isType(joint, kJointTypeUniversal)) return;
    auto* j = static_cast<dxJointUniversal*>(joint);
    if (j->flags & kJointReversed)
        setAxes(j, x, y, z, j->axis1, nullptr);
    else
        setAxes(j, x, y, z, nullptr, j->axis2);
    universalComputeInitialRelativeRotations(j);
}

void JointSetFixed(dxJoint* joint, float erp, float cfm) {
    if (!isType(joint, kJointTypeFixed)) return;
    auto* j = static_cast<dxJointFixed*>(joint);
    // Stored even before a body is attached. Negative values leave the step's own ERP and CFM in
    // force, as ownErp and ownCfm read them.
    j->erp = erp;
    j->cfm = cfm;
    dxBody* b1 = j->node[0].body;
    if (!b1) return;
    // Captures the present relative pose as the one to hold, so this call belongs after the bodies
    // are attached and placed.
    relativeRotation(j, j->qrel);
    recordOffset(j, j->offset);
}

// Signed travel along axis1 from the recorded offset, and 0 without a first body. With no second
// body, an offset of (0, 0, 1), a body at (0, 0, 4) and the z axis give 3. sliderGetInfo1 tests
// the stops with it.
float JointGetSliderPosition(dxJoint* joint) {
    if (!isType(joint, kJointTypeSlider)) return 0.0f;
    auto* j = static_cast<dxJointSlider*>(joint);
    dxBody* b1 = j->node[0].body;
    dxBody* b2 = j->node[1].body;
    if (!b1) return 0.0f;
    float ax[4], d[3];
    toWorld(b1, j->axis1, ax);
    separationFromOffset(b1, b2, j->offset, d);
    return dDOT(ax, d);
}

void JointSetHingeParam(dxJoint* joint, int parameter, float value) {
    if (!isType(joint, kJointTypeHinge)) return;
    static_cast<dxJointHinge*>(joint)->limot.set(parameter, value);
}

void JointSetSliderParam(dxJoint* joint, int parameter, float value) {
    if (!isType(joint, kJointTypeSlider)) return;
    static_cast<dxJointSlider*>(joint)->limot.set(parameter, value);
}

void JointSetUniversalParam(dxJoint* joint, int parameter, float value) {
    if (!isType(joint, kJointTypeUniversal)) return;
    auto* j = static_cast<dxJointUniversal*>(joint);
    // Numbers from 256 to 511 address the second axis: 258 sets parameter 2 of limot2. Numbers
    // outside that range go to limot1, where set ignores those it does not know.
    if (parameter >= 256 && parameter < 512)
        j->limot2.set(parameter - 256, value);
    else
        j->limot1.set(parameter, value);
}
