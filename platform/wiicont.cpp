// Wii Remote input and rumble. So far: the rumble manager's stop, which the
// restart path uses, and an empty poll.

#include "platform/wiicont.h"

namespace {
CForceFeedbackManager ourForceFeedbackManager;
} // namespace

CForceFeedbackManager* gForceFeedback = &ourForceFeedbackManager;

void CForceFeedbackManager::toggle(int channel, float, float, float) {
    if (channel < 0 || channel >= kChannels) return;
}

void pollControls() {}
