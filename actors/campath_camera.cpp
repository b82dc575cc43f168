// Camera paths: keys with a focal length, camera evaluation, and the actors
// that follow the path, each at its own time and speed.

#include <cmath>
#include <new>

#include "actors/campath.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "core/strutil.h"
#include "entity/entity_ref.h"
#include "entity/veska.h"
#include "entity/veska_args.h"

namespace {

// v held within lo..hi (lo wins when the two cross).
float clampTo(float v, float lo, float hi) {
    // fmin and fmax drop a NaN operand, so a NaN v would come out as hi. A caller that wants
    // another answer for NaN has to replace it first, as setFollowerTime does.
    return std::fmax(lo, std::fmin(v, hi));
}

} // namespace

int CCameraPathActor::fileVersion = 9;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::create,
                                                 &CCameraPathActor::fileVersion, 9,
                                                 &CSplinePath::registryEntry, sizeof(CCameraPathActor));

// The base steps through its key block by the record size given here. Every cast from a spline key
// to CameraPathSKey in this class relies on it.
CCameraPathActor::CCameraPathActor() : CSplinePath(static_cast<int>(sizeof(CameraPathSKey))) {
    // Virtual calls in a constructor resolve to the class being constructed, so this is 40 here
    // even when a subclass overrides the method.
    processPriority = getDefaultProcessPriority();
}

CCameraPathActor::~CCameraPathActor() {
    // The key records are camera keys: they go while this class's killKey is
    // still the one called.
    setKeyCount(0);
}

// --- keys ------------------------------------------------------------------------------------

void CCameraPathActor::initKey(void* record) const {
    // Constructs the whole camera key in raw storage, base members included, so the base initKey
    // must not run on the same record as well. A new key starts with focal length 28.
    new (record) CameraPathSKey();
}

void CCameraPathActor::setupPath() {
    // The logarithms are refreshed only here. After a change to a key's focalLength, blends
    // between keys keep using the old value until the next setupPath.
    CSplinePath::setupPath();
    for (int i = 0; i < getKeyCount(); ++i) {
        CameraPathSKey& k = static_cast<CameraPathSKey&>(at(i));
        k.logFocalLength = std::log(k.focalLength);
    }
}

bool CCameraPathActor::readKeyProperty(int key, const char* tag, CReader& reader, String& error) {
    if (__qel_stricmp(tag, "focalLength") != 0) return CSplinePath::readKeyProperty(key, tag, reader, error);
    // Read into a local, so a failed read or a refused value leaves the key's focal length as it
    // was.
    float focal = 0.0f;
    if (!reader.read_float(tag, &focal, error)) return false;
    // Its logarithm is interpolated: a length at or below 0 would give no camera.
    if (!(focal > 0.0f)) {
        // The negated comparison also refuses NaN, which a plain test for focal <= 0 would let
        // through.
        error.printf("focalLength %g is not above 0", static_cast<double>(focal));
        return false;
    }
    static_cast<CameraPathSKey&>(at(key)).focalLength = focal;
    return true;
}

bool CCameraPathActor::writeKey(int key, CWriter& writer, String& error) {
    // The base properties go first, and the first write that fails stops the rest.
    return CSplinePath::writeKey(key, writer, error) &&
           writer.write_float("focalLength", &static_cast<CameraPathSKey&>(at(key)).focalLength, error);
}

// --- evaluation ------------------------------------------------------------------------------

void CCameraPathActor::bEval(float t, CameraPathSKey* out) const {
    *out = CameraPathSKey{};
    // Starts out zeroed, so a null key after the call means that no key was reported. The output
    // then keeps the default focal length of 28.
    SEvalResult result{};
    // The base sees the output only as a spline key and can't fill the focal length, which is
    // worked out below from the keys and weights it reports.
    CSplinePath::bEval(t, out, &result);
    if (!result.key) return;
    const auto& key = static_cast<const CameraPathSKey&>(*result.key);
    const auto& next = static_cast<const CameraPathSKey&>(*result.nextKey);
    // When resting on one key the weights hold a time, not shares, so blending would be wrong: at
    // time 2 on a key of 50 it would give 50 to the power 4. Between two keys the logarithms are
    // blended, which makes equal steps equal zoom ratios: halfway from 20 to 80 gives 40, not 50.
    if (result.key == result.nextKey)
        out->focalLength = key.focalLength;
    else
        out->focalLength =
            std::exp(key.logFocalLength * result.keyWeight + next.logFocalLength * result.nextKeyWeight);
}

void CCameraPathActor::wEval(float t, CameraPathSKey* out) const {
    bEval(t, out);
    keyB2W(*out);
}

// The path is evaluated once for all three outputs, and position and orientation come out in world
// space.
void CCameraPathActor::evalCamera(float t, CVector* pos, CEulerAngles* orient, float* focalLength) const {
    CameraPathSKey key;
    wEval(t, &key);
    if (pos) *pos = key.position;
    if (orient) *orient = key.orientation;
    if (focalLength) *focalLength = key.focalLength;
}

// --- followers -------------------------------------------------------------------------------

int CCameraPathActor::followerIndex(const CActor* actor) const {
    if (!actor) return -1;
    int k = 0;
    // Row k of the followers table belongs to the k-th actor in the attached list. Nothing else
    // links the two, so whatever changes the order of one must change the other in step.
    for (const CActor* c = firstAttached; c && k < followerCount; c = c->nextAttachedSibling, ++k)
        if (c == actor) return k;
    return -1;
}

void CCameraPathActor::attachActor(CActor* child) {
    if (!child) return;
    CSplinePath::attachActor(child);
    // Tested before the shift below: with eight rows in use, its first copy would write to
    // followers[8], one past the end.
    if (followerCount >= kMaxFollowers) GTFO("Too many actors attached to the same spline");
    // The new actor takes row 0, which matches the list only if the base links a new child at its
    // head. Copying runs from the top down so that no row is overwritten before it has moved.
    for (int k = followerCount; k > 0; --k) followers[k] = followers[k - 1];
    // A follower starts at time 0 with speed 1. Its own priority is kept in the row, and
    // detachNotify gives it back.
    followers[0] = {0.0f, 1.0f, child->processPriority};
    child->processPriority = kFollowerPriority;
    ++followerCount;
    actorFlags |= eFlagProcessable;
}

// The child must still be in the attached list when this runs, since its row is found by walking
// that list. The other rows close up in order: when B leaves A, B, C, the rows left are A, C.
void CCameraPathActor::detachNotify(CActor* child) {
    SFollower rebuilt[kMaxFollowers] = {};
    int count = 0;
    int k = 0;
    for (CActor* c = firstAttached; c && k < followerCount; c = c->nextAttachedSibling, ++k) {
        if (c == child)
            child->processPriority = followers[k].savedPriority;
        else
            rebuilt[count++] = followers[k];
    }
    if (count == followerCount) return; // not one of ours
    for (int i = 0; i < kMaxFollowers; ++i)
        followers[i] = i < count ? rebuilt[i] : SFollower{0.0f, 0.0f, 100};
    followerCount = count;
    if (followerCount == 0) actorFlags &= ~eFlagProcessable;
}

// Places the followers at their current times without advancing them. Unlike process, it includes
// those whose speed is 0.
void CCameraPathActor::positionAttachedActors() {
    int k = 0;
    for (CActor* c = firstAttached; c && k < followerCount;) {
        // The next sibling is read before the actor is moved, so the walk doesn't depend on c's
        // links afterwards.
        CActor* const next = c->nextAttachedSibling;
        CameraPathSKey key;
        wEval(followers[k].time, &key);
        c->setPosEulerAngles(&key.position, &key.orientation);
        c = next;
        ++k;
    }
}

bool CCameraPathActor::hasFollower(CActor* actor) const {
    return followerIndex(actor) >= 0;
}

void CCameraPathActor::addFollower(CActor* actor) {
    // An actor that already follows is left alone, so it keeps its time and speed and doesn't get
    // a second row.
    if (actor && !hasFollower(actor)) attachActor(actor);
}

void CCameraPathActor::removeFollower(CActor* actor) {
    if (followerCount >= 1 && hasFollower(actor)) actor->detachMe();
}

void CCameraPathActor::setFollowerTime(CActor* actor, float time) {
    const int k = followerIndex(actor);
    // Non-finite times become 0 before the clamp, so infinity goes to the start and not to the
    // end. On a path 10 long, 12 gives 10 and -3 gives 0.
    if (k >= 0) followers[k].time = clampTo(std::isfinite(time) ? time : 0.0f, 0.0f, getTotalTime());
}

float CCameraPathActor::getFollowerTime(CActor* actor) const {
    const int k = followerIndex(actor);
    return k >= 0 ? followers[k].time : -1.0f;
}

void CCameraPathActor::setFollowerSpeed(CActor* actor, float speed) {
    const int k = followerIndex(actor);
    // Stored as given. process advances only speeds above 0, so a negative speed holds the actor
    // still and doesn't run it backwards.
    if (k >= 0) followers[k].speed = speed;
}

float CCameraPathActor::getFollowerSpeed(CActor* actor) const {
    const int k = followerIndex(actor);
    // The -1 for an actor that doesn't follow can also be a speed somebody set; hasFollower tells
    // the two apart.
    return k >= 0 ? followers[k].speed : -1.0f;
}

void CCameraPathActor::moveFollowerToStart(CActor* actor) {
    const int k = followerIndex(actor);
    if (k >= 0) followers[k].time = 0.0f;
}

void CCameraPathActor::moveFollowerToEnd(CActor* actor) {
    const int k = followerIndex(actor);
    // With loopType 0 the next process detaches an actor left at this time, and without the end
    // event, which needs an old time below the total.
    if (k >= 0) followers[k].time = getTotalTime();
}

void CCameraPathActor::moveFollowerToKey(CActor* actor, float key) {
    const int k = followerIndex(actor);
    if (k >= 0) followers[k].time = getTimeForKey(key);
}

void CCameraPathActor::moveFollowerToPrevKey(CActor* actor) {
    const int k = followerIndex(actor);
    if (k < 0) return;
    // Steps to the key before the one whose segment holds the follower: at 2.6 the floor is 2 and
    // the target is key 1. Anything below key 1 goes to time 0, so no negative key is looked up.
    const float key = std::floor(getKeyForTime(followers[k].time));
    followers[k].time = key >= 1.0f ? getTimeForKey(key - 1.0f) : 0.0f;
}

void CCameraPathActor::moveFollowerToNextKey(CActor* actor) {
    const int k = followerIndex(actor);
    // From exactly key 2 this goes to key 3; from 2.6 the ceiling is 3 and the target is key 4. A
    // target past the last key is handed to getTimeForKey as it is.
    if (k >= 0) followers[k].time = getTimeForKey(std::ceil(getKeyForTime(followers[k].time)) + 1.0f);
}

float CCameraPathActor::getFollowerKey(CActor* actor) const {
    const int k = followerIndex(actor);
    return k >= 0 ? getKeyForTime(followers[k].time) : -1.0f;
}

// --- the frame -------------------------------------------------------------------------------

bool CCameraPathActor::setup(String& error, CStrList& warnings) {
    if (!CSplinePath::setup(error, warnings)) return false;
    for (SFollower& f : followers) f = {};
    followerCount = 0;
    return onReachedStart.setup(error) && onReachedEnd.setup(error);
}

void CCameraPathActor::callFollowerEvent(const CEventCommand& event, CActor* follower) {
    if (event.isEmpty()) return;
    // The arguments are laid out as 32-bit addresses in the order of the event prototypes: the
    // path, then the follower.
    uint32_t block[2] = {toAddr32(this), toAddr32(follower)};
    event.call(block, static_cast<int>(sizeof block), nullptr);
}

void CCameraPathActor::process(float dt) {
    if (!firstAttached || followerCount == 0) {
        // With nobody to move, the path takes itself out of processing; attachActor sets the flag
        // again.
        actorFlags &= ~eFlagProcessable;
        return;
    }
    const float total = getTotalTime();
    // The events may attach, detach or delete followers: the queues hold
    // handles, which read as gone for a deleted actor.
    CEntityHandleBase reachedStart[kMaxFollowers];
    // A follower adds at most one entry to each queue per frame, so kMaxFollowers entries are
    // enough.
    CEntityHandleBase reachedEnd[kMaxFollowers];
    int startCount = 0, endCount = 0;
    int k = 0;
    for (CActor* c = firstAttached; c && k < followerCount; c = c->nextAttachedSibling, ++k) {
        SFollower& f = followers[k];
        // The negated test also skips a NaN speed, which would otherwise spoil the follower's time
        // for good.
        if (!(f.speed > 0.0f)) continue;
        CameraPathSKey key;
        // The actor is placed at the time it had before this frame's step, so a new follower is
        // first shown exactly at the start.
        wEval(f.time, &key);
        c->setPosEulerAngles(&key.position, &key.orientation);
        float oldTime = f.time;
        float newTime = oldTime + dt * f.speed;
        // The stored time isn't wrapped. On a looping path it goes on growing past the total, and
        // only the local copies below are folded back.
        f.time = newTime;
        bool start = false, end = false;
        if (loopType == 0) {
            // The start event needs an old time of practically zero, which attaching or
            // moveFollowerToStart gives. The end event fires on the step that crosses the total:
            // with a total of 10, going from 9.98 to 10.01.
            start = oldTime > -1e-30f && oldTime < 1e-30f;
            end = newTime >= total && oldTime < total;
        } else if (loopType == 1 && total > 0.0f) {
            // Both times are folded into one lap, and a lap change shows as the new time falling
            // below the old. With a total of 10, 9.9 to 10.1 folds to 9.9 and 0.1 and fires both
            // events; 10.1 to 10.3 folds to 0.1 and 0.3 and fires none.
            if (oldTime > total) oldTime -= total * std::floor(oldTime / total);
            if (newTime > total) newTime -= total * std::floor(newTime / total);
            start = end = newTime < oldTime;
        } else if (loopType == 2 && total > 0.0f && newTime > total) {
            const bool odd = std::fmod(std::floor(newTime / total), 2.0f) != 0.0f;
            end = odd;
            start = !odd;
        }
        if (start) reachedStart[startCount++] = CEntityHandleBase(c);
        if (end) reachedEnd[endCount++] = CEntityHandleBase(c);
    }
    // All start events run before the first end event, so a follower that wraps on a loop gets its
    // start call first.
    for (int i = 0; i < startCount; ++i)
        if (CEntity* e = reachedStart[i].ptr()) callFollowerEvent(onReachedStart, static_cast<CActor*>(e));
    for (int i = 0; i < endCount; ++i)
        if (CEntity* e = reachedEnd[i].ptr()) callFollowerEvent(onReachedEnd, static_cast<CActor*>(e));
    // Finished followers are detached only after the events, so an end handler still finds its
    // actor attached and can keep it on the path by setting an earlier time.
    if (loopType == 0) {
        k = 0;
        for (CActor* c = firstAttached; c && k < followerCount;) {
            // Read before detachMe, which takes c out of the list being walked.
            CActor* const next = c->nextAttachedSibling;
            if (followers[k].time >= total)
                c->detachMe(); // the table closes up: k stays
            else
                ++k;
            c = next;
        }
    }
    if (followerCount == 0) actorFlags &= ~eFlagProcessable;
}

// --- script bindings -------------------------------------------------------------------------

namespace {

CCameraPathActor* cameraPathOf(VeskaArgs& args, const char* method) {
    CCameraPathActor* p = args.object<CCameraPathActor>();
    // The exception is raised here, but control returns to the proxy with null, so each proxy has
    // to test the pointer before using it.
    if (!p) veskaNullObjectException("CCameraPathActor", method);
    return p;
}

// A method taking one actor and answering nothing.
template <void (CCameraPathActor::*Op)(CActor*)>
void followerAction(void* block, const char* method) {
    VeskaArgs args(block);
    CCameraPathActor* p = cameraPathOf(args, method);
    // The reads follow the order of the script prototype, and the actor is read even when the path
    // is null.
    CActor* child = args.getReference<CActor>();
    if (p) (p->*Op)(child);
}

// A method taking one actor and answering a float.
template <float (CCameraPathActor::*Op)(CActor*) const>
void followerQuery(void* block, const char* method) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCameraPathActor* p = cameraPathOf(args, method);
    CActor* child = args.getReference<CActor>();
    // A null path answers -1, the same value the queries give for an actor that doesn't follow.
    VeskaArgs::setFloat(result, p ? (p->*Op)(child) : -1.0f);
}

// A method taking one actor and a float.
template <void (CCameraPathActor::*Op)(CActor*, float)>
void followerSet(void* block, const char* method) {
    VeskaArgs args(block);
    CCameraPathActor* p = cameraPathOf(args, method);
    CActor* child = args.getReference<CActor>();
    const float value = args.getFloat();
    if (p) (p->*Op)(child, value);
}

void hasFollower_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCameraPathActor* p = cameraPathOf(args, "hasFollower");
    CActor* child = args.getReference<CActor>();
    VeskaArgs::setBool(result, p && p->hasFollower(child));
}

void pauseFollower_proxy(void* block) {
    VeskaArgs args(block);
    CCameraPathActor* p = cameraPathOf(args, "pauseFollower");
    CActor* child = args.getReference<CActor>();
    // The earlier speed isn't kept: a follower running at 2.5 that is paused and then resumed goes
    // on at 1.
    if (p) p->setFollowerSpeed(child, 0.0f);
}

void resumeFollower_proxy(void* block) {
    VeskaArgs args(block);
    CCameraPathActor* p = cameraPathOf(args, "resumeFollower");
    CActor* child = args.getReference<CActor>();
    if (p) p->setFollowerSpeed(child, 1.0f);
}

void isFollowerPaused_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCameraPathActor* p = cameraPathOf(args, "isFollowerPaused");
    CActor* child = args.getReference<CActor>();
    // Also true for a null path and for an actor that doesn't follow, whose speed reads as -1.
    VeskaArgs::setBool(result, !p || p->getFollowerSpeed(child) <= 0.0f);
}

} // namespace

void CCameraPathActor::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    using P = CEntityProperty;
    registryEntry.add(P::eDataTypeEventCommand, "OnReachedStart", "onReachedStart",
                      ENTITY_MEMBER_OFFSET(CCameraPathActor, onReachedStart), true, sizeof(CEventCommand));
    registryEntry.add(P::eDataTypeEventCommand, "OnReachedEnd", "onReachedEnd",
                      ENTITY_MEMBER_OFFSET(CCameraPathActor, onReachedEnd), true, sizeof(CEventCommand));
    VeskaVirtualMachine::exportClass("CCameraPathActor", "CSplinePath", -1);
    using C = CCameraPathActor;
    // Each prototype's argument order must match the reads in its proxy, since nothing here checks
    // one against the other. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } methods[] = {
        {"bool hasFollower(@CActor a)", hasFollower_proxy},
        {"void addFollower(@CActor child)",
         [](void* b) { followerAction<&C::addFollower>(b, "addFollower"); }},
        {"void removeFollower(@CActor child)",
         [](void* b) { followerAction<&C::removeFollower>(b, "removeFollower"); }},
        {"void pauseFollower(@CActor child)", pauseFollower_proxy},
        {"void resumeFollower(@CActor child)", resumeFollower_proxy},
        {"bool isFollowerPaused(@CActor child)", isFollowerPaused_proxy},
        {"void setFollowerTime(@CActor child, float time)",
         [](void* b) { followerSet<&C::setFollowerTime>(b, "setFollowerTime"); }},
        {"float getFollowerTime(@CActor child)",
         [](void* b) { followerQuery<&C::getFollowerTime>(b, "getFollowerTime"); }},
        {"void setFollowerSpeed(@CActor child, float speed)",
         [](void* b) { followerSet<&C::setFollowerSpeed>(b, "setFollowerSpeed"); }},
        {"float getFollowerSpeed(@CActor child)",
         [](void* b) { followerQuery<&C::getFollowerSpeed>(b, "getFollowerSpeed"); }},
        {"void moveFollowerToStart(@CActor child)",
         [](void* b) { followerAction<&C::moveFollowerToStart>(b, "moveFollowerToStart"); }},
        {"void moveFollowerToEnd(@CActor child)",
         [](void* b) { followerAction<&C::moveFollowerToEnd>(b, "moveFollowerToEnd"); }},
        {"void moveFollowerToKey(@CActor child, float key)",
         [](void* b) { followerSet<&C::moveFollowerToKey>(b, "moveFollowerToKey"); }},
        {"void moveFollowerToPrevKey(@CActor child)",
         [](void* b) { followerAction<&C::moveFollowerToPrevKey>(b, "moveFollowerToPrevKey"); }},
        {"void moveFollowerToNextKey(@CActor child)",
         [](void* b) { followerAction<&C::moveFollowerToNextKey>(b, "moveFollowerToNextKey"); }},
        {"float getFollowerKey(@CActor child)",
         [](void* b) { followerQuery<&C::getFollowerKey>(b, "getFollowerKey"); }},
    };
    for (const auto& m : methods)
        VeskaVirtualMachine::exportNativeFunction("CCameraPathActor", m.prototype, m.proxy);
}
