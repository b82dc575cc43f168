// Damage records: their reset, the attack ids, the script class and
// enumerations, and the game base's attack history.

#include <gtest/gtest.h>

#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "tests/support/veska_assembler.h"

#include <cstring>

namespace entity_damage_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

TEST(DamageTest, ResetGivesAFreshGenericRecord) {
    SDamageInfo info;
    // Fills the record with a non-zero pattern, so a field that reset leaves alone shows up as
    // garbage instead of passing as zero.
    std::memset(static_cast<void*>(&info), 0x5A, sizeof(info));
    const int32_t before = static_cast<int32_t>(nextAttackId);
    info.reset();
    // Each reset draws a new attack id from the global counter, so even a blank record counts as a
    // separate attack.
    EXPECT_EQ(info.attackId, before + 1);
    EXPECT_EQ(info.damageType, eDamageGeneric);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.ammoType, eAmmoGeneric);
    EXPECT_EQ(info.strength, 0.0f);
    EXPECT_EQ(info.continuousStrength, 0.0f);
    EXPECT_EQ(info.wSourceOfDamage.z, 0.0f);
    EXPECT_EQ(info.weapon.get(), nullptr);
    EXPECT_EQ(info.whoFired.get(), nullptr);
    EXPECT_EQ(info.collision.context.part, -1);
    EXPECT_EQ(info.collision.restitution, 0.5f);
    EXPECT_FALSE(info.collision.causesDamage);
    EXPECT_FALSE(info.collision.wantsResponse);
    EXPECT_FALSE(info.flag);
}

TEST(DamageTest, AttackIdsSkipZero) {
    const uint32_t saved = nextAttackId;
    // Starts two below the 32-bit wrap. The next id is 4294967295, which reads as -1 when signed;
    // the one after would be 0 and is skipped, giving 1.
    nextAttackId = 4294967294u;
    EXPECT_EQ(SDamageInfo::getNextAttackId(), -1);
    EXPECT_EQ(SDamageInfo::getNextAttackId(), 1);
    EXPECT_EQ(nextAttackId, 1u);
    EXPECT_EQ(SDamageInfo::getNextAttackId(), 2);
    // The counter is shared by the whole process, so the value from before the test is put back.
    nextAttackId = saved;
}

TEST(DamageTest, TheAttackHistoryIsARingOf400) {
    CGameBase game;
    CActor a, b;
    game.resetActorAttackHistory();
    // The history stores pairs of actor and attack id. True means the pair is new and has been
    // recorded; the same id on another actor, or another id on the same actor, counts as new.
    EXPECT_TRUE(game.actorDamagedByAttack(&a, 7));
    EXPECT_FALSE(game.actorDamagedByAttack(&a, 7));
    EXPECT_TRUE(game.actorDamagedByAttack(&b, 7));
    EXPECT_TRUE(game.actorDamagedByAttack(&a, 8));

    // 400 distinct hits fill the ring; the 401st overwrites the oldest.
    game.resetActorAttackHistory();
    for (int id = 1; id <= 400; ++id) ASSERT_TRUE(game.actorDamagedByAttack(&a, id));
    // After 400 entries the write position has wrapped to 0, so the next new pair replaces the
    // oldest one, (a, 1).
    EXPECT_EQ(game.actorDamageHistoryPtr, 0);
    EXPECT_FALSE(game.actorDamagedByAttack(&a, 1));
    EXPECT_TRUE(game.actorDamagedByAttack(&a, 401));
    // Recording (a, 1) again takes the second place and pushes out (a, 2). The query for 3 still
    // finds its pair and writes nothing, so it does not shift the positions.
    EXPECT_TRUE(game.actorDamagedByAttack(&a, 1)); // the first pair was overwritten
    EXPECT_FALSE(game.actorDamagedByAttack(&a, 3));
    EXPECT_TRUE(game.actorDamagedByAttack(&a, 2)); // overwritten by (a, 1)

    game.resetActorAttackHistory();
    EXPECT_EQ(game.actorDamageHistoryPtr, 0);
    EXPECT_TRUE(game.actorDamagedByAttack(&a, 401));
}

using DamageScript = VeskaTestVM;

TEST_F(DamageScript, EnumerationsAndMembersAsScriptsSeeThem) {
    GamesysGlobals::initClass();
    SDamageInfo::initClass();
    // Scripts find each export by its full text, type included. The value is the constant for an
    // enumerator, the byte size for sizeof and the byte offset for a member, so moving a field
    // breaks this table.
    const struct {
        const char* name;
        int value;
    } exports[] = {
        {"EDamageType eDeathGeneric", 0},
        {"EDamageType eDeathElectrocute", 3},
        {"EDamageType eDamageGeneric", 100},
        {"EDamageType eDamageSilent", 108},
        {"EAmmoType eAmmoNone", -1},
        {"EAmmoType eAmmo30_06", 8},
        {"EAmmoType eAmmo12Gauge", 12},
        {"sizeof(SDamageInfo)", 240},
        {"EDamageType SDamageInfo::damageType", 4},
        {"EAmmoType SDamageInfo::ammoType", 12},
        {"float SDamageInfo::strength", 16},
        {"float SDamageInfo::continuousStrength", 20},
        {"vector SDamageInfo::wSourceOfDamage", 24},
        {"@CActor SDamageInfo::weapon", 36},
        {"@CActor SDamageInfo::whoFired", 40},
    };
    for (const auto& e : exports) {
        const VeskaExport* found = VM::findExport(e.name);
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->value, e.value) << e.name;
    }
    EXPECT_NE(VM::findExport("void SDamageInfo::destructor{@SDamageInfo}()"), nullptr);
}

TEST_F(DamageScript, AScriptConstructsARecord) {
    GamesysGlobals::initClass();
    SDamageInfo::initClass();
    A a("damage");
    a.assume('S', "sizeof(SDamageInfo)", 240);
    const int info = a.variable(240), type = a.variable(4), id = a.variable(4);
    a.function("void make()");
    // The record's address goes into frame slot 16, which serves as the constructor's object
    // argument; the two moves after the call read through that same slot.
    a.op(Op::LEA, A::frame(16), A::var(info));
    a.op(Op::CALL, A::native("void SDamageInfo::constructor{@SDamageInfo}()"), A::none(), A::imm16(16));
    a.op(Op::MOV, A::var(type), A::member(16, "EDamageType SDamageInfo::damageType"));
    // Offset 0 of the record holds the attack id, which is compared below with the counter's value
    // from before the run.
    a.op(Op::MOV, A::var(id), A::indirect(16, 0));
    a.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(a);
    ASSERT_NE(p, nullptr);
    // Dirties the script's variable first, so the values read afterwards can only come from the
    // constructor.
    std::memset(p->getDataSegment() + a.offsetOf(info), 0x77, 240);
    const uint32_t before = nextAttackId;
    FastString error;
    ASSERT_EQ(runVeskaFunction("void make()", p, error), eProcessTickFinished) << error.c_str();
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(type)), eDamageGeneric);
    EXPECT_EQ(veskaData<int32_t>(p, a.offsetOf(id)), static_cast<int32_t>(before + 1));
    SDamageInfo made;
    // Copies the script's bytes into a native record, so the remaining fields are checked through
    // the real layout.
    std::memcpy(static_cast<void*>(&made), p->getDataSegment() + a.offsetOf(info), sizeof(made));
    EXPECT_EQ(made.strength, 0.0f);
    EXPECT_EQ(made.weapon.get(), nullptr);
    EXPECT_EQ(made.collision.context.face, -1);
}

} // namespace
} // namespace entity_damage_test
