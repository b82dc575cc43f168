// Mass records of the standard solids and the symmetric-matrix kernels.
#include "physics/mass.h"

#include "core/dirmat.h"
#include "physics/rotation.h"
#include "platform/gtfo.h"

#include <cassert>
#include <cstring>

namespace {

constexpr float kFourThirdsPi = 4.18879f;

// Rounds up to a multiple of four: 3 and 4 give 4, 5 gives 8.
int paddedStride(int n) {
    return (n + 3) & ~3;
}

// The 3x3 cross-product matrix of v in the padded layout.
void crossMatrix(float* M, const float* v) {
    // Only six entries are written below; the diagonal and the padding column keep the zeros from
    // this clear.
    std::memset(M, 0, 12 * sizeof(float));
    M[1] = -v[2];
    M[2] = v[1];
    M[4] = v[2];
    M[6] = -v[0];
    M[8] = -v[1];
    M[9] = v[0];
}

void copyUpperToLower(float* I) {
    I[4] = I[1];
    I[8] = I[2];
    I[9] = I[6];
}

} // namespace

// The solids' setters begin here and then write only the mass and the diagonal, so their centre
// and products of inertia rest on this clear.
void MassSetZero(Mass* m) {
    std::memset(m, 0, sizeof(Mass));
}

void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23) {
    MassSetZero(m);
    m->mass = mass;
    m->c[0] = cx;
    m->c[1] = cy;
    m->c[2] = cz;
    m->I[0] = I11;
    m->I[5] = I22;
    m->I[10] = I33;
    m->I[1] = m->I[4] = I12;
    m->I[2] = m->I[8] = I13;
    m->I[6] = m->I[9] = I23;
    checkMass(m);
}

void MassSetSphere(Mass* m, float density, float r) {
    MassSetSphereTotal(m, density * kFourThirdsPi * r * r * r, r);
}

void MassSetSphereTotal(Mass* m, float total, float r) {
    MassSetZero(m);
    m->mass = total;
    float i = 0.4f * total * r * r;
    m->I[0] = m->I[5] = m->I[10] = i;
}

void MassSetCapsule(Mass* m, float density, int direction, float r, float length) {
    assert(direction >= 1 && direction <= 3);
    MassSetZero(m);
    // length is the straight part alone: M1 is the cylinder, M2 both half-sphere caps taken as one
    // sphere.
    float M1 = density * kPi * r * r * length;
    float M2 = density * kFourThirdsPi * r * r * r;
    m->mass = M1 + M2;
    // Inertia about an axis across the capsule. Each cap's centre of mass lies length / 2 + 3r / 8
    // from the middle, hence the mixed r * length term; at length 0 the sum falls to a sphere's
    // 0.4 * M2 * r * r.
    float d = M1 * (0.25f * r * r + length * length / 12.0f) +
              M2 * (0.4f * r * r + 0.375f * r * length + 0.25f * length * length);
    m->I[0] = m->I[5] = m->I[10] = d;
    // The diagonal sits at 0, 5 and 10, so direction 3 replaces I[10] with the inertia about the
    // long axis.
    m->I[5 * (direction - 1)] = (0.5f * M1 + 0.4f * M2) * r * r;
}

void MassSetCylinder(Mass* m, float density, int direction, float r, float length) {
    MassSetCylinderTotal(m, density * length * kPi * r * r, direction, r, length);
}

void MassSetCylinderTotal(Mass* m, float total, int direction, float r, float length) {
    assert(direction >= 1 && direction <= 3);
    MassSetZero(m);
    m->mass = total;
    float d = total * (0.25f * r * r + length * length / 12.0f);
    m->I[0] = m->I[5] = m->I[10] = d;
    m->I[5 * (direction - 1)] = 0.5f * total * r * r;
}

void MassSetBox(Mass* m, float density, float lx, float ly, float lz) {
    MassSetBoxTotal(m, density * lx * ly * lz, lx, ly, lz);
}

void MassSetBoxTotal(Mass* m, float total, float lx, float ly, float lz) {
    MassSetZero(m);
    m->mass = total;
    m->I[0] = total / 12.0f * (ly * ly + lz * lz);
    m->I[5] = total / 12.0f * (lx * lx + lz * lz);
    m->I[10] = total / 12.0f * (lx * lx + ly * ly);
}

// For a fixed shape inertia is proportional to mass: going from 2 to 6 triples it. The old mass
// must not be zero.
void MassAdjust(Mass* m, float newMass) {
    float scale = newMass / m->mass;
    m->mass = newMass;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m->I[4 * i + j] *= scale;
}

void MassTranslate(Mass* m, float x, float y, float z) {
    float a[3] = {m->c[0] + x, m->c[1] + y, m->c[2] + z};
    alignas(16) float ch[12], ah[12], t1[12], t2[12];
    crossMatrix(ch, m->c);
    crossMatrix(ah, a);
    dMULTIPLY0_333(t1, ch, ch);
    dMULTIPLY0_333(t2, ah, ah);
    // Parallel-axis shift through the centre of mass: t1 takes the old offset's share out, t2 puts
    // the new one's in. With mass 2 moved from the origin to x = 3, t2 has -9 at yy and zz, so
    // both gain 18 and xx stays.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m->I[4 * i + j] += m->mass * (t1[4 * i + j] - t2[4 * i + j]);
    copyUpperToLower(m->I);
    m->c[0] = a[0];
    m->c[1] = a[1];
    m->c[2] = a[2];
}

void MassRotate(Mass* m, const float* R) {
    alignas(16) float Rt[12], T[12], I[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Rt[4 * i + j] = R[4 * j + i];
    Rt[3] = Rt[7] = Rt[11] = 0.0f;
    std::memcpy(I, m->I, sizeof(I));
    // Computes R * I * Rt. The transpose stands in for the inverse, so R must be a pure rotation.
    dMULTIPLY0_333(T, I, Rt);
    dMULTIPLY0_333(m->I, R, T);
    copyUpperToLower(m->I);
    float c[3] = {m->c[0], m->c[1], m->c[2]};
    dMULTIPLY0_331(m->c, R, c);
}

void MassAdd(Mass* a, const Mass* b) {
    // Also keeps total above zero when a is a zeroed record, so a sum can start from MassSetZero.
    if (b->mass <= 0.0f) return;
    float total = a->mass + b->mass;
    // Needs a's old mass, so it comes before the addition below. Masses 1 at x = 0 and 3 at x = 4
    // give 12 / 4 = 3.
    for (int i = 0; i < 3; ++i) a->c[i] = (a->c[i] * a->mass + b->c[i] * b->mass) / total;
    a->mass += b->mass;
    // Inertias add directly only about the same point and axes; translate and rotate b first.
    for (int i = 0; i < 12; ++i) a->I[i] += b->I[i];
}

int checkMass(Mass* m) {
    if (m->mass <= 0.0f) GTFO("Mass is negative");
    if (!IsPositiveDefinite(m->I, 3)) GTFO("I is not positive definite");
    alignas(16) float ch[12], cc[12], I2[12];
    crossMatrix(ch, m->c);
    dMULTIPLY0_333(cc, ch, ch);
    // cc is negative on its diagonal, so this moves the inertia to the centre of mass. Mass 2 at x
    // = 1 turns a yy of 3 into 1, but a yy of 1 into -1, which fails.
    for (int i = 0; i < 12; ++i) I2[i] = m->I[i] + m->mass * cc[i];
    I2[3] = I2[7] = I2[11] = 0.0f;
    return IsPositiveDefinite(I2, 3);
}

// Overwrites the lower triangle with L, where A = L * Lt; entries above the diagonal stay. For
// rows (4, 2) and (2, 5), L has rows (2) and (1, 2).
int dFactorCholesky(float* A, int n) {
    assert(n > 0 && n <= kMaxPDMatrixSize);
    int stride = paddedStride(n);
    float recip[kMaxPDMatrixSize];
    for (int i = 0; i < n; ++i) {
        float* Li = A + i * stride;
        for (int j = 0; j < i; ++j) {
            const float* Lj = A + j * stride;
            float sum = Li[j];
            for (int k = 0; k < j; ++k) sum -= Li[k] * Lj[k];
            Li[j] = sum * recip[j];
        }
        float sum = Li[i];
        for (int k = 0; k < i; ++k) sum -= Li[k] * Li[k];
        // Leaves A partly overwritten, which is why the callers below factor a copy.
        if (sum <= 0.0f) return 0;
        Li[i] = dmath::sqrt(sum);
        recip[i] = 1.0f / Li[i];
    }
    return 1;
}

int IsPositiveDefinite(const float* A, int n) {
    assert(n > 0 && n <= kMaxPDMatrixSize);
    float copy[kMaxPDMatrixSize * kMaxPDMatrixSize];
    std::memcpy(copy, A, static_cast<size_t>(n * paddedStride(n)) * sizeof(float));
    return dFactorCholesky(copy, n);
}

int InvertPDMatrix(const float* A, float* Ainv, int n) {
    assert(n > 0 && n <= kMaxPDMatrixSize);
    int stride = paddedStride(n);
    float L[kMaxPDMatrixSize * kMaxPDMatrixSize];
    std::memcpy(L, A, static_cast<size_t>(n * stride) * sizeof(float));
    if (!dFactorCholesky(L, n)) return 0;
    std::memset(Ainv, 0, static_cast<size_t>(n * stride) * sizeof(float));
    float x[kMaxPDMatrixSize];
    for (int col = 0; col < n; ++col) {
        // L·y = e_col, then Lᵀ·x = y.
        for (int i = 0; i < n; ++i) {
            float sum = i == col ? 1.0f : 0.0f;
            for (int k = 0; k < i; ++k) sum -= L[i * stride + k] * x[k];
            x[i] = sum / L[i * stride + i];
        }
        // Runs from the last row up, because x[i] needs the finished entries after it; those
        // before it still hold y.
        for (int i = n - 1; i >= 0; --i) {
            float sum = x[i];
            for (int k = i + 1; k < n; ++k) sum -= L[k * stride + i] * x[k];
            x[i] = sum / L[i * stride + i];
        }
        for (int i = 0; i < n; ++i) Ainv[i * stride + col] = x[i];
    }
    return 1;
}
