// The small lake the tackle tests fish in, built in code: the shore the angler
// stands on, a bank sloping into the water, a flat floor 20 ft down and one
// post standing in the water, with a still water surface at 0.
#pragma once

#include <string>

#include "core/dirmat.h"

namespace testsupport {

// The lake's shape, in feet; the angler stands on the shore at the origin and
// casts along +z.
struct TestLakeShape {
    static constexpr float kWaterHeight = 0.0f;
    static constexpr float kFloorHeight = -20.0f;
    static constexpr float kShoreHeight = 2.0f;
    // The shore is flat up to kBankStart, the bank slopes down to the floor at
    // kBankEnd and the floor runs on to kLakeEnd.
    static constexpr float kShoreStart = -40.0f;
    static constexpr float kBankStart = -10.0f;
    static constexpr float kBankEnd = 10.0f;
    static constexpr float kLakeEnd = 400.0f;
    static constexpr float kHalfWidth = 200.0f;
    // A square post from the floor to kPostTop, kPostSize on a side.
    static constexpr float kPostX = 30.0f;
    static constexpr float kPostZ = 100.0f;
    static constexpr float kPostSize = 2.0f;
    static constexpr float kPostTop = 6.0f;

    // The ground's height under (x, z) by the shape above (ignoring the post).
    static float groundHeight(float x, float z);
};

// Loads the set file into the world and lays a still water surface exactly at
// the height; false with the reason in why (or the fallback text).
bool loadSetWithStillWater(const std::string& set, const char* waterName, float height, std::string& why,
                           const char* fallback);

// Loads the lake into the portal set and its water into gWater for the
// object's life; the destructor unloads both. Check loaded() before use: a
// failure leaves the reason in error().
class CTestLake {
public:
    CTestLake();
    ~CTestLake();
    CTestLake(const CTestLake&) = delete;
    CTestLake& operator=(const CTestLake&) = delete;

    bool loaded() const { return ok; }
    const std::string& error() const { return why; }

private:
    bool ok = false;
    std::string why;
};

} // namespace testsupport
