// Territory nodes.

#include "fish/Territory_Node.h"

#include <cmath>
#include <new>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/run.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "game/player_profile.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/collision_mesh.h"
#include "render/display_list.h"
#include "render/model.h"

namespace {

// Runs a lake node that can carry a floating marker buoy. At set-up the node gets its box and, if
// the marker is shown, a rigid body with geoms. From then on the body leads and the node follows:
// the physics calls fetchFM for buoyancy and damping, and notifyMovedCB after a move, which places
// the node through simUpdate. Separately, process adds a horizontal tether and drag. The box
// centre saved when the body is built converts between the body's position and the node's.
void* createTerritoryNode() {
    return new CTerritoryNode;
}

constexpr float kGravity = 32.0f;

// Reads three floats, so the pointer must not be null; the physics getters' results are passed
// straight in.
CVector toVector(const float* v) {
    return CVector(v[0], v[1], v[2]);
}

} // namespace

int CTerritoryNode::fileVersion = 5;
CEntityClassType CTerritoryNode::registryEntry("CTerritoryNode", createTerritoryNode,
                                               &CTerritoryNode::fileVersion, 5, &CActor::registryEntry,
                                               sizeof(CTerritoryNode));

CTerritoryNode::CTerritoryNode() {
    markerModel.setModelName("manmade\\buoy_round.smf");
}

CTerritoryNode::~CTerritoryNode() {
    // Although virtual, this call resolves to this class's version inside the destructor; a
    // subclass override would not run.
    destroyMarkerODE();
}

void CTerritoryNode::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    // Properties are bound by byte offset and size, so each type given here must match the field's
    // declaration.
    t.add(P::eDataTypeBool, "On Left Side", "leftSide", ENTITY_MEMBER_OFFSET(CTerritoryNode, leftSide), true,
          sizeof(bool));
    t.add(P::eDataTypeVector, "Size", "size", ENTITY_MEMBER_OFFSET(CTerritoryNode, size), true,
          sizeof(CVector));
    t.add(P::eDataTypeFloat, "Radius", "radius", ENTITY_MEMBER_OFFSET(CTerritoryNode, radius), true, 4);
    t.add(P::eDataTypeBool, "Spawn marker buoy?", "m_bSpawnMarker",
          ENTITY_MEMBER_OFFSET(CTerritoryNode, spawnMarker), true, sizeof(bool));
    VeskaVirtualMachine::exportClass("CTerritoryNode", "CActor", -1);
}

bool CTerritoryNode::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    stopActorsRestingOnMe();
    // The box is centred on the node in x and z but rises from its height: a size of 4, 2, 4 spans
    // -2 to 2 across and 0 to 2 upwards. Building the marker replaces it.
    boundingBox =
        CBoundingBox3D{{-0.5f * size.x, 0.0f, -0.5f * size.z}, {0.5f * size.x, size.y, 0.5f * size.z}};
    if (markerShown()) {
        if (!markerModel.cache(error, &warnings, false)) return false;
        // Releases the body and geoms of an earlier set-up, which would otherwise leak when the
        // pointers are overwritten.
        destroyMarkerODE();
        setupMarkerODE();
        // Stays fixed while the node drifts with its buoy, which gives the tether a point to pull
        // towards.
        anchor = pos.get();
    }
    return true;
}

bool CTerritoryNode::markerShown() const {
    // A null profile counts as no marker. The test is made at set-up and again at each draw.
    return spawnMarker && gPlayerProfile && gPlayerProfile->difficulty == eDifficultyArcade;
}

// --- the marker buoy -------------------------------------------------------------------------

bool CTerritoryNode::setupMarkerODE() {
    markerBody = gPhysics ? BodyCreate(gPhysics->world) : nullptr;
    // A failed nothrow allocation gives null, so it reaches the check below, as does a missing
    // physics world.
    markerGeoms = markerBody ? new (std::nothrow) CGeomContainer : nullptr;
    if (!markerBody || !markerGeoms) GTFO("CTerritoryNode::setup (%s) - Out of memory", getName());
    BodySetActor(markerBody, this);

    const CModel* model = markerModel.getModelPtr();
    const CCollisionMesh* part =
        model && model->collisionPartCount > 0 ? model->getCollisionPartByIndex(0) : nullptr;
    if (!part)
        GTFO("CTerritoryNode::setupMarkerODE() '%s' - You asked for a collision mesh but didn't give me one",
             getName());
    const CBoundingBox3D box = part->bbox;
    char why[kGeomErrorSize] = {};
    CVector centre;
    if (!markerGeoms->setup(model, markerBody, CPhysics::convertLbsToMass(kMarkerMassLbs),
                            eGeomTypeFirstCollisionPart, box, kMarkerCategory, kMarkerCollide, &centre, why))
        return false;
    markerBodyCentre = box.center();
    // Saved before the box is stretched to the lake floor, because collideWithMe needs the buoy's
    // real bottom.
    markerLowestPoint = box.min.y;

    // The node's box reaches down to the lake floor.
    boundingBox = box;
    // With a buoy bottom at -1 and 12 feet of water, the box's lower edge becomes -13.
    if (gWater) boundingBox.min.y -= gWater->findWaterDepthAtLocation(pos.get().x, pos.get().z);

    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    BodySetRotation(markerBody, identity);
    // The body's origin is the centre of the collision box, not the model's origin, so the centre
    // is taken to world space first. simUpdate does the reverse.
    const CVector at = b2w(markerBodyCentre);
    BodySetPosition(markerBody, at.x, at.y, at.z);
    BodySetLinearVel(markerBody, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(markerBody, 0.0f, 0.0f, 0.0f);
    markerGeoms->setActor(this);
    markerGeoms->enable();
    BodyEnable(markerBody);
    markerStartPos = at;
    markerStartZero.zero();
    // The callbacks are static, so the node travels as the context pointer and they cast it back
    // to this exact type.
    BodySetNotifyContext(markerBody, this);
    BodySetNotifyMovedCallback(markerBody, &CTerritoryNode::notifyMovedCB);
    BodySetDerivativeCallback(markerBody, &CTerritoryNode::fetchFM);
    return true;
}

// Can be called repeatedly or with no marker built: both pointers are nulled after release, and
// deleting null does nothing.
void CTerritoryNode::destroyMarkerODE() {
    if (markerBody) {
        BodyDestroy(markerBody);
        markerBody = nullptr;
    }
    delete markerGeoms;
    markerGeoms = nullptr;
}

void CTerritoryNode::fetchFM(void* context, float* force, float* torque, float) {
    if (!context || !force || !torque) return;
    CVector f, t;
    static_cast<CTerritoryNode*>(context)->calculateBuoyantFM(f, t);
    for (int i = 0; i < 3; ++i) {
        // Indexing from x relies on the vector's x, y and z being consecutive floats.
        force[i] = (&f.x)[i];
        torque[i] = (&t.x)[i];
    }
}

void CTerritoryNode::notifyMovedCB(void* context) {
    if (context) static_cast<CTerritoryNode*>(context)->simUpdate();
}

void CTerritoryNode::calculateBuoyantFM(CVector& force, CVector& torque) {
    force.zero();
    torque.zero();
    if (!markerBody) return;
    // Floats on a point a foot below its centre.
    const CVector centre = toVector(BodyGetPosition(markerBody));
    const float* r = BodyGetRotation(markerBody);
    // Elements 1, 5 and 9 are the second column of a matrix stored in rows of four: the body's up
    // axis in the world. An upright buoy centred at height 0.5 gives a point at -0.5, so over
    // water at 0 the submersion is 0.5.
    const CVector below = centre - CVector(r[1], r[5], r[9]);
    const float water = gWater ? gWater->surfaceHeight : 0.0f;
    const float submersion = water - below.y;
    // With that point above the surface, neither lift nor damping is applied here.
    if (submersion <= 0.0f) return;

    const float m = BodyGetMassValue(markerBody);
    const CVector v = toVector(BodyGetLinearVel(markerBody));
    const CVector w = toVector(BodyGetAngularVel(markerBody));
    CSpring spring;
    spring.calibrate(m, kGravity, 0.5f, 1.0f);
    spring.maxDisplacement = 1.5f;
    // Drag grows with the square of speed: at speed 10 it is 0.01 * m * 10 * 10 = m, a
    // deceleration of 1.
    force = v * (-0.01f * m * v.length());
    // Replaces the drag's vertical part, so the spring alone governs bobbing and takes the
    // vertical speed as input.
    force.y = spring.calculateForce(submersion, v.y);
    torque = w * (-0.125f * m * boundingBox.size().lengthSq());
}

void CTerritoryNode::process(float) {
    if (!markerBody || !BodyIsEnabled(markerBody)) return;
    // A horizontal tether pulls the marker back over its anchor.
    CVector d = anchor - toVector(BodyGetPosition(markerBody));
    d.y = 0.0f;
    // Within half a foot of the anchor the pull is a weak 0.05 times the distance. Beyond that its
    // size is the squared distance less 0.25: at 2 feet, q is 3.75 and d is scaled by 1.875,
    // giving a pull of 3.75.
    const float q = d.lengthSq() - 0.25f;
    CVector tether = d * 0.05f;
    if (q > 0.0f) {
        const float length = d.length();
        tether = length > 0.0f ? d * (q / length) : CVector(0.0f, 0.0f, 0.0f);
    }
    const CVector drag = toVector(BodyGetLinearVel(markerBody)) * -0.5f;
    BodyAddExternalForce(markerBody, tether.x, tether.y, tether.z);
    BodyAddExternalForce(markerBody, drag.x, drag.y, drag.z);
}

void CTerritoryNode::simUpdate() {
    if (!markerBody) return;
    const float* p = BodyGetPosition(markerBody);
    // Disabling the body also stops process, which tests for an enabled body; the node stays where
    // it last was.
    if (p[1] < kMarkerLostHeight) {
        BodyDisable(markerBody);
        if (markerGeoms) markerGeoms->disable();
        return;
    }
    // The node turns with its buoy but stays upright.
    const float* r = BodyGetRotation(markerBody);
    // Elements 2 and 10 are the world x and z of the body's z axis, so the angle is its heading
    // alone. An axis pointing along x gives atan2(1, 0), a quarter turn; pitch and roll are
    // dropped.
    const CEulerAngles upright(0.0f, std::atan2(r[2], r[10]), 0.0f);
    CMatrix turn;
    turn.genMatrix(upright);
    // Steps back from the box centre to the model's origin: a body at height 0.5 with a centre
    // offset of 1 puts the node at -0.5.
    const CVector at = toVector(p) - turn.xformB2I(markerBodyCentre);
    setPosEulerAngles(&at, &upright);
    // Changes the height alone; x, z and the velocity are left as they are.
    if (p[1] > kMarkerTopHeight) BodySetPosition(markerBody, p[0], kMarkerTopHeight, p[2]);
}

// --- queries and drawing ---------------------------------------------------------------------

bool CTerritoryNode::collideWithMe(CCollisionInfo& query) {
    // A node without a marker body is never hit by any query.
    if (!markerBody) return false;
    switch (query.purpose) {
    case 4:
    case 7:
        return collideWithMyBoundingBox(query);
    case 0:
    case 2:
    case 5:
    case 8:
    case 12: {
        // These queries meet only the buoy itself, not the box down to the floor.
        const float bottom = boundingBox.min.y;
        // The member box is altered for one call and then restored, so no return may come between,
        // or the box would lose its reach to the floor.
        boundingBox.min.y = markerLowestPoint;
        const bool hit = collideWithMyBoundingBox(query);
        boundingBox.min.y = bottom;
        return hit;
    }
    default:
        return false;
    }
}

CDisplayListNode* CTerritoryNode::addToDisplayList(CDisplayList& list) {
    if (!markerShown() || !markerModel.hasModel()) return nullptr;
    // Pushes the node's transform for the model; the pop below must match it on every path.
    list.instance(getBodyToWorldMatrix());
    SModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = markerModel.addToDisplayList(list, options);
    list.popInstance();
    return node;
}
