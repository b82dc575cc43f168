// The menu look for tests that draw widgets: the letters font as every menu
// font, the startup textures and the menu look's textures on a mounted test
// disc, the renderer bound and the look's textures cached. Each menu texture
// has a size of its own, so a recorded quad tells which texture drew it.
#pragma once

#include "render/font.h"
#include "tests/support/disc_fixture.h"

#include <string>

struct textureStruct;

namespace testsupport {

// The size a menu texture has on the look's disc, as width | height << 16:
// each its own (powers of two). The white stock texture is 4 x 4, the
// letters' sheet 256 x 8.
int menuTextureSize(const textureStruct& texture);
// The disc file of a texture: "a\b.tga" is "art/a/b.tex".
std::string textureFile(const textureStruct& texture);

// Writes the look to the disc, mounts it, binds the renderer, caches the
// textures (the sound bank is not loaded: the look's cue fails), loads the
// letters font into `font` and puts it in every menu font slot; the slots
// are restored on destruction.
class MenuLook {
public:
    MenuLook(TestDisc& disc, CBitFont& font);
    ~MenuLook();
    MenuLook(const MenuLook&) = delete;
    MenuLook& operator=(const MenuLook&) = delete;

private:
    CBitFont* savedFonts[5] = {};
};

} // namespace testsupport
