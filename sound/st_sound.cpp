// The sound bank's records.

#include "sound/st_sound.h"

// Resets records by assigning a default-constructed one, so the member initialisers supply the
// values.
void CSoundCue::reset() {
    *this = CSoundCue();
}

void CSoundChannel::reset() {
    *this = CSoundChannel();
}

void CSoundPriority::reset() {
    *this = CSoundPriority();
}
