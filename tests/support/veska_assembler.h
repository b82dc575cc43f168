// A small assembler that writes ".veska" program text for tests, so every test
// program goes through the real loader: instructions with operands of every
// addressing mode, labels, symbolic fixups of both widths, exports,
// assumptions, string constants, data variables and raw words.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/qestring.h"
#include "entity/veska.h"

// One operand of the test assembler. A symbolic operand's words hold the addend, and a fixup adds
// the symbol's export value at load time.
struct VeskaOperand {
    int mode = eVeskaModeNone;
    int32_t value = 0;        // immediate, offset or address (the addend of a symbol)
    int16_t displacement = 0; // mode 7's second word
    char kind = 0;            // fixup symbol kind, 0 for none
    std::string symbol;
    bool fixup16 = false;
    int label = -1;              // a branch offset to this label (mode 4)
    int variable = -1;           // a data variable (mode 5, fixed up against the data segment)
    bool stringConstant = false; // the value is a string constant's byte offset (mode 5, as a variable)
};

class VeskaAssembler {
public:
    using Operand = VeskaOperand;

    explicit VeskaAssembler(std::string programName);

    // Operands.
    static Operand none() { return {}; }
    static Operand one() { return {eVeskaModeOne}; }
    static Operand imm16(int16_t v) { return {eVeskaModeImmediate16, v}; }
    static Operand imm32(int32_t v) { return {eVeskaModeImmediate32, v}; }
    static Operand frame(int16_t offset) { return {eVeskaModeFrame16, offset}; }
    static Operand frame32(int32_t offset) { return {eVeskaModeFrame32, offset}; }
    static Operand absolute(uint32_t address) { return {eVeskaModeAbsolute, static_cast<int32_t>(address)}; }
    static Operand indirect(int16_t frameOffset, int16_t displacement) {
        Operand o{eVeskaModeIndirect, frameOffset};
        o.displacement = displacement;
        return o;
    }
    static Operand floatImm(float f);
    // A symbol's value patched into an operand: 32 bits for modes 4 to 6, 16 bits
    // for modes 2 and 3 (and mode 7's displacement).
    static Operand symbol(int mode, char kind, std::string name, int32_t addend = 0);
    // Mode 7 with a member's offset ('M' fixup, 16 bits) as the displacement.
    static Operand member(int16_t frameOffset, std::string name, int16_t addend = 0) {
        Operand o = symbol(eVeskaModeIndirect, 'M', std::move(name));
        o.value = frameOffset;
        o.displacement = addend;
        return o;
    }
    // A VM function's code address as a function value (mode 4, 'C' fixup).
    static Operand fn(std::string prototype) {
        return symbol(eVeskaModeImmediate32, 'C', std::move(prototype));
    }
    // A native function's address as a function value (mode 4, 'N' fixup).
    static Operand native(std::string name) { return symbol(eVeskaModeImmediate32, 'N', std::move(name)); }
    // A native global variable (mode 5, 'D' fixup).
    static Operand global(std::string declaration, int32_t addend = 0) {
        return symbol(eVeskaModeAbsolute, 'D', std::move(declaration), addend);
    }
    // The branch offset from the instruction to a label.
    static Operand to(int label) {
        Operand o{eVeskaModeImmediate32};
        o.label = label;
        return o;
    }
    // A data variable of this program (with an addend into it).
    static Operand var(int variable, int32_t addend = 0) {
        Operand o{eVeskaModeAbsolute, addend};
        o.variable = variable;
        return o;
    }

    // A string constant of this program.
    static Operand str(int index) {
        Operand o{eVeskaModeAbsolute, 4 * index};
        o.stringConstant = true;
        return o;
    }

    // Labels.
    int newLabel();
    void bind(int label);
    int here() const { return static_cast<int>(codeWords); }

    // Instructions.
    void op(EVeskaOpcode opcode, const Operand& dest = Operand(), const Operand& src1 = Operand(),
            const Operand& src2 = Operand());
    // Raw instruction words, written as one code line (the first word decides
    // how many operand words the loader expects).
    void raw(std::vector<uint16_t> words);
    // Exports a VM function at the current address.
    void function(const std::string& prototype) { exportLine('C', here(), prototype); }
    // The program's initialisation function ("void __<name>_init()") here.
    void initFunction();

    // Data: string constants come first, then variables, 4-byte aligned.
    int string(const std::string& text);
    int variable(int bytes);
    void exportVariable(int variable, const std::string& declaration);
    // Byte offset of a variable or a string in the data segment (after all
    // strings have been added).
    int offsetOf(int variable) const;
    int stringOffset(int index) const { return 4 * index; }

    // Lines of the other sections.
    void exportLine(char kind, uint32_t value, const std::string& name);
    void assume(char kind, const std::string& name, int32_t value);

    // The program text. Unless the program defines its own, an initialisation
    // function that only returns is added at the end.
    std::string text() const;

    const std::string& name() const { return programName; }
    int32_t dataSizeOverride = -1; // the header's data size, when a test wants another
    bool addInitFunction = true;

private:
    struct Instruction {
        int address;
        std::vector<uint16_t> words;
        std::vector<Operand> operands; // empty for raw lines
    };

    std::string programName;
    std::vector<Instruction> instructions;
    std::vector<int> labels; // address per label, -1 while unbound
    std::vector<std::string> strings;
    std::vector<int> variableSizes;
    std::vector<std::string> exportLines;
    std::vector<std::string> assumptionLines;
    size_t codeWords = 0;
    bool hasInit = false;
};

// Creates a program and loads the text through a memory stream. Returns the
// program (also when the load failed: the program stays until unloaded), or
// null when it could not be created.
VeskaProgram* loadVeskaProgram(const std::string& name, const std::string& text, String& error,
                               const char* parent = nullptr);
// The same, failing the current test when anything goes wrong.
VeskaProgram* loadVeskaProgramOrFail(const VeskaAssembler& program, const char* parent = nullptr);

// A test with the VM started before and stopped after it.
class VeskaTestVM : public testing::Test {
protected:
    void SetUp() override { VeskaVirtualMachine::init(); }
    void TearDown() override { VeskaVirtualMachine::kill(); }
};

// Runs a VM function of a program to its end on a thread of its own, with the
// given argument block copied into the thread's stack first and copied back
// afterwards (so results can be read). The thread is killed if it is still
// alive.
EProcessTickResult runVeskaFunction(const char* prototype, VeskaProgram* program, String& error,
                                    void* arguments = nullptr, int argumentBytes = 0);

// Calls a native export by name with an argument block, as native code does.
EProcessTickResult callVeskaExport(const char* name, void* block, String& error);

// Reads and writes a program's data segment.
template <typename T>
T veskaData(const VeskaProgram* program, int offset) {
    T v;
    std::memcpy(&v, program->getDataSegment() + offset, sizeof(T));
    return v;
}
template <typename T>
void setVeskaData(VeskaProgram* program, int offset, const T& v) {
    std::memcpy(program->getDataSegment() + offset, &v, sizeof(T));
}
