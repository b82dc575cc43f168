// Writers of the skeletal formats.

#include "tools/formats/skeletal_writers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/strutil.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/text_writers.h"

namespace testsupport {

namespace {

// Builds binary skeletal asset files in memory and supplies the sample rigs made with them. The
// put helpers append little-endian fields to a growing string, and the build functions use them to
// turn a plain struct into one file's bytes. The sample functions fill those structs, and the
// functions ending in Files pair each file's relative path with its bytes. Skeleton, model and
// character info refer to one another by bone and part index and by name, so these must be changed
// together. Where skinPartBoxes is used, it runs once the parts are complete and before the model
// is built.
void put32(std::string& out, uint32_t v) {
    appendLittle32(out, v);
}
void putI(std::string& out, int32_t v) {
    appendLittle32(out, static_cast<uint32_t>(v));
}
// The float goes out as its exact bit pattern, so negative zero and NaN payloads survive
// unchanged.
void putF(std::string& out, float v) {
    appendLittle32(out, std::bit_cast<uint32_t>(v));
}
// The value is made unsigned first so that the shift brings in zeros and not copies of the sign
// bit: -2 becomes 0xFFFE and goes out as FE, then FF.
void put16(std::string& out, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
}
// The text in a field of `size` bytes, zero-filled (cut to size - 1).
void putField(std::string& out, const std::string& text, size_t size) {
    // Keeping at most size - 1 characters leaves room for at least one zero, so the field always
    // ends in a terminator: a 24-byte field holds up to 23 characters. Longer text is cut
    // silently.
    std::string field = text.substr(0, size - 1);
    field.resize(size, '\0');
    out += field;
}
// A version word and a dependency list padded to 4 bytes from the start.
void putHeader(std::string& out, const std::vector<std::string>& dependencies) {
    // The caller has already put its version words in `out`. The padding counts from the start of
    // `out`, so the string must hold the file from its first byte; a string begun elsewhere would
    // be padded to the wrong boundary.
    out += buildAssetDependencyList(dependencies);
    while (out.size() % 4) out += '\0';
}
void putUserData(std::string& out, int32_t version) {
    putI(out, version);
    putI(out, 0);
}

} // namespace

// --- skeletons ----------------------------------------------------------------------------

std::string buildSkeleton(const SkbSkeleton& s) {
    // The format has counts but no offsets: each list is preceded by its length, and what follows
    // is found by walking over what came before. Adding, dropping or moving one write therefore
    // shifts all the data after it.
    std::string out;
    put32(out, s.version);
    putHeader(out, s.dependencies);
    putI(out, static_cast<int32_t>(s.bones.size()));
    const int count = static_cast<int>(s.bones.size());
    for (int i = 0; i < count; ++i) {
        const SkbBone& b = s.bones[i];
        putField(out, b.name, 24);
        // Without a hash of its own the bone gets the case-insensitive hash of its full name,
        // taken before putField cuts the name to 23 characters. With ownHash the struct's value is
        // written as it stands, even if it does not match the name.
        put32(out, b.ownHash ? b.hash : computeStringHashIgnoreCase(b.name.c_str(), 0));
        putI(out, b.parent);
        putI(out, b.mirror);
        for (float f : b.canonical) putF(out, f);
        // A value of zero or more is written as given, which lets a caller state a range that
        // disagrees with the parents. A negative one asks for the range to be worked out here.
        int32_t last = b.lastDescendant;
        if (last < 0) {
            // The bone and every later bone whose chain of parents reaches it.
            last = i;
            // Each later bone climbs its parents until it reaches bone i or passes above it. In
            // the fish rig, Head_01 is bone 1 and bones 2 to 4 have it as parent, so they extend
            // its range to 4; bone 5 hangs from the root, reaches 0 and ends the scan.
            for (int j = i + 1; j < count; ++j) {
                int p = s.bones[j].parent;
                // A chain that does not go down (a bad file on purpose) stops.
                for (int steps = 0; p > i && p < count && steps < count; ++steps) p = s.bones[p].parent;
                // The first bone outside the subtree ends the search, because the range is one
                // unbroken run from the bone to its last descendant. This relies on the bones
                // being listed depth first, each subtree together.
                if (p != i) break;
                last = j;
            }
        }
        putI(out, last);
    }
    putI(out, static_cast<int32_t>(s.ranges.size()));
    for (const std::string& r : s.ranges) putField(out, r, 16);
    putI(out, static_cast<int32_t>(s.variables.size()));
    for (const SkbVariable& v : s.variables) {
        putField(out, v.name, 24);
        putF(out, v.defaultValue);
        putI(out, v.firstFlag);
        putI(out, v.secondFlag);
        putF(out, v.minimum);
        putF(out, v.maximum);
    }
    putI(out, static_cast<int32_t>(s.animations.size()));
    for (const SkbAnimation& a : s.animations) {
        putField(out, a.name, 64);
        putField(out, a.file, 128);
        putF(out, a.fps);
        putI(out, a.frames);
        putF(out, a.tweenTime);
        putF(out, a.handOverTime);
        putF(out, a.nextStartFrame);
        putI(out, a.next);
        putI(out, a.flags);
        putI(out, static_cast<int32_t>(a.sounds.size()));
        for (const SkbSoundEvent& e : a.sounds) {
            putField(out, e.sound, 64);
            putF(out, e.number);
            putI(out, e.integer);
            putField(out, e.name, 24);
            putI(out, e.integer2);
        }
        putI(out, static_cast<int32_t>(a.effects.size()));
        // What follows the name is the same for all effects, so an effect takes a constant 32 + 4
        // + 4 + 28 = 68 bytes. The fill is not zero, which makes a reader that steps by a wrong
        // size land on recognisable bytes.
        for (const std::string& e : a.effects) {
            putField(out, e, 32);
            putI(out, 7);
            putI(out, 9);
            out += std::string(28, '\x5A');
        }
        putI(out, static_cast<int32_t>(a.events.size()));
        // An event takes 16 bytes: two 16-bit numbers, the value, and the two words of its user
        // data.
        for (const SkbEvent& e : a.events) {
            put16(out, e.frame);
            put16(out, e.kind);
            putI(out, e.value);
            putUserData(out, e.userDataVersion);
        }
        putI(out, static_cast<int32_t>(a.values.size()));
        for (int32_t v : a.values) putI(out, v);
        putI(out, static_cast<int32_t>(a.ranges.size()));
        for (const SkbRange& r : a.ranges) {
            putI(out, r.range);
            putF(out, r.first);
            putF(out, r.last);
            putUserData(out, 1);
        }
        // The flag is always written, while the node's fields follow it only when it is 1.
        // Animations with and without a node thus differ in size, and the flag has to be read
        // before the next animation can be found.
        putI(out, a.hasNode ? 1 : 0);
        if (a.hasNode) {
            for (int32_t in : a.node.inputs) putI(out, in);
            putI(out, a.node.kind);
            putI(out, a.node.variable);
        }
    }
    putI(out, s.headBone);
    putI(out, s.firstEyeBone);
    putI(out, s.secondEyeBone);
    return out;
}

// --- animation files ----------------------------------------------------------------------

int aniKeySize(int type) {
    // The sizes are in bytes and include the frame number. Types 0 and 1 hold a 32-bit frame and
    // three floats (16); the others hold a 16-bit frame and 16-bit values, so 4, 6, 8 and 10 bytes
    // mean one, two, three and four values. A type outside 0 to 10 gives 0.
    static constexpr int kSizes[11] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};
    return type >= 0 && type <= 10 ? kSizes[type] : 0;
}

namespace {

// Appends one key list in the layout its type asks for, then pads it to 4 bytes. Three keys of
// type 5 take 18 bytes and are padded to 20. The list's type must fit the kind of key in it: types
// 0 and 1 read x, y and z, the others read v.
void putKeys(std::string& block, const AniList& list) {
    const size_t start = block.size();
    for (const AniKey& k : list.keys) {
        switch (list.type) {
        case 0:
        case 1:
            putI(block, k.frame);
            putF(block, k.x);
            putF(block, k.y);
            putF(block, k.z);
            break;
        case 10:
            // The frame has the low 14 bits, so it can reach 16383, and the omitted number has the
            // top two. Frame 30 with omitted 2 gives 30 + 2 * 16384 = 32798, or 0x801E.
            put16(block, static_cast<int16_t>((k.frame & 0x3FFF) | (k.omitted << 14)));
            for (int i = 0; i < 3; ++i) put16(block, k.v[i]);
            break;
        default: {
            put16(block, static_cast<int16_t>(k.frame));
            // The count comes from aniKeySize so that the two stay in step: type 9 gives (10 - 2)
            // / 2 = 4 values. An unknown type gives -1, so the loop does not run and the key is
            // just its frame.
            const int values = (aniKeySize(list.type) - 2) / 2;
            for (int i = 0; i < values && i < 4; ++i) put16(block, k.v[i]);
            break;
        }
        }
    }
    while ((block.size() - start) % 4) block += '\0';
}

} // namespace

// The keys are gathered in a block of their own first, because the block's size is written ahead
// of it. The records that describe the lists come after the block, in the same order as the lists
// inside it: tracks, root translation, root rotation, then the three lists of each tag. No offsets
// are written, so the two orders must agree.
std::string buildAnimation(const AniFile& f) {
    std::string block;
    for (const AniTrack& t : f.tracks) putKeys(block, t.list);
    putKeys(block, f.rootTranslation);
    putKeys(block, f.rootRotation);
    for (const AniTag& t : f.tags) {
        putKeys(block, t.translation);
        putKeys(block, t.rotation);
        putKeys(block, t.scale);
    }
    std::string out;
    put32(out, f.version);
    // The header grows with the version: 20 bytes below version 4, 28 at version 4 and 32 from
    // version 5. The extra words hold fixed patterns that do not depend on the animation.
    if (f.version >= 5) put32(out, 0xABCD);
    put32(out, f.frames);
    put32(out, static_cast<uint32_t>(f.tracks.size()));
    put32(out, static_cast<uint32_t>(f.tags.size()));
    if (f.version >= 4) {
        put32(out, 0x1111);
        put32(out, 0x2222);
    }
    put32(out, static_cast<uint32_t>(block.size()));
    out += block;
    // A bone may have several tracks with different key types, as "spine" does in the idle sample.
    // The type and the key count together give the length of the track's list in the block.
    for (const AniTrack& t : f.tracks) {
        putField(out, t.bone, 24);
        putI(out, t.list.type);
        putI(out, static_cast<int32_t>(t.list.keys.size()));
    }
    // Root and tag lists write a key count but no type, so the file does not tell how their keys
    // are laid out. The samples give translation type 0, rotation type 8 and scale type 1.
    putI(out, static_cast<int32_t>(f.rootTranslation.keys.size()));
    putI(out, static_cast<int32_t>(f.rootRotation.keys.size()));
    for (const AniTag& t : f.tags) {
        putField(out, t.name, 24);
        putField(out, t.bone, 24);
        putI(out, static_cast<int32_t>(t.translation.keys.size()));
        putI(out, static_cast<int32_t>(t.rotation.keys.size()));
        putI(out, static_cast<int32_t>(t.scale.keys.size()));
    }
    return out;
}

// --- skinned models -----------------------------------------------------------------------

void skinPartBoxes(BfmModel& model, const std::vector<int32_t>& parents) {
    // Sums the origins down the hierarchy to find where each bone stands at rest. A parent must
    // come before its children, because a later parent's position would still be zero when it is
    // read. Bones without an origin stand on their parent.
    std::vector<std::array<float, 3>> rest(parents.size());
    for (size_t i = 0; i < parents.size(); ++i) {
        const std::array<float, 3> origin =
            i < model.origins.size() ? model.origins[i] : std::array<float, 3>{};
        const std::array<float, 3> base =
            parents[i] >= 0 ? rest[static_cast<size_t>(parents[i])] : std::array<float, 3>{};
        for (int k = 0; k < 3; ++k) rest[i][k] = base[k] + origin[k];
    }
    // Materials, palettes and LODs are replaced, not added to. Whatever a caller wants to change
    // in them has to be changed after this call.
    model.materials = {SmbMaterial{}};
    std::vector<int32_t> everyBone;
    for (size_t i = 0; i < parents.size(); ++i) everyBone.push_back(static_cast<int32_t>(i));
    // The single palette lists the bones in order, so a palette index equals the bone index and
    // the skin can use the part's bone number directly.
    model.palettes = {everyBone};
    std::vector<BfmPacket> packets;
    for (size_t i = 0; i < model.parts.size(); ++i) {
        const BfmPart& part = model.parts[i];
        // The checked access throws for a part whose bone is negative or beyond the parents.
        const std::array<float, 3>& at = rest.at(static_cast<size_t>(part.bone));
        std::array<float, 6> box = part.box;
        // The box holds the minimum x, y, z and then the maximum, so k % 3 picks the axis for both
        // corners. The angler's spine rests at 3 + 1 = 4 ft, which moves its torso box from
        // -0.2..0.6 to 3.8..4.6 in y. The part keeps its box relative to the bone; just the packet
        // gets the moved copy.
        for (int k = 0; k < 6; ++k) box[static_cast<size_t>(k)] += at[static_cast<size_t>(k % 3)];
        const SkinnedBlockDesc skin = boxSkin(box, static_cast<uint8_t>(part.bone));
        BfmPacket packet;
        // Packet i draws part i. anglerRigFiles relies on this when it looks up the packets of the
        // arms by part index.
        packet.parts = {static_cast<int16_t>(i)};
        packet.packet.data = buildSkinnedBlock(skin);
        packet.packet.vertexCount = static_cast<int32_t>(skin.vertices.size());
        packet.packet.triangleCount = static_cast<int32_t>(skin.indices.size() / 3);
        std::copy(box.begin(), box.end(), packet.packet.box);
        packets.push_back(packet);
    }
    model.lods = {packets};
}

// Writes the counts, the descriptive tables, all packet headers and finally all mesh data. As in
// the other formats, nothing but the counts and the order tells a reader where a table starts.
std::string buildSkinnedModel(const BfmModel& m) {
    std::string out;
    for (int32_t v : m.versions) putI(out, v);
    out += buildAssetDependencyList(m.dependencies);
    while (out.size() % 4) out += '\0';
    // The stated counts replace the true ones in the header while the lists themselves are written
    // in full, so a caller can produce a file whose counts disagree with its contents.
    putI(out, m.statedLods.value_or(static_cast<int32_t>(m.lods.size())));
    putI(out, static_cast<int32_t>(m.parts.size()));
    putI(out, m.boneCount);
    putI(out, m.statedMaterials.value_or(static_cast<int32_t>(m.materials.size())));
    putI(out, static_cast<int32_t>(m.tags.size()));
    putI(out, static_cast<int32_t>(m.palettes.size()));
    putI(out, static_cast<int32_t>(m.morphs.size()));
    for (size_t i = 0; i < m.lods.size(); ++i) {
        putI(out, 1);
        putI(out, 0);
    }
    putField(out, m.skeleton, 128);
    for (const BfmPart& p : m.parts) {
        // The name field is 30 bytes, so a part takes 58 bytes and the fields after it are not
        // always on a 4-byte boundary.
        putField(out, p.name, 30);
        putI(out, p.bone);
        for (float f : p.box) putF(out, f);
    }
    for (const BfmTag& t : m.tags) {
        putField(out, t.name, 24);
        putI(out, t.bone);
        // The struct has four rows of three values, three for the axes and the last for the
        // position. The file stores four floats a row, and the fourth is always zero.
        for (int row = 0; row < 4; ++row) {
            for (int c = 0; c < 3; ++c) putF(out, t.xform[row * 3 + c]);
            putF(out, 0.0f);
        }
    }
    // An embedded material is given the position at which it will start, so it must be built
    // against the real buffer and in its final order. Building the materials beforehand and
    // joining them later would pass wrong positions.
    for (const SmbMaterial& mat : m.materials)
        out += mat.reference.empty() ? buildEmbeddedMaterial(mat.embedded, out.size())
                                     : buildMaterialReference(mat.reference);
    // The per-bone tables always have boneCount entries, whatever the struct holds. Absent origins
    // are written as zero and surplus ones are left out, so boneCount has to match the skeleton.
    for (int i = 0; i < m.boneCount; ++i) {
        const std::array<float, 3> o =
            i < static_cast<int>(m.origins.size()) ? m.origins[i] : std::array<float, 3>{};
        for (float f : o) putF(out, f);
    }
    // All bones get the same box, one unit across and centred on the bone.
    for (int i = 0; i < m.boneCount; ++i)
        for (float f : {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}) putF(out, f);
    for (int i = 0; i < m.boneCount; ++i) putI(out, i);
    for (int i = 0; i < m.boneCount; ++i)
        putI(out, i < static_cast<int>(m.orientingChildren.size()) ? m.orientingChildren[i] : -1);
    for (const std::vector<int32_t>& p : m.palettes) {
        putI(out, static_cast<int32_t>(p.size()));
        for (int32_t b : p) putI(out, b);
    }
    for (const std::string& name : m.morphs) putField(out, name, 64);
    for (const std::vector<BfmPacket>& lod : m.lods) {
        // The stated packet count, if set, is used for each LOD alike; the packets written are
        // still the real ones.
        putI(out, m.statedPackets.value_or(static_cast<int32_t>(lod.size())));
        for (const BfmPacket& p : lod) {
            putI(out, p.version);
            putI(out, p.material);
            putI(out, p.palette);
            putI(out, static_cast<int32_t>(p.parts.size()));
            for (int16_t i : p.parts) put16(out, i);
            putI(out, static_cast<int32_t>(p.hideParts.size()));
            for (int16_t i : p.hideParts) put16(out, i);
            out += buildRenderPacketHeader(p.packet);
        }
    }
    while (out.size() % 16) out += '\0';
    // The mesh data starts at a multiple of 16 bytes from the start of the file. It follows the
    // headers of all LODs and repeats their order, so the nth block belongs to the nth header;
    // both loops must go through the packets in the same way.
    for (const std::vector<BfmPacket>& lod : m.lods)
        for (const BfmPacket& p : lod) out += buildMeshData(p.packet);
    return out;
}

} // namespace testsupport

namespace testsupport {

namespace {

// An animation bound only when the skeleton is cached: it poses home.
SkbAnimation bindAnimation() {
    // The rigs put this animation first, so their other animations begin at index 1. That matters
    // wherever an animation refers to another by index, as in sampleRigSkeleton.
    SkbAnimation bind;
    bind.name = "bind";
    bind.file = "bind.ani";
    bind.flags = 4;
    return bind;
}

// One looping animation of a file.
SkbAnimation loopingAnimation(const char* name, const char* file, int frames) {
    SkbAnimation a;
    a.name = name;
    a.file = file;
    a.frames = frames;
    // The value -2 in `next` makes the animation loop and -1 makes it hold its end, while zero or
    // more is the index of the animation that follows.
    a.next = -2;
    return a;
}

// An animation that plays once and holds its last frame (a strike, a shake).
SkbAnimation heldAnimation(const char* name, const char* file, int frames) {
    SkbAnimation a = loopingAnimation(name, file, frames);
    a.next = -1;
    return a;
}

} // namespace

// A small rig that uses most of what the format offers: mirrored bones, a variable, a range,
// sounds, events, a node and a hand-over from one animation to another. Its bone order is shared
// with sampleRigModel, whose parts, tags and palettes use the same indexes.
SkbSkeleton sampleRigSkeleton() {
    SkbSkeleton s;
    s.dependencies = {"rig.max"};
    const struct {
        const char* name;
        int parent;
        int mirror;
    } bones[] = {{"root", -1, -1}, {"spine", 0, -1}, {"head", 1, -1}, {"arm_L", 1, 4}, {"arm_R", 1, 3}};
    for (const auto& b : bones) {
        SkbBone bone;
        bone.name = b.name;
        bone.parent = b.parent;
        // The arms name each other, 3 and 4, while the bones on the middle line have no mirror and
        // use -1.
        bone.mirror = b.mirror;
        s.bones.push_back(bone);
    }
    // The arms' keys turn about their own axes.
    s.bones[3].canonical = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // This is the transpose of the left arm's matrix, so the two arms are turned a quarter in
    // opposite directions.
    s.bones[4].canonical = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    s.ranges = {"contact"};
    // The struct lists the default, the range and then the flags. The file has the flags before
    // the range, which buildSkeleton takes care of.
    s.variables = {{"speed", 0.5f, 0.0f, 2.0f, 1, 0}};
    s.headBone = 2;
    const SkbAnimation bind = bindAnimation();
    SkbAnimation idle = loopingAnimation("idle", "idle.ani", 31);
    idle.sounds = {{"Breath", 1.0f, 2, "lungs", 3}};
    idle.events = {{10, 0, 42}, {20, 1, 0}};
    SkbAnimation walk;
    walk.name = "walk";
    walk.file = "walk.ani";
    walk.frames = 21;
    walk.fps = 24.0f;
    walk.next = -2;
    // Range 0 is "contact", the first name in s.ranges, and here it covers frames 5 to 8.
    walk.ranges = {{0, 5.0f, 8.0f}};
    walk.values = {1, 2, 3};
    SkbAnimation move;
    move.name = "move";
    move.hasNode = true;
    move.node.kind = 1;
    // The inputs are animation indexes: 1 is idle and 2 is walk, with -1 in the places not used.
    // Variable 0 is "speed". Reordering s.animations or s.variables would silently point the node
    // elsewhere.
    move.node.inputs = {1, 2, -1, -1, -1};
    move.node.variable = 0;
    SkbAnimation wave;
    wave.name = "wave";
    wave.file = "idle.ani";
    wave.frames = 31;
    // When wave ends it hands over to animation 2, which is walk, entering it at frame 3. It plays
    // the same file as idle, so its frame count must be that file's 31.
    wave.next = 2;
    wave.handOverTime = 0.25f;
    wave.nextStartFrame = 3.0f;
    wave.flags = 0x10;
    s.animations = {bind, idle, walk, move, wave};
    return s;
}

namespace {

// Makes a key for the types that store 16-bit values. Values the list's type has no room for are
// not written, so type 2 uses just `a` and type 5 uses `a` and `b`.
AniKey angleKey(int frame, int16_t a, int16_t b = 0, int16_t c = 0) {
    AniKey k;
    k.frame = frame;
    k.v = {a, b, c, 0};
    return k;
}

AniKey vectorKey(int frame, float x, float y, float z) {
    AniKey k;
    k.frame = frame;
    k.x = x;
    k.y = y;
    k.z = z;
    return k;
}

} // namespace

// Together with the walk sample, the tracks here use each key type from 0 to 10 at least once.
// Keys run from frame 0 to 30 because the last frame is one less than the count of 31.
AniFile sampleIdleAnimation() {
    AniFile f;
    f.frames = 31;
    f.tracks.push_back({"root", {2, {angleKey(0, 0), angleKey(30, 4000)}}});
    f.tracks.push_back(
        {"spine", {5, {angleKey(0, 100, -200), angleKey(15, 3000, 1500), angleKey(30, 100, -200)}}});
    f.tracks.push_back({"spine", {0, {vectorKey(0, 0, 1, 0), vectorKey(30, 0, 1.2f, 0)}}});
    AniKey q;
    q.frame = 0;
    q.v = {10000, 0, 0, 0};
    AniKey q2 = q;
    q2.frame = 30;
    // Both keys have a length of 10000: 7071 squared twice is about 10000 squared. They stand for
    // unit-length values scaled by 10000.
    q2.v = {7071, 0, 7071, 0};
    f.tracks.push_back({"head", {9, {q, q2}}});
    AniKey s3;
    s3.frame = 0;
    s3.omitted = 0;
    s3.v = {8000, -4000, 2000, 0};
    AniKey s3b = s3;
    s3b.frame = 30;
    s3b.omitted = 2;
    s3b.v = {-3000, 9000, 1000, 0};
    f.tracks.push_back({"arm_L", {10, {s3, s3b}}});
    f.tracks.push_back({"arm_R", {8, {angleKey(0, 1000, 2000, 3000), angleKey(30, -1000, 500, 30000)}}});
    f.tracks.push_back({"arm_R", {1, {vectorKey(0, 1, 1, 1), vectorKey(30, 1.5f, 1, 0.5f)}}});
    return f;
}

// Adds what the idle sample lacks: the remaining track types, root motion and tags. The root moves
// 2 units along z by frame 20, with a small sway in x halfway.
AniFile sampleWalkAnimation() {
    AniFile f;
    f.frames = 21;
    f.tracks.push_back({"spine", {3, {angleKey(0, -2000), angleKey(10, 2000), angleKey(20, -2000)}}});
    f.tracks.push_back({"arm_L", {4, {angleKey(0, 6000), angleKey(20, -6000)}}});
    f.tracks.push_back({"arm_R", {6, {angleKey(0, 1000, 3000), angleKey(20, -1000, -3000)}}});
    f.tracks.push_back({"head", {7, {angleKey(0, 500, 500), angleKey(20, -500, 800)}}});
    f.rootTranslation = {0, {vectorKey(0, 0, 0, 0), vectorKey(10, 0.1f, 0, 1), vectorKey(20, 0, 0, 2)}};
    f.rootRotation = {8, {angleKey(0, 0), angleKey(20, 2000)}};
    AniTag body;
    body.name = "tag_body";
    // This tag has no bone and no rotation or scale keys, so those two counts are written as zero
    // and add nothing to the block.
    body.translation = {0, {vectorKey(0, 0, 1, 0), vectorKey(20, 0, 1, 2)}};
    AniTag hand;
    hand.name = "tag_hand";
    hand.bone = "arm_L";
    hand.translation = {0, {vectorKey(0, 0.5f, 0, 0)}};
    hand.rotation = {8, {angleKey(0, 1000, 0, 0)}};
    hand.scale = {1, {vectorKey(0, 2, 2, 2)}};
    f.tags = {body, hand};
    return f;
}

// Matches sampleRigSkeleton bone for bone, with one part on each bone. No materials or packets are
// set here, since samplePacketModel adds them.
BfmModel sampleRigModel() {
    BfmModel m;
    m.skeleton = "rig.skl";
    m.boneCount = 5;
    // Origins are relative to the parent bone: the head's 0.75 stands on the spine's 0.5 and the
    // root's 1, which puts it at a height of 2.25.
    m.origins = {{0, 1, 0}, {0, 0.5f, 0}, {0, 0.75f, 0}, {0.25f, 0.5f, 0}, {-0.25f, 0.5f, 0}};
    const char* names[] = {"hips", "chest", "skull", "left", "right"};
    for (int i = 0; i < 5; ++i) m.parts.push_back({names[i], i, {-0.1f, -0.1f, -0.1f, 0.1f, 0.3f, 0.1f}});
    // The last three numbers are the position, and the nine before them are the axes, here
    // unturned. Bone -1 attaches the tag to no bone.
    m.tags.push_back({"tag_body", -1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0}});
    m.tags.push_back({"tag_eye", 2, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1f, 0.2f, 0.3f}});
    // The second palette holds the spine and both arms, so the spine is in both palettes. An index
    // into a palette is not a bone number here: entry 1 of the second palette is bone 3.
    m.palettes = {{0, 1, 2}, {1, 3, 4}};
    m.morphs = {"smile"};
    return m;
}

// Three packets that differ in what they use: one left at its defaults, one with a part list, a
// hidden part and compressed vertices, and one with the second material and the second palette.
BfmModel samplePacketModel() {
    BfmModel m = sampleRigModel();
    SmbMaterial opaque, blended;
    blended.embedded.transparencyMode = 8; // alpha-blended
    m.materials = {opaque, blended};
    BfmPacket a, b, c;
    b.parts = {1, 2};
    b.hideParts = {3};
    SkinnedBlockDesc compressed = oneTriangleSkin();
    compressed.compressed = true;
    b.packet.data = buildSkinnedBlock(compressed);
    c.material = 1;
    c.palette = 1;
    // Part 4 sits on bone 4, which is found in palette 1 and not in palette 0.
    c.parts = {4};
    m.lods = {{a, b, c}};
    return m;
}

} // namespace testsupport

namespace testsupport {

namespace {

// The text runs up to its zero byte with no length and no padding, so the numbers after it can
// fall on any byte. A zero inside the text would end it early for a reader.
void putString(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
}

} // namespace

// Each variant is a run of counts followed by lists and strings of varying length, so a variant
// can be found only by reading through those before it.
std::string buildCharacterInfo(const CibInfo& info) {
    std::string out;
    putI(out, info.version);
    putI(out, info.variantVersion);
    putHeader(out, info.dependencies);
    putField(out, info.name, 80);
    putI(out, static_cast<int32_t>(info.variants.size()));
    for (const CibVariant& v : info.variants) {
        putI(out, v.version);
        // All six counts come before the first list. Their order has to match the order in which
        // the lists are written below, even though other strings stand between the parts and the
        // materials.
        for (size_t n : {v.parts.size(), v.materials.size(), v.decals.size(), v.tags.size(),
                         v.variables.size(), v.rules.size()})
            putI(out, static_cast<int32_t>(n));
        for (const CibPart& p : v.parts) {
            for (int32_t x : {p.flags, p.unused, p.parent, p.effectType, p.bleedType}) putI(out, x);
            putString(out, p.name);
        }
        putString(out, v.model);
        putString(out, v.name);
        putI(out, v.integer);
        for (const std::string* s : {&v.voice, &v.storedString, &v.voiceBone, &v.storedString2})
            putString(out, *s);
        for (const auto* list : {&v.materials, &v.decals})
            for (const auto& m : *list) {
                putString(out, m.first);
                putString(out, m.second);
            }
        for (const CibTag& t : v.tags) {
            putString(out, t.first);
            putString(out, t.second);
            putI(out, static_cast<int32_t>(t.strings.size()));
            for (const std::string& s : t.strings) putString(out, s);
        }
        // No count is written for the strings of a single variable, so a reader has to know how
        // many there are.
        for (const auto& var : v.variables)
            for (const std::string& s : var) putString(out, s);
        for (const CibRule& r : v.rules) {
            putI(out, r.kind);
            putI(out, static_cast<int32_t>(r.parts.size()));
            for (int16_t p : r.parts) put16(out, p);
            put16(out, r.reference);
        }
        // Attack records: the fields in their order (i integer, f float, s
        // string, m the static model name).
        const auto putRecord = [&](bool present, const char* layout) {
            // The presence flag is always written, so a record that is absent still takes 4 bytes.
            // A present one gets placeholder values of the right kinds; "fiiif" comes to 20 bytes
            // after the flag.
            putI(out, present ? 1 : 0);
            if (!present) return;
            for (const char* c = layout; *c; ++c) {
                if (*c == 'i') putI(out, 1);
                if (*c == 'f') putF(out, 0.5f);
                if (*c == 's') putString(out, "x");
                if (*c == 'm') putString(out, v.rangeStaticModel);
            }
        };
        putRecord(v.rangeAttack, "ifssmfiiifiiifsiiffiiiiffsf");
        putRecord(v.meleeAttack, "fiiif");
        putRecord(v.chargeAttack, "fiiif");
        putRecord(v.grenadeAttack, "fssfiiifiiifsffiiiiffs");
    }
    return out;
}

} // namespace testsupport

namespace testsupport {

// Both variants share one model and differ in name alone. The files refer to each other by base
// name, so renaming one means changing the strings inside the others.
std::vector<std::pair<std::string, std::string>> sampleRigFiles() {
    CibInfo info;
    info.name = "rig";
    for (const char* name : {"Plain", "Hat"}) {
        CibVariant v;
        v.model = "rig.bfm";
        v.name = name;
        // The info lists the model's parts in the model's order and under the same names, which
        // keeps part indexes the same in both.
        for (const BfmPart& part : sampleRigModel().parts) v.parts.push_back({2, -1, -1, 0, 0, part.name});
        info.variants.push_back(v);
    }
    return {{"animations\\idle.ani", buildAnimation(sampleIdleAnimation())},
            {"animations\\walk.ani", buildAnimation(sampleWalkAnimation())},
            {"data\\rig.cib", buildCharacterInfo(info)},
            {"skeletal\\rig.bfm", buildSkinnedModel(samplePacketModel())},
            {"skeletal\\rig.skb", buildSkeleton(sampleRigSkeleton())}};
}

// Builds an angler of the given race and gender. The options decide which bones, variables, tags,
// animations and body parts are there, so a caller can also get a rig that lacks one of them.
std::vector<std::pair<std::string, std::string>> anglerRigFiles(const AnglerRigOptions& options) {
    const char* bones[] = {options.anglerRootBone ? "Angler_root" : "root", "Spine", "Neck_2", "Arm_L",
                           "Arm_R"};
    const int parents[] = {-1, 0, 1, 1, 1};
    SkbSkeleton skeleton;
    for (int i = 0; i < 5; ++i) {
        SkbBone bone;
        bone.name = bones[i];
        bone.parent = parents[i];
        skeleton.bones.push_back(bone);
    }
    if (options.variables)
        skeleton.variables = {{"AimPitch", 0.0f, -90.0f, 90.0f, 0, 0},
                              {"AimHeading", 0.0f, -180.0f, 180.0f, 0, 0},
                              {"reelPosition", 0.0f, 0.0f, 1.0f, 0, 0}};
    skeleton.headBone = 2;
    // Both animations play one file, so both must state its 31 frames.
    skeleton.animations = {bindAnimation(), loopingAnimation("angler_idle", "angler_idle.ani", 31),
                           loopingAnimation("angler_waiting", "angler_idle.ani", 31)};

    AniFile breathing;
    breathing.frames = 31;
    breathing.tracks.push_back({"Spine", {2, {angleKey(0, 0), angleKey(15, 600), angleKey(30, 0)}}});
    AniFile claiming;
    if (options.claimFrames > 0) {
        // The three claims differ in name and share one file, which is added to the result at the
        // end under the same condition on claimFrames.
        for (const char* claim : {"CLAIM", "CLAIM_TWOHANDS", "CLAIM_LRG_CATCH"}) {
            SkbAnimation a;
            a.name = claim;
            a.file = "angler_claim.ani";
            a.frames = options.claimFrames;
            a.tweenTime = 0.0f;
            skeleton.animations.push_back(a);
        }
        // Frames count from 0, so a claim of 31 frames has its last key at 30. With a single frame
        // both keys fall on frame 0.
        const int end = options.claimFrames - 1;
        claiming.frames = options.claimFrames;
        claiming.tracks.push_back({"Spine", {2, {angleKey(0, 0), angleKey(end, 900)}}});
    }

    const std::string rig = "Angler_" + options.race + "_" + options.gender;
    BfmModel model;
    model.skeleton = rig + ".skl";
    model.boneCount = 5;
    model.origins = {{0, 3, 0}, {0, 1, 0}, {0, 1.5f, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}};
    // The body parts are named as the default appearance names the ones it
    // wears: a player's angler draws only the packets of parts the profile
    // chooses. The sleeves go with the torso.
    const std::string& g = options.gender;
    // The first five parts line up with the five bones, so i below serves as both part and bone
    // index. Further parts have to be added after them.
    const std::string parts[] = {"pants_" + g, "torso_" + g + "_hoodie",
                                 "head_" + g + "_" + options.race + "_yng", "Arm_L", "Arm_R"};
    constexpr std::array<float, 6> kBodyBox{-0.2f, -0.2f, -0.2f, 0.2f, 0.6f, 0.2f};
    for (int i = 0; i < 5; ++i) model.parts.push_back({parts[i], i, kBodyBox});
    std::vector<int16_t> torsos = {1};
    if (options.everyChoice) {
        // The other shirts on the spine; the other ages' heads, and each hair
        // style of each age a cap over the head, on the neck.
        for (const char* shirt : {"ls", "ss", "ts", "hoodie2"}) {
            // The index is taken before the part is added, when the size equals the place the part
            // is about to get. The four extra shirts become 5 to 8, so torsos ends as 1, 5, 6, 7,
            // 8.
            torsos.push_back(static_cast<int16_t>(model.parts.size()));
            model.parts.push_back({"torso_" + g + "_" + shirt, 1, kBodyBox});
        }
        const std::vector<std::string> styles = g == "f"
                                                    ? std::vector<std::string>{"short", "med", "pt", "bob"}
                                                    : std::vector<std::string>{"short", "spik", "lng"};
        for (const char* age : {"teen", "yng", "mid"}) {
            // The young head is already part 2, so just the teen and middle-aged ones are added,
            // while hair is added for all three ages. A rig with every choice has 23 parts for
            // gender "f" and 20 otherwise.
            if (std::string(age) != "yng")
                model.parts.push_back({"head_" + g + "_" + options.race + "_" + age, 2, kBodyBox});
            for (const std::string& style : styles)
                model.parts.push_back({"hair_" + g + "_" + style + "_" + options.race + "_" + age,
                                       2,
                                       {-0.22f, 0.35f, -0.22f, 0.22f, 0.7f, 0.22f}});
        }
    }
    // This must follow the last added part, since it makes one packet for each part present at
    // this moment, and it must precede the change to the arms' packets below.
    skinPartBoxes(model, {parents, parents + 5});
    for (int arm : {3, 4}) {
        // The arm's packet is listed under its own part and all torsos, so it is drawn with
        // whichever shirt is chosen. With every choice the left arm lists 3, 1, 5, 6, 7, 8. The
        // geometry stays as it was, bound to the arm's bone.
        std::vector<int16_t>& shownBy = model.lods[0][static_cast<size_t>(arm)].parts;
        shownBy = {static_cast<int16_t>(arm)};
        shownBy.insert(shownBy.end(), torsos.begin(), torsos.end());
    }
    if (options.handTags) {
        model.tags.push_back({"HandL", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25f, 0, 0}});
        model.tags.push_back({"HandR", 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, -0.25f, 0, 0}});
    }
    model.tags.push_back({"Cast", 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, -0.25f, 0.5f, 0}});
    if (options.claimTag)
        model.tags.push_back({"Claim", 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, -0.25f, -0.25f, 0.5f}});

    const std::string infoName = "angler_" + options.race + "_" + g;
    CibInfo info;
    info.name = infoName;
    CibVariant plain;
    plain.model = rig + ".bfm";
    plain.name = "Plain";
    // This runs after the optional parts have been added, so the info covers them too.
    for (const BfmPart& part : model.parts) plain.parts.push_back({2, -1, -1, 0, 0, part.name});
    info.variants.push_back(plain);
    std::vector<std::pair<std::string, std::string>> files = {
        {"animations\\angler_idle.ani", buildAnimation(breathing)},
        {"data\\" + infoName + ".cib", buildCharacterInfo(info)},
        {"skeletal\\" + rig + ".bfm", buildSkinnedModel(model)},
        {"skeletal\\" + rig + ".skb", buildSkeleton(skeleton)}};
    if (options.claimFrames > 0) files.push_back({"animations\\angler_claim.ani", buildAnimation(claiming)});
    return files;
}

} // namespace testsupport

namespace testsupport {

namespace {

// One motion of a fish's full motion set: its file, its length at 30 frames a
// second, whether it loops (else it holds its last frame, so that whoever
// started it sees it end), the head's swing either way (16-bit angle units),
// and its root motion, in the fish's own frame at the motion's start: each
// key's frame with x, y and z in feet, and the heading turned by the end.
struct SFishMotion {
    const char* name;
    const char* file;
    int frames;
    bool loops;
    int16_t swing;
    std::vector<std::array<float, 4>> path; // frame, x, y, z
    // A full turn is 65536 units, so 16384 is a quarter and 21845 a third. The tables use negative
    // values for left and positive ones for right. Zero leaves the root's rotation alone.
    int16_t turn = 0;
};

// A leap: up and back into the water along a parabola, `height` ft at its top
// and `ahead` ft forward by its end.
std::vector<std::array<float, 4>> leap(int frames, float height, float ahead) {
    // The seven keys are evenly spaced, and the lengths used here make them whole frames: 31 gives
    // 0, 5, 10 up to 30, and 25 gives 0, 4, 8 up to 24. With leap(31, 2, 3) the middle key is at
    // frame 15, 2 ft up and 1.5 ft ahead, and the last is back at height 0.
    std::vector<std::array<float, 4>> path;
    constexpr int kSteps = 6;
    for (int i = 0; i <= kSteps; ++i) {
        const float t = static_cast<float>(i) / kSteps;
        path.push_back({t * static_cast<float>(frames - 1), 0.0f, 4.0f * height * t * (1.0f - t), ahead * t});
    }
    return path;
}

// Straight ahead, `ahead` ft by the last frame.
std::vector<std::array<float, 4>> straight(int frames, float ahead) {
    // The distance is for the whole motion, not for a second. Over 31 frames, which is one second,
    // the two are the same, but over 21 frames 0.5 ft is a speed of 0.75 ft a second.
    return {{0, 0, 0, 0}, {static_cast<float>(frames - 1), 0, 0, ahead}};
}

// The 28 motions a fish's motion set looks up, at the root speeds a bass
// moves at before the fish's own scales: the swims' speeds are the options';
// the others move at speeds of their own, chosen so that the fight's factors
// leave a hooked bass within what a bass can swim.
std::vector<SFishMotion> fishMotions(const FishRigOptions& o) {
    const float slow = o.slowSwimFeet, fast = o.fastSwimFeet;
    // Motions that name the same file must also have the same length, swing and path, because
    // fishRigFiles writes a file from the first motion that names it. Idle and Idle_AboveWater
    // share fish_idle.ani in this way.
    return {
        {"Idle", "fish_idle.ani", 31, true, 400, {}},
        {"SlowSwim", "fish_slowswim.ani", 31, true, 800, straight(31, slow)},
        {"FastSwim", "fish_fastswim.ani", 21, true, 1200, straight(21, fast)},
        // The turns: a quarter turn in about two thirds of a second, a third
        // of a turn in half a second when fast, gliding forward a little.
        {"TurnL", "fish_turnl.ani", 21, true, 900, straight(21, 0.3f), -16384},
        {"TurnR", "fish_turnr.ani", 21, true, 900, straight(21, 0.3f), 16384},
        {"TurnL_Fast", "fish_turnl_fast.ani", 15, false, 1400, straight(15, 0.2f), -21845},
        {"TurnR_Fast", "fish_turnr_fast.ani", 15, false, 1400, straight(15, 0.2f), 21845},
        // A slow circle: round a loop 0.8 ft across in four seconds, back
        // where it began.
        {"SlowSwim_Cirle",
         "fish_circle.ani",
         121,
         true,
         800,
         {{0, 0, 0, 0}, {30, 0.4f, 0, 0.4f}, {60, 0.8f, 0, 0}, {90, 0.4f, 0, -0.4f}, {120, 0, 0, 0}},
         0},
        {"SlowSwim_Feed", "fish_slowfeed.ani", 31, true, 600, straight(31, 0.5f * slow)},
        {"FastSwim_Feed", "fish_fastfeed.ani", 21, true, 1000, straight(21, 0.5f * fast)},
        {"FightSwim", "fish_fightswim.ani", 21, true, 1400, straight(21, fast)},
        {"Idle_AboveWater", "fish_idle.ani", 31, true, 400, {}},
        // The glides coast: the body still, a little way forward.
        {"Slow_Glide", "fish_slowglide.ani", 31, true, 100, straight(31, 0.5f * slow)},
        {"Fast_Glide", "fish_fastglide.ani", 21, true, 150, straight(21, 0.5f * fast)},
        // The jumps leave the water and come back to it.
        {"Jump_01_FastSwim", "fish_jump_01.ani", 31, false, 1200, leap(31, 2.0f, 3.0f)},
        {"Jump_02_FastSwim", "fish_jump_02.ani", 31, false, 1200, leap(31, 2.5f, 2.5f)},
        {"Jump_03", "fish_jump_03.ani", 25, false, 1200, leap(25, 1.5f, 2.0f)},
        {"JumpFight", "fish_jumpfight.ani", 31, false, 1600, leap(31, 2.0f, 2.0f)},
        {"JumpFight_01", "fish_jumpfight_01.ani", 31, false, 1600, leap(31, 2.5f, 1.5f)},
        {"JumpFight_02", "fish_jumpfight_02.ani", 25, false, 1600, leap(25, 1.5f, 1.0f)},
        // The fight's head shake stays where it is; its burst darts ahead.
        {"Fight", "fish_fight.ani", 21, false, 2400, {}},
        {"Fight_02", "fish_fight_02.ani", 15, false, 1800, straight(15, 0.5f)},
        {"Strike_01", "fish_strike_01.ani", 11, false, 1600, straight(11, 0.5f)},
        {"Strike_02", "fish_strike_02.ani", 15, false, 1600, straight(15, 0.6f)},
        {"Nibble", "fish_nibble.ani", 21, false, 500, {{0, 0, 0, 0}, {10, 0, 0, 0.1f}, {20, 0, 0, 0}}},
        {"Ignore", "fish_ignore.ani", 31, false, 800, straight(31, 0.8f), 16384},
        {"Escape_Hook", "fish_escape_hook.ani", 21, false, 2000, straight(21, 1.0f)},
        {"Feed_Surface",
         "fish_feed_surface.ani",
         31,
         false,
         600,
         {{0, 0, 0, 0}, {15, 0, 0.3f, 0.3f}, {30, 0, 0, 0.6f}}},
    };
}

// Turns one motion into keys: the head swings to one side, across and back, and the path and the
// turn become the root's motion.
AniFile fishMotionAnimation(const SFishMotion& m) {
    AniFile ani;
    ani.frames = static_cast<uint32_t>(m.frames);
    const int last = m.frames - 1;
    // The first and last keys are equal, so a looping motion restarts without a jump. The middle
    // key is at last / 2, frame 10 for a length of 21.
    ani.tracks.push_back({"Head_01",
                          {2,
                           {angleKey(0, static_cast<int16_t>(-m.swing)), angleKey(last / 2, m.swing),
                            angleKey(last, static_cast<int16_t>(-m.swing))}}});
    if (!m.path.empty()) {
        // The keys are cleared first so that the list holds the path and nothing else. An empty
        // path skips this and leaves the root's translation as AniFile starts it.
        ani.rootTranslation.keys.clear();
        for (const auto& [frame, x, y, z] : m.path)
            ani.rootTranslation.keys.push_back(vectorKey(static_cast<int>(frame), x, y, z));
    }
    // The heading goes through half the turn at the middle frame, so the fish turns evenly: a left
    // turn of -16384 passes -8192 at frame 10.
    if (m.turn != 0)
        ani.rootRotation.keys = {angleKey(0, 0), angleKey(last / 2, static_cast<int16_t>(m.turn / 2)),
                                 angleKey(last, m.turn)};
    return ani;
}

} // namespace

FishRigOptions sampleFishRig(const std::string& baseName) {
    FishRigOptions o;
    o.baseName = baseName;
    // Distances per play of the motion. The slow swim lasts 30 intervals and the fast one 20, so
    // 0.5 ft is still the faster: 0.75 ft a second against 0.6.
    o.slowSwimFeet = 0.6f;
    o.fastSwimFeet = 0.5f;
    o.fullMotionSet = true;
    return o;
}

// Builds a fish with either the full motion set or a small set of eight animations over three
// files. The skeleton, model and info are made in the same way for both.
std::vector<std::pair<std::string, std::string>> fishRigFiles(const FishRigOptions& options) {
    std::vector<std::string> bones = {"Fish_root", "Head_01", "Mouth_01", "Mouth_02", "Mouth_03", "joint8"};
    std::vector<int> parents = {-1, 0, 1, 1, 1, 0};
    // The head stays bone 1 with or without the mouth, so headBone below holds for both. joint8
    // moves from index 5 to 2, so it is better found by name.
    if (!options.mouthBones) {
        bones = {"Fish_root", "Head_01", "joint8"};
        parents = {-1, 0, 0};
    }
    SkbSkeleton skeleton;
    for (size_t i = 0; i < bones.size(); ++i) {
        SkbBone bone;
        bone.name = bones[i];
        bone.parent = parents[i];
        skeleton.bones.push_back(bone);
    }
    skeleton.variables = {{"heading", 0.0f, -1.0f, 1.0f, 0, 0}, {"bend", 0.0f, -1.0f, 1.0f, 0, 0}};
    // The twist goes in ahead of "dummy", so the index of "dummy" is 3 with it and 2 without it.
    if (options.twist) skeleton.variables.push_back({"twist", 0.0f, -1.0f, 1.0f, 0, 0});
    skeleton.variables.push_back({"dummy", 0.0f, 0.0f, 1.0f, 0, 0});
    skeleton.headBone = 1;

    std::vector<std::pair<std::string, std::string>> files;
    skeleton.animations = {bindAnimation()};
    if (options.fullMotionSet) {
        std::vector<std::string> written;
        for (const SFishMotion& m : fishMotions(options)) {
            skeleton.animations.push_back(m.loops ? loopingAnimation(m.name, m.file, m.frames)
                                                  : heldAnimation(m.name, m.file, m.frames));
            // Each motion gets its entry in the skeleton, but a file already written is skipped,
            // so no path appears twice in the result.
            if (std::find(written.begin(), written.end(), m.file) != written.end()) continue;
            written.push_back(m.file);
            files.push_back({std::string("animations\\") + m.file, buildAnimation(fishMotionAnimation(m))});
        }
    } else {
        // Several names reuse a file here, and each states the frame count of the file it plays:
        // 31 for idle and slow swim, 21 for fast swim.
        skeleton.animations.insert(skeleton.animations.end(),
                                   {loopingAnimation("Idle", "fish_idle.ani", 31),
                                    loopingAnimation("SlowSwim", "fish_slowswim.ani", 31),
                                    loopingAnimation("FastSwim", "fish_fastswim.ani", 21),
                                    heldAnimation("Strike_01", "fish_idle.ani", 31),
                                    heldAnimation("Fight", "fish_idle.ani", 31),
                                    loopingAnimation("FightSwim", "fish_slowswim.ani", 31),
                                    heldAnimation("Escape_Hook", "fish_idle.ani", 31),
                                    loopingAnimation("IDLE_ABOVEWATER", "fish_idle.ani", 31)});
        AniFile idle;
        idle.frames = 31;
        idle.tracks.push_back({"Head_01", {2, {angleKey(0, 0), angleKey(15, 400), angleKey(30, 0)}}});
        AniFile slow;
        slow.frames = 31;
        slow.tracks.push_back({"Head_01", {2, {angleKey(0, -800), angleKey(15, 800), angleKey(30, -800)}}});
        slow.rootTranslation = {0, {vectorKey(0, 0, 0, 0), vectorKey(30, 0, 0, options.slowSwimFeet)}};
        AniFile fast;
        fast.frames = 21;
        fast.tracks.push_back(
            {"Head_01", {2, {angleKey(0, -1200), angleKey(10, 1200), angleKey(20, -1200)}}});
        fast.rootTranslation = {0, {vectorKey(0, 0, 0, 0), vectorKey(20, 0, 0, options.fastSwimFeet)}};
        files = {{"animations\\fish_idle.ani", buildAnimation(idle)},
                 {"animations\\fish_slowswim.ani", buildAnimation(slow)},
                 {"animations\\fish_fastswim.ani", buildAnimation(fast)}};
    }
    const std::string base = options.baseName;
    BfmModel model;
    model.skeleton = base + ".skl";
    model.boneCount = static_cast<int32_t>(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        // All bones but the root stand 0.4 ahead of their parent along z. The head thus rests at
        // 0.4 and the mouth bones, which hang from it, at 0.8.
        model.origins.push_back({0, 0, i == 0 ? 0.0f : 0.4f});
        model.parts.push_back({bones[i], static_cast<int32_t>(i), {-0.2f, -0.2f, -0.5f, 0.2f, 0.2f, 0.5f}});
    }
    model.tags.push_back({"LrgClaim", 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.3f}});
    // The parents given here must be the ones the skeleton was built from, or the boxes would be
    // placed around bones that rest elsewhere.
    skinPartBoxes(model, parents);

    // The info is named as the fish asks for it, so that every fish of the
    // species shares the one loaded info instead of loading its own.
    CibInfo info;
    info.name = base + ".cit";
    CibVariant plain;
    plain.model = base + ".bfm";
    plain.name = "Plain";
    for (const BfmPart& part : model.parts) plain.parts.push_back({2, -1, -1, 0, 0, part.name});
    info.variants.push_back(plain);
    files.push_back({"data\\" + base + ".cib", buildCharacterInfo(info)});
    files.push_back({"skeletal\\" + base + ".bfm", buildSkinnedModel(model)});
    files.push_back({"skeletal\\" + base + ".skb", buildSkeleton(skeleton)});
    return files;
}

} // namespace testsupport

namespace testsupport {

// Builds an animal of three bones, with the head and tail both hanging from the root, and one
// animation file for each entry in the options.
std::vector<std::pair<std::string, std::string>> animalRigFiles(const AnimalRigOptions& options) {
    const std::string& base = options.baseName;
    const std::vector<std::string> bones = {base + "_root", "Head", "Tail"};
    SkbSkeleton skeleton;
    for (size_t i = 0; i < bones.size(); ++i) {
        SkbBone bone;
        bone.name = bones[i];
        bone.parent = i == 0 ? -1 : 0;
        skeleton.bones.push_back(bone);
    }
    skeleton.headBone = 1;
    skeleton.animations = {bindAnimation()};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < options.animations.size(); ++i) {
        const AnimalRigAnimation& a = options.animations[i];
        // The index in the file name keeps the files apart even if two animations have the same
        // name. For the mallard, FLY becomes Mallard_1.ani.
        const std::string file = base + "_" + std::to_string(i) + ".ani";
        skeleton.animations.push_back(loopingAnimation(a.name.c_str(), file.c_str(), a.frames));
        AniFile ani;
        ani.frames = static_cast<uint32_t>(a.frames);
        // A length of one frame or less puts all keys on frame 0 and avoids a negative frame
        // number.
        const int last = a.frames > 1 ? a.frames - 1 : 0;
        ani.tracks.push_back(
            {"Tail", {2, {angleKey(0, -600), angleKey(last / 2, 600), angleKey(last, -600)}}});
        // An animation that covers no distance gets no root keys of its own.
        if (a.rootFeet != 0.0f)
            ani.rootTranslation = {0, {vectorKey(0, 0, 0, 0), vectorKey(last, 0, 0, a.rootFeet)}};
        files.push_back({"animations\\" + file, buildAnimation(ani)});
    }
    BfmModel model;
    model.skeleton = base + ".skl";
    model.boneCount = static_cast<int32_t>(bones.size());
    // The head and tail bones stand half the length before and behind the root: for a length of 8
    // they are at z 4 and -4.
    const float half = options.length * 0.5f;
    model.origins = {{0, 0, 0}, {0, 0, half}, {0, 0, -half}};
    for (size_t i = 0; i < bones.size(); ++i)
        model.parts.push_back({bones[i], static_cast<int32_t>(i), {-0.5f, -0.3f, -half, 0.5f, 0.3f, half}});
    skinPartBoxes(model, {-1, 0, 0});
    // skinPartBoxes has just reset the materials to a single default one, so the replacement has
    // to come after it. An empty name keeps the default.
    if (!options.material.empty()) model.materials[0] = SmbMaterial{options.material, {}};
    CibInfo info;
    info.name = base + ".cit";
    CibVariant plain;
    plain.model = base + ".bfm";
    plain.name = "Plain";
    for (const BfmPart& part : model.parts) plain.parts.push_back({2, -1, -1, 0, 0, part.name});
    plain.materials = options.variantMaterials;
    info.variants.push_back(plain);
    files.push_back({"data\\" + base + ".cib", buildCharacterInfo(info)});
    files.push_back({"skeletal\\" + base + ".bfm", buildSkinnedModel(model)});
    files.push_back({"skeletal\\" + base + ".skb", buildSkeleton(skeleton)});
    return files;
}

// Neither animation covers any distance, so the mallard's files have no root motion and whatever
// uses the rig has to move the bird itself.
AnimalRigOptions mallardRig() {
    return {"Mallard", 1.5f, {{"Idle", 31, 0.0f}, {"FLY", 21, 0.0f}}};
}

// The distances are for one play of the animation, so length matters: Run covers 4 ft in 20
// intervals and Walk 2 ft in 30, which makes Run three times as fast.
AnimalRigOptions alligatorRig() {
    return {"Alligator",
            8.0f,
            {{"Idle", 31, 0.0f},
             {"SWIM", 31, 3.0f},
             {"SWIM_IDLE", 41, 0.5f},
             {"Walk", 31, 2.0f},
             {"Run", 21, 4.0f}}};
}

} // namespace testsupport

namespace testsupport {

SkbSkeleton gpsRigSkeleton(const char* withoutBone) {
    SkbSkeleton skeleton;
    const char* names[] = {"root", "gps_tl", "gps_tr", "gps_bl", "gps_br"};
    for (int i = 0; i < 5; ++i) {
        SkbBone bone;
        // The chosen bone is renamed, not removed, so the count stays at five and the other
        // indexes do not shift. With a null pointer the first test fails, no string is made from
        // it, and all names are kept.
        bone.name = withoutBone && std::string(withoutBone) == names[i] ? "gps_xx" : names[i];
        bone.parent = i == 0 ? -1 : 0;
        skeleton.bones.push_back(bone);
    }
    skeleton.animations.push_back(bindAnimation());
    return skeleton;
}

BfmModel gpsRigModel() {
    BfmModel model;
    model.skeleton = "gps.skl";
    model.boneCount = 5;
    model.origins = {{0, 0, 0}, {-0.5f, 1, 0}, {0.5f, 1, 0}, {-0.5f, 0, 0}, {0.5f, 0, 0}};
    // The screen's box reaches 0.1 past the four corner bones, which stand at x -0.5 and 0.5 and
    // at y 0 and 1.
    model.parts.push_back({"screen", 0, {-0.6f, -0.1f, -0.1f, 0.6f, 1.1f, 0.1f}});
    return model;
}

// The skeleton is built without an argument here, so the declaration's default decides the bone
// names. This rig has no character info, just a model and its skeleton.
std::vector<std::pair<std::string, std::string>> gpsRigFiles() {
    return {{"skeletal\\GPS_FF_MESH.bfm", buildSkinnedModel(gpsRigModel())},
            {"skeletal\\gps.skb", buildSkeleton(gpsRigSkeleton())}};
}

} // namespace testsupport
