// Sample inputs for the codecs: level-file-like text and model-like binary
// data, made from a fixed seed so every run sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// Property lines of words and numbers, indented by tabs, ending in CR LF.
std::vector<uint8_t> levelLikeText(size_t size);

// Records of small integers and slowly varying floats.
std::vector<uint8_t> modelLikeBinary(size_t size);

} // namespace testsupport
