// The game base's full-screen elements that belong to no actor: the cinematic
// letterbox bars, the television safe area and the brightness correction; and
// the debug overlay of actor names.

#include "entity/game_base.h"

#include "actors/campath.h"
#include "entity/actor.h"
#include "game/game.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Draws flat elements over the window and labels actors with their names for debugging. The bars,
// the safe area and the brightness quad are worked out from the window size and shared state at
// the moment they are drawn. The bars only slide if they are drawn each frame, since
// renderLetterbox both moves the sliding amount and draws, while setLetterboxMode only sets the
// target and the gameplay switches. Actor names take two steps: they are copied into the display
// list's own memory while the list is built, and a callback later draws them from that copy.
float gameBrightness = 0.5f;

namespace {

// Time for the full slide from 0 to 1; a slide reversed halfway takes only half of it to get back.
constexpr float kLetterboxSlideSeconds = 0.35f;
constexpr float kSafeAreaWidth = 0.95f;
constexpr float kSafeAreaHeight = 0.84f;
// Settings from about 0.45 to 0.55 count as neutral and draw nothing.
constexpr float kBrightnessDeadBand = 0.05f;
constexpr int kDestBlendNone = 0;
constexpr int kDestBlendAdd = 1;      // brightens
constexpr int kDestBlendSubtract = 5; // darkens

struct SWindow {
    int x1, y1, x2, y2;
    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
};

// Cuts the window's float edges to whole pixels. The right and bottom edges lie one past the last
// pixel, which is why the fills subtract one.
SWindow window() {
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    return {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2)};
}

} // namespace

// Any mode but 0 counts as on. The damage, attack and control switches change at once, while the
// bars still need several frames to slide in or out.
void CGameBase::setLetterboxMode(int mode) {
    letterboxMode = mode;
    allowHeroDamage = mode == 0;
    allowEnemyAttack = mode == 0;
    heroControlsDisabled = mode != 0;
}

void CGameBase::renderLetterbox() {
    const SWindow w = window();
    const float step = clampedFrameTime / kLetterboxSlideSeconds;
    // At 1/30 s a frame the step is about 0.095, so the slide takes 11 frames. The clamp stops it
    // at either end, however long the frame was.
    letterboxAmount = std::clamp(letterboxAmount + (letterboxMode != 0 ? step : -step), 0.0f, 1.0f);
    const int thickness = getLetterboxBorderThickness();
    // Must stay below the update of the amount: the thickness is 0 when a slide begins, so an
    // earlier return would keep the bars from ever starting.
    if (thickness < 1) return;
    CMini3D::setARGB(0xFF000000u);
    CMini3D::boxFill(w.x1, w.y1, w.x2 - 1, w.y1 + thickness - 1);
    CMini3D::boxFill(w.x1, w.y2 - thickness, w.x2 - 1, w.y2 - 1);
}

int CGameBase::getLetterboxBorderThickness() {
    if (letterboxAmount <= 0.0f) return 0;
    return static_cast<int>(letterboxAmount * static_cast<float>(getMaxLetterboxBorderThickness()));
}

int CGameBase::getMaxLetterboxBorderThickness() {
    // The bars leave a picture half as high as it is wide (the width stretched
    // by 4/3 on a wide screen).
    const float stretch = CMini3D::wideScreenFlag ? 4.0f / 3.0f : 1.0f;
    const SWindow w = window();
    // Half of the spare height goes to each bar. A 640 by 480 window keeps 320 lines, so each bar
    // gets 80; on a wide screen it keeps 426.7 and each bar gets 26 after the cut to whole pixels.
    // A window wider than twice its height gives a negative border, which becomes 0.
    const float border =
        (static_cast<float>(w.height()) - stretch * static_cast<float>(w.width()) / 2.0f) * 0.5f;
    return static_cast<int>(std::max(0.0f, border));
}

int CGameBase::getSafeAreaSizeX() {
    return static_cast<int>(kSafeAreaWidth * static_cast<float>(window().width()));
}

int CGameBase::getSafeAreaSizeY() {
    return static_cast<int>(kSafeAreaHeight * static_cast<float>(window().height()));
}

int CGameBase::getSafeAreaBorderX() {
    // For a width of 640 the safe size is 608, which leaves 16 pixels on either side.
    return (window().width() - getSafeAreaSizeX()) / 2;
}

int CGameBase::getSafeAreaBorderY() {
    return (window().height() - getSafeAreaSizeY()) / 2;
}

void CGameBase::renderSafeArea() {
    // Colour and blend flag are global drawing state, so both are kept here and put back at the
    // end.
    const unsigned int colour = CMini3D::constantColorARGB;
    const int blend = CMini3D::blendFlag;
    CMini3D::setARGB(0xFFFF0000u);
    CMini3D::blendFlag = 0;
    const SWindow w = window();
    const int bx = getSafeAreaBorderX(), by = getSafeAreaBorderY();
    // Each pass moves the outline one pixel outwards, which makes the line three pixels thick.
    for (int i = 0; i < 3; ++i) CMini3D::boxOutline(bx - i, by - i, w.width() - bx + i, w.height() - by + i);
    CMini3D::blendFlag = blend;
    CMini3D::setARGB(colour);
}

// Lays one grey quad over the screen and adds it to the picture or subtracts it. The further the
// setting is from 0.5, the lighter the grey.
void CGameBase::renderBrightness() {
    const float b = gameBrightness;
    if (std::fabs(b - 0.5f) <= kBrightnessDeadBand) return;
    CMini3D::setDefaultMaterialStates();
    float amount;
    if (b > 0.5f) {
        CMini3D::setDestBlend(kDestBlendAdd);
        amount = b - 0.5f;
    } else {
        CMini3D::setDestBlend(kDestBlendSubtract);
        amount = 0.5f - b;
    }
    // A setting of 1.0 gives 63 * 0.5, cut to 31, and so the colour 0xFF1F1F1F; red, green and
    // blue stay equal to keep the tint neutral.
    const unsigned int g = static_cast<unsigned int>(63.0f * amount);
    const unsigned int colour = 0xFF000000u | g << 16 | g << 8 | g;
    const float right = static_cast<float>(PIXX), bottom = static_cast<float>(PIXY);
    const SD3DTLVertex quad[4] = {{0.0f, 0.0f, 1.0f, 1.0f, colour, 0, 0.0f, 0.0f},
                                  {right, 0.0f, 1.0f, 1.0f, colour, 0, 1.0f, 0.0f},
                                  {right, bottom, 1.0f, 1.0f, colour, 0, 1.0f, 1.0f},
                                  {0.0f, bottom, 1.0f, 1.0f, colour, 0, 0.0f, 1.0f}};
    const unsigned short triangles[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::selectWhiteTexture(0);
    CMini3D::blendFlag = 1;
    CMini3D::polyList(quad, 4, triangles, 2);
    // Leaves blending switched off rather than restoring what the caller had, unlike
    // renderSafeArea.
    CMini3D::setDestBlend(kDestBlendNone);
    CMini3D::blendFlag = 0;
}

// --- actor-name overlay ----------------------------------------------------------------

namespace {

constexpr int kActorNameFlags = eDLTranslucent | eDLAllUnlit; // 66
constexpr float kNameHeightAboveBox = 0.75f;                  // feet
constexpr uint32_t kActorNameGreen = 0xFF00FF00u;
// World size of one pixel of the debug font's glyphs, in feet.
constexpr float kNamePixelSize = 0.02f;

} // namespace

// Collects into a stack array first, so that the display list's memory is only taken once the
// count is known. Returns null when no actor passes the box test or the memory does not suffice;
// actors beyond kMaxActorNames get no name.
SActorNameDisplayListData* CGameBase::setupActorNameDisplayListData(CDisplayList& list) {
    SActorNameEntry found[kMaxActorNames];
    int count = 0;
    for (CActor* a = actorListHead; a && count < kMaxActorNames; a = a->nextActor) {
        // The box is tested under the actor's own transform, which must be popped again before the
        // loop can skip the actor.
        list.instance(a->pos.get(), a->dirMat);
        const int flags = list.checkBox(a->boundingBox, kActorNameFlags);
        list.popInstance();
        if (!(flags & (eDLOpaque | eDLTranslucent))) continue;
        SActorNameEntry& e = found[count++];
        // Clearing the field and copying at most its size less one keeps a long name terminated,
        // merely cut short.
        std::memset(e.name, 0, sizeof e.name);
        std::memcpy(e.name, a->name, strnlen(a->name, sizeof e.name - 1));
        e.position = a->pos.get();
        // An actor at height 10 whose box reaches up to 6 gets its name at 16.75.
        e.position.y += a->boundingBox.max.y + kNameHeightAboveBox;
        e.colour = a->isOfType("CCameraPathActor") ? static_cast<CCameraPathActor*>(a)->getRenderLineColor()
                                                   : kActorNameGreen;
    }
    if (count == 0) return nullptr;
    // Header and entries share one block, the entries directly behind the header. The check below
    // uses the size rounded up to a multiple of 8, so 52 bytes count as 56.
    const int size = static_cast<int>(sizeof(SActorNameDisplayListData) + count * sizeof(SActorNameEntry));
    // The frame's memory may be used up by earlier nodes: no names this frame.
    if (((size + 7) & ~7) > CDisplayList::kUserDataSize - list.userDataUsed) return nullptr;
    auto* data = static_cast<SActorNameDisplayListData*>(list.allocUserData(size));
    auto* entries = reinterpret_cast<SActorNameEntry*>(data + 1);
    std::memcpy(static_cast<void*>(entries), found, count * sizeof(SActorNameEntry));
    data->count = count;
    data->entries = entries;
    return data;
}

void CGameBase::addDebugActorName3DToDisplayList(CDisplayList& list) {
    SActorNameDisplayListData* data = setupActorNameDisplayListData(list);
    if (!data) return;
    // Encloses the points the names stand on, not the glyphs themselves.
    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < data->count; ++i) box.add(data->entries.get()[i].position);
    list.addNodeNoTrivialReject(box, &actorNameDisplayListCallback, kActorNameFlags, 0, data);
}

void CGameBase::actorNameDisplayListCallback(SDisplayListCallbackInfo* info) {
    renderActorNameDebug3d(static_cast<SActorNameDisplayListData*>(info->node->userData));
}

void CGameBase::renderActorNameDebug3d(SActorNameDisplayListData* data) {
    CBitFont* font = gDebugFont;
    if (!font || !data) return;
    // The camera's right and up axes, so every glyph faces it.
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    // Glyph measures stay in font pixels and are scaled here: a glyph 10 pixels high stands 0.2
    // feet tall.
    const CVector right = view.getBodyXAxisInInertialSpace() * kNamePixelSize;
    const CVector up = view.getBodyYAxisInInertialSpace() * kNamePixelSize;
    CSaveBlendEnable blend;
    CMini3D::blendFlag = 1;
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < data->count; ++i) {
        const SActorNameEntry& e = data->entries.get()[i];
        // Glyph widths below are used unscaled, so the font's scale is divided out again; the
        // lower bound avoids a division by zero.
        const float width = font->getTextWidth(e.name) / std::max(font->scale, 1e-6f);
        // Centred over the position, the text's baseline on it.
        float x = -width / 2;
        // Steps by whole characters, which may take several bytes, and by at least one byte so
        // that the loop ends.
        for (const char* p = e.name; *p; p += std::max(1, CBitFont::getCharBytes(p))) {
            if (*p == ' ') {
                x += static_cast<float>(font->getSpaceWidth() + font->charSpacing);
                continue;
            }
            const SBitFontChar* g = font->getCharInfo(p);
            if (!g) {
                x += static_cast<float>(font->charSpacing);
                continue;
            }
            // The offset counts down from the top of the tallest character while up is positive
            // here. With a tallest of 20, an offset of 5 and a height of 10, the glyph spans 15
            // down to 5 above the baseline.
            const float top = static_cast<float>(font->tallestChar - g->yOffset);
            const float bottom = top - static_cast<float>(g->height);
            const auto corner = [&](float cx, float cy, float u, float v) {
                const CVector p3 = e.position + right * cx + up * cy;
                return SD3DLVertex{p3.x, p3.y, p3.z, 0, e.colour, 0, u, v};
            };
            const float x2 = x + static_cast<float>(g->width);
            const SD3DLVertex quad[4] = {corner(x, top, g->u1, g->v1), corner(x2, top, g->u2, g->v1),
                                         corner(x2, bottom, g->u2, g->v2), corner(x, bottom, g->u1, g->v2)};
            font->selectTexture(g->texture);
            CMini3D::polyList(quad, 4, kIndices, 2);
            x = x2 + static_cast<float>(font->charSpacing);
        }
    }
}
