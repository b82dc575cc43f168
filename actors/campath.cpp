// Spline paths: keys, their level text, the computed segments and time table,
// and evaluation at a path time.

#include "actors/campath.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/mathutil.h"
#include "core/qelheap.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "render/editor_tools.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"

static_assert(CSplinePath::kBasicKeySize == 156, "a spline key record is 156 bytes");
static_assert(sizeof(CameraPathSKey) == 164, "a camera path key record is 164 bytes");

int CSplinePath::fileVersion = 1;
// Only derived paths can be placed: no create function.
CEntityClassType CSplinePath::registryEntry("CSplinePath", nullptr, &CSplinePath::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CSplinePath));

namespace {

// A v that is not a number comes back as hi, because fmin and fmax return their other operand.
// When lo is above hi the result is lo.
float clampTo(float v, float lo, float hi) {
    return std::fmax(lo, std::fmin(v, hi));
}

constexpr const char* kKeysBlock = "Keys";
constexpr const char* kKeyCountTag = "KeyCount";
// Key counts beyond this are refused as corrupt level data.
constexpr int kMaxKeyCount = 4096;
constexpr int kMaxSamplesPerKey = 16;
// Seconds between the two evaluations that getVelocity subtracts.
constexpr float kVelocityStep = 0.05f;
// The debug line: how far (in pixels) its straight pieces may stray from the
// curve, and the sides of a key's cone.
constexpr float kEditorSplineTolerance = 4.0f;
constexpr int kKeyMarkerSides = 8;

// Infinity becomes 0 too, so an infinite path time evaluates at the start of the path, not at its
// end.
float finiteOrZero(float t) {
    return std::isfinite(t) ? t : 0.0f;
}

// True for the modes whose incoming and outgoing tangents are made equal in setupPath. bEval lets
// the angle curve look past such a key to its neighbour.
bool isTangentFree(int mode) {
    return mode == 1 || mode == 2;
}

// For a pure rotation the transpose is the inverse, which is how setWKeyOrient takes the actor's
// own orientation out of a world one. Values are read from m and not from t, so the swaps need no
// temporary.
CMatrix transposed(const CMatrix& m) {
    CMatrix t = m;
    t.m1 = m.m3;
    t.m3 = m.m1;
    t.m2 = m.m6;
    t.m6 = m.m2;
    t.m5 = m.m7;
    t.m7 = m.m5;
    return t;
}

// The length of b along the direction of a, or b itself when a has no length.
CVector alongDirectionOf(const CVector& a, const CVector& b) {
    // With a = (2, 0, 0) and b = (0, 3, 4), b has length 5, so the result is a * 2.5 = (5, 0, 0).
    const float la = a.length();
    if (la <= 0.0f) return b;
    return a * (b.length() / la);
}

// "Key_%d" with nothing after the digits; false for any other name or an
// index beyond the int range.
bool parseKeyBlockName(const char* name, int* index) {
    // The prefix matches in any case. "Key_12" gives 12, while "Key_", "Key_1a" and "Key_-1" are
    // refused. The range test runs after each digit, so v can't overflow however long the name is.
    if (__qel_strnicmp(name, "Key_", 4) != 0) return false;
    const char* p = name + 4;
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 0x7fffffff) return false;
    }
    *index = static_cast<int>(v);
    return true;
}

} // namespace

// The size is the stride in bytes between records in keyBlock. A derived path may ask for larger
// records, but each has to begin with a whole SSplineKey, because the code here constructs,
// destroys and reads it there.
CSplinePath::CSplinePath(int size) : keyRecordSize(size) {
    if (size < kBasicKeySize) GTFO("Invalid key size");
}

CSplinePath::~CSplinePath() {
    // Any derived part of the object is already gone here, so killKey is CSplinePath's own and
    // destroys just the SSplineKey at the start of each record.
    setKeyCount(0);
}

int CSplinePath::getMemorySizeInBytes() const {
    return CActor::getMemorySizeInBytes() + keyCount * keyRecordSize +
           timeTable.count * static_cast<int>(sizeof(STimeEntry));
}

// --- keys --------------------------------------------------------------------------------

void CSplinePath::initKey(void* record) const {
    // The storage from allocateStorage is raw, so the key is constructed in place. killKey is the
    // counterpart: it runs the destructor and leaves the memory to keyBlock.
    new (record) SSplineKey();
}

void CSplinePath::killKey(void* record) const {
    static_cast<SSplineKey*>(record)->~SSplineKey();
}

void CSplinePath::setKeyCount(int count) {
    // Shrinking destroys keys from the end, and growing constructs just the new ones. Don't keep a
    // pointer from getKey across this call, since the block may move. Except at zero, the time
    // table is left as it was, so setupPath has to run before the path is evaluated again.
    if (count < 0) count = 0;
    while (keyCount > count) killKey(&at(--keyCount));
    const int old = keyCount;
    if (count == 0) {
        if (keyBlock) ourFree(keyBlock);
        keyBlock = nullptr;
        timeTable.freeMemory();
        return;
    }
    keyBlock = static_cast<uint8_t*>(qearray_detail::allocateStorage(keyBlock, keyRecordSize, count, false));
    // Keys below old are not constructed again; they have to come through allocateStorage with
    // their contents. keyCount is raised only once the new records hold real keys.
    for (int i = old; i < count; ++i) initKey(keyBlock + i * keyRecordSize);
    keyCount = count;
}

CSplinePath::SSplineKey* CSplinePath::getKey(int key) {
    return key >= 0 && key < keyCount ? &at(key) : nullptr;
}

const CSplinePath::SSplineKey* CSplinePath::getKey(int key) const {
    return key >= 0 && key < keyCount ? &at(key) : nullptr;
}

// Gives an empty string, not null, for a bad index or an unset name, so findKeyByName can compare
// without a check.
const char* CSplinePath::getKeyName(int key) const {
    const SSplineKey* k = getKey(key);
    return k && k->keyName.c_str() ? k->keyName.c_str() : "";
}

// Returns the first match, ignoring case, or -1. An empty name finds the first unnamed key.
int CSplinePath::findKeyByName(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < keyCount; ++i)
        if (__qel_stricmp(getKeyName(i), name) == 0) return i;
    return -1;
}

float CSplinePath::getKeyDuration(int key) const {
    const SSplineKey* k = getKey(key);
    return k ? k->duration : 0.0f;
}

// Changes the stored number only. Start times, the total time and the time table follow at the
// next setupPath, which also forces the last key's duration back to 0.
void CSplinePath::setKeyDuration(int key, float seconds) {
    if (SSplineKey* k = getKey(key)) k->duration = seconds;
}

void CSplinePath::setWKeyPos(int key, const CVector& worldPos) {
    if (SSplineKey* k = getKey(key)) k->position = w2b(worldPos);
}

void CSplinePath::setWKeyOrient(int key, const CEulerAngles& worldOrient) {
    SSplineKey* k = getKey(key);
    if (!k) return;
    CMatrix world;
    world.genMatrix(worldOrient);
    CMatrix body;
    // The inverse of the product in keyB2W: multiplying by the transposed actor matrix leaves the
    // orientation relative to the actor. The order of the factors matters, since rotations don't
    // commute.
    matrixConcatonate(&body, transposed(dirMat), world);
    k->orientation = body.extractPBH();
}

void CSplinePath::copyKey(SSplineKey& out, int key) const {
    out = at(key);
}

void CSplinePath::getWKey(int key, SSplineKey& out) const {
    // A bad index leaves out untouched, so the caller must have given it a usable value
    // beforehand.
    if (key < 0 || key >= keyCount) return;
    copyKey(out, key);
    keyB2W(out);
}

void CSplinePath::keyB2W(SSplineKey& key) const {
    key.position = b2w(key.position);
    // Tangents are differences of positions: they must turn with the actor but not be shifted by
    // its place, hence b2i and not b2w. The key's segment is not converted and stays in body
    // space.
    key.tanIn = b2i(key.tanIn);
    key.tanOut = b2i(key.tanOut);
    CMatrix keyMatrix;
    keyMatrix.genMatrix(key.orientation);
    CMatrix world;
    matrixConcatonate(&world, dirMat, keyMatrix);
    key.orientation = world.extractPBH();
}

void CSplinePath::warpKey(int key, CVector worldPos, CEulerAngles worldOrient) {
    if (key < 0 || key >= keyCount) return;
    // The old pose is taken first because moving key 0 moves the actor itself. The two setters
    // convert through the current pose, so they have to run before the actor is re-anchored, and
    // the notification comes last, when the new path is complete.
    const CVector oldPos = pos.get();
    const CMatrix oldOrient = dirMat;
    setWKeyPos(key, worldPos);
    setWKeyOrient(key, worldOrient);
    updateBoundingBoxAndPosFromKeyData();
    setupPath();
    notifyActorsRestingOnMeThatIMoved(oldPos, oldOrient);
}

void CSplinePath::warpKeyToActor(int key, CActor* actor) {
    // Copies the actor's pose at this moment; the key does not follow the actor afterwards.
    if (!actor || key < 0 || key >= keyCount) return;
    warpKey(key, actor->pos.get(), actor->dirMat.extractPBH());
}

void CSplinePath::updateBoundingBoxAndPosFromKeyData() {
    CBoundingBox3D box;
    if (keyCount == 0) {
        box.min = CVector(-1.0f, -1.0f, -1.0f);
        box.max = CVector(1.0f, 1.0f, 1.0f);
        setBoundingBox(box);
        return;
    }
    // The actor's origin is kept on key 0 without moving the path in the world. With an unrotated
    // actor at x = 10 and keys at body x = 2 and 5, first is 12 and d is 2, the keys become 0 and
    // 3, and the actor goes to 12. The keys still lie at 12 and 15.
    const CVector first = b2w(at(0).position);
    const CVector d = first - pos.get();
    // Must finish before warpTo, because b2w and w2b need the pose in which the old key positions
    // were stored.
    for (int i = 0; i < keyCount; ++i) at(i).position = w2b(b2w(at(i).position) - d);
    warpTo(first, dirMat);
    box.min = box.max = at(0).position;
    for (int i = 1; i < keyCount; ++i) {
        const CVector& p = at(i).position;
        box.min = CVector(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
        box.max = CVector(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
    }
    // Gives the box some thickness when the keys lie on one line or there is a single key; one key
    // alone gives a cube with sides of 1.
    const CVector grow(0.5f, 0.5f, 0.5f);
    box.min = box.min - grow;
    box.max = box.max + grow;
    setBoundingBox(box);
}

const C3DCubicSpline& CSplinePath::getSplineFromKey(int key) const {
    // Handed out for a bad index, so the returned reference always refers to a live object.
    static const C3DCubicSpline kNone{};
    return key >= 0 && key < keyCount ? at(key).segment : kNone;
}

float CSplinePath::getTotalTime() const {
    if (keyCount == 0) return 0.0f;
    // After setupPath the last duration is 0, so the total is the last key's start. Durations 2, 3
    // and 4 give starts 0, 2 and 5 and a total of 5, the 4 having been dropped.
    const SSplineKey& last = at(keyCount - 1);
    return last.startTime + last.duration;
}

int CSplinePath::getKeyInForce(float t) const {
    if (keyCount == 0) return -1;
    // Gives the last key that has started by t, or key 0 for a time before the start. Of several
    // keys with the same start time the latest wins. The time is taken as it is, without regard to
    // loopType.
    int k = 0;
    while (k + 1 < keyCount && at(k + 1).startTime <= t) ++k;
    return k;
}

// --- the computed path -------------------------------------------------------------------

void CSplinePath::setupPath() {
    // Rebuilds what the level text does not hold: start times, derived tangents, rotations,
    // segments and the time table. Run it after any change to keys. The first pass settles
    // tangents and orientations, the second builds what depends on neighbouring keys, and the
    // table comes last because it measures the finished segments.
    if (keyCount == 0) return;
    updateBoundingBoxAndPosFromKeyData();
    const int last = keyCount - 1;
    // Modes 4 and 5 take their direction from the neighbour on one side, and an end key lacks one
    // of its neighbours. The change is made in the key itself, so a later writeText saves mode 2.
    for (int i : {0, last})
        if (at(i).tangentMode == 4 || at(i).tangentMode == 5) at(i).tangentMode = 2;
    at(last).duration = 0.0f;

    float start = 0.0f;
    for (int i = 0; i < keyCount; ++i) {
        SSplineKey& k = at(i);
        // At the ends the key stands in for its missing neighbour. For mode 2 keys at x = 0, 4 and
        // 10 the tangents become 2, 5 and 3.
        const CVector prev = at(i > 0 ? i - 1 : i).position;
        const CVector next = at(i < last ? i + 1 : i).position;
        k.startTime = start;
        start += k.duration;
        k.rotation = euler2quat_L2P(k.orientation);
        switch (k.tangentMode) {
        case 0:
            break;
        case 1:
            // One tangent serves both sides. The first key takes the outgoing one, since no
            // segment arrives there; the others take the incoming one.
            if (i == 0)
                k.tanIn = k.tanOut;
            else
                k.tanOut = k.tanIn;
            break;
        case 2:
            k.tanIn = k.tanOut = (next - prev) * 0.5f;
            break;
        case 3:
            // Each tangent is the full chord to the neighbour. When both ends of a segment use its
            // chord, the Hermite curve is a straight line run at constant speed, which
            // samplesForKey relies on.
            k.tanIn = i == 0 ? CVector(0.0f, 0.0f, 0.0f) : k.position - prev;
            k.tanOut = i == last ? CVector(0.0f, 0.0f, 0.0f) : next - k.position;
            break;
        case 4:
            // Arrives along the straight chord and leaves in the same direction, tanOut keeping
            // only its own length. A tanIn of (3, 0, 0) and a tanOut of (0, 2, 0) give a tanOut of
            // (2, 0, 0). Mode 5 is the mirror image, with the outgoing chord leading.
            k.tanIn = k.position - prev;
            k.tanOut = alongDirectionOf(k.tanIn, k.tanOut);
            break;
        case 5:
            k.tanOut = next - k.position;
            k.tanIn = alongDirectionOf(k.tanOut, k.tanIn);
            break;
        default:
            break;
        }
        // The key where following ends takes its facing from the incoming tangent, so the view
        // does not jump on arrival. Bank stays as set. Tangents of 0.001 or shorter are ignored,
        // because they give no dependable direction.
        const bool previousFollows = i > 0 && at(i - 1).orientationFollowPath;
        if (k.orientationFollowPath && k.tanOut.length() > 0.001f) {
            const CEulerAngles d = delta2Orient(k.tanOut);
            k.orientation.pitch = d.pitch;
            k.orientation.heading = d.heading;
        } else if (previousFollows && k.tanIn.length() > 0.001f) {
            const CEulerAngles d = delta2Orient(k.tanIn);
            k.orientation.pitch = d.pitch;
            k.orientation.heading = d.heading;
        }
    }
    // The outer tangents belong to no segment. They are copied from the inner ones so that a key
    // read at either end still reports the direction of the path.
    at(0).tanIn = at(0).tanOut;
    at(last).tanOut = at(last).tanIn;

    // Needs a pass of its own: segment i ends with the tanIn of key i + 1, and the squad control
    // point uses the rotations on both sides. The last key gets a segment of no length at its own
    // position.
    for (int i = 0; i < keyCount; ++i) {
        SSplineKey& k = at(i);
        if (i < last)
            k.segment.setupHermite(k.position, k.tanOut, at(i + 1).tanIn, at(i + 1).position);
        else
            k.segment.setupLinear(k.position, k.position);
        k.squadControl = squad_computeIntermediatePoint(at(i > 0 ? i - 1 : i).rotation, k.rotation,
                                                        at(i < last ? i + 1 : i).rotation);
    }
    buildTimeTable();
}

int CSplinePath::samplesForKey(int i) const {
    if (i >= keyCount - 1) return 1;
    const SSplineKey& k = at(i);
    const int nextMode = at(i + 1).tangentMode;
    // Both tangents equal the chord here, so equal steps of the parameter already cover equal
    // lengths and no entries are needed between the keys.
    if ((k.tangentMode == 3 || k.tangentMode == 5) && (nextMode == 3 || nextMode == 4)) return 1;
    // Clamped as a float: a duration that is not a number or is huge takes the bounds.
    const float wanted = std::ceil(10.0f * k.duration + 0.1f);
    // A duration of 0.5 gives ceil(5.1) = 6 samples, 0 gives 1, and 1.5 gives ceil(15.1) = 16, the
    // ceiling.
    int samples =
        wanted >= kMaxSamplesPerKey ? kMaxSamplesPerKey : (wanted >= 1.0f ? static_cast<int>(wanted) : 1);
    // A segment shorter than 0.1 is too small for uneven speed along it to matter.
    if (samples > 1 && k.segment.approxLength(0.001f) < 0.1f) samples = 1;
    return samples;
}

void CSplinePath::buildTimeTable() {
    // The table pairs times with fractional keys so that a segment is covered at even speed: equal
    // shares of its duration give equal shares of its length. The last key adds exactly one entry,
    // which closes the table at the total time.
    int count = 0;
    for (int i = 0; i < keyCount; ++i) count += samplesForKey(i);
    timeTable.empty();
    timeTable.allocate(count + 1, false);
    for (int i = 0; i < keyCount; ++i) {
        const SSplineKey& k = at(i);
        const int samples = samplesForKey(i);
        timeTable.add({k.startTime, static_cast<float>(i)});
        if (samples <= 1) continue;
        const float length = k.segment.approxLength(0.001f);
        CVector p0, p1, p2, p3;
        k.segment.extractBezier(&p0, &p1, &p2, &p3);
        for (int j = 1; j < samples; ++j) {
            // For key 3 starting at 10 with duration 2 and 16 samples, j = 4 gives s = 0.25 and
            // time 10.5, paired with 3 + u, where u is the parameter a quarter of the way along
            // the length. If no parameter is found the entry is left out, and lookups interpolate
            // across the wider gap.
            const float s = static_cast<float>(j) / static_cast<float>(samples);
            float u = 0.0f;
            if (approxBezierParamForLength(p0, p1, p2, p3, length * s, &u, 0.005f * length / samples))
                timeTable.add({k.startTime + k.duration * s, static_cast<float>(i) + u});
        }
    }
}

float CSplinePath::getKeyForTime(float t) const {
    t = finiteOrZero(t);
    const int n = timeTable.count;
    if (n == 0 || t <= 0.0f) return 0.0f;
    if (t >= timeTable[n - 1].time) return timeTable[n - 1].fractionalKey;
    // Bisection keeps the time at lo at or before t and the time at hi after it, until the two are
    // adjacent. With entries (0, 0), (1, 0.6) and (2, 1), t = 0.5 falls between the first two and
    // gives 0.3. The search needs times that do not decrease along the table.
    int lo = 0, hi = n - 1;
    while (hi > lo + 1) {
        const int mid = (lo + hi) / 2;
        if (t < timeTable[mid].time)
            hi = mid;
        else
            lo = mid;
    }
    const STimeEntry& a = timeTable[lo];
    const STimeEntry& b = timeTable[hi];
    if (b.time == a.time) return a.fractionalKey;
    return a.fractionalKey + (b.fractionalKey - a.fractionalKey) * (t - a.time) / (b.time - a.time);
}

// The inverse of getKeyForTime over the same table, with the same limits: 0 before the start and
// the last entry's time past the end.
float CSplinePath::getTimeForKey(float k) const {
    k = finiteOrZero(k);
    const int n = timeTable.count;
    if (n == 0 || k <= 0.0f) return 0.0f;
    if (k >= timeTable[n - 1].fractionalKey) return timeTable[n - 1].time;
    int lo = 0, hi = n - 1;
    while (hi > lo + 1) {
        const int mid = (lo + hi) / 2;
        if (k < timeTable[mid].fractionalKey)
            hi = mid;
        else
            lo = mid;
    }
    const STimeEntry& a = timeTable[lo];
    const STimeEntry& b = timeTable[hi];
    if (b.fractionalKey == a.fractionalKey) return a.time;
    const float t = a.time + (b.time - a.time) * (k - a.fractionalKey) / (b.fractionalKey - a.fractionalKey);
    // Keeps rounding from carrying the result outside the two entries. The bounds are sorted
    // first, so the clamp holds whichever time is the smaller.
    return clampTo(t, std::fmin(a.time, b.time), std::fmax(a.time, b.time));
}

void CSplinePath::bEval(float t, SSplineKey* out, SEvalResult* result) const {
    // With no keys, out becomes a default key and result is not written.
    if (keyCount == 0) {
        *out = SSplineKey{};
        return;
    }
    t = finiteOrZero(t);
    out->startTime = t;
    const auto rest = [&](int key, float restTime) {
        copyKey(*out, key);
        if (result) *result = {t, restTime, restTime, &at(key), &at(key)};
    };
    const float total = getTotalTime();
    // Written as a negated comparison so that a total that is not a number also rests on the first
    // key.
    if (keyCount == 1 || !(total > 0.0f)) return rest(0, 0.0f);
    const int last = keyCount - 1;
    if (loopType == 1) {
        // Wraps to the start: with a total of 5, t = 12 becomes 12 - 5 * 2 = 2. A t equal to the
        // total is not wrapped and still lands on the last key.
        if (t > total) t -= total * std::floor(t / total);
    } else if (loopType == 2) {
        if (t > total) {
            // Runs back and forth, with odd passes reversed. With a total of 5, t = 7 has k = 1
            // and a remainder of 2, which becomes 3; t = 12 has k = 2 and stays 2.
            const float k = std::floor(t / total);
            t -= k * total;
            if (std::fmod(k, 2.0f) != 0.0f) t = total - t;
        }
    } else if (t >= total) {
        return rest(last, total);
    }
    if (t <= 0.0f) return rest(0, 0.0f);

    const float q = getKeyForTime(t);
    const int i = q >= static_cast<float>(last) ? last : (q > 0.0f ? static_cast<int>(q) : 0);
    if (i >= last) return rest(last, total);
    const SSplineKey& k = at(i);
    const SSplineKey& n = at(i + 1);
    // Rests on the key when its segment takes no time, which also keeps the division for f below
    // from dividing by zero.
    if (!(k.duration > 0.0f)) return rest(i, k.startTime);

    // u is the curve parameter from the time table, evened out by length, and is used for the
    // position. f below is the plain share of the duration and drives the angles and easing. They
    // differ wherever the curve's own speed is uneven.
    const float u = q - static_cast<float>(i);
    out->position = k.segment.eval(u);
    // The derivative is with respect to u, not seconds, so it gives a direction and not a
    // velocity; getVelocity measures that.
    const CVector tangent(k.segment.x.derivative(u), k.segment.y.derivative(u), k.segment.z.derivative(u));
    out->tanIn = out->tanOut = tangent;
    const float f = (t - k.startTime) / k.duration;

    // The keys outside the segment shape the angle curve only across a key of tangent mode 1 or 2.
    // Otherwise, or at an end of the path, the segment's own key is repeated.
    const int before = i > 0 && isTangentFree(k.tangentMode) ? i - 1 : i;
    const int after = i + 1 < last && isTangentFree(n.tangentMode) ? i + 2 : i + 1;
    CSpline basis;
    basis.setParameter(f, 0.0f);
    const auto splineAngle = [&](float CEulerAngles::*angle) {
        return basis.angleRadians(at(before).orientation.*angle, k.orientation.*angle, n.orientation.*angle,
                                  at(after).orientation.*angle);
    };
    const auto linearAngle = [&](float CEulerAngles::*angle) {
        // Wrapping the difference takes the short way round: from 170 to -170 degrees it is 20 and
        // not -340, so halfway gives 180. The sum itself is not wrapped.
        return k.orientation.*angle + f * wrapPi(n.orientation.*angle - k.orientation.*angle);
    };
    // Following takes precedence over orientInterpolation for pitch and heading; only bank still
    // comes from the keys.
    if (k.orientationFollowPath) {
        const CEulerAngles d = delta2Orient(tangent);
        out->orientation.pitch = d.pitch;
        out->orientation.heading = d.heading;
        out->orientation.bank = orientInterpolation == 1 || orientInterpolation == 3
                                    ? splineAngle(&CEulerAngles::bank)
                                    : linearAngle(&CEulerAngles::bank);
    } else if (orientInterpolation == 0) {
        out->orientation =
            CEulerAngles(linearAngle(&CEulerAngles::pitch), linearAngle(&CEulerAngles::heading),
                         linearAngle(&CEulerAngles::bank));
    } else if (orientInterpolation == 2) {
        out->orientation = quat2euler_L2P(slerp(k.rotation, n.rotation, f));
    } else if (orientInterpolation == 3) {
        out->orientation = quat2euler_L2P(squad(k.rotation, n.rotation, k.squadControl, n.squadControl, f));
    } else {
        // Reached for 1 and for any value outside 0 to 3.
        out->orientation =
            CEulerAngles(splineAngle(&CEulerAngles::pitch), splineAngle(&CEulerAngles::heading),
                         splineAngle(&CEulerAngles::bank));
    }
    // Blends from the key's easeOut to the negated easeIn of the next key. With 4 and 2, halfway
    // gives 4 * 0.5 - 2 * 0.5 = 1, and easeIn is then -1.
    out->easeOut = k.easeOut * (1.0f - f) - n.easeIn * f;
    out->easeIn = -out->easeOut;
    out->orientationFollowPath = k.orientationFollowPath;
    out->startTime = t;
    if (result) *result = {t, 1.0f - f, f, &k, &n};
}

CVector CSplinePath::getVelocity(float t, bool forward) const {
    t = finiteOrZero(t);
    SSplineKey a, b;
    bEval(t, &a, nullptr);
    // With forward false the second point lies earlier on the path, so the result is the velocity
    // of something travelling it backwards. A path that does not loop gives zero at its end going
    // forward, as both evaluations rest on the last key.
    bEval(forward ? t + kVelocityStep : t - kVelocityStep, &b, nullptr);
    return (b2w(b.position) - b2w(a.position)) * (1.0f / kVelocityStep);
}

float CSplinePath::findClosestTimeToPoint(const CVector& worldPoint, int* keyOut, float* paramOut) const {
    if (keyCount == 0) return 0.0f;
    const CVector p = w2b(worldPoint);
    const int last = keyCount - 1;
    float bestSq = 1e30f;
    float time = 0.0f;
    float bestU = 0.0f;
    int first = 0;
    // A warm start must name a segment of the path.
    if (keyOut && paramOut && *keyOut >= 0 && *keyOut < last && *paramOut >= 0.0f) {
        first = *keyOut;
    } else {
        // Without a warm start the nearest key sets the distance to beat. Its start time is also
        // the answer if no segment comes closer.
        for (int i = 0; i < keyCount; ++i) {
            const float d = (at(i).position - p).lengthSq();
            if (d < bestSq) {
                bestSq = d;
                time = at(i).startTime;
            }
        }
    }
    const auto search = [&](int segment, bool cull) {
        CVector b0, b1, b2, b3;
        const C3DCubicSpline& s = at(segment).segment;
        s.extractBezier(&b0, &b1, &b2, &b3);
        // A Bezier curve stays within the box around its control points. If even the nearest point
        // of that box is farther than the best distance so far, the segment can't win and the
        // costlier search is skipped.
        if (cull) {
            CVector lo = b0, hi = b0;
            for (const CVector& c : {b1, b2, b3}) {
                lo = CVector(std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z));
                hi = CVector(std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z));
            }
            const CVector clamped(clampTo(p.x, lo.x, hi.x), clampTo(p.y, lo.y, hi.y),
                                  clampTo(p.z, lo.z, hi.z));
            if ((clamped - p).lengthSq() > bestSq) return;
        }
        const float u = s.findClosestTimeOnSegment(p, bestSq, b0, b1, b2, b3, 0.0f, 1.0f);
        // A negative parameter means no improvement and leaves the best result as it was.
        if (u < 0.0f) return;
        time = getTimeForKey(static_cast<float>(segment) + u);
        bestU = u;
    };
    // The warm segment goes first and without culling, as it is likely to bring the best distance
    // down early and let the others be skipped. A path with one key has no segment to search.
    if (first < last) search(first, false);
    for (int i = 0; i < last; ++i)
        if (i != first) search(i, true);
    if (keyOut && paramOut) {
        // Stored for the caller to pass back as the next warm start. Both pointers are needed;
        // with just one, neither is read or written.
        const float q = getKeyForTime(time);
        *keyOut = q > 0.0f ? static_cast<int>(q) : 0;
        *paramOut = bestU;
    }
    return time;
}

// --- level text ----------------------------------------------------------------------------

bool CSplinePath::writeKey(int key, CWriter& writer, String& error) {
    // The index is not checked here. Start time, rotation, segment and squad control are not
    // written, since setupPath computes them again.
    SSplineKey& k = at(key);
    int mode = k.tangentMode;
    bool follow = k.orientationFollowPath;
    return writer.write_String("keyName", &k.keyName, error) &&
           writer.write_CVector("Position", &k.position, error) &&
           writer.write_CEulerAngles("Orient", &k.orientation, error) &&
           writer.write_CVector("tanIn", &k.tanIn, error) &&
           writer.write_CVector("tanOut", &k.tanOut, error) &&
           writer.write_float("easeIn", &k.easeIn, error) &&
           writer.write_float("easeOut", &k.easeOut, error) &&
           writer.write_float("duration", &k.duration, error) &&
           writer.write_int("tangentMode", &mode, error) &&
           writer.write_bool("orientationFollowPath", &follow, error);
}

bool CSplinePath::writeText(CWriter& writer, String& error) {
    if (!CActor::writeText(writer, error)) return false;
    if (!writer.beginBlock(kKeysBlock, error)) return false;
    int count = keyCount;
    // The count has to come before the key blocks: readBlockText makes the keys when it meets it
    // and refuses a block whose index is not below it.
    if (!writer.write_int(kKeyCountTag, &count, error)) return false;
    for (int i = 0; i < keyCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Key_%d", i);
        if (!writer.beginBlock(name, error) || !writeKey(i, writer, error) || !writer.endBlock(error))
            return false;
    }
    return writer.endBlock(error);
}

bool CSplinePath::readKeyProperty(int key, const char* tag, CReader& reader, String& error) {
    SSplineKey& k = at(key);
    // Ignores case, which is why "Position" and "Orient" as written by writeKey are found here in
    // lower case.
    const auto is = [tag](const char* t) { return __qel_stricmp(tag, t) == 0; };
    if (is("position")) return reader.read_CVector(tag, &k.position, error);
    if (is("orient")) return reader.read_CEulerAngles(tag, &k.orientation, error, true);
    if (is("tanIn")) return reader.read_CVector(tag, &k.tanIn, error);
    if (is("tanOut")) return reader.read_CVector(tag, &k.tanOut, error);
    if (is("easeIn")) return reader.read_float(tag, &k.easeIn, error);
    if (is("easeOut")) return reader.read_float(tag, &k.easeOut, error);
    if (is("duration")) return reader.read_float(tag, &k.duration, error);
    if (is("keyName")) return reader.read_String(tag, &k.keyName, error);
    if (is("tangentMode")) return reader.read_int(tag, &k.tangentMode, error);
    if (is("orientationFollowPath")) return reader.read_bool(tag, &k.orientationFollowPath, error);
    // Unknown properties are passed over without an error, whereas readKey refuses an unknown
    // sub-block.
    return reader.skip(error);
}

bool CSplinePath::readKey(int key, CReader& reader, String& error) {
    while (true) {
        CRWTag tag;
        const int kind = reader.peek(tag, error);
        if (kind == eRWBlockEnd) return reader.endBlock(error);
        if (kind == eRWBlockStart) {
            error = "Unexpected sub-block";
            return false;
        }
        if (kind != eRWProperty) return false;
        if (!readKeyProperty(key, tag.c_str(), reader, error)) return false;
    }
}

bool CSplinePath::readBlockText(const char* tag, CReader& reader, String& error) {
    // Blocks other than the keys belong to the base actor.
    if (!tag || __qel_stricmp(tag, kKeysBlock) != 0) return CActor::readBlockText(tag, reader, error);
    if (!reader.beginBlock(nullptr, error)) return false;
    while (true) {
        CRWTag name;
        const int kind = reader.peek(name, error);
        if (kind == eRWProperty) {
            int count = 0;
            if (!reader.read_int(kKeyCountTag, &count, error)) return false;
            // Checked before setKeyCount, so a corrupt count never leads to an allocation.
            if (count < 0 || count > kMaxKeyCount) {
                error.printf("KeyCount %d is outside 0 to %d", count, kMaxKeyCount);
                return false;
            }
            setKeyCount(count);
        } else if (kind == eRWBlockStart) {
            int index = -1;
            if (!parseKeyBlockName(name.c_str(), &index)) {
                error.printf("Unknown block '%s'", name.c_str());
                return false;
            }
            if (index >= keyCount) {
                error.printf("Invalid key block '%s'", name.c_str());
                return false;
            }
            // The inner error has a string of its own because the message below is formatted into
            // error while reading it.
            DynamicString keyError;
            if (!reader.beginBlock(nullptr, keyError) || !readKey(index, reader, keyError)) {
                error.printf("Error reading key %d: %s", index, keyError.c_str());
                return false;
            }
        } else if (kind == eRWBlockEnd) {
            return reader.endBlock(error);
        } else {
            return false;
        }
    }
}

// --- the actor -------------------------------------------------------------------------------

bool CSplinePath::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    // The level text has been read by now, so the computed parts can be built from the keys and
    // the actor's pose.
    setupPath();
    actorFlags &= ~(1u | 4u | 8u);
    return true;
}

CDisplayListNode* CSplinePath::addToDisplayList(CDisplayList& list) {
    if (!shouldRender()) return nullptr;
    // Drawing is deferred: the list later calls basicDisplayListCallback, which draws the path
    // through renderEditor.
    return addBasicCallbackToDisplayList(list, 0, 0, nullptr, false);
}

void CSplinePath::basicDisplayListCallback(SDisplayListCallbackInfo*, void*) {
    renderEditor();
}

void CSplinePath::renderEditor() {
    // An alpha of zero hides the key cones as well as the line. Otherwise the line uses three
    // quarters of it, so 255 becomes 191.
    const uint32_t lineAlpha = renderLineColor >> 24;
    if (lineAlpha == 0) return;
    CSaveARGB savedColour;
    CSaveBlendEnable savedBlend;
    CMini3D::blendFlag = 1;
    // The line a little fainter than its colour says, so the keys stand out.
    CMini3D::setARGB(((lineAlpha * 3 / 4) << 24) | (renderLineColor & 0x00FFFFFFu));
    // Segments are in body space and need the actor's transform. It is restored before the cones,
    // because getWKey has already turned those keys into world space.
    CMini3D::instance(dirMat, pos.get());
    for (int i = 0; i < keyCount; ++i) CEditorTools::drawSpline(at(i).segment, kEditorSplineTolerance);
    CMini3D::instanceRestore();
    if (!(keyMarkerSize > 0.0f)) return;
    for (int i = 0; i < keyCount; ++i) {
        SSplineKey key;
        getWKey(i, key);
        CMini3D::setARGB(getRenderKeyColor(i));
        // The cone's base sits on the key and its tip points along the key's
        // forward axis.
        CMini3D::instance(key.orientation, key.position);
        CEditorTools::drawCone(CVector(0, 0, 0), CVector(0, 0, keyMarkerSize), 0.5f * keyMarkerSize, 0.0f,
                               true, false, kKeyMarkerSides, false);
        CMini3D::instanceRestore();
    }
}

// --- script bindings -------------------------------------------------------------------------

namespace {

CSplinePath* pathOf(VeskaArgs& args, const char* method) {
    CSplinePath* p = args.object<CSplinePath>();
    // The script exception is raised, but control still returns to the native with null. Each
    // caller therefore reads its remaining arguments and tests p before using it.
    if (!p) veskaNullObjectException("CSplinePath", method);
    return p;
}

void CSplinePath_getKeyName_proxy(void* block) {
    VeskaArgs args(block);
    // Result, object and arguments are taken from the block one after another, so the reads must
    // keep this order and match the prototype given in initClass.
    uint8_t* result = args.result();
    CSplinePath* p = pathOf(args, "getKeyName");
    const int key = args.getInt();
    VeskaArgs::setString(result, p ? p->getKeyName(key) : "");
}

void CSplinePath_findKeyByName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CSplinePath* p = pathOf(args, "findKeyByName");
    String& name = args.getString();
    int key = -1;
    if (p) {
        key = p->findKeyByName(name.c_str());
        // A missing name is a script error here; findKeyByNameGraceful is the variant for scripts
        // that expect to miss and test for -1.
        if (key < 0)
            VeskaVirtualMachine::nativeFunctionException("CSplinePath::findKeyByName - Key name not found",
                                                         eProcessTickNativeException);
    }
    VeskaArgs::setInt(result, key);
}

void CSplinePath_findKeyByNameGraceful_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CSplinePath* p = pathOf(args, "findKeyByNameGraceful");
    String& name = args.getString();
    VeskaArgs::setInt(result, p ? p->findKeyByNameGraceful(name.c_str()) : -1);
}

void CSplinePath_veska_warpKey_proxy(void* block) {
    VeskaArgs args(block);
    CSplinePath* p = pathOf(args, "veska_warpKey");
    const int key = args.getInt();
    const CVector position = args.getVector();
    const CVector angles = args.getVector(); // pitch, heading, bank
    if (p) p->warpKey(key, position, CEulerAngles(angles.x, angles.y, angles.z));
}

void CSplinePath_warpKeyToActor_proxy(void* block) {
    VeskaArgs args(block);
    CSplinePath* p = pathOf(args, "warpKeyToActor");
    const int key = args.getInt();
    CActor* actor = args.getReference<CActor>();
    if (p) p->warpKeyToActor(key, actor);
}

void CSplinePath_getTotalTime_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CSplinePath* p = pathOf(args, "getTotalTime");
    VeskaArgs::setFloat(result, p ? p->getTotalTime() : 0.0f);
}

void CSplinePath_findClosestTimeToPoint_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CSplinePath* p = pathOf(args, "findClosestTimeToPoint");
    const CVector point = args.getVector();
    // Null outputs mean no warm start, so each script call searches the whole path.
    VeskaArgs::setFloat(result, p ? p->findClosestTimeToPoint(point, nullptr, nullptr) : 0.0f);
}

} // namespace

void CSplinePath::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    using P = CEntityProperty;
    CEntityClassType& t = registryEntry;
    // Only these three settings are registered as properties. The keys travel through writeText
    // and readBlockText instead.
    t.add(P::eDataTypeUnsigned, "Spline Color", "renderLineColor",
          ENTITY_MEMBER_OFFSET(CSplinePath, renderLineColor), true, sizeof(uint32_t));
    t.add(P::eDataTypeInt, "Loop Type", "loopType", ENTITY_MEMBER_OFFSET(CSplinePath, loopType), true,
          sizeof(int32_t));
    t.add(P::eDataTypeInt, "Orient Interpolation", "orientInterpolation",
          ENTITY_MEMBER_OFFSET(CSplinePath, orientInterpolation), true, sizeof(int32_t));
    VeskaVirtualMachine::exportClass("CSplinePath", "CActor", -1);
    // Each prototype is the script's view of its proxy: the parameter order and types must agree
    // with what the proxy reads, and the script name may differ from the proxy's, as with warpKey.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } methods[] = {
        {"string getKeyName(int key)", CSplinePath_getKeyName_proxy},
        {"int findKeyByName(string keyName)", CSplinePath_findKeyByName_proxy},
        {"int findKeyByNameGraceful(string keyName)", CSplinePath_findKeyByNameGraceful_proxy},
        {"void warpKey(int whichKey, Vector newPos, Vector newOrient)", CSplinePath_veska_warpKey_proxy},
        {"void warpKeyToActor(int whichKey, @CActor destActor)", CSplinePath_warpKeyToActor_proxy},
        {"float getTotalTime()", CSplinePath_getTotalTime_proxy},
        {"float findClosestTimeToPoint(Vector wSearchPos)", CSplinePath_findClosestTimeToPoint_proxy},
    };
    for (const auto& m : methods)
        VeskaVirtualMachine::exportNativeFunction("CSplinePath", m.prototype, m.proxy);
}
