// Physics geoms from a model: the description of one geom, measured from a
// named collision part or a bounding box, and the container through which an
// actor sets up, places, enables and queries all the geoms of its body at once.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "physics/collision_kernel.h"

class CActor;
class CCollisionInfo;
class CCollisionMesh;
class CInStream;
class CModel;
class CModelInstance;
class dxSpace;
struct dxBody;
struct Mass;

// How CGeomContainer::setup builds the geoms: 1 to 4 one shape sized from a
// bounding box, 5 one geom per named collision part, 6 a convex geom from the
// only collision part, 7 a shape from the first collision part; 0 none.
enum EGeomType : int32_t {
    eGeomTypeNone = 0,
    eGeomTypeBox = 1,
    eGeomTypeSphere = 2,
    eGeomTypeCapsule = 3,
    eGeomTypeCylinder = 4,
    eGeomTypeCollisionParts = 5,
    eGeomTypeConvex = 6,
    eGeomTypeFirstCollisionPart = 7,
};

// The size of the message buffers that geom set-up writes into.
constexpr int kGeomErrorSize = 256;

// The rigid-body layer's 3 x 4 rotation rows and the engine's matrix.
void matrixToOdeRotation(const CMatrix& m, float out[12]);
CMatrix odeRotationToMatrix(const float* r);

// Whether the closed triangle mesh (three floats a vertex) is convex within a
// tolerance growing with its extent; false with the offending vertex in err.
bool validConvexHull(const float* vertices, int vertexCount, const unsigned short* indices, int triCount,
                     char* err);

// One geom: its shape, where it sits in the body's model space and its surface.
struct SGeomInfo {
    // Every geom is made this much larger (feet) than measured.
    static constexpr float kMargin = 0.025f;
    // The stored description: kind, centre, size, the rotation row by row,
    // ground type and material, little-endian.
    static constexpr int kBinarySize = 72;

    void setDefaults();
    // Shape and surface from a collision part's name ("lid_BOX", "wheel.cylinder_slick");
    // false, changing nothing, when the name carries no shape.
    bool analyzePartName(const char* name);
    // analyzeMesh of the part; on success the geom takes the part's ground type.
    bool analyzeCollisionMesh(const CCollisionMesh* mesh, char* err);
    // centre, size and rotation of the current kind from the mesh (vertices
    // `stride` bytes apart, three indices a triangle); false with a message.
    // A convex description keeps pointing at the mesh's arrays.
    bool analyzeMesh(const float* vertices, int vertexCount, int stride, const unsigned short* indices,
                     int triCount, char* err);
    // The stored description; false, leaving the defaults, when fewer than
    // kBinarySize bytes remain.
    bool loadBinary(CInStream& in);
    // The geom in the space, or null with a message in err.
    dxGeom* createGeom(dxSpace* space, int category, int collide, char* err) const;
    // Wraps the geom in a transform placed at centre with rotation.
    void createTransform(dxGeom* geom) const;
    // The mass of the shape at its place, without the margin.
    void getMass(Mass* mass, float density) const;

    int32_t kind = eGeomTypeNone; // 1 box, 2 sphere, 3 capsule, 4 cylinder, 6 convex
    CVector centre{0.0f, 0.0f, 0.0f};
    CVector size{0.0f, 0.0f, 0.0f}; // full extents; the diameter in x for round shapes
    CMatrix rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t groundType = 0;
    int32_t material = eGeomMaterialDefault;
    // Convex only: the part's vertices (three floats each) and triangles.
    int32_t vertexCount = 0;
    const float* vertices = nullptr;
    int32_t triCount = 0;
    const uint16_t* indices = nullptr;
};

// The geoms of one body: one unrotated geom carried at the body's origin
// (single mode), or a list of transform-wrapped geoms (list mode).
class CGeomContainer {
public:
    CGeomContainer() = default;
    ~CGeomContainer() { freeMemory(); }
    CGeomContainer(const CGeomContainer&) = delete;
    CGeomContainer& operator=(const CGeomContainer&) = delete;

    // Destroys every geom and frees the list.
    void freeMemory();
    // Cleared list arrays for count geoms; fatal when out of memory.
    void allocMemory(int count);

    // Builds the geoms of the given kind from the model and the box; centre
    // receives where the body's origin lies in the model's space (its centre
    // of mass). False with a message in err.
    bool setup(const CModel* model, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& box,
               int category, int collide, CVector* centre, char* err);
    bool setup(CModelInstance* model, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& box,
               int category, int collide, CVector* centre, char* err);
    // Builds one geom per description; the body gets the given total mass.
    bool setup(int count, const SGeomInfo* infos, dxBody* body, float mass, int category, int collide,
               CVector* centre, char* err);

    // Applied to the single geom, or else to every geom of the list.
    void setActor(CActor* actor);
    void setGroundType(int groundType);
    void setMaterial(EGeomMaterial material);
    void enable();
    void disable();
    void setPosition(const CVector& p);
    void setRotation(const CMatrix& m);
    void setBody(dxBody* body);
    void setNotifyContext(void* context);
    void setNotifyContactCallback(void (*callback)(void*, const dxJointContactGroup*));
    void setCollideFilterCallback(bool (*callback)(void*, dxGeom*, dxGeom*));
    void setCollideBits(unsigned bits);

    int getSizeInBytes() const;
    // The single geom, or the list's first.
    dxGeom* getSingleGeom() const { return singleGeom ? singleGeom : (geomCount > 0 ? geoms[0] : nullptr); }
    int getGeomCount() const { return singleGeom ? 1 : geomCount; }
    // The single geom whatever i is, or the list's geom i.
    dxGeom* getGeom(int i) const { return singleGeom ? singleGeom : geoms[i]; }

    // A game query against every geom: a ray against a convex geom meets its
    // hull, everything else answers as the geom's box.
    bool collideWithMe(CCollisionInfo& info);
    static bool collideGeom(dxGeom* geom, const float* pos, const float* rot, CCollisionInfo& info,
                            const CBoundingBox3D& localBox);

    CVector singleSize{0.0f, 0.0f, 0.0f};
    dxGeom* singleGeom = nullptr;
    int32_t geomCount = 0;
    dxGeom** geoms = nullptr;
    CVector* sizes = nullptr;

private:
    // The single convex geom joins the body, which takes the hull's mass.
    void attachHull(dxBody* body, const Mass& mass, int category, int collide);

    template <typename F>
    void forEachGeom(F f) {
        if (singleGeom) {
            f(singleGeom);
            return;
        }
        for (int i = 0; i < geomCount; ++i) f(geoms[i]);
    }
};
