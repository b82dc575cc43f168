// The catalogue's item records: the plain item every kind shares, its shared
// model record, and the five kinds (lure, rod, line, reel, boat) with the fields
// the tackle and the boats read. Models and materials are named here, not yet
// loaded.
#pragma once

#include <cstdint>

#include "animation/skeleton_modelinstance.h"
#include "render/model.h"

class CMaterial;
class CInStream;
class CStrList;
class String;

// The kinds in the catalogue file's numbering.
enum EItemKind : int32_t {
    eItemLure = 0,
    eItemRod = 1,
    eItemLine = 2,
    eItemReel = 3,
    eItemBoat = 4,
    eItemPlain = -1, // any other number: a plain item
};

// How a rod bends; indexes the lure's rod bonus table.
enum ERodAction : int32_t {
    eRodActionSlow = 0,
    eRodActionMedium = 1,
    eRodActionFast = 2,
};

// The reel's build; indexes the lure's reel bonus table.
enum EReelType : int32_t {
    eReelBaitcast = 0,
    eReelSpinning = 1,
};

constexpr int kItemNameSize = 132;
constexpr int kItemTextSize = 512; // description, model and material names
constexpr int kItemMaxMaterials = 4;

// The model an item is shown with, shared by every item naming the same file
// (names compared exactly).
class CBaseItem {
public:
    char modelName[kItemTextSize] = {};
    bool skinned = false;
    int32_t unused = 0;
    int32_t materialCount = 0; // at most kItemMaxMaterials
    // The material names without their last three characters (the extension
    // letters; the dot stays), which is how model materials are matched.
    char materialNames[kItemMaxMaterials][kItemTextSize] = {};
    bool cached = false;
    // The model memory was freed between levels while the set-up mark stayed:
    // the next set-up must run again.
    bool modelFreed = false;
    // The model the items draw with: the skinned one or the static one.
    CDeformableModelInstance skinnedModel;
    CModelInstance staticModel;

    // Frees the model's memory; the set-up mark stays.
    void freeModel();
    // Lets go of the model itself (a skinned one cleaned up, a static one's
    // assets released); the set-up mark stays, so the next set-up loads it again.
    void releaseModel();
};

class CItem {
public:
    // The base item must exist: an item without a model is a broken catalogue.
    CItem(const char* name, CBaseItem* base, const char (*materials)[kItemTextSize], double price,
          const char* description);
    virtual ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    virtual EItemKind getKind() const { return eItemPlain; }

    const char* getName() const { return name; }
    const char* getDesc() const { return description; }
    double getPrice() const { return price; }
    CBaseItem* getBaseItem() const { return baseItem; }
    bool isSkinned() const { return baseItem->skinned; }
    const char* getModelName() const { return baseItem->modelName; }
    // Material pointer or name for index 0 to 3; null outside (and, for the
    // pointer, until the material is loaded).
    CMaterial* getMaterial(int i) const;
    const char* getMaterialName(int i) const;
    // The index of the longest shortened base material name contained in text;
    // -1 when none is.
    int getMaterialMatch(const char* text) const;
    // Loads and caches the named materials not yet held (one reference each,
    // released with the item; a material that will not load stays null with a
    // warning), then sets the base item's model up once, or again when forced.
    // 1, or 0 with the reason in error when the model cannot be set up.
    int setup(String& error, CStrList& warnings, bool force);
    // Drops the material references held, each once; the pointers are
    // cleared unless keepPointers.
    void deleteMaterial(bool keepPointers);

protected:
    CMaterial* materials[kItemMaxMaterials] = {};
    // Whether the item holds a reference to the material of each slot (a
    // pointer kept past deleteMaterial holds none).
    bool materialHeld[kItemMaxMaterials] = {};
    char name[kItemNameSize] = {};
    double price = 0.0;
    char description[kItemTextSize] = {};
    char materialNames[kItemMaxMaterials][kItemTextSize] = {};
    CBaseItem* baseItem = nullptr;
};

// What each kind reads after the common fields. A kind part is a fixed run of
// words, so its size is known before the item is looked up.
class CItemLure : public CItem {
public:
    enum EWaterCondition : int32_t { eWaterNormal = 0 };
    enum EWeatherCondition : int32_t { eWeatherNormal = 0 };
    enum EFishSize : int32_t { eFishSizeNormal = 0, eFishSizeLarge = 1, eFishSizeLegendary = 2 };
    enum ERetrievalSpeed : int32_t {
        eRetrieveStill = 0,
        eRetrieveSlow = 1,
        eRetrieveMedium = 2,
        eRetrieveFast = 3
    };
    static constexpr int kSpecies = 12; // species 0 to 11 carry an attraction
    static constexpr int kParameters = 10;
    static constexpr int kFileParameters = 9; // the last is not in the file
    static constexpr int kKindPartSize = 4 * (12 + 1 + 3 + 4 + 5 + 1 + 1 + 9 + 1);
    // The retrieve parameters by index (their meaning belongs to the cast).
    enum EParameter {
        kRestVerticalSpeed,
        kRestHeight,
        kRunSpeed,
        kSlowRunHeight,
        kFastRunHeight,
        kReelFlatDistance,
        kTugSideSpeed,
        kTugPullSpeed,
        kTugDecayRate,
        kSwimAnimRate,
    };
    // The behaviour flags set from the product name.
    enum EFlag { kFlagDropShot, kFlagTopwater, kFlagLiftOnTug, kFlagFlatReel };
    static const char* const kLureCategories[9];

    using CItem::CItem;
    EItemKind getKind() const override { return eItemLure; }

    // The cast's bonus from the rod's action and the reel's type; the water
    // and weather play no part.
    void buildAttraction(EWaterCondition water, EWeatherCondition weather, ERodAction rodAction,
                         EReelType reelType);
    // The species value as the difficulty sees it.
    int getSpeciesAttraction(int species) const;
    // How strongly this lure draws a fish of that species, size and retrieve;
    // may be negative.
    int getAttraction(int species, EFishSize size, ERetrievalSpeed speed) const;

    bool isDropShot() const { return nameFlags[kFlagDropShot] != 0; }
    bool isTopwater() const { return nameFlags[kFlagTopwater] != 0; }
    bool isLiftOnTug() const { return nameFlags[kFlagLiftOnTug] != 0; }
    bool isFlatReel() const { return nameFlags[kFlagFlatReel] != 0; }
    float getParameter(int i) const { return i >= 0 && i < kParameters ? parameters[i] : 0.0f; }
    uint32_t getLureType() const { return lureType; }

    // Fills the kind fields from a kind part of kKindPartSize bytes and from the
    // name (flags and the animation rate).
    void readKindPart(const uint8_t* part);

    int32_t speciesAttraction[kSpecies] = {};
    uint32_t attractionClass = 0; // row of the rod and reel bonus tables
    int32_t reserved1[3] = {};
    int32_t retrievalBonus[4] = {};
    int32_t reserved2[5] = {};
    uint32_t reserved3 = 0;
    int32_t attractionBonus = 0; // set at each cast
    uint32_t lureType = 0;       // index of kLureCategories
    float parameters[kParameters] = {1.0f, -2.0f, 2.0f, -2.0f, -10.0f, 20.0f, 5.0f, 0.0f, 8.0f, 0.2f};
    uint8_t nameFlags[4] = {};
};

class CItemRod : public CItem {
public:
    static constexpr int kKindPartSize = 12;
    using CItem::CItem;
    EItemKind getKind() const override { return eItemRod; }
    // 1 for a trigger rod, 2 for a spinning rod, else 0 (by name).
    int getReelType() const;
    void readKindPart(const uint8_t* part);

    int32_t rodTier = 0; // from the product line in the name; picks the casting range
    int32_t reserved = 0;
    uint32_t rodAction = 0;
    float reserved2 = 0.0f;
};

class CItemReel : public CItem {
public:
    enum EReelCategory : int32_t { eCategoryUnknown = 0, eCategoryBaitcast = 1, eCategorySpinning = 2 };
    static constexpr int kKindPartSize = 12;
    using CItem::CItem;
    EItemKind getKind() const override { return eItemReel; }
    // 1 for a baitcast reel, 2 for a spinning reel, else 0 (by name).
    int getType() const;
    static const char* ReelCategoryText(EReelCategory category);
    void readKindPart(const uint8_t* part);

    int32_t reserved = 0;
    float reelSpeed = 0.0f;
    uint32_t reelType = 0;
};

class CItemLine : public CItem {
public:
    static constexpr int kKindPartSize = 20;
    using CItem::CItem;
    EItemKind getKind() const override { return eItemLine; }
    void readKindPart(const uint8_t* part);

    int32_t reserved[4] = {};
    int32_t lineStrength = 0; // divides the raw fight tension
};

class CItemBoat : public CItem {
public:
    static constexpr int kKindPartSize = 16;
    using CItem::CItem;
    EItemKind getKind() const override { return eItemBoat; }
    void readKindPart(const uint8_t* part);

    // Reverse top speed, first-gear and second-gear top speed, ten times the
    // low-torque scale; the garage shows the last two as top speed and
    // acceleration.
    float speeds[4] = {};
};

// The kind part's size in the file for a kind number (0 for a plain item).
int itemKindPartSize(int32_t kind);

// The product words of the catalogue that the program depends on: which rods
// belong to the house and the premium line, which lures get which behaviour.
struct SProductWords {
    const char* houseRodLine;   // rod tier 1
    const char* premiumRodLine; // rod tier 2
    const char* dropShot;       // lure flag 0
    const char* topwater;       // lure flag 1
    const char* liftOnTug[3];   // lure flag 2
    const char* flatReel[10];   // lure flag 3
    const char* slowBuzzbait;   // animation rate 0.04
    const char* popper;         // its own close wake, half the rod steer
};
extern const SProductWords kProductWords;

// The popper's own close-view wake effect.
extern const char* const kPopperWakeFxName;
