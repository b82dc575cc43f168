// Full-screen movies: the simple movie player driven modally on the main
// thread, paced by the time base, with its sound fed to the audio DMA.
#pragma once

// The movie sound's volume, 0 to 1.
extern float movieVolume;

// Plays "<name>.thp" to its end: 0 when the file is not found (nothing is
// shown), -1 after playing. The second form's text is not used.
int playVideo(const char* name);
int playVideo(const char* name, const char* unused);
// Movies cannot be stopped: nothing happens.
void stopVideo();
// Whether a movie is playing. Movies play modally on the main thread, so
// nothing that could look sees one playing: it stays false.
extern bool gPlayingVideo;

// The movie sound feed: starts the player and takes the audio DMA over.
void AudioInit();
// At each DMA completion: the next buffer of the movie's sound.
void AudioCallback();
