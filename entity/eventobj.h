// Event calls: a script or native function named in data (a trigger's entry
// event, a damage filter), bound by name to a function exported to the script
// VM and called with an argument block of a fixed size. A script function runs
// to its end on a script thread of its own inside the call.
#pragma once

#include <cstdint>

#include "core/qestring.h"

class CInStream;

class CEventBase {
public:
    enum EKind : int32_t {
        eEventUnbound = 0,
        eEventNoOp = 1,
        eEventConstantFalse = 2,
        eEventConstantTrue = 3,
        eEventNative = 4,
        eEventScript = 5,
    };

    static constexpr int kMaxCallDepth = 8;
    static constexpr int kNativeArgumentSize = 128;
    static constexpr int kMaxNameLength = 1023; // of a name in a binary record

    CEventBase() = default;
    CEventBase(const CEventBase& other) { *this = other; }
    CEventBase& operator=(const CEventBase& other);
    virtual ~CEventBase() = default;

    // Binds by name; true on success (also for a name left for late binding).
    virtual bool setup(String& error);
    // Empties the name and binds directly: 0 is a no-op, an address below
    // 0x10000 a script function, anything else a registered native function.
    virtual void setFunctionAddress(unsigned address);

    // Stores the frame size the function expects and unbinds.
    void setPrototype(const char* prototype, int size);
    // Stores the function's name and unbinds.
    void setData(const char* name);
    // The function's name (empty when none).
    const char* getData() const { return functionName.c_str(); }

    // True at once when bound; otherwise whether setup binds it now.
    bool bind(String& error) const;
    // Unbound with no name, or bound to nothing or to constant false.
    bool isEmpty() const;

    // The three stages of a call: beginCall gives the address for the
    // arguments (null on failure); every successful beginCall needs an endCall.
    void* beginCall(String& error) const;
    bool processCall(String& error) const;
    void endCall() const;
    // A whole call with an argument block of the frame size; results and
    // reference arguments come back in the block.
    bool call(void* args, int size, String* error) const;

    // Reads the binary record: a version word (1), then the name, 4-byte aligned.
    void loadBinary(CInStream& in);

    int getFrameSize() const { return frameSize; }
    int getKind() const { return kind; }

    // While true, a name not found yet is accepted and looked up at call time.
    static bool allowLateBinding;

    // One call in progress: native calls take their arguments from the entry.
    struct SCallStackEntry {
        const CEventBase* event;
        int32_t threadIndex; // the script thread, -1 for native calls
        alignas(8) uint8_t arguments[kNativeArgumentSize];
    };
    static SCallStackEntry eventCallStackList[kMaxCallDepth];
    static int32_t eventCallStackPtr;

protected:
    void bindNative(EKind bindKind, void (*function)(void*));

    int32_t frameSize = 0;
    DynamicString functionName;
    int32_t kind = eEventUnbound;
    uint32_t scriptAddress = 0;              // kind 5: the function's VM code address
    void (*nativeFunction)(void*) = nullptr; // kinds 1 to 4
};

// A call whose result is ignored.
class CEventCommand : public CEventBase {
public:
    CEventCommand() = default;
    CEventCommand(const char* prototype, int size) { setPrototype(prototype, size); }

    // An empty name is a no-op; "true" and "false" are refused.
    bool setup(String& error) override;
    // setup, with the error text copied to errorOut on failure (cut to the
    // VM's error-buffer size, 256 characters with the terminator).
    bool setup(char* errorOut);
    // Calls without arguments.
    bool executeCommand(String* error) const;
};

// A call that answers true or false in the first word of its block.
class CEventCondition : public CEventBase {
public:
    CEventCondition() = default;
    CEventCondition(const char* prototype, int size) { setPrototype(prototype, size); }

    // An empty name or "false" is constant false, "true" constant true.
    bool setup(String& error) override;
    // As the base, but 0 gives constant false.
    void setFunctionAddress(unsigned address) override;
};

// The built-in functions: do nothing, or write 1 or 0 into the first word.
void nopFunction(void* args);
void constantTrueFunction(void* args);
void constantFalseFunction(void* args);
