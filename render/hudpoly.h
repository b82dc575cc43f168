// The screen-space quad that the HUD, menus, fades and loading screens draw
// with: placed by an anchor and an alignment, sheared, banked about a centre,
// coloured per corner and textured with a texture, a render texture or a
// material.
#pragma once

#include <cstdint>

struct SD3DTLVertex;
struct textureStruct;
class CMaterialGen2;

// How a polygon blends with what is behind it, by the source and destination
// factors each mode sets.
enum EPolyBlend : int {
    ePolyBlendOpaque = 0,      // blending off
    ePolyBlendAlpha = 1,       // factors 0, 0: by the source alpha
    ePolyBlendAdditive = 2,    // factors 1, 1
    ePolyBlendSubtractive = 3, // factors 1, 5
    ePolyBlendMultiply = 4,    // factors 2, 2: destination times source colour
};

// Texture clamping on stage 0: bit 0 clamps u, bit 1 clamps v.
enum EClampMode : int {
    eClampNone = 0,
    eClampU = 1,
    eClampV = 2,
    eClampUV = 3,
};

class CHUDPoly {
public:
    // Values of the two alignment fields.
    static constexpr int kAlignStart = 1;  // anchor at the left or top edge
    static constexpr int kAlignEnd = 2;    // anchor at the right or bottom edge
    static constexpr int kAlignCentre = 3; // anchor at the middle

    CHUDPoly();
    virtual ~CHUDPoly() = default;
    // The unrotated quad goes through the quad path, a banked one as two
    // indexed triangles.
    virtual void drawQuad(const SD3DTLVertex* v, const unsigned short* idx) const;
    // The four corners in the renderer's scratch vertex buffer.
    virtual SD3DTLVertex* generateVertexList();

    void reset();
    void SetBankCenter(bool aboutMiddle) { bankAboutMiddle = aboutMiddle; }
    // Nothing for an empty or wholly transparent polygon; else drawSlow.
    void draw(EPolyBlend blend, EClampMode clamp);
    void drawSlow(EPolyBlend blend, EClampMode clamp);

    float x, y; // the anchor point in 2-D screen units
    float width, height;
    float shearX; // added to the x of the two bottom corners
    float shearY; // added to the y of the two right corners
    bool useCentre;
    float centreX, centreY; // the bank's centre when useCentre is set
    float leftU, topV, rightU, bottomV;
    float bank; // radians
    float depth;
    uint32_t colour; // 0xAARRGGBB of every corner unless perCornerColours
    bool perCornerColours;
    uint32_t cornerColours[4]; // top-left, top-right, bottom-right, bottom-left
    int horizontalAlignment;
    int verticalAlignment;
    textureStruct* texture;
    CMaterialGen2* material;
    bool alphaTest;       // alpha-tested textures get an alpha reference
    bool bankAboutMiddle; // bank about the rectangle's middle
    int renderTexture;    // -1, or the render texture to sample
    int renderTextureStage;
    int multiTextureBlend;
};
