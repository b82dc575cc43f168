// The sound engine: cues from the sound bank over the audio device.
#pragma once

// So far what the platform layer needs: pausing everything.
class CSoundEngine {
public:
    // Pauses (true) or resumes (false) every cue instance; with all set, the
    // engine is processed once so that the change takes effect at once.
    void pause(bool on, bool all);
    bool isPaused() const { return paused; }

private:
    bool paused = false;
};

extern CSoundEngine* gSound;
