// The Veska script virtual machine: compiled programs and their export table,
// the interpreter, cooperative script threads and the bindings of native code.
//
// VM words hold addresses as 32 bits (code addresses of native proxies, data
// addresses, references, string texts), so everything a script can reach lives
// in the engine heaps, in static storage or on a low stack.
#pragma once

#include <cstdint>

#include "core/addr32.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "core/remheap.h"

class CInStream;
class COutStream;
class CDialogDatabase;
class CDialogDatabaseEntry;
class VeskaProgram;

// The result of running a script thread.
enum EProcessTickResult : int32_t {
    eProcessTickFinished = 1,        // returned from its first frame and was killed
    eProcessTickIdle = 0,            // time slice used up, not running, or nothing selected
    eProcessTickInvalidPointer = -2, // an invalid operand address or a call of function 0
    eProcessTickInfiniteLoop = -3,   // the instruction budget of one run exceeded
    eProcessTickDivideByZero = -4,
    eProcessTickStackOverflow = -5, // a stack bound broken
    eProcessTickInvalidOpcode = -7,
    eProcessTickThreadError = -8,     // a bad thread handle or a thread that could not be created
    eProcessTickNativeException = -10 // raised by a native function
};

// How an operand's words give the operand's address.
enum EVeskaAddressingMode : int32_t {
    eVeskaModeNone = 0,        // no words: 12 constant zero bytes
    eVeskaModeOne = 1,         // no words: the constant int 1
    eVeskaModeImmediate16 = 2, // one word: a signed 16-bit immediate
    eVeskaModeFrame16 = 3,     // one word: a signed 16-bit offset from the frame pointer
    eVeskaModeImmediate32 = 4, // two words, high first: a 32-bit immediate
    eVeskaModeAbsolute = 5,    // two words, high first: a 32-bit absolute address
    eVeskaModeFrame32 = 6,     // two words, high first: a signed 32-bit offset from the frame pointer
    eVeskaModeIndirect = 7     // frame offset of an address, then a signed displacement
};

// The number of operand words that follow the instruction word for a mode.
int getOperandSizeForAddressingMode(EVeskaAddressingMode mode);

// Operation codes (bits 0-6 of the instruction word). Code 2 and codes above
// ALLOCTHREAD are invalid.
enum class EVeskaOpcode : uint8_t {
    RET = 0,
    ENTER = 1,
    DTR = 3,
    DTRSTR,
    TRY,
    MOV,
    MOVV,
    MOVS,
    FTOI,
    ITOF,
    ITOS,
    FTOS,
    BTOS,
    VTOS,
    LEA,
    ENDTRY,
    ADDI,
    ADDF,
    ADDV,
    ADDS,
    SUBI,
    SUBF,
    SUBV,
    MULI,
    MULF,
    MULVF,
    DOTV,
    DIVI,
    DIVF,
    DIVVF,
    MODI,
    MODF,
    JLTI,
    JLTF,
    JLEI,
    JLEF,
    JEQI,
    JEQF,
    JEQV,
    JEQS,
    JEQB,
    JNEI,
    JNEF,
    JNEV,
    JNES,
    JNEB,
    SLTI,
    SLTF,
    SLEI,
    SLEF,
    SEQI,
    SEQF,
    SEQV,
    SEQS,
    SEQB,
    SNEI,
    SNEF,
    SNEV,
    SNES,
    SNEB,
    CALL,
    CTR,
    CTRSTR,
    CAST,
    ALLOCTHREAD // 65, the last valid code
};

// The instruction word: the operation and the modes of dest, src1 and src2.
constexpr uint16_t makeVeskaInstruction(EVeskaOpcode op, int destMode, int src1Mode, int src2Mode) {
    return static_cast<uint16_t>(static_cast<int>(op) | destMode << 7 | src1Mode << 10 | src2Mode << 13);
}

// A bool in VM memory is true when its low-order 8 bits are not all 0, wherever
// it is read (instructions and native arguments alike): a native one-byte bool
// exported to scripts reads correctly through its 4-byte word. Every producer
// writes the word 1 or 0.
inline bool veskaBool(const void* word) {
    return *static_cast<const uint8_t*>(word) != 0;
}

// One record of the export table: an export is known by the hash of its name.
struct VeskaExport {
    enum EKind : int32_t {
        eKindVMFunction = 'C',     // code address of a function's first instruction
        eKindData = 'D',           // absolute address of a variable
        eKindMember = 'M',         // byte offset of a member inside its class
        eKindSize = 'S',           // size in bytes of a class instance
        eKindInteger = 'I',        // an integer constant (enum values)
        eKindNativeFunction = 'N', // address of a native proxy function
    };

    EKind kind;
    int32_t owner; // index of the program that filed it
    int32_t hash;  // computeStringHashIgnoreCase(name, 0)
    int32_t value;
};
static_assert(sizeof(VeskaExport) == 16);

// A variable with a destructor, or an exception-handler marker.
struct VeskaDestructorStackEntry {
    // Marker addresses: a handler's code address follows, or a saved frame
    // pointer. Every address from kMarkerFirst up is a marker.
    static constexpr uint32_t kHandlerMarker = 0xFFFFFFFFu;
    static constexpr uint32_t kFrameMarker = 0xFFFFFFFEu;
    static constexpr uint32_t kMarkerFirst = 0xFFFFFFF0u;

    uint32_t address;    // the variable's address
    uint32_t destructor; // a VM code address or a native proxy function
};
static_assert(sizeof(VeskaDestructorStackEntry) == 8);

// One parsed fixup line.
struct VeskaLinkageFixup {
    int32_t codeAddress; // relative to the program's code block
    uint8_t is16Bit;
    char symbol[516];
};

// One line of a call-stack text.
struct VeskaCallStackEntry {
    char text[256];
};

// A loaded script program.
class VeskaProgram {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kMaxStaticDestructors = 256;

    VeskaProgram();
    ~VeskaProgram();
    VeskaProgram(const VeskaProgram&) = delete;
    VeskaProgram& operator=(const VeskaProgram&) = delete;

    // Reads "world\<name>.veska", then runs the initialisation function.
    bool load(String& error);
    // The same from a stream that holds the program text.
    bool load(CInStream& in, String& error);
    // Reads the program text into the VM without running the initialisation
    // function. A file that fails leaves the VM as it was before the call.
    bool readProgram(CInStream& in, String& error);

    // Loads the dialog database named after the program and exports every entry
    // as a global variable of the program.
    bool loadDialogDatabase(String& error);
    // Returns the program to empty: threads, statics, strings, exports, memory.
    void freeMemory();

    bool allocVmMemory(String& error);
    bool applyOneFixup(const VeskaLinkageFixup& fixup, String& error, const VeskaExport* symbol) const;
    bool runInitializationFunction(String& error);
    FastString getDataSegmentLinkageFixupName() const;
    FastString getInitFunctionName(bool withPrototype) const;

    // The absolute address of the data segment's first byte (null without one).
    uint8_t* getDataSegment() const;

    char name[kNameSize];       // file name without folder and extension
    char parentName[kNameSize]; // the program this one builds on
    int32_t index;              // slot in the program list, owner of its exports
    int32_t codeAddress;        // word address of the code block, -1 without
    int32_t codeSize;           // in words
    int32_t dataOffset;         // offset of the data segment in the VM data, -1 without
    int32_t dataSize;           // in bytes
    int32_t stringCount;        // string constants at the start of the data segment
    CDialogDatabase* dialogDatabase;
    VeskaDestructorStackEntry destructorStack[kMaxStaticDestructors]; // statically allocated variables
    int32_t destructorCount;
};

// A cooperative script thread: one of the VM's fixed slots.
class VeskaThread {
public:
    static constexpr int kStackSize = 4096;
    static constexpr int kMaxDestructors = 64;
    // Every frame starts below this, so 16 bytes stay above the highest frame.
    static constexpr int kFrameLimit = 4080;

    void resetVariables();
    bool isRunning() const { return programCounter >= 0; }

    // The call stack as text lines, the current instruction first.
    void getCallStack(Array<VeskaCallStackEntry>& lines) const;
    void printCallStack(COutStream& out) const;

    VeskaProgram* program;  // null for threads of no program (destructor threads)
    int32_t programCounter; // -1 marks a free slot
    int32_t framePointer;   // byte offset into the stack
    alignas(8) uint8_t stack[kStackSize];
    uint8_t stackGuard[12]; // a vector operand may start in the stack's last bytes
    float timeSlice;        // seconds left in the current tick
    VeskaDestructorStackEntry destructorStack[kMaxDestructors];
    int32_t destructorCount;
    int32_t handle;   // 0 for a free slot
    int32_t function; // code address the thread started at, -1 for a free slot
};

// A persistent script variable ("persistent int x").
struct VeskaSpecialVariable {
    char name[64];
    int32_t exportHash; // the 'D' export it belongs to, which gives its program
    int32_t dataType;   // 0 bool, 1 int, 2 float
    uint8_t used;
};

// The VM itself: every member is static.
class VeskaVirtualMachine {
public:
    static constexpr int kMaxPrograms = 5;
    static constexpr int kMaxExports = 4096; // VESKA_MAX_EXPORTS
    static constexpr int kCodeWords = 65536;
    // Zero words after the code memory: an instruction in its last words reads
    // its operand words there, and the run then fails.
    static constexpr int kCodePadding = 8;
    static constexpr int kDataBytes = 16384;
    static constexpr int kMaxThreads = 18;
    static constexpr int kMaxInstructionsPerRun = 10000;
    static constexpr int kMaxSpecialVariables = 100; // VESKA_MAX_SPECIAL_VARIABLES
    // An error buffer handed to addExport or exportGlobalVariable holds at least
    // this many characters.
    static constexpr int kErrorBufferSize = 256;

    // Start-up and shut-down.
    static void init();
    static void kill();
    static bool isInitialized() { return code != nullptr; }

    // Programs.
    static VeskaProgram* createProgram(const char* name, const char* parentName, String& error);
    static int findProgramByName(const char* name);
    static void unloadProgramByIndex(int index);
    static bool unloadProgramByName(const char* name);
    static void unloadAllUserPrograms();
    static VeskaProgram* getProgramForCodeAddress(int address);
    static VeskaExport* getExportForCodeAddress(int address);
    static CDialogDatabaseEntry* findDialogEntryByTag(const char* tag);

    // The export table.
    static VeskaExport* addExport(int owner, VeskaExport::EKind kind, const char* name, int value,
                                  char* error);
    static VeskaExport* findExport(const char* name);
    static VeskaExport* findExportByHash(int32_t hash);
    // Removes every export of the owner.
    static void removeExports(int owner);

    // The interpreter.
    static EProcessTickResult processCurrentThread(String& error);
    static void destructVariable(const VeskaDestructorStackEntry& entry);

    // Threads.
    static int createThread(int address, int argumentBytes, VeskaProgram* program, String& error);
    static int createThread(const char* name, int argumentBytes, VeskaProgram* program, String& error);
    static void killThread(int slot);
    static void killAllThreads();
    static int findThreadByHandle(int handle);
    static void selectThread(int slot);
    static VeskaThread* currentThreadPtr();
    static void beginTick(float frameTime);
    static EProcessTickResult processTick(String& error);
    static EProcessTickResult processThreadSynchronously(int slot, String& error);
    static EProcessTickResult handleExceptionOnCurrentThread(String& error);
    static bool printCallStackForCurrentThread(COutStream& out);
    static bool getCodeAddressInfo(int address, VeskaCallStackEntry& entry);

    // Native exports.
    static void forwardDeclareClass(const char* name) {}
    static void exportEnum(const char* name) {}
    static void exportClass(const char* name, const char* parent, int size);
    static void exportEnumValue(const char* enumName, const char* valueName, int value);
    static void exportMemberVariable(const char* className, const char* declaration, int offset);
    static VeskaExport* exportGlobalVariable(const char* declaration, void* address, VeskaProgram* owner,
                                             char* errorOut);
    static void exportNativeFunction(const char* className, const char* prototype, void (*proxy)(void*));
    static void nativeFunctionException(const char* message, EProcessTickResult code);
    static void initNativeProgram();
    // Whether a function value names a native function exported to scripts (or
    // the string destructor): only those are ever called.
    static bool isNativeFunction(uint32_t function);
    // Calls a native function from native code (an event call, a destructor):
    // the result is 0, or the code of the exception it raised, whose message
    // goes to error; the exception is cleared either way.
    static EProcessTickResult callNativeFunction(uint32_t function, void* argumentBlock, String& error);

    // Writes count words at a code address (zeros when words is null). Every
    // write of code memory goes through here (or, for a script's own writes
    // through an address, through the interpreter's equivalent), since the
    // interpreter keeps each instruction decoded from the first time it runs
    // and only learns of new words from it. The words lie inside the code
    // memory (kCodeWords words).
    static void writeCode(int address, const uint16_t* words, int count);

    // The VM's shared memory.
    static uint16_t* code; // kCodeWords instruction words; address 0 is never handed out
    static uint8_t* data;  // kDataBytes bytes of data segments
    static CRemoteHeap vmCodeHeap;
    static CRemoteHeap vmDataHeap;

    // Programs: slot 0 always holds "_native".
    static VeskaProgram* programList[kMaxPrograms];
    static int32_t programCount;

    // The export table, sorted by hash in ascending signed order.
    static VeskaExport* exportList;
    static int32_t exportCount;

    // Persistent variables.
    static VeskaSpecialVariable specialVariableList[kMaxSpecialVariables];
    static int32_t specialVariableCount;

    // Threads.
    static VeskaThread* threadList;
    static int32_t currentThreadIndex; // -1 for none
    static int32_t nextHandle;         // the last handle given
    static float zeroTimeSlice;        // what gTimeSlice points at while nothing is selected
    // The frame time of the last beginTick: the time slice of synchronous runs.
    static float frameTime;

    // The native exception of the call in progress.
    static int32_t nativeFunctionExceptionCode;
    static FastString nativeFunctionExceptionMessage;
    static int32_t nativeFunctionCallDepth;
};

// The selected thread's time slice, as a 32-bit address (scripts read it as
// "@float gTimeSlice").
extern Ptr32<float> gTimeSlice;
// 1e32: a large float for scripts.
extern float kHugeFloat;

// The native destructor of string variables: empties the string whose address
// is the first word of the argument block.
void stringDestructor(void* argumentBlock);
