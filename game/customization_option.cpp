// The angler's appearance.

#include "game/customization_option.h"

#include "game/savegame.h"

#include "animation/customized_skeletal_modelinstance.h"
#include "core/dosio.h"
#include "core/strutil.h"
#include "render/material.h"

#include <cstring>

namespace {

// The default appearance, configuration by configuration: part, material, location.
struct SDefaultPart {
    const char* part;
    const char* material;
    int32_t location;
};
// The row number is the configuration number. setToDefault reads all eight rows and passes both
// names to putName, so a row left out would hand it null pointers. Rows with location -1 are
// stored too, and applyTo skips them.
constexpr SDefaultPart kDefaultAppearance[CustomizationsList::kMaxConfigurations] = {
    {"eyes_m_cau_mid", "chars\\eyes\\eyes_blue", 0},
    {"", "", -1},
    {"head_m_cau_yng", "chars\\skin\\skin_m_cau_y_shaved_brown", 2},
    {"torso_m_hoodie", "chars\\shirt\\torso_m_hoodie_green", 3},
    {"pants_m", "chars\\pants\\pants_brown", 4},
    {"shoes", "chars\\shoes\\shoes_brown", 5},
    {"", "chars\\skin\\hands_m_cau", 6},
    {"", "", -1},
};

// Copies a name into a fixed field, cut so that it stays terminated.
void putName(char* field, const char* name) {
    // Clearing the whole field first supplies the terminator and leaves no remains of a longer,
    // older name in the saved bytes.
    std::memset(field, 0, BodypartConfiguration::kNameSize);
    // At most 41 characters are copied: a name of 50 keeps its first 41, and byte 41 stays zero.
    std::memcpy(field, name, strnlen(name, BodypartConfiguration::kNameSize - 1));
}

// Where configuration i's field lies in the bytes.
constexpr int fieldAt(int i, size_t offset) {
    // For example, the location of configuration 2 lies at 2 * 96 + 84 = 276.
    return i * CustomizationsList::kConfigurationSize + static_cast<int>(offset);
}

} // namespace

// --- one configuration ---------------------------------------------------------------------

BodypartConfiguration::BodypartConfiguration(const BodypartConfiguration& other)
    : location(other.location), partIndex(other.partIndex), material(other.material) {
    std::memcpy(partName, other.partName, kNameSize);
    std::memcpy(materialName, other.materialName, kNameSize);
    if (CMaterial* held = material.get()) CMaterialCache::addReference(held);
}

BodypartConfiguration& BodypartConfiguration::operator=(const BodypartConfiguration& other) {
    if (this == &other) return *this;
    std::memcpy(partName, other.partName, kNameSize);
    std::memcpy(materialName, other.materialName, kNameSize);
    location = other.location;
    partIndex = other.partIndex;
    // Goes through setMaterial, not a plain pointer copy, so that the old material's reference is
    // given back and the new one is counted.
    setMaterial(other.material.get());
    return *this;
}

BodypartConfiguration::~BodypartConfiguration() {
    CMaterialCache::removeReference(material.get());
    material = nullptr;
    partIndex = -1;
}

void BodypartConfiguration::setMaterial(CMaterial* m) {
    // The new reference first, so holding the same material again keeps it.
    if (m) CMaterialCache::addReference(m);
    CMaterialCache::removeReference(material.get());
    material = m;
}

// --- the list --------------------------------------------------------------------------------

CustomizationsList::CustomizationsList() {
    // Must come before reset, which reaches adoptMaterial: that reads the old material word and
    // would release whatever address uninitialised bytes happened to form.
    std::memset(bytes, 0, sizeof bytes);
    reset();
    setModel("hunter.cit");
}

CustomizationsList::CustomizationsList(const CustomizationsList& other) {
    std::memcpy(bytes, other.bytes, kImageSize);
    // The byte copy duplicated the material words without counting them, so each one needs a
    // reference for this list's destructor to give back.
    holdAll();
}

CustomizationsList& CustomizationsList::operator=(const CustomizationsList& other) {
    if (this == &other) return *this;
    // Has to precede the copy, which overwrites the only record of what this list holds. A
    // material that both lists name stays referenced by the other list until holdAll runs.
    releaseAll();
    std::memcpy(bytes, other.bytes, kImageSize);
    holdAll();
    return *this;
}

CustomizationsList::~CustomizationsList() {
    // The material cache refuses to close while anything holds a material, so
    // a list still holding one here finds the cache open.
    releaseAll();
}

CMaterial* CustomizationsList::heldMaterial(int i) const {
    // Only words the list wrote itself are engine addresses.
    const uint32_t word = getBigU32(bytes + fieldAt(i, offsetof(BodypartConfiguration, material)));
    // A word with its top bit set is treated as no material.
    return word < 0x80000000u ? fromAddr32<CMaterial>(word) : nullptr;
}

// The caller must already own a reference to m, either added by hand or obtained from a load; this
// method adds none.
void CustomizationsList::adoptMaterial(int i, CMaterial* m) {
    CMaterial* old = heldMaterial(i);
    putBigU32(bytes + fieldAt(i, offsetof(BodypartConfiguration, material)), Ptr32<CMaterial>(m).addr());
    // If A gives way to B, A loses the list's reference. If A arrives again, the caller's extra
    // reference is dropped, so the list's share goes from 1 to 2 and back to 1.
    if (old != m)
        CMaterialCache::removeReference(old);
    else if (m)
        CMaterialCache::removeReference(m); // the same one again: one reference is enough
}

void CustomizationsList::releaseAll() {
    // Adopting null also zeroes each word, so a second call finds nothing left to release. Names,
    // locations and part indices stay.
    for (int i = 0; i < kMaxConfigurations; ++i) adoptMaterial(i, nullptr);
}

void CustomizationsList::holdAll() {
    for (int i = 0; i < kMaxConfigurations; ++i)
        if (CMaterial* held = heldMaterial(i)) CMaterialCache::addReference(held);
}

void CustomizationsList::setModel(const char* model) {
    // The name must not point into this list's own model field, as getModel's result does, because
    // the field is cleared before the copy.
    std::memset(bytes + kModelOffset, 0, kModelSize);
    std::memcpy(bytes + kModelOffset, model, strnlen(model, kModelSize - 1));
}

int32_t CustomizationsList::getCount() const {
    return getBigS32(bytes + kCountOffset);
}

BodypartConfiguration CustomizationsList::getConfiguration(int i) const {
    BodypartConfiguration c;
    // A bad index yields a default configuration, whose location of -1 marks it unused.
    if (i < 0 || i >= kMaxConfigurations) return c;
    const uint8_t* at = bytes + i * kConfigurationSize;
    std::memcpy(c.partName, at + offsetof(BodypartConfiguration, partName), BodypartConfiguration::kNameSize);
    std::memcpy(c.materialName, at + offsetof(BodypartConfiguration, materialName),
                BodypartConfiguration::kNameSize);
    // loadFromBuffer copies the part and material names as stored, so they are terminated here, on
    // the way out.
    c.partName[BodypartConfiguration::kNameSize - 1] = 0;
    c.materialName[BodypartConfiguration::kNameSize - 1] = 0;
    c.location = getBigS32(at + offsetof(BodypartConfiguration, location));
    c.partIndex = getBigS32(at + offsetof(BodypartConfiguration, partIndex));
    c.setMaterial(heldMaterial(i));
    return c;
}

void CustomizationsList::setConfiguration(int i, const BodypartConfiguration& c) {
    if (i < 0 || i >= kMaxConfigurations) return;
    uint8_t* at = bytes + i * kConfigurationSize;
    putName(reinterpret_cast<char*>(at + offsetof(BodypartConfiguration, partName)), c.partName);
    putName(reinterpret_cast<char*>(at + offsetof(BodypartConfiguration, materialName)), c.materialName);
    putBigS32(at + offsetof(BodypartConfiguration, location), c.location);
    putBigS32(at + offsetof(BodypartConfiguration, partIndex), c.partIndex);
    // The list needs a reference separate from the one c gives back at its own end; adoptMaterial
    // takes this one over.
    if (CMaterial* m = c.material.get()) CMaterialCache::addReference(m);
    adoptMaterial(i, c.material.get());
}

void CustomizationsList::setToDefault() {
    reset();
    setModel("angler_cau_m.cit");
    for (int i = 0; i < kMaxConfigurations; ++i) {
        // A fresh configuration has part index -1 and no material, which makes applyTo look both
        // up by name.
        BodypartConfiguration c;
        putName(c.partName, kDefaultAppearance[i].part);
        putName(c.materialName, kDefaultAppearance[i].material);
        c.location = kDefaultAppearance[i].location;
        setConfiguration(i, c);
    }
    // Set last because reset put it to 0. The count of 8 includes the unused rows.
    putBigS32(bytes + kCountOffset, kMaxConfigurations);
}

void CustomizationsList::reset() {
    // Storing a default configuration releases the material held in that place; the model name is
    // left alone.
    for (int i = 0; i < kMaxConfigurations; ++i) setConfiguration(i, BodypartConfiguration());
    putBigS32(bytes + kCountOffset, 0);
}

uint32_t CustomizationsList::loadFromBuffer(const char* stored) {
    // Read as unsigned, so one comparison also rejects negative counts: -1 becomes 4294967295,
    // which is above 8. Nothing has been changed at that point.
    const uint32_t count = getBigU32(reinterpret_cast<const uint8_t*>(stored) + kCountOffset);
    if (count > kMaxConfigurations) return 0;
    // The copy overwrites the material words: what they held goes first.
    releaseAll();
    std::memcpy(bytes, stored, kImageSize);
    bytes[kModelOffset + kModelSize - 1] = 0; // the model name stays terminated
    // Every configuration's, in use or not: a stored word is no material.
    for (int i = 0; i < kMaxConfigurations; ++i) {
        putBigS32(bytes + fieldAt(i, offsetof(BodypartConfiguration, partIndex)), -1);
        // Without this, heldMaterial could take a saved word for a live address, and a later
        // release would follow it.
        putBigU32(bytes + fieldAt(i, offsetof(BodypartConfiguration, material)), 0);
    }
    return 1;
}

void CustomizationsList::applyTo(CustomizedDeformableModelInstance* instance) {
    if (!instance || !instance->getModelPtr()) return;
    const char* listModel = getModel();
    const char* dot = std::strchr(listModel, '.');
    // The dot itself is compared: "angler_cau_m.cit" gives 13 characters, so a model named
    // "angler_cau_m2.cit" does not match. Without a dot, the extra 1 covers the terminator and the
    // whole names must agree.
    const int compared = static_cast<int>(dot ? dot - listModel + 1 : std::strlen(listModel) + 1);
    const char* instanceModel = instance->getModelName() ? instance->getModelName() : "";
    if (__qel_strnicmp(instanceModel, listModel, compared) != 0) return;
    const CDeformableModel* model = instance->getModelPtr();
    const int count = getCount();
    for (int i = 0; i < count && i < kMaxConfigurations; ++i) {
        // This is a decoded copy, so results worth keeping are written back to the bytes below. It
        // also holds its own reference to the material until the pass ends.
        const BodypartConfiguration c = getConfiguration(i);
        if (c.location == -1) continue;
        int partIndex = c.partIndex;
        // A remembered index counts only if it is in range and that part still has the wanted
        // name; otherwise the part is searched for again and the result stored.
        if (partIndex < 0 || partIndex >= model->partCount ||
            __qel_stricmp(model->part(partIndex).name, c.partName) != 0) {
            partIndex = model->findPartByName(c.partName, nullptr);
            putBigS32(bytes + fieldAt(i, offsetof(BodypartConfiguration, partIndex)), partIndex);
        }
        // The list's own reference: released when the name changed, taken
        // when a material is loaded.
        CMaterial* held = heldMaterial(i);
        if (held && __qel_stricmp(held->name, c.materialName) != 0) {
            adoptMaterial(i, nullptr);
            held = nullptr;
        }
        if (!held && c.materialName[0]) {
            // Disk access is allowed just for this load. The earlier value is put back, not a
            // fixed one, so a caller's own setting survives.
            const uint8_t savedDisk = gShouldNotHitTheDisk;
            gShouldNotHitTheDisk = 0;
            DynamicString ignored;
            held = CMaterialCache::loadByName(c.materialName, model->getMaterialGeometryTypes(), ignored);
            gShouldNotHitTheDisk = savedDisk;
            // The list takes over the reference that came with the load, so none is added here.
            adoptMaterial(i, held);
        }
        instance->setMaterialForModelLocation(held, static_cast<EBodyLocation>(c.location));
        // Guards the locationParts index below.
        if (c.location < 0 || c.location >= kBodyLocationCount) continue;
        int32_t& shown = instance->locationParts[c.location];
        if (shown == partIndex) continue;
        // With part 4 shown and part 9 chosen, 4 is hidden, 9 is shown and the entry becomes 9. A
        // negative choice only hides the old part.
        if (shown >= 0) instance->setPartStatus(shown, false);
        if (partIndex >= 0) instance->setPartStatus(partIndex, true);
        shown = partIndex;
    }
}
