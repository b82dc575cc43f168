// Fuzz harness body and seeds of the level reader.

#include "fuzz/harnesses/level_fuzz.h"

#include <memory>

#include "core/qestream_memory.h"
#include "characters/character.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/cinemat.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/level_writers.h"

namespace testsupport {

namespace {

// A placeable actor class with nothing of its own.
class CFuzzActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CFuzzActor; }
    static CEntityClassType registryEntry;
};
CEntityClassType CFuzzActor::registryEntry("CFuzzActor", &CFuzzActor::create, nullptr, 1,
                                           &CActor::registryEntry, sizeof(CFuzzActor));

// A placeable character with two hands, so that the character's own tags
// ("carried_actor_%d", "charInfoVariantName") and properties are read.
class CFuzzCharacter : public CCharacter {
public:
    CFuzzCharacter() { allocCarryHandList(2); }
    CEntityClassType* getClassType() const override { return &registryEntry; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    static void* create() { return new CFuzzCharacter; }
    static CEntityClassType registryEntry;
    CDeformableModelInstance model;
};
CEntityClassType CFuzzCharacter::registryEntry("CFuzzCharacter", &CFuzzCharacter::create, nullptr, 1,
                                               &CCharacter::registryEntry, sizeof(CFuzzCharacter));

void registerClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    const bool started = !VeskaVirtualMachine::isInitialized();
    if (started) VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CCharacter")) CCharacter::initClass(gActorClassRegistry);
    if (started) VeskaVirtualMachine::kill();
    CFuzzActor::registryEntry.registerWithParent(gActorClassRegistry);
    CFuzzCharacter::registryEntry.registerWithParent(gActorClassRegistry);
    CCinematEventScript::initClass();
}

bool empty(const String& s) {
    return !s.c_str() || !s.c_str()[0];
}

} // namespace

int loadLevelAndUnload(CGameBase& game, const uint8_t* data, size_t size, bool setUp) {
    CInStreamMemory in(data, static_cast<int>(size));
    FastString error;
    const bool ok = game.loadLevelFromStream(in, error);
    int status = 0;
    if (!ok && empty(error)) status = 1;
    if (ok && !empty(error)) status = 2;
    if (ok && setUp) {
        CStrList errors, warnings;
        game.setupActors(errors, warnings);
        for (int i = 0; i < errors.count; ++i)
            if (!errors.get(i) || !errors.get(i)[0]) status = 4;
    }
    game.unloadLevel();
    if (status == 0 && (game.actorListHead || game.actorGroups.count || game.cinematCount)) status = 3;
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    return status;
}

int runLevelFuzzHarness(const uint8_t* data, size_t size) {
    registerClasses();
    // A game base of the harness's own unless the caller has one.
    std::unique_ptr<CGameBase> owned;
    if (!gGameBase) owned.reset(new CGameBase);
    return loadLevelAndUnload(*gGameBase, data, size, false);
}

std::vector<std::string> levelFuzzSeedCorpus() {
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
    std::vector<std::string> seeds = {
        buildLevelText(full),
        buildLevelText(LevelText()),
        "version = 8\n<actor-list>\nA = CFuzzActor\n</actor-list>\n<actor-groups>\nG = "
        "<\nA\nZ\n>\n</actor-groups>\n",
        "<actors>\n<actors>\n</actors>\n",
        "</cinemats>\n",
        "hero_4294967296 = A\n",
    };
    return withDamage(seeds);
}

void writeLevelFuzzSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "level_text", levelFuzzSeedCorpus());
}

} // namespace testsupport
