// The small value handles the rest of the program holds instead of the sound
// system's records.
#pragma once

#include <cstdint>

class CSample;

// A sample of the sample cache: its index in the cache's table, -1 when none.
// While it names a slot it holds one reference on that sample, so the sample
// stays cached.
class HSample {
public:
    static constexpr int32_t kInvalidHandle = -1;

    HSample() = default;
    HSample(int index);
    HSample(const HSample& other);
    ~HSample();

    HSample& operator=(int index);
    HSample& operator=(const HSample& other);
    bool operator==(const HSample& other) const { return handle == other.handle; }
    // Valid for an index of the table (0 to kMaxSamples - 1).
    explicit operator bool() const;
    // Drops the reference: the handle names none.
    void release() { *this = kInvalidHandle; }
    // The sample record, or null.
    CSample* dereference() const;
    // The sample's name, or null.
    const char* getName() const;
    // Length in samples over the sample rate; -1 when the handle names none.
    float getLengthInSeconds() const;

    int32_t get() const { return handle; }

private:
    void addReference() const;
    void removeReference() const;

    int32_t handle = kInvalidHandle;
};
static_assert(sizeof(HSample) == 4);
