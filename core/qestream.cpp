// The shared members of the stream interfaces.

#include "core/qestream.h"

#include <cstdio>
#include <cstring>

COutStream::~COutStream() = default;
int COutStream::seek(int, int) {
    return 0;
}
int COutStream::tell() {
    return -1;
}

int COutStream::printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vprintf(format, ap);
    va_end(ap);
    return n;
}

namespace {

bool isConversion(char c) {
    return c && std::strchr("%douxDOUXcCefgEFGnps", c) != nullptr;
}

} // namespace

// Literal characters go out one at a time; each directive is formatted on its
// own into a 2048-byte buffer (longer output is cut there) and written whole.
// Arguments are taken by their real types on this host: the size letters say
// how wide an integer is.
int COutStream::vprintf(const char* format, va_list args) {
    constexpr int kDirectiveBuffer = 2048;
    int count = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const int r = putChar(static_cast<unsigned char>(*p++));
            if (r != 0) return r;
            ++count;
            continue;
        }
        char directive[64];
        int len = 0;
        directive[len++] = *p++;
        while (*p && !isConversion(*p) && len < 60) directive[len++] = *p++;
        if (!*p) break; // a directive cut off by the end of the format writes nothing
        const char conv = *p++;
        directive[len++] = conv;
        directive[len] = 0;

        char text[kDirectiveBuffer];
        int n = 0;
        int longs = 0, shorts = 0;
        bool sizeT = false;
        for (int i = 1; i < len - 1; ++i) {
            if (directive[i] == 'l') ++longs;
            if (directive[i] == 'h') ++shorts;
            if (directive[i] == 'z') sizeT = true;
        }
        switch (conv) {
        case '%':
            text[0] = '%';
            n = 1;
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G':
            n = std::snprintf(text, sizeof text, directive, va_arg(args, double));
            break;
        case 's':
            n = std::snprintf(text, sizeof text, directive, va_arg(args, const char*));
            break;
        case 'p':
            n = std::snprintf(text, sizeof text, directive, va_arg(args, void*));
            break;
        case 'n':
            *va_arg(args, int*) = count;
            continue;
        case 'c':
        case 'C':
            text[0] = static_cast<char>(va_arg(args, int));
            n = 1;
            break;
        default: // integers
            if (conv == 'D' || conv == 'O' || conv == 'U') directive[len - 1] = static_cast<char>(conv + 32);
            if (longs >= 2)
                n = std::snprintf(text, sizeof text, directive, va_arg(args, long long));
            else if (longs == 1 || sizeT)
                n = std::snprintf(text, sizeof text, directive, va_arg(args, long));
            else
                n = std::snprintf(text, sizeof text, directive, va_arg(args, int));
            (void)shorts;
            break;
        }
        if (n < 0) n = 0;
        if (n >= kDirectiveBuffer) n = kDirectiveBuffer - 1;
        const int w = write(text, n);
        if (w < 0) return w;
        count += w;
    }
    return count;
}
