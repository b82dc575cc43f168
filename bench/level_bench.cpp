// Loading a level of 5,000 actors (each with a property block, in 100 groups)
// against a bare walk of the same text with the property reader, which is the
// floor any level load pays to read its text.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "tools/formats/level_writers.h"

#include <string>

namespace {

constexpr int kActors = 5000;
constexpr int kGroups = 100;

class CBenchActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBenchActor; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBenchActor::registryEntry("CBenchActor", &CBenchActor::create, nullptr, 1,
                                            &CActor::registryEntry, sizeof(CBenchActor));

const std::string& levelText() {
    static std::string text;
    if (!text.empty()) return text;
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
    text = testsupport::buildLevelText(level);
    return text;
}

void BM_EngineLevelLoad(benchmark::State& state) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        VeskaVirtualMachine::init();
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
        VeskaVirtualMachine::kill();
        CBenchActor::registryEntry.registerWithParent(gActorClassRegistry);
    }
    const std::string& text = levelText();
    CGameBase* game = new CGameBase;
    for (auto _ : state) {
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        FastString error;
        const bool ok = game->loadLevelFromStream(in, error);
        state.PauseTiming();
        if (!ok) state.SkipWithError(error.c_str());
        int actors = 0;
        for (CActor* a = game->actorListHead; a; a = a->nextActor) ++actors;
        if (actors != kActors || game->actorGroups.count != kGroups) state.SkipWithError("incomplete level");
        game->unloadLevel();
        state.ResumeTiming();
    }
    delete game;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EngineLevelLoad)->Unit(benchmark::kMillisecond);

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
    const std::string& text = levelText();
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
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
