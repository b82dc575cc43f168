// A flat lake floor loaded as the world's set, with obstacle actors standing
// on it: the fixture of the obstacle-avoidance tests, the AI's golden run and
// the benchmarks. No test framework here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "entity/actor.h"
#include "tools/formats/set_writers.h"

namespace testsupport {

// An actor that every other actor counts as an obstacle: a box of the given
// half sizes standing on its position, turned by its heading, moving at a
// velocity of its own (nothing integrates it).
class CAvoidanceObstacle : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool isAIObstacle(CActor*) override { return true; }
    CVector getInertialVelocity() override { return velocity; }

    // Places the box (half sizes in x and z, height in y) at `at`, heading h,
    // and links it into the world.
    void place(const CVector& at, float halfX, float halfZ, float height, float heading = 0.0f);

    CVector velocity = CVector(0, 0, 0);
    static CEntityClassType registryEntry;
};

// The same, of the box-actor class, whose blocking is reported apart.
class CAvoidanceBoxObstacle : public CAvoidanceObstacle {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};

// A floor of cells x cells squares of `cell` feet at height 0 from (0, 0)
// toward +x and +z, with the given walls (a to b, height 8).
struct SObstacleWall {
    SetVec a, b;
};
std::string buildObstacleFloor(int cells, float cell, const std::vector<SObstacleWall>& walls = {});

// Loads the set into the world for as long as the scene lives.
class CObstacleScene {
public:
    explicit CObstacleScene(const std::string& setFile);
    ~CObstacleScene();
    CObstacleScene(const CObstacleScene&) = delete;
    CObstacleScene& operator=(const CObstacleScene&) = delete;

    bool ok() const { return loaded; }
    const std::string& error() const { return message; }
    // A new obstacle owned by the scene (unlinked before the set goes).
    CAvoidanceObstacle& addObstacle(const CVector& at, float halfX, float halfZ, float height = 4.0f,
                                    float heading = 0.0f, bool boxActor = false);

private:
    std::vector<std::unique_ptr<CAvoidanceObstacle>> obstacles;
    bool loaded = false;
    std::string message;
};

} // namespace testsupport
