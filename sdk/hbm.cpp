// HBM: a small modal stand-in for the HOME Button Menu. It stays open until the
// input timeline (or a test) chooses a button, or until HOME is pressed again
// after it has been let go; everything it is asked to do is recorded.

#include "sdk/hbm.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/os.h"
#include "sdk/wpad.h"

namespace {

host::HomeMenuRecord sRecord = {false, false, 0, 0, 0, 0, 0, 0, HBM_SELECT_NULL, {}};
bool sOpen;      // between HBMInit and the step that ends the menu
bool sHomeLetGo; // HOME has been seen up since the menu opened
HBMSelectBtnNum sSelected = HBM_SELECT_NULL;

void end(HBMSelectBtnNum button) {
    sOpen = false;
    sSelected = button;
    sRecord.selected = button;
    host::logEvent("home", "menu ends with %d", button);
}

} // namespace

void HBMCreate(const HBMDataInfo* info) {
    host::boundary();
    if (!info) OSPanic(__FILE__, __LINE__, "HBMCreate: no data info");
    if (!info->mem || info->memSize == 0) OSPanic(__FILE__, __LINE__, "HBMCreate: no work memory");
    sRecord.created = true;
    sRecord.info = *info;
    ++sRecord.creates;
    host::logEvent("home", "create, region %d, %u bytes of work memory", info->region, info->memSize);
}

void HBMDelete() {
    host::boundary();
    sRecord.created = false;
    sOpen = false;
    host::logEvent("home", "delete");
}

void HBMInit() {
    host::boundary();
    if (!sRecord.created) OSPanic(__FILE__, __LINE__, "HBMInit: HBMCreate has not been called");
    // The menu owns the Remotes now: their motors stop.
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan) WPADControlMotor(chan, WPAD_MOTOR_STOP);
    sOpen = true;
    sHomeLetGo = false;
    sSelected = HBM_SELECT_NULL;
    sRecord.selected = HBM_SELECT_NULL;
    ++sRecord.inits;
    host::logEvent("home", "menu opens");
}

HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers) {
    host::boundary();
    host::applyDueInput();
    ++sRecord.calcs;
    if (!sOpen) return sSelected;
    const int choice = host::takeHomeMenuChoice();
    if (choice >= 0) {
        end(static_cast<HBMSelectBtnNum>(choice));
        return sSelected;
    }
    const KPADStatus* first = controllers ? controllers->wiiCon[0].kpad : nullptr;
    if (first) {
        if (sHomeLetGo && (first->trig & WPAD_BUTTON_HOME)) {
            end(HBM_SELECT_HOMEBTN);
            return sSelected;
        }
        if (!(first->hold & WPAD_BUTTON_HOME)) sHomeLetGo = true;
    }
    return HBM_SELECT_NULL;
}

void HBMDraw() {
    host::boundary();
    ++sRecord.draws;
}

HBMSelectBtnNum HBMGetSelectBtnNum() {
    host::boundary();
    return sSelected;
}

BOOL HBMIsReassignedControllers() {
    host::boundary();
    return FALSE;
}

void HBMCreateSound(void* soundData, void* memBuf, u32 memSize) {
    host::boundary();
    if (!memBuf) OSPanic(__FILE__, __LINE__, "HBMCreateSound: no sound buffer");
    // A sound archive that could not be read leaves the menu silent.
    sRecord.soundCreated = soundData != nullptr;
    host::logEvent("home", soundData ? "sound created, %u bytes" : "no sound archive, %u bytes unused",
                   memSize);
}

void HBMDeleteSound() {
    host::boundary();
    sRecord.soundCreated = false;
    host::logEvent("home", "sound deleted");
}

void HBMUpdateSound() {
    host::boundary();
    ++sRecord.soundUpdates;
}

void HBMStartBlackOut() {
    host::boundary();
    ++sRecord.blackOuts;
    host::logEvent("home", "black-out");
}

namespace host {

const HomeMenuRecord& homeMenuRecord() {
    return sRecord;
}

void resetHomeMenuRecord() {
    sRecord = HomeMenuRecord{};
    sRecord.selected = HBM_SELECT_NULL;
    sOpen = false;
    sSelected = HBM_SELECT_NULL;
}

} // namespace host
