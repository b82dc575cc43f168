// The own keys of the particle modules, by file version.

#include "tools/formats/pyl_particle_writers.h"

#include <algorithm>

namespace testsupport {

namespace {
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

std::vector<PylEntry> pylParticleSystemKeys(int memorySize, int attribCount,
                                            const std::vector<int>& offsets) {
    std::vector<PylEntry> block{pylProp("attribCount", pylInt(attribCount))};
    for (int i = 0; i < attribCount; ++i) {
        // Beyond the table the writer repeats the last name: a reader must stop first.
        const char* name = kAttribNames[i < 14 ? i : 13];
        block.push_back(pylProp(name, pylInt(i < static_cast<int>(offsets.size()) ? offsets[i] : -1)));
    }
    return {pylProp("particleMemorySize", pylInt(memorySize)), pylBlock("attribOffset", block)};
}

std::vector<PylEntry> pylEmitterKeys(const PylEmitterKeys& k, int version) {
    std::vector<PylEntry> e{pylProp("initVelFromNormal", pylBool(k.initVelFromNormal)),
                            pylProp("initialSpeed", pylInt(k.initialSpeed)),
                            pylProp("emissionRate", pylInt(k.emissionRate))};
    if (version >= 7) {
        e.push_back(pylProp("randomBursts", pylBool(k.randomBursts)));
        e.push_back(pylProp("particlePerBurst", pylInt(k.particlePerBurst)));
        e.push_back(pylProp("timeBetweenBursts", pylInt(k.timeBetweenBursts)));
    }
    return e;
}

std::vector<PylEntry> pylVariableKey(const std::string& tag, int variable) {
    return {pylProp(tag, pylInt(variable))};
}

std::vector<PylEntry> pylInitialSizeKeys(int version, bool useAspectRatio, int aspectRatio, int sizeX,
                                         int sizeY) {
    std::vector<PylEntry> e;
    if (version >= 16) {
        e.push_back(pylProp("useAspectRatio", pylBool(useAspectRatio)));
        e.push_back(pylProp("aspectRatio", pylInt(aspectRatio)));
    }
    e.push_back(pylProp("initialSizeX", pylInt(sizeX)));
    e.push_back(pylProp("initialSizeY", pylInt(sizeY)));
    return e;
}

std::vector<PylEntry> pylInitialOrientationKeys(int version, int orientation, int relativeTo, int variance) {
    std::vector<PylEntry> e{pylProp("initialOrientation", pylInt(orientation))};
    if (version >= 30) {
        e.push_back(pylProp("relativeTo", pylInt(relativeTo)));
    } else if (version >= 6) {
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
    if (version >= 12) e.push_back(pylProp("blendBetweenFrames", pylBool(blend)));
    e.push_back(pylProp("initialAnimationFrame", pylInt(initialFrame)));
    return e;
}

std::string buildPylSprayEffect(int version) {
    PylEffect e;
    e.version = version;
    e.variables = {{"rate", 2, {pylProp("name", "rate"), pylProp("value", "10")}},
                   {"life", 2, {pylProp("name", "life"), pylProp("value", "0.25")}}};
    PylEmitterKeys emitter;
    emitter.initVelFromNormal = false;
    emitter.emissionRate = 0;
    PylModule system{"system", 1, {}, pylParticleSystemKeys()};
    system.keys.name = "system";
    system.keys.children = {1, 2};
    PylModule emit{"emit", 2, {}, pylEmitterKeys(emitter, version)};
    emit.keys.name = "emit";
    PylModule lifetime{"lifetime", 8, {}, pylVariableKey("lifetime", 1)};
    lifetime.keys.name = "lifetime";
    e.modules = {system, emit, lifetime};
    e.root.name = "root";
    e.root.children = {0};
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
        "fx_fish_jump.pyl"};
    for (const int points : {5, 10, 15, 20, 30, 45, 60})
        names.push_back("fx_Points_" + std::to_string(points) + ".pyl");
    return names;
}

std::vector<std::pair<std::string, std::string>> gameEffectFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    const std::string spray = buildPylSprayEffect();
    for (const std::string& name : gameEffectNames()) files.push_back({"fx\\" + name, spray});
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace testsupport
