// The program file reader: the ".veska" text, section by section, into the VM's
// code and data memory and its export table.

#include "entity/veska.h"

#include "core/dosio.h"
#include "core/qestream_text.h"
#include "core/strutil.h"
#include "entity/veska_local.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

using namespace veska_detail;

namespace {

// The text stream's line buffer: a line keeps at most 510 characters.
constexpr int kLineBufferSize = 512;
constexpr int kTextFlags = CInStreamText::kStripLeading | CInStreamText::kStripTrailing |
                           CInStreamText::kStripComments | CInStreamText::kSkipEmptyLines;

bool isSpace(char c) {
    return (gCharTypeTable[static_cast<unsigned char>(c)] & kCharTypeSpace) != 0;
}

void skipBlanks(const char*& p) {
    while (*p && isSpace(*p)) ++p;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One or more hexadecimal digits whose value fits in max.
bool parseHex(const char*& p, uint32_t& value, uint32_t max = 0xFFFFFFFFu) {
    uint64_t v = 0;
    const char* start = p;
    for (int d; (d = hexDigit(*p)) >= 0; ++p) {
        v = v * 16 + static_cast<unsigned>(d);
        if (v > max) return false;
    }
    if (p == start) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// An optional sign and one or more decimal digits that fit in 32 bits.
bool parseDecimal(const char*& p, int32_t& value) {
    const char* q = p;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    int64_t v = 0;
    const char* digits = q;
    for (; *q >= '0' && *q <= '9'; ++q) {
        v = v * 10 + (*q - '0');
        if (v > static_cast<int64_t>(INT_MAX) + 1) return false;
    }
    if (q == digits) return false;
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<int32_t>(v);
    p = q;
    return true;
}

// A symbol between double quotes (no escapes), copied into out.
bool parseQuoted(const char*& p, char* out, int size) {
    if (*p != '"') return false;
    const char* end = std::strchr(p + 1, '"');
    if (!end || end - (p + 1) >= size) return false;
    const size_t length = static_cast<size_t>(end - (p + 1));
    std::memcpy(out, p + 1, length);
    out[length] = 0;
    p = end + 1;
    return true;
}

char upperCase(char c) {
    return static_cast<char>(gCharToUpperTable[static_cast<unsigned char>(c)]);
}

// Reads one program text into a program. Messages are the bare texts; the
// caller wraps them. A failed read is undone whole.
class CProgramReader {
public:
    CProgramReader(VeskaProgram& program, CInStream& in)
        : program(program), text(in, kTextFlags, kLineBufferSize) {}

    bool read(String& error);
    void undo();

private:
    bool nextLine();
    bool readHeaderNumber(int32_t& value);
    bool corrupt(String& error, const char* format);
    bool readStrings(String& error);
    bool readAssumptions(String& error);
    bool readExports(String& error);
    bool readCode(String& error);
    bool readFixups(String& error);
    bool isLine(const char* keyword) const { return __qel_stricmp(line, keyword) == 0; }
    void fileExportHash(int32_t hash) { filedHashes.add(hash); }

    VeskaProgram& program;
    CInStreamText text;
    char buffer[kLineBufferSize] = "";
    const char* line = buffer; // the current line (or the rest of the header's last line)
    int lineNumber = 0;
    bool pending = false;       // the header's last line holds more: it is the next line
    Array<int32_t> filedHashes; // exports this read filed, for undo
};

bool CProgramReader::nextLine() {
    if (pending) {
        pending = false;
        return true;
    }
    const int n = text.getLine(buffer, sizeof(buffer));
    if (n < 0) {
        buffer[0] = 0;
        line = buffer;
        lineNumber = text.getLineNumber();
        return false;
    }
    line = buffer;
    // The stream has moved past the line's end, so it already counts the next line.
    lineNumber = text.getLineNumber() - 1;
    return true;
}

bool CProgramReader::corrupt(String& error, const char* format) {
    error.printf(format, lineNumber);
    return false;
}

// A decimal number followed by any white space, lines included.
bool CProgramReader::readHeaderNumber(int32_t& value) {
    for (;;) {
        skipBlanks(line);
        if (*line) break;
        if (!nextLine()) return false;
    }
    if (!parseDecimal(line, value)) return false;
    skipBlanks(line);
    return true;
}

bool CProgramReader::read(String& error) {
    int32_t version = 0;
    int32_t dataSize = 0;
    int32_t codeSize = 0;
    if (!readHeaderNumber(version)) return corrupt(error, "Corrupt near line %d\n");
    if (version != 1) {
        error.printf("Incorrect version %d, current version is %d\n", version, 1);
        return false;
    }
    if (!readHeaderNumber(dataSize) || dataSize < 0) return corrupt(error, "Corrupt near line %d\n");
    if (!readHeaderNumber(codeSize) || codeSize < 0) return corrupt(error, "Corrupt near line %d\n");
    pending = *line != 0;

    program.dataSize = dataSize;
    program.codeSize = codeSize;
    const bool allocated = program.allocVmMemory(error);
    if (program.dataOffset >= 0)
        fileExportHash(
            static_cast<int32_t>(computeStringHashIgnoreCase(program.getDataSegmentLinkageFixupName(), 0)));
    if (!allocated) return false;

    for (;;) {
        if (!nextLine()) return corrupt(error, "Corrupt near line %d\n");
        bool ok;
        if (isLine("END PROGRAM"))
            return true;
        else if (isLine("BEGIN STRINGS"))
            ok = readStrings(error);
        else if (isLine("BEGIN ASSUMPTIONS"))
            ok = readAssumptions(error);
        else if (isLine("BEGIN EXPORTS"))
            ok = readExports(error);
        else if (isLine("BEGIN CODE"))
            ok = readCode(error);
        else if (isLine("BEGIN FIXUPS"))
            ok = readFixups(error);
        else
            return corrupt(error, "Corrupt near line %d\n");
        if (!ok) return false;
    }
}

// Lines: a hexadecimal data offset, then the text between double quotes.
bool CProgramReader::readStrings(String& error) {
    static constexpr const char* kCorrupt = "Corrupt reading STRING near line %d\n";
    for (;;) {
        if (!nextLine()) return corrupt(error, kCorrupt);
        if (isLine("END STRINGS")) return true;
        const char* p = line;
        uint32_t address;
        if (!parseHex(p, address)) return corrupt(error, kCorrupt);
        skipBlanks(p);
        if (*p != '"' || p + 1 - line < 3) return corrupt(error, kCorrupt);
        ++p;
        const uint32_t expected = 4u * static_cast<uint32_t>(program.stringCount);
        if (address != expected) {
            error.printf("Corrupt reading STRING near line %d.  Address was %x, expected %x\n", lineNumber,
                         address, expected);
            return false;
        }
        if (static_cast<int64_t>(expected) + 4 > program.dataSize) {
            error.printf("String constant at %x is outside the data segment near line %d\n", expected,
                         lineNumber);
            return false;
        }
        char decoded[kLineBufferSize];
        int n = 0;
        for (;; ++p) {
            char c = *p;
            if (c == 0) return corrupt(error, kCorrupt);
            if (c == '"') break;
            if (c == '\\') {
                c = *++p;
                switch (c) {
                case 't':
                    c = '\t';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case '"':
                case '\'':
                case '\\':
                    break;
                case 0:
                    return corrupt(error, kCorrupt);
                default:
                    error.printf("Corrupt reading STRING near line %d.  Invalid escape sequence \\%c\n",
                                 lineNumber, c);
                    return false;
                }
            }
            decoded[n++] = c;
        }
        decoded[n] = 0;
        if (n > 0 && !String::hasFastRoom(n)) {
            error.printf("String constant near line %d does not fit the string pool\n", lineNumber);
            return false;
        }
        new (program.getDataSegment() + expected) FastString(decoded);
        ++program.stringCount;
    }
}

// Lines: a kind letter, the symbol between double quotes and a decimal value.
bool CProgramReader::readAssumptions(String& error) {
    static constexpr const char* kCorrupt = "Corrupt reading ASSUMPTION near line %d\n";
    for (;;) {
        if (!nextLine()) return corrupt(error, kCorrupt);
        if (isLine("END ASSUMPTIONS")) return true;
        const char* p = line;
        const char kind = upperCase(*p++);
        char symbol[kLineBufferSize];
        int32_t value;
        skipBlanks(p);
        if (!parseQuoted(p, symbol, sizeof(symbol))) return corrupt(error, kCorrupt);
        skipBlanks(p);
        if (!parseDecimal(p, value)) return corrupt(error, kCorrupt);
        const VeskaExport* e = VeskaVirtualMachine::findExport(symbol);
        if (!e) {
            error.printf("Assumption %s=%d at line %d cannot be verified, symbol '%s' not found\n", symbol,
                         value, lineNumber, symbol);
            return false;
        }
        if (e->kind != kind || e->value != value) {
            error.printf(
                "Script is out of date and must be recompiled.  Assumption %s=%d at line %d failed\n", symbol,
                value, lineNumber);
            return false;
        }
    }
}

// Lines: a kind letter, a hexadecimal value and the symbol between double quotes.
bool CProgramReader::readExports(String& error) {
    static constexpr const char* kCorrupt = "Corrupt reading EXPORT near line %d\n";
    for (;;) {
        if (!nextLine()) return corrupt(error, kCorrupt);
        if (isLine("END EXPORTS")) return true;
        const char* p = line;
        const char written = *p++;
        uint32_t raw;
        char symbol[kLineBufferSize];
        skipBlanks(p);
        if (!parseHex(p, raw)) return corrupt(error, kCorrupt);
        skipBlanks(p);
        if (!parseQuoted(p, symbol, sizeof(symbol))) return corrupt(error, kCorrupt);

        const char kind = upperCase(written);
        int32_t value = static_cast<int32_t>(raw);
        switch (kind) {
        case 'C':
            // Only the program's own code may be exported.
            if (raw >= static_cast<uint32_t>(program.codeSize)) {
                error.printf("EXPORT '%s' code address %X lies outside the program's code near line %d\n",
                             symbol, raw, lineNumber);
                return false;
            }
            value = program.codeAddress + value;
            break;
        case 'D':
            if (raw >= static_cast<uint32_t>(program.dataSize) || raw % 4 != 0) {
                error.printf("EXPORT '%s' data offset %X lies outside the program's data near line %d\n",
                             symbol, raw, lineNumber);
                return false;
            }
            value = static_cast<int32_t>(toAddr32(program.getDataSegment() + raw));
            break;
        case 'M':
        case 'S':
            if (value < 0 || value % 4 != 0) {
                error.printf(kind == 'M' ? "Invalid member variable offset %d for symbol '%s' near line %d\n"
                                         : "Invalid class size %d for symbol '%s' near line %d\n",
                             value, symbol, lineNumber);
                return false;
            }
            break;
        case 'I':
            break;
        default:
            error.printf("Invalid EXPORT code '%c' near line %d\n", written, lineNumber);
            return false;
        }
        if (VeskaVirtualMachine::findExport(symbol)) {
            error.printf("EXPORT '%s' on line %d was multiply defined\n", symbol, lineNumber);
            return false;
        }
        const VeskaExport* e = VeskaVirtualMachine::addExport(
            program.index, static_cast<VeskaExport::EKind>(kind), symbol, value, nullptr);
        fileExportHash(e->hash);
    }
}

// Lines: "address : instruction operands...", all hexadecimal.
bool CProgramReader::readCode(String& error) {
    int32_t count = 0;
    const auto corruptCode = [&] {
        error.printf("Corrupt reading CODE address %08X near line %d\n", count, lineNumber);
        return false;
    };
    for (;;) {
        if (!nextLine()) return corruptCode();
        if (isLine("END CODE")) {
            if (count != program.codeSize) return corrupt(error, "Premature END CODE near line %d\n");
            return true;
        }
        if (count >= program.codeSize) return corrupt(error, "Expected END CODE near line %d\n");
        const char* p = line;
        uint32_t address;
        if (!parseHex(p, address)) return corruptCode();
        if (address != static_cast<uint32_t>(count)) {
            error.printf("Expected CODE address %08X but read %08X near line %d\n", count, address,
                         lineNumber);
            return false;
        }
        skipBlanks(p);
        if (*p++ != ':') return corruptCode();
        skipBlanks(p);
        uint32_t words[7];
        if (!parseHex(p, words[0], 0xFFFF)) return corruptCode();
        const int modes[3] = {static_cast<int>(words[0] >> 7 & 7), static_cast<int>(words[0] >> 10 & 7),
                              static_cast<int>(words[0] >> 13 & 7)};
        int n = 1;
        for (const int mode : modes) {
            for (int k = getOperandSizeForAddressingMode(static_cast<EVeskaAddressingMode>(mode)); k > 0;
                 --k) {
                if (!isSpace(*p)) return corruptCode();
                skipBlanks(p);
                if (!parseHex(p, words[n++], 0xFFFF)) return corruptCode();
            }
        }
        if (*p) return corruptCode();
        if (count + n > program.codeSize)
            return corrupt(error, "CODE line runs past the code size near line %d\n");
        uint16_t line[7];
        for (int i = 0; i < n; ++i) line[i] = static_cast<uint16_t>(words[i]);
        VeskaVirtualMachine::writeCode(program.codeAddress + count, line, n);
        count += n;
    }
}

// Symbol lines make a symbol current; "@address[.width]" lines patch it in.
bool CProgramReader::readFixups(String& error) {
    static constexpr const char* kCorrupt = "Corrupt reading FIXUP near line %d\n";
    const VeskaExport* current = nullptr;
    VeskaLinkageFixup fixup{};
    for (;;) {
        if (!nextLine()) return corrupt(error, kCorrupt);
        if (isLine("END FIXUPS")) return true;
        const char* p = line;
        if (*p == '@') {
            ++p;
            uint32_t address;
            int32_t width = 32;
            if (!current || !parseHex(p, address)) return corrupt(error, kCorrupt);
            if (*p == '.' && !parseDecimal(++p, width)) return corrupt(error, kCorrupt);
            if (width != 16 && width != 32) return corrupt(error, kCorrupt);
            fixup.codeAddress = address > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int32_t>(address);
            fixup.is16Bit = width == 16;
            FastString message;
            if (!program.applyOneFixup(fixup, message, current)) {
                error.printf("%s  (FIXUP error near line %d.)", message.c_str(), lineNumber);
                return false;
            }
            continue;
        }
        const char kind = upperCase(*p++);
        skipBlanks(p);
        if (!parseQuoted(p, fixup.symbol, sizeof(fixup.symbol))) return corrupt(error, kCorrupt);
        current = VeskaVirtualMachine::findExport(fixup.symbol);
        if (!current) {
            error.printf("'%s' referenced but not defined at line %d\n", fixup.symbol, lineNumber);
            return false;
        }
        if (current->kind != kind) {
            error.printf("Symbol '%s' referenced as kind '%c' but exported as kind '%c' at line %d\n",
                         fixup.symbol, kind, static_cast<char>(current->kind), lineNumber);
            return false;
        }
    }
}

void CProgramReader::undo() {
    for (int i = program.stringCount - 1; i >= 0; --i) stringAt(program.getDataSegment() + 4 * i).empty();
    program.stringCount = 0;
    for (const int32_t hash : filedHashes) {
        VeskaExport* e = VeskaVirtualMachine::findExportByHash(hash);
        if (!e) continue;
        const int at = static_cast<int>(e - VeskaVirtualMachine::exportList);
        std::memmove(e, e + 1,
                     static_cast<size_t>(VeskaVirtualMachine::exportCount - at - 1) * sizeof(VeskaExport));
        --VeskaVirtualMachine::exportCount;
    }
    if (program.codeAddress >= 0)
        VeskaVirtualMachine::vmCodeHeap.freeMemory(static_cast<unsigned>(program.codeAddress));
    if (program.dataOffset >= 0)
        VeskaVirtualMachine::vmDataHeap.freeMemory(static_cast<unsigned>(program.dataOffset));
    program.codeAddress = program.dataOffset = -1;
    program.codeSize = program.dataSize = 0;
}

} // namespace

bool VeskaProgram::readProgram(CInStream& in, String& error) {
    char fileName[kNameSize + 8];
    std::snprintf(fileName, sizeof(fileName), "%s.veska", name);
    if (codeAddress >= 0 || dataOffset >= 0 || stringCount > 0) {
        error.printf("Can't load %s.  Program already loaded\n", fileName);
        return false;
    }
    CProgramReader reader(*this, in);
    // Outside the string pool: the failure may be that the pool is full.
    DynamicString message;
    if (reader.read(message)) return true;
    reader.undo();
    error.printf("Can't load %s.  %s\n", fileName, message.c_str());
    return false;
}

bool VeskaProgram::load(String& error) {
    char fileName[kNameSize + 8];
    std::snprintf(fileName, sizeof(fileName), "%s.veska", name);
    char path[kNameSize + 16];
    std::snprintf(path, sizeof(path), "world\\%s", fileName);
    CInStreamFile file;
    if (!file.open(path, eFileModeBinary)) {
        error.printf("Can't open '%s'", fileName);
        return false;
    }
    return load(file, error);
}
