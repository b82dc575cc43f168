// Buoys: floating markers held near where they were placed by a soft tether,
// running an effect and a sound while a player is near. The race buoys, the
// markers of fishing hot spots and the base of the drifting props.
#pragma once

#include "actors/boxactor.h"
#include "game/FxData.h"
#include "game/SfxData.h"

class CBuoy : public CBoxActor {
public:
    // The pull home inside the free drifting range, per foot.
    static constexpr float kHomePull = 0.05f;
    // Drag against the buoy's motion, per foot per second.
    static constexpr float kDrag = 0.15f;
    // A hot-spot marker's pitch and bank limit (15 degrees).
    static constexpr float kMarkerTilt = 0.2618f;

    CBuoy();
    ~CBuoy() override = default;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBuoy; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    // --- added virtual operations, in slot order ----------------------------------------
    // Whether a hero is within the activation radius.
    virtual bool CheckShouldEffectsBeActive();
    virtual void setIsHotSpotMarker(bool on) { hotSpotMarker = on; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------------
    bool effectsActive = false;
    float activationRadius = 10.0f; // feet
    bool enableSound = false;
    bool enableParticles = false;
    float freeDriftRange = 3.5f; // feet
    bool showOnRadar = false;    // read by the race map
    const char* effectName = "fx_water_buoy.pyl";
    const char* soundName = "motorboat_accel";
    FxData effect{"fx_water_buoy.pyl", "ThisShouldntMatter"};
    SFxData sound{""};
    CVector homePosition{0.0f, 0.0f, 0.0f};
    bool hotSpotMarker = false;

protected:
    // The tether home and the drag, as external forces on the body.
    void applyTetherAndDrag();
    void processEffects();
};
