// The sample lake's basin as the world's collision sees it: banks close its
// water at 60 ft from its centre on the three sides away from the shore, so a
// fish running through the water meets them there (its fight's probes, its
// moves and its body all ask the world) and stays inside.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collision/collide_main.h"
#include "tools/formats/physics_world.h"
#include "tests/support/sample_sets.h"
#include "world/portal.h"

namespace world_sample_lake_test {
namespace {

constexpr float kBank = 60.0f;   // the banks' distance from the basin's centre
constexpr float kDepth = -3.0f;  // a fighting fish's depth
constexpr float kInside = 59.5f; // a ray ending this far out stops short of them

std::string lakeSetFile() {
    return testsupport::sampleSetFile(KELVANE_SAMPLE_SOURCES, "testlake");
}

// Where a ray through the water from a to b first meets the world; false when
// it meets nothing.
bool firstHit(const CVector& a, const CVector& b, CVector* at) {
    CCollisionInfo ray;
    ray.setupRay(a, b);
    ray.ignoreCount = -1;
    if (!gPortalSet->collisionDetection(ray) || !ray.getResult()) return false;
    *at = ray.getResult()->point;
    return true;
}

TEST(SampleLake, BanksCloseTheBasinAwayFromTheShore) {
    physicstest::CPhysicsWorldScene scene(lakeSetFile());
    ASSERT_TRUE(scene.ok()) << scene.error();
    const CVector centre(0.0f, kDepth, 0.0f);
    // Out from the centre through the water: away from the shore (-x), both
    // sides (+-z) and into a corner.
    const struct { float x, z; } kWays[] = {{-1, 0}, {0, -1}, {0, 1}, {-1, -1}};
    for (const auto& way : kWays) {
        const CVector dir(way.x, 0.0f, way.z);
        CVector at;
        ASSERT_TRUE(firstHit(centre, centre + dir * 200.0f, &at)) << way.x << ", " << way.z;
        const float reach = std::fmax(std::fabs(at.x), std::fabs(at.z));
        EXPECT_NEAR(reach, kBank, 0.01f) << way.x << ", " << way.z << ": a bank at 60 ft";
        EXPECT_FALSE(firstHit(centre, centre + dir * kInside, &at))
            << way.x << ", " << way.z << ": nothing nearer";
    }
}

} // namespace
} // namespace world_sample_lake_test
