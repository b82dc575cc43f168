// The debug primitives' records, their queueing into the display list and
// their drawing.

#include "render/display_list_prim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/box3d.h"
#include "core/qelheap.h"
#include "platform/gtfo.h"
#include "render/display_list.h"
#include "render/editor_tools.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"

// Puts debug primitives on the display list and draws them when a pass reaches their nodes. A
// caller fills a record, addPrim reads its kind and sends it to the 2-D or 3-D path, and
// displayListPrimBytes says how much of it goes into the per-frame arena. The node gets the
// callback that matches the kind, which later reads that arena copy back as the same record type
// and draws it. The kind numbers therefore have to agree between the size switch, the 2-D callback
// table and the 3-D switch.
int32_t CDisplayListPrim::getKind() const {
    int32_t kind;
    // The kind is read as the first four bytes of the object, so every record must keep it at
    // offset 0.
    std::memcpy(&kind, this, sizeof kind);
    return kind;
}

// --- defaults -------------------------------------------------------------------------

void CDisplayListPrim_Text2D::setDefaults() {
    font = CEditorTools::font();
    argb = 0xFFFFFFFFu;
    argb2 = 0;
    x = y = 0;
    // Only the first character is cleared: textBytes stops at the terminator, so the rest of the
    // buffer is not read.
    text[0] = 0;
}

void CDisplayListPrim_Text3DPos::setDefaults() {
    font = CEditorTools::font();
    argb = 0xFFFFFFFFu;
    argb2 = 0;
    xOffset = yOffset = 0.0f;
    background = 0;
    position = CVector(0, 0, 0);
    text[0] = 0;
}

void CDisplayListPrim_BoxOutline2D::setDefaults() {
    left = top = right = bottom = 0;
    argb = 0xFFFFFFFFu;
}

void CDisplayListPrim_Gauge2D::setDefaults() {
    left = top = right = bottom = 0;
    value = 0.0f;
    frameColor = 0xFFFFFFFFu;
    backgroundColor = 0xFF000000u;
    barColor = 0xFF00FF00u;
    vertical = 0;
    // With the range 0 to 1, value is the filled fraction until the caller sets other limits.
    minimum = 0.0f;
    maximum = 1.0f;
}

void CDisplayListPrim_Sphere::setDefaults() {
    radius = 1.0f;
    argb = 0xFFFFFFFFu;
    centre = CVector(0, 0, 0);
    segments = 0;
    unlit = 1;
    polyFlag = kDisplayListPrimPolyFlag;
}

void CDisplayListPrim_BoxSolid3D::setDefaults() {
    minCorner = maxCorner = CVector(0, 0, 0);
    argb = 0xFFFFFFFFu;
    pos = CVector(0, 0, 0);
    orient.identity();
    unlit = 1;
    polyFlag = kDisplayListPrimPolyFlag;
}

void CDisplayListPrim_Line3D::setDefaults() {
    start = end = CVector(0, 0, 0);
    argb = 0xFFFFFFFFu;
    polyFlag = kDisplayListPrimPolyFlag;
}

void CDisplayListPrim_Cylinder::setDefaults() {
    start = end = CVector(0, 0, 0);
    radius = 1.0f;
    argb = 0xFFFFFFFFu;
    polyFlag = kDisplayListPrimPolyFlag;
    unlit = 1;
    // Zero leaves the choice to segmentsOrTwelve, which draws with 12.
    segments = 0;
    startCap = endCap = 1;
}

void CDisplayListPrim_SimpleMesh::setDefaults() {
    vertexCount = 0;
    for (CVector& v : vertices) v = CVector(0, 0, 0);
    polyCount = 0;
    // A zero word reads as a polygon with no corners, so raising polyCount before the list is
    // filled adds no triangles.
    for (int32_t& w : polyList) w = 0;
    argb = 0xFFFFFFFFu;
    polyFlag = kDisplayListPrimPolyFlag;
    filled = 1;
    outline = 0;
    outlineColor = 0xFFFFFFFFu;
}

// --- sizes ------------------------------------------------------------------------------

namespace {

// The length of a record's text, within its buffer.
template <class Record>
int textBytes(const Record& r) {
    // Gives the bytes from the start of the record through the terminator, so the unused end of
    // the buffer takes no arena space: "abc" needs the text's offset plus 4. A member declared
    // after text would not be copied. The search stops one short of the buffer size, so even a
    // text without a terminator gives at most the full buffer.
    const size_t length = strnlen(r.text, Record::kTextSize - 1);
    return static_cast<int>(offsetof(Record, text) + length + 1);
}

// The triangles of a mesh's polygon list, or -1 when its vertex count, its
// corner counts or its indices run outside the record.
int simpleMeshTriangles(const CDisplayListPrim_SimpleMesh& mesh) {
    using Mesh = CDisplayListPrim_SimpleMesh;
    if (mesh.vertexCount < 0 || mesh.vertexCount > Mesh::kMaxVertices) return -1;
    if (mesh.polyCount < 0) return -1;
    // The list is a run of polygons, each a corner count followed by that many vertex indices.
    // With 5 vertices and 2 polygons, the words 4 0 1 2 3 3 0 2 4 move at to 5 and then 9, and
    // count 2 + 1 = 3 triangles.
    int at = 0, triangles = 0;
    for (int p = 0; p < mesh.polyCount; ++p) {
        // Each polygon takes at least its count word, so this also ends the loop early for a huge
        // polyCount.
        if (at >= Mesh::kPolyListWords) return -1;
        const int corners = mesh.polyList[at++];
        // Comparing with the words left, instead of adding corners to at, cannot overflow however
        // large the count is.
        if (corners < 0 || corners > Mesh::kPolyListWords - at) return -1;
        for (int c = 0; c < corners; ++c)
            if (mesh.polyList[at + c] < 0 || mesh.polyList[at + c] >= mesh.vertexCount) return -1;
        at += corners;
        // A polygon of n corners makes a fan of n - 2 triangles. Counts of 0, 1 and 2 are accepted
        // but fill nothing.
        if (corners >= 3) triangles += corners - 2;
    }
    return triangles;
}

// The cast is unchecked: it holds only because the callback was chosen by the kind of the record
// that was copied.
template <class Record>
const Record& record(const void* data) {
    return *static_cast<const Record*>(data);
}

} // namespace

// The number of bytes addPrim2D and addPrim3D have copied into the arena. The text kinds give only
// the part in use, the others the whole record, and an unknown kind gives 0.
int displayListPrimBytes(const CDisplayListPrim& prim) {
    switch (prim.getKind()) {
    case 0:
        return sizeof(CDisplayListPrim_X2D);
    case 1:
        return sizeof(CDisplayListPrim_X3DPos);
    case 2:
        return textBytes(static_cast<const CDisplayListPrim_Text2D&>(prim));
    case 3:
        return textBytes(static_cast<const CDisplayListPrim_Text3DPos&>(prim));
    case 4:
        return sizeof(CDisplayListPrim_BoxOutline2D);
    case 5:
        return sizeof(CDisplayListPrim_Gauge2D);
    case 6:
        return sizeof(CDisplayListPrim_Axis);
    case 7:
        return sizeof(CDisplayListPrim_ColoredAxis);
    case 8:
        return sizeof(CDisplayListPrim_Sphere);
    case 9:
        return sizeof(CDisplayListPrim_BoxSolid3D);
    case 10:
        return sizeof(CDisplayListPrim_Cross3D);
    case 11:
        return sizeof(CDisplayListPrim_Line3D);
    case 12:
        return sizeof(CDisplayListPrim_Circle3D);
    case 13:
        return sizeof(CDisplayListPrim_BoxCorners);
    case 14:
        return sizeof(CDisplayListPrim_Cylinder);
    case 15:
        return sizeof(CDisplayListPrim_Cone);
    case 16:
        return sizeof(CDisplayListPrim_SimpleMesh);
    default:
        return 0;
    }
}

// --- queueing -----------------------------------------------------------------------------

void* CDisplayList::addPrim(const CDisplayListPrim& prim) {
    // The result is a CDisplayListNode for kinds from 6 up and a CDisplayListNode2D below that, so
    // the caller must know the kind before casting it. Negative kinds take the 2-D path, which
    // turns them away.
    if (prim.getKind() >= 6) return addPrim3D(static_cast<const CDisplayListPrim3D&>(prim));
    return addPrim2D(static_cast<const CDisplayListPrim2D&>(prim));
}

CDisplayListNode2D* CDisplayList::addPrim2D(const CDisplayListPrim2D& prim) {
    // Indexed by kind, so the order must follow the kind numbers 0 to 5. Kinds 1 and 3 hold a
    // world position but are still 2-D drawings, placed on screen when they are drawn.
    static void (*const kCallbacks[6])(SDisplayListCallbackInfo2D*) = {
        CDisplayListPrim_X2D_callback,          CDisplayListPrim_X3DPos_callback,
        CDisplayListPrim_Text2D_callback,       CDisplayListPrim_Text3DPos_callback,
        CDisplayListPrim_BoxOutline2D_callback, CDisplayListPrim_Gauge2D_callback,
    };
    const int kind = prim.getKind();
    // Must come before the table is indexed.
    if (kind < 0 || kind > 5) return nullptr;
    const int bytes = displayListPrimBytes(prim);
    CDisplayListNode2D* node = addNode2D(kCallbacks[kind], bytes, &prim);
    // A text that filled its buffer still ends in the copy.
    if (node && (kind == 2 || kind == 3)) static_cast<char*>(node->userData)[bytes - 1] = 0;
    return node;
}

CDisplayListNode* CDisplayList::addPrim3D(const CDisplayListPrim3D& prim) {
    const int kind = prim.getKind();
    if (kind < 6 || kind > 16) return nullptr;
    // Kinds with their own placement push one transform below and the others push none, so the
    // depth is noted here and restored after queueing.
    const int depth = instanceDepth;
    CBoundingBox3D box;
    // Sets the box that holds both points, widened by r on each axis. For a = (1, 5, 0), b = (4,
    // 2, 0) and r = 1 it runs from (0, 1, -1) to (5, 6, 1).
    auto around = [&box](const CVector& a, const CVector& b, float r) {
        box.min = CVector(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r);
        box.max = CVector(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r);
    };
    // Each 3-D primitive is queued as translucent, whatever its alpha. The sphere and the solid
    // box take the unlit bit off again when their record asks for lighting.
    int flags = eDLTranslucent | eDLAllUnlit | eDLUnderwater | eDLCheapShadowCaster;
    void (*callback)(SDisplayListCallbackInfo*) = nullptr;
    switch (kind) {
    case 6: {
        const auto& p = static_cast<const CDisplayListPrim_Axis&>(prim);
        instance(p.pos, p.orient);
        around(CVector(0, 0, 0), CVector(p.size, p.size, p.size), 0.0f);
        callback = CDisplayListPrim_Axis_callback;
        break;
    }
    case 7: {
        const auto& p = static_cast<const CDisplayListPrim_ColoredAxis&>(prim);
        instance(p.pos, p.orient);
        around(CVector(0, 0, 0), CVector(p.size, p.size, p.size), 0.0f);
        callback = CDisplayListPrim_ColoredAxis_callback;
        break;
    }
    case 8: {
        const auto& p = static_cast<const CDisplayListPrim_Sphere&>(prim);
        // The callback hands drawSphere no centre, so the sphere's place comes from this
        // transform, and its box is built around the origin.
        translate(p.centre);
        around(CVector(0, 0, 0), CVector(0, 0, 0), p.radius);
        if (!p.unlit) flags &= ~eDLAllUnlit;
        callback = CDisplayListPrim_Sphere_callback;
        break;
    }
    case 9: {
        const auto& p = static_cast<const CDisplayListPrim_BoxSolid3D&>(prim);
        instance(p.pos, p.orient);
        // The corners are in the box's own space; the transform pushed above places and turns
        // them.
        box.min = p.minCorner, box.max = p.maxCorner;
        if (!p.unlit) flags &= ~eDLAllUnlit;
        callback = CDisplayListPrim_BoxSolid3D_callback;
        break;
    }
    case 10: {
        const auto& p = static_cast<const CDisplayListPrim_Cross3D&>(prim);
        // No transform is pushed for this kind: its centre is taken in whatever instance space the
        // caller has current. The line, circle, cylinder, cone and mesh work the same way.
        around(p.centre, p.centre, p.size);
        callback = CDisplayListPrim_Cross3D_callback;
        break;
    }
    case 11: {
        const auto& p = static_cast<const CDisplayListPrim_Line3D&>(prim);
        around(p.start, p.end, 0.0f);
        callback = CDisplayListPrim_Line3D_callback;
        break;
    }
    case 12: {
        const auto& p = static_cast<const CDisplayListPrim_Circle3D&>(prim);
        around(p.centre, p.centre, p.radius);
        callback = CDisplayListPrim_Circle3D_callback;
        break;
    }
    case 13: {
        const auto& p = static_cast<const CDisplayListPrim_BoxCorners&>(prim);
        instance(p.pos, p.orient);
        box.min = p.minCorner, box.max = p.maxCorner;
        callback = CDisplayListPrim_BoxCorners_callback;
        break;
    }
    case 14: {
        const auto& p = static_cast<const CDisplayListPrim_Cylinder&>(prim);
        around(p.start, p.end, p.radius);
        callback = CDisplayListPrim_Cylinder_callback;
        break;
    }
    case 15: {
        const auto& p = static_cast<const CDisplayListPrim_Cone&>(prim);
        // The larger radius pads both ends, so radii 0 and 2 give a box widened by 2 everywhere:
        // looser than the cone, but never cutting into it.
        around(p.start, p.end, std::max(p.startRadius, p.endRadius));
        callback = CDisplayListPrim_Cone_callback;
        break;
    }
    default: {
        const auto& p = static_cast<const CDisplayListPrim_SimpleMesh&>(prim);
        // Counts and indices come from the caller's record: a list that runs
        // outside it queues nothing.
        if (simpleMeshTriangles(p) < 0) return nullptr;
        // A mesh with no vertices still needs a valid box, so it gets a point at the origin. With
        // vertices, the box is emptied first so that this origin does not count as one of them.
        box.min = box.max = CVector(0, 0, 0);
        if (p.vertexCount > 0) {
            box.empty();
            for (int i = 0; i < p.vertexCount; ++i) box.add(p.vertices[i]);
        }
        callback = CDisplayListPrim_SimpleMesh_callback;
        break;
    }
    }
    // addNode tests and places the box under the current instance transform, so the pop has to
    // wait until after it. The pop runs for a rejected node too, and the caller's stack comes back
    // unchanged. The record is copied, so the caller may pass a local one.
    CDisplayListNode* node = addNode(box, callback, flags, displayListPrimBytes(prim), &prim);
    while (instanceDepth > depth) popInstance();
    return node;
}

// --- drawing ------------------------------------------------------------------------------

namespace {

// The constant colour and the poly flag put back after a primitive draws.
struct SPrimStates {
    // A callback declares this before it changes the colour or the poly flag; the destructors then
    // restore both, on early returns as well.
    CSaveARGB argb;
    CSavePolyType poly;
};

// For the text kinds the arena block is shorter than the Record type, so use it by reference and
// read text only up to its terminator. Copying a whole record out would read past the block.
template <class Record>
const Record& prim2D(SDisplayListCallbackInfo2D* info) {
    return record<Record>(info->node->userData);
}

template <class Record>
const Record& prim3D(SDisplayListCallbackInfo* info) {
    return record<Record>(info->node->userData);
}

// Fewer than three sides enclose nothing, so 0, 1, 2 and negative counts all become 12, while 3
// and up are kept.
int segmentsOrTwelve(int segments) {
    return segments < 3 ? 12 : segments;
}

} // namespace

void CDisplayListPrim_X2D_callback(SDisplayListCallbackInfo2D* info) {
    const auto& p = prim2D<CDisplayListPrim_X2D>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CEditorTools::drawAnX(p.x, p.y, p.size);
}

void CDisplayListPrim_X3DPos_callback(SDisplayListCallbackInfo2D* info) {
    const auto& p = prim2D<CDisplayListPrim_X3DPos>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CEditorTools::drawAnX3D(p.position, p.size);
}

void CDisplayListPrim_Text2D_callback(SDisplayListCallbackInfo2D* info) {
    const auto& p = prim2D<CDisplayListPrim_Text2D>(info);
    SPrimStates saved;
    // Without a font nothing is drawn.
    if (CBitFont* font = p.font.get())
        font->drawText(static_cast<float>(p.x), static_cast<float>(p.y), p.argb, p.argb2, p.text);
}

void CDisplayListPrim_Text3DPos_callback(SDisplayListCallbackInfo2D* info) {
    const auto& p = prim2D<CDisplayListPrim_Text3DPos>(info);
    SPrimStates saved;
    CBitFont* font = p.font.get();
    if (!font) return;
    const float at[3] = {p.position.x, p.position.y, p.position.z};
    STVertex screen;
    CMini3D::rotatePoint(at, &screen);
    if (screen.code) return; // clipped, behind the camera among them
    // The offsets are added after projection, so the label keeps the same distance on screen from
    // its point however far away that point is.
    const float x = screen.sx + p.xOffset, y = screen.sy + p.yOffset;
    if (p.background) {
        const float width = font->getTextWidth(p.text);
        const float height = static_cast<float>(font->tallestChar) * font->scale;
        CMini3D::setARGB(0xFF000000u);
        // Drawn before the text so that the text lies on top, with a margin of 5 on each side: a
        // text 40 wide at x = 100 gets a box from 95 to 145.
        CMini3D::boxFill(static_cast<int>(x - 5), static_cast<int>(y - 5), static_cast<int>(x + width + 5),
                         static_cast<int>(y + height + 5));
    }
    font->drawText(x, y, p.argb, p.argb2, p.text);
}

void CDisplayListPrim_BoxOutline2D_callback(SDisplayListCallbackInfo2D* info) {
    const auto& p = prim2D<CDisplayListPrim_BoxOutline2D>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CMini3D::boxOutline(p.left, p.top, p.right, p.bottom);
}

void CDisplayListPrim_Gauge2D_callback(SDisplayListCallbackInfo2D* info) {
    const auto& p = prim2D<CDisplayListPrim_Gauge2D>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.frameColor);
    CMini3D::boxOutline(p.left, p.top, p.right, p.bottom);
    // One pixel in from each edge, so the background and the bar leave the frame visible.
    const int left = p.left + 1, top = p.top + 1, right = p.right - 1, bottom = p.bottom - 1;
    CMini3D::setARGB(p.backgroundColor);
    CMini3D::boxFill(left, top, right, bottom);
    float f = (p.value - p.minimum) / (p.maximum - p.minimum);
    // Written as a negated test so that it also catches NaN, which 0 / 0 gives when value, minimum
    // and maximum are equal.
    if (!(f > 0.0f)) return; // below the minimum, or no range at all
    f = std::min(f, 1.0f);
    // Box ends are inclusive: the inside spans right - left + 1 pixels.
    const int span = p.vertical ? bottom - top + 1 : right - left + 1;
    // Rounds to the nearest whole pixel. With left = 10 and right = 111 the inside runs from 11 to
    // 110, a span of 100; f = 0.25 fills 25 pixels, 11 to 35, and f = 0.004 rounds to 0 and draws
    // no bar.
    const int filled = static_cast<int>(std::floor(f * static_cast<float>(span) + 0.5f));
    if (filled < 1) return;
    CMini3D::setARGB(p.barColor);
    // A vertical bar starts at the top edge and a horizontal one at the left.
    if (p.vertical)
        CMini3D::boxFill(left, top, right, top + filled - 1);
    else
        CMini3D::boxFill(left, top, left + filled - 1, bottom);
}

void CDisplayListPrim_Axis_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_Axis>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    CEditorTools::drawAxis(p.pos, p.orient, p.size);
}

void CDisplayListPrim_ColoredAxis_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_ColoredAxis>(info);
    SPrimStates saved;
    // No constant colour is set here, since drawColoredAxis is given none from the record.
    CMini3D::polyFlag = p.polyFlag;
    CEditorTools::drawColoredAxis(p.pos, p.orient, p.size);
}

void CDisplayListPrim_Sphere_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_Sphere>(info);
    SPrimStates saved;
    CSaveLightEnable lighting;
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    // Lighting is only ever switched off here. A lit sphere keeps the state the pass had set, and
    // the saver above puts that state back afterwards.
    if (p.unlit) CMini3D::setLightEnable(0);
    CEditorTools::drawSphere(p.radius, p.segments);
}

void CDisplayListPrim_BoxSolid3D_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_BoxSolid3D>(info);
    SPrimStates saved;
    CSaveLightEnable lighting;
    // The defaults go first, so that the colour, poly flag and lighting set after them are the
    // ones that hold for the draw.
    CMini3D::setDefaultMaterialStates();
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    if (p.unlit) CMini3D::setLightEnable(0);
    CEditorTools::drawBoxSolid(p.minCorner, p.maxCorner);
}

void CDisplayListPrim_Cross3D_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_Cross3D>(info);
    SPrimStates saved;
    CMini3D::polyFlag = p.polyFlag;
    // The colour travels as an argument here, not through setARGB as for most other kinds.
    CEditorTools::draw3DCross(p.centre, p.size, p.argb);
}

void CDisplayListPrim_Line3D_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_Line3D>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    CMini3D::line(p.start, p.end);
}

void CDisplayListPrim_Circle3D_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_Circle3D>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    CEditorTools::drawCircle(p.centre, p.axis, p.radius, p.step);
}

void CDisplayListPrim_BoxCorners_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_BoxCorners>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    CEditorTools::drawBoxCorners(p.minCorner, p.maxCorner);
}

void CDisplayListPrim_Cylinder_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_Cylinder>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    // The record stores unlit, while the call takes the opposite sense, hence the negation.
    CEditorTools::drawCylinder(p.start, p.end, p.radius, p.startCap != 0, p.endCap != 0,
                               segmentsOrTwelve(p.segments), !p.unlit);
}

void CDisplayListPrim_Cone_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_Cone>(info);
    SPrimStates saved;
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    CEditorTools::drawCone(p.start, p.end, p.startRadius, p.endRadius, p.startCap != 0, p.endCap != 0,
                           segmentsOrTwelve(p.segments), !p.unlit);
}

void CDisplayListPrim_SimpleMesh_callback(SDisplayListCallbackInfo* info) {
    const auto& p = prim3D<CDisplayListPrim_SimpleMesh>(info);
    // The count sizes the index buffer, and the check guarantees that the loops below stay inside
    // the polygon list and the vertex array.
    const int triangles = simpleMeshTriangles(p);
    if (triangles < 0) return;
    SPrimStates saved;
    // Both sizes are at least one element, so an empty mesh never asks for a block of zero bytes.
    auto* vertices =
        static_cast<SVertex*>(ourMalloc(std::max(1, p.vertexCount) * static_cast<int>(sizeof(SVertex))));
    auto* indices = static_cast<unsigned short*>(
        ourMalloc(std::max(1, triangles * 3) * static_cast<int>(sizeof(unsigned short))));
    if (!vertices || !indices) GTFO("CDisplayListPrim_SimpleMesh_callback - Out of memory");
    for (int i = 0; i < p.vertexCount; ++i)
        vertices[i] = {p.vertices[i].x, p.vertices[i].y, p.vertices[i].z, 0, 0, 0, 0.5f, 0.5f};
    int n = 0;
    // Here at stands on a polygon's count word and c on its first index. Corners 0 1 2 3 give the
    // triangles 0 1 2 and 0 2 3. The loop writes exactly triangles * 3 indices, because
    // simpleMeshTriangles counts by the same rule.
    for (int poly = 0, at = 0; poly < p.polyCount; ++poly) {
        const int corners = p.polyList[at];
        const int32_t* c = &p.polyList[at + 1];
        // A fan from the first corner.
        for (int k = 1; k + 1 < corners; ++k) {
            indices[n++] = static_cast<unsigned short>(c[0]);
            indices[n++] = static_cast<unsigned short>(c[k]);
            indices[n++] = static_cast<unsigned short>(c[k + 1]);
        }
        at += corners + 1;
    }
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    CMini3D::setARGB(p.argb);
    CMini3D::polyFlag = p.polyFlag;
    // A mesh whose polygons all have fewer than three corners has nothing to fill, but its outline
    // can still be drawn.
    if (triangles > 0) CMini3D::polyList(vertices, p.vertexCount, indices, triangles);
    if (p.outline) {
        // Walks the list again from the record itself, not from the two buffers. The modulo joins
        // the last corner to the first, and a polygon with no corners never reaches it, so there
        // is no division by zero.
        for (int poly = 0, at = 0; poly < p.polyCount; ++poly) {
            const int corners = p.polyList[at];
            const int32_t* c = &p.polyList[at + 1];
            for (int k = 0; k < corners; ++k)
                CEditorTools::drawLine(p.vertices[c[k]], p.vertices[c[(k + 1) % corners]], p.outlineColor);
            at += corners + 1;
        }
    }
    ourFree(vertices);
    ourFree(indices);
}
