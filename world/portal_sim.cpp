// Room geometry streaming: every room's render data and textures lie in the
// set file after everything else and are read, one room at a time, into one
// compacting heap while the room is or may soon be seen. Each frame ranks the
// rooms, frees the least needed when space runs short, compacts and keeps one
// read running; when the camera jumps the frame waits for every visible room.
// Also the rooms' simulation distances through the room graph.

#include "world/portal_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/addr32.h"
#include "core/qestring.h"
#include "core/run.h"
#include "entity/game_base.h"
#include "platform/gcasynio.h"
#include "platform/gcrun.h"
#include "core/qestream_base.h"
#include "render/baseview.h"
#include "render/editor_tools.h"
#include "render/material.h"
#include "world/navmesh.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/texture.h"

// Keeps the render data of the rooms in or near view in one heap, filling it with background
// reads. initStreamingHeap makes the heap, checkStreamingHeap decides whether the set needs it,
// and resetStreamingGeometry drops what was loaded and finds the file, so they run in that order
// before processStreamingGeometry is called each frame. A pass turns the views into room
// priorities, which decide both what is read next and what may be freed. A finished read is
// installed by pointing meshes and textures into the room's block; compaction moves blocks and
// repeats that through garbageMan. Simulation distances and the memory report stand apart.
bool useStreaming = true;
CGarbageHeap geomHeap;
void* geomHeapPtr = nullptr;
int geomHeapSize = 0;
bool streamingGeometryIsEnabled = false;
bool roomPrioritiesValid = false;
// Rebuilt by each pass: 5 is seen by a view, 4 is in the PVS of a view's room, 3 is pinned, 2 is
// prefetch, 1 is kept longer but not read, and 0 may go first.
uint8_t roomPriorityList[CPortalSet::kMaxRooms];
// Squared distances to the nearest view. They are refreshed only while streaming is enabled and
// break ties between rooms of equal priority, both for loading and for freeing.
float roomDistList[CPortalSet::kMaxRooms];
int streamAsyncHandle = 0;
// The room whose read is in flight, or -1. It goes together with streamAsyncHandle, and its block
// is allocated but nothing points into it yet.
int currentStreamingRoom = -1;
int nextLoadStamp = 1;
int roomLoadStamp[CPortalSet::kMaxRooms];
SFileInfo streamFileInfo;

namespace {

// The heap holds the largest need plus this much, so that compaction rather
// than a larger heap absorbs fragmentation.
constexpr int kHeapSlack = 131072;
// What the packet memory is asked for beyond the heap: room for its alignment.
constexpr int kHeapAllocSlack = 131136;
constexpr int kHeapAlignment = 64;
constexpr int kHeapMaxBlocks = 512;
constexpr int kTextureAlignment = 64;
constexpr int kStreamAlignment = 32;
// Held in 64 bits so that it compares directly with textureBytes.
constexpr int64_t kAmbientCubeBytes = 6 * CLightingProbe::kCubeFaceTexels * 4;
// A camera that moves farther than this in a frame (squared feet) forces the pass.
constexpr float kIndoorJumpSq = 400.0f;
// The thresholds are squares, so no root is needed: 20 feet indoors and 100 feet outdoors. A
// 25-foot move gives 625, which forces the pass indoors but not outdoors.
constexpr float kOutdoorJumpSq = 10000.0f;
constexpr float kFarSq = 1e30f;
constexpr float kPrefetchBudget = 0.8f;
constexpr double kForcedWaitSeconds = 0.005;
constexpr float kFarSimulation = 9000.0f;

StreamingViewSource theViewSource = nullptr;
CVector lastViewPosition{0, 0, 0};

// Rounds a non-negative n up to a multiple of a: 130 with a = 64 gives 193 / 64 * 64 = 192, and
// 128 stays 128.
int64_t alignUp(int64_t n, int a) {
    return (n + a - 1) / a * a;
}

bool isRoomEntry(int entry, int rooms) {
    return entry >= 0 && entry < rooms; // doorway entries have the top bit set
}

// A stream texture's size in memory: that of its stored hardware format.
int64_t textureBytes(const SStreamingTexture& t) {
    // Copied out rather than cast, because the stored words are not a SAPITextureFormat object;
    // the assert keeps the two sizes equal.
    SAPITextureFormat format;
    static_assert(sizeof(format) == sizeof(t.format));
    std::memcpy(&format, t.format, sizeof(format));
    return format.getMemorySizeInBytes();
}

textureStruct* textureOf(SStreamingTexture& t) {
    // The renderer's texture object lives inside the handle bytes, so its size must match them
    // exactly or it would run over the neighbouring fields.
    static_assert(sizeof(textureStruct) == SStreamingTexture::kHandleBytes);
    return reinterpret_cast<textureStruct*>(t.handle);
}

// Calls visit(texture, probe or null) for each present texture of the room's
// stream, in stream order.
template <typename Visit>
void forEachStreamTexture(CPortalSet& set, CRoom& room, Visit visit) {
    // Light map, room textures, then each probe's two textures: measuring, placing and freeing all
    // rely on this one order. Changing it here without changing the set files would put every
    // later texture at a wrong offset.
    if (room.lightMap.isPresent()) visit(room.lightMap, static_cast<CLightingProbe*>(nullptr));
    for (int i = 0; i < room.numStreamedTextures; ++i)
        if (room.streamedTextures[i].isPresent()) visit(room.streamedTextures[i], nullptr);
    for (int i = 0; i < room.numProbeIndices; ++i) {
        // An index outside the probe table is skipped in every walk alike, so the measured and the
        // placed layouts still agree.
        const int p = room.probeIndices[i];
        if (p < 0 || p >= set.probes.count) continue;
        CLightingProbe& probe = set.probes[p];
        if (probe.ambientCube.isPresent()) visit(probe.ambientCube, &probe);
        if (probe.secondTexture.isPresent()) visit(probe.secondTexture, nullptr);
    }
}

// The length the room's parts and textures take laid out as a stream, padded
// to 32 bytes; -1 when a piece has a size no stream of the room's could hold
// (negative, or beyond the stream), so that the sum stays exact. Every piece
// lies inside the stream when the length equals the room's stream size.
int64_t streamLayoutSize(CPortalSet& set, CRoom& room) {
    // Read as signed, a stream size with the top bit set is negative, and then any piece at all
    // counts as impossible.
    const int64_t limit = static_cast<int32_t>(room.streamSize);
    int64_t o = 0;
    bool impossible = false;
    // Once one piece is out of range the flag stays set and the sum stops growing, so a bad size
    // cannot be cancelled out by a later one.
    auto add = [&](int64_t bytes) {
        impossible |= bytes < 0 || bytes > limit;
        if (!impossible) o += bytes;
    };
    for (int i = 0; i < room.numRenderParts; ++i) {
        const CRenderPart& p = room.renderParts[i];
        // A brush instance has no data of its own in the stream; placeRoomStream skips it by the
        // same test, which keeps the offsets in step.
        if (!(p.flags & CRenderPart::kBrushInstance)) add(p.mesh.dataSize);
    }
    // Padding goes before each texture, not after it. Parts of 100 bytes put a 200-byte texture at
    // 128, ending at 328, and the final rounding to 32 makes the stream 352 bytes long.
    forEachStreamTexture(set, room, [&](SStreamingTexture& t, CLightingProbe*) {
        o = alignUp(o, kTextureAlignment);
        add(textureBytes(t));
    });
    return impossible ? -1 : alignUp(o, kStreamAlignment);
}

// Installs one texture of a stream whose block starts at *address: the
// texture starts at the next multiple of 64 from offset, which then moves
// past it.
void loadStreamingTexture(SStreamingTexture* texture, unsigned char** address, int& offset) {
    // The offset counts from the block's start. It gives an aligned address only because the heap
    // hands out blocks aligned to 64 as well.
    offset = static_cast<int>(alignUp(offset, kTextureAlignment));
    CMini3D::loadStreamingTexture(textureOf(*texture), *address + offset);
    offset += static_cast<int>(textureBytes(*texture));
}

// Points every part and texture of the room's stream into the block at a; a
// relocation first takes each texture's old place out of the graphics memory.
void placeRoomStream(CPortalSet& set, CRoom& room, unsigned char* a, bool relocate) {
    // Parts come first and are packed without padding, exactly as streamLayoutSize adds them up.
    // The caller must have checked the layout once, since no offset is tested against the block
    // here.
    int offset = 0;
    for (int i = 0; i < room.numRenderParts; ++i) {
        CRenderPart& p = room.renderParts[i];
        if (p.flags & CRenderPart::kBrushInstance) continue;
        p.streamedData = a + offset;
        p.mesh.loadStreamingData(a + offset);
        offset += p.mesh.dataSize;
    }
    // After a texture is loaded the offset stands just past it with no padding added, so
    // subtracting its size gives its start again; the probe's direct pointer to the cube is found
    // that way.
    forEachStreamTexture(set, room, [&](SStreamingTexture& t, CLightingProbe* probe) {
        if (relocate) CMini3D::freeStreamingTexture(textureOf(t));
        loadStreamingTexture(&t, &a, offset);
        // The probe samples six faces of 4 x 4 texels: a smaller cube is not read.
        if (probe)
            probe->ambientData = textureBytes(t) >= kAmbientCubeBytes
                                     ? reinterpret_cast<const uint32_t*>(a + (offset - textureBytes(t)))
                                     : nullptr;
    });
}

// A finished read: the room's stream goes live in its block.
void installRoomStream(CPortalSet& set, int r) {
    CRoom& room = set.rooms[r];
    // The layout is measured before anything points into the block.
    DynamicString error;
    // Comes before any pointer is set: a layout that does not add up to the stream size could send
    // meshes or textures beyond the block.
    if (!checkRoomStreamLayout(set, r, error)) GTFO("%s", error.c_str());
    placeRoomStream(set, room, fromAddr32<unsigned char>(room.streamBlock), false);
    // Set only after everything is placed, because findRoomToFree, garbageMan and
    // freeStreamingGeometry take this flag to mean that the block is in use by meshes and
    // textures.
    room.streamedGeometryLoaded = true;
    currentStreamingRoom = -1;
}

// Waits for the graphics processor: nothing it reads is busy any more.
void finishDMA() {
    CMini3D::finishDMA();
    // With the counts at zero, rooms drawn in the last frames become candidates for findRoomToFree
    // at once instead of after their countdown.
    for (int i = 0; i < gPortalSet->rooms.count; ++i) gPortalSet->rooms[i].busyFrames = 0;
}

// A read that failed or could not start leaves no block behind: every heap
// block must belong to a room for the compaction's callback.
void dropFailedRead(CRoom& room) {
    if (room.streamBlock) geomHeap.freeMemory(room.streamBlock);
    room.streamBlock = 0;
    currentStreamingRoom = -1;
}

void raisePriority(int room, int level) {
    // Priorities only go up here, so the order of the prefetch and pin steps cannot demote a room
    // that is already seen or needed.
    if (roomPriorityList[room] < level) roomPriorityList[room] = static_cast<uint8_t>(level);
}

float distanceSqToBox(const CVector& p, const CBoundingBox3D& b) {
    const CVector q = b.closestPointTo(p);
    const CVector d = q - p;
    return d * d;
}

} // namespace

// Compares the layout computed from the room's tables with the size stored for its stream. It
// changes nothing in the room, so it can run before the data is installed.
bool checkRoomStreamLayout(CPortalSet& set, int r, String& error) {
    CRoom& room = set.rooms[r];
    const int64_t read = streamLayoutSize(set, room);
    if (read == static_cast<int32_t>(room.streamSize)) return true;
    // A read of -1 in the message means that one piece had an impossible size; larger sums are cut
    // to the greatest int for printing.
    error.printf("Room stream data size mismatch! (expected %d, but read %d)",
                 static_cast<int32_t>(room.streamSize),
                 static_cast<int>(std::min<int64_t>(read, 0x7FFFFFFF)));
    return false;
}

// The source fills an array of view pointers and returns how many it gave. With no source there
// are no views, so only pinned rooms get a priority.
void setStreamingViewSource(StreamingViewSource source) {
    theViewSource = source;
}

float roomSimulationDistance(const CPortalSet& set, int room) {
    // A room outside the table counts as farther than any real one, including the 9000 that
    // resetSimDistances gives.
    if (room < 0 || room >= set.rooms.count) return 1e30f;
    return set.rooms[room].simulationDistance;
}

// --- the heap ------------------------------------------------------------------------------

int CPortalSet::getStreamedPVSSizeFromRoom(int r) const {
    // Adds the room's own stream to those of the rooms in its PVS. Doorway entries and sizes that
    // read as zero or negative add nothing, and the 64-bit sum is cut to the greatest int.
    const CRoom& room = rooms[r];
    int64_t bytes = static_cast<int32_t>(room.streamSize) > 0 ? room.streamSize : 0;
    for (int i = 0; i < room.numPVS; ++i) {
        const int e = room.pvs[i];
        if (!isRoomEntry(e, rooms.count)) continue;
        const int32_t s = static_cast<int32_t>(rooms[e].streamSize);
        if (s > 0) bytes += s;
    }
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
}

// The heap must hold the worst single room's PVS, not the whole set: PVS sums of 3, 5 and 4 MB ask
// for 5 MB. The result is 0 when no room streams.
int CPortalSet::calculateStreamingHeapSize() const {
    int largest = 0;
    for (int i = 0; i < rooms.count; ++i) {
        const int need = getStreamedPVSSizeFromRoom(i);
        if (need > largest) largest = need;
    }
    return largest;
}

// Success does not mean that a heap was made: a size below 1 asks for none, and a locked or
// existing heap is kept whatever its size. Whether a kept heap is large enough is tested later by
// checkStreamingHeap.
bool CPortalSet::initStreamingHeap(int bytes, String& error) {
    // The switch is left to the heap check: it speaks of the last set, and a
    // set that streams after one that did not still needs its heap.
    if (heapLocked || bytes < 1 || geomHeapPtr) return true;
    // A size the arena could never give (nor an int hold) fails like any other.
    if (bytes > 0x7FFFFFFF - kHeapAllocSlack) {
        // Widened before the slack is added, since the sum may exceed an int on this path.
        error.printf("Can't allocate %dKB for streaming geometry heap",
                     static_cast<int>((int64_t{bytes} + kHeapSlack) / 1024));
        return false;
    }
    // A request of 1,000,000 bytes gives a heap of 1,131,072 and an allocation of 1,131,136; the
    // 64 bytes between them are the room for alignment.
    geomHeapSize = bytes + kHeapSlack;
    geomHeapPtr = CRenderPacket::allocPacketMemory(bytes + kHeapAllocSlack);
    if (!geomHeapPtr) {
        error.printf("Can't allocate %dKB for streaming geometry heap", geomHeapSize / 1024);
        // Cleared after the message has used it, so that a failed call leaves neither a size nor a
        // pointer behind.
        geomHeapSize = 0;
        return false;
    }
    // The heap deals in 32-bit addresses, which is why blocks pass through fromAddr32 before use
    // and 0 can stand for no block.
    geomHeap.init(toAddr32(geomHeapPtr), geomHeapSize, kHeapAlignment, kHeapMaxBlocks);
    gBigHeap = geomHeapPtr;
    return true;
}

void CPortalSet::checkStreamingHeap() {
    // The answer is worked out afresh for each set: streaming needs both a render part somewhere
    // and at least one byte of stream.
    useStreaming = true;
    bool anyPart = false;
    for (int i = 0; i < rooms.count && !anyPart; ++i) anyPart = rooms[i].numRenderParts > 0;
    const int need = calculateStreamingHeapSize();
    if (!anyPart || need < 1) useStreaming = false;
    if (useStreaming) {
        if (!geomHeapPtr)
            GTFO("CPortalSet::checkStreamingHeap - Didn't allocated geom heap, but we need one!");
        // Compared with the bare need, so the slack inside geomHeapSize also counts toward
        // passing.
        if (geomHeapSize < need)
            GTFO("Portal streaming heap allocated for %d bytes but needs %d bytes!", geomHeapSize, need);
    } else if (geomHeapPtr) {
        // A set that streams nothing gives the heap back, unless the heap is locked, in which case
        // it stays for a later set.
        killStreamingHeap();
    }
    resetStreamingGeometry(useStreaming);
}

void CPortalSet::killStreamingHeap() {
    // A locked heap outlives the set: killing it does nothing, and initStreamingHeap then leaves
    // it in place.
    if (heapLocked) return;
    geomHeap.kill();
    gBigHeap = nullptr;
    CRenderPacket::freePacketMemory(geomHeapPtr);
    geomHeapPtr = nullptr;
    geomHeapSize = 0;
}

void CPortalSet::resetStreamingGeometry(bool enable) {
    // Priorities count as invalid until the next pass that can render has rebuilt them.
    roomPrioritiesValid = false;
    if (!useStreaming) {
        streamingGeometryIsEnabled = false;
        return;
    }
    // The graphics processor may still read what the last frames drew.
    if (streamingGeometryIsEnabled)
        for (int i = 0; i < 3; ++i) CMini3D::toggle();
    // Taken as asked for now; the checks below can still turn it off when the set has no stream or
    // its file is not found.
    streamingGeometryIsEnabled = enable;
    for (int i = 0; i < rooms.count; ++i) rooms[i].freeStreamingGeometry();
    if (streamAsyncHandle) asyncLoadClose(streamAsyncHandle);
    streamAsyncHandle = 0;
    currentStreamingRoom = -1;
    // The first room's offset speaks for the whole set: one that reads as negative means there is
    // no stream data.
    if (rooms.count == 0 || static_cast<int32_t>(rooms[0].streamOffset) < 0)
        streamingGeometryIsEnabled = false;
    if (!streamingGeometryIsEnabled) return;
    nextLoadStamp = 1;
    // Stamp 0 marks a room not read since the reset. The counter is raised before use, so the
    // first read gets 2.
    std::memset(roomLoadStamp, 0, sizeof(roomLoadStamp));
    std::memset(&streamFileInfo, 0, sizeof(streamFileInfo));
    char fileName[kNameSize + 4];
    std::snprintf(fileName, sizeof(fileName), "%s.bst", setName);
    streamFileInfo.setName("sets", fileName);
    // A set file that is not found is no error here: streaming is switched off, and passes go on
    // computing priorities and lights.
    if (!getFileInfo(&streamFileInfo)) streamingGeometryIsEnabled = false;
}

// May be called on a room with nothing loaded, as the reset does for every room. Meshes and
// textures let go of the block before it returns to the heap, since their pointers lead into it.
void CRoom::freeStreamingGeometry() {
    for (int i = 0; i < numRenderParts; ++i) {
        CRenderPart& p = renderParts[i];
        if (!p.streamedData) continue;
        p.mesh.freeStreamingData();
        p.streamedData = nullptr;
    }
    // A block whose read has not been installed has no textures placed in it, so there is nothing
    // to take from the renderer.
    if (streamedGeometryLoaded)
        forEachStreamTexture(*gPortalSet, *this, [](SStreamingTexture& t, CLightingProbe* probe) {
            CMini3D::freeStreamingTexture(textureOf(t));
            if (probe) probe->ambientData = nullptr;
        });
    if (streamBlock) geomHeap.freeMemory(streamBlock);
    streamBlock = 0;
    busyFrames = 0;
    streamedGeometryLoaded = false;
    // Freeing drops the pin too: whoever wants the room kept must pin it again.
    pinned = false;
}

// Picks the loaded room of lowest priority below level, the farthest one among equals, or -1. Of
// two rooms at 0 with squared distances 400 and 900 it takes the second, even if a room at
// priority 1 is farther still. Rooms that are still busy are passed over.
int findRoomToFree(int level) {
    const CPortalSet& set = *gPortalSet;
    int best = -1;
    for (int i = 0; i < set.rooms.count; ++i) {
        const CRoom& room = set.rooms[i];
        if (!room.streamedGeometryLoaded || static_cast<int32_t>(room.streamSize) < 1 || room.busyFrames > 0)
            continue;
        const int p = roomPriorityList[i];
        if (p > level - 1) continue;
        if (best < 0 || p < roomPriorityList[best] ||
            (p == roomPriorityList[best] && roomDistList[i] > roomDistList[best]))
            best = i;
    }
    return best;
}

// The compaction calls this for a block that moved; the room is found by its old address. Both
// compactions run when no read is in flight, so no file data is arriving in a block while it
// moves.
void garbageMan(unsigned int newBlock, unsigned int oldBlock) {
    CPortalSet& set = *gPortalSet;
    for (int i = 0; i < set.rooms.count; ++i) {
        CRoom& room = set.rooms[i];
        if (room.streamBlock != oldBlock) continue;
        room.streamBlock = newBlock;
        if (room.streamedGeometryLoaded)
            placeRoomStream(set, room, fromAddr32<unsigned char>(newBlock), true);
        return;
    }
    // Every heap block belongs to a room. An unknown one would leave some pointer aimed at the old
    // place, so this is not passed over.
    GTFO("garbageMan - Didn't find the old address");
}

// --- the pass ------------------------------------------------------------------------------

void CPortalSet::processStreamingGeometry() {
    // Returns before forceStreaming is read, so a forced pass that was asked for stays pending
    // until rendering is possible.
    if (!CMini3D::isOkToRender()) return;
    // A request serves one pass only, hence it is cleared as soon as it is taken.
    bool force = forceStreaming;
    forceStreaming = false;
    for (int i = 0; i < rooms.count; ++i)
        if (rooms[i].busyFrames > 0) --rooms[i].busyFrames;
    std::memset(roomPriorityList, 0, sizeof(roomPriorityList));
    roomPrioritiesValid = true;
    // A set without doorways is treated as outdoor, which changes the jump distance, the prefetch
    // and how far eviction may go.
    const bool outdoor = doorways.count == 0;

    CBaseView* views[kMaxStreamingViews] = {};
    int viewCount = theViewSource ? theViewSource(views) : 0;
    if (viewCount > kMaxStreamingViews) viewCount = kMaxStreamingViews;
    // Only the first view is watched for jumps; moves of the others do not force a wait.
    if (viewCount > 0 && views[0]) {
        const CVector& eye = views[0]->position;
        if (!force && !cinematic) {
            const CVector d = eye - lastViewPosition;
            if (d * d > (outdoor ? kOutdoorJumpSq : kIndoorJumpSq)) force = true;
        }
        // Followed during cinematics as well, so that the way the camera went in one does not look
        // like a jump in the first frame after it.
        lastViewPosition = eye;
    }

    // What each view sees, computed with the view's camera in the renderer;
    // the renderer keeps the last view's camera, its window comes back.
    float window[4];
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
    const int savedApiMode = APImode;
    APImode = 0;
    for (int v = 0; v < viewCount; ++v) {
        const CBaseView* view = views[v];
        if (!view) continue;
        CMini3D::setWindow(view->window[0], view->window[1], view->window[2], view->window[3]);
        CMini3D::setViewPosition(view->position);
        CMini3D::setViewOrientation(view->orientation);
        // The next view overwrites the visible list and cameraRoom, so both are used up before the
        // loop goes on. The outdoor prefetch below sees the camera room of the last view.
        computeVisibleRoomList(&view->position, 0);
        for (int i = 0; i < numVisibleRooms; ++i)
            if (isRoomEntry(visibleRooms[i], rooms.count)) roomPriorityList[visibleRooms[i]] = 5;
        // In a cinematic only the rooms actually seen count; otherwise the eye room's whole PVS is
        // needed too, as the camera may turn or move within it.
        if (cinematic || !isRoomEntry(cameraRoom, rooms.count)) continue;
        const CRoom& eyeRoom = rooms[cameraRoom];
        for (int i = 0; i < eyeRoom.numPVS; ++i)
            if (isRoomEntry(eyeRoom.pvs[i], rooms.count)) raisePriority(eyeRoom.pvs[i], 4);
    }
    // Put back while the back end is still out of the way: it never saw the views.
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    APImode = savedApiMode;

    // Needed rooms.
    numNeededRooms = 0;
    int64_t neededBytes = 0;
    for (int i = 0; i < rooms.count; ++i) {
        // Levels 4 and 5 only. The list is closed before prefetch and pins raise other rooms, so
        // those neither add to the needed bytes nor switch lights on.
        if (roomPriorityList[i] < 4) continue;
        neededRooms[numNeededRooms++] = i;
        if (static_cast<int32_t>(rooms[i].streamSize) > 0) neededBytes += rooms[i].streamSize;
    }

    // Prefetch.
    if (!cinematic) {
        if (outdoor) {
            // Prefetch is held back once the needed rooms take more than 80% of the heap: with
            // 10,000,000 bytes, beyond 8,000,000.
            const int64_t budget = static_cast<int64_t>(kPrefetchBudget * static_cast<float>(geomHeapSize));
            const int cam = cameraRoom;
            if (isRoomEntry(cam, rooms.count)) {
                const CRoom& camRoom = rooms[cam];
                for (int k = 0; k < camRoom.numAdjRooms; ++k) {
                    const int a = camRoom.adjRooms[k];
                    if (!isRoomEntry(a, rooms.count) || roomPriorityList[a] < 4) continue;
                    // At level 2 a room is read ahead; at level 1 it is not read, but if already
                    // loaded it outlasts the rooms at 0.
                    const int level = roomPriorityList[a] == 5 && neededBytes <= budget ? 2 : 1;
                    for (int i = 0; i < rooms[a].numPVS; ++i)
                        if (isRoomEntry(rooms[a].pvs[i], rooms.count)) raisePriority(rooms[a].pvs[i], level);
                }
            }
        } else {
            // Runs over the closed list, so the prefetch reaches just one room beyond the needed
            // ones and does not spread from neighbour to neighbour.
            for (int k = 0; k < numNeededRooms; ++k) {
                const int n = neededRooms[k];
                const int level = roomPriorityList[n] == 5 ? 2 : 1;
                for (int i = 0; i < rooms[n].numAdjRooms; ++i)
                    if (isRoomEntry(rooms[n].adjRooms[i], rooms.count))
                        raisePriority(rooms[n].adjRooms[i], level);
            }
        }
    }
    for (int i = 0; i < rooms.count; ++i)
        if (rooms[i].pinned) raisePriority(i, 3);

    // Active lights: those a needed room lists, in light order.
    numActiveLights = 0;
    if (lights.count > 0) {
        static Array<uint8_t> listed; // kept from frame to frame: no allocation once grown
        // Flags per light, so one listed by several needed rooms is entered once; going through
        // them by index afterwards gives the light order.
        listed.n(lights.count);
        std::memset(&listed[0], 0, static_cast<size_t>(lights.count));
        for (int k = 0; k < numNeededRooms; ++k) {
            const CRoom& room = rooms[neededRooms[k]];
            for (int i = 0; i < room.numLights; ++i)
                if (room.lights[i] >= 0 && room.lights[i] < lights.count) listed[room.lights[i]] = 1;
        }
        // Stops at kMaxRooms entries; lights of higher index beyond that are left out for the
        // frame.
        for (int i = 0; i < lights.count && numActiveLights < kMaxRooms; ++i)
            if (listed[i]) activeLights[numActiveLights++] = i;
    }

    // Priorities, needed rooms and active lights are worked out for sets that do not stream as
    // well; only loading ends here.
    if (!streamingGeometryIsEnabled) return;

    for (int i = 0; i < rooms.count; ++i) {
        // Keeps the start value when there is no view, so all rooms then tie and the lower index
        // wins.
        float best = kFarSq;
        for (int v = 0; v < viewCount; ++v)
            if (views[v]) best = std::min(best, distanceSqToBox(views[v]->position, rooms[i].bounds));
        roomDistList[i] = best;
    }

    // The loading loop: at most one read in flight; a forced pass waits here
    // until every visible room is in.
    bool slept = false, forcedCleanupDone = false;
    uint8_t failedThisPass[kMaxRooms] = {};
    for (;;) {
        if (streamAsyncHandle) {
            const int status = asyncLoadGetStatus(streamAsyncHandle);
            if (status == 1 || status == 2) {
                // An ordinary frame leaves the read running and looks again in the next pass.
                if (!force) break;
                sleepThread(kForcedWaitSeconds);
                slept = true;
                continue;
            }
            // Closed before the result is handled, so that no handle is open while the block is
            // installed or freed.
            asyncLoadClose(streamAsyncHandle);
            streamAsyncHandle = 0;
            if (currentStreamingRoom >= 0) {
                if (status == kAsyncLoadDone) {
                    installRoomStream(*this, currentStreamingRoom);
                } else {
                    // Marked only in a forced pass, where the loop would otherwise start the same
                    // failing read over and over. An ordinary pass ends after starting one read,
                    // so it may try again at once.
                    failedThisPass[currentStreamingRoom] = force;
                    dropFailedRead(rooms[currentStreamingRoom]);
                }
            }
            currentStreamingRoom = -1;
        }

        // Bytes that needed but unloaded rooms still ask for, which the forced clean-up tries to
        // make free.
        int64_t pending = 0;
        int chosen = -1, firstVisible = -1;
        for (int i = 0; i < rooms.count; ++i) {
            const int p = roomPriorityList[i];
            // Rooms at 0 and 1 are not read at all, and a room that failed in this forced pass has
            // to wait for a later one.
            if (p < 2 || rooms[i].isStreamingGeometryLoaded() || failedThisPass[i]) continue;
            if (p >= 4) pending += rooms[i].streamSize;
            if (p == 5 && firstVisible < 0) firstVisible = i;
            // Highest priority first, then the nearest.
            if (chosen < 0 || p > roomPriorityList[chosen] ||
                (p == roomPriorityList[chosen] && roomDistList[i] < roomDistList[chosen]))
                chosen = i;
        }
        // While the frame waits, visible rooms go in index order. When none is left, the ordinary
        // choice stands and its read is started but not waited for.
        if (force && firstVisible >= 0) chosen = firstVisible;

        // Done once per forced pass, after any read has ended. Waiting for the graphics processor
        // lifts the busy marks, then rooms at 0 go until the free total covers the pending bytes.
        if (force && !forcedCleanupDone) {
            forcedCleanupDone = true;
            finishDMA();
            while (geomHeap.totalFreeBytes() < pending) {
                const int f = findRoomToFree(1);
                if (f < 0) break;
                rooms[f].freeStreamingGeometry();
            }
            // The free total may lie in scattered pieces; compaction joins them so that a whole
            // room can fit.
            geomHeap.garbageCollect(garbageMan);
        }
        if (chosen < 0) break;

        const int p = roomPriorityList[chosen];
        const int s = static_cast<int32_t>(rooms[chosen].streamSize);
        unsigned int block = geomHeap.allocMemory(s);
        bool hard = false;
        // Frees one room at a time and retries, so no more is lost than needed to get a fitting
        // gap.
        while (!block) {
            // A prefetch may push out only rooms at 0, and a pinned or needed room those at 0 and
            // 1. The hard round, for a visible room outdoors, goes up to 3 and so takes pinned
            // rooms too, but leaves those at 4 and 5.
            const int level = hard ? 4 : p >= 3 ? 2 : 1;
            const int f = findRoomToFree(level);
            if (f < 0) {
                if (hard || !outdoor || p < 5) break;
                hard = true;
                continue;
            }
            rooms[f].freeStreamingGeometry();
            block = geomHeap.allocMemory(s);
        }
        if (!block) {
            // The costly last resort is not worth it for a prefetch, nor outdoors for a room that
            // is not seen; those wait for a later pass.
            if (p < 3 || (outdoor && p < 5)) break;
            // Needed because the loop below frees rooms without looking at their busy counts.
            finishDMA();
            for (int i = 0; i < rooms.count; ++i)
                if (rooms[i].streamedGeometryLoaded && roomPriorityList[i] < 3)
                    rooms[i].freeStreamingGeometry();
            // Here the space may be enough but split up. If the retry fails as well, the pass
            // gives up and the next one starts over.
            geomHeap.garbageCollect(garbageMan);
            block = geomHeap.allocMemory(s);
            if (!block) break;
        }

        CRoom& room = rooms[chosen];
        // Recorded before the read begins, so the block has an owner and dropFailedRead can return
        // it if the start fails.
        room.streamBlock = block;
        streamAsyncHandle = asyncLoadBegin(streamFileInfo, static_cast<int32_t>(room.streamOffset), s,
                                           fromAddr32<void>(block));
        if (!streamAsyncHandle) {
            dropFailedRead(room);
            break;
        }
        currentStreamingRoom = chosen;
        // Stamps only grow between resets, so a larger one means a read that was started later.
        roomLoadStamp[chosen] = ++nextLoadStamp;
        // Only a forced pass with a visible room comes round again to wait; all other reads are
        // left to finish during later frames.
        if (p < 5 || !force) break;
        sleepThread(kForcedWaitSeconds);
        slept = true;
    }
    if (slept && gGameBase) gGameBase->initFrameTime();
}

// --- simulation distances --------------------------------------------------------------------

void CPortalSet::resetSimDistances() {
    // Must run before a new round of points: updateSimDistancesFromPoint only lowers distances, so
    // old small values would otherwise stay.
    for (int i = 0; i < rooms.count; ++i) rooms[i].simulationDistance = kFarSimulation;
}

// A shortest-path walk through the room graph from the point's room. It can be called for several
// points in turn, and each room keeps the smallest distance found. A room already at 0 ends the
// call, since another point in it adds nothing.
void CPortalSet::updateSimDistancesFromPoint(const CVector& point) {
    const int r = findRoomForPoint(point);
    if (r < 0 || r >= rooms.count || rooms[r].simulationDistance <= 0.0f) return;
    rooms[r].simulationDistance = 0.0f;
    rooms[r].simulationPoint = point;
    for (int i = 0; i < rooms.count; ++i) rooms[i].queued = false;
    // The work list: a room is listed at most once while it is queued.
    int list[kMaxRooms];
    int count = 0;
    list[count++] = r;
    rooms[r].queued = true;
    while (count > 0) {
        // Takes the nearest listed room first, so its distance is usually settled before it
        // spreads. The scan is linear, with the list bounded by the room count.
        int at = 0;
        for (int i = 1; i < count; ++i)
            if (rooms[list[i]].simulationDistance < rooms[list[at]].simulationDistance) at = i;
        CRoom& c = rooms[list[at]];
        // The last entry fills the hole; the list's order does not matter because every round
        // searches it whole.
        list[at] = list[--count];
        c.queued = false;
        for (int k = 0; k < c.numAdjRooms; ++k) {
            const int n = c.adjRooms[k];
            if (!isRoomEntry(n, rooms.count)) continue;
            CRoom& next = rooms[n];
            if (next.simulationDistance <= c.simulationDistance) continue;
            // The path runs on from where it entered this room to the closest point of the next
            // box, so lengths add up room by room: 30 to the first and 40 more to the second makes
            // 70.
            const CVector q = next.bounds.closestPointTo(c.simulationPoint);
            const CVector delta = q - c.simulationPoint;
            const float d2 = delta * delta;
            const float d = std::sqrt(d2);
            // The second test decides; the squared one is weaker and rejects nothing that the
            // second accepts. With 30 so far and a step of 40, a room at 60 passes the first (3600
            // > 2500) but not the second (60 < 70).
            if (next.simulationDistance * next.simulationDistance >
                    c.simulationDistance * c.simulationDistance + d2 &&
                next.simulationDistance > c.simulationDistance + d) {
                next.simulationDistance = c.simulationDistance + d;
                next.simulationPoint = q;
                // A room already listed needs no second entry: its lowered distance is seen by the
                // next search.
                if (!next.queued && count < kMaxRooms) {
                    list[count++] = n;
                    next.queued = true;
                }
            }
        }
    }
}

// --- the memory report ---------------------------------------------------------------------

namespace {

// Per render part: the record the set keeps beside its mesh.
constexpr int kRenderPartOverhead = 64;
constexpr int kCollisionPartBytes = 40;
constexpr int kDoorwayBytes = SDoorway::kFileBytes;
constexpr int kBreakerBytes = 188; // a breaker without logical parts

// An absent texture counts 0, and the size is cut to the greatest int because the totals are ints.
int presentTextureBytes(const SStreamingTexture& t) {
    return t.isPresent() ? static_cast<int>(std::min<int64_t>(textureBytes(t), 0x7FFFFFFF)) : 0;
}

// Owns its text, so a temporary can be passed straight to printf: it lives until the end of that
// whole statement.
struct SSize {
    char text[32];
    explicit SSize(double bytes) { formatMemorySizeStringApprox(bytes, text); }
};

// Fixed width so that the columns line up: 1536 bytes print as 1.5K, padded on the left to eight
// characters.
std::string kilobytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "%7.1fK", bytes / 1024.0);
    return text;
}

std::string partFigures(int parts, int polys, double bytes) {
    char text[48];
    std::snprintf(text, sizeof(text), "%3d/%6d/%7.1fK", parts, polys, bytes / 1024.0);
    return text;
}

} // namespace

void CRoom::getMemoryUsage(SStats* stats, int) const {
    SStats s;
    int meshOverhead = 0;
    for (int i = 0; i < numRenderParts; ++i) {
        const CRenderPart& p = renderParts[i];
        int header = 0, data = 0;
        p.mesh.getMemoryUsage(&header, &data, 0);
        // Counted before the brush-instance test: an instance still has a part record and a mesh
        // header, but adds no polygons or stream bytes of its own.
        meshOverhead += kRenderPartOverhead + header;
        if (p.flags & CRenderPart::kBrushInstance) continue;
        s.renderPolys += p.mesh.triangleCount;
        s.renderBytes += data;
    }
    s.staticBytes = static_cast<int>(sizeof(CRoom)) + meshOverhead + kCollisionPartBytes * numCollisionParts;
    s.collisionBytes = bvt.getMemoryUsage();
    if (lightMap.isPresent()) s.lightMapBytes = static_cast<int>(lightMap.format[1] * lightMap.format[2]);
    for (int i = 0; i < numProbeIndices; ++i) {
        const int p = probeIndices[i];
        if (p < 0 || p >= gPortalSet->probes.count) continue;
        // Probes are charged to each room that lists them, so one shared by two rooms appears
        // twice in the set's total.
        s.envMapBytes += presentTextureBytes(gPortalSet->probes[p].ambientCube) +
                         presentTextureBytes(gPortalSet->probes[p].secondTexture);
    }
    for (int i = 0; i < numStreamedTextures; ++i)
        s.streamedTextureBytes += presentTextureBytes(streamedTextures[i]);
    *stats = s;
}

void CPortalSet::getMemoryUsageReport(COutStream& out, bool perRoom) const {
    CRoom::SStats total;
    int renderParts = 0, collisionParts = 0, collisionPolys = 0;
    if (perRoom)
        out.printf("%-40s  %9s %9s %13s %20s %10s %20s %9s %9s %11s\n", "Room", "Static", "Streamed",
                   "PVS Streamed", "Col #/poly/sz", "Overhead", "Ren #/poly/sz", "Lightmap", "Envmap",
                   "Stream tex");
    // Rooms overlap in each other's PVS, so this sum counts the same stream many times and can far
    // exceed an int.
    double pvsTotal = 0;
    for (int i = 0; i < rooms.count; ++i) {
        const CRoom& room = rooms[i];
        CRoom::SStats s;
        room.getMemoryUsage(&s, 0);
        const int polys = room.bvt.getFaceCount();
        renderParts += room.numRenderParts;
        collisionParts += room.numCollisionParts;
        collisionPolys += polys;
        total.renderPolys += s.renderPolys;
        total.renderBytes += s.renderBytes;
        total.staticBytes += s.staticBytes;
        total.collisionBytes += s.collisionBytes;
        total.lightMapBytes += s.lightMapBytes;
        total.envMapBytes += s.envMapBytes;
        total.streamedTextureBytes += s.streamedTextureBytes;
        const double pvs = getStreamedPVSSizeFromRoom(i);
        pvsTotal += pvs;
        // The totals above are gathered in both modes, because the summary below needs them even
        // without the table.
        if (!perRoom) continue;
        out.printf("%-40s  %9s %9s %13s %20s %10s %20s %9s %9s %11s\n", room.name,
                   kilobytes(s.staticBytes).c_str(), kilobytes(s.streamedTotal()).c_str(),
                   kilobytes(pvs).c_str(),
                   partFigures(room.numCollisionParts, polys, s.collisionBytes).c_str(),
                   kilobytes(s.staticBytes - static_cast<double>(sizeof(CRoom))).c_str(),
                   partFigures(room.numRenderParts, s.renderPolys, s.renderBytes).c_str(),
                   kilobytes(s.lightMapBytes).c_str(), kilobytes(s.envMapBytes).c_str(),
                   kilobytes(s.streamedTextureBytes).c_str());
    }
    if (perRoom)
        out.printf("%-40s  %9s %9s %13s %20s %10s %20s %9s %9s %11s\n", "TOTAL",
                   kilobytes(total.staticBytes).c_str(), kilobytes(total.streamedTotal()).c_str(),
                   kilobytes(pvsTotal).c_str(),
                   partFigures(collisionParts, collisionPolys, total.collisionBytes).c_str(),
                   kilobytes(total.staticBytes - static_cast<double>(sizeof(CRoom)) * rooms.count).c_str(),
                   partFigures(renderParts, total.renderPolys, total.renderBytes).c_str(),
                   kilobytes(total.lightMapBytes).c_str(), kilobytes(total.envMapBytes).c_str(),
                   kilobytes(total.streamedTextureBytes).c_str());

    const double lightBytes = static_cast<double>(sizeof(CPortalLight)) * lights.count;
    const double doorwayBytes = static_cast<double>(kDoorwayBytes) * doorways.count;
    // Without a navigation mesh the line is still printed, with 0.
    const double navBytes = gNavMesh ? gNavMesh->getMemoryUsage() : 0;
    const double breakerBytes = static_cast<double>(kBreakerBytes) * breakers.count;
    const double materialBytes = static_cast<double>(sizeof(CMaterial)) * numMaterials;
    const double nonStreamed = static_cast<double>(total.staticBytes) + total.collisionBytes + lightBytes +
                               doorwayBytes + navBytes + breakerBytes + materialBytes;
    out.printf("Non-streamed data: %s\n", SSize(nonStreamed).text);
    out.printf("\tPart overhead for %d rooms and %d parts: %s\n", rooms.count, renderParts + collisionParts,
               SSize(total.staticBytes).text);
    out.printf("\tCollision geometry: %d parts, %d polys, %s\n", collisionParts, collisionPolys,
               SSize(total.collisionBytes).text);
    out.printf("\t%d lights: %s\n", lights.count, SSize(lightBytes).text);
    out.printf("\t%d doorways: %s\n", doorways.count, SSize(doorwayBytes).text);
    out.printf("\tNavMesh: %s\n", SSize(navBytes).text);
    out.printf("\t%d breakers: %d parts, %.1fK overhead\n", breakers.count, 0, breakerBytes / 1024.0);
    out.printf("\t%d materials: %s\n", numMaterials, SSize(materialBytes).text);
    out.printf("Streamed data: %s\n", SSize(total.streamedTotal()).text);
    out.printf("\tRender geometry: %d parts, %d polys, %s\n", renderParts, total.renderPolys,
               SSize(total.renderBytes).text);
    out.printf("\tLightmaps: %s\n", SSize(total.lightMapBytes).text);
    // The size as allocated, with the slack for compaction included, so it is larger than the need
    // it was made for.
    out.printf("Streaming geometry heap: %s\n", SSize(geomHeapSize).text);
}
