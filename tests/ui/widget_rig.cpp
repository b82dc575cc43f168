// The widgets' test rig.

#include "tests/ui/widget_rig.h"

#include "game/game.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "render/mini3d.h"
#include "tests/support/render_support.h"
#include "ui/CUIElement.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace testsupport {

namespace {

// Gives each widget test a known starting state and turns what was drawn into quads a test can
// check. Set-up and tear-down both clear the shared input globals and the recorded draws, so one
// test's presses and draws don't reach the next. A test sets input through hold and key, runs a
// widget, then reads the result with takeQuads.
void resetInput() {
    gController[0].resetState();
    std::memset(keyset, 0, sizeof keyset);
    gMouse.buttons = 0;
    CUIElement::keyboardDebounced = false;
    CUIListItem::upRepeatCounter = CUIListItem::downRepeatCounter = 0;
    GenericTexturedUI::TextWindow::upRepeatCounter = GenericTexturedUI::TextWindow::downRepeatCounter = 0;
}

} // namespace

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
    look.emplace(disc, font);
    // Control c reads button c of the first record.
    for (int c = 0; c < 32; ++c) player.mappings.add({c, 0, 0});
    player.port = 0;
    resetInput();
    // Comes after the look is built, so any draws recorded until then stay out of the first
    // takeQuads.
    host::gxClearRecords();
}

void WidgetRig::TearDown() {
    look.reset();
    resetInput();
    host::gxClearRecords();
}

std::vector<SRecordedQuad> WidgetRig::takeQuads() {
    std::vector<SRecordedQuad> quads;
    for (const host::GXDraw& d : host::gxDraws()) {
        if (d.type != GX_QUADS) continue;
        // One draw can batch several quads: 8 vertices give two, and a trailing group of fewer
        // than four is dropped.
        for (size_t first = 0; first + 4 <= d.vertices.size(); first += 4) {
            SRecordedQuad q{};
            for (int i = 0; i < 4; ++i) {
                const host::GXVertex& v = d.vertices[first + static_cast<size_t>(i)];
                q.x[i] = v.pos[0], q.y[i] = v.pos[1], q.z[i] = v.pos[2];
                // Moves alpha from last to the top byte: R, G, B, A of 11, 22, 33, FF (hex) become
                // FF112233.
                q.colour[i] = static_cast<uint32_t>(v.clr[0][3]) << 24 |
                              static_cast<uint32_t>(v.clr[0][0]) << 16 |
                              static_cast<uint32_t>(v.clr[0][1]) << 8 | v.clr[0][2];
                q.u[i] = v.tex[0][0], q.v[i] = v.tex[0][1];
            }
            q.depthTest = d.state->zCompare;
            q.depthWrite = d.state->zUpdate;
            q.blend = d.state->blendMode != GX_BM_NONE;
            const GXTexObj& t = d.state->texMap[0].obj;
            // A 64 by 32 texture gives 0x00200040; 0 means none was loaded.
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
    // Must precede the set: a second hold with held true then makes both states 1, which is no new
    // press.
    c.prevButtonState[control] = c.buttonState[control];
    c.setButtonState(control, held ? 1 : 0);
}

void WidgetRig::key(int scanCode, bool held) {
    keyset[scanCode] = held ? 1 : 0;
}

} // namespace testsupport
