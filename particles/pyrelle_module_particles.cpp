// The per-particle modules that set a particle's values when it is created
// and change them over its life.

#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "particles/particle_system.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_shapes.h"
#include "particles/pyrelle_variables.h"

#include <cmath>

namespace {

using H = CParticleSystemModule;

// Builds the attribute masks that the constructors below pass to their base, one bit for each
// attribute a module needs.
constexpr int bit(int attrib) {
    return 1 << attrib;
}

// A direction of the module's frame turned into its particle system's frame.
CVector directionToSystem(CEffectInstance* instance, const CPyrelleModule* module, const CVector& v) {
    // Rotates without translating, since a direction has no position. The particle system is used
    // without a test, so callers first check an offset from offsetOf, which is -1 when there is no
    // system.
    const CVector inParent = instance->getFrameInstance(module)->localToParent.rotate(v);
    return instance->getFrameInstance(pylParticleSystemOf(module))->parentToLocal.rotate(inParent);
}

// Whether the module acts on the particle: always without a region, else when
// the region holds the particle's world position.
bool inRegion(CEffectInstance* instance, const CPyrelleModule* module, const char* particle, int positionAt) {
    if (!module->region) return true;
    // With a region but no position attribute the particle cannot be located, so it counts as
    // outside and the module leaves it alone.
    if (positionAt < 0) return false;
    // Positions are stored in the particle system's frame, while the region is tested in world
    // space.
    const CVector world = pylGet<CVector>(particle, positionAt) *
                          instance->getFrameInstance(pylParticleSystemOf(module))->localToParent;
    return static_cast<CPyrelleRegion*>(module->region)->containsPoint(instance, world);
}

// Gives -1 when the module has no particle system, so a caller can cover that case and a missing
// attribute with a single test for a negative offset.
int offsetOf(const CPyrelleModule* module, int attrib) {
    const CParticleSystem* system = pylParticleSystemOf(module);
    return system ? system->attribOffset[attrib] : -1;
}

} // namespace

// Packs four floats into one word with alpha in the top byte, then red, green and blue. Fractions
// are cut off, not rounded: 0.5 gives 127.5 and so 127, and alpha 1 with red 0.5 and no green or
// blue packs to 0xFF7F0000.
uint32_t pylPackColor(float a, float r, float g, float b) {
    auto channel = [](float c) -> uint32_t {
        const float v = c * 255.0f;
        if (!(v > 0.0f)) return 0; // also NaN
        // Values above 1 stop at 255; a larger number would spill into the bits of the
        // neighbouring channel.
        if (v >= 255.0f) return 255;
        return static_cast<uint32_t>(v);
    };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// ---------------------------------------------------------------------------
// Initial values

CInitialVelocityModule::CInitialVelocityModule()
    : CParticleSystemModule(32, bit(ePylAttribVelocity), kHookNew),
      initialVelocity(&kPyrelleConstantZeroVector) {}

// Adds to the velocity instead of setting it, so the speed an emitter takes from its shape's
// normal and that of several such modules add up.
void CInitialVelocityModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float,
                                        char* particle) {
    const int at = offsetOf(this, ePylAttribVelocity);
    if (at < 0) return;
    const CVector v = directionToSystem(instance, this, initialVelocity->get(instance->age, instance));
    pylSet(particle, at, pylGet<CVector>(particle, at) + v);
}

bool CInitialVelocityModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "initialVelocity", &initialVelocity, reader, error);
}

CInitialSizeModule::CInitialSizeModule()
    : CParticleSystemModule(0, bit(ePylAttribInitialSize), kHookNew), aspectRatio(&kPyrelleConstantOneFloat),
      initialSizeX(&kPyrelleConstantOneFloat), initialSizeY(&kPyrelleConstantOneFloat) {}

// With an aspect ratio, y is derived from the x just sampled, not from a second sample, so the
// proportion holds even if the variable gives a different value per call. An x of 2 and a ratio of
// 0.5 give a y of 1.
void CInitialSizeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float,
                                    char* particle) {
    const int at = offsetOf(this, ePylAttribInitialSize);
    if (at < 0) return;
    const float x = initialSizeX->get(instance->age, instance);
    const float y = useAspectRatio ? x * aspectRatio->get(instance->age, instance)
                                   : initialSizeY->get(instance->age, instance);
    pylSet(particle, at, CVector(x, y, 0.0f));
}

bool CInitialSizeModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error)) return false;
    // Reset first because text older than version 16 does not carry the flag; there both sizes
    // count on their own. initialSizeY is read in either case, as the text holds it even when the
    // ratio is in use.
    useAspectRatio = false;
    if (readingPylVersion >= 16) {
        if (!reader.read_bool("useAspectRatio", &useAspectRatio, error) ||
            !readModuleVariable(*this, "aspectRatio", &aspectRatio, reader, error))
            return false;
    }
    return readModuleVariable(*this, "initialSizeX", &initialSizeX, reader, error) &&
           readModuleVariable(*this, "initialSizeY", &initialSizeY, reader, error);
}

CInitialOrientationModule::CInitialOrientationModule()
    : CParticleSystemModule(0, bit(ePylAttribVelocity) | bit(ePylAttribOrientation), kHookPostNew),
      initialOrientation(&kPyrelleConstantZeroOrient) {}

// Remembers the first renderer among the particle system's children for processPostNew. The
// pointer is cleared first, so a repeated call cannot keep an old one, and the children must be in
// place by then. Finding none leaves it null, and the orientation is then taken as absolute.
void CInitialOrientationModule::cache() {
    renderer = nullptr;
    if (const CParticleSystem* system = pylParticleSystemOf(this)) {
        for (int i = 0; i < system->childCount && !renderer; ++i) {
            const int t = system->children[i]->getType();
            if (t == ePylModuleQuadRenderer || t == ePylModuleStripRenderer || t == ePylModuleModelRenderer ||
                t == ePylModuleDeformableModelRenderer)
                renderer = system->children[i];
        }
    }
    CPyrelleModule::cache();
}

// Works in the hook for particles already set up, because it may read the velocity that modules
// such as CInitialVelocityModule build up in processNew.
void CInitialOrientationModule::processPostNew(CEffectInstance* instance, SParticleSystemInstance*,
                                               char* particle) {
    const int at = offsetOf(this, ePylAttribOrientation);
    if (at < 0) return;
    const float age = instance->age;
    // The plain orientation is the fallback: it stands when relativeTo is absolute, when no
    // renderer was found, and when the particle has no velocity to look along.
    CEulerAngles result = initialOrientation->getAsEulerAngles(age, instance);
    if (relativeTo == kRelativeToRenderer && renderer) {
        CMatrix effectRotation, rendererRotation, t, r;
        // The effect frame of the instance is the frame of the particle system's effect.
        instance->getFrameInstance(effect)->localToParent.extractDirMatrix_L2P(&effectRotation);
        // The two products chain the orientation through the effect's rotation out to the parent
        // frame and then through the inverse of the renderer's rotation, so the stored angles are
        // relative to the renderer.
        matrixConcatonate(&t, effectRotation, initialOrientation->getAsMatrix(age, instance));
        instance->getFrameInstance(renderer)->parentToLocal.extractDirMatrix_P2L(&rendererRotation);
        matrixConcatonate(&r, rendererRotation, t);
        result = r.extractPBH();
    } else if (relativeTo == kFromInitialVelocity) {
        const int velAt = offsetOf(this, ePylAttribVelocity);
        const CVector v = velAt >= 0 ? pylGet<CVector>(particle, velAt) : CVector(0, 0, 0);
        const float len = v.length();
        // A velocity of zero has no direction, and dividing by its length would give NaN angles,
        // so the plain orientation is kept.
        if (len > 0.0f) {
            CMatrix look, r;
            look.setupToLookInDirection(v / len);
            matrixConcatonate(&r, look, initialOrientation->getAsMatrix(age, instance));
            result = r.extractPBH();
        }
    }
    pylSet(particle, at, result);
}

bool CInitialOrientationModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error) ||
        !readModuleVariable(*this, "initialOrientation", &initialOrientation, reader, error))
        return false;
    // Set before the version checks because text older than version 6 says nothing about it.
    relativeTo = kAbsolute;
    const int version = readingPylVersion;
    if (version >= 30) {
        if (!reader.read_int("relativeTo", &relativeTo, error)) return false;
    } else if (version >= 6) {
        bool fromInitVel = false;
        if (!reader.read_bool("fromInitVel", &fromInitVel, error)) return false;
        relativeTo = fromInitVel ? kFromInitialVelocity : kAbsolute;
        if (version < 12) {
            COrientBase* variance = nullptr;
            if (!readModuleVariable(*this, "variance", &variance, reader, error)) return false;
            // Below version 12 a second orientation follows the flag. It has to be read in any
            // case to keep the reader in step, but it replaces the first one only when the flag is
            // set.
            if (fromInitVel) initialOrientation = variance;
        }
    }
    // The orientation is always taken as it stands, never through a frame.
    frame = nullptr;
    return true;
}

CInitialRotationRateModule::CInitialRotationRateModule()
    : CParticleSystemModule(0, bit(ePylAttribOrientation) | bit(ePylAttribRotationRate), kHookNew),
      initialRotationRate(&kPyrelleConstantZeroOrient) {}

// Stores the rate as Euler angles. Nothing is turned here; the value is just kept with the
// particle.
void CInitialRotationRateModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float,
                                            char* particle) {
    const int at = offsetOf(this, ePylAttribRotationRate);
    if (at >= 0) pylSet(particle, at, initialRotationRate->getAsEulerAngles(instance->age, instance));
}

bool CInitialRotationRateModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "initialRotationRate", &initialRotationRate, reader, error);
}

CInitialColorModule::CInitialColorModule()
    : CParticleSystemModule(0, bit(ePylAttribColor), kHookNew), initialColor(&kPyrelleConstantWhiteColor) {}

// The variable already yields the packed form of the colour attribute, so no conversion is needed,
// unlike in CColorModule.
void CInitialColorModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float,
                                     char* particle) {
    const int at = offsetOf(this, ePylAttribColor);
    if (at >= 0) pylSet(particle, at, initialColor->get(instance->age, instance));
}

bool CInitialColorModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "initialColor", &initialColor, reader, error);
}

CLifetimeModule::CLifetimeModule()
    : CParticleSystemModule(0, bit(ePylAttribAge) | bit(ePylAttribLifetime), kHookDeath | kHookNew),
      lifetime(&kPyrelleConstantOneFloat) {}

// Gives each new particle its own sample of the lifetime at the effect's current age, for
// processDeath to compare with later.
void CLifetimeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle) {
    if (lifetimeOffset >= 0) pylSet(particle, lifetimeOffset, lifetime->get(instance->age, instance));
}

void CLifetimeModule::processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char*) {
    CParticleSystem* system = pylParticleSystemOf(this);
    if (!system || ageOffset < 0 || lifetimeOffset < 0) return;
    // A removal puts another particle at the same place: look at it again.
    for (int p = 0; p < block->count;) {
        char* r = system->getParticle(block, p);
        if (pylGet<float>(r, ageOffset) >= pylGet<float>(r, lifetimeOffset))
            system->removeParticle(instance, block, r);
        else
            ++p;
    }
}

bool CLifetimeModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "lifetime", &lifetime, reader, error);
}

// ---------------------------------------------------------------------------
// Over life

CAccelerationModule::CAccelerationModule()
    : CParticleSystemModule(96, bit(ePylAttribVelocity), kHookFirstPass),
      acceleration(&kPyrelleConstantZeroVector) {}

// Changes velocity, not position. The acceleration is sampled and turned once for the whole block,
// while the time step is taken per particle from dts, which is indexed in the same order as the
// block.
void CAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block,
                                           float* dts, char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int velAt = offsetOf(this, ePylAttribVelocity);
    if (!system || velAt < 0) return;
    const int posAt = system->attribOffset[ePylAttribPosition];
    const CVector a = directionToSystem(instance, this, acceleration->get(instance->age, instance));
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        // A missing position attribute matters only with a region; inRegion then rejects the
        // particle.
        if (inRegion(instance, this, r, posAt)) pylSet(r, velAt, pylGet<CVector>(r, velAt) + a * dts[p]);
    }
}

bool CAccelerationModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "acceleration", &acceleration, reader, error);
}

CDragModule::CDragModule()
    : CParticleSystemModule(64, bit(ePylAttribVelocity), kHookFirstPass),
      dragIntensity(&kPyrelleConstantOneFloat) {}

// Scales velocity down by a factor that keeps its direction. Unlike the acceleration, the
// intensity is sampled for each particle inside the region, so a variable that changes per call
// can differ between them.
void CDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                                   char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int velAt = offsetOf(this, ePylAttribVelocity);
    if (!system || velAt < 0) return;
    const int posAt = system->attribOffset[ePylAttribPosition];
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        if (!inRegion(instance, this, r, posAt)) continue;
        const float k = dragIntensity->get(instance->age, instance);
        const CVector v = pylGet<CVector>(r, velAt);
        // Type 0 slows by the same share at any speed: dt 0.1 and k 2 give 0.8. Other types let
        // the share grow with speed: dt 0.1, speed 5 and k 0.2 give 0.9, and double the speed
        // gives 0.8.
        const float factor = dragType == 0 ? 1.0f - dts[p] * k : 1.0f - dts[p] * v.length() * k;
        pylSet(r, velAt, v * factor);
    }
}

bool CDragModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "dragIntensity", &dragIntensity, reader, error) &&
           reader.read_int("dragType", &dragType, error);
}

CAttractionModule::CAttractionModule()
    : CParticleSystemModule(2, bit(ePylAttribPosition) | bit(ePylAttribVelocity), kHookFirstPass),
      attractionIntensity(&kPyrelleConstantOneFloat) {}

// Pulls particles towards the origin of the module's own frame by changing their velocity. Both
// ends of the distance must be in the particle system's frame, so the attractor is converted once
// before the loop.
void CAttractionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block,
                                         float* dts, char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int posAt = offsetOf(this, ePylAttribPosition);
    const int velAt = offsetOf(this, ePylAttribVelocity);
    if (!system || posAt < 0 || velAt < 0) return;
    const CVector attractor = instance->getFrameInstance(this)->localToParent.extractTrans() *
                              instance->getFrameInstance(system)->parentToLocal;
    const float k = attractionIntensity->get(instance->age, instance);
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        if (!inRegion(instance, this, r, posAt)) continue;
        const CVector d = attractor - pylGet<CVector>(r, posAt);
        const float len = d.length();
        // A particle exactly at the attractor has no direction to be pulled in, and the divisions
        // by len below would fail. The negated test skips NaN as well.
        if (!(len > 0.0f)) continue;
        float a = k * dts[p];
        // Type 1 falls off with distance and type 2 with its square; other values give the same
        // pull at any distance.
        if (attractionType == 1)
            a /= len;
        else if (attractionType == 2)
            a /= len * len;
        // Never pushed past the attractor within one step.
        if (dts[p] > 0.0f && a > len / dts[p]) a = len / dts[p];
        // d is len long, so scaling it by a / len adds a change of size a. For type 2 with k 10,
        // dt 0.1 and distance 0.4, a is 1 / 0.16 = 6.25, cut to 0.4 / 0.1 = 4, the speed that
        // covers the distance in one step.
        pylSet(r, velAt, pylGet<CVector>(r, velAt) + d * (a / len));
    }
}

bool CAttractionModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "attractionIntensity", &attractionIntensity, reader, error) &&
           reader.read_int("attractionType", &attractionType, error);
}

CSizeMultiplierModule::CSizeMultiplierModule()
    : CParticleSystemModule(0, bit(ePylAttribCurrentSize) | bit(ePylAttribAge) | bit(ePylAttribLifetime),
                            kHookFirstPass),
      sizeX(&kPyrelleConstantOneFloat), sizeY(&kPyrelleConstantOneFloat), sizeZ(&kPyrelleConstantOneFloat) {}

// Samples the three size curves at the particle's age as getAgeT gives it, not at the effect's
// age, so each particle runs through the curve on its own.
void CSizeMultiplierModule::processParticles(CEffectInstance* instance, SParticleSystemInstance* block,
                                             float*, char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int at = offsetOf(this, ePylAttribCurrentSize);
    if (!system || at < 0) return;
    const int initialAt = system->attribOffset[ePylAttribInitialSize];
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        const float t = getAgeT(r);
        const float z = sizeZ->get(t, instance);
        const float y = sizeY->get(t, instance);
        const float x = sizeX->get(t, instance);
        CVector s(x, y, z);
        // The product starts from the initial size each time, so factors do not pile up from step
        // to step. An initial size of (2, 1, 0) with all factors at 0.5 gives (1, 0.5, 0). Without
        // that attribute the factors themselves are the size.
        if (initialAt >= 0) {
            const CVector i = pylGet<CVector>(r, initialAt);
            s = CVector(i.x * x, i.y * y, i.z * z);
        }
        pylSet(r, at, s);
    }
}

bool CSizeMultiplierModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) &&
           readModuleVariable(*this, "sizeX", &sizeX, reader, error) &&
           readModuleVariable(*this, "sizeY", &sizeY, reader, error) &&
           readModuleVariable(*this, "sizeZ", &sizeZ, reader, error);
}

CColorModule::CColorModule()
    : CParticleSystemModule(0, bit(ePylAttribAge) | bit(ePylAttribLifetime) | bit(ePylAttribColor),
                            kHookFirstPass) {}

// Feeds the particle's age and its stored colour to the key frames and packs the result back into
// the same attribute. The colour passed in on the next pass is therefore this result, not the one
// the particle was created with.
void CColorModule::processParticles(CEffectInstance*, SParticleSystemInstance* block, float*, char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int at = offsetOf(this, ePylAttribColor);
    if (!system || at < 0) return;
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        const ARGBFloat c = color.compute(getAgeT(r), ARGBFloat(pylGet<uint32_t>(r, at)));
        pylSet(r, at, pylPackColor(c.a, c.r, c.g, c.b));
    }
}

bool CColorModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) && reader.read_CKeyFramedARGB("Color", &color, error);
}

CAnimatedTextureModule::CAnimatedTextureModule()
    : CParticleSystemModule(0, bit(ePylAttribInitialAnimationFrame) | bit(ePylAttribCurrentAnimationFrame),
                            kHookFirstPass | kHookNew),
      initialAnimationFrame(&kPyrelleConstantZeroFloat) {}

// Maps an age to a frame position that may lie between two frames. With 10 frames per second, age
// 1.3 and initial frame 2, f is 15: looping over 8 frames gives 7, ping-pong over 4 frames gives
// 3, and any other mode stops at the last frame.
float CAnimatedTextureModule::frameAt(float age, float initialFrame) const {
    // A texture has at least one frame, whatever the file says.
    const float n = static_cast<float>(numberOfFrames < 1 ? 1 : numberOfFrames);
    const float f = framesPerSecond * age + initialFrame;
    // Infinity would turn into NaN in fmod, and NaN would pass through the clamping, so both give
    // frame 0.
    if (!std::isfinite(f)) return 0.0f;
    if (mode == kLoop) {
        const float r = std::fmod(f, n);
        // fmod keeps the sign of its first argument, so a negative frame is moved up by one round:
        // -1 in a loop of 8 becomes 7.
        return r < 0.0f ? r + n : r;
    }
    if (mode == kPingPong) {
        // One trip there and back shows the two end frames once each, so 4 frames repeat after 6
        // steps: 0, 1, 2, 3, 2, 1.
        const float period = 2.0f * (n - 1.0f);
        // A single frame has a period of 0, and fmod by zero would give NaN.
        if (period <= 0.0f) return 0.0f;
        float p = std::fmod(f, period);
        if (p < 0.0f) p += period;
        // Past the last frame the position is mirrored: with 4 frames, 4 becomes 6 - 4 = 2.
        return p > n - 1.0f ? period - p : p;
    }
    // Other modes play through once and hold: the first frame below zero, the last one from n - 1
    // onwards.
    return std::min(std::max(f, 0.0f), n - 1.0f);
}

// Stores the starting frame once per particle, so that particles created together need not show
// the same picture. processParticles adds the progress from age to it.
void CAnimatedTextureModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float,
                                        char* particle) {
    const int at = offsetOf(this, ePylAttribInitialAnimationFrame);
    if (at >= 0) pylSet(particle, at, initialAnimationFrame->get(instance->age, instance));
}

// Computes the current frame afresh from age and the stored starting frame, so no error builds up
// from step to step. Without an age attribute the age counts as 0 and the particle stays on its
// starting frame.
void CAnimatedTextureModule::processParticles(CEffectInstance*, SParticleSystemInstance* block, float*,
                                              char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int initialAt = offsetOf(this, ePylAttribInitialAnimationFrame);
    const int at = offsetOf(this, ePylAttribCurrentAnimationFrame);
    if (!system || at < 0 || initialAt < 0) return;
    for (int p = 0; p < block->count; ++p) {
        char* r = system->getParticle(block, p);
        const float age = ageOffset >= 0 ? pylGet<float>(r, ageOffset) : 0.0f;
        pylSet(r, at, frameAt(age, pylGet<float>(r, initialAt)));
    }
}

bool CAnimatedTextureModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error) || !reader.read_int("mode", &mode, error) ||
        !reader.read_float("framesPerSecond", &framesPerSecond, error) ||
        !reader.read_int("numberOfFrames", &numberOfFrames, error))
        return false;
    // Cleared first, as text older than version 12 has no such flag and the frames then change
    // without blending.
    blendBetweenFrames = false;
    if (readingPylVersion >= 12 && !reader.read_bool("blendBetweenFrames", &blendBetweenFrames, error))
        return false;
    return readModuleVariable(*this, "initialAnimationFrame", &initialAnimationFrame, reader, error);
}

// ---------------------------------------------------------------------------

CPyrelleModule* createParticleSystemModule(int type) {
    // Creates a module with its default values; its readText fills it afterwards. The object comes
    // from a plain new, so the caller takes ownership. A new module type needs a case here before
    // it can be created through this function.
    switch (type) {
    case ePylModuleParticleSystem:
        return new CParticleSystem;
    case ePylModuleEmitter:
        return new CEmitterModule;
    case ePylModuleInitialVelocity:
        return new CInitialVelocityModule;
    case ePylModuleInitialSize:
        return new CInitialSizeModule;
    case ePylModuleInitialOrientation:
        return new CInitialOrientationModule;
    case ePylModuleInitialRotationRate:
        return new CInitialRotationRateModule;
    case ePylModuleInitialColor:
        return new CInitialColorModule;
    case ePylModuleLifetime:
        return new CLifetimeModule;
    case ePylModuleAcceleration:
        return new CAccelerationModule;
    case ePylModuleDrag:
        return new CDragModule;
    case ePylModuleAttraction:
        return new CAttractionModule;
    case ePylModuleSizeMultiplier:
        return new CSizeMultiplierModule;
    case ePylModuleColor:
        return new CColorModule;
    case ePylModuleAnimatedTexture:
        return new CAnimatedTextureModule;
    case ePylModuleOrientWithVelocity:
        return new COrientWithVelocityModule;
    case ePylModuleMetaEffect:
        return new CMetaEffectModule;
    case ePylModuleCollisionPlane:
        return new CCollisionPlaneModule;
    case ePylModuleCollision:
        return new CCollisionModule;
    case ePylModuleSkeletalEmitter:
        return new CSkeletalEmitterModule;
    // An unknown type gives null, which the caller has to test for before using the result.
    default:
        return nullptr;
    }
}
