// Breakable pieces of the set and their debris. A breaker is a named group of
// room parts (a fence, a crate, a pane) that scripts damage; the pieces it
// loses fly as debris chunks, which the set owns in a fixed pool together with
// the model parts that broken physics objects throw off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/timefact.h"
#include "core/xform.h"
#include "entity/eventobj.h"
#include "sound/st_sound_engine.h"

class CActor;
class CFieldReader;
class CInStream;
class CModelChunk;
class CStrList;
struct SDamageInfo;
struct dxBody;
class dxGeom;

// What a breaker is made of and how it sounds when it breaks.
class CBreakerProperties {
public:
    static constexpr uint32_t kVersion = 3;

    // Scripts read and write the first three fields as members of "CBreaker".
    float maxHitPoints = 100.0f;
    float damageThreshold = 0.0f; // a weaker hit does nothing
    float weightInLbs = 50.0f;    // the script's alone
    CEventCommand onGetHurt{"void <breaker>_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", 8};
    CEventCommand onBroken{"void <breaker>_onBroken(@CBreaker breaker)", 4};
    DynamicString breakSoundName;
    HSound breakSound;
    DynamicString breakEffectName;
    DynamicString chunkSoundName; // played when damage knocks pieces off
    HSound chunkSound;
    uint32_t spare = 0; // kept as read
};

// One logical piece of a breaker, standing for one or more room parts.
struct SBreakerLogicalPart {
    // Kinds: when a piece shows.
    static constexpr int kWhole = 1;     // while undamaged
    static constexpr int kLevel = 2;     // at its own damage level
    static constexpr int kDestroyed = 3; // once destroyed
    static constexpr int kChunk = 4;     // knocked off by damage
    static constexpr int kFlyOnBreak = 5;
    static constexpr int kAlways = 6;
    // States.
    static constexpr int kHidden = 0;
    static constexpr int kShown = 1;
    static constexpr int kDebris = 2;

    int32_t kind = 0;
    int32_t damageLevel = -1;
    int32_t state = kHidden;
    CXForm currentTransform; // while debris: from the part's place in the room to the piece's
    CEulerAngles orientation{0, 0, 0};
    CVector position{0, 0, 0}; // centre of the piece in the world
    CVector size{0, 0, 0};     // edge lengths of the piece's box
};

// Which room part a logical part drives: with kCollisionBit set in part, the
// low 15 bits index the room's collision parts, else its render parts.
struct SBreakerPartRef {
    static constexpr uint16_t kCollisionBit = 0x8000;

    bool isCollision() const { return (static_cast<uint16_t>(part) & kCollisionBit) != 0; }
    int partIndex() const { return static_cast<uint16_t>(part) & 0x7FFF; }

    int16_t logicalPart = -1;
    int16_t room = -1;
    int16_t part = -1;
};

class CBreaker {
public:
    static constexpr int kNameSize = 32;
    static constexpr uint32_t kVersion = 11;
    // Bytes of a logical part and of a part reference in the record.
    static constexpr int kLogicalPartBytes = 44;
    static constexpr int kPartRefBytes = 6;
    // Where scripts find the three property members.
    static constexpr int kMaxHitPointsOffset = 32;
    static constexpr int kDamageThresholdOffset = 36;
    static constexpr int kWeightInLbsOffset = 40;

    CBreaker();
    ~CBreaker();
    CBreaker(const CBreaker&) = delete;
    CBreaker& operator=(const CBreaker&) = delete;

    // Reads one record; a wrong version is fatal.
    void loadBinary(CInStream& in);
    // The reading behind it, for readers that report a corrupt file
    // themselves: false with the message; fatal is set for a wrong version.
    // Every part reference is checked against the set's rooms.
    bool loadBinaryChecked(CInStream& in, String& error, bool& fatal);
    // Stops the program with the message of a fatal record fault.
    [[noreturn]] static void raiseLoadError(const String& error);
    // Applies one hit: 1 when taken, 0 when ignored.
    int getHurt(SDamageInfo& info);
    void computeDamageLevel();
    // The kind rules, written into the room parts.
    void setPartStatus();
    void resetState();
    void slamDamageLevelStuff();
    void die();
    // The break effect's cache; false with the error listed under the breaker's name.
    bool cache(CStrList& errors, CStrList& warnings);
    float getHealth() const { return properties.maxHitPoints - currentDamage; }
    // 0 for a breaker without hit points.
    float getHealthPct() const;
    const CEulerAngles& getOrient() const { return orientation; }
    float getDistanceFromActor(CActor* actor) const;
    int getMemoryUsage(int* bytes) const;
    // The name as text (the record need not end it).
    void getName(char (&out)[kNameSize + 1]) const;
    // The script class "CBreaker" and its methods.
    static void initClass();
    static void initClass_IMPL();

    char name[kNameSize] = {};
    CBreakerProperties properties;
    int32_t logicalPartCount = 0;
    SBreakerLogicalPart* logicalParts = nullptr;
    int32_t partRefCount = 0;
    SBreakerPartRef* partRefs = nullptr;
    int32_t lastAttackId = 0;
    int32_t reserved = -1; // kept as read
    CBoundingBox3D box{{0, 0, 0}, {0, 0, 0}};
    CEulerAngles orientation{0, 0, 0};
    int32_t damageLevelCount = 0;
    float currentDamage = 0.0f;
    bool broken = false;
    int32_t currentDamageLevel = 0;
    bool masterEnableSwitch = true;
    bool hasWholePart = false;

private:
    void freeParts();
    bool readProperties(CFieldReader& r, bool& fatal);
    // Plays a sound at the centre of the box with the breaker as its owner.
    void playSound(HSound& sound);
    // Knocks off the kind-4 pieces nearest the hit until keep of them are left.
    void knockOffPieces(SDamageInfo& info);
};

// The script members sit at these offsets in the breaker.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CBreaker, properties) + offsetof(CBreakerProperties, maxHitPoints) ==
              CBreaker::kMaxHitPointsOffset);
static_assert(offsetof(CBreaker, properties) + offsetof(CBreakerProperties, damageThreshold) ==
              CBreaker::kDamageThresholdOffset);
static_assert(offsetof(CBreaker, properties) + offsetof(CBreakerProperties, weightInLbs) ==
              CBreaker::kWeightInLbsOffset);
#pragma GCC diagnostic pop

// A piece of debris: a breaker's logical part or an engine model chunk in
// flight. Large pieces are rigid bodies of the physics' debris world; small
// ones fly ballistically from one predicted impact to the next.
class CChunkable {
public:
    static constexpr float kLife = 10.0f;
    static constexpr float kNoImpact = 999.9f;

    // Stops it and clears what it carries.
    void reset();
    // One step; false once the chunk has finished.
    bool process(float dt);
    // Destroys the body and the geom; life 0.
    void stop();
    void predictCollision();
    // Hides the carried breaker part.
    void turnOffPart();
    bool isAlive() const { return life > 0.0f; }

    CLocalTimeFactor localTimeFactor;
    CVector position{0, 0, 0};
    CEulerAngles orientation{0, 0, 0};
    CVector velocity{0, 0, 0};
    CVector acceleration{0, -32.0f, 0};
    CVector angularVelocity{0, 0, 0};
    CVector impactNormal{0, 1, 0};
    float impactTime = kNoImpact;
    CVector inertiaWeights{1, 1, 1};
    float impactPlane = 0.0f;
    dxBody* body = nullptr;
    dxGeom* geom = nullptr;
    CVector boxMin{0, 0, 0};
    CVector boxMax{0, 0, 0};
    CXForm partOffset;       // world to the piece's starting place
    CXForm currentTransform; // piece to world now
    CBreaker* breaker = nullptr;
    int32_t partIndex = -1;
    CModelChunk* modelChunk = nullptr;
    float life = 0.0f;
    bool onFloor = false;

private:
    // The steps of a large piece; true when it handed itself over to ballistic flight.
    bool processBody(bool& finished, bool& gone);
    // The ballistic step over d seconds of the chunk's own time.
    void processBallistic(float d, bool& finished);
    void bounce(float& rest, bool& finished);
    void layFlat(float d, bool finished);
    // The boxes of the carried part's room parts follow the piece.
    void updatePartBoxes();
};

// What breakers and debris need of the subsystems above the world: the
// particle system's effects and the engine's model chunks. The game registers
// them at start-up; until then no effect starts and no model chunk is placed.
struct SBreakerServices {
    bool (*cacheEffect)(const char* name, String& error, CStrList& warnings) = nullptr;
    void (*startEffect)(const char* name, const CVector& position, const CEulerAngles& orientation) = nullptr;
    void (*placeModelChunk)(CModelChunk* chunk, const CVector& position,
                            const CEulerAngles& orientation) = nullptr;
};
extern SBreakerServices gBreakerServices;
