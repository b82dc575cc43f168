// Portal visibility: which rooms a view can see and through which part of the
// screen, found by flooding from the eye's room through doorways while the
// screen rectangle narrows at each one. The pass's record and camera are the
// renderer's (a display list scene is a pass); the flood through the set's
// rooms and doorways is the world's (world/visibility.cpp).
#pragma once

#include "core/dirmat.h"
#include "core/clip_volume.h"

#include <cstdint>

class CConvexPolyhedron;

// A screen rectangle: minimum x, minimum y, maximum x, maximum y. Empty when
// a minimum is not below its maximum.
struct SVisRect {
    float x0, y0, x1, y1;

    bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
    void add(float x, float y);
    // Grows to hold r; whether anything changed.
    bool grow(const SVisRect& r);
    SVisRect intersect(const SVisRect& r) const;
};

// The camera a visibility pass projects with: a copy of the renderer's camera
// with the transforms between world, view and screen. Matrices are row-vector
// ones (a point multiplies on the left; the translation is the last row).
class CVisibilityCamera {
public:
    // worldToScreen outcode bits.
    static constexpr int kOutRight = 1;
    static constexpr int kOutLeft = 2;
    static constexpr int kOutTop = 4;
    static constexpr int kOutBottom = 8;
    static constexpr int kOutNear = 16; // nearer than the near plane, or behind the eye
    static constexpr int kOutFar = 32;
    static constexpr int kBehindEye = static_cast<int>(0x80000000u);

    void setCameraFromMini3D();
    void setCameraToMini3D() const;
    // mode 1 is orthographic, anything else perspective.
    void setProjection(int mode, float zoomX, float zoomY, float nearClip, float farClip);
    void setView(const CVector& position, const CMatrix& orientation);
    void setWindow(float x, float y, float width, float height);

    // The outcode of a world point; the screen point is written unless the
    // point is behind the eye (then the result is negative).
    int worldToScreen(float* screenXY, const float* worldPoint) const;
    int worldToScreen(float* screenXY, const CVector& p) const {
        const float w[3] = {p.x, p.y, p.z};
        return worldToScreen(screenXY, w);
    }
    // The world point at a screen position and a distance along the view axis.
    CVector screenToWorld(float x, float y, float depth) const;
    // A camera-space direction in world space.
    CVector screen3DToWorld(const CVector& v) const;
    // The four planes through the edges of a screen rectangle, left, top, right,
    // bottom; their normals point into the region (n . p >= d for what is seen).
    void getSideClipPlanesFor2DRegion(float x0, float y0, float x1, float y1, CVector* normals,
                                      float* distances) const;
    void get3DVolumeForScreenSpaceRectangle(CConvexPolyhedron* poly, float x0, float y0, float x1,
                                            float y1) const;
    // A volume holding the view: a pyramid from the eye, or a box.
    void get3DVolumeForViewFrustum(CConvexPolyhedron* poly, bool asBox) const;

    int32_t projectionMode = 0;
    float zoomX = 1, zoomY = 1;
    float nearClip = 1, farClip = 1000;
    CVector position{0, 0, 0};
    CMatrix orientation{1, 0, 0, 0, 1, 0, 0, 0, 1}; // its third column is the view direction
    CVector nearPlaneNormal{0, 0, -1};
    float nearPlaneDistance = -1;
    CVector farPlaneNormal{0, 0, 1};
    float farPlaneDistance = 1000;
    float winX1 = 0, winY1 = 0, winX2 = 640, winY2 = 480;
    float centerX = 320, centerY = 240;
    float halfWidth = 320, negHalfHeight = -240;
    float viewMatrix[4][4] = {}; // world to view
    float invViewMatrix[4][4] = {};
    float projectionMatrix[4][4] = {};
    float viewProjectionMatrix[4][4] = {};
    float invViewProjectionMatrix[4][4] = {};
};

class CPortalVisibility {
public:
    static constexpr int kMaxRooms = 512;
    static constexpr int kMaxDoorways = 1000;
    static constexpr int kQueueSize = 256;

    // Record states.
    static constexpr int kNotVisible = 0;
    static constexpr int kInPvs = 1;
    static constexpr int kVisible = 2;

    struct SDoorwayRecord {
        int32_t state;
        SVisRect projected;
        SVisRect visible;
        bool queued;
    };
    struct SRoomRecord {
        int32_t state;
        SVisRect projected;
        SVisRect visible;
        bool queued;
        // Left, top, right, bottom planes of the visible rectangle; normals
        // point into the room's view.
        CVector clipNormals[4];
        float clipDistances[4];
    };

    // The eye and its room in the current set (-1 outside every room).
    void setVisPos(const CVector& p);
    void setDefaultVisPos();
    void setClipRegion2D(float x0, float y0, float x1, float y1);
    void setDefaultClipRegion2D();
    void get3DClipVolumeFrom2DClipRegion(CConvexPolyhedron* poly) const;
    void get3DClipVolumeFromViewFrustum(CConvexPolyhedron* poly, bool asBox) const;

    // The portal flood; an eye outside every room falls back to the trivial
    // pass, a room without portal culling to the simple one.
    void computeVisibility();
    // Every room inside the view clip volume.
    void computeTrivialVisibility();
    // The eye's room and the rooms of its PVS inside the view clip volume.
    void computeSimpleVisibility();
    void computePvsRoomList();
    void computeRoomClipPlanes();
    void computeVisibleVolume();
    // The eye room and the visible rooms into the set.
    void copyToPortalGlobals() const;

    // The rectangle that starts empty and grows by points.
    SVisRect emptyRect() const {
        return {clipRegion2D[2], clipRegion2D[3], clipRegion2D[0], clipRegion2D[1]};
    }
    SVisRect fullRect() const { return {clipRegion2D[0], clipRegion2D[1], clipRegion2D[2], clipRegion2D[3]}; }
    // The rectangle widened to the clip region on each side an outcode crossed.
    void clampToClipRegion(SVisRect& r, int orCode) const;

    CVisibilityCamera camera;
    int32_t numVisibleRooms = 0;
    int32_t visibleRooms[kMaxRooms] = {};
    // Rooms whose actors may be seen: the eye room and its PVS entries
    // (doorway entries keep their top bit), or without an eye room the visible rooms.
    int32_t numActorRooms = 0;
    int32_t actorRooms[kMaxRooms] = {};
    SDoorwayRecord doorwayRecords[kMaxDoorways] = {};
    SRoomRecord roomRecords[kMaxRooms] = {};
    CClipVolume visibleVolume{};
    float clipRegion2D[4] = {0, 0, 640, 480};
    CVector visPos{0, 0, 0};
    int32_t cameraRoom = -1;
    // Set by the caller from the view frustum; no slabs lets everything in.
    CClipVolume viewClipVolume{};
    // Statistics of the last pass.
    int32_t numPvsProjected = 0;
    int32_t numPortalTests = 0;
    int32_t numPortalIntersections = 0;
    int32_t numNodesQueued = 0;

private:
    void resetRecords();
    void makeRoomVisible(int room, const SVisRect& r);
    void finish();
    // A PVS or scene-graph entry's record; null when the entry names no room
    // or doorway of the set.
    bool decodeEntry(int entry, int*& state, SVisRect*& projected, SVisRect*& visible, bool*& queued);
};
