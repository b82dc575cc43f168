// The graphics processor's reading of a display list: each draw command's
// vertices decoded against the descriptor, attribute formats and indexed
// arrays in force, every multi-byte value big-endian, every byte read checked
// to lie inside the list or, for an indexed attribute, inside an arena.

#include "sdk/gx_local.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using host::GXDraw;
using host::GXState;
using host::GXVertex;

// The caller masks off the low three bits first, because a draw command carries its vertex format
// there: 0x95 is tested as 0x90, triangles, and keeps 5 as the format.
bool isPrimitive(u32 p) {
    switch (p) {
    case GX_POINTS:
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_TRIANGLES:
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
    case GX_QUADS:
        return true;
    default:
        return false;
    }
}

// Bytes one component of a position, normal or texture coordinate takes; 0
// for a type no such attribute can have.
u32 componentBytes(GXCompType type) {
    switch (type) {
    case GX_U8:
    case GX_S8:
        return 1;
    case GX_U16:
    case GX_S16:
        return 2;
    case GX_F32:
        return 4;
    default:
        return 0;
    }
}

// Kept apart from componentBytes because GXCompType reuses its values: 4 is GX_F32, four bytes,
// for a position but GX_RGBA6, three bytes, for a colour. 0 marks an unknown type and makes
// attributeShape refuse the format.
u32 colourBytes(GXCompType type) {
    switch (type) {
    case GX_RGB565:
    case GX_RGBA4:
        return 2;
    case GX_RGB8:
    case GX_RGBA6:
        return 3;
    case GX_RGBX8:
    case GX_RGBA8:
        return 4;
    default:
        return 0;
    }
}

// The components of one attribute and the bytes its value takes; false for
// a format the attribute cannot have.
bool attributeShape(GXAttr a, const GXState::AttrFmt& f, u32* components, u32* bytes) {
    if (a == GX_VA_PNMTXIDX) {
        *components = 1, *bytes = 1;
        return true;
    }
    // A colour's size follows from its packed type alone; the component count is checked but does
    // not change the bytes read.
    if (a == GX_VA_CLR0 || a == GX_VA_CLR1) {
        *components = f.count == GX_CLR_RGBA ? 4 : 3;
        *bytes = colourBytes(f.type);
        return f.count <= GX_CLR_RGBA && *bytes != 0;
    }
    // n stays 0 for an unknown count or an attribute number not handled here, so the byte total is
    // 0 and the format is refused. A GX_NRM_NBT normal in GX_S16 takes 9 * 2 = 18 bytes.
    u32 n = 0;
    if (a == GX_VA_POS)
        n = f.count == GX_POS_XYZ ? 3 : f.count == GX_POS_XY ? 2 : 0;
    else if (a == GX_VA_NRM)
        n = f.count == GX_NRM_NBT ? 9 : f.count == GX_NRM_XYZ ? 3 : 0;
    else if (a >= GX_VA_TEX0 && a <= GX_VA_TEX7)
        n = f.count == GX_TEX_ST ? 2 : f.count == GX_TEX_S ? 1 : 0;
    *components = n;
    *bytes = n * componentBytes(f.type);
    return *bytes != 0;
}

u16 be16(const u8* p) {
    return static_cast<u16>(p[0] << 8 | p[1]);
}

// Integers are fixed point with frac fractional bits: a GX_S16 of 0x0180 with frac 8 is 384 / 256
// = 1.5. Floats ignore frac. The mask keeps the shift below the width of a u32, and the default
// case can only be GX_F32 because attributeShape has already refused other types.
float component(const u8* p, GXCompType type, u8 frac) {
    const float scale = 1.0f / static_cast<float>(1u << (frac & 31));
    switch (type) {
    case GX_U8:
        return static_cast<float>(p[0]) * scale;
    case GX_S8:
        return static_cast<float>(static_cast<s8>(p[0])) * scale;
    case GX_U16:
        return static_cast<float>(be16(p)) * scale;
    case GX_S16:
        return static_cast<float>(static_cast<s16>(be16(p))) * scale;
    default:
        return std::bit_cast<float>(host::gxBe32(p));
    }
}

// Repeats the top bits in the low ones so that full scale stays full scale: five bits of 31 give
// 248 | 7 = 255, and 16 gives 128 | 4 = 132. Four bits times 17 does the same.
u8 widen(u32 v, int bits) {
    return static_cast<u8>(bits == 4 ? v * 17 : bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4));
}

void colour(const u8* p, GXCompType type, u8* out) {
    // Formats without alpha leave this value, so their colours come out opaque.
    out[3] = 255;
    switch (type) {
    case GX_RGB565: {
        const u32 v = be16(p);
        out[0] = widen(v >> 11, 5), out[1] = widen(v >> 5 & 63, 6), out[2] = widen(v & 31, 5);
        break;
    }
    case GX_RGBA4: {
        const u32 v = be16(p);
        for (int i = 0; i < 4; ++i) out[i] = widen(v >> (12 - 4 * i) & 15, 4);
        break;
    }
    case GX_RGBA6: {
        // Four six-bit fields share 24 bits, red uppermost, hence the shifts 18, 12, 6 and 0.
        const u32 v = static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
        for (int i = 0; i < 4; ++i) out[i] = widen(v >> (18 - 6 * i) & 63, 6);
        break;
    }
    case GX_RGBA8:
        std::memcpy(out, p, 4);
        break;
    // The fourth byte of GX_RGBX8 is not copied, though colourBytes counts it so that the next
    // read starts in the right place.
    default: // RGB8, RGBX8
        std::memcpy(out, p, 3);
        break;
    }
}

// Expects p to point at bytes already checked by the caller and f to have passed attributeShape;
// it makes no checks itself.
void store(GXVertex& v, GXAttr a, const GXState::AttrFmt& f, u32 components, const u8* p) {
    // The index byte has been taken from the list to keep the cursor in step, but its value is not
    // recorded in the vertex.
    if (a == GX_VA_PNMTXIDX) return;
    if (a == GX_VA_CLR0 || a == GX_VA_CLR1) {
        colour(p, f.type, v.clr[a - GX_VA_CLR0]);
        return;
    }
    const u32 step = componentBytes(f.type);
    float* out = a == GX_VA_POS ? v.pos : a == GX_VA_NRM ? v.nrm : v.tex[a - GX_VA_TEX0];
    const u32 kept = a == GX_VA_NRM ? 3 : components; // of a normal, binormal and tangent: the normal
    for (u32 i = 0; i < kept; ++i) out[i] = component(p + i * step, f.type, f.frac);
}

// A cursor over one list. It holds the state by reference and the error buffer by pointer, so both
// must outlive it, and run does not rewind the cursor.
class CDecoder {
public:
    CDecoder(const u8* list, u32 size, const GXState& state, char* error, size_t errorSize)
        : list(list), size(size), state(state), error(error), errorSize(errorSize) {}

    // Returns false so that a caller can report and leave in one statement. A message too long for
    // the buffer is cut short.
    bool fail(const char* format, ...) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error, errorSize, format, args);
        va_end(args);
        return false;
    }

    // The bytes [at, at + n) of the list, or null past its end.
    const u8* take(u32 n) {
        // Comparing with what remains avoids the wrap that at + n could suffer; at never exceeds
        // size, so the subtraction cannot go below zero.
        if (n > size - at) return nullptr;
        const u8* p = list + at;
        at += n;
        return p;
    }

    bool vertex(const GXDraw& draw, u32 index, GXVertex& v) {
        // Ascending attribute number is the order of the data in the list. With a direct GX_F32
        // XYZ position and an 8-bit index for colour 0, each vertex takes 12 + 1 = 13 list bytes.
        for (u32 a = 0; a < GX_VA_MAX_ATTR; ++a) {
            const GXAttrType kind = state.vtxDesc[a];
            if (kind == GX_NONE) continue;
            const GXAttr attr = static_cast<GXAttr>(a);
            const GXState::AttrFmt& f = state.vtxAttrFmt[draw.fmt][a];
            u32 components = 0, bytes = 0;
            if (!attributeShape(attr, f, &components, &bytes))
                return fail("attribute %u has no usable format in vertex format %u", a, draw.fmt);
            if (kind == GX_DIRECT) {
                const u8* p = take(bytes);
                if (!p)
                    return fail("vertex %u of a draw at list offset %u runs past the list's end", index,
                                start);
                store(v, attr, f, components, p);
                continue;
            }
            if (attr == GX_VA_PNMTXIDX) return fail("attribute %u cannot be indexed", a);
            const u8* ip = take(kind == GX_INDEX16 ? 2 : 1);
            if (!ip)
                return fail("vertex %u of a draw at list offset %u runs past the list's end", index, start);
            const u32 i = kind == GX_INDEX16 ? be16(ip) : ip[0];
            // The list holds only the index; the value lies at base + index * stride, so index 3
            // with stride 12 reads from byte 36. The range check below covers the attribute's own
            // bytes, not the whole stride, and comes before any of them is read.
            const GXState::Array& array = state.array[a];
            const auto* p = static_cast<const u8*>(array.base) + static_cast<uintptr_t>(i) * array.stride;
            if (!array.base || !host::gxInArena(p, bytes))
                return fail("vertex %u: index %u of attribute %u reads outside the arenas", index, i, a);
            store(v, attr, f, components, p);
        }
        return true;
    }

    // Appends to draws and stops at the first error. Draws completed before it stay in the vector;
    // the failing one is not added.
    bool run(host::HostVector<GXDraw>& draws, size_t& vertexBudget) {
        bool anyAttribute = false;
        for (GXAttrType t : state.vtxDesc) anyAttribute |= t != GX_NONE;
        while (at < size) {
            start = at;
            const u8 command = list[at++];
            if (command == 0) continue; // no operation, as the padding is
            // The upper five bits choose the primitive and the lower three the vertex format, so
            // 0x92 is triangles in format 2 and the format cannot exceed 7.
            if (!isPrimitive(command & 0xF8u))
                return fail("unknown command 0x%02x at list offset %u", command, start);
            const u8* countBytes = take(2);
            if (!countBytes) return fail("a draw at list offset %u has no vertex count", start);
            if (!anyAttribute) return fail("a draw at list offset %u with an empty vertex descriptor", start);
            GXDraw draw{};
            draw.type = static_cast<GXPrimitive>(command & 0xF8u);
            draw.fmt = static_cast<GXVtxFmt>(command & 7u);
            draw.count = be16(countBytes);
            for (u32 k = 0; k < draw.count; ++k) {
                GXVertex v{};
                if (!vertex(draw, k, v)) return false;
                // Vertices beyond the budget are still decoded, since that moves the cursor to the
                // next command and checks their data. They are just not kept, so draw.vertices can
                // hold fewer than draw.count. The budget is the caller's variable and carries over
                // from draw to draw.
                if (vertexBudget > 0) {
                    draw.vertices.push_back(v);
                    --vertexBudget;
                }
            }
            draws.push_back(std::move(draw));
        }
        return true;
    }

private:
    const u8* list;
    u32 size;
    u32 at = 0;
    u32 start = 0; // the offset of the command being read
    const GXState& state;
    char* error;
    size_t errorSize;
};

} // namespace

namespace host {

// True when the whole range lies within a single arena; a range may end exactly at the arena's
// end.
bool gxInArena(const void* p, u64 bytes) {
    // The arenas' sizes are fixed once they are mapped (the first call maps
    // them), so they are read once rather than under the arena lock each time.
    static const u64 mem1 = mem1Size();
    static const u64 mem2 = mem2Size();
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto inside = [&](uintptr_t base, u64 size) {
        // The tests run in this order so that neither subtraction wraps, and no end address is
        // computed that could overflow. In an arena of 0x100 bytes, offset 0xF0 leaves room for 16
        // bytes: 16 pass, 17 fail.
        return at >= base && at - base <= size && bytes <= size - (at - base);
    };
    return inside(kMem1Base, mem1) || inside(kMem2Base, mem2);
}

// The caller must ensure that nbytes are readable at list, as only indexed data is checked against
// the arenas here. On false, error holds the reason; on success it is left untouched.
bool gxDecodeDisplayList(const void* list, u32 nbytes, const GXState& state, HostVector<GXDraw>& draws,
                         size_t& vertexBudget, char* error, size_t errorSize) {
    CDecoder decoder(static_cast<const u8*>(list), nbytes, state, error, errorSize);
    return decoder.run(draws, vertexBudget);
}

} // namespace host
