// The script list types: the methods over each element type, the range and null
// checks, and a list that a script builds, fills and destroys.

#include <gtest/gtest.h>

#include "core/qelheap.h"
#include "entity/VeskaList.h"
#include "entity/veska.h"
#include "tests/support/veska_assembler.h"

#include <cstring>
#include <string>

namespace entity_VeskaList_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// Registers the three list classes on top of the virtual machine that the base fixture sets up, so
// the base SetUp has to run first. The tests then reach the list methods in two ways: call() lays
// out an argument block by hand and invokes the native directly, while the later tests assemble a
// small script that makes the same calls.
class VeskaLists : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        StringList::initClass();
        IntList::initClass();
        FloatList::initClass();
    }

    // Calls a method of class cls on the list at object with the given words after
    // the object; returns the result word (when the method has one).
    template <typename T>
    EProcessTickResult call(const char* cls, const char* method, Array<T>* object,
                            std::initializer_list<int32_t> args, int32_t* result = nullptr,
                            FastString* message = nullptr) {
        // Four words are just enough for the largest call made here: a result slot, the object and
        // two arguments. A method with more arguments needs a larger block, since the copy loop
        // does not check the bound.
        uint32_t block[4] = {};
        int at = 0;
        // A method that returns something finds its result slot in word 0, which pushes the object
        // to word 1. A void method has the object in word 0.
        if (result) ++at;
        block[at++] = object ? toAddr32(object) : 0;
        for (const int32_t a : args) block[at++] = static_cast<uint32_t>(a);
        FastString error;
        // The signature must match an export exactly, because the lookup result is dereferenced at
        // once. For a native method the export's value is what identifies the function to call.
        const EProcessTickResult r = VM::callNativeFunction(
            static_cast<uint32_t>(VM::findExport(methodName(cls, method))->value), block, error);
        if (result) *result = static_cast<int32_t>(block[0]);
        if (message) *message = error;
        return r;
    }

    static FastString methodName(const char* cls, const char* method) {
        // method: "int size()" -> "int IntList::size{@IntList}()"
        const char* space = std::strchr(method, ' ');
        const char* paren = std::strchr(method, '(');
        // The first space ends the return type and the first parenthesis ends the name. For "int
        // size()" the two lengths are 3 and 4, giving "int", the class, "size", the object
        // parameter in braces and then "()". A return type containing a space would be split
        // wrongly.
        return FastStringf("%.*s %s::%.*s{@%s}%s", static_cast<int>(space - method), method, cls,
                           static_cast<int>(paren - space - 1), space + 1, cls, paren);
    }
};

TEST_F(VeskaLists, SizesAndExports) {
    for (const char* name : {"sizeof(IntList)", "sizeof(StringList)", "sizeof(FloatList)"})
        EXPECT_EQ(VM::findExport(name)->value, 20) << name;
    // A returned reference is spelt with a leading @ on the return type, and parameters are listed
    // by type alone.
    EXPECT_NE(VM::findExport("@String StringList::value{@StringList}(int)"), nullptr);
    EXPECT_NE(VM::findExport("void FloatList::set{@FloatList}(int,float)"), nullptr);
}

TEST_F(VeskaLists, IntListMethods) {
    // The 20 bytes match the exported sizeof(IntList). Filling them with 0xCD makes a field that
    // the constructor forgets show up as garbage instead of a plausible zero.
    alignas(4) uint8_t storage[20];
    std::memset(storage, 0xCD, sizeof(storage));
    Array<int32_t>* list = reinterpret_cast<Array<int32_t>*>(storage);
    EXPECT_EQ(call<int32_t>("IntList", "void constructor()", list, {}), 0);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->alloc, 0);
    EXPECT_EQ(list->maxAlloc, 0x7FFFFFFF);
    // After adding 1, 2 and 3, removing index 0 shifts the rest down and leaves 2, 3. That is why
    // the size is 2 and element 0 is 2.
    for (const int v : {1, 2, 3}) call<int32_t>("IntList", "void add(int)", list, {v});
    call<int32_t>("IntList", "void remove(int)", list, {0});
    int32_t size = -1;
    call<int32_t>("IntList", "int size()", list, {}, &size);
    EXPECT_EQ(size, 2);
    EXPECT_EQ((*list)[0], 2);
    // Out-of-range set and remove change nothing.
    call<int32_t>("IntList", "void set(int,int)", list, {2, 9});
    // Index 2 equals the count, so it is the first index past the end. Index 1 in the next call is
    // the last valid one, and the list goes from 2, 3 to 2, 7.
    call<int32_t>("IntList", "void remove(int)", list, {2});
    call<int32_t>("IntList", "void set(int,int)", list, {1, 7});
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ((*list)[1], 7);
    // value hands out the element's address.
    int32_t ref = 0;
    EXPECT_EQ(call<int32_t>("IntList", "@int value(int)", list, {1}, &ref), 0);
    EXPECT_EQ(static_cast<uint32_t>(ref), toAddr32(&(*list)[1]));
    FastString message;
    // Unlike set and remove, value has no harmless way to ignore a bad index because it must
    // return an address, so it raises a native exception with a message.
    EXPECT_EQ(call<int32_t>("IntList", "@int value(int)", list, {2}, &ref, &message),
              eProcessTickNativeException);
    EXPECT_STREQ(message.c_str(), "IntList::value - index 2 out of range");
    EXPECT_EQ(call<int32_t>("IntList", "@int value(int)", list, {-1}, &ref, &message),
              eProcessTickNativeException);
    // Removing down to nothing frees the storage; clear does too.
    call<int32_t>("IntList", "void remove(int)", list, {0});
    call<int32_t>("IntList", "void remove(int)", list, {0});
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->data.get(), nullptr);
    // An element is added first so that clear has storage to release.
    call<int32_t>("IntList", "void add(int)", list, {5});
    call<int32_t>("IntList", "void clear()", list, {});
    EXPECT_EQ(list->alloc, 0);
    // The list lives in raw bytes, so no C++ destructor will run for it and the script destructor
    // has to be called explicitly.
    call<int32_t>("IntList", "void destructor()", list, {});

    // A null list fails every method but the constructor and destructor.
    for (const char* method : {"int size()", "void add(int)", "void remove(int)", "void clear()",
                               "void set(int,int)", "@int value(int)"}) {
        // The signature's first letter tells whether a result slot is needed: void methods start
        // with v, the others with i or @.
        const bool result = method[0] != 'v';
        int32_t r = 0;
        // Two zero words cover the longest argument list, that of set. For value they fill the
        // block completely, together with the result slot and the null object.
        EXPECT_EQ(call<int32_t>("IntList", method, nullptr, {0, 0}, result ? &r : nullptr, &message),
                  eProcessTickNativeException)
            << method;
        const std::string name(std::strchr(method, ' ') + 1, std::strchr(method, '('));
        EXPECT_EQ(std::string(message.c_str()), "IntList::" + name + " - called on NULL object");
    }
    EXPECT_EQ(call<int32_t>("IntList", "void constructor()", nullptr, {}), 0);
    EXPECT_EQ(call<int32_t>("IntList", "void destructor()", nullptr, {}), 0);
}

TEST_F(VeskaLists, StringListSharesItsItemsText) {
    Array<FastString> list;
    FastString item("bait");
    // add returns nothing, so the list's address is word 0 and the string goes in word 1.
    uint32_t block[3] = {toAddr32(&list)};
    // The string is passed as its single 4-byte word, copied without running a copy constructor.
    // The block therefore holds no reference of its own, and item must stay alive during the call.
    std::memcpy(&block[1], &item, 4);
    FastString error;
    VM::callNativeFunction(
        static_cast<uint32_t>(VM::findExport("void StringList::add{@StringList}(String)")->value), block,
        error);
    ASSERT_EQ(list.count, 1);
    // This compares the character pointers, not the characters, so it passes only if the element
    // shares the item's buffer.
    EXPECT_EQ(list[0].c_str(), item.c_str());
    // Changing the script's variable does not change the element.
    item = "hook";
    EXPECT_STREQ(list[0].c_str(), "bait");
    // set assigns, sharing the new text.
    block[1] = 0;
    // Word 0 still holds the list's address from the add call, word 1 is the index and word 2 is
    // the string.
    std::memcpy(&block[2], &item, 4);
    VM::callNativeFunction(
        static_cast<uint32_t>(VM::findExport("void StringList::set{@StringList}(int,String)")->value), block,
        error);
    EXPECT_EQ(list[0].c_str(), item.c_str());
}

TEST_F(VeskaLists, AScriptBuildsFillsAndDestroysAList) {
    A a("p");
    a.assume('S', "sizeof(FloatList)", 20);
    // Nothing exports this enum value yet, so the first load below must be refused.
    a.assume('I', "EMissing eNone", 0);
    const int list = a.variable(20), total = a.variable(4), size = a.variable(4);
    a.initFunction();
    // A static list: constructed, its destructor registered with the program.
    a.op(Op::LEA, A::frame(16), A::var(list));
    // The immediate 16 is the frame offset where the argument block starts, which is where the
    // list's address was just stored.
    a.op(Op::CALL, A::native("void FloatList::constructor{@FloatList}()"), A::none(), A::imm16(16));
    a.op(Op::CTR, A::var(list), A::none(), A::native("void FloatList::destructor{@FloatList}()"));
    a.op(Op::RET);
    a.function("void main()");
    // add(1.5), add(2.25); total = value(0) + value(1); size = size().
    for (const float f : {1.5f, 2.25f}) {
        a.op(Op::LEA, A::frame(16), A::var(list));
        a.op(Op::MOV, A::frame(20), A::floatImm(f));
        a.op(Op::CALL, A::native("void FloatList::add{@FloatList}(float)"), A::none(), A::imm16(16));
    }
    for (int i = 0; i < 2; ++i) {
        // With a result the block starts one word earlier than the object: result at 32, object at
        // 36, index at 40. It is the same layout that call() builds.
        a.op(Op::LEA, A::frame(36), A::var(list));
        a.op(Op::MOV, A::frame(40), A::imm16(static_cast<int16_t>(i)));
        a.op(Op::CALL, A::native("@float FloatList::value{@FloatList}(int)"), A::none(), A::imm16(32));
        // value leaves an address at frame offset 32, so the float is read through it. total is
        // not set beforehand, so the sum relies on program data starting at zero: 0 + 1.5 + 2.25 =
        // 3.75, which a float holds exactly.
        a.op(Op::ADDF, A::var(total), A::var(total), A::indirect(32, 0));
    }
    a.op(Op::LEA, A::frame(52), A::var(list));
    a.op(Op::CALL, A::native("int FloatList::size{@FloatList}()"), A::none(), A::imm16(48));
    a.op(Op::MOV, A::var(size), A::frame(48));
    a.op(Op::RET);
    // The list type this script was compiled against must be the one exported.
    FastString error;
    VeskaProgram* refused = loadVeskaProgram("p", a.text(), error);
    EXPECT_STREQ(error.c_str(),
                 "Can't load p.veska.  Assumption EMissing eNone=0 at line 6 cannot be verified, "
                 "symbol 'EMissing eNone' not found\n\n");
    // A refused load still returns a program, which has to be unloaded before the same name is
    // loaded again.
    VM::unloadProgramByIndex(refused->index);
    VM::exportEnumValue("EMissing", "eNone", 0);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(runVeskaFunction("void main()", p, error), eProcessTickFinished) << error.c_str();
    EXPECT_EQ(veskaData<float>(p, a.offsetOf(total)), 3.75f);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(size)), 2);
    const Array<float>* array = reinterpret_cast<Array<float>*>(p->getDataSegment() + a.offsetOf(list));
    // This shows there is storage to free, which gives the heap check after the unload something
    // to measure.
    EXPECT_GT(array->alloc, 0);
    // The program's unload destroys the list.
    const int used = gOurHeap.usedBlocks;
    VM::unloadProgramByName("p");
    EXPECT_LT(gOurHeap.usedBlocks, used);
}

// A script that destroys a list it holds by value and reads it again sees an
// empty list, in every build: the proxy empties it with an ordinary call, since
// an optimiser may drop stores made in a destructor.
TEST_F(VeskaLists, AListAScriptDestroysReadsEmpty) {
    for (const char* cls : {"IntList", "StringList", "FloatList"}) {
        SCOPED_TRACE(cls);
        A a("p");
        a.assume('S', FastStringf("sizeof(%s)", cls).c_str(), 20);
        const int list = a.variable(20), before = a.variable(4), after = a.variable(4);
        // Rewrites a signature in the way methodName does, for the class of the current pass.
        const auto method = [&](const char* text) {
            const char* space = std::strchr(text, ' ');
            const char* paren = std::strchr(text, '(');
            return FastStringf("%.*s %s::%.*s{@%s}%s", static_cast<int>(space - text), text, cls,
                               static_cast<int>(paren - space - 1), space + 1, cls, paren);
        };
        a.function("void main()");
        a.op(Op::LEA, A::frame(16), A::var(list));
        a.op(Op::CALL, A::native(method("void constructor()").c_str()), A::none(), A::imm16(16));
        // Two elements of zero bits: 0, 0.0 or the null string.
        const char* add = std::strcmp(cls, "IntList") == 0     ? "void add(int)"
                          : std::strcmp(cls, "FloatList") == 0 ? "void add(float)"
                                                               : "void add(String)";
        for (int i = 0; i < 2; ++i) {
            a.op(Op::LEA, A::frame(16), A::var(list));
            a.op(Op::MOV, A::frame(20), A::imm16(0));
            a.op(Op::CALL, A::native(method(add).c_str()), A::none(), A::imm16(16));
        }
        a.op(Op::LEA, A::frame(28), A::var(list));
        a.op(Op::CALL, A::native(method("int size()").c_str()), A::none(), A::imm16(24));
        a.op(Op::MOV, A::var(before), A::frame(24));
        // The destructor is called as an ordinary native and is not registered through CTR, so the
        // script itself decides when the list dies.
        a.op(Op::LEA, A::frame(16), A::var(list));
        a.op(Op::CALL, A::native(method("void destructor()").c_str()), A::none(), A::imm16(16));
        // The size is asked for again on the destroyed list, with the result at 24 and the object
        // at 28 as before.
        a.op(Op::LEA, A::frame(28), A::var(list));
        a.op(Op::CALL, A::native(method("int size()").c_str()), A::none(), A::imm16(24));
        a.op(Op::MOV, A::var(after), A::frame(24));
        a.op(Op::RET);
        VeskaProgram* p = loadVeskaProgramOrFail(a);
        ASSERT_NE(p, nullptr);
        FastString error;
        EXPECT_EQ(runVeskaFunction("void main()", p, error), eProcessTickFinished) << error.c_str();
        EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(before)), 2);
        EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(after)), 0);
        // One element type serves for the three classes here, because only the count, the
        // allocation and the data pointer are looked at.
        const auto* array = reinterpret_cast<const Array<int32_t>*>(p->getDataSegment() + a.offsetOf(list));
        EXPECT_EQ(array->count, 0);
        EXPECT_EQ(array->alloc, 0);
        EXPECT_EQ(array->data.get(), nullptr) << "no pointer to freed storage is left behind";
        // Each pass loads its script under the same name, so the program has to go before the next
        // pass.
        VM::unloadProgramByName("p");
    }
}

} // namespace
} // namespace entity_VeskaList_test
