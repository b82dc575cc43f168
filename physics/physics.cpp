// The physics world manager: the frame's substeps, the wake-up of touched
// sleepers, contact notifications, contact processing with the surface
// materials, the chunk world; and the point masses, springs and
// spring-dampers beside the rigid bodies.

#include "physics/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "collision/collide_main.h"
#include "core/dosio.h"
#include "entity/actor.h"
#include "physics/collision_set.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/qstep.h"
#include "physics/rotation.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "platform/gtfo.h"
#include "render/baseview.h"
#include "render/display_list.h"

// Steps the rigid-body worlds and turns geometric overlaps into contact joints. In each substep
// process() collides the space; nearCallback passes the contacts of a pair to processContacts,
// which picks a surface and stores the joints in the context's group. Touched sleepers collect in
// a list on gPhysics, which is worked through before and after the world step. Contacts are
// reported before the group is cleared, moved bodies once per call. init() must come first, and
// initSet() supplies the static set that the chunk world collides against. Point masses and
// springs stand apart from all this.
CVector sGravitation(0.0f, -32.0f, 0.0f);

void PhysicsNode::init() {
    force.zero();
}

void PhysicsNode::reset() {
    force.zero();
    position.zero();
    velocity.zero();
}

// Semi-implicit Euler: the position moves with the velocity just updated, which keeps stiff
// springs steadier than using the old one. The force is not cleared here, so it goes on adding up
// until init() or reset(). The mass must not be zero.
void PhysicsNode::simulate(float dt) {
    const CVector a = force / mass;
    velocity += a * dt;
    position += velocity * dt;
}

// Hooke's law along the line between the nodes. With stiffness 10, rest length 2 and nodes 3
// apart, d is scaled by -10/3, which gives a pull of 10 on each node. Nodes at the same point have
// no direction to push along and get no force.
void PhysicsSpring::solve() {
    const CVector d = nodeA->position - nodeB->position;
    const float L = d.length();
    CVector F = vzero;
    force = 0.0f;
    if (L != 0.0f) {
        const float s = L - restLength;
        // A one-sided spring acts like a rope: it pulls when stretched and does nothing when
        // shorter than its rest length.
        if (!oneSided || s > 0.0f) {
            F = d * (-stiffness * s / L);
            force = F.length();
        }
    }
    // Equal and opposite, and added to what is there, so several springs can share a node before
    // it is simulated.
    nodeA->force += F;
    nodeB->force -= F;
}

// Only the spring part uses the clamped displacement, and only when maxDisplacement is positive;
// negative displacements then count as 0. The damping that calibrate() sets is negative, so a
// positive v lowers the force. If the total falls below zero the spring part alone is returned: 5
// of spring with -8 of damping gives 5.
float CSpring::calculateForce(float x, float v) {
    float clamped = x;
    if (maxDisplacement > 0.0f)
        clamped = clamped < 0.0f ? 0.0f : clamped > maxDisplacement ? maxDisplacement : clamped;
    const float spring = clamped * stiffness;
    const float total = spring + v * damping;
    // The raw displacement is kept, not the clamped one.
    lastDisplacement = x;
    lastVelocity = v;
    return total < 0.0f ? spring : total;
}

// Chooses the stiffness so that the spring carries the mass at half its travel. For mass 2,
// gravity 32 and travel 1, h is 0.5 and omega 8, so the stiffness is 128 and 128 * 0.5 equals the
// weight of 64. Gravity is passed as a positive magnitude; a negative one, like zero travel, gives
// zero stiffness and damping.
void CSpring::calibrate(float mass, float gravity) {
    const float h = 0.5f * travel;
    // The natural frequency (hertz) of a spring that sags by h under gravity.
    const float f = h != 0.0f ? simSqrt(gravity / (39.47842f * h)) : 0.0f;
    // The constants are 2 pi here and 4 pi squared above, so omega comes to sqrt(gravity / h).
    const float omega = 6.2831855f * f;
    stiffness = mass * omega * omega;
    // Critical damping is 2 * mass * omega, scaled by the ratio. It is stored negative because
    // calculateForce adds it to the spring force.
    damping = -(2.0f * dampingRatio * mass * omega);
}

// The ratio and the travel are stored first because the two-argument calibrate reads them from the
// members.
void CSpring::calibrate(float mass, float gravity, float ratio, float newTravel) {
    dampingRatio = ratio;
    travel = newTravel;
    calibrate(mass, gravity);
}

// Negative input and NaN both fail the comparison and give 0, so no NaN comes out of the root.
float simSqrt(float x) {
    return x > 0.0f ? std::sqrt(x) : 0.0f;
}

// The inverse mass the body shows to an impulse along the normal at the contact point: invMass
// plus a share for the spin the impulse causes. With invMass 1, an identity inverse inertia, the
// normal along y and the point 1 away along x, the spin adds 1 and the result is 2.
float computeInvEffectiveMass(dxBody* body, const SCollisionResult& result) {
    const CVector& n = result.normal;
    // Without a normal there is no lever arm to work out, so only the linear part counts. A normal
    // that is not of unit length gives the fixed value 1 instead.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return body->invMass;
    if (std::fabs(n.lengthSq() - 1.0f) >= 0.001f) return 1.0f;
    const float* R = body->rotation; // three rows of four
    const float* I = body->invInertia;
    // The inertia is stored in body axes, so the torque arm is turned into them, multiplied and
    // turned back to the world.
    const CVector r = result.point - CVector(body->position[0], body->position[1], body->position[2]);
    const CVector c = r.crossProduct(n);
    // a = R^T c (body axes), b = I^-1 a, w = R b (world axes).
    const CVector a(R[0] * c.x + R[4] * c.y + R[8] * c.z, R[1] * c.x + R[5] * c.y + R[9] * c.z,
                    R[2] * c.x + R[6] * c.y + R[10] * c.z);
    const CVector b(I[0] * a.x + I[1] * a.y + I[2] * a.z, I[4] * a.x + I[5] * a.y + I[6] * a.z,
                    I[8] * a.x + I[9] * a.y + I[10] * a.z);
    const CVector w(R[0] * b.x + R[1] * b.y + R[2] * b.z, R[4] * b.x + R[5] * b.y + R[6] * b.z,
                    R[8] * b.x + R[9] * b.y + R[10] * b.z);
    return body->invMass + w.crossProduct(r) * n;
}

// --- the world manager -------------------------------------------------------------------

namespace {

CPhysics ourPhysics;

constexpr float kGravity = -32.0f;
constexpr float kWorldCfm = 0.00001f;
constexpr float kWorldErp = 0.5f;
constexpr float kFirmErp = 0.75f; // chunk world; main world at 30 steps a second or fewer
constexpr float kChunkStep = 0.0333333f;
// Bodies below this height have fallen out of the world.
constexpr float kKillHeight = -32667.0f;
constexpr int kMaxPairContacts = 16;
// Passed to Collide for each pair. It must not exceed kMaxPairContacts, the length of the array
// that nearCallback offers for the results.
constexpr int kMostContactsWanted = 5;

// Surface materials with rules of their own; the others are given by data.
enum : int32_t {
    kMaterialDefault = 0,
    kMaterialSoftBody = 1,
    kMaterialSticky = 2,
    kMaterial3 = 3,
    kMaterialSlick = 4,
    kMaterialConveyor = 5,
    kMaterial6 = 6,
    kMaterialUpright = 7, // slides while standing, grips while lying
    kMaterial9 = 9,
    kMaterial10 = 10,
    kMaterialRaw = 11, // the contacts keep the surface the collider gave them
    kMaterialCharacter = 12,
    kMaterialWall = 13, // shallow slopes against it become walls
};

// Surface modes.
constexpr uint32_t kApprox = kContactApprox1_1 | kContactApprox1_2;
constexpr uint32_t kModeDefault = kApprox | kContactSoftCFM | kContactBounce; // 0x3014
constexpr uint32_t kModeSoft = kApprox | kContactSoftCFM | kContactSoftERP;   // 0x3018
constexpr uint32_t kModeSoftBounce = kModeSoft | kContactBounce;              // 0x301C
constexpr uint32_t kModeBounce = kApprox | kContactBounce;                    // 0x3004
// In ODE, mu without the approximation bits is a limit on the friction force, not a coefficient.
// Together with kGrip the limit is practically never reached and the contact holds.
constexpr uint32_t kModeGrip = kContactSoftCFM | kContactBounce;              // 0x14
constexpr uint32_t kModeSoftNoApprox = kContactSoftCFM | kContactSoftERP;     // 0x18
constexpr uint32_t kModeConveyor = kContactFDir1 | kContactBounce | kContactSoftCFM |
                                   kContactMotion1 | // 0x76
                                   kContactMotion2;
constexpr float kGrip = 1e30f;

// processContacts starts from this surface and a material rule overwrites only the fields it
// names. The soft-body rule, for one, changes the mode and keeps these numbers.
constexpr SurfaceParameters kDefaultSurface = {kModeDefault, 0.82f, 0.0f, 0.1f, 0.1f, 0.5f,
                                               0.00001f,     0.0f,  0.0f, 0.0f, 0.0f};

// Contact joints follow each other in a group with no padding between them.
static_assert(sizeof(dxJointContact) % 16 == 0);

bool hasMaterial(int m1, int m2, int m) {
    return m1 == m || m2 == m;
}

// A body locked in place takes part in contacts as the static world would.
dxBody* freeBody(dxGeom* g) {
    dxBody* b = g->body;
    return b && BodyIsLocked(b) ? nullptr : b;
}

CVector vec(const float* v) {
    return CVector(v[0], v[1], v[2]);
}

// Rᵀ v for a rotation of three rows of four.
CVector transposeTimes(const float* R, const CVector& v) {
    return CVector(R[0] * v.x + R[4] * v.y + R[8] * v.z, R[1] * v.x + R[5] * v.y + R[9] * v.z,
                   R[2] * v.x + R[6] * v.y + R[10] * v.z);
}

// The contact point in the geom's frame; the point itself for a geom without a pose.
void localPoint(const dxGeom* g, const float* p, float* out) {
    CVector v = vec(p);
    // In the geom's own frame a spot on a moving body keeps its coordinates from step to step,
    // which is what the warm start in processContacts compares.
    if (g && g->position) v = transposeTimes(g->rotation, v - vec(g->position));
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0.0f;
}

float distanceSq(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The initial value of characterContactOf. Until another function is installed there, a contact of
// the character material ends in the fatal error in processContacts.
bool noCharacter(const CActor*, SCharacterContact&) {
    return false;
}

// A character's contact: almost frictionless above its feet, sliding while it
// is asked to move, sinking a little less while it stands.
void characterSurface(Contact& c, dxGeom* characterGeom, const SCharacterContact* character) {
    c.surface.mode = kModeSoft;
    // The full depth is to be corrected in one step with no softness, so a character does not sink
    // in gradually.
    c.surface.softErp = 1.0f;
    c.surface.softCfm = 0.0f;
    // The body's pose is used if there is one, otherwise the geom's own, so a bodiless character
    // geom must be placeable.
    const float* x = characterGeom->body ? characterGeom->body->position : characterGeom->position;
    const float* R = characterGeom->body ? characterGeom->body->rotation : characterGeom->rotation;
    // The height of the contact along the character's own up axis, measured from cog.y below its
    // origin. A point 2.5 below the origin with cog.y at 3 has height 0.5, which is above the 0.3
    // limit and therefore almost frictionless.
    const float h = transposeTimes(R, vec(c.geom.pos) - vec(x)).y + character->cog.y;
    if (h > 0.3f) {
        c.surface.mu = 0.001f;
    } else if (character->controls.x != 0.0f || character->controls.z != 0.0f) {
        c.surface.mu = 0.05f;
    } else {
        // Friction stays at the default value here. The depth is reduced by 0.01 but not below
        // zero, so a depth of 0.004 becomes 0.
        c.geom.depth = std::max(c.geom.depth - 0.01f, 0.0f);
    }
}

// A slope that leans less than 45 degrees away from the wall geom pushes
// sideways only.
void flattenNormal(Contact& c, bool wallIsSecond) {
    float* n = c.geom.normal;
    // Both geom orders share one normal, so its sign is turned for one of them before the slope is
    // tested.
    const float ny = wallIsSecond ? -n[1] : n[1];
    if (!(ny > 0.0f && ny < 0.707f)) return;
    n[1] = 0.0f;
    // With ny below 0.707 a unit normal has a horizontal part of at least about 0.7, so the length
    // cannot be zero. For a first-geom wall, (0.8, 0.6, 0) becomes (1, 0, 0).
    const float len = std::sqrt(n[0] * n[0] + n[2] * n[2]);
    n[0] /= len;
    n[2] /= len;
}

// The surface the two materials give a contact; the first rule that applies decides.
void materialSurface(Contact& c, dxGeom* g1, dxGeom* g2, int m1, int m2) {
    // The order of the tests is the priority: a wall touching a soft body takes the wall's
    // surface. The surface must already hold the defaults, since several branches set only some of
    // its fields.
    SurfaceParameters& s = c.surface;
    if (hasMaterial(m1, m2, kMaterialWall)) {
        s.mode = kModeSoft;
        s.mu = 0.05f;
        s.softErp = 0.1f;
        s.softCfm = 0.01f;
        flattenNormal(c, m1 != kMaterialWall);
    } else if (hasMaterial(m1, m2, kMaterialSoftBody)) {
        s.mode = kModeSoftBounce;
    } else if (hasMaterial(m1, m2, kMaterial3)) {
        // Collide bits of exactly 1 name only the category that initSet gives the static set.
        // Other pairs with this material keep the default surface.
        if (g1->collideBits == 1 || g2->collideBits == 1) {
            s.mode = kModeGrip;
            s.mu = kGrip;
        }
    } else if (hasMaterial(m1, m2, kMaterial9)) {
        s.mode = kModeSoft;
        s.mu = 0.1f;
        s.softErp = 1.0f;
        s.softCfm = 0.0f;
    } else if (hasMaterial(m1, m2, kMaterialSlick)) {
        s.mu = 0.05f;
    } else if (hasMaterial(m1, m2, kMaterialSticky)) {
        s.mode = kModeGrip;
        s.mu = kGrip;
    } else if (hasMaterial(m1, m2, kMaterial10)) {
        s.mode = kModeSoftNoApprox;
        // Two geoms of this material slide on each other, while one of them against another
        // material grips.
        s.mu = m1 == kMaterial10 && m2 == kMaterial10 ? 0.05f : kGrip;
        s.softErp = 0.1f;
    } else if (hasMaterial(m1, m2, kMaterial6)) {
        // the default surface
    } else if (hasMaterial(m1, m2, kMaterialUpright)) {
        // A bodiless geom of this material counts as lying.
        const dxBody* b = (m2 == kMaterialUpright ? g2 : g1)->body;
        // Element 5 is the vertical part of the body's y axis, the cosine of its tilt. Above 0.5
        // the body leans less than 60 degrees and counts as standing.
        const bool upright = b && b->rotation[5] > 0.5f;
        s.mode = upright ? kModeBounce : kModeGrip;
        s.mu = upright ? 0.05f : kGrip;
    } else if (!hasMaterial(m1, m2, kMaterialDefault)) {
        // Reached when no rule above applies and neither side is the default material, as for two
        // conveyors against each other. A conveyor against the default material passes the test
        // and keeps the default surface.
        GTFO("CPhysics::nearCallback - Unknown material");
    }
}

// A belt moves what lies on it along the direction its actor gives.
void conveyorSurface(Contact& c, dxGeom* belt, dxBody* b1) {
    // Adds bits to the mode already chosen, so it has to run after the material or character
    // surface is set. The friction value is left as it was.
    c.surface.mode |= kModeGrip;
    const IConveyor* conveyor = belt->actor ? dynamic_cast<const IConveyor*>(belt->actor) : nullptr;
    if (!conveyor) GTFO("nearCallback - Material is conveyor but actor isn't");
    // A belt that is switched off is an ordinary surface: the grip bits are on, but there is no
    // direction or motion.
    if (!belt->actor->isEnabled()) return;
    const CMatrix& m = belt->actor->dirMat;
    CVector dir;
    // 1 and 2 run along the actor's z axis forwards and backwards, 3 and 4 along its x axis
    // backwards and forwards. Other values leave the belt without motion.
    switch (conveyor->getConveyorDirection()) {
    case 1:
        dir = m.getBodyZAxisInInertialSpace();
        break;
    case 2:
        dir = -m.getBodyZAxisInInertialSpace();
        break;
    case 3:
        dir = -m.getBodyXAxisInInertialSpace();
        break;
    case 4:
        dir = m.getBodyXAxisInInertialSpace();
        break;
    default:
        return;
    }
    c.frictionDir1[0] = dir.x;
    c.frictionDir1[1] = dir.y;
    c.frictionDir1[2] = dir.z;
    // The direction is set before its mode bit is raised, and motion1 is the speed along that
    // direction. The zero motion2 keeps objects from being carried sideways.
    c.surface.mode |= kModeConveyor;
    c.surface.motion1 = conveyor->getConveyorSpeed();
    c.surface.motion2 = 0.0f;
    // What lies on a running belt stays awake; a contact without a first body has none to keep.
    if (b1) b1->autoDisableTimer = 1.0f;
}

// The world's enabled bodies as they stand, for walks whose callbacks may
// change the list. The storage is kept between frames.
std::vector<dxBody*>& movedSnapshot() {
    static std::vector<dxBody*> snapshot;
    return snapshot;
}

} // namespace

CPhysics* gPhysics = &ourPhysics;
dxGeom* odeSetID = nullptr;
bool (*characterContactOf)(const CActor* actor, SCharacterContact& out) = noCharacter;
// Pounds per unit of mass in both conversions: 500 pounds are a mass of 0.5.
float gPhysicsWeightScale = 1000.0f;
uint32_t InfinityValueBytes = 0x7F800000u; // +infinity as the data files store it

// Swaps a global, not a member, so constructing a second manager would swap it again. The value
// has a constant initializer and is therefore already set when ourPhysics is constructed, although
// it is defined further down.
CPhysics::CPhysics() {
    SwapBytes(InfinityValueBytes);
}

CPhysics::~CPhysics() {
    kill();
}

// Builds both worlds with their spaces; a second call without kill() in between is fatal. The
// static set and the contact groups are not made here but by initSet().
void CPhysics::init() {
    if (world) GTFO("CPhysics::init - World already created");
    world = WorldCreate();
    WorldSetCFM(world, kWorldCfm);
    WorldSetERP(world, kWorldErp);
    WorldSetGravity(world, 0.0f, kGravity, 0.0f);
    space = dSweepSpaceCreate(nullptr);
    setGravity(CVector(0.0f, kGravity, 0.0f));
    chunkWorld = WorldCreate();
    WorldSetCFM(chunkWorld, kWorldCfm);
    WorldSetERP(chunkWorld, kWorldErp);
    WorldSetGravity(chunkWorld, 0.0f, kGravity, 0.0f);
    chunkSpace = dChunkSpaceCreate(nullptr);
    WorldSetERP(chunkWorld, kFirmErp);
    // Needs the world to exist, because the rate also selects the world's error reduction. 60 is
    // above the limit of 30, so kWorldErp remains.
    setSimRate(60.0f);
}

// Each pointer is cleared after its object is destroyed, so the destructor can follow an explicit
// kill() and init() can run again. The static set survives; killSet() destroys that.
void CPhysics::kill() {
    if (contactGroup) JointGroupDestroy(contactGroup);
    contactGroup = nullptr;
    if (space) SpaceDestroy(space);
    space = nullptr;
    if (world) WorldDestroy(world);
    world = nullptr;
    if (chunkSpace) SpaceDestroy(chunkSpace);
    chunkSpace = nullptr;
    if (chunkWorld) WorldDestroy(chunkWorld);
    chunkWorld = nullptr;
    if (chunkContactGroup) JointGroupDestroy(chunkContactGroup);
    chunkContactGroup = nullptr;
}

// May be called repeatedly: whatever exists already is kept.
void CPhysics::initSet() {
    if (!odeSetID) {
        odeSetID = CreateSet(nullptr);
        // The set never moves: its box is computed once, here.
        odeSetID->computeAABB();
        // Cleared after the box is computed, so that no later cleaning pass takes the set for a
        // geom that needs a new one.
        odeSetID->flags &= ~(kGeomDirty | kGeomAABBBad | kGeomMoved);
        GeomSetCategoryBits(odeSetID, 1);
        // The set accepts all categories; what touches it is thus decided by the other geom's
        // bits.
        GeomSetCollideBits(odeSetID, 0xFFFFFFFFu);
    }
    if (!contactGroup) contactGroup = JointGroupCreate(0);
    if (!chunkContactGroup) chunkContactGroup = JointGroupCreate(0);
}

// Takes both contact groups along with the set. process() makes a new main group when it finds
// none, but the chunk world stands still until initSet() has run again.
void CPhysics::killSet() {
    if (odeSetID) GeomDestroy(odeSetID);
    odeSetID = nullptr;
    if (contactGroup) JointGroupDestroy(contactGroup);
    contactGroup = nullptr;
    if (chunkContactGroup) JointGroupDestroy(chunkContactGroup);
    chunkContactGroup = nullptr;
}

// Longer steps get the firmer correction, because fewer of them are there to remove a penetration:
// 30 gives 0.75 and 60 gives 0.5. Without a world only the rate is stored.
void CPhysics::setSimRate(float rate) {
    simRate = rate;
    if (world) WorldSetERP(world, rate <= 30.0f ? kFirmErp : kWorldErp);
}

// Changes the main world only; the chunk world keeps the gravity from init(). The world must
// exist.
void CPhysics::setGravity(const CVector& gravity) {
    WorldSetGravity(world, gravity.x, gravity.y, gravity.z);
    gravityMagnitude = gravity.length();
}

// The weight is held between 0.5 and 10,000 pounds, so the way back through convertMassToLbs is
// not exact for weights outside that range: 0.2 pounds return as 0.5.
float CPhysics::convertLbsToMass(float pounds) {
    const float clamped = std::min(std::max(pounds, 0.5f), 10000.0f);
    return clamped / gPhysicsWeightScale;
}

float CPhysics::convertMassToLbs(float mass) {
    return mass * gPhysicsWeightScale;
}

void CPhysics::process(float dt, int substeps) {
    if (!contactGroup) contactGroup = JointGroupCreate(0);
    // A paused frame still brings the geoms' bounding boxes up to date but moves nothing and
    // notifies nobody. The chunk world is not stepped either.
    if (dt <= 0.0f) {
        space->cleanGeoms();
        return;
    }
    numMovedBodies = 0;
    if (substeps > 0) {
        // The frame is cut into equal steps: 1/30 of a second in two substeps gives 1/60 each.
        const float h = dt / static_cast<float>(substeps);
        for (int i = 0; i < substeps; ++i) {
            SPhysicsContext context = {world, space, contactGroup};
            // The order matters. Contacts must be in the group before the step, sleepers are woken
            // once the collision pass is over so that they take part in the step, and the
            // callbacks get their contact groups before JointGroupClear is called on the storage.
            SpaceCollide(space, &context, nearCallback);
            enableCollidedBodies(&context);
            WorldStepFast1(world, h, 1);
            notifyContacts(context.world);
            JointGroupClear(context.group);
            activateIslandsCollidedWith();
        }
    }
    // Owners hear of the final position once per call, not after each substep. With no substeps
    // this and the chunk step still run.
    notifyMoved();
    processChunks();
}

void nearCallback(void* context, dxGeom* g1, dxGeom* g2) {
    // Zeroed, so that contacts copied whole (material 11) carry defined values.
    Contact contacts[kMaxPairContacts];
    std::memset(static_cast<void*>(contacts), 0, sizeof(contacts));
    // Collide writes only the geom part of each entry, so the stride is the size of the whole
    // Contact.
    const int n = Collide(g1, g2, kMostContactsWanted, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
    // An empty result must not go further, as processContacts reads the group's first contact
    // without a test.
    if (n > 0) gPhysics->processContacts(static_cast<SPhysicsContext*>(context), g1, g2, contacts, n);
}

// Runs between the collision pass and the step. Each listed geom has a body, since processContacts
// lists only sleepers it found through theirs.
void enableCollidedBodies(SPhysicsContext* context) {
    CPhysics& p = *gPhysics;
    // The count is read again on every pass: waking a body may list more.
    for (int i = 0; i < p.numCollided; ++i) {
        dxGeom* g = p.collided[i];
        if (!g) continue;
        dxBody* b = g->body;
        if (!BodyIsEnabled(b)) {
            BodyEnable(b);
            b->autoDisableTimer = 1.0f;
            // The woken body gets its contacts with the static set here, in time for the step that
            // follows, rather than one substep later.
            if (odeSetID) nearCallback(context, g, odeSetID);
        } else {
            p.collided[i] = nullptr; // woken by an earlier entry
        }
    }
}

// Works after the step on the entries enableCollidedBodies left in place. Those it set to null are
// passed over, as are geoms with a sweepIndex of -1, which are not in the sweep system.
void activateIslandsCollidedWith() {
    CPhysics& p = *gPhysics;
    for (int i = 0; i < p.numCollided; ++i) {
        dxGeom* g = p.collided[i];
        if (g && g->body && BodyIsEnabled(g->body) && g->sweepIndex != -1)
            gSweepObjects->activateIslandRecursive(g->sweepIndex, false);
    }
}

void CPhysics::notifyContacts(dxWorld* w) {
    for (dxBody* b = w->firstEnabled; b; b = b->nextEnabled) {
        for (dxContactGroupLink* link = b->lastContactGroups; link; link = link->next) {
            const dxJointContactGroup* group = link->group;
            dxGeom* g1 = group->geom1;
            dxGeom* g2 = group->geom2;
            // Groups copied by addSetContactsToNonMovingBodies have no first geom and are skipped
            // here.
            if (!g1 || !g2 || (!g1->notifyContactCallback && !g2->notifyContactCallback)) continue;
            const dxBody* other = b == g1->body ? g2->body : g1->body;
            // The speed is worked out only if one of the geoms has a threshold. The other may then
            // have 0, which every speed passes.
            const bool tested = g1->notifyContactThreshold > 0.0f || g2->notifyContactThreshold > 0.0f;
            float speedSq = 0.0f;
            if (tested) {
                const CVector a = g1->body ? vec(g1->body->lastLinearVel) : CVector(0, 0, 0);
                const CVector c = g2->body ? vec(g2->body->lastLinearVel) : CVector(0, 0, 0);
                // Speeds are compared as squares, which saves the root: a threshold of 3 is tested
                // against 9.
                speedSq = (a - c).lengthSq();
            }
            // Between two bodies the group is listed under both: the address
            // order picks one visit per geom. A group of one body runs from it.
            const bool oneBody = group->contact(0)->node[1].body == nullptr;
            // Pointers to unrelated objects have no portable order in C++, so the addresses are
            // compared as integers. The visit from the higher address serves the first geom, the
            // one from the lower address the second.
            const auto self = reinterpret_cast<uintptr_t>(b), peer = reinterpret_cast<uintptr_t>(other);
            const float t1 = g1->notifyContactThreshold, t2 = g2->notifyContactThreshold;
            if (g1->notifyContactCallback && (!tested || speedSq >= t1 * t1) && (self > peer || oneBody))
                g1->notifyContactCallback(g1->notifyContext, group);
            if (g2->notifyContactCallback && (!tested || speedSq >= t2 * t2) && (self < peer || oneBody))
                g2->notifyContactCallback(g2->notifyContext, group);
        }
    }
}

void CPhysics::notifyMoved() {
    numMovedBodies = 0;
    if (!world || !world->firstEnabled) return;
    std::vector<dxBody*>& snapshot = movedSnapshot();
    snapshot.clear();
    for (dxBody* b = world->firstEnabled; b; b = b->nextEnabled) snapshot.push_back(b);
    // Counts the bodies awake at the start, including those the loop then disables for having
    // fallen out of the world.
    numMovedBodies = static_cast<int32_t>(snapshot.size());
    for (dxBody* b : snapshot) {
        // Tested again because a callback for an earlier body may have put this one to sleep since
        // the snapshot.
        if (!BodyIsEnabled(b)) continue;
        if (b->position[1] < kKillHeight) {
            BodyDisable(b);
            continue;
        }
        // Cleared before the callback, so a flag that the callback raises lasts into the next
        // frame.
        b->flags &= ~kBodyInputNextFrame;
        if (b->notifyMovedCallback) b->notifyMovedCallback(b->notifyContext);
        // External force and torque are wiped after the moved callback, so whatever that callback
        // adds to them is lost as well.
        std::memset(b->externalForce, 0, sizeof(b->externalForce));
        std::memset(b->externalTorque, 0, sizeof(b->externalTorque));
        // Null force and torque tell the owner the frame's integration is over.
        if (b->derivativeCallback) b->derivativeCallback(b->notifyContext, nullptr, nullptr, 0.0f);
    }
}

// Advances by the fixed kChunkStep once per process() call, whatever the frame time was. Without
// the chunk contact group it does nothing.
void CPhysics::processChunks() {
    if (!chunkContactGroup) return;
    SPhysicsContext context = {chunkWorld, chunkSpace, chunkContactGroup};
    SpaceCollide(chunkSpace, &context, nearCallback);
    WorldStepFast1(chunkWorld, kChunkStep, 1);
    JointGroupClear(chunkContactGroup);
}

// Adds the body's enabled geoms to the sweep system where needed and wakes what is connected to
// them. The geoms are cleaned first so that the sweep works with current boxes.
void CPhysics::activateIsland(dxBody* body) {
    space->cleanGeoms();
    for (dxGeom* g = body->geoms; g; g = g->bodyNext) {
        if (!(g->flags & kGeomEnabled)) continue;
        if (g->sweepIndex == -1 && gSweepObjects->addObject(g) != 1)
            GTFO("Error adding object to sweep and prune system");
        // Reads sweepIndex afresh, because it was -1 until addObject accepted the geom.
        gSweepObjects->activateIslandRecursive(g->sweepIndex, false);
    }
}

// Gives bodies that stayed put last step's contacts with the static set again instead of colliding
// them anew. Still means exactly equal to lastPosition, with no tolerance, and no input flagged
// for the frame.
void CPhysics::addSetContactsToNonMovingBodies(SPhysicsContext* context) {
    for (dxBody* b = context->world->firstEnabled; b; b = b->nextEnabled) {
        if ((b->flags & kBodyInputNextFrame) || b->position[0] != b->lastPosition[0] ||
            b->position[1] != b->lastPosition[1] || b->position[2] != b->lastPosition[2])
            continue;
        // The new groups are linked into contactGroups, so this walk over lastContactGroups does
        // not run into them.
        for (dxContactGroupLink* link = b->lastContactGroups; link; link = link->next) {
            const dxJointContactGroup* old = link->group;
            if (old->geom2 != odeSetID) continue;
            const int n = old->count;
            dxJointContactGroup* group = createContactJointLocal(
                b, nullptr, nullptr, odeSetID, context->world, context->group, &contactVtable, n, false);
            for (int i = 0; i < n; ++i) {
                dxJointContact* j = group->contact(i);
                // The copy brings the contact data and last step's impulses along, but also the
                // links of the old joint. Those are set again below, or the new joint would point
                // into the old group.
                std::memcpy(static_cast<void*>(j), old->contact(i), sizeof(dxJointContact));
                j->world = context->world;
                j->next = nullptr;
                j->tome = nullptr;
                j->node[0].joint = j->node[1].joint = j;
                j->node[0].next = j->node[1].next = nullptr;
            }
            dJointAttachContactLocal(group->contact(0), b, nullptr, n);
        }
    }
}

// --- debug drawing --------------------------------------------------------------------

namespace {

// Geom colours (ARGB, a quarter opaque) by the state of the geom and its body.
constexpr unsigned kDebugStaticEnabled = 0x3F9900CC;
constexpr unsigned kDebugGeomDisabled = 0x3FFF9900;
constexpr unsigned kDebugBodyLocked = 0x3F000000;
constexpr unsigned kDebugBodyDisabled = 0x3FFF0000;
constexpr unsigned kDebugBodyNearlyAsleep = 0x3F0000FF;
constexpr unsigned kDebugBodyAwake = 0x3F00FF00;
// Capsules longer than this are left out of the drawing.
constexpr float kDebugLongestCapsule = 3.0f;
// Half the side of the square drawn for a plane.
constexpr float kDebugPlaneExtent = 10.0f;

// The first match decides: a locked body shows as locked even when its geom is disabled, and a
// disabled geom hides whether its body sleeps.
unsigned debugColour(const dxGeom* g) {
    const bool enabled = (g->flags & kGeomEnabled) != 0;
    const dxBody* b = g->body;
    if (!b) return enabled ? kDebugStaticEnabled : kDebugGeomDisabled;
    if (b->flags & kBodyLocked) return kDebugBodyLocked;
    if (!enabled) return kDebugGeomDisabled;
    if (b->flags & kBodyDisabled) return kDebugBodyDisabled;
    // Waking a body sets this timer to 1, so a lower value means that it has begun to run down
    // towards sleep.
    return b->autoDisableTimer < 1.0f ? kDebugBodyNearlyAsleep : kDebugBodyAwake;
}

// The geom's 3 x 4 rotation block as a matrix (its columns the local axes).
CMatrix matrixOf(const float* r) {
    // Each row of the block has a fourth element, which is left out: indices 3, 7 and 11 are not
    // read.
    CMatrix m;
    m.m0 = r[0], m.m1 = r[1], m.m2 = r[2];
    m.m3 = r[4], m.m4 = r[5], m.m5 = r[6];
    m.m6 = r[8], m.m7 = r[9], m.m8 = r[10];
    return m;
}

CVector rotate(const CMatrix& m, const CVector& v) {
    return {m.m0 * v.x + m.m1 * v.y + m.m2 * v.z, m.m3 * v.x + m.m4 * v.y + m.m5 * v.z,
            m.m6 * v.x + m.m7 * v.y + m.m8 * v.z};
}

void addDebugSphere(CDisplayList& list, const CVector& centre, float radius, unsigned colour) {
    CDisplayListPrim_Sphere s;
    s.setDefaults();
    s.kind = CDisplayListPrim_Sphere::kKind;
    s.centre = centre;
    s.radius = radius;
    s.argb = colour;
    list.addPrim3D(s);
}

void addDebugCylinder(CDisplayList& list, const CVector& start, const CVector& end, float radius,
                      unsigned colour) {
    CDisplayListPrim_Cylinder c;
    c.setDefaults();
    c.kind = CDisplayListPrim_Cylinder::kKind;
    c.start = start;
    c.end = end;
    c.radius = radius;
    c.argb = colour;
    list.addPrim3D(c);
}

// A square of the plane a x + b y + c z = d over -10 ... +10 in the two axes
// other than the first non-zero one of its normal, which the plane solves for.
void addDebugPlane(CDisplayList& list, const float* params, unsigned colour) {
    // For the normal (0, 2, 0) and d = 4 the solved axis is y, and the square lies at y = 2. The
    // normal need not have unit length, because the division takes care of it.
    const int solved = params[0] != 0.0f ? 0 : params[1] != 0.0f ? 1 : 2;
    if (params[solved] == 0.0f) return; // no normal: no plane
    const int u = (solved + 1) % 3, v = (solved + 2) % 3;
    CDisplayListPrim_SimpleMesh mesh;
    mesh.setDefaults();
    mesh.kind = CDisplayListPrim_SimpleMesh::kKind;
    const float corners[4][2] = {{-kDebugPlaneExtent, -kDebugPlaneExtent},
                                 {kDebugPlaneExtent, -kDebugPlaneExtent},
                                 {kDebugPlaneExtent, kDebugPlaneExtent},
                                 {-kDebugPlaneExtent, kDebugPlaneExtent}};
    for (int i = 0; i < 4; ++i) {
        float p[3];
        p[u] = corners[i][0];
        p[v] = corners[i][1];
        p[solved] = (params[3] - params[u] * p[u] - params[v] * p[v]) / params[solved];
        mesh.vertices[i] = CVector(p[0], p[1], p[2]);
    }
    mesh.vertexCount = 4;
    mesh.polyCount = 1;
    // The polygon list holds the number of corners first, then their indices.
    const int32_t quad[5] = {4, 0, 1, 2, 3};
    std::copy(quad, quad + 5, mesh.polyList);
    mesh.argb = colour;
    list.addPrim3D(mesh);
}

} // namespace

void CPhysics::addDebug3DToDisplayList(CDisplayList& list, dxSpace* s) {
    if (!s) s = space;
    if (!s || !list.view || !list.view->physicsDebug) return;
    for (dxGeom* g = s->first; g; g = g->next)
        addGeomToDisplayList(list, g, debugColour(g), nullptr, nullptr);
}

void CPhysics::addGeomToDisplayList(CDisplayList& list, dxGeom* g, unsigned colour, CVector* pos,
                                    CMatrix* rot) {
    // Planes come before the placeable test because they have no position or rotation and would be
    // dropped by it.
    if (g->classId == kPlaneClass) {
        addDebugPlane(list, static_cast<dxPlane*>(g)->params, colour);
        return;
    }
    if (!(g->flags & kGeomPlaceable)) return;
    CVector at(0, 0, 0);
    CMatrix m;
    m.identity();
    // Passing either argument replaces the geom's whole pose: a position alone comes with no
    // rotation, a rotation alone is drawn at the origin.
    if (pos || rot) {
        if (pos) at = *pos;
        if (rot) m = *rot;
    } else {
        at = CVector(g->position[0], g->position[1], g->position[2]);
        m = matrixOf(g->rotation);
    }
    switch (g->classId) {
    case kSphereClass:
        addDebugSphere(list, at, static_cast<dxSphere*>(g)->radius, colour);
        break;
    case kBoxClass: {
        const float* sides = static_cast<dxBox*>(g)->sides;
        CDisplayListPrim_BoxSolid3D box;
        box.setDefaults();
        box.kind = CDisplayListPrim_BoxSolid3D::kKind;
        // The corners are half the sides either way from the centre: sides of 2, 4 and 6 give (1,
        // 2, 3) and its opposite.
        box.maxCorner = CVector(sides[0], sides[1], sides[2]) * 0.5f;
        box.minCorner = box.maxCorner * -1.0f;
        box.pos = at;
        box.orient = m;
        box.argb = colour;
        list.addPrim3D(box);
        break;
    }
    case kCapsuleClass: {
        const dxCapsule* c = static_cast<dxCapsule*>(g);
        if (c->length > kDebugLongestCapsule) break;
        // A capsule lies along its local z axis and its length leaves out the round ends, so the
        // two spheres are centred on the ends of the cylinder. The cylinder class below uses the y
        // axis instead.
        const CVector half = rotate(m, CVector(0, 0, c->length * 0.5f));
        addDebugCylinder(list, at - half, at + half, c->radius, colour);
        addDebugSphere(list, at - half, c->radius, colour);
        addDebugSphere(list, at + half, c->radius, colour);
        break;
    }
    case kCylinderClass: {
        const dxCylinder* c = static_cast<dxCylinder*>(g);
        const CVector half = rotate(m, CVector(0, c->length * 0.5f, 0));
        addDebugCylinder(list, at - half, at + half, c->radius, colour);
        break;
    }
    default: // convex hulls come with their geom; other classes draw nothing
        break;
    }
}

void CPhysics::makeSureWorldIsEmpty() {
    isWorldEmpty(world, space);
    isWorldEmpty(chunkWorld, chunkSpace);
}

// A world or space that does not exist counts as empty. The static set is the one geom allowed to
// remain.
void isWorldEmpty(dxWorld* w, dxSpace* s) {
    if (!w) return;
    if (w->firstBody || w->firstJoint) GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
    if (!s) return;
    for (dxGeom* g = s->first; g; g = g->next)
        if (g != odeSetID) GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
}

// --- contact processing ----------------------------------------------------------------

dxJointContactGroup* CPhysics::createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2,
                                                       dxWorld* w, dxJointGroup* group, dxJointVtable* table,
                                                       int n, bool) {
    // The group header, its two body links and all n contacts share one allocation. It must fit
    // the limit of dxObjectStack::alloc, which ends the program otherwise.
    const int bytes = contactGroupBytes(n);
    void* block = group->current->alloc(bytes);
    // Blocks are reused and hold old data. Later code relies on the zeros: a list link without a
    // successor, and impulses of 0 for contacts that find no match.
    std::memset(block, 0, static_cast<size_t>(bytes));
    dxJointContactGroup* g = contactGroupInBlock(block);
    g->geom1 = g1;
    g->count = n;
    g->geom2 = g2;
    dxBody* bodies[2] = {b1, b2};
    for (int k = 0; k < 2; ++k) {
        // Link 0 belongs to the first body and link 1 to the second. A missing body leaves its
        // link unlisted; otherwise the group goes to the head of that body's list.
        dxContactGroupLink* link = contactGroupLink(g, k);
        link->group = g;
        if (!bodies[k]) continue;
        link->next = bodies[k]->contactGroups;
        bodies[k]->contactGroups = link;
    }
    w->contactCount += n;
    for (int i = 0; i < n; ++i) {
        dxJointContact* j = g->contact(i);
        j->world = w;
        j->vtable = table;
        j->flags = kJointInGroup;
        j->node[0].joint = j->node[1].joint = j;
    }
    return g;
}

// Puts the only body into node 0 when the first is missing and marks the swap with kJointReversed.
// An empty node 1 therefore tells notifyContacts that the group has one body.
void CPhysics::dJointAttachContactLocal(dxJointContact* first, dxBody* b1, dxBody* b2, int n) {
    uint32_t flags = first->flags & ~kJointReversed;
    if (!b1) {
        b1 = b2;
        b2 = nullptr;
        flags |= kJointReversed;
    }
    for (int i = 0; i < n; ++i) {
        // The n joints are reached by plain pointer steps, which works because a group stores them
        // without gaps. All take the flags of the first.
        dxJointContact* j = first + i;
        j->flags = flags;
        j->tag = 0;
        j->node[0].body = b1;
        j->node[1].body = b2;
    }
}

// Returns the number of contacts kept, or 0 for a pair that is ignored. Expects at least one
// contact.
int CPhysics::processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, Contact* contacts, int n) {
    dxBody* b1 = freeBody(g1);
    dxBody* b2 = freeBody(g2);
    if (b1 && b2) {
        for (const dxJointNode* node = b1->firstJoint; node; node = node->next)
            if (node->body == b2) return 0; // jointed bodies do not collide
        // An awake body touched a sleeping one: wake it this substep.
        dxGeom* sleeper = !BodyIsEnabled(b1) ? g1 : !BodyIsEnabled(b2) ? g2 : nullptr;
        if (sleeper) {
            // In the main space the sleeper is only listed, and enableCollidedBodies wakes it when
            // the collision pass has ended. Other spaces have no such list, so the body is woken
            // at once.
            if (context->space != space) {
                BodyEnable(sleeper->body);
            } else if (numCollided < kMaxCollided &&
                       (numCollided == 0 || collided[numCollided - 1] != sleeper)) {
                // Only an immediate repeat is filtered out; other duplicates are cleared when the
                // list is worked through. With the list full, the sleeper is not recorded.
                collided[numCollided++] = sleeper;
            }
        }
    }

    const int m1 = g1->material, m2 = g2->material;
    // Soft-body bones take these materials' bodies as immovable.
    if (m1 == kMaterialSoftBody && (m2 == kMaterial6 || m2 == kMaterialUpright))
        b2 = nullptr;
    else if (m2 == kMaterialSoftBody && (m1 == kMaterial6 || m1 == kMaterialUpright))
        b1 = nullptr;

    // A heavy body on a light one needs more solver iterations.
    if (b1 && b2) {
        // The inverse masses make this the first body's mass over the second's. Masses of 20 and 2
        // give 10, which passes 9.5 when the normal points up; 0.105 is about 1/9.5 and covers the
        // same case with the bodies exchanged.
        const float ratio = b2->invMass / b1->invMass;
        for (int i = 0; i < n; ++i) {
            const float ny = contacts[i].geom.normal[1];
            if ((ny > 0.707f && ratio > 9.5f) || (ny < -0.707f && ratio < 0.105f)) {
                b1->flags |= kBodyLargeMassRatio;
                b2->flags |= kBodyLargeMassRatio;
                break;
            }
        }
    }

    const bool tunnelling = b1 && b1->tunnelState != 0 && GeomGetClass(g2) == kSetClass;
    dxJointContactGroup* group =
        createContactJointLocal(b1, b2, g1, g2, context->world, context->group, &contactVtable, n, false);

    if (hasMaterial(m1, m2, kMaterialRaw)) {
        // Copies the whole contact, so neither the default surface nor the conveyor and tunnelling
        // changes apply to this material.
        for (int i = 0; i < n; ++i) group->contact(i)->contact = contacts[i];
    } else {
        dxGeom* characterGeom = nullptr;
        SCharacterContact characterContact;
        const SCharacterContact* character = nullptr;
        if (hasMaterial(m1, m2, kMaterialCharacter)) {
            // With two characters in contact, the first one determines the surface.
            characterGeom = m1 == kMaterialCharacter ? g1 : g2;
            if (characterGeom->actor && characterContactOf(characterGeom->actor, characterContact))
                character = &characterContact;
            if (!character) GTFO("nearCallback - Bad actor cast to character");
        }
        for (int i = 0; i < n; ++i) {
            Contact& c = group->contact(i)->contact;
            // Only the geometry is taken over; the surface starts from the defaults for each
            // contact, because the rules below may change it differently for each one.
            c.geom = contacts[i].geom;
            c.surface = kDefaultSurface;
            if (character)
                characterSurface(c, characterGeom, character);
            else
                materialSurface(c, g1, g2, m1, m2);
            if (m2 == kMaterialConveyor) conveyorSurface(c, g2, b1);
            if (tunnelling) {
                // Comes last so that it overrides any softness the material rule chose.
                c.surface.mode |= kContactSoftCFM;
                c.surface.softCfm = 0.0f;
            }
        }
    }

    dJointAttachContactLocal(group->contact(0), b1, b2, n);
    // Contacts of this material store no local points and take over no impulses, so they start
    // each step from zero.
    if (hasMaterial(m1, m2, kMaterial6)) return n;

    for (int i = 0; i < n; ++i) {
        Contact& c = group->contact(i)->contact;
        // Must be filled in before the comparison below, and is compared again when this group has
        // become last step's.
        localPoint(g1, c.geom.pos, c.localPoint1);
        localPoint(g2, c.geom.pos, c.localPoint2);
    }

    // Warm start: contacts that stayed within 0.2 ft of last step's begin
    // with last step's impulses.
    const dxBody* first = group->contact(0)->node[0].body;
    // The old group must name the same geoms in the same order; otherwise the contacts start
    // without impulses.
    const dxJointContactGroup* old = nullptr;
    for (const dxContactGroupLink* link = first ? first->lastContactGroups : nullptr; link && !old;
         link = link->next)
        if (link->group->geom1 == g1 && link->group->geom2 == g2) old = link->group;
    if (old) {
        // The square of 0.2. A contact that shifted by 0.1 along two axes has 0.02 and still
        // matches, but the points on both geoms must pass.
        constexpr float kSameContactSq = 0.04f;
        for (int i = 0; i < n; ++i) {
            dxJointContact* j = group->contact(i);
            for (int k = 0; k < old->count; ++k) {
                const dxJointContact* o = old->contact(k);
                if (distanceSq(o->contact.localPoint1, j->contact.localPoint1) <= kSameContactSq &&
                    distanceSq(o->contact.localPoint2, j->contact.localPoint2) <= kSameContactSq) {
                    std::memcpy(j->lambda, o->lambda, sizeof(j->lambda));
                    // The first old contact in range is taken, not the nearest, and nothing stops
                    // two new contacts from sharing it.
                    break;
                }
            }
        }
    }
    return n;
}

// --- the chunk world's space ---------------------------------------------------------

dxChunkSpace::dxChunkSpace(dxSpace* parent) : dxSpace(parent) {
    classId = kSpaceClass;
}

dxSpace* dChunkSpaceCreate(dxSpace* parent) {
    return new dxChunkSpace(parent);
}

// Stops at the first clean geom, so a dirty one further down the list would be missed. A box is
// recomputed only if it is marked bad.
void dxChunkSpace::cleanGeoms() {
    lockCount++;
    // Dirty geoms sit at the head of the list.
    for (dxGeom* g = first; g && (g->flags & kGeomDirty); g = g->next) {
        if (g->flags & kGeomAABBBad) g->computeAABB();
        g->flags &= ~(kGeomDirty | kGeomAABBBad);
    }
    lockCount--;
}

// Tests each enabled geom against the static set only, so chunks never collide with each other and
// the cost grows linearly with their number. Without a set nothing collides.
void dxChunkSpace::collide(void* context, void (*callback)(void*, dxGeom*, dxGeom*)) {
    lockCount++;
    // The lock is a counter because cleanGeoms takes it a second time inside this function.
    cleanGeoms();
    for (dxGeom* g = first; g; g = g->next) {
        if (!(g->flags & kGeomEnabled) || !odeSetID) continue;
        dxGeom* a = g;
        dxGeom* b = odeSetID;
        // Receives the addresses of both pointers and may change them, so only a and b are used
        // from here on, not g.
        if (!preCallback(&a, &b)) continue;
        const float* x = a->aabb;
        const float* y = b->aabb;
        // The boxes hold minimum and maximum for x, y and z in turn. Boxes that merely touch still
        // count as overlapping.
        if (x[0] > y[1] || y[0] > x[1] || x[2] > y[3] || y[2] > x[3] || x[4] > y[5] || y[4] > x[5]) continue;
        callback(context, a, b);
    }
    lockCount--;
}

// This space handles its pairs in collide() alone, so testing it against a geom from outside is a
// fatal error.
void dxChunkSpace::collide2(void*, dxGeom*, void (*)(void*, dxGeom*, dxGeom*)) {
    GTFO("dxChunkSpace::collide2 - Not necessary");
}
