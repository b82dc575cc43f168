// Sample inputs for the codecs, from fixed seeds.

#include "tools/formats/sample_data.h"

#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

uint32_t nextRandom(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

} // namespace

std::vector<uint8_t> levelLikeText(size_t size) {
    static const char* const kWords[] = {"actor",  "position", "heading", "lure",  "depth", "class", "lake",
                                         "weight", "speed",    "trigger", "bass",  "reed",  "shore", "camera",
                                         "script", "enabled",  "name",    "group", "{",     "}",     "dock"};
    std::vector<uint8_t> b;
    uint32_t s = 12345;
    while (b.size() < size) {
        const int indent = static_cast<int>(nextRandom(s) % 4);
        for (int i = 0; i < indent; ++i) b.push_back('\t');
        const char* w = kWords[nextRandom(s) % (sizeof kWords / sizeof kWords[0])];
        b.insert(b.end(), w, w + std::strlen(w));
        // One draw a statement: the order of a call's arguments is the
        // compiler's, and the bytes must not depend on it. The fraction is
        // drawn before the whole part.
        const int fraction = static_cast<int>(nextRandom(s) % 1000);
        const int whole = static_cast<int>(nextRandom(s) % 2000) - 1000;
        char number[32];
        const int n = std::snprintf(number, sizeof number, " %d.%03d\r\n", whole, fraction);
        b.insert(b.end(), number, number + n);
    }
    b.resize(size);
    return b;
}

std::vector<uint8_t> modelLikeBinary(size_t size) {
    std::vector<uint8_t> b(size);
    uint32_t s = 777;
    float f = 0.0f;
    for (size_t i = 0; i + 16 <= b.size(); i += 16) {
        const uint32_t index = static_cast<uint32_t>(i / 16) & 0xFFF;
        const uint32_t flags = nextRandom(s) % 4 == 0 ? 3 : 1;
        f += static_cast<float>(nextRandom(s) % 100) * 0.001f;
        std::memcpy(&b[i], &index, 4);
        std::memcpy(&b[i + 4], &flags, 4);
        std::memcpy(&b[i + 8], &f, 4);
        std::memset(&b[i + 12], 0, 4);
    }
    return b;
}

} // namespace testsupport
