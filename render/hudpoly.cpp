// The screen-space quad of the HUD and menus: corners, bank, trivial clip and
// the texture and blend states it draws with.

#include "render/hudpoly.h"

#include "core/dirmat.h"
#include "core/run.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/texture.h"
#include "render/vertex_desc.h"

#include <algorithm>
#include <iterator>

namespace {

// Two triangles over the four corners, for the banked path.
const unsigned short kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// The offset of the rectangle's start from its anchor along one axis.
float alignedStart(float anchor, float size, int alignment) {
    // Edges run from left to right and top to bottom, so the start is the smaller coordinate. With
    // an anchor of 100 and a size of 40 it is 100 for start, 60 for end and 80 for centre. Any
    // other value is fatal.
    switch (alignment) {
    case CHUDPoly::kAlignStart:
        return anchor;
    case CHUDPoly::kAlignEnd:
        return anchor - size;
    case CHUDPoly::kAlignCentre:
        return anchor - size * 0.5f;
    default:
        GTFO("Invalid alignment in your CHUDPoly");
    }
}

// Source and destination factors of the blended modes, by EPolyBlend.
struct SBlendFactors {
    int source, destination;
};
// Indexed directly by the blend mode. The opaque row is never read, since drawSlow turns blending
// off for that mode, but it keeps the later rows at their index.
constexpr SBlendFactors kBlendFactors[5] = {{0, 0}, {0, 0}, {1, 1}, {1, 5}, {2, 2}};

} // namespace

// reset leaves alphaTest alone, so it gets its first value here and a caller's later choice
// survives a reset.
CHUDPoly::CHUDPoly() {
    reset();
    alphaTest = true;
}

void CHUDPoly::reset() {
    x = y = 0.0f;
    width = height = 0.0f;
    shearX = shearY = 0.0f;
    useCentre = false;
    centreX = centreY = 0.0f;
    leftU = topV = 0.0f;
    rightU = bottomV = 1.0f;
    bank = 0.0f;
    depth = 1.0f;
    colour = 0xFFFFFFFFu;
    perCornerColours = false;
    std::fill(std::begin(cornerColours), std::end(cornerColours), 0xFFFFFFFFu);
    horizontalAlignment = kAlignStart;
    verticalAlignment = kAlignStart;
    texture = nullptr;
    material = nullptr;
    bankAboutMiddle = true;
    renderTexture = -1;
    renderTextureStage = 0;
    multiTextureBlend = 0;
}

// Returns the shared scratch buffer, so the corners last only until something else writes there.
// depth must not be 0, because its reciprocal goes into each vertex.
SD3DTLVertex* CHUDPoly::generateVertexList() {
    const float left = alignedStart(x, width, horizontalAlignment);
    const float top = alignedStart(y, height, verticalAlignment);
    // Without per-corner colours this overwrites whatever the four corners held, so corner colours
    // set earlier are lost once a quad is built with the flag off.
    if (!perCornerColours) std::fill(std::begin(cornerColours), std::end(cornerColours), colour);

    auto* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    const float rhw = 1.0f / depth;
    const float right = left + width, bottom = top + height;
    // The corners go round the rectangle from the top left, the order kQuadIndices relies on to
    // split it along the diagonal from 0 to 2.
    v[0] = {left, top, depth, rhw, cornerColours[0], 0, leftU, topV};
    v[1] = {right, top + shearY, depth, rhw, cornerColours[1], 0, rightU, topV};
    v[2] = {right + shearX, bottom + shearY, depth, rhw, cornerColours[2], 0, rightU, bottomV};
    v[3] = {left + shearX, bottom, depth, rhw, cornerColours[3], 0, leftU, bottomV};

    // Banking comes after shearing, so the sheared shape turns as a whole. The centres below are
    // worked out from the unsheared rectangle.
    if (bank != 0.0f) {
        float cx, cy;
        if (bankAboutMiddle) {
            cx = left + width * 0.5f;
            cy = top + height * 0.5f;
        } else if (useCentre) {
            cx = centreX;
            cy = centreY;
        } else {
            // The anchor point: where the alignment pins the rectangle.
            cx = horizontalAlignment == kAlignCentre ? left + width * 0.5f
                 : horizontalAlignment == kAlignEnd  ? left + width
                                                     : left;
            cy = verticalAlignment == kAlignCentre ? top + height * 0.5f
                 : verticalAlignment == kAlignEnd  ? top + height
                                                   : top;
        }
        const float c = dmath::cos(bank), s = dmath::sin(bank);
        // y grows downwards, so a positive bank turns the quad clockwise on screen: at a quarter
        // turn a corner 10 to the right of the centre ends up 10 below it.
        for (int i = 0; i < 4; ++i) {
            const float dx = v[i].sx - cx, dy = v[i].sy - cy;
            v[i].sx = cx + dx * c - dy * s;
            v[i].sy = cy + dx * s + dy * c;
        }
    }
    return v;
}

void CHUDPoly::drawQuad(const SD3DTLVertex* v, const unsigned short* idx) const {
    if (bank == 0.0f)
        CMini3D::quadList(kSD3DTLVertexDesc, v, 4);
    else
        CMini3D::polyList(v, 4, idx, 2);
}

void CHUDPoly::draw(EPolyBlend blend, EClampMode clamp) {
    // Written as negated comparisons so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    // The alphas are ORed together, so a single corner that is not fully transparent is enough to
    // draw. This holds for the opaque mode too.
    uint32_t alphas = 0;
    if (perCornerColours)
        for (uint32_t c : cornerColours) alphas |= c >> 24;
    else
        alphas = colour >> 24;
    if (alphas == 0) return;
    drawSlow(blend, clamp);
}

void CHUDPoly::drawSlow(EPolyBlend blend, EClampMode clamp) {
    const SD3DTLVertex* v = generateVertexList();

    // The bounds come from the finished corners, because shear and bank can carry them outside the
    // original rectangle. A quad that merely touches the window's edge is still drawn, and a
    // rejected one leaves the render states untouched.
    float minX = v[0].sx, maxX = v[0].sx, minY = v[0].sy, maxY = v[0].sy;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, v[i].sx), maxX = std::max(maxX, v[i].sx);
        minY = std::min(minY, v[i].sy), maxY = std::max(maxY, v[i].sy);
    }
    float wx1, wy1, wx2, wy2;
    CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);
    if (minX > wx2 || minY > wy2 || maxX < wx1 || maxY < wy1) return;

    // The sources have a fixed precedence: a material first, then a render texture, then a plain
    // texture, and white if there is none. A material also bypasses the clamp argument, and its
    // render texture is selected before it.
    if (material) {
        if (renderTexture >= 0) CMini3D::selectRenderTexture(renderTexture, renderTextureStage);
        material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        CMini3D::setTextureClamp(clamp, 0);
        if (renderTexture >= 0) {
            CMini3D::selectRenderTexture(renderTexture, renderTextureStage);
        } else if (texture) {
            CMini3D::texture(texture, 0);
            // The reference follows the constant alpha, so a fading texture is not cut away by the
            // test: at an alpha of 0.5 it drops from 248 to 124.
            if (alphaTest && getTextureTransparency(texture) == 1)
                CMini3D::setAlphaRef(static_cast<int>(248.0f * CMini3D::constantColorA));
        } else {
            CMini3D::selectWhiteTexture(0);
        }
    }

    {
        CSaveMultiTextureBlend savedMultiTexture;
        CMini3D::setMultiTextureBlend(multiTextureBlend);
        // A mode outside the enum draws nothing, and this check also keeps the table index in
        // range. The savers are locals of this block, so they must outlive the drawQuad call.
        if (blend >= ePolyBlendOpaque && blend <= ePolyBlendMultiply) {
            CSaveBlendEnable savedBlend;
            CSaveSrcBlend savedSource;
            CSaveDestBlend savedDestination;
            if (blend == ePolyBlendOpaque) {
                CMini3D::blendFlag = 0;
            } else {
                CMini3D::blendFlag = 1;
                CMini3D::setSrcBlend(kBlendFactors[blend].source);
                CMini3D::setDestBlend(kBlendFactors[blend].destination);
            }
            drawQuad(v, kQuadIndices);
        }
        if (material) CMini3D::setAlphaRef(0);
    }
}
