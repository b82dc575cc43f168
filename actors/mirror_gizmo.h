// The managers of the mirror and render-to-texture gizmos, which add their
// reflected or projected scenes to a view's display list. No gizmo exists
// yet: the managers have nothing to keep and append no scene.
#pragma once

class CDisplayList;

class CMirrorGizmoManager {
public:
    // Forgets every gizmo (the game loop's end).
    void reset() {}
    // Claims the render textures the gizmos draw into: none yet.
    void setupSpecialTextures() {}
    // Appends the scenes of the gizmos the view sees; the number appended.
    int addScenesToDisplayList(CDisplayList& list) { return 0; }
};

class CRTTGizmoManager {
public:
    // Appends the scenes of the gizmos the view sees; the number appended.
    int addScenesToDisplayList(CDisplayList& list) { return 0; }
};

extern CMirrorGizmoManager* gMirrorGizmoManager;
extern CRTTGizmoManager* gRTTGizmoManager;

// Hands the base view the managers' scene calls (the renderer sits below the
// gizmos).
void registerGizmoScenes();
