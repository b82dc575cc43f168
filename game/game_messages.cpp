// The game object's message slots: showing, changing, counting down and
// resetting the messages of both sets.

#include "entity/game_base.h"
#include "game/game.h"

#include <cstdio>
#include <cstring>

const float gSlotCoords[eMessageSlotCount][2] = {
    {-1, 265}, {0, 0}, {-1, 0}, {640, 0}, {0, -1}, {-1, -1}, {640, -1}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

CBitFont* gTitleFont;
CBitFont* gMediumFont;

namespace {

// Characters a second of the automatic duration, plus one second.
constexpr float kAutomaticCharactersPerSecond = 20.0f;

SOnScreenMessage* showMessage(SOnScreenMessage* set, const char* text, float duration, int slot,
                              int xPosition, int yPosition, ETextAlignX alignment, bool boxed,
                              unsigned int color, CBitFont* font, float size) {
    const unsigned index = static_cast<unsigned>(slot) < kMessageSlots ? static_cast<unsigned>(slot) : 0u;
    SOnScreenMessage& m = set[index];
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
    m.timeLeft = duration >= 0 ? duration
                               : static_cast<float>(std::strlen(text)) / kAutomaticCharactersPerSecond + 1.0f;
    std::snprintf(m.text, sizeof m.text, "%s", text);
    return &m;
}

void countDown(SOnScreenMessage* set) {
    const float dt = gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime;
    for (int i = 0; i < kMessageSlots; ++i) {
        set[i].timeLeft -= dt;
        if (set[i].timeLeft < 0) set[i].timeLeft = 0;
    }
}

// The main set's record of a setter's slot, or null for a slot above 9.
SOnScreenMessage* settable(SOnScreenMessage* set, int slot) {
    return static_cast<unsigned>(slot) < kMessageSlots ? &set[slot] : nullptr;
}

} // namespace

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

SOnScreenMessage* CGame::displayMessage2(const char* text, float duration, int slot, int xPosition,
                                         int yPosition, ETextAlignX alignment, bool boxed, unsigned int color,
                                         CBitFont* font, float size) {
    return showMessage(messages2, text, duration, slot, xPosition, yPosition, alignment, boxed, color, font,
                       size + 0.5f);
}

void CGame::setMessageColor(int slot, float red, float green, float blue) {
    if (SOnScreenMessage* m = settable(messages, slot)) m->color = ARGBFloat(1.0f, red, green, blue).toARGB();
}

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

void CGame::resetMessages2() {
    for (SOnScreenMessage& m : messages2) m.reset();
}
