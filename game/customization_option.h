// The angler's appearance. So far its stored bytes: configurations, the
// character model's file name and the count of configurations in use.
#pragma once

#include <cstdint>

class CustomizationsList {
public:
    static constexpr int kImageSize = 836;
    static constexpr int kModelOffset = 768, kModelSize = 64;
    static constexpr int kCountOffset = 832; // int32, big-endian
    static constexpr int kMaxConfigurations = 8;

    // Eight unused configurations, count 0, model "hunter.cit".
    CustomizationsList();
    void setModel(const char* model);
    const char* getModel() const { return reinterpret_cast<const char*>(bytes + kModelOffset); }
    int32_t getCount() const;
    // The default appearance.
    void setToDefault();
    // Every configuration unused; count 0.
    void reset();
    // Takes 836 stored bytes; 0 and no change when their count is not 0 to 8.
    uint32_t loadFromBuffer(const char* stored);

    uint8_t bytes[kImageSize];
};
