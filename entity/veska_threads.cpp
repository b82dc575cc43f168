// Script threads: the slots, creation and killing, the per-frame schedule,
// synchronous runs, exceptions and call stacks.

#include "entity/veska.h"

#include "core/qestream.h"
#include "entity/game_base.h"
#include "entity/veska_local.h"

#include <cstdio>
#include <cstring>

using namespace veska_detail;

// Runs the script VM's threads out of a fixed table of kMaxThreads slots. createThread claims a
// free slot and builds the first stack frame, beginTick hands the running threads their time for
// the frame, and processTick keeps picking threads with time left until none remains. Execution
// works on the selected thread, so selectThread keeps currentThreadIndex and gTimeSlice in step.
// Destructor entries on a thread serve two ends: killThread empties them, and
// handleExceptionOnCurrentThread unwinds them in search of a handler.
VeskaThread* VeskaVirtualMachine::threadList = nullptr;
int32_t VeskaVirtualMachine::currentThreadIndex = -1;
int32_t VeskaVirtualMachine::nextHandle = 0;
float VeskaVirtualMachine::zeroTimeSlice = 0.0f;
float VeskaVirtualMachine::frameTime = 1.0f / 30.0f;

// Points at the selected thread's timeSlice, or at zeroTimeSlice when no thread is selected.
Ptr32<float> gTimeSlice;

namespace {

// A frame holds the return address and the caller's frame pointer.
constexpr int kFrameWords = 8;
// A call-stack walk stops after this many lines: no valid stack holds more
// frames, so a corrupt one cannot keep it going.
constexpr int kMaxCallStackLines = VeskaThread::kStackSize / kFrameWords;

} // namespace

// --- the thread record ---------------------------------------------------------------

void VeskaThread::resetVariables() {
    program = nullptr;
    programCounter = -1;
    framePointer = 0;
    timeSlice = 0.0f;
    destructorCount = 0;
    handle = 0;
    function = -1;
}

// Follows the saved frames from the current one outwards. The first frame, written by
// createThread, holds -1 in both words, which ends the walk; the range and alignment tests keep a
// damaged frame pointer from reading outside the stack.
void VeskaThread::getCallStack(Array<VeskaCallStackEntry>& lines) const {
    int32_t address = programCounter;
    int32_t fp = framePointer;
    while (fp >= 0 && fp % 4 == 0 && fp <= kStackSize - kFrameWords && address >= 0 &&
           lines.count < kMaxCallStackLines) {
        VeskaVirtualMachine::getCodeAddressInfo(address, *lines.add());
        // The return address must be read before fp is overwritten, because both words belong to
        // the same frame.
        address = loadInt(stack + fp);
        fp = loadInt(stack + fp + 4);
    }
}

void VeskaThread::printCallStack(COutStream& out) const {
    Array<VeskaCallStackEntry> lines;
    getCallStack(lines);
    for (const VeskaCallStackEntry& line : lines) out.printf("%s\n", line.text);
}

bool VeskaVirtualMachine::getCodeAddressInfo(int address, VeskaCallStackEntry& entry) {
    const VeskaProgram* program = getProgramForCodeAddress(address);
    const bool known = program && getExportForCodeAddress(address);
    if (known)
        std::snprintf(entry.text, sizeof(entry.text), "%04X: %s", address, program->name);
    else
        std::snprintf(entry.text, sizeof(entry.text), "%04X: ???", address);
    return known;
}

bool VeskaVirtualMachine::printCallStackForCurrentThread(COutStream& out) {
    VeskaThread* thread = currentThreadPtr();
    if (!thread) return false;
    thread->printCallStack(out);
    return true;
}

// --- creation, killing and selection ----------------------------------------------

int VeskaVirtualMachine::createThread(int address, int argumentBytes, VeskaProgram* program, String& error) {
    if (!isVmCodeAddress(address)) {
        error.printf("Invalid VM code address 0x%X for a thread", address);
        return -1;
    }
    // The arguments and the first frame must fit below the frame limit.
    if (argumentBytes < 0 || argumentBytes >= VeskaThread::kFrameLimit) {
        error.printf("Thread argument block of %d bytes does not fit in the stack", argumentBytes);
        return -1;
    }
    int slot = 0;
    while (slot < kMaxThreads && threadList[slot].isRunning()) ++slot;
    if (slot == kMaxThreads) {
        for (int i = 0; i < kMaxThreads; ++i) threadList[i].printCallStack(gOutStreamDebug);
        error = "Too many threads already active.  (See debug output for list of active threads)";
        return -1;
    }
    // Handles grow from 1 and are not reused; after 2^31 threads they start
    // again at 1, skipping any still in use.
    do {
        // Wraps before adding, since adding 1 to 0x7FFFFFFF would overflow a signed integer.
        nextHandle = nextHandle == 0x7FFFFFFF ? 1 : nextHandle + 1;
    } while (findThreadByHandle(nextHandle) >= 0);

    VeskaThread& t = threadList[slot];
    t.resetVariables();
    t.program = program;
    t.programCounter = address;
    t.function = address;
    // The arguments lie at the bottom of the stack and the first frame follows them. With 8
    // argument bytes, bytes 0 to 7 are zeroed for the caller to fill, and the two -1 words go to
    // offsets 8 and 12.
    t.framePointer = argumentBytes;
    std::memset(t.stack, 0, static_cast<size_t>(argumentBytes));
    storeInt(t.stack + argumentBytes, -1);
    storeInt(t.stack + argumentBytes + 4, -1);
    t.handle = nextHandle;
    return slot;
}

int VeskaVirtualMachine::createThread(const char* name, int argumentBytes, VeskaProgram* program,
                                      String& error) {
    const VeskaExport* e = findExport(name);
    if (!e) {
        error.printf("'%s' not found", name);
        return -1;
    }
    // Other kinds of export hold a value that is no code address to start a thread at.
    if (e->kind != VeskaExport::eKindVMFunction) {
        error.printf("'%s' is not a VM function", name);
        return -1;
    }
    return createThread(e->value, argumentBytes, program, error);
}

void VeskaVirtualMachine::killThread(int slot) {
    if (slot < 0 || slot >= kMaxThreads) return;
    VeskaThread& t = threadList[slot];
    // Each entry leaves the stack before it is destroyed, so a destructor that
    // kills this thread again finds only what is left.
    while (t.destructorCount > 0) {
        const VeskaDestructorStackEntry entry = t.destructorStack[--t.destructorCount];
        destructVariable(entry);
    }
    t.resetVariables();
}

void VeskaVirtualMachine::killAllThreads() {
    for (int i = 0; i < kMaxThreads; ++i) killThread(i);
}

// resetVariables gives a cleared slot the handle 0, so 0 is refused here as naming no thread.
int VeskaVirtualMachine::findThreadByHandle(int handle) {
    if (handle == 0 || !threadList) return -1;
    for (int i = 0; i < kMaxThreads; ++i)
        if (threadList[i].handle == handle && threadList[i].isRunning()) return i;
    return -1;
}

void VeskaVirtualMachine::selectThread(int slot) {
    if (slot < 0 || slot >= kMaxThreads || !threadList) {
        currentThreadIndex = -1;
        zeroTimeSlice = 0.0f;
        gTimeSlice = &zeroTimeSlice;
        return;
    }
    currentThreadIndex = slot;
    gTimeSlice = &threadList[slot].timeSlice;
}

VeskaThread* VeskaVirtualMachine::currentThreadPtr() {
    return currentThreadIndex >= 0 && threadList ? &threadList[currentThreadIndex] : nullptr;
}

// --- the per-frame schedule ----------------------------------------------------------

void VeskaVirtualMachine::beginTick(float time) {
    selectThread(-1);
    frameTime = time;
    for (int i = 0; i < kMaxThreads; ++i)
        if (threadList[i].isRunning()) threadList[i].timeSlice = time;
}

EProcessTickResult VeskaVirtualMachine::processTick(String& error) {
    int start = currentThreadIndex >= 0 ? currentThreadIndex : 0;
    for (;;) {
        selectThread(-1);
        int slot = -1;
        for (int k = 0; k < kMaxThreads; ++k) {
            // The search wraps round from the last thread run. If that thread still has time it is
            // chosen again; otherwise the slots after it come next, then those from 0 up.
            const int i = (start + k) % kMaxThreads;
            if (threadList[i].isRunning() && threadList[i].timeSlice > 0.0f) {
                slot = i;
                break;
            }
        }
        if (slot < 0) return eProcessTickIdle;
        selectThread(slot);
        start = slot;
        const EProcessTickResult result = processCurrentThread(error);
        // Results of zero or more just lead to another search; a negative one stops the tick, with
        // the failing thread still selected.
        if (result >= 0) continue;

        VeskaThread& t = threadList[slot];
        t.printCallStack(gOutStreamDebug);
        Array<VeskaCallStackEntry> lines;
        t.getCallStack(lines);
        // The report is the error text, a line break and the innermost call-stack line, while the
        // whole stack goes to the debug stream.
        FastString report(error);
        if (lines.count > 0) {
            report += "\n";
            report += lines[0].text;
        }
        error = report;
        if (gGameBase) gGameBase->reportScriptException(error);
        return result;
    }
}

EProcessTickResult VeskaVirtualMachine::processThreadSynchronously(int slot, String& error) {
    // The selection is put back at the end, so a script that is itself running can start another
    // thread this way and then carry on.
    const int remembered = currentThreadIndex;
    selectThread(slot);
    VeskaThread* t = currentThreadPtr();
    if (t) t->timeSlice = frameTime;
    const EProcessTickResult result = processCurrentThread(error);
    if (result == eProcessTickIdle) error = "Thread did not complete immediately, idle() was called.";
    selectThread(remembered);
    return result;
}

// --- exceptions ----------------------------------------------------------------------

EProcessTickResult VeskaVirtualMachine::handleExceptionOnCurrentThread(String& error) {
    VeskaThread* t = currentThreadPtr();
    if (!t) {
        error = "No thread selected";
        return eProcessTickFinished;
    }
    for (;;) {
        if (t->destructorCount == 0) {
            t->resetVariables();
            error = "Unhandled exception";
            return eProcessTickFinished;
        }
        const VeskaDestructorStackEntry top = t->destructorStack[--t->destructorCount];
        if (top.address == VeskaDestructorStackEntry::kFrameMarker) {
            // In a marker entry the destructor field holds no destructor: for a frame marker it is
            // the frame pointer to restore, for a handler marker the code address to resume at.
            const uint32_t fp = top.destructor;
            if (fp < VeskaThread::kStackSize && t->destructorCount > 0) {
                const VeskaDestructorStackEntry handler = t->destructorStack[t->destructorCount - 1];
                if (handler.address == VeskaDestructorStackEntry::kHandlerMarker &&
                    isVmCodeAddress(handler.destructor)) {
                    --t->destructorCount;
                    t->framePointer = static_cast<int32_t>(fp);
                    t->programCounter = static_cast<int32_t>(handler.destructor);
                    return processCurrentThread(error);
                }
            }
            break;
        }
        // A handler marker is valid only directly under its frame marker, where the branch above
        // consumes it.
        if (top.address == VeskaDestructorStackEntry::kHandlerMarker) break;
        destructVariable(top);
    }
    killThread(currentThreadIndex);
    error = "Corrupt exception unwind stack";
    return eProcessTickFinished;
}
