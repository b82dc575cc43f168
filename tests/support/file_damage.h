// The ways tests damage a file's bytes in place: cut to half its length,
// every byte zeroed (the length kept), or 16 bytes in the middle flipped.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

using FileDamage = void (*)(std::string& bytes);

inline void cutToHalf(std::string& bytes) {
    bytes.resize(bytes.size() / 2);
}

inline void zeroAll(std::string& bytes) {
    bytes.assign(bytes.size(), '\0');
}

inline void flip16InTheMiddle(std::string& bytes) {
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
}

} // namespace testsupport
