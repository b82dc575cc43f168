// TPL: binding checks the palette's header and turns its descriptor offset
// into an address.

#include "sdk/tpl.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/os.h"

#include <cstdint>

namespace {

// A bound on the count, so that a damaged header is refused along with a wrong version.
constexpr u32 kMaxDescriptors = 1024;

u32 readBig32(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | b[3];
}

} // namespace

void TPLBind(TPLPalette* palette) {
    host::boundary();
    if (!palette) OSPanic(__FILE__, __LINE__, "TPLBind: no palette");
    u8* base = reinterpret_cast<u8*>(palette);
    // All three words are read before any is overwritten, because the head is rewritten in place
    // in the host's byte order. Bind a loaded palette once only.
    const u32 version = readBig32(base);
    const u32 count = readBig32(base + 4);
    const u32 offset = readBig32(base + 8);
    if (version != TPL_VERSION || count > kMaxDescriptors)
        OSPanic(__FILE__, __LINE__, "TPLBind: not a texture palette (version 0x%08x, %u textures)", version,
                count);
    palette->versionNumber = version;
    palette->numDescriptors = count;
    // An offset of 0 stays 0 instead of becoming the palette's own address.
    palette->descriptorArray = offset ? static_cast<u32>(reinterpret_cast<uintptr_t>(base + offset)) : 0;
    host::logEvent("tpl", "bound %u textures", count);
}
