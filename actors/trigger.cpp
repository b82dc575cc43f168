// Trigger volumes.

#include "actors/trigger.h"

#include <cmath>
#include <cstring>

#include "collision/collide_main.h"
#include "core/addr32.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "render/display_list.h"
#include "sdk/os.h"

// Turns per-frame position tests, visibility and damage into script event calls. setup settles the
// activation type, the volume and which events survive, and the per-frame code relies on those
// results. From then on processAutonomy drives the actor and camera types, addToDisplayList
// records sightings that processAutonomy reads later, and getHurt handles damage by itself. An
// event may delete or disable the trigger, so each path that calls one holds a handle to the
// trigger and checks it before touching a member again.
STriggerServices gTriggerServices;

namespace {

// Query purposes a damage trigger answers.
constexpr int kQueryPurposeProjectile = 2, kQueryPurposeMelee = 5;
constexpr int kDamageGroundType = 1;
// The actor flag that takes an actor into collision queries.
constexpr uint32_t kFlagCollides = 4;

const char* text(const String& s) {
    return s.c_str() ? s.c_str() : "";
}

// A filter of 0 or 1 asks for the value; any other value lets everything through.
bool filterHolds(int32_t filter, bool value) {
    // With the hero filter as an example, 1 accepts heroes only, 0 accepts only actors that are
    // not heroes, and the default 2 accepts both.
    if (filter == 1) return value;
    if (filter == 0) return !value;
    return true;
}

// Normalises the event text so that the later isEmpty tests can be relied on: "  open(); ; "
// becomes "open()", and a lone ";" becomes empty text. Text is cut at 511 bytes.
void cleanEvent(CEventBase& event) {
    char buffer[CTrigger::kCleanEventTextSize];
    std::strncpy(buffer, event.getData(), sizeof buffer - 1);
    // strncpy writes no terminator when the source fills the buffer, so the last byte is set by
    // hand.
    buffer[sizeof buffer - 1] = '\0';
    trimSpace(buffer);
    for (size_t n = std::strlen(buffer); n > 0; --n) {
        const char c = buffer[n - 1];
        if (c != ';' && c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        buffer[n - 1] = '\0';
    }
    // Removing trailing separators can leave the text empty or newly ended, so it is trimmed once
    // more before being stored.
    trimSpace(buffer);
    event.setData(buffer);
}

// Which events each activation type keeps.
constexpr uint32_t bit(CTrigger::EEvent e) {
    // The enum value is the bit number, so a mask can be tested with 1u << i while walking the
    // events array.
    return 1u << e;
}
constexpr uint32_t kFlowEvents = bit(CTrigger::eActorEnterUpStream) | bit(CTrigger::eActorEnterDownStream) |
                                 bit(CTrigger::eActorLeaveUpStream) | bit(CTrigger::eActorLeaveDownStream);
// With ten events this is 0x3FF. The four flow events are bits 6 to 9, or 0x3C0, so removing them
// leaves 0x3F.
constexpr uint32_t kAllEvents = (1u << CTrigger::kEventCount) - 1;

// Gives the mask of events that setup leaves in place for a type. The default case covers the none
// and damage types, which keep onEvent alone. The collision type never gets here, because setup
// has already rewritten it to the contains-actor type.
uint32_t keptEvents(int type) {
    switch (type) {
    case CTrigger::eActivateContainsActor:
    case CTrigger::eActivateCameraInside:
    case CTrigger::eActivateActorOrCamera:
        return kAllEvents & ~kFlowEvents;
    case CTrigger::eActivateFlow:
        return kAllEvents;
    case CTrigger::eActivateLookedAt:
    case CTrigger::eActivateNear:
        return kAllEvents & ~kFlowEvents & ~bit(CTrigger::eOnEvent);
    default:
        return bit(CTrigger::eOnEvent);
    }
}

// --- script methods ----------------------------------------------------------------------------

void CTrigger_containsActor_proxy(void* block) {
    // The arguments are taken off the block in sequence: the result slot, the object, then the
    // parameters. The other script methods return nothing and so start with the object. The null
    // test comes after the reads, and a null trigger raises the script exception without writing a
    // result.
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CTrigger* trigger = args.object<CTrigger>();
    CActor* actor = args.getReference<CActor>();
    if (!trigger) return veskaNullObjectException("CTrigger", "containsActor");
    VeskaArgs::setBool(result, trigger->containsActor(actor));
}

void CTrigger_deleteAllActorsInside_proxy(void* block) {
    VeskaArgs args(block);
    CTrigger* trigger = args.object<CTrigger>();
    const String& classes = args.getString();
    if (!trigger) return veskaNullObjectException("CTrigger", "deleteAllActorsInside");
    // text() turns a null string pointer into "", so the methods below get a valid C string from
    // scripts.
    trigger->deleteActorsInsideMe(text(classes));
}

void CTrigger_enableActorsInsideMe_proxy(void* block) {
    VeskaArgs args(block);
    CTrigger* trigger = args.object<CTrigger>();
    const String& classes = args.getString();
    if (!trigger) return veskaNullObjectException("CTrigger", "enableActorsInsideMe");
    trigger->enableActorsInsideMe(text(classes));
}

void CTrigger_enableActorsInsideMeNameFilter_proxy(void* block) {
    VeskaArgs args(block);
    CTrigger* trigger = args.object<CTrigger>();
    const String& classes = args.getString();
    const String& pattern = args.getString();
    if (!trigger) return veskaNullObjectException("CTrigger", "enableActorsInsideMeNameFilter");
    trigger->enableActorsInsideMeNameFilter(text(classes), text(pattern));
}

void CTrigger_setMaxHitPoints_proxy(void* block) {
    VeskaArgs args(block);
    CTrigger* trigger = args.object<CTrigger>();
    const float value = args.getFloat();
    if (!trigger) return veskaNullObjectException("CTrigger", "setMaxHitPoints");
    trigger->veska_setMaxHitPoints(value);
}

} // namespace

int CTrigger::fileVersion = 35;
CEntityClassType CTrigger::registryEntry("CTrigger", &CTrigger::create, &CTrigger::fileVersion, 35,
                                         &CActor::registryEntry, sizeof(CTrigger));

const char* const CTrigger::kEventPrototypes[kEventCount] = {
    "void <actor>_onActive(@CTrigger trigger, @CActor triggerActor)",
    "void <actor>_onRisingEdge(@CTrigger trigger)",
    "void <actor>_onFallingEdge(@CTrigger trigger)",
    "void <actor>_onActorEnter(@CTrigger trigger, @CActor triggerActor)",
    "void <actor>_onActorInside(@CTrigger trigger, @CActor triggerActor)",
    "void <actor>_onactorLeave(@CTrigger trigger, @CActor triggerActor)",
    "void <actor>_onactorEnterUpStream(@CTrigger trigger, @CActor triggerActor)",
    "void <actor>_onactorEnterDownStream(@CTrigger trigger, @CActor triggerActor)",
    "void <actor>_onactorLeaveUpStream(@CTrigger trigger, @CActor triggerActor)",
    "void <actor>_onactorLeaveDownStream(@CTrigger trigger, @CActor triggerActor)",
};
// Four bytes for each 32-bit address passed. raise uses the size to choose the call: 4 passes the
// trigger alone, 8 passes the trigger and an actor, which may be null. The sizes must therefore
// agree with the prototypes above, index by index.
const int CTrigger::kEventBlockSizes[kEventCount] = {8, 4, 4, 8, 8, 8, 8, 8, 8, 8};

CTrigger::CTrigger() {
    allowedActorClasses = "CActor";
    for (int i = 0; i < kEventCount; ++i) events[i].setPrototype(kEventPrototypes[i], kEventBlockSizes[i]);
}

CTrigger::~CTrigger() = default;

void CTrigger::initClass(CEntityClassTypeRegistry* registry) {
    using P = CEntityProperty;
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    // Each call binds an editor label and a saved tag to a byte offset and size within CTrigger,
    // so a field whose type changes needs its kind and size changed here too.
    auto member = [&](P::EDataType kind, const char* label, const char* tag, unsigned offset, int size) {
        t.add(kind, label, tag, offset, true, size);
    };
    member(P::eDataTypeInt, "Shape", "shape", ENTITY_MEMBER_OFFSET(CTrigger, shape), 4);
    member(P::eDataTypeVector, "Size", "triggerSize", ENTITY_MEMBER_OFFSET(CTrigger, triggerSize),
           sizeof(CVector));
    member(P::eDataTypeString, "Actor Classes", "allowedActorClasses",
           ENTITY_MEMBER_OFFSET(CTrigger, allowedActorClasses), sizeof(DynamicString));
    member(P::eDataTypeCString, "Actor name filter wildcard", "filterBaseName",
           ENTITY_MEMBER_OFFSET(CTrigger, filterBaseName), kFilterNameSize);
    member(P::eDataTypeInt, "Hero filter", "filterHeroExclusive",
           ENTITY_MEMBER_OFFSET(CTrigger, filterHeroExclusive), 4);
    member(P::eDataTypeInt, "Dead filter", "filterDeadExclusive",
           ENTITY_MEMBER_OFFSET(CTrigger, filterDeadExclusive), 4);
    member(P::eDataTypeInt, "SBS active filter", "filterSBSActiveExclusive",
           ENTITY_MEMBER_OFFSET(CTrigger, filterSBSActiveExclusive), 4);
    member(P::eDataTypeUnsigned, "Damage Types", "damageTypes", ENTITY_MEMBER_OFFSET(CTrigger, damageTypes),
           4);
    member(P::eDataTypeInt, "Threshold", "damageThreshold", ENTITY_MEMBER_OFFSET(CTrigger, damageThreshold),
           4);
    member(P::eDataTypeInt, "Max Hit-points", "maxHitPoints", ENTITY_MEMBER_OFFSET(CTrigger, maxHitPoints),
           4);
    member(P::eDataTypeInt, "Caused by environment filter (not from actor)", "causedByEnvironment",
           ENTITY_MEMBER_OFFSET(CTrigger, causedByEnvironment), 4);
    member(P::eDataTypeInt, "Activation Type", "activationType",
           ENTITY_MEMBER_OFFSET(CTrigger, activationType), 4);
    // The rows must follow EEvent order, because the loop below uses the row index to compute the
    // offset into the events array.
    static const char* const kLabels[kEventCount][2] = {
        {"On Event", "onEvent"},
        {"Rising edge event", "risingEdgeEvent"},
        {"Falling edge event", "fallingEdgeEvent"},
        {"Actor enter event", "actorEnterEvent"},
        {"Actor inside event", "actorInsideEvent"},
        {"Actor leave event", "actorLeaveEvent"},
        {"Actor enter up-stream event", "actorEnterUpStreamEvent"},
        {"Actor enter down-stream event", "actorEnterDownStreamEvent"},
        {"Actor leave up-stream event", "actorLeaveUpStreamEvent"},
        {"Actor leave down-stream event", "actorLeaveDownStreamEvent"},
    };
    for (int i = 0; i < kEventCount; ++i)
        member(P::eDataTypeEventCommand, kLabels[i][0], kLabels[i][1],
               ENTITY_MEMBER_OFFSET(CTrigger, events) + i * static_cast<unsigned>(sizeof(CEventCommand)),
               sizeof(CEventCommand));
    member(P::eDataTypeBool, "Is targetable ?", "target", ENTITY_MEMBER_OFFSET(CTrigger, target), 1);
    member(P::eDataTypeBool, "Is one shot ?", "oneShot", ENTITY_MEMBER_OFFSET(CTrigger, oneShot), 1);
    member(P::eDataTypeBool, "Trigger always processing?", "processTriggerAllTime",
           ENTITY_MEMBER_OFFSET(CTrigger, processTriggerAllTime), 1);
    member(P::eDataTypeFloat, "On event period", "onEventPeriod",
           ENTITY_MEMBER_OFFSET(CTrigger, onEventPeriod), 4);
    member(P::eDataTypeFloat, "Player focus distance", "playerFocusDistance",
           ENTITY_MEMBER_OFFSET(CTrigger, playerFocusDistance), 4);

    using VM = VeskaVirtualMachine;
    VM::exportClass("CTrigger", "CActor", -1);
    VM::exportNativeFunction("CTrigger", "bool containsActor(@CActor actorToTest = NULL)",
                             CTrigger_containsActor_proxy);
    VM::exportNativeFunction("CTrigger", "void deleteAllActorsInside(String classes)",
                             CTrigger_deleteAllActorsInside_proxy);
    VM::exportNativeFunction("CTrigger", "void enableActorsInsideMe(String classes)",
                             CTrigger_enableActorsInsideMe_proxy);
    VM::exportNativeFunction("CTrigger",
                             "void enableActorsInsideMeNameFilter(String classes, String actorNameFilter)",
                             CTrigger_enableActorsInsideMeNameFilter_proxy);
    VM::exportNativeFunction("CTrigger", "void setMaxHitPoints(float newMaxHitPoints)",
                             CTrigger_setMaxHitPoints_proxy);
}

// --- set-up ------------------------------------------------------------------------------------

bool CTrigger::setup(String& error, CStrList& warnings) {
    // The base class goes first, since the lines below override the actor flags and the bounding
    // box.
    if (!CActor::setup(error, warnings)) return false;
    actorFlags &= ~(eFlagDrawn | kFlagCollides);
    // This must come before the other tests of the type: from here on a collision trigger is
    // handled as a contains-actor trigger, including in keptEvents.
    if (activationType == eActivateCollision) activationType = eActivateContainsActor;
    // Damage triggers need collision queries to reach collideWithMe. The looked-at and near types
    // need the drawn flag instead, because their visibility test lives in addToDisplayList.
    if (activationType == eActivateDamage) actorFlags |= kFlagCollides;
    if (activationType == eActivateLookedAt || activationType == eActivateNear) actorFlags |= eFlagDrawn;

    // The actor's origin is the centre of the volume's base, not its middle. The default size of
    // 10 by 10 by 9 spans x from -5 to 5, y from 0 to 10 and z from -4.5 to 4.5.
    CBoundingBox3D box;
    box.min = CVector(-triggerSize.x * 0.5f, 0.0f, -triggerSize.z * 0.5f);
    box.max = CVector(triggerSize.x * 0.5f, triggerSize.y, triggerSize.z * 0.5f);
    setBoundingBox(box);
    boundingRadius = boundingBox.computeBoundingSphereRadiusFromOrigin();
    active = false;
    periodTimer = 0.0f;
    hitPoints = static_cast<float>(maxHitPoints);
    trackedCount = 0;

    const char* classes = text(allowedActorClasses);
    // An empty class expression skips the validity check; a non-empty one that fails it stops the
    // set-up with an error.
    if (classes[0] && !gActorClassRegistry->isValidClassTypeExp(classes)) {
        error.printf("Invalid character in allowedActorClasses string. Only class name and logical operators "
                     "allowed");
        return false;
    }

    // Gathers the matching actors once so that frames need not search the world. A 65th match
    // empties the list again, and a count of zero makes processNearbyActors use its other sources,
    // so a partial list is never used.
    candidateCount = 0;
    if (gGameBase) {
        for (CActor* a = gGameBase->actorListHead; a; a = a->nextActor) {
            if (!a->isOfType(classes)) continue;
            if (candidateCount == kMaxCandidates) {
                candidateCount = 0;
                break;
            }
            candidates[candidateCount++] = CEntityHandle<CActor>(a);
        }
    }

    // Cleaning has to precede the emptiness tests and the events' own setup below.
    for (CEventCommand& e : events) cleanEvent(e);
    // Events that the type does not use are blanked here, so the counts and warnings below see
    // only the ones that remain.
    const uint32_t kept = keptEvents(activationType);
    for (int i = 0; i < kEventCount; ++i)
        if (!(kept & (1u << i))) events[i].setData("");
    if (activationType == eActivateNone || activationType == eActivateDamage ||
        activationType > eActivateNear)
        onEventPeriod = 0.0f;
    if (activationType == eActivateFlow && events[eActorEnterUpStream].isEmpty() &&
        events[eActorEnterDownStream].isEmpty() && events[eActorLeaveUpStream].isEmpty() &&
        events[eActorLeaveDownStream].isEmpty())
        warnings.add(
            "Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains actor' "
            "trigger?");
    int named = 0;
    for (const CEventCommand& e : events)
        if (!e.isEmpty()) ++named;
    if (oneShot && named > 1) warnings.add("One-shot trigger specifies multiple events that can be raised.");
    if (named == 0 && activationType != eActivateNone)
        warnings.add(
            "Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to "
            "the 'none' type");
    if (activationType == eActivateDamage && damageTypes == 0)
        warnings.add("Damage trigger doesn't have any allowed damage types.  Will never be activated.");
    if (shape == eShapeCylinder && activationType == eActivateDamage)
        warnings.add(
            "Cylindrical triggers can't be activated by collision or damage.  This trigger will act like "
            "a box");
    // A period of zero lets onEvent fire on each active frame. A one-shot trigger disables itself
    // after its first event, so it has no use for a period.
    if (events[eOnEvent].isEmpty() || oneShot) onEventPeriod = 0.0f;
    for (CEventCommand& e : events)
        if (!e.setup(error)) return false;
    if (processTriggerAllTime) actorFlags |= eFlagAlwaysInRange;
    OSReport("Trigger %s: type %d, %d candidates, %d events\n", getName(), activationType, candidateCount,
             named);
    return true;
}

// --- the volume --------------------------------------------------------------------------------

int CTrigger::codePoint(const CVector& world) const {
    // The test is done in body space, so the volume turns with the actor and the sign tells which
    // side along the trigger's own x axis the point lies on. A point outside with x exactly 0
    // counts as +1.
    const CVector b = w2b(world);
    const int sign = b.x < 0.0f ? -1 : 1;
    CBoundingBox3D grown = boundingBox;
    // The margin applies to height alone: a volume 10 feet high accepts y from -0.9 to 10.9. The
    // copy leaves the real bounding box as it is.
    grown.min.y -= kVerticalMargin;
    grown.max.y += kVerticalMargin;
    if (!grown.contains(b)) return sign;
    if (shape == eShapeCylinder) {
        // Scales x and z by the half sizes, which turns the ellipse into a unit circle. With a
        // width of 10 and a depth of 9, the point (3, 3) gives 0.36 + 0.44 = 0.80 and is inside;
        // (4, 4) gives 0.64 + 0.79 = 1.43 and is outside, although the box contains it.
        const float u = 2.0f * b.x / triggerSize.x, v = 2.0f * b.z / triggerSize.z;
        // A zero width or depth gives a quotient that is not finite: nothing is inside.
        const float r = u * u + v * v;
        if (!(r <= 1.0f)) return sign;
    }
    return 0;
}

bool CTrigger::containsActor(CActor* actor) {
    return actor && codePoint(actor->getFocusPoint()) == 0;
}

// All filters must agree. The actor must not be null, since it is used at once. The dead and
// soft-body filters apply to characters only, so another kind of actor passes whatever those two
// are set to.
bool CTrigger::isActorAValidOriginator(CActor* actor) const {
    if (!actor->isOfType(text(allowedActorClasses))) return false;
    if (std::strcmp(filterBaseName, "*") != 0 && !simplePatternMatch(filterBaseName, actor->getName(), false))
        return false;
    if (!filterHolds(filterHeroExclusive, gGameBase && gGameBase->isHero(actor))) return false;
    if (actor->isOfType("CCharacter")) {
        if (!filterHolds(filterDeadExclusive, actor->getDeadState() != 0)) return false;
        // Without the service no character has an active soft body, so a filter of 1 rejects each
        // character and a filter of 0 lets them through.
        const bool softBody = gTriggerServices.isSoftBodyActive && gTriggerServices.isSoftBodyActive(actor);
        if (filterSBSActiveExclusive == 1 && !softBody) return false;
        if (filterSBSActiveExclusive == 0 && softBody) return false;
    }
    return true;
}

// --- events ------------------------------------------------------------------------------------

void CTrigger::callEventCommandPassingThisAndTriggerActor(const CEventCommand& command, CActor* actor) {
    if (command.isEmpty()) return;
    // Taken before the call, because the script may delete this trigger. Afterwards the handle is
    // compared first, and members such as oneShot are read only if the trigger still exists.
    const CEntityHandle<CTrigger> self(this);
    OSReport("Trigger %s calls %s\n", getName(), command.getData());
    // Scripts take objects as 32-bit addresses, so the block is two words in the order of the
    // prototype: trigger, then actor.
    uint32_t block[2] = {toAddr32(this), toAddr32(actor)};
    command.call(block, 8, nullptr);
    if (self.ptr() != this) return;
    if (oneShot && gGameBase) gGameBase->enableActor(this, false);
}

bool CTrigger::callEventCommandPassingThis(const CEventCommand& command) {
    // An unset event counts as success. Otherwise the result is that of the command, also when the
    // script deleted the trigger.
    if (command.isEmpty()) return true;
    const CEntityHandle<CTrigger> self(this);
    OSReport("Trigger %s calls %s\n", getName(), command.getData());
    uint32_t block = toAddr32(this);
    const bool called = command.call(&block, 4, nullptr);
    if (self.ptr() != this) return called;
    if (oneShot && gGameBase) gGameBase->enableActor(this, false);
    return called;
}

bool CTrigger::raise(EEvent event, CActor* actor, const CEntityHandleBase& self) {
    // An unset event cannot have changed anything, so processing goes on without looking at the
    // trigger's state.
    if (events[event].isEmpty()) return true;
    if (kEventBlockSizes[event] == 4)
        callEventCommandPassingThis(events[event]);
    else
        callEventCommandPassingThisAndTriggerActor(events[event], actor);
    // A trigger its event deleted is not touched again.
    if (self.ptr() != this) return false;
    // A one-shot trigger has just disabled itself, so this answer also stops the remaining events
    // of the frame.
    return isEnabled();
}

void CTrigger::track(CActor* actor, int code) {
    if (trackedCount >= kMaxTracked) return;
    tracked[trackedCount].actor = CEntityHandle<CActor>(actor);
    tracked[trackedCount].code = code;
    ++trackedCount;
}

// Works in two passes. The first compares each tracked actor's side with the one stored last frame
// and raises the events for the change; the second looks for actors not yet tracked. A false
// return means the trigger is gone or disabled, so the code leaves without touching the table
// again.
bool CTrigger::processNearbyActors(bool* anyInside) {
    const CEntityHandle<CTrigger> self(this);
    // The extra 20 feet let actors be tracked before they reach the volume. Their side is then
    // already known when they enter, which the up-stream and down-stream events depend on.
    const float radius = searchRadius();
    const float radiusSq = radius * radius;
    const CVector here = pos.get();

    for (int i = 0; i < trackedCount;) {
        CActor* actor = tracked[i].actor.ptr();
        if (!actor) { // deleted meanwhile: forgotten without events
            // The last entry fills the gap and i stays put, so the moved entry is handled in this
            // same pass.
            tracked[i] = tracked[--trackedCount];
            continue;
        }
        // A disabled actor keeps its entry and its old code, raises nothing, and is compared with
        // that code once it is enabled again.
        if (!actor->isEnabled()) {
            ++i;
            continue;
        }
        // A copy of the handle, because an event may alter the table entry it came from.
        const CEntityHandle<CActor> held = tracked[i].actor;
        const int c = codePoint(actor->getFocusPoint());
        const int p = tracked[i].code;
        bool valid = isActorAValidOriginator(actor);
        // Each event in turn while the actor lives: an event may delete it.
        const auto raiseFor = [&](EEvent event) { return held.ptr() != actor || raise(event, actor, self); };
        // Up-stream means travel towards negative x. With a width of 10, an actor going from x = 6
        // through 0 to -6 has codes 1, 0, -1. It raises enter up-stream, enter and inside at 0,
        // then leave up-stream and leave at -6.
        if (c != 0) {
            // Being too far away only drops the actor from the table after this step; if it was
            // inside last frame, its leave events are still raised.
            if (distanceSq(actor->pos.get(), here) > radiusSq) valid = false;
            if (p == 0) {
                if (!raiseFor(c < 0 ? eActorLeaveUpStream : eActorLeaveDownStream)) return false;
                if (!raiseFor(eActorLeave)) return false;
            }
        } else if (valid) {
            if (p == 1 && !raiseFor(eActorEnterUpStream)) return false;
            if (p == -1 && !raiseFor(eActorEnterDownStream)) return false;
            if (p != 0 && !raiseFor(eActorEnter)) return false;
            if (!raiseFor(eActorInside)) return false;
            *anyInside = true;
        } else if (p == 0) {
            // The actor is still in the volume but no longer passes the filters, for example
            // because it died. It leaves without a direction, since it crossed no side.
            if (!raiseFor(eActorLeave)) return false;
        }
        // An event may have deleted the actor or changed the table's entry.
        if (i >= trackedCount) break;
        // The new code is stored only after the events, and only if the same living actor still
        // holds this slot. Otherwise the slot is filled from the end and examined again.
        if (valid && held.ptr() == actor && tracked[i].actor.ptr() == actor) {
            tracked[i].code = c;
            ++i;
        } else {
            tracked[i] = tracked[--trackedCount];
        }
    }

    CActor* found[kMaxVicinity];
    int count = 0;
    // Three sources in order of preference: the list made by setup, the hero list when only heroes
    // are wanted, and a world search. The distance and filter tests below apply to whichever is
    // used.
    if (candidateCount > 0) {
        for (int i = 0; i < candidateCount; ++i)
            if (CActor* a = candidates[i].ptr()) found[count++] = a;
    } else if (filterHeroExclusive == 1) {
        for (int i = 0; i < gHeroCount && i < 2; ++i)
            if (gHeroList[i]) found[count++] = gHeroList[i];
    } else if (gTriggerServices.findActorsInVicinity) {
        const char* classes = text(allowedActorClasses);
        // A plain "CActor" expression is passed as null, which the service takes as no class
        // restriction.
        count = gTriggerServices.findActorsInVicinity(
            here, radius, found, kMaxVicinity, __qel_stricmp(classes, "CActor") == 0 ? nullptr : classes);
        if (count < 0) count = 0;
        if (count > kMaxVicinity) count = kMaxVicinity;
    }
    // Candidates are held by handle: an event may delete any of them.
    CEntityHandle<CActor> held[kMaxVicinity];
    for (int i = 0; i < count; ++i) held[i] = CEntityHandle<CActor>(found[i]);
    for (int i = 0; i < count; ++i) {
        CActor* actor = held[i].ptr();
        if (!actor || actor == static_cast<CActor*>(this)) continue;
        if (distanceSq(actor->pos.get(), here) > radiusSq) continue;
        if (!isActorAValidOriginator(actor)) continue;
        bool known = false;
        // Tracked actors had their events in the first pass, and handling them again would raise
        // enter and inside twice in one frame.
        for (int t = 0; t < trackedCount && !known; ++t) known = tracked[t].actor.ptr() == actor;
        if (known) continue;
        const int c = codePoint(actor->getFocusPoint());
        // First seen already inside, so no side was recorded and only the undirected enter and
        // inside events are raised. An actor first seen outside is just tracked with its side,
        // ready for a later crossing.
        if (c == 0) {
            if (!raise(eActorEnter, actor, self)) return false;
            if (held[i].ptr() == actor && !raise(eActorInside, actor, self)) return false;
            *anyInside = true;
            if (held[i].ptr() != actor) continue;
        }
        track(actor, c);
    }
    return true;
}

// --- the frame ---------------------------------------------------------------------------------

void CTrigger::processAutonomy(float dt) {
    const CEntityHandle<CTrigger> self(this);
    bool activation = false;
    switch (activationType) {
    case eActivateLookedAt:
    case eActivateNear: {
        // These types raise enter and leave from a sighting made by addToDisplayList. activation
        // stays false for them, so the edge and period code after the switch does nothing.
        const bool seen = wasVisible(1);
        if (visible && !seen) {
            // The state changes before the event is raised, because the trigger may not exist
            // afterwards.
            visible = false;
            if (!raise(eActorLeave, nullptr, self)) return;
        } else if (!visible && seen) {
            visible = true;
            if (!raise(eActorEnter, nullptr, self)) return;
        }
        break;
    }
    case eActivateContainsActor:
    case eActivateFlow:
        if (!processNearbyActors(&activation)) return;
        break;
    case eActivateCameraInside: {
        CVector camera;
        activation = gTriggerServices.mainCameraPosition && gTriggerServices.mainCameraPosition(&camera) &&
                     isInside(camera);
        break;
    }
    case eActivateActorOrCamera: {
        // The actor pass comes first and is never skipped, so enter and leave events stay correct
        // even when the camera is inside. The camera is asked only if no valid actor is inside.
        if (!processNearbyActors(&activation)) return;
        CVector camera;
        if (!activation && gTriggerServices.mainCameraPosition &&
            gTriggerServices.mainCameraPosition(&camera))
            activation = isInside(camera);
        break;
    }
    default:
        // The none and damage types have no work per frame, so the trigger takes itself out of
        // processing. Damage arrives through getHurt instead.
        actorFlags &= ~eFlagProcessable;
        return;
    }

    // The timer runs down even while inactive, so leaving and coming back does not make onEvent
    // fire early. With a period of 0.5 and frames of 0.2 seconds it goes 0.5, 0.3, 0.1, 0 and
    // fires on the third frame; the overshoot is not carried over.
    periodTimer -= dt;
    if (periodTimer < 0.0f) periodTimer = 0.0f;
    const bool wasActive = active;
    active = activation;
    if (active) {
        if (!wasActive && !raise(eRisingEdge, nullptr, self)) return;
        if (!events[eOnEvent].isEmpty() && periodTimer <= 0.0f) {
            if (!raise(eOnEvent, nullptr, self)) return;
            // Set after the call, and only when raise reports that the trigger is still there and
            // enabled.
            periodTimer = onEventPeriod;
        }
    } else if (wasActive) {
        raise(eFallingEdge, nullptr, self);
    }
}

// Draws nothing and always returns null. It uses the display pass to decide whether a hero sees
// the trigger, and leaves the answer as a visible-frame stamp that processAutonomy reads with
// wasVisible.
CDisplayListNode* CTrigger::addToDisplayList(CDisplayList& list) {
    if (activationType != eActivateLookedAt && activationType != eActivateNear) return nullptr;
    instance(list);
    const bool inView = (list.checkBox(boundingBox, eFlagDrawn) & 0x3) != 0;
    // The instance must be popped before any return, so the view result is kept in a local first.
    list.popInstance();
    if (!inView || !gTriggerServices.heroCamera) return nullptr;
    const CVector here = pos.get();
    for (int i = 0; i < gHeroCount && i < 2; ++i) {
        CActor* hero = gHeroList[i];
        if (!hero) continue;
        CVector eye;
        CMatrix view;
        if (!gTriggerServices.heroCamera(hero, &eye, &view)) continue;
        const CVector h = hero->pos.get();
        // The distance is horizontal; height is ignored. At the default 3 feet, offsets of 2 and 2
        // give 8 against 9 and pass, while 2.5 and 2 give 10.25 and fail.
        const float dx = h.x - here.x, dz = h.z - here.z;
        if (dx * dx + dz * dz > playerFocusDistance * playerFocusDistance) continue;
        bool seen = activationType == eActivateNear;
        if (!seen) {
            // The ray is as long as the focus distance, so t from 0 to 1 covers exactly that
            // reach: at 3 feet, t = 0.5 is a point 1.5 feet ahead of the eye.
            const CVector forward = view.xformB2I(CVector(0, 0, 1)) * playerFocusDistance;
            const CVector from = w2b(eye);
            const float t = boundingBox.rayIntersect(from, i2b(forward), nullptr);
            if (t >= 0.0f && t <= 1.0f) {
                const CVector meet = eye + forward * t;
                // At t = 0 the meeting point is the eye itself, so there is no segment for the
                // world to block. A missing service counts as a clear line.
                seen = t == 0.0f || !gTriggerServices.worldBlocksLine ||
                       !gTriggerServices.worldBlocksLine(eye, meet);
            }
        }
        if (seen) {
            updateLastFrameNumberVisible();
            break;
        }
    }
    return nullptr;
}

bool CTrigger::collideWithMe(CCollisionInfo& query) {
    if (activationType != eActivateDamage) return false;
    if (query.purpose != kQueryPurposeProjectile && query.purpose != kQueryPurposeMelee) return false;
    if (!collideWithMyBoundingBox(query)) return false;
    // Each hit is given the trigger's own ground type, so that code reading the results sees that
    // value and not one left by the box test.
    for (int i = 0; i < query.resultCount; ++i) query.results[i].context.groundType = kDamageGroundType;
    return true;
}

int CTrigger::getAimPointList(CVector* out) {
    out[0] = boundingBox.center();
    return 1;
}

uint32_t CTrigger::damageTypeToDamageTriggerFlag(int damageType) const {
    switch (damageType) {
    case 101:
        return 0x1;
    case 102:
        return 0x2;
    case 103:
        return 0x4;
    case 104:
        return 0x8;
    default:
        return 0;
    }
}

// The tests run from the type mask to the shooter filters, and hit points drop only when all of
// them pass. damage.flag is true once the trigger is a damage trigger, even if the hit is then
// refused.
bool CTrigger::getHurt(SDamageInfo& damage) {
    damage.flag = false;
    if (activationType != eActivateDamage) return false;
    damage.flag = true;
    // A mask of all ones accepts any damage type, including those that map to no bit. Otherwise
    // the bit must be set: a mask of 0x5 takes types 101 and 103 and refuses 102.
    if (damageTypes != 0xFFFFFFFFu && !(damageTypes & damageTypeToDamageTriggerFlag(damage.damageType)))
        return false;
    // Compared before the next line may zero the strength, so the threshold applies to the
    // strength as delivered.
    if (damage.strength < static_cast<float>(damageThreshold)) return false;
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
    if (!CActor::getHurt(damage)) return false;
    CActor* firedBy = damage.whoFired.get();
    if (firedBy) {
        // A value of 1 accepts only damage without a shooter, 0 only damage with one, and others
        // accept both. A shooter must also pass the same filters as an actor entering the volume.
        if (causedByEnvironment == 1 || !isActorAValidOriginator(firedBy)) return false;
    } else if (causedByEnvironment == 0) {
        return false;
    }
    hitPoints -= damage.strength + damage.continuousStrength;
    if (hitPoints > 0.0f) return true;
    const CEntityHandle<CTrigger> self(this);
    callEventCommandPassingThisAndTriggerActor(events[eOnEvent], firedBy);
    // Refilled to the maximum, with no excess carried over: from 100, two hits of 60 leave 40 and
    // then -20, which fires the event and restores 100. This happens even if onEvent is unset, but
    // not if the script deleted the trigger.
    if (self.ptr() == this) hitPoints = static_cast<float>(maxHitPoints);
    return true;
}

// --- script operations -------------------------------------------------------------------------

void CTrigger::deleteActorsInsideMe(const char* classes) {
    if (!gTriggerServices.findActorsInVicinity || !gGameBase) return;
    CActor* found[kMaxDeleteVicinity];
    int count =
        gTriggerServices.findActorsInVicinity(pos.get(), boundingRadius, found, kMaxDeleteVicinity, classes);
    if (count > kMaxDeleteVicinity) count = kMaxDeleteVicinity;
    // The search covers a sphere about the origin, so each find is tested against the real volume.
    // Actors are disabled here through enableActor, and the trigger skips itself.
    for (int i = 0; i < count; ++i)
        if (found[i] != this && containsActor(found[i])) gGameBase->enableActor(found[i], false);
}

void CTrigger::enableActorsInsideMe(const char* classes) {
    enableActorsInsideMeNameFilter(classes, "");
}

void CTrigger::enableActorsInsideMeNameFilter(const char* classes, const char* namePattern) {
    if (!gGameBase) return;
    for (CActor* a = gGameBase->actorListHead; a; a = a->nextActor) {
        // Considers only actors that are currently disabled, which is why it walks the game's
        // whole actor list. The cheap tests come before the volume test.
        if (a == this || a->isEnabled() || !a->isOfType(classes) || !containsActor(a)) continue;
        // A null or empty pattern matches every name, which is how enableActorsInsideMe shares
        // this code.
        if (namePattern && namePattern[0] && !simplePatternMatch(namePattern, a->getName(), false)) continue;
        gGameBase->enableActor(a, true);
    }
}

void CTrigger::veska_setMaxHitPoints(float value) {
    // The current hit points keep the fraction while the maximum is truncated: 99.7 gives 99.7
    // now, but 99 at the next refill.
    hitPoints = value;
    // Converting a NaN or an out-of-range float to int is undefined in C++, so these cases are
    // settled before the cast. As a float 2147483647 rounds up to 2147483648, so the >= test
    // catches each value too large to convert.
    if (std::isnan(value))
        maxHitPoints = 0;
    else if (value >= 2147483647.0f)
        maxHitPoints = 2147483647;
    else if (value <= -2147483648.0f)
        maxHitPoints = -2147483647 - 1;
    else
        maxHitPoints = static_cast<int32_t>(value);
}
