// Rigid-body box actors.

#include "actors/boxactor.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/reader_writer.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "render/display_list.h"
#include "render/baseview.h"
#include "fish/wiiwater.h"
#include "particles/particle_fx.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "platform/gtfo.h"
#include "platform/qelnetwork.h"
#include "render/collision_mesh.h"
#include "sdk/os.h"

namespace {

// Ties an actor to a rigid body in the physics world and keeps the two poses in step. setup builds
// the body and its geoms asleep, startProcessing wakes them and makes the anchor joint, and from
// then on the simulation moves the actor through simUpdate, while setPos and warpTo push the
// actor's pose back into the body. Impulses are stored and turned into forces when the simulation
// calls fetchFM, which also adds buoyancy. Contact callbacks count contacts and report hard hits,
// which process and impactNotify turn into sounds and particle effects.
constexpr float kGravity = 32.0f;
// Collide bits every box actor's geoms get, and their category.
constexpr uint32_t kBoxCollideBits = 0x45000;
constexpr int kBoxCategory = 4;
// Query kinds the box answers differently.
constexpr int kQueryCameraA = 1, kQueryCameraB = 4, kQueryBox = 7, kQueryFloor = 8, kQueryObstacle = 12;
// Below this height the body is put to sleep after every move.
constexpr float kLostHeight = -1000.0f;
// Damping against the angular momentum: linear up to |L| = 25, quadratic above.
constexpr float kSpinDampLinear = 0.25f;
// The two damping terms meet at |L| = 25, where 0.25 * 25 and 0.01 * 25 * 25 are both 6.25.
constexpr float kSpinDampQuadratic = 0.01f;
constexpr float kLinearDamp = 0.25f;

CVector toVector(const float* v) {
    return {v[0], v[1], v[2]};
}

} // namespace

int CBoxActor::fileVersion = 59;
int CBoxActor::CRPC_warpTo::propertyIndex = -1;
CEntityClassType CBoxActor::registryEntry("CBoxActor", &CBoxActor::create, &CBoxActor::fileVersion, 59,
                                          &CActor::registryEntry, sizeof(CBoxActor));

CBoxActor::CBoxActor() {
    modelInstance.setModelName("placeholder.smf");
    localTimeFactor.setObjType(static_cast<ETimeFactorObjectType>(2));
}

CBoxActor::~CBoxActor() {
    CBoxActor::freeMemory();
}

void CBoxActor::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    auto member = [&](P::EDataType kind, const char* label, const char* tag, unsigned offset, int size) {
        t.add(kind, label, tag, offset, true, size);
    };
    // The warp is registered as a replicated property, and its index is kept because exec_remote
    // needs it to mark the property dirty. Until then the index is -1 and nothing gets marked.
    CEntityProperty* rpc = t.add(P::eDataTypeRPC, "None", "CBoxActor_CRPC_warpTo",
                                 ENTITY_MEMBER_OFFSET(CBoxActor, warpToRPC), true, CRPC_warpTo::kPayloadSize);
    rpc->setFlag(P::eFlagReplicated, true);
    CRPC_warpTo::propertyIndex = rpc->index;
    member(P::eDataTypeModelInstance, "Model", "modelInstance",
           ENTITY_MEMBER_OFFSET(CBoxActor, modelInstance), sizeof(CModelInstance));
    member(P::eDataTypeInt, "Is Heavy ?", "isHeavy", ENTITY_MEMBER_OFFSET(CBoxActor, isHeavy), 4);
    member(P::eDataTypeInt, "Should cast shadows ?", "castShadows",
           ENTITY_MEMBER_OFFSET(CBoxActor, castShadows), 4);
    member(P::eDataTypeInt, "Sim material", "simMaterial", ENTITY_MEMBER_OFFSET(CBoxActor, simMaterial), 4);
    member(P::eDataTypeInt, "Is Active ?", "activeFlag", ENTITY_MEMBER_OFFSET(CBoxActor, activeFlag), 4);
    member(P::eDataTypeFloat, "Weight (lbs)", "weightLBS", ENTITY_MEMBER_OFFSET(CBoxActor, weightLBS), 4);
    member(P::eDataTypeInt, "Ground Type", "groundType", ENTITY_MEMBER_OFFSET(CBoxActor, groundType), 4);
    member(P::eDataTypeInt, "Collision primitive", "geomType", ENTITY_MEMBER_OFFSET(CBoxActor, geomType), 4);
    member(P::eDataTypeInt, "Anchor type", "anchorType", ENTITY_MEMBER_OFFSET(CBoxActor, anchorType), 4);
    member(P::eDataTypeVector, "bAnchorPos", "bAnchorPos", ENTITY_MEMBER_OFFSET(CBoxActor, bAnchorPos),
           sizeof(CVector));
    member(P::eDataTypeHActor, "Actor to anchor to", "hAnchorActor",
           ENTITY_MEMBER_OFFSET(CBoxActor, hAnchorActor), sizeof(CEntityHandle<CActor>));
    // The joint data is a struct inside the actor, so each of its fields is registered at the
    // struct's offset plus its own.
    const unsigned joint = ENTITY_MEMBER_OFFSET(CBoxActor, anchorJointData);
    member(P::eDataTypeInt, "Joint Type", "anchorJointData.type", joint + offsetof(SJointData, type), 4);
    member(P::eDataTypeVector, "Joint Axis", "anchorJointData.axis", joint + offsetof(SJointData, axis),
           sizeof(CVector));
    member(P::eDataTypeFloat, "Joint Low Stop", "anchorJointData.loStop",
           joint + offsetof(SJointData, loStop), 4);
    member(P::eDataTypeFloat, "Joint High Stop", "anchorJointData.hiStop",
           joint + offsetof(SJointData, hiStop), 4);
    member(P::eDataTypeFloat, "Joint Stop ERP", "anchorJointData.stopERP",
           joint + offsetof(SJointData, stopERP), 4);
    member(P::eDataTypeFloat, "Joint Stop CFM", "anchorJointData.stopCFM",
           joint + offsetof(SJointData, stopCFM), 4);
    member(P::eDataTypeInt, "Want it to float", "buoyData.enabled",
           ENTITY_MEMBER_OFFSET(CBoxActor, buoyData) + offsetof(SBuoyData, enabled), 4);
    member(P::eDataTypeInt, "Float Upright", "buoyData.side",
           ENTITY_MEMBER_OFFSET(CBoxActor, buoyData) + offsetof(SBuoyData, side), 4);
    member(P::eDataTypeFloat, "Waterline", "buoyData.waterline",
           ENTITY_MEMBER_OFFSET(CBoxActor, buoyData) + offsetof(SBuoyData, waterline), 4);
    member(P::eDataTypeString, "Impact sound", "impactSound", ENTITY_MEMBER_OFFSET(CBoxActor, impactSound),
           sizeof(DynamicString));
    member(P::eDataTypeString, "Scrape sound", "scrapeSound", ENTITY_MEMBER_OFFSET(CBoxActor, scrapeSound),
           sizeof(DynamicString));
    member(P::eDataTypeString, "Tumble sound", "tumbleSound", ENTITY_MEMBER_OFFSET(CBoxActor, tumbleSound),
           sizeof(DynamicString));
    member(P::eDataTypeString, "Impact Particle FX", "impactPfxFilename",
           ENTITY_MEMBER_OFFSET(CBoxActor, impactPfxFilename), sizeof(DynamicString));
    member(P::eDataTypeString, "Scrape Particle FX", "scrapePfxFilename",
           ENTITY_MEMBER_OFFSET(CBoxActor, scrapePfxFilename), sizeof(DynamicString));
    member(P::eDataTypeInt, "Obstacle Type", "obsType", ENTITY_MEMBER_OFFSET(CBoxActor, obsType), 4);
    member(P::eDataTypeUnsigned, "Collide Flags", "odeCollideFlags",
           ENTITY_MEMBER_OFFSET(CBoxActor, odeCollideFlags), 4);
    VeskaVirtualMachine::exportClass("CBoxActor", "CActor", -1);
    initClass_IMPL();
}

int CBoxActor::getMemorySizeInBytes() const {
    int bytes = CActor::getMemorySizeInBytes() + modelInstance.getMemoryUsage() -
                static_cast<int>(sizeof(CModelInstance));
    if (geomContainer) bytes += geomContainer->getSizeInBytes();
    if (body) bytes += static_cast<int>(sizeof(dxBody));
    // Joint kinds differ in size, so each joint's vtable gives the bytes to count.
    for (dxJoint* j : joints)
        if (j) bytes += j->vtable->size;
    return bytes;
}

bool CBoxActor::readPropertyText(const char* tag, CInStream& value, String& error) {
    // The older names of the three sounds.
    static const struct {
        const char* tag;
        DynamicString CBoxActor::*field;
    } kOldTags[] = {{"impactSfxFilename", &CBoxActor::impactSound},
                    {"scrapeSfxFilename", &CBoxActor::scrapeSound},
                    {"tumbleSfxFilename", &CBoxActor::tumbleSound}};
    // The old tags are compared without regard to case and fill the same fields as the new names.
    // A match returns here, so CActor doesn't see the old tag.
    for (const auto& old : kOldTags)
        if (tag && __qel_stricmp(tag, old.tag) == 0)
            return CRWBase::readText_String(value, &(this->*old.field), error);
    const bool handled = CActor::readPropertyText(tag, value, error);
    // The property fills hAnchorActor, while the joint code looks at anchorJointData.actor, so the
    // handle is copied over after the read. setup copies it again, in case it was set by other
    // means.
    if (tag && __qel_stricmp(tag, "hAnchorActor") == 0) anchorJointData.actor = hAnchorActor.ptr();
    return handled;
}

// --- set-up and lifetime ------------------------------------------------------------------

void CBoxActor::setMyBoundingBox() {
    // Only this type takes its box from a collision mesh; the others use the model's. The model
    // must be cached first, which is why setup calls this after modelInstance.cache.
    if (geomType != eGeomTypeFirstCollisionPart) {
        setBoundingBox(modelInstance.getBoundingBox());
        return;
    }
    const CModel* model = modelInstance.getModelPtr();
    const CCollisionMesh* part =
        model && model->collisionPartCount > 0 ? model->getCollisionPartByIndex(0) : nullptr;
    // The code below follows part, so it relies on GTFO not returning.
    if (!part)
        GTFO("CBoxActor::setMyBoundingBox '%s' - You asked for a collision mesh but didn't give me one",
             name);
    setBoundingBox(part->bbox);
}

// Joints go before the body they are attached to. Each pointer is cleared, so the call can be
// repeated: setup uses it to drop what an earlier set-up built, the destructor to drop the rest.
void CBoxActor::freeMemory() {
    for (dxJoint*& j : joints) {
        if (j) JointDestroy(j);
        j = nullptr;
    }
    if (body) BodyDestroy(body);
    body = nullptr;
    delete geomContainer;
    geomContainer = nullptr;
}

// Can run more than once, as it frees the old physics objects before it builds new ones. A false
// return leaves what was built so far in place until the next freeMemory.
bool CBoxActor::setup(String& error, CStrList& warnings) {
    anchorJointData.actor = hAnchorActor.ptr();
    if (!CActor::setup(error, warnings)) return false;
    if (!modelInstance.cache(error, &warnings, true)) return false;
    setMyBoundingBox();
    actorFlags |= kActorCollisionFlag;
    freeMemory();
    // The anchor point is given in the actor's own space and fixed here as a world position, so it
    // doesn't follow the actor afterwards.
    anchorJointData.wPos = b2w(bAnchorPos);

    const float mass = CPhysics::convertLbsToMass(weightLBS);
    body = gPhysics && gPhysics->world ? BodyCreate(gPhysics->world) : nullptr;
    if (!body) GTFO("Out of Memory");
    BodySetActor(body, this);
    geomContainer = new (std::nothrow) CGeomContainer;
    if (!geomContainer) GTFO("CBoxActor::setup (%s) - Out of memory", name);

    odeCollideFlags |= kBoxCollideBits;
    // Has to come after the fixed bits are added, or a box without a collision primitive would
    // still have them.
    if (geomType == eGeomTypeNone) odeCollideFlags = 0;
    char message[kGeomErrorSize] = {};
    if (!geomContainer->setup(&modelInstance, body, mass, static_cast<EGeomType>(geomType), boundingBox,
                              kBoxCategory, static_cast<int>(odeCollideFlags), &cog, message)) {
        error = message;
        return false;
    }
    geomContainer->setActor(this);
    // Collision parts keep their own surfaces unless the actor names one.
    if (geomType != eGeomTypeCollisionParts || simMaterial != 0)
        geomContainer->setMaterial(static_cast<EGeomMaterial>(simMaterial));
    if (geomType != eGeomTypeCollisionParts || groundType != 0) geomContainer->setGroundType(groundType);

    // The callbacks are static functions and get this object back through their context pointer:
    // simUpdateCallback after a move, notifyContactFunc on contacts, fetchFM when forces are
    // gathered.
    BodySetNotifyContext(body, this);
    BodySetNotifyMovedCallback(body, &CBoxActor::simUpdateCallback);
    geomContainer->setNotifyContext(this);
    geomContainer->setNotifyContactCallback(&CBoxActor::notifyContactFunc);
    BodySetDerivativeCallback(body, &CBoxActor::fetchFM);

    float r[12];
    matrixToOdeRotation(dirMat, r);
    BodySetRotation(body, r);
    // The body's position is its centre of mass, not the actor's origin. With cog (0, 1, 0) and no
    // rotation, an actor at (5, 0, 0) has its body at (5, 1, 0). This follows
    // geomContainer->setup, which was handed &cog.
    const CVector c = b2w(cog);
    BodySetPosition(body, c.x, c.y, c.z);
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    // The box waits disabled until startProcessing or a wake-up such as receiveImpulseForce.
    BodyDisable(body);
    geomContainer->disable();

    actorFlags |= eFlagDrawn;
    nonImpactTimer = 0.0f;
    tumbleTimer = 0.0f;
    contactCount = 0;
    tumbleInstance = HSoundInstance();
    // The old joints went with freeMemory, so the next startProcessing must make the anchor again.
    anchorJointCreated = 0;

    // A named effect that can't be cached fails the set-up, while the sounds below can only add
    // warnings.
    for (DynamicString* fx : {&impactPfxFilename, &scrapePfxFilename}) {
        const char* fxName = fx->c_str();
        if (fxName && *fxName && gFx && !gFx->cacheEffect(fxName, error, warnings)) return false;
    }
    impactSfx.cache(impactSound.c_str(), warnings);
    scrapeSfx.cache(scrapeSound.c_str(), warnings);
    tumbleSfx.cache(tumbleSound.c_str(), warnings);
    return true;
}

void CBoxActor::startProcessing() {
    CActor::startProcessing();
    // The joint is made here and not in setup because createJoint reads the other actor's body.
    // The flag keeps a stop and restart from building it a second time.
    if (anchorType != 0 && !anchorJointCreated) createAnchorJoint();
    if (geomContainer) geomContainer->enable();
    if (body) BodyEnable(body);
    // The anchor actor starts too; boxes anchored to each other in a ring
    // start each other once, not for ever.
    static constexpr int kMaxChain = 16;
    // Holds the boxes whose call is still open, shared by all box actors. With A anchored to B and
    // B to A, A enters the list and starts B; B finds A there and returns. At a depth of 16 the
    // next anchor is not started.
    static const CActor* starting[kMaxChain];
    static int depth = 0;
    CActor* anchor = anchorJointData.actor.get();
    if (!anchor || depth == kMaxChain) return;
    for (int i = 0; i < depth; ++i)
        if (starting[i] == anchor) return;
    starting[depth++] = this;
    anchor->startProcessing();
    --depth;
}

void CBoxActor::stopProcessing(EStopProcessingReason reason) {
    CActor::stopProcessing(reason);
    if (geomContainer) geomContainer->disable();
    if (body) BodyDisable(body);
    // The tumble sound is ended here because it is otherwise process that ends it. The joints stay
    // in place for the next start.
    if (tumbleInstance) tumbleInstance.stop(true);
}

CDisplayListNode* CBoxActor::addToDisplayList(CDisplayList& list) {
    // The physics debug view draws the geoms instead.
    if (list.view && list.view->physicsDebug) return nullptr;
    instance(list);
    SModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = modelInstance.addToDisplayList(list, options);
    list.popInstance();
    return node;
}

void CBoxActor::attachNotify() {
    if (!attachParent) GTFO("CBoxActor::attachNotify '%s'- no parent actor", name);
    CActor::attachNotify();
}

void CBoxActor::attachParentMovedNotify(const CXForm& parentLocalToWorld) {
    CActor::attachParentMovedNotify(parentLocalToWorld);
}

void CBoxActor::detachMe() {
    CActor::detachMe();
}

// --- placement ----------------------------------------------------------------------------

void CBoxActor::setPos(const CVector* p, const CMatrix* o) {
    // CActor moves first, so b2w and dirMat below already give the new pose. A null p leaves the
    // body's position alone and only refreshes its rotation.
    CActor::setPos(p, o);
    if (!body) return;
    if (p) {
        const CVector c = b2w(cog);
        BodySetPosition(body, c.x, c.y, c.z);
    }
    float r[12];
    matrixToOdeRotation(dirMat, r);
    BodySetRotation(body, r);
}

void CBoxActor::simUpdate() {
    if (!body) return;
    const CMatrix m = odeRotationToMatrix(BodyGetRotation(body));
    // The reverse of setup's placement: the rotated cog is taken off the centre of mass to get the
    // actor's origin. A body at (5, 1, 0) with cog (0, 1, 0) and no rotation puts the actor at (5,
    // 0, 0).
    const CVector p = toVector(BodyGetPosition(body)) - m.xformB2I(cog);
    // CActorBase's version is called by name, because this class's setPos would write the pose
    // straight back into the body.
    CActorBase::setPos(&p, &m);
    if (pos.get().y < kLostHeight) {
        BodyDisable(body);
        if (geomContainer) geomContainer->disable();
    }
}

void CBoxActor::simUpdateCallback(void* context) {
    static_cast<CBoxActor*>(context)->simUpdate();
}

CVector CBoxActor::getInertialVelocity() {
    return body ? toVector(BodyGetLinearVel(body)) : CVector(0.0f, 0.0f, 0.0f);
}

void CBoxActor::setCollideBitsOn(int bits) {
    // Bits are added and none are cleared. They are kept even without geoms, and setup adds its
    // own to them.
    odeCollideFlags |= static_cast<uint32_t>(bits);
    if (geomContainer && geomContainer->getSingleGeom())
        GeomSetCollideBits(geomContainer->getSingleGeom(), odeCollideFlags);
}

// --- per frame ----------------------------------------------------------------------------

void CBoxActor::process(float) {
    if (body) BodySetTimeFactor(body, localTimeFactor.getTimeFactor());
    // Shapes that can roll, collision parts and anchored boxes get extra damping, as long as the
    // body is awake.
    const bool damped = geomType == eGeomTypeSphere || geomType == eGeomTypeCapsule ||
                        geomType == eGeomTypeCylinder || geomType == eGeomTypeCollisionParts ||
                        anchorType != 0;
    if (damped && body && BodyIsEnabled(body)) {
        // L = R I R^T w, the angular momentum in world axes.
        Mass mass;
        BodyGetMass(body, &mass);
        const CMatrix r = odeRotationToMatrix(BodyGetRotation(body));
        const CVector w = toVector(BodyGetAngularVel(body));
        // mass.I is in body axes with four floats to a row, so w is turned into body axes,
        // multiplied by elements 0-2, 4-6 and 8-10, and the result turned back.
        const CVector wb = r.xformI2B(w);
        const CVector iw(mass.I[0] * wb.x + mass.I[1] * wb.y + mass.I[2] * wb.z,
                         mass.I[4] * wb.x + mass.I[5] * wb.y + mass.I[6] * wb.z,
                         mass.I[8] * wb.x + mass.I[9] * wb.y + mass.I[10] * wb.z);
        const CVector l = r.xformB2I(iw);
        const float lLength = l.length();
        // No direction to damp along when nothing spins.
        if (lLength > 0.0f) {
            // The larger term wins: |L| = 10 gives 2.5 against 1, so the torque has length 2.5;
            // |L| = 50 gives 12.5 against 25, so 25. Dividing by |L| leaves only the direction of
            // l, and the minus turns it against the spin.
            const float linear = kSpinDampLinear * lLength;
            const float quadratic = kSpinDampQuadratic * lLength * lLength;
            const CVector torque = l * (-(linear > quadratic ? linear : quadratic) / lLength);
            BodyAddDampeningTorque(body, torque.x, torque.y, torque.z);
        }
        const CVector v = toVector(BodyGetLinearVel(body));
        // The mass cancels out when the force becomes an acceleration: at speed 8 a box slows at a
        // rate of 2, whatever its weight.
        const CVector f = v * (-kLinearDamp * CPhysics::convertLbsToMass(weightLBS));
        BodyAddDampeningForce(body, f.x, f.y, f.z);
    }

    const float dt = localTimeFactor.getDt();
    // tumbleTimer rises while the box rolls on something and falls while it touches nothing or
    // turns too slowly. With contact but no tumble sound, or with a shape that isn't listed here,
    // it stays as it is.
    if (contactCount == 0) {
        tumbleTimer -= dt;
    } else if (tumbleSfx && body &&
               (geomType == eGeomTypeSphere || geomType == eGeomTypeCapsule ||
                geomType == eGeomTypeCylinder)) {
        // The spin is measured in the box's own axes, so that for a cylinder only the turn about y
        // counts and for a capsule only the turn about z.
        const CVector w = dirMat.xformI2B(toVector(BodyGetAngularVel(body)));
        const float spin = geomType == eGeomTypeCylinder  ? w.y
                           : geomType == eGeomTypeCapsule ? w.z
                                                          : w.x + w.y + w.z;
        // A negative timer restarts from this frame's dt, so a long quiet spell needn't be made up
        // for before the sound can begin.
        if (std::fabs(spin) > kTumbleSpin)
            tumbleTimer = tumbleTimer < 0.0f ? dt : tumbleTimer + dt;
        else
            tumbleTimer -= dt;
    }
    // The sound starts when the timer reaches kTumbleTime and stops when it has run down to 0.
    // Because of the cap, that takes about kTumbleTime without rolling, however long the box
    // rolled before.
    if (tumbleInstance.isActive() && tumbleTimer <= 0.0f) {
        tumbleInstance.stop(true);
    } else if (tumbleTimer >= kTumbleTime) {
        tumbleTimer = kTumbleTime;
        const CVector at = pos.get();
        if (!tumbleInstance.isActive())
            tumbleInstance = tumbleSfx.start(at, nullptr);
        else
            tumbleInstance.setPosition(at);
    }
    nonImpactTimer += dt;
    // notifyContactFunc counts the contacts between two calls of process, so the count is cleared
    // last, after the tumble code has used it.
    contactCount = 0;
}

// --- placement and motion ----------------------------------------------------------------

void CBoxActor::CRPC_warpTo::exec_remote(const CVector& p, const CMatrix& m) {
    // Does nothing with a single host or while replication is locked. Otherwise the payload holds
    // the position in its first 12 bytes and the matrix in the next 36, 48 in all.
    if (!gNetwork || gNetwork->hostCount <= 1 || CReplicationLock::lockCount > 0) return;
    if (propertyIndex >= 0) actor->setDirtyBit(propertyIndex, true);
    std::memcpy(payload, &p, 12);
    std::memcpy(payload + 12, &m, 36);
}

void CBoxActor::warpTo(const CVector& p, const CMatrix& m) {
    {
        CReplicationLock lock;
        warpToRPC.exec_remote(p, m);
        CActor::warpTo(p, m);
    }
    // Before set-up there is no body to take along: the actor alone moves.
    if (!body) return;
    const CVector c = b2w(cog);
    BodySetPosition(body, c.x, c.y, c.z);
    float r[12];
    matrixToOdeRotation(dirMat, r);
    BodySetRotation(body, r);
    // A warp ends all motion: velocities and stored impulses are cleared, so no earlier push acts
    // at the new place, and the body stays disabled until something wakes it.
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    pendingImpulse.zero();
    pendingAngularImpulse.zero();
    BodyDisable(body);
}

void CBoxActor::wakeBodyAndGeoms() {
    if (geomContainer) geomContainer->enable();
    if (!body) return;
    BodyEnable(body);
    BodySetAutoDisableTimerToMax(body);
}

void CBoxActor::setInertialVelocity(const CVector& v) {
    if (!body) return;
    // A zero velocity doesn't wake a sleeping body, so a box can be stopped without starting it
    // up.
    if (!(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)) wakeBodyAndGeoms();
    BodySetLinearVel(body, v.x, v.y, v.z);
}

void CBoxActor::receiveImpulseForce(const CVector& impulse, const CVector* point) {
    if (!mobile || !body) return;
    // The push is stored for fetchFM and doesn't change the velocity at once. One applied off the
    // centre also turns the box: (0, 0, 10) at a point 2 along x from the centre adds (2, 0, 0) x
    // (0, 0, 10) = (0, -20, 0).
    pendingImpulse += impulse;
    if (point) pendingAngularImpulse += (*point - b2w(getBodyCog())).crossProduct(impulse);
    activeFlag = 1;
    if (!BodyIsEnabled(body)) {
        BodyEnable(body);
        if (geomContainer) geomContainer->enable();
        if (gPhysics) gPhysics->activateIsland(body);
    }
    BodySetAutoDisableTimerToMax(body);
}

void CBoxActor::addForceFromActor(float force, CActor* actor) {
    if (!body || !actor) return;
    // The push points from the other actor's centre to this one's and has length force. Centres
    // (3, 0, 4) apart and a force of 10 give (6, 0, 8) before the impulse scale.
    const CVector away = worldCentre - actor->worldCentre;
    const float length = away.length();
    // Two actors at one centre push in no direction.
    const CVector f = length > 0.0f ? away * (force / length) : CVector(0.0f, 0.0f, 0.0f);
    const CVector scaled = f * (gPhysics ? gPhysics->getImpulseScalar() : 1.0f);
    scriptActivate(true);
    BodyAddForce(body, scaled.x, scaled.y, scaled.z);
}

void CBoxActor::addForceFromActorAtPos(float force, CActor* actor) {
    if (!body || !actor) return;
    // The push follows the other actor's z axis, wherever the two stand. BodyAddForce acts at the
    // centre of mass, so it adds no spin.
    const CVector forward = actor->dirMat.getBodyZAxisInInertialSpace();
    const float length = forward.length();
    const CVector f = length > 0.0f ? forward * (force / length) : CVector(0.0f, 0.0f, 0.0f);
    const CVector scaled = f * (gPhysics ? gPhysics->getImpulseScalar() : 1.0f);
    scriptActivate(true);
    BodyAddForce(body, scaled.x, scaled.y, scaled.z);
}

// Switching off works on an immobilized box too; switching on doesn't, since its geoms are no
// longer tied to the body until mobilize. Off also clears the velocities and the force and torque
// gathered in the body.
void CBoxActor::scriptActivate(bool on) {
    if (!on) {
        activeFlag = 0;
        if (body) {
            BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
            BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
            BodySetForce(body, 0.0f, 0.0f, 0.0f);
            BodySetTorque(body, 0.0f, 0.0f, 0.0f);
            BodyDisable(body);
        }
        if (geomContainer) geomContainer->disable();
        return;
    }
    if (!mobile) return;
    activeFlag = 1;
    wakeBodyAndGeoms();
}

void CBoxActor::immobilize() {
    if (!mobile) return;
    mobile = 0;
    activeFlag = 0;
    if (!geomContainer || !body) return;
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    // The geoms stay behind as static collision.
    geomContainer->setBody(nullptr);
    // Geoms without a body have a pose of their own, so they are given the centre and rotation of
    // the actor as it stands.
    geomContainer->setPosition(b2w(cog));
    geomContainer->setRotation(dirMat);
    BodyDisable(body);
    // A push stored before the box was frozen must not act once mobilize wakes it.
    pendingImpulse.zero();
    pendingAngularImpulse.zero();
}

void CBoxActor::mobilize() {
    if (mobile) return;
    mobile = 1;
    activeFlag = 1;
    if (!geomContainer || !body) return;
    // The geoms are tied to the body again before either is enabled. The setPos call with null
    // arguments then copies the actor's rotation into the body and leaves its position.
    geomContainer->setBody(body);
    geomContainer->enable();
    BodyEnable(body);
    setPos(nullptr, nullptr);
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    BodySetForce(body, 0.0f, 0.0f, 0.0f);
    BodySetTorque(body, 0.0f, 0.0f, 0.0f);
}

void CBoxActor::notifySetGeometryChanged(const CVector& point, float radius) {
    const CVector local = w2b(point);
    // Distance to the box, axis by axis.
    auto outside = [](float v, float lo, float hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0f; };
    // An axis counts 0 where the point lies between the faces. For a box from -1 to 1 on each
    // axis, the point (3, 0, 2) gives d = (2, 0, 1), a distance of about 2.24: a radius of 2
    // leaves the box alone, 3 wakes it.
    const CVector d(outside(local.x, boundingBox.min.x, boundingBox.max.x),
                    outside(local.y, boundingBox.min.y, boundingBox.max.y),
                    outside(local.z, boundingBox.min.z, boundingBox.max.z));
    if (d.length() > radius) return;
    // A sleeping box must wake when geometry near it changes, or it could stay hanging where its
    // support was.
    activeFlag = 1;
    wakeBodyAndGeoms();
}

bool CBoxActor::getHurt(SDamageInfo& damage) {
    CActor::getHurt(damage);
    // An inactive box still goes through CActor's damage handling but is not pushed.
    if (!activeFlag) return false;
    damage.flag = true;
    localTimeFactor.resetStartTime();
    convertDamageToCollision(damage);
    // Tested before BodyEnable below, since only a body that was asleep needs its geoms and island
    // woken.
    if (body && !BodyIsEnabled(body)) {
        if (geomContainer) geomContainer->enable();
        if (gPhysics) gPhysics->activateIsland(body);
    }
    if (body) {
        BodyEnable(body);
        BodySetAutoDisableTimerToMax(body);
    }
    return true;
}

// --- joints -------------------------------------------------------------------------------

dxJoint* CBoxActor::createJoint(SJointData* data) {
    if (!data) return nullptr;
    CActor* other = data->actor.get();
    dxBody* otherBody = other ? other->getODEBody(nullptr) : nullptr;
    // With a body on the other side, the direction runs to that actor; otherwise, even if there is
    // an actor, to the world point wPos. w2b(wPos) - cog leads from the centre of mass to that
    // point in body space, and b2i turns it to world axes.
    const CVector direction = otherBody ? other->pos.get() - pos.get() : b2i(w2b(data->wPos) - cog);
    const float length = direction.length();
    // A zero direction gives zero angles.
    const CEulerAngles frame =
        length > 0.0f ? delta2Orient(direction * (1.0f / length)) : CEulerAngles(0.0f, 0.0f, 0.0f);
    const FastStringf failure("CBoxActor::createJoint '%s' - failed", name);
    dxJoint* j = createJointFromData(gPhysics ? gPhysics->world : nullptr, body, otherBody, *data, frame,
                                     b2i(data->axis), false, failure.c_str());
    if (!j) GTFO("CBoxActor '%s' Invalid Joint Type", name);
    JointSetActor(j, this);
    return j;
}

dxJoint* CBoxActor::createAnchorJoint() {
    // An old anchor is destroyed first, so repeated calls from a script don't pile up joints in
    // slot 0.
    if (joints[0]) JointDestroy(joints[0]);
    joints[0] = nullptr;
    anchorJointCreated = 0;
    if (anchorType == 2 && !anchorJointData.actor.get())
        GTFO("CBoxActor::createAnchorJoint '%s' - no anchorActor specified", name);
    joints[0] = createJoint(&anchorJointData);
    if (joints[0]) anchorJointCreated = 1;
    return joints[0];
}

dxJoint* CBoxActor::addJoint(SJointData* data) {
    // Slot 0 is kept for the anchor, so up to three joints can be added. With slots 1 to 3 full
    // the result is null and no joint is made.
    for (int i = 1; i < 4; ++i) {
        if (joints[i]) continue;
        joints[i] = createJoint(data);
        return joints[i];
    }
    return nullptr;
}

void CBoxActor::removeJoint(dxJoint* joint) {
    if (!joint) return;
    for (int i = 1; i < 4; ++i) {
        // A pointer that isn't in slots 1 to 3 is ignored, the anchor's included; removeAnchor
        // handles that one.
        if (joints[i] != joint) continue;
        JointDestroy(joints[i]);
        joints[i] = nullptr;
    }
}

bool CBoxActor::removeAnchor() {
    if (anchorType == 0) return false;
    if (!joints[0]) return true;
    // A joint that belongs to a group can't be destroyed on its own.
    if (joints[0]->flags & kJointInGroup) return false;
    JointDestroy(joints[0]);
    joints[0] = nullptr;
    anchorType = 0;
    // With its hold gone the box must wake, or it would stay hanging asleep.
    wakeBodyAndGeoms();
    return true;
}

bool CBoxActor::enableAnchor(bool enable) {
    dxJoint* j = joints[0];
    if (!j) return false;
    dxBody* b0 = JointGetBody(j, 0);
    dxBody* b1 = JointGetBody(j, 1);
    // Two null bodies mean that the joint is detached. Switching off only detaches it, so that
    // switching on can attach the same joint again; asking for the state it already has changes
    // nothing.
    if (!b0 && !b1) {
        if (enable) {
            CActor* other = anchorJointData.actor.get();
            JointAttach(j, body, other ? other->getODEBody(nullptr) : nullptr);
        }
    } else if (!enable) {
        JointAttach(j, nullptr, nullptr);
        // b0 and b1 were read before the detaching, after which the joint no longer knows them.
        // Both are woken so that they react to the lost hold.
        for (dxBody* b : {b0, b1})
            if (b) BodyEnable(b);
    }
    return true;
}

// --- checkpoint ---------------------------------------------------------------------------

bool CBoxActor::saveState(COutStream& out) {
    if (!CActor::saveState(out)) return false;
    out.write(&nonImpactTimer, 4);
    out.write(&tumbleTimer, 4);
    // A box without a body writes zeros, so the record keeps its length: 4 + 4 + 12 + 48 + 12 + 12
    // + 4 = 96 bytes after CActor's part. loadState must read the same fields in the same order.
    float t[3] = {0.0f, 0.0f, 0.0f}, r[12] = {}, v[3] = {0.0f, 0.0f, 0.0f}, w[3] = {0.0f, 0.0f, 0.0f};
    int32_t enabled = 0;
    if (body) {
        std::memcpy(t, BodyGetPosition(body), sizeof t);
        std::memcpy(r, BodyGetRotation(body), sizeof r);
        std::memcpy(v, BodyGetLinearVel(body), sizeof v);
        std::memcpy(w, BodyGetAngularVel(body), sizeof w);
        enabled = BodyIsEnabled(body) ? 1 : 0;
    }
    out.write(t, sizeof t);
    out.write(r, sizeof r);
    out.write(v, sizeof v);
    out.write(w, sizeof w);
    out.write(&enabled, 4);
    return true;
}

bool CBoxActor::loadState(CInStream& in, String& error) {
    if (!CActor::loadState(in, error)) return false;
    auto fail = [&](const char* what) {
        error = FastStringf("CBoxActor::loadState - error reading %s", what);
        return false;
    };
    float timer;
    if (in.read(&timer, 4) != 4) return fail("nonImpactTimer");
    nonImpactTimer = timer;
    if (in.read(&timer, 4) != 4) return fail("tumbleTimer");
    tumbleTimer = timer;
    float t[3], r[12], v[3], w[3];
    int32_t enabled;
    if (in.read(t, sizeof t) != sizeof t) return fail("t");
    if (in.read(r, sizeof r) != sizeof r) return fail("r");
    if (in.read(v, sizeof v) != sizeof v) return fail("t");
    if (in.read(w, sizeof w) != sizeof w) return fail("t");
    if (in.read(&enabled, 4) != 4) return fail("bodyEnabled");
    // Tested only after the whole record is read, so the stream ends at the same place with or
    // without a body. A short read returns earlier and leaves the body untouched.
    if (!body) return true;
    // The rotation is three rows of four floats; the fourth in each row is padding and not part of
    // the matrix.
    r[3] = r[7] = r[11] = 0.0f;
    BodySetPosition(body, t[0], t[1], t[2]);
    BodySetLinearVel(body, v[0], v[1], v[2]);
    BodySetAngularVel(body, w[0], w[1], w[2]);
    BodySetRotation(body, r);
    if (enabled)
        BodyEnable(body);
    else
        BodyDisable(body);
    return true;
}

// --- forces -------------------------------------------------------------------------------

void CBoxActor::fetchFM(void* context, float* force, float* torque, float step) {
    if (!context || !force) return;
    CBoxActor* self = static_cast<CBoxActor*>(context);
    CVector f(0.0f, 0.0f, 0.0f), t(0.0f, 0.0f, 0.0f);
    if (self->buoyData.enabled) self->calculateBuoyantFM(f, t);
    // An impulse is force times time, so it is divided by the step: 10 with a step of 0.02 becomes
    // a force of 500, which over that step gives 10 again. Clearing both sums below keeps a push
    // from acting twice.
    if (step > 0.0f) {
        f += self->pendingImpulse * (1.0f / step);
        t += self->pendingAngularImpulse * (1.0f / step);
    }
    self->pendingImpulse.zero();
    self->pendingAngularImpulse.zero();
    force[0] = f.x, force[1] = f.y, force[2] = f.z;
    if (torque) torque[0] = t.x, torque[1] = t.y, torque[2] = t.z;
}

void CBoxActor::calculateBuoyantFM(CVector& force, CVector& torque) {
    force.zero();
    torque.zero();
    float h = 0.0f;
    // Force and torque stay zero when floating is off, there is no body, or no water is found at
    // the box's centre.
    if (!buoyData.enabled || !body || !gWater || !gWater->getHeight(getPhysicalCenter(), &h)) return;
    const CVector waterlinePoint = b2w(cog + CVector(0.0f, buoyData.waterline, 0.0f));
    // Depth is how far the waterline point, buoyData.waterline above the centre of mass in body
    // space, lies under the surface. A surface at 10 and a point at 9.5 give 0.5; at 0 or less
    // there is neither lift nor drag.
    const float depth = h - waterlinePoint.y;
    if (depth <= 0.0f) return;

    const float m = BodyGetMassValue(body);
    const CVector v = toVector(BodyGetLinearVel(body));
    const CVector w = toVector(BodyGetAngularVel(body));
    CSpring spring;
    spring.calibrate(m, kGravity, 0.5f, 1.0f);
    spring.maxDisplacement = 1.5f;

    const float speedSq = v.lengthSq();
    // speedSq over its root is the speed, so drag grows with the square: mass 2 at speed 10 along
    // x gives -0.01 * 2 * 10 * 10 = -2. At zero speed the division would be 0 / 0.
    if (speedSq > 0.0f) force = v * (-0.01f * m * speedSq / std::sqrt(speedSq));
    // Replaces the drag's y part, so the spring alone governs the motion up and down.
    force.y = spring.calculateForce(depth, v.y);
    const CVector s = boundingBox.size();
    torque = w * (-0.125f * m * s.lengthSq());

    if (buoyData.side != 1) return;
    spring.calibrate(0.25f * m, kGravity, 0.5f, 1.0f);
    const bool flipped = dirMat.getBodyYAxisInInertialSpace().y < 0.0f;
    CVector points[5];
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        // This picks corners 2, 3, 6 and 7, which with the waterline point added below just fill
        // the five places. Their y is set to 0, so they lie in the plane through the actor's
        // origin.
        if (!(i & 2)) continue;
        CVector corner = boundingBox.corner(i);
        corner.y = 0.0f;
        points[n++] = corner;
    }
    points[n++] = cog + CVector(0.0f, buoyData.waterline, 0.0f);
    for (const CVector& local : points) {
        const CVector arm = dirMat.xformB2I(local);
        const CVector at = arm + pos.get();
        float hp = h;
        // Where no water is found at a point, the height at the box's centre stands in.
        if (!gWater->getHeight(at, &hp)) hp = h;
        const float d = hp - at.y;
        if (d <= 0.0f) continue;
        const CVector pointVel = v + w.crossProduct(arm);
        CVector f(0.0f, spring.calculateForce(d, pointVel.y), 0.0f);
        // The points add torque only, as the lift was already set from the waterline point. Their
        // uneven push levels the box; the sign is turned round when it is upside down, so that it
        // isn't held level that way up.
        if (flipped) f = -f;
        torque += arm.crossProduct(f);
    }
}

// --- contacts -----------------------------------------------------------------------------

void CBoxActor::notifyContactFunc(void* context, const dxJointContactGroup* group) {
    CBoxActor* self = static_cast<CBoxActor*>(context);
    if (!self || !group) return;
    // Counted before the quiet-time test, so process sees the contact for the tumble sound even
    // while impacts are held back.
    ++self->contactCount;
    if (self->nonImpactTimer < kImpactQuietTime) return;
    // The box's own geom can be either one of the pair.
    dxGeom* other = group->geom1 && GeomGetActor(group->geom1) == self ? group->geom2 : group->geom1;
    dxBody* otherBody = other ? GeomGetBody(other) : nullptr;
    for (int i = 0; i < group->count; ++i) {
        const ContactGeom& c = group->contact(i)->contact.geom;
        const CVector p(c.pos[0], c.pos[1], c.pos[2]);
        // The sum of both bodies' point velocities, not their difference.
        CVector speed(0.0f, 0.0f, 0.0f);
        float pv[4];
        if (self->body) {
            BodyGetPointVel(self->body, p.x, p.y, p.z, pv);
            speed += toVector(pv);
        }
        if (otherBody) {
            BodyGetPointVel(otherBody, p.x, p.y, p.z, pv);
            speed += toVector(pv);
        }
        speed = -speed;
        const float strength = speed.lengthSq();
        // strength is a squared speed, so kImpactStrength is compared as a square too: a speed of
        // 3 counts as 9.
        if (strength <= kImpactStrength) continue;
        const bool world = other == odeSetID;
        SImpactInfo info;
        info.position = p;
        info.strength = strength;
        // For the world the contact itself carries the ground type; another actor's geom is asked
        // for its own.
        info.groundType = world || !other ? c.groundType : GeomGetGroundType(other);
        info.otherLinearVelocity = otherBody ? toVector(BodyGetLinearVel(otherBody)) : CVector(0, 0, 0);
        info.otherAngularVelocity = otherBody ? toVector(BodyGetAngularVel(otherBody)) : CVector(0, 0, 0);
        info.normal = CVector(c.normal[0], c.normal[1], c.normal[2]);
        info.otherActor = world || !other ? nullptr : GeomGetActor(other);
        self->impactNotify(info);
        // Only the first contact over the limit is reported, so a group with four strong contacts
        // makes one impact, not four.
        return;
    }
}

void CBoxActor::impactNotify(const SImpactInfo& impact) {
    // Every impact is traced, sound and effect or not.
    OSReport("Impact %s %s %.1f\n", getName(), impact.otherActor ? impact.otherActor->getName() : "set",
             impact.strength);
    const float otherSpeed = impact.otherLinearVelocity.length();
    const CVector along =
        otherSpeed > 0.0f ? impact.otherLinearVelocity * (1.0f / otherSpeed) : CVector(0.0f, 0.0f, 0.0f);
    // For unit vectors the length of the cross product is the sine of the angle, so above 0.95 the
    // other body moves within about 18 degrees of the contact plane. A partner at rest has a zero
    // direction and counts as an impact.
    const bool scrape =
        impact.normal.crossProduct(along).length() > 0.95f && impact.otherAngularVelocity.length() < 5.0f;
    HSound& sound = scrape ? scrapeSfx : impactSfx;
    const char* effect = (scrape ? scrapePfxFilename : impactPfxFilename).c_str();
    const bool hasEffect = effect && *effect;
    // Returns without resetting nonImpactTimer, so an impact that has neither sound nor effect
    // doesn't hold back the next one.
    if (!sound && !hasEffect) return;
    if (sound) sound.start(impact.position, nullptr, nullptr, 0, 0);
    if (hasEffect && gFx) {
        const int handle = gFx->startEffect(effect, 0);
        gFx->setEffectPositionAndOrientation(handle, impact.position, delta2Orient(impact.normal));
    }
    nonImpactTimer = 0.0f;
}

// --- queries ------------------------------------------------------------------------------

bool CBoxActor::collideWithMe(CCollisionInfo& q) {
    // A box must not block the actor it is attached to or carried by.
    if (q.sourceActor && (q.sourceActor == attachParent || q.sourceActor == carrier)) return false;
    if (q.purpose == kQueryCameraA || q.purpose == kQueryCameraB) return false;
    // Floor-height queries pass through box actors: none of these sets the
    // flag that would let them see one.
    if (q.purpose == kQueryFloor) return false;
    if (q.purpose == kQueryObstacle && obsType != 1 && obsType != 2) return false;
    if (geomType == eGeomTypeNone && q.purpose != kQueryBox) return false;
    // The ground type is lent to the query for the length of this test and set back to 0, so that
    // it doesn't stay for whatever is tested next.
    q.context.groundType = groundType;
    // Boxes made of collision parts are tested against their geoms, the rest against the bounding
    // box. Box queries use the bounding box in either case.
    const bool hit = geomType == eGeomTypeCollisionParts && q.purpose != kQueryBox && geomContainer
                         ? geomContainer->collideWithMe(q)
                         : collideWithMyBoundingBox(q);
    q.context.groundType = 0;
    return hit;
}

// --- script ---------------------------------------------------------------------------------

namespace {

// The box a native was called on, or null after raising the null-object error.
CBoxActor* boxOf(VeskaArgs& args, const char* native) {
    CBoxActor* box = args.object<CBoxActor>();
    if (!box) {
        const FastStringf text("CBoxActor::%s - called on NULL object", native);
        VeskaVirtualMachine::nativeFunctionException(text.c_str(), eProcessTickNativeException);
    }
    return box;
}

} // namespace

// The proxies read the object first and then the arguments in the order of the script prototype. A
// null object has raised its error in boxOf by then, and the call itself is skipped.
void CBoxActor::addForceFromActor_proxy(void* block) {
    VeskaArgs args(block);
    CBoxActor* box = boxOf(args, "addForceFromActor");
    const float force = args.getFloat();
    CActor* other = args.getReference<CActor>();
    if (box) box->addForceFromActor(force, other);
}

void CBoxActor::addForceFromActorAtPos_proxy(void* block) {
    VeskaArgs args(block);
    CBoxActor* box = boxOf(args, "addForceFromActorAtPos");
    const float force = args.getFloat();
    CActor* other = args.getReference<CActor>();
    if (box) box->addForceFromActorAtPos(force, other);
}

void CBoxActor::veska_addVelocity(void* block) {
    VeskaArgs args(block);
    CBoxActor* box = boxOf(args, "veska_addVelocity");
    const CVector v = args.getVector();
    if (box) box->addVelocity(v);
}

void CBoxActor::veska_setVelocity(void* block) {
    VeskaArgs args(block);
    CBoxActor* box = boxOf(args, "veska_setVelocity");
    const CVector v = args.getVector();
    if (box) box->setInertialVelocity(v);
}

void CBoxActor::veska_activate(void* block) {
    VeskaArgs args(block);
    CBoxActor* box = boxOf(args, "veska_activate");
    const bool on = args.getBool();
    if (box) box->scriptActivate(on);
}

void CBoxActor::veska_removeAnchor(void* block) {
    VeskaArgs args(block);
    if (CBoxActor* box = boxOf(args, "veska_removeAnchor")) box->removeAnchor();
}

void CBoxActor::veska_enableAnchor(void* block) {
    VeskaArgs args(block);
    CBoxActor* box = boxOf(args, "veska_enableAnchor");
    const bool on = args.getBool();
    if (box) box->enableAnchor(on);
}

void CBoxActor::veska_mobilize(void* block) {
    VeskaArgs args(block);
    if (CBoxActor* box = boxOf(args, "veska_mobilize")) box->mobilize();
}

void CBoxActor::veska_immobilize(void* block) {
    VeskaArgs args(block);
    if (CBoxActor* box = boxOf(args, "veska_immobilize")) box->immobilize();
}

void CBoxActor::veska_createJoint(void* block) {
    VeskaArgs args(block);
    if (CBoxActor* box = boxOf(args, "veska_createJoint")) box->createAnchorJoint();
}

void CBoxActor::veska_addJoint(void* block) {
    VeskaArgs args(block);
    // The result slot is taken before the object and the arguments, and it is written in either
    // case: a null object or a full set of slots gives the script a null joint.
    uint8_t* result = args.result();
    CBoxActor* box = boxOf(args, "veska_addJoint");
    SJointData* data = args.getReference<SJointData>();
    VeskaArgs::setReference(result, box ? box->addJoint(data) : nullptr);
}

void CBoxActor::veska_removeJoint(void* block) {
    VeskaArgs args(block);
    CBoxActor* box = boxOf(args, "veska_removeJoint");
    // The script's joint is only compared with the slots, never followed.
    dxJoint* joint = args.getReference<dxJoint>();
    if (box) box->removeJoint(joint);
}

void CBoxActor::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    // Each prototype must list its arguments in the order and with the types that its proxy reads,
    // since nothing here checks one against the other.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kMethods[] = {
        {"void addForceFromActor(float force, @CActor actor)", &CBoxActor::addForceFromActor_proxy},
        {"void addForceFromActorAtPos(float force, @CActor actor)", &CBoxActor::addForceFromActorAtPos_proxy},
        {"void addVelocity(Vector velocity)", &CBoxActor::veska_addVelocity},
        {"void setVelocity(Vector velocity)", &CBoxActor::veska_setVelocity},
        {"void activate(bool flag)", &CBoxActor::veska_activate},
        {"void removeAnchor()", &CBoxActor::veska_removeAnchor},
        {"void enableAnchor(bool enable)", &CBoxActor::veska_enableAnchor},
        {"void mobilize()", &CBoxActor::veska_mobilize},
        {"void immobilize()", &CBoxActor::veska_immobilize},
        {"void createJoint()", &CBoxActor::veska_createJoint},
        {"@Joint addJoint(@SJointData jointData)", &CBoxActor::veska_addJoint},
        {"void removeJoint(@Joint joint)", &CBoxActor::veska_removeJoint},
    };
    for (const auto& m : kMethods) VM::exportNativeFunction("CBoxActor", m.prototype, m.proxy);
}
