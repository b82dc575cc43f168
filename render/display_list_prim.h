// Debug and overlay primitives queued into a display list: crosses, texts,
// boxes, gauges, axes, spheres, lines, circles, cylinders, cones and small
// meshes. A caller fills a record and hands it to CDisplayList::addPrim; the
// record's bytes are copied into the list's arena and drawn by its callback,
// 2-D kinds (0 to 5) by the 2-D pass, 3-D kinds (6 to 16) as translucent
// nodes. Every record is a plain struct whose first word is its kind; the
// byte counts below are what the queue copies (the records are laid out as
// the console's 32-bit ones).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/addr32.h"
#include "core/dirmat.h"

class CBitFont;
struct SDisplayListCallbackInfo;
struct SDisplayListCallbackInfo2D;

// The common head: every record starts with its kind (int). The families are
// empty bases, so a record keeps the plain layout its bytes are copied by.
struct CDisplayListPrim {
    // The kind word the record starts with.
    int32_t getKind() const;
};
struct CDisplayListPrim2D : CDisplayListPrim {};
struct CDisplayListPrim3D : CDisplayListPrim {};

// The poly flag a primitive draws with unless told otherwise.
constexpr int32_t kDisplayListPrimPolyFlag = 192;

struct CDisplayListPrim_X2D : CDisplayListPrim2D {
    static constexpr int kKind = 0;
    int32_t kind;
    int32_t x, y, size;
    uint32_t argb;
};

struct CDisplayListPrim_X3DPos : CDisplayListPrim2D {
    static constexpr int kKind = 1;
    int32_t kind;
    CVector position;
    int32_t size;
    uint32_t argb;
};

struct CDisplayListPrim_Text2D : CDisplayListPrim2D {
    static constexpr int kKind = 2;
    static constexpr int kTextSize = 232; // the record fills 256 bytes
    void setDefaults();
    int32_t kind;
    Ptr32<CBitFont> font;
    uint32_t argb;
    uint32_t argb2;
    int32_t x, y;
    char text[kTextSize];
};

struct CDisplayListPrim_Text3DPos : CDisplayListPrim2D {
    static constexpr int kKind = 3;
    static constexpr int kTextSize = 216; // 215 characters and the terminator
    void setDefaults();
    int32_t kind;
    Ptr32<CBitFont> font;
    uint32_t argb;
    uint32_t argb2;
    float xOffset, yOffset;
    uint8_t background;
    CVector position;
    char text[kTextSize];
};

struct CDisplayListPrim_BoxOutline2D : CDisplayListPrim2D {
    static constexpr int kKind = 4;
    void setDefaults();
    int32_t kind;
    int32_t left, top, right, bottom;
    uint32_t argb;
};

struct CDisplayListPrim_Gauge2D : CDisplayListPrim2D {
    static constexpr int kKind = 5;
    void setDefaults();
    int32_t kind;
    int32_t left, top, right, bottom;
    float value;
    uint32_t frameColor, backgroundColor, barColor;
    uint8_t vertical;
    float minimum, maximum;
};

struct CDisplayListPrim_Axis : CDisplayListPrim3D {
    static constexpr int kKind = 6;
    int32_t kind;
    float size;
    CVector pos;
    CMatrix orient;
    uint32_t argb;
    int32_t polyFlag;
};

struct CDisplayListPrim_ColoredAxis : CDisplayListPrim3D {
    static constexpr int kKind = 7;
    int32_t kind;
    float size;
    CVector pos;
    CMatrix orient;
    int32_t polyFlag;
};

struct CDisplayListPrim_Sphere : CDisplayListPrim3D {
    static constexpr int kKind = 8;
    void setDefaults();
    int32_t kind;
    float radius;
    uint32_t argb;
    CVector centre;
    int32_t segments;
    uint8_t unlit;
    int32_t polyFlag;
};

struct CDisplayListPrim_BoxSolid3D : CDisplayListPrim3D {
    static constexpr int kKind = 9;
    void setDefaults();
    int32_t kind;
    CVector minCorner, maxCorner;
    uint32_t argb;
    CVector pos;
    CMatrix orient;
    uint8_t unlit;
    int32_t polyFlag;
};

struct CDisplayListPrim_Cross3D : CDisplayListPrim3D {
    static constexpr int kKind = 10;
    int32_t kind;
    CVector centre;
    float size;
    uint32_t argb;
    int32_t polyFlag;
};

struct CDisplayListPrim_Line3D : CDisplayListPrim3D {
    static constexpr int kKind = 11;
    void setDefaults();
    int32_t kind;
    CVector start, end;
    uint32_t argb;
    int32_t polyFlag;
};

struct CDisplayListPrim_Circle3D : CDisplayListPrim3D {
    static constexpr int kKind = 12;
    int32_t kind;
    CVector axis;
    float radius;
    CVector centre;
    uint32_t argb;
    int32_t polyFlag;
    float step;
};

struct CDisplayListPrim_BoxCorners : CDisplayListPrim3D {
    static constexpr int kKind = 13;
    int32_t kind;
    CVector minCorner, maxCorner;
    CVector pos;
    CMatrix orient;
    uint32_t argb;
    int32_t polyFlag;
};

struct CDisplayListPrim_Cylinder : CDisplayListPrim3D {
    static constexpr int kKind = 14;
    void setDefaults();
    int32_t kind;
    CVector start, end;
    float radius;
    uint32_t argb;
    int32_t polyFlag;
    uint8_t unlit;
    int32_t segments;
    uint8_t startCap, endCap;
};

struct CDisplayListPrim_Cone : CDisplayListPrim3D {
    static constexpr int kKind = 15;
    int32_t kind;
    CVector start, end;
    float startRadius;
    uint32_t argb;
    int32_t polyFlag;
    uint8_t unlit;
    float endRadius;
    int32_t segments;
    uint8_t startCap, endCap;
};

// Up to 100 vertices and their polygons: each polygon's corner count, then its
// corner indices, in one list of 400 words.
struct CDisplayListPrim_SimpleMesh : CDisplayListPrim3D {
    static constexpr int kKind = 16;
    static constexpr int kMaxVertices = 100;
    static constexpr int kPolyListWords = 400;
    void setDefaults();
    int32_t kind;
    int32_t vertexCount;
    CVector vertices[kMaxVertices];
    int32_t polyCount;
    int32_t polyList[kPolyListWords];
    uint32_t argb;
    int32_t polyFlag;
    uint8_t filled; // kept as set; the callback draws the polygons either way
    uint8_t outline;
    uint32_t outlineColor;
};

// The bytes each kind queues (a text kind: its record up to the text, then
// the text and its terminator).
static_assert(sizeof(CDisplayListPrim_X2D) == 20);
static_assert(sizeof(CDisplayListPrim_X3DPos) == 24);
static_assert(offsetof(CDisplayListPrim_Text2D, text) + 1 == 25 && sizeof(CDisplayListPrim_Text2D) == 256);
static_assert(offsetof(CDisplayListPrim_Text3DPos, text) + 1 == 41 &&
              sizeof(CDisplayListPrim_Text3DPos) == 256);
static_assert(sizeof(CDisplayListPrim_BoxOutline2D) == 24);
static_assert(sizeof(CDisplayListPrim_Gauge2D) == 48);
static_assert(sizeof(CDisplayListPrim_Axis) == 64);
static_assert(sizeof(CDisplayListPrim_ColoredAxis) == 60);
static_assert(sizeof(CDisplayListPrim_Sphere) == 36);
static_assert(sizeof(CDisplayListPrim_BoxSolid3D) == 88);
static_assert(sizeof(CDisplayListPrim_Cross3D) == 28);
static_assert(sizeof(CDisplayListPrim_Line3D) == 36);
static_assert(sizeof(CDisplayListPrim_Circle3D) == 44);
static_assert(sizeof(CDisplayListPrim_BoxCorners) == 84);
static_assert(sizeof(CDisplayListPrim_Cylinder) == 52);
static_assert(sizeof(CDisplayListPrim_Cone) == 56);
static_assert(sizeof(CDisplayListPrim_SimpleMesh) == 2828);

// The bytes a record of its kind queues; 0 for a kind outside 0 .. 16.
int displayListPrimBytes(const CDisplayListPrim& prim);

// One callback per kind, each saving and restoring the constant colour and the
// poly flag around its drawing.
void CDisplayListPrim_X2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_X3DPos_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Text2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Text3DPos_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_BoxOutline2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Gauge2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Axis_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_ColoredAxis_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Sphere_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_BoxSolid3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cross3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Line3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Circle3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_BoxCorners_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cylinder_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cone_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_SimpleMesh_callback(SDisplayListCallbackInfo* info);
