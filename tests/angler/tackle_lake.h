// A small lake for the tackle's tests, built in code: a floor 20 ft down over
// 300 ft square, a shore east of it (x 150 to 250, z -150 to -50) whose ground
// lies 2 ft above the water, and
// flat water at 0. Loaded into the world and the water for the fixture's life.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fish/wiiwater.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace testsupport {

class TackleLake : public testing::Test {
protected:
    void SetUp() override {
        gWater = &ourWater;
        gPortalSet->unload();
        ourWater.kill();
        SetDesc set;
        std::string text;
        ASSERT_TRUE(parseSetSource("room lake -150 -150 15 20 -20 outdoor\n"
                                   "room shore 150 -150 5 20 2 outdoor\n"
                                   "water 0\n",
                                   set, text))
            << text;
        const std::string bytes = buildSetFile(set);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        bool fatal = false;
        ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error))
            << error.c_str();
        const std::string water =
            buildWaterFile(makeWater(1, 4, 0.1f, [](int, int, int) { return int8_t(0); }));
        CInStreamMemory waterIn(water.data(), static_cast<int>(water.size()));
        ASSERT_TRUE(ourWater.loadBinary(waterIn, error, "lake.wdf")) << error.c_str();
        ourWater.enabled = true;
        ourWater.setHeight(0);
    }
    void TearDown() override {
        gPortalSet->unload();
        ourWater.kill();
    }
};

} // namespace testsupport
