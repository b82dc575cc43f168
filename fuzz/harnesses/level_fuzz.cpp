// Fuzz harness body and seeds of the level reader.

#include "fuzz/harnesses/level_fuzz.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "actors/campath.h"
#include "actors/litebulb.h"
#include "actors/sign.h"
#include "actors/spinner.h"
#include "core/qestream_memory.h"
#include "characters/character.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/cinemat.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/level_writers.h"

namespace testsupport {

namespace {

// How far a level's set-up places an actor from where the level puts it or its
// carrier (a rod in the hand, the angler on his seat), with room to spare.
constexpr float kSetUpReach = 100.0f;

// A placeable actor class with nothing of its own.
class CFuzzActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CFuzzActor; }
    static CEntityClassType registryEntry;
};
// The parent entry is CActor's, so that class has to be registered before this one.
CEntityClassType CFuzzActor::registryEntry("CFuzzActor", &CFuzzActor::create, nullptr, 1,
                                           &CActor::registryEntry, sizeof(CFuzzActor));

// A placeable character with two hands, so that the character's own tags
// ("carried_actor_%d", "charInfoVariantName") and properties are read.
class CFuzzCharacter : public CCharacter {
public:
    // Two hands match the tags carried_actor_1 and carried_actor_2 in the seeds.
    CFuzzCharacter() { allocCarryHandList(2); }
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The model is a member, so the pointer is never null and lasts as long as the character.
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    static void* create() { return new CFuzzCharacter; }
    static CEntityClassType registryEntry;
    CDeformableModelInstance model;
};
CEntityClassType CFuzzCharacter::registryEntry("CFuzzCharacter", &CFuzzCharacter::create, nullptr, 1,
                                               &CCharacter::registryEntry, sizeof(CFuzzCharacter));

// Registers the classes the level texts name, once per process. Parents go in before children, and
// classes the caller has already registered are looked up first and left alone.
void registerClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The virtual machine is started only if it is not running, and stopped below only if it was
    // started here, so a caller's own machine keeps running.
    const bool started = !VeskaVirtualMachine::isInitialized();
    if (started) VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CCharacter")) CCharacter::initClass(gActorClassRegistry);
    // The first name not found registers all three classes and ends the loop, so they are not
    // registered again for the next name.
    for (const char* name : {"CSpinner", "CLiteBulb", "CSign"})
        if (!gActorClassRegistry->findByClassName(name)) {
            CSpinner::initClass(gActorClassRegistry);
            CLiteBulb::initClass(gActorClassRegistry);
            CSign::initClass(gActorClassRegistry);
            break;
        }
    if (started) VeskaVirtualMachine::kill();
    CFuzzActor::registryEntry.registerWithParent(gActorClassRegistry);
    CFuzzCharacter::registryEntry.registerWithParent(gActorClassRegistry);
    CCinematEventScript::initClass();
}

// A string without a buffer counts as empty too; the pointer is tested before its first character
// is read.
bool empty(const String& s) {
    return !s.c_str() || !s.c_str()[0];
}

// A spinner, a light bulb with its own tags (the gobo count and frames, the
// light's mode and ranges) following the spinner, and a sign.
LevelText lightsLevel(const char* goboCount, const std::string& message) {
    // goboCount goes into the text as given, while two goboList entries are written whatever it
    // says: "2" agrees with them, "33" claims 31 more than are listed.
    LevelText level;
    level.actorVersions = {{"CSpinner", "9"}, {"CLiteBulb", "22"}, {"CSign", "2"}};
    level.actors = {{"Fan", "CSpinner", {{"rpm", "60"}, {"axisOfRotation", "0, 0, 1"}, {"spinUpTime", "2"}}},
                    {"Bulb",
                     "CLiteBulb",
                     {{"goboCount", goboCount},
                      {"goboList_0", "lights\\\\gobo_a.tga"},
                      {"goboList_1", "lights\\\\gobo_b.tga"},
                      {"lightInfo.lightMode", "0"},
                      {"lightInfo.innerFalloff", "1"},
                      {"lightInfo.fallOff", "20"},
                      {"lightInfo.focalLength", "36"},
                      {"lightInfo.nearClip", "0.5"},
                      {"onRGB", "16756800"},
                      {"useFlicker", "1"},
                      {"hActor0", "Fan"}}},
                    {"Ticker", "CSign", {{"message", message}, {"scrollX", "-3"}, {"red", "255"}}}};
    return level;
}

} // namespace

// Tests the point shifted by the margin down and up on all three axes at once. For a spline path
// the first key, turned into world space, must pass as well.
bool liesWithinWorld(CActor& actor, float margin) {
    // The actor base's own rule, on both sides of the point.
    const CVector spare(margin, margin, margin);
    const auto inside = [&spare](const CVector& v) {
        return isValidPosition(v - spare) && isValidPosition(v + spare);
    };
    if (!inside(actor.pos.get())) return false;
    const CSplinePath* path =
        static_cast<CSplinePath*>(CEntity::cast(&actor, CSplinePath::registryEntry.hash));
    // The order matters: getKey(0) is reached only for an actor that is a path and has a key.
    return !path || path->getKeyCount() == 0 || inside(path->b2w(path->getKey(0)->position));
}

// Remembers the first character found holding each actor. One character holding the same actor in
// both hands is accepted; a second character holding it is not.
bool carriedByOneCharacterAtMost(CGameBase& game) {
    std::unordered_map<const CActor*, const CCharacter*> carriers;
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        const CCharacter* character =
            static_cast<CCharacter*>(CEntity::cast(a, CCharacter::registryEntry.hash));
        if (!character) continue;
        for (int hand = 0; hand < character->carryHandCount; ++hand) {
            const CActor* carried = character->carryHands[hand].carriedActor;
            if (!carried) continue;
            // emplace leaves an existing entry as it is, so known->second is still the first
            // carrier when added is false.
            const auto [known, added] = carriers.emplace(carried, character);
            if (!added && known->second != character) return false;
        }
    }
    return true;
}

// Loads one level, optionally sets it up, and unloads it again, leaving the game base ready for
// the next input. Returns 0, or 1 for a refusal without a message, 2 for a success with one, 3 for
// anything left after unloading, 4 for a blank set-up error.
int loadLevelAndUnload(CGameBase& game, const uint8_t* data, size_t size, bool setUp, LevelOutcome* outcome) {
    CInStreamMemory in(data, static_cast<int>(size));
    FastString error;
    const bool ok = game.loadLevelFromStream(in, error);
    int status = 0;
    if (!ok && empty(error)) status = 1;
    if (ok && !empty(error)) status = 2;
    if (ok && setUp) {
        // From here setUp means that set-up will really run: the first actor too near the world's
        // edge, or an actor with two carriers, turns it off. Such a level is still a pass,
        // reported as read.
        for (CActor* a = game.actorListHead; a && setUp; a = a->nextActor)
            setUp = liesWithinWorld(*a, kSetUpReach);
        setUp = setUp && carriedByOneCharacterAtMost(game);
    }
    if (ok && setUp) {
        CStrList errors, warnings;
        game.setupActors(errors, warnings);
        // Set-up errors are allowed, but each must have text.
        for (int i = 0; i < errors.count; ++i)
            if (!errors.get(i) || !errors.get(i)[0]) status = 4;
    }
    if (outcome) *outcome = !ok ? LevelOutcome::refused : setUp ? LevelOutcome::setUp : LevelOutcome::read;
    // Unloading also follows a refused load, which may have stopped with some actors already made.
    game.unloadLevel();
    // Leftovers are reported only if nothing failed earlier, so the first finding is kept.
    if (status == 0 && (game.actorListHead || game.actorGroups.count || game.cinematCount)) status = 3;
    // The hero list is global, so it is cleared here to keep pointers to this level's actors from
    // reaching the next run.
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    return status;
}

int runLevelFuzzHarness(const uint8_t* data, size_t size) {
    registerClasses();
    // A game base of the harness's own unless the caller has one.
    std::unique_ptr<CGameBase> owned;
    // The next line goes through gGameBase, not owned, so it relies on the constructor setting
    // that global. An owned game base is destroyed on return; a caller's is reused. Set-up is not
    // asked for, so status 4 cannot occur here.
    if (!gGameBase) owned.reset(new CGameBase);
    return loadLevelAndUnload(*gGameBase, data, size, false);
}

std::vector<std::string> levelFuzzSeedCorpus() {
    // One level with every section filled and cross-referenced: A and B are at once heroes,
    // members of group G and the two things C carries.
    LevelText full;
    full.actorVersions = {{"CFuzzActor", "1"}, {"CFuzzCharacter", "1"}};
    full.actors = {{"A", "CFuzzActor", {{"pos", "1, 2, 3"}}},
                   {"B", "CFuzzActor", {}},
                   {"C",
                    "CFuzzCharacter",
                    {{"charInfoFilename", "angler"},
                     {"hitPoints", "50"},
                     {"maxHitPoints", "80"},
                     {"invulnerableFlag", "1"},
                     {"deathEvent", "\"\""},
                     {"spawnType", "0"},
                     {"carried_actor_1", "A"},
                     {"carried_actor_2", "B"},
                     {"charInfoVariantName", "Hat"}}}};
    full.heroes = {{"hero_0", "A"}, {"hero_1", "B"}};
    full.groups = {{"G", {"A", "B"}}};
    full.cinematVersions = {{"CCinematEventScript", "1"}};
    full.cinemats = {
        {"intro", {{"duration", "2"}, {"skipSubroutine", "skip"}}, {{"CCinematEventScript", {}}}}};
    // The handwritten texts break one rule each: a group naming Z, which is not in the actor list;
    // a section opened twice; a closing tag with no opening; and a hero number of 2^32, which
    // would become 0 if cut to 32 bits.
    std::vector<std::string> seeds = {
        buildLevelText(full),
        buildLevelText(LevelText()),
        "version = 8\n<actor-list>\nA = CFuzzActor\n</actor-list>\n<actor-groups>\nG = "
        "<\nA\nZ\n>\n</actor-groups>\n",
        "<actors>\n<actors>\n</actors>\n",
        "</cinemats>\n",
        "hero_4294967296 = A\n",
        buildLevelText(lightsLevel("2", "HELLO LAKE")),
        buildLevelText(lightsLevel("33", std::string(300, 'M'))),
    };
    return withDamage(seeds);
}

void writeLevelFuzzSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "level_text", levelFuzzSeedCorpus());
}

std::string levelFuzzFatalInput() {
    LevelText level;
    LevelGroup crowd{"Crowd", {}};
    // The loop includes kMaxActors itself, so the group gets one member more than that constant.
    // All members are real actors, which leaves the group's size as the only thing out of the
    // ordinary.
    for (int i = 0; i <= CActorGroup::kMaxActors; ++i) {
        const std::string name = "A" + std::to_string(i);
        level.actors.push_back({name, "CFuzzActor", {}});
        crowd.members.push_back(name);
    }
    level.groups = {crowd};
    return buildLevelText(level);
}

void writeLevelFuzzFatalInput(const std::string& dir) {
    // This input gets a folder of its own, apart from the seeds, so that a replay of the seed
    // folder does not pick it up.
    const std::filesystem::path folder = std::filesystem::path(dir) / "fatal_stop";
    std::filesystem::create_directories(folder);
    const std::string level = levelFuzzFatalInput();
    // Binary mode keeps the line ends as built, and the temporary stream closes the file at the
    // end of the statement.
    std::ofstream(folder / "level_text", std::ios::binary)
        .write(level.data(), static_cast<std::streamsize>(level.size()));
}

} // namespace testsupport
