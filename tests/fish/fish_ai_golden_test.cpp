// The fish AI's golden run: a school of scripted fish left on the test lake for
// ten seconds with a fixed seed, their positions and headings hashed.

#include <gtest/gtest.h>

#include <vector>

#include "tests/fish/fish_ai_lake.h"
#include "tests/support/test_character.h"

using testsupport::CTestFish;
using testsupport::FishAiLake;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// A fish whose swim moves it at a steady 3 ft/s (the body frame's forward),
// turning at most 0.1 rad a frame, in place of its animation's root motion.
class CScriptedFish : public CTestFish {
public:
    int calcDisplacement(float dt, CVector& move) override {
        move = CVector(0.0f, 0.0f, 3.0f * dt);
        return 1;
    }
    // One frame: the controller steers, the fish turns and moves as asked.
    void step() {
        maxTurn = 0.1f;
        aiController->updateTimers(kFrame);
        aiController->process(kFrame);
        const CVector p = pos.get() + b2i(displacement);
        displacement = CVector(0, 0, 0);
        setPosEulerAngles(&p, nullptr);
        reinsertIntoBsp();
    }
};

class FishAiGolden : public FishAiLake {};

TEST_F(FishAiGolden, ASchoolWandersItsTerritory) {
    addTerritory({0, -20, 120}, 60.0f);
    std::vector<CScriptedFish*> fish;
    for (int i = 0; i < 8; ++i) {
        CScriptedFish* f =
            addFish<CScriptedFish>({-14.0f + 4.0f * static_cast<float>(i), -10, 110}, 0.3f * i);
        ai(f).setup();
        fish.push_back(f);
    }
    for (int frame = 0; frame < 300; ++frame)
        for (CScriptedFish* f : fish) f->step();

    testsupport::SGoldenHash hash;
    int leaders = 0;
    for (CScriptedFish* f : fish) {
        const CVector p = f->pos.get();
        hash.mix(p.x);
        hash.mix(p.y);
        hash.mix(p.z);
        hash.mix(f->orient.get().heading);
        leaders += f->schoolLeader ? 1 : 0;
        // Every fish stayed in the water, within the lake's mesh.
        EXPECT_LE(p.y, 0.0f);
        EXPECT_GE(p.y, -20.0f);
        EXPECT_NE(gNavMesh->getPolyContaining(p, 2, true), nullptr);
    }
    EXPECT_EQ(leaders, 1); // one school
    EXPECT_EQ(hash.value, 1184448060u);
}

} // namespace
