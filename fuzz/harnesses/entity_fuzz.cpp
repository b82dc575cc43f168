// Fuzz harness bodies and seeds of the entity readers.

#include "fuzz/harnesses/entity_fuzz.h"

#include <memory>
#include <string>

#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "fuzz/harnesses/entity_fixture.h"
#include "fuzz/harnesses/fuzz_seeds.h"

namespace testsupport {

namespace {

// Feeds arbitrary bytes to a test entity, either as a property block or as a class-type
// expression, and turns a broken promise into a nonzero status. Both routes share one class
// registration and use a fresh entity for every input, and input refused with a message still
// counts as 0. The seed functions pick a table by the same harness number, which also indexes
// these names.
const char* const kHarnessNames[] = {"entity_block", "class_type_expression"};

const char* const kBlockSeeds[] = {
    "<CTestEntity>\n"
    "\tint = -12\n"
    "\tunsigned = 4000000000\n"
    "\tfloat = 1.5\n"
    "\tbool = 1\n"
    "\tcstring = short text\n"
    "\tstring = a longer line of text\n"
    "\tvector = 1, 2, 3\n"
    "\tangles = 90, 45, -30\n"
    "\tcommand = doSomething\n"
    "\tcondition = TRUE\n"
    "\tmodel = boat.mdl\n"
    "\tskinned = angler.bfm\n"
    "\ttexture = water.tex\n"
    "\tunknownTag = skipped\n"
    "\t<Nested>\n"
    "\t\tinner = 1\n"
    "\t</Nested>\n"
    "\tstring = <first line\n"
    "second line>\n"
    "</CTestEntity>\n",
    "<E>\nint = not a number\n</E>\n",
    "<E>\ncstring = 0123456789abcdefghijklmnop\n</E>\n",
    "<E>\n</E>\n",
};

const char* const kExpressionSeeds[] = {
    "CTestEntity",
    "CEntity & !CActor",
    "(A | B) && ~(C || *)",
    "C_Actor",
    "((((x))))",
    "!!!!*",
    "A |",
    "(",
    "  ",
    "A B C",
    "_leading",
};

} // namespace

int runEntityFuzzHarness(int harness, const uint8_t* data, size_t size) {
    registerTestEntityClasses();
    // In the engine heap: a libFuzzer program's own stack lies above 4 GB.
    std::unique_ptr<CTestEntity> owned(new CTestEntity);
    CTestEntity& entity = *owned;
    if (harness == eEntityFuzzPropertyBlock) {
        CInStreamMemory in(data, static_cast<int>(size));
        CReader reader(in);
        FastString error;
        // Text that opens no block is an ordinary rejection, so it ends with 0 before the entity
        // reads anything.
        if (!reader.beginBlock(nullptr, error)) return 0;
        const bool ok = entity.readText(reader, error);
        // A failed read always says why.
        if (!ok && (!error.c_str() || !*error.c_str())) return 1;
        return 0;
    }
    // The input carries no terminator of its own, so it is copied; a zero byte inside it ends the
    // expression early for both calls below.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool matches = entity.isOfType(text.c_str());
    // Checked one way only, since a valid expression need not match this entity.
    const bool valid = gActorClassRegistry->isValidClassTypeExp(text.c_str());
    // Whatever matches parsed without error.
    if (matches && !valid) return 2;
    return 0;
}

std::vector<std::string> entityFuzzSeedCorpus(int harness) {
    std::vector<std::string> seeds;
    if (harness == eEntityFuzzPropertyBlock)
        for (const char* s : kBlockSeeds) seeds.push_back(s);
    else
        for (const char* s : kExpressionSeeds) seeds.push_back(s);
    return withDamage(seeds);
}

void writeEntityFuzzSeedCorpus(const std::string& dir) {
    // The bound must equal the number of names, or a harness goes unwritten or the array is
    // overrun.
    for (int h = 0; h < 2; ++h) writeSeedFiles(dir, kHarnessNames[h], entityFuzzSeedCorpus(h));
}

} // namespace testsupport
