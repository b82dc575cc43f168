// The full-screen effects' settings, their script class and their drawing.

#include "render/post_process_fx.h"

#include <algorithm>
#include <cmath>

#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "core/vartable.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/texture.h"

// Draws full-screen effects by copying the back buffer into a render texture and drawing that copy
// back over the view in altered form. render() runs them in a fixed order: HDR with its grain,
// depth of field, blur, then the underwater wave. The static settings are shared by reset(), the
// debug variables and the script proxies that initClass() exports. Vertices are built in
// CMini3D::tempVertexBuffer, which the effects share, so a batch has to be drawn before the next
// one is written.
CPostProcessFx thePostProcessFx;
CPostProcessFx* gPostProcessFx = &thePostProcessFx;

bool CPostProcessFx::enableHDR = true;
bool CPostProcessFx::enableDOF = false;
float CPostProcessFx::exposure = 1.0f;
float CPostProcessFx::brightThreshold = 1.0f;
float CPostProcessFx::bloomIntensity = 2.0f;
float CPostProcessFx::bloomMultiplier = 1.0f;
float CPostProcessFx::bloomSize = 1.0f;
float CPostProcessFx::contrast = 1.0f;
float CPostProcessFx::redMin = 0.0f;
float CPostProcessFx::greenMin = 0.0f;
float CPostProcessFx::blueMin = 0.0f;
float CPostProcessFx::redScale = 1.0f;
float CPostProcessFx::greenScale = 1.0f;
float CPostProcessFx::blueScale = 1.0f;
float CPostProcessFx::redMax = 255.0f;
float CPostProcessFx::greenMax = 255.0f;
float CPostProcessFx::blueMax = 255.0f;
bool CPostProcessFx::enableFilmGrain = false;
float CPostProcessFx::grainSize = 1.2f;
float CPostProcessFx::grainValue = 0.2f;
CPostProcessFx::SGen2Settings CPostProcessFx::gen2Settings;
SDOFPlanes CPostProcessFx::dofPlanes;
SDOFPlanes CPostProcessFx::startPlanes;
SDOFPlanes CPostProcessFx::desiredPlanes;
bool CPostProcessFx::renderFishOnHook = false;
int32_t CPostProcessFx::fishOnHookRTTIndex = 0;
SPostProcessServices CPostProcessFx::services;
float CPostProcessFx::waveTime = 0.0f;

// Restores the settings to level-start values and forgets the last view. The enableHDR and
// enableDOF switches, the wave time and the screen fade are left as they are; the fade has its own
// resetScreenFade().
void CPostProcessFx::reset() {
    // Tried on each reset because the variable table may not exist yet on the first; the
    // registration itself happens once.
    initDebugInfo();
    matrixStack = nullptr;
    for (float& w : window) w = 0.0f;
    viewOrientation = CEulerAngles(0, 0, 0);
    viewPosition = CVector(0, 0, 0);
    setDofValues(kDOFStartNearPlaneDefault, kDOFEndNearPlaneDefault, kDOFStartFarPlaneDefault,
                 kDOFEndFarPlaneDefault, 0.0f);
    // A level starts a shade darker than the statics' first values.
    exposure = 0.9f;
    brightThreshold = 1.0f;
    bloomIntensity = 2.0f;
    bloomMultiplier = 1.0f;
    bloomSize = 1.0f;
    contrast = 1.0f;
    redMin = greenMin = blueMin = 0.0f;
    redScale = greenScale = blueScale = 1.0f;
    redMax = greenMax = blueMax = 255.0f;
    enableFilmGrain = false;
    grainSize = 1.2f;
    grainValue = 0.2f;
    // Assigned in place, since initDebugInfo() registered the addresses of its members.
    gen2Settings = SGen2Settings();
}

void CPostProcessFx::resetScreenFade() {
    fadeActive = 0;
    fadeStart = SPostProcessColor();
    fadeColor = SPostProcessColor();
    fadeTime = 0.0f;
}

void CPostProcessFx::setDofValues(float startNear, float endNear, float startFar, float endFar,
                                  float blendTime) {
    const SDOFPlanes planes{startNear, endNear, startFar, endFar};
    // Zero blend time switches all three sets of planes at once. Otherwise dofPlanes keeps its
    // values, which become the start, and the new planes become the goal.
    if (blendTime == 0.0f) {
        dofPlanes = startPlanes = desiredPlanes = planes;
        return;
    }
    startPlanes = dofPlanes;
    desiredPlanes = planes;
}

void CPostProcessFx::setDOFPlanes(const SDOFPlanes* planes) {
    if (!planes) return;
    setDofValues(planes->startNearDepth, planes->endNearDepth, planes->startFarDepth, planes->endFarDepth,
                 0.0f);
}

void CPostProcessFx::setContrast(float value) {
    // NaN would pass the clamp unchanged: keep the contrast it has.
    if (std::isnan(value)) return;
    contrast = std::clamp(value, 0.0f, 2.0f);
}

void CPostProcessFx::setBrightThreshold(float value) {
    // Written so that NaN is refused with the non-positive values.
    if (!(value > 0.0f)) {
        VeskaVirtualMachine::nativeFunctionException(
            "CPostProcessFx::setBrightThreshold - threshold must be greater than 0",
            eProcessTickNativeException);
        return;
    }
    brightThreshold = value;
}

// Checks all three values before storing any, so a refused call leaves the settings whole, and the
// first failing check picks the message. A step of at least 1 is what lets the layer loop in
// renderDOF_Gen2() come to an end. The cast to unsigned turns an opacity of -1 into a huge number,
// so one comparison covers both ends of the range.
void CPostProcessFx::setDOFSettings_Gen2(int startDistance, int step, int opacity) {
    const char* refusal = nullptr;
    if (startDistance < 1)
        refusal = "CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0";
    else if (step < 1 || step > 500)
        refusal = "CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501";
    else if (static_cast<unsigned>(opacity) > 255u)
        refusal = "CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255";
    if (refusal) {
        VeskaVirtualMachine::nativeFunctionException(refusal, eProcessTickNativeException);
        return;
    }
    gen2Settings.dofStart = startDistance;
    gen2Settings.dofStep = step;
    gen2Settings.dofAlpha = opacity;
}

void CPostProcessFx::initDebugInfo() {
    static bool registered = false;
    // Without a variable table the function leaves registered false, so a later call can still do
    // the work.
    if (registered || !gGVars) return;
    registered = true;
    const char* category = "PostProcessFx";
    gGVars->insertBool(category, "enableHDR", &enableHDR);
    gGVars->insertFloat(category, "exposure", &exposure, 0.0f, 1.0f, 0.01f);
    gGVars->insertInt(category, "gen2_streakAlpha", &gen2Settings.streakAlpha, 0, 255, 1);
    gGVars->insertFloat(category, "gen2_streakColorScalar", &gen2Settings.streakColorScalar, 0.0f, 1.0f,
                        0.025f);
    gGVars->insertInt(category, "gen2_dofStart", &gen2Settings.dofStart, 0, 2000, 10);
    gGVars->insertInt(category, "gen2_dofStep", &gen2Settings.dofStep, 1, 500, 1);
    gGVars->insertInt(category, "gen2_dofAlpha", &gen2Settings.dofAlpha, 0, 255, 1);
}

int CPostProcessFx::greyOf(float value) {
    // Scripts set the levels freely: a grey past 255 would spill into alpha.
    const float grey = 255.0f * value;
    // Written so that NaN lands here with the negatives. The upper test comes before the cast
    // because converting an out-of-range float to int is undefined. An exposure of 0.9 gives 229,
    // and 2.0 gives 255.
    if (!(grey > 0.0f)) return 0;
    return grey >= 255.0f ? 255 : static_cast<int>(grey);
}

// Splits the screen into 8 by 6 cells times the grain size, cut to whole numbers: 1.2 gives 9
// columns and 7 rows. The limit of 256 is applied before the cast. A size of 0.15 gives 1 column
// and 0 rows, which the caller takes as nothing to draw.
void CPostProcessFx::grainGrid(int* columns, int* rows) {
    constexpr int kMaxCells = 256;
    *columns = *rows = 0;
    if (!std::isfinite(grainSize) || !(grainSize > 0.0f)) return;
    *columns = static_cast<int>(std::min(8.0f * grainSize, static_cast<float>(kMaxCells)));
    *rows = static_cast<int>(std::min(6.0f * grainSize, static_cast<float>(kMaxCells)));
}

// --- drawing ----------------------------------------------------------------------------

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The multiplication copies the grey into red, green and blue: alpha 255 with grey 229 gives
// 0xFFE5E5E5. Both must lie in 0 to 255, or bits are lost or run into the next channel.
uint32_t greyARGB(int alpha, int grey) {
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(grey) * 0x010101u;
}

// One screen-space quad of tempVertexBuffer's room at vertex `first`.
void putQuad(SD3DTLVertex* v, float x1, float y1, float x2, float y2, uint32_t colour, float u1, float v1,
             float u2, float v2) {
    // The corners go round from the top left, the order drawQuads() relies on for its triangles 0,
    // 1, 2 and 0, 2, 3.
    v[0] = {x1, y1, 1.0f, 1.0f, colour, 0, u1, v1};
    v[1] = {x2, y1, 1.0f, 1.0f, colour, 0, u2, v1};
    v[2] = {x2, y2, 1.0f, 1.0f, colour, 0, u2, v2};
    v[3] = {x1, y2, 1.0f, 1.0f, colour, 0, u1, v2};
}

// Draws `quads` quads laid out four vertices each from the start of the
// scratch buffer.
void drawQuads(int quads) {
    // Callers may pass at most this many quads. The largest index is 4 x 511 + 3 = 2047, well
    // within an unsigned short.
    constexpr int kMaxQuads = 512;
    static unsigned short indices[kMaxQuads * 6];
    static bool built = false;
    if (!built) {
        for (int q = 0; q < kMaxQuads; ++q) {
            const auto b = static_cast<unsigned short>(4 * q);
            const unsigned short quad[6] = {
                b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                b, static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)};
            std::copy(quad, quad + 6, indices + 6 * q);
        }
        built = true;
    }
    CMini3D::polyList(static_cast<const SD3DTLVertex*>(CMini3D::tempVertexBuffer), 4 * quads, indices,
                      2 * quads);
}

void drawQuad(float x1, float y1, float x2, float y2, uint32_t colour, float u1 = 0, float v1 = 0,
              float u2 = 1, float v2 = 1) {
    // Writes over the first four vertices of the shared buffer, so it can't be mixed with a batch
    // that is still being filled.
    putQuad(static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer), x1, y1, x2, y2, colour, u1, v1, u2, v2);
    drawQuads(1);
}

float renderTextureWidth(int target) {
    return static_cast<float>(gSpecialTextures.renderTextures[target].width);
}
float renderTextureHeight(int target) {
    return static_cast<float>(gSpecialTextures.renderTextures[target].height);
}

// Nine taps of one render texture into the one being drawn: the centre
// replaces, the others add, each moved by `spacing` x i pixels along x or y.
void blurTaps(int source, float spacing, bool vertical, const CPostProcessFx::SGen2Settings& settings) {
    CMini3D::selectRenderTexture(source, 0);
    const float w = renderTextureWidth(source), h = renderTextureHeight(source);
    // The centre comes first because it is drawn with blending off and overwrites the target; in
    // any later place it would erase the taps before it.
    static const int kTaps[9] = {0, -4, -3, -2, -1, 1, 2, 3, 4};
    for (int i : kTaps) {
        uint32_t colour;
        if (i == 0) {
            colour = greyARGB(settings.streakAlpha & 255, 0);
            CMini3D::blendFlag = 0;
        } else {
            // The weight falls with distance, 0.8 next to the centre and 0.2 at four steps. With a
            // streak scalar of 1 the nearest taps get grey 204 before the small random addition,
            // and the min() keeps that addition from passing 255.
            const float weight = 1.0f - static_cast<float>(std::abs(i)) / 5.0f;
            const int grey =
                std::min(255, CPostProcessFx::greyOf(weight * settings.streakColorScalar) + iRand(0, 7));
            colour = greyARGB(settings.streakAlpha & 255, grey);
            CMini3D::blendFlag = 1;
            CMini3D::setDestBlend(1);
        }
        const float offset = spacing * static_cast<float>(i);
        const float dx = vertical ? 0.0f : offset, dy = vertical ? offset : 0.0f;
        drawQuad(dx, dy, w + dx, h + dy, colour);
    }
}

} // namespace

void CPostProcessFx::render() {
    // The window is remembered because the HDR pass sets its own for the render textures and must
    // return to this one. The view position is used by the depth layers.
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
    viewOrientation = CMini3D::getViewOrientation();
    viewPosition = CMini3D::getViewPosition();
    matrixStack = CMini3D::vptr;
    // The order matters: each effect copies the back buffer anew, so it works on the picture the
    // ones before it left.
    if (enableHDR) renderHDR();
    if (enableDOF) renderDOF_Gen2();
    renderBlur_Gen2();
    // The service hooks are optional, and a missing one counts as false.
    const bool underwater = services.cameraUnderwater && services.cameraUnderwater();
    const bool menuLevel = services.menuLevel && services.menuLevel();
    if (underwater && !menuLevel) renderWave_Gen2();
    // The HDR pass ends the scene without opening another, so one is begun here for the drawing
    // that follows.
    CMini3D::beginScene();
}

void CPostProcessFx::renderHDR() {
    renderHDR_Gen2();
    if (enableFilmGrain) {
        renderFilmGrain(1);
        renderFilmGrain(5);
    }
}

void CPostProcessFx::renderHDR_Gen2() {
    // The scene is closed before the back buffer is copied and the render target changed; the
    // window is put back before the composite and the blend and polygon flags after it.
    CMini3D::endScene();
    CMini3D::setDefaultMaterialStates();
    CMini3D::polyFlag = 0;
    CMini3D::copyBackBufferToRenderTexture(0, 0, 0, 0, 0, 0);
    const float w0 = renderTextureWidth(0), h0 = renderTextureHeight(0);
    CMini3D::beginRenderToTexture(0, 2);
    CMini3D::setWindow(0, 0, w0, h0);
    // Bright pass: the copy scaled by the exposure, then its black kept out.
    CMini3D::selectWhiteTexture(0);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(5);
    drawQuad(0, 0, w0, h0, greyARGB(255, greyOf(exposure)));
    CMini3D::setDestBlend(1);
    drawQuad(0, 0, w0, h0, 0xFF000000u);
    CMini3D::endRenderToTexture();
    // Streaks: across into render texture 1, then down back into 0.
    CMini3D::beginRenderToTexture(1, 2);
    CMini3D::setWindow(0, 0, renderTextureWidth(1), renderTextureHeight(1));
    // Each pass reads one texture and writes the other, as a texture can't serve as source and
    // target at once. The outermost taps lie 4 x 1.333, about 5.3 pixels, out here, and 6 pixels
    // out in the vertical pass.
    blurTaps(0, 1.333f, false, gen2Settings);
    CMini3D::endRenderToTexture();
    CMini3D::beginRenderToTexture(0, 2);
    CMini3D::setWindow(0, 0, w0, h0);
    blurTaps(1, 1.5f, true, gen2Settings);
    CMini3D::endRenderToTexture();
    // Composite over the view.
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    CMini3D::selectRenderTexture(0, 0);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    constexpr float kTexel = 1.0f / 256.0f;
    drawQuad(window[0], window[1], window[2], window[3], kWhite, kTexel, kTexel, 1.0f + kTexel,
             1.0f + kTexel);
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 192;
}

void CPostProcessFx::renderFilmGrain(int mode) {
    // Cached on every use: a level's texture reset leaves the handle stale,
    // and a cached handle costs only the look-up.
    static textureStruct grain;
    if (!grain.name[0]) grain.setName(kGrainTextureName);
    DynamicString error;
    CStrList warnings;
    // Without its texture the grain is left out; the rest of the effects go on.
    if (!CMini3D::cacheTexture(&grain, error, warnings)) return;
    int columns, rows;
    grainGrid(&columns, &rows);
    if (columns == 0 || rows == 0) return;
    CMini3D::texture(&grain, 0);
    CMini3D::setTextureClamp(0, 0);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(mode);
    const uint32_t colour = greyARGB(255, greyOf(grainValue));
    const float cellW = static_cast<float>(PIXX) / static_cast<float>(columns);
    const float cellH = static_cast<float>(PIXY) / static_cast<float>(rows);
    constexpr float kDraw = 1.0f / 2147483648.0f;
    // Must not exceed kMaxQuads in drawQuads(), and the scratch buffer has to hold 4 x 512 = 2048
    // vertices.
    constexpr int kBatch = 512;
    auto* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    int waiting = 0;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const float du = static_cast<float>(inlineRand()) * kDraw;
            const float dv = static_cast<float>(inlineRand()) * kDraw;
            const float x = cellW * static_cast<float>(column), y = cellH * static_cast<float>(row);
            putQuad(v + 4 * waiting, x, y, x + cellW, y + cellH, colour, du, dv, du + 1.0f, dv + 1.0f);
            if (++waiting == kBatch) {
                drawQuads(waiting);
                waiting = 0;
            }
        }
    // Draws the rest. At grain size 1.2 the 63 cells never fill a batch and all go out here; at
    // size 32 the 256 x 192 cells make exactly 96 batches and nothing is left.
    if (waiting) drawQuads(waiting);
    CMini3D::blendFlag = 0;
}

void CPostProcessFx::renderDOF_Gen2() {
    CMini3D::endScene();
    CMini3D::copyBackBufferToRenderTexture(0, 0, 0, 0, 0, 0);
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(0, 0);
    // The layers are placed relative to the camera, with the origin at its position and the axes
    // along its view, so a vertex's z is its depth in front of the viewer.
    CMini3D::setOrigin(viewPosition);
    CMatrix facing;
    CMini3D::getViewOrientation(&facing);
    CMini3D::instance(facing, CVector(0, 0, 0));
    CMini3D::setTextureClamp(3, 0);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    const uint32_t colour = static_cast<uint32_t>(gen2Settings.dofAlpha & 255) << 24 | 0x00FFFFFFu;
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    auto* v = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    // Each layer is depth tested: the farther a point, the more layers of the
    // low-resolution copy cover it.
    for (int d = gen2Settings.dofStart; d > 0; d -= gen2Settings.dofStep) {
        const float depth = static_cast<float>(d);
        const float hx = depth * CMini3D::invAspect1, hy = depth * CMini3D::invAspect2;
        v[0] = {-hx, hy, depth, 0, colour, 0, 0, 0};
        v[1] = {hx, hy, depth, 0, colour, 0, 1, 0};
        v[2] = {hx, -hy, depth, 0, colour, 0, 1, 1};
        v[3] = {-hx, -hy, depth, 0, colour, 0, 0, 1};
        CMini3D::polyList(v, 4, kIndices, 2);
        // A step of 0 or less would never bring d down to 0, so only the first layer is drawn
        // then.
        if (gen2Settings.dofStep <= 0) break;
    }
    CMini3D::instanceRestore();
    CMini3D::setTextureClamp(0, 0);
    CMini3D::blendFlag = 0;
}

void CPostProcessFx::renderBlur_Gen2() {
    // The negated test also skips a NaN amount.
    if (!(blurAmount >= 0.5f)) return;
    CMini3D::endScene();
    CMini3D::copyBackBufferToRenderTexture(0, 0, 0, 0, 0, 0);
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(0, 0);
    const float W = static_cast<float>(PIXX), H = static_cast<float>(PIXY);
    const float cx = 0.5f * W, cy = 0.5f * H;
    // The clear ellipse in the middle shrinks as the blur grows: at amount 1, s is 150, a is 245
    // and b is 117.5. The max() keeps a from reaching zero or below.
    const float s = 150.0f * blurAmount;
    const float a = std::max(1.0f, 320.0f - 0.5f * s);
    const float b = 240.0f - 0.75f * s - 10.0f;
    float A = 1.1f * W;
    const float B = 1.1f * H - 10.0f;
    constexpr int kSegments = 16;
    constexpr int kVertices = 2 * (kSegments + 1);
    auto* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    float cosines[kSegments + 1], sines[kSegments + 1];
    // Vertex pairs, inner then outer, stand at 17 angles; the last repeats the first after a full
    // turn, which closes the ring without wrapping the indices.
    for (int k = 0; k <= kSegments; ++k) {
        const float t = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k) / kSegments;
        cosines[k] = std::cos(t), sines[k] = std::sin(t);
        const float ix = cx + a * cosines[k], iy = cy + b * sines[k];
        const float ox = cx + A * cosines[k], oy = cy + B * sines[k];
        // The inner rim has alpha 0 and the outer 0x80, so the effect fades in from the centre
        // outward.
        v[2 * k] = {ix, iy, 1.0f, 1.0f, 0x00FFFFFFu, 0, ix / W, iy / H};
        v[2 * k + 1] = {ox, oy, 1.0f, 1.0f, 0x80FFFFFFu, 0, ox / W, oy / H};
    }
    unsigned short indices[kSegments * 6];
    for (int k = 0; k < kSegments; ++k) {
        // Each segment joins pair k to pair k + 1: for k = 0 the triangles are 0, 1, 3 and 0, 3,
        // 2.
        const auto i = static_cast<unsigned short>(2 * k);
        const unsigned short tri[6] = {
            i, static_cast<unsigned short>(i + 1), static_cast<unsigned short>(i + 3),
            i, static_cast<unsigned short>(i + 3), static_cast<unsigned short>(i + 2)};
        std::copy(tri, tri + 6, indices + 6 * k);
    }
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 0;
    CMini3D::polyFlag = 0;
    CMini3D::setTextureClamp(3, 0);
    // A is widened after each draw, so the ninth pass has it 128 greater than the first. The
    // cosines and sines were kept for this.
    for (int pass = 0; pass < 9; ++pass) {
        CMini3D::polyList(v, kVertices, indices, 2 * kSegments);
        // Each later pass smears the copy further out; the texture stays put.
        A += 16.0f;
        for (int k = 0; k <= kSegments; ++k) {
            v[2 * k + 1].sx = cx + A * cosines[k];
            v[2 * k + 1].sy = cy + 1.1f * B * sines[k];
        }
    }
    CMini3D::setTextureClamp(0, 0);
    CMini3D::blendFlag = 0;
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 1;
    CMini3D::polyFlag = 192;
}

void CPostProcessFx::renderWave_Gen2() {
    // A grid of 20 x 20 points gives 19 x 19 cells and 722 triangles; the highest index is 399.
    constexpr int kSide = 20;
    constexpr int kCells = kSide - 1;
    constexpr int kTriangles = kCells * kCells * 2;
    // Built once: the grid never changes shape.
    static unsigned short indices[kTriangles * 3];
    static bool built = false;
    if (!built) {
        int n = 0;
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const auto p = static_cast<unsigned short>(j * kSide + i);
                const auto q = static_cast<unsigned short>(p + kSide);
                const unsigned short cell[6] = {
                    p, static_cast<unsigned short>(p + 1), static_cast<unsigned short>(q + 1),
                    p, static_cast<unsigned short>(q + 1), q};
                std::copy(cell, cell + 6, indices + n);
                n += 6;
            }
        built = true;
    }
    // The time moves on only while the wave is being drawn, and stands still without a frame time
    // service.
    if (services.frameTime) waveTime += services.frameTime();
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::endScene();
    CMini3D::copyBackBufferToRenderTexture(0, 0, 0, 0, 0, 0);
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(0, 0);
    const float W = static_cast<float>(PIXX), H = static_cast<float>(PIXY);
    auto* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            const float fi = static_cast<float>(i) / kCells, fj = static_cast<float>(j) / kCells;
            float u = fi, t = fj;
            // Points on the border keep their own coordinates, so the picture's edges stay on the
            // screen's edges. Inside, the possible shift grows from top to bottom and stays under
            // 0.01 of the texture.
            if (i > 0 && i < kCells && j > 0 && j < kCells) {
                const float shift = 0.01f * fj * std::sin(static_cast<float>(M_PI) * waveTime * fi);
                u += shift, t += shift;
            }
            v[j * kSide + i] = {fi * W, fj * H, 1.0f, 1.0f, kWhite, 0, u, t};
        }
    // These four objects put back the culling, blending, fog and polygon settings when the
    // function ends; the texture clamp has no such object and is reset by hand on the last line.
    CSaveCullMode cull;
    CSaveBlendEnable blend;
    CSaveFogEnable fog;
    CSavePolyType poly;
    CMini3D::setCullMode(2);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::blendFlag = 0;
    CMini3D::fogFlag = 0;
    CMini3D::polyFlag = 0;
    CMini3D::polyList(v, kSide * kSide, indices, kTriangles);
    CMini3D::setTextureClamp(0, 0);
}

// --- the script class -------------------------------------------------------------------

namespace {

// Has static storage because the script machine is given its address rather than its value.
Ptr32<CPostProcessFx> gPostProcessFxScript;

// The proxies read the object, then the arguments, and raise the null-object
// exception under the script's function name.
#define POST_PROCESS_PROXY(Name, ScriptName, ReadArgs, Body)                                                 \
    void CPostProcessFx_##Name##_proxy(void* block) {                                                        \
        VeskaArgs args(block);                                                                               \
        CPostProcessFx* fx = args.object<CPostProcessFx>();                                                  \
        ReadArgs;                                                                                            \
        if (!fx) return veskaNullObjectException("CPostProcessFx", ScriptName);                              \
        Body;                                                                                                \
    }

// The bodies run after the null check, so even the setters of static members need a live object.
// Arguments are read in the order of the script prototype, which is why the three reads for
// setDOFSettings_Gen2 must not be rearranged.
POST_PROCESS_PROXY(reset, "reset", (void)0, fx->reset())
POST_PROCESS_PROXY(veska_enableDOF, "veska_enableDOF", const bool flag = args.getBool(),
                   CPostProcessFx::enableDOF = flag)
POST_PROCESS_PROXY(setDOFPlanes, "setDOFPlanes", SDOFPlanes* planes = args.getReference<SDOFPlanes>(),
                   fx->setDOFPlanes(planes))
POST_PROCESS_PROXY(veska_enableHDR, "veska_enableHDR", const bool flag = args.getBool(),
                   CPostProcessFx::enableHDR = flag)
POST_PROCESS_PROXY(setContrast, "setContrast", const float value = args.getFloat(), fx->setContrast(value))
POST_PROCESS_PROXY(setBrightThreshold, "setBrightThreshold", const float value = args.getFloat(),
                   fx->setBrightThreshold(value))
POST_PROCESS_PROXY(setDOFSettings_Gen2, "setDOFSettings_Gen2", const int start = args.getInt();
                   const int step = args.getInt();
                   const int opacity = args.getInt(), fx->setDOFSettings_Gen2(start, step, opacity))

// The plain setters store the value as given.
#define POST_PROCESS_SETTER(Name, Type, Get, Target)                                                         \
    POST_PROCESS_PROXY(Name, #Name, const Type value = args.Get(), CPostProcessFx::Target = value)

POST_PROCESS_SETTER(setBloomIntensity, float, getFloat, bloomIntensity)
POST_PROCESS_SETTER(setBloomMultiplier, float, getFloat, bloomMultiplier)
POST_PROCESS_SETTER(setBloomSize, float, getFloat, bloomSize)
POST_PROCESS_SETTER(setExposure, float, getFloat, exposure)
POST_PROCESS_SETTER(setRedMin, float, getFloat, redMin)
POST_PROCESS_SETTER(setRedScale, float, getFloat, redScale)
POST_PROCESS_SETTER(setRedMax, float, getFloat, redMax)
POST_PROCESS_SETTER(setGreenMin, float, getFloat, greenMin)
POST_PROCESS_SETTER(setGreenScale, float, getFloat, greenScale)
POST_PROCESS_SETTER(setGreenMax, float, getFloat, greenMax)
POST_PROCESS_SETTER(setBlueMin, float, getFloat, blueMin)
POST_PROCESS_SETTER(setBlueScale, float, getFloat, blueScale)
POST_PROCESS_SETTER(setBlueMax, float, getFloat, blueMax)
POST_PROCESS_SETTER(setGrainEnable, bool, getBool, enableFilmGrain)
POST_PROCESS_SETTER(setGrainSize, float, getFloat, grainSize)
POST_PROCESS_SETTER(setGrainValue, float, getFloat, grainValue)

#undef POST_PROCESS_SETTER
#undef POST_PROCESS_PROXY

// A script's planes start as the current ones; nothing to tear down.
void SDOFPlanes_constructor_proxy(void* block) {
    VeskaArgs args(block);
    // Starting from the current planes lets a script change one field and pass the rest back
    // unchanged.
    if (SDOFPlanes* planes = args.object<SDOFPlanes>()) *planes = CPostProcessFx::dofPlanes;
}
void SDOFPlanes_destructor_proxy(void*) {}

} // namespace

// The class is exported before the variable of that type, and the pointer is filled before its
// address is handed over.
void CPostProcessFx::initClass() {
    VeskaVirtualMachine::exportClass("CPostProcessFx", nullptr, -1);
    gPostProcessFxScript = gPostProcessFx;
    VeskaVirtualMachine::exportGlobalVariable("CPostProcessFx postProcessFx", &gPostProcessFxScript, nullptr,
                                              nullptr);
    initClass_IMPL();
}

void CPostProcessFx::initClass_IMPL() {
    // Each prototype must agree with the reads in its proxy in type and order. The script name may
    // differ from the proxy's: scripts call enableDOF, while the null-object exception reports
    // veska_enableDOF.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kFunctions[] = {
        {"void reset()", CPostProcessFx_reset_proxy},
        {"void enableDOF(bool flag)", CPostProcessFx_veska_enableDOF_proxy},
        {"void setDOFPlanes(@SDOFPlanes info)", CPostProcessFx_setDOFPlanes_proxy},
        {"void enableHDR(bool flag)", CPostProcessFx_veska_enableHDR_proxy},
        {"void setBloomIntensity(float intensity)", CPostProcessFx_setBloomIntensity_proxy},
        {"void setBloomMultiplier(float multiplier)", CPostProcessFx_setBloomMultiplier_proxy},
        {"void setBloomSize(float size)", CPostProcessFx_setBloomSize_proxy},
        {"void setExposure(float exp)", CPostProcessFx_setExposure_proxy},
        {"void setContrast(float contrast)", CPostProcessFx_setContrast_proxy},
        {"void setBrightThreshold(float threshold)", CPostProcessFx_setBrightThreshold_proxy},
        {"void setDOFSettings_Gen2(int startDistance, int step, int opacity)",
         CPostProcessFx_setDOFSettings_Gen2_proxy},
        {"void setRedMin(float value)", CPostProcessFx_setRedMin_proxy},
        {"void setRedScale(float value)", CPostProcessFx_setRedScale_proxy},
        {"void setRedMax(float value)", CPostProcessFx_setRedMax_proxy},
        {"void setGreenMin(float value)", CPostProcessFx_setGreenMin_proxy},
        {"void setGreenScale(float value)", CPostProcessFx_setGreenScale_proxy},
        {"void setGreenMax(float value)", CPostProcessFx_setGreenMax_proxy},
        {"void setBlueMin(float value)", CPostProcessFx_setBlueMin_proxy},
        {"void setBlueScale(float value)", CPostProcessFx_setBlueScale_proxy},
        {"void setBlueMax(float value)", CPostProcessFx_setBlueMax_proxy},
        {"void setGrainEnable(bool value)", CPostProcessFx_setGrainEnable_proxy},
        {"void setGrainSize(float value)", CPostProcessFx_setGrainSize_proxy},
        {"void setGrainValue(float value)", CPostProcessFx_setGrainValue_proxy},
    };
    for (const auto& f : kFunctions)
        VeskaVirtualMachine::exportNativeFunction("CPostProcessFx", f.prototype, f.proxy);
}

void SDOFPlanes::initClass() {
    using VM = VeskaVirtualMachine;
    // Size and offsets come from the compiler, so moving a field needs no change here, but
    // changing its type means changing its declaration text below as well.
    VM::exportClass("SDOFPlanes", nullptr, sizeof(SDOFPlanes));
    VM::exportNativeFunction("SDOFPlanes", "void constructor()", SDOFPlanes_constructor_proxy);
    VM::exportNativeFunction("SDOFPlanes", "void destructor()", SDOFPlanes_destructor_proxy);
    VM::exportMemberVariable("SDOFPlanes", "float startNearDepth", offsetof(SDOFPlanes, startNearDepth));
    VM::exportMemberVariable("SDOFPlanes", "float endNearDepth", offsetof(SDOFPlanes, endNearDepth));
    VM::exportMemberVariable("SDOFPlanes", "float startFarDepth", offsetof(SDOFPlanes, startFarDepth));
    VM::exportMemberVariable("SDOFPlanes", "float endFarDepth", offsetof(SDOFPlanes, endFarDepth));
}
