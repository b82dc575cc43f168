// Menu text drawn in 3-D as one textured quad per character, measured and
// word-wrapped in UI units (one unit is 64 layout pixels), with the game's
// bitmap fonts as glyph atlases; and the table of UI icons.
#pragma once

#include "core/qearray.h"
#include "render/texture.h"

#include <cstdint>

class CBitFont;
class CInStream;
class CStrList;
class String;

// The glyph sheet of the menu fonts, under three names.
extern textureStruct tex_menufont;
extern textureStruct tex_menufontTitle;
extern textureStruct tex_menufontText;

// Caches the three menu font textures; false at the first that fails.
bool MenuFont_Cache(String& error, CStrList& warnings);
// Menu fonts 0 title, 1 text, 2 small, 3 medium, 4 HUD; null for any other
// index, and the functions below then draw and measure nothing.
CBitFont* MenuFont_GetBitFont(int font);
// One glyph, half a unit high times scale, its bottom-left corner at (x, y).
void MenuFont_DrawCharacter(float x, float y, float z, float scale, unsigned int colour, char c, int font);
// A text from (x, y) rightwards; a line break goes down by a quarter of
// lineSpacing units times scale.
void MenuFont_DrawString(float x, float y, float z, float scale, unsigned int colour, const char* text,
                         int spacing, int font, int lineSpacing);
// The widest line's width at scale 1.
float MenuFont_TextWidth(const char* text, int spacing, int font);
// Half a unit per line at scale 1.
float MenuFont_TextHeight(const char* text, int);
// Copies text into out (size bytes, cut to size - 1 characters) and turns
// spaces into line breaks so that lines keep within maxWidth; the line count,
// 0 for a null text.
int MenuFont_WrapText(const char* text, char* out, int size, float maxWidth, float scale, int font,
                      int spacing);

// The UI icons of "data\icons.dat": an id, a texture named by the file (not
// cached) and six values kept as read.
class CUIIconManager {
public:
    // One record of the file: int32 id, six float32 values, 64 name bytes.
    static constexpr int kRecordSize = 92;
    static constexpr int kNameBytes = 64;

    struct ICONS {
        int32_t id;
        textureStruct* texture; // owned
        float values[6];
    };

    static CUIIconManager* instance();

    CUIIconManager() = default;
    ~CUIIconManager();
    CUIIconManager(const CUIIconManager&) = delete;
    CUIIconManager& operator=(const CUIIconManager&) = delete;

    // Replaces the table with the file's records; a file that cannot be
    // opened leaves the table as it was and answers false. A damaged file
    // (see read) keeps the records it holds whole, is reported on the error
    // output by its name and answers false.
    bool load(const char* path);
    // The table from an open stream: the records it holds whole, up to its
    // count (a negative count holds none). False when the stream is damaged:
    // it ends inside its count or before its count's records, or the count
    // is negative; the reason goes to error.
    bool read(CInStream& in, String& error);
    // The icons' textures are cached where they are drawn.
    void cache() {}

    Array<ICONS*> icons;

private:
    void releaseAll();
};
