// Box against box: the separating axes, face clipping and its reduction, the
// edge contact, and random pairs checked against a double-precision test of
// the fifteen axes written here.
#include "physics/collision_std.h"
#include "physics/rotation.h"
#include "tests/support/draws.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

namespace physics_boxbox_test {
namespace {

constexpr int kSkip = static_cast<int>(sizeof(Contact));

// A rotation about a unit axis, rows of four.
void axisAngle(float* R, double x, double y, double z, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) R[4 * i + j] = static_cast<float>(m[i][j]);
        R[4 * i + 3] = 0.0f;
    }
}

struct BoxPair : ::testing::Test {
    Contact out[8];
    dxGeom* a = CreateBox(nullptr, 2, 2, 2);
    dxGeom* b = CreateBox(nullptr, 2, 2, 2);
    BoxPair() { std::memset(out, 0, sizeof(out)); }
    ~BoxPair() override {
        GeomDestroy(a);
        GeomDestroy(b);
    }
    int collide(dxGeom* g1, dxGeom* g2, int flags) { return Collide(g1, g2, flags, &out[0].geom, kSkip); }
    const ContactGeom& c(int i) const { return out[i].geom; }
};

void expectVec(const float* v, double x, double y, double z, double tol = 1e-5) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

TEST_F(BoxPair, StackedFaceOnFaceGivesTheFourCornersOfTheUpperBottom) {
    const struct {
        float y;
        float depth;
    } cases[] = {{1.9f, 0.1f}, {2.0f, 0.0f}}; // overlapping, and merely touching
    for (const auto& k : cases) {
        GeomSetPosition(b, 0, k.y, 0);
        ASSERT_EQ(collide(a, b, 5), 4) << k.y;
        std::set<std::pair<int, int>> corners;
        for (int i = 0; i < 4; ++i) {
            expectVec(c(i).normal, 0, -1, 0); // from the upper box into the lower
            EXPECT_NEAR(c(i).pos[1], k.y - 1.0f, 1e-6);
            EXPECT_NEAR(std::fabs(c(i).pos[0]), 1.0, 1e-6);
            EXPECT_NEAR(std::fabs(c(i).pos[2]), 1.0, 1e-6);
            EXPECT_NEAR(c(i).depth, k.depth, 1e-6);
            corners.insert({c(i).pos[0] > 0, c(i).pos[2] > 0});
        }
        EXPECT_EQ(corners.size(), 4u);
    }
    GeomSetPosition(b, 0, 2.0001f, 0);
    EXPECT_EQ(collide(a, b, 5), 0) << "apart by a hair";
}

TEST_F(BoxPair, TurnedByAQuarterOfARightAngleClipsToAnOctagonAndReduces) {
    float R[12];
    axisAngle(R, 0, 1, 0, M_PI / 4);
    GeomSetRotation(b, R);
    GeomSetPosition(b, 0, 1.9f, 0);
    // The octagon's corners lie at 22.5 + 45k degrees around the y axis.
    auto octant = [](const ContactGeom& g) {
        const double deg = std::atan2(g.pos[2], g.pos[0]) * 180.0 / M_PI;
        const double k = (deg - 22.5) / 45.0;
        EXPECT_NEAR(k, std::round(k), 1e-4) << deg;
        EXPECT_NEAR(std::hypot(g.pos[0], g.pos[2]), 1.0 / std::cos(M_PI / 8), 1e-5);
        return (static_cast<int>(std::round(k)) + 8) % 8;
    };
    ASSERT_EQ(collide(a, b, 8), 8);
    std::set<int> all;
    for (int i = 0; i < 8; ++i) all.insert(octant(c(i)));
    EXPECT_EQ(all.size(), 8u);
    const int first = octant(c(0));

    // Five: the first (all are equally deep) and the corners nearest the
    // turns by 72 degrees from it: 90, 135, 225 and 270.
    ASSERT_EQ(collide(a, b, 5), 5);
    EXPECT_EQ(octant(c(0)), first);
    const int steps[5] = {0, 2, 3, 5, 6};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(octant(c(i)), (first + steps[i]) % 8) << i;
        EXPECT_NEAR(c(i).depth, 0.1, 1e-5);
    }
    ASSERT_EQ(collide(a, b, 1), 1);
    EXPECT_EQ(octant(c(0)), first);
}

TEST_F(BoxPair, DeepestPointLeadsTheReduction) {
    // Tilted about x so the near z edge (z = -1) sinks deepest.
    float R[12];
    axisAngle(R, 1, 0, 0, -0.02);
    GeomSetRotation(b, R);
    GeomSetPosition(b, 0, 1.95f, 0);
    ASSERT_EQ(collide(a, b, 1), 1);
    EXPECT_LT(c(0).pos[2], -0.9f);
    EXPECT_NEAR(c(0).depth, 0.05 + std::sin(0.02) - (1 - std::cos(0.02)), 1e-4);
}

TEST_F(BoxPair, EdgeAgainstEdgeMeetsAtTheMidpointOfTheClosestPoints) {
    float Ra[12], Rb[12];
    axisAngle(Ra, 0, 0, 1, M_PI / 4); // top edge along z at y = sqrt 2
    axisAngle(Rb, 1, 0, 0, M_PI / 4); // bottom edge along x
    GeomSetRotation(a, Ra);
    GeomSetRotation(b, Rb);
    const double y2 = 2 * std::sqrt(2.0) - 0.1;
    GeomSetPosition(a, 0.25f, 0, 0);
    GeomSetPosition(b, 0, static_cast<float>(y2), 0.4f);
    ASSERT_EQ(collide(a, b, 5), 1);
    expectVec(c(0).pos, 0.25, y2 / 2, 0.4, 1e-5);
    expectVec(c(0).normal, 0, -1, 0);
    EXPECT_NEAR(c(0).depth, 0.1, 1e-5);

    float normal[3], depth;
    int code;
    ContactGeom g[2];
    ASSERT_EQ(BoxBox(a->position, a->rotation, static_cast<dxBox*>(a)->sides, b->position, b->rotation,
                     static_cast<dxBox*>(b)->sides, normal, &depth, &code, 5, g, sizeof(ContactGeom)),
              1);
    EXPECT_EQ(code, 13) << "box 1's z edge crossed with box 2's x edge";
    expectVec(normal, 0, 1, 0);
    expectVec(g[0].normal, 0, 1, 0);
}

TEST_F(BoxPair, SwappedCallsNegateTheNormals) {
    float R[12];
    axisAngle(R, 0.6, 0.8, 0, 0.7);
    const struct { float x, y, z; } poses[] = {{0.3f, 1.8f, 0.2f}, {1.5f, 1.2f, -0.4f}, {0.1f, 0.2f, 1.9f}};
    for (const auto& p : poses) {
        GeomSetRotation(b, R);
        GeomSetPosition(b, p.x, p.y, p.z);
        Contact ab[5], ba[5];
        const int n = Collide(a, b, 5, &ab[0].geom, kSkip);
        ASSERT_EQ(Collide(b, a, 5, &ba[0].geom, kSkip), n) << p.y;
        ASSERT_GT(n, 0);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(ab[i].geom.depth, ba[i].geom.depth, 1e-4);
            expectVec(ba[0].geom.normal, -ab[0].geom.normal[0], -ab[0].geom.normal[1], -ab[0].geom.normal[2],
                      1e-4);
        }
    }
}

TEST(BoxBoxClip, PointsJustAboveTheFaceAreKeptAtNoDepth) {
    // A cube tipped about z over a wide slab (top at y = 0.5): its low bottom
    // corners sink 0.01, its high ones stand `above` over the slab's top.
    dxGeom* slab = CreateBox(nullptr, 10, 1, 10);
    dxGeom* cube = CreateBox(nullptr, 2, 2, 2);
    const struct {
        double above;
        int n;
    } cases[] = {{0.005, 4}, {0.009, 4}, {0.011, 2}, {0.02, 2}};
    for (const auto& k : cases) {
        const double s = (k.above + 0.01) / 2, co = std::sqrt(1 - s * s);
        float R[12];
        axisAngle(R, 0, 0, 1, std::asin(s));
        GeomSetRotation(cube, R);
        GeomSetPosition(cube, 0, static_cast<float>(0.49 + co + s), 0);
        Contact out[5];
        ASSERT_EQ(Collide(slab, cube, 5, &out[0].geom, kSkip), k.n) << k.above;
        for (int i = 0; i < k.n; ++i) {
            const bool low = out[i].geom.pos[1] < 0.5f;
            EXPECT_NEAR(out[i].geom.depth, low ? 0.01 : 0.0, 1e-4) << k.above;
        }
    }
    GeomDestroy(slab);
    GeomDestroy(cube);
}

TEST(BoxBoxClip, FacesWinNearTiesAndNearlyParallelFacesClipAsFaces) {
    // Two 2 ft cubes, the first unturned at the origin, the second turned
    // about an axis and placed.
    const struct {
        double axis[3], angle;
        float pos[3];
        int code; // 1-6 a face, 7-15 an edge pair
        int n;
        const char* why;
    } cases[] = {
        {{-0.5, -0.7, 0},
         0.16,
         {-1.85f, 1.75f, 0},
         1,
         4,
         "an edge axis better by under 5% yields to the face"},
        {{0.4, 0.6, 0.8},
         0.03,
         {1.45f, 1.95f, 1},
         9,
         4,
         "an edge wins, faces within 0.995: clipped as faces"},
        {{0.8, -0.5, -0.5}, 0.04, {-1.3f, 1.65f, 0.95f}, 9, 4, "likewise"},
        {{0.4, -0.1, -0.8}, 0.1, {0.85f, 1.75f, -1}, 13, 4, "likewise"},
    };
    const float p1[3] = {0, 0, 0}, side[3] = {2, 2, 2};
    float R1[12];
    dRSetIdentity(R1);
    for (const auto& k : cases) {
        const double l = std::sqrt(k.axis[0] * k.axis[0] + k.axis[1] * k.axis[1] + k.axis[2] * k.axis[2]);
        float R2[12];
        axisAngle(R2, k.axis[0] / l, k.axis[1] / l, k.axis[2] / l, k.angle);
        float normal[3], depth;
        int code;
        ContactGeom g[8];
        const int n = BoxBox(p1, R1, side, k.pos, R2, side, normal, &depth, &code, 8, g, sizeof(ContactGeom));
        EXPECT_EQ(code, k.code) << k.why;
        EXPECT_EQ(n, k.n) << k.why;
    }
}

TEST(BoxBoxClip, NoRoomStillWritesOneContact) {
    const float p1[3] = {0, 0, 0}, p2[3] = {0, 1.9f, 0}, side[3] = {2, 2, 2};
    float R[12];
    dRSetIdentity(R);
    float normal[3], depth;
    int code;
    ContactGeom g[2];
    std::memset(g, 0, sizeof(g));
    EXPECT_EQ(BoxBox(p1, R, side, p2, R, side, normal, &depth, &code, 0, g, sizeof(ContactGeom)), 1);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(g[1].depth, 0.0f) << "nothing past the first record";
}

TEST(BoxBoxClip, RectangleClipsTheQuadrilateralSideBySide) {
    float h[2] = {1, 1};
    const struct {
        float quad[8];
        int n;
    } cases[] = {
        {{-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f}, 4}, // inside
        {{-1, -1, 1, -1, 1, 1, -1, 1}, 4},                         // on the rectangle
        {{0, -1.5f, 1.5f, 0, 0, 1.5f, -1.5f, 0}, 8},               // a turned square: an octagon
        {{2, 2, 3, 2, 3, 3, 2, 3}, 0},                             // outside
        {{0.5f, -0.5f, 1.5f, -0.5f, 1.5f, 0.5f, 0.5f, 0.5f}, 4},   // half across x = 1
    };
    for (const auto& k : cases) {
        float quad[8], ret[16];
        std::memcpy(quad, k.quad, sizeof(quad));
        ASSERT_EQ(intersectRectQuad(h, quad, ret), k.n);
        for (int i = 0; i < k.n; ++i) {
            EXPECT_LE(std::fabs(ret[2 * i]), 1.0f);
            EXPECT_LE(std::fabs(ret[2 * i + 1]), 1.0f);
        }
    }
    // The turned square's crossings, in the polygon's order from its first corner.
    float quad[8] = {0, -1.5f, 1.5f, 0, 0, 1.5f, -1.5f, 0}, ret[16];
    ASSERT_EQ(intersectRectQuad(h, quad, ret), 8);
    const float expected[16] = {0.5f,  -1, 1,  -0.5f, 1,  0.5f,  0.5f,  1,
                                -0.5f, 1,  -1, 0.5f,  -1, -0.5f, -0.5f, -1};
    std::set<std::pair<float, float>> got, want;
    for (int i = 0; i < 8; ++i) {
        got.insert({ret[2 * i], ret[2 * i + 1]});
        want.insert({expected[2 * i], expected[2 * i + 1]});
    }
    EXPECT_EQ(got, want);
}

TEST(BoxBoxClip, CullPointsSpreadsAroundTheCentre) {
    // Eight points on a circle at 0, 45, ... degrees.
    float ring[16];
    for (int i = 0; i < 8; ++i) {
        ring[2 * i] = static_cast<float>(std::cos(i * M_PI / 4));
        ring[2 * i + 1] = static_cast<float>(std::sin(i * M_PI / 4));
    }
    const struct {
        int m, i0;
        int expected[8];
    } cases[] = {
        {4, 0, {0, 2, 4, 6}},
        {4, 3, {3, 5, 7, 1}},
        {2, 1, {1, 5}},
        {5, 0, {0, 2, 3, 5, 6}}, // 72-degree targets; ties at 144 and 216 go to the lower index
        {1, 6, {6}},
    };
    for (const auto& k : cases) {
        int iret[8];
        cullPoints(8, ring, k.m, k.i0, iret);
        for (int j = 0; j < k.m; ++j) EXPECT_EQ(iret[j], k.expected[j]) << k.m << " " << j;
    }
    // Points in a line have no area: their mean is the centre (1.5, 0), so the
    // point opposite the first lies past it, not the first one left.
    float line[8] = {0, 0, 1, 0, 2, 0, 3, 0};
    int iret[3];
    cullPoints(4, line, 2, 0, iret);
    EXPECT_EQ(iret[0], 0);
    EXPECT_EQ(iret[1], 2);
    cullPoints(4, line, 3, 0, iret);
    std::set<int> distinct(iret, iret + 3);
    EXPECT_EQ(distinct.size(), 3u);
}

// --- random pairs against the fifteen axes in double precision ---------------

struct SRandom {
    uint32_t state;
    double next() { // [0, 1)
        state = state * 1664525u + 1013904223u;
        return (state >> 8) * (1.0 / 16777216.0);
    }
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

struct SBoxD {
    double p[3];
    double axis[3][3]; // axis[k] = the box's k-th axis in world space
    double half[3];
};

SBoxD boxOf(const dxGeom* g) {
    SBoxD b;
    const float* sides = static_cast<const dxBox*>(g)->sides;
    for (int i = 0; i < 3; ++i) {
        b.p[i] = g->position[i];
        b.half[i] = 0.5 * sides[i];
        for (int k = 0; k < 3; ++k) b.axis[k][i] = g->rotation[4 * i + k];
    }
    return b;
}

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double radiusAlong(const SBoxD& b, const double* u) {
    return b.half[0] * std::fabs(dot(b.axis[0], u)) + b.half[1] * std::fabs(dot(b.axis[1], u)) +
           b.half[2] * std::fabs(dot(b.axis[2], u));
}

// The largest separation over the fifteen axes (positive: apart).
double largestSeparation(const SBoxD& a, const SBoxD& b) {
    const double d[3] = {b.p[0] - a.p[0], b.p[1] - a.p[1], b.p[2] - a.p[2]};
    double worst = -1e300;
    auto test = [&](const double* u) {
        const double len = std::sqrt(dot(u, u));
        if (len < 1e-6) return;
        const double n[3] = {u[0] / len, u[1] / len, u[2] / len};
        const double s = std::fabs(dot(d, n)) - radiusAlong(a, n) - radiusAlong(b, n);
        if (s > worst) worst = s;
    };
    for (int i = 0; i < 3; ++i) {
        test(a.axis[i]);
        test(b.axis[i]);
        for (int j = 0; j < 3; ++j) {
            const double* u = a.axis[i];
            const double* v = b.axis[j];
            const double x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
            test(x);
        }
    }
    return worst;
}

// A face of one box within 0.995 of a face of the other, not parallel outright.
bool nearlyParallel(const SBoxD& a, const SBoxD& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double q = std::fabs(dot(a.axis[i], b.axis[j]));
            if (q > 0.995 && q < 1 - 1e-6) return true;
        }
    return false;
}

bool insideWidened(const SBoxD& b, const float* pos, double widen) {
    for (int k = 0; k < 3; ++k) {
        const double r[3] = {pos[0] - b.p[0], pos[1] - b.p[1], pos[2] - b.p[2]};
        if (std::fabs(dot(r, b.axis[k])) > b.half[k] + widen) return false;
    }
    return true;
}

void randomRotation(float* R, SRandom& rng) {
    double x = rng.range(-1, 1), y = rng.range(-1, 1), z = rng.range(-1, 1);
    const double len = std::sqrt(x * x + y * y + z * z) + 1e-12;
    axisAngle(R, x / len, y / len, z / len, rng.range(-M_PI, M_PI));
}

TEST(BoxBoxRandom, AgreesWithTheFifteenAxesInDoublePrecision) {
    SRandom rng{12345u};
    dxGeom* g1 = CreateBox(nullptr, 1, 1, 1);
    dxGeom* g2 = CreateBox(nullptr, 1, 1, 1);
    int apart = 0, touching = 0, close = 0, tilted = 0, placed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        auto draw = [&rng](double lo, double hi) {
            return testsupport::drawLastFirst([&] { return static_cast<float>(rng.range(lo, hi)); });
        };
        const std::array<float, 3> sides1 = draw(0.2, 3);
        GeomBoxSetLengths(g1, sides1[0], sides1[1], sides1[2]);
        const std::array<float, 3> sides2 = draw(0.2, 3);
        GeomBoxSetLengths(g2, sides2[0], sides2[1], sides2[2]);
        float R[12];
        randomRotation(R, rng);
        GeomSetRotation(g1, R);
        // Every tenth pair shares a turn, so parallel edges come up too.
        if (trial % 10) randomRotation(R, rng);
        GeomSetRotation(g2, R);
        const std::array<float, 3> p1 = draw(-1, 1);
        GeomSetPosition(g1, p1[0], p1[1], p1[2]);
        const std::array<float, 3> p2 = draw(-2, 2);
        GeomSetPosition(g2, p2[0], p2[1], p2[2]);
        const SBoxD a = boxOf(g1), b = boxOf(g2);
        const double sep = largestSeparation(a, b);
        Contact out[5];
        const int n = Collide(g1, g2, 5, &out[0].geom, kSkip);
        if (sep > 1e-4) {
            ++apart;
            ASSERT_EQ(n, 0) << "trial " << trial << " separation " << sep;
            continue;
        }
        if (sep < -1e-4) {
            ++touching;
            // Faces nearly parallel but not quite are clipped as faces even
            // where an edge axis won, measuring depth along that axis: the
            // clipped part may stand wholly above the face.
            if (nearlyParallel(a, b))
                ++tilted;
            else
                ASSERT_GT(n, 0) << "trial " << trial << " separation " << sep;
        } else {
            ++close;
        }
        ASSERT_LE(n, 5);
        for (int i = 0; i < n; ++i) {
            const ContactGeom& g = out[i].geom;
            EXPECT_GE(g.depth, 0.0f);
            // Placed within both boxes, where the overlap is shallow (deep
            // in, the closest points of two edge lines may pass the edges'
            // ends) and depths are measured along the faces' own axis.
            if (sep > -0.1 && !nearlyParallel(a, b)) {
                ++placed;
                const double widen = g.depth + 0.01;
                EXPECT_TRUE(insideWidened(a, g.pos, widen)) << "trial " << trial << " contact " << i;
                EXPECT_TRUE(insideWidened(b, g.pos, widen)) << "trial " << trial << " contact " << i;
            }

            const double len =
                std::sqrt(double(g.normal[0]) * g.normal[0] + double(g.normal[1]) * g.normal[1] +
                          double(g.normal[2]) * g.normal[2]);
            EXPECT_NEAR(len, 1.0, 1e-5);
            // From g2 towards g1.
            const double towards[3] = {a.p[0] - b.p[0], a.p[1] - b.p[1], a.p[2] - b.p[2]};
            const double nd[3] = {g.normal[0], g.normal[1], g.normal[2]};
            EXPECT_GE(dot(nd, towards), -1e-4) << "trial " << trial;
        }
    }
    // The draw covers both answers.
    EXPECT_GT(apart, 1000);
    EXPECT_GT(touching, 1000);
    EXPECT_GT(placed, 1000);
    EXPECT_LT(tilted, touching / 20);
    GeomDestroy(g1);
    GeomDestroy(g2);
    (void)close;
}

} // namespace
} // namespace physics_boxbox_test
