// Barriers and waypoints.

#include "actors/barrier.h"

#include <new>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "physics/collision_kernel.h"
#include "physics/physics.h"
#include "platform/gtfo.h"
#include "sdk/os.h"

namespace {

// Query kinds the barrier tells apart.
constexpr int kQueryCamera = 4, kQueryBox = 7;

// These purposes are tested against the barrier's box. Any other number, such as 1, passes
// through, except the camera kind, which collideWithMe settles earlier.
bool isGameQuery(int purpose) {
    return purpose == 0 || purpose == 2 || purpose == 8 || purpose == 12;
}

// The null test comes first because an empty slot in gHeroList would otherwise match a null actor
// and make it count as a hero.
bool isHeroActor(const CActor* actor) {
    return actor && (actor == gHeroList[0] || actor == gHeroList[1]);
}

// An unset string and an empty one both mean that the filter is off.
bool hasText(const DynamicString& s) {
    return s.c_str() && s.c_str()[0];
}

} // namespace

// The version stands twice, here and as the number given to registryEntry; keep the two equal when
// it is raised.
int CBarrier::fileVersion = 6;
CEntityClassType CBarrier::registryEntry("CBarrier", &CBarrier::CreateFunc, &CBarrier::fileVersion, 6,
                                         &CActor::registryEntry, sizeof(CBarrier));

int CWayPoint::fileVersion = 3;
CEntityClassType CWayPoint::registryEntry("CWayPoint", &CWayPoint::CreateFunc, &CWayPoint::fileVersion, 3,
                                          &CActor::registryEntry, sizeof(CWayPoint));

void CBarrier::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeVector, "Size", "size", ENTITY_MEMBER_OFFSET(CBarrier, size), true, sizeof(CVector));
    t.add(P::eDataTypeString, "Ignored Actor Classes", "filterIgnoredClasses",
          ENTITY_MEMBER_OFFSET(CBarrier, filterIgnoredClasses), true, sizeof(DynamicString));
    t.add(P::eDataTypeString, "Actor name filter wildcard", "filterBaseName",
          ENTITY_MEMBER_OFFSET(CBarrier, filterBaseName), true, sizeof(DynamicString));
    t.add(P::eDataTypeBool, "Ignore Heroes", "ignoreHeroes", ENTITY_MEMBER_OFFSET(CBarrier, ignoreHeroes),
          true, 1);
    t.add(P::eDataTypeInt, "Push camera", "pushCamera", ENTITY_MEMBER_OFFSET(CBarrier, pushCamera), true, 4);
    VeskaVirtualMachine::exportClass("CBarrier", "CActor", -1);
}

// The barrier owns geomContainer, which initODE allocates.
CBarrier::~CBarrier() {
    delete geomContainer;
    geomContainer = nullptr;
}

bool CBarrier::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    actorFlags &= ~(eFlagDrawn | eFlagProcessable);
    actorFlags |= kActorCollisionFlag;
    // The box stands on the actor's origin, centred in x and z, with 0.1 added below and above:
    // the default size gives x and z from -2.5 to 2.5 and y from -0.1 to 5.1. It must be set
    // before initODE, which builds the geom from boundingBox.
    setBoundingBox(CBoundingBox3D{CVector(-size.x * 0.5f, -0.1f, -size.z * 0.5f),
                                  CVector(size.x * 0.5f, size.y + 0.1f, size.z * 0.5f)});
    if (!initODE(error)) return false;
    OSReport("Barrier %s: %g x %g x %g\n", name, size.x, size.y, size.z);
    return true;
}

bool CBarrier::initODE(String& error) {
    if (!geomContainer) {
        geomContainer = new (std::nothrow) CGeomContainer;
        if (!geomContainer) GTFO("CBarrier::setup - Out of memory allocating geomX");
    }
    char message[kGeomErrorSize] = {};
    if (!geomContainer->setup(static_cast<const CModel*>(nullptr), nullptr,
                              CPhysics::convertLbsToMass(kWeightLbs), eGeomTypeBox, boundingBox,
                              kCategoryBits, static_cast<int>(kCollideBits), &geomOffset, message)) {
        error = message;
        return false;
    }
    geomContainer->setActor(this);
    // collideFilter casts its context back to CBarrier, so the context must be this object. The
    // filters are looked at only here, so one switched on later has no callback until initODE runs
    // again.
    geomContainer->setNotifyContext(this);
    if (ignoreHeroes || hasText(filterIgnoredClasses) || hasText(filterBaseName))
        geomContainer->setCollideFilterCallback(&CBarrier::collideFilter);
    placeGeom();
    geomContainer->enable();
    return true;
}

// The geom was set up without a body, so it has to be placed by hand after each change of the
// actor's pose. Without a geom there is nothing to place.
void CBarrier::placeGeom() {
    if (!geomContainer) return;
    geomContainer->setPosition(b2w(geomOffset));
    geomContainer->setRotation(dirMat);
}

void CBarrier::updateGeom(bool enable) {
    if (!geomContainer) return;
    if (enable)
        geomContainer->enable();
    else
        geomContainer->disable();
}

// Heroes are tested first, then classes, then the name pattern, and the first test that applies
// decides. A geom without an actor collides.
bool CBarrier::collideFilter(void* context, dxGeom*, dxGeom* other) {
    const CBarrier* barrier = static_cast<const CBarrier*>(context);
    CActor* actor = other ? GeomGetActor(other) : nullptr;
    if (!barrier || !actor) return true;
    if (barrier->ignoreHeroes && isHeroActor(actor)) return false;
    if (hasText(barrier->filterIgnoredClasses) && actor->isOfType(barrier->filterIgnoredClasses.c_str()))
        return false;
    // With a name pattern only the actors it names are blocked.
    if (hasText(barrier->filterBaseName))
        return simplePatternMatch(barrier->filterBaseName.c_str(), actor->name, false);
    return true;
}

void CBarrier::setPos(const CVector* p, const CMatrix* o) {
    CActor::setPos(p, o);
    placeGeom();
}

void CBarrier::onEnabled(bool enabled) {
    updateGeom(enabled);
    CActor::onEnabled(enabled);
}

// Camera queries look at pushCamera alone and skip the class and hero filters. A game query
// without a source actor can't be filtered, so it is tested against the box.
bool CBarrier::collideWithMe(CCollisionInfo& q) {
    if (q.purpose == kQueryCamera) return pushCamera != 0 && collideWithMyBoundingBox(q);
    if (q.purpose == kQueryBox || !isGameQuery(q.purpose)) return false;
    // For queries the class expression names the actors the barrier stops.
    const CActor* from = q.sourceActor;
    if (hasText(filterIgnoredClasses) && from && !from->isOfType(filterIgnoredClasses.c_str())) return false;
    if (ignoreHeroes && from && isHeroActor(from)) return false;
    return collideWithMyBoundingBox(q);
}

void CWayPoint::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CWayPoint", "CActor", -1);
}

bool CWayPoint::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    actorFlags &= ~(eFlagDrawn | eFlagProcessable | kActorCollisionFlag);
    // A cube of side 1 standing on the origin, centred in x and z.
    setBoundingBox(CBoundingBox3D{CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f)});
    const CVector p = pos.get();
    OSReport("Waypoint %s at %g, %g, %g\n", name, p.x, p.y, p.z);
    return true;
}
