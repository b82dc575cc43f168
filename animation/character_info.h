// Character information (".cib" files and "_cib" package chunks): for each
// variant of a character, its skinned model, the parts it shows, the materials
// that replace the model's own, named bones and tags, the rules that pick parts
// at random or tie them together, and a voice. Attack records inherited from an
// earlier game are read and kept but not used.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "core/qestring.h"

class CInStream;
class CMaterial;
class CStrList;
class CDeformableModelInstance;

constexpr int kCharacterInfoVersionBinary = 14;
constexpr int kCharacterInfoVariantVersionBinary = 11;

// Picks or ties model parts when a model instance is set up.
class CCharacterInfoRule {
public:
    enum EKind : int32_t {
        kShowOne = 1,       // exactly one of the parts, at random
        kShowOneOrNone = 2, // at most one, at random among the parts and "none"
        kCopyStatus = 3,    // every part takes the reference part's status
        kHideIfShown = 4,   // every part hides when the reference part shows
    };

    CCharacterInfoRule() = default;
    CCharacterInfoRule(const CCharacterInfoRule& other) { *this = other; }
    CCharacterInfoRule& operator=(const CCharacterInfoRule& other);
    ~CCharacterInfoRule() { freeMemory(); }

    // The bounded core: false with the reason in error.
    bool loadBinary(CInStream& in, String& error);
    void apply(CDeformableModelInstance* instance) const;
    void allocMemory(int count);
    void freeMemory();

    int32_t kind = 0;
    int32_t partCount = 0;
    int16_t* parts = nullptr;
    int16_t referencePart = -1;
};

struct SRangeAttackInfo {
    int32_t i0 = 0;
    float f0 = 0.0f;
    DynamicString s0, s1, staticModel;
    float f1 = 0.0f;
    int32_t i1 = 0, i2 = 0, i3 = 0;
    float f2 = 0.0f;
    int32_t i4 = 0, i5 = 0, i6 = 0;
    float f3 = 0.0f;
    DynamicString s3;
    bool flag0 = false, flag1 = false;
    float f4 = 0.0f, f5 = 0.0f;
    int32_t i7 = 0, i8 = 0, i9 = 0;
    bool flag2 = false;
    float f6 = 0.0f, f7 = 0.0f;
    DynamicString s4;
    float f8 = 0.0f;
};

// The melee and charge records share their layout.
struct SMeleeAttackInfo {
    float f0 = 0.0f;
    int32_t i0 = 0, i1 = 0, i2 = 0;
    float f1 = 0.0f;
};
struct SChargeAttackInfo : SMeleeAttackInfo {};

struct SGrenadeAttackInfo {
    float f0 = 0.0f;
    DynamicString s0, s1;
    float f1 = 0.0f;
    int32_t i0 = 0, i1 = 0, i2 = 0;
    float f2 = 0.0f;
    int32_t i3 = 0, i4 = 0, i5 = 0;
    float f3 = 0.0f;
    DynamicString s2;
    float f4 = 0.0f, f5 = 0.0f;
    int32_t i6 = 0, i7 = 0, i8 = 0;
    bool flag0 = false;
    float f6 = 0.0f, f7 = 0.0f;
    DynamicString s3;
};

class CCharacterInfoVariant {
public:
    struct SPartInfo {
        int32_t flags = 2; // bit 0: defined; bit 1: shown by default
        int32_t unused = -1;
        int32_t parent = -1;
        int32_t effectType = 0;
        int32_t bleedType = 0;
        DynamicString name;
    };
    struct SGolemTag {
        DynamicString first, second;
        Array<DynamicString> strings;
    };
    struct SMaterial {
        CMaterial* material = nullptr; // one reference held
        DynamicString name;
    };
    struct SVariable {
        DynamicString strings[4];
    };

    CCharacterInfoVariant() = default;
    CCharacterInfoVariant(const CCharacterInfoVariant&) = delete;
    CCharacterInfoVariant& operator=(const CCharacterInfoVariant&) = delete;
    ~CCharacterInfoVariant() { freeMemory(); }

    // Reads one variant; a wrong variant version and an unloadable material
    // are fatal.
    bool loadBinary(CInStream& in, String& error);
    // The bounded core: never fatal; badVersion tells a version mismatch.
    // Materials load only when loadMaterials is set (else their names stay).
    bool loadBinaryChecked(CInStream& in, String& error, bool* badVersion, bool loadMaterials);
    void freeMemory();

    bool setupModelInstance(CDeformableModelInstance* instance, String& error) const;

    int getParent(int part) const;
    int getPartFxType(int part) const;
    int getPartBleedType(int part) const;
    bool isDefinedPart(int part) const;
    const char* getVoiceName() const { return voiceName.c_str(); }
    const char* getVoiceBone() const { return voiceBone.c_str(); }
    const char* getModelName() const { return modelName.c_str(); }
    const char* getVariantName() const { return variantName.c_str(); }

    Array<SPartInfo> parts;
    Array<SGolemTag> tags;
    SRangeAttackInfo* rangeAttack = nullptr;
    SGrenadeAttackInfo* grenadeAttack = nullptr;
    SMeleeAttackInfo* meleeAttack = nullptr;
    SChargeAttackInfo* chargeAttack = nullptr;
    DynamicString modelName;
    DynamicString variantName;
    int32_t storedInteger = 0;
    DynamicString voiceName = "none";
    DynamicString storedString = "a";
    DynamicString voiceBone;
    DynamicString storedString2;
    Array<SMaterial> materials;
    Array<SMaterial> decals;
    Array<SVariable> variables;
    Array<CCharacterInfoRule> rules;
};

class CCharacterInfo {
public:
    static constexpr int kNameSize = 80;

    CCharacterInfo() = default;
    CCharacterInfo(const CCharacterInfo&) = delete;
    CCharacterInfo& operator=(const CCharacterInfo&) = delete;
    ~CCharacterInfo() { freeMemory(); }

    // Reads "data\<name>.cib" (any extension becomes ".cib"); false with the
    // reason, which names the file when its bytes are refused (a variant of
    // another version stops the program so).
    bool load(const char* name, String& error);
    // A wrong variant version or an unloadable material is fatal.
    bool loadBinary(CInStream& in, String& error);
    // The bounded core: never fatal; badVersion tells a variant version
    // mismatch inside a variant. Materials load only when loadMaterials is set.
    bool loadBinaryChecked(CInStream& in, String& error, bool* badVersion, bool loadMaterials);
    static bool loadBinaryHeaderVersion(CInStream& in, String& error);
    void allocMemory(int variants);
    void freeMemory();

    CCharacterInfoVariant* getVariant(int n);
    CCharacterInfoVariant* getVariant(const char* variantName);
    bool setupAnimations(const char** names, int count, String& error);
    int getAnimation(int slot) const;
    bool setupVariantModelInstance(const CCharacterInfoVariant* variant, CDeformableModelInstance* instance,
                                   String& error) const;
    const char* getName() const { return name; }

    char name[kNameSize] = {};
    int32_t variantCount = 0;
    CCharacterInfoVariant* variants = nullptr;
    int32_t animationCount = 0;
    int16_t* animations = nullptr;
};

class CCharacterInfoManager {
public:
    static constexpr int kMaxInfos = 32;

    CCharacterInfoManager() = default;
    CCharacterInfoManager(const CCharacterInfoManager&) = delete;
    CCharacterInfoManager& operator=(const CCharacterInfoManager&) = delete;
    ~CCharacterInfoManager() { reset(); }

    // The info of that name (listed, or read now), its animations mapped when
    // animationCount is above 0; null with the reason in error.
    CCharacterInfo* getCharacterInfo(const char* name, const char** animationNames, int animationCount,
                                     String& error, CStrList& warnings);
    CCharacterInfo* findByName(const char* name) const;
    void reset();
    void freeMemory() { reset(); }
    int getCount() const { return infoCount; }

    // The handler of "_cib" package chunks: character information.
    static void packageHandler__cib(int tag, const char* name, CInStream& in);
    // The handler's work; false with the reason in error (a full manager
    // included).
    bool loadPackageChunk(const char* name, CInStream& in, String& error);

    CCharacterInfo* infoList[kMaxInfos] = {};
    int32_t infoCount = 0;
};

extern CCharacterInfoManager theCharacterInfoManager;
