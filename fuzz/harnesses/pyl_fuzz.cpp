// Fuzz harness bodies and seeds of the particle-effect section readers.

#include "fuzz/harnesses/pyl_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_writers.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/reader_writer.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_shapes.h"

#include <memory>

namespace testsupport {

namespace {

// Types of the variables every harness effect holds, by index: a vector, an
// orientation, a float and a colour, so that references of each kind resolve.
constexpr int kHeldVariables[] = {ePylVarVectorConstant, ePylVarOrientConstant, ePylVarFloatConstant,
                                  ePylVarColorConstant};
// Types of the modules it holds: a particle system, an emitter, a region, a
// sphere shape module and a sound.
constexpr int kHeldModules[] = {1, 2, 25, 26, 22};

// Reports whatever type it was given and has no behaviour of its own. It isn't a CParticleSystem
// even when it reports that type, so code that casts by type must not meet an effect filled by
// fillEffect; runEffect makes such a cast and starts from an empty effect.
class CHeldModule : public CPyrelleModule {
public:
    explicit CHeldModule(int type_) : type(type_) {}
    int getType() const override { return type; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    int type;
};

// The order of the two tables fixes the indices that inputs refer to: variables 0 to 3 and modules
// 0 to 4, so that 2 is the region and 3 the sphere. Reordering a table changes what the seeds
// mean.
void fillEffect(CEffect& effect) {
    for (const int type : kHeldVariables) effect.addVariable(effect.createNewVariable(type));
    for (const int type : kHeldModules) {
        CPyrelleModule* m = type == 25   ? static_cast<CPyrelleModule*>(new CPyrelleRegion)
                            : type == 26 ? static_cast<CPyrelleModule*>(new CSphereShapeModule)
                                         : new CHeldModule(type);
        effect.addModule(m);
    }
}

// Samples every kind of value a variable gives.
void sample(const CPyrelleVariable& v, CEffectInstance* instance) {
    for (const float t : {0.0f, 0.5f, 3.0f}) {
        // The kind picks the base class for the cast. Any kind but the three named is taken as a
        // colour, which is why runVariable turns away kind 0 before it samples.
        switch (v.getKind()) {
        case ePylVarFloatBase: {
            const auto& f = static_cast<const CFloatBase&>(v);
            // The values are dropped: the calls are made only to run the evaluation code on
            // whatever was read.
            f.get(t, instance);
            f.getMin();
            f.getMax();
            break;
        }
        case ePylVarVectorBase:
            static_cast<const CVectorBase&>(v).get(t, instance);
            break;
        case ePylVarOrientBase:
            static_cast<const COrientBase&>(v).getAsMatrix(t, instance);
            break;
        default:
            static_cast<const CColorBase&>(v).get(t, instance);
            break;
        }
    }
    v.getMemorySizeInBytes();
}

// Sets the global version the readers go by and puts the old one back on every way out, early
// returns included, so one input can't change how the next is read. Given the current value, it
// only saves and restores.
struct VersionScope {
    explicit VersionScope(int v) : saved(readingPylVersion) { readingPylVersion = v; }
    ~VersionScope() { readingPylVersion = saved; }
    int saved;
};

int runVariable(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The low five bits choose the type and bit 0x20 the version: byte 26 reads type 26 as version
    // 32, and byte 58 (26 + 32) reads the same type as version 19.
    const int type = data[0] % 32;
    CEffect effect;
    fillEffect(effect);
    std::unique_ptr<CPyrelleVariable> v(createPyrelleVariable(type));
    // A type number with no variable class ends the run as a pass.
    if (!v) return 0;
    // Set by hand, because the effect takes the variable in only after a successful read.
    v->owner = &effect;
    CInStreamMemory in(data + 1, static_cast<int>(size - 1));
    CReader reader(in);
    DynamicString error;
    VersionScope version(data[0] & 0x20 ? 19 : 32);
    if (!v->readText(reader, error)) return error.c_str()[0] ? 0 : 1; // a failure says why
    // The object must still report the type it was created for.
    if (v->type != type || v->getKind() == 0) return 2;
    CEffectInstance instance;
    // Ownership passes to the effect here; the release on the next line keeps the unique_ptr from
    // deleting the variable a second time. The raw pointer stays good as long as the effect lives.
    effect.addVariable(v.get());
    const CPyrelleVariable* held = v.release();
    // Unlike in runFrames, a failed set-up counts as a broken check here, since the effect holds
    // little more than the harness's own variables and modules.
    if (!effect.setupEffectInstance(&instance)) return 3;
    sample(*held, &instance);
    // Sampled again without an instance, as a variable has to cope with a null one too.
    sample(*held, nullptr);
    instance.release();
    return 0;
}

// One section read: the file version from the first byte, an effect holding
// variables and modules of every kind, and a reader over the other bytes.
struct SSectionRead {
    // With versions running from 4 to 32 the remainder is taken by 29: byte 0 gives 4, byte 28
    // gives 32 and byte 29 starts again at 4. The caller must make sure there is a first byte.
    SSectionRead(const uint8_t* data, size_t size)
        : version(kOldestSupportedPylVersion + data[0] % (kCurrentPyrelleTextVersion - 3)),
          in(data + 1, static_cast<int>(size - 1)), reader(in) {
        fillEffect(effect);
    }
    // Declared first, so the version is in force before the effect and the reader are built, and
    // is restored only after they are destroyed.
    VersionScope version;
    CEffect effect;
    CInStreamMemory in;
    CReader reader;
    DynamicString error;
};

int runFrames(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SSectionRead read(data, size);
    CEffect& effect = read.effect;
    if (!effect.frames.readText(read.reader, read.error)) return read.error.c_str()[0] ? 0 : 1;
    const int count = effect.frames.getFrameCount();
    // A frame's stored index must equal its place in the list, and its owner must be this effect's
    // own frame list.
    for (int i = 0; i < count; ++i) {
        const CPyrelleRefFrame* f = effect.frames.getFrame(i);
        if (!f || f->getFrameIndex() != i || f->owner != &effect.frames) return 2;
    }
    CEffectInstance instance;
    if (count > SPylFrameInstanceArray::kMaxFrameInstances) return 0; // the set-up refuses it
    if (!effect.setupEffectInstance(&instance)) return 0;             // the heap may be full
    // Computed twice on one instance at rising times, so the second pass runs over the results of
    // the first.
    effect.frames.computeAllXForms(0.5f, &instance);
    effect.frames.computeAllXForms(1.0f, &instance);
    effect.frames.getMemorySizeInBytes();
    instance.release();
    return 0;
}

int runModuleKeys(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SSectionRead read(data, size);
    CEffect& effect = read.effect;
    // Gives the module keys a frame 0 to refer to. The frame goes straight into the list, so its
    // index is set by hand.
    effect.frames.frames.add(effect.frames.createNewReferenceFrame(ePylEffectFrame));
    effect.frames.frames[0]->index = 0;
    // The same byte that gave the version also picks one of the five held modules. As 29 and 5
    // share no factor, bytes 0 to 144 reach every pairing of the two: byte 60 gives version 4 + 2
    // = 6 and module 0.
    CPyrelleModule* reading = effect.modules[data[0] % effect.moduleCount];
    if (!reading->readText(read.reader, read.error)) return read.error.c_str()[0] ? 0 : 1;
    // No module owned twice, no cycle, kinds as their places need.
    for (int i = 0; i < reading->childCount; ++i) {
        const CPyrelleModule* c = reading->children[i];
        // Each child must name this module as its parent, and none may be the module itself or one
        // of its ancestors, or a walk down the tree would never end.
        if (c->parent != reading || reading->isSelfOrAncestor(c)) return 2;
        if (pylModuleIsPerParticle(c->getType()) && reading->getType() != ePylModuleParticleSystem) return 3;
    }
    if (reading->region && reading->region->getType() != ePylModuleRegion) return 4;
    if (reading->childCount > CPyrelleModule::kMaxChildren) return 5;
    if (reading->shape) {
        CVector p, n;
        // The point the shape gives is fed back into its own containment test; the answer isn't
        // checked.
        reading->shape->getPointAndNormal(&p, &n);
        reading->shape->containsPoint(p);
    }
    return 0;
}

int runEffect(const uint8_t* data, size_t size) {
    // Passes the current version unchanged, so the scope only undoes what reading the effect does
    // to the global.
    VersionScope version(readingPylVersion);
    CInStreamMemory in(data, static_cast<int>(size));
    CReader reader(in);
    DynamicString error;
    CEffect effect;
    if (!effect.readText(reader, error)) return error.c_str()[0] ? 0 : 1;
    if (effect.moduleCount > CEffect::kMaxModules) return 2;
    // Each module's instance slot must match its position in the effect, and its back pointer must
    // lead to this effect.
    for (int i = 0; i < effect.moduleCount; ++i)
        if (effect.modules[i]->instanceSlot != i || effect.modules[i]->effect != &effect) return 3;
    // The render groups are looked at only after this step, and the instance is set up after it as
    // well.
    effect.cache();
    for (const CEffect::SRenderGroup& g : effect.renderGroups)
        if (g.count > CEffect::kMaxModulesPerRenderGroup) return 4;
    CEffectInstance instance;
    // A refused set-up is no error: the run skips to the release below.
    if (effect.setupEffectInstance(&instance)) {
        effect.frames.computeAllXForms(0.25f, &instance);
        for (const CPyrelleVariable* v : effect.variables) sample(*v, &instance);
        for (int i = 0; i < effect.moduleCount; ++i)
            if (pylModuleIsShape(effect.modules[i]->getType()))
                static_cast<CShapeModule*>(effect.modules[i])->containsPoint(&instance, CVector(0.5f, 0, 0));
        // No manager drives this effect, so the harness sets the state itself and moves the age on
        // by the same 0.25 it passes to each process call.
        instance.state = 2;
        for (int frame = 0; frame < 3; ++frame) {
            effect.process(0.25f, &instance);
            instance.age += 0.25f;
        }
        for (int i = 0; i < effect.moduleCount; ++i) {
            if (effect.modules[i]->getType() != ePylModuleParticleSystem) continue;
            auto* system = static_cast<CParticleSystem*>(effect.modules[i]);
            // A system may have no block for this instance; if it has one, the live count must lie
            // between 0 and the capacity after the three steps.
            const SParticleSystemInstance* block = system->getBlock(&instance);
            if (block && (block->count < 0 || block->count > block->capacity)) return 5;
            system->removeAllParticles(&instance);
        }
    }
    instance.release();
    effect.getMemorySizeInBytes();
    return 0;
}

// A chunk through the manager's package handler. A chunk whose read ends in
// one of the readers' fatal messages would stop the program by design (a test
// pins that), so it is read once aside and left out.
int runChunk(const uint8_t* data, size_t size) {
    VersionScope version(readingPylVersion);
    {
        // The trial read has a scope of its own, so its effect is gone before the manager reads
        // the same bytes. A failure that isn't fatal still goes on to the package handler.
        CInStreamMemory in(data, static_cast<int>(size));
        CReader reader(in);
        DynamicString error;
        CEffect effect;
        if (!effect.readText(reader, error) && isFatalPylReadError(error.c_str())) return 0;
    }
    // Empties the cache first, because every input is stored under the same name and an early
    // return below can leave the previous effect there.
    gPyrelle->resetEffectCache();
    CInStreamMemory chunk(data, static_cast<int>(size));
    packageHandler__pyl(0, "chunk.pyl", chunk);
    CEffect* effect = gPyrelle->getEffect("chunk.pyl");
    if (effect) {
        if (effect->cached) return 1; // a packaged effect waits for its cache step
        gPyrelle->cacheEffectUngracefully("chunk.pyl");
        if (!effect->cached) return 2;
        // A handle of 0 means the effect didn't start, which is accepted.
        const int handle = gPyrelle->startEffect("chunk.pyl", 0);
        if (handle) {
            gPyrelle->setEffectPosition(handle, CVector(1, 2, 3));
            for (int frame = 0; frame < 4; ++frame) gPyrelle->process(0.25f, 0);
            // Release and kill are tried in turn, with one more step between them; after the kill
            // the handle must no longer find an instance.
            gPyrelle->releaseEffect(handle);
            gPyrelle->process(0.25f, 0);
            gPyrelle->killEffect(handle);
            if (gPyrelle->getEffectInstanceFromHandle(handle)) return 3;
        }
    }
    gPyrelle->resetEffectCache();
    return gPyrelle->getCachedEffectCount() == 0 ? 0 : 4;
}

// Builds the form that the variable, frame and module key harnesses read, a choosing byte and then
// the text. The effect and chunk harnesses take their text from the first byte on.
std::string withLeadingByte(uint8_t b, const std::string& text) {
    return std::string(1, static_cast<char>(b)) + text;
}

} // namespace

// The name also serves as the seed directory, so changing one moves that harness's seeds.
const char* pylFuzzHarnessName(int harness) {
    switch (harness) {
    case kFuzzPylVariable:
        return "pyl_variable";
    case kFuzzPylFrames:
        return "pyl_frames";
    case kFuzzPylModuleKeys:
        return "pyl_module_keys";
    case kFuzzPylChunk:
        return "pyl_chunk";
    default:
        return "pyl_effect";
    }
}

// A number without a case of its own runs the whole-effect harness, matching the default in
// pylFuzzHarnessName.
int runPylFuzzHarness(int harness, const uint8_t* data, size_t size) {
    // The collision modules ask the world through scratch queries, as in the game.
    if (!gScratchMemory) initScratchMemory();
    switch (harness) {
    case kFuzzPylVariable:
        return runVariable(data, size);
    case kFuzzPylFrames:
        return runFrames(data, size);
    case kFuzzPylModuleKeys:
        return runModuleKeys(data, size);
    case kFuzzPylChunk:
        return runChunk(data, size);
    default:
        return runEffect(data, size);
    }
}

// Here the final branch belongs to the module keys, not to the effect as in the two functions
// above, so a new harness number needs a case in all three.
std::vector<std::string> pylSeedCorpus(int harness) {
    std::vector<std::string> files;
    if (harness == kFuzzPylVariable) {
        AnimatedValueText keys;
        keys.source = 1;
        keys.keyFrames.keys = {{0, 1}, {1, 3}};
        const std::string curve = pylCurve(keys);
        // Each number becomes the leading byte, so it holds the type and, with 0x20 added, the
        // older version. Some entries declare counts their values don't match, such as -4 pairs or
        // 2000000000 points.
        const std::vector<std::pair<int, std::vector<PylEntry>>> variables = {
            {2, {pylProp("name", "a"), pylProp("value", "2")}},
            {5, {pylProp("name", "g"), pylProp("mean", "1"), pylProp("stdDev", "0.5")}},
            {6,
             {pylProp("name", "d"), pylProp("pairCount", "2"), pylProp("value_0", "1"),
              pylProp("prob_0", "1"), pylProp("value_1", "3"), pylProp("prob_1", "0")}},
            {6, {pylProp("name", "d"), pylProp("pairCount", "-4")}},
            {7,
             {pylProp("name", "c"), pylProp("pointCount", "3"), pylProp("value_0", "0"),
              pylProp("prob_0", "1"), pylProp("value_1", "2"), pylProp("prob_1", "1"),
              pylProp("value_2", "3"), pylProp("prob_2", "0")}},
            {7, {pylProp("name", "c"), pylProp("pointCount", "2000000000"), pylProp("value_0", "0")}},
            {10, {pylProp("min", curve), pylProp("max", pylConstantCurve(4))}},
            {15,
             {pylProp("name", "b"), pylProp("min", pylVector(-1, -2, -3)), pylProp("max", pylVector(1, 2, 3)),
              pylProp("surfaceOnly", "1")}},
            {19, {pylProp("name", "ol"), pylProp("orient", "1"), pylProp("length", "2")}},
            {19, {pylProp("name", "ol"), pylProp("orient", "2"), pylProp("length", "-9")}},
            {21, {pylProp("name", "t"), pylProp("x", curve), pylProp("y", curve), pylProp("z", curve)}},
            {26, {pylProp("name", "o"), pylProp("p", curve), pylProp("h", curve), pylProp("b", curve)}},
            {26 | 0x20,
             {pylProp("name", "o"), pylProp("p", curve), pylProp("h", curve), pylProp("b", curve)}},
            {29,
             {pylProp("name", "k"),
              pylProp("value", pylColorCurve(2, {{0, 1, 2, -1, 0.5f}, {1, 0, 0, 0, 0}}))}},
            {31, {pylProp("name", "cc"), pylProp("defaultColor", pylColor(0x80FF0000u))}},
        };
        for (const auto& [type, entries] : variables)
            files.push_back(withLeadingByte(static_cast<uint8_t>(type), buildPylEntries(entries)));
    } else if (harness == kFuzzPylFrames) {
        PylFrame childFrame;
        childFrame.type = 4;
        // The child is frame 1 and its parent here is frame 2, so the reader meets a reference to
        // a frame it hasn't read yet. Position 0 and orientation 1 are the held vector and
        // orientation variables.
        childFrame.posParent = 2;
        childFrame.position = 0;
        childFrame.orientation = 1;
        PylFrame orient;
        orient.type = 5;
        orient.orientParent = 0;
        orient.orientation = 1;
        // The byte is the version's distance from the oldest one, which the harness adds back:
        // version 21 is stored as 17.
        for (const int version : {4, 20, 21, 22, 32})
            files.push_back(withLeadingByte(static_cast<uint8_t>(version - kOldestSupportedPylVersion),
                                            buildPylFrameSection({PylFrame{}, childFrame, orient}, version)));
        // Declares a billion frames but supplies one; the next seed declares -3.
        files.push_back(withLeadingByte(28, buildPylFrameSection({PylFrame{}}, 32, 1000000000)));
        files.push_back(withLeadingByte(10, buildPylFrameSection({PylFrame{}}, 14, -3)));
        // Here the number of frames is real: 97 copies of one frame, with no count given apart.
        files.push_back(withLeadingByte(28, buildPylFrameSection(std::vector<PylFrame>(97, orient), 32)));
    } else if (harness == kFuzzPylEffect || harness == kFuzzPylChunk) {
        for (const int version : {4, 14, 20, 21, 26, 31, 32}) {
            PylEffect e;
            e.version = version;
            e.duration = 1.5f;
            // The order gives the indices used below: the vector is 0 and the orientation 1, which
            // the child frame takes as its position and orientation.
            e.variables = {{"v", 13, {pylProp("name", "v"), pylProp("value", pylVector(0, 1, 0))}},
                           {"o",
                            26,
                            {pylProp("name", "o"), pylProp("p", pylConstantCurve(1)),
                             pylProp("h", pylConstantCurve(2)), pylProp("b", pylConstantCurve(3))}},
                           {"c", 31, {pylProp("name", "c"), pylProp("defaultColor", pylColor(0xFF00FF00u))}}};
            PylFrame child;
            child.type = 4;
            child.posParent = 0;
            child.orientParent = -2;
            child.position = 0;
            child.orientation = 1;
            e.frames = {PylFrame{}, child};
            PylModule region{"r", 25, {}, {}};
            // The indices make a small tree: the root holds module 0, the region, which holds
            // module 1, the cone, and the cone stands on frame 1.
            region.keys.children = {1};
            PylModule cone{"c",
                           29,
                           {},
                           {pylProp("surfaceOnly", "0"), pylProp("thickness", "0"), pylProp("radius1", "1"),
                            pylProp("radius2", "0"), pylProp("height", "2")}};
            cone.keys.frameIndex = 1;
            e.modules = {region, cone};
            e.root.children = {0};
            files.push_back(buildPylEffect(e));
        }
        // Particle systems with every per-particle module, run for a few frames.
        for (const int version : {6, 12, 16, 30, 32})
            files.push_back(buildPylEffect(pylParticleEffect(version)));
        for (const int version : {12, 18, 29, 32}) {
            PylEffect e = pylParticleEffect(version);
            PylCollisionKeys ground;
            ground.positionOnGround = true;
            ground.collideEffectName = "missing";
            e.modules.push_back({"meta", 18, {}, pylMetaEffectKeys(version, "missing", -2, true)});
            e.modules.push_back({"plane", 19, {}, pylCollisionPlaneKeys(ground, version)});
            e.modules.push_back({"hit", 23, {}, pylCollisionKeys(ground)});
            // Takes the three modules just added to be 14, 15 and 16, which holds only while
            // pylParticleEffect returns fourteen modules.
            for (const int child : {14, 15, 16}) e.modules[0].keys.children.push_back(child);
            files.push_back(buildPylEffect(e));
        }
        PylEffect flood = pylParticleEffect(32);
        // Changes one variable to a huge value and leaves the rest of the particle effect as the
        // writer made it.
        flood.variables[3].data = {pylProp("name", "two"), pylProp("value", "1e30")};
        files.push_back(buildPylEffect(flood));
        PylEffect many;
        // Declares a million modules while the effect holds none.
        many.moduleCount = 1000000;
        files.push_back(buildPylEffect(many));
        if (harness == kFuzzPylChunk) files.push_back(buildPylSprayEffect());
    } else {
        PylModuleKeys keys;
        keys.name = "m";
        keys.frameIndex = 0;
        keys.shapeType = 4;
        keys.shapeData = {pylProp("surfaceOnly", "0"), pylProp("thickness", "0"),
                          pylProp("size", pylVector(1, 2, 3)), pylProp("oneDirectionNormals", "0")};
        // Indices into the held modules: 2 is the region, and child 1 is the emitter.
        keys.regionIndex = 2;
        keys.children = {1};
        files.push_back(withLeadingByte(115, buildPylModuleKeys(keys, 32))); // version 32, module 0
        keys.children = {3};
        keys.shapeType = 7;
        keys.shapeData = {pylProp("surfaceOnly", "1"), pylProp("thickness", "0"), pylProp("radius1", "0"),
                          pylProp("radius2", "1"), pylProp("height", "1")};
        files.push_back(withLeadingByte(60, buildPylModuleKeys(keys, 6))); // version 6, module 0
        // Byte 0 reads version 4 into module 0, so the module names itself as its child, and does
        // so twice.
        keys.children = {0, 0};
        files.push_back(withLeadingByte(0, buildPylModuleKeys(keys, 4)));
        // Declares 40 children but lists two. Byte 22 gives version 4 + 22 = 26 and module 22 % 5
        // = 2, the region, whose region index then points at itself.
        keys.childCount = 40;
        files.push_back(withLeadingByte(22, buildPylModuleKeys(keys, 26)));
    }
    return withDamage(files);
}

void writePylSeedCorpus(const std::string& dir) {
    // Relies on the harness numbers running from 0 without a gap; one outside that range would get
    // no seeds written.
    for (int h = 0; h < kPylFuzzHarnessCount; ++h)
        writeSeedFiles(dir, pylFuzzHarnessName(h), pylSeedCorpus(h));
}

} // namespace testsupport
