// Vertex descriptors: every vertex layout the drawing layer knows, its size and
// where each component lies. The back end recognises a layout by the address
// of its descriptor, so descriptors are never copied.
#pragma once

#include <cstdint>

class CVertexDesc {
public:
    struct SComponent {
        int32_t offset; // -1 when the component is absent
        int32_t type;   // 1 to 10, by size (3 three floats, 9 an ARGB word, ...)
    };
    static constexpr int kSlots = 22;

    int32_t stride;
    uint32_t flags;   // one bit per kind of component present
    int32_t reserved; // always -1
    SComponent component[kSlots];
};
static_assert(sizeof(CVertexDesc) == 12 + 8 * CVertexDesc::kSlots);

constexpr int kVertexDescCount = 27;
extern const CVertexDesc vertexDescList[kVertexDescCount];
extern const CVertexDesc* const gVertexDescList;

extern const CVertexDesc* const kSVertexDesc;
extern const CVertexDesc* const kSD3DLVertexDesc;
extern const CVertexDesc* const kSBoneVertexDesc;
extern const CVertexDesc* const kSBoneVertexEditorDesc;
extern const CVertexDesc* const kSD3DTLVertexDesc;
extern const CVertexDesc* const kSVertexStencilDesc;
extern const CVertexDesc* const kSVertexBasisDesc;
extern const CVertexDesc* const kSVertexEditorDesc;

// The table is static data: nothing to build.
void initVertexDescs();
