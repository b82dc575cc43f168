// Mass, centre of mass and inertia of a rigid body, and the small
// symmetric-matrix kernels behind them.
#pragma once

// Lengths in feet, masses in the simulation's unit. The inertia is about the
// record's point of reference, in its frame; c is the centre of mass there.
struct Mass {
    float mass;
    alignas(16) float c[4];  // the fourth is not read
    alignas(16) float I[12]; // three rows of four, the fourth column not read
};

void MassSetZero(Mass* m);
void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23);
void MassSetSphere(Mass* m, float density, float r);
void MassSetSphereTotal(Mass* m, float total, float r);
// direction: 1 x, 2 y, 3 z.
void MassSetCapsule(Mass* m, float density, int direction, float r, float length);
void MassSetCylinder(Mass* m, float density, int direction, float r, float length);
void MassSetCylinderTotal(Mass* m, float total, int direction, float r, float length);
void MassSetBox(Mass* m, float density, float lx, float ly, float lz);
void MassSetBoxTotal(Mass* m, float total, float lx, float ly, float lz);
void MassAdjust(Mass* m, float newMass);
void MassTranslate(Mass* m, float x, float y, float z);
void MassRotate(Mass* m, const float* R);
void MassAdd(Mass* a, const Mass* b);
// Fatal for a mass of 0 or less or an inertia that is not positive definite;
// 0 when the inertia about the centre of mass is not positive definite.
int checkMass(Mass* m);

// The largest n the kernels below take; rows are padded to a multiple of four.
constexpr int kMaxPDMatrixSize = 12;
int dFactorCholesky(float* A, int n);
int IsPositiveDefinite(const float* A, int n);
// Leaves Ainv untouched and returns 0 when A is not positive definite.
int InvertPDMatrix(const float* A, float* Ainv, int n);
