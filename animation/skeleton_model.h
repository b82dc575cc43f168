// Skinned models and their cache.
#pragma once

class CInStream;
class CSkeleton;

// A skinned model. So far the skeleton its parts are bound to.
class CDeformableModel {
public:
    // The model's skeleton, or null when it has none.
    CSkeleton* getSkeletonPtr() const { return skeleton; }

    CSkeleton* skeleton = nullptr;
};

class CDeformableModelCache {
public:
    // The handlers of "_dfm" (a skinned model) and "sdfm" (a streamed skinned
    // model) package chunks.
    static void packageHandler__dfm(int tag, const char* name, CInStream& in);
    static void packageHandler__sdfm(int tag, const char* name, CInStream& in);
};
