// The interpreter: decodes and runs the selected thread's instructions until it
// idles, ends or fails; destroys variables with destructors.

#include "entity/veska.h"

#include "core/qestream.h"
#include "entity/entity.h"
#include "entity/veska_local.h"
#include "platform/gtfo.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <new>

using namespace veska_detail;

int32_t VeskaVirtualMachine::nativeFunctionExceptionCode = 0;
FastString VeskaVirtualMachine::nativeFunctionExceptionMessage;
int32_t VeskaVirtualMachine::nativeFunctionCallDepth = 0;

int getOperandSizeForAddressingMode(EVeskaAddressingMode mode) {
    static constexpr int kSizes[8] = {0, 0, 1, 1, 2, 2, 2, 2};
    return kSizes[mode & 7];
}

namespace {

// One scratch word per operand position for immediates (wide enough that a
// vector written there stays inside it), and the two constants. Static, so that
// their addresses are 32-bit and stay valid across nested runs.
alignas(16) uint8_t workDest[16];
alignas(16) uint8_t workSrc1[16];
alignas(16) uint8_t workSrc2[16];
alignas(16) uint8_t zero[16];
alignas(16) uint8_t one[16] = {1};

// Operand positions, as bits of an operation's checks.
constexpr uint8_t kDest = 1;
constexpr uint8_t kSrc1 = 2;
constexpr uint8_t kSrc2 = 4;
// The operation writes or destroys through dest, which must then be a place
// (never a constant or an immediate).
constexpr uint8_t kWritesDest = 8;
constexpr uint8_t kInvalid = 0x80;

constexpr uint8_t kAll = kDest | kSrc1 | kSrc2 | kWritesDest;
constexpr uint8_t kMove = kDest | kSrc1 | kWritesDest;
constexpr uint8_t kBranch = kDest | kSrc1 | kSrc2;

// The operands each operation reads or writes; each must resolve to a valid
// address. CALL checks the sources it uses itself.
constexpr uint8_t kOperandChecks[128] = {
    0,                                           // RET
    kDest,                                       // ENTER
    kInvalid,                                    // 2
    kDest | kWritesDest,                         // DTR
    kDest | kWritesDest,                         // DTRSTR
    kDest,                                       // TRY
    kMove, kMove, kMove,                         // MOV MOVV MOVS
    kMove, kMove,                                // FTOI ITOF
    kMove, kMove, kMove, kMove,                  // ITOS FTOS BTOS VTOS
    kDest | kWritesDest,                         // LEA
    kDest,                                       // ENDTRY
    kAll, kAll, kAll, kAll,                      // ADDI ADDF ADDV ADDS
    kAll, kAll, kAll,                            // SUBI SUBF SUBV
    kAll, kAll, kAll, kAll,                      // MULI MULF MULVF DOTV
    kAll, kAll, kAll,                            // DIVI DIVF DIVVF
    kAll, kAll,                                  // MODI MODF
    kBranch, kBranch, kBranch, kBranch,          // JLTI JLTF JLEI JLEF
    kBranch, kBranch, kBranch, kBranch, kBranch, // JEQI JEQF JEQV JEQS JEQB
    kBranch, kBranch, kBranch, kBranch, kBranch, // JNEI JNEF JNEV JNES JNEB
    kAll, kAll, kAll, kAll,                      // SLTI SLTF SLEI SLEF
    kAll, kAll, kAll, kAll, kAll,                // SEQI SEQF SEQV SEQS SEQB
    kAll, kAll, kAll, kAll, kAll,                // SNEI SNEF SNEV SNES SNEB
    kDest,                                       // CALL
    kAll,                                        // CTR
    kMove,                                       // CTRSTR
    kDest | kSrc1 | kSrc2 | kWritesDest,         // CAST
    kAll,                                        // ALLOCTHREAD
    // 66 to 127
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,
    kInvalid, kInvalid};
static_assert(kOperandChecks[static_cast<int>(EVeskaOpcode::ALLOCTHREAD)] == kAll);
static_assert(kOperandChecks[static_cast<int>(EVeskaOpcode::CALL)] == kDest);

// Dest modes that name a place: frame offsets, absolute addresses and indirection.
constexpr uint8_t kPlaceModes =
    1 << eVeskaModeFrame16 | 1 << eVeskaModeAbsolute | 1 << eVeskaModeFrame32 | 1 << eVeskaModeIndirect;

constexpr const char* kPositionNames[3] = {"dest", "src1", "src2"};

// A resolved operand: its host address and whether it is a valid one (only
// absolute and indirect operands can be invalid). Its 32-bit address is
// toAddr32(p), needed by the few operations that store addresses.
struct SOperand {
    uint8_t* p;
    bool valid;
};

inline int16_t signedWord(uint16_t w) {
    return static_cast<int16_t>(w);
}
inline uint32_t longWord(const uint16_t* w) {
    return static_cast<uint32_t>(w[0]) << 16 | w[1];
}

[[gnu::cold, gnu::noinline]] EProcessTickResult fail(String& error, EProcessTickResult result,
                                                     const char* message) {
    error = message;
    return result;
}

[[gnu::cold, gnu::noinline]] EProcessTickResult stackBoundBroken(String& error, int64_t at, int position) {
    error.printf(at < 0 ? "Stack underflow in %s operand" : "Stack overflow in %s operand",
                 kPositionNames[position]);
    return eProcessTickStackOverflow;
}

// Resolves one operand; advances w past its words.
[[gnu::always_inline]] inline EProcessTickResult resolve(int mode, const uint16_t*& w, VeskaThread& t,
                                                         uint8_t* work, int position, SOperand& out,
                                                         String& error) {
    int64_t offset;
    switch (mode) {
    case eVeskaModeNone:
        out = {zero, true};
        return eProcessTickIdle;
    case eVeskaModeOne:
        out = {one, true};
        return eProcessTickIdle;
    case eVeskaModeImmediate16:
        storeInt(work, signedWord(*w++));
        out = {work, true};
        return eProcessTickIdle;
    case eVeskaModeImmediate32:
        storeWord(work, longWord(w));
        w += 2;
        out = {work, true};
        return eProcessTickIdle;
    case eVeskaModeAbsolute: {
        const uint32_t address = longWord(w);
        w += 2;
        out = {fromAddr32<uint8_t>(address), isValidDataAddress(address)};
        return eProcessTickIdle;
    }
    case eVeskaModeFrame16:
        offset = signedWord(*w++);
        break;
    case eVeskaModeFrame32:
        offset = static_cast<int32_t>(longWord(w));
        w += 2;
        break;
    default: // eVeskaModeIndirect
        offset = signedWord(w[0]);
        break;
    }
    const int64_t at = t.framePointer + offset;
    if (static_cast<uint64_t>(at) >= VeskaThread::kStackSize) return stackBoundBroken(error, at, position);
    if (mode != eVeskaModeIndirect) {
        out = {t.stack + at, true};
        return eProcessTickIdle;
    }
    uint32_t address = loadWord(t.stack + at);
    if (address != 0) address += static_cast<uint32_t>(static_cast<int32_t>(signedWord(w[1])));
    w += 2;
    out = {fromAddr32<uint8_t>(address), isValidDataAddress(address)};
    return eProcessTickIdle;
}

inline bool vectorsEqual(const uint8_t* a, const uint8_t* b) {
    return loadFloat(a) == loadFloat(b) && loadFloat(a + 4) == loadFloat(b + 4) &&
           loadFloat(a + 8) == loadFloat(b + 8);
}

// The vector at a with each component multiplied by s (a and d may overlap).
inline void storeScaledVector(uint8_t* d, const uint8_t* a, float s) {
    const float x = loadFloat(a) * s, y = loadFloat(a + 4) * s, z = loadFloat(a + 8) * s;
    storeFloat(d, x);
    storeFloat(d + 4, y);
    storeFloat(d + 8, z);
}

inline bool stringsEqual(uint8_t* a, uint8_t* b) {
    return stringAt(a) == stringAt(b);
}

// The largest integer not above the float, saturated: NaN and values at or
// below -2^31 give the most negative int, values at or above 2^31 the largest.
inline int32_t floatToInt(float f) {
    const float fl = std::floor(f);
    if (!(fl > -2147483648.0f)) return INT_MIN;
    if (fl >= 2147483648.0f) return INT_MAX;
    return static_cast<int32_t>(fl);
}

// The remainder whose sign follows the divisor for negative dividends: a
// positive divisor always gives 0 to divisor - 1.
inline int32_t remainder(int32_t a, int32_t b) {
    if (a >= 0) return static_cast<int32_t>(static_cast<int64_t>(a) % b);
    const int64_t r = -static_cast<int64_t>(a) % b;
    return static_cast<int32_t>((b - r) % b);
}

// Resolves an instruction's operands from its words and makes every check of
// them, in order: each operand's stack bound, the code's end, the opcode, then
// each operand's address. Sets next to the following instruction.
[[gnu::noinline]] EProcessTickResult resolveAndCheck(const uint16_t* words, int32_t pc, VeskaThread& t,
                                                     SOperand& dest, SOperand& src1, SOperand& src2,
                                                     int32_t& next, String& error) {
    const uint16_t instruction = words[pc];
    const int op = instruction & 0x7F;
    const int destMode = instruction >> 7 & 7;
    const int src1Mode = instruction >> 10 & 7;
    const int src2Mode = instruction >> 13 & 7;
    const uint16_t* w = words + pc + 1;
    EProcessTickResult r;
    if ((r = resolve(destMode, w, t, workDest, 0, dest, error)) != eProcessTickIdle) return r;
    if ((r = resolve(src1Mode, w, t, workSrc1, 1, src1, error)) != eProcessTickIdle) return r;
    if ((r = resolve(src2Mode, w, t, workSrc2, 2, src2, error)) != eProcessTickIdle) return r;
    // The operand words may run into the padding after the code memory, never further.
    next = static_cast<int32_t>(w - words);
    if (next > VeskaVirtualMachine::kCodeWords) {
        error.printf("Invalid code address %d", pc);
        return eProcessTickInvalidPointer;
    }

    const uint8_t checks = kOperandChecks[op];
    if (checks & kInvalid) {
        error.printf("Invalid opcode %d", op);
        return eProcessTickInvalidOpcode;
    }
    if ((checks & kDest) && (!dest.valid || ((checks & kWritesDest) && !(kPlaceModes >> destMode & 1))))
        return fail(error, eProcessTickInvalidPointer, "Invalid pointer in dest operand");
    if ((checks & kSrc1) && !src1.valid)
        return fail(error, eProcessTickInvalidPointer, "Invalid pointer in src1 operand");
    if ((checks & kSrc2) && !src2.valid)
        return fail(error, eProcessTickInvalidPointer, "Invalid pointer in src2 operand");
    // The shared constants must never be written through an address.
    if (op == static_cast<int>(EVeskaOpcode::LEA) &&
        (src1Mode == eVeskaModeNone || src1Mode == eVeskaModeOne))
        return fail(error, eProcessTickInvalidPointer, "Invalid pointer in src1 operand");
    return eProcessTickIdle;
}

// The operations with a run path of their own for instructions whose operands
// are all frame words or fixed places (the shared constants, absolute
// addresses, immediates): one path per combination of frame and fixed operands
// ("shape", bit 2 dest, bit 1 src1, bit 0 src2; a set bit is a frame operand),
// so that running one resolves no mode.
#define VESKA_FAST_OPERATIONS(X)                                                                             \
    X(ADDI)                                                                                                  \
    X(SUBI)                                                                                                  \
    X(MULI)                                                                                                  \
    X(ADDF)                                                                                                  \
    X(SUBF)                                                                                                  \
    X(MULF)                                                                                                  \
    X(JLTI)                                                                                                  \
    X(JLTF)                                                                                                  \
    X(JLEI)                                                                                                  \
    X(JLEF)                                                                                                  \
    X(JEQI)                                                                                                  \
    X(JEQF)                                                                                                  \
    X(JNEI)                                                                                                  \
    X(JNEF)                                                                                                  \
    X(SLTI)                                                                                                  \
    X(SLTF)                                                                                                  \
    X(SLEI)                                                                                                  \
    X(SLEF)                                                                                                  \
    X(SEQI)                                                                                                  \
    X(SEQF)                                                                                                  \
    X(SNEI)                                                                                                  \
    X(SNEF)                                                                                                  \
    X(MOV)                                                                                                   \
    X(ENTER)                                                                                                 \
    X(CALL)

// Whether a decoding has been made since the table was last cleared whole. The
// table starts as "not decoded yet" throughout, and clearing a table nothing
// has used would only touch its pages.
bool sDecodedUsed;

enum EHandler : uint8_t {
    kHandlerNone,    // not decoded yet
    kHandlerChecked, // every run through resolveAndCheck
    kHandlerGeneric, // operands by SDecoded::place, then the operation
    kHandlerRET,
#define VESKA_HANDLER(name) kHandler##name, kHandler##name##Last = kHandler##name + 7,
    VESKA_FAST_OPERATIONS(VESKA_HANDLER)
#undef VESKA_HANDLER
        kHandlerCount
};

// The first handler of each operation with run paths of its own, or 0.
constexpr std::array<uint8_t, 128> kFirstHandler = [] {
    std::array<uint8_t, 128> first{};
#define VESKA_HANDLER(name) first[static_cast<int>(EVeskaOpcode::name)] = kHandler##name;
    VESKA_FAST_OPERATIONS(VESKA_HANDLER)
#undef VESKA_HANDLER
    return first;
}();

// The operand positions each fast operation uses; the others must need no
// run-time check to be skipped. CALL's src2 is used for native calls only,
// which take the generic path.
constexpr uint8_t usedPositions(int op) {
    switch (static_cast<EVeskaOpcode>(op)) {
    case EVeskaOpcode::ENTER:
        return kDest;
    case EVeskaOpcode::MOV:
    case EVeskaOpcode::CALL:
        return kDest | kSrc1;
    default:
        return kDest | kSrc1 | kSrc2;
    }
}

// The running thread as the fast paths see it: its frame pointer is held here,
// in a register, and stored to the thread when a stretch of fast paths ends.
// No fast path reads or writes a thread record or the code memory through an
// address (those instructions take the generic path), so while a stretch runs
// the thread's program counter, frame pointer and time slice change only
// through the stretch itself, and every decoding stays current.
struct SRunState {
    VeskaThread& t;
    int32_t fp;
};

// Whether the bytes of an operand at a fixed address (twelve at most, a
// vector's) may lie in the code memory or in a thread record.
bool reachesRunState(uint32_t address) {
    using VM = VeskaVirtualMachine;
    const auto overlaps = [address](const void* first, uint64_t bytes) {
        const uint64_t begin = toAddr32(first);
        return address + uint64_t{12} > begin && address < begin + bytes;
    };
    return overlaps(VM::code, (VM::kCodeWords + VM::kCodePadding) * uint64_t{2}) ||
           overlaps(VM::threadList, VM::kMaxThreads * uint64_t{sizeof(VeskaThread)});
}

// What an instruction's words alone say about it, worked out the first time it
// runs: its length, each operand's kind and value, and the path that runs it.
// An instruction whose words already fail a check, or name an invalid address,
// is left to resolveAndCheck every time, so its failure reads as it always has.
// Every write of code memory forgets the decodings of the instructions it
// touches (forgetDecodedCode), so code rewritten by anyone never runs from a
// stale decoding.
struct alignas(64) SDecoded {
    enum EKind : uint8_t { kFixed, kImmediate, kFrame, kIndirect };
    static constexpr EKind kKinds[8] = {kFixed,     kFixed, kImmediate, kFrame,
                                        kImmediate, kFixed, kFrame,     kIndirect};

    uint32_t value[3]; // fixed: the address; immediate: the value; frame, indirect: the offset
    uint32_t
        source[3]; // fixed: the address; immediate: that of its value here (the fast paths read it there)
    int16_t displacement[3]; // indirect: added to the address read from the frame
    EKind kind[3];
    // The decoding of the instruction that follows (one past the code memory
    // for the last), where a fast path goes on without a branch: a load of
    // its own, so the next instruction's address waits on nothing else.
    const SDecoded* following;
    uint8_t length;     // in words, the instruction word included
    uint8_t handler;    // an EHandler
    uint8_t immediates; // the operand positions holding immediates, as kDest, kSrc1, kSrc2

    void decode(const uint16_t* code, int32_t pc) {
        sDecodedUsed = true;
        const uint16_t instruction = code[pc];
        const int op = instruction & 0x7F;
        const uint8_t checks = kOperandChecks[op];
        const int destMode = instruction >> 7 & 7;
        bool fast = !(checks & kInvalid);
        bool generic = false; // a valid instruction that no fast path may run
        if ((checks & kWritesDest) && !(kPlaceModes >> destMode & 1)) fast = false;
        const uint16_t* w = code + pc + 1;
        immediates = 0;
        for (int i = 0; i < 3; ++i) {
            const int mode = instruction >> (7 + 3 * i) & 7;
            kind[i] = kKinds[mode];
            displacement[i] = 0;
            switch (mode) {
            case eVeskaModeNone:
            case eVeskaModeOne:
                value[i] = toAddr32(mode == eVeskaModeNone ? zero : one);
                // LEA never hands out the address of a shared constant.
                if (i == 1 && op == static_cast<int>(EVeskaOpcode::LEA)) fast = false;
                break;
            case eVeskaModeImmediate16:
            case eVeskaModeFrame16:
                value[i] = static_cast<uint32_t>(static_cast<int32_t>(signedWord(*w++)));
                break;
            case eVeskaModeIndirect:
                value[i] = static_cast<uint32_t>(static_cast<int32_t>(signedWord(w[0])));
                displacement[i] = signedWord(w[1]);
                w += 2;
                break;
            default: // the two-word modes: immediate, absolute and frame offset
                value[i] = longWord(w);
                w += 2;
                if (mode == eVeskaModeAbsolute && !isValidDataAddress(value[i])) fast = false;
                break;
            }
            if (mode == eVeskaModeAbsolute && reachesRunState(value[i])) generic = true;
            source[i] = kind[i] == kImmediate ? toAddr32(&value[i]) : value[i];
            if (kind[i] == kImmediate) immediates |= 1 << i;
        }
        length = static_cast<uint8_t>(w - (code + pc));
        if (pc + length > VeskaVirtualMachine::kCodeWords) fast = false;
        following = fast ? this + length : this;
        handler = !fast     ? static_cast<uint8_t>(kHandlerChecked)
                  : generic ? static_cast<uint8_t>(kHandlerGeneric)
                            : fastHandler(op);
    }

    // The run path of an instruction that passed its checks: an operation's
    // own path when every operand it uses is a frame word or a fixed place and
    // the others need no run-time check, else the generic one.
    uint8_t fastHandler(int op) const {
        if (op == static_cast<int>(EVeskaOpcode::RET)) return kHandlerRET;
        const int first = kFirstHandler[op];
        if (first == 0) return kHandlerGeneric;
        const uint8_t used = usedPositions(op);
        int shape = 0;
        for (int i = 0; i < 3; ++i) {
            if (kind[i] == kIndirect) return kHandlerGeneric;
            if (kind[i] != kFrame) continue;
            if (!(used >> i & 1)) return kHandlerGeneric;
            shape |= 4 >> i;
        }
        return static_cast<uint8_t>(first + shape);
    }

    // The frame word at an operand's offset; null outside the stack.
    [[gnu::always_inline]] uint8_t* frameAt(VeskaThread& t, int i) const {
        const int64_t at = static_cast<int64_t>(t.framePointer) + static_cast<int32_t>(value[i]);
        if (static_cast<uint64_t>(at) >= VeskaThread::kStackSize) return nullptr;
        return t.stack + at;
    }

    // The operand at a position, as resolve gives it for an instruction that
    // passed its checks; null where a run-time value breaks a check, which
    // resolveAndCheck then reports.
    [[gnu::always_inline]] uint8_t* place(int i, VeskaThread& t, uint8_t* work) const {
        switch (kind[i]) {
        case kFixed:
            return fromAddr32<uint8_t>(value[i]);
        case kImmediate:
            storeWord(work, value[i]);
            return work;
        case kFrame:
            return frameAt(t, i);
        default: { // kIndirect
            const uint8_t* const at = frameAt(t, i);
            if (!at) return nullptr;
            uint32_t address = loadWord(at);
            if (address != 0) address += static_cast<uint32_t>(static_cast<int32_t>(displacement[i]));
            return isValidDataAddress(address) ? fromAddr32<uint8_t>(address) : nullptr;
        }
        }
    }

    // An operand on a fast path, whose kind the shape gives: a frame word
    // (null outside the stack) or a fixed place. An immediate is read where
    // the decoding keeps it; its scratch word is filled by storeImmediates.
    template <int kShape, int kPosition>
    [[gnu::always_inline]] uint8_t* operand(const SRunState& s) const {
        if constexpr ((kShape & (4 >> kPosition)) != 0) {
            const int64_t at = static_cast<int64_t>(s.fp) + static_cast<int32_t>(value[kPosition]);
            if (static_cast<uint64_t>(at) >= VeskaThread::kStackSize) return nullptr;
            return s.t.stack + at;
        } else {
            return fromAddr32<uint8_t>(source[kPosition]);
        }
    }

    // The int at dest, where a branch or call finds its target: an immediate
    // is taken from the decoding itself, so that the next address waits on
    // one load only.
    template <int kShape>
    [[gnu::always_inline]] int32_t destInt(const uint8_t* d) const {
        if constexpr ((kShape & 4) != 0)
            return loadInt(d);
        else
            return immediates & kDest ? static_cast<int32_t>(value[0]) : loadInt(d);
    }

    // Fills the scratch words of the immediate operands, as resolving them does.
    [[gnu::always_inline]] void storeImmediates() const {
        if (immediates == 0) return;
        if (immediates & kDest) storeWord(workDest, value[0]);
        if (immediates & kSrc1) storeWord(workSrc1, value[1]);
        if (immediates & kSrc2) storeWord(workSrc2, value[2]);
    }
};
static_assert(sizeof(SDecoded) == 64); // one cache line, found by a shift

// One decoding per code word (only those where an instruction starts are
// used), and one never made past the end, where a stretch of fast paths that
// runs off the code memory stops.
SDecoded sDecoded[VeskaVirtualMachine::kCodeWords + 1];

// The fast paths. Each fills the immediates' scratch words before it reads an
// operand, as resolving them does, and returns false, having changed nothing
// else, when a run-time value needs the generic path: a frame operand outside
// the stack, a frame bound broken, a branch outside the code, a call that is
// not a plain VM call, a thread's last return. The generic path then runs the
// instruction again, writing the same scratch words, and reports as it always
// has.

template <int kShape, typename Operation>
[[gnu::always_inline]] inline bool runThree(const SDecoded& r, SRunState& s, Operation operation) {
    uint8_t* const d = r.operand<kShape, 0>(s);
    const uint8_t* const a = r.operand<kShape, 1>(s);
    const uint8_t* const b = r.operand<kShape, 2>(s);
    if ((kShape & 4 && !d) || (kShape & 2 && !a) || (kShape & 1 && !b)) return false;
    r.storeImmediates();
    operation(d, a, b);
    return true;
}

// The code address of a decoding.
inline int32_t addressOf(const SDecoded& r) {
    return static_cast<int32_t>(&r - sDecoded);
}

template <int kShape, typename Condition>
[[gnu::always_inline]] inline bool runBranch(const SDecoded& r, const SRunState& s, int32_t& next,
                                             Condition condition) {
    const uint8_t* const d = r.operand<kShape, 0>(s);
    const uint8_t* const a = r.operand<kShape, 1>(s);
    const uint8_t* const b = r.operand<kShape, 2>(s);
    if ((kShape & 4 && !d) || (kShape & 2 && !a) || (kShape & 1 && !b)) return false;
    r.storeImmediates();
    if (!condition(a, b)) return true;
    const int64_t target = static_cast<int64_t>(addressOf(r)) + r.destInt<kShape>(d);
    if (static_cast<uint64_t>(target) >= VeskaVirtualMachine::kCodeWords) return false;
    next = static_cast<int32_t>(target);
    return true;
}

template <int kShape>
[[gnu::always_inline]] inline bool runMove(const SDecoded& r, SRunState& s) {
    uint8_t* const d = r.operand<kShape, 0>(s);
    const uint8_t* const a = r.operand<kShape, 1>(s);
    if ((kShape & 4 && !d) || (kShape & 2 && !a)) return false;
    r.storeImmediates();
    std::memmove(d, a, 4);
    return true;
}

template <int kShape>
[[gnu::always_inline]] inline bool runEnter(const SDecoded& r, const SRunState& s) {
    const uint8_t* const d = r.operand<kShape, 0>(s);
    if (kShape & 4 && !d) return false;
    r.storeImmediates();
    const int64_t top = static_cast<int64_t>(s.fp) + r.destInt<kShape>(d);
    return static_cast<uint64_t>(top) < VeskaThread::kFrameLimit;
}

// A call of a VM function (a function value from 1 to 65,535).
template <int kShape>
[[gnu::always_inline]] inline bool runCall(const SDecoded& r, SRunState& s, int32_t& next) {
    const uint8_t* const d = r.operand<kShape, 0>(s);
    const uint8_t* const a = r.operand<kShape, 1>(s);
    if ((kShape & 4 && !d) || (kShape & 2 && !a)) return false;
    r.storeImmediates();
    const uint32_t function = static_cast<uint32_t>(r.destInt<kShape>(d));
    if (function - 1 >= kFirstNativeAddress - 1) return false;
    const int64_t fp = static_cast<int64_t>(s.fp) + loadInt(a);
    if (static_cast<uint64_t>(fp) >= VeskaThread::kFrameLimit) return false;
    storeInt(s.t.stack + fp, addressOf(r) + r.length);
    storeInt(s.t.stack + fp + 4, s.fp);
    s.fp = static_cast<int32_t>(fp);
    next = static_cast<int32_t>(function);
    return true;
}

// A return to a VM caller inside the code memory (a thread's first frame ends
// on the generic path, and a return outside fails there).
[[gnu::always_inline]] inline bool runReturn(SRunState& s, int32_t& next) {
    if (static_cast<uint32_t>(s.fp) > VeskaThread::kStackSize - 8) return false;
    const int32_t returnAddress = loadInt(s.t.stack + s.fp);
    if (static_cast<uint32_t>(returnAddress) >= VeskaVirtualMachine::kCodeWords) return false;
    s.fp = loadInt(s.t.stack + s.fp + 4);
    next = returnAddress;
    return true;
}

// Why a stretch of fast-path instructions ended.
enum class EStop { kGeneric, kBudgetSpent };

// Runs the thread's instructions on their fast paths, from pc on, until one
// needs the generic path (pc is then on it) or the run's instruction budget is
// spent. Nothing on the way calls out or reaches the thread record, so the
// program counter, the frame pointer and the count stay in registers and are
// stored when it ends, and the time slice, which only native code or a write
// through an address changes, need not be tested. Each path ends in a jump
// of its own to the next instruction's path, which the processor predicts far
// better than one shared jump.
[[gnu::noinline]] EStop runFastStretch(VeskaThread& t, int32_t& pcInOut, int& counterInOut) {
    // A program counter outside the code memory is reported by the caller.
    if (static_cast<uint32_t>(pcInOut) >= VeskaVirtualMachine::kCodeWords) return EStop::kGeneric;
    // Instructions left before the budget is spent: the count passes the
    // budget on the instruction that takes this to 0.
    int left = VeskaVirtualMachine::kMaxInstructionsPerRun + 1 - counterInOut;
    SRunState s{t, t.framePointer};
    EStop stop = EStop::kGeneric;
    // The instruction running, and where a branch, call or return goes on
    // (-1 for the following instruction).
    const SDecoded* r = &sDecoded[pcInOut];
    int32_t next;

#define VESKA_LABEL(name, shape) &&run##name##shape,
#define VESKA_LABELS(name)                                                                                   \
    VESKA_LABEL(name, 0)                                                                                     \
    VESKA_LABEL(name, 1)                                                                                     \
    VESKA_LABEL(name, 2)                                                                                     \
    VESKA_LABEL(name, 3)                                                                                     \
    VESKA_LABEL(name, 4) VESKA_LABEL(name, 5) VESKA_LABEL(name, 6) VESKA_LABEL(name, 7)
    // The path of each handler, in the order of EHandler.
    static const void* const kPaths[kHandlerCount] = {&&generic, &&generic, &&generic, &&runRET,
                                                      VESKA_FAST_OPERATIONS(VESKA_LABELS)};
#undef VESKA_LABELS
#undef VESKA_LABEL

    // Every address a fast path goes on to lies in the code memory or, falling
    // off its end, on the one decoding never made.
#define VESKA_NEXT()                                                                                         \
    do {                                                                                                     \
        r = next < 0 ? r->following : &sDecoded[next];                                                       \
        if (--left == 0) [[unlikely]]                                                                        \
            goto budgetSpent;                                                                                \
        goto* kPaths[r->handler];                                                                            \
    } while (0)
#define VESKA_SHAPE(name, shape, ...)                                                                        \
    run##name##shape : {                                                                                     \
        constexpr int kShape = (shape);                                                                      \
        next = -1;                                                                                           \
        if (!(__VA_ARGS__)) [[unlikely]]                                                                     \
            goto generic;                                                                                    \
        VESKA_NEXT();                                                                                        \
    }
#define VESKA_SHAPES(name, ...)                                                                              \
    VESKA_SHAPE(name, 0, __VA_ARGS__)                                                                        \
    VESKA_SHAPE(name, 1, __VA_ARGS__)                                                                        \
    VESKA_SHAPE(name, 2, __VA_ARGS__)                                                                        \
    VESKA_SHAPE(name, 3, __VA_ARGS__)                                                                        \
    VESKA_SHAPE(name, 4, __VA_ARGS__)                                                                        \
    VESKA_SHAPE(name, 5, __VA_ARGS__)                                                                        \
    VESKA_SHAPE(name, 6, __VA_ARGS__)                                                                        \
    VESKA_SHAPE(name, 7, __VA_ARGS__)
#define VESKA_ARITHMETIC(name, store, load, expression)                                                      \
    VESKA_SHAPES(name, runThree<kShape>(*r, s, [](uint8_t* d, const uint8_t* a, const uint8_t* b) {          \
                     const auto x = load(a), y = load(b);                                                    \
                     store(d, expression);                                                                   \
                 }))
#define VESKA_COMPARISON(branch, set, load, expression)                                                      \
    VESKA_SHAPES(branch, runBranch<kShape>(*r, s, next, [](const uint8_t* a, const uint8_t* b) {             \
                     const auto x = load(a), y = load(b);                                                    \
                     return expression;                                                                      \
                 }))                                                                                         \
    VESKA_SHAPES(set, runThree<kShape>(*r, s, [](uint8_t* d, const uint8_t* a, const uint8_t* b) {           \
                     const auto x = load(a), y = load(b);                                                    \
                     storeInt(d, (expression) ? 1 : 0);                                                      \
                 }))

    goto* kPaths[r->handler];

    VESKA_ARITHMETIC(ADDI, storeInt, loadInt, x + y)
    VESKA_ARITHMETIC(SUBI, storeInt, loadInt, x - y)
    VESKA_ARITHMETIC(MULI, storeInt, loadInt,
                     static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y)))
    VESKA_ARITHMETIC(ADDF, storeFloat, loadFloat, x + y)
    VESKA_ARITHMETIC(SUBF, storeFloat, loadFloat, x - y)
    VESKA_ARITHMETIC(MULF, storeFloat, loadFloat, x * y)
    VESKA_COMPARISON(JLTI, SLTI, loadInt, x < y)
    VESKA_COMPARISON(JLTF, SLTF, loadFloat, x < y)
    VESKA_COMPARISON(JLEI, SLEI, loadInt, x <= y)
    VESKA_COMPARISON(JLEF, SLEF, loadFloat, x <= y)
    VESKA_COMPARISON(JEQI, SEQI, loadInt, x == y)
    VESKA_COMPARISON(JEQF, SEQF, loadFloat, x == y)
    VESKA_COMPARISON(JNEI, SNEI, loadInt, x != y)
    VESKA_COMPARISON(JNEF, SNEF, loadFloat, x != y)
    VESKA_SHAPES(MOV, runMove<kShape & 6>(*r, s))
    VESKA_SHAPES(ENTER, runEnter<kShape & 4>(*r, s))
    VESKA_SHAPES(CALL, runCall<kShape & 6>(*r, s, next))
runRET:
    if (!runReturn(s, next)) [[unlikely]]
        goto generic;
    VESKA_NEXT();

#undef VESKA_ARITHMETIC
#undef VESKA_COMPARISON
#undef VESKA_SHAPES
#undef VESKA_SHAPE
#undef VESKA_NEXT

budgetSpent:
    stop = EStop::kBudgetSpent;
generic:
    t.programCounter = pcInOut = addressOf(*r);
    t.framePointer = s.fp;
    counterInOut = VeskaVirtualMachine::kMaxInstructionsPerRun + 1 - left;
    return stop;
}

} // namespace

namespace {

// Runs the instruction at pc on the generic path: its operands resolved and
// checked in full, then the operation. Gives the next address; a result other
// than eProcessTickIdle ends the run.
[[gnu::noinline]] EProcessTickResult runInstruction(SDecoded& decoded, int slot, int32_t pc, int32_t& next,
                                                    String& error) {
    using VM = VeskaVirtualMachine;
    VeskaThread& t = VM::threadList[slot];
    const int32_t handle = t.handle;
    const uint16_t* const words = VM::code;
    if (decoded.handler == kHandlerNone) decoded.decode(words, pc);
    const uint16_t instruction = words[pc];
    const int op = instruction & 0x7F;
    const int destMode = instruction >> 7 & 7;
    uint8_t *d, *a, *b;
    // Only LEA and CALL ask whether a source operand is a valid address; an
    // instruction that passed its checks has only valid ones.
    bool aValid = true, bValid = true;
    if (decoded.handler != kHandlerChecked && (d = decoded.place(0, t, workDest)) &&
        (a = decoded.place(1, t, workSrc1)) && (b = decoded.place(2, t, workSrc2))) {
        next = pc + decoded.length;
    } else {
        SOperand dest{}, src1{}, src2{};
        const EProcessTickResult r = resolveAndCheck(words, pc, t, dest, src1, src2, next, error);
        if (r != eProcessTickIdle) return r;
        d = dest.p;
        a = src1.p;
        b = src2.p;
        aValid = src1.valid;
        bValid = src2.valid;
    }

    // A write into the code memory through an address (twelve bytes at most)
    // changes code like any other write of it.
    if (kOperandChecks[op] & kWritesDest) {
        const int64_t offset =
            static_cast<int64_t>(reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(words));
        if (offset > -12 && offset < int64_t{VM::kCodeWords} * 2) [[unlikely]]
            forgetDecodedCode(static_cast<int>((offset + 12) / 2) - 6, 7);
    }

    // A taken branch leaves its target here.
    bool branched = false;
    int64_t branchTarget = 0;

    switch (static_cast<EVeskaOpcode>(op)) {
    case EVeskaOpcode::RET: {
        const int32_t fp = t.framePointer;
        if (fp < 0 || fp > VeskaThread::kStackSize - 8)
            return fail(error, eProcessTickStackOverflow, fp < 0 ? "Stack underflow" : "Stack overflow");
        const int32_t returnAddress = loadInt(t.stack + fp);
        if (returnAddress < 0) {
            VM::killThread(slot);
            return eProcessTickFinished;
        }
        t.framePointer = loadInt(t.stack + fp + 4);
        next = returnAddress;
        break;
    }
    case EVeskaOpcode::ENTER: {
        const int64_t top = static_cast<int64_t>(t.framePointer) + loadInt(d);
        if (top >= VeskaThread::kFrameLimit) return fail(error, eProcessTickStackOverflow, "Stack overflow");
        if (top < 0) return fail(error, eProcessTickStackOverflow, "Stack underflow");
        break;
    }
    case EVeskaOpcode::DTR:
    case EVeskaOpcode::DTRSTR: {
        const bool isString = op == static_cast<int>(EVeskaOpcode::DTRSTR);
        if (isString) stringAt(d).empty();
        VeskaDestructorStackEntry* stack;
        int32_t* count;
        if (destMode == eVeskaModeAbsolute) {
            if (!t.program) break;
            stack = t.program->destructorStack;
            count = &t.program->destructorCount;
        } else {
            stack = t.destructorStack;
            count = &t.destructorCount;
        }
        if (*count == 0 || stack[*count - 1].address != toAddr32(d)) {
            if (destMode == eVeskaModeAbsolute) GTFO("Program %s destructor stack mismatch", t.program->name);
            GTFO("Thread destructor stack mismatch");
        }
        const VeskaDestructorStackEntry entry = stack[--*count];
        if (!isString) {
            VM::destructVariable(entry);
            if (VM::threadList[slot].handle != handle) return eProcessTickFinished;
        }
        break;
    }
    case EVeskaOpcode::TRY: {
        if (t.destructorCount > VeskaThread::kMaxDestructors - 2) GTFO("Thread destructor stack full.");
        const uint32_t handler = static_cast<uint32_t>(pc) + loadWord(d);
        t.destructorStack[t.destructorCount++] = {VeskaDestructorStackEntry::kHandlerMarker, handler};
        t.destructorStack[t.destructorCount++] = {VeskaDestructorStackEntry::kFrameMarker,
                                                  static_cast<uint32_t>(t.framePointer)};
        break;
    }
    case EVeskaOpcode::ENDTRY: {
        const uint32_t handler = static_cast<uint32_t>(pc) + loadWord(d);
        const int n = t.destructorCount;
        if (n < 2 || t.destructorStack[n - 1].address != VeskaDestructorStackEntry::kFrameMarker ||
            t.destructorStack[n - 1].destructor != static_cast<uint32_t>(t.framePointer) ||
            t.destructorStack[n - 2].address != VeskaDestructorStackEntry::kHandlerMarker ||
            t.destructorStack[n - 2].destructor != handler)
            GTFO("Thread destructor stack mismatch on ENDTRY");
        t.destructorCount -= 2;
        break;
    }
    case EVeskaOpcode::MOV:
        std::memmove(d, a, 4);
        break;
    case EVeskaOpcode::MOVV:
        std::memmove(d, a, 12);
        break;
    case EVeskaOpcode::MOVS:
        stringAt(d) = stringAt(a);
        break;
    case EVeskaOpcode::FTOI:
        storeInt(d, floatToInt(loadFloat(a)));
        break;
    case EVeskaOpcode::ITOF:
        storeFloat(d, static_cast<float>(loadInt(a)));
        break;
    case EVeskaOpcode::ITOS:
        stringAt(d).printf("%d", loadInt(a));
        break;
    case EVeskaOpcode::FTOS:
        stringAt(d).printf("%g", static_cast<double>(loadFloat(a)));
        break;
    case EVeskaOpcode::BTOS:
        stringAt(d) = veskaBool(a) ? "true" : "false";
        break;
    case EVeskaOpcode::VTOS:
        stringAt(d).printf("{%g, %g, %g}", static_cast<double>(loadFloat(a)),
                           static_cast<double>(loadFloat(a + 4)), static_cast<double>(loadFloat(a + 8)));
        break;
    case EVeskaOpcode::LEA:
        storeWord(d, aValid ? toAddr32(a) : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a)));
        break;

    case EVeskaOpcode::ADDI:
        storeInt(d, loadInt(a) + loadInt(b));
        break;
    case EVeskaOpcode::ADDF:
        storeFloat(d, loadFloat(a) + loadFloat(b));
        break;
    case EVeskaOpcode::ADDV: {
        const float x = loadFloat(a) + loadFloat(b), y = loadFloat(a + 4) + loadFloat(b + 4),
                    z = loadFloat(a + 8) + loadFloat(b + 8);
        storeFloat(d, x);
        storeFloat(d + 4, y);
        storeFloat(d + 8, z);
        break;
    }
    case EVeskaOpcode::ADDS: {
        const char* left = stringAt(a).c_str();
        FastString joined(left ? left : "");
        joined += stringAt(b).c_str();
        stringAt(d) = joined;
        break;
    }
    case EVeskaOpcode::SUBI:
        storeInt(d, loadInt(a) - loadInt(b));
        break;
    case EVeskaOpcode::SUBF:
        storeFloat(d, loadFloat(a) - loadFloat(b));
        break;
    case EVeskaOpcode::SUBV: {
        const float x = loadFloat(a) - loadFloat(b), y = loadFloat(a + 4) - loadFloat(b + 4),
                    z = loadFloat(a + 8) - loadFloat(b + 8);
        storeFloat(d, x);
        storeFloat(d + 4, y);
        storeFloat(d + 8, z);
        break;
    }
    case EVeskaOpcode::MULI:
        storeInt(d,
                 static_cast<int32_t>(static_cast<uint32_t>(loadInt(a)) * static_cast<uint32_t>(loadInt(b))));
        break;
    case EVeskaOpcode::MULF:
        storeFloat(d, loadFloat(a) * loadFloat(b));
        break;
    case EVeskaOpcode::MULVF:
        storeScaledVector(d, a, loadFloat(b));
        break;
    case EVeskaOpcode::DOTV: {
        float dot = loadFloat(a) * loadFloat(b) + loadFloat(a + 4) * loadFloat(b + 4);
        dot = dot + loadFloat(a + 8) * loadFloat(b + 8);
        storeFloat(d, dot);
        break;
    }
    case EVeskaOpcode::DIVI: {
        const int32_t x = loadInt(a), y = loadInt(b);
        if (y == 0) return fail(error, eProcessTickDivideByZero, "Divide by zero");
        // The most negative int divided by -1 stays itself (the quotient wraps).
        storeInt(d, y == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x / y);
        break;
    }
    case EVeskaOpcode::DIVF: {
        const float y = loadFloat(b);
        if (y == 0.0f) return fail(error, eProcessTickDivideByZero, "Divide by zero");
        storeFloat(d, loadFloat(a) / y);
        break;
    }
    case EVeskaOpcode::DIVVF: {
        const float y = loadFloat(b);
        if (y == 0.0f) return fail(error, eProcessTickDivideByZero, "Divide by zero");
        storeScaledVector(d, a, 1.0f / y);
        break;
    }
    case EVeskaOpcode::MODI: {
        const int32_t y = loadInt(b);
        if (y == 0) return fail(error, eProcessTickDivideByZero, "Divide by zero");
        storeInt(d, remainder(loadInt(a), y));
        break;
    }
    case EVeskaOpcode::MODF: {
        const float x = loadFloat(a), y = loadFloat(b);
        if (y == 0.0f) return fail(error, eProcessTickDivideByZero, "Divide by zero");
        const float q = std::floor(x / y);
        storeFloat(d, x - y * q);
        break;
    }

// Each comparison: its branch, its set operation and its condition.
#define VESKA_COMPARISONS(X)                                                                                 \
    X(JLTI, SLTI, loadInt(a) < loadInt(b))                                                                   \
    X(JLTF, SLTF, loadFloat(a) < loadFloat(b))                                                               \
    X(JLEI, SLEI, loadInt(a) <= loadInt(b))                                                                  \
    X(JLEF, SLEF, loadFloat(a) <= loadFloat(b))                                                              \
    X(JEQI, SEQI, loadInt(a) == loadInt(b))                                                                  \
    X(JEQF, SEQF, loadFloat(a) == loadFloat(b))                                                              \
    X(JEQV, SEQV, vectorsEqual(a, b))                                                                        \
    X(JEQS, SEQS, stringsEqual(a, b))                                                                        \
    X(JEQB, SEQB, veskaBool(a) == veskaBool(b))                                                              \
    X(JNEI, SNEI, loadInt(a) != loadInt(b))                                                                  \
    X(JNEF, SNEF, loadFloat(a) != loadFloat(b))                                                              \
    X(JNEV, SNEV, !vectorsEqual(a, b))                                                                       \
    X(JNES, SNES, !stringsEqual(a, b))                                                                       \
    X(JNEB, SNEB, veskaBool(a) != veskaBool(b))
#define VESKA_BRANCH(branch, set, condition)                                                                 \
    case EVeskaOpcode::branch:                                                                               \
        if (condition) {                                                                                     \
            branched = true;                                                                                 \
            branchTarget = static_cast<int64_t>(pc) + loadInt(d);                                            \
        }                                                                                                    \
        break;
#define VESKA_SET(branch, set, condition)                                                                    \
    case EVeskaOpcode::set:                                                                                  \
        storeInt(d, (condition) ? 1 : 0);                                                                    \
        break;
        VESKA_COMPARISONS(VESKA_BRANCH)
        VESKA_COMPARISONS(VESKA_SET)
#undef VESKA_BRANCH
#undef VESKA_SET
#undef VESKA_COMPARISONS

    case EVeskaOpcode::CALL: {
        const uint32_t function = loadWord(d);
        if (function == 0) return fail(error, eProcessTickInvalidPointer, "Call of NULL function");
        if (function < kFirstNativeAddress) {
            if (!aValid) return fail(error, eProcessTickInvalidPointer, "Invalid pointer in src1 operand");
            const int64_t fp = static_cast<int64_t>(t.framePointer) + loadInt(a);
            if (fp >= VeskaThread::kFrameLimit)
                return fail(error, eProcessTickStackOverflow, "Stack overflow calling VM function");
            if (fp < 0) return fail(error, eProcessTickStackOverflow, "Stack underflow calling VM function");
            storeInt(t.stack + fp, next);
            storeInt(t.stack + fp + 4, t.framePointer);
            t.framePointer = static_cast<int32_t>(fp);
            next = static_cast<int32_t>(function);
            break;
        }
        if (!VM::isNativeFunction(function)) {
            error.printf("Call of invalid native function 0x%X", function);
            return eProcessTickInvalidPointer;
        }
        if (!bValid) return fail(error, eProcessTickInvalidPointer, "Invalid pointer in src2 operand");
        const int32_t offset = loadInt(b);
        void* block = nullptr;
        if (offset >= 0) {
            const int64_t at = static_cast<int64_t>(t.framePointer) + offset;
            if (at >= VeskaThread::kFrameLimit)
                return fail(error, eProcessTickStackOverflow, "Stack overflow calling native function");
            block = t.stack + at;
        }
        VM::nativeFunctionExceptionCode = 0; // nothing stale is blamed on this call
        ++VM::nativeFunctionCallDepth;
        fromAddr32<void(void*)>(function)(block);
        --VM::nativeFunctionCallDepth;
        // A thread that killed itself ends its run here: its slot is free
        // (or already someone else's) and its frame gone.
        if (VM::threadList[slot].handle != handle) {
            VM::nativeFunctionExceptionCode = 0;
            VM::nativeFunctionExceptionMessage.empty();
            return eProcessTickFinished;
        }
        if (VM::nativeFunctionExceptionCode != 0) {
            const EProcessTickResult code = static_cast<EProcessTickResult>(VM::nativeFunctionExceptionCode);
            error = VM::nativeFunctionExceptionMessage;
            VM::nativeFunctionExceptionCode = 0;
            VM::nativeFunctionExceptionMessage.empty();
            return code;
        }
        break;
    }
    case EVeskaOpcode::CTR:
    case EVeskaOpcode::CTRSTR: {
        uint32_t destructor;
        if (op == static_cast<int>(EVeskaOpcode::CTRSTR)) {
            new (d) FastString;
            destructor = toAddr32(reinterpret_cast<const void*>(&stringDestructor));
        } else {
            destructor = loadWord(b);
            if (!isVmCodeAddress(destructor) && !VM::isNativeFunction(destructor)) {
                error.printf("Invalid destructor 0x%X", destructor);
                return eProcessTickInvalidPointer;
            }
        }
        const VeskaDestructorStackEntry entry{toAddr32(d), destructor};
        if (destMode == eVeskaModeAbsolute) {
            VeskaProgram* program = t.program;
            if (!program) break;
            if (program->destructorCount >= VeskaProgram::kMaxStaticDestructors)
                GTFO("Program %s destructor stack full.  Too many statically-allocated variables",
                     program->name);
            program->destructorStack[program->destructorCount++] = entry;
            break;
        }
        const int32_t owner = loadInt(a);
        VeskaThread* target = &t;
        if (owner != 0) {
            const int owning = VM::findThreadByHandle(owner);
            if (owning < 0) {
                error.printf("Invalid thread handle %d for CTR", owner);
                return eProcessTickThreadError;
            }
            target = &VM::threadList[owning];
        }
        if (target->destructorCount >= VeskaThread::kMaxDestructors) GTFO("Thread destructor stack full.");
        target->destructorStack[target->destructorCount++] = entry;
        break;
    }
    case EVeskaOpcode::CAST: {
        // The address comes from script data: only a live entity is asked
        // for its class.
        const uint32_t address = loadWord(a);
        CEntity* entity = isValidDataAddress(address)
                              ? CEntity::cast(CEntityHandleBase::findLiveEntity(address), loadInt(b))
                              : nullptr;
        storeWord(d, entity ? toAddr32(entity) : 0);
        break;
    }
    case EVeskaOpcode::ALLOCTHREAD: {
        FastString message;
        const int created = VM::createThread(loadInt(a), loadInt(b), t.program, message);
        if (created < 0) {
            error.printf("ALLOCTHREAD failed.  %s", message.c_str());
            return eProcessTickThreadError;
        }
        storeInt(d, VM::threadList[created].handle);
        storeWord(d + 4, toAddr32(VM::threadList[created].stack));
        break;
    }
    }

    if (branched) {
        if (branchTarget < 0 || branchTarget >= VM::kCodeWords) {
            error.printf("Invalid code address %lld", static_cast<long long>(branchTarget));
            return eProcessTickInvalidPointer;
        }
        next = static_cast<int32_t>(branchTarget);
    }
    return eProcessTickIdle;
}

} // namespace

void veska_detail::forgetDecodedCode(int first, int count) {
    if (count < 0) {
        if (!sDecodedUsed) return;
        for (SDecoded& decoded : sDecoded) decoded.handler = kHandlerNone;
        sDecodedUsed = false;
        return;
    }
    // An instruction is seven words at most: those that start up to six words
    // before the first one written may read it.
    const int begin = std::max(first - 6, 0);
    const int end = std::min(first + count, VeskaVirtualMachine::kCodeWords);
    for (int pc = begin; pc < end; ++pc) sDecoded[pc].handler = kHandlerNone;
}

EProcessTickResult VeskaVirtualMachine::processCurrentThread(String& error) {
    const int slot = currentThreadIndex;
    if (slot < 0) return eProcessTickIdle;
    VeskaThread& t = threadList[slot];
    if (t.timeSlice <= 0.0f || t.programCounter < 0) return eProcessTickIdle;
    // Between the store of the program counter after each instruction and the
    // next instruction nothing can change it (a run that kills its thread
    // returns), so it is carried along rather than read back.
    int32_t pc = t.programCounter;
    int counter = 0;

    for (;;) {
        switch (runFastStretch(t, pc, counter)) {
        case EStop::kBudgetSpent:
            return fail(error, eProcessTickInfiniteLoop, "Infinite loop.  (Missing idle() call?)");
        case EStop::kGeneric:
            break;
        }
        if (pc >= kCodeWords) {
            error.printf("Invalid code address %d", pc);
            return eProcessTickInvalidPointer;
        }
        SDecoded& decoded = sDecoded[pc];
        if (decoded.handler == kHandlerNone) {
            decoded.decode(code, pc);
            // Its first run takes the path of every later one.
            if (decoded.handler >= kHandlerRET) continue;
        }
        int32_t next;
        const EProcessTickResult r = runInstruction(decoded, slot, pc, next, error);
        if (r != eProcessTickIdle) return r;
        t.programCounter = next;
        pc = next;
        if (++counter > kMaxInstructionsPerRun)
            return fail(error, eProcessTickInfiniteLoop, "Infinite loop.  (Missing idle() call?)");
        // Every path that stores a negative program counter has returned.
        if (t.timeSlice <= 0.0f) return eProcessTickIdle;
    }
}

void VeskaVirtualMachine::destructVariable(const VeskaDestructorStackEntry& entry) {
    if (entry.address >= VeskaDestructorStackEntry::kMarkerFirst) return;
    FastString message;
    if (isVmCodeAddress(entry.destructor)) {
        const int slot = createThread(static_cast<int>(entry.destructor), 4, nullptr, message);
        if (slot < 0) GTFO("VeskaProgram::destructVariable - can't create thread.  %s", message.c_str());
        storeWord(threadList[slot].stack, entry.address);
        const int32_t handle = threadList[slot].handle;
        const EProcessTickResult result = processThreadSynchronously(slot, message);
        if (threadList[slot].handle == handle) killThread(slot);
        if (result == eProcessTickIdle)
            GTFO("VeskaProgram::destructVariable - thread didn't finish immediately, and entered idle "
                 "state??");
        if (result < 0)
            GTFO("VeskaProgram::destructVariable - thread didn't complete successfully.  %s",
                 message.c_str());
        return;
    }
    uint32_t block = entry.address;
    if (callNativeFunction(entry.destructor, &block, message) != 0)
        gOutStreamDebug.printf("Destructor raised an exception: %s\n", message.c_str());
}

EProcessTickResult VeskaVirtualMachine::callNativeFunction(uint32_t function, void* argumentBlock,
                                                           String& error) {
    if (!isNativeFunction(function)) {
        error.printf("Call of invalid native function 0x%X", function);
        return eProcessTickInvalidPointer;
    }
    nativeFunctionExceptionCode = 0;
    ++nativeFunctionCallDepth;
    fromAddr32<void(void*)>(function)(argumentBlock);
    --nativeFunctionCallDepth;
    const EProcessTickResult code = static_cast<EProcessTickResult>(nativeFunctionExceptionCode);
    if (code != 0) error = nativeFunctionExceptionMessage;
    nativeFunctionExceptionCode = 0;
    nativeFunctionExceptionMessage.empty();
    return code;
}

void stringDestructor(void* argumentBlock) {
    const uint32_t address = loadWord(argumentBlock);
    if (address) stringAt(fromAddr32<uint8_t>(address)).empty();
}
