// The load manager: priority order, round-robin slots, stored and compressed
// files landing exactly in place, the per-turn output cap, cancelling, failing
// reads and shut-down.

#include "core/codec.h"
#include "core/dosio.h"
#include "core/strutil.h"
#include "platform/asyncload.h"
#include "platform/gcasynio.h"
#include "platform/gcrun.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/format_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace platform_asyncload_test {
namespace {

using testsupport::TestDisc;

// Bytes that every codec can shrink a little: runs, repeated words, counting
// and noise, so each compression type meets each of its cases.
std::string sample(int n, uint32_t seed = 1) {
    static const char* const words[] = {"trout ", "lure ", "bass ", "reel ", "pike ", "walleye "};
    std::string s;
    s.reserve(static_cast<size_t>(n));
    while (static_cast<int>(s.size()) < n) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 16;
        switch (r % 4) {
        case 0:
            s.append(1 + r % 40, static_cast<char>(r >> 8));
            break;
        case 1:
            s += words[r % 6];
            break;
        case 2:
            for (int i = 0; i < 24; ++i) s += static_cast<char>(i + r);
            break;
        default:
            for (int i = 0; i < 12; ++i) {
                seed = seed * 1103515245u + 12345u;
                s += static_cast<char>(seed >> 24);
            }
        }
    }
    s.resize(static_cast<size_t>(n));
    return s;
}

// Archive entries as the lookup reports them: bytes stored at an offset of a
// disc file, possibly compressed. Loose files fall through to the disc.
struct FakeEntry {
    std::string name;
    std::string container; // disc path
    int offset;
    int storedSize;
    int size;
    int type;
};
std::vector<FakeEntry> sEntries;

bool fakeArchiveHook(SFileInfo* info) {
    for (const FakeEntry& e : sEntries) {
        if (__qel_stricmp(e.name.c_str(), info->name) != 0) continue;
        std::strcpy(info->fullPath, e.container.c_str());
        info->offset = e.offset;
        info->storedSize = e.storedSize;
        info->size = e.size;
        info->compressionType = e.type;
        info->source = eFileSourcePod;
        info->discEntry = DVDConvertPathToEntrynum(e.container.c_str());
        return true;
    }
    return false;
}

// A destination with guard bytes on both sides; the data starts 32-byte
// aligned plus shift.
struct Destination {
    explicit Destination(int size, int shift = 0) : size(size), shift(shift) {
        block = static_cast<uint8_t*>(ourMemAlign(32, size + 96));
        std::memset(block, 0xEE, static_cast<size_t>(size + 96));
    }
    ~Destination() { ourFree(block); }
    uint8_t* data() const { return block + 32 + shift; }
    std::string bytes() const {
        return std::string(reinterpret_cast<char*>(data()), static_cast<size_t>(size));
    }
    bool guardsIntact() const {
        for (int i = 0; i < 32 + shift; ++i)
            if (block[i] != 0xEE) return false;
        for (int i = 32 + shift + size; i < size + 96; ++i)
            if (block[i] != 0xEE) return false;
        return true;
    }
    bool untouched() const {
        for (int i = 0; i < size + 96; ++i)
            if (block[i] != 0xEE) return false;
        return true;
    }
    uint8_t* block;
    int size;
    int shift;
};

std::vector<int> sCompleted; // handles, in completion order

void recordCompletion(const SAsyncLoadRequest& r) {
    sCompleted.push_back(r.handle);
}

class AsyncLoadTest : public testing::Test {
protected:
    void SetUp() override {
        sEntries.clear();
        sCompleted.clear();
        addGetFileInfoHook(fakeArchiveHook);
        addGetFileInfoHook(getLocalFileInfo);
        initAsyncIO();
        host::resetDiscFaults();
        host::clearDiscReadLog();
    }
    void TearDown() override {
        gAsyncLoadManager->kill();
        killAsyncIO();
        host::resetDiscFaults();
        removeGetFileInfoHook(fakeArchiveHook);
        removeGetFileInfoHook(getLocalFileInfo);
        sEntries.clear();
    }

    // Writes the data as an entry of its own container file at a container
    // offset, compressed with the type.
    void addEntry(const std::string& name, const std::string& data, int type, int containerOffset = 40) {
        const std::string stored = testsupport::compressBytes(data, type);
        const std::string container = "pack/" + std::to_string(sEntries.size()) + ".pod";
        std::string file(static_cast<size_t>(containerOffset), 'x');
        file += stored;
        file += std::string(200, 'y'); // another entry's bytes follow
        disc.write(container.c_str(), file);
        sEntries.push_back({name, container, containerOffset, static_cast<int>(stored.size()),
                            static_cast<int>(data.size()), type});
    }

    int queue(const char* name, const Destination& d, int offset, int priority = 0) {
        SAsyncLoadRequest r;
        r.fileName = name;
        r.destination = d.data();
        r.offset = offset;
        r.size = d.size;
        r.priority = priority;
        r.callback = recordCompletion;
        return gAsyncLoadManager->request(r);
    }

    // Pumps until done() holds; false when it never did.
    static bool pumpUntil(const std::function<bool()>& done, int limit = 2000000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            gAsyncLoadManager->process();
        }
        return done();
    }
    static bool completed(int handle) {
        return std::find(sCompleted.begin(), sCompleted.end(), handle) != sCompleted.end();
    }
    // The slot serving the request, or -1.
    static int slotOf(int handle) {
        for (int s = 0; s < CAsyncLoadManager::kSlots; ++s)
            if (!gAsyncLoadManager->getSlot(s).isFree() &&
                gAsyncLoadManager->getSlot(s).request.handle == handle)
                return s;
        return -1;
    }
    static const SActiveLoadRequest* activeOf(int handle) {
        const int s = slotOf(handle);
        return s < 0 ? nullptr : &gAsyncLoadManager->getSlot(s);
    }
    // A small file to queue and a large one whose reads hold the slots.
    void mountSmallAndSlowFiles() {
        disc.write("data/a.bin", sample(256));
        disc.write("data/slow.bin", sample(4 << 20));
        disc.mount();
    }

    // Holds every slot with a long read, so that what is queued next waits.
    void holdEverySlot(Destination& big) {
        for (int i = 0; i < CAsyncLoadManager::kSlots; ++i) queue("data\\slow.bin", big, i << 20, 1000);
        for (int i = 0; i < CAsyncLoadManager::kSlots; ++i) gAsyncLoadManager->process();
    }

    // Pumps until nothing is left, returning the handles in the order they started.
    static std::vector<int> startsUntilIdle() {
        std::vector<int> started;
        int lastHandle[CAsyncLoadManager::kSlots] = {};
        for (int s = 0; s < CAsyncLoadManager::kSlots; ++s)
            lastHandle[s] = gAsyncLoadManager->getSlot(s).request.handle;
        const bool done = pumpUntil([&] {
            for (int s = 0; s < CAsyncLoadManager::kSlots; ++s) {
                const int h = gAsyncLoadManager->getSlot(s).request.handle;
                if (h != 0 && h != lastHandle[s]) started.push_back(h);
                lastHandle[s] = h;
            }
            return idle();
        });
        EXPECT_TRUE(done);
        return started;
    }

    static bool idle() {
        for (int s = 0; s < CAsyncLoadManager::kSlots; ++s)
            if (!gAsyncLoadManager->getSlot(s).isFree()) return false;
        return gAsyncLoadManager->getPendingCount() == 0;
    }

    TestDisc disc{"asyncload"};
};

TEST_F(AsyncLoadTest, RefusesBadRequestsAndAFullQueue) {
    disc.write("data/a.bin", sample(64));
    disc.mount();
    Destination d(16);
    SAsyncLoadRequest r;
    r.fileName = "data\\a.bin";
    r.destination = d.data();
    r.size = 16;
    struct Case {
        const char* name;
        bool destination;
        int offset, size;
    } refused[] = {
        {"", true, 0, 16},
        {"data\\a.bin", false, 0, 16},
        {"data\\a.bin", true, 0, 0},
        {"data\\a.bin", true, -1, 16},
        {"data\\a.bin", true, 0x7FFFFF00, 0x1000},
    };
    for (const Case& c : refused) {
        SAsyncLoadRequest bad = r;
        bad.fileName = c.name;
        bad.destination = c.destination ? d.data() : nullptr;
        bad.offset = c.offset;
        bad.size = c.size;
        EXPECT_EQ(gAsyncLoadManager->request(bad), 0) << c.name << " " << c.offset << " " << c.size;
    }
    const std::string longName(300, 'n');
    r.fileName = longName.c_str();
    EXPECT_EQ(gAsyncLoadManager->request(r), 0);

    r.fileName = "data\\a.bin";
    int last = 0;
    for (int i = 0; i < CAsyncLoadManager::kMaxPending; ++i) {
        const int h = gAsyncLoadManager->request(r);
        ASSERT_GT(h, last);
        last = h;
    }
    EXPECT_EQ(gAsyncLoadManager->request(r), 0);
    EXPECT_EQ(gAsyncLoadManager->getPendingCount(), CAsyncLoadManager::kMaxPending);
}

TEST_F(AsyncLoadTest, StartsByPriorityOneSlotPerPumpInTurn) {
    disc.write("data/a.bin", sample(4096));
    disc.mount();
    Destination d(4096);
    const int h5 = queue("data\\a.bin", d, 0, 5);
    const int h9 = queue("data\\a.bin", d, 0, 9);
    const int h7 = queue("data\\a.bin", d, 0, 7);
    // One start per pump, each slot in turn: 9, then 7, then 5.
    std::vector<int> slotsUsed;
    for (int expected : {h9, h7, h5}) {
        gAsyncLoadManager->process();
        const int s = slotOf(expected);
        ASSERT_GE(s, 0);
        EXPECT_EQ(std::count(slotsUsed.begin(), slotsUsed.end(), s), 0);
        slotsUsed.push_back(s);
    }
    EXPECT_EQ(slotOf(h7), (slotOf(h9) + 1) % CAsyncLoadManager::kSlots);
    EXPECT_EQ(slotOf(h5), (slotOf(h7) + 1) % CAsyncLoadManager::kSlots);
    // The fourth slot's turn comes with nothing left to start.
    gAsyncLoadManager->process();
    EXPECT_EQ(gAsyncLoadManager->getSlot((slotOf(h5) + 1) % CAsyncLoadManager::kSlots).isFree(), true);
    EXPECT_TRUE(pumpUntil([] { return sCompleted.size() == 3; }));
}

// Many requests while every slot is busy: each start takes the highest
// priority pending, through re-prioritising and cancelling.
TEST_F(AsyncLoadTest, TheHeapServesTheHighestPriorityFirst) {
    mountSmallAndSlowFiles();
    // Four long reads hold the slots, so nothing else starts meanwhile.
    Destination big(1 << 20);
    Destination small(64);
    holdEverySlot(big);

    struct Pending {
        int handle, priority;
    };
    std::vector<Pending> pending;
    uint32_t seed = 7;
    for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int priority = static_cast<int>(seed >> 20) - 2000;
        pending.push_back({queue("data\\a.bin", small, 0, priority), priority});
    }
    // Raise one to the top, lower another, add to a third without wrapping,
    // cancel two.
    gAsyncLoadManager->increasePriority(pending[10].handle, kAsyncLoadMaxPriority, true);
    pending[10].priority = kAsyncLoadMaxPriority;
    gAsyncLoadManager->increasePriority(pending[11].handle, -5000, true);
    pending[11].priority = -5000;
    gAsyncLoadManager->increasePriority(pending[12].handle, 0x7FFFFFFF, false);
    pending[12].priority = kAsyncLoadMaxPriority; // clamped, not wrapped
    gAsyncLoadManager->increasePriority(pending[13].handle, -0x7FFFFFFF, false);
    gAsyncLoadManager->increasePriority(pending[13].handle, -0x7FFFFFFF, false);
    pending[13].priority = INT32_MIN;
    EXPECT_EQ(gAsyncLoadManager->cancelPending(pending[20].handle), 1);
    EXPECT_EQ(gAsyncLoadManager->cancel(pending[21].handle), 1);
    EXPECT_EQ(gAsyncLoadManager->cancel(pending[21].handle), 0);
    EXPECT_EQ(gAsyncLoadManager->cancel(987654), 0);
    pending.erase(pending.begin() + 20, pending.begin() + 22);

    // Each of the 58 starts in priority order (ties in any order).
    const std::vector<int> started = startsUntilIdle();
    ASSERT_EQ(started.size(), pending.size());
    std::vector<int> priorities;
    for (int h : started)
        for (const Pending& p : pending)
            if (p.handle == h) priorities.push_back(p.priority);
    ASSERT_EQ(priorities.size(), pending.size());
    EXPECT_TRUE(std::is_sorted(priorities.rbegin(), priorities.rend()));
    EXPECT_EQ(priorities.front(), kAsyncLoadMaxPriority);
    EXPECT_EQ(priorities.back(), INT32_MIN);
}

// A positive priority raised by the largest step stops at the largest stored
// priority, one below the cancellation value: it is served first, and a later
// cancel of another request still finds its way to the top of the heap.
TEST_F(AsyncLoadTest, ARaiseStopsBelowTheCancellationValue) {
    mountSmallAndSlowFiles();
    Destination big(1 << 20);
    Destination small(64);
    holdEverySlot(big);
    const int raised = queue("data\\a.bin", small, 0, 5);
    const int next = queue("data\\a.bin", small, 0, 100);
    const int dropped = queue("data\\a.bin", small, 0, 50);
    gAsyncLoadManager->increasePriority(raised, 0x7FFFFFFF, false);
    EXPECT_EQ(gAsyncLoadManager->cancelPending(dropped), 1);
    const std::vector<int> started = startsUntilIdle();
    EXPECT_EQ(started, (std::vector<int>{raised, next}));
}

// A request moves above its parent in the heap only when its priority is
// strictly greater, so requests of equal priority start in a fixed order.
TEST_F(AsyncLoadTest, EqualPrioritiesStartInTheHeapsFixedOrder) {
    mountSmallAndSlowFiles();
    const struct {
        std::vector<int> priorities;    // in queue order
        std::vector<int> expectedOrder; // positions in the queue order
    } kCases[] = {
        {{7, 7, 7, 7, 7, 7}, {0, 5, 4, 3, 2, 1}},
        {{3, 7, 7, 3, 7, 3, 7}, {1, 6, 4, 2, 3, 0, 5}},
    };
    for (const auto& c : kCases) {
        Destination big(1 << 20);
        Destination small(64);
        holdEverySlot(big);
        std::vector<int> handles;
        for (int priority : c.priorities) handles.push_back(queue("data\\a.bin", small, 0, priority));
        std::vector<int> order;
        for (int h : startsUntilIdle())
            order.push_back(static_cast<int>(std::find(handles.begin(), handles.end(), h) - handles.begin()));
        EXPECT_EQ(order, c.expectedOrder) << testing::PrintToString(c.priorities);
    }
}

TEST_F(AsyncLoadTest, StoredRequestsLandExactly) {
    const std::string data = sample(3000);
    disc.write("data/loose.bin", data);
    addEntry("data\\packed.bin", data, COMPRESSION_NONE, 40); // an archive entry off a unit
    disc.mount();
    struct Case {
        int offset, size, shift;
    } cases[] = {
        {24, 28, 0},     // within the temporary buffer
        {0, 100, 3},     // small, unaligned destination
        {100, 120, 0},   // head through the temporary buffer, then the tail
        {0, 3000, 0},    // whole file
        {64, 1024, 0},   // whole units straight in
        {37, 1001, 0},   // head and tail
        {5, 2000, 12},   // unaligned destination: units from its first boundary
        {2990, 10, 0},   // the last bytes
        {1000, 129, 20}, // just over the temporary buffer
    };
    for (const char* name : {"data\\loose.bin", "data\\packed.bin"}) {
        for (const Case& c : cases) {
            Destination d(c.size, c.shift);
            const int h = queue(name, d, c.offset);
            ASSERT_TRUE(pumpUntil([&] { return completed(h); })) << name << " " << c.offset;
            EXPECT_EQ(d.bytes(), data.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.size)))
                << name << " " << c.offset << "+" << c.size;
            EXPECT_TRUE(d.guardsIntact()) << name << " " << c.offset;
        }
    }
}

TEST_F(AsyncLoadTest, CompressedFilesOfEveryTypeDecodeInPlace) {
    const std::string data = sample(40000, 3);
    for (int type = 1; type < kCompressionTypeCount; ++type) addEntry("c" + std::to_string(type), data, type);
    disc.mount();
    const int baseline = codecHeap.getUsedBlocks();
    struct Case {
        int offset, size;
    } cases[] = {
        {0, 40000},   // whole file: several chunks and turns
        {1000, 1000}, // the decoded bytes before the offset are thrown away
        {20000, 100}, // small: through the temporary buffer
        {39950, 50},  // the very end, which the codec's end may hold
        {7, 33333},   // odd everything
    };
    for (int type = 1; type < kCompressionTypeCount; ++type) {
        const std::string name = "c" + std::to_string(type);
        for (const Case& c : cases) {
            Destination d(c.size);
            const int h = queue(name.c_str(), d, c.offset);
            ASSERT_TRUE(pumpUntil([&] { return completed(h); })) << type;
            EXPECT_TRUE(d.bytes() == data.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.size)))
                << "type " << type << " at " << c.offset << "+" << c.size;
            EXPECT_TRUE(d.guardsIntact()) << type;
            EXPECT_EQ(codecHeap.getUsedBlocks(), baseline) << type;
        }
    }
}

// An entry's first and last bytes come back alike on the three ways an entry is
// read: decoded whole in one call (the direct decoders), through the decoding
// file stream, and by the load manager, which ends the codec as soon as the
// stored data is used up. Two endings: noise, whose last run-length packet is
// a literal one, and a run of zeros, whose Fibonacci codewords are the
// shortest, so that a decoder reading ahead holds whole codewords there.
TEST_F(AsyncLoadTest, AnEntrysEdgesReadAlikeOnEveryPathForEveryType) {
    constexpr int kSize = 40000;
    const std::string endings[] = {sample(kSize, 3), sample(kSize - 48, 3) + std::string(48, '\0')};
    auto entryName = [](int ending, int type) {
        return "e" + std::to_string(ending) + "_" + std::to_string(type);
    };
    for (int ending = 0; ending < 2; ++ending)
        for (int type = 0; type < kCompressionTypeCount; ++type)
            addEntry(entryName(ending, type), endings[ending], type);
    disc.mount();
    const struct Span {
        int offset, size;
    } spans[] = {
        {0, 1},         // the first byte alone
        {0, 2},         //
        {0, kSize - 1}, // all but the last
        {0, kSize},     // the whole entry
        {1, kSize - 1}, // all but the first
        {kSize - 2, 2}, //
        {kSize - 1, 1}, // the last byte alone
        {kSize - 33, 33},
    };
    for (int ending = 0; ending < 2; ++ending) {
        const std::string& data = endings[ending];
        for (int type = 0; type < kCompressionTypeCount; ++type) {
            SCOPED_TRACE("ending " + std::to_string(ending) + ", type " + std::to_string(type));
            const std::string name = entryName(ending, type);
            const std::string stored = testsupport::compressBytes(data, type);
            std::string whole(kSize + 1, '\xEE');
            CCodec* codec = getCompressor(static_cast<ECompressionType>(type), false);
            codec->start();
            int inSize = static_cast<int>(stored.size());
            int outSize = kSize;
            EXPECT_NE(codec->convertBufferToBuffer(stored.data(), inSize, whole.data(), outSize, 1), 0);
            releaseCodec(codec);
            EXPECT_EQ(outSize, 0);
            EXPECT_EQ(whole.back(), '\xEE'); // nothing past the entry
            for (const Span& s : spans) {
                SCOPED_TRACE("at " + std::to_string(s.offset) + "+" + std::to_string(s.size));
                const auto at = static_cast<size_t>(s.offset), size = static_cast<size_t>(s.size);
                const std::string expected = data.substr(at, size);
                EXPECT_TRUE(whole.substr(at, size) == expected) << "one call";

                CInStreamFile file;
                ASSERT_TRUE(file.open(name.c_str(), eFileModeBinary));
                ASSERT_EQ(file.seek(s.offset, kSeekSet), 1);
                std::string read(size, '\0');
                EXPECT_EQ(file.read(read.data(), s.size), s.size) << "stream";
                EXPECT_TRUE(read == expected) << "stream";
                file.close();

                Destination d(s.size);
                const int h = queue(name.c_str(), d, s.offset);
                ASSERT_TRUE(pumpUntil([&] { return completed(h); })) << "load manager";
                EXPECT_TRUE(d.bytes() == expected) << "load manager";
                EXPECT_TRUE(d.guardsIntact()) << "load manager";
            }
        }
    }
}

TEST_F(AsyncLoadTest, ATurnProducesAtMostTheCapOfDecodedBytes) {
    const std::string data = sample(100000, 5);
    addEntry("data\\big.lzw", data, COMPRESSION_LZW);
    disc.mount();
    Destination d(100000);
    const int h = queue("data\\big.lzw", d, 0);
    int turns = 0;
    int before = 0;
    ASSERT_TRUE(pumpUntil([&] {
        const SActiveLoadRequest* slot = activeOf(h);
        const int now = completed(h) ? 100000 : slot ? slot->produced : 0;
        EXPECT_LE(now - before, CAsyncLoadManager::kOutputPerTurn);
        if (now != before) ++turns;
        before = now;
        return completed(h);
    }));
    EXPECT_GE(turns, 100000 / CAsyncLoadManager::kOutputPerTurn + 1);
    EXPECT_TRUE(d.bytes() == data);
}

TEST_F(AsyncLoadTest, ACancelledReadNeverLandsAndItsCallbackNeverRuns) {
    disc.write("data/big.bin", sample(256 << 10));
    addEntry("data\\big.dbc", sample(64 << 10), COMPRESSION_DBC);
    disc.mount();
    const int baseline = codecHeap.getUsedBlocks();
    for (const char* name : {"data\\big.bin", "data\\big.dbc"}) {
        Destination d(64 << 10);
        const int h = queue(name, d, 0);
        ASSERT_TRUE(pumpUntil([&] { return activeOf(h) != nullptr; }));
        ASSERT_NE(activeOf(h)->readRecord, 0);
        EXPECT_EQ(gAsyncLoadManager->cancel(h), -1);
        EXPECT_EQ(activeOf(h), nullptr);
        EXPECT_EQ(codecHeap.getUsedBlocks(), baseline);
        // Long after the read would have finished, nothing has arrived.
        for (int i = 0; i < 1000; ++i) gAsyncLoadManager->process();
        host::advanceTime(OS_TIMER_CLOCK);
        for (int i = 0; i < 1000; ++i) gAsyncLoadManager->process();
        EXPECT_TRUE(d.untouched()) << name;
        EXPECT_FALSE(completed(h));
        EXPECT_EQ(gAsyncLoadManager->cancel(h), 0);
    }
}

TEST_F(AsyncLoadTest, ARequestBetweenReadsStillCompletesWhenCancelled) {
    const std::string data = sample(50000, 9);
    addEntry("data\\a.huf", data, COMPRESSION_HUFFMAN);
    disc.mount();
    Destination d(50000);
    const int h = queue("data\\a.huf", d, 0);
    ASSERT_TRUE(pumpUntil([&] {
        const SActiveLoadRequest* s = activeOf(h);
        return s && s->codec && !s->readRecord;
    }));
    EXPECT_EQ(gAsyncLoadManager->cancel(h), 0);
    ASSERT_TRUE(pumpUntil([&] { return completed(h); }));
    EXPECT_TRUE(d.bytes() == data);
}

TEST_F(AsyncLoadTest, FailedReadsAreRetriedAheadOfTheQueueWithoutLeakingCodecs) {
    const std::string data = sample(30000, 11);
    disc.write("data/plain.bin", data);
    disc.write("data/slow.bin", sample(1 << 20));
    disc.write("data/other.bin", sample(64));
    addEntry("data\\a.fib", data, COMPRESSION_FIBONACCI);
    disc.mount();
    const int baseline = codecHeap.getUsedBlocks();
    struct Case {
        const char* name;
        std::string discPath;
    } cases[] = {{"data\\plain.bin", "data/plain.bin"}, {"data\\a.fib", sEntries[0].container}};
    for (const Case& c : cases) {
        host::failDiscReads(c.discPath.c_str(), 3);
        host::clearDiscReadLog();
        Destination d(30000), slow(1 << 20), other(64);
        const int h = queue(c.name, d, 0, 1);
        ASSERT_TRUE(pumpUntil([&] { return activeOf(h) != nullptr; }));
        const int slot = slotOf(h);
        for (int i = 0; i < 3; ++i) queue("data\\slow.bin", slow, 0, 1000);
        for (int i = 0; i < 3; ++i) gAsyncLoadManager->process(); // the other slots are busy for long
        // A higher priority waits, but the failed request restarts first.
        const int waiting = queue("data\\other.bin", other, 0, 100);
        ASSERT_TRUE(pumpUntil([&] {
            if (!completed(h)) {
                EXPECT_NE(gAsyncLoadManager->getSlot(slot).request.handle, waiting);
            }
            return completed(h) && completed(waiting) && idle();
        }));
        EXPECT_TRUE(d.bytes() == data) << c.name;
        EXPECT_EQ(codecHeap.getUsedBlocks(), baseline) << c.name;
        int failed = 0;
        for (int i = 0; i < host::discReadCount(); ++i) failed += host::discRead(i).result < 0;
        EXPECT_EQ(failed, 3) << c.name;
    }
}

TEST_F(AsyncLoadTest, AReadThatKeepsFailingIsFatal) {
    disc.write("data/bad.bin", sample(4096));
    disc.mount();
    host::failDiscReads("data/bad.bin", -1);
    Destination d(4096);
    queue("data\\bad.bin", d, 0);
    EXPECT_EXIT(pumpUntil([] { return false; }), testing::ExitedWithCode(70),
                "Asynchronous load of data.bad.bin failed 8 times");
}

TEST_F(AsyncLoadTest, AMissingFileIsFatalOnlyWhenItReachesASlot) {
    disc.write("data/present.bin", sample(64));
    disc.mount();
    Destination d(64);
    EXPECT_NE(queue("data\\missing.bin", d, 0), 0);
    EXPECT_EXIT(gAsyncLoadManager->process(), testing::ExitedWithCode(70),
                "Couldn't get file info for data.missing.bin");
}

TEST_F(AsyncLoadTest, KillDropsEverythingAndReleasesEveryCodec) {
    const std::string data = sample(60000, 13);
    disc.write("data/plain.bin", data);
    addEntry("data\\a.bwt", data, COMPRESSION_BWT_HUFFMAN);
    addEntry("data\\b.bwt", data, COMPRESSION_BWT_LZW);
    disc.mount();
    const int baseline = codecHeap.getUsedBlocks();
    Destination a(60000), b(60000), c(60000), e(60000);
    queue("data\\a.bwt", a, 0);
    queue("data\\b.bwt", b, 0);
    queue("data\\plain.bin", c, 0);
    queue("data\\plain.bin", e, 0);
    queue("data\\plain.bin", e, 0);
    // A slot decoding between reads, another reading.
    ASSERT_TRUE(pumpUntil([&] {
        bool decoding = false, reading = false;
        for (int s = 0; s < CAsyncLoadManager::kSlots; ++s) {
            const SActiveLoadRequest& a = gAsyncLoadManager->getSlot(s);
            decoding |= a.codec && !a.readRecord;
            reading |= a.readRecord != 0;
        }
        return decoding && reading;
    }));
    gAsyncLoadManager->kill();
    EXPECT_TRUE(idle());
    EXPECT_EQ(codecHeap.getUsedBlocks(), baseline);
    for (int i = 1; i < kMaxAsyncLoads; ++i) EXPECT_EQ(loadList[i].state, kAsyncLoadFree);
    for (int i = 0; i < 1000; ++i) gAsyncLoadManager->process();
    EXPECT_TRUE(sCompleted.empty());
}

// A request that waits for a free read record stays at the top and starts once
// one is free; the frame's idle check pumps the manager.
TEST_F(AsyncLoadTest, WaitsForAReadRecordAndIsPumpedByTheIdleCheck) {
    const std::string data = sample(5000, 17);
    disc.write("data/a.bin", data);
    disc.mount();
    SFileInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.name, "data\\a.bin");
    ASSERT_TRUE(getFileInfo(&info));
    alignas(32) static uint8_t sink[32];
    std::vector<int> held;
    for (int i = 1; i < kMaxAsyncLoads; ++i) held.push_back(asyncLoadBegin(info, 0, 32, sink));
    Destination d(5000);
    const int h = queue("data\\a.bin", d, 0);
    for (int i = 0; i < 20; ++i) gAsyncLoadManager->process();
    EXPECT_EQ(gAsyncLoadManager->getPendingCount(), 1);
    asyncLoadClose(held.back());
    for (int i = 0; i < 200000 && !completed(h); ++i) idleCheck();
    EXPECT_TRUE(completed(h));
    EXPECT_TRUE(d.bytes() == data);
    for (int handle : held) asyncLoadClose(handle);
}

// A callback may queue the next request and pump; the nested pump does nothing.
TEST_F(AsyncLoadTest, CallbacksMayQueueMoreAndNestedPumpsDoNothing) {
    const std::string data = sample(512, 19);
    disc.write("data/a.bin", data);
    disc.mount();
    static Destination* second;
    static int secondHandle;
    Destination d(512), d2(256);
    second = &d2;
    secondHandle = 0;
    SAsyncLoadRequest r;
    r.fileName = "data\\a.bin";
    r.destination = d.data();
    r.size = 512;
    r.callback = [](const SAsyncLoadRequest& done) {
        sCompleted.push_back(done.handle);
        EXPECT_EQ(slotOf(done.handle), -1); // the slot is free already
        gAsyncLoadManager->process();       // nested: nothing happens
        SAsyncLoadRequest next = done;
        next.destination = second->data();
        next.offset = 256;
        next.size = 256;
        next.callback = recordCompletion;
        secondHandle = gAsyncLoadManager->request(next);
        EXPECT_NE(secondHandle, 0);
    };
    const int h = gAsyncLoadManager->request(r);
    ASSERT_TRUE(pumpUntil([&] { return completed(h) && secondHandle && completed(secondHandle); }));
    EXPECT_TRUE(d.bytes() == data);
    EXPECT_TRUE(d2.bytes() == data.substr(256));
}

} // namespace
} // namespace platform_asyncload_test
