// Debris chunks thrown off broken objects: a fixed pool of model chunks, the
// per-model lists that hold the live ones, and the manager that counts their
// lifetimes down. The flight itself is the world's: each chunk taken is handed
// to it, and the world writes the chunk's place back while it flies.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CModel;

// One pooled piece of a model in flight.
class CModelChunk {
public:
    // Leaves the list it is in, whichever it is.
    void removeFromList();

    int32_t part = -1; // the model part that flies
    CVector position{0, 0, 0};
    CEulerAngles orientation{0, 0, 0};
    float lifetime = 0.0f; // seconds
    CModelChunk* next = nullptr;
    CModelChunk** link = nullptr; // the pointer that points at this chunk
};

// The live chunks of one model.
class CChunkList {
public:
    CChunkList();
    ~CChunkList();
    CChunkList(const CChunkList&) = delete;
    CChunkList& operator=(const CChunkList&) = delete;

    void setup(const CModel* m) { model = m; }
    // Takes a chunk from the pool for the model part and hands it to the
    // world's debris with the part's box size; 0 without a model, for a part
    // the model lacks, or without a free chunk.
    int addChunk(int part, const CVector& pos, const CEulerAngles& orient, const CVector& velocity,
                 float lifetime);
    // Counts the lifetimes down; a chunk whose time is up goes back to the pool.
    void processChunks(float dt);
    // Every chunk back to the pool.
    void empty();
    CModelChunk* getHead() const { return head; }

    const CModel* model = nullptr;
    CVector sphereCentre{0, 0, 0}; // from the list's first chunk
    float sphereRadius = 1.0f;
    CModelChunk* head = nullptr;
    CChunkList* next = nullptr;
    CChunkList** link = nullptr;

    void addFront(CModelChunk* chunk);
    CModelChunk* removeFront();
    // A chunk of this list back to the pool, its flight ended.
    void removeFromList(CModelChunk* chunk);
};

class CChunkManager {
public:
    static constexpr int kPoolSize = 300;

    // Makes the pool (start-up); fatal when it cannot be allocated.
    void init();
    // Every list emptied, then the pool freed (shutdown).
    void kill();
    // Every list emptied into the pool (a level gets ready or unloads).
    void reset();
    // Counts the live chunks' lifetimes down.
    void process(float dt);
    // Chunks in the pool.
    int freeChunkCount() const;
};
extern CChunkManager* gChunks;

// The world's debris flight of a chunk taken (registered by the game at
// start-up): the chunk, its position, orientation, velocity and box size.
extern void (*gChunkLaunchHandler)(CModelChunk* chunk, const CVector& position,
                                   const CEulerAngles& orientation, const CVector& velocity,
                                   const CVector& size);
// Ends the world's flight of a chunk going back to the pool, so that the world
// never writes to it again once it is reissued (registered with the launch).
extern void (*gChunkReleaseHandler)(CModelChunk* chunk);
