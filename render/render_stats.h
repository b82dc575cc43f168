// Per-object render statistics that every actor carries.
#pragma once

#include <cstdint>

struct SRenderStats {
    void reset() {
        nodesQueued = 0;
        framesDrawn = 0;
    }

    uint32_t nodesQueued; // display-list nodes queued for the object
    uint32_t framesDrawn; // frames in which the object was drawn
};
