// An effect definition's variables, frames and modules, and the parts of an
// effect instance its definition sets up.

#include "particles/pyrelle_effect.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_shapes.h"
#include "render/display_list.h"
#include "render/mini3d.h"

#include <cstring>

// An effect definition is built from text here, and each running instance of it is set up,
// advanced, drawn and torn down. readText fills the variables, frames and modules, in that order;
// cache then derives the render groups and the code-input count. setupEffectInstance gives an
// instance its working memory, which process and addToDisplayList use each frame until release
// gives it back. A module's position in the flat list is also its instanceSlot, and that number
// ties the shared definition to the per-instance data. Drawing takes two steps: addToDisplayList
// sorts the visible modules into a node, and effectRenderCallback later draws them from it.
int readingPylVersion = kCurrentPyrelleTextVersion;

const char kPyrelleOutOfMemory[] = "PYRELLE - Out of memory";
const char kPyrelleUnknownShapeType[] = "Unknown Pyrelle shape type";

// The whole text is compared, so a message that has been given a prefix, such as a file name, no
// longer counts as fatal.
bool isFatalPylReadError(const char* message) {
    return std::strcmp(message, kPyrelleOutOfMemory) == 0 ||
           std::strcmp(message, kPyrelleUnknownShapeType) == 0;
}

namespace {
// The built-in constants by negative index, -2 first.
CPyrelleVariable* const kConstantByIndex[] = {&kPyrelleConstantZeroFloat,  &kPyrelleConstantOneFloat,
                                              &kPyrelleConstantZeroVector, &kPyrelleConstantZeroOrient,
                                              &kPyrelleConstantWhiteColor, &kPyrelleConstantBlackColor};
} // namespace

// The effect is the root of its own module tree, so its effect pointer refers to itself.
CEffect::CEffect() : CPyrelleModule(2), frames(this) {
    effect = this;
}

CEffect::~CEffect() {
    // Modules that no child list reaches are deleted here, each with its own
    // subtree; the root's children go with the tree below. The tops are
    // collected first, since deleting one deletes modules further down the list.
    CPyrelleModule* tops[kMaxModules];
    // addModule refuses a module beyond kMaxModules, so this array can hold every parentless
    // module even when none is nested.
    int topCount = 0;
    for (int i = 0; i < moduleCount; ++i)
        if (!modules[i]->parent) tops[topCount++] = modules[i];
    for (int i = 0; i < topCount; ++i) delete tops[i];
    for (CPyrelleVariable* v : variables) delete v;
}

int CEffect::getMemorySizeInBytes() const {
    int bytes = static_cast<int>(sizeof(*this)) + frames.getMemorySizeInBytes();
    for (int i = 0; i < moduleCount; ++i) bytes += modules[i]->getMemorySizeInBytes();
    for (const CPyrelleVariable* v : variables) bytes += v->getMemorySizeInBytes();
    return bytes;
}

// The result has an owner but is not in the variables list yet: it has no index, and the
// destructor does not delete it until addVariable takes it.
CPyrelleVariable* CEffect::createNewVariable(int type) {
    CPyrelleVariable* v = createPyrelleVariable(type);
    if (!v) GTFO("%s", kPyrelleOutOfMemory);
    v->owner = this;
    return v;
}

void CEffect::addVariable(CPyrelleVariable* variable) {
    variable->owner = this;
    variables.add(variable);
}

// Indices from 0 up pick the effect's own variables and -2 to -7 the shared constants: -4 gives
// kConstantByIndex[2], the zero vector. Anything else, -1 included, gives null.
CPyrelleVariable* CEffect::getVariableFromIndex(int index) const {
    if (index <= -2 && index >= -7) return kConstantByIndex[-2 - index];
    if (index >= 0 && index < variables.count) return variables[index];
    return nullptr;
}

// The slot is written only on success, so after a failure it still holds what it held before. An
// unknown index and a variable of the wrong kind give the same message.
bool CEffect::readAndAssignVariableOfKind(const char* tag, CPyrelleVariable** slot, int kind, CReader& reader,
                                          String& error) {
    int index = 0;
    if (!reader.read_int(tag, &index, error)) return false;
    CPyrelleVariable* v = getVariableFromIndex(index);
    // A variable of another kind names nothing this slot can use.
    if (!v || v->getKind() != kind) {
        error.printf("Variable with %d index not found in effect", index);
        return false;
    }
    *slot = v;
    return true;
}

CPyrelleModule* CEffect::getModuleFromIndex(int index) const {
    return index >= 0 && index < moduleCount ? modules[index] : nullptr;
}

// When the list is full this returns false and leaves the module untouched, still the caller's to
// delete. Otherwise the slot equals the list position, which the loops that pair modules[i] with
// moduleData[i] rely on.
bool CEffect::addModule(CPyrelleModule* module) {
    if (moduleCount >= kMaxModules) return false;
    module->effect = this;
    module->instanceSlot = moduleCount;
    modules[moduleCount++] = module;
    return true;
}

bool CEffect::setupEffectInstance(CEffectInstance* instance) {
    // Set before anything can fail: release() walks the modules only when effect is set, so a
    // set-up that stops halfway can still be undone through it.
    instance->effect = this;
    for (int i = 0; i < moduleCount; ++i)
        if (!modules[i]->setupInstance(instance)) return false;
    if (!instance->frameInstances.setFrameInstanceCount(frames.getFrameCount())) return false;
    for (int i = 0; i < instance->frameInstances.count; ++i)
        instance->frameInstances.instances[i]->owner = instance;

    // Counted with the same test as the fill loop below, so the block has exactly one record for
    // each code input.
    int inputs = 0;
    for (const CPyrelleVariable* v : variables) inputs += pylVariableIsCodeInput(v->type) ? 1 : 0;
    if (inputs == 0) return true;
    void* block = CEffectInstance::allocInstanceMemory(inputs * static_cast<int>(sizeof(SPylCodeInput)));
    if (!block) return false;
    instance->codeInputs = static_cast<SPylCodeInput*>(block);
    instance->codeInputCount = 0;
    for (const CPyrelleVariable* v : variables) {
        if (!pylVariableIsCodeInput(v->type)) continue;
        SPylCodeInput& record = instance->codeInputs[instance->codeInputCount++];
        record.variable = v;
        // A float input fills only f[0]; clearing all three first leaves the rest of its record at
        // zero.
        record.value.f[0] = record.value.f[1] = record.value.f[2] = 0.0f;
        switch (v->type) {
        case ePylVarFloatCodeInput:
            record.value.f[0] = static_cast<const CFloatCodeInput*>(v)->defaultValue;
            break;
        case ePylVarVectorCodeInput: {
            const CVector& d = static_cast<const CVectorCodeInput*>(v)->defaultValue;
            record.value.f[0] = d.x;
            record.value.f[1] = d.y;
            record.value.f[2] = d.z;
            break;
        }
        // The order pitch, heading, bank must match the constructor call in getCodeInputValue for
        // orientations, which rebuilds the angles from f[0], f[1] and f[2].
        case ePylVarOrientCodeInput: {
            const CEulerAngles& d = static_cast<const COrientCodeInput*>(v)->defaultValue;
            record.value.f[0] = d.pitch;
            record.value.f[1] = d.heading;
            record.value.f[2] = d.bank;
            break;
        }
        // Every code-input type not named above lands here and is cast to a colour, so a new input
        // type needs its own case.
        default:
            record.value.color = static_cast<const CColorCodeInput*>(v)->defaultColor;
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// An instance's frame

void CEffect::process(float dt, CEffectInstance* instance) {
    // A sleeping instance does not age, so on waking it carries on from the moment it fell asleep.
    // Waking happens in addToDisplayList, not here.
    if (instance->state == ePylStateDead || instance->state == ePylStateAsleep) return;
    instance->age += dt;
    // A released instance lives on while any of its particle systems still holds particles. The
    // test comes before this frame's simulation, so when the last particle expires during a frame
    // the instance turns dead at the next call. An effect without particle systems dies at the
    // first call after its release.
    if (instance->state == ePylStateReleased) {
        bool holdsParticles = false;
        for (int i = 0; i < moduleCount && !holdsParticles; ++i)
            if (modules[i]->getType() == ePylModuleParticleSystem && instance->moduleData[i])
                holdsParticles = static_cast<CParticleSystem*>(modules[i])->getParticleCount(instance) > 0;
        if (!holdsParticles) {
            instance->state = ePylStateDead;
            return;
        }
    }
    // A duration of 0 means no time limit. With a duration of 2, the first frame whose age reaches
    // 2 releases the instance but still runs its modules; the dead test above can take it from the
    // next frame on.
    if (instance->duration > 0.0f && instance->age >= instance->duration) instance->state = ePylStateReleased;
    // The order matters from here on: the attachment moves the instance, frame 0 takes that
    // placement, the frames are computed, and then the modules run on them. Moving the attachment
    // later would leave the modules a frame behind their target.
    processAttachment(instance);
    if (instance->frameInstances.count > 0) {
        // Frame 0 is the effect's own frame, the one readText gives the root module; the
        // instance's placement is written straight into it.
        SPylFrameInstance* own = instance->frameInstances.getFrameInstance(0);
        own->localToParent.setupLocalToParent(instance->position, instance->orientation);
        own->parentToLocal.setupParentToLocal(instance->position, instance->orientation);
    }
    frames.computeAllXForms(instance->age, instance);
    CPyrelleModule::process(dt, instance);
}

// Targets are read through their pointers every frame, so they must outlive the attachment or be
// detached first. A null pointer leaves that part of the placement alone: with a position target
// but no orientation, the instance follows the position and keeps its present orientation.
void CEffect::processAttachment(CEffectInstance* instance) {
    switch (instance->attachKind) {
    case CEffectInstance::kAttachPositionAndOrientation:
        if (instance->attachTarget) instance->position = *static_cast<const CVector*>(instance->attachTarget);
        if (instance->attachOrientation) instance->orientation = *instance->attachOrientation;
        break;
    case CEffectInstance::kAttachXForm:
        if (const CXForm* x = static_cast<const CXForm*>(instance->attachTarget)) {
            instance->position = x->extractTrans();
            x->extractDirMatrix_L2P(&instance->orientation);
        }
        break;
    case CEffectInstance::kAttachModel: {
        CXForm bone;
        if (!instance->attachTarget || !gPyrelleModelTransform ||
            !gPyrelleModelTransform(static_cast<const CDeformableModelInstance*>(instance->attachTarget),
                                    instance->attachBone, instance->attachTag, &bone))
            break; // no such bone or tag: where it was
        // The bone or tag is in the model's body space; the offset is where the
        // owner puts that body in the world.
        bone.noScale();
        // The bone's transform applies first, then the body's placement. A bone at (0, 2, 0) in a
        // body placed unrotated at (10, 0, 0) puts the effect at (10, 2, 0).
        const CXForm placed = bone * instance->getAttachBodyToWorld();
        instance->position = placed.extractTrans();
        placed.extractDirMatrix_L2P(&instance->orientation);
        break;
    }
    default:
        break;
    }
}

namespace {
// The modules of one render group seen in one drawing pass, farthest first.
struct SPylNodeGroup {
    int modules[CEffect::kMaxModulesPerRenderGroup];
    float distances[CEffect::kMaxModulesPerRenderGroup];
    // The number of entries used in both arrays, or -1 to mark the end of the groups in use.
    int count;
};
// The user block of an instance's display-list node (native pointers: the
// block lives only for the frame).
struct SPylNodeData {
    CEffect* effect;
    CEffectInstance* instance;
    SPylNodeGroup groups[CEffect::kMaxRenderGroups];
};

constexpr int kPylNodeFlags = 0x20042;
constexpr int kPylVisibleBits = 0x807;

// Each axis adds only its distance outside the box, so a point inside gives 0. With x = 5 against
// a box from 1 to 3 and the other axes inside, the result is 2 * 2 = 4. Squares are enough because
// the results are only compared with each other.
float squaredDistanceToBox(const CVector& p, const CBoundingBox3D& box) {
    const float dx = p.x < box.min.x ? box.min.x - p.x : (p.x > box.max.x ? p.x - box.max.x : 0.0f);
    const float dy = p.y < box.min.y ? box.min.y - p.y : (p.y > box.max.y ? p.y - box.max.y : 0.0f);
    const float dz = p.z < box.min.z ? box.min.z - p.z : (p.z > box.max.z ? p.z - box.max.z : 0.0f);
    return dx * dx + dy * dy + dz * dz;
}

// One inverted axis is enough to make a box empty. A flat or single-point box, with min equal to
// max, is not empty and can still be drawn.
bool boxIsEmpty(const CBoundingBox3D& box) {
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}
} // namespace

void CEffect::addToDisplayList(CDisplayList& list, CEffectInstance* instance) {
    if (!enabled || instance->state == ePylStateDead) return;
    if (instance->state == ePylStateAsleep) {
        // Nothing moves while the instance sleeps, so the box from its last waking pass still
        // bounds it. Once that box comes into view, the instance wakes and is drawn in this same
        // pass.
        if (!(list.checkBox(instance->boundingBox, eDLTranslucent) & eDLTranslucent)) return;
        instance->state = ePylStateActive;
    }
    frames.computeAllXForms(instance->age, instance);
    instance->boundingBox.empty();
    // Two boxes are gathered: the instance's takes in every enabled module that has a box, which
    // the waking test needs, while this one takes only the modules that pass the visibility test.
    CBoundingBox3D nodeBox;
    nodeBox.empty();
    int nodeFlags = kPylNodeFlags;
    const CVector camera = CMini3D::getViewPosition();
    SPylNodeData data;
    data.effect = this;
    data.instance = instance;
    for (int g = 0; g < kMaxRenderGroups; ++g) {
        // The -1 must be copied before the loop stops, since the groups after it stay
        // uninitialised and effectRenderCallback finds the end by this mark.
        data.groups[g].count = renderGroups[g].count < 0 ? -1 : 0;
        if (renderGroups[g].count < 0) break;
        SPylNodeGroup& out = data.groups[g];
        for (int k = 0; k < renderGroups[g].count && k < kMaxModulesPerRenderGroup; ++k) {
            const int index = renderGroups[g].modules[k];
            CPyrelleModule* module = getModuleFromIndex(index);
            if (!module || !module->enabled) continue;
            CBoundingBox3D box;
            box.empty();
            module->calculateBoundingBox(box, instance);
            if (boxIsEmpty(box)) continue;
            const int flags = module->getDisplayListFlags();
            instance->boundingBox.add(box);
            if (!(list.checkBox(box, flags) & kPylVisibleBits)) continue;
            nodeBox.add(box);
            // The two flags combine in opposite ways: a single visible module that is not unlit
            // clears eDLAllUnlit for the whole node, while a single module with 0x80 sets that bit
            // for the whole node.
            if (!(flags & eDLAllUnlit)) nodeFlags &= ~eDLAllUnlit;
            if (flags & 0x80) nodeFlags |= 0x80;
            const float distance = squaredDistanceToBox(camera, box);
            // Insertion keeps the group farthest first. Adding 6 to distances 9 and 4 moves back
            // past the 4, stops at the 9 and gives 9, 6, 4. Equal distances keep the order they
            // have in the render group.
            int at = out.count;
            while (at > 0 && out.distances[at - 1] < distance) --at;
            for (int j = out.count; j > at; --j) {
                out.modules[j] = out.modules[j - 1];
                out.distances[j] = out.distances[j - 1];
            }
            out.modules[at] = index;
            out.distances[at] = distance;
            ++out.count;
        }
    }
    if (!boxIsEmpty(nodeBox)) {
        CDisplayListNode* node = list.addNodeNoTrivialReject(nodeBox, effectRenderCallback, nodeFlags,
                                                             static_cast<int>(sizeof data), &data);
        // Without a node the effect is simply not drawn in this pass; its state stays as it is.
        if (node) node->sortBias = depthBias;
        return;
    }
    // Reached only when no module is visible. Sleep stops ageing and attachment, so it is kept for
    // instances that lose nothing by it: a timed effect would not reach its end, an attached one
    // would stop following its target, and one with code inputs could miss a change to its look.
    // The unit sphere keeps an instance awake while its origin is in view, even if it has nothing
    // to draw yet.
    if (duration == 0.0f && instance->state == ePylStateActive &&
        !list.checkSphere(instance->position, 1.0f, eDLTranslucent) &&
        instance->attachKind == CEffectInstance::kAttachNone && codeInputCount <= 0)
        instance->state = ePylStateAsleep;
}

void CEffect::effectRenderCallback(SDisplayListCallbackInfo* info) {
    // The node holds a plain pointer to the instance, so the instance must stay alive from
    // addToDisplayList until this call.
    const SPylNodeData* data = static_cast<const SPylNodeData*>(info->node->userData);
    CEffect* effect = data->effect;
    for (int g = 0; g < kMaxRenderGroups && data->groups[g].count >= 0; ++g)
        for (int k = 0; k < data->groups[g].count; ++k) {
            // Groups are drawn in ascending render order, each farthest first. The enabled
            // switches are read again at this point, together with that of the direct parent,
            // which addToDisplayList does not look at.
            CPyrelleModule* module = effect->getModuleFromIndex(data->groups[g].modules[k]);
            if (module && module->enabled && (!module->parent || module->parent->enabled))
                module->render(info, data->instance);
        }
}

// ---------------------------------------------------------------------------
// Instances

CEffectInstance::~CEffectInstance() {
    // Cleared before release(), so the instance no longer carries its id while its particles'
    // deaths are being handled.
    id = 0;
    release();
}

// This only forgets pointers; it frees nothing. An instance that has been set up must go through
// release() first, or its blocks stay taken in the particle heap.
void CEffectInstance::reset() {
    id = 0;
    effect = nullptr;
    for (void*& slot : moduleData) slot = nullptr;
    position = CVector(0, 0, 0);
    orientation.identity();
    age = 0.0f;
    duration = 0.0f;
    state = 0;
    processGroup = 0;
    attachKind = kAttachNone;
    attachTarget = nullptr;
    attachOffset = nullptr;
    attachOrientation = nullptr;
    attachBone = -1;
    attachTag[0] = 0;
    boundingBox.empty();
    codeInputCount = 0;
    codeInputs = nullptr;
}

void CEffectInstance::release() {
    if (effect) {
        // Every particle still alive dies first, so that the modules watching
        // deaths see each one.
        for (int i = 0; i < effect->moduleCount; ++i)
            if (effect->modules[i]->getType() == ePylModuleParticleSystem && moduleData[i])
                static_cast<CParticleSystem*>(effect->modules[i])->removeAllParticles(this);
        // A second pass rather than part of the loop above: a dying particle may concern a module
        // anywhere in the list, so every module keeps its instance data until all the particles
        // are gone.
        for (int i = 0; i < effect->moduleCount; ++i) effect->modules[i]->killInstance(this);
    }
    // codeInputs is null for an effect without code inputs, so pyrelleHeapFree has to accept null.
    freeInstanceMemory(codeInputs);
    codeInputs = nullptr;
    codeInputCount = 0;
    frameInstances.reset();
}

// A null module, a module without a frame and a frame index past this instance's count all fall
// back to the shared world frame.
SPylFrameInstance* CEffectInstance::getFrameInstance(const CPyrelleModule* module) {
    const CPyrelleRefFrame* frame = module ? module->frame : nullptr;
    if (!frame) return gPylWorldFrameInstance;
    const int index = frame->getFrameIndex();
    if (index >= frameInstances.count) return gPylWorldFrameInstance;
    return frameInstances.getFrameInstance(index);
}

void* CEffectInstance::allocInstanceMemory(int bytes) {
    return pyrelleHeapAlloc(bytes);
}

void CEffectInstance::freeInstanceMemory(void* block) {
    pyrelleHeapFree(block);
}

// Records are matched by the variable's address, not its name, so the caller must pass the
// variable object of this instance's own effect definition.
SPylCodeInput* CEffectInstance::findCodeInput(const CPyrelleVariable* v) const {
    for (int i = 0; i < codeInputCount; ++i)
        if (codeInputs[i].variable == v) return &codeInputs[i];
    return nullptr;
}

// For a model attachment, attachOffset and attachOrientation place the model's body, not the
// effect. Each may be null on its own; with both null the body sits unrotated at the world origin.
CXForm CEffectInstance::getAttachBodyToWorld() const {
    CMatrix ownerOrientation;
    ownerOrientation.identity();
    if (attachOrientation) ownerOrientation = *attachOrientation;
    CXForm bodyToWorld;
    bodyToWorld.setupLocalToParent(attachOffset ? *attachOffset : CVector(0, 0, 0), ownerOrientation);
    return bodyToWorld;
}

float CEffectInstance::getCodeInputValue(const CFloatCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? r->value.f[0] : 0.0f;
}

CVector CEffectInstance::getCodeInputValue(const CVectorCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? CVector(r->value.f[0], r->value.f[1], r->value.f[2]) : CVector(0, 0, 0);
}

CEulerAngles CEffectInstance::getCodeInputValue(const COrientCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? CEulerAngles(r->value.f[0], r->value.f[1], r->value.f[2]) : kZeroEulerAngles;
}

// An input without a record reads as all bits set, unlike the other kinds, which read as zero.
uint32_t CEffectInstance::getCodeInputValue(const CColorCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? r->value.color : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// The effect file

namespace {

// A count read before anything is sized by it: from 0 to the most the
// definition holds.
bool readCount(CReader& reader, const char* tag, int most, int* count, String& error) {
    // Both limits are inclusive: a module table of exactly kMaxModules entries passes and one more
    // is refused. On a refusal the count still holds the bad value, so callers must stop on false.
    if (!reader.read_int(tag, count, error)) return false;
    if (*count < 0 || *count > most) {
        error.printf("Invalid %s %d (at most %d).", tag, *count, most);
        return false;
    }
    return true;
}

} // namespace

// The module knows its effect but is not in the flat list yet; addModule gives it its slot. An
// unknown type gives null, which readModules reports as a read error.
CPyrelleModule* CEffect::createNewModule(int type) {
    CPyrelleModule* m = nullptr;
    switch (type) {
    case ePylModuleRegion:
        m = new CPyrelleRegion;
        break;
    case ePylModuleSphereShape:
        m = new CSphereShapeModule;
        break;
    case ePylModuleBoxShape:
        m = new CBoxShapeModule;
        break;
    case ePylModuleCylinderShape:
        m = new CCylinderShapeModule;
        break;
    case ePylModuleConeShape:
        m = new CConeShapeModule;
        break;
    case ePylModuleSoundEffect:
        m = new CPyrelleSoundEffect;
        break;
    case ePylModuleQuadRenderer:
    case ePylModuleStripRenderer:
    case ePylModuleModelRenderer:
    case ePylModuleDeformableModelRenderer:
        m = createRendererModule(type);
        break;
    default:
        // The particle system and its per-particle modules.
        m = createParticleSystemModule(type);
        if (!m) return nullptr;
        break;
    }
    m->effect = this;
    return m;
}

namespace {

// A table of an effect file: its count, the block "<kind>Declarations" of
// "<kind>_%d_name" and "<kind>_%d_type" pairs, each handed to declare, then the
// block "<kind>Data" of one unnamed block per entry, each read by readData.
template <typename Declare, typename ReadData>
bool readTable(CReader& reader, const char* kind, int most, String& error, Declare declare,
               ReadData readData) {
    // For the kind "module" with a count of 2 this reads moduleCount, then module_0_name,
    // module_0_type, module_1_name and module_1_type inside moduleDeclarations, then two unnamed
    // blocks inside moduleData. Declaring everything first means that every entry exists before
    // any data is read, so an entry's data can refer to a later one.
    int count = 0;
    if (!readCount(reader, FastStringf("%sCount", kind), most, &count, error)) return false;
    if (!reader.beginBlock(FastStringf("%sDeclarations", kind), error)) return false;
    for (int i = 0; i < count; ++i) {
        DynamicString entryName;
        int type = 0;
        if (!reader.read_String(FastStringf("%s_%d_name", kind, i), &entryName, error) ||
            !reader.read_int(FastStringf("%s_%d_type", kind, i), &type, error) || !declare(entryName, type))
            return false;
    }
    if (!reader.endBlock(error) || !reader.beginBlock(FastStringf("%sData", kind), error)) return false;
    for (int i = 0; i < count; ++i)
        if (!reader.beginBlock(nullptr, error) || !readData(i) || !reader.endBlock(error)) return false;
    return reader.endBlock(error);
}

} // namespace

bool CEffect::readVariables(CReader& reader, String& error) {
    // Each declared variable is created as it is declared, so the count is
    // bounded only by what the file holds.
    return readTable(
        reader, "variable", 0x7FFFFFFF, error,
        [&](const String& varName, int type) {
            // createPyrelleVariable is called directly because createNewVariable goes to GTFO on
            // failure. Here the failure becomes a read error, with one of the texts that
            // isFatalPylReadError recognises.
            CPyrelleVariable* v = createPyrelleVariable(type);
            if (!v) {
                error = kPyrelleOutOfMemory;
                return false;
            }
            v->name = varName.c_str();
            addVariable(v);
            return true;
        },
        [&](int i) { return variables[i]->readText(reader, error); });
}

bool CEffect::readModules(CReader& reader, String& error) {
    return readTable(
        reader, "module", kMaxModules, error,
        [&](const String& moduleName, int type) {
            CPyrelleModule* m = createNewModule(type);
            if (!m) {
                error = "Invalid module type";
                return false;
            }
            m->name = moduleName.c_str();
            // readCount has capped the table at kMaxModules, so on an effect that starts without
            // modules there is always room and the result needs no test.
            addModule(m);
            return true;
        },
        [&](int i) {
            modules[i]->instanceSlot = i;
            return modules[i]->readText(reader, error);
        });
}

bool CEffect::readText(CReader& reader, String& error) {
    int version = 0;
    if (!reader.read_int("version", &version, error)) return false;
    if (version < kOldestSupportedPylVersion || version > kCurrentPyrelleTextVersion) {
        error.printf("Invalid version %d.  Current version is %d.", version, kCurrentPyrelleTextVersion);
        return false;
    }
    // Set before the nested readers run, so that they can tell which version's layout they are
    // reading.
    readingPylVersion = version;
    if (!reader.read_float("duration", &duration, error)) return false;
    // Files before version 32 have no depthBias entry, so it is set to 0 here for them and read
    // only from later ones.
    depthBias = 0.0f;
    if (version >= 32 && !reader.read_float("depthBias", &depthBias, error)) return false;
    // Variables must come first: readAndAssignVariableOfKind turns an index into a pointer at
    // once, so the variable has to be in the list by the time something refers to it.
    if (!readVariables(reader, error) || !frames.readText(reader, error) || !readModules(reader, error))
        return false;
    if (!CPyrelleModule::readText(reader, error)) return false;
    // The root always uses frame 0, whatever its own data just read may say. Its slot of -1 marks
    // that it has no entry in moduleData.
    frame = frames.getFrame(0);
    instanceSlot = -1;
    // Done once the whole file has been read, because the file's module numbering counts these
    // modules too; removing them earlier would shift the entries still to be read.
    if (version < 15) {
        for (int i = 0; i < moduleCount;) {
            if (modules[i]->getType() == ePylModuleOrientWithVelocity)
                removeModule(modules[i]); // the same index holds the next one now
            else
                ++i;
        }
    }
    return true;
}

// Children go first, from the last one back, each detaching itself so that childCount falls and
// the loop ends. Closing the gap renumbers later modules: removing slot 0 of three moves slots 1
// and 2 to 0 and 1. Live instances and the render groups hold the old numbers, so call this before
// any instance is set up and before cache().
void CEffect::removeModule(CPyrelleModule* module) {
    while (module->childCount > 0) removeModule(module->children[module->childCount - 1]);
    if (module->parent) module->parent->detachChildModule(module);
    for (int i = 0; i < moduleCount; ++i) {
        if (modules[i] != module) continue;
        for (int j = i; j + 1 < moduleCount; ++j) {
            modules[j] = modules[j + 1];
            modules[j]->instanceSlot = j;
        }
        modules[--moduleCount] = nullptr;
        break;
    }
    delete module;
}

// Only renderer modules take part, and only the sequence of their orders matters, not the gaps.
// Renderers at list positions 0, 1 and 2 with orders 5, 0 and 5 sort to 1, 0, 2 and form two
// groups: {1}, then {0, 2}.
void CEffect::calculateRenderOrder() {
    struct SItem {
        int index, order;
    };
    SItem items[kMaxModules];
    int n = 0;
    for (int i = 0; i < moduleCount; ++i)
        if (modules[i]->moduleFlags & kRendererFlag) items[n++] = {i, modules[i]->renderOrder};
    // Insertion sort: stable, so equal orders keep flat-list order.
    for (int i = 1; i < n; ++i) {
        const SItem item = items[i];
        int j = i;
        for (; j > 0 && items[j - 1].order > item.order; --j) items[j] = items[j - 1];
        items[j] = item;
    }
    // Every group starts as unused, and those filled below restart from 0, so the first -1 marks
    // the end for addToDisplayList.
    for (SRenderGroup& g : renderGroups) g.count = -1;
    int groups = 0;
    for (int i = 0; i < n; ++i) {
        if (i == 0 || items[i].order != items[i - 1].order) {
            if (groups == kMaxRenderGroups) break; // later orders are not drawn
            renderGroups[groups++].count = 0;
        }
        SRenderGroup& g = renderGroups[groups - 1];
        // Renderers beyond the group's capacity are left out and so are not drawn.
        if (g.count < kMaxModulesPerRenderGroup) g.modules[g.count++] = items[i].index;
    }
}

void CEffect::cache() {
    calculateRenderOrder();
    CPyrelleModule::cache();
    // This is the definition's own tally, which the sleep test in addToDisplayList reads; the
    // instance's field of the same name counts its filled records. Starting from 0 lets cache()
    // run again without doubling it.
    codeInputCount = 0;
    for (const CPyrelleVariable* v : variables) codeInputCount += pylVariableIsCodeInput(v->type) ? 1 : 0;
    cached = true;
}

// Passes v to everything in the definition that may point at it, other variables included. It
// neither takes v out of the list nor deletes it; both are left to the caller.
void CEffect::removeVariablePointer(CPyrelleVariable* v) {
    frames.removeVariablePointer(v);
    for (int i = 0; i < moduleCount; ++i) modules[i]->removeVariablePointer(v);
    for (CPyrelleVariable* other : variables) other->removeVariablePointer(v);
}

// ---------------------------------------------------------------------------
// The sound module

const SPyrelleSoundOps* gPyrelleSoundOps = nullptr;

bool CPyrelleSoundEffect::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) && reader.read_String("soundName", &soundName, error);
}

// The sound stays at -1 when no sound operations are registered or the name is empty, and
// process() then does nothing. The operations must therefore be registered before the effect is
// cached.
void CPyrelleSoundEffect::cache() {
    // A cue the bank lacks leaves the module silent; the effect loads anyway.
    sound = gPyrelleSoundOps && soundName.c_str()[0] ? gPyrelleSoundOps->cache(soundName.c_str()) : -1;
}

bool CPyrelleSoundEffect::setupInstance(CEffectInstance* instance) {
    CPyrelleModule::setupInstance(instance);
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return false;
    auto* s = static_cast<SInstance*>(CEffectInstance::allocInstanceMemory(sizeof(SInstance)));
    if (!s) return false;
    // Nothing is started during set-up; the first process() call does it, once the instance has
    // been placed.
    s->playState = kNotStarted;
    s->playing = 0;
    instance->moduleData[instanceSlot] = s;
    return true;
}

// Null means the slot is out of range or the instance was not set up for this module; callers test
// for it.
CPyrelleSoundEffect::SInstance* CPyrelleSoundEffect::getInstance(CEffectInstance* instance) const {
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return nullptr;
    return static_cast<SInstance*>(instance->moduleData[instanceSlot]);
}

int CPyrelleSoundEffect::getInstanceMemoryUsed(CEffectInstance* instance) {
    return getInstance(instance) ? static_cast<int>(sizeof(SInstance)) : 0;
}

void CPyrelleSoundEffect::process(float, CEffectInstance* instance) {
    SInstance* s = getInstance(instance);
    if (!s || sound < 0 || !gPyrelleSoundOps) return;
    const SPyrelleSoundOps& ops = *gPyrelleSoundOps;
    // A one-shot sound is started once and its handle is not kept. playing stays 0, so
    // killInstance leaves it alone and the sound can outlast the instance.
    if (!ops.isLooping(sound)) {
        if (s->playState == kNotStarted) {
            ops.start(sound, instance->position);
            s->playState = kPlaying;
        }
        return;
    }
    // A looping sound keeps its handle, so it can be moved and stopped. Its key-off is sent once,
    // on the first call that finds the instance released, and kKeyedOff prevents a repeat. The
    // place call below still runs after that, so the sound's tail keeps following the instance.
    if (s->playState == kNotStarted) {
        s->playing = ops.start(sound, instance->position);
        s->playState = kPlaying;
    } else if (s->playState == kPlaying && instance->state == ePylStateReleased) {
        ops.keyOff(s->playing);
        s->playState = kKeyedOff;
    }
    ops.place(s->playing, instance->position, instance->orientation);
}

// This stops a looping sound whose instance goes away without being released first. A handle
// already keyed off by process() is still set here and gets keyOff again, so the registered
// operation has to tolerate a second call.
void CPyrelleSoundEffect::killInstance(CEffectInstance* instance) {
    SInstance* s = getInstance(instance);
    if (s && s->playing && gPyrelleSoundOps) gPyrelleSoundOps->keyOff(s->playing);
    if (s) s->playing = 0;
    CPyrelleModule::killInstance(instance);
}
