// Mirror gizmos: invisible flat boxes whose body z axis is a planar mirror's
// normal. Their manager picks, once per frame and view, the nearest mirror the
// camera sees and adds a scene that draws the world from the reflected camera
// into a special render texture. The class has its record but is not
// registered, so no level creates one; only code does, through CreateFunc.
#pragma once

#include <cstdint>

#include "entity/actor.h"
#include "entity/entity.h"

class CDisplayList;
class CDisplayListScene;
class CWriter;

// Width and height of the reflection texture.
inline constexpr int kReflectionMapSize = 256;

class CMirrorGizmo : public CActor {
public:
    static constexpr int kMaxReferences = 256;

    CMirrorGizmo() = default;
    // Leaves the manager before the actor goes.
    ~CMirrorGizmo() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CMirrorGizmo; }
    static CEntityClassType registryEntry;
    static int fileVersion;

    // The base's properties, then "size".
    bool writeText(CWriter& writer, String& error) override;
    // "size" (any case) is read here; every other tag goes to the base.
    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    // Listed with the manager while enabled with at least one reference.
    void onEnabled(bool enable) override;
    // Nothing rests on the mirror, queries and the process list pass it by,
    // and its box is the mirror's: (-size.x/2, -size.y/2, 0) to
    // (size.x/2, size.y/2, size.z).
    bool setup(String& error, CStrList& warnings) override;
    // A mirror draws nothing itself.
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }

    void setRenderTextureIndex(int index) { renderTextureIndex = index; }

    // --- fields, in order ----------------------------------------------------------------
    float farClip = 50.0f;            // of the reflection scene, in feet
    CVector clipPlaneNormal{0, 0, 0}; // written when the mirror gets a scene
    float clipPlaneDistance = 0.0f;   // -(normal . position)
    CVector size{2.0f, 2.0f, 0.5f};   // width (x), height (y), depth (z)
    int32_t renderTextureIndex = -1;  // this frame's reflection; -1 without a scene
    int32_t referenceCount = 0;       // entries of the reference table in use
    // Actors tied to the mirror, held by handle so that a deleted one reads
    // as null.
    CEntityHandle<CActor> references[kMaxReferences];
};

// The sort order of the manager's candidates: -1, 0 or 1 as the first's
// squared distance is below, equal to or above the second's.
int activeGizmoDistCmpFunc(const void* a, const void* b);

class CMirrorGizmoManager {
public:
    static constexpr int kMaxGizmos = 128;
    static constexpr int kMaxActive = 1;
    // A mirror the camera looks along its normal within 45 degrees of is not
    // seen.
    static constexpr float kCameraConeCos = 0.70710677f;

    struct SCandidate {
        CMirrorGizmo* gizmo; // filled and read within one addScenesToDisplayList
        float distanceSq;    // from the camera
    };

    CMirrorGizmoManager() { reset(); }

    // Forgets every gizmo (each set back to no texture); the reserved
    // texture index stays.
    void reset();
    // Appends the gizmo unless it is listed or the list is full.
    void add(CMirrorGizmo* gizmo);
    // Takes the gizmo out, the others keeping their order; nothing when it is
    // not listed.
    void remove(CMirrorGizmo* gizmo);
    // Reserves the reflection texture in the special-texture table, unless
    // the table is full.
    void setupSpecialTextures();
    // Adds the nearest visible mirror's scene; the number of scenes added (0
    // or 1). No scene is taken unless the list keeps one free after it for
    // the shadow scene.
    int addScenesToDisplayList(CDisplayList& list);

    int32_t gizmoCount = 0;
    CMirrorGizmo* gizmos[kMaxGizmos] = {}; // a gizmo takes itself out as it is deleted
    int32_t textureIndex[kMaxActive] = {};
    int32_t activeCount = 0;
    SCandidate candidates[kMaxGizmos] = {};
};

extern CMirrorGizmoManager* gMirrorGizmoManager;

// What the mirror and render-to-texture managers share when they set up a
// gizmo's scene in the display list's next slot.
namespace gizmoscene {
// True while the list can take a gizmo's scene and still keep one for the
// shadow scene.
bool hasRoom(const CDisplayList& list);
// Resets the next scene, gives it the type, the view and the texture's window
// and the main view's projection (kept to 4:3 on wider windows) out to the far
// clip; null when the texture index names no special texture or the view has
// no window.
CDisplayListScene* begin(CDisplayList& list, int type, int texture, float farClip);
// The world's box cut by the scene camera's view volume (from the near plane
// when asked, else from the eye) becomes the scene's clip volume; false when
// nothing is left or no volume can be made of it (the scene is dropped).
bool finish(CDisplayListScene& scene, bool fromNearPlane);
} // namespace gizmoscene

// Hands the base view the managers' scene calls and their scenes' targets
// (the renderer sits below the gizmos).
void registerGizmoScenes();
