// Key-framed paths and camera paths.

#include "actors/campath.h"

int CSplinePath::fileVersion = 1;
// Only derived paths can be placed: no create function.
CEntityClassType CSplinePath::registryEntry("CSplinePath", nullptr, &CSplinePath::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CSplinePath));

int CCameraPathActor::fileVersion = 1;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::create,
                                                 &CCameraPathActor::fileVersion, 1,
                                                 &CSplinePath::registryEntry, sizeof(CCameraPathActor));

void CSplinePath::setupPath() {
    float start = 0.0f;
    for (int i = 0; i < keys.count; ++i) {
        if (i == keys.count - 1) keys[i].duration = 0.0f;
        keys[i].startTime = start;
        start += keys[i].duration;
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

void CCameraPathActor::wEval(float t, CameraPathSKey* out) const {
    *out = CameraPathSKey{};
    const int k = getKeyInForce(t);
    if (k < 0) return;
    static_cast<SSplineKey&>(*out) = keys[k];
    out->position = b2w(keys[k].position);
    CMatrix keyMatrix;
    keyMatrix.genMatrix(keys[k].orientation);
    CMatrix world;
    matrixConcatonate(&world, dirMat, keyMatrix);
    out->orientation = world.extractPBH();
}
