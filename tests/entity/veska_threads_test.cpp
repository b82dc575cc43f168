// Script threads: slots and handles, the per-frame schedule and its order, idle,
// synchronous runs and their nesting, the failure report and call stacks.

#include <gtest/gtest.h>

#include "core/qestream.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "entity/veska_globals.h"
#include "tests/support/veska_assembler.h"

#include <cstring>
#include <string>
#include <vector>

namespace entity_veska_threads_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// Fixture for the tests below. Each one assembles a small program, creates threads in it by
// exported function name, drives them and then reads the script's variables or the thread slots
// back.
class VeskaThreads : public VeskaTestVM {
protected:
    void SetUp() override {
        // The base set-up comes first; the globals are set up before any test loads a program,
        // since IdleResumesNextTickWithTheNewSlice looks up gTimeSlice by name.
        VeskaTestVM::SetUp();
        VeskaGlobals::initClass();
    }
};

// Appends "a.op(ADDI var, var, 1)" and an idle call: one step of a counting loop.
void countAndIdle(A& a, int counter) {
    a.op(Op::ADDI, A::var(counter), A::var(counter), A::one());
    // The last operand is -1 because idle() takes and returns nothing. Natives with a result and
    // an argument are given 16 instead, as in AThreadThatKillsItselfEndsItsRun.
    a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
}

TEST_F(VeskaThreads, CreationFillsTheFirstFrame) {
    A a("p");
    a.function("void f(int,int)");
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    // The 8 bytes are the argument block for the two ints. It lies at the bottom of the stack, so
    // the first frame starts right after it, at offset 8.
    const int slot = VM::createThread("void f(int,int)", 8, p, error);
    ASSERT_EQ(slot, 0);
    const VeskaThread& t = VM::threadList[slot];
    EXPECT_EQ(t.framePointer, 8);
    int32_t words[4];
    std::memcpy(words, t.stack, sizeof(words));
    // Words 0 and 1 are the arguments, zeroed until the creator fills them in. Words 2 and 3 are
    // the frame's own pair, return address and caller's frame; -1 in both means that nobody called
    // this function.
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], -1);
    EXPECT_EQ(words[3], -1);
    EXPECT_EQ(t.timeSlice, 0.0f);
    EXPECT_EQ(t.program, p);
    EXPECT_EQ(t.function, VM::findExport("void f(int,int)")->value);
    EXPECT_GT(t.handle, 0);
    EXPECT_EQ(VM::findThreadByHandle(t.handle), slot);
    // Free slots hold handle 0, which names no thread.
    EXPECT_EQ(VM::findThreadByHandle(0), -1);

    // Each way a creation can fail: an unknown name, an export that is a variable, and an argument
    // block that is too large or negative. All return -1 and leave the reason in error.
    const struct {
        const char* name;
        int bytes;
        const char* message;
    } failures[] = {
        {"void g()", 0, "'void g()' not found"},
        {"float kHugeFloat", 0, "'float kHugeFloat' is not a VM function"},
        {"void f(int,int)", 4080, "Thread argument block of 4080 bytes does not fit in the stack"},
        {"void f(int,int)", -4, "Thread argument block of -4 bytes does not fit in the stack"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(VM::createThread(f.name, f.bytes, p, error), -1) << f.name;
        EXPECT_STREQ(error.c_str(), f.message);
    }
    // One byte less than the refused 4080, so this pins the exact limit. It also takes a second
    // slot.
    EXPECT_GE(VM::createThread("void f(int,int)", 4079, p, error), 0);

    // The 19th thread has no slot.
    while (VM::createThread("void f(int,int)", 0, p, error) >= 0) {}
    EXPECT_STREQ(error.c_str(),
                 "Too many threads already active.  (See debug output for list of active threads)");
    // Two threads existed before the loop, which filled the rest. The count of 18 also shows that
    // the failed creations above left no slot occupied.
    int running = 0;
    for (int i = 0; i < VM::kMaxThreads; ++i) running += VM::threadList[i].isRunning();
    EXPECT_EQ(running, 18);
    // Handles are never reused.
    const int last = VM::threadList[17].handle;
    // Slot 3 is now the only free one, so the next thread must land there. Its handle still
    // continues from the newest one, so an old handle to slot 3 can't find the new thread.
    VM::killThread(3);
    EXPECT_EQ(VM::threadList[VM::createThread("void f(int,int)", 0, p, error)].handle, last + 1);
}

TEST_F(VeskaThreads, EachTickRunsThreadsInSlotOrderUntilTheyIdle) {
    A a("p");
    const int order = a.variable(4 * 16), next = a.variable(4);
    // Emits code that appends id to the order array: frame 16 holds the byte offset next * 4 and
    // frame 20 the address of the element. With next at 3, the id is stored 12 bytes into the
    // array.
    const auto step = [&](int id) {
        // order[next++] = id
        a.op(Op::MULI, A::frame(16), A::var(next), A::imm16(4));
        a.op(Op::LEA, A::frame(20), A::var(order));
        a.op(Op::ADDI, A::frame(20), A::frame(20), A::frame(16));
        a.op(Op::MOV, A::indirect(20, 0), A::imm16(static_cast<int16_t>(id)));
        a.op(Op::ADDI, A::var(next), A::var(next), A::one());
    };
    for (int id = 1; id <= 2; ++id) {
        const int loop = a.newLabel();
        a.function(id == 1 ? "void one()" : "void two()");
        a.bind(loop);
        // Two marks per pass, id and id * 10, show that a thread runs on to its idle() before the
        // next slot gets its turn; interleaved threads would give 1, 2, 10, 20.
        step(id);
        step(id * 10);
        a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
        // Both operands are empty and so compare equal, which makes this an unconditional jump
        // back to the loop's start.
        a.op(Op::JEQI, A::to(loop), A::none(), A::none());
    }
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    ASSERT_EQ(VM::createThread("void one()", 0, p, error), 0);
    ASSERT_EQ(VM::createThread("void two()", 0, p, error), 1);
    for (int tick = 0; tick < 2; ++tick) {
        VM::beginTick(0.5f);
        // Outside a thread's run the global points at the zero slice, not at the 0.5 just handed
        // out.
        EXPECT_EQ(gTimeSlice.get(), &VM::zeroTimeSlice);
        EXPECT_EQ(VM::processTick(error), eProcessTickIdle);
    }
    const int32_t expected[] = {1, 10, 2, 20, 1, 10, 2, 20};
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(next)), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(order) + 4 * i), expected[i]) << i;
}

TEST_F(VeskaThreads, IdleResumesNextTickWithTheNewSlice) {
    A a("p");
    const int counter = a.variable(4), slice = a.variable(4);
    const int loop = a.newLabel();
    a.function("void main()");
    a.bind(loop);
    // slice = *gTimeSlice, then count and idle.
    a.op(Op::MOV, A::frame(16), A::global("@float gTimeSlice"));
    // The global holds a pointer, so the value takes two steps: the pointer goes to frame 16, then
    // the float is read through it.
    a.op(Op::MOV, A::var(slice), A::indirect(16, 0));
    countAndIdle(a, counter);
    a.op(Op::JEQI, A::to(loop), A::none(), A::none());
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    const int slot = VM::createThread("void main()", 0, p, error);
    // Created during a tick: nothing runs until the next one.
    EXPECT_EQ(VM::processTick(error), eProcessTickIdle);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(counter)), 0);
    const float slices[] = {0.25f, 0.125f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        VM::beginTick(slices[i]);
        EXPECT_EQ(VM::processTick(error), eProcessTickIdle);
        // One pass per tick: the thread continues after its idle() call, jumps back and stops at
        // the next idle(), so the counter reads 1, 2, 3.
        EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(counter)), i + 1);
        EXPECT_EQ(veskaData<float>(p, a.offsetOf(slice)), slices[i]);
        // Running uses up the thread's slice. It stays at zero until the next beginTick, which is
        // what keeps a thread from running twice in a tick.
        EXPECT_EQ(VM::threadList[slot].timeSlice, 0.0f);
    }
    // A synchronous run reports the idle.
    EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickIdle);
    EXPECT_STREQ(error.c_str(), "Thread did not complete immediately, idle() was called.");
}

TEST_F(VeskaThreads, AFailedThreadIsReportedOnceWithItsLineAndOthersWait) {
    // Must exist before the tick, as the failure report is checked in its fields as well as in
    // error.
    CGameBase game;
    A a("p");
    const int counter = a.variable(4);
    a.function("void bad()");
    a.op(Op::CALL, A::fn("void deeper()"), A::imm16(8), A::none());
    a.op(Op::RET);
    // Taken after the RET of bad(), so it is the offset of the first instruction of deeper(), the
    // division that fails.
    const int failing = a.here();
    a.function("void deeper()");
    // The empty operand reads as zero, so this divides 1 by 0.
    a.op(Op::DIVI, A::frame(8), A::one(), A::none());
    a.op(Op::RET);
    const int loop = a.newLabel();
    a.function("void good()");
    a.bind(loop);
    countAndIdle(a, counter);
    a.op(Op::JEQI, A::to(loop), A::none(), A::none());
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    ASSERT_EQ(VM::createThread("void bad()", 0, p, error), 0);
    ASSERT_EQ(VM::createThread("void good()", 0, p, error), 1);
    VM::beginTick(1.0f);
    EXPECT_EQ(VM::processTick(error), eProcessTickDivideByZero);
    // The report is the message plus one line for the innermost frame: the failing instruction's
    // address in hex and the program's name. The caller, bad(), isn't listed.
    const std::string expected =
        "Divide by zero\n" + std::string(FastStringf("%04X: p", p->codeAddress + failing));
    EXPECT_EQ(std::string(error.c_str()), expected);
    EXPECT_TRUE(game.scriptExceptionReported);
    EXPECT_EQ(std::string(game.scriptExceptionText.c_str()), expected);
    // The failed thread stays selected for its caller to kill; slot 1 has not run.
    EXPECT_EQ(VM::currentThreadIndex, 0);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(counter)), 0);
    // Without this the failed thread would keep its slot. Once it is gone, the next tick gets to
    // good(), which makes a single pass although it was also given a slice in the tick before.
    VM::killThread(VM::currentThreadIndex);
    VM::beginTick(1.0f);
    EXPECT_EQ(VM::processTick(error), eProcessTickIdle);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(counter)), 1);
}

// A native that runs another thread to its end from inside a run.
int gNestedSlot = -1;
// Starts at -2, which is no slot index, so the test can tell if the native never ran.
int gSelectedInside = -2;
void testRunNested_proxy(void*) {
    FastString error;
    // The outer thread is still in the middle of its CALL here. The selection is read only after
    // the nested run returns, when it must be the outer slot again.
    VM::processThreadSynchronously(gNestedSlot, error);
    gSelectedInside = VM::currentThreadIndex;
}

TEST_F(VeskaThreads, SynchronousRunsNestAndRestoreTheSelection) {
    VM::exportNativeFunction(nullptr, "void testRunNested()", testRunNested_proxy);
    A a("p");
    const int inner = a.variable(4), outer = a.variable(4);
    a.function("void outer()");
    a.op(Op::CALL, A::native("void testRunNested()"), A::none(), A::imm16(-1));
    // Runs after the nested thread has finished, so the 7 shows that the outer thread resumed at
    // its own next instruction.
    a.op(Op::ADDI, A::var(outer), A::var(outer), A::imm16(7));
    a.op(Op::RET);
    a.function("void inner()");
    a.op(Op::MOV, A::frame(16), A::imm16(99)); // uses the scratch words too
    a.op(Op::MOV, A::var(inner), A::frame(16));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    const int outerSlot = VM::createThread("void outer()", 0, p, error);
    gNestedSlot = VM::createThread("void inner()", 0, p, error);
    // Neither thread of this test is in slot 5, so finding 5 selected afterwards proves that the
    // outer run restored it.
    VM::selectThread(5);
    EXPECT_EQ(VM::processThreadSynchronously(outerSlot, error), eProcessTickFinished);
    EXPECT_EQ(gSelectedInside, outerSlot);
    EXPECT_EQ(VM::currentThreadIndex, 5);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(inner)), 99);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(outer)), 7);
    EXPECT_FALSE(VM::threadList[gNestedSlot].isRunning());
}

TEST_F(VeskaThreads, AThreadThatKillsItselfEndsItsRun) {
    A a("p");
    const int after = a.variable(4), handle = a.variable(4);
    a.function("void byHandle()");
    // The handle of the calling thread comes in as the argument.
    a.op(Op::MOV, A::frame(20), A::frame(-4));
    a.op(Op::CALL, A::native("bool killThreadByHandle(int)"), A::none(), A::imm16(16));
    a.op(Op::MOV, A::var(after), A::one()); // never runs
    a.op(Op::RET);
    a.function("void byFunction()");
    // The function passes itself, so the thread being killed is the one making the call.
    a.op(Op::MOV, A::frame(20), A::fn("void byFunction()"));
    a.op(Op::CALL, A::native("int killThreadByFunction((void()))"), A::none(), A::imm16(16));
    a.op(Op::MOV, A::var(after), A::one()); // never runs
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    for (const char* f : {"void byHandle()", "void byFunction()"}) {
        FastString error;
        const int slot = VM::createThread(f, 4, p, error);
        VeskaThread& t = VM::threadList[slot];
        // The handle exists only once the thread does, so it is written into the argument block
        // after creation and before the first tick.
        std::memcpy(t.stack, &t.handle, 4);
        setVeskaData(p, a.offsetOf(handle), t.handle);
        VM::beginTick(1.0f);
        // A thread that kills itself isn't a failure: the tick ends as idle, and the slot is free
        // with its handle back at 0.
        EXPECT_EQ(VM::processTick(error), eProcessTickIdle) << f;
        EXPECT_FALSE(t.isRunning()) << f;
        EXPECT_EQ(t.handle, 0) << f;
        EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(after)), 0) << f;
    }
}

TEST_F(VeskaThreads, CallStacksNeverReadPastTheStack) {
    A a("p");
    a.function("void main()");
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    const int slot = VM::createThread("void main()", 0, p, error);
    VeskaThread& t = VM::threadList[slot];
    Array<VeskaCallStackEntry> lines;
    // A frame pointer whose frame would end past the stack gives no line.
    t.framePointer = 4092;
    t.getCallStack(lines);
    EXPECT_EQ(lines.count, 0);
    // A frame that names itself as its caller stops at the longest possible stack.
    t.framePointer = 64;
    // A return address and the caller's frame offset. As the frame sits at 64 and names 64,
    // following the callers would never end.
    const int32_t frame[2] = {p->codeAddress, 64};
    std::memcpy(t.stack + 64, frame, 8);
    t.getCallStack(lines);
    // A frame takes at least 8 bytes, so a stack can't hold more than kStackSize / 8 of them; that
    // number is what ends the walk.
    EXPECT_EQ(lines.count, VeskaThread::kStackSize / 8);
    // Creating a thread doesn't select it, so there is no current thread to print until
    // selectThread below.
    EXPECT_FALSE(VM::printCallStackForCurrentThread(gOutStreamDebug));
    VM::selectThread(slot);
    EXPECT_TRUE(VM::printCallStackForCurrentThread(gOutStreamDebug));
}

} // namespace
} // namespace entity_veska_threads_test
