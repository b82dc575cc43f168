// Skinned model instances: queuing one for drawing.

#include "animation/skeleton_modelinstance.h"

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/mathutil.h"
#include "platform/gtfo.h"
#include "render/display_list.h"

CSkeleton* CDeformableModelInstance::getSkeletonPtr() const {
    return model ? model->getSkeletonPtr() : nullptr;
}

CXForm CDeformableModelInstance::getOneMatrix(int bone) const {
    if (bone < 0 || bone >= boneOrigins.count || bone >= boneOrients.count)
        GTFO("CDeformableModelInstance::getOneMatrix - Bad bone %d", bone);
    CMatrix r;
    r.fromQuatL2P(boneOrients[bone]);
    CXForm m;
    m.setupLocalToParent(boneOrigins[bone], r);
    return m;
}

CDisplayListNode* CDeformableModelInstance::addToDisplayList(CDisplayList& list,
                                                             const SDeformableModelRenderOptions& options) {
    // No skinned model is loaded yet: the node has the model's origin as its box.
    CBoundingBox3D box;
    box.min = CVector(0.0f, 0.0f, 0.0f);
    box.max = CVector(0.0f, 0.0f, 0.0f);
    const SDeformableModelDisplayListData data{this, options};
    return list.addNode(box, nullptr, 0, sizeof(data), &data);
}

void CDeformableModelInstance::poseToHome(const CBoneSet*) {
    const CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
    boneCount = skeleton ? skeleton->getBoneCount() : 0;
    boneOrigins.n(boneCount);
    boneOrients.n(boneCount);
    for (int i = 0; i < boneCount; ++i) {
        boneOrigins[i] = skeleton->bones[i].homeOrigin;
        boneOrients[i] = skeleton->bones[i].homeOrient;
    }
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& origin) {
    if (bone >= 0 && bone < boneOrigins.count) boneOrigins[bone] = origin;
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& orientation) {
    if (bone >= 0 && bone < boneOrients.count) boneOrients[bone] = orientation;
}

CVector CDeformableModel::intersectionNormal(0.0f, 1.0f, 0.0f);
int32_t CDeformableModel::intersectedPart = -1;

float CDeformableModelInstance::approxRayTrace(const CVector* start, const CVector* delta) const {
    CVector normal(0.0f, 1.0f, 0.0f);
    const float t = goodBoundingBox.rayIntersect(*start, *delta, &normal);
    if (t >= 0.0f && t <= 1.0f) {
        CDeformableModel::intersectionNormal = normal;
        CDeformableModel::intersectedPart = 0;
    }
    return t;
}

float CDeformableModelInstance::approxFindDistanceToPoint(const CVector& point, CVector* closest) const {
    if (closest) *closest = goodBoundingBox.closestPointTo(point);
    CDeformableModel::intersectedPart = 0;
    return dmath::sqrt(goodBoundingBox.distanceSqToPoint(point));
}

void CDeformableModelInstance::getBoneCanonicalToBodyMatrix(int bone, CXForm* out) const {
    if (bone >= 0 && bone < boneOrigins.count && bone < boneOrients.count) {
        *out = getOneMatrix(bone);
        return;
    }
    out->identity();
}
