// Debris chunks thrown off broken objects.

#include "actors/chunk_manager.h"

#include <new>

#include "core/box3d.h"
#include "core/run.h"
#include "render/model.h"

// Recycles a preallocated set of chunks between one free pool and the live lists, so throwing
// debris allocates nothing during play. Pool, live lists and the chain of lists share one linking
// scheme: next leads forward and link holds the address of the pointer that leads to the node, so
// a node unlinks without knowing its list. addChunk draws from the pool, and expiry or emptying
// returns the chunk after the release handler has run. init must come first, since an empty pool
// makes addChunk return 0.
void (*gChunkLaunchHandler)(CModelChunk*, const CVector&, const CEulerAngles&, const CVector&,
                            const CVector&) = nullptr;
void (*gChunkReleaseHandler)(CModelChunk*) = nullptr;

namespace {

CChunkManager theChunkManager;
// The free pool and the chain of every chunk list, both linked through next and link.
CModelChunk* freeListHead = nullptr;
CChunkList* chunkListsHead = nullptr;

CModelChunk* getFreeChunk() {
    CModelChunk* chunk = freeListHead;
    if (!chunk) return nullptr;
    chunk->removeFromList();
    return chunk;
}

void returnChunk(CModelChunk* chunk) {
    // A new chunk has null links, so this does nothing to it; a live one must leave its list
    // before next is overwritten.
    chunk->removeFromList();
    chunk->next = freeListHead;
    if (freeListHead) freeListHead->link = &chunk->next;
    chunk->link = &freeListHead;
    freeListHead = chunk;
}

void addChunkList(CChunkList* list) {
    list->next = chunkListsHead;
    if (chunkListsHead) chunkListsHead->link = &list->next;
    list->link = &chunkListsHead;
    chunkListsHead = list;
}

} // namespace

CChunkManager* gChunks = &theChunkManager;

void CModelChunk::removeFromList() {
    if (link) *link = next;
    if (next) next->link = link;
    next = nullptr;
    link = nullptr;
}

CChunkList::CChunkList() {
    addChunkList(this);
}

CChunkList::~CChunkList() {
    empty();
    if (link) *link = next;
    if (next) next->link = link;
}

void CChunkList::addFront(CModelChunk* chunk) {
    chunk->next = head;
    if (head) head->link = &chunk->next;
    chunk->link = &head;
    head = chunk;
}

int CChunkList::addChunk(int part, const CVector& pos, const CEulerAngles& orient, const CVector& velocity,
                         float lifetime) {
    // With 5 parts and 2 collision parts, 0 to 6 pass and 7 is refused.
    if (!model || part < 0 || part >= model->parts.count + model->collisionPartCount) return 0;
    CModelChunk* chunk = getFreeChunk();
    if (!chunk) return 0;
    chunk->part = part;
    chunk->position = pos;
    chunk->orientation = orient;
    chunk->lifetime = lifetime;
    const CVector size = model->getPartBoundingBox(part).size();
    if (gChunkLaunchHandler) gChunkLaunchHandler(chunk, pos, orient, velocity, size);
    // Only a chunk entering an empty list sets the sphere. The radius is the box's longest side,
    // so a 1 by 3 by 2 box gives 3.
    if (!head) {
        sphereCentre = pos;
        sphereRadius =
            size.x > size.y ? (size.x > size.z ? size.x : size.z) : (size.y > size.z ? size.y : size.z);
    }
    addFront(chunk);
    return 1;
}

void CChunkList::processChunks(float dt) {
    for (CModelChunk* chunk = head; chunk;) {
        // Read before the release, which points next into the free pool; following it afterwards
        // would walk the pool.
        CModelChunk* following = chunk->next;
        chunk->lifetime -= dt;
        if (chunk->lifetime <= 0.0f) removeFromList(chunk);
        chunk = following;
    }
}

CModelChunk* CChunkList::removeFront() {
    CModelChunk* chunk = head;
    if (chunk) chunk->removeFromList();
    return chunk;
}

void CChunkList::removeFromList(CModelChunk* chunk) {
    if (gChunkReleaseHandler) gChunkReleaseHandler(chunk);
    returnChunk(chunk);
}

void CChunkList::empty() {
    while (head) removeFromList(head);
}

void CChunkManager::init() {
    // A second start-up replaces the pool rather than leaking it.
    kill();
    for (int i = 0; i < kPoolSize; ++i) {
        CModelChunk* chunk = new (std::nothrow) CModelChunk;
        if (!chunk) GTFO("CChunkList::initChunkPool - out of memory");
        returnChunk(chunk);
    }
}

void CChunkManager::kill() {
    // Live chunks must be back in the pool first, because the loop below deletes only pooled ones.
    reset();
    while (CModelChunk* chunk = getFreeChunk()) delete chunk;
}

void CChunkManager::reset() {
    for (CChunkList* list = chunkListsHead; list; list = list->next) list->empty();
}

void CChunkManager::process(float dt) {
    for (CChunkList* list = chunkListsHead; list; list = list->next)
        if (list->head) list->processChunks(dt);
}

int CChunkManager::freeChunkCount() const {
    int n = 0;
    for (const CModelChunk* chunk = freeListHead; chunk; chunk = chunk->next) ++n;
    return n;
}
