// Tweak variables and the tweak file.

#include "core/vartable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/dosio.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strutil.h"

namespace {

// The tweak file's line buffer, and its category and label buffers: longer
// names cannot come from the file.
constexpr int kLineSize = 512;
// Leaves 63 characters for a name, plus the terminator.
constexpr int kNameSize = 64;

CGlobalVarTable theGlobalVarTable;

// The variable's current value as a float.
float currentValue(const CGlobalVariable& v) {
    // The type must match what the pointer really points to, since the cast relies on it alone.
    switch (v.type) {
    case eGlobalVarInt:
        return static_cast<float>(*static_cast<int*>(v.variable));
    case eGlobalVarFloat:
        return *static_cast<float*>(v.variable);
    case eGlobalVarBool:
        return *static_cast<bool*>(v.variable) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

// Truncation toward zero, held to the int range (NaN gives 0) instead of the
// undefined conversion of a value beyond it.
int toInt(float value) {
    // Only NaN differs from itself.
    if (!(value == value)) return 0;
    // This is 2^31, one above the largest int; the next float below it is 2147483520, which
    // converts without overflow.
    if (value >= 2147483648.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(value);
}

// Copies text[0, length) trimmed into out (kNameSize bytes); false when it does
// not fit.
bool takeName(char* out, const char* text, int length) {
    // The cast to unsigned char keeps bytes from 0x80 up from becoming negative table indexes.
    // Text of nothing but white space ends as an empty name, which still counts as a success.
    while (length > 0 && (gCharTypeTable[static_cast<unsigned char>(*text)] & kCharTypeSpace)) {
        ++text;
        --length;
    }
    while (length > 0 && (gCharTypeTable[static_cast<unsigned char>(text[length - 1])] & kCharTypeSpace))
        --length;
    // A length of 63 passes and 64 is refused, before out is touched.
    if (length >= kNameSize) return false;
    std::memcpy(out, text, static_cast<size_t>(length));
    out[length] = 0;
    return true;
}

} // namespace

CGlobalVarTable* gGVars = &theGlobalVarTable;
CGlobalVariable CGlobalVarTable::variables[CGlobalVarTable::kMaxVariables];

// The null variable is what marks a record as free; insert and findMember test that pointer, not
// the type.
void CGlobalVariable::reset() {
    category = "";
    name = "";
    type = eGlobalVarFree;
    variable = nullptr;
    minimum = maximum = step = savedValue = 0.0f;
    persistent = false;
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, void* variable, int type,
                                         float minimum, float maximum, float step, bool persistent) {
    // The category is looked up or created first, as a new record borrows its text. With no slot
    // left, nothing is registered.
    const int index = createCategory(category);
    if (index < 0) return nullptr;
    if (CGlobalVariable* existing = findMember(category, name)) {
        // Registering a known name again only points the record at the new variable. Type, limits,
        // step, persistence and saved value stay, so the new variable must have the recorded type.
        existing->variable = variable;
        return existing;
    }
    for (CGlobalVariable& v : variables) {
        if (v.variable) continue;
        // The record points at the text in the category slot, so a slot may be emptied only when
        // no record names it; remove and removeAll keep to this.
        v.category = categories[index].c_str();
        v.name = name;
        v.variable = variable;
        v.type = type;
        v.minimum = minimum;
        v.maximum = maximum;
        v.step = step;
        v.persistent = persistent;
        // Needs the variable and type set above, because currentValue reads through them.
        v.savedValue = currentValue(v);
        return &v;
    }
    return nullptr;
}

CGlobalVariable* CGlobalVarTable::insertFloat(const char* category, const char* name, float* variable,
                                              float minimum, float maximum, float step) {
    return insert(category, name, variable, eGlobalVarFloat, minimum, maximum, step, false);
}

CGlobalVariable* CGlobalVarTable::insertPersistentFloat(const char* category, const char* name,
                                                        float* variable, float minimum, float maximum,
                                                        float step) {
    return insert(category, name, variable, eGlobalVarFloat, minimum, maximum, step, true);
}

CGlobalVariable* CGlobalVarTable::insertInt(const char* category, const char* name, int* variable,
                                            int minimum, int maximum, int step) {
    // Limits and step are kept as floats, which hold integers exactly only up to 16777216 in size.
    return insert(category, name, variable, eGlobalVarInt, static_cast<float>(minimum),
                  static_cast<float>(maximum), static_cast<float>(step), false);
}

CGlobalVariable* CGlobalVarTable::insertBool(const char* category, const char* name, bool* variable) {
    return insert(category, name, variable, eGlobalVarBool, 0.0f, 1.0f, 1.0f, false);
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, bool* variable) {
    return insertBool(category, name, variable);
}

// Empty text marks a free slot. The whole table is searched for the name before a free slot is
// taken, because a gap left by remove may come before the match. Names are compared with regard to
// case.
int CGlobalVarTable::createCategory(const char* name) {
    for (int i = 0; i < kMaxCategories; ++i)
        if (categories[i].c_str()[0] && std::strcmp(categories[i].c_str(), name) == 0) return i;
    for (int i = 0; i < kMaxCategories; ++i) {
        if (!categories[i].c_str()[0]) {
            categories[i] = name;
            return i;
        }
    }
    return -1;
}

// Free records are skipped: their empty category and label must not be found,
// or a set would write through their missing variable.
CGlobalVariable* CGlobalVarTable::findMember(const char* category, const char* name) {
    for (CGlobalVariable& v : variables)
        if (v.variable && std::strcmp(v.category, category) == 0 && std::strcmp(v.name.c_str(), name) == 0)
            return &v;
    return nullptr;
}

// Writes straight into the registered variable, converted to its type; the minimum and maximum are
// not applied. Returns null for an unknown name.
CGlobalVariable* CGlobalVarTable::set(const char* category, const char* name, float value, bool save) {
    CGlobalVariable* v = findMember(category, name);
    if (!v) return nullptr;
    switch (v->type) {
    case eGlobalVarFloat:
        *static_cast<float*>(v->variable) = value;
        break;
    case eGlobalVarInt:
        *static_cast<int*>(v->variable) = toInt(value);
        break;
    case eGlobalVarBool:
        *static_cast<bool*>(v->variable) = value != 0.0f;
        break;
    default:
        break;
    }
    // Saves the value as given, not as converted: 2.7 set on an int variable stores 2 there and
    // 2.7 here.
    if (save) v->savedValue = value;
    return v;
}

void CGlobalVarTable::remove(const char* category, const char* name) {
    CGlobalVariable* v = findMember(category, name);
    if (!v) return;
    // The record is freed before the scan below, so that it does not count as a remaining member
    // of its own category.
    v->reset();
    for (const CGlobalVariable& other : variables)
        if (other.variable && std::strcmp(other.category, category) == 0) return;
    // Reached only when the last member is gone; the slot then becomes free for createCategory.
    for (FastString& c : categories) {
        if (c.c_str()[0] && std::strcmp(c.c_str(), category) == 0) {
            c.empty();
            break;
        }
    }
}

// Without all, persistent records that are in use survive. The records are cleared first, so the
// second loop sees only the survivors and empties the category slots none of them names.
void CGlobalVarTable::removeAll(bool all) {
    for (CGlobalVariable& v : variables)
        if (all || !v.persistent || !v.variable) v.reset();
    for (FastString& c : categories) {
        if (!c.c_str()[0]) continue;
        bool named = false;
        for (const CGlobalVariable& v : variables) {
            // Case is ignored here, so a slot that differs only in case from a category in use is
            // kept too.
            if (v.variable && __qel_stricmp(v.category, c.c_str()) == 0) {
                named = true;
                break;
            }
        }
        if (!named) c.empty();
    }
}

void CGlobalVarTable::loadIni() {
    CInStreamFile file;
    // Without the file the variables keep the values they have.
    if (!file.open("data\\tweak.txt", eFileModeText)) return;
    CInStreamMemory text;
    if (loadTextIntoMemory(file, text)) loadIni(text);
    file.close();
}

// Reads "[category]" lines and "label = value" lines, the latter applied to the category last
// selected. After "[Camera]", a line "fov = 75" sets the member "fov" of "Camera" to 75. Lines
// that do not parse are skipped and reading goes on.
void CGlobalVarTable::loadIni(CInStream& in) {
    char line[kLineSize];
    char category[kNameSize] = "";
    bool haveCategory = false;
    for (;;) {
        const int n = in.getLine(line, kLineSize);
        if (n < 0) break;
        // Trimming first lets an indented '[' be recognised and makes a line of white space count
        // as empty.
        trimSpace(line);
        if (line[0] == '[') {
            const char* close = std::strchr(line, ']');
            if (!close) continue;
            // A category too long to be named here selects none.
            haveCategory = takeName(category, line + 1, static_cast<int>(close - line - 1));
            continue;
        }
        if (!haveCategory || !line[0]) continue;
        const char* equals = std::strchr(line, '=');
        // An equals sign in the first place leaves no label.
        if (!equals || equals == line) continue;
        char* end = nullptr;
        const float value = std::strtof(equals + 1, &end);
        // strtof leaves end at its start when it finds no number. It also accepts "inf" and "nan",
        // which isfinite keeps out of the variables. Text after a number is ignored, so "1.5 fast"
        // reads as 1.5.
        if (end == equals + 1 || !std::isfinite(value)) continue;
        char label[kNameSize];
        if (!takeName(label, line, static_cast<int>(equals - line))) continue;
        const CGlobalVariable* v = findMember(category, label);
        // Only persistent variables already registered take a value, so they must be inserted
        // before the file is loaded. Passing true makes the file's value the saved one as well.
        if (v && v->persistent) set(category, label, value, true);
    }
}
