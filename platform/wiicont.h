// Wii Remote input and rumble.
#pragma once

// One rumble channel per controller port (0 to 3 Remotes, 4 to 7 classic).
class CForceFeedbackManager {
public:
    static constexpr int kChannels = 8;
    // Starts or stops a channel's motor; channels outside 0 to 7 are ignored.
    void toggle(int channel, float strength1, float strength2, float duration);
};

extern CForceFeedbackManager* gForceFeedback;

// Reads every controller once; called once per presented frame.
void pollControls();
