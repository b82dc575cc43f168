// Helpers shared by the engine's binary asset readers.

#include "entity/gamesys.h"

#include "core/qestream_base.h"
#include "platform/gtfo.h"

namespace {

// Each source file's digest, and the digest of the whole list before them.
constexpr int kDigestSize = 16;

[[noreturn]] void corrupt() {
    GTFO("Corrupt skipping asset build dependency list");
}

} // namespace

int skipAssetBuildDependencyList(CInStream& stream) {
    if (stream.seek(kDigestSize, kSeekCur) <= 0) corrupt();
    int c = stream.getChar();
    while (c != 0) {
        while (c != 0) {
            if (c < 0) corrupt();
            c = stream.getChar();
        }
        if (stream.seek(kDigestSize, kSeekCur) <= 0) corrupt();
        c = stream.getChar();
    }
    while (stream.tell() % 4 != 0)
        if (stream.getChar() < 0) break;
    return stream.tell();
}
