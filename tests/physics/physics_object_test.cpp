// The breakable physics object: set-up and its failures, collide bits either
// side of a mass of 1, the impulse accumulators, joints, the network update's
// count bound, and the damage model (the budget spread over the nearest
// components, absorption into the pool, isolation into islands, lost anchors,
// vanishing structural pieces, chunk creation and its failures).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/physics_object_base.h"
#include "physics/velocity.h"
#include "platform/network.h"
#include "platform/qelnetwork.h"
#include "render/display_list.h"
#include "entity/veska.h"
#include "fuzz/harnesses/phys_packet_fuzz.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/prop_rig.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/support/golden_hash.h"
#include "tools/formats/host_files.h"
#include "tools/formats/phys_source.h"
#include "tools/formats/phys_writers.h"
#include "tools/formats/physics_scene.h"

namespace physics_physics_object_test {
namespace {

using namespace testsupport;

// A 1 x 1 x 1 box collision part centred at (x, 0, 0).
PhysCollisionPartRecord boxAt(int logical, float x) {
    return {.logicalPartIndex = logical, .geom = {.kind = 1, .centre = {x, 0, 0}, .size = {1, 1, 1}}};
}

// One piece that leaves as a chunk.
PhysDefinitionRecord pieceDef(const std::string& name) {
    PhysDefinitionRecord d;
    d.name = name;
    d.components = {{.type = 2, .hitPoints = 4}};
    d.logicalParts = {
        {.type = 1, .componentIndex = 0, .mass = {.mass = 1, .inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1}}}};
    d.collisionParts = {boxAt(0, 0)};
    d.fullHitPoints = 4;
    d.mass = {.mass = 1};
    return d;
}

// The defaults describe a loose piece of 4 points with no chunk, no neighbours and no anchor, so a
// test names only what differs. Type 1 is used for structural components. Designated initialisers
// must follow the order of the fields.
struct SComponentSpec {
    int type = 2;
    float hitPoints = 4;
    std::string chunk; // chunk definition, empty for none
    std::vector<int32_t> neighbours;
    int anchorMode = 0;
};

// An object of boxes in a row along x, 2 ft apart, one component, logical part
// and collision part each.
PhysDefinitionRecord rowDef(const std::string& name, const std::vector<SComponentSpec>& parts,
                            float mass = 3) {
    PhysDefinitionRecord d;
    d.name = name;
    float full = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const SComponentSpec& p = parts[i];
        d.components.push_back({.type = p.type,
                                .chunkDefinition = p.chunk,
                                .anchorMode = p.anchorMode,
                                .hitPoints = p.hitPoints,
                                .neighbours = p.neighbours});
        const float x = 2.0f * static_cast<float>(i);
        d.logicalParts.push_back(
            {.type = 1,
             .componentIndex = static_cast<int32_t>(i),
             .mass = {.mass = 1, .centre = {x, 0, 0}, .inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1}}});
        // Component, logical part and collision part i share one index and sit at x = 2i, so a
        // test can aim at a component by its x. Half a foot each way leaves a 1 ft gap between
        // boxes.
        d.collisionParts.push_back(boxAt(static_cast<int>(i), x));
        full += p.hitPoints;
    }
    d.fullHitPoints = full;
    // The object's mass is given apart from the unit masses of its logical parts, so a caller can
    // change it without touching the row.
    d.mass = {.mass = mass};
    return d;
}

// A file of the pieces "pieceA" to "pieceD" followed by the object.
std::string fileWith(const PhysDefinitionRecord& object) {
    // The pieces come first because a chunk name resolves only to a definition read earlier. The
    // object comes last because the loader turns the order round and makes it definition 0.
    PhysFileSpec spec;
    spec.definitions = {pieceDef("pieceA"), pieceDef("pieceB"), pieceDef("pieceC"), pieceDef("pieceD"),
                        object};
    // One properties block serves the whole file, with the behaviour flags cleared instead of the
    // default 10. Its other values, the impact threshold among them, stay at their defaults.
    spec.properties = {PhysPropertiesRecord{.behaviourFlags = 0}};
    return buildPhysFile(spec);
}

// A physics object whose class the registry does not know: its chunks cannot
// be made.
class CUnregisteredObject : public CPhysicsObject {
public:
    // The object hands out an entry that was never added to the registry. The rest of the entry
    // matches an ordinary physics object, so a failure to make chunks comes from the lookup.
    CEntityClassType* getClassType() const override { return &entry; }
    static inline CEntityClassType entry{
        "CUnregisteredObject", nullptr, nullptr, 1, &CPhysicsObject::registryEntry, sizeof(CPhysicsObject)};
};

// Records the chunks it launches.
class CRecordingObject : public CPhysicsObject {
public:
    // Chunks are noted in launch order, then the base class does its usual work. The class type is
    // inherited, so chunks are made as CPhysicsObject and keep no list of their own chunks.
    void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage) override {
        chunks.push_back(chunk);
        CPhysicsObject::onChunkCreated(chunk, damage);
    }
    std::vector<CPhysicsObjectBase*> chunks;
};

// Each test gets its own lake and game, and make() keeps the objects it creates until the end.
// Tests that load several files in a loop call file.reset() between them.
class PhysicsObject : public testing::Test {
protected:
    void SetUp() override {
        registerPropClasses();
        // The registry outlives a single test, so the class is added only if an earlier test has
        // not done it.
        if (!gActorClassRegistry->findByClassName("CPhysicsObject"))
            CPhysicsObject::initClass(gActorClassRegistry);
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
        game.emplace();
        // State shared by the whole class has to start afresh: tests expect the first chunk to be
        // named TPO0 and the next transient number to be 0.
        CPhysicsObjectBase::reset();
    }
    void TearDown() override {
        // Chunks live on the game's actor list; the test's own objects do not.
        while (CActor* a = gGameBase->actorListHead) {
            // Taking the actor off the list moves the head on, which is what ends the loop. It has
            // to happen before the delete, while the actor can still be read.
            gGameBase->removeActorFromList(a);
            delete a;
        }
        // Objects go before the game, and the game before the lake, the reverse of the order in
        // SetUp.
        for (CPhysicsObjectBase* o : made) delete o;
        made.clear();
        game.reset();
        lake.reset();
    }
    // Loads the file and lays out its boxes; the last definition is the object.
    const CPhysicsObjectDefinition* load(const std::string& bytes) {
        // Reads the definitions and works out the boxes without calling cache(), so no model or
        // sound is loaded; tests that need those call cache() afterwards. The pointer returned
        // refers into the fixture's file and is good only until that file is reset.
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString why;
        if (!file.readBinary(in, why, fatal)) {
            ADD_FAILURE() << why.c_str();
            return nullptr;
        }
        file.computeBoundingBoxes();
        return &file.definitions[0];
    }
    template <typename T = CRecordingObject>
    T* make(const CPhysicsObjectDefinition* def, const CVector& at = {0, 10, 0}) {
        T* o = new T;
        made.push_back(o);
        std::strcpy(o->name, "Barrel");
        // The class starts with the name of its drum file. Clearing it makes setup() use the
        // definition assigned here.
        o->definitionName = "";
        o->definition = def;
        // Without a body yet, this only moves the actor. setup() then builds the body where the
        // actor stands, so the position has to come first.
        o->setPos(&at, nullptr);
        error = "";
        EXPECT_TRUE(o->setup(error, warnings)) << error.c_str();
        return o;
    }
    // Describes a hit by its point alone: part -1 names no part, so the object has to find the
    // nearest components itself. The continuous strength is cleared to leave the given strength as
    // the only damage.
    static SDamageInfo hitAt(const CVector& world, float strength) {
        SDamageInfo d;
        d.reset();
        d.strength = strength;
        d.continuousStrength = 0;
        d.collision.point = world;
        d.collision.context.part = -1;
        d.collision.otherPointVelocity = CVector(0, 0, 0);
        return d;
    }
    static std::vector<std::string> chunkNames(const std::vector<CPhysicsObjectBase*>& chunks) {
        std::vector<std::string> names;
        for (CPhysicsObjectBase* c : chunks)
            names.push_back(c->definition ? c->definition->name.c_str() : "");
        return names;
    }
    // One entry for each component, 1 while it is still part of the object and 0 once it has gone.
    // A chunk made from several components keeps the full list of its parent's definition, with 0
    // for those it did not take.
    static std::vector<int> attached(const CPhysicsObjectBase* o) {
        std::vector<int> a;
        for (int i = 0; i < o->componentStatus.count; ++i) a.push_back(o->componentStatus[i].attached);
        return a;
    }

    std::optional<CPropLake> lake;
    std::optional<CGameBase> game;
    CPhysicsFile file;
    bool fatal = false;
    std::vector<CPhysicsObjectBase*> made;
    DynamicString error;
    CStrList warnings;
};

// --- set-up -----------------------------------------------------------------------------------

TEST_F(PhysicsObject, SetUpBuildsOneSleepingBodyWithAGeomPerCollisionPartAndTheLiveState) {
    const CPhysicsObjectDefinition* def =
        load(fileWith(rowDef("row", {{.hitPoints = 4}, {.hitPoints = 5}, {.type = 1, .hitPoints = 6}})));
    CPhysicsObjectBase* o = make(def);
    ASSERT_NE(o->body, nullptr);
    EXPECT_FALSE(BodyIsEnabled(o->body)) << "asleep until touched";
    ASSERT_EQ(o->childGeoms.count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NE(o->childGeoms[i].geom, nullptr) << i;
    EXPECT_EQ(attached(o), (std::vector<int>{1, 1, 1}));
    // 4 + 5 + 6, the sum of the three components.
    EXPECT_FLOAT_EQ(o->hitPoints, 15.0f);
    EXPECT_EQ(o->rollGeomIndex, -2) << "no roll sound: no roll part";
    // The centre of mass of three unit masses at x = 0, 2, 4.
    EXPECT_FLOAT_EQ(o->centreOfMass.x, 2.0f);
    EXPECT_TRUE(o->actorFlags & CPhysicsObjectBase::kFlagCollides);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o->partStatus[i], CPhysicsObjectBase::kPartCollision) << i;
}

TEST_F(PhysicsObject, SetUpFailsWithoutADefinitionOrWithoutCollisionParts) {
    PhysDefinitionRecord bare = rowDef("bare", {{}});
    bare.collisionParts.clear();
    const CPhysicsObjectDefinition* def = load(fileWith(bare));
    // This object keeps its default file name and is given no definition. The next one has a
    // definition but no collision part to build a geom from.
    CPhysicsObject none;
    std::strcpy(none.name, "None");
    EXPECT_FALSE(none.setup(error, warnings));
    CPhysicsObject o;
    o.definitionName = "";
    o.definition = def;
    EXPECT_FALSE(o.setup(error, warnings));
    EXPECT_STREQ(
        error.c_str(),
        "Object 'bare' doesn't have any geoms.  For now, we require every chunk to have a collision part");
    // A failed setup must not leave a half-built body behind.
    EXPECT_EQ(o.body, nullptr);
    // A geom that cannot be made, of a part without a model, names none.
    file.reset();
    PhysDefinitionRecord flat = rowDef("flat", {{}});
    flat.collisionParts[0].geom.kind = 3; // a capsule 1 ft long and 1 ft across has no length
    CPhysicsObject capsule;
    capsule.definitionName = "";
    capsule.definition = load(fileWith(flat));
    EXPECT_FALSE(capsule.setup(error, warnings));
    EXPECT_STREQ(error.c_str(),
                 "Error creating geom for collision part (none) in model (none).  Invalid bounding box "
                 "for capsule: X:1.000000 Y:1.000000 Z:1.000000");
}

TEST_F(PhysicsObject, HeavyObjectsDoNotCollideWithCategory0x4000) {
    struct Case {
        float mass;
        // The limit of 1 is inclusive: at exactly 1 the geom still collides with the category, at
        // 1.001 it no longer does. The object's own category stays 4 at any of these masses.
        bool collidesWith4000;
    } cases[] = {{1.0f, true}, {1.001f, false}, {0.5f, true}, {20.0f, false}};
    for (const Case& c : cases) {
        file.reset();
        const CPhysicsObjectDefinition* def = load(fileWith(rowDef("row", {{}}, c.mass)));
        CPhysicsObjectBase* o = make(def);
        ASSERT_NE(o->childGeoms[0].geom, nullptr);
        EXPECT_EQ((GeomGetCollideBits(o->childGeoms[0].geom) & 0x4000u) != 0, c.collidesWith4000) << c.mass;
        EXPECT_EQ(o->childGeoms[0].geom->categoryBits, 4u) << c.mass;
    }
}

TEST_F(PhysicsObject, AnImpulseOffTheCentreOfMassAccumulatesTorqueUntilTheNextStep) {
    const CPhysicsObjectDefinition* def = load(fileWith(rowDef("row", {{}})));
    CPhysicsObjectBase* o = make(def);
    const CVector cog = o->getWorldCog();
    const CVector point = cog + CVector(1, 0, 0);
    o->receiveImpulseForce(CVector(0, 0, 10), &point);
    EXPECT_EQ(o->impulseAccumulator, CVector(0, 0, 10));
    // Arm cross impulse: (1, 0, 0) × (0, 0, 10) = (0, -10, 0).
    EXPECT_EQ(o->angularImpulseAccumulator, CVector(0, -10, 0));
    EXPECT_TRUE(BodyIsEnabled(o->body)) << "woken";
    CVector force, torque;
    // Dividing by the step turns an impulse into a force: 10 / 0.5 = 20. Both accumulators are
    // cleared by the call, otherwise the same impulse would act again on the next step.
    o->calculateFM(force, torque, 0.5f);
    EXPECT_EQ(force, CVector(0, 0, 20));
    EXPECT_EQ(torque, CVector(0, -20, 0));
    EXPECT_EQ(o->impulseAccumulator, CVector(0, 0, 0));
    EXPECT_EQ(o->angularImpulseAccumulator, CVector(0, 0, 0));
}

TEST_F(PhysicsObject, SetPosWithoutABodyOnlyMovesTheActor) {
    CPhysicsObject o;
    const CVector at(1, 2, 3);
    o.setPos(&at, nullptr);
    EXPECT_EQ(o.pos.get(), at);
    EXPECT_EQ(o.body, nullptr);
}

TEST_F(PhysicsObject, FallingBelowMinusOneThousandFeetKillsTheObject) {
    struct Case {
        float y;
        bool dies;
    } cases[] = {{-999.9f, false}, {-1000.5f, true}};
    for (const Case& c : cases) {
        file.reset();
        CPhysicsObjectBase* o = make(load(fileWith(rowDef("row", {{}}))));
        BodySetPosition(o->body, 0, c.y, 0);
        // The body is moved behind the actor's back, so nothing happens until this call copies the
        // position over and checks the height.
        o->notifyBodyMoved();
        EXPECT_NEAR(o->pos.get().y, c.y, 1e-3f);
        EXPECT_EQ(!o->isEnabled(), c.dies) << c.y;
    }
}

// --- joints -----------------------------------------------------------------------------------

TEST_F(PhysicsObject, FourJointsAtMostAndEveryTypeMakesOne) {
    CPhysicsObjectBase* o = make(load(fileWith(rowDef("row", {{}}))));
    dxJoint* made4[4] = {};
    const int types[] = {ePhysicsJointBall, ePhysicsJointHinge, ePhysicsJointSlider, ePhysicsJointFixed};
    for (int k = 0; k < 4; ++k) {
        SJointData data{};
        // Zeroed data with only a type, an axis and a place is enough for each of the four. The
        // joint goes into the first free slot, here slot k.
        data.type = types[k];
        data.axis = CVector(0, 1, 0);
        data.wPos = CVector(0, 10, 0);
        made4[k] = o->addJoint(&data);
        ASSERT_NE(made4[k], nullptr) << k;
        EXPECT_EQ(o->joints[k], made4[k]);
    }
    SJointData fifth{};
    fifth.type = ePhysicsJointBall;
    // A full table gives null, unlike an unknown joint type, which stops the program.
    EXPECT_EQ(o->addJoint(&fifth), nullptr) << "four slots";
    o->removeJoint(made4[1]);
    EXPECT_EQ(o->joints[1], nullptr);
    for (int t : {ePhysicsJointBasic, ePhysicsJointUniversal, ePhysicsJointHinge2}) {
        // The slots have to be emptied first, as three of the four are still taken on the first
        // pass. With the four types above this covers seven joint types.
        o->removeAllJoints();
        SJointData data{};
        data.type = t;
        data.wPos = CVector(1, 10, 0);
        EXPECT_NE(o->addJoint(&data), nullptr) << t;
    }
}

TEST_F(PhysicsObject, HingeStopsAreInDegrees) {
    CPhysicsObjectBase* o = make(load(fileWith(rowDef("row", {{}}))));
    SJointData data{};
    data.type = ePhysicsJointHinge;
    data.axis = CVector(0, 1, 0);
    data.loStop = -90;
    data.hiStop = 45;
    dxJoint* j = o->addJoint(&data);
    ASSERT_NE(j, nullptr);
    // Stops are given in degrees and stored in radians: -90 becomes -π/2 and 45 becomes π/4.
    EXPECT_NEAR(static_cast<dxJointHinge*>(j)->limot.lostop, -1.5707961f, 1e-5f);
    EXPECT_NEAR(static_cast<dxJointHinge*>(j)->limot.histop, 0.7853981f, 1e-5f);
}

using PhysicsObjectDeathTest = PhysicsObject;

TEST_F(PhysicsObjectDeathTest, AJointTypeOutsideTheListIsFatal) {
    CPhysicsObjectBase* o = make(load(fileWith(rowDef("row", {{}}))));
    // The values just outside the seven types on either side.
    for (int t : {-1, 7}) {
        SJointData data{};
        data.type = t;
        EXPECT_DEATH(o->addJoint(&data), "Invalid Joint Type") << t;
    }
}

// --- network update ---------------------------------------------------------------------------

TEST_F(PhysicsObject, AnUpdateCopiesNoMoreThanTheObjectHoldsOrThePacketCarries) {
    struct Case {
        // The count is signed and comes from the packet, so it has to be limited both ways: 2
        // changes the first two components, 30 is cut to the three the object has, and -5 changes
        // none.
        int16_t count;
        std::vector<int> attached;
    } cases[] = {{2, {0, 0, 1}}, {3, {0, 0, 0}}, {30, {0, 0, 0}}, {-5, {1, 1, 1}}};
    for (const Case& c : cases) {
        file.reset();
        CPhysicsObjectBase* o =
            make(load(fileWith(rowDef("row", {{.hitPoints = 100}, {.hitPoints = 100}, {.hitPoints = 100}}))));
        CPacket_CPhysicsObjectBase_update packet;
        packet.payload.object = CEntityHandleBase(o);
        packet.payload.count = c.count;
        // The packet's arrays are filled with zeros to their full length, so any component the
        // update reaches shows up as detached.
        for (int i = 0; i < CPacket_CPhysicsObjectBase_update::kMaxComponents; ++i) {
            packet.payload.attached[i] = 0;
            packet.payload.hitPoints[i] = 0;
        }
        packet.receive();
        EXPECT_EQ(attached(o), c.attached) << c.count;
        EXPECT_EQ(o->componentStatus.count, 3);
    }
}

// --- damage -----------------------------------------------------------------------------------

TEST_F(PhysicsObject, ABudgetOfTenTossesThreeFourPointComponentsNearestFirstInThreePasses) {
    const CPhysicsObjectDefinition* def =
        load(fileWith(rowDef("row", {{.chunk = "pieceA", .neighbours = {1}},
                                     {.chunk = "pieceB", .neighbours = {0, 2}},
                                     {.chunk = "pieceC", .neighbours = {1}}})));
    auto* o = make(def);
    // A foot before the first box, so the distances rise along the row. The components hold 12
    // points against a budget of 10: with 4 spent on each, 10 falls to 6 and then 2, and the last
    // 4 points are just twice what is left.
    SDamageInfo hit = hitAt(o->b2w(CVector(-1, 0, 0)), 10);
    EXPECT_TRUE(o->getHurt(hit));
    EXPECT_EQ(chunkNames(o->chunks), (std::vector<std::string>{"pieceA", "pieceB", "pieceC"}));
    EXPECT_EQ(attached(o), (std::vector<int>{0, 0, 0}));
    EXPECT_FLOAT_EQ(o->hitPoints, 0.0f);
    EXPECT_FALSE(o->isEnabled()) << "nothing left to draw";
    ASSERT_EQ(o->chunks.size(), 3u);
    // Chunk names count up from 0 in the order the chunks are launched.
    EXPECT_STREQ(o->chunks[0]->name, "TPO0");
    EXPECT_STREQ(o->chunks[2]->name, "TPO2");
    // Chunks are left out of checkpoints.
    EXPECT_TRUE(o->chunks[0]->actorFlags & CActorBase::eFlagNoCheckpoint);
    // From the far end, the order turns round.
    file.reset();
    auto* p = make(load(fileWith(rowDef("row", {{.chunk = "pieceA", .neighbours = {1}},
                                                {.chunk = "pieceB", .neighbours = {0, 2}},
                                                {.chunk = "pieceC", .neighbours = {1}}}))));
    // x = 5 is a foot beyond the last box at x = 4, so pieceC is now the nearest.
    SDamageInfo far = hitAt(p->b2w(CVector(5, 0, 0)), 10);
    p->getHurt(far);
    EXPECT_EQ(chunkNames(p->chunks), (std::vector<std::string>{"pieceC", "pieceB", "pieceA"}));
}

TEST_F(PhysicsObject, AComponentTooStrongForTwiceTheBudgetAbsorbsTheHitIntoThePool) {
    // A component breaks while its points are at most twice the strength: 20 breaks to 10 and 20.5
    // does not, 8 breaks to 4 and 8.1 does not. A hit that breaks nothing goes into the pool
    // whole.
    struct Case {
        float hitPoints;
        float strength;
        bool breaks;
    } cases[] = {{20.0f, 10.0f, true}, {20.5f, 10.0f, false}, {8.0f, 4.0f, true}, {8.1f, 4.0f, false}};
    for (const Case& c : cases) {
        file.reset();
        auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = c.hitPoints, .chunk = "pieceA"}}))));
        SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), c.strength);
        o->getHurt(hit);
        EXPECT_EQ(o->chunks.size(), c.breaks ? 1u : 0u) << c.hitPoints;
        EXPECT_FLOAT_EQ(o->damagePool, c.breaks ? 0.0f : c.strength) << c.hitPoints;
    }
    // The pool counts toward the next hit: 30 points break to two hits of 10.
    file.reset();
    auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = 30, .chunk = "pieceA"}}))));
    // 30 is more than twice 10, so the first hit only fills the pool. The second has 10 + 10 = 20
    // to spend, and 30 is within twice that.
    SDamageInfo first = hitAt(o->b2w(CVector(0, 0, 0)), 10);
    o->getHurt(first);
    EXPECT_TRUE(o->chunks.empty());
    SDamageInfo second = hitAt(o->b2w(CVector(0, 0, 0)), 10);
    o->getHurt(second);
    EXPECT_EQ(o->chunks.size(), 1u);
}

TEST_F(PhysicsObject, TheSameAttackHurtsOnce) {
    auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = 20, .chunk = "pieceA"}}))));
    SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), 6);
    o->getHurt(hit);
    EXPECT_FLOAT_EQ(o->damagePool, 6.0f);
    SDamageInfo again = hitAt(o->b2w(CVector(0, 0, 0)), 6);
    // The id is taken after the first getHurt, so it is the one the object has already seen. 20
    // points are more than twice 6, so neither hit could break the component and the pool shows
    // whether the second one counted.
    again.attackId = hit.attackId;
    o->getHurt(again);
    EXPECT_FLOAT_EQ(o->damagePool, 6.0f) << "a repeat arrives with no strength";
}

TEST_F(PhysicsObject, ACutOffIslandLeavesAsOneChunkWithItsParentsGeoms) {
    // 0 | 1 (the weak link) | 2 - 3
    auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = 100, .neighbours = {1}},
                                                {.hitPoints = 4, .chunk = "pieceB", .neighbours = {0, 2}},
                                                {.hitPoints = 100, .neighbours = {1, 3}},
                                                {.hitPoints = 100, .neighbours = {2}}}))));
    // The geoms are remembered before the hit, since the object's slots are empty afterwards.
    // Finding the same pointers in the island proves that they were handed over and not built
    // again.
    dxGeom* g2 = o->childGeoms[2].geom;
    dxGeom* g3 = o->childGeoms[3].geom;
    SDamageInfo hit = hitAt(o->b2w(CVector(2, 0, 0)), 4);
    o->getHurt(hit);
    ASSERT_EQ(o->chunks.size(), 2u);
    // The piece that was hit comes first, then what it cut off. The island uses the parent's own
    // definition, hence the name "row", and only its attached flags tell it from the parent.
    EXPECT_EQ(chunkNames(o->chunks), (std::vector<std::string>{"pieceB", "row"}));
    EXPECT_EQ(attached(o), (std::vector<int>{1, 0, 0, 0})) << "the island of the first component stays";
    CPhysicsObjectBase* island = o->chunks[1];
    EXPECT_EQ(attached(island), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(island->childGeoms[2].geom, g2);
    EXPECT_EQ(island->childGeoms[3].geom, g3);
    EXPECT_EQ(o->childGeoms[2].geom, nullptr);
    EXPECT_EQ(o->childGeoms[3].geom, nullptr);
    // Only the components it took count: 100 + 100.
    EXPECT_FLOAT_EQ(island->hitPoints, 200.0f);
    // This global names the parent while the island is being set up. Left set, it would let the
    // next object's setup take geoms from the wrong parent.
    EXPECT_EQ(transferGeomsFromParentDuringSetup, nullptr);
}

TEST_F(PhysicsObject, AnIsolatedStructuralPieceVanishesInsteadOfFlying) {
    // Same row as above, except that component 2 now names a chunk and component 3 is structural.
    // Once cut off, 2 leaves as its own pieceC, while 3 is detached and no chunk is made for it.
    auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = 100, .neighbours = {1}},
                                                {.hitPoints = 4, .chunk = "pieceB", .neighbours = {0, 2}},
                                                {.hitPoints = 100, .chunk = "pieceC", .neighbours = {1, 3}},
                                                {.type = 1, .hitPoints = 100, .neighbours = {2}}}))));
    SDamageInfo hit = hitAt(o->b2w(CVector(2, 0, 0)), 4);
    o->getHurt(hit);
    EXPECT_EQ(chunkNames(o->chunks), (std::vector<std::string>{"pieceB", "pieceC"}));
    EXPECT_EQ(attached(o), (std::vector<int>{1, 0, 0, 0}));
}

TEST_F(PhysicsObject, LosingTheOnlyAnchorFreesTheRestAsAnUnanchoredUnlockedPiece) {
    // The isolation pass still sees the object anchored: with its anchor gone,
    // nothing holds the rest, which leaves as one piece of its own.
    auto* o = make(
        load(fileWith(rowDef("row", {{.hitPoints = 4, .chunk = "pieceA", .neighbours = {1}, .anchorMode = 1},
                                     {.hitPoints = 100, .neighbours = {0, 2}},
                                     {.hitPoints = 100, .neighbours = {1}}}))));
    // An anchored object has its body locked, so it stays where it is until the anchor is lost.
    EXPECT_EQ(o->anchored, 1);
    EXPECT_TRUE(BodyIsLocked(o->body));
    SDamageInfo hit = hitAt(o->b2w(CVector(-0.5f, 0, 0)), 4);
    o->getHurt(hit);
    ASSERT_EQ(chunkNames(o->chunks), (std::vector<std::string>{"pieceA", "row"}));
    CPhysicsObjectBase* rest = o->chunks[1];
    EXPECT_EQ(attached(rest), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(rest->anchored, 0);
    // The rest has no anchor among its components, so its body must not inherit the lock, or it
    // would hang in the air.
    EXPECT_FALSE(BodyIsLocked(rest->body));
    EXPECT_TRUE(rest->isEnabled());
    EXPECT_FALSE(o->isEnabled()) << "nothing of the object is left";
    // An anchor that holds keeps the object anchored and locked.
    file.reset();
    auto* held =
        make(load(fileWith(rowDef("row", {{.hitPoints = 100, .neighbours = {1}, .anchorMode = 1},
                                          {.hitPoints = 4, .chunk = "pieceB", .neighbours = {0}}}))));
    // x = 2.5 is inside the second box, which has no anchor. Component 0 keeps its own anchor, so
    // the object must stay locked.
    SDamageInfo side = hitAt(held->b2w(CVector(2.5f, 0, 0)), 4);
    held->getHurt(side);
    EXPECT_EQ(chunkNames(held->chunks), (std::vector<std::string>{"pieceB"}));
    EXPECT_EQ(held->anchored, 1);
    EXPECT_TRUE(BodyIsLocked(held->body));
    EXPECT_TRUE(held->isEnabled());
}

TEST_F(PhysicsObject, AComponentWithoutAChunkDefinitionLeavesWithoutAChunk) {
    auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = 4}, {.hitPoints = 100}}))));
    SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), 4);
    o->getHurt(hit);
    // Component 0 has no chunk name: it is removed from the object, but nothing is put in its
    // place. Component 1 is then the first one left and stays.
    EXPECT_TRUE(o->chunks.empty());
    EXPECT_EQ(attached(o), (std::vector<int>{0, 1}));
}

// The script calls that chunk creation made: {the breaking object, its chunk}.
struct SChunkCall {
    // Both are 32-bit script addresses, to be compared through toAddr32 and turned back with
    // fromAddr32.
    uint32_t object, chunk;
};
// Global because the native function below is a lambda without captures and has no other way to
// reach the test. SetUp clears it.
std::vector<SChunkCall> gChunkCalls;

// The physics object tests with the script VM running and a native function
// for the objects' chunk events.
class PhysicsObjectEvents : public PhysicsObject {
protected:
    void SetUp() override {
        PhysicsObject::SetUp();
        VeskaVirtualMachine::init();
        // Each class names its parent, so parents are exported before the classes derived from
        // them.
        VeskaVirtualMachine::exportClass("CEntity", nullptr, -1);
        VeskaVirtualMachine::exportClass("CActorBase", "CEntity", -1);
        VeskaVirtualMachine::exportClass("CActor", "CActorBase", -1);
        VeskaVirtualMachine::exportClass("CPhysicsObject", "CActor", -1);
        VeskaVirtualMachine::exportNativeFunction(
            nullptr, "void chunkMade(@CPhysicsObject physicsActor, @CPhysicsObject chunk)", [](void* b) {
                // The arguments arrive as consecutive 32-bit words, the object first and the chunk
                // second, in the order of the signature.
                const uint32_t* frame = static_cast<const uint32_t*>(b);
                gChunkCalls.push_back({frame[0], frame[1]});
            });
        gChunkCalls.clear();
    }
    void TearDown() override {
        // The base class deletes the objects first, while the virtual machine they may hold events
        // in is still running.
        PhysicsObject::TearDown();
        VeskaVirtualMachine::kill();
    }
    // 0 | 1 (the weak link) | 2 - 3 (4 points, leaving as pieceC)
    const CPhysicsObjectDefinition* loadTwoStageRow() {
        return load(fileWith(rowDef("row", {{.hitPoints = 100, .neighbours = {1}},
                                            {.hitPoints = 4, .chunk = "pieceB", .neighbours = {0, 2}},
                                            {.hitPoints = 100, .neighbours = {1, 3}},
                                            {.hitPoints = 4, .chunk = "pieceC", .neighbours = {2}}})));
    }
};

TEST_F(PhysicsObjectEvents, AChunkOfAChunkReportsToTheSameScriptFunction) {
    // The event is stored as the function's signature without parameter names.
    constexpr const char* kEvent = "void chunkMade(@CPhysicsObject,@CPhysicsObject)";
    auto* o = make(loadTwoStageRow());
    o->chunkCreatedEvent.setData(kEvent);
    SDamageInfo hit = hitAt(o->b2w(CVector(2, 0, 0)), 4);
    o->getHurt(hit);
    ASSERT_EQ(chunkNames(o->chunks), (std::vector<std::string>{"pieceB", "row"}));
    // The island was made as a plain CPhysicsObject, so what it launches later is seen through the
    // script calls and not in a chunks list.
    CPhysicsObjectBase* island = o->chunks[1];
    ASSERT_EQ(gChunkCalls.size(), 2u);
    EXPECT_EQ(gChunkCalls[0].object, toAddr32(o));
    EXPECT_EQ(gChunkCalls[0].chunk, toAddr32(o->chunks[0]));
    EXPECT_EQ(gChunkCalls[1].object, toAddr32(o));
    EXPECT_EQ(gChunkCalls[1].chunk, toAddr32(island));
    // The event is copied to each chunk when it is made. That is how a chunk of a chunk can report
    // without the script setting anything on it.
    EXPECT_STREQ(static_cast<CPhysicsObject*>(island)->chunkCreatedEvent.getData(), kEvent);
    // The island breaks in turn: its chunk is reported by the island, to the
    // same function.
    SDamageInfo again = hitAt(island->b2w(CVector(6, 0, 0)), 4);
    island->getHurt(again);
    ASSERT_EQ(gChunkCalls.size(), 3u);
    // The reporter is the island that broke, not the object it came from.
    EXPECT_EQ(gChunkCalls[2].object, toAddr32(island));
    const auto* grandchild = fromAddr32<CPhysicsObject>(gChunkCalls[2].chunk);
    ASSERT_NE(grandchild, nullptr);
    ASSERT_NE(grandchild->definition, nullptr);
    EXPECT_STREQ(grandchild->definition->name.c_str(), "pieceC");
    EXPECT_STREQ(grandchild->chunkCreatedEvent.getData(), kEvent);
    EXPECT_EQ(attached(island), (std::vector<int>{0, 0, 1, 0}));
}

TEST_F(PhysicsObjectEvents, AnObjectWithoutAChunkEventGivesItsChunksNone) {
    auto* o = make(loadTwoStageRow());
    SDamageInfo hit = hitAt(o->b2w(CVector(2, 0, 0)), 4);
    o->getHurt(hit);
    ASSERT_EQ(o->chunks.size(), 2u);
    auto* island = static_cast<CPhysicsObject*>(o->chunks[1]);
    // An empty event is passed on as empty, and breaking the island then calls no script at all.
    EXPECT_TRUE(island->chunkCreatedEvent.isEmpty());
    SDamageInfo again = hitAt(island->b2w(CVector(6, 0, 0)), 4);
    island->getHurt(again);
    EXPECT_EQ(attached(island), (std::vector<int>{0, 0, 1, 0})) << "the island broke";
    EXPECT_TRUE(gChunkCalls.empty());
}

TEST_F(PhysicsObject, AChunkOfAClassTheRegistryDoesNotKnowIsNeverMade) {
    const CPhysicsObjectDefinition* def =
        load(fileWith(rowDef("row", {{.hitPoints = 4, .chunk = "pieceA"}, {.hitPoints = 100}})));
    // The third template use of make(): this class records nothing, so the check looks at the
    // game's actor list, where a chunk would be.
    auto* o = make<CUnregisteredObject>(def);
    SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), 4);
    o->getHurt(hit);
    EXPECT_EQ(gGameBase->actorListHead, nullptr) << "nothing tossed flies";
    EXPECT_EQ(attached(o), (std::vector<int>{0, 1})) << "the component stays detached";
    // The number is not used up: creation fails before the chunk is given its TPO name.
    EXPECT_EQ(CPhysicsObjectBase::nextTransientID, 0);
}

TEST_F(PhysicsObject, TheSimplifiedFormBreaksEverythingOnceThePoolReachesTheHitPoints) {
    PhysFileSpec spec;
    spec.definitions = {pieceDef("pieceA"), pieceDef("pieceB"),
                        rowDef("row", {{.hitPoints = 4, .chunk = "pieceA"},
                                       {.type = 1, .hitPoints = 4},
                                       {.hitPoints = 4, .chunk = "pieceB"}})};
    // Flag 16 selects the simplified form, where components are not hurt one by one. The pool is
    // compared with the object's points, 4 + 4 + 4 = 12, so 11.9 breaks nothing and 12.0 breaks
    // everything at once.
    spec.properties = {PhysPropertiesRecord{.behaviourFlags = 16}};
    struct Case {
        float strength;
        size_t chunks;
    } cases[] = {{11.9f, 0}, {12.0f, 2}};
    for (const Case& c : cases) {
        file.reset();
        auto* o = make(load(buildPhysFile(spec)));
        SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), c.strength);
        o->getHurt(hit);
        EXPECT_EQ(o->chunks.size(), c.chunks) << c.strength;
        if (c.chunks) {
            // The two pieces leave, while the structural component in the middle stays attached
            // with its points at 0.
            EXPECT_EQ(attached(o), (std::vector<int>{0, 1, 0}));
            EXPECT_FLOAT_EQ(o->componentStatus[1].hitPoints, 0.0f);
        }
    }
}

TEST_F(PhysicsObject, StagesFollowTheHitPointsLeft) {
    struct Case {
        float left;
        // With 12 points and 3 stages, each stage covers 4 points. The stage changes when the
        // points left reach 8, 4 and 0, so 8.1 is still stage 0 and 8.0 is stage 1.
        int16_t stage;
    } cases[] = {{12.0f, 0}, {8.1f, 0}, {8.0f, 1}, {4.1f, 1}, {4.0f, 2}, {0.1f, 2}, {0.0f, 3}};
    PhysDefinitionRecord d = rowDef("row", {{.type = 1, .hitPoints = 12}});
    d.components[0].damageStages = 3;
    for (const Case& c : cases) {
        file.reset();
        auto* o = make(load(fileWith(d)));
        // Written directly to skip the damage model; updatePartStatus() then works out the stage
        // from the points.
        o->componentStatus[0].hitPoints = c.left;
        o->updatePartStatus();
        EXPECT_EQ(o->componentStatus[0].stage, c.stage) << c.left;
    }
}

TEST_F(PhysicsObject, TheDefaultImpactThresholdNeverDamages) {
    auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = 4, .chunk = "pieceA"}}))));
    SCollisionNotify note;
    note.point = o->getWorldCog();
    note.normal = CVector(0, 1, 0);
    // Fast, and marked as causing damage, so the default threshold of 1e30 is what holds it back.
    note.pointVelocity = CVector(0, -1000, 0);
    note.otherPointVelocity = CVector(0, 0, 0);
    note.otherInvMass = 0.001f;
    note.causesDamage = true;
    EXPECT_FALSE(o->convertCollisionToDamage(1, &note));
    EXPECT_FLOAT_EQ(o->hitPoints, 4.0f);
    // The contact is noted even when it does no damage; the roll sound depends on that.
    EXPECT_EQ(o->contactState, 1);
}

// A body and the object closing at 30 ft/s, reported through the actors'
// contact callback with the object as either geom of the pair: the object is
// hurt when the two close on each other (whichever of them moves), never when
// they draw apart or move together.
TEST_F(PhysicsObject, AStrikerClosingOnTheObjectHurtsItWhicheverGeomItIs) {
    PhysFileSpec spec;
    spec.definitions = {pieceDef("pieceA"), rowDef("row", {{.hitPoints = 40, .chunk = "pieceA"}})};
    // A threshold of 20 lies below the closing speed of 30, so each approach counts as a hit.
    spec.properties = {PhysPropertiesRecord{.impactThreshold = 20, .impactScale = 0.5f, .behaviourFlags = 0}};
    const CPhysicsObjectDefinition* def = load(buildPhysFile(spec));
    const struct {
        bool objectFirst;
        float strikerVelocityY;
        float objectVelocityY; // the object's own motion counts as much as the striker's
        // The striker is above the object, so the two close when it moves down or the object moves
        // up. With both at -30 the relative speed is 0 and nobody is hurt.
        bool hurt;
    } cases[] = {{true, -30, 0, true}, {false, -30, 0, true}, {true, 30, 0, false},  {false, 30, 0, false},
                 {true, 0, 30, true},  {false, 0, 30, true},  {true, 0, -30, false}, {true, -30, -30, false}};
    for (const auto& c : cases) {
        CPhysicsObjectBase* o = make(def, CVector(0, 10, 0));
        ASSERT_NE(o->childGeoms[0].geom, nullptr);
        dxWorld* world = o->body->world;
        dxJointGroup* joints = JointGroupCreate(0);
        dxBody* striker = BodyCreate(world);
        Mass m;
        MassSetSphereTotal(&m, 10.0f, 1.0f);
        BodySetMass(striker, &m);
        BodySetPosition(striker, 0, 12, 0);
        // No world step runs here to fill in the last position and velocity, so they are set by
        // hand. The current velocities are left alone, so the outcome has to come from these.
        striker->lastPosition[1] = 12;
        striker->lastLinearVel[1] = c.strikerVelocityY;
        o->body->lastLinearVel[1] = c.objectVelocityY;
        dxGeom* strikerGeom = CreateSphere(nullptr, 1.0f);
        GeomSetBody(strikerGeom, striker);
        dxGeom* mine = o->childGeoms[0].geom;
        Contact contact;
        std::memset(&contact, 0, sizeof contact);
        contact.geom.pos[1] = 11;
        // From the second geom towards the first.
        contact.geom.normal[1] = c.objectFirst ? -1.0f : 1.0f;
        dxJointContactGroup* group = c.objectFirst
                                         ? physicstest::makeContactGroup(world, joints, mine, strikerGeom,
                                                                         o->body, striker, &contact, 1)
                                         : physicstest::makeContactGroup(world, joints, strikerGeom, mine,
                                                                         striker, o->body, &contact, 1);
        // The queue is shared, so it is emptied first; the count of 1 below is then this pair's
        // notice alone.
        collisionNotifyQueueCount = 0;
        // The callback only queues the collision. The damage is done by processCollisionNotify(),
        // so the points must not be read before that call.
        CActorBase::standardActorODEContactNotify(o, group);
        ASSERT_EQ(collisionNotifyQueueCount, 1);
        gGameBase->processCollisionNotify();
        if (c.hurt)
            EXPECT_LT(o->hitPoints, 40.0f)
                << c.objectFirst << " " << c.strikerVelocityY << " " << c.objectVelocityY;
        else
            EXPECT_FLOAT_EQ(o->hitPoints, 40.0f)
                << c.objectFirst << " " << c.strikerVelocityY << " " << c.objectVelocityY;
        // The joint group goes first because its contacts refer to both bodies, then the geom,
        // then the body it is attached to.
        JointGroupDestroy(joints);
        GeomDestroy(strikerGeom);
        BodyDestroy(striker);
    }
}

TEST_F(PhysicsObject, ALongChainFloodsWithoutRecursion) {
    // Each component is linked to the one before and the one after, so a fill that called itself
    // would go 3000 calls deep.
    constexpr int kLength = 3000;
    std::vector<SComponentSpec> parts(kLength);
    for (int i = 0; i < kLength; ++i) {
        parts[i].hitPoints = 100;
        if (i > 0) parts[i].neighbours.push_back(i - 1);
        if (i + 1 < kLength) parts[i].neighbours.push_back(i + 1);
    }
    auto* o = make(load(fileWith(rowDef("chain", parts))));
    // The marks are kept in the definition's components and not in the object, so objects of the
    // same definition share them. They have to be set to pending first: the flood spreads through
    // pending components.
    for (int i = 0; i < kLength; ++i) o->definition->components[i].mark = CPhysicsObjectBase::kMarkPending;
    o->floodfillEnabledComponents(0, CPhysicsObjectBase::kMarkKept);
    int kept = 0;
    for (int i = 0; i < kLength; ++i)
        kept += o->definition->components[i].mark == CPhysicsObjectBase::kMarkKept;
    EXPECT_EQ(kept, kLength);
}

} // namespace

namespace {

// --- timers -----------------------------------------------------------------------------------

TEST_F(PhysicsObject, AChunkWithALifetimeDiesWhenItRunsOut) {
    auto* o = make(load(fileWith(rowDef("row", {{}}))));
    // The lifetime counts down in seconds: 1 - 0.5 - 0.5 reaches exactly 0, and at 0 the object
    // dies. A lifetime that starts at 0 means no limit.
    o->lifetime = 1.0f;
    EXPECT_TRUE(o->needsToProcess());
    o->process(0.5f);
    EXPECT_FLOAT_EQ(o->lifetime, 0.5f);
    EXPECT_TRUE(o->isEnabled());
    o->process(0.5f);
    EXPECT_FALSE(o->isEnabled()) << "at 0 it dies";
    EXPECT_FLOAT_EQ(o->hitPoints, 0.0f);
}

TEST_F(PhysicsObject, FadeRisesToOneAndThenTheObjectStopsAskingToProcess) {
    auto* o = make(load(fileWith(rowDef("row", {{}}))));
    o->fade = 0.25f;
    o->actorFlags |= CActorBase::eFlagProcessable;
    o->process(0.5f);
    // Fade rises by the time passed: 0.25 + 0.5 = 0.75. The next half second would give 1.25,
    // which is held at 1, and the object then clears its own processing flag.
    EXPECT_FLOAT_EQ(o->fade, 0.75f);
    EXPECT_TRUE(o->actorFlags & CActorBase::eFlagProcessable);
    o->process(0.5f);
    EXPECT_FLOAT_EQ(o->fade, 1.0f);
    EXPECT_FALSE(o->actorFlags & CActorBase::eFlagProcessable);
}

// --- gibs -------------------------------------------------------------------------------------

class PhysicsObjectGibs : public PhysicsObject {
protected:
    void SetUp() override {
        PhysicsObject::SetUp();
        saved = gPhysicsObjectServices;
        // The list is static, as the stub functions cannot capture the fixture, so gibs from an
        // earlier test have to be cleared here.
        chunks.clear();
        gPhysicsObjectServices.createChunkList = [](const CModel*) {
            return reinterpret_cast<CChunkList*>(new int(0));
        };
        gPhysicsObjectServices.destroyChunkList = [](CChunkList* list) {
            delete reinterpret_cast<int*>(list);
        };
        gPhysicsObjectServices.cacheEffect = [](const char*, String&, CStrList&) { return true; };
        // Records each gib instead of launching it, so a test can check its part, place, velocity
        // and lifetime.
        gPhysicsObjectServices.addChunk = [](CChunkList*, int part, const CVector& at, const CEulerAngles&,
                                             const CVector& velocity, float lifetime) {
            chunks.push_back({part, at, velocity, lifetime});
        };
    }
    void TearDown() override {
        PhysicsObject::TearDown();
        // The file is emptied while the stubs are still installed: its chunk lists are ints made
        // by the stub above and must be deleted by its partner, not by the real service restored
        // on the next line.
        file.reset();
        gPhysicsObjectServices = saved;
    }
    // A one-component object whose gib set flies parts of a box model of the
    // given edge; random gibs when asked.
    CPhysicsObjectBase* gibbing(const char* model, float edge, bool random, int setSize) {
        // The box starts at the origin, so the centre of its part is at half the edge on each
        // axis.
        EXPECT_TRUE(cacheBoxModel(model, {0, 0, 0}, {edge, edge, edge}, false));
        PhysFileSpec spec;
        spec.models = {model};
        spec.gibSets = {std::vector<std::pair<int32_t, int32_t>>(setSize, {0, 0})};
        PhysDefinitionRecord d = rowDef("row", {{.type = 1, .hitPoints = 4}});
        d.components[0].gibSetIndex = 0;
        spec.definitions = {d};
        // Flag 8 asks for random gibs. Without it the set's own entries are used.
        spec.properties = {PhysPropertiesRecord{.behaviourFlags = random ? 8u : 0u}};
        load(buildPhysFile(spec));
        DynamicString why;
        CStrList w;
        // cache() makes the chunk list that the gibs are added to, so it has to run before the
        // object is made and burst.
        EXPECT_TRUE(file.cache(why, w)) << why.c_str();
        return make(&file.definitions[0]);
    }
    struct SGib {
        int part;
        CVector at, velocity;
        float lifetime;
    };
    static inline std::vector<SGib> chunks;
    SPhysicsObjectServices saved;
};

TEST_F(PhysicsObjectGibs, RandomGibsSpendHalfTheComponentsDiagonalAndStopAtTwenty) {
    // The component is a unit box: a budget of half of sqrt(3), 0.866 ft.
    struct Case {
        const char* model;
        // Each gib takes its own diagonal from the budget until none is left. Edge 1 costs 1.732
        // and ends it at once; edge 0.2 costs 0.346, so three are needed; edge 0.01 would need 50
        // and stops at 20.
        float edge; // a gib's diagonal is edge x sqrt(3)
        size_t gibs;
    } cases[] = {{"gib_big.smf", 1.0f, 1}, {"gib_mid.smf", 0.2f, 3}, {"gib_small.smf", 0.01f, 20}};
    for (const Case& c : cases) {
        chunks.clear();
        file.reset();
        CPhysicsObjectBase* o = gibbing(c.model, c.edge, true, 2);
        o->gibComponent(o->definition, 0, nullptr);
        EXPECT_EQ(chunks.size(), c.gibs) << c.model;
        for (const SGib& g : chunks) {
            EXPECT_FLOAT_EQ(g.lifetime, 10.0f);
            // Without damage the gibs leave upward at 5 to 15 ft/s within 120 degrees of up.
            EXPECT_GE(g.velocity.length(), 5.0f - 1e-4f);
            EXPECT_LT(g.velocity.length(), 15.0f + 1e-4f);
            // The cosine of 120 degrees is -0.5, so the upward share of the speed may be no lower
            // than minus half of it.
            EXPECT_GE(g.velocity.y, -0.5f * g.velocity.length() - 1e-4f);
            // Inside the component's box around the actor.
            const CVector local = o->w2b(g.at);
            // The box reaches 0.5 either way along x, and 0.5² = 0.25.
            EXPECT_LE(local.x * local.x, 0.25f + 1e-4f);
        }
    }
}

TEST_F(PhysicsObjectGibs, ASetsOwnGibsFlyOnceEachFromTheirPartsCentres) {
    CPhysicsObjectBase* o = gibbing("gib_set.smf", 0.5f, false, 3);
    o->gibComponent(o->definition, 0, nullptr);
    // Three entries in the set give three gibs, though each names the same part. The budget of the
    // random form does not apply.
    ASSERT_EQ(chunks.size(), 3u);
    for (const SGib& g : chunks) {
        EXPECT_EQ(g.part, 0);
        const CVector local = o->w2b(g.at);
        // Half of the 0.5 ft edge: the gib starts from the centre of its part, not from the
        // model's origin.
        EXPECT_NEAR(local.x, 0.25f, 1e-4f);
        EXPECT_NEAR(local.y, 0.25f, 1e-4f);
    }
}

TEST_F(PhysicsObjectGibs, AStructuralComponentAtZeroBurstsWhenTheDrawIsBelowItsChance) {
    EXPECT_TRUE(cacheBoxModel("gib_hit.smf", {0, 0, 0}, {0.5f, 0.5f, 0.5f}, false));
    PhysFileSpec spec;
    spec.models = {"gib_hit.smf"};
    spec.gibSets = {{{0, 0}, {0, 0}}};
    PhysDefinitionRecord d = rowDef("row", {{.type = 1, .hitPoints = 4}, {.type = 1, .hitPoints = 100}});
    d.components[0].gibSetIndex = 0;
    // Component 0 has a properties block of its own with a chance of 1, so the burst does not hang
    // on the random draw.
    d.components[0].propertiesIndex = 1;
    spec.definitions = {d};
    spec.properties = {PhysPropertiesRecord{.behaviourFlags = 0},
                       PhysPropertiesRecord{.gibChance = 1.0f, .behaviourFlags = 0}};
    load(buildPhysFile(spec));
    DynamicString why;
    CStrList w;
    ASSERT_TRUE(file.cache(why, w)) << why.c_str();
    CPhysicsObjectBase* o = make(&file.definitions[0]);
    SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), 4);
    o->getHurt(hit);
    // The hit of 4 takes component 0 to 0 points, and its set of two gibs flies once. It is
    // structural and names no chunk, so the gibs are what is left of it.
    EXPECT_EQ(chunks.size(), 2u);
    EXPECT_EQ(attached(o), (std::vector<int>{0, 1}));
}

} // namespace

namespace {

TEST_F(PhysicsObject, QueriesHitTheLivePartsButNeverForLineOfSight) {
    // Boxes at x = 0 and 2 (1 ft each), the actor at (0, 10, 0).
    auto* o = make(load(fileWith(rowDef("row", {{.hitPoints = 100}, {.hitPoints = 100}}))));
    struct Case {
        int purpose;
        float x;
        bool hits;
    } cases[] = {{0, 0.0f, true}, {0, 2.0f, true},  {0, 1.0f, false},
                 {7, 2.0f, true}, {1, 0.0f, false}, {4, 2.0f, false}};
    for (const Case& c : cases) {
        CCollisionInfo q;
        q.setupRay(CVector(c.x, 15, 0), CVector(c.x, 5, 0));
        q.purpose = c.purpose;
        // An odd value that no part has, so a query that overwrites the caller's context and does
        // not put it back is noticed, on a hit or a miss.
        q.context.part = -7;
        EXPECT_EQ(o->collideWithMe(q), c.hits) << c.purpose << " " << c.x;
        EXPECT_EQ(q.context.part, -7) << "the query's context is given back";
    }
    // A part that is gone is not hit.
    o->componentStatus[1].attached = 0;
    // Changing the flag by hand is not enough: the queries go by the part status, which this call
    // brings up to date.
    o->updatePartStatus();
    CCollisionInfo q;
    q.setupRay(CVector(2, 15, 0), CVector(2, 5, 0));
    EXPECT_FALSE(o->collideWithMe(q));
}

} // namespace

namespace {

// --- drawing ----------------------------------------------------------------------------------

TEST_F(PhysicsObjectGibs, LivePartsAreQueuedOpaqueOrFadingTranslucentInsideTheView) {
    ASSERT_TRUE(cacheBoxModel("draw_box.smf", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, false));
    PhysFileSpec spec;
    spec.models = {"draw_box.smf"};
    PhysDefinitionRecord d = rowDef("row", {{.hitPoints = 100}});
    d.renderParts = {{.logicalPartIndex = 0, .modelIndex = 0, .partIndex = 0}};
    spec.definitions = {d};
    spec.properties = {PhysPropertiesRecord{.behaviourFlags = 0}};
    load(buildPhysFile(spec));
    DynamicString why;
    CStrList w;
    ASSERT_TRUE(file.cache(why, w)) << why.c_str();
    CPhysicsObjectBase* o = make(&file.definitions[0], CVector(0, 0, 0));
    struct Case {
        // A lifetime of 1.0 is still drawn opaque and 0.99 is not, so a dying object fades over
        // its last second. Lifetime 0 means no limit and does not fade it.
        float fade, lifetime;
        bool visible, render;
        int pass;     // 1 opaque, 2 translucent, 0 nothing queued
        bool chained; // drawn at an opacity of its own
    } cases[] = {{1.0f, 0.0f, true, true, 1, false},  {1.0f, 1.0f, true, true, 1, false},
                 {1.0f, 0.99f, true, true, 2, true},  {0.99f, 0.0f, true, true, 2, true},
                 {1.0f, 0.0f, false, true, 0, false}, {1.0f, 0.0f, true, false, 0, false}};
    for (const Case& c : cases) {
        o->fade = c.fade;
        o->lifetime = c.lifetime;
        gRenderPhysicsObjects = c.render;
        CDisplayList list;
        CBoundingBox3D volume;
        const float r = c.visible ? 10.0f : 0.01f;
        // The visible case surrounds the object at the origin. The other is a tiny box around
        // (100, 100, 100), far from it.
        volume.min = CVector(-r, -r, -r) + (c.visible ? CVector(0, 0, 0) : CVector(100, 100, 100));
        volume.max = CVector(r, r, r) + (c.visible ? CVector(0, 0, 0) : CVector(100, 100, 100));
        list.masterClipVolume.setToBox(volume);
        list.visibleVolume.setToBox(volume);
        CDisplayListNode* node = o->addToDisplayList(list);
        // The switch is global, so it is turned back on before any check can leave the loop body
        // early.
        gRenderPhysicsObjects = true;
        // Checked for each case, as the object must leave its instance even when nothing was
        // queued.
        EXPECT_EQ(list.instanceDepth, 0) << "the instance is left";
        if (c.pass == 0) {
            EXPECT_EQ(node, nullptr) << c.fade << " " << c.lifetime;
            continue;
        }
        ASSERT_NE(node, nullptr) << c.fade << " " << c.lifetime;
        EXPECT_EQ(list.nodeCount, 1);
        // The low two bits of the flags hold the pass.
        EXPECT_EQ(node->flags & 3, c.pass) << c.fade << " " << c.lifetime;
        // Fading parts go through the chain callback, which draws them at their own opacity;
        // opaque ones do not need it.
        EXPECT_EQ(node->callback == &CPhysicsObjectBase::physicsObjectBaseChainCallback, c.chained)
            << c.fade << " " << c.lifetime;
    }
}

} // namespace

namespace {

// --- the roll sound ---------------------------------------------------------------------------

class PhysicsObjectSounds : public PhysicsObjectGibs {
protected:
    // An object of the given round parts (kinds 2 to 4) whose properties roll
    // with the rig's "roll" cue.
    CPhysicsObjectBase* rolling(const std::vector<int>& kinds) {
        rig.load({{.name = "roll", .length = 1.0f, .loop = true}});
        PhysFileSpec spec;
        PhysDefinitionRecord d = rowDef("ball", std::vector<SComponentSpec>(kinds.size()));
        for (size_t i = 0; i < kinds.size(); ++i) {
            d.collisionParts[i].geom.kind = kinds[i];
            // Kinds 3 and 4 need a length greater than their width. A capsule of 1 x 1 x 1 has no
            // straight part and setup would refuse it.
            if (kinds[i] == 3 || kinds[i] == 4) d.collisionParts[i].geom.size[2] = 3;
        }
        spec.definitions = {d};
        spec.properties = {PhysPropertiesRecord{.rollSound = "roll", .behaviourFlags = 0}};
        load(buildPhysFile(spec));
        DynamicString why;
        CStrList w;
        EXPECT_TRUE(file.cache(why, w)) << why.c_str();
        return make(&file.definitions[0]);
    }
    SoundBankRig rig;
};

TEST_F(PhysicsObjectSounds, OnlyASingleRoundPartRolls) {
    struct Case {
        std::vector<int> kinds;
        // 0 and up is the index of the one round part, -1 means there are several and -2 that
        // there are none. Box parts, kind 1, are passed over, so {1, 3} gives 1.
        int rollGeomIndex;
    } cases[] = {{{2}, 0}, {{1, 3}, 1}, {{4, 1}, 0}, {{2, 2}, -1}, {{1}, -2}};
    for (const Case& c : cases) {
        file.reset();
        EXPECT_EQ(rolling(c.kinds)->rollGeomIndex, c.rollGeomIndex) << c.kinds.size();
    }
}

TEST_F(PhysicsObjectSounds, TheRollSoundStartsAfterAQuarterSecondOfFastRollingAndStopsWhenTheTimerRunsOut) {
    struct Case {
        // The limit lies between 0.52 and 0.53, and the sign does not matter: rolling backwards is
        // heard just the same.
        float spin; // rad/s about x: a sphere rolls at the sum of the three components
        bool plays;
    } cases[] = {{0.52f, false}, {0.53f, true}, {-0.53f, true}};
    for (const Case& c : cases) {
        file.reset();
        CPhysicsObjectBase* o = rolling({2});
        ASSERT_EQ(o->rollGeomIndex, 0);
        BodySetAngularVel(o->body, c.spin, 0, 0);
        // The device counts starts over all cases, so each case compares with the count before it.
        const int before = rig.device.starts;
        // process() clears the contact state, so the contact has to be set again before each step
        // that should count as rolling on the ground.
        o->contactState = 1;
        o->process(0.125f);
        EXPECT_FALSE(o->rollSoundInstance) << "an eighth of a second is not enough";
        o->contactState = 1;
        // The second eighth brings the timer to 0.25, where the sound starts if the ball is fast
        // enough.
        o->process(0.125f);
        EXPECT_EQ(static_cast<bool>(o->rollSoundInstance), c.plays) << c.spin;
        EXPECT_EQ(rig.device.starts - before, c.plays ? 1 : 0) << c.spin;
        EXPECT_EQ(o->contactState, 0) << "each step forgets its contacts";
        if (!c.plays) continue;
        o->contactState = 1;
        o->process(0.125f);
        // Without this limit a long roll would build up time, and the sound would go on long after
        // the ball left the ground.
        EXPECT_FLOAT_EQ(o->rollTimer, 0.25f) << "held at a quarter second";
        // Off the ground the timer runs down; at 0 the sound stops.
        o->process(0.125f);
        EXPECT_TRUE(o->rollSoundInstance);
        // Two steps without a contact: 0.25, 0.125, 0.
        o->process(0.125f);
        EXPECT_FALSE(o->rollSoundInstance);
    }
}

} // namespace

namespace {

TEST_F(PhysicsObjectSounds, ASilentHitBreaksWithoutABreakOrGibSound) {
    struct Case {
        int32_t type;
        // The break and the structural gib; with nothing left to draw the
        // object is gone before it could burst as a whole.
        int sounds;
    } cases[] = {{108, 0}, {100, 2}};
    for (const Case& c : cases) {
        // The cue allows eight instances at a time, so the limit cannot hide a second sound.
        rig.load({{.name = "crack", .length = 0.5f, .loop = false, .maxInstances = 8}});
        file.reset();
        PhysFileSpec spec;
        spec.definitions = {pieceDef("pieceA"), rowDef("row", {{.hitPoints = 4, .chunk = "pieceA"},
                                                               {.type = 1, .hitPoints = 4}})};
        spec.properties = {
            PhysPropertiesRecord{.gibChance = 1.0f, .breakSound = "crack", .behaviourFlags = 0}};
        load(buildPhysFile(spec));
        DynamicString why;
        CStrList w;
        ASSERT_TRUE(file.cache(why, w)) << why.c_str();
        auto* o = make(&file.definitions[0]);
        const int before = rig.device.starts;
        // The strength of 8 covers both components, 4 points each: one leaves as a chunk and the
        // structural one bursts.
        SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), 8);
        hit.damageType = c.type;
        o->getHurt(hit);
        // The silent type changes only the sounds; the object breaks in the same way.
        EXPECT_EQ(o->chunks.size(), 1u) << c.type;
        EXPECT_EQ(rig.device.starts - before, c.sounds) << c.type;
        EXPECT_FALSE(o->isEnabled()) << "burst and gone";
    }
}

TEST_F(PhysicsObject, ChunksTakeTheParentsVelocityAndExplosiveOnesAreFlungAway) {
    struct Case {
        uint32_t behaviour;
        bool flung;
    } cases[] = {{0u, false}, {4u, true}};
    for (const Case& c : cases) {
        file.reset();
        PhysFileSpec spec;
        spec.definitions = {pieceDef("pieceA"),
                            rowDef("row", {{.hitPoints = 4, .chunk = "pieceA"}, {.hitPoints = 100}})};
        // The piece sits 2 ft along x from the parent's own part: its target is not the parent's.
        spec.definitions[0].collisionParts[0].geom.centre[0] = 2;
        spec.properties = {PhysPropertiesRecord{.behaviourFlags = c.behaviour}};
        auto* o = make(load(buildPhysFile(spec)));
        BodySetLinearVel(o->body, 3, 0, 0);
        SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), c.flung ? 104 : 4);
        o->getHurt(hit);
        ASSERT_FALSE(o->chunks.empty()) << c.behaviour;
        CPhysicsObjectBase* chunk = o->chunks[0];
        // Compared exactly: at launch the chunk's body has the parent's velocity with nothing
        // added to it.
        const float* v = BodyGetLinearVel(chunk->body);
        EXPECT_EQ(CVector(v[0], v[1], v[2]), CVector(3, 0, 0)) << c.behaviour;
        // The fling waits in the accumulator, as no step has run. Divided by the mass it is a
        // change of speed, between 25 and 50 ft/s for the explosive kind.
        const float push = chunk->impulseAccumulator.length() / chunk->getMass();
        if (c.flung) {
            EXPECT_GE(push, 25.0f - 1e-3f);
            EXPECT_LT(push, 50.0f + 1e-3f);
        } else {
            EXPECT_EQ(push, 0.0f);
        }
    }
}

// The sample disc's drum (its definitions without the drawn parts), knocked
// on its lid in the air over the test lake's dock: the lid leaves as a chunk
// of its own and both fall for three seconds. The two bodies are hashed.
TEST_F(PhysicsObject, TheSampleDrumKnockedOnItsLidHashesToTheRecordedState) {
    std::string text, why;
    ASSERT_TRUE(readHostFile(std::string(KELVANE_SAMPLE_SOURCES) + "/physics/50Gallondrumgreen.txt", text));
    PhysFileSpec spec;
    ASSERT_TRUE(parsePhysSource(text, spec, why)) << why;
    // The models and the render parts have to go together: a render part whose model index is past
    // the list makes the file unreadable.
    spec.models.clear();
    for (PhysDefinitionRecord& d : spec.definitions) d.renderParts.clear();
    auto* drum = make(load(buildPhysFile(spec)), CVector(186, 8, 0));
    // The point is near the top of the drum, so that the lid is the nearest component and the one
    // to leave.
    SDamageInfo knock = hitAt(drum->b2w(CVector(0, 2.7f, 0)), 10);
    drum->getHurt(knock);
    ASSERT_EQ(drum->chunks.size(), 1u) << "the lid";
    CPhysicsObjectBase* lid = drum->chunks[0];
    BodySetLinearVel(lid->body, 4, 2, 0);
    // 90 frames make the three seconds, at 30 steps a second.
    for (int frame = 0; frame < 90; ++frame) CPropLake::step();
    uint64_t h = kFnvOffsetBasis;
    // The hash runs over the drum and then the lid, each as position, quaternion, linear and
    // angular velocity. Changing the order, or a single bit of one float, changes the result.
    for (const CPhysicsObjectBase* o : {static_cast<CPhysicsObjectBase*>(drum), lid}) {
        const dxBody* b = o->body;
        h = fnv1a(h, b->position, 3 * sizeof(float));
        h = fnv1a(h, b->quaternion, 4 * sizeof(float));
        h = fnv1a(h, b->linearVel, 3 * sizeof(float));
        h = fnv1a(h, b->angularVel, 3 * sizeof(float));
    }
    // These two checks give a readable answer when the hash alone would only say that something
    // differs.
    EXPECT_LT(drum->body->position[1], 8.0f) << "fallen";
    EXPECT_GT(lid->body->position[0], drum->body->position[0]) << "the lid flew its own way";
    // The recorded state is exact, so an intended change to the solver, the contacts or the drum's
    // source needs a new value; the failure message prints it in hexadecimal.
    EXPECT_EQ(h, 0x335fcf6435f5f1b1ull) << std::hex << "0x" << h;
}

} // namespace

namespace {

// --- the concrete class -----------------------------------------------------------------------

TEST_F(PhysicsObject, AnUndamagedObjectShrugsOffHitsUntilTheyAddUpPastItsThreshold) {
    struct Case {
        std::vector<float> hits;
        // The total has to go past 25, not just reach it: 10 + 10 + 5 = 25 is shrugged off, while
        // 10 + 10 + 6 = 26 arrives as one hit of 26.
        float pool; // what the last hit put in the pool: every hit so far at once, or nothing
    } cases[] = {{{10, 10, 10}, 30}, {{10, 10, 5}, 0}, {{10, 10, 6}, 26}, {{26}, 26}, {{25}, 0}};
    for (const Case& c : cases) {
        file.reset();
        PhysFileSpec spec;
        // 70 points are more than twice the largest total of 30, so the component never breaks and
        // the pool shows exactly what got through.
        spec.definitions = {pieceDef("pieceA"), rowDef("row", {{.hitPoints = 70, .chunk = "pieceA"}})};
        spec.properties = {PhysPropertiesRecord{.behaviourFlags = 0, .damageThreshold = 25}};
        auto* o = make(load(buildPhysFile(spec)));
        for (size_t k = 0; k < c.hits.size(); ++k) {
            SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), c.hits[k]);
            const uint32_t before = nextAttackId;
            const bool last = k + 1 == c.hits.size();
            o->getHurt(hit);
            if (!last) {
                // Until then the hits are held back in the object's own sum, and the pool stays
                // empty.
                EXPECT_FLOAT_EQ(o->damagePool, 0.0f) << k;
            } else if (c.pool > 0) {
                // The combined hit needs an id of its own, since one the object has already seen
                // would arrive with no strength.
                EXPECT_EQ(nextAttackId, before + 1) << "the combined hit is a new attack";
            }
        }
        EXPECT_FLOAT_EQ(o->damagePool, c.pool) << c.hits.size();
    }
    // A damaged object takes every hit as it comes.
    file.reset();
    PhysFileSpec spec;
    spec.definitions = {pieceDef("pieceA"), rowDef("row", {{.hitPoints = 70, .chunk = "pieceA"}})};
    spec.properties = {PhysPropertiesRecord{.behaviourFlags = 0, .damageThreshold = 25}};
    auto* o = make(load(buildPhysFile(spec)));
    // One point below full is enough to count as damaged. The hit of 10 then goes straight to the
    // pool, though it is under the threshold, and the held-back sum stays 0.
    o->componentStatus[0].hitPoints = 69;
    o->updatePartStatus();
    SDamageInfo hit = hitAt(o->b2w(CVector(0, 0, 0)), 10);
    o->getHurt(hit);
    EXPECT_FLOAT_EQ(o->damagePool, 10.0f);
    EXPECT_FLOAT_EQ(static_cast<CPhysicsObject*>(o)->accumulatedDamage, 0.0f);
}

TEST_F(PhysicsObject, TheClassDefaultsToItsOwnDrumFile) {
    CPhysicsObject o;
    EXPECT_STREQ(o.definitionName.c_str(), "50Gallondrumgreen.phys2");
}

} // namespace

namespace {

// --- the script's joint record ----------------------------------------------------------------

TEST(JointData, DefaultsAreABasicJointToTheWorldWithFirmStops) {
    SJointData data;
    // Filling the record with 0xAB first shows up any field that setDefaults() fails to write.
    std::memset(static_cast<void*>(&data), 0xAB, sizeof data);
    data.setDefaults();
    EXPECT_EQ(data.type, ePhysicsJointBasic);
    EXPECT_EQ(data.axis, CVector(0, 0, 0));
    EXPECT_EQ(data.loStop, 0.0f);
    EXPECT_EQ(data.hiStop, 0.0f);
    EXPECT_EQ(data.stopERP, 0.8f);
    EXPECT_EQ(data.stopCFM, 0.2f);
    EXPECT_EQ(data.wPos, CVector(0, 0, 0));
    // An empty handle joins the object to the world and not to another actor.
    EXPECT_EQ(data.actor.get(), nullptr);
}

TEST_F(PhysicsObject, APositionFromATagNeedsAnActorThatKnowsTheTag) {
    CPhysicsObject tagless;
    // No actor at all, and an actor that does not have the tag, must fail in the same way.
    for (CActor* on : {static_cast<CActor*>(nullptr), static_cast<CActor*>(&tagless)}) {
        // The message and code are global and would survive from the previous pass, so both are
        // cleared to make sure this call sets them.
        VeskaVirtualMachine::nativeFunctionExceptionMessage = "";
        VeskaVirtualMachine::nativeFunctionExceptionCode = 0;
        SJointData data;
        data.setDefaults();
        data.wPos = CVector(1, 2, 3);
        EXPECT_FALSE(data.setPosFromTag(on, "handle"));
        EXPECT_STREQ(VeskaVirtualMachine::nativeFunctionExceptionMessage.c_str(),
                     "Can't get tag position from actor.  Missing tag?");
        EXPECT_EQ(VeskaVirtualMachine::nativeFunctionExceptionCode, -10);
        EXPECT_EQ(data.wPos, CVector(1, 2, 3)) << "left as it was";
    }
}

} // namespace

namespace {

// --- the factory ------------------------------------------------------------------------------

// A network game on which this machine is the session master, for the test's life.
class ScopedMaster {
public:
    // Remembers the two globals before changing them, and the destructor puts them back even when
    // a failed check leaves the test early. Host index 0 makes this machine the master.
    ScopedMaster() : multiplayer(gMultiplayer), host(gNetwork->ownHostIndex) {
        gMultiplayer = true;
        gNetwork->ownHostIndex = 0;
    }
    ~ScopedMaster() {
        gMultiplayer = multiplayer;
        gNetwork->ownHostIndex = host;
    }

private:
    bool multiplayer;
    int32_t host;
};

using ObjectFactoryDeathTest = PhysicsObject;

TEST_F(ObjectFactoryDeathTest, TheFactorysFaultsAreFatal) {
    auto* o = make(load(fileWith(rowDef("row", {{}}))));
    ScopedMaster master;
    // The test's file is not in the level's cache.
    EXPECT_DEATH(gObjectFactory->addPhysicsObject(static_cast<CPhysicsObject*>(o), nullptr),
                 "Invalid pointer");
    // One waiting record already counts as full. This is found before the object's file is looked
    // up, or the message would be the one above.
    gObjectFactory->count = 1;
    EXPECT_DEATH(gObjectFactory->addPhysicsObject(static_cast<CPhysicsObject*>(o), nullptr),
                 "Too many objects");
    // The count was set by hand with no record behind it, so it is cleared before anything else
    // uses the factory.
    gObjectFactory->reset();
    CPhysicsObject fresh;
    const short file = 0, definition = 0;
    // File index 0 names nothing here, as this fixture loads its file directly and leaves the
    // cache empty.
    EXPECT_DEATH(gObjectFactory->setupPhysicsObject(&fresh, file, definition, CVector(0, 0, 0),
                                                    CEulerAngles(0, 0, 0), nullptr),
                 "NULL pointer");
}

TEST_F(PhysicsObject, OnlyANetworkGamesMasterRecordsChunks) {
    auto* o = make(load(fileWith(rowDef("row", {{}}))));
    // Outside a network game nothing is recorded, not even a file outside the cache.
    gObjectFactory->addPhysicsObject(static_cast<CPhysicsObject*>(o), nullptr);
    EXPECT_EQ(gObjectFactory->count, 0);
}

TEST_F(PhysicsObject, ASyncRecordOfAnUnknownClassOrAnUnusablePlaceIsSkipped) {
    struct Case {
        int32_t classHash;
        float x;
    } cases[] = {{CEntityClassType::computeHash("CNoSuchClass"), 0.0f},
                 {CPhysicsObject::registryEntry.hash, std::numeric_limits<float>::quiet_NaN()},
                 {CPhysicsObject::registryEntry.hash, std::numeric_limits<float>::infinity()}};
    for (const Case& c : cases) {
        CPacket_ObjectFactorySync packet;
        packet.payload.count = 1;
        packet.payload.classHash = c.classHash;
        packet.payload.position[0] = c.x;
        packet.receive();
        EXPECT_EQ(gGameBase->actorListHead, nullptr) << c.classHash << " " << c.x;
        // The flag has to be dropped on the way out of a skipped record too, or later objects
        // would be taken for replicated ones.
        EXPECT_EQ(gObjectFactory->replicating, 0);
    }
}

TEST(EntityHandles, AFreeSlotCanBeHandedOutNextWithTheSendersSerial) {
    // Take a free slot by making and dropping an entity, then ask for it back.
    auto* probe = new CPhysicsObject;
    // Read before the delete; afterwards the slot is free but its number is known.
    const uint16_t slot = probe->handleSlot;
    delete probe;
    ASSERT_TRUE(CEntityHandleBase::handOutNext(slot, 4321));
    auto* made = new CPhysicsObject;
    EXPECT_EQ(made->handleSlot, slot);
    EXPECT_EQ(made->handleSerial, 4321);
    // A slot in use, slot 0, a slot beyond the table and serial 0 change nothing.
    EXPECT_FALSE(CEntityHandleBase::handOutNext(slot, 99));
    EXPECT_FALSE(CEntityHandleBase::handOutNext(0, 99));
    EXPECT_FALSE(CEntityHandleBase::handOutNext(CEntityHandleBase::kMaxEntitySlotEntries, 99));
    delete made;
    // The slot is free again by now, so the serial of 0 is the one reason left to refuse.
    EXPECT_FALSE(CEntityHandleBase::handOutNext(slot, 0));
    auto* next = new CPhysicsObject;
    // None of the refused calls may leave its serial waiting for the next entity.
    EXPECT_NE(next->handleSerial, 99);
    delete next;
}

} // namespace

namespace {

// A level's physics file in the cache, read from a test disc.
class ObjectFactoryCached : public PhysicsObject {
protected:
    void SetUp() override {
        PhysicsObject::SetUp();
        disc.write("physics\\row.phys2b", fileWith(rowDef("row", {{.hitPoints = 100, .neighbours = {1}},
                                                                  {.hitPoints = 100, .neighbours = {0}}})));
        disc.mount();
        DynamicString why;
        // The name is asked for with the ending .phys2 and found on the disc as .phys2b. Being the
        // first file loaded, it gets index 0 in the cache.
        cached = getPhysicsObjectDefinition("row.phys2", why, warnings);
        ASSERT_NE(cached, nullptr) << why.c_str();
    }
    void TearDown() override {
        // The objects are deleted first, since they point to the cached definition that
        // resetPhysicsManager() gives up.
        PhysicsObject::TearDown();
        resetPhysicsManager();
    }
    TestDisc disc;
    const CPhysicsObjectDefinition* cached = nullptr;
};

TEST_F(ObjectFactoryCached, AReceivedRecordMakesTheObjectWithTheSendersHandleAndItsParentsGeoms) {
    auto* parent = make(cached);
    dxGeom* taken = parent->childGeoms[1].geom;
    // The sender broke component 1 off: its mark says so while the record arrives.
    cached->components[0].mark = CPhysicsObjectBase::kMarkKept;
    cached->components[1].mark = CPhysicsObjectBase::kMarkToss;
    auto* probe = new CPhysicsObject;
    // A real slot and serial, freed again at once, stand for a handle the sender has used and this
    // side has free.
    const CEntityHandleBase sender(probe);
    delete probe;
    CPacket_ObjectFactorySync packet;
    packet.payload.count = 1;
    packet.payload.handle = sender;
    packet.payload.classHash = CPhysicsObject::registryEntry.hash;
    // Indices into the cache and into the loaded order, where definition 0 is the file's object.
    packet.payload.fileIndex = 0;
    packet.payload.definitionIndex = 0;
    packet.payload.position[1] = 10;
    packet.payload.parentHandle = CEntityHandleBase(parent);
    // Receiving reserves the sender's handle, makes the object by its class hash and sets it up
    // with the parent as the source of its geoms.
    packet.receive();
    ASSERT_NE(gGameBase->actorListHead, nullptr);
    auto* made = static_cast<CPhysicsObjectBase*>(gGameBase->actorListHead);
    EXPECT_EQ(sender.ptr(), made) << "the sender's handle names the new object";
    EXPECT_STREQ(made->name, "OFA");
    EXPECT_EQ(made->definition, cached);
    EXPECT_EQ(attached(made), (std::vector<int>{0, 1}));
    // The geom has moved from the parent to the new object; it was not built a second time.
    EXPECT_EQ(made->childGeoms[1].geom, taken);
    EXPECT_EQ(parent->childGeoms[1].geom, nullptr);
    EXPECT_EQ(made->replicationRole, 1);
    EXPECT_EQ(transferGeomsFromParentDuringSetup, nullptr);
    EXPECT_EQ(gObjectFactory->replicating, 0);
}

TEST_F(ObjectFactoryCached, TheMastersRecordIsClearedOnceSent) {
    auto* o = make(cached);
    ScopedMaster master;
    // The record is sent from within this call and cleared, so the one place is free for the next
    // chunk.
    gObjectFactory->addPhysicsObject(static_cast<CPhysicsObject*>(o), nullptr);
    EXPECT_EQ(gObjectFactory->count, 0);
}

using ObjectFactoryCachedDeathTest = ObjectFactoryCached;

TEST_F(ObjectFactoryCachedDeathTest, ADefinitionTheFileDoesNotHoldIsFatal) {
    CPhysicsObject fresh;
    const short file = 0;
    // The file holds a single definition, so 5 is past the end and -1 before the start. Unlike a
    // bad packet record, this stops the program.
    for (short definition : {static_cast<short>(5), static_cast<short>(-1)})
        EXPECT_DEATH(gObjectFactory->setupPhysicsObject(&fresh, file, definition, CVector(0, 0, 0),
                                                        CEulerAngles(0, 0, 0), nullptr),
                     "Definition not found");
}

// The packets' fuzz corpus: every seed received without a broken check.
TEST(PhysPacketFuzzCorpus, ReplaysEverySeed) {
    // The seeds are written out only when the variable names a directory; the replay does not
    // depend on it.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) writePhysPacketSeedCorpus(dir);
    const std::vector<std::string> seeds = physPacketSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(
            runPhysPacketFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()), 0)
            << "seed " << i;
}

} // namespace
} // namespace physics_physics_object_test
