// String lists: growth steps, insertion order, formatting limits, copies,
// case-blind sorting and the fatal misuses.

#include <gtest/gtest.h>

#include "core/strlist.h"

#include <string>
#include <vector>

namespace core_strlist_test {
namespace {

// Builds small lists, changes them and compares what is left with the expected strings. listOf
// fills a list through add, and contents reads it back through get into a vector, so one
// comparison covers count, order and text together. The tests also read count and allocated
// directly, and compare pointers from get where it matters whether a string was kept or
// duplicated. The fatal misuses come last as a table, each run in a child process because the call
// ends the program.
std::vector<std::string> contents(const CStrList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i) out.push_back(list.get(i));
    return out;
}

CStrList listOf(std::initializer_list<const char*> items) {
    CStrList list;
    for (const char* s : items) list.add(s);
    return list;
}

TEST(StrListTest, GrowsInStepsOfTwentyBeyondTheCount) {
    CStrList list;
    EXPECT_EQ(list.allocated, 0);
    EXPECT_EQ(list.add("first"), 0);
    EXPECT_EQ(list.allocated, 21);
    // Fills indices 1 to 20, so count reaches 21 and equals allocated without a second growth. The
    // next add needs room for 22 and allocates 22 + 20 = 42.
    for (int i = 1; i < 21; ++i) EXPECT_EQ(list.add("x"), i);
    EXPECT_EQ(list.allocated, 21);
    EXPECT_EQ(list.add("twenty-second"), 21);
    EXPECT_EQ(list.allocated, 42);
    EXPECT_EQ(list.count, 22);
    EXPECT_STREQ(list.get(21), "twenty-second");
}

TEST(StrListTest, KeepsPrivateCopiesInInsertionOrder) {
    char source[] = "mutable";
    CStrList list = listOf({"b", "c", "d"});
    list.add(source);
    // Changing the buffer after add shows whether the list kept its own text or just the pointer.
    source[0] = 'X';
    EXPECT_STREQ(list.get(3), "mutable");

    list.insert(0, "a");
    EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "b", "c", "d", "mutable"}));
    // The list holds five strings here, so index 5 equals count and appends. That is the highest
    // index insert accepts.
    list.insert(5, "end");
    list.insert(2, "mid");
    EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "b", "mid", "c", "d", "mutable", "end"}));
}

TEST(StrListTest, AddfCutsLongResults) {
    CStrList list;
    const std::string longText(2000, 'z');
    EXPECT_EQ(list.addf("Actor '%s': %s", "rock", "missing model"), 0);
    EXPECT_EQ(list.addf("%s", longText.c_str()), 1);
    EXPECT_STREQ(list.get(0), "Actor 'rock': missing model");
    // Of the 2000 characters the first 1023 are kept, and the cut string is still added and gets
    // its index as usual.
    EXPECT_EQ(std::string(list.get(1)), longText.substr(0, 1023));
}

TEST(StrListTest, CopyAndAssignment) {
    CStrList list = listOf({"one", "two", "three"});
    const char* first = list.get(0);
    const CStrList& itself = list;
    // Self-assignment has to leave the strings in place: the pointer taken before it must still be
    // the one get returns.
    list = itself;
    EXPECT_EQ(list.get(0), first);
    EXPECT_EQ(list.count, 3);

    CStrList copy(list);
    EXPECT_EQ(contents(copy), contents(list));
    EXPECT_NE(copy.get(0), list.get(0)); // its own copies
    EXPECT_EQ(copy.allocated, 3);

    CStrList empty;
    // Assigning an empty list drops the capacity along with the strings, and the add below shows
    // that the list can grow again from nothing.
    copy = empty;
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(copy.allocated, 0);
    copy.add("again");
    EXPECT_EQ(contents(copy), (std::vector<std::string>{"again"}));
}

TEST(StrListTest, SortIgnoresCaseAndSwapExchanges) {
    CStrList list = listOf({"cherry", "Banana", "apple"});
    list.sortRange(0, list.count - 1);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"apple", "Banana", "cherry"}));

    CStrList partial = listOf({"d", "C", "b", "A"});
    // Both ends are inclusive, so "d" at index 0 stays put. Comparing by character code would give
    // "A", "C", "b", as capitals come before small letters.
    partial.sortRange(1, 3);
    EXPECT_EQ(contents(partial), (std::vector<std::string>{"d", "A", "b", "C"}));
    partial.sortRange(2, 2);
    // A range whose start lies after its end is accepted and changes nothing, like the one-element
    // range above.
    partial.sortRange(3, 1);
    EXPECT_EQ(contents(partial), (std::vector<std::string>{"d", "A", "b", "C"}));

    partial.swap(0, 3);
    partial.swap(1, 1);
    EXPECT_EQ(contents(partial), (std::vector<std::string>{"C", "A", "b", "d"}));

    partial.removeAll();
    EXPECT_EQ(partial.count, 0);
    EXPECT_EQ(partial.allocated, 0);
}

TEST(StrListDeathTest, MisuseIsFatal) {
    struct Case {
        const char* name;
        void (*misuse)(CStrList&);
        const char* message;
    } cases[] = {
        {"insert past the end", [](CStrList& l) { l.insert(4, "s"); },
         "Msg: CStrList::insert - invalid index"},
        {"insert before the start", [](CStrList& l) { l.insert(-1, "s"); },
         "Msg: CStrList::insert - invalid index"},
        {"insert null", [](CStrList& l) { l.insert(1, nullptr); }, "Msg: CStrList::insert - null string"},
        {"add null", [](CStrList& l) { l.add(nullptr); }, "Msg: CStrList::insert - null string"},
        {"shrink", [](CStrList& l) { l.allocate(2); }, "Msg: CStrList::allocate - Can't shrink list!"},
        {"sort past the end", [](CStrList& l) { l.sortRange(0, l.count); },
         "Msg: CStrList::sort - invalid range!"},
        {"sort before the start", [](CStrList& l) { l.sortRange(-1, 1); },
         "Msg: CStrList::sort - invalid range!"},
        {"swap past the end", [](CStrList& l) { l.swap(0, 3); }, "Msg: CStrList::swap - invalid indices"},
        {"swap before the start", [](CStrList& l) { l.swap(-1, -1); },
         "Msg: CStrList::swap - invalid indices"},
    };
    for (const Case& k : cases) {
        // With three strings, the indices in the table sit just outside the limits: insert allows
        // 0 to 3, while sortRange and swap allow 0 to 2.
        CStrList list = listOf({"x", "y", "z"});
        EXPECT_EXIT(k.misuse(list), testing::ExitedWithCode(70), k.message) << k.name;
    }
}

} // namespace
} // namespace core_strlist_test
