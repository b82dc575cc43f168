// A periodic value generator (constant, saw, square, sine, triangle and the two
// three-step pulses, each a bias plus an amplitude times the shape at the
// phase), and the 2-D texture transform that six of them animate.
#pragma once

#include "core/qestream_base.h"

enum EWaveType : int {
    eWaveType_Constant = 0,
    eWaveType_Saw = 1,
    eWaveType_Square = 2,
    eWaveType_Sine = 3,
    eWaveType_Triangle = 4,
    eWaveType_OnOnOff = 5,
    eWaveType_OffOffOn = 6,
};

class CWaveformControl {
public:
    int type; // EWaveType
    float bias;
    float amplitude;
    float frequency;
    float phaseShift;

    // Constant, all four numbers 0.
    void reset();
    // Constant type, or no amplitude, or no frequency.
    bool isConstant() const;
    float compute(float time) const;
    // Four lines: ignored, version (must be 1), ignored, "type, bias, amplitude,
    // frequency, phase". 1, or 0 with the reason in error (kLoadTextErrorSize).
    int loadText(CInStream& in, char* error);
};

// The six controllers of a 2-D transform, in their order.
enum E2DTransformControllerSlot : int {
    e2DTransformController_Animation = 0,
    e2DTransformController_Rotation = 1,
    e2DTransformController_UScale = 2,
    e2DTransformController_VScale = 3,
    e2DTransformController_UTrans = 4,
    e2DTransformController_VTrans = 5,
};

// A texture-coordinate transform: rotation, scale and translation about the
// texture's centre, and a flip-book through a grid of cells.
class C2DTransform {
public:
    static constexpr int kMaxKeys = 16;
    // Flags.
    static constexpr int kRotate = 0x1, kTranslate = 0x2, kFlipBook = 0x4, kScale = 0x8, kAnimated = 0x10;

    struct SKey {
        int cell;
        float time;
    };

    C2DTransform();
    void reset();
    // The binary form; false with the reason in error (kLoadTextErrorSize).
    bool readBinary(CInStream& in, char* error);
    // The same, fatal on a bad version.
    void loadBinary(CInStream& in);
    // Derives the flags after a controller was replaced.
    void slam();
    // m: two rows of four; (u, v) -> (m0 u + m1 v + m3, m4 u + m5 v + m7).
    void computeTransform(float time, float* m) const;

    int flags;
    CWaveformControl animation, rotation, uScale, vScale, uTrans, vTrans;
    int columns, rows;
    int keyCount;
    SKey keys[kMaxKeys];
};
