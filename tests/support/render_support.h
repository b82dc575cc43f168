// Binds the renderer as the program's start-up does, once per process, so a
// test's frames are presented through the back end, with the texture table
// made and the stock textures cached.
#pragma once

namespace testsupport {
class TestDisc;
}

void bindRenderer();

// Binds the renderer and readies immediate 2-D drawing in screen space: a back
// end bound, scale 1, 2-D depth 3, the states made valid.
void bindRendererForScreenDrawing();

// Sets the 3-D view the drawing tests look through: a 640 x 480 window, zoom 1
// fitted to 4:3, the eye and the origin at the world's origin, unturned.
void viewFromTheOrigin();

// Writes the stock textures untextured drawing samples (a white one and the
// black swatch) onto the disc, mounts it, binds the renderer, caches the stock
// textures from that disc and makes the renderer's states valid.
void bindRendererWithStockTextures(testsupport::TestDisc& disc);

// Writes the five stock materials (untextured) onto the disc, for tests that
// draw with them after CMaterialCache::init.
void writeStockMaterials(testsupport::TestDisc& disc);

#include "render/display_list.h"

// The i-th node of the list when it holds a queued primitive of T's kind (its
// bytes in the list's arena), else null.
template <class T>
const T* queuedPrim3D(const CDisplayList& list, int i) {
    if (i < 0 || i >= list.nodeCount || !list.nodes[i].userData) return nullptr;
    const auto* prim = static_cast<const T*>(list.nodes[i].userData);
    return prim->getKind() == T::kKind ? prim : nullptr;
}
