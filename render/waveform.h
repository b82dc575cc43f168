// A periodic value generator: constant, saw, square, sine, triangle and the two
// three-step pulses, each a bias plus an amplitude times the shape at the phase.
#pragma once

#include "core/qestream_base.h"

#include <cstddef>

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

class String;
struct SWaveformControl;

// The six waveforms of a texture transform, in their stored order.
enum E2DTransformControllerSlot : int {
    e2DTransformController_Animation = 0,
    e2DTransformController_Rotation = 1,
    e2DTransformController_UScale = 2,
    e2DTransformController_VScale = 3,
    e2DTransformController_UTrans = 4,
    e2DTransformController_VTrans = 5,
};

// An animated 2 x 4 texture matrix: rotation, scale and translation about the
// texture's centre, or a flip-book through a grid of cells.
class C2DTransform {
public:
    static constexpr int kMaxKeys = 16;
    // Flag bits: which parts are active.
    static constexpr int kRotation = 0x1, kTranslation = 0x2, kFlipBook = 0x4, kScale = 0x8, kAnimated = 0x10;

    struct SKey {
        int cell;
        float time;
    };

    C2DTransform() { reset(); }
    void reset();
    // The stored form (version 1); false with the reason in error. The key
    // table holds 16 keys: a larger count is refused.
    bool loadBinaryChecked(CInStream& in, String& error);
    // The same; a bad version is fatal.
    void loadBinary(CInStream& in);
    // m: two rows of four; (u, v) becomes (m0 u + m1 v + m3, m4 u + m5 v + m7).
    void computeTransform(float time, float* m) const;
    // Derives the flags again after a controller was replaced at run time.
    void slam();
    // Copies a controller in or out; a slot outside 0 to 5 copies nothing.
    void setTransformSlot(int slot, const SWaveformControl& wave);
    void getTransformSlot(int slot, SWaveformControl& wave) const;

    int flags;
    CWaveformControl controllers[6]; // E2DTransformControllerSlot
    int columns;
    int rows;
    int keyCount;
    SKey keys[kMaxKeys];
};

// The script's copy of a controller: the same five fields in the same order.
struct SWaveformControl {
    int type;
    float bias;
    float amplitude;
    float frequency;
    float phaseShift;

    // Declares the script class "SWaveformControl" and its two enumerations.
    static void initClass();
    // Binds the (empty) constructor and destructor and the five members.
    static void initClass_IMPL();
};

// The waveform enumerations' values, as scripts name them.
class WaveformControlGlobals {
public:
    static void initClass();
};
static_assert(sizeof(SWaveformControl) == 20 && sizeof(CWaveformControl) == 20);
static_assert(offsetof(SWaveformControl, type) == 0 && offsetof(SWaveformControl, bias) == 4 &&
              offsetof(SWaveformControl, amplitude) == 8 && offsetof(SWaveformControl, frequency) == 12 &&
              offsetof(SWaveformControl, phaseShift) == 16);
