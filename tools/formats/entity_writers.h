// Writers of the entity formats: the binary event record of world set files.
// Tests, tools and fuzz seed corpora build their records through these.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// An event record: the version as a little-endian word, the function name, its
// terminating zero and zero padding to a multiple of 4 bytes.
std::string buildEventRecord(const std::string& functionName, uint32_t version = 1);

} // namespace testsupport
