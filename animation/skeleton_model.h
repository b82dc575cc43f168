// Skinned models and their cache.
#pragma once

class CInStream;

class CDeformableModelCache {
public:
    // The handlers of "_dfm" (a skinned model) and "sdfm" (a streamed skinned
    // model) package chunks.
    static void packageHandler__dfm(int tag, const char* name, CInStream& in);
    static void packageHandler__sdfm(int tag, const char* name, CInStream& in);
};
