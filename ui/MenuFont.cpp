// Menu text as per-character quads in UI units, its measuring and wrapping,
// the widgets' quad drawing, and the UI icon table.

#include "ui/MenuFont.h"

#include "core/dosio.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "game/game.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/vertex_desc.h"
#include "sdk/console_stdio.h"
#include "ui/ui_local.h"

#include <cstring>
#include <initializer_list>

// Draws menu text in the 3-D scene as one textured quad per character, and keeps the table of UI
// icons. The drawing path steps through a text, looks each glyph up in a bitmap font and sends its
// quad through one shared routine that sets the render states. Drawing, measuring and wrapping
// share one advance calculation, so a measured width agrees with the pen's movement. The icon
// table is separate: a file is opened, its records replace the old ones, and the table owns them
// and their textures until the next read or its destruction.
textureStruct tex_menufont = {0, 0, "menu\\font.tga"};
textureStruct tex_menufontTitle = {0, 0, "menu\\font.tga"};
textureStruct tex_menufontText = {0, 0, "menu\\font.tga"};

namespace {

// One UI unit is 64 layout pixels; a glyph is half a unit high at scale 1.
constexpr float kPixelsPerUnit = 64.0f;
constexpr float kGlyphHeight = 0.5f;

// The glyph lookup takes a text; a lone character with its terminator.
struct SOneChar {
    explicit SOneChar(char c) : text{c, 0} {}
    char text[2];
};

// A character's advance at scale 1 in units: the spacing plus its width in
// design pixels. A font without a scale measures nothing.
float charAdvance(CBitFont& font, char c, int spacing) {
    // The negated test also stops a NaN scale, and it must come before the division below. With
    // spacing 2 and a width of 30 at font scale 1, the advance is 32 / 64 = 0.5 units.
    if (!(font.scale > 0.0f)) return 0.0f;
    const SOneChar one(c);
    return (static_cast<float>(spacing) + font.getCharWidth(one.text) / font.scale) / kPixelsPerUnit;
}

} // namespace

// Expects four vertices in the order bottom-left, bottom-right, top-right, top-left, and the
// texture already selected by the caller. The guards hold the blend, fog, polygon, cull and
// multitexture states until the function returns; the texture transform, clamp and alpha reference
// set below have no guard here.
void drawWidgetQuad(const SD3DLVertex* vertices, int polyFlags) {
    const CSaveBlendEnable blend;
    const CSaveSrcBlend src;
    const CSaveDestBlend dest;
    const CSaveFogEnable fog;
    const CSavePolyType poly;
    const CSaveCullMode cull;
    const CSaveMultiTextureBlend multi;
    // The material defaults reset the clamp, so they go first.
    CMini3D::setDefaultMaterialStates();
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 0;
    CMini3D::polyFlag = polyFlags;
    CMini3D::setCullMode(2);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::setAlphaRef(0);
    CMini3D::quadList(kSD3DLVertexDesc, vertices, 4);
}

bool MenuFont_Cache(String& error, CStrList& warnings) {
    for (textureStruct* t : {&tex_menufont, &tex_menufontTitle, &tex_menufontText})
        if (!CMini3D::cacheTexture(t, error, warnings)) return false;
    return true;
}

CBitFont* MenuFont_GetBitFont(int font) {
    switch (font) {
    case 0:
        return gMenuTitleFont;
    case 1:
        return gMenuTextFont;
    case 2:
        return gSmallFont;
    case 3:
        return gMediumFont;
    case 4:
        return gHudFont;
    default:
        return nullptr;
    }
}

void MenuFont_DrawCharacter(float x, float y, float z, float scale, unsigned int colour, char c, int font) {
    CBitFont* f = MenuFont_GetBitFont(font);
    if (!(scale > 0.0f) || !f) return;
    const SOneChar one(c);
    const SBitFontChar* g = f->getCharInfo(one.text);
    if (!g) return;
    const int charHeight = f->getCharHeight(one.text);
    if (charHeight <= 0) return;
    const float h = kGlyphHeight * scale;
    // The width follows the glyph's own proportions: at scale 1, a glyph 12 wide and 24 high gives
    // 0.5 * 12 / 24 = 0.25 units. The pen advance instead divides pixels by 64, so quad and
    // advance match without spacing only when the glyph is 32 pixels high at font scale 1.
    const float w = h * (f->getCharWidth(one.text) / static_cast<float>(charHeight));
    // Bottom-left, bottom-right, top-right, top-left; the glyph's rectangle
    // runs from (u1, v1) at its top-left to (u2, v2).
    const SD3DLVertex v[4] = {
        {x, y, z, 0u, colour, 0u, g->u1, g->v2},
        {x + w, y, z, 0u, colour, 0u, g->u2, g->v2},
        {x + w, y + h, z, 0u, colour, 0u, g->u2, g->v1},
        {x, y + h, z, 0u, colour, 0u, g->u1, g->v1},
    };
    f->selectTexture(0);
    drawWidgetQuad(v, 0x80);
}

void MenuFont_DrawString(float x, float y, float z, float scale, unsigned int colour, const char* text,
                         int spacing, int font, int lineSpacing) {
    CBitFont* f = MenuFont_GetBitFont(font);
    if (!(scale > 0.0f) || !f || !text) return;
    float cx = x, cy = y;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            cx = x;
            // Y grows upwards, so a new line subtracts. A lineSpacing of 2 moves down 0.5 units at
            // scale 1, which is the line height MenuFont_TextHeight assumes; other spacings make
            // the drawn height differ from the measured one.
            cy -= 0.25f * static_cast<float>(lineSpacing) * scale;
            continue;
        }
        // The 0.05 drop is a fixed distance in units and does not grow with scale.
        MenuFont_DrawCharacter(cx, cy - 0.05f, z, scale, colour, *p, font);
        cx += scale * charAdvance(*f, *p, spacing);
    }
}

float MenuFont_TextWidth(const char* text, int spacing, int font) {
    CBitFont* f = MenuFont_GetBitFont(font);
    if (!f || !text) return 0.0f;
    float widest = 0.0f, line = 0.0f;
    for (const char* p = text;; ++p) {
        // The terminator is handled like a line break, so the last line is compared too before the
        // loop ends.
        if (*p == '\n' || *p == 0) {
            if (line > widest) widest = line;
            line = 0.0f;
            if (*p == 0) break;
            continue;
        }
        line += charAdvance(*f, *p, spacing);
    }
    return widest;
}

float MenuFont_TextHeight(const char* text, int) {
    int breaks = 0;
    for (const char* p = text; p && *p; ++p)
        if (*p == '\n') ++breaks;
    return kGlyphHeight * static_cast<float>(1 + breaks);
}

// Works in place on the copy, greedily, and swaps a space for a break, so the text never grows.
// With every character 1 unit wide and maxWidth 5, "ab cd ef" reaches 5 at the d, breaks at the
// first space and carries on with width 2 for "cd"; the f reaches 5 again, giving three lines.
// Reaching maxWidth exactly already breaks.
int MenuFont_WrapText(const char* text, char* out, int size, float maxWidth, float scale, int font,
                      int spacing) {
    if (!text || !out || size <= 0) return 0;
    // Clearing the whole buffer supplies the terminator, which strncpy leaves out when the text
    // fills all size - 1 characters.
    std::memset(out, 0, static_cast<size_t>(size));
    std::strncpy(out, text, static_cast<size_t>(size - 1));
    CBitFont* f = MenuFont_GetBitFont(font);
    int lines = 1;
    float lineWidth = 0.0f, wordWidth = 0.0f;
    char* lastSpace = nullptr; // on the current line only
    // A line that has reached the width breaks at its last space; a line
    // without one is counted but keeps its characters.
    const auto breakLine = [&] {
        if (lastSpace) *lastSpace = '\n';
        lastSpace = nullptr;
        lineWidth = wordWidth;
        wordWidth = 0.0f;
        ++lines;
    };
    for (char* p = out; *p; ++p) {
        // Without a font each character measures 0, so with a positive maxWidth only the text's
        // own breaks add lines.
        const float w = f ? scale * charAdvance(*f, *p, spacing) : 0.0f;
        if (*p == '\n') {
            lineWidth = wordWidth = 0.0f;
            lastSpace = nullptr;
            ++lines;
        } else if (*p == ' ') {
            if (lineWidth >= maxWidth) {
                breakLine();
            } else {
                lastSpace = p;
                wordWidth = 0.0f;
                lineWidth += w;
            }
        } else {
            lineWidth += w;
            wordWidth += w;
            if (lineWidth >= maxWidth) breakLine();
        }
    }
    return lines;
}

// --- the icon table -------------------------------------------------------------------------

CUIIconManager* CUIIconManager::instance() {
    // Built on the first call and destroyed at program exit, when the destructor still releases
    // textures through CMini3D.
    static CUIIconManager theIconManager;
    return &theIconManager;
}

CUIIconManager::~CUIIconManager() {
    releaseAll();
}

void CUIIconManager::releaseAll() {
    for (ICONS* icon : icons) {
        // The texture is released while its struct still exists, and the icon is deleted last
        // because it holds the pointer to that struct.
        CMini3D::releaseTexture(icon->texture);
        delete icon->texture;
        delete icon;
    }
    icons.empty();
}

bool CUIIconManager::load(const char* path) {
    CInStreamFile in;
    if (!in.open(path, eFileModeBinary)) return false;
    DynamicString error;
    const bool whole = read(in, error);
    in.close();
    // A short read can mean a failing device or a truncated file. Only the second is reported as
    // damage, with the reason that read left in error.
    if (!whole && in.readFailed())
        consolePrintError("Icon table '%s': %s\n", path, kDiscReadFailed);
    else if (!whole)
        consolePrintError("Icon table '%s' is damaged: %s\n", path, error.c_str());
    return whole;
}

namespace {

// Assembles the bytes lowest first, so the result does not depend on the host's byte order: 2C 01
// 00 00 gives 300. The unsigned casts keep the shift by 24 from overflowing a signed int.
int32_t littleInt(const uint8_t* b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

float littleFloat(const uint8_t* b) {
    const int32_t bits = littleInt(b);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

bool CUIIconManager::read(CInStream& in, String& error) {
    // The old records go before the first byte is read, so a failure below leaves an empty or
    // partial table, never the former one.
    releaseAll();
    uint8_t word[4];
    if (in.read(word, 4) != 4) {
        error = "the file ends inside its record count";
        return false;
    }
    const int32_t count = littleInt(word);
    if (count < 0) {
        error.printf("a negative record count %d", count);
        return false;
    }
    // Records are taken while the file holds them whole, so a count larger
    // than the file allocates nothing for the records it lacks.
    for (int32_t i = 0; i < count; ++i) {
        // The id fills bytes 0 to 3, the six values bytes 4 to 27 and the name bytes 28 to 91. The
        // size must stay in step with these offsets.
        uint8_t record[kRecordSize];
        if (in.read(record, kRecordSize) != kRecordSize) {
            error.printf("it holds %d of its %d records", i, count);
            return false;
        }
        ICONS* icon = new ICONS;
        icon->id = littleInt(record);
        for (int v = 0; v < 6; ++v) icon->values[v] = littleFloat(record + 4 + 4 * v);
        char name[kNameBytes];
        std::memcpy(name, record + 28, kNameBytes);
        // The file's name field may fill its bytes without a zero, so one is forced here before
        // setName reads it as a text. The index has to stay below kNameBytes.
        name[textureStruct::kMaxNameLength] = 0;
        icon->texture = new textureStruct;
        icon->texture->setName(name);
        icons.add(icon);
    }
    return true;
}
