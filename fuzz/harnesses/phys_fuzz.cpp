// Fuzz harness body and seeds of the physics object definition file.

#include "fuzz/harnesses/phys_fuzz.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "physics/physics_object_def.h"
#include "tools/formats/phys_writers.h"

namespace testsupport {

namespace {

// The range is half open, so -1 fails here; a caller that lets an index mean "none" has to test
// for that case itself.
bool inside(int32_t index, int32_t count) {
    return index >= 0 && index < count;
}

} // namespace

int runPhysFileFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    CPhysicsFile file;
    DynamicString error;
    bool fatal = false;
    // A read can succeed and still raise the fatal flag, so the two results are tested apart: a
    // refusal ends the run on its message, and a flag left set after a success is a broken check.
    const bool ok = file.readBinary(in, error, fatal);
    if (!ok) return error.c_str() && error.c_str()[0] ? 0 : 1;
    if (fatal) return 2;
    // These checks come before the box pass because it follows the same indices; one out of range
    // then ends in a return code, not in a read outside an array.
    for (const CPhysicsObjectGibSet& set : file.gibSets)
        for (const SPhysicsObjectGib& g : set.gibs)
            if (!inside(g.modelIndex, file.models.count)) return 3;
    for (const CPhysicsObjectDefinition& d : file.definitions) {
        if (!inside(d.propertiesIndex, file.properties.count)) return 4;
        for (const CPhysicsObjectComponent& c : d.components) {
            // The count is checked before the loop that uses it as its limit, so the loop stays
            // inside the component's neighbour array.
            if (c.neighbourCount < 0 || c.neighbourCount > CPhysicsObjectComponent::kMaxNeighbours) return 5;
            for (int k = 0; k < c.neighbourCount; ++k)
                if (!inside(c.neighbours[k], d.components.count)) return 6;
            // A null pointer means no chunk; any other must point at an element between the file's
            // first definition and its last.
            if (c.chunkDefinition &&
                (c.chunkDefinition < file.definitions.begin() || c.chunkDefinition >= file.definitions.end()))
                return 7;
        }
        for (const CPhysicsObjectRenderPart& p : d.renderParts)
            if (!inside(p.logicalPartIndex, d.logicalParts.count) || !inside(p.modelIndex, file.models.count))
                return 8;
        // Only the upper bound of the model index is tested, so a negative one passes: the crate's
        // second collision part has -1 and a shape of its own.
        for (const CPhysicsObjectCollisionPart& p : d.collisionParts)
            if (!inside(p.logicalPartIndex, d.logicalParts.count) || p.modelIndex >= file.models.count)
                return 9;
    }
    // The box pass reads every part by its indices (no model is loaded here).
    file.computeBoundingBoxes();
    return 0;
}

std::vector<std::string> physFileSeedCorpus() {
    PhysFileSpec crate;
    crate.models = {"crate.smf", "crate_gibs.smf"};
    crate.gibSets = {{{1, 0}, {1, 1}, {1, 0}}};
    PhysDefinitionRecord lid;
    lid.name = "crate_lid";
    lid.components = {{.type = 2, .hitPoints = 5}};
    lid.logicalParts = {{.type = 1, .componentIndex = 0, .mass = {.mass = 2}}};
    lid.renderParts = {{0, 0, 1}};
    lid.collisionParts = {{.logicalPartIndex = 0, .modelIndex = 0, .geom = {.kind = 1}}};
    PhysDefinitionRecord body;
    body.name = "crate";
    body.components = {{.type = 1, .hitPoints = 20, .neighbours = {1}},
                       {.type = 2, .chunkDefinition = "crate_lid", .gibSetIndex = 0, .neighbours = {0}}};
    body.logicalParts = {{.type = 5, .componentIndex = -1}, {.type = 3, .componentIndex = 1, .stage = 0}};
    body.renderParts = {{0, 0, 0}, {1, 0, 1}};
    body.collisionParts = {
        {.logicalPartIndex = 0, .modelIndex = 0, .collisionPartHandle = 2, .geom = {.kind = 6}},
        {.logicalPartIndex = 1, .modelIndex = -1, .geom = {.kind = 3}}};
    body.gibSetIndex = 0;
    // The order matters: the lid is definition 0 and the body definition 1, the one changed below.
    crate.definitions = {lid, body};
    crate.properties = {{.breakSound = "crate_break", .gibEffect = "fx_splinters", .effectName = "fx_dust"}};
    PhysFileSpec tooMany = crate;
    // Declares 28 neighbours, one more than the 27 allowed, on a component that lists a single
    // one.
    tooMany.definitions[1].components[0].neighbourCountOverride = 28;
    return withDamage({buildPhysFile(crate), buildPhysFile(PhysFileSpec{}), buildPhysFile(tooMany)});
}

void writePhysFileSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "phys_file", physFileSeedCorpus());
}

} // namespace testsupport
