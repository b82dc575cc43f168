// The set's script classes: a level's script names its rooms, lights and
// breakers directly (the game base exports each as a global of its type) and
// calls these methods on them. Breakers have theirs with the breakers.

#include "world/portal.h"

#include "entity/veska.h"
#include "entity/veska_args.h"

namespace {

// The room of a method call; a null room raises the script's exception.
CRoom* roomOf(VeskaArgs& args, const char* method) {
    CRoom* room = args.object<CRoom>();
    if (!room) veskaNullObjectException("CRoom", method);
    return room;
}

CPortalLight* lightOf(VeskaArgs& args, const char* method) {
    CPortalLight* light = args.object<CPortalLight>();
    if (!light) veskaNullObjectException("CPortalLight", method);
    return light;
}

void CRoom_getName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CRoom* room = roomOf(args, "getName");
    VeskaArgs::setString(result, room ? room->name : "");
}

void CRoom_enablePart_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CRoom* room = roomOf(args, "enablePart");
    const String& partName = args.getString();
    const bool flag = args.getBool();
    VeskaArgs::setInt(result, room ? room->enableParts(partName.c_str(), flag ? 1 : 0) : 0);
}

void CPortalLight_enable_proxy(void* block) {
    VeskaArgs args(block);
    CPortalLight* light = lightOf(args, "enable");
    const bool flag = args.getBool();
    if (light) light->enabled = flag;
}

void CPortalLight_isEnabled_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CPortalLight* light = lightOf(args, "isEnabled");
    VeskaArgs::setBool(result, light && light->enabled);
}

void CPortalLight_setColor_proxy(void* block) {
    VeskaArgs args(block);
    CPortalLight* light = lightOf(args, "setColor");
    const float r = args.getFloat();
    const float g = args.getFloat();
    const float b = args.getFloat();
    if (light) light->setColor(r, g, b);
}

void CPortalLight_getColor_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    CPortalLight* light = lightOf(args, "getColor");
    VeskaArgs::setVector(result, light ? light->getColor() : CVector(0, 0, 0));
}

void CPortalLight_setIntensity_proxy(void* block) {
    VeskaArgs args(block);
    CPortalLight* light = lightOf(args, "setIntensity");
    const float intensity = args.getFloat();
    if (light) light->setIntensity(intensity);
}

void CPortalLight_getIntensity_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CPortalLight* light = lightOf(args, "getIntensity");
    VeskaArgs::setFloat(result, light ? light->info.intensity : 0.0f);
}

} // namespace

// Rooms and lights are made by the set, never by a script: each class is
// known to scripts by reference only.
void CRoom::initClass() {
    VeskaVirtualMachine::exportClass("CRoom", nullptr, -1);
    initClass_IMPL();
}

void CRoom::initClass_IMPL() {
    VeskaVirtualMachine::exportNativeFunction("CRoom", "string getName()", CRoom_getName_proxy);
    VeskaVirtualMachine::exportNativeFunction("CRoom", "int enablePart(string partName, bool flag)",
                                              CRoom_enablePart_proxy);
}

void CPortalLight::initClass() {
    VeskaVirtualMachine::exportClass("CPortalLight", nullptr, -1);
    initClass_IMPL();
}

void CPortalLight::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("CPortalLight", "void enable(bool flag)", CPortalLight_enable_proxy);
    VM::exportNativeFunction("CPortalLight", "bool isEnabled()", CPortalLight_isEnabled_proxy);
    VM::exportNativeFunction("CPortalLight", "void setColor(float r, float g, float b)",
                             CPortalLight_setColor_proxy);
    VM::exportNativeFunction("CPortalLight", "vector getColor()", CPortalLight_getColor_proxy);
    VM::exportNativeFunction("CPortalLight", "void setIntensity(float intensity)",
                             CPortalLight_setIntensity_proxy);
    VM::exportNativeFunction("CPortalLight", "float getIntensity()", CPortalLight_getIntensity_proxy);
}
