// The lake's water: one flat level per lake with a precomputed wave surface
// tiled over it, the underwater sound and effects while the camera is below
// the surface, and the height and depth queries that everything floating or
// swimming asks.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "sound/st_sound_engine.h"

struct SVertex;

class CDisplayList;
class CDisplayListScene;
class CInStream;
class CMaterial;
class CStrList;
class String;

// One patch's triangle list at one detail level and one combination of edge
// flags, built once when the water file is read. The indices number the
// patch's (n + 1)^2 vertices row by row (rows along z), n = 2^level cells a side.
struct SWaterPatch {
    int32_t faceCount = 0;
    uint16_t* faceList = nullptr; // faceCount triples of vertex indices
};

// What the drawing decides for one patch of the detailed field each frame.
struct SPatchInfo {
    int32_t lodLevel;  // 0 (one quad) to 4 (every sample)
    int32_t edgeFlags; // the sides whose neighbour is coarser (kEdge...)
    int32_t visible;   // 0 when the patch lies wholly outside the view
};
static_assert(sizeof(SPatchInfo) == 12);

// The fast square root: half the float's bit pattern (shifted arithmetically)
// plus half the bit pattern of 1.0, an estimate within a few per cent.
float fsqrt(float x);
// The share of unpolarised light that water reflects at the cosine c of the
// angle between the ray and the surface normal (refractive index 1.333).
float fresnel(float c);

// The underwater effects, started while the camera is below the surface.
extern const char* g_fx_bubbles;
extern const char* g_fx_water_beams;
extern const char* g_fx_water_debris;
extern const char* g_fx_minnows;

class CWater {
public:
    // The wave grid is at most this many samples a side (the drawn surface's size).
    static constexpr int kMaxGridSize = 128;
    // World feet between two samples of a frame.
    static constexpr float kCellSize = 2.5f;
    static constexpr int kDetailLevels = 5;
    static constexpr int kPatchesPerLevel = 16;
    static constexpr int kStillWaterVertices = 441;
    static constexpr int kStillWaterTriangles = 800;

    // --- the drawn surface ---
    // A patch is 16 x 16 cells (40 feet); the detailed field is 31 x 31
    // patches centred on the camera's patch.
    static constexpr int kPatchCells = 16;
    static constexpr float kPatchSize = kPatchCells * kCellSize;
    static constexpr int kFieldPatches = 31;
    static constexpr int kFieldHalf = kFieldPatches / 2;
    static constexpr int kPatchInfoBytes =
        kFieldPatches * kFieldPatches * static_cast<int>(sizeof(SPatchInfo));
    // The most vertices one patch draws (level 4: 17 x 17).
    static constexpr int kMaxPatchVertices = (kPatchCells + 1) * (kPatchCells + 1);
    // Edge flags: the neighbour on that side is coarser, so that edge skips
    // every other vertex.
    static constexpr int kEdgeMinusX = 1;
    static constexpr int kEdgePlusZ = 2;
    static constexpr int kEdgePlusX = 4;
    static constexpr int kEdgeMinusZ = 8;
    // The still water: a 21 x 21 grid of 640-foot cells at this height above
    // its origin, with a hole of four cells under the detailed field.
    static constexpr int kStillGrid = 21;
    static constexpr float kStillCell = 640.0f;
    static constexpr float kStillHeight = 127.98f;

    // The one water lives for the whole program: kill, not the destructor,
    // frees what a level loaded (the frames are shared by the class).
    CWater() = default;
    CWater(const CWater&) = delete;
    CWater& operator=(const CWater&) = delete;

    // Reads "sets\<base name of the set>.wdf".
    bool loadBinary(const char* setName, String& error);
    // Reads a water file from a stream; fileName names it in the messages.
    // Every count and size is checked against the bytes the stream still holds
    // before anything is allocated, so a corrupt file fails with a message and
    // never reads past its end.
    bool loadBinary(CInStream& in, String& error, const char* fileName = "<stream>");
    // Points the loop sound at its cue, caches the underwater effects and the
    // set's water materials.
    bool cache(String& error, CStrList& warnings);
    // Once a frame while the set's water is on: the underwater sound and
    // effects follow the camera across the surface, and the wave frame moves on.
    void process(float);
    // Sets the plane's height at once; the second argument is not used.
    void setHeight(float newHeight, float = 0.0f) { surfaceHeight = newHeight; }
    // Frees the frames and the drawing buffers and lets go of the materials.
    void kill();

    bool isEnabled() const { return enabled; }
    // False while the set's water is off; else the surface height under pos,
    // written to height unless that is null.
    bool getHeight(const CVector& pos, float* height) const;
    // The animated surface height under a point: the bilinear height of the
    // current frame's four samples around it, tiled over the lake. The set's
    // bottom while the water is off or no frames are loaded.
    float getDynamicHeight(const CVector* pos) const;
    // The lake's depth at a point: the floor's distance below a water level
    // at 0; 0 where something covers the point at or above the water; where
    // neither ray finds anything, the navigation mesh's lowest water height
    // (a height, not a depth: callers must not divide by it or count with it).
    float findWaterDepthAtLocation(float x, float z) const;
    // Copies the main view's camera position into the water and answers
    // whether it lies below the flat surface (not the waves).
    bool isCameraUnderwater();
    // The water's height above the camera, within +-20 feet.
    float getWaterPlaneHeightAdjust() const;

    void enableUnderwaterEffects();
    void disableUnderwaterEffects();
    // Restarts any underwater effect that has died, around the camera.
    void renderUnderwaterEffects();
    // --- drawing (wiiwater_render.cpp) ---
    // Builds the patch lists, the distance table and the still-water mesh;
    // run at the end of reading the water file. Fatal when the renderer's
    // scratch vertex buffer cannot hold the finest patch.
    void setupGeometry();
    // Fills a patch's triangle list for a level and edge flags.
    static void buildPatch(SWaterPatch* patch, int level, int flags);
    static void freePatch(SWaterPatch* patch);
    // Bytes of a patch's triangle list at a level: room for every cell's two
    // triangles and 100 bytes more.
    static int patchFaceListBytes(int level) {
        const int n = 1 << level;
        return (2 * n) * (3 * n) * 2 + 100;
    }
    // Draws the surface in the lit scene pass: the reflection texture, the
    // detailed field and the still water around it. Nothing while the
    // renderer draws into a texture, a cube map or a shadow map.
    void render(CDisplayList& list, CDisplayListScene* scene);
    void renderWaterWii(const SPatchInfo* patchInfos);
    void renderStillWater(const CVector& origin);
    // Renders the fake reflection into render texture 0: the sky seen from a
    // camera mirrored in the water, and above water a darkened, smeared copy
    // of the frame over it.
    void setupFakeReflectionRenderTexture(CDisplayList& list, CDisplayListScene* scene);
    // The water's colour over the lower half of the sky box.
    void renderOverSkyBox();
    // A flat quad 2,560 feet square around the camera, heightOffset above the water.
    void renderPlane(unsigned int colour, float heightOffset, float uvDivisor);

    // The frames and the drawing's buffers; every failure is fatal.
    void allocMemory(int frames, int size);
    void freeMemory();
    // A sample of a frame in feet (indices already inside the grid).
    float getPrecomp(int f, int row, int column) const {
        return pcMult * static_cast<float>(precomp[(static_cast<int64_t>(f) * size + row) * size + column]);
    }

    int frameCount() const { return numFrames; }
    int gridSize() const { return size; }
    int currentFrame() const { return frame; }
    bool underwaterEffectsOn() const { return effectsOn; }
    int effectHandle(int i) const { return effects[i]; }
    const HSoundInstance& loopInstance() const { return loopSoundInstance; }

    // Shared by every frame: F x N x N signed samples and the feet per unit.
    static int8_t* precomp;
    static float pcMult;
    // The drawing's patch lists, one array of 16 per detail level, by edge flags.
    static SWaterPatch* pat[kDetailLevels];
    // The squared distances below which a patch is drawn at each level
    // (20 feet times powers of 4; the level-0 entry is not consulted).
    static float lodLevel[kDetailLevels];

    // The still-water mesh the drawing fills.
    int32_t stillVertexCount = kStillWaterVertices;
    int32_t stillTriangleCapacity = kStillWaterTriangles;
    int32_t stillTriangleCount = 0;
    SVertex* stillVertices = nullptr;
    uint16_t* stillIndices = nullptr;
    int32_t cameraCellX = 0, cameraCellZ = 0; // set each frame by the drawing

    bool enabled = true;
    CVector cameraPosition = {0.0f, 0.0f, 0.0f};
    // The fog under water: colour as 0-255 integers, start and end distances
    // and the amount at full fog.
    int underwaterFogRed = 0, underwaterFogGreen = 0, underwaterFogBlue = 0;
    float underwaterFogStart = 0.0f, underwaterFogEnd = 0.0f, underwaterFogMax = 0.0f;
    float surfaceHeight = 0.0f;                 // the water plane's height (feet)
    int32_t patchOriginX = 0, patchOriginZ = 0; // set each frame by the drawing

private:
    void releaseMaterials();

    bool effectsOn = false;
    // Beams, bubbles, debris, minnows.
    int effects[4] = {0, 0, 0, 0};
    HSound loopSound;
    HSoundInstance loopSoundInstance;
    int32_t frame = 0, numFrames = 0, size = 0;
    CMaterial* waterMaterial = nullptr;
    CMaterial* refractMaskMaterial = nullptr;
};

extern CWater ourWater;
extern CWater* gWater; // always ourWater in the program; tests may point it elsewhere

// Gives the renderer the water's underwater fog (CMini3D::underwaterFog).
void registerWaterFog();
// Gives the views the lake's surface, drawn between their opaque and
// translucent passes while the world shows the global water.
void registerWaterDrawing();
