// The particle system: the packed particle records of one effect instance and
// the per-particle modules that emit, shape and kill them.
#pragma once

#include "core/dirmat.h"
#include "core/xform.h"
#include "particles/pyrelle_module.h"
#include "render/keyframed_argb.h"

#include <cstdint>
#include <cstring>

class CFloatBase;
class CVectorBase;
class COrientBase;
class CColorBase;
class CDeformableModelInstance;

// Attribute rows; bit i of an attribute mask selects row i.
enum EPylParticleAttrib {
    ePylAttribPosition = 0,
    ePylAttribVelocity,
    ePylAttribInitialSize,
    ePylAttribCurrentSize,
    ePylAttribAge,
    ePylAttribLifetime,
    ePylAttribOrientation,
    ePylAttribRotationRate,
    ePylAttribColor,
    ePylAttribInitialAnimationFrame,
    ePylAttribCurrentAnimationFrame,
    ePylAttribChildEffectHandle,
    ePylAttribDeformableModelInstance,
    ePylAttribPreviousPosition,
    kPylAttribCount
};

struct SPylAttribInfo {
    const char* typeName;
    const char* name;
    int bytes;
};
extern const SPylAttribInfo attribInfo[kPylAttribCount];

// A particle system's block of one instance: capacity, count, then capacity
// records of the system's record size; the live particles come first.
struct SParticleSystemInstance {
    int capacity;
    int count;
    char* records() { return reinterpret_cast<char*>(this) + sizeof(SParticleSystemInstance); }
};
static_assert(sizeof(SParticleSystemInstance) == 8);

// Values in a packed record, addressed by byte offset. Offsets are multiples
// of 4, but a record's fields are never read through a typed pointer.
template <typename T>
inline T pylGet(const char* particle, int offset) {
    T v;
    std::memcpy(&v, particle + offset, sizeof(T));
    return v;
}
template <typename T>
inline void pylSet(char* particle, int offset, const T& v) {
    std::memcpy(particle + offset, &v, sizeof(T));
}

class CParticleSystem : public CPyrelleModule {
public:
    static constexpr int kDefaultCapacity = 32;
    static constexpr int kSkeletalCapacity = 150;

    CParticleSystem();

    int getType() const override { return ePylModuleParticleSystem; }
    void cache() override;
    void process(float dt, CEffectInstance* instance) override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;

    void calculateParticleFormat();
    void calculateInitialParticleAlloc();
    // The new record, or null when the block could not grow.
    char* addParticle(CEffectInstance* instance, SParticleSystemInstance* block, float dt);
    void removeParticle(CEffectInstance* instance, SParticleSystemInstance* block, char* particle);
    void removeAllParticles(CEffectInstance* instance);
    int getParticleCount(CEffectInstance* instance);
    // The creation value of every present attribute.
    void resetParticle(char* particle);

    SParticleSystemInstance* getBlock(CEffectInstance* instance) const;
    bool hasAttrib(int attrib) const { return attribOffset[attrib] >= 0; }
    // The record of a particle by index.
    char* getParticle(SParticleSystemInstance* block, int index) const {
        return block->records() + static_cast<long>(index) * recordSize;
    }
    // The per-particle child at i, or null when the child is not one.
    CParticleSystemModule* particleChild(int i) const;

    int recordSize = 0;
    int attribOffset[kPylAttribCount];
    int initialCapacity = kDefaultCapacity;
    bool orderedRemoval = false;
};

// The particle system a per-particle module belongs to (its parent), or null.
CParticleSystem* pylParticleSystemOf(const CPyrelleModule* module);

// A module of the particle types built here (1-15 and 24), or null for another type.
CPyrelleModule* createParticleSystemModule(int type);

// ---------------------------------------------------------------------------
// Emitters

class CEmitterModule : public CParticleSystemModule {
public:
    static constexpr float kFirstPass = -10000.0f;
    struct SInstance {
        float timeCarry;
        CXForm previous;
        CXForm current;
        float emissionTime;
        float timeToNextBurst;
    };

    CEmitterModule();
    int getType() const override { return ePylModuleEmitter; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool setupInstance(CEffectInstance* instance) override;
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override;
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    bool readText(CReader& reader, String& error) override;

    bool initVelFromNormal = true;
    CFloatBase* initialSpeed;
    CFloatBase* emissionRate;
    bool randomBursts = false;
    CFloatBase* particlePerBurst;
    CFloatBase* timeBetweenBursts;

private:
    // Adds n particles stamped at the emission time; false at the first failure.
    bool emit(CEffectInstance* instance, SInstance& state, float at);
    float currentDt = 0.0f;
};

// ---------------------------------------------------------------------------
// Initial-value modules

class CInitialVelocityModule : public CParticleSystemModule {
public:
    CInitialVelocityModule();
    int getType() const override { return ePylModuleInitialVelocity; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    bool readText(CReader& reader, String& error) override;
    CVectorBase* initialVelocity;
};

class CInitialSizeModule : public CParticleSystemModule {
public:
    CInitialSizeModule();
    int getType() const override { return ePylModuleInitialSize; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    bool readText(CReader& reader, String& error) override;
    bool useAspectRatio = true;
    CFloatBase* aspectRatio;
    CFloatBase* initialSizeX;
    CFloatBase* initialSizeY;
};

class CInitialOrientationModule : public CParticleSystemModule {
public:
    enum { kAbsolute = 0, kRelativeToRenderer = 1, kFromInitialVelocity = 2 };
    CInitialOrientationModule();
    int getType() const override { return ePylModuleInitialOrientation; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override;
    void processPostNew(CEffectInstance* instance, SParticleSystemInstance* block, char* particle) override;
    bool readText(CReader& reader, String& error) override;
    COrientBase* initialOrientation;
    int relativeTo = kAbsolute;
    const CPyrelleModule* renderer = nullptr;
};

class CInitialRotationRateModule : public CParticleSystemModule {
public:
    CInitialRotationRateModule();
    int getType() const override { return ePylModuleInitialRotationRate; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    bool readText(CReader& reader, String& error) override;
    COrientBase* initialRotationRate;
};

class CInitialColorModule : public CParticleSystemModule {
public:
    CInitialColorModule();
    int getType() const override { return ePylModuleInitialColor; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    bool readText(CReader& reader, String& error) override;
    CColorBase* initialColor;
};

class CLifetimeModule : public CParticleSystemModule {
public:
    CLifetimeModule();
    int getType() const override { return ePylModuleLifetime; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* particles) override;
    bool readText(CReader& reader, String& error) override;
    CFloatBase* lifetime;
};

// ---------------------------------------------------------------------------
// Over-life modules

class CAccelerationModule : public CParticleSystemModule {
public:
    CAccelerationModule();
    int getType() const override { return ePylModuleAcceleration; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    bool readText(CReader& reader, String& error) override;
    CVectorBase* acceleration;
};

class CDragModule : public CParticleSystemModule {
public:
    CDragModule();
    int getType() const override { return ePylModuleDrag; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    bool readText(CReader& reader, String& error) override;
    CFloatBase* dragIntensity;
    int dragType = 0;
};

class CAttractionModule : public CParticleSystemModule {
public:
    CAttractionModule();
    int getType() const override { return ePylModuleAttraction; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    bool readText(CReader& reader, String& error) override;
    CFloatBase* attractionIntensity;
    int attractionType = 0;
};

class CSizeMultiplierModule : public CParticleSystemModule {
public:
    CSizeMultiplierModule();
    int getType() const override { return ePylModuleSizeMultiplier; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    bool readText(CReader& reader, String& error) override;
    CFloatBase* sizeX;
    CFloatBase* sizeY;
    CFloatBase* sizeZ;
};

class CColorModule : public CParticleSystemModule {
public:
    CColorModule();
    int getType() const override { return ePylModuleColor; }
    int getMemorySizeInBytes() const override { return sizeof(*this) + color.getMemorySizeInBytes(); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    bool readText(CReader& reader, String& error) override;
    CKeyFramedARGB color;
};

class CAnimatedTextureModule : public CParticleSystemModule {
public:
    enum { kOnce = 0, kLoop = 1, kPingPong = 2 };
    CAnimatedTextureModule();
    int getType() const override { return ePylModuleAnimatedTexture; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    bool readText(CReader& reader, String& error) override;
    // The frame at the age; a frame count below 1 acts as 1.
    float frameAt(float age, float initialFrame) const;
    int mode = kOnce;
    float framesPerSecond = 1.0f;
    int numberOfFrames = 4;
    bool blendBetweenFrames = false;
    CFloatBase* initialAnimationFrame;
};

// Kept for older files' sake: it changes nothing.
class COrientWithVelocityModule : public CParticleSystemModule {
public:
    COrientWithVelocityModule() : CParticleSystemModule(0, 0, 0) {}
    int getType() const override { return ePylModuleOrientWithVelocity; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// Lays a fresh chain of particles along the active bones of a skinned model
// every frame; its particles live for the frame they are laid in.
class CSkeletalEmitterModule : public CParticleSystemModule {
public:
    static constexpr int kMaxBones = 100;
    static constexpr int kMaxModelName = 79;
    static constexpr float kChainAge = -0.000001f;
    struct SBone {
        bool active = false;
        float radius = 1.0f;
        float density = 10.0f; // particles per unit of length
    };

    // Per effect instance: the skinned model instance it last emitted from.
    struct SInstance {
        const CDeformableModelInstance* model;
    };

    CSkeletalEmitterModule();
    int getType() const override { return ePylModuleSkeletalEmitter; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override {}
    bool setupInstance(CEffectInstance* instance) override;
    // Lays the chains over the posed bones of the skinned model the instance
    // is attached to (attachment kind 4), placed by the attachment's offset;
    // an instance attached otherwise lays nothing. No operation of the effect
    // manager attaches that way, so in this program the pass lays nothing.
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* particles) override;
    bool readText(CReader& reader, String& error) override;
    // Lays the chains over bones given by their translations (already through
    // the offset transform) and parents (-1 for none); false when a particle
    // could not be added.
    bool layChains(CEffectInstance* instance, const CVector* translations, const int* parents, int count);

    char modelName[kMaxModelName + 1] = {};
    int boneCount = 0;
    SBone bones[kMaxBones];
};

// ---------------------------------------------------------------------------
// Child effects and collisions

// A whole effect hung on each particle, started once the particle has lived
// the given share of its life and, when attached, following it and released
// when it dies.
class CMetaEffectModule : public CParticleSystemModule {
public:
    CMetaEffectModule();
    int getType() const override { return ePylModuleMetaEffect; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void cache() override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* particle) override;
    bool readText(CReader& reader, String& error) override;
    // Starts the particle's child when due and moves it with the particle.
    void updateChild(CEffectInstance* instance, char* particle);

    DynamicString childEffect;
    CFloatBase* spawnAtLifetimePct;
    bool attached = true;
};

// The split of a velocity at a surface: the normal part reversed and scaled
// by perpendicular, the rest scaled by parallel.
struct SPylBounce {
    float perpendicular, parallel;
};

// What the two collision modules share: the coefficients and the effect
// started at each impact.
class CPylCollisionBase : public CParticleSystemModule {
public:
    CPylCollisionBase(int flags, int attributes, int hooks);
    void cache() override;
    // The coefficients at the instance age; negative ones act as 0 (the
    // parallel one of a split only as sampled).
    SPylBounce getBounce(CEffectInstance* instance) const;
    // "killOnCollide" to "collideEffectName" (the name only when withName).
    bool readCollisionKeys(CReader& reader, String& error, bool withName);
    // Starts the impact effect, if any, at the world position.
    void startImpact(CEffectInstance* instance, const CVector& position, const CMatrix& orientation) const;

    bool killOnCollide = false;
    bool splitCor = false;
    CFloatBase* cor;
    CFloatBase* perpCor;
    CFloatBase* paraCor;
    DynamicString collideEffectName;
};

// Particles bounce off, or die at, the plane z = 0 of the module's frame or
// of the ground found under the effect.
class CCollisionPlaneModule : public CPylCollisionBase {
public:
    struct SInstance {
        bool planeValid;
        CXForm parentToLocal;
        CXForm localToParent;
        CVector lastSearch; // the instance position at the last ground search
    };
    static constexpr float kSearchAbove = 2.0f;
    static constexpr float kSearchDepth = 100.0f;

    CCollisionPlaneModule();
    int getType() const override { return ePylModuleCollisionPlane; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool setupInstance(CEffectInstance* instance) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* particles) override;
    bool readText(CReader& reader, String& error) override;
    // Searches the ground again when the instance has moved.
    void updateGroundPlane(CEffectInstance* instance, SInstance& state) const;

    bool positionOnGround = false;
    float groundOffset = 0.0f;

private:
    // The plane's transforms for the instance, or false while there is none.
    bool getPlane(CEffectInstance* instance, CXForm* parentToLocal, CXForm* localToParent);
};

// Particles swept through the world's collision from their previous position.
class CCollisionModule : public CPylCollisionBase {
public:
    CCollisionModule();
    int getType() const override { return ePylModuleCollision; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* particles) override;
    bool readText(CReader& reader, String& error) override;
};

// Packs alpha, red, green and blue (each 0 to 1) as 0xAARRGGBB, each channel
// scaled by 255, clamped to a byte and truncated.
uint32_t pylPackColor(float a, float r, float g, float b);
