// Files compiled into the program: there are none.

#include "core/embeddedfiles.h"

bool getEmbeddedFile(const char* name, CInStreamMemory* stream) {
    return false;
}
