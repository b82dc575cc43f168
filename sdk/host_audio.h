// The host's view of the audio DMA and the movie player, for tests: what was
// played and drawn. Engine code never calls it.
#pragma once

#include "sdk/sdk_types.h"

namespace host {

// Audio DMA: buffers taken since the start of the run, and the last one named.
int aiDmaCount();
u32 aiDmaAddress();
u32 aiDmaLength();

// Movie player: frames drawn (each the frame number), whether its sound runs.
int thpFramesDrawn();
s32 thpFrameDrawn(int index); // 0 is the first drawn
bool thpAudioRunning();
// The path the player last opened (empty before any).
const char* thpLastOpened();
void clearThpLog();

} // namespace host
