// The views' scene fixture.

#include "tests/support/scene_fixture.h"

#include "core/box3d.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

namespace testsupport {

bool loadSceneWorld(const SceneWorld& world, std::string& error) {
    SetDesc d;
    d.moonColor = world.moonColor;
    d.moonDir = {world.moonDir.x, world.moonDir.y, world.moonDir.z};
    const int count = static_cast<int>(world.outdoor.size());
    for (int i = 0; i < count; ++i) {
        // With the default roomSize of 40, room 2 starts at x0 = 80 and its box ends at 120.
        const float x0 = static_cast<float>(i) * world.roomSize;
        SetRoom room = makeFloorRoom("room" + std::to_string(i), x0, 0, 1, world.roomSize, 0);
        room.outdoor = world.outdoor[i];
        // The box is stated outright instead of being taken from the triangles, so that roomHeight
        // decides its top.
        room.boxFromTriangles = false;
        room.box = {{x0, 0, 0}, {x0 + world.roomSize, world.roomHeight, world.roomSize}};
        // With three rooms, room 1 lists 0 and 2; a room is left out of its own list.
        for (int j = 0; j < count; ++j)
            if (j != i) room.pvs.push_back(j);
        d.rooms.push_back(room);
    }
    const std::string bytes = buildSetFile(d);
    // The old set goes before the new one is read, so a failed load does not bring it back.
    gPortalSet->unload();
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString reason;
    bool fatal = false;
    // The finishing step runs only after a successful read, and both steps report through the same
    // reason.
    if (gPortalSet->loadBstFromStream(in, reason, fatal) && gPortalSet->finishedLoading(reason)) return true;
    // A failure may leave no reason text, and a std::string must not be built from null.
    error = reason.c_str() ? reason.c_str() : "the set did not load";
    return false;
}

void unloadSceneWorld() {
    gPortalSet->unload();
}

CDisplayListNode* addSceneNode(CDisplayList& list, const CVector& centre, const CVector& halfSize, int flags,
                               float sortBias, void (*callback)(SDisplayListCallbackInfo*)) {
    const CBoundingBox3D box{centre - halfSize, centre + halfSize};
    CDisplayListNode* node = list.addNodeNoTrivialReject(box, callback, flags, 0, nullptr);
    // The list may give no node; the caller then gets null and the bias is dropped.
    if (node) node->sortBias = sortBias;
    return node;
}

} // namespace testsupport
