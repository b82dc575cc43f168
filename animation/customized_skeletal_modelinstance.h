// The player's angler's skinned model instance: it owns its model (one that
// carries every body-part variant) instead of sharing one through the model
// cache, hides every part when the model is bound, and lets the appearance
// code show the chosen parts and set the material of each body location.
#pragma once

#include <cstdint>

#include "animation/customized_skeletal_model.h"
#include "animation/skeleton_modelinstance.h"

class CMaterial;

// The body locations that take a material of their own.
enum EBodyLocation : int32_t {
    eBodyLocationEyes = 0,
    eBodyLocationHairCap = 1,
    eBodyLocationSkin = 2,
    eBodyLocationTorso = 3,
    eBodyLocationPants = 4,
    eBodyLocationShoes = 5,
    eBodyLocationHands = 6,
    eBodyLocationHairCards = 7,
    kBodyLocationCount = 8,
};

class CustomizedDeformableModelInstance : public CDeformableModelInstance {
public:
    // What a location asks for when it has no name of its own.
    static constexpr const char* kUnknownLocationMaterial =
        "UH OH! I DON'T KNOW WHAT MATERIAL TO USE FOR THIS BODYLOC";
    // The material each location loads when it is given none.
    static const char* const kDefaultMaterials[kBodyLocationCount];

    // In the outdoor level every instance counts on the main character's models.
    CustomizedDeformableModelInstance();
    ~CustomizedDeformableModelInstance() override;

    // Loads the instance's model into its own model, caches its skeleton and
    // materials and binds it; false with the model's error.
    bool cache(String& error, CStrList& warnings, bool) override;
    // The base's binding; then the palette entries are sorted to their
    // locations by their materials' names and every part is hidden.
    void setModelPtr(CDeformableModel* newModel) override;

    // Gives a location a material (null: the location's default). A location
    // outside the eight, or one the palette has no entry for, changes nothing.
    void setMaterialForModelLocation(CMaterial* material, EBodyLocation location);
    // When the player has not chosen an appearance yet, the profile's
    // body-part list becomes the default one. Always true.
    bool loadCustomizationProfile();

    // The palette entry holding a location's material, -1 when none.
    int getPaletteIndex(EBodyLocation location) const {
        return location >= 0 && location < kBodyLocationCount ? paletteLookup[location] : -1;
    }

    // --- fields, in order ------------------------------------------------------------
    CustomizedDeformableModel ownModel;
    CMaterial* locationMaterials[kBodyLocationCount] = {};
    int32_t locationParts[kBodyLocationCount];
    int32_t paletteLookup[kBodyLocationCount];
};
