// A lake for the benchmarks that need water: a floor 20 ft down under still
// water at 0, loaded into the portal set and the water once per program.
#pragma once

#include <cstdio>
#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fish/wiiwater.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace benchsupport {

// False with a message (naming the program `who`) when it does not load.
inline bool loadStillLake(const char* who) {
    static int loaded = -1;
    if (loaded >= 0) return loaded == 1;
    loaded = 0;
    testsupport::SetDesc set;
    std::string error;
    if (!testsupport::parseSetSource("room lake -150 -150 15 20 -20 outdoor\nwater 0\n", set, error)) {
        std::fprintf(stderr, "%s: %s\n", who, error.c_str());
        return false;
    }
    const std::string setBytes = testsupport::buildSetFile(set);
    const std::string waterBytes = testsupport::buildWaterFile(
        testsupport::makeWater(1, 4, 0.1f, [](int, int, int) { return int8_t(0); }));
    CInStreamMemory setIn(setBytes.data(), static_cast<int>(setBytes.size()));
    CInStreamMemory waterIn(waterBytes.data(), static_cast<int>(waterBytes.size()));
    DynamicString message;
    bool fatal = false;
    if (!gPortalSet->loadBstFromStream(setIn, message, fatal) || !gPortalSet->finishedLoading(message) ||
        !gWater->loadBinary(waterIn, message, "lake.wdf")) {
        std::fprintf(stderr, "%s: %s\n", who, message.c_str() ? message.c_str() : "no lake");
        return false;
    }
    gWater->enabled = true;
    loaded = 1;
    return true;
}

} // namespace benchsupport
