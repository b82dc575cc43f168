// The breakable physics object: its body and geoms, its per-frame sounds and
// timers, its joints and its network messages. The damage model lives in
// physics_object_damage.cpp.

#include "physics/physics_object_base.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/dirmat.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor_base.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/velocity.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "platform/network.h"
#include "platform/qelnetwork.h"
#include "core/run.h"

// Abstract to the class registry: only the concrete class can be made by name.
CEntityClassType CPhysicsObjectBase::registryEntry("CPhysicsObjectBase", nullptr,
                                                   &CPhysicsObjectBase::fileVersion, 1,
                                                   &CActor::registryEntry, sizeof(CPhysicsObjectBase));
int CPhysicsObjectBase::fileVersion = 1;
// Shared by all physics objects; reset() puts it back to 0.
int CPhysicsObjectBase::nextTransientID = 0;
bool CPhysicsObjectBase::multiplayer_tossMarkedComponents = true;

CEntityClassType CPhysicsObject::registryEntry("CPhysicsObject", &CPhysicsObject::CreateFunc,
                                               &CPhysicsObject::fileVersion, 1,
                                               &CPhysicsObjectBase::registryEntry, sizeof(CPhysicsObject));
int CPhysicsObject::fileVersion = 1;

CPacketTypeInfo CPacket_CPhysicsObjectBase_die::typeInfo("CPacket_CPhysicsObjectBase_die", 1,
                                                         CPacket_CPhysicsObjectBase_die::kPayloadSize, 0);
CPacketTypeInfo CPacket_CPhysicsObjectBase_update::typeInfo("CPacket_CPhysicsObjectBase_update", 1,
                                                            CPacket_CPhysicsObjectBase_update::kPayloadSize,
                                                            0);
CPacketTypeInfo CPacket_ObjectFactorySync::typeInfo("CPacket_ObjectFactorySync", 1,
                                                    CPacket_ObjectFactorySync::kPayloadSize, 0);
CObjectFactory ourObjectFactory;
CObjectFactory* gObjectFactory = &ourObjectFactory;
CPacketTypeInfo
    CPacket_CPhysicsObjectBase_gibObject::typeInfo("CPacket_CPhysicsObjectBase_gibObject", 1,
                                                   CPacket_CPhysicsObjectBase_gibObject::kPayloadSize, 0);

namespace {

// The packet types are known from start-up, whether or not a network game
// ever sends one.
const bool kPacketsRegistered = [] {
    // Runs during static initialisation, so it may rely only on the typeInfo objects defined above
    // it in this file. Within one file, initialisation follows the order of definition; moving
    // this block above them would register objects that are not yet constructed.
    registerPacketType(&CPacket_CPhysicsObjectBase_die::typeInfo);
    registerPacketType(&CPacket_CPhysicsObjectBase_update::typeInfo);
    registerPacketType(&CPacket_CPhysicsObjectBase_gibObject::typeInfo);
    registerPacketType(&CPacket_ObjectFactorySync::typeInfo);
    return true;
}();

// Pi / 180. Of the joint limits in this file only the hinge's go through it; those of the slider
// and the universal joint are passed on as they stand.
constexpr float kDegreesToRadians = 0.01745329f;
// Squared distance, so 0.0001 stands for a move of 0.01 units. Comparing squares saves
// notifyBodyMoved a square root per moved body.
constexpr float kMovedDistanceSq = 0.0001f;
// Spin rate, in radians per second, that process() pairs with the highest roll sound frequency
// factor, 1.15.
constexpr float kMaxRollRate = 37.699112f;

CVector toVector(const float* v) {
    return {v[0], v[1], v[2]};
}

// False in a single-player game too, so code guarded by this sends nothing there.
bool isMaster() {
    return gMultiplayer && gNetwork && gNetwork->isSessionMaster();
}

} // namespace

bool gRenderPhysicsObjects = true;
// Set only for the length of one object's setup, by setupPhysicsObject. While it is set,
// setupDefinition takes geoms out of this parent instead of creating them.
CPhysicsObjectBase* transferGeomsFromParentDuringSetup = nullptr;

void CPhysicsObjectBase::setTransferGeomsFromParentDuringSetup(CPhysicsObjectBase* parent) {
    transferGeomsFromParentDuringSetup = parent;
}

void CPhysicsObjectBase::reset() {
    nextTransientID = 0;
}

void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
}

CPhysicsObjectBase::CPhysicsObjectBase() = default;

// freeSimStuff destroys the joints, body and geoms still held. The sounds are separate: their
// instances would play on without an owner, so the ones still running are stopped here.
CPhysicsObjectBase::~CPhysicsObjectBase() {
    freeSimStuff();
    for (HSoundInstance* s : {&impactSoundInstance, &slideSoundInstance, &rollSoundInstance})
        if (*s) s->stop(true);
}

// --- set-up ---------------------------------------------------------------------------------

bool CPhysicsObjectBase::setup(String& error, CStrList& warnings) {
    // The base class goes first, then the definition is found, then body and geoms are built from
    // it. Any failure returns false at once with the reason in error; what setupDefinition had
    // built by then stays until the next freeSimStuff.
    if (!CActor::setup(error, warnings)) return false;
    // A name, when there is one, is looked up and replaces the pointer. Without a name, a
    // definition pointer stored beforehand is used as it is; setupPhysicsObject stores one that
    // way.
    if (definitionName.c_str() && definitionName.c_str()[0]) {
        definition = getPhysicsObjectDefinition(definitionName.c_str(), error, warnings);
        if (!definition) return false;
    }
    if (!definition) {
        error = "No physics object definition";
        return false;
    }
    actorFlags |= kFlagCollides;
    if (!setupDefinition(error)) return false;
    if (!breakEvent.setup(error)) return false;
    // The flag is set from the present state only. process() clears it again once the fade is over
    // and nothing else needs a per-frame step.
    if (needsToProcess())
        actorFlags |= eFlagProcessable;
    else
        actorFlags &= ~eFlagProcessable;
    // A new object starts asleep and hangs where it was placed until something wakes it, such as
    // an impulse through receiveImpulseForce or the wakeUp at the end of setupPhysicsObject.
    if (body) BodyDisable(body);
    return true;
}

// Builds the simulation side from the definition: a body with its callbacks, one geom slot per
// collision part, then the state of the parts and components, and last the mass. May be called
// again on a live object, because the old body and geoms are freed first.
bool CPhysicsObjectBase::setupDefinition(String& error) {
    freeSimStuff();
    const CPhysicsObjectDefinition& def = *definition;
    if (def.collisionParts.count == 0) {
        error.printf(
            "Object '%s' doesn't have any geoms.  For now, we require every chunk to have a collision part",
            def.name.c_str() ? def.name.c_str() : "");
        return false;
    }
    damagePool = 0.0f;
    body = gPhysics && gPhysics->world ? BodyCreate(gPhysics->world) : nullptr;
    if (!body) {
        error = "No physics world";
        return false;
    }
    const CPhysicsObjectProperties* props = def.props();
    BodySetActor(body, this);
    BodySetNotifyContext(body, this);
    BodySetGravityScale(body, props ? props->gravityScale : 1.0f);
    BodySetNotifyMovedCallback(body, &CPhysicsObjectBase::bodyMovedCallback);
    BodySetDerivativeCallback(body, &CPhysicsObjectBase::derivativeCallback);
    // Zero only until computeMassDistribution, at the end of this method, works out the real
    // centre from the parts.
    centreOfMass = CVector(0.0f, 0.0f, 0.0f);

    const int partCount = def.collisionParts.count;
    childGeoms.n(partCount);
    // The slots are nulled before any is filled, because a failing createGeom returns from the
    // middle of the loop below. freeSimStuff later destroys each non-null slot, so an unset one
    // would be a stray pointer.
    for (int i = 0; i < partCount; ++i) childGeoms[i].geom = nullptr;
    // -2 means no rolling shape found yet, -1 more than one, and 0 or above the index of the only
    // one. With round parts at 1 and 3 it goes -2, 1, -1 and stays -1. Only an object with exactly
    // one round part makes a roll sound.
    rollGeomIndex = -2;
    CPhysicsObjectBase* parent = transferGeomsFromParentDuringSetup;
    const uint32_t collide = def.mass.mass > 1.0f ? ~0x4000u : ~0u;
    for (int i = 0; i < partCount; ++i) {
        const CPhysicsObjectCollisionPart& part = def.collisionParts[i];
        const int logical = part.logicalPartIndex;
        int component = -1;
        // Stays -1 for a part without a valid logical part or with one of type 5, and such a part
        // is never handed from a parent to a chunk.
        if (logical >= 0 && logical < def.logicalParts.count && def.logicalParts[logical].type != 5)
            component = def.logicalParts[logical].componentIndex;
        dxGeom* geom = nullptr;
        if (parent) {
            // The marks lie in the definition, which parent and chunk share, so they must be set
            // before the chunk is set up. Index i means the same part in both lists only because
            // both objects use the same definition.
            const bool taken = component >= 0 && component < def.components.count &&
                               def.components[component].mark == kMarkToss && i < parent->childGeoms.count;
            if (taken) {
                geom = parent->childGeoms[i].geom;
                // Ownership moves with the pointer: were it left in the parent's slot, both
                // objects would destroy the same geom.
                parent->childGeoms[i].geom = nullptr;
            }
        } else {
            char reason[kGeomErrorSize] = {};
            geom = part.geom.createGeom(gPhysics->space, 4, static_cast<int>(collide), reason);
            if (!geom) {
                // A part without a model names none; names are cut to their fields.
                const char* modelName = "(none)";
                const char* partName = "(none)";
                const CPhysicsFile::Model* m =
                    part.modelIndex >= 0 && def.file && part.modelIndex < def.file->models.count
                        ? def.file->models[part.modelIndex]
                        : nullptr;
                if (m && m->name.c_str()) modelName = m->name.c_str();
                if (m && m->model && part.collisionPartHandle >= 0 &&
                    part.collisionPartHandle < m->model->getTotalPartCount())
                    partName = m->model->getPartName(part.collisionPartHandle);
                error.printf("Error creating geom for collision part %.63s in model %.127s.  %.255s",
                             partName, modelName, reason);
                childGeoms[i].geom = nullptr;
                return false;
            }
            const int shape = part.geom.kind;
            // The kinds match the getters process() uses: 2 is a sphere, 3 a capsule, 4 a
            // cylinder. Geoms taken over from a parent do not pass through here and so do not
            // count as rolling shapes.
            if (props && props->rollSound && (shape == 2 || shape == 3 || shape == 4))
                rollGeomIndex = rollGeomIndex == -2 ? i : -1;
            part.geom.createTransform(geom);
        }
        childGeoms[i].geom = geom;
        // Also moves a geom taken from a parent off the parent's body and onto this one.
        if (geom) GeomSetBody(geom, body);
    }

    const int logicalCount = def.logicalParts.count;
    partStatus.n(logicalCount);
    for (int i = 0; i < logicalCount; ++i) partStatus[i] = def.logicalParts[i].flags & ~kPartInactive;

    const int componentCount = def.components.count;
    componentStatus.n(componentCount);
    hitPoints = 0.0f;
    for (int i = 0; i < componentCount; ++i) {
        SComponentStatus& s = componentStatus[i];
        // Without a parent each component is kept. A chunk keeps only the marked ones: with 10
        // points on a marked component and 30 on an unmarked one, the chunk's total is 10, while
        // the whole object would have 40.
        const bool keep = !parent || def.components[i].mark == kMarkToss;
        s.attached = keep ? 1 : 0;
        s.stage = 0;
        s.hitPoints = def.components[i].hitPoints;
        if (keep) hitPoints += s.hitPoints;
    }
    // These calls need the geom slots, part states and component states filled in above. The mass
    // comes after updatePartStatus because it counts parts by their status.
    setupContactNotify();
    updatePartStatus();
    computeMassDistribution();
    beStill();
    return true;
}

// Makes this object the owner the geoms report to; a geom taken from a parent would otherwise
// still name the parent. The contact callback is installed only when the properties have an impact
// scale or a contact sound, which spares other objects the calls.
void CPhysicsObjectBase::setupContactNotify() {
    const CPhysicsObjectProperties* props = definition ? definition->props() : nullptr;
    const bool notify =
        props && (props->impactScale > 0.0f || props->impactSound || props->slideSound || props->rollSound);
    for (int i = 0; i < childGeoms.count; ++i) {
        dxGeom* g = childGeoms[i].geom;
        // Slots are null for parts a chunk did not take over and for parts that have been
        // destroyed.
        if (!g) continue;
        GeomSetActor(g, this);
        GeomSetNotifyContext(g, this);
        GeomSetNotifyContactCallback(g, notify ? &CActorBase::standardActorODEContactNotify : nullptr);
        GeomSetNotifyContactThreshold(g, notify ? 5.0f : 0.0f);
    }
}

// Joints go first, while the body they are attached to still exists. The body pointer and the
// counts are cleared, so a second call finds nothing left to destroy; setupDefinition and the
// destructor both depend on that.
void CPhysicsObjectBase::freeSimStuff() {
    removeAllJoints();
    if (body) BodyDestroy(body);
    body = nullptr;
    for (int i = 0; i < childGeoms.count; ++i)
        if (childGeoms[i].geom) GeomDestroy(childGeoms[i].geom);
    childGeoms.n(0);
    partStatus.n(0);
}

// --- placement ------------------------------------------------------------------------------

void CPhysicsObjectBase::setPos(const CVector* p, const CMatrix* o) {
    CActor::setPos(p, o);
    // The body follows the actor here. notifyBodyMoved, which goes the other way, sets body to
    // null around its call so that this line does nothing.
    if (body) positionBody();
}

void CPhysicsObjectBase::warpTo(const CVector& p, const CMatrix& o) {
    CActor::warpTo(p, o);
    // A warp is not a movement: speed and pending impulses from the old place must not carry the
    // object on from the new one.
    beStill();
}

// The body's origin is the centre of mass while the actor's is the model's origin, so the body is
// placed at the world centre of mass. notifyBodyMoved does the reverse sum; the two must stay in
// step.
void CPhysicsObjectBase::positionBody() {
    if (!body) return;
    const CVector c = getWorldCog();
    BodySetPosition(body, c.x, c.y, c.z);
    // Three rows of four floats, the physics library's rotation layout; the fourth of each row is
    // padding.
    float r[12];
    matrixToOdeRotation(dirMat, r);
    BodySetRotation(body, r);
}

void CPhysicsObjectBase::beStill() {
    if (body) {
        BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
        BodySetForce(body, 0.0f, 0.0f, 0.0f);
        BodySetTorque(body, 0.0f, 0.0f, 0.0f);
    }
    // Impulses received but not yet handed to the body would otherwise set it moving again at its
    // next step. They are dropped even when there is no body.
    impulseAccumulator = CVector(0.0f, 0.0f, 0.0f);
    angularImpulseAccumulator = CVector(0.0f, 0.0f, 0.0f);
}

// A locked body stays asleep: enableBodyAndGeoms locks it while the object is disabled, attached
// to a parent or anchored. A body already awake returns early, so frequent calls cost little.
void CPhysicsObjectBase::wakeUp() {
    if (!body || BodyIsLocked(body) || BodyIsEnabled(body)) return;
    if (gPhysics) gPhysics->activateIsland(body);
    // activateIsland may not have run, as there may be no physics manager, so the body is enabled
    // here when it still sleeps.
    if (!BodyIsEnabled(body)) BodyEnable(body);
}

void CPhysicsObjectBase::onEnabled(bool enabled) {
    CActor::onEnabled(enabled);
    enableBodyAndGeoms();
}

// Brings body and geoms in line with the actor's enabled state and the part status. To be run
// again after either changes, as onEnabled does.
void CPhysicsObjectBase::enableBodyAndGeoms() {
    if (body) {
        if (isEnabled() && !attachParent && !anchored)
            BodyUnlock(body);
        else
            BodyLock(body);
    }
    if (!definition) return;
    for (int i = 0; i < childGeoms.count; ++i) {
        // A reference into the slot, so that nulling it below changes the list itself.
        dxGeom*& g = childGeoms[i].geom;
        if (!g) continue;
        const int logical = definition->collisionParts[i].logicalPartIndex;
        // A part without a valid logical part reads as status 0 and loses its geom below.
        const uint32_t flags = logical >= 0 && logical < partStatus.count ? partStatus[logical] : 0u;
        if (flags == 0 || (flags & kPartGone)) {
            // A part that is gone never comes back: its geom goes for good.
            GeomDestroy(g);
            // The slot stays in the list as null, because the index ties childGeoms to the
            // definition's collisionParts.
            g = nullptr;
        } else if (isEnabled() && (flags & kPartCollision)) {
            GeomEnable(g);
        } else {
            GeomDisable(g);
        }
    }
}

// The box, in the object's own space, spans the parts that are still drawn or still collide. When
// none is left the object has nothing to show or hit, so it dies, with a box of one unit a side in
// place of the empty one.
void CPhysicsObjectBase::computeBoundingBox() {
    CBoundingBox3D box;
    box.empty();
    if (definition)
        for (int i = 0; i < partStatus.count && i < definition->logicalParts.count; ++i)
            if (partStatus[i] & (kPartRender | kPartCollision)) box.add(definition->logicalParts[i].bounds);
    if (box.isEmpty()) {
        box.min = CVector(-0.5f, -0.5f, -0.5f);
        box.max = CVector(0.5f, 0.5f, 0.5f);
        setBoundingBox(box);
        die();
        return;
    }
    setBoundingBox(box);
}

// Adds up the parts still present and shifts everything so that the body's origin is their centre
// of mass. Two parts of mass 2 centred at x = 0 and x = 4 give a centre at x = 2, and a geom
// centred at x = 4 then sits at offset 2 from the body.
void CPhysicsObjectBase::computeMassDistribution() {
    if (!definition) return;
    Mass total;
    MassSetZero(&total);
    for (int i = 0; i < partStatus.count && i < definition->logicalParts.count; ++i) {
        const uint32_t flags = partStatus[i];
        if (flags == 0 || (flags & (kPartGone | kPartInactive))) continue;
        MassAdd(&total, &definition->logicalParts[i].mass);
    }
    // Written as a negation so that a total that is not a number is refused as well. The body then
    // keeps its earlier mass, and centreOfMass and the geom offsets stay as they were.
    if (!(total.mass > 0.0f)) return;
    centreOfMass = CVector(total.c[0], total.c[1], total.c[2]);
    // The body takes its mass properties about its own origin, so the sum made about the model's
    // origin is moved to the centre of mass before BodySetMass.
    MassTranslate(&total, -centreOfMass.x, -centreOfMass.y, -centreOfMass.z);
    if (body) BodySetMass(body, &total);
    for (int i = 0; i < childGeoms.count; ++i) {
        if (!childGeoms[i].geom) continue;
        const CVector at = definition->collisionParts[i].geom.centre - centreOfMass;
        GeomSetTransformPosition(childGeoms[i].geom, at.x, at.y, at.z);
    }
    // centreOfMass has changed, so the body must move to the new point; without this the object
    // would jump by the difference at the next notifyBodyMoved.
    positionBody();
}

// --- forces and movement ----------------------------------------------------------------------

void CPhysicsObjectBase::receiveImpulseForce(const CVector& impulse, const CVector* worldPoint) {
    impulseAccumulator += impulse;
    if (worldPoint) angularImpulseAccumulator += (*worldPoint - getWorldCog()).crossProduct(impulse);
    // A sleeping body is not stepped, so the impulse would wait unseen until something else woke
    // it.
    wakeUp();
}

// Force times dt gives the impulse back, so an impulse of 10 with a dt of 1/120 becomes a force of
// 1200 for that step. The accumulators are cleared so that it acts once only. dt is a divisor and
// must be above 0.
void CPhysicsObjectBase::calculateFM(CVector& force, CVector& torque, float dt) {
    force = impulseAccumulator * (1.0f / dt);
    torque = angularImpulseAccumulator * (1.0f / dt);
    impulseAccumulator = CVector(0.0f, 0.0f, 0.0f);
    angularImpulseAccumulator = CVector(0.0f, 0.0f, 0.0f);
}

void CPhysicsObjectBase::derivativeCallback(void* object, float* force, float* torque, float dt) {
    // Returning before calculateFM keeps the accumulated impulses for a later call that can take
    // them.
    if (!force) return;
    CVector f, t;
    static_cast<CPhysicsObjectBase*>(object)->calculateFM(f, t, dt);
    force[0] = f.x;
    force[1] = f.y;
    force[2] = f.z;
    if (torque) {
        torque[0] = t.x;
        torque[1] = t.y;
        torque[2] = t.z;
    }
}

// object must be the CPhysicsObjectBase pointer itself: the cast from void* makes no adjustment
// for another base class. derivativeCallback has the same need.
void CPhysicsObjectBase::bodyMovedCallback(void* object) {
    static_cast<CPhysicsObjectBase*>(object)->notifyBodyMoved();
}

// Copies the body's place back to the actor after the simulation has moved it, then checks whether
// the object fell out of the level.
void CPhysicsObjectBase::notifyBodyMoved() {
    if (!body) return;
    const CMatrix m = odeRotationToMatrix(BodyGetRotation(body));
    // Undoes the offset of positionBody: a body at (10, 6, 0) with centreOfMass (0, 1, 0) and no
    // rotation puts the actor at (10, 5, 0).
    const CVector p = toVector(BodyGetPosition(body)) - m.xformB2I(centreOfMass);
    // A bitwise comparison, so the smallest change of rotation counts as a turn.
    const bool turned = std::memcmp(&m, &dirMat, sizeof(CMatrix)) != 0;
    // Skipping tiny moves spares the cost of setPos. They are not lost: the distance is taken from
    // the last stored position, so a slow drift adds up until it passes 0.01 units.
    if (p.distanceSqTo(pos.get()) >= kMovedDistanceSq || turned) {
        // The body is where it should be already: keep setPos from moving it back.
        dxBody* keep = body;
        body = nullptr;
        setPos(&p, &m);
        body = keep;
    }
    if (pos.get().y < kLostHeight) die();
}

// --- per-frame step ---------------------------------------------------------------------------

bool CPhysicsObjectBase::needsToProcess() {
    // The reasons to run process() each frame: a network game, a rolling shape, a limited
    // lifetime, an unfinished fade-in, or contact state 2, which plays the slide sound.
    return gMultiplayer || rollGeomIndex >= 0 || lifetime > 0.0f || fade < 1.0f || contactState == 2;
}

void CPhysicsObjectBase::process(float dt) {
    // A lifetime of 0 means no limit. Once the countdown ends the value is no longer above 0, so
    // die() is called from here once only.
    if (lifetime > 0.0f) {
        lifetime -= dt;
        if (lifetime <= 0.0f) die();
    }
    // The fade-in lasts one second. After that the sum passes 1 again on each frame, is cut back,
    // and so also serves as the regular check whether the object can stop processing.
    fade += dt;
    if (fade > 1.0f) {
        fade = 1.0f;
        if (!needsToProcess()) actorFlags &= ~eFlagProcessable;
    }
    const CPhysicsObjectProperties* props = definition ? definition->props() : nullptr;
    if (props && props->slideSound) {
        if (contactState == 2) {
            if (!slideSoundInstance)
                slideSoundInstance = props->slideSound.start(pos.get(), nullptr);
            else
                slideSoundInstance.setPosition(pos.get());
        } else {
            if (slideSoundInstance) slideSoundInstance.stop(false);
            if (!needsToProcess()) actorFlags &= ~eFlagProcessable;
        }
    }
    if (rollGeomIndex >= 0 && definition && rollGeomIndex < childGeoms.count) {
        const int shape = definition->collisionParts[rollGeomIndex].geom.kind;
        float rate = 0.0f;
        if (contactState == 1) {
            // Spin is brought into the object's space because the rolling axis of a cylinder or
            // capsule is fixed there, however the object lies in the world.
            const CVector w = body ? i2b(toVector(BodyGetAngularVel(body))) : CVector(0.0f, 0.0f, 0.0f);
            // A cylinder rolls about its own y axis and a capsule about its z axis, so tumbling
            // end over end does not count for them.
            rate = shape == 4 ? w.y : shape == 3 ? w.z : w.x + w.y + w.z;
            // The timer grows while the object rolls fast enough and shrinks otherwise. The sound
            // starts at kRollTimerFull and ends at 0, so a short bounce or a brief slow spell does
            // not chop it up.
            if (!isBetween(-kRollRateThreshold, rate, kRollRateThreshold))
                rollTimer = rollTimer < 0.0f ? dt : rollTimer + dt;
            else
                rollTimer -= dt;
        } else {
            rollTimer -= dt;
        }
        if (rollSoundInstance && rollTimer <= 0.0f) {
            rollSoundInstance.stop(false);
        } else if (rollTimer >= kRollTimerFull) {
            // The cap limits how long the sound lingers after the rolling ends: at most
            // kRollTimerFull seconds.
            rollTimer = kRollTimerFull;
            if (!rollSoundInstance) {
                if (props) rollSoundInstance = props->rollSound.start(pos.get(), nullptr);
            } else {
                // Pitch and volume are set from the frame after the start on. A radius of 1 stands
                // in when the geom is gone.
                float radius = 1.0f;
                dxGeom* g = childGeoms[rollGeomIndex].geom;
                if (g) {
                    float length = 0.0f;
                    if (shape == 4) {
                        GeomCylinderGetParams(g, &radius, &length, nullptr);
                    } else if (shape == 3) {
                        GeomCapsuleGetParams(g, &radius, &length);
                    } else if (shape == 2) {
                        radius = GeomSphereGetRadius(g);
                    }
                }
                const float speed = rate < 0.0f ? -rate : rate;
                // Speed of the surface: a spin of 8 radians per second at radius 0.5 gives 4.
                // Volume follows this, frequency the spin alone, so of two objects spinning alike
                // the larger is louder but not higher.
                const float rim = speed * radius < 0.0f ? -(speed * radius) : speed * radius;
                rollSoundInstance.setPosition(pos.get());
                rollSoundInstance.setFrequency(
                    linterp(kRollRateThreshold, kMaxRollRate, 0.85f, 1.15f, speed));
                rollSoundInstance.setVolume(linterp(0.2f, 6.0f, 0.1f, 1.0f, rim));
            }
        }
    }
    // Used up each frame: a contact must report again before the next process() for the object to
    // count as rolling or sliding.
    contactState = 0;
}

void CPhysicsObjectBase::stopProcessing(EStopProcessingReason reason) {
    CActor::stopProcessing(reason);
    // Only process() advances the fade, so an object stopped halfway through would stay
    // translucent.
    fade = 1.0f;
    if (rollSoundInstance) rollSoundInstance.stop(false);
}

// Ends the object by disabling it, not by deleting it. Reached from a run-out lifetime, a fall out
// of the level, an empty bounding box or the master's message.
void CPhysicsObjectBase::die() {
    hitPoints = 0.0f;
    // A neighbour joined to this object must not stay tied to a body that has left play.
    removeAllJoints();
    if (gGameBase) gGameBase->enableActor(this, false);
    // Only the master reports the death. A client that runs die() from the received packet sends
    // nothing, so the message does not echo.
    if (isMaster()) {
        CPacket_CPhysicsObjectBase_die packet;
        packet.object = CEntityHandleBase(this);
        packet.broadcast();
    }
}

// --- drawing --------------------------------------------------------------------------------

namespace {

// What the chain callback of a fading object keeps.
struct SFadeChainData {
    // Stays the first member: chainNodeCallback is given only the size of the record and its
    // result is cast through void*, so the chain data must lie at the start.
    SDisplayListChainData chain;
    float opacity;
};

struct SPartList {
    // Meshes past this count in one list are left out of the drawing by addToDisplayList.
    static constexpr int kMax = 64;
    CMesh* meshes[kMax];
    CMaterial* materials[kMax];
    int count = 0;
    // Starts true so that an empty list has no say when the two lists' flags are combined.
    bool allUnlit = true;
};

} // namespace

// Sorts the visible meshes into an opaque and a translucent list and queues one node for each list
// that has any. Returns the first node, or null when nothing was queued.
CDisplayListNode* CPhysicsObjectBase::addToDisplayList(CDisplayList& list) {
    if (!gRenderPhysicsObjects || !definition || !definition->file) return nullptr;
    const CPhysicsObjectProperties* props = definition->props();
    // Pushes the object's transform; each way out below this line must pop it again, or later
    // objects would be drawn in this one's space.
    instance(list);
    const int mask = props && (props->behaviourFlags & CPhysicsObjectPropertiesBase::kSceneFourFlag)
                         ? kSceneMaskFour
                         : kSceneMask;
    if (!(list.checkBox(boundingBox, mask) & 3)) {
        list.popInstance();
        return nullptr;
    }
    // While fading, opaque materials go to the translucent list too, since a partly transparent
    // object has to be blended. The test must match the one in setupDisplayListChainData, which
    // supplies the opacity.
    const bool fading = (lifetime > 0.0f && lifetime < 1.0f) || fade < 1.0f;
    SPartList opaque, translucent;
    const CPhysicsFile& file = *definition->file;
    for (int i = 0; i < definition->renderParts.count; ++i) {
        const CPhysicsObjectRenderPart& part = definition->renderParts[i];
        const int logical = part.logicalPartIndex;
        if (logical < 0 || logical >= partStatus.count || !(partStatus[logical] & kPartRender)) continue;
        const CModel* model = part.modelIndex >= 0 && part.modelIndex < file.models.count
                                  ? file.models[part.modelIndex]->model
                                  : nullptr;
        if (!model || part.partIndex < 0 || part.partIndex >= model->getRenderPartCount()) continue;
        CMesh* mesh = model->parts[part.partIndex].mesh;
        CMaterial* material = model->getMaterialForPart(part.partIndex);
        if (!mesh || !material) continue;
        CMaterialGen2* gen2 = material->getAsMaterialGen2();
        const bool blended = gen2 && gen2->transparencyMode == CMaterialGen2::kAlphaBlended;
        SPartList& to = blended || fading ? translucent : opaque;
        if (to.count >= SPartList::kMax) continue;
        to.meshes[to.count] = mesh;
        to.materials[to.count] = material;
        ++to.count;
        if (!gen2 || !(gen2->flags & CMaterialGen2::kSelfIlluminated)) to.allUnlit = false;
    }
    // The unlit flag holds for the whole object: one mesh that needs light, in either list, makes
    // both nodes lit.
    const int baseFlags = opaque.allUnlit && translucent.allUnlit ? kNodeUnlit : 0;
    CDisplayListNode* first = nullptr;
    for (SPartList* parts : {&opaque, &translucent}) {
        if (parts->count == 0) continue;
        SModelDisplayListData* data = SModelDisplayListData::alloc(list, parts->count, false);
        for (int k = 0; k < parts->count; ++k) {
            data->meshes()[k] = parts->meshes[k];
            data->materials()[k] = parts->materials[k];
        }
        const int flags = baseFlags | (parts == &opaque ? kNodeOpaque : kNodeTranslucent);
        // The box was tested against the view above, so the node is added without a second
        // rejection test.
        CDisplayListNode* node = list.addNodeNoTrivialReject(
            boundingBox, SModelDisplayListData::displayListCallback, flags, 0, data);
        if (!node) continue;
        setupDisplayListChainData(list, node);
        // The opaque list comes first, so with both present the translucent node points to the
        // opaque one and the opaque one is returned.
        if (first)
            node->partner = first;
        else
            first = node;
    }
    list.popInstance();
    return first;
}

void CPhysicsObjectBase::setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node) {
    const bool dying = lifetime > 0.0f && lifetime < 1.0f;
    if (!dying && !(fade < 1.0f)) return;
    auto* data = static_cast<SFadeChainData*>(static_cast<void*>(list.chainNodeCallback(
        node, &CPhysicsObjectBase::physicsObjectBaseChainCallback, sizeof(SFadeChainData))));
    // The fade-in wins when both apply. Otherwise the remaining lifetime, below 1 here, is itself
    // the opacity: 0.25 seconds left draws the object at a quarter.
    data->opacity = fade < 1.0f ? fade : lifetime;
}

void CPhysicsObjectBase::physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info) {
    const auto* data = static_cast<const SFadeChainData*>(info->node->userData);
    const float saved = CMini3D::constantColorA;
    // Multiplied with the opacity in force, so an outer fade still counts: 0.8 outside and 0.25
    // here give 0.2. The value is shared drawing state and has to be put back after the chained
    // callback, or whatever is drawn next would fade too.
    CMini3D::setOpacity(saved * data->opacity);
    data->chain.chain(info);
    CMini3D::setOpacity(saved);
}

// --- queries --------------------------------------------------------------------------------

bool CPhysicsObjectBase::collideWithMe(CCollisionInfo& query) {
    // An object attached to the actor that asks would otherwise be hit from inside by its own
    // carrier's query.
    if (query.sourceActor && query.sourceActor == attachParent) return false;
    // Line-of-sight queries see through physics objects.
    if ((query.purpose == 1 || query.purpose == 4) && !blocksLineOfSight()) return false;
    {
        // The box test runs on a copy, so that it adds no hit of its own.
        CScratchQuery copy;
        *copy = query;
        if (!collideWithMyBoundingBox(*copy)) return false;
    }
    if (!definition) return false;
    // The loop writes part, ground type and geom into the query before each test, so that a hit
    // can be traced to its part. The caller's context is restored afterwards for the next actor
    // the query meets.
    const SCollisionContext saved = query.context;
    bool hit = false;
    for (int i = 0; i < childGeoms.count && i < definition->collisionParts.count; ++i) {
        dxGeom* g = childGeoms[i].geom;
        const int logical = definition->collisionParts[i].logicalPartIndex;
        if (!g || logical < 0 || logical >= partStatus.count || !(partStatus[logical] & kPartCollision))
            continue;
        query.context.part = i;
        query.context.groundType = GeomGetGroundType(g);
        query.context.geom = g;
        // The geom's own box is centred on its position, so half the size on either side is
        // enough.
        const CVector half = definition->collisionParts[i].geom.size * 0.5f;
        const CBoundingBox3D local{-half, half};
        if (CGeomContainer::collideGeom(g, GeomGetPosition(g), GeomGetRotation(g), query, local)) {
            hit = true;
            // Without this flag the remaining geoms are tested as well, since a later one may give
            // a further hit.
            if (query.stopAtFirstHit) break;
        }
    }
    query.context = saved;
    return hit;
}

// The first model of the file that has the tag wins, whether or not its parts are still on this
// object.
bool CPhysicsObjectBase::getTagToBodyMatrix(const char* tag, CXForm* out) {
    if (!definition || !definition->file) return false;
    const CPhysicsFile& file = *definition->file;
    for (int i = 0; i < file.models.count; ++i) {
        const CModel* model = file.models[i] ? file.models[i]->model : nullptr;
        if (model && model->getTagToBodyMatrix(tag, out, 0.0f)) return true;
    }
    return false;
}

// --- joints -----------------------------------------------------------------------------------

dxJoint* CPhysicsObjectBase::addJoint(SJointData* data) {
    for (dxJoint*& slot : joints) {
        if (slot) continue;
        slot = createJoint(data);
        return slot;
    }
    return nullptr;
}

void CPhysicsObjectBase::removeJoint(dxJoint* joint) {
    for (dxJoint*& slot : joints) {
        // Null is refused because it would match the free slots, and JointDestroy would then be
        // called on them.
        if (!joint || slot != joint) continue;
        JointDestroy(slot);
        slot = nullptr;
    }
}

void CPhysicsObjectBase::removeAllJoints() {
    for (dxJoint*& slot : joints) {
        if (slot) JointDestroy(slot);
        slot = nullptr;
    }
}

// Makes a joint of the record's type between the two bodies; a null otherBody ties the object to
// the fixed world. Returns null for an unknown type, and for fixed and hinge2 joints when the
// caller does not allow them.
dxJoint* createJointFromData(dxWorld* world, dxBody* body, dxBody* otherBody, const SJointData& data,
                             const CEulerAngles& universalFrame, const CVector& worldAxis,
                             bool allowFixedAndHinge2, const char* failure) {
    const CVector& a = data.wPos;
    // Attaching comes before any anchor or axis is set: the physics library converts those from
    // world space to the attached bodies' space at the moment they are set.
    auto made = [&](dxJoint* joint) {
        if (!joint) GTFO("%s", failure);
        JointAttach(joint, body, otherBody);
        return joint;
    };
    dxJoint* j = nullptr;
    switch (data.type) {
    // Both types make the same universal joint; the basic one leaves out the stops and so ignores
    // the record's limits.
    case ePhysicsJointBasic:
    case ePhysicsJointUniversal: {
        j = made(JointCreateUniversal(world, nullptr));
        JointSetUniversalAnchor(j, a.x, a.y, a.z);
        CMatrix frame;
        frame.genMatrix(universalFrame);
        // The axes are two columns of one rotation and so at right angles, as a universal joint
        // requires.
        const CVector x = frame.xformB2I(CVector(1.0f, 0.0f, 0.0f));
        const CVector y = frame.xformB2I(CVector(0.0f, 1.0f, 0.0f));
        JointSetUniversalAxis1(j, x.x, x.y, x.z);
        JointSetUniversalAxis2(j, y.x, y.y, y.z);
        if (data.type == ePhysicsJointUniversal) {
            JointSetUniversalParam(j, kParamLoStop, data.loStop);
            JointSetUniversalParam(j, kParamHiStop, data.hiStop);
            JointSetUniversalParam(j, kParamStopERP, data.stopERP);
            JointSetUniversalParam(j, kParamStopCFM, data.stopCFM);
        }
        return j;
    }
    case ePhysicsJointBall:
        j = made(JointCreateBall(world, nullptr));
        JointSetBallAnchor(j, a.x, a.y, a.z);
        return j;
    case ePhysicsJointHinge:
        j = made(JointCreateHinge(world, nullptr));
        JointSetHingeAnchor(j, a.x, a.y, a.z);
        JointSetHingeAxis(j, worldAxis.x, worldAxis.y, worldAxis.z);
        // Hinge limits are degrees in the record and radians in the joint: 90 becomes about 1.571.
        JointSetHingeParam(j, kParamLoStop, data.loStop * kDegreesToRadians);
        JointSetHingeParam(j, kParamHiStop, data.hiStop * kDegreesToRadians);
        JointSetHingeParam(j, kParamStopERP, data.stopERP);
        JointSetHingeParam(j, kParamStopCFM, data.stopCFM);
        return j;
    case ePhysicsJointSlider:
        j = made(JointCreateSlider(world, nullptr));
        JointSetSliderAxis(j, worldAxis.x, worldAxis.y, worldAxis.z);
        JointSetSliderParam(j, kParamLoStop, data.loStop);
        JointSetSliderParam(j, kParamHiStop, data.hiStop);
        JointSetSliderParam(j, kParamStopERP, data.stopERP);
        JointSetSliderParam(j, kParamStopCFM, data.stopCFM);
        return j;
    case ePhysicsJointFixed:
        if (!allowFixedAndHinge2) return nullptr;
        j = made(JointCreateFixed(world, nullptr));
        // Called after the attachment, because it fixes the bodies in the relative pose they have
        // now.
        JointSetFixed(j, data.stopERP, data.stopCFM);
        return j;
    case ePhysicsJointHinge2:
        if (!allowFixedAndHinge2) return nullptr;
        j = made(JointCreateHinge2(world, nullptr));
        JointSetHinge2Anchor(j, a.x, a.y, a.z);
        return j;
    default:
        return nullptr;
    }
}

// Fills in what the record leaves open: the other body, the direction for a universal joint's
// frame and the hinge or slider axis in world space.
dxJoint* CPhysicsObjectBase::createJoint(SJointData* data) {
    CActor* other = data->actor.get();
    dxBody* otherBody = other ? other->getODEBody(nullptr) : nullptr;
    // A sleeping partner would not answer to the new joint until something else woke it.
    if (other && otherBody) BodyEnable(otherBody);
    // Points from this object to the other actor or, without one, from the centre of mass to the
    // anchor.
    const CVector direction = other ? other->pos.get() - pos.get() : data->wPos - getWorldCog();
    dxJoint* j = createJointFromData(gPhysics ? gPhysics->world : nullptr, body, otherBody, *data,
                                     delta2Orient(direction), b2i(data->axis), true,
                                     "CPhysicsObjectBase::createJoint - failed");
    // Fixed and hinge2 joints are allowed here, so null can only mean a type value outside the
    // known ones.
    if (!j) GTFO("Invalid Joint Type");
    JointSetActor(j, this);
    return j;
}

// --- the script's joint record -------------------------------------------------------------

void SJointData::setDefaults() {
    type = ePhysicsJointBasic;
    axis = CVector(0.0f, 0.0f, 0.0f);
    loStop = 0.0f;
    hiStop = 0.0f;
    // stopERP is the share of a limit's error corrected per step and stopCFM its softness, so
    // these limits give a little instead of stopping dead. For a fixed joint the same two fields
    // are passed to JointSetFixed.
    stopERP = 0.8f;
    stopCFM = 0.2f;
    wPos = CVector(0.0f, 0.0f, 0.0f);
    actor = nullptr;
}

// Sets the anchor to where the tag is now; wPos is a plain world point and does not follow the
// actor later. On failure a script exception is raised and wPos keeps its value.
bool SJointData::setPosFromTag(CActor* on, const char* tagName) {
    CXForm tag;
    if (!on || !on->getTagToBodyMatrix(tagName, &tag)) {
        VeskaVirtualMachine::nativeFunctionException("Can't get tag position from actor.  Missing tag?",
                                                     eProcessTickNativeException);
        return false;
    }
    // From the actor's space to the world: a tag at (0, 2, 0) on an unrotated actor at (10, 5, 0)
    // gives (10, 7, 0).
    wPos = on->dirMat.xformB2I(tag.extractTrans()) + on->pos.get();
    return true;
}

void SJointData_constructor_proxy(void* block) {
    VeskaArgs args(block);
    if (SJointData* data = args.object<SJointData>()) data->setDefaults();
}

void SJointData_destructor_proxy(void*) {}

void SJointData_setPosFromTag_proxy(void* block) {
    VeskaArgs args(block);
    // The arguments are taken off the block one after another, so these calls must keep the order
    // of the exported signature, and they come before the null check.
    uint8_t* result = args.result();
    SJointData* data = args.object<SJointData>();
    CActor* on = args.getReference<CActor>();
    const String& tag = args.getString();
    if (!data) {
        VeskaVirtualMachine::nativeFunctionException("SJointData::setPosFromTag - called on NULL object",
                                                     eProcessTickNativeException);
        VeskaArgs::setBool(result, false);
        return;
    }
    VeskaArgs::setBool(result, data->setPosFromTag(on, tag.c_str() ? tag.c_str() : ""));
}

void SJointData::initClass() {
    // The script works directly on the C++ record through this size and the offsets below. A
    // changed field type or a new field needs its export line changed with it.
    VeskaVirtualMachine::exportClass("SJointData", nullptr, sizeof(SJointData));
    initClass_IMPL();
}

void SJointData::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("SJointData", "void constructor()", SJointData_constructor_proxy);
    VM::exportNativeFunction("SJointData", "void destructor()", SJointData_destructor_proxy);
    VM::exportNativeFunction("SJointData", "bool setPosFromTag(@CActor actor, string tagName)",
                             SJointData_setPosFromTag_proxy);
    VM::exportMemberVariable("SJointData", "EPhysicsJointType type", offsetof(SJointData, type));
    VM::exportMemberVariable("SJointData", "vector axis", offsetof(SJointData, axis));
    VM::exportMemberVariable("SJointData", "float loStop", offsetof(SJointData, loStop));
    VM::exportMemberVariable("SJointData", "float hiStop", offsetof(SJointData, hiStop));
    VM::exportMemberVariable("SJointData", "float stopERP", offsetof(SJointData, stopERP));
    VM::exportMemberVariable("SJointData", "float stopCFM", offsetof(SJointData, stopCFM));
    VM::exportMemberVariable("SJointData", "vector wPos", offsetof(SJointData, wPos));
    VM::exportMemberVariable("SJointData", "@CActor actor", offsetof(SJointData, actor));
}

void PhysicsJointGlobals::initClass() {
    static const struct {
        const char* name;
        int value;
    } kTypes[] = {
        {"ePhysicsJointBasic", ePhysicsJointBasic},   {"ePhysicsJointUniversal", ePhysicsJointUniversal},
        {"ePhysicsJointBall", ePhysicsJointBall},     {"ePhysicsJointHinge", ePhysicsJointHinge},
        {"ePhysicsJointSlider", ePhysicsJointSlider}, {"ePhysicsJointFixed", ePhysicsJointFixed},
        {"ePhysicsJointHinge2", ePhysicsJointHinge2}, {"ePhysicsJointMax", ePhysicsJointMax}};
    VeskaVirtualMachine::exportEnum("EPhysicsJointType");
    // The script declares SJointData's type field with this enum, so the numbers come straight
    // from the C++ enumerators and cannot drift apart.
    for (const auto& t : kTypes) VeskaVirtualMachine::exportEnumValue("EPhysicsJointType", t.name, t.value);
}

// --- network messages -------------------------------------------------------------------------

void CPhysicsObjectBase::sendUpdate(bool recomputeMass) {
    if (!isMaster()) return;
    CPacket_CPhysicsObjectBase_update packet;
    auto& p = packet.payload;
    p.object = CEntityHandleBase(this);
    const int n = componentStatus.count < CPacket_CPhysicsObjectBase_update::kMaxComponents
                      ? componentStatus.count
                      : CPacket_CPhysicsObjectBase_update::kMaxComponents;
    p.count = static_cast<int16_t>(n);
    for (int i = 0; i < n; ++i) {
        p.attached[i] = componentStatus[i].attached;
        p.hitPoints[i] = componentStatus[i].hitPoints;
    }
    p.recomputeMass = recomputeMass ? 1 : 0;
    packet.broadcast();
}

namespace {

// Null for a handle whose entity is gone or is something other than a physics object. The class
// check has to come before the cast, as the handle comes from the network.
CPhysicsObjectBase* physicsObjectOf(const CEntityHandleBase& handle) {
    CEntity* e = handle.ptr();
    if (!e || !e->getClassType()->isOfTypeHash(CPhysicsObjectBase::registryEntry.hash)) return nullptr;
    return static_cast<CPhysicsObjectBase*>(e);
}

} // namespace

void CPacket_CPhysicsObjectBase_die::receive() {
    if (CPhysicsObjectBase* o = physicsObjectOf(object)) o->die();
}

void CPacket_CPhysicsObjectBase_update::receive() {
    CPhysicsObjectBase* o = physicsObjectOf(payload.object);
    // An object that is already disabled takes no more updates, so a late packet changes nothing.
    if (!o || !o->isEnabled()) return;
    // A peer's count is not trusted: never past the record nor the object.
    int n = payload.count < kMaxComponents ? payload.count : kMaxComponents;
    if (n > o->componentStatus.count) n = o->componentStatus.count;
    for (int i = 0; i < n; ++i) {
        o->componentStatus[i].attached = payload.attached[i];
        o->componentStatus[i].hitPoints = payload.hitPoints[i];
    }
    // Part status follows from the component state just copied, and the mass counts parts by that
    // status, hence the order.
    o->updatePartStatus();
    if (payload.recomputeMass) o->computeMassDistribution();
}

// --- the concrete class -----------------------------------------------------------------------

CPhysicsObject::CPhysicsObject() {
    // Lets an object be set up without a definition named by its maker.
    definitionName = kDefaultDefinitionName;
}

bool CPhysicsObject::setup(String& error, CStrList& warnings) {
    if (!CPhysicsObjectBase::setup(error, warnings)) return false;
    return chunkCreatedEvent.setup(error);
}

// Holds back hits on an undamaged object until their sum passes the damage threshold. With a
// threshold of 50, hits of 20 and 20 return false and a third of 15 lands as one hit of 55.
// Objects already damaged, or without a threshold, take each hit directly.
bool CPhysicsObject::getHurt(SDamageInfo& damage) {
    const CPhysicsObjectProperties* props = definition ? definition->props() : nullptr;
    const float threshold = props ? props->damageThreshold : 0.0f;
    const bool undamaged = definition && hitPoints == definition->fullHitPoints;
    if (!undamaged || !(threshold > 0.0f) || !(threshold > accumulatedDamage))
        return CPhysicsObjectBase::getHurt(damage);
    // When this attack may not damage the object, its strength is dropped but its continuous part
    // still counts. damage is a reference, so the caller sees the zero.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
    accumulatedDamage += damage.strength + damage.continuousStrength;
    if (!(accumulatedDamage > threshold)) return false;
    // The hits so far land as one, as a new attack.
    SDamageInfo combined = damage;
    // The last hit's own id has already been put to actorDamagedByAttack above; a new one keeps
    // the combined hit from passing for a repeat of it.
    combined.attackId = SDamageInfo::getNextAttackId();
    combined.strength = accumulatedDamage;
    // Already part of the sum; left in, it would count twice.
    combined.continuousStrength = 0.0f;
    return CPhysicsObjectBase::getHurt(combined);
}

void CPhysicsObject::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage) {
    // Chunks of chunks report to the same script function.
    chunk->chunkCreatedEvent.setData(chunkCreatedEvent.getData());
    CPhysicsObjectBase::onChunkCreated(chunk, damage);
    if (chunkCreatedEvent.isEmpty()) return;
    // The script function's two arguments, this object and the new chunk, as 32-bit script
    // addresses.
    uint32_t frame[2] = {toAddr32(this), toAddr32(chunk)};
    chunkCreatedEvent.call(frame, static_cast<int>(sizeof(frame)), nullptr);
}

void* CPhysicsObject::CreateFunc() {
    // Cast to CEntity first, as the type is lost in void*: whoever takes the pointer back must
    // read it as a CEntity.
    return static_cast<CEntity*>(new CPhysicsObject);
}

void CPhysicsObject::initClass(CEntityClassTypeRegistry* registry) {
    // The parent class has to be in the registry before registerWithParent; the check avoids
    // registering it twice.
    if (!registry->findByClassName(CPhysicsObjectBase::registryEntry.name))
        CPhysicsObjectBase::initClass(registry);
    registryEntry.registerWithParent(registry);
}

bool CPhysicsObject::cache(String&, CStrList&) {
    return true;
}

// --- the factory ------------------------------------------------------------------------------

void CObjectFactory::reset() {
    count = 0;
    replicating = 0;
}

// Announces one new object to the other machines: the record is filled, sent and emptied within
// this call. A count other than 0 on entry means that an earlier record was never sent.
void CObjectFactory::addPhysicsObject(const CPhysicsObject* object, const CPhysicsObjectBase* parent) {
    if (!isMaster()) return;
    if (count != 0) GTFO("Too many objects");
    const CPhysicsObjectDefinition* def = object->definition;
    const int file = def ? getPhysicsFileIndex(def->file) : -1;
    if (file < 0) GTFO("Invalid pointer");
    handle = CEntityHandleBase(const_cast<CPhysicsObject*>(object));
    classHash = object->getClassType()->hash;
    fileIndex = static_cast<int16_t>(file);
    // The position in the file's array, so the definition must be an element of that array. File
    // and definition travel as indices, which name the same definition only if each machine has
    // the same files loaded in the same order.
    definitionIndex = static_cast<int16_t>(def - &def->file->definitions[0]);
    position = object->pos.get();
    angles = object->orient.get();
    parentHandle = parent ? CEntityHandleBase(const_cast<CPhysicsObjectBase*>(parent)) : CEntityHandleBase();
    count = 1;
    sync();
    // Empties the record so that the next object does not run into the count check above.
    reset();
}

void CObjectFactory::sync() {
    if (count == 0) return;
    CPacket_ObjectFactorySync packet;
    auto& p = packet.payload;
    p.count = static_cast<int16_t>(count);
    p.handle = handle;
    p.classHash = classHash;
    p.fileIndex = fileIndex;
    p.definitionIndex = definitionIndex;
    p.position[0] = position.x;
    p.position[1] = position.y;
    p.position[2] = position.z;
    p.angles[0] = angles.pitch;
    p.angles[1] = angles.heading;
    p.angles[2] = angles.bank;
    p.parentHandle = parentHandle;
    packet.sendToAllRemote();
}

// Sets up an object from a file and definition index, as a whole object or, with a parent, as a
// chunk that takes over the parent's marked parts. An index that does not resolve is fatal.
void CObjectFactory::setupPhysicsObject(CPhysicsObject* object, const short& file, const short& definition,
                                        const CVector& at, const CEulerAngles& turn,
                                        const CPhysicsObjectBase* parent) {
    const CPhysicsFile* f = getPhysicsFileAt(file);
    if (!f) GTFO("NULL pointer");
    if (definition < 0 || definition >= f->definitions.count) GTFO("Definition not found");
    object->definitionName = "";
    object->definition = &f->definitions[definition];
    if (gGameBase) gGameBase->addActorToList(object);
    // The place is set before the setup because the body is positioned from it there.
    object->setPosEulerAngles(&at, &turn);
    CPhysicsObjectBase::setTransferGeomsFromParentDuringSetup(const_cast<CPhysicsObjectBase*>(parent));
    object->setupUngracefully();
    object->actorFlags |= CActorBase::eFlagNoCheckpoint;
    // Cleared right after the setup; otherwise the next object set up anywhere would take its
    // geoms from this parent.
    CPhysicsObjectBase::setTransferGeomsFromParentDuringSetup(nullptr);
    // setup() leaves the body disabled, so without this a new chunk would hang in the air.
    object->wakeUp();
    if (parent) {
        object->updatePartStatus();
        object->computeMassDistribution();
    }
}

void CPacket_ObjectFactorySync::receive() {
    if (payload.count == 0) return;
    CObjectFactory& factory = *gObjectFactory;
    factory.replicating = 1;
    // The payload holds one record, whatever its count says.
    const CEntityClassType* type =
        gActorClassRegistry ? gActorClassRegistry->findByHash(payload.classHash) : nullptr;
    const CVector at(payload.position[0], payload.position[1], payload.position[2]);
    const CVector turnAsVector(payload.angles[0], payload.angles[1], payload.angles[2]);
    // A place that is not a number, or lies outside the world an actor may
    // stand in, is no place: the record is skipped (a peer's bytes never stop
    // the program).
    if (type && isValidPosition(at) && isVectorOk(turnAsVector)) {
        // Must come right before the creation: the new actor then gets the slot and serial the
        // master uses, and later update and death packets find it by that handle.
        CEntityHandleBase::handOutNext(payload.handle.slot, payload.handle.serial);
        DynamicString error;
        CEntity* e = createActorOfType(type->name, error);
        if (e) {
            e->replicationRole = 1;
            if (e->getClassType()->isOfTypeHash(CPhysicsObject::registryEntry.hash)) {
                auto* object = static_cast<CPhysicsObject*>(e);
                std::snprintf(object->name, sizeof(object->name), "OFA");
                // Null when there was no parent or it is no longer here; the object then creates
                // its own geoms.
                CPhysicsObjectBase* parent = physicsObjectOf(payload.parentHandle);
                const CEulerAngles turn(turnAsVector.x, turnAsVector.y, turnAsVector.z);
                factory.setupPhysicsObject(object, payload.fileIndex, payload.definitionIndex, at, turn,
                                           parent);
            }
        }
    }
    // Reached on each path past the empty-packet check, a skipped record included, so the flag
    // does not stay set after this packet.
    factory.replicating = 0;
}
