// The test level of checkpoints and the stream's fuzz harness.

#include "fuzz/harnesses/checkpoint_fixture.h"

#include "actors/campath.h"
#include "animation/skeleton_modelinstance.h"
#include "characters/character.h"
#include "core/qestream_memory.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "game/game.h"
#include "game/savegame.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace testsupport {

namespace {

// A stand-in for the engine's trigger, which checkpoints leave out.
class CTrigger : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTrigger; }
    int getSaveStateSize() override { return 4; }
    static CEntityClassType registryEntry;
};
CEntityClassType CTrigger::registryEntry("CTrigger", &CTrigger::create, nullptr, 1, &CActor::registryEntry,
                                         sizeof(CTrigger));

class CTestAngler : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTestAngler; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    CDeformableModelInstance model;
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

size_t heroRecordOffset(const CGameBase& game, const CActor* hero) {
    size_t offset = kCheckpointStreamHeaderSize;
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        if (!isCheckpointed(a)) continue;
        offset += kCheckpointRecordHeaderSize;
        if (a == hero) break;
        offset += static_cast<size_t>(a->getSaveStateSize());
    }
    return offset;
}

namespace {

// The image is the game's own memory, written by saveState over the same
// level, so the hero's base record always holds a position inside the world
// and partners the level has; the base record treats anything else as fatal
// by design (placement refuses positions outside the world, a missing partner
// stops the game). Arbitrary bytes get those fields made valid: a position
// outside the world becomes 0 and partner names are cleared. Everything the
// stream reader itself checks stays as the fuzzer wrote it.
void makeHeroRecordPlausible(std::string& image, const CGameBase& game, const CActor* hero) {
    const size_t offset = heroRecordOffset(game, hero);
    for (int i = 0; i < 3; ++i) {
        const size_t at = offset + kBasePositionOffset + 4 * static_cast<size_t>(i);
        if (at + 4 > image.size()) break;
        float f;
        std::memcpy(&f, image.data() + at, 4);
        if (!(f >= -32767.0f && f <= 32767.0f)) std::memset(image.data() + at, 0, 4);
    }
    for (int field : {kBaseParentNameOffset, kBaseRestingOnNameOffset})
        if (offset + static_cast<size_t>(field) < image.size())
            image[offset + static_cast<size_t>(field)] = 0;
}

// The current game base and the heroes of whoever runs the harness, taken
// back when the harness is done: its level's game base is current only while
// an input is laid over it, so that whatever runs after it (a test of another
// suite in the same process) finds the game base and heroes it had.
class CallersGameBase {
public:
    CallersGameBase() : game(gGameBase), heroes{gHeroList[0], gHeroList[1]}, heroCount(gHeroCount) {}
    ~CallersGameBase() {
        gGameBase = game;
        gHeroList[0] = heroes[0];
        gHeroList[1] = heroes[1];
        gHeroCount = heroCount;
    }
    CallersGameBase(const CallersGameBase&) = delete;
    CallersGameBase& operator=(const CallersGameBase&) = delete;

private:
    CGameBase* game;
    CActor* heroes[2];
    int32_t heroCount;
};

} // namespace

int runCheckpointFuzzHarness(const uint8_t* data, size_t size) {
    const CallersGameBase callers;
    // Made once a process and kept: a fuzzing run lays every input over them.
    static CGameBase* game = new CGameBase;
    static CheckpointLevel* level = new CheckpointLevel(*game, 4, true);
    gGameBase = game;
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    game->setHero(level->hero, 0);
    std::string image(reinterpret_cast<const char*>(data), size);
    makeHeroRecordPlausible(image, *game, level->hero);
    CInStreamMemory in(image.data(), static_cast<int>(image.size()));
    FastString error;
    const int result = applyCheckpointStream(in, error);
    if (result == 1 && gHeroList[0] && !gHeroList[0]->isOfType("CCharacter")) return 1;
    if (result == 0 && error.c_str()[0] == 0) return 2;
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
        if (hero) {
            // What a short run first found: the hero far outside the world,
            // attached to and resting on actors the level lacks.
            const size_t at = heroRecordOffset(game, level.hero);
            const float far[3] = {1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN()};
            std::memcpy(image.data() + at + kBasePositionOffset, far, sizeof far);
            std::memcpy(image.data() + at + kBaseParentNameOffset, "Nobody", 7);
            std::memcpy(image.data() + at + kBaseRestingOnNameOffset, "Nowhere", 8);
            seeds.push_back(image);
        }
    }
    return withDamage(seeds);
}

void writeCheckpointSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "checkpoint", checkpointSeedCorpus());
}

} // namespace testsupport
