// The widgets' test rig.

#include "tests/ui/widget_rig.h"

#include "core/qestring.h"
#include "core/strlist.h"
#include "game/game.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "render/mini3d.h"
#include "tests/support/font_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/CUIElement.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace testsupport {

namespace {

CBitFont** menuFontSlots[5] = {&gMenuTitleFont, &gMenuTextFont, &gSmallFont, &gMediumFont, &gHudFont};

// The menu textures the rig gives widths of their own, by name.
const textureStruct* const kMenuTextures[] = {
    &GenericTexturedUI::tex_lodge_bg_2,   &GenericTexturedUI::tex_lodge_bg_3,
    &GenericTexturedUI::tex_lodge_bg_4,   &GenericTexturedUI::tex_title_bar,
    &GenericTexturedUI::tex_lodge_blank,  &GenericTexturedUI::tex_lodge_blank_HL,
    &GenericTexturedUI::tex_blank,        &GenericTexturedUI::tex_leftrightArrow,
    &GenericTexturedUI::tex_orvantalogo,  &GenericTexturedUI::tex_scrollingArrow,
    &GenericTexturedUI::tex_seperateLine, &GenericTexturedUI::tex_textBlackBackground,
    &GenericTexturedUI::texSliderBar,     &GenericTexturedUI::texSlider,
    &GenericTexturedUI::tex_scroll_arrow,
};

void resetInput() {
    gController[0].resetState();
    std::memset(keyset, 0, sizeof keyset);
    gMouse.buttons = 0;
    CUIElement::keyboardDebounced = false;
    CUIListItem::upRepeatCounter = CUIListItem::downRepeatCounter = 0;
    GenericTexturedUI::TextWindow::upRepeatCounter = GenericTexturedUI::TextWindow::downRepeatCounter = 0;
}

} // namespace

std::string textureFile(const textureStruct& t) {
    std::string name = t.name;
    for (char& c : name)
        if (c == '\\') c = '/';
    return "art/" + name.substr(0, name.size() - 4) + ".tex";
}

int menuTextureSize(const textureStruct& texture) {
    for (size_t i = 0; i < std::size(kMenuTextures); ++i)
        if (std::strcmp(kMenuTextures[i]->name, texture.name) == 0)
            return 8 << (i % 4) | (4 << (i / 4)) << 16;
    return 16 | 16 << 16;
}

float SRecordedQuad::left() const {
    return std::min({x[0], x[1], x[2], x[3]});
}

float SRecordedQuad::bottom() const {
    return std::min({y[0], y[1], y[2], y[3]});
}

float SRecordedQuad::width() const {
    return std::max({x[0], x[1], x[2], x[3]}) - left();
}

float SRecordedQuad::height() const {
    return std::max({y[0], y[1], y[2], y[3]}) - bottom();
}

void WidgetRig::SetUp() {
    writeLetterFont(disc, "letters");
    for (const auto& [name, tex] : startupTextureFiles()) disc.write(("art/" + name).c_str(), tex);
    for (const textureStruct* t : kMenuTextures) {
        const int w = menuTextureSize(*t) & 0xFFFF, h = menuTextureSize(*t) >> 16;
        disc.write(textureFile(*t).c_str(),
                   buildTexFromPixels(3, w, h, 0, std::vector<uint32_t>(static_cast<size_t>(w * h), ~0u)));
    }
    bindRendererWithStockTextures(disc);
    font.loadFnt("letters.fnt");
    font.setSpaceWidth(5);
    font.cache();
    // The menu look's textures (the sound bank is not loaded: its cue fails).
    DynamicString error;
    CStrList warnings;
    GenericTexturedUI::cache(error, warnings);
    for (int i = 0; i < 5; ++i) {
        savedFonts[i] = *menuFontSlots[i];
        *menuFontSlots[i] = &font;
    }
    // Control c reads button c of the first record.
    for (int c = 0; c < 32; ++c) player.mappings.add({c, 0, 0});
    player.port = 0;
    resetInput();
    host::gxClearRecords();
}

void WidgetRig::TearDown() {
    for (int i = 0; i < 5; ++i) *menuFontSlots[i] = savedFonts[i];
    resetInput();
    host::gxClearRecords();
}

std::vector<SRecordedQuad> WidgetRig::takeQuads() {
    std::vector<SRecordedQuad> quads;
    for (const host::GXDraw& d : host::gxDraws()) {
        if (d.type != GX_QUADS) continue;
        for (size_t first = 0; first + 4 <= d.vertices.size(); first += 4) {
            SRecordedQuad q{};
            for (int i = 0; i < 4; ++i) {
                const host::GXVertex& v = d.vertices[first + static_cast<size_t>(i)];
                q.x[i] = v.pos[0], q.y[i] = v.pos[1], q.z[i] = v.pos[2];
                q.colour[i] = static_cast<uint32_t>(v.clr[0][3]) << 24 |
                              static_cast<uint32_t>(v.clr[0][0]) << 16 |
                              static_cast<uint32_t>(v.clr[0][1]) << 8 | v.clr[0][2];
                q.u[i] = v.tex[0][0], q.v[i] = v.tex[0][1];
            }
            q.depthTest = d.state->zCompare;
            q.depthWrite = d.state->zUpdate;
            q.blend = d.state->blendMode != GX_BM_NONE;
            const GXTexObj& t = d.state->texMap[0].obj;
            q.textureSize = d.state->texMap[0].loaded ? t.width | t.height << 16 : 0;
            q.clampU = t.wrapS == GX_CLAMP, q.clampV = t.wrapT == GX_CLAMP;
            quads.push_back(q);
        }
    }
    host::gxClearRecords();
    return quads;
}

void WidgetRig::hold(int control, bool held) {
    // As a poll would: the state before is the previous read.
    SController& c = gController[0];
    c.prevButtonState[control] = c.buttonState[control];
    c.setButtonState(control, held ? 1 : 0);
}

void WidgetRig::key(int scanCode, bool held) {
    keyset[scanCode] = held ? 1 : 0;
}

} // namespace testsupport
