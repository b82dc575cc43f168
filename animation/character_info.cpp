// Character information: the bounded ".cib" reader, variants and their rules,
// and the manager of the loaded infos.

#include "animation/character_info.h"

#include <cstdio>
#include <cstring>

#include "animation/skeleton_local.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/dosio.h"
#include "core/mathutil.h"
#include "core/strutil.h"
#include "platform/gtfo.h"
#include "core/strlist.h"
#include "render/material.h"

// Reads character infos from binary ".cib" streams and dresses model instances with the variants
// they hold. The manager finds an info by name or loads it, from its own file or from a package
// chunk, and owns it until a reset or a failed animation setup deletes it. An info reads a header
// and then its variants, and each variant checks its own version before it reads counts, records
// and optional attacks. Setting up an instance comes after loading: part statuses first, then
// material swaps, then the check of the variables' targets, and the rules last, since they read
// and change those statuses.
CCharacterInfoManager theCharacterInfoManager;

namespace {

// The least bytes of each record, for the counts' bounds.
constexpr int kPartBytes = 21;
// A string takes at least one byte, so an empty one still counts towards a record's least size.
constexpr int kStringBytes = 1;
// Two strings and the 4-byte count of the tag's own strings: 1 + 1 + 4 = 6.
constexpr int kTagBytes = 6;
// Four strings of at least one byte each.
constexpr int kVariableBytes = 4;
// Kind (4), part count (4) and the 2-byte reference part, for a rule that lists no parts.
constexpr int kRuleBytes = 10;
// An empty variant: its version (4), six record counts (24), the stored integer (4), six strings
// (6) and four present-flags (16), 54 bytes in all. A field added to the variant's format must be
// added here too, or the bound on the variant count no longer matches.
constexpr int kVariantBytes = 4 + 24 + 4 + 6 + 16;
// Counts above these cannot be meant; the stream's size bounds them first.
constexpr int kMaxRecords = 65536;

// Booleans are stored as 32-bit integers and read by one of two rules: with aboveZero a stored -1
// is false, without it -1 is true. The output keeps its old value when the read fails.
bool readBool(CFieldReader& r, bool& out, bool aboveZero) {
    int32_t v = 0;
    if (!r.i32(v)) return false;
    out = aboveZero ? v > 0 : v != 0;
    return true;
}

// The order of the reads is the file layout, and the comma operator guarantees they run left to
// right. Single results are ignored; the reader's ok() at the end answers for the whole record, so
// a field may only be added where the file has it.
bool readRangeAttack(CFieldReader& r, SRangeAttackInfo& a) {
    r.i32(a.i0), r.f32(a.f0), r.string(a.s0), r.string(a.s1), r.string(a.staticModel), r.f32(a.f1);
    r.i32(a.i1), r.i32(a.i2), r.i32(a.i3), r.f32(a.f2), r.i32(a.i4), r.i32(a.i5), r.i32(a.i6), r.f32(a.f3);
    r.string(a.s3), readBool(r, a.flag0, true), readBool(r, a.flag1, false), r.f32(a.f4), r.f32(a.f5);
    r.i32(a.i7), r.i32(a.i8), r.i32(a.i9), readBool(r, a.flag2, false), r.f32(a.f6), r.f32(a.f7);
    r.string(a.s4), r.f32(a.f8);
    return r.ok();
}

// Also used for the charge attack, whose record has the same fields in the file, so a change here
// alters both formats.
bool readMeleeAttack(CFieldReader& r, SMeleeAttackInfo& a) {
    r.f32(a.f0), r.i32(a.i0), r.i32(a.i1), r.i32(a.i2), r.f32(a.f1);
    return r.ok();
}

bool readGrenadeAttack(CFieldReader& r, SGrenadeAttackInfo& a) {
    r.f32(a.f0), r.string(a.s0), r.string(a.s1), r.f32(a.f1), r.i32(a.i0), r.i32(a.i1), r.i32(a.i2);
    r.f32(a.f2), r.i32(a.i3), r.i32(a.i4), r.i32(a.i5), r.f32(a.f3), r.string(a.s2), r.f32(a.f4), r.f32(a.f5);
    r.i32(a.i6), r.i32(a.i7), r.i32(a.i8), readBool(r, a.flag0, false), r.f32(a.f6), r.f32(a.f7);
    r.string(a.s3);
    return r.ok();
}

// A present-flag and, when set, the record.
template <typename T, typename Read>
bool readOptional(CFieldReader& r, T*& out, Read read) {
    // The variant frees its old records before loading, so an absent record leaves the pointer
    // null, which is how users tell that the variant has no such attack.
    int32_t present = 0;
    if (!r.i32(present)) return false;
    if (!present) return true;
    // Stored in the variant before it is filled: if the read fails, the half-read record already
    // has an owner, and the variant's freeMemory deletes it.
    out = new T;
    return read(r, *out);
}

// Each entry is the name of the material to load, followed by the name of the model's material it
// replaces. Only the second is kept as text; the first lives on as the loaded pointer, whose
// reference the variant's freeMemory gives back.
bool readMaterials(CFieldReader& r, Array<CCharacterInfoVariant::SMaterial>& list, bool loadMaterials,
                   const char* what) {
    for (CCharacterInfoVariant::SMaterial& m : list) {
        DynamicString materialName;
        if (!r.string(materialName) || !r.string(m.name)) return false;
        // An entry without a material name is legal and simply loads nothing, and
        // setupModelInstance passes over entries with no material. With loadMaterials off the
        // names are still read, so the stream stays in step.
        if (!loadMaterials || !materialName.c_str()[0]) continue;
        FastString error;
        m.material = CMaterialCache::loadByName(materialName.c_str(), 2, error);
        if (!m.material) GTFO("Can't load %s %s.  %s", what, materialName.c_str(), error.c_str());
    }
    return true;
}

// Compares without regard to case, and only over the prefix's length, so "Bone_Head" starts with
// "bone_".
bool startsWith(const char* s, const char* prefix) {
    return __qel_strnicmp(s, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

} // namespace

// --- rules ------------------------------------------------------------------------------

CCharacterInfoRule& CCharacterInfoRule::operator=(const CCharacterInfoRule& other) {
    // Without this test a self-assignment would free the part list in allocMemory before copying
    // from it.
    if (this == &other) return *this;
    allocMemory(other.partCount);
    kind = other.kind;
    referencePart = other.referencePart;
    // allocMemory has set partCount by now; for an empty list it is 0 and parts is null, so the
    // copy is skipped.
    if (partCount) std::memcpy(parts, other.parts, sizeof(int16_t) * static_cast<size_t>(partCount));
    return *this;
}

// Drops the old list first, and sets partCount only once the array exists, so a null parts always
// goes with a count of 0. The new entries are not initialised; the caller must fill them.
void CCharacterInfoRule::allocMemory(int count) {
    freeMemory();
    if (count <= 0) return;
    parts = new (std::nothrow) int16_t[count];
    if (!parts) GTFO("CCharacterInfoRule::allocMemory - out of it.");
    partCount = count;
}

void CCharacterInfoRule::freeMemory() {
    delete[] parts;
    parts = nullptr;
    partCount = 0;
}

// File order is kind, part count, the 2-byte part indices, then the reference part. The count is
// checked against two bytes per index before memory is taken for it.
bool CCharacterInfoRule::loadBinary(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t k = 0, count = 0;
    if (!r.i32(k) || !r.count(count, kMaxRecords, 2, "rule parts")) return false;
    allocMemory(count);
    kind = k;
    for (int i = 0; i < count; ++i)
        if (!r.i16(parts[i])) return false;
    return r.i16(referencePart);
}

// Changes the instance's part statuses according to the rule's kind. Part indices come from the
// file and are not checked at load, so each is tested here against the instance's model, and those
// out of range are passed over. Rules run in list order and two kinds read a status, so an earlier
// rule can decide what a later one does.
void CCharacterInfoRule::apply(CDeformableModelInstance* instance) const {
    if (!instance || partCount <= 0) return;
    const int modelParts = instance->getPartCount();
    const auto valid = [&](int p) { return p >= 0 && p < modelParts; };
    switch (kind) {
    case kShowOne:
    case kShowOneOrNone: {
        // Hide the whole group first, so that whatever an earlier setup left shown cannot remain
        // beside the new pick.
        for (int i = 0; i < partCount; ++i)
            if (valid(parts[i])) instance->setPartStatus(parts[i], false);
        // With three parts, kShowOne draws from 0 to 2 and kShowOneOrNone from 0 to 3; a draw of 3
        // matches no entry, so the group stays hidden.
        const int pick = iRand(0, kind == kShowOne ? partCount - 1 : partCount);
        if (pick < partCount && valid(parts[pick])) instance->setPartStatus(parts[pick], true);
        break;
    }
    case kCopyStatus:
        if (!valid(referencePart)) break;
        for (int i = 0; i < partCount; ++i)
            if (valid(parts[i])) instance->setPartStatus(parts[i], instance->getPartStatus(referencePart));
        break;
    case kHideIfShown:
        // The reference is tested once, before the loop, so the result does not depend on the
        // order of the list even when the reference part is in it.
        if (!valid(referencePart) || !instance->getPartStatus(referencePart)) break;
        for (int i = 0; i < partCount; ++i)
            if (valid(parts[i])) instance->setPartStatus(parts[i], false);
        break;
    default:
        break;
    }
}

// --- variants ---------------------------------------------------------------------------

void CCharacterInfoVariant::freeMemory() {
    // The references must go back to the cache before the lists are emptied, because the entries
    // hold the pointers needed to release them.
    for (SMaterial& m : materials)
        if (m.material) CMaterialCache::removeReference(m.material);
    for (SMaterial& m : decals)
        if (m.material) CMaterialCache::removeReference(m.material);
    materials.n(0);
    decals.n(0);
    parts.n(0);
    tags.n(0);
    variables.n(0);
    rules.n(0);
    delete rangeAttack;
    delete grenadeAttack;
    delete meleeAttack;
    delete chargeAttack;
    // Cleared so that a second call deletes nothing twice and readOptional can leave an absent
    // record null.
    rangeAttack = nullptr;
    grenadeAttack = nullptr;
    meleeAttack = nullptr;
    chargeAttack = nullptr;
}

// A wrong version ends the program here, while other bad data returns false with the error text.
// Callers that want to handle a wrong version themselves use loadBinaryChecked.
bool CCharacterInfoVariant::loadBinary(CInStream& in, String& error) {
    bool badVersion = false;
    if (loadBinaryChecked(in, error, &badVersion, true)) return true;
    if (badVersion) GTFO("%s", error.c_str());
    return false;
}

// Replaces the variant's contents from the stream, reading fields strictly in file order. A
// failure returns at once and may leave the variant partly filled; the next load or freeMemory
// clears it. With loadMaterials off, neither materials nor the range attack's static model are
// fetched.
bool CCharacterInfoVariant::loadBinaryChecked(CInStream& in, String& error, bool* badVersion,
                                              bool loadMaterials) {
    freeMemory();
    if (badVersion) *badVersion = false;
    CFieldReader r(in, error);
    int32_t version = 0;
    if (!r.i32(version)) return false;
    if (version != kCharacterInfoVariantVersionBinary) {
        if (badVersion) *badVersion = true;
        return r.fail("CCharacterInfoVariant::loadBinary - Bad version %d should be %d", version,
                      kCharacterInfoVariantVersionBinary);
    }
    // The six counts stand together at the front, ahead of the records they describe. Each is
    // bounded by its record's least size, so a damaged count fails before a list is sized from it:
    // 100 parts, for example, need at least 2100 bytes.
    int32_t partCount = 0, materialCount = 0, decalCount = 0, tagCount = 0, variableCount = 0, ruleCount = 0;
    if (!r.count(partCount, kMaxRecords, kPartBytes, "parts") ||
        !r.count(materialCount, kMaxRecords, 2 * kStringBytes, "materials") ||
        !r.count(decalCount, kMaxRecords, 2 * kStringBytes, "decals") ||
        !r.count(tagCount, kMaxRecords, kTagBytes, "tags") ||
        !r.count(variableCount, kMaxRecords, kVariableBytes, "variables") ||
        !r.count(ruleCount, kMaxRecords, kRuleBytes, "rules"))
        return false;
    parts.n(partCount);
    for (SPartInfo& p : parts) {
        if (!r.i32(p.flags) || !r.i32(p.unused) || !r.i32(p.parent) || !r.i32(p.effectType) ||
            !r.i32(p.bleedType) || !r.string(p.name))
            return false;
    }
    if (!r.string(modelName) || !r.string(variantName) || !r.i32(storedInteger) || !r.string(voiceName) ||
        !r.string(storedString) || !r.string(voiceBone) || !r.string(storedString2))
        return false;
    materials.n(materialCount);
    if (!readMaterials(r, materials, loadMaterials, "material")) return false;
    decals.n(decalCount);
    if (!readMaterials(r, decals, loadMaterials, "decal")) return false;
    tags.n(tagCount);
    for (SGolemTag& t : tags) {
        int32_t count = 0;
        if (!r.string(t.first) || !r.string(t.second) ||
            !r.count(count, kMaxRecords, kStringBytes, "tag strings"))
            return false;
        t.strings.n(count);
        for (DynamicString& s : t.strings)
            if (!r.string(s)) return false;
    }
    variables.n(variableCount);
    for (SVariable& v : variables)
        for (DynamicString& s : v.strings)
            if (!r.string(s)) return false;
    rules.n(ruleCount);
    for (CCharacterInfoRule& rule : rules) {
        // The rule reads the same stream through a reader of its own, which was given the same
        // error string, so this reader has to be stopped separately.
        if (!rule.loadBinary(in, error)) {
            r.stop();
            return false;
        }
    }
    if (!readOptional(r, rangeAttack, readRangeAttack)) return false;
    if (!readOptional(r, meleeAttack, readMeleeAttack)) return false;
    // The charge record goes through the melee reader; the lambda only fits the types, as
    // readOptional allocates an SChargeAttackInfo.
    if (!readOptional(r, chargeAttack,
                      [](CFieldReader& fr, SChargeAttackInfo& a) { return readMeleeAttack(fr, a); }))
        return false;
    if (!readOptional(r, grenadeAttack, readGrenadeAttack)) return false;
    if (loadMaterials && rangeAttack && rangeAttack->staticModel.c_str()[0]) {
        // The static model is cached for the attack's use; its reference
        // stays with the cache until it is cleaned out.
        FastString modelError;
        CStrList warnings;
        CDeformableModelCache::load(rangeAttack->staticModel.c_str(), true, modelError, warnings);
    }
    return true;
}

// Applies the variant to an instance of its model. The name and part checks come before any
// change, but a missing bone or tag is found after the statuses and materials were set, so a false
// return can leave the instance partly dressed and with no rules applied.
bool CCharacterInfoVariant::setupModelInstance(CDeformableModelInstance* instance, String& error) const {
    if (!instance || parts.count == 0) {
        error = "No model or parts";
        return false;
    }
    if (__qel_stricmp(instance->getModelName(), modelName.c_str()) != 0) {
        error.printf("Model name mismatch %s - %s", instance->getModelName(), modelName.c_str());
        return false;
    }
    // Only the parts this variant lists are read; the model's others keep
    // their status.
    const int modelParts = instance->getPartCount();
    // Bit 2 of the flags is the starting status and bit 1 marks the part as defined. Only bit 2
    // counts here: flags of 3 show a part, while flags of 1 or 0 hide it.
    for (int i = 0; i < modelParts && i < parts.count; ++i)
        instance->setPartStatus(i, (parts[i].flags & 2) != 0);
    // Starts again from the model's own palette, so swaps made for an earlier variant do not carry
    // over to this one.
    instance->resetMaterialPalette();
    for (const SMaterial& m : materials)
        if (m.name.c_str()[0] && m.material) instance->swapMaterial(m.name.c_str(), m.material->name);
    const CDeformableModel* model = instance->getModelPtr();
    for (const SVariable& v : variables) {
        // The fourth string of a variable names the place on the model it belongs to. An empty one
        // is not checked.
        const char* target = v.strings[3].c_str();
        if (!target[0] || !model) continue;
        // The prefix decides where the name is looked up: these three are skeleton bones, and
        // other names are model tags. A bone name on a model without a skeleton fails like an
        // unknown bone.
        if (startsWith(target, "bone_") || startsWith(target, "cloth_") || startsWith(target, "helper_")) {
            const CSkeleton* skeleton = model->getSkeletonPtrOrNull();
            if (!skeleton || skeleton->findBoneByName(target, nullptr) < 0) {
                error.printf("Can't find model bone %s\n", target);
                return false;
            }
        } else if (model->findTagByName(target) < 0) {
            error.printf("Can't find model tag %s\n", target);
            return false;
        }
    }
    // Must follow the status loop above, which would otherwise overwrite what the rules chose.
    // Random rules draw anew on every setup, so two instances of one variant can differ.
    for (const CCharacterInfoRule& rule : rules) rule.apply(instance);
    return true;
}

// Gives -1 both for a part out of range and for one whose defined bit is clear, whatever parent
// the file stored for it.
int CCharacterInfoVariant::getParent(int part) const {
    if (part < 0 || part >= parts.count || !(parts[part].flags & 1)) return -1;
    return parts[part].parent;
}

// Out of range gives 0. Unlike getParent, this does not look at the defined bit.
int CCharacterInfoVariant::getPartFxType(int part) const {
    return part >= 0 && part < parts.count ? parts[part].effectType : 0;
}

int CCharacterInfoVariant::getPartBleedType(int part) const {
    return part >= 0 && part < parts.count ? parts[part].bleedType : 0;
}

bool CCharacterInfoVariant::isDefinedPart(int part) const {
    return part >= 0 && part < parts.count && (parts[part].flags & 1) != 0;
}

// --- infos ------------------------------------------------------------------------------

void CCharacterInfo::allocMemory(int variantsWanted) {
    freeMemory();
    if (variantsWanted <= 0) return;
    variants = new (std::nothrow) CCharacterInfoVariant[variantsWanted];
    if (!variants) GTFO("CCharacterInfo::allocMemory - Out of memory");
    variantCount = variantsWanted;
}

// The animation table goes with the variants, so after a reload setupAnimations has to run again
// before getAnimation returns anything but -1.
void CCharacterInfo::freeMemory() {
    delete[] variants;
    variants = nullptr;
    variantCount = 0;
    delete[] animations;
    animations = nullptr;
    animationCount = 0;
}

bool CCharacterInfo::load(const char* fileName, String& error) {
    char path[kFilePathSize];
    // A copy is needed because the extension is changed in place. A null name becomes an empty
    // path, and a longer one is cut to the buffer.
    std::snprintf(path, sizeof path, "%s", fileName ? fileName : "");
    changeExtension(path, ".cib");
    CInStreamFile in;
    if (!in.open("data", path, eFileModeBinary)) {
        error.printf("Can't open %s", path);
        return false;
    }
    bool badVersion = false;
    if (loadBinaryChecked(in, error, &badVersion, true)) return true;
    // Done before the version test, so that the fatal message names the file as well.
    nameFileInError(error, in);
    if (badVersion) GTFO("%s", error.c_str());
    return false;
}

// The header carries the info's version and the version its variants were written with, so old
// variants are caught before any is read. A mismatch here is an ordinary failure: it has no
// badVersion flag to set, and callers get false with the text.
bool CCharacterInfo::loadBinaryHeaderVersion(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t version = 0, variantVersion = 0;
    if (!r.i32(version)) return false;
    if (version != kCharacterInfoVersionBinary)
        return r.fail("CCharacterInfo::loadBinary - Bad version %d should be %d", version,
                      kCharacterInfoVersionBinary);
    if (!r.i32(variantVersion)) return false;
    if (variantVersion != kCharacterInfoVariantVersionBinary)
        return r.fail("CCharacterInfo::loadBinary - Bad variant version %d should be %d", variantVersion,
                      kCharacterInfoVariantVersionBinary);
    return true;
}

bool CCharacterInfo::loadBinary(CInStream& in, String& error) {
    bool badVersion = false;
    if (loadBinaryChecked(in, error, &badVersion, true)) return true;
    if (badVersion) GTFO("%s", error.c_str());
    return false;
}

// Reads the header, passes over the dependency list, then takes the name, the variant count and
// the variants. Only a variant's own version check can set badVersion.
bool CCharacterInfo::loadBinaryChecked(CInStream& in, String& error, bool* badVersion, bool loadMaterials) {
    freeMemory();
    if (badVersion) *badVersion = false;
    if (!loadBinaryHeaderVersion(in, error)) return false;
    CFieldReader r(in, error);
    int32_t count = 0;
    if (!r.skipDependencyList() || !r.name(name, kNameSize) ||
        !r.count(count, kMaxRecords, kVariantBytes, "variants"))
        return false;
    allocMemory(count);
    for (int i = 0; i < variantCount; ++i) {
        if (!variants[i].loadBinaryChecked(in, error, badVersion, loadMaterials)) {
            // One bad variant drops them all, so a failed load never leaves an info with only some
            // of its variants.
            freeMemory();
            return false;
        }
    }
    return true;
}

// A negative index asks for a random variant: with four variants, -1 gives one of 0 to 3, and 4
// gives null. The count is tested first so that an empty info never draws from an empty range. The
// info owns the result, which dies with its variants.
CCharacterInfoVariant* CCharacterInfo::getVariant(int n) {
    if (n >= variantCount || variantCount <= 0) return nullptr;
    if (n < 0) n = iRand(0, variantCount - 1);
    return &variants[n];
}

CCharacterInfoVariant* CCharacterInfo::getVariant(const char* variantName) {
    if (!variantName) return nullptr;
    // "random" in any case is a reserved word, so a variant of that name cannot be asked for by
    // it. Among equal names the first wins.
    if (__qel_stricmp(variantName, "random") == 0) return getVariant(-1);
    for (int i = 0; i < variantCount; ++i)
        if (__qel_stricmp(variants[i].getVariantName(), variantName) == 0) return &variants[i];
    return nullptr;
}

// Turns the caller's animation names into skeleton indices, so that slot i stands for names[i].
// The names are looked up only in the first variant's model, so the indices fit other variants
// only where their skeletons number animations alike. The model is held just for the lookup, and
// each exit after it loads must give the reference back.
bool CCharacterInfo::setupAnimations(const char** names, int count, String& error) {
    if (variantCount <= 0) {
        error = "No variations present";
        return false;
    }
    CStrList warnings;
    CDeformableModel* model = CDeformableModelCache::load(variants[0].getModelName(), false, error, warnings);
    if (!model) return false;
    const CSkeleton* skeleton = model->getSkeletonPtrOrNull();
    if (!skeleton) {
        error.printf("Model %s has no skeleton", variants[0].getModelName());
        CDeformableModelCache::removeReference(model, false);
        return false;
    }
    // The old table is dropped only now, after the model and skeleton were found, so a failure
    // above leaves the earlier slots in place.
    delete[] animations;
    animations = nullptr;
    animationCount = 0;
    if (count > 0) {
        animations = new (std::nothrow) int16_t[count];
        if (!animations) GTFO("CCharacterInfo::allocMemory - Out of memory");
        animationCount = count;
        for (int i = 0; i < count; ++i)
            animations[i] = static_cast<int16_t>(
                names && names[i] ? skeleton->findAnimationByName(names[i], nullptr) : -1);
    }
    CDeformableModelCache::removeReference(model, false);
    return true;
}

int CCharacterInfo::getAnimation(int slot) const {
    return slot >= 0 && slot < animationCount ? animations[slot] : -1;
}

bool CCharacterInfo::setupVariantModelInstance(const CCharacterInfoVariant* variant,
                                               CDeformableModelInstance* instance, String& error) const {
    // A null argument returns false without writing to error.
    if (!variant || !instance) return false;
    return variant->setupModelInstance(instance, error);
}

// --- the manager ------------------------------------------------------------------------

CCharacterInfo* CCharacterInfoManager::findByName(const char* infoName) const {
    if (!infoName) return nullptr;
    for (int i = 0; i < infoCount; ++i)
        if (__qel_stricmp(infoList[i]->getName(), infoName) == 0) return infoList[i];
    return nullptr;
}

void CCharacterInfoManager::reset() {
    // Deletes the infos themselves, so pointers handed out by getCharacterInfo or taken from their
    // variants are dead afterwards.
    for (int i = 0; i < infoCount; ++i) {
        delete infoList[i];
        infoList[i] = nullptr;
    }
    infoCount = 0;
}

// Returns the listed info or loads it, and keeps ownership either way. A new info joins the list
// only after it loaded, so a failed load changes nothing. Names given for an info already listed
// replace its animation slots for everyone who shares it.
CCharacterInfo* CCharacterInfoManager::getCharacterInfo(const char* infoName, const char** animationNames,
                                                        int animationCount, String& error, CStrList&) {
    CCharacterInfo* info = findByName(infoName);
    if (!info) {
        if (infoCount >= kMaxInfos) {
            error.printf("Character info manager is full.  (Size is %d)", kMaxInfos);
            return nullptr;
        }
        info = new (std::nothrow) CCharacterInfo;
        if (!info) GTFO("Character info manager - out of memory");
        if (!info->load(infoName, error)) {
            delete info;
            return nullptr;
        }
        infoList[infoCount++] = info;
    }
    if (animationCount > 0 && !info->setupAnimations(animationNames, animationCount, error)) {
        // The info leaves the list before it goes: nobody may find it again.
        for (int i = 0; i < infoCount; ++i) {
            if (infoList[i] != info) continue;
            // Closes the gap and keeps the order: removing index 1 of four moves 2 to 1 and 3 to
            // 2, then clears slot 3 and leaves a count of 3.
            for (int j = i + 1; j < infoCount; ++j) infoList[j - 1] = infoList[j];
            infoList[--infoCount] = nullptr;
            break;
        }
        delete info;
        return nullptr;
    }
    return info;
}

bool CCharacterInfoManager::loadPackageChunk(const char* chunkName, CInStream& in, String& error) {
    // An info that is already listed wins: the chunk is reported as loaded without reading a byte
    // of the stream.
    if (findByName(chunkName)) return true;
    if (infoCount >= kMaxInfos) {
        error.printf("Character info manager is full.  (Size is %d)", kMaxInfos);
        return false;
    }
    CCharacterInfo* info = new (std::nothrow) CCharacterInfo;
    if (!info) GTFO("Character info manager - out of memory");
    // A string of its own, because the message below is printed into error and takes this text as
    // an argument.
    FastString loadError;
    if (!info->loadBinary(in, loadError)) {
        error.printf("Character info manager - can't load %s: %s", chunkName ? chunkName : "",
                     loadError.c_str());
        delete info;
        return false;
    }
    infoList[infoCount++] = info;
    return true;
}

// Has no way to return a failure, so a chunk that cannot be loaded ends the program, as does a
// full manager.
void CCharacterInfoManager::packageHandler__cib(int, const char* chunkName, CInStream& in) {
    FastString error;
    if (!theCharacterInfoManager.loadPackageChunk(chunkName, in, error)) GTFO("%s", error.c_str());
}
