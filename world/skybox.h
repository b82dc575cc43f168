// The sky box: up to 50 layers read with the set, re-initialised, faded and
// animated every frame, the sky's orientation and a lightning flash.
#pragma once

#include <cstdint>

#include "core/addr32.h"
#include "core/dirmat.h"
#include "world/skybase.h"

class CInStream;
class String;

class CSkyBox {
public:
    static constexpr int kMaxLayers = 50;

    CSkyBox() = default;
    // The layers live in the engine heap, which may be gone at exit: the set's
    // unload frees them.
    ~CSkyBox() = default;
    CSkyBox(const CSkyBox&) = delete;
    CSkyBox& operator=(const CSkyBox&) = delete;

    // Every slot emptied, the angles, sky settings and lightning zeroed.
    void reset();
    void freeMemory() { reset(); }
    // The set file's block: the layers, the moon (handed to the set) and the
    // sky setting of each slot. False, with the reason, only when the block
    // runs past the stream; layers that fail are removed (allLayersLoaded).
    bool loadChecked(CInStream& in, String& error);
    // Whether the block was read and every layer in it made.
    bool LoadBinary(CInStream& in);
    // Every layer in use re-initialised and shown again.
    void reinit();
    // Every layer in use cached: textures, materials, models.
    void cache();
    // Drops the model references of the layers that draw models.
    void invalidateModels();
    void process(float dt);
    // The layers of that room sky setting around the camera, turned by the
    // sky's angles, then the lightning flash over the whole screen.
    void draw(int skySetting);
    // Target angles; with slam the current ones too.
    void setAngles(float pitch, float bank, float heading, bool slam);
    // A flash of the three phases (seconds).
    void setLightning(float attack, float sustain, float decay);

    SkyBoxLayerInfo* GetLayer(int slot) const;
    int GetLayerType(int slot) const;
    // Keeps a layer of the same type; otherwise replaces the slot's layer. False
    // for a slot outside 0 to 49 or when no layer stands there afterwards.
    bool SetLayerType(int slot, int type);
    bool isEmpty() const;

    // The script class and its global, then its methods.
    static void initClass();
    static void initClass_IMPL();

    SkyBoxLayerInfo* layers[kMaxLayers] = {};
    CEulerAngles targetAngles{0, 0, 0};
    CEulerAngles currentAngles{0, 0, 0};
    float lightningTime = 0.0f;
    float lightningAttack = 0.0f, lightningSustain = 0.0f, lightningDecay = 0.0f;
    float lightningLevel = 0.0f;
    int32_t layerSkySetting[kMaxLayers] = {};
    bool allLayersLoaded = true; // the last block made every layer it named
};

extern CSkyBox the_SkyBox;
extern CSkyBox* gSkyBox;
// Whether the sky is drawn at all (a debugging switch, on at start).
extern bool gRenderSkyBox;
// The script's view of gSkyBox: a 32-bit address, set when the class is
// registered.
extern Ptr32<CSkyBox> gSkyBoxScript;
