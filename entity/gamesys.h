// Game-wide records and helpers: the damage record that travels between actors,
// physics objects and scripts, its script enumerations, and the skipping of the
// asset-build dependency list in binary assets.
#pragma once

#include <cstdint>

#include "collision/collide_main.h"
#include "core/addr32.h"
#include "core/dirmat.h"

class CActor;
class CInStream;

enum EDamageType : int32_t {
    eDeathGeneric = 0,
    eDeathCrushed = 1,
    eDeathFallApart = 2,
    eDeathElectrocute = 3,
    eDamageGeneric = 100,
    eDamageBullet = 101,
    eDamageFire = 102,
    eDamageExplosion = 103,
    eDamageBlunt = 104,
    eDamageWater = 105,
    eDamageCrush = 106,
    eDamageNone = 107,
    eDamageSilent = 108,
};

enum EAmmoType : int32_t {
    eAmmoNone = -1,
    eAmmoGeneric = 0,
    eAmmoRecurveBowArrow = 1,
    eAmmoCompBowArrow = 2,
    eAmmoCrossbowArrow = 3,
    eAmmo270Bolt = 4,
    eAmmo7mm = 5,
    eAmmo44Revolver = 6,
    eAmmo454Revolver = 7,
    eAmmo30_06 = 8,
    eAmmo338Mag = 9,
    eAmmo30_30 = 10,
    eAmmo300 = 11,
    eAmmo12Gauge = 12,
};

// What hurt an actor, how much, from where and through which collision.
// Scripts allocate it by value, so its layout is fixed: addresses are 32-bit
// words and every field is 4-byte aligned.
struct SDamageInfo {
    // Where scripts find the exported members.
    static constexpr int kDamageTypeOffset = 4;
    static constexpr int kAmmoTypeOffset = 12;
    static constexpr int kStrengthOffset = 16;
    static constexpr int kContinuousStrengthOffset = 20;
    static constexpr int kSourceOfDamageOffset = 24;
    static constexpr int kWeaponOffset = 36;
    static constexpr int kWhoFiredOffset = 40;

    // A new attack id; the counter skips 0 when it wraps.
    static int32_t getNextAttackId();
    // A fresh record: a new attack id, generic damage, nothing else.
    void reset();

    // Declares the script class "SDamageInfo".
    static void initClass();
    static void initClass_IMPL();

    int32_t attackId;   // one attack hurts each actor once
    int32_t damageType; // EDamageType
    int32_t reserved;
    int32_t ammoType; // EAmmoType
    float strength;
    float continuousStrength; // per second, for continuous damage
    CVector wSourceOfDamage;  // world position the damage came from
    Ptr32<CActor> weapon;
    Ptr32<CActor> whoFired;
    SCollisionNotify collision; // the collision that caused the damage, when any
    bool flag;
};

// The attack id counter: the last id handed out.
extern uint32_t nextAttackId;

// The script enumerations of damage.
class GamesysGlobals {
public:
    static void initClass();
    static void initClass_IMPL();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(SDamageInfo) == 240);
static_assert(offsetof(SDamageInfo, damageType) == SDamageInfo::kDamageTypeOffset);
static_assert(offsetof(SDamageInfo, ammoType) == SDamageInfo::kAmmoTypeOffset);
static_assert(offsetof(SDamageInfo, strength) == SDamageInfo::kStrengthOffset);
static_assert(offsetof(SDamageInfo, continuousStrength) == SDamageInfo::kContinuousStrengthOffset);
static_assert(offsetof(SDamageInfo, wSourceOfDamage) == SDamageInfo::kSourceOfDamageOffset);
static_assert(offsetof(SDamageInfo, weapon) == SDamageInfo::kWeaponOffset);
static_assert(offsetof(SDamageInfo, whoFired) == SDamageInfo::kWhoFiredOffset);
static_assert(offsetof(SDamageInfo, collision) == 44);
static_assert(offsetof(SDamageInfo, flag) == 236);
#pragma GCC diagnostic pop

// Skips the list of source files that the asset build recorded after an asset's
// version number (a 16-byte digest, then per file a zero-terminated name and a
// 16-byte digest, then a zero byte) and the padding up to the next multiple of 4
// bytes. Returns the stream position after it. A list cut short is fatal.
int skipAssetBuildDependencyList(CInStream& stream);
// The same for readers that report a corrupt file themselves: -1 for a list
// cut short.
int trySkipAssetBuildDependencyList(CInStream& stream);
