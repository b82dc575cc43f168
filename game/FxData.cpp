// Particle effects owned by actors, driven through the effect manager.

#include "game/FxData.h"
#include "animation/skeleton.h"
#include "animation/skeleton_modelinstance.h"
#include "entity/actor.h"
#include "particles/particle_fx.h"

const CEulerAngles azero(0.0f, 0.0f, 0.0f);

namespace {

// The owner's skinned model when it has one with a skeleton, else null.
CDeformableModelInstance* skinnedModel(CActor* owner) {
    CDeformableModelInstance* model = owner->getDFMInstancePtr();
    return model && model->hasSkeleton() ? model : nullptr;
}

} // namespace

bool FxData::Cache(String& error, CStrList& warnings) {
    return gFx->cacheEffect(effectName, error, warnings);
}

bool FxData::Cache(CStrList& warnings) {
    return gFx->cacheEffect(effectName, warnings);
}

void FxData::Start(CActor* owner, int bone) {
    boneIndex = bone;
    Kill(false);
    effectHandle = gFx->startEffect(effectName, 0);
    if (owner) Attach(owner);
}

void FxData::Start(const CVector&, const CEulerAngles&) {
    Kill(false);
    effectHandle = gFx->startEffect(effectName, 0);
    gFx->attachEffectPositionAndOrientation(effectHandle, nullptr, nullptr);
}

void FxData::Attach(CActor* owner) {
    // An owner without a skinned model or skeleton (the buoy) leaves the
    // effect where it is.
    CDeformableModelInstance* model = skinnedModel(owner);
    if (!model || !effectHandle) return;
    if (boneIndex == -1) {
        boneIndex = model->getSkeletonPtr()->findBoneByName(attachName, nullptr);
        gFx->attachEffectToDeformableModelBone(effectHandle, model, &owner->pos.value, &owner->dirMat,
                                               boneIndex);
    } else {
        gFx->attachEffectToDeformableModelTag(effectHandle, model, &owner->pos.value, &owner->dirMat,
                                              attachName);
    }
}

void FxData::Process(CActor* owner, const CEulerAngles& orientation, const CVector& position,
                     bool keepGivenComponents) {
    if (!effectHandle) return;
    if (!owner) {
        gFx->setEffectPositionAndOrientation(effectHandle, position, orientation);
        return;
    }
    CDeformableModelInstance* model = skinnedModel(owner);
    if (!model) return;
    const CSkeleton* skeleton = model->getSkeletonPtr();
    if (boneIndex == -1) boneIndex = skeleton->findBoneByName(attachName, nullptr);
    // A bone the skeleton lacks (a stored index beyond it, or a name not
    // found, or a model not posed yet) leaves the effect where it is.
    if (boneIndex < 0 || boneIndex >= skeleton->getBoneCount() || boneIndex >= model->boneCount) return;

    const CXForm bone = model->getOneMatrix(boneIndex);
    const CVector inModel(bone.m[12], bone.m[13], bone.m[14]);
    CVector world = owner->pos.get() + owner->dirMat.xformB2I(inModel);
    if (keepGivenComponents) {
        if (position.x != 0.0f) world.x = position.x;
        if (position.y != 0.0f) world.y = position.y;
        if (position.z != 0.0f) world.z = position.z;
    }
    const bool own = orientation.pitch == azero.pitch && orientation.heading == azero.heading &&
                     orientation.bank == azero.bank;
    gFx->setEffectPositionAndOrientation(effectHandle, world, own ? owner->orient.get() : orientation);
}

void FxData::Kill(bool immediately) {
    if (!effectHandle) return;
    if (immediately) {
        gFx->killEffect(effectHandle);
    } else {
        // The released effect finishes on its own and must not follow an
        // owner that may be going away.
        gFx->detachEffect(effectHandle);
        gFx->releaseEffect(effectHandle);
    }
    effectHandle = 0;
}

bool FxData::IsActive() const {
    return effectHandle != 0 && gFx->isEffectActive(effectHandle);
}
