// Key-framed paths and camera paths.

#include "actors/campath.h"

#include "core/run.h"
#include "entity/veska.h"

int CSplinePath::fileVersion = 1;
// Only derived paths can be placed: no create function.
CEntityClassType CSplinePath::registryEntry("CSplinePath", nullptr, &CSplinePath::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CSplinePath));

int CCameraPathActor::fileVersion = 1;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::create,
                                                 &CCameraPathActor::fileVersion, 1,
                                                 &CSplinePath::registryEntry, sizeof(CCameraPathActor));

CSplinePath::CSplinePath(int size) : keyRecordSize(size) {
    if (size < kBasicKeySize) GTFO("Invalid key size");
}

void CSplinePath::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CSplinePath", "CActor", -1);
}

void CCameraPathActor::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CCameraPathActor", "CSplinePath", -1);
}

bool CSplinePath::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    setupPath();
    actorFlags &= ~(1u | 4u | 8u);
    return true;
}

void CSplinePath::setupPath() {
    float start = 0.0f;
    for (int i = 0; i < keys.count; ++i) {
        SSplineKey& k = keys[i];
        if (i == keys.count - 1) {
            k.duration = 0.0f;
            k.segment.setupLinear(k.position, k.position);
        } else {
            k.segment.setupLinear(k.position, keys[i + 1].position);
        }
        k.startTime = start;
        start += k.duration;
    }
}

float CSplinePath::getTotalTime() const {
    if (keys.count == 0) return 0.0f;
    const SSplineKey& last = keys[keys.count - 1];
    return last.startTime + last.duration;
}

int CSplinePath::getKeyInForce(float t) const {
    if (keys.count == 0) return -1;
    int k = 0;
    while (k + 1 < keys.count && keys[k + 1].startTime <= t) ++k;
    return k;
}

const C3DCubicSpline& CSplinePath::getSplineFromKey(int key) const {
    static const C3DCubicSpline kNone{};
    return key >= 0 && key < keys.count ? keys[key].segment : kNone;
}

void CSplinePath::setKeyDuration(int key, float seconds) {
    if (key >= 0 && key < keys.count) keys[key].duration = seconds;
}

float CSplinePath::findClosestTimeToPoint(const CVector& worldPoint, int* keyOut, float* paramOut) const {
    const CVector p = w2b(worldPoint);
    float bestDistanceSq = 1e30f;
    int bestKey = 0;
    float bestParam = 0.0f;
    for (int i = 0; i < keys.count; ++i) {
        const C3DCubicSpline& s = keys[i].segment;
        CVector b0, b1, b2, b3;
        s.extractBezier(&b0, &b1, &b2, &b3);
        const float t = s.findClosestTimeOnSegment(p, bestDistanceSq, b0, b1, b2, b3, 0.0f, 1.0f);
        if (t < 0.0f) continue;
        bestKey = i;
        bestParam = t;
    }
    if (keyOut) *keyOut = bestKey;
    if (paramOut) *paramOut = bestParam;
    if (keys.count == 0) return 0.0f;
    return keys[bestKey].startTime + bestParam * keys[bestKey].duration;
}

void CCameraPathActor::wEval(float t, CameraPathSKey* out) const {
    *out = CameraPathSKey{};
    const int k = getKeyInForce(t);
    if (k < 0) return;
    const SSplineKey& key = keys[k];
    static_cast<SSplineKey&>(*out) = key;
    float u = 0.0f;
    if (key.duration > 0.0f) u = (t - key.startTime) / key.duration;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    const CVector next = k + 1 < keys.count ? keys[k + 1].position : key.position;
    out->position = b2w(key.position + (next - key.position) * u);
    CMatrix keyMatrix;
    keyMatrix.genMatrix(key.orientation);
    CMatrix world;
    matrixConcatonate(&world, dirMat, keyMatrix);
    out->orientation = world.extractPBH();
}

void CCameraPathActor::evalCamera(float t, CVector* pos, CEulerAngles* orient, float* focalLength) const {
    CameraPathSKey key;
    wEval(t, &key);
    if (pos) *pos = key.position;
    if (orient) *orient = key.orientation;
    if (focalLength) *focalLength = key.focalLength;
}
