// The test level of checkpoints and the stream's fuzz harness.

#include "fuzz/harnesses/checkpoint_fixture.h"

#include "characters/character.h"
#include "core/qestream_memory.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "game/game.h"
#include "game/savegame.h"

#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

// Stand-ins for the engine's classes that checkpoints leave out.
class CTrigger : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTrigger; }
    int getSaveStateSize() override { return 4; }
    static CEntityClassType registryEntry;
};
CEntityClassType CTrigger::registryEntry("CTrigger", &CTrigger::create, nullptr, 1, &CActor::registryEntry,
                                         sizeof(CTrigger));

class CSplinePath : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CSplinePath; }
    static CEntityClassType registryEntry;
};
CEntityClassType CSplinePath::registryEntry("CSplinePath", &CSplinePath::create, nullptr, 1,
                                            &CActor::registryEntry, sizeof(CSplinePath));

class CTestAngler : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTestAngler; }
    static CEntityClassType registryEntry;
};
CEntityClassType CTestAngler::registryEntry("CTestAngler", &CTestAngler::create, nullptr, 1,
                                            &CCharacter::registryEntry, sizeof(CTestAngler));

template <typename T>
T* named(const char* name) {
    T* actor = new T;
    std::snprintf(actor->name, sizeof actor->name, "%s", name);
    return actor;
}

} // namespace

CEntityClassType CCheckpointProp::registryEntry("CCheckpointProp", &CCheckpointProp::create, nullptr, 1,
                                                &CActor::registryEntry, sizeof(CCheckpointProp));

bool CCheckpointProp::saveState(COutStream& out) {
    return out.write(&counter, 4) == 4 && out.write(&value, 4) == 4;
}

bool CCheckpointProp::loadState(CInStream& in, String& error) {
    if (in.read(&counter, 4) != 4 || in.read(&value, 4) != 4) {
        error = "CCheckpointProp::loadState - error reading state";
        return false;
    }
    return true;
}

void registerCheckpointTestClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    const bool started = !VeskaVirtualMachine::isInitialized();
    if (started) VeskaVirtualMachine::init();
    CEntity::initClass(gActorClassRegistry);
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    if (started) VeskaVirtualMachine::kill();
    for (CEntityClassType* type :
         {&CCharacter::registryEntry, &CCheckpointProp::registryEntry, &CTrigger::registryEntry,
          &CSplinePath::registryEntry, &CTestAngler::registryEntry})
        type->registerWithParent(gActorClassRegistry);
}

CheckpointLevel::CheckpointLevel(CGameBase& owner, int count, bool withHero) : game(owner) {
    registerCheckpointTestClasses();
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    auto add = [this](CActor* actor) {
        game.addActorToList(actor);
        actors.push_back(actor);
        return actor;
    };
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Prop%d", i);
        props.push_back(static_cast<CCheckpointProp*>(add(named<CCheckpointProp>(name))));
        if (i == count / 2) {
            trigger = add(named<CTrigger>("Trigger"));
            flagged = static_cast<CCheckpointProp*>(add(named<CCheckpointProp>("Flagged")));
            flagged->actorFlags |= CActorBase::eFlagNoCheckpoint;
            splinePath = add(named<CSplinePath>("Path"));
        }
    }
    if (withHero) {
        hero = add(named<CTestAngler>("Angler"));
        game.setHero(hero, 0);
    }
}

CheckpointLevel::~CheckpointLevel() {
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    for (CActor* actor : actors) {
        game.removeActorFromList(actor);
        delete actor;
    }
}

void CheckpointLevel::play(int step) {
    for (CCheckpointProp* p : props) {
        p->counter += step;
        p->value += 0.5f * static_cast<float>(step);
    }
    if (flagged) flagged->counter += step;
}

uint64_t CheckpointLevel::stateHash() const {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            hash ^= static_cast<const uint8_t*>(data)[i];
            hash *= 1099511628211ull;
        }
    };
    for (const CCheckpointProp* p : props) {
        mix(&p->counter, 4);
        mix(&p->value, 4);
    }
    if (flagged) mix(&flagged->counter, 4);
    return hash;
}

int runCheckpointFuzzHarness(const uint8_t* data, size_t size) {
    static CGameBase* game = new CGameBase;
    static CheckpointLevel* level = new CheckpointLevel(*game, 4, true);
    CInStreamMemory in(data, static_cast<int>(size));
    FastString error;
    const int result = applyCheckpointStream(in, error);
    if (result == 1 && gHeroList[0] && !gHeroList[0]->isOfType("CCharacter")) return 1;
    if (result == 0 && error.c_str()[0] == 0) return 2;
    game->setHero(level->hero, 0);
    return 0;
}

std::vector<std::string> checkpointSeedCorpus() {
    CGameBase game;
    std::vector<std::string> seeds;
    for (bool hero : {true, false}) {
        CheckpointLevel level(game, 4, hero);
        level.play(3);
        std::string image(gGame->getSaveStateSize(), '\0');
        COutStreamMemory out(image.data(), static_cast<int>(image.size()));
        gGame->saveState(out);
        seeds.push_back(image);
    }
    return withDamage(seeds);
}

void writeCheckpointSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "checkpoint", checkpointSeedCorpus());
}

} // namespace testsupport
