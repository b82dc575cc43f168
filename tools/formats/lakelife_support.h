// What the lake-life tests and the spawner benchmark share: the classes they
// make, registered once; a lake whose water the fish may swim in; stand-in
// species that need no model.
#pragma once

#include <string>

#include "characters/character.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "fish/wiiwater.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace testsupport {

// A fish of a species class name that sets itself up as a bare actor, so the
// spawner's work can be tested without a fish model on a disc.
class CStandInFish : public CFish {
public:
    CEntityClassType* getClassType() const override { return type; }
    bool setup(String& error, CStrList& warnings) override { return CActor::setup(error, warnings); }
    CEntityClassType* type = nullptr;
};

template <int N>
struct SStandInSpecies {
    static void* create() {
        CStandInFish* fish = new CStandInFish;
        fish->type = &entry;
        return fish;
    }
    static inline int version = 1;
    static inline CEntityClassType entry{kFishClassEnum[N],   create, &version, 1, &CFish::registryEntry,
                                         sizeof(CStandInFish)};
};

// The species the tests make: the Musky (3) and the Sunfish (8).
constexpr int kStandInMusky = 3, kStandInSunfish = 8;

// Registers the actor base classes, the fish, the lake's own classes and the
// stand-in species with the registry and the script VM, once per process.
inline void registerLakeLifeClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CCharacter")) CCharacter::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CFish")) CFish::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CTerritoryNode"))
        CTerritoryNode::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CFishSpawner")) CFishSpawner::initClass(gActorClassRegistry);
    SStandInSpecies<kStandInMusky>::entry.registerWithParent(gActorClassRegistry);
    SStandInSpecies<kStandInSunfish>::entry.registerWithParent(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

// A square lake 200 ft on a side around the origin, its floor 20 ft under the
// still water at 0, the fish's water polygons (terrain 2) filling it.
class CSpawnLake {
public:
    static constexpr float kHalfSize = 100.0f;
    static constexpr float kFloor = -20.0f;

    CSpawnLake() {
        SetDesc desc;
        std::string why;
        ok = parseSetSource("room lake -100 -100 10 20 -20 outdoor\n"
                            "water 0\n"
                            "navpart water 2\n"
                            "navgrid -100 -100 10 20 -20 -20 0\n",
                            desc, why);
        if (!ok) return;
        const std::string set = buildSetFile(desc);
        CInStreamMemory setIn(set.data(), static_cast<int>(set.size()));
        DynamicString error;
        bool fatal = false;
        ok = gPortalSet->loadBstFromStream(setIn, error, fatal) && gPortalSet->finishedLoading(error);
        if (!ok) return;
        const std::string water =
            buildWaterFile(makeWater(1, 4, 0.1f, [](int, int, int) { return int8_t{0}; }));
        CInStreamMemory waterIn(water.data(), static_cast<int>(water.size()));
        ok = gWater->loadBinary(waterIn, error, "spawnlake.wdf");
        gWater->setHeight(0.0f);
    }
    ~CSpawnLake() { gPortalSet->unload(); }
    CSpawnLake(const CSpawnLake&) = delete;
    CSpawnLake& operator=(const CSpawnLake&) = delete;

    bool ok = false;
};

} // namespace testsupport
