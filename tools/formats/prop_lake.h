// The lake's props for tests and benchmarks: box models cached by name (a
// render box and, when asked, one collision part of the same box), and the
// test lake with a running physics world, stepped one game frame at a time.
#pragma once

#include <optional>
#include <string>

#include "core/dirmat.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/test_lake.h"

class CEntityClassTypeRegistry;

namespace testsupport {

// Puts a model of a box from lo to hi into the model cache under the name: one
// drawn part on a plain material, and with withCollisionPart a collision part
// "crate_box" of the same box.
// False when the cache refuses it.
bool cacheBoxModel(const char* name, const CVector& lo, const CVector& hi, bool withCollisionPart);

// Puts a model built by the model writer into the model cache under the name.
bool cacheSmbModel(const char* name, const SmbModel& model);

// Registers the actor base classes unless they are, then the class (its
// rows, and its script class while the script VM runs).
void registerActorClass(void (*initClass)(CEntityClassTypeRegistry*));

// The lamp model of the light and platform tests, from -0.5 to 0.5 on each
// axis: two drawn parts, "light_on" and "light_off", and two tags, "male" at
// kLampMaleTag and "female" at kLampFemaleTag (body space, unturned).
inline constexpr float kLampMaleTag[3] = {0.0f, 2.0f, 0.0f};
inline constexpr float kLampFemaleTag[3] = {1.0f, 0.0f, 0.0f};
bool cacheLampModel(const char* name);

// Registers the prop classes (box actor, buoy, drifter, snag volume, weed
// patch, entry node, barrier, waypoint, static prop) once, with their parents.
void registerPropClasses();

// The test lake, its water and a physics world with the lake as its set.
// Actors built on it must be destroyed before it.
class CPropLake {
public:
    CPropLake();
    ~CPropLake();
    CPropLake(const CPropLake&) = delete;
    CPropLake& operator=(const CPropLake&) = delete;

    bool loaded() const { return lake && lake->loaded(); }
    const std::string& error() const { return lake->error(); }
    // One game frame of physics: two substeps of 1/60 s.
    static void step();

private:
    std::optional<CTestLake> lake;
};

} // namespace testsupport
