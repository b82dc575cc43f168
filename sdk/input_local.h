// Private to the sdk's controller libraries: the hooks they share.
#pragma once

#include "sdk/sdk_types.h"

namespace host {

// The motors of four controllers as last commanded: each change is counted
// and logged as a "rumble" line; a repeated command changes nothing.
class CMotorRecord {
public:
    explicit CMotorRecord(const char* device) : device(device) {}
    void command(s32 chan, bool on);
    bool isOn(int chan) const { return valid(chan) && on[chan]; }
    int changes(int chan) const { return valid(chan) ? changeCount[chan] : 0; }
    void reset();

private:
    static bool valid(int chan) { return chan >= 0 && chan < 4; }
    const char* device;
    bool on[4] = {};
    int changeCount[4] = {};
};

extern CMotorRecord gRemoteMotors;
extern CMotorRecord gPadMotors;

// KPAD forgets its previous samples and pointer settings.
void resetKpad();

} // namespace host
