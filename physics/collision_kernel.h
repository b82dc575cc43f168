// Geoms, spaces, the collider table and the contact records of the
// rigid-body layer.
#pragma once

#include <cstdint>

class CActor;
class dxSpace;
struct dxBody;
struct dxJointContactGroup;

// Geom class numbers: the collider table's indices.
enum : int32_t {
    kSphereClass = 0,
    kBoxClass = 1,
    kCapsuleClass = 2,
    kCylinderClass = 3,
    kConvexClass = 4,
    kPlaneClass = 5,
    kSetClass = 6,
    kSpaceClass = 9,
    kGeomClassCount = 10,
};

// Geom flags.
constexpr uint32_t kGeomDirty = 1;
constexpr uint32_t kGeomAABBBad = 2;
constexpr uint32_t kGeomPlaceable = 4;
constexpr uint32_t kGeomEnabled = 8;
constexpr uint32_t kGeomSkipWorldTest = 16;
constexpr uint32_t kGeomMoved = 32;

// Surface material of a geom; contact processing gives each value its meaning.
enum EGeomMaterial : int32_t {
    eGeomMaterialDefault = 0,
    eGeomMaterialSoftBody = 1,
    eGeomMaterialSticky = 2,
    eGeomMaterialSlick = 4,
    eGeomMaterialConveyor = 5,
    eGeomMaterialCharacter = 12,
    eGeomMaterialLast = 13,
};

// One contact as a collider writes it. The normal points from the second geom
// towards the first.
struct ContactGeom {
    alignas(16) float pos[4];
    alignas(16) float normal[4];
    float depth;
    int32_t groundType;
    int32_t breaker;
    uint32_t partFlags;
};

// Surface mode flags.
constexpr uint32_t kContactMu2 = 1;
constexpr uint32_t kContactFDir1 = 2;
constexpr uint32_t kContactBounce = 4;
constexpr uint32_t kContactSoftERP = 8;
constexpr uint32_t kContactSoftCFM = 16;
constexpr uint32_t kContactMotion1 = 32;
constexpr uint32_t kContactMotion2 = 64;
constexpr uint32_t kContactSlip1 = 128;
constexpr uint32_t kContactSlip2 = 256;
constexpr uint32_t kContactApprox1_1 = 4096;
constexpr uint32_t kContactApprox1_2 = 8192;

struct SurfaceParameters {
    uint32_t mode;
    float mu;
    float mu2;
    float bounce;
    float bounceVel;
    float softErp;
    float softCfm;
    float motion1;
    float motion2;
    float slip1;
    float slip2;
};

struct Contact {
    alignas(16) float localPoint1[4];
    alignas(16) float localPoint2[4];
    alignas(16) float frictionDir1[4];
    ContactGeom geom;
    SurfaceParameters surface;
};

// Offset of a geom from its base pose (its body's, or its own block).
struct SGeomTransform {
    alignas(16) float finalRotation[12];
    alignas(16) float finalPosition[4];
    alignas(16) float lastPosition[4];
    alignas(16) float localRotation[12];
    alignas(16) float localPosition[4];
    float* baseRotation;
    float* basePosition;
};

class dxGeom {
public:
    dxGeom(dxSpace* space, int placeable);
    virtual ~dxGeom();
    dxGeom(const dxGeom&) = delete;
    dxGeom& operator=(const dxGeom&) = delete;

    // Writes aabb from the current pose.
    virtual void computeAABB() = 0;
    // A finer box test of a candidate pair.
    virtual int AABBTest(dxGeom* other, float aabb[6]);

    void recomputeAABB();
    void computeFinalTx();
    void bodyRemove();

    int32_t classId;
    int32_t sweepIndex; // the geom's sweep-and-prune object, -1 for none
    EGeomMaterial material;
    dxGeom* next; // next geom of the owning space
    dxGeom** tome;
    dxSpace* space;
    uint32_t flags;
    float aabb[6]; // min x, max x, min y, max y, min z, max z
    CActor* actor; // the actor that made this geom, which destroys it as it goes
    int32_t groundType;
    dxBody* body;
    dxGeom* bodyNext;
    float* rotation;     // 3x4: the own block, the body's or the transform's
    float* position;     // likewise
    float* lastPosition; // position at the start of the step, or null
    int32_t islandMark;  // the last broadphase island walk that visited the geom
    void* notifyContext;
    void (*notifyContactCallback)(void* context, const dxJointContactGroup* group);
    float notifyContactThreshold;
    bool (*collideFilterCallback)(void* context, dxGeom* g1, dxGeom* g2);
    SGeomTransform* transform;
    int32_t leafCacheIndex;
    uint32_t categoryBits;
    uint32_t collideBits;
};

// A list of geoms; itself a geom. The derived spaces give the walk and the
// pair tests.
class dxSpace : public dxGeom {
public:
    explicit dxSpace(dxSpace* parent);
    ~dxSpace() override;

    void computeAABB() override;
    virtual dxGeom* getGeom(int i);
    virtual void add(dxGeom* g);
    virtual void remove(dxGeom* g);
    virtual void dirty(dxGeom* g);
    virtual void cleanGeoms() = 0;
    virtual int getSizeInBytes() const = 0;
    virtual void collide(void* context, void (*callback)(void*, dxGeom*, dxGeom*)) = 0;
    virtual void collide2(void* context, dxGeom* geom, void (*callback)(void*, dxGeom*, dxGeom*)) = 0;

    int32_t count;
    dxGeom* first;
    int32_t currentIndex;
    dxGeom* currentGeom;
    int32_t lockCount; // bookkeeping of the derived spaces' walks
};

using ColliderFn = int (*)(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);

struct SColliderEntry {
    ColliderFn fn;
    int16_t swap; // 1: call fn with the geoms exchanged
};

extern SColliderEntry colliders[kGeomClassCount][kGeomClassCount];
extern bool colliders_initialized;
void initColliders();

// The contact i of a collider's output, `skip` bytes apart.
inline ContactGeom* contactAt(ContactGeom* contacts, int i, int skip) {
    return reinterpret_cast<ContactGeom*>(reinterpret_cast<char*>(contacts) + i * skip);
}

// Turns the normals of the first n contacts around.
void negateContactNormals(ContactGeom* contacts, int n, int skip);

// The number of contacts written; 0 for a pair without a collider, a geom
// against itself, or a class outside the table.
int Collide(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);

void GeomDestroy(dxGeom* g);
SGeomTransform* CreateGeomTransform();
void GeomCreateTransform(dxGeom* g, float* pos, float* R);
void GeomSetTransform(dxGeom* g, SGeomTransform* t);

int GeomGetClass(dxGeom* g);
dxBody* GeomGetBody(dxGeom* g);
dxGeom* GeomGetBodyNext(dxGeom* g);
float* GeomGetPosition(dxGeom* g);
float* GeomGetRotation(dxGeom* g);
int GeomIsTransformed(dxGeom* g);
float* GeomGetTransformPosition(dxGeom* g);
void GeomSetActor(dxGeom* g, CActor* actor);
CActor* GeomGetActor(dxGeom* g);
void GeomSetMaterial(dxGeom* g, EGeomMaterial material);
EGeomMaterial GeomGetMaterial(dxGeom* g);
void GeomSetGroundType(dxGeom* g, int groundType);
int GeomGetGroundType(dxGeom* g);
// Bit words are 32 bits wide whatever the parameter type.
void GeomSetCategoryBits(dxGeom* g, unsigned long bits);
void GeomSetCollideBits(dxGeom* g, unsigned long bits);
uint32_t GeomGetCollideBits(dxGeom* g);
int GeomIsEnabled(dxGeom* g);
void GeomSetNotifyContext(dxGeom* g, void* context);
void GeomSetNotifyContactCallback(dxGeom* g, void (*callback)(void*, const dxJointContactGroup*));
void GeomSetNotifyContactThreshold(dxGeom* g, float threshold);
void GeomSetCollideFilterCallback(dxGeom* g, bool (*callback)(void*, dxGeom*, dxGeom*));
void GeomEnable(dxGeom* g);
void GeomDisable(dxGeom* g);
void GeomSetBody(dxGeom* g, dxBody* b);
void GeomSetPosition(dxGeom* g, float x, float y, float z);
void GeomSetRotation(dxGeom* g, const float* R);
void GeomSetTransformPosition(dxGeom* g, float x, float y, float z);
void GeomMoved(dxGeom* g);
int GeomGetSizeInBytes(dxGeom* g);

void SpaceAdd(dxSpace* space, dxGeom* g);
void SpaceRemove(dxSpace* space, dxGeom* g);
void SpaceCollide(dxSpace* space, void* context, void (*callback)(void*, dxGeom*, dxGeom*));
void SpaceDestroy(dxSpace* space);
