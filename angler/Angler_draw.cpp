// The angler's drawing: its skinned model, and the callback that lays the
// target reticle on the water and shows the casting meter while it aims and
// casts.

#include "angler/Angler.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/render_context.h"

namespace {

constexpr const char* kReticleValidModelName = "manmade\\ground_targetgreen.smf";
constexpr const char* kReticleInvalidModelName = "manmade\\ground_target.smf";

// The angler's own node draws translucent and unlit, after the world.
constexpr int kCallbackNodeFlags = eDLTranslucent | eDLAllUnlit;
// The skinned model's node draws in the opaque pass, lit by the fill light
// and the moon, and casts the cheap shadow.
constexpr int kModelNodeFlags = eDLCheapShadowCaster | eDLFillLight | eDLMoonAmbient;

// The display-list scenes the angler draws nothing in (the renderer's kinds 7 and 8).
bool sceneSkipsAngler(const SDisplayListCallbackInfo* info) {
    const int kind = info && info->scene ? info->scene->type : 0;
    return kind == 7 || kind == 8;
}

// The model's height, from its bounding box; 0 for a model not read.
float modelHeight(CModelInstance& model) {
    if (!model.hasModel()) return 0.0f;
    const CBoundingBox3D& box = model.getBoundingBox();
    return box.max.y - box.min.y;
}

} // namespace

void CAngler::cacheReticleModels() {
    // A reticle model missing from the disc only leaves the reticle undrawn.
    const struct {
        CModelInstance* model;
        const char* name;
    } reticles[] = {{&reticleValidModel, kReticleValidModelName},
                    {&reticleInvalidModel, kReticleInvalidModelName}};
    for (const auto& r : reticles) {
        r.model->setModelName(r.name);
        DynamicString ignored;
        CStrList warnings;
        r.model->cache(ignored, &warnings, false);
    }
}

CDisplayListNode* CAngler::addToDisplayList(CDisplayList& list) {
    addBasicCallbackToDisplayList(list, kCallbackNodeFlags, 0, nullptr, true);
    if (!modelInstance.hasSkeleton()) return nullptr;
    instance(list);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = modelInstance.addToDisplayList(list, options);
    if (node) {
        if (node->flags & eDLTranslucent) node->flags = (node->flags & ~eDLTranslucent) | eDLOpaque;
        node->flags |= kModelNodeFlags;
    }
    list.popInstance();
    return node;
}

void CAngler::basicDisplayListCallback(SDisplayListCallbackInfo* info, void*) {
    if (sceneSkipsAngler(info)) return;
    switch (state) {
    case eAnglerTrolling:
    case eAnglerAiming: {
        const CVector target = getTargetReticlePos();
        renderSimpleModelOnWaterSurface(isValidTargetReticlePos(target) ? reticleValidModel
                                                                        : reticleInvalidModel);
        // For a second after the cast style changes.
        if (stanceTimer > 0.0f) renderCastingPowerMeter();
        break;
    }
    case eAnglerCasting:
        // Until the cast is let go.
        if (castMode != 3 && isValidTargetReticlePos(getTargetReticlePos())) renderCastingPowerMeter();
        break;
    default:
        break;
    }
}

void CAngler::renderSimpleModelOnWaterSurface(CModelInstance& model) {
    if (!model.hasModel()) return;
    // The callback runs inside the angler's instance: into its body frame.
    CVector at = dirMat.xformI2B(getTargetReticlePos() - pos.get());
    at.y += modelHeight(reticleValidModel);
    CSaveBlendEnable blend;
    CSaveDestBlend destBlend;
    CMini3D::setLightEnable(0);
    CMini3D::setAmbientLight(1.0f);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    SRenderContext context;
    context.reset();
    context.renderMode = eRenderModeLitAgain;
    SModelRenderOptions options;
    options.renderOpaque = true;
    options.renderTransparent = false;
    CMini3D::instance(CEulerAngles(0.0f, 0.0f, 0.0f), at);
    model.render(context, options);
    CMini3D::instanceRestore();
}
