// The module base: the tree of children, the keys every module carries and
// the per-instance slot each module owns.

#include "particles/pyrelle_module.h"
#include "core/box3d.h"
#include "core/reader_writer.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_frame.h"
#include "particles/pyrelle_shapes.h"

#include <cstring>

// Supplies the default behaviour of a node in an effect's module tree: it passes cache, process
// and render calls down to the children, manages one block of per-instance data, and parses the
// shared keys. A parent owns its children, so deleting a module deletes the subtree below it.
// Reading builds the tree: a child is named by module index, looked up through the effect, tested
// for adoption and then attached. The two type tests behind that check are ranges over the file's
// type numbers, so renumbering a type can change where it may sit.
bool pylModuleIsPerParticle(int type) {
    return (type >= ePylModuleEmitter && type <= ePylModuleAnimatedTexture) ||
           (type >= ePylModuleQuadRenderer && type <= ePylModuleDeformableModelRenderer) ||
           type == ePylModuleCollision || type == ePylModuleSkeletalEmitter;
}

bool pylModuleIsShape(int type) {
    return type >= ePylModuleSphereShape && type <= ePylModuleConeShape;
}

CPyrelleModule::~CPyrelleModule() {
    for (int i = 0; i < childCount; ++i) {
        // The link is cleared first so that a child's destructor cannot reach this half-destroyed
        // module through its parent.
        children[i]->parent = nullptr;
        delete children[i];
    }
    childCount = 0;
    delete shape;
}

void CPyrelleModule::cache() {
    for (int i = 0; i < childCount; ++i) children[i]->cache();
}

void CPyrelleModule::process(float dt, CEffectInstance* instance) {
    for (int i = 0; i < childCount; ++i) children[i]->process(dt, instance);
}

void CPyrelleModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
    for (int i = 0; i < childCount; ++i) children[i]->render(info, instance);
}

void CPyrelleModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance*) {
    box.empty();
}

// The slot is cleared without freeing what it held, so killInstance has to run before an instance
// is set up again.
bool CPyrelleModule::setupInstance(CEffectInstance* instance) {
    if (instanceSlot >= 0 && instanceSlot < CEffectInstance::kMaxModules)
        instance->moduleData[instanceSlot] = nullptr;
    return true;
}

void CPyrelleModule::killInstance(CEffectInstance* instance) {
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return;
    if (instance->moduleData[instanceSlot])
        CEffectInstance::freeInstanceMemory(instance->moduleData[instanceSlot]);
    instance->moduleData[instanceSlot] = nullptr;
}

bool CPyrelleModule::detachChildModule(CPyrelleModule* child) {
    for (int i = 0; i < childCount; ++i) {
        if (children[i] != child) continue;
        // When the child is itself the last entry, this copies it onto itself and the next line
        // clears it. Otherwise the order changes: detaching A from A, B, C leaves C, B.
        children[i] = children[childCount - 1];
        children[--childCount] = nullptr;
        child->parent = nullptr;
        return true;
    }
    return false;
}

bool CPyrelleModule::attachChildModule(CPyrelleModule* child) {
    if (childCount >= kMaxChildren) return false;
    children[childCount++] = child;
    child->parent = this;
    return true;
}

bool CPyrelleModule::isSelfOrAncestor(const CPyrelleModule* module) const {
    for (const CPyrelleModule* m = this; m; m = m->parent)
        if (m == module) return true;
    return false;
}

namespace {

bool invalidModuleIndex(int index, String& error) {
    error.printf("Invalid module index %d.", index);
    return false;
}

// A child named by index: a module of the effect that has no parent yet and
// is neither the reader nor one of its ancestors (no module is owned twice and
// the tree has no cycle); per-particle modules only under a particle system.
bool canAdopt(const CPyrelleModule& parent, const CPyrelleModule* child) {
    // The root has no parent either, so the parent test alone would let it through, and the
    // ancestor test catches it only when this module already hangs below it. Hence the separate
    // test for a module that is its own effect.
    if (!child || child->parent || parent.isSelfOrAncestor(child) || child == child->effect) return false;
    if (pylModuleIsPerParticle(child->getType()) && parent.getType() != ePylModuleParticleSystem)
        return false;
    if (parent.getType() == ePylModuleRegion && !pylModuleIsShape(child->getType())) return false;
    return true;
}

} // namespace

bool CPyrelleModule::readText(CReader& reader, String& error) {
    if (!reader.read_String("name", &name, error)) return false;
    if (readingPylVersion < 8) {
        int ignored = 0;
        if (!reader.read_int("flags", &ignored, error)) return false;
    }
    int frameIndex = kPylFrameIndexNone;
    if (!reader.read_int("frameIndex", &frameIndex, error)) return false;
    // An index naming no frame leaves the module in none (the world's, when asked).
    frame = effect ? effect->frames.getFrame(frameIndex) : nullptr;

    int shapeType = -1;
    if (!reader.read_int("shapeType", &shapeType, error)) return false;
    // A type of -1 carries no shape data and leaves the current shape alone.
    if (shapeType != -1) {
        delete shape;
        shape = CPyrelleShape::createNewShapeChecked(shapeType);
        if (!shape) {
            error = kPyrelleUnknownShapeType;
            return false;
        }
        if (!reader.beginBlock("shapeData", error) || !shape->readText(reader, error) ||
            !reader.endBlock(error))
            return false;
    }

    if (readingPylVersion >= 26) {
        int regionIndex = -1;
        if (!reader.read_int("regionIndex", &regionIndex, error)) return false;
        if (regionIndex != -1) {
            CPyrelleModule* r = effect ? effect->getModuleFromIndex(regionIndex) : nullptr;
            if (!r || r->getType() != ePylModuleRegion) return invalidModuleIndex(regionIndex, error);
            region = r;
        }
    }
    // Files below version 9 have no such key, so renderOrder keeps its value, 1 unless something
    // has set it.
    if (readingPylVersion >= 9 && !reader.read_int("renderOrder", &renderOrder, error)) return false;
    if (!reader.read_bool("enabled", &enabled, error)) return false;

    int count = 0;
    if (!reader.beginBlock("childModules", error) || !reader.read_int("childCount", &count, error))
        return false;
    // The bound keeps a module that starts without children inside its array, which is why the
    // result of attachChildModule is not tested below.
    if (count < 0 || count > kMaxChildren) {
        error.printf("Invalid child count %d (at most %d).", count, kMaxChildren);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int index = -1;
        if (!reader.read_int(FastStringf("child_%d", i), &index, error)) return false;
        CPyrelleModule* child = effect ? effect->getModuleFromIndex(index) : nullptr;
        // When a later index fails, the children adopted so far stay attached and are freed with
        // this module.
        if (!canAdopt(*this, child)) return invalidModuleIndex(index, error);
        attachChildModule(child);
    }
    return reader.endBlock(error);
}

// Records are raw bytes, so the floats are copied out. An age of 1.5 in a lifetime of 2 gives
// 0.75; the ratio is not clamped and passes 1 once the age exceeds the lifetime.
float CParticleSystemModule::getAgeT(const char* particle) const {
    if (ageOffset < 0 || lifetimeOffset < 0) return 0.0f;
    float age, lifetime;
    std::memcpy(&age, particle + ageOffset, sizeof(float));
    std::memcpy(&lifetime, particle + lifetimeOffset, sizeof(float));
    return lifetime == 0.0f ? 0.0f : age / lifetime;
}
