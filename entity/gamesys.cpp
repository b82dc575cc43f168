// Game-wide records and helpers: damage records and the asset-build
// dependency list.

#include "entity/gamesys.h"

#include "core/qestream_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "platform/gtfo.h"

// Hands out attack ids, gives damage records their neutral starting values, describes the record
// to the script VM, and steps a binary stream over an asset's list of build sources. Records built
// by scripts and records reset by C++ code both go through reset(), which draws a fresh id from
// the one shared counter. The class and its members are exported by SDamageInfo, while the
// enumeration values come from GamesysGlobals. The list skipper has one parser: the "try" form
// reports failure as -1, and the other form turns that into a fatal error.
uint32_t nextAttackId;

// --- damage records ------------------------------------------------------------------

int32_t SDamageInfo::getNextAttackId() {
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1. The caller gets the same bits
    // as a signed number, so ids from 0x80000000 up come back negative.
    if (++nextAttackId == 0) nextAttackId = 1;
    return static_cast<int32_t>(nextAttackId);
}

void SDamageInfo::reset() {
    attackId = getNextAttackId();
    damageType = eDamageGeneric;
    reserved = 0;
    ammoType = eAmmoGeneric;
    strength = 0.0f;
    continuousStrength = 0.0f;
    wSourceOfDamage.zero();
    weapon = nullptr;
    whoFired = nullptr;
    collision.reset();
    collision.causesDamage = false;
    collision.wantsResponse = false;
    flag = false;
}

namespace {

// The object is memory that the script supplied, so its fields hold nothing usable until this has
// run. A null object is left alone.
void SDamageInfo_constructor_proxy(void* block) {
    VeskaArgs args(block);
    SDamageInfo* info = args.object<SDamageInfo>();
    if (!info) return;
    info->collision.reset();
    info->reset();
}

void SDamageInfo_destructor_proxy(void*) {}

constexpr struct {
    const char* name;
    EDamageType value;
} kDamageTypes[] = {
    {"eDeathGeneric", eDeathGeneric},     {"eDeathCrushed", eDeathCrushed},
    {"eDeathFallApart", eDeathFallApart}, {"eDeathElectrocute", eDeathElectrocute},
    {"eDamageGeneric", eDamageGeneric},   {"eDamageBullet", eDamageBullet},
    {"eDamageFire", eDamageFire},         {"eDamageExplosion", eDamageExplosion},
    {"eDamageBlunt", eDamageBlunt},       {"eDamageWater", eDamageWater},
    {"eDamageCrush", eDamageCrush},       {"eDamageNone", eDamageNone},
    {"eDamageSilent", eDamageSilent},
};

constexpr struct {
    const char* name;
    EAmmoType value;
} kAmmoTypes[] = {
    {"eAmmoNone", eAmmoNone},
    {"eAmmoGeneric", eAmmoGeneric},
    {"eAmmoRecurveBowArrow", eAmmoRecurveBowArrow},
    {"eAmmoCompBowArrow", eAmmoCompBowArrow},
    {"eAmmoCrossbowArrow", eAmmoCrossbowArrow},
    {"eAmmo270Bolt", eAmmo270Bolt},
    {"eAmmo7mm", eAmmo7mm},
    {"eAmmo44Revolver", eAmmo44Revolver},
    {"eAmmo454Revolver", eAmmo454Revolver},
    {"eAmmo30_06", eAmmo30_06},
    {"eAmmo338Mag", eAmmo338Mag},
    {"eAmmo30_30", eAmmo30_30},
    {"eAmmo300", eAmmo300},
    {"eAmmo12Gauge", eAmmo12Gauge},
};

} // namespace

void SDamageInfo::initClass() {
    VeskaVirtualMachine::exportClass("SDamageInfo", nullptr, sizeof(SDamageInfo));
    // The member declarations in initClass_IMPL() name both enumerations, so these are exported
    // ahead of it.
    VeskaVirtualMachine::exportEnum("EDamageType");
    VeskaVirtualMachine::exportEnum("EAmmoType");
    initClass_IMPL();
}

void SDamageInfo::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("SDamageInfo", "void constructor()", SDamageInfo_constructor_proxy);
    VM::exportNativeFunction("SDamageInfo", "void destructor()", SDamageInfo_destructor_proxy);
    VM::exportMemberVariable("SDamageInfo", "EDamageType damageType", kDamageTypeOffset);
    VM::exportMemberVariable("SDamageInfo", "EAmmoType ammoType", kAmmoTypeOffset);
    VM::exportMemberVariable("SDamageInfo", "float strength", kStrengthOffset);
    VM::exportMemberVariable("SDamageInfo", "float continuousStrength", kContinuousStrengthOffset);
    VM::exportMemberVariable("SDamageInfo", "vector wSourceOfDamage", kSourceOfDamageOffset);
    VM::exportMemberVariable("SDamageInfo", "@CActor weapon", kWeaponOffset);
    VM::exportMemberVariable("SDamageInfo", "@CActor whoFired", kWhoFiredOffset);
}

void GamesysGlobals::initClass() {
    initClass_IMPL();
}

void GamesysGlobals::initClass_IMPL() {
    for (const auto& t : kDamageTypes) VeskaVirtualMachine::exportEnumValue("EDamageType", t.name, t.value);
    for (const auto& t : kAmmoTypes) VeskaVirtualMachine::exportEnumValue("EAmmoType", t.name, t.value);
}

// --- the asset-build dependency list -------------------------------------------------

namespace {

// Each source file's digest, and the digest of the whole list before them.
constexpr int kDigestSize = 16;

[[noreturn]] void corrupt() {
    GTFO("Corrupt skipping asset build dependency list");
}

} // namespace

int trySkipAssetBuildDependencyList(CInStream& stream) {
    if (stream.seek(kDigestSize, kSeekCur) <= 0) return -1;
    int c = stream.getChar();
    // Here c is the first byte of a file name, and a zero in that place ends the list. The inner
    // loop runs to the zero that closes the name, and the file's digest follows. For the bytes
    // "a.c", 0, a digest, 0 the outer loop makes one round.
    while (c != 0) {
        while (c != 0) {
            if (c < 0) return -1;
            c = stream.getChar();
        }
        if (stream.seek(kDigestSize, kSeekCur) <= 0) return -1;
        c = stream.getChar();
    }
    // Only the padding may be cut short: the end of the stream stops this loop without turning the
    // result into -1.
    while (stream.tell() % 4 != 0)
        if (stream.getChar() < 0) break;
    return stream.tell();
}

int skipAssetBuildDependencyList(CInStream& stream) {
    const int end = trySkipAssetBuildDependencyList(stream);
    if (end < 0) corrupt();
    return end;
}
