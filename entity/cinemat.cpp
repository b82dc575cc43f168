// Cinematics: reading a cinematic's event list, begin and end, the event classes.

#include "entity/cinemat.h"

#include <algorithm>
#include <cstring>

#include "core/qestring.h"
#include "core/reader_writer.h"
#include "core/strutil.h"

// Builds a cinematic's event list from text and registers the event classes it can contain.
// readText() peeks at each tag, takes settings from the "properties" block and treats other blocks
// as events, whose tag is the class name looked up in gCinematEventRegistry. initClass() must
// therefore have run before a level is read. The numEvents property sizes the array that the event
// blocks then fill in file order, after which the list is sorted by start time. The cinematic owns
// its events and deletes them on destruction or when numEvents is read again.
int CCinematEventBase::fileVersion = 1;
// The base class has a pure virtual execute(), so its entry has no create function; it serves as
// the parent for type checks.
CEntityClassType CCinematEventBase::registryEntry("CCinematEventBase", nullptr,
                                                  &CCinematEventBase::fileVersion, 1, &CEntity::registryEntry,
                                                  sizeof(CCinematEventBase));
int CCinematEventScript::fileVersion = 1;
CEntityClassType CCinematEventScript::registryEntry("CCinematEventScript", &CCinematEventScript::CreateFunc,
                                                    &CCinematEventScript::fileVersion, 1,
                                                    &CCinematEventBase::registryEntry,
                                                    sizeof(CCinematEventScript));

CEntityClassTypeRegistry theCinematEventRegistry(10);
CEntityClassTypeRegistry* gCinematEventRegistry = &theCinematEventRegistry;

void CCinematEventScript::initClass() {
    if (theCinematEventRegistry.findByClassName("CCinematEventScript")) return;
    // The parent class is registered before the class derived from it. The lookup above makes
    // repeated calls harmless.
    CCinematEventBase::registryEntry.registerWithParent(&theCinematEventRegistry);
    registryEntry.registerWithParent(&theCinematEventRegistry);
}

void CCinematEventScript::copyMe(const CCinematEventBase& other) {
    CCinematEventBase::copyMe(other);
    // The cast is valid only when the other event is of this class, so the type is checked first.
    // Any other kind of event passes on just the base part.
    if (other.isOfTypeHash(registryEntry.hash))
        command = static_cast<const CCinematEventScript&>(other).command;
}

int CCinematEventScript::execute() {
    // What the subroutine gives back is not used; the result is the same fixed value that the base
    // process() returns.
    command.call(nullptr, 0, nullptr);
    return 3;
}

CCinemat::CCinemat() : events(0, 0, 0x7FFFFFFF) {}

CCinemat::~CCinemat() {
    deleteEvents();
}

void CCinemat::deleteEvents() {
    // Slots may still be null when reading stopped half-way, and deleting null does nothing.
    for (int i = 0; i < events.count; ++i) delete events[i];
    events.n(0);
}

namespace {

// More events than any level holds: a larger count is a corrupt file, refused
// before the array is sized for it.
constexpr int kMaxEvents = 65536;

} // namespace

// Every pass must consume the tag it peeked or leave the loop, otherwise the same tag would come
// up for ever. The name must be set beforehand, because the closing tag is compared with it.
bool CCinemat::readText(CReader& reader, String& error) {
    bool inProperties = false;
    int nextEvent = 0;
    bool ok = true;
    for (;;) {
        CRWTag tag;
        const int kind = reader.peek(tag, error);
        if (kind == eRWNothing) {
            // Running out of input ends the list without being an error in itself, so the reader's
            // message is dropped. The event count is still checked below.
            error = "";
            break;
        }
        if (kind < 0) {
            ok = false;
            break;
        }
        if (kind == eRWProperty) {
            if (!inProperties) {
                error = "Unknown Cinemat Property";
                ok = false;
                break;
            }
            const char* t = tag.c_str();
            if (__qel_stricmp(t, "previewSetupSubroutine") == 0) {
                // This property is accepted but its value is read past and not kept.
                ok = reader.skip(error);
            } else if (__qel_stricmp(t, "skipSubroutine") == 0) {
                ok = reader.read_cstring(t, skipSubroutine, sizeof(skipSubroutine), error);
            } else if (__qel_stricmp(t, "autoComputeDurationBasedOnLastEvent") == 0) {
                // Read only to move past it: the duration is whatever the duration property says,
                // not one computed from the events.
                bool unused = false;
                ok = reader.read_bool(t, &unused, error);
            } else if (__qel_stricmp(t, "duration") == 0) {
                ok = reader.read_float(t, &duration, error);
            } else if (__qel_stricmp(t, "numEvents") == 0) {
                int n = 0;
                ok = reader.read_int(t, &n, error);
                if (ok && (n < 0 || n > kMaxEvents)) {
                    error.printf("Invalid numEvents %d", n);
                    ok = false;
                }
                if (ok) {
                    // A repeated numEvents starts over, so events from the earlier list are freed
                    // before the array is resized.
                    deleteEvents();
                    nextEvent = 0;
                    events.n(n);
                    // Null slots let deleteEvents() run at any point, even if the file fails
                    // before all events are created.
                    for (int i = 0; i < n; ++i) events[i] = nullptr;
                }
            } else {
                error = "Unknown Cinemat Property";
                ok = false;
            }
            if (!ok) break;
        } else if (kind == eRWBlockStart) {
            if (__qel_stricmp(tag.c_str(), "properties") == 0) {
                DynamicString message;
                if (!reader.beginBlock(tag.c_str(), message)) {
                    error.printf("Failed to start block (%s). %s", tag.c_str(), message.c_str());
                    ok = false;
                    break;
                }
                inProperties = true;
                continue;
            }
            const int length = static_cast<int>(std::strlen(tag.c_str()));
            // A name of 32 characters passes and one of 33 is refused.
            if (length > kMaxEventClassNameLength) {
                FastString soFar(error.c_str());
                error.printf("Event class name length (%s) too long expected %d found %d characters. %s",
                             tag.c_str(), kMaxEventClassNameLength, length, soFar.c_str());
                ok = false;
                break;
            }
            DynamicString message;
            if (!reader.beginBlock(tag.c_str(), message)) {
                error.printf("Failed to start block (%s). %s", tag.c_str(), message.c_str());
                ok = false;
                break;
            }
            // Tested before the event is created, so there is nothing to free on failure. It also
            // catches event blocks that come before numEvents, when the count is still 0.
            if (nextEvent >= events.count) {
                error.printf("Cinemat (%s) has more event blocks than numEvents (%d)", name, events.count);
                ok = false;
                break;
            }
            CEntity* entity = gCinematEventRegistry->createByClassName(tag.c_str(), error);
            if (!entity) {
                ok = false;
                break;
            }
            CCinematEventBase* event =
                static_cast<CCinematEventBase*>(CEntity::cast(entity, CCinematEventBase::registryEntry.hash));
            if (!event) {
                error.printf("Class (%s) is no cinemat event", tag.c_str());
                // The object is not yet in the list, so it has to be deleted here or nobody would
                // own it.
                delete entity;
                ok = false;
                break;
            }
            // Stored before its body is read, so that the list owns the event even when reading it
            // fails.
            events[nextEvent++] = event;
            if (!event->readText(reader, error)) {
                ok = false;
                break;
            }
            if (!reader.endBlock(message)) {
                error.printf("Failed at end block (%s). %s", tag.c_str(), message.c_str());
                ok = false;
                break;
            }
        } else { // a block end
            if (inProperties && __qel_stricmp(tag.c_str(), "properties") == 0) {
                DynamicString message;
                if (!reader.endBlock(message)) {
                    error.printf("Failed to end block (%s). %s", tag.c_str(), message.c_str());
                    ok = false;
                    break;
                }
                inProperties = false;
                continue;
            }
            // The cinematic's own end tag was only peeked, so it stays in the reader for the
            // caller to consume.
            if (__qel_stricmp(tag.c_str(), name) == 0) break;
            // Anything else would be peeked again for ever.
            error.printf("Unexpected block end (%s) in cinemat (%s)", tag.c_str(), name);
            ok = false;
            break;
        }
    }
    // Fewer blocks than numEvents would leave null slots at the end, which the sort below would
    // dereference.
    if (ok && nextEvent != events.count) {
        error.printf("Cinemat (%s) has %d event blocks but numEvents is %d", name, nextEvent, events.count);
        ok = false;
    }
    if (!ok) return false;
    if (events.count > 1)
        std::stable_sort(&events[0], &events[0] + events.count,
                         [](const CCinematEventBase* a, const CCinematEventBase* b) {
                             return a->startTime < b->startTime;
                         });
    return true;
}

bool CCinemat::begin(String&) {
    time = 0.0f;
    std::memset(playState, 0, sizeof(playState));
    return true;
}

bool CCinemat::end(String&) {
    return true;
}

int CCinemat::getMemoryUsage() const {
    int last = 0;
    for (int i = 0; i < events.count; ++i) last = events[i]->getMemorySizeInBytes();
    return last;
}
