// The constraint solver and the world step.
#include "physics/qstep.h"

#include "core/dirmat.h"
#include "core/qelheap.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/rotation.h"
#include "platform/gtfo.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Advances the awake bodies of a world by one step with an iterative constraint solver.
// WorldStepFast1 walks joints and contacts to gather connected bodies into islands and passes flat
// lists to one SSolverInstance. That computes velocities without constraints, turns joints and
// contacts into rows, corrects the velocities row by row over many passes, then moves the bodies.
// postSolverStep marks geoms as moved, retires the contacts and puts quiet islands to sleep. A
// body's tag is a visit mark during the walk and an array index during solving, and the work
// arrays are shared, so steps must not overlap.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kMaxJointRows = 6;

// Integers share the rows' float slots by bit pattern, written and read alike.
inline float intSlot(int32_t v) {
    // An index of -1 becomes a pattern that is not a number when seen as a float, so such a slot
    // must go through slotInt before it is compared.
    return std::bit_cast<float>(v);
}
inline int32_t slotInt(float f) {
    return std::bit_cast<int32_t>(f);
}

// For n from 0 up: 33 with k = 32 gives 64, and 32 stays 32.
constexpr int roundUp(int n, int k) {
    return (n + k - 1) / k * k;
}
constexpr int bytes16(int n) {
    return roundUp(n, 16);
}

int maxInt(int a, int b) {
    return a > b ? a : b;
}

// Row r of the joint rows' array.
inline float* rowAt(float* rows, int r) {
    return rows + r * kRowFloats;
}

void addScaled(float* v, const float* d, float k) {
    v[0] += k * d[0];
    v[1] += k * d[1];
    v[2] += k * d[2];
}

} // namespace

// Hands out the next piece of the one block made by setup. Sizes are rounded up to 16, so each
// piece starts on a 16-byte boundary like the block itself. Pieces are not freed one by one, and
// the sum in setup must cover every call.
void* SSolverInstance::allocWorkArea(int size) {
    void* area = static_cast<char*>(memory) + workCursor;
    workCursor += bytes16(size);
    return area;
}

// Sizes and divides the memory, runs the bodies' force callbacks and numbers the rows, joints
// first and contacts after them. The pointer lists are copied, so the caller's own stay unchanged.
// h must not be zero, as its inverse is stored.
void SSolverInstance::setup(dxWorld* world, dxBody** inBodies, int nb, dxJoint** inJoints, int nj,
                            dxJoint** contacts, int nc, float h) {
    std::memset(this, 0, sizeof(*this));
    bodyCount = nb;
    contactCount = nc;
    // An upper bound for sizing, six rows a joint and three a contact: two joints and five
    // contacts give 27, rounded up to 32 below. The true count is worked out further down.
    rowCount = kMaxJointRows * nj + 3 * nc;
    const int nAll = nj + nc;
    const int pointerBytes = static_cast<int>(sizeof(void*));
    const int estimateRows = roundUp(rowCount, 32);
    // Holds one term for each allocWorkArea call in this method; an array added there needs its
    // term here.
    memorySize = bytes16(roundUp(nb, 4) * pointerBytes) + bytes16(roundUp(nAll, 4) * pointerBytes) +
                 bytes16(roundUp(nAll, 4) * static_cast<int>(sizeof(SJointInfo))) +
                 bytes16(roundUp(nAll, 4) * 4) + estimateRows * kRowFloats * 4 + bytes16(estimateRows * 4) +
                 bytes16(nb * 8 * 4) + bytes16(nb * 12 * 4) + bytes16(nb * 8 * 4) +
                 bytes16(estimateRows * 4) + bytes16(nb * 4);
    memory = ourMemAlign(16, memorySize);
    if (!memory)
        GTFO("SSolverInstance::setup - Out of memory allocating %d bytes.  nb=%d,nj=%d,nc=%d", memorySize, nb,
             nj, nc);
    std::memset(memory, 0, static_cast<size_t>(memorySize));

    bodies = static_cast<dxBody**>(allocWorkArea(roundUp(nb, 4) * pointerBytes));
    joints = static_cast<dxJoint**>(allocWorkArea(roundUp(nAll, 4) * pointerBytes));
    info = static_cast<SJointInfo*>(allocWorkArea(roundUp(nAll, 4) * static_cast<int>(sizeof(SJointInfo))));
    rowOffset = static_cast<int32_t*>(allocWorkArea(roundUp(nAll, 4) * 4));
    for (int i = 0; i < nb; ++i) bodies[i] = inBodies[i];
    erp = world->erp;
    cfm = world->cfm;
    for (int i = 0; i < 3; ++i) gravity[i] = world->gravity[i];
    stepSize = h;
    invStepSize = 1.0f / h;
    iterations = 10;

    for (int i = 0; i < nb; ++i) {
        dxBody* b = bodies[i];
        if (!b->derivativeCallback) continue;
        float f[3] = {0.0f, 0.0f, 0.0f}, t[3] = {0.0f, 0.0f, 0.0f};
        // The callback's force and torque join the body's own before velocities are computed, so
        // they act in this step.
        b->derivativeCallback(b->notifyContext, f, t, h);
        addScaled(b->force, f, 1.0f);
        addScaled(b->torque, t, 1.0f);
    }

    rowCount = 0;
    int kept = 0;
    for (int i = 0; i < nj; ++i) {
        dxJoint* j = inJoints[i];
        dxJoint::Info1 counts = {0, 0};
        j->vtable->getInfo1(j, &counts);
        // Written before the count is tested: if it is zero, kept does not move on and the next
        // joint or contact overwrites the entry.
        info[kept] = {counts.m, counts.nub, j->vtable->typeNumber, j->vtable->size};
        if (counts.m > 0) {
            joints[kept] = j;
            // Rows are numbered without gaps: joints with 3, 0 and 5 rows leave two joints, at
            // offsets 0 and 3, and the contacts start at row 8.
            rowOffset[kept] = rowCount;
            rowCount += counts.m;
            kept++;
        }
    }
    for (int i = 0; i < nc; ++i) {
        // A contact has exactly 3 rows, one normal and two friction. Coming after all joint rows,
        // they let later stages find the first contact row as rowCount - 3 * contactCount.
        info[kept] = {3, 0, kJointTypeContact, contactVtable.size};
        joints[kept] = contacts[i];
        rowOffset[kept] = rowCount;
        rowCount += 3;
        kept++;
    }
    jointCount = kept;

    // Stays within the estimate as long as no joint asks for more than kMaxJointRows rows.
    const int rowsHandedOut = roundUp(rowCount, 16);
    rows = static_cast<float*>(allocWorkArea(rowsHandedOut * kRowFloats * 4));
    lambda = static_cast<float*>(allocWorkArea(rowsHandedOut * 4));
    velocityChange = static_cast<float*>(allocWorkArea(nb * 8 * 4));
    invInertiaWorld = static_cast<float*>(allocWorkArea(nb * 12 * 4));
    freeVelocity = static_cast<float*>(allocWorkArea(nb * 8 * 4));
    rowCfm = static_cast<float*>(allocWorkArea(rowsHandedOut * 4));
    invMass = static_cast<float*>(allocWorkArea(nb * 4));
}

// Each stage needs the one before: the rows use the free velocities and body tags, the passes use
// the rows, and the bodies move with the corrected velocities.
void SSolverInstance::runSolver() {
    computeUnconstrainedVelocities();
    computeJacobianArray(0, jointCount);
    computeConstrainedVelocities(0, rowCount);
    velocityUpdate();
    stepBodies();
}

// The solver's arrays all lie in this block, so none of them may be used afterwards.
void SSolverInstance::freeMemory() {
    ourFree(memory);
    memory = nullptr;
}

void SSolverInstance::computeUnconstrainedVelocities() {
    if (bodyCount > 0) {
        // The height of the tallest stack: walk down from the highest body
        // through its contacts, always to the lowest body below it.
        float lowest = bodies[0]->position[1];
        dxBody* current = bodies[0];
        for (int i = 1; i < bodyCount; ++i) {
            float y = bodies[i]->position[1];
            if (y < lowest) lowest = y;
            if (y > current->position[1]) current = bodies[i];
        }
        int height = 0;
        for (;;) {
            dxBody* below = nullptr;
            for (dxContactGroupLink* link = current->contactGroups; link; link = link->next) {
                // The first contact stands for its group here, as it does in the island walk.
                dxJointContact* c = link->group->contact(0);
                dxBody* other = c->node[0].body == current ? c->node[1].body : c->node[0].body;
                if (other && other->position[1] < current->position[1] &&
                    (!below || other->position[1] < below->position[1]))
                    below = other;
            }
            // Each step goes to a strictly lower body, so the loop ends. The step onto the lowest
            // body is not counted: a plain stack of 13 bodies gives a height of 11.
            if (!below || !(below->position[1] > lowest)) break;
            current = below;
            height++;
        }
        // Tall stacks need more passes for impulses to travel through them: a height of 11 gives
        // 22, 60 is held at 100, and 10 or less keeps the 10 from setup.
        if (height > 10) iterations = maxInt(iterations, height * 2 < 100 ? height * 2 : 100);
    }

    for (int i = 0; i < bodyCount; ++i) {
        dxBody* b = bodies[i];
        // State 2 lasts one step, in which the body keeps its older lastPosition and drops to 1.
        // From any other state it goes to 0 and the current position is recorded.
        if (b->tunnelState == 2) {
            b->tunnelState = 1;
        } else {
            b->tunnelState = 0;
            std::memcpy(b->lastPosition, b->position, sizeof(b->position));
        }
        std::memcpy(b->lastLinearVel, b->linearVel, sizeof(b->linearVel));
        std::memcpy(b->lastAngularVel, b->angularVel, sizeof(b->angularVel));
        // From here on the tag is the body's index in the solver arrays; computeJacobianArray
        // reads it.
        b->tag = i;
        // The pass count is shared by all islands, so one such body raises it for the entire step.
        if (b->fidelity == eSimFidelityHigh) iterations = maxInt(iterations, 100);
        if (b->firstJoint) iterations = maxInt(iterations, 20);
        // The flag is used up here, so the extra passes last one step unless it is set again.
        if (b->flags & kBodyLargeMassRatio) {
            iterations = maxInt(iterations, 100);
            b->flags &= ~kBodyLargeMassRatio;
        }
    }

    const float h = stepSize;
    for (int i = 0; i < bodyCount; ++i) {
        dxBody* b = bodies[i];
        invMass[i] = b->invMass;
        float* iw = invInertiaWorld + 12 * i;
        alignas(16) float tmp[12], Rt[12], I[12];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) Rt[4 * r + c] = b->rotation[4 * c + r];
        Rt[3] = Rt[7] = Rt[11] = 0.0f;
        // Turns the inverse inertia from body to world axes as rotation * inverse * transpose; the
        // inertia itself is turned the same way below. Both are rebuilt each step because the
        // rotation changes.
        dMULTIPLY0_333(tmp, b->invInertia, Rt);
        dMULTIPLY0_333(iw, b->rotation, tmp);
        dMULTIPLY0_333(tmp, b->mass.I, Rt);
        dMULTIPLY0_333(I, b->rotation, tmp);

        float Iw[3], gyro[3];
        dMULTIPLY0_331(Iw, I, b->angularVel);
        // The gyroscopic torque, angular velocity cross angular momentum, is taken off the body's
        // torque.
        dCROSS(gyro, b->angularVel, Iw);
        addScaled(b->torque, gyro, -1.0f);
        addScaled(b->torque, b->externalTorque, 1.0f);
        // Gravity enters as a force with the mass in it, which the inverse mass below cancels: a
        // gravityScale of 0.5 gives half the acceleration whatever the mass.
        addScaled(b->force, gravity, b->mass.mass * b->gravityScale);
        // externalForce, like externalTorque, is added anew each step: stepBodies clears force and
        // torque but not these two.
        addScaled(b->force, b->externalForce, 1.0f);

        float* fv = freeVelocity + 8 * i;
        float dw[3];
        dMULTIPLY0_331(dw, iw, b->torque);
        for (int k = 0; k < 3; ++k) {
            // The velocity the body would have without constraints. Each record takes 8 floats,
            // with the linear part in 0 to 2 and the angular part in 4 to 6.
            fv[k] = b->linearVel[k] + h * b->invMass * b->force[k];
            fv[4 + k] = b->angularVel[k] + h * dw[k];
        }
    }
    std::memset(velocityChange, 0, static_cast<size_t>(bodyCount) * 8 * sizeof(float));
}

// Builds the rows of the joints from fromJoint up to toJoint in two passes: each joint first fills
// its rows, then each row is scaled and its starting impulse applied. Body tags and free
// velocities must be ready.
void SSolverInstance::computeJacobianArray(int fromJoint, int toJoint) {
    if (rowCount == 0) return;
    auto offsetOf = [&](int j) { return j >= jointCount ? rowCount : rowOffset[j]; };
    const int r0 = offsetOf(fromJoint), r1 = offsetOf(toJoint);
    // Set before the joints are asked, so that getInfo2 can replace the value for its rows.
    for (int r = r0; r < r1; ++r) rowCfm[r] = cfm;

    float c[kMaxJointRows], lo[kMaxJointRows], hi[kMaxJointRows];
    int32_t findex[kMaxJointRows];
    for (int j = fromJoint; j < toJoint && j < jointCount; ++j) {
        dxJoint* joint = joints[j];
        const int m = info[j].m;
        float* first = rowAt(rows, rowOffset[j]);
        // Zeroed first, so entries that a joint leaves alone count as zero.
        std::memset(first, 0, static_cast<size_t>(m) * kRowFloats * sizeof(float));
        // The defaults describe a row without limits or friction link; a joint overwrites what it
        // needs.
        for (int k = 0; k < kMaxJointRows; ++k) {
            lo[k] = -kInfinity;
            hi[k] = kInfinity;
            findex[k] = -1;
            c[k] = 0.0f;
        }
        dxJoint::Info2 fill;
        fill.fps = invStepSize;
        fill.erp = erp;
        fill.J1l = first;
        fill.J1a = first + 4;
        fill.J2l = first + 8;
        fill.J2a = first + 12;
        fill.rowskip = kRowFloats;
        fill.c = c;
        fill.cfm = rowCfm + rowOffset[j];
        fill.lo = lo;
        fill.hi = hi;
        fill.findex = findex;
        joint->vtable->getInfo2(joint, &fill);

        dxBody* b1 = joint->node[0].body;
        dxBody* b2 = joint->node[1].body;
        for (int k = 0; k < m; ++k) {
            float* row = first + k * kRowFloats;
            row[kRowLo] = lo[k];
            row[kRowHi] = hi[k];
            // Joints give this index within their own rows, and it is stored as a row number of
            // the whole array: 0 from a joint at offset 12 becomes 12.
            row[kRowFrictionIndex] = intSlot(findex[k] < 0 ? -1 : rowOffset[j] + findex[k]);
            int32_t i1 = b1 ? b1->tag : -1;
            int32_t i2 = b2 ? b2->tag : -1;
            row[kRowGroupCount] = intSlot(0);
            float rhs = c[k];
            const float* fv1 = freeVelocity + 8 * i1;
            rhs -= dDOT(row, fv1) + dDOT(row + 4, fv1 + 4);
            if (i2 >= 0) {
                const float* fv2 = freeVelocity + 8 * i2;
                rhs -= dDOT(row + 8, fv2) + dDOT(row + 12, fv2 + 4);
            }
            // What is left for the constraint to change: the wanted velocity less what free motion
            // already gives. With 0 wanted and a free velocity of -2 along the row, 2 is stored.
            row[kRowRhs] = rhs;
            // Both halves of the row swap along with the indices, so it still states the same
            // equation and the right-hand side needs no change.
            if (i2 >= 0 && i1 > i2) {
                // Body 1 always has the lower index, so one pair's rows group together.
                for (int s = 0; s < 3; ++s) {
                    std::swap(row[s], row[8 + s]);
                    std::swap(row[4 + s], row[12 + s]);
                }
                std::swap(i1, i2);
            }
            row[kRowBody1] = intSlot(i1);
            row[kRowBody2] = intSlot(i2);
            // Impulses kept from before serve as the starting guess, whole for contacts and halved
            // for joints.
            lambda[rowOffset[j] + k] =
                info[j].type == kJointTypeContact ? joint->lambda[k] : 0.5f * joint->lambda[k];
        }
    }

    // Done after all joints have filled in their values, so defaults and replacements are scaled
    // alike.
    for (int r = r0; r < r1; ++r) rowCfm[r] *= invStepSize;

    const int firstContactRow = rowCount - 3 * contactCount;
    int32_t pair1 = -1, pair2 = -1;
    float* head = nullptr;
    for (int r = r0; r < r1; ++r) {
        float* row = rowAt(rows, r);
        // Forces a new group at the first contact, so no group mixes joint rows with contact rows,
        // which are solved with different updates and strides.
        if (r == firstContactRow) pair1 = pair2 = -1;
        int32_t i1 = slotInt(row[kRowBody1]), i2 = slotInt(row[kRowBody2]);
        // A group's first row carries the count and the others keep 0: two contacts in sequence
        // between the same bodies give 6, 0, 0, 0, 0, 0.
        if (head && i1 == pair1 && i2 == pair2) {
            head[kRowGroupCount] = intSlot(slotInt(head[kRowGroupCount]) + 1);
        } else {
            row[kRowGroupCount] = intSlot(1);
            head = row;
            pair1 = i1;
            pair2 = i2;
        }
        // The velocity change of body 1 per unit of impulse, taken from the row before it is
        // scaled below. Slots from 24 on hold the same for body 2.
        for (int s = 0; s < 3; ++s) row[16 + s] = invMass[i1] * row[s];
        dMULTIPLY0_331(row + 20, invInertiaWorld + 12 * i1, row + 4);
        float denom = dDOT(row, row + 16) + dDOT(row + 4, row + 20);
        if (i2 >= 0) {
            for (int s = 0; s < 3; ++s) row[24 + s] = invMass[i2] * row[8 + s];
            dMULTIPLY0_331(row + 28, invInertiaWorld + 12 * i2, row + 12);
            denom += dDOT(row + 8, row + 24) + dDOT(row + 12, row + 28);
        }
        // For one body with inverse mass 0.5 and a unit direction through its centre, denom is
        // 0.5. With no cfm the scale is 2, and a right-hand side of 2 becomes an impulse of 4.
        float scale = 1.0f / (denom + rowCfm[r]);
        // Scaling once here spares updateRow a division in every pass. The slots from 16 on must
        // stay unscaled, as they turn impulses into velocities.
        for (int s = 0; s < 3; ++s) {
            row[s] *= scale;
            row[4 + s] *= scale;
            row[8 + s] *= scale;
            row[12 + s] *= scale;
        }
        row[kRowRhs] *= scale;
        row[kRowCfm] = scale * rowCfm[r];

        // Applies the starting impulses, so that velocityChange agrees with lambda before the
        // first pass; updateRow adds nothing but differences.
        float* v1 = velocityChange + 8 * i1;
        addScaled(v1, row + 16, lambda[r]);
        addScaled(v1 + 4, row + 20, lambda[r]);
        if (i2 >= 0) {
            float* v2 = velocityChange + 8 * i2;
            addScaled(v2, row + 24, lambda[r]);
            addScaled(v2 + 4, row + 28, lambda[r]);
        }
    }
}

namespace {

// One Gauss-Seidel update of row r against the two bodies' velocity changes.
inline void updateRow(float* row, float* lambdaR, float lo, float hi, float* v1, float* v2) {
    // The impulse still missing, given what the other rows have done so far. A scaled right-hand
    // side of 4 with nothing applied yet gives 4, and at 0.5 velocity per unit that adds 2, which
    // cancels a free velocity of -2.
    float delta = row[kRowRhs] - *lambdaR * row[kRowCfm] - (dDOT(row, v1) + dDOT(row + 4, v1 + 4)) -
                  (dDOT(row + 8, v2) + dDOT(row + 12, v2 + 4));
    float old = *lambdaR;
    float updated = old + delta;
    // The limits hold for the total, not for the change, so a later pass can take back an earlier
    // push. With lo at 0, a total of 4 and a delta of -6 end at 0, and -4 is applied.
    if (updated < lo) updated = lo;
    if (updated > hi) updated = hi;
    float change = updated - old;
    *lambdaR = updated;
    addScaled(v1, row + 16, change);
    addScaled(v1 + 4, row + 20, change);
    addScaled(v2, row + 24, change);
    addScaled(v2 + 4, row + 28, change);
}

} // namespace

// Improves lambda and velocityChange in place for the rows from fromRow up to toRow. Joint rows go
// before contact rows in each pass, so contacts have the last word. A range that starts among the
// contacts must start on a normal row.
void SSolverInstance::computeConstrainedVelocities(int fromRow, int toRow) {
    const int firstContactRow = rowCount - 3 * contactCount;
    const int jointEnd = toRow < firstContactRow ? toRow : firstContactRow;
    float none[8];

    auto jointBounds = [&](const float* row, float& lo, float& hi) {
        int32_t f = slotInt(row[kRowFrictionIndex]);
        // The limit follows the present impulse of the linked row, so it changes from pass to
        // pass, and the row's upper limit acts as a friction factor.
        if (f >= 0) {
            hi = std::fabs(row[kRowHi] * lambda[f]);
            lo = -hi;
        } else {
            lo = row[kRowLo];
            hi = row[kRowHi];
        }
    };
    // The velocity changes of a row's two bodies, or a scratch record for a missing body 2.
    auto bodyChanges = [&](const float* row, float*& v1, float*& v2) {
        v1 = velocityChange + 8 * slotInt(row[kRowBody1]);
        int32_t i2 = slotInt(row[kRowBody2]);
        if (i2 >= 0) {
            v2 = velocityChange + 8 * i2;
        } else {
            // Updates add to the scratch record, so it is cleared for each use.
            std::memset(none, 0, sizeof(none));
            v2 = none;
        }
    };

    // Rows that start no group one by one; then group by group, with the
    // pair's velocity changes held in locals for the whole group.
    auto sweep = [&](int r, int end, int stride, auto&& update) {
        // This happens when the range begins inside a group; over the full range that runSolver
        // passes, the first row is a group head.
        for (; r < end && slotInt(rowAt(rows, r)[kRowGroupCount]) == 0; r += stride) {
            float *v1, *v2;
            bodyChanges(rowAt(rows, r), v1, v2);
            update(r, v1, v2);
        }
        while (r < end) {
            float* headRow = rowAt(rows, r);
            int n = slotInt(headRow[kRowGroupCount]);
            float *v1, *v2;
            bodyChanges(headRow, v1, v2);
            float l1[8], l2[8];
            std::memcpy(l1, v1, sizeof(l1));
            std::memcpy(l2, v2, sizeof(l2));
            // A group may reach past the end of the range and is then cut short.
            int groupEnd = r + n < end ? r + n : end;
            for (; r < groupEnd; r += stride) update(r, l1, l2);
            // Written back before the next group, which may share a body. The scratch record is
            // left out, as its contents are not kept.
            std::memcpy(v1, l1, sizeof(l1));
            if (v2 != none) std::memcpy(v2, l2, sizeof(l2));
        }
    };
    auto jointRow = [&](int at, float* v1, float* v2) {
        float* row = rowAt(rows, at);
        float lo, hi;
        jointBounds(row, lo, hi);
        updateRow(row, lambda + at, lo, hi, v1, v2);
    };
    // A contact's normal row, then its friction rows bounded by the normal impulse.
    auto contactTriple = [&](int at, float* v1, float* v2) {
        float* normal = rowAt(rows, at);
        // The normal row goes first, so that friction is bounded by its newest impulse: an impulse
        // of 4 and a factor of 0.5 allow -2 to 2.
        updateRow(normal, lambda + at, normal[kRowLo], normal[kRowHi], v1, v2);
        for (int k = 1; k < 3 && at + k < toRow; ++k) {
            float* row = rowAt(rows, at + k);
            float bound = std::fabs(row[kRowHi] * lambda[at]);
            updateRow(row, lambda + at + k, -bound, bound, v1, v2);
        }
    };

    for (int it = 0; it < iterations; ++it) {
        sweep(fromRow, jointEnd, 1, jointRow);
        // The stride of 3 relies on contact groups having a multiple of 3 rows and starting on a
        // normal row.
        sweep(fromRow > firstContactRow ? fromRow : firstContactRow, toRow, 3, contactTriple);
    }
}

void SSolverInstance::velocityUpdate() {
    for (int i = 0; i < bodyCount; ++i) {
        dxBody* b = bodies[i];
        const float* fv = freeVelocity + 8 * i;
        const float* vc = velocityChange + 8 * i;
        for (int k = 0; k < 3; ++k) {
            b->linearVel[k] = rowCount ? fv[k] + vc[k] : fv[k];
            b->angularVel[k] = rowCount ? fv[4 + k] + vc[4 + k] : fv[4 + k];
        }
    }
    if (!rowCount) return;
    // Saved on the joints as the starting guess that computeJacobianArray reads.
    for (int j = 0; j < jointCount; ++j)
        for (int k = 0; k < info[j].m; ++k) joints[j]->lambda[k] = lambda[rowOffset[j] + k];
}

void SSolverInstance::stepBodies() {
    for (int i = 0; i < bodyCount; ++i) {
        dxBody* b = bodies[i];
        for (int k = 0; k < 3; ++k) {
            float v = b->linearVel[k];
            // Components below 0.01 are dropped, which stops slow creep. The limit works on each
            // axis by itself, so a limit of 10 still allows (10, 10, 0), a speed of about 14.1.
            if (std::fabs(v) < 0.01f) v = 0.0f;
            if (v > b->linearVelLimit) v = b->linearVelLimit;
            if (v < -b->linearVelLimit) v = -b->linearVelLimit;
            b->linearVel[k] = v;
        }
        float* w = b->angularVel;
        float w2 = dDOT(w, w);
        float limit = b->angularVelLimit;
        // Here the whole vector is shortened, which keeps its axis. Squares are compared, so the
        // root is taken only when it is needed.
        if (w2 > limit * limit) {
            float k = limit / dmath::sqrt(w2);
            for (int s = 0; s < 3; ++s) w[s] *= k;
        }
        for (int s = 0; s < 3; ++s)
            if (std::fabs(w[s]) < 0.001f) w[s] = 0.0f;
        // timeFactor changes how far this body moves; its velocity was computed with the full
        // step.
        dxStepBody(b, b->timeFactor * stepSize);
        std::memset(b->force, 0, sizeof(b->force));
        std::memset(b->torque, 0, sizeof(b->torque));
    }
}

void dxStepBody(dxBody* b, float h) {
    // Position and orientation use the velocity already corrected in this step, not the one from
    // before it.
    for (int k = 0; k < 3; ++k) b->position[k] += h * b->linearVel[k];
    float dq[4];
    dWtoDQ(b->angularVel, b->quaternion, dq);
    for (int k = 0; k < 4; ++k) b->quaternion[k] += h * dq[k];
    // Adding the change alters the quaternion's length, so it is brought back to 1 before the
    // rotation matrix is derived from it.
    Normalize4(b->quaternion);
    dQtoR(b->quaternion, b->rotation);
}

// --- the world step ---------------------------------------------------------------

namespace {

// Arrays of the step, kept from step to step so that a step allocates only
// when the world has grown.
struct SStepWorkArea {
    std::vector<dxBody*> bodies;
    std::vector<dxJoint*> joints;
    std::vector<dxJoint*> contacts;
    // Bodies found but not yet expanded in the island walk; postSolverStep borrows it as its list
    // of bodies.
    std::vector<dxBody*> stack;
    std::vector<int> islandSizes;
};

SStepWorkArea& stepWorkArea() {
    static SStepWorkArea area;
    return area;
}

// Whether the island walk may take `other`. A sleeping body is met only when
// its contacts were made while the list of touched sleepers was full: it is
// woken (with the sleepers jointed to it, whose tags are stale and are
// cleared) and joins the island. A locked one stays out.
bool takeReachedBody(dxWorld* world, dxBody* other) {
    if (!(other->flags & kBodyDisabled)) return true;
    if (other->flags & kBodyLocked) return false;
    // The loop below expects newly enabled bodies in front of the old head. Stale tags would pass
    // for visit marks, and the walk would leave those bodies out.
    dxBody* oldHead = world->firstEnabled;
    BodyEnableAlreadyLocked(other);
    for (dxBody* b = world->firstEnabled; b && b != oldHead; b = b->nextEnabled) b->tag = 0;
    return true;
}

} // namespace

void WorldStepFast1(dxWorld* world, float stepSize, int) {
    // With nothing awake there is no solving and no postSolverStep either, so contact lists stay
    // as they are.
    if (!world->firstEnabled) return;

    // Wakes sleepers jointed to awake bodies before the walk, so that both ends of a joint are
    // stepped together.
    for (dxBody* b = world->firstEnabled; b; b = b->nextEnabled)
        for (dxJointNode* n = b->firstJoint; n; n = n->next)
            if (n->body && (n->body->flags & kBodyDisabled)) BodyEnableAlreadyLocked(n->body);

    SStepWorkArea& area = stepWorkArea();
    area.bodies.clear();
    area.joints.clear();
    area.contacts.clear();
    area.stack.clear();

    // The solver leaves its array indices in these tags, so they must be cleared before they serve
    // as visit marks.
    for (dxBody* b = world->firstEnabled; b; b = b->nextEnabled) b->tag = 0;
    for (dxObject* o = world->firstJoint; o; o = o->next) o->tag = 0;

    int island = 0;
    for (dxBody* root = world->firstEnabled; root; root = root->nextEnabled) {
        if ((root->flags & (kBodyLocked | kBodyDisabled)) || root->tag) continue;
        root->tag = 1;
        root->islandId = island;
        dxBody* current = root;
        for (;;) {
            area.bodies.push_back(current);
            for (dxJointNode* n = current->firstJoint; n; n = n->next) {
                dxBody* other = n->body;
                if (other && !takeReachedBody(world, other)) continue;
                // A joint is met from both of its bodies; the tag lets it in once.
                if (!n->joint->tag) {
                    n->joint->tag = 1;
                    area.joints.push_back(n->joint);
                }
                if (other && !other->tag) {
                    // Marked when found rather than when taken from the stack, so a body reached
                    // along two paths is listed once.
                    other->tag = 1;
                    other->islandId = island;
                    area.stack.push_back(other);
                }
            }
            for (dxContactGroupLink* link = current->contactGroups; link; link = link->next) {
                dxJointContactGroup* group = link->group;
                dxJointContact* first = group->contact(0);
                if (first->tag) continue;
                dxBody* other = first->node[0].body == current ? first->node[1].body : first->node[0].body;
                // Contact processing never makes contacts with a locked body;
                // should one appear, its rows stay out rather than index a
                // body that is not stepped.
                if (other && !takeReachedBody(world, other)) continue;
                // This tag stands for the whole group. Its contacts are added side by side below,
                // so computeJacobianArray can join their rows into one group.
                first->tag = 1;
                if (other && !other->tag) {
                    other->tag = 1;
                    other->islandId = island;
                    area.stack.push_back(other);
                }
                for (int i = 0; i < group->count; ++i) area.contacts.push_back(group->contact(i));
            }
            if (area.stack.empty()) break;
            current = area.stack.back();
            area.stack.pop_back();
        }
        island++;
    }

    // The enabled list in island order.
    const int nb = static_cast<int>(area.bodies.size());
    // postSolverStep finds islands as runs of equal islandId in this list, so the bodies of an
    // island must lie together.
    for (int i = 0; i < nb; ++i) {
        dxBody* b = area.bodies[static_cast<size_t>(i)];
        b->prevEnabled = i > 0 ? area.bodies[static_cast<size_t>(i - 1)] : nullptr;
        b->nextEnabled = i + 1 < nb ? area.bodies[static_cast<size_t>(i + 1)] : nullptr;
    }
    world->firstEnabled = nb ? area.bodies[0] : nullptr;

    // nothrow gives null instead of an exception, so a lack of memory ends in the message below.
    auto* solver = new (std::nothrow) SSolverInstance;
    if (!solver) GTFO("CPhysics::startSolving - Out of memory");
    solver->setup(world, area.bodies.data(), nb, area.joints.data(), static_cast<int>(area.joints.size()),
                  area.contacts.data(), static_cast<int>(area.contacts.size()), stepSize);
    solver->runSolver();
    solver->freeMemory();
    delete solver;

    postSolverStep(world, stepSize);
}

void postSolverStep(dxWorld* world, float stepSize) {
    SStepWorkArea& area = stepWorkArea();
    std::vector<dxBody*>& snapshot = area.stack; // free again after the walk
    snapshot.clear();
    // A copy is needed because putting bodies to sleep below changes the enabled list.
    for (dxBody* b = world->firstEnabled; b; b = b->nextEnabled) snapshot.push_back(b);

    for (dxBody* b : snapshot) {
        for (dxGeom* g = b->geoms; g; g = g->bodyNext) {
            g->flags |= kGeomDirty | kGeomAABBBad | kGeomMoved;
            if (dxSpace* s = g->space) {
                // tome is the address of the pointer that leads to this geom, so it can be
                // unlinked without a search. It then goes to the front of its space's list; a geom
                // already in front ends up there again.
                if (g->next) g->next->tome = g->tome;
                *g->tome = g->next;
                g->next = s->first;
                g->tome = &s->first;
                if (s->first) s->first->tome = &g->next;
                s->first = g;
            }
        }
        // The contacts just solved are kept as the last step's, and the current list starts empty
        // for the next collision pass.
        b->lastContactGroups = b->contactGroups;
        b->contactGroups = nullptr;
    }
    world->contactCount = 0;

    const size_t n = snapshot.size();
    for (size_t start = 0; start < n;) {
        size_t end = start + 1;
        while (end < n && snapshot[end]->islandId == snapshot[start]->islandId) ++end;
        float tMax = 0.0f;
        bool allSlow = true;
        for (size_t i = start; i < end; ++i) {
            dxBody* b = snapshot[i];
            if (b->autoDisableTimer > tMax) tMax = b->autoDisableTimer;
            // Squares are compared, so the limit is a speed of 1 for both kinds. Because the test
            // is negated, a velocity that is not a number counts as fast.
            if (!(dDOT(b->linearVel, b->linearVel) < 1.0f && dDOT(b->angularVel, b->angularVel) < 1.0f))
                allSlow = false;
        }
        // One fast body sets the timer of its whole island back to 1.
        float t = 1.0f;
        if (allSlow) {
            // Counts down from the island's largest timer, so a body that has just come to rest
            // keeps the others awake. From 1, steps of 0.25 give 0.75, 0.5, 0.25 and 0, and the
            // island sleeps on the fourth quiet step.
            t = tMax - stepSize;
            if (t < 0.0f) t = 0.0f;
        }
        for (size_t i = start; i < end; ++i) {
            snapshot[i]->autoDisableTimer = t;
            // The exact comparison works because t is clamped to 0 above. All bodies share t, so
            // an island goes to sleep as a whole.
            if (t == 0.0f) BodyDisableAlreadyLocked(snapshot[i]);
        }
        start = end;
    }
}
