// The camera tests' world and cast, through the set and water writers.

#include "tests/support/camera_fixture.h"

#include "tools/formats/test_lake.h"

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/game_base.h"
#include "fish/wiiwater.h"
#include "game/game.h"
#include "tests/support/spline_paths.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace testsupport {

namespace {

using S = CameraWorldShape;

// A horizontal square from (x0, z0) to (x1, z1) at height y, facing up or down.
void addFlat(SetRoom& room, float x0, float x1, float z0, float z1, float y, bool facingUp) {
    // The winding decides the facing: (b - a) x (c - a) points to +y in the first pair and to -y
    // in the second. This holds only while x0 < x1 and z0 < z1; swapping the ends of one axis
    // turns the square over.
    if (facingUp) {
        room.triangles.push_back({{{x0, y, z0}, {x0, y, z1}, {x1, y, z1}}});
        room.triangles.push_back({{{x0, y, z0}, {x1, y, z1}, {x1, y, z0}}});
    } else {
        room.triangles.push_back({{{x0, y, z0}, {x1, y, z1}, {x0, y, z1}}});
        room.triangles.push_back({{{x0, y, z0}, {x1, y, z0}, {x1, y, z1}}});
    }
}

std::string cameraSetFile() {
    constexpr int kCells = 10;
    // Ten cells across 200 feet make each cell 20 feet wide, so the floor covers the room exactly;
    // change the half size or the count and the cell follows.
    constexpr float kCell = 2.0f * S::kHalfSize / kCells;
    SetRoom near = makeFloorRoom("near", -S::kHalfSize, -S::kHalfSize, kCells, kCell, S::kFloorHeight);
    near.outdoor = true;
    // Wound from -x to +x, the wall faces +z, towards the angler.
    addWall(near, {-S::kHalfSize, S::kFloorHeight, S::kWallZ}, {S::kHalfSize, S::kFloorHeight, S::kWallZ},
            S::kWallTop - S::kFloorHeight);
    addWall(near, {-S::kHalfSize, S::kFloorHeight, S::kBankZ}, {S::kHalfSize, S::kFloorHeight, S::kBankZ},
            S::kBankTop - S::kFloorHeight);
    addFlat(near, S::kOverhangMin, S::kOverhangMax, S::kOverhangMin, S::kOverhangMax, S::kOverhangHeight,
            false);
    // The x range mirrors the overhang's, so the larger bound is negated first: -60 to -40 keeps
    // x0 below x1, and the ledge keeps facing up.
    addFlat(near, -S::kOverhangMax, -S::kOverhangMin, S::kOverhangMin, S::kOverhangMax, S::kLedgeHeight,
            true);
    addFlat(near, -S::kOverhangMax, -S::kOverhangMin, -20.0f, 0.0f, S::kShelfHeight, false);
    // The box starts a foot below the floor, so the floor lies inside it and not on its edge.
    near.box = {{-S::kHalfSize, S::kFloorHeight - 1, -S::kHalfSize}, {S::kHalfSize, 200, S::kHalfSize}};

    // Five cells of 20 feet reach from x = 300 to 400, which leaves a gap of 200 feet to the near
    // room's edge at 100.
    SetRoom far = makeFloorRoom("far", S::kFarRoomX0, -50.0f, 5, 20.0f, S::kFloorHeight);
    far.outdoor = true;
    far.box = {{S::kFarRoomX0, S::kFloorHeight - 1, -50.0f}, {S::kFarRoomX0 + 100.0f, 200, 50.0f}};

    SetDesc desc;
    desc.waterEnabled = 1;
    desc.waterHeight = S::kWaterHeight;
    desc.rooms.push_back(near);
    desc.rooms.push_back(far);
    return buildSetFile(desc);
}

} // namespace

CCameraWorld::CCameraWorld() {
    ok = loadSetWithStillWater(cameraSetFile(), "camera.wdf", S::kWaterHeight, why,
                               "the camera world did not load");
}

CCameraWorld::~CCameraWorld() {
    gPortalSet->unload();
}

CCameraFixture::CCameraFixture() {
    // Camera queries take their room from the scratch stack the game makes at start-up.
    if (!gScratchMemory) initScratchMemory();
    // The old values are read before the lines below overwrite them. The game mode is not changed
    // here, but it is saved too, so a test may set it freely.
    savedHero = gHeroList[0];
    savedRandom = gRandomNumber;
    savedGameMode = gGame->gameMode;
    gRandomNumber = 12345;
    gHeroList[0] = &angler;
    angler.setLocalPlayerIndex(0);
    angler.boat = &boat;
    angler.reticleDistance = kReticleDistance;
    placeAngler(CVector(0.0f, S::kWaterHeight, 0.0f), 0.0f);
    bass.attributes.length = kBassLength;
    lure.hookedFish = &bass;
    placeLure(CVector(0.0f, kLureDepth, kLureDistance));
    // Each key holds a place and the seconds of the leg that leaves it. The last key starts no
    // leg, so its 1 second is not counted: 2 + 2 gives kPathTotalTime.
    setPathKeys(path, {{CVector(0.0f, 10.0f, 0.0f), 2.0f},
                       {CVector(0.0f, 10.0f, 8.0f), 2.0f},
                       {CVector(8.0f, 10.0f, 8.0f), 1.0f}});
}

CCameraFixture::~CCameraFixture() {
    // Members die in reverse order, the bass before the lure and the boat before the angler, so
    // both links are cut here, before either could point at a dead object.
    lure.hookedFish = nullptr;
    angler.boat = nullptr;
    gHeroList[0] = savedHero;
    gRandomNumber = savedRandom;
    gGame->gameMode = savedGameMode;
    gGame->slowTime(1.0f);
}

void CCameraFixture::placeAngler(const CVector& at, float heading) {
    const CEulerAngles facing(0.0f, heading, 0.0f);
    angler.setPosEulerAngles(&at, &facing);
}

void CCameraFixture::placeLure(const CVector& at) {
    lure.setPosEulerAngles(&at, nullptr);
    // A heading of 0 faces +z, so a quarter turn faces the bass along +x, across the angler's
    // view.
    const CEulerAngles facing(0.0f, kHalfPi, 0.0f);
    bass.setPosEulerAngles(&at, &facing);
}

} // namespace testsupport
