// Static props.

#include "actors/prop.h"

#include <new>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "entity/veska.h"
#include "platform/gtfo.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "sdk/os.h"

// Places a fixed model in the world and, when asked, makes it solid through its collision parts.
// setup caches the model, takes its bounding box and builds the geoms; setPos passes later moves
// on to them, and freeMemory releases them. Drawing uses a matrix that may turn towards the
// camera, while the geoms keep the actor's own orientation.
int CProp::fileVersion = 1;
CEntityClassType CProp::registryEntry("CProp", &CProp::CreateFunc, &CProp::fileVersion, 1,
                                      &CActor::registryEntry, sizeof(CProp));

CProp::CProp() {
    modelInstance.setModelName("placeholder.smf");
}

CProp::~CProp() {
    freeMemory();
}

void CProp::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CProp, modelInstance),
          true, sizeof(CModelInstance));
    t.add(P::eDataTypeBool, "Use collision parts", "useCollisionParts",
          ENTITY_MEMBER_OFFSET(CProp, useCollisionParts), true, 1);
    t.add(P::eDataTypeUnsigned, "Flags", "propFlags", ENTITY_MEMBER_OFFSET(CProp, propFlags), true, 4);
    VeskaVirtualMachine::exportClass("CProp", "CActor", -1);
}

void CProp::freeMemory() {
    delete geomContainer;
    geomContainer = nullptr;
}

bool CProp::setup(String& error, CStrList& warnings) {
    // Old geoms go first, so a repeated setup doesn't leak them. This also leaves geomContainer
    // null, so a setPos call made before the new geoms exist stops after the base class.
    freeMemory();
    if (!CActor::setup(error, warnings)) return false;
    if (!modelInstance.cache(error, &warnings, true)) return false;
    // Drawn with the active set and nothing else: a prop is never processed.
    actorFlags = eFlagDrawn;
    setBoundingBox(modelInstance.getBoundingBox());
    if (!useCollisionParts) {
        OSReport("Prop %s: %s\n", name, modelInstance.getModelName());
        return true;
    }

    geomContainer = new (std::nothrow) CGeomContainer;
    if (!geomContainer) GTFO("CProp::setup - Out of memory");
    char message[kGeomErrorSize] = {};
    if (!geomContainer->setup(&modelInstance, nullptr, 0.0f, eGeomTypeCollisionParts, boundingBox,
                              kCategoryBits, kCollideBits, &geomOffset, message)) {
        // The container stays owned by the prop after a failure; freeMemory deletes it on the next
        // setup or in the destructor.
        error = message;
        return false;
    }
    geomContainer->setPosition(b2w(geomOffset));
    geomContainer->setRotation(dirMat);
    geomContainer->setActor(this);
    geomContainer->enable();
    actorFlags |= kActorCollisionFlag;
    OSReport("Prop %s: %s, %d collision geoms\n", name, modelInstance.getModelName(),
             geomContainer->getGeomCount());
    return true;
}

void CProp::setPos(const CVector* p, const CMatrix* o) {
    CActor::setPos(p, o);
    if (!geomContainer) return;
    if (p) geomContainer->setPosition(b2w(geomOffset));
    if (o) geomContainer->setRotation(dirMat);
}

bool CProp::collideWithMe(CCollisionInfo& query) {
    if (useCollisionParts) return collideWithMyModelCollisionMeshes(query, modelInstance);
    return CActor::collideWithMe(query);
}

CMatrix CProp::drawingOrientation(const CVector& camera) const {
    if (!(propFlags & (kPropFaceHeading | kPropFacePitch))) return dirMat;
    const CVector toCamera = camera - pos.get();
    // A camera standing at the prop gives no direction: the actor's own angles.
    if (toCamera.x == 0.0f && toCamera.y == 0.0f && toCamera.z == 0.0f) return dirMat;
    // Heading and pitch both come from the camera direction, then the one without its flag is put
    // back to the actor's own. With propFlags 2, heading follows the camera and pitch stays; bank
    // is zero either way.
    CEulerAngles angles = delta2Orient(toCamera);
    const CEulerAngles own = orient.get();
    if (!(propFlags & kPropFaceHeading)) angles.heading = own.heading;
    if (!(propFlags & kPropFacePitch)) angles.pitch = own.pitch;
    angles.bank = 0.0f;
    CMatrix m;
    m.genMatrix(angles);
    return m;
}

CDisplayListNode* CProp::addToDisplayList(CDisplayList& list) {
    int flags = modelInstance.getDisplayListFlags();
    // Bit 4 is dropped without kPropShadow, and with it is added only when bit 1 is present: model
    // flags 5 become 1 without it, and 1 becomes 5 with it.
    if (!(propFlags & kPropShadow))
        flags &= ~4;
    else if (flags & 1)
        flags |= 4;
    // With no view the prop's own position stands in, which makes the camera offset zero and so
    // yields dirMat.
    const CMatrix orientation = drawingOrientation(list.view ? list.view->position : pos.get());
    list.instance(pos.get(), orientation);
    CDisplayListNode* node = nullptr;
    const int mask = list.checkBox(boundingBox, flags);
    if (mask & kSceneMask) {
        SModelRenderOptions options;
        options.setDefaults();
        node = modelInstance.addToDisplayListNoTrivialReject(list, mask, options);
    }
    // Popped whether or not the box passed, to balance the instance call above.
    list.popInstance();
    return node;
}
