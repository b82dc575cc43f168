// The waveform generator and its text form.

#include "render/waveform.h"

#include "core/dirmat.h"
#include "core/qestream_base.h"

void CWaveformControl::reset() {
    type = eWaveType_Constant;
    bias = 0.0f;
    amplitude = 0.0f;
    frequency = 0.0f;
    phaseShift = 0.0f;
}

bool CWaveformControl::isConstant() const {
    return type == eWaveType_Constant || amplitude == 0.0f || frequency == 0.0f;
}

float CWaveformControl::compute(float time) const {
    const float x = time * frequency + phaseShift;
    const float p = x - dmath::floor(x); // the phase, 0 to 1
    float w;
    switch (type) {
    case eWaveType_Saw:
        w = p;
        break;
    case eWaveType_Square:
        w = dmath::floor(2.0f * p);
        break;
    case eWaveType_Sine:
        w = dmath::sin(2.0f * 3.1415927f * p);
        break;
    case eWaveType_Triangle: {
        const float q = 2.0f * p;
        w = q > 1.0f ? 2.0f - q : q;
        break;
    }
    case eWaveType_OnOnOff:
        w = 1.0f - dmath::floor(1.5f * p);
        break;
    case eWaveType_OffOffOn:
        w = dmath::floor(1.5f * p);
        break;
    default:
        return bias;
    }
    return bias + amplitude * w;
}

int CWaveformControl::loadText(CInStream& in, char* error) {
    if (!scanTextVersion(in, "CWaveformControl", error)) return 0;
    in.skipLine(1);
    if (in.scanf("%d, %f, %f, %f, %f\n", &type, &bias, &amplitude, &frequency, &phaseShift) != 5)
        return textCorrupt("CWaveformControl", error);
    return 1;
}
