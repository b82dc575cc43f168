// The player's angler's skinned model instance.

#include "animation/customized_skeletal_modelinstance.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "core/dosio.h"
#include "core/strutil.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "render/material.h"

const char* const CustomizedDeformableModelInstance::kDefaultMaterials[kBodyLocationCount] = {
    "chars\\eyes\\eyes_default",   "chars\\hair\\haircap_default",   "chars\\skin\\skin_default",
    "chars\\shirt\\torso_default", "chars\\pants\\pants_default",    "chars\\shoes\\shoes_default",
    "chars\\skin\\hands_default",  "chars\\hair\\haircards_default",
};

namespace {

// The prefixes that sort palette materials to locations, in the order they
// are tried: "haircards" is tried after "haircap", whose seven characters it
// does not share, and "watch" belongs to no location.
struct SLocationPrefix {
    const char* prefix;
    int location; // -1: none
};
constexpr SLocationPrefix kPrefixes[] = {
    {"haircap", eBodyLocationHairCap}, {"haircards", eBodyLocationHairCards}, {"skin", eBodyLocationSkin},
    {"hand", eBodyLocationHands},      {"eyes", eBodyLocationEyes},           {"torso", eBodyLocationTorso},
    {"pants", eBodyLocationPants},     {"shoes", eBodyLocationShoes},         {"watch", -1},
};

bool inOutdoorMenu() {
    return gGame && gGame->getGameMode() == eGameModeOutdoor;
}

// The location a material's file name (folder and extension dropped) starts
// with the prefix of; -1 for none.
int locationOfMaterial(const char* materialName) {
    const char* base = materialName;
    for (const char* p = materialName; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    char file[CMaterialGen2::kNameSize + 1];
    std::snprintf(file, sizeof file, "%s", base);
    if (char* dot = std::strrchr(file, '.')) *dot = 0;
    for (const SLocationPrefix& p : kPrefixes)
        if (__qel_strnicmp(file, p.prefix, static_cast<int>(std::strlen(p.prefix))) == 0) return p.location;
    return -1;
}

// Disc access allowed for the life of the scope.
class CDiskAllowed {
public:
    CDiskAllowed() : saved(gShouldNotHitTheDisk) { gShouldNotHitTheDisk = 0; }
    ~CDiskAllowed() { gShouldNotHitTheDisk = saved; }
    CDiskAllowed(const CDiskAllowed&) = delete;
    CDiskAllowed& operator=(const CDiskAllowed&) = delete;

private:
    uint8_t saved;
};

} // namespace

CustomizedDeformableModelInstance::CustomizedDeformableModelInstance() {
    std::fill(std::begin(locationParts), std::end(locationParts), -1);
    std::fill(std::begin(paletteLookup), std::end(paletteLookup), -1);
    if (inOutdoorMenu()) ++gMainCharacterModelCache->refCount;
}

CustomizedDeformableModelInstance::~CustomizedDeformableModelInstance() {
    if (inOutdoorMenu()) {
        setModelPtr(nullptr);
        gMainCharacterModelCache->decRef();
    }
    // The base lets go of the model while the embedded one still lives.
    setModelPtr(nullptr);
}

bool CustomizedDeformableModelInstance::cache(String& error, CStrList& warnings, bool) {
    setModelPtr(nullptr);
    ownModel.~CustomizedDeformableModel();
    new (&ownModel) CustomizedDeformableModel();
    if (!ownModel.load(getModelName(), error)) return false;
    ownModel.dropUnwantedPackets();
    if (!ownModel.cache(error, warnings)) return false;
    setModelPtr(&ownModel);
    return true;
}

void CustomizedDeformableModelInstance::setModelPtr(CDeformableModel* newModel) {
    CDeformableModelInstance::setModelPtr(newModel);
    std::fill(std::begin(paletteLookup), std::end(paletteLookup), -1);
    std::fill(std::begin(locationMaterials), std::end(locationMaterials), nullptr);
    if (!newModel) return;
    // A later entry for a location replaces an earlier one.
    for (int i = 0; i < paletteCount; ++i)
        if (palette[i]) {
            const int location = locationOfMaterial(palette[i]->name);
            if (location >= 0) paletteLookup[location] = i;
        }
    for (int location = 0; location < kBodyLocationCount; ++location)
        if (paletteLookup[location] >= 0) locationMaterials[location] = palette[paletteLookup[location]];
    for (int part = 0; part < getPartCount(); ++part)
        if (getPartStatus(part)) setPartStatus(part, false);
    std::fill(std::begin(locationParts), std::end(locationParts), -1);
}

void CustomizedDeformableModelInstance::setMaterialForModelLocation(CMaterial* material,
                                                                    EBodyLocation location) {
    const bool known = location >= 0 && location < kBodyLocationCount;
    CMaterial* loaded = nullptr;
    if (!material) {
        const CDiskAllowed disk;
        DynamicString ignored;
        const int types = model ? model->getMaterialGeometryTypes() : 2;
        loaded = CMaterialCache::loadByName(known ? kDefaultMaterials[location] : kUnknownLocationMaterial,
                                            types, ignored);
        if (!loaded) return;
        material = loaded;
    }
    if (known && paletteLookup[location] >= 0 && material != locationMaterials[location]) {
        const CDiskAllowed disk;
        DynamicString ignored;
        if (material->cache(ignored, nullptr)) {
            // The palette entry holds its own reference, as every entry does.
            CMaterial*& entry = palette[paletteLookup[location]];
            CMaterialCache::addReference(material);
            CMaterialCache::removeReference(entry);
            entry = material;
            locationMaterials[location] = material;
        }
    }
    // The default's own load reference goes once the palette holds its own.
    if (loaded) CMaterialCache::removeReference(loaded);
}

bool CustomizedDeformableModelInstance::loadCustomizationProfile() {
    if (gPlayerProfile && !gPlayerProfile->customizationValid) gPlayerProfile->customizations.setToDefault();
    return true;
}
