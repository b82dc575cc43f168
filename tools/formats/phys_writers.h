// Physics object definition files (".phys2b", little-endian): models, gib
// sets, object definitions in stored order (the last stored is the object
// itself) and property records. No test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/geominfo_writer.h"

namespace testsupport {

// The 80-byte mass record: the mass, its centre and the inertia rows (three
// of four floats each, the fourth written 0).
struct PhysMassRecord {
    float mass = 0;
    float centre[3] = {0, 0, 0};
    float inertia[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

struct PhysComponentRecord {
    int32_t type = 1;
    std::string chunkDefinition; // empty for none
    int32_t anchorMode = 0;
    float hitPoints = 10;
    int32_t propertiesIndex = 0;
    int32_t wholeLink = -1;
    int32_t damageStages = 1;
    int32_t gibSetIndex = -1;
    std::vector<int32_t> neighbours;
    int32_t neighbourCountOverride = -1; // the stored count, when a file must lie
};

struct PhysLogicalPartRecord {
    int32_t type = 1;
    int32_t componentIndex = 0;
    int32_t stage = -1;
    PhysMassRecord mass;
};

struct PhysRenderPartRecord {
    int32_t logicalPartIndex = 0;
    int32_t modelIndex = 0;
    int32_t partIndex = 0;
};

struct PhysCollisionPartRecord {
    int32_t logicalPartIndex = 0;
    int32_t modelIndex = -1;
    int32_t collisionPartHandle = -1;
    GeomInfoRecord geom;
};

struct PhysDefinitionRecord {
    std::string name;
    int32_t propertiesIndex = 0;
    std::vector<PhysComponentRecord> components;
    std::vector<PhysLogicalPartRecord> logicalParts;
    std::vector<PhysRenderPartRecord> renderParts;
    std::vector<PhysCollisionPartRecord> collisionParts;
    float fullHitPoints = 10;
    PhysMassRecord mass;
    int32_t gibSetIndex = -1;
};

struct PhysPropertiesRecord {
    float reservedScale = 0, gibChance = 0;
    std::string breakSound, gibEffect, slideSound, rollSound, impactSound, extraEffect;
    float impactThreshold = 1e30f, impactScale = 0, gravityScale = 1;
    uint32_t behaviourFlags = 10;
    float damageThreshold = 0;
    uint32_t reservedFlags = 0;
    std::string effectName;
    float reservedValue1 = 0;
    std::string reservedName;
    float reservedValue2 = -1;
};

struct PhysFileSpec {
    int32_t version = 6, baseVersion = 1, propertiesVersion = 1;
    std::vector<std::string> dependencies;
    std::vector<std::string> models;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> gibSets; // (model, part) per gib
    std::vector<PhysDefinitionRecord> definitions;                 // in stored order
    std::vector<PhysPropertiesRecord> properties;
    int64_t cutTo = -1; // keep only this many bytes; -1 all
};
std::string buildPhysFile(const PhysFileSpec& spec);

} // namespace testsupport
