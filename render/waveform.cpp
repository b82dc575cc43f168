// The waveform generator and its text form.

#include "render/waveform.h"

#include "core/dirmat.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/run.h"
#include "entity/veska.h"
#include "render/mini3d.h"
#include "render/render_local.h"

#include <cstring>

// Evaluates periodic waves and combines six of them into a texture coordinate matrix. A wave gives
// bias plus amplitude times a shape of the phase, and the transform uses these values for
// rotation, scale, translation and the cell of a flip-book. Only groups whose bit is set in flags
// take part, so after controllers, grid or keys are edited, slam must rebuild flags before
// computeTransform is used; binary loading takes flags from the stream. The rest copies waves to
// and from their script form and registers that form with the script machine.
void CWaveformControl::reset() {
    type = eWaveType_Constant;
    bias = 0.0f;
    amplitude = 0.0f;
    frequency = 0.0f;
    phaseShift = 0.0f;
}

bool CWaveformControl::isConstant() const {
    // Constant means that time has no effect, not that the value equals the bias. A saw with
    // frequency 0 and phaseShift 0.25 stays at bias + 0.25 * amplitude.
    return type == eWaveType_Constant || amplitude == 0.0f || frequency == 0.0f;
}

float CWaveformControl::compute(float time) const {
    const float x = time * frequency + phaseShift;
    // Subtracting the floor also wraps negative values forward: x = -0.25 gives p = 0.75.
    const float p = x - dmath::floor(x); // the phase, 0 to 1
    float w;
    switch (type) {
    case eWaveType_Saw:
        w = p;
        break;
    case eWaveType_Square:
        // 0 in the first half of the period and 1 in the second, so amplitude is the full step
        // above bias.
        w = dmath::floor(2.0f * p);
        break;
    case eWaveType_Sine:
        // The one shape that goes below zero: it swings from -1 to 1 around the bias, while the
        // others stay between 0 and 1.
        w = dmath::sin(2.0f * 3.1415927f * p);
        break;
    case eWaveType_Triangle: {
        // Rises from 0 to 1 and falls back: p = 0.25 and p = 0.75 both give 0.5.
        const float q = 2.0f * p;
        w = q > 1.0f ? 2.0f - q : q;
        break;
    }
    case eWaveType_OnOnOff:
        // 1 for the first two thirds of the period, then 0: 1.5 * p reaches 1 at p = 2/3.
        w = 1.0f - dmath::floor(1.5f * p);
        break;
    case eWaveType_OffOffOn:
        w = dmath::floor(1.5f * p);
        break;
    default:
        // Reached by the constant wave and by any type number not listed above. Amplitude is
        // ignored.
        return bias;
    }
    return bias + amplitude * w;
}

int CWaveformControl::loadText(CInStream& in, char* error) {
    if (!scanTextVersion(in, "CWaveformControl", error)) return 0;
    in.skipLine(1);
    // All five values must convert. The type number is not checked against the known waves;
    // compute gives just the bias for one it does not know.
    if (in.scanf("%d, %f, %f, %f, %f\n", &type, &bias, &amplitude, &frequency, &phaseShift) != 5)
        return textCorrupt("CWaveformControl", error);
    return 1;
}

// --- the texture transform ------------------------------------------------------------

void C2DTransform::reset() {
    flags = 0;
    for (CWaveformControl& c : controllers) {
        c.reset();
        // Harmless while the amplitude is 0. The wave starts to move once an amplitude and a type
        // other than constant are set.
        c.frequency = 1.0f;
    }
    controllers[e2DTransformController_Animation].amplitude = 1.0f;
    controllers[e2DTransformController_Animation].frequency = 0.0f;
    // Scale is a factor, so its neutral value is 1 where rotation and translation have 0. With
    // flags at 0 a reset transform yields the identity.
    controllers[e2DTransformController_UScale].bias = 1.0f;
    controllers[e2DTransformController_VScale].bias = 1.0f;
    columns = 1;
    rows = 1;
    keyCount = 0;
    std::memset(keys, 0, sizeof(keys));
}

bool C2DTransform::loadBinaryChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t version;
    if (!r.i32(version)) return false;
    if (version != 1) return r.fail("Invalid C2DTransform version %d", version);
    if (!r.i32(flags)) return false;
    // Each controller carries its own version number ahead of its five fields. A false return
    // anywhere leaves the fields read so far overwritten, so the object should not be used after a
    // failure.
    for (CWaveformControl& c : controllers) {
        int32_t v;
        if (!r.i32(v)) return false;
        if (v != 1) return r.fail("Wrong CWaveformControl binary version");
        if (!r.i32(c.type) || !r.f32(c.bias) || !r.f32(c.amplitude) || !r.f32(c.frequency) ||
            !r.f32(c.phaseShift))
            return false;
    }
    if (!r.i32(columns) || !r.i32(rows) || !r.i32(keyCount)) return false;
    // Must come before the key loop, which would otherwise write past the end of keys. The count
    // is zeroed so that the object is not left with a bad one, and n keeps it for the message.
    if (keyCount < 0 || keyCount > kMaxKeys) {
        const int n = keyCount;
        keyCount = 0;
        return r.fail("C2DTransform - %d keys, at most %d", n, kMaxKeys);
    }
    for (int i = 0; i < keyCount; ++i)
        if (!r.i32(keys[i].cell) || !r.f32(keys[i].time)) return false;
    return true;
}

void C2DTransform::loadBinary(CInStream& in) {
    DynamicString error;
    if (!loadBinaryChecked(in, error)) GTFO("%s", error.c_str());
}

void C2DTransform::computeTransform(float time, float* m) const {
    float a00 = 1.0f, a01 = 0.0f, a10 = 0.0f, a11 = 1.0f;
    if (flags & kRotation) {
        // The rotation wave is in degrees; the factor is pi / 180.
        const float a = controllers[e2DTransformController_Rotation].compute(time) * 0.017453292f;
        a00 = dmath::cos(a);
        a01 = -dmath::sin(a);
        a10 = dmath::sin(a);
        a11 = dmath::cos(a);
    }
    if (flags & kScale) {
        const float su = controllers[e2DTransformController_UScale].compute(time);
        const float sv = controllers[e2DTransformController_VScale].compute(time);
        // Scales the rows of the rotation, so rotation is applied first and the scale then acts
        // along the final u and v.
        a00 *= su;
        a01 *= su;
        a10 *= sv;
        a11 *= sv;
    }
    // Moves the texture centre (0.5, 0.5) to the origin before rotation and scale; 0.5 is added
    // back later. With a u scale of 2, tu is -1 + 0.5 = -0.5, and u = 0.5 still maps to 0.5.
    float tu = -0.5f * (a00 + a01);
    float tv = -0.5f * (a10 + a11);
    const float du = (flags & kTranslation) ? controllers[e2DTransformController_UTrans].compute(time) : 0.0f;
    const float dv = (flags & kTranslation) ? controllers[e2DTransformController_VTrans].compute(time) : 0.0f;
    if (!(flags & kFlipBook)) {
        tu += 0.5f + du;
        tv += 0.5f + dv;
    } else {
        // Keeps the divisions and the remainder below away from zero when slam has not yet
        // corrected the grid.
        const int cols = columns > 0 ? columns : 1;
        const int rws = rows > 0 ? rows : 1;
        const float fu = 1.0f / static_cast<float>(cols), fv = 1.0f / static_cast<float>(rws);
        // Shrinks the whole transform, centre offset included, to the size of one cell.
        a00 *= fu;
        a01 *= fu;
        tu *= fu;
        a10 *= fv;
        a11 *= fv;
        tv *= fv;
        int cell;
        const CWaveformControl& anim = controllers[e2DTransformController_Animation];
        if (keyCount > 0) {
            const float x = time * anim.frequency + anim.phaseShift;
            // The time of the last key is the cycle length. If it is 2 and the frequency is 0.5,
            // time 2.5 gives x = 1.25 and a target of 0.25 * 2 = 0.5.
            const float target = (x - dmath::floor(x)) * keys[keyCount - 1].time;
            int lo = 0, hi = keyCount - 1;
            // Finds the first key whose time is not below target, so a key's time is the moment
            // its cell ends. With times 0.1 and 0.3, a target of 0.2 picks the second key. The
            // times must be in ascending order.
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (keys[mid].time < target)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < keyCount - 1 && target > keys[lo].time) ++lo;
            cell = keys[lo].cell;
        } else {
            // Without keys the wave value is a fraction of the whole grid. A saw at 0.6 on 4
            // columns and 2 rows gives floor(4.8) = 4, which is column 0 of row 1.
            cell = saturatingInt(dmath::floor(anim.compute(time) * static_cast<float>(cols * rws)));
        }
        const int column = cell % cols, row = cell / cols;
        // Puts the centre on the middle of the cell; du counts in cells, not whole textures.
        // Column 2 of 4 with no other transform gives tu = -0.125 + 0.625 = 0.5, so u from 0 to 1
        // covers 0.5 to 0.75.
        tu += (static_cast<float>(column) + 0.5f) * fu + fu * du;
        tv += (static_cast<float>(row) + 0.5f) * fv + fv * dv;
    }
    // Writes two rows of four, u and then v, with the translation last in each; m must have room
    // for 8 floats.
    m[0] = a00;
    m[1] = a01;
    m[2] = 0.0f;
    m[3] = tu;
    m[4] = a10;
    m[5] = a11;
    m[6] = 0.0f;
    m[7] = tv;
}

void C2DTransform::slam() {
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    // Flags are rebuilt from nothing, so bits loaded from a stream or set by hand do not survive.
    flags = 0;
    CWaveformControl& animation = controllers[e2DTransformController_Animation];
    // Bias 0 and amplitude 1 let a saw run once through the whole grid in each period.
    animation.bias = 0.0f;
    animation.amplitude = 1.0f;
    // A grid of one cell is no flip-book, even when keys are present.
    if (columns > 1 || rows > 1) {
        flags |= kFlipBook;
        if (keyCount > 0) {
            if (keyCount > 1) flags |= kAnimated;
            const float last = keys[keyCount - 1].time;
            // Makes one wave period last as long as the key list. A last time of 0 would divide by
            // zero, so the frequency becomes 0 instead.
            animation.frequency = last > 0.0f ? 1.0f / last : 0.0f;
        } else if (!animation.isConstant()) {
            flags |= kAnimated;
        }
    }
    // A group of controllers is active unless each sits at its neutral bias
    // and stays there.
    const auto group = [this](int first, int count, float neutral, int bit) {
        bool neutralAll = true;
        bool varies = false;
        for (int i = first; i < first + count; ++i) {
            if (controllers[i].bias != neutral || !controllers[i].isConstant()) neutralAll = false;
            if (!controllers[i].isConstant()) varies = true;
        }
        // Returns with the group's bit clear, so computeTransform skips these controllers
        // altogether.
        if (neutralAll) return;
        flags |= bit;
        // A fixed but not neutral value, such as a constant rotation of 45, sets the group's bit
        // without marking the transform as animated.
        if (varies) flags |= kAnimated;
    };
    group(e2DTransformController_Rotation, 1, 0.0f, kRotation);
    // Both scales share one bit, so a u scale of 2 also makes computeTransform evaluate the v
    // scale.
    group(e2DTransformController_UScale, 2, 1.0f, kScale);
    group(e2DTransformController_UTrans, 2, 0.0f, kTranslation);
}

void C2DTransform::setTransformSlot(int slot, const SWaveformControl& wave) {
    // A slot outside 0 to 5 is ignored without any report.
    if (slot < 0 || slot >= 6) return;
    // Changes the wave only. A group that was inactive stays out of the matrix until slam runs.
    controllers[slot] = wave;
}

void C2DTransform::getTransformSlot(int slot, SWaveformControl& wave) const {
    // For a bad slot wave keeps what the caller had in it, so set it beforehand if the slot may be
    // out of range.
    if (slot < 0 || slot >= 6) return;
    wave = controllers[slot];
}

// --- the script's view --------------------------------------------------------------------

namespace {

// The two copies of a controller hold the same five fields.
template <class To, class From>
void copyWaveform(To& to, const From& from) {
    // Copies by field name, so the two structs may differ in layout. A field added to both must be
    // added here as well, or it is lost in both directions.
    to.type = from.type;
    to.bias = from.bias;
    to.amplitude = from.amplitude;
    to.frequency = from.frequency;
    to.phaseShift = from.phaseShift;
}

} // namespace

CWaveformControl& CWaveformControl::operator=(const SWaveformControl& wave) {
    copyWaveform(*this, wave);
    return *this;
}

SWaveformControl& SWaveformControl::operator=(const CWaveformControl& wave) {
    copyWaveform(*this, wave);
    return *this;
}

namespace {

// A script controller holds plain numbers: nothing to build or tear down.
void SWaveformControl_constructor_proxy(void*) {}
void SWaveformControl_destructor_proxy(void*) {}

} // namespace

void SWaveformControl::initClass() {
    VeskaVirtualMachine::exportClass("SWaveformControl", nullptr, sizeof(SWaveformControl));
    // Registers the enum by name before initClass_IMPL uses it as the type of a member. The values
    // of both enums come from WaveformControlGlobals::initClass.
    VeskaVirtualMachine::exportEnum("EWaveType");
    VeskaVirtualMachine::exportEnum("E2DTransformControllerSlot");
    initClass_IMPL();
}

void SWaveformControl::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("SWaveformControl", "void constructor()", SWaveformControl_constructor_proxy);
    VM::exportNativeFunction("SWaveformControl", "void destructor()", SWaveformControl_destructor_proxy);
    // Scripts reach the fields through these offsets. The compiler does not check the declaration
    // strings, so a field renamed or retyped in the struct needs its string changed by hand.
    VM::exportMemberVariable("SWaveformControl", "EWaveType type", offsetof(SWaveformControl, type));
    VM::exportMemberVariable("SWaveformControl", "float bias", offsetof(SWaveformControl, bias));
    VM::exportMemberVariable("SWaveformControl", "float amplitude", offsetof(SWaveformControl, amplitude));
    VM::exportMemberVariable("SWaveformControl", "float frequency", offsetof(SWaveformControl, frequency));
    VM::exportMemberVariable("SWaveformControl", "float phaseShift", offsetof(SWaveformControl, phaseShift));
}

void WaveformControlGlobals::initClass() {
    // Names are paired with the enum constants themselves, so renumbering the enum needs no change
    // here, while a new wave type needs a new row to be exported.
    static const struct {
        const char* name;
        int value;
    } kWaveTypes[] = {
        {"eWaveType_Constant", eWaveType_Constant}, {"eWaveType_Saw", eWaveType_Saw},
        {"eWaveType_Square", eWaveType_Square},     {"eWaveType_Sine", eWaveType_Sine},
        {"eWaveType_Triangle", eWaveType_Triangle}, {"eWaveType_OnOnOff", eWaveType_OnOnOff},
        {"eWaveType_OffOffOn", eWaveType_OffOffOn},
    };
    static const struct {
        const char* name;
        int value;
    } kSlots[] = {
        {"e2DTransformController_Animation", e2DTransformController_Animation},
        {"e2DTransformController_Rotation", e2DTransformController_Rotation},
        {"e2DTransformController_UScale", e2DTransformController_UScale},
        {"e2DTransformController_VScale", e2DTransformController_VScale},
        {"e2DTransformController_UTrans", e2DTransformController_UTrans},
        {"e2DTransformController_VTrans", e2DTransformController_VTrans},
    };
    // The enum names passed here must match the strings used in SWaveformControl::initClass.
    for (const auto& t : kWaveTypes) VeskaVirtualMachine::exportEnumValue("EWaveType", t.name, t.value);
    for (const auto& s : kSlots)
        VeskaVirtualMachine::exportEnumValue("E2DTransformControllerSlot", s.name, s.value);
}
