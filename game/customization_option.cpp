// The angler's appearance.

#include "game/customization_option.h"

#include "game/savegame.h"

#include <cstring>

CustomizationsList::CustomizationsList() {
    std::memset(bytes, 0, sizeof bytes);
    setModel("hunter.cit");
}

void CustomizationsList::setModel(const char* model) {
    std::memset(bytes + kModelOffset, 0, kModelSize);
    std::memcpy(bytes + kModelOffset, model, strnlen(model, kModelSize - 1));
}

int32_t CustomizationsList::getCount() const {
    return getBigS32(bytes + kCountOffset);
}

void CustomizationsList::setToDefault() {
    reset();
    setModel("angler_cau_m.cit");
    putBigS32(bytes + kCountOffset, kMaxConfigurations);
}

void CustomizationsList::reset() {
    std::memset(bytes, 0, kModelOffset);
    putBigS32(bytes + kCountOffset, 0);
}

uint32_t CustomizationsList::loadFromBuffer(const char* stored) {
    const uint32_t count = getBigU32(reinterpret_cast<const uint8_t*>(stored) + kCountOffset);
    if (count > kMaxConfigurations) return 0;
    std::memcpy(bytes, stored, kImageSize);
    bytes[kModelOffset + kModelSize - 1] = 0; // the model name stays terminated
    return 1;
}
