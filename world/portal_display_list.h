// How the set goes into a view's display list and is drawn when the display
// list calls back: one node for the whole opaque set, whose callback walks the
// visible rooms and draws their parts batched by material; one node per
// transparent part, so the display list can sort it among the actors; the
// actors standing in rooms that can be seen; and the passes that draw the set
// again for lights, shadows and projected textures.
#pragma once

#include <cstdint>

#include "world/light_context.h"

class CBoundingBox3D;
class CRenderPart;
struct SDisplayListCallbackInfo;
struct SRenderOptions;

// Debug switches: each leaves a piece of the set out of the frame while it is
// off. All are on at start; the game's "Rendering" tweak variables flip most.
extern bool gRenderSet;                        // the set's nodes
extern bool gRenderOpaqueSet;                  // the opaque set node
extern bool gRenderTransparentSet;             // the transparent part nodes
extern bool gRenderActors;                     // the actors standing in visible rooms
extern bool gRenderLightMappedSetGeometry;     // parts drawn with a light map
extern bool gRenderVertexLitSetGeometry;       // parts lit at their vertices
extern bool gRenderDynamicLightsOnSetGeometry; // queued dynamic lights on the set
extern bool gRenderSetShadows;                 // the set in the shadow passes
extern bool gRenderSetTransparentShadowPieces; // alpha-tested parts in the depth pass

// How a part is lit.
enum EPartRenderMode : int {
    ePartRenderNone = -1, // not drawn
    ePartRenderDynamic = 0,
    ePartRenderLightMapped = 1,
    ePartRenderVertexLit = 2,
    ePartRenderUnbaked = 3,
    ePartRenderLightMappedMoon = 4,
    ePartRenderVertexLitMoon = 5,
    ePartRenderUnbakedMoon = 6,
    ePartRenderModeCount = 7,
};

// How a part's mesh is placed.
enum EPartInstanceMode : int {
    ePartInstanceNone = 0,  // the mesh is in world space
    ePartInstanceXForm = 1, // under the part's own instance transform
    ePartInstanceBrush = 2, // a shared brush mesh at the brush instance's placement
    ePartInstanceModeCount = 3,
};

// One material's opaque parts of the frame, by render mode and instance mode:
// heads of lists linked through CRenderPart::next.
struct SRenderPartList {
    CRenderPart* parts[ePartRenderModeCount][ePartInstanceModeCount];
};

// One list per material of the set; rebuilt by every opaque lit pass and read
// again by the light passes of the same frame.
constexpr int kMaxSetMaterials = 512;
extern SRenderPartList materialRenderList[kMaxSetMaterials];

// Light contexts handed out to parts the first time they are lit; they stay
// with the part until the scene is prepared again.
constexpr int MAX_PORTAL_GEN2_LIGHT_CONTEXTS = 1024;
extern SGen2SimpleLightContext portalGen2LightContextCache[MAX_PORTAL_GEN2_LIGHT_CONTEXTS];

// Packets a batch holds before it is drawn.
constexpr int kRenderPacketBatchSize = 2048;

// A part of the depth pass and the view-space depth of its box's centre.
struct SShadowPart {
    CRenderPart* part;
    float depth;
};
// Ascending depth: -1, 0 or 1.
int compareShadowParts(const void* a, const void* b);
// Ascending material index of two CRenderPart* entries.
int renderPartSortByMaterial(const void* a, const void* b);

// The part's render mode under the options; the part's drawing room must be set.
EPartRenderMode determinePartRenderMode(const CRenderPart* part, const SRenderOptions& options);

// Draws a doorway's box; the node's user data is the doorway's index.
void renderDoorwayCallback(SDisplayListCallbackInfo* info);

// Gives the base view the world's share of its frame: the camera scene's
// visibility, the room bytes and the set's nodes.
void registerSetDrawing();
