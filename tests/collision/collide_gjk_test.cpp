// Penetration depth of two convex collide meshes (GJK and the expanding
// polytope), checked against the exact depth of overlapping aligned boxes;
// and a collide mesh against a world triangle.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "collision/collide_gjk.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "tests/collision/collide_fixture.h"
#include "tests/support/draws.h"

namespace collision_collide_gjk_test {
namespace {

// The box [-h, h]³ at centre as a collide mesh at rest.
struct BoxMesh {
    BoxMesh(const CVector& centre, const CVector& h) {
        mesh.constructor();
        mesh.motion = 0;
        mesh.resize(12, false);
        CMatrix identity;
        identity.identity();
        mesh.initStart(SCollisionCollideMesh::SMeshSetup(CBoundingBox3D{-h, h}), centre, identity);
    }
    ~BoxMesh() { mesh.reset(); }
    BoxMesh(const BoxMesh&) = delete;
    BoxMesh& operator=(const BoxMesh&) = delete;
    SCollisionCollideMesh mesh;
};

TEST(GjkTest, OriginInsideATetrahedron) {
    const float a[3] = {-1, -1, -1}, b[3] = {3, -1, -1}, c[3] = {-1, 3, -1}, d[3] = {-1, -1, 3};
    const float e[3] = {1, 1, 1}, f[3] = {3, 3, 3};
    EXPECT_TRUE(isOriginContained(a, b, c, d));
    EXPECT_TRUE(isOriginContained(b, a, c, d)); // either winding
    EXPECT_FALSE(isOriginContained(e, b, c, d));
    EXPECT_FALSE(isOriginContained(a, b, c, f) && isOriginContained(e, f, c, d));
}

TEST(GjkTest, SeparatedBoxesDoNotPenetrate) {
    BoxMesh a({0, 0, 0}, {1, 1, 1});
    BoxMesh b({2.5f, 0.3f, 0}, {1, 1, 1});
    CCollide_GJK gjk;
    CVector v(1, 0, 0), pA, pB;
    EXPECT_EQ(gjk.penetrate(&v.x, &pA.x, &pB.x, &a.mesh, &b.mesh), 0);
    v = CVector(0, 1, 0);
    EXPECT_EQ(gjk.intersect(&v.x, &a.mesh, &b.mesh), 0);
}

TEST(GjkTest, OverlappingBoxesGiveTheLeastOverlapAndWitnesses) {
    BoxMesh a({0, 0, 0}, {1, 1, 1});
    BoxMesh b({1.8f, 0.3f, 0.1f}, {1, 1, 1});
    CCollide_GJK gjk;
    CVector v(1, 0, 0), pA, pB;
    ASSERT_EQ(gjk.penetrate(&v.x, &pA.x, &pB.x, &a.mesh, &b.mesh), 1);
    // A - B reaches the origin least along +x, 0.2 ft.
    EXPECT_NEAR(v.x, 0.2f, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
    EXPECT_NEAR(pA.x, 1.0f, 1e-4f);
    EXPECT_NEAR(pB.x, 0.8f, 1e-4f);
    EXPECT_NEAR(((pA - pB) - v).length(), 0.0f, 1e-4f);
}

TEST(GjkTest, DepthMatchesTheExactOverlapOfRandomBoxes) {
    std::mt19937 rng(26);
    std::uniform_real_distribution<float> size(0.3f, 2.0f), unit(-1.0f, 1.0f), dir(-1.0f, 1.0f);
    int tested = 0;
    for (int i = 0; i < 200; ++i) {
        auto draw = [&rng](std::uniform_real_distribution<float>& d) {
            const auto r = testsupport::drawLastFirst([&] { return d(rng); });
            return CVector(r[0], r[1], r[2]);
        };
        const CVector ha = draw(size), hb = draw(size), u = draw(unit);
        const CVector c(u.x * (ha.x + hb.x), u.y * (ha.y + hb.y), u.z * (ha.z + hb.z));
        const float ox = ha.x + hb.x - std::fabs(c.x), oy = ha.y + hb.y - std::fabs(c.y),
                    oz = ha.z + hb.z - std::fabs(c.z);
        const float exact = std::fmin(ox, std::fmin(oy, oz));
        // Clear overlaps only, with one axis clearly the least.
        if (exact < 0.05f) continue;
        const float second = ox + oy + oz - exact - std::fmax(ox, std::fmax(oy, oz));
        if (second - exact < 0.05f) continue;
        BoxMesh a(vzero, ha);
        BoxMesh b(c, hb);
        CCollide_GJK gjk;
        CVector v = draw(dir), pA, pB;
        ASSERT_EQ(gjk.penetrate(&v.x, &pA.x, &pB.x, &a.mesh, &b.mesh), 1) << i;
        EXPECT_NEAR(v.length(), exact, 1e-3f) << i;
        ++tested;
    }
    EXPECT_GT(tested, 30);
}

TEST(MeshTriangleTest, ContactsByWhereTheMeshLies) {
    const CVector down(0, -1, 0);
    struct Case {
        const char* name;
        CVector centre;
        int made;
        int minCount;
        float maxZ; // every contact at or behind this z
    } cases[] = {
        // Wholly over the triangle: the plane test, the bottom corners (the
        // result list keeps three that span them).
        {"inside the prism", {5, 0.4f, -5}, 1, 3, -4.5f},
        // Across edge 0 (z = 0): the solver's plane is the face, the contacts
        // the bottom clipped to the triangle.
        {"across a contact edge", {5, 0.4f, 0}, 1, 4, 0.0f},
        {"wholly beside it", {5, 0.4f, 3}, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        for (const uint32_t flags : {uint32_t(SCollisionTri::eAllFeatures), uint32_t(0)}) {
            BoxMesh box(c.centre, {0.5f, 0.5f, 0.5f});
            ListQuery l;
            const SCollisionTri tri = cornerTri(flags);
            EXPECT_EQ(l.q.meshPenetrateTriangle(box.mesh, tri), c.made) << c.name << " " << flags;
            EXPECT_GE(l.q.resultCount, c.minCount) << c.name << " " << flags;
            for (int i = 0; i < l.q.resultCount; ++i) {
                const SCollisionResult& r = l.slots[i];
                EXPECT_NEAR(r.depth, 0.1f, 1e-4f) << c.name << " " << i;
                EXPECT_NEAR((r.normal - down).length(), 0.0f, 1e-5f) << c.name << " " << i;
                EXPECT_NEAR(r.point.y, -0.1f, 1e-5f) << c.name << " " << i;
                EXPECT_LE(r.point.z, c.maxZ + 1e-5f) << c.name << " " << i;
            }
            EXPECT_EQ(l.q.currentTri, nullptr);
        }
    }
}

} // namespace

namespace {

// FNV-1a over the bits of the floats.
void hashFloats(uint64_t& h, const float* f, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(f[i]);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
}

// Fixed scenario: the solver on a run of box pairs, a falling oriented box
// over a seam and a cylinder standing on a triangle; every float of the
// answers hashed. Any change to the arithmetic shows here.
TEST(NarrowPhaseGoldenTest, FixedScenarioHash) {
    uint64_t h = 1469598103934665603ull;
    uint32_t seed = 26;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) * (1.0f / 16777216.0f); // [0, 1)
    };
    // Three draws, one a statement (the order of a call's arguments is the
    // compiler's): z first, then y, then x.
    auto draw3 = [&next]() {
        CVector r;
        r.z = next();
        r.y = next();
        r.x = next();
        return r;
    };
    for (int i = 0; i < 40; ++i) {
        const CVector ha = draw3() + CVector(0.3f, 0.3f, 0.3f);
        const CVector hb = draw3() + CVector(0.3f, 0.3f, 0.3f);
        const CVector u = draw3();
        const CVector c((u.x - 0.5f) * 2.0f * (ha.x + hb.x), (u.y - 0.5f) * 2.0f * (ha.y + hb.y),
                        (u.z - 0.5f) * 2.0f * (ha.z + hb.z));
        BoxMesh a(vzero, ha);
        BoxMesh b(c, hb);
        CCollide_GJK gjk;
        CVector v = draw3() - CVector(0.5f, 0.5f, 0.5f);
        CVector pA, pB;
        const float hit = static_cast<float>(gjk.penetrate(&v.x, &pA.x, &pB.x, &a.mesh, &b.mesh));
        hashFloats(h, &hit, 1);
        if (hit != 0.0f) {
            hashFloats(h, &v.x, 3);
            hashFloats(h, &pA.x, 3);
            hashFloats(h, &pB.x, 3);
        }
    }
    auto hashResults = [&h](const ListQuery& l) {
        for (int i = 0; i < l.q.resultCount; ++i) {
            const SCollisionResult& r = l.slots[i];
            hashFloats(h, &r.point.x, 3);
            hashFloats(h, &r.normal.x, 3);
            hashFloats(h, &r.depth, 1);
            hashFloats(h, &r.t, 1);
        }
    };
    {
        const SCollisionTri seam[2] = {makeTri({0.3f, 0, -10}, {-10, 0, 0}, {0.3f, 0, 10}),
                                       makeTri({0.3f, 0, 10}, {10, 0, 0}, {0.3f, 0, -10})};
        CMatrix rot;
        rot.identity();
        ListQuery l;
        l.q.setupOrientedBox(CBoundingBox3D{{-1, -0.5f, -0.7f}, {1, 0.5f, 0.7f}}, CVector(0.1f, 1.5f, 0.2f),
                             rot, CVector(0.3f, -2, 0.1f));
        l.q.intersectTriList(seam, 2);
        hashFloats(h, &l.q.tHit, 1);
        hashResults(l);
    }
    {
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        const float rot[12] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0};
        const float pos[3] = {0.2f, 0.95f, -0.3f};
        ListQuery l;
        l.q.setupCylinderODE(pos, rot, 2.0f, 0.5f);
        const SCollisionTri tri = makeTri({-20, 0, 20}, {20, 0, 20}, {0, 0, -20});
        l.q.intersectTriList(&tri, 1);
        hashResults(l);
    }
    EXPECT_EQ(h, 0x3d85cf63bc5d1014ull) << std::hex << h;
}

} // namespace
} // namespace collision_collide_gjk_test
