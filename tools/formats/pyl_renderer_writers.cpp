// The own keys of the renderer modules, by file version.

#include "tools/formats/pyl_renderer_writers.h"
#include "tools/formats/pyl_particle_writers.h"

namespace testsupport {

// Turns renderer settings into the ordered key lists that a module description carries in
// PylModule::own, and assembles a sample effect around them. Nothing reaches a file here:
// buildPylEffect later writes the lists as they stand, after the module's common keys. Push order
// is therefore file order, and the version passed in must equal the effect's own version, because
// the writer doesn't filter these entries. The version checks are independent thresholds, so
// version 20 gives a quad "roundNormals" and "pivotPos" but no "lightingMode".
std::vector<PylEntry> pylQuadRendererKeys(const PylQuadRendererKeys& k, int version) {
    std::vector<PylEntry> e;
    if (version >= 17) {
        e.push_back(pylProp("billboardAxis", pylInt(k.billboardAxis)));
        e.push_back(pylProp("billboardStyle", pylInt(k.billboardStyle)));
    }
    e.push_back(pylProp("blendMode", pylInt(k.blendMode)));
    // The older key is only a flag, so sortType 2 comes out as "1" and the exact mode is lost.
    // writeZBuffer has no key below 23 and is dropped.
    if (version < 23) {
        e.push_back(pylProp("sortParticles", pylBool(k.sortType != 0)));
    } else {
        e.push_back(pylProp("sortType", pylInt(k.sortType)));
        e.push_back(pylProp("writeZBuffer", pylBool(k.writeZBuffer)));
    }
    e.push_back(pylProp("texture", k.texture));
    e.push_back(pylProp("useMaterial", pylBool(k.useMaterial)));
    e.push_back(pylProp("materialName", k.materialName));
    if (version >= 5) e.push_back(pylProp("roundNormals", pylBool(k.roundNormals)));
    if (version >= 19) e.push_back(pylProp("pivotPos", pylInt(k.pivotPos)));
    if (version >= 24) e.push_back(pylProp("lightingMode", pylInt(k.lightingMode)));
    return e;
}

// Only "lightingMode" depends on the version. vRepeat is written as a literal float, while vOffset
// is a variable index and so goes through pylInt.
std::vector<PylEntry> pylStripRendererKeys(const PylStripRendererKeys& k, int version) {
    std::vector<PylEntry> e{pylProp("orientStyle", pylInt(k.orientStyle)),
                            pylProp("blendMode", pylInt(k.blendMode)),
                            pylProp("texture", k.texture),
                            pylProp("useMaterial", pylBool(k.useMaterial)),
                            pylProp("materialName", k.materialName),
                            pylProp("vRepeat", pylFloat(k.vRepeat)),
                            pylProp("vOffset", pylInt(k.vOffset))};
    if (version >= 24) e.push_back(pylProp("lightingMode", pylInt(k.lightingMode)));
    return e;
}

std::vector<PylEntry> pylModelRendererKeys(const std::string& model, int version, int pivotPos,
                                           int lightingMode) {
    // Arguments the version has no key for are ignored: at version 18 the list is "modelInstance"
    // alone, whatever pivotPos and lightingMode hold.
    std::vector<PylEntry> e{pylProp("modelInstance", model)};
    if (version >= 19) e.push_back(pylProp("pivotPos", pylInt(pivotPos)));
    if (version >= 24) e.push_back(pylProp("lightingMode", pylInt(lightingMode)));
    return e;
}

std::vector<PylEntry> pylDeformableModelRendererKeys(const std::string& model, const std::string& animName,
                                                     int version, int pivotPos, int lightingMode) {
    std::vector<PylEntry> e{pylProp("dfmInstance", model), pylProp("animName", animName)};
    if (version >= 19) e.push_back(pylProp("pivotPos", pylInt(pivotPos)));
    if (version >= 24) e.push_back(pylProp("lightingMode", pylInt(lightingMode)));
    return e;
}

PylEffect pylRendererEffect(int version) {
    PylEffect e;
    e.version = version;
    // This becomes variable 0, the index that the lifetime module's key below refers to.
    e.variables = {{"two", 2, {pylProp("name", "two"), pylProp("value", "2")}}};
    PylEmitterKeys emitter;
    PylQuadRendererKeys quad;
    quad.sortType = 1;
    quad.billboardAxis = 1;
    e.modules = {{"system", 1, {}, pylParticleSystemKeys()},
                 {"emitter", 2, {}, pylEmitterKeys(emitter, version)},
                 {"lifetime", 8, {}, pylVariableKey("lifetime", 0)},
                 {"quad", 16, {}, pylQuadRendererKeys(quad, version)},
                 {"strip", 17, {}, pylStripRendererKeys({}, version)},
                 {"model", 20, {}, pylModelRendererKeys("pebble", version)},
                 {"skinned", 21, {}, pylDeformableModelRendererKeys("minnow.bfm", "swim", version)}};
    // The effect writer puts out a module's name twice, from PylModule::name in the declarations
    // and from keys.name in its data block; copying it keeps the two equal.
    for (PylModule& m : e.modules) m.keys.name = m.name;
    // Children are positions in e.modules, so adding or moving a module above means renumbering
    // here.
    e.modules[0].keys.children = {1, 2, 3, 4, 5, 6};
    e.root.name = "root";
    e.root.children = {0};
    return e;
}

} // namespace testsupport
