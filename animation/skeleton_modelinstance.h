// Skinned model instances. So far the model name, the text form of a skinned
// model property.
#pragma once

#include <cstring>

class CXForm;

class CDeformableModelInstance {
public:
    static constexpr int kMaxNameLength = 79;

    // Stores the skinned model's file name (cut to 79 characters).
    void setModelName(const char* name) {
        std::strncpy(modelName, name ? name : "", kMaxNameLength);
        modelName[kMaxNameLength] = 0;
    }
    const char* getModelName() const { return modelName; }

    // The tag's transform relative to the model's body: no skinned model is
    // loaded yet, so no tag is found.
    bool getTagToBodyMatrix(const char*, CXForm*, float*) const { return false; }

private:
    char modelName[kMaxNameLength + 1] = {}; // the ".bfm" file
};
