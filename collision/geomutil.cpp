// Contact points of touching features (segment against segment, triangle
// against triangle, the crossing of a line with a tube), and the physics geoms
// that actors build from their models.

#include "collision/geomutil.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "core/run.h"
#include "render/collision_mesh.h"
#include "render/model.h"

void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b) {
    const CVector& da = a.direction;
    const CVector& db = b.direction;
    const CVector c = da.crossProduct(db);
    if (c.lengthSq() > kCollideFltEpsilon * da.lengthSq() * db.lengthSq())
        contactSgPln(list, a, b, c.x, c.y, c.z);
    else
        contactColinearSgSg(list, a, b);
}

void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, float cx, float cy,
                  float cz) {
    CVector c(cx, cy, cz);
    const CVector m = c.crossProduct(a.direction);
    const float k = m * b.direction;
    if (std::fabs(k) < kCollideFltEpsilon) {
        // Too short to place the point: no contact rather than an unwritten one.
        list.count = 0;
        return;
    }
    list.count = 1;
    collide_Normalize(c);
    list.normal[0] = c;
    const float tau = (m * a.origin - m * b.origin) / k;
    list.point[0] = b.origin + b.direction * tau;
}

void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b) {
    list.count = 2;
    list.point[0] = a.origin;
    list.point[1] = a.origin + a.direction;
    list.normal[0].zero();
    list.normal[1].zero();
    const CVector& db = b.direction;
    const float k = db * b.origin;
    clipPolyPln(list, &db.x, k);
    if (list.count == 0) return;
    const CVector back = -db;
    clipPolyPln(list, &back.x, -(k + db * db));
}

void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b) {
    const CVector na = a.normal(), nb = b.normal();
    if (na.crossProduct(nb).lengthSq() < kCollideFltEpsilon * na.lengthSq() * nb.lengthSq()) {
        list.count = 3;
        list.point[0] = b.V0;
        list.point[1] = b.V1;
        list.point[2] = b.V2;
        list.normal[0] = list.normal[1] = list.normal[2] = nb;
        clipTri(list, a);
        return;
    }
    contactNonCoplanarTriTri(list, a, b);
}

void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b) {
    const CVector na = a.normal();
    const CVector* V[3] = {&b.V0, &b.V1, &b.V2};
    const float d[3] = {na * b.V0, na * b.V1, na * b.V2};
    const float P = na * a.V0;
    // b's vertices ordered low, mid, high along na, with fixed tie rules.
    int o[3];
    if (d[0] <= d[1]) {
        if (d[1] <= d[2])
            o[0] = 0, o[1] = 1, o[2] = 2;
        else if (d[0] <= d[2])
            o[0] = 0, o[1] = 2, o[2] = 1;
        else
            o[0] = 2, o[1] = 0, o[2] = 1;
    } else {
        if (d[2] <= d[1])
            o[0] = 2, o[1] = 1, o[2] = 0;
        else if (d[2] <= d[0])
            o[0] = 1, o[1] = 2, o[2] = 0;
        else
            o[0] = 1, o[1] = 0, o[2] = 2;
    }
    // The vertex alone on its side of a's plane; exact comparisons on purpose.
    int lone;
    if (P == d[o[0]]) {
        if (P == d[o[1]]) {
            lone = 2;
        } else {
            list.count = 1;
            list.point[0] = *V[o[0]];
            list.normal[0] = -na;
            return;
        }
    } else if (P == d[o[2]]) {
        if (P == d[o[1]]) {
            lone = 0;
        } else {
            list.count = 1;
            list.point[0] = *V[o[2]];
            list.normal[0] = -na;
            return;
        }
    } else {
        lone = d[o[1]] < P ? 2 : 0;
    }
    const int iA = o[(lone + 2) % 3], iB = o[(lone + 1) % 3], iZ = o[lone];
    const CVector &A = *V[iA], &B = *V[iB], &Z = *V[iZ];
    const float dA = d[iA], dB = d[iB], dZ = d[iZ];
    list.count = 2;
    list.point[0] = A + (Z - A) * ((P - dA) / (dZ - dA));
    list.point[1] = Z + (B - Z) * ((P - dZ) / (dB - dZ));
    list.normal[0] = list.normal[1] = b.normal();
    clipTri(list, a);
}

bool contactTubeLn(const SCollisionTube& tube, float extra, const float* p, const float* d, float& t0,
                   float& t1) {
    if (tube.halfLength <= 1.1920929e-6f || extra < 0.0f) return false;
    const float R = tube.radius + extra;
    const CVector D(d[0], d[1], d[2]);
    const CVector& ax = tube.axis;
    const CVector dp = D - ax * (D * ax);
    const float A = dp * dp;
    if (A <= kCollideFltEpsilon) return false;
    const CVector w = CVector(p[0], p[1], p[2]) - tube.p0;
    const CVector wp = w - ax * (w * ax);
    const float B = wp * dp;
    const float C = wp * wp - R * R;
    const float disc = 4.0f * (B * B - A * C);
    if (disc < 0.0f) return false;
    const float s = std::sqrt(disc);
    t0 = (s - 2.0f * B) / (2.0f * A);
    if (s < kCollideFltEpsilon) {
        t1 = -kCollideFltMax;
        return true;
    }
    const float other = (-2.0f * B - s) / (2.0f * A);
    t1 = t0;
    t0 = other;
    return true;
}

// --- physics geoms from a model ------------------------------------------------------------

void matrixToOdeRotation(const CMatrix& m, float out[12]) {
    const float r[12] = {m.m0, m.m1, m.m2, 0.0f, m.m3, m.m4, m.m5, 0.0f, m.m6, m.m7, m.m8, 0.0f};
    for (int i = 0; i < 12; ++i) out[i] = r[i];
}

CMatrix odeRotationToMatrix(const float* r) {
    return CMatrix{r[0], r[1], r[2], r[4], r[5], r[6], r[8], r[9], r[10]};
}

namespace {

void setError(char* err, const char* text) {
    if (err) std::snprintf(err, kGeomErrorSize, "%s", text);
}

bool isIdentityWithin(const CMatrix& m, float tolerance) {
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float v[9] = {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7, m.m8};
    for (int i = 0; i < 9; ++i)
        if (std::fabs(v[i] - id[i]) > tolerance) return false;
    return true;
}

} // namespace

void SGeomInfo::setDefaults() {
    *this = SGeomInfo{};
}

dxGeom* SGeomInfo::createGeom(dxSpace* space, int category, int collide, char* err) const {
    const float lo = 0.1f, hi = 99999.9f;
    if (size.x < lo || size.x > hi || size.y < lo || size.y > hi || size.z < lo || size.z > hi) {
        if (err) std::snprintf(err, kGeomErrorSize, "Invalid size: %g,%g,%g", size.x, size.y, size.z);
        return nullptr;
    }
    dxGeom* g = nullptr;
    switch (kind) {
    case eGeomTypeSphere:
        g = CreateSphere(space, 0.5f * size.x + kMargin);
        break;
    case eGeomTypeCapsule: {
        const float radius = 0.5f * size.x + kMargin;
        const float length = kMargin + size.z - size.x;
        if (radius < 0.1f || length < 0.1f) {
            if (err)
                std::snprintf(err, kGeomErrorSize, "Invalid bounding box for capsule: X:%f Y:%f Z:%f", size.x,
                              size.y, size.z);
            return nullptr;
        }
        g = CreateCapsule(space, radius, length);
        break;
    }
    case eGeomTypeCylinder:
        g = CreateCylinder(space, 0.5f * size.x + kMargin, kMargin + size.y);
        break;
    case eGeomTypeConvex:
        setError(err, "Convex geoms are not supported");
        return nullptr;
    default:
        g = CreateBox(space, kMargin + size.x, kMargin + size.y, kMargin + size.z);
        break;
    }
    GeomSetMaterial(g, static_cast<EGeomMaterial>(material));
    GeomSetGroundType(g, groundType);
    GeomSetCategoryBits(g, static_cast<unsigned>(category));
    GeomSetCollideBits(g, static_cast<unsigned>(collide));
    return g;
}

void SGeomInfo::createTransform(dxGeom* geom) const {
    float pos[3] = {centre.x, centre.y, centre.z};
    float r[12];
    matrixToOdeRotation(rotation, r);
    GeomCreateTransform(geom, pos, r);
}

void SGeomInfo::getMass(Mass* mass, float density) const {
    switch (kind) {
    case eGeomTypeSphere:
        MassSetSphere(mass, density, 0.5f * size.x);
        break;
    case eGeomTypeCapsule:
        MassSetCapsule(mass, density, 3, 0.5f * size.x, size.z - size.x);
        break;
    case eGeomTypeCylinder:
        MassSetCylinder(mass, density, 2, 0.5f * size.x, size.y);
        break;
    default:
        MassSetBox(mass, density, size.x, size.y, size.z);
        break;
    }
    float r[12];
    matrixToOdeRotation(rotation, r);
    MassRotate(mass, r);
    MassTranslate(mass, centre.x, centre.y, centre.z);
}

void CGeomContainer::freeMemory() {
    if (singleGeom) GeomDestroy(singleGeom);
    singleGeom = nullptr;
    for (int i = 0; i < geomCount; ++i)
        if (geoms[i]) GeomDestroy(geoms[i]);
    delete[] geoms;
    delete[] sizes;
    geoms = nullptr;
    sizes = nullptr;
    geomCount = 0;
}

void CGeomContainer::allocMemory(int count) {
    geoms = new (std::nothrow) dxGeom*[count]();
    sizes = new (std::nothrow) CVector[count]();
    if (!geoms || !sizes) GTFO("CGeomContainer::setup - Out of memory");
    geomCount = count;
}

bool CGeomContainer::setup(CModelInstance* model, dxBody* body, float mass, EGeomType type,
                           const CBoundingBox3D& box, int category, int collide, CVector* centre, char* err) {
    return setup(model ? model->getModelPtr() : nullptr, body, mass, type, box, category, collide, centre,
                 err);
}

bool CGeomContainer::setup(const CModel* model, dxBody* body, float mass, EGeomType type,
                           const CBoundingBox3D& box, int category, int collide, CVector* centre, char* err) {
    freeMemory();
    if (centre) centre->zero();
    SGeomInfo info;
    switch (type) {
    case eGeomTypeBox:
    case eGeomTypeSphere:
    case eGeomTypeCapsule:
    case eGeomTypeCylinder:
        info.kind = type;
        info.size = box.size();
        info.centre = box.center();
        return setup(1, &info, body, mass, category, collide, centre, err);
    case eGeomTypeFirstCollisionPart: {
        // A box around the part stands in for its convex hull until convex
        // geoms are built from models.
        const CCollisionMesh* part =
            model && model->collisionPartCount > 0 ? model->getCollisionPartByIndex(0) : nullptr;
        if (!part) {
            setError(err, "ODE Mesh - No Collision Parts in Model");
            return false;
        }
        info.kind = eGeomTypeBox;
        info.size = part->bbox.size();
        info.centre = part->bbox.center();
        return setup(1, &info, body, mass, category, collide, centre, err);
    }
    case eGeomTypeCollisionParts:
    case eGeomTypeConvex:
        if (err)
            std::snprintf(
                err, kGeomErrorSize,
                "CGeomContainer::setup - geom type %d (geoms from collision parts) is not supported",
                static_cast<int>(type));
        return false;
    default:
        return true;
    }
}

bool CGeomContainer::setup(int count, const SGeomInfo* infos, dxBody* body, float mass, int category,
                           int collide, CVector* centre, char* err) {
    freeMemory();
    if (centre) centre->zero();
    if (count < 1) {
        setError(err, "Must have at least one geom");
        return false;
    }
    dxSpace* space = gPhysics ? gPhysics->space : nullptr;
    Mass total;
    CVector c(0.0f, 0.0f, 0.0f);
    if (count == 1 && isIdentityWithin(infos[0].rotation, 0.001f)) {
        singleGeom = infos[0].createGeom(space, category, collide, err);
        if (!singleGeom) return false;
        infos[0].getMass(&total, 1.0f);
        if (body) GeomSetBody(singleGeom, body);
        c = infos[0].centre;
        singleSize = infos[0].size;
    } else {
        allocMemory(count);
        MassSetZero(&total);
        for (int i = 0; i < count; ++i) {
            dxGeom* g = infos[i].createGeom(space, category, collide, err);
            if (!g) {
                freeMemory();
                return false;
            }
            geoms[i] = g;
            infos[i].createTransform(g);
            if (body) GeomSetBody(g, body);
            Mass m;
            infos[i].getMass(&m, 1.0f);
            MassAdd(&total, &m);
            sizes[i] = infos[i].size;
        }
        c = CVector(total.c[0], total.c[1], total.c[2]);
        for (int i = 0; i < count; ++i) {
            const float* p = GeomGetTransformPosition(geoms[i]);
            GeomSetTransformPosition(geoms[i], p[0] - c.x, p[1] - c.y, p[2] - c.z);
        }
    }
    if (centre) *centre = c;
    if (body) {
        MassTranslate(&total, -total.c[0], -total.c[1], -total.c[2]);
        MassAdjust(&total, mass);
        BodySetMass(body, &total);
    }
    return true;
}

void CGeomContainer::setActor(CActor* actor) {
    forEachGeom([&](dxGeom* g) { GeomSetActor(g, actor); });
}
void CGeomContainer::setGroundType(int groundType) {
    forEachGeom([&](dxGeom* g) { GeomSetGroundType(g, groundType); });
}
void CGeomContainer::setMaterial(EGeomMaterial material) {
    forEachGeom([&](dxGeom* g) { GeomSetMaterial(g, material); });
}
void CGeomContainer::enable() {
    forEachGeom([](dxGeom* g) { GeomEnable(g); });
}
void CGeomContainer::disable() {
    forEachGeom([](dxGeom* g) { GeomDisable(g); });
}
void CGeomContainer::setPosition(const CVector& p) {
    forEachGeom([&](dxGeom* g) { GeomSetPosition(g, p.x, p.y, p.z); });
}
void CGeomContainer::setRotation(const CMatrix& m) {
    float r[12];
    matrixToOdeRotation(m, r);
    forEachGeom([&](dxGeom* g) { GeomSetRotation(g, r); });
}
void CGeomContainer::setBody(dxBody* body) {
    forEachGeom([&](dxGeom* g) { GeomSetBody(g, body); });
}
void CGeomContainer::setNotifyContext(void* context) {
    forEachGeom([&](dxGeom* g) { GeomSetNotifyContext(g, context); });
}
void CGeomContainer::setNotifyContactCallback(void (*callback)(void*, const dxJointContactGroup*)) {
    forEachGeom([&](dxGeom* g) { GeomSetNotifyContactCallback(g, callback); });
}
void CGeomContainer::setCollideFilterCallback(bool (*callback)(void*, dxGeom*, dxGeom*)) {
    forEachGeom([&](dxGeom* g) { GeomSetCollideFilterCallback(g, callback); });
}
void CGeomContainer::setCollideBits(unsigned bits) {
    forEachGeom([&](dxGeom* g) { GeomSetCollideBits(g, bits); });
}

int CGeomContainer::getSizeInBytes() const {
    int bytes = static_cast<int>(sizeof(*this));
    if (singleGeom) bytes += GeomGetSizeInBytes(singleGeom);
    for (int i = 0; i < geomCount; ++i) bytes += GeomGetSizeInBytes(geoms[i]);
    return bytes;
}

bool CGeomContainer::collideWithMe(CCollisionInfo& info) {
    const int32_t savedPart = info.context.part;
    const int32_t savedGround = info.context.groundType;
    bool hit = false;
    for (int i = 0; i < getGeomCount(); ++i) {
        dxGeom* g = getGeom(i);
        const CVector& s = singleGeom ? singleSize : sizes[i];
        const CBoundingBox3D local{s * -0.5f, s * 0.5f};
        info.context.part = i;
        info.context.groundType = GeomGetGroundType(g);
        if (collideGeom(g, GeomGetPosition(g), GeomGetRotation(g), info, local)) {
            hit = true;
            if (info.stopAtFirstHit) break;
        }
    }
    info.context.part = savedPart;
    info.context.groundType = savedGround;
    return hit;
}

bool CGeomContainer::collideGeom(dxGeom*, const float* pos, const float* rot, CCollisionInfo& info,
                                 const CBoundingBox3D& localBox) {
    const CVector p(pos[0], pos[1], pos[2]);
    const CMatrix m = odeRotationToMatrix(rot);
    CScratchQuery local;
    info.instance(p, m, local.get());
    if (!local->intersectBox(localBox)) return false;
    info.instanceRestore(p, m, *local);
    return true;
}
