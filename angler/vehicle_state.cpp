// The vehicle's kinematic state and force accumulators.

#include "angler/vehicle_state.h"

#include "entity/actor_base.h"

// Holds a vehicle's motion in body and world frames and sums the forces on it. A substep starts
// with zeroForceAndMoment, contributions follow in either frame, and mergeAccumulators then
// gathers them in one. The velocity setters fill the other frame's copy from the current
// orientation, so a later turn leaves that copy stale until a setter runs again.
CVehicleState::CVehicleState(const CVector& referenceVector, CVehicleBase* ownerVehicle)
    : owner(ownerVehicle), reference(referenceVector) {
    orientation.identity();
}

void CVehicleState::zeroForceAndMoment() {
    bodyForce = bodyMoment = inertialForce = inertialMoment = CVector(0.0f, 0.0f, 0.0f);
    mergeMood = eMergeNone;
    cleared = true;
}

void CVehicleState::addBodyForce(const CVector& f) {
    if (!isVectorOk(f)) return;
    bodyForce += f;
    mergeMood = eMergeMixed;
}

void CVehicleState::addBodyMoment(const CVector& m) {
    if (!isVectorOk(m)) return;
    bodyMoment += m;
    mergeMood = eMergeMixed;
}

void CVehicleState::addInertialForce(const CVector& f) {
    if (!isVectorOk(f)) return;
    inertialForce += f;
    mergeMood = eMergeMixed;
}

void CVehicleState::mergeAccumulators(MergeMood mood) {
    // The sum is already where it is wanted; an add since the last merge would have set the mood
    // back to mixed.
    if (mood == mergeMood) return;
    const CVector zero(0.0f, 0.0f, 0.0f);
    if (mood == eMergeInertial) {
        inertialForce += b2i(bodyForce);
        inertialMoment += b2i(bodyMoment);
        // Emptied so that a later merge does not count the same force twice.
        bodyForce = bodyMoment = zero;
    } else if (mood == eMergeBody) {
        bodyForce += i2b(inertialForce);
        bodyMoment += i2b(inertialMoment);
        inertialForce = inertialMoment = zero;
    }
    mergeMood = mood;
}

void CVehicleState::setInertialVelocity(const CVector& v) {
    if (!isVectorOk(v)) return;
    inertialVelocity = v;
    bodyVelocity = i2b(v);
}

void CVehicleState::setBodyVelocity(const CVector& v) {
    if (!isVectorOk(v)) return;
    bodyVelocity = v;
    inertialVelocity = b2i(v);
}

void CVehicleState::setBodyRotationRate(const CVector& w) {
    if (!isVectorOk(w)) return;
    bodyRotationRate = w;
    inertialRotationRate = b2i(w);
}

CVector CVehicleState::getLocalVelocity(const CVector& point) const {
    // A yaw of 1 rad/s gives a point 10 feet ahead 10 ft/s of sideways velocity.
    return bodyVelocity + bodyRotationRate.crossProduct(point);
}
