// The memory reports' size format at each of its boundaries.

#include <gtest/gtest.h>

#include <string>

#include "render/editor_tools.h"

namespace {

TEST(MemorySizeFormat, EachRangeHasItsUnitAndDecimals) {
    struct Case {
        double bytes;
        const char* text;
    };
    const Case cases[] = {
        {0.5, "0"},
        {1, "1b"},
        {1023, "1023b"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {10239, "10.00KB"},
        {10240, "10KB"},
        {102399, "100KB"},
        {102400, "100KB"},
        {1048575, "1024KB"},
        {1048576, "1.00MB"},
        {10485759, "10.00MB"},
        {10485760, "10MB"},
        {104857600, "100MB"},
        {1073741823, "1024MB"},
        {1073741824, "1.00GB"},
    };
    for (const Case& c : cases) {
        char text[32];
        formatMemorySizeStringApprox(c.bytes, text);
        EXPECT_EQ(std::string(text), c.text) << c.bytes;
    }
}

} // namespace
