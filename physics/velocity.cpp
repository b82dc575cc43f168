// Worlds, bodies, joints and joint groups.
#include "physics/velocity.h"

#include "core/qelheap.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/rotation.h"
#include "platform/gtfo.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr float kDefaultAngularVelLimit = 15.70796f; // 5 pi
constexpr float kDefaultLinearVelLimit = 1000.0f;

// Valid only for objects from a world's body list. The cast is unchecked, so an object taken from
// the joint list would be read as a body.
dxBody* bodyAt(dxObject* o) {
    return static_cast<dxBody*>(o);
}
dxJoint* jointAt(dxObject* o) {
    return static_cast<dxJoint*>(o);
}

// A full timer of 1.0 means the body is no auto-disable candidate, because
// BodyIsAutoDisableCandidate looks for values below 1.0.
void wakeTimer(dxBody* b) {
    b->autoDisableTimer = 1.0f;
}

// Holds v within -limit to limit, so the limit must not be negative. With a limit of 10, -12
// becomes -10 and 7 stays 7.
float clampComponent(float v, float limit) {
    if (v > limit) return limit;
    if (v < -limit) return -limit;
    return v;
}

void setVector(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void addVector(float* v, float x, float y, float z) {
    v[0] += x;
    v[1] += y;
    v[2] += z;
}

// After a teleport: the geoms take the new pose with no motion to sweep.
void updateGeomsAfterTeleport(dxBody* b) {
    for (dxGeom* g = b->geoms; g; g = g->bodyNext) {
        GeomMoved(g);
        if (GeomIsTransformed(g)) {
            // The final transform has to be computed from the new pose before it is copied, or
            // lastPosition would keep the place the geom came from.
            g->computeFinalTx();
            std::memcpy(g->transform->lastPosition, g->transform->finalPosition, sizeof(float) * 4);
        }
    }
}

// Removes from b's joint list the first node whose joint is j.
void removeJointReferenceFromBody(dxBody* b, dxJoint* j) {
    // Walks the addresses of the links rather than the nodes, so removing the first node writes
    // b->firstJoint through the same code as any later one. A joint that isn't in the list leaves
    // it unchanged.
    for (dxJointNode** link = &b->firstJoint; *link; link = &(*link)->next) {
        if ((*link)->joint == j) {
            *link = (*link)->next;
            return;
        }
    }
}

// Unhooks the joint from both bodies but leaves it in the world's joint list. JointAttach can
// therefore use it to move a joint to other bodies.
void jointDetach(dxJoint* j) {
    for (auto& n : j->node)
        if (n.body) removeJointReferenceFromBody(n.body, j);
    // Clearing waits until both lists are unlinked. node[0] lies in the list of node[1]'s body, so
    // if its next were nulled in the first loop, unlinking it would cut off every joint behind it
    // in that list.
    for (auto& n : j->node) {
        n.body = nullptr;
        n.next = nullptr;
    }
}

} // namespace

// Leaves the object in no list; addObjectToList has to follow before removeObjectFromList may be
// called on it.
void initObject(dxObject* obj, dxWorld* world) {
    obj->world = world;
    obj->next = nullptr;
    obj->tome = nullptr;
    obj->tag = 0;
}

// tome holds the address of the pointer that points at this object, either the list head or the
// previous object's next. That lets an object be unlinked without knowing its list or searching
// it.
void addObjectToList(dxObject* obj, dxObject** head) {
    obj->next = *head;
    obj->tome = head;
    if (*head) (*head)->tome = &obj->next;
    *head = obj;
}

// The object must be in a list, since tome is written through unconditionally. The world pointer
// stays set, so callers can still lower that world's count afterwards.
void removeObjectFromList(dxObject* obj) {
    if (obj->next) obj->next->tome = obj->tome;
    *obj->tome = obj->next;
    obj->next = nullptr;
    obj->tome = nullptr;
}

// --- world -----------------------------------------------------------------------

dxWorld* WorldCreate() {
    auto* w = new (std::nothrow) dxWorld{};
    if (!w) GTFO("WorldCreate - Out of memory");
    w->erp = 0.2f;
    w->cfm = 0.00001f;
    return w;
}

// Bodies are deleted directly, without BodyDestroy's unlinking. This works because the joint loop
// below clears or frees the joints without following their body pointers. Each next is read before
// its object goes away.
void WorldDestroy(dxWorld* w) {
    for (dxObject* o = w->firstBody; o;) {
        dxObject* next = o->next;
        delete bodyAt(o);
        o = next;
    }
    for (dxObject* o = w->firstJoint; o;) {
        dxObject* next = o->next;
        dxJoint* j = jointAt(o);
        if (j->flags & kJointInGroup) {
            // Its memory belongs to the group: only cut it loose.
            j->world = nullptr;
            // With no world and no bodies, the joint is passed over by JointGroupEmpty, so its
            // group can still be emptied or destroyed after the world is gone.
            for (auto& n : j->node) {
                n.body = nullptr;
                n.next = nullptr;
            }
        } else {
            ourFree(j);
        }
        o = next;
    }
    delete w;
}

void WorldSetGravity(dxWorld* w, float x, float y, float z) {
    setVector(w->gravity, x, y, z);
}
void WorldSetERP(dxWorld* w, float erp) {
    w->erp = erp;
}
void WorldSetCFM(dxWorld* w, float cfm) {
    w->cfm = cfm;
}

// --- bodies ------------------------------------------------------------------------

dxBody* BodyCreate(dxWorld* w) {
    auto* b = new (std::nothrow) dxBody{};
    if (!b) GTFO("BodyCreate - Out of memory");
    initObject(b, w);
    b->fidelity = eSimFidelityNormal;
    b->timeFactor = 1.0f;
    b->flags = kBodyDisabled;
    dRSetIdentity(b->rotation);
    b->invMass = 1.0f;
    b->gravityScale = 1.0f;
    MassSetParameters(&b->mass, 1.0f, 0, 0, 0, 1, 1, 1, 0, 0, 0);
    dRSetIdentity(b->invInertia);
    b->quaternion[0] = 1.0f;
    b->angularVelLimit = kDefaultAngularVelLimit;
    b->linearVelLimit = kDefaultLinearVelLimit;
    addObjectToList(b, &w->firstBody);
    w->bodyCount++;
    return b;
}

// Takes the body out of everything that refers to it before the memory goes: the enabled list, its
// geoms, its joints and the world's body list. The joints themselves survive, detached from both
// bodies.
void BodyDestroy(dxBody* b) {
    BodyDisable(b);
    for (dxGeom* g = b->geoms; g;) {
        dxGeom* next = g->bodyNext;
        GeomSetBody(g, nullptr);
        g = next;
    }
    // The loop reads next before detaching, because jointDetach nulls it. Clearing b from the
    // joint first makes jointDetach touch only the other body's list, so the list being walked
    // here isn't edited underneath the loop.
    for (dxJointNode* n = b->firstJoint; n;) {
        dxJoint* j = n->joint;
        dxJointNode* next = n->next;
        n->next = nullptr;
        // n lies in b's list, so the other node of its joint holds b.
        j->node[n == &j->node[1] ? 0 : 1].body = nullptr;
        jointDetach(j);
        n = next;
    }
    b->firstJoint = nullptr;
    removeObjectFromList(b);
    b->world->bodyCount--;
    delete b;
}

int BodyGetSizeInBytes(dxBody*) {
    return static_cast<int>(sizeof(dxBody));
}

// Moves the body without any apparent travel: lastPosition gets the same point, and the tunnel
// state starts over. The velocity is kept, and a disabled body stays disabled.
void BodySetPosition(dxBody* b, float x, float y, float z) {
    setVector(b->position, x, y, z);
    setVector(b->lastPosition, x, y, z);
    b->tunnelState = 0;
    wakeTimer(b);
    updateGeomsAfterTeleport(b);
}

// The matrix is turned into a unit quaternion and then rebuilt from it, so the two stored forms
// agree and a slightly skewed input doesn't get into the body.
void BodySetRotation(dxBody* b, const float* R) {
    float q[4];
    dRtoQ(R, q);
    Normalize4(q);
    std::memcpy(b->quaternion, q, sizeof(q));
    dQtoR(b->quaternion, b->rotation);
    wakeTimer(b);
    updateGeomsAfterTeleport(b);
}

// Each axis is limited by itself, not the length of the vector, so clamping can change the
// direction. With a limit of 1000, (2000, 500, 0) becomes (1000, 500, 0).
void BodySetLinearVel(dxBody* b, float x, float y, float z) {
    float l = b->linearVelLimit;
    setVector(b->linearVel, clampComponent(x, l), clampComponent(y, l), clampComponent(z, l));
    wakeTimer(b);
}

void BodySetAngularVel(dxBody* b, float x, float y, float z) {
    float l = b->angularVelLimit;
    setVector(b->angularVel, clampComponent(x, l), clampComponent(y, l), clampComponent(z, l));
    wakeTimer(b);
}

// Affects later calls of BodySetAngularVel; the present velocity isn't clamped here.
void BodySetAngularVelLimit(dxBody* b, float limit) {
    b->angularVelLimit = limit;
}

float* BodyGetPosition(dxBody* b) {
    return b->position;
}
float* BodyGetRotation(dxBody* b) {
    return b->rotation;
}
float* BodyGetLinearVel(dxBody* b) {
    return b->linearVel;
}
float* BodyGetLastLinearVel(dxBody* b) {
    return b->lastLinearVel;
}
float* BodyGetAngularVel(dxBody* b) {
    return b->angularVel;
}

namespace {
// Velocity of a world-space point on a rigid body: v plus w cross the offset from origin. With v
// zero, w = (0, 0, 2) and an offset of (1, 0, 0), the result is (0, 2, 0).
void pointVelocity(const float* v, const float* w, const float* origin, float px, float py, float pz,
                   float* out) {
    float p[3] = {px - origin[0], py - origin[1], pz - origin[2]};
    float wxp[3];
    dCROSS(wxp, w, p);
    out[0] = v[0] + wxp[0];
    out[1] = v[1] + wxp[1];
    out[2] = v[2] + wxp[2];
}
} // namespace

void BodyGetPointVel(dxBody* b, float px, float py, float pz, float* out) {
    pointVelocity(b->linearVel, b->angularVel, b->position, px, py, pz, out);
}

// Uses the last position together with the last velocities, so the offset and the motion belong to
// the same moment.
void BodyGetLastPointVel(dxBody* b, float px, float py, float pz, float* out) {
    pointVelocity(b->lastLinearVel, b->lastAngularVel, b->lastPosition, px, py, pz, out);
}

// Keeps the inverse mass and inverse inertia in step with the mass, so mass should be changed
// through here. A mass of exactly 0 gives zero inverses, and forces and torques then have no
// effect through them.
void BodySetMass(dxBody* b, const Mass* m) {
    b->mass = *m;
    if (m->mass == 0.0f) {
        std::memset(b->invInertia, 0, sizeof(b->invInertia));
        b->invMass = 0.0f;
        return;
    }
    // The inversion can fail for an inertia matrix that isn't positive definite; the identity then
    // stands in, leaving a usable inverse.
    if (!InvertPDMatrix(b->mass.I, b->invInertia, 3)) dRSetIdentity(b->invInertia);
    b->invMass = 1.0f / m->mass;
}

void BodyGetMass(dxBody* b, Mass* m) {
    *m = b->mass;
}
float BodyGetMassValue(dxBody* b) {
    return b->mass.mass;
}

// Adds to the accumulator and refills the timer, but doesn't enable a disabled body; that takes
// BodyEnable.
void BodyAddForce(dxBody* b, float x, float y, float z) {
    addVector(b->force, x, y, z);
    wakeTimer(b);
}
void BodyAddTorque(dxBody* b, float x, float y, float z) {
    addVector(b->torque, x, y, z);
    wakeTimer(b);
}
// Kept in accumulators apart from force and torque, so BodySetForce and BodySetTorque don't
// overwrite what was added here.
void BodyAddExternalForce(dxBody* b, float x, float y, float z) {
    addVector(b->externalForce, x, y, z);
    wakeTimer(b);
}
void BodyAddExternalTorque(dxBody* b, float x, float y, float z) {
    addVector(b->externalTorque, x, y, z);
    wakeTimer(b);
}
// Unlike BodyAddForce, leaves the timer alone, so damping applied to a body doesn't by itself keep
// it from becoming an auto-disable candidate.
void BodyAddDampeningForce(dxBody* b, float x, float y, float z) {
    addVector(b->force, x, y, z);
}
void BodyAddDampeningTorque(dxBody* b, float x, float y, float z) {
    addVector(b->torque, x, y, z);
}

// The force acts in full on the body, and its lever arm about the body's position adds the torque
// p cross f. A force of (3, 0, 0) applied one unit up at (0, 1, 0) adds a torque of (0, 0, -3).
void BodyAddForceAtPos(dxBody* b, float fx, float fy, float fz, float px, float py, float pz) {
    addVector(b->force, fx, fy, fz);
    float p[3] = {px - b->position[0], py - b->position[1], pz - b->position[2]};
    float f[3] = {fx, fy, fz};
    float t[3];
    dCROSS(t, p, f);
    addVector(b->torque, t[0], t[1], t[2]);
    wakeTimer(b);
}

// Replaces whatever has been accumulated and doesn't refill the timer.
void BodySetForce(dxBody* b, float x, float y, float z) {
    setVector(b->force, x, y, z);
}
void BodySetTorque(dxBody* b, float x, float y, float z) {
    setVector(b->torque, x, y, z);
}

// Does nothing for a body that is enabled or locked. The timer is refilled for this body alone;
// jointed bodies woken along with it keep theirs.
void BodyEnable(dxBody* b) {
    if ((b->flags & kBodyDisabled) && !(b->flags & kBodyLocked)) {
        BodyEnableNoTest(b);
        wakeTimer(b);
    }
}

// The body must be disabled: linking one that is already in the enabled list would corrupt the
// list and count it twice.
void BodyEnableNoTest(dxBody* b) {
    dxWorld* w = b->world;
    b->prevEnabled = nullptr;
    b->nextEnabled = w->firstEnabled;
    if (w->firstEnabled) w->firstEnabled->prevEnabled = b;
    w->firstEnabled = b;
    w->enabledCount++;
    // Cleared before the joints are walked, which ends the recursion. When A wakes B, B finds A
    // already enabled and doesn't go back, even in a closed loop of joints.
    b->flags &= ~kBodyDisabled;
    b->lastContactGroups = nullptr;
    // The whole jointed assembly wakes together, stopping at locked bodies.
    for (dxJointNode* n = b->firstJoint; n; n = n->next) {
        dxBody* other = n->body;
        if (other && (other->flags & kBodyDisabled) && !(other->flags & kBodyLocked)) BodyEnableNoTest(other);
    }
}

void BodyEnableAlreadyLocked(dxBody* b) {
    if ((b->flags & kBodyDisabled) && !(b->flags & kBodyLocked)) BodyEnableNoTest(b);
}

void BodyDisable(dxBody* b) {
    if (!(b->flags & kBodyDisabled)) BodyDisableNoTest(b);
}

// The body must be enabled. For one outside the list both links are null, so firstEnabled would be
// set to null and the whole list lost. Jointed neighbours aren't disabled with it.
void BodyDisableNoTest(dxBody* b) {
    dxWorld* w = b->world;
    if (b->prevEnabled)
        b->prevEnabled->nextEnabled = b->nextEnabled;
    else
        w->firstEnabled = b->nextEnabled;
    if (b->nextEnabled) b->nextEnabled->prevEnabled = b->prevEnabled;
    w->enabledCount--;
    b->prevEnabled = b->nextEnabled = nullptr;
    b->lastContactGroups = nullptr;
    b->flags |= kBodyDisabled;
    // Current and last velocities are both cleared, so a body enabled later starts from rest.
    // Accumulated forces are left as they are.
    std::memset(b->linearVel, 0, sizeof(b->linearVel));
    std::memset(b->angularVel, 0, sizeof(b->angularVel));
    std::memset(b->lastLinearVel, 0, sizeof(b->lastLinearVel));
    std::memset(b->lastAngularVel, 0, sizeof(b->lastAngularVel));
}

void BodyDisableAlreadyLocked(dxBody* b) {
    BodyDisable(b);
}

int BodyIsEnabled(dxBody* b) {
    return (b->flags & kBodyDisabled) == 0;
}

// Spreads through the joints to the whole assembly, disabling each body on the way. The flag is
// set before the walk so that loops of joints end.
void BodyLock(dxBody* b) {
    b->flags |= kBodyLocked;
    BodyDisable(b);
    for (dxJointNode* n = b->firstJoint; n; n = n->next)
        if (n->body && !(n->body->flags & kBodyLocked)) BodyLock(n->body);
}

// Releases the whole jointed assembly but enables none of it; the bodies stay disabled until
// BodyEnable is called.
void BodyUnlock(dxBody* b) {
    b->flags &= ~kBodyLocked;
    for (dxJointNode* n = b->firstJoint; n; n = n->next)
        if (n->body && (n->body->flags & kBodyLocked)) BodyUnlock(n->body);
}

int BodyIsLocked(dxBody* b) {
    return (b->flags & kBodyLocked) ? 1 : 0;
}

int BodyIsAutoDisableCandidate(dxBody* b) {
    return b->autoDisableTimer < 1.0f;
}

// 0.9 lies just under the full 1.0, so the body counts as an auto-disable candidate at once.
void BodyInputNextFrame(dxBody* b) {
    b->flags |= kBodyInputNextFrame;
    b->autoDisableTimer = 0.9f;
}

void BodySetAutoDisableTimerToMax(dxBody* b) {
    wakeTimer(b);
}

void BodySetFidelity(dxBody* b, ESimFidelity fidelity) {
    b->fidelity = fidelity;
}
void BodySetActor(dxBody* b, CActor* actor) {
    b->actor = actor;
}
void BodySetNotifyContext(dxBody* b, void* context) {
    b->notifyContext = context;
}
void BodySetNotifyMovedCallback(dxBody* b, void (*callback)(void*)) {
    b->notifyMovedCallback = callback;
}
void BodySetDerivativeCallback(dxBody* b, void (*callback)(void*, float*, float*, float)) {
    b->derivativeCallback = callback;
}
void BodySetGravityScale(dxBody* b, float scale) {
    b->gravityScale = scale;
}
void BodySetTimeFactor(dxBody* b, float factor) {
    b->timeFactor = factor;
}

// --- joints --------------------------------------------------------------------------

dxJoint* createJoint(dxWorld* w, dxJointGroup* group, dxJointVtable* vtable) {
    void* memory;
    if (group) {
        memory = group->current->alloc(vtable->size);
        group->count++;
    } else {
        memory = ourMemAlign(16, vtable->size);
        if (!memory) GTFO("createJoint - Out of memory");
    }
    // The joint is raw memory with no constructor run, and a group's stack may hold remains of
    // earlier joints, so it is zeroed before any field is set.
    std::memset(memory, 0, static_cast<size_t>(vtable->size));
    auto* j = static_cast<dxJoint*>(memory);
    initObject(j, w);
    for (auto& n : j->node) n.joint = j;
    j->erp = -1.0f;
    j->cfm = -1.0f;
    addObjectToList(j, &w->firstJoint);
    w->jointCount++;
    j->vtable = vtable;
    if (group) j->flags |= kJointInGroup;
    // Runs last, so the joint type's init sees a joint that is already linked and may replace the
    // defaults above.
    if (vtable->init) vtable->init(j);
    return j;
}

// A joint in a group is left untouched; it goes only with JointGroupEmpty or JointGroupDestroy.
void JointDestroy(dxJoint* j) {
    if (j->flags & kJointInGroup) return;
    jointDetach(j);
    if (j->world) {
        removeObjectFromList(j);
        j->world->jointCount--;
    }
    ourFree(j);
}

// Each body's list holds the node that names the other body: b1 gets node[1] and b2 gets node[0].
// Walking a body's list therefore yields its neighbours directly, with null for a joint that has
// only one body.
void JointAttach(dxJoint* j, dxBody* b1, dxBody* b2) {
    if (j->node[0].body || j->node[1].body) jointDetach(j);
    // A lone body always ends up in node[0]. The reversed flag remembers the swap, so after
    // attaching (null, B), JointGetBody still returns null for index 0 and B for index 1.
    if (!b1) {
        b1 = b2;
        b2 = nullptr;
        j->flags |= kJointReversed;
    } else {
        j->flags &= ~kJointReversed;
    }
    j->node[0].body = b1;
    j->node[1].body = b2;
    if (b1) {
        j->node[1].next = b1->firstJoint;
        b1->firstJoint = &j->node[1];
    } else {
        j->node[1].next = nullptr;
    }
    if (b2) {
        j->node[0].next = b2->firstJoint;
        b2->firstJoint = &j->node[0];
    } else {
        j->node[0].next = nullptr;
    }
    // Joining a locked body to an unlocked one unlocks the locked side and everything jointed to
    // it, so an assembly doesn't end up half locked. The new joint is already in the lists, and
    // BodyUnlock stops at bodies that aren't locked.
    if (b1 && b2) {
        if ((b1->flags & kBodyLocked) && !(b2->flags & kBodyLocked)) BodyUnlock(b1);
        if (!(b1->flags & kBodyLocked) && (b2->flags & kBodyLocked)) BodyUnlock(b2);
    }
}

dxBody* JointGetBody(dxJoint* j, int index) {
    if (index != 0 && index != 1) return nullptr;
    if (j->flags & kJointReversed) index = 1 - index;
    return j->node[index].body;
}

int JointGetType(dxJoint* j) {
    return j->vtable->typeNumber;
}
int JointGetSizeInBytes(dxJoint* j) {
    return j->vtable->size;
}
void JointSetActor(dxJoint* j, CActor* actor) {
    j->actor = actor;
}

// Searches b1's list alone, which is enough because a joint between two bodies has a node in each
// list. A joint of the excluded type doesn't end the search, so another type between the same pair
// is still found.
int AreConnectedExcluding(dxBody* b1, dxBody* b2, int type) {
    for (dxJointNode* n = b1->firstJoint; n; n = n->next)
        if (n->body == b2 && n->joint->vtable->typeNumber != type) return 1;
    return 0;
}

// --- joint groups --------------------------------------------------------------------

dxJointGroup* JointGroupCreate(int maxSize) {
    auto* group = new (std::nothrow) dxJointGroup{};
    if (!group) GTFO("JointGroupCreate - Out of memory");
    for (auto& s : group->stacks) {
        s = new (std::nothrow) dxObjectStack;
        if (!s) GTFO("JointGroupCreate - Out of memory");
        if (maxSize) s->preAlloc(maxSize);
    }
    group->current = group->stacks[0];
    return group;
}

// Takes the group's joints out of their bodies and world, then switches stacks. The stack has no
// index of its own, so the joints are found by stepping from each to the next by its type's size.
void JointGroupEmpty(dxJointGroup* group) {
    std::vector<dxJoint*> joints;
    joints.reserve(static_cast<size_t>(group->count));
    void* o = group->current->rewindWalk();
    for (int i = 0; i < group->count && o; ++i) {
        auto* j = static_cast<dxJoint*>(o);
        joints.push_back(j);
        o = group->current->nextWalk(j->vtable->size);
    }
    // Newest first: joints are added at the front of the lists, so the one being removed is
    // usually near the front of its bodies' lists and the search is short.
    for (auto it = joints.rbegin(); it != joints.rend(); ++it) {
        dxJoint* j = *it;
        if (!j->world) continue;
        jointDetach(j);
        removeObjectFromList(j);
        j->world->jointCount--;
    }
    JointGroupClear(group);
}

// Only resets the memory and doesn't unlink anything, so joints still attached must go through
// JointGroupEmpty. The stack just left isn't rewound until the next clear makes it current again.
void JointGroupClear(dxJointGroup* group) {
    group->count = 0;
    group->current = group->current == group->stacks[0] ? group->stacks[1] : group->stacks[0];
    group->current->rewind();
}

void JointGroupDestroy(dxJointGroup* group) {
    JointGroupEmpty(group);
    delete group->stacks[0];
    delete group->stacks[1];
    delete group;
}

// --- contact groups ---------------------------------------------------------------

namespace {

// Adding 15 and dropping the low four bits gives the next multiple of 16: 20 becomes 32, and 16
// stays 16.
constexpr int roundUp16(int n) {
    return (n + 15) & ~15;
}
// Offset of the first contact from the public part, not from the block's start. If the links took
// 64 bytes and the header 40, the contacts would begin at byte 112 of the block, which is 48 from
// the header.
constexpr int kContactGroupFirstContact =
    roundUp16(kContactGroupLinksBytes + static_cast<int>(sizeof(dxJointContactGroup))) -
    kContactGroupLinksBytes;
constexpr int kContactStride = roundUp16(static_cast<int>(sizeof(dxJointContact)));
static_assert(kContactGroupLinksBytes % 16 == 0, "the public part follows the links directly");

} // namespace

// Size of a whole block: links, header with padding, then count contacts at a fixed stride. It has
// to agree with the offsets that contact() uses.
int contactGroupBytes(int count) {
    return kContactGroupLinksBytes + kContactGroupFirstContact + count * kContactStride;
}

// The pointer handed out lies inside the block, after the links, so the block must be freed by its
// own start and not by this pointer.
dxJointContactGroup* contactGroupInBlock(void* block) {
    return reinterpret_cast<dxJointContactGroup*>(static_cast<char*>(block) + kContactGroupLinksBytes);
}

// The links lie in front of the group, so this steps back to the block's start and counts up from
// there. The index isn't checked.
dxContactGroupLink* contactGroupLink(dxJointContactGroup* group, int index) {
    return reinterpret_cast<dxContactGroupLink*>(reinterpret_cast<char*>(group) - kContactGroupLinksBytes) +
           index;
}

// The index isn't checked against the count the block was sized for; contacts are found by stride
// alone, so i must stay below it.
dxJointContact* dxJointContactGroup::contact(int i) {
    return reinterpret_cast<dxJointContact*>(reinterpret_cast<char*>(this) + kContactGroupFirstContact +
                                             i * kContactStride);
}

const dxJointContact* dxJointContactGroup::contact(int i) const {
    return const_cast<dxJointContactGroup*>(this)->contact(i);
}
