// The script global functions: threads started, found and killed from script,
// random numbers, the maths helpers through their argument blocks, number
// formatting, dialogue lookup and the script-raised error.

#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "entity/textdb.h"
#include "entity/veska.h"
#include "entity/veska_globals.h"
#include "tests/support/veska_assembler.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace entity_veska_globals_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// The base fixture's SetUp must run before initClass(), the same order as VM::init() before
// initClass() in the golden test. The tests then name the natives by full signature, such as "int
// beginThread((void()),bool)", so the registration has to be done before a test assembles a call
// or looks one up.
class VeskaGlobalsTest : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        VeskaGlobals::initClass();
    }
};

// A program whose "void worker()" counts and idles forever, whose
// "void once()" returns at once and whose "void start(int)" calls beginThread
// with the flag it is given and stores the handle.
struct SThreadProgram {
    A a{"p"};
    // Members are initialised in declaration order and these two initialisers call a.variable(),
    // so the assembler must stay declared above them. What they hold are the assembler's variable
    // numbers; a.offsetOf() turns one into a data segment offset.
    int counter = a.variable(4), handle = a.variable(4);
    VeskaProgram* program = nullptr;

    // The worker's closing JEQI compares two zero constants, so it is taken on each pass and the
    // function never returns. One pass is one increment of counter followed by one idle(), which
    // lets a test read from counter how many times workers have been resumed or started. The -1
    // given to idle() stands where a native with arguments would get the frame offset of its
    // block.
    SThreadProgram() {
        const int loop = a.newLabel();
        a.function("void worker()");
        a.bind(loop);
        a.op(Op::ADDI, A::var(counter), A::var(counter), A::one());
        a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
        a.op(Op::JEQI, A::to(loop), A::none(), A::none());
        a.function("void once()");
        a.op(Op::RET);
        a.function("void start(int,bool)");
        // The block at 16: result, threadProc, allowDuplicateFunction.
        a.op(Op::MOV, A::frame(20), A::frame(-8));
        // Arguments lie just below the frame pointer, the last one nearest: of the 8 bytes passed
        // to start(int,bool), threadProc is at -8 and the flag at -4. They are copied to 20 and
        // 24, behind the result word at 16.
        a.op(Op::MOV, A::frame(24), A::frame(-4));
        a.op(Op::CALL, A::native("int beginThread((void()),bool)"), A::none(), A::imm16(16));
        // The frame is gone once start returns, so the handle is moved into the data segment,
        // where the native side can still read it.
        a.op(Op::MOV, A::var(handle), A::frame(16));
        a.op(Op::RET);
        program = loadVeskaProgramOrFail(a);
    }
    // The export is dereferenced without a null check, so the name must be one the program has
    // exported, spelled with its full signature.
    int function(const char* name) const { return VM::findExport(name)->value; }
    // Runs start(threadProc, allow) on a thread of its own; the handle it got.
    int start(const char* threadProc, bool allow) {
        int32_t args[2] = {function(threadProc), allow ? 1 : 0};
        FastString error;
        EXPECT_EQ(runVeskaFunction("void start(int,bool)", program, error, args, 8), eProcessTickFinished)
            << error.c_str();
        return veskaData<int32_t>(program, a.offsetOf(handle));
    }
};

// A function that returns at once yields handle 0 and leaves no running thread. The worker reaches
// its first idle() inside beginThread itself, so counter is already 1 before any tick. With the
// flag false a second worker is refused with 0 and counter stays at 1; with true it starts, gets a
// larger handle and raises counter to 2.
TEST_F(VeskaGlobalsTest, BeginThreadRunsTheNewThreadToItsFirstIdle) {
    SThreadProgram p;
    ASSERT_NE(p.program, nullptr);
    EXPECT_EQ(p.start("void once()", false), 0);
    for (int i = 0; i < VM::kMaxThreads; ++i) EXPECT_FALSE(VM::threadList[i].isRunning());

    const int first = p.start("void worker()", false);
    EXPECT_NE(first, 0);
    EXPECT_EQ(veskaData<int32_t>(p.program, p.a.offsetOf(p.counter)), 1);
    EXPECT_EQ(VM::threadList[VM::findThreadByHandle(first)].program, p.program);
    EXPECT_EQ(p.start("void worker()", false), 0);
    const int second = p.start("void worker()", true);
    EXPECT_GT(second, first);
    EXPECT_EQ(veskaData<int32_t>(p.program, p.a.offsetOf(p.counter)), 2);

    // Found in handle order, then killed together.
    const int worker = p.function("void worker()");
    // The second argument is the handle to search after: 0 gives the first match, first gives
    // second, and second gives 0 for no more. A script can walk its threads this way.
    EXPECT_EQ(VeskaGlobals::findThreadByFunction(worker, 0), first);
    EXPECT_EQ(VeskaGlobals::findThreadByFunction(worker, first), second);
    EXPECT_EQ(VeskaGlobals::findThreadByFunction(worker, second), 0);
    EXPECT_TRUE(VeskaGlobals::isThreadActive(second));
    EXPECT_EQ(VeskaGlobals::killThreadByFunction(worker), 2);
    EXPECT_FALSE(VeskaGlobals::isThreadActive(second));
    EXPECT_FALSE(VeskaGlobals::killThreadByHandle(second));

    // From native code with no calling thread, the thread belongs to the first user program.
    const int native = VeskaGlobals::beginThread(worker, false);
    EXPECT_EQ(VM::threadList[VM::findThreadByHandle(native)].program, VM::programList[1]);
    EXPECT_TRUE(VeskaGlobals::killThreadByHandle(native));
    // Function value 0 is the null function, and 65536 is one past the last script code address,
    // 65535. Both are refused with handle 0 even though duplicates are allowed.
    EXPECT_EQ(VeskaGlobals::beginThread(0, true), 0);
    EXPECT_EQ(VeskaGlobals::beginThread(65536, true), 0);
}

TEST_F(VeskaGlobalsTest, BeginThreadWritesNoResultForACallerThatDied) {
    // The new thread kills its caller and starts another thread, which takes
    // the caller's slot: the caller's result slot now lies in that thread's frame.
    A a("p");
    // boss occupies slot 0 and waits inside beginThread for a result at its frame offset 16.
    // assassin kills it and starts sleeper, which takes slot 0 and stores 7 at the very same stack
    // address before idling. If the outer beginThread then wrote its handle, sleeper would find
    // that handle instead of 7 when it resumes.
    const int caller = a.variable(4), seen = a.variable(4);
    a.function("void boss()");
    a.op(Op::MOV, A::frame(20), A::fn("void assassin()"));
    a.op(Op::CALL, A::native("int beginThread((void()),bool)"), A::none(), A::imm16(16));
    a.op(Op::RET);
    a.function("void assassin()");
    a.op(Op::MOV, A::frame(20), A::var(caller));
    a.op(Op::CALL, A::native("bool killThreadByHandle(int)"), A::none(), A::imm16(16));
    a.op(Op::MOV, A::frame(20), A::fn("void sleeper()"));
    a.op(Op::CALL, A::native("int beginThread((void()),bool)"), A::none(), A::imm16(16));
    a.op(Op::RET);
    a.function("void sleeper()");
    a.op(Op::MOV, A::frame(16), A::imm16(7));
    a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
    a.op(Op::MOV, A::var(seen), A::frame(16));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);

    FastString error;
    const int slot = VM::createThread("void boss()", 0, p, error);
    ASSERT_EQ(slot, 0) << error.c_str();
    // The handle exists only after createThread, so it is planted in the data segment between
    // creating the thread and running it; assassin reads it from there to know whom to kill.
    setVeskaData(p, a.offsetOf(caller), VM::threadList[slot].handle);
    EXPECT_EQ(VM::processThreadSynchronously(slot, error), eProcessTickFinished) << error.c_str();
    ASSERT_TRUE(VM::threadList[0].isRunning());
    EXPECT_EQ(VM::threadList[0].function, VM::findExport("void sleeper()")->value);

    VM::beginTick(1.0f);
    EXPECT_EQ(VM::processTick(error), eProcessTickIdle) << error.c_str();
    EXPECT_FALSE(VM::threadList[0].isRunning());
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(seen)), 7);
}

TEST_F(VeskaGlobalsTest, NumberFunctionsThroughTheirArgumentBlocks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float in[3];
        float out;
    } cases[] = {
        {"float fAbs(float)", {-2.5f}, 2.5f},
        {"float floor(float)", {-2.5f}, -3.0f},
        {"float ceil(float)", {-2.5f}, -2.0f},
        {"float sqrt(float)", {-4.0f}, 0.0f},
        {"float sqrt(float)", {6.25f}, 2.5f},
        {"float wrapPi(float)", {4.0f}, wrapPi(4.0f)},
        {"float cos(float)", {0.0f}, 1.0f},
        {"float sin(float)", {0.5f}, dmath::sin(0.5f)},
        {"float limit(float,float,float)", {0.0f, 5.0f, 1.0f}, 1.0f},
        {"float limit(float,float,float)", {0.0f, -1.0f, 1.0f}, 0.0f},
        {"float limit(float,float,float)", {0.0f, 0.25f, 1.0f}, 0.25f},
        {"float limit(float,float,float)", {0.0f, nan, 1.0f}, nan},
    };
    // A block is the result followed by the arguments, four bytes for each float. The result
    // starts at -99, a value no case expects, so a function that fails to write it is noticed. The
    // limit cases take minimum, value, maximum, and a NaN value passes through unclamped. It needs
    // its own check because NaN compares unequal to itself.
    for (const auto& c : cases) {
        float block[4] = {-99.0f, c.in[0], c.in[1], c.in[2]};
        FastString error;
        EXPECT_EQ(callVeskaExport(c.name, block, error), 0);
        if (std::isnan(c.out)) {
            EXPECT_TRUE(std::isnan(block[0])) << c.name;
        } else {
            EXPECT_EQ(block[0], c.out) << c.name << " " << c.in[0];
        }
    }

    // Vectors: 12-byte results and arguments.
    struct {
        CVector result;
        CVector a, b;
        float time;
    } vectors{{9, 9, 9}, {1, 0, 0}, {0, 1, 0}, -1.0f};
    FastString error;
    callVeskaExport("vector crossProduct(vector,vector)", &vectors, error);
    EXPECT_TRUE(vectors.result.x == 0.0f && vectors.result.y == 0.0f && vectors.result.z == 1.0f);
    callVeskaExport("vector calcLaunchVelocityTime(vector,vector,float)", &vectors, error);
    EXPECT_TRUE(vectors.result.x == 0.0f && vectors.result.y == 0.0f && vectors.result.z == 0.0f);
    vectors.time = 2.0f;
    callVeskaExport("vector calcLaunchVelocityTime(vector,vector,float)", &vectors, error);
    const CVector v = calcLaunchVelocity(vectors.a, vectors.b, 2.0f, 32.0f);
    EXPECT_TRUE(vectors.result.x == v.x && vectors.result.y == v.y && vectors.result.z == v.z);
    struct {
        float result;
        CVector a, b;
    } scalars{0.0f, {1, 2, 3}, {4, 6, 3}};
    // Here the result is a single float, so the vectors start at byte 4. The points differ by (3,
    // 4, 0), hence a distance of exactly 5.
    callVeskaExport("float distance(Vector,Vector)", &scalars, error);
    EXPECT_EQ(scalars.result, 5.0f);
    callVeskaExport("float dotProduct(vector,vector)", &scalars, error);
    EXPECT_EQ(scalars.result, 4.0f + 12.0f + 9.0f);

    EXPECT_TRUE(VeskaGlobals::calcLaunchVelocityPitch({0, 0, 0}, {10, 0, 10}, -90.0f, 45.0f).lengthSq() ==
                0.0f);
    EXPECT_TRUE(VeskaGlobals::calcLaunchVelocityPitch({0, 0, 0}, {10, 0, 10}, 10.0f, 90.0f).lengthSq() ==
                0.0f);
    // The script function takes its angles in degrees, the C++ one in radians. The expected value
    // repeats the same float multiplication, since the comparison below is exact and another way
    // of converting could differ in the last bit.
    const CVector pitched = VeskaGlobals::calcLaunchVelocityPitch({0, 0, 0}, {10, 0, 10}, 10.0f, 60.0f);
    const CVector expected = calcLaunchVelocityElevationLimit({0, 0, 0}, {10, 0, 10}, 10.0f * 0.0174532924f,
                                                              60.0f * 0.0174532924f);
    EXPECT_TRUE(pitched.x == expected.x && pitched.y == expected.y && pitched.z == expected.z);
    // A direction and back.
    const CVector orient = VeskaGlobals::deltaToOrient({1.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(orient.y, kPi / 4.0f);
    const CVector delta = VeskaGlobals::orientToDelta(orient);
    EXPECT_FLOAT_EQ(delta.x, delta.z);
}

TEST_F(VeskaGlobalsTest, RandomFunctionsStepTheSharedGeneratorOnce) {
    gRandomNumber = 12345;
    // One step is a multiply and an add in wrapping 32-bit arithmetic, cut to the low 31 bits.
    // Dividing by 2147483648 brings the state into the range from 0 to 1, which fRand scales by
    // max minus min and randBool compares with its probability. Checking gRandomNumber after both
    // calls proves that neither draws twice, which would shift the numbers other users of the
    // generator get.
    const uint32_t first = (12345u * 1103515245u + 12345u) & 0x7FFFFFFFu;
    const uint32_t second = (first * 1103515245u + 12345u) & 0x7FFFFFFFu;
    const float f = VeskaGlobals::veska_fRand(2.0f, 4.0f);
    EXPECT_EQ(f, 2.0f + (1.0f / 2147483648.0f) * (2.0f * static_cast<float>(first)));
    EXPECT_EQ(gRandomNumber, first);
    const bool b = VeskaGlobals::veska_randBool(0.5f);
    EXPECT_EQ(b, (1.0f / 2147483648.0f) * static_cast<float>(second) < 0.5f);
    EXPECT_EQ(gRandomNumber, second);
    EXPECT_FALSE(VeskaGlobals::veska_randBool(0.0f));
    EXPECT_TRUE(VeskaGlobals::veska_randBool(1.0f));
    struct {
        int32_t result, min, max;
    } block{-1, 3, 3};
    FastString error;
    callVeskaExport("int iRand(int,int)", &block, error);
    EXPECT_EQ(block.result, 3);
}

TEST_F(VeskaGlobalsTest, StringsDialogueAndErrors) {
    const struct {
        float value;
        int digits;
        const char* text;
    } formats[] = {{2.0f, 3, "2.000"}, {-1.25f, 1, "-1.2"}, {3.0f, 0, "3"}};
    for (const auto& f : formats) EXPECT_STREQ(VeskaGlobals::formatFloat(f.value, f.digits).c_str(), f.text);
    // Digits are capped, so the text always fits.
    EXPECT_EQ(std::strlen(VeskaGlobals::formatFloat(1e30f, 100000).c_str()),
              std::strlen("1000000015047466219876688855040.") + VeskaGlobals::kMaxDecimalDigits);

    struct {
        int32_t result;
        FastString pattern, text;
    } match{-1, FastString("cast*Fi?h"), FastString("CASTING a fish")};
    FastString error;
    callVeskaExport("bool simplePatternMatch(String,String)", &match, error);
    EXPECT_EQ(match.result, 1);

    // findDBEntry searches the user programs' dialog databases.
    FastString message;
    VeskaProgram* p = VM::createProgram("p", nullptr, message);
    ASSERT_NE(p, nullptr);
    p->dialogDatabase->entries = new CDialogDatabaseEntry[2];
    p->dialogDatabase->count = 2;
    p->dialogDatabase->entries[0].tag = "npc_bye";
    p->dialogDatabase->entries[1].tag = "npc_hello";
    struct {
        uint32_t result;
        FastString tag;
    } find{7, FastString("NPC_HELLO")};
    callVeskaExport("@CDialogDatabaseEntry findDBEntry(String)", &find, error);
    // Scripts hold pointers as 32-bit addresses, so the result is compared in that form. The tag
    // is found although its case differs from the stored "npc_hello"; the later miss must
    // overwrite this address with 0.
    EXPECT_EQ(find.result, toAddr32(&p->dialogDatabase->entries[1]));
    find.tag = "npc_nobody";
    callVeskaExport("@CDialogDatabaseEntry findDBEntry(String)", &find, error);
    EXPECT_EQ(find.result, 0u);

    // GTFO fails the calling thread and nothing else.
    A a("q");
    const int text = a.string("Fish escaped");
    a.function("void main()");
    // The frame slot has to be constructed as a string before MOVS may assign to it. The message
    // then surfaces as the run's error text, and the pending exception code must be back at 0 so
    // that the next native call starts without one.
    a.op(Op::CTRSTR, A::frame(16));
    a.op(Op::MOVS, A::frame(16), A::str(text));
    a.op(Op::CALL, A::native("void GTFO(String)"), A::none(), A::imm16(16));
    a.op(Op::RET);
    VeskaProgram* q = loadVeskaProgramOrFail(a);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(runVeskaFunction("void main()", q, error), eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "Fish escaped");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);
}

} // namespace
} // namespace entity_veska_globals_test
