// Skinned models and their cache.
#pragma once

#include <cstdint>

#include "core/box3d.h"

class CInStream;
class CSkeleton;

// A skinned model. So far the skeleton its parts are bound to and each part's
// bone and box (in the bone's canonical space).
class CDeformableModel {
public:
    struct SPart {
        int32_t bone = -1; // -1: bound to no bone
        CBoundingBox3D box{};
    };
    static constexpr int kMaxParts = 8;

    // The model's skeleton, or null when it has none.
    CSkeleton* getSkeletonPtr() const { return skeleton; }

    CSkeleton* skeleton = nullptr;
    int32_t partCount = 0;
    SPart parts[kMaxParts];

    // What the last approximate ray trace or distance query met: the normal
    // (ray traces) and the part.
    static CVector intersectionNormal;
    static int32_t intersectedPart;
};

class CDeformableModelCache {
public:
    // The handlers of "_dfm" (a skinned model) and "sdfm" (a streamed skinned
    // model) package chunks.
    static void packageHandler__dfm(int tag, const char* name, CInStream& in);
    static void packageHandler__sdfm(int tag, const char* name, CInStream& in);
};
