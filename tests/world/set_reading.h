// Reading a set file from memory in the world's tests, as the entry point
// reads one from the disc.
#pragma once

#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "world/portal.h"

namespace worldtest {

// Reads the bytes as a set file and finishes the load, unloading the set when
// the finish fails. The reader's message and its fatal flag go where asked.
inline bool readSet(const std::string& bytes, std::string* message = nullptr, bool* fatalOut = nullptr) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool fatal = false;
    bool ok = gPortalSet->loadBstFromStream(in, error, fatal);
    if (ok && !gPortalSet->finishedLoading(error)) {
        gPortalSet->unload();
        ok = false;
    }
    if (message) *message = error.c_str() ? error.c_str() : "";
    if (fatalOut) *fatalOut = fatal;
    return ok;
}

} // namespace worldtest
