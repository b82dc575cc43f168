// What the fish AI's tests share: the test lake with a navigation mesh of its
// water (20-ft squares from the floor at -20 to the surface), fish placed in
// it with their AI controllers, and the classes they make.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/skeleton.h"
#include "characters/ainode.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_controller.h"
#include "game/game.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/fish_school.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/navmesh_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace testsupport {

// A fish of the tests' own species: a plain CFish made by the test.
class CTestFish : public CFish {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};

// Another species, for schools that must not mix.
class COtherTestFish : public CFish {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};

inline int gTestFishVersion = 1;
inline CEntityClassType CTestFish::registryEntry("CTestFish", nullptr, &gTestFishVersion, 1,
                                                 &CFish::registryEntry, sizeof(CTestFish));
inline CEntityClassType COtherTestFish::registryEntry("COtherTestFish", nullptr, &gTestFishVersion, 1,
                                                      &CFish::registryEntry, sizeof(COtherTestFish));

inline void registerFishAiClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    registerFishClasses();
    CTestFish::registryEntry.registerWithParent(gActorClassRegistry);
    COtherTestFish::registryEntry.registerWithParent(gActorClassRegistry);
}

class FishAiLake : public testing::Test {
protected:
    static constexpr float kCell = 20.0f;
    static constexpr int kCells = 10; // x -100 to 100, z 20 to 220

    void SetUp() override {
        registerFishAiClasses();
        if (!gScratchMemory) initScratchMemory(); // the program sets it up at start
        savedSeed = gRandomNumber;
        gRandomNumber = 12345;
        savedMode = gGame ? gGame->gameMode : 0;
        if (gGame) gGame->gameMode = eGameModeQuick;
        lake = std::make_unique<CTestLake>();
        ASSERT_TRUE(lake->loaded()) << lake->error();
        std::string why;
        ASSERT_TRUE(loadWaterNavGrid({kCells, kCell, -100.0f, 20.0f, -20.0f}, why)) << why;
    }

    void TearDown() override {
        for (CActor* a : actors) {
            a->removeFromBsp();
            delete a;
        }
        actors.clear();
        gNavMesh->empty();
        lake.reset();
        gRandomNumber = savedSeed;
        if (gGame) gGame->gameMode = savedMode;
    }

    // A fish at p facing the heading, with its controller (not yet set up).
    template <typename TFish = CTestFish>
    TFish* addFish(const CVector& p, float heading = 0.0f) {
        TFish* fish = new TFish;
        actors.push_back(fish);
        placeActor(fish, p, heading);
        giveFishItsController(fish);
        return fish;
    }

    CTerritoryNode* addTerritory(const CVector& p, float radius) {
        CTerritoryNode* t = new CTerritoryNode;
        actors.push_back(t);
        t->radius = radius;
        placeActor(t, p, 0.0f);
        return t;
    }

    static void place(CActor* a, const CVector& p, float heading) { placeActor(a, p, heading); }

    static CFishAiController& ai(CFish* fish) { return *static_cast<CFishAiController*>(fish->aiController); }

    std::unique_ptr<CTestLake> lake;
    std::vector<CActor*> actors;
    uint32_t savedSeed = 0;
    int32_t savedMode = 0;
};

// The same lake with the fish rig of the skeletal writers on a disc of its
// own, named by the test, for bass that are set up (makeSetUpBass).
class FishRigLake : public FishAiLake {
protected:
    explicit FishRigLake(const char* discTag) : disc(discTag) {}
    void SetUp() override {
        FishAiLake::SetUp();
        initSkeletalSystem();
        for (const auto& [path, bytes] : fishRigFiles()) disc.write(path.c_str(), bytes);
        disc.mount();
    }
    void TearDown() override {
        FishAiLake::TearDown();
        forgetUnusedModels();
    }
    TestDisc disc;
};

} // namespace testsupport
