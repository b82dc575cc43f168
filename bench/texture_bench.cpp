// Texture name lookup among 2,000 cached textures: a handle whose slot index
// still holds its texture, and a stale handle that must search the table by
// name, each against a case-insensitive hash map keyed by the same names.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "tools/formats/texture_writers.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Below the 2,048 passed to initTexture, so the whole set is meant to stay cached at once.
constexpr int kTextures = 2000;
constexpr int kLookups = 256; // spread over the table, so no one slot stays hot

std::vector<textureStruct> sHandles;

// The reference: the usual hash map of lower-cased names to slots.
struct SLowerHash {
    size_t operator()(const std::string& s) const {
        // Each character is lowered before it is mixed in, so names that differ only in case hash
        // alike. SLowerEqual calls such names equal, and the map needs equal keys to have equal
        // hashes.
        size_t h = 1469598103934665603ull;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) *
                1099511628211ull;
        return h;
    }
};
struct SLowerEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        // Equal lengths are settled first, so the loop below can index b by a's length.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};
std::unordered_map<std::string, int, SLowerHash, SLowerEqual> sReference;

bool cacheTable() {
    APImode = 0; // software copies: the lookup is the same with a back end
    initTexture(2048);
    testsupport::TexFile f;
    f.type = 3, f.width = 4, f.height = 4;
    f.data = testsupport::texDataOfSize(3, 4, 4, 0);
    // One file image serves every texture. Each pass reads it through a fresh stream, so the
    // entries differ only in name.
    const std::string bytes = testsupport::buildTexFile(f);
    for (int i = 0; i < kTextures; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "art\\lake\\shore_%04d.tga", i);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        if (!cacheOptimizedTexture(name, false, in)) return false;
        textureStruct t;
        t.setName(name);
        SAPITextureFormat format{};
        // This lookup runs before the handle is stored, so both sHandles and sReference keep the
        // slot index it leaves in t.
        if (CMini3D::getTextureFormat(&t, &format) != 1) return false;
        sHandles.push_back(t);
        sReference.emplace(name, t.slotIndex);
    }
    return true;
}

int lookupIndex(int i) {
    // 997 shares no factor with 2,000, so the 256 lookups hit 256 different textures: i = 0, 1, 2,
    // 3 gives 0, 997, 1994, 991.
    return (i * 997) % kTextures;
}

void lookups(benchmark::State& state, bool stale) {
    SAPITextureFormat format{};
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            // A reference, not a copy: whatever a lookup writes into the handle is still there on
            // the next pass.
            textureStruct& t = sHandles[static_cast<size_t>(lookupIndex(i))];
            // Cleared before every lookup, not once up front, because a successful search may
            // leave the handle with a valid index again.
            if (stale) t.slotIndex = 0;
            found += CMini3D::getTextureFormat(&t, &format);
        }
    }
    // Each success adds 1, so 10 iterations must total 2,560.
    if (found != static_cast<int>(state.iterations()) * kLookups)
        state.SkipWithError("a texture was not found");
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_lookupByIndex(benchmark::State& state) {
    lookups(state, false);
}
BENCHMARK(BM_lookupByIndex);

void BM_lookupBySearch(benchmark::State& state) {
    lookups(state, true);
}
BENCHMARK(BM_lookupBySearch);

void BM_referenceHashLookup(benchmark::State& state) {
    std::vector<std::string> names;
    // The names are copied out before the timed loop, so building strings is not part of the
    // measured time.
    for (const textureStruct& t : sHandles) names.emplace_back(t.name);
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            auto it = sReference.find(names[static_cast<size_t>(lookupIndex(i))]);
            // The end test comes first, so a miss is never dereferenced. A hit counts only with a
            // slot index above 0.
            found += it != sReference.end() && it->second > 0;
            benchmark::DoNotOptimize(it);
        }
    }
    if (found != static_cast<int>(state.iterations()) * kLookups) state.SkipWithError("a name was not found");
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_referenceHashLookup);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    // The benchmarks index sHandles without a bounds check, so the table must be complete before
    // any of them runs.
    if (!cacheTable()) {
        std::fprintf(stderr, "could not cache the textures\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names passed here must match the registered benchmark functions, and the run must
    // already have gone through this reporter.
    reporter.printRatio(
        "texture lookup by a handle's slot index among 2,000 (engine) / hash map by name (reference)",
        "BM_lookupByIndex", "BM_referenceHashLookup");
    reporter.printRatio(
        "texture lookup of a stale handle, searched by name among 2,000 (engine) / hash map by "
        "name (reference)",
        "BM_lookupBySearch", "BM_referenceHashLookup");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
