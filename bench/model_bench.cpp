// Pre-built geometry: the skinned vertex transform against a plain float blend
// of the same records decoded beforehand; the display list's node build and
// trivial reject against a plain loop doing the same corner tests and copies;
// the ".smb" reader against a plain read of the same bytes from the same
// kind of stream.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"
#include "tools/formats/model_writers.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

// --- skinned transform ---------------------------------------------------------------------

constexpr int kSkinnedVertices = 4095; // a full skinned packet, 1365 triangles

// Builds vertices that each hang on two neighbouring bones with weights 0.75 and 0.25, which sum
// to 1. The indices simply count up, so every three vertices form a triangle and none is shared.
// The engine's mesh and the plain blend both take their records from here, which keeps their work
// the same.
SkinnedBlockDesc twoBoneSkin() {
    SkinnedBlockDesc d;
    d.indexKind = 2;
    for (int v = 0; v < kSkinnedVertices; ++v) {
        const float x = static_cast<float>(v % 64) * 0.25f, y = static_cast<float>(v / 64) * 0.25f;
        // The first bone runs from 0 to 6 and the second is one higher, so bones 0 to 7 must have
        // matrices: vertex 13 uses bones 6 and 7.
        const uint8_t bone = static_cast<uint8_t>(v % 7);
        SkinnedVertex s;
        s.bones = {{{x, y, 0.5f}, 0.75f, bone}, {{x, y, -0.5f}, 0.25f, static_cast<uint8_t>(bone + 1)}};
        s.normal[0] = 0, s.normal[1] = 0.6f, s.normal[2] = 0.8f;
        s.texCoord[0] = x / 16, s.texCoord[1] = y / 16;
        d.vertices.push_back(s);
        d.indices.push_back(v);
    }
    return d;
}

// Writes the skin out as mesh bytes and reads them back through the engine's own loader. Header
// and data lie one after the other in a single stream, so the header must be read first. If either
// step fails the result is null and the error text is dropped, so the caller has to test the
// pointer.
std::unique_ptr<CMesh> loadSkinnedMesh() {
    MeshDesc d;
    d.vertexType = CRenderPacket::kVertexTypeSkinned;
    d.vertexCount = kSkinnedVertices;
    d.triangleCount = kSkinnedVertices / 3;
    d.data = buildSkinnedBlock(twoBoneSkin());
    const std::string bytes = buildMeshHeader(d) + buildMeshData(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    auto mesh = std::make_unique<CMesh>();
    DynamicString error;
    if (!mesh->loadHeaderChecked(in, error) || !mesh->loadDataChecked(in, error)) return nullptr;
    return mesh;
}

// Fills every bone slot with a rotation about z and a translation held in the fourth column. Bone
// 2, for example, turns by 0.2 radians and moves by (1, 1, -0.5). With no scale in the matrices,
// normals can go through the same 3 x 3 part as positions.
void setBones() {
    for (int b = 0; b < CMini3D::kMaxBones; ++b) {
        const float a = 0.1f * static_cast<float>(b), c = std::cos(a), s = std::sin(a);
        CMini3D::theBoneList[b] = {{{c, -s, 0, 0.5f * b}, {s, c, 0, 1}, {0, 0, 1, -0.25f * b}}};
    }
    CMini3D::theBoneCount = CMini3D::kMaxBones;
}

// Empties the skeletal cache between iterations, so that the next draw of the same mesh and bones
// finds no stored result and has to blend again. The block is freed before its entry is cleared,
// since the entry holds the pointer to it.
void releaseSkeletalCache() {
    for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block) {
            skeletalHeap.freeMemory(toAddr32(e.block));
            e = SSkeletalRenderCacheEntry{};
        }
    currentFramesLoad = 0;
}

// One skinned draw through the cache: every vertex blended, stored
// big-endian, and the display list called.
void BM_skinnedTransform(benchmark::State& state) {
    const auto mesh = loadSkinnedMesh();
    if (!mesh) {
        state.SkipWithError("skinned mesh did not load");
        return;
    }
    setBones();
    CMini3D::boneCacheID = 1;
    int drawn = 0;
    for (auto _ : state) {
        // The sum equals the iteration count when each draw returns 1, which is what the check
        // after the loop relies on.
        drawn += APIDLLpolyListGCBoneVertex(mesh->data, mesh->vertexCount, nullptr, mesh->triangleCount,
                                            CMini3D::theBoneList, CMini3D::theBoneCount, 0);
        // Freeing the cache and clearing the recorded draws are upkeep of the benchmark, so they
        // stay out of the measured time.
        state.PauseTiming();
        releaseSkeletalCache();
        host::gxClearRecords();
        state.ResumeTiming();
    }
    // Put back to 0 so that the id used here does not carry over into whatever runs next.
    CMini3D::boneCacheID = 0;
    if (drawn != state.iterations()) state.SkipWithError("a skinned draw was refused");
    state.SetItemsProcessed(state.iterations() * kSkinnedVertices);
}
BENCHMARK(BM_skinnedTransform);

// The reference: the same records decoded beforehand into floats, blended by
// the same bones into the same float output.
struct SDecodedRecord {
    // How many of the two slots in the arrays below are in use; the blend loop stops there.
    int count;
    float position[2][3];
    float weight[2];
    int bone[2];
    // One normal serves both bones, unlike the position, which is stored once per bone.
    float normal[3];
    float texCoord[2];
};

// Unpacks the records before the timer starts, so the loop measures the blend and the float stores
// alone.
void BM_plainFloatBlend(benchmark::State& state) {
    std::vector<SDecodedRecord> records;
    for (const SkinnedVertex& v : twoBoneSkin().vertices) {
        SDecodedRecord r{};
        r.count = 2;
        for (int b = 0; b < 2; ++b) {
            for (int i = 0; i < 3; ++i) r.position[b][i] = v.bones[b].position[i];
            r.weight[b] = v.bones[b].weight;
            r.bone[b] = v.bones[b].bone;
        }
        for (int i = 0; i < 3; ++i) r.normal[i] = v.normal[i];
        r.texCoord[0] = v.texCoord[0], r.texCoord[1] = v.texCoord[1];
        records.push_back(r);
    }
    setBones();
    // Eight floats per vertex: three for position, three for the normal and two for the texture
    // coordinates.
    std::vector<float> out(records.size() * 8);
    for (auto _ : state) {
        float* o = out.data();
        for (const SDecodedRecord& r : records) {
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            for (int b = 0; b < r.count; ++b) {
                const float(&m)[3][4] = CMini3D::theBoneList[r.bone[b]].m;
                const float w = r.weight[b];
                for (int i = 0; i < 3; ++i) {
                    // Vertex 0 shows the sum: bone 0 takes (0, 0, 0.5) to (0, 1, 0.5), and bone 1
                    // takes (0, 0, -0.5) to (0.5, 1, -0.75). Weighted by 0.75 and 0.25 they add up
                    // to (0.125, 1, 0.1875).
                    p[i] += w * (m[i][0] * r.position[b][0] + m[i][1] * r.position[b][1] +
                                 m[i][2] * r.position[b][2] + m[i][3]);
                    // A normal is a direction, so the translation column is left out. The blended
                    // result is not brought back to unit length.
                    n[i] += w * (m[i][0] * r.normal[0] + m[i][1] * r.normal[1] + m[i][2] * r.normal[2]);
                }
            }
            o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = n[0], o[4] = n[1], o[5] = n[2];
            o[6] = r.texCoord[0], o[7] = r.texCoord[1];
            o += 8;
        }
        // Makes the compiler treat the output as read, so that it cannot drop the stores.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSkinnedVertices);
}
BENCHMARK(BM_plainFloatBlend);

// --- display-list build and rejection ---------------------------------------------------------

constexpr int kNodes = 2000;

CBoundingBox3D boxOf(const CVector& min, const CVector& max) {
    CBoundingBox3D b;
    b.min = min, b.max = max;
    return b;
}

// Boxes along x from -1000 to 1000; the visible volume keeps those above 0.
std::vector<CBoundingBox3D> nodeBoxes() {
    std::vector<CBoundingBox3D> boxes;
    // Each box is 0.5 wide and starts a whole unit after the one before, so neighbours never
    // touch.
    for (int i = 0; i < kNodes; ++i) {
        const float x = static_cast<float>(i - kNodes / 2);
        boxes.push_back(boxOf(CVector(x, -1, -1), CVector(x + 0.5f, 1, 1)));
    }
    return boxes;
}

// Fills the callback argument of addNode. The benchmark resets the list without drawing it, so
// there is nothing for it to do.
void noCallback(SDisplayListCallbackInfo*) {}

// Times the queueing of all the boxes under one instance transform, and checks afterwards that
// exactly half were kept.
void BM_displayListBuild(benchmark::State& state) {
    const std::vector<CBoundingBox3D> boxes = nodeBoxes();
    auto list = std::make_unique<CDisplayList>();
    CMatrix identity;
    identity.identity();
    size_t kept = 0;
    for (auto _ : state) {
        list->visibleVolume.setToBox(boxOf(CVector(0, -10, -10), CVector(2000, 10, 10)));
        // The shift keeps the boxes clear of the volume's edge at x = 0: box 999 moves to -0.75 to
        // -0.25 and is rejected, box 1000 moves to 0.25 to 0.75 and is kept. That leaves 1,000 of
        // the 2,000.
        list->instance(CVector(0.25f, 0, 0), identity);
        // A node is queued when the trivial reject leaves it a drawing bit.
        for (const CBoundingBox3D& b : boxes) list->addNode(b, noCallback, eDLOpaque, 0, nullptr);
        // Undoes the instance call above, so that each iteration begins with the same transform
        // stack.
        list->popInstance();
        state.PauseTiming();
        // The count has to be taken before the reset empties the list.
        kept += static_cast<size_t>(list->nodeCount);
        list->reset();
        state.ResumeTiming();
    }
    if (kept != static_cast<size_t>(state.iterations()) * (kNodes / 2)) state.SkipWithError("nodes lost");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_displayListBuild);

// The reference: the same eight corners moved by the same translation, the same
// three-slab test, and the kept boxes' centres, half sizes and radii written
// into a plain array.
struct SPlainNode {
    CVector position;
    CVector centre;
    CVector halfSize;
    float radius;
    int flags;
};

// Uses the same bounds and shift as the display-list benchmark, so the same 1,000 boxes must
// survive. The node array has room for every box, so the running index cannot pass its end.
void BM_plainCornerTest(benchmark::State& state) {
    const std::vector<CBoundingBox3D> boxes = nodeBoxes();
    std::vector<SPlainNode> nodes(kNodes);
    const float lo[3] = {0, -10, -10}, hi[3] = {2000, 10, 10};
    const CVector move(0.25f, 0, 0);
    size_t kept = 0;
    for (auto _ : state) {
        int n = 0;
        for (const CBoundingBox3D& b : boxes) {
            bool rejected = false;
            // A box is rejected when all eight corners lie on the same outer side of one axis; a
            // box that straddles a bound is kept. A corner exactly on a bound counts as outside.
            // Box 999 has its corners at x = -0.75 and -0.25, so below reaches 8 on the first axis
            // and the other two are skipped.
            for (int axis = 0; axis < 3 && !rejected; ++axis) {
                int above = 0, below = 0;
                for (int c = 0; c < 8; ++c) {
                    // The three low bits of c choose min or max for x, y and z, so 0 to 7 covers
                    // each corner once.
                    const CVector p((c & 1 ? b.max.x : b.min.x) + move.x,
                                    (c & 2 ? b.max.y : b.min.y) + move.y,
                                    (c & 4 ? b.max.z : b.min.z) + move.z);
                    const float v = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
                    above += v >= hi[axis], below += v <= lo[axis];
                }
                rejected = above == 8 || below == 8;
            }
            if (rejected) continue;
            const CVector half = (b.max - b.min) * 0.5f;
            nodes[static_cast<size_t>(n++)] = {move, b.center() + move, half, half.length(), eDLOpaque};
        }
        benchmark::DoNotOptimize(nodes.data());
        kept += static_cast<size_t>(n);
    }
    if (kept != static_cast<size_t>(state.iterations()) * (kNodes / 2)) state.SkipWithError("nodes lost");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_plainCornerTest);

// --- model load -------------------------------------------------------------------------------

std::string benchModel() {
    // Gives 32 render parts, each with its own mesh data, beside a single material. Both load
    // benchmarks call this, so they read identical bytes.
    SmbModel m;
    m.materials.push_back({{}, MtbMaterial{}});
    for (int p = 0; p < 32; ++p) {
        SmbRenderPart part;
        part.name = "part" + std::to_string(p);
        part.mesh.data = buildPacketDataBlock(16384);
        m.renderParts.push_back(part);
    }
    return buildSmb(m);
}

void BM_modelLoad(benchmark::State& state) {
    const std::string bytes = benchModel();
    int loaded = 0;
    for (auto _ : state) {
        // A new stream starts again at the first byte, and a new model means nothing is left over
        // from the previous load. The model's destruction falls inside the timed loop as well.
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        CModel model;
        DynamicString error;
        // The header must load before the data, and the data is not attempted if the header fails.
        // A full success adds 1.
        loaded += model.loadHeader(in, error) && model.loadDataChecked(in, error);
    }
    if (loaded != state.iterations()) state.SkipWithError("the model did not load");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_modelLoad);

// The reference: the same bytes read from the same kind of stream into one
// buffer of their size, allocated in the same heap.
void BM_plainStreamRead(benchmark::State& state) {
    const std::string bytes = benchModel();
    for (auto _ : state) {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        // Plain new leaves the bytes unset, so no time goes into zeroing a buffer that the read
        // then fills. Allocation and release are both timed, as they are for the model.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
        in.read(copy.get(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_plainStreamRead);

// The renderer must be up before the benchmarks run, and failing to start it ends the program with
// 1. The ratios come after the run because they are worked out from its timings, and the names
// passed to them must match the registered benchmark names.
int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!benchsupport::startRenderer()) return 1;
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("skinned transform of 4,095 two-bone vertices through the cache (engine) / a plain "
                        "float blend of the same records decoded beforehand (reference)",
                        "BM_skinnedTransform", "BM_plainFloatBlend");
    reporter.printRatio("display-list build of 2,000 nodes, half rejected (engine) / the same corner tests "
                        "and copies in a plain loop (reference)",
                        "BM_displayListBuild", "BM_plainCornerTest");
    reporter.printRatio(
        "\".smb\" load of 32 render parts (engine) / a plain read of the same bytes (reference)",
        "BM_modelLoad", "BM_plainStreamRead");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
