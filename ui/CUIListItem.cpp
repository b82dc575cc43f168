// List items: focus moves with auto-repeat and the forward animation; buttons,
// textured buttons and the game's menu button; sliders and on/off options.

#include "render/mini3d.h"
#include "ui/CUIElement.h"
#include "ui/MenuFont.h"
#include "ui/ui_local.h"

#include <cstdio>
#include <cstring>

// --- CUIListItem -------------------------------------------------------------------------

int32_t CUIListItem::upRepeatCounter = 0;
int32_t CUIListItem::downRepeatCounter = 0;

namespace {

// The pace at which an item's depth offset follows its focus, per second.
constexpr float kDepthRate = 9.0f;

// Moves d towards the target by rate x distance x dt, stopping there rather
// than passing it.
float approach(float d, float target, float dt) {
    // One explicit Euler step: from 0 towards -1 at 60 frames a second, d goes to -0.15, then to
    // -0.2775, slowing as it nears the target.
    const float next = d + kDepthRate * (target - d) * dt;
    // Once 9 x dt exceeds 1 the step would overshoot: with dt 0.2, 0 would jump to -1.8, so -1 is
    // returned instead. When d already equals the target neither test holds and next is the target
    // anyway.
    if ((d > target && next < target) || (d < target && next > target)) return target;
    return next;
}

// The first list item from `from` on, walking with `step`.
CUIListItem* firstListItem(CUIElement* from, CUIElement* CUIElement::*step) {
    // The link to follow is a pointer to member, so one loop serves both directions. `from` itself
    // is a candidate, and a null `from` ends the search at once. Only the type is tested: labels
    // and other elements are passed over, whether or not an item is enabled.
    for (CUIElement* e = from; e; e = e->*step)
        if (CUIListItem* item = dynamic_cast<CUIListItem*>(e)) return item;
    return nullptr;
}

} // namespace

CUIListItem::CUIListItem(CUIElement* parentElement) : CUIElement(parentElement) {
    width = height = 4.0f;
}

CUIListItem::~CUIListItem() = default;

// Asks the root which element it holds rather than reading this item's own focused flag; an item
// without a root never counts as focused here.
bool CUIListItem::hasRootFocus() const {
    return root && root->focusedElement == this;
}

namespace {

// Focuses the first list item from `from` on, else the first from `restart`
// on (which may be the mover itself), and plays the scroll sound; nothing
// when the parent holds no list item.
void moveFocus(CUIContainer* root, CUIElement* from, CUIElement* restart, CUIElement* CUIElement::*step) {
    CUIListItem* next = firstListItem(from, step);
    // This second search makes the list wrap. Going down from the last item, `from` is null and
    // the search restarts at the parent's first child. With a single item it finds the mover, and
    // setfocus then changes nothing, though the sound still plays.
    if (!next) next = firstListItem(restart, step);
    if (!next) return;
    if (root) root->setfocus(next);
    GenericTexturedUI::m_menu_scroll_hsnd.start(nullptr);
}

} // namespace

void CUIListItem::onDown() {
    moveFocus(root, nextSibling, parent ? parent->firstChild : nullptr, &CUIElement::nextSibling);
}

void CUIListItem::onUp() {
    moveFocus(root, prevSibling, parent ? parent->lastChild : nullptr, &CUIElement::prevSibling);
}

void CUIListItem::ProcessControls() {
    // The counters are static, so when a held direction passes the focus on, the next item
    // continues with the same counts. The press tests read controls, which is set only while
    // ProcessControls runs.
    const SAutoRepeatStep step =
        stepAutoRepeat(upRepeatCounter, downRepeatCounter, pressedUp(controls), pressedDown(controls));
    if (step.up) onUp();
    if (step.down) onDown();
}

void CUIListItem::Process(float dt) {
    // A disabled item drops back to depth 0 at once, while an enabled one eases to -1 with the
    // focus and back to 0 without it.
    if (!enabled)
        depth = 0.0f;
    else
        depth = approach(depth, hasRootFocus() ? -1.0f : 0.0f, dt);
    // The base call updates the children; an override that leaves it out would stop them.
    CUIElement::Process(dt);
}

void CUIListItem::Render(float x, float y, float z, float scale) const {
    if (scale < kMinScale || !hasRootFocus()) return;
    // (x, y) is the centre of the item here, while DrawQuadUV wants the bottom-left corner, hence
    // the half sizes taken off. At scale 1 a 4 by 4 item spans x - 2 to x + 2.
    const float w = width * scale, hh = height * heightFactor * scale;
    CMini3D::selectWhiteTexture(0);
    DrawQuadUV(x - w / 2, y - hh / 2, z, w, hh, 0.0f, 0.0f, 1.0f, 1.0f, 0x80800810u, true);
}

// --- buttons -----------------------------------------------------------------------------

CUIListButton::CUIListButton(CUIElement* parentElement) : CUIListItem(parentElement) {}

CUIListButton::~CUIListButton() = default;

void CUIListButton::setText(const char* text, bool resize) const {
    // At most 1023 characters are kept, plus the terminator, and a null text becomes an empty
    // label. Writing from a const method works because label is mutable.
    std::snprintf(label, sizeof label, "%s", text ? text : "");
    if (!resize) return;
    // The label is the button's own text; its size follows it.
    CUIListButton& self = const_cast<CUIListButton&>(*this);
    // width and height are not mutable, so they are written through the cast, which is valid only
    // while the button itself was not created const.
    self.width = 2 * MenuFont_TextWidth(text, 4, 1);
    self.height = 2 * MenuFont_TextHeight(text, 4);
}

void CUIListButton::ProcessControls() {
    // Up and down are handled before OK. If both arrive together the focus has already moved on
    // when this button's onPress runs.
    CUIListItem::ProcessControls();
    if (debounceOK(controls)) onPress();
}

void CUIListButton::Render(float x, float y, float z, float scale) const {
    if (scale < kMinScale) return;
    // The highlight goes first so that the label is drawn over it.
    CUIListItem::Render(x, y, z, scale);
    DrawText(x, y, z, scale, label, 0xFF000000u, 0, 1);
}

CUIListTexturedButton::CUIListTexturedButton(CUIElement* parentElement) : CUIListButton(parentElement) {}

CUIListTexturedButton::~CUIListTexturedButton() = default;

unsigned int CUIListTexturedButton::getButtonColor() const {
    (void)isFocus();
    return 0xFFFFFFFFu;
}

unsigned int CUIListTexturedButton::getButtonTextColor() const {
    (void)isFocus();
    return 0xFF000000u;
}

namespace {

unsigned int withAlpha(unsigned int alpha, unsigned int colour) {
    // Replaces the top byte and keeps the other three: alpha 0x88 with 0xFF000000 gives
    // 0x88000000. Any alpha returned by a getButtonColor or getButtonTextColor override is
    // therefore discarded by the Render methods that use this.
    return alpha << 24 | (colour & 0x00FFFFFFu);
}

} // namespace

void CUIListTexturedButton::Render(float x, float y, float z, float s) const {
    if (s < kMinScale) return;
    const unsigned int colour = withAlpha(isGreyedOut() ? 0x88u : 0xFFu, getButtonColor());
    CMini3D::texture(const_cast<textureStruct*>(&buttonTexture), 0);
    // yOffset grows downwards but y grows upwards, so the quad's bottom edge is y - s * (yOffset +
    // height). With y 5, yOffset 1, height 2 and scale 1 it covers 2 to 4. The base Render is not
    // called, so neither highlight nor label is drawn here.
    DrawQuad(x + xOffset * s, y - s * (yOffset + height), z, width * s, height * s, colour, false);
}

namespace GenericTexturedUI {

Button::Button(CUIElement* parentElement, int x, int y, const char* text)
    : CUIListTexturedButton(parentElement) {
    // Pixels become UI units at 64 to the unit. The third button of a screen, at pixel (102, 98),
    // gets offsets 1.59375 and 1.53125.
    xOffset = static_cast<float>(x) / 64;
    yOffset = static_cast<float>(y) / 64;
    width = 8.0f;
    height = 1.0f;
    // Without resize, so the 8 by 1 size set above stays whatever the label's length.
    setText(text, false);
    buttonTexture = tex_lodge_blank;
    highlightTexture = tex_lodge_blank_HL;
}

Button::~Button() = default;

void Button::Render(float, float y, float z, float s) const {
    if (s < kMinScale) return;
    // One alpha serves the quad, the text and the logo, so a greyed-out or disabled button fades
    // as a whole.
    const unsigned int alpha = isGreyedOut() || !isEnable() ? 0x88u : 0xFFu;
    const unsigned int colour = withAlpha(alpha, getButtonColor());
    const unsigned int textColour = withAlpha(alpha, getButtonTextColor());
    CMini3D::texture(const_cast<textureStruct*>(isFocus() ? &highlightTexture : &buttonTexture), 0);
    // The x argument is ignored and the quad is centred on x = 0: at scale 1 the 8 unit wide
    // button runs from -4 to 4. xOffset plays no part either.
    DrawQuad(-width * s / 2, y - s * (yOffset + height), z, width * s, height * s, colour, true);
    const float w = s * labelScale * MenuFont_TextWidth(label, 0, 1);
    const float h = s * labelScale * MenuFont_TextHeight(label, 0);
    const float left = -s * w / 2, textY = y - s * (yOffset + (height + h) / 2);
    const float textScale = s * labelScale;
    // The match is case-sensitive and only the first occurrence counts; without one the label is
    // drawn as plain text.
    const char* logoAt = logo ? std::strstr(label, "Orvanta") : nullptr;
    if (!logoAt) {
        MenuFont_DrawString(left, textY, z, textScale, textColour, label, 0, 1, 2);
        return;
    }
    // The text before the logo, the logo as a square the width of its word,
    // and the text after it, on one line.
    char before[kLabelSize];
    // Copies only the characters ahead of the match: "Play Orvanta now" gives "Play ". The buffer
    // is as large as label, so the prefix always fits.
    std::snprintf(before, sizeof before, "%.*s", static_cast<int>(logoAt - label), label);
    const float logoSide = s * labelScale * MenuFont_TextWidth("Orvanta", 0, 1);
    const float p = s * labelScale * MenuFont_TextWidth(before, 0, 1);
    MenuFont_DrawString(left, textY, z, textScale, textColour, before, 0, 1, 2);
    CMini3D::texture(&tex_orvantalogo, 0);
    DrawQuad(left + p, y - s * (yOffset + logoSide * s), z, logoSide * s, logoSide * s, colour, true);
    // The rest starts where the word would have ended, after skipping its seven characters.
    MenuFont_DrawString(left + p + logoSide, textY, z, textScale, textColour, logoAt + std::strlen("Orvanta"),
                        0, 1, 2);
}

} // namespace GenericTexturedUI

// --- options -----------------------------------------------------------------------------

CUIOptionItem::CUIOptionItem(CUIElement* parentElement) : CUIListItem(parentElement) {}

CUIOptionItem::~CUIOptionItem() = default;

void CUIOptionItem::markChanged() const {
    // The flag is only ever raised here; lowering it again is up to the caller who owns it.
    if (changed) *changed = true;
}

CUISlider::CUISlider(CUIElement* parentElement, int x, int y, int w, int h, float bar, const char* text)
    : CUIOptionItem(parentElement), knobTexture(GenericTexturedUI::texSlider),
      barTexture(GenericTexturedUI::texSliderBar), xOffset(static_cast<float>(x) / 64),
      yOffset(static_cast<float>(y) / 64), barOffset(bar), label(text ? text : "") {
    width = static_cast<float>(w) / 64;
    height = static_cast<float>(h) / 64;
}

CUISlider::~CUISlider() = default;

void CUISlider::SetData(float min, float max, float newValue) {
    // Render divides by maximum, so a zero maximum is replaced by 1.
    if (max == 0.0f) max = 1.0f;
    minimum = min;
    maximum = max;
    if ((max - min) / 20 > 0.000001f) {
        value = newValue;
        return;
    }
    SetValue(value);
}

void CUISlider::Update(float fraction) {
    value = fraction * maximum;
}

void CUISlider::SetValue(float v) {
    // Clamps to the bounds, so with 0 to 10, -3 gives 0 and 12 gives 10.
    value = v < minimum ? minimum : v > maximum ? maximum : v;
}

float CUISlider::GetValue() {
    return value;
}

float CUISlider::GetPercentValue() {
    // An empty range has no share to give.
    if (maximum == minimum) return 0.0f;
    return (minimum + value) / (maximum - minimum);
}

void CUISlider::ProcessControls() {
    // With the default range 0 to 10 a step is 0.5, so ten presses take the value from 5 to either
    // end. The clamps below absorb a last step that would pass a bound.
    const float step = (maximum - minimum) / 20;
    if (debounceLeft(controls)) {
        value -= step;
        if (value < minimum) value = minimum;
        markChanged();
    }
    if (debounceRight(controls)) {
        value += step;
        if (value > maximum) value = maximum;
        markChanged();
    }
    // Left and right are used up by the slider; the base call handles up and down, without which
    // the focus could not leave this row by those keys.
    CUIListItem::ProcessControls();
}

namespace {

constexpr unsigned int kOptionColour = 0xFFDCB000u;

} // namespace

void CUISlider::Render(float x, float y, float z, float s) const {
    if (s < kMinScale) return;
    const float b = 0.96f * width;
    const float left = s * (xOffset - 8 + barOffset);
    const float yb = y - s * (yOffset + height);
    CMini3D::texture(const_cast<textureStruct*>(&barTexture), 0);
    DrawQuad(0.1f + left, yb, z, 1.1f * b * s, height * s, 0xFFFFFFFFu, false);
    // The knob is drawn after the bar so that it lies on top.
    CMini3D::texture(const_cast<textureStruct*>(&knobTexture), 0);
    DrawQuad(left + width * value / maximum, yb - 0.375f * s, z, 0.75f * s, 0.75f * s, 0xFFFFFFFFu, false);
    MenuFont_DrawString(x + xOffset * s, yb, z, s, isFocus() ? 0xFFFFFFFFu : kOptionColour, label.c_str(), 0,
                        1, 2);
}

CUIOnOffOption::CUIOnOffOption(CUIElement* parentElement, int x, int y, char* text)
    : CUIOptionItem(parentElement), xOffset(static_cast<float>(x) / 64), yOffset(static_cast<float>(y) / 64),
      label(text ? text : ""), onText("On"), offText("Off") {}

CUIOnOffOption::~CUIOnOffOption() = default;

void CUIOnOffOption::ProcessControls() {
    CUIListItem::ProcessControls();
    if (debounceLeft(controls)) {
        value = 0;
        markChanged();
    }
    // Tested after left, so if both are reported in one call the option ends up on.
    if (debounceRight(controls)) {
        value = 1;
        markChanged();
    }
}

void CUIOnOffOption::Render(float x, float y, float z, float s) const {
    if (s < kMinScale) return;
    const float yt = s * (y - yOffset);
    // "Off" stands to the left of "On", matching the left and right presses that choose them.
    const float onX = x + xOffset + 9, offX = x + xOffset + 7;
    CMini3D::texture(isFocus() ? &GenericTexturedUI::tex_lodge_blank_HL : &GenericTexturedUI::tex_lodge_blank,
                     0);
    const float chosenLeft = value ? onX - 0.46875f * s * s : offX - 0.375f * s * s;
    // The plate behind the chosen word is drawn before the texts, so the words stay readable over
    // it.
    DrawQuad(chosenLeft, yt - 0.15f * s, z, 1.875f * s, 0.75f * s, 0xFFFFFFFFu, true);
    MenuFont_DrawString(x + xOffset * s, yt, z, s, isFocus() ? 0xFFFFFFFFu : kOptionColour, label.c_str(), 0,
                        1, 2);
    MenuFont_DrawString(s * onX, yt, z, s, 0xFFF6EB73u, onText.c_str(), 0, 1, 2);
    MenuFont_DrawString(s * offX, yt, z, s, 0xFFF6EB73u, offText.c_str(), 0, 1, 2);
}
