// The game's script globals: the wind functions reach the one wind.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/qestring.h"
#include "entity/veska.h"
#include "fish/windsim.h"
#include "game/game_globals.h"
#include "tests/support/veska_assembler.h"

namespace game_game_globals_test {
namespace {

// The wind is one global object, so the fixture copies it whole before a test and writes it back
// afterwards.
class GameGlobalsScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        GameGlobals::initClass_IMPL();
        saved = aWindSim;
    }
    void TearDown() override {
        aWindSim = saved;
        VeskaTestVM::TearDown();
    }
    // Arguments are passed as raw 32-bit words, so a float goes in as its bit pattern, not as a
    // rounded integer.
    static uint32_t f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    }
    CWindSim saved;
};

TEST_F(GameGlobalsScript, TheWindFunctionsSetTheGlobalWind) {
    DynamicString error;
    // Starts from direction 0.5 and speed 3, values that differ from those set below.
    gWindSim->set(0.5f, 3.0f);

    // The arguments are median and deviation. The current speed moves to the new median at once,
    // from 3 to 10, while the direction keeps its 0.5.
    uint32_t speed[] = {f(10.0f), f(2.0f)};
    ASSERT_EQ(callVeskaExport("void setWindSpeedRange(float,float)", speed, error), 0) << error.c_str();
    EXPECT_EQ(gWindSim->speedMedian, 10.0f);
    EXPECT_EQ(gWindSim->speedDeviation, 2.0f);
    EXPECT_EQ(gWindSim->getWindSpeed(), 10.0f);
    EXPECT_EQ(gWindSim->direction, 0.5f);

    // The same rule for the direction: it jumps to 1.25, and the speed stays at 10.
    uint32_t direction[] = {f(1.25f), f(0.5f)};
    ASSERT_EQ(callVeskaExport("void setWindDirRange(float,float)", direction, error), 0) << error.c_str();
    EXPECT_EQ(gWindSim->directionMedian, 1.25f);
    EXPECT_EQ(gWindSim->directionDeviation, 0.5f);
    EXPECT_EQ(gWindSim->getWindDir(), 1.25f);
    EXPECT_EQ(gWindSim->getWindSpeed(), 10.0f);

    uint32_t instability[] = {f(0.75f)};
    ASSERT_EQ(callVeskaExport("void setWindInstability(float)", instability, error), 0) << error.c_str();
    EXPECT_EQ(gWindSim->instability, 0.75f);
}

} // namespace
} // namespace game_game_globals_test
