// The menu look for tests that draw widgets.

#include "tests/support/menu_look.h"

#include "core/qestring.h"
#include "core/strlist.h"
#include "game/game.h"
#include "render/mini3d.h"
#include "tests/support/font_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/CUIElement.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace testsupport {

namespace {

// These are the addresses of the global font pointers, so the look can swap the fonts and put them
// back. The loops below count to 5 and must change with this list.
CBitFont** menuFontSlots[5] = {&gMenuTitleFont, &gMenuTextFont, &gSmallFont, &gMediumFont, &gHudFont};

// The menu textures the look gives sizes of their own, by name.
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

} // namespace

std::string textureFile(const textureStruct& t) {
    std::string name = t.name;
    for (char& c : name)
        if (c == '\\') c = '/';
    // Cuts the last four characters, the dot and a three-letter extension, so the name must be at
    // least that long.
    return "art/" + name.substr(0, name.size() - 4) + ".tex";
}

int menuTextureSize(const textureStruct& texture) {
    // The width sits in the low 16 bits and the height in the high 16. Index 6 gives 8 << 2 = 32
    // wide and 4 << 1 = 8 high. Listed textures thus differ in size from one another, and
    // reordering the list changes their sizes.
    for (size_t i = 0; i < std::size(kMenuTextures); ++i)
        if (std::strcmp(kMenuTextures[i]->name, texture.name) == 0)
            return 8 << (i % 4) | (4 << (i / 4)) << 16;
    return 16 | 16 << 16;
}

MenuLook::MenuLook(TestDisc& disc, CBitFont& font) {
    writeLetterFont(disc, "letters");
    for (const auto& [name, tex] : startupTextureFiles()) disc.write(("art/" + name).c_str(), tex);
    for (const textureStruct* t : kMenuTextures) {
        const int w = menuTextureSize(*t) & 0xFFFF, h = menuTextureSize(*t) >> 16;
        disc.write(textureFile(*t).c_str(),
                   buildTexFromPixels(3, w, h, 0, std::vector<uint32_t>(static_cast<size_t>(w * h), ~0u)));
    }
    // The files above must be on the disc before the renderer, the font and the widgets load
    // theirs.
    bindRendererWithStockTextures(disc);
    font.loadFnt("letters.fnt");
    font.setSpaceWidth(5);
    font.cache();
    DynamicString error;
    CStrList warnings;
    GenericTexturedUI::cache(error, warnings);
    for (int i = 0; i < 5; ++i) {
        // All five slots share the caller's font, which this object does not own; it must outlive
        // the look, whose destructor restores the old pointers.
        savedFonts[i] = *menuFontSlots[i];
        *menuFontSlots[i] = &font;
    }
}

MenuLook::~MenuLook() {
    for (int i = 0; i < 5; ++i) *menuFontSlots[i] = savedFonts[i];
}

} // namespace testsupport
