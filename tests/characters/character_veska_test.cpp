// What scripts reach of a character: every method of "CCharacter" on a null
// object, the AI's setters and commands passed on to the controller (and
// ignored without one), and the methods' effects on the character.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/addr32.h"
#include "entity/veska.h"
#include "tests/support/test_character.h"
#include "tests/support/veska_assembler.h"

namespace characters_character_veska_test {
namespace {

using VM = VeskaVirtualMachine;
using testsupport::CTestCharacter;

// A method's native name: "<result> CCharacter::<name>{@CCharacter}(<arguments>)".
std::string method(const char* result, const char* name, const char* arguments = "") {
    // Puts the signature together exactly as the lookup string needs it, with one space after the
    // result type and none between arguments. For example, method("float", "getHitPoints") gives
    // "float CCharacter::getHitPoints{@CCharacter}()". The argument text is copied in unchanged,
    // so a stray space or a changed type name there gives a different name.
    return std::string(result) + " CCharacter::" + name + "{@CCharacter}(" + arguments + ")";
}

// Fixture that drives the script methods through their exported names instead of calling them in
// C++. call() packs the words, runs the export and leaves the outcome in lastError and lastResult,
// which the next call() overwrites, so check them right after the call they belong to.
class CharacterScriptTest : public VeskaTestVM {
protected:
    // The base fixture goes first, then the classes from the root down, because each exportClass
    // names its parent by string. The script types and the CCharacter methods follow once the
    // class names in their signatures have been exported.
    void SetUp() override {
        VeskaTestVM::SetUp();
        VM::exportClass("CEntity", nullptr, -1);
        VM::exportClass("CActorBase", "CEntity", -1);
        VM::exportClass("CActor", "CActorBase", -1);
        VM::exportClass("CCharacter", "CActor", -1);
        initCharacterScriptTypes();
        CCharacter::initClass_IMPL();
        // The exception code is static and so shared between tests. Clearing it here keeps a raise
        // in an earlier test from showing up in this one.
        VM::nativeFunctionExceptionCode = 0;
    }
    void TearDown() override {
        VM::nativeFunctionExceptionCode = 0;
        VeskaTestVM::TearDown();
    }

    // Calls a method of the character with the argument words after the object.
    EProcessTickResult call(const std::string& name, CCharacter* c, std::initializer_list<uint32_t> words,
                            bool hasResult = false) {
        // The block is an optional result slot, then the object, then the arguments, one 32-bit
        // word each. There is room for 14 argument words with a result and 15 without, and nothing
        // checks the count. The longest call here, setCommandFollowActor, passes seven. Starting
        // from zero also means a result narrower than a word leaves clean upper bytes.
        uint32_t block[16] = {};
        int at = hasResult ? 1 : 0;
        block[at++] = toAddr32(c);
        for (uint32_t w : words) block[at++] = w;
        FastString error;
        const EProcessTickResult r = callVeskaExport(name.c_str(), block, error);
        // The text is copied into a std::string because the FastString ends with this function.
        lastError = error.c_str();
        // Word 0 is the result only when hasResult was set. Otherwise that slot was filled with
        // the object's address, so lastResult says nothing about the method.
        lastResult = block[0];
        return r;
    }
    // Reads the result word as float bits. A numeric conversion would be wrong: 0.25f comes back
    // as the word 0x3E800000, not as 0.
    float floatResult() const {
        float f;
        std::memcpy(&f, &lastResult, 4);
        return f;
    }
    // The reverse of floatResult(): it passes the float's bits, so 80.0f travels as 0x42A00000.
    // Handing a float straight to the word list would convert its value instead.
    static uint32_t word(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }

    std::string lastError;
    uint32_t lastResult = 0;
};

// Every method, its native name and the text it raises on a null object.
const struct {
    std::string name;
    // Method name as it appears in the raised text, or nullptr for canSeeActor, whose message is
    // worded differently from the others.
    const char* text;
} kMethods[] = {
    {method("void", "setScriptAnimationControl", "bool"), "setScriptAnimationControl"},
    {method("void", "setAnimation", "String,bool"), "setAnimation"},
    {method("void", "setDefaultAnimation"), "setDefaultAnimation"},
    {method("float", "getAnimationLength", "String"), "getAnimationLength"},
    {method("void", "startSyncingAnimation", "@CCharacter,String"), "startSyncingAnimation"},
    {method("void", "stopSyncingAnimation"), "stopSyncingAnimation"},
    {method("void", "warpToStartPosAndOrientForSyncing", "@CCharacter,String"),
     "warpToStartPosAndOrientForSyncing"},
    {method("void", "beginWalkTo", "@SScriptWalkInfo"), "beginWalkTo"},
    {method("void", "queueWalkTo", "@SScriptWalkInfo"), "queueWalkTo"},
    {method("void", "setFollowSplineInfo", "@SScriptWalkInfo,bool"), "setFollowSplineInfo"},
    {method("void", "lookAt", "@CActor"), "lookAt"},
    {method("int", "canSeeActor", "@CActor"), nullptr},
    {method("int", "isPlayingTurnAni"), "isPlayingTurnAni"},
    {method("float", "startTalking", "String"), "startTalking"},
    {method("bool", "isTalking"), "isTalking"},
    {method("void", "stopTalking", "bool"), "stopTalking"},
    {method("void", "setVictim", "@CActor"), "setVictim"},
    {method("void", "setVictimDisable"), "setVictimDisable"},
    {method("void", "setVictimDefault"), "setVictimDefault"},
    {method("void", "setInvulnerableFlag", "bool"), "setInvulnerableFlag"},
    {method("void", "restoreHitPointsToMax"), "restoreHitPointsToMax"},
    {method("float", "getHitPoints"), "getHitPoints"},
    {method("float", "getMaxHitPoints"), "getMaxHitPoints"},
    {method("void", "setHitPoints", "float"), "setHitPoints"},
    {method("void", "setMaxHitPoints", "float"), "setMaxHitPoints"},
    {method("float", "getHitPointsPct"), "getHitPointsPct"},
    {method("bool", "isDead"), "isDead"},
    {method("void", "setDeathEvent", "(void(@CCharacter))"), "setDeathEvent"},
    {method("void", "pickup", "@CActor"), "pickup"},
    {method("void", "setFollowActor", "@CActor"), "setFollowActor"},
    {method("void", "clearFollowActor"), "clearFollowActor"},
    {method("void", "setNewSpawnName", "String"), "setNewSpawnName"},
    {method("void", "startControllingActor", "@CActor"), "startControllingActor"},
    {method("void", "stopControllingActor"), "stopControllingActor"},
    {method("void", "setSimEnable", "int"), "setSimEnable"},
    {method("void", "setSightRange", "float"), "setSightRange"},
    {method("void", "setAwareRange", "float"), "setAwareRange"},
    {method("void", "setAggressiveRange", "float"), "setAggressiveRange"},
    {method("void", "setAwareTime", "float"), "setAwareTime"},
    {method("void", "setHorConstraint", "float"), "setHorConstraint"},
    {method("void", "setVertConstraintMin", "float"), "setVertConstraintMin"},
    {method("void", "setVertConstraintMax", "float"), "setVertConstraintMax"},
    {method("void", "freezeAI", "bool"), "freezeAI"},
    {method("void", "setScriptAiControl", "bool"), "setScriptAiControl"},
    {method("void", "setCommandIdle"), "setCommandIdle"},
    {method("void", "setCommandGoToPoint", "@SScriptWalkInfo,ECommandPosture"), "setCommandGoToPoint"},
    {method("void", "setCommandFollowActor", "@CActor,ECommandPosture,float,float,int,int,int"),
     "setCommandFollowActor"},
    {method("void", "clearCommand"), "clearCommand"},
};

TEST_F(CharacterScriptTest, EveryMethodOnANullObjectRaisesItsText) {
    // Guards the table's size, so that a row added or dropped by accident is noticed. Change the
    // number together with the table.
    EXPECT_EQ(std::size(kMethods), 48u);
    for (const auto& m : kMethods) {
        uint8_t block[64] = {}; // the object word is zero wherever it lies
        FastString error;
        EXPECT_EQ(callVeskaExport(m.name.c_str(), block, error), eProcessTickNativeException) << m.name;
        // A row with text "lookAt" expects "CCharacter::lookAt - called on a NULL object". The
        // nullptr row takes the fixed canSeeActor sentence, with a colon and "ptr".
        const std::string expected = m.text
                                         ? std::string("CCharacter::") + m.text + " - called on a NULL object"
                                         : std::string("CCharacter::canSeeActor: called on NULL ptr");
        EXPECT_EQ(std::string(error.c_str()), expected) << m.name;
        // Each pass raises on purpose, so the code has to be cleared before the next method is
        // called.
        VM::nativeFunctionExceptionCode = 0;
    }
}

TEST_F(CharacterScriptTest, NullArgumentsRaiseTheirOwnTexts) {
    CTestCharacter c;
    // The object is valid here and only the argument is zero, so the block reads {0, &c, 0}:
    // result slot, object, actor. The message names the argument, unlike the one for a null
    // object.
    EXPECT_EQ(call(method("int", "canSeeActor", "@CActor"), &c, {0}, true), eProcessTickNativeException);
    EXPECT_EQ(lastError, "CCharacter::canSeeActor: actorToSee is NULL");
    VM::nativeFunctionExceptionCode = 0;
    for (const char* name : {"startSyncingAnimation", "warpToStartPosAndOrientForSyncing"}) {
        // Both argument words are zero, the other character and the string. These two methods
        // report a null other character with the same text as a null object, so the message alone
        // does not tell which of them was null.
        EXPECT_EQ(call(method("void", name, "@CCharacter,String"), &c, {0, 0}), eProcessTickNativeException);
        EXPECT_EQ(lastError, std::string("CCharacter::") + name + " - called on a NULL object");
        VM::nativeFunctionExceptionCode = 0;
    }
}

TEST_F(CharacterScriptTest, TheAiMethodsReachTheController) {
    CTestCharacter c;
    CAiControllerBase ai(&c);
    // The controller is attached by hand, as a raw pointer to a local, and has to be detached
    // again before the test ends.
    c.aiController = &ai;
    ai.setup();
    ai.slamToIdleGoal();

    const struct {
        const char* name;
        // A pointer to member lets one loop read the matching field for each setter, and lets the
        // inner loop compare fields by identity.
        float CAiControllerBase::*field;
    } setters[] = {
        {"setSightRange", &CAiControllerBase::sightRange},
        {"setAwareRange", &CAiControllerBase::awareRange},
        {"setAggressiveRange", &CAiControllerBase::aggressiveRange},
        {"setAwareTime", &CAiControllerBase::awareTime},
        {"setHorConstraint", &CAiControllerBase::horConstraint},
        {"setVertConstraintMin", &CAiControllerBase::vertConstraintMin},
        {"setVertConstraintMax", &CAiControllerBase::vertConstraintMax},
    };
    // Each setter gets its own value, 101 to 107. When setAwareRange writes 102, sightRange still
    // holds 101, so a match in another field can only mean a stray write. This relies on no field
    // starting out with one of these values.
    float value = 101.0f;
    for (const auto& s : setters) {
        EXPECT_EQ(call(method("void", s.name, "float"), &c, {word(value)}), 0) << s.name;
        EXPECT_EQ(ai.*s.field, value) << s.name;
        // Each setter writes its own field only.
        for (const auto& other : setters) {
            if (other.field == s.field) continue;
            EXPECT_NE(ai.*other.field, value) << s.name << " wrote " << other.name;
        }
        value += 1.0f;
    }

    call(method("void", "freezeAI", "bool"), &c, {1});
    EXPECT_EQ(ai.aiState, eAiStateFrozen);
    call(method("void", "freezeAI", "bool"), &c, {0});
    EXPECT_EQ(ai.aiState, eAiStateRunning);
    call(method("void", "setScriptAiControl", "bool"), &c, {1});
    EXPECT_TRUE(ai.scriptControl);
    call(method("void", "setScriptAiControl", "bool"), &c, {0});
    EXPECT_FALSE(ai.scriptControl);

    // Go to a point: the walk info's destination and tolerances go to the goal,
    // its event function becomes the first rally-point event.
    SScriptWalkInfo info;
    info.reset();
    info.wDest = CVector(10.0f, 0.0f, 5.0f);
    info.orient = CEulerAngles(0.0f, 1.5f, 0.0f);
    info.atDestTol = 2.0f;
    info.runDistTol = 7.0f;
    // Scripts give this angle in degrees and the goal keeps radians: 90 * 0.0174533 is about
    // 1.5708. The check below therefore allows for rounding, while the plainly copied fields are
    // compared exactly.
    info.facingTol = 90.0f;
    info.eventFunction = 0x100; // a script function's address
    // The walk info travels as an address and the posture as a plain word, so info has to stay
    // alive during the call.
    call(method("void", "setCommandGoToPoint", "@SScriptWalkInfo,ECommandPosture"), &c,
         {toAddr32(&info), eCommandPostureCrouch});
    auto* go = static_cast<CGoToPointGoal*>(ai.getCurrentGoal(eGoalGoToPoint));
    // An ASSERT, not an EXPECT, because the lines below dereference the goal. The pointer is null
    // if the command did not make this goal the current one.
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(ai.goalList.activation, eGoalActivationCode);
    EXPECT_EQ(go->dest.x, 10.0f);
    EXPECT_EQ(go->dest.z, 5.0f);
    EXPECT_EQ(go->orient.heading, 1.5f);
    EXPECT_EQ(go->atDestTol, 2.0f);
    EXPECT_EQ(go->runDistTol, 7.0f);
    EXPECT_FLOAT_EQ(go->facingTol, 90.0f * 0.0174533f);
    EXPECT_EQ(go->posture, eCommandPostureCrouch);
    EXPECT_EQ(c.reachedRallyPointEvent.getKind(), CEventBase::eEventScript);

    // clearCommand forces the idle goal even over a command.
    call(method("void", "clearCommand"), &c, {});
    EXPECT_NE(ai.getCurrentGoal(eGoalIdle), nullptr);

    // Follow an actor: run and can-attack are true only for 1.
    CTestCharacter leader;
    // The offsets differ in size and sign, so swapping x and z on the way to the goal would fail
    // the checks.
    const float x = 3.0f, z = -2.0f;
    call(method("void", "setCommandFollowActor", "@CActor,ECommandPosture,float,float,int,int,int"), &c,
         {toAddr32(&leader), eCommandPostureProne, word(x), word(z), 2, 1, 4});
    auto* follow = static_cast<CFollowActorGoal*>(ai.getCurrentGoal(eGoalFollowActor));
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->actorToFollow, &leader);
    EXPECT_EQ(follow->xOffset, 3.0f);
    EXPECT_EQ(follow->zOffset, -2.0f);
    EXPECT_FALSE(follow->run);
    EXPECT_EQ(follow->posture, eCommandPostureProne);
    call(method("void", "setCommandFollowActor", "@CActor,ECommandPosture,float,float,int,int,int"), &c,
         {toAddr32(&leader), eCommandPostureStand, word(x), word(z), 1, 0, 0xFFFFFFFFu});
    // The goal is not fetched again: the second command has to update the same goal object, now
    // with a run word of 1. The last argument, 0xFFFFFFFF, is -1 as an int.
    EXPECT_TRUE(follow->run);

    call(method("void", "setCommandIdle"), &c, {});
    EXPECT_NE(ai.getCurrentGoal(eGoalIdle), nullptr);
    // ai is declared after c and so is destroyed first. Without this line c would still point at
    // the dead controller during its own destruction.
    c.aiController = nullptr;
}

TEST_F(CharacterScriptTest, WithoutAControllerTheAiMethodsDoNothing) {
    CTestCharacter c;
    SScriptWalkInfo info;
    info.reset();
    // Set so that the check at the end means something: with a controller, this same value makes
    // the rally-point event a script event.
    info.eventFunction = 0x100;
    // A result of 0 shows that the missing controller is ignored quietly, not raised as a native
    // exception.
    EXPECT_EQ(call(method("void", "setSightRange", "float"), &c, {word(5.0f)}), 0);
    EXPECT_EQ(call(method("void", "freezeAI", "bool"), &c, {1}), 0);
    EXPECT_EQ(call(method("void", "setCommandGoToPoint", "@SScriptWalkInfo,ECommandPosture"), &c,
                   {toAddr32(&info), 0}),
              0);
    EXPECT_EQ(call(method("void", "clearCommand"), &c, {}), 0);
    // Not even the rally-point event is bound.
    EXPECT_NE(c.reachedRallyPointEvent.getKind(), CEventBase::eEventScript);
}

TEST_F(CharacterScriptTest, MethodsActOnTheCharacter) {
    CTestCharacter c;
    // setSimEnable: any non-zero flag drives the body by motors.
    call(method("void", "setSimEnable", "int"), &c, {0});
    EXPECT_EQ(c.physicsMode, CCharacter::ePhysicsModeKinematic);
    call(method("void", "setSimEnable", "int"), &c, {5});
    EXPECT_EQ(c.physicsMode, CCharacter::ePhysicsModeMotors);

    // The maximum comes first because the percentage and the restore below depend on it. Setting
    // -3 is clamped to 0, then 20 of 80 gives 0.25, and the restore brings the points back to 80.
    call(method("void", "setMaxHitPoints", "float"), &c, {word(80.0f)});
    call(method("void", "setHitPoints", "float"), &c, {word(-3.0f)});
    EXPECT_EQ(c.hitPoints, 0.0f);
    call(method("void", "setHitPoints", "float"), &c, {word(20.0f)});
    call(method("float", "getHitPointsPct"), &c, {}, true);
    EXPECT_FLOAT_EQ(floatResult(), 0.25f);
    call(method("void", "restoreHitPointsToMax"), &c, {});
    call(method("float", "getHitPoints"), &c, {}, true);
    EXPECT_EQ(floatResult(), 80.0f);
    call(method("void", "setInvulnerableFlag", "bool"), &c, {1});
    EXPECT_EQ(c.invulnerableFlag, 1);
    // Runs after the restore, so the character has 80 hit points and must not count as dead.
    call(method("bool", "isDead"), &c, {}, true);
    EXPECT_EQ(lastResult, 0u);
    call(method("bool", "isTalking"), &c, {}, true);
    EXPECT_EQ(lastResult, 0u);
    // The talk time is set directly, so no speech has to be started. isTalking answers 0 before
    // this and 1 with 2.0 left, and stopTalking must bring the time back to 0.
    c.talkTime = 2.0f;
    call(method("bool", "isTalking"), &c, {}, true);
    EXPECT_EQ(lastResult, 1u);
    call(method("void", "stopTalking", "bool"), &c, {0});
    EXPECT_EQ(c.talkTime, 0.0f);

    // A null look-at target leaves the old one.
    CTestCharacter target;
    call(method("void", "lookAt", "@CActor"), &c, {toAddr32(&target)});
    call(method("void", "lookAt", "@CActor"), &c, {0});
    EXPECT_EQ(c.scriptLookAtTarget, &target);

    // Without a skeleton no animation is found: length 0, nothing set.
    DynamicString name;
    name = "walk";
    uint32_t block[3] = {0, toAddr32(&c), 0};
    // A String argument carries the string object's own four bytes, not its address, which is why
    // this block is built by hand. The copy runs no constructor, so name still owns the text and
    // must outlive the call.
    std::memcpy(&block[2], &name, 4);
    FastString error;
    EXPECT_EQ(callVeskaExport(method("float", "getAnimationLength", "String").c_str(), block, error), 0);
    // Comparing the raw word works because 0.0f has all bits zero.
    EXPECT_EQ(block[0], 0u);
    call(method("void", "setScriptAnimationControl", "bool"), &c, {1});
    EXPECT_TRUE(c.scriptAnimationControl);
}

} // namespace
} // namespace characters_character_veska_test
