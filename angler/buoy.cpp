// Buoys.

#include "angler/buoy.h"

#include <cmath>

#include "collision/geomutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "particles/particle_fx.h"
#include "physics/velocity.h"

namespace {
// Keeps a floating body near its home point and switches its effect and sound by how close the
// heroes are. setup picks the weight, spawns the body and records the home position, which the
// tether in process then pulls toward on every step. Hot-spot markers share this path but get a
// lighter body, a shorter drift range and a final limit on tilt and height.
constexpr float kMarkerPounds = 100.0f;
constexpr float kMarkerDriftRange = 1.5f;
constexpr float kBuoyPounds = 3500.0f;

float clampAngle(float a, float limit) {
    return a < -limit ? -limit : a > limit ? limit : a;
}
} // namespace

int CBuoy::fileVersion = 1;
CEntityClassType CBuoy::registryEntry("CBuoy", &CBuoy::create, &CBuoy::fileVersion, 1,
                                      &CBoxActor::registryEntry, sizeof(CBuoy));

CBuoy::CBuoy() {
    geomType = eGeomTypeCylinder;
    buoyData.enabled = 1;
    buoyData.side = 1;
}

void CBuoy::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeFloat, "Effects Disabling Radius (Shown as red sphere)", "activationRadius",
          ENTITY_MEMBER_OFFSET(CBuoy, activationRadius), true, 4);
    t.add(P::eDataTypeBool, "Enable Sound", "pref_enableSound", ENTITY_MEMBER_OFFSET(CBuoy, enableSound),
          true, sizeof(bool));
    t.add(P::eDataTypeBool, "Enable Particles", "pref_enableParticles",
          ENTITY_MEMBER_OFFSET(CBuoy, enableParticles), true, sizeof(bool));
    t.add(P::eDataTypeFloat, "Free Drifting Range", "freeDriftRange",
          ENTITY_MEMBER_OFFSET(CBuoy, freeDriftRange), true, 4);
    t.add(P::eDataTypeBool, "Show on Racing Minimap", "showOnRadar", ENTITY_MEMBER_OFFSET(CBuoy, showOnRadar),
          true, sizeof(bool));
    VeskaVirtualMachine::exportClass("CBuoy", "CBoxActor", -1);
}

bool CBuoy::setup(String& error, CStrList& warnings) {
    // Weight, shape and drift range are chosen before the base setup so that it already sees them;
    // a marker's drift range overrides the property value.
    if (hotSpotMarker) {
        geomType = eGeomTypeFirstCollisionPart;
        freeDriftRange = kMarkerDriftRange;
        weightLBS = kMarkerPounds;
    } else {
        weightLBS = kBuoyPounds;
    }
    if (!CBoxActor::setup(error, warnings)) return false;
    spawn(pos.get(), orient.get());
    if (body) BodyEnable(body);
    homePosition = pos.get();
    return true;
}

bool CBuoy::CheckShouldEffectsBeActive() {
    // Squared distances spare the root; with no heroes the answer is false.
    const float r2 = activationRadius * activationRadius;
    for (int i = 0; i < gHeroCount; ++i)
        if (gHeroList[i] && gHeroList[i]->pos.get().distanceSqTo(pos.get()) < r2) return true;
    return false;
}

void CBuoy::applyTetherAndDrag() {
    if (!body) return;
    CVector d = homePosition - pos.get();
    d.y = 0.0f;
    // Past the range the pull has the size of e, the squared distance less the squared range: with
    // 3.5 ft, 4 ft out gives 16 - 12.25 = 3.75, while 3 ft out gives 0.05 * 3 = 0.15.
    const float e = d.lengthSq() - freeDriftRange * freeDriftRange;
    CVector tether(kHomePull * d.x, 0.0f, kHomePull * d.z);
    if (e > 0.0f) {
        const float len = d.length();
        tether = len > 0.0f ? d * (e / len) : CVector(0.0f, 0.0f, 0.0f);
    }
    BodyAddExternalForce(body, tether.x, tether.y, tether.z);
    const CVector drag = getInertialVelocity() * -kDrag;
    BodyAddExternalForce(body, drag.x, drag.y, drag.z);
}

void CBuoy::processEffects() {
    if (CheckShouldEffectsBeActive()) {
        // The start happens once on entering the radius, and the enable flags are read only then.
        // Later frames move the effect along with the buoy.
        if (!effectsActive) {
            if (enableParticles) effect.Start(nullptr, -1);
            if (enableSound) {
                sound.Set(soundName);
                sound.Start(this, 1.0f, 0.0f);
            }
            effectsActive = true;
        } else if (gFx) {
            gFx->setEffectPositionAndOrientation(effect.effectHandle, pos.get(), orient.get());
        }
    } else if (effectsActive) {
        effect.Kill(false);
        sound.Kill();
        effectsActive = false;
    }
}

void CBuoy::process(float) {
    applyTetherAndDrag();
    processEffects();
    if (!hotSpotMarker) return;
    CEulerAngles a = orient.get();
    // A marker tilted to 0.4 rad is set back to 0.2618, and below it may sink under the waterline
    // but not rise above it.
    a.pitch = clampAngle(a.pitch, kMarkerTilt);
    a.bank = clampAngle(a.bank, kMarkerTilt);
    CVector p = pos.get();
    if (p.y > buoyData.waterline) p.y = buoyData.waterline;
    setPosEulerAngles(&p, &a);
}
