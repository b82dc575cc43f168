/*
 * Turns a set's text source into the bytes of a set file; a source that does not build is recorded
 * as a non-fatal failure, so the calling test runs on with an empty string.
 */
#include "tests/support/sample_sets.h"

#include <gtest/gtest.h>

#include "tools/formats/set_writers.h"

namespace testsupport {

std::string sampleSetFile(const std::string& samples, const std::string& name) {
    std::string error;
    const std::string set = buildSetFileFromSource(samples + "/sets/" + name + ".txt", error);
    if (set.empty()) ADD_FAILURE() << "the set '" << name << "' does not build: " << error;
    return set;
}

} // namespace testsupport
