// Physics object definitions and their file cache.

#include "physics/physics_object_def.h"

#include "core/dosio.h"
#include "core/field_reader.h"
#include "core/file_path_manip.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "platform/gtfo.h"
#include "render/collision_mesh.h"
#include "render/model.h"

#include <cstdio>
#include <cstring>

// Reads binary physics object files into records owned by one CPhysicsFile and keeps up to 256
// such files for lookup by name. getPhysicsFile searches the cache first; on a miss loadPhys opens
// the file, readBinary fills and checks the records, and cache loads the models, meshes, chunk
// lists, sounds and effects they name. Records refer to one another by index or by pointers into
// the file's own arrays, so they are valid just as long as their file. Indices are checked while
// reading, because later steps use several of them without a test.
SPhysicsObjectServices gPhysicsObjectServices;

namespace {

// The level's loaded files, in load order.
CPhysicsFile* gPhysicsFiles[kMaxPhysicsFiles];
// Slots from 0 up to this count hold files owned by the cache; slots beyond it may keep stale
// pointers after resetPhysicsManager and must not be read.
int gPhysicsFileCount = 0;

constexpr int kMassBlockSize = 80;
// massBlock copies the stored bytes straight over a Mass, so the struct's size and offsets must
// match the file layout. A changed Mass has to fail here rather than load shifted numbers.
static_assert(sizeof(Mass) == kMassBlockSize && offsetof(Mass, c) == 16 && offsetof(Mass, I) == 32);

// The least bytes of each stored record, against which counts are checked
// before anything is allocated for them.
constexpr int kLeastComponentBytes = 9 * 4 + 1;
constexpr int kLeastLogicalPartBytes = 3 * 4 + kMassBlockSize;
constexpr int kLeastRenderPartBytes = 3 * 4;
constexpr int kLeastCollisionPartBytes = 3 * 4 + SGeomInfo::kBinarySize;
constexpr int kLeastDefinitionBytes = 4 + 4 + 6 * 4 + 4 + kMassBlockSize + 4;
// 72 bytes when all eight names are empty: 8 for two numbers, 24 for six names, 16 for four
// values, then 24 for the derived record's four values and two names.
constexpr int kLeastPropertiesBytes = 2 * 4 + 6 * 4 + 4 * 4 + 2 * 4 + 4 + 4 + 4 + 4;
constexpr int32_t kMaxCount = 0x7FFFFFF;

// A zero-terminated string, then filler up to a multiple of 4 counted from
// its first byte.
bool paddedString(CFieldReader& r, DynamicString& out) {
    if (!r.string(out)) return false;
    // The text and its zero take length + 1 bytes: "abc" fills 4 and skips none, "abcd" fills 5
    // and skips 3. An empty string takes 1 and skips 3, so a padded string is at least 4 bytes
    // long.
    const size_t length = out.c_str() ? std::strlen(out.c_str()) : 0;
    return r.skip(static_cast<int64_t>((4 - (length + 1) % 4) % 4));
}

bool paddedString(CFieldReader& r, FastString& out) {
    DynamicString text;
    if (!paddedString(r, text)) return false;
    out = text.c_str() ? text.c_str() : "";
    return true;
}

// The 80-byte mass record: the mass, the centre and the inertia rows are
// numbers, the rest is kept as stored.
bool massBlock(CFieldReader& r, Mass& mass) {
    // The block is read whole before mass is touched, so a short file leaves mass as it was.
    uint8_t block[kMassBlockSize];
    if (!r.bytes(block, kMassBlockSize)) return false;
    std::memcpy(&mass, block, kMassBlockSize);
    // Stored words are little-endian; this gives the word at a byte offset in the host's order.
    const auto word = [&](int offset) {
        uint32_t v;
        std::memcpy(&v, block + offset, 4);
        return byteorder::fromLittle32<std::endian::native>(v);
    };
    const auto put = [&](int offset) {
        const uint32_t v = word(offset);
        std::memcpy(reinterpret_cast<uint8_t*>(&mass) + offset, &v, 4);
    };
    // Byte 0 is the mass and 16, 20 and 24 the centre. The loop after this covers offsets 32 to
    // 76, twelve words that end exactly at byte 80. Bytes 4 to 15 and 28 to 31 stay as copied.
    for (int offset : {0, 16, 20, 24}) put(offset);
    for (int i = 0; i < 12; ++i) put(32 + 4 * i);
    return true;
}

// Valid indices run from 0 to count - 1, so the default of -1 fails, and with a count of 0 every
// index fails.
bool indexIn(int32_t index, int32_t count) {
    return index >= 0 && index < count;
}

} // namespace

// --- records ---------------------------------------------------------------------------------

void CPhysicsObjectComponent::reset() {
    *this = CPhysicsObjectComponent();
    // computeBoundingBoxes grows boxes by adding to them, so they must start out holding nothing.
    bounds.empty();
}

void CPhysicsObjectLogicalPart::reset() {
    *this = CPhysicsObjectLogicalPart();
    bounds.empty();
}

void CPhysicsObjectPropertiesBase::setDefaults() {
    reservedScale = 0.0f;
    gibChance = 0.0f;
    for (DynamicString* s : {&breakSoundName, &gibEffectName, &slideSoundName, &rollSoundName,
                             &impactSoundName, &extraEffectName})
        *s = "";
    impactThreshold = 1e30f;
    impactScale = 0.0f;
    gravityScale = 1.0f;
    // 10 is kSceneFourFlag (2) plus kRandomGibs (8).
    behaviourFlags = 10;
}

// The results of the single reads are dropped, because the reader's own state is asked at the end.
// A record for which this returns false may be only partly filled.
bool CPhysicsObjectPropertiesBase::loadBinary(CFieldReader& r) {
    r.f32(reservedScale) && r.f32(gibChance);
    // The names follow one another in the file in just this order; a changed list would put names
    // into the wrong fields without any error.
    for (DynamicString* s : {&breakSoundName, &gibEffectName, &slideSoundName, &rollSoundName,
                             &impactSoundName, &extraEffectName})
        paddedString(r, *s);
    r.f32(impactThreshold) && r.f32(impactScale) && r.f32(gravityScale) && r.u32(behaviourFlags);
    return r.ok();
}

// The caller's error stays untouched: each failure gets a local reason, which goes into the
// warnings instead.
bool CPhysicsObjectPropertiesBase::cache(String&, CStrList& warnings) {
    const auto warn = [&](const DynamicString& name, const String& reason) {
        warnings.addf("Can't cache '%s'.  %s", name.c_str(), reason.c_str() ? reason.c_str() : "");
    };
    for (const DynamicString* effect : {&extraEffectName, &gibEffectName}) {
        // An empty name means no effect, and without a registered service there is nothing to ask,
        // so neither case warns.
        if (!effect->c_str() || !effect->c_str()[0] || !gPhysicsObjectServices.cacheEffect) continue;
        DynamicString reason;
        if (!gPhysicsObjectServices.cacheEffect(effect->c_str(), reason, warnings)) warn(*effect, reason);
    }
    const struct {
        const DynamicString* name;
        HSound* sound;
    } sounds[] = {{&breakSoundName, &breakSound},
                  {&slideSoundName, &slideSound},
                  {&rollSoundName, &rollSound},
                  {&impactSoundName, &impactSound}};
    for (const auto& s : sounds) {
        if (!s.name->c_str() || !s.name->c_str()[0]) continue;
        // A fresh reason for each sound keeps one failure's text out of the next warning.
        DynamicString reason;
        if (!s.sound->cache(s.name->c_str(), reason, warnings, false)) warn(*s.name, reason);
    }
    return true;
}

void CPhysicsObjectProperties::setDefaults() {
    CPhysicsObjectPropertiesBase::setDefaults();
    damageThreshold = 0.0f;
    effectName = "";
    reservedValue1 = 0.0f;
    reservedName = "";
    reservedValue2 = -1.0f;
    reservedFlags = 0;
}

bool CPhysicsObjectProperties::loadBinary(CFieldReader& r) {
    CPhysicsObjectPropertiesBase::loadBinary(r);
    // reservedFlags is stored second, though the class declares it last. The base's result needs
    // no test of its own, since r.ok() below covers its reads too.
    r.f32(damageThreshold) && r.u32(reservedFlags) && paddedString(r, effectName) && r.f32(reservedValue1) &&
        paddedString(r, reservedName) && r.f32(reservedValue2);
    return r.ok();
}

bool CPhysicsObjectProperties::cache(String& error, CStrList& warnings) {
    CPhysicsObjectPropertiesBase::cache(error, warnings);
    // No name or no effect service counts as success. Otherwise the service gets the caller's
    // error, because a failure here makes CPhysicsFile::cache fail.
    if (!effectName.c_str() || !effectName.c_str()[0] || !gPhysicsObjectServices.cacheEffect) return true;
    return gPhysicsObjectServices.cacheEffect(effectName.c_str(), error, warnings);
}

// --- definitions -------------------------------------------------------------------------------

void CPhysicsObjectDefinition::reset() {
    name = "";
    propertiesIndex = -1;
    components.empty();
    logicalParts.empty();
    renderParts.empty();
    collisionParts.empty();
    // The link to the owner goes too, so file must be set again before the definition is loaded,
    // as readBinary does.
    file = nullptr;
    bounds.empty();
    fullHitPoints = 0.0f;
    gibSetIndex = -1;
}

// Looked up through the file at each call instead of keeping a pointer; null while the definition
// has no file or the index has no record.
const CPhysicsObjectProperties* CPhysicsObjectDefinition::props() const {
    return file && indexIn(propertiesIndex, file->properties.count) ? file->properties[propertiesIndex]
                                                                    : nullptr;
}

const CPhysicsObjectProperties* CPhysicsObjectDefinition::componentProps(int i) const {
    if (!file || !indexIn(i, components.count)) return nullptr;
    // A component may store a negative index, which passes the checks on loading and gives null
    // here.
    const int32_t p = components[i].propertiesIndex;
    return indexIn(p, file->properties.count) ? file->properties[p] : nullptr;
}

// Reads one definition in stored order, so that each list can check its indices against lists
// already read. file must be set beforehand, as chunk names are looked up through it. fatal is set
// for two faults, a negative properties index and an unknown chunk definition; other faults just
// return false. A definition that fails stays partly filled.
bool CPhysicsObjectDefinition::loadBinary(CFieldReader& r, int modelCount, int gibSetCount, bool& fatal) {
    const auto bad = [&](const char* what, int32_t index) {
        return r.fail("Invalid %s index %d in object def '%s'", what, index, name.c_str());
    };
    if (!paddedString(r, name) || !r.i32(propertiesIndex)) return false;
    // Just the lower bound can be tested now: the properties come later in the file, and
    // readBinary checks the upper bound once it has them.
    if (propertiesIndex < 0) {
        fatal = true;
        return r.fail("Invalid object def '%s' properties index '%d'", name.c_str(), propertiesIndex);
    }
    int32_t n = 0;
    if (!r.count(n, kMaxCount, kLeastComponentBytes, "component")) return false;
    components.n(n);
    for (CPhysicsObjectComponent& c : components) {
        // Gives fields that the file does not store, such as bounds and mark, their starting
        // values, and clears chunkDefinition, which is set below when a name is stored.
        c.reset();
        DynamicString chunk;
        // This name is read without the filler that paddedString skips, so an empty one takes 1
        // byte and the numbers after it need not lie on multiples of 4.
        if (!r.i32(c.type) || !r.string(chunk)) return false;
        if (chunk.c_str() && chunk.c_str()[0]) {
            // readBinary fills the definitions from last to first, and those still unread have
            // empty names, so a chunk name can match a definition with a higher index or this one
            // itself. Of three definitions, number 0 can refer to 0, 1 and 2, but number 2 just to
            // itself.
            const int found = file->findObjectByName(chunk.c_str());
            if (found < 0) {
                fatal = true;
                return r.fail("Can't find object def '%s' referenced by object '%s'", chunk.c_str(),
                              name.c_str());
            }
            c.chunkDefinition = &file->definitions[found];
        }
        if (!r.i32(c.anchorMode) || !r.f32(c.hitPoints) || !r.i32(c.propertiesIndex) || !r.i32(c.wholeLink) ||
            !r.i32(c.damageStages) || !r.i32(c.gibSetIndex) || !r.i32(c.neighbourCount))
            return false;
        // neighbours is a fixed array, so the count must be checked before the loop below writes
        // to it: 27 passes, 28 fails.
        if (c.neighbourCount < 0 || c.neighbourCount > CPhysicsObjectComponent::kMaxNeighbours)
            return bad("neighbour count", c.neighbourCount);
        // Negative values pass, as the default of -1 would, so code that uses the index has to
        // test for them.
        if (c.gibSetIndex >= gibSetCount) return bad("gib set", c.gibSetIndex);
        for (int k = 0; k < c.neighbourCount; ++k)
            if (!r.i32(c.neighbours[k])) return false;
    }
    // Neighbours may name components before or after their own, and are checked once all
    // components are read.
    for (const CPhysicsObjectComponent& c : components)
        for (int k = 0; k < c.neighbourCount; ++k)
            if (!indexIn(c.neighbours[k], components.count)) return bad("neighbour", c.neighbours[k]);
    if (!r.count(n, kMaxCount, kLeastLogicalPartBytes, "logical part")) return false;
    logicalParts.n(n);
    for (CPhysicsObjectLogicalPart& p : logicalParts) {
        p.reset();
        if (!r.i32(p.type) || !r.i32(p.componentIndex) || !r.i32(p.stage) || !massBlock(r, p.mass))
            return false;
        // A part of type 5 may carry any componentIndex, so the index must not be used for that
        // type; computeBoundingBoxes makes the same exception.
        if (p.type != 5 && !indexIn(p.componentIndex, components.count))
            return bad("component", p.componentIndex);
    }
    if (!r.count(n, kMaxCount, kLeastRenderPartBytes, "render part")) return false;
    renderParts.n(n);
    for (CPhysicsObjectRenderPart& p : renderParts) {
        if (!r.i32(p.logicalPartIndex) || !r.i32(p.modelIndex) || !r.i32(p.partIndex)) return false;
        if (!indexIn(p.logicalPartIndex, logicalParts.count)) return bad("logical part", p.logicalPartIndex);
        if (!indexIn(p.modelIndex, modelCount)) return bad("model", p.modelIndex);
        if (p.partIndex < 0) return bad("render", p.partIndex);
    }
    if (!r.count(n, kMaxCount, kLeastCollisionPartBytes, "collision part")) return false;
    collisionParts.n(n);
    for (CPhysicsObjectCollisionPart& p : collisionParts) {
        if (!r.i32(p.logicalPartIndex) || !r.i32(p.modelIndex) || !r.i32(p.collisionPartHandle)) return false;
        // The geom reads from the reader's stream directly, so its failure has to be turned into
        // the reader's error here.
        if (!p.geom.loadBinary(r.in)) return r.truncated();
        if (!indexIn(p.logicalPartIndex, logicalParts.count)) return bad("logical part", p.logicalPartIndex);
        // A negative index passes, since geoms of other kinds than convex need no model;
        // setupCollisionParts refuses it for a convex one.
        if (p.modelIndex >= modelCount) return bad("model", p.modelIndex);
    }
    if (!r.f32(fullHitPoints) || !massBlock(r, mass) || !r.i32(gibSetIndex)) return false;
    if (gibSetIndex >= gibSetCount) return bad("gib set", gibSetIndex);
    return true;
}

// --- files -----------------------------------------------------------------------------------

CPhysicsFile::Model::~Model() {
    // Gives back the reference that CPhysicsFile::cache took; model is null if the entry was read
    // but not cached.
    if (model) CModelCache::removeReference(model);
    if (chunkList && gPhysicsObjectServices.destroyChunkList)
        gPhysicsObjectServices.destroyChunkList(chunkList);
}

// Run by the destructor and at the start of readBinary, so one object can be read again. models
// and properties hold owning raw pointers, so their objects are deleted before the arrays are
// emptied. Entries may be null after a read that stopped early, which delete accepts.
void CPhysicsFile::reset() {
    name = "";
    for (Model* m : models) delete m;
    models.empty();
    gibSets.empty();
    definitions.empty();
    for (CPhysicsObjectProperties* p : properties) delete p;
    properties.empty();
}

// Returns the first match in index order. Unnamed definitions are passed over, which covers those
// not yet read while readBinary is at work, and an empty objectName finds nothing.
int CPhysicsFile::findObjectByName(const char* objectName) const {
    if (!objectName) return -1;
    for (int i = 0; i < definitions.count; ++i) {
        const char* n = definitions[i].name.c_str();
        if (n && n[0] && __qel_stricmp(n, objectName) == 0) return i;
    }
    return -1;
}

bool CPhysicsFile::loadPhys(const char* requested, String& error, CStrList&) {
    char fileName[256];
    // A null name becomes empty text, and one longer than 255 characters is cut to fit.
    std::snprintf(fileName, sizeof fileName, "%s", requested ? requested : "");
    changeExtension(fileName, ".phys2b");
    CInStreamFile file;
    if (!file.open("physics", fileName, eFileModeBinary)) {
        error.printf("Can't open '%s'", fileName);
        return false;
    }
    const bool ok = loadBinary(file, error);
    // Closed before the result is tested, so that both outcomes close it.
    file.close();
    if (!ok) return false;
    // Set after loading, because readBinary begins with reset, which clears the name.
    // getPhysicsFile compares against this text, so it is kept as requested, without the changed
    // extension.
    name = requested ? requested : "";
    return true;
}

// Reads the file in stored order: three versions, the dependency list, models, gib sets,
// definitions, properties. After a failure the records read so far stay until the next reset, so
// the object must not be used as a loaded file.
bool CPhysicsFile::readBinary(CInStream& in, String& error, bool& fatal) {
    fatal = false;
    reset();
    CFieldReader r(in, error);
    int32_t version = 0, baseVersion = 0, propsVersion = 0;
    if (!r.i32(version)) return false;
    if (version != kFileVersion) {
        fatal = true;
        return r.fail("Incorrect file version %d - current version is %d", version, kFileVersion);
    }
    if (!r.i32(baseVersion)) return false;
    if (baseVersion != kPhysPropsBaseBinaryVersion) {
        fatal = true;
        return r.fail("Incorrect base properties file version %d - current version is %d", baseVersion,
                      kPhysPropsBaseBinaryVersion);
    }
    if (!r.i32(propsVersion)) return false;
    if (propsVersion != kPhysPropsBinaryVersion) {
        fatal = true;
        return r.fail("Incorrect properties file version %d - current version is %d", propsVersion,
                      kPhysPropsBinaryVersion);
    }
    // The list is not used here, but has to be passed to reach the model count.
    if (!r.skipDependencyList()) return false;

    int32_t n = 0;
    if (!r.count(n, kMaxCount, 4, "model")) return false;
    models.n(n);
    // All entries are nulled before the first allocation, so a read that stops midway leaves reset
    // nothing but valid or null pointers to delete.
    for (Model*& m : models) m = nullptr;
    for (Model*& m : models) {
        m = new Model;
        if (!paddedString(r, m->name)) return false;
    }
    if (!r.count(n, kMaxCount, 4, "gib set")) return false;
    gibSets.n(n);
    for (CPhysicsObjectGibSet& set : gibSets) {
        if (!r.count(n, kMaxCount, 8, "gib")) return false;
        set.gibs.n(n);
        for (SPhysicsObjectGib& g : set.gibs) {
            if (!r.i32(g.modelIndex) || !r.i32(g.partIndex)) return false;
            // Has to be checked here, because cache uses this index on models without a test.
            if (!indexIn(g.modelIndex, models.count))
                return r.fail("Invalid model index %d in a gib set", g.modelIndex);
        }
    }
    if (!r.count(n, kMaxCount, kLeastDefinitionBytes, "definition")) return false;
    // Sized once: components point into this array.
    definitions.n(n);
    // Every definition is reset and given its owner before the first is read, since loading one
    // searches the names of all.
    for (CPhysicsObjectDefinition& d : definitions) {
        d.reset();
        d.file = this;
    }
    // Records are stored last first: of three, the first one read goes to index 2 and the last to
    // index 0. That is why a chunk definition with a higher index is already there when a
    // component names it.
    for (int i = definitions.count - 1; i >= 0; --i) {
        if (!definitions[i].loadBinary(r, models.count, gibSets.count, fatal)) return false;
    }
    if (!r.count(n, kMaxCount, kLeastPropertiesBytes, "properties")) return false;
    properties.n(n);
    for (CPhysicsObjectProperties*& p : properties) p = nullptr;
    for (CPhysicsObjectProperties*& p : properties) {
        p = new CPhysicsObjectProperties;
        if (!p->loadBinary(r)) return false;
    }
    // The properties come last in the file, so the upper bounds of indices into them can be tested
    // only now.
    for (const CPhysicsObjectDefinition& d : definitions) {
        if (d.propertiesIndex >= properties.count)
            return r.fail("Invalid properties index %d in object def '%s'", d.propertiesIndex,
                          d.name.c_str());
        for (const CPhysicsObjectComponent& c : d.components)
            if (c.propertiesIndex >= properties.count)
                return r.fail("Invalid properties index %d in object def '%s'", c.propertiesIndex,
                              d.name.c_str());
    }
    return true;
}

bool CPhysicsFile::loadBinary(CInStream& in, String& error) {
    bool fatal = false;
    const bool ok = readBinary(in, error, fatal);
    if (fatal) GTFO("%s", error.c_str());
    return ok;
}

// Each render or collision part adds its box to its logical part, to that part's component and to
// the whole definition. Models must be loaded first, as render parts without one are left out.
void CPhysicsFile::computeBoundingBoxes() {
    for (CPhysicsObjectDefinition& d : definitions) {
        d.bounds.empty();
        for (CPhysicsObjectComponent& c : d.components) c.bounds.empty();
        const auto addToOwners = [&](CPhysicsObjectLogicalPart& part, const CBoundingBox3D& box,
                                     uint32_t flag) {
            part.bounds.add(box);
            // The flags add up: a logical part with both kinds ends with 1 | 2 = 3.
            part.flags |= flag;
            if (part.type != 5 && indexIn(part.componentIndex, d.components.count))
                d.components[part.componentIndex].bounds.add(box);
            d.bounds.add(box);
        };
        for (const CPhysicsObjectRenderPart& p : d.renderParts) {
            const Model* m = indexIn(p.modelIndex, models.count) ? models[p.modelIndex] : nullptr;
            if (!m || !m->model || !indexIn(p.logicalPartIndex, d.logicalParts.count)) continue;
            addToOwners(d.logicalParts[p.logicalPartIndex], m->model->getPartBoundingBox(p.partIndex),
                        CPhysicsObjectLogicalPart::kHasRenderParts);
        }
        for (const CPhysicsObjectCollisionPart& p : d.collisionParts) {
            if (!indexIn(p.logicalPartIndex, d.logicalParts.count)) continue;
            // size holds full edge lengths, and the corners lie half of them from the centre.
            const CVector half = p.geom.size * 0.5f;
            CBoundingBox3D box;
            box.empty();
            // The eight corners of the geom's box, turned and moved into the body.
            for (int corner = 0; corner < 8; ++corner) {
                // Bits 0, 1 and 2 of the number choose the signs of x, y and z: corner 5 is binary
                // 101 and gives (+x, -y, +z).
                const CVector local((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                                    (corner & 4) ? half.z : -half.z);
                // The result is an upright box round the turned one and may be larger: a cube of
                // edge 2 turned 45 degrees about one axis spans about 2.83 along the other two.
                box.add(p.geom.rotation.xformB2I(local) + p.geom.centre);
            }
            addToOwners(d.logicalParts[p.logicalPartIndex], box,
                        CPhysicsObjectLogicalPart::kHasCollisionParts);
        }
    }
}

// Points each convex geom at the vertices and triangles of its model's collision mesh. Nothing is
// copied, so the pointers depend on the model reference that the file holds. Models must be loaded
// before this runs.
bool CPhysicsFile::setupCollisionParts(String& error, CStrList&) {
    for (CPhysicsObjectDefinition& d : definitions) {
        for (CPhysicsObjectCollisionPart& p : d.collisionParts) {
            if (p.geom.kind != eGeomTypeConvex) continue;
            if (p.modelIndex < 0) {
                error.printf("Invalid model index '%d' for model '%s'.", p.modelIndex, "(none)");
                return false;
            }
            const CModel* model = models[p.modelIndex]->model;
            if (!model) {
                error = "Can't find model";
                return false;
            }
            // Handles number the render parts first and the collision parts after them: with 3
            // render and 2 collision parts, 3 and 4 are valid.
            const int first = model->getRenderPartCount();
            if (p.collisionPartHandle < first || p.collisionPartHandle >= first + model->collisionPartCount) {
                error.printf("Invalid collision part handle %d for part", p.collisionPartHandle);
                return false;
            }
            const CCollisionMesh* mesh = model->getCollisionPart(p.collisionPartHandle);
            if (!mesh) {
                error.printf("Invalid collision part handle %d for part", p.collisionPartHandle);
                return false;
            }
            p.geom.vertexCount = mesh->numVertices;
            p.geom.vertices = reinterpret_cast<const float*>(mesh->vertices);
            p.geom.triCount = mesh->numTriangles;
            p.geom.indices = mesh->triangles;
        }
    }
    return true;
}

// Models come first because the boxes, the collision meshes and the chunk lists are made from
// them. The first failure stops the work, and what was loaded by then is left for the destructor
// to release.
bool CPhysicsFile::cache(String& error, CStrList& warnings) {
    for (Model* m : models) {
        // The new reference is taken before the old one is given back, so caching a file twice
        // does not let go of a model in between.
        CModel* loaded = CModelCache::load(m->name.c_str(), error, &warnings);
        if (m->model) CModelCache::removeReference(m->model);
        m->model = loaded;
        if (!loaded) return false;
    }
    computeBoundingBoxes();
    if (!setupCollisionParts(error, warnings)) return false;
    for (const CPhysicsObjectGibSet& set : gibSets) {
        for (const SPhysicsObjectGib& g : set.gibs) {
            Model* m = models[g.modelIndex];
            // One list serves a model however many gibs use it; without the service it stays null.
            if (!m->chunkList && gPhysicsObjectServices.createChunkList)
                m->chunkList = gPhysicsObjectServices.createChunkList(m->model);
        }
    }
    for (CPhysicsObjectProperties* p : properties)
        if (!p->cache(error, warnings)) return false;
    return true;
}

// --- the cache --------------------------------------------------------------------------------

CPhysicsFile* getPhysicsFile(const char* name, String& error, CStrList& warnings) {
    if (!name) name = "";
    for (int i = 0; i < gPhysicsFileCount; ++i)
        if (__qel_stricmp(gPhysicsFiles[i]->name.c_str(), name) == 0) return gPhysicsFiles[i];
    // Tested after the search, so files already cached are still found when all slots are taken.
    if (gPhysicsFileCount >= kMaxPhysicsFiles) {
        error.printf("Physics object definition cache is full. (%d definitions).", gPhysicsFileCount);
        return nullptr;
    }
    CPhysicsFile* file = new CPhysicsFile;
    // A file enters the cache only when both steps succeed. A failed one is deleted with the
    // models it had loaded, and the next request starts afresh.
    if (!file->loadPhys(name, error, warnings) || !file->cache(error, warnings)) {
        delete file;
        return nullptr;
    }
    gPhysicsFiles[gPhysicsFileCount++] = file;
    return file;
}

CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* name, String& error, CStrList& warnings) {
    CPhysicsFile* file = getPhysicsFile(name, error, warnings);
    if (!file) return nullptr;
    if (file->definitions.count == 0) {
        error.printf("No object def in '%s'", name ? name : "");
        return nullptr;
    }
    // The definition belongs to the cached file, so this pointer is dead after
    // resetPhysicsManager.
    return &file->definitions[0];
}

// Makes every file and definition pointer handed out earlier invalid. The slots are not cleared,
// as the count of 0 shuts them off.
void resetPhysicsManager() {
    for (int i = 0; i < gPhysicsFileCount; ++i) delete gPhysicsFiles[i];
    gPhysicsFileCount = 0;
}

int getPhysicsFileCount() {
    return gPhysicsFileCount;
}

CPhysicsFile* getPhysicsFileAt(int index) {
    return index >= 0 && index < gPhysicsFileCount ? gPhysicsFiles[index] : nullptr;
}

// Compares addresses, not names. Files are added at the end and removed all together, so an index
// holds until resetPhysicsManager.
int getPhysicsFileIndex(const CPhysicsFile* file) {
    for (int i = 0; i < gPhysicsFileCount; ++i)
        if (gPhysicsFiles[i] == file) return i;
    return -1;
}
