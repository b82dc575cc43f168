// Loading a level of 5,000 actors (each with a property block, in 100 groups)
// against a bare walk of the same text with the property reader, which is the
// floor any level load pays to read its text. Then a level of about 5 MB, whose
// actors carry many properties, loaded through the same engine path and timed
// against the 150 MiB/s the level's text reading must reach.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "tools/formats/level_writers.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kActors = 5000;
constexpr int kGroups = 100;

// The large level: its actors' blocks are about 1 KB each.
constexpr int kLargeActors = 5000;
constexpr int kLargeNotes = 8;
constexpr double kGoalBytesPerSecond = 150.0 * 1024 * 1024;

class CBenchActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBenchActor; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBenchActor::registryEntry("CBenchActor", &CBenchActor::create, nullptr, 1,
                                            &CActor::registryEntry, sizeof(CBenchActor));

// Each benchmark builds the text it reads and frees it when done: the engine heap
// does not hold both levels' texts at once.
std::string levelText() {
    testsupport::LevelText level;
    for (int i = 0; i < kActors; ++i) {
        const std::string n = std::to_string(i);
        level.actors.push_back(
            {"Actor" + n, "CBenchActor", {{"pos", n + ", 0, " + n}, {"orient", "0, 0, 0"}}});
    }
    for (int g = 0; g < kGroups; ++g) {
        testsupport::LevelGroup group{"Group" + std::to_string(g), {}};
        for (int i = g; i < kActors; i += kActors / 50) group.members.push_back("Actor" + std::to_string(i));
        level.groups.push_back(group);
    }
    level.heroes = {{"hero_0", "Actor0"}};
    return testsupport::buildLevelText(level);
}

// A level of about 5 MB: each actor sets the properties every actor has
// (position, orientation, radius, flags) and carries notes, properties of text
// its class does not take, as a level saved by a newer editor would.
std::string largeLevelText() {
    testsupport::LevelText level;
    const std::string note(96, 'n');
    for (int i = 0; i < kLargeActors; ++i) {
        const std::string n = std::to_string(i);
        testsupport::LevelActor actor{"Actor" + n, "CBenchActor", {}, {}};
        actor.properties = {{"pos", n + ".25, 1.5, -" + n},
                            {"orient", "0, " + std::to_string(i % 360) + ", 0"},
                            {"processRadius", std::to_string(250 + i % 50)},
                            {"restOnActorValid", i % 3 ? "1" : "0"},
                            {"createStatus", "1"}};
        for (int k = 0; k < kLargeNotes; ++k)
            actor.properties.push_back({"note" + std::to_string(k), note + std::to_string(k)});
        level.actors.push_back(actor);
    }
    for (int g = 0; g < kGroups; ++g) {
        testsupport::LevelGroup group{"Group" + std::to_string(g), {}};
        for (int i = g; i < kLargeActors; i += kLargeActors / 50)
            group.members.push_back("Actor" + std::to_string(i));
        level.groups.push_back(group);
    }
    level.heroes = {{"hero_0", "Actor0"}};
    return testsupport::buildLevelText(level);
}

// Loads text into the engine's level again and again, checking (outside the
// timed region) that every actor and group arrived.
void loadLevel(benchmark::State& state, const std::string& text, int expectedActors) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        VeskaVirtualMachine::init();
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
        VeskaVirtualMachine::kill();
        CBenchActor::registryEntry.registerWithParent(gActorClassRegistry);
    }
    CGameBase* game = new CGameBase;
    for (auto _ : state) {
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        FastString error;
        const bool ok = game->loadLevelFromStream(in, error);
        state.PauseTiming();
        if (!ok) state.SkipWithError(error.c_str());
        int actors = 0;
        for (CActor* a = game->actorListHead; a; a = a->nextActor) ++actors;
        if (actors != expectedActors || game->actorGroups.count != kGroups)
            state.SkipWithError("incomplete level");
        game->unloadLevel();
        state.ResumeTiming();
    }
    delete game;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_EngineLevelLoad(benchmark::State& state) {
    loadLevel(state, levelText(), kActors);
}
BENCHMARK(BM_EngineLevelLoad)->Unit(benchmark::kMillisecond);

// Bytes of the large level's text, for its rate.
int64_t gLargeLevelBytes;

void BM_EngineLargeLevelLoad(benchmark::State& state) {
    const std::string text = largeLevelText();
    gLargeLevelBytes = static_cast<int64_t>(text.size());
    loadLevel(state, text, kLargeActors);
}
BENCHMARK(BM_EngineLargeLevelLoad)->Unit(benchmark::kMillisecond);

// Every item of the text entered, skipped or closed, as the level reader meets them.
bool walk(CReader& reader, String& error) {
    for (;;) {
        DynamicString tag;
        const int kind = reader.peek(tag, error);
        if (kind == eRWNothing) return true;
        if (kind == eRWProperty) {
            if (!reader.skip(error)) return false;
        } else if (kind == eRWBlockStart) {
            if (!reader.beginBlock(nullptr, error)) return false;
        } else if (kind == eRWBlockEnd) {
            if (!reader.endBlock(error)) return false;
        } else {
            return false;
        }
    }
}

void BM_ReferenceReaderWalk(benchmark::State& state) {
    const std::string text = levelText();
    for (auto _ : state) {
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        FastString error;
        const bool ok = walk(reader, error);
        state.PauseTiming();
        if (!ok) state.SkipWithError(error.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReferenceReaderWalk)->Unit(benchmark::kMillisecond);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("level load of 5,000 actors, engine / bare reader walk of the same text",
                        "BM_EngineLevelLoad", "BM_ReferenceReaderWalk");
    // The large level's load against the time 150 MiB/s allows for its bytes.
    const auto large = reporter.nanos.find("BM_EngineLargeLevelLoad");
    if (large != reporter.nanos.end() && large->second > 0) {
        const double bytes = static_cast<double>(gLargeLevelBytes);
        const double seconds = large->second / 1e9;
        std::printf(
            "text property reader, %.1f MB level through the engine's level load: %.1f MiB/s; time ratio "
            "(engine / reference) %.2fx, against the 150 MiB/s goal\n",
            bytes / 1e6, bytes / (1024 * 1024) / seconds, seconds / (bytes / kGoalBytesPerSecond));
    }
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
