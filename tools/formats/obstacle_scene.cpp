// The obstacle-avoidance fixture: a flat floor set and box obstacles on it.

#include "tools/formats/obstacle_scene.h"

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/scratch.h"
#include "core/qestring.h"
#include "world/portal.h"

namespace testsupport {

namespace {

// The class record the obstacle code tells box actors apart by.
CEntityClassType gBoxActorRecord("CBoxActor", nullptr, nullptr, 1, &CActor::registryEntry, sizeof(CActor));

} // namespace

CEntityClassType CAvoidanceObstacle::registryEntry("CAvoidanceObstacle", nullptr, nullptr, 1,
                                                   &CActor::registryEntry, sizeof(CAvoidanceObstacle));
// The parent record is gBoxActorRecord, not CAvoidanceObstacle's as the C++ base would suggest, so
// the chain of records runs from here through the box actor to CActor.
CEntityClassType CAvoidanceBoxObstacle::registryEntry("CAvoidanceBoxObstacle", nullptr, nullptr, 1,
                                                      &gBoxActorRecord, sizeof(CAvoidanceBoxObstacle));

// The box rises from y = 0 in body space, so the actor stands on `at`. The sphere's radius is half
// the box's diagonal: half sizes 1 and 2 with height 4 give a size of (2, 4, 4), length 6 and
// radius 3.
void CAvoidanceObstacle::place(const CVector& at, float halfX, float halfZ, float height, float heading) {
    boundingBox.min = {-halfX, 0.0f, -halfZ};
    boundingBox.max = {halfX, height, halfZ};
    CMatrix m;
    m.genMatrix({0.0f, heading, 0.0f});
    pos.value = at;
    dirMat = m;
    worldCentre = at + m.xformB2I(boundingBox.center());
    boundingSphereRadius = boundingBox.size().length() * 0.5f;
    actorFlags |= kActorCollisionFlag;
    setupStatus = eSetupDone;
    // Linked last, once box, position, matrix, centre and radius all describe the new place.
    gPortalSet->putActorIntoBsp(this);
}

std::string buildObstacleFloor(int cells, float cell, const std::vector<SObstacleWall>& walls) {
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("lake", 0, 0, cells, cell, 0));
    for (const SObstacleWall& w : walls) addWall(d.rooms[0], w.a, w.b, 8);
    return buildSetFile(d);
}

CObstacleScene::CObstacleScene(const std::string& setFile) {
    if (!gScratchMemory) initScratchMemory(); // the actors' box tests take their queries from it
    gPortalSet->unload();
    CInStreamMemory in(setFile.data(), static_cast<int>(setFile.size()));
    DynamicString error;
    bool fatal = false;
    loaded = gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error);
    // A failed load keeps its text for error() and unloads what was read so far. A std::string
    // can't be built from a null pointer, hence the test.
    if (!loaded) {
        message = error.c_str() ? error.c_str() : "";
        gPortalSet->unload();
    }
}

// The vector frees the obstacles only after this body has run, so they are unlinked here while the
// set is still loaded.
CObstacleScene::~CObstacleScene() {
    for (auto& o : obstacles) o->removeFromBsp();
    gPortalSet->unload();
}

// Obstacles are held by pointer, so the returned reference stays valid while more are added.
CAvoidanceObstacle& CObstacleScene::addObstacle(const CVector& at, float halfX, float halfZ, float height,
                                                float heading, bool boxActor) {
    obstacles.push_back(boxActor ? std::make_unique<CAvoidanceBoxObstacle>()
                                 : std::make_unique<CAvoidanceObstacle>());
    obstacles.back()->place(at, halfX, halfZ, height, heading);
    return *obstacles.back();
}

} // namespace testsupport
