// The base of every node of an effect's module tree, and the second base of
// the modules that work on a particle system's particles.
#pragma once

#include "core/qestring.h"

class CBoundingBox3D;
class CEffect;
class CEffectInstance;
class CPyrelleRefFrame;
class CPyrelleShape;
class CPyrelleVariable;
class CReader;
struct SDisplayListCallbackInfo;
struct SParticleSystemInstance;

// Module type numbers of an effect file's "module_%d_type" (0 is the root).
enum EPyrelleModuleType {
    ePylModuleEffect = 0,
    ePylModuleParticleSystem = 1,
    ePylModuleEmitter = 2,
    ePylModuleInitialVelocity = 3,
    ePylModuleInitialSize = 4,
    ePylModuleInitialOrientation = 5,
    ePylModuleInitialRotationRate = 6,
    ePylModuleInitialColor = 7,
    ePylModuleLifetime = 8,
    ePylModuleAcceleration = 9,
    ePylModuleDrag = 10,
    ePylModuleAttraction = 11,
    ePylModuleSizeMultiplier = 12,
    ePylModuleColor = 13,
    ePylModuleAnimatedTexture = 14,
    ePylModuleOrientWithVelocity = 15,
    ePylModuleQuadRenderer = 16,
    ePylModuleStripRenderer = 17,
    ePylModuleMetaEffect = 18,
    ePylModuleCollisionPlane = 19,
    ePylModuleModelRenderer = 20,
    ePylModuleDeformableModelRenderer = 21,
    ePylModuleSoundEffect = 22,
    ePylModuleCollision = 23,
    ePylModuleSkeletalEmitter = 24,
    ePylModuleRegion = 25,
    ePylModuleSphereShape = 26,
    ePylModuleBoxShape = 27,
    ePylModuleCylinderShape = 28,
    ePylModuleConeShape = 29,
};

// Whether a module type works on particles and so must sit under a particle
// system (types 2-14, 16-21, 23 and 24).
bool pylModuleIsPerParticle(int type);
// Whether a module type is one of the four shape modules (26-29).
bool pylModuleIsShape(int type);

class CPyrelleModule {
public:
    static constexpr int kMaxChildren = 32;
    static constexpr int kRendererFlag = 16; // the module takes part in the render order

    explicit CPyrelleModule(int flags = 0) : moduleFlags(flags) {}
    // Deletes every child, then the shape.
    virtual ~CPyrelleModule();
    CPyrelleModule(const CPyrelleModule&) = delete;
    CPyrelleModule& operator=(const CPyrelleModule&) = delete;

    virtual int getType() const { return -1; }
    virtual void cache();
    virtual void process(float dt, CEffectInstance* instance);
    virtual void render(SDisplayListCallbackInfo* info, CEffectInstance* instance);
    // Empty: no module bounds anything unless it says so.
    virtual void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance);
    virtual int getDisplayListFlags() { return 0; }
    // Clears the module's slot of the instance's module data.
    virtual bool setupInstance(CEffectInstance* instance);
    // Frees the block in the module's slot, if any, and clears the slot.
    virtual void killInstance(CEffectInstance* instance);
    virtual int getInstanceMemoryUsed(CEffectInstance*) { return 0; }
    virtual int getMemorySizeInBytes() const = 0;
    // The keys every module carries; frames, regions and children are resolved
    // against the owner effect.
    virtual bool readText(CReader& reader, String& error);
    virtual void removeVariablePointer(CPyrelleVariable*) {}

    // Takes the child out of the list (the last child fills its place) and
    // clears its parent; false when it is not a child of this module.
    bool detachChildModule(CPyrelleModule* child);
    // Appends a child and becomes its parent; false when the list is full.
    bool attachChildModule(CPyrelleModule* child);
    // Whether the module is this one or one of its ancestors.
    bool isSelfOrAncestor(const CPyrelleModule* module) const;

    DynamicString name;
    int moduleFlags;
    CPyrelleRefFrame* frame = nullptr;
    CPyrelleShape* shape = nullptr; // owned
    CPyrelleModule* region = nullptr;
    int instanceSlot = -1;
    bool enabled = true;
    int renderOrder = 1;
    CEffect* effect = nullptr;
    CPyrelleModule* parent = nullptr;
    int childCount = 0;
    CPyrelleModule* children[kMaxChildren] = {};
};

// The base of every module that works on particles.
class CParticleSystemModule : public CPyrelleModule {
public:
    // Hook mask bits: which per-particle hooks the particle system calls.
    enum {
        kHookDeath = 1,
        kHookEmission = 2,
        kHookFirstPass = 4,
        kHookSecondPass = 8,
        kHookNew = 16,
        kHookPostNew = 32,
        kHookPostDeath = 64,
        kHookOrderedRemoval = 128, // not a hook: removal keeps the particles' order
    };

    CParticleSystemModule(int flags, int attributes, int hooks)
        : CPyrelleModule(flags), attribMask(attributes), hookMask(hooks) {}

    void render(SDisplayListCallbackInfo*, CEffectInstance*) override {}

    virtual void processDeath(CEffectInstance*, SParticleSystemInstance*, char*) {}
    virtual void processEmission(CEffectInstance*, SParticleSystemInstance*, float) {}
    virtual void processParticles(CEffectInstance*, SParticleSystemInstance*, float*, char*) {}
    virtual void processNew(CEffectInstance*, SParticleSystemInstance*, float, char*) {}
    virtual void processPostNew(CEffectInstance*, SParticleSystemInstance*, char*) {}
    virtual void processPostDeath(CEffectInstance*, SParticleSystemInstance*, char*) {}

    // The particle's age over its lifetime, 0 for a lifetime of 0. The record
    // offsets of age and lifetime come from the particle system.
    float getAgeT(const char* particle) const;

    int attribMask;
    int hookMask;
    int ageOffset = -1;      // byte offset of the age in a particle record, -1 when absent
    int lifetimeOffset = -1; // of the lifetime
};
