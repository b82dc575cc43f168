// OS: the console's built-in (ROM) font: its header, per-character widths and
// glyph sheets, as the engine reads them.
#pragma once

#include "sdk/sdk_types.h"

constexpr u16 OS_FONT_ENCODE_ANSI = 0;
constexpr u16 OS_FONT_ENCODE_SJIS = 1;

// Bytes the engine sets aside for the font of each encoding.
constexpr u32 OS_FONT_SIZE_ANSI = 131360;
constexpr u32 OS_FONT_SIZE_SJIS = 1183488;

// The font's header; the width table and the sheets follow it in the same
// block, at the offsets it gives.
struct OSFontHeader {
    u16 fontType;                // OS_FONT_ENCODE_*
    u16 firstChar;               // first single-byte code with a glyph
    u16 lastChar;                // last one
    u16 invalChar;               // glyph index for codes without a glyph
    u16 ascent, descent;         // pixels above and below the baseline
    u16 width;                   // widest advance
    u16 leading;                 // line height
    u16 cellWidth, cellHeight;   // one glyph cell on a sheet
    u32 sheetSize;               // bytes of one sheet
    u16 sheetFormat;             // texture format of the sheets (4-bit intensity)
    u16 sheetColumn, sheetRow;   // cells across and down a sheet
    u16 sheetWidth, sheetHeight; // pixels
    u16 sheetCount;
    u32 widthTable; // offset of the advance widths (one byte per glyph)
    u32 sheetImage; // offset of the first sheet; the others follow
    u32 fontSize;   // bytes of header, widths and sheets together
};
static_assert(sizeof(OSFontHeader) == 48);

u16 OSGetFontEncode();
// Fills the block (which must hold OS_FONT_SIZE_* bytes of the encoding) with
// the font; FALSE when the block is null or not 32-byte aligned.
BOOL OSInitFont(OSFontHeader* fontData);
// The advance of the character at `string`; returns the next character.
const char* OSGetFontWidth(const char* string, s32* width);
// The sheet, the cell position in pixels and the advance of the character at
// `string`; returns the next character. OSInitFont must have been called.
const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width);
