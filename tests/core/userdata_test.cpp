// User-data lists: the binary block, lookups by name and type, resizing, and
// blocks that end early or lie about their count.

#include "core/userdata.h"
#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/strutil.h"
#include "tools/formats/format_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace core_userdata_test {
namespace {

using testsupport::appendLittle32;

// Builds user-data blocks byte by byte, loads them from memory and checks what the list then
// holds. block turns a table of items into the binary form, and load runs it through a memory
// stream into a list, which may already hold items from an earlier load. The version and count can
// be overridden to make blocks that are wrong on purpose. Tests that allocate strings or fail
// loads also compare the heap's block count before and after, so a leaked string shows up.
struct Item {
    const char* name;
    int type;
    const char* text; // type 0
    uint32_t bits;    // types 1 and 2
};

// Writes the version, the count, then a name hash, a type and a value for each item. A negative
// count stands for the real number of items.
std::string block(std::initializer_list<Item> items, int version = 1, int count = -1) {
    std::string b;
    appendLittle32(b, static_cast<uint32_t>(version));
    appendLittle32(b, static_cast<uint32_t>(count >= 0 ? count : static_cast<int>(items.size())));
    for (const Item& it : items) {
        // The block carries a hash of the name and not its text, and the hash ignores case, which
        // is why lookups work in any case.
        appendLittle32(b, computeStringHashIgnoreCase(it.name, 0));
        appendLittle32(b, static_cast<uint32_t>(it.type));
        if (it.type == 0) {
            b += it.text;
            // The zero is written before padding, so it counts towards the length. Everything
            // before a string is a multiple of 4 bytes, so padding the whole block also aligns the
            // string field.
            b += '\0';
            while (b.size() % 4) b += '\0';
        } else if (it.type == 1 || it.type == 2) {
            appendLittle32(b, it.bits);
        }
    }
    return b;
}

// Copies the bit pattern; a plain cast would convert the value and turn 1.5 into 1.
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

bool load(CUserDataList& list, const std::string& bytes) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return list.loadBinary(in);
}

TEST(UserData, ReadsEveryTypeAndFindsByNameInAnyCase) {
    const std::string bytes = block({{"Speed", 2, nullptr, floatBits(1.5f)},
                                     {"count", 1, nullptr, static_cast<uint32_t>(-7)},
                                     {"sound", 0, "splash", 0}, // 7 bytes with the zero: 1 padding
                                     {"five", 0, "abcde", 0},   // 8 bytes: 2 padding
                                     {"three", 0, "abc", 0},    // 4 bytes: none
                                     {"half", 0, "2.5", 0},
                                     {"odd", 9, nullptr, 0}, // an unknown type has no value
                                     {"last", 1, nullptr, 42}});
    // The string fields take exactly the sizes the format gives them.
    EXPECT_EQ(bytes.size(), 8u + 8 * 8 + (4 + 4 + 8 + 8 + 4 + 4 + 0 + 4));
    CUserDataList list;
    ASSERT_TRUE(load(list, bytes));
    ASSERT_EQ(list.count, 8);
    float f = 0;
    EXPECT_TRUE(list.getFloat("SPEED", &f));
    EXPECT_EQ(f, 1.5f);
    // getFloat converts integers and parses numeric strings, but getString below does not turn an
    // integer into text and returns null, as for a missing name.
    EXPECT_TRUE(list.getFloat("count", &f));
    EXPECT_EQ(f, -7.0f);
    EXPECT_TRUE(list.getFloat("half", &f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_FALSE(list.getFloat("five", &f)); // "abcde" is no number
    EXPECT_FALSE(list.getFloat("odd", &f));
    EXPECT_FALSE(list.getFloat("missing", &f));
    EXPECT_STREQ(list.getString("Sound"), "splash");
    EXPECT_STREQ(list.getString("five"), "abcde");
    EXPECT_STREQ(list.getString("three"), "abc");
    EXPECT_EQ(list.getString("count"), nullptr);
    EXPECT_EQ(list.getString("missing"), nullptr);
    // The item before this one has no value bytes. A reader that skipped some for it would misread
    // this last item.
    EXPECT_EQ(list.findByName("LAST"), 7);
    EXPECT_EQ(list.items[7].value.integer, 42);

    // Loading again replaces the eight earlier items, and a block with no items is a success, not
    // a failure.
    ASSERT_TRUE(load(list, block({})));
    EXPECT_EQ(list.count, 0);
}

TEST(UserData, ItemsAndResizing) {
    // The inner scope destroys the item and the list before the count is compared at the end.
    const int before = gOurHeap.usedBlocks;
    {
        CUserDataItem item;
        EXPECT_EQ(item.type, eUserDataInt);
        EXPECT_EQ(item.value.integer, 0);
        item.setString(nullptr);
        EXPECT_STREQ(item.value.string, "");
        item.setString("x");
        const char* held = item.value.string;
        // Freeing the old text before copying would read freed memory here, so the same pointer
        // has to be recognised first.
        item.setString(held); // its own text: nothing happens
        EXPECT_EQ(item.value.string, held);
        item.setInt(3);
        EXPECT_EQ(item.type, eUserDataInt);

        CUserDataList list;
        list.n(5);
        for (int i = 0; i < 5; ++i) list.items[i].setString("text");
        list.items[1].setInt(11);
        // Shrinking drops the strings at indices 2 to 4 and keeps the first two items as they
        // were.
        list.n(2);
        EXPECT_EQ(list.count, 2);
        EXPECT_STREQ(list.items[0].value.string, "text");
        EXPECT_EQ(list.items[1].value.integer, 11);
        // The regrown slot must come back as a fresh item, with no trace of the string it held
        // before.
        list.n(3);
        EXPECT_EQ(list.items[2].type, eUserDataInt);
        EXPECT_EQ(list.items[2].nameHash, 0u);
    }
    EXPECT_EQ(gOurHeap.usedBlocks, before); // every string was freed
}

// Every cut of a good block, and counts the bytes cannot back, fail the load
// and leave the list empty.
TEST(UserData, ABlockThatEndsEarlyOrLiesFailsItsLoad) {
    const std::string good = block({{"a", 0, "hello", 0}, {"b", 1, nullptr, 5}, {"c", 2, nullptr, 0}});
    CUserDataList list;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // A good load first gives the failing one items to discard; otherwise the list would
        // already be empty from the round before.
        ASSERT_TRUE(load(list, good));
        EXPECT_FALSE(load(list, good.substr(0, cut))) << cut;
        EXPECT_EQ(list.count, 0) << cut;
        EXPECT_EQ(list.items, nullptr);
    }
    const int before = gOurHeap.usedBlocks;
    // The block really holds three items, so 4 is the smallest count that runs past its end.
    for (int count : {-1, 4, 0x7FFFFFFF, 0x10000000}) {
        std::string lying = good;
        // Bytes 4 to 7 hold the count, after the version, with the lowest byte first.
        lying[4] = static_cast<char>(count);
        lying[5] = static_cast<char>(count >> 8);
        lying[6] = static_cast<char>(count >> 16);
        lying[7] = static_cast<char>(count >> 24);
        EXPECT_FALSE(load(list, lying)) << count;
        EXPECT_EQ(list.count, 0);
    }
    EXPECT_EQ(gOurHeap.usedBlocks, before);
}

// A complete block with another version ends the program with code 70, whereas a damaged block
// just makes the load return false.
TEST(UserDataDeathTest, AnotherVersionIsFatal) {
    CUserDataList list;
    EXPECT_EXIT(load(list, block({}, 2)), testing::ExitedWithCode(70), "CUserDataList - Bad file version");
}

} // namespace
} // namespace core_userdata_test
