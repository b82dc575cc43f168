// The waveform generator and its text form.

#include "render/waveform.h"

#include "core/dirmat.h"
#include "core/dosio.h"
#include "core/qestream_base.h"
#include "platform/gtfo.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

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

// --- the 2-D transform ------------------------------------------------------------------

namespace {

void makeController(CWaveformControl& c, float bias, float amplitude, float frequency) {
    c.reset();
    c.bias = bias, c.amplitude = amplitude, c.frequency = frequency;
}

} // namespace

C2DTransform::C2DTransform() {
    for (CWaveformControl* c : {&animation, &rotation, &uScale, &vScale, &uTrans, &vTrans}) c->reset();
    reset();
}

void C2DTransform::reset() {
    flags = 0;
    makeController(animation, 0, 1, 0);
    makeController(rotation, 0, 0, 1);
    makeController(uScale, 1, 0, 1);
    makeController(vScale, 1, 0, 1);
    makeController(uTrans, 0, 0, 1);
    makeController(vTrans, 0, 0, 1);
    columns = rows = 1;
    keyCount = 0;
    std::memset(keys, 0, sizeof keys);
}

bool C2DTransform::readBinary(CInStream& in, char* error) {
    auto corrupt = [error] {
        std::snprintf(error, kLoadTextErrorSize, "Corrupt C2DTransform");
        return false;
    };
    int32_t version = 0, newFlags = 0;
    if (!::readBinary(in, &version)) return corrupt();
    if (version != 1) {
        std::snprintf(error, kLoadTextErrorSize, "Invalid C2DTransform version %d", version);
        return false;
    }
    if (!::readBinary(in, &newFlags)) return corrupt();
    CWaveformControl loaded[6];
    for (CWaveformControl& c : loaded) {
        int32_t cv = 0, type = 0;
        if (!::readBinary(in, &cv)) return corrupt();
        if (cv != 1) {
            std::snprintf(error, kLoadTextErrorSize, "Wrong CWaveformControl binary version");
            return false;
        }
        if (!::readBinary(in, &type) || !::readBinary(in, &c.bias) || !::readBinary(in, &c.amplitude) ||
            !::readBinary(in, &c.frequency) || !::readBinary(in, &c.phaseShift))
            return corrupt();
        c.type = type;
    }
    int32_t newColumns = 0, newRows = 0, count = 0;
    if (!::readBinary(in, &newColumns) || !::readBinary(in, &newRows) || !::readBinary(in, &count))
        return corrupt();
    if (count < 0 || count > kMaxKeys) {
        std::snprintf(error, kLoadTextErrorSize, "Invalid C2DTransform key count %d", count);
        return false;
    }
    SKey newKeys[kMaxKeys] = {};
    for (int i = 0; i < count; ++i) {
        int32_t cell = 0;
        if (!::readBinary(in, &cell) || !::readBinary(in, &newKeys[i].time)) return corrupt();
        newKeys[i].cell = cell;
    }
    flags = newFlags;
    animation = loaded[0], rotation = loaded[1], uScale = loaded[2];
    vScale = loaded[3], uTrans = loaded[4], vTrans = loaded[5];
    // Below 1 reads as 1, as slam makes it: the cell arithmetic divides by both.
    columns = newColumns < 1 ? 1 : newColumns;
    rows = newRows < 1 ? 1 : newRows;
    keyCount = count;
    std::memcpy(keys, newKeys, sizeof keys);
    return true;
}

void C2DTransform::loadBinary(CInStream& in) {
    char error[kLoadTextErrorSize];
    if (!readBinary(in, error)) GTFO("%s", error);
}

void C2DTransform::slam() {
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    flags = 0;
    animation.bias = 0;
    animation.amplitude = 1;
    if (columns > 1 || rows > 1) {
        flags |= kFlipBook;
        if (keyCount > 0) {
            if (keyCount > 1) flags |= kAnimated;
            const float last = keys[keyCount - 1].time;
            animation.frequency = last > 0 ? 1.0f / last : 0.0f;
        } else if (!animation.isConstant()) {
            flags |= kAnimated;
        }
    }
    if (!(rotation.bias == 0 && rotation.isConstant())) {
        flags |= kRotate;
        if (!rotation.isConstant()) flags |= kAnimated;
    }
    if (!(uScale.bias == 1 && vScale.bias == 1 && uScale.isConstant() && vScale.isConstant())) {
        flags |= kScale;
        if (!uScale.isConstant() || !vScale.isConstant()) flags |= kAnimated;
    }
    if (!(uTrans.bias == 0 && vTrans.bias == 0 && uTrans.isConstant() && vTrans.isConstant())) {
        flags |= kTranslate;
        if (!uTrans.isConstant() || !vTrans.isConstant()) flags |= kAnimated;
    }
}

void C2DTransform::computeTransform(float t, float* m) const {
    float a00 = 1, a01 = 0, a10 = 0, a11 = 1;
    if (flags & kRotate) {
        const float a = rotation.compute(t) * 0.017453292f;
        a00 = dmath::cos(a), a01 = -dmath::sin(a), a10 = dmath::sin(a), a11 = dmath::cos(a);
    }
    if (flags & kScale) {
        const float su = uScale.compute(t), sv = vScale.compute(t);
        a00 *= su, a01 *= su, a10 *= sv, a11 *= sv;
    }
    float tu = -0.5f * (a00 + a01), tv = -0.5f * (a10 + a11);
    if (!(flags & kFlipBook)) {
        tu += 0.5f, tv += 0.5f;
        if (flags & kTranslate) tu += uTrans.compute(t), tv += vTrans.compute(t);
    } else {
        const int cols = columns < 1 ? 1 : columns, rws = rows < 1 ? 1 : rows;
        const float fu = 1.0f / static_cast<float>(cols), fv = 1.0f / static_cast<float>(rws);
        a00 *= fu, a01 *= fu, tu *= fu;
        a10 *= fv, a11 *= fv, tv *= fv;
        int cell;
        if (keyCount > 0) {
            const int count = keyCount > kMaxKeys ? kMaxKeys : keyCount;
            const float x = t * animation.frequency + animation.phaseShift;
            const float target = (x - dmath::floor(x)) * keys[count - 1].time;
            int low = 0, high = count - 1;
            while (low < high) {
                const int mid = (low + high) / 2;
                if (keys[mid].time < target)
                    low = mid + 1;
                else
                    high = mid;
            }
            if (low < count - 1 && target > keys[low].time) ++low;
            cell = keys[low].cell;
        } else {
            const float v = animation.compute(t) * static_cast<float>(cols) * static_cast<float>(rws);
            // Saturating: a cell beyond the int range stays at its end.
            cell = !(v == v)             ? 0
                   : v >= 2147483520.0f  ? INT_MAX
                   : v <= -2147483648.0f ? INT_MIN
                                         : static_cast<int>(dmath::floor(v));
        }
        const int column = cell % cols, row = cell / cols;
        tu += (static_cast<float>(column) + 0.5f) * fu;
        tv += (static_cast<float>(row) + 0.5f) * fv;
        if (flags & kTranslate) tu += fu * uTrans.compute(t), tv += fv * vTrans.compute(t);
    }
    m[0] = a00, m[1] = a01, m[2] = 0, m[3] = tu;
    m[4] = a10, m[5] = a11, m[6] = 0, m[7] = tv;
}
