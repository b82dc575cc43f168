// The HUD's elements: the tree, the fade machine and the animated tracks, the
// text element and the camera-glued skinned model.

#include "ui/overlay_element.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "animation/skeleton_modelinstance.h"
#include "core/mathutil.h"
#include "game/game.h"
#include "game/gameview.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "ui/tagged_text.h"

namespace {

// The transition start shared by every track: a transition started while an
// earlier one ran continues from where it stood, so a reversal turns back
// smoothly; otherwise it starts at the current value.
template <typename T>
void startTransition(SHudTrack<T>& track, const T& target, float t) {
    // A finished track keeps its duration while its timer stands at 0, so it takes this branch
    // too: the new transition then starts at the old target with its full time.
    if (t > 0.0f && track.duration > 0.0f) {
        track.start = track.target;
        track.target = target;
        // A reversal swaps the ends, so the share still to run becomes the share already run. A
        // track from 0 to 1 over 2 s with 1.4 s left stands at 0.3; sent back to 0 over 1 s it
        // gets a timer of 0.3, and 1 + (1 - 0.3) * (0 - 1) is 0.3 again.
        track.timer = t * (1.0f - track.timer / track.duration);
        track.duration = t;
    } else {
        track.start = track.current;
        track.target = target;
        // A t of 0 or less leaves a duration that interpolate answers with the target, so the
        // change is immediate.
        track.timer = t;
        track.duration = t;
    }
}

float currentOf(const SHudTrack<float>& track) {
    return CHudElement::interpolate(track.start, track.target, track.timer, track.duration);
}

// Each of the four 8-bit channels on its own, truncated.
uint32_t currentOf(const SHudTrack<uint32_t>& track) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((track.start >> shift) & 0xFFu);
        const float b = static_cast<float>((track.target >> shift) & 0xFFu);
        // Interpolating the packed number as a whole would carry between channels. Half-way from
        // 0xFFFFFFFF to 0xFF000000 the three low channels give 127.5, cut to 127, and the result
        // is 0xFF7F7F7F.
        out |= static_cast<uint32_t>(CHudElement::interpolate(a, b, track.timer, track.duration)) << shift;
    }
    return out;
}

// Only x and y animate; z keeps the last target's.
CVector currentOf(const SHudTrack<CVector>& track) {
    return {CHudElement::interpolate(track.start.x, track.target.x, track.timer, track.duration),
            CHudElement::interpolate(track.start.y, track.target.y, track.timer, track.duration),
            track.current.z};
}

// Stopping at 0 matters: a negative timer would make interpolate run past the target.
void countDown(float& timer, float dt) {
    timer = std::max(timer - dt, 0.0f);
}

template <typename T>
void zeroTrack(SHudTrack<T>& track) {
    track = SHudTrack<T>{};
}

template <typename T>
void restTrack(SHudTrack<T>& track, const T& value) {
    track.current = track.start = track.target = value;
    track.timer = track.duration = 0.0f;
}

// A value that is neither centre nor right counts as left.
ETextAlignX toTextAlignX(EHAlignment a) {
    return a == eHAlignCenter ? eTextAlignCenter : a == eHAlignRight ? eTextAlignRight : eTextAlignLeft;
}

ETextAlignY toTextAlignY(EVAlignment a) {
    return a == eVAlignCenter ? eTextAlignMiddle : a == eVAlignBottom ? eTextAlignBottom : eTextAlignTop;
}

} // namespace

// --- the element ------------------------------------------------------------------------------

CHudElement::CHudElement() : children(0, 0, 0x7FFFFFFF) {
    // A parent processes and draws enabled children only, and process and render return at once
    // when inactive, so an element stays idle until reset. Scale and opacity are 0 here, where
    // reset makes them 1.
    enabled = false;
    debugDump = false;
    state = eStateInactive;
    stateTimer = 0.0f;
    stateDuration = 0.0f;
    zeroTrack(position);
    zeroTrack(bank);
    zeroTrack(scale);
    zeroTrack(opacity);
    zeroTrack(color);
    parent = nullptr;
}

CHudElement::~CHudElement() = default;

float CHudElement::interpolate(float start, float target, float timer, float duration) {
    if (!(duration > 0.0f)) return target;
    return start + (1.0f - timer / duration) * (target - start);
}

void CHudElement::reset() {
    enabled = true;
    debugDump = false;
    state = eStateActive;
    stateTimer = stateDuration = 0.0f;
    restTrack(position, CVector(0.0f, 0.0f, 0.0f));
    restTrack(bank, 0.0f);
    restTrack(scale, 1.0f);
    restTrack(opacity, 1.0f);
    restTrack(color, 0xFFFFFFFFu);
    // Resetting also enables and activates the whole subtree, whatever state its members were in.
    for (CHudElement* child : children) child->reset();
    debugDump = false;
}

void CHudElement::init() {
    for (CHudElement* child : children) child->init();
}

// A call while the element is active or already fading in changes nothing, so repeating it does
// not restart the fade.
void CHudElement::activate(float t) {
    if (!enabled) return;
    if (state == eStateInactive || state == eStateDeactivating)
        changeState(eStateActivating, eStateActive, t);
}

// Unlike activate this does not look at enabled, so a disabled element can still be sent out.
void CHudElement::deactivate(float t) {
    if (state == eStateActive || state == eStateActivating)
        changeState(eStateDeactivating, eStateInactive, t);
}

// A fade turned round part-way continues from the same point: a fade-in
// stopped at 30 % becomes a fade-out with 30 % of its time left. Without a
// time (or without a fade to turn round) the element lands at once.
void CHudElement::changeState(EState fading, EState landed, float t) {
    const bool turning = state == eStateActivating || state == eStateDeactivating;
    // Both hooks run while the old state is still stored, so an override that reads state sees the
    // one being left.
    leave(state, t);
    if (t > 0.0f && (!turning || stateDuration > 0.0f)) {
        const float timer = turning ? t * (1.0f - stateTimer / stateDuration) : t;
        // The hook gets the full t, not the shortened timer. An override that hands t to
        // fadeForState has it shortened in the same proportion by startTransition, so opacity and
        // state timer finish together.
        enter(fading, t);
        state = fading;
        stateTimer = timer;
        stateDuration = t;
    } else {
        // Landing at once skips the fading state: its enter hook is not called.
        enter(landed, t);
        state = landed;
        stateTimer = stateDuration = 0.0f;
    }
}

// The base hooks do nothing, so a change of state leaves the opacity alone unless an override sets
// it, for instance through fadeForState.
void CHudElement::enter(EState, float) {}

void CHudElement::leave(EState, float) {}

void CHudElement::updateCurrentValues() {
    position.current = currentOf(position);
    // The ends are interpolated as plain numbers and the result is wrapped afterwards. A turn from
    // 6 to 7 radians therefore passes 2 pi and ends at about 0.717, instead of running backwards.
    bank.current = wrap2Pi(currentOf(bank));
    scale.current = currentOf(scale);
    opacity.current = currentOf(opacity);
    color.current = currentOf(color);
}

void CHudElement::process(float dt) {
    if (state == eStateInactive) return;
    // The values come before the children, so that a child asking for its screen position while it
    // is processed gets this frame's parent transform.
    updateCurrentValues();
    for (CHudElement* child : children)
        if (child->enabled) child->process(dt);
    // The state is tested before the timers run down, so a fade ends on the
    // first frame that finds its timer at 0.
    if (state == eStateDeactivating && stateTimer <= 0.0f) {
        // The landing hook gets a time of 0, and it is called before the new state is stored, as
        // in changeState.
        enter(eStateInactive, 0.0f);
        state = eStateInactive;
    }
    if (state == eStateActivating && stateTimer <= 0.0f) {
        enter(eStateActive, 0.0f);
        state = eStateActive;
    }
    // The timers run down last, so a new transition shows its start for one frame. A fade of 0.5 s
    // at steps of 0.25 s is found at 0.5, 0.25 and 0, and lands on the third call.
    countDown(stateTimer, dt);
    countDown(position.timer, dt);
    countDown(bank.timer, dt);
    countDown(scale.timer, dt);
    countDown(opacity.timer, dt);
    countDown(color.timer, dt);
}

// Input stops at an element that is fading out, though it is still drawn. Below an element that
// takes input, disabled children are called as well, unlike in process and render.
void CHudElement::processInput(float dt) {
    if (state == eStateInactive || state == eStateDeactivating) return;
    for (CHudElement* child : children) child->processInput(dt);
}

void CHudElement::resize(float a, float b, float c, float d) {
    for (CHudElement* child : children) child->resize(a, b, c, d);
}

bool CHudElement::cache(String& error, CStrList& warnings) {
    for (CHudElement* child : children)
        if (!child->cache(error, warnings)) return false;
    return true;
}

// The base draws nothing of its own. An override that calls this first, as the text and the model
// do, draws over its children.
void CHudElement::render() {
    if (state == eStateInactive) return;
    for (CHudElement* child : children)
        if (child->enabled) child->render();
}

void CHudElement::cleanUp() {
    for (CHudElement* child : children) child->cleanUp();
}

void CHudElement::renderDebug(int& x, int& y) {
    if (debugDump && gDebugFont) {
        const CXForm l2s = getLocalToScreenTransform();
        const CVector screen = getScreenPosition();
        // Four lines of state and four rows of the local-to-screen matrix fill the eight entries;
        // the loop below draws all of them, so a new entry must also be written.
        char lines[8][160];
        std::snprintf(lines[0], sizeof lines[0], "state %d timer %.3f of %.3f", static_cast<int>(state),
                      static_cast<double>(stateTimer), static_cast<double>(stateDuration));
        std::snprintf(lines[1], sizeof lines[1], "screen %.1f %.1f local %.1f %.1f",
                      static_cast<double>(screen.x), static_cast<double>(screen.y),
                      static_cast<double>(position.current.x), static_cast<double>(position.current.y));
        std::snprintf(lines[2], sizeof lines[2], "bank %.3f scale %.3f opacity %.3f",
                      static_cast<double>(bank.current), static_cast<double>(scale.current),
                      static_cast<double>(opacity.current));
        std::snprintf(lines[3], sizeof lines[3], "colour %08X", color.current);
        for (int row = 0; row < 4; ++row)
            std::snprintf(lines[4 + row], sizeof lines[4 + row], "%.3f %.3f %.3f %.3f",
                          static_cast<double>(l2s.m[row * 4]), static_cast<double>(l2s.m[row * 4 + 1]),
                          static_cast<double>(l2s.m[row * 4 + 2]), static_cast<double>(l2s.m[row * 4 + 3]));
        const int step = static_cast<int>(static_cast<float>(gDebugFont->lineHeight) * gDebugFont->scale);
        for (const char* line : lines) {
            gDebugFont->drawText(line, static_cast<float>(x), static_cast<float>(y), 0xFFFFFFFFu, 0);
            // The caller's y moves down, so the next element that prints starts below this one.
            // Children are visited even when this element prints nothing.
            y += step;
        }
    }
    for (CHudElement* child : children) child->renderDebug(x, y);
}

// A former parent is not told: it keeps the child in its own list.
void CHudElement::addChild(CHudElement* child) {
    child->parent = this;
    children.add(child);
}

void CHudElement::setPosition(const CVector& target, float t) {
    startTransition(position, target, t);
    // The z must be stored first, because currentOf copies it from the current value instead of
    // interpolating it.
    position.current.z = target.z;
    position.current = currentOf(position);
}

void CHudElement::setBank(float target, float t) {
    startTransition(bank, target, t);
    // A target of -0.5 set at once reads back as about 5.78, and a timed turn started next runs
    // from that value.
    bank.current = wrap2Pi(currentOf(bank));
}

void CHudElement::setScale(float target, float t) {
    startTransition(scale, target, t);
    scale.current = currentOf(scale);
}

void CHudElement::setOpacity(float target, float t) {
    startTransition(opacity, target, t);
    opacity.current = currentOf(opacity);
}

// The two landed cases ignore t and leave a track of duration 0, so the next fade starts from the
// value reached and gets its full time.
void CHudElement::fadeForState(EState s, float t) {
    switch (s) {
    case eStateInactive:
        setOpacity(0.0f, 0.0f);
        break;
    case eStateActivating:
        setOpacity(1.0f, t);
        break;
    case eStateActive:
        setOpacity(1.0f, 0.0f);
        break;
    case eStateDeactivating:
        setOpacity(0.0f, t);
        break;
    }
}

void CHudElement::setColor(unsigned int target, float t) {
    startTransition(color, static_cast<uint32_t>(target), t);
    color.current = currentOf(color);
}

CXForm CHudElement::getTransform() const {
    CXForm rotation, scaling, translation;
    rotation.setupRotZ(bank.current);
    scaling.setupScale(scale.current);
    translation.setupTranslate(position.current);
    // The leftmost factor acts first, so the element's own scale and bank do not move its
    // position: with scale 2 at (100, 50), a local point (10, 0) lands on (120, 50).
    return rotation * scaling * translation;
}

CXForm CHudElement::getLocalToScreenTransform() const {
    const CXForm local = getTransform();
    // The chain is multiplied afresh on each call, so a parent's move shows without any update of
    // its children. The parent's scale applies to the child's position as well as to its size.
    return parent ? local * parent->getLocalToScreenTransform() : local;
}

CVector CHudElement::getScreenPosition() const {
    return getLocalToScreenTransform().extractTrans();
}

float CHudElement::getScreenScale() const {
    float s = scale.current;
    for (const CHudElement* e = parent; e; e = e->parent) s *= e->scale.current;
    return s;
}

// Fading a parent fades its whole subtree: 0.5 under a parent at 0.5 gives 0.25. Colour has no
// such chain.
float CHudElement::getScreenOpacity() const {
    float o = opacity.current;
    for (const CHudElement* e = parent; e; e = e->parent) o *= e->opacity.current;
    return o;
}

// --- the text element ---------------------------------------------------------------------------

void CHudText::reset() {
    CHudElement::reset();
    text[0] = '\0';
    font = gHudFont;
    hAlignment = eHAlignLeft;
    vAlignment = eVAlignCenter;
    shadowColor = 0;
    // A width of 0 makes the next setText measure its text again.
    boxWidth = 0.0f;
}

void CHudText::setText(const char* newText, CBitFont* newFont, EHAlignment h, EVAlignment v) {
    if (!newText || !newFont)
        text[0] = '\0';
    else
        std::snprintf(text, sizeof text, "%s", newText);
    // A null font is stored as well; render then stops before using it.
    font = newFont;
    hAlignment = h;
    vAlignment = v;
    // Measured once: a later, longer text wraps to the first one's width
    // unless the owner sets the width itself.
    if (text[0] && font && boxWidth <= 0.0f) boxWidth = font->getTextWidth(text);
}

bool CHudText::parseText(CTaggedTextParser& parser, char* buffer) {
    const CVector at = getScreenPosition();
    const float screenScale = getScreenScale();
    // The box is in HUD pixels, while the parser measures with the font already scaled for the
    // screen, so the width needs the same scale: 200 at scale 0.5 wraps as 100.
    const int width = static_cast<int>(boxWidth * screenScale);
    parser.setFont(font);
    parser.setOpacity(getScreenOpacity());
    parser.setColor(color.current);
    parser.setShadowColor(shadowColor);
    if (!parser.parse(text, width, buffer)) return false;
    // Placing needs the lines and widths that parse has just produced, so it comes second.
    parser.position(static_cast<int>(at.x), static_cast<int>(at.y), width, toTextAlignX(hAlignment),
                    toTextAlignY(vAlignment));
    return true;
}

void CHudText::render() {
    // The children are drawn before the tests, so an empty text does not hide them.
    CHudElement::render();
    if (state == eStateInactive || !text[0] || !font) return;
    CSaveFontScale savedScale(font);
    // The element's scale multiplies the font's own. It must be set before parseText, because the
    // parser takes widths and line height from the font.
    font->setScale(getScreenScale() * font->scale);
    CTaggedTextParser parser;
    char buffer[kTextSize];
    if (parseText(parser, buffer)) parser.render();
}

// --- the skinned model ----------------------------------------------------------------------------

namespace {

struct SHudLight {
    CEulerAngles angles; // pitch, heading, bank
    uint32_t color;
    float intensity;
};

// setupLights reads this table by index and kDrawnLight picks an entry by place, so the order
// matters. An entry left out would be filled with zeros and give a black light.
constexpr SHudLight kHudLights[CHudDeformableModel::kLights] = {
    {{2.33963f, 0.0f, -0.0843095f}, 0xFFFFFF, 1.0f},
    {{0.560204f, 0.0f, -1.16539f}, 0xE8CF9B, 0.87f},
    {{-1.04201f, 0.0f, -1.05729f}, 0x889FAE, 1.0f},
};

// The lights stand this far behind the model along their direction.
constexpr float kLightDistance = 2.0f;

// Only the second light reaches the renderer when the model draws.
constexpr int kDrawnLight = 1;

// Saves the ambient light and gives it back.
class CSaveAmbientLight {
public:
    CSaveAmbientLight() { CMini3D::getAmbientLight(&r, &g, &b); }
    ~CSaveAmbientLight() { CMini3D::setAmbientLight(r, g, b); }
    // A copy would set the ambient light a second time when it is destroyed.
    CSaveAmbientLight(const CSaveAmbientLight&) = delete;
    CSaveAmbientLight& operator=(const CSaveAmbientLight&) = delete;

private:
    float r, g, b;
};

} // namespace

void CHudDeformableModel::reset() {
    CHudElement::reset();
    fadeTime = 0.0f;
    // The element comes out of reset active but with no display time: unless the owner sets the
    // timer, the next process with a model deactivates it. The model and extra texture pointers
    // survive a reset.
    displayTimer = 0.0f;
    offset = CVector(0.0f, 0.0f, 0.0f);
    orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
}

void CHudDeformableModel::process(float dt) {
    if (state == eStateInactive || !model) return;
    CHudElement::process(dt);
    // This repeats on each frame at 0, but deactivate ignores an element already on its way out.
    // Raising the timer during the fade does not bring the model back; that takes activate.
    if (displayTimer <= 0.0f) deactivate(fadeTime);
    countDown(displayTimer, dt);
}

CVector CHudDeformableModel::getWorldPosition(const CMatrix& camera, const CVector& cameraPosition) const {
    return cameraPosition + camera.xformB2I(offset);
}

void CHudDeformableModel::setupLights(CMatrix& camera) {
    const CVector& cameraPosition = gMainView ? gMainView->position : kZeroVector;
    const CVector modelPosition = getWorldPosition(camera, cameraPosition);
    for (int i = 0; i < kLights; ++i) {
        CBasicLightInfo& light = lights[i];
        CMatrix angles, turned;
        angles.genMatrix(kHudLights[i].angles);
        // Putting the camera's rotation before the light's own angles keeps the lighting of the
        // model the same whichever way the camera looks.
        matrixConcatonate(&turned, camera, angles);
        light.orientation = turned.extractPBH();
        // The light steps back along its own z axis: with the axis (0, 0, 1) and the model at (0,
        // 0, 5), it stands at (0, 0, 3).
        light.position = modelPosition - turned.getBodyZAxisInInertialSpace() * kLightDistance;
        light.lightType = eLightDirectional;
        light.size = CVector(4.0f, 4.0f, 4.0f);
        light.color = kHudLights[i].color;
        light.intensity = kHudLights[i].intensity;
        light.precomputeStuff();
    }
}

void CHudDeformableModel::render() {
    CHudElement::render();
    if (state == eStateInactive || !model) return;

    CMatrix object, camera, placed;
    object.genMatrix(orientation);
    // Without a main view the camera counts as unturned and at the origin.
    camera.genMatrix(gMainView ? gMainView->orientation : CEulerAngles(0.0f, 0.0f, 0.0f));
    matrixConcatonate(&placed, camera, object);
    const CVector worldPosition = getWorldPosition(camera, gMainView ? gMainView->position : kZeroVector);

    // The savers are declared before the first change of state and are destroyed in reverse order
    // when the function ends.
    CSaveBlendEnable savedBlend;
    CSaveOpacity savedOpacity;
    CSaveARGB savedColour;
    CSavePolyType savedPolyFlags;
    CSaveLightEnable savedLighting;
    CSaveAmbientLight savedAmbient;
    CMini3D::blendFlag = 0;
    CMini3D::setOpacity(getScreenOpacity());
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::polyFlag = 192;
    CMini3D::setLightEnable(1);
    CMini3D::setAmbientLight(0.9f);
    CMini3D::selectWhiteTexture(35);
    CMini3D::selectWhiteTexture(8);
    // The stage is set in both cases, so the model does not pick up a texture left there by an
    // earlier draw.
    if (extraTexture)
        CMini3D::texture(extraTexture, 14);
    else
        CMini3D::selectBlackTexture(14);

    CMini3D::instance(placed, worldPosition);
    // The lights are rebuilt on each draw because they depend on where the camera is now.
    setupLights(camera);
    lights[kDrawnLight].setRenderState();
    SDeformableModelRenderOptions options;
    options.setDefaults();
    model->render(options);
    lights[kDrawnLight].restoreRenderState();
    CMini3D::instanceRestore();
    CMini3D::setValidStates();
}
