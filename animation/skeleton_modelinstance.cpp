// Skinned model instances: queuing one for drawing.

#include "animation/skeleton_modelinstance.h"

#include "render/display_list.h"

CDisplayListNode* CDeformableModelInstance::addToDisplayList(CDisplayList& list,
                                                             const SDeformableModelRenderOptions& options) {
    // No skinned model is loaded yet: the node has the model's origin as its box.
    CBoundingBox3D box;
    box.min = CVector(0.0f, 0.0f, 0.0f);
    box.max = CVector(0.0f, 0.0f, 0.0f);
    const SDeformableModelDisplayListData data{this, options};
    return list.addNode(box, nullptr, 0, sizeof(data), &data);
}
