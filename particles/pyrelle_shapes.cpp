// Emission shapes, the shape modules and the region module.

#include "particles/pyrelle_shapes.h"
#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_frame.h"

#include <cmath>

namespace {

// [0, 1)
float unitRand() {
    return static_cast<float>(inlineRand()) * (1.0f / 2147483648.0f);
}
// [-1, 1)
float signedRand() {
    return static_cast<float>(inlineRand()) * (1.0f / 1073741824.0f) - 1.0f;
}
// The clamp keeps a value that rounding has pushed just below zero from turning into NaN; such a
// value gives 0.
float sqrtNonNeg(float v) {
    return v > 0.0f ? std::sqrt(v) : 0.0f;
}
// The direction at an angle in the xy plane.
CVector directionAt(float angle) {
    float s, c;
    sinCos(s, c, angle);
    return {s, c, 0.0f};
}

} // namespace

// Returns null for a type with no class here, so a caller can test a type without stopping the
// program. The caller owns the new shape.
CPyrelleShape* CPyrelleShape::createNewShapeChecked(int type) {
    switch (type) {
    case ePylShapeInfiniteVolume:
        return new CPyrelleInfiniteVolume;
    case ePylShapePoint:
        return new CPyrellePoint;
    case ePylShapeSphere:
        return new CPyrelleSphere;
    case ePylShapeBox:
        return new CPyrelleBox;
    case ePylShapeCylinder:
        return new CPyrelleCylinder;
    case ePylShapeDisk:
        return new CPyrelleDisk;
    case ePylShapeCone:
        return new CPyrelleCone;
    default:
        return nullptr;
    }
}

// A shape type this program does not know stops it.
CPyrelleShape* CPyrelleShape::createNewShape(int type) {
    CPyrelleShape* shape = createNewShapeChecked(type);
    if (!shape) GTFO("Unknown Pyrelle shape type");
    return shape;
}

// Equal slices of a sphere's height have equal surface area, so a uniform z with a uniform angle
// spreads directions evenly. With z = 0.6 the circle at that height has radius 0.8.
CVector pylRandomDirectionVector() {
    const float z = signedRand();
    const float phi = k2Pi * unitRand();
    const float r = sqrtNonNeg(1.0f - z * z);
    return {r * std::cos(phi), r * std::sin(phi), z};
}

// Draws points in the enclosing cube until one falls inside the sphere. A try succeeds about 52
// times in 100, so all 11 fail only about 3 times in 10,000, and the cap bounds the cost.
CVector pylRandomPointInUnitSphere() {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (int i = 0; i < 11; ++i) {
        x = signedRand();
        y = signedRand();
        z = signedRand();
        if (x * x + y * y + z * z <= 1.0f) return {x, y, z};
    }
    // The last failed draw is reused instead of drawing again: x becomes the cosine from the z
    // axis, y the angle around it and z the distance from the centre. For z = -0.5, k is 1 -
    // sqrt(0.25) = 0.5. The result stays within the unit sphere but crowds towards its centre.
    const float c = x;
    const float angle = kPi * y + kPi;
    const float k = 1.0f - sqrtNonNeg(0.5f * z + 0.5f);
    const float side = sqrtNonNeg(1.0f - c * c);
    return {side * k * std::cos(angle), side * k * std::sin(angle), c * k};
}

// Derived shapes call this before reading their own fields, so these two come first in the text.
// Reading stops at the first failure, and fields already read keep their new values.
bool CPyrelleShape::readText(CReader& reader, String& error) {
    return reader.read_bool("surfaceOnly", &surfaceOnly, error) &&
           reader.read_float("thickness", &thickness, error);
}

void CPyrelleInfiniteVolume::getPointAndNormal(CVector* point, CVector* normal) {
    *point = CVector(0, 0, 0);
    *normal = pylRandomDirectionVector();
}

void CPyrellePoint::getPointAndNormal(CVector* point, CVector* normal) {
    *point = CVector(0, 0, 0);
    *normal = pylRandomDirectionVector();
}

// ---------------------------------------------------------------------------
// Sphere

bool CPyrelleSphere::readText(CReader& reader, String& error) {
    return CPyrelleShape::readText(reader, error) && reader.read_float("radius", &radius, error) &&
           reader.read_bool("hemisphere", &hemisphere, error);
}

CVector CPyrelleSphere::getPoint() {
    CVector p;
    if (surfaceOnly) {
        const CVector dir = pylRandomDirectionVector();
        // Thickness reaches to both sides of the radius: radius 10 and thickness 2 give distances
        // from 8 to 12.
        p = dir * (radius + thickness * signedRand());
    } else {
        p = pylRandomPointInUnitSphere() * radius;
    }
    // Folding the lower half upwards keeps the spread even and needs no further draws.
    if (hemisphere && p.y < 0.0f) p.y = -p.y;
    return p;
}

void CPyrelleSphere::getPointAndNormal(CVector* point, CVector* normal) {
    if (surfaceOnly) {
        CVector n = pylRandomDirectionVector();
        if (hemisphere && n.y < 0.0f) n.y = -n.y;
        *normal = n;
        *point = n * (radius + thickness * signedRand());
        return;
    }
    // This volume sampling differs from getPoint: the cube and the signed square pull x and y
    // towards zero, and each later axis is limited to the room the earlier ones leave. With sx =
    // 0.5 and sy = -0.5, x is 0.125, y about -0.248, and z can reach about 0.96 either way.
    const float sx = signedRand();
    const float x = sx * sx * sx;
    const float sy = signedRand();
    float y = sy * std::fabs(sy) * sqrtNonNeg(1.0f - x * x);
    const float z = signedRand() * sqrtNonNeg(1.0f - x * x - y * y);
    if (hemisphere && y < 0.0f) y = -y;
    const CVector v(x, y, z);
    // The normal is taken before the radius is applied, so it points outwards even for a radius of
    // zero. Only a draw at the exact centre needs the fixed normal.
    const float len = std::sqrt(v * v);
    *normal = len > 0.0f ? v * (1.0f / len) : CVector(0, 1, 0);
    *point = v * radius;
}

// Tests the solid ball, or its upper half, whatever surfaceOnly and thickness say. Points on the
// boundary count as inside.
bool CPyrelleSphere::containsPoint(const CVector& p) {
    if (hemisphere && p.y < 0.0f) return false;
    return p * p <= radius * radius;
}

// ---------------------------------------------------------------------------
// Box

bool CPyrelleBox::readText(CReader& reader, String& error) {
    return CPyrelleShape::readText(reader, error) && reader.read_CVector("size", &size, error) &&
           reader.read_bool("oneDirectionNormals", &oneDirectionNormals, error);
}

CVector CPyrelleBox::getPoint() {
    if (!surfaceOnly) {
        // Separate statements fix the order of the draws; C++ leaves the order open for calls made
        // inside constructor arguments.
        const float z = signedRand();
        const float y = signedRand();
        const float x = signedRand();
        return CVector(x * size.x, y * size.y, z * size.z) * 0.5f;
    }
    // The surface branch works in doubled coordinates, as size holds full edge lengths, and the
    // return halves them. With size.x = 10 and thickness 1, an x face lies between 4 and 6 from
    // the centre.
    const float a = signedRand();
    const float b = signedRand();
    // A zero thickness skips a draw, so the random sequence then advances by one number less.
    const float t = thickness != 0.0f ? 2.0f * thickness * signedRand() : 0.0f;
    // The faces are equally likely whatever their area, so the small faces of a flat box get
    // denser points than the large ones.
    const int face = inlineRand() % 6;
    CVector p;
    switch (face) {
    case 0:
    case 1:
        p = CVector(size.x + t, a * (size.y + thickness), b * (size.z + thickness));
        if (face == 1) p.x = -p.x;
        break;
    case 2:
    case 3:
        p = CVector(a * (size.x + thickness), size.y + t, b * (size.z + thickness));
        if (face == 3) p.y = -p.y;
        break;
    default:
        p = CVector(a * (size.x + thickness), b * (size.y + thickness), size.z + t);
        if (face == 5) p.z = -p.z;
        break;
    }
    return p * 0.5f;
}

void CPyrelleBox::getPointAndNormal(CVector* point, CVector* normal) {
    const CVector p = getPoint();
    *point = p;
    if (oneDirectionNormals) {
        *normal = CVector(0, 0, 1);
        return;
    }
    // The normal follows the axis with the largest coordinate: (2, -3, 1) gives (0, -1, 0).
    const float ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
    // Ties go to the later axis.
    if (ax > ay && ax > az)
        *normal = CVector(p.x > 0.0f ? 1.0f : -1.0f, 0, 0);
    else if (ay > az)
        *normal = CVector(0, p.y > 0.0f ? 1.0f : -1.0f, 0);
    else
        *normal = CVector(0, 0, p.z > 0.0f ? 1.0f : -1.0f);
}

bool CPyrelleBox::containsPoint(const CVector& p) {
    // Doubling the point lets it be compared with full edge lengths: x = 4 is tested as 8 against
    // size.x.
    return isBetween(2.0f * p.x, size.x) && isBetween(2.0f * p.y, size.y) && isBetween(2.0f * p.z, size.z);
}

// ---------------------------------------------------------------------------
// Cylinder

namespace {

// The cylinder's sampling, shared by the cone where it has no slope or no
// room to sample.
void randomPointAndNormalInCylinder(float radius, float height, bool surfaceOnly, float thickness,
                                    CVector* point, CVector* normal) {
    const CVector dir = directionAt(k2Pi * unitRand());
    // The square root spreads points evenly over the area: a draw of 0.25 lands at half the
    // radius. On the surface, thickness is the full width of the wall, so radius 10 and thickness
    // 2 give 9 to 11.
    const float r = surfaceOnly ? radius + thickness * (unitRand() - 0.5f) : radius * std::sqrt(unitRand());
    // The normal may be null, the point may not. Normals point straight out from the axis, also
    // for points inside the volume.
    if (normal) *normal = dir;
    *point = CVector(dir.x * r, dir.y * r, height * (unitRand() - 0.5f));
}

} // namespace

bool CPyrelleCylinder::readText(CReader& reader, String& error) {
    return CPyrelleShape::readText(reader, error) && reader.read_float("radius", &radius, error) &&
           reader.read_float("height", &height, error);
}

CVector CPyrelleCylinder::getPoint() {
    CVector p, n;
    getPointAndNormal(&p, &n);
    return p;
}

void CPyrelleCylinder::getPointAndNormal(CVector* point, CVector* normal) {
    randomPointAndNormalInCylinder(radius, height, surfaceOnly, thickness, point, normal);
}

bool CPyrelleCylinder::containsPoint(const CVector& p) {
    return std::fabs(p.z) <= height * 0.5f && p.x * p.x + p.y * p.y <= radius * radius;
}

// ---------------------------------------------------------------------------
// Disk

bool CPyrelleDisk::readText(CReader& reader, String& error) {
    return CPyrelleShape::readText(reader, error) && reader.read_float("radius", &radius, error) &&
           reader.read_bool("twoSided", &twoSided, error) &&
           reader.read_bool("ringNormals", &ringNormals, error);
}

// Thickness acts twice: as the full width of the ring when surfaceOnly is set, and always as the
// reach above and below the plane. Radius 10 and thickness 2 give a ring from 9 to 11 with z from
// -2 to 2.
CVector CPyrelleDisk::getPoint() {
    const CVector dir = directionAt(k2Pi * unitRand());
    const float r = surfaceOnly ? radius + thickness * (unitRand() - 0.5f) : radius * std::sqrt(unitRand());
    return {dir.x * r, dir.y * r, fRand(-thickness, thickness)};
}

void CPyrelleDisk::getPointAndNormal(CVector* point, CVector* normal) {
    const CVector dir = directionAt(k2Pi * unitRand());
    // ringNormals takes precedence over twoSided.
    if (ringNormals) {
        // Turns the normal in the plane through the z axis and the point's direction: b = 0 gives
        // straight up, a quarter turn gives straight outwards. Its length stays 1.
        const float b = k2Pi * unitRand();
        *normal = CVector(std::sin(b) * dir.x, std::sin(b) * dir.y, std::cos(b));
    } else if (twoSided) {
        *normal = CVector(0, 0, unitRand() < 0.5f ? 1.0f : -1.0f);
    } else {
        *normal = CVector(0, 0, 1);
    }
    const float r = surfaceOnly ? radius + thickness * (unitRand() - 0.5f) : radius * std::sqrt(unitRand());
    *point = CVector(dir.x * r, dir.y * r, fRand(-thickness, thickness));
}

// ---------------------------------------------------------------------------
// Cone

bool CPyrelleCone::readText(CReader& reader, String& error) {
    return CPyrelleShape::readText(reader, error) && reader.read_float("radius1", &radius1, error) &&
           reader.read_float("radius2", &radius2, error) && reader.read_float("height", &height, error);
}

CVector CPyrelleCone::getPoint() {
    CVector p, n;
    getPointAndNormal(&p, &n);
    return p;
}

void CPyrelleCone::getPointAndNormal(CVector* point, CVector* normal) {
    const float d = radius2 - radius1;
    const float h = height;
    // Equal radii would make the later division by d a division by zero. A flat cone is sampled
    // with radius1 alone.
    if (d == 0.0f || h == 0.0f) {
        randomPointAndNormalInCylinder(radius1, h, surfaceOnly, thickness, point, normal);
        return;
    }
    const float len = std::sqrt(h * h + d * d);
    // These make the normal perpendicular to the slope. With radius1 = 4, radius2 = 1 and height
    // 4, d is -3 and len 5, giving 0.8 outwards and 0.6 upwards.
    const float radial = h / len, zPart = -d / len;
    if (surfaceOnly) {
        // The slope's area grows with the square of the radius, so the squares are interpolated.
        // For radii 4 and 1, a draw of 0.5 gives r of about 2.92 and t of about 0.36, nearer the
        // wide end at the bottom. Thickness plays no part here.
        const float r = sqrtNonNeg(radius1 * radius1 + unitRand() * (radius2 * radius2 - radius1 * radius1));
        const CVector dir = directionAt(k2Pi * unitRand());
        const float t = (r - radius1) / d;
        *point = CVector(dir.x * r, dir.y * r, h * (t - 0.5f));
        *normal = CVector(dir.x * radial, dir.y * radial, zPart);
        return;
    }
    const float big = radius1 > radius2 ? radius1 : radius2;
    // Draws a squared radius and a height in the enclosing cylinder and keeps the pair if it lies
    // within the cone at that height. With radii that are not negative, at least about one try in
    // three succeeds.
    for (int i = 0; i < 100; ++i) {
        const float q = big * big * unitRand();
        const float t = unitRand();
        const float rt = radius1 + t * d;
        if (q <= rt * rt) {
            const CVector dir = directionAt(k2Pi * unitRand());
            const float r = std::sqrt(q);
            *point = CVector(dir.x * r, dir.y * r, h * (t - 0.5f));
            *normal = CVector(dir.x * radial, dir.y * radial, zPart);
            return;
        }
    }
    // The narrower radius keeps this last resort inside the cone.
    randomPointAndNormalInCylinder(radius1 < radius2 ? radius1 : radius2, h, surfaceOnly, thickness, point,
                                   normal);
}

bool CPyrelleCone::containsPoint(const CVector& p) {
    if (height <= 0.0f) return false;
    // The fraction of the height runs from 0 at radius1, the bottom, to 1 at radius2. With height
    // 4 and radii 4 and 1, z = 1 gives t = 0.75 and r = 1.75.
    const float t = (height * 0.5f + p.z) / height;
    if (!isBetween(0.0f, t, 1.0f)) return false;
    const float r = radius1 + t * (radius2 - radius1);
    // Without this test a negative radius would pass once squared.
    if (!(r > 0.0f)) return false;
    return p.x * p.x + p.y * p.y <= r * r;
}

// ---------------------------------------------------------------------------
// Shape and region modules

CShapeModule::CShapeModule(CPyrelleShape* ownShape) : CPyrelleModule(2), moduleShape(ownShape) {}

// The module owns the shape handed to its constructor, so that shape must come from new and not be
// shared.
CShapeModule::~CShapeModule() {
    delete moduleShape;
}

int CShapeModule::getMemorySizeInBytes() const {
    // moduleShape is used without a test here and in the methods below, so it must not be null.
    int bytes = static_cast<int>(sizeof(*this)) + moduleShape->getMemorySizeInBytes();
    if (shape) bytes += shape->getMemorySizeInBytes();
    return bytes;
}

bool CShapeModule::readText(CReader& reader, String& error) {
    return CPyrelleModule::readText(reader, error) && moduleShape->readText(reader, error);
}

// The shapes test points around their own origin, so p is first taken into this module's frame.
// Without an effect instance the world frame is used.
bool CShapeModule::containsPoint(CEffectInstance* instance, const CVector& p) {
    const SPylFrameInstance* frameInstance =
        instance ? instance->getFrameInstance(this) : gPylWorldFrameInstance;
    return moduleShape->containsPoint(p * frameInstance->parentToLocal);
}

CSphereShapeModule::CSphereShapeModule() : CShapeModule(new CPyrelleSphere) {}
CBoxShapeModule::CBoxShapeModule() : CShapeModule(new CPyrelleBox) {}
CCylinderShapeModule::CCylinderShapeModule() : CShapeModule(new CPyrelleCylinder) {}
CConeShapeModule::CConeShapeModule() : CShapeModule(new CPyrelleCone) {}

int CPyrelleRegion::getMemorySizeInBytes() const {
    return static_cast<int>(sizeof(*this)) + (shape ? shape->getMemorySizeInBytes() : 0);
}

// The region is the union of its shape children. Other children are skipped, and the type test
// must come before the cast. A region without shapes contains nothing.
bool CPyrelleRegion::containsPoint(CEffectInstance* instance, const CVector& p) {
    for (int i = 0; i < childCount; ++i)
        if (pylModuleIsShape(children[i]->getType()) &&
            static_cast<CShapeModule*>(children[i])->containsPoint(instance, p))
            return true;
    return false;
}
