// The fish finder: the hand-held device of the fishing levels, a square screen
// in the HUD's bottom-left corner showing a GPS map of the lake around the
// player's angler or, from a boat, a sonar view of the bottom and the fish
// beside it. Two controls open, switch and close it.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qearray.h"
#include "render/texture.h"
#include "ui/overlay_element.h"

class CHUDPoly;
class CMaterial;

// One fish spawner of the level as the device shows it.
struct fishSpawnerInfo {
    CVector position;          // the territory node's, else the spawner's own
    int32_t initialSpawnCount; // "m_initSpawnCount"
    int32_t maxSpawns;         // "numSpawnsBeforeStop"
    float radius;              // the territory's wander radius, 0 without one
};

class HUDFishFinder : public CHudElement {
public:
    static constexpr int kDepthSamples = 100;
    // The map material's name, prefix and set name together, stays below this.
    static constexpr int kMapNameLimit = 40;

    HUDFishFinder() = default;
    ~HUDFishFinder() override;

    // The base's reset, then off at once; disabled in menu levels.
    void reset() override;
    // Entering active runs the level's "showObjective" and holds the live-well
    // window up with the map; entering deactivating lets it go. Every entry
    // then resets the element's tracks.
    void enter(EState state, float t) override;
    // The map's window around the angler, the slide, the sonar picture.
    void process(float dt) override;
    // The two controls: see the device's control table.
    void processInput(float dt) override;
    // The nine textures (fatal when missing) and the lake's map material.
    bool cache(String& error, CStrList& warnings) override;
    void render() override;
    void cleanUp() override;

    void turnOn();
    void turnOff();
    // Draws the sonar picture into special render texture 4.
    void renderSonarViewToRenderTexture();
    // Each draws into the inner screen (x0, y0)-(x1, y1), in 2-D units.
    void renderSonarView(float x0, float y0, float x1, float y1);
    void renderGPSView(float x0, float y0, float x1, float y1, float uLeft, float vTop, float uRight,
                       float vBottom);
    void renderFishSpawners(float x0, float y0, float x1, float y1);
    // Where a world position falls on the shown map, 0..1 across and down
    // (+z is up on the map).
    void WorldCoordsToScreenUV(CVector pos, float& u, float& v);

    bool sonarMode = false;
    CVector startPosition{0.0f, 0.0f, 0.0f}; // the angler's set-up writes it
    Array<fishSpawnerInfo> spawners;
    CMaterial* mapMaterial = nullptr;
    CVector mapMin{0.0f, 0.0f, 0.0f}, mapMax{0.0f, 0.0f, 0.0f};
    bool wideMap = false;
    float showProgress = 0.0f; // 0 hidden .. 1 shown
    float transitionTime = 1.0f;
    textureStruct frameTexture;
    textureStruct northTexture;
    textureStruct fishIconTexture;
    textureStruct waterTempLabelTexture;
    textureStruct depthArrowTexture;
    textureStruct startMarkerTexture;
    textureStruct edgeArrowTexture;
    textureStruct spawnerMarkerTexture;
    textureStruct boatTexture;
    float depthProfile[kDepthSamples] = {};

    // Set while a debug key opened or switched the device; cleared once
    // neither key is held.
    static bool _keyboardDebounced;
};

// The fish icon's picture without its margins: u 0..0.875, v 0.03125..0.96875,
// the polygon shrunk to match.
void correctFishTextureUVs(CHUDPoly& poly);
// Debug keyboard key 2 or 3 held.
bool anyKeyboardKeyPressedFishFinder();
