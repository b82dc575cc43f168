// Snag volumes.

#include "fish/snagvol.h"

#include <cstring>
#include <new>

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "physics/physics.h"
#include "platform/gtfo.h"

namespace {
// What a snag volume's box answers: the queries that plain actors answer
// (purpose 7) never; of the rest only the ground, lure and obstacle kinds.
constexpr int kPlainActorQuery = 7;
bool isSnaggingPurpose(int purpose) {
    return purpose == 0 || purpose == 2 || purpose == 5 || purpose == 8 || purpose == 12;
}
constexpr const char* kIgnoredByQueries = "CBoat|CFish";
constexpr float kSnagPounds = 32.0f;
constexpr int kSnagCategory = 0x2000;
constexpr int kSnagCollide = -2;
} // namespace

int CSnagVol::fileVersion = 6;
CEntityClassType CSnagVol::registryEntry("CSnagVol", &CSnagVol::create, &CSnagVol::fileVersion, 6,
                                         &CActor::registryEntry, sizeof(CSnagVol));

void CSnagVol::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(CEntityProperty::eDataTypeVector, "Size", "size", ENTITY_MEMBER_OFFSET(CSnagVol, size), true,
          sizeof(CVector));
    VeskaVirtualMachine::exportClass("CSnagVol", "CActor", -1);
}

CSnagVol::~CSnagVol() {
    delete geomContainer;
}

bool CSnagVol::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    restOnActorValid = 0;
    actorFlags = (actorFlags & ~(eFlagDrawn | eFlagProcessable)) | kActorCollisionFlag;
    CBoundingBox3D box;
    box.min = CVector(-0.5f * size.x, -0.1f, -0.5f * size.z);
    box.max = CVector(0.5f * size.x, size.y + 0.1f, 0.5f * size.z);
    setBoundingBox(box);
    return initODE(error);
}

bool CSnagVol::initODE(String& error) {
    if (!geomContainer) {
        geomContainer = new (std::nothrow) CGeomContainer;
        if (!geomContainer) GTFO("CSnagVol::setup - Out of memory allocating geomX");
    }
    char message[kGeomErrorSize] = {};
    if (!geomContainer->setup(static_cast<const CModel*>(nullptr), nullptr,
                              CPhysics::convertLbsToMass(kSnagPounds), eGeomTypeBox, boundingBox,
                              kSnagCategory, kSnagCollide, &geomOffset, message)) {
        error = message;
        return false;
    }
    geomContainer->setActor(this);
    geomContainer->setNotifyContext(this);
    placeGeoms();
    geomContainer->enable();
    return true;
}

void CSnagVol::placeGeoms() {
    if (!geomContainer) return;
    geomContainer->setPosition(b2w(geomOffset));
    geomContainer->setRotation(dirMat);
}

void CSnagVol::updateGeom(bool on) {
    if (!geomContainer) return;
    if (on)
        geomContainer->enable();
    else
        geomContainer->disable();
}

void CSnagVol::onEnabled(bool enabled) {
    updateGeom(enabled);
    CActor::onEnabled(enabled);
}

void CSnagVol::setPos(const CVector* p, const CMatrix* o) {
    CActor::setPos(p, o);
    placeGeoms();
}

bool CSnagVol::collideWithMe(CCollisionInfo& query) {
    // Kept in the query for the rest of it: nothing behind a snag volume is a
    // fish or a boat to that query either. Added once: a query that meets many
    // volumes would otherwise overflow its fixed list of ignored classes.
    if (!std::strstr(query.ignoredClasses, kIgnoredByQueries)) query.ignoreActorType(kIgnoredByQueries);
    if (query.purpose == kPlainActorQuery || !isSnaggingPurpose(query.purpose)) return false;
    if (query.sourceActor && query.sourceActor->isOfType("CFish|CBoat")) return false;
    return collideWithMyBoundingBox(query);
}

int CSnagVol::GetStamina() {
    return iRand(5, 10);
}
