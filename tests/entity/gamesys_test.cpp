// The asset-build dependency list that binary assets carry after their version.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "entity/gamesys.h"
#include "tools/formats/text_writers.h"

#include <string>
#include <vector>

namespace entity_gamesys_test {
namespace {

using testsupport::buildAssetDependencyList;

// A 4-byte version, the list, padding to 4 bytes, and the asset's first word.
struct Asset {
    explicit Asset(const std::vector<std::string>& files) {
        bytes = std::string("\x05\x00\x00\x00", 4) + buildAssetDependencyList(files);
        while (bytes.size() % 4) bytes += '\xEE';
        bytes += "DATA";
        stream.open(bytes.data(), static_cast<int>(bytes.size()));
        stream.seek(4, kSeekSet);
    }
    std::string bytes;
    CInStreamMemory stream;
};

TEST(DependencyListTest, SkipsTheListAndItsPadding) {
    const struct {
        std::vector<std::string> files;
        int end;
    } cases[] = {
        {{}, 24},                                         // 4 + 16 + 1, padded
        {{"a.tga"}, 44},                                  // 4 + 16 + 6 + 16 + 1 = 43, padded
        {{"textures\\lake.tga", "models\\boat.smf"}, 88}, // 4 + 16 + 18 + 16 + 16 + 16 + 1 = 87
        {{"ab"}, 40},                                     // 4 + 16 + 3 + 16 + 1 = 40, no padding
    };
    for (const auto& c : cases) {
        Asset asset(c.files);
        EXPECT_EQ(skipAssetBuildDependencyList(asset.stream), c.end);
        EXPECT_EQ(asset.stream.getChar(), 'D');
    }
}

TEST(DependencyListTest, ListCutShortIsFatal) {
    const std::string list = buildAssetDependencyList({"a.tga"});
    for (const size_t cut : {size_t{10}, size_t{18}, size_t{21}, size_t{30}}) {
        const std::string bytes = std::string(4, '\0') + list.substr(0, cut);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        in.seek(4, kSeekSet);
        EXPECT_EXIT(skipAssetBuildDependencyList(in), testing::ExitedWithCode(70),
                    "Msg: Corrupt skipping asset build dependency list")
            << cut;
    }
    // Ending right after the list: the padding is not there to read, which the
    // asset's own reader finds next.
    const std::string bytes = std::string(4, '\0') + list;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    in.seek(4, kSeekSet);
    EXPECT_EQ(skipAssetBuildDependencyList(in), static_cast<int>(bytes.size()));
}

} // namespace
} // namespace entity_gamesys_test
