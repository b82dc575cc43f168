// Effect variables: reading, sampling and the built-in constants.

#include "particles/pyrelle_variables.h"
#include "core/mathutil.h"
#include "core/qestream_base.h"
#include "core/reader_writer.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_shapes.h"

#include <cfloat>
#include <cmath>

namespace {

// Fills effect variables from a text block and answers their values for a time and an effect
// instance. createPyrelleVariable makes an object with its defaults, owner has to be set where
// references must be resolved, readText then takes the properties in a fixed order, and after that
// the const getters can be called as often as needed. Random kinds give a new value at each call,
// curve kinds evaluate at the time passed in, and code inputs ask the instance. Reading stops at
// the first property that fails, and what was read before it stays changed. Gaussian draws share
// one saved value across all variables.
constexpr float kRadiansToDegrees = 57.29578f;

// A draw in [0, 1).
float unitRand() {
    // The factor is 2 to the power -31, so a raw draw of 1073741824 becomes 0.5.
    return static_cast<float>(inlineRand()) * (1.0f / 2147483648.0f);
}

// The curve classes keep an editor's grid range; nothing here reads it.
void setCurveGrid(CDynamicFloat& curve) {
    curve.gridSettings.setYAxisMinMax(0.0f, 1.0f, -1000.0f, 1000.0f);
}

// A count, then that many "value_%d" and "prob_%d" pairs, each handed to add.
// The count must not be negative; the pairs are taken one by one, so a count
// the block does not hold fails at the first missing pair, before anything is
// sized by it.
template <typename Add>
bool readValueProbPairs(CReader& reader, const char* countTag, String& error, Add add) {
    int count = 0;
    if (!reader.read_int(countTag, &count, error)) return false;
    // A count of 0 is accepted: the loop does not run and the variable stays without pairs.
    if (count < 0) {
        error.printf("Invalid %s %d", countTag, count);
        return false;
    }
    // Tags count from 0, so a count of 2 reads value_0, prob_0, value_1 and prob_1 in that order.
    for (int i = 0; i < count; ++i) {
        float value = 0.0f, prob = 0.0f;
        if (!reader.read_float(FastStringf("value_%d", i), &value, error) ||
            !reader.read_float(FastStringf("prob_%d", i), &prob, error))
            return false;
        // A pair is handed on only after both halves were read. If prob_2 fails, pairs 0 and 1
        // have already been added and pair 2 has not.
        add(value, prob);
    }
    return true;
}

} // namespace

// The largest float marks "nothing saved". A deviate made by the polar method stays far below it,
// so the marker cannot be mistaken for a real value.
float saveLast = FLT_MAX;

// The float and vector types are plain number runs, but the orientation and colour code inputs (30
// and 31) were numbered after the colour types. They are therefore tested apart from their runs:
// 24 and 30 both give 22, 31 gives 27, and 32 gives 0. A new type number must be placed here as
// well as in createPyrelleVariable.
int pylVariableKind(int type) {
    if (type >= ePylVarFloatBase && type <= ePylVarFloatVarianceCurve) return ePylVarFloatBase;
    if (type >= ePylVarVectorBase && type <= ePylVarVectorByTime) return ePylVarVectorBase;
    if ((type >= ePylVarOrientBase && type <= ePylVarOrientByTime) || type == ePylVarOrientCodeInput)
        return ePylVarOrientBase;
    if (type == ePylVarColorBase || type == ePylVarColorConstant || type == ePylVarColorConstantCurve ||
        type == ePylVarColorCodeInput)
        return ePylVarColorBase;
    return 0;
}

// The four numbers are 8, 18, 30 and 31. They form no run, so each is compared by itself.
bool pylVariableIsCodeInput(int type) {
    return type == ePylVarFloatCodeInput || type == ePylVarVectorCodeInput ||
           type == ePylVarOrientCodeInput || type == ePylVarColorCodeInput;
}

// Every second call only uses up the saved half. The deviate is clamped before it is scaled by
// stdDev and moved by mean, so with mean 10, stdDev 2 and limit 3 the answer lies between 4 and
// 16.
float fRandGaussian(float mean, float stdDev, float limit) {
    if (saveLast != FLT_MAX) {
        float z = saveLast;
        // The saved half was stored unclamped, so the limit of the call that uses it applies, not
        // that of the call that made it.
        if (z < -limit) z = -limit;
        if (z > limit) z = limit;
        // Putting the marker back makes the next call draw a new pair.
        saveLast = FLT_MAX;
        return mean + stdDev * z;
    }
    float u1, u2, s;
    // Points of the square from -1 to 1 are drawn until one falls inside the unit circle. The
    // method needs an even spread over the disk, and s then also serves as the uniform value under
    // the logarithm.
    do {
        u1 = 2.0f * unitRand() - 1.0f;
        u2 = 2.0f * unitRand() - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (s >= 1.0f);
    // At the exact centre the logarithm and the division below have no finite result. Both halves
    // are taken as 0 instead, so this call answers the mean and the next one does too.
    if (s <= 0.0f) {
        saveLast = 0.0f;
        return mean;
    }
    // For u1 = 0.6 and u2 = -0.5, s is 0.61 and f about 1.273, which gives the deviates 0.764 for
    // this call and -0.637 for the next.
    const float f = std::sqrt(-2.0f * std::log(s) / s);
    float z = u1 * f;
    if (z < -limit) z = -limit;
    if (z > limit) z = limit;
    // Stored without clamping, because the next caller may pass a different limit.
    saveLast = u2 * f;
    return mean + stdDev * z;
}

void scaleDynamicFloat(CDynamicFloat* curve, float s) {
    switch (curve->source) {
    case CDynamicFloat::kSourceConstant:
        curve->constValue *= s;
        break;
    case CDynamicFloat::kSourceKeyFrames:
        // Only the values are scaled; the other members of a key are left as they are.
        for (CKeyFrameControl::SKeyFrame& key : curve->keyFrames.keys) key.value *= s;
        break;
    case CDynamicFloat::kSourceWaveform:
        // A wave swinging around its bias scales as a whole only when bias and amplitude get the
        // same factor.
        curve->waveform.bias *= s;
        curve->waveform.amplitude *= s;
        break;
    // A curve with another source is left unchanged.
    default:
        break;
    }
}

// Opens the next property as a stream, lets the curve parse itself from it, then closes the
// property. Since the tag is not checked, callers with several curves depend on the order of the
// properties in the block.
bool readPylCurve(CReader& reader, CDynamicFloat* curve, String& error) {
    CInStream* in = reader.beginProperty(error);
    if (!in) return false;
    // Zeroed so that it is a valid, empty string even if the parser fails without writing a
    // message.
    char message[kLoadTextErrorSize] = {};
    if (!curve->loadText(*in, message)) {
        error = message;
        return false;
    }
    return reader.endProperty(error);
}

// ---------------------------------------------------------------------------
// Reading

bool CPyrelleVariable::readText(CReader& reader, String& error) {
    return reader.read_String("name", &name, error);
}

// The chain stops at the first failing read, so error holds that read's message and later fields
// keep their earlier values. The other readers built as one chain work the same way.
bool CFloatConstant::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_float("value", &value, error);
}

bool CFloatRange::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_float("min", &min, error) &&
           reader.read_float("max", &max, error);
}

bool CFloatVariance::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_float("value", &value, error) &&
           reader.read_float("variance", &variance, error);
}

bool CFloatGaussian::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_float("mean", &mean, error) &&
           reader.read_float("stdDev", &stdDev, error);
}

// Both arrays grow together, so index i of one belongs to index i of the other. The pairs are
// appended to whatever the arrays already hold.
bool CFloatDistribution::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) &&
           readValueProbPairs(reader, "pairCount", error, [this](float value, float prob) {
               values.add(value);
               probabilities.add(prob);
           });
}

// The pairs may come in any order, since addPoint sorts each one in. Here "prob" is the density at
// the point, not the chance of that value.
bool CFloatDistributionCurve::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) &&
           readValueProbPairs(reader, "pointCount", error,
                              [this](float value, float prob) { addPoint(value, prob); });
}

bool CFloatCodeInput::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) &&
           reader.read_float("defaultValue", &defaultValue, error) && reader.read_float("min", &min, error) &&
           reader.read_float("max", &max, error);
}

CFloatConstantCurve::CFloatConstantCurve() {
    type = ePylVarFloatConstantCurve;
    setCurveGrid(curve);
}

// The curve has to be the next property in the block: no name is read here, and readPylCurve
// accepts any tag.
bool CFloatConstantCurve::readText(CReader& reader, String& error) {
    return readPylCurve(reader, &curve, error);
}

CFloatRangeCurve::CFloatRangeCurve() {
    type = ePylVarFloatRangeCurve;
    setCurveGrid(minCurve);
    setCurveGrid(maxCurve);
}

// The minimum curve must come first. As tags are not checked, swapped properties would load into
// the wrong curves without an error.
bool CFloatRangeCurve::readText(CReader& reader, String& error) {
    return readPylCurve(reader, &minCurve, error) && readPylCurve(reader, &maxCurve, error);
}

CFloatVarianceCurve::CFloatVarianceCurve() {
    type = ePylVarFloatVarianceCurve;
    setCurveGrid(curve);
}

bool CFloatVarianceCurve::readText(CReader& reader, String& error) {
    return readPylCurve(reader, &curve, error) && reader.read_float("variance", &variance, error);
}

bool CVectorConstant::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_CVector("value", &value, error);
}

bool CVectorRange::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_CVector("p1", &p1, error) &&
           reader.read_CVector("p2", &p2, error);
}

bool CVectorBox::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_CVector("min", &min, error) &&
           reader.read_CVector("max", &max, error) && reader.read_bool("surfaceOnly", &surfaceOnly, error);
}

bool CVectorPerturb::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_CVector("value", &value, error) &&
           reader.read_float("angle", &angle, error);
}

bool CVectorSphere::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_CVector("center", &center, error) &&
           reader.read_float("radius", &radius, error) &&
           reader.read_bool("surfaceOnly", &surfaceOnly, error);
}

bool CVectorCodeInput::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) &&
           reader.read_CVector("defaultValue", &defaultValue, error) &&
           reader.read_float("maxLength", &maxLength, error);
}

// References start at the built-in constants rather than null, so get can follow both pointers
// even before anything is read. The starting value is the zero vector.
CVectorOrientAndLength::CVectorOrientAndLength()
    : orient(&kPyrelleConstantZeroOrient), length(&kPyrelleConstantZeroFloat) {
    type = ePylVarVectorOrientAndLength;
}

bool CVectorOrientAndLength::readText(CReader& reader, String& error) {
    if (!CPyrelleVariable::readText(reader, error)) return false;
    // The references name other variables, which only the owning effect can look up.
    // createPyrelleVariable leaves owner unset, so it must be assigned before this call.
    if (!owner) {
        error = "Variable has no effect to resolve its references";
        return false;
    }
    return owner->readAndAssignVariable("orient", &orient, reader, error) &&
           owner->readAndAssignVariable("length", &length, reader, error);
}

// Swaps a variable that is going away for the matching zero constant, which keeps both pointers
// usable. Losing length makes get answer the zero vector; losing orient leaves the z axis of the
// identity matrix, still scaled by length.
void CVectorOrientAndLength::removeVariablePointer(CPyrelleVariable* v) {
    if (orient == v) orient = &kPyrelleConstantZeroOrient;
    if (length == v) length = &kPyrelleConstantZeroFloat;
}

CVectorLengthByTime::CVectorLengthByTime() {
    type = ePylVarVectorLengthByTime;
    setCurveGrid(curve);
}

bool CVectorLengthByTime::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_CVector("direction", &direction, error) &&
           readPylCurve(reader, &curve, error);
}

CVectorByTime::CVectorByTime() {
    type = ePylVarVectorByTime;
    setCurveGrid(xCurve);
    setCurveGrid(yCurve);
    setCurveGrid(zCurve);
}

bool CVectorByTime::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && readPylCurve(reader, &xCurve, error) &&
           readPylCurve(reader, &yCurve, error) && readPylCurve(reader, &zCurve, error);
}

COrientConstant::COrientConstant() : eulerValue(kZeroEulerAngles) {
    type = ePylVarOrientConstant;
    // The identity is the matrix of the zero angles set above, so the two fields agree from the
    // start.
    matrix.identity();
}

bool COrientConstant::readText(CReader& reader, String& error) {
    if (!CPyrelleVariable::readText(reader, error) ||
        !reader.read_CEulerAngles("eulerValue", &eulerValue, error, false))
        return false;
    // Must follow the successful read: getAsMatrix returns this stored matrix and does not look at
    // the angles again.
    matrix.genMatrix(eulerValue);
    return true;
}

bool COrientRandom::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_bool("randomP", &randomP, error) &&
           reader.read_bool("randomH", &randomH, error) && reader.read_bool("randomB", &randomB, error);
}

bool COrientVariance::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) &&
           reader.read_CEulerAngles("baseOrient", &baseOrient, error, false) &&
           reader.read_CEulerAngles("variance", &variance, error, false);
}

COrientByTime::COrientByTime() {
    type = ePylVarOrientByTime;
    setCurveGrid(pitchCurve);
    setCurveGrid(headingCurve);
    setCurveGrid(bankCurve);
}

bool COrientByTime::readText(CReader& reader, String& error) {
    if (!CPyrelleVariable::readText(reader, error) || !readPylCurve(reader, &pitchCurve, error) ||
        !readPylCurve(reader, &headingCurve, error) || !readPylCurve(reader, &bankCurve, error))
        return false;
    // Scaling comes after all three curves are loaded, because loading sets the values being
    // scaled. A key of 1.5708 becomes about 90, which getAsEulerAngles turns back into radians.
    // readingPylVersion must already hold the version of the file being read.
    if (readingPylVersion < 20) { // such files hold radians
        scaleDynamicFloat(&pitchCurve, kRadiansToDegrees);
        scaleDynamicFloat(&headingCurve, kRadiansToDegrees);
        scaleDynamicFloat(&bankCurve, kRadiansToDegrees);
    }
    return true;
}

bool COrientCodeInput::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) &&
           reader.read_CEulerAngles("defaultValue", &defaultValue, error, false);
}

bool CColorConstant::readText(CReader& reader, String& error) {
    unsigned int v = 0;
    if (!CPyrelleVariable::readText(reader, error) || !reader.read_unsignedAsARGB("value", &v, error))
        return false;
    // Going through a local keeps the old colour when either read fails.
    value = v;
    return true;
}

bool CColorConstantCurve::readText(CReader& reader, String& error) {
    return CPyrelleVariable::readText(reader, error) && reader.read_CKeyFramedARGB("value", &value, error);
}

bool CColorCodeInput::readText(CReader& reader, String& error) {
    unsigned int v = 0;
    if (!CPyrelleVariable::readText(reader, error) || !reader.read_unsignedAsARGB("defaultColor", &v, error))
        return false;
    defaultColor = v;
    return true;
}

// ---------------------------------------------------------------------------
// Sampling

CMatrix COrientBase::getAsMatrix(float t, CEffectInstance* instance) const {
    // The general route from angles to matrix. For a random kind each call draws new angles, so
    // the matrix does not match angles asked for separately.
    CMatrix m;
    m.genMatrix(getAsEulerAngles(t, instance));
    return m;
}

float CFloatRange::get(float, CEffectInstance*) const {
    return fRand(min, max);
}

float CFloatVariance::get(float, CEffectInstance*) const {
    // With value 5 and variance 2 the draw is made between 3 and 7.
    return fRand(value - variance, value + variance);
}

float CFloatGaussian::get(float, CEffectInstance*) const {
    // The limit of 3 deviations is the same 3 that getMin and getMax use in their bounds; change
    // them together.
    return fRandGaussian(mean, stdDev, 3.0f);
}

int CFloatDistribution::getMemorySizeInBytes() const {
    // Counts the allocated slots, not just those in use, so spare capacity is included.
    return static_cast<int>(sizeof(*this)) +
           (values.alloc + probabilities.alloc) * static_cast<int>(sizeof(float));
}

float CFloatDistribution::get(float, CEffectInstance*) const {
    // Without pairs there is nothing to choose: 0.
    const int i = randChoice(values.count, probabilities.begin());
    // The index is checked before use, so an answer of randChoice outside the array gives 0
    // instead of a stray read.
    return (i >= 0 && i < values.count) ? values[i] : 0.0f;
}

float CFloatDistribution::getMax() const {
    if (values.count == 0) return 0.0f;
    float m = values[0];
    // Probabilities play no part here: a value with probability 0 still counts towards the bound.
    for (float v : values) m = v > m ? v : m;
    return m;
}

float CFloatDistribution::getMin() const {
    if (values.count == 0) return 0.0f;
    float m = values[0];
    for (float v : values) m = v < m ? v : m;
    return m;
}

int CFloatDistributionCurve::getMemorySizeInBytes() const {
    return static_cast<int>(sizeof(*this)) + points.alloc * static_cast<int>(sizeof(SPoint));
}

// With values 1, 3, 3 in place, a new 2 goes to index 1 and a new 3 goes to index 3, after its
// equals. Two points of equal value put a sudden step into the density.
void CFloatDistributionCurve::addPoint(float value, float prob) {
    int at = points.count;
    for (int i = 0; i < points.count; ++i)
        if (points[i].value > value) {
            at = i;
            break;
        }
    points.insert(at, SPoint{value, prob});
}

// Works in two stages: first a segment between neighbouring points is picked with a chance
// proportional to its area, then a second draw is turned into a position inside it by inverting
// the running area. The densities need not add up to an area of 1, since only ratios count.
float CFloatDistributionCurve::get(float, CEffectInstance*) const {
    int chosen = -1;
    float chosenArea = 0.0f, total = 0.0f;
    for (int i = 0; i + 1 < points.count; ++i) {
        const float w = points[i + 1].value - points[i].value;
        const float area = 0.5f * w * (points[i].prob + points[i + 1].prob);
        // Skips segments without width or density, and also a result that is not a number. A step
        // made by two equal values is passed over here.
        if (!(area > 0.0f)) continue;
        total += area;
        // One pass is enough to choose: each segment replaces the earlier choice with chance area
        // / total so far. With areas 1 and 3, the second takes over with chance 3/4, which leaves
        // the first its 1/4.
        if (unitRand() < area / total) {
            chosen = i;
            chosenArea = area;
        }
    }
    // No segment has area, for instance with fewer than two points.
    if (chosen < 0) return 0.0f;
    const SPoint& p0 = points[chosen];
    const SPoint& p1 = points[chosen + 1];
    const float w = p1.value - p0.value;
    // With s as the fraction of the way across, the area up to s equals u times the whole when b *
    // s * s + a * s - 2 * chosenArea * u = 0. The factor 2 in a comes from doubling the equation
    // to remove the halves.
    const float a = 2.0f * w * p0.prob;
    const float b = w * (p1.prob - p0.prob);
    const float u = unitRand();
    // An even density: the running area grows linearly across the segment.
    if (b == 0.0f) return p0.value + w * u;
    const float d = a * a - 4.0f * b * (-2.0f * chosenArea * u);
    if (d < 0.0f) return 0.0f;
    // This root gives s between 0 and 1. From (0, 0) to (2, 1) the area is 1, a is 0 and b is 2; u
    // = 0.25 gives d = 4, s = 0.5 and the value 1, left of which lies a quarter of the area.
    return p0.value + w * (-a + std::sqrt(d)) / (2.0f * b);
}

float CFloatDistributionCurve::getMax() const {
    // addPoint keeps the points sorted, so the last one has the greatest value and the first one
    // the least.
    return points.count ? points[points.count - 1].value : 0.0f;
}

float CFloatDistributionCurve::getMin() const {
    return points.count ? points[0].value : 0.0f;
}

float CFloatCodeInput::get(float, CEffectInstance* instance) const {
    // Without an instance the answer is 0 and defaultValue is not consulted.
    return instance ? instance->getCodeInputValue(this) : 0.0f;
}

float CFloatRangeCurve::get(float t, CEffectInstance*) const {
    // Both ends are taken at the same time t, then one draw is made between them.
    return fRand(minCurve.computeConst(t), maxCurve.computeConst(t));
}

float CFloatVarianceCurve::get(float t, CEffectInstance*) const {
    const float c = curve.computeConst(t);
    return fRand(c - variance, c + variance);
}

CVector CVectorRange::get(float, CEffectInstance*) const {
    // A single draw keeps the result on the line: from (0, 0, 0) to (4, 2, 0), a draw of 0.5 gives
    // (2, 1, 0).
    return p1 + (p2 - p1) * unitRand();
}

CVector CVectorBox::get(float, CEffectInstance*) const {
    if (!surfaceOnly) {
        const float x = fRand(min.x, max.x);
        const float y = fRand(min.y, max.y);
        const float z = fRand(min.z, max.z);
        return {x, y, z};
    }
    // Each face has the same chance whatever its size. On a 10 by 1 by 1 box a small end gets as
    // many points as a long side, so points lie ten times denser there.
    const int face = inlineRand() % 6;
    CVector p;
    switch (face) {
    case 0:
    case 1:
        // An even face number pins the axis to its maximum and an odd one to its minimum; the
        // other two axes are drawn freely.
        p.x = face == 0 ? max.x : min.x;
        p.y = fRand(min.y, max.y);
        p.z = fRand(min.z, max.z);
        break;
    case 2:
    case 3:
        p.x = fRand(min.x, max.x);
        p.y = face == 2 ? max.y : min.y;
        p.z = fRand(min.z, max.z);
        break;
    // Faces 4 and 5, the two ends along z.
    default:
        p.x = fRand(min.x, max.x);
        p.y = fRand(min.y, max.y);
        p.z = face == 4 ? max.z : min.z;
        break;
    }
    return p;
}

CVector CVectorPerturb::get(float, CEffectInstance*) const {
    // The stored angle is in degrees and is converted here, so the default of 45 is passed as
    // about 0.785.
    return perturbVector(value, angle * kPi / 180.0f, nullptr);
}

CVector CVectorSphere::get(float, CEffectInstance*) const {
    // Only the chosen generator runs. Its result has a length of at most 1, so radius sets the
    // size before the centre is added.
    return center + (surfaceOnly ? pylRandomDirectionVector() : pylRandomPointInUnitSphere()) * radius;
}

CVector CVectorCodeInput::get(float, CEffectInstance* instance) const {
    return instance ? instance->getCodeInputValue(this) : CVector(0, 0, 0);
}

CVector CVectorOrientAndLength::get(float t, CEffectInstance* instance) const {
    // Both sources are sampled with the same time and instance. If either is random, each call
    // draws from it again.
    return orient->getAsMatrix(t, instance).getBodyZAxisInInertialSpace() * length->get(t, instance);
}

CVector CVectorLengthByTime::get(float t, CEffectInstance*) const {
    // The product of two vectors is their dot product, here the squared length.
    const float len2 = direction * direction;
    // A zero direction cannot be normalised. It is also the default, so a variable that was never
    // read answers the zero vector.
    if (!(len2 > 0.0f)) return {0, 0, 0};
    // Normalises and scales in one step: direction (0, 3, 4) with a curve value of 10 gives the
    // factor 2 and the vector (0, 6, 8), whose length is 10.
    return direction * (curve.computeConst(t) / std::sqrt(len2));
}

CEulerAngles COrientRandom::getAsEulerAngles(float, CEffectInstance*) const {
    CEulerAngles e(0, 0, 0);
    // Maps the draw to a full turn in radians: 0.25 gives minus a quarter turn, 0.75 plus a
    // quarter turn. An axis that is switched off stays 0 and uses no random number.
    if (randomP) e.pitch = -kPi + 2.0f * kPi * unitRand();
    if (randomB) e.bank = -kPi + 2.0f * kPi * unitRand();
    if (randomH) e.heading = -kPi + 2.0f * kPi * unitRand();
    return e;
}

CEulerAngles COrientVariance::getAsEulerAngles(float, CEffectInstance*) const {
    CEulerAngles e = baseOrient;
    // The draw is stretched to run from -1 to 1, so a variance of 0.2 and a draw of 0.75 add 0.1.
    // An axis with zero variance uses no random number.
    if (variance.pitch != 0.0f) e.pitch += variance.pitch * (2.0f * unitRand() - 1.0f);
    if (variance.bank != 0.0f) e.bank += variance.bank * (2.0f * unitRand() - 1.0f);
    if (variance.heading != 0.0f) e.heading += variance.heading * (2.0f * unitRand() - 1.0f);
    return e;
}

CEulerAngles COrientByTime::getAsEulerAngles(float t, CEffectInstance*) const {
    // The curves hold degrees while the angles are answered in radians: 90 becomes about 1.571.
    return CEulerAngles(pitchCurve.computeConst(t), headingCurve.computeConst(t), bankCurve.computeConst(t)) *
           (kPi / 180.0f);
}

CEulerAngles COrientCodeInput::getAsEulerAngles(float, CEffectInstance* instance) const {
    return instance ? instance->getCodeInputValue(this) : kZeroEulerAngles;
}

uint32_t CColorConstantCurve::get(float t, CEffectInstance*) const {
    // Channels outside 0 to 1 are clamped as they are packed.
    return value.compute(t, ARGBFloat(1.0f, 1.0f, 1.0f, 1.0f)).toARGB();
}

uint32_t CColorCodeInput::get(float, CEffectInstance* instance) const {
    // Without an instance the answer is opaque white, whatever defaultColor holds.
    return instance ? instance->getCodeInputValue(this) : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// Creation and the constants

CPyrelleVariable* createPyrelleVariable(int type) {
    // The object comes from new and belongs to the caller. A new concrete type needs a case here,
    // a number in the enum and a place in pylVariableKind.
    switch (type) {
    case ePylVarFloatConstant:
        return new CFloatConstant;
    case ePylVarFloatRange:
        return new CFloatRange;
    case ePylVarFloatVariance:
        return new CFloatVariance;
    case ePylVarFloatGaussian:
        return new CFloatGaussian;
    case ePylVarFloatDistribution:
        return new CFloatDistribution;
    case ePylVarFloatDistributionCurve:
        return new CFloatDistributionCurve;
    case ePylVarFloatCodeInput:
        return new CFloatCodeInput;
    case ePylVarFloatConstantCurve:
        return new CFloatConstantCurve;
    case ePylVarFloatRangeCurve:
        return new CFloatRangeCurve;
    case ePylVarFloatVarianceCurve:
        return new CFloatVarianceCurve;
    case ePylVarVectorConstant:
        return new CVectorConstant;
    case ePylVarVectorRange:
        return new CVectorRange;
    case ePylVarVectorBox:
        return new CVectorBox;
    case ePylVarVectorPerturb:
        return new CVectorPerturb;
    case ePylVarVectorSphere:
        return new CVectorSphere;
    case ePylVarVectorCodeInput:
        return new CVectorCodeInput;
    case ePylVarVectorOrientAndLength:
        return new CVectorOrientAndLength;
    case ePylVarVectorLengthByTime:
        return new CVectorLengthByTime;
    case ePylVarVectorByTime:
        return new CVectorByTime;
    case ePylVarOrientConstant:
        return new COrientConstant;
    case ePylVarOrientRandom:
        return new COrientRandom;
    case ePylVarOrientVariance:
        return new COrientVariance;
    case ePylVarOrientByTime:
        return new COrientByTime;
    case ePylVarColorConstant:
        return new CColorConstant;
    case ePylVarColorConstantCurve:
        return new CColorConstantCurve;
    case ePylVarOrientCodeInput:
        return new COrientCodeInput;
    case ePylVarColorCodeInput:
        return new CColorCodeInput;
    // The kind bases 1, 12, 22 and 27 also end here, as their classes are abstract.
    default:
        return nullptr;
    }
}

// These objects have static storage and must not be deleted. CVectorOrientAndLength points at the
// zero float and the zero orientation whenever it has no other source.
CFloatConstant kPyrelleConstantZeroFloat(0.0f);
CFloatConstant kPyrelleConstantOneFloat(1.0f);
CVectorConstant kPyrelleConstantZeroVector(CVector(0, 0, 0));
// The default constructor already gives zero angles and the identity matrix.
COrientConstant kPyrelleConstantZeroOrient;
CColorConstant kPyrelleConstantWhiteColor(0xFFFFFFFFu);
// The top byte is the alpha, so this black is opaque, not transparent.
CColorConstant kPyrelleConstantBlackColor(0xFF000000u);
