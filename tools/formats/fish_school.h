// What the fish's tests and benchmarks share: the classes the fish and their
// AI look up by name, the water of a lake as a navigation mesh of swimmable
// squares, and fish placed in it with their AI controllers. Header-only, with
// no test framework, so the benchmarks use it too.
#pragma once

#include <string>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "characters/ainode.h"
#include "core/dirmat.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/FishTables.h"
#include "fish/LMBass.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_controller.h"
#include "render/model.h"
#include "tools/formats/navmesh_writers.h"
#include "world/navmesh.h"

namespace testsupport {

// Registers the classes the fish find each other and their nodes by (once per
// program): the actor bases, the AI node, the character, the fish, the bass and
// the territory node.
inline void registerFishClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CAINode")) CAINode::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CCharacter")) CCharacter::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CFish"))
        CFish::registryEntry.registerWithParent(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CLMBass"))
        CLMBass::registryEntry.registerWithParent(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CTerritoryNode"))
        CTerritoryNode::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

// The water of a lake as the fish see it: `cells` x `cells` squares of `cell`
// feet from (x0, z0), swimmable from `floor` up to the surface at 0, loaded into
// gNavMesh. False with the reason in `error` when the mesh is refused.
struct WaterGrid {
    int cells = 10;
    float cell = 20.0f;
    float x0 = -100.0f, z0 = 20.0f;
    float floor = -20.0f;
};

inline bool loadWaterNavGrid(const WaterGrid& grid, std::string& error) {
    NavMeshDesc desc = makeNavGrid(grid.cells, grid.cell, grid.x0, grid.z0, grid.floor, "water");
    desc.parts[0].terrainBits = 2;
    for (NavPolyDesc& p : desc.polygons) {
        p.bottom = grid.floor;
        p.top = 0.0f;
    }
    const std::string bytes = encodeNavBlock(buildNavBlock(desc));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString why;
    if (gNavMesh->loadBinary(in, why)) return true;
    error = why.c_str() ? why.c_str() : "the navigation mesh was refused";
    return false;
}

// Places an actor at p facing the heading, in the world's BSP.
inline void placeActor(CActor* a, const CVector& p, float heading) {
    const CEulerAngles e(0.0f, heading, 0.0f);
    a->setPosEulerAngles(&p, &e);
    a->insertIntoBsp();
}

// Gives a fish that is not set up what its set-up would: a swimming AI
// controller, a radius and the depth range of the grid's water.
inline void giveFishItsController(CFish* fish, const WaterGrid& grid = {}) {
    fish->collisionRadius = 0.5f;
    fish->depthTop = 0.0f;
    fish->depthBottom = grid.floor;
    fish->currentFacing = fish->desiredFacing = fish->orient.get();
    CFishAiController* c = new CFishAiController(fish);
    c->setMovementType(eMovementSwim);
    c->swimmer = true;
    fish->aiController = c;
    fish->fishAi = c;
}

// A bass of a given size fraction set up at p facing the heading (the fish
// rig of the skeletal writers must be on the disc); null with the reason in
// `error` when its set-up fails.
inline CLMBass* makeSetUpBass(const CVector& p, float heading, float sizeFraction, String& error) {
    CLMBass* fish = new CLMBass;
    fish->attributes.sizeFraction = sizeFraction;
    fish->bodySize = static_cast<CFish::EBodySize>(fishBodySizeForFraction(sizeFraction));
    placeActor(fish, p, heading);
    CStrList warnings;
    if (fish->setup(error, warnings)) return fish;
    fish->removeFromBsp();
    delete fish;
    return nullptr;
}

// Drops the models, skeletons and animations no one holds any more, so the
// next disc's rig is read afresh rather than found by its name in the caches.
inline void forgetUnusedModels() {
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
    CModelCache::removeUnused(false);
}

// A fish whose swim moves it at a steady 3 ft/s along its body's forward,
// turning at most 0.1 rad a frame, in place of its animation's root motion:
// the AI's own steering, without the locomotion.
template <typename Base>
class CScriptedSwimmer : public Base {
public:
    static constexpr float kFrame = 1.0f / 30.0f;
    int calcDisplacement(float dt, CVector& move) override {
        move = CVector(0.0f, 0.0f, 3.0f * dt);
        return 1;
    }
    // One frame: the controller steers, the fish turns and moves as asked.
    void step() {
        this->maxTurn = 0.1f;
        this->aiController->updateTimers(kFrame);
        this->aiController->process(kFrame);
        const CVector p = this->pos.get() + this->b2i(this->displacement);
        this->displacement = CVector(0, 0, 0);
        this->setPosEulerAngles(&p, nullptr);
        this->reinsertIntoBsp();
    }
};

} // namespace testsupport
