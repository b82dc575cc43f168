// Light bulbs: a placed dynamic light handed to the light queue every frame,
// with an animated gobo, a flicker between an on and an off colour, a pivot
// that leans towards the actors it follows, a link to the sky's lightning and
// an optional model whose "light_on" and "light_off" parts follow its state.
#pragma once

#include <cstdint>

#include "entity/actor.h"
#include "render/light_info.h"
#include "render/model.h"
#include "render/texture.h"

class CWriter;

class CLiteBulb : public CActor {
public:
    static constexpr int kMaxGoboFrames = 32;
    static constexpr int kMaxInfluences = 10;

    CLiteBulb();
    ~CLiteBulb() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CLiteBulb; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool writeText(CWriter& writer, String& error) override;
    // The extra tags first ("goboCount", "goboList_%d" below the count read so
    // far, "lightInfo.lightMode" and four floats of the light), then the base's.
    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo&) override { return false; }
    CModelInstance* getModelInstancePtr() override { return hasModel() ? &modelInstance : nullptr; }

    void activate(bool on);
    // Shows the on part and hides the off part when on, the reverse otherwise.
    void updateModelState(bool on);
    void advanceGobo(float dt);
    // Queues the light for the next frame while it is on.
    void checkAddLightToSet();
    // Per channel a + t (b - a), truncated towards zero and clamped to 0..255.
    static unsigned lerpARGB(unsigned a, unsigned b, float t);

    bool hasModel() const { return modelInstance.getModelName()[0] != 0; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------------
    CDynamicLightInfo lightInfo;
    textureStruct falloffTex;
    uint32_t onRGB = 0x808080;
    float onIntensity = 1.0f;
    bool isOn = true;
    int32_t goboCount = 1; // frames of goboList in use, 0 to kMaxGoboFrames
    textureStruct goboList[kMaxGoboFrames];
    float goboFPS = 10.0f;
    bool connectToLightning = false;
    float goboTime = 0.0f; // in frames, within [0, goboCount)
    CModelInstance modelInstance;
    int32_t collisionFlag = 0;
    int32_t groundType = 0; // kept with the level; nothing depends on it
    int32_t onPart = -1, offPart = -1;
    bool modelHasOnOffParts = false;
    bool useFlicker = false;
    uint32_t offRGB = 0;
    float offIntensity = 1.0f;
    bool interpolateFlicker = false;
    float minFlickerOnTime = 0.05f, maxFlickerOnTime = 0.25f;
    float minFlickerOffTime = 0.05f, maxFlickerOffTime = 0.25f;
    bool flickerOn = true;
    float flickerPhaseLength = 0.0f; // seconds
    float flickerTimer = 0.0f;       // seconds left of the phase
    float heightOffset = 50.0f;      // feet of the pivot above the influence centre
    float deltaMultiplier = 10.0f;
    CEntityHandle<CActor> hActor[kMaxInfluences];
    // The influences that resolved at set-up, held by handle so that one the
    // game deletes drops out instead of being read.
    int32_t influencedCount = 0;
    CEntityHandle<CActor> influenced[kMaxInfluences];
    CVector influenceCentre{0.0f, 0.0f, 0.0f};
    CEulerAngles restAngles{0.0f, 0.0f, 0.0f};

private:
    // The mean world centre of the influences still alive; false for none.
    bool influencesCentre(CVector& centre) const;
    void setBoxByLightType();
};
