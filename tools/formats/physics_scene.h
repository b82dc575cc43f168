// A small rigid-body scene, the fixture of the physics tests and benchmarks:
// a space that tests every pair, and the contact groups that contact
// processing makes from a pair's contacts.
#pragma once

#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/qstep.h"
#include "physics/velocity.h"

#include <cstring>

namespace physicstest {

inline bool boxesOverlap(const float* a, const float* b) {
    return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] && b[4] <= a[5];
}

// Tests every pair of enabled geoms whose boxes and bits meet, in list order.
class CTestSpace : public dxSpace {
public:
    CTestSpace() : dxSpace(nullptr) { classId = kSpaceClass; }
    void cleanGeoms() override {
        for (dxGeom* g = first; g; g = g->next) {
            g->recomputeAABB();
            g->flags &= ~kGeomDirty;
        }
    }
    int getSizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    void collide(void* context, void (*callback)(void*, dxGeom*, dxGeom*)) override {
        cleanGeoms();
        for (dxGeom* a = first; a; a = a->next)
            for (dxGeom* b = a->next; b; b = b->next)
                if (pairWanted(a, b)) callback(context, a, b);
    }
    void collide2(void* context, dxGeom* geom, void (*callback)(void*, dxGeom*, dxGeom*)) override {
        cleanGeoms();
        geom->recomputeAABB();
        for (dxGeom* g = first; g; g = g->next)
            if (g != geom && pairWanted(geom, g)) callback(context, geom, g);
    }

private:
    static bool pairWanted(dxGeom* a, dxGeom* b) {
        if (!(a->flags & kGeomEnabled) || !(b->flags & kGeomEnabled)) return false;
        if (!(a->collideBits & b->categoryBits) || !(b->collideBits & a->categoryBits)) return false;
        return boxesOverlap(a->aabb, b->aabb);
    }
};

// One contact group for the pair (g1, g2) with bodies b1 and b2 (either may be
// null; a group always has a first body), made as contact processing makes it.
inline dxJointContactGroup* makeContactGroup(dxWorld* world, dxJointGroup* jointGroup, dxGeom* g1, dxGeom* g2,
                                             dxBody* b1, dxBody* b2, const Contact* contacts, int n) {
    dxJointContactGroup* group =
        CPhysics::createContactJointLocal(b1, b2, g1, g2, world, jointGroup, &contactVtable, n, false);
    for (int i = 0; i < n; ++i) group->contact(i)->contact = contacts[i];
    CPhysics::dJointAttachContactLocal(group->contact(0), b1, b2, n);
    return group;
}

// A world, a space and a contact joint group stepped like the game's physics:
// collide, wake the touched sleepers, step, clear the contacts.
struct CTestScene {
    dxWorld* world;
    CTestSpace* space;
    dxJointGroup* contactGroup;
    SurfaceParameters surface;

    CTestScene() {
        world = WorldCreate();
        WorldSetGravity(world, 0.0f, -32.0f, 0.0f);
        WorldSetERP(world, 0.5f);
        WorldSetCFM(world, 0.00001f);
        space = new CTestSpace;
        contactGroup = JointGroupCreate(0);
        std::memset(&surface, 0, sizeof(surface));
        surface.mu = 0.5f;
    }
    ~CTestScene() {
        JointGroupDestroy(contactGroup);
        SpaceDestroy(space);
        WorldDestroy(world);
    }
    CTestScene(const CTestScene&) = delete;
    CTestScene& operator=(const CTestScene&) = delete;

    // A body with a geom of its own at (x, y, z), asleep until enabled.
    dxBody* addBody(dxGeom* g, float mass, float x, float y, float z) {
        dxBody* b = BodyCreate(world);
        Mass m;
        if (g->classId == kSphereClass) {
            MassSetSphereTotal(&m, mass, static_cast<dxSphere*>(g)->radius);
        } else {
            MassSetBoxTotal(&m, mass, 1.0f, 1.0f, 1.0f);
        }
        BodySetMass(b, &m);
        GeomSetBody(g, b);
        BodySetPosition(b, x, y, z);
        BodyEnable(b);
        return b;
    }

    static void pairCallback(void* context, dxGeom* g1, dxGeom* g2) {
        static_cast<CTestScene*>(context)->collidePair(g1, g2);
    }

    void collidePair(dxGeom* g1, dxGeom* g2) {
        dxBody* b1 = g1->body;
        dxBody* b2 = g2->body;
        if (b1 == b2) return;
        // A locked body takes part as the static world would.
        if (b1 && (b1->flags & kBodyLocked)) b1 = nullptr;
        if (b2 && (b2->flags & kBodyLocked)) b2 = nullptr;
        bool awake1 = b1 && BodyIsEnabled(b1), awake2 = b2 && BodyIsEnabled(b2);
        if (!awake1 && !awake2) return;
        Contact contacts[16];
        std::memset(contacts, 0, sizeof(contacts));
        int n = Collide(g1, g2, 16, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) contacts[i].surface = surface;
        if (b1 && !awake1) BodyEnable(b1);
        if (b2 && !awake2) BodyEnable(b2);
        makeContactGroup(world, contactGroup, g1, g2, b1, b2, contacts, n);
    }

    void step(float h) {
        SpaceCollide(space, this, pairCallback);
        WorldStepFast1(world, h, 10);
        JointGroupClear(contactGroup);
    }
};

} // namespace physicstest
