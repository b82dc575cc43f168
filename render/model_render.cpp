// Drawing static models: immediately through the drawing layer, through a
// pass's render context, and queued on the display list as one node whose
// user data lists the meshes, materials and transforms to draw.

#include "render/model.h"

#include <cstring>

#include "core/scratch.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/render_context.h"

namespace {

// Whether a part of this material belongs to a pass the options draw; a part
// without a material always does.
bool passes(const CMaterial* m, const SModelRenderOptions& options) {
    if (!m) return true;
    // Alpha-tested materials still count as opaque; only modes above that value belong to the
    // transparent pass.
    return m->transparencyMode > CMaterialGen2::kAlphaTested ? options.renderTransparent
                                                             : options.renderOpaque;
}

bool isOn(const bool* partStatus, int part) {
    return !partStatus || partStatus[part];
}

// The render-context path's lists, reused from call to call.
CMesh* sContextMeshes[CModel::kMaxRenderParts];
// Meshes and materials are filled in step, index for index, and parts.count must stay within
// kMaxRenderParts. Being shared by all models, the lists hold only until the next such draw call.
CMaterial* sContextMaterials[CModel::kMaxRenderParts];

} // namespace

// Reserves one block of the list's memory for the counts and the arrays. The arrays come back
// unfilled, and the caller has to write count entries in each one it asked for.
SModelDisplayListData* SModelDisplayListData::alloc(CDisplayList& list, int count, bool withTransforms) {
    auto* data = static_cast<SModelDisplayListData*>(list.allocUserData(size(count, withTransforms)));
    data->count = count;
    data->hasTransforms = withTransforms ? 1 : 0;
    return data;
}

// Runs when the list is drawn, after the queuing call has returned. The node holds mesh and
// material pointers but its own copies of the transforms, so the meshes and materials must live
// until then, while an instance may already change its matrices.
void SModelDisplayListData::displayListCallback(SDisplayListCallbackInfo* info) {
    auto* data = static_cast<SModelDisplayListData*>(info->node->userData);
    info->renderContext.renderMesh(data->meshes(), data->materials(), data->count, data->transforms());
}

// --- immediate drawing ---------------------------------------------------------------------

void CModel::render(const bool* partStatus) const {
    if (frameCount < 2)
        render(partStatus, static_cast<const CXForm*>(nullptr));
    else
        render(partStatus, 0.0f);
}

void CModel::render(const bool* partStatus, float time) const {
    // Room is made for the total part count, as in CModelInstance::allocPartToWorld(), though
    // drawing reads only the first parts.count matrices. The pop must name the same size as the
    // push.
    const int bytes = getTotalPartCount() * static_cast<int>(sizeof(CXForm));
    auto* transforms = static_cast<CXForm*>(pushScratchMemory(bytes));
    getPartToWorldMatrixList(time, transforms);
    render(partStatus, transforms);
    popScratchMemory(bytes);
}

void CModel::render(const bool* partStatus, const CXForm* transforms) const {
    {
        CAllowMaterialRenderStateChanges scope;
        int selected = -1; // the palette entry selected for the last part drawn
        for (int i = 0; i < parts.count; ++i) {
            if (!isOn(partStatus, i)) continue;
            if (transforms) CMini3D::instance(transforms[i]);
            // Material selection is skipped while the palette entry stays the same: parts with
            // indices 2, 2, 5 cause two selections. Starting from -1 makes the first part drawn
            // select its own.
            if (parts[i].materialIndex != selected) {
                if (CMaterial* m = getMaterialForPart(i)) m->select();
                selected = parts[i].materialIndex;
            }
            parts[i].mesh->render();
            if (transforms) CMini3D::instanceRestore();
        }
        // Puts back the defaults so the last material's states don't carry into whatever is drawn
        // next.
        CMini3D::setDefaultMaterialStates();
    }
}

// --- through a render context ----------------------------------------------------------------

void CModel::render(const bool* partStatus, const CXForm* transforms, const SRenderContext& context,
                    const SModelRenderOptions& options) const {
    int n = 0;
    int* chosen = static_cast<int*>(pushScratchMemory(parts.count * static_cast<int>(sizeof(int))));
    for (int i = 0; i < parts.count; ++i) {
        if (!isOn(partStatus, i) || !passes(getMaterialForPart(i), options)) continue;
        sContextMeshes[n] = parts[i].mesh;
        sContextMaterials[n] =
            options.materialPalette ? options.materialPalette[parts[i].materialIndex] : getMaterialForPart(i);
        // chosen keeps the original part number, so that transforms can be packed to match the
        // mesh list: with parts 0, 2 and 3 kept, partTransforms[1] comes from transforms[2].
        chosen[n++] = i;
    }
    const int bytes = transforms ? n * static_cast<int>(sizeof(CXForm)) : 0;
    CXForm* partTransforms = transforms ? static_cast<CXForm*>(pushScratchMemory(bytes)) : nullptr;
    for (int k = 0; partTransforms && k < n; ++k) partTransforms[k] = transforms[chosen[k]];
    context.renderMesh(sContextMeshes, sContextMaterials, n, partTransforms);
    // Scratch memory is popped in the reverse order of the pushes, each with its own size.
    if (partTransforms) popScratchMemory(bytes);
    popScratchMemory(parts.count * static_cast<int>(sizeof(int)));
}

// --- the display list ------------------------------------------------------------------------

SModelDisplayListData* CModel::setupDisplayListDataCommon(CDisplayList& list, const bool* partStatus,
                                                          bool withTransforms,
                                                          const SModelRenderOptions& options) const {
    CMaterial* const* palette = options.materialPalette ? options.materialPalette : materialPalette;
    // Both loops below ask this same question, so the number of slots allocated equals the number
    // filled. With no part list and both passes wanted, the materials need not be looked at.
    const auto counted = [&](int i) {
        if (!partStatus && options.renderOpaque && options.renderTransparent) return true;
        return isOn(partStatus, i) && passes(palette[parts[i].materialIndex], options);
    };
    int n = 0;
    for (int i = 0; i < parts.count; ++i) n += counted(i);
    // Nothing is taken from the list's memory when no part is to be drawn; callers take null to
    // mean no node.
    if (n == 0) return nullptr;
    SModelDisplayListData* data = SModelDisplayListData::alloc(list, n, withTransforms);
    int k = 0;
    for (int i = 0; i < parts.count; ++i) {
        if (!counted(i)) continue;
        data->meshes()[k] = parts[i].mesh;
        data->materials()[k] = palette[parts[i].materialIndex];
        ++k;
    }
    return data;
}

SModelDisplayListData* CModel::setupDisplayListData(CDisplayList& list, const bool* partStatus,
                                                    const CXForm* transforms,
                                                    const SModelRenderOptions& options) const {
    SModelDisplayListData* data =
        setupDisplayListDataCommon(list, partStatus, transforms != nullptr, options);
    if (!data || !transforms) return data;
    // The transforms of the counted parts, in the order the meshes were listed.
    int k = 0;
    for (int i = 0; i < parts.count && k < data->count; ++i)
        if (data->meshes()[k] == parts[i].mesh) data->transforms()[k++] = transforms[i];
    return data;
}

CDisplayListNode* CModel::addToDisplayList(CDisplayList& list, const bool* partStatus,
                                           const CXForm* transforms, const CBoundingBox3D& box,
                                           const SModelRenderOptions& options) const {
    int flags = list.checkBox(box, CDisplayList::getFlagsForMaterials(materialCount, materialPalette));
    // Null here means the box test left no flag to draw or cast a shadow with. The flags of
    // switched-off passes are cleared only afterwards, and the shadow flags are kept.
    if (!(flags & (eDLOpaque | eDLTranslucent | eDLCastsShadow | eDLCheapShadowCaster))) return nullptr;
    if (!options.renderOpaque) flags &= ~eDLOpaque;
    if (!options.renderTransparent) flags &= ~eDLTranslucent;
    SModelDisplayListData* data = setupDisplayListData(list, partStatus, transforms, options);
    if (!data) return nullptr;
    // checkBox() has already tested the box, so the node is added without a second test.
    return list.addNodeNoTrivialReject(box, SModelDisplayListData::displayListCallback, flags, 0, data);
}
