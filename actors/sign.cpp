// Signs.

#include "actors/sign.h"

#include <cstring>

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "game/game.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"

namespace {

// Measures a line of text in the matrix font, slides it sideways as time passes and draws it as
// textured quads cut to the panel. setup works out the shared font scale before computeMessage
// measures the text, since the widths depend on it. Each frame process moves the offset, and
// addToDisplayList puts a record of the text and offset on the list. When the list is drawn,
// signRenderCallback hands that record to renderData, which feeds the characters one by one to
// addCharacter. The pen and the colour are file-wide drawing state, so renderData must set both
// before the first character.
constexpr int kDisplayListFlags = 0x42;
constexpr int kPolyFlags = 0xC0;

// Shared by every sign, taken from the font at set-up.
float sTallestGlyph = 0.0f; // the font's tallest glyph times its scale
float sSpaceWidth = 0.0f;
float sCharScale = 0.0f; // panel height / tallest glyph: 0 without a usable font
// While drawing.
float sPenX = 0.0f;
uint32_t sColour = 0xFFFF0000u;

// Two triangles a quad, (0, 1, 2) and (0, 2, 3), for every quad a sign draws.
struct SQuadIndices {
    // Six indices for each quad a sign may draw: 256 quads make 1536.
    unsigned short index[CSign::kMaxQuads * 6];
    SQuadIndices() {
        for (int q = 0; q < CSign::kMaxQuads; ++q) {
            // Quad 2 starts at vertex 8 and gets 8, 9, 10, 8, 10, 11. The last index of all is 255
            // * 4 + 3 = 1023, well within an unsigned short.
            const auto base = static_cast<unsigned short>(q * 4);
            const unsigned short quad[6] = {
                base, static_cast<unsigned short>(base + 1), static_cast<unsigned short>(base + 2),
                base, static_cast<unsigned short>(base + 2), static_cast<unsigned short>(base + 3)};
            std::memcpy(&index[q * 6], quad, sizeof quad);
        }
    }
};
static_assert(sizeof(SQuadIndices::index) / sizeof(unsigned short) == 1536);

const unsigned short* quadIndices() {
    // Built on the first call and kept, so every sign draws from the same table.
    static const SQuadIndices indices;
    return indices.index;
}

// The glyph of one character, looked up by its byte alone.
const SBitFontChar* glyphOf(unsigned char c) {
    if (!gMatrixFont) return nullptr;
    // getCharInfo takes a string, so the byte is wrapped in a terminated one of its own.
    const char key[2] = {static_cast<char>(c), 0};
    return gMatrixFont->getCharInfo(key);
}

// Scripts and levels may hold any integer for a colour: 300 becomes 255 and -5 becomes 0, so no
// channel spills into its neighbour when they are packed.
uint8_t channel(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Lays out one character at the pen: emits its quad, cut at the panel's
// borders, unless it lies wholly outside; the pen advances by the whole
// glyph. The quad count grows by what was emitted.
void addCharacter(unsigned char c, float width, float height, SD3DLVertex* vertices, int& quads,
                  int maxQuads) {
    // A space only moves the pen and uses up no quad. computeMessage must count the same width for
    // it.
    if (c == ' ') {
        sPenX += sSpaceWidth * sCharScale;
        return;
    }
    const SBitFontChar* g = glyphOf(c);
    // A byte the font lacks takes no room, just as computeMessage counts nothing for it. The two
    // must agree, or the copies of the text would not lie messageWidth apart.
    if (!g) return;
    const float w = static_cast<float>(g->width) * sCharScale;
    const float h = static_cast<float>(g->height) * sCharScale;
    const float startX = sPenX;
    float x0 = startX, x1 = startX + w, y0 = 0.0f, y1 = h;
    // The pen moves before the rejection below, so characters off the panel still push the
    // following ones along.
    sPenX += w;
    const float left = -width / 2.0f, right = width / 2.0f;
    // The quad limit is tested here, before anything is written. With no vertex buffer the limit
    // is 0, so the null pointer is never used.
    if (x1 < left || x0 > right || y1 < 0.0f || y0 > height || quads >= maxQuads) return;
    // Texture coordinates: u1, v1 at the glyph's top left, u2, v2 at its
    // bottom right; y grows upwards.
    float u0 = g->u1, u1 = g->u2, vBottom = g->v2, vTop = g->v1;
    // Taken before any cut, because the texture fractions below are parts of the whole glyph.
    const float fullW = x1 - x0, fullH = y1 - y0;
    if (x0 < left && fullW > 0.0f) {
        // A glyph 1 wide starting at -5.5 on a panel whose left border is -5 loses its first half,
        // so u0 moves halfway from u1 to u2.
        u0 = g->u1 + (g->u2 - g->u1) * (left - startX) / fullW;
        x0 = left;
    }
    if (x1 > right && fullW > 0.0f) {
        // Measured from startX and not x0, which the left cut may already have moved when a glyph
        // is wider than the panel.
        u1 = g->u1 + (g->u2 - g->u1) * (right - startX) / fullW;
        x1 = right;
    }
    if (y1 > height && fullH > 0.0f) {
        // The bottom stays at y = 0, so only the top is cut. A glyph 2 high on a panel 1 high
        // keeps its lower half, and vTop ends midway between v2 and v1.
        vTop = g->v2 + (g->v1 - g->v2) * height / fullH;
        y1 = height;
    }
    SD3DLVertex* v = vertices + quads * 4;
    // Bottom left, top left, top right, bottom right: the order that the index pattern (0, 1, 2),
    // (0, 2, 3) turns into a full rectangle.
    const float corners[4][4] = {
        {x0, y0, u0, vBottom}, {x0, y1, u0, vTop}, {x1, y1, u1, vTop}, {x1, y0, u1, vBottom}};
    for (int i = 0; i < 4; ++i) {
        v[i] = SD3DLVertex{};
        v[i].x = corners[i][0];
        v[i].y = corners[i][1];
        v[i].z = 0.0f;
        v[i].color = sColour;
        v[i].u = corners[i][2];
        v[i].v = corners[i][3];
    }
    ++quads;
}

// --- script methods ------------------------------------------------------------------------

void CSign_getMessage_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CSign* sign = args.object<CSign>();
    if (!sign) return veskaNullObjectException("CSign", "getMessage");
    VeskaArgs::setString(result, sign->message);
}

void CSign_setMessage_proxy(void* block) {
    VeskaArgs args(block);
    CSign* sign = args.object<CSign>();
    String& text = args.getString();
    if (!sign) return veskaNullObjectException("CSign", "setMessage");
    // Goes through setMessage and not straight to the field, so that the length and width are
    // measured again.
    sign->setMessage(text.c_str());
}

} // namespace

int CSign::fileVersion = 2;
CEntityClassType CSign::registryEntry("CSign", &CSign::create, &CSign::fileVersion, 2, &CActor::registryEntry,
                                      sizeof(CSign));

void CSign::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeCString, "Message", "message", ENTITY_MEMBER_OFFSET(CSign, message), true,
          kMessageSize);
    t.add(P::eDataTypeFloat, "Scroll speed X", "scrollX", ENTITY_MEMBER_OFFSET(CSign, scrollX), true, 4);
    t.add(P::eDataTypeInt, "Red", "red", ENTITY_MEMBER_OFFSET(CSign, red), true, 4);
    t.add(P::eDataTypeInt, "Green", "green", ENTITY_MEMBER_OFFSET(CSign, green), true, 4);
    t.add(P::eDataTypeInt, "Blue", "blue", ENTITY_MEMBER_OFFSET(CSign, blue), true, 4);
    using VM = VeskaVirtualMachine;
    VM::exportClass("CSign", "CActor", -1);
    VM::exportNativeFunction("CSign", "string getMessage()", CSign_getMessage_proxy);
    VM::exportNativeFunction("CSign", "void setMessage(string text)", CSign_setMessage_proxy);
}

bool CSign::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    CBoundingBox3D box;
    box.min = CVector(-width / 2.0f, 0.0f, -0.1f);
    box.max = CVector(width / 2.0f, height, 0.1f);
    setBoundingBox(box);
    actorFlags |= eFlagDrawn | eFlagProcessable;
    // Queries pass the sign by: it has a box for drawing but stops nothing.
    actorFlags &= ~kActorCollisionFlag;
    sTallestGlyph = gMatrixFont ? static_cast<float>(gMatrixFont->tallestChar) * gMatrixFont->scale : 0.0f;
    sSpaceWidth = gMatrixFont ? static_cast<float>(gMatrixFont->getSpaceWidth()) : 0.0f;
    // A font without height measures and draws nothing.
    sCharScale = sTallestGlyph > 0.0f ? height / sTallestGlyph : 0.0f;
    // The property loader may fill the whole array, so the terminator is forced before the text is
    // measured.
    message[kMessageSize - 1] = 0;
    computeMessage();
    return true;
}

void CSign::setMessage(const char* text) {
    // Clears all 256 bytes first, so that a null text leaves an empty message and a text of 255
    // characters or more still ends in a zero.
    std::memset(message, 0, sizeof message);
    if (text) std::strncpy(message, text, kMessageSize - 1);
    computeMessage();
}

void CSign::computeMessage() {
    // The length never exceeds 255, the last byte being kept for the terminator.
    messageLength = static_cast<int32_t>(strnlen(message, kMessageSize - 1));
    float total = 0.0f;
    for (int i = 0; i < messageLength; ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == ' ') {
            total += sSpaceWidth * sCharScale;
        } else if (const SBitFontChar* g = glyphOf(c)) {
            total += static_cast<float>(g->width) * sCharScale;
        }
    }
    messageWidth = total;
}

void CSign::process(float dt) {
    // At the default -3 feet per second and a step of 0.1 s the offset falls by 0.3.
    scrollOffset += scrollX * dt;
    // Offsets 0 and messageWidth look the same, because the text is drawn in copies exactly one
    // width apart, so the jump between them does not show. An empty message has width 0 and its
    // offset stays at 0.
    if (scrollOffset > messageWidth) scrollOffset = 0.0f;
    if (scrollOffset < 0.0f) scrollOffset = messageWidth;
}

void CSign::setupRenderData(SRenderData& data) const {
    // The callback gets a const record but calls the non-const renderData, hence the cast. Width,
    // height and colour are not in the record; they are read from the sign while drawing, so the
    // sign must still exist then.
    data.sign = const_cast<CSign*>(this);
    std::memcpy(data.message, message, sizeof data.message);
    data.message[kMessageSize - 1] = 0;
    data.scrollOffset = scrollOffset;
    data.messageWidth = messageWidth;
    data.messageLength = messageLength;
}

CDisplayListNode* CSign::addToDisplayList(CDisplayList& list) {
    // The box and the node are taken in the sign's own space; the matching popInstance below must
    // run before returning.
    instance(list);
    SRenderData data;
    setupRenderData(data);
    CDisplayListNode* node = list.addNode(boundingBox, &CSign::signRenderCallback, kDisplayListFlags,
                                          static_cast<int>(sizeof data), &data);
    list.popInstance();
    return node;
}

void CSign::signRenderCallback(SDisplayListCallbackInfo* info) {
    const auto* data = static_cast<const SRenderData*>(info->node->userData);
    data->sign->renderData(data);
}

int CSign::renderData(const SRenderData* data) {
    CMini3D::setDefaultMaterialStates();
    sColour = 0xFF000000u | static_cast<uint32_t>(channel(red)) << 16 |
              static_cast<uint32_t>(channel(green)) << 8 | channel(blue);
    // The three copies then reach from scrollOffset - 2W to scrollOffset + W, W being the message
    // width. As the offset stays within 0 and W, the stretch from -W to W is covered at every
    // offset.
    sPenX = data->scrollOffset - 2.0f * data->messageWidth;
    // The quads go into the renderer's shared vertex buffer: as many as it
    // and the index buffer hold.
    auto* vertices = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    // Four vertices a quad, rounded down, so that a quad is never written partly past the end of
    // the buffer.
    int maxQuads = vertices ? CMini3D::tempVertexBufferBytes / static_cast<int>(4 * sizeof(SD3DLVertex)) : 0;
    if (maxQuads > kMaxQuads) maxQuads = kMaxQuads;
    const int length = data->messageLength < 0                  ? 0
                       : data->messageLength > kMessageSize - 1 ? kMessageSize - 1
                                                                : data->messageLength;
    int quads = 0;
    // Three copies in a row, so that the text wraps around as it scrolls.
    for (int i = 0; i < 3 * length && sCharScale > 0.0f; ++i)
        addCharacter(static_cast<unsigned char>(data->message[i % length]), width, height, vertices, quads,
                     maxQuads);
    // Leaves before the font is touched: quads above 0 means a glyph was found, so gMatrixFont is
    // not null below.
    if (quads == 0) return 0;

    gMatrixFont->selectTexture(0);
    const int savedAlphaRef = CMini3D::alphaRef;
    CSavePolyType savedPolyFlags;
    CSaveDestBlend savedDestBlend;
    CSaveBlendEnable savedBlend;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = kPolyFlags;
    // Each quad is 4 vertices and 2 triangles: 3 quads pass 12 vertices and 6 triangles.
    CMini3D::polyList(vertices, quads * 4, quadIndices(), quads * 2);
    CMini3D::setAlphaRef(savedAlphaRef);
    return quads;
}
