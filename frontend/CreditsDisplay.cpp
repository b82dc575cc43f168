// The credits roll.

#include "frontend/CreditsDisplay.h"

#include "core/dosio.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "ui/MenuFont.h"

#include <cstring>

namespace {

// The menu font's height of "X" in panel units.
constexpr float kMenuFontHeight = 0.5f;
constexpr float kTextScale = 0.6f;

} // namespace

// Gives 0.6 * 64 * 0.5 = 19.2 pixels, used both as the spacing of the rows and as the length of
// the fade ramps.
float CreditsDisplay::lineHeight() {
    return kTextScale * 64.0f * kMenuFontHeight;
}

void CreditsDisplay::readLines(CInStream& in) {
    char buffer[kLineSize];
    for (;;) {
        const int length = in.getLine(buffer, kLineSize);
        // Only a negative length ends the loop; a length of 0 still adds a row, which keeps blank
        // lines as gaps in the roll.
        if (length < 0) break;
        CreditLine line{};
        std::memcpy(line.text, buffer, sizeof line.text);
        line.text[kLineSize - 1] = '\0';
        lines.add(line);
    }
}

bool CreditsDisplay::ReadCreditFile() {
    // Emptied first, so a repeated read does not append a second copy and a failed open leaves no
    // lines.
    lines.empty();
    const uint8_t diskWas = gShouldNotHitTheDisk;
    // Disk access is allowed just for this read; the earlier value is put back whether or not the
    // file opened.
    gShouldNotHitTheDisk = 0;
    bool ok = false;
    CInStreamFile* file = new CInStreamFile;
    if (file->open("data", "Credits.txt", eFileModeText)) {
        readLines(*file);
        ok = file->close() == 0;
    }
    delete file;
    gShouldNotHitTheDisk = diskWas;
    return ok;
}

// The rectangle must be set before this call, as the starting rows are worked out from it.
void CreditsDisplay::Initialize() {
    if (initialised) return;
    endHandled = false;
    if (!ReadCreditFile() && gGame)
        gGame->displayMessage("Could not read credit data\n", -1.0f, eMessageSlotCenter, -1, -1,
                              eTextAlignCenter, false, 0xFFFFFFFFu, nullptr, 0.5f);
    const float step = lineHeight();
    for (int i = 0; i < lines.count; ++i) {
        lines[i].brightness = 255.0f;
        // The first line starts one line height below the bottom edge. With rectY 100 and height
        // 300 the rows are 419.2, 438.4 and so on, all still invisible.
        lines[i].y = static_cast<float>(rectY + rectHeight) + static_cast<float>(i + 1) * step;
    }
    initialised = true;
}

float CreditsDisplay::lineFade(float y) const {
    const float top = static_cast<float>(rectY);
    const float bottom = static_cast<float>(rectY + rectHeight);
    if (y <= top || y >= bottom) return 0.0f;
    const float step = lineHeight();
    float fade = 1.0f;
    // With top 100, a line at 109.6 is 9.6 of 19.2 pixels inside and gets 0.5. If the rectangle is
    // under two lines high, the bottom ramp overrides the top one.
    if (y - top < step) fade = (y - top) / step;
    if (bottom - y < step) fade = (bottom - y) / step;
    return fade;
}

void CreditsDisplay::Update() {
    CMini3D::clear(1);
    // 30 pixels per second: a frame of 1/60 s moves the lines by 0.5. Without a game the roll
    // stands still.
    const float distance = (gGame ? gGame->frameTime : 0.0f) * fTimeToTop;
    // The menu font is shared, so its scale is saved here and restored after the lines are drawn.
    const float oldScale = gMenuTextFont ? gMenuTextFont->scale : 1.0f;
    if (gMenuTextFont) gMenuTextFont->setScale(kTextScale);
    for (int i = 0; i < lines.count; ++i) {
        CreditLine& line = lines[i];
        const float fade = lineFade(line.y);
        if (fade > 0.0f && gMenuTextFont) {
            const unsigned level = static_cast<unsigned>(static_cast<int>(255.0f * fade)) & 0xFFu;
            // Alpha and all three colours fade together: a fade of 0.5 gives level 127 and the
            // colour 0x7F7F7F7F.
            const unsigned grey = level << 24 | level << 16 | level << 8 | level;
            gMenuTextFont->drawTextC(static_cast<float>(PIXX) * 0.5f, line.y, grey, 0, line.text);
        }
        // Invisible lines move too, which keeps the spacing and brings the waiting ones into the
        // rectangle.
        line.y -= distance;
    }
    if (gMenuTextFont) gMenuTextFont->setScale(oldScale);
    // A roll without lines never ends by itself, as with a missing file.
    if (lines.count > 0 && lines[lines.count - 1].y < static_cast<float>(rectY)) finished = true;
}

void CreditsDisplay::SetDimenions(int x, int y, int w, int h) {
    rectX = x;
    rectY = y;
    rectWidth = w;
    rectHeight = h;
}

// The lines stay in place until the next Initialize, whose read empties and refills them.
void CreditsDisplay::Reset() {
    counter = 0;
    initialised = false;
    finished = false;
}
