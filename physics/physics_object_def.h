// Physics object definitions: the ".phys2b" files that describe a breakable
// physics object (its models, debris gib sets, object definitions with their
// damage components, logical, render and collision parts, and the property
// records those point to), read into records owned by one CPhysicsFile and
// kept in a process-wide cache for the level.
#pragma once

#include <cstdint>

#include "collision/geomutil.h"
#include "core/box3d.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "physics/mass.h"
#include "sound/st_sound_handles.h"

class CChunkList;
class CFieldReader;
class CInStream;
class CModel;
class CPhysicsFile;
class CStrList;

constexpr int kPhysPropsBaseBinaryVersion = 1;
constexpr int kPhysPropsBinaryVersion = 1;

// What the definitions and the objects need of the subsystems above the
// physics: the debris chunk lists of the engine actor library and the particle
// effects. The game registers them at start-up; without them no chunk list is
// made, every effect caches, no effect starts and no gib flies.
struct SPhysicsObjectServices {
    CChunkList* (*createChunkList)(const CModel* model) = nullptr;
    void (*destroyChunkList)(CChunkList* list) = nullptr;
    bool (*cacheEffect)(const char* name, String& error, CStrList& warnings) = nullptr;
    // Starts the effect at the point, turned as given.
    void (*startEffect)(const char* name, const CVector& pos, const CMatrix& orient) = nullptr;
    // Hands one debris chunk of a model part to the list.
    void (*addChunk)(CChunkList* list, int part, const CVector& pos, const CEulerAngles& orient,
                     const CVector& velocity, float lifetime) = nullptr;
};
extern SPhysicsObjectServices gPhysicsObjectServices;

struct SPhysicsObjectGib {
    int32_t modelIndex = -1;
    int32_t partIndex = -1; // the model part that becomes a debris chunk
};

class CPhysicsObjectGibSet {
public:
    Array<SPhysicsObjectGib> gibs{4, 0, 0x7FFFFFFF};
};

class CPhysicsObjectDefinition;

// One damage unit of an object.
class CPhysicsObjectComponent {
public:
    static constexpr int kMaxNeighbours = 27;

    void reset();

    int32_t type = 0; // 1 structural; 2 and 3 break off as chunks (3 with a lifetime)
    CPhysicsObjectDefinition* chunkDefinition = nullptr;
    int32_t anchorMode = 0;
    CBoundingBox3D bounds;
    float hitPoints = 0.0f;
    int32_t propertiesIndex = -1;
    int32_t wholeLink = -1;
    int32_t gibSetIndex = -1;
    int32_t damageStages = 1;
    int32_t neighbourCount = 0;
    int32_t neighbours[kMaxNeighbours] = {};
    mutable int32_t mark = 0; // the break passes' work mark: scratch, main thread only
};

class CPhysicsObjectLogicalPart {
public:
    static constexpr uint32_t kHasRenderParts = 1, kHasCollisionParts = 2, kGone = 4, kInactive = 8;

    void reset();

    int32_t type = 0;
    int32_t componentIndex = -1;
    int32_t stage = -1;
    CBoundingBox3D bounds;
    Mass mass{};
    uint32_t flags = 0;
};

class CPhysicsObjectRenderPart {
public:
    int32_t logicalPartIndex = -1;
    int32_t modelIndex = -1;
    int32_t partIndex = -1;
};

class CPhysicsObjectCollisionPart {
public:
    SGeomInfo geom;
    int32_t logicalPartIndex = -1;
    int32_t modelIndex = -1;
    int32_t collisionPartHandle = -1;
};

class CPhysicsObjectPropertiesBase {
public:
    CPhysicsObjectPropertiesBase() { CPhysicsObjectPropertiesBase::setDefaults(); }
    virtual ~CPhysicsObjectPropertiesBase() = default;
    virtual void setDefaults();
    // The stored record; false, with the reader's reason, when it is cut short.
    virtual bool loadBinary(CFieldReader& in);
    // The effects and sounds the record names; what cannot be cached only
    // warns. Always true.
    virtual bool cache(String& error, CStrList& warnings);

    static constexpr uint32_t kSceneFourFlag = 2, kExplosive = 4, kRandomGibs = 8, kSimplifiedDamage = 16;

    float reservedScale = 0.0f;
    float gibChance = 0.0f;
    DynamicString breakSoundName, gibEffectName, slideSoundName, rollSoundName, impactSoundName,
        extraEffectName;
    HSound breakSound, slideSound, rollSound, impactSound;
    float impactThreshold = 1e30f;
    float impactScale = 0.0f;
    float gravityScale = 1.0f;
    uint32_t behaviourFlags = 10;
};

class CPhysicsObjectProperties : public CPhysicsObjectPropertiesBase {
public:
    CPhysicsObjectProperties() { CPhysicsObjectProperties::setDefaults(); }
    void setDefaults() override;
    bool loadBinary(CFieldReader& in) override;
    // The base's caching, then the record's effect, which must cache.
    bool cache(String& error, CStrList& warnings) override;

    float damageThreshold = 0.0f;
    FastString effectName;
    float reservedValue1 = 0.0f;
    FastString reservedName;
    float reservedValue2 = -1.0f;
    uint32_t reservedFlags = 0;
};

class CPhysicsObjectDefinition {
public:
    void reset();
    // The stored record (see CPhysicsFile::loadBinary for its faults).
    bool loadBinary(CFieldReader& in, int modelCount, int gibSetCount, bool& fatal);
    const CPhysicsObjectProperties* props() const;
    const CPhysicsObjectProperties* componentProps(int i) const;

    FastString name;
    int32_t propertiesIndex = -1;
    Array<CPhysicsObjectComponent> components{4, 0, 0x7FFFFFFF};
    Array<CPhysicsObjectLogicalPart> logicalParts{4, 0, 0x7FFFFFFF};
    Array<CPhysicsObjectRenderPart> renderParts{4, 0, 0x7FFFFFFF};
    Array<CPhysicsObjectCollisionPart> collisionParts{4, 0, 0x7FFFFFFF};
    CPhysicsFile* file = nullptr;
    CBoundingBox3D bounds;
    float fullHitPoints = 0.0f;
    Mass mass{};
    int32_t gibSetIndex = -1;
};

class CPhysicsFile {
public:
    static constexpr int kFileVersion = 6;

    struct Model {
        Model() = default;
        ~Model();
        Model(const Model&) = delete;
        Model& operator=(const Model&) = delete;

        DynamicString name;
        CModel* model = nullptr;         // a counted reference, once cached
        CChunkList* chunkList = nullptr; // for models a gib set uses
    };

    CPhysicsFile() = default;
    ~CPhysicsFile() { reset(); }
    CPhysicsFile(const CPhysicsFile&) = delete;
    CPhysicsFile& operator=(const CPhysicsFile&) = delete;

    // Opens "physics\<name>.phys2b" and reads it; false with the reason.
    bool loadPhys(const char* name, String& error, CStrList& warnings);
    // The stored file. A wrong version, a negative properties index or an
    // unresolved chunk definition is fatal; any other fault (a file cut
    // short, an index outside its array, a neighbour count above 27) returns
    // false with the reason.
    bool loadBinary(CInStream& in, String& error);
    // The same without the fatal stop: fatal tells which faults loadBinary
    // would stop the program for.
    bool readBinary(CInStream& in, String& error, bool& fatal);
    // The file's models, boxes, convex collision parts, chunk lists and
    // properties; false with the reason.
    bool cache(String& error, CStrList& warnings);
    // The definition of that name (without regard to case), or -1.
    int findObjectByName(const char* name) const;
    void computeBoundingBoxes();
    bool setupCollisionParts(String& error, CStrList& warnings);
    void reset();

    FastString name;
    // Model entries are pointers: an entry owns a model reference and a
    // chunk list that must not be copied when the array grows.
    Array<Model*> models{4, 0, 0x7FFFFFFF};
    Array<CPhysicsObjectGibSet> gibSets{4, 0, 0x7FFFFFFF};
    Array<CPhysicsObjectDefinition> definitions{4, 0, 0x7FFFFFFF};
    Array<CPhysicsObjectProperties*> properties{4, 0, 0x7FFFFFFF};
};

constexpr int kMaxPhysicsFiles = 256;

// The cached file of that name (without regard to case), else a newly loaded
// and cached one, else null with the reason.
CPhysicsFile* getPhysicsFile(const char* name, String& error, CStrList& warnings);
// The first definition of the file, or null.
CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* name, String& error, CStrList& warnings);
// Deletes every cached file (a level unloads, the caches reset).
void resetPhysicsManager();
// The number of cached files.
int getPhysicsFileCount();
// The cached file at that place in load order, or null.
CPhysicsFile* getPhysicsFileAt(int index);
// The file's place in the cache, or -1.
int getPhysicsFileIndex(const CPhysicsFile* file);
