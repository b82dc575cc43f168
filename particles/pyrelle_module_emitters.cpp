// The emitter: particles from its shape at a steady rate, spread over the
// frame and along the emitter's path, or in bursts.

#include "core/reader_writer.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_shapes.h"
#include "particles/pyrelle_variables.h"

#include <climits>
#include <cstring>

namespace {

// A particle count from a sampled float: none for anything not positive, and
// no more than an int holds (the heap refuses far fewer).
int particleCount(float n) {
    // The comparison is negated so that NaN, which compares false with everything, also gives 0.
    if (!(n > 0.0f)) return 0;
    // INT_MAX as a float rounds up to 2147483648, one more than an int holds, so equality has to
    // be caught here too; casting such a value to int would be undefined.
    if (n >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(n);
}

} // namespace

CEmitterModule::CEmitterModule()
    : CParticleSystemModule(7, 1 << ePylAttribPosition | 1 << ePylAttribVelocity | 1 << ePylAttribAge,
                            kHookEmission | kHookNew),
      initialSpeed(&kPyrelleConstantOneFloat), emissionRate(&kPyrelleConstantOneFloat),
      particlePerBurst(&kPyrelleConstantOneFloat), timeBetweenBursts(&kPyrelleConstantOneFloat) {}

// Allocates this module's state for one effect instance and stores it under instanceSlot, where
// processEmission and processNew look it up. No constructor runs on the memory here, so the fields
// are filled one by one. After a false return no state has been stored.
bool CEmitterModule::setupInstance(CEffectInstance* instance) {
    CPyrelleModule::setupInstance(instance);
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return false;
    auto* state = static_cast<SInstance*>(CEffectInstance::allocInstanceMemory(sizeof(SInstance)));
    if (!state) return false;
    // Marks a state that has not run yet. processEmission swaps it for a real carry on its first
    // pass and starts emitting at the very beginning of that frame.
    state->timeCarry = kFirstPass;
    state->previous.identity();
    state->current.identity();
    state->emissionTime = 0.0f;
    state->timeToNextBurst = 0.0f;
    instance->moduleData[instanceSlot] = state;
    return true;
}

// Emits one particle at a time measured from the start of the frame. emissionTime is stored before
// addParticle because processNew works out the particle's place and age from it. A false return
// ends the caller's loop.
bool CEmitterModule::emit(CEffectInstance* instance, SInstance& state, float at) {
    CParticleSystem* system = pylParticleSystemOf(this);
    state.emissionTime = at;
    return system && system->addParticle(instance, system->getBlock(instance), currentDt) != nullptr;
}

// Between frames timeCarry holds the time from the last emission to the end of the frame, so the
// spacing runs on unbroken from one frame to the next. currentDt is set before anything is
// emitted, since emit hands it to addParticle.
void CEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance*, float dt) {
    auto* state = static_cast<SInstance*>(instance->moduleData[instanceSlot]);
    CParticleSystem* system = pylParticleSystemOf(this);
    if (!state || !system) return;
    currentDt = dt;
    const bool first = state->timeCarry == kFirstPass;
    if (first) {
        state->timeCarry = 0.0f;
        state->timeToNextBurst = 0.0f;
    }
    // Points are multiplied from the left, so this product takes a point from the emitter's frame
    // to the parent frame and on into the particle system's.
    state->current =
        instance->getFrameInstance(this)->localToParent * instance->getFrameInstance(system)->parentToLocal;
    if (first) state->previous = state->current;

    const float age = instance->age;
    if (randomBursts) {
        // e is the time of the last burst relative to this frame's start, hence zero or negative
        // at first. With a carry of 0.03, a gap of 0.05 and dt 0.1, e starts at -0.03, bursts fall
        // at 0.02 and 0.07, and 0.03 is carried on.
        float e = -state->timeCarry;
        bool stopped = false;
        while (dt - e >= state->timeToNextBurst) {
            const float at = e + state->timeToNextBurst;
            // A step too small to move the time on would repeat for ever.
            if (at <= e && state->timeToNextBurst > 0.0f) break;
            // The next gap is sampled before the burst is emitted, so a gap of zero or less
            // suppresses this burst as well. timeToNextBurst then stays at or below zero, which
            // lets the next frame enter the loop and sample again.
            state->timeToNextBurst = timeBetweenBursts->get(age, instance);
            if (state->timeToNextBurst <= 0.0f) {
                state->timeCarry = 0.0f;
                stopped = true;
                break;
            }
            const int n = particleCount(particlePerBurst->get(age, instance));
            for (int i = 0; i < n; ++i)
                if (!emit(instance, *state, at)) break;
            e = at;
        }
        if (!stopped) state->timeCarry = dt - e;
    } else {
        const float r = emissionRate->get(age, instance);
        float interval = 0.0f;
        if (r <= 0.0f)
            state->timeCarry = 0.0f;
        else
            interval = 1.0f / r;
        // Counts the whole intervals that fit in the carry plus this frame. At rate 20 the
        // interval is 0.05; a carry of 0.03 and dt 0.1 give 0.13 * 20 = 2.6, so two particles, at
        // 0.02 and 0.07.
        int n = particleCount((state->timeCarry + dt) * r);
        float firstAt = interval - state->timeCarry;
        if (first && r > 0.0f) {
            // The first frame gets one extra particle at time zero, so an effect starts without
            // waiting out an interval. The test keeps the increment from overflowing.
            if (n < INT_MAX) ++n;
            firstAt = 0.0f;
        }
        // Also holds for n = 0, where the bracket becomes -timeCarry and the carry simply grows by
        // dt. It is worked out before emitting, so a refused particle does not shift the later
        // ones.
        if (r > 0.0f) state->timeCarry = dt - (static_cast<float>(n - 1) * interval + firstAt);
        for (int i = 0; i < n; ++i)
            if (!emit(instance, *state, static_cast<float>(i) * interval + firstAt)) break;
    }
    state->previous = state->current;
}

// Places a new particle for the emissionTime that emit has just stored. A negative offset means
// the system's particles lack that attribute, so each write is tested.
void CEmitterModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float dt,
                                char* particle) {
    auto* state = static_cast<SInstance*>(instance->moduleData[instanceSlot]);
    CParticleSystem* system = pylParticleSystemOf(this);
    if (!state || !system) return;
    const int posAt = system->attribOffset[ePylAttribPosition];
    const int velAt = system->attribOffset[ePylAttribVelocity];
    const int ageAt = system->attribOffset[ePylAttribAge];

    // An emitter without a shape emits from its frame's origin.
    CVector point(0, 0, 0);
    // Point and normal come from one call so that they belong together. The normal is only rotated
    // between frames, as a direction must not pick up their translation, and the result is added
    // to the velocity already there.
    if (shape && initVelFromNormal) {
        CVector normal;
        shape->getPointAndNormal(&point, &normal);
        const CVector v = instance->getFrameInstance(system)->parentToLocal.rotate(
            instance->getFrameInstance(this)->localToParent.rotate(
                normal * initialSpeed->get(instance->age, instance)));
        if (velAt >= 0) pylSet(particle, velAt, pylGet<CVector>(particle, velAt) + v);
    } else if (shape) {
        point = shape->getPoint();
    }

    CVector placed;
    // The particles of a burst use the emitter's frame as it is now; the steady rate spreads them
    // along the path instead. Equal frames need no tween.
    if (randomBursts || state->previous == state->current) {
        placed = point * state->current;
    } else {
        // Fraction of the frame gone by at emission: time 0.02 in a frame of 0.1 gives 0.2, a
        // fifth of the way from previous to current. A zero dt takes the current frame and avoids
        // the division.
        const float f = dt > 0.0f ? state->emissionTime / dt : 1.0f;
        if (f <= 0.0f)
            placed = point * state->previous;
        else if (f >= 1.0f)
            placed = point * state->current;
        else
            placed = point * xformTween(state->previous, state->current, f);
    }
    if (posAt >= 0) pylSet(particle, posAt, placed);
    if (ageAt >= 0) pylSet(particle, ageAt, state->emissionTime - dt);
    const int prevAt = system->attribOffset[ePylAttribPreviousPosition];
    if (prevAt >= 0) pylSet(particle, prevAt, placed);
}

bool CEmitterModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error)) return false;
    if (!effect) {
        error = "Module without an effect";
        return false;
    }
    if (!reader.read_bool("initVelFromNormal", &initVelFromNormal, error) ||
        !effect->readAndAssignVariable("initialSpeed", &initialSpeed, reader, error) ||
        !effect->readAndAssignVariable("emissionRate", &emissionRate, reader, error))
        return false;
    // Text older than version 7 has no burst fields, so the values set at construction stay.
    if (readingPylVersion < 7) return true;
    return reader.read_bool("randomBursts", &randomBursts, error) &&
           effect->readAndAssignVariable("particlePerBurst", &particlePerBurst, reader, error) &&
           effect->readAndAssignVariable("timeBetweenBursts", &timeBetweenBursts, reader, error);
}

// ---------------------------------------------------------------------------
// Skeletal emitter

CSkeletalEmitterModule::CSkeletalEmitterModule()
    : CParticleSystemModule(0, 1 << ePylAttribPosition | 1 << ePylAttribVelocity | 1 << ePylAttribAge,
                            kHookDeath | kHookEmission | kHookNew) {}

bool CSkeletalEmitterModule::setupInstance(CEffectInstance* instance) {
    CPyrelleModule::setupInstance(instance);
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return false;
    auto* state = static_cast<SInstance*>(CEffectInstance::allocInstanceMemory(sizeof(SInstance)));
    if (!state) return false;
    state->model = nullptr;
    instance->moduleData[instanceSlot] = state;
    return true;
}

// Lays particles along the bones of the attached model each time it runs. attachKind must be
// tested first, because attachTarget is cast to a model on the strength of it. Bone positions are
// moved by the attachment's body transform before the chains are laid.
void CSkeletalEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance*, float) {
    auto* state = static_cast<SInstance*>(instance->moduleData[instanceSlot]);
    if (!state || instance->attachKind != CEffectInstance::kAttachSkeletalEmitter) return;
    state->model = static_cast<const CDeformableModelInstance*>(instance->attachTarget);
    if (!state->model || !gPyrelleModelBones) return;
    CVector at[kMaxBones];
    int parents[kMaxBones];
    const int count = gPyrelleModelBones(state->model, at, parents, kMaxBones);
    if (count <= 0) return;
    const CXForm offset = instance->getAttachBodyToWorld();
    for (int b = 0; b < count; ++b) at[b] = at[b] * offset;
    layChains(instance, at, parents, count);
}

bool CSkeletalEmitterModule::layChains(CEffectInstance* instance, const CVector* translations,
                                       const int* parents, int count) {
    CParticleSystem* system = pylParticleSystemOf(this);
    if (!system) return false;
    const int posAt = system->attribOffset[ePylAttribPosition];
    const int ageAt = system->attribOffset[ePylAttribAge];
    const int sizeAt = system->attribOffset[ePylAttribInitialSize];
    float carry[kMaxBones] = {};
    const int bonesUsed = count < kMaxBones ? count : kMaxBones;
    for (int b = 0; b < bonesUsed; ++b) {
        const int parent = parents[b];
        // A parent must come before its child, since carry[parent] has to be final when the child
        // reads it. Roots have no segment to fill. A skipped bone leaves its carry at 0, so its
        // children start right at the joint.
        const SBone& bone = bones[b];
        // A bone without room between particles lays none.
        if (!bone.active || parent < 0 || parent >= b || !(bone.density > 0.0f)) continue;
        const CVector& pp = translations[parent];
        CVector d = translations[b] - pp;
        float length = d.length();
        // Avoids dividing by zero. A bone of no length still gets one particle at the joint when
        // its parent's carry is 0.
        if (length == 0.0f) length = 0.0001f;
        d = d / length;
        const float step = 1.0f / bone.density;
        float t = carry[parent];
        while (t < length) {
            char* particle = system->addParticle(instance, system->getBlock(instance), 0.0f);
            if (!particle) return false;
            if (posAt >= 0) pylSet(particle, posAt, pp + d * t);
            if (ageAt >= 0) pylSet(particle, ageAt, kChainAge);
            if (sizeAt >= 0) pylSet(particle, sizeAt, CVector(bone.radius, bone.radius, bone.radius));
            const float next = t + step;
            if (!(next > t)) break; // a step too small to move on
            t = next;
        }
        carry[b] = t - length;
    }
    return true;
}

// Removes chain particles once their age passes -kChainAge, the counterpart of the age layChains
// gives them. p moves on only past a particle that stays, because a removal changes what lies at
// that index.
void CSkeletalEmitterModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char*) {
    CParticleSystem* system = pylParticleSystemOf(this);
    if (!system || ageOffset < 0) return;
    for (int p = 0; p < block->count;) {
        char* r = system->getParticle(block, p);
        if (pylGet<float>(r, ageOffset) > -kChainAge)
            system->removeParticle(instance, block, r);
        else
            ++p;
    }
}

bool CSkeletalEmitterModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error)) return false;
    const int version = readingPylVersion;
    if (version < 28) {
        // The skinned instance description names a model this program cannot
        // pose for an effect; the emitter keeps no bones.
        if (!reader.skip(error)) return false;
        boneCount = 0;
    } else {
        DynamicString model;
        if (!reader.read_String("modelName", &model, error) ||
            !reader.read_int("boneCount", &boneCount, error))
            return false;
        // Tested before the strcpy below, which copies without any limit of its own.
        if (std::strlen(model.c_str()) > static_cast<size_t>(kMaxModelName)) {
            error.printf("Model name of %d characters (at most %d).",
                         static_cast<int>(std::strlen(model.c_str())), kMaxModelName);
            return false;
        }
        std::strcpy(modelName, model.c_str());
    }
    // Must come before the loops, which use the count to index bones.
    if (boneCount < 0 || boneCount > kMaxBones) {
        error.printf("Invalid bone count %d (at most %d).", boneCount, kMaxBones);
        return false;
    }
    if (version < 27) {
        for (int b = 0; b < boneCount; ++b)
            if (!reader.read_bool(FastStringf("activeBone_%d", b), &bones[b].active, error)) return false;
        for (int b = 0; b < boneCount; ++b)
            if (!reader.read_float(FastStringf("boneRadius_%d", b), &bones[b].radius, error)) return false;
        float spacing = 0.0f;
        if (!reader.read_float("particleSpacing", &spacing, error)) return false;
        // Turns a spacing into a density: 0.05 becomes 20 particles per unit. A spacing of zero or
        // less falls back to 10. Each entry of the array is set, whatever boneCount is.
        for (SBone& bone : bones) bone.density = spacing > 0.0f ? 1.0f / spacing : 10.0f;
        return true;
    }
    // Here each bone has a block of its own holding all its values, including a density per bone
    // in place of the one shared spacing.
    for (int b = 0; b < boneCount; ++b) {
        if (!reader.beginBlock(nullptr, error) ||
            !reader.read_bool(FastStringf("activeBone_%d", b), &bones[b].active, error) ||
            !reader.read_float(FastStringf("boneRadius_%d", b), &bones[b].radius, error) ||
            !reader.read_float(FastStringf("boneDensity_%d", b), &bones[b].density, error) ||
            !reader.endBlock(error))
            return false;
    }
    return true;
}
