// The set's script classes: a level's script names its rooms, lights and
// breakers directly (the game base exports each as a global of its type) and
// calls these methods on them. Breakers have theirs with the breakers. Then the
// world's global script functions.

#include "world/portal.h"

#include "actors/wind_actor.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/wiiwater.h"
#include "world/skybox.h"

namespace {

// The room of a method call; a null room raises the script's exception.
CRoom* roomOf(VeskaArgs& args, const char* method) {
    CRoom* room = args.object<CRoom>();
    // The null pointer is still handed back after the exception is raised, so a proxy that uses
    // this must test the room before touching it and choose a value for the script when there is
    // none.
    if (!room) veskaNullObjectException("CRoom", method);
    return room;
}

// Works as roomOf does, for lights: a null light raises the exception under the given method name
// and is then returned, so the caller guards its own use of it.
CPortalLight* lightOf(VeskaArgs& args, const char* method) {
    CPortalLight* light = args.object<CPortalLight>();
    if (!light) veskaNullObjectException("CPortalLight", method);
    return light;
}

void CRoom_getName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CRoom* room = roomOf(args, "getName");
    // The result slot is written on both paths, so a call on a null room gives the script an empty
    // string.
    VeskaArgs::setString(result, room ? room->name : "");
}

void CRoom_enablePart_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CRoom* room = roomOf(args, "enablePart");
    // Both arguments are read before the room is tested, so the block is walked the same way
    // whether or not the room is null.
    const String& partName = args.getString();
    const bool flag = args.getBool();
    // The script gets back whatever int enableParts returns for the name, or 0 when the room is
    // null. The flag is passed on as 1 or 0.
    VeskaArgs::setInt(result, room ? room->enableParts(partName.c_str(), flag ? 1 : 0) : 0);
}

void CPortalLight_enable_proxy(void* block) {
    VeskaArgs args(block);
    CPortalLight* light = lightOf(args, "enable");
    const bool flag = args.getBool();
    // A null light leaves nothing to change, and the method has no result to fill in.
    if (light) light->enabled = flag;
}

void CPortalLight_isEnabled_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CPortalLight* light = lightOf(args, "isEnabled");
    // A null light reads as not enabled.
    VeskaArgs::setBool(result, light && light->enabled);
}

void CPortalLight_setColor_proxy(void* block) {
    VeskaArgs args(block);
    CPortalLight* light = lightOf(args, "setColor");
    // The reads stay in separate statements because C++ does not fix the order in which the
    // arguments of one call are evaluated. Folded into the setColor call, red and blue could
    // change places.
    const float r = args.getFloat();
    const float g = args.getFloat();
    const float b = args.getFloat();
    if (light) light->setColor(r, g, b);
}

void CPortalLight_getColor_proxy(void* block) {
    VeskaArgs args(block);
    // A vector result takes 12 bytes, three floats of 4 bytes, so its size is given here, where
    // the scalar results use the default.
    uint8_t* result = args.result(12);
    CPortalLight* light = lightOf(args, "getColor");
    // A null light reads as black, (0, 0, 0).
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
    // The getter reads the stored field directly, while changes go through setIntensity. A null
    // light gives 0.
    VeskaArgs::setFloat(result, light ? light->info.intensity : 0.0f);
}

} // namespace

// Rooms and lights are made by the set, never by a script: each class is
// known to scripts by reference only.
void CRoom::initClass() {
    VeskaVirtualMachine::exportClass("CRoom", nullptr, -1);
    initClass_IMPL();
}

// Each prototype string must agree with its proxy in argument types, order and result. The proxies
// all take a bare void pointer, so the compiler cannot catch a mismatch; change both together.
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

// --- the world's global functions -----------------------------------------------------------

namespace {

// Script angles are degrees.
constexpr float kDegreesToRadians = 0.0174533f;

// Scripts reach lights through their globals, never by a search.
void PortalGlobals_findLightByName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    args.getString();
    // Whatever name is passed, the script receives a null reference, so it must be ready for one.
    VeskaArgs::setReference(result, nullptr);
}

// The prototype has neither arguments nor a result, so the block is left unread.
void PortalGlobals_resetBreakers_proxy(void*) {
    gPortalSet->resetBreakers();
}

void PortalGlobals_findBreakerByName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int i = gPortalSet->findBreakerByName(args.getString().c_str());
    // A negative index means no breaker has the name, and becomes a null reference. Otherwise the
    // script gets the address of the set's own element, not a copy, so its calls act on the live
    // breaker.
    VeskaArgs::setReference(result, i < 0 ? nullptr : &gPortalSet->breakers[i]);
}

void PortalGlobals_findRoomByName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int i = gPortalSet->findRoomByName(args.getString().c_str());
    VeskaArgs::setReference(result, i < 0 ? nullptr : &gPortalSet->rooms[i]);
}

void PortalGlobals_findRoomForPoint_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const int i = gPortalSet->findRoomForPoint(args.getVector());
    // A negative index raises the exception with this message, yet the result is still written
    // below as null, so the slot never keeps an old value.
    if (i < 0)
        VeskaVirtualMachine::nativeFunctionException(
            "WARNING: findRoomForPoint - failed?  There aren't any rooms!", eProcessTickNativeException);
    VeskaArgs::setReference(result, i < 0 ? nullptr : &gPortalSet->rooms[i]);
}

void PortalGlobals_setSkyboxAngle_proxy(void* block) {
    VeskaArgs args(block);
    const float pitch = args.getFloat();
    const float bank = args.getFloat();
    const float heading = args.getFloat();
    const bool slam = args.getBool();
    // The three angles are converted here, so the sky box receives radians: a pitch of 90 becomes
    // 90 * 0.0174533, about 1.5708. The slam flag passes through unchanged.
    gSkyBox->setAngles(pitch * kDegreesToRadians, bank * kDegreesToRadians, heading * kDegreesToRadians,
                       slam);
}

// The seven arguments of both fog calls: colour, distances, amount, ramp.
struct SFogArgs {
    // Each initialiser takes the next argument from the block, so building this struct consumes
    // all seven.
    explicit SFogArgs(VeskaArgs& args)
        : r(args.getInt()), g(args.getInt()), b(args.getInt()), begin(args.getFloat()), end(args.getFloat()),
          max(args.getFloat()), rampTime(args.getFloat()) {}
    // The order of these declarations matters: C++ initialises members in declaration order,
    // whatever the initialiser list says. Moving a field here would make it read another argument,
    // so keep them in the order of the two fog prototypes.
    int r, g, b;
    float begin, end, max, rampTime;
};

void PortalGlobals_setFog_proxy(void* block) {
    VeskaArgs args(block);
    const SFogArgs fog(args);
    gPortalSet->setFog(fog.r, fog.g, fog.b, fog.begin, fog.end, fog.max, fog.rampTime);
}

// The water takes its fog at once: there is no ramp under the surface.
void PortalGlobals_setUnderwaterFog_proxy(void* block) {
    VeskaArgs args(block);
    const SFogArgs fog(args);
    // A level without water ignores the call. The arguments have already been read by then,
    // including the ramp time, which is not used below.
    if (!gWater) return;
    gWater->underwaterFogRed = fog.r;
    gWater->underwaterFogGreen = fog.g;
    gWater->underwaterFogBlue = fog.b;
    gWater->underwaterFogStart = fog.begin;
    gWater->underwaterFogEnd = fog.end;
    gWater->underwaterFogMax = fog.max;
}

void PortalGlobals_setGlobalWindHeading_proxy(void* block) {
    VeskaArgs args(block);
    // The angle is handed over as the script gave it; unlike the sky box call, no conversion to
    // radians happens at this point. The same holds for the pitch.
    gWind->setHeading(args.getFloat());
}

void PortalGlobals_setGlobalWindPitch_proxy(void* block) {
    VeskaArgs args(block);
    gWind->setPitch(args.getFloat());
}

void PortalGlobals_setGlobalWindMagnitudeMax_proxy(void* block) {
    VeskaArgs args(block);
    gWind->setMagnitudeMax(args.getFloat());
}

void PortalGlobals_setGlobalWindMagnitudeMin_proxy(void* block) {
    VeskaArgs args(block);
    gWind->setMagnitudeMin(args.getFloat());
}

} // namespace

// There is no class to export first, unlike for rooms and lights, because these functions belong
// to no object.
void PortalGlobals::initClass() {
    initClass_IMPL();
}

void PortalGlobals::initClass_IMPL() {
    // To add a global function, write its proxy and add a row here; the loop below registers every
    // row. A row's prototype must match the reads its proxy makes, and a return type starting with
    // @ pairs with setReference in the proxy.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } functions[] = {
        {"@CPortalLight findLightByName(string name)", PortalGlobals_findLightByName_proxy},
        {"void resetBreakers()", PortalGlobals_resetBreakers_proxy},
        {"@CBreaker findBreakerByName(string name)", PortalGlobals_findBreakerByName_proxy},
        {"@CRoom findRoomByName(string name)", PortalGlobals_findRoomByName_proxy},
        {"@CRoom findRoomForPoint(vector wPos)", PortalGlobals_findRoomForPoint_proxy},
        {"void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)",
         PortalGlobals_setSkyboxAngle_proxy},
        {"void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float "
         "rampTime)",
         PortalGlobals_setFog_proxy},
        {"void setUnderwaterFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, "
         "float rampTime)",
         PortalGlobals_setUnderwaterFog_proxy},
        {"void setGlobalWindHeading(float angle)", PortalGlobals_setGlobalWindHeading_proxy},
        {"void setGlobalWindPitch(float angle)", PortalGlobals_setGlobalWindPitch_proxy},
        {"void setGlobalWindMagnitudeMax(float mag)", PortalGlobals_setGlobalWindMagnitudeMax_proxy},
        {"void setGlobalWindMagnitudeMin(float mag)", PortalGlobals_setGlobalWindMagnitudeMin_proxy},
    };
    // The null class name is what makes these global functions instead of methods, so their
    // proxies read no object from the block.
    for (const auto& f : functions) VeskaVirtualMachine::exportNativeFunction(nullptr, f.prototype, f.proxy);
}
