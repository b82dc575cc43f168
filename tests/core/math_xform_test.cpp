// Transforms: the row-vector convention, building in both directions,
// composition, inversion (and its fatal singular case) and reading back.

#include <gtest/gtest.h>

#include "core/xform.h"

#include <cmath>

namespace core_math_xform_test {
namespace {

void expectNear(const CVector& v, const CVector& expected, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tol);
    EXPECT_NEAR(v.y, expected.y, tol);
    EXPECT_NEAR(v.z, expected.z, tol);
}

// The twelve meaningful elements within tol.
void expectNear(const CXForm& a, const CXForm& b, float tol = 1e-5f) {
    // Indices 3, 7 and 11 are skipped by the remainder test and 15 by the loop bound, which leaves
    // out the whole fourth column.
    for (int k = 0; k < 15; ++k)
        if (k % 4 != 3) {
            EXPECT_NEAR(a.m[k], b.m[k], tol) << "element " << k;
        }
}

CXForm identityXForm() {
    CXForm X;
    X.identity();
    return X;
}

CMatrix fromAngles(const CEulerAngles& e) {
    CMatrix m;
    m.genMatrix(e);
    return m;
}

// The angles are non-zero and unequal, so a swapped axis or a lost sign changes the results that
// use them.
const CEulerAngles kSomeAngles(0.4f, -1.3f, 0.8f);
const CVector kSomePos(3, -2, 7);

TEST(MathXForm, LayoutAndRowVectorConvention) {
    static_assert(sizeof(CXForm) == 64);
    CXForm X;
    X.setupTranslate({10, 20, 30});
    // The translation is row 3 (elements 12 to 14), not column 3.
    EXPECT_EQ(X.m[12], 10.0f);
    EXPECT_EQ(X.m[13], 20.0f);
    EXPECT_EQ(X.m[14], 30.0f);
    EXPECT_EQ(CVector(1, 2, 3) * X, CVector(11, 22, 33));
    // rotate applies only the upper three rows, so directions are unaffected by the translation.
    EXPECT_EQ(X.rotate({1, 2, 3}), CVector(1, 2, 3));
    // A local-to-parent transform holds the transpose of its CMatrix: row 2 is the
    // forward axis.
    const CMatrix R = fromAngles(kSomeAngles);
    CXForm L2P;
    L2P.setupLocalToParent(kSomePos, R);
    EXPECT_EQ(CVector(L2P.m[8], L2P.m[9], L2P.m[10]), R.getBodyZAxisInInertialSpace());
    const CVector p(0.5f, -1, 2);
    expectNear(p * L2P, kSomePos + R.xformB2I(p));
    expectNear(L2P.rotate(p), R.xformB2I(p));
    CVector q = p;
    q *= L2P;
    EXPECT_EQ(q, p * L2P);
    // The fourth column is never read.
    CXForm noisy = L2P;
    noisy.m[3] = noisy.m[7] = noisy.m[11] = noisy.m[15] = 99.0f;
    EXPECT_EQ(p * noisy, p * L2P);
    // Comparison ignores the fourth column too, so differing values there do not make two
    // transforms unequal.
    EXPECT_TRUE(noisy == L2P);
}

// a * b applies a first: translate then rotate differs from rotate then
// translate.
TEST(MathXForm, CompositionOrder) {
    CXForm translate, rotate;
    translate.setupTranslate({1, 0, 0});
    rotate.setupRotY(kHalfPi);
    const CVector origin(0, 0, 0);
    // The origin moves to (1, 0, 0), and the quarter turn about y then carries +x to -z. In the
    // other order the turn leaves the origin where it is and only the translation shows.
    expectNear(origin * (translate * rotate), CVector(0, 0, -1), 1e-6f);
    expectNear(origin * (rotate * translate), CVector(1, 0, 0), 1e-6f);
    const CXForm a = [] {
        CXForm X;
        X.setupLocalToParent(kSomePos, kSomeAngles);
        return X;
    }();
    const CXForm b = [] {
        CXForm X;
        X.setupScaleAboutPoint({2, 0.5f, 3}, {1, 1, 1});
        return X;
    }();
    const CVector p(0.3f, 0.7f, -1.1f);
    expectNear(p * (a * b), (p * a) * b);
    CXForm out;
    matrixConcatenate(&out, a, b);
    EXPECT_EQ(out, a * b);
    CXForm aliasA = a;
    // The output may be either operand, so the product must not overwrite elements it still has to
    // read. The cases below cover the second operand and both at once.
    matrixConcatenate(&aliasA, aliasA, b);
    EXPECT_EQ(aliasA, a * b);
    CXForm aliasB = b;
    matrixConcatenate(&aliasB, a, aliasB);
    EXPECT_EQ(aliasB, a * b);
    CXForm self = a;
    self *= self;
    EXPECT_EQ(self, a * a);
}

TEST(MathXForm, LocalToParentAndBack) {
    const CMatrix R = fromAngles(kSomeAngles);
    CXForm L2P, P2L;
    L2P.setupLocalToParent(kSomePos, kSomeAngles);
    P2L.setupParentToLocal(kSomePos, R);
    EXPECT_EQ(L2P.extractPos_L2P(), kSomePos);
    EXPECT_EQ(L2P.extractTrans(), kSomePos);
    CMatrix back;
    L2P.extractDirMatrix_L2P(&back);
    // Exact equality holds because extraction only rearranges stored elements and does no
    // arithmetic that could round.
    EXPECT_EQ(back, R);
    P2L.extractDirMatrix_P2L(&back);
    EXPECT_EQ(back, R);
    const CVector p(4, 5, -6);
    expectNear((p * L2P) * P2L, p);
    expectNear(L2P * P2L, identityXForm());
    // Inverting a rigid local-to-parent transform must give the one built directly for the other
    // direction, within rounding.
    expectNear(inverse(L2P), P2L);
    expectNear(inverse(P2L), L2P);
    CXForm viaAngles;
    viaAngles.setupParentToLocal(kSomePos, kSomeAngles);
    EXPECT_EQ(viaAngles, P2L);
}

TEST(MathXForm, LookAlongDirection) {
    CVector tilted(0.2f, 0.9f, -0.4f);
    tilted.normalize();
    // Straight up and straight down are included because a fixed up vector is then parallel to the
    // direction, and their cross product vanishes.
    const CVector dirs[] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}, tilted};
    for (const CVector& dir : dirs) {
        CXForm L2P, P2L;
        L2P.setupLocalToParent(kSomePos, dir);
        P2L.setupParentToLocal(kSomePos, dir);
        // The direction is stored unchanged as row 2, so callers must pass a unit vector to get a
        // pure rotation.
        EXPECT_EQ(CVector(L2P.m[8], L2P.m[9], L2P.m[10]), dir);
        expectNear(L2P * P2L, identityXForm());
        expectNear(kUnitVectorZ * L2P, kSomePos + dir);
    }
}

TEST(MathXForm, ElementaryBuilders) {
    struct Case {
        const char* name;
        CXForm X;
        CVector in, out;
    };
    CXForm rx, ry, rz, s, sp;
    rx.setupRotX(kHalfPi);
    ry.setupRotY(kHalfPi);
    rz.setupRotZ(kHalfPi);
    s.setupScale(3);
    sp.setupScaleAboutPoint({2, 2, 2}, {1, 0, 0});
    // Scaling about a point computes point + scale * (v - point): for x = 2 about x = 1 with scale
    // 2 that is 1 + 2 * 1 = 3, and the point itself stays put.
    const Case cases[] = {
        {"rotY: heading", ry, {0, 0, 1}, {1, 0, 0}},
        {"rotX: pitch tilts forward down", rx, {0, 0, 1}, {0, -1, 0}},
        {"rotZ: bank tilts up toward -x", rz, {0, 1, 0}, {-1, 0, 0}},
        {"scale", s, {1, -2, 3}, {3, -6, 9}},
        {"scale about point keeps it", sp, {1, 0, 0}, {1, 0, 0}},
        {"scale about point", sp, {2, 0, 0}, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.in * c.X, c.out, 1e-6f);
    }
    // setupRot* equal the local-to-parent transforms of the angles.
    CXForm heading;
    heading.setupLocalToParent(vzero, CEulerAngles(0, 0.7f, 0));
    CXForm r;
    r.setupRotY(0.7f);
    EXPECT_EQ(r, heading);
}

TEST(MathXForm, InPlaceModifiers) {
    CXForm X;
    X.setupLocalToParent(kSomePos, kSomeAngles);
    CXForm noTrans = X;
    noTrans.noTrans();
    EXPECT_EQ(noTrans.extractTrans(), vzero);
    EXPECT_EQ(noTrans.rotate({1, 2, 3}), X.rotate({1, 2, 3}));
    CXForm noRot = X;
    // This resets the upper three rows to the identity and keeps the translation, the opposite of
    // noTrans.
    noRot.noRotScale();
    EXPECT_EQ(noRot.extractTrans(), kSomePos);
    EXPECT_EQ(noRot.rotate({1, 2, 3}), CVector(1, 2, 3));
    noRot.setTrans({1, 1, 1});
    EXPECT_EQ(noRot.extractTrans(), CVector(1, 1, 1));

    // Rows of lengths 2, 3 and 4 become unit rows; row 2 keeps its direction.
    CXForm scaled;
    scaled.setupScaleAboutPoint({2, 3, 4}, vzero);
    CXForm rot;
    rot.setupLocalToParent(kSomePos, kSomeAngles);
    // The scale must be on the left so that it stretches whole rows of the rotation. On the right
    // it would stretch columns, and normalizing the rows could not recover rot.
    scaled *= rot;
    scaled.noScale();
    expectNear(scaled, rot);
    CXForm zero;
    zero.setupScale(0);
    // Rows of zero length have no direction; they must stay zero instead of being divided by their
    // length.
    zero.noScale();
    EXPECT_EQ(zero.rotate({1, 1, 1}), vzero);
}

TEST(MathXForm, InverseAndDeterminant) {
    CXForm sheared;
    sheared.setupLocalToParent(kSomePos, kSomeAngles);
    // These two edits leave rows that are neither perpendicular nor of unit length, so transposing
    // the upper rows would no longer invert them.
    sheared.m[1] += 0.5f;
    sheared.m[8] *= 3.0f;
    const CXForm inv = inverse(sheared);
    expectNear(sheared * inv, identityXForm());
    expectNear(inv * sheared, identityXForm());
    CXForm s;
    s.setupScale(2);
    EXPECT_EQ(determinant(s), 8.0f);
    CXForm mirror;
    mirror.setupScaleAboutPoint({-1, 1, 1}, vzero);
    // A negative determinant marks a transform that flips handedness.
    EXPECT_EQ(determinant(mirror), -1.0f);
    // Nearly singular inverts to very large values without complaint.
    CXForm tiny;
    tiny.setupScale(1e-12f);
    // The determinant is about 1e-36, tiny but still non-zero as a float, so the inverse goes
    // ahead and yields about 1e12.
    EXPECT_GT(inverse(tiny).m[0], 1e11f);
}

// EXPECT_EXIT runs its statement in a child process, so the fatal exit does not end the test run.
// The exit code must be 70 and the message on stderr must match the pattern.
TEST(MathXFormDeathTest, SingularInverseIsFatal) {
    CXForm flat;
    flat.setupScale(0);
    EXPECT_EXIT(inverse(flat), testing::ExitedWithCode(70), "inverse\\(\\) - Singular matrix");
    CXForm collapsed;
    // One flattened axis is enough: row 1 becomes zero, so the determinant is 0 whatever the
    // translation holds.
    collapsed.setupScaleAboutPoint({1, 0, 1}, {5, 5, 5});
    EXPECT_EXIT(inverse(collapsed), testing::ExitedWithCode(70), "Msg: inverse\\(\\) - Singular matrix");
}

TEST(MathXForm, ExtractAngles) {
    // In the last case the pitch is a quarter turn, where heading and bank turn about the same
    // axis and only their combination is determined. The results are therefore compared with the
    // CMatrix extraction, not with e.
    const CEulerAngles cases[] = {{0.4f, -1.3f, 0.8f}, {0, 0, 0}, {-1.2f, 3.0f, -2.5f}, {kHalfPi, 0.5f, 0}};
    for (const CEulerAngles& e : cases) {
        CXForm X;
        X.setupLocalToParent(kSomePos, e);
        CMatrix R;
        X.extractDirMatrix_L2P(&R);
        const CEulerAngles plain = X.extractPBH_L2P();
        const CEulerAngles fromMatrix = R.extractPBH();
        EXPECT_EQ(plain.pitch, fromMatrix.pitch);
        EXPECT_NEAR(plain.heading, fromMatrix.heading, 1e-6f);
        EXPECT_NEAR(plain.bank, fromMatrix.bank, 1e-6f);
        // A uniform scale of 3 does not disturb the angles.
        CXForm scale;
        scale.setupScale(3);
        // The scale makes every rotation row three times as long. For a pitch of 0.4 the y element
        // of row 2 grows in size from about 0.389 to 1.168, outside the domain of arcsine, so the
        // row length has to be taken out first.
        const CEulerAngles scaled = (scale * X).extractPBH_L2P();
        EXPECT_NEAR(scaled.pitch, plain.pitch, 1e-5f);
        EXPECT_NEAR(scaled.heading, plain.heading, 1e-5f);
        EXPECT_NEAR(scaled.bank, plain.bank, 1e-5f);
    }
}

} // namespace
} // namespace core_math_xform_test
