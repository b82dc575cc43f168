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
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "particles/particle_fx.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "platform/gtfo.h"
#include "render/collision_mesh.h"
#include "sdk/os.h"

namespace {

constexpr float kGravity = 32.0f;
// Collide bits every box actor's geoms get, and their category.
constexpr uint32_t kBoxCollideBits = 0x45000;
constexpr int kBoxCategory = 4;
// Query kinds the box answers differently.
constexpr int kQueryCameraA = 1, kQueryCameraB = 4, kQueryBox = 7, kQueryFloor = 8, kQueryObstacle = 12;
// Below this height the body is put to sleep after every move.
constexpr float kLostHeight = -1000.0f;

CVector toVector(const float* v) {
    return {v[0], v[1], v[2]};
}

} // namespace

int CBoxActor::fileVersion = 59;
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
}

int CBoxActor::getMemorySizeInBytes() const {
    int bytes = CActor::getMemorySizeInBytes() + modelInstance.getMemoryUsage() -
                static_cast<int>(sizeof(CModelInstance));
    if (geomContainer) bytes += geomContainer->getSizeInBytes();
    if (body) bytes += static_cast<int>(sizeof(dxBody));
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
    for (const auto& old : kOldTags)
        if (tag && __qel_stricmp(tag, old.tag) == 0)
            return CRWBase::readText_String(value, &(this->*old.field), error);
    return CActor::readPropertyText(tag, value, error);
}

// --- set-up and lifetime ------------------------------------------------------------------

void CBoxActor::setMyBoundingBox() {
    if (geomType != eGeomTypeFirstCollisionPart) {
        setBoundingBox(modelInstance.getBoundingBox());
        return;
    }
    const CModel* model = modelInstance.getModelPtr();
    const CCollisionMesh* part =
        model && model->collisionPartCount > 0 ? model->getCollisionPartByIndex(0) : nullptr;
    if (!part)
        GTFO("CBoxActor::setMyBoundingBox '%s' - You asked for a collision mesh but didn't give me one",
             name);
    setBoundingBox(part->bbox);
}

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

bool CBoxActor::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    if (!modelInstance.cache(error, &warnings, true)) return false;
    setMyBoundingBox();
    actorFlags |= kActorCollisionFlag;
    freeMemory();

    const float mass = CPhysics::convertLbsToMass(weightLBS);
    body = gPhysics && gPhysics->world ? BodyCreate(gPhysics->world) : nullptr;
    if (!body) GTFO("Out of Memory");
    BodySetActor(body, this);
    geomContainer = new (std::nothrow) CGeomContainer;
    if (!geomContainer) GTFO("CBoxActor::setup (%s) - Out of memory", name);

    odeCollideFlags |= kBoxCollideBits;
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

    BodySetNotifyContext(body, this);
    BodySetNotifyMovedCallback(body, &CBoxActor::simUpdateCallback);
    geomContainer->setNotifyContext(this);
    geomContainer->setNotifyContactCallback(&CBoxActor::notifyContactFunc);
    BodySetDerivativeCallback(body, &CBoxActor::fetchFM);

    float r[12];
    matrixToOdeRotation(dirMat, r);
    BodySetRotation(body, r);
    const CVector c = b2w(cog);
    BodySetPosition(body, c.x, c.y, c.z);
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    BodyDisable(body);
    geomContainer->disable();

    actorFlags |= eFlagDrawn;
    nonImpactTimer = 0.0f;
    tumbleTimer = 0.0f;
    contactCount = 0;
    tumbleInstance = HSoundInstance();
    anchorJointCreated = 0;

    for (DynamicString* fx : {&impactPfxFilename, &scrapePfxFilename}) {
        const char* fxName = fx->c_str();
        if (fxName && *fxName && gFx && !gFx->cacheEffect(fxName, error, warnings)) return false;
    }
    impactSfx.cache(impactSound.c_str(), false);
    scrapeSfx.cache(scrapeSound.c_str(), false);
    tumbleSfx.cache(tumbleSound.c_str(), false);
    return true;
}

void CBoxActor::startProcessing() {
    CActor::startProcessing();
    if (geomContainer) geomContainer->enable();
    if (body) BodyEnable(body);
}

void CBoxActor::stopProcessing(EStopProcessingReason reason) {
    CActor::stopProcessing(reason);
    if (geomContainer) geomContainer->disable();
    if (body) BodyDisable(body);
    if (tumbleInstance) tumbleInstance.stop(true);
}

// --- placement ----------------------------------------------------------------------------

void CBoxActor::setPos(const CVector* p, const CMatrix* o) {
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
    const CVector p = toVector(BodyGetPosition(body)) - m.xformB2I(cog);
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
    odeCollideFlags |= static_cast<uint32_t>(bits);
    if (geomContainer && geomContainer->getSingleGeom())
        GeomSetCollideBits(geomContainer->getSingleGeom(), odeCollideFlags);
}

// --- per frame ----------------------------------------------------------------------------

void CBoxActor::process(float) {
    if (body) BodySetTimeFactor(body, localTimeFactor.getTimeFactor());
    nonImpactTimer += localTimeFactor.getDt();
    contactCount = 0;
}

// --- forces -------------------------------------------------------------------------------

void CBoxActor::fetchFM(void* context, float* force, float* torque, float step) {
    if (!context || !force) return;
    CBoxActor* self = static_cast<CBoxActor*>(context);
    CVector f(0.0f, 0.0f, 0.0f), t(0.0f, 0.0f, 0.0f);
    if (self->buoyData.enabled) self->calculateBuoyantFM(f, t);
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
    if (!buoyData.enabled || !body || !gWater || !gWater->getHeight(getPhysicalCenter(), &h)) return;
    const CVector waterlinePoint = b2w(cog + CVector(0.0f, buoyData.waterline, 0.0f));
    const float depth = h - waterlinePoint.y;
    if (depth <= 0.0f) return;

    const float m = BodyGetMassValue(body);
    const CVector v = toVector(BodyGetLinearVel(body));
    const CVector w = toVector(BodyGetAngularVel(body));
    CSpring spring;
    spring.calibrate(m, kGravity, 0.5f, 1.0f);
    spring.maxDisplacement = 1.5f;

    const float speedSq = v.lengthSq();
    if (speedSq > 0.0f) force = v * (-0.01f * m * speedSq / std::sqrt(speedSq));
    force.y = spring.calculateForce(depth, v.y);
    const CVector s = boundingBox.size();
    torque = w * (-0.125f * m * s.lengthSq());

    if (buoyData.side != 1) return;
    spring.calibrate(0.25f * m, kGravity, 0.5f, 1.0f);
    const bool flipped = dirMat.getBodyYAxisInInertialSpace().y < 0.0f;
    CVector points[5];
    int n = 0;
    for (int i = 0; i < 8; ++i) {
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
        if (!gWater->getHeight(at, &hp)) hp = h;
        const float d = hp - at.y;
        if (d <= 0.0f) continue;
        const CVector pointVel = v + w.crossProduct(arm);
        CVector f(0.0f, spring.calculateForce(d, pointVel.y), 0.0f);
        if (flipped) f = -f;
        torque += arm.crossProduct(f);
    }
}

// --- contacts -----------------------------------------------------------------------------

void CBoxActor::notifyContactFunc(void* context, const dxJointContactGroup* group) {
    CBoxActor* self = static_cast<CBoxActor*>(context);
    if (!self || !group) return;
    ++self->contactCount;
    if (self->nonImpactTimer < kImpactQuietTime) return;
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
        if (strength <= kImpactStrength) continue;
        const bool world = other == odeSetID;
        SImpactInfo info;
        info.position = p;
        info.strength = strength;
        info.groundType = world || !other ? c.groundType : GeomGetGroundType(other);
        info.otherLinearVelocity = otherBody ? toVector(BodyGetLinearVel(otherBody)) : CVector(0, 0, 0);
        info.otherAngularVelocity = otherBody ? toVector(BodyGetAngularVel(otherBody)) : CVector(0, 0, 0);
        info.normal = CVector(c.normal[0], c.normal[1], c.normal[2]);
        info.otherActor = world || !other ? nullptr : GeomGetActor(other);
        self->impactNotify(info);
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
    const bool scrape =
        impact.normal.crossProduct(along).length() > 0.95f && impact.otherAngularVelocity.length() < 5.0f;
    HSound& sound = scrape ? scrapeSfx : impactSfx;
    const char* effect = (scrape ? scrapePfxFilename : impactPfxFilename).c_str();
    const bool hasEffect = effect && *effect;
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
    if (q.sourceActor && (q.sourceActor == attachParent || q.sourceActor == carrier)) return false;
    if (q.purpose == kQueryCameraA || q.purpose == kQueryCameraB) return false;
    // Floor-height queries pass through box actors: none of these sets the
    // flag that would let them see one.
    if (q.purpose == kQueryFloor) return false;
    if (q.purpose == kQueryObstacle && obsType != 1 && obsType != 2) return false;
    if (geomType == eGeomTypeNone && q.purpose != kQueryBox) return false;
    q.context.groundType = groundType;
    const bool hit = geomType == eGeomTypeCollisionParts && q.purpose != kQueryBox && geomContainer
                         ? geomContainer->collideWithMe(q)
                         : collideWithMyBoundingBox(q);
    q.context.groundType = 0;
    return hit;
}
