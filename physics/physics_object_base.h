// The physics objects' class-wide calls that the game's level cycle makes.
#pragma once

#include "physics/physics.h"
#include "physics/physics_object_def.h"

class CStrList;
class String;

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
