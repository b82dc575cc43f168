// The lure.

#include "angler/lure.h"

namespace {
void* createLure() {
    return new CLure;
}
} // namespace

int CLure::fileVersion = 1;
CEntityClassType CLure::registryEntry("CLure", createLure, &CLure::fileVersion, 1, &CActor::registryEntry,
                                      sizeof(CLure));
