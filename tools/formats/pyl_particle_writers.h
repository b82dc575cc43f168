// The own keys of the particle system and its emitter, initial-value and
// over-life modules, by file version, as entries of a module description
// (PylModule::own). Variable fields are variable indices: -2 the constant 0,
// -3 the constant 1, -4 the zero vector, -5 zero angles, -6 white.
#pragma once

#include "tools/formats/pyl_writers.h"

#include <string>
#include <vector>

namespace testsupport {

// "particleMemorySize" and the "attribOffset" block: attribCount, then the
// first attribCount offsets (-1 where offsets runs out).
std::vector<PylEntry> pylParticleSystemKeys(int memorySize = 0, int attribCount = 14,
                                            const std::vector<int>& offsets = {});

struct PylEmitterKeys {
    bool initVelFromNormal = true;
    int initialSpeed = -3, emissionRate = -3;
    bool randomBursts = false; // the burst keys are written from version 7
    int particlePerBurst = -3, timeBetweenBursts = -3;
};
std::vector<PylEntry> pylEmitterKeys(const PylEmitterKeys& k, int version);

// One variable key (initial velocity, rotation rate, colour, lifetime, acceleration).
std::vector<PylEntry> pylVariableKey(const std::string& tag, int variable);
// "useAspectRatio" and "aspectRatio" from version 16, then the two sizes.
std::vector<PylEntry> pylInitialSizeKeys(int version, bool useAspectRatio, int aspectRatio, int sizeX,
                                         int sizeY);
// "initialOrientation", then by version: nothing below 6, "fromInitVel" and
// "variance" to 11, "fromInitVel" to 29, "relativeTo" from 30 (fromInitVel is
// written true for relativeTo 2).
std::vector<PylEntry> pylInitialOrientationKeys(int version, int orientation, int relativeTo,
                                                int variance = -5);
// Drag and attraction: the intensity variable and the type.
std::vector<PylEntry> pylDragKeys(int intensity, int type);
std::vector<PylEntry> pylAttractionKeys(int intensity, int type);
std::vector<PylEntry> pylSizeMultiplierKeys(int sizeX, int sizeY, int sizeZ);
std::vector<PylEntry> pylColorModuleKeys(int type, const std::vector<PylColorKey>& keys);
// "blendBetweenFrames" from version 12.
std::vector<PylEntry> pylAnimatedTextureKeys(int version, int mode, float framesPerSecond, int frames,
                                             bool blend, int initialFrame);

// "childEffect"; from version 18 "spawnAtLifetimePct" and "attached".
std::vector<PylEntry> pylMetaEffectKeys(int version, const std::string& childEffect,
                                        int spawnAtLifetimePct = -2, bool attached = true);

struct PylCollisionKeys {
    bool positionOnGround = false; // the plane's, from version 29
    float groundOffset = 0;        // the plane's, from version 31
    bool killOnCollide = false, splitCor = false;
    int cor = -3, perpCor = -3, paraCor = -3;
    std::string collideEffectName; // the plane's from version 13
};
// The collision plane's keys (type 19) by version.
std::vector<PylEntry> pylCollisionPlaneKeys(const PylCollisionKeys& k, int version);
// The collision module's keys (type 23).
std::vector<PylEntry> pylCollisionKeys(const PylCollisionKeys& k);

struct PylSkeletalBone {
    bool active = false;
    float radius = 1.0f, density = 10.0f;
};
// Below 28 a "dfmInstance" property (its text as given), from 28 "modelName"
// and "boneCount"; below 27 the bones' flags, then radii, then
// "particleSpacing"; from 27 one block per bone.
std::vector<PylEntry> pylSkeletalEmitterKeys(int version, const std::string& modelName, int boneCount,
                                             const std::vector<PylSkeletalBone>& bones, float spacing = 0.1f,
                                             const std::string& dfmInstance = "0");

// A particle effect of every module built here: variables 0 the float 30,
// 1 the vector (0, -10, 0), 2 the colour 0x80FF0000, 3 the float 2; module 0
// the particle system holding modules 1-13 (types 2-14: a sphere emitter in
// bursts of 2 every 2 s, lifetimes of 2 s), the root holding it.
PylEffect pylParticleEffect(int version);

// A typical small effect: a particle system of an emitter (10 a second from
// the effect's origin) and a lifetime (0.25 s).
std::string buildPylSprayEffect(int version = 32);

} // namespace testsupport
