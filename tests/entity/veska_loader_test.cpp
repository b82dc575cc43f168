// Script programs: the program list, the export table, the ".veska" reader with
// every error it names, fixups, the initialisation function and unloading.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/strutil.h"
#include "entity/textdb.h"
#include "entity/veska.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/veska_assembler.h"

#include <cstdio>
#include <functional>
#include <string>

namespace entity_veska_loader_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;

// A program "p" with 8 data bytes whose initialisation function only returns.
std::string programText(const std::string& sections, int dataSize = 8, int codeSize = 1) {
    return "1\n" + std::to_string(dataSize) + "\n" + std::to_string(codeSize) + "\n" + sections +
           "BEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\nBEGIN CODE\n0: 0000\nEND CODE\nEND "
           "PROGRAM\n";
}

struct SLoadCase {
    const char* what;
    std::string text;
    // Compared character by character, so the line breaks at the end count: the two FIXUP errors
    // that close with a bracket end in one, the others in two.
    const char* message; // the whole error text
};

using VeskaLoader = VeskaTestVM;

TEST_F(VeskaLoader, EveryReaderErrorNamesItsLine) {
    // Several cases sit at a limit. A string constant takes four data bytes, so with a data size
    // of 4 the one at address 0 fits and the one at 4 doesn't. A 32-bit fixup at word 0 needs
    // words 0 and 1, too many for a code size of 1. In the 16-bit overflow the word holds 7FF3,
    // which is 32,755, and adding the size 12 gives 32,767, one above the sum that a later test
    // accepts. A // cuts the line even between quotes.
    const SLoadCase cases[] = {
        {"version", "2\n8\n1\n", "Can't load p.veska.  Incorrect version 2, current version is 1\n\n"},
        {"negative data size", "1\n-1\n1\n", "Can't load p.veska.  Corrupt near line 2\n\n"},
        {"code size not a number", "1\n4\nx\n", "Can't load p.veska.  Corrupt near line 3\n\n"},
        {"stray line", "1\n4\n0\n// note\nHELLO\n", "Can't load p.veska.  Corrupt near line 5\n\n"},
        {"string address", programText("BEGIN STRINGS\n4 \"a\"\nEND STRINGS\n"),
         "Can't load p.veska.  Corrupt reading STRING near line 5.  Address was 4, expected 0\n\n"},
        {"string cut by a comment", programText("BEGIN STRINGS\n0 \"a//b\"\nEND STRINGS\n"),
         "Can't load p.veska.  Corrupt reading STRING near line 5\n\n"},
        {"string escape", programText("BEGIN STRINGS\n0 \"a\\qb\"\nEND STRINGS\n"),
         "Can't load p.veska.  Corrupt reading STRING near line 5.  Invalid escape sequence \\q\n\n"},
        {"string without white space after a one-digit address",
         programText("BEGIN STRINGS\n0\"a\"\nEND STRINGS\n"),
         "Can't load p.veska.  Corrupt reading STRING near line 5\n\n"},
        {"string past the data size", programText("BEGIN STRINGS\n0 \"a\"\n4 \"b\"\nEND STRINGS\n", 4),
         "Can't load p.veska.  String constant at 4 is outside the data segment near line 6\n\n"},
        {"end of file in strings", "1\n8\n0\nBEGIN STRINGS\n0 \"a\"\n",
         "Can't load p.veska.  Corrupt reading STRING near line 6\n\n"},
        {"assumption not found", programText("BEGIN ASSUMPTIONS\nS \"sizeof(Nothing)\" 4\nEND ASSUMPTIONS\n"),
         "Can't load p.veska.  Assumption sizeof(Nothing)=4 at line 5 cannot be verified, symbol "
         "'sizeof(Nothing)' "
         "not found\n\n"},
        {"assumption out of date",
         programText("BEGIN ASSUMPTIONS\ns \"sizeof(Vector)\" 16\nEND ASSUMPTIONS\n"),
         "Can't load p.veska.  Script is out of date and must be recompiled.  Assumption sizeof(Vector)=16 "
         "at line 5 "
         "failed\n\n"},
        {"assumption of another kind",
         programText("BEGIN ASSUMPTIONS\nI \"sizeof(Vector)\" 12\nEND ASSUMPTIONS\n"),
         "Can't load p.veska.  Script is out of date and must be recompiled.  Assumption sizeof(Vector)=12 "
         "at line 5 "
         "failed\n\n"},
        {"assumption without value",
         programText("BEGIN ASSUMPTIONS\nS \"sizeof(Vector)\"\nEND ASSUMPTIONS\n"),
         "Can't load p.veska.  Corrupt reading ASSUMPTION near line 5\n\n"},
        {"export code", programText("BEGIN EXPORTS\nx 0 \"y\"\nEND EXPORTS\n"),
         "Can't load p.veska.  Invalid EXPORT code 'x' near line 5\n\n"},
        {"export defined twice", programText("BEGIN EXPORTS\nI 1 \"kOne\"\nI 2 \"KONE\"\nEND EXPORTS\n"),
         "Can't load p.veska.  EXPORT 'KONE' on line 6 was multiply defined\n\n"},
        {"export of a native name", programText("BEGIN EXPORTS\nI 1 \"float kHugeFloat\"\nEND EXPORTS\n"),
         "Can't load p.veska.  EXPORT 'float kHugeFloat' on line 5 was multiply defined\n\n"},
        {"export without symbol", programText("BEGIN EXPORTS\nI 1\nEND EXPORTS\n"),
         "Can't load p.veska.  Corrupt reading EXPORT near line 5\n\n"},
        {"export outside the code", programText("BEGIN EXPORTS\nC 1 \"void f()\"\nEND EXPORTS\n"),
         "Can't load p.veska.  EXPORT 'void f()' code address 1 lies outside the program's code near line "
         "5\n\n"},
        {"export outside the data", programText("BEGIN EXPORTS\nD 8 \"int x\"\nEND EXPORTS\n"),
         "Can't load p.veska.  EXPORT 'int x' data offset 8 lies outside the program's data near line 5\n\n"},
        {"export member offset", programText("BEGIN EXPORTS\nM 6 \"int C::x\"\nEND EXPORTS\n"),
         "Can't load p.veska.  Invalid member variable offset 6 for symbol 'int C::x' near line 5\n\n"},
        {"code address", "1\n0\n2\nBEGIN CODE\n0: 0000\n2: 0000\nEND CODE\n",
         "Can't load p.veska.  Expected CODE address 00000001 but read 00000002 near line 6\n\n"},
        {"code past its size", "1\n0\n1\nBEGIN CODE\n0: 0000\n1: 0000\nEND CODE\n",
         "Can't load p.veska.  Expected END CODE near line 6\n\n"},
        {"premature end of code", "1\n0\n2\nBEGIN CODE\n0: 0000\nEND CODE\n",
         "Can't load p.veska.  Premature END CODE near line 6\n\n"},
        {"missing operand word", "1\n0\n4\nBEGIN CODE\n0: 0106\nEND CODE\n",
         "Can't load p.veska.  Corrupt reading CODE address 00000000 near line 5\n\n"},
        {"trailing text", "1\n0\n2\nBEGIN CODE\n0: 0000 1\nEND CODE\n",
         "Can't load p.veska.  Corrupt reading CODE address 00000000 near line 5\n\n"},
        {"operand word above 16 bits", "1\n0\n2\nBEGIN CODE\n0: 0106 10000\nEND CODE\n",
         "Can't load p.veska.  Corrupt reading CODE address 00000000 near line 5\n\n"},
        {"instruction past the code size", "1\n0\n2\nBEGIN CODE\n0: 0206 0001 0002\nEND CODE\n",
         "Can't load p.veska.  CODE line runs past the code size near line 5\n\n"},
        {"end of file in code", "1\n0\n2\nBEGIN CODE\n0: 0000\n",
         "Can't load p.veska.  Corrupt reading CODE address 00000001 near line 6\n\n"},
        {"fixup before a symbol", programText("BEGIN FIXUPS\n@0\nEND FIXUPS\n"),
         "Can't load p.veska.  Corrupt reading FIXUP near line 5\n\n"},
        {"fixup width", programText("BEGIN FIXUPS\nS \"sizeof(Vector)\"\n@0.8\nEND FIXUPS\n"),
         "Can't load p.veska.  Corrupt reading FIXUP near line 6\n\n"},
        {"fixup of an unknown symbol", programText("BEGIN FIXUPS\nD \"int nothing\"\n@0\nEND FIXUPS\n"),
         "Can't load p.veska.  'int nothing' referenced but not defined at line 5\n\n"},
        {"fixup of another kind", programText("BEGIN FIXUPS\nd \"sizeof(Vector)\"\n@0\nEND FIXUPS\n"),
         "Can't load p.veska.  Symbol 'sizeof(Vector)' referenced as kind 'D' but exported as kind 'S' at "
         "line "
         "5\n\n"},
        {"32-bit fixup at the last word", programText("BEGIN FIXUPS\nS \"sizeof(Vector)\"\n@0\nEND FIXUPS\n"),
         "Can't load p.veska.  Code address 00000000 is out of range.  The program's code size is 00000001  "
         "(FIXUP "
         "error near line 6.)\n"},
        {"16-bit fixup overflow",
         "1\n0\n2\nBEGIN CODE\n0: 0100 7FF3\nEND CODE\nBEGIN FIXUPS\nS \"sizeof(Vector)\"\n"
         "@1.16\nEND FIXUPS\n",
         "Can't load p.veska.  16-bit fixup overflow involving symbol 'sizeof(Vector)' (address or offset is "
         "12)  "
         "(FIXUP error near line 9.)\n"},
        {"end of file between sections", "1\n0\n0\n", "Can't load p.veska.  Corrupt near line 4\n\n"},
    };
    for (const SLoadCase& c : cases) {
        FastString error;
        // Native symbols are in the table before a program loads, so the check compares with this
        // count and not with zero.
        const int exportsBefore = VM::exportCount;
        VeskaProgram* p = loadVeskaProgram("world\\p.veska", c.text, error);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
        // The failed file left nothing behind: no code, data, strings or exports.
        EXPECT_EQ(p->codeAddress, -1) << c.what;
        EXPECT_EQ(p->dataOffset, -1) << c.what;
        EXPECT_EQ(p->stringCount, 0) << c.what;
        EXPECT_EQ(VM::exportCount, exportsBefore) << c.what;
        EXPECT_EQ(VM::vmCodeHeap.getUsedBytes(), 0) << c.what;
        EXPECT_EQ(VM::vmDataHeap.getUsedBytes(), 0) << c.what;
        // Frees the name for the next case. Without it the second load would be refused, because
        // two programs can't share a name.
        EXPECT_TRUE(VM::unloadProgramByName("p")) << c.what;
    }
}

// The second STRINGS section goes on at data offset 4, where the first stopped, so the expected
// address carries over between sections. Export values are hexadecimal: S 10 is 16 and I FFFFFFFF
// is -1, while the 12 in the header is decimal. The code lines cover word 0, words 1 to 2 and
// words 3 to 6, which add up to the size of 7.
TEST_F(VeskaLoader, SectionsInAnyOrderFillCodeDataStringsAndExports) {
    // Keywords ignore case; blank lines and comments count for line numbers only.
    const std::string text =
        "// a program\n1 12\n7\n\nbegin strings\n0 \"tab\\there \\\"q\\\" \\\\ it\\'s\\n\"\n"
        "END STRINGS\nBEGIN EXPORTS\nC 1 \"void main()\"\nD 4 \"int counter\"\nS 10 "
        "\"sizeof(Thing)\"\nI FFFFFFFF \"EThing eMinus\"\nM 8 \"int Thing::a\"\n"
        "C 0 \"void __p_init()\"\nEND EXPORTS\nBEGIN CODE\n00000000: 0000\n1 : 0106 0004\n"
        "3:4D91 0004 0008 0001\nEND CODE\nBEGIN STRINGS\n4 \"two\"\nEND STRINGS\nEND PROGRAM\n"
        "anything after the end is ignored\n";
    FastString error;
    VeskaProgram* p = loadVeskaProgram("p", text, error);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(p->codeSize, 7);
    EXPECT_EQ(p->dataSize, 12);
    EXPECT_EQ(p->stringCount, 2);
    const uint16_t expected[] = {0x0000, 0x0106, 0x0004, 0x4D91, 0x0004, 0x0008, 0x0001};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(VM::code[p->codeAddress + i], expected[i]) << i;
    // A constant is a String object placed in the data segment itself, so the two lie four bytes
    // apart.
    EXPECT_STREQ(reinterpret_cast<String*>(p->getDataSegment())->c_str(), "tab\there \"q\" \\ it's\n");
    EXPECT_STREQ(reinterpret_cast<String*>(p->getDataSegment() + 4)->c_str(), "two");

    const uint32_t data = toAddr32(p->getDataSegment());
    const struct {
        const char* name;
        char kind;
        int32_t value;
    } exports[] = {{"void main()", 'C', p->codeAddress + 1},
                   {"int counter", 'D', static_cast<int32_t>(data + 4)},
                   {"sizeof(Thing)", 'S', 16},
                   {"EThing eMinus", 'I', -1},
                   {"int Thing::a", 'M', 8},
                   {"__p_data", 'D', static_cast<int32_t>(data)}};
    for (const auto& e : exports) {
        const VeskaExport* found = VM::findExport(e.name);
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->kind, e.kind) << e.name;
        EXPECT_EQ(found->value, e.value) << e.name;
        EXPECT_EQ(found->owner, p->index) << e.name;
    }
    // The table stays sorted by signed hash.
    for (int i = 1; i < VM::exportCount; ++i) EXPECT_LT(VM::exportList[i - 1].hash, VM::exportList[i].hash);
}

// Zero sizes pass the reader, but the load still ends with an error, because it goes on to call an
// initialisation function that this program doesn't export. The program stays in the list all the
// same.
TEST_F(VeskaLoader, EmptySegmentsHaveNoBlocks) {
    FastString error;
    VeskaProgram* p = loadVeskaProgram("p", "1\n0\n0\nEND PROGRAM\n", error);
    ASSERT_NE(p, nullptr);
    // Without code there is no initialisation function either.
    EXPECT_STREQ(error.c_str(), "Error calling initialization function.  'void __p_init()' not found");
    EXPECT_EQ(p->codeAddress, -1);
    EXPECT_EQ(p->dataOffset, -1);
    EXPECT_EQ(VM::findExport("__p_data"), nullptr);
}

// A fixup names a symbol, and the @ lines below it give the code words to patch. A bare @2 means
// 32 bits, the same as @2.32, and two fixups on one address add up.
TEST_F(VeskaLoader, FixupsAddTheSymbolToWhatTheCodeHolds) {
    // Type and value name join into the symbol the fixups use, here EBig eBig. The symbols must
    // exist before the load, as a fixup on an undefined one is an error.
    VM::exportEnumValue("EBig", "eBig", 0x12345678);
    // The 5 taken off is the number already in code word 5, so the patched word comes to 32,761 +
    // 5 = 32,766.
    VM::exportEnumValue("ESmall", "eNear", 32766 - 5);
    VM::exportEnumValue("ESmall", "eMinus", -3);
    // A RET, then MOV with a 32-bit immediate 0x00010002, then MOV with a 16-bit one.
    const std::string code =
        "1\n0\n6\nBEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\nBEGIN CODE\n"
        "0: 0000\n1: 0206 0001 0002\n4: 0106 0005\nEND CODE\n"
        "BEGIN FIXUPS\nI \"EBig eBig\"\n@2\ni \"ESmall eNear\"\n@5.16\nI \"ESmall eMinus\"\n"
        "@2.32\nEND FIXUPS\nEND PROGRAM\n";
    FastString error;
    VeskaProgram* p = loadVeskaProgram("p", code, error);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(error.c_str(), "");
    // Words 2 and 3 are the immediate of the first MOV, word 5 that of the second. The sum
    // 0x12345678 + 0x00010002 is 0x1235567A, and 0x12355677 after the -3, so c[2] ends as 0x1235
    // and c[3] as 0x5677.
    const uint16_t* c = VM::code + p->codeAddress;
    // 32 bits, high half first, added to the addend 0x00010002, then -3 on top.
    EXPECT_EQ(static_cast<uint32_t>(c[2] << 16 | c[3]), 0x12345678u + 0x00010002u - 3u);
    // A 16-bit sum reaching 32,766 fits.
    EXPECT_EQ(c[5], 32766);
}

// Counterpart of the 32-bit case that fails at the last word: a 16-bit fixup touches one word, so
// address 1 is in range for a code size of 2. The word holds 0 and sizeof(Vector) is 12, hence the
// 12 below.
TEST_F(VeskaLoader, SixteenBitFixupAtTheLastWordFits) {
    FastString error;
    VeskaProgram* p = loadVeskaProgram("p",
                                       "1\n0\n2\nBEGIN EXPORTS\nC 0 \"void __p_init()\"\nEND EXPORTS\nBEGIN "
                                       "CODE\n0: 0000\n1: 0000\nEND CODE\n"
                                       "BEGIN FIXUPS\nS \"sizeof(Vector)\"\n@1.16\nEND FIXUPS\nEND PROGRAM\n",
                                       error);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(VM::code[p->codeAddress + 1], 12);
}

// A native that idles the calling thread.
void testIdle_proxy(void*) {
    VM::currentThreadPtr()->timeSlice = 0.0f;
}

// Loading runs the initialisation function on a thread, and that thread has to end within the
// call. The programs of both cases read without an error, so the messages come from the run and
// not from the reader.
TEST_F(VeskaLoader, InitialisationFunctionMustFinishInOneRun) {
    VM::exportNativeFunction(nullptr, "void testIdle()", testIdle_proxy);
    const struct {
        const char* what;
        std::function<void(A&)> body;
        const char* message;
    } cases[] = {
        {"idles",
         [](A& a) {
             a.op(EVeskaOpcode::CALL, A::native("void testIdle()"), A::none(), A::imm16(-1));
             a.op(EVeskaOpcode::RET);
         },
         "Error calling initialization function.  Initialization function thread didn't finish immediately, "
         "and "
         "entered idle state??"},
        {"fails",
         [](A& a) {
             a.op(EVeskaOpcode::DIVI, A::frame(16), A::one(), A::none());
             a.op(EVeskaOpcode::RET);
         },
         "Error calling initialization function.  Thread didn't complete successfully.  Divide by zero"},
    };
    for (const auto& c : cases) {
        A a("p");
        a.initFunction();
        c.body(a);
        FastString error;
        VeskaProgram* p = loadVeskaProgram("p", a.text(), error);
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
        // The program keeps what it loaded, and the thread is gone.
        ASSERT_NE(p, nullptr);
        // Unlike a read error, after which codeAddress is -1, an error in the run leaves the code
        // loaded. The lowest address accepted here is 1, because the export table refuses 0 as a
        // function address.
        EXPECT_GE(p->codeAddress, 1);
        for (int i = 0; i < VM::kMaxThreads; ++i) EXPECT_FALSE(VM::threadList[i].isRunning()) << c.what;
        VM::unloadProgramByName("p");
    }
}

TEST_F(VeskaLoader, ProgramsLoadFromTheWorldFolder) {
    testsupport::TestDisc disc;
    A a("Level1");
    const int counter = a.variable(4);
    a.initFunction();
    a.op(EVeskaOpcode::MOV, A::var(counter), A::imm16(17));
    a.op(EVeskaOpcode::RET);
    std::string text = a.text();
    // Line ends as a Windows tool writes them.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    // By now each line feed has a carriage return before it. The insert pushes the line feed one
    // place on, so the loop steps by 2 to get past both; a step of 1 would find the same line feed
    // again and not end.
    disc.write("WORLD\\level1.VESKA", text);
    disc.mount();
    FastString error;
    VeskaProgram* p = VM::createProgram("levels\\level1.lvl", nullptr, error);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->load(error)) << error.c_str();
    // The 17 is written by the script, so this shows that load ran the initialisation function as
    // well as reading the file.
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(counter)), 17);
    VeskaProgram* missing = VM::createProgram("world\\missing.veska", nullptr, error);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->load(error));
    EXPECT_STREQ(error.c_str(), "Can't open 'missing.veska'");
}

TEST_F(VeskaLoader, DialogEntriesBecomeGlobalsOfTheProgram) {
    testsupport::TestDisc disc;
    // A line is a tag, a comma and the text. The extension of npc_hello.wav is dropped from the
    // tag, and the space after the comma from the text.
    disc.write("world\\en\\p.txt", "npc_hello.wav, Hello there!\nnpc_bye, Bye\n");
    disc.mount();
    FastString error;
    VeskaProgram* p = VM::createProgram("p", nullptr, error);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->loadDialogDatabase(error)) << error.c_str();
    const VeskaExport* hello = VM::findExport("CDialogDatabaseEntry npc_hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->kind, VeskaExport::eKindData);
    EXPECT_EQ(hello->owner, p->index);
    const CDialogDatabaseEntry* entry = VM::findDialogEntryByTag("NPC_HELLO");
    ASSERT_NE(entry, nullptr);
    // The export holds the address of the entry itself, so the symbol and the tag lookup lead to
    // the same object.
    EXPECT_EQ(static_cast<uint32_t>(hello->value), toAddr32(entry));
    EXPECT_STREQ(entry->text.c_str(), "Hello there!");
    // The entries go with their program, so hello and entry aren't used after this; the checks
    // look up the second tag anew.
    VM::unloadProgramByName("p");
    EXPECT_EQ(VM::findExport("CDialogDatabaseEntry npc_bye"), nullptr);
    EXPECT_EQ(VM::findDialogEntryByTag("npc_bye"), nullptr);
}

// The limit of five counts _native, which holds slot 0, so a to d fill the list and e is refused.
TEST_F(VeskaLoader, ProgramListRules) {
    FastString error;
    EXPECT_EQ(VM::createProgram("", nullptr, error), nullptr);
    EXPECT_STREQ(error.c_str(), "Program must have a name");
    // The length is measured on the bare name, without folder and extension: 32 characters are
    // already too many.
    EXPECT_EQ(VM::createProgram("world\\aNameOfThirtyTwoCharactersExactl.veska", nullptr, error), nullptr);
    EXPECT_STREQ(error.c_str(), "Program name 'aNameOfThirtyTwoCharactersExactl' is too long");
    EXPECT_EQ(VM::createProgram("a", "nothing", error), nullptr);
    EXPECT_STREQ(error.c_str(), "Parent program 'nothing' not loaded");
    VeskaProgram* a = VM::createProgram("world\\A.veska", nullptr, error);
    ASSERT_NE(a, nullptr);
    // The name keeps the case it was given, although lookups ignore case: a is refused below as a
    // duplicate, and D finds d.
    EXPECT_STREQ(a->name, "A");
    EXPECT_STREQ(a->parentName, "_native");
    EXPECT_EQ(a->index, 1);
    EXPECT_EQ(VM::createProgram("a", nullptr, error), nullptr);
    EXPECT_STREQ(error.c_str(), "Program already loaded");
    // b hangs from A and c from b, while d names no parent and so falls under _native. This
    // decides which of them go when a is unloaded.
    ASSERT_NE(VM::createProgram("b", "A", error), nullptr);
    ASSERT_NE(VM::createProgram("c", "b", error), nullptr);
    ASSERT_NE(VM::createProgram("d", nullptr, error), nullptr);
    EXPECT_EQ(VM::createProgram("e", nullptr, error), nullptr);
    EXPECT_STREQ(error.c_str(), "Max number of programs (5) reached");
    EXPECT_EQ(VM::findProgramByName("D"), 4);

    // Unloading a unloads b and c (its descendants) first; d moves down and its
    // exports follow it.
    ASSERT_NE(VM::addExport(4, VeskaExport::eKindInteger, "dValue", 7, nullptr), nullptr);
    // Removing three programs moves d from slot 4 to slot 1, so an index kept from before is
    // stale. The owner of its exports must change with it, or unloading another program could take
    // them along.
    EXPECT_TRUE(VM::unloadProgramByName("a"));
    EXPECT_FALSE(VM::unloadProgramByName("b"));
    ASSERT_EQ(VM::programCount, 2);
    EXPECT_STREQ(VM::programList[1]->name, "d");
    EXPECT_EQ(VM::programList[1]->index, 1);
    EXPECT_EQ(VM::findExport("dValue")->owner, 1);
    // A new program takes the next slot; its index names it alone.
    VeskaProgram* f = VM::createProgram("f", nullptr, error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->index, 2);
    VM::unloadProgramByIndex(2);
    EXPECT_NE(VM::findExport("dValue"), nullptr);
    // Leaves _native and its exports in place, hence the count of 1 and kHugeFloat still being
    // found.
    VM::unloadAllUserPrograms();
    EXPECT_EQ(VM::programCount, 1);
    EXPECT_EQ(VM::findExport("dValue"), nullptr);
    EXPECT_NE(VM::findExport("float kHugeFloat"), nullptr);
}

// When a buffer is passed, a duplicate or a full table is an ordinary failure: addExport returns
// null and writes the reason there. With a null buffer a duplicate ends the process. A bad value
// ends it even with a buffer.
TEST_F(VeskaLoader, ExportTableRules) {
    char error[VM::kErrorBufferSize];
    ASSERT_NE(VM::addExport(0, VeskaExport::eKindInteger, "one", 1, error), nullptr);
    // Names are known by their hash alone, which ignores case.
    EXPECT_EQ(VM::addExport(0, VeskaExport::eKindInteger, "ONE", 2, error), nullptr);
    EXPECT_STREQ(error, "Symbol ONE already exported");
    EXPECT_EQ(VM::findExport("One")->value, 1);
    // Runs in a child process, so the exit doesn't end the test run and the table here stays as it
    // was.
    EXPECT_EXIT(VM::addExport(0, VeskaExport::eKindInteger, "one", 2, nullptr),
                testing::ExitedWithCode(host::kExitFatal),
                "Msg: VeskaVirtualMachine::addExport - Symbol one already exported");
    // Function addresses are refused at 0 and at 65,536, the first number that needs more than 16
    // bits. The member offset -4 is a multiple of four, so it tests the sign alone.
    const struct {
        VeskaExport::EKind kind;
        int value;
        const char* message;
    } fatal[] = {
        {VeskaExport::eKindVMFunction, 0, "Invalid VM code address 0x0 for symbol 'x'"},
        {VeskaExport::eKindVMFunction, 65536, "Invalid VM code address 0x10000 for symbol 'x'"},
        {VeskaExport::eKindData, 6, "Invalid data address 0x6 for symbol 'x'"},
        {VeskaExport::eKindMember, -4, "Invalid member variable offset -4 for symbol 'x'"},
        {VeskaExport::eKindSize, 2, "Invalid class size 2 for symbol 'x'"},
    };
    for (const auto& f : fatal)
        EXPECT_EXIT(VM::addExport(0, f.kind, "x", f.value, error), testing::ExitedWithCode(host::kExitFatal),
                    f.message);

    // A full table refuses the next export.
    char name[32];
    // Runs on exportCount and not on i, because a name whose hash is taken adds nothing. i still
    // moves on, so the next try has a new name.
    for (int i = 0; VM::exportCount < VM::kMaxExports; ++i) {
        std::snprintf(name, sizeof(name), "filler%d", i);
        VM::addExport(0, VeskaExport::eKindInteger, name, 0, error); // a rare hash collision is skipped
    }
    EXPECT_EQ(VM::addExport(0, VeskaExport::eKindInteger, "oneMore", 0, error), nullptr);
    EXPECT_STREQ(error, "Export table full.  Need to increase VESKA_MAX_EXPORTS.");
}

TEST_F(VeskaLoader, UnloadingFreesEverythingTheProgramHeld) {
    A a("p");
    const int text = a.string("shared text");
    const int counter = a.variable(4);
    a.exportVariable(counter, "int counter");
    a.initFunction();
    a.op(EVeskaOpcode::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    String* s = reinterpret_cast<String*>(p->getDataSegment() + a.stringOffset(text));
    // Taken now because s points into the data segment, which is gone after the unload.
    const char* shared = s->c_str();
    // The copy shares the characters and raises the count to 2, one for the segment and one for
    // holder. It also keeps the characters alive past the unload; without it, shared would dangle
    // when the count is read again.
    FastString holder(*s);
    EXPECT_EQ(String::getFastRefCount(shared), 2);
    const int exports = VM::exportCount;
    VM::unloadProgramByName("p");
    // The count falls because unloading destroys the String objects in the segment and doesn't
    // just release the block.
    EXPECT_EQ(String::getFastRefCount(shared), 1);
    EXPECT_EQ(VM::exportCount, exports - 3); // counter, the data segment, the init function
    EXPECT_EQ(VM::vmCodeHeap.getUsedBytes(), 0);
    EXPECT_EQ(VM::vmDataHeap.getUsedBytes(), 0);
}

// An address belongs to the nearest function export at or below it. With functions at words 0 and
// 2 of four, word 1 falls to __p_init and word 3 to f.
TEST_F(VeskaLoader, CallStackLinesNameTheProgramOfTheNearestFunction) {
    FastString error;
    VeskaProgram* p = loadVeskaProgram("p",
                                       "1\n0\n4\nBEGIN EXPORTS\nC 0 \"void __p_init()\"\nC 2 \"void "
                                       "f()\"\nEND EXPORTS\nBEGIN CODE\n0: 0000\n"
                                       "1: 0000\n2: 0000\n3: 0000\nEND CODE\nEND PROGRAM\n",
                                       error);
    ASSERT_NE(p, nullptr);
    VeskaCallStackEntry line;
    EXPECT_TRUE(VM::getCodeAddressInfo(p->codeAddress + 3, line));
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%04X: p", p->codeAddress + 3);
    EXPECT_STREQ(line.text, expected);
    EXPECT_EQ(VM::getExportForCodeAddress(p->codeAddress + 1), VM::findExport("void __p_init()"));
    EXPECT_EQ(VM::getExportForCodeAddress(p->codeAddress + 3), VM::findExport("void f()"));
    // Word 4 is one past the end, so it belongs to no program, although f is the nearest function
    // below it. The line is filled in even so, with question marks for the name.
    EXPECT_FALSE(VM::getCodeAddressInfo(p->codeAddress + 4, line));
    std::snprintf(expected, sizeof(expected), "%04X: ???", p->codeAddress + 4);
    EXPECT_STREQ(line.text, expected);
}

} // namespace
} // namespace entity_veska_loader_test
