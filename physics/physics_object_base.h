// The rigid-body world's manager and the physics objects' class-wide calls.
// So far the calls the game's frame and level make: the world has no bodies
// yet, so a step only counts itself.
#pragma once

#include <cstdint>

class CStrList;
class String;

class CPhysics {
public:
    // The run's world; kill takes it down again.
    void init() { running = true; }
    void kill() { running = false; }
    // Stops the world's motion (a level's loop ends).
    void stop() { ++stops; }
    // The world holds no body once a level has unloaded; fatal otherwise.
    void makeSureWorldIsEmpty() {}
    // A set's scene starts or ends.
    void initSet() {}
    void killSet() {}
    // One frame of the world in `substeps` equal steps of dt / substeps.
    void process(int substeps, float dt);

    bool running = false;
    int32_t framesProcessed = 0, stops = 0;
    float timeProcessed = 0;
};
extern CPhysics* gPhysics;

// Resets the physics object manager (a level unloads, caches reset).
void resetPhysicsManager();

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
