// Windows: the fade and Cancel, stacked and depth-sorted children, and the
// standard menu look's textures, sound and windows.

#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/entity.h"
#include "render/mini3d.h"
#include "ui/CUIElement.h"
#include "ui/MenuFont.h"
#include "ui/ui_local.h"

#include <cstdio>
#include <cstring>

// --- CUIWindow ---------------------------------------------------------------------------

CUIWindow::CUIWindow(CUIElement* parentElement) : CUIElement(parentElement) {
    // Outside the editor the window starts at fade 0 and grows in through Process(). In the editor
    // it is at full size from the start.
    width = height = 8.0f;
    fade = CEntity::editorMode ? 1.0f : 0.0f;
}

CUIWindow::~CUIWindow() = default;

void CUIWindow::Process(float dt) {
    if (open) {
        fade += kFadeRate * dt;
        // The clamp makes fade land on exactly 1, which other code compares with ==. From 0.95, a
        // step of 0.1 gives 1.0 and not 1.05.
        if (fade > 1.0f) fade = 1.0f;
    } else {
        fade -= kFadeRate * dt;
        if (fade < 0.0f) fade = 0.0f;
    }
    CUIElement::Process(dt);
}

void CUIWindow::ProcessControls() {
    // Input is dropped until the window is fully faded in. The same test shuts out a closing
    // window as soon as its fade has left 1.
    if (fade < 1.0f) return;
    if (debounceCancel(controls)) onCancel();
}

// Looks the item up through the virtual getItemByID(), so a window class without its own lookup
// gets null here.
CUIElement* CUIWindow::getActiveItem() {
    return getItemByID(activeItemId);
}

CUIElement* CUIWindow::getItemByID(int) {
    return nullptr;
}

void CUIWindow::Render(float x, float y, float z, float scale) const {
    // The fade works as a scale: the window shrinks towards its centre instead of turning
    // transparent. Below kMinScale neither the window nor its children are drawn.
    const float s = scale * fade;
    if (s < kMinScale) return;
    float runningY = y;
    for (const CUIElement* c = firstChild; c; c = c->nextSibling) {
        // Stacks the children downwards from the window's top edge, each centred in its own
        // height. With height 8, y 0, s 1 and two children 2 high at factor 1, the centres fall at
        // 3 and 1. Half the height is taken off before the draw and half after it.
        const float hc = c->height * c->heightFactor * s;
        runningY -= hc / 2;
        c->Render(x, runningY + height * s / 2, z, s);
        runningY -= hc / 2;
    }
}

// --- CUITexturedWindow -------------------------------------------------------------------

CUITexturedWindow::CUITexturedWindow(CUIElement* parentElement) : CUIWindow(parentElement) {}

CUITexturedWindow::~CUITexturedWindow() = default;

void CUITexturedWindow::Render(float x, float y, float z, float scale) const {
    // The children get s, with this window's fade already in it, so they shrink along with their
    // parent.
    const float s = scale * fade;
    if (s < kMinScale) return;
    const float zd = z + depth * s, w = width * s, h = height * s;
    if (drawBackground) {
        // The method is const but the texture call takes a mutable pointer, hence the cast.
        CMini3D::texture(const_cast<textureStruct*>(&background), 0);
        DrawQuad(x - w / 2, y - h / 2, zd, w, h, 0xFFFFFFFFu, true);
    }
    // Children are placed from the window's top left corner, not its centre. An 8 by 8 window at
    // the origin with scale 1 hands them (-4, 4).
    const float left = x - w / 2, top = y + h / 2;
    if (drawChildrenInListOrder) {
        for (const CUIElement* c = firstChild; c; c = c->nextSibling) c->Render(left, top, zd, s);
        return;
    }
    // The deepest child first, so the focused one (coming forward) is drawn
    // over the others; equal depths keep their list order. A window with more
    // children than the local list sorts them in a list from the heap.
    int count = 0;
    // Counted first, because the count decides whether the local array is big enough.
    for (const CUIElement* c = firstChild; c; c = c->nextSibling) ++count;
    const CUIElement* local[kSortListSize];
    const CUIElement** sorted = count <= kSortListSize ? local : new const CUIElement*[count];
    int n = 0;
    for (const CUIElement* c = firstChild; c; c = c->nextSibling) {
        int at = n++;
        // Insertion sort by falling depth: 0, 2, 1 becomes 2, 1, 0. The strict comparison stops at
        // an equal depth, which is what keeps list order among equals.
        for (; at > 0 && sorted[at - 1]->depth < c->depth; --at) sorted[at] = sorted[at - 1];
        sorted[at] = c;
    }
    for (int i = 0; i < n; ++i) sorted[i]->Render(left, top, zd, s);
    // Frees the list only if it came from the heap; the local array must not be deleted.
    if (sorted != local) delete[] sorted;
}

// --- the standard menu look --------------------------------------------------------------

namespace GenericTexturedUI {

textureStruct tex_lodge_bg_2 = {0, 0, "menu\\menu_2buttons.tga"};
textureStruct tex_lodge_bg_3 = {0, 0, "menu\\menu_3buttons.tga"};
textureStruct tex_lodge_bg_4 = {0, 0, "menu\\menu_4buttons.tga"};
textureStruct tex_lodge_bg_5 = {0, 0, "menu\\menu_6buttons.tga"};
textureStruct tex_lodge_bg_6 = {0, 0, "menu\\menu_6buttons.tga"};
textureStruct tex_title_bar = {0, 0, "ui\\orvanta_menuheader.tga"};
textureStruct tex_lodge_blank = {0, 0, "ui\\orvanta_menubutton.tga"};
textureStruct tex_lodge_blank_HL = {0, 0, "ui\\orvanta_menuButtonhighlight.tga"};
textureStruct tex_blank = {0, 0, "ui\\orvanta_statistics.tga"};
textureStruct tex_leftrightArrow = {0, 0, "menu\\leftright_arrows.tga"};
textureStruct tex_orvantalogo = {0, 0, "world\\orvantalogo_diff.tga"};
textureStruct tex_scrollingArrow = {0, 0, "ui\\orvanta_scrollArrow.tga"};
textureStruct tex_seperateLine = {0, 0, "ui\\orvanta_statisticsHeaderline.tga"};
textureStruct tex_textBlackBackground = {0, 0, "ui\\dialog_background.tga"};
textureStruct texSliderBar = {0, 0, "ui\\Orvanta_sliderBar.tga"};
textureStruct texSlider = {0, 0, "ui\\Orvanta_sliderButton.tga"};
textureStruct tex_scroll_arrow = {0, 0, "ui\\minimap_arrow.tga"};
HSound m_menu_scroll_hsnd;

bool cache(String& error, const CStrList& warnings) {
    // The caller's list is const, so the loaders work on a copy of it.
    CStrList warningsCopy(warnings);
    if (!MenuFont_Cache(error, warningsCopy)) return false;
    textureStruct* const textures[] = {
        &tex_lodge_bg_3,     &tex_lodge_bg_4,          &tex_lodge_bg_5,  &tex_lodge_bg_6,
        &tex_lodge_blank,    &tex_lodge_blank_HL,      &tex_title_bar,   &tex_blank,
        &tex_leftrightArrow, &tex_scroll_arrow,        &tex_orvantalogo, &tex_scrollingArrow,
        &tex_seperateLine,   &tex_textBlackBackground, &texSliderBar,    &texSlider};
    // Stops at the first texture that fails, so later ones and the scroll sound are then not
    // loaded. The order has no other effect.
    for (textureStruct* t : textures)
        if (!CMini3D::cacheTexture(t, error, warningsCopy)) return false;
    return m_menu_scroll_hsnd.cache("menu_scroll", error, warningsCopy, false);
}

namespace {

// A bounded copy of a title; a null title is empty.
void copyTitle(char (&out)[Window::kTitleSize], const char* title) {
    // snprintf cuts a long title to fit and still terminates it. Taking the array by reference
    // keeps its real size for sizeof.
    std::snprintf(out, sizeof out, "%s", title ? title : "");
}

constexpr unsigned int kTitleColour = 0xFFF3E6BFu;

} // namespace

// --- Window ------------------------------------------------------------------------------

Window::Window(CUIElement* parentElement) : CUITexturedWindow(parentElement) {
    width = height = 8.0f;
    SetNumButtons(3);
    showTitleBar = true;
}

Window::~Window() = default;

// The count has no influence: every call sets the same background, switched off, and the same
// title offset. A caller that wants another offset must set titleOffset afterwards.
void Window::SetNumButtons(int) {
    drawBackground = false;
    background = tex_lodge_bg_2;
    titleOffset = -52;
}

void Window::SetTitle(const char* newTitle) {
    copyTitle(title, newTitle);
}

void Window::Render(float x, float y, float z, float scale) const {
    // Passes the plain scale, because the base multiplies by fade itself. The title bar is drawn
    // after the base, and so after the children.
    CUITexturedWindow::Render(x, y, z, scale);
    const float s = scale * fade;
    if (s < kMinScale || !showTitleBar) return;
    const float bw = 1.5f * width * s, bh = bw / 4;
    // titleOffset counts in 64ths of a unit, downwards from the top edge. With width and height 8,
    // s 1 and offset -52, the bar is 12 by 3 and its bottom is at 4 - 53/64, about 3.17.
    const float barBottom = height * s / 2 - static_cast<float>(titleOffset + 105) * s / 64;
    CMini3D::texture(&tex_title_bar, 0);
    DrawQuad(-bw / 2 + x, barBottom, z, bw, bh, 0xFFFFFFFFu, false);
    const float h = MenuFont_TextHeight(title, 0);
    MenuFont_DrawString(-width * s / 2 + 100 * s / 64,
                        barBottom + s * (0.375f * width - 1.6f * h) / 2 / 0.75f, 0.0f, 1.6f * s, kTitleColour,
                        title, 0, 0, 2);
}

// --- BlankWindow -------------------------------------------------------------------------

BlankWindow::BlankWindow(CUIElement* parentElement) : CUITexturedWindow(parentElement) {
    width = height = 16.0f;
    background = tex_blank;
}

BlankWindow::~BlankWindow() = default;

void BlankWindow::SetTitle(const char* newTitle) {
    copyTitle(title, newTitle);
}

void BlankWindow::Render(float x, float y, float z, float scale) const {
    CUITexturedWindow::Render(x, y, z, scale);
    const float s = scale * fade;
    if (s < kMinScale) return;
    const float h = MenuFont_TextHeight(title, 0);
    MenuFont_DrawString(-206 * s / 64, 14 * s / 64 + s * (0.375f * width - 2 * h) / 2 / 0.75f, 0.0f, 2.0f * s,
                        kTitleColour, title, 0, 0, 2);
}

// --- TextWindow --------------------------------------------------------------------------

int32_t TextWindow::upRepeatCounter = 0;
// Both repeat counters are static, so all text windows share one repeat state.
int32_t TextWindow::downRepeatCounter = 0;

TextWindow::TextWindow(CUIElement* parentElement, int characterSpacing)
    : BlankWindow(parentElement), spacing(characterSpacing) {}

TextWindow::~TextWindow() = default;

void TextWindow::SetText(const char* newText) {
    // Wraps the text once and keeps the result, with the scroll back at the top. Width and height
    // must be final before this call, since later changes do not rewrap. A height of 16 and a line
    // height of 0.5 give 9.6 / 0.5, cut down to 19 lines a page.
    scrollPosition = 0;
    lineCount = MenuFont_WrapText(newText, text, kTextSize, width * 0.7f, 1.0f, 3, spacing);
    linesPerPage = static_cast<int32_t>(height * 0.6f / MenuFont_TextHeight("\n", 0));
}

bool TextWindow::isLinesAfterCurrentPage() const {
    // With 30 lines and 19 to a page this holds for positions 0 to 10, so scrolling ends at 11. A
    // text shorter than a page makes the right side negative and does not scroll.
    return scrollPosition < lineCount - linesPerPage;
}

void TextWindow::onDown() {
    if (isLinesAfterCurrentPage()) ++scrollPosition;
}

void TextWindow::onUp() {
    if (scrollPosition >= 1) --scrollPosition;
}

void TextWindow::ProcessControls() {
    // Turns held directions into single steps, so one call scrolls by at most one line each way.
    // Cancel is left to the base class below.
    const SAutoRepeatStep step =
        stepAutoRepeat(upRepeatCounter, downRepeatCounter, pressedUp(controls), pressedDown(controls));
    if (step.up) onUp();
    if (step.down) onDown();
    CUIWindow::ProcessControls();
}

void TextWindow::Render(float x, float y, float z, float scale) const {
    BlankWindow::Render(x, y, z, scale);
    const float s = scale * fade;
    // The text and arrows wait for the full fade; until then only the growing frame is drawn.
    if (s < kMinScale || fade != 1.0f) return;
    const float zd = z + depth * s;
    // The page: the lines from the scroll position, at most a page of them,
    // in a copy cut after the page (without its last line break).
    const size_t length = std::strlen(text);
    char* page = new char[length + 1];
    std::memcpy(page, text, length + 1);
    int breaks = 0;
    const char* start = page;
    // Moves start past as many line breaks as the scroll position. Position 2 leaves start just
    // after the second break.
    for (const char* p = page; *p && breaks < scrollPosition; ++p)
        if (*p == '\n') ++breaks, start = p + 1;
    int lines = 0;
    // Ends the page at its last break: with 3 lines a page, the third break after start becomes
    // the terminator. A shorter rest runs to the end of the text.
    for (char* p = const_cast<char*>(start); *p; ++p)
        if (*p == '\n' && ++lines >= linesPerPage) {
            *p = 0;
            break;
        }
    // With no room for a line the loop above would still let one through, so the page is emptied
    // here.
    if (linesPerPage <= 0) page[start - page] = 0;
    // Measured from the text's first line, so the page keeps its place as it
    // scrolls.
    const float w = MenuFont_TextWidth(page, spacing, 4);
    MenuFont_DrawString(0.1f * width - w / 2, 126 * s / 64, zd, s, 0xFFFFFAC8u, start, spacing, 4, 3);
    // start points into this buffer, so it can be freed only after the text is drawn.
    delete[] page;
    CMini3D::texture(&tex_scrollingArrow, 0);
    // The up arrow is the down arrow's texture with its vertical coordinates swapped. Each is
    // drawn only while there is text to scroll to on that side.
    if (scrollPosition > 0)
        DrawQuadUV(0.1f * width - 0.43f, y + 2.5f * s, zd, 0.86f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu,
                   false);
    if (isLinesAfterCurrentPage())
        DrawQuadUV(0.1f * width - 0.43f, y - 5.15625f * s, zd, 0.86f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                   0xFFFFFFFFu, false);
}

} // namespace GenericTexturedUI
