// The save banner's picture readers' fuzz harness bodies, shared by the
// libFuzzer programs and the ordinary test run, which replays the seed corpus
// through them: arbitrary bytes on the disc read as the banner's ".tga" texture
// blocks and as the icon's raw RGBA pixels. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum EBannerFuzzHarness {
    eBannerFuzzTga = 0, // the bytes are "banner.tga"
    eBannerFuzzRaw = 1, // the bytes are "icon.raw"
    kBannerFuzzHarnessCount = 2,
};
const char* bannerFuzzHarnessName(int harness);

// 0 when every check held, else a number naming the broken one.
int runBannerFuzzHarness(int harness, const uint8_t* data, size_t size);

// Pictures written by the writers, the walks' edge cases, and their damaged
// copies (the same seeds serve both harnesses).
std::vector<std::string> bannerSeedCorpus();
// Writes the seeds as files dir/banner_tga/seed-<n> and dir/banner_raw/seed-<n>.
void writeBannerSeedCorpus(const std::string& dir);

} // namespace testsupport
