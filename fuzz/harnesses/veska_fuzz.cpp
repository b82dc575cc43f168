// Fuzz harness body and seeds of the script program loader.

#include "fuzz/harnesses/veska_fuzz.h"

#include "core/qestream_memory.h"
#include "entity/VeskaList.h"
#include "entity/veska.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

using VM = VeskaVirtualMachine;

// A program "fuzz" with strings, assumptions on native exports, exports of every
// kind, code with operands of every mode and fixups of both widths.
const char* const kFullProgram = R"veska(// a compiled program
1
24
15
BEGIN STRINGS
0 "hello\tworld"
00000004 "quote \" and \\ and \'"
END STRINGS
BEGIN ASSUMPTIONS
S "sizeof(Vector)" 12
M "float Vector::y" 4
S "sizeof(IntList)" 20
END ASSUMPTIONS
BEGIN EXPORTS
C 0 "void __fuzz_init()"
C 1 "void main()"
D 8 "int counter"
S 8 "sizeof(Pair)"
M 4 "int Pair::second"
I FFFFFFFE "EPair eMinusTwo"
END EXPORTS
BEGIN CODE
0: 0000
1: 1286 0000 0008 0000 0001
6: 4D91 0010 0010 0001
A: 1286 0000 0000 0000 0002
END CODE
BEGIN FIXUPS
D "__fuzz_data"
@2
i "EPair eMinusTwo"
@9.16
D "int counter"
@B.32
END FIXUPS
END PROGRAM
)veska";

// Short programs for what the full one leaves out: code with no strings, a one-line header with
// lower-case keywords, a fixup with no assumptions before it, and a header with nothing after it.
// The parentheses mark the adjacent literals of the third program as one array element.
const char* const kSmallPrograms[] = {
    "1\n0\n1\nBEGIN EXPORTS\nC 0 \"void __fuzz_init()\"\nEND EXPORTS\nBEGIN CODE\n0: 0000\nEND CODE\nEND "
    "PROGRAM\n",
    "1 8 0\nbegin strings\n0 \"a\"\n4 \"b\"\nend strings\nend program\n",
    ("1\n0\n3\nBEGIN CODE\n0: 0106 7FF0\n2: 0000\nEND CODE\nBEGIN FIXUPS\nS \"sizeof(Vector)\"\n@1.16\n"
     "END FIXUPS\nEND PROGRAM\n"),
    "2\n0\n0\n",
};

// Appends six damaged copies of each file behind the intact ones: three cut short and three with
// one byte changed. No file may be empty, because the flips index into it.
std::vector<std::string> withDamage(std::vector<std::string> files) {
    // Fixed before the loop, so the copies pushed below are not damaged in their turn.
    const size_t valid = files.size();
    for (size_t i = 0; i < valid; ++i) {
        const std::string f = files[i]; // a copy: pushing may move the vector
        // For a file ending in "END PROGRAM" and a newline, the last cut leaves "END PROGRA", a
        // broken closing keyword.
        for (const size_t cut : {f.size() / 3, f.size() / 2, f.size() - 2}) files.push_back(f.substr(0, cut));
        for (const size_t at : {f.size() / 5, f.size() / 2, f.size() * 4 / 5}) {
            std::string flipped = f;
            // The XOR never leaves a byte as it was: 'B' (0x42) becomes 'c' (0x63), and '0' (0x30)
            // becomes the control character 0x11.
            flipped[at] ^= 0x21;
            files.push_back(flipped);
        }
    }
    return files;
}

} // namespace

int runVeskaLoaderFuzzHarness(const uint8_t* data, size_t size) {
    VM::init();
    IntList::initClass();
    // Counted after the native classes are registered, so that only the program's own exports show
    // up as a difference.
    const int exports = VM::exportCount;
    FastString error;
    VeskaProgram* program = VM::createProgram("fuzz", nullptr, error);
    if (!program) return 1;
    CInStreamMemory in(data, static_cast<int>(size));
    int status = 0;
    if (program->readProgram(in, error)) {
        // Its blocks lie inside the VM's memory and its strings inside its data.
        if (program->codeSize > 0 &&
            (program->codeAddress < 1 || program->codeAddress + program->codeSize > VM::kCodeWords))
            status = 2;
        // The end is exclusive: a block may finish exactly at kDataBytes, but may not start in the
        // first four bytes.
        if (program->dataSize > 0 &&
            (program->dataOffset < 4 || program->dataOffset + program->dataSize > VM::kDataBytes))
            status = 3;
        // Each string accounts for at least four bytes of data, so two strings need a dataSize of
        // 8 or more.
        if (4 * program->stringCount > program->dataSize) status = 4;
    } else {
        // A refused file leaves nothing behind.
        if (VM::exportCount != exports || program->codeAddress != -1 || program->dataOffset != -1 ||
            program->stringCount != 0 || VM::vmCodeHeap.getUsedBytes() != 0 ||
            VM::vmDataHeap.getUsedBytes() != 0)
            status = 5;
    }
    // Unloading happens whether or not the file was read. An earlier fault keeps its number over
    // status 6.
    VM::unloadProgramByName("fuzz");
    if (!status && (VM::exportCount != exports || VM::vmCodeHeap.getUsedBytes() != 0)) status = 6;
    VM::kill();
    return status;
}

// The five whole programs come first, as seeds 0 to 4, then six damaged copies of each: 35 in all.
std::vector<std::string> veskaLoaderSeedCorpus() {
    std::vector<std::string> seeds{kFullProgram};
    for (const char* p : kSmallPrograms) seeds.push_back(p);
    return withDamage(seeds);
}

void writeVeskaLoaderSeedCorpus(const std::string& dir) {
    const std::filesystem::path folder = std::filesystem::path(dir) / "veska_loader";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> seeds = veskaLoaderSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Binary mode keeps newlines and damaged bytes exactly as they are in memory.
        std::ofstream out(folder / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
}

} // namespace testsupport
