// Fuzz harness body and seeds of the character info reader.

#include "fuzz/harnesses/character_info_fuzz.h"

#include "animation/character_info.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/skeletal_writers.h"

namespace testsupport {

// Loads the bytes into a CCharacterInfo without materials and returns the number of the first
// check that fails, or 0. A refused file must carry a message and leave no variants behind; an
// accepted one has its name, its rules and each variant's part queries gone over. The seeds come
// from the writer, so the reader also meets well-formed files and damaged copies of them.
int runCharacterInfoFuzzHarness(const uint8_t* data, size_t size) {
    CCharacterInfo info;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    bool badVersion = false;
    if (!info.loadBinaryChecked(in, error, &badVersion, false)) {
        if (!error.c_str()[0]) return 1; // a failure always says why
        return info.variantCount == 0 ? 0 : 2;
    }
    // The name array must end in a zero byte, or reading it as a C string could run past the
    // array.
    if (info.name[CCharacterInfo::kNameSize - 1] != 0) return 3;
    for (int v = 0; v < info.variantCount; ++v) {
        const CCharacterInfoVariant* variant = info.getVariant(v);
        if (!variant) return 4;
        // Starts one below the first part and ends one past the last: with 3 parts, p runs from -1
        // to 3. The answers are dropped, as the point is that out-of-range parts can be asked
        // about.
        for (int p = -1; p <= variant->parts.count; ++p) {
            variant->getParent(p);
            variant->getPartFxType(p);
            variant->getPartBleedType(p);
            variant->isDefinedPart(p);
        }
        for (const CCharacterInfoRule& rule : variant->rules)
            if (rule.partCount < 0 || (rule.partCount > 0 && !rule.parts)) return 5;
    }
    if (info.getVariant(info.variantCount)) return 6;
    return 0;
}

std::vector<std::string> characterInfoSeedCorpus() {
    CibVariant full;
    full.model = "rig.bfm";
    full.name = "Plain";
    full.parts = {{3, -1, -1, 1, 2, "root"}, {2, -1, 0, 0, 0, "spine"}, {1, -1, 1, 0, 0, "head"}};
    full.materials = {{"", "skin"}};
    full.decals = {{"", "scar"}};
    full.tags = {{"hat", "head", {"a", "bb"}}};
    full.variables = {{"v", "w", "x", "bone_head"}};
    full.rules = {{1, {0, 1}, -1}, {2, {1, 2}, -1}, {3, {2}, 0}, {4, {1}, 2}};
    full.rangeAttack = full.meleeAttack = full.chargeAttack = full.grenadeAttack = true;
    CibInfo info;
    info.name = "Fuzzed";
    info.dependencies = {"rig.max"};
    // The second variant is default-built, so one file holds a filled variant next to one with
    // nothing set.
    info.variants = {full, CibVariant{}};
    CibInfo empty;
    empty.name = std::string(100, 'n');
    return withDamage({buildCharacterInfo(info), buildCharacterInfo(empty)});
}

void writeCharacterInfoSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "character_info", characterInfoSeedCorpus());
}

} // namespace testsupport
