// The containers: Array growth steps, limits, MEM2 storage, removal and
// insertion (own elements included), size overflow; StaticArray; the pools and
// their free marks.

#include <gtest/gtest.h>

#include "core/qearray.h"
#include "core/qestring.h"

#include <string>
#include <vector>

namespace core_array_test {
namespace {

// An element that records its constructions and destructions.
struct Counted {
    // Shared by every test that uses the type, so a test that checks absolute numbers sets it to
    // zero first.
    static inline int alive = 0;
    // Ids in the order their elements were destroyed. Temporaries and elements dropped during
    // setup are recorded too, so tests clear it right before the step they measure.
    static inline std::vector<int> destroyed;
    int id;
    // The id -1 marks an element that was default constructed and not yet given a number.
    Counted() : id(-1) { ++alive; }
    Counted(int i) : id(i) { ++alive; }
    Counted(const Counted& o) : id(o.id) { ++alive; }
    // Assignment creates no object, so it leaves the live count alone.
    Counted& operator=(const Counted&) = default;
    ~Counted() {
        --alive;
        destroyed.push_back(id);
    }
};

// At 52 bytes, 256 / 52 rounds down to 4, which makes the smallest growth step 5 elements.
struct Record52 {
    char bytes[52];
};

// 4 MB holds 64 of these, so the largest growth step is 65.
struct Big64K {
    char bytes[65536];
};

// The maximum is the largest int, so these arrays are not clamped; minAlloc is the storage floor
// that empty falls back to.
Array<int> arrayOf(std::initializer_list<int> values, int minAlloc = 0) {
    Array<int> a(0, minAlloc, 0x7FFFFFFF);
    for (int v : values) a.add(v);
    return a;
}

// Copies the live elements only, leaving out allocated but unused slots.
std::vector<int> contents(const Array<int>& a) {
    return std::vector<int>(a.begin(), a.end());
}

TEST(ArrayTest, GrowsByAThirdWithinByteBounds) {
    Array<int> ints;
    EXPECT_EQ(ints.alloc, 0);
    EXPECT_EQ(ints.data.get(), nullptr);
    ints.add(1);
    EXPECT_EQ(ints.alloc, 66); // 1 + 256 / 4 + 1
    std::vector<int> allocs;
    for (int i = 1; i < 300; ++i) {
        ints.add(i);
        if (allocs.empty() || allocs.back() != ints.alloc) allocs.push_back(ints.alloc);
    }
    // When the array is full, the new size is the needed count plus a step of one more than the
    // larger of a third of that count and 64. At 133 elements the third is 44, so 133 + 65 = 198;
    // at 199 it is 66, giving 199 + 67 = 266; at 267 it is 89, giving 267 + 90 = 357.
    EXPECT_EQ(allocs, (std::vector<int>{66, 132, 198, 266, 357}));
    for (int i = 1; i < 300; ++i) ASSERT_EQ(ints[i], i);

    Array<Record52> records;
    records.add();
    EXPECT_EQ(records.alloc, 6); // at least 256 / 52 + 1 = 5 more

    // Large elements grow by at most 4 MB's worth plus one; growth stays in MEM2.
    Array<Big64K> big;
    big.n(200, true);
    EXPECT_EQ(big.alloc, 200);
    EXPECT_TRUE(isMem2Address(big.data.get()));
    big.add();
    // A third of 201 is 67, above the cap of 64, so the cap plus one is added.
    EXPECT_EQ(big.alloc, 201 + 65);
    EXPECT_TRUE(isMem2Address(big.data.get()));
}

TEST(ArrayDeathTest, MaximumAllocationClampsStorage) {
    Array<int> a(0, 0, 10);
    for (int i = 0; i < 10; ++i) a.add(i);
    EXPECT_EQ(a.alloc, 10);
    // Asking for too much storage is quietly cut to the maximum; only a count beyond it is fatal,
    // as the next two checks show.
    a.allocate(20, false);
    EXPECT_EQ(a.alloc, 10);
    EXPECT_DEATH(a.add(10), "Msg: Attempt to grow array beyond max allowed allocation size of 10");
    EXPECT_DEATH(a.n(11), "Msg: Attempt to grow array beyond max allowed allocation size of 10");
}

TEST(ArrayTest, CountChangesConstructAndDestroy) {
    Counted::alive = 0;
    {
        Array<Counted> a;
        a.n(5, true);
        EXPECT_EQ(a.alloc, 5);
        EXPECT_TRUE(isMem2Address(a.data.get()));
        EXPECT_EQ(Counted::alive, 5);
        // Distinct ids make the order of destruction visible.
        for (int i = 0; i < 5; ++i) a[i].id = i;
        Counted::destroyed.clear();
        a.n(3);
        EXPECT_EQ(Counted::destroyed, (std::vector<int>{4, 3})); // the last one first
        EXPECT_EQ(a.alloc, 5);
        EXPECT_EQ(a.count, 3);
        a.n(4);
        // The slot held id 3 before the count shrank; -1 shows that growing again constructs a new
        // element and does not revive the old one.
        EXPECT_EQ(a[3].id, -1);
        EXPECT_EQ(Counted::alive, 4);
    }
    EXPECT_EQ(Counted::alive, 0);
}

// The range is cut to the live elements: remove(2, 100) on four elements takes 2. A first outside
// them, or a k of zero, changes nothing.
TEST(ArrayTest, RemoveTakesExactlyTheRangeFromFirst) {
    struct Case {
        std::initializer_list<int> before;
        int first;
        int k;
        std::vector<int> after;
    } cases[] = {
        {{10, 20, 30, 40}, 1, 2, {10, 40}},
        {{10, 20, 30, 40}, 1, 4, {10}}, // k past the end: only from first on
        {{10, 20, 30, 40}, 2, 100, {10, 20}},
        {{10, 20, 30, 40}, 3, 1, {10, 20, 30}},
        {{10, 20, 30, 40}, 4, 1, {10, 20, 30, 40}}, // first at the end: nothing
        {{10, 20, 30, 40}, -1, 2, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, 1, 0, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, 0, 4, {}},
        {{10, 20, 30, 40}, 0, 9, {}},
    };
    for (const Case& k : cases) {
        Array<int> a = arrayOf(k.before);
        a.remove(k.first, k.k);
        EXPECT_EQ(contents(a), k.after) << "remove(" << k.first << ", " << k.k << ")";
    }

    // Removing everything from the start empties and shrinks to the minimum;
    // destruction covers exactly the removed elements.
    Array<Counted> counted(0, 2, 100);
    for (int i = 0; i < 4; ++i) counted.add(Counted(i));
    // Each add above also destroyed its temporary argument, which would otherwise be in the list.
    Counted::destroyed.clear();
    counted.remove(1, 5);
    EXPECT_EQ(Counted::destroyed, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(counted.count, 1);
    counted.remove(0, 1);
    EXPECT_EQ(counted.count, 0);
    EXPECT_EQ(counted.alloc, 2);
}

TEST(ArrayTest, EmptyKeepsMinimumFreeMemoryReleases) {
    Array<int> a = arrayOf({1, 2, 3}, 8);
    a.empty();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.alloc, 8);
    EXPECT_NE(a.data.get(), nullptr);
    // Unlike empty, this drops the minimum as well, so the array no longer holds on to any
    // storage.
    a.freeMemory();
    EXPECT_EQ(a.alloc, 0);
    EXPECT_EQ(a.minAlloc, 0);
    EXPECT_EQ(a.data.get(), nullptr);
}

TEST(ArrayTest, AddAndInsertOfOwnElements) {
    // Adding an element of a full array: the storage moves before the copy is made.
    Array<DynamicString> strings(1, 1, 100);
    strings.add(DynamicString("zero"));
    // One slot and one element: the next add must reallocate while its argument still refers into
    // the old storage.
    ASSERT_EQ(strings.count, strings.alloc);
    strings.add(strings[0]);
    EXPECT_STREQ(strings[1].c_str(), "zero");
    EXPECT_NE(strings[1].c_str(), strings[0].c_str());

    // Inserting an element that the move up would shift.
    Array<int> a = arrayOf({1, 2, 3});
    // Moving the elements up puts the old a[0], which is 1, into the slot the argument refers to.
    // Getting 2 in front proves the value was taken before the move.
    a.insert(0, a[1]);
    EXPECT_EQ(contents(a), (std::vector<int>{2, 1, 2, 3}));
    // An index equal to the count is valid and appends.
    a.insert(4, a[0]);
    a.insert(2, 9);
    EXPECT_EQ(contents(a), (std::vector<int>{2, 1, 9, 2, 3, 2}));

    Array<FastString> fast;
    fast.add(FastString("shared"));
    for (int i = 0; i < 200; ++i) fast.add(fast[i]); // crosses several reallocations
    // One reference for the first element and one for each of the 200 copies; reallocations and
    // temporaries must leave none behind.
    EXPECT_EQ(String::getFastRefCount(fast[0].c_str()), 201);
    EXPECT_TRUE(fast[200] == "SHARED");
}

TEST(ArrayTest, SortCopyAndAssign) {
    Array<int> a = arrayOf({5, 3, 9, 1});
    // The comparator returns negative, zero or positive. Comparing avoids the overflow that
    // subtracting two distant ints could cause.
    a.sort([](const int* x, const int* y) { return *x < *y ? -1 : (*x > *y ? 1 : 0); });
    EXPECT_EQ(contents(a), (std::vector<int>{1, 3, 5, 9}));

    Array<int> copy(a);
    EXPECT_EQ(contents(copy), contents(a));
    EXPECT_NE(copy.data.get(), a.data.get());
    Array<int> target = arrayOf({7, 7, 7, 7, 7, 7});
    target = a;
    EXPECT_EQ(contents(target), contents(a));
    const Array<int>& itself = target;
    // Self-assignment has to keep the elements; releasing the target's storage before copying
    // would lose them.
    target = itself;
    EXPECT_EQ(contents(target), contents(a));
}

TEST(ArrayDeathTest, SizeOverflowAndBadIndicesAreFatal) {
    // Each of these bodies runs in a child process, which must end with exit code 70 and print the
    // message. Here 268435456 elements of 8 bytes make 2147483648, one more than an int holds.
    EXPECT_EXIT(
        {
            Array<int64_t> a;
            a.n(INT_MAX / 8 + 1); // the byte size passes the heap's int range
        },
        testing::ExitedWithCode(70), "Msg: Out of memory");
    EXPECT_EXIT(
        {
            Array<int> a;
            a.allocate(20000000, false); // more than MEM1 holds
        },
        testing::ExitedWithCode(70), "Msg: Out of memory");
    // One element plus INT_MAX more does not fit in an int, so the sum must be caught before it
    // wraps to a negative count.
    EXPECT_EXIT(
        {
            Array<int> a = arrayOf({1});
            a.prepareForMore(INT_MAX);
        },
        testing::ExitedWithCode(70),
        "Msg: Attempt to grow array beyond max allowed allocation size of 2147483647");
    EXPECT_EXIT(
        {
            Array<int> a;
            a.n(-1);
        },
        testing::ExitedWithCode(70), "Msg: Array - invalid element count -1");
    // With two elements, index 2 would still append; 3 is the first invalid one.
    EXPECT_EXIT(
        {
            Array<int> a = arrayOf({1, 2});
            a.insert(3, 0);
        },
        testing::ExitedWithCode(70), "Msg: Array::insert - invalid index 3");
}

TEST(StaticArrayTest, FixedCapacityKeepsOrder) {
    StaticArray<int, 3> a;
    EXPECT_EQ(a.count, 0);
    for (int i = 0; i < 3; ++i) {
        // add returns the slot for the caller to fill, or null once the capacity is used up.
        int* slot = a.add();
        ASSERT_NE(slot, nullptr);
        *slot = (i + 1) * 10;
    }
    EXPECT_EQ(a.add(), nullptr);
    a.remove(0);
    EXPECT_EQ(a.count, 2);
    // The later elements shift down in order; filling the gap with the last one would have put 30
    // here.
    EXPECT_EQ(a[0], 20);
    EXPECT_EQ(a[1], 30);
    a.empty();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.maxSize(), 3);
}

// An index outside the live elements is caught by the index check, not left to
// drive the count below zero or past the capacity.
TEST(StaticArrayDeathTest, RemoveOutsideTheLiveElementsIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "index checks are compiled out of this build";
#endif
    using Three = StaticArray<int, 3>;
    // With two live elements in a capacity of three, -1 lies below the range, 2 is a real slot
    // that is not live, and 3 is past the storage.
    for (const int index : {-1, 2, 3}) {
        EXPECT_DEATH(
            {
                Three a;
                *a.add() = 1;
                *a.add() = 2;
                a.remove(index);
            },
            "index >= 0 && index < count")
            << "index " << index;
    }
}

TEST(StaticHeapTest, PoolHandsOutAndReusesNodes) {
    Counted::alive = 0;
    {
        StaticHeap<Counted, 2> pool;
        EXPECT_EQ(pool.maxSize(), 2);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(pool.getNodes()[i].isFree());
        Counted* first = pool.add();
        Counted* second = pool.add();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(pool.add(), nullptr);
        EXPECT_EQ(Counted::alive, 2);
        EXPECT_EQ(pool.getNewest(), second);
        EXPECT_EQ(pool.getOldest(), first);

        // remove returns the next older element, which lets a walk from the newest continue after
        // each removal.
        EXPECT_EQ(pool.remove(first), nullptr); // the oldest has no older one
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_TRUE(HeapNode<Counted>::of(first)->isFree());
        // The node's storage stays inside the pool after removal, so it can still be inspected;
        // its prev link now holds the free mark.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(HeapNode<Counted>::of(first)->prev), 0xF0F0F0F0u);
        EXPECT_EQ(pool.getOldest(), second);
        Counted* third = pool.add();
        EXPECT_EQ(third, first); // the freed node comes back
        EXPECT_EQ(pool.getNewest(), third);
        // Age follows the links, not the addresses: the reused first node is now newer than the
        // second.
        EXPECT_EQ(Heap<Counted>::getOlder(third), second);
        EXPECT_EQ(Heap<Counted>::getNewer(second), third);
    }
    EXPECT_EQ(Counted::alive, 0); // the pool's destructor destroys what is in use
}

TEST(StaticHeapTest, WalkFromNewestRemovesEachOnce) {
    StaticHeap<Counted, 8> pool;
    for (int i = 0; i < 6; ++i) pool.add()->id = i;
    Counted::destroyed.clear();
    // The step comes from remove's result, because the links of a removed element can no longer be
    // followed.
    for (Counted* e = pool.getNewest(); e;) e = pool.remove(e);
    EXPECT_EQ(Counted::destroyed, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(pool.getNewest(), nullptr);
    EXPECT_EQ(pool.getOldest(), nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(pool.getNodes()[i].isFree());
    // All eight nodes can be handed out again, so the six removals lost none and the ninth add
    // fails as in a new pool.
    for (int i = 0; i < 8; ++i) EXPECT_NE(pool.add(), nullptr);
    EXPECT_EQ(pool.add(), nullptr);
    pool.empty();
    EXPECT_EQ(pool.getNewest(), nullptr);
}

} // namespace
} // namespace core_array_test
