// Event calls: binding by name to native and script functions, the constant
// conditions, the call stages and their failures, nesting, late binding and
// the binary record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "entity/veska_globals.h"
#include "sdk/host.h"
#include "tools/formats/entity_writers.h"
#include "tests/support/veska_assembler.h"

#include <cstring>
#include <string>

namespace entity_eventobj_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// Adds 10 to the int in its block.
void addTen_proxy(void* block) {
    // The block is raw memory, so the int is copied out and back with memcpy, which assumes no
    // alignment. The sum overwrites the argument itself, and that is the only way a caller can see
    // the result: a block holding 7 comes back holding 17.
    int32_t v;
    std::memcpy(&v, block, 4);
    v += 10;
    std::memcpy(block, &v, 4);
}

// Raises a native exception without touching its block, although it is exported with an int
// parameter. FailedCallsSayWhy depends on that: it checks that the argument is still 3 after the
// failed call.
void raise_proxy(void*) {
    VM::nativeFunctionException("raised by the proxy", eProcessTickNativeException);
}

class EventTest : public VeskaTestVM {
protected:
    // The base set-up runs first, then the two natives are exported, so that scripts loaded by a
    // test can call them. They are exported with a parameter name, "void addTen(int n)", but
    // looked up without it, as "void addTen(int)".
    void SetUp() override {
        VeskaTestVM::SetUp();
        VeskaGlobals::initClass();
        VM::exportNativeFunction(nullptr, "void addTen(int n)", addTen_proxy);
        VM::exportNativeFunction(nullptr, "void raise(int n)", raise_proxy);
        // With late binding off, setup() has to find the function at once or fail with "not
        // found", which is what most of these tests check. The switch is static and outlives the
        // fixture, so TearDown sets it back to true for later tests.
        CEventBase::allowLateBinding = false;
    }
    void TearDown() override {
        CEventBase::allowLateBinding = true;
        VeskaTestVM::TearDown();
    }

    // A program with "void twice(int)" (doubles its argument in place),
    // "void sleepy(int)" (idles) and "void broken(int)" (divides by zero).
    VeskaProgram* loadScripts() {
        // Each function takes one int, which it finds at frame offset -4. twice() adds that slot
        // to itself and stores the sum there, so 7 becomes 14 in the caller's block, just as a
        // native changes its block in place.
        A a("events");
        a.function("void twice(int)");
        a.op(Op::ADDI, A::frame(-4), A::frame(-4), A::frame(-4));
        a.op(Op::RET);
        a.function("void sleepy(int)");
        // One call of idle() before the return is enough to make the function span more than one
        // frame. A direct event call has to finish in one frame, so this is the script that
        // provokes the "became idle" failure.
        a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
        a.op(Op::RET);
        a.function("void broken(int)");
        a.op(Op::DIVI, A::frame(-4), A::frame(-4), A::imm16(0));
        a.op(Op::RET);
        return loadVeskaProgramOrFail(a);
    }
};

// Runs one native and one script function through the same setup() and call() pair, to show that a
// command's user need not know which kind it is bound to. Starting from 7, addTen must give 17 and
// twice must give 14, so the answers also prove which function ran.
TEST_F(EventTest, CommandsAndConditionsCallNativeAndScriptFunctions) {
    ASSERT_NE(loadScripts(), nullptr);
    for (const char* name : {"void addTen(int)", "void twice(int)"}) {
        CEventCommand command("void <actor>_onEvent(int n)", 4);
        command.setData(name);
        FastString error;
        ASSERT_TRUE(command.setup(error)) << name << error.c_str();
        EXPECT_FALSE(command.isEmpty());
        int32_t block = 7;
        EXPECT_TRUE(command.call(&block, 4, &error)) << name << error.c_str();
        // The argument block comes back.
        EXPECT_EQ(block, std::string(name) == "void addTen(int)" ? 17 : 14) << name;
    }
    // Both calls are over, so the event call stack must be empty again and the first script thread
    // free. An entry or a thread left behind would eat into limits that later calls share.
    EXPECT_EQ(CEventBase::eventCallStackPtr, 0);
    EXPECT_EQ(VM::threadList[0].isRunning(), false);
}

TEST_F(EventTest, BlanksAroundTheParameterListDoNotKeepANameFromBinding) {
    // The proxy for addTen is borrowed here only to have something to export. The test calls
    // setup() and never call(), so it does not matter that the proxy reads one int while the
    // signature has two.
    VM::exportNativeFunction(nullptr, "void pair(int a, int b)", addTen_proxy);
    const struct {
        const char* name;
        bool binds;
    } cases[] = {
        {"void pair(int,int)", true},
        {"void pair(int, int)", true},
        {"void pair(int ,int)", true},
        {"void pair(int,\t int)", true},
        {"void pair (int,int)", true},
        {"void pair( int,int )", true},
        {"void pair(int,int) ", true},
        {"void addTen( int)", true},
        // Blanks elsewhere are part of the name.
        {"void  pair(int,int)", false},
        {"void pa ir(int,int)", false},
        {"void pair(int,long)", false},
    };
    // The table separates blanks around the parameter list and its commas, which are ignored, from
    // blanks inside the return type and name part, which are compared as written. "void
    // pair(int,int)" with two blanks therefore fails to bind, and the error repeats it unchanged.
    for (const auto& c : cases) {
        CEventCommand command("void f(int a, int b)", 8);
        command.setData(c.name);
        FastString error;
        EXPECT_EQ(command.setup(error), c.binds) << c.name;
        if (c.binds) {
            EXPECT_EQ(command.getKind(), CEventBase::eEventNative) << c.name;
        } else {
            // The message quotes the name as written.
            EXPECT_EQ(std::string(error.c_str()), "Function '" + std::string(c.name) + "' not found");
        }
    }
}

TEST_F(EventTest, ConstantConditionsAndEmptyEvents) {
    const struct {
        const char* name;
        int kind;
        int32_t answer;
        bool empty;
    } cases[] = {
        {"", CEventBase::eEventConstantFalse, 0, true},
        {"false", CEventBase::eEventConstantFalse, 0, true},
        {"FALSE", CEventBase::eEventConstantFalse, 0, true},
        {"True", CEventBase::eEventConstantTrue, 1, false},
        {"tRUE", CEventBase::eEventConstantTrue, 1, false},
    };
    for (const auto& c : cases) {
        // A condition's block holds the answer first and the arguments after it: 4 bytes for the
        // bool and 4 for the actor make the size of 8. The answer slot starts at -5, so a 0 or 1
        // found there must have been written by the call.
        CEventCondition condition("bool <actor>_test(@CActor actor)", 8);
        condition.setData(c.name);
        FastString error;
        ASSERT_TRUE(condition.setup(error)) << c.name;
        EXPECT_EQ(condition.getKind(), c.kind) << c.name;
        EXPECT_EQ(condition.isEmpty(), c.empty) << c.name;
        int32_t block[2] = {-5, 0};
        EXPECT_TRUE(condition.call(block, 8, &error));
        EXPECT_EQ(block[0], c.answer) << c.name;
    }

    // Commands have no answer to give, so a constant is an error for them in either letter case.
    // setup() is also tried with a plain character buffer, which must receive the same text as the
    // string version.
    CEventCommand command("void f()", 0);
    FastString error;
    for (const char* constant : {"true", "FALSE"}) {
        command.setData(constant);
        EXPECT_FALSE(command.setup(error));
        EXPECT_STREQ(
            error.c_str(),
            "'true' or 'false' constants are only allowed for event conditions, not event commands.");
        char text[256] = {};
        EXPECT_FALSE(command.setup(text));
        EXPECT_STREQ(text, error.c_str());
    }
    // The error buffer is never written beyond the VM's error-buffer size.
    char guarded[VeskaVirtualMachine::kErrorBufferSize + 8];
    // The buffer has 8 spare bytes filled with '#'. A name of more than 600 characters makes the
    // message too long, so it has to be cut to kErrorBufferSize - 1 characters plus the
    // terminator, and the first spare byte must still be '#'.
    std::memset(guarded, '#', sizeof(guarded));
    command.setData(("void " + std::string(600, 'x') + "()").c_str());
    EXPECT_FALSE(command.setup(guarded));
    EXPECT_EQ(std::strlen(guarded), static_cast<size_t>(VeskaVirtualMachine::kErrorBufferSize - 1));
    EXPECT_EQ(guarded[VeskaVirtualMachine::kErrorBufferSize], '#');
    // An empty name means different things to the two classes: a condition becomes constant false,
    // a command becomes a no-op that sets up and executes successfully. A command that never
    // received a name counts as empty too.
    command.setData("");
    EXPECT_TRUE(command.setup(error));
    EXPECT_EQ(command.getKind(), CEventBase::eEventNoOp);
    EXPECT_TRUE(command.isEmpty());
    EXPECT_TRUE(command.executeCommand(&error));
    EXPECT_TRUE(CEventCommand("void f()", 0).isEmpty());
}

TEST_F(EventTest, DirectAddresses) {
    ASSERT_NE(loadScripts(), nullptr);
    CEventCondition condition("bool f()", 4);
    CEventCommand command("void f(int)", 4);
    // The name is set first to show that address 0 discards it: afterwards the condition is
    // constant false and its data is an empty string. For a command, address 0 gives the no-op
    // kind.
    condition.setData("somename");
    condition.setFunctionAddress(0);
    EXPECT_EQ(condition.getKind(), CEventBase::eEventConstantFalse);
    EXPECT_STREQ(condition.getData(), "");
    command.setFunctionAddress(0);
    EXPECT_EQ(command.getKind(), CEventBase::eEventNoOp);

    // An export's value can be given straight to setFunctionAddress, which tells script from
    // native by itself. The block is carried along: twice turns 4 into 8, then addTen turns the 8
    // into 18.
    const uint32_t script = static_cast<uint32_t>(VM::findExport("void twice(int)")->value);
    command.setFunctionAddress(script);
    EXPECT_EQ(command.getKind(), CEventBase::eEventScript);
    int32_t block = 4;
    FastString error;
    EXPECT_TRUE(command.call(&block, 4, &error));
    EXPECT_EQ(block, 8);

    command.setFunctionAddress(static_cast<uint32_t>(VM::findExport("void addTen(int)")->value));
    EXPECT_EQ(command.getKind(), CEventBase::eEventNative);
    EXPECT_TRUE(command.call(&block, 4, &error));
    EXPECT_EQ(block, 18);

    // Four bytes past the proxy's start is an address that no export has. The refusal ends the
    // program, so EXPECT_EXIT runs the statement in a child process and compares its exit code and
    // message.
    const uint32_t notExported = toAddr32(reinterpret_cast<const void*>(&addTen_proxy)) + 4;
    EXPECT_EXIT(command.setFunctionAddress(notExported), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("is not a native function"));
}

TEST_F(EventTest, FailedCallsSayWhy) {
    ASSERT_NE(loadScripts(), nullptr);
    const struct {
        const char* name;
        int size;
        const char* error;
    } cases[] = {
        {"void addTen(int)", 8,
         "Call of event void addTen(int) failed.STACK FRAME SIZE MISMATCH!!  Expected stack frame to be 4 "
         "bytes, "
         "received 8 bytes"},
        {"void missing(int)", 4,
         "Call of event void missing(int) failed.Function 'void missing(int)' not found"},
        {"float kHugeFloat", 4,
         "Call of event float kHugeFloat failed.'float kHugeFloat' is not a function.  (It is a symbol of "
         "kind "
         "#68.)"},
        // A native proxy's exception fails a direct call too.
        {"void raise(int)", 4, "Call of event void raise(int) failed.raised by the proxy"},
        {"void sleepy(int)", 4,
         "Call of event void sleepy(int) failed.Event call became idle - the function did not complete in "
         "one "
         "frame."},
    };
    for (const auto& c : cases) {
        CEventCommand command("void f(int n)", 4);
        command.setData(c.name);
        // Two ints are reserved although the functions take one, so that the case passing a size
        // of 8 still describes memory that belongs to the test.
        int32_t block[2] = {3, 0};
        FastString error;
        EXPECT_FALSE(command.call(block, c.size, &error)) << c.name;
        EXPECT_STREQ(error.c_str(), c.error);
        EXPECT_EQ(block[0], 3) << c.name; // nothing was called, or nothing came back changed
        // The exception code is shared VM state. It has to be back at 0 after each failure, or the
        // next call would start with the previous one's exception.
        EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);
    }
    // This covers the sleepy case in particular: its thread was still waiting when the call
    // failed, and must have been ended rather than left to run in a later frame.
    for (int i = 0; i < VM::kMaxThreads; ++i) EXPECT_FALSE(VM::threadList[i].isRunning());

    // Through the stages, a proxy's exception fails processCall.
    CEventCommand raising("void f(int n)", 4);
    raising.setData("void raise(int)");
    FastString error;
    EXPECT_FALSE(raising.executeCommand(&error));
    // The text is the proxy's own, without the "Call of event ... failed." prefix that call() puts
    // before it in the table above.
    EXPECT_STREQ(error.c_str(), "raised by the proxy");
    EXPECT_EQ(CEventBase::eventCallStackPtr, 0);
}

TEST_F(EventTest, AScriptFailureWithoutAnErrorStringGoesToTheGameBase) {
    ASSERT_NE(loadScripts(), nullptr);
    // The command is never handed this object, yet the failure must end up in it when there is no
    // error string. It therefore has to be constructed before the call.
    CGameBase game;
    CEventCommand command("void f(int n)", 4);
    command.setData("void broken(int)");
    int32_t block = 1;
    EXPECT_FALSE(command.call(&block, 4, nullptr));
    EXPECT_TRUE(game.scriptExceptionReported);
    EXPECT_THAT(game.scriptExceptionText.c_str(),
                testing::StartsWith("Call of event void broken(int) failed.\n"));
}

TEST_F(EventTest, LateBindingLooksTheNameUpAtCallTime) {
    CEventBase::allowLateBinding = true;
    CEventCommand command("void f(int n)", 4);
    command.setData("void twice(int)");
    FastString error;
    EXPECT_TRUE(command.setup(error));
    EXPECT_EQ(command.getKind(), CEventBase::eEventUnbound);
    int32_t block = 5;
    // The same command fails before the scripts are loaded and works after, without another
    // setup(). The failed attempt leaves the 5 alone, which is why the later call gives 10.
    EXPECT_FALSE(command.call(&block, 4, &error));
    ASSERT_NE(loadScripts(), nullptr);
    EXPECT_TRUE(command.call(&block, 4, &error)) << error.c_str();
    EXPECT_EQ(block, 10);

    CEventBase::allowLateBinding = false;
    command.setData("void later(int)");
    EXPECT_FALSE(command.setup(error));
    EXPECT_STREQ(error.c_str(), "Function 'void later(int)' not found");
}

// Calls itself through the three stages until the call stack overflows.
CEventCommand* gRecursive;
int gDepth;
// Each entry counts itself and then starts the same command again from inside the running call, so
// no call ends before the next one begins. gRecursive and gDepth are globals because a proxy
// receives nothing but its block.
void recurse_proxy(void*) {
    ++gDepth;
    FastString error;
    gRecursive->executeCommand(&error);
}

TEST_F(EventTest, NineNestedCallsAreFatal) {
    VM::exportNativeFunction(nullptr, "void recurse()", recurse_proxy);
    CEventCommand command("void f()", 0);
    command.setData("void recurse()");
    gRecursive = &command;
    gDepth = 0;
    // The overflow must end the child process with kExitFatal. Should the ninth call merely return
    // an error, the child would reach std::exit and leave with 3 when eight calls had nested or 4
    // otherwise, so the exit code tells how far it came.
    EXPECT_EXIT(
        {
            FastString error;
            command.executeCommand(&error);
            std::exit(gDepth == 8 ? 3 : 4);
        },
        testing::ExitedWithCode(host::kExitFatal),
        testing::HasSubstr(
            "Msg: CEventBase::beginCall - call stack overflow calling 'void recurse()'.  (Check "
            "debug output for call stack - somebody probably forgot to end() their call)"));
}

TEST_F(EventTest, BinaryRecords) {
    const std::string records =
        testsupport::buildEventRecord("void abc()") + testsupport::buildEventRecord("");
    CInStreamMemory in(records.data(), static_cast<int>(records.size()));
    CEventCommand first("void f()", 0), second("void f()", 0);
    first.loadBinary(in);
    second.loadBinary(in);
    EXPECT_STREQ(first.getData(), "void abc()");
    EXPECT_STREQ(second.getData(), "");
    // Two records are read back to back, the second with an empty name. The position at the end
    // shows that each load consumed exactly its own record, which whatever follows an event in a
    // stream relies on.
    EXPECT_EQ(in.tell(), static_cast<int>(records.size()));

    // 1023 characters is the longest name accepted. The table below holds the other side of the
    // limit, where 1024 is fatal.
    const std::string longest = testsupport::buildEventRecord(std::string(1023, 'x'));
    CInStreamMemory fits(longest.data(), static_cast<int>(longest.size()));
    first.loadBinary(fits);
    EXPECT_EQ(std::strlen(first.getData()), 1023u);

    const struct {
        std::string bytes;
        const char* message;
    } fatal[] = {
        {testsupport::buildEventRecord("f", 2), "Msg: CEventBase::loadBinary - Bad version 2 must be 1"},
        {testsupport::buildEventRecord(std::string(1024, 'x')),
         "Msg: CEventBase::loadBinary - Function name longer than 1023"},
        {testsupport::buildEventRecord("abcdef").substr(0, 7),
         "Msg: CEventBase::loadBinary - Function name cut short"},
        {std::string("\x01\x00", 2), "Msg: CEventBase::loadBinary - Bad version -1 must be 1"},
    };
    // The fatal records are a wrong version, a name that is too long, a record that ends inside
    // its name, and one of two bytes that is too short for the version, which then reads as -1.
    // That last one is built with an explicit length because it contains a zero byte.
    for (const auto& f : fatal) {
        CInStreamMemory bad(f.bytes.data(), static_cast<int>(f.bytes.size()));
        EXPECT_EXIT(first.loadBinary(bad), testing::ExitedWithCode(host::kExitFatal),
                    testing::HasSubstr(f.message));
    }
}

} // namespace
} // namespace entity_eventobj_test
