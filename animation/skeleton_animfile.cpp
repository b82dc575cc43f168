// Skeletal animation files (".ani"): the reader with its key block, the
// sampling of key-frame lists at fractional frames, tag transforms and the
// root motion between two frames.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "animation/skeleton.h"
#include "animation/skeleton_local.h"
#include "core/strutil.h"

// --- keys -------------------------------------------------------------------------------

int getKeySizeInBytes(int type) {
    // Indexed by key type, so the order must match the type values. The 16-byte keys hold a 32-bit
    // frame and three floats; the others hold a 16-bit frame word followed by one to four 16-bit
    // values, for example 2 + 3 * 2 = 8.
    static constexpr int kSizes[11] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};
    return type >= 0 && type <= 10 ? kSizes[type] : 0;
}

namespace {

// Angles are stored with 32768 units to half a turn, so 16384 is a quarter turn.
constexpr float kAngleToRadians = 3.14159265f / 32768.0f;
// (1/sqrt 2) / 32767: a smallest-three component never exceeds 1/sqrt 2.
constexpr float kQuat3Scale = 0.70710678f / 32767.0f;

// Copied bytewise because a key address need not be aligned. In the 16-bit formats index 0 is the
// frame word and values start at 1.
int16_t key16(const uint8_t* key, int index) {
    int16_t v;
    std::memcpy(&v, key + 2 * index, 2);
    return v;
}

// A frame number as the bisection compares it: truncated towards zero,
// limited to the range of key frames.
int truncatedFrame(float t) {
    // The negated test also sends a NaN to the cap. Converting a float that does not fit an int
    // would be undefined.
    if (!(t < 1.0e9f)) return 1000000000;
    return static_cast<int>(t);
}

float angleOf(int16_t units) {
    return static_cast<float>(units) * kAngleToRadians;
}

// The shortest-arc blend of two angles, not wrapped afterwards.
float blendAngle(float a, float b, float u) {
    // Going from 170 to -170 degrees gives a difference of -340, corrected to 20, so halfway is
    // 180 and not 0.
    float d = b - a;
    if (d < -kPi)
        d += k2Pi;
    else if (d > kPi)
        d -= k2Pi;
    return a + d * u;
}

// Angles arrive in the order the type names its axes. Two-angle results are the product of the
// single-axis quaternions in that order, for example Y times X, written out without the zero
// terms.
CQuat quatForAngles(int type, const float* angle) {
    float s[3], c[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = dmath::sin(angle[i] * 0.5f);
        c[i] = dmath::cos(angle[i] * 0.5f);
    }
    switch (type) {
    case eKeyAngleY:
        return CQuat(c[0], 0.0f, s[0], 0.0f);
    case eKeyAngleX:
        return CQuat(c[0], s[0], 0.0f, 0.0f);
    case eKeyAngleZ:
        return CQuat(c[0], 0.0f, 0.0f, s[0]);
    case eKeyAngleYX:
        return CQuat(c[0] * c[1], c[0] * s[1], s[0] * c[1], -s[0] * s[1]);
    case eKeyAngleXZ:
        return CQuat(c[0] * c[1], s[0] * c[1], -s[0] * s[1], c[0] * s[1]);
    case eKeyAngleYZ:
        return CQuat(c[0] * c[1], s[0] * s[1], s[0] * c[1], c[0] * s[1]);
    default: {
        // Heading, pitch, bank: about Y, then X, then Z.
        const float ch = c[0], sh = s[0], cp = c[1], sp = s[1], cb = c[2], sb = s[2];
        // The full product of Y, X and Z. With a bank of zero it reduces to the YX case above.
        return CQuat(ch * cp * cb + sh * sp * sb, ch * sp * cb + sh * cp * sb, sh * cp * cb - ch * sp * sb,
                     ch * cp * sb - sh * sp * cb);
    }
    }
}

// Relies on the enumerators being ordered by their number of angles; a new type in between would
// break the comparisons.
int angleCount(int type) {
    if (type <= eKeyAngleZ) return 1;
    if (type <= eKeyAngleYZ) return 2;
    return 3;
}

CQuat unpackQuat(int type, const uint8_t* key) {
    // These keys store w, x, y and z scaled by 10000, so 7071 reads as 0.7071. Any other type
    // reaching this function is read as a three-component key.
    if (type == eKeyQuat)
        return CQuat(key16(key, 1) / 10000.0f, key16(key, 2) / 10000.0f, key16(key, 3) / 10000.0f,
                     key16(key, 4) / 10000.0f);
    SQuat3KeyFrame k;
    std::memcpy(&k.frameAndIndex, key, 2);
    k.a = key16(key, 1);
    k.b = key16(key, 2);
    k.c = key16(key, 3);
    return k.unpack();
}

CVector keyVector(const uint8_t* key) {
    float v[3];
    // The first four bytes are the key's frame number.
    std::memcpy(v, key + 4, 12);
    return CVector(v[0], v[1], v[2]);
}

CQuat conjugate(const CQuat& q) {
    // For a unit quaternion this is the inverse, which is how the root motion code uses it.
    return CQuat(q.w, -q.x, -q.y, -q.z);
}

} // namespace

CQuat SQuat3KeyFrame::unpack() const {
    // Three components of a unit quaternion are stored; the fourth follows from the squares
    // summing to 1 and is taken as non-negative.
    const float v[3] = {a * kQuat3Scale, b * kQuat3Scale, c * kQuat3Scale};
    // A rounding-negative remainder gives 0, never a NaN.
    const float left = safeSqrt(1.0f - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    float q[4];
    // The stored values fill the slots around the omitted one in order: if index 1 is omitted, a,
    // b and c become w, y and z, and x is rebuilt.
    for (int i = 0, k = 0; i < 4; ++i) q[i] = i == omitted() ? left : v[k++];
    return CQuat(q[0], q[1], q[2], q[3]);
}

// The frame field depends on the key type, so keys can't be compared by reading their first bytes
// directly.
int SKeyFrameList::frameOf(int key) const {
    const uint8_t* k = keys + key * getKeySizeInBytes(type);
    if (type == eKeyPosition || type == eKeyScale) {
        int32_t f;
        std::memcpy(&f, k, 4);
        return f;
    }
    if (type == eKeyQuat3) {
        uint16_t f;
        std::memcpy(&f, k, 2);
        // The low 14 bits are the frame, which limits it to 16383; the upper two bits are not part
        // of it.
        return f & 0x3FFF;
    }
    return key16(k, 0);
}

namespace {

// The two keys around frame t and the blend between them (u = 0: lo alone).
void bracket(const SKeyFrameList& list, float t, int& lo, int& hi, float& u) {
    u = 0.0f;
    lo = hi = 0;
    // At or before frame 0 the first key is used alone. An empty list also gives key 0, so callers
    // must check that the count is above zero before sampling.
    if (t <= 0.0f || list.count <= 1) return;
    const int n = truncatedFrame(t);
    lo = 0;
    hi = list.count - 1;
    // Bisection over keys in ascending frame order. With keys at 0, 10, 20 and 30 and t = 14.5, it
    // narrows to the keys at 10 and 20, and u becomes 4.5 / 10 = 0.45.
    while (lo < hi - 1) {
        const int mid = (lo + hi) >> 1;
        const int f = list.frameOf(mid);
        if (n > f)
            lo = mid;
        else if (n < f)
            hi = mid;
        else {
            // On an exact hit the next key exists, because mid is below hi. The fraction of t past
            // this key still needs it.
            lo = mid;
            hi = mid + 1;
            break;
        }
    }
    const float flo = static_cast<float>(list.frameOf(lo));
    const float fhi = static_cast<float>(list.frameOf(hi));
    // Outside the keys the nearest one is held. These two tests also catch a pair with equal
    // frames, so the division below has a positive divisor.
    if (t <= flo) {
        hi = lo;
    } else if (t >= fhi) {
        lo = hi;
    } else {
        u = (t - flo) / (fhi - flo);
    }
}

} // namespace

CVector SKeyFrameList::vector(float frame) const {
    int lo, hi;
    float u;
    bracket(*this, frame, lo, hi, u);
    const int size = getKeySizeInBytes(type);
    const CVector a = keyVector(keys + lo * size);
    // A single key is returned as it is, without reading a second one.
    if (lo == hi) return a;
    const CVector b = keyVector(keys + hi * size);
    return a + (b - a) * u;
}

CQuat SKeyFrameList::quat(float frame) const {
    // Position and scale lists have no rotation to give, so they yield the identity.
    if (type < eKeyAngleY || type > eKeyQuat3) return CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    int lo, hi;
    float u;
    bracket(*this, frame, lo, hi, u);
    const int size = getKeySizeInBytes(type);
    const uint8_t* a = keys + lo * size;
    const uint8_t* b = keys + hi * size;
    // Stored quaternions are blended by slerp, whereas angle keys are blended angle by angle and
    // converted afterwards, so the two can take different paths between the same orientations.
    if (type >= eKeyQuat) {
        const CQuat qa = unpackQuat(type, a);
        return lo == hi ? qa : slerp(qa, unpackQuat(type, b), u);
    }
    // Unused angles stay zero, since quatForAngles takes the sine and cosine of all three whatever
    // the type.
    float angle[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < angleCount(type); ++i)
        angle[i] = blendAngle(angleOf(key16(a, i + 1)), angleOf(key16(b, i + 1)), lo == hi ? 0.0f : u);
    return quatForAngles(type, angle);
}

// --- tags and root motion -----------------------------------------------------------------

CXForm CSkeletalAnimationFile::STag::getTagToBoneMatrixForFrame(float frame, bool mirrored) const {
    // A tag may lack any of its three lists; the missing part then stays at identity rotation,
    // unit scale or zero translation.
    CQuat q(1.0f, 0.0f, 0.0f, 0.0f);
    if (rotation.count > 0) q = rotation.quat(frame);
    // Follows the sign convention of the mirrored bone poses, so that tags stay in line with the
    // bones.
    if (mirrored) {
        q.w = -q.w;
        q.x = -q.x;
    }
    CXForm out;
    out.identity();
    out.setRotationFromQuat(q);
    // Row r of the rotation is multiplied by scale component r. The translation is set later and
    // is not scaled.
    if (scale.count > 0) {
        const CVector s = scale.vector(frame);
        const float k[3] = {s.x, s.y, s.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out.m[r * 4 + c] *= k[r];
    }
    CVector p(0.0f, 0.0f, 0.0f);
    if (translation.count > 0) p = translation.vector(frame);
    if (mirrored) p.x = -p.x;
    out.setTrans(p);
    return out;
}

// Names compare without regard to case, and the first match wins if two tags share a name. A null
// name gives -1.
int CSkeletalAnimationFile::findTagByName(const char* tagName) const {
    if (!tagName) return -1;
    for (int i = 0; i < tagCount; ++i)
        if (__qel_stricmp(tags[i].name, tagName) == 0) return i;
    return -1;
}

// Gives the root's change between two frames relative to its orientation at the first. The result
// is a mask: 1 for a translation list, 2 for a rotation list, 3 for both; it tells that keys
// exist, not that the change is non-zero.
int CSkeletalAnimationFile::sumCanceledMovement(float from, float to, CVector* move, CQuat* turn) const {
    move->zero();
    turn->identity();
    if (from == to) return 0;
    const bool rotates = rootRotation.count > 0;
    CQuat r0(1.0f, 0.0f, 0.0f, 0.0f);
    if (rotates) {
        // The inverse of the starting orientation times the final one leaves the turn made in
        // between.
        r0 = rootRotation.quat(from);
        *turn = conjugate(r0) * rootRotation.quat(to);
    }
    if (rootTranslation.count > 0) {
        const CVector delta = rootTranslation.vector(to) - rootTranslation.vector(from);
        // Without root rotation the movement needs no change of frame.
        if (!rotates) {
            *move = delta;
            return 1;
        }
        *move = quat2xform(conjugate(r0)).rotate(delta);
        // Both bits are set here, since turn was already filled in above.
        return 3;
    }
    return rotates ? 2 : 0;
}

// --- the file ----------------------------------------------------------------------------

CSkeletalAnimationFile::~CSkeletalAnimationFile() {
    freeMemory();
}

void CSkeletalAnimationFile::reset() {
    // Drops the pointers without deleting them; freeMemory does that first. The root lists get
    // their types here so that they are valid even when empty.
    trackCount = 0;
    tracks = nullptr;
    keyData = nullptr;
    keyDataSize = 0;
    frameCount = 0;
    std::memset(name, 0, sizeof name);
    rootTranslation = SKeyFrameList();
    rootTranslation.type = eKeyPosition;
    rootRotation = SKeyFrameList();
    rootRotation.type = eKeyHeadingPitchBank;
    tagCount = 0;
    tags = nullptr;
}

void CSkeletalAnimationFile::freeMemory() {
    // The key lists of tracks, tags and root point into the key block and don't own their keys, so
    // they all have to go together with it.
    delete[] tracks;
    delete[] keyData;
    delete[] tags;
    // The name outlives the contents: it is set aside because reset clears it.
    char kept[128];
    std::memcpy(kept, name, sizeof kept);
    reset();
    std::memcpy(name, kept, sizeof kept);
}

void CSkeletalAnimationFile::setName(const char* newName) {
    // A name longer than the buffer is cut off and still terminated; null becomes an empty name.
    std::snprintf(name, sizeof name, "%s", newName ? newName : "");
}

bool CSkeletalAnimationFile::loadBinary(const char* fileName, String& error) {
    CInStreamFile in;
    if (!in.open("animations", fileName, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", "animations", fileName);
        // A file that can't be opened also drops the contents loaded before, just as a failed read
        // does.
        freeMemory();
        return false;
    }
    if (!loadStreamBinary(in, error)) return false;
    // The name changes after a successful read, so a failure keeps the previous one.
    setName(fileName);
    return true;
}

namespace {

// Hands out the lists' keys from the key block in file order.
class CKeyCursor {
public:
    CKeyCursor(CFieldReader& r, uint8_t* block, int size) : r(r), block(block), size(size) {}

    // A list of that type and count; false when its keys leave the block.
    bool take(SKeyFrameList& list, int type, int32_t count) {
        // The type is checked first because an unknown one has a key size of zero and would pass
        // the space check.
        if (type < 0 || type > 10) return r.fail("Bad key type %d", type);
        if (count < 0 || count > 32767) return r.fail("Bad key count %d", count);
        const int keySize = getKeySizeInBytes(type);
        // Each list is padded to four bytes: three 6-byte keys take 18 bytes and advance the
        // cursor by 20.
        const int bytes = (count * keySize + 3) & ~3;
        // Compared with the remaining space rather than adding to the cursor, so the sum can't
        // overflow.
        if (bytes > size - cursor)
            return r.fail("Keys outside the key block (%d bytes at %d of %d)", bytes, cursor, size);
        list.type = static_cast<int16_t>(type);
        list.count = static_cast<int16_t>(count);
        uint8_t* keys = block + cursor;
        // The list borrows the block's memory and must not outlive it.
        list.keys = keys;
        // To host order in place: 16-byte keys as words, the others as halves.
        if (keySize == 16) {
            for (int i = 0; i < count * 4; ++i) {
                uint32_t w;
                std::memcpy(&w, keys + 4 * i, 4);
                FixBytes(w);
                std::memcpy(keys + 4 * i, &w, 4);
            }
        } else {
            for (int i = 0; i < count * keySize / 2; ++i) {
                uint16_t h;
                std::memcpy(&h, keys + 2 * i, 2);
                FixBytes(h);
                std::memcpy(keys + 2 * i, &h, 2);
            }
        }
        // Since the conversion is done in place, bytes must be handed out once; moving past them
        // ensures that.
        cursor += bytes;
        return true;
    }

private:
    CFieldReader& r;
    uint8_t* block;
    int size;
    int cursor = 0;
};

// A count written as 32 bits and kept in 16.
bool count16(CFieldReader& r, int32_t& v) {
    // The upper limit is what the list's 16-bit count can hold.
    if (!r.i32(v)) return false;
    if (v < 0 || v > 32767) return r.fail("Bad key count %d", v);
    return true;
}

} // namespace

// Reads the header, then the whole key block, then the records describing the lists. Keys carry no
// offsets: each list starts where the previous one ended, so the order of the take calls is part
// of the format.
bool CSkeletalAnimationFile::loadStreamBinary(CInStream& in, String& error) {
    freeMemory();
    CFieldReader r(in, error);
    uint32_t version = 0;
    if (!r.u32(version)) return false;
    if (version > kVersion)
        return r.fail("Incorrect version %d.  Current version is %d.", static_cast<int>(version), kVersion);
    if (version < kOldestVersion)
        return r.fail("Legacy version %d not supported.  Current version is %d.", static_cast<int>(version),
                      kVersion);
    uint32_t frames = 0, tracksIn = 0, tagsIn = 0;
    // Version 5 adds four bytes before the counts and version 4 adds eight after them; both are
    // skipped.
    bool good = (version < 5 || r.skip(4)) && r.u32(frames) && r.u32(tracksIn) && r.u32(tagsIn) &&
                (version < 4 || r.skip(8));
    // The count is kept as a signed 32-bit number, so larger values are refused before the
    // conversion counts.
    if (good && frames > 0x7FFFFFFFu) good = r.fail("Bad frame count %u", frames);
    frameCount = static_cast<int32_t>(frames);
    // Each track and tag has its record after the key block.
    if (good && (tracksIn > 32767 || !r.fits(tracksIn, 32))) good = r.fail("Bad track count %u", tracksIn);
    // A tag record is 24 + 24 + 3 * 4 = 60 bytes, a track record 24 + 4 + 4 = 32. Testing that
    // they fit keeps a damaged count from causing a large allocation.
    if (good && (tagsIn > 32767 || !r.fits(tagsIn, 60))) good = r.fail("Bad tag count %u", tagsIn);
    int32_t blockSize = 0;
    if (good) good = r.count(blockSize, 0x7FFFFFF0, 1, "key data");
    if (good) {
        keyDataSize = blockSize;
        // An empty block still gets one byte, so the pointer handed to the cursor is not null.
        keyData = new uint8_t[blockSize > 0 ? blockSize : 1];
        good = r.bytes(keyData, blockSize);
    }
    CKeyCursor cursor(r, keyData, keyDataSize);
    if (good) {
        trackCount = static_cast<int32_t>(tracksIn);
        tracks = new SBoneAnimationData[trackCount > 0 ? trackCount : 1];
    }
    for (int i = 0; good && i < trackCount; ++i) {
        char bone[24] = {};
        int32_t type = 0, count = 0;
        good = r.name(bone, 24) && r.i32(type) && r.i32(count) && cursor.take(tracks[i].list, type, count);
        // Of the bone name just its case-insensitive hash is kept, which is what matchups are
        // compared with.
        if (good) tracks[i].hash = static_cast<int32_t>(computeStringHashIgnoreCase(bone, 0));
    }
    int32_t rootMoves = 0, rootTurns = 0;
    // The root's keys lie between those of the tracks and those of the tags.
    good = good && count16(r, rootMoves) && count16(r, rootTurns) &&
           cursor.take(rootTranslation, eKeyPosition, rootMoves) &&
           cursor.take(rootRotation, eKeyHeadingPitchBank, rootTurns);
    if (good) {
        tagCount = static_cast<int32_t>(tagsIn);
        tags = new STag[tagCount > 0 ? tagCount : 1];
    }
    for (int i = 0; good && i < tagCount; ++i) {
        STag& t = tags[i];
        char bone[24] = {};
        int32_t moves = 0, turns = 0, scales = 0;
        // The three counts come before any of the tag's keys are taken, and the keys follow as
        // translation, rotation and scale.
        good = r.name(t.name, 24) && r.name(bone, 24) && count16(r, moves) && count16(r, turns) &&
               count16(r, scales) && cursor.take(t.translation, eKeyPosition, moves) &&
               cursor.take(t.rotation, eKeyHeadingPitchBank, turns) &&
               cursor.take(t.scale, eKeyScale, scales);
        // A tag without a bone name gets hash 0.
        if (good) t.boneHash = bone[0] ? static_cast<int32_t>(computeStringHashIgnoreCase(bone, 0)) : 0;
    }
    // Any failure releases what was read so far, leaving an empty file object.
    if (!good) {
        freeMemory();
        return false;
    }
    // Signed hash order; equal hashes keep their file order.
    std::stable_sort(
        tracks, tracks + trackCount,
        [](const SBoneAnimationData& a, const SBoneAnimationData& b) { return a.hash < b.hash; });
    // Sorting had to wait until the tracks had taken their keys, which lie in file order; each
    // list's pointer moves along with its track.
    return true;
}

void CSkeletalAnimationFile::getStats(SSkeletalAnimationFileStats* stats) const {
    stats->structureBytes = static_cast<int32_t>(
        sizeof(CSkeletalAnimationFile) + trackCount * sizeof(SBoneAnimationData) + tagCount * sizeof(STag));
    // The size of the whole block, so the padding between lists is included.
    stats->keyBytes = keyDataSize;
    // Counts keys over root, tracks and tags, whatever their type.
    int keys = rootTranslation.count + rootRotation.count;
    for (int i = 0; i < trackCount; ++i) keys += tracks[i].list.count;
    for (int i = 0; i < tagCount; ++i)
        keys += tags[i].translation.count + tags[i].rotation.count + tags[i].scale.count;
    stats->keyCount = keys;
}
