// The immediate-mode front end: frames, the thread-safe mode, the view, the
// five-deep matrix stack with its derived matrices, and the visibility tests.

#include "render/mini3d.h"
#include "core/qelheap.h"
#include "core/qestring.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "render/font.h"
#include "render/backend_table.h"
#include "render/vertex_desc.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Holds the view and the transform state for drawing and passes both to the graphics backend
// through function pointers that may be null. The view setters fill the current stack frame, the
// instance and translate calls push frames built from their parent, and rebuildFrame derives what
// drawing needs from each. World and light matrices are computed on request and cached until the
// frame changes. Order matters: the window feeds the zoom, the zoom and the view position feed
// setViewOrientation, and setOrigin and the instances come after that. The visibility tests work
// in the camera space of the current frame.
CMini3D our3D;
int APImode;
void* gBigHeap = nullptr;
uint32_t gFrameNumber;
uint32_t gTextureFrame;
int PIXX = 640, PIXY = 480;
// Whole-pixel copy of the window with inclusive right and bottom edges: a window of 0 to 640 gives
// 0 and 639. The float members of the same names in CMini3D keep the exclusive edges.
int winX1, winY1, winX2, winY2;

SRenderStats CMini3D::stats;
float CMini3D::z2d = 3.0f;
bool CMini3D::threadSafeMode;
OSMutex CMini3D::mutex;
void* CMini3D::currentOwnerThread;
void* CMini3D::defaultOwnerThread;
bool CMini3D::idleCheckOnToggle = true;
void* CMini3D::tempVertexBuffer;
int CMini3D::tempVertexBufferBytes;
int CMini3D::wideScreenFlag;
int CMini3D::inCubeMapRender, CMini3D::renderToTextureFlag, CMini3D::inShadowMapRender,
    CMini3D::inShadowCubeRender;

float CMini3D::vx, CMini3D::vy, CMini3D::vz;
float CMini3D::vp, CMini3D::vh, CMini3D::vb;
CMatrix CMini3D::vm;
// Inverse of the zoomed view matrix from the last setViewOrientation. Multiplying a frame's matrix
// by it cancels both view and zoom, which is how object-to-world is recovered.
float CMini3D::im[3][3];
float CMini3D::cameraToWorld4x4[16];
float CMini3D::zoomX = 1, CMini3D::zoomY = 1, CMini3D::invAspect1 = 1, CMini3D::invAspect2 = 1;
float CMini3D::nearClip = 1, CMini3D::farClip = 1600;
int CMini3D::projectionMode;
float CMini3D::winX1, CMini3D::winY1, CMini3D::winX2 = 640, CMini3D::winY2 = 480;
float CMini3D::screenSizeX, CMini3D::screenSizeY, CMini3D::screenCenterX, CMini3D::screenCenterY;
float CMini3D::scale2D = 1;
SViewStack CMini3D::viewStack[5];
SViewStack* CMini3D::vptr = CMini3D::viewStack;
int CMini3D::iptr;
// Bits for the cached matrices that match the current frame: 1 object-to-world, 2 world-to-object,
// 8 object-to-light with projection. Code that changes the frame must zero it.
int CMini3D::matricesValid;
int CMini3D::newMatrixFlag = 1;
float CMini3D::objectToWorld4x4[16], CMini3D::worldToObject4x4[16];
float CMini3D::worldToLight4x4[16], CMini3D::worldToLightWithProjection4x4[16],
    CMini3D::objectToLightWithProjection4x4[16];
SClipPlane CMini3D::rightClipPlane, CMini3D::leftClipPlane, CMini3D::topClipPlane, CMini3D::botClipPlane;
const CVector CMini3D::cubeFaceDirectionTable[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
int CMini3D::clipFlag;

namespace {

constexpr int kTempVertexBufferSize = 131072;
int lockCount; // nesting depth of lockMutex

// out = a * b for 4x4 row-vector matrices.
void multiply4x4(const float* a, const float* b, float* out) {
    // The product is built in a local array, so out may be the same matrix as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// Points are row vectors, so the translation sits in the last row and the last column is 0, 0, 0,
// 1.
void setAffine(float* out, const float r[3][3], const CVector& t) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i * 4 + j] = r[i][j];
        out[i * 4 + 3] = 0;
    }
    out[12] = t.x, out[13] = t.y, out[14] = t.z, out[15] = 1;
}

// The inverse of a 3x3 matrix: adjugate over determinant (0 for a singular one).
void invert3x3(const float (&a)[3][3], float (&out)[3][3]) {
    const float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                      a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                      a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A singular matrix yields all zeros instead of infinities. The results are written while a is
    // still being read, so out must be a different array.
    const float r = det != 0 ? 1.0f / det : 0.0f;
    out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * r;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
    out[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * r;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r;
    out[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * r;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
}

// The inverse of an affine row-vector 4x4 (rotation and scale in the upper 3x3).
void invertAffine(const float* m, float* out) {
    float a[3][3], inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = m[i * 4 + j];
    invert3x3(a, inv);
    CVector t;
    // From p' = p * A + t follows p = p' * inverse(A) - t * inverse(A), so the new translation is
    // the old one taken through the inverse and negated.
    t.x = -(m[12] * inv[0][0] + m[13] * inv[1][0] + m[14] * inv[2][0]);
    t.y = -(m[12] * inv[0][1] + m[13] * inv[1][1] + m[14] * inv[2][1]);
    t.z = -(m[12] * inv[0][2] + m[13] * inv[1][2] + m[14] * inv[2][2]);
    setAffine(out, inv, t);
}

} // namespace

// Float to int truncating towards zero, saturating at the ends (NaN gives 0).
int saturatingInt(float f) {
    if (!(f == f)) return 0;
    // As a float this limit rounds up to 2147483648, so whatever passes both tests fits an int and
    // the cast is defined.
    if (f >= 2147483647.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(f);
}

// --- frames --------------------------------------------------------------------------------

int CMini3D::init() {
    // The thread that calls init becomes the default owner, the one isOkToRender accepts whenever
    // no lock is held.
    currentOwnerThread = defaultOwnerThread = getCurrentThread();
    OSInitMutex(&mutex);
    tempVertexBuffer = ourMemAlign(32, kTempVertexBufferSize);
    if (!tempVertexBuffer) GTFO("Out of memory");
    tempVertexBufferBytes = kTempVertexBufferSize;
    initVertexDescs();
    return 1;
}

void CMini3D::kill() {
    ourFree(tempVertexBuffer);
    tempVertexBuffer = nullptr;
    tempVertexBufferBytes = 0;
    ourFree(vertexList);
    vertexList = nullptr;
}

int CMini3D::setAcceleration(String& error) {
    if (!initAccelerator(nullptr, error)) return 0;
    // Set before setValidStates, because the backend calls guarded by APImode would otherwise skip
    // the initial state.
    APImode = 1;
    setValidStates();
    resetTextureCache();
    return 1;
}

void CMini3D::restoreVideoMode() {
    // Cleared first, so that the guarded calls stop reaching the backend before it is shut down.
    APImode = 0;
    killAccelerator();
}

void CMini3D::setValidStates() {
    projectionMode = 0;
    nearClip = 1.0f;
    farClip = 2550.0f;
    // The window must come before the zoom, since setZoom reads the window's aspect ratio, and
    // both must come before setViewOrientation, which multiplies the zoom into the frame and sends
    // the projection.
    setWindow(0, 0, static_cast<float>(PIXX), static_cast<float>(PIXY));
    setZoom(1.0f, eZoomFit4x3);
    setAmbientLight(0.5f, 0.5f, 0.5f);
    setViewPosition(kZeroVector);
    setViewOrientation(kZeroEulerAngles);
    // Has to follow setViewOrientation, which puts the eye back at the plain view position and so
    // drops an origin set earlier.
    setOrigin(kZeroVector);
    CVector d(-1, -1, 1);
    d.normalize();
    setLightDirection(0, d);
    // Lights 1 to 7 are set to black with no direction; light 0 gets only its direction here, and
    // its colour is left as it was.
    for (int i = 1; i < 8; ++i) {
        setLightColor(0, 0, 0, i);
        setLightDirection(i, kZeroVector);
    }
    setFog(0, 0, 0, 100, 1000, 1.0f, false);
    setOpacity(1.0f);
    setAlphaRef(0);
    setDestBlend(0);
    setSrcBlend(0);
    blendFlag = 0;
    setMultiTextureBlend(0);
    fogFlag = 0;
    setFillMode(2);
    setCullMode(0);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    setZCmpFunc(1);
    setARGB(0xFFFFFFFFu);
}

bool CMini3D::isOkToRender() {
    // While a lock is held only the thread that took it passes; otherwise only the default owner
    // does.
    return getCurrentThread() == currentOwnerThread;
}

void CMini3D::beginScene() {
    if (pAPIDLLbeginScene && APImode) pAPIDLLbeginScene();
}

void CMini3D::endScene() {
    // Fonts are flushed while the scene is still open, before the backend ends it.
    flushAllFonts();
    if (pAPIDLLendScene && APImode) pAPIDLLendScene();
}

void CMini3D::clear(int flags) {
    // At least one of the three lowest bits must be set; a colour-source bit alone clears nothing.
    if (!(flags & 7)) return;
    unsigned int color = 0;
    // Bit 16 picks the constant colour and wins over bit 32, the fog colour; with neither the
    // colour is 0. Fog of 1, 0.5, 0 packs to 0xFF7F00, as 127.5 truncates to 127 and the top byte
    // stays 0.
    if (flags & 16)
        color = constantColorARGB;
    else if (flags & 32)
        color = static_cast<unsigned int>(static_cast<int>(fogRed * 255.0f)) << 16 |
                static_cast<unsigned int>(static_cast<int>(fogGreen * 255.0f)) << 8 |
                static_cast<unsigned int>(static_cast<int>(fogBlue * 255.0f));
    if (pAPIDLLclear && APImode) pAPIDLLclear(flags, color);
}

void CMini3D::finishDMA() {
    flushAllFonts();
    if (pAPIDLLfinishDMA && APImode) pAPIDLLfinishDMA();
}

void CMini3D::toggle() {
    if (pAPIDLLtoggle && APImode) pAPIDLLtoggle();
    if (idleCheckOnToggle) idleCheck();
    z2d = 3.0f;
    ++gFrameNumber;
    ++gTextureFrame;
    // Reset last, so the statistics cover the span from one toggle to the next.
    stats.reset();
}

// The lock count only moves under a real lock, so an unlock undoes exactly
// what a lock took, even when the mode changed in between.
int CMini3D::lockMutex() {
    if (!threadSafeMode) return 0;
    OSLockMutex(&mutex);
    // Only the outermost lock records the owner; nested locks come from the same thread and just
    // raise the count.
    if (lockCount == 0) currentOwnerThread = getCurrentThread();
    ++lockCount;
    return 1;
}

void CMini3D::unlockMutex() {
    if (lockCount == 0) return; // no lock taken
    // Ownership goes back to the default thread while the mutex is still held, so another thread
    // that locks next cannot have its own ownership overwritten.
    if (--lockCount == 0) currentOwnerThread = defaultOwnerThread;
    OSUnlockMutex(&mutex);
}

// --- view -------------------------------------------------------------------------------------

void CMini3D::setViewPosition(const CVector& p) {
    // Only stores the position. The current frame keeps its old eye until setViewOrientation or
    // setOrigin runs.
    vx = p.x, vy = p.y, vz = p.z;
}

void CMini3D::setViewOrientation(const CEulerAngles& a) {
    CMatrix m;
    m.genMatrix(a);
    setViewOrientation(m);
}

void CMini3D::getViewOrientation(CMatrix* out) {
    *out = vm;
}

// Derives the rest of a frame from its eye e and its zoomed matrix m, and must run after either
// changes. The translation t is the eye taken through m and negated, so the eye itself lands on
// camera 0, 0, 0.
void CMini3D::rebuildFrame(SViewStack& f) {
    const CVector& e = f.e;
    f.t.x = -(e.x * f.m[0][0] + e.y * f.m[1][0] + e.z * f.m[2][0]);
    f.t.y = -(e.x * f.m[0][1] + e.y * f.m[1][1] + e.z * f.m[2][1]);
    f.t.z = -(e.x * f.m[0][2] + e.y * f.m[1][2] + e.z * f.m[2][2]);
    // localToCam is the same transform with the zoom divided out of x and y: at zoomX 2 the x
    // column of m is doubled and invAspect1 is 0.5. This holds only if the zoom has not changed
    // since m was built, so a new zoom needs setViewOrientation before further frames.
    const float unzoom[3] = {invAspect1, invAspect2, 1.0f};
    const float t[3] = {f.t.x, f.t.y, f.t.z};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) f.localToCam[i * 4 + j] = f.m[i][j] * unzoom[j];
        f.localToCam[12 + j] = t[j] * unzoom[j];
    }
    f.localToCam[3] = f.localToCam[7] = f.localToCam[11] = 0;
    f.localToCam[15] = 1;
    // Both marks belong together: the first makes loadMatrix send the frame again, the second
    // drops the cached matrices.
    newMatrixFlag = 1;
    matricesValid = 0;
}

void SClipPlane::compute(const CVector& p0, const CVector& p1, const CVector& p2) {
    const float sx = CMini3D::invAspect1, sy = CMini3D::invAspect2;
    // The corners are given in zoomed space, where the view's edges lie at x = z and y = z;
    // scaling by the inverse zoom puts the plane into true camera space. At zoomX 2 the right edge
    // passes through x = 0.5 at z = 1.
    const CVector a(p0.x * sx, p0.y * sy, p0.z), b(p1.x * sx, p1.y * sy, p1.z), c(p2.x * sx, p2.y * sy, p2.z);
    CVector n = (b - a).crossProduct(c - b);
    n.normalize();
    // The local vector a hides the member of the same name, hence this->. The next line's product
    // uses that local point, which lies on the plane.
    this->a = n.x, this->b = n.y, this->c = n.z;
    d = -(n * a);
}

void CMini3D::setViewOrientation(const CMatrix& m) {
    const CEulerAngles pbh = m.extractPBH();
    vp = pbh.pitch, vh = pbh.heading, vb = pbh.bank;
    vm = m;
    // Writes the frame in use, whatever its depth, while im and cameraToWorld4x4 are set for the
    // whole stack. Frames pushed earlier still carry the old view.
    SViewStack& f = *vptr;
    const float src[9] = {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7, m.m8};
    for (int i = 0; i < 3; ++i) {
        f.m[i][0] = src[i * 3] * zoomX;
        f.m[i][1] = src[i * 3 + 1] * zoomY;
        f.m[i][2] = src[i * 3 + 2];
    }
    invert3x3(f.m, im);
    setAffine(cameraToWorld4x4, im, {vx, vy, vz});
    f.e = {vx, vy, vz};
    rebuildFrame(f);

    // The origin and two corners at z = 1 span each side plane. The corner order makes the normals
    // point into the view, which checkSphereVis depends on.
    const CVector o(0, 0, 0), pp(1, 1, 1), mp(-1, 1, 1), mm(-1, -1, 1), pm(1, -1, 1);
    rightClipPlane.compute(o, pm, pp);
    leftClipPlane.compute(o, mp, mm);
    topClipPlane.compute(o, pp, mp);
    botClipPlane.compute(o, mm, pm);
    if (pAPIDLLsetProjection && APImode)
        pAPIDLLsetProjection(projectionMode, zoomX, zoomY, nearClip, farClip);
}

void CMini3D::setOrigin(const CVector& o) {
    // The eye is kept relative to the origin, so coordinates drawn in this frame are offsets from
    // it. With the view at 100, 0, 0 and the origin at 90, 0, 0, the eye is 10, 0, 0.
    vptr->e = CVector(vx, vy, vz) - o;
    rebuildFrame(*vptr);
}

CVector CMini3D::getOrigin() {
    return CVector(vx, vy, vz) - vptr->e;
}

// Derives both zooms from one value and the window's aspect ratio, so that shapes keep their
// proportions. It changes only the stored zooms; the frame, the clip planes and the backend follow
// at the next setViewOrientation.
void CMini3D::setZoom(float zoom, EZoomMethod method) {
    const float a = getWindowAspectRatio();
    if (method == eZoomHorizontal) {
        setZoomValues(zoom, zoom * a);
    } else if (method == eZoomVertical) {
        setZoomValues(zoom / a, zoom);
    } else {
        // Windows wider than 4:3 lower the horizontal zoom, so the vertical view stays that of a
        // 4:3 window. For 16:9 a zoom of 1 becomes 0.75 across and 0.75 * 1.7778 = 1.3333 down,
        // the same vertical zoom as at 4:3.
        if (a > 1.3333334f) zoom *= 1.3333334f / a;
        setZoomValues(zoom, zoom * a);
    }
}

void CMini3D::setFocalLength(float f, EZoomMethod method) {
    // A length of 18 gives zoom 1, and 27 gives 1.5.
    setZoom(f * (1.0f / 18.0f), method);
}

void CMini3D::setZoomValues(float x, float y) {
    zoomX = x, zoomY = y;
    invAspect1 = 1.0f / x;
    invAspect2 = 1.0f / y;
}

void CMini3D::setNearFarClippingPlane(float nearPlane, float farPlane) {
    // The visibility tests use the new distances at once, but the backend gets them only with the
    // projection that setViewOrientation sends.
    nearClip = nearPlane;
    farClip = farPlane;
}

void CMini3D::setWindow(float x1, float y1, float x2, float y2) {
    flushAllFonts();
    // Stored multiplied by scale2D, which getWindow divides out again; the screen centre and half
    // sizes below and the viewport use the unscaled values.
    winX1 = x1 * scale2D, winY1 = y1 * scale2D, winX2 = x2 * scale2D, winY2 = y2 * scale2D;
    screenSizeX = (x2 - x1) / 2;
    // Negative because camera y points up and screen y down: for a window of 0 to 480 it is -240
    // around the centre 240, so the top edge of the view lands on 0.
    screenSizeY = -(y2 - y1) / 2;
    screenCenterX = x1 + (x2 - x1) / 2;
    screenCenterY = y1 + (y2 - y1) / 2;
    ::winX1 = saturatingInt(winX1);
    ::winY1 = saturatingInt(winY1);
    ::winX2 = saturatingInt(winX2) - 1;
    ::winY2 = saturatingInt(winY2) - 1;
    if (pAPIDLLsetViewport) {
        const int ix1 = saturatingInt(x1), iy1 = saturatingInt(y1);
        // The size is the difference of the truncated edges, not the truncated difference, so
        // windows sharing an edge neither overlap nor leave a gap.
        pAPIDLLsetViewport(ix1, iy1, saturatingInt(x2) - ix1, saturatingInt(y2) - iy1);
    }
}

void CMini3D::getWindow(float* x1, float* y1, float* x2, float* y2) {
    *x1 = winX1 / scale2D, *y1 = winY1 / scale2D, *x2 = winX2 / scale2D, *y2 = winY2 / scale2D;
}

float CMini3D::getRenderTargetAspectRatio() {
    // Renders into cube maps, textures and shadow maps count as square, whatever the screen's
    // shape.
    if (inCubeMapRender || renderToTextureFlag || inShadowMapRender) return 1.0f;
    float a = 1.3333334f;
    // Flag 1 turns 4:3 into 16:9, about 1.7778, and flag 2 gives 1.2.
    if (wideScreenFlag == 1)
        a *= 1.3333333f;
    else if (wideScreenFlag == 2)
        a *= 0.9f;
    return a;
}

float CMini3D::getPixelAspectRatio() {
    if (inCubeMapRender || renderToTextureFlag || inShadowMapRender) return 1.0f;
    return getRenderTargetAspectRatio() * static_cast<float>(PIXY) / static_cast<float>(PIXX);
}

float CMini3D::getWindowAspectRatio() {
    // With square pixels this is just width over height: 640 by 480 on a 640 by 480 screen at 4:3
    // gives 1 * 640 / 480 = 1.3333. The window must not have zero height.
    return getPixelAspectRatio() * (winX2 - winX1) / (winY2 - winY1);
}

void CMini3D::getOrientationForCubeMapFace(int face, CMatrix* out) {
    // The face indexes the table directly, so it must be 0 to 5: +x, -x, +y, -y, +z, -z.
    out->setupToLookInDirection(cubeFaceDirectionTable[face]);
}

void CMini3D::setCustomClipPlaneEnable(int plane, bool on) {
    if (pAPIDLLsetCustomClipPlaneEnable) pAPIDLLsetCustomClipPlaneEnable(plane, on);
}

void CMini3D::setCustomClipPlane(int plane, const CVector& normal, float d) {
    if (pAPIDLLsetCustomClipPlane) pAPIDLLsetCustomClipPlane(plane, &normal, d);
}

// --- matrix stack --------------------------------------------------------------------------------

void CMini3D::pushFrame() {
    // Indices run from 0 to 4, so at most four frames can be pushed above the base one. The new
    // slot still holds old contents, and the caller must fill it.
    if (iptr + 1 > 4) GTFO("Matrix overflow");
    ++iptr;
    vptr = &viewStack[iptr];
}

void CMini3D::instance(const CMatrix& r, const CVector& p) {
    // The reference stays on the parent's slot when pushFrame moves vptr to the next one.
    const SViewStack& parent = *vptr;
    pushFrame();
    SViewStack& f = *vptr;
    const CVector d = parent.e - p;
    const float rc[3][3] = {{r.m0, r.m3, r.m6}, {r.m1, r.m4, r.m7}, {r.m2, r.m5, r.m8}}; // columns of r
    // The eye is moved into the object's space: its offset from p is measured along the object's
    // axes, the columns of r. With no rotation, a parent eye of 10, 0, 5 and p of 10, 0, 0 give 0,
    // 0, 5.
    f.e = {d.x * rc[0][0] + d.y * rc[0][1] + d.z * rc[0][2], d.x * rc[1][0] + d.y * rc[1][1] + d.z * rc[1][2],
           d.x * rc[2][0] + d.y * rc[2][1] + d.z * rc[2][2]};
    // Each object axis is taken through the parent's matrix. That one already holds the zoom, so
    // the new matrix carries it too and rebuildFrame can divide it out.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            f.m[i][j] = rc[i][0] * parent.m[0][j] + rc[i][1] * parent.m[1][j] + rc[i][2] * parent.m[2][j];
    rebuildFrame(f);
}

void CMini3D::instance(const CEulerAngles& a, const CVector& p) {
    CMatrix m;
    m.genMatrix(a);
    instance(m, p);
}

void CMini3D::instance(const CXForm& x) {
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    instance(m, x.extractPos_L2P());
}

void CMini3D::translate(const CVector& p) {
    const SViewStack parent = *vptr;
    pushFrame();
    *vptr = parent;
    // The axes stay those of the parent; only the eye shifts, and the translation is then derived
    // again.
    vptr->e = parent.e - p;
    rebuildFrame(*vptr);
}

void CMini3D::instanceRestore() {
    if (iptr - 1 < 0) GTFO("Matrix underflow");
    --iptr;
    // The parent's frame is still intact in its slot, so nothing is recomputed; only the loaded
    // and cached matrices are stale.
    vptr = &viewStack[iptr];
    newMatrixFlag = 1;
    matricesValid = 0;
}

const float* CMini3D::getObjectToWorldMatrix() {
    if (matricesValid & 1) return objectToWorld4x4;
    const SViewStack& f = *vptr;
    // The base frame has the world's axes, so object-to-world is just the origin as a translation.
    if (iptr == 0) {
        const float id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        setAffine(objectToWorld4x4, id, CVector(vx, vy, vz) - f.e);
    } else {
        float r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = f.m[i][0] * im[0][j] + f.m[i][1] * im[1][j] + f.m[i][2] * im[2][j];
        // f.t is the object's origin in zoomed camera space; im turns it back to world axes, and
        // adding the view position gives its place in the world.
        const CVector t(vx + f.t.x * im[0][0] + f.t.y * im[1][0] + f.t.z * im[2][0],
                        vy + f.t.x * im[0][1] + f.t.y * im[1][1] + f.t.z * im[2][1],
                        vz + f.t.x * im[0][2] + f.t.y * im[1][2] + f.t.z * im[2][2]);
        setAffine(objectToWorld4x4, r, t);
    }
    matricesValid |= 1;
    return objectToWorld4x4;
}

const float* CMini3D::getWorldToObjectMatrix() {
    if (matricesValid & 2) return worldToObject4x4;
    if (iptr == 0) {
        const float id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        setAffine(worldToObject4x4, id, vptr->e - CVector(vx, vy, vz));
    } else {
        invertAffine(getObjectToWorldMatrix(), worldToObject4x4);
    }
    matricesValid |= 2;
    return worldToObject4x4;
}

const float* CMini3D::getObjectToLightMatrixWithProjection() {
    if (matricesValid & 8) return objectToLightWithProjection4x4;
    multiply4x4(getObjectToWorldMatrix(), worldToLightWithProjection4x4, objectToLightWithProjection4x4);
    matricesValid |= 8;
    return objectToLightWithProjection4x4;
}

void CMini3D::setWorldToLightMatrix(const float* worldToLight, const float* projection, float w, float) {
    std::memcpy(worldToLight4x4, worldToLight, sizeof worldToLight4x4);
    // Used without a projection: x becomes 0.5x + 0.5z and y becomes -0.5y + 0.5z, so after a
    // divide by z the range -1 to 1 maps to 0 to 1, with y flipped. The last component is w.
    const float standIn[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1, 0, 0, 0, 0, w};
    multiply4x4(worldToLight4x4, projection ? projection : standIn, worldToLightWithProjection4x4);
    // Only the object-to-light product depends on the light; the other two cached matrices stay
    // valid.
    matricesValid &= ~8;
}

void CMini3D::loadMatrix() {
    if (!newMatrixFlag) return;
    // Cleared even when no backend takes the matrix; setAcceleration raises it again, as
    // setValidStates rebuilds the frame.
    newMatrixFlag = 0;
    if (pAPIDLLsetTransform && APImode) pAPIDLLsetTransform(vptr);
}

// --- visibility -----------------------------------------------------------------------------------

void CMini3D::cameraPoint(const float* p, float* c) {
    const SViewStack& f = *vptr;
    // The result is in zoomed camera space, where a perspective view is bounded by |x| = z and |y|
    // = z at any zoom.
    for (int j = 0; j < 3; ++j) c[j] = p[0] * f.m[0][j] + p[1] * f.m[1][j] + p[2] * f.m[2][j] + (&f.t.x)[j];
}

float CMini3D::rotateZ(const float* p) {
    const SViewStack& f = *vptr;
    // The z column carries no zoom, so this is the true depth along the view.
    return p[0] * f.m[0][2] + p[1] * f.m[1][2] + p[2] * f.m[2][2] + f.t.z;
}

namespace {

// The outcodes of a camera-space point: the sides of the view volume it lies beyond.
int clipCode(const float* c) {
    int code = 0;
    if (CMini3D::projectionMode == 0) {
        // The absolute depth keeps the side tests meaningful behind the camera: 0, 0, -5 gets only
        // the near code 16, whereas the plain z would put it beyond all four sides.
        const float az = std::fabs(c[2]);
        if (c[0] > az) code |= 1;
        if (c[0] < -az) code |= 2;
        if (c[1] > az) code |= 4;
        if (c[1] < -az) code |= 8;
        // Written as a negated test so that a point exactly on the near plane, or a NaN depth, is
        // also rejected before rotatePoint divides by z.
        if (!(c[2] > CMini3D::nearClip)) code |= 16;
    } else {
        if (c[0] > 1) code |= 1;
        if (c[0] < -1) code |= 2;
        if (c[1] > 1) code |= 4;
        if (c[1] < -1) code |= 8;
        if (c[2] < CMini3D::nearClip) code |= 16;
    }
    return code;
}

} // namespace

void CMini3D::rotatePoint(const float* p, STVertex* out) {
    float c[3];
    cameraPoint(p, c);
    out->x = c[0], out->y = c[1], out->z = c[2];
    const int code = clipCode(c);
    out->code = code;
    // A clipped point leaves rhw, sx and sy untouched, so callers must look at the code before
    // using them.
    if (code) return;
    out->rhw = 1.0f / c[2];
    if (projectionMode == 0) {
        // In a 640 by 480 window the camera point 1, 1, 2 lands at 320 + 320 * 0.5 = 480 across
        // and 240 - 240 * 0.5 = 120 down.
        out->sx = screenCenterX + screenSizeX * c[0] / c[2];
        out->sy = screenCenterY + screenSizeY * c[1] / c[2];
    } else {
        out->sx = screenCenterX + screenSizeX * c[0];
        out->sy = screenCenterY + screenSizeY * c[1];
    }
}

void CMini3D::rotatePoint(const float* p, STLVertex* out) {
    rotatePoint(p, static_cast<STVertex*>(out));
}

int CMini3D::returnCode(const float* p) {
    float c[3];
    cameraPoint(p, c);
    return clipCode(c);
}

float CMini3D::getPixelHeight(float size, const float* p) {
    // Scaled for a half height of 240 pixels, not the current window. Size 2 at zoomY 1.5 and
    // depth 10 gives 240 * 2 * 1.5 / 10 = 72.
    float h = 240.0f * size * zoomY;
    if (projectionMode == 0) {
        // Without a point the depth of the frame's own origin is used. Clamping it to the near
        // plane keeps the result finite and positive for objects at or behind the camera.
        float z = p ? rotateZ(p) : vptr->t.z;
        if (z < nearClip) z = nearClip;
        h /= z;
    }
    return h;
}

int CMini3D::checkSphereVis(const float* centre, float radius) {
    float c[3];
    cameraPoint(centre, c);
    if (c[2] + radius < nearClip || c[2] - radius > farClip) return 0;
    // The zoom is taken out because the radius is a true length and the side planes are built in
    // unzoomed space.
    const float x = c[0] * invAspect1, y = c[1] * invAspect2, z = c[2];
    for (const SClipPlane* plane : {&rightClipPlane, &leftClipPlane, &topClipPlane, &botClipPlane})
        if (plane->dot(x, y, z) < -radius) return 0;
    return 1;
}

int CMini3D::setClipping(const CVector& min, const CVector& max) {
    clipFlag = 0;
    int all = 255;
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose the corner: k = 5 is max x, min y, max z.
        const float p[3] = {k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z};
        float c[3];
        cameraPoint(p, c);
        int code = 0;
        if (c[2] < nearClip) code |= 16;
        if (c[2] > farClip) code |= 32;
        if (c[0] > c[2]) code |= 1;
        if (c[0] < -c[2]) code |= 2;
        if (c[1] > c[2]) code |= 4;
        if (c[1] < -c[2]) code |= 8;
        // The union collects the planes the box may cross, and the intersection keeps those that
        // all eight corners lie beyond. Corners coded 1 and 33 share bit 1 and hide the box; codes
        // 1 and 2 share nothing, so it counts as visible with clipFlag 3.
        clipFlag |= code;
        all &= code;
    }
    // A hidden box returns before the backend is told, so its clipping setting stays as it was
    // although clipFlag has changed.
    if (all) return 0;
    if (pAPIDLLenableClipping && APImode) pAPIDLLenableClipping(clipFlag);
    return 1;
}

void CMini3D::enableClipping() {
    // The four sides and the near plane, 1 + 2 + 4 + 8 + 16; the far bit 32 of setClipping is not
    // included.
    clipFlag = 31;
    if (pAPIDLLenableClipping && APImode) pAPIDLLenableClipping(clipFlag);
}

void CMini3D::disableClipping() {
    clipFlag = 0;
    if (pAPIDLLenableClipping && APImode) pAPIDLLenableClipping(clipFlag);
}
