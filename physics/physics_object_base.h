// The rigid-body world's manager and the physics objects' class-wide calls.
// So far the calls the game's frame and level make: the world has no bodies
// yet, so a step only counts itself.
#pragma once

#include <cstdint>

class CStrList;
class String;

class CPhysics {
public:
    // One frame of the world in `substeps` equal steps of dt / substeps.
    void process(int substeps, float dt);

    int32_t framesProcessed = 0;
    float timeProcessed = 0;
};
extern CPhysics* gPhysics;

class CPhysicsObjectBase {
public:
    // Forgets every object's state from the previous level (a level starts).
    static void reset();
};

class CPhysicsObject {
public:
    // Caches the definition files the level's objects use: none yet.
    static bool cache(String& error, CStrList& warnings);
};
