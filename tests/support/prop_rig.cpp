// The props' fixtures.

#include "tests/support/prop_rig.h"

#include "actors/boxactor.h"
#include "angler/buoy.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/veska.h"
#include "fish/snagvol.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/model.h"
#include "tools/formats/model_writers.h"

namespace testsupport {

namespace {

// The twelve triangles of the box lo..hi, each wound to face out.
CollisionMeshDesc boxMesh(const CVector& lo, const CVector& hi) {
    CollisionMeshDesc mesh;
    // The low three bits of i pick hi over lo for x, y and z: corner 5 (binary 101) is hi.x, lo.y,
    // hi.z.
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    // Two triangles for each face, in the order lo z, hi z, lo y, hi y, lo x, hi x. For {0, 2, 1}
    // the edges run along +y and then +x, whose cross product points to -z, out of the lo z face.
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

} // namespace

bool cacheBoxModel(const char* name, const CVector& lo, const CVector& hi, bool withCollisionPart) {
    SmbModel model;
    const float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    for (int i = 0; i < 6; ++i) model.box[i] = box[i];
    if (withCollisionPart) model.collisionParts.push_back({"crate_box", boxMesh(lo, hi)});
    // The stream reads from this string's memory, so the string has to outlive the load.
    const std::string bytes = buildSmb(model);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CModelCache::init();
    return CModelCache::loadPackageChunk(name, in, false, error);
}

void registerPropClasses() {
    // Later calls return at once, so each class is registered a single time per process.
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    // Another fixture may have registered the base classes already; otherwise they go in ahead of
    // the prop classes.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    CBoxActor::initClass(gActorClassRegistry);
    CBuoy::initClass(gActorClassRegistry);
    CSnagVol::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

CPropLake::CPropLake() {
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gSweepObjects->reset();
    // The lake is made before physics starts and released after physics is killed, so it spans the
    // whole physics lifetime.
    lake.emplace();
    gPhysics->init();
    gPhysics->initSet();
}

CPropLake::~CPropLake() {
    // The world is emptied first, then the set and physics itself are taken down in the reverse of
    // their start order.
    gPhysics->makeSureWorldIsEmpty();
    gPhysics->killSet();
    gPhysics->kill();
    lake.reset();
    gSweepObjects->reset();
}

void CPropLake::step() {
    gPhysics->process(1.0f / 30.0f, 2);
}

} // namespace testsupport
