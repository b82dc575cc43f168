// Fuzz harness body and seeds of the ".tex" reader.

#include "fuzz/harnesses/texture_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/texture_writers.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/vi.h"

namespace testsupport {

namespace {

// Brings up the video, the screen, the renderer and the texture table on the first call and
// returns at once on later ones, since this state is shared by all runs in the process.
void bindOnce() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    CMini3D::setAcceleration(error);
    initTexture(2048);
}

} // namespace

int runTextureFuzzHarness(const uint8_t* data, size_t size) {
    bindOnce();
    for (int backEnd = 0; backEnd < 2; ++backEnd) {
        // Selects the back end through a global, so the same bytes are loaded once under each of
        // the values 0 and 1.
        APImode = backEnd;
        CInStreamMemory in(data, static_cast<int>(size));
        const bool loaded = cacheOptimizedTexture("fuzz.tga", false, in);
        textureStruct t;
        // Must be the name given to the load above, because the format is looked up by it.
        t.setName("fuzz.tga");
        SAPITextureFormat f{};
        const int found = CMini3D::getTextureFormat(&t, &f);
        if (loaded != (found == 1)) return 1; // a failed load leaves no texture behind
        if (loaded) {
            if (f.width < 1 || f.width > 1024 || f.height < 1 || f.height > 1024) return 2;
            const STextureEntry& e = slotList[t.slotIndex];
            // The handle is checked before the next line uses it as an index into textureList;
            // both tests apply to mode 1 only.
            if (backEnd && e.hardwareHandle == 0) return 3;
            if (backEnd && textureList[e.hardwareHandle].dataSize == 0) return 4;
        }
        // Empties the texture table, so the second pass cannot find the texture of the first.
        freeAllTextures();
    }
    APImode = 1;
    return 0;
}

std::vector<std::string> textureSeedCorpus() {
    std::vector<std::string> files;
    const int types[] = {1, 2, 3, 8, 11, 17, 18, 19, 23, 24, 42, 43, 47, 50, 53};
    for (int type : types) {
        TexFile f;
        // Type 53 is written with a mip count of 0, the other types with 2.
        f.type = type, f.width = 8, f.height = 4, f.mipCount = type == 53 ? 0 : 2;
        f.data = texDataOfSize(type, f.width, f.height, f.mipCount);
        if (type == 3) f.dependencies = {"source.psd", "b"};
        files.push_back(buildTexFile(f));
    }
    TexFile big;
    // The header claims 1024 by 1024, the largest size the harness accepts, but only four bytes of
    // data follow.
    big.type = 17, big.width = 1024, big.height = 1024, big.mipCount = 10;
    big.data = "tiny";
    files.push_back(buildTexFile(big));
    TexFile odd;
    // Neither 6 nor 3 is a multiple of four or a power of two.
    odd.type = 3, odd.width = 6, odd.height = 3, odd.mipCount = 1;
    odd.data = texDataOfSize(3, 6, 3, 1);
    files.push_back(buildTexFile(odd));
    TexFile v6 = odd;
    v6.version = 6;
    files.push_back(buildTexFile(v6));
    // The 64 equal pixels fill the 8 by 8 image exactly.
    files.push_back(buildTexFromPixels(42, 8, 8, 0, std::vector<uint32_t>(64, 0xFF336699u)));
    return withDamage(files);
}

void writeTextureSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "texture", textureSeedCorpus());
}

} // namespace testsupport
