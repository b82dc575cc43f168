// The base of every node of an effect's module tree, and the second base of
// the modules that work on a particle system's particles.
#pragma once

#include "core/dirmat.h"
#include "core/qestring.h"
#include "render/texture.h"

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

// ---------------------------------------------------------------------------
// Renderers: they draw their particle system's particles from the effect's
// display-list callback and bound them for culling.

class CAnimatedTextureModule;
class CMaterial;
class CModelInstance;
class CParticleSystem;
class CVectorBase;
class CFloatBase;
struct SPylFrameInstance;

// What one drawing of a renderer's particles works from.
struct SPylRenderData {
    CEffectInstance* instance;
    CParticleSystem* system;
    SParticleSystemInstance* block;
    const CPyrelleModule* renderer;
    SPylFrameInstance* rendererFrame;
    SPylFrameInstance* systemFrame;
};

// The particle's drawing orientation in world space: its orientation angles
// turned by the renderer frame's rotation, or looking along its velocity or
// from the camera for velocity and face-camera frames.
CMatrix getParticleToWorld(const SPylRenderData& data, const char* particle);
// The colour with its alpha byte multiplied by the weight (0 to 1) and truncated.
unsigned int blendAlpha(unsigned int colour, float weight);
// The multi-texture blend quads draw with in the callback's scene and mode.
void setMultiTextureBlend(SDisplayListCallbackInfo* info);

// One entry of a depth sort: the particle's depth and its record index.
struct SPylSortEntry {
    float depth;
    int index;
};
// qsort comparators of SPylSortEntry: by depth, ties by record index, so they
// never report equality and the order is the same on every run.
int particleZBackToFrontCmpFunc(const void* a, const void* b);
int particleZFrontToBackCmpFunc(const void* a, const void* b);

// What the renderer modules share: their display-list flags follow the
// derived module's `lightingMode`, 2 when lit and 0x42 when not.
template <typename Renderer>
class RendererModule : public CParticleSystemModule {
public:
    using CParticleSystemModule::CParticleSystemModule;

    int getDisplayListFlags() override {
        return static_cast<const Renderer*>(this)->lightingMode != 0 ? 2 : 0x42;
    }
};

class CQuadRendererModule : public RendererModule<CQuadRendererModule> {
public:
    CQuadRendererModule();
    ~CQuadRendererModule() override;
    int getType() const override { return ePylModuleQuadRenderer; }
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    bool readText(CReader& reader, String& error) override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void removeVariablePointer(CPyrelleVariable* v) override;

    int billboardAxis = 0;
    int billboardStyle = 0;
    int blendMode = 0;
    int sortType = 0;
    bool writeZBuffer = false;
    textureStruct texture;
    bool useMaterial = false;
    DynamicString materialName;
    CMaterial* material = nullptr; // one reference held
    bool roundNormals = false;
    CVectorBase* pivotPos;
    int lightingMode = 0;
    CAnimatedTextureModule* animatedTexture = nullptr;
};

// The quad drawing passes (pass 1, and 2 for the blended next texture frame).
void quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, const SPylRenderData& data, int pass);
void quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, const SPylRenderData& data,
                                         int pass);

class CStripRendererModule : public RendererModule<CStripRendererModule> {
public:
    CStripRendererModule();
    ~CStripRendererModule() override;
    int getType() const override { return ePylModuleStripRenderer; }
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    bool readText(CReader& reader, String& error) override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void removeVariablePointer(CPyrelleVariable* v) override;

    int orientStyle = 0;
    int blendMode = 0;
    textureStruct texture;
    bool useMaterial = false;
    DynamicString materialName;
    CMaterial* material = nullptr;
    float vRepeat = 1.0f;
    CFloatBase* vOffset;
    int lightingMode = 0;
};

// The strip's two ends in the particle system's frame: the tail between the
// two oldest particles and the head between the two newest, with the parts of
// a segment each end covers. Needs at least 2 particles.
struct SPylStripEnds {
    CVector tail, head;
    float tailPart, headPart;
};
SPylStripEnds getStripEndPositions(const SPylRenderData& data);

class CModelRendererModule : public RendererModule<CModelRendererModule> {
public:
    CModelRendererModule();
    ~CModelRendererModule() override;
    int getType() const override { return ePylModuleModelRenderer; }
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    bool readText(CReader& reader, String& error) override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void removeVariablePointer(CPyrelleVariable* v) override;

    CModelInstance* model; // owned
    CVectorBase* pivotPos;
    int lightingMode = 0;
};

// What the deformable-model renderer needs of skinned model instances, which
// the animation library above this one provides: it fills this table at
// start-up (registerEngineHandlers). Instances are opaque here.
struct SPylSkinnedInstanceOps {
    int instanceBytes;
    void (*construct)(void* memory);
    void (*destroy)(void* instance);
    // The "dfmInstance" description.
    bool (*read)(CReader& reader, const char* tag, void* instance, String& error);
    const char* (*modelName)(const void* instance);
    // Names the model and caches it; on success starts the named animation
    // when the skeleton has it. False when no model loaded.
    bool (*setup)(void* instance, const char* modelName, const char* animName);
    bool (*hasModel)(const void* instance);
    void (*advanceAndPose)(void* instance, float dt);
    void (*render)(void* instance, const SDisplayListCallbackInfo* info);
    // The posed model's box in its body space; false when there is none.
    bool (*boundingBox)(void* instance, CBoundingBox3D* box);
    // Lets the model go (the instance keeps no model).
    void (*releaseModel)(void* instance);
};
extern const SPylSkinnedInstanceOps* gPylSkinnedInstanceOps; // null until registered

class CDeformableModelRendererModule : public RendererModule<CDeformableModelRendererModule> {
public:
    CDeformableModelRendererModule();
    ~CDeformableModelRendererModule() override;
    int getType() const override { return ePylModuleDeformableModelRenderer; }
    void cache() override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    bool readText(CReader& reader, String& error) override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void removeVariablePointer(CPyrelleVariable* v) override;
    // Each particle gets its own skinned instance in the private heap, holding
    // the template's model and playing animName; a particle the heap has no
    // room for keeps none and is not drawn.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt,
                    char* particle) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* dts,
                          char* particles) override;
    // Destroys the dying particle's instance and frees its memory.
    void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* particle) override;

    void* templateInstance = nullptr; // owned, through gPylSkinnedInstanceOps
    DynamicString animName;
    CVectorBase* pivotPos;
    int lightingMode = 0;
};

// A renderer module of types 16, 17, 20 and 21, or null for another type.
CPyrelleModule* createRendererModule(int type);
