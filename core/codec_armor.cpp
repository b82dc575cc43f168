// Two byte transforms of the codec library: the ASCII armour (six bits per
// printable character, tolerant of hand typing) and the light byte cipher.

#include "core/codec.h"
#include "core/run.h"

#include <array>

// ---- ASCII armour ----------------------------------------------------------------------

namespace {

// 64 printable characters sorted by code, for the binary search. The digits 0 and
// 1 are in it; O, I and l are not, so that those typed by mistake read as digits.
constexpr char kArmorAlphabet[] = "#$%+0123456789=ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
static_assert(sizeof kArmorAlphabet == 65);

constexpr bool alphabetIsSorted() {
    for (int i = 1; i < 64; ++i)
        if (kArmorAlphabet[i - 1] >= kArmorAlphabet[i]) return false;
    return true;
}
static_assert(alphabetIsSorted());

int findArmorChar(int c) {
    int lo = 0, hi = 63;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int m = static_cast<unsigned char>(kArmorAlphabet[mid]);
        if (m == c) return mid;
        if (m < c)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

} // namespace

int lookupArmorChar(int c) {
    const int i = findArmorChar(c);
    if (i >= 0) return i;
    if (c == 'O') return findArmorChar('0');
    if (c == 'I' || c == 'l') return findArmorChar('1');
    return -1;
}

// A character the output refuses gives its bits back, so the conversion resumes
// where it stopped.
int CAsciiArmor::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int v = bits.get(6, in);
        if (v == kStreamEnd) return 1;
        if (v < 0) return 0;
        const int r = out.putChar(static_cast<unsigned char>(kArmorAlphabet[v]));
        if (r == kStreamFull) {
            bits.unget(6, static_cast<unsigned int>(v));
            return kCodecOutputFull;
        }
        if (r < 0) return 0;
    }
}

int CAsciiArmor::end(COutStream& out) {
    int n = 0;
    const unsigned int v = bits.getRemainingBits(n);
    if (n == 0) return 1;
    const int r = out.putChar(static_cast<unsigned char>(kArmorAlphabet[v & 63]));
    if (r >= 0) return 1;
    bits.unget(n, v);
    return r == kStreamFull ? kCodecOutputFull : kCodecFailed;
}

int CAsciiUnarmor::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int c = in.getChar();
        if (c == kStreamEnd) return 1;
        if (c < 0) return 0;
        const int v = lookupArmorChar(c);
        if (v < 0) continue;
        const int r = bits.put(6, static_cast<unsigned int>(v), out);
        if (r == kBitsHeldOutputFull) return kCodecOutputFull;
        if (r == kBitsRefused) return in.ungetChar(c) ? kCodecOutputFull : kCodecFailed;
        if (r < 0) return 0;
    }
}

// Whole bytes still held go out; bits that do not fill a byte are dropped.
int CAsciiUnarmor::end(COutStream& out) {
    const int r = bits.push(out);
    if (r == kStreamFull) return kCodecOutputFull;
    if (r < 0) return 0;
    bits.clear();
    return 1;
}

// ---- the byte cipher -------------------------------------------------------------------

namespace {

// A fixed odd multiplier: with the increment 1 the generator runs through all
// 2^24 states.
constexpr unsigned int kCipherMultiplier = 0x2E8BA5u;

// The substitution: an affine permutation of the byte values, and its inverse.
constexpr std::array<unsigned char, 256> makeSubstitution() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>((i * 167 + 89) & 255);
    return t;
}
constexpr std::array<unsigned char, 256> invert(const std::array<unsigned char, 256>& t) {
    std::array<unsigned char, 256> inv{};
    for (int i = 0; i < 256; ++i) inv[t[i]] = static_cast<unsigned char>(i);
    return inv;
}
constexpr std::array<unsigned char, 256> kSubstitution = makeSubstitution();
constexpr std::array<unsigned char, 256> kInverseSubstitution = invert(kSubstitution);

} // namespace

CCheesyCipher::CCheesyCipher(Mode m, unsigned int s) : mode(m), seed(s), state(0) {
    start();
}

void CCheesyCipher::start() {
    state = seed & 0xFFFFFF;
    nextHash();
    nextHash();
}

unsigned int CCheesyCipher::nextHash() {
    state = (state * kCipherMultiplier + 1) & 0xFFFFFF;
    return state;
}

unsigned char CCheesyCipher::convertOneByte(unsigned char b) {
    nextHash();
    if (mode == eEncrypt) return kSubstitution[(state + b) & 255];
    if (mode == eDecrypt) return static_cast<unsigned char>((kInverseSubstitution[b] - state) & 255);
    GTFO("Invalid mode.");
}

// A refused byte goes back to the input as it was read, and the generator steps
// back with it, so the retry writes the same byte.
int CCheesyCipher::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int c = in.getChar();
        if (c == kStreamEnd) return 1;
        if (c < 0) return 0;
        const unsigned int before = state;
        const int r = out.putChar(convertOneByte(static_cast<unsigned char>(c)));
        if (r >= 0) continue;
        state = before;
        if (!in.ungetChar(c) || r != -1) return 0;
        return kCodecOutputFull;
    }
}
