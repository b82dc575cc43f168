// GX as a recording layer: keeps every state it is given, turns each
// GXBegin ... GXEnd into a draw record with its vertices decoded against the
// descriptor and formats in force, logs every call of a frame, and moves the
// graphics processor along the timeline: flushed work finishes a fixed time
// after its GXFlush, passing break points and draw-sync tokens in order.

#include "sdk/gx.h"
#include "sdk/gx_local.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_gx.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <type_traits>

namespace {

using host::GXCommand;
using host::GXDraw;
using host::GXState;
using host::GXVertex;
using host::GXWords;
using host::HostAllocator;
using host::HostVector;

constexpr u32 kCommandBytes = 32;                // FIFO bytes one command takes
constexpr size_t kMaxLoggedCommands = 1 << 21;   // per frame; later ones are counted and hashed only
constexpr size_t kMaxRecordedVertices = 1 << 20; // per frame; later draws keep their header only
constexpr int kFinishedFramesKept = 3;
constexpr size_t kMaxRecordWords = 24;                  // the most words record() and recordMatrix() write
constexpr OSTime kFlushLatency = OS_TIMER_CLOCK / 2000; // 0.5 ms

// A frame's log: each command as a header word, its kind (see CommandKind)
// in the high half and its word count in the low half (0xFFFF: the count is in
// the next word), then its argument words. Held in blocks that never move
// once a command holds words in them; cleared, the blocks keep their room.
class WordStore {
public:
    // A place in the store, for reading it back command by command.
    struct Cursor {
        size_t block = 0;
        size_t at = 0;
    };

    // Room for n words, at the end of the block in use or in the next one.
    [[gnu::always_inline]] u32* take(size_t n) {
        if (static_cast<size_t>(end_ - next_) < n) [[unlikely]]
            nextBlock(n);
        u32* at = next_;
        next_ += n;
        return at;
    }
    // True when the block in use has room for n words: take(n) stays in it.
    [[gnu::always_inline]] bool hasRoom(size_t n) const { return static_cast<size_t>(end_ - next_) >= n; }
    // Where the next command will go.
    Cursor end() const {
        return used_ == 0 ? Cursor{}
                          : Cursor{used_ - 1, static_cast<size_t>(next_ - blocks_[used_ - 1].words.data())};
    }
    // Calls f(kind, words, count) for each command from the cursor on while
    // it returns true, and leaves the cursor past the last command it saw.
    template <class F>
    void read(Cursor& c, F f) const {
        for (; c.block < used_; ++c.block, c.at = 0) {
            const Block& b = blocks_[c.block];
            const bool inUse = c.block + 1 == used_;
            const size_t fill = inUse ? static_cast<size_t>(next_ - b.words.data()) : b.fill;
            while (c.at < fill) {
                const u32* w = b.words.data() + c.at;
                size_t head = 1, n = w[0] & 0xFFFF;
                if (n == 0xFFFF) head = 2, n = w[1];
                c.at += head + n;
                if (!f(w[0] >> 16, w + head, n)) return;
            }
            if (inUse) return; // the block may take more
        }
    }
    void clear() {
        used_ = 0;
        next_ = end_ = nullptr;
    }
    size_t blocks() const { return blocks_.size(); }

private:
    static constexpr size_t kBlockWords = 1 << 16;
    struct Block {
        HostVector<u32> words; // sized once and never resized
        size_t fill = 0;       // the words written, once the next block is in use
    };

    // Moves on to the next block with room for n words, making one if none is left.
    [[gnu::noinline]] void nextBlock(size_t n) {
        if (used_ > 0) blocks_[used_ - 1].fill = static_cast<size_t>(next_ - blocks_[used_ - 1].words.data());
        if (used_ == blocks_.size() || blocks_[used_].words.size() < n)
            blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(used_),
                           Block{HostVector<u32>(std::max(kBlockWords, n)), 0});
        Block& block = blocks_[used_++];
        next_ = block.words.data();
        end_ = next_ + block.words.size();
    }

    HostVector<Block> blocks_;
    size_t used_ = 0;
    u32* next_ = nullptr; // the room left in the block in use
    u32* end_ = nullptr;
};

constexpr u32 kHashStart = 2166136261u; // FNV-1a's offset basis

// A draw begun with GXBegin whose vertices are read back from the log when
// someone asks for them: the first `kept` vertices the vertex calls from
// `from` on give, the i-th call giving attribute attrs[i % attrCount]. The
// vertices made once the log was full follow, made as they were given.
struct LoggedDraw {
    size_t draw; // index into the frame's draws
    WordStore::Cursor from;
    u32 kept;
    u8 attrCount;
    u8 attrs[GX_VA_MAX_ATTR];
};

struct Frame {
    WordStore words; // the log of the commands
    mutable HostVector<GXDraw> draws;
    HostVector<LoggedDraw> loggedDraws;
    mutable size_t drawsRead = 0; // the logged draws whose vertices are made
    u64 commands = 0;             // set when the frame is finished (see frameCommands)
    // The hash of the commands so far. The logged ones are hashed only when
    // someone asks (most frames are never asked about): `hash` holds their
    // hash once `hashed` is set, which a full log sets, so that the commands
    // past it are hashed as they come, each on from the one before.
    mutable u32 hash = kHashStart;
    mutable bool hashed = false;
    // The log as the host shows it (GXCommand), made from `words` up to
    // `viewed` when someone asks.
    mutable HostVector<GXCommand> view;
    mutable WordStore::Cursor viewed;
    size_t vertices = 0;
    char thread[16] = {}; // the thread that copied it out, for the event log
};

using FramePtr = std::shared_ptr<const Frame>;

u64 sWritten;                              // commands written since start-up
u64 sFrameStart;                           // sWritten when the frame being built began
u64 sRoomyBefore = kMaxLoggedCommands - 1; // a command written before this count leaves the log room after it

// The commands of the frame being built so far.
u64 frameCommands() {
    return sWritten - sFrameStart;
}
// The frame being built starts counting from the next command. Its log holds
// the first kMaxLoggedCommands of its commands: all but the last of them go
// into it on the callers' fast path, the last takes the way past it, which
// ends the log (see recordPastRoom).
void startFrameCount() {
    sFrameStart = sWritten;
    sRoomyBefore = sWritten + kMaxLoggedCommands - 1;
}

// The log view and draw lists of the last frame let go, emptied with their room
// kept: the next frame records into them, so a frame's recording neither
// allocates its lists afresh nor touches new pages.
HostVector<GXCommand> sSpareLog;
HostVector<GXDraw> sSpareDraws;
HostVector<LoggedDraw> sSpareLoggedDraws;
WordStore sSpareWords;

// The vertex lists of the draws of the last frame let go, emptied with their
// room kept and sorted by it: a draw of the next frame that asks for a room
// one of them has takes it, so a scene drawn alike frame after frame makes no
// vertex list afresh. A taken entry is left with no room.
struct SpareVertexList {
    size_t room;
    HostVector<GXVertex> list;
};
HostVector<SpareVertexList> sSpareVertexLists;

void keepVertexLists(HostVector<GXDraw>& draws) {
    sSpareVertexLists.clear(); // those no draw took since the last frame was let go
    for (GXDraw& d : draws) {
        if (d.vertices.capacity() == 0) continue;
        d.vertices.clear();
        const size_t room = d.vertices.capacity();
        sSpareVertexLists.push_back({room, std::move(d.vertices)});
    }
    std::stable_sort(sSpareVertexLists.begin(), sSpareVertexLists.end(),
                     [](const SpareVertexList& a, const SpareVertexList& b) { return a.room < b.room; });
}

// An empty vertex list with room for n vertices.
HostVector<GXVertex> vertexList(size_t n) {
    HostVector<GXVertex> list;
    if (n == 0) return list;
    struct ByRoom {
        bool operator()(const SpareVertexList& a, size_t room) const { return a.room < room; }
        bool operator()(size_t room, const SpareVertexList& a) const { return room < a.room; }
    };
    const auto [first, last] =
        std::equal_range(sSpareVertexLists.begin(), sSpareVertexLists.end(), n, ByRoom{});
    for (auto it = last; it != first;) {
        --it;
        if (it->list.capacity() != 0) {
            list.swap(it->list);
            return list;
        }
    }
    list.reserve(n);
    return list;
}

// Lets a finished frame go, keeping its lists' room for a later frame.
struct ReleaseFrame {
    void operator()(const Frame* finished) const {
        Frame* f = const_cast<Frame*>(finished); // made as a plain Frame by finishFrame
        keepVertexLists(f->draws);
        f->view.clear();
        f->draws.clear();
        f->loggedDraws.clear();
        if (f->view.capacity() > sSpareLog.capacity()) sSpareLog.swap(f->view);
        if (f->draws.capacity() > sSpareDraws.capacity()) sSpareDraws.swap(f->draws);
        if (f->loggedDraws.capacity() > sSpareLoggedDraws.capacity()) sSpareLoggedDraws.swap(f->loggedDraws);
        f->words.clear();
        if (f->words.blocks() > sSpareWords.blocks()) std::swap(sSpareWords, f->words);
        f->~Frame();
        HostAllocator<Frame>().deallocate(f, 1);
    }
};

// The frame recorded so far as a finished frame; a fresh one starts in `frame`
// with the room of the last frame let go.
FramePtr finishFrame(Frame& frame) {
    frame.commands = frameCommands();
    Frame* finished = new (HostAllocator<Frame>().allocate(1)) Frame(std::move(frame));
    FramePtr ptr(finished, ReleaseFrame{}, HostAllocator<Frame>());
    frame = Frame{};
    startFrameCount();
    frame.view.swap(sSpareLog);
    frame.draws.swap(sSpareDraws);
    frame.loggedDraws.swap(sSpareLoggedDraws);
    std::swap(frame.words, sSpareWords);
    return ptr;
}

// The shares of snapshots of the state come and go with the state changes the
// draws see: their blocks are kept for the next ones rather than given back
// each frame. The kept blocks are listed in plain static memory, which is
// never destroyed (frames let go at exit still hand their blocks back) and
// which the leak checker reads, so a kept block is never taken for a lost one.
template <class T>
struct SnapshotAllocator {
    using value_type = T;
    SnapshotAllocator() = default;
    template <class U>
    SnapshotAllocator(const SnapshotAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n != 1 || sKeptCount == 0) return HostAllocator<T>().allocate(n);
        return static_cast<T*>(sKept[--sKeptCount]);
    }
    void deallocate(T* p, size_t n) {
        if (n != 1 || sKeptCount == kKept) return HostAllocator<T>().deallocate(p, n);
        sKept[sKeptCount++] = p;
    }
    template <class U>
    bool operator==(const SnapshotAllocator<U>&) const {
        return true;
    }

private:
    static constexpr size_t kKept = 1024;
    static inline void* sKept[kKept];
    static inline size_t sKeptCount;
};

GXState sState;
std::shared_ptr<const GXState> sSnapshot; // the state as the last draw saw it

// The state's bytes in chunks, for what was set since the snapshot was taken
// (one bit a chunk) and for what a new snapshot must copy.
constexpr size_t kStateChunkBytes = 256;
constexpr size_t kStateChunks = (sizeof(GXState) + kStateChunkBytes - 1) / kStateChunkBytes;
static_assert(kStateChunks <= 64);
u64 sSetChunks; // since the snapshot was taken

// A snapshot's memory, which holds the state as it was at snapshot
// `version` (0: nothing yet). Kept for the next snapshot once the draws let
// it go, it is never destroyed while kept, so that the next one copies only
// the chunks changed since. The kept ones are listed in plain static memory,
// which is never destroyed (snapshots let go at exit still come back) and
// which the leak checker reads.
struct SnapshotMemory {
    GXState* state;
    u64 version;
};
constexpr size_t kSnapshotMemoryKept = 1024;
SnapshotMemory sSnapshotMemory[kSnapshotMemoryKept];
size_t sSnapshotMemoryCount;
u64 sSnapshotVersion;             // that of the snapshot last taken
u64 sChunkVersions[kStateChunks]; // the snapshot since which each chunk holds its bytes

// Keeps a snapshot's memory once the draws let it go.
struct KeepSnapshotMemory {
    u64 version;
    void operator()(const GXState* state) const {
        if (sSnapshotMemoryCount < kSnapshotMemoryKept) {
            sSnapshotMemory[sSnapshotMemoryCount++] = {const_cast<GXState*>(state), version};
            return;
        }
        state->~GXState();
        HostAllocator<GXState>().deallocate(const_cast<GXState*>(state), 1);
    }
};

// A hint that the cache line at p is about to be written. An asm statement: a
// prefetch builtin counts as no effect, and the compiler drops a function
// that does nothing else, calls and all.
[[gnu::always_inline]] inline void prefetchForWrite(const char* p) {
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*p));
#else
    __builtin_prefetch(p, 1);
#endif
}

// The memory the next snapshot will take was last written frames ago and has
// left the caches since: the chunks that have changed since its version (which
// the next snapshot copies, whatever else changes until then) are fetched for
// writing now, so that the copy finds them at hand.
void prefetchNextSnapshotMemory() {
    if (sSnapshotMemoryCount == 0) return;
    const SnapshotMemory& next = sSnapshotMemory[sSnapshotMemoryCount - 1];
    const char* const base = reinterpret_cast<const char*>(next.state);
    for (size_t c = 0; c < kStateChunks; ++c) {
        if (sChunkVersions[c] <= next.version) continue;
        const size_t from = c * kStateChunkBytes;
        const size_t to = from + std::min(kStateChunkBytes, sizeof(GXState) - from);
        for (size_t at = from; at < to; at += 64) prefetchForWrite(base + at);
    }
}

// The bytes of chunk c of a state.
const char* stateChunk(const GXState& s, size_t c) {
    return reinterpret_cast<const char*>(&s) + c * kStateChunkBytes;
}
constexpr size_t stateChunkBytes(size_t c) {
    return std::min(kStateChunkBytes, sizeof(GXState) - c * kStateChunkBytes);
}

// The state as the draws recorded from now on see it. A state set again to
// what it was (as a renderer's set-up before each draw often does) keeps the
// snapshot it had: only a state whose bytes differ is copied anew, and only
// its chunks that differ from those of the memory it is copied into.
const std::shared_ptr<const GXState>& snapshot() {
    if (sSetChunks == 0 && sSnapshot) [[likely]]
        return sSnapshot;
    u64 changed = 0;
    if (!sSnapshot) {
        changed = ~u64{0} >> (64 - kStateChunks);
    } else {
        for (u64 set = sSetChunks; set != 0; set &= set - 1) {
            const auto c = static_cast<size_t>(std::countr_zero(set));
            if (std::memcmp(stateChunk(*sSnapshot, c), stateChunk(sState, c), stateChunkBytes(c)) != 0)
                changed |= u64{1} << c;
        }
    }
    sSetChunks = 0;
    if (changed == 0) return sSnapshot;
    const u64 version = ++sSnapshotVersion;
    for (; changed != 0; changed &= changed - 1) sChunkVersions[std::countr_zero(changed)] = version;
    const SnapshotMemory memory = sSnapshotMemoryCount > 0
                                      ? sSnapshotMemory[--sSnapshotMemoryCount]
                                      : SnapshotMemory{new (HostAllocator<GXState>().allocate(1)) GXState, 0};
    // Whole chunks are copied by a size known here, in wide moves rather than
    // a string instruction slow to start; only the last may be shorter.
    char* const to = reinterpret_cast<char*>(memory.state);
    for (size_t c = 0; c + 1 < kStateChunks; ++c)
        if (sChunkVersions[c] > memory.version)
            std::memcpy(to + c * kStateChunkBytes, stateChunk(sState, c), kStateChunkBytes);
    constexpr size_t kLast = kStateChunks - 1;
    if (sChunkVersions[kLast] > memory.version)
        std::memcpy(to + kLast * kStateChunkBytes, stateChunk(sState, kLast), stateChunkBytes(kLast));
    sSnapshot = std::shared_ptr<const GXState>(memory.state, KeepSnapshotMemory{version},
                                               SnapshotAllocator<GXState>());
    prefetchNextSnapshotMemory();
    return sSnapshot;
}

Frame sFrame;
std::deque<FramePtr, HostAllocator<FramePtr>> sFinished; // the newest first
u32 sDrawCount;

// The draw being built.
bool sInBegin;
GXDraw sDraw;
GXAttr sExpected[GX_VA_MAX_ATTR]; // the attributes each vertex carries, in order
int sExpectedCount;
int sNextAttr; // index into sExpected of the next attribute
u32 sVertexIndex;
GXVertex sVertex; // the vertex being given
// The draw's vertices are read back from the log (see LoggedDraw) while it
// has room: those given so far, from the command after the GXBegin on.
bool sDrawLogged;
u32 sDrawLoggedVertices;
WordStore::Cursor sDrawFrom;

// The FIFO and the processor.
GXFifoObj sFifo;
GXFifoObj* sCpuFifo;
u64 sFlushed;   // commands handed to the processor
u64 sProcessed; // commands the processor has finished
bool sHeld;
struct PendingFlush {
    u64 count;
    OSTime due;
};
std::deque<PendingFlush, HostAllocator<PendingFlush>> sPending;
struct PendingToken {
    u64 count;
    u16 token;
};
std::deque<PendingToken, HostAllocator<PendingToken>> sTokens;
u16 sLastToken;
GXDrawSyncCallback sDrawSyncCallback;
GXBreakPtCallback sBreakPtCallback;
bool sBreakPtEnabled;
u64 sBreakPtCount;
bool sBreakPtPassed; // armed behind the processor: fires at once
OSAlarm sProcessorAlarm;
bool sAlarmMade;

// Which finished frame each external frame buffer holds (one entry a buffer,
// the last four buffers copied to), for the event log and the GX log of the
// frame when it is shown.
struct BufferFrame {
    const void* buffer;
    FramePtr frame;
};
BufferFrame sBuffers[4];
int sNextBuffer;

const HostVector<GXDraw> kNoDraws;
const HostVector<GXCommand> kNoLog;

// The vertex calls, each with the one component count and type it gives.
enum class VertexCall : u8 { kNone, kPosition, kNormal, kColour, kTexCoord };

// The fast path of a draw's vertex calls. A draw whose vertices are read back
// from the log (see LoggedDraw) needs nothing of a vertex call but its log
// words and a check that it is the call the next attribute's format expects:
// sVertexCalls holds, by the draw's attributes in order, the one call whose
// component count and type the attribute's direct format gives (none for an
// indexed attribute or a format no call gives), the last attribute's marked
// kLastOfVertex. sCall points at the entry of the next call while the state
// is as the draw's GXBegin left it and vertices remain in sFastLeft; the
// general path's counters (sNextAttr, sVertexIndex, the vertices recorded)
// stand where the fast path started and are brought up to date when it ends
// (endFastPath): at a state change, at the draw's last vertex or the last the
// frame records, at GXEnd, at a call that does not match, when the log ends
// and when the records are cleared. It then points at kNoVertexCalls, which
// no call matches, sending the calls to the full checks.
constexpr u8 kLastOfVertex = 0x80;
u8 sVertexCalls[GX_VA_MAX_ATTR];
constexpr u8 kNoVertexCalls[1] = {static_cast<u8>(VertexCall::kNone)};
const u8* sCall = kNoVertexCalls;
u32 sFastLeft;  // vertices the fast path may still finish
u32 sFastGiven; // the vertices it was given when it started

void endFastPath();

// The chunks of the state that hold a member of it.
template <class Field>
[[gnu::always_inline]] inline u64 chunksOf(const Field& field) {
    const auto* base = reinterpret_cast<const char*>(&sState);
    const auto from = static_cast<size_t>(reinterpret_cast<const char*>(&field) - base);
    const auto to = from + sizeof field;
    return (~u64{0} >> (63 - (to - 1) / kStateChunkBytes)) & (~u64{0} << (from / kStateChunkBytes));
}

// Notes that the state's members `fields` were set, after setting them. Every
// change of the state is noted so, naming each member it wrote.
template <class... Fields>
[[gnu::always_inline]] inline void touch(const Fields&... fields) {
    sSetChunks |= (chunksOf(fields) | ...);
    if (sCall != kNoVertexCalls) [[unlikely]]
        endFastPath();
}

// How the readable log shows an argument of each type (see GXCommand::kinds).
template <class T>
constexpr char kindOf() {
    if constexpr (std::is_floating_point_v<T>)
        return 'f';
    else if constexpr (std::is_pointer_v<T>)
        return 'x';
    else if constexpr (std::is_signed_v<T>)
        return 'i';
    else
        return 'u';
}
template <class... A>
constexpr char kKinds[] = {kindOf<A>()..., '\0'};
// n floats and one unsigned word, for a matrix of n values (12 to 16) and its id.
constexpr char kMatrixKinds[] = "ffffffffffffffffu";

// An address as the log keeps it. Memory in the arenas lies at the same place
// in every build of the same run; the host's own static data lies wherever
// the build put it, so its addresses are logged (and hashed) as 0: a frame's
// hash depends on what the program sends, never on how it was built.
u32 addressWord(const void* p) {
    return host::gxInArena(p, 1) ? static_cast<u32>(reinterpret_cast<uintptr_t>(p)) : 0u;
}

template <class T>
u32 word(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::bit_cast<u32>(static_cast<f32>(v));
    else if constexpr (std::is_pointer_v<T>)
        return addressWord(v);
    else
        return static_cast<u32>(v);
}

// FNV-1a over 32-bit words: the log's hash is the same from run to run and
// from host to host.
[[gnu::always_inline]] constexpr void hashWord(u32& h, u32 w) {
    h = (h ^ w) * 16777619u;
}

// A command's name, a literal given as a template argument (so that its text
// lives as long as the program), with the hash of its characters.
template <size_t N>
struct CommandName {
    char text[N];
    u32 hash;

    consteval CommandName(const char (&name)[N]) : text{}, hash(kHashStart) {
        for (size_t i = 0; i < N; ++i) text[i] = name[i];
        for (size_t i = 0; i + 1 < N; ++i) hashWord(hash, static_cast<u8>(name[i]));
    }
};

// The kinds of command the logs hold, each a name with the way its words show
// (GXCommand::kinds), by the id a log's header words keep (0 is none).
struct CommandKind {
    const char* name;
    const char* kinds;
    u32 nameHash;
};
constexpr u32 kMaxCommandKinds = 1024;
CommandKind sCommandKinds[kMaxCommandKinds];
u32 sCommandKindCount = 1;

[[gnu::noinline]] u32 commandKindId(const char* name, u32 nameHash, const char* kinds) {
    for (u32 id = 1; id < sCommandKindCount; ++id)
        if (sCommandKinds[id].name == name && sCommandKinds[id].kinds == kinds) return id;
    if (sCommandKindCount == kMaxCommandKinds) OSPanic(__FILE__, __LINE__, "GX: too many kinds of command");
    sCommandKinds[sCommandKindCount] = {name, kinds, nameHash};
    return sCommandKindCount++;
}

// The id of a command of this name shown by `kinds`: that of the last call
// of the name, looked up only when it was shown otherwise.
template <CommandName name>
[[gnu::always_inline]] inline u32 kindId(const char* kinds) {
    static const char* sKinds;
    static u32 sId;
    if (sId == 0 || sKinds != kinds) [[unlikely]] {
        sId = commandKindId(name.text, name.hash, kinds);
        sKinds = kinds;
    }
    return sId;
}

// The hash of a frame's commands so far, worked out from its log the first
// time it is asked for.
u32 frameHash(const Frame& frame) {
    if (!frame.hashed) {
        u32 h = kHashStart;
        WordStore::Cursor from;
        frame.words.read(from, [&](u32 kind, const u32* words, size_t n) {
            hashWord(h, sCommandKinds[kind].nameHash);
            for (size_t i = 0; i < n; ++i) hashWord(h, words[i]);
            return true;
        });
        frame.hash = h;
        frame.hashed = true;
    }
    return frame.hash;
}

// The frame's log as the host shows it, made up to the last command.
const HostVector<GXCommand>& logView(const Frame& frame) {
    frame.words.read(frame.viewed, [&](u32 kind, const u32* words, size_t n) {
        const CommandKind& k = sCommandKinds[kind];
        frame.view.push_back({k.name, GXWords(words, n), k.kinds});
        return true;
    });
    return frame.view;
}

// A command past the room of the frame's log: counted and hashed only.
[[gnu::noinline]] void hashUnlogged(u32 kind, const u32* words, size_t n) {
    u32& h = sFrame.hash;
    h = frameHash(sFrame);
    hashWord(h, sCommandKinds[kind].nameHash);
    for (size_t i = 0; i < n; ++i) hashWord(h, words[i]);
}

void logFilled();

// A command from the last one the log holds on (commands counted, this one
// included), kept out of the callers' way: the last one logged ends the log,
// those past it are hashed only.
template <class Fill>
[[gnu::noinline]] void recordPastRoom(u32 kind, size_t n, Fill fill) {
    if (frameCommands() <= kMaxLoggedCommands) {
        u32* at = sFrame.words.take(1 + n);
        at[0] = kind << 16 | static_cast<u32>(n);
        fill(at + 1);
        logFilled();
        return;
    }
    u32 words[kMaxRecordWords] = {};
    fill(words);
    hashUnlogged(kind, words, n);
}

// Every command is a preemption point of the calling thread (none at
// interrupt level, where the boundary returns at once). A command of at most
// kMaxRecordWords words goes straight into the frame's log, `fill` writing
// its words there.
template <class Fill>
[[gnu::always_inline]] inline void recordFill(u32 kind, size_t n, Fill fill) {
    host::boundary();
    if (sWritten++ < sRoomyBefore) [[likely]] {
        u32* at = sFrame.words.take(1 + n);
        at[0] = kind << 16 | static_cast<u32>(n);
        fill(at + 1);
    } else {
        recordPastRoom(kind, n, fill);
    }
}

template <CommandName name>
void recordWords(const u32* words, size_t n, const char* kinds = nullptr) {
    const u32 kind = kindId<name>(kinds);
    host::boundary();
    ++sWritten;
    if (frameCommands() <= kMaxLoggedCommands) {
        const size_t head = n < 0xFFFF ? 1 : 2;
        u32* at = sFrame.words.take(head + n);
        at[0] = kind << 16 | static_cast<u32>(std::min<size_t>(n, 0xFFFF));
        if (head == 2) at[1] = static_cast<u32>(n);
        std::memcpy(at + head, words, n * sizeof(u32));
        if (frameCommands() == kMaxLoggedCommands) logFilled();
    } else {
        hashUnlogged(kind, words, n);
    }
}

// The id of a command of this name always shown by the same kinds, given out
// before main: its calls read it without a check.
template <CommandName name, const char* kinds>
const u32 kFixedKindId = commandKindId(name.text, name.hash, kinds);

template <CommandName name, class... A>
[[gnu::always_inline]] inline void record(A... a) {
    static_assert(sizeof...(a) <= kMaxRecordWords);
    recordFill(kFixedKindId<name, kKinds<A...>>, sizeof...(a), [=](u32* words) {
        size_t i = 0;
        ((words[i++] = word(a)), ...);
    });
}

template <CommandName name>
void recordMatrix(const float* m, int n, u32 extra) {
    recordFill(kindId<name>(kMatrixKinds + (16 - n)), static_cast<size_t>(n) + 1, [&](u32* words) {
        std::memcpy(words, m, sizeof(f32) * static_cast<size_t>(n));
        words[n] = extra;
    });
}

// --- the processor --------------------------------------------------------------

void armProcessorAlarm();

// Passes break points and draw-sync tokens up to `target` in order.
void advanceTo(u64 target) {
    for (;;) {
        const bool bp = sBreakPtEnabled && !sBreakPtPassed && sBreakPtCount <= target;
        const bool tok = !sTokens.empty() && sTokens.front().count <= target;
        if (!bp && !tok) break;
        if (tok && (!bp || sTokens.front().count <= sBreakPtCount)) {
            sProcessed = std::max(sProcessed, sTokens.front().count);
            sLastToken = sTokens.front().token;
            sTokens.pop_front();
            if (sDrawSyncCallback) sDrawSyncCallback(sLastToken);
            continue;
        }
        sProcessed = std::max(sProcessed, sBreakPtCount);
        sBreakPtEnabled = false;
        if (sBreakPtCallback) sBreakPtCallback();
    }
    sProcessed = std::max(sProcessed, target);
}

void processorStep(OSAlarm*, OSContext*) {
    if (sBreakPtPassed) {
        sBreakPtPassed = false;
        if (sBreakPtEnabled) {
            sBreakPtEnabled = false;
            if (sBreakPtCallback) sBreakPtCallback();
        }
    }
    const OSTime now = host::peekTime();
    while (!sHeld && !sPending.empty() && sPending.front().due <= now) {
        const u64 target = sPending.front().count;
        sPending.pop_front();
        advanceTo(target);
    }
    host::wake(&sProcessed);
    armProcessorAlarm();
}

void armProcessorAlarm() {
    if (!sAlarmMade) {
        OSCreateAlarm(&sProcessorAlarm);
        sAlarmMade = true;
    }
    OSTime due = -1;
    const OSTime now = host::peekTime();
    if (sBreakPtPassed) due = now;
    if (!sHeld && !sPending.empty() && (due < 0 || sPending.front().due < due)) due = sPending.front().due;
    // Setting an alarm takes it off the timeline first, in the same section
    // under the CPU's lock: a flush, which moves the alarm, takes that lock once.
    if (due >= 0)
        OSSetAlarm(&sProcessorAlarm, due > now ? due - now : 0, processorStep);
    else
        OSCancelAlarm(&sProcessorAlarm);
}

u8* writePointerFor(u64 count) {
    if (!sFifo.base || sFifo.size < kCommandBytes) return nullptr;
    return sFifo.base + (count * kCommandBytes) % sFifo.size;
}

// The latest command count at or before the written count whose FIFO position
// is ptr: counts are compared, never wrapped pointers.
u64 countForPointer(const void* ptr) {
    const u8* p = static_cast<const u8*>(ptr);
    if (!sFifo.base || p < sFifo.base || p >= sFifo.base + sFifo.size) return sWritten;
    const u64 now = (sWritten * kCommandBytes) % sFifo.size;
    const u64 at = static_cast<u64>(p - sFifo.base);
    const u64 back = ((now + sFifo.size - at) % sFifo.size) / kCommandBytes;
    return back > sWritten ? 0 : sWritten - back;
}

// FIFO positions are logged as offsets into the FIFO, so logs of runs whose
// buffers lie elsewhere compare equal.
u32 fifoOffset(const GXFifoObj* fifo, const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return fifo->base && b >= fifo->base ? static_cast<u32>(b - fifo->base) : 0;
}

// --- vertices ---------------------------------------------------------------------

const char* attrName(GXAttr a) {
    switch (a) {
    case GX_VA_POS:
        return "position";
    case GX_VA_NRM:
        return "normal";
    case GX_VA_CLR0:
        return "colour 0";
    case GX_VA_CLR1:
        return "colour 1";
    default:
        return a >= GX_VA_TEX0 && a <= GX_VA_TEX7 ? "texture coordinate" : "attribute";
    }
}

// A vertex given once the log is full is kept as it is, out of the way of
// the vertices the log keeps.
[[gnu::noinline]] void keepVertex() {
    sDraw.vertices.push_back(sVertex);
}

// Off the fast path a vertex is made here, attribute by attribute (every
// vertex of a draw gives the same ones: the others stay zero from GXBegin
// on), and copied whole into the draw's list once given, while the frame's
// budget lasts, unless the log keeps it.
void finishVertex() {
    sNextAttr = 0;
    if (sFrame.vertices < kMaxRecordedVertices) {
        ++sFrame.vertices;
        if (sDrawLogged && frameCommands() < kMaxLoggedCommands)
            ++sDrawLoggedVertices;
        else
            keepVertex();
    }
    ++sVertexIndex;
}

void nextAttr() {
    if (++sNextAttr == sExpectedCount) finishVertex();
}

// Brings the general path's counters up to the calls the fast path took, and
// ends it.
[[gnu::noinline]] void endFastPath() {
    if (sCall == kNoVertexCalls) return;
    const u32 done = sFastGiven - sFastLeft;
    sVertexIndex += done;
    sFrame.vertices += done;
    sDrawLoggedVertices += done;
    sNextAttr = static_cast<int>(sCall - sVertexCalls);
    sCall = kNoVertexCalls;
    sFastLeft = sFastGiven = 0;
}

// The fast path of a vertex call: true when the call is the one the next
// attribute's format expects, false when the full checks must see it.
template <VertexCall kind>
[[gnu::always_inline]] inline bool fastVertexCall() {
    const u8* call = sCall;
    if (*call == static_cast<u8>(kind)) [[likely]] {
        sCall = call + 1;
        return true;
    }
    if (*call == (static_cast<u8>(kind) | kLastOfVertex)) [[likely]] {
        sCall = sVertexCalls;
        if (--sFastLeft == 0) [[unlikely]]
            endFastPath();
        return true;
    }
    return false;
}

// A whole vertex call on its quickest way, with nothing to call: when the
// caller's preemption point is empty, the log takes the call (not its last
// one) into the block in use, and the draw's fast path expects the call and
// goes on after it. It then does all that the way through record() and
// fastVertexCall() would, and returns true; else it does nothing and returns
// false, and the call takes that way, which checks everything anew. Kept free
// of calls, a vertex call's own frame is never set up on this way.
template <VertexCall kind, size_t n>
[[gnu::always_inline]] inline bool quickVertexCall(u32 kindId, const std::array<u32, n>& words) {
    if (!host::boundaryIsEmpty() || sWritten >= sRoomyBefore) [[unlikely]]
        return false;
    const u8 call = *sCall;
    const bool last = call == (static_cast<u8>(kind) | kLastOfVertex);
    if ((call != static_cast<u8>(kind) && !last) || (last && sFastLeft == 1)) [[unlikely]]
        return false;
    if (!sFrame.words.hasRoom(1 + n)) [[unlikely]]
        return false;
    u32* const at = sFrame.words.take(1 + n);
    ++sWritten;
    at[0] = kindId << 16 | static_cast<u32>(n);
    for (size_t i = 0; i < n; ++i) at[1 + i] = words[i];
    if (last) {
        sCall = sVertexCalls;
        --sFastLeft;
    } else {
        sCall += 1;
    }
    return true;
}

// Where attribute a's values go in a vertex.
size_t attrOffset(GXAttr a) {
    switch (a) {
    case GX_VA_POS:
        return offsetof(GXVertex, pos);
    case GX_VA_NRM:
        return offsetof(GXVertex, nrm);
    case GX_VA_CLR0:
    case GX_VA_CLR1:
        return offsetof(GXVertex, clr) + sizeof(GXVertex::clr[0]) * (a - GX_VA_CLR0);
    default:
        return offsetof(GXVertex, tex) + sizeof(GXVertex::tex[0]) * (a - GX_VA_TEX0);
    }
}

// Starts the fast path of the draw just begun, when the log keeps its
// vertices and the frame's budget records some.
void startFastPath() {
    if (!sDrawLogged) return;
    const u32 budget = static_cast<u32>(std::min<size_t>(
        sDraw.count, kMaxRecordedVertices - std::min(sFrame.vertices, kMaxRecordedVertices)));
    if (budget == 0) return;
    for (int i = 0; i < sExpectedCount; ++i) {
        const GXAttr a = sExpected[i];
        const GXState::AttrFmt& f = sState.vtxAttrFmt[sDraw.fmt][a];
        VertexCall call = VertexCall::kNone;
        if (sState.vtxDesc[a] == GX_DIRECT) {
            if (a == GX_VA_POS && f.count == GX_POS_XYZ && f.type == GX_F32)
                call = VertexCall::kPosition;
            else if (a == GX_VA_NRM && f.count == GX_NRM_XYZ && f.type == GX_F32)
                call = VertexCall::kNormal;
            else if ((a == GX_VA_CLR0 || a == GX_VA_CLR1) && f.count == GX_CLR_RGBA && f.type == GX_RGBA8)
                call = VertexCall::kColour;
            else if (a >= GX_VA_TEX0 && a <= GX_VA_TEX7 && f.count == GX_TEX_ST && f.type == GX_F32)
                call = VertexCall::kTexCoord;
        }
        sVertexCalls[i] = static_cast<u8>(call);
    }
    sVertexCalls[sExpectedCount - 1] |= kLastOfVertex;
    sCall = sVertexCalls;
    sFastLeft = sFastGiven = budget;
}

// Checks that `a` is the next attribute the descriptor announces, given
// directly with the component count and type the call carries.
[[gnu::noinline]] void checkAttr(GXAttr a, GXCompCnt count, GXCompType type, const char* call) {
    if (!sInBegin) OSPanic(__FILE__, __LINE__, "GX: %s outside GXBegin/GXEnd", call);
    if (sVertexIndex >= sDraw.count)
        OSPanic(__FILE__, __LINE__, "GX: draw %u: more than the %u vertices announced", sDraw.index,
                sDraw.count);
    if (sNextAttr >= sExpectedCount || sExpected[sNextAttr] != a)
        OSPanic(__FILE__, __LINE__, "GX: draw %u: vertex %u: %s (%s) where the descriptor expects %s",
                sDraw.index, sVertexIndex, call, attrName(a),
                sNextAttr < sExpectedCount ? attrName(sExpected[sNextAttr]) : "the next vertex");
    const GXState::AttrFmt& f = sState.vtxAttrFmt[sDraw.fmt][a];
    if (sState.vtxDesc[a] != GX_DIRECT || f.count != count || f.type != type)
        OSPanic(__FILE__, __LINE__,
                "GX: draw %u: vertex %u: %s does not match the %s format of vertex format %u", sDraw.index,
                sVertexIndex, call, attrName(a), sDraw.fmt);
}

// The full checks of a vertex call, off the fast path: the attribute it gives
// is the one announced when that is one the call can give (a colour, a texture
// coordinate), else its first. Where its values go in the vertex being given.
u8* checkedAttr(VertexCall kind, GXCompCnt count, GXCompType type, const char* call) {
    endFastPath();
    const GXAttr next = sNextAttr < sExpectedCount ? sExpected[sNextAttr] : GX_VA_MAX_ATTR;
    GXAttr a = GX_VA_POS;
    switch (kind) {
    case VertexCall::kNormal:
        a = GX_VA_NRM;
        break;
    case VertexCall::kColour:
        a = next == GX_VA_CLR1 ? GX_VA_CLR1 : GX_VA_CLR0;
        break;
    case VertexCall::kTexCoord:
        a = next >= GX_VA_TEX0 && next != GX_VA_MAX_ATTR ? next : GX_VA_TEX0;
        break;
    default:
        break;
    }
    checkAttr(a, count, type, call);
    return reinterpret_cast<u8*>(&sVertex) + attrOffset(a);
}

// A vertex call off the fast path: its full checks, its values written into
// the vertex being given, one word after another, and the vertex finished
// after its last attribute.
template <VertexCall kind, GXCompCnt count, GXCompType type, size_t n>
[[gnu::noinline]] void generalVertexCall(const char* call, const std::array<u32, n> words) {
    u8* at = checkedAttr(kind, count, type, call);
    if constexpr (kind == VertexCall::kColour)
        for (size_t i = 0; i < 4; ++i) at[i] = static_cast<u8>(words[i]);
    else
        std::memcpy(at, words.data(), sizeof words);
    nextAttr();
}

// The default state of GXInit.
void resetState() {
    GXState& s = sState;
    s = GXState{};
    s.viewportField = ~0u;
    s.viewport[2] = 640;
    s.viewport[3] = 480;
    s.viewport[5] = 1;
    s.scissor[2] = 640;
    s.scissor[3] = 480;
    for (int i = 0; i < 4; ++i) s.projection[i][i] = 1;
    for (auto& m : s.posMtx) m[0][0] = m[1][1] = m[2][2] = 1;
    for (auto& m : s.nrmMtx) m[0][0] = m[1][1] = m[2][2] = 1;
    s.vtxDesc[GX_VA_POS] = GX_DIRECT;
    for (auto& fmt : s.vtxAttrFmt) {
        fmt[GX_VA_POS] = {GX_POS_XYZ, GX_F32, 0};
        fmt[GX_VA_NRM] = {GX_NRM_XYZ, GX_F32, 0};
        fmt[GX_VA_CLR0] = fmt[GX_VA_CLR1] = {GX_CLR_RGBA, GX_RGBA8, 0};
        for (u32 t = GX_VA_TEX0; t <= GX_VA_TEX7; ++t) fmt[t] = {GX_TEX_ST, GX_F32, 0};
    }
    s.cullMode = GX_CULL_BACK;
    s.clipMode = GX_CLIP_ENABLE;
    s.alphaComp0 = s.alphaComp1 = GX_ALWAYS;
    s.zCompBeforeTexture = TRUE;
    s.zCompare = s.zUpdate = TRUE;
    s.zFunc = GX_LEQUAL;
    s.blendMode = GX_BM_NONE;
    s.blendSrc = GX_BL_SRCALPHA;
    s.blendDst = GX_BL_INVSRCALPHA;
    s.copyYScale = 1;
    s.colorUpdate = s.alphaUpdate = TRUE;
    s.copyClearColor = {0, 0, 0, 255};
    s.copyClearZ = 0xFFFFFF;
    s.dither = TRUE;
    for (auto& t : s.swapTable) t[0] = GX_CH_RED, t[1] = GX_CH_GREEN, t[2] = GX_CH_BLUE, t[3] = GX_CH_ALPHA;
    s.numChans = 0;
    touch(sState);
}

// Calls f(kind, words) for each vertex call of `log` from `from` on while it
// returns true, kind being the call's and words its values (a colour as four
// words, red to alpha).
template <class F>
void readVertexCalls(const WordStore& log, WordStore::Cursor from, F f) {
    const u32 position = kFixedKindId<"GXPosition3f32", kKinds<f32, f32, f32>>;
    const u32 normal = kFixedKindId<"GXNormal3f32", kKinds<f32, f32, f32>>;
    const u32 colour = kFixedKindId<"GXColor4u8", kKinds<u8, u8, u8, u8>>;
    const u32 colourWord = kFixedKindId<"GXColor1u32", kKinds<u32>>;
    const u32 texCoord = kFixedKindId<"GXTexCoord2f32", kKinds<f32, f32>>;
    log.read(from, [&](u32 kind, const u32* words, size_t) {
        if (kind == position || kind == normal || kind == texCoord || kind == colour) return f(kind, words);
        if (kind != colourWord) return true; // not a vertex call
        const u32 rgba[4] = {words[0] >> 24, (words[0] >> 16) & 0xFF, (words[0] >> 8) & 0xFF,
                             words[0] & 0xFF};
        return f(colour, rgba);
    });
}

// Writes the values of a vertex call of `kind` (as readVertexCalls gives
// them) at `at`.
void putVertexCall(u32 kind, const u32* words, u8* at) {
    if (kind == kFixedKindId<"GXColor4u8", kKinds<u8, u8, u8, u8>>)
        for (int i = 0; i < 4; ++i) at[i] = static_cast<u8>(words[i]);
    else if (kind == kFixedKindId<"GXTexCoord2f32", kKinds<f32, f32>>)
        std::memcpy(at, words, 2 * sizeof(u32));
    else
        std::memcpy(at, words, 3 * sizeof(u32));
}

// The first `count` vertices the vertex calls of `log` from `from` on give,
// the i-th call giving attribute attrs[i % attrCount], appended to `out`.
void readVertices(const WordStore& log, WordStore::Cursor from, const u8* attrs, int attrCount, u32 count,
                  HostVector<GXVertex>& out) {
    if (count == 0) return;
    GXVertex v{};
    int attr = 0;
    u32 made = 0;
    readVertexCalls(log, from, [&](u32 kind, const u32* words) {
        putVertexCall(kind, words, reinterpret_cast<u8*>(&v) + attrOffset(static_cast<GXAttr>(attrs[attr])));
        if (++attr < attrCount) return true;
        attr = 0;
        out.push_back(v);
        return ++made < count;
    });
}

// The attributes the vertex being given has given so far, read back from the
// log into sVertex, for a draw whose later vertices are kept as they are
// given (the log keeps the vertex calls of a draw it keeps the vertices of).
void readVertexInProgress() {
    if (sNextAttr == 0) return;
    const u64 skip = static_cast<u64>(sVertexIndex) * static_cast<u64>(sExpectedCount);
    u64 seen = 0;
    readVertexCalls(sFrame.words, sDrawFrom, [&](u32 kind, const u32* words) {
        if (seen >= skip) {
            const int attr = static_cast<int>(seen - skip);
            putVertexCall(kind, words, reinterpret_cast<u8*>(&sVertex) + attrOffset(sExpected[attr]));
            if (attr + 1 == sNextAttr) return false;
        }
        ++seen;
        return true;
    });
}

// The command just recorded is the last the frame's log holds: a draw being
// given whose vertices the log keeps keeps its later vertices as they come.
void logFilled() {
    if (!sInBegin || !sDrawLogged) return;
    endFastPath();
    readVertexInProgress();
}

// The vertices of the draw being built so far, made now from the log they
// are kept in, so that they outlive it: the rest are made as they are given.
void makeDrawnVertices() {
    if (!sInBegin || !sDrawLogged) return;
    endFastPath();
    readVertexInProgress();
    u8 attrs[GX_VA_MAX_ATTR];
    for (int i = 0; i < sExpectedCount; ++i) attrs[i] = static_cast<u8>(sExpected[i]);
    HostVector<GXVertex> made = vertexList(sDrawLoggedVertices + sDraw.vertices.size());
    readVertices(sFrame.words, sDrawFrom, attrs, sExpectedCount, sDrawLoggedVertices, made);
    made.insert(made.end(), sDraw.vertices.begin(), sDraw.vertices.end());
    sDraw.vertices.swap(made);
    sDrawLogged = false;
    sDrawLoggedVertices = 0;
}

// A frame's draws with every vertex made.
const HostVector<GXDraw>& drawsView(const Frame& frame) {
    for (; frame.drawsRead < frame.loggedDraws.size(); ++frame.drawsRead) {
        const LoggedDraw& d = frame.loggedDraws[frame.drawsRead];
        GXDraw& draw = frame.draws[d.draw];
        HostVector<GXVertex> made = vertexList(d.kept + draw.vertices.size());
        readVertices(frame.words, d.from, d.attrs, d.attrCount, d.kept, made);
        made.insert(made.end(), draw.vertices.begin(), draw.vertices.end());
        draw.vertices.swap(made);
    }
    return frame.draws;
}

} // namespace

// --- the host's view ----------------------------------------------------------------

namespace host {

const GXState& gxState() {
    return sState;
}
const HostVector<GXDraw>& gxDraws() {
    return drawsView(sFrame);
}
const HostVector<GXDraw>& gxFinishedDraws(int back) {
    return back >= 0 && back < static_cast<int>(sFinished.size())
               ? drawsView(*sFinished[static_cast<size_t>(back)])
               : kNoDraws;
}
const HostVector<GXCommand>& gxLog() {
    return logView(sFrame);
}
const HostVector<GXCommand>& gxFinishedLog(int back) {
    return back >= 0 && back < static_cast<int>(sFinished.size())
               ? logView(*sFinished[static_cast<size_t>(back)])
               : kNoLog;
}
u64 gxFinishedCommandCount() {
    return sFinished.empty() ? 0 : sFinished.front()->commands;
}
u32 gxFinishedHash() {
    return sFinished.empty() ? 0 : frameHash(*sFinished.front());
}
void gxClearRecords() {
    makeDrawnVertices();
    sFrame = Frame{};
    startFrameCount();
    sFinished.clear();
}
u64 gxProcessedCount() {
    return sProcessed;
}
u64 gxWrittenCount() {
    return sWritten;
}
OSTime gxFlushLatency() {
    return kFlushLatency;
}
void gxHoldProcessor(bool hold) {
    const BOOL level = OSDisableInterrupts();
    sHeld = hold;
    if (!hold) {
        const OSTime now = host::peekTime();
        for (PendingFlush& f : sPending) f.due = std::max(f.due, now);
    }
    armProcessorAlarm();
    OSRestoreInterrupts(level);
}

bool gxStarted() {
    return sCpuFifo != nullptr;
}

bool gxFrameForBuffer(const void* buffer, GXFrameInfo* frame) {
    for (const BufferFrame& b : sBuffers)
        if (b.buffer && b.buffer == buffer && b.frame) {
            *frame = {b.frame->commands, b.frame->thread, b.frame.get()};
            return true;
        }
    return false;
}

u32 gxFrameHash(const GXFrameInfo& frame) {
    return frameHash(*static_cast<const Frame*>(frame.frame));
}
const HostVector<GXCommand>& gxFrameLog(const GXFrameInfo& frame) {
    return logView(*static_cast<const Frame*>(frame.frame));
}

} // namespace host

// --- FIFO and processor -------------------------------------------------------------

GXFifoObj* GXInit(void* base, u32 size) {
    resetState();
    GXInitFifoBase(&sFifo, base, size);
    GXInitFifoPtrs(&sFifo, base, base);
    sCpuFifo = &sFifo;
    record<"GXInit">(size);
    return &sFifo;
}

void GXInitFifoBase(GXFifoObj* fifo, void* base, u32 size) {
    fifo->base = static_cast<u8*>(base);
    fifo->size = size;
    fifo->hiWatermark = fifo->loWatermark = 0;
    fifo->readPtr = fifo->writePtr = base;
    record<"GXInitFifoBase">(size);
}
void GXInitFifoPtrs(GXFifoObj* fifo, void* readPtr, void* writePtr) {
    fifo->readPtr = readPtr;
    fifo->writePtr = writePtr;
    record<"GXInitFifoPtrs">(fifoOffset(fifo, readPtr), fifoOffset(fifo, writePtr));
}
void GXInitFifoLimits(GXFifoObj* fifo, u32 hiWatermark, u32 loWatermark) {
    fifo->hiWatermark = hiWatermark;
    fifo->loWatermark = loWatermark;
    record<"GXInitFifoLimits">(hiWatermark, loWatermark);
}
void GXSetCPUFifo(GXFifoObj* fifo) {
    // Every FIFO object names the one buffer the commands are counted in.
    if (fifo && fifo != &sFifo) sFifo.base = fifo->base, sFifo.size = fifo->size;
    sCpuFifo = fifo ? &sFifo : nullptr;
    record<"GXSetCPUFifo">(fifo != nullptr);
}
void GXSetGPFifo(GXFifoObj* fifo) {
    record<"GXSetGPFifo">(fifo != nullptr);
}
GXFifoObj* GXGetCPUFifo() {
    host::boundary();
    return sCpuFifo;
}
void GXGetFifoPtrs(GXFifoObj*, void** readPtr, void** writePtr) {
    host::boundary();
    if (readPtr) *readPtr = writePointerFor(sProcessed);
    if (writePtr) *writePtr = writePointerFor(sWritten);
}

GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback) {
    const BOOL level = OSDisableInterrupts();
    const GXBreakPtCallback old = sBreakPtCallback;
    sBreakPtCallback = callback;
    OSRestoreInterrupts(level);
    return old;
}

void GXEnableBreakPt(void* writePtr) {
    const BOOL level = OSDisableInterrupts();
    sBreakPtCount = countForPointer(writePtr);
    sBreakPtEnabled = true;
    sBreakPtPassed = sBreakPtCount <= sProcessed;
    armProcessorAlarm();
    OSRestoreInterrupts(level);
    record<"GXEnableBreakPt">(fifoOffset(&sFifo, writePtr));
}

void GXDisableBreakPt() {
    const BOOL level = OSDisableInterrupts();
    sBreakPtEnabled = false;
    sBreakPtPassed = false;
    OSRestoreInterrupts(level);
    record<"GXDisableBreakPt">();
}

void GXSetDrawSync(u16 token) {
    record<"GXSetDrawSync">(token);
    const BOOL level = OSDisableInterrupts();
    sTokens.push_back({sWritten, token});
    OSRestoreInterrupts(level);
}
// A poll of the processor's status moves virtual time on as a poll of the clock
// does, so a loop waiting for a token reaches it.
u16 GXReadDrawSync() {
    (void)OSGetTime();
    return sLastToken;
}
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback) {
    const BOOL level = OSDisableInterrupts();
    const GXDrawSyncCallback old = sDrawSyncCallback;
    sDrawSyncCallback = callback;
    OSRestoreInterrupts(level);
    return old;
}

void GXFlush() {
    record<"GXFlush">();
    const BOOL level = OSDisableInterrupts();
    if (sWritten > sFlushed) {
        sFlushed = sWritten;
        sPending.push_back({sFlushed, host::peekTime() + kFlushLatency});
        armProcessorAlarm();
    }
    OSRestoreInterrupts(level);
}

void GXDrawDone() {
    GXFlush();
    const u64 target = sWritten;
    while (sProcessed < target) host::waitOn(&sProcessed);
}

// --- vertices ---------------------------------------------------------------------

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac) {
    if (fmt >= GX_MAX_VTXFMT || attr >= GX_VA_MAX_ATTR)
        OSPanic(__FILE__, __LINE__, "GXSetVtxAttrFmt: format %u, attribute %u", fmt, attr);
    // Member by member: the padding between them stays as it was, so that
    // the same format set again leaves the state's bytes alone.
    GXState::AttrFmt& f = sState.vtxAttrFmt[fmt][attr];
    f.count = count, f.type = type, f.frac = frac;
    touch(sState.vtxAttrFmt[fmt][attr]);
    record<"GXSetVtxAttrFmt">(fmt, attr, count, type, frac);
}

void GXClearVtxDesc() {
    for (auto& d : sState.vtxDesc) d = GX_NONE;
    touch(sState.vtxDesc);
    record<"GXClearVtxDesc">();
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
    if (attr >= GX_VA_MAX_ATTR || type > GX_INDEX16)
        OSPanic(__FILE__, __LINE__, "GXSetVtxDesc: attribute %u, type %u", attr, type);
    sState.vtxDesc[attr] = type;
    touch(sState.vtxDesc[attr]);
    record<"GXSetVtxDesc">(attr, type);
}

void GXGetVtxDescv(GXVtxDescList* list) {
    int n = 0;
    list[n++] = {GX_VA_PNMTXIDX, sState.vtxDesc[GX_VA_PNMTXIDX]};
    for (u32 a = GX_VA_POS; a < GX_VA_MAX_ATTR; ++a) list[n++] = {static_cast<GXAttr>(a), sState.vtxDesc[a]};
    list[n] = {GX_VA_NULL, GX_NONE};
}

void GXSetVtxDescv(const GXVtxDescList* list) {
    HostVector<u32> words;
    for (; list->attr != GX_VA_NULL; ++list) {
        if (list->attr >= GX_VA_MAX_ATTR || list->type > GX_INDEX16)
            OSPanic(__FILE__, __LINE__, "GXSetVtxDescv: attribute %u, type %u", list->attr, list->type);
        sState.vtxDesc[list->attr] = list->type;
        words.push_back(list->attr);
        words.push_back(list->type);
    }
    touch(sState.vtxDesc);
    recordWords<"GXSetVtxDescv">(words.data(), words.size());
}

void GXInvalidateVtxCache() {
    record<"GXInvalidateVtxCache">();
}

void GXSetArray(GXAttr attr, const void* base, u8 stride) {
    if (attr >= GX_VA_MAX_ATTR) OSPanic(__FILE__, __LINE__, "GXSetArray: attribute %u", attr);
    sState.array[attr].base = base, sState.array[attr].stride = stride; // padding left alone
    touch(sState.array[attr]);
    record<"GXSetArray">(attr, base, stride);
}

void GXCallDisplayList(const void* list, u32 nbytes) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(list);
    // The processor reads the list from main memory: it must lie whole in one arena.
    if (!host::gxInArena(list, nbytes))
        OSPanic(__FILE__, __LINE__, "GXCallDisplayList: %u bytes at %#lx lie outside the arenas", nbytes,
                static_cast<unsigned long>(at));
    if (at % 32 != 0)
        OSPanic(__FILE__, __LINE__, "GXCallDisplayList: list at %#lx is not 32-byte aligned",
                static_cast<unsigned long>(at));
    if (sInBegin)
        OSPanic(__FILE__, __LINE__, "GX: draw %u: GXCallDisplayList inside GXBegin/GXEnd", sDraw.index);
    HostVector<u32> words(2 + (static_cast<size_t>(nbytes) + 3) / 4);
    words[0] = word(list);
    words[1] = nbytes;
    // Packed a word at a time; the last word's missing bytes stay zero.
    const auto* bytes = static_cast<const u8*>(list);
    const u32 whole = nbytes / 4;
    for (u32 w = 0; w < whole; ++w) words[2 + w] = host::gxBe32(bytes + 4 * w);
    for (u32 i = 4 * whole; i < nbytes; ++i)
        words[2 + whole] |= static_cast<u32>(bytes[i]) << (24 - 8 * (i % 4));
    recordWords<"GXCallDisplayList">(words.data(), words.size(), "xux");

    HostVector<GXDraw> draws;
    size_t budget = kMaxRecordedVertices - std::min(sFrame.vertices, kMaxRecordedVertices);
    const size_t before = budget;
    char error[160];
    if (!host::gxDecodeDisplayList(list, nbytes, sState, draws, budget, error, sizeof error))
        OSPanic(__FILE__, __LINE__, "GXCallDisplayList: %s", error);
    sFrame.vertices += before - budget;
    for (GXDraw& d : draws) {
        d.index = sDrawCount++;
        d.state = snapshot();
        sFrame.draws.push_back(std::move(d));
    }
}

void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 count) {
    record<"GXBegin">(type, fmt, count);
    if (sInBegin) OSPanic(__FILE__, __LINE__, "GX: draw %u: GXBegin before GXEnd", sDraw.index);
    if (fmt >= GX_MAX_VTXFMT) OSPanic(__FILE__, __LINE__, "GXBegin: vertex format %u", fmt);
    sInBegin = true;
    // While the log has room the draw's vertices are read back from it when
    // asked for; else they are kept as they are given.
    sDrawLogged = frameCommands() < kMaxLoggedCommands;
    sDrawLoggedVertices = 0;
    sDrawFrom = sFrame.words.end();
    sDraw = GXDraw{sDrawCount++,
                   type,
                   fmt,
                   count,
                   sDrawLogged
                       ? HostVector<GXVertex>{}
                       : vertexList(std::min<size_t>(
                             count, kMaxRecordedVertices - std::min(sFrame.vertices, kMaxRecordedVertices))),
                   snapshot()};
    sExpectedCount = 0;
    for (u32 a = GX_VA_POS; a < GX_VA_MAX_ATTR; ++a)
        if (sState.vtxDesc[a] != GX_NONE) sExpected[sExpectedCount++] = static_cast<GXAttr>(a);
    if (sExpectedCount == 0)
        OSPanic(__FILE__, __LINE__, "GX: draw %u: the vertex descriptor is empty", sDraw.index);
    sNextAttr = 0;
    sVertexIndex = 0;
    sVertex = GXVertex{};
    startFastPath();
}

namespace {

// The vertex calls past their quickest way (see quickVertexCall).
[[gnu::noinline]] void position3f32(f32 x, f32 y, f32 z) {
    record<"GXPosition3f32">(x, y, z);
    if (!fastVertexCall<VertexCall::kPosition>()) [[unlikely]]
        generalVertexCall<VertexCall::kPosition, GX_POS_XYZ, GX_F32, 3>("GXPosition3f32",
                                                                        {word(x), word(y), word(z)});
}

[[gnu::noinline]] void normal3f32(f32 x, f32 y, f32 z) {
    record<"GXNormal3f32">(x, y, z);
    if (!fastVertexCall<VertexCall::kNormal>()) [[unlikely]]
        generalVertexCall<VertexCall::kNormal, GX_NRM_XYZ, GX_F32, 3>("GXNormal3f32",
                                                                      {word(x), word(y), word(z)});
}

[[gnu::noinline]] void color4u8(u8 r, u8 g, u8 b, u8 a) {
    record<"GXColor4u8">(r, g, b, a);
    if (!fastVertexCall<VertexCall::kColour>()) [[unlikely]]
        generalVertexCall<VertexCall::kColour, GX_CLR_RGBA, GX_RGBA8, 4>("GXColor4u8", {r, g, b, a});
}

[[gnu::noinline]] void texCoord2f32(f32 s, f32 t) {
    record<"GXTexCoord2f32">(s, t);
    if (!fastVertexCall<VertexCall::kTexCoord>()) [[unlikely]]
        generalVertexCall<VertexCall::kTexCoord, GX_TEX_ST, GX_F32, 2>("GXTexCoord2f32", {word(s), word(t)});
}

} // namespace

void GXPosition3f32(f32 x, f32 y, f32 z) {
    if (quickVertexCall<VertexCall::kPosition, 3>(kFixedKindId<"GXPosition3f32", kKinds<f32, f32, f32>>,
                                                  {word(x), word(y), word(z)})) [[likely]]
        return;
    position3f32(x, y, z);
}

void GXNormal3f32(f32 x, f32 y, f32 z) {
    if (quickVertexCall<VertexCall::kNormal, 3>(kFixedKindId<"GXNormal3f32", kKinds<f32, f32, f32>>,
                                                {word(x), word(y), word(z)})) [[likely]]
        return;
    normal3f32(x, y, z);
}

void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
    if (quickVertexCall<VertexCall::kColour, 4>(kFixedKindId<"GXColor4u8", kKinds<u8, u8, u8, u8>>,
                                                {r, g, b, a})) [[likely]]
        return;
    color4u8(r, g, b, a);
}

void GXColor1u32(u32 rgba) {
    record<"GXColor1u32">(rgba);
    if (!fastVertexCall<VertexCall::kColour>()) [[unlikely]]
        generalVertexCall<VertexCall::kColour, GX_CLR_RGBA, GX_RGBA8, 4>(
            "GXColor1u32", {rgba >> 24, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF});
}

void GXTexCoord2f32(f32 s, f32 t) {
    if (quickVertexCall<VertexCall::kTexCoord, 2>(kFixedKindId<"GXTexCoord2f32", kKinds<f32, f32>>,
                                                  {word(s), word(t)})) [[likely]]
        return;
    texCoord2f32(s, t);
}

void GXEnd() {
    record<"GXEnd">();
    if (!sInBegin) OSPanic(__FILE__, __LINE__, "GX: GXEnd without GXBegin");
    endFastPath();
    if (sVertexIndex != sDraw.count || sNextAttr != 0)
        OSPanic(__FILE__, __LINE__, "GX: draw %u: %u whole vertices sent, %u announced", sDraw.index,
                sVertexIndex, sDraw.count);
    sInBegin = false;
    if (sDrawLogged && sDrawLoggedVertices > 0) {
        LoggedDraw d{
            sFrame.draws.size(), sDrawFrom, sDrawLoggedVertices, static_cast<u8>(sExpectedCount), {}};
        for (int i = 0; i < sExpectedCount; ++i) d.attrs[i] = static_cast<u8>(sExpected[i]);
        sFrame.loggedDraws.push_back(d);
    }
    sDrawLogged = false;
    sFrame.draws.push_back(std::move(sDraw));
    sDraw = GXDraw{};
}

// --- transform and raster -------------------------------------------------------------

void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ) {
    GXSetViewportJitter(left, top, width, height, nearZ, farZ, ~0u);
}

void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field) {
    const f32 v[6] = {left, top, width, height, nearZ, farZ};
    std::memcpy(sState.viewport, v, sizeof v);
    sState.viewportField = field;
    touch(sState.viewport, sState.viewportField);
    if (field == ~0u)
        record<"GXSetViewport">(left, top, width, height, nearZ, farZ);
    else
        record<"GXSetViewportJitter">(left, top, width, height, nearZ, farZ, field);
}

void GXGetViewportv(f32 viewport[6]) {
    std::memcpy(viewport, sState.viewport, sizeof sState.viewport);
}

void GXSetScissor(u32 left, u32 top, u32 width, u32 height) {
    sState.scissor[0] = left, sState.scissor[1] = top, sState.scissor[2] = width, sState.scissor[3] = height;
    touch(sState.scissor);
    record<"GXSetScissor">(left, top, width, height);
}

void GXGetScissor(u32* left, u32* top, u32* width, u32* height) {
    *left = sState.scissor[0], *top = sState.scissor[1], *width = sState.scissor[2],
    *height = sState.scissor[3];
}

void GXSetScissorBoxOffset(s32 x, s32 y) {
    sState.scissorOffset[0] = x, sState.scissorOffset[1] = y;
    touch(sState.scissorOffset);
    record<"GXSetScissorBoxOffset">(x, y);
}

void GXSetProjection(const Mtx44 m, GXProjectionType type) {
    std::memcpy(sState.projection, m, sizeof(Mtx44));
    sState.projectionType = type;
    touch(sState.projection, sState.projectionType);
    recordMatrix<"GXSetProjection">(&m[0][0], 16, type);
}

void GXGetProjectionv(f32 p[7]) {
    const Mtx44& m = sState.projection;
    const bool ortho = sState.projectionType == GX_ORTHOGRAPHIC;
    p[0] = static_cast<f32>(sState.projectionType);
    p[1] = m[0][0];
    p[2] = ortho ? m[0][3] : m[0][2];
    p[3] = m[1][1];
    p[4] = ortho ? m[1][3] : m[1][2];
    p[5] = m[2][2];
    p[6] = m[2][3];
}

void GXLoadPosMtxImm(const Mtx m, u32 id) {
    if (id % 3 != 0 || id / 3 >= 10) OSPanic(__FILE__, __LINE__, "GXLoadPosMtxImm: matrix id %u", id);
    std::memcpy(sState.posMtx[id / 3], m, sizeof(Mtx));
    touch(sState.posMtx[id / 3]);
    recordMatrix<"GXLoadPosMtxImm">(&m[0][0], 12, id);
}

void GXLoadNrmMtxImm(const Mtx m, u32 id) {
    if (id % 3 != 0 || id / 3 >= 10) OSPanic(__FILE__, __LINE__, "GXLoadNrmMtxImm: matrix id %u", id);
    std::memcpy(sState.nrmMtx[id / 3], m, sizeof(Mtx));
    touch(sState.nrmMtx[id / 3]);
    recordMatrix<"GXLoadNrmMtxImm">(&m[0][0], 12, id);
}

void GXLoadTexMtxImm(const f32 m[][4], u32 id, GXTexMtxType type) {
    if (id < GX_TEXMTX0 || (id - GX_TEXMTX0) % 3 != 0 || (id - GX_TEXMTX0) / 3 >= 10 || type > GX_MTX2x4)
        OSPanic(__FILE__, __LINE__, "GXLoadTexMtxImm: matrix id %u, type %u", id, type);
    const u32 slot = (id - GX_TEXMTX0) / 3;
    const int rows = type == GX_MTX2x4 ? 2 : 3;
    std::memcpy(sState.texMtx[slot], m, sizeof(f32) * 4 * static_cast<size_t>(rows));
    sState.texMtxType[slot] = type;
    touch(sState.texMtx[slot], sState.texMtxType[slot]);
    recordMatrix<"GXLoadTexMtxImm">(&m[0][0], rows * 4, id);
}

void GXSetCurrentMtx(u32 id) {
    sState.currentMtx = id;
    touch(sState.currentMtx);
    record<"GXSetCurrentMtx">(id);
}

void GXSetCullMode(GXCullMode mode) {
    sState.cullMode = mode;
    touch(sState.cullMode);
    record<"GXSetCullMode">(mode);
}
void GXGetCullMode(GXCullMode* mode) {
    *mode = sState.cullMode;
}
void GXSetClipMode(GXClipMode mode) {
    sState.clipMode = mode;
    touch(sState.clipMode);
    record<"GXSetClipMode">(mode);
}
void GXSetNumChans(u8 count) {
    sState.numChans = count;
    touch(sState.numChans);
    record<"GXSetNumChans">(count);
}

// --- pixel engine ---------------------------------------------------------------------

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
    sState.alphaComp0 = comp0, sState.alphaRef0 = ref0, sState.alphaOp = op;
    sState.alphaComp1 = comp1, sState.alphaRef1 = ref1;
    touch(sState.alphaComp0, sState.alphaRef0, sState.alphaOp, sState.alphaComp1, sState.alphaRef1);
    record<"GXSetAlphaCompare">(comp0, ref0, op, comp1, ref1);
}
void GXSetZCompLoc(BOOL beforeTexture) {
    sState.zCompBeforeTexture = beforeTexture != 0;
    touch(sState.zCompBeforeTexture);
    record<"GXSetZCompLoc">(beforeTexture != 0);
}
void GXSetZMode(BOOL compare, GXCompare func, BOOL update) {
    sState.zCompare = compare != 0, sState.zFunc = func, sState.zUpdate = update != 0;
    touch(sState.zCompare, sState.zFunc, sState.zUpdate);
    record<"GXSetZMode">(compare != 0, func, update != 0);
}
void GXSetBlendMode(GXBlendMode mode, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op) {
    sState.blendMode = mode, sState.blendSrc = src, sState.blendDst = dst, sState.logicOp = op;
    touch(sState.blendMode, sState.blendSrc, sState.blendDst, sState.logicOp);
    record<"GXSetBlendMode">(mode, src, dst, op);
}
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color) {
    sState.fogType = type, sState.fogStartZ = startZ, sState.fogEndZ = endZ;
    sState.fogNearZ = nearZ, sState.fogFarZ = farZ, sState.fogColor = color;
    touch(sState.fogType, sState.fogStartZ, sState.fogEndZ, sState.fogNearZ, sState.fogFarZ, sState.fogColor);
    record<"GXSetFog">(type, startZ, endZ, nearZ, farZ, color.r, color.g, color.b, color.a);
}
void GXSetPixelFmt(GXPixelFmt pixel, GXZFmt16 z) {
    sState.pixelFmt = pixel, sState.zFmt = z;
    touch(sState.pixelFmt, sState.zFmt);
    record<"GXSetPixelFmt">(pixel, z);
}
void GXSetDither(BOOL on) {
    sState.dither = on != 0;
    touch(sState.dither);
    record<"GXSetDither">(on != 0);
}
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha) {
    if (table > GX_TEV_SWAP3) OSPanic(__FILE__, __LINE__, "GXSetTevSwapModeTable: table %u", table);
    GXTevColorChan* t = sState.swapTable[table];
    t[0] = red, t[1] = green, t[2] = blue, t[3] = alpha;
    touch(sState.swapTable[table]);
    record<"GXSetTevSwapModeTable">(table, red, green, blue, alpha);
}

// --- display copy ---------------------------------------------------------------------

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height) {
    sState.copySrc[0] = left, sState.copySrc[1] = top, sState.copySrc[2] = width, sState.copySrc[3] = height;
    touch(sState.copySrc);
    record<"GXSetDispCopySrc">(left, top, width, height);
}
void GXSetDispCopyDst(u16 width, u16 height) {
    sState.copyDst[0] = width, sState.copyDst[1] = height;
    touch(sState.copyDst);
    record<"GXSetDispCopyDst">(width, height);
}
u32 GXSetDispCopyYScale(f32 scale) {
    sState.copyYScale = scale;
    touch(sState.copyYScale);
    record<"GXSetDispCopyYScale">(scale);
    return static_cast<u32>(static_cast<f32>(sState.copySrc[3]) * scale);
}
void GXSetCopyFilter(BOOL aa, const u8 samplePattern[12][2], BOOL vertFilter, const u8 vfilter[7]) {
    sState.copyAA = aa != 0;
    sState.copyVFilter = vertFilter != 0;
    for (int i = 0; i < 7; ++i) sState.copyVFilterTaps[i] = vertFilter && vfilter ? vfilter[i] : 0;
    touch(sState.copyAA, sState.copyVFilter, sState.copyVFilterTaps);
    u32 words[2 + 24 + 7];
    size_t n = 0;
    words[n++] = aa != 0;
    words[n++] = vertFilter != 0;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 2; ++j) words[n++] = aa && samplePattern ? samplePattern[i][j] : 0;
    for (int i = 0; i < 7; ++i) words[n++] = sState.copyVFilterTaps[i];
    recordWords<"GXSetCopyFilter">(words, n);
}
void GXSetDispCopyGamma(GXGamma gamma) {
    sState.copyGamma = gamma;
    touch(sState.copyGamma);
    record<"GXSetDispCopyGamma">(gamma);
}
void GXSetColorUpdate(BOOL on) {
    sState.colorUpdate = on != 0;
    touch(sState.colorUpdate);
    record<"GXSetColorUpdate">(on != 0);
}
void GXSetAlphaUpdate(BOOL on) {
    sState.alphaUpdate = on != 0;
    touch(sState.alphaUpdate);
    record<"GXSetAlphaUpdate">(on != 0);
}
void GXSetCopyClear(GXColor color, u32 z) {
    sState.copyClearColor = color, sState.copyClearZ = z;
    touch(sState.copyClearColor, sState.copyClearZ);
    record<"GXSetCopyClear">(color.r, color.g, color.b, color.a, z);
}

void GXCopyDisp(void* dest, BOOL clear) {
    record<"GXCopyDisp">(dest, clear != 0);
    if (sInBegin) OSPanic(__FILE__, __LINE__, "GX: draw %u: GXCopyDisp before GXEnd", sDraw.index);
    std::snprintf(sFrame.thread, sizeof sFrame.thread, "%s", host::currentThreadName());
    // A copy replaces what its frame buffer held: the game draws into two
    // buffers in turn, and the picture a buffer shows is its latest copy.
    BufferFrame* slot = nullptr;
    for (BufferFrame& b : sBuffers)
        if (b.buffer == dest) slot = &b;
    if (!slot) {
        slot = &sBuffers[sNextBuffer];
        sNextBuffer = (sNextBuffer + 1) % 4;
    }
    slot->frame.reset(); // the buffer's old frame may be the last of its room
    if (sFinished.size() >= kFinishedFramesKept) sFinished.pop_back();
    const FramePtr finished = finishFrame(sFrame);
    *slot = {dest, finished};
    sFinished.push_front(finished);
}

// --- render modes ---------------------------------------------------------------------

namespace {

constexpr u8 kInterlaceFilter[7] = {8, 8, 10, 12, 10, 8, 8};
constexpr u8 kNoFilter[7] = {0, 0, 0, 64, 0, 0, 0};

GXRenderModeObj makeMode(VITVMode tv, u16 lines, bool interlaced) {
    GXRenderModeObj m{};
    m.viTVmode = tv;
    m.fbWidth = 640;
    m.efbHeight = lines;
    m.xfbHeight = lines;
    m.viXOrigin = 40;
    m.viYOrigin = 0;
    m.viWidth = 640;
    m.viHeight = lines;
    m.xFBmode = interlaced ? VI_XFBMODE_DF : VI_XFBMODE_SF;
    m.field_rendering = 0;
    m.aa = 0;
    for (auto& s : m.sample_pattern) s[0] = s[1] = 6;
    std::memcpy(m.vfilter, interlaced ? kInterlaceFilter : kNoFilter, 7);
    return m;
}

} // namespace

GXRenderModeObj GXNtsc480IntDf = makeMode(VI_TVMODE_NTSC_INT, 480, true);
GXRenderModeObj GXNtsc480Prog = makeMode(VI_TVMODE_NTSC_PROG, 480, false);
GXRenderModeObj GXMpal480IntDf = makeMode(VI_TVMODE_MPAL_INT, 480, true);
GXRenderModeObj GXMpal480ProgSoft = makeMode(VI_TVMODE_MPAL_PROG, 480, false);
GXRenderModeObj GXPal528IntDf = makeMode(VI_TVMODE_PAL_INT, 528, true);
GXRenderModeObj GXEurgb60Hz480IntDf = makeMode(VI_TVMODE_EURGB60_INT, 480, true);
GXRenderModeObj GXEurgb60Hz480ProgSoft = makeMode(VI_TVMODE_EURGB60_PROG, 480, false);

void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 hor, u16 ver) {
    if (in != out) *out = *in;
    out->fbWidth = static_cast<u16>(in->fbWidth - 2 * hor);
    out->efbHeight = static_cast<u16>(in->efbHeight - 2 * ver);
    out->xfbHeight = static_cast<u16>(in->xfbHeight - 2 * ver);
    out->viXOrigin = static_cast<u16>(in->viXOrigin + hor);
    out->viYOrigin = static_cast<u16>(in->viYOrigin + ver);
    out->viWidth = static_cast<u16>(in->viWidth - 2 * hor);
    out->viHeight = static_cast<u16>(in->viHeight - 2 * ver);
}

// --- textures ------------------------------------------------------------------------

namespace {

bool colourIndexed(GXTexFmt f) {
    return f == GX_TF_C4 || f == GX_TF_C8 || f == GX_TF_C14X2;
}

void initTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                GXTexWrapMode wrapT, BOOL mipmap, u32 tlut) {
    *obj = GXTexObj{};
    obj->image = image;
    obj->width = width, obj->height = height;
    obj->format = format;
    obj->wrapS = wrapS, obj->wrapT = wrapT;
    obj->mipmap = mipmap != 0;
    obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    obj->magFilter = GX_LINEAR;
    obj->maxLod = mipmap ? 10.0f : 0.0f;
    obj->anisotropy = GX_ANISO_1;
    obj->colourIndexed = colourIndexed(format);
    obj->tlut = tlut;
}

u16 readBE16(const void* p, int i) {
    const u8* b = static_cast<const u8*>(p) + 2 * i;
    return static_cast<u16>(b[0] << 8 | b[1]);
}

} // namespace

void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, BOOL mipmap) {
    host::boundary();
    initTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap, 0);
}
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXCITexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, BOOL mipmap, u32 tlut) {
    host::boundary();
    if (!colourIndexed(format) || tlut >= GX_MAX_TLUT)
        OSPanic(__FILE__, __LINE__, "GXInitTexObjCI: format %u, palette %u", format, tlut);
    initTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap, tlut);
}
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, BOOL biasClamp, BOOL edgeLod, GXAnisotropy anisotropy) {
    host::boundary();
    if (magFilter > GX_LINEAR)
        OSPanic(__FILE__, __LINE__, "GXInitTexObjLOD: magnification filter %u", magFilter);
    obj->minFilter = minFilter, obj->magFilter = magFilter;
    obj->minLod = minLod, obj->maxLod = maxLod, obj->lodBias = lodBias;
    obj->biasClamp = biasClamp != 0, obj->edgeLod = edgeLod != 0;
    obj->anisotropy = anisotropy;
}
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT) {
    host::boundary();
    obj->wrapS = wrapS, obj->wrapT = wrapT;
}
void GXInitTexObjTlut(GXTexObj* obj, u32 tlut) {
    host::boundary();
    if (tlut >= GX_MAX_TLUT) OSPanic(__FILE__, __LINE__, "GXInitTexObjTlut: palette %u", tlut);
    obj->tlut = tlut;
}
void GXInitTlutObj(GXTlutObj* obj, void* lut, GXTlutFmt format, u16 count) {
    host::boundary();
    if (count == 0 || count > 256)
        OSPanic(__FILE__, __LINE__, "GXInitTlutObj: %u entries (1 to 256 on the host)", count);
    *obj = {lut, format, count};
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map) {
    if (map >= GX_MAX_TEXMAP) OSPanic(__FILE__, __LINE__, "GXLoadTexObj: map %u", map);
    sState.texMap[map] = {TRUE, *obj};
    touch(sState.texMap[map]);
    record<"GXLoadTexObj">(map, obj->image, obj->width, obj->height, obj->format, obj->wrapS, obj->wrapT,
                           obj->mipmap, obj->minFilter, obj->magFilter, obj->minLod, obj->maxLod,
                           obj->edgeLod, obj->anisotropy, obj->colourIndexed ? obj->tlut : ~0u);
}

void GXLoadTlut(const GXTlutObj* obj, u32 tlut) {
    if (tlut >= GX_MAX_TLUT) OSPanic(__FILE__, __LINE__, "GXLoadTlut: palette %u", tlut);
    if (!obj->lut) OSPanic(__FILE__, __LINE__, "GXLoadTlut: no palette memory");
    GXState::Tlut& t = sState.tlut[tlut];
    t.loaded = TRUE;
    t.format = obj->format;
    t.count = obj->count;
    t.source = obj->lut;
    for (int i = 0; i < 256; ++i) t.entries[i] = i < obj->count ? readBE16(obj->lut, i) : 0;
    touch(t);
    // The processor copies the entries at the load: they are what the
    // program sent, wherever they lay.
    const u32 n = std::min<u32>(obj->count, 256);
    u32 words[4 + 256] = {tlut, addressWord(obj->lut), obj->format, obj->count};
    for (u32 i = 0; i < n; ++i) words[4 + i] = t.entries[i];
    recordWords<"GXLoadTlut">(words, 4 + n, "uxuux");
}

void GXInvalidateTexAll() {
    record<"GXInvalidateTexAll">();
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, BOOL mipmap, u8 maxLod) {
    host::boundary();
    u32 tileW = 4, tileH = 4, tileBytes = 32;
    switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
        tileW = tileH = 8;
        break;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
        tileW = 8;
        break;
    case GX_TF_RGBA8:
        tileBytes = 64; // two 32-byte halves, alpha-red then green-blue
        break;
    default:
        break;
    }
    const int levels = mipmap ? maxLod + 1 : 1;
    u32 total = 0, w = width, h = height;
    for (int l = 0; l < levels; ++l) {
        total += ((w + tileW - 1) / tileW) * ((h + tileH - 1) / tileH) * tileBytes;
        if (w == 1 && h == 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height) {
    sState.texCopySrc[0] = left, sState.texCopySrc[1] = top;
    sState.texCopySrc[2] = width, sState.texCopySrc[3] = height;
    touch(sState.texCopySrc);
    record<"GXSetTexCopySrc">(left, top, width, height);
}
void GXSetTexCopyDst(u16 width, u16 height, GXTexFmt format, BOOL boxFilter) {
    sState.texCopyDst[0] = width, sState.texCopyDst[1] = height;
    sState.texCopyFormat = format;
    sState.texCopyBoxFilter = boxFilter != 0;
    touch(sState.texCopyDst, sState.texCopyFormat, sState.texCopyBoxFilter);
    record<"GXSetTexCopyDst">(width, height, format, boxFilter != 0);
}
// Logged with everything it copies by: source box, destination size, format,
// box filter, the copy filter's anti-aliasing, destination and clear.
void GXCopyTex(void* dest, BOOL clear) {
    if (sInBegin) OSPanic(__FILE__, __LINE__, "GX: draw %u: GXCopyTex before GXEnd", sDraw.index);
    const GXState& s = sState;
    record<"GXCopyTex">(s.texCopySrc[0], s.texCopySrc[1], s.texCopySrc[2], s.texCopySrc[3], s.texCopyDst[0],
                        s.texCopyDst[1], s.texCopyFormat, s.texCopyBoxFilter, s.copyAA, dest, clear != 0);
}
void GXPixModeSync() {
    record<"GXPixModeSync">();
}

// --- texture coordinates and the texture environment ---------------------------------

void GXSetNumTexGens(u8 count) {
    if (count > GX_MAX_TEXCOORD) OSPanic(__FILE__, __LINE__, "GXSetNumTexGens: %u", count);
    sState.numTexGens = count;
    touch(sState.numTexGens);
    record<"GXSetNumTexGens">(count);
}
void GXSetTexCoordGen(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, u32 matrix) {
    if (coord >= GX_MAX_TEXCOORD) OSPanic(__FILE__, __LINE__, "GXSetTexCoordGen: coordinate %u", coord);
    sState.texGen[coord] = {type, source, matrix};
    touch(sState.texGen[coord]);
    record<"GXSetTexCoordGen">(coord, type, source, matrix);
}
void GXSetNumTevStages(u8 count) {
    if (count == 0 || count > GX_MAX_TEVSTAGE) OSPanic(__FILE__, __LINE__, "GXSetNumTevStages: %u", count);
    sState.numTevStages = count;
    touch(sState.numTevStages);
    record<"GXSetNumTevStages">(count);
}

namespace {
GXState::TevStage& tevStage(GXTevStageID stage, const char* call) {
    if (stage >= GX_MAX_TEVSTAGE) OSPanic(__FILE__, __LINE__, "%s: stage %u", call, stage);
    touch(sState.tev[stage]);
    return sState.tev[stage];
}
} // namespace

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID channel) {
    GXState::TevStage& t = tevStage(stage, "GXSetTevOrder");
    t.coord = coord, t.map = map, t.channel = channel;
    record<"GXSetTevOrder">(stage, coord, map, channel);
}
void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
    tevStage(stage, "GXSetTevOp").mode = mode;
    record<"GXSetTevOp">(stage, mode);
}
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
    GXState::TevStage& t = tevStage(stage, "GXSetTevColorIn");
    t.mode = ~0u;
    t.colorIn[0] = a, t.colorIn[1] = b, t.colorIn[2] = c, t.colorIn[3] = d;
    record<"GXSetTevColorIn">(stage, a, b, c, d);
}
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
    GXState::TevStage& t = tevStage(stage, "GXSetTevAlphaIn");
    t.mode = ~0u;
    t.alphaIn[0] = a, t.alphaIn[1] = b, t.alphaIn[2] = c, t.alphaIn[3] = d;
    record<"GXSetTevAlphaIn">(stage, a, b, c, d);
}
void GXSetTevKColor(GXTevKColorID id, GXColor color) {
    if (id >= GX_MAX_KCOLOR) OSPanic(__FILE__, __LINE__, "GXSetTevKColor: %u", id);
    sState.kColor[id] = color;
    touch(sState.kColor[id]);
    record<"GXSetTevKColor">(id, color.r, color.g, color.b, color.a);
}
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel) {
    tevStage(stage, "GXSetTevKColorSel").kColorSel = sel;
    record<"GXSetTevKColorSel">(stage, sel);
}
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel) {
    tevStage(stage, "GXSetTevKAlphaSel").kAlphaSel = sel;
    record<"GXSetTevKAlphaSel">(stage, sel);
}
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out) {
    tevStage(stage, "GXSetTevColorOp").colorOp = {op, bias, scale, clamp, out};
    record<"GXSetTevColorOp">(stage, op, bias, scale, clamp, out);
}
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out) {
    tevStage(stage, "GXSetTevAlphaOp").alphaOp = {op, bias, scale, clamp, out};
    record<"GXSetTevAlphaOp">(stage, op, bias, scale, clamp, out);
}
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel) {
    if (rasSel > GX_TEV_SWAP3 || texSel > GX_TEV_SWAP3)
        OSPanic(__FILE__, __LINE__, "GXSetTevSwapMode: table %u / %u", rasSel, texSel);
    GXState::TevStage& t = tevStage(stage, "GXSetTevSwapMode");
    t.rasSwap = rasSel, t.texSwap = texSel;
    record<"GXSetTevSwapMode">(stage, rasSel, texSel);
}

// --- colour channels and lights ---------------------------------------------------------

void GXInitLightPos(GXLightObj* obj, f32 x, f32 y, f32 z) {
    obj->pos[0] = x, obj->pos[1] = y, obj->pos[2] = z;
}
void GXInitLightDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz) {
    obj->dir[0] = nx, obj->dir[1] = ny, obj->dir[2] = nz;
    obj->specularDir = FALSE;
}
void GXInitSpecularDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz) {
    obj->dir[0] = nx, obj->dir[1] = ny, obj->dir[2] = nz;
    obj->specularDir = TRUE;
}
void GXInitLightColor(GXLightObj* obj, GXColor color) {
    obj->color = color;
}
void GXInitLightAttn(GXLightObj* obj, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2) {
    GXInitLightAttnA(obj, a0, a1, a2);
    GXInitLightAttnK(obj, k0, k1, k2);
}
void GXInitLightAttnA(GXLightObj* obj, f32 a0, f32 a1, f32 a2) {
    obj->attnA[0] = a0, obj->attnA[1] = a1, obj->attnA[2] = a2;
}
void GXInitLightAttnK(GXLightObj* obj, f32 k0, f32 k1, f32 k2) {
    obj->attnK[0] = k0, obj->attnK[1] = k1, obj->attnK[2] = k2;
}
void GXInitLightSpot(GXLightObj* obj, f32 cutoff, GXSpotFn spotFn) {
    obj->spotCutoff = cutoff, obj->spotFn = spotFn;
}
void GXLoadLightObjImm(const GXLightObj* obj, GXLightID light) {
    int index = -1;
    for (int i = 0; i < 8; ++i)
        if (light == (1u << i)) index = i;
    if (index < 0) OSPanic(__FILE__, __LINE__, "GXLoadLightObjImm: light %u", light);
    sState.light[index] = {TRUE, *obj};
    touch(sState.light[index]);
    const GXLightObj& o = *obj;
    record<"GXLoadLightObjImm">(light, o.pos[0], o.pos[1], o.pos[2], o.dir[0], o.dir[1], o.dir[2],
                                o.specularDir, o.color.r, o.color.g, o.color.b, o.color.a, o.attnA[0],
                                o.attnA[1], o.attnA[2], o.attnK[0], o.attnK[1], o.attnK[2], o.spotCutoff,
                                o.spotFn);
}
void GXSetChanCtrl(GXChannelID chan, BOOL enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
    if (chan > GX_COLOR1A1 || lightMask > 0xFF)
        OSPanic(__FILE__, __LINE__, "GXSetChanCtrl: %u %u", chan, lightMask);
    const GXState::ChanCtrl c{enable, ambSrc, matSrc, lightMask, diffFn, attnFn};
    if (chan == GX_COLOR0A0 || chan == GX_COLOR1A1) {
        const int colour = chan == GX_COLOR0A0 ? 0 : 1;
        sState.chanCtrl[colour] = c, sState.chanCtrl[colour + 2] = c;
    } else {
        sState.chanCtrl[chan] = c;
    }
    touch(sState.chanCtrl);
    record<"GXSetChanCtrl">(chan, enable, ambSrc, matSrc, lightMask, diffFn, attnFn);
}

namespace {
int colourChannel(GXChannelID chan, const char* call) {
    switch (chan) {
    case GX_COLOR0:
    case GX_ALPHA0:
    case GX_COLOR0A0:
        return 0;
    case GX_COLOR1:
    case GX_ALPHA1:
    case GX_COLOR1A1:
        return 1;
    default:
        OSPanic(__FILE__, __LINE__, "%s: channel %u", call, chan);
    }
}
} // namespace

void GXSetChanAmbColor(GXChannelID chan, GXColor color) {
    sState.chanAmb[colourChannel(chan, "GXSetChanAmbColor")] = color;
    touch(sState.chanAmb);
    record<"GXSetChanAmbColor">(chan, color.r, color.g, color.b, color.a);
}
void GXSetChanMatColor(GXChannelID chan, GXColor color) {
    sState.chanMat[colourChannel(chan, "GXSetChanMatColor")] = color;
    touch(sState.chanMat);
    record<"GXSetChanMatColor">(chan, color.r, color.g, color.b, color.a);
}
