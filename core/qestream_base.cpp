// The shared text helpers of the stream bases: the scanning dialect, line reading
// and whitespace skipping on input, formatted output.

#include "core/qestream_base.h"
#include "core/strutil.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

CInStream::~CInStream() = default;

int CInStream::ungetChar(int) {
    return 0;
}
int CInStream::seek(int, int) {
    return 0;
}
int CInStream::tell() {
    return -1;
}

bool resolveSeek(int offset, int whence, int position, int end, int& target) {
    int64_t t = offset;
    if (whence == kSeekCur)
        t += position;
    else if (whence == kSeekEnd)
        t += end;
    else if (whence != kSeekSet)
        return false;
    if (t < 0 || t > INT32_MAX) return false;
    target = static_cast<int>(t);
    return true;
}

COutStream::~COutStream() = default;

int COutStream::seek(int, int) {
    return 0;
}
int COutStream::tell() {
    return -1;
}

namespace {

bool isSpace(int c) {
    return c >= 0 && (gCharTypeTable[static_cast<unsigned char>(c)] & kCharTypeSpace) != 0;
}

// The value of c as a digit of any base up to 16, or 99 for no digit.
int digitValue(int c) {
    const int u = gCharToUpperTable[static_cast<unsigned char>(c)];
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return 99;
}

// Float text longer than this is cut; the buffer holds it and a terminator.
constexpr int kFloatChars = 99;

// The size letter of a scanned directive that decides what is stored.
enum class EScanSize { Default, Short, Long, LongLong };

// One scan in progress: the stream, the status (0 while all is well, else the
// stream code that stopped it) and the count of characters consumed for %n.
struct SScan {
    CInStream& in;
    int status = 0;
    int consumed = 0;

    // Reads one character within the field's width; a negative read becomes the
    // status. Returns the character or -1 when there is none.
    int next(int& width) {
        if (width <= 0) return -1;
        const int c = in.getChar();
        if (c < 0) {
            status = c;
            return -1;
        }
        --width;
        ++consumed;
        return c;
    }
    // Puts back the character that stopped a field.
    void putBack(int c) {
        if (c < 0) return;
        --consumed;
        if (!in.ungetChar(c)) status = kStreamError;
    }
};

// Reads an integer field: sign, prefix and digits all count against the width.
// Returns whether any character matched.
bool scanInteger(SScan& s, char conversion, int width, uint64_t& result) {
    bool allowSign = true;
    int base = 10;
    bool hexPrefix = false, autoBase = false;
    switch (conversion) {
    case 'o':
    case 'O':
        base = 8;
        break;
    case 'u':
    case 'U':
        allowSign = false;
        break;
    case 'x':
    case 'X':
        base = 16;
        hexPrefix = true;
        break;
    case 'p':
    case 'P':
        base = 16;
        allowSign = false;
        break;
    case 'i':
        autoBase = true;
        break;
    default:
        break;
    }
    bool matched = false, negative = false;
    uint64_t value = 0;
    int c = s.next(width);
    if (allowSign && (c == '+' || c == '-')) {
        negative = c == '-';
        matched = true;
        c = s.next(width);
    }
    if ((hexPrefix || autoBase) && c == '0') {
        // The '0' is a digit in its own right whatever follows.
        matched = true;
        c = s.next(width);
        if (c == 'x' || c == 'X') {
            base = 16;
            c = s.next(width);
        } else if (autoBase) {
            base = 8;
        }
    }
    while (c >= 0) {
        const int d = digitValue(c);
        if (d >= base) break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        matched = true;
        c = s.next(width);
    }
    s.putBack(c);
    result = negative ? 0 - value : value;
    return matched;
}

// Collects a float field into text (sign, digits, point, digits, and an
// exponent only after a digit). Returns whether any character matched.
bool scanFloat(SScan& s, int width, char (&text)[kFloatChars + 1]) {
    if (width > kFloatChars) width = kFloatChars;
    int n = 0;
    bool digit = false;
    int c = s.next(width);
    auto take = [&] {
        text[n++] = static_cast<char>(c);
        c = s.next(width);
    };
    auto takeDigits = [&] {
        while (c >= '0' && c <= '9') {
            digit = true;
            take();
        }
    };
    if (c == '+' || c == '-') take();
    takeDigits();
    if (c == '.') {
        take();
        takeDigits();
    }
    if (digit && (c == 'e' || c == 'E')) {
        take();
        if (c == '+' || c == '-') take();
        while (c >= '0' && c <= '9') take();
    }
    s.putBack(c);
    text[n] = 0;
    return n > 0;
}

// Parses a scan set after '['; returns the format position after its ']' (or
// at the end of the format when it has none).
const char* parseScanSet(const char* f, bool (&set)[256]) {
    bool invert = false;
    if (*f == '^') {
        invert = true;
        ++f;
    }
    bool members[256] = {};
    int previous = -1;
    bool first = true;
    while (*f && (first || *f != ']')) {
        const int c = static_cast<unsigned char>(*f);
        if (c == '-' && previous >= 0 && f[1] && f[1] != ']') {
            const int to = static_cast<unsigned char>(f[1]);
            const int lo = previous < to ? previous : to, hi = previous < to ? to : previous;
            for (int i = lo; i <= hi; ++i) members[i] = true;
            previous = -1;
            f += 2;
        } else {
            members[c] = true;
            previous = c;
            ++f;
        }
        first = false;
    }
    if (*f == ']') ++f;
    for (int i = 0; i < 256; ++i) set[i] = members[i] != invert;
    return f;
}

// Where an integer conversion stores, fetched by its real type before the field
// is read, so that a conversion that matches nothing still uses its argument.
struct SIntegerTarget {
    EScanSize size;
    void* where;

    SIntegerTarget(va_list& args, EScanSize s, bool suppress) : size(s), where(nullptr) {
        if (suppress) return;
        switch (size) {
        case EScanSize::Short:
            where = va_arg(args, int16_t*);
            break;
        case EScanSize::Long:
            where = va_arg(args, long*);
            break;
        case EScanSize::LongLong:
            where = va_arg(args, long long*);
            break;
        default:
            where = va_arg(args, int32_t*);
            break;
        }
    }
    void store(uint64_t value) const {
        switch (size) {
        case EScanSize::Short:
            *static_cast<int16_t*>(where) = static_cast<int16_t>(value);
            break;
        case EScanSize::Long:
            *static_cast<long*>(where) = static_cast<long>(value);
            break;
        case EScanSize::LongLong:
            *static_cast<long long*>(where) = static_cast<long long>(value);
            break;
        default:
            *static_cast<int32_t*>(where) = static_cast<int32_t>(value);
            break;
        }
    }
};

} // namespace

int CInStream::scanf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vscanf(format, ap);
    va_end(ap);
    return n;
}

// Integers store 32 bits ('h' 16); on this host 'l' stores a long and "ll" a long
// long, since a caller's variables have this host's sizes. Floats store a float,
// a double with 'l' or 'L'.
int CInStream::vscanf(const char* format, va_list argsIn) {
    va_list args;
    va_copy(args, argsIn);
    SScan s{*this};
    int assigned = 0, matchedConversions = 0;
    const char* f = format;
    while (*f && s.status == 0) {
        const char fc = *f;
        if (fc == '\n') {
            const int r = skipLine(1);
            if (r < 0)
                s.status = r;
            else
                ++s.consumed;
            ++f;
            continue;
        }
        if (isSpace(static_cast<unsigned char>(fc))) {
            const int r = skipWhitespace();
            if (r < 0) s.status = r;
            ++f;
            continue;
        }
        if (fc != '%' || f[1] == '%') {
            const int c = getChar();
            if (c < 0) {
                s.status = c;
                break;
            }
            if (c != static_cast<unsigned char>(fc)) {
                if (!ungetChar(c)) s.status = kStreamError;
                break;
            }
            ++s.consumed;
            f += fc == '%' ? 2 : 1;
            continue;
        }

        // A directive: '*', width, size letters, conversion.
        ++f;
        bool suppress = false;
        if (*f == '*') {
            suppress = true;
            ++f;
        }
        int width = 0;
        bool hasWidth = false;
        while (*f >= '0' && *f <= '9') {
            if (width < 100000000) width = width * 10 + (*f - '0');
            hasWidth = true;
            ++f;
        }
        EScanSize size = EScanSize::Default;
        char sizeLetter = 0;
        while (*f == 'F' || *f == 'N' || *f == 'h' || *f == 'l' || *f == 'L') {
            if (*f == 'h')
                size = EScanSize::Short;
            else if (*f == 'l')
                size = sizeLetter == 'l' ? EScanSize::LongLong : EScanSize::Long;
            else if (*f == 'L')
                size = EScanSize::LongLong;
            else
                size = EScanSize::Default;
            sizeLetter = *f++;
        }
        if (!hasWidth || width <= 0) width = 0x7FFFFFFF;
        const char conversion = *f;
        if (!conversion) break;
        ++f;

        switch (conversion) {
        case 'd':
        case 'D':
        case 'o':
        case 'O':
        case 'u':
        case 'U':
        case 'x':
        case 'X':
        case 'p':
        case 'P':
        case 'i': {
            const SIntegerTarget target(args, size, suppress);
            const int r = skipWhitespace();
            if (r < 0) {
                s.status = r;
                break;
            }
            uint64_t value = 0;
            if (!scanInteger(s, conversion, width, value)) break;
            ++matchedConversions;
            if (target.where) {
                target.store(value);
                ++assigned;
            }
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G': {
            const bool wide = size == EScanSize::Long || size == EScanSize::LongLong;
            double* toDouble = !suppress && wide ? va_arg(args, double*) : nullptr;
            float* toFloat = !suppress && !wide ? va_arg(args, float*) : nullptr;
            const int r = skipWhitespace();
            if (r < 0) {
                s.status = r;
                break;
            }
            char text[kFloatChars + 1];
            if (!scanFloat(s, width, text)) break;
            ++matchedConversions;
            const double value = std::atof(text);
            if (toDouble) *toDouble = value;
            if (toFloat) *toFloat = static_cast<float>(value);
            if (!suppress) ++assigned;
            break;
        }
        case 'c':
        case 's':
        case '[': {
            bool set[256];
            if (conversion == '[') f = parseScanSet(f, set);
            if (conversion == 'c' && !hasWidth) width = 1;
            char* out = suppress ? nullptr : va_arg(args, char*);
            if (conversion == 's') {
                const int r = skipWhitespace();
                if (r < 0) {
                    s.status = r;
                    break;
                }
            }
            int n = 0;
            int c = s.next(width);
            while (c >= 0) {
                const bool fits = conversion == 'c' || (conversion == 's' ? !isSpace(c) : set[c]);
                if (!fits) break;
                if (out) out[n] = static_cast<char>(c);
                ++n;
                c = s.next(width);
            }
            s.putBack(c);
            if (n == 0) break;
            if (out && conversion != 'c') out[n] = 0;
            ++matchedConversions;
            if (out) ++assigned;
            break;
        }
        case 'n':
            if (!suppress) *va_arg(args, int32_t*) = s.consumed;
            break;
        default:
            // Not a directive: the conversion character is matched as a literal.
            f = f - 1;
            break;
        }
    }
    va_end(args);
    if (s.status < kStreamEnd) return -1;
    if (s.status == kStreamEnd && assigned == 0 && matchedConversions == 0) return -1;
    return assigned;
}

int CInStream::getLine(char* buffer, int size) {
    int stored = 0;
    for (;;) {
        const int c = getChar();
        if (c == '\n' || c < 0) {
            if (size > 0) buffer[stored] = 0;
            if (c == '\n') return stored;
            if (c == kStreamEnd) return stored > 0 ? stored : -1;
            return kStreamError;
        }
        if (c == '\r') continue;
        if (stored < size - 1) buffer[stored++] = static_cast<char>(c);
    }
}

int CInStream::skipLine(int count) {
    for (int i = 0; i < count; ++i) {
        int c;
        do c = getChar();
        while (c >= 0 && c != '\n');
        if (c == kStreamEnd) return kStreamEnd;
        if (c < 0) return kStreamError;
    }
    return count > 0 ? count : 0;
}

int CInStream::skipWhitespace() {
    int c = getChar();
    if (c < 0) return c;
    while (isSpace(c)) {
        c = getChar();
        if (c == kStreamEnd) return 0;
        if (c < 0) return c;
    }
    return ungetChar(c) ? 0 : kStreamError;
}

int COutStream::printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vprintf(format, ap);
    va_end(ap);
    return n;
}

namespace {

// The size letters of a printf directive, as they decide the argument's type.
enum class EPrintSize { Default, Char, Short, Long, LongLong, SizeT, IntMax, PtrDiff, LongDouble };

// One directive's argument, read once by its real type.
struct SPrintArg {
    enum EKind { Int, Long, LongLong, SizeT, IntMax, PtrDiff, Double, LongDouble, Text, Pointer } kind;
    union {
        int i;
        long l;
        long long ll;
        size_t z;
        intmax_t j;
        ptrdiff_t t;
        double d;
        long double ld;
        const char* s;
        void* p;
    };
};

void readPrintArg(va_list& args, char conversion, EPrintSize size, SPrintArg& a) {
    switch (conversion) {
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (size == EPrintSize::LongDouble) {
            a.kind = SPrintArg::LongDouble;
            a.ld = va_arg(args, long double);
        } else {
            a.kind = SPrintArg::Double;
            a.d = va_arg(args, double);
        }
        return;
    case 's':
        a.kind = SPrintArg::Text;
        a.s = va_arg(args, const char*);
        return;
    case 'p':
        a.kind = SPrintArg::Pointer;
        a.p = va_arg(args, void*);
        return;
    case 'c':
        a.kind = SPrintArg::Int;
        a.i = va_arg(args, int);
        return;
    default:
        break;
    }
    switch (size) {
    case EPrintSize::Long:
        a.kind = SPrintArg::Long;
        a.l = va_arg(args, long);
        break;
    case EPrintSize::LongLong:
    case EPrintSize::LongDouble:
        a.kind = SPrintArg::LongLong;
        a.ll = va_arg(args, long long);
        break;
    case EPrintSize::SizeT:
        a.kind = SPrintArg::SizeT;
        a.z = va_arg(args, size_t);
        break;
    case EPrintSize::IntMax:
        a.kind = SPrintArg::IntMax;
        a.j = va_arg(args, intmax_t);
        break;
    case EPrintSize::PtrDiff:
        a.kind = SPrintArg::PtrDiff;
        a.t = va_arg(args, ptrdiff_t);
        break;
    default:
        a.kind = SPrintArg::Int;
        a.i = va_arg(args, int);
        break;
    }
}

template <typename V>
int formatValue(char* text, int textSize, const char* directive, int stars, const int (&star)[2], V value) {
    const size_t n = static_cast<size_t>(textSize);
    if (stars == 2) return std::snprintf(text, n, directive, star[0], star[1], value);
    if (stars == 1) return std::snprintf(text, n, directive, star[0], value);
    return std::snprintf(text, n, directive, value);
}

// Formats one directive; returns the length its whole text needs, of which text
// receives what fits.
int formatDirective(char* text, int textSize, const char* directive, int stars, const int (&star)[2],
                    const SPrintArg& a) {
    switch (a.kind) {
    case SPrintArg::Long:
        return formatValue(text, textSize, directive, stars, star, a.l);
    case SPrintArg::LongLong:
        return formatValue(text, textSize, directive, stars, star, a.ll);
    case SPrintArg::SizeT:
        return formatValue(text, textSize, directive, stars, star, a.z);
    case SPrintArg::IntMax:
        return formatValue(text, textSize, directive, stars, star, a.j);
    case SPrintArg::PtrDiff:
        return formatValue(text, textSize, directive, stars, star, a.t);
    case SPrintArg::Double:
        return formatValue(text, textSize, directive, stars, star, a.d);
    case SPrintArg::LongDouble:
        return formatValue(text, textSize, directive, stars, star, a.ld);
    case SPrintArg::Text:
        return formatValue(text, textSize, directive, stars, star, a.s);
    case SPrintArg::Pointer:
        return formatValue(text, textSize, directive, stars, star, a.p);
    default:
        return formatValue(text, textSize, directive, stars, star, a.i);
    }
}

// The characters that may stand between '%' and the conversion character.
bool isDirectiveFlag(char c) {
    switch (c) {
    case '-':
    case '+':
    case ' ':
    case '#':
    case '.':
    case '*':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case 'h':
    case 'l':
    case 'L':
    case 'q':
    case 'j':
    case 'z':
    case 't':
        return true;
    default:
        return false;
    }
}

void storePrintCount(va_list& args, EPrintSize size, int count) {
    switch (size) {
    case EPrintSize::Char:
        *va_arg(args, signed char*) = static_cast<signed char>(count);
        break;
    case EPrintSize::Short:
        *va_arg(args, short*) = static_cast<short>(count);
        break;
    case EPrintSize::Long:
        *va_arg(args, long*) = count;
        break;
    case EPrintSize::LongLong:
        *va_arg(args, long long*) = count;
        break;
    default:
        *va_arg(args, int*) = count;
        break;
    }
}

} // namespace

// Characters other than directives go out one at a time. Each directive is
// formatted on its own, its argument read by its real type on this host (the
// size letters say how wide an integer is; '*' widths are read as ints), into a
// 2048-byte buffer, or into a heap buffer of the exact length when its text is
// longer, and written whole.
int COutStream::vprintf(const char* format, va_list argsIn) {
    constexpr int kTextSize = 2048;
    constexpr int kDirectiveSize = 64;
    va_list args;
    va_copy(args, argsIn);
    int count = 0;
    int result = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const int r = putChar(static_cast<unsigned char>(*p++));
            if (r != 0) {
                result = r;
                break;
            }
            ++count;
            continue;
        }
        // Copy the directive up to its conversion character.
        char directive[kDirectiveSize];
        int len = 0;
        int stars = 0;
        EPrintSize size = EPrintSize::Default;
        directive[len++] = *p++;
        while (*p && len < kDirectiveSize - 2 && isDirectiveFlag(*p)) {
            const char c = *p;
            if (c == '*') ++stars;
            if (c == 'h') size = size == EPrintSize::Short ? EPrintSize::Char : EPrintSize::Short;
            if (c == 'l') size = size == EPrintSize::Long ? EPrintSize::LongLong : EPrintSize::Long;
            if (c == 'q') size = EPrintSize::LongLong;
            if (c == 'L') size = EPrintSize::LongDouble;
            if (c == 'j') size = EPrintSize::IntMax;
            if (c == 'z') size = EPrintSize::SizeT;
            if (c == 't') size = EPrintSize::PtrDiff;
            directive[len++] = *p++;
        }
        if (!*p) break; // a directive cut off by the end of the format writes nothing
        char conversion = *p++;
        directive[len++] = conversion;
        directive[len] = 0;

        if (conversion == '%') {
            const int r = putChar('%');
            if (r != 0) {
                result = r;
                break;
            }
            ++count;
            continue;
        }
        if (!std::strchr("diouxXDOUcCeEfFgGaAspn", conversion) || stars > 2) {
            // Not a directive we know: its text goes out as it stands.
            const int w = write(directive, len);
            if (w < 0) {
                result = w;
                break;
            }
            count += w;
            continue;
        }
        int star[2] = {0, 0};
        for (int i = 0; i < stars; ++i) star[i] = va_arg(args, int);
        if (conversion == 'n') {
            storePrintCount(args, size, count);
            continue;
        }
        // The console's upper-case integer conversions are the long forms of d, o
        // and u; its long is 32 bits, so they take an int like the lower-case ones.
        if (conversion == 'D' || conversion == 'O' || conversion == 'U' || conversion == 'C') {
            conversion = static_cast<char>(conversion + ('a' - 'A'));
            directive[len - 1] = conversion;
        }
        SPrintArg arg;
        readPrintArg(args, conversion, size, arg);

        // The plain directives of the text writer's hot loop ("%s", "%d", "%u")
        // skip the C library: their text is exactly what it would format.
        if (len == 2) {
            const char* plain = nullptr;
            int n = 0;
            char digits[16];
            if (conversion == 's' && arg.s) {
                plain = arg.s;
                n = static_cast<int>(std::strlen(arg.s));
            } else if (conversion == 'd' || conversion == 'i' || conversion == 'u') {
                const auto r = conversion == 'u' ? std::to_chars(digits, digits + sizeof digits,
                                                                 static_cast<unsigned>(arg.i))
                                                 : std::to_chars(digits, digits + sizeof digits, arg.i);
                plain = digits;
                n = static_cast<int>(r.ptr - digits);
            }
            if (plain) {
                const int w = n > 0 ? write(plain, n) : 0;
                if (w < 0) {
                    result = w;
                    break;
                }
                count += w;
                continue;
            }
        }

        char stackText[kTextSize];
        char* text = stackText;
        int n = formatDirective(stackText, kTextSize, directive, stars, star, arg);
        if (n >= kTextSize) {
            // Without room on the heap (a fatal report may be running out of it)
            // the text is cut to the stack buffer.
            char* heapText = new (std::nothrow) char[static_cast<size_t>(n) + 1];
            if (heapText) {
                text = heapText;
                n = formatDirective(text, n + 1, directive, stars, star, arg);
            } else {
                n = kTextSize - 1;
            }
        }
        const int w = n > 0 ? write(text, n) : 0;
        if (text != stackText) delete[] text;
        if (w < 0) {
            result = w;
            break;
        }
        count += w;
    }
    va_end(args);
    return result != 0 ? result : count;
}

// --- versioned text forms ----------------------------------------------------------------

int textCorrupt(const char* what, char* error) {
    std::snprintf(error, kLoadTextErrorSize, "Corrupt %s", what);
    return 0;
}

int scanTextVersion(CInStream& in, const char* what, char* error) {
    int version = 0;
    in.skipLine(1);
    if (in.scanf("%d\n", &version) != 1) return textCorrupt(what, error);
    if (version != 1) {
        std::snprintf(error, kLoadTextErrorSize, "Invalid %s version number %d", what, version);
        return 0;
    }
    return 1;
}
