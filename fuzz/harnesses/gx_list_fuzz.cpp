// Fuzz harness body and seeds of the sdk's display-list decoder.

#include "fuzz/harnesses/gx_list_fuzz.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "fuzz/harnesses/fuzz_seeds.h"
#include "sdk/host_gx.h"
#include "tools/formats/model_writers.h"

namespace testsupport {

namespace {

constexpr GXAttr kAttributes[kGXListFuzzAttributes] = {
    GX_VA_PNMTXIDX, GX_VA_POS,  GX_VA_NRM,  GX_VA_CLR0, GX_VA_CLR1, GX_VA_TEX0, GX_VA_TEX1,
    GX_VA_TEX2,     GX_VA_TEX3, GX_VA_TEX4, GX_VA_TEX5, GX_VA_TEX6, GX_VA_TEX7};

// Where an indexed attribute's array lies.
enum EArrayPlace { eInBlock = 0, eNowhere = 1, eOutsideArenas = 2 };

constexpr uint32_t kMaxStride = 63;
// The farthest a 16-bit index reaches at the largest stride, plus the widest
// value (a normal, binormal and tangent of floats).
constexpr size_t kBlockBytes = 65535u * kMaxStride + 64;
constexpr size_t kVertexBudget = 1024;

// Host memory the decoder must refuse to read.
alignas(8) uint8_t gOutsideTheArenas[64];

// One arena block for every run, allocated and cleared once: a run copies its
// array bytes in and clears them again, so runs do not see each other's data.
uint8_t* arrayBlock() {
    static uint8_t* block = [] {
        auto* b = new uint8_t[kBlockBytes];
        std::memset(b, 0, kBlockBytes);
        return b;
    }();
    return block;
}

bool isPrimitive(uint32_t type) {
    return type >= GX_QUADS && type <= GX_POINTS && type % 8 == 0 && type != 0x88;
}

} // namespace

int runGXListFuzzHarness(const uint8_t* data, size_t size) {
    if (size < static_cast<size_t>(kGXListFuzzHeaderBytes)) return 0;
    static host::GXState state; // large; only the descriptor, formats and arrays matter
    uint8_t* block = arrayBlock();
    bool strayArray = false; // an indexed attribute whose array is not in the block
    for (int i = 0; i < kGXListFuzzAttributes; ++i) {
        const uint8_t* h = data + 4 * i;
        const GXAttr a = kAttributes[i];
        const auto kind = static_cast<GXAttrType>(h[0] & 3);
        const int place = h[0] >> 2 & 3;
        state.vtxDesc[a] = kind;
        for (auto& formats : state.vtxAttrFmt)
            formats[a] = {static_cast<GXCompCnt>(h[1] & 3), static_cast<GXCompType>(h[1] >> 2 & 7), h[2]};
        const void* base = place == eNowhere ? nullptr : place == eOutsideArenas ? gOutsideTheArenas : block;
        state.array[a] = {base, static_cast<u8>(h[3] & kMaxStride)};
        strayArray |= kind >= GX_INDEX8 && base != block;
    }
    const uint8_t* rest = data + kGXListFuzzHeaderBytes;
    const size_t left = size - kGXListFuzzHeaderBytes;
    const size_t arrayBytes = std::min<size_t>(static_cast<size_t>(rest[-2] << 8 | rest[-1]), left);
    std::memcpy(block, rest, arrayBytes);

    host::HostVector<host::GXDraw> draws;
    size_t budget = kVertexBudget;
    char error[160];
    std::memset(error, 'x', sizeof error);
    const bool ok = host::gxDecodeDisplayList(rest + arrayBytes, static_cast<u32>(left - arrayBytes), state,
                                              draws, budget, error, sizeof error);
    std::memset(block, 0, arrayBytes);

    if (!ok && (!std::memchr(error, 0, sizeof error) || error[0] == 0)) return 1; // a failure says why
    size_t stored = 0;
    for (const host::GXDraw& d : draws) {
        if (!isPrimitive(d.type)) return 2;
        if (d.fmt >= GX_MAX_VTXFMT) return 3;
        if (d.vertices.size() > d.count) return 4;
        stored += d.vertices.size();
        // A vertex reads every attribute: one read through an array outside
        // the block should have failed the list.
        if (ok && d.count > 0 && strayArray) return 5;
    }
    // The vertices kept are the ones counted (a failed draw's own are
    // counted but dropped; the caller stops at the failure).
    return !ok || stored == kVertexBudget - budget ? 0 : 6;
}

namespace {

struct SeedAttribute {
    GXAttr attr;
    GXAttrType kind;
    int count;
    int type;
    int frac = 0;
    int stride = 0;
    EArrayPlace place = eInBlock;
};

// Bytes one vertex takes in the list for these attributes (as the decoder
// reads them; a seed may describe attributes it refuses, then this is a guess).
size_t vertexBytes(std::initializer_list<SeedAttribute> attributes) {
    size_t n = 0;
    for (const SeedAttribute& a : attributes) {
        if (a.kind == GX_INDEX8 || a.kind == GX_INDEX16) {
            n += a.kind == GX_INDEX16 ? 2 : 1;
            continue;
        }
        if (a.attr == GX_VA_PNMTXIDX) {
            n += 1;
        } else if (a.attr == GX_VA_CLR0 || a.attr == GX_VA_CLR1) {
            const int t = a.type;
            n += t == GX_RGB565 || t == GX_RGBA4 ? 2 : t == GX_RGB8 || t == GX_RGBA6 ? 3 : 4;
        } else {
            const size_t component = a.type <= int{GX_S8} ? 1 : a.type <= int{GX_S16} ? 2 : 4;
            const size_t components = a.attr == GX_VA_POS   ? (a.count ? 3 : 2)
                                      : a.attr == GX_VA_NRM ? (a.count ? 9 : 3)
                                                            : (a.count ? 2 : 1);
            n += component * components;
        }
    }
    return n;
}

// The header, the array bytes and the list: `draws` draws of `count` vertices
// each, the vertex bytes a repeating pattern, in the given format and primitive.
std::string seed(std::initializer_list<SeedAttribute> attributes, const std::string& array, uint16_t count,
                 uint8_t format, uint8_t primitive, int draws = 1) {
    std::string out(kGXListFuzzHeaderBytes, '\0');
    for (const SeedAttribute& a : attributes) {
        const int i = static_cast<int>(std::find(kAttributes, kAttributes + kGXListFuzzAttributes, a.attr) -
                                       kAttributes);
        out[static_cast<size_t>(4 * i)] = static_cast<char>(a.kind | a.place << 2);
        out[static_cast<size_t>(4 * i + 1)] = static_cast<char>(a.count | a.type << 2);
        out[static_cast<size_t>(4 * i + 2)] = static_cast<char>(a.frac);
        out[static_cast<size_t>(4 * i + 3)] = static_cast<char>(a.stride);
    }
    out[kGXListFuzzHeaderBytes - 2] = static_cast<char>(array.size() >> 8);
    out[kGXListFuzzHeaderBytes - 1] = static_cast<char>(array.size());
    out += array;
    std::string data(count * vertexBytes(attributes), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 5);
    for (int d = 0; d < draws; ++d) out += buildGXDisplayList(count, data, format, primitive);
    return out;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 29 + 3);
    return s;
}

} // namespace

std::vector<std::string> gxListSeedCorpus() {
    std::vector<std::string> files;
    // Direct floats and bytes in format 0, as a packet of floats draws.
    files.push_back(seed({{GX_VA_POS, GX_DIRECT, 1, GX_F32},
                          {GX_VA_NRM, GX_DIRECT, 0, GX_F32},
                          {GX_VA_CLR0, GX_DIRECT, 1, GX_RGBA8},
                          {GX_VA_TEX0, GX_DIRECT, 1, GX_F32}},
                         "", 3, 0, GX_TRIANGLES, 2));
    // Format 7 of a packet header: 8-bit indices into fixed-point arrays.
    files.push_back(seed({{GX_VA_POS, GX_INDEX8, 1, GX_S16, 9, 20},
                          {GX_VA_NRM, GX_INDEX8, 1, GX_S8, 6, 20},
                          {GX_VA_CLR0, GX_INDEX8, 1, GX_RGBA4, 0, 20},
                          {GX_VA_TEX0, GX_INDEX8, 1, GX_S16, 11, 20}},
                         pattern(3 * 20), 3, 7, GX_TRIANGLES));
    // 16-bit indices, unsigned types, one coordinate, strips.
    files.push_back(seed({{GX_VA_POS, GX_INDEX16, 1, GX_U8, 2, 9},
                          {GX_VA_CLR0, GX_INDEX16, 1, GX_RGBA6, 0, 9},
                          {GX_VA_CLR1, GX_INDEX16, 0, GX_RGB565, 0, 9},
                          {GX_VA_TEX7, GX_DIRECT, 0, GX_U16, 15}},
                         pattern(4 * 9), 4, 3, GX_TRIANGLESTRIP));
    // Each colour format, direct.
    for (int type = GX_RGB565; type <= int{GX_RGBA8}; ++type)
        files.push_back(seed({{GX_VA_CLR1, GX_DIRECT, 1, type}}, "", 2, 1, GX_POINTS));
    // A matrix index, then two-component signed-byte positions, as quads and lines.
    files.push_back(
        seed({{GX_VA_PNMTXIDX, GX_DIRECT, 0, 0}, {GX_VA_POS, GX_DIRECT, 0, GX_S8, 3}}, "", 4, 2, GX_QUADS));
    files.push_back(seed({{GX_VA_POS, GX_DIRECT, 1, GX_S16, 4}}, "", 5, 6, GX_LINESTRIP));
    // Arrays the decoder must refuse to read: none, and host memory.
    files.push_back(
        seed({{GX_VA_POS, GX_INDEX8, 1, GX_F32, 0, 12, eNowhere}}, pattern(12), 1, 0, GX_TRIANGLEFAN));
    files.push_back(
        seed({{GX_VA_POS, GX_INDEX16, 1, GX_F32, 0, 12, eOutsideArenas}}, pattern(12), 1, 0, GX_LINES));
    // A matrix index cannot be indexed; a type no position has; no attribute at all.
    files.push_back(
        seed({{GX_VA_PNMTXIDX, GX_INDEX8, 0, 0}, {GX_VA_POS, GX_DIRECT, 1, GX_F32}}, "", 1, 0, GX_TRIANGLES));
    files.push_back(seed({{GX_VA_POS, GX_DIRECT, 1, 6}}, "", 1, 0, GX_TRIANGLES));
    files.push_back(seed({}, "", 1, 0, GX_TRIANGLES));
    // An unknown command after a good draw.
    std::string unknown = seed({{GX_VA_POS, GX_DIRECT, 1, GX_F32}}, "", 1, 0, GX_TRIANGLES);
    unknown += '\x13';
    files.push_back(unknown);
    return withDamage(files);
}

void writeGXListSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "gx_list", gxListSeedCorpus());
}

} // namespace testsupport
