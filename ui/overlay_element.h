// The HUD's elements: the tree every heads-up element lives in, its four-state
// fade machine and its animated transform, opacity and colour; the generic text
// element and the skinned model glued to the camera.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/xform.h"
#include "render/light_info.h"

class CBitFont;
class CDeformableModelInstance;
class CStrList;
class CTaggedTextParser;
class String;
struct textureStruct;

// Where a text box sits against its element's screen position, across.
enum EHAlignment : int32_t {
    eHAlignLeft = 1,   // the box starts there
    eHAlignRight = 2,  // the box ends there
    eHAlignCenter = 3, // the box is centred on it
};

// The same, down the screen.
enum EVAlignment : int32_t {
    eVAlignTop = 1,
    eVAlignBottom = 2,
    eVAlignCenter = 3,
};

// One animated value: it runs from start to target while the timer counts
// down from the duration to 0; a track of duration 0 sits at its target.
template <typename T>
struct SHudTrack {
    T current;
    T start;
    T target;
    float timer;
    float duration;
};

class CHudElement {
public:
    enum EState : int32_t {
        eStateInactive = 0,
        eStateActivating = 1,
        eStateActive = 2,
        eStateDeactivating = 3,
    };

    // Every field zero but the children array: an element starts disabled
    // and inactive, wherever it is built, until its first reset.
    CHudElement();
    virtual ~CHudElement();
    CHudElement(const CHudElement&) = delete;
    CHudElement& operator=(const CHudElement&) = delete;

    // Enabled, active, every track at rest at its neutral value; then the
    // children in list order.
    virtual void reset();
    virtual void init();
    virtual void activate(float t);
    virtual void deactivate(float t);
    // Hooks called when a state begins or ends, before the new state is
    // stored.
    virtual void enter(EState state, float t);
    virtual void leave(EState state, float t);
    virtual void process(float dt);
    virtual void processInput(float dt);
    virtual void resize(float a, float b, float c, float d);
    // False at the first child that fails; the later ones are left uncached.
    virtual bool cache(String& error, CStrList& warnings);
    virtual void render();
    virtual void cleanUp();
    virtual void renderDebug(int& x, int& y);

    // The child's parent becomes this element; a child added twice is
    // processed and drawn twice.
    void addChild(CHudElement* child);
    // Activating, active and deactivating all count.
    bool isActive() const { return state != eStateInactive; }

    // Each starts a transition of its track to the target over t seconds
    // (t <= 0: at once); the current value follows at once.
    void setPosition(const CVector& target, float t);
    void setPosition(float x, float y, float t) { setPosition(CVector(x, y, 0.0f), t); }
    void setBank(float target, float t);
    void setScale(float target, float t);
    void setOpacity(float target, float t);
    // The plain fade of a state just begun: out at once when inactive, in
    // over t while activating, in at once when active, out over t while
    // deactivating.
    void fadeForState(EState state, float t);
    void setColor(unsigned int target, float t);

    float getBank() const { return bank.current; }
    float getScale() const { return scale.current; }
    float getOpacity() const { return opacity.current; }

    // Bank about the screen's z axis, then the uniform scale, then the move to
    // the position.
    CXForm getTransform() const;
    // The local transform, then the parent's local-to-screen, up to the root.
    CXForm getLocalToScreenTransform() const;
    CVector getScreenPosition() const;
    // The products of the element's own and every ancestor's values.
    float getScreenScale() const;
    float getScreenOpacity() const;

    static float interpolate(float start, float target, float timer, float duration);

    bool enabled;
    bool debugDump; // renderDebug prints the element; nothing in play sets it
    EState state;
    float stateTimer; // time left of the current fade, counting down
    float stateDuration;
    SHudTrack<CVector> position; // HUD pixels from the parent; z does not animate
    SHudTrack<float> bank;       // radians, kept in 0..2 pi
    SHudTrack<float> scale;
    SHudTrack<float> opacity;
    SHudTrack<uint32_t> color; // ARGB
    CHudElement* parent;
    Array<CHudElement*> children; // the owner's members, not owned

private:
    // Leaves the current state for the fade toward `landed`, or for `landed`
    // itself at once.
    void changeState(EState fading, EState landed, float t);
    // Recomputes every current value from its track.
    void updateCurrentValues();
};

// A tagged text placed by the element's transform: its colour is the element's,
// its opacity and size the element's screen values.
class CHudText : public CHudElement {
public:
    static constexpr int kTextSize = 256;

    void reset() override;
    void render() override;
    // A null text or font empties the text; a longer one keeps its first 255
    // characters. The box width is measured at the first text after a reset.
    virtual void setText(const char* text, CBitFont* font, EHAlignment h, EVAlignment v);
    // Lays the text out into the parser at the element's screen place; buffer
    // holds at least kTextSize characters. False when the text does not parse.
    bool parseText(CTaggedTextParser& parser, char* buffer);

    char text[kTextSize] = {};
    CBitFont* font = nullptr; // not owned
    EHAlignment hAlignment = eHAlignLeft;
    EVAlignment vAlignment = eVAlignCenter;
    uint32_t shadowColor = 0;
    float boxWidth = 0.0f; // HUD pixels: the width the text wraps and aligns in
};

// A posed skinned model drawn in front of the main camera, lit by three lights
// that turn with the camera.
class CHudDeformableModel : public CHudElement {
public:
    static constexpr int kLights = 3;

    void reset() override;
    void process(float dt) override;
    void render() override;
    virtual void setupLights(CMatrix& camera);

    void SetModelInstance(CDeformableModelInstance* instance) { model = instance; }
    // Where the model stands: the camera's position plus the camera's matrix
    // applied to the offset.
    CVector getWorldPosition(const CMatrix& camera, const CVector& cameraPosition) const;

    float fadeTime = 0.0f;                      // the fade-out when the display timer runs out
    float displayTimer = 0.0f;                  // the owner keeps the model shown by keeping it above 0
    CDeformableModelInstance* model = nullptr;  // not owned
    textureStruct* extraTexture = nullptr;      // on texture stage 14 while the model draws
    CVector offset{0.0f, 0.0f, 0.0f};           // in the main camera's frame
    CEulerAngles orientation{0.0f, 0.0f, 0.0f}; // relative to the main camera
    CBasicLightInfo lights[kLights];
};
