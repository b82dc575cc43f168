// The audio device. So far nothing plays, so there is nothing to stop.

#include "sound/st_sound_device.h"

void killSoundImmediately() {}
