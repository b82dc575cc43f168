// Render-to-texture gizmos: invisible actors that act as cameras. While the
// actors tied to one are all in view, the world is drawn each frame from the
// gizmo's position and orientation into a special render texture. The
// manager gives the first qualifying gizmo a scene. The class has its record
// but is not registered, so no level creates one; only code does.
#pragma once

#include <cstdint>

#include "entity/actor.h"
#include "entity/entity.h"

class CDisplayList;
class CPortalVisibility;

class CRTTGizmo : public CActor {
public:
    static constexpr int kMaxReferences = 64;

    CRTTGizmo() = default;
    // Leaves the manager before the actor goes.
    ~CRTTGizmo() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CRTTGizmo; }
    static CEntityClassType registryEntry;
    static int fileVersion;

    // Listed with the manager while enabled with at least one reference.
    void onEnabled(bool enable) override;
    // Nothing rests on the gizmo, queries and the process list pass it by,
    // it is drawn with the active set, and its box is (-0.5, -0.5, 0) to
    // (0.5, 0.5, 2).
    bool setup(String& error, CStrList& warnings) override;
    // The gizmo draws nothing itself.
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }

    // Where the gizmo's scene looks from and how it is turned: the gizmo's
    // own position and orientation.
    virtual CVector getViewPos(CDisplayList& list);
    virtual CMatrix getViewOrient(CDisplayList& list);
    // Ties an actor to the gizmo (nothing when it is tied already or the table
    // is full); the first reference lists the gizmo, enabled or not.
    virtual void addActorReference(CActor* actor);

    // False with no far clip, or as soon as one referenced actor cannot be
    // seen through the main scene's portals; true otherwise (also with no
    // references). A referenced actor that has been deleted is passed by.
    bool shouldRender(CDisplayList& list);

    // --- fields, in order ----------------------------------------------------------------
    float farClip = 64.0f;            // in feet; 0 or less switches the gizmo off
    CVector clipPlaneNormal{0, 0, 1}; // the forward axis, written when the gizmo gets a scene
    float clipPlaneDistance = 0.0f;   // -(normal . position)
    int32_t renderTextureIndex = -1;  // this frame's picture; -1 without a scene
    int32_t referenceCount = 0;       // entries of the reference table in use
    CEntityHandle<CActor> references[kMaxReferences];

    // The world's portal cull of an oriented box (centre, orientation, half
    // extents, margin) against a visibility pass: true when it cannot be
    // seen. Registered by the program; null culls nothing.
    static bool (*cullOrientedBox)(const CVector& centre, const CMatrix& orientation,
                                   const CVector& halfExtents, float margin,
                                   const CPortalVisibility& visibility);
};

class CRTTGizmoManager {
public:
    static constexpr int kMaxGizmos = 32;
    static constexpr int kMaxActive = 1;

    CRTTGizmoManager() { reset(); }

    // Sets every listed gizmo back to no texture and forgets them all.
    void reset();
    // Appends the gizmo unless it is listed or the list is full.
    void add(CRTTGizmo* gizmo);
    // Takes the gizmo out, the others keeping their order; nothing when it is
    // not listed.
    void remove(CRTTGizmo* gizmo);
    // Adds the first qualifying gizmo's scene; the number of scenes added (0
    // or 1). No scene is taken unless the list keeps one free after it for
    // the shadow scene.
    int addScenesToDisplayList(CDisplayList& list);

    int32_t gizmoCount = 0;
    CRTTGizmo* gizmos[kMaxGizmos] = {};    // a gizmo takes itself out as it is deleted
    int32_t textureIndex[kMaxActive] = {}; // the first special texture: nothing reserves one
    int32_t activeCount = 0;
    CRTTGizmo* active[kMaxActive] = {}; // filled and read within one addScenesToDisplayList
};

extern CRTTGizmoManager* gRTTGizmoManager;
