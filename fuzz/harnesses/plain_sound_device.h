// An audio device that does nothing but hand out what its subclass gives: the
// base of the sample harness's device and of the sample tests' recording one,
// which override the buffer calls. No test framework here.
#pragma once

#include "sound/st_sound_device.h"

namespace testsupport {

class PlainSoundDevice : public CSoundDevice {
public:
    bool init() override { return true; }
    void kill() override {}
    void process(float) override {}
    void setListenerCount(int) override {}
    void setListenerEnabled(bool, int) override {}
    void setListener(const CVector*, const CVector*, const CMatrix*, int) override {}
    CVoice* allocateVoice(CSampleBuffer*, bool, bool) override { return nullptr; }
    void releaseVoice(CVoice*) override {}
    void setMasterReverb(int) override {}
    void renderDebug(CDisplayList*) override {}
    void getMemoryUsage(int* a, int* b, int* c, int* d, int* e, int* f) override {
        ++memoryQueries;
        *a = *b = *c = *d = *e = *f = 0;
    }

    int memoryQueries = 0;
};

} // namespace testsupport
