// The lake's water temperature through the day: four values a level's script
// sets, joined by cosine curves. The fish finder shows it.
#pragma once

#include "core/addr32.h"
#include "core/dirmat.h"

// Cosine interpolation from a (x = 0) to b (x = 1), flat at both ends.
template <typename T>
T cosineInterplate(T a, T b, float x) {
    const float m = (1.0f - dmath::cos(kPi * x)) * 0.5f;
    return a * (1.0f - m) + b * m;
}

class WaterTempManager {
public:
    // The game keeps no clock of the day; this is the hour it asks about.
    static constexpr float kGameHour = 12.0f;

    WaterTempManager(float morn, float noon, float evening, float night);

    // Degrees Celsius. The morning value is stored 10 to 20 degrees above the
    // one given, by one draw of the shared generator per call.
    void SetDailyTemp(float morn, float noon, float evening, float night);
    void SetTempRange(float morn, float noon, float evening, float night);

    // The temperature at the game's hour.
    float GetWaterTemp() const;
    // The temperature at an hour of 0 and above: night at 0:00, morning at
    // 10:00, noon at 14:00, evening at 18:00, night again at 24:00. A negative
    // or not-a-number hour is fatal.
    float GetWaterTemp(float hour) const;

    // The script class, its global "gWaterTempMan" and its method.
    static void initClass();

    float mornTemp = 0.0f;
    float noonTemp = 0.0f;
    float eveningTemp = 0.0f;
    float nightTemp = 0.0f;
};

// Built at start-up, so its constructor draws once from the shared generator
// before the program seeds it: the draw order stays the same on every run.
extern WaterTempManager kWaterTempMan;
extern WaterTempManager* gWaterTempMan;
// The script's view of gWaterTempMan: a 32-bit address, set by initClass.
extern Ptr32<WaterTempManager> gWaterTempManScript;
