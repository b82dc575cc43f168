// The mirror gizmo manager.

#include "actors/mirror_gizmo.h"

namespace {
CMirrorGizmoManager theMirrorGizmoManager;
}

CMirrorGizmoManager* gMirrorGizmoManager = &theMirrorGizmoManager;
