// The lake's props for tests and benchmarks.

#include "tools/formats/prop_lake.h"

#include "actors/barrier.h"
#include "actors/boxactor.h"
#include "actors/prop.h"
#include "angler/buoy.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/veska.h"
#include "fish/drifter.h"
#include "fish/grass.h"
#include "fish/snagvol.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/model.h"
#include "tools/formats/boat_writers.h"

namespace testsupport {

// Turns model descriptions into bytes and loads them into the model cache through the cache's own
// package loader, registers the actor classes the props need, and runs physics over a test lake.
// Classes are registered parents first. The lake object starts the sweep objects, then the lake,
// then the physics, and takes them down in the reverse order, all through shared globals.
bool cacheSmbModel(const char* name, const SmbModel& model) {
    const std::string bytes = buildSmb(model);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CModelCache::init();
    return CModelCache::loadPackageChunk(name, in, false, error);
}

void registerActorClass(void (*initClass)(CEntityClassTypeRegistry*)) {
    // Finding CActorBase is taken to mean that CActor is registered too, since the two are added
    // together here, the parent first.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    initClass(gActorClassRegistry);
}

bool cacheBoxModel(const char* name, const CVector& lo, const CVector& hi, bool withCollisionPart) {
    const float low[3] = {lo.x, lo.y, lo.z}, high[3] = {hi.x, hi.y, hi.z};
    // One drawn part on one plain material, so patches of the model have a mesh to draw.
    SmbModel model = boxPropModel("box", low, high, false);
    if (withCollisionPart) model.collisionParts.push_back({"crate_box", boxCollisionMesh(low, high)});
    return cacheSmbModel(name, model);
}

bool cacheLampModel(const char* name) {
    const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
    SmbModel model = boxPropModel("light_on", lo, hi, false);
    // The second drawn part is a full copy of the first, so both share one box and differ in name
    // alone.
    model.renderParts.push_back(model.renderParts[0]);
    model.renderParts[1].name = "light_off";
    model.tagParts = {"male", "female"};
    // One frame: the drawn parts at the origin, then the tags (rotation w, x,
    // y, z, then the position).
    SmbFrame frame;
    // The rows follow the order of the parts, two drawn and then two tags, so a new part needs its
    // row at the matching place. A rotation of 1, 0, 0, 0 is no turn.
    frame.parts = {{1, 0, 0, 0, 0, 0, 0},
                   {1, 0, 0, 0, 0, 0, 0},
                   {1, 0, 0, 0, kLampMaleTag[0], kLampMaleTag[1], kLampMaleTag[2]},
                   {1, 0, 0, 0, kLampFemaleTag[0], kLampFemaleTag[1], kLampFemaleTag[2]}};
    model.frames.push_back(frame);
    return cacheSmbModel(name, model);
}

void registerPropClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    // This goes through registerActorClass so that the base classes exist before the direct
    // initClass calls below. The script VM runs just for the length of the registration, because
    // the script classes are added while it is up.
    registerActorClass(&CBoxActor::initClass);
    CBuoy::initClass(gActorClassRegistry);
    CDrifter::initClass(gActorClassRegistry);
    CSnagVol::initClass(gActorClassRegistry);
    CBarrier::initClass(gActorClassRegistry);
    CWayPoint::initClass(gActorClassRegistry);
    CProp::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

CPropLake::CPropLake() {
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gSweepObjects->reset();
    // The lake is an optional so that it can be built here, after the scratch memory and the sweep
    // objects and before the physics takes it as its set.
    lake.emplace();
    gPhysics->init();
    gPhysics->initSet();
}

CPropLake::~CPropLake() {
    gPhysics->makeSureWorldIsEmpty();
    gPhysics->killSet();
    gPhysics->kill();
    // Reset by hand, since as a member the lake would otherwise outlive this body and go after the
    // sweep objects were reset.
    lake.reset();
    gSweepObjects->reset();
}

void CPropLake::step() {
    gPhysics->process(1.0f / 30.0f, 2);
}

} // namespace testsupport
