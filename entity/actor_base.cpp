// The actor base: data, properties, set-up and processing; placement,
// transforms and bounds; attach and rest relations; the replicated pose; the
// checkpoint record.

#include "entity/actor_base.h"

#include <cmath>
#include <cstring>

#include "core/addr32.h"
#include "core/mathutil.h"
#include "core/qestream_base.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "particles/particle_fx.h"
#include "platform/gtfo.h"
#include "platform/qelnetwork.h"
#include "render/display_list.h"
#include "render/editor_tools.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "sound/st_sound_engine.h"
#include "animation/skeleton_modelinstance.h"
#include "world/portal.h"

// Keeps an actor's pose and everything that depends on it in step. Moves end in setPos, which
// stores the position and orientation, refreshes the world centre and the BSP entry, then carries
// attached children along and notifies the actors resting on this one. The pose is held twice, as
// the angles in orient and the matrix dirMat, and a change to one must reach the other. An actor
// enters the BSP once it is both set up and enabled. Attach and rest links are intrusive lists
// threaded through the actors, so the destructor has to cut them before the storage goes.
CEntityClassType CActorBase::registryEntry("CActorBase", nullptr, &CActorBase::fileVersion, 8,
                                           &CEntity::registryEntry, sizeof(CActorBase));
int CActorBase::fileVersion = 1;

// The indices stay -1 until initClass has added the rows; until then a change of value sets no
// dirty bit.
int CActorBase::CNetVar_pos::propertyIndex = -1;
int CActorBase::CNetVar_orient::propertyIndex = -1;
int CActorBase::CRPC_warpTo::propertyIndex = -1;

namespace {

constexpr float kMinBoxThickness = 0.01f;

// Every actor is a CActor, which adds no base of its own: the address is the
// same. Not a checked downcast, because the destructor passes the actor on
// while only its CActorBase part is left.
CActor* asActor(CActorBase* a) {
    return reinterpret_cast<CActor*>(a);
}

// Exact comparison, with no tolerance: a matrix that differs by one rounding step counts as
// changed, and one holding a NaN is not even equal to itself.
bool sameMatrix(const CMatrix& a, const CMatrix& b) {
    return a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2 && a.m3 == b.m3 && a.m4 == b.m4 && a.m5 == b.m5 &&
           a.m6 == b.m6 && a.m7 == b.m7 && a.m8 == b.m8;
}

bool sameVector(const CVector& a, const CVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

CVector boxCentre(const CBoundingBox3D& b) {
    return (b.min + b.max) * 0.5f;
}

// Built from the angles in orient, not from dirMat, so it relies on setPos and computeDirMat
// keeping the two in step.
CXForm localToWorld(const CActorBase& a) {
    CXForm x;
    x.setupLocalToParent(a.pos.get(), a.orient.get());
    return x;
}

CXForm worldToLocal(const CVector& pos, const CMatrix& orient) {
    CXForm x;
    x.setupParentToLocal(pos, orient);
    return x;
}

} // namespace

// --- replicated values ---------------------------------------------------------------

void CActorBase::CNetVar_pos::assign(CEntity& owner, const CVector& v) {
    // Storing an equal value leaves the dirty bit alone, so an actor standing still causes no
    // update of this property.
    if (sameVector(v, value)) return;
    value = v;
    if (propertyIndex >= 0) owner.setDirtyBit(propertyIndex, true);
}

void CActorBase::CNetVar_orient::assign(CEntity& owner, const CEulerAngles& a) {
    // The angles are compared, not the rotations: headings of pi and -pi turn the same way but
    // still count as a change.
    if (a.pitch == value.pitch && a.heading == value.heading && a.bank == value.bank) return;
    value = a;
    if (propertyIndex >= 0) owner.setDirtyBit(propertyIndex, true);
}

void CActorBase::CRPC_warpTo::exec_remote(const CVector& p, const CMatrix& m) {
    // Nothing is recorded without a network, with a single host, or while a replication lock is
    // held.
    if (!gNetwork || gNetwork->hostCount <= 1 || CReplicationLock::lockCount > 0) return;
    if (propertyIndex >= 0) actor->setDirtyBit(propertyIndex, true);
    // Bytes 0 to 11 hold the position and bytes 12 to 47 the nine matrix floats; unpack_exec_local
    // reads the same layout.
    std::memcpy(payload, &p, 12);
    std::memcpy(payload + 12, &m, 36);
}

void CActorBase::CRPC_warpTo::unpack_exec_local(void* data) {
    std::memcpy(payload, data, kPayloadSize);
    CVector p;
    CMatrix m;
    std::memcpy(&p, payload, 12);
    std::memcpy(&m, payload + 12, 36);
    CReplicationLock lock;
    actor->warpTo(p, m);
}

// Applies the current history entry through setPos rather than writing pos directly, so that the
// world centre, BSP entry, children and resters follow. The null orientation keeps the present
// one.
void CActorBase_pos_interp(CEntity* entity, CEntityProperty*, float) {
    CActorBase* a = static_cast<CActorBase*>(entity);
    const CVector p = *static_cast<const CVector*>(a->posHistory.getCurrentHistory());
    a->setPos(&p, nullptr);
}

void CActorBase_orient_interp(CEntity* entity, CEntityProperty*, float) {
    CActorBase* a = static_cast<CActorBase*>(entity);
    const CEulerAngles e = *static_cast<const CEulerAngles*>(a->orientHistory.getCurrentHistory());
    a->setPosEulerAngles(nullptr, &e);
}

void CActorBase_pos_send(CEntity* entity, CEntityProperty*, void*) {
    static_cast<CActorBase*>(entity)->posHistory.timeSinceSent = 0.0f;
}

void CActorBase_orient_send(CEntity* entity, CEntityProperty*, void*) {
    static_cast<CActorBase*>(entity)->orientHistory.timeSinceSent = 0.0f;
}

// Ages the time since the last send, which CActorBase_pos_send puts back to 0. The answer is true
// on every call.
bool CActorBase_pos_shouldUpdate(CEntity* entity, CEntityProperty*, float dt) {
    static_cast<CActorBase*>(entity)->posHistory.timeSinceSent += dt;
    return true;
}

bool CActorBase_orient_shouldUpdate(CEntity* entity, CEntityProperty*, float dt) {
    static_cast<CActorBase*>(entity)->orientHistory.timeSinceSent += dt;
    return true;
}

// --- registration --------------------------------------------------------------------

void CActorBase::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeCString, "Name", "name", ENTITY_MEMBER_OFFSET(CActorBase, name), true, sizeof(name));
    t.add(P::eDataTypeInt, "Level Section", "levelSection", ENTITY_MEMBER_OFFSET(CActorBase, levelSection),
          true, 4)
        ->setFlag(P::eFlagTransient, true);
    // The row describes the raw enableWord, but its text form is handled by readPropertyText and
    // writePropertyText, which translate between the word and 0 or 1.
    t.add(P::eDataTypeInt, "Initially created", "createStatus", ENTITY_MEMBER_OFFSET(CActorBase, enableWord),
          true, 4);
    CEntityProperty* row = t.add(P::eDataTypeVector, "Position (x, y, z)", "pos",
                                 ENTITY_MEMBER_OFFSET(CActorBase, pos.value), true, 12);
    row->addNetworkData(ENTITY_MEMBER_OFFSET(CActorBase, posHistory));
    row->setNetInterpFunction(CActorBase_pos_interp);
    row->setNetSendFunction(CActorBase_pos_send);
    row->setNetReckoningFunction(CActorBase_pos_shouldUpdate);
    // The row's index is kept because assign needs it to mark this property dirty.
    CNetVar_pos::propertyIndex = row->index;
    row = t.add(P::eDataTypeEulerAngles, "Orientation (h, p, b)", "orient",
                ENTITY_MEMBER_OFFSET(CActorBase, orient.value), true, 12);
    row->addNetworkData(ENTITY_MEMBER_OFFSET(CActorBase, orientHistory));
    row->setNetInterpFunction(CActorBase_orient_interp);
    row->setNetSendFunction(CActorBase_orient_send);
    row->setNetReckoningFunction(CActorBase_orient_shouldUpdate);
    CNetVar_orient::propertyIndex = row->index;
    row = t.add(P::eDataTypeRPC, "None", "CActorBase_CRPC_warpTo",
                ENTITY_MEMBER_OFFSET(CActorBase, warpToRPC), true, CRPC_warpTo::kPayloadSize);
    row->setFlag(P::eFlagReplicated, true);
    CRPC_warpTo::propertyIndex = row->index;
    t.add(P::eDataTypeFloat, "Process radius", "processRadius",
          ENTITY_MEMBER_OFFSET(CActorBase, processRadius), true, 4);
    t.add(P::eDataTypeEventCommand, "onGetHurt Command", "damageFilterEvent",
          ENTITY_MEMBER_OFFSET(CActorBase, damageFilterEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeBool, "Actors can rest on me ?", "restOnActorValid",
          ENTITY_MEMBER_OFFSET(CActorBase, restOnActorValid), true, 1);
    VeskaVirtualMachine::exportClass("CActorBase", "CEntity", -1);
    VeskaVirtualMachine::forwardDeclareClass("CActor");
    VeskaVirtualMachine::forwardDeclareClass("CRoom");
    VeskaVirtualMachine::forwardDeclareClass("SDamageInfo");
    initClass_IMPL();
}

// --- life ----------------------------------------------------------------------------

CActorBase::CActorBase() : lastFrameVisible(gFrameNumber - 999) {
    dirMat.identity();
    relativeXForm.identity();
    renderStats.reset();
    CBoundingBox3D box;
    box.min = CVector(-4.0f, 0.0f, -4.0f);
    box.max = CVector(4.0f, 8.0f, 4.0f);
    setBoundingBox(box);
    // Brings dirMat, the world centre and the wrapped angles into line with the initial orient.
    computeDirMat();
}

CActorBase::~CActorBase() {
    // Sounds started on this actor's position keep playing where it was last.
    gSound->forgetOwner(this, this, reinterpret_cast<const char*>(this) + sizeof(CActorBase));
    removeFromBsp();
    // Detaching a child moves firstAttached on to its sibling, so the loop that follows ends once
    // the list is empty.
    detachMe();
    while (firstAttached) firstAttached->detachMe();
    stopRestingOnActor();
    // Resters are notified and unlinked while this actor's position and lists can still be read.
    stopActorsRestingOnMe();
    detachFromList();
    enableWord = kDestroyed;
    setupStatus = eSetupNotDone;
    // Nothing of the game base may keep pointing at the actor.
    if (gGameBase) gGameBase->forgetActor(asActor(this));
}

bool CActorBase::readPropertyText(const char* tag, CInStream& value, String& error) {
    if (tag && __qel_stricmp(tag, "createStatus") == 0) {
        int status = 0;
        if (value.scanf("%d", &status) != 1) {
            error = "Invalid createStatus";
            return false;
        }
        // Any positive number enables and anything else disables, so 2 reads as enabled and is
        // written back as 1.
        enableWord = status > 0 ? kEnabled : kDisabled;
        return true;
    }
    return CEntity::readPropertyText(tag, value, error);
}

bool CActorBase::writePropertyText(const char* tag, COutStream& value, String& error) {
    if (tag && __qel_stricmp(tag, "createStatus") == 0) {
        value.printf("%d", isEnabled() ? 1 : 0);
        return true;
    }
    return CEntity::writePropertyText(tag, value, error);
}

void CActorBase::onEnabled(bool enabled) {
    if (enabled) {
        enableWord = kEnabled;
    } else {
        // Processing and rest links are ended before the word changes to kDisabled.
        if (actorFlags & eFlagProcessing) stopProcessing(eStopProcessingDisabled);
        stopRestingOnActor();
        stopActorsRestingOnMe();
        enableWord = kDisabled;
    }
    // An enabled actor stays out of the BSP until its set-up is done, which is why setupGracefully
    // calls this again afterwards. The leafIndex test keeps a second enable from inserting it
    // twice.
    if (enabled && setupStatus == eSetupDone) {
        if (leafIndex == -1) insertIntoBsp();
    } else {
        removeFromBsp();
    }
}

bool CActorBase::setup(String& error, CStrList& warnings) {
    computeDirMat();
    // Attaching again works out the placement afresh from the pose just computed. attachActor
    // first detaches, and detachMe searches the parent's list, so a parent set here must already
    // have this actor linked.
    if (CActor* parent = attachParent) {
        if (attachTag.c_str() && attachTag.c_str()[0]) {
            // attachActorToTag begins by detaching, which empties the tag.
            const FastString tag = attachTag;
            parent->attachActorToTag(asActor(this), tag.c_str(), false);
        } else {
            parent->attachActor(asActor(this));
        }
    }
    lastFrameVisible = gFrameNumber - 999;
    actorFlags &= ~eFlagProcessing;
    if (getClassType()->flags & CEntityClassType::eFlagDeprecated)
        warnings.add(
            FastStringf("Actor class '%s' is deprecated.  Please find another solution.", getClassName()));
    if (!damageFilterEvent.setup(error)) return false;
    initNetworkHistory();
    return true;
}

// setupStatus has to be eSetupDone before onEnabled runs, or the actor would be kept out of the
// BSP. On failure the actor gets a box reaching 3 units each way from its origin, and the caller
// decides what becomes of it.
bool CActorBase::setupGracefully(String& error, CStrList& warnings) {
    setupStatus = eSetupRunning;
    if (setup(error, warnings)) {
        setupStatus = eSetupDone;
        onEnabled(isEnabled());
        return true;
    }
    setupStatus = eSetupFailed;
    CBoundingBox3D box;
    box.min = CVector(-3.0f, -3.0f, -3.0f);
    box.max = CVector(3.0f, 3.0f, 3.0f);
    setBoundingBox(box);
    return false;
}

// For callers that cannot handle a failure: it goes to GTFO with the actor's name and the error.
// The null test is there because %s needs a real string.
void CActorBase::setupUngracefully() {
    FastString error;
    CStrList warnings;
    if (!setupGracefully(error, warnings))
        GTFO("Cant' setup actor %s.  %s", name, error.c_str() ? error.c_str() : "");
}

// Passes the request to the game base without touching enableWord; with no game base nothing
// happens.
void CActorBase::enable(bool on) {
    if (gGameBase) gGameBase->enableActor(asActor(this), on);
}

// Nothing is freed in this call. The actor's flag says which one is to go, and the game base's
// flag says that there is something to collect.
void CActorBase::markForDeletion() {
    actorFlags |= eFlagMarkedForDeletion;
    if (gGameBase) gGameBase->actorsPendingDeletion = true;
}

void CActorBase::processInterpolation(float dt) {
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        CEntityProperty* row = type->getPropertyByIndex(i);
        // Both tests are needed: the warpTo row is replicated too, but initClass gives it no
        // interpolation function.
        if (row->hasFlag(CEntityProperty::eFlagReplicated) && row->interpFunction)
            row->interpFunction(this, row, dt);
    }
}

// --- lists, visibility and drawing ---------------------------------------------------

void CActorBase::addToEndOfList(CActor** head) {
    // Leaving the old list first lets an actor move between lists, or to the end of its own,
    // without being linked twice. The walk to the end makes this linear in the list's length.
    detachFromList();
    CActor** link = head;
    while (*link) link = &(*link)->nextActor;
    *link = asActor(this);
    // prevLink is the address of the pointer that leads here, either the head or the previous
    // actor's nextActor, so removal needs neither a search nor a special case for the head.
    prevLink = link;
    nextActor = nullptr;
}

void CActorBase::addToEndOfListAt(CActor*** end) {
    // This must come before *end is read. If the actor is already last in this list, *end points
    // at its own nextActor, and detaching moves it back to the link before; read earlier, the
    // actor would be linked to itself.
    detachFromList();
    CActor** const link = *end;
    *link = asActor(this);
    prevLink = link;
    nextActor = nullptr;
    // Remembering the end pointer lets detachFromList move it back when the last actor leaves.
    listEnd = end;
    *end = &nextActor;
}

void CActorBase::detachFromList() {
    if (prevLink) {
        *prevLink = nextActor;
        if (nextActor)
            nextActor->prevLink = prevLink;
        else if (listEnd)
            *listEnd = prevLink; // the last actor leaves: the link that held it ends the list
    }
    // Clearing the links makes a second call do nothing, so callers need not know whether the
    // actor is listed.
    prevLink = nullptr;
    nextActor = nullptr;
    listEnd = nullptr;
}

void CActorBase::updateLastFrameNumberVisible() {
    lastFrameVisible = gFrameNumber;
}

bool CActorBase::wasVisible(int frames) const {
    // The window includes its far edge: at frame 100 with frames = 5, an actor last seen at 95
    // counts and one seen at 94 does not. The signed comparison keeps this right when the
    // subtraction goes below 0 in the first frames.
    return static_cast<int32_t>(lastFrameVisible) >=
           static_cast<int32_t>(gFrameNumber - static_cast<uint32_t>(frames));
}

void CActorBase::instance(CDisplayList& list) const {
    list.instance(pos.get(), dirMat);
}

void CActorBase::instance() const {
    CMini3D::setOrigin(pos.get());
    CMini3D::instance(dirMat, CVector(0.0f, 0.0f, 0.0f));
}

void CActorBase::instanceRestore() const {
    CMini3D::instanceRestore();
}

namespace {

// The data of a basic actor node: the actor, then the user data's address
// (the copy that follows, when the user data were copied).
struct SBasicNodeData {
    CActorBase* actor;
    void* userData;
};

void basicActorCallback(SDisplayListCallbackInfo* info) {
    SBasicNodeData d;
    // Copied out with memcpy, as it was copied in, so the node's storage needs no particular
    // alignment.
    std::memcpy(&d, info->node->userData, sizeof(d));
    d.actor->basicDisplayListCallback(info, d.userData);
}

} // namespace

CDisplayListNode* CActorBase::addBasicCallbackToDisplayList(CDisplayList& list, int sortKey, int userDataSize,
                                                            void* userData, bool trivialReject) {
    instance(list);
    // One block holds the header and, when userDataSize is positive, a copy of the user data right
    // behind it.
    const int size = (userDataSize > 0 ? userDataSize : 0) + static_cast<int>(sizeof(SBasicNodeData));
    CDisplayListNode* node =
        trivialReject ? list.addNode(boundingBox, basicActorCallback, sortKey, size, nullptr)
                      : list.addNodeNoTrivialReject(boundingBox, basicActorCallback, sortKey, size, nullptr);
    if (node) {
        // Without a size the caller's pointer is stored as it is, so what it points to must last
        // until the node is drawn. With a size the pointer is redirected to the copy in the node.
        SBasicNodeData d{this, userData};
        if (userDataSize > 0) {
            d.userData = static_cast<uint8_t*>(node->userData) + sizeof(SBasicNodeData);
            std::memcpy(d.userData, userData, static_cast<size_t>(userDataSize));
        }
        std::memcpy(node->userData, &d, sizeof(d));
    }
    // Balances the instance call above, whether or not a node was made.
    list.popInstance();
    return node;
}

void CActorBase::addMyBoxToDisplayList(CDisplayList& list, unsigned argb) {
    CDisplayListPrim_BoxSolid3D box;
    box.setDefaults();
    box.kind = CDisplayListPrim_BoxSolid3D::kKind;
    box.minCorner = boundingBox.min;
    box.maxCorner = boundingBox.max;
    box.pos = pos.get();
    box.orient = dirMat;
    box.argb = argb;
    list.addPrim3D(box);
}

int CActorBase::startTrackedEffect(const char* effectName) {
    const int handle = gFx->startEffect(effectName, 0);
    gFx->setEffectPosition(handle, pos.get());
    gFx->setEffectOrientation(handle, dirMat);
    gFx->attachEffectPositionAndOrientation(handle, &pos.value, &dirMat);
    return handle;
}

int CActorBase::startSfxTracked(const char* sampleName) {
    return ::startSfxTracked(sampleName, &pos.value, this);
}

void CActorBase::setProcessRadius(float radius) {
    // A negative radius, or a NaN, fails the test and leaves the old value.
    if (radius >= 0.0f) processRadius = radius;
}

CVector CActorBase::getWTargetPos() {
    CVector points[16];
    // The first aim point is the target; an actor without any is aimed at by the centre of its
    // box.
    return getAimPointList(points) > 0 ? points[0] : worldCentre;
}

void CActorBase::debugAimPoints() {
    CVector points[16];
    const int n = getAimPointList(points);
    // The second test keeps the loop inside the array should a class report more than 16 points.
    for (int i = 0; i < n && i < 16; ++i) gEd->drawAnX3D(points[i], 2);
}

bool CActorBase::callEventCommandPassingThis(const CEventCommand& command) {
    // An unset command counts as a success, so callers need not test for one.
    if (command.isEmpty()) return true;
    uint32_t block = toAddr32(this);
    return command.call(&block, 4, nullptr);
}

int CActorBase::callEventConditionPassingThis(const CEventCondition& condition) {
    if (condition.isEmpty()) return 0;
    // The first slot receives the result and the second carries this actor's address. An unset
    // condition gives 0 and a failed call -1, so a caller can tell a failure from an answer of 0.
    int32_t block[2] = {0, static_cast<int32_t>(toAddr32(this))};
    return condition.call(block, 8, nullptr) ? block[0] : -1;
}

// --- placement -----------------------------------------------------------------------

bool isVectorOk(const CVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isValidPosition(const CVector& v) {
    // The limits themselves are allowed. A NaN fails both comparisons, so it is refused along with
    // the infinities.
    const auto ok = [](float f) { return f >= -32767.0f && f <= 32767.0f; };
    return ok(v.x) && ok(v.y) && ok(v.z);
}

// Either pointer may be null, which keeps that half of the pose. The old pose is saved first,
// because the resters' new places are worked out from the difference between old and new.
void CActorBase::setPos(const CVector* newPos, const CMatrix* newOrient) {
    const CVector oldPos = pos.get();
    const CMatrix oldOrient = dirMat;
    CVector target;
    if (newPos) {
        target = *newPos;
        if (!isValidPosition(target)) {
            if (!getODEBody(nullptr))
                GTFO("\n**WARNING**\nActor %s tried to move to invalid position %g,%g,%g actor pos "
                     "%g,%g,%g\n\n",
                     name, target.x, target.y, target.z, oldPos.x, oldPos.y, oldPos.z);
            // A body that left the world drops out of it below.
            target = oldPos;
            // An actor not yet below -1000 is put at a height based on -3000: a random number of
            // half 2^31 gives -3000 + 1000 * 0.5 = -2500. One already below keeps its height.
            if (target.y >= -1000.0f)
                target.y = -3000.0f + 1000.0f * (static_cast<float>(inlineRand()) / 2147483648.0f);
        }
        pos.assign(*this, target);
        // When an orientation is coming as well, the centre and BSP entry wait for it, so they are
        // worked out once from the complete pose.
        if (!newOrient) {
            worldCentre = b2w(boxCentre(boundingBox));
            reinsertIntoBsp();
        }
    }
    if (newOrient) {
        dirMat = *newOrient;
        // The matrix is the source here and the angles are read back from it; setPosEulerAngles
        // then restores the caller's own angles.
        orient.assign(*this, dirMat.extractPBH());
        worldCentre = b2w(boxCentre(boundingBox));
        reinsertIntoBsp();
    }
    // This runs last because children and resters are placed from the finished pose.
    positionAttachedActors();
    notifyActorsRestingOnMeThatIMoved(oldPos, oldOrient);
}

void CActorBase::warpTo(const CVector& newPos, const CMatrix& newOrient) {
    CReplicationLock lock;
    warpToRPC.exec_remote(newPos, newOrient);
    stopRestingOnActor();
    // Parts that have not changed are passed as null. When both are equal setPos is not called at
    // all, so children and resters hear nothing.
    const bool posChanged = !sameVector(newPos, pos.get());
    const bool orientChanged = !sameMatrix(newOrient, dirMat);
    if (posChanged && orientChanged)
        setPos(&newPos, &newOrient);
    else if (posChanged)
        setPos(&newPos, nullptr);
    else if (orientChanged)
        setPos(nullptr, &newOrient);
}

void CActorBase::setPosEulerAngles(const CVector* newPos, const CEulerAngles* angles) {
    if (!angles) {
        setPos(newPos, nullptr);
        return;
    }
    CMatrix m;
    m.genMatrix(*angles);
    setPos(newPos, &m);
    // setPos stored angles extracted from the matrix, which may be another triple for the same
    // rotation, so the caller's are put back. The test guards against something called during the
    // move having turned the actor again; its angles must then stand.
    if (sameMatrix(dirMat, m)) orient.assign(*this, *angles);
}

void CActorBase::warpToEulerAngles(const CVector& newPos, const CEulerAngles& angles) {
    CMatrix m;
    m.genMatrix(angles);
    warpTo(newPos, m);
    // This also holds when warpTo found the matrix unchanged, so the caller's angles are stored
    // even without a turn.
    if (sameMatrix(dirMat, m)) orient.assign(*this, angles);
}

// The transform must carry no scale: extractDirMatrix_L2P hands over the linear part as it stands,
// and dirMat would take the scale in. attachActorToTag removes it before calling.
void CActorBase::setPosObjectToWorld(const CXForm& objectToWorld) {
    CMatrix m;
    objectToWorld.extractDirMatrix_L2P(&m);
    const CVector p = objectToWorld.extractPos_L2P();
    setPos(&p, &m);
}

void CActorBase::warpToActor(CActor* destination) {
    // A missing destination is reported to the script and the actor stays where it is.
    if (!destination) {
        VeskaVirtualMachine::nativeFunctionException("CActor::warpToActor - passed a NULL destActor",
                                                     eProcessTickNativeException);
        return;
    }
    warpToEulerAngles(destination->pos.get(), destination->orient.get());
}

void CActorBase::computeDirMat() {
    // Brings an angle into the range from -pi to pi by taking off whole turns: for 4, floor((4 +
    // pi) / 2pi) is 1, giving 4 - 2pi, about -2.28. Angles already in range are returned
    // untouched, so they pick up no rounding and assign sees no change.
    const auto wrap = [](float a) {
        if (std::fabs(a) <= kPi) return a;
        return (a + kPi) - 2.0f * kPi * std::floor((a + kPi) / (2.0f * kPi)) - kPi;
    };
    const CEulerAngles& e = orient.get();
    orient.assign(*this, CEulerAngles(wrap(e.pitch), wrap(e.heading), wrap(e.bank)));
    dirMat.genMatrix(orient.get());
    worldCentre = b2w(boxCentre(boundingBox));
    reinsertIntoBsp();
}

// Thin axes are widened evenly about their middle, so the centre stays put. A flat axis from 0 to
// 0 becomes -0.005 to 0.005, and a reversed one from 1 to 0 has extent -1 and half 0.505, giving
// 0.495 to 0.505.
void CActorBase::setBoundingBox(const CBoundingBox3D& box) {
    boundingBox = box;
    const float extent[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    float* lo[3] = {&boundingBox.min.x, &boundingBox.min.y, &boundingBox.min.z};
    float* hi[3] = {&boundingBox.max.x, &boundingBox.max.y, &boundingBox.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (extent[axis] >= kMinBoxThickness) continue;
        const float half = 0.5f * (kMinBoxThickness - extent[axis]);
        *lo[axis] -= half;
        *hi[axis] += half;
    }
    // Half the diagonal of the widened box, measured from the box's centre and not from pos. The
    // default box, 8 units on a side, gives about 6.93.
    boundingSphereRadius = 0.5f * (boundingBox.max - boundingBox.min).length();
    worldCentre = b2w(boxCentre(boundingBox));
    reinsertIntoBsp();
}

namespace {

// Guards the conversions offered to scripts: a vector with a NaN or infinite component gives the
// zero vector instead of being converted.
CVector checked(const CVector& v, CVector (*convert)(const CActorBase&, const CVector&),
                const CActorBase& a) {
    return isVectorOk(v) ? convert(a, v) : CVector(0.0f, 0.0f, 0.0f);
}

} // namespace

CVector CActorBase::veska_b2w(const CVector& v) const {
    return checked(
        v, [](const CActorBase& a, const CVector& p) { return a.b2w(p); }, *this);
}

CVector CActorBase::veska_w2b(const CVector& v) const {
    return checked(
        v, [](const CActorBase& a, const CVector& p) { return a.w2b(p); }, *this);
}

CVector CActorBase::veska_b2i(const CVector& v) const {
    return checked(
        v, [](const CActorBase& a, const CVector& p) { return a.b2i(p); }, *this);
}

CVector CActorBase::veska_i2b(const CVector& v) const {
    return checked(
        v, [](const CActorBase& a, const CVector& p) { return a.i2b(p); }, *this);
}

// This space differs from the world by the position alone, without rotation: with the actor at
// (10, 0, 0), the vector (1, 2, 3) becomes (11, 2, 3).
CVector CActorBase::veska_i2w(const CVector& v) const {
    return checked(
        v, [](const CActorBase& a, const CVector& p) { return p + a.pos.get(); }, *this);
}

CVector CActorBase::veska_w2i(const CVector& v) const {
    return checked(
        v, [](const CActorBase& a, const CVector& p) { return p - a.pos.get(); }, *this);
}

CXForm CActorBase::getBodyToWorldMatrix() const {
    CXForm x;
    x.setupLocalToParent(pos.get(), dirMat);
    return x;
}

CXForm CActorBase::getWorldToBodyMatrix() const {
    return worldToLocal(pos.get(), dirMat);
}

void CActorBase::insertIntoBsp() {
    if (gPortalSet) gPortalSet->putActorIntoBsp(asActor(this));
}

void CActorBase::reinsertIntoBsp() {
    // An actor that is in no leaf stays out, so moving a disabled one, or one not yet set up, does
    // not bring it into the world.
    if (leafIndex >= 0) insertIntoBsp();
}

void CActorBase::removeFromBsp() {
    // leafPrevLink is the address of the pointer leading to this actor, so it can be unlinked
    // without knowing the leaf. An actor in no leaf has a null link and merely has its fields
    // reset.
    if (leafPrevLink) {
        *leafPrevLink = leafNext;
        if (leafNext) leafNext->leafPrevLink = leafPrevLink;
    }
    leafIndex = -1;
    roomIndex = -1;
    bspRoomCount = 0;
    leafPrevLink = nullptr;
    leafNext = nullptr;
    portalWord = 0;
}

CRoom* CActorBase::veska_getRoom() {
    // An actor in no room has index -1. The upper test keeps a stale index from reaching past the
    // present set's rooms.
    if (roomIndex < 0 || !gPortalSet || roomIndex >= gPortalSet->rooms.count) return nullptr;
    return &gPortalSet->rooms[roomIndex];
}

// --- attach and rest -----------------------------------------------------------------

namespace {

// Attaching child to parent must not close a loop.
void checkNotCircular(CActorBase* parent, CActor* child) {
    // The walk starts at the parent itself, so attaching an actor to itself is caught as well as
    // attaching it to one of its descendants.
    for (CActorBase* a = parent; a; a = a->attachParent)
        if (a == child)
            GTFO("CActorBase::attachActor - circular involving '%s' and '%s'", parent->name, child->name);
}

// New children go to the front, so the list runs from the latest attached to the earliest.
void linkChild(CActorBase* parent, CActor* child) {
    child->attachParent = asActor(parent);
    child->nextAttachedSibling = parent->firstAttached;
    parent->firstAttached = child;
}

} // namespace

void CActorBase::attachActor(CActor* child) {
    if (!child) return;
    // Resting and being attached exclude each other: a rest ends here, and restOnActor refuses an
    // actor that has a parent.
    child->stopRestingOnActor();
    child->detachMe();
    checkNotCircular(this, child);
    linkChild(this, child);
    child->attachTag = "";
    // The child's world placement seen from the parent's space, so the child does not move now.
    // With no rotation, a child at x = 5 and a parent at x = 2 give 3; when the parent goes to 10,
    // the child goes to 13.
    child->relativeXForm = localToWorld(*child) * worldToLocal(pos.get(), dirMat);
    child->attachNotify();
}

void CActorBase::attachActorToTag(CActor* child, const char* tag, bool useCurrentRelativePosition) {
    if (!child) return;
    child->stopRestingOnActor();
    child->detachMe();
    checkNotCircular(this, child);
    // The identity puts the child exactly on the tag. It also stays in force when the tag is not
    // found, in which case the child is not moved here.
    child->relativeXForm.identity();
    CXForm tagToBody;
    if (getTagToBodyMatrix(tag, &tagToBody)) {
        // A scaled tag would otherwise pass its scale into the child's orientation.
        tagToBody.noScale();
        if (useCurrentRelativePosition) {
            // Undoing the body and then the tag leaves the offset that attachParentMovedNotify
            // multiplies back in, so the child keeps its present place.
            child->relativeXForm =
                localToWorld(*child) * worldToLocal(pos.get(), dirMat) * inverse(tagToBody);
        } else {
            child->setPosObjectToWorld(tagToBody * getBodyToWorldMatrix());
        }
    }
    linkChild(this, child);
    child->attachTag = tag ? tag : "";
    child->attachNotify();
}

void CActorBase::attachToActor(CActor* parent) {
    if (parent)
        parent->attachActor(asActor(this));
    else
        detachMe();
}

void CActorBase::attachToActorTag(CActor* parent, const char* tag, bool useCurrentRelativePosition) {
    if (parent)
        parent->attachActorToTag(asActor(this), tag, useCurrentRelativePosition);
    else
        detachMe();
}

void CActorBase::detachMe() {
    CActor* parent = attachParent;
    if (!parent) {
        attachTag = "";
        return;
    }
    // The parent is told while the links are still intact, so its handler can still see the child
    // in the list.
    parent->detachNotify(asActor(this));
    // Saved before the field is cleared, since the parent or the preceding sibling has to take it
    // over.
    CActor* const oldNext = nextAttachedSibling;
    attachParent = nullptr;
    attachTag = "";
    nextAttachedSibling = nullptr;
    if (parent->firstAttached == this) {
        parent->firstAttached = oldNext;
        return;
    }
    for (CActor* c = parent->firstAttached; c; c = c->nextAttachedSibling) {
        if (c->nextAttachedSibling == this) {
            c->nextAttachedSibling = oldNext;
            return;
        }
    }
    GTFO("Attach list corruption detected detaching '%s'", name);
}

void CActorBase::positionAttachedActors() {
    if (!firstAttached) return;
    // Built once, as every child is placed from the same parent pose.
    const CXForm x = localToWorld(*this);
    for (CActor* c = firstAttached; c;) {
        CActor* const next = c->nextAttachedSibling; // the child may detach itself
        c->attachParentMovedNotify(x);
        c = next;
    }
}

void CActorBase::attachParentMovedNotify(const CXForm& parentLocalToWorld) {
    // While followLock is set, the actor ignores its parent's moves.
    if (followLock) return;
    CXForm world = relativeXForm;
    CXForm tagToBody;
    if (attachTag.c_str() && attachTag.c_str()[0] && attachParent &&
        attachParent->getTagToBodyMatrix(attachTag.c_str(), &tagToBody)) {
        tagToBody.noScale();
        world = world * tagToBody;
    }
    // Transforms apply from left to right: the offset first, then the tag, then the parent.
    // Without rotation, an offset of (0, 0, 1), a tag at (0, 2, 0) and a parent at (10, 0, 0) put
    // the child at (10, 2, 1).
    world = world * parentLocalToWorld;
    CMatrix m;
    world.extractDirMatrix_L2P(&m);
    warpTo(world.extractPos_L2P(), m);
}

bool CActorBase::getTagToBodyMatrix(const char* tag, CXForm* out) {
    // A rigid model answers first, and the skinned one is asked only when there is none. With
    // neither, the result is false and out is left unset.
    if (CModelInstance* model = getModelInstancePtr()) return model->getTagToBodyMatrix(tag, out);
    if (CDeformableModelInstance* skinned = getDFMInstancePtr())
        return skinned->getTagToBodyMatrix(tag, out, nullptr);
    return false;
}

void CActorBase::setTagToBodyMatrix(CActor* other, const char* tag, CXForm) {
    CXForm unused;
    if (other && getTagToBodyMatrix(tag, &unused)) other->setPos(&pos.value, nullptr);
}

void CActorBase::restOnActor(CActor* other, int part) {
    if (!other || other == this || other == restingOn || attachParent) return;
    // An actor has one nextResting link, so it must leave its old support before joining another's
    // list.
    stopRestingOnActor();
    restingOn = other;
    restPart = part;
    nextResting = other->firstResting;
    other->firstResting = asActor(this);
}

void CActorBase::stopRestingOnActor() {
    if (!restingOn) return;
    // Walking the links rather than the actors lets the first rester be removed in the same way as
    // any later one.
    for (CActor** link = &restingOn->firstResting; *link; link = &(*link)->nextResting) {
        if (*link == this) {
            *link = nextResting;
            break;
        }
    }
    restingOn = nullptr;
    nextResting = nullptr;
}

void CActorBase::stopActorsRestingOnMe() {
    while (CActor* r = firstResting) {
        SRestingOnActorNotify n{};
        n.type = 0;
        r->restingOnActorNotify(n);
        // Called whatever the handler did; if it already ended the rest, this does nothing.
        r->stopRestingOnActor();
        // A notify that keeps the rest must not stall the loop.
        if (firstResting == r) firstResting = r->nextResting;
    }
}

// Type 0 means the support is going away, and type 1 that it has moved and the new pose is filled
// in. The move uses warpTo, which itself ends the rest.
void CActorBase::restingOnActorNotify(SRestingOnActorNotify& n) {
    if (n.type == 0)
        stopRestingOnActor();
    else if (n.type == 1)
        warpTo(n.newPos, n.newOrient);
}

void CActorBase::notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldOrient) {
    if (!firstResting) return;
    // An actor that may not be rested on drops its resters here, before the test for a real move.
    if (!restOnActorValid) {
        stopActorsRestingOnMe();
        return;
    }
    if (sameVector(oldPos, pos.get()) && sameMatrix(oldOrient, dirMat)) return;
    // Each rester goes from the world into the mover's old body space and out again through the
    // new one. If the mover goes from x = 0 to 3 without turning, a rester at 1 ends up at 4.
    const CXForm a = worldToLocal(oldPos, oldOrient);
    const CXForm b = getBodyToWorldMatrix();
    for (CActor* r = firstResting; r;) {
        CActor* const next = r->nextResting; // the rester may leave
        const CXForm world = localToWorld(*r) * a * b;
        SRestingOnActorNotify n{};
        n.type = 1;
        n.moverOldPos = oldPos;
        n.moverOldOrient = oldOrient;
        n.newPos = world.extractPos_L2P();
        world.extractDirMatrix_L2P(&n.newOrient);
        r->restingOnActorNotify(n);
        r = next;
    }
}

// --- save state: the checkpoint record
// ----------------------------------------------------------------------

namespace {

// Writes a name into its fixed field: at most 31 characters, zero-filled.
void writeName(COutStream& out, const char* name) {
    char field[CActorBase::kSaveStateNameSize] = {};
    if (name) std::memcpy(field, name, strnlen(name, sizeof(field) - 1));
    out.write(field, sizeof(field));
}

// Reads a name field; whatever its bytes hold, the name ends by the 32nd.
bool readName(CInStream& in, char (&field)[CActorBase::kSaveStateNameSize]) {
    if (in.read(field, sizeof(field)) != static_cast<int>(sizeof(field))) return false;
    field[sizeof(field) - 1] = 0;
    return true;
}

bool fail(String& error, const char* what) {
    error = FastStringf("CActorBase::loadState - error reading %s", what);
    return false;
}

} // namespace

// The record is 128 bytes: the enable word (4), the pose (24), three 32-byte names (96) and the
// rest part (4). Other actors are stored by name, since their addresses mean nothing in a later
// session. loadState must read the fields in this same order.
bool CActorBase::saveState(COutStream& out) {
    const uint32_t word = enableWord;
    out.write(&word, 4);
    const CVector p = pos.get();
    const CEulerAngles o = orient.get();
    const float pose[6] = {p.x, p.y, p.z, o.pitch, o.heading, o.bank};
    out.write(pose, sizeof(pose));
    writeName(out, attachParent ? attachParent->name : nullptr);
    writeName(out, attachTag.c_str());
    writeName(out, restingOn ? restingOn->name : nullptr);
    const int32_t part = restPart;
    out.write(&part, 4);
    return true;
}

bool CActorBase::loadState(CInStream& in, String& error) {
    uint32_t word;
    if (in.read(&word, 4) != 4) return fail(error, "ct");
    // Any word other than kEnabled disables the actor. This comes before the pose, so that the
    // move refiles an enabled actor in the BSP.
    onEnabled(word == kEnabled);
    CVector p;
    if (in.read(&p, 12) != 12) return fail(error, "p");
    CEulerAngles o;
    if (in.read(&o, 12) != 12) return fail(error, "o");
    setPosEulerAngles(&p, &o);

    char parentName[kSaveStateNameSize];
    char tagName[kSaveStateNameSize];
    if (!readName(in, parentName)) return fail(error, "attachParentName");
    if (!readName(in, tagName)) return fail(error, "attachedToTagName");
    // An actor that already has a parent keeps it. Otherwise attachActor takes the offset from the
    // poses both actors have at this point, while a named tag places the actor on the tag.
    if (parentName[0] && !attachParent) {
        CActor* parent = gGameBase ? gGameBase->findActorByName(parentName) : nullptr;
        if (!parent) GTFO("Unable to find actor %s to attach to actor %s\n", parentName, name);
        if (tagName[0])
            parent->attachActorToTag(asActor(this), tagName, false);
        else
            parent->attachActor(asActor(this));
    }

    char restName[kSaveStateNameSize];
    if (!readName(in, restName)) return fail(error, "restingOnActorName");
    int32_t part;
    if (in.read(&part, 4) != 4) return fail(error, "restPart");
    if (restName[0] && !restingOn) {
        CActor* under = gGameBase ? gGameBase->findActorByName(restName) : nullptr;
        if (!under) GTFO("Unable to find actor %s to rest actor %s on\n", restName, name);
        // restOnActor refuses an actor that has a parent, so one attached above does not start
        // resting as well.
        restOnActor(under, part);
    }
    return true;
}
