// The own keys of the renderer modules (quad, strip, model), by file version,
// as entries of a module description (PylModule::own). Variable fields are
// variable indices: -2 the constant 0, -4 the zero vector.
#pragma once

#include "tools/formats/pyl_writers.h"

#include <string>
#include <vector>

namespace testsupport {

struct PylQuadRendererKeys {
    int billboardAxis = 0, billboardStyle = 0; // written from version 17
    int blendMode = 0;
    int sortType = 0;          // below version 23 written as "sortParticles" (true for any non-zero)
    bool writeZBuffer = false; // from version 23
    std::string texture = "white.tga";
    bool useMaterial = false;
    std::string materialName = "fx_default";
    bool roundNormals = false; // from version 5
    int pivotPos = -4;         // from version 19
    int lightingMode = 0;      // from version 24
};
std::vector<PylEntry> pylQuadRendererKeys(const PylQuadRendererKeys& k, int version);

struct PylStripRendererKeys {
    int orientStyle = 0, blendMode = 0;
    std::string texture = "white.tga";
    bool useMaterial = false;
    std::string materialName = "fx_default";
    float vRepeat = 1.0f;
    int vOffset = -2;
    int lightingMode = 0; // from version 24
};
std::vector<PylEntry> pylStripRendererKeys(const PylStripRendererKeys& k, int version);

// "modelInstance" (the model's name), then "pivotPos" from 19 and "lightingMode" from 24.
std::vector<PylEntry> pylModelRendererKeys(const std::string& model, int version, int pivotPos = -4,
                                           int lightingMode = 0);

// "dfmInstance" (the skinned model's name), "animName", then "pivotPos" from 19
// and "lightingMode" from 24.
std::vector<PylEntry> pylDeformableModelRendererKeys(const std::string& model, const std::string& animName,
                                                     int version, int pivotPos = -4, int lightingMode = 0);

// An effect of one particle system, with an emitter, a lifetime of 2 s and the
// four renderers (quad, strip, model, skinned model), as the given version writes them.
PylEffect pylRendererEffect(int version);

} // namespace testsupport
