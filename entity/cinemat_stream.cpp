// Streaming cinematics: nothing is cached or playing yet.

#include "entity/cinemat_stream.h"

void CStreamingCinemat::packageHandler__cin(int, const char*, CInStream&) {}

void resetStreamingCinematCache() {}

void processStreamingCinemats(float) {}

void applyStreamingCinemats() {}

void stopStreamingCinemats() {}
