// The angler's appearance: up to eight body-part choices (the model part to
// show, its material and the body location it dresses), the character model's
// file name and the count of choices in use, kept as the 836 bytes the save
// file stores and read and written through typed accessors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/addr32.h"

class CMaterial;
class CustomizedDeformableModelInstance;

// One body-part choice, as the list's accessors decode it. A configuration
// holds one reference to its material: a copy takes one of its own and the
// configuration's end gives it back.
struct BodypartConfiguration {
    static constexpr int kNameSize = 42;
    char partName[kNameSize] = {};
    char materialName[kNameSize] = {};
    int32_t location = -1;  // EBodyLocation; -1 = unused
    int32_t partIndex = -1; // model part, -1 until looked up
    Ptr32<CMaterial> material;

    BodypartConfiguration() = default;
    BodypartConfiguration(const BodypartConfiguration& other);
    // Copies every field and holds the material it now names (the one held
    // before is released).
    BodypartConfiguration& operator=(const BodypartConfiguration& other);
    // Releases the material; the part index goes back to -1.
    ~BodypartConfiguration();
    // Holds m in place of the material held (a reference of its own).
    void setMaterial(CMaterial* m);
};
static_assert(sizeof(BodypartConfiguration) == 96);
static_assert(offsetof(BodypartConfiguration, materialName) == 42);
static_assert(offsetof(BodypartConfiguration, location) == 84);
static_assert(offsetof(BodypartConfiguration, partIndex) == 88);
static_assert(offsetof(BodypartConfiguration, material) == 92);

class CustomizationsList {
public:
    static constexpr int kImageSize = 836;
    static constexpr int kConfigurationSize = 96;
    static constexpr int kModelOffset = 768, kModelSize = 64;
    static constexpr int kCountOffset = 832; // int32, big-endian
    static constexpr int kMaxConfigurations = 8;
    static_assert(kMaxConfigurations * kConfigurationSize == kModelOffset);

    // Eight unused configurations, count 0, model "hunter.cit".
    CustomizationsList();
    // The list holds one reference per material its configurations name: a
    // copy takes its own, and the list's end gives them back.
    CustomizationsList(const CustomizationsList& other);
    CustomizationsList& operator=(const CustomizationsList& other);
    ~CustomizationsList();
    void setModel(const char* model);
    const char* getModel() const { return reinterpret_cast<const char*>(bytes + kModelOffset); }
    int32_t getCount() const;
    // Configuration i (0 to 7) of the stored bytes; its words are big-endian there.
    BodypartConfiguration getConfiguration(int i) const;
    void setConfiguration(int i, const BodypartConfiguration& c);
    // The default appearance.
    void setToDefault();
    // Releases the materials held; every configuration unused; count 0.
    void reset();
    // Takes 836 stored bytes; 0 and no change when their count is not 0 to 8.
    // The materials held before are released first. The part indices and
    // material words of the stored copy mean nothing: they are reset, never
    // followed.
    uint32_t loadFromBuffer(const char* stored);
    // Dresses a model instance made for this list's model (names compared
    // without case up to the list name's first '.'): each choice in use shows
    // its part at its location and gives the location its material, loaded
    // once and kept with the choice.
    void applyTo(CustomizedDeformableModelInstance* instance);

    uint8_t bytes[kImageSize];

private:
    // The material configuration i holds (its word in the bytes).
    CMaterial* heldMaterial(int i) const;
    // Makes configuration i hold m, whose reference the list takes over; the
    // one held before is released.
    void adoptMaterial(int i, CMaterial* m);
    void releaseAll();
    void holdAll();
};
