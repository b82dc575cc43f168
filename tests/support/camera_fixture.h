// The camera tests' world and cast, built in code: a lake floor with a wall
// and a low bank, an overhang, a ledge and a shelf under the water, a second room far off that does
// not touch the first, the water's surface, an angler (the human the player
// cameras follow) with its casting reticle and boat, a lure with a hooked
// bass, and a camera path. Frames are timed in exact binary fractions.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "actors/campath.h"
#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/lure.h"
#include "fish/LMBass.h"

namespace testsupport {

// Each coordinate of a camera vector within the tolerance of the expected one.
inline void expectNear(const CVector& got, const CVector& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The world's shape, in feet.
struct CameraWorldShape {
    static constexpr float kWaterHeight = 0.0f;
    static constexpr float kFloorHeight = -20.0f;
    // The near room spans x and z from -kHalfSize to kHalfSize.
    static constexpr float kHalfSize = 100.0f;
    // A wall across the whole room at z = kWallZ, facing +z, from the floor
    // up to kWallTop.
    static constexpr float kWallZ = -30.0f;
    static constexpr float kWallTop = 60.0f;
    // An overhang: a surface facing down at kOverhangHeight over x and z from
    // kOverhangMin to kOverhangMax, with nothing on top.
    static constexpr float kOverhangHeight = -8.0f;
    static constexpr float kOverhangMin = 40.0f;
    static constexpr float kOverhangMax = 60.0f;
    // A ledge: a surface facing up at kLedgeHeight over x from -kOverhangMax
    // to -kOverhangMin and z from kOverhangMin to kOverhangMax.
    static constexpr float kLedgeHeight = -6.0f;
    // A low bank across the room at z = kBankZ, facing +z, from the floor up
    // to kBankTop: beyond the lure, just short of the casting reticle.
    static constexpr float kBankZ = 36.0f;
    static constexpr float kBankTop = 2.0f;
    // A shelf just above the floor: a surface facing down at kShelfHeight over
    // x from -kOverhangMax to -kOverhangMin and z from -20 to 0.
    static constexpr float kShelfHeight = -19.5f;
    // The far room: x from kFarRoomX0 to kFarRoomX0 + 100, z within +-50.
    static constexpr float kFarRoomX0 = 300.0f;
};

// The frame time of the camera tests: exact in binary.
inline constexpr float kCameraDt = 1.0f / 32.0f;

// Loads the world into the portal set and its water into gWater for the
// object's life; the destructor unloads both. Check loaded() before use.
class CCameraWorld {
public:
    CCameraWorld();
    ~CCameraWorld();
    CCameraWorld(const CCameraWorld&) = delete;
    CCameraWorld& operator=(const CCameraWorld&) = delete;

    bool loaded() const { return ok; }
    const std::string& error() const { return why; }

private:
    bool ok = false;
    std::string why;
};

// The world and the cast. The angler stands at the origin on the water's
// height facing +z, the local player 0 and the first hero; its reticle lies
// kReticleDistance ahead. The lure is kLureDistance ahead at kLureDepth with
// the bass hooked on it, facing +x. The path runs from (0, 10, 0) through
// (0, 10, 8) to (8, 10, 8), two seconds a leg (total time 4). The destructor
// puts back every global it changed.
class CCameraFixture {
public:
    static constexpr float kReticleDistance = 40.0f;
    static constexpr float kLureDistance = 30.0f;
    static constexpr float kLureDepth = -4.0f;
    static constexpr float kBassLength = 1.5f;
    static constexpr float kPathTotalTime = 4.0f;

    CCameraFixture();
    ~CCameraFixture();
    CCameraFixture(const CCameraFixture&) = delete;
    CCameraFixture& operator=(const CCameraFixture&) = delete;

    // Stands the angler at `at` facing `heading`.
    void placeAngler(const CVector& at, float heading);
    // Moves the lure (and the bass on it) to `at`.
    void placeLure(const CVector& at);

    CCameraWorld world;
    CAngler angler;
    CBoat boat;
    CLure lure;
    CLMBass bass;
    CCameraPathActor path;

private:
    CActor* savedHero = nullptr;
    uint32_t savedRandom = 0;
    int savedGameMode = 0;
};

} // namespace testsupport
