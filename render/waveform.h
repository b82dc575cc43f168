// A periodic value generator: constant, saw, square, sine, triangle and the two
// three-step pulses, each a bias plus an amplitude times the shape at the phase.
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

// The script's copy of a controller: the same five fields in the same order.
struct SWaveformControl {
    int type;
    float bias;
    float amplitude;
    float frequency;
    float phaseShift;
};
static_assert(sizeof(SWaveformControl) == 20 && sizeof(CWaveformControl) == 20);
