// The kinematic state of one vehicle and the force and moment accumulators
// that its definition fills in each physics substep.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CVehicleBase;

class CVehicleState {
public:
    // Which accumulators hold the sum.
    enum MergeMood : int32_t {
        eMergeMixed = -1, // both may hold parts
        eMergeNone = 0,   // nothing added since the last zeroing
        eMergeBody = 1,
        eMergeInertial = 2,
    };

    CVehicleState(const CVector& reference, CVehicleBase* owner);

    // All four accumulators zero, the mood none, the cleared flag set.
    void zeroForceAndMoment();
    // Add to the body-frame accumulators; a vector with a NaN or infinite
    // component is dropped so that one bad contribution spares the others.
    void addBodyForce(const CVector& f);
    void addBodyMoment(const CVector& m);
    // Adds to the world-frame force accumulator with the same refusal.
    void addInertialForce(const CVector& f);
    // Moves the sum into one pair of accumulators (body or inertial).
    void mergeAccumulators(MergeMood mood);
    // The world velocity and its body-frame image; a non-finite one is refused.
    void setInertialVelocity(const CVector& v);
    // The body velocity and its world-frame image.
    void setBodyVelocity(const CVector& v);
    // The body rotation rate and its world-frame image.
    void setBodyRotationRate(const CVector& w);
    // World to body (the transpose of the orientation).
    CVector i2b(const CVector& v) const { return orientation.xformI2B(v); }
    CVector b2i(const CVector& v) const { return orientation.xformB2I(v); }
    // Velocity of a body-frame point, in the body frame.
    CVector getLocalVelocity(const CVector& point) const;

    CVector position{0.0f, 0.0f, 0.0f};
    CMatrix orientation; // body to world
    float mass = 100.0f;
    CVector inertia{1.0f, 1.0f, 1.0f}; // diagonal Ixx, Iyy, Izz
    float gravity = 32.174f;
    CVector centreOfGravity{0.0f, 0.0f, 0.0f}; // body frame
    CVector bodyVelocity{0.0f, 0.0f, 0.0f};
    CVector inertialVelocity{0.0f, 0.0f, 0.0f};
    CVector bodyRotationRate{0.0f, 0.0f, 0.0f}; // x pitch, y yaw, z roll (rad/s)
    CVector inertialRotationRate{0.0f, 0.0f, 0.0f};
    CVector bodyForce{0.0f, 0.0f, 0.0f};
    CVector bodyMoment{0.0f, 0.0f, 0.0f};
    CVector inertialForce{0.0f, 0.0f, 0.0f};
    CVector inertialMoment{0.0f, 0.0f, 0.0f};
    bool cleared = false;
    CVehicleBase* owner; // the vehicle this state is a member of
    CVector reference;   // kept as given; nothing computes with it
    MergeMood mergeMood = eMergeNone;
};
