// The script VM's own global functions and their proxies.

#include "entity/veska_globals.h"

#include "core/mathutil.h"
#include "core/strutil.h"
#include "entity/textdb.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "entity/veska_local.h"

#include <cmath>

using VM = VeskaVirtualMachine;

namespace {

// 2^-31: scales a random value (0 to 2^31 - 1) into [0, 1].
constexpr float kRandomScale = 1.0f / 2147483648.0f;
// Turns the degrees that scripts pass to calcLaunchVelocityPitch into radians, so 45 becomes about
// 0.785.
constexpr float kDegreesToRadians = 0.0174532924f;
// Used by calcLaunchVelocityTime only. calcLaunchVelocityPitch passes no gravity on, so a change
// here leaves its results as they are.
constexpr float kGravity = 32.0f;

} // namespace

// Zeroing the slice doesn't stop the thread at once. The interpreter tests timeSlice after a
// native call, when the program counter already stands on the next instruction, so the thread
// later goes on right behind its idle call. Without a current thread this does nothing.
void VeskaGlobals::veska_idle() {
    VeskaThread* t = VM::currentThreadPtr();
    if (t) t->timeSlice = 0.0f;
}

// Gives 0 for a bad address, a refused duplicate or a failed creation before any script code has
// run. Once the thread exists it runs inside this call, so its side effects are visible to the
// caller on return.
int VeskaGlobals::beginThread(int threadProc, bool allowDuplicateFunction) {
    if (!veska_detail::isVmCodeAddress(threadProc)) return 0;
    if (!allowDuplicateFunction) {
        for (int i = 0; i < VM::kMaxThreads; ++i)
            if (VM::threadList[i].isRunning() && VM::threadList[i].function == threadProc) return 0;
    }
    // The new thread inherits its caller's program. The program matters later: CTR on an absolute
    // address registers the variable's destructor there, and skips the registration when the
    // thread has none.
    const VeskaThread* caller = VM::currentThreadPtr();
    VeskaProgram* program = caller ? caller->program : nullptr;
    // Native code has no calling thread, so the program at index 1 stands in. The count is tested
    // first because that entry exists only from two programs on.
    if (!program && VM::programCount > 1) program = VM::programList[1];
    FastString error;
    // The 0 means no argument bytes. Compare destructVariable, which passes 4 and then stores one
    // word at the start of the new stack.
    const int slot = VM::createThread(threadProc, 0, program, error);
    if (slot < 0) return 0;
    // Must be read before the thread runs. Afterwards the slot may be free or hold another thread,
    // and this copy is what the return below compares against.
    const int handle = VM::threadList[slot].handle;
    VM::processThreadSynchronously(slot, error); // a failure is reported when it runs again
    // Ended threads give 0, also when another thread took the slot meanwhile.
    return VM::threadList[slot].handle == handle ? handle : 0;
}

// A thread may pass its own handle. The interpreter sees after the native call that the slot's
// handle has changed and ends that run, so nothing here needs to treat the caller specially.
bool VeskaGlobals::killThreadByHandle(int threadHandle) {
    const int slot = VM::findThreadByHandle(threadHandle);
    if (slot < 0) return false;
    VM::killThread(slot);
    return true;
}

// The calling thread is killed too if it was started at this function. The loop still goes on
// through the remaining slots, and the count includes the caller.
int VeskaGlobals::killThreadByFunction(int threadProc) {
    int killed = 0;
    for (int i = 0; i < VM::kMaxThreads; ++i) {
        if (VM::threadList[i].isRunning() && VM::threadList[i].function == threadProc) {
            VM::killThread(i);
            ++killed;
        }
    }
    return killed;
}

// Lets a script walk all matching threads by passing each result back as the next start. With
// handles 9, 5 and 12 in slot order, a start of 0 gives 5, then 5 gives 9, 9 gives 12 and 12 gives
// 0.
int VeskaGlobals::findThreadByFunction(int threadProc, int searchStartHandle) {
    int best = 0;
    for (int i = 0; i < VM::kMaxThreads; ++i) {
        const VeskaThread& t = VM::threadList[i];
        // The start handle itself is excluded, or the walk would return the same thread forever. A
        // best of 0 means nothing found yet, so the first match is taken whatever its handle.
        if (t.isRunning() && t.function == threadProc && t.handle > searchStartHandle &&
            (!best || t.handle < best))
            best = t.handle;
    }
    return best;
}

bool VeskaGlobals::isThreadActive(int threadHandle) {
    return VM::findThreadByHandle(threadHandle) >= 0;
}

// For min 10, max 20 and a random value of 2^30 the result is 10 + 0.5 * 10 = 15. The bounds are
// not ordered here: with min above max the results run from min downwards.
float VeskaGlobals::veska_fRand(float min, float max) {
    const float r = static_cast<float>(inlineRand());
    return min + kRandomScale * ((max - min) * r);
}

// The comparison is strict, so odds of 0 or less never succeed, even when the random value is 0.
// Odds above 1 always do, and odds of exactly 1 miss only when the value rounds up to 2^31 as a
// float.
bool VeskaGlobals::veska_randBool(float odds) {
    return kRandomScale * static_cast<float>(inlineRand()) < odds;
}

// The upper bound is applied last and so wins when the bounds cross: limit(10, 5, 3) raises 5 to
// 10, then lowers it to 3. A NaN value fails both comparisons and comes back unchanged.
float VeskaGlobals::veska_limit(float min, float value, float max) {
    if (value < min) value = min;
    if (value > max) value = max;
    return value;
}

// Negative input gives 0 instead of the NaN that std::sqrt would return, which would spread
// through the script's later arithmetic.
float VeskaGlobals::veska_sqrt(float in) {
    return in < 0.0f ? 0.0f : std::sqrt(in);
}

// Only the upper end of the digit count is capped here; a negative count goes to the formatter as
// it is.
FastString VeskaGlobals::formatFloat(float value, int decimalDigits) {
    if (decimalDigits > kMaxDecimalDigits) decimalDigits = kMaxDecimalDigits;
    return FastStringf("%.*f", decimalDigits, static_cast<double>(value));
}

// A negative flight time gives the zero vector without asking calcLaunchVelocity. A time of
// exactly 0 is still passed on.
CVector VeskaGlobals::calcLaunchVelocityTime(const CVector& launchPos, const CVector& targetPos,
                                             float flightTime) {
    if (flightTime < 0.0f) return CVector(0.0f, 0.0f, 0.0f);
    return calcLaunchVelocity(launchPos, targetPos, flightTime, kGravity);
}

// Elevations come in degrees and must lie strictly between -90 and 90, otherwise the result is the
// zero vector. The test is made before the conversion, where 90 is exact; as radians the limit
// would be a rounded value. The order of minElev and maxElev is not checked here.
CVector VeskaGlobals::calcLaunchVelocityPitch(const CVector& launchPos, const CVector& targetPos,
                                              float minElev, float maxElev) {
    if (std::fabs(minElev) >= 90.0f || std::fabs(maxElev) >= 90.0f) return CVector(0.0f, 0.0f, 0.0f);
    return calcLaunchVelocityElevationLimit(launchPos, targetPos, minElev * kDegreesToRadians,
                                            maxElev * kDegreesToRadians);
}

// Packs the angles as x pitch, y heading, z bank. orientToDelta hands x, y and z on in the same
// order, so the two must change together.
CVector VeskaGlobals::deltaToOrient(const CVector& delta) {
    const CEulerAngles e = delta2Orient(delta);
    return CVector(e.pitch, e.heading, e.bank);
}

CVector VeskaGlobals::orientToDelta(const CVector& orient) {
    return orient2Delta(CEulerAngles(orient.x, orient.y, orient.z));
}

CDialogDatabaseEntry* VeskaGlobals::findDBEntry(const char* tag) {
    return VM::findDialogEntryByTag(tag);
}

// --- proxies ---------------------------------------------------------------------------

namespace {

// Leaves the block alone, as there is nothing to read or return. The interpreter passes a null
// block when the call's offset is negative.
void VeskaGlobals_veska_idle_proxy(void*) {
    VeskaGlobals::veska_idle();
}

// Whether the result slot still exists: a thread that killed itself has no
// stack any more (a call from native code has no calling thread).
bool callerAlive(int callerHandle) {
    return callerHandle == 0 || VM::findThreadByHandle(callerHandle) >= 0;
}

// Must be called before the native work, because the current thread may be gone afterwards. It
// keeps the handle rather than the slot or the pointer, since a slot can pass to another thread.
int callerHandle() {
    const VeskaThread* t = VM::currentThreadPtr();
    return t ? t->handle : 0;
}

// Shows the pattern of the proxies with a result: fetch the result slot, read the arguments in the
// order of the exported signature, call, store. The alive check is added where the call may end
// the calling thread.
void VeskaGlobals_beginThread_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int caller = callerHandle();
    // Each argument is read into a local first. C++ leaves open the order in which a call's
    // arguments are evaluated, so two reads inside one call could swap the values.
    const int threadProc = args.getInt();
    const bool allowDuplicateFunction = args.getBool();
    // The new thread may kill its caller while it runs.
    const int handle = VeskaGlobals::beginThread(threadProc, allowDuplicateFunction);
    if (callerAlive(caller)) VeskaArgs::setInt(result, handle);
}

void VeskaGlobals_killThreadByHandle_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int caller = callerHandle();
    const bool killed = VeskaGlobals::killThreadByHandle(args.getInt());
    if (callerAlive(caller)) VeskaArgs::setBool(result, killed);
}

// When the caller is among the killed threads its count is dropped, as its stack no longer has a
// place for it.
void VeskaGlobals_killThreadByFunction_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int caller = callerHandle();
    const int killed = VeskaGlobals::killThreadByFunction(args.getInt());
    if (callerAlive(caller)) VeskaArgs::setInt(result, killed);
}

// Needs no alive check, unlike the proxies above: searching kills and runs no thread, so the
// result slot is still there.
void VeskaGlobals_findThreadByFunction_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int threadProc = args.getInt();
    const int start = args.getInt();
    VeskaArgs::setInt(result, VeskaGlobals::findThreadByFunction(threadProc, start));
}

void VeskaGlobals_isThreadActive_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setBool(result, VeskaGlobals::isThreadActive(args.getInt()));
}

// Does nothing with the message, but stays exported so that scripts calling it still find a
// function.
void VeskaGlobals_debugPrint_proxy(void*) {}

void VeskaGlobals_iRand_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int min = args.getInt();
    const int max = args.getInt();
    VeskaArgs::setInt(result, iRand(min, max));
}

void VeskaGlobals_veska_fRand_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const float min = args.getFloat();
    const float max = args.getFloat();
    VeskaArgs::setFloat(result, VeskaGlobals::veska_fRand(min, max));
}

// A float function of one float.
template <float (*F)(float)>
void floatProxy(void* block) {
    // F is a template argument because an exported function receives only the block. Each F
    // therefore gets a proxy of its own, with nothing to look up at run time.
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setFloat(result, F(args.getFloat()));
}

// The standard function is overloaded for several types, while floatProxy needs one exact float
// function. This wrapper and those after it each provide that.
float veska_fAbs(float v) {
    return std::fabs(v);
}
float veska_floor(float v) {
    return std::floor(v);
}
float veska_ceil(float v) {
    return std::ceil(v);
}
float veska_wrapPi(float v) {
    return wrapPi(v);
}
float veska_cos(float v) {
    return dmath::cos(v);
}
float veska_sin(float v) {
    return dmath::sin(v);
}

void VeskaGlobals_veska_limit_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const float min = args.getFloat();
    const float value = args.getFloat();
    const float max = args.getFloat();
    VeskaArgs::setFloat(result, VeskaGlobals::veska_limit(min, value, max));
}

void VeskaGlobals_veska_randBool_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setBool(result, VeskaGlobals::veska_randBool(args.getFloat()));
}

void VeskaGlobals_simplePatternMatch_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const char* pattern = args.getString().c_str();
    const char* text = args.getString().c_str();
    // A string's c_str can be null, which is treated here as empty text.
    VeskaArgs::setBool(result, simplePatternMatch(pattern ? pattern : "", text ? text : "", false));
}

void VeskaGlobals_distance_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const CVector p1 = args.getVector();
    const CVector p2 = args.getVector();
    VeskaArgs::setFloat(result, p1.distanceTo(p2));
}

void VeskaGlobals_crossProduct_proxy(void* block) {
    VeskaArgs args(block);
    // A vector result takes 12 bytes, three floats of 4, so the size is given explicitly; the
    // proxies with other results use the default.
    uint8_t* result = args.result(12);
    const CVector a = args.getVector();
    const CVector b = args.getVector();
    VeskaArgs::setVector(result, a.crossProduct(b));
}

void VeskaGlobals_dotProduct_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const CVector a = args.getVector();
    const CVector b = args.getVector();
    // Adds the products in the same order as the interpreter's DOTV, x and y first, then z.
    VeskaArgs::setFloat(result, a.x * b.x + a.y * b.y + a.z * b.z);
}

void VeskaGlobals_formatFloat_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const float value = args.getFloat();
    const int digits = args.getInt();
    VeskaArgs::setString(result, VeskaGlobals::formatFloat(value, digits));
}

void VeskaGlobals_calcLaunchVelocityTime_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    const CVector launch = args.getVector();
    const CVector target = args.getVector();
    const float time = args.getFloat();
    VeskaArgs::setVector(result, VeskaGlobals::calcLaunchVelocityTime(launch, target, time));
}

void VeskaGlobals_calcLaunchVelocityPitch_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    const CVector launch = args.getVector();
    const CVector target = args.getVector();
    const float minElev = args.getFloat();
    const float maxElev = args.getFloat();
    VeskaArgs::setVector(result, VeskaGlobals::calcLaunchVelocityPitch(launch, target, minElev, maxElev));
}

void VeskaGlobals_deltaToOrient_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    VeskaArgs::setVector(result, VeskaGlobals::deltaToOrient(args.getVector()));
}

void VeskaGlobals_orientToDelta_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    VeskaArgs::setVector(result, VeskaGlobals::orientToDelta(args.getVector()));
}

// A tag without text skips the lookup and gives the same 0 as a tag that isn't found.
void VeskaGlobals_findDBEntry_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const char* tag = args.getString().c_str();
    CDialogDatabaseEntry* entry = tag ? VeskaGlobals::findDBEntry(tag) : nullptr;
    // Script pointers are 32-bit words, so the entry is handed over as its 32-bit address, with 0
    // as the script's null.
    VeskaArgs::setInt(result, entry ? static_cast<int32_t>(toAddr32(entry)) : 0);
}

// The proxy only raises the exception. After the native call the interpreter finds the exception
// code set, takes over the message and ends the thread's run with that code.
void VeskaGlobals_GTFO_proxy(void* block) {
    VeskaArgs args(block);
    const char* message = args.getString().c_str();
    VM::nativeFunctionException(message ? message : "", eProcessTickNativeException);
}

} // namespace

// The class must be declared before the functions are bound, because the signature of findDBEntry
// names it as its return type.
void VeskaGlobals::initClass() {
    CDialogDatabaseEntry::initClass();
    initClass_IMPL();
}

// The text of each signature is what scripts are compiled against, and the C++ compiler can't
// compare it with the proxy. Types and order must match the proxy's reads: limit declares min,
// value, max and its proxy reads them in that order. The null first argument marks the functions
// as belonging to no class.
void VeskaGlobals::initClass_IMPL() {
    VM::exportNativeFunction(nullptr, "void idle()", VeskaGlobals_veska_idle_proxy);
    // The default value exists only in this text. The proxy reads both arguments on every call, so
    // the script side has to supply the second one when it is omitted.
    VM::exportNativeFunction(nullptr,
                             "int beginThread((void()) threadProc, bool allowDuplicateFunction=false)",
                             VeskaGlobals_beginThread_proxy);
    VM::exportNativeFunction(nullptr, "bool killThreadByHandle(int threadHandle)",
                             VeskaGlobals_killThreadByHandle_proxy);
    VM::exportNativeFunction(nullptr, "int killThreadByFunction((void()) threadProc)",
                             VeskaGlobals_killThreadByFunction_proxy);
    VM::exportNativeFunction(nullptr,
                             "int findThreadByFunction((void()) threadProc, int searchStartHandle=0)",
                             VeskaGlobals_findThreadByFunction_proxy);
    VM::exportNativeFunction(nullptr, "bool isThreadActive(int threadHandle)",
                             VeskaGlobals_isThreadActive_proxy);
    VM::exportNativeFunction(nullptr, "void debugPrint(String msg)", VeskaGlobals_debugPrint_proxy);
    VM::exportNativeFunction(nullptr, "int iRand(int min, int max)", VeskaGlobals_iRand_proxy);
    VM::exportNativeFunction(nullptr, "float fRand(float min, float max)", VeskaGlobals_veska_fRand_proxy);
    VM::exportNativeFunction(nullptr, "float fAbs(float value)", floatProxy<veska_fAbs>);
    VM::exportNativeFunction(nullptr, "float limit(float min, float value, float max)",
                             VeskaGlobals_veska_limit_proxy);
    VM::exportNativeFunction(nullptr, "float floor(float in)", floatProxy<veska_floor>);
    VM::exportNativeFunction(nullptr, "float ceil(float in)", floatProxy<veska_ceil>);
    // Binds the class's own version, so scripts get its 0 for negative input.
    VM::exportNativeFunction(nullptr, "float sqrt(float in)", floatProxy<VeskaGlobals::veska_sqrt>);
    VM::exportNativeFunction(nullptr, "float wrapPi(float value)", floatProxy<veska_wrapPi>);
    VM::exportNativeFunction(nullptr, "float cos(float in)", floatProxy<veska_cos>);
    VM::exportNativeFunction(nullptr, "float sin(float in)", floatProxy<veska_sin>);
    VM::exportNativeFunction(nullptr, "bool randBool(float odds)", VeskaGlobals_veska_randBool_proxy);
    VM::exportNativeFunction(nullptr, "bool simplePatternMatch(String pattern, String testString)",
                             VeskaGlobals_simplePatternMatch_proxy);
    VM::exportNativeFunction(nullptr, "float distance(Vector p1, Vector p2)", VeskaGlobals_distance_proxy);
    VM::exportNativeFunction(nullptr, "vector crossProduct(vector a, vector b)",
                             VeskaGlobals_crossProduct_proxy);
    VM::exportNativeFunction(nullptr, "float dotProduct(vector a, vector b)", VeskaGlobals_dotProduct_proxy);
    VM::exportNativeFunction(nullptr, "string formatFloat(float floatVal, int decimalDigits)",
                             VeskaGlobals_formatFloat_proxy);
    VM::exportNativeFunction(
        nullptr, "vector calcLaunchVelocityTime(vector launchPos, vector targetPos, float flightTime)",
        VeskaGlobals_calcLaunchVelocityTime_proxy);
    VM::exportNativeFunction(
        nullptr,
        "vector calcLaunchVelocityPitch(vector launchPos, vector targetPos, float minElev, float maxElev)",
        VeskaGlobals_calcLaunchVelocityPitch_proxy);
    VM::exportNativeFunction(nullptr, "Vector deltaToOrient(Vector delta)", VeskaGlobals_deltaToOrient_proxy);
    VM::exportNativeFunction(nullptr, "Vector orientToDelta(Vector orient)",
                             VeskaGlobals_orientToDelta_proxy);
    VM::exportNativeFunction(nullptr, "@CDialogDatabaseEntry findDBEntry(String tag)",
                             VeskaGlobals_findDBEntry_proxy);
    VM::exportNativeFunction(nullptr, "void GTFO(String msg)", VeskaGlobals_GTFO_proxy);
}
