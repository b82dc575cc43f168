// Characters: the script class "CCharacter" with its methods, and the script
// types declared with it ("SScriptWalkInfo", "EInvSlot", "ECommandPosture" and
// the forward "CWayPoint").

#include <cmath>
#include <cstdio>

#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "entity/textdb.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"

namespace {

// Hands the message to the script machine as a native exception. The callers here don't rely on it
// to leave the function: after raising they return themselves or keep testing the pointer.
void raise(const char* message) {
    VeskaVirtualMachine::nativeFunctionException(message, eProcessTickNativeException);
}

// The character of a method call, or null after raising the null-object
// exception named after the method.
CCharacter* characterOf(VeskaArgs& args, const char* method) {
    // The object is taken from the block before the declared arguments. The getters take no index,
    // so the order of the calls alone matches each value with its place in the prototype.
    CCharacter* c = args.object<CCharacter>();
    if (!c) raise(FastStringf("CCharacter::%s - called on a NULL object", method));
    // Null is still returned after the exception, so each proxy has to test the pointer before
    // using it.
    return c;
}

// The index of the named animation in the character's skeleton, -1 when none.
int animationByName(CCharacter& c, const char* name) {
    // A model instance without a model has no skeleton to ask (asking is fatal).
    CDeformableModelInstance* model = c.getDFMInstancePtr();
    CSkeleton* skeleton = model && model->hasSkeleton() ? model->getSkeletonPtr() : nullptr;
    // A null name and a missing skeleton both give the same -1 as an unknown animation, so callers
    // need just one test.
    if (!skeleton || !name) return -1;
    // The search wants a buffer to write to; its contents are not used here.
    char ignored[256];
    return skeleton->findAnimationByName(name, ignored);
}

// Turns a null character pointer into an empty string, so the lookups and formatting calls fed
// from here get a real C string.
const char* text(const String& s) {
    return s.c_str() ? s.c_str() : "";
}

// The flag is read before the null test, a pattern the other proxies share: arguments are consumed
// first and the effect is applied only if the character exists.
void CCharacter_setScriptAnimationControl_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setScriptAnimationControl");
    const bool flag = args.getBool();
    if (c) c->scriptAnimationControl = flag;
}

// Resolves the name in the character's own skeleton. An unknown name is silently ignored and the
// current script animation stays, unlike warpToStartPosAndOrientForSyncing, which raises an
// exception.
void CCharacter_setAnimation_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setAnimation");
    const String& name = args.getString();
    const bool useSkelFileExit = args.getBool();
    if (!c) return;
    const int animation = animationByName(*c, text(name));
    if (animation >= 0) c->setScriptAnimation(animation, useSkelFileExit ? 1 : 0);
}

// Passes -1 where setAnimation passes an index, so the same call ends the script's choice of
// animation.
void CCharacter_setDefaultAnimation_proxy(void* block) {
    VeskaArgs args(block);
    if (CCharacter* c = characterOf(args, "setDefaultAnimation")) c->setScriptAnimation(-1, 0);
}

// Answers the playing time in seconds, or 0 when the character, the animation or a positive frame
// rate is lacking.
void CCharacter_getAnimationLength_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCharacter* c = characterOf(args, "getAnimationLength");
    const String& name = args.getString();
    float length = 0.0f;
    if (c) {
        const int animation = animationByName(*c, text(name));
        // A non-negative index can only come from a model with a skeleton, so the model pointer
        // needs no second test here.
        const CSkeletalAnimation* a =
            animation >= 0 ? c->getDFMInstancePtr()->getAnimationPtr(animation) : nullptr;
        // Time runs between frames, so there is one interval fewer than frames: 31 frames at 30
        // fps last 30 / 30 = 1 second, and a single frame lasts 0.
        if (a && a->fps > 0.0f) length = static_cast<float>(a->frameCount - 1) / a->fps;
    }
    VeskaArgs::setFloat(result, length);
}

// The name is passed on unresolved; the character's own startSyncingAnimation looks after it and
// fills the error text that is raised when it returns false.
void CCharacter_startSyncingAnimation_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "startSyncingAnimation");
    CCharacter* host = args.getReference<CCharacter>();
    const String& name = args.getString();
    if (!c) return;
    // characterOf covers only the object of the call, so a null host needs its own test and
    // exception.
    if (!host) return raise("CCharacter::startSyncingAnimation - called on a NULL object");
    FastString error;
    if (!c->startSyncingAnimation(host, text(name), error)) raise(text(error));
}

void CCharacter_stopSyncingAnimation_proxy(void* block) {
    VeskaArgs args(block);
    if (CCharacter* c = characterOf(args, "stopSyncingAnimation")) c->stopSyncingAnimation();
}

// Places the character where the host's animation has its "sync" tag at the start, facing as the
// tag does. Nothing moves unless the host, the animation and the tag are all found.
void CCharacter_warpToStartPosAndOrientForSyncing_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "warpToStartPosAndOrientForSyncing");
    CCharacter* host = args.getReference<CCharacter>();
    const String& name = args.getString();
    if (!c) return;
    if (!host) return raise("CCharacter::warpToStartPosAndOrientForSyncing - called on a NULL object");
    // The animation is looked up in the host's skeleton, not in that of the character being moved,
    // because the tag is read from the host's model.
    const int animation = animationByName(*host, text(name));
    if (animation < 0) return raise("CCharacter::warpToStartPosAndOrientForSyncing: animation not found");
    CXForm tagToBody;
    if (!host->getDFMInstancePtr()->getTagToBodyMatrixForAnimation("sync", &tagToBody, animation, 0.0f, 0))
        return raise("CCharacter::warpToStartPosAndOrientForSyncing: tag sync not found");
    // The transforms apply from left to right: tag to host body, then host body to world. Swapping
    // the factors would give a different place and heading.
    const CXForm world = tagToBody * host->getBodyToWorldMatrix();
    CMatrix rotation;
    world.extractDirMatrix_L2P(&rotation);
    c->warpTo(world.extractPos_L2P(), rotation);
}

// Shared body of beginWalkTo and queueWalkTo, which differ only in whether the orders already
// queued are cleared first. A null info is ignored without an exception.
void walkOrder(void* block, const char* method, bool clearFirst) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, method);
    SScriptWalkInfo* info = args.getReference<SScriptWalkInfo>();
    if (c && info) c->queueScriptWalkInfo(*info, clearFirst);
}

void CCharacter_beginWalkTo_proxy(void* block) {
    walkOrder(block, "beginWalkTo", true);
}

void CCharacter_queueWalkTo_proxy(void* block) {
    walkOrder(block, "queueWalkTo", false);
}

// Takes the same SScriptWalkInfo as the walk orders but hands it to the spline follower; the extra
// flag is read even when the info is null, and then has no effect.
void CCharacter_setFollowSplineInfo_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setFollowSplineInfo");
    SScriptWalkInfo* info = args.getReference<SScriptWalkInfo>();
    const bool shouldWalk = args.getBool();
    if (c && info) c->setFollowSplineInfo(*info, shouldWalk);
}

// A null target is ignored, so the earlier look-at target stays in place and this call can't be
// used to clear it.
void CCharacter_lookAt_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "lookAt");
    CActor* target = args.getReference<CActor>();
    if (c && target) c->scriptLookAtTarget = target;
}

// Fetches the object directly instead of through characterOf because its exceptions have their own
// wording.
void CCharacter_canSeeActor_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCharacter* c = args.object<CCharacter>();
    CActor* actor = args.getReference<CActor>();
    // The answer is set to 0 before the checks, so the paths that raise an exception still leave a
    // defined result in the block.
    VeskaArgs::setInt(result, 0);
    if (!c) return raise("CCharacter::canSeeActor: called on NULL ptr");
    if (!actor) return raise("CCharacter::canSeeActor: actorToSee is NULL");
    VeskaArgs::setInt(result, c->canSeeActor(actor, 360.0f) ? 1 : 0);
}

// The condition groups as (c && playing) ? 1 : 0, so a null character answers 0. The prototype
// declares an int, hence setInt and not setBool.
void CCharacter_isPlayingTurnAni_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCharacter* c = characterOf(args, "isPlayingTurnAni");
    VeskaArgs::setInt(result, c && c->isPlayingTurnAni() ? 1 : 0);
}

// Returns the length reported by the character's startTalking. A tag without a dialog entry starts
// nothing and answers 0, with no exception.
void CCharacter_startTalking_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCharacter* c = characterOf(args, "startTalking");
    const String& tag = args.getString();
    float length = 0.0f;
    if (c)
        if (const CDialogDatabaseEntry* entry = VeskaVirtualMachine::findDialogEntryByTag(text(tag)))
            length = c->startTalking(*entry);
    VeskaArgs::setFloat(result, length);
}

void CCharacter_isTalking_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCharacter* c = characterOf(args, "isTalking");
    // Speech counts as running while talkTime is above zero; no separate flag is consulted.
    VeskaArgs::setBool(result, c && c->talkTime > 0.0f);
}

void CCharacter_stopTalking_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "stopTalking");
    args.getBool(); // the speech stops at once either way
    if (c) c->shutUpNow();
}

// The field holds a number, so the bool is stored as 1 or 0.
void CCharacter_setInvulnerableFlag_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setInvulnerableFlag");
    const bool flag = args.getBool();
    if (c) c->invulnerableFlag = flag ? 1 : 0;
}

// Writes hitPoints directly instead of going through setHitPoints, so whatever that method does
// besides storing is not triggered here.
void CCharacter_restoreHitPointsToMax_proxy(void* block) {
    VeskaArgs args(block);
    if (CCharacter* c = characterOf(args, "restoreHitPointsToMax")) c->hitPoints = c->maxHitPoints;
}

// A method answering a float computed from the character.
void floatResult(void* block, const char* method, float (*get)(CCharacter&)) {
    // The getter is a plain function pointer, so only lambdas without captures can be passed. It
    // is not called for a null character, whose answer is 0.
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCharacter* c = characterOf(args, method);
    VeskaArgs::setFloat(result, c ? get(*c) : 0.0f);
}

void CCharacter_getHitPoints_proxy(void* block) {
    floatResult(block, "getHitPoints", [](CCharacter& c) { return c.hitPoints; });
}

void CCharacter_getMaxHitPoints_proxy(void* block) {
    floatResult(block, "getMaxHitPoints", [](CCharacter& c) { return c.maxHitPoints; });
}

// The result is a fraction, not a number out of a hundred: 50 hit points of 200 give 0.25. The
// maximum has to be non-zero for the quotient to mean anything.
void CCharacter_getHitPointsPct_proxy(void* block) {
    floatResult(block, "getHitPointsPct", [](CCharacter& c) { return c.hitPoints / c.maxHitPoints; });
}

void CCharacter_setHitPoints_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setHitPoints");
    const float value = args.getFloat();
    if (c) c->setHitPoints(value);
}

// Only the maximum changes and the current hit points are not rescaled: at 50 of 100, raising the
// maximum to 200 makes getHitPointsPct answer 0.25 instead of 0.5.
void CCharacter_setMaxHitPoints_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setMaxHitPoints");
    const float value = args.getFloat();
    if (c) c->maxHitPoints = value;
}

void CCharacter_isDead_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CCharacter* c = characterOf(args, "isDead");
    // Any dead state above zero counts as dead.
    VeskaArgs::setBool(result, c && c->getDeadState() > 0);
}

// Keeps the address of a script function in the character's deathEvent. By the prototype that
// function takes the character as its one parameter.
void CCharacter_setDeathEvent_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setDeathEvent");
    const uint32_t function = args.getFunction();
    if (c) c->deathEvent.setFunctionAddress(function);
}

void CCharacter_pickup_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "pickup");
    CActor* object = args.getReference<CActor>();
    // Scripts can't choose the hand: the object goes to hand 0.
    if (c) c->pickupObjectNow(0, object, nullptr);
}

// Renames the character, but only while a game exists, since the game is what makes the name
// unique among the actors.
void CCharacter_setNewSpawnName_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setNewSpawnName");
    const String& newName = args.getString();
    if (!c || !gGameBase) return;
    // The name is built in a separate buffer of the same size as the field, then copied with a
    // bound that also guarantees the terminating zero.
    char unique[sizeof c->name];
    gGameBase->makeUniqueActorName(unique, text(newName));
    std::snprintf(c->name, sizeof c->name, "%s", unique);
}

void CCharacter_setSimEnable_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setSimEnable");
    const int flag = args.getInt();
    // Any non-zero flag selects motor-driven physics; zero makes the character kinematic.
    if (c) c->setPhysicsMode(flag ? CCharacter::ePhysicsModeMotors : CCharacter::ePhysicsModeKinematic);
}

// The AI's setters and commands: a character without a controller ignores them.

// Stores the float argument in one of the controller's ranges.
void aiFloat(void* block, const char* method, float CAiControllerBase::*field) {
    // The pointer to member lets one body serve all the float setters. The value is read before
    // the controller test, and a character without a controller drops it.
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, method);
    const float value = args.getFloat();
    if (c && c->aiController) c->aiController->*field = value;
}

void CCharacter_setSightRange_proxy(void* block) {
    aiFloat(block, "setSightRange", &CAiControllerBase::sightRange);
}
void CCharacter_setAwareRange_proxy(void* block) {
    aiFloat(block, "setAwareRange", &CAiControllerBase::awareRange);
}
void CCharacter_setAggressiveRange_proxy(void* block) {
    aiFloat(block, "setAggressiveRange", &CAiControllerBase::aggressiveRange);
}
void CCharacter_setAwareTime_proxy(void* block) {
    aiFloat(block, "setAwareTime", &CAiControllerBase::awareTime);
}
void CCharacter_setHorConstraint_proxy(void* block) {
    aiFloat(block, "setHorConstraint", &CAiControllerBase::horConstraint);
}
void CCharacter_setVertConstraintMin_proxy(void* block) {
    aiFloat(block, "setVertConstraintMin", &CAiControllerBase::vertConstraintMin);
}
void CCharacter_setVertConstraintMax_proxy(void* block) {
    aiFloat(block, "setVertConstraintMax", &CAiControllerBase::vertConstraintMax);
}

// False sets the running state whatever the state was before; the state held before freezing is
// not remembered.
void CCharacter_freezeAI_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "freezeAI");
    const bool flag = args.getBool();
    if (c && c->aiController) c->aiController->setAIState(flag ? eAiStateFrozen : eAiStateRunning, 0.0f);
}

void CCharacter_setScriptAiControl_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setScriptAiControl");
    const bool flag = args.getBool();
    if (c && c->aiController) c->aiController->scriptControl = flag;
}

// A plain SCommand is enough because idling needs no parameters beyond its type.
void CCharacter_setCommandIdle_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setCommandIdle");
    if (!c || !c->aiController) return;
    SCommand command;
    command.type = eGoalIdle;
    c->aiController->setCommand(command);
}

// Turns the script's walk info into a controller command. Unlike beginWalkTo it bypasses the
// character's script walk queue, so it needs a controller and does nothing without one.
void CCharacter_setCommandGoToPoint_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setCommandGoToPoint");
    SScriptWalkInfo* info = args.getReference<SScriptWalkInfo>();
    const int posture = args.getInt();
    if (!c || !c->aiController || !info) return;
    // The arrival event lives on the character, not in the command. It is replaced before
    // setCommand, so it is in place by the time the controller receives the order.
    c->reachedRallyPointEvent.setFunctionAddress(info->eventFunction);
    SCommandGoToPoint command;
    command.type = eGoalGoToPoint;
    // The cast needs no mapping table because initCharacterScriptTypes exports the script's
    // posture values from these same C++ constants.
    command.posture = static_cast<ECommandPosture>(posture);
    // The destination actor is asked for through liveDestActor instead of being read from the
    // field, while the other values are copied as they stand.
    command.destActor = info->liveDestActor();
    command.dest = info->wDest;
    command.orient = info->orient;
    command.atDestTol = info->atDestTol;
    command.runDistTol = info->runDistTol;
    command.facingTol = info->facingTol;
    c->aiController->setCommand(command);
}

// The seven arguments must be read in the order of the prototype, and all of them are read before
// the early return.
void CCharacter_setCommandFollowActor_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "setCommandFollowActor");
    CActor* actor = args.getReference<CActor>();
    const int posture = args.getInt();
    const float xOffset = args.getFloat();
    const float zOffset = args.getFloat();
    const int run = args.getInt();
    const int canAttack = args.getInt();
    const int squad = args.getInt();
    if (!c || !c->aiController) return;
    SCommandFollowActor command;
    command.type = eGoalFollowActor;
    command.actorToFollow = actor;
    command.posture = static_cast<ECommandPosture>(posture);
    command.xOffset = xOffset;
    command.zOffset = zOffset;
    // Only exactly 1 switches running on; any other value, such as 2, counts as no. The attack
    // argument follows the same rule.
    command.run = run == 1;
    command.mayAttack = canAttack == 1 ? 1 : 0;
    command.squad = squad;
    c->aiController->setCommand(command);
}

void CCharacter_clearCommand_proxy(void* block) {
    VeskaArgs args(block);
    CCharacter* c = characterOf(args, "clearCommand");
    if (c && c->aiController) c->aiController->clearCommand(true);
}

// Generates a proxy for a method that scripts may call without effect. The arguments are left
// unread, but a null object still raises the exception, named after the method by the # operator.
#define NO_EFFECT(method)                                                                                    \
    void CCharacter_##method##_proxy(void* block) {                                                          \
        VeskaArgs args(block);                                                                               \
        characterOf(args, #method);                                                                          \
    }
// Each name here must match an entry of the table in initClass_IMPL, which refers to the generated
// CCharacter_..._proxy function.
NO_EFFECT(setVictim)
NO_EFFECT(setVictimDisable)
NO_EFFECT(setVictimDefault)
NO_EFFECT(setFollowActor)
NO_EFFECT(clearFollowActor)
NO_EFFECT(startControllingActor)
NO_EFFECT(stopControllingActor)
#undef NO_EFFECT

void SScriptWalkInfo_constructor_proxy(void* block) {
    // Runs when a script creates a walk info; reset puts the fields into their starting state
    // before the script fills in the ones it wants.
    VeskaArgs args(block);
    if (SScriptWalkInfo* info = args.object<SScriptWalkInfo>()) info->reset();
}

} // namespace

// Makes the proxies callable from scripts. A new method needs both a proxy above and a row in this
// table.
void CCharacter::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    // The prototype is the contract for its proxy: types and order must agree with the getters
    // called there, and the return type with setInt, setBool or setFloat. A default such as "=
    // false" lives only in the prototype; the proxy reads the argument regardless.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kMethods[] = {
        {"void setScriptAnimationControl(bool flag)", CCharacter_setScriptAnimationControl_proxy},
        {"void setAnimation(String animationName, bool useSkelFileExit = false)",
         CCharacter_setAnimation_proxy},
        {"void setDefaultAnimation()", CCharacter_setDefaultAnimation_proxy},
        {"float getAnimationLength(String animationName)", CCharacter_getAnimationLength_proxy},
        {"void startSyncingAnimation(@CCharacter host, String animationName)",
         CCharacter_startSyncingAnimation_proxy},
        {"void stopSyncingAnimation()", CCharacter_stopSyncingAnimation_proxy},
        {"void warpToStartPosAndOrientForSyncing(@CCharacter host, String animationName)",
         CCharacter_warpToStartPosAndOrientForSyncing_proxy},
        {"void beginWalkTo(@SScriptWalkInfo info)", CCharacter_beginWalkTo_proxy},
        {"void queueWalkTo(@SScriptWalkInfo info)", CCharacter_queueWalkTo_proxy},
        {"void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)",
         CCharacter_setFollowSplineInfo_proxy},
        {"void lookAt(@CActor target)", CCharacter_lookAt_proxy},
        {"int canSeeActor(@CActor actorToSee)", CCharacter_canSeeActor_proxy},
        {"int isPlayingTurnAni()", CCharacter_isPlayingTurnAni_proxy},
        {"float startTalking(String dbEntryTag)", CCharacter_startTalking_proxy},
        {"bool isTalking()", CCharacter_isTalking_proxy},
        {"void stopTalking(bool now)", CCharacter_stopTalking_proxy},
        {"void setVictim(@CActor victim)", CCharacter_setVictim_proxy},
        {"void setVictimDisable()", CCharacter_setVictimDisable_proxy},
        {"void setVictimDefault()", CCharacter_setVictimDefault_proxy},
        {"void setInvulnerableFlag(bool flag)", CCharacter_setInvulnerableFlag_proxy},
        {"void restoreHitPointsToMax()", CCharacter_restoreHitPointsToMax_proxy},
        {"float getHitPoints()", CCharacter_getHitPoints_proxy},
        {"float getMaxHitPoints()", CCharacter_getMaxHitPoints_proxy},
        {"void setHitPoints(float newHitPoints)", CCharacter_setHitPoints_proxy},
        {"void setMaxHitPoints(float newHitPoints)", CCharacter_setMaxHitPoints_proxy},
        {"float getHitPointsPct()", CCharacter_getHitPointsPct_proxy},
        {"bool isDead()", CCharacter_isDead_proxy},
        {"void setDeathEvent((void(@CCharacter)) eventFunction)", CCharacter_setDeathEvent_proxy},
        {"void pickup(@CActor object)", CCharacter_pickup_proxy},
        {"void setFollowActor(@CActor actor)", CCharacter_setFollowActor_proxy},
        {"void clearFollowActor()", CCharacter_clearFollowActor_proxy},
        {"void setNewSpawnName(String newName)", CCharacter_setNewSpawnName_proxy},
        {"void startControllingActor(@CActor actorToControl)", CCharacter_startControllingActor_proxy},
        {"void stopControllingActor()", CCharacter_stopControllingActor_proxy},
        {"void setSimEnable(int flag)", CCharacter_setSimEnable_proxy},
        {"void setSightRange(float newVal)", CCharacter_setSightRange_proxy},
        {"void setAwareRange(float newVal)", CCharacter_setAwareRange_proxy},
        {"void setAggressiveRange(float newVal)", CCharacter_setAggressiveRange_proxy},
        {"void setAwareTime(float newVal)", CCharacter_setAwareTime_proxy},
        {"void setHorConstraint(float newVal)", CCharacter_setHorConstraint_proxy},
        {"void setVertConstraintMin(float newVal)", CCharacter_setVertConstraintMin_proxy},
        {"void setVertConstraintMax(float newVal)", CCharacter_setVertConstraintMax_proxy},
        {"void freezeAI(bool flag)", CCharacter_freezeAI_proxy},
        {"void setScriptAiControl(bool flag)", CCharacter_setScriptAiControl_proxy},
        {"void setCommandIdle()", CCharacter_setCommandIdle_proxy},
        {"void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)",
         CCharacter_setCommandGoToPoint_proxy},
        {"void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float "
         "zOffset, int run, int canAttack, int squad)",
         CCharacter_setCommandFollowActor_proxy},
        {"void clearCommand()", CCharacter_clearCommand_proxy},
    };
    for (const auto& m : kMethods) VM::exportNativeFunction("CCharacter", m.prototype, m.proxy);
}

// Describes the native types to the script machine. The order matters where one declaration names
// another, and a class is exported before its members are added.
void initCharacterScriptTypes() {
    using VM = VeskaVirtualMachine;
    // The event type of SScriptWalkInfo below mentions CCharacter, so that name has to be known
    // first.
    VM::forwardDeclareClass("CCharacter");
    // The size comes from the C++ struct, so script objects have room for the native layout that
    // the proxies read directly.
    VM::exportClass("SScriptWalkInfo", nullptr, sizeof(SScriptWalkInfo));
    VM::exportNativeFunction("SScriptWalkInfo", "void constructor()", SScriptWalkInfo_constructor_proxy);
    // Offsets come from offsetof, so fields may be reordered in C++ without touching these lines,
    // but a change of type has to be repeated in the declaration string.
    VM::exportMemberVariable("SScriptWalkInfo", "Vector wDest", offsetof(SScriptWalkInfo, wDest));
    VM::exportMemberVariable("SScriptWalkInfo", "Vector orient", offsetof(SScriptWalkInfo, orient));
    VM::exportMemberVariable("SScriptWalkInfo", "@CActor destActor", offsetof(SScriptWalkInfo, destActor));
    VM::exportMemberVariable("SScriptWalkInfo", "float atDestTol", offsetof(SScriptWalkInfo, atDestTol));
    VM::exportMemberVariable("SScriptWalkInfo", "float runDistTol", offsetof(SScriptWalkInfo, runDistTol));
    VM::exportMemberVariable("SScriptWalkInfo", "float facingTol", offsetof(SScriptWalkInfo, facingTol));
    // This callback takes a String besides the character, so a function written for setDeathEvent
    // doesn't fit here.
    VM::exportMemberVariable("SScriptWalkInfo", "(void(@CCharacter,String)) eventFunction",
                             offsetof(SScriptWalkInfo, eventFunction));
    VM::exportMemberVariable("SScriptWalkInfo", "bool cancelScriptControl",
                             offsetof(SScriptWalkInfo, cancelScriptControl));
    VM::exportEnum("EInvSlot");
    VM::exportEnumValue("EInvSlot", "HAND_RIGHT", HAND_RIGHT);
    VM::exportEnumValue("EInvSlot", "HAND_LEFT", HAND_LEFT);
    VM::forwardDeclareClass("CWayPoint");
    // The command prototypes in initClass_IMPL name this enum, so its spelling there and here must
    // stay the same.
    VM::exportEnum("ECommandPosture");
    VM::exportEnumValue("ECommandPosture", "eCommandPostureStand", eCommandPostureStand);
    VM::exportEnumValue("ECommandPosture", "eCommandPostureCrouch", eCommandPostureCrouch);
    VM::exportEnumValue("ECommandPosture", "eCommandPostureProne", eCommandPostureProne);
}
