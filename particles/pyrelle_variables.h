// Effect variables: the named value sources an effect's modules sample. Each
// answers a float, a vector, an orientation or a colour for a time and an
// effect instance; none holds state per instance or per particle.
#pragma once

#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "render/dynamicfloat.h"
#include "render/keyframed_argb.h"

#include <cstdint>

// Declares value sources that modules can sample without knowing how the value is made.
// CPyrelleVariable carries the name, the type number and the owning effect; four abstract classes
// below it fix the kind of answer, and the concrete classes supply it from constants, random
// draws, curves or inputs held by the instance. Each concrete constructor replaces the kind base
// in type with its own number, on which pylVariableKind and getKind rely. A variable is created,
// given its owner, read and then sampled through const methods. Variables can refer to one another
// by plain pointer, so a removed one must be announced through removeVariablePointer.
class CReader;
class CEffect;
class CEffectInstance;

// The variable type numbers of an effect file's "variable_%d_type"; the kind
// bases (1, 12, 22, 27) are never created from a file.
enum EPyrelleVariableType {
    // The numbers are stored in files, so existing ones must keep their values. pylVariableKind
    // also tests runs of them, which makes their order matter.
    ePylVarFloatBase = 1,
    ePylVarFloatConstant = 2,
    ePylVarFloatRange = 3,
    ePylVarFloatVariance = 4,
    ePylVarFloatGaussian = 5,
    ePylVarFloatDistribution = 6,
    ePylVarFloatDistributionCurve = 7,
    ePylVarFloatCodeInput = 8,
    ePylVarFloatConstantCurve = 9,
    ePylVarFloatRangeCurve = 10,
    ePylVarFloatVarianceCurve = 11,
    ePylVarVectorBase = 12,
    ePylVarVectorConstant = 13,
    ePylVarVectorRange = 14,
    ePylVarVectorBox = 15,
    ePylVarVectorPerturb = 16,
    ePylVarVectorSphere = 17,
    ePylVarVectorCodeInput = 18,
    ePylVarVectorOrientAndLength = 19,
    ePylVarVectorLengthByTime = 20,
    ePylVarVectorByTime = 21,
    ePylVarOrientBase = 22,
    ePylVarOrientConstant = 23,
    ePylVarOrientRandom = 24,
    ePylVarOrientVariance = 25,
    ePylVarOrientByTime = 26,
    ePylVarColorBase = 27,
    ePylVarColorConstant = 28,
    ePylVarColorConstantCurve = 29,
    // Belongs to the orientations although it follows the colours, so a test on a number range
    // alone would give it the wrong kind.
    ePylVarOrientCodeInput = 30,
    ePylVarColorCodeInput = 31,
};

// The kind base a concrete type number belongs to (1, 12, 22 or 27), or 0 for
// a number outside the type table.
int pylVariableKind(int type);
// Whether the type number is one of the four code inputs.
bool pylVariableIsCodeInput(int type);

// Common base of all the kinds. Copying is deleted, so a variable keeps one identity and plain
// pointers to it can be compared, as removeVariablePointer does.
class CPyrelleVariable {
public:
    explicit CPyrelleVariable(int type_) : type(type_) {}
    // Virtual so that a variable can be deleted through a base pointer, which is what
    // createPyrelleVariable returns.
    virtual ~CPyrelleVariable() = default;
    CPyrelleVariable(const CPyrelleVariable&) = delete;
    CPyrelleVariable& operator=(const CPyrelleVariable&) = delete;

    virtual int getMemorySizeInBytes() const = 0;
    // Reads "name".
    virtual bool readText(CReader& reader, String& error);
    // To be called before the given variable goes away. A class that points at other variables
    // must override it and replace the pointer; the rest hold no such pointers and do nothing.
    virtual void removeVariablePointer(CPyrelleVariable*) {}

    // The kind base of this variable (1 float, 12 vector, 22 orientation, 27 colour).
    int getKind() const { return pylVariableKind(type); }

    DynamicString name;
    // Starts as the kind base passed up by the abstract class, then is set to the concrete number
    // in the constructor body. A class that omits this step would report only its kind.
    int type;
    // The effect whose variables can be referenced; a plain pointer that is not deleted here. Null
    // until assigned from outside, and needed before readText by CVectorOrientAndLength.
    CEffect* owner = nullptr;
};

class CFloatBase : public CPyrelleVariable {
public:
    // The same number getKind answers for every class derived from this one, so it can be compared
    // before a cast from the base class.
    static constexpr int kKind = ePylVarFloatBase;
    CFloatBase() : CPyrelleVariable(ePylVarFloatBase) {}
    // Not a pure function of t: random kinds answer differently at each call, so a caller that
    // needs one stable value must keep it.
    virtual float get(float t, CEffectInstance* instance) const = 0;
    // The bounds take neither time nor instance. They follow from the stored fields or from the
    // extremes of the curves.
    virtual float getMax() const = 0;
    virtual float getMin() const = 0;
};

class CVectorBase : public CPyrelleVariable {
public:
    static constexpr int kKind = ePylVarVectorBase;
    CVectorBase() : CPyrelleVariable(ePylVarVectorBase) {}
    virtual CVector get(float t, CEffectInstance* instance) const = 0;
};

class COrientBase : public CPyrelleVariable {
public:
    static constexpr int kKind = ePylVarOrientBase;
    COrientBase() : CPyrelleVariable(ePylVarOrientBase) {}
    // Angles are in radians, also for the kind whose curves are stored in degrees.
    virtual CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const = 0;
    // Built from getAsEulerAngles unless overridden. An override has to describe the same
    // orientation as the angles do.
    virtual CMatrix getAsMatrix(float t, CEffectInstance* instance) const;
};

class CColorBase : public CPyrelleVariable {
public:
    static constexpr int kKind = ePylVarColorBase;
    CColorBase() : CPyrelleVariable(ePylVarColorBase) {}
    virtual uint32_t get(float t, CEffectInstance* instance) const = 0;
};

// ---------------------------------------------------------------------------
// Floats

class CFloatConstant : public CFloatBase {
public:
    // Explicit, so a bare float does not turn into a variable by accident. The default argument
    // lets createPyrelleVariable make one without a value.
    explicit CFloatConstant(float v = 0.0f) : value(v) { type = ePylVarFloatConstant; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    float get(float, CEffectInstance*) const override { return value; }
    float getMax() const override { return value; }
    float getMin() const override { return value; }
    float value;
};

class CFloatRange : public CFloatBase {
public:
    CFloatRange() { type = ePylVarFloatRange; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return max; }
    float getMin() const override { return min; }
    // Expected with min not above max, since getMin and getMax report the fields as they stand.
    float min = 0.0f, max = 1.0f;
};

class CFloatVariance : public CFloatBase {
public:
    CFloatVariance() { type = ePylVarFloatVariance; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    // The variance is a distance to either side, not a squared deviation. The defaults of 0.5 and
    // 0.5 span 0 to 1, and the bounds hold for a variance that is not negative.
    float getMax() const override { return value + variance; }
    float getMin() const override { return value - variance; }
    float value = 0.5f, variance = 0.5f;
};

class CFloatGaussian : public CFloatBase {
public:
    CFloatGaussian() { type = ePylVarFloatGaussian; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    // Exact bounds rather than likely ones, because get clamps its draw at 3 deviations. Mean 10
    // and stdDev 2 give 4 to 16.
    float getMax() const override { return mean + 3.0f * stdDev; }
    float getMin() const override { return mean - 3.0f * stdDev; }
    float mean = 0.0f, stdDev = 1.0f;
};

// A weighted choice among values. Without pairs it has no value to give and
// answers 0 for value, minimum and maximum.
class CFloatDistribution : public CFloatBase {
public:
    CFloatDistribution() { type = ePylVarFloatDistribution; }
    int getMemorySizeInBytes() const override;
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override;
    float getMin() const override;
    // Runs parallel to probabilities: entry i of both arrays forms one pair, so the counts must
    // stay equal.
    Array<float> values;
    Array<float> probabilities;
};

// A piecewise-linear probability density through points sorted by value.
class CFloatDistributionCurve : public CFloatBase {
public:
    struct SPoint {
        // prob is the height of the density at value. Between two points the height changes
        // linearly.
        float value, prob;
    };
    CFloatDistributionCurve() { type = ePylVarFloatDistributionCurve; }
    int getMemorySizeInBytes() const override;
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override;
    float getMin() const override;
    // Keeps the points sorted: a new point goes before the first greater value.
    void addPoint(float value, float prob);
    // Must stay sorted by value, since get measures widths between neighbours and the bounds read
    // the first and last entry. Add through addPoint, not directly.
    Array<SPoint> points;
};

// A float supplied from outside per effect instance. The variable itself only describes the input
// and serves as the key when get asks the instance for the value.
class CFloatCodeInput : public CFloatBase {
public:
    CFloatCodeInput() { type = ePylVarFloatCodeInput; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    // The declared limit. get passes on the instance's value without clamping it to min or max
    // here.
    float getMax() const override { return max; }
    float getMin() const override { return min; }
    float defaultValue = 0.0f, min = -1.0f, max = 1.0f;
};

// One value per time, without any randomness. The time is handed to the curve as it comes.
class CFloatConstantCurve : public CFloatBase {
public:
    CFloatConstantCurve();
    int getMemorySizeInBytes() const override { return sizeof(*this) + curve.getMemorySizeInBytes(); }
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance*) const override { return curve.computeConst(t); }
    float getMax() const override { return curve.getMaxValue(); }
    float getMin() const override { return curve.getMinValue(); }
    CDynamicFloat curve;
};

// A random draw between two curves that both move with time.
class CFloatRangeCurve : public CFloatBase {
public:
    CFloatRangeCurve();
    int getMemorySizeInBytes() const override {
        return sizeof(*this) + minCurve.getMemorySizeInBytes() + maxCurve.getMemorySizeInBytes();
    }
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    // The two extremes may belong to different times, so the range at one moment can be much
    // narrower than the bounds suggest.
    float getMax() const override { return maxCurve.getMaxValue(); }
    float getMin() const override { return minCurve.getMinValue(); }
    CDynamicFloat minCurve, maxCurve;
};

// A random draw around a curve, with the same spread at every time. A curve running from 2 to 5
// with variance 1 has the bounds 1 and 6.
class CFloatVarianceCurve : public CFloatBase {
public:
    CFloatVarianceCurve();
    int getMemorySizeInBytes() const override { return sizeof(*this) + curve.getMemorySizeInBytes(); }
    bool readText(CReader& reader, String& error) override;
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return curve.getMaxValue() + variance; }
    float getMin() const override { return curve.getMinValue() - variance; }
    CDynamicFloat curve;
    float variance = 0.0f;
};

// ---------------------------------------------------------------------------
// Vectors

class CVectorConstant : public CVectorBase {
public:
    explicit CVectorConstant(const CVector& v = CVector(0, 0, 0)) : value(v) { type = ePylVarVectorConstant; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CVector get(float, CEffectInstance*) const override { return value; }
    CVector value;
};

// A point on the segment from p1 to p2 (one draw for all three axes).
class CVectorRange : public CVectorBase {
public:
    CVectorRange() { type = ePylVarVectorRange; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;
    // The default segment runs along x from 0 to 1.
    CVector p1{0, 0, 0}, p2{1, 0, 0};
};

// A random point of an axis-aligned box, with each axis drawn on its own. Compare CVectorRange,
// where one draw moves all axes together.
class CVectorBox : public CVectorBase {
public:
    CVectorBox() { type = ePylVarVectorBox; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;
    CVector min{-1, -1, -1}, max{1, 1, 1};
    // When set, get picks one of the six faces with equal chance and draws a point on it.
    bool surfaceOnly = false;
};

// A vector turned away from value at random, with angle setting how far it may stray.
class CVectorPerturb : public CVectorBase {
public:
    CVectorPerturb() { type = ePylVarVectorPerturb; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;
    CVector value{0, 1, 0};
    float angle = 45.0f; // degrees
};

// A random point of a ball or of its surface, made from the unit shape by scaling with radius and
// moving to center.
class CVectorSphere : public CVectorBase {
public:
    CVectorSphere() { type = ePylVarVectorSphere; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;
    CVector center{0, 0, 0};
    float radius = 1.0f;
    // When set, the offset from center is a random unit direction times radius; otherwise it is a
    // random point of the ball.
    bool surfaceOnly = false;
};

class CVectorCodeInput : public CVectorBase {
public:
    CVectorCodeInput() { type = ePylVarVectorCodeInput; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;
    // Not read by get, which asks the instance and falls back to the zero vector when there is
    // none.
    CVector defaultValue{0, 0, 0};
    float maxLength = 100.0f; // kept for the editor; limits nothing
};

// The z axis of an orientation variable scaled by a float variable.
class CVectorOrientAndLength : public CVectorBase {
public:
    CVectorOrientAndLength();
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    // Resets whichever reference points at v to a built-in zero constant, so neither pointer is
    // left dangling or null.
    void removeVariablePointer(CPyrelleVariable* v) override;
    CVector get(float t, CEffectInstance* instance) const override;
    // Neither reference is owned. Both must stay non-null, because get follows them without a
    // check.
    COrientBase* orient;
    CFloatBase* length;
};

// A fixed direction whose length follows a curve. Only the direction of the stored vector matters,
// since get divides its own length out.
class CVectorLengthByTime : public CVectorBase {
public:
    CVectorLengthByTime();
    int getMemorySizeInBytes() const override { return sizeof(*this) + curve.getMemorySizeInBytes(); }
    bool readText(CReader& reader, String& error) override;
    CVector get(float t, CEffectInstance* instance) const override;
    // Zero until read, and a zero direction makes get answer the zero vector whatever the curve
    // says.
    CVector direction{0, 0, 0};
    CDynamicFloat curve;
};

// Three independent curves, one per axis, all evaluated at the same time.
class CVectorByTime : public CVectorBase {
public:
    CVectorByTime();
    int getMemorySizeInBytes() const override {
        return sizeof(*this) + xCurve.getMemorySizeInBytes() + yCurve.getMemorySizeInBytes() +
               zCurve.getMemorySizeInBytes();
    }
    bool readText(CReader& reader, String& error) override;
    CVector get(float t, CEffectInstance*) const override {
        return {xCurve.computeConst(t), yCurve.computeConst(t), zCurve.computeConst(t)};
    }
    CDynamicFloat xCurve, yCurve, zCurve;
};

// ---------------------------------------------------------------------------
// Orientations

class COrientConstant : public COrientBase {
public:
    // Starts with zero angles and the identity matrix.
    COrientConstant();
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CEulerAngles getAsEulerAngles(float, CEffectInstance*) const override { return eulerValue; }
    // Returns the stored matrix instead of building one for each sample, as the base class would.
    CMatrix getAsMatrix(float, CEffectInstance*) const override { return matrix; }
    // Code that changes the angles directly must rebuild matrix too; otherwise the two getters
    // describe different orientations.
    CEulerAngles eulerValue;
    CMatrix matrix; // the angles' matrix, made when they are read
};

class COrientRandom : public COrientBase {
public:
    COrientRandom() { type = ePylVarOrientRandom; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    // Each flag frees one axis for a full random turn, while the others stay 0. By default only
    // the bank is random.
    bool randomP = false, randomH = false, randomB = true;
};

// A base orientation with a random offset on each axis, drawn separately per axis.
class COrientVariance : public COrientBase {
public:
    COrientVariance() { type = ePylVarOrientVariance; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    // Each variance is the greatest offset to either side in radians: a pitch variance of 0.1
    // gives the base pitch plus or minus up to 0.1.
    CEulerAngles baseOrient{0, 0, 0}, variance{0, 0, 0};
};

// Curves in degrees; files older than version 20 hold radians, scaled on reading.
class COrientByTime : public COrientBase {
public:
    COrientByTime();
    int getMemorySizeInBytes() const override {
        return sizeof(*this) + pitchCurve.getMemorySizeInBytes() + headingCurve.getMemorySizeInBytes() +
               bankCurve.getMemorySizeInBytes();
    }
    bool readText(CReader& reader, String& error) override;
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    // Kept in degrees in memory; getAsEulerAngles converts at each call. Code that fills the
    // curves directly must use degrees too.
    CDynamicFloat pitchCurve, headingCurve, bankCurve;
};

// An orientation the instance supplies. Without an instance get's counterpart here,
// getAsEulerAngles, answers zero angles.
class COrientCodeInput : public COrientBase {
public:
    COrientCodeInput() { type = ePylVarOrientCodeInput; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    CEulerAngles defaultValue{0, 0, 0};
};

// ---------------------------------------------------------------------------
// Colours (0xAARRGGBB)

class CColorConstant : public CColorBase {
public:
    explicit CColorConstant(uint32_t v = 0xFFFFFFFFu) : value(v) { type = ePylVarColorConstant; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    uint32_t get(float, CEffectInstance*) const override { return value; }
    uint32_t value;
};

// A colour that follows keyframes over time, computed in float channels and packed into one number
// at the end.
class CColorConstantCurve : public CColorBase {
public:
    CColorConstantCurve() { type = ePylVarColorConstantCurve; }
    int getMemorySizeInBytes() const override { return sizeof(*this) + value.getMemorySizeInBytes(); }
    bool readText(CReader& reader, String& error) override;
    uint32_t get(float t, CEffectInstance* instance) const override;
    CKeyFramedARGB value;
};

// A colour the instance supplies, with the variable itself passed as the key. Sampling without an
// instance gives opaque white.
class CColorCodeInput : public CColorBase {
public:
    CColorCodeInput() { type = ePylVarColorCodeInput; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;
    uint32_t get(float t, CEffectInstance* instance) const override;
    uint32_t defaultColor = 0xFFFFFFFFu;
};

// ---------------------------------------------------------------------------
// Built-in constants, named by the manager at start-up.

extern CFloatConstant kPyrelleConstantZeroFloat;
extern CFloatConstant kPyrelleConstantOneFloat;
extern CVectorConstant kPyrelleConstantZeroVector;
// The fallback orientation for CVectorOrientAndLength, shared by all such variables. Changing its
// angles or matrix would change every variable that falls back to it.
extern COrientConstant kPyrelleConstantZeroOrient;
extern CColorConstant kPyrelleConstantWhiteColor;
extern CColorConstant kPyrelleConstantBlackColor;

// A variable of the type number with its defaults (owner unset); null for a
// number outside the type table.
CPyrelleVariable* createPyrelleVariable(int type);

// A Gaussian draw (polar method): each draw makes two values and keeps the
// second for the next call, shared by every caller; the value used is clamped
// to +-limit standard deviations.
float fRandGaussian(float mean, float stdDev, float limit);
// The half saved by the last draw, or the largest float when none is saved.
extern float saveLast;
// Multiplies a curve's values by s: the constant, every key's value, or the
// waveform's bias and amplitude.
void scaleDynamicFloat(CDynamicFloat* curve, float s);
// The next property of the block, whatever its tag, as a curve's text form.
bool readPylCurve(CReader& reader, CDynamicFloat* curve, String& error);
