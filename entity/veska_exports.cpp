// Native exports: classes, enum values, members, global variables and native
// functions filed under the names the script compiler derives from their
// declarations; native exceptions; the built-in program "_native".

#include "entity/veska.h"

#include "core/dirmat.h"
#include "core/strutil.h"
#include "entity/veska_args.h"
#include "entity/veska_local.h"
#include "platform/gtfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace veska_detail;

// Native functions, members, constants and variables are filed in the VM's export table under
// names rebuilt here from C++-style declarations. A native function takes two steps: its prototype
// is reduced to a canonical name for the table, then its address goes into a sorted array that
// isNativeFunction searches to decide what may be called. The proxies at the end unpack an
// argument block through VeskaArgs, strictly in block order, and write their result last.
// initNativeProgram ties this together by filling program slot 0 and exporting the built-in String
// and Vector functions into it.
float kHugeFloat = 1e32f;

namespace {

// The native functions scripts may call, sorted by address.
uint32_t sNativeFunctions[VeskaVirtualMachine::kMaxExports + 1];
// Entries 0 to count - 1 are strictly ascending with no duplicates. The array has one slot more
// than the export table because stringDestructor is registered without an export.
int sNativeFunctionCount = 0;

// A small bounded text builder for export names.
class CNameBuilder {
public:
    // A piece that does not fit is dropped whole and overflow stays set, yet a later, shorter
    // piece may still be added. The text is therefore meaningful only while overflow is false. At
    // most 1023 characters fit, leaving one for the terminator.
    void append(const char* s, size_t n) {
        if (length + n >= sizeof(text)) {
            overflow = true;
            return;
        }
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = 0;
    }
    void append(const char* s) { append(s, std::strlen(s)); }

    char text[1024] = "";
    size_t length = 0;
    bool overflow = false;
};

bool isSpace(char c) {
    // The cast keeps characters from 0x80 up from becoming negative indexes where char is signed.
    return (gCharTypeTable[static_cast<unsigned char>(c)] & kCharTypeSpace) != 0;
}

const char* skipBlanks(const char* p) {
    while (*p && isSpace(*p)) ++p;
    return p;
}

// A run of characters that are not white space.
const char* skipWord(const char* p) {
    while (*p && !isSpace(*p)) ++p;
    return p;
}

// The export name of a native function from its prototype; false when the
// prototype does not parse. Parameter names and default values are dropped.
bool buildNativeFunctionName(const char* className, const char* prototype, CNameBuilder& name) {
    // For example, class "String" with "String getCharacter(int N)" gives "String
    // String::getCharacter{@String}(int)"; without a class, "float f(int a, float b)" gives "float
    // f(int,float)".
    const char* p = skipBlanks(prototype);
    const char* returnType = p;
    p = skipWord(p);
    const char* returnTypeEnd = p;
    p = skipBlanks(p);
    // The function name is everything up to "(", blanks included, so a prototype has no space
    // before the parenthesis.
    const char* function = p;
    while (*p && *p != '(') ++p;
    if (returnTypeEnd == returnType || p == function || *p != '(' || p + 1 - prototype < 4) return false;

    name.append(returnType, static_cast<size_t>(returnTypeEnd - returnType));
    name.append(" ");
    if (className) {
        name.append(className);
        name.append("::");
    }
    name.append(function, static_cast<size_t>(p - function));
    if (className) {
        name.append("{@");
        name.append(className);
        name.append("}");
    }
    name.append("(");
    ++p;

    // An empty list must be written "()". Both "( )" and "(void)" enter the loop and are rejected,
    // since no white space and name follow the first word.
    if (*p != ')') {
        for (;;) {
            const char* parameter = p;
            p = skipBlanks(p);
            const char* type = p;
            p = skipWord(p);
            const char* typeEnd = p;
            // The type ends at white space, so a parameter needs a name: "(int)" reads "int)" as
            // the type and fails here.
            if (typeEnd == type || !isSpace(*p)) return false;
            p = skipBlanks(p);
            const char* argument = p;
            while (*p && *p != ')' && *p != ',' && *p != '=') ++p;
            if (p == argument || !*p || p - parameter < 3) return false;
            name.append(type, static_cast<size_t>(typeEnd - type));
            if (*p == '=') {
                // The default value, quoted text included, up to the next "," or ")".
                bool quoted = false;
                // Inside quotes "," and ")" are plain text, so the default "a,b" does not split
                // the parameter. Outside quotes the first ")" ends the list, so a default such as
                // f(1) makes the prototype fail at the trailing text check.
                for (++p; *p && (quoted || (*p != ',' && *p != ')')); ++p) {
                    // A backslash and the character after it are skipped as a pair, so an escaped
                    // quote does not close the text. Testing p[1] keeps the scan from stepping
                    // over the terminator.
                    if (*p == '\\' && quoted && p[1]) {
                        ++p;
                    } else if (*p == '"') {
                        quoted = !quoted;
                    }
                }
            }
            if (*p == ')') break;
            // Reached with the terminator when a default value runs to the end of the prototype.
            if (*p != ',') return false;
            name.append(",");
            ++p;
        }
    }
    ++p;
    if (*p == ';') ++p;
    // One ";" directly after ")" is accepted; other trailing text, even a blank, is an error.
    if (*p) return false;
    name.append(")");
    // append reports nothing by itself, so a name that grew too long is caught once, here.
    return !name.overflow;
}

// A persistent declaration begins with the word "persistent".
bool isPersistentDeclaration(const char* declaration) {
    const char* p = skipBlanks(declaration);
    static constexpr char kWord[] = "persistent";
    constexpr int kLength = sizeof(kWord) - 1;
    // The character after the word must end it, so a type called "persistently" does not match.
    return __qel_strnicmp(p, kWord, kLength) == 0 && (!p[kLength] || isSpace(p[kLength]));
}

// Copies the next white-space delimited word into out (size bytes); false when
// there is none or it does not fit.
bool readWord(const char*& p, char* out, size_t size) {
    p = skipBlanks(p);
    const char* end = skipWord(p);
    const size_t n = static_cast<size_t>(end - p);
    // The terminator needs a place too: a 64-byte buffer takes words of up to 63 characters. On
    // failure out is untouched and p has moved past the blanks only.
    if (n == 0 || n >= size) return false;
    std::memcpy(out, p, n);
    out[n] = 0;
    p = end;
    return true;
}

// Files a special variable for a persistent declaration; the message on failure.
const char* addSpecialVariable(const char* declaration, const VeskaExport& e, char* message) {
    using VM = VeskaVirtualMachine;
    // The caller has already checked the first word, so it is skipped unread. "persistent int x"
    // then yields type "int" and name "x".
    const char* p = skipWord(skipBlanks(declaration)); // "persistent"
    char type[64];
    VeskaSpecialVariable record{};
    if (!readWord(p, type, sizeof(type)) || !readWord(p, record.name, sizeof(record.name))) {
        std::snprintf(message, VM::kErrorBufferSize, "Error parsing persistent value declaration: '%s'",
                      declaration);
        return message;
    }
    if (VM::specialVariableCount >= VM::kMaxSpecialVariables) {
        std::snprintf(message, VM::kErrorBufferSize,
                      "Too many Veska special variables.  Increase VESKA_MAX_SPECIAL_VARIABLES");
        return message;
    }
    if (__qel_stricmp(type, "bool") == 0)
        record.dataType = 0;
    else if (__qel_stricmp(type, "int") == 0)
        record.dataType = 1;
    else if (__qel_stricmp(type, "float") == 0)
        record.dataType = 2;
    else {
        std::snprintf(message, VM::kErrorBufferSize,
                      "Invalid data type '%s' in Veska special variable declaration '%s'", type, declaration);
        return message;
    }
    // The hash is the only link to the variable's export, and through it to the owning program;
    // removeSpecialVariables follows it.
    record.exportHash = e.hash;
    record.used = 1;
    // The record is stored only after every check has passed, so a failure leaves the list as it
    // was.
    VM::specialVariableList[VM::specialVariableCount++] = record;
    return nullptr;
}

} // namespace

// --- registered native functions -----------------------------------------------------

void veska_detail::resetNativeFunctions() {
    sNativeFunctionCount = 0;
}

void veska_detail::registerNativeFunction(uint32_t function) {
    int at = 0;
    while (at < sNativeFunctionCount && sNativeFunctions[at] < function) ++at;
    // A proxy exported under several names is kept once. This test comes before the capacity
    // check, so a known function is accepted even when the array is full.
    if (at < sNativeFunctionCount && sNativeFunctions[at] == function) return;
    if (sNativeFunctionCount >= VeskaVirtualMachine::kMaxExports + 1) GTFO("Too many native functions");
    // Opens a gap that keeps the order: adding 20 to {10, 30} stops at index 1 and moves 30 to
    // index 2.
    std::memmove(&sNativeFunctions[at + 1], &sNativeFunctions[at],
                 static_cast<size_t>(sNativeFunctionCount - at) * sizeof(uint32_t));
    sNativeFunctions[at] = function;
    ++sNativeFunctionCount;
}

// Binary search that relies on the unsigned ascending order kept by registerNativeFunction. With
// no functions registered hi starts at -1 and the answer is false.
bool VeskaVirtualMachine::isNativeFunction(uint32_t function) {
    int lo = 0;
    int hi = sNativeFunctionCount - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (sNativeFunctions[mid] == function) return true;
        if (sNativeFunctions[mid] < function)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

void veska_detail::removeSpecialVariables(int owner) {
    using VM = VeskaVirtualMachine;
    int kept = 0;
    for (int i = 0; i < VM::specialVariableCount; ++i) {
        const VeskaExport* e = VM::findExportByHash(VM::specialVariableList[i].exportHash);
        // A record survives only if its hash finds an export of another owner. Records whose
        // export is already gone are dropped too, so this works before or after the owner's
        // exports are removed. Compacting in place is possible because kept never passes i.
        if (e && e->owner != owner) VM::specialVariableList[kept++] = VM::specialVariableList[i];
    }
    VM::specialVariableCount = kept;
}

// --- exports -------------------------------------------------------------------------

void VeskaVirtualMachine::exportClass(const char* name, const char* parent, int size) {
    // A size of zero or less files nothing, so such a class has no "sizeof(...)" export.
    if (size <= 0) return;
    addExport(0, VeskaExport::eKindSize, FastStringf("sizeof(%s)", name), size, nullptr);
}

void VeskaVirtualMachine::exportEnumValue(const char* enumName, const char* valueName, int value) {
    addExport(0, VeskaExport::eKindInteger, FastStringf("%s %s", enumName, valueName), value, nullptr);
}

void VeskaVirtualMachine::exportMemberVariable(const char* className, const char* declaration, int offset) {
    // With class "Vector", "float y" is filed as "float Vector::y" and its value is the byte
    // offset 4.
    const char* p = declaration;
    char type[256];
    char member[256];
    if (!readWord(p, type, sizeof(type)) || !readWord(p, member, sizeof(member)))
        GTFO("Invalid member variable declaration '%s'", declaration);
    addExport(0, VeskaExport::eKindMember, FastStringf("%s %s::%s", type, className, member), offset,
              nullptr);
}

VeskaExport* VeskaVirtualMachine::exportGlobalVariable(const char* declaration, void* address,
                                                       VeskaProgram* owner, char* errorOut) {
    char message[kErrorBufferSize];
    const char* failure = nullptr;
    // The whole declaration serves as the export name, and a null owner files it under program 0.
    // Only the address is stored, as 32 bits, so the variable must outlive the export and be
    // reachable by such an address.
    VeskaExport* e = addExport(owner ? owner->index : 0, VeskaExport::eKindData, declaration,
                               static_cast<int>(toAddr32(address)), message);
    if (!e)
        failure = message;
    else if (isPersistentDeclaration(declaration))
        failure = addSpecialVariable(declaration, *e, message);
    if (!failure) return e;
    // A caller that wants to handle the failure itself passes errorOut, with room for
    // kErrorBufferSize characters.
    if (!errorOut) GTFO("Error exporting global variable declaration '%s'.  %s", declaration, failure);
    copyToErrorBuffer(errorOut, failure);
    return nullptr;
}

void VeskaVirtualMachine::exportNativeFunction(const char* className, const char* prototype,
                                               void (*proxy)(void*)) {
    CNameBuilder name;
    if (!prototype || !buildNativeFunctionName(className, prototype, name))
        GTFO("Invalid native function declaration '%s'", prototype ? prototype : "");
    const uint32_t function = toAddr32(reinterpret_cast<const void*>(proxy));
    addExport(0, VeskaExport::eKindNativeFunction, name.text, static_cast<int>(function), nullptr);
    // An export alone is not enough: without this entry isNativeFunction would refuse the address.
    registerNativeFunction(function);
}

void VeskaVirtualMachine::nativeFunctionException(const char* message, EProcessTickResult code) {
    // This only records the exception and returns, so a proxy that raises one must still leave by
    // itself. A second call replaces the first code and message.
    nativeFunctionExceptionCode = code;
    nativeFunctionExceptionMessage = message ? message : "";
}

void veskaNullObjectException(const char* className, const char* methodName) {
    VeskaVirtualMachine::nativeFunctionException(
        FastStringf("%s::%s - called on NULL object", className, methodName), eProcessTickNativeException);
}

// --- the "_native" program -------------------------------------------------------------

namespace {

void String_length_proxy(void* block) {
    VeskaArgs args(block);
    // The result slot is at the start of the block and must be taken first; otherwise the object
    // would be read from the wrong word.
    uint8_t* result = args.result();
    const String* s = args.object<String>();
    VeskaArgs::setInt(result, s && s->c_str() ? static_cast<int32_t>(std::strlen(s->c_str())) : 0);
}

void String_getCharacter_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String* s = args.object<String>();
    const int n = args.getInt();
    // A null object yields an empty string here, not a script exception; the other String proxies
    // are equally lenient.
    VeskaArgs::setString(result, s ? s->substring(n, 1) : FastString());
}

void String_substring_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String* s = args.object<String>();
    // The arguments are read in separate statements because each read advances the block position,
    // and C++ does not fix the order in which a call's arguments are evaluated.
    const int start = args.getInt();
    const int run = args.getInt();
    VeskaArgs::setString(result, s ? s->substring(start, run) : FastString());
}

void String_left_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String* s = args.object<String>();
    const int n = args.getInt();
    VeskaArgs::setString(result, s && n >= 1 ? s->substring(0, n) : FastString());
}

void String_right_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String* s = args.object<String>();
    const int n = args.getInt();
    // A string without text counts as length 0, so any n from 1 up takes the whole-string branch
    // and length - n is never negative. For "hello" and n = 2 the last branch asks for
    // substring(3, 2), "lo".
    const int length = s && s->c_str() ? static_cast<int>(std::strlen(s->c_str())) : 0;
    if (!s || n < 1)
        VeskaArgs::setString(result, "");
    else if (n >= length)
        VeskaArgs::setString(result, *s);
    else
        VeskaArgs::setString(result, s->substring(length - n, n));
}

void String_atoi_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String* s = args.object<String>();
    // atoi converts a leading number and ignores the rest: "12abc" gives 12, and text with no
    // number gives 0.
    VeskaArgs::setInt(result, s && s->c_str() ? std::atoi(s->c_str()) : 0);
}

void String_atof_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String* s = args.object<String>();
    VeskaArgs::setFloat(result, s && s->c_str() ? static_cast<float>(std::atof(s->c_str())) : 0.0f);
}

void Vector_zero_proxy(void* block) {
    VeskaArgs args(block);
    // A void function has no result slot, so the object is the first word of the block.
    CVector* v = args.object<CVector>();
    if (v) v->zero();
}

void Vector_length_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const CVector* v = args.object<CVector>();
    VeskaArgs::setFloat(result, v ? v->length() : 0.0f);
}

void Vector_normalize_proxy(void* block) {
    VeskaArgs args(block);
    CVector* v = args.object<CVector>();
    if (!v) return;
    const float length = v->length();
    // A zero vector is left unchanged, which avoids dividing by zero.
    if (length > 0.0f) *v *= 1.0f / length;
}

} // namespace

void VeskaVirtualMachine::initNativeProgram() {
    VeskaProgram* program = new VeskaProgram;
    std::snprintf(program->name, sizeof(program->name), "_native");
    program->index = 0;
    programList[0] = program;
    programCount = 1;
    // Registered without an export, since it is reached by address through destructor entries and
    // not by a script name.
    registerNativeFunction(toAddr32(reinterpret_cast<const void*>(&stringDestructor)));

    exportNativeFunction("String", "int length()", String_length_proxy);
    exportNativeFunction("String", "String getCharacter(int N)", String_getCharacter_proxy);
    exportNativeFunction("String", "String substring(int start, int run)", String_substring_proxy);
    exportNativeFunction("String", "String left(int n)", String_left_proxy);
    exportNativeFunction("String", "String right(int n)", String_right_proxy);
    exportNativeFunction("String", "int atoi()", String_atoi_proxy);
    exportNativeFunction("String", "float atof()", String_atof_proxy);

    // Vectors are copied as 12 raw bytes by VeskaArgs, so the three floats must be packed in the
    // order x, y, z.
    static_assert(sizeof(CVector) == 12 && offsetof(CVector, y) == 4 && offsetof(CVector, z) == 8);
    exportClass("Vector", nullptr, sizeof(CVector));
    exportMemberVariable("Vector", "float x", offsetof(CVector, x));
    exportMemberVariable("Vector", "float y", offsetof(CVector, y));
    exportMemberVariable("Vector", "float z", offsetof(CVector, z));
    exportNativeFunction("Vector", "void zero()", Vector_zero_proxy);
    exportNativeFunction("Vector", "float length()", Vector_length_proxy);
    exportNativeFunction("Vector", "void normalize()", Vector_normalize_proxy);

    // What is exported is the address of the pointer itself, matching the "@" reference type, so
    // gTimeSlice can be pointed at another thread's slice without a new export.
    exportGlobalVariable("@float gTimeSlice", &gTimeSlice, program, nullptr);
    exportGlobalVariable("float kHugeFloat", &kHugeFloat, program, nullptr);
}
