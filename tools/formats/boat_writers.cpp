// The lake's boat and props as files.

#include "tools/formats/boat_writers.h"

#include "tools/formats/skeletal_writers.h"

namespace testsupport {

namespace {

// Builds the boat rig and the lake props in memory as pairs of disc path and bytes. For the rig,
// one bone list feeds both the skeleton and the skinned model, so bone indices mean the same in
// both, and a short rocking track is written as the shared animation. The props take a simpler
// path: a table of boxes becomes models whose drawn mesh, bounds and collision mesh come from the
// same two corners.
SkbAnimation boatAnimation(const char* name, const char* file, int frames, int flags) {
    SkbAnimation a;
    a.name = name;
    a.file = file;
    a.frames = frames;
    a.flags = flags;
    a.next = flags ? -1 : -2; // the bind pose stands; the others loop
    return a;
}

// The twelve numbers are an identity rotation followed by the position, so a tag turns with
// nothing but its bone.
BfmTag tagAt(const char* name, const float at[3]) {
    return {name, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, at[0], at[1], at[2]}};
}

} // namespace

std::vector<std::pair<std::string, std::string>> boatRigFiles(const BoatRigOptions& options) {
    const std::string stem = modelNameStem(options.model);
    struct Bone {
        const char* name;
        int parent;
        std::array<float, 3> origin; // from the parent
        std::array<float, 6> part;   // the bone's part, about its origin
    };
    // Parents are positions in this list, so the order of the pushes matters. The propeller's
    // parent 1 is the engine bone only because that bone is pushed first after the root. Its
    // origin in the model is (0, 0.5, -7.5) + (0, -1.2, -0.1) = (0, -0.7, -7.6), which keeps its
    // part inside the hull's box.
    std::vector<Bone> bones = {{"Boat_root", -1, {0, 0, 0}, {-3, -1, -8, 3, 2, 8}}};
    if (options.engineBones) {
        bones.push_back({"Bone_Engine_Back", 0, {0, 0.5f, -7.5f}, {-0.3f, -0.3f, -0.2f, 0.3f, 0.3f, 0.2f}});
        bones.push_back(
            {"Bone_Back_Propeller", 1, {0, -1.2f, -0.1f}, {-0.2f, -0.2f, -0.1f, 0.2f, 0.2f, 0.1f}});
        bones.push_back({"Bone_Steering", 0, {1, 1.2f, -3}, {-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f}});
    }
    SkbSkeleton skeleton;
    for (const Bone& b : bones) {
        SkbBone bone;
        bone.name = b.name;
        bone.parent = b.parent;
        skeleton.bones.push_back(bone);
    }
    if (options.fishingSweep) skeleton.variables = {{"FishingSweep", 0.0f, -20.0f, 20.0f, 0, 0}};
    // The three moving animations share one file, and their 31 frames must match the frame count
    // given to the rocking track below.
    skeleton.animations = {boatAnimation("bind", "bind.ani", 1, 4),
                           boatAnimation("boat_trolling", "boat_trolling.ani", 31, 0),
                           boatAnimation("boat_trolling_up", "boat_trolling.ani", 31, 0),
                           boatAnimation("m_angler_aiming", "boat_trolling.ani", 31, 0)};

    // The hull rocks gently about its length.
    AniFile rocking;
    rocking.frames = 31;
    AniKey level, heeled;
    heeled.frame = 15;
    heeled.v = {0, 0, 200, 0};
    // The last key repeats the first pose at frame 30, so the loop closes without a jump.
    AniKey back = level;
    back.frame = 30;
    rocking.tracks.push_back({"Boat_root", {2, {level, heeled, back}}});

    BfmModel model;
    model.skeleton = stem + ".skl";
    model.boneCount = static_cast<int32_t>(bones.size());
    // Origins and parts are added in bone order, and part i is bound to bone i.
    for (size_t i = 0; i < bones.size(); ++i) {
        model.origins.push_back(bones[i].origin);
        model.parts.push_back({bones[i].name, static_cast<int32_t>(i), bones[i].part});
    }
    model.tags = {tagAt("Seat", kBoatRigSeat), tagAt("Fishing", kBoatRigFishingSeat),
                  tagAt("Claiming", kBoatRigClaiming)};
    std::vector<int32_t> parents;
    for (const Bone& b : bones) parents.push_back(b.parent);
    skinPartBoxes(model, parents);

    return {{"animations\\boat_trolling.ani", buildAnimation(rocking)},
            {"skeletal\\" + modelNameWithExtension(options.model, ".bfm"), buildSkinnedModel(model)},
            {"skeletal\\" + stem + ".skb", buildSkeleton(skeleton)}};
}

CollisionMeshDesc boxCollisionMesh(const float lo[3], const float hi[3]) {
    CollisionMeshDesc mesh;
    // The bits of i choose the corner: 1 for high x, 2 for high y, 4 for high z. Corner 5 is
    // therefore (hi x, lo y, hi z). The triangle table relies on this numbering.
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    // The winding faces out only while lo is below hi on each axis. In {0, 2, 1} the edges run
    // along +y and +x, and their cross product points to -z, out of the low z face.
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

SmbModel boxPropModel(const char* part, const float lo[3], const float hi[3], bool collisionPart) {
    SmbModel model;
    const float box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    for (int i = 0; i < 6; ++i) model.box[i] = box[i];
    if (collisionPart) model.collisionParts.push_back({std::string(part) + "_box", boxCollisionMesh(lo, hi)});
    model.materials.resize(1);
    model.renderParts.resize(1);
    model.renderParts[0].name = part;
    model.renderParts[0].mesh = boxMesh({box[0], box[1], box[2], box[3], box[4], box[5]});
    return model;
}

std::vector<std::pair<std::string, std::string>> lakePropModelFiles() {
    const struct {
        const char* model;
        const char* part;
        float lo[3], hi[3];
    } props[] = {
        {kBuoyModelName, "buoy", {-0.75f, -2.0f, -0.75f}, {0.75f, 4.0f, 0.75f}},
        {"NATURAL\\BEACHWOOD_A.smf", "log", {-3.0f, -0.5f, -0.5f}, {3.0f, 0.5f, 0.5f}},
        {"TREES\\HYDRILLA.smf", "weed", {-0.25f, 0.0f, -0.05f}, {0.25f, 3.0f, 0.05f}},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& p : props)
        files.push_back({"models\\" + modelNameWithExtension(p.model, ".smb"),
                         buildSmb(boxPropModel(p.part, p.lo, p.hi, true))});
    return files;
}

} // namespace testsupport
