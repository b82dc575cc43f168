// The actor base's physical face: box, model and skinned-model queries, the
// floor probe, contacts turned into notifications and notifications into
// impulses, damage through the filter, and the checkpoint record.

#include <gtest/gtest.h>

#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/scratch.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_globals.h"
#include "fuzz/harnesses/entity_fixture.h"
#include "physics/physics.h"
#include "render/collision_mesh.h"
#include "render/model.h"
#include "sdk/host.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/bvt_writers.h"
#include "tools/formats/physics_scene.h"
#include "tools/formats/skeletal_writers.h"
#include "world/portbvt.h"
#include "world/portal.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace entity_actor_collide_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// An actor with an optional mass, body, model and skinned model, which
// records the impulses it receives.
class CHitActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CHitActor; }
    // The one class record for this type. The constructor call below names CActor's record as its
    // parent, and registerClasses adds it to the registry.
    static CEntityClassType registryEntry;

    // Answers with the plain field, so a test that wants the mass taken from the body has to call
    // CActorBase::getMass by its qualified name.
    float getMass() override { return mass; }
    dxBody* getODEBody(CVector*) override { return body; }
    // The point is optional, so points can be shorter than impulses and the two lists match by
    // index only while every impulse comes with a point.
    void receiveImpulseForce(const CVector& impulse, const CVector* point) override {
        impulses.push_back(impulse);
        if (point) points.push_back(*point);
    }
    // The answer is true for a count of 2 and false for any other, which lets a test see that
    // collisionNotify passes on this result and not one of its own.
    bool convertCollisionToDamage(int count, SCollisionNotify*) override {
        damageCalls.push_back(count);
        return count == 2;
    }

    float mass = 0.0f;
    // Not owned. The test that sets it clears it again before destroying the world that holds the
    // body.
    dxBody* body = nullptr;
    std::vector<CVector> impulses;
    std::vector<CVector> points;
    std::vector<int> damageCalls;
};
CEntityClassType CHitActor::registryEntry("CHitActor", &CHitActor::create, nullptr, 1, &CActor::registryEntry,
                                          sizeof(CHitActor));

// Runs before each test but registers once per process. The scratch memory check stands before the
// guard because it has a condition of its own.
void registerClasses() {
    if (!gScratchMemory) initScratchMemory();
    static bool registered = false;
    if (registered) return;
    registered = true;
    testsupport::registerTestEntityClasses();
    VM::init();
    // Another test in the same process may have registered the actor base already. When it has
    // not, CActorBase goes in before CActor, which derives from it.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    VM::kill();
    // Comes last because this record names CActor as its parent, and CActor is in the registry
    // only after the steps above.
    CHitActor::registryEntry.registerWithParent(gActorClassRegistry);
}

class ActorCollideTest : public testing::Test {
protected:
    void SetUp() override {
        registerClasses();
        gPortalSet->rooms.n(0);
        // The notification queue is a process-wide global, so it is emptied before and after each
        // test to keep records from passing between tests.
        collisionNotifyQueueCount = 0;
    }
    void TearDown() override { collisionNotifyQueueCount = 0; }

    // Builds a named actor on the heap, puts it in the game's list and sets it at the given place
    // without rotation. The name matters beyond labelling: loadState finds partners by it.
    CHitActor* make(const char* name, const CVector& at) {
        CHitActor* a = new CHitActor;
        // Copies at most one character less than the array holds and never writes the last byte,
        // so a longer name is cut there.
        std::strncpy(a->name, name, sizeof(a->name) - 1);
        game.addActorToList(a);
        a->warpToEulerAngles(at, CEulerAngles(0.0f, 0.0f, 0.0f));
        return a;
    }

    // A member of the fixture, so it outlives the test body and the actors that make adds to it
    // can find each other by name throughout.
    CGameBase game;
};

void expectNear(const CVector& v, const CVector& w, const char* what = "", float eps = 1e-4f) {
    EXPECT_NEAR(v.x, w.x, eps) << what;
    EXPECT_NEAR(v.y, w.y, eps) << what;
    EXPECT_NEAR(v.z, w.z, eps) << what;
}

CBoundingBox3D box(const CVector& lo, const CVector& hi) {
    CBoundingBox3D b;
    b.min = lo;
    b.max = hi;
    return b;
}

// --- queries -----------------------------------------------------------------------

TEST_F(ActorCollideTest, CollideWithMeAnswersOnlyBoxQueriesWithTheTurnedBox) {
    CHitActor* a = make("Crate", CVector(10.0f, 0.0f, 0.0f));
    a->setBoundingBox(box(CVector(-1.0f, 0.0f, -2.0f), CVector(1.0f, 2.0f, 2.0f)));
    // A quarter turn: the box's long z side lies along world x.
    a->warpToEulerAngles(CVector(10.0f, 0.0f, 0.0f), CEulerAngles(0.0f, kPi / 2, 0.0f));
    // Of these three purposes only 7 is answered. The ray is the same each time, so a refusal for
    // 8 or 0 comes from the purpose and not from the geometry.
    for (int kind : {7, 8, 0}) {
        CCollisionInfo q;
        q.setupRay(CVector(0.0f, 1.0f, 0.0f), CVector(20.0f, 1.0f, 0.0f));
        q.purpose = kind;
        const bool hit = a->collideWithMe(q);
        EXPECT_EQ(hit, kind == 7) << kind;
        if (!hit) continue;
        // The near face is 2 feet (the box's z half) before the centre.
        EXPECT_NEAR(q.tHit, 8.0f / 20.0f, 1e-4f);
        // The turned box covers x 8 to 12. The ray runs from x 0 to 20, so t 0.4 is x 8, and its
        // height of 1 lies within the box's 0 to 2.
        expectNear(q.getResult()->point, CVector(8.0f, 1.0f, 0.0f));
    }
    deleteActor(a, true);
}

// The 12 triangles face outward and close the box: a one-sided ray from each
// of the six sides hits, and the first part in its way answers.
TEST_F(ActorCollideTest, ModelPartsAreBoxesOfTwelveOutwardTriangles) {
    CHitActor* a = make("Model", CVector(0.0f, 0.0f, 0.0f));
    // One render part, then two collision parts (parts 1 and 2); the model is
    // not in the cache, so it keeps a reference of its own.
    CModelCacheEntry model;
    model.referenceCount = 1;
    model.allocMemory(1, 2, 0, 0, 1, 0);
    // Part numbers count the render part first, so collisionParts[0] answers as part 1 and
    // collisionParts[1] as part 2.
    model.collisionParts[0]->bbox = box(CVector(-1, -1, -1), CVector(1, 1, 1));
    model.collisionParts[1]->bbox = box(CVector(-1, 4, -1), CVector(1, 6, 1));
    // Declared after the model so that it is destroyed first, while the model it points to still
    // exists.
    CModelInstance instance;
    ASSERT_TRUE(instance.setModelPtr(&model));
    // The upper part would spoil the ray from above: starting at y 10 it would meet the top at y 6
    // at t 0.2, before the lower part's top at t 0.45.
    instance.setPartStatus(2, false); // the lower part alone first
    const CVector dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}};
    for (const CVector& d : dirs) {
        CCollisionInfo q;
        // Each ray is 20 feet long and centred on the box. It starts 10 feet out and meets the
        // face at 1, so t is 9 / 20 from every side.
        q.setupRay(d * -10.0f, d * 10.0f);
        EXPECT_TRUE(a->collideWithMyModel(q, instance)) << d.x << d.y << d.z;
        EXPECT_NEAR(q.tHit, 9.0f / 20.0f, 1e-4f) << d.x << d.y << d.z;
        EXPECT_EQ(q.getResult()->context.part, 1);
        // The part number belongs to the stored result. The query's own context must be back at
        // -1, or a later hit on something else could carry a stale part.
        EXPECT_EQ(q.context.part, -1);
    }
    instance.setPartStatus(2, true);
    // Down through both parts: the upper part (2) is met first.
    CCollisionInfo down;
    // The ray falls 40 feet from y 20. The upper part's top at y 6 gives t 14 / 40 = 0.35, the
    // lower one's top at y 1 would give 19 / 40 = 0.475.
    down.setupRay(CVector(0, 20, 0), CVector(0, -20, 0));
    EXPECT_TRUE(a->collideWithMyModel(down, instance));
    EXPECT_NEAR(down.tHit, 14.0f / 40.0f, 1e-4f);
    EXPECT_EQ(down.getResult()->context.part, 2);
    // Stop at the first hit: part 1 answers alone (it is tested first).
    CCollisionInfo first;
    first.setupRay(CVector(0, 20, 0), CVector(0, -20, 0));
    // With this set the search ends at the first part that is hit, not at the nearest one, so the
    // answer depends on the order of the parts.
    first.stopAtFirstHit = true;
    EXPECT_TRUE(a->collideWithMyModel(first, instance));
    EXPECT_EQ(first.getResult()->context.part, 1);
    EXPECT_EQ(first.context.part, -1);
    // An instance without a model answers nothing.
    CModelInstance none;
    CCollisionInfo q;
    q.setupRay(CVector(0, 20, 0), CVector(0, -20, 0));
    EXPECT_FALSE(a->collideWithMyModel(q, none));
    deleteActor(a, true);
}

// A collision mesh is searched in the part's frame and the hit comes back in
// world space with the part set.
TEST_F(ActorCollideTest, ModelCollisionMeshesAreSearchedInTheirPartsFrames) {
    const std::string block = testsupport::buildBvtBlock(testsupport::buildLakeBed(2, 1.0f, 1, 1));
    CModelCacheEntry model;
    model.referenceCount = 1;
    // There are no render parts here, so the index in collisionParts is the part number itself,
    // unlike in the box test above.
    model.allocMemory(0, 2, 0, 0, 1, 0);                 // part 0 has no tree and is passed over
    CBoundingVolumeTree* tree = new CBoundingVolumeTree; // the mesh owns it
    model.collisionParts[1]->tree = tree;
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    FastString error;
    ASSERT_TRUE(tree->loadBinaryChecked(in, nullptr, error)) << error.c_str();
    CModelInstance instance;
    ASSERT_TRUE(instance.setModelPtr(&model));
    CHitActor* a = make("Jetty", CVector(10.0f, 5.0f, 0.0f));
    CCollisionInfo down;
    // The actor stands at (10, 5, 0), so in its frame this ray goes down at x 0.5, z -0.5. A
    // search that forgot to move the ray would miss the bed.
    down.setupRay(CVector(10.5f, 20.0f, -0.5f), CVector(10.5f, -20.0f, -0.5f));
    EXPECT_TRUE(a->collideWithMyModelCollisionMeshes(down, instance));
    const SCollisionResult* r = down.getResult();
    EXPECT_EQ(r->context.part, 1);
    EXPECT_NEAR(r->point.x, 10.5f, 1e-4f);
    EXPECT_GE(r->point.y, 3.0f - 1e-4f); // the bed lies up to 2 feet under the actor
    EXPECT_LE(r->point.y, 5.0f + 1e-4f);
    EXPECT_EQ(down.context.part, -1);
    // Past the side of the bed, and with the part switched off: nothing.
    CCollisionInfo aside;
    aside.setupRay(CVector(13.5f, 20.0f, -0.5f), CVector(13.5f, -20.0f, -0.5f));
    EXPECT_FALSE(a->collideWithMyModelCollisionMeshes(aside, instance));
    // The next ray repeats the one that hit, so its miss can only come from the part being off.
    instance.setPartStatus(1, false);
    CCollisionInfo off;
    off.setupRay(CVector(10.5f, 20.0f, -0.5f), CVector(10.5f, -20.0f, -0.5f));
    EXPECT_FALSE(a->collideWithMyModelCollisionMeshes(off, instance));
    deleteActor(a, true);
}

// The shared skinned rig, posed: its first part's box spans y 0.9 to 1.3 or so
// and z -0.1 to 0.1 around the body's origin.
struct SkinnedRig {
    // Builds the rig from the bottom up: the animations go into the shared cache first, then the
    // skeleton is loaded, then the model, which is bound to the skeleton, and last the instance,
    // which is given the finished model.
    SkinnedRig() {
        using namespace testsupport;
        const std::pair<const char*, AniFile> files[] = {{"idle.ani", sampleIdleAnimation()},
                                                         {"walk.ani", sampleWalkAnimation()}};
        for (const auto& [name, data] : files) {
            const std::string bytes = buildAnimation(data);
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            CSkeletalAnimationFileCache::packageHandler__ani(0, name, in);
        }
        DynamicString error;
        const std::string skb = buildSkeleton(sampleRigSkeleton());
        CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
        EXPECT_TRUE(skeleton->loadStreamBinary(skeletonIn, "rig.skb", error)) << error.c_str();
        const std::string bfm = buildSkinnedModel(sampleRigModel());
        CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
        EXPECT_TRUE(model->loadHeaderChecked(modelIn, "rig.bfm", error, nullptr)) << error.c_str();
        model->setSkeletonPtr(skeleton.get(), error);
        instance->setModelName("rig.bfm");
        instance->setModelPtr(model.get());
    }
    // The members are released by hand because they would otherwise live until after this body.
    // The cache must be swept last, when neither instance, model nor skeleton can still be using
    // the animations.
    ~SkinnedRig() {
        instance.reset();
        model.reset();
        skeleton.reset();
        CSkeletalAnimationFileCache::removeUnused(false);
    }
    std::unique_ptr<CSkeleton> skeleton = std::make_unique<CSkeleton>();
    std::unique_ptr<CDeformableModel> model = std::make_unique<CDeformableModel>();
    std::unique_ptr<CDeformableModelInstance> instance = std::make_unique<CDeformableModelInstance>();
};

TEST_F(ActorCollideTest, SkinnedModelsAnswerRaysAndSpheres) {
    CHitActor* a = make("Skin", CVector(0.0f, 0.0f, 5.0f));
    SkinnedRig rig;
    const CDeformableModelInstance& skin = *rig.instance;
    // In the body's frame the ray runs from z -5 to 5 at y 1.1 and meets the
    // part's face at z -0.1.
    CCollisionInfo ray;
    ray.setupRay(CVector(0, 1.1f, 0), CVector(0, 1.1f, 10));
    EXPECT_TRUE(a->collideWithMySkeletalModel(ray, skin));
    // The actor stands at z 5, so the face at body z -0.1 is at world z 4.9, and 4.9 of the ray's
    // 10 feet is t 0.49.
    EXPECT_NEAR(ray.tHit, 0.49f, 1e-4f);
    expectNear(ray.getResult()->point, CVector(0, 1.1f, 4.9f));
    expectNear(ray.getResult()->normal, CVector(0, 0, -1));
    // A ray that passes by, and one whose hit is beyond the best t so far.
    CCollisionInfo by;
    by.setupRay(CVector(50, 1.1f, 0), CVector(50, 1.1f, 10));
    EXPECT_FALSE(a->collideWithMySkeletalModel(by, skin));
    CCollisionInfo later;
    later.setupRay(CVector(0, 1.1f, 0), CVector(0, 1.1f, 10));
    // Sets the best t to 0.3 beforehand. The same ray would hit at 0.49, which is farther, so the
    // model must report no hit and leave the better one alone.
    later.updateIntersectT(0.3f);
    EXPECT_FALSE(a->collideWithMySkeletalModel(later, skin));

    // A sphere 1.9 feet from the part with radius 2 touches it at t 0.95; one
    // of radius 1 does not.
    CCollisionInfo sphere;
    sphere.setPrimitiveType(eCollisionPrimSphere);
    // The centre is at body z 2 and the part's near face at z 0.1, so the gap is 1.9. For a sphere
    // t is distance over radius: 1.9 / 2 = 0.95.
    sphere.sphere.setup(CVector(0, 1, 7), 2.0f);
    // setupRay is not used for a sphere, so the test fills in the bounds itself: the centre plus
    // and minus the radius on each axis.
    sphere.sweptBox = box(CVector(-2, -1, 5), CVector(2, 3, 9));
    EXPECT_TRUE(a->collideWithMySkeletalModel(sphere, skin));
    EXPECT_NEAR(sphere.tHit, 0.95f, 1e-4f);
    CCollisionInfo far;
    far.setPrimitiveType(eCollisionPrimSphere);
    far.sphere.setup(CVector(0, 1, 7), 1.0f);
    far.sweptBox = box(CVector(-1, 0, 6), CVector(1, 2, 8));
    EXPECT_FALSE(a->collideWithMySkeletalModel(far, skin));
    deleteActor(a, true);
}

// The portal set has no rooms and no other actor was made, so the probe finds nothing and the
// answer is the actor's own height less 98: 12.5 - 98 = -85.5.
TEST_F(ActorCollideTest, FloorHeightOverNothingIsNinetyEightFeetDown) {
    CHitActor* a = make("Floater", CVector(3.0f, 12.5f, -4.0f));
    EXPECT_FLOAT_EQ(a->getFloorHeight(), 12.5f - 98.0f);
    deleteActor(a, true);
}

// The local copies come from the scratch stack and go back on every path; a
// query already on the scratch stack still leaves room for the copy.
TEST_F(ActorCollideTest, LocalCopiesComeFromTheScratchStackAndGoBack) {
    CHitActor* a = make("Stack", CVector(0.0f, 0.0f, 0.0f));
    // Kept to prove at the end that every push, here and inside collideWithMe, was matched by a
    // pop.
    char* const top = gScratchMemoryStackPtr;
    auto* outer = static_cast<CCollisionInfo*>(pushScratchMemory(static_cast<int>(sizeof(CCollisionInfo))));
    // The scratch stack hands out raw memory and no constructor runs on it, so the query is set up
    // by an explicit call before its first use.
    outer->constructor();
    outer->setupRay(CVector(0, 4, -10), CVector(0, 4, 10));
    outer->purpose = 7;
    // No box was set on this actor, so the ray at height 4 tests the default one. The second ray,
    // at x 50, takes the path without a hit, which must give its scratch memory back too.
    EXPECT_TRUE(a->collideWithMe(*outer));
    outer->setupRay(CVector(50, 4, -10), CVector(50, 4, 10));
    EXPECT_FALSE(a->collideWithMe(*outer));
    // Measured while the outer query is still on the stack, since that is the situation in which
    // the actor needs room for its own copy.
    const long used = gScratchMemoryStackPtr - gScratchMemory;
    EXPECT_GT(kScratchMemorySize - used, static_cast<long>(sizeof(CCollisionInfo)) + 64)
        << "room left for the actor's local copy";
    // No destructor runs on scratch memory, so the query is put back to its defaults before its
    // bytes are given up.
    outer->setDefaults();
    // The size must equal the one pushed, or the stack pointer would not return to where it began.
    popScratchMemory(static_cast<int>(sizeof(CCollisionInfo)));
    EXPECT_EQ(gScratchMemoryStackPtr, top);
    deleteActor(a, true);
}

// --- contacts and impulses -----------------------------------------------------------

TEST_F(ActorCollideTest, ContactsBecomeNotificationsWithTheNormalTowardMe) {
    dxWorld* world = WorldCreate();
    dxJointGroup* joints = JointGroupCreate(0);
    CHitActor* mine = make("Mine", CVector(0, 0, 0));
    CHitActor* other = make("Other", CVector(0, 0, 0));
    dxGeom* gMine = CreateSphere(nullptr, 1.0f);
    dxGeom* gOther = CreateSphere(nullptr, 1.0f);
    GeomSetActor(gMine, mine);
    GeomSetActor(gOther, other);
    // Only the other actor's geom gets a body, so the inverse mass in the notification must come
    // from the other side, whichever geom is first.
    dxBody* body = BodyCreate(world);
    Mass m;
    MassSetSphereTotal(&m, 2.0f, 1.0f);
    BodySetMass(body, &m);
    GeomSetBody(gOther, body);
    Contact c;
    // Clears the fields the test does not set, leaving a contact at (1, 0, 0) with the normal (0,
    // 1, 0).
    std::memset(&c, 0, sizeof(c));
    c.geom.pos[0] = 1.0f;
    c.geom.normal[1] = 1.0f;
    // The same contact is reported with the two geoms in either order. Both times mine is the
    // actor notified, so context and other must stay the same and only the sign of the normal may
    // change.
    for (int order = 0; order < 2; ++order) {
        collisionNotifyQueueCount = 0;
        dxGeom* g1 = order == 0 ? gMine : gOther;
        dxGeom* g2 = order == 0 ? gOther : gMine;
        dxJointContactGroup* group =
            physicstest::makeContactGroup(world, joints, g1, g2, body, nullptr, &c, 1);
        CActorBase::standardActorODEContactNotify(mine, group);
        ASSERT_EQ(collisionNotifyQueueCount, 1);
        const SCollisionNotify& n = collisionNotifyQueueList[0];
        EXPECT_EQ(n.context.entity.actor.get(), mine);
        EXPECT_EQ(n.context.geom.get(), gMine);
        EXPECT_EQ(n.other.actor.get(), other);
        expectNear(n.point, CVector(1, 0, 0));
        expectNear(n.normal, CVector(0, order == 0 ? -1.0f : 1.0f, 0), "negated when mine is first");
        // 1/m + the lever arm's share: 0.5 + 1 / (2/5 m r^2).
        EXPECT_NEAR(n.otherInvMass, 0.5f + 1.0f / 0.8f, 1e-5f);
        EXPECT_TRUE(n.causesDamage);
        // A contact queued this way can do damage but asks for no impulse; collisionNotify skips
        // the response for records with this flag off.
        EXPECT_FALSE(n.wantsResponse);
        // Empties the group so that the second round starts without the first round's contact
        // joint.
        JointGroupClear(joints);
    }
    // A group of two strangers queues nothing.
    collisionNotifyQueueCount = 0;
    CActorBase::standardActorODEContactNotify(
        make("Stranger", CVector(0, 0, 0)),
        physicstest::makeContactGroup(world, joints, gMine, gOther, body, nullptr, &c, 1));
    EXPECT_EQ(collisionNotifyQueueCount, 0);
    JointGroupDestroy(joints);
    GeomDestroy(gMine);
    GeomDestroy(gOther);
    // Destroying the world also frees the body still in it, so the body is not destroyed
    // separately.
    WorldDestroy(world);
}

// The expected impulse is the closing speed along the normal, times 1 + restitution, divided by
// the sum of both inverse masses. For the second row that is -10 x 1.5 / (1/2 + 0) = -30; for the
// third, -10 / (1/2 + 1/2) = -10. In the zero normal row the direction is (3, 0, 4) / 5 and the
// speed 5, which gives (3, 0, 4) again.
TEST_F(ActorCollideTest, CollisionResponseTable) {
    const struct {
        const char* what;
        float mass;
        // The actor under test has no body and no parent, so it is at rest and this is also the
        // relative velocity.
        CVector otherVelocity;
        CVector normal;
        float restitution;
        float otherInvMass;
        bool responds;
        // Compared only in rows that respond; in the others the value left in the output is not
        // checked.
        CVector impulse;
    } cases[] = {
        {"no mass", 0.0f, {0, -10, 0}, {0, 1, 0}, 0.0f, 0.0f, false, {}},
        {"approach along the normal", 2.0f, {0, -10, 0}, {0, 1, 0}, 0.5f, 0.0f, true, {0, -30, 0}},
        {"with the other's inverse mass", 2.0f, {0, -10, 0}, {0, 1, 0}, 0.0f, 0.5f, true, {0, -10, 0}},
        {"separating", 2.0f, {0, 10, 0}, {0, 1, 0}, 0.0f, 0.0f, false, {}},
        {"slow: 0.04 x 1.2 below 0.05", 1.0f, {0, -0.04f, 0}, {0, 1, 0}, 0.2f, 0.0f, false, {}},
        {"just fast enough", 1.0f, {0, -0.05f, 0}, {0, 1, 0}, 0.0f, 0.0f, true, {0, -0.05f, 0}},
        {"zero normal: along the relative velocity", 1.0f, {3, 0, 4}, {0, 0, 0}, 0.0f, 0.0f, true, {3, 0, 4}},
        {"zero normal at rest", 1.0f, {0.00005f, 0, 0}, {0, 0, 0}, 0.0f, 0.0f, false, {}},
    };
    CHitActor* a = make("Bumped", CVector(0, 0, 0));
    for (const auto& c : cases) {
        a->mass = c.mass;
        SCollisionNotify n;
        n.otherPointVelocity = c.otherVelocity;
        n.normal = c.normal;
        n.restitution = c.restitution;
        n.otherInvMass = c.otherInvMass;
        // Starts at a value no row expects, so a response that reports true without writing the
        // impulse fails the comparison.
        CVector impulse(99, 99, 99);
        EXPECT_EQ(a->computeCollisionResponse(n, &impulse), c.responds) << c.what;
        if (c.responds) expectNear(impulse, c.impulse, c.what);
    }
    deleteActor(a, true);
}

TEST_F(ActorCollideTest, CollisionNotifyAppliesImpulsesOnlyWhenAskedAndLetsDamageDecide) {
    CHitActor* a = make("Pushed", CVector(0, 0, 0));
    a->mass = 1.0f;
    SCollisionNotify n[2];
    // Both records are identical, each worth an impulse of (0, -2, 0) at mass 1. Only the flag set
    // below tells them apart.
    for (SCollisionNotify& r : n) {
        r.otherPointVelocity = CVector(0, -2, 0);
        r.normal = CVector(0, 1, 0);
        r.point = CVector(1, 2, 3);
        r.restitution = 0.0f;
    }
    // Turns off the response of the first record alone. The second keeps its default, so exactly
    // one impulse must arrive.
    n[0].wantsResponse = false;
    EXPECT_TRUE(a->collisionNotify(2, n)); // the damage conversion's answer
    ASSERT_EQ(a->impulses.size(), 1u);
    expectNear(a->impulses[0], CVector(0, -2, 0));
    expectNear(a->points[0], CVector(1, 2, 3));
    EXPECT_FALSE(a->collisionNotify(1, n));
    // The damage conversion is called once per batch with the whole count, not once per record,
    // and it runs even when no record asks for a response.
    EXPECT_EQ(a->damageCalls, (std::vector<int>{2, 1}));
    deleteActor(a, true);
}

// An actor with a body moves as the body does, an attached one takes the velocity of its parent at
// its own position, and one with neither is at rest.
TEST_F(ActorCollideTest, VelocitiesFollowTheParentOrTheBody) {
    dxWorld* world = WorldCreate();
    CHitActor* parent = make("Boat", CVector(0, 0, 0));
    CHitActor* child = make("Seat", CVector(2, 0, 0));
    dxBody* body = BodyCreate(world);
    Mass m;
    MassSetSphereTotal(&m, 3.0f, 1.0f);
    BodySetMass(body, &m);
    BodySetLinearVel(body, 1, 0, 0);
    BodySetAngularVel(body, 0, 1, 0);
    parent->body = body;
    // The override would answer with the mass field, which is 0 here, so the base version is
    // called by name to read the 3 from the body.
    EXPECT_FLOAT_EQ(parent->CActorBase::getMass(), 3.0f);
    expectNear(parent->getInertialVelocity(), CVector(1, 0, 0));
    expectNear(parent->getAngularVelocity(), CVector(0, 1, 0));
    // (0,1,0) x (2,0,0) = (0,0,-2).
    expectNear(parent->getPointVelocity(CVector(2, 0, 0)), CVector(1, 0, -2));
    parent->attachActor(child);
    // The child has no body. It sits at (2, 0, 0) on a parent that turns about y, so it gets the
    // parent's point velocity there and not just its linear (1, 0, 0).
    expectNear(child->getInertialVelocity(), CVector(1, 0, -2));
    expectNear(child->getAngularVelocity(), CVector(0, 1, 0));
    child->warpToEulerAngles(child->pos.get(), CEulerAngles(0, kPi / 2, 0));
    // Turned a quarter: world -z is body +x.
    child->detachMe();
    expectNear(child->getInertialVelocity(), CVector(0, 0, 0));
    EXPECT_EQ(child->CActorBase::getMass(), 0.0f);
    // Without a body the answer is a fixed default. It does not include the child's position,
    // which has x 2.
    expectNear(child->getBodyCog(), CVector(0, 4, 0));
    // The parent stays in the game after the world is gone, so its pointer to the freed body is
    // cleared first.
    parent->body = nullptr;
    WorldDestroy(world);
}

TEST(ActorEffectiveMass, ZeroNormalNonUnitNormalAndOffCentre) {
    dxWorld* world = WorldCreate();
    dxBody* b = BodyCreate(world);
    Mass m;
    MassSetSphereTotal(&m, 2.0f, 1.0f); // I = 2/5 m r^2 = 0.8
    BodySetMass(b, &m);
    SCollisionResult r;
    r.reset();
    r.point = CVector(0, 0, 1);
    r.normal = CVector(0, 0, 0);
    // With no normal there is no lever arm to count, although the point lies 1 foot off centre, so
    // only 1/m = 0.5 is left.
    EXPECT_FLOAT_EQ(computeInvEffectiveMass(b, r), 0.5f);
    r.normal = CVector(0, 2, 0);
    EXPECT_FLOAT_EQ(computeInvEffectiveMass(b, r), 1.0f);
    r.normal = CVector(1, 0, 0); // lever arm 1 across the normal: 1/m + r^2/I
    EXPECT_NEAR(computeInvEffectiveMass(b, r), 0.5f + 1.0f / 0.8f, 1e-5f);
    WorldDestroy(world);
}

// --- damage --------------------------------------------------------------------------

struct SFilterCall {
    CActor* actor;
    SDamageInfo* damage;
};
// A global because the proxy below is a plain function with no object to record into. SetUp clears
// it for each test.
std::vector<SFilterCall> gFilterCalls;

// The arguments arrive as one block of 32-bit addresses in the order of the signature: the actor
// at byte 0, the damage record at byte 4. They are turned back into pointers before being stored.
void damageFilter_proxy(void* block) {
    uint32_t words[2];
    std::memcpy(words, block, 8);
    gFilterCalls.push_back({fromAddr32<CActor>(words[0]), fromAddr32<SDamageInfo>(words[1])});
}

class ActorDamageTest : public VeskaTestVM {
protected:
    void SetUp() override {
        // On its first call registerClasses ends by killing the VM, so it must run before the base
        // SetUp and not after it.
        registerClasses();
        VeskaTestVM::SetUp();
        VeskaGlobals::initClass();
        // Parameter names are allowed in the declaration, but the lookup in the tests uses the
        // signature with the types alone.
        VM::exportNativeFunction(nullptr, "void testFilter(@CActor actor, @SDamageInfo damage)",
                                 damageFilter_proxy);
        gFilterCalls.clear();
        gPortalSet->rooms.n(0);
    }
    CGameBase game;
};

TEST_F(ActorDamageTest, TheFilterSeesTheActorAndTheRecordOnlyWhileEnabled) {
    CHitActor a;
    a.damageFilterEvent.setFunctionAddress(
        static_cast<uint32_t>(VM::findExport("void testFilter(@CActor,@SDamageInfo)")->value));
    SDamageInfo d;
    d.reset();
    EXPECT_TRUE(a.getHurt(d));
    ASSERT_EQ(gFilterCalls.size(), 1u);
    EXPECT_EQ(gFilterCalls[0].actor, &a);
    EXPECT_EQ(gFilterCalls[0].damage, &d);
    // Being disabled silences the filter but does not change the answer of getHurt, so callers
    // cannot tell from the result whether the filter ran.
    a.enableWord = CActorBase::kDisabled;
    EXPECT_TRUE(a.getHurt(d)); // still true, but nobody hears of it
    EXPECT_EQ(gFilterCalls.size(), 1u);
    // An empty filter calls nothing.
    a.enableWord = CActorBase::kEnabled;
    a.damageFilterEvent.setData("");
    EXPECT_TRUE(a.getHurt(d));
    EXPECT_EQ(gFilterCalls.size(), 1u);
}

TEST_F(ActorDamageTest, AScriptFilterReceivesTheActorAndTheRecord) {
    A s("filters");
    const int actorVar = s.variable(4);
    const int damageVar = s.variable(4);
    s.function("void onHurt(@CActor,@SDamageInfo)");
    // The two arguments lie below the frame, four bytes each, with the first one deeper: the actor
    // at -8 and the damage record at -4. The script copies them into its variables so that the
    // test can read them after the call.
    s.op(Op::MOV, A::var(actorVar), A::frame(-8));
    s.op(Op::MOV, A::var(damageVar), A::frame(-4));
    s.op(Op::RET);
    VeskaProgram* program = loadVeskaProgramOrFail(s);
    ASSERT_NE(program, nullptr);
    CHitActor a;
    // The export can be looked up only now, since the script's function exists in the VM once the
    // program is loaded.
    a.damageFilterEvent.setFunctionAddress(
        static_cast<uint32_t>(VM::findExport("void onHurt(@CActor,@SDamageInfo)")->value));
    SDamageInfo d;
    d.reset();
    EXPECT_TRUE(a.getHurt(d));
    EXPECT_EQ(veskaData<uint32_t>(program, s.offsetOf(actorVar)), toAddr32(&a));
    EXPECT_EQ(veskaData<uint32_t>(program, s.offsetOf(damageVar)), toAddr32(&d));
}

TEST_F(ActorDamageTest, ScriptGetHurtTakesAFreshAttackIdAndRefusesNull) {
    CHitActor a;
    a.damageFilterEvent.setFunctionAddress(
        static_cast<uint32_t>(VM::findExport("void testFilter(@CActor,@SDamageInfo)")->value));
    SDamageInfo d;
    d.reset();
    // Read after reset, because the script call is expected to replace this id with the next one.
    const int32_t before = d.attackId;
    a.veska_getHurt(&d);
    EXPECT_EQ(d.attackId, before + 1);
    EXPECT_EQ(gFilterCalls.size(), 1u);
    // Cleared first so that the code read below can only come from the call with null.
    VM::nativeFunctionExceptionCode = 0;
    a.veska_getHurt(nullptr);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, eProcessTickNativeException);
    EXPECT_STREQ(VM::nativeFunctionExceptionMessage.c_str(), "CActor::getHurt - called on a NULL object");
    // The count has not moved, so the null is refused before the filter is reached.
    EXPECT_EQ(gFilterCalls.size(), 1u);
    // The exception code is static in the VM class, so it is cleared here to keep it out of later
    // tests.
    VM::nativeFunctionExceptionCode = 0;
}

TEST_F(ActorDamageTest, DamageCarryingACollisionIsQueued) {
    CHitActor* a = new CHitActor;
    game.addActorToList(a);
    collisionNotifyQueueCount = 0;
    SDamageInfo d;
    d.reset();
    // This flag alone says whether the record carries a collision. While it is off, nothing is
    // queued and the answer is false.
    d.flag = false;
    EXPECT_FALSE(a->convertDamageToCollision(d));
    EXPECT_EQ(collisionNotifyQueueCount, 0);
    d.flag = true;
    d.collision.context.entity.actor = a;
    // A number to recognise the record by, showing that the queued notification is the one carried
    // by the damage.
    d.collision.context.part = 5;
    EXPECT_TRUE(a->convertDamageToCollision(d));
    ASSERT_EQ(collisionNotifyQueueCount, 1);
    EXPECT_EQ(collisionNotifyQueueList[0].context.part, 5);
    // This fixture does not clear the queue after a test, so the record naming the actor is
    // dropped before the actor is deleted.
    collisionNotifyQueueCount = 0;
    deleteActor(a, true);
}

// --- save state ----------------------------------------------------------------------

class ActorSaveStateTest : public ActorCollideTest {};

// Returns exactly the bytes that saveState wrote. The buffer has 16 bytes more than the announced
// size, so a record somewhat longer than announced shows up in the length from tell and is not cut
// off.
std::vector<uint8_t> saveOf(CActorBase& a) {
    std::vector<uint8_t> bytes(static_cast<size_t>(a.getSaveStateSize()) + 16);
    COutStreamMemory fixed(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(a.saveState(fixed));
    bytes.resize(static_cast<size_t>(fixed.tell()));
    return bytes;
}

TEST_F(ActorSaveStateTest, TheRecordHoldsPoseAndPartnersByName) {
    CHitActor* boat = make("Boat", CVector(0, 0, 0));
    CHitActor* dock = make("Dock", CVector(0, 0, 0));
    CHitActor* rod = make("Rod", CVector(1, 2, 3));
    boat->attachActor(rod);
    rod->attachTag = std::string(40, 't').c_str(); // longer than the field
    rod->warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0.1f, 0.2f, 0.3f));
    const std::vector<uint8_t> bytes = saveOf(*rod);
    // The record is 4 bytes of enable word, 12 of position, 12 of angles, three name fields of 32
    // and 4 of part number: 4 + 24 + 96 + 4 = 128. The names therefore start at 28, 60 and 92, and
    // the part at 124.
    ASSERT_EQ(bytes.size(), 128u);
    uint32_t word;
    std::memcpy(&word, bytes.data(), 4);
    EXPECT_EQ(word, CActorBase::kEnabled);
    float pose[6];
    // Six floats follow the enable word: the position in 0 to 2 and the Euler angles in 3 to 5.
    std::memcpy(pose, bytes.data() + 4, 24);
    EXPECT_EQ(pose[0], 1.0f);
    EXPECT_EQ(pose[2], 3.0f);
    EXPECT_NEAR(pose[4], 0.2f, 1e-6f);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 28), "Boat");
    // The tag of 40 characters is cut to 31, because the 32nd byte of the field is kept for the
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 60)), std::string(31, 't'));
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 92), "");
    int32_t part;
    std::memcpy(&part, bytes.data() + 124, 4);
    // The rod rests on nothing, which the record shows by an empty name and part -1.
    EXPECT_EQ(part, -1);

    // A resting actor, saved, freed of its partners and disabled, comes back.
    CHitActor* crate = make("Crate", CVector(5, 1, 0));
    crate->restOnActor(dock, 7);
    const std::vector<uint8_t> rest = saveOf(*crate);
    // The partner, the enable state and the pose are all changed after saving, so each check below
    // passes only if loadState restored that value.
    crate->stopRestingOnActor();
    crate->onEnabled(false);
    crate->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    CInStreamMemory in(rest.data(), static_cast<int>(rest.size()));
    FastString error;
    ASSERT_TRUE(crate->loadState(in, error)) << error.c_str();
    EXPECT_TRUE(crate->isEnabled());
    expectNear(crate->pos.get(), CVector(5, 1, 0));
    EXPECT_EQ(crate->restingOn, dock);
    EXPECT_EQ(crate->restPart, 7);

    // A detached child goes back to its parent by name.
    boat->detachMe();
    rod->detachMe();
    // An empty tag makes the record name the parent alone, so the attachment is restored without
    // looking for a tag.
    rod->attachTag = "";
    // Saves the rod while it is attached and detaches it again, so that loading has to find the
    // boat by name and attach to it.
    const std::vector<uint8_t> tagless = [&] {
        boat->attachActor(rod);
        std::vector<uint8_t> b = saveOf(*rod);
        rod->detachMe();
        return b;
    }();
    CInStreamMemory in2(tagless.data(), static_cast<int>(tagless.size()));
    ASSERT_TRUE(rod->loadState(in2, error));
    EXPECT_EQ(rod->attachParent, boat);
    // The attached and resting actors are deleted before the ones they are attached to or rest on.
    for (CHitActor* a : {rod, crate, dock, boat}) deleteActor(a, true);
}

TEST_F(ActorSaveStateTest, EmptyNamesRestoreOnlyEnableStateAndPose) {
    CHitActor* a = make("Lone", CVector(1, 1, 1));
    a->onEnabled(false);
    // Taken while the actor has no partner, so the name fields in this record are empty.
    const std::vector<uint8_t> bytes = saveOf(*a);
    CHitActor* parent = make("Parent", CVector(0, 0, 0));
    parent->attachActor(a);
    // The opposite of the saved state, so the check below sees loadState switch it back.
    a->onEnabled(true);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    FastString error;
    ASSERT_TRUE(a->loadState(in, error));
    EXPECT_FALSE(a->isEnabled());
    // An actor attached now keeps its attachment.
    EXPECT_EQ(a->attachParent, parent);
    EXPECT_EQ(a->restingOn, nullptr);
    deleteActor(a, true);
    deleteActor(parent, true);
}

// Each length ends the record inside a field or right where one begins. With 4 bytes the enable
// word is complete and the position fails at once; with 15 the position is one byte short; with 16
// it is whole and the angles fail.
TEST_F(ActorSaveStateTest, ATruncatedRecordFailsAtEveryFieldWithItsMessage) {
    CHitActor* a = make("Cut", CVector(1, 2, 3));
    const std::vector<uint8_t> bytes = saveOf(*a);
    const struct {
        int bytes;
        const char* message;
    } cases[] = {
        {0, "CActorBase::loadState - error reading ct"},
        {3, "CActorBase::loadState - error reading ct"},
        {4, "CActorBase::loadState - error reading p"},
        {15, "CActorBase::loadState - error reading p"},
        {16, "CActorBase::loadState - error reading o"},
        {28, "CActorBase::loadState - error reading attachParentName"},
        {60, "CActorBase::loadState - error reading attachedToTagName"},
        {92, "CActorBase::loadState - error reading restingOnActorName"},
        {124, "CActorBase::loadState - error reading restPart"},
        {127, "CActorBase::loadState - error reading restPart"},
    };
    for (const auto& c : cases) {
        // The stream is given the short length although the vector holds the whole record, so
        // reading stops exactly at the cut.
        CInStreamMemory in(bytes.data(), c.bytes);
        FastString error;
        EXPECT_FALSE(a->loadState(in, error)) << c.bytes;
        EXPECT_STREQ(error.c_str(), c.message) << c.bytes;
    }
    deleteActor(a, true);
}

TEST_F(ActorSaveStateTest, NamesReadWithoutTerminatorsStopAtThirtyOneCharacters) {
    CHitActor* a = make("Reader", CVector(0, 0, 0));
    // A name of 31 characters is what the reader should get from a field of 32 without a
    // terminator, so this actor is found only if the reader cuts at that point.
    CHitActor* partner = make(std::string(31, 'p').c_str(), CVector(0, 0, 0));
    std::vector<uint8_t> bytes = saveOf(*a);
    std::memset(bytes.data() + 28, 'p', 32); // no terminator at all
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    FastString error;
    ASSERT_TRUE(a->loadState(in, error));
    EXPECT_EQ(a->attachParent, partner);
    deleteActor(a, true);
    deleteActor(partner, true);
}

TEST_F(ActorSaveStateTest, AMissingPartnerIsFatal) {
    CHitActor* a = make("Orphan", CVector(0, 0, 0));
    std::vector<uint8_t> bytes = saveOf(*a);
    std::strcpy(reinterpret_cast<char*>(bytes.data() + 28), "Nobody");
    // The statement runs in a child process, because a missing partner ends the program. The
    // parent process goes on with its actor and bytes unchanged, which makes the second case
    // possible.
    EXPECT_EXIT(
        {
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            FastString error;
            a->loadState(in, error);
        },
        testing::ExitedWithCode(host::kExitFatal), "Unable to find actor Nobody to attach to actor Orphan");
    // The parent's name is cleared first. It is handled before the resting partner, so loading
    // would otherwise stop at Nobody and never look for Ghost.
    std::memset(bytes.data() + 28, 0, 32);
    std::strcpy(reinterpret_cast<char*>(bytes.data() + 92), "Ghost");
    EXPECT_EXIT(
        {
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            FastString error;
            a->loadState(in, error);
        },
        testing::ExitedWithCode(host::kExitFatal), "Unable to find actor Ghost to rest actor Orphan on");
    deleteActor(a, true);
}

} // namespace
} // namespace entity_actor_collide_test
