// The script VM's start and stop, its program list and the export table.

#include "entity/veska.h"

#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "core/strutil.h"
#include "entity/textdb.h"
#include "entity/game_base_globals.h"
#include "entity/veska_local.h"
#include "platform/gtfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace veska_detail;

// These pointers are null until init() allocates the tables and null again after kill(). Offsets
// into code count 16-bit words, offsets into data count bytes.
uint16_t* VeskaVirtualMachine::code = nullptr;
uint8_t* VeskaVirtualMachine::data = nullptr;
constinit CRemoteHeap VeskaVirtualMachine::vmCodeHeap;
constinit CRemoteHeap VeskaVirtualMachine::vmDataHeap;
// The slots below programCount are filled without gaps, and each program's index equals its slot.
// The list owns the programs.
VeskaProgram* VeskaVirtualMachine::programList[kMaxPrograms];
int32_t VeskaVirtualMachine::programCount = 0;
// Kept in ascending order of hash with no hash twice, which the binary search in lowerBound()
// relies on. A record's owner is a program index, so it must change whenever that program moves.
VeskaExport* VeskaVirtualMachine::exportList = nullptr;
int32_t VeskaVirtualMachine::exportCount = 0;
VeskaSpecialVariable VeskaVirtualMachine::specialVariableList[kMaxSpecialVariables];
int32_t VeskaVirtualMachine::specialVariableCount = 0;

namespace {

// The engine heap block of a VM table, or a fatal error.
void* allocTable(int bytes) {
    void* block = ourMemAlign(32, bytes);
    if (!block) GTFO("Out of memory");
    return block;
}

} // namespace

// The buffer must hold kErrorBufferSize bytes; a longer message is cut and still terminated. A
// null buffer drops the message.
void veska_detail::copyToErrorBuffer(char* buffer, const char* message) {
    if (!buffer) return;
    std::snprintf(buffer, VeskaVirtualMachine::kErrorBufferSize, "%s", message);
}

// --- start and stop ----------------------------------------------------------------

void VeskaVirtualMachine::init() {
    // A second call changes nothing, so loaded programs survive it.
    if (isInitialized()) return;
    exportList = static_cast<VeskaExport*>(allocTable(kMaxExports * static_cast<int>(sizeof(VeskaExport))));
    // The padding lies past the kCodeWords that vmCodeHeap manages, so no program is ever placed
    // in it.
    code = static_cast<uint16_t*>(allocTable((kCodeWords + kCodePadding) * 2));
    data = static_cast<uint8_t*>(allocTable(kDataBytes));
    threadList = static_cast<VeskaThread*>(allocTable(kMaxThreads * static_cast<int>(sizeof(VeskaThread))));
    std::memset(code, 0, (kCodeWords + kCodePadding) * 2);
    forgetDecodedCode(0, -1);
    std::memset(data, 0, kDataBytes);
    exportCount = 0;
    programCount = 0;
    specialVariableCount = 0;
    resetNativeFunctions();

    // Code address 0 and data offsets 0 to 3 are never handed out, so 0 means
    // "none" for both.
    vmCodeHeap.init(1, kCodeWords - 1, 1, 10);
    vmDataHeap.init(4, kDataBytes - 4, 4, 10);

    // The table is raw memory from allocTable() and no constructor has run on it, so each thread
    // gets its starting state here.
    for (int i = 0; i < kMaxThreads; ++i) threadList[i].resetVariables();
    nextHandle = 0;
    frameTime = 1.0f / 30.0f;
    selectThread(-1);
    nativeFunctionExceptionCode = 0;
    nativeFunctionExceptionMessage.empty();
    nativeFunctionCallDepth = 0;

    // Comes last because it needs the tables and heaps set up above. User programs in turn need
    // "_native", their default parent.
    initNativeProgram();
}

// Takes init() down in reverse dependency order. Programs are unloaded from the end of the list,
// so a child goes before its parent, and the tables and heaps follow afterwards because unloading
// gives memory back to them.
void VeskaVirtualMachine::kill() {
    if (!isInitialized()) return;
    // Threads first, so every destructor they hold runs while the code it
    // names is still loaded.
    killAllThreads();
    while (programCount > 0) unloadProgramByIndex(programCount - 1);
    selectThread(-1);
    ourFree(exportList);
    ourFree(code);
    ourFree(data);
    ourFree(threadList);
    exportList = nullptr;
    code = nullptr;
    data = nullptr;
    threadList = nullptr;
    exportCount = 0;
    specialVariableCount = 0;
    resetNativeFunctions();
    vmCodeHeap.kill();
    vmDataHeap.kill();
    nativeFunctionExceptionCode = 0;
    nativeFunctionExceptionMessage.empty();
}

void VeskaVirtualMachine::writeCode(int address, const uint16_t* words, int count) {
    // Comparing with kCodeWords - address avoids the overflow that address + count could have. A
    // range that ends exactly at kCodeWords is accepted.
    if (address < 0 || count < 0 || count > kCodeWords - address)
        GTFO("Code write of %d words at %d lies outside the code memory", count, address);
    // Null words means fill with zeros, which allocVmMemory() uses to clear a new code block.
    if (words)
        std::memcpy(code + address, words, static_cast<size_t>(count) * 2);
    else
        std::memset(code + address, 0, static_cast<size_t>(count) * 2);
    // Code memory must not be changed without this call, or decoded forms of the old words could
    // stay in use. Fixups go through writeCode() for the same reason.
    forgetDecodedCode(address, count);
}

// --- programs ----------------------------------------------------------------------

VeskaProgram* VeskaVirtualMachine::createProgram(const char* path, const char* parent, String& error) {
    // All checks come before the allocation, so a failure leaves the program list as it was. On
    // success the list owns the returned program, and unloadProgramByIndex() deletes it.
    if (!path || !*path) {
        error = "Program must have a name";
        return nullptr;
    }
    char base[kFilePathSize];
    splitFilename(path, nullptr, nullptr, base, nullptr);
    if (!*base) {
        error = "Program must have a name";
        return nullptr;
    }
    if (std::strlen(base) >= VeskaProgram::kNameSize) {
        error.printf("Program name '%s' is too long", base);
        return nullptr;
    }
    if (findProgramByName(base) >= 0) {
        error = "Program already loaded";
        return nullptr;
    }
    if (!parent || !*parent) parent = "_native";
    // The parent must already be loaded. That places a child in a later slot than its parent, an
    // order that unloading depends on.
    if (findProgramByName(parent) < 0) {
        error.printf("Parent program '%s' not loaded", parent);
        return nullptr;
    }
    if (programCount >= kMaxPrograms) {
        error.printf("Max number of programs (%d) reached", kMaxPrograms);
        return nullptr;
    }
    VeskaProgram* program = new VeskaProgram;
    const int slot = programCount++;
    programList[slot] = program;
    // Has to be set before the program exports anything, since its index is the owner written into
    // the export records.
    program->index = slot;
    copyCut(program->name, base);
    copyCut(program->parentName, parent);
    return program;
}

// Ignores case and gives -1 for a null or unknown name. The native program can be found too.
int VeskaVirtualMachine::findProgramByName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < programCount; ++i)
        if (__qel_stricmp(programList[i]->name, name) == 0) return i;
    return -1;
}

// Calls itself for each child, so a whole branch of descendants goes with the program. Children
// are found by the parent's name and not by its slot, so the links stay right when programs move
// down.
void VeskaVirtualMachine::unloadProgramByIndex(int index) {
    if (index < 0 || index >= programCount) return;
    char name[VeskaProgram::kNameSize];
    std::memcpy(name, programList[index]->name, sizeof(name));
    // Children first; a child always lies after its parent in the list.
    for (int i = programCount - 1; i > index; --i)
        if (i < programCount && __qel_stricmp(programList[i]->parentName, name) == 0) unloadProgramByIndex(i);

    // Must run before the gap is closed: the destructor removes exports by this index, and after
    // the move the next program's exports would carry the same number.
    delete programList[index];
    // Close the gap. A program keeps index == slot, so its exports follow it.
    for (int i = index + 1; i < programCount; ++i) {
        VeskaProgram* moved = programList[i];
        programList[i - 1] = moved;
        // Compares with the old index, so moved->index may change only after this loop. When slot
        // 2 of 5 goes, the programs in slots 3 and 4 become 2 and 3, and their exports follow.
        for (int e = 0; e < exportCount; ++e)
            if (exportList[e].owner == moved->index) exportList[e].owner = i - 1;
        moved->index = i - 1;
    }
    programList[--programCount] = nullptr;
}

bool VeskaVirtualMachine::unloadProgramByName(const char* name) {
    const int index = findProgramByName(name);
    if (index < 0) return false;
    unloadProgramByIndex(index);
    return true;
}

void VeskaVirtualMachine::unloadAllUserPrograms() {
    // Going downwards, an unload shifts only slots above i, so those still to be visited keep
    // their numbers. Slot 0 is left loaded.
    for (int i = programCount - 1; i >= 1; --i)
        if (i < programCount) unloadProgramByIndex(i);
    // Tweak variables that scripts inserted point into the memory just freed.
    GameBaseGlobals::removeScriptTweakVars();
}

VeskaProgram* VeskaVirtualMachine::getProgramForCodeAddress(int address) {
    for (int i = 1; i < programCount; ++i) {
        VeskaProgram* p = programList[i];
        // The range excludes its end: a program at 100 with size 20 covers 100 to 119. A program
        // without code has the address -1 and is passed over.
        if (p->codeAddress >= 0 && address >= p->codeAddress && address - p->codeAddress < p->codeSize)
            return p;
    }
    return nullptr;
}

// Finds the function that contains an address by taking the program's export with the highest
// start not above it. With functions at 100 and 140, address 150 gives the one at 140. The table
// is sorted by hash and not by address, so it is searched from end to end.
VeskaExport* VeskaVirtualMachine::getExportForCodeAddress(int address) {
    const VeskaProgram* p = getProgramForCodeAddress(address);
    if (!p) return nullptr;
    VeskaExport* best = nullptr;
    for (int i = 0; i < exportCount; ++i) {
        VeskaExport& e = exportList[i];
        if (e.owner != p->index || e.kind != VeskaExport::eKindVMFunction) continue;
        if (e.value > 0 && e.value <= address && (!best || e.value > best->value)) best = &e;
    }
    return best;
}

CDialogDatabaseEntry* VeskaVirtualMachine::findDialogEntryByTag(const char* tag) {
    // Programs are asked in list order, so when two of them have the tag, the one loaded earlier
    // wins.
    for (int i = 1; i < programCount; ++i) {
        CDialogDatabaseEntry* entry = programList[i]->dialogDatabase->find(tag);
        if (entry) return entry;
    }
    return nullptr;
}

// --- the export table --------------------------------------------------------------

namespace {

// The first record whose hash is not below the given one.
int lowerBound(int32_t hash) {
    // The result is also where a new record belongs, and equals exportCount when all hashes are
    // lower. For the hashes -5, 3, 9 a search for 4 gives 2 and a search for 10 gives 3. The
    // comparison is signed, and insertion and lookup must both use it.
    int lo = 0;
    int hi = VeskaVirtualMachine::exportCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (VeskaVirtualMachine::exportList[mid].hash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

VeskaExport* VeskaVirtualMachine::addExport(int owner, VeskaExport::EKind kind, const char* name, int value,
                                            char* error) {
    // A value that does not suit its kind is fatal even when the caller passed an error buffer;
    // the buffer is only for duplicates and a full table.
    switch (kind) {
    case VeskaExport::eKindVMFunction:
        if (!isVmCodeAddress(value)) GTFO("Invalid VM code address 0x%X for symbol '%s'", value, name);
        break;
    case VeskaExport::eKindData:
        if (value % 4 != 0) GTFO("Invalid data address 0x%X for symbol '%s'", value, name);
        break;
    case VeskaExport::eKindMember:
        if (value < 0 || value % 4 != 0)
            GTFO("Invalid member variable offset %d for symbol '%s'", value, name);
        break;
    case VeskaExport::eKindSize:
        if (value < 0 || value % 4 != 0) GTFO("Invalid class size %d for symbol '%s'", value, name);
        break;
    case VeskaExport::eKindInteger:
    case VeskaExport::eKindNativeFunction:
        break;
    default:
        GTFO("Invalid export kind %d for symbol '%s'", static_cast<int>(kind), name);
    }

    // The record keeps the hash and not the name, so equal hashes count as the same symbol. Names
    // that differ only in case are therefore duplicates.
    const int32_t hash = static_cast<int32_t>(computeStringHashIgnoreCase(name, 0));
    const int at = lowerBound(hash);
    char message[kErrorBufferSize];
    if (at < exportCount && exportList[at].hash == hash) {
        std::snprintf(message, sizeof(message), "Symbol %s already exported", name);
    } else if (exportCount >= kMaxExports) {
        std::snprintf(message, sizeof(message), "Export table full.  Need to increase VESKA_MAX_EXPORTS.");
    } else {
        // Opens a gap at the sorted position. Records behind it move up by one, so a VeskaExport
        // pointer obtained earlier may refer to a different symbol afterwards and should not be
        // kept.
        std::memmove(&exportList[at + 1], &exportList[at],
                     static_cast<size_t>(exportCount - at) * sizeof(VeskaExport));
        ++exportCount;
        exportList[at] = VeskaExport{kind, owner, hash, value};
        return &exportList[at];
    }
    // Passing no buffer says that the caller can't handle a failure, so it becomes fatal.
    if (!error) GTFO("VeskaVirtualMachine::addExport - %s", message);
    copyToErrorBuffer(error, message);
    return nullptr;
}

VeskaExport* VeskaVirtualMachine::findExportByHash(int32_t hash) {
    if (!exportList) return nullptr;
    const int at = lowerBound(hash);
    return at < exportCount && exportList[at].hash == hash ? &exportList[at] : nullptr;
}

VeskaExport* VeskaVirtualMachine::findExport(const char* name) {
    return findExportByHash(static_cast<int32_t>(computeStringHashIgnoreCase(name, 0)));
}

void VeskaVirtualMachine::removeExports(int owner) {
    if (!exportList) return;
    // Packs the remaining records towards the front in their old order, so the table stays sorted
    // without a new sort.
    int kept = 0;
    for (int i = 0; i < exportCount; ++i)
        if (exportList[i].owner != owner) exportList[kept++] = exportList[i];
    exportCount = kept;
}

// --- the program record ------------------------------------------------------------

VeskaProgram::VeskaProgram() {
    // freeMemory() at the end reads these fields, so they need their empty values first: -1 for no
    // slot or no memory, and 0 for the counts.
    name[0] = 0;
    parentName[0] = 0;
    index = -1;
    codeAddress = -1;
    codeSize = 0;
    dataOffset = -1;
    dataSize = 0;
    stringCount = 0;
    destructorCount = 0;
    // Must exist before freeMemory(), which calls into it without a null check.
    dialogDatabase = new CDialogDatabase;
    freeMemory();
}

VeskaProgram::~VeskaProgram() {
    // Uses dialogDatabase, so that object is deleted only afterwards.
    freeMemory();
    delete dialogDatabase;
}

uint8_t* VeskaProgram::getDataSegment() const {
    return dataOffset >= 0 ? VeskaVirtualMachine::data + dataOffset : nullptr;
}

// Gives back everything the program holds in the VM but keeps its name and slot. Threads,
// destructors and strings come first because they still use the code and data blocks released
// further down. A second call finds only empty values and frees nothing twice.
void VeskaProgram::freeMemory() {
    using VM = VeskaVirtualMachine;
    // A program may be created or destroyed while the VM is stopped, when there is no thread table
    // to search.
    if (VM::isInitialized()) {
        for (int slot = 0; slot < VM::kMaxThreads; ++slot) {
            const VeskaThread& t = VM::threadList[slot];
            if (t.isRunning() && t.program == this) VM::killThread(slot);
        }
    }
    while (destructorCount > 0) {
        // The count drops before the destructor runs, so an entry is used once. The variable
        // registered last is destroyed first.
        const VeskaDestructorStackEntry entry = destructorStack[--destructorCount];
        VM::destructVariable(entry);
    }
    // The strings occupy the first words of the data segment, 4 bytes each: with 3 of them,
    // offsets 8, 4 and 0 are emptied. This must happen before the block goes back to the heap.
    for (int i = stringCount - 1; i >= 0; --i) stringAt(getDataSegment() + 4 * i).empty();
    stringCount = 0;
    removeSpecialVariables(index);
    VM::removeExports(index);
    parentName[0] = 0;
    codeSize = 0;
    if (codeAddress >= 0) VM::vmCodeHeap.freeMemory(static_cast<unsigned>(codeAddress));
    codeAddress = -1;
    if (dataOffset >= 0) VM::vmDataHeap.freeMemory(static_cast<unsigned>(dataOffset));
    dataOffset = -1;
    dataSize = 0;
    // loadDialogDatabase() exports the addresses of these entries, so they are destroyed after the
    // exports are gone.
    dialogDatabase->freeMemory();
}

// Expects codeSize, dataSize and index to be set already. A failure on the data side leaves the
// code block allocated, and freeMemory() releases it later.
bool VeskaProgram::allocVmMemory(String& error) {
    using VM = VeskaVirtualMachine;
    if (codeSize > 0) {
        const unsigned address = VM::vmCodeHeap.allocMemory(codeSize);
        if (!address) {
            error.printf("Can't allocate %d instructions from VM code heap\n", codeSize);
            return false;
        }
        codeAddress = static_cast<int32_t>(address);
        VM::writeCode(codeAddress, nullptr, codeSize);
    }
    if (dataSize > 0) {
        const unsigned offset = VM::vmDataHeap.allocMemory(dataSize);
        if (!offset) {
            error.printf("Can't allocate %d bytes from VM data heap\n", dataSize);
            return false;
        }
        dataOffset = static_cast<int32_t>(offset);
        std::memset(getDataSegment(), 0, static_cast<size_t>(dataSize));
        char message[VM::kErrorBufferSize];
        // Exports the start of the data segment as a symbol, so that fixups can add its address to
        // the offsets stored in the code.
        if (!VM::addExport(index, VeskaExport::eKindData, getDataSegmentLinkageFixupName(),
                           static_cast<int>(toAddr32(getDataSegment())), message)) {
            error.printf("%s\n", message);
            return false;
        }
    }
    return true;
}

bool VeskaProgram::applyOneFixup(const VeskaLinkageFixup& fixup, String& error,
                                 const VeskaExport* symbol) const {
    // A caller that has already looked up the symbol passes it in and saves the search.
    if (!symbol) symbol = VeskaVirtualMachine::findExport(fixup.symbol);
    if (!symbol) {
        error.printf("Symbol '%s' not found", fixup.symbol);
        return false;
    }
    const int words = fixup.is16Bit ? 1 : 2;
    // A 32-bit fixup touches two words, so with a code size of 10 its last valid address is 8, and
    // 9 for a 16-bit one.
    if (fixup.codeAddress < 0 || fixup.codeAddress > codeSize - words) {
        error.printf("Code address %08X is out of range.  The program's code size is %08X", fixup.codeAddress,
                     codeSize);
        return false;
    }
    const int address = codeAddress + fixup.codeAddress;
    const uint16_t* at = VeskaVirtualMachine::code + address;
    uint16_t patched[2];
    if (fixup.is16Bit) {
        // The word in the code is a signed offset to which the symbol's value is added: 0xFFFC,
        // which is -4, plus 20 gives 16. The value and the sum must both lie within -32766 to
        // 32766. Because the sum replaces the offset, a fixup may be applied only once.
        const int64_t value = symbol->value;
        const int64_t sum = static_cast<int16_t>(at[0]) + value;
        if (value <= -32767 || value >= 32767 || sum <= -32767 || sum >= 32767) {
            error.printf("16-bit fixup overflow involving symbol '%s' (address or offset is %d)",
                         fixup.symbol, symbol->value);
            return false;
        }
        patched[0] = static_cast<uint16_t>(sum);
    } else {
        // The high word comes first, and the carry passes between the two: 0x0001 0xFFFF plus 1
        // becomes 0x0002 0x0000.
        const uint32_t sum =
            (static_cast<uint32_t>(at[0]) << 16 | at[1]) + static_cast<uint32_t>(symbol->value);
        patched[0] = static_cast<uint16_t>(sum >> 16);
        patched[1] = static_cast<uint16_t>(sum);
    }
    VeskaVirtualMachine::writeCode(address, patched, words);
    return true;
}

FastString VeskaProgram::getDataSegmentLinkageFixupName() const {
    return FastStringf("__%s_data", name);
}

// For a program named "town" this gives "void __town_init()" with the prototype and "__town_init"
// without it.
FastString VeskaProgram::getInitFunctionName(bool withPrototype) const {
    return withPrototype ? FastStringf("void __%s_init()", name) : FastStringf("__%s_init", name);
}

bool VeskaProgram::runInitializationFunction(String& error) {
    using VM = VeskaVirtualMachine;
    FastString message;
    const int slot = VM::createThread(getInitFunctionName(true), 0, this, message);
    if (slot < 0) {
        error.printf("Error calling initialization function.  %s", message.c_str());
        return false;
    }
    // The handle identifies this thread, while its slot may be free or taken by another one after
    // the run. Comparing handles makes sure that only the initialization thread is killed, and
    // that happens before any of the error returns.
    const int handle = VM::threadList[slot].handle;
    const EProcessTickResult result = VM::processThreadSynchronously(slot, message);
    if (VM::threadList[slot].handle == handle) VM::killThread(slot);
    // Initialization has to finish within this one call, so a thread that waits counts as a
    // failure just like a negative result.
    if (result == eProcessTickIdle) {
        error = "Error calling initialization function.  Initialization function thread didn't finish "
                "immediately, and entered idle state??";
        return false;
    }
    if (result < 0) {
        error.printf("Error calling initialization function.  Thread didn't complete successfully.  %s",
                     message.c_str());
        return false;
    }
    return true;
}

bool VeskaProgram::load(CInStream& in, String& error) {
    // The initialization function runs only when readProgram() has succeeded.
    return readProgram(in, error) && runInitializationFunction(error);
}

bool VeskaProgram::loadDialogDatabase(String& error) {
    if (!dialogDatabase->load(name, error)) return false;
    char message[VeskaVirtualMachine::kErrorBufferSize];
    for (int i = 0; i < dialogDatabase->count; ++i) {
        CDialogDatabaseEntry& entry = dialogDatabase->entries[i];
        // Each entry becomes a script global named after its tag and bound to the entry's own
        // address, so the array must not be reloaded or reordered while these exports exist. An
        // empty database exports nothing and succeeds.
        FastStringf declaration("CDialogDatabaseEntry %s", entry.tag.c_str());
        if (!VeskaVirtualMachine::exportGlobalVariable(declaration, &entry, this, message)) {
            error = message;
            return false;
        }
    }
    return true;
}
