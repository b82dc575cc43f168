// Trigger volumes: invisible boxes or upright elliptic cylinders that turn what
// happens in and around them into script events. Actors of chosen classes
// entering, staying in and leaving (with their direction of travel), the main
// camera standing inside, a hero looking at the volume or coming near it, or
// damage dealt to it.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "entity/eventobj.h"

struct SDamageInfo;
class CCollisionInfo;
class CDisplayList;
class CDisplayListNode;

// What the trigger asks of the subsystems above it (registered by the game at
// start-up). Any left null answers "nothing": no actors found, no camera, no
// soft body, a clear line of sight.
struct STriggerServices {
    // The world's actors of the class expression (null: any) within the
    // radius of the centre, at most max of them; the count found.
    int (*findActorsInVicinity)(const CVector& centre, float radius, CActor** out, int max,
                                const char* classes) = nullptr;
    // Whether a character's soft body exists and is active.
    bool (*isSoftBodyActive)(CActor* character) = nullptr;
    // The main game view's camera position; false when there is none.
    bool (*mainCameraPosition)(CVector* position) = nullptr;
    // A hero's camera view: its position and orientation (columns are the
    // body axes); false for an actor that is not a character with a view.
    bool (*heroCamera)(CActor* hero, CVector* position, CMatrix* orient) = nullptr;
    // Whether the world (no actor) blocks the segment between the two points.
    bool (*worldBlocksLine)(const CVector& from, const CVector& to) = nullptr;
};
extern STriggerServices gTriggerServices;

class CTrigger : public CActor {
public:
    enum EShape : int32_t { eShapeBox = 0, eShapeCylinder = 1 };
    enum EActivationType : int32_t {
        eActivateNone = 0,
        eActivateContainsActor = 1,
        eActivateCollision = 2, // read as 1
        eActivateDamage = 3,
        eActivateFlow = 4,
        eActivateCameraInside = 5,
        eActivateActorOrCamera = 6,
        eActivateLookedAt = 7,
        eActivateNear = 8,
    };
    // The events in their property order.
    enum EEvent : int32_t {
        eOnEvent,
        eRisingEdge,
        eFallingEdge,
        eActorEnter,
        eActorInside,
        eActorLeave,
        eActorEnterUpStream,
        eActorEnterDownStream,
        eActorLeaveUpStream,
        eActorLeaveDownStream,
        kEventCount
    };

    static constexpr int kMaxTracked = 32;
    static constexpr int kMaxCandidates = 64;
    static constexpr int kMaxVicinity = 256;
    static constexpr int kMaxDeleteVicinity = 512;
    static constexpr float kSearchMargin = 20.0f;   // feet beyond the bounding radius
    static constexpr float kVerticalMargin = 0.9f;  // feet, below and above the volume
    static constexpr int kFilterNameSize = 32;      // bytes, terminator included
    static constexpr int kCleanEventTextSize = 512; // bytes, terminator included

    // One actor followed from frame to frame, with its point code last frame.
    struct STracked {
        CEntityHandle<CActor> actor;
        int32_t code = 0;
    };

    CTrigger();
    ~CTrigger() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTrigger; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float) override {}
    void processAutonomy(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    // One point: the centre of the local box.
    int getAimPointList(CVector* out) override;
    // Calls the event with {trigger}; a one-shot trigger then disables itself.
    bool callEventCommandPassingThis(const CEventCommand& command) override;

    // 0 inside the volume (grown 0.9 feet below and above); outside -1 where
    // the point's body-space x is negative, else +1.
    int codePoint(const CVector& world) const;
    // False for null; else whether the actor's focus point is inside.
    bool containsActor(CActor* actor);
    // The class, name, hero, dead and soft-body filters.
    bool isActorAValidOriginator(CActor* actor) const;
    // The enter, inside and leave bookkeeping of the nearby actors; anyInside
    // tells whether a valid actor is inside. False when an event disabled or
    // deleted the trigger (the caller must then not touch it).
    bool processNearbyActors(bool* anyInside);
    // Calls the event with {trigger, actor}; a one-shot trigger then disables
    // itself. Nothing for an unset event.
    void callEventCommandPassingThisAndTriggerActor(const CEventCommand& command, CActor* actor);
    // The damage types 101 to 104 as the bits 0x1 to 0x8; 0 for any other type.
    uint32_t damageTypeToDamageTriggerFlag(int damageType) const;
    void deleteActorsInsideMe(const char* classes);
    void enableActorsInsideMe(const char* classes);
    void enableActorsInsideMeNameFilter(const char* classes, const char* namePattern);
    // Hit points and their maximum; a value beyond the int range or not a
    // number gives the nearest int (0 for a NaN).
    void veska_setMaxHitPoints(float value);

    // Tracked actors (for tests and the debug views).
    int getTrackedCount() const { return trackedCount; }
    const STracked& getTracked(int i) const { return tracked[i]; }
    int getCandidateCount() const { return candidateCount; }

    static CEntityClassType registryEntry;
    static int fileVersion;
    // The prototypes and argument sizes of the events, in EEvent order.
    static const char* const kEventPrototypes[kEventCount];
    static const int kEventBlockSizes[kEventCount];

    // --- fields, in order -------------------------------------------------------------------
    int32_t shape = eShapeBox;
    CVector triggerSize{10.0f, 10.0f, 9.0f}; // width (x), height (y), depth (z)
    DynamicString allowedActorClasses;
    char filterBaseName[kFilterNameSize] = "*";
    int32_t filterHeroExclusive = 2;
    int32_t filterDeadExclusive = 2;
    int32_t filterSBSActiveExclusive = 2;
    uint32_t damageTypes = 0xFFFFFFFFu;
    int32_t damageThreshold = 0;
    int32_t maxHitPoints = 100;
    int32_t causedByEnvironment = 2;
    int32_t activationType = eActivateNone;
    CEventCommand events[kEventCount];
    bool target = false;
    bool oneShot = false;
    bool processTriggerAllTime = false;
    float onEventPeriod = 0.0f;       // seconds
    float playerFocusDistance = 3.0f; // feet
    bool active = false;              // last frame
    float boundingRadius = 0.0f;      // about the actor's origin
    float periodTimer = 0.0f;         // seconds until onEvent may fire again
    float hitPoints = 0.0f;
    STracked tracked[kMaxTracked];
    int32_t trackedCount = 0;
    CEntityHandle<CActor> candidates[kMaxCandidates];
    int32_t candidateCount = 0;
    bool visible = false; // types 7 and 8

private:
    // The event call of processing: calls it, and answers whether the trigger
    // may go on (it still exists and is enabled).
    bool raise(EEvent event, CActor* actor, const CEntityHandleBase& self);
    // Adds an actor to the tracked table when there is room.
    void track(CActor* actor, int code);
    float searchRadius() const { return kSearchMargin + boundingRadius; }
    bool isInside(const CVector& world) const { return codePoint(world) == 0; }
};
