// The test assembler for ".veska" program text.

#include "tests/support/veska_assembler.h"

#include <gtest/gtest.h>

#include "core/qestream_memory.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Builds program text, loads it and runs its functions on the script VM. Instructions are gathered
// as words with their operands, and text() resolves labels, variables and symbols only when it
// writes, so labels may be bound and strings added until then. The loaders feed that text to a new
// program through a memory stream, and the run and call helpers then execute functions by
// prototype or name.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// One call yields at most 1023 characters. text() appends string constants outside it, so this
// limit does not cut them.
std::string format(const char* f, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buffer, sizeof(buffer), f, args);
    va_end(args);
    return buffer;
}

// Keeps each constant on one line and its closing quote distinct from quotes inside it. Bytes
// other than these four pass unchanged.
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

VeskaAssembler::VeskaAssembler(std::string name) : programName(std::move(name)) {}

// Takes the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000, written as the
// words 3F80 0000.
VeskaAssembler::Operand VeskaAssembler::floatImm(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return imm32(bits);
}

VeskaAssembler::Operand VeskaAssembler::symbol(int mode, char kind, std::string name, int32_t addend) {
    Operand o{mode, addend};
    o.kind = kind;
    o.symbol = std::move(name);
    // text() turns this flag into the ".16" suffix of the fixup's address.
    o.fixup16 = mode == eVeskaModeImmediate16 || mode == eVeskaModeFrame16 || mode == eVeskaModeIndirect;
    return o;
}

// Returns an index for to() and bind(). The -1 lets a forward branch be assembled before its
// target's address is known.
int VeskaAssembler::newLabel() {
    labels.push_back(-1);
    return static_cast<int>(labels.size()) - 1;
}

void VeskaAssembler::bind(int label) {
    labels.at(static_cast<size_t>(label)) = here();
}

void VeskaAssembler::op(EVeskaOpcode opcode, const Operand& dest, const Operand& src1, const Operand& src2) {
    // The address is taken before codeWords grows, so it is that of the instruction word. Operand
    // words follow in the order dest, src1, src2.
    Instruction insn{
        here(), {makeVeskaInstruction(opcode, dest.mode, src1.mode, src2.mode)}, {dest, src1, src2}};
    for (const Operand& o : insn.operands) {
        const uint32_t v = static_cast<uint32_t>(o.value);
        switch (getOperandSizeForAddressingMode(static_cast<EVeskaAddressingMode>(o.mode))) {
        case 1:
            insn.words.push_back(static_cast<uint16_t>(v));
            break;
        case 2:
            // The indirect mode holds two separate 16-bit values, offset then displacement. Other
            // two-word modes split one value, high word first: 0x00012345 becomes 0001 2345.
            if (o.mode == eVeskaModeIndirect) {
                insn.words.push_back(static_cast<uint16_t>(v));
                insn.words.push_back(static_cast<uint16_t>(o.displacement));
            } else {
                insn.words.push_back(static_cast<uint16_t>(v >> 16));
                insn.words.push_back(static_cast<uint16_t>(v));
            }
            break;
        }
    }
    // Addresses count 16-bit words: an instruction with two 32-bit operands moves here() on by 5.
    codeWords += insn.words.size();
    instructions.push_back(std::move(insn));
}

// With no operands recorded, text() writes these words unchanged.
void VeskaAssembler::raw(std::vector<uint16_t> words) {
    const int address = here();
    codeWords += words.size();
    instructions.push_back({address, std::move(words), {}});
}

void VeskaAssembler::initFunction() {
    function("void __" + programName + "_init()");
    hasInit = true;
}

int VeskaAssembler::string(const std::string& text) {
    strings.push_back(text);
    return static_cast<int>(strings.size()) - 1;
}

int VeskaAssembler::variable(int bytes) {
    // Rounds up to a multiple of 4: 1 becomes 4, 5 becomes 8, and 8 stays 8.
    variableSizes.push_back((bytes + 3) & ~3);
    return static_cast<int>(variableSizes.size()) - 1;
}

// Each string takes 4 bytes ahead of the variables, so adding one moves every variable. With two
// strings and variables of 4 and 8 bytes, variable 1 is at 8 + 4 = 12. Passing the number of
// variables gives the end of the data.
int VeskaAssembler::offsetOf(int variable) const {
    int offset = 4 * static_cast<int>(strings.size());
    for (int i = 0; i < variable; ++i) offset += variableSizes.at(static_cast<size_t>(i));
    return offset;
}

void VeskaAssembler::exportVariable(int variable, const std::string& declaration) {
    // Resolved when the text is written, once every string is known.
    exportLines.push_back(format("%c#%d#", 'D', variable) + declaration);
}

void VeskaAssembler::exportLine(char kind, uint32_t value, const std::string& name) {
    exportLines.push_back(format("%c %08X \"%s\"", kind, value, name.c_str()));
}

void VeskaAssembler::assume(char kind, const std::string& name, int32_t value) {
    assumptionLines.push_back(format("%c \"%s\" %d", kind, name.c_str(), value));
}

std::string VeskaAssembler::text() const {
    // Works on copies, so the added initialisation function and the resolved words never enter the
    // assembler, and more code can follow a call.
    std::vector<Instruction> code = instructions;
    std::vector<std::string> exports = exportLines;
    size_t words = codeWords;
    if (addInitFunction && !hasInit) {
        exports.push_back(
            format("C %08X \"void __%s_init()\"", static_cast<unsigned>(words), programName.c_str()));
        code.push_back({static_cast<int>(words), {0}, {}});
        words += 1;
    }
    const int dataSize =
        dataSizeOverride >= 0 ? dataSizeOverride : offsetOf(static_cast<int>(variableSizes.size()));
    const std::string dataSymbol = "__" + programName + "_data";

    // Resolve labels and variables, and collect the fixups by symbol.
    std::vector<std::pair<std::string, std::vector<std::string>>> fixups;
    // Maps a kind and symbol to its group's place in the list, so groups are written in order of
    // first use, not sorted.
    std::map<std::string, size_t> fixupIndex;
    const auto addFixup = [&](char kind, const std::string& symbol, int address, bool is16) {
        const std::string key = std::string(1, kind) + " \"" + symbol + "\"";
        auto it = fixupIndex.find(key);
        if (it == fixupIndex.end()) {
            it = fixupIndex.emplace(key, fixups.size()).first;
            fixups.push_back({key, {}});
        }
        fixups[it->second].second.push_back(is16 ? format("@%X.16", address) : format("@%X", address));
    };
    for (Instruction& insn : code) {
        // Word 0 is the instruction word, so operands start at 1.
        size_t w = 1;
        for (const Operand& o : insn.operands) {
            const int size = getOperandSizeForAddressingMode(static_cast<EVeskaAddressingMode>(o.mode));
            uint32_t v = static_cast<uint32_t>(o.value);
            if (o.label >= 0) {
                const int target = labels.at(static_cast<size_t>(o.label));
                EXPECT_GE(target, 0) << "unbound label " << o.label;
                // Counted from the start of the branch instruction, not from its operand: a branch
                // at 10 to a label at 4 gives -6, written FFFF FFFA.
                v = static_cast<uint32_t>(target - insn.address);
            } else if (o.variable >= 0 || o.stringConstant) {
                // A string operand already holds its offset, so only a variable adds one here.
                // Both need the data symbol's fixup.
                if (o.variable >= 0) v += static_cast<uint32_t>(offsetOf(o.variable));
                addFixup('D', dataSymbol, insn.address + static_cast<int>(w), false);
            }
            if (size == 2 && o.mode != eVeskaModeIndirect) {
                insn.words[w] = static_cast<uint16_t>(v >> 16);
                insn.words[w + 1] = static_cast<uint16_t>(v);
            }
            // Mode 7's symbol patches its displacement word.
            const int at = insn.address + static_cast<int>(w) + (o.mode == eVeskaModeIndirect ? 1 : 0);
            if (o.kind) addFixup(o.kind, o.symbol, at, o.fixup16);
            w += static_cast<size_t>(size);
        }
    }

    // The sizes are the data's in bytes and the code's in 16-bit words, with the added function
    // counted.
    std::string out = format("1\n%d\n%d\n", dataSize, static_cast<int>(words));
    if (!strings.empty()) {
        out += "BEGIN STRINGS\n";
        for (size_t i = 0; i < strings.size(); ++i)
            out += format("%08X \"", static_cast<unsigned>(4 * i)) + escape(strings[i]) + "\"\n";
        out += "END STRINGS\n";
    }
    if (!assumptionLines.empty()) {
        out += "BEGIN ASSUMPTIONS\n";
        for (const std::string& line : assumptionLines) out += line + "\n";
        out += "END ASSUMPTIONS\n";
    }
    if (!exports.empty()) {
        out += "BEGIN EXPORTS\n";
        for (const std::string& line : exports) {
            int variable;
            int consumed = 0;
            // sscanf does not count %n in its result, so consumed > 0 is what proves the second
            // mark matched. For "D#1#int x" it is 4, where the declaration begins. Ordinary export
            // lines have a space after the kind and fail at the first mark.
            if (std::sscanf(line.c_str(), "D#%d#%n", &variable, &consumed) == 1 && consumed > 0)
                out += format("D %08X \"%s\"\n", static_cast<unsigned>(offsetOf(variable)),
                              line.c_str() + consumed);
            else
                out += line + "\n";
        }
        out += "END EXPORTS\n";
    }
    out += "BEGIN CODE\n";
    for (const Instruction& insn : code) {
        out += format("%08X:", static_cast<unsigned>(insn.address));
        for (const uint16_t word : insn.words) out += format(" %04X", word);
        out += "\n";
    }
    out += "END CODE\n";
    if (!fixups.empty()) {
        out += "BEGIN FIXUPS\n";
        for (const auto& group : fixups) {
            out += group.first + "\n";
            for (const std::string& line : group.second) out += line + "\n";
        }
        out += "END FIXUPS\n";
    }
    out += "END PROGRAM\n";
    return out;
}

VeskaProgram* loadVeskaProgram(const std::string& name, const std::string& text, String& error,
                               const char* parent) {
    VeskaProgram* program = VeskaVirtualMachine::createProgram(name.c_str(), parent, error);
    if (!program) return nullptr;
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    program->load(in, error);
    return program;
}

VeskaProgram* loadVeskaProgramOrFail(const VeskaAssembler& program, const char* parent) {
    FastString error;
    const std::string text = program.text();
    VeskaProgram* p = VeskaVirtualMachine::createProgram(program.name().c_str(), parent, error);
    if (!p) {
        ADD_FAILURE() << error.c_str();
        return nullptr;
    }
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    // A failed load is reported with the whole text, yet the program is still returned, so the
    // test goes on.
    if (!p->load(in, error)) ADD_FAILURE() << error.c_str() << "\n" << text;
    return p;
}

EProcessTickResult runVeskaFunction(const char* prototype, VeskaProgram* program, String& error,
                                    void* arguments, int argumentBytes) {
    const int slot = VeskaVirtualMachine::createThread(prototype, argumentBytes, program, error);
    // No thread exists here, so the argument block is left as it was.
    if (slot < 0) return eProcessTickThreadError;
    VeskaThread& t = VeskaVirtualMachine::threadList[slot];
    if (argumentBytes > 0) std::memcpy(t.stack, arguments, static_cast<size_t>(argumentBytes));
    // The thread may end during the run, so its handle is kept to tell afterwards whether the slot
    // still holds it. Another thread in the slot is not killed.
    const int handle = t.handle;
    const EProcessTickResult result = VeskaVirtualMachine::processThreadSynchronously(slot, error);
    if (argumentBytes > 0) std::memcpy(arguments, t.stack, static_cast<size_t>(argumentBytes));
    if (t.handle == handle) VeskaVirtualMachine::killThread(slot);
    return result;
}

EProcessTickResult callVeskaExport(const char* name, void* block, String& error) {
    const VeskaExport* e = VeskaVirtualMachine::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    // EXPECT_NE lets the function go on, and ASSERT_NE cannot be used where a value is returned,
    // so null needs its own exit.
    if (!e) return eProcessTickInvalidPointer;
    return VeskaVirtualMachine::callNativeFunction(static_cast<uint32_t>(e->value), block, error);
}
