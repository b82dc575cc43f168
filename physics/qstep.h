// The constraint solver and the world step: islands, one projected
// Gauss-Seidel solve of every awake body, integration and automatic sleep.
#pragma once

#include "physics/velocity.h"

#include <cstdint>

// One step's solve of all awake bodies, joints and contacts.
struct SSolverInstance {
    // The solver's record of one joint.
    struct SJointInfo {
        int32_t m;
        int32_t nub;
        int32_t type;
        int32_t size;
    };

    int32_t bodyCount;
    int32_t jointCount; // joints with rows, then the contacts
    int32_t contactCount;
    dxBody** bodies;
    dxJoint** joints;
    int32_t rowCount;
    SJointInfo* info;
    int32_t* rowOffset;
    float* rows;           // 32 floats a row
    float* lambda;         // per row
    float* velocityChange; // two vectors a body: linear, angular
    float* invInertiaWorld;
    float* freeVelocity; // two vectors a body
    float* rowCfm;
    float* invMass;
    float erp;
    float cfm;
    float stepSize;
    float invStepSize;
    float gravity[3];
    void* memory;
    int32_t iterations;
    int32_t workCursor;
    int32_t memorySize;

    void setup(dxWorld* world, dxBody** bodies, int nb, dxJoint** joints, int nj, dxJoint** contacts, int nc,
               float h);
    void runSolver();
    void freeMemory();
    void* allocWorkArea(int size);
    void computeUnconstrainedVelocities();
    void computeJacobianArray(int fromJoint, int toJoint);
    void computeConstrainedVelocities(int fromRow, int toRow);
    void velocityUpdate();
    void stepBodies();
};

// Row slots.
constexpr int kRowFloats = 32;
constexpr int kRowBody1 = 3;
constexpr int kRowBody2 = 7;
constexpr int kRowGroupCount = 11;
constexpr int kRowFrictionIndex = 15;
constexpr int kRowHi = 19;
constexpr int kRowLo = 23;
constexpr int kRowRhs = 27;
constexpr int kRowCfm = 31;

void dxStepBody(dxBody* b, float h);

// `iterations` is not read: the solver chooses its own count.
void WorldStepFast1(dxWorld* world, float stepSize, int iterations);
void postSolverStep(dxWorld* world, float stepSize);
