// The abstract audio device and its console implementation.
#pragma once

// Stops every voice of the audio device at once (before restart and power-off).
void killSoundImmediately();
