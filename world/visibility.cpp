// Portal visibility: the room flood of a visibility pass through the set's
// doorways (the pass's record and its camera are the renderer's,
// render/visibility.h).
#include "render/visibility.h"

#include "core/convex_polyhedron.h"
#include "core/run.h"
#include "render/display_list.h"
#include "world/portal.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// The visibility pass
// ---------------------------------------------------------------------------------------------

void CPortalVisibility::setVisPos(const CVector& p) {
    visPos = p;
    cameraRoom = gPortalSet->findRoomForPoint(p);
}

void CPortalVisibility::setDefaultVisPos() {
    setVisPos(camera.position);
}

void CPortalVisibility::setClipRegion2D(float x0, float y0, float x1, float y1) {
    clipRegion2D[0] = x0;
    clipRegion2D[1] = y0;
    clipRegion2D[2] = x1;
    clipRegion2D[3] = y1;
}

void CPortalVisibility::setDefaultClipRegion2D() {
    setClipRegion2D(camera.winX1, camera.winY1, camera.winX2, camera.winY2);
}

void CPortalVisibility::get3DClipVolumeFrom2DClipRegion(CConvexPolyhedron* poly) const {
    camera.get3DVolumeForScreenSpaceRectangle(poly, clipRegion2D[0], clipRegion2D[1], clipRegion2D[2],
                                              clipRegion2D[3]);
}

void CPortalVisibility::get3DClipVolumeFromViewFrustum(CConvexPolyhedron* poly, bool asBox) const {
    camera.get3DVolumeForViewFrustum(poly, asBox);
}

void CPortalVisibility::clampToClipRegion(SVisRect& r, int orCode) const {
    if (orCode & CVisibilityCamera::kOutRight) r.x1 = clipRegion2D[2];
    if (orCode & CVisibilityCamera::kOutLeft) r.x0 = clipRegion2D[0];
    if (orCode & CVisibilityCamera::kOutTop) r.y0 = clipRegion2D[1];
    if (orCode & CVisibilityCamera::kOutBottom) r.y1 = clipRegion2D[3];
}

void CPortalVisibility::resetRecords() {
    const SVisRect empty = emptyRect();
    const int rooms = std::min(gPortalSet->rooms.count, kMaxRooms);
    for (int i = 0; i < rooms; ++i) {
        SRoomRecord& r = roomRecords[i];
        r.state = kNotVisible;
        r.projected = r.visible = empty;
        r.queued = false;
    }
    const int doorways = std::min(gPortalSet->doorways.count, kMaxDoorways);
    for (int i = 0; i < doorways; ++i) {
        SDoorwayRecord& d = doorwayRecords[i];
        d.state = kNotVisible;
        d.projected = d.visible = empty;
        d.queued = false;
    }
    numVisibleRooms = 0;
}

void CPortalVisibility::makeRoomVisible(int room, const SVisRect& r) {
    SRoomRecord& rec = roomRecords[room];
    rec.state = kVisible;
    rec.projected = rec.visible = r;
    visibleRooms[numVisibleRooms++] = room;
}

bool CPortalVisibility::decodeEntry(int entry, int*& state, SVisRect*& projected, SVisRect*& visible,
                                    bool*& queued) {
    // The PVS lists come from the set file unchecked: an entry naming nothing
    // in the set is passed over.
    if (static_cast<uint32_t>(entry) & SSceneGraphNode::kDoorwayBit) {
        const int d = static_cast<int>(static_cast<uint32_t>(entry) & ~SSceneGraphNode::kDoorwayBit);
        if (d >= std::min(gPortalSet->doorways.count, kMaxDoorways)) return false;
        SDoorwayRecord& rec = doorwayRecords[d];
        state = &rec.state, projected = &rec.projected, visible = &rec.visible, queued = &rec.queued;
        return true;
    }
    if (entry < 0 || entry >= std::min(gPortalSet->rooms.count, kMaxRooms)) return false;
    SRoomRecord& rec = roomRecords[entry];
    state = &rec.state, projected = &rec.projected, visible = &rec.visible, queued = &rec.queued;
    return true;
}

void CPortalVisibility::computeVisibility() {
    numPvsProjected = numPortalTests = numPortalIntersections = numNodesQueued = 0;
    CPortalSet& set = *gPortalSet;
    if (cameraRoom < 0 || cameraRoom >= std::min(set.rooms.count, kMaxRooms)) {
        computeTrivialVisibility();
        return;
    }
    const CRoom& eye = set.rooms[cameraRoom];
    if (eye.noPortalCulling) {
        computeSimpleVisibility();
        return;
    }
    resetRecords();
    makeRoomVisible(cameraRoom, fullRect());

    // Project the PVS: whatever lies wholly off one side of the screen, or
    // wholly behind the eye, can never be reached.
    for (int i = 0; i < eye.numPVS; ++i) {
        const int entry = eye.pvs[i];
        int* state;
        SVisRect *projected, *visible;
        bool* queued;
        if (!decodeEntry(entry, state, projected, visible, queued)) continue;
        const bool isDoorway = static_cast<uint32_t>(entry) & SSceneGraphNode::kDoorwayBit;
        CVector corners[8];
        const CVector* points = corners;
        int count = 8;
        if (isDoorway) {
            const SDoorway& d = set.doorways[entry & 0x7FFFFFFF];
            if (d.isClosed()) {
                *state = kNotVisible;
                continue;
            }
            points = d.points;
            count = std::clamp(static_cast<int>(d.numPoints), 0, SDoorway::kMaxPoints);
        } else {
            if (entry == cameraRoom) continue;
            for (int k = 0; k < 8; ++k) corners[k] = set.rooms[entry].bounds.corner(k);
        }
        ++numPvsProjected;
        int andCode = ~0, orCode = 0;
        for (int k = 0; k < count; ++k) {
            float s[2];
            const int code = camera.worldToScreen(s, points[k]);
            if (code >= 0) projected->add(s[0], s[1]);
            andCode &= code;
            orCode |= code;
        }
        if (count == 0 || (andCode & ~CVisibilityCamera::kOutNear) != 0) {
            *state = kNotVisible;
            continue;
        }
        clampToClipRegion(*projected, orCode);
        if (!isDoorway && set.rooms[entry].noPortalCulling && *state != kVisible)
            makeRoomVisible(entry, *projected);
        else
            *state = kInPvs;
    }

    // Flood through the scene graph, narrowing the rectangle at each step.
    struct SQueued {
        int entry;
        SVisRect* visible;
        bool* queued;
    };
    SQueued queue[kQueueSize];
    int readPos = 0, writePos = 0;
    SRoomRecord& eyeRec = roomRecords[cameraRoom];
    queue[writePos++] = {cameraRoom, &eyeRec.visible, &eyeRec.queued};
    eyeRec.queued = true;
    ++numNodesQueued;
    while (readPos != writePos) {
        const SQueued cur = queue[readPos];
        readPos = (readPos + 1) % kQueueSize;
        *cur.queued = false;
        const bool curIsDoorway = static_cast<uint32_t>(cur.entry) & SSceneGraphNode::kDoorwayBit;
        const SSceneGraphNode& node =
            curIsDoorway ? set.doorways[cur.entry & 0x7FFFFFFF].node : set.rooms[cur.entry].node;
        const int entries = std::clamp(static_cast<int>(node.count), 0, SSceneGraphNode::kMaxEntries);
        for (int k = 0; k < entries; ++k) {
            const int target = node.entries[k];
            int* state;
            SVisRect *projected, *visible;
            bool* queued;
            if (!decodeEntry(target, state, projected, visible, queued) || *state == kNotVisible) continue;
            ++numPortalTests;
            const SVisRect portal = cur.visible->intersect(*projected);
            if (portal.isEmpty()) continue;
            ++numPortalIntersections;
            if (!visible->grow(portal)) continue;
            if (*state != kVisible) {
                *state = kVisible;
                if (!(static_cast<uint32_t>(target) & SSceneGraphNode::kDoorwayBit))
                    visibleRooms[numVisibleRooms++] = target;
            }
            if (*queued) continue;
            queue[writePos] = {target, visible, queued};
            writePos = (writePos + 1) % kQueueSize;
            if (writePos == readPos) GTFO("CPortalSet::computeVisibleRoomList - queue full");
            *queued = true;
            ++numNodesQueued;
        }
    }
    finish();
}

void CPortalVisibility::computeTrivialVisibility() {
    resetRecords();
    const int rooms = std::min(gPortalSet->rooms.count, kMaxRooms);
    for (int i = 0; i < rooms; ++i)
        if (!viewClipVolume.trivialRejectBox(gPortalSet->rooms[i].bounds)) makeRoomVisible(i, fullRect());
    finish();
}

void CPortalVisibility::computeSimpleVisibility() {
    resetRecords();
    const CPortalSet& set = *gPortalSet;
    const int rooms = std::min(set.rooms.count, kMaxRooms);
    if (cameraRoom >= 0 && cameraRoom < rooms) {
        makeRoomVisible(cameraRoom, fullRect());
        const CRoom& eye = set.rooms[cameraRoom];
        for (int i = 0; i < eye.numPVS; ++i) {
            const int r = eye.pvs[i];
            if (r < 0 || r >= rooms || roomRecords[r].state == kVisible) continue;
            if (!viewClipVolume.trivialRejectBox(set.rooms[r].bounds)) makeRoomVisible(r, fullRect());
        }
    }
    finish();
}

void CPortalVisibility::finish() {
    computePvsRoomList();
    computeRoomClipPlanes();
    computeVisibleVolume();
}

void CPortalVisibility::computePvsRoomList() {
    const CPortalSet& set = *gPortalSet;
    if (cameraRoom >= 0 && cameraRoom < std::min(set.rooms.count, kMaxRooms)) {
        const CRoom& eye = set.rooms[cameraRoom];
        numActorRooms = 0;
        actorRooms[numActorRooms++] = cameraRoom;
        for (int i = 0; i < eye.numPVS && numActorRooms < kMaxRooms; ++i)
            actorRooms[numActorRooms++] = eye.pvs[i];
        return;
    }
    numActorRooms = numVisibleRooms;
    std::copy(visibleRooms, visibleRooms + numVisibleRooms, actorRooms);
}

void CPortalVisibility::computeRoomClipPlanes() {
    for (int i = 0; i < numVisibleRooms; ++i) {
        SRoomRecord& r = roomRecords[visibleRooms[i]];
        camera.getSideClipPlanesFor2DRegion(r.visible.x0, r.visible.y0, r.visible.x1, r.visible.y1,
                                            r.clipNormals, r.clipDistances);
    }
}

void CPortalVisibility::computeVisibleVolume() {
    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < numVisibleRooms; ++i) {
        const CRoom& room = gPortalSet->rooms[visibleRooms[i]];
        for (int k = 0; k < std::clamp(static_cast<int>(room.numPoints), 0, 8); ++k) box.add(room.points[k]);
    }
    if (box.isEmpty()) {
        visibleVolume = viewClipVolume;
        return;
    }
    CConvexPolyhedron poly;
    poly.setToBox(box);
    if (poly.intersectClipVolume(viewClipVolume))
        visibleVolume.setup(poly);
    else
        visibleVolume = viewClipVolume;
}

void CPortalVisibility::copyToPortalGlobals() const {
    CPortalSet& set = *gPortalSet;
    set.cameraRoom = cameraRoom;
    set.numVisibleRooms = numVisibleRooms;
    std::copy(visibleRooms, visibleRooms + numVisibleRooms, set.visibleRooms);
}

// A display list scene's portal culling: the scene is a visibility pass.
int CDisplayListScene::cullNode(const CDisplayListNode& node) const {
    if (cullNodeFast(node)) return 1;
    if (outdoorCamera) return 0;
    return gPortalSet->cullOrientedBoxWithPortalVisibility(node.centre, node.rotation, node.halfSize,
                                                           node.radius, this);
}
