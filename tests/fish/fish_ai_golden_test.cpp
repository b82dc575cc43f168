// The fish's golden runs: a school left on the test lake for ten seconds with a
// fixed seed, their positions and headings hashed; once with scripted fish (the
// AI's steering alone), once with set-up bass swimming by their locomotion.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/fish/fish_ai_lake.h"
#include "tools/formats/fish_school.h"
#include "tests/support/test_character.h"

namespace fish_fish_ai_golden_test {

using testsupport::CTestFish;
using testsupport::FishAiLake;

namespace {

using CScriptedFish = testsupport::CScriptedSwimmer<CTestFish>;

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

// The same lake with set-up bass that swim by their own locomotion: the rig's
// root motion, the glide, the turn and bend blends and the limits of setPos.
class FishGolden : public testsupport::FishRigLake {
protected:
    FishGolden() : FishRigLake("fishgolden") {}
};

TEST_F(FishGolden, SetUpBassSwimTheirTerritoryByTheirOwnLocomotion) {
    CTerritoryNode* home = addTerritory({0, -20, 120}, 60.0f);
    std::vector<CFish*> fish;
    for (int i = 0; i < 8; ++i) {
        DynamicString error;
        CFish* f = testsupport::makeSetUpBass({-14.0f + 4.0f * static_cast<float>(i), -10, 110}, 0.3f * i,
                                              0.1f * static_cast<float>(i + 1), error);
        ASSERT_NE(f, nullptr) << error.c_str();
        actors.push_back(f);
        f->territory = home;
        fish.push_back(f);
    }
    for (int frame = 0; frame < 300; ++frame)
        for (CFish* f : fish) {
            f->processAutonomy(1.0f / 30.0f);
            f->process(1.0f / 30.0f);
        }

    testsupport::SGoldenHash hash;
    int leaders = 0;
    float travelled = 0.0f;
    for (CFish* f : fish) {
        const CVector p = f->pos.get();
        hash.mix(p.x);
        hash.mix(p.y);
        hash.mix(p.z);
        hash.mix(f->orient.get().heading);
        hash.mix(f->orient.get().pitch);
        leaders += f->schoolLeader ? 1 : 0;
        travelled += std::fabs(p.z - 110.0f) + std::fabs(p.x);
        EXPECT_LE(p.y, 0.0f);
        EXPECT_GE(p.y, -20.0f);
    }
    EXPECT_GE(leaders, 1);
    EXPECT_GT(travelled, 8.0f) << "the fish swam";
    EXPECT_EQ(hash.value, 4246398499u);
}
} // namespace fish_fish_ai_golden_test
