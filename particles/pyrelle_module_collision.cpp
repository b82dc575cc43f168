// The per-particle modules that reach out of the effect: child effects hung
// on particles, and collisions with a plane or with the world.

#include "collision/collide_main.h"
#include "core/reader_writer.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_variables.h"
#include "world/portal.h"

#include <cfloat>
#include <cmath>

namespace {

// Starts, moves and releases other effects for particles, and bounces or removes particles that
// reach a plane or hit the world. Fields are read and written in raw particle records at the
// offsets the particle system gives, where a negative offset means the field is absent. Positions
// are kept in the system's frame, so a pass converts them to world space, and for planes on to
// plane space, then back. Both collision modules divide the work: processParticles starts impact
// effects and bounces, while processDeath repeats the hit test and removes particles when
// killOnCollide is set. A plane taken from the ground lives in the per-instance block and is
// refreshed only by processParticles.
constexpr int bit(int attrib) {
    return 1 << attrib;
}

// The velocity bounced in the surface's space: the normal (z) part reversed.
CVector bounceInSurface(const CVector& v, const SPylBounce& b) {
    // With a parallel factor of 0.5 and a perpendicular one of 0.25, a velocity of (2, 0, -4)
    // becomes (1, 0, 1).
    return {v.x * b.parallel, v.y * b.parallel, -v.z * b.perpendicular};
}

// The world query a collision pass asks: everything but actors.
bool hitWorld(CCollisionInfo& query) {
    query.ignoreCount = -1;
    // Without a portal set there is no world to hit, and the query counts as a miss.
    return gPortalSet && gPortalSet->collisionDetection(query);
}

bool isBlank(const String& name) {
    const char* text = name.c_str();
    return !text || !*text;
}

bool readName(CReader& reader, const char* tag, DynamicString* name, String& error) {
    return reader.read_String(tag, name, error);
}

} // namespace

// ---------------------------------------------------------------------------
// Meta effect

CMetaEffectModule::CMetaEffectModule()
    : CParticleSystemModule(
          0, bit(ePylAttribPosition) | bit(ePylAttribOrientation) | bit(ePylAttribChildEffectHandle),
          kHookFirstPass | kHookPostNew | kHookPostDeath),
      spawnAtLifetimePct(&kPyrelleConstantZeroFloat) {}

void CMetaEffectModule::cache() {
    if (!isBlank(childEffect)) gPyrelle->cacheEffectUngracefully(childEffect.c_str());
    // The base call passes the request on to the child modules, so it must run even when no effect
    // is named.
    CPyrelleModule::cache();
}

// The handle in the record is the state: 0 means the child has not started, so new particles must
// begin with 0. A child is placed when it starts; after that only an attached one follows its
// particle.
void CMetaEffectModule::updateChild(CEffectInstance* instance, char* particle) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    if (!system) return;
    const int handleAt = system->attribOffset[ePylAttribChildEffectHandle];
    const int posAt = system->attribOffset[ePylAttribPosition];
    const int orientAt = system->attribOffset[ePylAttribOrientation];
    if (handleAt < 0 || posAt < 0 || orientAt < 0) return;
    int handle = pylGet<int>(particle, handleAt);
    if (handle == 0) {
        // At age 1 of a lifetime of 4 the left side is 25, so a setting of 25 starts the child on
        // this pass and one of 30 waits. The negated form also holds the child back when either
        // value is not a number.
        if (!(100.0f * getAgeT(particle) >= spawnAtLifetimePct->get(instance->age, instance))) return;
        handle = gPyrelle->startEffect(childEffect.c_str(), instance->processGroup);
        // A failed start stores 0 again, so the next pass tries once more.
        pylSet(particle, handleAt, handle);
        if (handle == 0) return;
    } else if (!attached) {
        return;
    }
    const SPylFrameInstance* frame = instance->getFrameInstance(system);
    gPyrelle->setEffectPosition(handle, pylGet<CVector>(particle, posAt) * frame->localToParent);
    CMatrix frameRotation, angles, orientation;
    frame->localToParent.extractDirMatrix_L2P(&frameRotation);
    angles.genMatrix(pylGet<CEulerAngles>(particle, orientAt));
    // Rotations do not commute, so the frame's rotation and the particle's angles must stay in
    // this order.
    matrixConcatonate(&orientation, frameRotation, angles);
    gPyrelle->setEffectOrientation(handle, orientation);
}

void CMetaEffectModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float*,
                                         char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    if (!system) return;
    for (int p = 0; p < block->count; ++p) updateChild(instance, system->getParticle(block, p));
}

void CMetaEffectModule::processPostDeath(CEffectInstance* instance, SParticleSystemInstance*,
                                         char* particle) {
    // A child due at the moment of death starts now, then goes with its particle.
    updateChild(instance, particle);
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int handleAt = system ? system->attribOffset[ePylAttribChildEffectHandle] : -1;
    if (handleAt < 0) return;
    // The handle is read only after updateChild, which may have just started the child. A child
    // that is not attached is left running after its particle dies.
    const int handle = pylGet<int>(particle, handleAt);
    if (attached && handle != 0) gPyrelle->releaseEffect(handle);
}

bool CMetaEffectModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error) || !readName(reader, "childEffect", &childEffect, error))
        return false;
    // Older files hold neither of the keys below, so both members keep their current values.
    if (readingPylVersion < 18) return true;
    if (!effect) {
        error = "Module without an effect";
        return false;
    }
    return effect->readAndAssignVariable("spawnAtLifetimePct", &spawnAtLifetimePct, reader, error) &&
           reader.read_bool("attached", &attached, error);
}

// ---------------------------------------------------------------------------
// Collisions

CPylCollisionBase::CPylCollisionBase(int flags, int attributes, int hooks)
    : CParticleSystemModule(flags, attributes, hooks), cor(&kPyrelleConstantOneFloat),
      perpCor(&kPyrelleConstantOneFloat), paraCor(&kPyrelleConstantOneFloat) {}

void CPylCollisionBase::cache() {
    if (!isBlank(collideEffectName)) gPyrelle->cacheEffectUngracefully(collideEffectName.c_str());
    CPyrelleModule::cache();
}

// The factors are evaluated once per pass from the instance's age and shared by its particles. The
// perpendicular factor is held at 0 or above, since a negative one would keep the velocity heading
// into the surface; with splitCor, paraCor is used as it comes, and a negative value reverses the
// slide.
SPylBounce CPylCollisionBase::getBounce(CEffectInstance* instance) const {
    const float age = instance->age;
    if (splitCor) return {std::max(perpCor->get(age, instance), 0.0f), paraCor->get(age, instance)};
    const float c = std::max(cor->get(age, instance), 0.0f);
    return {c, c};
}

bool CPylCollisionBase::readCollisionKeys(CReader& reader, String& error, bool withName) {
    if (!effect) {
        error = "Module without an effect";
        return false;
    }
    // The three coefficients are read whatever splitCor says, because the file carries them all;
    // getBounce picks between them later.
    if (!reader.read_bool("killOnCollide", &killOnCollide, error) ||
        !reader.read_bool("splitCor", &splitCor, error) ||
        !effect->readAndAssignVariable("cor", &cor, reader, error) ||
        !effect->readAndAssignVariable("perpCor", &perpCor, reader, error) ||
        !effect->readAndAssignVariable("paraCor", &paraCor, reader, error))
        return false;
    // With withName false the name key is not expected in the file, and the current name stays.
    return !withName || readName(reader, "collideEffectName", &collideEffectName, error);
}

void CPylCollisionBase::startImpact(CEffectInstance* instance, const CVector& position,
                                    const CMatrix& orientation) const {
    if (isBlank(collideEffectName)) return;
    // The handle is not kept: the impact effect is placed once and neither moved nor released from
    // here afterwards.
    const int handle = gPyrelle->startEffect(collideEffectName.c_str(), instance->processGroup);
    if (handle == 0) return;
    gPyrelle->setEffectPosition(handle, position);
    gPyrelle->setEffectOrientation(handle, orientation);
}

CCollisionPlaneModule::CCollisionPlaneModule()
    : CPylCollisionBase(2, bit(ePylAttribPosition) | bit(ePylAttribVelocity), kHookDeath | kHookSecondPass) {}

bool CCollisionPlaneModule::setupInstance(CEffectInstance* instance) {
    // The base call clears the slot first, so a failed allocation leaves null there, which
    // getPlane and processParticles test for.
    CPyrelleModule::setupInstance(instance);
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return false;
    auto* state = static_cast<SInstance*>(CEffectInstance::allocInstanceMemory(sizeof(SInstance)));
    if (!state) return false;
    // Until a search finds ground, getPlane reports no plane and particles pass freely.
    state->planeValid = false;
    state->parentToLocal.identity();
    state->localToParent.identity();
    // The largest vector: the first pass always searches.
    state->lastSearch = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    instance->moduleData[instanceSlot] = state;
    return true;
}

void CCollisionPlaneModule::updateGroundPlane(CEffectInstance* instance, SInstance& state) const {
    // The ground is searched again only when the effect has moved. The position is recorded before
    // the query, so a miss is remembered too and an effect at rest does not repeat it.
    if (instance->position == state.lastSearch) return;
    state.lastSearch = instance->position;
    // Starting above the effect lets the ray find ground that lies slightly higher than its
    // position. The reach below the effect is therefore kSearchDepth less kSearchAbove.
    const CVector start = instance->position + CVector(0, kSearchAbove, 0);
    const CVector ray(0, -kSearchDepth, 0);
    CScratchQuery query;
    query->setupRay(start, start + ray);
    query->purpose = 8;
    if (!hitWorld(*query)) {
        state.planeValid = false;
        return;
    }
    // The tolerance applies to the squared length: a length of 1.0004 gives about 1.0008 and
    // passes, while 1.001 gives about 1.002 and is replaced.
    CVector n = query->getResult()->normal;
    // A normal that is not of unit length makes a level plane.
    if (!(std::fabs(n.lengthSq() - 1.0f) < 0.001f)) n = CVector(0, 1, 0);
    // tHit is a fraction of the ray, so 0.25 on a ray 40 long is 10 below its start. A positive
    // groundOffset then lifts the plane along its normal.
    const CVector point = start + ray * query->tHit + n * groundOffset;
    // Both transforms must come from the same point and normal, as they are used as inverses.
    // Collision tests read the local z as the height above the plane.
    state.localToParent.setupLocalToParent(point, n);
    state.parentToLocal.setupParentToLocal(point, n);
    state.planeValid = true;
}

bool CCollisionPlaneModule::getPlane(CEffectInstance* instance, CXForm* parentToLocal,
                                     CXForm* localToParent) {
    // Without positionOnGround the plane is that of the module's own frame, which needs no search
    // and is always available.
    if (!positionOnGround) {
        const SPylFrameInstance* frame = instance->getFrameInstance(this);
        *parentToLocal = frame->parentToLocal;
        *localToParent = frame->localToParent;
        return true;
    }
    auto* state = static_cast<SInstance*>(instance->moduleData[instanceSlot]);
    if (!state || !state->planeValid) return false;
    *parentToLocal = state->parentToLocal;
    *localToParent = state->localToParent;
    return true;
}

void CCollisionPlaneModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block,
                                             float*, char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    if (!system) return;
    // This comes before the early return below because processDeath does no search of its own: a
    // module that only kills still needs its plane kept up to date here.
    if (positionOnGround)
        if (auto* state = static_cast<SInstance*>(instance->moduleData[instanceSlot]))
            updateGroundPlane(instance, *state);
    // With no impact effect to start and no bounce to make, the removal in processDeath is all
    // that is left.
    if (killOnCollide && isBlank(collideEffectName)) return;
    CXForm toPlane, fromPlane;
    if (!getPlane(instance, &toPlane, &fromPlane)) return;
    const int posAt = system->attribOffset[ePylAttribPosition];
    const int velAt = system->attribOffset[ePylAttribVelocity];
    if (posAt < 0 || velAt < 0) return;
    const SPylFrameInstance* frame = instance->getFrameInstance(system);
    const SPylBounce bounce = getBounce(instance);
    CMatrix planeRotation;
    fromPlane.extractDirMatrix_L2P(&planeRotation);
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        CVector onPlane = pylGet<CVector>(r, posAt) * frame->localToParent * toPlane;
        // A height of exactly 0 counts as contact, matching the test in processDeath.
        if (onPlane.z > 0.0f) continue;
        // The particle is put back on the surface: a height of -0.3 becomes 0 while x and y stay.
        // The impact effect starts at this same point.
        onPlane.z = 0.0f;
        const CVector world = onPlane * fromPlane;
        startImpact(instance, world, planeRotation);
        // The record stays untouched, so processDeath can find the particle behind the plane by
        // its own test.
        if (killOnCollide) continue;
        pylSet(r, posAt, world * frame->parentToLocal);
        // Velocities are only rotated, never moved by a frame's origin. The path runs from the
        // system's frame through the world to the plane, and the next line takes it back in
        // reverse after the bounce.
        const CVector v = toPlane.rotate(frame->localToParent.rotate(pylGet<CVector>(r, velAt)));
        pylSet(r, velAt, frame->parentToLocal.rotate(fromPlane.rotate(bounceInSurface(v, bounce))));
    }
}

void CCollisionPlaneModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char*) {
    CParticleSystem* system = pylParticleSystemOf(this);
    if (!killOnCollide || !system) return;
    CXForm toPlane, fromPlane;
    if (!getPlane(instance, &toPlane, &fromPlane)) return;
    const int posAt = system->attribOffset[ePylAttribPosition];
    if (posAt < 0) return;
    const SPylFrameInstance* frame = instance->getFrameInstance(system);
    // The index stays put after a removal because another particle may now occupy that place and
    // has yet to be tested. The loop relies on removeParticle lowering the count.
    for (int p = 0; p < block->count;) {
        char* r = system->getParticle(block, p);
        if ((pylGet<CVector>(r, posAt) * frame->localToParent * toPlane).z <= 0.0f)
            system->removeParticle(instance, block, r);
        else
            ++p;
    }
}

bool CCollisionPlaneModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error)) return false;
    // Both are reset before the version tests, so an older file gets defined values: version 30
    // reads the flag but keeps an offset of 0.
    positionOnGround = false;
    groundOffset = 0.0f;
    if (readingPylVersion >= 29 && !reader.read_bool("positionOnGround", &positionOnGround, error))
        return false;
    if (readingPylVersion >= 31 && !reader.read_float("groundOffset", &groundOffset, error)) return false;
    return readCollisionKeys(reader, error, readingPylVersion >= 13);
}

CCollisionModule::CCollisionModule()
    : CPylCollisionBase(0,
                        bit(ePylAttribPosition) | bit(ePylAttribVelocity) | bit(ePylAttribInitialSize) |
                            bit(ePylAttribPreviousPosition),
                        kHookDeath | kHookSecondPass) {}

namespace {

// Sweeps the particle's sphere from its previous position to its position
// through the world; the query holds the hit.
bool sweepParticle(const CParticleSystem& system, const SPylFrameInstance& frame, const char* particle,
                   CCollisionInfo& query, CVector* start, CVector* sweep) {
    const int posAt = system.attribOffset[ePylAttribPosition];
    const int prevAt = system.attribOffset[ePylAttribPreviousPosition];
    // The current size is preferred when the system tracks one, so a particle that grows or
    // shrinks collides at the size it has now.
    const int sizeAt = system.hasAttrib(ePylAttribCurrentSize) ? system.attribOffset[ePylAttribCurrentSize]
                                                               : system.attribOffset[ePylAttribInitialSize];
    // A missing field counts as no hit and leaves start and sweep unset, so callers may use them
    // only after a true result.
    if (posAt < 0 || prevAt < 0 || sizeAt < 0) return false;
    *start = pylGet<CVector>(particle, prevAt) * frame.localToParent;
    *sweep = pylGet<CVector>(particle, posAt) * frame.localToParent - *start;
    const CVector size = pylGet<CVector>(particle, sizeAt);
    // The radius is half of width plus height: a size of 2 by 4 gives 3.
    query.setupMovingSphere(*start, 0.5f * (size.x + size.y), *sweep);
    return hitWorld(query);
}

} // namespace

void CCollisionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float*,
                                        char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    if (!system || (killOnCollide && isBlank(collideEffectName))) return;
    const int posAt = system->attribOffset[ePylAttribPosition];
    const int velAt = system->attribOffset[ePylAttribVelocity];
    // Only the velocity offset needs a test here, since sweepParticle already reports no hit when
    // the position offset is missing.
    if (velAt < 0) return;
    const SPylFrameInstance* frame = instance->getFrameInstance(system);
    const SPylBounce bounce = getBounce(instance);
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        CScratchQuery query;
        CVector start, sweep;
        if (!sweepParticle(*system, *frame, r, *query, &start, &sweep)) continue;
        const SCollisionResult* hit = query->getResult();
        // startImpact tests the name as well; testing it here avoids building a matrix that
        // nothing would use.
        if (!isBlank(collideEffectName)) {
            CMatrix look;
            look.setupToLookInDirection(hit->normal);
            startImpact(instance, hit->point, look);
        }
        if (killOnCollide) continue;
        // The particle goes to where the sphere's centre was at contact, not to the hit point, and
        // the rest of the step is dropped: a sweep of 10 with tHit 0.4 ends 4 from the start.
        pylSet(r, posAt, (start + sweep * query->tHit) * frame->parentToLocal);
        // The velocity is split about the normal in the particle's own space.
        const CVector n = frame->parentToLocal.rotate(hit->normal);
        const CVector v = pylGet<CVector>(r, velAt);
        const CVector normalPart = n * v.dotProduct(n);
        // With n (0, 1, 0), v (3, -4, 0), parallel 0.5 and perpendicular 0.25, the normal part is
        // (0, -4, 0) and the result is (1.5, 1, 0). The split holds only for a normal of unit
        // length.
        pylSet(r, velAt, (v - normalPart) * bounce.parallel - normalPart * bounce.perpendicular);
    }
}

void CCollisionModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char*) {
    CParticleSystem* system = pylParticleSystemOf(this);
    if (!killOnCollide || !system) return;
    const SPylFrameInstance* frame = instance->getFrameInstance(system);
    for (int p = 0; p < block->count;) {
        char* r = system->getParticle(block, p);
        CScratchQuery query;
        CVector start, sweep;
        // The sweep is made afresh because processParticles stores no hits; as it leaves particles
        // in place when killOnCollide is set, the same path can be tested here. After a removal
        // the index stays for whichever particle takes the place.
        if (sweepParticle(*system, *frame, r, *query, &start, &sweep))
            system->removeParticle(instance, block, r);
        else
            ++p;
    }
}

bool CCollisionModule::readText(CReader& reader, String& error) {
    // The shared module keys come first in the file, and the effect name is expected at every
    // version, unlike for the plane module.
    return CPyrelleModule::readText(reader, error) && readCollisionKeys(reader, error, true);
}
