// The table of vertex descriptors.

#include "render/vertex_desc.h"

namespace {
// Fills a slot that a layout lacks. The offset has to be -1 because 0 is a real offset: every row
// below has some component starting at byte 0. Type 0 lies outside the used range of 1 to 10.
constexpr CVertexDesc::SComponent kNo = {-1, 0};
} // namespace

// The flags of a row must agree with its filled slots. Slot 0 goes with bit 0, 1 or 2, slots 1 to
// 4 with bits 3 to 6, slots 5 and 8 together with bit 7, slot 11 with bit 11, slot 12 with bit 10,
// and slots 19 to 21 together with bit 17. Row 9 has 0xC99, which is bits 0, 3, 4, 7, 10 and 11,
// and so fills slots 0, 1, 2, 5, 8, 11 and 12.
const CVertexDesc vertexDescList[kVertexDescCount] = {
    {32, 0x19, -1, {{0, 3}, {12, 3}, {24, 2}, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,
                    kNo,    kNo,     kNo,     kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}}, // 0 kSVertexDesc
    {32, 0x811, -1, {{0, 3},  kNo, {24, 2}, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,
                     {16, 9}, kNo, kNo,     kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}}, // 1 kSD3DLVertexDesc
    {92, 0x1C09A, -1, {{4, 3},  {32, 3}, {52, 2}, kNo, kNo, {60, 3}, kNo, kNo,
                       {72, 3}, kNo,     kNo,     kNo, kNo, kNo,     kNo, {0, 7},
                       {44, 8}, {16, 4}, {84, 2}, kNo, kNo, kNo}}, // 2 kSBoneVertexDesc
    {108, 0x1C0FA, -1, {{4, 3},  {16, 3}, {28, 2},  {36, 2}, {44, 2}, {52, 3}, kNo, kNo,
                        {64, 3}, kNo,     kNo,      kNo,     kNo,     kNo,     kNo, {0, 7},
                        {76, 8}, {84, 4}, {100, 2}, kNo,     kNo,     kNo}}, // 3 kSBoneVertexEditorDesc
    {32, 0x814, -1, {{0, 4},  kNo, {24, 2}, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,
                     {16, 9}, kNo, kNo,     kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}}, // 4 kSD3DTLVertexDesc
    {12, 0x1, -1, {{0, 3}, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,
                   kNo,    kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}}, // 5 kSVertexStencilDesc
    {68,
     0xC99,
     -1,
     {{0, 3},  {12, 3}, {24, 2}, kNo, kNo, {32, 3}, kNo, kNo, {44, 3}, kNo, kNo,
      {64, 9}, {56, 2}, kNo,     kNo, kNo, kNo,     kNo, kNo, kNo,     kNo, kNo}}, // 6 kSVertexBasisDesc
    {148, 0x20FF9, -1, {{0, 3},  {12, 3}, {24, 2},  {32, 2},  {40, 2},  {48, 3}, {72, 3}, {96, 3},
                        {60, 3}, {84, 3}, {108, 3}, {128, 9}, {120, 2}, kNo,     kNo,     kNo,
                        kNo,     kNo,     kNo,      {132, 9}, {136, 9}, {140, 9}}}, // 7 kSVertexEditorDesc
    {4, 0x2000, -1, {kNo, kNo, kNo, kNo,    kNo, kNo, kNo, kNo, kNo, kNo, kNo,
                     kNo, kNo, kNo, {0, 1}, kNo, kNo, kNo, kNo, kNo, kNo, kNo}}, // 8
    {36, 0xC99, -1, {{0, 3},  {12, 10}, {16, 5}, kNo, kNo, {20, 10}, kNo, kNo, {24, 10}, kNo, kNo,
                     {32, 9}, {28, 5},  kNo,     kNo, kNo, kNo,      kNo, kNo, kNo,      kNo, kNo}}, // 9
    {40, 0xCB9, -1, {{0, 3},  {12, 10}, {16, 5}, {20, 5}, kNo, {24, 10}, kNo, kNo, {28, 10}, kNo, kNo,
                     {36, 9}, {32, 5},  kNo,     kNo,     kNo, kNo,      kNo, kNo, kNo,      kNo, kNo}}, // 10
    {44, 0xCF9, -1, {{0, 3},   {12, 10}, {16, 5}, {20, 5}, {24, 5}, {28, 10}, kNo, kNo,
                     {32, 10}, kNo,      kNo,     {40, 9}, {36, 5}, kNo,      kNo, kNo,
                     kNo,      kNo,      kNo,     kNo,     kNo,     kNo}}, // 11
    {44, 0x20899, -1, {{0, 3},   {12, 10}, {16, 5}, kNo,     kNo,     {20, 10}, kNo, kNo,
                       {24, 10}, kNo,      kNo,     {28, 9}, kNo,     kNo,      kNo, kNo,
                       kNo,      kNo,      kNo,     {32, 9}, {36, 9}, {40, 9}}}, // 12
    {48, 0x208B9, -1, {{0, 3},   {12, 10}, {16, 5}, {20, 5}, kNo,     {24, 10}, kNo, kNo,
                       {28, 10}, kNo,      kNo,     {32, 9}, kNo,     kNo,      kNo, kNo,
                       kNo,      kNo,      kNo,     {36, 9}, {40, 9}, {44, 9}}}, // 13
    {52, 0x208F9, -1, {{0, 3},   {12, 10}, {16, 5}, {20, 5}, {24, 5}, {28, 10}, kNo, kNo,
                       {32, 10}, kNo,      kNo,     {36, 9}, kNo,     kNo,      kNo, kNo,
                       kNo,      kNo,      kNo,     {40, 9}, {44, 9}, {48, 9}}}, // 14
    {44, 0xC09A, -1, {{0, 3}, {12, 10}, {16, 5}, kNo, kNo, {20, 10}, kNo,     kNo, {24, 10}, kNo, kNo,
                      kNo,    kNo,      kNo,     kNo, kNo, {28, 8},  {36, 6}, kNo, kNo,      kNo, kNo}}, // 15
    {48, 0xC0BA, -1, {{0, 3},   {12, 10}, {16, 5}, {20, 5}, kNo, {24, 10}, kNo, kNo,
                      {28, 10}, kNo,      kNo,     kNo,     kNo, kNo,      kNo, kNo,
                      {32, 8},  {40, 6},  kNo,     kNo,     kNo, kNo}}, // 16
    {52, 0xC0FA, -1, {{0, 3},   {12, 10}, {16, 5}, {20, 5}, {24, 5}, {28, 10}, kNo, kNo,
                      {32, 10}, kNo,      kNo,     kNo,     kNo,     kNo,      kNo, kNo,
                      {36, 8},  {44, 6},  kNo,     kNo,     kNo,     kNo}}, // 17
    {60, 0xC99, -1, {{0, 3},  {12, 3}, {24, 5}, kNo, kNo, {28, 3}, kNo, kNo, {40, 3}, kNo, kNo,
                     {56, 9}, {52, 5}, kNo,     kNo, kNo, kNo,     kNo, kNo, kNo,     kNo, kNo}}, // 18
    {64, 0xCB9, -1, {{0, 3},  {12, 3}, {24, 5}, {28, 5}, kNo, {32, 3}, kNo, kNo, {44, 3}, kNo, kNo,
                     {60, 9}, {56, 5}, kNo,     kNo,     kNo, kNo,     kNo, kNo, kNo,     kNo, kNo}}, // 19
    {68, 0xCF9, -1, {{0, 3},  {12, 3}, {24, 5}, {28, 5}, {32, 5}, {36, 3}, kNo, kNo,
                     {48, 3}, kNo,     kNo,     {64, 9}, {60, 5}, kNo,     kNo, kNo,
                     kNo,     kNo,     kNo,     kNo,     kNo,     kNo}}, // 20
    {68, 0x20899, -1, {{0, 3},  {12, 3}, {24, 5}, kNo,     kNo,     {28, 3}, kNo, kNo,
                       {40, 3}, kNo,     kNo,     {52, 9}, kNo,     kNo,     kNo, kNo,
                       kNo,     kNo,     kNo,     {56, 9}, {60, 9}, {64, 9}}}, // 21
    {72, 0x208B9, -1, {{0, 3},  {12, 3}, {24, 5}, {28, 5}, kNo,     {32, 3}, kNo, kNo,
                       {44, 3}, kNo,     kNo,     {56, 9}, kNo,     kNo,     kNo, kNo,
                       kNo,     kNo,     kNo,     {60, 9}, {64, 9}, {68, 9}}}, // 22
    {76, 0x208F9, -1, {{0, 3},  {12, 3}, {24, 5}, {28, 5}, {32, 5}, {36, 3}, kNo, kNo,
                       {48, 3}, kNo,     kNo,     {60, 9}, kNo,     kNo,     kNo, kNo,
                       kNo,     kNo,     kNo,     {64, 9}, {68, 9}, {72, 9}}}, // 23
    {72, 0xC09A, -1, {{0, 3}, {12, 3}, {24, 5}, kNo, kNo, {32, 3}, kNo,     kNo, {44, 3}, kNo, kNo,
                      kNo,    kNo,     kNo,     kNo, kNo, {56, 8}, {64, 6}, kNo, kNo,     kNo, kNo}}, // 24
    {76, 0xC0BA, -1, {{0, 3}, {12, 3}, {24, 5}, {28, 5}, kNo,     {36, 3}, kNo, kNo, {48, 3}, kNo, kNo, kNo,
                      kNo,    kNo,     kNo,     kNo,     {60, 8}, {68, 6}, kNo, kNo, kNo,     kNo}}, // 25
    {80, 0xC0FA, -1, {{0, 3}, {12, 3}, {24, 5}, {28, 5}, {32, 5}, {40, 3}, kNo, kNo, {52, 3}, kNo, kNo, kNo,
                      kNo,    kNo,     kNo,     kNo,     {64, 8}, {72, 6}, kNo, kNo, kNo,     kNo}}, // 26
};

// Row order matters to code that indexes through this pointer, and the named pointers below rely
// on it too. Rows 18 to 26 have the flags and filled slots of rows 9 to 17 in the same order, with
// type 3 (12 bytes) where those use type 10 (4 bytes). Row 9 thus takes 36 bytes and row 18 takes
// 60.
const CVertexDesc* const gVertexDescList = vertexDescList;

// Packed without gaps: 12 + 12 + 8 bytes make the stride of 32.
const CVertexDesc* const kSVertexDesc = &vertexDescList[0];
// Bytes 12 to 15 and 20 to 23 belong to no component. Slot 2 therefore stays at byte 24 and the
// stride at 32, as in row 0.
const CVertexDesc* const kSD3DLVertexDesc = &vertexDescList[1];
// Slot 15 takes the first four bytes, so slot 0 starts at 4, and its flag is bit 1 instead of bit
// 0. Offsets do not follow slot order here: slot 17 lies at 16, ahead of slot 1 at 32.
const CVertexDesc* const kSBoneVertexDesc = &vertexDescList[2];
// Fills the slots of row 2 plus slots 3 and 4, two 8-byte pairs that raise the stride from 92 to
// 108. Most offsets differ from row 2, so data for one cannot be read through the other.
const CVertexDesc* const kSBoneVertexEditorDesc = &vertexDescList[3];
// Slot 0 is four floats here, flagged by bit 2. It fills bytes 0 to 15, which leaves slots 2 and
// 11 at the offsets they have in row 1.
const CVertexDesc* const kSD3DTLVertexDesc = &vertexDescList[4];
// A single three-float component, so the stride of 12 is just its size.
const CVertexDesc* const kSVertexStencilDesc = &vertexDescList[5];
// Row 0 with slots 5, 8, 12 and 11 appended in that byte order: 32 + 12 + 12 + 8 + 4 = 68.
const CVertexDesc* const kSVertexBasisDesc = &vertexDescList[6];
// Slots 5 to 10 are stored as the pairs 5 and 8, 6 and 9, 7 and 10, from byte 48 to 119. The last
// component ends at 144 but the stride is 148, so step through vertices by the stride and not by
// the sum of the components.
const CVertexDesc* const kSVertexEditorDesc = &vertexDescList[7];

// Calling this early, late or repeatedly makes no difference: the rows and the pointers to them
// are constant-initialized, so they hold their values before any dynamic initializer runs.
void initVertexDescs() {}
