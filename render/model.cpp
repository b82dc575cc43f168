// Static model instances: the tags actors attach to.

#include "render/model.h"

#include "core/strutil.h"

bool CModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out) const {
    for (int i = 0; tag && i < tagCount; ++i) {
        if (__qel_stricmp(tags[i].name, tag) != 0) continue;
        *out = tags[i].tagToBody;
        return true;
    }
    return false;
}

void CModelInstance::setTag(const char* tag, const CXForm& tagToBody) {
    if (tagCount >= kMaxTags || !tag) return;
    std::strncpy(tags[tagCount].name, tag, sizeof(tags[tagCount].name) - 1);
    tags[tagCount].tagToBody = tagToBody;
    ++tagCount;
}

CXForm CModel::getPartToWorldMatrix(int part, float) const {
    if (const SCollisionPart* p = getCollisionPart(part)) return p->partToModel;
    CXForm x;
    x.identity();
    return x;
}

CXForm CModelInstance::getPartToWorldMatrix(int part) const {
    if (model) return model->getPartToWorldMatrix(part, animationValue);
    CXForm x;
    x.identity();
    return x;
}
