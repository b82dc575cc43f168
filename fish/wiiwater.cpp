// The lake's water: the water file, the wave surface, the underwater sound and
// effects, and the height and depth queries.

#include "fish/wiiwater.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "collision/collide_main.h"
#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/mathutil.h"
#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "world/navmesh.h"
#include "world/portal.h"

const char* g_fx_bubbles = "fx_water_bubbles_submerge.pyl";
const char* g_fx_water_beams = "fx_water_beams.pyl";
const char* g_fx_water_debris = "fx_water_debris.pyl";
const char* g_fx_minnows = "Minnows_school_silver.pyl";

int8_t* CWater::precomp = nullptr;
float CWater::pcMult = 0.0f;

namespace {
// Four samples of at most 128 steps each are summed for a height: a larger scale
// would overflow the float and leave the surface infinite.
constexpr float kMaxHeightScale = std::numeric_limits<float>::max() / 1024.0f;
} // namespace
SWaterPatch* CWater::pat[CWater::kDetailLevels] = {};

CWater ourWater;
CWater* gWater = &ourWater;

namespace {

constexpr const char* kMagic = "WDF2";
constexpr float kMaxPlaneAdjust = 20.0f;
// Indices of the effect handles.
enum { kBeams, kBubbles, kDebris, kMinnows };

// The bytes left between the stream's position and its end; -1 when the
// stream cannot say.
int64_t bytesLeft(CInStream& in) {
    // Measures by seeking to the end and back, so the caller goes on reading where it was. The
    // loader takes -1 as unknown and skips its length check; a short file is then caught while the
    // frames are read.
    const int here = in.tell();
    if (here < 0 || !in.seek(0, kSeekEnd)) return -1;
    const int64_t end = in.tell();
    in.seek(here, kSeekSet);
    return end < here ? -1 : end - here;
}

bool readWord(CInStream& in, uint32_t& word) {
    // The word is put together byte by byte as little-endian, so the result does not depend on the
    // host's byte order: bytes 80 00 00 00 (hex) give 128. A short read leaves word untouched.
    uint8_t b[4];
    if (in.read(b, 4) != 4) return false;
    word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

// The camera the water measures from: the main view's, or with no game view
// (tools, the renderer on its own) the view being drawn.
void currentCamera(CVector& position, CEulerAngles& orientation) {
    if (gMainView) {
        position = gMainView->position;
        orientation = gMainView->orientation;
    } else {
        position = CMini3D::getViewPosition();
        orientation = CMini3D::getViewOrientation();
    }
}

} // namespace

bool CWater::loadBinary(const char* setName, String& error) {
    char base[kFilePathSize];
    splitFilename(setName, nullptr, nullptr, base, nullptr);
    char fileName[kFilePathSize + 8];
    std::snprintf(fileName, sizeof(fileName), "%s.wdf", base);
    CInStreamFile file;
    if (!file.open("sets", fileName, eFileModeBinary)) {
        error.printf("Can't open %s.", fileName);
        return false;
    }
    const bool ok = loadBinary(file, error, fileName);
    file.close();
    return ok;
}

bool CWater::loadBinary(CInStream& in, String& error, const char* name) {
    char magic[4] = {};
    const int got = in.read(magic, 4);
    if (got != 4 || std::memcmp(magic, kMagic, 4) != 0) {
        // The magic has no terminator, so the precision in %.4s bounds the print; after a short
        // read an empty string is shown instead.
        error.printf("CWater::loadBinary - Invalid WDF file.  %.4s != WDF2\n", got == 4 ? magic : "");
        return false;
    }
    uint32_t ignored = 0, framesWord = 0, sizeWord = 0, scaleWord = 0;
    // The chain below reads the words in file order and stops at the first failure, so field names
    // the one that was missing and stays null when all were read.
    const char* field = nullptr;
    if (!readWord(in, ignored) || !readWord(in, ignored))
        field = "header";
    else if (!readWord(in, framesWord))
        field = "frame count";
    else if (!readWord(in, sizeWord))
        field = "size";
    else if (!readWord(in, scaleWord))
        field = "height scale";
    if (field) {
        error.printf("CWater::loadBinary - Corrupt WDF file %s: %s", name, field);
        return false;
    }
    const int32_t frames = static_cast<int32_t>(framesWord);
    const int32_t n = static_cast<int32_t>(sizeWord);
    const float scale = std::bit_cast<float>(scaleWord);
    // A size of 128 passes and 129 fails. The words are reinterpreted as signed, so a huge one
    // turns negative, slips past this test and is refused by n < 1 below.
    if (n >= kMaxGridSize + 1) {
        error.printf("Precomputed water cannot be converted from size(%i) to Gen2 size(%i)", n, kMaxGridSize);
        return false;
    }
    // Every check before anything is allocated: the masks tile the grid only
    // for a power of two, and the frames must all be in the file.
    const int64_t samples = static_cast<int64_t>(frames) * n * n;
    const int64_t left = bytesLeft(in);
    // n & (n - 1) is 0 for a power of two: 64 & 63 gives 0, while 96 & 95 gives 64. Zero would
    // pass that test too, so n < 1 is checked first.
    if (frames < 1)
        field = "frame count";
    else if (n < 1 || (n & (n - 1)) != 0)
        field = "size";
    else if (!std::isfinite(scale) || std::fabs(scale) > kMaxHeightScale)
        field = "height scale";
    else if (left >= 0 && samples > left)
        field = "samples beyond the end of the file";
    if (field) {
        error.printf("CWater::loadBinary - Corrupt WDF file %s: %s", name, field);
        return false;
    }
    // The checks above leave a previously loaded lake as it was. From here on its data is
    // replaced, because allocMemory frees the old buffers first.
    pcMult = scale;
    allocMemory(frames, n);
    const int frameBytes = n * n;
    for (int f = 0; f < frames; ++f) {
        if (in.read(precomp + static_cast<int64_t>(f) * frameBytes, frameBytes) != frameBytes) {
            // A half-read wave set is never kept: freeing it also zeroes numFrames, so height
            // queries fall back to the set's bottom.
            freeMemory();
            error.printf("CWater::loadBinary - Corrupt WDF file %s: samples beyond the end of the file",
                         name);
            return false;
        }
    }
    // Must follow allocMemory, which provides the buffers this fills.
    setupGeometry();
    return true;
}

bool CWater::cache(String& error, CStrList& warnings) {
    // A cue the bank lacks is not reported: the water is silent then. One
    // whose sample file cannot be read is a warning.
    loopSound.cache("underwater_loop", warnings);
    for (const char* fx : {g_fx_bubbles, g_fx_water_beams, g_fx_water_debris, g_fx_minnows})
        if (!gFx->cacheEffect(fx, error, warnings)) return false;
    // Drops the references from an earlier cache before the pointers are overwritten, so they are
    // not leaked. A set without a water material then succeeds with both pointers null.
    releaseMaterials();
    if (!gPortalSet->waterMaterialFlag || !gPortalSet->waterMaterialName[0]) return true;
    waterMaterial = CMaterialCache::loadByName(gPortalSet->waterMaterialName, 0, error);
    if (!waterMaterial || !waterMaterial->cache(error, &warnings)) return false;
    refractMaskMaterial = CMaterialCache::loadByName("water_refract_mask", 0, error);
    return refractMaskMaterial && refractMaskMaterial->cache(error, &warnings);
}

void CWater::process(float) {
    // This call also refreshes cameraPosition, which enableUnderwaterEffects uses to place the
    // effects.
    if (isCameraUnderwater()) {
        // The sound is judged by whether its instance is still active, so a loop that ended is
        // started again under water. The effects go by effectsOn and are started once per dive.
        if (!loopSoundInstance.isActive())
            loopSoundInstance = loopSound.start(CVector(0, 0, 0), nullptr, nullptr, 0, 0);
        if (!effectsOn) enableUnderwaterEffects();
    } else {
        if (loopSoundInstance.isActive()) loopSoundInstance.stop(false);
        if (effectsOn) disableUnderwaterEffects();
    }
    // With no frames there is nothing to play: the counter stays at 0.
    if (numFrames > 0 && ++frame >= numFrames) frame = 0;
}

void CWater::kill() {
    // Both steps clear the pointers they release, so a repeated kill does no harm.
    freeMemory();
    releaseMaterials();
}

void CWater::releaseMaterials() {
    if (waterMaterial) CMaterialCache::removeReference(waterMaterial);
    if (refractMaskMaterial) CMaterialCache::removeReference(refractMaskMaterial);
    waterMaterial = refractMaskMaterial = nullptr;
}

bool CWater::getHeight(const CVector& pos, float* height) const {
    // False means only that the water is off. With the water on but no frames loaded the answer is
    // true, and the height is the set's bottom from getDynamicHeight.
    if (!gPortalSet->getWaterEnable()) return false;
    if (height) *height = gWater->getDynamicHeight(&pos);
    return true;
}

float CWater::getDynamicHeight(const CVector* p) const {
    if (!gPortalSet->getWaterEnable() || numFrames == 0 || !precomp) return gPortalSet->bounds.min.y;
    const float u = p->x / kCellSize, w = p->z / kCellSize;
    // The cast truncates toward zero, so negative coordinates step down once more to reach the
    // cell's lower corner. For x = -3, u is -1.2, ix goes from -1 to -2 and fu is 0.8. On an exact
    // multiple such as x = -5, ix becomes -3 with fu = 1, which still selects sample -2.
    int ix = static_cast<int>(u), iz = static_cast<int>(w);
    if (p->x < 0) --ix;
    if (p->z < 0) --iz;
    const float fu = u - static_cast<float>(ix), fw = w - static_cast<float>(iz);
    // Because size is a power of two, the mask wraps indices on both sides: with 128 samples, -2
    // becomes 126 and 128 becomes 0. The last sample therefore blends into the first and the tiles
    // join without a seam.
    const int mask = size - 1;
    auto h = [&](int r, int c) { return getPrecomp(frame, r & mask, c & mask); };
    // The four weights sum to 1, so the waves are a weighted mean added to the flat level. Rows
    // follow z and columns follow x.
    return surfaceHeight + (1 - fu) * (1 - fw) * h(iz, ix) + fu * (1 - fw) * h(iz, ix + 1) +
           (1 - fu) * fw * h(iz + 1, ix) + fu * fw * h(iz + 1, ix + 1);
}

float CWater::findWaterDepthAtLocation(float x, float z) const {
    const CVector start(x, surfaceHeight + 1.0f, z);
    // Starting d above the surface marks "no floor found": only a hit at or below the surface
    // passes the test after the ray.
    float d = surfaceHeight + 1.0f;
    {
        CCollisionInfo down;
        down.setupRay(start, CVector(x, -1000.0f, z));
        down.ignoreCount = -1;
        if (gPortalSet->collisionDetection(down)) d = down.getResult() ? down.getResult()->point.y : d;
    }
    // The depth is measured from height 0, so a floor at -12 gives 12.
    if (d <= surfaceHeight) return std::fabs(d);
    // The marker is now below the surface, so d reaches the surface only if the upward ray hits
    // something, such as ground or a cover over the point.
    d = surfaceHeight - 1.0f;
    {
        CCollisionInfo up;
        up.setupRay(start, CVector(x, gPortalSet->bounds.max.y, z));
        up.ignoreCount = -1;
        if (gPortalSet->collisionDetection(up) && up.getResult()) d = up.getResult()->point.y;
    }
    if (d >= surfaceHeight) return 0.0f;
    return gNavMesh->lowestAirBottom;
}

namespace {

bool underwaterFogOfTheWater(int& r, int& g, int& b, float& min, float& max, float& maxValue) {
    // The outputs are left untouched when this returns false.
    if (!gWater || !gWater->isCameraUnderwater()) return false;
    r = gWater->underwaterFogRed, g = gWater->underwaterFogGreen, b = gWater->underwaterFogBlue;
    min = gWater->underwaterFogStart, max = gWater->underwaterFogEnd, maxValue = gWater->underwaterFogMax;
    return true;
}

} // namespace

void registerWaterFog() {
    // The function looks up gWater on each call, so pointing gWater at another object later needs
    // no new registration.
    CMini3D::underwaterFog = underwaterFogOfTheWater;
}

bool CWater::isCameraUnderwater() {
    // Filled only because currentCamera returns both values; the test needs just the position.
    CEulerAngles orientation;
    currentCamera(cameraPosition, orientation);
    return cameraPosition.y < surfaceHeight;
}

float CWater::getWaterPlaneHeightAdjust() const {
    // Works from the camera position stored by the last isCameraUnderwater call, so that has to
    // run first. With the surface at 0 and the camera at -35, the difference of 35 is held to 20.
    return limit(-kMaxPlaneAdjust, surfaceHeight - cameraPosition.y, kMaxPlaneAdjust);
}

void CWater::enableUnderwaterEffects() {
    CMini3D::beginScene();
    effectsOn = true;
    // The order must match the handle enum, since i indexes both names and effects. The loop below
    // starts the minnows before the debris, but each handle still lands in its own slot.
    const char* names[4] = {g_fx_water_beams, g_fx_bubbles, g_fx_water_debris, g_fx_minnows};
    for (int i : {kBeams, kBubbles, kMinnows, kDebris}) {
        effects[i] = gFx->startEffect(names[i], 0);
        gFx->setEffectPosition(effects[i], cameraPosition);
    }
    CMini3D::endScene();
}

void CWater::disableUnderwaterEffects() {
    CMini3D::beginScene();
    effectsOn = false;
    for (int& handle : effects) {
        gFx->killEffect(handle);
        // Clearing the handle keeps later calls from acting on an effect that has been killed.
        handle = 0;
    }
    CMini3D::endScene();
}

void CWater::renderUnderwaterEffects() {
    CVector camera;
    CEulerAngles view;
    currentCamera(camera, view);
    const char* names[4] = {g_fx_water_beams, g_fx_bubbles, g_fx_water_debris, g_fx_minnows};
    for (int i = 0; i < 4; ++i) {
        // Only effects that have ended are started again. effectsOn is not consulted, so the
        // caller must make sure the effects are wanted.
        if (gFx->isEffectActive(effects[i])) continue;
        CVector at = camera;
        if (i == kBubbles || i == kMinnows) {
            // Somewhere ahead of the camera, a foot above the lake floor.
            const float heading = view.heading + fRand(-kPi / 4, kPi / 4);
            // Picks a point 15 to 30 feet away, within 45 degrees either side of the view; heading
            // 0 points along +z.
            const float distance = fRand(15.0f, 30.0f);
            at.x += std::sin(heading) * distance;
            at.z += std::cos(heading) * distance;
            // The depth is positive downward, so a depth of 12 gives a height of -11, one foot
            // above a floor at -12.
            at.y = 1.0f - findWaterDepthAtLocation(at.x, at.z);
        }
        effects[i] = gFx->startEffect(names[i], 0);
        gFx->setEffectPosition(effects[i], at);
    }
}

void CWater::allocMemory(int frames, int n) {
    // Frees the previous lake's buffers and zeroes the counters, which is why size, numFrames and
    // frame are assigned only at the end.
    freeMemory();
    precomp = static_cast<int8_t*>(ourMalloc2(frames * n * n));
    if (!precomp) GTFO("Out of memory");
    stillVertices =
        static_cast<SVertex*>(ourMemAlign2(32, stillVertexCount * static_cast<int>(sizeof(SVertex))));
    if (!stillVertices) GTFO("Out of memory");
    // Six bytes hold one triangle, three 16-bit indices: 800 triangles take 4800 bytes.
    stillIndices = static_cast<uint16_t*>(ourMalloc2(stillTriangleCapacity * 6));
    if (!stillIndices) GTFO("CWater::allocMemory - Out of it");
    for (int level = 0; level < kDetailLevels; ++level) {
        pat[level] =
            static_cast<SWaterPatch*>(ourMalloc2(kPatchesPerLevel * static_cast<int>(sizeof(SWaterPatch))));
        if (!pat[level]) GTFO("Out of memory");
        for (int i = 0; i < kPatchesPerLevel; ++i) {
            // The array is raw memory, so each patch is constructed in place. There are 16 per
            // level, one for each combination of the four edge flags. At level 4 a list gets 16 x
            // 16 cells x 2 triangles x 6 bytes, 3072, plus the spare 100.
            SWaterPatch* patch = new (&pat[level][i]) SWaterPatch;
            patch->faceList = static_cast<uint16_t*>(ourMalloc2(patchFaceListBytes(level)));
            if (!patch->faceList) GTFO("CWater::allocMemory - Couldn't allocate faceList!");
        }
    }
    size = n;
    numFrames = frames;
    frame = 0;
}

void CWater::freeMemory() {
    if (precomp) ourFree2(precomp);
    if (stillVertices) ourFree2(stillVertices);
    if (stillIndices) ourFree2(stillIndices);
    for (SWaterPatch*& level : pat) {
        if (!level) continue;
        // The patches' own lists must go before the array that holds their pointers.
        for (int i = 0; i < kPatchesPerLevel; ++i) freePatch(&level[i]);
        ourFree2(level);
        level = nullptr;
    }
    // precomp is shared by the class, so freeing it through one object takes the frames from all
    // of them. With the pointers null, a second call finds nothing to free.
    precomp = nullptr;
    stillVertices = nullptr;
    stillIndices = nullptr;
    stillTriangleCount = 0;
    // A zero numFrames keeps process from advancing the frame and sends getDynamicHeight to its
    // fallback.
    size = numFrames = frame = 0;
}
