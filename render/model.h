// Static models. So far the model handle that actors hold, known by its model
// name, the text form of a model property.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/box3d.h"
#include "core/xform.h"

class CBoundingVolumeTree;

// A collision part's triangle mesh, searched through its tree. So far the
// tree alone.
class CCollisionMesh {
public:
    CBoundingVolumeTree* tree = nullptr;
};

// A static model. So far its collision parts: a contiguous range of its parts,
// each with a box in part space, an optional mesh and a transform within the
// model (no animation yet, so the time is not read).
class CModel {
public:
    struct SCollisionPart {
        SCollisionPart() { partToModel.identity(); }
        CBoundingBox3D box{};
        CCollisionMesh* mesh = nullptr;
        CXForm partToModel;
    };
    static constexpr int kMaxCollisionParts = 8;

    // The collision data of the part, or null when it is no collision part.
    const SCollisionPart* getCollisionPart(int part) const {
        const int i = part - firstCollisionPart;
        return i >= 0 && i < collisionPartCount ? &collisionParts[i] : nullptr;
    }
    // The part's transform within the model at the animation time.
    CXForm getPartToWorldMatrix(int part, float time) const;

    int firstCollisionPart = 0;
    int collisionPartCount = 0;
    SCollisionPart collisionParts[kMaxCollisionParts];
};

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

    CModel* getModelPtr() const { return model; }
    // Whether the part is enabled: every part is, except those switched off.
    bool getPartStatus(int part) const { return part < 0 || part >= 32 || !(partsOff & (1u << part)); }
    // The part's transform relative to the model instance.
    CXForm getPartToWorldMatrix(int part) const;

    CModel* model = nullptr;
    uint32_t partsOff = 0;       // parts 0 to 31 switched off
    float animationValue = 0.0f; // the current animation time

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
