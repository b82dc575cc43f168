// Binds the renderer as the program's start-up does, once per process, so a
// test's frames are presented through the back end, with the texture table
// made and the stock textures cached.
#pragma once

namespace testsupport {
class TestDisc;
}

void bindRenderer();

// Writes the stock textures untextured drawing samples (a white one and the
// black swatch) onto the disc, mounts it, binds the renderer, caches the stock
// textures from that disc and makes the renderer's states valid.
void bindRendererWithStockTextures(testsupport::TestDisc& disc);
