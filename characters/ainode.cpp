// AI nodes: the class and its properties, who may use a node, the animation
// list, the events of a use, the rest after it and the context text shown to
// heroes nearby.

#include "characters/ainode.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "animation/skeleton.h"
#include "characters/character.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/textdb.h"
#include "entity/veska.h"
#include "ui/overlay.h"

namespace {

void* createAINode() {
    return new CAINode;
}

// How near a hero must come to see a node, and to be handed its context text.
constexpr float kProximitySq = 243.0f;
// These limits are squared, to be compared with distanceSqTo() without a root: 81 is a distance of
// 9, the 243 above is about 15.6 and the 16 below is 4.
constexpr float kContextTextSq = 81.0f;
// Another character this near a node keeps it from being used.
constexpr float kOccupiedSq = 16.0f;
// The longest pattern one element of a name filter may hold; longer elements
// match nothing.
constexpr int kMaxPatternLength = 63;

// Shared by writeText() and readBlockText(); changing it would leave animation lists in already
// saved levels unrecognised here.
const char* const kAnimationListBlock = "Animation_list";

// Turns a null string into an empty one, so callers can read the first character or pass the
// result to string functions without a check.
const char* text(const DynamicString& s) {
    return s.c_str() ? s.c_str() : "";
}

} // namespace

int CAINode::fileVersion = 11;
CEntityClassType CAINode::registryEntry("CAINode", createAINode, &CAINode::fileVersion, 11,
                                        &CActor::registryEntry, sizeof(CAINode));

// The number after each signature equals the size in bytes of the argument block passed when the
// event is called: two 32-bit words make 8, and the string adds 4 more. Signature, number and
// block must change together.
CAINode::CAINode()
    : arrivalEvent("void <actor>_onArrival(@CAINode aiNode, @CCharacter triggerActor)", 8),
      completionEvent("void <actor>_onCompletion(@CAINode aiNode, @CCharacter triggerActor)", 8),
      enRouteEvent("void <actor>_enRoute(@CAINode aiNode, @CCharacter triggerActor)", 8),
      animationSignalEvent(
          "void <actor>_animationSignal(@CAINode aiNode, @CCharacter triggerActor, String text)", 12) {
    allowedClasses = "CCharacter";
    filterBaseName = "*";
    // An entry of -1 stands for no animation.
    for (int32_t& a : aniList) a = -1;
}

// Each property ties a text name to a member by its offset and size, so a member whose type
// changes needs its entry here changed as well. The text name can differ from the member, as with
// "type" and nodeFlags.
void CAINode::initClass(CEntityClassTypeRegistry* registry) {
    using P = CEntityProperty;
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(P::eDataTypeFloat, "Idle time", "idleTime", ENTITY_MEMBER_OFFSET(CAINode, idleTime), true, 4);
    t.add(P::eDataTypeString, "Allowed classes", "allowedClasses",
          ENTITY_MEMBER_OFFSET(CAINode, allowedClasses), true, sizeof(DynamicString));
    t.add(P::eDataTypeString, "Actor name wildcard", "filterBaseName",
          ENTITY_MEMBER_OFFSET(CAINode, filterBaseName), true, sizeof(DynamicString));
    t.add(P::eDataTypeInt, "Hero can use me", "heroCanUseMeFlag",
          ENTITY_MEMBER_OFFSET(CAINode, heroCanUseMeFlag), true, 4);
    t.add(P::eDataTypeString, "Context text display", "contextDisplayTag",
          ENTITY_MEMBER_OFFSET(CAINode, contextDisplayTag), true, sizeof(DynamicString));
    t.add(P::eDataTypeEventCommand, "Arrival Event", "arrivalEvent",
          ENTITY_MEMBER_OFFSET(CAINode, arrivalEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeEventCommand, "Completion Event", "completionEvent",
          ENTITY_MEMBER_OFFSET(CAINode, completionEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeEventCommand, "En Route Event", "enRouteEvent",
          ENTITY_MEMBER_OFFSET(CAINode, enRouteEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeEventCommand, "Animation Signal Event", "animationSignalEvent",
          ENTITY_MEMBER_OFFSET(CAINode, animationSignalEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeUnsigned, "Type flags", "type", ENTITY_MEMBER_OFFSET(CAINode, nodeFlags), true,
          sizeof(uint32_t));
    t.add(P::eDataTypeBool, "Must Pass this", "m_bMustPass", ENTITY_MEMBER_OFFSET(CAINode, m_bMustPass), true,
          sizeof(bool));
    VeskaVirtualMachine::exportClass("CAINode", "CActor", -1);
}

// --- level text ----------------------------------------------------------------------------

bool CAINode::writeText(CWriter& writer, String& error) {
    if (!CActor::writeText(writer, error)) return false;
    // The values go out in a fixed order, the count and then the names slot by slot, which
    // readBlockText() follows exactly.
    if (!writer.beginBlock(kAnimationListBlock, error)) return false;
    if (!writer.write_int("numAnis", &numAnis, error)) return false;
    for (int slot = 0; slot < kAniSlots; ++slot) {
        for (int n = 0; n < kNamesPerSlot; ++n) {
            char tag[32];
            // Slot 2, name 1 gives "animationNames_2_1". The reader builds the same tags, so both
            // formats must stay alike.
            std::snprintf(tag, sizeof tag, "animationNames_%d_%d", slot, n);
            if (!writer.write_String(tag, &animationNames[slot][n], error)) return false;
        }
    }
    return writer.endBlock(error);
}

// Takes only the animation list, matched without regard to case; a null tag or another block goes
// to the base class.
bool CAINode::readBlockText(const char* tag, CReader& reader, String& error) {
    if (!tag || __qel_stricmp(tag, kAnimationListBlock) != 0)
        return CActor::readBlockText(tag, reader, error);
    if (!reader.beginBlock(nullptr, error)) return false;
    // The block fails at the first value that is missing.
    if (!reader.read_int("numAnis", &numAnis, error)) return false;
    for (int slot = 0; slot < kAniSlots; ++slot) {
        for (int n = 0; n < kNamesPerSlot; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "animationNames_%d_%d", slot, n);
            if (!reader.read_String(name, &animationNames[slot][n], error)) return false;
        }
    }
    return reader.endBlock(error);
}

// --- set-up and the frame -----------------------------------------------------------------------

bool CAINode::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    actorFlags &= ~(1u | 4u);
    CBoundingBox3D box;
    // A node that must be passed gets a wide, shallow box, 40 across, 6 high and 4 deep, in place
    // of the one-unit cube of an ordinary node.
    if (m_bMustPass) {
        box.min = CVector(-20.0f, 0.0f, -2.0f);
        box.max = CVector(20.0f, 6.0f, 2.0f);
    } else {
        box.min = CVector(-0.5f, 0.0f, -0.5f);
        box.max = CVector(0.5f, 1.0f, 0.5f);
    }
    setBoundingBox(box);
    // A bad event fails the whole set-up, while an unknown context tag further down only adds a
    // warning and leaves the node without text.
    for (CEventCommand* e : {&arrivalEvent, &completionEvent, &enRouteEvent, &animationSignalEvent})
        if (!e->setup(error)) return false;
    // Cleared first, so running the set-up again cannot keep an entry from an earlier tag.
    contextEntry = nullptr;
    if (text(contextDisplayTag)[0]) {
        contextEntry = VeskaVirtualMachine::findDialogEntryByTag(text(contextDisplayTag));
        if (!contextEntry) {
            FastStringf warning("%s - Undefined context display tag '%s'", getName(),
                                text(contextDisplayTag));
            warnings.add(warning.c_str());
        }
    }
    return true;
}

// A resting node counts down to free: with an idleTime of 2 and steps of 0.5 it is free on the
// fourth call. The proximity check comes after this, so a node freed in this call can already show
// its text.
void CAINode::process(float dt) {
    CActor::process(dt);
    if (status == eAINodeResting) {
        restCountdown -= dt;
        if (restCountdown <= 0.0f) {
            restCountdown = 0.0f;
            status = eAINodeFree;
        }
    }
    if (heroCanUseMeFlag) processProximity();
}

// The 2 units forward are rotated with the node, but the 4 units of height are added afterwards
// and stay along the world's vertical axis.
CVector CAINode::getLookAtPoint() {
    return pos.get() + b2i(CVector(0.0f, 0.0f, 2.0f)) + CVector(0.0f, 4.0f, 0.0f);
}

// Looks for heroes who could use the node now and shows its text to those within 9 units. Since
// isAvailable() is asked first, a reserved or resting node, or one with another character on it,
// shows nothing.
void CAINode::processProximity() {
    if (!gGameBase || !gGameBase->characterList || !gOverlay) return;
    const int count = gGameBase->characterCount < CCharacter::kMaxProcessedCharacters
                          ? gGameBase->characterCount
                          : CCharacter::kMaxProcessedCharacters;
    for (int i = 0; i < count; ++i) {
        CActor* a = gGameBase->characterList[i];
        // A null entry marks the end of the list, even when the count says there is more.
        if (!a) break;
        if (!gGameBase->isHero(a)) continue;
        const CCharacter* hero = static_cast<const CCharacter*>(a);
        if (!isAvailable(hero)) continue;
        const float dSq = hero->pos.get().distanceSqTo(pos.get());
        if (dSq > kProximitySq) continue;
        if (dSq <= kContextTextSq && contextEntry)
            gOverlay->displayMessage(eHudMessageContext, contextEntry->text.c_str(), -1.0f);
    }
}

// --- who may use the node --------------------------------------------------------------------------

bool CAINode::nameMatchesFilter(const char* filter, const char* name) {
    // Tries the cheap "*" case, then the filter as a single pattern, then its comma-separated
    // elements. With "guard,cook" and the name "cook", the whole filter and "guard" fail and the
    // last element matches. Spaces around commas are not trimmed and become part of the pattern.
    if (!filter || !name) return false;
    if (std::strcmp(filter, "*") == 0) return true;
    if (simplePatternMatch(filter, name, false)) return true;
    // Each element of a comma-separated list, each copied into a bounded piece.
    const char* p = filter;
    while (true) {
        const char* end = std::strchr(p, ',');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // At most 63 characters are copied, which leaves room for the terminator in the 64-byte
        // piece. A longer element is skipped and the search goes on with the next.
        if (length <= static_cast<size_t>(kMaxPatternLength)) {
            char piece[kMaxPatternLength + 1];
            std::memcpy(piece, p, length);
            piece[length] = '\0';
            if (simplePatternMatch(piece, name, false)) return true;
        }
        // No further comma means this was the last element, so nothing matched.
        if (!end) return false;
        p = end + 1;
    }
}

// A node must be free, accept the character and have nobody else standing on it. A hero on a node
// open to heroes skips the class and name filters, but not the other two tests.
bool CAINode::isAvailable(const CCharacter* character) const {
    if (!character || status != eAINodeFree) return false;
    const bool heroPass = heroCanUseMeFlag && gGameBase && gGameBase->isHero(character);
    if (!heroPass) {
        const char* classes = text(allowedClasses);
        const bool classOk = __qel_stricmp(classes, "*") == 0 || character->isOfType(classes);
        if (!classOk || !nameMatchesFilter(text(filterBaseName), character->getName())) return false;
    }
    // Another character standing on the node keeps it.
    if (gGameBase && gGameBase->characterList) {
        const int count = gGameBase->characterCount < CCharacter::kMaxProcessedCharacters
                              ? gGameBase->characterCount
                              : CCharacter::kMaxProcessedCharacters;
        for (int i = 0; i < count; ++i) {
            const CActor* other = gGameBase->characterList[i];
            if (!other) break;
            // The character asking is left out, or one already standing at the node would block
            // itself.
            if (other == character) continue;
            // The limit is inclusive: another character exactly 4 units away still keeps the node.
            if (other->pos.get().distanceSqTo(pos.get()) <= kOccupiedSq) return false;
        }
    }
    return true;
}

// --- a use -------------------------------------------------------------------------------------------

bool CAINode::setStatus(EAINodeStatus newStatus, CCharacter* character) {
    // Entering a state also prepares it: resting starts the countdown from idleTime, and reserving
    // builds a fresh animation list for the character. Assigning status directly would skip both.
    status = newStatus;
    if (newStatus == eAINodeResting) restCountdown = idleTime;
    if (newStatus == eAINodeReserved) buildAniList(character);
    return true;
}

// After a completed use the node rests for idleTime; otherwise it is free at once. No event is
// raised here, as that is left to completionNotify(). The null character does no harm, because
// neither state builds a list.
void CAINode::release(bool withCompletion) {
    setStatus(withCompletion ? eAINodeResting : eAINodeFree, nullptr);
}

// The node is reserved before the event is called, so a handler already finds it taken and its
// animation list built.
void CAINode::enRouteNotify(CCharacter* character) {
    setStatus(eAINodeReserved, character);
    callEventCommandPassingThisAndTriggerActor(enRouteEvent, character);
}

// Raises the event only and leaves the status as enRouteNotify() set it.
void CAINode::arrivalNotify(CCharacter* character) {
    callEventCommandPassingThisAndTriggerActor(arrivalEvent, character);
}

// Leaves the node's status alone; release() is what starts the rest.
void CAINode::completionNotify(CCharacter* character) {
    callEventCommandPassingThisAndTriggerActor(completionEvent, character);
}

void CAINode::animationSignalNotify(CCharacter* character, char* signalText) {
    if (animationSignalEvent.isEmpty() || !signalText) return;
    // (@CAINode, @CCharacter, String): three 32-bit words, the string object
    // in the third.
    static_assert(sizeof(String) == 4);
    // Two 4-byte addresses and the 4-byte string object fill the 12 bytes exactly, in the order of
    // the event's signature. The static_assert above guards that layout.
    alignas(4) uint8_t block[12];
    const uint32_t words[2] = {toAddr32(this), toAddr32(character)};
    std::memcpy(block, words, 8);
    String* s = new (block + 8) FastString;
    *s = signalText;
    animationSignalEvent.call(block, 12, nullptr);
    // The string was built in place inside the block, so nothing destroys it automatically. It
    // must outlive the call and then be destroyed by hand.
    s->~String();
}

// Returns false without calling anything when no event is set. Otherwise it passes the node and
// the character as two 32-bit addresses, 8 bytes in all, matching the signatures set in the
// constructor.
bool CAINode::callEventCommandPassingThisAndTriggerActor(const CEventCommand& command,
                                                         CCharacter* character) {
    if (command.isEmpty()) return false;
    uint32_t block[2] = {toAddr32(this), toAddr32(character)};
    return command.call(block, 8, nullptr);
}

// Hands out the list in turn and wraps from the last slot to the first. Slots left unfilled are
// handed out too, so a caller has to expect -1.
int CAINode::getNextAni() {
    const int animation = aniList[aniCursor];
    aniCursor = (aniCursor + 1) % kAniSlots;
    return animation;
}

void CAINode::buildAniList(CCharacter* character) {
    // Everything is reset first because the loop below can stop at different slots; those it does
    // not reach keep -1.
    for (int32_t& a : aniList) a = -1;
    aniCursor = 0;
    if (!character) return;
    CDeformableModelInstance* model = character->getDFMInstancePtr();
    CSkeleton* skeleton = model && model->hasSkeleton() ? model->getSkeletonPtr() : nullptr;
    for (int slot = 0; slot < kAniSlots; ++slot) {
        const float u = static_cast<float>(inlineRand()) * (1.0f / 2147483648.0f);
        // The later the slot, the likelier the list ends there. Slot 0 always passes, since u is
        // not below 0; with evenly spread draws, slot 1 stops the list 1 time in 7 and slot 2 does
        // so 2 times in 7, so about 61 percent of lists get past both (6/7 * 5/7).
        if (u < static_cast<float>(slot) / 7.0f) return;
        int n = 0;
        for (const DynamicString& name : animationNames[slot])
            if (text(name)[0]) ++n;
        // A slot without names ends the list, even if later slots have some.
        if (n == 0) return;
        const char* picked = text(animationNames[slot][iRand(0, n - 1)]);
        char ignored[256];
        // Names are resolved against this character's own skeleton, which is why the list is built
        // anew for each reservation. Without a skeleton the slot holds -1.
        aniList[slot] = skeleton && picked[0] ? skeleton->findAnimationByName(picked, ignored) : -1;
    }
}
