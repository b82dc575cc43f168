// The water temperature through the day and its script binding.

#include "fish/WaterTempManager.h"

#include "core/mathutil.h"
#include "core/run.h"
#include "entity/veska.h"
#include "entity/veska_args.h"

// Keeps four temperatures of the day and blends between the two on either side of an hour. The
// constructor and the script's SetTempRange both end in SetDailyTemp, so each redraws the random
// part of the morning value. GetWaterTemp works its result out afresh on every call.
WaterTempManager kWaterTempMan(15.9f, 19.0f, 17.2f, 15.0f);
WaterTempManager* gWaterTempMan = &kWaterTempMan;
Ptr32<WaterTempManager> gWaterTempManScript;

WaterTempManager::WaterTempManager(float morn, float noon, float evening, float night) {
    SetDailyTemp(morn, noon, evening, night);
}

void WaterTempManager::SetDailyTemp(float morn, float noon, float evening, float night) {
    // r runs from 0 to 1, so a given morning of 15.9 is stored as 25.9 to 35.9.
    const float r = static_cast<float>(inlineRand()) * 0x1p-31f;
    mornTemp = morn + 10.0f + 10.0f * r;
    noonTemp = noon;
    eveningTemp = evening;
    nightTemp = night;
}

void WaterTempManager::SetTempRange(float morn, float noon, float evening, float night) {
    SetDailyTemp(morn, noon, evening, night);
}

float WaterTempManager::GetWaterTemp() const {
    // Hour 12 lies halfway between 10 and 14, so with 30 stored for morning and 19 for noon this
    // gives 24.5.
    return GetWaterTemp(kGameHour);
}

float WaterTempManager::GetWaterTemp(float hour) const {
    // The spans are tested from the latest down, so each needs just its lower bound. Not-a-number
    // fails all four tests and reaches the fatal line.
    if (hour >= 18.0f) return cosineInterplate(eveningTemp, nightTemp, (hour - 18.0f) / 6.0f);
    if (hour >= 14.0f) return cosineInterplate(noonTemp, eveningTemp, (hour - 14.0f) * 0.25f);
    if (hour >= 10.0f) return cosineInterplate(mornTemp, noonTemp, (hour - 10.0f) * 0.25f);
    if (hour >= 0.0f) return cosineInterplate(nightTemp, mornTemp, hour / 10.0f);
    GTFO("Time is messed up in the WaterTempManager!");
}

// --- script ------------------------------------------------------------------------------

namespace {

void WaterTempManager_SetTempRange_proxy(void* block) {
    // The object and the four floats must be read in the order of the exported signature.
    VeskaArgs args(block);
    WaterTempManager* manager = args.object<WaterTempManager>();
    const float morn = args.getFloat();
    const float noon = args.getFloat();
    const float evening = args.getFloat();
    const float night = args.getFloat();
    if (!manager) return veskaNullObjectException("WaterTempManager", "SetTempRange");
    manager->SetTempRange(morn, noon, evening, night);
}

} // namespace

void WaterTempManager::initClass() {
    using VM = VeskaVirtualMachine;
    VM::exportClass("WaterTempManager", nullptr, -1);
    // The export below passes this pointer's address, so it is filled first.
    gWaterTempManScript = gWaterTempMan;
    VM::exportGlobalVariable("@WaterTempManager gWaterTempMan", &gWaterTempManScript, nullptr, nullptr);
    VM::exportNativeFunction("WaterTempManager",
                             "void SetTempRange(float morn, float noon, float evening, float night)",
                             WaterTempManager_SetTempRange_proxy);
}
