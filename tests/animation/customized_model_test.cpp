// The player's customized model: palette materials sorted to body locations by
// their names' prefixes, every part hidden on binding, packets of unchosen
// parts dropped outside the front end's outdoor level, location materials
// with their references, the main character cache's count, and the profile's
// appearance applied to the instance.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "animation/customized_skeletal_modelinstance.h"
#include "animation/skeleton.h"
#include "core/scratch.h"
#include "core/strlist.h"

#include <cstdio>
#include <cstring>
#include "game/customization_option.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "render/material.h"
#include "render/texture.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "tools/formats/texture_writers.h"

namespace animation_customized_model_test {
namespace {

using namespace testsupport;

// The palette, in order: two torsos (the later wins), the hands through
// "hand", hair cards (not the hair cap), the hair cap, a watch (no location)
// and the eyes.
const char* const kPalette[] = {
    "chars\\shirt\\torso_a",  "chars\\shirt\\torso_b", "chars\\skin\\hands_m", "chars\\hair\\haircards_x",
    "chars\\hair\\haircap_y", "chars\\acc\\watch_z",   "chars\\eyes\\eyes_g",
};
// The materials the profile's default appearance and the locations' defaults load.
const char* const kOtherMaterials[] = {
    "chars\\eyes\\eyes_blue",
    "chars\\skin\\skin_m_cau_y_shaved_brown",
    "chars\\shirt\\torso_m_hoodie_green",
    "chars\\pants\\pants_brown",
    "chars\\shoes\\shoes_brown",
    "chars\\skin\\hands_m_cau",
    "chars\\shirt\\torso_default",
};

// Parts: 0 the default appearance's head, 1 its hoodie, 2 and 3 others, 4
// shoes nobody chose; packets show parts 0, 1 or 2, and 4.
BfmModel customizedModel() {
    BfmModel m = samplePacketModel();
    const char* names[] = {"head_m_cau_yng", "torso_m_hoodie", "torso_m_tee", "hat", "shoes_other"};
    for (int i = 0; i < 5; ++i) m.parts[i].name = names[i];
    m.materials.clear();
    for (const char* name : kPalette) m.materials.push_back({name, {}});
    return m;
}

class CustomizedModel : public testing::Test {
protected:
    void SetUp() override {
        if (!gScratchMemory) initScratchMemory();
        disc.write("skeletal\\angler_cau_m.bfm", buildSkinnedModel(customizedModel()));
        disc.write("skeletal\\rig.skb", buildSkeleton(sampleRigSkeleton()));
        for (const char* name : kPalette)
            disc.write(("materials\\" + std::string(name) + ".mtb").c_str(), buildMtb({}));
        for (const char* name : kOtherMaterials)
            disc.write(("materials\\" + std::string(name) + ".mtb").c_str(), buildMtb({}));
        disc.mount();
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        gPlayerProfile->customizations.setToDefault();
    }
    void TearDown() override {
        gGame->gameMode = savedMode;
        gPlayerProfile->customizations.reset();
        gPlayerProfile->customizations.setToDefault();
        CSkeletonCache::removeUnused(false);
        CMaterialCache::removeUnused(false);
    }
    // An instance of the model, cached and bound.
    void bind(CustomizedDeformableModelInstance& instance, const char* name = "angler_cau_m.bfm") {
        instance.setModelName(name);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(instance.cache(error, warnings, true)) << error.c_str();
    }
    static int references(CMaterial* m) {
        return m ? static_cast<CMaterialCacheEntry*>(m)->referenceCount : -1;
    }
    static std::string shown(const CDeformableModelInstance& instance) {
        std::string s;
        for (int i = 0; i < instance.getPartCount(); ++i) s += instance.getPartStatus(i) ? '1' : '0';
        return s;
    }

    TestDisc disc{"customized"};
    int32_t savedMode = 0;
};

TEST_F(CustomizedModel, PaletteMaterialsGoToTheirLocationsByPrefixAndNoPartShows) {
    CustomizedDeformableModelInstance instance;
    bind(instance);
    const int expected[kBodyLocationCount] = {
        6,  // eyes
        4,  // hair cap
        -1, // skin
        1,  // torso: the later of the two
        -1, // pants
        -1, // shoes
        2,  // hands, through "hand"
        3,  // hair cards, not the hair cap
    };
    for (int location = 0; location < kBodyLocationCount; ++location) {
        EXPECT_EQ(instance.getPaletteIndex(static_cast<EBodyLocation>(location)), expected[location])
            << location;
        EXPECT_EQ(instance.locationMaterials[location],
                  expected[location] < 0 ? nullptr : instance.palette[expected[location]])
            << location;
    }
    EXPECT_EQ(shown(instance), "00000") << "the appearance code shows the chosen parts";
}

TEST_F(CustomizedModel, OutsideTheOutdoorLevelOnlyTheChosenPartsKeepTheirPackets) {
    struct Case {
        int mode;
        const char* kept;
    } cases[] = {{eGameModeQuick, "110"}, {eGameModeOutdoor, "111"}};
    for (const Case& c : cases) {
        gGame->gameMode = c.mode;
        {
            CustomizedDeformableModelInstance instance;
            EXPECT_EQ(gMainCharacterModelCache->refCount, c.mode == eGameModeOutdoor ? 1 : 0);
            bind(instance);
            std::string kept;
            const CDeformableModel& model = instance.ownModel;
            for (int i = 0; i < model.lods[0].packetCount; ++i)
                kept += model.lods[0].packets[i].isStreamingDataLoaded() ? '1' : '0';
            EXPECT_EQ(kept, c.kept) << c.mode;
        }
        EXPECT_EQ(gMainCharacterModelCache->refCount, 0) << "the instance counts down when it goes";
    }
}

// Any skinned instance's palette holds one reference per entry: a reset takes
// the model's materials anew, a swap loads the new material by name and lets
// the old entry go, and unbinding the model releases them all.
TEST_F(CustomizedModel, ThePaletteHoldsAReferenceOfItsOwnForEachEntry) {
    CDeformableModelInstance instance;
    instance.setModelName("angler_cau_m.bfm");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(instance.cache(error, warnings, true)) << error.c_str();
    ASSERT_EQ(instance.paletteCount, static_cast<int>(std::size(kPalette)));
    CMaterial* const torso = instance.palette[1];
    ASSERT_NE(torso, nullptr);
    for (int i = 0; i < instance.paletteCount; ++i)
        EXPECT_EQ(references(instance.palette[i]), 2) << "the model's and the palette's: " << kPalette[i];
    instance.resetMaterialPalette();
    EXPECT_EQ(references(torso), 2) << "a reset releases before it refers again";

    const char* const hoodieName = "chars\\shirt\\torso_m_hoodie_green";
    instance.swapMaterial("CHARS\\Shirt\\TORSO_B", hoodieName);
    CMaterial* const hoodie = instance.palette[1];
    ASSERT_NE(hoodie, torso);
    EXPECT_STREQ(hoodie->name, hoodieName);
    EXPECT_EQ(references(hoodie), 1) << "held by the palette alone";
    EXPECT_EQ(references(torso), 1) << "the old entry let go";
    // No entry of that name, or a new material that cannot load: nothing changes.
    instance.swapMaterial("chars\\shirt\\torso_c", "chars\\skin\\hands_m_cau");
    EXPECT_EQ(CMaterialCache::findByName("chars\\skin\\hands_m_cau"), nullptr);
    CMaterial* const hands = instance.palette[2];
    instance.swapMaterial("chars\\skin\\hands_m", "chars\\skin\\no_such_material");
    EXPECT_EQ(instance.palette[2], hands);
    EXPECT_EQ(references(hands), 2);

    instance.resetMaterialPalette();
    EXPECT_EQ(instance.palette[1], torso);
    EXPECT_EQ(CMaterialCache::findByName(hoodieName), nullptr) << "its last reference went with the reset";
    instance.setModelPtr(nullptr);
    EXPECT_EQ(references(torso), 1) << "unbinding releases the palette";
    EXPECT_EQ(references(hands), 1);
}

// A material swapped in after the instance was cached brings its textures into
// the texture cache, so that the palette can be drawn; one whose texture is
// not on the disc is not swapped in.
TEST_F(CustomizedModel, ASwappedInMaterialHasItsTexturesCached) {
    if (!slotList) initTexture(2048);
    MtbMaterial textured;
    textured.diffuse[0] = "chars\\drake_green";
    disc.write("materials\\chars\\shirt\\torso_drake.mtb", buildMtb(textured));
    disc.write("art/chars/drake_green.tex",
               buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFF1E6B32u)));
    textured.diffuse[0] = "chars\\no_such_texture";
    disc.write("materials\\chars\\shirt\\torso_lost.mtb", buildMtb(textured));
    disc.mount();
    CDeformableModelInstance instance;
    instance.setModelName("angler_cau_m.bfm");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(instance.cache(error, warnings, true)) << error.c_str();
    CMaterial* const torso = instance.palette[1];

    instance.swapMaterial("chars\\shirt\\torso_b", "chars\\shirt\\torso_lost");
    EXPECT_EQ(instance.palette[1], torso) << "a texture that cannot be cached";
    EXPECT_EQ(CMaterialCache::findByName("chars\\shirt\\torso_lost"), nullptr) << "and no reference kept";

    instance.swapMaterial("chars\\shirt\\torso_b", "chars\\shirt\\torso_drake");
    CMaterial* const drake = instance.palette[1];
    ASSERT_NE(drake, torso);
    EXPECT_STREQ(drake->name, "chars\\shirt\\torso_drake");
    EXPECT_GT(drake->getTexture(0)->slotIndex, 0) << "the diffuse texture is cached";
    EXPECT_EQ(references(drake), 1);
    instance.setModelPtr(nullptr);
}

TEST_F(CustomizedModel, LocationMaterialsKeepTheirReferencesBalanced) {
    CustomizedDeformableModelInstance instance;
    bind(instance);
    CMaterial* const current = instance.locationMaterials[eBodyLocationTorso];
    const int before = references(current);
    // The material a location already has changes nothing.
    instance.setMaterialForModelLocation(current, eBodyLocationTorso);
    EXPECT_EQ(references(current), before);
    // Another takes the palette entry with a reference of the instance's.
    DynamicString error;
    CMaterial* hoodie = CMaterialCache::loadByName("chars\\shirt\\torso_m_hoodie_green", 2, error);
    ASSERT_NE(hoodie, nullptr) << error.c_str();
    instance.setMaterialForModelLocation(hoodie, eBodyLocationTorso);
    EXPECT_EQ(instance.palette[1], hoodie);
    EXPECT_EQ(references(hoodie), 2);
    // None: the location's default, held once by the instance; the hoodie goes back.
    instance.setMaterialForModelLocation(nullptr, eBodyLocationTorso);
    CMaterial* const fallback = instance.locationMaterials[eBodyLocationTorso];
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->name, "chars\\shirt\\torso_default");
    EXPECT_EQ(references(fallback), 1);
    EXPECT_EQ(references(hoodie), 1);
    // A location the palette lacks, or none of the eight, changes nothing.
    instance.setMaterialForModelLocation(hoodie, eBodyLocationPants);
    instance.setMaterialForModelLocation(hoodie, static_cast<EBodyLocation>(8));
    instance.setMaterialForModelLocation(nullptr, static_cast<EBodyLocation>(-1));
    EXPECT_EQ(instance.locationMaterials[eBodyLocationPants], nullptr);
    EXPECT_EQ(references(hoodie), 1);
    CMaterialCache::removeReference(hoodie);
}

TEST_F(CustomizedModel, TheProfilesAppearanceDressesAnInstanceOfItsModelOnly) {
    struct Case {
        const char* model;
        bool dressed;
    } cases[] = {{"ANGLER_CAU_M.bfm", true}, {"angler_cau_m.bfm", true}, {"angler_cau_x.bfm", false}};
    disc.write("skeletal\\angler_cau_x.bfm", buildSkinnedModel(customizedModel()));
    disc.write("skeletal\\ANGLER_CAU_M.bfm", buildSkinnedModel(customizedModel()));
    disc.mount();
    for (const Case& c : cases) {
        CustomizedDeformableModelInstance instance;
        bind(instance, c.model);
        CustomizationsList& list = gPlayerProfile->customizations;
        list.applyTo(&instance);
        EXPECT_EQ(shown(instance), c.dressed ? "11000" : "00000") << c.model;
        if (!c.dressed) continue;
        EXPECT_EQ(instance.locationParts[eBodyLocationSkin], 0);
        EXPECT_EQ(instance.locationParts[eBodyLocationTorso], 1);
        EXPECT_EQ(instance.locationParts[eBodyLocationHands], -1) << "the hands have no part";
        CMaterial* const hoodie = instance.locationMaterials[eBodyLocationTorso];
        ASSERT_NE(hoodie, nullptr);
        EXPECT_STREQ(hoodie->name, "chars\\shirt\\torso_m_hoodie_green");
        EXPECT_STREQ(instance.locationMaterials[eBodyLocationHands]->name, "chars\\skin\\hands_m_cau");
        // The list's hold and the instance's.
        EXPECT_EQ(references(hoodie), 2);
        list.applyTo(&instance);
        EXPECT_EQ(references(hoodie), 2) << "applied twice, each material is loaded once";
        EXPECT_EQ(list.getConfiguration(3).material.get(), hoodie);
        list.reset();
        EXPECT_EQ(references(hoodie), 1) << "the list lets go of its materials";
        list.setToDefault();
    }
}

TEST_F(CustomizedModel, TheListsMaterialReferencesFollowCopiesLoadsAndResets) {
    CustomizedDeformableModelInstance instance;
    bind(instance);
    CustomizationsList list;
    list.setToDefault();
    list.applyTo(&instance);
    CMaterial* const hoodie = instance.locationMaterials[eBodyLocationTorso];
    ASSERT_NE(hoodie, nullptr);
    // The instance's (and the profile's list's) without this list's one.
    const int others = references(hoodie) - 1;
    list.applyTo(&instance);
    EXPECT_EQ(references(hoodie), others + 1) << "applied twice, loaded once";
    {
        // A configuration taken out holds one of its own, given back at its end.
        BodypartConfiguration c = list.getConfiguration(3);
        EXPECT_EQ(references(hoodie), others + 2);
        BodypartConfiguration copy;
        copy = c;
        EXPECT_EQ(references(hoodie), others + 3);
        copy = BodypartConfiguration();
        EXPECT_EQ(references(hoodie), others + 2) << "assigning over it releases what it held";
    }
    EXPECT_EQ(references(hoodie), others + 1);
    {
        const CustomizationsList copy = list;
        EXPECT_EQ(references(hoodie), others + 2);
    }
    EXPECT_EQ(references(hoodie), others + 1);

    // Stored bytes over a list holding materials: they are released first. A
    // stored word is never taken for a material, in use or not.
    uint8_t stored[CustomizationsList::kImageSize];
    std::memcpy(stored, list.bytes, sizeof stored);
    putBigS32(stored + CustomizationsList::kCountOffset, 2);
    for (int i = 0; i < CustomizationsList::kMaxConfigurations; ++i)
        putBigU32(stored + i * CustomizationsList::kConfigurationSize + 92, 0x1000u + 16u * i);
    ASSERT_EQ(list.loadFromBuffer(reinterpret_cast<const char*>(stored)), 1u);
    EXPECT_EQ(references(hoodie), others) << "this list's is gone";
    for (int i = 0; i < CustomizationsList::kMaxConfigurations; ++i) {
        EXPECT_EQ(list.getConfiguration(i).material.get(), nullptr) << i;
        EXPECT_EQ(list.getConfiguration(i).partIndex, -1) << i;
    }
    // Applied again, the list loads what it needs once more; reset lets go.
    list.setToDefault();
    list.applyTo(&instance);
    EXPECT_EQ(references(hoodie), others + 1);
    list.reset();
    EXPECT_EQ(references(hoodie), others);
    // Refused bytes change nothing.
    putBigS32(stored + CustomizationsList::kCountOffset, 9);
    list.setToDefault();
    list.applyTo(&instance);
    EXPECT_EQ(list.loadFromBuffer(reinterpret_cast<const char*>(stored)), 0u);
    EXPECT_EQ(references(hoodie), others + 1);
    EXPECT_EQ(list.getConfiguration(3).material.get(), hoodie);
}

TEST(CustomizationProfile, TheDefaultAppearanceComesOnlyWhenNoneIsChosen) {
    CustomizationsList& list = gPlayerProfile->customizations;
    list.reset();
    const uint8_t saved = gPlayerProfile->customizationValid;
    gPlayerProfile->customizationValid = 1;
    CustomizedDeformableModelInstance instance;
    EXPECT_TRUE(instance.loadCustomizationProfile());
    EXPECT_EQ(list.getCount(), 0) << "a chosen appearance stays";
    gPlayerProfile->customizationValid = 0;
    EXPECT_TRUE(instance.loadCustomizationProfile());
    EXPECT_EQ(list.getCount(), 8);
    EXPECT_STREQ(list.getModel(), "angler_cau_m.cit");
    EXPECT_STREQ(list.getConfiguration(2).materialName, "chars\\skin\\skin_m_cau_y_shaved_brown");
    EXPECT_EQ(list.getConfiguration(7).location, -1);
    // Names are kept terminated within their 42 bytes.
    BodypartConfiguration c;
    std::string longName(60, 'x');
    std::snprintf(c.partName, sizeof c.partName, "%s", "ok");
    list.setConfiguration(1, c);
    std::memset(list.bytes + CustomizationsList::kConfigurationSize, 'y', BodypartConfiguration::kNameSize);
    EXPECT_EQ(std::strlen(list.getConfiguration(1).partName), 41u);
    gPlayerProfile->customizationValid = saved;
    list.setToDefault();
}

} // namespace
} // namespace animation_customized_model_test
