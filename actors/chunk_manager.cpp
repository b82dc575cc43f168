// Debris chunks thrown off broken objects.

#include "actors/chunk_manager.h"

namespace {
CChunkManager theChunkManager;
}

CChunkManager* gChunks = &theChunkManager;

void CChunkManager::process(float) {}
