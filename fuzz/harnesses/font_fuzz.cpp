// Fuzz harness body and seeds of the ".fnt" reader.

#include "fuzz/harnesses/font_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/texture_writers.h"

#include "core/qestream_base.h"
#include "core/qestream_memory.h"
#include "render/font.h"
#include "render/mini3d.h"

#include <cstring>

namespace testsupport {

int runFontFuzzHarness(const uint8_t* data, size_t size) {
    APImode = 0; // text is measured and walked, never drawn through a back end
    CInStreamMemory in(data, static_cast<int>(size));
    CBitFont font;
    char error[kLoadTextErrorSize + 1];
    std::memset(error, 0, sizeof error);
    const bool ok = font.readFnt(in, "fuzz.fnt", error);
    if (error[kLoadTextErrorSize] != 0) return 1; // the message stayed inside its buffer
    if (!ok && error[0] == 0) return 2;           // a failure always says why
    if (!ok) return 0;
    if (font.charCount < 0 || font.charCount > 65536) return 3;
    for (int i = 0; i < font.charCount; ++i)
        if (font.charList[i].texture >= CBitFont::kMaxTextures) return 4;
    static const char* const kTexts[] = {
        "", "A", "hello world", "a\nb\n", "\xC3\xA9t\xC3", "\xF0\x9F", "\x80 x  y\r\n"};
    // No text here runs past 12 characters or 3 lines: what a loaded font
    // measures stays within a few times its largest metric.
    constexpr float kMeasureBound = 64.0f * CBitFont::kMaxMetric;
    for (const char* t : kTexts) {
        const float width = font.getTextWidth(t), height = font.getTextHeight(t);
        if (!(width >= 0 && width <= kMeasureBound && height >= -kMeasureBound && height <= kMeasureBound))
            return 9;
        font.drawText(t, 0, 0, 0xFFFFFFFFu, 0xFF000000u);
        char out[8];
        int consumed = -1;
        for (int flags : {0, 0x2F, 0x08, 0x10, 0x40}) {
            out[0] = 0;
            font.fitText(t, out, sizeof out, 20.0f, flags, &consumed);
            if (std::strlen(out) >= sizeof out) return 5;
            if (consumed < 0 || consumed > static_cast<int>(std::strlen(t))) return 6;
        }
        char lines[3][6];
        if (font.wrapText(t, &lines[0][0], 3, 6, 15.0f) > 3) return 7;
        char wrapped[9];
        font.wrapText2(t, wrapped, sizeof wrapped, 15.0f);
        if (wrapped[sizeof wrapped - 1] != 0) return 8;
    }
    return 0;
}

std::vector<std::string> fontSeedCorpus() {
    std::vector<std::string> files;
    FntFile v3;
    v3.glyphs = {{{'A'}, 0, 1, 2, 5, 7, 1}, {{'B'}, 1, 8, 2, 6, 7, 0}, {{0xC3, 0xA9}, 2, 0, 0, 4, 9, -1}};
    files.push_back(buildFntFile(v3));
    FntFile v2;
    v2.version = 2;
    v2.glyphs = {{{'b'}, 0, 8, 0, 6, 7, 0}, {{'a'}, 0, 0, 0, 5, 7, 1}, {{' '}, 0, 0, 0, 4, 1, 0}};
    files.push_back(buildFntFile(v2));
    FntFile v1;
    v1.version = 1;
    v1.firstChar = 97;
    v1.glyphs = {{{0}, 0, 0, 0, 5, 7, 0, 0, 0, 0.25f, 0.5f}, {{0}, 0, 5, 0, 6, 7, 1, 0.25f, 0, 0.5f, 0.5f}};
    files.push_back(buildFntFile(v1));
    FntFile bad = v3;
    bad.declaredCount = -4;
    files.push_back(buildFntFile(bad));
    bad.declaredCount = 9; // more promised than written
    files.push_back(buildFntFile(bad));
    bad.glyphs[1].texture = 9;
    bad.declaredCount = FntFile::kCountOfList;
    files.push_back(buildFntFile(bad));
    files.push_back("x\n7\n");
    files.push_back("x\n1\nx\n1,14,2,2,1\nx\n100,130\n");
    // What a short fuzz run found: a character spacing that passes int once
    // a few characters add it up.
    files.push_back(std::string("no\n2\n3\n333333333\xba"
                                "z",
                                18));
    return withDamage(files);
}

void writeFontSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "font", fontSeedCorpus());
}

} // namespace testsupport
