// The letters font of text layout and drawing tests.

#include "tests/support/font_fixture.h"

#include "core/qestream_memory.h"
#include "render/font.h"
#include "tests/support/disc_fixture.h"

#include <string>
#include <vector>

namespace testsupport {

FntFile letterFont() {
    FntFile f;
    f.charSpacing = 1, f.lineHeight = 14, f.lineSpacing = 4;
    for (char c = 'a'; c <= 'z'; ++c) {
        FntGlyph g;
        g.code[0] = static_cast<uint8_t>(c);
        // Each letter takes a cell of 6 pixels, 5 for the glyph and 1 empty: 'c' starts at x = 12
        // and 'z' at 150, well within the 256-pixel texture.
        g.x = (c - 'a') * 6, g.width = 5, g.height = 7;
        f.glyphs.push_back(g);
    }
    return f;
}

void writeLetterFont(TestDisc& disc, const char* name) {
    disc.write((std::string("data/") + name + ".fnt").c_str(), buildFntFile(letterFont()));
    // The 2048 pixels are 256 * 8, each with all bits set; the count must follow the texture's
    // size.
    disc.write((std::string("art/") + name + ".tex").c_str(),
               buildTexFromPixels(3, 256, 8, 0, std::vector<uint32_t>(2048, ~0u)));
}

bool readLetterFont(CBitFont& font) {
    const std::string text = buildFntFile(letterFont());
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    char error[kLoadTextErrorSize] = {};
    if (!font.readFnt(in, "letters.fnt", error)) return false;
    // The font has no glyph for a space, so its width is set by hand once the read has succeeded.
    font.setSpaceWidth(5);
    return true;
}

} // namespace testsupport
