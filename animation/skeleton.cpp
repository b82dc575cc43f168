// Skeletons: the ".skb" reader, name and hash look-ups, the hash-sorted bone
// walk lists, pose sampling and bone-to-body transforms; bone sets, variable
// contexts and the pose arithmetic of blends.

#include "animation/skeleton.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "animation/skeleton_local.h"
#include "core/file_path_manip.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "core/userdata.h"
#include "entity/gamesys.h"
#include "platform/gtfo.h"

// --- look-up errors -------------------------------------------------------------------

namespace skeletal {

// Reads a binary skeleton into fixed tables and a heap array of animation descriptors, checks the
// indices that later code follows, and then answers look-ups, pose requests and matrix requests
// from them. Bone order carries much of the design: a parent precedes its children, so one forward
// pass builds the matrices, and a branch is one index range in a bone set. The pose arithmetic
// works on the caller's arrays and touches just the bones of the given set. A failed read leaves
// the skeleton empty. Look-ups write their message into a buffer that must hold kLoadTextErrorSize
// characters.
void lookupError(char* error, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, kLoadTextErrorSize, format, args);
    va_end(args);
}

} // namespace skeletal

// --- poses ------------------------------------------------------------------------------

void SPoseBone::home() {
    rotation.identity();
    scale = CVector(1.0f, 1.0f, 1.0f);
    position.zero();
}

void SPoseBone::computeBoneToParentMatrix(CXForm* out) const {
    out->setRotationFromQuat(rotation);
    // Row r is the image of the bone's own axis r, so scaling whole rows stretches the bone along
    // its own axes before it is turned. A scale of (2, 1, 1) doubles m[0], m[1] and m[2].
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out->m[r * 4 + c] *= s[r];
    out->m[3] = out->m[7] = out->m[11] = 0.0f;
    out->m[12] = position.x;
    out->m[13] = position.y;
    out->m[14] = position.z;
    out->m[15] = 1.0f;
}

void SGetPoseInfo::reset() {
    // No descriptor has this index, so a request whose animation was never filled in stops in
    // getPoseFrame instead of sampling descriptor 0.
    animation = -999;
    frame = -999.0f;
    mirrored = false;
    boneSet = nullptr;
    pose = nullptr;
    channel = -1;
    varContext = nullptr;
}

namespace {

// The pose functions below pass the skeleton of the set itself, so a null set ends in the GTFO:
// they need a real set.
const CBoneSet& setOrAll(const CBoneSet* set, const CSkeleton* skeleton) {
    if (set) return *set;
    if (!skeleton) GTFO("Pose arithmetic without a bone set or skeleton");
    return skeleton->allBones;
}

const CSkeleton* skeletonOf(const CBoneSet* set) {
    return set ? set->skeleton : nullptr;
}

// Equals the inverse while q has unit length, which computePoseDifference relies on.
CQuat conjugate(const CQuat& q) {
    return CQuat(q.w, -q.x, -q.y, -q.z);
}

} // namespace

// Blends in place: u = 0 leaves a as it was and u = 1 gives b. A scale of 1 moving towards 3 at u
// = 0.25 becomes 1.5.
void tweenPoses(SPoseBone* a, const SPoseBone* b, float u, const CBoneSet* set) {
    forEachBone(setOrAll(set, skeletonOf(set)), [&](int i) {
        a[i].position += (b[i].position - a[i].position) * u;
        a[i].rotation = slerp(a[i].rotation, b[i].rotation, u);
        a[i].scale += (b[i].scale - a[i].scale) * u;
    });
}

// The change that leads from a to b, built so that applying it to a with weight 1 gives b again: a
// * (conjugate(a) * b) = b for unit rotations. Scales are kept as ratios, 2 to 3 giving 1.5, so
// a's scale must have no zero component.
void computePoseDifference(SPoseBone* out, const SPoseBone* a, const SPoseBone* b, const CBoneSet* set) {
    forEachBone(setOrAll(set, skeletonOf(set)), [&](int i) {
        out[i].position = b[i].position - a[i].position;
        out[i].rotation = conjugate(a[i].rotation) * b[i].rotation;
        out[i].scale =
            CVector(b[i].scale.x / a[i].scale.x, b[i].scale.y / a[i].scale.y, b[i].scale.z / a[i].scale.z);
    });
}

void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* difference, float w,
                           const CBoneSet* set) {
    // Weights within 0.001 of 1 take the plain sums and products, which spares the power and
    // logarithm work for a full-strength layer.
    const bool exact = std::fabs(w - 1.0f) < 0.001f;
    // Raises the scale ratio d to the power w through its logarithm: a ratio of 4 at weight 0.5
    // multiplies b by 2. The ratio must be above 0; a ratio of exactly 1 returns b without
    // rounding.
    const auto scaled = [w](float b, float d) {
        const float lnd = static_cast<float>(std::log(static_cast<double>(d)));
        return d == 1.0f ? b : b * static_cast<float>(std::exp(static_cast<double>(w * lnd)));
    };
    forEachBone(setOrAll(set, skeletonOf(set)), [&](int i) {
        const SPoseBone& b = base[i];
        const SPoseBone& d = difference[i];
        // The result is gathered here before it is stored, so out may be the same array as base or
        // difference.
        SPoseBone r;
        if (exact) {
            r.position = b.position + d.position;
            r.rotation = b.rotation * d.rotation;
            r.scale = CVector(b.scale.x * d.scale.x, b.scale.y * d.scale.y, b.scale.z * d.scale.z);
        } else {
            r.position = b.position + d.position * w;
            r.rotation = b.rotation * quatPow(d.rotation, w);
            r.scale = CVector(scaled(b.scale.x, d.scale.x), scaled(b.scale.y, d.scale.y),
                              scaled(b.scale.z, d.scale.z));
        }
        out[i] = r;
    });
}

// The origins are indexed by bone number, not by position within the set, so the array must reach
// the highest bone the set holds.
void poseToHome(SPoseBone* pose, const CBoneSet* set, const CVector* origins) {
    forEachBone(setOrAll(set, skeletonOf(set)), [&](int i) {
        pose[i].home();
        pose[i].position = origins[i];
    });
}

// Turns positions stored as offsets from the default origins into full positions. Running it twice
// on one pose would add the origins twice.
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet* set) {
    forEachBone(setOrAll(set, skeletonOf(set)), [&](int i) { pose[i].position += origins[i]; });
}

// --- bone sets --------------------------------------------------------------------------

void CBoneSet::reset(const CSkeleton* owner, int bone) {
    skeleton = owner;
    rangeCount = 1;
    const int count = owner ? owner->boneCount : 0;
    // A null owner or a bone out of range selects the whole skeleton; a skeleton without bones
    // gets no range at all, so walks over the set visit nothing.
    if (bone < 0 || !owner || bone >= count) {
        ranges[0] = {0, static_cast<uint8_t>(count > 0 ? count - 1 : 0)};
        if (count == 0) rangeCount = 0;
    } else {
        // Relies on a branch lying in one unbroken run of indices: bone 5 with last descendant 9
        // gives the range 5 to 9. Range ends are bytes, so bone numbers must stay below 256.
        ranges[0] = {static_cast<uint8_t>(bone), static_cast<uint8_t>(owner->bones[bone].lastDescendant)};
    }
}

bool CBoneSet::isAllBones() const {
    // addRange joins ranges that touch, so a full set is one range however it was put together. An
    // empty skeleton has no range and answers false.
    return skeleton && rangeCount == 1 && ranges[0].first == 0 && ranges[0].last == skeleton->boneCount - 1;
}

// Keeps the ranges sorted and at least one bone apart, which the binary search in contains needs.
// Adding 4-9 to {0-3, 10-12} stops at the first range because 3 + 1 is not below 4, stretches it
// to 0-9, then takes in 10-12 because 10 <= 9 + 1, leaving {0-12}.
void CBoneSet::addRange(int first, int last) {
    const SRange added{static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
    int i = 0;
    while (i < rangeCount && ranges[i].last + 1 < first) ++i;
    // Nothing touches the new range, so it takes a slot of its own. Adding 6-7 to {0-3, 10-12}
    // passes the first range, finds 10 > 8 and inserts at index 1. The limit matters here alone,
    // since a merge never needs another slot.
    if (i == rangeCount || ranges[i].first > last + 1) {
        if (rangeCount == kMaxRanges) GTFO("CBoneSet::addRange - too many blocks");
        for (int j = rangeCount; j > i; --j) ranges[j] = ranges[j - 1];
        ranges[i] = added;
        ++rangeCount;
        return;
    }
    SRange& r = ranges[i];
    if (first < r.first) r.first = static_cast<uint8_t>(first);
    if (last > r.last) r.last = static_cast<uint8_t>(last);
    int j = i + 1;
    // The stretched range may now reach several of its followers; each is absorbed, and its end
    // may carry the range further still.
    while (j < rangeCount && ranges[j].first <= r.last + 1) {
        if (ranges[j].last > r.last) r.last = ranges[j].last;
        ++j;
    }
    const int removed = j - (i + 1);
    for (int k = i + 1; k + removed < rangeCount; ++k) ranges[k] = ranges[k + removed];
    rangeCount -= removed;
}

bool CBoneSet::contains(int bone) const {
    int lo = 0, hi = rangeCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) >> 1;
        if (bone < ranges[mid].first)
            hi = mid - 1;
        else if (bone > ranges[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

// --- variable contexts ------------------------------------------------------------------

float CAnimationVarContext::getValue(const SAnimationVarDef* def) const {
    // The nearest context that holds the variable wins over its parents; a variable set nowhere
    // along the chain has its default.
    for (const CAnimationVarContext* c = this; c; c = c->parent) {
        const int i = c->findShallow(def);
        if (i >= 0) return c->entries[i].value;
    }
    return def->defaultValue;
}

float CAnimationVarContext::getNormalizedValue(const SAnimationVarDef* def) const {
    // The maximum and minimum must differ. With limits -90 and 90, a value of 45 gives 135 / 180 =
    // 0.75. Defaults are not clamped here, so one outside its limits gives a result outside 0 to
    // 1.
    return (getValue(def) - def->minimum) / (def->maximum - def->minimum);
}

int CAnimationVarContext::findShallow(const SAnimationVarDef* def) const {
    // Definitions are matched by address, so a variable of the same name in another skeleton
    // counts as a different one.
    for (int i = 0; i < count; ++i)
        if (entries[i].def == def) return i;
    return -1;
}

// A variable already present keeps its value; a new entry starts at the default. The index
// returned stays valid for set to write through.
int CAnimationVarContext::add(const SAnimationVarDef* def) {
    const int i = findShallow(def);
    if (i >= 0) return i;
    if (count == kMaxEntries) GTFO("CAnimationVarContext::add - more than %d variables", kMaxEntries);
    entries[count] = {def, def->defaultValue};
    return count++;
}

void CAnimationVarContext::set(const SAnimationVarDef* def, float value) {
    const int i = add(def);
    entries[i].value = limit(def->minimum, value, def->maximum);
}

// --- skeletons --------------------------------------------------------------------------

CSkeleton::CSkeleton() {
    // clear does not touch this pointer, so it must be null before the first freeMemory deletes
    // it.
    animations = nullptr;
    clear();
}

CSkeleton::~CSkeleton() {
    freeMemory();
}

// Resets the fields without freeing the descriptors: where there may be some, freeMemory has to
// run first or their array is lost.
void CSkeleton::clear() {
    std::memset(name, 0, sizeof name);
    boneCount = 0;
    std::memset(static_cast<void*>(bones), 0, sizeof bones);
    allBones = CBoneSet();
    std::memset(static_cast<void*>(matchups), 0, sizeof matchups);
    std::memset(static_cast<void*>(mirroredMatchups), 0, sizeof mirroredMatchups);
    rangeCount = 0;
    std::memset(rangeNames, 0, sizeof rangeNames);
    std::memset(static_cast<void*>(variables), 0, sizeof variables);
    variableCount = 0;
    headBone = firstEyeBone = secondEyeBone = -1;
    animationCount = 0;
}

void CSkeleton::freeMemory() {
    delete[] animations;
    // Set to null so that a second call, such as the destructor's after a failed load, deletes
    // nothing.
    animations = nullptr;
    animationCount = 0;
    boneCount = rangeCount = variableCount = 0;
    headBone = firstEyeBone = secondEyeBone = -1;
}

bool CSkeleton::load(const char* fileName, String& error) {
    char path[kFilePathSize];
    std::snprintf(path, sizeof path, "%s", fileName ? fileName : "");
    // The given extension does not matter: both "x.skl" and "x" open "x.skb".
    changeExtension(path, ".skb");
    CInStreamFile in;
    if (!in.open("skeletal", path, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", "skeletal", path);
        return false;
    }
    bool badVersion = false;
    if (loadStreamBinaryChecked(in, fileName, error, &badVersion)) return true;
    // Done before the version check below, so that the fatal message names the file too.
    nameFileInError(error, in);
    if (badVersion) GTFO("%s", error.c_str());
    return false;
}

bool CSkeleton::loadStreamBinary(CInStream& in, const char* fileName, String& error) {
    bool badVersion = false;
    if (loadStreamBinaryChecked(in, fileName, error, &badVersion)) return true;
    if (badVersion) GTFO("%s", error.c_str());
    return false;
}

namespace {

bool readBone(CFieldReader& r, SSkeletonBone& b) {
    // Fixed little-endian record: the name in bytes 0-23, hash at 24, parent at 28, mirror at 32,
    // nine floats from 36, and the last descendant at 36 + 9 * 4 = 72. Decoding from bytes keeps
    // it independent of the structure's padding.
    uint8_t raw[76];
    if (!r.bytes(raw, 76)) return false;
    std::memcpy(b.name, raw, 24);
    // The stored name may fill its field without a terminator; at most 23 characters are kept.
    b.name[23] = 0;
    b.nameHash = loadLittle32(raw + 24);
    b.parent = static_cast<int32_t>(loadLittle32(raw + 28));
    b.mirror = static_cast<int32_t>(loadLittle32(raw + 32));
    float m[9];
    for (int k = 0; k < 9; ++k) m[k] = std::bit_cast<float>(loadLittle32(raw + 36 + 4 * k));
    b.canonical = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
    b.lastDescendant = static_cast<int32_t>(loadLittle32(raw + 72));
    return true;
}

// The look-at bones: -1 or a bone of the skeleton.
bool lookBoneOk(int bone, int count) {
    return bone >= -1 && bone < count;
}

} // namespace

bool CSkeleton::loadStreamBinaryChecked(CInStream& in, const char* fileName, String& error,
                                        bool* badVersion) {
    freeMemory();
    clear();
    CFieldReader r(in, error);
    uint32_t version = 0;
    if (!r.u32(version)) return false;
    if (version != kVersion) {
        // Reported apart from other errors because the callers turn a version mismatch into a
        // fatal stop, while other damage just returns false.
        if (badVersion) *badVersion = true;
        r.fail("CSkeleton::loadStreamBinary - Bad version %d must be %d", static_cast<int>(version),
               kVersion);
        return false;
    }
    std::snprintf(name, sizeof name, "%s", fileName ? fileName : "");
    // The skeleton is known by its ".skl" name even though the file read is the ".skb".
    changeExtension(name, ".skl");
    // The 76 is the record size that readBone consumes; the two must change together.
    bool good = r.skipDependencyList() && r.count(boneCount, MAX_BONES, 76, "bone");
    for (int i = 0; good && i < boneCount; ++i) {
        good = readBone(r, bones[i]);
        if (!good) break;
        const SSkeletonBone& b = bones[i];
        // A parent has to come earlier in the list. computeMatricesForPose needs the parent's
        // matrix finished first, and boneBranchLevel's walk ends because each step goes to a lower
        // index.
        if (b.parent < -1 || b.parent >= i)
            good = r.fail("Bone %d has a bad parent %d", i, b.parent);
        else if (b.mirror < -1 || b.mirror >= boneCount)
            good = r.fail("Bone %d has a bad mirror %d", i, b.mirror);
        else if (b.lastDescendant < i || b.lastDescendant >= boneCount)
            good = r.fail("Bone %d has a bad last descendant %d", i, b.lastDescendant);
    }
    if (good) {
        // Waits until the bones are all read, since a mirror may name a later bone. The set made
        // next points back at this skeleton, so the object must not move in memory.
        computeBoneMatchupLists();
        allBones.reset(this, -1);
        good = r.count(rangeCount, kMaxRanges, 16, "range");
    }
    for (int i = 0; good && i < rangeCount; ++i) good = r.name(rangeNames[i], 16);
    // The 44 bytes are a 24-byte name and five 4-byte values.
    if (good) good = r.count(variableCount, kMaxVariables, 44, "variable");
    for (int i = 0; good && i < variableCount; ++i) {
        SAnimationVarDef& v = variables[i];
        int32_t first = 0, second = 0;
        good = r.name(v.name, 24) && r.f32(v.defaultValue) && r.i32(first) && r.i32(second) &&
               r.f32(v.minimum) && r.f32(v.maximum);
        v.firstFlag = first != 0;
        v.secondFlag = second != 0;
    }
    int32_t count = 0;
    // A descriptor takes at least its name fields and settings.
    if (good) good = r.count(count, 65535, 64 + 128 + 28, "animation");
    if (good && count > 0) {
        animations = new CSkeletalAnimation[count];
        animationCount = count;
        for (int i = 0; good && i < count; ++i) good = animations[i].loadStreamBinary(in, this, error);
        if (!good) r.stop(); // the descriptor's reader said why
    }
    // Runs after the last descriptor is read, because an input may name a later one; -1 marks an
    // unused input.
    for (int i = 0; good && i < animationCount; ++i) {
        // Blend-node inputs name descriptors of this skeleton, and no chain of
        // nodes may lead back to where it started.
        const CBlendNode* node = animations[i].blendNode;
        if (!node) continue;
        for (int k = 0; good && k < CBlendNode::kMaxInputs; ++k)
            if (node->inputs[k] < -1 || node->inputs[k] >= animationCount)
                good = r.fail("Animation %d: bad blend input %d", i, node->inputs[k]);
        if (good && (node->variable < -1 || node->variable >= variableCount))
            good = r.fail("Animation %d: bad blend variable %d", i, node->variable);
    }
    if (good) {
        // Depth-first over the node graph: 0 unvisited, 1 on the path, 2 done.
        uint8_t* state = new uint8_t[animationCount > 0 ? animationCount : 1]();
        // Blends take their scratch poses from the scratch stack: a graph that
        // nests deeper than the stack holds (with the poses an instance takes
        // around a pose request) is refused here rather than at posing time.
        int8_t* need = new int8_t[animationCount > 0 ? animationCount : 1]();
        // The fixed 32 bytes also keep the divisor below above zero for a skeleton without bones.
        const int poseBytes = boneCount * static_cast<int>(sizeof(SPoseBone)) + 32;
        // A scratch stack with room for 20 such poses leaves 16 to the blends.
        const int maxPoses = kScratchMemorySize / poseBytes - 4;
        int* stack = new int[animationCount > 0 ? animationCount * (CBlendNode::kMaxInputs + 1) : 1];
        for (int start = 0; good && start < animationCount; ++start) {
            if (state[start]) continue;
            // Each frame is (node, next input to visit) packed as node * 8 + input.
            int depth = 0;
            // Node 5 at input 2 is stored as 42, and 42 / 8 = 5, 42 % 8 = 2. The input counts up
            // to kMaxInputs itself, so that constant must stay below 8.
            stack[depth++] = start * 8;
            state[start] = 1;
            while (good && depth > 0) {
                const int node = stack[depth - 1] / 8;
                const int input = stack[depth - 1] % 8;
                const CBlendNode* blend = animations[node].blendNode;
                // A node is finished when it is no blend or its inputs have been walked. Its
                // inputs' needs are in the table by then, as scratchPosesFor requires.
                if (!blend || input >= CBlendNode::kMaxInputs) {
                    state[node] = 2;
                    need[node] = static_cast<int8_t>(scratchPosesFor(node, need));
                    if (need[node] > maxPoses)
                        good =
                            r.fail("Animation %d: blend nodes nest too deeply for %d bones", node, boneCount);
                    --depth;
                    continue;
                }
                // Moves on before the child is pushed, so the parent resumes at its next input
                // once the child is done.
                ++stack[depth - 1];
                const int next = blend->inputs[input];
                if (next < 0) continue;
                // State 1 means the input is still on the current path, hence a loop. State 2 is
                // allowed: two blends may share an input, whose need is then reused.
                if (state[next] == 1)
                    good = r.fail("Animation %d: blend nodes reach themselves", next);
                else if (state[next] == 0) {
                    state[next] = 1;
                    stack[depth++] = next * 8;
                }
            }
        }
        // Reached on failure as well, because a refusal just ends the loops.
        delete[] need;
        delete[] stack;
        delete[] state;
    }
    if (good) good = r.i32(headBone) && r.i32(firstEyeBone) && r.i32(secondEyeBone);
    if (good && !(lookBoneOk(headBone, boneCount) && lookBoneOk(firstEyeBone, boneCount) &&
                  lookBoneOk(secondEyeBone, boneCount)))
        good = r.fail("Bad look-at bone (%d, %d, %d)", headBone, firstEyeBone, secondEyeBone);
    // Whatever failed above, the caller gets an empty skeleton, never a half-read one.
    if (!good) {
        freeMemory();
        clear();
        return false;
    }
    return true;
}

// Inputs are counted as a peak, not a sum. A plain animation needs 0 poses, a tween of plain ones
// 1, a tween holding that tween 1 + 1 = 2, and a layer with the latter as its first input 2 + 2 =
// 4. The memo must already hold the inputs' values.
int CSkeleton::scratchPosesFor(int animation, const int8_t* memo) const {
    const CBlendNode* node = animations[animation].blendNode;
    int poses = 0;
    if (node) {
        const auto of = [&](int input) { return input >= 0 ? memo[input] : 0; };
        switch (node->kind) {
        case CBlendNode::eTweenX:
            for (int k = 0; k < CBlendNode::kMaxInputs; ++k) poses = std::max(poses, 1 + of(node->inputs[k]));
            break;
        case CBlendNode::eLayer2:
        case CBlendNode::eLayer3:
            // The first two inputs are counted with two poses held, the third with none.
            for (int k = 0; k < 3; ++k) poses = std::max(poses, (k < 2 ? 2 : 0) + of(node->inputs[k]));
            break;
        default:
            poses = of(node->inputs[0]);
            break;
        }
    }
    // The cap keeps the result within the int8_t table it is stored in.
    return std::min(poses, 100);
}

// In the mirrored list bone i keeps its own index but takes its partner's hash and canonical
// rotation: if bones 4 and 7 mirror each other, looking up 7's hash there leads to bone 4. A bone
// without a partner stands for itself.
void CSkeleton::computeBoneMatchupLists() {
    for (int i = 0; i < boneCount; ++i) {
        const SSkeletonBone& b = bones[i];
        matchups[i] = {static_cast<int32_t>(b.nameHash), i, b.canonical};
        const SSkeletonBone& m = b.mirror >= 0 ? bones[b.mirror] : b;
        mirroredMatchups[i] = {static_cast<int32_t>(m.nameHash), i, m.canonical};
    }
    // Signed hash order; equal hashes by bone index, so one order everywhere.
    const auto byHash = [](const SBoneMatchup& a, const SBoneMatchup& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.bone < b.bone;
    };
    std::sort(matchups, matchups + boneCount, byHash);
    std::sort(mirroredMatchups, mirroredMatchups + boneCount, byHash);
}

// Compares without regard to case and returns the first match. A null name finds nothing, and the
// error buffer may be null.
int CSkeleton::findBoneByName(const char* boneName, char* error) const {
    if (boneName)
        for (int i = 0; i < boneCount; ++i)
            if (__qel_stricmp(bones[i].name, boneName) == 0) return i;
    if (error)
        skeletal::lookupError(error, "Can't find bone %s in skeleton %s!", boneName ? boneName : "", name);
    return -1;
}

int CSkeleton::findBoneByNameHash(int hash, char* error) const {
    for (int i = 0; i < boneCount; ++i)
        if (static_cast<int>(bones[i].nameHash) == hash) return i;
    if (error)
        skeletal::lookupError(error, "Can't find bone with hash %x in skeleton %s!",
                              static_cast<unsigned>(hash), name);
    return -1;
}

int CSkeleton::findAnimationByName(const char* animationName, char* error) const {
    if (animationName)
        for (int i = 0; i < animationCount; ++i)
            if (__qel_stricmp(animations[i].name.c_str(), animationName) == 0) return i;
    if (error)
        skeletal::lookupError(error, "Can't find animation \"%s\" in skeleton \"%s\"",
                              animationName ? animationName : "", name);
    return -1;
}

int CSkeleton::findRangeByName(const char* rangeName, char* error) const {
    if (rangeName)
        for (int i = 0; i < rangeCount; ++i)
            if (__qel_stricmp(rangeNames[i], rangeName) == 0) return i;
    if (error)
        skeletal::lookupError(error, "Can't find range \"%s\" in skeleton '%s'", rangeName ? rangeName : "",
                              name);
    return -1;
}

int CSkeleton::getVariableDefIndexByName(const char* variableName) const {
    // An empty name finds nothing, even if a variable were stored with one.
    if (!variableName || !variableName[0]) return -1;
    for (int i = 0; i < variableCount; ++i)
        if (__qel_stricmp(variables[i].name, variableName) == 0) return i;
    return -1;
}

// Points into this skeleton's own table, so it lasts no longer than the skeleton's data. Variable
// contexts use this very address as their key.
const SAnimationVarDef* CSkeleton::getVariableDefByName(const char* variableName) const {
    const int i = getVariableDefIndexByName(variableName);
    return i >= 0 ? &variables[i] : nullptr;
}

// Counts the steps up from bone to ancestor. With parents {-1, 0, 1}, bone 2 is 2 steps from bone
// 0 and 3 from -1, which lies above the root; bone 0 is not below bone 2, so that gives -1. A bone
// is 0 steps from itself.
int CSkeleton::boneBranchLevel(int bone, int ancestor) const {
    int steps = 0;
    while (bone != ancestor) {
        if (bone < 0) return ancestor >= 0 ? -1 : steps;
        bone = bones[bone].parent;
        ++steps;
    }
    return steps;
}

void CSkeleton::getPoseFrame(const SGetPoseInfo& info) const {
    if (info.animation < 0 || info.animation >= animationCount)
        GTFO("CSkeleton::getPoseFrame - bogus animation %d requested from skeleton '%s'", info.animation,
             name);
    animations[info.animation].getPose(info, this);
}

void CSkeleton::computeMatricesForPose(CXForm* out, const SPoseBone* pose) const {
    // The scratch stack is last in, first out: the pop at the end must name the same size, with no
    // return in between.
    CXForm* local = static_cast<CXForm*>(pushScratchMemory(sizeof(CXForm)));
    for (int i = 0; i < boneCount; ++i) {
        pose[i].computeBoneToParentMatrix(local);
        const int parent = bones[i].parent;
        // A root's matrix is already in body space. Other bones go through their parent's finished
        // entry, so out needs room for boneCount matrices and is filled in index order.
        if (parent < 0)
            out[i] = *local;
        else
            matrixConcatenate(&out[i], *local, out[parent]);
    }
    popScratchMemory(sizeof(CXForm));
}

bool CSkeleton::cache(String& error, CStrList& warnings) {
    // Stops at the first failure, leaving the later animations uncached.
    for (int i = 0; i < animationCount; ++i)
        if (!animations[i].cacheSoundsAndEffects(error, warnings)) return false;
    return true;
}

void CSkeleton::checkCacheAnimation(CSkeletalAnimationFile* file) {
    for (int i = 0; i < animationCount; ++i) {
        CSkeletalAnimation& a = animations[i];
        // Hands the file to descriptors still waiting for data; blends have none of their own. The
        // loop goes on after a match because several descriptors may use the same file.
        if (!a.animationFile && !a.blendNode && __qel_stricmp(a.fileName.c_str(), file->getName()) == 0)
            a.setAnimationDataPtr(this, file);
    }
}

void CSkeleton::getStats(SSkeletonStats* stats) const {
    // Starts the totals afresh, so the caller need not clear them. The object's size covers its
    // fixed tables, and the descriptors then add their own bytes.
    stats->bytes = static_cast<int32_t>(sizeof(CSkeleton));
    stats->seconds = 0.0f;
    for (int i = 0; i < animationCount; ++i) {
        SSkeletalAnimationStats s;
        animations[i].getStats(&s);
        stats->bytes += s.descriptorBytes;
        stats->seconds += s.seconds;
    }
}
