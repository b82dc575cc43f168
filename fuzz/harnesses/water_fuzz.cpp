// Fuzz harness body and seeds of the water file.

#include "fuzz/harnesses/water_fuzz.h"

#include <cmath>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fish/wiiwater.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace testsupport {

// Loads the bytes into the global water object, then samples heights and steps the animation if
// the load succeeded. A refused file must give a reason and leave no frames; an accepted one must
// have a usable grid, finite heights and a current frame in range. When several checks fail, the
// later number replaces the earlier. The water is killed on both paths, so the next input does not
// inherit its state.
int runWaterFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CWater& water = ourWater;
    gWater = &water;
    const bool ok = water.loadBinary(in, error, "fuzz.wdf");
    int status = 0;
    if (!ok && (!error.c_str() || !error.c_str()[0])) status = 1; // a failure always says why
    if (!ok && water.frameCount() != 0) status = 2;               // and keeps nothing
    if (ok) {
        const int n = water.gridSize();
        // n & (n - 1) is zero only for powers of two here: 8 & 7 is 0, while 12 & 11 is 8 and is
        // refused.
        if (water.frameCount() < 1 || n < 1 || n > CWater::kMaxGridSize || (n & (n - 1)) != 0) status = 3;
        // The surface anywhere, with the frames played round more than once.
        const uint32_t savedEnable = gPortalSet->waterEnabled;
        // Forced on while the surface is sampled; the saved value is put back after the loop.
        gPortalSet->waterEnabled = 1;
        const CVector points[] = {{0, 0, 0}, {-1.25f, 0, 7.5f}, {1e6f, 0, -1e6f}, {-333.3f, 0, 91.7f}};
        // A file of 4 frames gets 9 steps; the cap of 600 bounds the time spent on long files.
        for (int frame = 0; frame < 2 * water.frameCount() + 1 && frame < 600 && status == 0; ++frame) {
            for (const CVector& p : points)
                if (!std::isfinite(water.getDynamicHeight(&p)) && std::isfinite(CWater::pcMult)) status = 4;
            water.process(1.0f / 30.0f);
            if (water.currentFrame() < 0 || water.currentFrame() >= water.frameCount()) status = 5;
        }
        gPortalSet->waterEnabled = savedEnable;
    }
    water.kill();
    return status;
}

std::vector<std::string> waterSeedCorpus() {
    std::vector<std::string> files;
    // The remainder is 0 to 40, so heights run from -20 to 20: frame 3, row 7, column 7 gives 77 %
    // 41 - 20 = 16.
    const WaterDesc swell = makeWater(4, 8, 0.05f, [](int f, int r, int c) {
        return static_cast<int8_t>((f * 7 + r * 3 + c * 5) % 41 - 20);
    });
    files.push_back(buildWaterFile(swell));
    // The smallest grid, holding the lowest value an int8_t can take.
    files.push_back(buildWaterFile(makeWater(1, 1, 1.0f, [](int, int, int) { return int8_t(-128); })));
    files.push_back(buildWaterFile(
        makeWater(1, 128, 0.01f, [](int, int r, int c) { return static_cast<int8_t>(r ^ c); })));
    for (const WaterCorruption& c : waterCorruptions(swell)) files.push_back(buildWaterFile(c.desc));
    WaterDesc badMagic = swell;
    badMagic.magic = "WDF1";
    files.push_back(buildWaterFile(badMagic));
    WaterDesc tooBig = swell;
    // Only the declared size changes; 129 is one more than the 128 grid above and not a power of
    // two.
    tooBig.size = 129;
    files.push_back(buildWaterFile(tooBig));
    return withDamage(files);
}

void writeWaterSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "water", waterSeedCorpus());
}

} // namespace testsupport
