// The actor base's script bindings: the methods scripts call on every actor,
// and the global function that creates one.

#include "entity/actor.h"
#include "entity/actor_base.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"

namespace {

// The actor of a method call, or null after raising the null-object exception
// named after the native method.
CActorBase* actorOf(VeskaArgs& args, const char* method) {
    // The caller keeps running after the exception is raised, because this returns null instead of
    // leaving the proxy. Code that uses the result must test it before touching the actor.
    CActorBase* a = args.object<CActorBase>();
    if (!a) veskaNullObjectException("CActorBase", method);
    return a;
}

// A method returning a Vector computed from the actor alone.
void vectorResult(void* block, const char* method, CVector (*get)(CActorBase&)) {
    VeskaArgs args(block);
    // A vector result asks for 12 bytes, room for three 4-byte floats, while the scalar, reference
    // and string results here call result() with no size. With a null actor nothing is written
    // through this pointer.
    uint8_t* result = args.result(12);
    if (CActorBase* a = actorOf(args, method)) VeskaArgs::setVector(result, get(*a));
}

// A method turning one Vector argument into a Vector.
template <CVector (CActorBase::*Convert)(const CVector&) const>
void convertVector(void* block, const char* method) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    CActorBase* a = actorOf(args, method);
    // The argument is read before the actor is tested, so the block is read in the same sequence
    // whether or not the object was null. Keep reads out of the null branch when adding arguments.
    const CVector v = args.getVector();
    // Convert is a template argument, so each conversion gets its own instantiation. A method fits
    // only if it is const, takes one const CVector& and returns a CVector.
    if (a) VeskaArgs::setVector(result, (a->*Convert)(v));
}

// A method returning an actor reference.
void actorResult(void* block, const char* method, CActor* (*get)(CActorBase&)) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, method);
    // Unlike vectorResult, this writes the result in both cases: a null object gives the script a
    // null reference as well as the exception.
    VeskaArgs::setReference(result, a ? get(*a) : nullptr);
}

} // namespace

// The getters of VeskaArgs take no index, so the order of the calls is what ties each read to its
// argument. The proxies keep to one order: the result if the method returns something, then the
// object, then the arguments as the prototype lists them.
void CActorBase_isEnabled_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "isEnabled");
    VeskaArgs::setBool(result, a && a->isEnabled());
}

void CActorBase_veska_wasVisible_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "veska_wasVisible");
    // The 1 is fixed here because the script's prototype takes no parameter; a script can't choose
    // another value.
    VeskaArgs::setBool(result, a && a->wasVisible(1));
}

void CActorBase_startTrackedEffect_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "startTrackedEffect");
    String& name = args.getString();
    // A null actor yields 0, so the result slot holds a defined number after the exception.
    VeskaArgs::setInt(result, a ? a->startTrackedEffect(name.c_str()) : 0);
}

void CActorBase_setDamageFilterEvent_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "setDamageFilterEvent");
    const uint32_t function = args.getFunction();
    // The stored function is what CActorBase::getHurt calls while the actor is enabled. It passes
    // a frame of two references, the actor and then the damage record, so the signature in this
    // method's prototype must stay in step with that frame.
    if (a) a->damageFilterEvent.setFunctionAddress(function);
}

void CActorBase_enable_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "enable");
    const bool flag = args.getBool();
    if (a) a->enable(flag);
}

void CActorBase_veska_warpTo_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "veska_warpTo");
    const CVector p = args.getVector();
    // The prototype declares this second argument as a Vector, but it is read as Euler angles. A
    // change to either side needs the same change in the other.
    const CEulerAngles o = args.getEulerAngles();
    if (a) a->warpToEulerAngles(p, o);
}

void CActorBase_warpToActor_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "warpToActor");
    CActor* destination = args.getReference<CActor>();
    if (a) a->warpToActor(destination);
}

void CActorBase_veska_getPos_proxy(void* block) {
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // vectorResult takes. Its return type must be exactly CVector for that conversion to compile.
    vectorResult(block, "veska_getPos", [](CActorBase& a) { return a.pos.get(); });
}

void CActorBase_veska_getOrient_proxy(void* block) {
    vectorResult(block, "veska_getOrient", [](CActorBase& a) {
        const CEulerAngles& e = a.orient.get();
        // Scripts have no angle type in these prototypes, so the angles travel as a Vector with
        // pitch in x, heading in y and bank in z. A heading of 1.5 with no pitch or bank arrives
        // as (0, 1.5, 0).
        return CVector(e.pitch, e.heading, e.bank);
    });
}

void CActorBase_veska_b2w_proxy(void* block) {
    convertVector<&CActorBase::veska_b2w>(block, "veska_b2w");
}

void CActorBase_veska_w2b_proxy(void* block) {
    convertVector<&CActorBase::veska_w2b>(block, "veska_w2b");
}

void CActorBase_veska_b2i_proxy(void* block) {
    convertVector<&CActorBase::veska_b2i>(block, "veska_b2i");
}

void CActorBase_veska_i2b_proxy(void* block) {
    convertVector<&CActorBase::veska_i2b>(block, "veska_i2b");
}

void CActorBase_veska_i2w_proxy(void* block) {
    convertVector<&CActorBase::veska_i2w>(block, "veska_i2w");
}

void CActorBase_veska_w2i_proxy(void* block) {
    convertVector<&CActorBase::veska_w2i>(block, "veska_w2i");
}

void CActorBase_getBoundsCenter_proxy(void* block) {
    // This hands out the stored centre as it stands; nothing is recomputed for the call.
    vectorResult(block, "getBoundsCenter", [](CActorBase& a) { return a.worldCentre; });
}

void CActorBase_getBoundingSphereRadius_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "getBoundingSphereRadius");
    VeskaArgs::setFloat(result, a ? a->boundingSphereRadius : 0.0f);
}

void CActorBase_veska_getRoom_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "veska_getRoom");
    // actorResult can't serve here, since it accepts only functions that return CActor*; the null
    // case is therefore repeated by hand.
    VeskaArgs::setReference(result, a ? a->veska_getRoom() : nullptr);
}

void CActorBase_attachToActor_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "attachToActor");
    CActor* parent = args.getReference<CActor>();
    if (a) a->attachToActor(parent);
}

void CActorBase_attachToActorTag_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "attachToActorTag");
    CActor* parent = args.getReference<CActor>();
    String& tag = args.getString();
    // The flag is read unconditionally. Its default of false is written only in the prototype
    // string registered by initClass_IMPL, not here.
    const bool useCurrent = args.getBool();
    if (a) a->attachToActorTag(parent, tag.c_str(), useCurrent);
}

void CActorBase_detachMe_proxy(void* block) {
    VeskaArgs args(block);
    if (CActorBase* a = actorOf(args, "detachMe")) a->detachMe();
}

void CActorBase_getAttachParent_proxy(void* block) {
    // The reference is null for an actor with no parent, the same state in which
    // getInertialVelocity turns to the actor's own physics body.
    actorResult(block, "getAttachParent", [](CActorBase& a) { return a.attachParent; });
}

void CActorBase_getFirstAttachedChild_proxy(void* block) {
    actorResult(block, "getFirstAttachedChild", [](CActorBase& a) { return a.firstAttached; });
}

void CActorBase_getNextAttachedSibling_proxy(void* block) {
    actorResult(block, "getNextAttachedSibling", [](CActorBase& a) { return a.nextAttachedSibling; });
}

void CActorBase_whoIsCarryingMe_proxy(void* block) {
    actorResult(block, "whoIsCarryingMe", [](CActorBase& a) { return a.whoIsCarryingMe(); });
}

void CActorBase_veska_isOfType_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "veska_isOfType");
    String& type = args.getString();
    VeskaArgs::setBool(result, a && a->isOfType(type.c_str()));
}

void CActorBase_isHidden_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "isHidden");
    VeskaArgs::setBool(result, a && a->isHidden());
}

void CActorBase_getName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    // With a null actor no string is stored, so the result slot is left as the block supplied it.
    if (CActorBase* a = actorOf(args, "getName")) VeskaArgs::setString(result, a->getName());
}

void CActorBase_getInertialVelocity_proxy(void* block) {
    // An attached actor reports its parent's velocity at the actor's own position, including the
    // part due to the parent's spin. Unattached, it reports its physics body's linear velocity, or
    // (0, 0, 0) when it has no body.
    vectorResult(block, "getInertialVelocity", [](CActorBase& a) { return a.getInertialVelocity(); });
}

void CActorBase_getBodyVelocity_proxy(void* block) {
    vectorResult(block, "getBodyVelocity", [](CActorBase& a) { return a.getBodyVelocity(); });
}

void CActorBase_veska_getHurt_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "veska_getHurt");
    SDamageInfo* damage = args.getReference<SDamageInfo>();
    // The record isn't tested here because CActorBase::veska_getHurt raises its own exception for
    // a null one. For a valid record it overwrites attackId with a fresh number before the filter
    // runs, so passing the same record twice counts as two attacks.
    if (a) a->veska_getHurt(damage);
}

void CActorBase_positionAttachedActors_proxy(void* block) {
    VeskaArgs args(block);
    if (CActorBase* a = actorOf(args, "positionAttachedActors")) a->positionAttachedActors();
}

void CActorBase_startSfxTracked_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorBase* a = actorOf(args, "startSfxTracked");
    String& name = args.getString();
    VeskaArgs::setInt(result, a ? a->startSfxTracked(name.c_str()) : 0);
}

void CActorBase_setProcessRadius_proxy(void* block) {
    VeskaArgs args(block);
    CActorBase* a = actorOf(args, "setProcessRadius");
    const float radius = args.getFloat();
    if (a) a->setProcessRadius(radius);
}

void ActorBaseGlobals_createActorOfType_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    // This is a global function, so the block is read without an object: the class name comes
    // straight after the result, and there is no actorOf call.
    String& className = args.getString();
    const CVector at = args.getVector();
    VeskaArgs::setReference(result, createActorOfType(className.c_str(), at));
}

// Binds each script prototype to its proxy. Nothing in this table checks the two against each
// other, so a parameter added, removed or moved in a string must be matched by the reads in the
// proxy.
void CActorBase::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    static const struct {
        // The name in the prototype is the one scripts call, and it can differ from the native
        // one: warpTo is served by the veska_warpTo proxy. Null-object exceptions carry the native
        // name.
        const char* prototype;
        void (*proxy)(void*);
    } methods[] = {
        {"bool isEnabled()", CActorBase_isEnabled_proxy},
        {"bool wasVisible()", CActorBase_veska_wasVisible_proxy},
        {"int startTrackedEffect(string effectName)", CActorBase_startTrackedEffect_proxy},
        {"void setDamageFilterEvent((void(@CActor,@SDamageInfo)) eventFunc)",
         CActorBase_setDamageFilterEvent_proxy},
        {"void enable(bool flag)", CActorBase_enable_proxy},
        {"void warpTo(Vector pos, Vector orient)", CActorBase_veska_warpTo_proxy},
        {"void warpToActor(@CActor destActor)", CActorBase_warpToActor_proxy},
        {"Vector getPos()", CActorBase_veska_getPos_proxy},
        {"Vector getOrient()", CActorBase_veska_getOrient_proxy},
        {"Vector b2w(Vector point)", CActorBase_veska_b2w_proxy},
        {"Vector w2b(Vector point)", CActorBase_veska_w2b_proxy},
        {"Vector b2i(Vector point)", CActorBase_veska_b2i_proxy},
        {"Vector i2b(Vector point)", CActorBase_veska_i2b_proxy},
        {"Vector i2w(Vector point)", CActorBase_veska_i2w_proxy},
        {"Vector w2i(Vector point)", CActorBase_veska_w2i_proxy},
        {"vector getBoundsCenter()", CActorBase_getBoundsCenter_proxy},
        {"float getBoundingSphereRadius()", CActorBase_getBoundingSphereRadius_proxy},
        {"@CRoom veska_getRoom()", CActorBase_veska_getRoom_proxy},
        {"void attachToActor(@CActor attachParent)", CActorBase_attachToActor_proxy},
        {"void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = "
         "false)",
         CActorBase_attachToActorTag_proxy},
        {"void detachMe()", CActorBase_detachMe_proxy},
        {"@CActor getAttachParent()", CActorBase_getAttachParent_proxy},
        {"@CActor getFirstAttachedChild()", CActorBase_getFirstAttachedChild_proxy},
        {"@CActor getNextAttachedSibling()", CActorBase_getNextAttachedSibling_proxy},
        {"@CActor whoIsCarryingMe()", CActorBase_whoIsCarryingMe_proxy},
        {"bool isOfType(String typeString)", CActorBase_veska_isOfType_proxy},
        {"bool isHidden()", CActorBase_isHidden_proxy},
        {"string getName()", CActorBase_getName_proxy},
        {"vector getInertialVelocity()", CActorBase_getInertialVelocity_proxy},
        {"vector getBodyVelocity()", CActorBase_getBodyVelocity_proxy},
        {"void getHurt(@SDamageInfo info)", CActorBase_veska_getHurt_proxy},
        {"void positionAttachedActors()", CActorBase_positionAttachedActors_proxy},
        {"int startSfxTracked(string sampleName)", CActorBase_startSfxTracked_proxy},
        {"void setProcessRadius(float radius)", CActorBase_setProcessRadius_proxy},
    };
    // Every entry is exported under the class name CActorBase, so a new method needs only a proxy
    // and a row in the table.
    for (const auto& m : methods) VM::exportNativeFunction("CActorBase", m.prototype, m.proxy);
}

// A null class name in place of "CActorBase" registers the function as a global, which is why its
// proxy expects no object.
void ActorBaseGlobals::initClass() {
    VeskaVirtualMachine::exportNativeFunction(nullptr,
                                              "@CActor createActorOfType(string className, vector wPos)",
                                              ActorBaseGlobals_createActorOfType_proxy);
}
