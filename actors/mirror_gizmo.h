// The managers of the mirror gizmos, which add a reflected scene to a view's
// display list. No gizmo exists yet: the manager has nothing to keep.
#pragma once

class CMirrorGizmoManager {
public:
    // Forgets every gizmo (the game loop's end).
    void reset() {}
    // Claims the render textures the gizmos draw into: none yet.
    void setupSpecialTextures() {}
};

extern CMirrorGizmoManager* gMirrorGizmoManager;
