// Models and materials from their text sources.

#include "tools/formats/model_source.h"

#include "tools/formats/texture_writers.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <sstream>

namespace testsupport {

namespace {

// Field sizes of the stored names: a name must end inside its field.
constexpr size_t kMaterialNameSize = 40;
// The parser refuses names of this size or more, so the longest texture name is 63 characters,
// which leaves a byte for the terminator.
constexpr size_t kTextureNameSize = 64;
constexpr size_t kPartNameSize = 48;
// A draw command counts its corners in 16 bits.
constexpr size_t kMaxPartTriangles = 65535 / 3;
// Collision corners are stored as uint16_t, so 65535 is the highest vertex number that fits.
constexpr size_t kMaxCollisionVertices = 65536;
// An image's sides: whole 4 x 4 tiles, and small.
constexpr int kMaxImageSide = 256;

// A render part's statements gather here while the text is read; the draw data is built from them
// once the whole source has been accepted.
struct PartGeometry {
    std::vector<DirectVertex> vertices;
    std::vector<std::array<int, 3>> triangles;
};

// The block that the last opening line began. It decides what "vertex" and "triangle" mean, as a
// part's vertex has eight numbers and a collision vertex three.
enum class EBlock { eNone, eMaterial, ePart, eCollision };

// On failure the numbers before the bad one have already been stored in out.
bool readFloats(std::istringstream& in, float* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

// Nothing may follow a statement's last word.
bool atEnd(std::istringstream& in) {
    // Extraction skips white space, so trailing blanks still count as the end of the line.
    std::string extra;
    return !(in >> extra);
}

// The count is of the vertices read so far, so a triangle can name only vertices above it in its
// block: after three vertices, 0 1 2 passes and 3 fails.
bool readTriangle(std::istringstream& in, size_t vertexCount, std::array<int, 3>& t) {
    for (int& corner : t)
        if (!(in >> corner) || corner < 0 || static_cast<size_t>(corner) >= vertexCount) return false;
    return true;
}

// Reads to the end of the line, so the caller needs no atEnd check. At least one flag is required,
// and the bits are added to those already set: "self_illuminated two_sided" gives 0x200001.
bool readFlags(std::istringstream& in, uint32_t& flags) {
    static const std::pair<const char*, uint32_t> kFlags[] = {{"self_illuminated", 0x1},
                                                              {"foliage", 0x10000},
                                                              {"vertex_alpha", 0x80000},
                                                              {"vertex_colour", 0x100000},
                                                              {"two_sided", 0x200000}};
    std::string word;
    bool any = false;
    while (in >> word) {
        const auto* f = std::find_if(std::begin(kFlags), std::end(kFlags),
                                     [&](const auto& entry) { return word == entry.first; });
        if (f == std::end(kFlags)) return false;
        flags |= f->second;
        any = true;
    }
    return any;
}

// Handles one line of a material block. False covers an unknown statement, a bad value and extra
// words alike; the caller turns it into the message with the line's number.
bool readMaterialStatement(const std::string& word, std::istringstream& in, MtbMaterial& m) {
    if (word == "texture") {
        std::string kind, name;
        int layer = 0;
        if (!(in >> kind)) return false;
        std::string* slot = nullptr;
        // An extra texture has a single slot, so no layer number is read for it.
        if (kind == "extra") {
            slot = &m.extra;
        } else {
            if (!(in >> layer) || layer < 0 || layer > 2) return false;
            // An unknown kind leaves the slot null, which is refused below together with a missing
            // or overlong name.
            slot = kind == "diffuse"    ? &m.diffuse[layer]
                   : kind == "specular" ? &m.specular[layer]
                   : kind == "emboss"   ? &m.emboss[layer]
                                        : nullptr;
        }
        if (!slot || !(in >> name) || name.size() >= kTextureNameSize) return false;
        *slot = name;
        return atEnd(in);
    }
    if (word == "transparency") {
        std::string mode;
        if (!(in >> mode)) return false;
        if (mode == "opaque")
            m.transparencyMode = 0;
        else if (mode == "alpha_test")
            m.transparencyMode = 1;
        else if (mode == "blend")
            m.transparencyMode = 8;
        else
            return false;
        return atEnd(in);
    }
    if (word == "clamp") {
        std::string axes;
        if (!(in >> axes) || (axes != "u" && axes != "v" && axes != "uv")) return false;
        // The two axes are separate bits: u is 1, v is 2, and uv is both, 3.
        m.clampMode = axes == "u" ? 1 : axes == "v" ? 2 : 3;
        return atEnd(in);
    }
    if (word == "flags") return readFlags(in, m.flags);
    if (word == "specular_power") return readFloats(in, &m.maxSpecularPower, 1) && atEnd(in);
    if (word == "emboss_offset") return readFloats(in, &m.embossTexelOffset, 1) && atEnd(in);
    return false;
}

// The box holds the three minimums, then the three maximums. It must start inverted, at FLT_MAX
// and -FLT_MAX, so that the first point sets both ends.
void grow(float* box, const float* p) {
    for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], p[i]);
        box[3 + i] = std::max(box[3 + i], p[i]);
    }
}

bool readImageSide(int side) {
    return side >= 4 && side <= kMaxImageSide && side % 4 == 0;
}

// "0x" and eight hexadecimal digits.
bool readColour(const std::string& word, uint32_t& argb) {
    if (word.size() != 10 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return false;
    argb = 0;
    for (size_t i = 2; i < word.size(); ++i) {
        const char c = word[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        // The shift makes room for four more bits: the digits 1 and A give 1, then 1 * 16 + 10 =
        // 26. Eight digits fill the 32 bits exactly.
        argb = argb << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// The pointer goes into the materials vector and may dangle once another material is added, so
// callers use it at once.
const MtbMaterial* findMaterial(const ModelSource& s, const std::string& name) {
    for (const auto& [n, m] : s.materials)
        if (n == name) return &m;
    return nullptr;
}

} // namespace

// Works in two stages. The loop reads statements, checks them and stores them by block; after it,
// the model's parts are checked against the whole palette and their boxes and draw data are built.
// On failure the source keeps what was read up to then.
bool parseModelSource(const std::string& text, ModelSource& source, std::string& error) {
    source = ModelSource();
    std::vector<PartGeometry> geometry; // per render part
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    EBlock block = EBlock::eNone;
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        // The comment goes before the words are split, so a name cannot hold '#', and an error
        // message shows the line without its comment.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        // Blank and comment lines are skipped after being counted, which keeps the numbers in
        // messages equal to the text's own.
        if (!(in >> word)) continue;
        bool ok = true;
        std::string name;
        if (word == "material") {
            ok = static_cast<bool>(in >> name) && name.size() < kMaterialNameSize && atEnd(in) &&
                 !findMaterial(source, name);
            if (ok) source.materials.push_back({name, MtbMaterial()});
            block = EBlock::eMaterial;
        } else if (word == "model") {
            // The name doubles as the sign that a model was declared: a second "model" fails on
            // it, and palette, embed, part, collision and tag lines fail without it.
            ok = source.modelName.empty() && static_cast<bool>(in >> source.modelName) && atEnd(in);
            block = EBlock::eNone;
        } else if (word == "palette" || word == "embed") {
            ok = !source.modelName.empty() && static_cast<bool>(in >> name) && atEnd(in);
            SmbMaterial entry;
            if (ok && word == "palette") {
                // A reference is not looked up here, since the material may be outside this
                // source.
                ok = name.size() < kMaterialNameSize;
                entry.reference = name;
            } else if (ok) {
                const MtbMaterial* m = findMaterial(source, name);
                ok = m != nullptr;
                // Copied in its finished state: this line closes an open material block, and a
                // repeated material name is refused, so nothing can add to it later.
                if (ok) entry.embedded = *m;
            }
            if (ok) source.model.materials.push_back(entry);
            block = EBlock::eNone;
        } else if (word == "part") {
            SmbRenderPart part;
            ok = !source.modelName.empty() && static_cast<bool>(in >> part.name >> part.paletteIndex) &&
                 part.name.size() < kPartNameSize && atEnd(in);
            // Both vectors grow together, so geometry[i] always belongs to renderParts[i]; the
            // second stage relies on that.
            if (ok) source.model.renderParts.push_back(part), geometry.emplace_back();
            block = EBlock::ePart;
        } else if (word == "collision") {
            ok = !source.modelName.empty() && static_cast<bool>(in >> name) && name.size() < kPartNameSize &&
                 atEnd(in);
            if (ok) source.model.collisionParts.push_back({name, CollisionMeshDesc()});
            block = EBlock::eCollision;
        } else if (word == "image") {
            ModelSource::Image image;
            std::string colour;
            ok = static_cast<bool>(in >> image.name >> image.width >> image.height >> colour) && atEnd(in) &&
                 image.name.size() < kTextureNameSize && readImageSide(image.width) &&
                 readImageSide(image.height) && readColour(colour, image.argb);
            // Image names must be unique because they become the names of the texture files.
            for (const ModelSource::Image& other : source.images) ok = ok && other.name != image.name;
            if (ok) source.images.push_back(image);
            block = EBlock::eNone;
        } else if (word == "tag") {
            ok = !source.modelName.empty() && static_cast<bool>(in >> name) && name.size() < kPartNameSize &&
                 atEnd(in);
            if (ok) source.model.tagParts.push_back(name);
            block = EBlock::eNone;
        } else if (word == "vertex" && block == EBlock::ePart) {
            DirectVertex v;
            ok = readFloats(in, v.position, 3) && readFloats(in, v.normal, 3) &&
                 readFloats(in, v.texCoord, 2) && atEnd(in);
            if (ok) geometry.back().vertices.push_back(v);
        } else if (word == "vertex" && block == EBlock::eCollision) {
            std::array<float, 3> p;
            CollisionMeshDesc& c = source.model.collisionParts.back().second;
            ok = readFloats(in, p.data(), 3) && atEnd(in) && c.vertices.size() < kMaxCollisionVertices;
            if (ok) c.vertices.push_back(p);
        } else if (word == "triangle" && block == EBlock::ePart) {
            std::array<int, 3> t;
            PartGeometry& g = geometry.back();
            // The limit is 21845 triangles, which is 65535 corners.
            ok =
                readTriangle(in, g.vertices.size(), t) && atEnd(in) && g.triangles.size() < kMaxPartTriangles;
            if (ok) g.triangles.push_back(t);
        } else if (word == "triangle" && block == EBlock::eCollision) {
            std::array<int, 3> t;
            CollisionMeshDesc& c = source.model.collisionParts.back().second;
            // Corners below a vertex count of at most 65536 fit the uint16_t casts that follow.
            ok = readTriangle(in, c.vertices.size(), t) && atEnd(in);
            if (ok)
                c.triangles.push_back(
                    {static_cast<uint16_t>(t[0]), static_cast<uint16_t>(t[1]), static_cast<uint16_t>(t[2])});
        } else if (block == EBlock::eMaterial) {
            // Reached by words that open no block of their own, so "vertex" inside a material ends
            // up here and is refused.
            ok = readMaterialStatement(word, in, source.materials.back().second);
        } else {
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    // A source may hold just materials and images; there are then no parts to build.
    if (source.modelName.empty()) return true;

    SmbModel& m = source.model;
    float modelBox[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (size_t i = 0; i < m.renderParts.size(); ++i) {
        SmbRenderPart& part = m.renderParts[i];
        const PartGeometry& g = geometry[i];
        // Checked here and not at the "part" line, because palette entries may come after the part
        // that uses them. With two entries, 0 and 1 are accepted.
        if (part.paletteIndex < 0 || static_cast<size_t>(part.paletteIndex) >= m.materials.size()) {
            error = "part " + part.name + " names palette entry " + std::to_string(part.paletteIndex) +
                    " of " + std::to_string(m.materials.size());
            return false;
        }
        if (g.triangles.empty()) {
            error = "part " + part.name + " has no triangles";
            return false;
        }
        float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
        // Boxes take in all the vertices listed, including those no triangle uses.
        for (const DirectVertex& v : g.vertices) grow(box, v.position), grow(modelBox, v.position);
        std::copy(box, box + 6, part.mesh.box);
        part.mesh.vertexCount = static_cast<int32_t>(g.vertices.size());
        part.mesh.triangleCount = static_cast<int32_t>(g.triangles.size());
        part.mesh.data = buildDirectTrianglePacket(g.vertices, g.triangles);
    }
    // Without render parts modelBox is still inverted, so the model keeps the box it had.
    if (!m.renderParts.empty()) std::copy(modelBox, modelBox + 6, m.box);
    return true;
}

// Separate from parsing: the files are made from the images already checked, in the order they
// were declared.
std::vector<std::pair<std::string, std::string>> sourceImageFiles(const ModelSource& source) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const ModelSource::Image& image : source.images)
        files.push_back(solidTextureFile(image.name, image.width, image.height, image.argb));
    return files;
}

} // namespace testsupport
