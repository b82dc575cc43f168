// How the set goes into a view's display list: its debug switches.

#include "world/portal_display_list.h"

bool gRenderSet = true;
bool gRenderOpaqueSet = true;
bool gRenderTransparentSet = true;
bool gRenderActors = true;
bool gRenderLightMappedSetGeometry = true;
bool gRenderVertexLitSetGeometry = true;
bool gRenderDynamicLightsOnSetGeometry = true;
bool gRenderSetShadows = true;
