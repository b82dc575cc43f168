// Fuzz harness bodies and seeds of the save banner's picture readers.

#include "fuzz/harnesses/banner_fuzz.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/save_writers.h"

#include "platform/nand.h"

#include <cstring>

namespace testsupport {

namespace {

// The banner's picture and the icon, as the banner asks for them.
constexpr int kBannerWidth = 192, kBannerHeight = 64;
constexpr int kIconWidth = 48, kIconHeight = 48;
// Two bytes a pixel: 192 x 64 gives 24,576 bytes for the banner, and 48 x 48 gives 4,608 for the
// icon.
constexpr int kBannerBytes = kBannerWidth * kBannerHeight * 2;
constexpr int kIconBytes = kIconWidth * kIconHeight * 2;
constexpr int kGuard = 64;
constexpr uint8_t kUntouched = 0xA5;

// Packs a different pattern into each byte, so swapped channels or axes show. At x = 2, y = 1 the
// result is 0x0A0506FF. Within the icon the largest product is 47 * 5 = 235, which still fits its
// byte.
uint32_t gradient(int x, int y) {
    return uint32_t(x * 5) << 24 | uint32_t(y * 5) << 16 | uint32_t((x + y) * 2) << 8 |
           ((x ^ y) & 1 ? 0xFF : 0);
}

} // namespace

const char* bannerFuzzHarnessName(int harness) {
    return harness == eBannerFuzzTga ? "banner_tga" : "banner_raw";
}

int runBannerFuzzHarness(int harness, const uint8_t* data, size_t size) {
    const bool tga = harness == eBannerFuzzTga;
    const char* name = tga ? "banner.tga" : "icon.raw";
    if (!mountFuzzDisc({{name, std::string(reinterpret_cast<const char*>(data), size)}})) return 10;
    static uint8_t destination[kBannerBytes + kGuard];
    // The buffer is static, so the fill must be renewed or bytes from the last input would look
    // like an overrun.
    std::memset(destination, kUntouched, sizeof destination);
    const int want = tga ? kBannerBytes : kIconBytes;
    const int result = tga ? getTgaTexData(name, destination, want)
                           : getARGBTexData(name, kIconWidth, kIconHeight, destination);
    // Both readers may refuse with -1, but success differs: the texture reader returns the byte
    // count, the raw reader 0.
    if (result != -1 && result != (tga ? want : 0)) return 1;
    // For the icon the check starts at byte 4,608, so the unused banner space serves as guard too.
    for (int i = want; i < static_cast<int>(sizeof destination); ++i)
        if (destination[i] != kUntouched) return 2; // written past the picture
    return 0;
}

std::vector<std::string> bannerSeedCorpus() {
    std::string texture(kBannerBytes, 0);
    for (int i = 0; i < kBannerBytes; ++i) texture[i] = static_cast<char>(i * 7);
    // Besides whole pictures there are a texture of only 100 bytes, blocks given a number that
    // differs from their data's length, and an icon one row short.
    return withDamage({
        buildTgaBlocks({{"nw4r_xxx", "skip me"}, {"nw4r_txd", texture}}),
        buildTgaBlocks({{"nw4r_txd", texture.substr(0, 100)}}),
        buildTgaBlocks({{"other", "", 4}, {"nw4r_txd", "abcdefgh"}}),
        buildTgaBlocks({{"other", "1234", 4000}, {"nw4r_txd", "abcdefgh"}}),
        buildRawImage(kIconWidth, kIconHeight, gradient),
        buildRawImage(kIconWidth, kIconHeight - 1, gradient),
        "tiny",
        "",
    });
}

void writeBannerSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "banner_tga", bannerSeedCorpus());
    writeSeedFiles(dir, "banner_raw", bannerSeedCorpus());
}

} // namespace testsupport
