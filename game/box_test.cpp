// The physics test stack.

#include "game/box_test.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "sdk/os.h"
#include "world/portal.h"

// Builds a heap of rigid bodies, lets the physics move them, and can swing the world's gravity
// round on a script's call. setupStuff() makes one record a body; process() then refits the
// actor's box each frame and turns gravity. addToDisplayList() copies the bodies' places into a
// display node, and displayListCallback() draws from that copy. The gravity state below is global,
// as is the physics world, so every stack shares both. The world must exist before a stack is
// built.
int gravityHack = 0;
int gravityDir = 0;
float gGravityAngle = 0.0f;

const char* const kGravityShiftSoundName1 = "levels/0physics_demo2/gravity_pull_1";
const char* const kGravityShiftSoundName2 = "levels/0physics_demo2/gravity_pull_2";

int CBoxTest::fileVersion = 1;
CEntityClassType CBoxTest::registryEntry("CBoxTest", &CBoxTest::create, &CBoxTest::fileVersion, 1,
                                         &CActor::registryEntry, sizeof(CBoxTest));

namespace {

constexpr float kTwoPi = 2.0f * kPi;
constexpr int kBoxCategory = 0x4000;
constexpr int kBoxCollide = 0x4091;
constexpr float kBoxMassLbs = 32.0f;
constexpr float kBoundsGrowth = 10.0f; // feet around each body
constexpr float kBodyQueryRadius = 1.0f;
constexpr int kFlagsWithShadows = 21, kFlagsWithoutShadows = 17;

const CVector kDown(0.0f, -CBoxTest::kGravity, 0.0f);

void setWorldGravity(const CVector& g) {
    if (gPhysics && gPhysics->world) gPhysics->setGravity(g);
}

void messWithGravity(int dir) {
    // 2 asks for a fresh turn: the next process() zeroes the angle and goes on to 1, which means
    // turning. A call during a turn therefore starts it over. setup() puts the state back to 0,
    // which means no turn.
    gravityHack = 2;
    gravityDir = dir;
}

void CBoxTest_messWithGravity_proxy(void* block) {
    VeskaArgs args(block);
    // The object is checked but not used further: the turn acts on the whole world, not on this
    // stack alone.
    if (!args.object<CBoxTest>()) return veskaNullObjectException("CBoxTest", "messWithGravity");
    messWithGravity(0);
}

void CBoxTest_messWithGravity2_proxy(void* block) {
    VeskaArgs args(block);
    if (!args.object<CBoxTest>()) return veskaNullObjectException("CBoxTest", "messWithGravity2");
    messWithGravity(1);
}

} // namespace

// --- records ------------------------------------------------------------------------------

CBoxTest::CBox::~CBox() {
    if (body) BodyDestroy(body);
    body = nullptr;
    delete geoms;
    geoms = nullptr;
    // Only while there is a world to set it on: a stack outliving the physics
    // has nothing to restore.
    setWorldGravity(kDown);
}

// Exchanges the members one by one. Swapping through a temporary CBox would run its destructor,
// which destroys a body and its geoms and resets gravity.
void CBoxTest::CBox::swap(CBox& other) {
    std::swap(kind, other.kind);
    std::swap(body, other.body);
    std::swap(geoms, other.geoms);
    std::swap(comOffset, other.comOffset);
}

// --- the class ----------------------------------------------------------------------------

CBoxTest::CBoxTest() {
    modelInstance.setModelName("placeholder.smf");
}

CBoxTest::~CBoxTest() {
    freeBoxes();
}

void CBoxTest::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
// A row ties a property's tag to a member's offset and byte size, so the size given must change
// along with the member's type.
#define ROW(kind, label, tag, member, bytes)                                                                 \
    t.add(kind, label, tag, ENTITY_MEMBER_OFFSET(CBoxTest, member), true, bytes)
    ROW(P::eDataTypeModelInstance, "Box model", "modelInstance", modelInstance, sizeof(CModelInstance));
    ROW(P::eDataTypeBool, "Use multiple models", "useMultipleTypes", useMultipleTypes, 1);
    ROW(P::eDataTypeModelInstance, "Sphere model", "sphereModelInstance", sphereModelInstance,
        sizeof(CModelInstance));
    ROW(P::eDataTypeModelInstance, "Capsule model", "capsuleModelInstance", capsuleModelInstance,
        sizeof(CModelInstance));
    ROW(P::eDataTypeModelInstance, "Cylinder model", "cylinderModelInstance", cylinderModelInstance,
        sizeof(CModelInstance));
    ROW(P::eDataTypeModelInstance, "Rectangle model", "rectangleModelInstance", rectangleModelInstance,
        sizeof(CModelInstance));
    ROW(P::eDataTypeInt, "Count", "boxCount", boxCount, 4);
    ROW(P::eDataTypeVector, "Size", "size", size, sizeof(CVector));
    ROW(P::eDataTypeBool, "Cast shadows", "castShadows", castShadows, 1);
#undef ROW
    VeskaVirtualMachine::exportClass("CBoxTest", "CActor", -1);
    VeskaVirtualMachine::exportNativeFunction("CBoxTest", "void messWithGravity()",
                                              CBoxTest_messWithGravity_proxy);
    VeskaVirtualMachine::exportNativeFunction("CBoxTest", "void messWithGravity2()",
                                              CBoxTest_messWithGravity2_proxy);
}

CModelInstance& CBoxTest::modelForKind(int kind) {
    switch (kind) {
    case eKindSphere:
        return sphereModelInstance;
    case eKindCapsule:
        return capsuleModelInstance;
    case eKindCylinder:
        return cylinderModelInstance;
    case eKindRectangle:
        return rectangleModelInstance;
    // Takes in eKindBox, the kind every record has when useMultipleTypes is off.
    default:
        return modelInstance;
    }
}

void CBoxTest::freeBoxes() {
    // Runs each record's destructor, which destroys the body and geoms and sets gravity straight
    // down again. With count at 0 the loops over boxes then do nothing until the next build.
    delete[] boxes;
    boxes = nullptr;
    count = 0;
}

bool CBoxTest::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    // Properties are data: a count or a size that cannot build a stack is refused.
    if (boxCount < 0) {
        // As a size_t in setupStuff() a count of -1 would become an enormous array length. A count
        // of 0 passes and gives an empty stack.
        error.printf("CBoxTest %s: boxCount %d is negative", name, boxCount);
        return false;
    }
    // The size feeds the random ranges for the bodies' places, so a NaN or an infinity would end
    // up in the physics as a position.
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || !std::isfinite(size.z)) {
        error.printf("CBoxTest %s: size is not a finite vector", name);
        return false;
    }
    if (!modelInstance.cache(error, &warnings, true)) return false;
    // The other four models are needed only when setupStuff() may pick their kinds; otherwise
    // modelForKind() returns modelInstance for every record.
    if (useMultipleTypes)
        for (CModelInstance* m :
             {&capsuleModelInstance, &sphereModelInstance, &cylinderModelInstance, &rectangleModelInstance})
            if (!m->cache(error, &warnings, true)) return false;
    if (!setupStuff(error)) return false;
    actorFlags |= kActorCollisionFlag;
    // Puts the whole world back to plain gravity and, with the next line, ends a turn in progress,
    // even one asked for through another stack.
    setWorldGravity(kDown);
    gravityHack = 0;
    gravitySounds[0].cache(kGravityShiftSoundName1, warnings);
    gravitySounds[1].cache(kGravityShiftSoundName2, warnings);
    OSReport("Physics test stack %s: %d bodies\n", name, count);
    return true;
}

bool CBoxTest::setupStuff(String& error) {
    // A rebuild drops the old bodies before anything can fail, so a failed one leaves none of them
    // in the world.
    freeBoxes();
    if (!gPhysics || !gPhysics->world) {
        error.printf("CBoxTest %s: no physics world", name);
        return false;
    }
    boxes = new (std::nothrow) CBox[static_cast<size_t>(boxCount)];
    if (!boxes) GTFO("CBoxTest::setup - Out of memory");
    count = boxCount;
    // Every build gives the same stack.
    gRandomNumber = 0;
    const CBoundingBox3D& modelBox = modelInstance.getBoundingBox();
    // Half the diagonal of the box model's bounds, the radius of a sphere that holds the box
    // however it is turned. A box 2 feet a side has a diagonal of about 3.46 and gives r = 1.73.
    // The same r spaces all kinds.
    const float r = 0.5f * (modelBox.max - modelBox.min).length();
    const float mass = CPhysics::convertLbsToMass(kBoxMassLbs);
    for (int i = 0; i < count; ++i) {
        CBox& box = boxes[i];
        box.body = BodyCreate(gPhysics->world);
        box.geoms = new (std::nothrow) CGeomContainer;
        if (!box.body || !box.geoms) GTFO("CBoxTest::setup - Out of memory");
        box.kind = eKindBox;
        EGeomType type = eGeomTypeBox;
        if (useMultipleTypes) {
            // Indexed by kind, so the order must follow the kinds' values. The last entry is a box
            // again: a rectangle differs from a box in its model, not in its type of collision
            // shape.
            static constexpr EGeomType kTypes[] = {eGeomTypeBox, eGeomTypeSphere, eGeomTypeCapsule,
                                                   eGeomTypeCylinder, eGeomTypeBox};
            box.kind = iRand(0, 4);
            type = kTypes[box.kind];
        }
        CModelInstance& model = modelForKind(box.kind);
        char message[kGeomErrorSize] = {};
        if (!box.geoms->setup(&model, box.body, mass, type, model.getBoundingBox(), kBoxCategory, kBoxCollide,
                              &box.comOffset, message)) {
            error.printf("CBoxTest %s: %s", name, message);
            return false;
        }
        // The body and its geoms stay switched off until both position and rotation are set, and
        // are enabled together at the end of the pass.
        box.geoms->disable();
        BodyDisable(box.body);
        BodySetActor(box.body, this);
        // Keeps the bodies inside the size by r on each side, with the actor in the middle of the
        // floor. For a size of 20 each way and r = 1.73, x and z lie between -8.27 and 8.27 and y
        // between 1.73 and 18.27. The next line turns this with the actor and moves it into the
        // world.
        const CVector local(fRand(r - size.x / 2, size.x / 2 - r), fRand(r, size.y - r),
                            fRand(r - size.z / 2, size.z / 2 - r));
        const CVector at = pos.get() + dirMat.xformB2I(local);
        BodySetPosition(box.body, at.x, at.y, at.z);
        CMatrix unturned;
        unturned.identity();
        // ODE holds a rotation as three rows of four floats, hence 12 numbers for a 3 by 3 matrix.
        float identity[12];
        matrixToOdeRotation(unturned, identity);
        BodySetRotation(box.body, identity);
        BodyEnable(box.body);
        box.geoms->enable();
    }
    // Records of one kind together, for the drawing.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (boxes[i].kind > boxes[j].kind) boxes[i].swap(boxes[j]);
    computeBoundingBox();
    return true;
}

void CBoxTest::computeBoundingBox() {
    CBoundingBox3D bounds = gPortalSet->bounds;
    // The actor's room limits which bodies count; when no valid room is found, the bounds of the
    // whole portal set stay in use.
    const int room = gPortalSet->findRoomForPoint(pos.get());
    if (room >= 0 && room < gPortalSet->rooms.count) bounds = gPortalSet->rooms[room].bounds;
    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < count; ++i) {
        const float* p = BodyGetPosition(boxes[i].body);
        const CVector at(p[0], p[1], p[2]);
        // A body that has left these bounds is skipped, so one that falls out of the room cannot
        // stretch the box without end.
        if (!bounds.contains(at)) continue;
        // The actor's box is kept in its own frame, so the world position is taken relative to the
        // actor and turned back. A body at local (3, 2, 0) then adds the span from (-7, -8, -10)
        // to (13, 12, 10).
        const CVector local = dirMat.xformI2B(at - pos.get());
        box.add(local - CVector(kBoundsGrowth, kBoundsGrowth, kBoundsGrowth));
        box.add(local + CVector(kBoundsGrowth, kBoundsGrowth, kBoundsGrowth));
    }
    // With no body counted the box stays empty: the minimum thickness would
    // make one out of nothing.
    if (box.isEmpty())
        boundingBox = box;
    else
        setBoundingBox(box);
}

void CBoxTest::process(float dt) {
    computeBoundingBox();
    // Stands before the early return so that it runs every frame, not only during a turn. A body
    // that ODE has auto-disabled is not moved by gravity, so a changed pull would not stir it.
    for (int i = 0; i < count; ++i) BodySetAutoDisableTimerToMax(boxes[i].body);
    if (gravityHack == 0) return;
    if (gravityHack == 2) {
        gGravityAngle = 0.0f;
        gravityHack = 1;
    }
    const float previous = gGravityAngle;
    gGravityAngle += kGravityTurnRate * dt;
    // The angle has to start again from 0 on each lap, or the sound tests below would pass only on
    // the first. One subtraction is enough while a frame turns less than a full circle.
    if (gGravityAngle > kTwoPi) gGravityAngle -= kTwoPi;
    // Never upwards: the vertical part keeps its sign.
    CVector g(-kGravity * std::cos(gGravityAngle), -kGravity * std::fabs(std::sin(gGravityAngle)), 0.0f);
    // At angle 0 the pull is (-kGravity, 0, 0), at half pi straight down, at pi (kGravity, 0, 0),
    // and at one and a half pi straight down again because of fabs. Direction 1 makes the same
    // swing along z instead of x.
    if (gravityDir == 1) std::swap(g.x, g.z);
    setWorldGravity(g);
    // True only on the frame that crosses the angle. Going from 1.5 to 1.6 passes half pi, about
    // 1.571, and starts the sound; on the next frame previous is 1.6 and the test fails. The wrap
    // from just under two pi to just over 0 triggers neither sound.
    if (previous < 0.5f * kPi && gGravityAngle >= 0.5f * kPi)
        gravitySounds[0].start(static_cast<void*>(nullptr));
    if (previous < 1.5f * kPi && gGravityAngle >= 1.5f * kPi)
        gravitySounds[1].start(static_cast<void*>(nullptr));
}

void CBoxTest::enableBodiesAndGeoms(bool enabled) {
    for (int i = 0; i < count; ++i) {
        if (enabled) {
            BodyEnable(boxes[i].body);
            boxes[i].geoms->enable();
        } else {
            BodyDisable(boxes[i].body);
            boxes[i].geoms->disable();
        }
    }
}

void CBoxTest::onEnabled(bool enabled) {
    CActor::onEnabled(enabled);
    enableBodiesAndGeoms(enabled);
}

// --- drawing ------------------------------------------------------------------------------

CDisplayListNode* CBoxTest::addToDisplayList(CDisplayList& list) {
    // The node's data is a header, then count transforms, count mesh words and count material
    // words; the callback relies on this same order. The test below rounds the bytes up to a
    // multiple of 8, so 52 asks for 56 and 56 stays 56.
    const int bytes = count * kUserDataRecordSize + kUserDataHeaderSize;
    // A full arena is fatal to ask of: the stack goes undrawn this frame instead.
    if (((bytes + 7) & ~7) > list.userDataLeft()) return nullptr;
    instance(list);
    CDisplayListNode* node =
        list.addNodeNoTrivialReject(boundingBox, &CBoxTest::displayListCallback,
                                    castShadows ? kFlagsWithShadows : kFlagsWithoutShadows, bytes, nullptr);
    // Popped before the null test, so the instance stack is balanced even when no node was added.
    list.popInstance();
    if (!node) return nullptr;
    // One probe lights the whole stack, chosen at the actor's position and not at the bodies'.
    node->lightingProbe = gPortalSet->findLightingProbeForPoint(pos.get(), roomIndex);
    uint8_t* data = static_cast<uint8_t*>(node->userData);
    // Pointers are stored as 32-bit words, which keeps the record size independent of the
    // platform's pointer size.
    const uint32_t header[2] = {Ptr32<CBoxTest>(this).addr(), static_cast<uint32_t>(count)};
    std::memcpy(data, header, sizeof header);
    CXForm* transforms = reinterpret_cast<CXForm*>(data + kUserDataHeaderSize);
    uint32_t* meshes = reinterpret_cast<uint32_t*>(transforms + count);
    uint32_t* materials = meshes + count;
    for (int i = 0; i < count; ++i) {
        const CBox& box = boxes[i];
        const float* p = BodyGetPosition(box.body);
        const CMatrix rotation = odeRotationToMatrix(BodyGetRotation(box.body));
        // The model's origin where the body's centre of mass puts it.
        const CVector origin = CVector(p[0], p[1], p[2]) - rotation.xformB2I(box.comOffset);
        transforms[i].setupLocalToParent(origin, rotation);
        const CModel* model = modelForKind(box.kind).getModelPtr();
        // Only a model's first part is drawn. With no part, or with a material index outside the
        // palette, a null address is stored, so the arrays stay in step with the transforms.
        const CModel::SPart* part = model->parts.count > 0 ? &model->parts[0] : nullptr;
        CMaterial* material = part && part->materialIndex >= 0 && part->materialIndex < model->materialCount
                                  ? model->materialPalette[part->materialIndex]
                                  : nullptr;
        meshes[i] = Ptr32<CMesh>(part ? part->mesh : nullptr).addr();
        materials[i] = Ptr32<CMaterial>(material).addr();
    }
    return node;
}

void CBoxTest::displayListCallback(SDisplayListCallbackInfo* info) {
    // Reads the copy made when the node was added, not the bodies, which may have moved or gone
    // since.
    const uint8_t* data = static_cast<const uint8_t*>(info->node->userData);
    uint32_t header[2];
    std::memcpy(header, data, sizeof header);
    const int n = static_cast<int>(header[1]);
    if (n <= 0) return;
    const CXForm* transforms = reinterpret_cast<const CXForm*>(data + kUserDataHeaderSize);
    const uint32_t* meshWords = reinterpret_cast<const uint32_t*>(transforms + n);
    const uint32_t* materialWords = meshWords + n;
    // renderMesh() takes real pointers, so the words are widened into scratch memory. With 8-byte
    // pointers 10 bodies need 160 bytes: 80 for the meshes and, straight behind them, 80 for the
    // materials.
    const int pointers = n * static_cast<int>(sizeof(CMesh*) + sizeof(CMaterial*));
    auto** meshes = static_cast<CMesh**>(pushScratchMemory(pointers));
    auto** materials = reinterpret_cast<CMaterial**>(meshes + n);
    for (int i = 0; i < n; ++i) {
        meshes[i] = fromAddr32<CMesh>(meshWords[i]);
        materials[i] = fromAddr32<CMaterial>(materialWords[i]);
    }
    // Every body in one call.
    info->renderContext.renderMesh(meshes, materials, n, transforms);
    // Must give back the same byte count that was pushed, and only after the draw call has used
    // the arrays.
    popScratchMemory(pointers);
}

// --- queries and damage -------------------------------------------------------------------

bool CBoxTest::collideWithMe(CCollisionInfo& query) {
    if (query.purpose == 1 || query.purpose == 4) return false;
    // The tests work on a scratch copy, so a miss leaves the caller's query as it came; only a hit
    // is copied back.
    CScratchQuery copy;
    *copy = query;
    if (!collideWithMyBoundingBox(*copy)) return false;
    // For these purposes a hit on the stack's bounding box is the answer. Purposes 2 and 5 use the
    // box only as a quick rejection and go on to the bodies.
    if (query.purpose != 2 && query.purpose != 5) {
        query = *copy;
        return true;
    }
    for (int i = 0; i < count; ++i) {
        const float* p = BodyGetPosition(boxes[i].body);
        // Starts from the caller's query again, so the bounding box's hit does not count. Each
        // body is tested as a sphere round its centre, whatever its shape, and the first one hit
        // in record order ends the search.
        CScratchQuery body;
        *body = query;
        if (body->intersectSphere(CVector(p[0], p[1], p[2]), kBodyQueryRadius)) {
            query = *body;
            return true;
        }
    }
    return false;
}

bool CBoxTest::getHurt(SDamageInfo& damage) {
    // Done before the contact test, so damage that brings no contact still wakes the whole stack.
    enableBodiesAndGeoms(true);
    damage.flag = true;
    // A damage that came without a contact has nowhere to push from.
    if (damage.collision.t == SCollisionResult::kFltMax) return true;
    // A strength of exactly 20 still counts as weak.
    const bool strong = damage.strength > 20.0f;
    const float radius = strong ? kPushRadiusStrong : kPushRadiusWeak;
    const float push = strong ? kPushStrong : kPushWeak;
    const CVector contact = damage.collision.point;
    // Points from the source towards the contact, so bodies are pushed away from where the damage
    // came.
    CVector direction = contact - damage.wSourceOfDamage;
    const float length = direction.length();
    // Rescales the direction to the length push: (3, 0, 4) has length 5, and a push of 10 would
    // make it (6, 0, 8). When the source lies on the contact point there is no direction, and a
    // zero force avoids the division by 0.
    direction = length > 0.0f ? direction * (push / length) : CVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        const float* p = BodyGetPosition(boxes[i].body);
        if ((CVector(p[0], p[1], p[2]) - contact).length() > radius) continue;
        BodyEnable(boxes[i].body);
        // The force acts at the contact point and not at the centre of mass, so a body hit off
        // centre also starts to spin.
        BodyAddForceAtPos(boxes[i].body, direction.x, direction.y, direction.z, contact.x, contact.y,
                          contact.z);
    }
    return true;
}
