// Static models: storage, the bounded ".smb" reader, part lookup, part matrices
// and bounding boxes.

#include "render/model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dosio.h"
#include "core/qelheap.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "core/strutil.h"
#include "render/collision_mesh.h"
#include "render/keyframed_argb.h"
#include "render/material.h"
#include "render/render_local.h"
#include "render/texture.h"

namespace {

constexpr const char* kModelFolder = "models";
constexpr int kStoredTag = CModel::kNameSize;
// A part's rotation and position in a stored frame.
constexpr int kStoredFrameRecord = 28;

// Gives null for a count of zero or less, so a null table means "no entries" throughout the model.
// The size is worked out in 64 bits, because ourMalloc takes an int and a larger product would be
// cut by the cast. Failures are reported under the caller's message, and the code after GTFO
// relies on it not returning.
template <typename T>
T* allocZeroed(int64_t n, const char* outOfMemory) {
    if (n <= 0) return nullptr;
    const int64_t bytes = n * static_cast<int64_t>(sizeof(T));
    if (bytes > 0x7FFFFFFF) GTFO("%s", outOfMemory);
    void* p = ourMalloc(static_cast<int>(bytes));
    if (!p) GTFO("%s", outOfMemory);
    std::memset(p, 0, static_cast<size_t>(n) * sizeof(T));
    return static_cast<T*>(p);
}

CXForm frameMatrix(const CQuat& q, const CVector& p) {
    CXForm x;
    x.identity();
    x.setRotationFromQuat(q);
    x.setTrans(p);
    return x;
}

} // namespace

// --- storage --------------------------------------------------------------------------------

void CModel::construct() {
    // Only sets fields and frees nothing, so on a model that already holds memory it would drop
    // the pointers. The nulls and zero counts are what freeMemory relies on when allocMemory or
    // the destructor calls it on a model never loaded. One frame and no tags make isAnimated
    // false.
    std::memset(name, 0, sizeof(name));
    requestedGeometryTypes = 1;
    materialCount = 0;
    materialPalette = nullptr;
    partNames = nullptr;
    frameCount = 1;
    frameRate = 30.0f;
    partTree = nullptr;
    frameQuats = nullptr;
    frameVecs = nullptr;
    bbox.empty();
    collisionPartCount = 0;
    collisionParts = nullptr;
    tagPartCount = 0;
    headerSize = 0;
    headerOnly = 0;
}

// Leaves a model with empty meshes, zeroed names and a palette of null entries, which loadHeader
// then fills. Whatever the model held before is released first.
void CModel::allocMemory(int partCount, int collisionCount, int tagCount, int materials, int frames, int) {
    freeMemory();
    parts.n(partCount);
    for (SPart& p : parts) {
        p.mesh = new CMesh;
        p.materialIndex = -1;
    }
    collisionPartCount = collisionCount;
    tagPartCount = tagCount;
    collisionParts = allocZeroed<CCollisionMesh*>(collisionCount, "CModel::allocMemory - Out of memory");
    // One table holds the names of all three kinds of part, so a part's index is also its name's
    // index. The sum is formed in 64 bits to keep it from overflowing an int.
    partNames = allocZeroed<char[kNameSize]>(int64_t{partCount} + collisionCount + tagCount,
                                             "CModel::allocMemory - Out of memory");
    for (int i = 0; i < collisionCount; ++i) collisionParts[i] = new CCollisionMesh;
    materialCount = materials;
    materialPalette =
        allocZeroed<CMaterial*>(materials, "CModel::allocMemory - Out of memory for material palette");
    // Has to come last: it sizes its tables from the part counts and asks isAnimated, which reads
    // tagPartCount, both set above.
    allocAnimationMemory(frames, false);
}

// Builds one rotation array and one position array per frame, each with an entry for every part. A
// still model gets none unless force is set, which is why readers of the frames test isAnimated
// first.
void CModel::allocAnimationMemory(int frames, bool force) {
    // Must run before frameCount changes, since it walks the old frame tables by the old count.
    freeAnimationMemory();
    frameCount = frames;
    if (!isAnimated() && !force) return;
    // Frames of a model without parts hold nothing: the stored frames take no
    // bytes, so their count alone must not size anything.
    const int total = getTotalPartCount();
    if (total == 0) return;
    partTree = allocZeroed<uint16_t>(total, "CModel::allocAnimationMemory - Out of memory for part tree");
    frameQuats =
        allocZeroed<CQuat*>(frames, "CModel::allocAnimationMemory - Out of memory for partToWorld quats");
    frameVecs =
        allocZeroed<CVector*>(frames, "CModel::allocAnimationMemory - Out of memory for partToWorld vectors");
    for (int f = 0; f < frames; ++f) {
        frameQuats[f] =
            allocZeroed<CQuat>(total, "CModel::allocAnimationMemory - Out of memory for partToWorld quats");
        frameVecs[f] = allocZeroed<CVector>(
            total, "CModel::allocAnimationMemory - Out of memory for partToWorld vectors");
    }
}

// Depends on frameCount still being the count the tables were allocated with. The pointers are
// nulled afterwards, so a second call does nothing.
void CModel::freeAnimationMemory() {
    if (partTree) ourFree(partTree);
    partTree = nullptr;
    for (int f = 0; frameQuats && f < frameCount; ++f)
        if (frameQuats[f]) ourFree(frameQuats[f]);
    for (int f = 0; frameVecs && f < frameCount; ++f)
        if (frameVecs[f]) ourFree(frameVecs[f]);
    if (frameQuats) ourFree(frameQuats);
    if (frameVecs) ourFree(frameVecs);
    frameQuats = nullptr;
    frameVecs = nullptr;
}

// The animation goes first because its tables are walked by frameCount, which is reset to 1
// further down. The name, the frame rate and the requested geometry types are kept.
void CModel::freeMemory() {
    freeAnimationMemory();
    for (SPart& p : parts) delete p.mesh;
    parts.n(0);
    parts.freeMemory();
    for (int i = 0; i < collisionPartCount; ++i)
        if (collisionParts) delete collisionParts[i];
    if (collisionParts) ourFree(collisionParts);
    collisionParts = nullptr;
    collisionPartCount = 0;
    tagPartCount = 0;
    if (partNames) ourFree(partNames);
    partNames = nullptr;
    // Each palette entry holds its own reference, so a material listed twice is released twice.
    for (int i = 0; i < materialCount; ++i)
        if (materialPalette) CMaterialCache::removeReference(materialPalette[i]);
    if (materialPalette) ourFree(materialPalette);
    materialPalette = nullptr;
    materialCount = 0;
    frameCount = 1;
    headerSize = 0;
    bbox.empty();
}

// An estimate from fixed sizes: a palette entry counts as 4 bytes whatever the build's pointer
// size. For 2 frames of 3 parts, the part tree adds 6 bytes, the rotations 2 * (4 + 48) = 104 and
// the positions 2 * (4 + 36) = 80.
int CModel::getMemoryUsage(int flags, bool withoutData) const {
    int64_t bytes = sizeof(CModel);
    for (const SPart& p : parts) {
        int header = 0, dataBytes = 0;
        p.mesh->getMemoryUsage(&header, &dataBytes, flags);
        bytes += header + (withoutData ? 0 : dataBytes);
    }
    for (int i = 0; i < collisionPartCount; ++i) bytes += collisionParts[i]->getMemoryUsage();
    const int64_t total = getTotalPartCount();
    bytes += 4 * int64_t{materialCount};
    if (partTree) bytes += 2 * total;
    if (frameQuats) bytes += int64_t{frameCount} * (4 + 16 * total);
    if (frameVecs) bytes += int64_t{frameCount} * (4 + 12 * total);
    bytes += 52 * total;
    return static_cast<int>(bytes);
}

// --- reading ------------------------------------------------------------------------------

bool CModel::load(const char* modelName, String& error, void*) {
    // The terminator needs a place too, so the longest name accepted has 47 characters.
    const int length = static_cast<int>(std::strlen(modelName));
    if (length >= kNameSize) {
        error.printf("Name %s is %d characters long. Max is %d", modelName, length, kNameSize - 1);
        return false;
    }
    std::snprintf(name, sizeof(name), "%s", modelName);
    char fileName[kFilePathSize];
    std::snprintf(fileName, sizeof(fileName), "%s", modelName);
    // Cuts an extension but not a dot in a folder name: "tank.smf" becomes "tank", while
    // "sub.dir\tank" stays whole because a backslash follows its last dot. The model's own name
    // keeps the text as given.
    if (char* dot = std::strrchr(fileName, '.'); dot && !std::strchr(dot, '\\')) *dot = 0;
    std::strncat(fileName, ".smb", sizeof(fileName) - std::strlen(fileName) - 1);
    CInStreamFile in;
    if (!in.open(kModelFolder, fileName, eFileModeBinary)) {
        error.printf("Can't open file %s\\%s", kModelFolder, fileName);
        return false;
    }
    // The data follows the header in the stream, so the order is fixed. A failed load leaves the
    // parts allocated so far in place; call freeMemory before loading into the same model again,
    // or loadHeader takes the new file for a second pass.
    if (loadHeader(in, error) && loadDataChecked(in, error)) return true;
    // The reader's reason, after the file it comes from; a read that failed on
    // the disc is the reason, whatever the reader made of the bytes missing.
    DynamicString reason;
    // The text is put in reason first, because the printf below writes into error while taking the
    // reason as an argument. A null text becomes an empty one.
    reason = in.readFailed() ? kDiscReadFailed : error.c_str() ? error.c_str() : "";
    error.printf("Can't read model file %s\\%s: %s", kModelFolder, fileName, reason.c_str());
    return false;
}

// Reads five version words, in the order of the table, and each must match exactly; an older file
// is not converted. A file version of 18, for example, is refused with 18 and 19 in the message.
bool CModel::loadBinaryHeaderVersion(CInStream& in, String& error, int) {
    CFieldReader r(in, error);
    struct SVersion {
        int32_t required;
        const char* message;
    };
    const SVersion versions[5] = {
        {kFileVersion, "CModel - Incorrect .SMB file version %d - current version is %d"},
        {getCurrentCMaterialVersionBinary(),
         "CModel - Incorrect material file version %d - current version is %d"},
        {CMesh::kVersion, "CModel - Incorrect mesh file version %d - current version is %d"},
        {CRenderPacket::kVersion, "CModel - Incorrect render packet file version %d - current version is %d"},
        {CCollisionMesh::kVersion,
         "CModel - Incorrect collision mesh file version %d - current version is %d"},
    };
    for (const SVersion& v : versions) {
        int32_t found;
        if (!r.i32(found)) return false;
        if (found != v.required) return r.fail(v.message, found, v.required);
    }
    return true;
}

// Reads, in file order: versions, dependency list, counts, materials, collision parts, tag names,
// the box, render parts, frames and padding. The first pass allocates; a second pass reads the
// same bytes again into the existing storage.
bool CModel::loadHeader(CInStream& in, String& error) {
    CFieldReader r(in, error);
    // The header need not begin at the start of the stream, so the padding and headerSize are
    // measured from here.
    const int start = in.tell();
    if (start < 0) return r.fail("CModel - Can't tell the stream position");
    if (!loadBinaryHeaderVersion(in, error, 0) || !r.skipDependencyList()) return false;
    int32_t P, C, T, M, F;
    float rate;
    if (!r.i32(P) || !r.i32(C) || !r.i32(T) || !r.i32(M) || !r.i32(F) || !r.f32(rate)) return false;
    // Every count must fit what the stream still holds: a render part takes at
    // least its name, index and mesh header, a collision part its name and mesh
    // header, a tag its name, a material a word.
    const int64_t total = int64_t{P} + C + T;
    // At least one frame is required, because the matrix lookups clamp to frameCount - 1.
    if (P < 0 || C < 0 || T < 0 || M < 0 || F < 1)
        return r.fail("CModel - Bad counts: %d parts, %d collision parts, %d tags, %d materials, %d frames",
                      P, C, T, M, F);
    if (P > kMaxRenderParts) return r.fail("CModel - %d render parts, at most %d", P, kMaxRenderParts);
    // The same test as isAnimated, made on the counts just read because the model's own fields are
    // not set yet.
    const bool animated = F > 1 || T > 0;
    // Worked out before allocMemory uses the counts. One render part, one tag, one material and
    // one frame need 108 + 48 + 4, then 24 for the box's six floats. The tag makes the model
    // animated, so its two parts add 2 * 2 + 2 * 28 = 60, which gives 244 bytes.
    const int64_t least = int64_t{P} * (kNameSize + 4 + 28 + 28) + int64_t{C} * (kNameSize + 16) +
                          int64_t{T} * kStoredTag + int64_t{M} * 4 + 24 +
                          (animated ? total * 2 + int64_t{F} * total * kStoredFrameRecord : 0);
    if (!r.fits(least, 1))
        return r.fail("CModel - Counts exceed the file (%d parts, %d materials, %d frames)", P, M, F);

    // Existing render parts are the only sign of a second pass. A model without any is allocated
    // afresh each time, which allocMemory allows by freeing first.
    const bool secondPass = parts.count > 0;
    if (!secondPass) {
        allocMemory(P, C, T, M, F, 0);
    } else if (P != parts.count || C != collisionPartCount || T != tagPartCount || M != materialCount ||
               F != frameCount) {
        return r.fail("CModel::loadHeader - Streaming, but part counts do not match");
    }
    frameRate = rate;
    for (int i = 0; i < M; ++i) {
        CMaterial* m = CMaterialCache::loadBinaryChecked(in, requestedGeometryTypes, error);
        if (!m) return false;
        // The second pass still has to read the materials to move the stream on, but the palette
        // already holds its references, so the extra one is given back.
        if (secondPass)
            CMaterialCache::removeReference(m);
        else
            materialPalette[i] = m;
    }
    // Collision and tag names come before the render parts in the file but after them in
    // partNames. With P = 3, C = 2 and T = 1, the collision names go to slots 3 and 4 and the tag
    // to 5; slots 0 to 2 are filled further down.
    for (int i = 0; i < C; ++i) {
        if (!r.fixedName(partNames[P + i], kNameSize)) return false;
        if (!collisionParts[i]->loadBinaryChecked(in, error)) return false;
    }
    for (int i = 0; i < T; ++i)
        if (!r.fixedName(partNames[P + C + i], kNameSize)) return false;
    float b[6];
    if (!r.floats(b, 6)) return false;
    bbox.min = {b[0], b[1], b[2]};
    bbox.max = {b[3], b[4], b[5]};
    for (int i = 0; i < P; ++i) {
        SPart& part = parts[i];
        if (!r.fixedName(partNames[i], kNameSize) || !r.i32(part.materialIndex)) return false;
        // getMaterialForPart uses this to index the palette, so a model with render parts needs at
        // least one material.
        if (part.materialIndex < 0 || part.materialIndex >= M)
            return r.fail("CModel - Part '%s' uses material %d of %d", partNames[i], part.materialIndex, M);
        if (!part.mesh->loadHeaderChecked(in, error)) return false;
    }
    // Matches the condition under which allocAnimationMemory made the tables; without parts they
    // are null.
    if (isAnimated() && total > 0) {
        for (int64_t i = 0; i < total; ++i) {
            int16_t entry;
            if (!r.i16(entry)) return false;
            // The cast keeps the bits, so a stored -1 reads as 65535.
            partTree[i] = static_cast<uint16_t>(entry);
        }
        for (int f = 0; f < F; ++f)
            for (int64_t i = 0; i < total; ++i) {
                float q[7];
                if (!r.floats(q, 7)) return false;
                // Each record is seven floats, the rotation's four and then the position's three,
                // making up the 28 bytes of kStoredFrameRecord.
                frameQuats[f][i] = CQuat(q[0], q[1], q[2], q[3]);
                frameVecs[f][i] = {q[4], q[5], q[6]};
            }
    }
    const int here = in.tell();
    if (here < start) return r.truncated();
    // Pads the header to a multiple of 16 bytes: after 100 bytes it skips 12. The outer remainder
    // turns 16 into 0 when the header already ends on a boundary. headerSize includes the padding.
    if (!r.skip((16 - (here - start) % 16) % 16)) return false;
    headerSize = in.tell() - start;
    return true;
}

// Needs loadHeader first, since that creates the parts and leaves the stream at the data. The
// meshes follow one another in part order, so a failure ends the reading.
bool CModel::loadDataChecked(CInStream& in, String& error) {
    for (SPart& p : parts)
        if (!p.mesh->loadDataChecked(in, error)) return false;
    return true;
}

void CModel::loadData(CInStream& in) {
    DynamicString error;
    if (!loadDataChecked(in, error)) GTFO("%s", error.c_str());
}

// --- parts ----------------------------------------------------------------------------------

int CModel::findPartByName(const char* partName, bool allParts) const {
    // Render parts lead the name table, so searching only them just shortens the loop. The first
    // match wins.
    const int n = allParts ? getTotalPartCount() : parts.count;
    for (int i = 0; i < n; ++i)
        if (__qel_stricmp(partNames[i], partName) == 0) return i;
    return -1;
}

// Returns an index among all parts, not a tag number: with 3 render and 2 collision parts the
// first tag is 5. That is the index getPartToWorldMatrix expects.
int CModel::findTagPartByName(const char* tagName) const {
    const int first = parts.count + collisionPartCount;
    for (int i = 0; i < tagPartCount; ++i)
        if (__qel_stricmp(partNames[first + i], tagName) == 0) return first + i;
    return -1;
}

// The caller must pass a render or collision part; tags have no box and the index is not checked.
CBoundingBox3D CModel::getPartBoundingBox(int part) const {
    if (part < parts.count) return parts[part].mesh->box;
    return collisionParts[part - parts.count]->bbox;
}

// Both arrays are optional and are indexed over render parts and then collision parts, so each
// must cover the two kinds.
void CModel::calcBoundingBox(CBoundingBox3D* box, const CXForm* transforms, const bool* partStatus) const {
    box->empty();
    const int n = parts.count + collisionPartCount;
    for (int i = 0; i < n; ++i) {
        if (partStatus && !partStatus[i]) continue;
        const CBoundingBox3D b = getPartBoundingBox(i);
        if (b.min.x > b.max.x) continue; // an empty part adds nothing
        if (transforms) {
            CBoundingBox3D moved;
            moved.setToTransformedBox(b, transforms[i]);
            box->add(moved);
        } else {
            box->add(b);
        }
    }
    // When no part contributed, the box is still inverted from empty(), so callers get a cube of
    // side 2 about the origin instead.
    if (box->min.x > box->max.x) {
        box->min = {-1, -1, -1};
        box->max = {1, 1, 1};
    }
}

CMaterial* CModel::getMaterialForPart(int part) const {
    if (part < 0 || part >= parts.count) return nullptr;
    const int index = parts[part].materialIndex;
    return index >= 0 && index < materialCount ? materialPalette[index] : nullptr;
}

// A still model or a negative part gives the identity, while an index or frame past the end is
// fatal.
CXForm CModel::getPartToWorldMatrix(int part, int frame) const {
    CXForm x;
    x.identity();
    if (!isAnimated() || part < 0) return x;
    if (part >= getTotalPartCount()) GTFO("CModel::getPartToWorldMatrix - invalid partIndex %d", part);
    if (frame < 0 || frame >= frameCount)
        GTFO("CModel::getPartToWorldMatrix - invalid frameNumber %d", frame);
    return frameMatrix(frameQuats[frame][part], frameVecs[frame][part]);
}

CXForm CModel::getPartToWorldMatrix(int part, float time) const {
    CXForm x;
    x.identity();
    if (!isAnimated()) return x;
    if (part < 0 || part >= getTotalPartCount()) GTFO("Invalid part index %d", part);
    // A time that is not a number reads as frame 0.
    if (!(time > 0.0f)) time = 0.0f;
    const float last = static_cast<float>(frameCount - 1);
    if (time > last) time = last;
    // The integer 0 selects the overload that reads a stored frame, so this does not recurse.
    if (time < 0.0001f) return getPartToWorldMatrix(part, 0);
    const int i = static_cast<int>(std::floor(time));
    // The last frame has no successor to blend with, so it is returned as stored.
    if (i >= frameCount - 1) return getPartToWorldMatrix(part, frameCount - 1);
    const float t = time - static_cast<float>(i);
    const CQuat q = slerp(frameQuats[i][part], frameQuats[i + 1][part], t);
    const CVector p = frameVecs[i + 1][part] * t + frameVecs[i][part] * (1.0f - t);
    return frameMatrix(q, p);
}

// The caller's array needs getTotalPartCount() entries. Their order is the one calcBoundingBox
// reads.
void CModel::getPartToWorldMatrixList(float time, CXForm* transforms) const {
    for (int i = 0; i < getTotalPartCount(); ++i) transforms[i] = getPartToWorldMatrix(i, time);
}

// The transform is left untouched when the tag is not found. A model with a tag counts as animated
// even with one frame, so the tag's stored position is used rather than the identity.
bool CModel::getTagToBodyMatrix(const char* tagName, CXForm* transform, float time) const {
    const int tag = findTagPartByName(tagName);
    if (tag < 0) return false;
    *transform = getPartToWorldMatrix(tag, time);
    return true;
}

// Takes an index among all parts, with -1 meaning the first collision part. After 3 render parts,
// index 3 here is the same mesh as index 0 in getCollisionPartByIndex.
CCollisionMesh* CModel::getCollisionPart(int part) const {
    if (collisionPartCount <= 0) return nullptr;
    if (part == -1) return collisionParts[0];
    const int i = part - parts.count;
    return i >= 0 && i < collisionPartCount ? collisionParts[i] : nullptr;
}

CCollisionMesh* CModel::getCollisionPartByIndex(int i) const {
    return i >= 0 && i < collisionPartCount ? collisionParts[i] : nullptr;
}

// Passes over null palette entries, where the overload below reports them as an error.
void CModel::cache() {
    for (int i = 0; i < materialCount; ++i)
        if (materialPalette[i]) materialPalette[i]->cacheUngracefully();
}

// Stops at the first material that fails; the ones before it have already been cached.
bool CModel::cache(String& error, void* warnings, bool) {
    for (int i = 0; i < materialCount; ++i) {
        if (!materialPalette[i]) {
            error.printf("materialPal[%d] == NULL, materialCount = %d", i, materialCount);
            return false;
        }
        if (!materialPalette[i]->cache(error, warnings)) return false;
    }
    return true;
}

// --- the text property fields of the renderer's types ----------------------------------

namespace {

bool readTextureName(CInStream& in, void* value, String& error) {
    auto* texture = static_cast<textureStruct*>(value);
    return CRWBase::readText_line(in, error, [&](const char* text) {
        // The length is checked before the strcpy, so a name that is too long is refused and the
        // texture keeps its old one.
        if (std::strlen(text) > static_cast<size_t>(textureStruct::kMaxNameLength)) {
            error = "Filename is too long to be stored as a texture name";
            return false;
        }
        std::strcpy(texture->name, text);
        return true;
    });
}

bool writeTextureName(COutStream& out, const void* value, String& error) {
    return CRWBase::writeText_cstring(out, static_cast<const textureStruct*>(value)->name, error);
}

// The void pointer is cast without a check, here and in the other conversions, so the value must
// be of the type the function was registered for.
bool readKeyFramedARGB(CInStream& in, void* value, String& error) {
    return static_cast<CKeyFramedARGB*>(value)->loadText(in, error);
}

bool writeKeyFramedARGB(COutStream& out, const void* value, String&) {
    static_cast<const CKeyFramedARGB*>(value)->saveText(out);
    return true;
}

} // namespace

// Each reader is paired with the writer of the same type. Both cast a void pointer, so registering
// a pair under another type's tag would compile and then misread the value.
void registerRenderTextFields() {
    CRWBase::registerOwnedType(eRWOwnedModelInstance, modelNameText<CModelInstance>());
    CRWBase::registerOwnedType(eRWOwnedTexture, {readTextureName, writeTextureName});
    CRWBase::registerOwnedType(eRWOwnedKeyFramedARGB, {readKeyFramedARGB, writeKeyFramedARGB});
}
