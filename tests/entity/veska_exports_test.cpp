// Native exports: names derived from declarations and prototypes, global and
// persistent variables, null-object proxies and the "_native" program's String
// and Vector methods.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "entity/textdb.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "sdk/host.h"
#include "tests/support/veska_assembler.h"

#include <cstring>
#include <string>

namespace entity_veska_exports_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

using VeskaExports = VeskaTestVM;

// Does nothing, because the export tests need just an address to file. The good prototypes share
// it, so their exports differ by name alone.
void nothing_proxy(void*) {}

TEST_F(VeskaExports, NativeFunctionNamesComeFromThePrototype) {
    // The filed name keeps the return type and the parameter types and drops parameter names,
    // defaults and spare spaces. A class name adds "Class::" before the method and "{@Class}"
    // after it, so "void onEvent(...)" on CActor becomes "void CActor::onEvent{@CActor}(...)". A
    // function type in parentheses counts as one parameter, and the comma inside it separates
    // nothing.
    const struct {
        const char* className;
        const char* prototype;
        const char* name;
    } cases[] = {
        {"CEditorTools",
         "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, int a = 255, int "
         "b = "
         "255, int r = 255, int g = 255)",
         "void CEditorTools::queueSphere{@CEditorTools}(Vector,float,String,int,int,int,int,int)"},
        {nullptr, "int beginThread((void()) threadProc, bool allowDuplicateFunction=false)",
         "int beginThread((void()),bool)"},
        {nullptr, "void idle()", "void idle()"},
        {nullptr, "  void ending();", "void ending()"},
        {"CActor", "void onEvent((void(@CCharacter,String)) eventFunction)",
         "void CActor::onEvent{@CActor}((void(@CCharacter,String)))"},
        // A quoted default keeps its commas.
        {nullptr, "void say(String text = \"a, \\\"b\\\", c\", int n = 1)", "void say(String,int)"},
    };
    for (const auto& c : cases) {
        VM::exportNativeFunction(c.className, c.prototype, nothing_proxy);
        // Scripts and tests find an export by this exact text, so a change to how names are built
        // breaks each lookup that spells one out.
        const VeskaExport* e = VM::findExport(c.name);
        ASSERT_NE(e, nullptr) << c.prototype;
        EXPECT_EQ(e->kind, VeskaExport::eKindNativeFunction);
        // The value holds the function's address in 32 bits; owner 0 means that no program owns
        // the export.
        EXPECT_EQ(static_cast<uint32_t>(e->value), toAddr32(reinterpret_cast<const void*>(&nothing_proxy)));
        EXPECT_EQ(e->owner, 0);
    }
    EXPECT_TRUE(VM::isNativeFunction(toAddr32(reinterpret_cast<const void*>(&nothing_proxy))));

    // In turn: text after the closing bracket, a parameter without a name, brackets holding just a
    // space, no return type, no brackets, an unclosed bracket, and again no return type. Each one
    // stops the game, so each runs in a child process.
    for (const char* bad :
         {"void f() x", "void f(int)", "void f( )", "f()", "void f", "void f(int x", "v(a b)"})
        EXPECT_EXIT(
            VM::exportNativeFunction(nullptr, bad, nothing_proxy), testing::ExitedWithCode(host::kExitFatal),
            testing::HasSubstr(std::string("Msg: Invalid native function declaration '") + bad + "'\n"))
            << bad;
}

TEST_F(VeskaExports, ClassesEnumsAndMembers) {
    VM::exportClass("CThing", "CEntity", 24);
    VM::exportClass("CByReference", nullptr, -1);
    VM::exportClass("CEmpty", nullptr, 0);
    VM::exportEnumValue("EThing", "eThingB", 2);
    VM::exportMemberVariable("CThing", "float speed", 8);
    EXPECT_EQ(VM::findExport("sizeof(CThing)")->value, 24);
    // A size of -1 or 0 files no sizeof symbol, so a script cannot ask for it.
    EXPECT_EQ(VM::findExport("sizeof(CByReference)"), nullptr);
    EXPECT_EQ(VM::findExport("sizeof(CEmpty)"), nullptr);
    EXPECT_EQ(VM::findExport("EThing eThingB")->kind, VeskaExport::eKindInteger);
    // A member is filed under its type, class and name, and its value is the byte offset within
    // the object.
    EXPECT_EQ(VM::findExport("float CThing::speed")->value, 8);
    // Vector is not exported by this test; it is there already.
    EXPECT_EQ(VM::findExport("float Vector::z")->value, 8);
    EXPECT_EQ(VM::findExport("sizeof(Vector)")->value, 12);
    EXPECT_EXIT(VM::exportMemberVariable("CThing", "speed", 4), testing::ExitedWithCode(host::kExitFatal),
                "Msg: Invalid member variable declaration 'speed'");
}

TEST_F(VeskaExports, GlobalAndPersistentVariables) {
    // Static storage keeps the filed addresses valid after the test returns.
    static int32_t value;
    static int32_t more[4];
    char error[VM::kErrorBufferSize];
    FastString message;
    VeskaProgram* p = VM::createProgram("p", nullptr, message);
    ASSERT_NE(p, nullptr);
    const VeskaExport* e = VM::exportGlobalVariable("int subtitleMode", &value, nullptr, error);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(e->value), toAddr32(&value));
    EXPECT_EQ(e->owner, 0);
    // Names are compared without regard to case, and another owner does not make a name free
    // again.
    EXPECT_EQ(VM::exportGlobalVariable("int SUBTITLEMODE", &value, p, error), nullptr);
    EXPECT_STREQ(error, "Symbol int SUBTITLEMODE already exported");
    // The same clash with no error buffer: there is nowhere to put the message, so the game stops
    // instead of returning null.
    EXPECT_EXIT(
        VM::exportGlobalVariable("int subtitleMode", &value, nullptr, nullptr),
        testing::ExitedWithCode(host::kExitFatal),
        "Msg: Error exporting global variable declaration 'int subtitleMode'.  Symbol int subtitleMode "
        "already exported");

    // Persistent declarations begin with the word; elsewhere it means nothing.
    ASSERT_NE(VM::exportGlobalVariable("persistent int score", &more[0], p, error), nullptr);
    ASSERT_NE(VM::exportGlobalVariable("int nonpersistentCount", &more[1], p, error), nullptr);
    ASSERT_NE(VM::exportGlobalVariable("CActor persistentDoor", &more[2], p, error), nullptr);
    // Three declarations contain the word, but just the first begins with it. The list keeps the
    // bare name, "score", without the type.
    EXPECT_EQ(VM::specialVariableCount, 1);
    EXPECT_STREQ(VM::specialVariableList[0].name, "score");
    EXPECT_EQ(VM::specialVariableList[0].dataType, 1);
    const struct {
        const char* declaration;
        const char* message;
    } failures[] = {
        {"persistent vector where",
         "Invalid data type 'vector' in Veska special variable declaration 'persistent "
         "vector where'"},
        {"PERSISTENT float", "Error parsing persistent value declaration: 'PERSISTENT float'"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(VM::exportGlobalVariable(f.declaration, &more[3], p, error), nullptr);
        EXPECT_STREQ(error, f.message);
        // The 'D' export stays filed.
        EXPECT_NE(VM::findExport(f.declaration), nullptr);
    }
    // Special variables go with their program.
    VM::unloadProgramByName("p");
    EXPECT_EQ(VM::specialVariableCount, 0);
    EXPECT_EQ(VM::findExport("int nonpersistentCount"), nullptr);
    EXPECT_NE(VM::findExport("int subtitleMode"), nullptr);
}

TEST_F(VeskaExports, TooManySpecialVariables) {
    // One element more than the table holds, for the declaration that has to be refused.
    static int32_t values[VM::kMaxSpecialVariables + 1];
    char error[VM::kErrorBufferSize];
    // The number in each name keeps the declarations apart; repeated names would fail as
    // duplicates before the table was full.
    for (int i = 0; i < VM::kMaxSpecialVariables; ++i)
        ASSERT_NE(
            VM::exportGlobalVariable(FastStringf("persistent bool flag%d", i), &values[i], nullptr, error),
            nullptr);
    EXPECT_EQ(VM::exportGlobalVariable("persistent bool oneMore", &values[VM::kMaxSpecialVariables], nullptr,
                                       error),
              nullptr);
    EXPECT_STREQ(error, "Too many Veska special variables.  Increase VESKA_MAX_SPECIAL_VARIABLES");
}

// An argument block: a result string, the object's address and two ints.
struct SStringCall {
    // The native side reads the block by position: result at 0, object at 4, the ints at 8 and 12.
    // The result must be a constructed string, since the method assigns to it.
    FastString result;
    uint32_t object;
    int32_t a, b;
};
// Fails the build if padding or a wider string moves the fields away from those offsets.
static_assert(sizeof(SStringCall) == 16);

TEST_F(VeskaExports, NativeStringMethods) {
    FastString hello("Hello");
    // The second number of substring is a length, not an end: (1, 3) gives "ell". A negative start
    // counts as 0 and does not shorten the result, so (-2, 2) gives "He". An index past the end
    // gives an empty string, and asking right for more than there is gives the whole string.
    const struct {
        const char* method;
        int a, b;
        const char* text;
    } cases[] = {
        {"String String::getCharacter{@String}(int)", 1, 0, "e"},
        {"String String::getCharacter{@String}(int)", 9, 0, ""},
        {"String String::substring{@String}(int,int)", 1, 3, "ell"},
        {"String String::substring{@String}(int,int)", -2, 2, "He"},
        {"String String::left{@String}(int)", 2, 0, "He"},
        {"String String::left{@String}(int)", 0, 0, ""},
        {"String String::right{@String}(int)", 3, 0, "llo"},
        {"String String::right{@String}(int)", 5, 0, "Hello"},
        {"String String::right{@String}(int)", 9, 0, "Hello"},
        {"String String::right{@String}(int)", 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Each method also runs with no object, where it must return normally and replace "old"
        // with an empty string.
        for (const bool null : {false, true}) {
            SStringCall call{FastString("old"), null ? 0 : toAddr32(&hello), c.a, c.b};
            FastString error;
            EXPECT_EQ(callVeskaExport(c.method, &call, error), 0);
            EXPECT_STREQ(call.result.c_str(), null ? "" : c.text) << c.method << " " << c.a << " " << c.b;
        }
    }
    // Number methods: length, atoi and atof, and 0 on a null object.
    FastString number("42.5xyz");
    // Results are compared as raw 32-bit patterns, so the float from atof fits the same table as
    // the ints. For "42.5xyz" atoi stops at the point and atof at the "x".
    const struct {
        const char* method;
        int32_t bits;
    } numbers[] = {{"int String::length{@String}()", 7},
                   {"int String::atoi{@String}()", 42},
                   {"float String::atof{@String}()", [] {
                        const float f = 42.5f;
                        int32_t bits;
                        std::memcpy(&bits, &f, 4);
                        return bits;
                    }()}};
    for (const auto& n : numbers) {
        struct {
            int32_t result;
            // With a result that is not a string, the object still follows it at offset 4.
            uint32_t object;
        } call{-1, toAddr32(&number)};
        FastString error;
        callVeskaExport(n.method, &call, error);
        EXPECT_EQ(call.result, n.bits) << n.method;
        // The -1 shows that the method writes a 0 of its own and does not just leave the slot
        // alone.
        call = {-1, 0};
        callVeskaExport(n.method, &call, error);
        EXPECT_EQ(call.result, 0) << n.method;
    }
}

TEST_F(VeskaExports, NativeVectorMethods) {
    // A 3-4-5 triangle: the length is 5, and normalizing gives 3 / 5 = 0.6 and 4 / 5 = 0.8.
    CVector v(3.0f, 0.0f, 4.0f);
    struct {
        float result;
        uint32_t object;
    } length{0.0f, toAddr32(&v)};
    FastString error;
    callVeskaExport("float Vector::length{@Vector}()", &length, error);
    EXPECT_EQ(length.result, 5.0f);
    // A method that returns nothing has no result slot, so the block is the object's address and
    // nothing else.
    uint32_t object = toAddr32(&v);
    callVeskaExport("void Vector::normalize{@Vector}()", &object, error);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    callVeskaExport("void Vector::zero{@Vector}()", &object, error);
    EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f);
    // The zero vector stays zero; null objects do nothing.
    callVeskaExport("void Vector::normalize{@Vector}()", &object, error);
    // Dividing by the zero length would give values that compare unequal to 0.
    EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f);
    object = 0;
    EXPECT_EQ(callVeskaExport("void Vector::normalize{@Vector}()", &object, error), 0);
    // Starts at 7 so that the 0 below must have been written by the call.
    length = {7.0f, 0};
    callVeskaExport("float Vector::length{@Vector}()", &length, error);
    EXPECT_EQ(length.result, 0.0f);
}

TEST_F(VeskaExports, ScriptsCallNativeMethodsThroughArgumentBlocks) {
    // The script below uses this class's member and method by their exported names.
    CDialogDatabaseEntry::initClass();
    CDialogDatabaseEntry line;
    line.tag = "npc_hello";
    line.text = "Hello there!";
    // The export holds the address of a local object, so the script has to run while line is still
    // in scope.
    VM::exportGlobalVariable("CDialogDatabaseEntry npc_hello", &line, nullptr, nullptr);
    A a("p");
    const int hello = a.string("Hello");
    // Four bytes each, enough for a string or a float. The returned values are handles, which
    // offsetOf turns into places in the data segment.
    const int right = a.variable(4), duration = a.variable(4), text = a.variable(4);
    a.function("void main()");
    // right = "Hello".right(3): the block at 16 holds the result string, the object and n.
    a.op(Op::CTRSTR, A::var(right));
    // The result slot has to be a live string before the call, because the native method assigns
    // to it.
    a.op(Op::CTRSTR, A::frame(16));
    // The object goes 4 bytes into the block, 16 + 4 = 20, and the first int at 16 + 8 = 24, as in
    // SStringCall.
    a.op(Op::LEA, A::frame(20), A::str(hello));
    a.op(Op::MOV, A::frame(24), A::imm16(3));
    // The last operand tells the call where in the frame its block begins.
    a.op(Op::CALL, A::native("String String::right{@String}(int)"), A::none(), A::imm16(16));
    // Copied out before the next instruction destroys the string in the frame.
    a.op(Op::MOVS, A::var(right), A::frame(16));
    a.op(Op::DTRSTR, A::frame(16));
    // A member of a native object, through its exported offset.
    a.op(Op::CTRSTR, A::var(text));
    // Puts the object's address at frame offset 8, and the next instruction reads the member
    // through it.
    a.op(Op::LEA, A::frame(8), A::global("CDialogDatabaseEntry npc_hello"));
    a.op(Op::MOVS, A::var(text), A::member(8, "string CDialogDatabaseEntry::text"));
    a.op(Op::RET);
    a.function("void nullEntry()");
    // The block starts at 16 again, with the float result there and the object at 20, here left
    // null.
    a.op(Op::MOV, A::frame(20), A::none());
    a.op(Op::CALL, A::native("float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()"), A::none(),
         A::imm16(16));
    a.op(Op::MOV, A::var(duration), A::one()); // never runs
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    FastString error;
    EXPECT_EQ(runVeskaFunction("void main()", p, error), eProcessTickFinished) << error.c_str();
    // Both strings are program variables and not frame slots, so they can still be read after main
    // has returned.
    EXPECT_STREQ(reinterpret_cast<String*>(p->getDataSegment() + a.offsetOf(right))->c_str(), "llo");
    EXPECT_STREQ(reinterpret_cast<String*>(p->getDataSegment() + a.offsetOf(text))->c_str(), "Hello there!");
    // Unlike the String and Vector methods above, this one does not accept a null object: it
    // raises an exception that ends the function and names the method in the message.
    EXPECT_EQ(runVeskaFunction("void nullEntry()", p, error), eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CDialogDatabaseEntry::getDuration - called on NULL object");
    // Still 0 and not 1, so the instruction after the failed call did not run.
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(duration)), 0);
    VM::unloadProgramByName("p");
}

} // namespace
} // namespace entity_veska_exports_test
