// The game base: frame timing, the level start with "void setupLevel()", the
// deferred script exception, level files (main path, every stopping and
// non-stopping message), the process order, the collision queue, get-ready and
// unload, memory reports, cinematics and the movie queue.

#include <gtest/gtest.h>

#include "tests/support/sound_bank_rig.h"

#include "animation/skeleton_modelinstance.h"
#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/cinemat.h"
#include "entity/game_base.h"
#include "game/gameview.h"
#include "entity/veska.h"
#include "entity/veska_globals.h"
#include "actors/wind_actor.h"
#include "game/water_actor_base.h"
#include "particles/particle_fx.h"
#include "physics/physics.h"
#include "render/editor_tools.h"
#include "sound/st_sound_engine.h"
#include "platform/gcrun.h"
#include "sdk/host.h"
#include "sdk/os.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_dirs.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/level_writers.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace entity_game_base_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;
using testsupport::LevelText;

// What the test actors did, in order.
std::vector<std::string> gLog;

// A test actor: logs its process steps, stops and notifications; "Bad" names
// fail their set-up, "Warn" names warn.
class CProbe : public CActor {
public:
    // While set, a destroyed probe logs how many script threads still run.
    static inline bool logDestruction = false;
    // The count of running threads shows whether scripts were stopped before the actors went. The
    // loop checks threadList for null first, because a probe may also be destroyed while no VM
    // exists.
    ~CProbe() override {
        if (!logDestruction) return;
        int live = 0;
        for (int i = 0; VeskaVirtualMachine::threadList && i < VeskaVirtualMachine::kMaxThreads; ++i)
            live += VeskaVirtualMachine::threadList[i].isRunning();
        gLog.push_back(std::string("gone:") + name + ":" + std::to_string(live));
    }
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CProbe; }
    // Replaces the base processing: a probe only logs its turn and moves along x by the time step.
    // The log gives the process order, and the movement lets the golden run notice a changed step.
    void process(float dt) override {
        gLog.push_back(std::string("p:") + name);
        pos.value.x += dt;
    }
    // Logs before handing over to the base, so the entry stands ahead of anything the base's stop
    // might add. The reason is written as a number, as in "stop:Far:2".
    void stopProcessing(EStopProcessingReason reason) override {
        gLog.push_back(std::string("stop:") + name + ":" + std::to_string(reason));
        CActor::stopProcessing(reason);
    }
    void startProcessingSounds() override { soundsOn = true; }
    void stopProcessingSounds() override { soundsOn = false; }
    bool soundsOn = false;
    // Writes one entry per call, with the part of every record in the order received. Parts 1, 3
    // and 5 for B give "hit:B:1:3:5", so a second call or a reordered record would show up in the
    // log.
    bool collisionNotify(int count, SCollisionNotify* records) override {
        std::string entry = std::string("hit:") + name;
        for (int i = 0; i < count; ++i) entry += ":" + std::to_string(records[i].context.part);
        gLog.push_back(entry);
        return false;
    }
    // A "Warn" actor adds its warning and still goes through the base set-up, so it counts as
    // ready. A "Bad" actor returns before the base set-up with an error, which getReady has to
    // report with the actor's name.
    bool setup(String& error, CStrList& warnings) override {
        if (std::strncmp(name, "Warn", 4) == 0) warnings.add("shaky");
        if (std::strncmp(name, "Bad", 3) == 0) {
            error = "broken";
            return false;
        }
        return CActor::setup(error, warnings);
    }
    static CEntityClassType registryEntry;
};
// The class has no version variable of its own, hence the null pointer. CWalker below passes the
// address of its fileVersion and 3 as its newest version, so that a level's version list has
// something to set.
CEntityClassType CProbe::registryEntry("CProbe", &CProbe::create, nullptr, 1, &CActor::registryEntry,
                                       sizeof(CProbe));

// A test character with a settable dead state.
class CWalker : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CWalker; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    // The walker owns its model, so getDFMInstancePtr never returns null, even though no test
    // loads a model for it.
    CDeformableModelInstance model;
    int getDeadState() override { return deadState; }
    // Only logs. Walkers keep their position from frame to frame, so distances to the hero stay as
    // the level text set them.
    void process(float) override { gLog.push_back(std::string("p:") + name); }
    void stopProcessing(EStopProcessingReason reason) override {
        gLog.push_back(std::string("stop:") + name + ":" + std::to_string(reason));
        CCharacter::stopProcessing(reason);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
    // Tests change this to 2 to make a walker count as dead. It then loses its place among the
    // leading characters and is processed with the ordinary actors, by its priority.
    int deadState = 1;
};
int CWalker::fileVersion = 1;
CEntityClassType CWalker::registryEntry("CWalker", &CWalker::create, &CWalker::fileVersion, 3,
                                        &CCharacter::registryEntry, sizeof(CWalker));

// A game object's frame, in the game base's order.
class TestGame : public CGameBase {
public:
    // Builds the process list before using it and deletes marked actors only after processing and
    // notification, when nothing walks the list any more. The active set built in the last step
    // serves the next frame's list, which is why tests that call simulate() directly build it once
    // beforehand.
    void simulate() override {
        processScript();
        buildActorProcessList();
        processActorProcessList();
        processCollisionNotify();
        deleteAllMarkedActorsInList(processList, processCount);
        buildActiveSetActorList();
    }
};

class GameBaseTest : public testing::Test {
protected:
    // The class registry outlives each test, so classes are registered a single time per run. The
    // VM is up while the actor classes initialise and is killed again, so that every test, the
    // first included, starts on the VM made by the init below.
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            registered = true;
            VM::init();
            // Another suite in the same program may already have initialised the actor classes, so
            // the registry is asked first.
            if (!gActorClassRegistry->findByClassName("CActorBase")) {
                CActorBase::initClass(gActorClassRegistry);
                CActor::initClass(gActorClassRegistry);
            }
            VM::kill();
            CCharacter::registryEntry.registerWithParent(gActorClassRegistry);
            CProbe::registryEntry.registerWithParent(gActorClassRegistry);
            CWalker::registryEntry.registerWithParent(gActorClassRegistry);
            CCinematEventScript::initClass();
        }
        VM::init();
        VeskaGlobals::initClass();
        // The heroes, the log and the portal set are globals. They are cleared here because a test
        // starts by assuming that there is no hero, no entry and no room.
        gHeroList[0] = gHeroList[1] = nullptr;
        gHeroCount = 0;
        gLog.clear();
        gPortalSet->unload();
    }
    // The game is unloaded while the VM still exists, because unloading a level also ends its
    // script threads and programs.
    void TearDown() override {
        game.unloadEverything();
        VM::kill();
        gPortalSet->unload();
    }

    // Reads a level text from memory as the level "test".
    bool load(const std::string& text, FastString& error) {
        // A stream carries no file name, so the level name has to be filled in by hand. "test" is
        // also the name of the level program that loadScripts() assembles.
        std::snprintf(game.levelName, sizeof(game.levelName), "test");
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        return game.loadLevelFromStream(in, error);
    }
    CActor* actor(const char* name) { return game.findActorByName(name); }
    // One room around the origin, so actors near it are in range of a hero there.
    void addRoom(float extent) {
        // The room is a cube reaching extent units from the origin on each axis. The first call
        // after SetUp creates room 0.
        CRoom* room = gPortalSet->rooms.add();
        room->bounds.min = CVector(-extent, -extent, -extent);
        room->bounds.max = CVector(extent, extent, extent);
    }

    TestGame game;
};

// --- frame time ------------------------------------------------------------------------

// Ticks of getTime per OSTime tick.
constexpr OSTime kOSTicksPerTick = OS_BUS_CLOCK / 4 / 1180000;

TEST_F(GameBaseTest, FrameTimeCapsTheRateAndTheStepAndSurvivesABackwardClock) {
    // Times are kept in units of 1/65536 s. A default frame is 65536 / 30, cut to 2184, and the
    // previous step starts at 4096, which is 1/16 s.
    game.initFrameTime();
    EXPECT_EQ(deltaT, 2184);
    EXPECT_EQ(prevDeltaT, 4096);

    // At 30 frames a second a frame lasts at least 39,321 ticks.
    uint32_t start = game.lastFrameTick;
    // A second has 1,179,648 ticks, so one frame at 30 a second is 39,321 ticks after cutting.
    // Dividing by 18 turns ticks into 1/65536 s: 39321 / 18 gives 2184. The call itself waits
    // until the frame is long enough, so elapsed may be larger but not smaller.
    game.computeFrameTime(30.0f);
    const int32_t elapsed = static_cast<int32_t>(game.lastFrameTick - start);
    EXPECT_GE(elapsed, 39321);
    EXPECT_EQ(deltaT, elapsed / 18);
    // The step of the frame before is handed on, here the 2184 set by initFrameTime.
    EXPECT_EQ(prevDeltaT, 2184);
    EXPECT_FLOAT_EQ(game.frameTime, deltaT / 65536.0f);
    EXPECT_FLOAT_EQ(game.clampedFrameTime, game.frameTime);
    EXPECT_FLOAT_EQ(videoDeltaT, game.frameTime);

    // A frame of a whole second advances by 1/16 s only.
    host::advanceTime(static_cast<OSTime>(1179648) * kOSTicksPerTick);
    // The host clock was moved on by a full second, so the step is clipped to 0.0625 s, while
    // realFrameTime keeps the measured length. Simulation code gets the clipped value and cannot
    // take one huge step after a stall.
    game.computeFrameTime(30.0f);
    EXPECT_EQ(deltaT, clipDeltaT);
    EXPECT_FLOAT_EQ(game.frameTime, 0.0625f);
    EXPECT_GT(game.realFrameTime, 0.9f);

    // A clock behind the last frame restarts the measurement: no negative frame.
    game.lastFrameTick = static_cast<uint32_t>(getTime()) + 1000000u;
    game.computeFrameTime(30.0f);
    // After the restart the frame lasts the minimum again, 39321 / 18 = 2184. The upper bound
    // leaves 200 units of room for delays of the machine running the test.
    EXPECT_GE(deltaT, 39321 / 18);
    EXPECT_LT(deltaT, 39321 / 18 + 200);
}

// --- the level start ---------------------------------------------------------------------

// "void setupLevel()" in the global program: idles `idles` times (counting
// passes in a variable), then returns; "div" divides by zero first; idles < 0
// idles for ever. The level program "test" exports "void main()", which counts.
struct Scripts {
    VeskaProgram* global = nullptr;
    VeskaProgram* level = nullptr;
    int passes = 0;  // offset of the pass counter in global
    int started = 0; // offset of main's counter in the level program
};

Scripts loadScripts(int idles, bool divide, bool withMain = true) {
    Scripts s;
    A g("global");
    // Two variables of the global program: the pass counter, and one that nothing writes, so it
    // stays 0 and can serve as the divisor.
    const int passes = g.variable(4), zero = g.variable(4);
    const int loop = g.newLabel(), done = g.newLabel();
    // Each round counts itself, then leaves if idles is less than the count, and otherwise idles
    // and starts again. With idles = 3 the counts 1, 2 and 3 go on to idle and the count 4 leaves,
    // which makes four passes and three idles.
    g.function("void setupLevel()");
    g.bind(loop);
    g.op(Op::ADDI, A::var(passes), A::var(passes), A::one());
    if (divide) g.op(Op::DIVI, A::frame(16), A::one(), A::var(zero));
    // For a negative count the exit jump is left out altogether. The done label is still bound,
    // but no jump leads to it, so the function never returns.
    if (idles >= 0) g.op(Op::JLTI, A::to(done), A::imm16(static_cast<int16_t>(idles)), A::var(passes));
    g.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
    // With both operands absent the comparison always holds, which makes this the unconditional
    // jump back to the start of the loop.
    g.op(Op::JEQI, A::to(loop), A::none(), A::none());
    g.bind(done);
    g.op(Op::RET);
    s.global = loadVeskaProgramOrFail(g);
    s.passes = g.offsetOf(passes);
    A l("test");
    const int started = l.variable(4);
    if (withMain) {
        l.function("void main()");
        l.op(Op::ADDI, A::var(started), A::var(started), A::one());
        l.op(Op::RET);
    }
    // The level program names "global" as its parent, so the global program has to be loaded
    // before it.
    s.level = loadVeskaProgramOrFail(l, "global");
    s.started = l.offsetOf(started);
    return s;
}

TEST_F(GameBaseTest, SetupLevelRunsToItsEndAndMainStarts) {
    const Scripts s = loadScripts(3, false);
    FastString error;
    // The call drives setupLevel() through all its passes before it returns, so the counter can be
    // read straight away. main() only gets a thread here; it first runs in the processScript()
    // below.
    ASSERT_TRUE(game.scriptInitializeLevel(error)) << error.c_str();
    // Three idles: four passes, each of 1/30 s.
    EXPECT_EQ(veskaData<int32_t>(s.global, s.passes), 4);
    int live = 0;
    for (int i = 0; i < VM::kMaxThreads; ++i) live += VM::threadList[i].isRunning();
    EXPECT_EQ(live, 1); // main, not yet run
    game.processScript();
    EXPECT_EQ(veskaData<int32_t>(s.level, s.started), 1);
}

TEST_F(GameBaseTest, SetupLevelThatFailsOrNeverEndsStopsTheStart) {
    {
        loadScripts(0, true);
        FastString error;
        // A failing setupLevel() has to stop the whole start: the loop must not count as running,
        // and the error must carry some text. The text itself comes from the VM and is not
        // compared.
        EXPECT_FALSE(game.gameLoopStart(false, error));
        EXPECT_FALSE(game.gameLoopRunning);
        EXPECT_STRNE(error.c_str(), "");
    }
    // The second half loads programs under the same names, "global" and "test", so the first pair
    // has to go before that.
    VM::unloadAllUserPrograms();
    {
        const Scripts s = loadScripts(-1, false);
        FastString error;
        EXPECT_FALSE(game.scriptInitializeLevel(error));
        EXPECT_STREQ(error.c_str(), "void setupLevel() did not finish");
        // An endless setupLevel() is given up after a fixed number of passes, and the script's own
        // counter shows that each of them really ran. The thread must then be ended, as the loop
        // below checks for every slot.
        EXPECT_EQ(veskaData<int32_t>(s.global, s.passes), CGameBase::kMaxSetupLevelPasses);
        for (int i = 0; i < VM::kMaxThreads; ++i) EXPECT_FALSE(VM::threadList[i].isRunning());
    }
}

TEST_F(GameBaseTest, ALevelWithoutSetupOrMainStarts) {
    A g("global");
    g.function("void other()");
    g.op(Op::RET);
    loadVeskaProgramOrFail(g);
    FastString error;
    // Pretends that three movies were left over from before. Starting the game loop has to empty
    // the queue, while the absence of both script functions is no error.
    game.videoQueueCount = 3;
    EXPECT_TRUE(game.gameLoopStart(false, error));
    EXPECT_TRUE(game.gameLoopRunning);
    EXPECT_EQ(game.videoQueueCount, 0);
}

TEST_F(GameBaseTest, TheFirstScriptExceptionIsKeptUntilTheNextStart) {
    FastString first("first"), second("second");
    // Only the first of several exceptions is kept, since later ones are often a consequence of
    // it. Starting the game loop clears the report, after which the next exception is accepted as
    // a first one again.
    game.reportScriptException(first);
    game.reportScriptException(second);
    EXPECT_TRUE(game.scriptExceptionReported);
    EXPECT_STREQ(game.scriptExceptionText.c_str(), "first");
    FastString error;
    ASSERT_TRUE(game.gameLoopStart(false, error));
    EXPECT_FALSE(game.scriptExceptionReported);
    game.reportScriptException(second);
    EXPECT_STREQ(game.scriptExceptionText.c_str(), "second");
}

TEST(GameBaseDeathTest, MissionsAreFatal) {
    // The statement runs in a child process, because it ends the program. The test needs no
    // fixture: the game it uses is built and lost in that child.
    EXPECT_DEATH(
        {
            CGameBase game;
            FastString error;
            game.loadMission("m", error);
        },
        "CGameBase::loadMission - missions not yet supported");
}

// --- level files -------------------------------------------------------------------------

LevelText sampleLevel() {
    LevelText level;
    // Two entries with different purposes: version 2 must reach CWalker::fileVersion, while the
    // second class is not registered and must be passed over without failing the load.
    level.actorVersions = {{"CWalker", "2"}, {"CUnknownThing", "4"}};
    level.actors = {{"Hero", "CWalker", {{"pos", "1, 0, 0"}}},
                    {"Buoy1", "CProbe", {{"pos", "2, 0, 0"}}},
                    {"Buoy2", "CProbe", {}}};
    level.heroes = {{"hero_0", "Hero"}};
    level.groups = {{"Buoys", {"Buoy1", "Buoy2"}}};
    level.cinemats = {{"intro", {{"skipSubroutine", "skipIntro"}, {"duration", "4.5"}}, {}}};
    return level;
}

TEST_F(GameBaseTest, ALevelWithSectionsLoadsFromTheWorldFolder) {
    // Files are written first and the disc is mounted afterwards, so that the game can find them.
    // Tests that add a file later mount the disc again.
    testsupport::TestDisc disc;
    LevelText level = sampleLevel();
    level.sections = {"east", "east"}; // a section listed twice loads twice
    disc.write("world\\test.lvl", testsupport::buildLevelText(level));
    LevelText east;
    east.actors = {{"Post", "CProbe", {}}};
    east.groups = {{"Posts", {"Post"}}};
    disc.write("world\\east.sec", testsupport::buildLevelText(east));
    disc.mount();

    // The error starts with old text on purpose. A successful load must leave it empty, since
    // callers may show whatever it holds.
    FastString error("stale");
    ASSERT_TRUE(game.loadLevel("test.lvl", error)) << error.c_str();
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_STREQ(game.levelName, "test");
    EXPECT_STREQ(game.levelDescription, "test");
    EXPECT_STREQ(game.setFilename, "lake");
    EXPECT_EQ(game.sectionCount, 2);
    EXPECT_STREQ(CGameBase::levelSections[0], "east");
    EXPECT_STREQ(CGameBase::levelSections[1], "east");

    // Actors in file order with their sections and properties.
    std::vector<std::string> names;
    std::vector<int> sections;
    // Section 0 is the level file itself, and section n comes from levelSections[n - 1]. Listing
    // "east" twice therefore gives two actors called Post, one in section 1 and one in section 2.
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        names.push_back(a->name);
        sections.push_back(a->levelSection);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Hero", "Buoy1", "Buoy2", "Post", "Post"}));
    EXPECT_EQ(sections, (std::vector<int>{0, 0, 0, 1, 2}));
    EXPECT_FLOAT_EQ(actor("Buoy1")->pos.get().x, 2.0f);
    EXPECT_EQ(CWalker::fileVersion, 2);

    EXPECT_EQ(gHeroCount, 1);
    EXPECT_EQ(gHeroList[0], actor("Hero"));
    // One group comes from the level and one from each copy of the section, so the third belongs
    // to section 2.
    ASSERT_EQ(game.actorGroups.count, 3);
    EXPECT_STREQ(game.actorGroups[0].name, "Buoys");
    EXPECT_EQ(game.actorGroups[0].count, 2);
    EXPECT_EQ(game.actorGroups[2].levelSection, 2);

    // The name is found whatever its letter case, and the result is an index into cinematList, so
    // 0 is a hit and not a failure.
    ASSERT_EQ(game.findCinematByName("INTRO"), 0);
    EXPECT_STREQ(game.cinematList[0]->skipSubroutine, "skipIntro");
    EXPECT_FLOAT_EQ(game.cinematList[0]->duration, 4.5f);

    // Section 2's actors answer to the section's name: the first entry of it.
    game.enableActorsInLevelSection("east", false);
    int disabled = 0;
    for (CActor* a = game.actorListHead; a; a = a->nextActor)
        disabled += a->enableWord == CActorBase::kDisabled;
    // There are two Posts, one per copy of the section, but only the copy that the name leads to
    // is disabled.
    EXPECT_EQ(disabled, 1);

    // Loading again begins with an unload.
    ASSERT_TRUE(game.loadLevel("test.lvl", error)) << error.c_str();
    // Five again and not ten: the first load's actors were removed before the text was read a
    // second time.
    int count = 0;
    for (CActor* a = game.actorListHead; a; a = a->nextActor) ++count;
    EXPECT_EQ(count, 5);
    EXPECT_EQ(game.cinematCount, 1);

    // The old level is already gone when the file turns out to be missing, so a failed load leaves
    // an empty game and not the previous level.
    EXPECT_FALSE(game.loadLevel("missing.lvl", error));
    EXPECT_STREQ(error.c_str(), "Can't open world\\missing.lvl");
    EXPECT_EQ(game.actorListHead, nullptr);
}

TEST_F(GameBaseTest, LevelTextErrorsStopTheLoadWithTheirMessage) {
    // Shared beginnings for the cases below: a valid header, and a list with one probe for cases
    // that need an existing actor. The name of 33 characters is one over the limit.
    const std::string head = "version = 19\nset-filename = lake\n";
    const std::string buoy = "<actor-list>\nBuoy = CProbe\n</actor-list>\n";
    const std::string name33(33, 'n');
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"version = x\n", "Failed to read level version number. "},
        {head + "weird = 1\n", "Unrecognized property-tag (weird)"},
        {head + "<nothing>\n</nothing>\n", "Unrecognized block-start tag (nothing)"},
        {head + "</actor-list>\n", "Unrecognized block-end tag (actor-list)"},
        {head + "<actor-list>\nB = CNoSuchClass\n</actor-list>\n",
         "Can't create actor of (CNoSuchClass) class type. Can't create entity of unknown class type: "
         "CNoSuchClass"},
        {head + "<actor-list>\n" + name33 + " = CProbe\n</actor-list>\n",
         "Actor name (nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn) is too long: 32 characters allowed, 33 found"},
        {head + "<actors>\n<Ghost>\n</Ghost>\n</actors>\n", "Failed to find actor by name (Ghost)"},
        {head + buoy + "hero_0 = Ghost\n",
         "Failed to read hero's tag (hero_0). Failed to find actor (Ghost)"},
        {head + "<actor-groups>\n" + name33 + " = <\nBuoy\n>\n</actor-groups>\n",
         "Actor group name length is too long. 32 characters allowed."},
        {head + "<section-list>\ns = nowhere\n</section-list>\n", "Can't open section\\nowhere.sec"},
        {head + "<cinemat-list>\ncinemat = a\n</cinemat-list>\n<cinemats>\n<b>\n</b>\n</cinemats>\n",
         "Failed to find cinemat by name (b)"},
        // A property's tag is reported after its value failed to decode.
        {head + buoy + "<actors>\n<Buoy>\npos = 1, 2, 3\norient = <\n0, 0, 0\n",
         "Failed to read actor (Buoy). Failed to read property with tag (orient)."},
        {head + "<cinemat-list>\nfilm = a\n</cinemat-list>\n",
         "Failed reading cinemats list. Expected the tag cinemat"},
        {head +
             "<cinemat-list>\ncinemat = a\n</cinemat-list>\n<cinemats>\n<a>\nstray = 1\n</a>\n</cinemats>\n",
         "Failed to read cinemat (a). Unknown Cinemat Property"},
    };
    for (const Case& c : cases) {
        FastString error;
        EXPECT_FALSE(load(c.text, error)) << c.text;
        // Only the beginning of the error is compared, as rfind with position 0 matches nothing
        // but a prefix. Text that the reader adds after the message is thus left open.
        EXPECT_EQ(std::string(error.c_str()).rfind(c.message, 0), 0u) << error.c_str() << "\n" << c.text;
        // A failed load leaves nothing behind.
        EXPECT_EQ(game.actorListHead, nullptr) << c.text;
        EXPECT_EQ(game.cinematCount, 0) << c.text;
        EXPECT_EQ(game.actorGroups.count, 0) << c.text;
    }
}

TEST_F(GameBaseTest, SeventeenSectionsAreRefused) {
    testsupport::TestDisc disc;
    LevelText level;
    // One section name repeated 17 times is enough, because repeated entries are not merged. The
    // file exists on the disc, so the load fails on the count and not on a missing section.
    for (int i = 0; i < 17; ++i) level.sections.push_back("s");
    disc.write("world\\s.sec", testsupport::buildLevelText(LevelText()));
    disc.mount();
    FastString error;
    EXPECT_FALSE(load(testsupport::buildLevelText(level), error));
    EXPECT_STREQ(error.c_str(), "Too many level sections (max 16)");
}

TEST_F(GameBaseTest, NonStoppingMessagesLeaveAnEmptyErrorAtTheEnd) {
    struct Case {
        std::string text;
    } cases[] = {
        {"version = 8\n"},
        {"version = 20\n"},
        {"<actor-version-list>\nCWalker = 9\n</actor-version-list>\n"},
        {"<actor-list>\nA = CProbe\n</actor-list>\n<actor-groups>\nG = <\nA\nGhost\nA\n>\n</actor-groups>\n"},
    };
    // Each of these texts has something the loader complains about without giving up: an old or a
    // newer level version, a class version that is too high, and a group naming an actor that does
    // not exist. The load must succeed and hand back an empty error.
    for (const Case& c : cases) {
        FastString error;
        EXPECT_TRUE(load(c.text, error)) << error.c_str();
        EXPECT_STREQ(error.c_str(), "") << c.text;
        game.unloadLevel();
    }
    // The messages themselves stand in the error until the text ends.
    FastString error;
    ASSERT_TRUE(
        load("<actor-list>\nA = CProbe\n</actor-list>\n<actor-groups>\nG = <\nA\nGhost\n>\n</actor-groups>\n",
             error));
    ASSERT_EQ(game.actorGroups.count, 1);
    // The group stops at the unknown name.
    EXPECT_EQ(game.actorGroups[0].count, 1); // the members before the missing one stay
    // A class newer than the program's, like one not listed, reads as version 1.
    game.unloadLevel();
    ASSERT_TRUE(load("<actor-version-list>\nCWalker = 9\n</actor-version-list>\n", error));
    // CWalker supports versions up to 3, so 9 is not taken over and the class reads its data as
    // version 1.
    EXPECT_EQ(CWalker::fileVersion, 1);
    // A level of an unsupported version still reads; its description stays empty.
    game.unloadLevel();
    ASSERT_TRUE(load("version = 20\n", error));
    EXPECT_STREQ(game.levelDescription, "");
}

TEST_F(GameBaseTest, HeroTagsAreRangeChecked) {
    const std::string actors = "<actor-list>\nA = CWalker\nB = CWalker\n</actor-list>\n";
    FastString error;
    // Only hero_0 and hero_1 are valid slots. hero_2 is out of range, and 4294967296 is 2 to the
    // 32nd, which would become 0 if cut to 32 bits and replace A with B. Both lines are skipped
    // without failing the load, and hero_1 still takes effect after them.
    ASSERT_TRUE(load(actors + "hero_0 = A\nhero_2 = B\nhero_4294967296 = B\nhero_1 = B\n", error))
        << error.c_str();
    EXPECT_EQ(gHeroCount, 2);
    EXPECT_EQ(gHeroList[0], actor("A"));
    EXPECT_EQ(gHeroList[1], actor("B"));
}

TEST_F(GameBaseTest, NamesOfThirtyTwoCharactersKeepThirtyOne) {
    const std::string name32(32, 'k');
    FastString error;
    ASSERT_TRUE(load("<actor-list>\n" + name32 + " = CProbe\n</actor-list>\n", error)) << error.c_str();
    // The length check accepts 32 characters, but the stored name has room for 31 and the
    // terminator. The last character is dropped, so a lookup by the stored name has to use the
    // shorter form.
    EXPECT_EQ(std::string(game.actorListHead->name), name32.substr(0, 31));
}

// --- scripts of a level ------------------------------------------------------------------

// The parent program every level script names: one empty function.
void writeGlobalProgram(testsupport::TestDisc& disc) {
    A g("global");
    g.function("void g()");
    g.op(Op::RET);
    disc.write("world\\global.veska", g.text());
}

TEST_F(GameBaseTest, LevelScriptsLoadWithTheLevelsActorsAndGroupsAsGlobals) {
    testsupport::TestDisc disc;
    writeGlobalProgram(disc);
    A l("test");
    // Reads the address of the actor "Buoy1" and of the group "Buoys".
    const int buoy = l.variable(4), group = l.variable(4);
    // The init function runs as part of loading the program. The addresses can therefore be read
    // as soon as loadLevelScript returns, without starting a thread.
    l.initFunction();
    // A global is named by its type and its name, and the type is the actor's own class, not a
    // base class. A group uses CActorGroup for its type.
    l.op(Op::LEA, A::var(buoy), A::global("CProbe Buoy1"));
    l.op(Op::LEA, A::var(group), A::global("CActorGroup Buoys"));
    l.op(Op::RET);
    disc.write("world\\test.veska", l.text());
    disc.write("world\\test.lvl", testsupport::buildLevelText(sampleLevel()));
    disc.mount();
    FastString error;
    // The level comes first, because its actors and groups have to exist before the script's
    // references to them can be resolved.
    ASSERT_TRUE(game.loadLevel("test.lvl", error)) << error.c_str();
    ASSERT_TRUE(game.loadLevelScript(error)) << error.c_str();
    ASSERT_EQ(VM::programCount, 3); // the native program, global, the level's
    EXPECT_STREQ(VM::programList[1]->name, "global");
    EXPECT_STREQ(VM::programList[2]->parentName, "global");
    VeskaProgram* level = VM::programList[2];
    // Script pointers are 32 bits wide, so the expected addresses go through toAddr32 before they
    // are compared.
    EXPECT_EQ(veskaData<uint32_t>(level, l.offsetOf(buoy)), toAddr32(actor("Buoy1")));
    EXPECT_EQ(veskaData<uint32_t>(level, l.offsetOf(group)), toAddr32(&game.actorGroups[0]));
    // A loaded program is not loaded again.
    EXPECT_TRUE(game.loadScript("global", error));
    EXPECT_EQ(VM::programCount, 3);

    game.unloadLevel();
    // Unloading the level takes its program with it. The next attempt asks for a level without a
    // script file, and the error names that file.
    EXPECT_EQ(VM::findProgramByName("test"), -1);
    std::snprintf(game.levelName, sizeof(game.levelName), "absent");
    EXPECT_FALSE(game.loadLevelScript(error));
    EXPECT_STREQ(error.c_str(), "Can't load script 'absent'.  Can't open 'absent.veska'");
}

TEST_F(GameBaseTest, TheSetsRoomsLightsAndBreakersAreScriptGlobalsOfTheirTypes) {
    testsupport::TestDisc disc;
    writeGlobalProgram(disc);
    A l("test");
    const int room = l.variable(4), light = l.variable(4), breaker = l.variable(4);
    l.initFunction();
    l.op(Op::LEA, A::var(room), A::global("CRoom Kitchen"));
    l.op(Op::LEA, A::var(light), A::global("CPortalLight Lamp"));
    l.op(Op::LEA, A::var(breaker), A::global("CBreaker Crate"));
    l.op(Op::RET);
    disc.write("world\\test.veska", l.text());
    disc.write("world\\test.lvl", testsupport::buildLevelText(sampleLevel()));
    disc.mount();
    FastString error;
    ASSERT_TRUE(game.loadLevel("test.lvl", error)) << error.c_str();
    // The world holds a set with one named object of each kind.
    std::snprintf(gPortalSet->setName, sizeof gPortalSet->setName, "lake");
    // The room, light and breaker have to be in place before loadLevelScript, which resolves the
    // script's references to their addresses.
    std::snprintf(gPortalSet->rooms.add()->name, CRoom::kNameSize, "Kitchen");
    std::snprintf(gPortalSet->lights.add()->info.name, CBasicLightInfo::kNameSize, "Lamp");
    // Six bytes copy the five letters and the terminating zero.
    std::memcpy(gPortalSet->breakers.add()->name, "Crate", 6);
    ASSERT_TRUE(game.loadLevelScript(error)) << error.c_str();
    VeskaProgram* level = VM::programList[VM::findProgramByName("test")];
    EXPECT_EQ(veskaData<uint32_t>(level, l.offsetOf(room)), toAddr32(&gPortalSet->rooms[0]));
    EXPECT_EQ(veskaData<uint32_t>(level, l.offsetOf(light)), toAddr32(&gPortalSet->lights[0]));
    EXPECT_EQ(veskaData<uint32_t>(level, l.offsetOf(breaker)), toAddr32(&gPortalSet->breakers[0]));
    game.unloadLevel();

    // Without a set the names are not declared, and a script that needs one fails.
    gPortalSet->setName[0] = 0;
    // An empty set name means that no set is loaded. The level itself still loads, and the failure
    // comes only when the script refers to a room that is no longer declared, which the error has
    // to name.
    ASSERT_TRUE(game.loadLevel("test.lvl", error)) << error.c_str();
    EXPECT_FALSE(game.loadLevelScript(error));
    EXPECT_NE(std::strstr(error.c_str(), "CRoom Kitchen"), nullptr) << error.c_str();
}

TEST_F(GameBaseTest, AScriptWhoseStringsOverflowThePoolFailsItsLoad) {
    testsupport::TestDisc disc;
    A g("global");
    // More string constants than the pool has blocks.
    for (int i = 0; i < String::kFastPoolMaxBlocks + 10; ++i) g.string("constant " + std::to_string(i));
    g.function("void g()");
    g.op(Op::RET);
    disc.write("world\\global.veska", g.text());
    disc.mount();
    std::snprintf(game.levelName, sizeof(game.levelName), "lvl");
    FastString error;
    EXPECT_FALSE(game.loadLevelScript(error));
    const std::string text = error.c_str();
    // The message contains a line number between these two pieces, so its beginning and its end
    // are checked separately.
    EXPECT_EQ(
        text.rfind("Can't load global script.  Can't load global.veska.  String constant near line ", 0), 0u)
        << text;
    EXPECT_NE(text.find("does not fit the string pool"), std::string::npos) << text;
    // The constants made before the failure are given back.
    EXPECT_TRUE(String::hasFastRoom(100));
    // Creates a new string after the failure, to show that the pool really works again and does
    // not just report free room.
    FastString after("still room");
    EXPECT_STREQ(after.c_str(), "still room");
}

// --- process order -------------------------------------------------------------------------

TEST_F(GameBaseTest, WithoutAHeroNoActorIsSimulated) {
    addRoom(100.0f);
    FastString error;
    ASSERT_TRUE(load("<actor-list>\nA = CProbe\n</actor-list>\n", error));
    game.buildActiveSetActorList();
    // The probe is in the active set and would be displayed. It is still not processed, because
    // the choice of actors to simulate is made around the heroes and there is none.
    EXPECT_EQ(game.displayActorCount, 1);
    game.simulate();
    EXPECT_TRUE(gLog.empty());
}

TEST_F(GameBaseTest, TheProcessOrderIsCandidatesThenActorsByPriority) {
    addRoom(100.0f);
    LevelText level;
    level.actors = {{"Hero", "CWalker", {}},
                    {"Late", "CProbe", {}},
                    {"Early", "CProbe", {}},
                    {"Far", "CProbe", {{"pos", "5000, 0, 0"}}},
                    {"Always", "CProbe", {{"pos", "5000, 0, 0"}}},
                    {"Dead", "CWalker", {}},
                    {"Npc", "CWalker", {{"pos", "3, 0, 0"}}}};
    level.heroes = {{"hero_0", "Hero"}};
    FastString error;
    ASSERT_TRUE(load(testsupport::buildLevelText(level), error)) << error.c_str();
    // The priorities reverse the order of the level text: Early with -1 has to run before Dead
    // with 2 and Late with 5. Far is too distant to run at all, and Always stands at the same
    // place but is kept by its flag.
    actor("Late")->processPriority = 5;
    actor("Early")->processPriority = -1;
    actor("Always")->actorFlags |= CActorBase::eFlagAlwaysInRange;
    static_cast<CWalker*>(actor("Dead"))->deadState = 2;
    actor("Dead")->processPriority = 2;
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        // Loading from text does not place the actors in the world, so the centre is copied from
        // the position by hand and each actor is then entered into the BSP.
        a->worldCentre = a->pos.get();
        a->insertIntoBsp();
    }
    game.buildActiveSetActorList();
    // Dead is still in the list of characters. Being dead only costs it the place among the
    // candidates, as the log shows: the hero and Npc come first, then the others by priority.
    EXPECT_EQ(game.characterCount, 3);
    game.simulate();
    EXPECT_EQ(gLog, (std::vector<std::string>{"p:Hero", "p:Npc", "p:Early", "p:Dead", "p:Late", "p:Always"}));
}

// Actors of the water and wind sources, as levels place them.
class CRipple : public CWaterActorBase {
public:
    // The class adds nothing to its base but its own registry entry, which is what lets a level
    // text create it by name. CBreeze below does the same for wind sources.
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CRipple; }
    static CEntityClassType registryEntry;
};
CEntityClassType CRipple::registryEntry("CRipple", &CRipple::create, nullptr, 1,
                                        &CWaterActorBase::registryEntry, sizeof(CRipple));
class CBreeze : public CWindActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBreeze; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBreeze::registryEntry("CBreeze", &CBreeze::create, nullptr, 1, &CWindActor::registryEntry,
                                        sizeof(CBreeze));

// The active set's actors are sorted by their class: characters, the water's
// actors and wind sources each go to their own list, anything else to none.
TEST_F(GameBaseTest, CharactersWaterActorsAndWindSourcesGoToTheirLists) {
    // Registration lasts for the whole run while the test may be repeated in it, so it is skipped
    // once the class is known.
    if (!gActorClassRegistry->findByClassName("CRipple")) {
        CWaterActorBase::registryEntry.registerWithParent(gActorClassRegistry);
        CRipple::registryEntry.registerWithParent(gActorClassRegistry);
        CWindActor::registryEntry.registerWithParent(gActorClassRegistry);
        CBreeze::registryEntry.registerWithParent(gActorClassRegistry);
    }
    addRoom(100.0f);
    FastString error;
    ASSERT_TRUE(load("<actor-list>\nP = CProbe\nR = CRipple\nB = CBreeze\nW = CWalker\nS = CRipple\n"
                     "</actor-list>\n",
                     error))
        << error.c_str();
    game.buildActiveSetActorList();
    ASSERT_EQ(game.characterCount, 1);
    EXPECT_EQ(game.characterList[0], actor("W"));
    ASSERT_EQ(game.waterActorCount, 2);
    // The lists keep the order of the level text, R before S. The probe P is in the active set as
    // well but fits none of the three lists.
    EXPECT_EQ(game.waterActorList[0], actor("R"));
    EXPECT_EQ(game.waterActorList[1], actor("S"));
    ASSERT_EQ(game.windActorCount, 1);
    EXPECT_EQ(game.windActorList[0], actor("B"));
}

// An actor far from every hero is simulated while its room is one a game view
// saw in its last frame.
TEST_F(GameBaseTest, ActorsInARoomAViewSawAreSimulated) {
    addRoom(100.0f);
    // The second room, index 1, surrounds the actor at x = 5000 and does not touch the first one.
    // Far is thus beyond the hero's reach and can only be simulated through what the view saw.
    CRoom* far = gPortalSet->rooms.add();
    far->bounds.min = CVector(4900, -100, -100);
    far->bounds.max = CVector(5100, 100, 100);
    LevelText level;
    level.actors = {{"Hero", "CWalker", {}}, {"Far", "CProbe", {{"pos", "5000, 0, 0"}}}};
    level.heroes = {{"hero_0", "Hero"}};
    FastString error;
    ASSERT_TRUE(load(testsupport::buildLevelText(level), error)) << error.c_str();
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        a->worldCentre = a->pos.get();
        a->insertIntoBsp();
    }
    ASSERT_EQ(actor("Far")->roomIndex, 1);
    game.buildActiveSetActorList();
    // The cases build on each other. With nothing seen, only the hero runs. Seeing room 1 adds
    // Far, and index 7, which has no room, must do no harm. When only room 0 is seen, Far is
    // stopped, and its entry precedes the hero's because the list is built before anything is
    // processed.
    const struct {
        std::vector<int32_t> seen;
        std::vector<std::string> processed;
    } kCases[] = {{{}, {"p:Hero"}}, {{7, 1}, {"p:Hero", "p:Far"}}, {{0}, {"stop:Far:2", "p:Hero"}}};
    for (const auto& c : kCases) {
        gMainView->visibleRoomCount = static_cast<int32_t>(c.seen.size());
        for (size_t i = 0; i < c.seen.size(); ++i) gMainView->visibleRooms[i] = c.seen[i];
        gLog.clear();
        game.simulate();
        EXPECT_EQ(gLog, c.processed) << c.seen.size();
    }
    // The main view is a global that outlives the test, so the room count is cleared here and the
    // camera goes back to the origin at the end.
    gMainView->visibleRoomCount = 0;
    // Its sounds follow the main camera instead, simulated or not.
    CProbe* probe = static_cast<CProbe*>(actor("Far"));
    EXPECT_FALSE(probe->soundsOn);
    // Puts the camera 100 units from the actor. No room counts as seen at this point, so the
    // sounds can only have started because of the camera's distance.
    gMainView->position = CVector(4900, 0, 0);
    game.simulate();
    EXPECT_TRUE(probe->soundsOn);
    gMainView->position = CVector(0, 0, 0);
}

TEST_F(GameBaseTest, TheFarthestCandidateMakesWayForANearerCharacter) {
    addRoom(1000.0f);
    LevelText level;
    level.actors.push_back({"Hero", "CWalker", {}});
    // 19 characters at 10..190 feet fill the candidates with the hero; then one
    // at 5 feet and one at 500.
    for (int i = 1; i <= 19; ++i)
        level.actors.push_back(
            {"W" + std::to_string(i), "CWalker", {{"pos", std::to_string(i * 10) + ", 0, 0"}}});
    level.actors.push_back({"Near", "CWalker", {{"pos", "5, 0, 0"}}});
    level.actors.push_back({"Distant", "CWalker", {{"pos", "500, 0, 0"}}});
    level.heroes = {{"hero_0", "Hero"}};
    FastString error;
    ASSERT_TRUE(load(testsupport::buildLevelText(level), error)) << error.c_str();
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        // The huge radius and the common centre put everyone in range and in the same room, so
        // that nothing but the limit on candidates decides. The positions are left alone and still
        // give the distances from the hero.
        a->processRadius = 1e6f;
        a->worldCentre = CVector(0, 0, 0);
        a->insertIntoBsp();
    }
    // W19 was a candidate last frame, so it is processing when it is replaced;
    // W18 is always in range and may never be displaced.
    actor("W19")->startProcessing();
    actor("W18")->actorFlags |= CActorBase::eFlagAlwaysInRange;
    game.buildActiveSetActorList();
    game.buildActorProcessList();
    // The hero and W1 to W19 make 20, which is the limit. Near, at 5 feet, then pushes out W19 at
    // 190, the farthest of them. Distant, at 500, is farther than everyone left and gets no place.
    ASSERT_EQ(game.processCandidateCount, 20);
    EXPECT_EQ(game.processCount, 20);
    std::vector<std::string> listed;
    for (int i = 0; i < game.processCount; ++i) listed.push_back(game.processList[i]->name);
    const auto has = [&](const char* n) {
        return std::find(listed.begin(), listed.end(), n) != listed.end();
    };
    EXPECT_TRUE(has("Near"));
    EXPECT_TRUE(has("W18"));
    EXPECT_FALSE(has("W19"));
    EXPECT_FALSE(has("Distant"));
    EXPECT_EQ(listed[0], "Hero");
    // Only W19 is told to stop, because it was processing when it lost its place. Distant never
    // started, so there is nothing to stop.
    EXPECT_EQ(gLog, (std::vector<std::string>{"stop:W19:2"}));
    EXPECT_FALSE(actor("Distant")->actorFlags & CActorBase::eFlagProcessing);
}

TEST_F(GameBaseTest, MarkedActorsGoAtTheSafePointOnlyFromTheList) {
    addRoom(100.0f);
    LevelText level;
    level.actors = {{"Hero", "CWalker", {}}, {"Doomed", "CProbe", {}}, {"Elsewhere", "CProbe", {}}};
    level.heroes = {{"hero_0", "Hero"}};
    FastString error;
    ASSERT_TRUE(load(testsupport::buildLevelText(level), error)) << error.c_str();
    for (CActor* a = game.actorListHead; a; a = a->nextActor) a->insertIntoBsp();
    // Without this flag the actor does not enter the process list. Deletion goes through that list
    // only, so the mark alone does not remove it.
    actor("Elsewhere")->actorFlags &= ~CActorBase::eFlagProcessable;
    actor("Doomed")->markForDeletion();
    actor("Elsewhere")->markForDeletion();
    game.buildActiveSetActorList();
    game.simulate();
    EXPECT_EQ(actor("Doomed"), nullptr);
    EXPECT_NE(actor("Elsewhere"), nullptr);
    // The flag is cleared by the pass over the list, although Elsewhere is still marked and still
    // there.
    EXPECT_FALSE(game.actorsPendingDeletion);
}

TEST_F(GameBaseTest, CollisionNotificationsArriveOncePerActorInQueueOrder) {
    FastString error;
    ASSERT_TRUE(load("<actor-list>\nA = CProbe\nB = CProbe\n</actor-list>\n", error));
    CActor* a = actor("A");
    CActor* b = actor("B");
    SCollisionNotify record;
    // The same record is filled anew for each call, so the queue has to keep a copy. Storing a
    // pointer would deliver the last part number for all of them.
    const auto queue = [&](CActor* who, int part) {
        record.context.entity.actor = who;
        record.context.part = part;
        game.queueCollisionNotify(record);
    };
    queue(b, 1);
    queue(a, 2);
    queue(nullptr, 9); // no actor: dropped
    queue(b, 3);
    queue(a, 4);
    queue(b, 5);
    game.processCollisionNotify();
    // Sorted before comparing, because the order in which the two actors are told is left open.
    // What counts is one call per actor and the order of the parts within it.
    std::vector<std::string> sorted = gLog;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"hit:A:2:4", "hit:B:1:3:5"}));
    EXPECT_EQ(collisionNotifyQueueCount, 0);

    // Many records of two actors, interleaved: each actor still receives its
    // own in the order they were queued.
    gLog.clear();
    std::string expectA = "hit:A", expectB = "hit:B";
    for (int i = 0; i < 200; ++i) {
        // 7 leaves a remainder of 1 when divided by 3, so B gets the numbers divisible by 3 and A
        // the rest: 0 goes to B, 1 and 2 to A, 3 to B. The uneven mix would show a grouping step
        // that does not keep equal records in order.
        CActor* who = (i * 7) % 3 ? a : b;
        queue(who, i);
        (who == a ? expectA : expectB) += ":" + std::to_string(i);
    }
    game.processCollisionNotify();
    sorted = gLog;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{expectA, expectB}));

    // The 513th record of a frame is lost.
    for (int i = 0; i < CGameBase::kCollisionQueueSize + 1; ++i) queue(a, i);
    EXPECT_EQ(collisionNotifyQueueCount, CGameBase::kCollisionQueueSize);
    // Throws the queued records away undelivered, so that none is left pointing at an actor which
    // TearDown is about to remove.
    game.resetCollisionNotifyQueue();
}

// --- get-ready and unload -------------------------------------------------------------------

TEST_F(GameBaseTest, GetReadyReportsEachFailureInItsForm) {
    testsupport::TestDisc disc;
    disc.mount();
    FastString error;
    ASSERT_TRUE(load(
        "set-filename = lake\n<actor-list>\nBad1 = CProbe\nWarn = CProbe\nBad2 = CProbe\n</actor-list>\n",
        error));
    {
        CStrList errors, warnings;
        // A missing set ends the preparation at once. There is a single error and nothing about
        // the two bad actors, because their set-up is never reached.
        EXPECT_FALSE(game.getReady(errors, warnings));
        ASSERT_EQ(errors.count, 1);
        EXPECT_STREQ(errors.get(0), "Can't load lake initialization data: Can't open lake.bst");
    }
    // A set of one room around the origin.
    testsupport::SetDesc set;
    set.rooms.push_back(testsupport::makeFloorRoom("lake", -50, -50, 2, 50, 0));
    disc.write("sets\\lake.bst", testsupport::buildSetFile(set));
    disc.mount();
    // Enters the actors into the BSP, so that the leaf checks further down can show the failed
    // ones being taken out again.
    for (CActor* a = game.actorListHead; a; a = a->nextActor) a->insertIntoBsp();
    CStrList errors, warnings;
    // An effect left running by the previous level ends; its cache stays.
    testsupport::preloadEffects({"splash"});
    ASSERT_TRUE(gFx->cacheEffect("splash", error, warnings));
    const int running = gFx->startEffect("splash", 0);
    ASSERT_TRUE(gFx->isEffectActive(running));
    // No script on the disc: the level still sets its actors up.
    EXPECT_FALSE(game.getReady(errors, warnings));
    // The running effect was ended, yet starting it again works, so the cached data was kept. The
    // cache is then emptied by hand, as it would otherwise stay for the next test.
    EXPECT_FALSE(gFx->isEffectActive(running));
    EXPECT_NE(gFx->startEffect("splash", 0), 0);
    gFx->resetEffectCache();
    // One error for the script and one for each bad actor: the first failures do not keep the
    // remaining actors from being set up. Warnings go to their own list and do not count as
    // failures.
    ASSERT_EQ(errors.count, 3);
    EXPECT_STREQ(errors.get(0),
                 "Can't load level script.  Can't load global script.  Can't open 'global.veska'");
    EXPECT_STREQ(errors.get(1), "Actor 'Bad1': broken");
    EXPECT_STREQ(errors.get(2), "Actor 'Bad2': broken");
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.get(0), "Actor 'Warn': shaky");
    // An actor that failed its set-up is taken out of the world and has no leaf, while one that
    // only warned stays in.
    EXPECT_LT(actor("Bad1")->leafIndex, 0);
    EXPECT_LT(actor("Bad2")->leafIndex, 0);
    EXPECT_GE(actor("Warn")->leafIndex, 0);
    // Once the level is ready, names have to bind at setup. The switch is static, so the test
    // turns it on again for whatever runs next.
    EXPECT_FALSE(CEventBase::allowLateBinding);
    CEventBase::allowLateBinding = true;

    game.unloadLevel();
    EXPECT_EQ(game.actorListHead, nullptr);
    EXPECT_EQ(game.setActorCount, 0);
    EXPECT_EQ(game.levelName[0], 0);
    EXPECT_EQ(gHeroCount, 0);
    EXPECT_FLOAT_EQ(game.killHeight, -999.9f);
    game.unloadLevel(); // safe to repeat
}

// A game that notes the busy indicator's depth inside its long operations.
class BusyGame : public TestGame {
public:
    void setupAI() override {
        // Records the depth relative to the one before the test, so a busy section left open
        // elsewhere does not matter. A 1 means that exactly one section is open around the step.
        seen.push_back("ready:" + std::to_string(gBusyCounter - outside));
        TestGame::setupAI();
    }
    void unloadAllMissions() override { seen.push_back("unload:" + std::to_string(gBusyCounter - outside)); }
    VeskaProgram* createProgram(const char* name, String& error) override {
        seen.push_back("script:" + std::to_string(gBusyCounter - outside));
        return TestGame::createProgram(name, error);
    }
    int outside = 0;
    std::vector<std::string> seen;
};

TEST_F(GameBaseTest, LongOperationsKeepTheBusyIndicatorOnWhileTheyRun) {
    testsupport::TestDisc disc;
    disc.mount();
    BusyGame busy;
    // Has to be taken before the first long operation, since every later entry is measured against
    // it.
    busy.outside = gBusyCounter;
    CStrList errors, warnings;
    busy.getReady(errors, warnings);
    FastString error;
    EXPECT_FALSE(busy.loadScript("missing", error));
    busy.unloadLevel();
    ASSERT_GE(busy.seen.size(), 3u);
    // Only the first three entries are compared by name, one per operation. The loop below then
    // requires the same depth of all entries, including any that follow.
    EXPECT_EQ(std::vector<std::string>(busy.seen.begin(), busy.seen.begin() + 3),
              (std::vector<std::string>{"ready:1", "script:1", "unload:1"}));
    for (const std::string& entry : busy.seen) EXPECT_EQ(entry.back(), '1') << entry;
    EXPECT_EQ(gBusyCounter, busy.outside) << "every operation ends its busy section";
    // TearDown unloads only the fixture's own game, so this second one is cleaned up here.
    busy.unloadEverything();
}

TEST_F(GameBaseTest, UnloadingStopsTheScriptThreadsBeforeTheActorsGo) {
    loadScripts(-1, false);
    FastString error;
    // Starts the endless setupLevel() directly, so that a thread is certain to be alive when the
    // level goes. Index 1 is the global program, as 0 holds the native one.
    ASSERT_GE(VM::createThread("void setupLevel()", 0, VM::programList[1], error), 0);
    ASSERT_TRUE(load("<actor-list>\nA = CProbe\n</actor-list>\n", error));
    // Logging is on only around the unload, so probes destroyed later in TearDown add nothing. The
    // 0 at the end of the entry is the number of threads still running when the actor was
    // destroyed.
    CProbe::logDestruction = true;
    game.unloadLevel();
    CProbe::logDestruction = false;
    EXPECT_EQ(gLog, (std::vector<std::string>{"gone:A:0"}));
}

// A level unloaded while a large piece of debris still flies: the set's
// chunks go first, so the physics finds its worlds empty.
TEST_F(GameBaseTest, UnloadingStopsTheSetsDebrisBeforeThePhysicsIsChecked) {
    FastString error;
    ASSERT_TRUE(load(testsupport::buildLevelText(sampleLevel()), error)) << error.c_str();
    gPhysics->init();
    CChunkable* chunk = gPortalSet->getNextChunk();
    gPortalSet->setupChunk(chunk, CVector(3, 3, 3), CVector(0, 50, 0), CEulerAngles(0, 0, 0),
                           CVector(0, 0, 0));
    // Makes sure that the chunk really has a physics body. Without one, the checks after the
    // unload would pass and prove nothing.
    ASSERT_NE(chunk->body, nullptr);
    game.unloadLevel();
    EXPECT_EQ(gPortalSet->activeChunkCount, 0);
    EXPECT_EQ(chunk->body, nullptr);
    EXPECT_FALSE(chunk->isAlive());
    gPhysics->kill();
}

TEST_F(GameBaseTest, MemoryReportsSummariseOrDetail) {
    FastString error;
    ASSERT_TRUE(load(testsupport::buildLevelText(sampleLevel()), error)) << error.c_str();
    // A room, a cached effect and a cue: the world, effects and sound report them.
    std::snprintf(gPortalSet->rooms.add()->name, CRoom::kNameSize, "Dock");
    CStrList warnings;
    testsupport::preloadEffects({"splash"});
    ASSERT_TRUE(gFx->cacheEffect("splash", error, warnings)) << error.c_str();
    testsupport::SoundBankRig sound;
    sound.load({{"plop", 1.5f, false, 1.0f, 10.0f}});
    COutStreamMemory summary;
    game.getMemoryUsageReport(summary, false);
    // The text is taken by its length, because a memory stream need not end its buffer with a
    // zero.
    const std::string text(summary.getBuffer(), static_cast<size_t>(summary.getLength()));
    // "-- " begins the headings of the detailed form, so the summary must not contain it anywhere.
    EXPECT_EQ(text.find("-- "), std::string::npos);
    EXPECT_NE(text.find("3 actors: "), std::string::npos);
    EXPECT_NE(text.find("1 cinemats: 0.0K"), std::string::npos);
    EXPECT_NE(text.find("Actual available memory (24MB budget): "), std::string::npos);
    // The texture cache gives its table in the summary and its totals in the
    // detail; the models and the archives report their own.
    EXPECT_NE(text.find("TOTAL: "), std::string::npos) << text;
    EXPECT_EQ(text.find("textures: "), std::string::npos) << text;
    EXPECT_NE(text.find("\tPart overhead for 1 rooms and 0 parts: "), std::string::npos) << text;
    EXPECT_NE(text.find("Total for 1 Pyrelle (.PYL) particle effects  "), std::string::npos) << text;
    // Sound reports its sample cache alone, one sample for the one cue.
    EXPECT_NE(text.find("Total for    1 sample (.smp) files  "), std::string::npos) << text;
    EXPECT_EQ(text.find(" cues, "), std::string::npos) << text;

    const std::string out = testsupport::makeTempDir("out");
    // The OUT setting gives the folder for the report file. It is global to the host, so it is
    // cleared as soon as the dump has been made.
    host::setSetting("OUT", out.c_str());
    EXPECT_TRUE(game.dumpMemoryReports("end"));
    host::setSetting("OUT", nullptr);
    // The file name is made from the level name "test" and the tag "end" passed to
    // dumpMemoryReports.
    std::ifstream in(out + "/level_mem_WII_test_end.txt");
    std::stringstream detailed;
    detailed << in.rdbuf();
    EXPECT_NE(detailed.str().find("Memory usage for actors by type"), std::string::npos);
    EXPECT_NE(detailed.str().find("CProbe                            2 @ "), std::string::npos);
    EXPECT_NE(detailed.str().find("-- Cinemat -----------------------------------------"), std::string::npos);
    EXPECT_NE(detailed.str().find("textures: "), std::string::npos) << detailed.str();
    const size_t models = detailed.str().find("-- Simple models ---");
    ASSERT_NE(models, std::string::npos);
    // Both searches start at the heading. They agree only if the first line break after it is
    // directly followed by the expected text, so this checks that the line comes right after its
    // heading and not somewhere later.
    EXPECT_EQ(detailed.str().find("\nmodel ", models), detailed.str().find('\n', models)) << detailed.str();
    // Each owner's lines follow its own heading.
    // The set's table starts with its column headings, its first room next.
    EXPECT_NE(detailed.str().find("\nRoom                                         Static  Streamed"),
              std::string::npos);
    EXPECT_NE(detailed.str().find("\nDock "), std::string::npos);
    for (const auto& [heading, line] : {std::pair{"-- Set geometry ---", "\nRoom "},
                                        {"-- Particle FX effects ---", "\n-- Pyrelle ---"},
                                        {"-- Pyrelle ---", "\nName "},
                                        {"-- Sound ---", "\n-- Sample Cache ---"}}) {
        const size_t at = detailed.str().find(heading);
        ASSERT_NE(at, std::string::npos) << heading;
        EXPECT_EQ(detailed.str().find(line, at), detailed.str().find('\n', at)) << heading << detailed.str();
    }
    // A tag of 200 characters has to be refused with false and must not be written past a buffer.
    EXPECT_FALSE(game.dumpMemoryReports(std::string(200, 's').c_str()));
    gFx->resetEffectCache();
}

// --- cinematics and movies -------------------------------------------------------------------

TEST_F(GameBaseTest, CinematTextsReadTheirPropertiesAndEvents) {
    struct Case {
        std::string body;
        const char* error; // null: reads
        int events;
    } cases[] = {
        {"<properties>\nnumEvents = 0\n</properties>\n", nullptr, 0},
        {"<properties>\nnumEvents = 2\n</properties>\n<CCinematEventScript>\n</CCinematEventScript>\n"
         "<CCinematEventScript>\n</CCinematEventScript>\n",
         nullptr, 2},
        {"stray = 1\n", "Unknown Cinemat Property", 0},
        {"<properties>\nodd = 1\n</properties>\n", "Unknown Cinemat Property", 0},
        {"<properties>\nnumEvents = 1\n</properties>\n<" + std::string(33, 'C') + ">\n</" +
             std::string(33, 'C') + ">\n",
         "Event class name length (CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC) too long expected 32 found 33 "
         "characters. ",
         0},
        {"<properties>\nnumEvents = 1\n</properties>\n<CNope>\n</CNope>\n",
         "Can't create entity of unknown class type: CNope", 0},
        {"<properties>\nnumEvents = 2\n</properties>\n<CCinematEventScript>\n</CCinematEventScript>\n",
         "Cinemat (c) has 1 event blocks but numEvents is 2", 0},
        {"<properties>\nnumEvents = 0\n</properties>\n<CCinematEventScript>\n</CCinematEventScript>\n",
         "Cinemat (c) has more event blocks than numEvents (0)", 0},
        {"<properties>\nnumEvents = -3\n</properties>\n", "Invalid numEvents -3", 0},
        {"<properties>\n</other>\n", "Unexpected block end (other) in cinemat (c)", 0},
    };
    for (const Case& c : cases) {
        // The body is wrapped in a block that the test opens itself, because readText expects to
        // start inside it and reads up to its end.
        const std::string text = "<c>\n" + c.body + "</c>\n";
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        FastString error;
        ASSERT_TRUE(reader.beginBlock("c", error));
        CCinemat cinemat;
        // The name goes in before reading, as some of the expected messages quote it.
        std::strcpy(cinemat.name, "c");
        const bool ok = cinemat.readText(reader, error);
        // A case without an expected error must read successfully, and all others must fail. The
        // event count is compared only for the ones that read.
        EXPECT_EQ(ok, c.error == nullptr) << c.body << error.c_str();
        if (c.error) {
            EXPECT_EQ(std::string(error.c_str()).rfind(c.error, 0), 0u) << error.c_str();
        }
        if (ok) {
            EXPECT_EQ(cinemat.events.count, c.events) << c.body;
        }
    }
}

TEST_F(GameBaseTest, FiveCinematsPlayAtOnceAndStopInOrder) {
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (const char* n : names) {
        FastString error;
        // The game keeps the new cinemat in its own list and hands back a pointer, so the test
        // names it but does not delete it.
        CCinemat* c = game.createCinemat(error);
        ASSERT_NE(c, nullptr);
        std::strcpy(c->name, n);
    }
    FastString error;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(game.playCinemat(names[i], error));
    EXPECT_FALSE(game.playCinemat("f", error));
    EXPECT_STREQ(error.c_str(),
                 "CGameBase::playCinemat() failed - Too Many active cinemats, max is 5. Can't start 'f'");
    EXPECT_TRUE(game.stopCinemat("b", error));
    EXPECT_EQ(game.activeCinematCount, 4);
    // Stopping b closes the gap and keeps the order: a, c, d, e. Position 1 therefore now holds c.
    EXPECT_STREQ(game.activeCinematList[0]->name, "a");
    EXPECT_STREQ(game.activeCinematList[1]->name, "c");
    EXPECT_FALSE(game.playCinemat("a", error));
    EXPECT_STREQ(error.c_str(), "CGameBase::playCinemat() failed - cinemat \"a\" already active");
    EXPECT_FALSE(game.playCinemat("zz", error));
    EXPECT_STREQ(error.c_str(), "CGameBase::playCinemat() failed - cinemat \"zz\" not found");
    // A cinemat that exists but is not playing and one that does not exist fail with different
    // messages.
    EXPECT_FALSE(game.stopCinemat("b", error));
    EXPECT_STREQ(error.c_str(), "CGameBase::endCinemat() failed - cinemat \"b\" not active");
    EXPECT_FALSE(game.stopCinemat("zz", error));
    EXPECT_STREQ(error.c_str(), "CGameBase::endCinemat() failed - cinemat \"zz\" not found");
    // The place freed by b is enough for f, which was refused before. Stopping the game loop then
    // ends all five.
    EXPECT_TRUE(game.playCinemat("f", error));
    game.gameLoopStop(false);
    EXPECT_EQ(game.activeCinematCount, 0);
    // Without letterboxing there is nothing to skip.
    EXPECT_FALSE(game.skipCinematic());

    // Starts from the six already created and fills the list to its limit. The next request gets
    // null and an error, not a crash.
    for (int i = game.cinematCount; i < CGameBase::kMaxCinemats; ++i)
        ASSERT_NE(game.createCinemat(error), nullptr);
    EXPECT_EQ(game.createCinemat(error), nullptr);
    EXPECT_STREQ(error.c_str(), "Too many cinemats");
}

TEST_F(GameBaseTest, MoviesQueueAsVideoPathsAndTheNinthIsFatal) {
    // The return value is the position in the queue. The folder is replaced by "video" and the
    // extension dropped, so "movies\outro.thp" is stored as "video\outro".
    EXPECT_EQ(game.queueVideo("movies\\outro.thp"), 0);
    EXPECT_STREQ(game.videoQueue[0], "video\\outro");
    game.queueCredits();
    EXPECT_STREQ(game.videoQueue[1], "video\\credits");
    game.playQueuedVideos();
    EXPECT_EQ(game.videoQueueCount, 0);
    for (int i = 0; i < CGameBase::kMaxQueuedVideos; ++i) game.queueVideo("m");
    // One more than the limit ends the program, so this runs in a child process.
    EXPECT_DEATH(game.queueVideo("m"), "CGame::queueVideo - too many");
}

} // namespace

namespace {

// FNV-1a over bytes.
uint64_t hashBytes(uint64_t h, const void* data, size_t size) {
    // Unsigned bytes are needed here: a signed char above 127 would be sign-extended and change
    // the upper bits of the hash. Passing the previous result as h chains several pieces into one
    // value.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// A fixed level run for 60 frames: the process log and every actor's name,
// flags and position, hashed. The constant was recorded from a run of this
// level; any change to the process order, the candidates, deletion or the
// frame's steps changes it.
TEST_F(GameBaseTest, GoldenRunOfAFixedLevel) {
    addRoom(400.0f);
    LevelText level;
    level.actors.push_back({"Hero", "CWalker", {}});
    // Multiplying by 37 and taking the remainder by 300 scatters the walkers along x: 0, 37, 74
    // and so on, with W9 coming back to 33. There are more of them than candidate places. The
    // probes stand 45 apart along y, and the last three lie beyond the room.
    for (int i = 0; i < 24; ++i)
        level.actors.push_back(
            {"W" + std::to_string(i), "CWalker", {{"pos", std::to_string((i * 37) % 300) + ", 0, 0"}}});
    for (int i = 0; i < 12; ++i)
        level.actors.push_back(
            {"P" + std::to_string(i), "CProbe", {{"pos", "0, " + std::to_string(i * 45) + ", 0"}}});
    level.heroes = {{"hero_0", "Hero"}};
    FastString error;
    ASSERT_TRUE(load(testsupport::buildLevelText(level), error)) << error.c_str();
    int priority = 7;
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        // Gives repeatable but mixed priorities. From 7 the values run 5, 6, 0, 3, 7 and then
        // repeat, so many actors share a priority and the order among equals enters the hash as
        // well.
        a->processPriority = priority = (priority * 5 + 3) % 11;
        a->worldCentre = a->pos.get();
        a->insertIntoBsp();
    }
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error.c_str();
    for (int frame = 0; frame < 60; ++frame) {
        // The frame time is set by hand in every frame, so the result does not depend on the clock
        // or the speed of the machine.
        game.frameTime = CGameBase::kDefaultFrameTime;
        // Three changes at fixed frames bring deletion, a death and a disabled actor into the run,
        // so each of these paths leaves its trace in the log and the final state.
        if (frame == 20) actor("P3")->markForDeletion();
        if (frame == 30) static_cast<CWalker*>(actor("W5"))->deadState = 2;
        if (frame == 40) actor("P7")->enable(false);
        game.simulate();
    }
    uint64_t h = 1469598103934665603ull;
    // The extra byte is the terminating zero, which separates the entries. Without it "ab"
    // followed by "c" would hash like "a" followed by "bc".
    for (const std::string& entry : gLog) h = hashBytes(h, entry.data(), entry.size() + 1);
    for (CActor* a = game.actorListHead; a; a = a->nextActor) {
        h = hashBytes(h, a->name, std::strlen(a->name) + 1);
        h = hashBytes(h, &a->actorFlags, sizeof(a->actorFlags));
        // The position is hashed as raw bytes, so even a difference in the last bit of a float
        // changes the result. On a mismatch the new value is printed.
        const CVector p = a->pos.get();
        h = hashBytes(h, &p, sizeof(p));
    }
    EXPECT_EQ(h, 8108137261586622324ull) << h;
}

} // namespace
} // namespace entity_game_base_test
