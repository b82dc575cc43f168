// The script VM's golden run: a fixed program (recursion, loops that idle, a
// second thread, integer, float and vector arithmetic) run for a fixed number
// of ticks; its data segment must hash to the recorded value.

#include <gtest/gtest.h>

#include "entity/veska.h"
#include "entity/veska_globals.h"
#include "tests/support/veska_assembler.h"

#include <cstdint>

namespace entity_veska_golden_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// FNV-1a over bytes.
uint32_t hashBytes(const uint8_t* p, int n) {
    // The unsigned 32-bit product wraps, which the algorithm relies on. With n of 0 the starting
    // value comes back unchanged. Bytes are taken in memory order, so the result depends on how
    // the host lays out integers and floats.
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void assembleGoldenProgram(A& a) {
    // results must stay the first variable: the test reads fib(k) at data offset 4 * k. Adding,
    // removing or reordering any variable moves bytes in the segment and so changes the recorded
    // hash.
    const int results = a.variable(4 * 10), i = a.variable(4), facc = a.variable(4), m = a.variable(4),
              v = a.variable(12), c = a.variable(12), ticks = a.variable(4);
    // Non-dyadic factors, so that each dot product rounds and a change in the
    // order of its sum shows in the accumulated float.
    const int w = a.variable(12), dots = a.variable(4);
    const int loop = a.newLabel(), workerLoop = a.newLabel(), base = a.newLabel();
    a.initFunction();
    a.op(Op::MOV, A::var(c), A::floatImm(1.0f));
    a.op(Op::MOV, A::var(c, 4), A::floatImm(2.0f));
    a.op(Op::MOV, A::var(c, 8), A::floatImm(-3.0f));
    a.op(Op::MOV, A::var(m), A::imm16(5));
    a.op(Op::MOV, A::var(w), A::floatImm(0.1f));
    a.op(Op::MOV, A::var(w, 4), A::floatImm(1.0f / 3.0f));
    a.op(Op::MOV, A::var(w, 8), A::floatImm(-0.7f));
    a.op(Op::RET);

    a.function("void main()");
    a.op(Op::MOV, A::frame(20), A::fn("void worker()"));
    a.op(Op::MOV, A::frame(24), A::none());
    a.op(Op::CALL, A::native("int beginThread((void()),bool)"), A::none(), A::imm16(16));
    a.bind(loop);
    // The argument goes to 12 and the callee's frame starts at 16, so fib sees it at -4 and leaves
    // its result at -8, which is offset 8 here.
    a.op(Op::MOV, A::frame(12), A::var(i));
    a.op(Op::CALL, A::fn("int fib(int)"), A::imm16(16), A::none());
    a.op(Op::LEA, A::frame(40), A::var(results));
    a.op(Op::MULI, A::frame(44), A::var(i), A::imm16(4));
    a.op(Op::ADDI, A::frame(40), A::frame(40), A::frame(44));
    a.op(Op::MOV, A::indirect(40, 0), A::frame(8));
    a.op(Op::ITOF, A::frame(48), A::var(i));
    a.op(Op::MULF, A::var(facc), A::var(facc), A::floatImm(1.5f));
    a.op(Op::ADDF, A::var(facc), A::var(facc), A::frame(48));
    a.op(Op::MODF, A::var(facc), A::var(facc), A::floatImm(37.0f));
    // A small recurrence that stays in range by MODI's non-negative remainder: in the first pass 5
    // * -7 + 0 is -35, and modulo 13 that gives 4, not -9.
    a.op(Op::MULI, A::var(m), A::var(m), A::imm16(-7));
    a.op(Op::ADDI, A::var(m), A::var(m), A::var(i));
    a.op(Op::MODI, A::var(m), A::var(m), A::imm16(13));
    a.op(Op::ADDI, A::var(i), A::var(i), A::one());
    a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
    a.op(Op::JLTI, A::to(loop), A::var(i), A::imm16(10));
    a.op(Op::RET);

    a.function("int fib(int)");
    a.op(Op::ENTER, A::imm16(40));
    a.op(Op::JLTI, A::to(base), A::frame(-4), A::imm16(2));
    a.op(Op::SUBI, A::frame(16), A::frame(-4), A::one());
    a.op(Op::CALL, A::fn("int fib(int)"), A::imm16(20), A::none());
    // The second call uses the same result slot at 12, so the first result is saved at 8 before it
    // is overwritten.
    a.op(Op::MOV, A::frame(8), A::frame(12));
    a.op(Op::SUBI, A::frame(16), A::frame(-4), A::imm16(2));
    a.op(Op::CALL, A::fn("int fib(int)"), A::imm16(20), A::none());
    a.op(Op::ADDI, A::frame(-8), A::frame(8), A::frame(12));
    a.op(Op::RET);
    a.bind(base);
    a.op(Op::MOV, A::frame(-8), A::frame(-4));
    a.op(Op::RET);

    a.function("void worker()");
    a.bind(workerLoop);
    // v starts at zero and becomes half of itself plus c. The first pass gives (1, 2, -3) with a
    // dot product of 14, the second (1.5, 3, -4.5) with 21, so ticks reads 14 and then 35.
    a.op(Op::MULVF, A::var(v), A::var(v), A::floatImm(0.5f));
    a.op(Op::ADDV, A::var(v), A::var(v), A::var(c));
    a.op(Op::DOTV, A::frame(8), A::var(v), A::var(c));
    a.op(Op::FTOI, A::frame(12), A::frame(8));
    a.op(Op::ADDI, A::var(ticks), A::var(ticks), A::frame(12));
    a.op(Op::DOTV, A::frame(8), A::var(v), A::var(w));
    a.op(Op::MULF, A::var(dots), A::var(dots), A::floatImm(1.1f));
    a.op(Op::ADDF, A::var(dots), A::var(dots), A::frame(8));
    a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
    a.op(Op::JEQI, A::to(workerLoop), A::none(), A::none());
}

TEST(VeskaGolden, FixedProgramFixedTicksGivesTheRecordedDataSegment) {
    VM::init();
    VeskaGlobals::initClass();
    A a("golden");
    assembleGoldenProgram(a);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    ASSERT_EQ(VM::createThread("void main()", 0, p, error), 0);
    // main idles once after each of its ten numbers, so the tenth tick computes fib(9) and the
    // eleventh leaves the loop and returns. The twelfth runs the worker alone, which is why slot 0
    // must have ended while slot 1 still runs.
    for (int tick = 0; tick < 12; ++tick) {
        VM::beginTick(1.0f / 30.0f);
        ASSERT_EQ(VM::processTick(error), eProcessTickIdle) << error.c_str();
    }
    // fib(0..9), as a readable check before the hash.
    const int32_t fib[10] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(veskaData<int32_t>(p, 4 * k), fib[k]) << k;
    EXPECT_FALSE(VM::threadList[0].isRunning());
    EXPECT_TRUE(VM::threadList[1].isRunning());
    EXPECT_EQ(hashBytes(p->getDataSegment(), p->dataSize), 181496270u);
    VM::kill();
}

} // namespace
} // namespace entity_veska_golden_test
