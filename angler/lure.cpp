// The lure.

#include "angler/lure.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "angler/Angler.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/snagvol.h"
#include "fish/wiiwater.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "platform/wiicont.h"
#include "render/display_list.h"
#include "sdk/os.h"
#include "world/portal.h"

// Carries the lure actor from set-up through cast, water, snag and hook, with setState choosing
// what process does each frame. Callers move the lure through the sync methods, which first sweep
// the move for hits, then save the old position and place the actor. That saved position lets
// entry into the water put the splash where the surface was crossed. Hits leave their result in
// flags and a message text on the lure, or rumble at once. Drawing hangs the model by its tip tag,
// so the tag matrix has to be read again after a model is loaded.
const char* const kLureSplashFxName = "fx_water_lure_splash.pyl";
const char* const kLureSplashSfxName = "lure_splash";
const char* const kSinkerModelName = "LURES\\DRP_SINKER.smf";
const char* const LURE_TIP_TAG = "Tip";
const char* const kLureWakeFxName = "fx_water_lure_surface_splash.pyl";
const char* const kLureWakeCloseFxName = "fx_water_lure_surface_splash_close.pyl";

namespace {
void* createLure() {
    return new CLure;
}

// The default looks before set-up gives the lure its item.
constexpr const char* kDefaultLureModel = "LURES\\SAMPLE_LURE.smf";

constexpr float kDropShotRadius = 1.5f;
constexpr float kLureRadius = 0.2f;
constexpr float kContactRadius = 0.5f;
constexpr int kMaxSweeps = 4;

float surfaceUnder(const CVector& p) {
    return gWater->getDynamicHeight(&p);
}

// A world query on the scratch stack, popped when the scope ends.
class CLureQuery {
public:
    // The scratch memory is raw, so the query's constructor() has to run by hand before a field is
    // set.
    CLureQuery()
        : query(static_cast<CCollisionInfo*>(pushScratchMemory(static_cast<int>(sizeof(CCollisionInfo))))),
          cleanup(query, __FILE__, __LINE__) {
        query->constructor();
    }
    CCollisionInfo* operator->() const { return query; }

private:
    CCollisionInfo* query;
    // Members are initialised in declaration order, so this must stay below query: the helper is
    // handed the pointer that query already holds.
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup;
};
// A lure model node's flags: opaque instead of translucent, lit as a small
// model, and sorted under water while the lure is in it.
int lureNodeFlags(int flags, bool skinned, ECastState state) {
    if (flags & eDLTranslucent) flags = (flags & ~eDLTranslucent) | eDLOpaque;
    flags |= skinned ? 0x6000 : 0x2800;
    if (state == eCastInWater) flags |= eDLUnderwater;
    return flags;
}
} // namespace

int CLure::fileVersion = 1;
CEntityClassType CLure::registryEntry("CLure", createLure, &CLure::fileVersion, 1, &CActor::registryEntry,
                                      sizeof(CLure));

void CLure::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeDFMInstance, "AnimatedModel", "m_deformableModelInstance",
          ENTITY_MEMBER_OFFSET(CLure, m_deformableModelInstance), true, sizeof(CDeformableModelInstance));
    t.add(P::eDataTypeModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CLure, modelInstance),
          true, sizeof(CModelInstance));
    VeskaVirtualMachine::exportClass("CLure", "CActor", -1);
}

// The identity matrix stands until a tip tag is found, so a model without one is drawn with its
// own origin at the lure's position.
CLure::CLure() : node(this, 1.0f) {
    m_deformableModelInstance.setModelName(kDefaultLureModel);
    inverseTip.identity();
}

CLure::~CLure() {
    // The handle starts at -1 and is set when a splash starts, so a lure that never reached the
    // water has nothing to release.
    if (splashEffect > 0) gFx->releaseEffect(splashEffect);
}

// --- set-up --------------------------------------------------------------------------------

bool CLure::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    // With no loaded inventory this block is skipped and set-up can still succeed. lureItem then
    // stays null, both model getters return null and addToDisplayList draws no lure model.
    if (gInvManager && gInvManager->isLoaded()) {
        CItem* item = gInvManager->getActiveItem("Tackle Box", "Lures");
        if (!item || item->getKind() != eItemLure) {
            error.printf("The lure has no lure item to show.");
            return false;
        }
        lureItem = static_cast<CItemLure*>(item);
        if (lureItem->isSkinned()) {
            m_deformableModelInstance.setModelName(lureItem->getModelName());
            if (!m_deformableModelInstance.cache(error, warnings, false)) return false;
            if (m_deformableModelInstance.channels[0].animation != 1)
                m_deformableModelInstance.setAnimation(1, 0.0f, -1.0f, 0);
            m_deformableModelInstance.poseToAnimation();
        } else {
            modelInstance.setModelName(lureItem->getModelName());
            if (!modelInstance.cache(error, &warnings, false)) return false;
        }
    }
    sinkerModel.setModelName(kSinkerModelName);
    // A separate error string keeps a missing sinker model out of the caller's error, since that
    // failure does not stop set-up.
    DynamicString sinkerError;
    sinkerLoaded = sinkerModel.cache(sinkerError, &warnings, false);
    // Without its model the sinker is drawn as a sphere.
    if (!sinkerLoaded) OSReport("Warning: Unable to load sinker model '%s'\n", kSinkerModelName);
    actorFlags |= eFlagNoCheckpoint;
    CBoundingBox3D box;
    box.min = CVector(-0.1f, -0.1f, -0.1f);
    box.max = CVector(0.1f, 0.1f, 0.1f);
    setBoundingBox(box);
    if (!gFx->cacheEffect(kLureSplashFxName, error, warnings)) return false;
    splashSound.Cache(warnings);
    // The list holds pointers because an initializer list copies its elements; caching has to
    // reach the members themselves.
    for (FxData* wake : {&wakeFar, &wakeClose, &wakePopper})
        if (!wake->Cache(error, warnings)) return false;
    // Comes after the model is cached, as the tag is looked up in the loaded skeleton or model.
    getInverseTip();
    return true;
}

CModelInstance* CLure::getModelInstancePtr() {
    // With an item equipped, exactly one of this and getDFMInstancePtr is non-null; without an
    // item both are null. Other methods rely on that to pick the model kind.
    return lureItem && !lureItem->isSkinned() ? &modelInstance : nullptr;
}

CDeformableModelInstance* CLure::getDFMInstancePtr() {
    return usesSkinnedModel() ? &m_deformableModelInstance : nullptr;
}

void CLure::switchLure(CItemLure* item) {
    if (!item) return;
    lureItem = item;
    DynamicString error;
    CStrList warnings;
    if (item->isSkinned()) {
        m_deformableModelInstance.setModelName(item->getModelName());
        m_deformableModelInstance.cache(error, warnings, false);
    } else {
        modelInstance.setModelName(item->getModelName());
        modelInstance.cache(error, &warnings, false);
    }
    // Both follow from the new item: the tip tag belongs to its model, and the wake depends on
    // whether its name marks it as a popper.
    getInverseTip();
    setSurfaceEffect();
}

void CLure::getInverseTip() {
    CXForm tip;
    float weight = 0.0f;
    bool found = false;
    if (getDFMInstancePtr() && m_deformableModelInstance.hasSkeleton())
        found = m_deformableModelInstance.getTagToBodyMatrix(LURE_TIP_TAG, &tip, &weight);
    else if (getModelInstancePtr() && modelInstance.hasModel())
        found = modelInstance.getTagToBodyMatrix(LURE_TIP_TAG, &tip);
    // The inverse moves the tag to the model's origin. When no tag is found the matrix is left as
    // it was.
    if (found) inverseTip = inverse(tip);
}

// --- states --------------------------------------------------------------------------------

void CLure::reset(const CVector& p) {
    setState(eCastIdle);
    setPosEulerAngles(&p, nullptr);
    hookedFish = nullptr;
    ResetCollisionVars();
    snagged = false;
    bottomHeight = 0.0f;
    lastSnagVolume = nullptr;
}

void CLure::cast(CItemLure::EWaterCondition water, CItemLure::EWeatherCondition weather, ERodAction rodAction,
                 EReelType reelType) {
    if (lureItem) lureItem->buildAttraction(water, weather, rodAction, reelType);
    setState(eCastCasting);
}

// Casting and entering the water have entry work; the other states are only stored. The result is
// true in every case.
bool CLure::setState(ECastState s) {
    lureState = s;
    if (s == eCastCasting) {
        // Stays -1 when the lure has no skeleton or neither animation name is found. ACTION_1 is
        // tried first and CRANKBAIT_ROTATION is the fallback.
        lureAnimation = -1;
        if (CDeformableModelInstance* model = getDFMInstancePtr(); model && model->hasSkeleton()) {
            const CSkeleton* skeleton = model->getSkeletonPtr();
            int animation = skeleton->findAnimationByName("ACTION_1", nullptr);
            if (animation < 0) animation = skeleton->findAnimationByName("CRANKBAIT_ROTATION", nullptr);
            if (animation >= 0) {
                model->setAnimation(animation, 0.0f, -1.0f, 0);
                lureAnimation = animation;
            }
        }
    } else if (s == eCastInWater) {
        // Hooking a fish hides the lure, so it has to be shown again when it returns to the water
        // without one.
        setVisible(true);
        hookedFish = nullptr;
        snagged = false;
        if (splashEffect > 0 && gFx->isEffectActive(splashEffect)) gFx->killEffect(splashEffect);
        // The splash sits where the last move crossed the surface. A move that
        // stayed level (back in the water after a snag or a lost fish) crosses
        // nothing: the splash then goes on the surface above the lure.
        const CVector now = pos.get();
        const float surface = surfaceUnder(now);
        const float rise = now.y - previousPosition.y;
        CVector at(now.x, surface, now.z);
        // Finds the crossing by linear interpolation, so the move that crossed the surface must
        // already have gone through syncPosition. Falling from y = 1.2 to -0.8 with the surface at
        // 0 gives a rise of -2 and a fraction of -1.2 / -2 = 0.6: the splash sits 60% along the
        // move, then is lifted by 0.16.
        if (rise != 0.0f)
            at = previousPosition + (now - previousPosition) * ((surface - previousPosition.y) / rise);
        at.y += kSplashRaise;
        splashEffect = gFx->startEffect(kLureSplashFxName, 0);
        gFx->setEffectPositionAndOrientation(splashEffect, at, CEulerAngles(0, 0, 0));
        splashSound.Start(now);
        setSurfaceEffect();
    }
    return true;
}

void CLure::setSurfaceEffect() {
    // The old wake is stopped before the pointer moves on, because process only handles the wake
    // that currentWake points to. The new one is chosen here but started by process.
    if (currentWake) currentWake->Kill(false);
    const int view = gMainView ? gMainView->getLureViewMode() : 0;
    if (view >= 6 && view <= 9) {
        const bool popper = lureItem && std::strstr(lureItem->getName(), kProductWords.popper);
        currentWake = popper ? &wakePopper : &wakeClose;
    } else {
        currentWake = &wakeFar;
    }
}

void CLure::setFishHooked(CFish* fish) {
    // Stored before the rumble, whose strength is read from this fish's weight. A null fish just
    // clears the hook and leaves the lure's visibility alone.
    hookedFish = fish;
    if (!fish) return;
    rumble(hookRumbleStrength(), 0.4f);
    setVisible(false);
}

float CLure::hookRumbleStrength() const {
    const float weight = hookedFish ? hookedFish->weight : 0.0f;
    // A 6 lb fish gives 0.125 * 6 = 0.75. With no fish the weight is 0 and the result is the lower
    // limit, 0.5.
    return std::fmin(std::fmax(0.125f * weight, 0.5f), 1.0f);
}

bool CLure::isInWater() const {
    const CVector p = pos.get();
    return p.y <= surfaceUnder(p);
}

void CLure::ResetCollisionVars() {
    messageFlag = false;
    messageText[0] = '\0';
    bottomFlag = false;
}

void CLure::setVisible(bool on) {
    if (on) {
        actorFlags |= eFlagDrawn;
        stopProcessing(eStopProcessingOutOfRange);
    } else {
        actorFlags &= ~eFlagDrawn;
        startProcessing();
    }
}

void CLure::setMessage(const char* text) {
    messageFlag = true;
    // Longer text is cut to 63 characters and still terminated.
    std::snprintf(messageText, sizeof messageText, "%s", text);
}

void CLure::rumble(float strength, float duration) {
    if (gForceFeedback) gForceFeedback->toggle(0, strength, strength, duration);
}

// --- the frame -----------------------------------------------------------------------------

void CLure::process(float dt) {
    const CVector here = pos.get();
    const float surface = surfaceUnder(here);
    if (lureState == eCastInWater) {
        // The wake runs while the lure moves faster than 1 and lies within 0.5 of the surface,
        // above or below. The IsActive tests keep it from being started or killed again every
        // frame.
        const bool wanted = node.velocity.length() > 1.0f && std::fabs(here.y - surface) <= 0.5f;
        if (currentWake && wanted && !currentWake->IsActive())
            currentWake->Start(here, CEulerAngles(0, 0, 0));
        if (currentWake && !wanted && currentWake->IsActive()) currentWake->Kill(false);
    } else if (currentWake) {
        // Out of the water the choice of wake is dropped as well; setState picks one again on the
        // next entry.
        currentWake->Kill(false);
        currentWake = nullptr;
    }
    // A lure moving along the surface has its wake half a foot ahead of it.
    CVector offset(0.0f, 0.0f, 0.0f);
    if (std::fabs(node.velocity.x) >= 0.5f || std::fabs(node.velocity.z) >= 0.5f) {
        // A copy is normalised, so the node's own facing is not changed.
        CVector facing = node.facing;
        facing.normalize();
        offset = facing * 0.5f;
    }
    CVector wakeAt = here + offset;
    const int view = gMainView ? gMainView->getLureViewMode() : 0;
    wakeAt.y = (view == 14 || view == 9) ? surface + kSplashRaise : surface - kSplashRaise;
    const float swimRate = lureItem ? lureItem->getParameter(CItemLure::kSwimAnimRate) : 0.2f;
    switch (lureState) {
    case eCastCasting:
        animateLure(dt);
        break;
    case eCastInWater:
        if (currentWake)
            currentWake->Process(nullptr, CEulerAngles(0, orient.get().heading, 0), wakeAt, false);
        // Clamped to exactly 0, which collisionDetect compares against before it rumbles again.
        bottomRumbleTimer = std::fmax(bottomRumbleTimer - dt, 0.0f);
        // The animation speeds up with the lure but never falls below the swim rate. At speed 5
        // the first term is 1.0; at speed 0.5 it is 0.1, so a swim rate of 0.2 wins.
        animateLure(std::fmax(0.2f * node.velocity.length(), swimRate) * dt);
        break;
    case eCastHooked:
        // A hooked lure follows its point mass directly. This bypasses syncPosition, so nothing is
        // swept for hits and previousPosition keeps its value.
        setPosEulerAngles(&node.position, nullptr);
        break;
    case eCastSnagged:
        animateLure(swimRate * dt);
        break;
    default:
        break;
    }
}

void CLure::animateLure(float step) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (!model || !model->hasSkeleton()) return;
    const CBlendChannel& channel = model->channels[0];
    if (const CSkeletalAnimation* animation = model->getCurrentAnimationPtr(0)) {
        const bool loops = animation->nextAnimation == CSkeletalAnimation::kNextLoop;
        // An animation that does not loop by itself is set again once it reaches its last frame:
        // with 30 frames, from frame 29 on. This comes before the advance, so the step is applied
        // to the restarted animation.
        if (!loops && channel.frame >= static_cast<float>(animation->frameCount - 1))
            model->setAnimation(channel.animation, 0.0f, -1.0f, 0);
    }
    model->advance(step);
    model->poseToAnimation();
}

// --- placement and collision -----------------------------------------------------------------

void CLure::syncPosition(const CVector& p, const CEulerAngles& a, bool snap) {
    // Must run before the actor is placed, since the sweep starts at the actor's present position
    // and ends at p. A snap skips it, so a teleport reports no hits along the way.
    if (!snap) collisionDetect(p);
    previousPosition = pos.get();
    setPosEulerAngles(&p, &a);
}

void CLure::syncSinkerPosition(const CVector& p, const CVector& sinker, const CEulerAngles& a, bool snap) {
    // Placing the lure first matters: the offset below is taken from its new position and
    // orientation.
    syncPosition(p, a, snap);
    // The offset in the lure's body axes: the transposed orientation times it.
    sinkerPosition = getWorldToBodyMatrix().rotate(sinker - pos.get());
}

// Recursive slide along whatever is hit. The caller's counter is shared by all the nested calls,
// so it has to start at 0 to allow the full four sweeps.
CVector CLure::collideMovement(const CVector& from, const CVector& to, int* sweeps) {
    const CVector m = to - from;
    float t = 1.0f;
    CVector normal(0.0f, 1.0f, 0.0f);
    bool hit = false;
    {
        // The inner scope pops the query before the recursive call, so nested sweeps do not pile
        // up on the scratch stack.
        CLureQuery q;
        const float radius = lureItem && lureItem->isDropShot() ? kDropShotRadius : kLureRadius;
        q->setupMovingSphere(from, radius, m);
        q->sourceActor = this;
        q->ignoreActor(this);
        // Fish and snag volumes do not block the lure here; collisionDetect leaves them in and
        // passes them to handleActorCollision.
        q->ignoreActorType("CFish");
        q->ignoreActorType("CSnagVol");
        hit = gPortalSet && gPortalSet->collisionDetection(*q.operator->());
        if (hit) {
            t = q->tHit;
            normal = q->getResult()->normal;
        }
    }
    *sweeps += 1;
    if (!hit) return to;
    // Stops at 90% of the way to the hit to keep a gap from the surface. The unused motion then
    // loses its part along the normal. For m = (4, -4, 0), t = 0.5 and an upward normal, stop is
    // from + (1.8, -1.8, 0), rest is (2, -2, 0) and slide is (2, 0, 0).
    const CVector stop = from + m * (0.9f * t);
    const CVector rest = m - m * t;
    const CVector slide = rest - normal * (rest * normal);
    // A hit on the fourth sweep ends the slide, and what is left of the motion is dropped.
    if (*sweeps < kMaxSweeps) return collideMovement(stop, stop + slide, sweeps);
    return stop;
}

void CLure::collisionDetect(const CVector& p) {
    CActor* actor = nullptr;
    bool hit = false;
    {
        CLureQuery q;
        q->setupMovingSphere(pos.get(), kContactRadius, p - pos.get());
        q->sourceActor = this;
        q->ignoreActor(this);
        hit = gPortalSet && gPortalSet->collisionDetection(*q.operator->());
        // Fetched inside the scope, because the result is gone once the query is popped. A hit
        // that yields no actor is treated as the ground below.
        if (hit) actor = q->getResult()->context.entity.actor.get();
    }
    if (!hit) return;
    if (actor) {
        handleActorCollision(actor);
        return;
    }
    // The actor has not moved yet, so bottom or shore is decided by where the move began, and
    // bottomHeight is that starting height.
    const CVector here = pos.get();
    if (here.y <= surfaceUnder(here)) {
        // The bottom under water: felt, not reported.
        bottomFlag = true;
        bottomHeight = here.y;
        // Each contact sets the timer back to 0.5, so dragging along the bottom rumbles once. It
        // rumbles again only after the timer has run out, which takes half a second in the water
        // without contact.
        if (bottomRumbleTimer == 0.0f) rumble(0.1f, 0.2f);
        bottomRumbleTimer = 0.5f;
    } else {
        setMessage("You cast onto the shore.");
    }
}

void CLure::handleActorCollision(CActor* actor) {
    if (actor->isOfType("CSnagVol")) {
        // Snags happen only in the water state, and the volume that last held the lure is passed
        // over.
        if (lureState != eCastInWater || actor == lastSnagVolume) return;
        // Scales the draw by 2 to the 31st. A draw of 1073741824 gives 0.5 and no snag; 429496730
        // gives about 0.2 and snags. A miss does not record the volume, so the next contact with
        // it draws again.
        const float u = static_cast<float>(inlineRand()) / 2147483648.0f;
        if (u >= 0.3f) return;
        snagged = true;
        lastSnagVolume = actor;
        gGame->displayMessage("Lure is snagged! Move the Wii Remote back and forth to free.", 2.0f,
                              eMessageSlotCenter, -1, -1, eTextAlignCenter, false, 0xFFFFFFFFu, nullptr,
                              0.5f);
        rumble(0.4f, 0.5f);
        if (gStats) gStats->AddIntStat(28, 1);
        // Its value plays no part, but the draw keeps the shared generator's sequence.
        static_cast<CSnagVol*>(actor)->GetStamina();
    } else if (actor->isOfType("CFish")) {
        // The fish already on the hook is left out, or touching it would keep setting off the
        // rumble.
        if (actor != hookedFish.get()) rumble(0.5f, 0.5f);
    } else if (actor->isOfType("CBuoy")) {
        // A buoy event set on the game replaces the message, so the cast is then not flagged here.
        if (gGame->buoyStruckEvent.isEmpty())
            setMessage("You cast into a buoy.");
        else
            actor->callEventCommandPassingThis(gGame->buoyStruckEvent);
    } else if (!actor->isOfType("CAngler")) {
        setMessage("You cast into an obstacle.");
    }
}

// --- drawing -------------------------------------------------------------------------------

CDisplayListNode* CLure::addToDisplayList(CDisplayList& list) {
    if (lureItem && lureItem->isDropShot() && drawSinker) {
        const CXForm bodyToWorld = getBodyToWorldMatrix();
        // Vectors multiply from the left, so this takes the stored body-space offset back to world
        // space, undoing syncSinkerPosition.
        const CVector sinker = sinkerPosition * bodyToWorld;
        if (sinkerLoaded) {
            CXForm turn;
            // A quarter turn about X. In turn * bodyToWorld the turn and the sinker offset apply
            // first, in the lure's body space, and the lure's own placement after them.
            turn.setupRotX(1.5707963f);
            turn.setTrans(sinkerPosition);
            list.instance(turn * bodyToWorld);
            SModelRenderOptions options;
            options.setDefaults();
            sinkerModel.addToDisplayList(list, options);
            list.popInstance();
        } else {
            CDisplayListPrim_Sphere ball;
            ball.setDefaults();
            ball.kind = CDisplayListPrim_Sphere::kKind;
            ball.radius = 0.1f;
            ball.argb = 0x80FF0000u;
            ball.centre = sinker;
            list.addPrim3D(ball);
        }
        // The line to the sinker is drawn for the model and the sphere alike. It uses world
        // positions, so it is added after the sinker's instance has been popped.
        CDisplayListPrim_Line3D line;
        line.setDefaults();
        line.kind = CDisplayListPrim_Line3D::kKind;
        line.start = pos.get();
        line.end = sinker;
        line.argb = 0x80108010u;
        list.addPrim3D(line);
    }
    if (!lureItem) return nullptr;
    // The model hangs from its "Tip" tag at the lure's position.
    list.instance(inverseTip * getBodyToWorldMatrix());
    CDisplayListNode* node = nullptr;
    const bool skinned = lureItem->isSkinned();
    if (skinned) {
        SDeformableModelRenderOptions options;
        options.setDefaults();
        if (m_deformableModelInstance.hasSkeleton())
            node = m_deformableModelInstance.addToDisplayList(list, options);
    } else if (modelInstance.hasModel()) {
        SModelRenderOptions options;
        options.setDefaults();
        node = modelInstance.addToDisplayList(list, options);
        if (node && gGame && gGame->isMenuLevel()) node->flags |= eDLWhiteAmbient;
        modelInstance.addToDisplayList(list, options);
    }
    list.popInstance();
    // node is still null when the model has no skeleton or is not loaded, and null is then
    // returned to the caller.
    if (node) node->flags = lureNodeFlags(node->flags, skinned, lureState);
    return node;
}
