// A small bitmap font for tests that lay out and draw text: the lower-case
// letters, each 5 pixels wide and 7 high, spacing 1, on one white texture.
#pragma once

#include "tools/formats/texture_writers.h"

class CBitFont;

namespace testsupport {

class TestDisc;

FntFile letterFont();
// Writes "data/<name>.fnt" and its texture "art/<name>.tex".
void writeLetterFont(TestDisc& disc, const char* name);
// Reads the font from memory (no textures: it measures but cannot be flushed);
// false on a read error.
bool readLetterFont(CBitFont& font);

} // namespace testsupport
