// The catalogue's item records, the lure attraction rules and the product-word
// table.

#include "game/InventoryItems.h"

#include <cstring>

#include "core/dosio.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "animation/skeleton.h"
#include "render/material.h"
#include "game/player_profile.h"

// Product names of our own catalogue. A catalogue without them gets tier 0 rods
// and lures without flags, which plays, only plainer.
const SProductWords kProductWords = {
    "Lakeside",
    "Summit",
    "Drop Shot Worm",
    "Surface Walker",
    {"Flipping Tube", "Tube Bait", "Curl Tail Grub"},
    {"Stick Worm", "Ribbon Worm", "Lizard", "Craw Bait", "Finesse Worm", "Football Jig", "Swim Jig",
     "Jigging Spoon", "Swim Bait", "Spinnerbait"},
    "Buzzbait",
    "Popper",
};

const char* const kPopperWakeFxName = "fx_water_lure_popper_splash_close.pyl";

const char* const CItemLure::kLureCategories[9] = {
    "Crankbaits", "Jerkbaits",  "TopWaters", "Spinnerbaits", "Plastic Worms, Lizards, and Grubs",
    "Tube Baits", "Swim Baits", "Jigs",      "Spoons",
};

namespace {

// Text too long for the field is cut and still terminated; null becomes an empty string.
void copyText(char* to, int size, const char* from) {
    std::snprintf(to, static_cast<size_t>(size), "%s", from ? from : "");
}

// A case-sensitive search anywhere in the name. A null word matches nothing, so a product word can
// be left out of the table.
bool contains(const char* name, const char* word) {
    return word && std::strstr(name, word) != nullptr;
}

// The index counts 32-bit words, not bytes: index 3 reads bytes 12 to 15.
int32_t wordAt(const uint8_t* part, int index) {
    return static_cast<int32_t>(loadLittle32(part + 4 * index));
}
// The word's bits are taken as a float, with no numeric conversion.
float floatAt(const uint8_t* part, int index) {
    return std::bit_cast<float>(loadLittle32(part + 4 * index));
}

// The cast's bonus by the lure's attraction class, then the rod's action or
// the reel's type.
constexpr int kRods[2][3] = {{1, 1, 0}, {-1, 0, 1}};
// Rows are the attraction class, columns the reel type: class 1 with type 0 costs a point.
constexpr int kReels[2][2] = {{0, 1}, {-1, 0}};

} // namespace

// --- the plain item ----------------------------------------------------------------------

CItem::CItem(const char* itemName, CBaseItem* base, const char (*materialList)[kItemTextSize],
             double itemPrice, const char* itemDescription)
    : price(itemPrice), baseItem(base) {
    // The destructor, setup and getMaterialMatch use baseItem without a check, so a null one is
    // reported at construction.
    if (!base) {
        // A broken catalogue: the reader builds the base item first.
        gtfoSourceFile = "CInventory";
        gtfoSourceLine = 49;
        reallyGTFO("Item \"%s\" has no model record", itemName ? itemName : "");
    }
    copyText(name, kItemNameSize, itemName);
    copyText(description, kItemTextSize, itemDescription);
    // A missing list leaves every name empty, and setup skips empty names. No material is loaded
    // until setup runs.
    for (int i = 0; i < kItemMaxMaterials; ++i)
        copyText(materialNames[i], kItemTextSize, materialList ? materialList[i] : "");
}

CItem::~CItem() {
    // References only as far as the base item has materials: no other slot is
    // ever loaded.
    const int n = baseItem->materialCount < kItemMaxMaterials ? baseItem->materialCount : kItemMaxMaterials;
    for (int i = 0; i < n; ++i)
        if (materialHeld[i]) CMaterialCache::removeReference(materials[i]);
}

void CItem::deleteMaterial(bool keepPointers) {
    // Clearing the held flag keeps a second call, or the destructor, from dropping the same
    // reference twice. With keepPointers the addresses remain but no longer carry a reference;
    // setup then loads those materials by name again.
    for (int i = 0; i < kItemMaxMaterials; ++i) {
        if (materialHeld[i]) CMaterialCache::removeReference(materials[i]);
        materialHeld[i] = false;
        if (!keepPointers) materials[i] = nullptr;
    }
}

void CBaseItem::freeModel() {
    if (skinned)
        skinnedModel.Cleanup();
    else
        staticModel.freeMemory();
    // The cached flag stays as it was, so after this setup loads the model again only when forced.
    // The same goes for releaseModel, which differs in how it lets go of a static model.
    modelFreed = true;
}

void CBaseItem::releaseModel() {
    if (skinned)
        skinnedModel.Cleanup();
    else
        staticModel.releaseAssets();
    modelFreed = true;
}

CMaterial* CItem::getMaterial(int i) const {
    return i >= 0 && i < kItemMaxMaterials ? materials[i] : nullptr;
}

const char* CItem::getMaterialName(int i) const {
    return i >= 0 && i < kItemMaxMaterials ? materialNames[i] : nullptr;
}

int CItem::setup(String& error, CStrList& warnings, bool force) {
    // Materials belong to the item and are handled first; the model belongs to the base item and
    // is shared. A material that fails gives a warning, while a model that fails makes the result
    // 0.
    const int n = baseItem->materialCount < kItemMaxMaterials ? baseItem->materialCount : kItemMaxMaterials;
    for (int i = 0; i < n; ++i) {
        // A pointer kept without its reference may be gone from the cache: it
        // is looked up again.
        if (materialHeld[i] || !materialNames[i][0]) continue;
        DynamicString why;
        materials[i] = CMaterialCache::loadByName(materialNames[i], 1, why);
        // Records that this item now owes the cache one removeReference, even if the material's
        // own caching fails below.
        materialHeld[i] = materials[i] != nullptr;
        if (!materials[i] || !materials[i]->cache(why, &warnings))
            warnings.addf("Item '%s': material '%s': %s", name, materialNames[i], why.c_str());
    }
    // Another item with the same base has already been through the model step. The test comes
    // after the materials because those still differ per item.
    if (baseItem->cached && !force) return 1;
    if (baseItem->skinned) {
        CDeformableModelInstance& model = baseItem->skinnedModel;
        // Unlike the static branch, a failure here returns before cached is set, so the next item
        // that shares the model tries again.
        if (!model.cache(error, warnings, false)) return 0;
        // A model with animations of its own shows the first one posed.
        if (model.hasSkeleton() && model.getSkeletonPtr()->animationCount > 1) {
            if (model.channels[0].animation != 1) model.setAnimation(1, 0.0f, -1.0f, 0);
            model.poseToAnimation();
        }
        baseItem->cached = true;
        baseItem->modelFreed = false;
        return 1;
    }
    // Marked before the cache runs: a model that fails is not tried again
    // by the next item that shares it.
    baseItem->cached = true;
    baseItem->modelFreed = false;
    // The first item to try a bad model gets the error and 0; later ones leave at the cached test
    // with 1 unless they force it.
    return baseItem->staticModel.cache(error, &warnings, false) ? 1 : 0;
}

int CItem::getMaterialMatch(const char* text) const {
    if (!text) return -1;
    int best = -1;
    size_t bestLength = 0;
    const int n = baseItem->materialCount < kItemMaxMaterials ? baseItem->materialCount : kItemMaxMaterials;
    for (int i = 0; i < n; ++i) {
        const char* candidate = baseItem->materialNames[i];
        const size_t length = std::strlen(candidate);
        // The longest name found in the text wins, and on equal length the earlier one. With "Red"
        // in slot 0 and "Dark Red" in slot 1, the text "Dark Red Craw" contains both and gives 1.
        // Empty names are skipped because strstr finds them in any text.
        if (length == 0 || length <= bestLength) continue;
        if (std::strstr(text, candidate)) {
            best = i;
            bestLength = length;
        }
    }
    return best;
}

int itemKindPartSize(int32_t kind) {
    switch (kind) {
    case eItemLure:
        return CItemLure::kKindPartSize;
    case eItemRod:
        return CItemRod::kKindPartSize;
    case eItemLine:
        return CItemLine::kKindPartSize;
    case eItemReel:
        return CItemReel::kKindPartSize;
    case eItemBoat:
        return CItemBoat::kKindPartSize;
    default:
        return 0;
    }
}

// --- lures -----------------------------------------------------------------------------------

void CItemLure::readKindPart(const uint8_t* part) {
    // w runs through the part word by word, so the order of these reads is the file layout. The
    // reserved words must be read too, or every later field would shift.
    int w = 0;
    for (int32_t& v : speciesAttraction) v = wordAt(part, w++);
    attractionClass = static_cast<uint32_t>(wordAt(part, w++));
    for (int32_t& v : reserved1) v = wordAt(part, w++);
    for (int32_t& v : retrievalBonus) v = wordAt(part, w++);
    for (int32_t& v : reserved2) v = wordAt(part, w++);
    reserved3 = static_cast<uint32_t>(wordAt(part, w++));
    lureType = static_cast<uint32_t>(wordAt(part, w++));
    for (int i = 0; i < kFileParameters; ++i) parameters[i] = floatAt(part, w++);
    // The last word of the part is replaced by the flags from the name.
    parameters[kSwimAnimRate] = contains(name, kProductWords.slowBuzzbait) ? 0.04f : 0.2f;
    nameFlags[kFlagDropShot] = contains(name, kProductWords.dropShot);
    nameFlags[kFlagTopwater] = contains(name, kProductWords.topwater);
    // Cleared first because the loop ORs into it: one matching word is enough to set the flag.
    nameFlags[kFlagLiftOnTug] = 0;
    for (const char* word : kProductWords.liftOnTug) nameFlags[kFlagLiftOnTug] |= contains(name, word);
    nameFlags[kFlagFlatReel] = 0;
    for (const char* word : kProductWords.flatReel) nameFlags[kFlagFlatReel] |= contains(name, word);
    attractionBonus = 0;
}

void CItemLure::buildAttraction(EWaterCondition, EWeatherCondition, ERodAction rodAction,
                                EReelType reelType) {
    // Starting from zero lets this be called again after a change of tackle without adding up.
    // Water and weather have no influence. Class 0 with rod action 1 and reel type 1 gives 1 + 1 =
    // 2; class 1 with action 0 and type 0 gives -1 - 1 = -2.
    attractionBonus = 0;
    // A class outside the two rows has no bonus to give.
    if (attractionClass > 1) return;
    if (rodAction >= 0 && rodAction <= 2) attractionBonus += kRods[attractionClass][rodAction];
    if (reelType >= 0 && reelType <= 1) attractionBonus += kReels[attractionClass][reelType];
}

int CItemLure::getSpeciesAttraction(int species) const {
    if (species < 0 || species >= kSpecies) return 0;
    const int v = speciesAttraction[species];
    // This difficulty uses the catalogue's value as it is. The others, and a missing profile,
    // flatten it: 0 stays 0, 2 becomes 3 and 4 becomes 5.
    if (gPlayerProfile && gPlayerProfile->difficulty == eDifficultyOrvanta) return v;
    if (v == 0) return 0;
    return v > 3 ? 5 : 3;
}

int CItemLure::getAttraction(int species, EFishSize size, ERetrievalSpeed speed) const {
    if (species < 0 || species >= kSpecies || speed < 0 || speed > 3) return 0;
    const int a = getSpeciesAttraction(species);
    const bool brand = gPlayerProfile && gPlayerProfile->difficulty == eDifficultyOrvanta;
    // On this difficulty a species the lure does not attract stays at 0; on the others the bonuses
    // below still apply to a zero.
    if (brand && a == 0) return 0;
    int v = a + retrievalBonus[speed];
    if (size == eFishSizeLarge) v -= 1;
    if (size == eFishSizeLegendary) v -= 2;
    // The result is not clamped and may be negative. A flattened attraction of 5 with retrieval
    // bonus 1, a legendary fish and tackle bonus 2 gives 5 + 1 - 2 + 2 = 6. The tackle bonus is 0
    // until buildAttraction has run.
    return attractionBonus + v;
}

// --- rods, reels, lines, boats -----------------------------------------------------------

void CItemRod::readKindPart(const uint8_t* part) {
    reserved = wordAt(part, 0);
    rodAction = static_cast<uint32_t>(wordAt(part, 1));
    // This word is an integer converted to float, not float bits as floatAt would read.
    reserved2 = static_cast<float>(wordAt(part, 2));
    // The name must already be set. The house line is tested first, so a name with both words gets
    // tier 1.
    rodTier = contains(name, kProductWords.houseRodLine)     ? 1
              : contains(name, kProductWords.premiumRodLine) ? 2
                                                             : 0;
}

int CItemRod::getReelType() const {
    return contains(name, "Trigger") ? 1 : contains(name, "Spinning") ? 2 : 0;
}

void CItemReel::readKindPart(const uint8_t* part) {
    reserved = wordAt(part, 0);
    reelSpeed = floatAt(part, 1);
    reelType = static_cast<uint32_t>(wordAt(part, 2));
}

// Derived from the name alone and separate from the reelType read from the file.
int CItemReel::getType() const {
    return contains(name, "Baitcast") ? 1 : contains(name, "Spinning") ? 2 : 0;
}

const char* CItemReel::ReelCategoryText(EReelCategory category) {
    switch (category) {
    case eCategoryBaitcast:
        return "Baitcast";
    case eCategorySpinning:
        return "Spinning";
    default:
        return "(unknown)";
    }
}

void CItemLine::readKindPart(const uint8_t* part) {
    for (int i = 0; i < 4; ++i) reserved[i] = wordAt(part, i);
    // The fifth word, at byte 16, after four reserved ones.
    lineStrength = wordAt(part, 4);
}

void CItemBoat::readKindPart(const uint8_t* part) {
    for (int i = 0; i < 4; ++i) speeds[i] = floatAt(part, i);
}
