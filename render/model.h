// Static models. So far the model handle that actors hold, known by its model
// name, the text form of a model property.
#pragma once

#include <cstring>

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

private:
    char modelName[kMaxNameLength + 1] = {}; // empty: no model
};
