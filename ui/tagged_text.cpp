// Tagged text: parsing the markup into runs, wrapping them to a width,
// positioning the lines and drawing them.

#include "ui/tagged_text.h"

#include "core/newmsg.h"
#include "entity/game_base.h"
#include "game/game_messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Share of the given width a line may fill.
constexpr float kLineWidthShare = 0.6625f;
constexpr int kMaxRun = CTaggedTextElement::kTextSize - 1;
// A tag name keeps at most 63 characters; the buffer in isLogicalControl has room for those, the
// four @ signs and the terminator.
constexpr int kMaxTagName = 64;

bool isSpace(char c) {
    // A byte above 127 may be a negative char, which isspace must not be given; the cast prevents
    // that.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The bytes of the character at p, never past the terminator.
int charBytes(const char* p) {
    const int bytes = CBitFont::getCharBytes(p);
    for (int k = 0; k < bytes; ++k)
        if (p[k] == 0) return k;
    return bytes;
}

bool isTagStart(const char* p) {
    // The second byte is read only after the first matched, so the test does not look past the end
    // of the text.
    return p[0] == '@' && p[1] == '@';
}

// Whether the game maps the name to one of its logical controls.
bool isLogicalControl(const char* name) {
    // Without the game object no control name is known, and parse rejects such a tag.
    if (!gGameBase) return false;
    char tag[kMaxTagName + 8];
    std::snprintf(tag, sizeof tag, "@@%s@@", name);
    return gGameBase->getAxisMappingForLogicalControl(tag, 0) >= 0 ||
           gGameBase->getButtonMappingForLogicalControl(tag, 0) >= 0;
}

int textWidth(CBitFont* font, const char* text) {
    // The width loses its fraction, and without a font it is 0, so text then does not wrap at a
    // width of 0 or more.
    return font ? static_cast<int>(font->getTextWidth(text)) : 0;
}

void trimTrailingSpace(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && isSpace(text[n - 1])) text[--n] = 0;
}

} // namespace

void CTaggedTextElement::setDefaults() {
    x = y = width = height = line = kind = 0;
    color = 0xFFFFFFFFu;
    opacity = 1.0f;
    font = nullptr;
    shadowColor = 0xFF000000u;
    text[0] = 0;
}

void CTaggedTextElement::render() const {
    if (!font) return;
    const auto fade = [this](uint32_t argb) {
        if (argb == 0) return argb;
        // Clamping keeps the alpha within its byte. An alpha of 255 at opacity 0.5 becomes 127,
        // and the colour bits stay as they are.
        const float a = static_cast<float>(argb >> 24) * std::clamp(opacity, 0.0f, 1.0f);
        return (argb & 0x00FFFFFFu) | static_cast<uint32_t>(static_cast<int>(a)) << 24;
    };
    font->drawText(static_cast<float>(x), static_cast<float>(y), fade(color), fade(shadowColor), text);
}

void CTaggedTextParser::setDefaults() {
    font = gTitleFont;
    opacity = 1.0f;
    color = 0xFFFFFFFFu;
    shadowColor = 0xFF000000u;
    // The parser appends to this list without clearing it, so a used parser needs this call before
    // another text.
    elements.empty();
}

// Returns 1 on success and 0 with a message in error, which must hold kErrorSize characters. A
// null text succeeds and adds nothing. Font, colours and opacity must be set beforehand, since
// they are copied into the elements.
int CTaggedTextParser::parse(const char* text, int width, char* error) {
    error[0] = 0;
    if (!text) return 1;
    // A width of 200 gives 132.5, cut to a limit of 132.
    const int limit = static_cast<int>(static_cast<float>(width) * kLineWidthShare);
    const int runHeight = font ? static_cast<int>(static_cast<float>(font->lineHeight) * font->scale) : 0;

    // The line being filled, and where it could be broken last: reading would
    // resume at `resume`, keeping `length` characters of element `element`.
    struct {
        int index = 0, top = 0, width = 0, height = 0, firstElement = 0;
        bool breakable = false;
        const char* resume = nullptr;
        int element = 0, length = 0;
    } line;
    line.firstElement = elements.count;
    uint32_t currentColor = color;
    bool atLineStart = true;

    // A line without elements has height 0, so a second newline tag in a row adds no blank space.
    const auto endLine = [&] {
        line.top += line.height;
        ++line.index;
        line.width = line.height = 0;
        line.firstElement = elements.count;
        line.breakable = false;
        atLineStart = true;
    };
    // The width is measured on the stored copy, so it fits the text that will be drawn. The y set
    // here is provisional: position replaces it.
    const auto append = [&](const char* run) {
        CTaggedTextElement* e = elements.add();
        e->kind = 0;
        e->font = font;
        e->shadowColor = shadowColor;
        e->color = currentColor;
        e->opacity = opacity;
        std::snprintf(e->text, sizeof e->text, "%s", run);
        e->width = textWidth(font, e->text);
        e->height = runHeight;
        e->line = line.index;
        e->y = line.top;
        line.width += e->width;
        line.height = std::max(line.height, e->height);
    };

    const char* p = text;
    while (*p) {
        if (atLineStart) {
            while (*p && isSpace(*p)) ++p;
            atLineStart = false;
            if (!*p) break;
        }
        if (isTagStart(p)) {
            const char* tagStart = p;
            const char* close = p + 2;
            while (*close && *close != '@') ++close;
            // A name ends at the first @, so an empty name, a single @ inside one and a missing
            // close are all syntax errors.
            if (close == p + 2 || !isTagStart(close)) {
                std::snprintf(error, kErrorSize, "Syntax error starting at '%20s'", tagStart);
                return 0;
            }
            char name[kMaxTagName];
            const char* from = p + 2;
            const char* to = close;
            while (from < to && isSpace(*from)) ++from;
            while (to > from && isSpace(to[-1])) --to;
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(to - from), from);
            p = close + 2;

            if (!strcasecmp(name, "newline") || !strcasecmp(name, "nl")) {
                endLine();
                continue;
            }
            if (!strcasecmp(name, "doubleNewLine")) {
                // position takes line heights from the elements, so the gap is made by doubling
                // the last one: 20 becomes 40 and the next line starts that much lower. With no
                // element yet, the tag acts as a plain newline.
                if (elements.count > 0) {
                    CTaggedTextElement& last = elements[elements.count - 1];
                    last.height *= 2;
                    if (last.line == line.index) line.height = std::max(line.height, last.height);
                }
                endLine();
                continue;
            }
            if (!strncasecmp(name, "color0x", 7)) {
                // The digits are ARGB in hexadecimal, so color0xFF00FF00 is opaque green. The
                // colour holds across line ends until the next colour tag.
                currentColor = static_cast<uint32_t>(std::strtoul(name + 7, nullptr, 16));
                continue;
            }
            const char* label;
            if (!strcasecmp(name, "startButtonName") || isLogicalControl(name))
                label = "???";
            else if (!strcasecmp(name, "selectButtonName"))
                label = messageLookup("BACK");
            else {
                std::snprintf(error, kErrorSize, "Unknown tag '%s'", name);
                return 0;
            }
            append(label);
            if (line.width > limit) {
                // Too wide: the line ends at its last break and what followed
                // it moves to the next line; a line without a break keeps the
                // tag when it stands alone, else the tag opens the next line.
                if (line.breakable) {
                    // For "Hit (" followed by a tag that does not fit, the break lies after "Hit
                    // ": the element is cut to "Hit", and reading resumes at the bracket, which
                    // moves down with the tag.
                    CTaggedTextElement& kept = elements[line.element];
                    kept.text[line.length] = 0;
                    trimTrailingSpace(kept.text);
                    kept.width = textWidth(font, kept.text);
                    // Everything after the break is read again, so its elements must go or they
                    // would appear twice.
                    elements.remove(line.element + 1, elements.count - line.element - 1);
                    p = line.resume;
                } else if (elements.count - 1 > line.firstElement) {
                    elements.remove(elements.count - 1);
                    p = tagStart;
                }
                endLine();
            }
            continue;
        }

        // A run of text up to the next tag, cut where the line is full.
        const char* runStart = p;
        char run[kMaxRun + 1];
        int n = 0, breakLength = -1;
        const char* breakResume = nullptr;
        bool full = false;
        run[0] = 0;
        while (*p && !isTagStart(p)) {
            const int bytes = charBytes(p);
            if (n + bytes > kMaxRun) {
                full = true;
                break;
            }
            std::memcpy(run + n, p, static_cast<size_t>(bytes));
            n += bytes;
            run[n] = 0;
            const bool space = bytes == 1 && isSpace(*p);
            p += bytes;
            if (space) {
                // The break is noted before the width is tested, so when the space itself
                // overflows, the word before it can still stay on this line.
                breakLength = n;
                breakResume = p;
            }
            if (line.width + textWidth(font, run) > limit) {
                full = true;
                break;
            }
        }
        if (full) {
            if (breakLength >= 0) {
                // When "one two three" overflows inside the last word, the run goes back to "one
                // two " and reading resumes at "three". Without a space the whole run is given
                // back.
                n = breakLength;
                p = breakResume;
            } else {
                n = 0;
                p = runStart;
            }
            run[n] = 0;
            trimTrailingSpace(run);
            if (run[0] == 0) {
                // On an empty line a retry would fail in the same way for ever, so a word wider
                // than the limit ends the parse. On a line that has elements, the word is tried
                // again on the next one.
                if (elements.count == line.firstElement) {
                    std::snprintf(error, kErrorSize, "Width of %d could not fit text '%s'", limit, text);
                    return 0;
                }
                endLine();
                continue;
            }
            append(run);
            endLine();
            continue;
        }
        append(run);
        // The run fits and a tag or the end follows. Its last space is remembered for a tag that
        // may overflow; a run without a space leaves an earlier break of the line in force.
        if (breakLength >= 0) {
            line.breakable = true;
            line.resume = breakResume;
            line.element = elements.count - 1;
            line.length = breakLength;
        }
    }
    return 1;
}

void CTaggedTextParser::position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY) {
    int left = x, right = x + width;
    if (alignX == eTextAlignCenter) {
        left = x - width / 2;
        right = x + width / 2;
    } else if (alignX == eTextAlignRight) {
        left = x - width;
        right = x;
    }
    // Each line's width and height, by runs of equal line index.
    int total = 0;
    // The total height has to be known before the first line can be placed for middle or bottom
    // alignment, hence two passes. Both rely on the elements of a line being neighbours in the
    // list.
    for (int i = 0; i < elements.count;) {
        int j = i, height = 0;
        for (; j < elements.count && elements[j].line == elements[i].line; ++j)
            height = std::max(height, elements[j].height);
        total += height;
        i = j;
    }
    int top = y;
    if (alignY == eTextAlignMiddle)
        top = y - total / 2;
    else if (alignY == eTextAlignBottom)
        top = y - total;
    for (int i = 0; i < elements.count;) {
        int j = i, lineWidth = 0, height = 0;
        for (; j < elements.count && elements[j].line == elements[i].line; ++j) {
            lineWidth += elements[j].width;
            height = std::max(height, elements[j].height);
        }
        int cx = left;
        if (alignX == eTextAlignCenter)
            cx = (left + right - lineWidth) / 2;
        else if (alignX == eTextAlignRight)
            cx = right - lineWidth;
        for (int k = i; k < j; ++k) {
            elements[k].x = cx;
            elements[k].y = top + height - elements[k].height;
            cx += elements[k].width;
        }
        top += height;
        i = j;
    }
}

// The elements are drawn where position left them, so parse and position must have run before.
void CTaggedTextParser::render() {
    for (const CTaggedTextElement& e : elements) e.render();
}
