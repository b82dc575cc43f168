// How the set goes into a view's display list. So far its debug switches: each
// leaves a piece of the set out of the frame while it is off. All are on at
// start; the game's "Rendering" tweak variables flip them.
#pragma once

extern bool gRenderSet;                        // the set's nodes
extern bool gRenderOpaqueSet;                  // the opaque set node
extern bool gRenderTransparentSet;             // the transparent part nodes
extern bool gRenderActors;                     // the actors standing in visible rooms
extern bool gRenderLightMappedSetGeometry;     // parts drawn with a light map
extern bool gRenderVertexLitSetGeometry;       // parts lit at their vertices
extern bool gRenderDynamicLightsOnSetGeometry; // queued dynamic lights on the set
extern bool gRenderSetShadows;                 // the set in the shadow passes
