// Skinned models: the ".bfm" header reader, skeleton binding, the approximate
// part tests, drawing by bone palette, and the model cache with its package
// chunk handlers.

#include "animation/skeleton_model.h"

#include <cstdio>

#include "animation/skeleton_local.h"
#include "animation/skeleton_modelinstance.h"
#include "core/addr32.h"
#include "core/file_path_manip.h"
#include "core/strlist.h"
#include "platform/gtfo.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/render_context.h"

using namespace skeletal;

// Reads skinned models, binds them to a skeleton, tests them by their part boxes and draws them. A
// header read fills the tables and checks the indices that drawing later uses unchecked; the
// packet data follows as a second step, straight away or from a later package chunk. Setting the
// skeleton works out the bone origins that drawing hands on with the matrices, so it must come
// before drawing. The drawing paths gather neighbouring packets that share a bone palette, to
// avoid setting it again. The cache at the end shares models by name and reference count.
int CDeformableModel::intersectedPart = -1;
// This and intersectedPart are shared by all models, so a caller must read them before another
// test runs. The distance test sets only the part.
CVector CDeformableModel::intersectionNormal(0.0f, 0.0f, 0.0f);

bool CBonePacket::loadHeader(CInStream& in, String& error, bool* badVersion) {
    CFieldReader r(in, error);
    int32_t version = 0;
    if (!r.i32(version)) return false;
    if (version != kVersion) {
        if (badVersion) *badVersion = true;
        return r.fail("CBonePacket::loadHeader - Bad version %d must be %d", version, kVersion);
    }
    if (!r.i32(materialIndex) || !r.i32(paletteIndex) || !r.i32(partCount)) return false;
    // Checked before the loop, which writes one slot per part read. The indices themselves are
    // checked by the model's header reader, since a packet does not know how many parts the model
    // has.
    if (partCount < 0 || partCount > kMaxParts)
        return r.fail("Bone packet has %d parts (at most %d)", partCount, kMaxParts);
    for (int i = 0; i < partCount; ++i)
        if (!r.i16(parts[i])) return false;
    if (!r.i32(hidePartCount)) return false;
    if (hidePartCount < 0 || hidePartCount > kMaxParts)
        return r.fail("Bone packet has %d hiding parts (at most %d)", hidePartCount, kMaxParts);
    for (int i = 0; i < hidePartCount; ++i)
        if (!r.i16(hideParts[i])) return false;
    return loadHeaderChecked(in, error);
}

// A packet is drawn when at least one of its parts is shown and none of its hiding parts is. With
// parts 2 and 5 and hiding part 7, showing 5 draws it, and showing 7 as well removes it. A packet
// without parts is never drawn.
bool CBonePacket::isShown(const uint8_t* partShown) const {
    bool shown = false;
    for (int i = 0; i < partCount && !shown; ++i) shown = partShown[parts[i]] != 0;
    if (!shown) return false;
    for (int i = 0; i < hidePartCount; ++i)
        if (partShown[hideParts[i]]) return false;
    return true;
}

// --- life ---------------------------------------------------------------------------------

CDeformableModel::CDeformableModel() {
    // clear leaves these pointers alone, so they are nulled here; otherwise the first freeMemory,
    // which allocMemory runs, would delete garbage.
    materials = nullptr;
    palettes = nullptr;
    morphNames = nullptr;
    morphNameBlock = nullptr;
    tags = nullptr;
    skeleton = nullptr;
    clear();
}

CDeformableModel::~CDeformableModel() {
    freeMemory();
}

// Resets values but frees nothing. Writing SLod() over a level drops its packet pointer, so call
// this only on a model whose memory is already released or was never taken.
void CDeformableModel::clear() {
    lodCount = 0;
    for (SLod& l : lods) l = SLod();
    materialCount = 0;
    for (int i = 0; i < MAX_BONES; ++i) {
        defaultBoneOrigins[i].zero();
        modelBoneOrigins[i].zero();
        boneBoxes[i].empty();
        boneWords[i] = 0;
        orientingChild[i] = -1;
    }
    partCount = 0;
    std::memset(static_cast<void*>(parts), 0, sizeof parts);
    paletteCount = 0;
    morphNameCount = 0;
    boneCount = 0;
    tagCount = 0;
    std::memset(skeletonName, 0, sizeof skeletonName);
    std::memset(name, 0, sizeof name);
    headerSize = 0;
    waitingForData = 0;
}

void CDeformableModel::freeBonePackets() {
    for (SLod& l : lods) {
        delete[] l.packets;
        l.packets = nullptr;
        l.packetCount = 0;
    }
    delete[] palettes;
    palettes = nullptr;
    paletteCount = 0;
}

void CDeformableModel::freeMemory() {
    freeBonePackets();
    // Runs while materialCount is still valid; clear, which zeroes it, has to come last or the
    // references would never be given back.
    for (int i = 0; materials && i < materialCount; ++i) CMaterialCache::removeReference(materials[i]);
    delete[] materials;
    materials = nullptr;
    delete[] morphNames;
    delete[] morphNameBlock;
    morphNames = nullptr;
    morphNameBlock = nullptr;
    delete[] tags;
    tags = nullptr;
    if (skeleton) skeleton->removeRef();
    skeleton = nullptr;
    clear();
}

void CDeformableModel::allocMemory(int lodsIn, int materialsIn, int partsIn, int tagsIn, int morphs) {
    freeMemory();
    if (lodsIn > 0 && materialsIn == 0) GTFO("CDeformableModel::allocMemory - must have one texture");
    if (partsIn > kMaxParts)
        GTFO("Too many parts in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxParts,
             partsIn);
    if (lodsIn > kMaxLods)
        GTFO("Too many LODs in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxLods, lodsIn);
    lodCount = lodsIn;
    materialCount = materialsIn;
    partCount = partsIn;
    tagCount = tagsIn;
    morphNameCount = morphs;
    // The parentheses null the table, so a header that fails halfway leaves nulls rather than
    // stray pointers for freeMemory to walk over.
    if (materialsIn > 0) materials = new CMaterial*[materialsIn]();
    if (tagsIn > 0) tags = new STag[tagsIn]();
    if (morphs > 0) {
        morphNames = new char*[morphs];
        morphNameBlock = new char[morphs * kMorphNameSize]();
        for (int i = 0; i < morphs; ++i) morphNames[i] = morphNameBlock + i * kMorphNameSize;
    }
}

// --- reading ------------------------------------------------------------------------------

bool CDeformableModel::loadBinaryHeaderVersion(CInStream& in, String& error) {
    // The table's order is the order of the words in the stream. Each text takes the version read
    // and then the one wanted.
    static const struct {
        int32_t version;
        const char* text;
    } kVersions[4] = {
        {kVersion, "Incorrect .bfm version %d - current version is %d"},
        {kMaterialVersionBinary, "Incorrect .mtb version %d - current version is %d"},
        {CRenderPacket::kVersion, "Incorrect render packet version %d - current version is %d"},
        {CBonePacket::kVersion, "Incorrect bone packet version %d - current version is %d"},
    };
    CFieldReader r(in, error);
    for (const auto& v : kVersions) {
        int32_t read = 0;
        if (!r.i32(read)) return false;
        if (read != v.version) {
            error.printf(v.text, read, v.version);
            return false;
        }
    }
    return true;
}

namespace {

struct SHeaderCounts {
    int32_t lods, parts, bones, materials, tags, palettes, morphs;
    bool operator==(const SHeaderCounts&) const = default;
};

// Sixteen floats come in as four rows of four. The upper three by three and the translation in 12
// to 14 are kept; 3, 7, 11 and 15 are read only to move the stream on. A short read leaves x
// untouched.
bool readXForm(CFieldReader& r, CXForm& x) {
    float f[16];
    for (float& v : f)
        if (!r.f32(v)) return false;
    x.identity();
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) x.m[row * 4 + c] = f[row * 4 + c];
    x.setTrans(CVector(f[12], f[13], f[14]));
    return true;
}

bool readBox(CFieldReader& r, CBoundingBox3D& b) {
    return r.f32(b.min.x) && r.f32(b.min.y) && r.f32(b.min.z) && r.f32(b.max.x) && r.f32(b.max.y) &&
           r.f32(b.max.z);
}

bool boneOk(int bone, int bones) {
    // -1 passes as no bone. In a model of 40 bones, -1 to 39 are accepted and 40 is not.
    return bone >= -1 && bone < bones;
}

} // namespace

// With a name this reads the header in full. With a null name it passes over a repeated header, by
// its known length if headerSize is set, otherwise by reading it again and comparing the counts.
// An empty name reads in full but stores no name. A failure after the tables are allocated leaves
// the model empty.
bool CDeformableModel::loadHeaderChecked(CInStream& in, const char* modelName, String& error,
                                         bool* badVersion) {
    const int start = in.tell();
    if (!modelName && headerSize > 0) {
        if (start < 0 || !in.seek(start + headerSize, kSeekSet)) {
            error = "Can't skip the model header";
            return false;
        }
        return true;
    }
    if (!modelName) {
        // Read again into a scratch model: the counts must be the ones held.
        CDeformableModel* again = new CDeformableModel;
        // The empty name matters: null would send the scratch model, whose headerSize is 0, into
        // this same branch without end.
        bool good = again->loadHeaderChecked(in, "", error, badVersion);
        // Both lists are filled by position, so they must follow the order in which SHeaderCounts
        // declares its members.
        const SHeaderCounts held{lodCount, partCount,    boneCount,     materialCount,
                                 tagCount, paletteCount, morphNameCount};
        const SHeaderCounts read{again->lodCount,      again->partCount, again->boneCount,
                                 again->materialCount, again->tagCount,  again->paletteCount,
                                 again->morphNameCount};
        if (good && !(held == read)) {
            error = "The model header's counts differ from the model's";
            good = false;
        }
        if (good) headerSize = again->headerSize;
        delete again;
        return good;
    }
    if (!loadBinaryHeaderVersion(in, error)) {
        // A stream cut inside the versions is no version mismatch.
        if (badVersion) *badVersion = error.c_str()[0] == 'I';
        return false;
    }
    CFieldReader r(in, error);
    SHeaderCounts n{};
    bool good = r.skipDependencyList() && r.i32(n.lods) && r.i32(n.parts) && r.i32(n.bones) &&
                r.i32(n.materials) && r.i32(n.tags) && r.i32(n.palettes) && r.i32(n.morphs);
    const int64_t left = r.remaining();
    // Counts are held against the bytes left before anything is allocated, so a corrupt one fails
    // instead of asking for huge arrays. The product is 64-bit: 50,000,000 tags of 92 bytes make
    // 4,600,000,000, beyond 32 bits. The 92 is a 24 character name, a 4 byte bone and sixteen
    // floats.
    const auto fits = [left](int64_t bytes) { return bytes <= left; };
    if (good && (n.lods < 0 || n.lods > kMaxLods))
        good = r.fail("Too many LODs in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxLods,
                      n.lods);
    else if (good && (n.parts < 0 || n.parts > kMaxParts))
        good = r.fail("Too many parts in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxParts,
                      n.parts);
    else if (good && (n.bones < 0 || n.bones > MAX_BONES))
        good = r.fail("Too many bones in the model: %d (at most %d)", n.bones, MAX_BONES);
    else if (good && n.lods > 0 && n.materials == 0)
        good = r.fail("CDeformableModel::allocMemory - must have one texture");
    else if (good && (n.materials < 0 || n.materials > kMaxMaterials || !fits(int64_t{n.materials} * 4)))
        good = r.fail("Bad material count %d", n.materials);
    else if (good && (n.tags < 0 || !fits(int64_t{n.tags} * 92)))
        good = r.fail("Bad tag count %d", n.tags);
    else if (good && (n.palettes < 0 || !fits(int64_t{n.palettes} * 4)))
        good = r.fail("Bad palette count %d", n.palettes);
    else if (good && (n.morphs < 0 || !fits(int64_t{n.morphs} * kMorphNameSize)))
        good = r.fail("Bad morph name count %d", n.morphs);
    if (!good) return false;
    // allocMemory answers bad counts with GTFO, so it is called only after the checks above have
    // turned those cases into an ordinary error.
    allocMemory(n.lods, n.materials, n.parts, n.tags, n.morphs);
    boneCount = n.bones;
    for (int i = 0; good && i < lodCount; ++i) good = r.i32(lods[i].values[0]) && r.i32(lods[i].values[1]);
    good = good && r.name(skeletonName, 128);
    for (int i = 0; good && i < partCount; ++i) {
        SPart& p = parts[i];
        good = r.name(p.name, 30) && r.i32(p.bone) && readBox(r, p.box);
        if (good && !boneOk(p.bone, boneCount)) good = r.fail("Part %d has a bad bone %d", i, p.bone);
    }
    for (int i = 0; good && i < tagCount; ++i) {
        STag& t = tags[i];
        good = r.name(t.name, 24) && r.i32(t.bone) && readXForm(r, t.local);
        if (good && !boneOk(t.bone, boneCount)) good = r.fail("Tag %d has a bad bone %d", i, t.bone);
    }
    for (int i = 0; good && i < materialCount; ++i) {
        materials[i] = CMaterialCache::loadBinaryChecked(in, getMaterialGeometryTypes(), error);
        // The material loader reports failure by null, so stop carries that over to the reader,
        // whose state drives the remaining steps.
        if (!materials[i]) r.stop();
        good = r.ok();
    }
    for (int i = 0; good && i < boneCount; ++i)
        good = r.f32(defaultBoneOrigins[i].x) && r.f32(defaultBoneOrigins[i].y) &&
               r.f32(defaultBoneOrigins[i].z);
    for (int i = 0; good && i < boneCount; ++i) good = readBox(r, boneBoxes[i]);
    for (int i = 0; good && i < boneCount; ++i) good = r.i32(boneWords[i]);
    for (int i = 0; good && i < boneCount; ++i) {
        good = r.i32(orientingChild[i]);
        if (good && !boneOk(orientingChild[i], boneCount))
            good = r.fail("Bone %d has a bad orienting child %d", i, orientingChild[i]);
    }
    if (good && n.palettes > 0) {
        palettes = new SBonePaletteData[n.palettes];
        paletteCount = n.palettes;
    }
    for (int i = 0; good && i < paletteCount; ++i) {
        SBonePaletteData& p = palettes[i];
        good = r.i32(p.count);
        if (good && (p.count < 0 || p.count > SBonePaletteData::kMaxBones))
            good = r.fail("Palette %d has %d bones (at most %d)", i, p.count, SBonePaletteData::kMaxBones);
        for (int k = 0; good && k < p.count; ++k) {
            good = r.i32(p.index[k]);
            // Unlike a part or a tag, a palette entry must name a real bone, so -1 is refused.
            if (good && (p.index[k] < 0 || p.index[k] >= boneCount))
                good = r.fail("Palette %d has a bad bone %d", i, p.index[k]);
        }
    }
    for (int i = 0; good && i < morphNameCount; ++i) good = r.name(morphNames[i], kMorphNameSize);
    for (int l = 0; good && l < lodCount; ++l) {
        SLod& lod = lods[l];
        int32_t packets = 0;
        good = r.i32(packets);
        // A bone packet header holds at least ten words.
        if (good && (packets < 0 || packets > kMaxPacketsPerLod || !fits(int64_t{packets} * 40)))
            good = r.fail("Level of detail %d has %d packets (at most %d)", l, packets, kMaxPacketsPerLod);
        if (good && packets > 0) {
            lod.packets = new CBonePacket[static_cast<size_t>(packets)];
            lod.packetCount = packets;
        }
        for (int i = 0; good && i < lod.packetCount; ++i) {
            CBonePacket& p = lod.packets[i];
            if (!p.loadHeader(in, error, badVersion)) r.stop();
            good = r.ok();
            // Drawing indexes the material and palette tables with these values unchecked, and
            // isShown does the same with the part indices below, so they must be in range from
            // here on.
            if (good && (p.materialIndex < 0 || p.materialIndex >= materialCount))
                good = r.fail("Packet %d has a bad material %d", i, p.materialIndex);
            else if (good && (p.paletteIndex < 0 || p.paletteIndex >= paletteCount))
                good = r.fail("Packet %d has a bad palette %d", i, p.paletteIndex);
            for (int k = 0; good && k < p.partCount; ++k)
                if (p.parts[k] < 0 || p.parts[k] >= partCount)
                    good = r.fail("Packet %d has a bad part %d", i, p.parts[k]);
            for (int k = 0; good && k < p.hidePartCount; ++k)
                if (p.hideParts[k] < 0 || p.hideParts[k] >= partCount)
                    good = r.fail("Packet %d has a bad hiding part %d", i, p.hideParts[k]);
        }
    }
    if (good && start >= 0) {
        const int position = in.tell();
        // Fills the header to a multiple of 16 bytes counted from its own start, not the stream's.
        // After 100 bytes, 100 % 16 is 4 and the pad is 12; after 96 the subtraction gives 16 and
        // the outer % 16 makes it 0.
        const int pad = (16 - (position - start) % 16) % 16;
        good = r.skip(pad);
    }
    if (!good) {
        freeMemory();
        return false;
    }
    if (modelName[0]) std::snprintf(name, sizeof name, "%s", modelName);
    // Taken after the padding, so a seek by headerSize lands on the first byte of what follows. It
    // is 0 when the stream tells no position, and a repeated header then has to be read again.
    headerSize = start >= 0 ? in.tell() - start : 0;
    return true;
}

void CDeformableModel::loadHeader(CInStream& in, const char* modelName) {
    FastString error;
    // Any failure is fatal here, a version mismatch included, so no flag is asked for. With a null
    // name the message uses the name the model already holds.
    if (!loadHeaderChecked(in, modelName, error, nullptr))
        GTFO("Error loading '%s'.  %s", modelName ? modelName : name, error.c_str());
}

bool CDeformableModel::loadDataChecked(CInStream& in, String& error) {
    // The data blocks lie in the order of the headers, by level and then by packet, so the header
    // must have been read first. A failure stops at once and leaves the model half filled for the
    // caller to free.
    for (int l = 0; l < lodCount; ++l)
        for (int i = 0; i < lods[l].packetCount; ++i)
            if (!lods[l].packets[i].loadDataChecked(in, error)) return false;
    return true;
}

bool CDeformableModel::loadData(CInStream& in) {
    FastString error;
    if (!loadDataChecked(in, error)) GTFO("Error loading '%s'.  %s", name, error.c_str());
    return true;
}

bool CDeformableModel::load(const char* modelName, String& error) {
    char path[kFilePathSize];
    std::snprintf(path, sizeof path, "%s", modelName ? modelName : "");
    changeExtension(path, ".bfm");
    CInStreamFile in;
    if (!in.open("skeletal", path, eFileModeBinary)) {
        error.printf("Can't open file '%s'", path);
        return false;
    }
    bool badVersion = false;
    if (loadHeaderChecked(in, modelName, error, &badVersion) && loadDataChecked(in, error)) return true;
    nameFileInError(error, in);
    // A file of another version is fatal, while a missing or damaged one is reported to the caller
    // through error.
    if (badVersion) GTFO("Error loading '%s'.  %s", modelName, error.c_str());
    return false;
}

// --- skeleton -----------------------------------------------------------------------------

bool CDeformableModel::cache(bool, String& error, CStrList& warnings) {
    if (!skeleton) {
        FastString failure;
        CSkeleton* s = CSkeletonCache::load(skeletonName, failure, warnings);
        if (!s) {
            error.printf("Can't cache skeleton %s.  %s", skeletonName, failure.c_str());
            return false;
        }
        setSkeletonPtr(s, error);
        s->removeRef(); // the cache load's own reference; the model keeps its one
    }
    for (int i = 0; i < materialCount; ++i)
        if (materials[i] && !materials[i]->cache(error, &warnings)) return false;
    return skeleton->cache(error, warnings);
}

bool CDeformableModel::setSkeletonPtr(CSkeleton* newSkeleton, String&) {
    // Adds before it removes: setting the same skeleton again could otherwise let its count fall
    // to 0 and delete it before the new reference is taken.
    if (newSkeleton) newSkeleton->addRef();
    if (skeleton) skeleton->removeRef();
    skeleton = newSkeleton;
    if (skeleton)
        for (int i = 0; i < skeleton->boneCount; ++i) {
            const int parent = skeleton->bones[i].parent;
            modelBoneOrigins[i] = defaultBoneOrigins[i];
            // Sums origins down the chain, so a parent must come before its children in the bone
            // array. A root at (0, 0, 10) with a child offset of (0, 0, 5) gives the child (0, 0,
            // 15).
            if (parent >= 0) modelBoneOrigins[i] += modelBoneOrigins[parent];
        }
    return true;
}

CSkeleton* CDeformableModel::getSkeletonPtr() const {
    if (!skeleton) GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    return skeleton;
}

// Compares without regard to case, and the first of several equal names wins. A null name finds
// nothing. error may be null; otherwise it must have the room lookupError asks for.
int CDeformableModel::findPartByName(const char* partName, char* error) const {
    if (partName)
        for (int i = 0; i < partCount; ++i)
            if (__qel_stricmp(parts[i].name, partName) == 0) return i;
    if (error) lookupError(error, "Can't find part %s in model %s", partName ? partName : "", name);
    return -1;
}

int CDeformableModel::findTagByName(const char* tagName) const {
    if (tagName)
        for (int i = 0; i < tagCount; ++i)
            if (__qel_stricmp(tags[i].name, tagName) == 0) return i;
    return -1;
}

void CDeformableModel::getPoseFrame(const SGetPoseInfo& info) const {
    const CSkeleton* s = getSkeletonPtr();
    s->getPoseFrame(info);
    // The model's own origins are added to the skeleton's pose, so models sharing a skeleton can
    // differ in proportions. The bone set must be the one the pose was made for; none given means
    // all bones.
    addDefaultBoneOrgToPose(info.pose, defaultBoneOrigins, info.boneSet ? info.boneSet : &s->allBones);
}

int CDeformableModel::getMemoryUsage(int, bool withoutData) const {
    int bytes = static_cast<int>(sizeof(CDeformableModel));
    bytes +=
        tagCount * static_cast<int>(sizeof(STag)) + paletteCount * static_cast<int>(sizeof(SBonePaletteData));
    bytes += morphNameCount * (kMorphNameSize + static_cast<int>(sizeof(char*)));
    for (int l = 0; l < lodCount; ++l)
        for (int i = 0; i < lods[l].packetCount; ++i) {
            int header = 0, data = 0;
            lods[l].packets[i].getMemoryUsage(&header, &data, 0);
            // Leaving the data out still counts the packet object and its header. Materials and
            // the skeleton are held by reference and not counted.
            bytes += static_cast<int>(sizeof(CBonePacket)) + header + (withoutData ? 0 : data);
        }
    return bytes;
}

// --- approximate tests on the part boxes ------------------------------------------------------

CXForm CDeformableModel::partFrame(int i, const CXForm* matrices) const {
    const int bone = parts[i].bone;
    CXForm frame;
    frame.identity();
    // A part without a usable bone keeps the identity frame, so its box stays where the model
    // defines it.
    if (bone < 0 || !skeleton || bone >= skeleton->boneCount) return frame;
    const CMatrix& c = skeleton->bones[bone].canonical;
    const float rows[9] = {c.m0, c.m1, c.m2, c.m3, c.m4, c.m5, c.m6, c.m7, c.m8};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) frame.m[r * 4 + k] = rows[r * 3 + k];
    // Points multiply from the left, so the canonical rotation acts first and the bone's matrix
    // then places the part.
    return frame * matrices[bone];
}

float CDeformableModel::approxRayTrace(const CVector& start, const CVector& delta, const CXForm* matrices,
                                       const uint8_t* partShown) const {
    // Just above the largest accepted hit of 1, so a result over 1 means a miss; the shared part
    // and normal then keep their earlier values.
    float best = 1.01f;
    const CVector end = start + delta;
    for (int i = 0; i < partCount; ++i) {
        if (!partShown[i]) continue;
        const CXForm frame = partFrame(i, matrices);
        if (determinant(frame) == 0.0f) continue; // a part scaled to nothing cannot be hit
        const CXForm toPart = inverse(frame);
        const CVector a = start * toPart;
        CVector normal;
        // Both ends are transformed and then subtracted, which cancels the translation. The
        // fraction t is the same in part space and outside, so hits on differently placed parts
        // compare directly: 0.25 is a quarter of delta either way.
        const float t = parts[i].box.rayIntersect(a, end * toPart - a, &normal);
        if (t < best && t > 0.0f && t <= 1.0f) {
            best = t;
            // The box normal is in part space; turning it by the frame brings it back, and
            // normalizing removes any scale of the frame.
            CVector n = frame.rotate(normal);
            n.normalize();
            intersectionNormal = n;
            intersectedPart = i;
        }
    }
    return best;
}

float CDeformableModel::approxFindDistanceToPoint(const CVector& point, const CXForm* matrices,
                                                  const uint8_t* partShown, CVector* closest) const {
    // Reset here so that -1 tells the caller no part could be measured. The return value is then
    // the root of 1.0e30, that is 1.0e15, and closest is left unwritten.
    intersectedPart = -1;
    float best = 1.0e30f;
    for (int i = 0; i < partCount; ++i) {
        if (!partShown[i]) continue;
        const CXForm frame = partFrame(i, matrices);
        if (determinant(frame) == 0.0f) continue;
        const CVector p = point * inverse(frame);
        const CVector c = parts[i].box.closestPointTo(p);
        const float d = (p - c).lengthSq();
        if (d < best) {
            best = d;
            intersectedPart = i;
            if (closest) *closest = c * frame;
        }
    }
    return dmath::sqrt(best);
}

void CDeformableModel::calcBoundingBox(CBoundingBox3D* out, const CXForm* matrices,
                                       const uint8_t* partShown) const {
    out->empty();
    for (int i = 0; i < partCount; ++i) {
        if (!partShown[i] || parts[i].box.isEmpty()) continue;
        CBoundingBox3D moved;
        moved.setToTransformedBox(parts[i].box, partFrame(i, matrices));
        out->add(moved);
    }
    if (out->isEmpty()) {
        // With nothing shown the caller still gets a box with volume, 2 units on a side about the
        // origin.
        out->min = CVector(-1.0f, -1.0f, -1.0f);
        out->max = CVector(1.0f, 1.0f, 1.0f);
    }
}

// --- drawing ------------------------------------------------------------------------------

bool skeletal::isTransparent(const CMaterial* material) {
    return material && material->transparencyMode > 1;
}

namespace {

// The group being drawn: the packets of one palette, split into those drawn
// plainly and those a morph moves. Static, so drawing allocates nothing; a
// level of detail holds at most kMaxPacketsPerLod packets.
CBonePacket* plainPackets[CDeformableModel::kMaxPacketsPerLod];
// Slot i here belongs to slot i of plainPackets, and the morph pair below matches the same way.
// Being shared, the four arrays allow only one renderCommon at a time.
CMaterial* plainMaterials[CDeformableModel::kMaxPacketsPerLod];
CBonePacket* morphPackets[CDeformableModel::kMaxPacketsPerLod];
CMaterial* morphMaterials[CDeformableModel::kMaxPacketsPerLod];

// Whether one of the morph's targets moves a vertex of this packet.
bool morphMoves(const CBonePacket& packet, const SMorph& morph) {
    for (int i = 0; i < morph.count; ++i) {
        const int target = morph.slot[i];
        // A slot that is negative or beyond this packet's targets is passed over, since one morph
        // is tried against packets with differing target counts.
        if (target >= 0 && target < packet.morphTargetCount &&
            packet.morphTargets[target].getVertexCount() > 0)
            return true;
    }
    return false;
}

} // namespace

void CDeformableModel::setPalette(int palette, const CXForm* matrices) const {
    // The cast needs SBonePaletteData to be laid out like SBonePalette, so the two must change
    // together.
    CMini3D::setBoneMatrixPalette(matrices, getSkeletonPtr()->boneCount,
                                  reinterpret_cast<const SBonePalette*>(&palettes[palette]),
                                  modelBoneOrigins);
}

void CDeformableModel::render(const CXForm* matrices, const uint8_t* partShown, const SMorph* morph,
                              const SDeformableModelRenderOptions& options) const {
    renderCommon(matrices, partShown, morph, nullptr, options);
}

void CDeformableModel::render(const CXForm* matrices, const uint8_t* partShown, const SMorph* morph,
                              const SRenderContext& context,
                              const SDeformableModelRenderOptions& options) const {
    renderCommon(matrices, partShown, morph, &context, options);
}

void CDeformableModel::renderCommon(const CXForm* matrices, const uint8_t* partShown, const SMorph* morph,
                                    const SRenderContext* context,
                                    const SDeformableModelRenderOptions& options) const {
    // A negative level falls back to 0, and one past the last draws nothing.
    const int lod = options.lod < 0 ? 0 : options.lod;
    if (lod >= lodCount) return;
    // A caller's own table must cover the material indices of the packets, since nothing here
    // knows its length.
    CMaterial** palette = options.materials ? options.materials : materials;
    const SLod& level = lods[lod];
    int plain = 0, morphed = 0;
    int groupPalette = -1;
    int lastPaletteSet = -1;
    // Draws the packets gathered so far and empties the group. The palette is set only if it
    // differs from the last one set, and the initial -1 matches none.
    const auto drawGroup = [&] {
        if (plain + morphed == 0) return;
        if (groupPalette != lastPaletteSet) {
            CMini3D::boneCacheID = 0;
            setPalette(groupPalette, matrices);
            lastPaletteSet = groupPalette;
        }
        if (context) {
            context->renderBoneMesh(plainPackets, plainMaterials, plain);
            for (int i = 0; i < morphed; ++i)
                context->renderBoneMeshMorph(morphPackets[i], morphMaterials[i], morph);
        } else {
            // Without a context the morphed packets are not drawn.
            CAllowMaterialRenderStateChanges allow;
            for (int i = 0; i < plain; ++i) {
                plainMaterials[i]->select();
                CRenderPacket* packet = plainPackets[i];
                CRenderPacket::renderPacketList(&packet, 1);
            }
        }
        plain = morphed = 0;
    };
    for (int i = 0; i < level.packetCount; ++i) {
        CBonePacket& packet = level.packets[i];
        CMaterial* material = palette[packet.materialIndex];
        if (!material) GTFO("Bogus material palette");
        if (isTransparent(material) ? !options.transparent : !options.opaque) continue;
        if (context && context->renderMode == eRenderModeNothing) continue;
        if (!packet.isShown(partShown)) continue;
        // The old group is drawn before groupPalette changes, because drawGroup reads it. Shown
        // packets with palettes 0, 0, 1, 0 make three groups, so the order in the file decides how
        // often the palette is set.
        if (plain + morphed > 0 && packet.paletteIndex != groupPalette) drawGroup();
        groupPalette = packet.paletteIndex;
        if (morph && packet.morphTargetCount > 0 && morphMoves(packet, *morph)) {
            morphPackets[morphed] = &packet;
            morphMaterials[morphed++] = material;
        } else {
            plainPackets[plain] = &packet;
            plainMaterials[plain++] = material;
        }
    }
    // The loop draws only on a palette change, so the last group is still waiting here.
    drawGroup();
}

void CDeformableModel::renderDisplayListData(const SDisplayListCallbackInfo& info,
                                             const SDeformableModelDisplayListData& data) const {
    int lastPaletteSet = -1;
    // i moves on inside the body, by one for a morphed packet and by the run's length otherwise.
    // Without a morph, palettes 3, 3, 5 give a run of two and a run of one.
    for (int i = 0; i < data.packetCount;) {
        CBonePacket* packet = data.packets[i];
        if (packet->paletteIndex != lastPaletteSet) {
            // The node names the cache entries of its skinned vertices, so a
            // node drawn again in a later pass of the frame reuses them.
            CMini3D::boneCacheID = static_cast<int>(toAddr32(info.node));
            setPalette(packet->paletteIndex, data.matrices);
            lastPaletteSet = packet->paletteIndex;
        }
        // Any packet with morph targets goes alone when a morph is set, whether or not the morph
        // reaches it; renderCommon asks morphMoves first.
        const auto alone = [&](const CBonePacket* p) { return data.morph && p->morphTargetCount > 0; };
        if (alone(packet)) {
            info.renderContext.renderBoneMeshMorph(packet, data.materials[i], data.morph);
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < data.packetCount && data.packets[end]->paletteIndex == lastPaletteSet &&
               !alone(data.packets[end]))
            ++end;
        info.renderContext.renderBoneMesh(data.packets + i, data.materials + i, end - i);
        i = end;
    }
}

// --- the cache ----------------------------------------------------------------------------

bool CDeformableModelCache::initialized = false;
int32_t CDeformableModelCache::used = 0;
CDeformableModelCacheEntry* CDeformableModelCache::entries[kCapacity] = {};

void CDeformableModelCacheEntry::addRef() {
    CDeformableModelCache::addReference(this);
}

void CDeformableModelCacheEntry::removeRef(bool destroy) {
    CDeformableModelCache::removeReference(this, destroy);
}

CDeformableModelCacheEntry* CDeformableModelCache::findByName(const char* name) {
    return cacheFind(entries, used, name);
}

CDeformableModelCacheEntry* CDeformableModelCache::allocFromCache(String& error) {
    CDeformableModelCacheEntry* e = cacheAlloc(entries, used);
    if (!e)
        error.printf("Deformable Model cache full. The cache can store a maximum of %d files.", kCapacity);
    return e;
}

void CDeformableModelCache::addReference(CDeformableModel* model) {
    if (!model) GTFO("CDeformableModelCache::addReference - can't add reference to NULL dfm!");
    ++static_cast<CDeformableModelCacheEntry*>(model)->referenceCount;
}

void CDeformableModelCache::removeReference(CDeformableModel* model, bool destroy) {
    if (!model) return;
    auto* e = static_cast<CDeformableModelCacheEntry*>(model);
    // With destroy false an entry stays at zero references, ready for a later load to take up;
    // removeUnused also deletes it if it runs first.
    if (--e->referenceCount == 0 && destroy) cacheRemove(entries, used, e);
}

void CDeformableModelCache::removeUnused(bool) {
    if (initialized) cacheRemoveUnused(entries, used);
}

void CDeformableModelCache::kill() {
    if (!initialized) return;
    removeUnused(false);
    if (used > 0) GTFO("%d model(s) left in the dfm cache.  See debug output for more info.", used);
    initialized = false;
}

CDeformableModel* CDeformableModelCache::load(const char* name, bool cacheNow, String& error,
                                              CStrList& warnings) {
    if (CDeformableModelCacheEntry* cached = findByName(name)) {
        // An entry at zero came from a package or was released without being destroyed, so its
        // materials and skeleton are cached before it is handed out.
        if (cached->referenceCount == 0 && !cached->cache(cacheNow, error, warnings)) {
            cached->freeMemory();
            // Removed directly: the count is already 0, and removeReference would take it to -1
            // and leave the entry in the table.
            cacheRemove(entries, used, cached);
            return nullptr;
        }
        addReference(cached);
        return cached;
    }
    CDeformableModelCacheEntry* e = allocFromCache(error);
    if (!e) return nullptr;
    addReference(e);
    if (!e->load(name, error) || !e->cache(cacheNow, error, warnings)) {
        e->freeMemory();
        removeReference(e, true);
        return nullptr;
    }
    std::snprintf(e->name, sizeof e->name, "%s", name);
    return e;
}

void CDeformableModelCache::packageHandler__sdfm(int, const char* name, CInStream& in) {
    if (findByName(name)) return;
    FastString error;
    CDeformableModelCacheEntry* e = allocFromCache(error);
    if (!e) GTFO("Can't load %s because deformable model manager is full.  (Size is %d)", name, kCapacity);
    // Reading the header stores the name, by which the data chunk finds this entry again. Until
    // then waitingForData marks a model whose packets lack their data.
    e->loadHeader(in, name);
    e->waitingForData = 1;
}

void CDeformableModelCache::packageHandler__dfm(int, const char* name, CInStream& in) {
    CDeformableModelCacheEntry* e = findByName(name);
    if (!e) {
        FastString error;
        e = allocFromCache(error);
        if (!e)
            GTFO("Can't load %s because deformable model manager is full.  (Size is %d)", name, kCapacity);
        e->loadHeader(in, name);
        // The count is left at 0 and nothing is cached yet; the first load of this name does that.
        if (!e->loadData(in)) GTFO("Error loading '%s'.  %s", name, "Bad model data");
        return;
    }
    if (!e->waitingForData) return;
    // The null name passes over the header this chunk repeats. Reading it by name would free the
    // tables already held and build them anew.
    e->loadHeader(in, nullptr);
    if (!e->loadData(in)) GTFO("Error loading '%s'.  %s", name, "Bad model data");
    FastString error;
    CStrList warnings;
    if (!e->cache(true, error, warnings)) GTFO("Error caching model %s.  %s", name, error.c_str());
    // Cleared last, after reading and caching have both succeeded; a further chunk of this name is
    // then ignored.
    e->waitingForData = 0;
}
