// Breakable pieces of the set.

#include "world/portbrek.h"

#include "entity/veska.h"
#include "entity/veska_args.h"

#include <cstdio>

namespace {

CBreaker* breakerOf(VeskaArgs& args, const char* method) {
    CBreaker* breaker = args.object<CBreaker>();
    if (!breaker) veskaNullObjectException("CBreaker", method);
    return breaker;
}

void CBreaker_getName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CBreaker* breaker = breakerOf(args, "getName");
    char name[CBreaker::kNameSize + 1] = {};
    // The record's name need not end inside it.
    if (breaker) std::snprintf(name, sizeof name, "%.*s", CBreaker::kNameSize, breaker->name);
    VeskaArgs::setString(result, name);
}

} // namespace

// A breaker is made by the set, never by a script: scripts hold it by reference.
void CBreaker::initClass() {
    VeskaVirtualMachine::exportClass("CBreaker", nullptr, -1);
    VeskaVirtualMachine::forwardDeclareClass("SDamageInfo");
    initClass_IMPL();
}

void CBreaker::initClass_IMPL() {
    VeskaVirtualMachine::exportNativeFunction("CBreaker", "string getName()", CBreaker_getName_proxy);
}
