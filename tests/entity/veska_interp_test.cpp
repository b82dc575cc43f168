// The interpreter: every operation group, the addressing modes and their bound
// checks, calls and frames with VM and native callees, destructors, exception
// handlers, the instruction budget and each failure with its message.

#include <gtest/gtest.h>

#include "core/strutil.h"
#include "entity/entity.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "sdk/host.h"
#include "tests/support/veska_assembler.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace entity_veska_interp_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

using VeskaInterp = VeskaTestVM;

// Assembles "void main()" around a body, loads it and runs main once to its end.
struct SRun {
    // result starts as idle, so a run whose program failed to load does not pass for a finished
    // one.
    VeskaProgram* program = nullptr;
    EProcessTickResult result = eProcessTickIdle;
    FastString error;
};

// The callback runs after loading, when the data segment exists and the initialisation function
// has been run, and before main, so what it stores is what main reads. The program stays loaded on
// return because the caller still has to read its data; tests that loop over cases unload "p"
// themselves before assembling the next one.
SRun runMain(A& a, const std::function<void(VeskaProgram*)>& before = nullptr) {
    SRun run;
    run.program = loadVeskaProgramOrFail(a);
    if (!run.program) return run;
    if (before) before(run.program);
    run.result = runVeskaFunction("void main()", run.program, run.error);
    return run;
}

// One binary operation on three data variables of 12 bytes: r = x op y.
struct SBinary {
    // The assembler must stay the first member, since the variable numbers after it are
    // initialised through it. Each slot is 12 bytes wide so that one layout serves both scalars
    // and vectors.
    A a{"p"};
    int x = a.variable(12), y = a.variable(12), r = a.variable(12);
    SRun run;

    // xSize and ySize must not exceed the 12 bytes of a slot. They are passed separately because
    // operations such as MULVF pair a 12-byte vector with a 4-byte scalar. Operations with one
    // source still get a y, which they leave unused.
    SBinary(Op op, const void* xv, size_t xSize, const void* yv, size_t ySize) {
        a.function("void main()");
        a.op(op, A::var(r), A::var(x), A::var(y));
        a.op(Op::RET);
        run = runMain(a, [&](VeskaProgram* p) {
            std::memcpy(p->getDataSegment() + a.offsetOf(x), xv, xSize);
            std::memcpy(p->getDataSegment() + a.offsetOf(y), yv, ySize);
        });
    }
    template <typename T>
    T result() const {
        // Reads r as whatever type the operation writes, for example a float for DOTV although
        // both sources are vectors. It needs a loaded program, so it must be called before the
        // test unloads "p".
        return veskaData<T>(run.program, a.offsetOf(r));
    }
};

// Sums and products wrap in 32 bits: 0x10000 * 0x10001 is 0x100010000, of which 0x10000 remains.
// DIVI truncates toward zero, so -7 / 2 is -3, while MODI lifts a negative remainder: -7 by 3
// leaves -1 and becomes 2, and INT_MIN by 3 leaves -2 and becomes 1. Division of INT_MIN by -1 has
// no 32-bit answer and would be undefined in C++; the script must get INT_MIN, and remainder 0.
TEST_F(VeskaInterp, IntegerArithmetic) {
    const struct {
        Op op;
        int32_t x, y, r;
        EProcessTickResult result;
    } cases[] = {
        {Op::ADDI, 2, 3, 5, eProcessTickFinished},
        {Op::ADDI, INT_MAX, 1, INT_MIN, eProcessTickFinished},
        {Op::SUBI, 2, 3, -1, eProcessTickFinished},
        {Op::MULI, 0x10000, 0x10001, 0x10000, eProcessTickFinished},
        {Op::DIVI, -7, 2, -3, eProcessTickFinished},
        {Op::DIVI, INT_MIN, -1, INT_MIN, eProcessTickFinished},
        {Op::DIVI, 1, 0, 0, eProcessTickDivideByZero},
        {Op::MODI, -7, 3, 2, eProcessTickFinished},
        {Op::MODI, 7, 3, 1, eProcessTickFinished},
        {Op::MODI, 7, -3, 1, eProcessTickFinished},
        {Op::MODI, INT_MIN, 3, 1, eProcessTickFinished},
        {Op::MODI, INT_MIN, -1, 0, eProcessTickFinished},
        {Op::MODI, 7, 0, 0, eProcessTickDivideByZero},
    };
    for (const auto& c : cases) {
        SBinary b(c.op, &c.x, 4, &c.y, 4);
        EXPECT_EQ(b.run.result, c.result) << static_cast<int>(c.op) << " " << c.x << " " << c.y;
        if (c.result == eProcessTickFinished) {
            EXPECT_EQ(b.result<int32_t>(), c.r) << static_cast<int>(c.op) << " " << c.x << " " << c.y;
        } else {
            // The two failing rows, DIVI and MODI by zero, share this message, so the table
            // carries no text of its own.
            EXPECT_STREQ(b.run.error.c_str(), "Divide by zero");
        }
        VM::unloadProgramByName("p");
    }
}

// A divisor of -0.0 counts as zero and stops the thread rather than producing an infinity. MODF
// follows MODI in giving a non-negative remainder: -1 by 4 is 3. The operands were picked so that
// the results are exact in binary floating point, which allows comparison with ==.
TEST_F(VeskaInterp, FloatArithmeticAndConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Op op;
        float x, y, r;
        EProcessTickResult result;
    } cases[] = {
        {Op::ADDF, 1.5f, 2.25f, 3.75f, eProcessTickFinished},
        {Op::SUBF, 1.5f, 2.25f, -0.75f, eProcessTickFinished},
        {Op::MULF, 1.5f, -2.0f, -3.0f, eProcessTickFinished},
        {Op::DIVF, 1.0f, 4.0f, 0.25f, eProcessTickFinished},
        {Op::DIVF, 1.0f, -0.0f, 0.0f, eProcessTickDivideByZero},
        {Op::MODF, -1.0f, 4.0f, 3.0f, eProcessTickFinished},
        {Op::MODF, 5.5f, 2.0f, 1.5f, eProcessTickFinished},
        {Op::MODF, 1.0f, 0.0f, 0.0f, eProcessTickDivideByZero},
    };
    for (const auto& c : cases) {
        SBinary b(c.op, &c.x, 4, &c.y, 4);
        EXPECT_EQ(b.run.result, c.result) << static_cast<int>(c.op);
        if (c.result == eProcessTickFinished) {
            EXPECT_EQ(b.result<float>(), c.r) << static_cast<int>(c.op);
        }
        VM::unloadProgramByName("p");
    }

    // FTOI floors and saturates; ITOF converts.
    const struct {
        float in;
        int32_t out;
    } toInt[] = {{-0.5f, -1},
                 {2.9f, 2},
                 {-2.0f, -2},
                 {nan, INT_MIN},
                 {3e9f, INT_MAX},
                 {-3e9f, INT_MIN},
                 {2147483648.0f, INT_MAX},
                 {-2147483648.0f, INT_MIN}};
    for (const auto& c : toInt) {
        SBinary b(Op::FTOI, &c.in, 4, &c.in, 4);
        EXPECT_EQ(b.result<int32_t>(), c.out) << c.in;
        VM::unloadProgramByName("p");
    }
    const int32_t i = -7;
    SBinary itof(Op::ITOF, &i, 4, &i, 4);
    EXPECT_EQ(itof.result<float>(), -7.0f);
}

// MOVV takes its value from x alone, so its row expects u although y holds v. The scalar rows copy
// 4 bytes into y's 12-byte slot. The numbers divide and add exactly, so the components can be
// compared without a tolerance.
TEST_F(VeskaInterp, VectorArithmetic) {
    const CVector u(1.0f, 2.0f, 3.0f), v(4.0f, -5.0f, 0.5f);
    const float two = 2.0f, zero = 0.0f;
    struct SVectorCase {
        Op op;
        const void* y;
        size_t ySize;
        CVector r;
    };
    const SVectorCase cases[] = {
        {Op::ADDV, &v, 12, CVector(5.0f, -3.0f, 3.5f)},
        {Op::SUBV, &v, 12, CVector(-3.0f, 7.0f, 2.5f)},
        {Op::MULVF, &two, 4, CVector(2.0f, 4.0f, 6.0f)},
        {Op::DIVVF, &two, 4, CVector(0.5f, 1.0f, 1.5f)},
        {Op::MOVV, &v, 12, u},
    };
    for (const auto& c : cases) {
        SBinary b(c.op, &u, 12, c.y, c.ySize);
        const CVector r = b.result<CVector>();
        EXPECT_TRUE(r.x == c.r.x && r.y == c.r.y && r.z == c.r.z) << static_cast<int>(c.op);
        VM::unloadProgramByName("p");
    }
    SBinary dot(Op::DOTV, &u, 12, &v, 12);
    EXPECT_EQ(dot.result<float>(), 4.0f - 10.0f + 1.5f);
    VM::unloadProgramByName("p");
    // The scalar divisor sits in y, and a zero there must fail as a division by zero instead of
    // filling the vector with infinities.
    SBinary byZero(Op::DIVVF, &u, 12, &zero, 4);
    EXPECT_EQ(byZero.run.result, eProcessTickDivideByZero);
}

TEST_F(VeskaInterp, ComparisonsBranchesAndSets) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int32_t i1 = 1, i2 = 2;
    const float f1 = 1.0f, f2 = 2.0f;
    const CVector v1(1, 2, 3), v2(1, 2, 4);
    // Bools: only the low 8 bits count, so 0x100 is false and 2 is true.
    const int32_t bTrue = 2, bFalse = 0x100;
    // Each row drives a branch and the matching set operation with the same operands, so the two
    // families cannot drift apart. With a NaN operand the ordered tests and equality are false and
    // inequality is true, even against itself. v1 and v2 differ in z alone, which catches a
    // comparison that stops early. Bools compare by truth: 2 equals 1, since both have a nonzero
    // low byte.
    const struct {
        Op branch, set;
        const void* x;
        const void* y;
        size_t size;
        bool taken;
    } cases[] = {
        {Op::JLTI, Op::SLTI, &i1, &i2, 4, true},     {Op::JLTI, Op::SLTI, &i2, &i1, 4, false},
        {Op::JLEI, Op::SLEI, &i1, &i1, 4, true},     {Op::JLEI, Op::SLEI, &i2, &i1, 4, false},
        {Op::JEQI, Op::SEQI, &i1, &i1, 4, true},     {Op::JNEI, Op::SNEI, &i1, &i1, 4, false},
        {Op::JLTF, Op::SLTF, &f1, &f2, 4, true},     {Op::JLTF, Op::SLTF, &nan, &f2, 4, false},
        {Op::JLEF, Op::SLEF, &f1, &f1, 4, true},     {Op::JLEF, Op::SLEF, &f1, &nan, 4, false},
        {Op::JEQF, Op::SEQF, &nan, &nan, 4, false},  {Op::JNEF, Op::SNEF, &nan, &nan, 4, true},
        {Op::JEQF, Op::SEQF, &f2, &f2, 4, true},     {Op::JEQV, Op::SEQV, &v1, &v1, 12, true},
        {Op::JEQV, Op::SEQV, &v1, &v2, 12, false},   {Op::JNEV, Op::SNEV, &v1, &v2, 12, true},
        {Op::JEQB, Op::SEQB, &bTrue, &i1, 4, true},  {Op::JEQB, Op::SEQB, &bFalse, &i2, 4, false},
        {Op::JNEB, Op::SNEB, &bFalse, &i1, 4, true},
    };
    for (const auto& c : cases) {
        // The branch: r = 1 when taken.
        A a("p");
        const int x = a.variable(12), y = a.variable(12), r = a.variable(4), s = a.variable(4);
        const int taken = a.newLabel();
        a.function("void main()");
        // The set operation goes first because either way out of the branch returns. Both paths
        // write r, so a 0 there means the branch fell through and not that the code never ran.
        a.op(c.set, A::var(s), A::var(x), A::var(y));
        a.op(c.branch, A::to(taken), A::var(x), A::var(y));
        a.op(Op::MOV, A::var(r), A::imm16(0));
        a.op(Op::RET);
        a.bind(taken);
        a.op(Op::MOV, A::var(r), A::imm16(1));
        a.op(Op::RET);
        const SRun run = runMain(a, [&](VeskaProgram* p) {
            std::memcpy(p->getDataSegment() + a.offsetOf(x), c.x, c.size);
            std::memcpy(p->getDataSegment() + a.offsetOf(y), c.y, c.size);
            // The filler makes sure the set operation writes the whole word: storing a single byte
            // would leave 0x7701 or 0x7700 instead of 1 or 0.
            setVeskaData(p, a.offsetOf(s), 0x7777);
        });
        EXPECT_EQ(run.result, eProcessTickFinished);
        EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(r)), c.taken ? 1 : 0)
            << static_cast<int>(c.branch);
        EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(s)), c.taken ? 1 : 0) << static_cast<int>(c.set);
        VM::unloadProgramByName("p");
    }
}

TEST_F(VeskaInterp, StringOperations) {
    A a("p");
    const int abc = a.string("Abc"), other = a.string("aBC"), empty = a.string("");
    const int textless = a.variable(4), i = a.variable(4), f = a.variable(4), b = a.variable(4),
              v = a.variable(12);
    const int s1 = a.variable(4), s2 = a.variable(4), s3 = a.variable(4), s4 = a.variable(4),
              s5 = a.variable(4), s6 = a.variable(4), eq = a.variable(4), eqTextless = a.variable(4),
              eqEmpty = a.variable(4), branched = a.variable(4);
    const int yes = a.newLabel();
    a.function("void main()");
    // A string variable has to be constructed before an operation may assign to it. These
    // variables live in the data segment, so their destructors are registered with the program and
    // not with the thread, and they keep their text after main has returned for the checks below.
    for (const int s : {s1, s2, s3, s4, s5, s6}) a.op(Op::CTRSTR, A::var(s), A::none(), A::none());
    a.op(Op::ITOS, A::var(s1), A::var(i));
    a.op(Op::FTOS, A::var(s2), A::var(f));
    a.op(Op::BTOS, A::var(s3), A::var(b));
    a.op(Op::VTOS, A::var(s4), A::var(v));
    a.op(Op::ADDS, A::var(s5), A::str(abc), A::str(other));
    a.op(Op::MOVS, A::var(s6), A::str(abc));
    a.op(Op::SEQS, A::var(eq), A::str(abc), A::str(other));
    // A string without text, here a zero word in the data segment, equals the zero constant, but
    // the next line shows that it differs from the empty string "". Equality between texts ignores
    // case, which is why "Abc" and "aBC" match here and in the branch further on.
    a.op(Op::SEQS, A::var(eqTextless), A::var(textless), A::none());
    a.op(Op::SNES, A::var(eqEmpty), A::var(textless), A::str(empty));
    a.op(Op::JEQS, A::to(yes), A::var(s6), A::str(other));
    a.op(Op::RET);
    a.bind(yes);
    a.op(Op::MOV, A::var(branched), A::one());
    a.op(Op::RET);
    const SRun run = runMain(a, [&](VeskaProgram* p) {
        setVeskaData(p, a.offsetOf(i), -42);
        setVeskaData(p, a.offsetOf(f), 1.5f);
        setVeskaData(p, a.offsetOf(b), 1);
        setVeskaData(p, a.offsetOf(v), CVector(1.0f, 2.5f, -3.0f));
    });
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    const auto text = [&](int var) {
        return reinterpret_cast<String*>(run.program->getDataSegment() + a.offsetOf(var))->c_str();
    };
    EXPECT_STREQ(text(s1), "-42");
    EXPECT_STREQ(text(s2), "1.5");
    EXPECT_STREQ(text(s3), "true");
    EXPECT_STREQ(text(s4), "{1, 2.5, -3}");
    EXPECT_STREQ(text(s5), "AbcaBC");
    EXPECT_STREQ(text(s6), "Abc");
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(eq)), 1);
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(eqTextless)), 1);
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(eqEmpty)), 1);
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(branched)), 1);
    // The copy shares the constant's text.
    EXPECT_EQ(text(s6),
              reinterpret_cast<String*>(run.program->getDataSegment() + a.stringOffset(abc))->c_str());
    // Every string variable registered its destructor on the program's stack.
    EXPECT_EQ(run.program->destructorCount, 6);
    // The three references are the program's constant, the variable s6 and holder itself.
    // Unloading must release the first two, leaving 1; holder keeps the text alive so that the
    // count can still be read afterwards.
    const FastString holder(*reinterpret_cast<String*>(run.program->getDataSegment() + a.offsetOf(s6)));
    EXPECT_EQ(String::getFastRefCount(holder.c_str()), 3);
    VM::unloadProgramByName("p");
    EXPECT_EQ(String::getFastRefCount(holder.c_str()), 1);
}

// One MOV for each way of naming a source, stored side by side so that a wrong mode shows at its
// own index. For the indirect case LEA puts the address of x into frame offset 20, and the operand
// then adds 4 to reach the second word of x, where 4242 was placed before the run.
TEST_F(VeskaInterp, AddressingModes) {
    A a("p");
    const int x = a.variable(8);
    const int results = a.variable(4 * 9);
    const auto r = [&](int k) { return A::var(results, 4 * k); };
    a.function("void main()");
    // The frame: fp 0, locals from 8.
    a.op(Op::MOV, r(0), A::none());
    a.op(Op::MOV, r(1), A::one());
    a.op(Op::MOV, r(2), A::imm16(-5));
    a.op(Op::MOV, r(3), A::imm32(0x12345678));
    a.op(Op::MOV, A::frame(16), A::imm32(77));
    a.op(Op::MOV, r(4), A::frame(16));
    a.op(Op::MOV, r(5), A::frame32(16));
    a.op(Op::LEA, A::frame(20), A::var(x));
    a.op(Op::MOV, r(6), A::indirect(20, 4));
    a.op(Op::MOV, r(7), A::global("float kHugeFloat"));
    // 0x4D91: ADDI with dest and src1 in mode 3 and src2 in mode 2, four words.
    const int addi = a.here();
    // Written by hand so that the encoding is checked without the assembler's help. The low seven
    // bits, 0x11, are the opcode, and the three groups of three bits above them read 3, 3 and 2
    // for dest, src1 and src2. The operand words follow in that order, so this adds 1 to the 77 at
    // frame offset 16.
    a.raw({0x4D91, 16, 16, 1});
    EXPECT_EQ(a.here(), addi + 4);
    a.op(Op::MOV, r(8), A::frame(16));
    a.op(Op::RET);
    const SRun run = runMain(a, [&](VeskaProgram* p) { setVeskaData(p, a.offsetOf(x) + 4, 4242); });
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    const int32_t expected[] = {0, 1, -5, 0x12345678, 77, 77, 4242};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(results) + 4 * k), expected[k]) << k;
    EXPECT_EQ(veskaData<float>(run.program, a.offsetOf(results) + 28), 1e32f);
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(results) + 32), 78);
}

// The frame pointer is 0 here, so frame offsets equal stack offsets. The bound is tested against
// an operand's first byte: 4095 passes and 4096 does not. Pointers are accepted from 65,536 up to
// but not including 2^31, so null plus 4 fails where it is read or written, while LEA, which
// merely computes the address, succeeds. Frames have a tighter limit: ENTER may reach 4,079 but
// not 4,080.
TEST_F(VeskaInterp, OperandChecksAndStackBounds) {
    const struct {
        const char* what;
        Op op;
        A::Operand d, s1, s2;
        EProcessTickResult result;
        const char* message;
    } cases[] = {
        {"dest at 4096", Op::MOV, A::frame(4096), A::one(), A::none(), eProcessTickStackOverflow,
         "Stack overflow in dest operand"},
        {"dest at -4", Op::MOV, A::frame(-4), A::one(), A::none(), eProcessTickStackOverflow,
         "Stack underflow in dest operand"},
        {"src1 at 4096", Op::MOV, A::frame(8), A::frame32(4096), A::none(), eProcessTickStackOverflow,
         "Stack overflow in src1 operand"},
        {"src2 below the stack", Op::ADDI, A::frame(8), A::one(), A::indirect(-1, 0),
         eProcessTickStackOverflow, "Stack underflow in src2 operand"},
        {"last stack byte", Op::MOV, A::frame(4095), A::one(), A::none(), eProcessTickFinished, ""},
        {"indirect through null", Op::MOV, A::frame(8), A::indirect(16, 4), A::none(),
         eProcessTickInvalidPointer, "Invalid pointer in src1 operand"},
        {"absolute below 65,536", Op::MOV, A::absolute(0x100), A::one(), A::none(),
         eProcessTickInvalidPointer, "Invalid pointer in dest operand"},
        {"absolute above 2^31", Op::ADDI, A::frame(8), A::one(), A::absolute(0x80000000u),
         eProcessTickInvalidPointer, "Invalid pointer in src2 operand"},
        {"write to the zero constant", Op::MOV, A::none(), A::one(), A::none(), eProcessTickInvalidPointer,
         "Invalid pointer in dest operand"},
        {"write to an immediate", Op::ITOF, A::imm16(3), A::one(), A::none(), eProcessTickInvalidPointer,
         "Invalid pointer in dest operand"},
        {"address of the constant one", Op::LEA, A::frame(8), A::one(), A::none(), eProcessTickInvalidPointer,
         "Invalid pointer in src1 operand"},
        {"address through null is fine", Op::LEA, A::frame(8), A::indirect(16, 4), A::none(),
         eProcessTickFinished, ""},
        {"frame size reaching 4,080", Op::ENTER, A::imm16(4080), A::none(), A::none(),
         eProcessTickStackOverflow, "Stack overflow"},
        {"negative frame size", Op::ENTER, A::imm16(-4), A::none(), A::none(), eProcessTickStackOverflow,
         "Stack underflow"},
        {"frame size below 4,080", Op::ENTER, A::imm16(4079), A::none(), A::none(), eProcessTickFinished, ""},
    };
    for (const auto& c : cases) {
        A a("p");
        a.function("void main()");
        a.op(Op::MOV, A::frame(16), A::none()); // a null address for the indirect cases
        // Remembered as a word offset from the start of the program's code; adding codeAddress
        // after loading gives the absolute address.
        const int failing = a.here();
        a.op(c.op, c.d, c.s1, c.s2);
        a.op(Op::RET);
        VeskaProgram* p = loadVeskaProgramOrFail(a);
        ASSERT_NE(p, nullptr);
        FastString error;
        // The thread is made by hand instead of through runMain because its record has to be
        // looked at after the failure.
        const int slot = VM::createThread("void main()", 0, p, error);
        const EProcessTickResult result = VM::processThreadSynchronously(slot, error);
        EXPECT_EQ(result, c.result) << c.what;
        // The failure results are the negative values of the enumeration; finished and idle are
        // not, so this one test separates them and the message is compared only where there is
        // one.
        if (c.result < 0) {
            EXPECT_STREQ(error.c_str(), c.message) << c.what;
            // The failing instruction keeps the program counter.
            EXPECT_EQ(VM::threadList[slot].programCounter, p->codeAddress + failing) << c.what;
        }
        // A failed thread keeps its slot and its program counter, so it has to be killed before
        // its program is unloaded.
        VM::killThread(slot);
        VM::unloadProgramByName("p");
    }
}

TEST_F(VeskaInterp, InvalidOpcodes) {
    // The opcode field is seven bits wide, so 127 is the largest number it can hold. The raw word
    // has zero mode bits, which take no operand words, and the instruction is therefore complete
    // in itself.
    for (const int code : {2, 66, 127}) {
        A a("p");
        a.function("void main()");
        a.raw({static_cast<uint16_t>(code)});
        const SRun run = runMain(a);
        EXPECT_EQ(run.result, eProcessTickInvalidOpcode);
        EXPECT_STREQ(run.error.c_str(), FastStringf("Invalid opcode %d", code).c_str());
        VM::unloadProgramByName("p");
    }
}

// Code rewritten between runs, an operand word or the instruction word, runs
// as it now reads: nothing of an earlier run's reading of it is kept.
TEST_F(VeskaInterp, RewrittenCodeRunsAsItNowReads) {
    A a("p");
    const int r = a.variable(4);
    a.function("void main()");
    // The instruction's length matters to the rewrites below: word 0 is the instruction, words 1
    // and 2 the address of r, and word 3 the 16-bit immediate.
    const int mov = a.here();
    a.op(Op::MOV, A::var(r), A::imm16(5));
    a.op(Op::RET);
    SRun run = runMain(a);
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(r)), 5);
    const int at = run.program->codeAddress + mov;
    const uint16_t nine = 9;
    VM::writeCode(at + 3, &nine, 1); // after the instruction word and the two words of dest's address
    run.result = runVeskaFunction("void main()", run.program, run.error);
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(r)), 9);
    // Keeps the operand modes and replaces just the low seven bits. The operands still resolve as
    // before, so the failure comes from the opcode alone.
    const uint16_t invalid = static_cast<uint16_t>((VM::code[at] & ~0x7F) | 66);
    VM::writeCode(at, &invalid, 1);
    run.result = runVeskaFunction("void main()", run.program, run.error);
    EXPECT_EQ(run.result, eProcessTickInvalidOpcode);
    EXPECT_STREQ(run.error.c_str(), "Invalid opcode 66");
}

// An instruction keeps its decoding from one run to the next, while what its
// checks depend on at run time changes: the frame pointer its frame operand is
// counted from, a branch offset or a function value read from data. Each run
// passes or fails as the values it meets decide, with the message it always had.
TEST_F(VeskaInterp, DecodedInstructionsCheckRunTimeValuesOnEveryRun) {
    A a("p");
    const int offset = a.variable(4), function = a.variable(4), r = a.variable(4);
    a.function("void frame()");
    const int frameOp = a.here();
    // Offset 100 is within the stack while the frame pointer is 0, but with 4000 bytes of
    // arguments it lands on 4100, past the limit of 4096. The same decoded instruction must pass
    // in one run and fail in the next.
    a.op(Op::ADDI, A::frame(100), A::frame(100), A::one());
    a.op(Op::RET);
    a.function("void branch()");
    const int branchOp = a.here();
    // The offset counts from the branch's own first word. With a two-word address for its dest
    // operand the instruction is three words long, so an offset of 3 goes straight on to the RET
    // behind it.
    a.op(Op::JEQI, A::var(offset), A::none(), A::none());
    a.op(Op::RET);
    a.function("void call()");
    const int callOp = a.here();
    a.op(Op::CALL, A::var(function), A::imm16(16), A::none());
    a.op(Op::RET);
    a.function("void target()");
    a.op(Op::MOV, A::var(r), A::imm16(3));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    const int32_t target = VM::findExport("void target()")->value;
    const int base = p->codeAddress;
    // In the call rows 4064 + 16 reaches 4080, the limit for a callee's frame, although the
    // caller's own frame still fits. The last row repeats a good call after the bad ones, to show
    // that a failure leaves nothing behind in the decoding. The negative offset is worked out from
    // the load address so that the target is exactly -1.
    const struct {
        const char* function;
        int argumentBytes; // the first frame pointer
        int32_t offset, function_;
        EProcessTickResult result;
        std::string message;
        int failing; // the instruction that keeps the program counter
    } cases[] = {
        {"void frame()", 0, 3, target, eProcessTickFinished, "", 0},
        {"void frame()", 4000, 3, target, eProcessTickStackOverflow, "Stack overflow in dest operand",
         frameOp},
        {"void branch()", 0, 3, target, eProcessTickFinished, "", 0},
        {"void branch()", 0, 70000, target, eProcessTickInvalidPointer,
         "Invalid code address " + std::to_string(base + branchOp + 70000), branchOp},
        {"void branch()", 0, -(base + branchOp) - 1, target, eProcessTickInvalidPointer,
         "Invalid code address -1", branchOp},
        {"void call()", 0, 3, target, eProcessTickFinished, "", 0},
        {"void call()", 4064, 3, target, eProcessTickStackOverflow, "Stack overflow calling VM function",
         callOp},
        {"void call()", 0, 3, 0, eProcessTickInvalidPointer, "Call of NULL function", callOp},
        {"void call()", 0, 3, 0x20000, eProcessTickInvalidPointer, "Call of invalid native function 0x20000",
         callOp},
        {"void call()", 0, 3, target, eProcessTickFinished, "", 0},
    };
    for (const auto& c : cases) {
        // All three variables are set for each row, whether its function reads them or not, so
        // that no row depends on what the one before it left.
        setVeskaData(p, a.offsetOf(offset), c.offset);
        setVeskaData(p, a.offsetOf(function), c.function_);
        setVeskaData(p, a.offsetOf(r), 0);
        FastString error;
        const int slot = VM::createThread(c.function, c.argumentBytes, p, error);
        ASSERT_GE(slot, 0) << error.c_str();
        EXPECT_EQ(VM::processThreadSynchronously(slot, error), c.result)
            << c.function << " " << c.argumentBytes;
        if (c.result < 0) {
            EXPECT_EQ(std::string(error.c_str()), c.message) << c.function;
            EXPECT_EQ(VM::threadList[slot].programCounter, base + c.failing) << c.function;
            VM::killThread(slot);
        } else if (std::string(c.function) == "void call()") {
            EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(r)), 3);
        }
    }
}

// Every operand is resolved, and its stack bound checked, also where the
// operation does not use it.
TEST_F(VeskaInterp, UnusedOperandsAreResolvedToo) {
    const struct {
        Op op;
        A::Operand d, s1, s2;
        const char* message;
    } cases[] = {
        {Op::MOV, A::frame(8), A::one(), A::frame32(4096), "Stack overflow in src2 operand"},
        {Op::ENTER, A::imm16(0), A::frame32(-8), A::none(), "Stack underflow in src1 operand"},
        {Op::CALL, A::fn("void target()"), A::imm16(16), A::frame(-2), "Stack underflow in src2 operand"},
        {Op::JEQI, A::imm16(2), A::none(), A::frame32(5000), "Stack overflow in src2 operand"},
    };
    for (const auto& c : cases) {
        A a("p");
        a.function("void main()");
        a.op(c.op, c.d, c.s1, c.s2);
        a.op(Op::RET);
        a.function("void target()");
        a.op(Op::RET);
        const SRun run = runMain(a);
        EXPECT_EQ(run.result, eProcessTickStackOverflow) << c.message;
        EXPECT_STREQ(run.error.c_str(), c.message);
        VM::unloadProgramByName("p");
    }
}

// A rewritten word anywhere in an instruction, its last included, is read
// anew on the next run.
TEST_F(VeskaInterp, EveryWordOfARewrittenInstructionIsReadAnew) {
    A a("p");
    const int r = a.variable(4);
    a.function("void main()");
    const int addi = a.here();
    // Both sources are immediates, so the sum does not build on what r held and a second run shows
    // the new operand directly. The seven words are the instruction, two for the address of r, two
    // for 5 and two for 6, high half first.
    a.op(Op::ADDI, A::var(r), A::imm32(5), A::imm32(6)); // seven words
    a.op(Op::RET);
    SRun run = runMain(a);
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(r)), 11);
    const uint16_t eight = 8;
    // The old value 6 has a high half of zero, so replacing word 6 alone turns it into 8 and the
    // sum into 13.
    VM::writeCode(run.program->codeAddress + addi + 6, &eight, 1); // src2's low half
    run.result = runVeskaFunction("void main()", run.program, run.error);
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(r)), 13);
}

// An immediate is placed in its position's scratch word whichever way its
// instruction runs (the first run of an instruction and the later ones take
// different paths), even where the operation does not use it: the scratch
// word's address, which LEA gives for an immediate, reads the last one.
TEST_F(VeskaInterp, ImmediatesFillTheirScratchWords) {
    A a("p");
    const int x = a.variable(4), seen = a.variable(12);
    a.function("void main()");
    // Frame offset 8 now holds the address of src1's scratch word. The MOVs that read through it
    // have an indirect src1 and no immediate there, so reading does not disturb the word. The 7,
    // the 42 and the 99 are thus seen one after the other through a single pointer.
    a.op(Op::LEA, A::frame(8), A::imm16(7));
    a.op(Op::MOV, A::var(seen), A::indirect(8, 0));
    a.op(Op::ADDI, A::var(x), A::imm16(42), A::one());
    a.op(Op::MOV, A::var(seen, 4), A::indirect(8, 0));
    // ENTER does not use src1, yet the 99 must still land in the scratch word. Skipping the store
    // for unused immediates would leave 42 for the read that follows.
    a.op(Op::ENTER, A::imm16(0), A::imm32(99), A::none());
    a.op(Op::MOV, A::var(seen, 8), A::indirect(8, 0));
    a.op(Op::RET);
    SRun run = runMain(a);
    // The loop checks the run made before it, then runs main again for the next pass. The words in
    // seen are cleared in between, so the second pass cannot succeed on values left from the
    // first.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
        EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(x)), 43) << pass;
        const int32_t expected[] = {7, 42, 99};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(seen) + 4 * k), expected[k])
                << pass << " " << k;
            setVeskaData(run.program, a.offsetOf(seen) + 4 * k, 0);
        }
        run.result = runVeskaFunction("void main()", run.program, run.error);
    }
}

// A write through an absolute address reaches the running thread's own record
// like any other memory: the next instruction counts its frame operands from
// the frame pointer written there.
TEST_F(VeskaInterp, AFramePointerWrittenThroughMemoryTakesEffectAtOnce) {
    A a("p");
    const int r = a.variable(4);
    a.function("void main()");
    const int write = a.here();
    // The placeholder is given as a full 32-bit address, so the operand already has the two words
    // that are overwritten once the thread's record is known.
    a.op(Op::MOV, A::absolute(0x10000), A::imm16(100)); // the address is patched below
    a.op(Op::MOV, A::var(r), A::frame(8));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    // Twice: an instruction's first run and its later ones take different paths.
    for (int pass = 0; pass < 2; ++pass) {
        FastString error;
        const int slot = VM::createThread("void main()", 0, p, error);
        ASSERT_GE(slot, 0) << error.c_str();
        VeskaThread& t = VM::threadList[slot];
        const uint32_t address = toAddr32(&t.framePointer);
        // An address takes two code words, high half first. It can be filled in only after
        // createThread, because it points into that particular thread's record.
        const uint16_t words[2] = {static_cast<uint16_t>(address >> 16), static_cast<uint16_t>(address)};
        VM::writeCode(p->codeAddress + write + 1, words, 2);
        const int32_t marker = -1, value = 1234 + pass;
        // After the write the frame starts at stack offset 100, so the MOV reads offset 108 and
        // RET takes its return address from offset 100. Without the -1 planted there, the thread
        // would go on at whatever number lay in that place instead of ending.
        std::memcpy(t.stack + 100, &marker, 4); // the return address that ends the thread
        std::memcpy(t.stack + 108, &value, 4);
        EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickFinished) << error.c_str();
        EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(r)), 1234 + pass);
    }
}

// A thread record read or written through an absolute address is the one the
// interpreter runs: the program counter read there is the reading
// instruction's, and a time slice used up there ends the run after that
// instruction, where the next run resumes.
TEST_F(VeskaInterp, AThreadRecordReachedThroughMemoryIsCurrent) {
    enum EField { kProgramCounter, kTimeSlice };
    // Reading the program counter and using up the time slice are the two directions of the same
    // rule: what the interpreter holds must be in the record before an instruction can read it,
    // and what an instruction writes there must be noticed before the next one runs.
    for (const EField field : {kProgramCounter, kTimeSlice}) {
        A a("p");
        const int n = a.variable(4), seen = a.variable(4), after = a.variable(4);
        a.function("void main()");
        a.op(Op::ADDI, A::var(n), A::var(n), A::one());
        a.op(Op::ADDI, A::var(n), A::var(n), A::one());
        const int access = a.here();
        if (field == kProgramCounter)
            a.op(Op::MOV, A::var(seen), A::absolute(0x10000)); // the address is patched below
        else
            a.op(Op::MOV, A::absolute(0x10000), A::none()); // a float 0.0
        const int resume = a.here();
        a.op(Op::ADDI, A::var(after), A::var(after), A::one());
        a.op(Op::RET);
        VeskaProgram* p = loadVeskaProgramOrFail(a);
        ASSERT_NE(p, nullptr);
        // Twice: an instruction's first run and its later ones take different paths.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(testing::Message() << "field " << field << " pass " << pass);
            FastString error;
            const int slot = VM::createThread("void main()", 0, p, error);
            ASSERT_GE(slot, 0) << error.c_str();
            VeskaThread& t = VM::threadList[slot];
            const uint32_t address =
                toAddr32(field == kProgramCounter ? static_cast<void*>(&t.programCounter) : &t.timeSlice);
            const uint16_t words[2] = {static_cast<uint16_t>(address >> 16), static_cast<uint16_t>(address)};
            // Where the address is the source it follows the instruction word and the two words of
            // seen's address, hence 3; where it is the destination it comes right after the
            // instruction word, hence 1.
            VM::writeCode(p->codeAddress + access + (field == kProgramCounter ? 3 : 1), words, 2);
            setVeskaData(p, a.offsetOf(after), 0);
            const EProcessTickResult result = VM::processThreadSynchronously(slot, error);
            if (field == kProgramCounter) {
                EXPECT_EQ(result, eProcessTickFinished) << error.c_str();
                EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(seen)), p->codeAddress + access);
                EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(after)), 1);
                continue;
            }
            // An exhausted slice is not a failure: the run ends as idle with the program counter
            // on the next instruction. The two additions before it have been done, and since n is
            // not reset between passes it reads 2 and then 4, while after stays 0.
            EXPECT_EQ(result, eProcessTickIdle);
            EXPECT_EQ(t.programCounter, p->codeAddress + resume);
            EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(after)), 0);
            EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(n)), 2 * (pass + 1));
            // This thread is merely idle and would otherwise still be in the list when the next
            // pass starts and when the program is unloaded.
            VM::killThread(slot);
        }
        VM::unloadProgramByName("p");
    }
}

// A script that writes into the code memory through an address, absolute or
// indirect, changes the code as any other write of it does: the instruction it
// rewrote, run before, runs as it now reads.
TEST_F(VeskaInterp, CodeWrittenByAScriptRunsAsItNowReads) {
    for (const bool indirect : {false, true}) {
        SCOPED_TRACE(indirect ? "indirect" : "absolute");
        A a("p");
        const int r = a.variable(4);
        a.function("void main()");
        const int target = a.here();
        // The instruction comes before the one that rewrites it, so within the first run it has
        // already been executed, and decoded, with 5 when its operand changes. That order is what
        // makes a stale decoding visible in the second run.
        a.op(Op::MOV, A::var(r), A::imm32(5));
        const int write = a.here();
        // The four bytes after target's dest words: its immediate, high half
        // first, so the host's int 0x00090000 reads 9. The address is patched
        // below.
        if (indirect) {
            a.op(Op::MOV, A::frame(8), A::imm32(0x10000));
            a.op(Op::MOV, A::indirect(8, 0), A::imm32(0x00090000));
        } else {
            a.op(Op::MOV, A::absolute(0x10000), A::imm32(0x00090000));
        }
        a.op(Op::RET);
        VeskaProgram* p = loadVeskaProgramOrFail(a);
        ASSERT_NE(p, nullptr);
        // Word 3 of target is the high half of its immediate, so the four bytes written cover both
        // halves. The new 9 ends up in word 4, which is checked below before the second run.
        const uint32_t address = toAddr32(VM::code + p->codeAddress + target + 3);
        const uint16_t words[2] = {static_cast<uint16_t>(address >> 16), static_cast<uint16_t>(address)};
        // In the indirect form the address is the immediate of a MOV into the frame, whose short
        // frame offset takes one word, so the immediate starts at word 2. In the absolute form it
        // is the destination and starts at word 1.
        VM::writeCode(p->codeAddress + write + (indirect ? 2 : 1), words, 2);
        FastString error;
        ASSERT_EQ(runVeskaFunction("void main()", p, error), eProcessTickFinished) << error.c_str();
        EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(r)), 5);
        EXPECT_EQ(VM::code[p->codeAddress + target + 4], 9);
        ASSERT_EQ(runVeskaFunction("void main()", p, error), eProcessTickFinished) << error.c_str();
        EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(r)), 9);
        VM::unloadProgramByName("p");
    }
}

TEST_F(VeskaInterp, CodeAddressesStayInsideTheCodeMemory) {
    // An instruction in the last word whose operand words would follow it.
    const uint16_t mov = makeVeskaInstruction(Op::MOV, eVeskaModeFrame16, eVeskaModeImmediate32, 0);
    // The frame offset and the 32-bit immediate would need three more words, but this is address
    // 65535, the last one. The error names the instruction itself and not the first word missing
    // after it. No program owns this address, so the thread is created from a plain number with a
    // null program.
    VM::writeCode(VM::kCodeWords - 1, &mov, 1);
    FastString error;
    int slot = VM::createThread(VM::kCodeWords - 1, 0, nullptr, error);
    EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickInvalidPointer);
    EXPECT_STREQ(error.c_str(), "Invalid code address 65535");
    VM::killThread(slot);
    // Branches and returns outside it.
    A a("p");
    a.function("void far()");
    a.op(Op::JEQI, A::imm32(70000), A::none(), A::none());
    a.function("void back()");
    a.op(Op::JEQI, A::imm32(-70000), A::none(), A::none());
    a.function("void returnFar()");
    // Frame offset 0 holds the return address, so overwriting it steers the RET. Unlike a branch
    // offset this is an absolute address, and the expected message below therefore leaves out the
    // start of the function for this case.
    a.op(Op::MOV, A::frame(0), A::imm32(70000));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    const struct {
        const char* function;
        long long target;
    } cases[] = {{"void far()", 70000}, {"void back()", -70000}, {"void returnFar()", 70000}};
    for (const auto& c : cases) {
        slot = VM::createThread(c.function, 0, p, error);
        const int start = VM::threadList[slot].programCounter;
        EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickInvalidPointer) << c.function;
        // Computed in 64 bits like the table's targets. For the two branches the offset is added
        // to the address where the function starts, since the branch is its first instruction;
        // "void back()" must come out negative, because no code address reaches 70000.
        const long long target =
            c.target == 70000 && std::string(c.function) == "void returnFar()" ? 70000 : start + c.target;
        EXPECT_EQ(std::string(error.c_str()), "Invalid code address " + std::to_string(target)) << c.function;
        VM::killThread(slot);
    }
}

// A new start of the machine forgets every decoding the last one made, also
// of code written outside any program, which nothing unloads: its code memory
// is all zero words again, each a return.
TEST_F(VeskaInterp, ARestartForgetsEveryDecoding) {
    A a("p");
    a.function("void spin()");
    const int jump = a.here();
    a.op(Op::JEQI, A::imm32(0), A::none(), A::none()); // to itself
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    // The jump, copied outside the program.
    const int at = VM::kCodeWords - 16;
    // The jump is three words long, the instruction and its 32-bit offset. Being relative, it
    // loops on itself just as well at the new address. Running it there first makes sure that a
    // decoding exists for the restart to forget.
    VM::writeCode(at, VM::code + p->codeAddress + jump, 3);
    FastString error;
    int slot = VM::createThread(at, 0, nullptr, error);
    EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickInfiniteLoop);
    VM::killThread(slot);
    VM::kill();
    VM::init();
    ASSERT_EQ(VM::code[at], 0);
    error = "";
    // The zero word at this address is a RET, and a thread started with no arguments has the
    // return address -1 that ends it. A decoding that outlived the restart would make this run
    // loop again and report the infinite loop instead.
    slot = VM::createThread(at, 0, nullptr, error);
    EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickFinished) << error.c_str();
    VM::killThread(slot);
}

// The budget counts every instruction alike, whichever path runs it, and each
// run has one of its own: a loop of a fast ADDI and a branch, and the same with
// a MOVV between them, which takes the generic path.
TEST_F(VeskaInterp, InstructionBudgetStopsALoopWithoutIdle) {
    enum EAt { kAtAddi, kAtMovv, kAtJump };
    // The counts follow from a budget of 10,001. With two instructions in the loop, 5,001 ADDIs
    // and 5,000 branches are run before the stop. With three, 10,001 is 3 * 3,333 + 2, so one more
    // ADDI and MOVV follow the last full pass, which makes 3,334 ADDIs. A second run starts at the
    // branch and ends one place further round the loop.
    const struct {
        bool withMovv;
        int32_t count[2]; // ADDIs run after the first and the second run
        EAt at[2];        // where each run leaves the program counter
    } cases[] = {
        // 10,001 instructions, the last an ADDI; then from the branch, the last a branch.
        {false, {5001, 10001}, {kAtJump, kAtAddi}},
        // The last a MOVV, the 3,334th; then from the branch, the last an ADDI.
        {true, {3334, 2 * 3334}, {kAtJump, kAtMovv}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withMovv ? "with MOVV" : "ADDI and branch");
        A a("p");
        const int count = a.variable(4), vector = a.variable(12);
        const int loop = a.newLabel();
        a.function("void main()");
        a.bind(loop);
        int at[3];
        // Both entries are set so that the MOVV one has a value even where no MOVV is assembled;
        // the loop overwrites it in the other case.
        at[kAtAddi] = at[kAtMovv] = a.here();
        a.op(Op::ADDI, A::var(count), A::var(count), A::one());
        if (c.withMovv) {
            at[kAtMovv] = a.here();
            a.op(Op::MOVV, A::var(vector), A::var(vector));
        }
        at[kAtJump] = a.here();
        a.op(Op::JEQI, A::to(loop), A::none(), A::none()); // two equal constants: always taken
        VeskaProgram* p = loadVeskaProgramOrFail(a);
        ASSERT_NE(p, nullptr);
        FastString error;
        const int slot = VM::createThread("void main()", 0, p, error);
        // The same thread is run twice without being created anew. Running out of budget leaves it
        // where it stopped, so the second run continues from there and shows that its budget
        // starts from full again.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickInfiniteLoop);
            EXPECT_STREQ(error.c_str(), "Infinite loop.  (Missing idle() call?)");
            EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(count)), c.count[run]) << run;
            EXPECT_EQ(VM::threadList[slot].programCounter, p->codeAddress + at[c.at[run]]) << run;
        }
        VM::killThread(slot);
        VM::unloadProgramByName("p");
    }
}

// Natives for the call tests.
int gNativeCalls = 0;
// VeskaArgs walks the block from front to back, so the result has to be taken first and the
// arguments in the order of the signature. Asking for an int before the result would read the
// result word as the first argument.
void testAdd_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int x = args.getInt();
    const int y = args.getInt();
    VeskaArgs::setInt(result, x + y);
    ++gNativeCalls;
}
// This records the message and the code and then returns normally; nothing is thrown in the C++
// sense. The interpreter finds the pending exception once the native has returned.
void testThrow_proxy(void*) {
    VM::nativeFunctionException("Thrown by a native", eProcessTickNativeException);
}
void testNothing_proxy(void*) {
    ++gNativeCalls;
}

TEST_F(VeskaInterp, CallsOfVmAndNativeFunctions) {
    VM::exportNativeFunction(nullptr, "int testAdd(int a, int b)", testAdd_proxy);
    gNativeCalls = 0;
    A a("p");
    const int r1 = a.variable(4), r2 = a.variable(4), depth = a.variable(4);
    const int twice = a.newLabel();
    a.function("void main()");
    // Native: the block at frame offset 16 (result, a, b).
    a.op(Op::MOV, A::frame(20), A::imm16(5));
    a.op(Op::MOV, A::frame(24), A::imm16(7));
    a.op(Op::CALL, A::native("int testAdd(int,int)"), A::none(), A::imm16(16));
    a.op(Op::MOV, A::var(r1), A::frame(16));
    // VM: the block (result, argument) at 32, the callee's frame right above it.
    a.op(Op::MOV, A::frame(36), A::imm16(21));
    a.op(Op::CALL, A::fn("int twice(int)"), A::imm16(40), A::none());
    a.op(Op::MOV, A::var(r2), A::frame(32));
    a.op(Op::RET);
    a.bind(twice);
    a.function("int twice(int)");
    a.op(Op::ENTER, A::imm16(16));
    a.op(Op::MULI, A::frame(-8), A::frame(-4), A::imm16(2));
    // A frame starts with the return address at 0 and the caller's frame pointer at 4, and locals
    // follow from 8. main was started without arguments, so its frame pointer, and with it this
    // value, is 0.
    a.op(Op::MOV, A::var(depth), A::frame(4)); // the caller's frame pointer
    a.op(Op::RET);
    const SRun run = runMain(a);
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(r1)), 12);
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(r2)), 42);
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(depth)), 0);
    EXPECT_EQ(gNativeCalls, 1);
    EXPECT_EQ(VM::nativeFunctionCallDepth, 0);
}

TEST_F(VeskaInterp, CallFailures) {
    VM::exportNativeFunction(nullptr, "void testThrow()", testThrow_proxy);
    VM::exportNativeFunction(nullptr, "void testNothing()", testNothing_proxy);
    // The function value decides which kind of call is made: 0 is refused, values below 65,536 are
    // script addresses, and from 65,536 up they name natives. Script calls are bounded by the new
    // frame in src1, native calls by the block in src2. Both stop at 4,080, and a block of -1 is
    // accepted for a native without arguments.
    const struct {
        const char* what;
        A::Operand function, frame, block;
        EProcessTickResult result;
        const char* message;
    } cases[] = {
        {"null", A::none(), A::imm16(16), A::none(), eProcessTickInvalidPointer, "Call of NULL function"},
        {"unknown native", A::imm32(0x123456), A::none(), A::none(), eProcessTickInvalidPointer,
         "Call of invalid native function 0x123456"},
        {"exactly 65,536", A::imm32(0x10000), A::none(), A::none(), eProcessTickInvalidPointer,
         "Call of invalid native function 0x10000"},
        {"VM frame at 4,080", A::fn("void main()"), A::imm16(4080), A::none(), eProcessTickStackOverflow,
         "Stack overflow calling VM function"},
        {"VM frame below 0", A::fn("void main()"), A::imm16(-8), A::none(), eProcessTickStackOverflow,
         "Stack underflow calling VM function"},
        {"native block at 4,080", A::native("void testNothing()"), A::none(), A::imm16(4080),
         eProcessTickStackOverflow, "Stack overflow calling native function"},
        {"native exception", A::native("void testThrow()"), A::none(), A::imm16(-1),
         eProcessTickNativeException, "Thrown by a native"},
    };
    for (const auto& c : cases) {
        A a("p");
        a.function("void main()");
        a.op(Op::CALL, c.function, c.frame, c.block);
        a.op(Op::RET);
        const SRun run = runMain(a);
        EXPECT_EQ(run.result, c.result) << c.what;
        EXPECT_STREQ(run.error.c_str(), c.message) << c.what;
        // Nothing stays pending for the next native call.
        EXPECT_EQ(VM::nativeFunctionExceptionCode, 0) << c.what;
        VM::unloadProgramByName("p");
    }

    // A native exception left over from a direct call is not blamed on the next call.
    VM::nativeFunctionException("stale", eProcessTickNativeException);
    A a("p");
    a.function("void main()");
    a.op(Op::CALL, A::native("void testNothing()"), A::none(), A::imm16(-1));
    a.op(Op::RET);
    EXPECT_EQ(runMain(a).result, eProcessTickFinished);
}

// Destructors record what they destroyed.
std::vector<uint32_t> gDestroyed;
void TestThing_destructor_proxy(void* block) {
    VeskaArgs args(block);
    gDestroyed.push_back(toAddr32(args.object<void>()));
}

TEST_F(VeskaInterp, DestructorsOfFrameAndStaticVariables) {
    VM::exportNativeFunction("TestThing", "void destructor()", TestThing_destructor_proxy);
    const char* nativeDtor = "void TestThing::destructor{@TestThing}()";
    gDestroyed.clear();
    A a("p");
    const int s1 = a.variable(4), s2 = a.variable(4), marker = a.variable(4);
    const int vmDtor = a.newLabel();
    // The initialisation function is run while the program loads, so both registrations are in
    // place before main starts: destructorCount is checked as 2 straight after loading. A
    // destination in the data segment puts the entry on the program's stack, one in the frame puts
    // it on the thread's.
    a.initFunction();
    // Two statics with destructors, registered by the initialisation function.
    a.op(Op::CTR, A::var(s1), A::none(), A::native(nativeDtor));
    a.op(Op::CTR, A::var(s2), A::none(), A::fn("void dtor(@TestThing)"));
    a.op(Op::RET);
    a.function("void main()");
    a.op(Op::CTR, A::frame(16), A::none(), A::native(nativeDtor));
    a.op(Op::CTR, A::frame(20), A::none(), A::fn("void dtor(@TestThing)"));
    // Entries come off in the reverse order of their construction, so 20 has to go before 16.
    // Swapping these two lines would end the process with a stack mismatch, which another test
    // checks.
    a.op(Op::DTR, A::frame(20));
    a.op(Op::DTR, A::frame(16));
    a.op(Op::CTR, A::frame(24), A::none(), A::native(nativeDtor)); // left for killThread
    // The string's entry lies above the one for offset 24, so it is constructed and destroyed
    // without touching that entry, which has to stay until the final RET.
    a.op(Op::CTRSTR, A::frame(28));
    a.op(Op::ITOS, A::frame(28), A::one());
    a.op(Op::DTRSTR, A::frame(28));
    a.op(Op::RET);
    a.bind(vmDtor);
    a.function("void dtor(@TestThing)");
    // The variable's address is the one argument: write 99 into it and record it.
    a.op(Op::MOV, A::indirect(-4, 0), A::imm16(99));
    a.op(Op::MOV, A::var(marker), A::frame(-4));
    a.op(Op::RET);

    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->destructorCount, 2);
    FastString error;
    const int slot = VM::createThread("void main()", 0, p, error);
    VeskaThread& t = VM::threadList[slot];
    // Taken before the run, while the thread exists. Scripts pass variables to destructors by
    // address, so the expected values are the stack's base plus the frame offsets.
    const uint32_t stack = toAddr32(t.stack);
    EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickFinished) << error.c_str();
    // DTR ran the VM destructor of frame 20, then the native one of frame 16;
    // the RET that ended the thread ran the one left at 24.
    EXPECT_EQ(veskaData<uint32_t>(p, a.offsetOf(marker)), stack + 20);
    EXPECT_EQ(gDestroyed, (std::vector<uint32_t>{stack + 16, stack + 24}));

    // Statics go with the program, the last first.
    gDestroyed.clear();
    const uint32_t data = toAddr32(p->getDataSegment());
    VM::unloadProgramByName("p");
    // s2 was registered last and is destroyed first, but by the script's destructor, which does
    // not write to gDestroyed. The list therefore holds s1 alone.
    EXPECT_EQ(gDestroyed, (std::vector<uint32_t>{data + static_cast<uint32_t>(a.offsetOf(s1))}));
}

TEST_F(VeskaInterp, DestructorRegistrationRules) {
    // Another thread's stack by handle; a bad handle; a bad destructor.
    const struct {
        const char* what;
        A::Operand owner, destructor;
        EProcessTickResult result;
        const char* message;
    } cases[] = {
        {"unknown handle", A::imm16(12345), A::fn("void main()"), eProcessTickThreadError,
         "Invalid thread handle 12345 for CTR"},
        {"no destructor", A::none(), A::none(), eProcessTickInvalidPointer, "Invalid destructor 0x0"},
        {"unknown native", A::none(), A::imm32(0x500000), eProcessTickInvalidPointer,
         "Invalid destructor 0x500000"},
        {"destructor at an invalid address", A::none(), A::absolute(0x100), eProcessTickInvalidPointer,
         "Invalid pointer in src2 operand"},
        {"handle at an invalid address", A::absolute(0x100), A::fn("void main()"), eProcessTickInvalidPointer,
         "Invalid pointer in src1 operand"},
    };
    for (const auto& c : cases) {
        A a("p");
        a.function("void main()");
        a.op(Op::CTR, A::frame(16), c.owner, c.destructor);
        a.op(Op::RET);
        const SRun run = runMain(a);
        EXPECT_EQ(run.result, c.result) << c.what;
        EXPECT_STREQ(run.error.c_str(), c.message) << c.what;
        VM::unloadProgramByName("p");
    }
}

TEST_F(VeskaInterp, StaticDestructorRegistrationChecksItsSources) {
    // A statically allocated variable takes no thread, but its sources are
    // still read through valid addresses only; nothing is registered.
    const struct {
        Op op;
        A::Operand owner, destructor;
        const char* message;
    } cases[] = {
        {Op::CTR, A::absolute(0x100), A::fn("void main()"), "Invalid pointer in src1 operand"},
        {Op::CTR, A::none(), A::absolute(0x100), "Invalid pointer in src2 operand"},
        {Op::CTRSTR, A::absolute(0x100), A::none(), "Invalid pointer in src1 operand"},
    };
    for (const auto& c : cases) {
        A a("p");
        const int s = a.variable(4);
        a.function("void main()");
        a.op(c.op, A::var(s), c.owner, c.destructor);
        a.op(Op::RET);
        const SRun run = runMain(a);
        EXPECT_EQ(run.result, eProcessTickInvalidPointer) << c.message;
        EXPECT_STREQ(run.error.c_str(), c.message);
        ASSERT_NE(run.program, nullptr);
        EXPECT_EQ(run.program->destructorCount, 0) << c.message;
        VM::unloadProgramByName("p");
    }
}

TEST_F(VeskaInterp, DestructorStackMismatchIsFatal) {
    A a("p");
    a.function("void main()");
    a.op(Op::CTR, A::frame(16), A::none(), A::fn("void main()"));
    a.op(Op::DTR, A::frame(20));
    a.op(Op::RET);
    a.function("void statics()");
    // The address is a plausible pointer but lies outside the thread's stack, so it is treated as
    // a static variable and compared with the program's destructor stack, which is empty here.
    a.op(Op::DTR, A::absolute(0x40000000));
    a.op(Op::RET);
    a.function("void endtry()");
    a.op(Op::TRY, A::imm16(10));
    a.op(Op::ENDTRY, A::imm16(5));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    // EXPECT_EXIT runs its statement in a child process, so the fatal exit does not end the test,
    // and the program loaded here is still intact for the next two checks.
    EXPECT_EXIT(runVeskaFunction("void main()", p, error), testing::ExitedWithCode(host::kExitFatal),
                "Msg: Thread destructor stack mismatch\n");
    EXPECT_EXIT(runVeskaFunction("void statics()", p, error), testing::ExitedWithCode(host::kExitFatal),
                "Msg: Program p destructor stack mismatch\n");
    // ENDTRY names a handler 5 words after itself, TRY installed one 10 words after itself.
    EXPECT_EXIT(runVeskaFunction("void endtry()", p, error), testing::ExitedWithCode(host::kExitFatal),
                "Msg: Thread destructor stack mismatch on ENDTRY\n");
}

// Entity classes for CAST.
class CTestBase : public CEntity {
public:
    // CAST decides by the entry an object reports about itself. Without this override a CTestBase
    // would report the class it inherits from, and a cast to CTestBase would fail.
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
class CTestDerived : public CTestBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
// The fifth argument is the parent's entry, and it forms the chain that CAST follows upwards:
// CTestDerived to CTestBase to CEntity. Only addresses are taken here, so it does not matter
// whether the parent's entry has been constructed yet.
CEntityClassType CTestBase::registryEntry("CTestBase", nullptr, nullptr, 1, &CEntity::registryEntry,
                                          sizeof(CTestBase));
CEntityClassType CTestDerived::registryEntry("CTestDerived", nullptr, nullptr, 1, &CTestBase::registryEntry,
                                             sizeof(CTestDerived));

// Something at an address that is not an entity: CAST must not read it as one.
uint32_t gNotAnEntity[8] = {0xDEADBEEFu, 0xDEADBEEFu, 0xDEADBEEFu, 0xDEADBEEFu};

TEST_F(VeskaInterp, CastTestsTheEntityClass) {
    CTestBase* base = new CTestBase;
    CTestDerived* derived = new CTestDerived;
    CTestDerived* gone = new CTestDerived;
    // The address is taken while the object still exists, since nothing may be read through it
    // afterwards. No entity may be created between the delete and the case that uses it: a new one
    // could be given the same address, and the cast would rightly succeed.
    CEntity* const goneAddress = fromAddr32<CEntity>(toAddr32(gone));
    delete gone; // its address stays in the script's data
    // A successful CAST yields the entity's own address and a failed one 0. The name is hashed
    // before it reaches the script, and "ctest_derived" must give the same hash as "CTestDerived".
    // The last rows pass null, a deleted entity and plain memory, which CAST has to reject without
    // treating the bytes there as an object.
    const struct {
        CEntity* entity;
        const char* className;
        bool same;
    } cases[] = {{derived, "CTestBase", true},
                 {derived, "ctest_derived", true},
                 {base, "CTestDerived", false},
                 {base, "CEntity", true},
                 {nullptr, "CEntity", false},
                 {goneAddress, "CEntity", false},
                 {reinterpret_cast<CEntity*>(gNotAnEntity), "CEntity", false}};
    for (const auto& c : cases) {
        A a("p");
        const int e = a.variable(4), r = a.variable(4);
        a.function("void main()");
        a.op(Op::CAST, A::var(r), A::var(e), A::imm32(CEntityClassType::computeHash(c.className)));
        a.op(Op::RET);
        const SRun run = runMain(a, [&](VeskaProgram* p) {
            setVeskaData(p, a.offsetOf(e), c.entity ? toAddr32(c.entity) : 0u);
            setVeskaData(p, a.offsetOf(r), 0x5555u);
        });
        EXPECT_EQ(run.result, eProcessTickFinished);
        EXPECT_EQ(veskaData<uint32_t>(run.program, a.offsetOf(r)), c.same ? toAddr32(c.entity) : 0u)
            << c.className;
        VM::unloadProgramByName("p");
    }
    delete base;
    delete derived;
}

void testIdle_proxy(void*) {
    // With the slice at 0 the interpreter stops after the CALL that led here, and the thread stays
    // suspended with its frames and destructor entries in place. That is how the exception tests
    // catch a thread in the middle of its work.
    VM::currentThreadPtr()->timeSlice = 0.0f;
}

TEST_F(VeskaInterp, ExceptionUnwindsToTheHandlerTwoCallsUp) {
    VM::exportNativeFunction("TestThing", "void destructor()", TestThing_destructor_proxy);
    VM::exportNativeFunction(nullptr, "void testIdle()", testIdle_proxy);
    const char* nativeDtor = "void TestThing::destructor{@TestThing}()";
    gDestroyed.clear();
    A a("p");
    const int reached = a.variable(4), after = a.variable(4);
    const int handler = a.newLabel();
    a.function("void main()");
    // Registered below the handler's entries on the destructor stack. Unwinding goes down to the
    // handler and no further, so this variable is still alive in the handler, which has to destroy
    // it itself.
    a.op(Op::CTR, A::frame(8), A::none(), A::native(nativeDtor)); // outside the handler: survives
    a.op(Op::TRY, A::to(handler));
    a.op(Op::CALL, A::fn("void f()"), A::imm16(16), A::none());
    a.op(Op::MOV, A::var(after), A::one()); // skipped by the exception
    a.op(Op::RET);
    a.bind(handler);
    a.op(Op::MOV, A::var(reached), A::frame(4)); // the frame is main's again: -1
    a.op(Op::DTR, A::frame(8));
    a.op(Op::RET);
    a.function("void f()");
    a.op(Op::CTR, A::frame(8), A::none(), A::native(nativeDtor));
    a.op(Op::CALL, A::fn("void g()"), A::imm16(16), A::none());
    a.op(Op::RET);
    a.function("void g()");
    a.op(Op::CTR, A::frame(8), A::none(), A::native(nativeDtor));
    a.op(Op::CALL, A::native("void testIdle()"), A::none(), A::imm16(-1));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    const int slot = VM::createThread("void main()", 0, p, error);
    VeskaThread& t = VM::threadList[slot];
    const uint32_t stack = toAddr32(t.stack);
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(VM::processTick(error), eProcessTickIdle);
    // TRY pushes two entries, one for the handler and one for the frame it belongs to. With one
    // variable in each of three functions that makes five.
    EXPECT_EQ(t.destructorCount, 5); // main's variable, the handler's two entries, f's and g's variables
    // The call stack of a thread three calls deep has three lines.
    Array<VeskaCallStackEntry> lines;
    t.getCallStack(lines);
    EXPECT_EQ(lines.count, 3);

    // Handling works on the selected thread, so the selection has to come first; with none
    // selected the call just reports that.
    VM::selectThread(slot);
    EXPECT_EQ(VM::handleExceptionOnCurrentThread(error), eProcessTickIdle); // its slice is used up
    // main's frame starts at 0, f's at 16 and g's at 32, and each variable lies 8 bytes into its
    // frame. The innermost goes first: stack + 40 and then stack + 24. main's own at stack + 8 is
    // missing until the handler has run.
    EXPECT_EQ(gDestroyed, (std::vector<uint32_t>{stack + 16 + 16 + 8, stack + 16 + 8}));
    EXPECT_EQ(t.framePointer, 0);
    // The unwinding has merely set the thread to continue at the handler; with its slice used up,
    // nothing of the handler runs until a new tick brings time. after is still 0 at the end
    // because the MOV behind the call was jumped over.
    VM::beginTick(1.0f / 30.0f);
    EXPECT_EQ(VM::processTick(error), eProcessTickIdle);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(reached)), -1);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(after)), 0);
    EXPECT_EQ(gDestroyed.back(), stack + 8);
}

TEST_F(VeskaInterp, UnhandledAndCorruptExceptions) {
    VM::exportNativeFunction("TestThing", "void destructor()", TestThing_destructor_proxy);
    VM::exportNativeFunction(nullptr, "void testIdle()", testIdle_proxy);
    gDestroyed.clear();
    A a("p");
    a.function("void main()");
    a.op(Op::CTR, A::frame(8), A::none(), A::native("void TestThing::destructor{@TestThing}()"));
    a.op(Op::CTR, A::frame(12), A::none(), A::native("void TestThing::destructor{@TestThing}()"));
    a.op(Op::CALL, A::native("void testIdle()"), A::none(), A::imm16(-1));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    EXPECT_EQ(VM::handleExceptionOnCurrentThread(error), eProcessTickFinished);
    EXPECT_STREQ(error.c_str(), "No thread selected");

    const int slot = VM::createThread("void main()", 0, p, error);
    // Runs to the idle, by which point both variables are registered. With no handler anywhere on
    // the stack, the unwinding destroys both and then ends the thread.
    VM::processThreadSynchronously(slot, error);
    VM::selectThread(slot);
    EXPECT_EQ(VM::handleExceptionOnCurrentThread(error), eProcessTickFinished);
    EXPECT_STREQ(error.c_str(), "Unhandled exception");
    EXPECT_EQ(gDestroyed.size(), 2u);
    EXPECT_FALSE(VM::threadList[slot].isRunning());

    // A handler marker on top without its frame marker is corrupt.
    const int second = VM::createThread("void main()", 0, p, error);
    VeskaThread& t = VM::threadList[second];
    // Pushed by hand on a thread that has not run yet, so it is the single entry on its stack. A
    // real TRY leaves a matching frame marker beside it. The unwinding has to end the thread here,
    // since it cannot tell which frame the handler belongs to.
    t.destructorStack[t.destructorCount++] = {VeskaDestructorStackEntry::kHandlerMarker, 5};
    VM::selectThread(second);
    EXPECT_EQ(VM::handleExceptionOnCurrentThread(error), eProcessTickFinished);
    EXPECT_STREQ(error.c_str(), "Corrupt exception unwind stack");
    EXPECT_FALSE(t.isRunning());
}

TEST_F(VeskaInterp, AllocThreadCreatesAThreadForTheNextTick) {
    A a("p");
    const int result = a.variable(8), seen = a.variable(4);
    a.function("void main()");
    // The eight bytes of result receive the new thread's handle and, after it, the address of its
    // stack. The new thread does not run yet, its slice being 0, and this gives main the time to
    // store the argument through that address.
    a.op(Op::ALLOCTHREAD, A::var(result), A::fn("void child(int)"), A::imm16(4));
    a.op(Op::MOV, A::frame(16), A::var(result, 4));  // the new stack's address
    a.op(Op::MOV, A::indirect(16, 0), A::imm16(31)); // its argument
    a.op(Op::RET);
    a.function("void child(int)");
    // With 4 bytes of arguments the child's first frame pointer is 4, so offset -4 is the very
    // start of its stack, where main wrote 31.
    a.op(Op::MOV, A::var(seen), A::frame(-4));
    a.op(Op::RET);
    a.function("void bad()");
    a.op(Op::ALLOCTHREAD, A::var(result), A::fn("void child(int)"), A::imm16(4090));
    a.op(Op::RET);
    const SRun run = runMain(a);
    ASSERT_EQ(run.result, eProcessTickFinished) << run.error.c_str();
    const int32_t handle = veskaData<int32_t>(run.program, a.offsetOf(result));
    const int slot = VM::findThreadByHandle(handle);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(veskaData<uint32_t>(run.program, a.offsetOf(result) + 4), toAddr32(VM::threadList[slot].stack));
    EXPECT_EQ(VM::threadList[slot].timeSlice, 0.0f);
    FastString error;
    VM::beginTick(0.1f);
    EXPECT_EQ(VM::processTick(error), eProcessTickIdle);
    EXPECT_EQ(veskaData<int32_t>(run.program, a.offsetOf(seen)), 31);

    // The failure is reported as a thread error of the calling script, with the reason from the
    // thread's creation appended. 4,090 bytes are less than the stack's 4,096, but a first frame
    // has to start below the limit as well.
    EXPECT_EQ(runVeskaFunction("void bad()", run.program, error), eProcessTickThreadError);
    EXPECT_STREQ(error.c_str(),
                 "ALLOCTHREAD failed.  Thread argument block of 4090 bytes does not fit in the stack");
}

} // namespace
} // namespace entity_veska_interp_test
