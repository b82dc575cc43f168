// Debris chunks thrown off broken objects. So far the manager's frame call:
// no chunk is made yet.
#pragma once

#include <cstdint>

class CChunkManager {
public:
    // Counts the chunks' lifetimes down.
    void process(float dt);
    int32_t liveChunks = 0;
};
extern CChunkManager* gChunks;
