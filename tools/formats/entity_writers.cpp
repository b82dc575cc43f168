// Writers of the entity formats.

#include "tools/formats/entity_writers.h"

namespace testsupport {

std::string buildEventRecord(const std::string& functionName, uint32_t version) {
    std::string record;
    // The version goes out lowest byte first.
    for (int i = 0; i < 4; ++i) record += static_cast<char>(version >> (8 * i) & 0xFF);
    record += functionName;
    // The terminator counts toward the padding: "finishRace" takes 4 + 10 + 1 bytes, padded to 16.
    record += '\0';
    while (record.size() % 4 != 0) record += '\0';
    return record;
}

} // namespace testsupport
