// Room geometry streaming and the rooms' simulation distances: the state of
// the streaming pass, which the set keeps beside its rooms, and the hook by
// which the game names the views that streaming looks through.
#pragma once

#include <cstdint>

#include "core/dosio.h"
#include "core/garbage.h"
#include "world/portal.h"

class CBaseView;
class String;

// The game's views, the main view first; at most two. The game registers the
// source at start-up; without one the pass sees no view.
constexpr int kMaxStreamingViews = 2;
using StreamingViewSource = int (*)(CBaseView* views[kMaxStreamingViews]);
void setStreamingViewSource(StreamingViewSource source);

// The streaming switch: the heap check after each set load sets it for the next level.
extern bool useStreaming;
// The streaming heap over render-packet memory; its blocks hold room streams.
extern CGarbageHeap geomHeap;
extern void* geomHeapPtr;
extern int geomHeapSize;
// Streaming runs for the loaded set.
extern bool streamingGeometryIsEnabled;
// Priorities of this frame: 5 visible, 4 in a view room's PVS, 3 pinned, 2 and 1 prefetch.
extern bool roomPrioritiesValid;
extern uint8_t roomPriorityList[CPortalSet::kMaxRooms];
// Squared distance from the nearest view's camera to each room box.
extern float roomDistList[CPortalSet::kMaxRooms];
extern int streamAsyncHandle;    // the running read, 0 when none
extern int currentStreamingRoom; // the room being read, -1 when none
extern int nextLoadStamp;
extern int roomLoadStamp[CPortalSet::kMaxRooms];
extern SFileInfo streamFileInfo;

// Whether room r's parts and textures, laid out as its stream, fill exactly
// its stream size; false with the message when they do not. Checked before a
// read stream is installed, where the mismatch stops the program.
bool checkRoomStreamLayout(CPortalSet& set, int r, String& error);

// The heap's move callback: the room holding oldBlock follows its stream to newBlock.
void garbageMan(unsigned int newBlock, unsigned int oldBlock);
// The loaded, unbusy room with a stream of priority below level that is least
// needed (lowest priority, then farthest); -1 when none.
int findRoomToFree(int level);

// A room's simulation distance; far away for a room outside the set.
float roomSimulationDistance(const CPortalSet& set, int room);
