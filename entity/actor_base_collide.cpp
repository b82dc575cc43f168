// The actor base's physical face: collision queries against its box, its
// static model and its skinned model; rigid-body contacts turned into
// notifications and notifications into impulses; velocities and mass; damage
// through the script filter.

#include <cmath>
#include <cstring>

#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "collision/collide_main.h"
#include "core/addr32.h"
#include "core/qestream_base.h"
#include "core/scratch.h"
#include "entity/actor.h"
#include "entity/actor_base.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "platform/gtfo.h"
#include "render/collision_mesh.h"
#include "render/model.h"
#include "world/portal.h"

const uint8_t kBoxTriangleCorners[12][3] = {
    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
    {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
};

namespace {

// The query kinds the base answers: box queries, and the floor probe it asks.
constexpr int32_t kQueryKindBox = 7;
constexpr int32_t kQueryKindFloor = 8;
// Flags of the triangles a box is cut into.
constexpr uint32_t kBoxTriangleFlags = 63;
// A skinned part's triangle whose normal is shorter than this is skipped.
constexpr float kMinNormalLengthSq = 1.1920929e-07f;

// Every actor is a CActor, which adds no base of its own.
CActor* asActor(CActorBase* a) {
    return reinterpret_cast<CActor*>(a);
}

// The box's 8 corners moved by the transform.
void transformedCorners(const CBoundingBox3D& box, const CXForm& x, CVector out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = box.corner(i) * x;
}

// Tests the 12 triangles of the corners with the query's current part set to
// part; true when any hit. With stopAtFirstHit the first hit ends the test.
bool intersectBoxTriangles(CCollisionInfo& q, const CVector corners[8], int part, bool skipDegenerate) {
    bool hit = false;
    q.context.part = part;
    for (const auto& t : kBoxTriangleCorners) {
        SCollisionTri tri;
        tri.V0 = corners[t[0]];
        tri.V1 = corners[t[1]];
        tri.V2 = corners[t[2]];
        tri.flags = kBoxTriangleFlags;
        tri.computeNormal();
        if (skipDegenerate && tri.normal().lengthSq() <= kMinNormalLengthSq) continue;
        if (q.intersectTriangle(tri)) {
            hit = true;
            if (q.stopAtFirstHit) break;
        }
    }
    q.context.part = -1;
    return hit;
}

// Runs test(part, mesh) over the model's enabled collision parts (the range
// after its render parts); whether any hit. A hit ends the search when the
// query stops at its first.
template <typename Test>
bool testCollisionParts(CCollisionInfo& q, const CModelInstance& model, Test test) {
    if (!model.hasModel()) return false;
    const CModel* m = model.getModelPtr();
    bool hit = false;
    for (int i = 0; i < m->collisionPartCount; ++i) {
        const int part = m->getRenderPartCount() + i;
        const CCollisionMesh* mesh = m->getCollisionPartByIndex(i);
        if (!mesh || !model.getPartStatus(part) || !test(part, *mesh)) continue;
        hit = true;
        if (q.stopAtFirstHit) return true;
    }
    return hit;
}

// The part's transform within the instance's model at its current frame. The
// instance builds its matrix cache on demand, which is no change of the model.
CXForm partTransform(const CModelInstance& model, int part) {
    return const_cast<CModelInstance&>(model).getPartToWorldMatrix(part);
}

} // namespace

// --- collision queries ---------------------------------------------------------------

bool CActorBase::collideWithMe(CCollisionInfo& q) {
    return q.purpose == kQueryKindBox && collideWithMyBoundingBox(q);
}

bool CActorBase::collideWithMyBoundingBox(CCollisionInfo& q) {
    CScratchQuery local;
    q.instance(pos.get(), dirMat, local.get());
    if (!local->intersectBox(boundingBox)) return false;
    q.instanceRestore(pos.get(), dirMat, *local);
    return true;
}

bool CActorBase::collideWithMyModel(CCollisionInfo& q, const CModelInstance& model) {
    const CXForm b = getBodyToWorldMatrix();
    return testCollisionParts(q, model, [&](int part, const CCollisionMesh& mesh) {
        CVector corners[8];
        transformedCorners(mesh.bbox, partTransform(model, part) * b, corners);
        return intersectBoxTriangles(q, corners, part, false);
    });
}

bool CActorBase::collideWithMyModelCollisionMeshes(CCollisionInfo& q, const CModelInstance& model) {
    const CXForm b = getBodyToWorldMatrix();
    return testCollisionParts(q, model, [&](int part, const CCollisionMesh& mesh) {
        const CXForm x = partTransform(model, part) * b;
        CMatrix rot;
        x.extractDirMatrix_L2P(&rot);
        const CVector origin = x.extractPos_L2P();
        CScratchQuery local;
        q.instance(origin, rot, local.get());
        local->context.part = part;
        const bool hit = local->intersectCollisionMesh(&mesh) != 0;
        local->context.part = -1;
        if (hit) q.instanceRestore(origin, rot, *local);
        return hit;
    });
}

bool CActorBase::collideWithMySkeletalModel(CCollisionInfo& q, const CDeformableModelInstance& constModel) {
    // The instance caches its bounds and bone matrices on first use, so the
    // queries pose it; what it shows does not change.
    CDeformableModelInstance& model = const_cast<CDeformableModelInstance&>(constModel);
    CScratchQuery local;
    q.instance(pos.get(), dirMat, local.get());
    if (local->trivialRejectBox(model.getGoodBoundingBox())) return false;
    if (q.primitiveType == eCollisionPrimRay) {
        const CVector start = local->ray.start;
        const CVector delta = local->ray.end - local->ray.start;
        const float t = model.approxRayTrace(&start, &delta);
        if (t < 0.0f || t > 1.0f || t > q.tHit) return false;
        local->updateIntersectT(t);
        SCollisionResult* r = local->nextResult();
        if (r) {
            r->setContext(q.context);
            r->point = start + delta * t;
            r->normal = CDeformableModel::intersectionNormal;
            r->context.part = CDeformableModel::intersectedPart;
            r->t = t;
        }
        q.instanceRestore(pos.get(), dirMat, *local);
        return true;
    }
    if (q.primitiveType == eCollisionPrimSphere) {
        CVector closest;
        const float d = model.approxFindDistanceToPoint(local->sphere.centre, &closest);
        const float t = d / local->sphere.radius;
        if (!(t < q.tHit) || t > 1.0f) return false;
        local->updateIntersectT(t);
        SCollisionResult* r = local->nextResult();
        if (r) {
            r->setContext(q.context);
            r->point = closest;
            r->context.part = CDeformableModel::intersectedPart;
            r->t = t;
        }
        q.instanceRestore(pos.get(), dirMat, *local);
        return true;
    }
    // Other shapes meet the boxes of the bone-bound parts in world space.
    const CDeformableModel* m = model.getModelPtr();
    if (!m) return false;
    const CXForm b = getBodyToWorldMatrix();
    bool hit = false;
    for (int part = 0; part < m->partCount; ++part) {
        const CDeformableModel::SPart& p = m->parts[part];
        if (p.bone < 0 || !model.getPartStatus(part)) continue;
        CXForm boneToBody;
        model.getBoneCanonicalToBodyMatrix(p.bone, &boneToBody);
        CVector corners[8];
        transformedCorners(p.box, boneToBody * b, corners);
        if (intersectBoxTriangles(q, corners, part, true)) hit = true;
    }
    return hit;
}

float CActorBase::getFloorHeight() {
    const CVector start = pos.get() + CVector(0.0f, 2.0f, 0.0f);
    CCollisionInfo q;
    q.setupRay(start, start - CVector(0.0f, 100.0f, 0.0f));
    q.purpose = kQueryKindFloor;
    q.ignoreActor(asActor(this));
    if (gPortalSet && gPortalSet->collisionDetection(q)) return start.y - 100.0f * q.tHit;
    return start.y - 100.0f;
}

// --- contacts, notifications and impulses --------------------------------------------

void CActorBase::standardActorODEContactNotify(void* actor, const dxJointContactGroup* group) {
    dxGeom* mine = nullptr;
    dxGeom* other = nullptr;
    bool first = false;
    if (group->geom1 && GeomGetActor(group->geom1) == actor) {
        mine = group->geom1;
        other = group->geom2;
        first = true;
    } else if (group->geom2 && GeomGetActor(group->geom2) == actor) {
        mine = group->geom2;
        other = group->geom1;
    } else {
        return;
    }
    dxBody* otherBody = other ? GeomGetBody(other) : nullptr;
    for (int i = 0; i < group->count; ++i) {
        const ContactGeom& c = group->contact(i)->contact.geom;
        SCollisionNotify n;
        n.context.geom = mine;
        n.context.entity.actor = GeomGetActor(mine);
        n.other.actor = other ? GeomGetActor(other) : nullptr;
        n.point = CVector(c.pos[0], c.pos[1], c.pos[2]);
        n.normal = CVector(c.normal[0], c.normal[1], c.normal[2]);
        if (first) n.normal = -n.normal;
        n.otherPointVelocity = CVector(0.0f, 0.0f, 0.0f);
        n.otherInvMass = 0.0f;
        if (otherBody) {
            float v[4];
            BodyGetLastPointVel(otherBody, n.point.x, n.point.y, n.point.z, v);
            n.otherPointVelocity = CVector(v[0], v[1], v[2]);
            n.otherInvMass = computeInvEffectiveMass(otherBody, n);
        }
        n.causesDamage = true;
        n.wantsResponse = false;
        if (gGameBase) gGameBase->queueCollisionNotify(n);
    }
}

bool CActorBase::collisionNotify(int count, SCollisionNotify* notifies) {
    for (int i = 0; i < count; ++i) {
        if (!notifies[i].wantsResponse) continue;
        CVector impulse;
        if (computeCollisionResponse(notifies[i], &impulse)) receiveImpulseForce(impulse, &notifies[i].point);
    }
    return convertCollisionToDamage(count, notifies);
}

bool CActorBase::computeCollisionResponse(const SCollisionNotify& n, CVector* impulse) {
    float w;
    if (dxBody* body = getODEBody(nullptr)) {
        w = computeInvEffectiveMass(body, n);
    } else {
        const float m = getMass();
        if (m <= 0.0f) return false;
        w = 1.0f / m;
    }
    const CVector v = n.otherPointVelocity - getPointVelocity(n.point);
    float s;
    CVector d;
    if (n.normal.x == 0.0f && n.normal.y == 0.0f && n.normal.z == 0.0f) {
        s = v.length();
        if (s < 0.0001f) return false;
        d = -v / s;
    } else {
        s = -(v * n.normal);
        d = n.normal;
    }
    const float j = s * (1.0f + n.restitution);
    if (j < 0.05f) return false;
    *impulse = d * (-(j / (n.otherInvMass + w)));
    return true;
}

// --- velocities and mass -------------------------------------------------------------

CVector CActorBase::getInertialVelocity() {
    if (attachParent) return attachParent->getPointVelocity(pos.get());
    if (dxBody* body = getODEBody(nullptr)) {
        const float* v = BodyGetLinearVel(body);
        return CVector(v[0], v[1], v[2]);
    }
    return CVector(0.0f, 0.0f, 0.0f);
}

CVector CActorBase::getAngularVelocity() {
    if (attachParent) return attachParent->getAngularVelocity();
    if (dxBody* body = getODEBody(nullptr)) {
        const float* v = BodyGetAngularVel(body);
        return CVector(v[0], v[1], v[2]);
    }
    return CVector(0.0f, 0.0f, 0.0f);
}

CVector CActorBase::getPointVelocity(const CVector& p) {
    return getInertialVelocity() + getAngularVelocity().crossProduct(p - pos.get());
}

float CActorBase::getMass() {
    dxBody* body = getODEBody(nullptr);
    if (!body) return 0.0f;
    Mass m;
    BodyGetMass(body, &m);
    return m.mass;
}

CVector CActorBase::getBodyCog() {
    return (boundingBox.min + boundingBox.max) * 0.5f;
}

// --- damage --------------------------------------------------------------------------

bool CActorBase::getHurt(SDamageInfo& damage) {
    if (!isEnabled() || damageFilterEvent.isEmpty()) return true;
    // The filter's frame: the actor, then the record, both as references.
    uint32_t frame[2] = {toAddr32(this), toAddr32(&damage)};
    damageFilterEvent.call(frame, static_cast<int>(sizeof(frame)), nullptr);
    return true;
}

void CActorBase::veska_getHurt(SDamageInfo* damage) {
    if (!damage) {
        VeskaVirtualMachine::nativeFunctionException("CActor::getHurt - called on a NULL object",
                                                     eProcessTickNativeException);
        return;
    }
    damage->attackId = SDamageInfo::getNextAttackId();
    getHurt(*damage);
}

bool CActorBase::convertDamageToCollision(SDamageInfo& damage) {
    if (!damage.flag) return false;
    if (gGameBase) gGameBase->queueCollisionNotify(damage.collision);
    return true;
}
