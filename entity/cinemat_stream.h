// Streaming cinematics: the game base's entry points.
#pragma once

class CInStream;

class CStreamingCinemat {
public:
    // The handler of "_cin" package chunks.
    static void packageHandler__cin(int tag, const char* name, CInStream& in);
};

// Deletes (and so stops) every cached cinematic.
void resetStreamingCinematCache();
// Every frame, in this order: advance, then apply, the playing cinematics.
void processStreamingCinemats(float dt);
void applyStreamingCinemats();
// Stops every cinematic that is not idle.
void stopStreamingCinemats();
