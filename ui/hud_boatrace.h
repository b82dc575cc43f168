// The boat race's radar minimap at the right edge of the screen, and the
// speedometer dial in the top-right corner while the player drives a boat.
#pragma once

#include "core/qearray.h"
#include "entity/entity_ref.h"
#include "render/texture.h"
#include "ui/overlay_element.h"

class CActor;
class CBuoy;

// One screen polygon centred on (x, y) of the safe area, w by h of it, white,
// banked by `bank` radians about its centre; with a texture the whole
// texture, without one plain; alpha blending.
void drawCentered2DMaterialRect(float x, float y, float w, float h, textureStruct* tex, float bank);

class HUDMiniMapBoatRace : public CHudElement {
public:
    static constexpr float kRange = 500.0f;    // feet from the centre to the map's edge
    static constexpr float kShownShare = 0.8f; // markers within this share of the range
    static constexpr float kMapTop = 0.21f, kMapBottom = 0.40f;

    ~HUDMiniMapBoatRace() override;
    void reset() override;
    // Activating gathers the level's other boats, the start line's two "_"
    // buoys and the buoys shown on the radar.
    void enter(EState state, float t) override;
    bool cache(String& error, CStrList& warnings) override;
    void render() override;
    void cleanUp() override {}

    // Gathered as the map activates; each reads null once its actor is
    // deleted, and is then left off the map.
    Array<TEntityRef<CActor>> boats;
    Array<TEntityRef<CBuoy>> buoys;
    TEntityRef<CBuoy> startBuoyA;
    TEntityRef<CBuoy> startBuoyB;
    textureStruct playerMarkerTexture = {0, 0, "equipment\\RACEMAP_PLAYER_DIFF.tga"};
    textureStruct buoyMarkerTexture = {0, 0, "equipment\\RACEMAP_BUOY_DIFF.tga"};
    textureStruct npcMarkerTexture = {0, 0, "equipment\\RACEMAP_NPC_DIFF.tga"};
    textureStruct lineTexture; // the renderer's stock white texture
};

class HUDBoatSpeedometer : public CHudElement {
public:
    static constexpr float kStopDelay = 2.0f;    // seconds a stopped boat's dial stays
    static constexpr float kFadeOutStep = 0.07f; // per frame
    static constexpr float kFadeInStep = 0.2f;   // per frame

    ~HUDBoatSpeedometer() override;
    void reset() override;
    void process(float dt) override;
    bool cache(String& error, CStrList& warnings) override;
    void render() override;

    // One frame of the dial's fade at the boat's speed: a moving boat holds
    // the dial for 2 s after it stops; the fade steps once a frame.
    void stepFade(float speed, float dt);
    // The needle's turn from straight up, in degrees, at a forward speed in
    // feet per second for a boat type: 4 degrees a mile per hour from the
    // type's top speed.
    static float needleDegrees(float forwardSpeed, int boatType);

    textureStruct dialTexture = {0, 0, "ui\\speedo_new.tga"};
    textureStruct dialTexture80 = {0, 0, "ui\\speedo_new_80.tga"};
    float fade = 1.0f;      // the dial's opacity
    float stopTimer = 0.0f; // seconds left before a stopped boat's dial fades
};
