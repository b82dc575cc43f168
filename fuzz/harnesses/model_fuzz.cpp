// Fuzz harness bodies and seeds of the material and model readers.

#include "fuzz/harnesses/model_fuzz.h"

#include <cstring>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "render/material.h"
#include "tools/formats/model_writers.h"

namespace testsupport {

namespace {

// A read name always ends inside its field.
bool terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

} // namespace

int runMaterialFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    CMaterial m;
    DynamicString error;
    if (!m.loadBinaryChecked(in, error)) return (!error.c_str() || !error.c_str()[0]) ? 1 : 0;
    for (int s = 0; s < CMaterialGen2::kTextureSlots; ++s)
        if (!terminated(m.getTexture(s)->name, sizeof(m.getTexture(s)->name))) return 2;
    if (m.textureTransform.keyCount < 0 || m.textureTransform.keyCount > C2DTransform::kMaxKeys) return 3;
    float matrix[8];
    m.textureTransform.computeTransform(0.5f, matrix);
    return in.tell() <= static_cast<int>(size) ? 0 : 4;
}

int runModelFuzzHarness(int harness, const uint8_t* data, size_t size) {
    switch (harness) {
    case eModelFuzzMaterial:
        return runMaterialFuzzHarness(data, size);
    default:
        return 0;
    }
}

std::vector<std::string> materialSeedCorpus() {
    std::vector<std::string> files;
    MtbMaterial plain;
    files.push_back(buildMtb(plain));
    MtbMaterial full;
    full.dependencies = {"art\\a.tif", "materials\\a.mat"};
    full.diffuse[0] = "a.tga";
    full.specular[1] = "b.tga";
    full.emboss[2] = "c.tga";
    full.transformFlags = 0x1F;
    full.columns = 4;
    full.rows = 2;
    full.keys = {{1, 0.0f}, {3, 0.5f}, {7, 1.0f}};
    files.push_back(buildMtb(full));
    MtbMaterial zeroGrid = full;
    zeroGrid.columns = 0;
    zeroGrid.rows = -3;
    files.push_back(buildMtb(zeroGrid));
    MtbMaterial manyKeys = full;
    manyKeys.keyCountAdjust = 1 << 20;
    files.push_back(buildMtb(manyKeys));
    MtbMaterial unterminated;
    unterminated.terminateNames = false;
    files.push_back(buildMtb(unterminated));
    files.push_back("");
    return withDamage(files);
}

void writeMaterialSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "material", materialSeedCorpus());
}

} // namespace testsupport
