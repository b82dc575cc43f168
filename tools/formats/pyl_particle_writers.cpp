// The own keys of the particle modules, by file version.

#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_renderer_writers.h"

#include <algorithm>

namespace testsupport {

namespace {
// Builds the key lists that belong to each kind of particle module, leaving out or renaming keys
// to suit the file version asked for, and puts them together into whole effects. An effect holds
// variables and modules in two lists and refers to both by index: a key such as lifetime names a
// variable by its place, and a system names its children by theirs. Adding to either list at the
// end keeps the existing indices valid, while inserting or reordering breaks them. The names below
// are in the order of the offsets given to pylParticleSystemKeys.
const char* const kAttribNames[] = {"position",
                                    "velocity",
                                    "initialSize",
                                    "currentSize",
                                    "age",
                                    "lifetime",
                                    "orientation",
                                    "rotationRate",
                                    "color",
                                    "initialAnimationFrame",
                                    "currentAnimationFrame",
                                    "childEffectHandle",
                                    "deformableModelInstance",
                                    "previousPosition"};
} // namespace

// Offsets pair with the attribute names by position. A memory size of 40 with count 3 and offsets
// 0, 12, 24 puts position at 0, velocity at 12 and initialSize at 24. The count goes inside the
// attribOffset block, ahead of the offsets.
std::vector<PylEntry> pylParticleSystemKeys(int memorySize, int attribCount,
                                            const std::vector<int>& offsets) {
    std::vector<PylEntry> block{pylProp("attribCount", pylInt(attribCount))};
    for (int i = 0; i < attribCount; ++i) {
        // Beyond the table the writer repeats the last name: a reader must stop first.
        const char* name = kAttribNames[i < 14 ? i : 13];
        // An attribute with no offset given is written as -1, so the list may be shorter than
        // attribCount; offsets past the count are ignored.
        block.push_back(pylProp(name, pylInt(i < static_cast<int>(offsets.size()) ? offsets[i] : -1)));
    }
    return {pylProp("particleMemorySize", pylInt(memorySize)), pylBlock("attribOffset", block)};
}

std::vector<PylEntry> pylEmitterKeys(const PylEmitterKeys& k, int version) {
    std::vector<PylEntry> e{pylProp("initVelFromNormal", pylBool(k.initVelFromNormal)),
                            pylProp("initialSpeed", pylInt(k.initialSpeed)),
                            pylProp("emissionRate", pylInt(k.emissionRate))};
    // Below version 7 the three burst settings are dropped without notice, so a test that sets
    // them needs version 7 or later.
    if (version >= 7) {
        e.push_back(pylProp("randomBursts", pylBool(k.randomBursts)));
        e.push_back(pylProp("particlePerBurst", pylInt(k.particlePerBurst)));
        e.push_back(pylProp("timeBetweenBursts", pylInt(k.timeBetweenBursts)));
    }
    return e;
}

// The number is an index into the effect's variables, not the value itself: in the spray effect
// lifetime is 1, which leads to the variable "life" with 0.25.
std::vector<PylEntry> pylVariableKey(const std::string& tag, int variable) {
    return {pylProp(tag, pylInt(variable))};
}

std::vector<PylEntry> pylInitialSizeKeys(int version, bool useAspectRatio, int aspectRatio, int sizeX,
                                         int sizeY) {
    std::vector<PylEntry> e;
    // Before version 16 the aspect ratio arguments have no effect and just the two sizes are
    // written.
    if (version >= 16) {
        e.push_back(pylProp("useAspectRatio", pylBool(useAspectRatio)));
        e.push_back(pylProp("aspectRatio", pylInt(aspectRatio)));
    }
    e.push_back(pylProp("initialSizeX", pylInt(sizeX)));
    e.push_back(pylProp("initialSizeY", pylInt(sizeY)));
    return e;
}

// The same argument is written in three ways by version. With relativeTo = 2 and variance = 5,
// version 30 writes relativeTo 2, version 12 writes fromInitVel true, version 10 writes
// fromInitVel true and variance 5, and version 5 writes the orientation alone.
std::vector<PylEntry> pylInitialOrientationKeys(int version, int orientation, int relativeTo, int variance) {
    std::vector<PylEntry> e{pylProp("initialOrientation", pylInt(orientation))};
    if (version >= 30) {
        e.push_back(pylProp("relativeTo", pylInt(relativeTo)));
    } else if (version >= 6) {
        // The older key is a flag, so any relativeTo other than 2 becomes false and the difference
        // between those values is lost.
        e.push_back(pylProp("fromInitVel", pylBool(relativeTo == 2)));
        if (version < 12) e.push_back(pylProp("variance", pylInt(variance)));
    }
    return e;
}

std::vector<PylEntry> pylDragKeys(int intensity, int type) {
    return {pylProp("dragIntensity", pylInt(intensity)), pylProp("dragType", pylInt(type))};
}

std::vector<PylEntry> pylAttractionKeys(int intensity, int type) {
    return {pylProp("attractionIntensity", pylInt(intensity)), pylProp("attractionType", pylInt(type))};
}

std::vector<PylEntry> pylSizeMultiplierKeys(int sizeX, int sizeY, int sizeZ) {
    return {pylProp("sizeX", pylInt(sizeX)), pylProp("sizeY", pylInt(sizeY)),
            pylProp("sizeZ", pylInt(sizeZ))};
}

std::vector<PylEntry> pylColorModuleKeys(int type, const std::vector<PylColorKey>& keys) {
    return {pylProp("Color", pylColorCurve(type, keys))};
}

std::vector<PylEntry> pylAnimatedTextureKeys(int version, int mode, float framesPerSecond, int frames,
                                             bool blend, int initialFrame) {
    std::vector<PylEntry> e{pylProp("mode", pylInt(mode)),
                            pylProp("framesPerSecond", pylFloat(framesPerSecond)),
                            pylProp("numberOfFrames", pylInt(frames))};
    // The blend key sits between the frame count and the initial frame, so it is added here and
    // not at the end.
    if (version >= 12) e.push_back(pylProp("blendBetweenFrames", pylBool(blend)));
    e.push_back(pylProp("initialAnimationFrame", pylInt(initialFrame)));
    return e;
}

std::vector<PylEntry> pylMetaEffectKeys(int version, const std::string& childEffect, int spawnAtLifetimePct,
                                        bool attached) {
    std::vector<PylEntry> e{pylProp("childEffect", childEffect)};
    // Before version 18 the child effect's name is the sole key, and the other two arguments are
    // ignored.
    if (version >= 18) {
        e.push_back(pylProp("spawnAtLifetimePct", pylInt(spawnAtLifetimePct)));
        e.push_back(pylProp("attached", pylBool(attached)));
    }
    return e;
}

namespace {
// Shared by the plane and the general collision modules. The caller decides whether the effect
// name is written, since that depends on the version for planes alone.
std::vector<PylEntry> collisionKeys(const PylCollisionKeys& k, bool withName) {
    std::vector<PylEntry> e{pylProp("killOnCollide", pylBool(k.killOnCollide)),
                            pylProp("splitCor", pylBool(k.splitCor)), pylProp("cor", pylInt(k.cor)),
                            pylProp("perpCor", pylInt(k.perpCor)), pylProp("paraCor", pylInt(k.paraCor))};
    if (withName) e.push_back(pylProp("collideEffectName", k.collideEffectName));
    return e;
}
} // namespace

// The ground keys come before the shared ones. Version 29 adds positionOnGround, version 31
// groundOffset as well, and the effect name is present from version 13.
std::vector<PylEntry> pylCollisionPlaneKeys(const PylCollisionKeys& k, int version) {
    std::vector<PylEntry> e;
    if (version >= 29) e.push_back(pylProp("positionOnGround", pylBool(k.positionOnGround)));
    if (version >= 31) e.push_back(pylProp("groundOffset", pylFloat(k.groundOffset)));
    // The range-for keeps the returned temporary alive for the whole loop, so its entries can be
    // moved out.
    for (PylEntry& x : collisionKeys(k, version >= 13)) e.push_back(std::move(x));
    return e;
}

std::vector<PylEntry> pylCollisionKeys(const PylCollisionKeys& k) {
    return collisionKeys(k, true);
}

std::vector<PylEntry> pylSoundEffectKeys(const std::string& soundName) {
    return {pylProp("soundName", soundName)};
}

// Two changes of format meet here at different versions: the bone layout changes at 27 and the
// model reference at 28. Version 27 therefore writes dfmInstance together with the nested bone
// blocks.
std::vector<PylEntry> pylSkeletalEmitterKeys(int version, const std::string& modelName, int boneCount,
                                             const std::vector<PylSkeletalBone>& bones, float spacing,
                                             const std::string& dfmInstance) {
    std::vector<PylEntry> e;
    // Before version 28 no bone count is written, though boneCount still sets how many bone keys
    // follow.
    if (version < 28) {
        e.push_back(pylProp("dfmInstance", dfmInstance));
    } else {
        e.push_back(pylProp("modelName", modelName));
        e.push_back(pylProp("boneCount", pylInt(boneCount)));
    }
    // Bones missing from the list get the default values, so boneCount = 3 with one bone given
    // writes that bone and two defaults. Bones past the count are not written.
    auto bone = [&](size_t i) { return i < bones.size() ? bones[i] : PylSkeletalBone{}; };
    // A negative count writes no bones, and the clamp stops it from turning into a huge size_t.
    // From version 28 the boneCount key still carries the negative number.
    const size_t n = static_cast<size_t>(boneCount < 0 ? 0 : boneCount);
    // The flat layout groups keys by kind, not by bone. Two bones give activeBone_0, activeBone_1,
    // boneRadius_0, boneRadius_1 and then particleSpacing; density has no key here.
    if (version < 27) {
        for (size_t i = 0; i < n; ++i)
            e.push_back(pylProp("activeBone_" + std::to_string(i), pylBool(bone(i).active)));
        for (size_t i = 0; i < n; ++i)
            e.push_back(pylProp("boneRadius_" + std::to_string(i), pylFloat(bone(i).radius)));
        e.push_back(pylProp("particleSpacing", pylFloat(spacing)));
        return e;
    }
    for (size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        // The index is repeated in the key names inside each block. In this layout density is
        // written per bone and the spacing argument is unused.
        e.push_back(pylBlock("bone_" + k, {pylProp("activeBone_" + k, pylBool(bone(i).active)),
                                           pylProp("boneRadius_" + k, pylFloat(bone(i).radius)),
                                           pylProp("boneDensity_" + k, pylFloat(bone(i).density))}));
    }
    return e;
}

// Variables: 0 the float 30, 1 the vector (0, -10, 0), 2 the colour
// 0x80FF0000, 3 the float 2. Module 0 is the particle system holding every
// other module; the root holds it.
PylEffect pylParticleEffect(int version) {
    PylEffect e;
    e.version = version;
    e.variables = {
        {"rate", 2, {pylProp("name", "rate"), pylProp("value", "30")}},
        {"gravity", 13, {pylProp("name", "gravity"), pylProp("value", pylVector(0, -10, 0))}},
        {"tint", 28, {pylProp("name", "tint"), pylProp("value", pylColor(0x80FF0000u))}},
        {"two", 2, {pylProp("name", "two"), pylProp("value", "2")}},
    };
    // These numbers are variable indices: the rate is variable 0, the float 30, and both burst
    // settings use variable 3, the float 2. The burst keys reach the file from version 7 on.
    PylEmitterKeys emitter;
    emitter.emissionRate = 0;
    emitter.randomBursts = true;
    emitter.particlePerBurst = 3;
    emitter.timeBetweenBursts = 3;
    // Each pair is a module type and its own keys. The list position becomes the module's index,
    // so the system must stay first and the emitter second for the lines below.
    const std::vector<std::pair<int, std::vector<PylEntry>>> modules = {
        {1, pylParticleSystemKeys(40, 3, {0, 12, 24})},
        {2, pylEmitterKeys(emitter, version)},
        {3, pylVariableKey("initialVelocity", 1)},
        {4, pylInitialSizeKeys(version, true, 3, 3, -3)},
        {5, pylInitialOrientationKeys(version, -5, 2)},
        {6, pylVariableKey("initialRotationRate", -5)},
        {7, pylVariableKey("initialColor", 2)},
        {8, pylVariableKey("lifetime", 3)},
        {9, pylVariableKey("acceleration", 1)},
        {10, pylDragKeys(-3, 1)},
        {11, pylAttractionKeys(-2, 2)},
        {12, pylSizeMultiplierKeys(-3, 3, -3)},
        {13, pylColorModuleKeys(1, {{0, 1, 1, 1, 1}, {1, 0, 1, 0, 0}})},
        {14, pylAnimatedTextureKeys(version, 2, 12.5f, 6, true, -2)},
    };
    for (size_t i = 0; i < modules.size(); ++i) {
        PylModule m{"m" + std::to_string(i), modules[i].first, {}, modules[i].second};
        // The name is stored both on the module and among its common keys, so the two must be set
        // together.
        m.keys.name = m.name;
        e.modules.push_back(m);
    }
    e.modules[1].keys.shapeType = 1; // a sphere
    e.modules[1].keys.shapeData = {pylProp("surfaceOnly", "0"), pylProp("thickness", "0"),
                                   pylProp("radius", "1"), pylProp("hemisphere", "0")};
    // The system takes each later module as a child, here 1 to 13, so a module added to the list
    // above is attached without further change.
    for (int i = 1; i < static_cast<int>(modules.size()); ++i) e.modules[0].keys.children.push_back(i);
    e.root.name = "root";
    e.root.children = {0};
    return e;
}

std::string buildPylSprayEffect(int version) {
    return buildPylEffect(buildPylSprayEffectDesc(version));
}

// The smallest spray: a system with an emitter and a lifetime module, and no renderer. The
// functions below add to it and count on the system being module 0. Variable 0 is the rate, 10,
// and variable 1 the life, 0.25.
PylEffect buildPylSprayEffectDesc(int version) {
    PylEffect e;
    e.version = version;
    e.variables = {{"rate", 2, {pylProp("name", "rate"), pylProp("value", "10")}},
                   {"life", 2, {pylProp("name", "life"), pylProp("value", "0.25")}}};
    PylEmitterKeys emitter;
    emitter.initVelFromNormal = false;
    emitter.emissionRate = 0;
    PylModule system{"system", 1, {}, pylParticleSystemKeys()};
    system.keys.name = "system";
    // These are places in e.modules as it is filled below: 1 is the emitter and 2 the lifetime.
    system.keys.children = {1, 2};
    PylModule emit{"emit", 2, {}, pylEmitterKeys(emitter, version)};
    emit.keys.name = "emit";
    PylModule lifetime{"lifetime", 8, {}, pylVariableKey("lifetime", 1)};
    lifetime.keys.name = "lifetime";
    e.modules = {system, emit, lifetime};
    e.root.name = "root";
    e.root.children = {0};
    return e;
}

std::string buildPylDrawnSprayEffect(int version) {
    PylEffect e = buildPylSprayEffectDesc(version);
    PylModule quad{"quad", 16, {}, pylQuadRendererKeys({}, version)};
    quad.keys.name = "quad";
    e.modules.push_back(quad);
    // The index is taken after the push, so it is that of the new module: the spray has three
    // modules, the quad becomes 3 and the system's children are 1, 2 and 3.
    e.modules[0].keys.children.push_back(static_cast<int>(e.modules.size()) - 1);
    return buildPylEffect(e);
}

std::vector<std::string> gameEffectNames() {
    std::vector<std::string> names = {
        // the boat's wake
        "fx_water_tail.pyl", "fx_water_tail_spray.pyl", "fx_water_tail_reverse.pyl", "fx_water_cut.pyl",
        "fx_water_cut_shadow.pyl", "fx_water_boat_motor.pyl", "fx_water_cut_slow.pyl",
        "fx_water_boat_idle.pyl", "fx_water_boat_ripple.pyl",
        // the angler's prizes and casting scores
        "fx_unlock_lures.pyl", "fx_unlock_giftcard.pyl", "fx_unlock_reputation.pyl",
        "fx_water_splash_fish.pyl", "fx_ring_score.pyl",
        // the lure and the buoy
        "fx_water_lure_splash.pyl", "fx_water_lure_surface_splash.pyl",
        "fx_water_lure_surface_splash_close.pyl", "fx_water_lure_popper_splash_close.pyl",
        "fx_water_buoy.pyl",
        // under the water
        "fx_water_bubbles_submerge.pyl", "fx_water_beams.pyl", "fx_water_debris.pyl",
        "Minnows_school_silver.pyl",
        // the fish
        "fx_fish_fight.pyl", "fx_water_fish_trail.pyl", "fx_item_unlock.pyl", "fx_unlock_fishtrail.pyl",
        "fx_unlock_legendary.pyl", "fx_fish_pullout.pyl", "fx_water_fish_disturbance_trail.pyl",
        "fx_fish_jump.pyl",
        // the animals' splash as they dive
        "fx_water_alligator_sink.pyl"};
    // Gives one name for each score, from fx_Points_5.pyl to fx_Points_60.pyl. The returned list
    // keeps this grouped order and is not sorted.
    for (const int points : {5, 10, 15, 20, 30, 45, 60})
        names.push_back("fx_Points_" + std::to_string(points) + ".pyl");
    return names;
}

std::string buildPylTintedSprayEffect(uint32_t argb, int version) {
    PylEffect e = buildPylSprayEffectDesc(version);
    e.variables.push_back({"tint", 28, {pylProp("name", "tint"), pylProp("value", pylColor(argb))}});
    // Taken after the push, so it is the tint's own place: the spray has two variables and the
    // tint becomes 2.
    const int tint = static_cast<int>(e.variables.size()) - 1;
    PylModule colour{"colour", 7, {}, pylVariableKey("initialColor", tint)};
    colour.keys.name = "colour";
    PylModule quad{"quad", 16, {}, pylQuadRendererKeys({}, version)};
    quad.keys.name = "quad";
    // The loop runs over copies, so growing e.modules cannot invalidate m. The colour module
    // becomes 3 and the quad 4, and each is attached to the system as it is added.
    for (const PylModule& m : {colour, quad}) {
        e.modules.push_back(m);
        e.modules[0].keys.children.push_back(static_cast<int>(e.modules.size()) - 1);
    }
    return buildPylEffect(e);
}

std::vector<std::pair<std::string, std::string>> gameEffectFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    // The effect is built once and its bytes are copied to each name, so the files differ in name
    // alone.
    const std::string drawn = buildPylTintedSprayEffect(kGameEffectTint);
    for (const std::string& name : gameEffectNames()) files.push_back({"fx\\" + name, drawn});
    // Pairs sort by path, character by character: fx_Points_10.pyl comes before fx_Points_5.pyl,
    // and capitals come before small letters.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace testsupport
