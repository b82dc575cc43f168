// Debris chunks thrown off broken objects. So far the manager's frame call:
// no chunk is made yet.
#pragma once

#include <cstdint>

class CChunkManager {
public:
    void init() {}
    void kill() { reset(); }
    // Drops every chunk (a level gets ready or unloads).
    void reset() { liveChunks = 0; }
    // Counts the chunks' lifetimes down.
    void process(float dt);
    int32_t liveChunks = 0;
};
extern CChunkManager* gChunks;
