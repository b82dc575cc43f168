// The vehicle definition's base behaviour: the water under a point, the
// forces every vehicle feels, and the command reset.

#include "angler/vehicle_def.h"

#include "angler/vehicle_base.h"
#include "angler/vehicle_state.h"
#include "fish/wiiwater.h"

int CVehicleDef::updateSurfaceInfo(SSurfaceInfo& s) {
    float w = waterlineOffset;
    if (owner) {
        const float forward = owner->GetBodyVelocity().z;
        if (forward < kSlowSpeed && forward > -kSlowSpeed) w += kSlowWaterlineRise;
    }
    const float h = gWater->getDynamicHeight(&s.point) - w;
    s.surfacePoint = CVector(s.point.x, h, s.point.z);
    s.depth = h - s.point.y;
    s.surfaceNormal = CVector(0.0f, 1.0f, 0.0f);
    s.word = 0;
    s.zero = 0;
    s.groundType = kGroundTypeWater;
    return kGroundTypeWater;
}

CVector CVehicleDef::getSize() const {
    if (!owner) return {0.0f, 0.0f, 0.0f};
    return owner->boundingBox.max - owner->boundingBox.min;
}

void CVehicleDef::commonFM(CVehicleState& state) {
    if (headingResistance > 0.0f) {
        const CEulerAngles a = state.orientation.extractPBH();
        state.addInertialForce(orient2Delta(a) * -headingResistance);
    }
    if (pushForce.x != 0.0f || pushForce.y != 0.0f || pushForce.z != 0.0f) {
        // The owner stores the push once per frame and every substep applies
        // it at the multiple; the stored value stays as written, so the second
        // substep does not apply the multiple of the multiple.
        state.addBodyForce(pushForce * kPushScale);
    }
}

void CVehicleDef::resetCommands() {
    for (float& c : commands) c = 0.0f;
    setSteer(0.0f);
    setBrake(0.0f);
    setThrottle(0.0f);
}
