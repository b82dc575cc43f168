// Wind sources.

#include "actors/wind_actor.h"

#include <cmath>

#include "core/mathutil.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "sdk/os.h"

// Gives the game a wind source whose force follows two angles and gusts between two magnitudes.
// The level properties and the script setters fill the same fields, and setupForce turns those
// into a force vector at full strength. From then on process only rescales that vector, so its
// direction stays as setupForce last left it. Any new code that changes an angle or a magnitude
// directly must call setupForce afterwards, as setup and the four setters do.
int CWindActor::fileVersion = 1;
CEntityClassType CWindActor::registryEntry("CWindActor", &CWindActor::create, &CWindActor::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CWindActor));

namespace {
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;
// Actor flags a wind source clears: drawn with the set, taken into queries.
constexpr uint32_t kFlagDrawn = 1, kFlagCollides = 4;
CWindActor ourWind;

// A script method taking one float: the setter on the object.
template <void (CWindActor::*Setter)(float)>
void floatSetterProxy(void* block, const char* method) {
    VeskaArgs args(block);
    CWindActor* wind = args.object<CWindActor>();
    const float value = args.getFloat();
    // Both arguments are read before this test, object first and then the float. A null object
    // raises a script exception naming the method, and the setter is not called.
    if (!wind) return veskaNullObjectException("CWindActor", method);
    (wind->*Setter)(value);
}
void CWindActor_setHeading_proxy(void* block) {
    floatSetterProxy<&CWindActor::setHeading>(block, "setHeading");
}
void CWindActor_setPitch_proxy(void* block) {
    floatSetterProxy<&CWindActor::setPitch>(block, "setPitch");
}
void CWindActor_setMagnitudeMax_proxy(void* block) {
    floatSetterProxy<&CWindActor::setMagnitudeMax>(block, "setMagnitudeMax");
}
void CWindActor_setMagnitudeMin_proxy(void* block) {
    floatSetterProxy<&CWindActor::setMagnitudeMin>(block, "setMagnitudeMin");
}

} // namespace

CWindActor* gWind = &ourWind;

void CWindActor::initClass(CEntityClassTypeRegistry* registry) {
    using P = CEntityProperty;
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(P::eDataTypeVector, "Size", "triggerSize", ENTITY_MEMBER_OFFSET(CWindActor, triggerSize), true,
          sizeof(CVector));
    t.add(P::eDataTypeFloat, "Horizontal Angle", "heading", ENTITY_MEMBER_OFFSET(CWindActor, heading), true,
          4);
    t.add(P::eDataTypeFloat, "Vertical Angle", "pitch", ENTITY_MEMBER_OFFSET(CWindActor, pitch), true, 4);
    t.add(P::eDataTypeFloat, "Force Magnitude", "magMax", ENTITY_MEMBER_OFFSET(CWindActor, magMax), true, 4);
    // Despite its label this is the lower bound of the draw in process, not an amount added to or
    // taken from magMax.
    t.add(P::eDataTypeFloat, "Fluxuation", "magMin", ENTITY_MEMBER_OFFSET(CWindActor, magMin), true, 4);
    initClass_IMPL();
}

void CWindActor::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportClass("CWindActor", "CActor", -1);
    VM::exportNativeFunction("CWindActor", "void setHeading(float angle)", CWindActor_setHeading_proxy);
    VM::exportNativeFunction("CWindActor", "void setPitch(float angle)", CWindActor_setPitch_proxy);
    VM::exportNativeFunction("CWindActor", "void setMagnitudeMax(float mag)",
                             CWindActor_setMagnitudeMax_proxy);
    VM::exportNativeFunction("CWindActor", "void setMagnitudeMin(float mag)",
                             CWindActor_setMagnitudeMin_proxy);
}

bool CWindActor::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    actorFlags &= ~(kFlagDrawn | kFlagCollides);
    CBoundingBox3D box;
    // The default size 5, 9, 5 gives x and z from -2.5 to 2.5 and y from 0 to 9.
    box.min = CVector(-triggerSize.x * 0.5f, 0.0f, -triggerSize.z * 0.5f);
    box.max = CVector(triggerSize.x * 0.5f, triggerSize.y, triggerSize.z * 0.5f);
    setBoundingBox(box);
    setupForce();
    OSReport("Wind source %s: force %.3f, %.3f, %.3f\n", getName(), force.x, force.y, force.z);
    return true;
}

CDisplayListNode* CWindActor::addToDisplayList(CDisplayList& list) {
    addMyBoxToDisplayList(list, kDebugBoxColour);
    return nullptr;
}

void CWindActor::setHeading(float angle) {
    // Both ends are accepted, so 0 and 360 are two values for the same direction.
    if (angle > 360.0f || angle < 0.0f) return;
    heading = angle;
    setupForce();
}

void CWindActor::setPitch(float angle) {
    if (angle > 180.0f || angle < -180.0f) return;
    pitch = angle;
    setupForce();
}

void CWindActor::setMagnitudeMax(float mag) {
    if (mag < 0.0f) return;
    magMax = mag;
    setupForce();
}

void CWindActor::setMagnitudeMin(float mag) {
    if (mag < 0.0f) return;
    magMin = mag;
    // The minimum plays no part in setupForce, so this only puts the length back to magMax until
    // process draws the next one.
    setupForce();
}

void CWindActor::setupForce() {
    const float h = heading * kDegreesToRadians, p = pitch * kDegreesToRadians;
    // With magMax 2, heading 90 and pitch 0 give (2, 0, 0), while pitch 90 gives (0, -2, 0) at any
    // heading, before the actor's orientation is applied.
    const CVector d(std::sin(h) * std::cos(p) * magMax, -std::sin(p) * magMax,
                    std::cos(h) * std::cos(p) * magMax);
    force = dirMat.xformB2I(d);
}

void CWindActor::process(float) {
    force.setLength(fRand(magMin, magMax));
}
