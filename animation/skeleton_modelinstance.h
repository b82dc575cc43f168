// Skinned model instances. So far the model name (the text form of a skinned
// model property), the model and the bones' body-space pose.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/xform.h"

class CXForm;
class CDisplayList;
class CDisplayListNode;
class CDeformableModelInstance;
class CDeformableModel;
class CBoneSet;
class CSkeleton;

// Which parts of a skinned model a display-list pass draws.
struct SDeformableModelRenderOptions {
    void setDefaults() { firstPartSet = secondPartSet = true; }
    bool firstPartSet;
    bool secondPartSet;
};

// The data of a skinned model's display-list node.
struct SDeformableModelDisplayListData {
    CDeformableModelInstance* model;
    SDeformableModelRenderOptions options;
};

class CDeformableModelInstance {
public:
    static constexpr int kMaxNameLength = 79;

    // Stores the skinned model's file name (cut to 79 characters).
    void setModelName(const char* name) {
        std::strncpy(modelName, name ? name : "", kMaxNameLength);
        modelName[kMaxNameLength] = 0;
    }
    const char* getModelName() const { return modelName; }

    CDeformableModel* getModelPtr() const { return model; }
    // The model's skeleton, or null while there is no model or it has none.
    CSkeleton* getSkeletonPtr() const;
    // The bone's current transform in body space; a bone outside the pose is fatal.
    CXForm getOneMatrix(int bone) const;
    // With a null set, puts every bone into its skeleton's home pose (sized
    // to the skeleton; no pose without one).
    void poseToHome(const CBoneSet* set);
    // Override one bone's body-space origin or orientation until the next pose;
    // a bone outside the pose is ignored.
    void setBoneOrgInBodySpace(int bone, const CVector& origin);
    void setBoneOrientInBodySpace(int bone, const CQuat& orientation);

    CDeformableModel* model = nullptr;
    int32_t boneCount = 0;
    Array<CVector> boneOrigins; // body space, by bone index
    Array<CQuat> boneOrients;

    // The box that surely holds the posed model, in body space.
    const CBoundingBox3D& getGoodBoundingBox() const { return goodBoundingBox; }
    // Approximate tests against the posed model, here its good bounding box
    // until skinned meshes load: the ray's hit parameter (outside 0 to 1 for a
    // miss), and the distance from a point (0 inside). Both leave what they
    // met in CDeformableModel's statics.
    float approxRayTrace(const CVector* start, const CVector* delta) const;
    float approxFindDistanceToPoint(const CVector& point, CVector* closest) const;
    // The bone's transform from its canonical space to body space (the
    // identity for a bone outside the pose).
    void getBoneCanonicalToBodyMatrix(int bone, CXForm* out) const;
    bool getPartStatus(int part) const { return part < 0 || part >= 32 || !(partsOff & (1u << part)); }

    CBoundingBox3D goodBoundingBox{{1e37f, 1e37f, 1e37f}, {-1e37f, -1e37f, -1e37f}}; // empty
    uint32_t partsOff = 0; // parts 0 to 31 switched off

    // The tag's transform relative to the model's body: no skinned model is
    // loaded yet, so no tag is found.
    bool getTagToBodyMatrix(const char*, CXForm*, float*) const { return false; }
    // Queues the model for drawing; the node's data is the model's
    // SDeformableModelDisplayListData.
    CDisplayListNode* addToDisplayList(CDisplayList& list, const SDeformableModelRenderOptions& options);

private:
    char modelName[kMaxNameLength + 1] = {}; // the ".bfm" file
};
