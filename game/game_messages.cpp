// The game object's message slots: showing, changing, counting down and
// resetting the messages of both sets.

#include "entity/game_base.h"
#include "game/game.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "ui/InGameMenu.h"
#include "ui/tagged_text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

// Keeps two independent sets of timed messages and draws them inside the window's safe area. A
// display call fills one slot through showMessage, which rewrites nearly all of its fields, so the
// setters work on the main set only after that call. The process calls take one frame's time off
// every slot, and the render calls lay out and draw each slot that still has time and text.
// Positions stay in 640 x 480 virtual units, or negative as a marker, until renderSet turns them
// into window units.
const float gSlotCoords[eMessageSlotCount][2] = {
    {-1, 265}, {0, 0}, {-1, 0}, {640, 0}, {0, -1}, {-1, -1}, {640, -1}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

namespace {

// Characters a second of the automatic duration, plus one second.
constexpr float kAutomaticCharactersPerSecond = 20.0f;

// Fills one slot and returns it, or returns null when there is no text. It leaves maxWidth alone,
// so a limit set earlier also applies to later messages in the slot until a reset.
SOnScreenMessage* showMessage(SOnScreenMessage* set, const char* text, float duration, int slot,
                              int xPosition, int yPosition, ETextAlignX alignment, bool boxed,
                              unsigned int color, CBitFont* font, float size) {
    // The cast turns a negative slot into a huge number, so -1 lands in slot 0, as does
    // eMessageSlotDebug (10), which has coordinates but no record.
    const unsigned index = static_cast<unsigned>(slot) < kMessageSlots ? static_cast<unsigned>(slot) : 0u;
    SOnScreenMessage& m = set[index];
    // Empty text is the way to take a message down early: only the time is cleared, and the other
    // fields keep their values.
    if (!text || !text[0]) {
        m.timeLeft = 0;
        return nullptr;
    }
    m.color = color;
    m.size = size;
    m.x = gSlotCoords[index][0];
    m.y = gSlotCoords[index][1];
    m.alignment = alignment;
    m.boxed = boxed;
    m.font = font ? font : gMediumFont;
    // The slot overrules the caller's alignment, so that text at x 640 grows leftwards and text at
    // x 0 rightwards. Only the custom slots keep the caller's alignment and position.
    switch (index) {
    case eMessageSlotTopLeft:
    case eMessageSlotBottomLeft:
        m.alignment = eTextAlignLeft;
        break;
    case eMessageSlotTopRight:
    case eMessageSlotBottomRight:
        m.alignment = eTextAlignRight;
        break;
    case eMessageSlotCustom:
    case eMessageSlotCustom2:
    case eMessageSlotCustom3:
        m.x = static_cast<float>(xPosition);
        m.y = static_cast<float>(yPosition);
        break;
    default:
        m.alignment = eTextAlignCenter;
        break;
    }
    // A negative duration asks for reading time: 40 characters give 40 / 20 + 1 = 3 seconds. The
    // length is that of the whole text, even where the copy below cuts it to 255 characters.
    m.timeLeft = duration >= 0 ? duration
                               : static_cast<float>(std::strlen(text)) / kAutomaticCharactersPerSecond + 1.0f;
    std::snprintf(m.text, sizeof m.text, "%s", text);
    return &m;
}

// Time stops at 0, which marks the slot as empty. A huge duration such as 1e14 never shrinks,
// because a float of that size cannot register a subtraction as small as a frame.
void countDown(SOnScreenMessage* set) {
    const float dt = gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime;
    for (int i = 0; i < kMessageSlots; ++i) {
        set[i].timeLeft -= dt;
        if (set[i].timeLeft < 0) set[i].timeLeft = 0;
    }
}

// The main set's record of a setter's slot, or null for a slot above 9.
SOnScreenMessage* settable(SOnScreenMessage* set, int slot) {
    // Unlike showMessage, a bad slot is refused here and not sent to slot 0, so a stray setter
    // call cannot alter the centre message.
    return static_cast<unsigned>(slot) < kMessageSlots ? &set[slot] : nullptr;
}

// The safe area of the current window, in 2-D units.
struct SSafeArea {
    float left, top, right, bottom;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};

SSafeArea safeArea() {
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float bx = gGameBase ? static_cast<float>(gGameBase->getSafeAreaBorderX()) : 0.0f;
    const float by = gGameBase ? static_cast<float>(gGameBase->getSafeAreaBorderY()) : 0.0f;
    return {x1 + bx, y1 + by, x2 - bx, y2 - by};
}

// The framed box behind a laid-out text: a centre and eight border pieces of
// the dialog background, opaque whatever the text's fade.
void drawMessageBox(const CTaggedTextParser& parser, const SSafeArea& area) {
    // Needs the parser's elements already positioned. With no elements the bounds below would stay
    // at their extreme start values, and right - left would overflow.
    if (parser.elements.count == 0) return;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const CTaggedTextElement& e : parser.elements) {
        left = std::min(left, e.x);
        top = std::min(top, e.y);
        right = std::max(right, e.x + e.width);
        bottom = std::max(bottom, e.y + e.height);
    }
    const float w = area.width(), h = area.height();
    const float xc = static_cast<float>(left) + 0.005f * h;
    const float yc = static_cast<float>(top) + 0.0125f * h;
    const float wc = static_cast<float>(right - left) - 0.011f * h;
    const float hc = static_cast<float>(bottom - top + 1) - 0.030f * h;
    // The border's thickness is 1.9% of the area's width, about 12 units at 640. The border pieces
    // lie outside the centre rectangle, so the box reaches that far past it on each side.
    const float c = 1.9f * w / 100.0f;
    struct SPiece {
        float x, y, width, height;
        int u1, v1, u2, v2; // 64ths of the texture
    };
    const SPiece pieces[] = {
        {xc, yc, wc, hc, 32, 32, 32, 32},         // centre
        {xc - c, yc - c, c, c, 0, 0, 11, 22},     // top-left
        {xc, yc - c, wc, c, 12, 0, 51, 22},       // top
        {xc + wc, yc - c, c, c, 52, 0, 63, 22},   // top-right
        {xc + wc, yc, c, hc, 52, 26, 63, 29},     // right
        {xc + wc, yc + hc, c, c, 52, 33, 63, 54}, // bottom-right
        {xc, yc + hc, wc, c, 12, 33, 51, 54},     // bottom
        {xc - c, yc + hc, c, c, 0, 33, 11, 54},   // bottom-left
        {xc - c, yc, c, hc, 0, 26, 11, 29},       // left
    };
    for (const SPiece& p : pieces) {
        CHUDPoly poly;
        poly.x = p.x;
        poly.y = p.y;
        poly.width = p.width;
        poly.height = p.height;
        poly.leftU = static_cast<float>(p.u1) / 64.0f;
        poly.topV = static_cast<float>(p.v1) / 64.0f;
        poly.rightU = static_cast<float>(p.u2) / 64.0f;
        poly.bottomV = static_cast<float>(p.v2) / 64.0f;
        poly.texture = &tex_textOverlay;
        poly.draw(ePolyBlendAlpha, eClampNone);
    }
}

void renderSet(SOnScreenMessage* set) {
    CSaveARGB keepColour;
    const SSafeArea area = safeArea();
    for (int i = 0; i < kMessageSlots; ++i) {
        SOnScreenMessage& m = set[i];
        if (!m.isShowing() || !m.font) continue;
        CTaggedTextParser parser;
        parser.setFont(m.font);
        parser.setColor(m.color);
        // Opacity equals the time left during the last second: 0.25 seconds left gives a quarter.
        parser.setOpacity(m.timeLeft < 1.0f ? m.timeLeft : 1.0f);
        ETextAlignX alignment = m.alignment;
        float anchor, width;
        // A negative x overrides the stored alignment and ignores maxWidth: the text is centred
        // over the full safe width.
        if (m.x < 0) {
            alignment = eTextAlignCenter;
            anchor = (area.left + area.right) / 2;
            width = area.width();
        } else {
            // In a safe area from 20 to 620, x 640 gives 20 + 600 = 620, the right edge. The
            // automatic width then runs from the anchor to the edge the text grows towards.
            anchor = area.left + m.x * area.width() / 640.0f;
            if (m.maxWidth > 0)
                width = m.maxWidth;
            else if (alignment == eTextAlignLeft)
                width = area.right - anchor;
            else if (alignment == eTextAlignRight)
                width = anchor - area.left;
            else
                width = area.width();
        }
        // The lower band starts 85% of the way down, at 408 in an area 480 high.
        const float top =
            m.y < 0 ? area.top + 0.85f * area.height() : area.top + m.y * area.height() / 480.0f;
        CSaveFontScale keepScale(m.font);
        // The scale follows the window's full height, not the safe area's: 480 high at size 1
        // gives 0.96. It is set before parse so that the layout is measured at the size drawn.
        m.font->setScale(0.002f * (CMini3D::winY2 - CMini3D::winY1) * m.size);
        char error[CTaggedTextParser::kErrorSize];
        // A text that cannot be laid out is not drawn; it keeps its time.
        if (!parser.parse(m.text, static_cast<int>(width), error)) continue;
        parser.position(static_cast<int>(anchor), static_cast<int>(top), static_cast<int>(width), alignment,
                        eTextAlignTop);
        if (m.boxed) drawMessageBox(parser, area);
        parser.render();
        m.font->flush();
    }
}

// The pause menu and the in-game dialogs cover the messages.
bool menuOrDialogUp() {
    return (gInGameMenu && gInGameMenu->enabled) || (gInGameDialog && gInGameDialog->shown);
}

} // namespace

// Also run by the constructor, possibly before the fonts are loaded; renderSet skips a slot whose
// font is null.
void SOnScreenMessage::reset() {
    std::memset(text, 0, sizeof text);
    timeLeft = 0;
    alignment = eTextAlignCenter;
    font = gTitleFont;
    boxed = false;
    color = 0xFFFFFFFFu;
    x = -1;
    y = -1;
    size = 1.0f;
    maxWidth = -1;
}

SOnScreenMessage* CGame::displayMessage(const char* text, float duration, int slot, int xPosition,
                                        int yPosition, ETextAlignX alignment, bool boxed, unsigned int color,
                                        CBitFont* font, float size) {
    return showMessage(messages, text, duration, slot, xPosition, yPosition, alignment, boxed, color, font,
                       size);
}

// Adds 0.5 to the size, so a caller passing 0.5 gets size 1.
SOnScreenMessage* CGame::displayMessage2(const char* text, float duration, int slot, int xPosition,
                                         int yPosition, ETextAlignX alignment, bool boxed, unsigned int color,
                                         CBitFont* font, float size) {
    return showMessage(messages2, text, duration, slot, xPosition, yPosition, alignment, boxed, color, font,
                       size + 0.5f);
}

void CGame::setMessageColor(int slot, float red, float green, float blue) {
    if (SOnScreenMessage* m = settable(messages, slot)) m->color = ARGBFloat(1.0f, red, green, blue).toARGB();
}

// Works on any slot, not just the custom ones, but lasts only until the next displayMessage to
// that slot.
void CGame::setMessagePosition(int slot, int xPosition, int yPosition, ETextAlignX alignment) {
    if (SOnScreenMessage* m = settable(messages, slot)) {
        m->x = static_cast<float>(xPosition);
        m->y = static_cast<float>(yPosition);
        m->alignment = alignment;
    }
}

void CGame::setMessageSize(int slot, float size) {
    if (SOnScreenMessage* m = settable(messages, slot)) m->size = size;
}

void CGame::setMessageBoxed(int slot, bool boxed) {
    if (SOnScreenMessage* m = settable(messages, slot)) m->boxed = boxed;
}

void CGame::setMessageMaxWidth(int slot, float maxWidth) {
    if (SOnScreenMessage* m = settable(messages, slot)) m->maxWidth = maxWidth;
}

void CGame::processMessages() {
    countDown(messages);
}

void CGame::processMessages2() {
    countDown(messages2);
}

void CGame::resetMessages() {
    for (SOnScreenMessage& m : messages) m.reset();
}

// Takes down even the endless controller messages, but leaves remoteMessageShown and
// nunchukMessageShown for the caller to clear.
void CGame::resetMessages2() {
    for (SOnScreenMessage& m : messages2) m.reset();
}

// Hiding does not stop the clock: processMessages makes no such test, so a message can run out
// unseen.
void CGame::renderMessages() {
    if (menuOrDialogUp()) return;
    renderSet(messages);
}

// While either controller flag is set, the whole second set shows over the menu, not just the
// warning.
void CGame::renderMessages2() {
    // The controller warnings stay visible over the menu.
    if (!remoteMessageShown && !nunchukMessageShown && menuOrDialogUp()) return;
    renderSet(messages2);
}
