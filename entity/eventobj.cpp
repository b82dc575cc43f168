// Event calls.

#include "entity/eventobj.h"

#include <cstdio>
#include <cstring>

#include "core/addr32.h"
#include "core/qestream_base.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "platform/gtfo.h"

// Binds events to functions and runs them. A name or address is stored first, which decides or
// clears the binding; setup then turns a name into a kind plus a script address or native pointer,
// and bind does this at the first call if it has not happened yet. A call either goes through
// beginCall, processCall and endCall, which share one static stack of calls in progress, or
// through call, which wraps these for script functions and handles the other kinds directly.
// Commands and conditions differ from the base in what empty and constant names mean.
bool CEventBase::allowLateBinding = true;
CEventBase::SCallStackEntry CEventBase::eventCallStackList[kMaxCallDepth];
int32_t CEventBase::eventCallStackPtr;

// A real function and not a null pointer, because processCall calls nativeFunction for every kind
// but script.
void nopFunction(void*) {}

void constantTrueFunction(void* args) {
    const int32_t one = 1;
    std::memcpy(args, &one, 4);
}

void constantFalseFunction(void* args) {
    std::memset(args, 0, 4);
}

namespace {

// Script code addresses are 1 to 65,535; a function value above is native.
constexpr unsigned kFirstNativeAddress = 0x10000;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isListPunctuation(char c) {
    return c == '(' || c == ',' || c == ')';
}

// The export name an event's function name stands for: exports are named
// without blanks around their parameter list's parentheses and commas
// ("void f(@A,@B)"), while level data may write "void f(@A, @B)". Copies name
// into out (size bytes) without those blanks; false when it does not fit.
bool exportNameOf(const char* name, char* out, size_t size) {
    // For "void f(@A, @B)" the blank after the comma is dropped and the one between "void" and "f"
    // is kept, giving "void f(@A,@B)". Blanks at the end go too, but a run of blanks between two
    // words is copied as it stands.
    size_t length = 0;
    for (const char* p = name; *p; ++p) {
        if (isBlank(*p)) {
            const char* next = p;
            while (isBlank(*next)) ++next;
            const bool afterPunctuation = length > 0 && isListPunctuation(out[length - 1]);
            if (afterPunctuation || isListPunctuation(*next) || !*next) {
                // Steps to the last blank of the run; the loop's own increment then lands on the
                // character after it, or on the terminator.
                p = next - 1;
                continue;
            }
        }
        // Keeps one byte free for the terminator: a 1024-byte buffer takes 1023 characters.
        if (length + 1 >= size) return false;
        out[length++] = *p;
    }
    out[length] = 0;
    return true;
}

} // namespace

// Copies the binding along with the name, so a copy of a bound event needs no new lookup.
CEventBase& CEventBase::operator=(const CEventBase& other) {
    if (this == &other) return *this;
    frameSize = other.frameSize;
    functionName = other.functionName;
    kind = other.kind;
    scriptAddress = other.scriptAddress;
    nativeFunction = other.nativeFunction;
    return *this;
}

void CEventBase::bindNative(EKind bindKind, void (*function)(void*)) {
    kind = bindKind;
    // Cleared for every kind, so a caller binding a script function must store its address after
    // this call, not before.
    scriptAddress = 0;
    nativeFunction = function;
}

// The prototype text is not used; only the size is kept, and call later checks its argument block
// against it.
void CEventBase::setPrototype(const char*, int size) {
    frameSize = size;
    bindNative(eEventUnbound, nullptr);
}

void CEventBase::setData(const char* name) {
    functionName = name ? name : "";
    bindNative(eEventUnbound, nullptr);
}

void CEventBase::setFunctionAddress(unsigned address) {
    functionName = "";
    // Address 0 is a no-op, 0xFFFF still a script address, and 0x10000 the first value treated as
    // native.
    if (address == 0) {
        bindNative(eEventNoOp, nopFunction);
    } else if (address < kFirstNativeAddress) {
        bindNative(eEventScript, nullptr);
        scriptAddress = address;
    } else {
        // The address is checked against the VM's native functions before it is turned into a
        // pointer that will be called.
        if (!VeskaVirtualMachine::isNativeFunction(address))
            GTFO("CEventBase::setFunctionAddress - 0x%X is not a native function", address);
        bindNative(eEventNative, fromAddr32<void(void*)>(address));
    }
}

bool CEventBase::setup(String& error) {
    // Unbinding first means a failed lookup cannot leave the previous function in place.
    bindNative(eEventUnbound, nullptr);
    char exportName[kMaxNameLength + 1];
    const char* written = functionName.c_str() ? functionName.c_str() : "";
    // A name too long for the buffer is looked up exactly as written.
    const char* lookup = exportNameOf(written, exportName, sizeof exportName) ? exportName : written;
    const VeskaExport* e = VeskaVirtualMachine::findExport(lookup);
    if (!e) {
        // Success here still leaves the event unbound, which is why bind tests the kind as well as
        // the result.
        if (allowLateBinding) return true;
        error.printf("Function '%s' not found", functionName.c_str());
        return false;
    }
    if (e->kind == VeskaExport::eKindVMFunction) {
        kind = eEventScript;
        scriptAddress = static_cast<uint32_t>(e->value);
        return true;
    }
    if (e->kind == VeskaExport::eKindNativeFunction) {
        bindNative(eEventNative, fromAddr32<void(void*)>(static_cast<uint32_t>(e->value)));
        return true;
    }
    error.printf("'%s' is not a function.  (It is a symbol of kind #%d.)", functionName.c_str(),
                 static_cast<int>(e->kind));
    return false;
}

bool CEventBase::bind(String& error) const {
    if (kind != eEventUnbound) return true;
    // Binding caches what the name resolves to; the event's meaning is unchanged.
    CEventBase* self = const_cast<CEventBase*>(this);
    // The call is virtual, so a command or condition applies its own rules for empty and constant
    // names.
    return self->setup(error) && kind != eEventUnbound;
}

bool CEventBase::isEmpty() const {
    if (kind == eEventUnbound) return functionName.c_str() == nullptr || functionName.c_str()[0] == 0;
    return kind == eEventNoOp || kind == eEventConstantFalse;
}

// Takes a stack entry and returns where the caller writes the arguments: the entry's own block for
// native kinds, the new thread's stack for a script function. Calls may nest up to 8 deep, and
// each successful begin must be paired with an endCall in reverse order.
void* CEventBase::beginCall(String& error) const {
    if (!bind(error)) return nullptr;
    if (eventCallStackPtr >= kMaxCallDepth)
        GTFO(
            "CEventBase::beginCall - call stack overflow calling '%s'.  (Check debug output for call stack - "
            "somebody probably forgot to end() their call)",
            getData());
    SCallStackEntry& entry = eventCallStackList[eventCallStackPtr++];
    entry.event = this;
    entry.threadIndex = -1;
    if (kind != eEventScript) return entry.arguments;
    FastString threadError;
    const int slot =
        VeskaVirtualMachine::createThread(static_cast<int>(scriptAddress), frameSize, nullptr, threadError);
    if (slot < 0) {
        // Gives the entry back, since the caller must not call endCall after a null result.
        --eventCallStackPtr;
        error.printf("Can't create thread.  %s", threadError.c_str() ? threadError.c_str() : "");
        return nullptr;
    }
    entry.threadIndex = slot;
    return VeskaVirtualMachine::threadList[slot].stack;
}

bool CEventBase::processCall(String& error) const {
    // Works on the top entry, so any call begun after this one must have ended by now.
    const SCallStackEntry& entry = eventCallStackList[eventCallStackPtr - 1];
    if (kind == eEventScript) {
        const int slot = entry.threadIndex;
        const EProcessTickResult result = VeskaVirtualMachine::processThreadSynchronously(slot, error);
        if (result == eProcessTickFinished) return true;
        // The call has to finish within this one run; a thread that stopped for another reason is
        // killed and not resumed later.
        VeskaVirtualMachine::killThread(slot);
        if (result == eProcessTickIdle)
            error = "Event call became idle - the function did not complete in one frame.";
        return false;
    }
    using VM = VeskaVirtualMachine;
    // Cleared so that a code left by an earlier call is not taken for a failure of this one.
    VM::nativeFunctionExceptionCode = 0;
    ++VM::nativeFunctionCallDepth;
    nativeFunction(const_cast<uint8_t*>(entry.arguments));
    --VM::nativeFunctionCallDepth;
    if (VM::nativeFunctionExceptionCode == 0) return true;
    error = VM::nativeFunctionExceptionMessage;
    // Code and message are reset once the text has been handed over, so the exception is reported
    // a single time.
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage.empty();
    return false;
}

void CEventBase::endCall() const {
    if (eventCallStackPtr > 0) --eventCallStackPtr;
}

bool CEventBase::call(void* args, int size, String* error) const {
    FastString message;
    bool ok = false;
    // Checked before binding, because the script path copies exactly this many bytes in and out of
    // the thread's stack.
    if (size != frameSize) {
        message.printf("STACK FRAME SIZE MISMATCH!!  Expected stack frame to be %d bytes, received %d bytes",
                       frameSize, size);
    } else if (bind(message)) {
        switch (kind) {
        case eEventNoOp:
            ok = true;
            break;
        case eEventNative:
            // A proxy's exception fails the call, as in processCall.
            ok = VeskaVirtualMachine::callNativeFunction(
                     toAddr32(reinterpret_cast<const void*>(nativeFunction)), args, message) == 0;
            break;
        case eEventConstantFalse:
            constantFalseFunction(args);
            ok = true;
            break;
        case eEventConstantTrue:
            constantTrueFunction(args);
            ok = true;
            break;
        case eEventScript: {
            void* area = beginCall(message);
            // No endCall on this path: beginCall has already given its entry back, or never took
            // one.
            if (!area) break;
            std::memcpy(area, args, static_cast<size_t>(size));
            ok = processCall(message);
            // Results are copied back even when the call failed, so args may have changed although
            // false is returned.
            std::memcpy(args, area, static_cast<size_t>(size));
            endCall();
            // With no error string to fill, the failure goes to the game base, which keeps the
            // first such report.
            if (!ok && !error && gGameBase) {
                FastString text = FastString("Call of event ") + functionName + " failed.\n" + message;
                gGameBase->reportScriptException(text);
            }
            break;
        }
        default:
            message = "Unknown type";
            break;
        }
    }
    if (!ok && error) *error = FastString("Call of event ") + functionName + " failed." + message;
    return ok;
}

void CEventBase::loadBinary(CInStream& in) {
    uint8_t word[4];
    if (in.read(word, 4) != 4) GTFO("CEventBase::loadBinary - Bad version %d must be %d", -1, 1);
    // Assembled low byte first, whatever the machine's own order: bytes 1, 0, 0, 0 give version 1.
    const uint32_t version = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                             static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
    if (version != 1)
        GTFO("CEventBase::loadBinary - Bad version %d must be %d", static_cast<int>(version), 1);
    char name[kMaxNameLength + 1];
    int length = 0;
    for (;;) {
        const int c = in.getChar();
        if (c < 0) GTFO("CEventBase::loadBinary - Function name cut short");
        if (c == 0) break;
        // Tested before storing, so 1023 characters fit and the terminator still has its place.
        if (length == kMaxNameLength)
            GTFO("CEventBase::loadBinary - Function name longer than %d", kMaxNameLength);
        name[length++] = static_cast<char>(c);
    }
    name[length] = 0;
    // Name, zero and padding fill whole words.
    for (int consumed = length + 1; consumed % 4 != 0; ++consumed)
        if (in.getChar() < 0) break;
    setData(name);
}

// --- commands and conditions ---------------------------------------------------------

namespace {

bool isConstantName(const char* name) {
    return name && (__qel_stricmp(name, "true") == 0 || __qel_stricmp(name, "false") == 0);
}

bool isEmptyName(const char* name) {
    return !name || !*name;
}

} // namespace

bool CEventCommand::setup(String& error) {
    if (isEmptyName(getData())) {
        bindNative(eEventNoOp, nopFunction);
        return true;
    }
    if (isConstantName(getData())) {
        // Unbound again, so a refused name cannot go on running an earlier function.
        bindNative(eEventUnbound, nullptr);
        error = "'true' or 'false' constants are only allowed for event conditions, not event commands.";
        return false;
    }
    return CEventBase::setup(error);
}

bool CEventCommand::setup(char* errorOut) {
    FastString error;
    // The cast picks the String overload, which is virtual, over this one.
    const bool ok = setup(static_cast<String&>(error));
    // The caller's buffer holds the VM's error-buffer size, as every error
    // buffer of the script bindings does.
    if (!ok && errorOut)
        std::snprintf(errorOut, VeskaVirtualMachine::kErrorBufferSize, "%s",
                      error.c_str() ? error.c_str() : "");
    return ok;
}

bool CEventCommand::executeCommand(String* error) const {
    // Returns without taking a stack entry. An empty name not yet set up has another kind; it is
    // bound inside beginCall and runs nopFunction.
    if (kind == eEventNoOp) return true;
    FastString message;
    bool ok = false;
    if (beginCall(message)) {
        ok = processCall(message);
        endCall();
    }
    if (!ok && error) *error = message;
    return ok;
}

bool CEventCondition::setup(String& error) {
    const char* name = getData();
    // The empty test comes first because it also catches a null name before the string comparison
    // reads it.
    if (isEmptyName(name) || __qel_stricmp(name, "false") == 0) {
        bindNative(eEventConstantFalse, constantFalseFunction);
        return true;
    }
    if (__qel_stricmp(name, "true") == 0) {
        bindNative(eEventConstantTrue, constantTrueFunction);
        return true;
    }
    return CEventBase::setup(error);
}

void CEventCondition::setFunctionAddress(unsigned address) {
    if (address == 0) {
        // The name is emptied as in the base, so getData does not go on naming a function that is
        // no longer bound.
        functionName = "";
        bindNative(eEventConstantFalse, constantFalseFunction);
        return;
    }
    CEventBase::setFunctionAddress(address);
}
