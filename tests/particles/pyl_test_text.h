// Helpers of the particle tests: a text read through the property reader, the
// shared random generator seeded and replayed, and an effect to own variables.
#pragma once

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_variables.h"

#include <cfloat>
#include <cstdint>
#include <string>

namespace pyltest {

// A text and a reader over it.
struct TextSource {
    explicit TextSource(std::string t)
        : text(std::move(t)), in(text.data(), static_cast<int>(text.size())), reader(in) {}
    std::string text;
    CInStreamMemory in;
    CReader reader;
};

// Seeds the shared generator (and clears the Gaussian's saved half) for one
// test, and puts both back after it.
struct SeededRandom {
    explicit SeededRandom(uint32_t seed) : saved(gRandomNumber), savedGaussian(saveLast) {
        gRandomNumber = seed;
        saveLast = FLT_MAX;
    }
    ~SeededRandom() {
        gRandomNumber = saved;
        saveLast = savedGaussian;
    }
    uint32_t saved;
    float savedGaussian;
};

// The file version the readers consult, for one scope.
struct VersionScope {
    explicit VersionScope(int v) : saved(readingPylVersion) { readingPylVersion = v; }
    ~VersionScope() { readingPylVersion = saved; }
    int saved;
};

// A whole effect text read into the effect; the reading version is put back after.
inline bool readEffectText(CEffect& effect, const std::string& text, String& error) {
    VersionScope keep(readingPylVersion);
    TextSource src(text);
    return effect.readText(src.reader, error);
}

// The generator's sequence replayed apart from the engine, for expectations.
struct Replay {
    explicit Replay(uint32_t s) : state(s) {}
    uint32_t next() {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return state;
    }
    float unit() { return static_cast<float>(next()) * (1.0f / 2147483648.0f); }
    float signedUnit() { return static_cast<float>(next()) * (1.0f / 1073741824.0f) - 1.0f; }
    uint32_t state;
};

} // namespace pyltest
