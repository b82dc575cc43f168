// Static models. So far the model handle that actors hold, known by its model
// name, the text form of a model property.
#pragma once

#include <cstring>

#include "core/xform.h"

class CModelInstance {
public:
    static constexpr int kMaxNameLength = 63;

    // Stores the model's file name (cut to 63 characters); the model is loaded
    // under the new name when it is next cached.
    void setModelName(const char* name) {
        std::strncpy(modelName, name ? name : "", kMaxNameLength);
        modelName[kMaxNameLength] = 0;
    }
    const char* getModelName() const { return modelName; }

    // The tag's transform relative to the model's body; false when the model
    // has no such tag. No model is loaded yet: the tags are those given with
    // setTag.
    bool getTagToBodyMatrix(const char* tag, CXForm* out) const;
    void setTag(const char* tag, const CXForm& tagToBody);

private:
    static constexpr int kMaxTags = 4;
    struct STag {
        char name[32];
        CXForm tagToBody;
    };

    char modelName[kMaxNameLength + 1] = {}; // empty: no model
    STag tags[kMaxTags] = {};
    int tagCount = 0;
};
