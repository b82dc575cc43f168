// The navigation mesh and the obstacle avoidance of the AI. So far the calls
// the game base makes at level set-up and every frame: no mesh is loaded and
// no query is cached yet.
#pragma once

#include <cstdint>

class CNavMesh {
public:
    // Forgets the per-level search state.
    void reset() { ++resets; }
    // Drops the mesh (the whole game unloads).
    void empty() { ++empties; }
    int32_t resets = 0, empties = 0;
};
extern CNavMesh* gNavMesh;

class CObstacleAvoidance {
public:
    void reset() { time = 0; }
    // Ages the cached queries by the frame's time.
    void process(float dt) { time += dt; }
    float time = 0; // seconds since the last reset
};
extern CObstacleAvoidance* gObstacleAvoidance;
