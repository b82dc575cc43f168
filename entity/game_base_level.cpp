// Level files: reading a level or section text into actors, heroes, groups,
// sections and cinematics, and loading what belongs to the level (the world
// set, its packages and its two script programs).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/package.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "entity/cinemat.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "platform/gtfo.h"
#include "world/portal.h"

namespace {

// Opens "world\<name>" and reads it whole into memory: the reader's peeks seek
// backwards, which memory does cheaply. False when the file is not there or
// cannot be read; a read that failed on the disc then sets the error, naming
// the file.
bool openWorldText(const char* name, CInStreamMemory& text, bool& readFailed, String& error) {
    CInStreamFile file;
    // Leaves readFailed as it was, so callers start it at false and can then tell a file that did
    // not open from one that broke off while being read. In the first case the message is theirs
    // to write.
    if (!file.open("world", name, eFileModeBinary)) return false;
    const bool ok = loadTextIntoMemory(file, text);
    file.close();
    readFailed = !ok && nameReadFailure(error, file);
    return ok;
}

// The number of a "hero_<N>" tag. False when the tag is no hero tag; a number
// beyond 32 bits is reported as -1, which names no slot.
bool parseHeroTag(const char* tag, int& slot) {
    // The letter case of the prefix does not matter. "hero_1" gives slot 1 and "hero_2b" gives 2,
    // since text after the digits is ignored; "hero_" and "hero_x" are no hero tags.
    if (__qel_strnicmp(tag, "hero_", 5) != 0) return false;
    const char* digits = tag + 5;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise turn a good number into -1.
    errno = 0;
    const long long n = std::strtoll(digits, &end, 10);
    if (end == digits) return false;
    slot = (errno == ERANGE || n < INT32_MIN || n > INT32_MAX) ? -1 : static_cast<int>(n);
    return true;
}

// Ignores case, so tags and block names match however the level text spells them.
bool is(const char* tag, const char* name) {
    return __qel_stricmp(tag, name) == 0;
}

} // namespace

// Which blocks of the level text are open.
struct CGameBase::SLevelReadState {
    // A flag goes up when its block is entered and down in readLevelBlockEnd, and the open flag
    // decides how a property's tag is understood: as a class name, an actor name, a section and so
    // on. The blocks of single actors and cinemats need no flag, because they are read to their
    // end within one call.
    bool actorVersionList = false;
    bool actorList = false;
    bool actors = false;
    bool actorGroups = false;
    bool selectionSets = false;
    bool sectionList = false;
    bool cinematVersionList = false;
    bool cinematList = false;
    bool cinemats = false;
};

// Replaces the current level with the one in the file. Both failure paths leave the level
// unloaded: the one for a file that does not open does it here, the other inside
// loadLevelFromStream.
bool CGameBase::loadLevel(const char* file, String& error) {
    // A reload of the same level skips the unload, so what is reset below must not rely on it.
    if (!reloadingSameLevel) unloadLevel();
    // The level's name comes from its file name; the packages and the level's script program are
    // later looked up by it.
    splitFilename(file, nullptr, nullptr, levelName, nullptr);
    levelName[sizeof(levelName) - 1] = 0;
    // Cleared here and not in loadLevelFromStream, which also runs for each section file and would
    // lose the count.
    sectionCount = 0;
    CInStreamMemory text;
    if (bool readFailed = false; !openWorldText(file, text, readFailed, error)) {
        if (!readFailed) error.printf("Can't open world\\%s", file);
        unloadLevel();
        return false;
    }
    const bool ok = loadLevelFromStream(text, error);
    text.close();
    return ok;
}

// Reads one text from start to end, either the level's own or, called again from
// readLevelProperty, a section's. The loop only peeks at the next item; the handler it picks has
// to consume that item, or the same one would come up again.
bool CGameBase::loadLevelFromStream(CInStream& stream, String& error) {
    nameIndexStale = true;
    CReader reader(stream);
    // Each text starts with its blocks closed, so a section file read in the middle of the level's
    // "section-list" does not inherit that open block.
    SLevelReadState state;
    bool ok = true;
    // Names are read into the reader's tag, which costs no allocation per item.
    CRWTag tag;
    while (ok) {
        DynamicString message;
        const int kind = reader.peek(tag, message);
        // Running out of items is the only way to leave the loop with success.
        if (kind == eRWNothing) {
            error = "";
            break;
        }
        if (kind < 0) {
            error = message;
            ok = false;
        } else if (kind == eRWProperty) {
            ok = readLevelProperty(reader, tag, state, error);
        } else if (kind == eRWBlockStart) {
            ok = readLevelBlockStart(reader, tag, state, error);
        } else {
            ok = readLevelBlockEnd(reader, tag, state, error);
        }
    }
    // A failing section unloads here, and the text that named it fails in turn and unloads once
    // more, so unloadLevel has to bear repeated calls.
    if (!ok) unloadLevel();
    return ok;
}

// Tests the tags with a fixed meaning first, then goes by the open block. This order reserves
// words: an actor or group called "version" or "set-filename" would be taken for the level's own
// property. A tag that nothing claims ends the load.
bool CGameBase::readLevelProperty(CReader& reader, const char* t, SLevelReadState& state, String& error) {
    DynamicString message;
    if (is(t, "version")) {
        int version = 0;
        if (!reader.read_int(t, &version, message)) {
            error.printf("Failed to read level version number. %s", message.c_str());
            return false;
        }
        if (version > kLevelVersion)
            error.printf(
                "Invalid level version number: %d, current version is %d.(You probably have an old .exe)",
                version, kLevelVersion);
        else if (version < kOldestLevelVersion)
            error.printf("This level uses level version %d, which we don't support anymore!.", version);
        else
            std::snprintf(levelDescription, sizeof(levelDescription), "%s", levelName);
        return true;
    }
    if (is(t, "set-filename")) {
        if (reader.read_cstring(t, setFilename, sizeof(setFilename), message)) return true;
        error.printf("Failed to read set-filename. %s", message.c_str());
        return false;
    }
    if (is(t, "Dependencies") || is(t, "Veska-Includes")) {
        // The value is unused, but it must still be consumed to bring the reader to the next item.
        if (reader.skip(message)) return true;
        error.printf(is(t, "Dependencies") ? "Failed to skip dependencies block. %s"
                                           : "Failed to skip veska-includes block. %s",
                     message.c_str());
        return false;
    }
    // Both version lists have the same form, a class name with its version number, and differ only
    // in the registry searched and the wording of the messages.
    if (state.actorVersionList || state.cinematVersionList) {
        const bool actors = state.actorVersionList;
        int version = 0;
        if (!reader.read_int(t, &version, message)) {
            error.printf(actors ? "Failed to read actor version for actor (%s). %s"
                                : "Failed to read event version for actor (%s). %s",
                         t, message.c_str());
            return false;
        }
        CEntityClassTypeRegistry* registry = actors ? gActorClassRegistry : gCinematEventRegistry;
        CEntityClassType* type = registry->findByClassName(t);
        // A class that is not registered is passed over; its number has already been read, so the
        // reader stands at the next item.
        if (!type) return true;
        if (version > type->currentVersion)
            error.printf(
                actors ? "Actor type %s is saved in level in format version %d, but the latest version this "
                         ".EXE supports is %d!"
                       : "Event type %s is saved in level in format version %d, but the latest version this "
                         ".EXE supports is %d!",
                t, version, type->currentVersion);
        else if (type->fileVersionVariable)
            *type->fileVersionVariable = version;
        return true;
    }
    if (state.actorList) {
        const int length = static_cast<int>(std::strlen(t));
        // Refused rather than cut, because the "actors" and "actor-groups" blocks look the actor
        // up by its full name.
        if (length > kMaxLevelNameLength) {
            error.printf("Actor name (%s) is too long: %d characters allowed, %d found", t,
                         kMaxLevelNameLength, length);
            return false;
        }
        char className[64];
        if (!reader.read_cstring(t, className, sizeof(className), message)) {
            error.printf("Failed to read actor-list type for actor %s. %s", t, message.c_str());
            return false;
        }
        char reason[kCreateActorErrorSize];
        CEntity* entity = createActorOfType(className, reason);
        CActor* actor = static_cast<CActor*>(CEntity::cast(entity, CActor::registryEntry.hash));
        // Two failures meet here. Either nothing was created and reason holds the message of
        // createActorOfType, or the class exists but makes no actor; that object is in no list
        // yet, so it must be deleted here.
        if (!actor) {
            if (entity) {
                std::snprintf(reason, sizeof(reason), "%s is no actor class", className);
                delete entity;
            }
            error.printf("Can't create actor of (%s) class type. %s", className, reason);
            return false;
        }
        std::snprintf(actor->name, sizeof(actor->name), "%s", t);
        // Holds the number of sections begun so far: 0 for actors listed before the first section,
        // 1 for those in the first section's file. The matching entry of levelSections is
        // therefore one lower.
        actor->levelSection = sectionCount;
        addActorToList(actor);
        return true;
    }
    if (state.sectionList) {
        char section[kLevelSectionSize];
        if (!reader.read_cstring(t, section, sizeof(section), message)) {
            error.printf("Failed to read section-list for section %s.", t);
            return false;
        }
        // Checked before the name is stored, as the array holds no more. It also ends a chain of
        // sections that name one another, since each of them raises the count.
        if (sectionCount >= kMaxLevelSections) {
            error.printf("Too many level sections (max %d)", kMaxLevelSections);
            return false;
        }
        std::snprintf(levelSections[sectionCount], kLevelSectionSize, "%s", section);
        // Raised before the section's file is read, so that the actors and groups in that file are
        // marked with the new number.
        ++sectionCount;
        // The extra bytes leave room for the extension behind a section name of full length.
        char file[kLevelSectionSize + 8];
        std::snprintf(file, sizeof(file), "%s.sec", section);
        CInStreamMemory text;
        if (bool readFailed = false; !openWorldText(file, text, readFailed, error)) {
            if (!readFailed) error.printf("Can't open section\\%s", file);
            return false;
        }
        // Reads the section with a reader and state of its own while the outer text waits at this
        // property. Once it returns, the outer text can refer to the actors the section added.
        const bool ok = loadLevelFromStream(text, error);
        text.close();
        return ok;
    }
    int heroSlot = 0;
    // Hero entries are known by their tag alone, since "list-of-heros" keeps no flag. The test
    // comes before the one for groups, so a group cannot be called "hero_1"; an actor can, as
    // "actor-list" is handled earlier.
    if (parseHeroTag(t, heroSlot)) {
        CEntityHandle<CActor> hero;
        if (!reader.read_HActor(t, &hero, message)) {
            error.printf("Failed to read hero's tag (%s). %s", t, message.c_str());
            return false;
        }
        // Other slots, among them the -1 of an oversized number, are read and dropped without
        // failing the load.
        if (heroSlot == 0 || heroSlot == 1) setHero(hero.ptr(), heroSlot);
        return true;
    }
    if (state.actorGroups) {
        if (std::strlen(t) > static_cast<size_t>(kMaxLevelNameLength)) {
            error.printf("Actor group name length is too long. %d characters allowed.", kMaxLevelNameLength);
            return false;
        }
        // The group joins the list before its members are read. If reading then fails,
        // loadLevelFromStream unloads the level, so nothing is taken back here.
        CActorGroup* group = actorGroups.add();
        group->setName(t);
        group->levelSection = sectionCount;
        // The value is a text of its own with one actor name per line; endProperty must follow to
        // return the reader to the level text.
        CInStream* members = reader.beginProperty(message);
        if (!members) {
            error.printf("Failed to read actor group (%s). %s", t, message.c_str());
            return false;
        }
        while (!members->eof()) {
            char line[32];
            if (members->getLine(line, sizeof(line)) < 0) break;
            // Finds only actors that already exist, so "actor-list", or the section holding the
            // actor, has to come before the groups.
            CActor* actor = findActorByName(line);
            if (!actor) {
                error.printf("Error in group '%s'. No such actor '%s'", t, line);
                break;
            }
            group->add(actor);
        }
        if (!reader.endProperty(message)) {
            error.printf("Failed to read actor group (%s). %s", t, message.c_str());
            return false;
        }
        return true;
    }
    if (state.selectionSets) {
        if (reader.skip(message)) return true;
        error.printf("Failed to skip selection sets block. %s", message.c_str());
        return false;
    }
    if (state.cinematList) {
        char name[CCinemat::kNameSize];
        // The value is read only when the tag is right, so on a wrong tag the message is empty and
        // the text below names the expected tag instead.
        const bool named = is(t, "cinemat") && reader.read_cstring(t, name, sizeof(name), message);
        if (!named) {
            error.printf("Failed reading cinemats list. %s",
                         is(t, "cinemat") ? message.c_str() : "Expected the tag cinemat");
            return false;
        }
        CCinemat* cinemat = createCinemat(error);
        if (!cinemat) return false;
        // The "cinemats" block later finds the cinemat by this name to fill in its contents.
        std::snprintf(cinemat->name, sizeof(cinemat->name), "%s", name);
        return true;
    }
    if (state.cinemats) {
        if (reader.skip(message)) return true;
        error.printf("Failed to skip cinemats block. %s", message.c_str());
        return false;
    }
    error.printf("Unrecognized property-tag (%s)", t);
    return false;
}

// Enters a block and, for most, just raises its flag, leaving the contents to later calls. A
// single actor or cinemat is instead read here through to its end. A block that is already open is
// not matched again by its own name.
bool CGameBase::readLevelBlockStart(CReader& reader, const char* t, SLevelReadState& state, String& error) {
    DynamicString message;
    const auto open = [&](bool& flag) {
        if (reader.beginBlock(t, message)) {
            // Set only once the reader has really entered the block, so the flags stay in step
            // with it.
            flag = true;
            return true;
        }
        error.printf("Failed to start block (%s). %s", t, message.c_str());
        return false;
    };
    if (!state.actorVersionList && is(t, "actor-version-list")) {
        const bool ok = open(state.actorVersionList);
        // Runs as the list opens, before any of its numbers are stored: a type that the list
        // leaves out keeps the version this call gives it.
        gActorClassRegistry->goOriginalFileVersions();
        return ok;
    }
    if (!state.actorList && is(t, "actor-list")) return open(state.actorList);
    if (!state.actors && is(t, "actors")) return open(state.actors);
    // Inside "actors" a block's tag is an actor's name, except for the block names tested above,
    // which win.
    if (state.actors) {
        // Stands in for a state flag, which is not needed because the whole block is consumed
        // before this function returns.
        bool entered = false;
        if (!open(entered)) return false;
        // The actor was created, still without its data, from "actor-list", which must therefore
        // come first.
        CActor* actor = findActorByName(t);
        if (!actor) {
            error.printf("Failed to find actor by name (%s)", t);
            return false;
        }
        if (!actor->readText(reader, message)) {
            error.printf("Failed to read actor (%s). %s", actor->name, message.c_str());
            return false;
        }
        // readText has to stop exactly at the end of the actor's block; anything it leaves over
        // makes this fail.
        if (!reader.endBlock(message)) {
            error.printf("Failed at end block (%s). %s", t, message.c_str());
            return false;
        }
        return true;
    }
    if (is(t, "list-of-heros")) {
        // The result is thrown away: the hero tags are recognised without knowing that the block
        // is open.
        bool entered = false;
        return open(entered);
    }
    if (!state.actorGroups && is(t, "actor-groups")) return open(state.actorGroups);
    if (!state.selectionSets && is(t, "selection-sets-for-editor-only")) return open(state.selectionSets);
    if (!state.sectionList && is(t, "section-list")) return open(state.sectionList);
    if (!state.cinematVersionList && is(t, "cinemat-version-list")) {
        const bool ok = open(state.cinematVersionList);
        gCinematEventRegistry->goOriginalFileVersions();
        return ok;
    }
    if (!state.cinematList && is(t, "cinemat-list")) return open(state.cinematList);
    if (!state.cinemats && is(t, "cinemats")) return open(state.cinemats);
    if (state.cinemats) {
        bool entered = false;
        if (!open(entered)) return false;
        // As with actors, "cinemat-list" must already have created the cinemat.
        const int index = findCinematByName(t);
        if (index < 0) {
            error.printf("Failed to find cinemat by name (%s)", t);
            return false;
        }
        if (!cinematList[index]->readText(reader, message)) {
            error.printf("Failed to read cinemat (%s). %s", t, message.c_str());
            return false;
        }
        if (!reader.endBlock(message)) {
            error.printf("Failed at end block (%s). %s", t, message.c_str());
            return false;
        }
        return true;
    }
    error.printf("Unrecognized block-start tag (%s)", t);
    return false;
}

bool CGameBase::readLevelBlockEnd(CReader& reader, const char* t, SLevelReadState& state, String& error) {
    bool heroes = false; // "list-of-heros" has no flag: its end always closes
    // Runs parallel to names: entry i of one belongs to entry i of the other, so a new block has
    // to be added to both at the same place.
    bool* const flags[] = {
        &state.actorVersionList,   &state.actorList,   &state.actors,        &heroes,
        &state.actorGroups,        &state.sectionList, &state.selectionSets, &state.cinemats,
        &state.cinematVersionList, &state.cinematList};
    static const char* const names[] = {"actor-version-list",
                                        "actor-list",
                                        "actors",
                                        "list-of-heros",
                                        "actor-groups",
                                        "section-list",
                                        "selection-sets-for-editor-only",
                                        "cinemats",
                                        "cinemat-version-list",
                                        "cinemat-list"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        // An end tag counts only while its block is open; otherwise the search goes on and
        // finishes with the error below.
        if (!is(t, names[i]) || (flags[i] != &heroes && !*flags[i])) continue;
        DynamicString message;
        if (!reader.endBlock(message)) {
            error.printf("Failed to end block (%s). %s", t, message.c_str());
            return false;
        }
        *flags[i] = false;
        return true;
    }
    error.printf("Unrecognized block-end tag (%s)", t);
    return false;
}

// --- what belongs to a level --------------------------------------------------------------

void CGameBase::loadLevelPackages() {
    // One buffer serves the four names in turn, so each package is loaded before the next name is
    // built. The common packages go ahead of the level's.
    char name[kFilePathSize];
    getPackageName("common", name);
    loadPackage(name);
    getLocalizedPackageName("common", name);
    loadPackage(name);
    getLocalizedPackageName(levelName, name);
    loadPackage(name);
    getPackageName(levelName, name);
    loadPackage(name);
}

// The global program has to come first because createProgram makes it the parent of the level's.
// For a level itself called "global" the second call finds the program present and succeeds at
// once.
bool CGameBase::loadLevelScript(String& error) {
    DynamicString reason;
    if (!loadScript("global", reason)) {
        error.printf("Can't load global script.  %s", reason.c_str());
        return false;
    }
    if (!loadScript(levelName, reason)) {
        error.printf("Can't load script '%s'.  %s", levelName, reason.c_str());
        return false;
    }
    return true;
}

bool CGameBase::loadScript(const char* name, String& error) {
    // A program that is already there is kept as it is, so calling this again costs nothing.
    if (VeskaVirtualMachine::findProgramByName(name) >= 0) return true;
    CBusySection busy;
    VeskaProgram* program = createProgram(name, error);
    if (!program) return false;
    // The level's objects are exported before the program loads, so that its text can refer to
    // them by name.
    if (!exportGlobalsForScript(program, error, false)) return false;
    return program->load(error);
}

VeskaProgram* CGameBase::createProgram(const char* name, String& error) {
    // Makes way for the new program, as programs are found by their name.
    VeskaVirtualMachine::unloadProgramByName(name);
    // A level named "global" would be its own parent, which the VM refuses.
    const char* parent = __qel_stricmp(name, levelName) == 0 ? "global" : nullptr;
    return VeskaVirtualMachine::createProgram(name, parent, error);
}

bool CGameBase::exportGlobalsForScript(VeskaProgram* program, String& error, bool) {
    CBusySection busy;
    if (!program->loadDialogDatabase(error)) return false;
    // The dialog database is loaded for either program, but the objects of the level are declared
    // only for the level's own, so this is the end for "global".
    if (__qel_stricmp(program->name, levelName) != 0) return true;
    char declaration[256];
    char refusal[VeskaVirtualMachine::kErrorBufferSize];
    // Builds a declaration from type and name, such as "CRoom hall", and binds it to the object's
    // address. The first one refused ends the export and with it the loading of the script.
    const auto declare = [&](const char* type, const char* name, void* object) {
        const int n = std::snprintf(declaration, sizeof(declaration), "%s %s", type, name);
        // snprintf returns the length it would have needed, so a declaration that was cut shows up
        // here instead of being exported under a shortened name.
        if (n < 0 || n >= static_cast<int>(sizeof(declaration))) {
            error.printf("Declaration too long: %s %s", type, name);
            return false;
        }
        // Emptied each time so that a refusal without a message does not report leftover text.
        refusal[0] = 0;
        if (VeskaVirtualMachine::exportGlobalVariable(declaration, object, program, refusal)) return true;
        error = refusal;
        return false;
    };
    for (CActor* a = actorListHead; a; a = a->nextActor)
        if (!declare(a->getClassName(), a->name, a)) return false;
    // The set's named objects, so that the script names them directly.
    if (gPortalSet && gPortalSet->getSetName()[0]) {
        // From here on addresses of array elements are handed out, so rooms, lights, breakers and
        // groups must stay where they are while the program can use them.
        CPortalSet& set = *gPortalSet;
        for (int i = 0; i < set.rooms.count; ++i)
            if (!declare("CRoom", set.rooms[i].name, &set.rooms[i])) return false;
        for (int i = 0; i < set.lights.count; ++i)
            if (!declare("CPortalLight", set.lights[i].info.name, &set.lights[i])) return false;
        for (int i = 0; i < set.breakers.count; ++i) {
            char name[CBreaker::kNameSize + 1];
            // The precision bounds the read, so a name that fills its field without a terminating
            // zero is still copied correctly; the extra byte of the buffer takes the zero.
            std::snprintf(name, sizeof(name), "%.*s", CBreaker::kNameSize, set.breakers[i].name);
            if (!declare("CBreaker", name, &set.breakers[i])) return false;
        }
    }
    for (int i = 0; i < actorGroups.count; ++i) {
        char name[CActorGroup::kNameSize + 1];
        std::snprintf(name, sizeof(name), "%.*s", CActorGroup::kNameSize, actorGroups[i].name);
        if (!declare("CActorGroup", name, &actorGroups[i])) return false;
    }
    return true;
}
