// The physics world manager, which steps the level's rigid bodies in
// substeps, turns contacts into contact joints with their surfaces and tells
// the owners what touched and what moved; and the physics' small building
// blocks outside the rigid-body world: point masses, springs between them and
// a one-dimensional spring-damper.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "physics/collision_kernel.h"

// Gravity of the point-mass users (feet per second squared).
extern CVector sGravitation;

// A point mass; the owner accumulates forces, then steps it.
class PhysicsNode {
public:
    PhysicsNode() : PhysicsNode(1.0f) {}
    explicit PhysicsNode(float mass) : mass(mass), position(vzero), velocity(vzero), force(vzero) {}
    virtual ~PhysicsNode() = default;

    void applyForce(CVector f) { force += f; }
    void setPos(const CVector& p) { position = p; }

    virtual void init();
    virtual void reset();
    // Semi-implicit Euler without damping; force is left for the owner to clear.
    virtual void simulate(float dt);

    float mass;
    CVector position;
    CVector velocity;
    CVector force; // accumulated since the last init
};

// A linear spring between two point masses; the owner keeps them alive.
class PhysicsSpring {
public:
    PhysicsSpring() = default;
    virtual ~PhysicsSpring() = default;

    // Adds the spring force to both nodes.
    virtual void solve();

    PhysicsNode* nodeA = nullptr;
    PhysicsNode* nodeB = nullptr;
    float stiffness = 1.0f;
    float restLength = 1.0f;
    float unused = 0.0f;   // kept for the record's layout; solve does not read it
    bool oneSided = false; // a rope: pulls, never pushes
    float force = 0.0f;    // magnitude of the last solve's force
};

// A one-dimensional spring-damper: buoyancy of floating boxes and markers,
// the boat's wheels.
class CSpring {
public:
    // The force of displacement x moving at v; the damping never turns the
    // spring's push into a pull.
    float calculateForce(float x, float v);
    // Tunes stiffness and damping so the mass rests at half the travel.
    void calibrate(float mass, float gravity);
    void calibrate(float mass, float gravity, float dampingRatio, float travel);

    float stiffness = 0.0f;
    float damping = 0.0f; // negative once calibrated
    float travel = 0.0f;
    float dampingRatio = 0.0f;
    float maxDisplacement = 0.0f; // no clamp when 0
    float lastDisplacement = 0.0f;
    float lastVelocity = 0.0f;
};

class CDisplayList;
class CMatrix;
struct dxBody;
struct dxWorld;
struct dxJointGroup;
struct dxJointContact;
struct dxJointVtable;
struct SCollisionResult;

// --- the world manager -------------------------------------------------------------------

// What the pair callbacks of one collide pass work in.
struct SPhysicsContext {
    dxWorld* world;
    dxSpace* space;
    dxJointGroup* group; // the contact joints go here
};

// Sleeping geoms an awake body may touch in one substep and still be woken in it.
constexpr int kMaxCollided = 600;

class CPhysics {
public:
    CPhysics();
    ~CPhysics();
    CPhysics(const CPhysics&) = delete;
    CPhysics& operator=(const CPhysics&) = delete;

    // Both worlds and their spaces; fatal when the main world exists.
    void init();
    void kill();
    // The world set geom and both contact groups, made when missing (a level's
    // scene is set up) and destroyed again (torn down).
    void initSet();
    void killSet();
    // Steps per second; 30 or fewer makes the main world's error correction firmer.
    void setSimRate(float rate);
    // One frame: `substeps` equal steps of dt / substeps, then the moved
    // notifications and one step of the chunk world. A dt of 0 or less only
    // brings the broadphase's boxes up to date.
    void process(float dt, int substeps);
    // Nothing to do when the game loop stops.
    void stop() {}
    // Fatal unless both worlds hold no body and no joint and their spaces no
    // geom but the world set.
    void makeSureWorldIsEmpty();
    // The factor that turns an impulse into a force over a step.
    float getImpulseScalar() const { return simRate; }
    float getImpulseScalar2() const { return 0.5f * simRate; }
    void setGravity(const CVector& gravity);
    // Pounds, clamped to 0.5 ... 10000, to simulation mass, and back (unclamped).
    static float convertLbsToMass(float pounds);
    static float convertMassToLbs(float mass);
    // Puts the body's enabled geoms into the broadphase and wakes their island.
    void activateIsland(dxBody* body);
    // A resting body keeps last step's contacts with the world set without a
    // new narrow phase.
    void addSetContactsToNonMovingBodies(SPhysicsContext* context);
    // The geoms' contact callbacks for the groups of the step just taken.
    void notifyContacts(dxWorld* w);
    // End of frame: every awake body's moved callback; bodies that fell out of
    // the world are put to sleep instead.
    void notifyMoved();
    // One collide and step of the chunk world.
    void processChunks();

    // Queues every geom of the space (null: the main space) in the colour of
    // its state, when the list's view has its physics-debug switch on.
    void addDebug3DToDisplayList(CDisplayList& list, dxSpace* s);
    // Queues one geom's shape; pos and rot, when either is given, replace the
    // geom's own transform.
    static void addGeomToDisplayList(CDisplayList& list, dxGeom* g, unsigned colour, CVector* pos,
                                     CMatrix* rot);

    // Contact processing: one contact group for the pair, its surfaces chosen
    // from the two materials; the number of contact joints made.
    int processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, Contact* contacts, int n);
    // A zeroed contact group of n joints in the group's current stack, linked
    // to the bodies given.
    static dxJointContactGroup* createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2,
                                                        dxWorld* w, dxJointGroup* group, dxJointVtable* table,
                                                        int n, bool);
    // Attaches n consecutive contact joints to their bodies (a missing first
    // body makes the joints reversed).
    static void dJointAttachContactLocal(dxJointContact* first, dxBody* b1, dxBody* b2, int n);

    dxWorld* world = nullptr;
    dxSpace* space = nullptr; // a sweep space
    dxJointGroup* contactGroup = nullptr;
    dxWorld* chunkWorld = nullptr;
    dxSpace* chunkSpace = nullptr; // a chunk space
    dxJointGroup* chunkContactGroup = nullptr;
    int32_t numCollided = 0;
    dxGeom* collided[kMaxCollided] = {}; // sleeping geoms touched in this substep
    int32_t numMovedBodies = 0;
    float simRate = 0.0f;
    float gravityMagnitude = 0.0f;
};

extern CPhysics* gPhysics;

// What a character's contacts need of it: its centre of gravity and its
// movement controls, in the body's space.
struct SCharacterContact {
    CVector cog;
    CVector controls;
};
// The characters register this at start-up (registerCharacterContacts): fills
// in the contact record of the actor, or returns false when it is no character.
// Until then no actor is a character.
extern bool (*characterContactOf)(const CActor* actor, SCharacterContact& out);
// The world set geom; null while no level scene exists.
extern dxGeom* odeSetID;
// Pounds per unit of simulation mass.
extern float gPhysicsWeightScale;
// The physics' +infinity, stored in the data files' byte order; host order
// once the manager is built.
extern uint32_t InfinityValueBytes;

// The chunk world's space: every debris chunk meets the world set and nothing else.
class dxChunkSpace : public dxSpace {
public:
    explicit dxChunkSpace(dxSpace* parent);
    void add(dxGeom* g) override { dxSpace::add(g); }
    void remove(dxGeom* g) override { dxSpace::remove(g); }
    void dirty(dxGeom* g) override { dxSpace::dirty(g); }
    void cleanGeoms() override;
    int getSizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    void collide(void* context, void (*callback)(void*, dxGeom*, dxGeom*)) override;
    void collide2(void* context, dxGeom* geom, void (*callback)(void*, dxGeom*, dxGeom*)) override;
};

dxSpace* dChunkSpaceCreate(dxSpace* parent);

// Narrow phase and contact processing of one candidate pair; context is an
// SPhysicsContext.
void nearCallback(void* context, dxGeom* g1, dxGeom* g2);
// Wakes the bodies of the touched sleeping geoms and gives each its world
// contacts in the same substep.
void enableCollidedBodies(SPhysicsContext* context);
// Moves the broadphase islands of the woken geoms back among the active ones.
void activateIslandsCollidedWith();
// Fatal unless the world holds no body or joint and the space no geom but the set.
void isWorldEmpty(dxWorld* w, dxSpace* s);

// What contact processing reads of a conveyor belt's actor (geom material 5).
class IConveyor {
public:
    // Which way the belt runs: 1 along the actor's z axis, 2 against it,
    // 3 against its x axis, 4 along it; any other value stops the belt.
    virtual int getConveyorDirection() const = 0;
    // Belt speed, feet per second.
    virtual float getConveyorSpeed() const = 0;

protected:
    ~IConveyor() = default;
};

// The body's inverse effective mass at the result's point along its normal:
// the inverse mass alone for a zero normal, 1 for a normal that is not unit.
float computeInvEffectiveMass(dxBody* body, const SCollisionResult& result);

// The square root of x, 0 for x <= 0.
float simSqrt(float x);
