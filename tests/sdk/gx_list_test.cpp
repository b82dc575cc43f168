// The graphics processor's reading of display lists on the host: colours in
// each format, indexed values read big-endian and only from the arenas, and
// the decoder's fuzz seeds replayed.

#include <gtest/gtest.h>

#include "fuzz/harnesses/gx_list_fuzz.h"
#include "sdk/gx_local.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/model_writers.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace sdk_gx_list_test {
namespace {

using testsupport::buildGXDisplayList;

// Builds the raw bytes a test feeds the decoder. The length lives in the string, so zero bytes
// inside a list survive, and narrowing to char keeps the low eight bits: 0x84 is stored as the
// byte 0x84 whether char is signed or not.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A state with nothing in the descriptor, as a test fills it.
std::unique_ptr<host::GXState> emptyState() {
    auto s = std::make_unique<host::GXState>();
    std::memset(s.get(), 0, sizeof *s);
    return s;
}

// What one decode left behind, copied out of the decoder's buffers so that a test can check
// success, message and draws after the call.
struct Decoded {
    bool ok;
    std::string error;
    host::HostVector<host::GXDraw> draws;
};

Decoded decode(const std::string& list, const host::GXState& state) {
    Decoded d;
    // A fresh budget for each call, so a decode starts from the same 64 whatever was decoded
    // before it.
    size_t budget = 64;
    // Zeroed so that the error reads as an empty string when the decoder writes no message.
    char error[160] = {};
    d.ok = host::gxDecodeDisplayList(list.data(), static_cast<u32>(list.size()), state, d.draws, budget,
                                     error, sizeof error);
    d.error = error;
    return d;
}

// Narrow channels repeat their top bits to fill eight. In 5-6-5, 0x8410 splits into 16, 32, 16: 16
// gives 16<<3 | 16>>2 = 132 and 32 gives 32<<2 | 32>>4 = 130. Formats without alpha read as 255.
TEST(GXList, EachColourFormatWidensToEightBitsPerChannel) {
    struct Case {
        GXCompCnt count;
        GXCompType type;
        std::string stored;
        u8 want[4];
    } cases[] = {
        // 5-6-5: 16, 32, 16 widen by repeating their top bits.
        {GX_CLR_RGB, GX_RGB565, bytes({0x84, 0x10}), {132, 130, 132, 255}},
        {GX_CLR_RGB, GX_RGB8, bytes({10, 20, 30}), {10, 20, 30, 255}},
        {GX_CLR_RGB, GX_RGBX8, bytes({10, 20, 30, 99}), {10, 20, 30, 255}}, // the fourth byte is padding
        {GX_CLR_RGBA, GX_RGBA4, bytes({0x12, 0x34}), {0x11, 0x22, 0x33, 0x44}},
        // 6-6-6-6: 63, 0, 32, 1.
        {GX_CLR_RGBA, GX_RGBA6, bytes({0xFC, 0x08, 0x01}), {255, 0, 130, 4}},
        {GX_CLR_RGBA, GX_RGBA8, bytes({1, 2, 3, 4}), {1, 2, 3, 4}},
    };
    const auto state = emptyState();
    state->vtxDesc[GX_VA_CLR1] = GX_DIRECT;
    for (const Case& c : cases) {
        state->vtxAttrFmt[GX_VTXFMT2][GX_VA_CLR1] = {c.count, c.type, 0};
        // The colour is stored twice for two vertices, so the second comes out right only if the
        // decoder steps by the format's full stored size. Stepping over GX_RGBX8 by 3 instead of 4
        // would make the second colour start at the padding byte 99.
        const Decoded d = decode(buildGXDisplayList(2, c.stored + c.stored, 2), *state);
        ASSERT_TRUE(d.ok) << c.type << ": " << d.error;
        ASSERT_EQ(d.draws.size(), 1u);
        ASSERT_EQ(d.draws[0].vertices.size(), 2u) << c.type;
        for (const host::GXVertex& v : d.draws[0].vertices) {
            EXPECT_EQ(std::memcmp(v.clr[1], c.want, 4), 0)
                << c.type << ": " << int(v.clr[1][0]) << " " << int(v.clr[1][1]) << " " << int(v.clr[1][2])
                << " " << int(v.clr[1][3]);
            // An absent colour stays zero, alpha included; the 255 is only for a colour that is
            // present in a format without alpha.
            EXPECT_EQ(v.clr[0][3], 0) << "colour 0 is not in the descriptor";
        }
    }
    // One byte short of the second colour: the draw runs past the list.
    state->vtxAttrFmt[GX_VTXFMT2][GX_VA_CLR1] = {GX_CLR_RGBA, GX_RGBA8, 0};
    // The leading 0 is a no-operation, which puts the draw at offset 1. Its count is the
    // big-endian 0, 2; vertex 0 takes 1 to 4, and vertex 1 finds three of its four bytes.
    std::string list = bytes({0, GX_TRIANGLES | 2, 0, 2, 1, 2, 3, 4, 5, 6, 7});
    const Decoded shortList = decode(list, *state);
    EXPECT_FALSE(shortList.ok);
    EXPECT_EQ(shortList.error, "vertex 1 of a draw at list offset 1 runs past the list's end");
}

// Static memory lies outside both arenas.
u8 gHostArray[64];

TEST(GXList, IndexedValuesAreReadBigEndianFromTheArenasOnly) {
    // Positions of three signed 16-bit components with 8 fraction bits, 8
    // bytes apart, in an arena block.
    std::unique_ptr<u8[]> array(new u8[8 * 300]);
    // Elements other than the two filled below stay zero, so reading a wrong one fails the value
    // checks.
    std::memset(array.get(), 0, 8 * 300);
    // Big-endian, divided by 2^8: 0x0100 is 256/256, 0xFF80 is -128/256 and 0x0040 is 64/256.
    const u8 first[6] = {0x01, 0x00, 0xFF, 0x80, 0x00, 0x40}; // 1, -0.5, 0.25
    std::memcpy(array.get() + 8 * 1, first, 6);
    // The index bytes 1, 2 make 0x0102 = 258. Read in the other order they would make 513, past
    // the 300 elements.
    std::memcpy(array.get() + 8 * 258, first, 6);
    // The row using this sets its base 16 bytes lower, so with a stride of 8 index 2 starts
    // exactly at the end, the first address outside.
    const u8* arenaEnd = reinterpret_cast<const u8*>(uintptr_t{host::kMem1Base} + host::mem1Size());
    struct Case {
        const char* what;
        GXAttrType kind;
        const void* base;
        std::string indices;
        const char* error; // null when the read succeeds
    } cases[] = {
        {"8-bit index", GX_INDEX8, array.get(), bytes({1}), nullptr},
        {"16-bit index, big-endian", GX_INDEX16, array.get(), bytes({1, 2}), nullptr},
        {"no array", GX_INDEX8, nullptr, bytes({0}),
         "vertex 0: index 0 of attribute 9 reads outside the arenas"},
        {"host memory", GX_INDEX8, gHostArray, bytes({1}),
         "vertex 0: index 1 of attribute 9 reads outside the arenas"},
        {"past the arena's end", GX_INDEX16, arenaEnd - 16, bytes({0, 2}),
         "vertex 0: index 2 of attribute 9 reads outside the arenas"},
    };
    const auto state = emptyState();
    state->vtxAttrFmt[GX_VTXFMT1][GX_VA_POS] = {GX_POS_XYZ, GX_S16, 8};
    for (const Case& c : cases) {
        state->vtxDesc[GX_VA_POS] = c.kind;
        // The stride is 8 although a position takes 6 bytes, so the index must be scaled by the
        // stride and not by the element's size.
        state->array[GX_VA_POS] = {c.base, 8};
        const Decoded d = decode(buildGXDisplayList(1, c.indices, 1), *state);
        if (c.error) {
            EXPECT_FALSE(d.ok) << c.what;
            // The whole message is compared; attribute 9 in it is GX_VA_POS. A failed row has no
            // vertex to look at, hence the continue.
            EXPECT_EQ(d.error, c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(d.ok) << c.what << ": " << d.error;
        ASSERT_EQ(d.draws.size(), 1u) << c.what;
        ASSERT_EQ(d.draws[0].vertices.size(), 1u) << c.what;
        const float* p = d.draws[0].vertices[0].pos;
        // Exact comparison is sound here, since all three values are binary fractions a float
        // holds without rounding.
        EXPECT_EQ(p[0], 1.0f) << c.what;
        EXPECT_EQ(p[1], -0.5f) << c.what;
        EXPECT_EQ(p[2], 0.25f) << c.what;
    }
}

TEST(GXList, ArenaBoundsAreExactAtBothEndsOfEachArena) {
    const uintptr_t mem1 = host::kMem1Base, mem2 = host::kMem2Base;
    const u64 size1 = host::mem1Size(), size2 = host::mem2Size();
    // With equal sizes, a check that used one arena's size for the other would pass every row.
    ASSERT_NE(size1, size2) << "the table tells the arenas apart by their sizes";
    // Addresses are worked out as integers and turned into pointers only here, because some rows
    // lie before or past an arena, where pointer arithmetic would be undefined.
    const auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
    struct Case {
        const char* what;
        uintptr_t address;
        u64 bytes;
        bool inside;
    } cases[] = {
        {"MEM1's first byte", mem1, 1, true},
        {"the byte before MEM1", mem1 - 1, 1, false},
        {"MEM1 whole", mem1, size1, true},
        {"MEM1's last byte", mem1 + size1 - 1, 1, true},
        {"MEM1's end", mem1 + size1, 1, false},
        {"a block over MEM1's end", mem1 + size1 - 8, 9, false},
        {"nothing at MEM1's end", mem1 + size1, 0, true},
        {"MEM2's first byte", mem2, 1, true},
        {"MEM2 whole", mem2, size2, true},
        {"MEM2's last byte", mem2 + size2 - 1, 1, true},
        {"MEM2's end", mem2 + size2, 1, false},
        {"a block over MEM2's end", mem2 + size2 - 8, 9, false},
        {"MEM2 past MEM1's size", mem2 + size1, 1, size1 < size2},
        {"MEM1 past MEM2's size", mem1 + size2, 1, size2 < size1},
        {"host memory", reinterpret_cast<uintptr_t>(gHostArray), 1, false},
    };
    // Asked twice: the sizes read on the first call hold on every later one.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases)
            EXPECT_EQ(host::gxInArena(at(c.address), c.bytes), c.inside) << c.what << ", pass " << pass;
}

TEST(GXList, AListReadingOutsideTheArenasPanicsWhenCalled) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    // Index 3 covers bytes 36 to 47 of the 64, so it is within the array itself; the read is
    // refused only for where the array lies.
    GXSetArray(GX_VA_POS, gHostArray, 12);
    // The list itself lies in an arena, 32-byte aligned.
    const std::string list = buildGXDisplayList(1, bytes({3}), 0);
    // Rounding up to a 32-byte boundary skips at most 31 bytes, so 32 spare ones leave room for
    // the whole list. An address ending in 0x05 moves to 0x20.
    std::unique_ptr<u8[]> block(new u8[list.size() + 32]);
    u8* aligned = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(block.get()) + 31) & ~uintptr_t{31});
    std::memcpy(aligned, list.data(), list.size());
    // The call runs in a child process, so its exit does not end the test run; the message is
    // matched against what the child wrote to stderr.
    EXPECT_EXIT(GXCallDisplayList(aligned, static_cast<u32>(list.size())),
                testing::ExitedWithCode(host::kExitPanic),
                "GXCallDisplayList: vertex 0: index 3 of attribute 9 reads outside the arenas");
}

TEST(GXListFuzzCorpus, ReplaysEverySeed) {
    // When the variable names a directory, the seeds are also written there; the replay below runs
    // either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeGXListSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::gxListSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Made inside the loop, so each seed gets its own deadline, labelled with the seed's
        // number.
        const testsupport::ReplayDeadline deadline("gx_list seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runGXListFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                    seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace sdk_gx_list_test
