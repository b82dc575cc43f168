// Writers of the skeletal formats: skeletons (".skb") with their animation
// descriptors, animation files (".ani", versions 3 to 7, every key type) and
// skinned models (".bfm": header, materials, bone packets and their data).
// Fixtures, tools and fuzz seed corpora build their files through these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/model_writers.h"

namespace testsupport {

// --- skeletons ----------------------------------------------------------------------------

struct SkbBone {
    std::string name;
    int32_t parent = -1;
    int32_t mirror = -1;
    std::array<float, 9> canonical{1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t lastDescendant = -1; // -1: the writer computes it from the parents
    bool ownHash = false;        // write `hash` instead of the name's hash
    uint32_t hash = 0;
};

struct SkbVariable {
    std::string name;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t firstFlag = 0;
    int32_t secondFlag = 0;
};

struct SkbSoundEvent {
    std::string sound;
    float number = 0.0f;
    int32_t integer = 0;
    std::string name;
    int32_t integer2 = 0;
};

struct SkbEvent {
    int16_t frame = 0;
    int16_t kind = 0;
    int32_t value = 0;
    int32_t userDataVersion = 1; // followed by an empty list
};

struct SkbRange {
    int32_t range = 0;
    float first = 0.0f;
    float last = 0.0f;
};

struct SkbBlendNode {
    int32_t kind = 1;
    std::array<int32_t, 5> inputs{-1, -1, -1, -1, -1};
    int32_t variable = -1;
};

struct SkbAnimation {
    std::string name;
    std::string file; // the ".ani" file
    float fps = 30.0f;
    int32_t frames = 1;
    float tweenTime = 0.2f;
    float handOverTime = 0.0f;
    float nextStartFrame = 0.0f;
    int32_t next = -1;
    int32_t flags = 0;
    std::vector<SkbSoundEvent> sounds;
    std::vector<std::string> effects;
    std::vector<SkbEvent> events;
    std::vector<int32_t> values;
    std::vector<SkbRange> ranges;
    bool hasNode = false;
    SkbBlendNode node;
};

struct SkbSkeleton {
    uint32_t version = 29;
    std::vector<std::string> dependencies;
    std::vector<SkbBone> bones;
    std::vector<std::string> ranges;
    std::vector<SkbVariable> variables;
    std::vector<SkbAnimation> animations;
    int32_t headBone = -1;
    int32_t firstEyeBone = -1;
    int32_t secondEyeBone = -1;
};

std::string buildSkeleton(const SkbSkeleton& skeleton);

// --- animation files ----------------------------------------------------------------------

// One key of any type: frame and vector for types 0 and 1; frame and up to
// four 16-bit values for the others (angles, w x y z, or a b c with
// `omitted` naming the left-out component of type 10).
struct AniKey {
    int32_t frame = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::array<int16_t, 4> v{0, 0, 0, 0};
    int omitted = 0;
};

struct AniList {
    int32_t type = 0;
    std::vector<AniKey> keys;
};

struct AniTrack {
    std::string bone;
    AniList list;
};

struct AniTag {
    std::string name;
    std::string bone; // empty: the tag moves with the body
    AniList translation{0, {}};
    AniList rotation{8, {}};
    AniList scale{1, {}};
};

struct AniFile {
    uint32_t version = 7;
    uint32_t frames = 1;
    std::vector<AniTrack> tracks;
    AniList rootTranslation{0, {}};
    AniList rootRotation{8, {}};
    std::vector<AniTag> tags;
};

// Bytes of one key of the type (0 for none).
int aniKeySize(int type);
std::string buildAnimation(const AniFile& file);

// --- skinned models -----------------------------------------------------------------------

struct BfmPart {
    std::string name;
    int32_t bone = 0;
    std::array<float, 6> box{-1, -1, -1, 1, 1, 1}; // min, max
};

struct BfmTag {
    std::string name;
    int32_t bone = -1;
    std::array<float, 12> xform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}; // rows, then the position
};

// A bone packet: its own fields, then the render packet (header and data).
struct BfmPacket {
    int32_t version = 6;
    int32_t material = 0;
    int32_t palette = 0;
    std::vector<int16_t> parts{0};
    std::vector<int16_t> hideParts;
    // A skinned packet: one triangle of one-bone vertices.
    MeshDesc packet{.vertexType = 4, .data = buildSkinnedBlock(oneTriangleSkin())};
};

struct BfmModel {
    std::array<int32_t, 4> versions{20, 25, 9, 6};
    std::vector<std::string> dependencies;
    std::string skeleton;
    int32_t boneCount = 0;                     // of the per-bone arrays
    std::vector<std::array<float, 3>> origins; // boneCount entries (zero when missing)
    std::vector<int32_t> orientingChildren;    // boneCount entries (-1 when missing)
    std::vector<BfmPart> parts;
    std::vector<BfmTag> tags;
    std::vector<std::vector<int32_t>> palettes;
    std::vector<std::string> morphs;
    std::vector<SmbMaterial> materials;       // references or embedded bodies
    std::vector<std::vector<BfmPacket>> lods; // the packets of each level of detail
    // Stated counts, when set, replace the real ones in the header.
    std::optional<int32_t> statedLods, statedMaterials, statedPackets;
};

std::string buildSkinnedModel(const BfmModel& model);
// Gives the model something to draw: an opaque embedded material, one palette
// of every bone and one level of detail holding a packet a part, the part's
// box skinned wholly to its bone. `parents` places the bones at rest (each
// origin is from its parent's).
void skinPartBoxes(BfmModel& model, const std::vector<int32_t>& parents);

} // namespace testsupport

namespace testsupport {

// A small test rig: five bones ("root", "spine", "head", "arm_L", "arm_R",
// the arms each other's mirrors), a variable "speed" (0 to 2), a range
// "contact", and the descriptors 0 "bind" (no file), 1 "idle" (looping, with
// a signal event at frame 10 and a sound event), 2 "walk" (looping, root
// motion, a range), 3 "move" (a TweenX of idle and walk by speed) and 4 "wave"
// (idle, then walk, handing over).
SkbSkeleton sampleRigSkeleton();
// "idle.ani": 31 frames, every bone turning on its own key type.
AniFile sampleIdleAnimation();
// "walk.ani": 21 frames, root translation and rotation, a body tag and a hand tag.
AniFile sampleWalkAnimation();
// "rig.bfm": the rig's rest pose, a part per bone, a body tag.
BfmModel sampleRigModel();
// The rig's model with an opaque and a blended material and one level of
// detail: packet 0 on palette 0 shown by part 0, packet 1 on palette 0 shown
// by parts 1 or 2 unless part 3 is, packet 2 on palette 1 (blended) shown by
// part 4.
BfmModel samplePacketModel();

} // namespace testsupport

namespace testsupport {

// --- character infos ----------------------------------------------------------------------

struct CibPart {
    int32_t flags = 2; // bit 0: defined; bit 1: shown by default
    int32_t unused = -1;
    int32_t parent = -1;
    int32_t effectType = 0;
    int32_t bleedType = 0;
    std::string name;
};

struct CibTag {
    std::string first, second;
    std::vector<std::string> strings;
};

struct CibRule {
    int32_t kind = 1;
    std::vector<int16_t> parts;
    int16_t reference = -1;
};

struct CibVariant {
    int32_t version = 11;
    std::vector<CibPart> parts;
    std::string model;
    std::string name;
    int32_t integer = 0;
    std::string voice = "none";
    std::string storedString = "a";
    std::string voiceBone;
    std::string storedString2;
    std::vector<std::pair<std::string, std::string>> materials; // material, model material replaced
    std::vector<std::pair<std::string, std::string>> decals;
    std::vector<CibTag> tags;
    std::vector<std::array<std::string, 4>> variables;
    std::vector<CibRule> rules;
    // The unused attack records, written with fixed filler values when set.
    bool rangeAttack = false;
    std::string rangeStaticModel; // cached by the reader when not empty
    bool meleeAttack = false;
    bool chargeAttack = false;
    bool grenadeAttack = false;
};

struct CibInfo {
    int32_t version = 14;
    int32_t variantVersion = 11;
    std::vector<std::string> dependencies;
    std::string name; // at most 79 characters are kept
    std::vector<CibVariant> variants;
};

std::string buildCharacterInfo(const CibInfo& info);

// The sample disc's test rig, by disc path: the skeleton "skeletal\rig.skb"
// with its animations "animations\idle.ani" and "animations\walk.ani", the model
// "skeletal\rig.bfm" (the packet model) and the character info
// "data\rig.cib" (variants "Plain" and "Hat", every part shown).
std::vector<std::pair<std::string, std::string>> sampleRigFiles();

// The angler's rig, by disc path: the skeleton "skeletal\Angler_cau_m.skb"
// (bones "Angler_root", "Spine", "Neck_2", "Arm_L", "Arm_R"; the procedural
// variables "AimPitch", "AimHeading", "reelPosition"; the animations
// "angler_idle" and "angler_waiting" of "animations\angler_idle.ani"), the
// model "skeletal\Angler_cau_m.bfm" (a part a bone: "pants_m",
// "torso_m_hoodie" and "head_m_cau_yng" of the default appearance, "Arm_L" and
// "Arm_R", whose sleeves the torso also shows; tags "HandL", "HandR", "Cast") and the
// character info "data\angler_cau_m.cib", so named for the default face and
// gender (options name others). Options leave a piece out, so that the
// angler's set-up can be shown refusing the rig.
struct AnglerRigOptions {
    bool handTags = true;       // "HandL" and "HandR"
    bool variables = true;      // the three procedural variables
    bool anglerRootBone = true; // "Angler_root" (else "root")
    // With a count, the claim animations "CLAIM", "CLAIM_TWOHANDS" and
    // "CLAIM_LRG_CATCH" of that many frames at 30 fps, holding their last
    // frame ("animations\angler_claim.ani").
    int claimFrames = 0;
    // The tag "Claim" on the right hand, where the angler holds a landed fish.
    bool claimTag = false;
    // The angler a profile chooses by its face and gender ("asn", "blk", "cau"
    // or "lat"; "m" or "f"): the files are named "Angler_<race>_<gender>" (the
    // character info "angler_<race>_<gender>") and the body parts after the
    // gender and race, as the profile's default appearance names them
    // ("pants_f", "torso_f_hoodie", "head_f_lat_yng").
    std::string race = "cau";
    std::string gender = "m";
    // After those five parts, the parts of every other appearance profile
    // creation offers, so that whatever the player chooses is drawn: the
    // shirts "torso_<gender>_ls", "_ss", "_ts" and "_hoodie2" (each also
    // showing the sleeves), the heads of the other ages
    // ("head_<gender>_<race>_teen", "_mid") and each hair style of each age
    // ("hair_<gender>_<style>_<race>_<age>").
    bool everyChoice = false;
};
std::vector<std::pair<std::string, std::string>> anglerRigFiles(const AnglerRigOptions& options = {});

} // namespace testsupport

namespace testsupport {

// A fish's rig, by disc path, under a base name ("LargeMouthBass"): the
// skeleton "skeletal\<base>.skb" (bones "Fish_root", "Head_01", "Mouth_01" to
// "Mouth_03", "joint8"; the procedural variables "heading", "bend", "twist",
// "dummy"), the model "skeletal\<base>.bfm" (a body 1 ft deep and 0.4 ft high
// and wide, the tag "LrgClaim") and the character info "data\<base>.cib",
// whose variant binds the model. Its animations are either the few a test
// fish needs ("Idle", "SlowSwim" and "FastSwim" with forward root motion,
// "Strike_01", "Fight", "FightSwim", "Escape_Hook" and "IDLE_ABOVEWATER") or,
// with `fullMotionSet`, the 28 motions a fish's motion set looks up, each with
// root motion that fits its name: the swims and glides go forward, the turns
// turn, the jumps leave the water and come back, the fight's head shake stays
// in place and its burst darts ahead (the files "animations\fish_*.ani").
struct FishRigOptions {
    std::string baseName = "LargeMouthBass";
    bool twist = true;         // the "twist" variable
    bool mouthBones = true;    // "Mouth_01" to "Mouth_03"
    float slowSwimFeet = 2.0f; // root travel of one "SlowSwim" cycle (1 s)
    float fastSwimFeet = 4.0f; // root travel of one "FastSwim" cycle (2/3 s)
    bool fullMotionSet = false;
};
// The rig of the sample disc's fish: the full motion set, its swims slow
// enough that the fish's own scales (3.75 for any swim, a further 3.0 and up
// to 3.5 in the fight) leave a fish cruising at a few feet a second and a
// hooked bass fighting at under 30.
FishRigOptions sampleFishRig(const std::string& baseName);
std::vector<std::pair<std::string, std::string>> fishRigFiles(const FishRigOptions& options = {});

} // namespace testsupport

namespace testsupport {

// An animal's rig, by disc path, under a base name ("Alligator"): the skeleton
// "skeletal\<base>.skb" (bones "<base>_root", "Head", "Tail"), with, after the
// bind descriptor, one looping animation per entry (each its own file
// "animations\<base>_<n>.ani" with forward root motion), the model
// "skeletal\<base>.bfm" (a body `length` ft long) and the character info
// "data\<base>.cib", named "<base>.cit", whose variant binds the model.
struct AnimalRigAnimation {
    std::string name;
    int32_t frames = 31;
    float rootFeet = 0.0f; // forward root travel over the animation
};
struct AnimalRigOptions {
    std::string baseName = "Alligator";
    float length = 8.0f;
    std::vector<AnimalRigAnimation> animations;
    // The model's material: a reference to the material of that name, else
    // an unnamed embedded one.
    std::string material;
    // The variant's material entries: the material, and the model material
    // it replaces.
    std::vector<std::pair<std::string, std::string>> variantMaterials;
};
std::vector<std::pair<std::string, std::string>> animalRigFiles(const AnimalRigOptions& options);
// The mallard's rig ("Mallard": "Idle" and "FLY") and the alligator's
// ("Alligator": "Idle", "SWIM", "SWIM_IDLE", "Walk", "Run").
AnimalRigOptions mallardRig();
AnimalRigOptions alligatorRig();

} // namespace testsupport

namespace testsupport {

// The hand-held GPS's rig: the skeleton "gps.skl" (a root and the four screen
// bones "gps_tl", "gps_tr", "gps_bl", "gps_br"; with withoutBone given, that
// bone is called "gps_xx"; one bind descriptor) and the model "GPS_FF_MESH"
// whose bones put the screen's corners at (-0.5, 1, 0), (0.5, 1, 0),
// (-0.5, 0, 0) and (0.5, 0, 0), one part over them.
SkbSkeleton gpsRigSkeleton(const char* withoutBone = nullptr);
BfmModel gpsRigModel();
// The rig by disc path: "skeletal\GPS_FF_MESH.bfm" and "skeletal\gps.skb".
std::vector<std::pair<std::string, std::string>> gpsRigFiles();

} // namespace testsupport
