// The particle-effect manager and its instances: ids and handles, the pool,
// the heap, the cache from files and package chunks, groups, durations,
// release and death, attachments and the memory report.

#include <gtest/gtest.h>

#include "core/box3d.h"
#include "core/clip_volume.h"
#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "core/xform.h"
#include "entity/veska.h"
#include "particles/particle_fx.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_writers.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace particles_pyrelle_manager_test {

using namespace testsupport;

namespace {

// An effect of the root alone, lasting the given time (0: endless).
std::string bareEffect(float duration = 0.0f) {
    // With no particle system attached, nothing keeps a released instance alive. The duration test
    // relies on this: the instance is dead one pass after its release.
    PylEffect e;
    e.duration = duration;
    e.root.name = "root";
    return buildPylEffect(e);
}

// Its first module is a particle system, so starting it takes blocks from the heap and a released
// instance lingers while particles live. The heap, kill and release tests need both.
std::string sprayEffect() {
    return buildPylSprayEffect();
}

// A manager of its own over a disc holding the effects.
struct Manager : testing::Test {
    // The manager already exists when this runs, since members are built with the fixture, so the
    // heap is set up before the first start rather than before construction. The files are written
    // before the mount; a test that changes one later mounts again.
    void SetUp() override {
        initPyrelleHeap();
        disc.write("fx\\bare.pyl", bareEffect());
        disc.write("fx\\timed.pyl", bareEffect(2.0f));
        disc.write("fx\\spray.pyl", sprayEffect());
        // The text stops straight after the module count, so the reader runs into the end of the
        // file. The set-up test below expects that exact message.
        disc.write("fx\\broken.pyl", std::string("version 32\nmoduleCount -1\n"));
        disc.mount();
    }
    // Each call overwrites lastError and lastWarnings, so they describe the latest call made
    // through this helper. The text is copied out because the error string is local. Calls made on
    // fx directly leave both untouched.
    bool cache(const char* name) {
        DynamicString error;
        CStrList warnings;
        const bool ok = fx->cacheEffect(name, error, warnings);
        lastError = error.c_str();
        lastWarnings = warnings.count;
        return ok;
    }
    // Walks the list from the newest instance to the oldest and counts whatever its group or
    // state, so a dead instance not yet removed would still be counted.
    int liveInstances() const {
        int n = 0;
        for (CEffectInstance* i = fx->getNewestInstance(); i; i = CPyrelle::getOlderInstance(i)) ++n;
        return n;
    }
    // Gives null for a handle that no longer resolves. Tests that dereference the result directly
    // must hold a live handle.
    CEffectInstance* instance(int handle) { return fx->getEffectInstanceFromHandle(handle); }

    // Declared before the manager, so it is destroyed after it.
    TestDisc disc{"pyrelle"};
    std::unique_ptr<CPyrelle> fx = std::make_unique<CPyrelle>();
    std::string lastError;
    int lastWarnings = 0;
};

TEST_F(Manager, IdsRunFromOneAndWrapAfter65535) {
    ASSERT_TRUE(cache("bare.pyl"));
    int handle = fx->startEffect("bare.pyl", 0);
    // A handle keeps the instance id in its low 16 bits and the pool slot above them. The first
    // one is slot 0 with id 1, so 0 << 16 | 1 = 1.
    EXPECT_EQ(handle & 0xFFFF, 1) << "the first id";
    EXPECT_EQ(handle >> 16, 0) << "the first slot";
    // Killing before each start keeps a single instance alive, so the pool of 256 never fills. The
    // loop makes 65,534 starts, which with the first one brings the id to 65535.
    for (int id = 2; id <= 65535; ++id) {
        ASSERT_TRUE(fx->killEffect(handle));
        handle = fx->startEffect("bare.pyl", 0);
    }
    EXPECT_EQ(handle & 0xFFFF, 65535);
    ASSERT_TRUE(fx->killEffect(handle));
    // Skipping id 0 matters because slot 0 with id 0 would make the handle 0, which is what a
    // refused start returns.
    EXPECT_EQ(fx->startEffect("bare.pyl", 0) & 0xFFFF, 1) << "the 65,536th id comes round to 1";
}

TEST_F(Manager, StaleZeroAndMalformedHandlesResolveToNothing) {
    ASSERT_TRUE(cache("bare.pyl"));
    const int handle = fx->startEffect("bare.pyl", 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(fx->getEffectState(handle), ePylStateActive);
    ASSERT_TRUE(fx->killEffect(handle));
    // The new instance sits in the same slot under a new id. That id is all that tells the old
    // handle from the live one.
    const int reused = fx->startEffect("bare.pyl", 0);
    ASSERT_EQ(reused >> 16, handle >> 16) << "the slot is taken again";
    ASSERT_NE(reused, handle);
    const CVector p(1, 2, 3);
    // In turn: a stale handle whose slot now holds another id, the zero handle, slot 256 with id
    // 1, which is one past the last slot 255, and the live slot with its id bits cleared.
    for (const int bad : {handle, 0, static_cast<int>(256u << 16 | 1u), reused & ~0xFFFF}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fx->getEffectInstanceFromHandle(bad), nullptr);
        EXPECT_EQ(fx->getEffectState(bad), 0);
        EXPECT_FALSE(fx->isEffectActive(bad));
        EXPECT_FALSE(fx->killEffect(bad));
        EXPECT_FALSE(fx->releaseEffect(bad));
        EXPECT_FALSE(fx->setEffectPosition(bad, p));
        EXPECT_FALSE(fx->setEffectDuration(bad, 1.0f));
        EXPECT_FALSE(fx->detachEffect(bad));
    }
    // The bad handles all carried the position (1, 2, 3), so the origin here shows that no call
    // fell through to the instance now in the slot.
    EXPECT_EQ(instance(reused)->position, CVector(0, 0, 0)) << "nothing moved the live instance";
    EXPECT_TRUE(fx->isEffectActive(reused));
}

TEST_F(Manager, The257thInstanceIsRefusedAndTheOthersGoOn) {
    ASSERT_TRUE(cache("bare.pyl"));
    std::vector<int> handles;
    // Fills the pool to its limit. The starts are checked in a loop of their own, before the one
    // that must be refused.
    for (int i = 0; i < 256; ++i) handles.push_back(fx->startEffect("bare.pyl", 0));
    for (int h : handles) ASSERT_NE(h, 0);
    EXPECT_EQ(fx->startEffect("bare.pyl", 0), 0);
    // The refused start must not disturb the instances already running: all 256 still take the
    // same half-second step.
    fx->process(0.5f, 0);
    for (int h : handles) EXPECT_EQ(instance(h)->age, 0.5f);
    ASSERT_TRUE(fx->killEffect(handles[100]));
    EXPECT_NE(fx->startEffect("bare.pyl", 0), 0) << "a freed node takes the next";
}

TEST_F(Manager, AFullHeapFailsTheStartAndFreesWhatWasTaken) {
    ASSERT_TRUE(cache("spray.pyl"));
    // Drains the heap in 128-byte blocks until the allocator returns null, and keeps the pointers
    // so that they can be given back later.
    std::vector<void*> taken;
    while (void* b = pyrelleHeapAlloc(128)) taken.push_back(b);
    EXPECT_EQ(fx->startEffect("spray.pyl", 0), 0);
    EXPECT_EQ(liveInstances(), 0) << "the failed instance is killed";
    // Room for the frame instances but not the particle block: what the set-up
    // took goes back.
    pyrelleHeapFree(taken.back());
    // Drops the block just freed from the list, or the loop at the end would free it a second
    // time.
    taken.pop_back();
    // Measured after one block went back and before the failing start. Equality afterwards means
    // that a start which got part of its memory returned all of it.
    const int freeBefore = gPyrelleHeap.totalFreeBytes();
    EXPECT_EQ(fx->startEffect("spray.pyl", 0), 0);
    EXPECT_EQ(gPyrelleHeap.totalFreeBytes(), freeBefore);
    for (void* b : taken) pyrelleHeapFree(b);
    // Starting the same effect with the blocks returned shows that it was the lack of memory, not
    // the effect or the pool, that stopped the earlier starts.
    EXPECT_NE(fx->startEffect("spray.pyl", 0), 0);
}

TEST_F(Manager, RetiredWispenFilesWarnAndCacheNothing) {
    // The extension is matched without regard to case. The return value is true although nothing
    // is cached, so a caller that looks at it alone goes on and learns of the absence when the
    // start returns 0.
    for (const char* name : {"old.WSP", "old.wsp", "old.Wsp"}) {
        EXPECT_TRUE(cache(name)) << name;
        EXPECT_EQ(lastWarnings, 1) << name;
        EXPECT_EQ(fx->getCachedEffectCount(), 0);
        EXPECT_EQ(fx->startEffect(name, 0), 0);
    }
    EXPECT_FALSE(cache("old.wspx")) << "only the retired extension is waved through";
    EXPECT_EQ(lastError, "Can't open 'old.wspx'");
}

TEST_F(Manager, CachingTwiceReadsOnceAndFailuresSayWhy) {
    ASSERT_TRUE(cache("bare.pyl"));
    // Replaces the file with text that cannot be read as an effect, then mounts again. A second
    // read would now fail, so a true result has to come from the copy already in the cache.
    disc.write("fx\\bare.pyl", std::string("not an effect"));
    disc.mount();
    EXPECT_TRUE(cache("BARE.PYL")) << "found without regard to case, not read again";
    EXPECT_EQ(fx->getCachedEffectCount(), 1);
    // The lookup ignores case too, and the index is still 0 because the second call added no
    // entry.
    EXPECT_EQ(fx->findCachedEffectIndexByName("Bare.pyl"), 0);
    EXPECT_TRUE(cache("")) << "nothing to cache";
    EXPECT_FALSE(cache("missing.pyl"));
    EXPECT_EQ(lastError, "Can't open 'missing.pyl'");
    EXPECT_FALSE(cache("broken.pyl"));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reader's own wording open.
    EXPECT_EQ(lastError.rfind("Effect 'broken.pyl': ", 0), 0u) << lastError;
    // Neither the empty name nor the two failed loads took an entry.
    EXPECT_EQ(fx->getCachedEffectCount(), 1);
    // Caching without an error list (a script's, a module's) names a damaged
    // file on the error output, and leaves a missing one to its starter.
    testing::internal::CaptureStderr();
    fx->cacheEffectUngracefully("missing.pyl");
    fx->cacheEffectUngracefully("broken.pyl");
    // lastError still holds the message for broken.pyl, since these two calls bypass the helper.
    // The exact match also proves that missing.pyl printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), lastError + "\n");
    EXPECT_EQ(fx->getCachedEffectCount(), 1);
}

// A set-up that goes on without an effect names one whose file is missing or
// does not read, in its warnings; one that caches says nothing.
TEST_F(Manager, ASetUpsCachingNamesAMissingOrDamagedFile) {
    // Each case gives the file, the expected result and the complete list of warnings, so an extra
    // warning fails as surely as a missing one.
    const struct {
        const char* name;
        bool cached;
        std::vector<std::string> warnings;
    } kCases[] = {
        {"bare.pyl", true, {}},
        {"missing.pyl", false, {"Can't open 'missing.pyl'"}},
        {"broken.pyl", false, {"Effect 'broken.pyl': Failed to parse the value. End of file."}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CStrList warnings;
        // This form takes no error string. The text that the other form returns as its error
        // arrives here as a warning, and the result still tells whether the effect was cached.
        EXPECT_EQ(fx->cacheEffect(c.name, warnings), c.cached);
        // Asserted rather than expected, because the loop below indexes the expected warnings by
        // the actual count and would run past their end on a mismatch.
        ASSERT_EQ(warnings.count, static_cast<int>(c.warnings.size()));
        for (int i = 0; i < warnings.count; ++i) EXPECT_EQ(warnings.get(i), c.warnings[i]);
    }
}

// Packaged effects count towards the limit from the moment they are added, before any cache step,
// so 256 chunks alone fill the table.
TEST_F(Manager, TheCacheHoldsAtMost256Effects) {
    for (int i = 0; i < 256; ++i) {
        // The names e0 to e255 are all different, so each chunk needs an entry of its own.
        const std::string name = "e" + std::to_string(i);
        const std::string text = bareEffect();
        CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
        fx->addPackagedEffect(name.c_str(), chunk);
    }
    ASSERT_EQ(fx->getCachedEffectCount(), 256);
    const std::string text = bareEffect();
    CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
    // When full, a chunk is dropped without a result to report it, while caching from a file
    // returns false and gives an error.
    fx->addPackagedEffect("one more", chunk);
    EXPECT_EQ(fx->getCachedEffectCount(), 256) << "the chunk is ignored";
    EXPECT_FALSE(cache("bare.pyl"));
    EXPECT_EQ(lastError, "Too many effects already cached (256)");
}

// Packaged effects go through two steps. Adding the chunk registers the effect by name with its
// cached flag clear, and the cache call then finds that entry and sets the flag. A start is
// allowed only after the second step.
TEST_F(Manager, PackagedEffectsStartOnceCached) {
    const std::string text = bareEffect();
    CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
    fx->addPackagedEffect("boat_wake", chunk);
    ASSERT_NE(fx->getEffect("boat_wake"), nullptr);
    EXPECT_FALSE(fx->getEffect("boat_wake")->cached) << "no cache step yet";
    // The text announces 97 modules and holds none, so the read fails part of the way through.
    CInStreamMemory bad("version 32\nmoduleCount 97\n", 25);
    testing::internal::CaptureStderr();
    fx->addPackagedEffect("bad", bad);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fx->getEffect("bad"), nullptr) << "a chunk that does not read is dropped";
    EXPECT_EQ(said.rfind("Effect 'bad': ", 0), 0u) << "and named: " << said;
    // The first newline is also the last character, so exactly one line was printed.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_TRUE(cache("boat_wake")) << "cached from the package, no file needed";
    EXPECT_TRUE(fx->getEffect("boat_wake")->cached);
    EXPECT_NE(fx->startEffect("boat_wake", 0), 0);
}

TEST(ManagerDeathTest, StartingAPackagedEffectNeverCachedStops) {
    // The block runs in a child process, so the stop does not end the test run. The manager is not
    // deleted because the process ends inside the block. The expected text is a regular
    // expression, hence the escaped full stop.
    EXPECT_DEATH(
        {
            CPyrelle* fx = new CPyrelle;
            const std::string text = bareEffect();
            CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
            fx->addPackagedEffect("drips", chunk);
            fx->startEffect("drips", 0);
        },
        "PYRELLE: Trying to start effect drips but it hasn't been cached\\.");
}

TEST(ManagerDeathTest, AReaderFatalStopsTheLoad) {
    TestDisc disc{"pyrelle_fatal"};
    PylEffect e;
    // A well-formed effect with one variable of type 99. Loading it ends the process, unlike the
    // damaged files above, which come back as an ordinary error.
    e.variables = {{"odd", 99, {pylProp("name", "odd")}}};
    disc.write("fx\\odd.pyl", buildPylEffect(e));
    disc.mount();
    const std::string text = buildPylEffect(e);
    // The same text is loaded by both routes, first from a file through the cache call and then
    // from memory through the package handler. Neither may turn the fatal stop into a returned
    // error.
    EXPECT_DEATH(
        {
            CPyrelle fx;
            DynamicString error;
            CStrList warnings;
            fx.cacheEffect("odd.pyl", error, warnings);
        },
        "PYRELLE - Out of memory");
    EXPECT_DEATH(
        {
            CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
            packageHandler__pyl(0, "odd", chunk);
        },
        "PYRELLE - Out of memory");
}

TEST_F(Manager, TheChunkHandlerLoadsIntoTheManager) {
    // The handler fills the global manager, not the fixture's own, and that one is shared between
    // tests. It is emptied before and after so that no effect carries over.
    gPyrelle->resetEffectCache();
    const std::string text = bareEffect();
    CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
    packageHandler__pyl(0, "splash", chunk);
    ASSERT_NE(gPyrelle->getEffect("splash"), nullptr);
    gPyrelle->resetEffectCache();
    EXPECT_EQ(gPyrelle->getCachedEffectCount(), 0);
}

TEST_F(Manager, GroupsAreProcessedApartButTheDeadAreAlwaysRemoved) {
    ASSERT_TRUE(cache("bare.pyl"));
    const int zero = fx->startEffect("bare.pyl", 0);
    const int one = fx->startEffect("bare.pyl", 1);
    // The last argument of process picks the group whose instances advance.
    fx->process(0.25f, 0);
    EXPECT_EQ(instance(zero)->age, 0.25f);
    EXPECT_EQ(instance(one)->age, 0.0f) << "group 1 waits for its own pass";
    // The state is set by hand so that removal can be seen apart from the cause of death. Group 1
    // is not processed at all in this test, so the pass for group 0 has to take the instance out.
    instance(one)->state = ePylStateDead;
    fx->process(0.25f, 0);
    EXPECT_EQ(instance(one), nullptr) << "removed by group 0's pass";
    EXPECT_EQ(liveInstances(), 1);
}

TEST_F(Manager, DurationReleasesAndAnEffectWithoutParticlesThenDies) {
    ASSERT_TRUE(cache("timed.pyl"));
    const int h = fx->startEffect("timed.pyl", 0);
    EXPECT_EQ(instance(h)->duration, 2.0f) << "taken from the effect";
    fx->process(1.5f, 0);
    EXPECT_EQ(fx->getEffectState(h), ePylStateActive) << "aged 1.5";
    // The age reaches the duration exactly, 1.5 + 0.5 = 2.0, and that is enough: the release comes
    // at the limit, not past it.
    fx->process(0.5f, 0);
    EXPECT_EQ(fx->getEffectState(h), ePylStateReleased) << "aged 2.0";
    EXPECT_TRUE(fx->isEffectActive(h)) << "a released instance still counts as active";
    // Release and death take separate passes. Code holding a handle can therefore still find the
    // instance during the pass between them.
    fx->process(0.1f, 0);
    EXPECT_FALSE(fx->isEffectActive(h)) << "no particle system: dead on the next pass";
    EXPECT_EQ(fx->getEffectInstanceFromHandle(h), nullptr);

    const int endless = fx->startEffect("timed.pyl", 0);
    // Zero on the instance overrides the effect's own two seconds. Ten seconds later it is still
    // running.
    ASSERT_TRUE(fx->setEffectDuration(endless, 0.0f));
    fx->process(10.0f, 0);
    EXPECT_EQ(fx->getEffectState(endless), ePylStateActive);
}

TEST_F(Manager, AReleasedInstanceLivesUntilItsParticlesAreGone) {
    ASSERT_TRUE(cache("spray.pyl"));
    const int h = fx->startEffect("spray.pyl", 0);
    const CEffect* effect = fx->getEffect("spray.pyl");
    // The module belongs to the effect and is shared by its instances, so the particle count has
    // to be asked for one instance at a time.
    auto* system = static_cast<CParticleSystem*>(effect->modules[0]);
    fx->process(0.1f, 0);
    ASSERT_GT(system->getParticleCount(instance(h)), 0);
    ASSERT_TRUE(fx->releaseEffect(h));
    // Release alone does not end it. The instance has to stay processed in this state so that its
    // remaining particles can age and go.
    fx->process(0.1f, 0);
    EXPECT_EQ(fx->getEffectState(h), ePylStateReleased) << "its particles still live";
    // Five more steps add half a second, enough for the last particles to expire. The handle may
    // stop resolving part of the way through, which the loop does not mind.
    for (int i = 0; i < 5; ++i) fx->process(0.1f, 0);
    EXPECT_EQ(fx->getEffectState(h), 0) << "dead once the last particle went";
    EXPECT_EQ(liveInstances(), 0);
}

TEST_F(Manager, KillDestroysAtOnce) {
    ASSERT_TRUE(cache("spray.pyl"));
    const int h = fx->startEffect("spray.pyl", 0);
    fx->process(0.1f, 0);
    // Taken after a processing step, while the instance holds its blocks. A kill needs no later
    // pass to return them, so the free total has to rise at once.
    const int freeBefore = gPyrelleHeap.totalFreeBytes();
    ASSERT_TRUE(fx->killEffect(h));
    EXPECT_EQ(liveInstances(), 0);
    EXPECT_GT(gPyrelleHeap.totalFreeBytes(), freeBefore) << "its blocks went back";
    EXPECT_FALSE(fx->killEffect(h)) << "destroyed once";
}

// A module that starts an effect as its instance goes, as a dying particle's
// child effect would.
class StartsWhenKilled : public CPyrelleModule {
public:
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // The start is tried before the base class does its own part, while the instance is still
    // being destroyed. The returned handle is recorded, so a refusal shows up as 0.
    void killInstance(CEffectInstance* instance) override {
        started->push_back(manager->startEffect("bare.pyl", 0));
        CPyrelleModule::killInstance(instance);
    }
    // Set by the test before the first instance starts; killInstance uses both pointers without
    // checking them.
    CPyrelle* manager = nullptr;
    std::vector<int>* started = nullptr; // outlives the module, which goes with the cache
};

TEST_F(Manager, NothingStartsWhileTheManagerDestroysInstances) {
    // The effect that the module tries to start must be cached. Otherwise its starts would return
    // 0 for that reason and the test would prove nothing about the reset.
    ASSERT_TRUE(cache("bare.pyl"));
    ASSERT_TRUE(cache("timed.pyl"));
    std::vector<int> started;
    auto* module = new StartsWhenKilled;
    module->manager = fx.get();
    module->started = &started;
    CEffect* timed = fx->getEffect("timed.pyl");
    ASSERT_TRUE(timed->addModule(module));
    ASSERT_TRUE(timed->attachChildModule(module));
    // The order of the passes matters. Resetting the instances keeps the cache, so timed.pyl can
    // be started again for the second pass, while resetting the cache takes the effect and its
    // module away.
    for (int pass = 0; pass < 2; ++pass) {
        fx->startEffect("timed.pyl", 0);
        fx->startEffect("timed.pyl", 0);
        if (pass == 0)
            fx->resetEffectInstances();
        else
            fx->resetEffectCache();
        EXPECT_EQ(liveInstances(), 0) << pass;
    }
    // Two instances in each of two passes make four kills. The length shows that each instance was
    // told of its end, and the zeros show that none of the starts got through.
    EXPECT_EQ(started, std::vector<int>(4, 0)) << "every start during the reset refused";
}

TEST_F(Manager, SettersWakeASleepingInstanceAndDurationDoesNot) {
    ASSERT_TRUE(cache("bare.pyl"));
    const int h = fx->startEffect("bare.pyl", 0);
    const CMatrix* none = nullptr;
    const CVector where(4, 5, 6);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0, 1, 0));
    // Each case pairs a call with whether it must wake the instance. Detach comes before any
    // attachment, so it also shows that detaching an instance that was never attached succeeds.
    struct Case {
        const char* what;
        bool wakes;
        std::function<bool()> call;
    } cases[] = {
        {"duration", false, [&] { return fx->setEffectDuration(h, 3.0f); }},
        {"detach", false, [&] { return fx->detachEffect(h); }},
        {"position", true, [&] { return fx->setEffectPosition(h, where); }},
        {"angles", true, [&] { return fx->setEffectOrientation(h, CEulerAngles(0, 1, 0)); }},
        {"matrix", true, [&] { return fx->setEffectOrientation(h, turned); }},
        {"attach", true, [&] { return fx->attachEffectPositionAndOrientation(h, &where, none); }},
        {"bone", true,
         [&] { return fx->attachEffectToDeformableModelBone(h, nullptr, nullptr, nullptr, 2); }},
    };
    for (const Case& c : cases) {
        // Put back to sleep before each call, since the case before may have woken it. The state
        // is written directly because sleep otherwise comes from culling.
        instance(h)->state = ePylStateAsleep;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(fx->getEffectState(h), c.wakes ? ePylStateActive : ePylStateAsleep) << c.what;
        EXPECT_TRUE(fx->isEffectActive(h)) << c.what;
    }
    instance(h)->state = ePylStateAsleep;
    fx->process(1.0f, 0);
    EXPECT_EQ(instance(h)->age, 0.0f) << "a sleeping instance does not age";
}

TEST_F(Manager, AttachedByPointersTheInstanceFollowsEveryFrame) {
    ASSERT_TRUE(cache("bare.pyl"));
    const int h = fx->startEffect("bare.pyl", 0);
    CVector where(1, 0, 0);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0, 0.5f, 0));
    // The instance keeps the addresses, not the values, and reads them at each processing step.
    // Both objects must therefore outlive the attachment.
    ASSERT_TRUE(fx->attachEffectPositionAndOrientation(h, &where, &turned));
    fx->process(0.1f, 0);
    EXPECT_EQ(instance(h)->position, where);
    where = CVector(7, 8, 9);
    fx->process(0.1f, 0);
    // Nothing was called on the instance between the two steps; changing the variable was enough
    // to move it.
    EXPECT_EQ(instance(h)->position, CVector(7, 8, 9));
    EXPECT_EQ(instance(h)->orientation.m2, turned.m2);
    // Attaching again replaces the earlier pointers. With both null the instance stays at its last
    // place even though the old variable has moved to the origin.
    ASSERT_TRUE(fx->attachEffectPositionAndOrientation(h, nullptr, nullptr));
    where = CVector(0, 0, 0);
    fx->process(0.1f, 0);
    EXPECT_EQ(instance(h)->position, CVector(7, 8, 9)) << "null pointers copy nothing";
    ASSERT_TRUE(fx->detachEffect(h));
    EXPECT_EQ(instance(h)->attachKind, CEffectInstance::kAttachNone);
}

// The model stand-in: bone 2 and the tag "hand" are known, in its body space
// at (10, 0, 0) turned a quarter about y and scaled by 3.
bool fakeModelTransform(const CDeformableModelInstance*, int bone, const char* tag, CXForm* out) {
    // A bone of -1 means that the tag decides. The tag is looked at only in that case, so the null
    // tag that comes with bone 3 never reaches the string constructor.
    if (bone != 2 && !(bone == -1 && std::string(tag) == "hand")) return false;
    // The scale stands first in the product, so it does not stretch the offset of the placement:
    // the test expects the bone 10 units out, not 30.
    CXForm scale, place;
    scale.setupScale(3.0f);
    place.setupLocalToParent(CVector(10, 0, 0), CEulerAngles(0, 1.5707964f, 0));
    *out = scale * place;
    return true;
}

TEST_F(Manager, AttachedToAModelTheInstanceFollowsItsBoneOrTag) {
    ASSERT_TRUE(cache("bare.pyl"));
    // The hook is a global, so the old one is kept and put back at the end.
    const PyrelleModelTransformHook saved = gPyrelleModelTransform;
    gPyrelleModelTransform = fakeModelTransform;
    // Any address that is not null will do, since the fake hook ignores the model. It does not
    // point at a real model and must not be read through.
    const auto* model = reinterpret_cast<const CDeformableModelInstance*>(&saved);
    // The owner puts the body at (0, 0, 1) turned half about y.
    const CVector offset(0, 0, 1);
    CMatrix ownerTurn;
    ownerTurn.genMatrix(CEulerAngles(0, 3.14159265f, 0));
    struct Case {
        int bone;
        const char* tag;
        bool found;
    } cases[] = {{2, nullptr, true}, {3, nullptr, false}, {-1, "hand", true}, {-1, "foot", false}};
    for (const Case& c : cases) {
        const int h = fx->startEffect("bare.pyl", 0);
        // A place that none of the transforms can produce, so an instance left alone is easy to
        // tell from one that was moved.
        ASSERT_TRUE(fx->setEffectPosition(h, CVector(-1, -1, -1)));
        if (c.tag)
            ASSERT_TRUE(fx->attachEffectToDeformableModelTag(h, model, &offset, &ownerTurn, c.tag));
        else
            ASSERT_TRUE(fx->attachEffectToDeformableModelBone(h, model, &offset, &ownerTurn, c.bone));
        // Attaching just records what to follow. The hook's result shows in the instance's
        // position after a processing step.
        fx->process(0.1f, 0);
        const CVector p = instance(h)->position;
        if (c.found) {
            // The bone's body position turned half about y, then moved to
            // the owner; the scale is removed.
            EXPECT_NEAR(p.x, -10.0f, 1e-4f) << c.bone;
            EXPECT_NEAR(p.y, 0.0f, 1e-4f) << c.bone;
            EXPECT_NEAR(p.z, 1.0f, 1e-4f) << c.bone;
            // A quarter turn and a half turn make three quarters about y, which lays the z axis
            // along x. The sign depends on the sense of rotation, so the absolute value is
            // compared. A length of 3 would mean that the scale had leaked through.
            const CVector forward = instance(h)->orientation.getBodyZAxisInInertialSpace();
            EXPECT_NEAR(std::fabs(forward.x), 1.0f, 1e-4f) << "a quarter and a half turn: sideways";
            EXPECT_NEAR(forward.length(), 1.0f, 1e-4f) << "no scale";
        } else {
            EXPECT_EQ(p, CVector(-1, -1, -1)) << "unknown bone or tag: left where it was";
        }
        fx->killEffect(h);
    }
    gPyrelleModelTransform = saved;
}

TEST_F(Manager, TagNamesAreCutAt23Characters) {
    ASSERT_TRUE(cache("bare.pyl"));
    const int h = fx->startEffect("bare.pyl", 0);
    // Lengths that just fit, run over by one and run over by far. The longer two are shortened and
    // still accepted, so two tags that agree in their first 23 characters cannot be told apart
    // once attached.
    const std::string tags[] = {std::string(23, 'a'), std::string(24, 'b'), std::string(100, 'c')};
    for (const std::string& tag : tags) {
        ASSERT_TRUE(fx->attachEffectToDeformableModelTag(h, nullptr, nullptr, nullptr, tag.c_str()));
        EXPECT_EQ(std::string(instance(h)->attachTag), tag.substr(0, 23));
        // The value -1 marks an attachment by tag, the same value that the model hook tests before
        // it reads the tag.
        EXPECT_EQ(instance(h)->attachBone, -1);
    }
}

TEST_F(Manager, TheMemoryReport) {
    ASSERT_TRUE(cache("bare.pyl"));
    ASSERT_TRUE(cache("spray.pyl"));
    // The sizes are asked of the effects themselves, so the test pins the layout of the report and
    // not the size of any structure.
    const int bare = fx->getEffect("bare.pyl")->getMemorySizeInBytes();
    const int spray = fx->getEffect("spray.pyl")->getMemorySizeInBytes();
    const auto pad = [](const std::string& t, size_t width) {
        // The comparison comes first because the sizes are unsigned: for a name longer than the
        // column, the subtraction would wrap to a huge count.
        return t + std::string(width > t.size() ? width - t.size() : 0, ' ');
    };
    char sizes[3][32];
    std::snprintf(sizes[0], sizeof sizes[0], "%8.2f", bare / 1024.0);
    std::snprintf(sizes[1], sizeof sizes[1], "%8.2f", spray / 1024.0);
    // The total is rounded once, from the summed bytes. Two effects of 1030 bytes would each show
    // 1.01, but together 2.01 rather than 2.02.
    std::snprintf(sizes[2], sizeof sizes[2], "%8.2f", (bare + spray) / 1024.0);
    const std::string total =
        "Total for 2 Pyrelle (.PYL) particle effects  " + std::string(sizes[2]) + "KB\n";
    // The full report lists the effects in the order they were cached and ends with the same total
    // line that makes up the whole of the brief one.
    const std::string full = "-- Pyrelle ---------------------------------------\n" + pad("Name", 40) +
                             "       Bytes\n" + pad("bare.pyl", 40) + "  " + sizes[0] + "K\n" +
                             pad("spray.pyl", 40) + "  " + sizes[1] + "K\n--------------\n" + total;
    const char* expected = full.c_str();
    COutStreamMemory out;
    fx->getMemoryUsageReport(out, true);
    // The string comparison below needs a terminator, so one is written before the buffer is
    // taken.
    out.putChar(0);
    int length = 0;
    // Detaching hands the buffer over to the test, which has to free it with ourFree.
    char* text = static_cast<char*>(out.detach(length));
    EXPECT_STREQ(text, expected);
    ourFree(text);
    COutStreamMemory brief;
    fx->getMemoryUsageReport(brief, false);
    brief.putChar(0);
    text = static_cast<char*>(brief.detach(length));
    EXPECT_STREQ(text, total.c_str());
    ourFree(text);
}

} // namespace

namespace {

// The script functions, called as the VM calls them, on the one manager.
struct ParticleScript : VeskaTestVM {
    // The VM is set up before the particle functions are registered with it. The cache is cleared
    // because these functions work on the global manager, where an earlier test may have left
    // effects.
    void SetUp() override {
        VeskaTestVM::SetUp();
        ParticleFxGlobals::initClass();
        initPyrelleHeap();
        disc.write("fx\\bare.pyl", bareEffect());
        disc.mount();
        gPyrelle->resetEffectCache();
    }
    // Empties the global manager while the VM is still up, so that later tests start without this
    // test's effects.
    void TearDown() override {
        gPyrelle->resetEffectCache();
        VeskaTestVM::TearDown();
    }
    // Looks the function up by its full signature and calls it by the number stored in the export.
    // The block holds the result slot first, if the function returns a value, and then the
    // arguments in order.
    static EProcessTickResult call(const char* exportName, void* block, DynamicString& error) {
        const VeskaExport* e = VeskaVirtualMachine::findExport(exportName);
        EXPECT_NE(e, nullptr) << exportName;
        // The missing export has already been recorded as a failure. Returning here avoids reading
        // through the null pointer.
        if (!e) return eProcessTickNativeException;
        return VeskaVirtualMachine::callNativeFunction(static_cast<uint32_t>(e->value), block, error);
    }
    TestDisc disc{"pyrelle_script"};
};

TEST_F(ParticleScript, CacheStartAndKill) {
    struct SStart {
        // Starts at -1 so that the 0 expected after the failed call must have been written by it.
        int32_t result = -1;
        DynamicString name;
        float position[3] = {1, 2, 3};
        float angles[3] = {0.5f, 0.25f, 0.125f}; // pitch, heading, bank
    };
    // The native code reads this block by layout, so padding would shift the arguments. 4 bytes of
    // result and 24 of floats leave 4 for the string.
    static_assert(sizeof(SStart) == 32);
    const char* start = "int startEffect(String,Vector,Vector)";
    DynamicString error;
    SStart missing;
    missing.name = "bare.pyl";
    EXPECT_EQ(call(start, &missing, error), eProcessTickNativeException) << "not cached yet";
    EXPECT_STREQ(error.c_str(), "Cannot find effect 'bare.pyl', did you cache it?");
    EXPECT_EQ(missing.result, 0);

    DynamicString name;
    name = "bare.pyl";
    // A void function has no result slot, so the address of the argument itself serves as the
    // block.
    ASSERT_EQ(call("void cacheEffect(String)", &name, error), 0);
    EXPECT_NE(gPyrelle->getEffect("bare.pyl"), nullptr);
    name = "missing.pyl";
    EXPECT_EQ(call("void cacheEffect(String)", &name, error), 0) << "a failed cache raises nothing";

    SStart ok;
    ok.name = "bare.pyl";
    ASSERT_EQ(call(start, &ok, error), 0);
    const CEffectInstance* instance = gPyrelle->getEffectInstanceFromHandle(ok.result);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->processGroup, 0);
    EXPECT_EQ(instance->position, CVector(1, 2, 3));
    CMatrix expected;
    // The three angles differ, so a pitch, heading or bank passed in the wrong place would change
    // the matrix.
    expected.genMatrix(CEulerAngles(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(instance->orientation.m2, expected.m2);
    EXPECT_EQ(instance->orientation.m3, expected.m3);
    EXPECT_EQ(instance->orientation.m7, expected.m7);

    int32_t handle = ok.result;
    ASSERT_EQ(call("void killEffect(int)", &handle, error), 0);
    EXPECT_EQ(gPyrelle->getEffectInstanceFromHandle(ok.result), nullptr);
}

} // namespace

namespace {

// A drawn module standing for a renderer: a 2-ft box about the instance.
class BoxModule : public CPyrelleModule {
public:
    // The flag marks this as a module that draws. The tests call calculateRenderOrder after
    // attaching it, before anything is added to a display list.
    BoxModule() : CPyrelleModule(CPyrelleModule::kRendererFlag) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    int getDisplayListFlags() override { return eDLTranslucent; }
    // The box is emptied first so that nothing the caller left in it counts. Reaching 1 either way
    // from the position, an instance at x = 100 spans 99 to 101.
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override {
        box.empty();
        box.add(instance->position, 1.0f);
    }
    // Draws nothing and notes the instance instead, so a test can check which ones reached the
    // render callback.
    void render(SDisplayListCallbackInfo*, CEffectInstance* instance) override { drawn.push_back(instance); }
    std::vector<CEffectInstance*> drawn;
};

// A list whose visible and master volumes are the box from -10 to 10.
struct CullingList {
    CullingList() {
        CBoundingBox3D box;
        box.min = CVector(-10, -10, -10);
        box.max = CVector(10, 10, 10);
        // Both volumes get the same box, so the tests do not depend on which of them decides the
        // culling.
        list.masterClipVolume.setToBox(box);
        list.visibleVolume.setToBox(box);
    }
    int effectNodes() const {
        int n = 0;
        // Each comparison adds 1 or 0, so nodes put in the list by anything other than effects are
        // left out of the count.
        for (int i = 0; i < list.nodeCount; ++i) n += list.nodes[i].callback == CEffect::effectRenderCallback;
        return n;
    }
    CDisplayList list;
};

TEST_F(Manager, CulledInstancesSleepUntilTheirBoxIsSeenAndAttachedOnesNeverSleep) {
    ASSERT_TRUE(cache("bare.pyl"));
    CEffect* effect = fx->getEffect("bare.pyl");
    auto* module = new BoxModule;
    ASSERT_TRUE(effect->addModule(module));
    ASSERT_TRUE(effect->attachChildModule(module));
    effect->calculateRenderOrder();
    const int seen = fx->startEffect("bare.pyl", 0);
    const int behind = fx->startEffect("bare.pyl", 0);
    const int attached = fx->startEffect("bare.pyl", 0);
    const int other = fx->startEffect("bare.pyl", 1);
    // The attached instance follows this variable by address, so it has to live until the end of
    // the test.
    const CVector far(100, 0, 0);
    fx->setEffectPosition(behind, far);
    // In plain view at the origin, so its group alone can keep it out of the list.
    fx->setEffectPosition(other, CVector(0, 0, 0));
    fx->attachEffectPositionAndOrientation(attached, &far, nullptr);
    // This step has to come before the view is built, because it is what carries the attached
    // instance out to the far position.
    fx->process(0.5f, 0);
    {
        CullingList view;
        // Building the list is also what changes the states: an unattached instance whose box lies
        // outside the view is put to sleep here, not in process.
        fx->addToDisplayList(view.list, 0);
        EXPECT_EQ(view.effectNodes(), 1) << "only the instance in view, and only group 0";
        EXPECT_EQ(fx->getEffectState(seen), ePylStateActive);
        EXPECT_EQ(fx->getEffectState(behind), ePylStateAsleep);
        EXPECT_EQ(fx->getEffectState(attached), ePylStateActive) << "an attached instance never sleeps";
        // Runs the callbacks of the queued nodes, which lead to the module's render and fill its
        // record.
        view.list.draw();
        EXPECT_EQ(module->drawn, std::vector<CEffectInstance*>{instance(seen)});
    }
    fx->process(0.5f, 0);
    // The half second is from the first step, before the instance fell asleep.
    EXPECT_EQ(instance(behind)->age, 0.5f) << "asleep: not advanced";
    {
        // The camera turns towards the last box: awake, and drawn.
        CullingList view;
        CBoundingBox3D there;
        // From 90 to 110 in x, this holds the boxes of both far instances, which span 99 to 101,
        // and leaves out the one at the origin.
        there.min = CVector(90, -10, -10);
        there.max = CVector(110, 10, 10);
        view.list.visibleVolume.setToBox(there);
        view.list.masterClipVolume.setToBox(there);
        fx->addToDisplayList(view.list, 0);
        EXPECT_EQ(fx->getEffectState(behind), ePylStateActive);
        EXPECT_EQ(view.effectNodes(), 2) << "the woken instance and the attached one";
    }
    fx->process(0.5f, 0);
    EXPECT_EQ(instance(behind)->age, 1.0f) << "its age goes on from where it stopped";
    {
        // A killed instance is gone at once and never drawn.
        ASSERT_TRUE(fx->killEffect(seen));
        CullingList view;
        fx->addToDisplayList(view.list, 0);
        // This view is back at the origin. The two far instances are outside it and the group 1
        // instance is not asked for, so any node would belong to the killed one.
        EXPECT_EQ(view.effectNodes(), 0);
    }
}

} // namespace

namespace {

// The facade passes every call on to the one manager and answers with its result.
TEST(Facade, EveryCallReachesTheManager) {
    initPyrelleHeap();
    gPyrelle->resetEffectCache();
    const std::string text = bareEffect(3.0f);
    CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
    gFx->addPackageLoadHandlers();
    packageHandler__pyl(0, "ripple", chunk);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(gFx->cacheEffect("ripple", error, warnings));
    EXPECT_FALSE(gFx->cacheEffect("nowhere.pyl", error, warnings));
    const int h = gFx->startEffect("ripple", 0);
    // Read directly to see what the facade changed. The pointer is good until the kill below;
    // after that the checks go by handle.
    const CEffectInstance* i = gPyrelle->getEffectInstanceFromHandle(h);
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(gFx->setEffectPosition(h, CVector(1, 2, 3)));
    EXPECT_EQ(i->position, CVector(1, 2, 3));
    EXPECT_TRUE(gFx->setEffectPositionAndOrientation(h, CVector(4, 5, 6), CEulerAngles(0, 1, 0)));
    EXPECT_EQ(i->position, CVector(4, 5, 6));
    EXPECT_TRUE(gFx->setEffectDuration(h, 9.0f));
    EXPECT_EQ(i->duration, 9.0f);
    const CVector p(7, 7, 7);
    EXPECT_TRUE(gFx->attachEffectPositionAndOrientation(h, &p, nullptr));
    // The address is compared, not the value, because following a moving object depends on keeping
    // the caller's pointer.
    EXPECT_EQ(i->attachTarget, &p);
    EXPECT_TRUE(gFx->attachEffectToDeformableModelTag(h, nullptr, nullptr, nullptr, "hand"));
    EXPECT_STREQ(i->attachTag, "hand");
    // Each attachment replaces the one before, so there is no need to detach in between.
    EXPECT_TRUE(gFx->attachEffectToDeformableModelBone(h, nullptr, nullptr, nullptr, 4));
    EXPECT_EQ(i->attachBone, 4);
    EXPECT_TRUE(gFx->detachEffect(h));
    EXPECT_EQ(i->attachKind, CEffectInstance::kAttachNone);
    gFx->process(0.5f, 0);
    EXPECT_EQ(i->age, 0.5f);
    gFx->process(0.5f, 1);
    EXPECT_EQ(i->age, 0.5f) << "group 1 holds nothing";
    EXPECT_TRUE(gFx->releaseEffect(h));
    // No processing step has run since the release, so the instance has not yet had the pass in
    // which it would die.
    EXPECT_TRUE(gFx->isEffectActive(h));
    EXPECT_TRUE(gFx->killEffect(h));
    EXPECT_FALSE(gFx->isEffectActive(h));
    EXPECT_FALSE(gFx->killEffect(h));
    const int again = gFx->startEffect("ripple", 0);
    // Removes the instances and leaves the effects, so they can be started again without another
    // cache step.
    gFx->resetEffectInstances();
    EXPECT_FALSE(gFx->isEffectActive(again));
    EXPECT_NE(gPyrelle->getEffect("ripple"), nullptr) << "the cache stays";
    CDisplayList list;
    gFx->addDebugToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0) << "debug drawing adds nothing";
    gFx->resetEffectCache();
    EXPECT_EQ(gPyrelle->getCachedEffectCount(), 0);
}

// Views drawn with effects switched off add none; the handler is the engine's.
TEST(Facade, ViewsAddEffectsUnlessSwitchedOff) {
    initPyrelleHeap();
    EXPECT_NE(CBaseView::effectsDisplayList, nullptr) << "registered among the engine's handlers";
    gPyrelle->resetEffectCache();
    const std::string text = bareEffect();
    CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
    packageHandler__pyl(0, "glow", chunk);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(gFx->cacheEffect("glow", error, warnings));
    CEffect* effect = gPyrelle->getEffect("glow");
    auto* module = new BoxModule;
    // The module is attached and the render order worked out before the start, so the instance
    // begins with the module in place.
    ASSERT_TRUE(effect->addModule(module));
    ASSERT_TRUE(effect->attachChildModule(module));
    effect->calculateRenderOrder();
    const int h = gFx->startEffect("glow", 0);
    ASSERT_NE(h, 0);
    // The same live instance is used for both settings, with a fresh list each time, so the switch
    // alone accounts for the difference.
    for (const bool on : {true, false}) {
        gRenderEffects = on;
        CullingList view;
        CBaseView base;
        base.setWindow(0, 0, 320, 240);
        base.createDisplayList(view.list);
        EXPECT_EQ(view.effectNodes(), on ? 1 : 0) << on;
    }
    // The switch is a global, so it is turned back on for whatever runs next.
    gRenderEffects = true;
    gFx->process(0.5f, 0);
    EXPECT_EQ(gPyrelle->getEffectInstanceFromHandle(h)->age, 0.5f) << "processed whatever the drawing";
    gFx->resetEffectCache();
}

} // namespace

namespace {

// A module that caches an effect by name in its own cache step, as a
// meta-effect or an impact module does.
class CachesByName : public CPyrelleModule {
public:
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // The step is counted before the nested call, so a second entry would be counted even if it
    // came while the first was still running.
    void cache() override {
        ++*steps;
        manager->cacheEffectUngracefully(names);
    }
    // The test fills in these three before caching, and the step uses them unchecked. The counter
    // lives in the test's own array.
    CPyrelle* manager = nullptr;
    const char* names = nullptr;
    int* steps = nullptr;
};

TEST_F(Manager, EffectsNamingEachOtherAreCachedOnce) {
    // "loop" names itself; "ping" names "pong", which names "ping".
    const std::string text = bareEffect();
    int steps[3] = {};
    const char* const names[3] = {"loop", "ping", "pong"};
    const char* const named[3] = {"loop", "pong", "ping"};
    for (int i = 0; i < 3; ++i) {
        CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
        fx->addPackagedEffect(names[i], chunk);
        auto* m = new CachesByName;
        m->manager = fx.get();
        m->names = named[i];
        m->steps = &steps[i];
        // The modules are attached while the effects are merely packaged. Their cache steps
        // therefore run in the cache calls below, when all three names can be found.
        CEffect* effect = fx->getEffect(names[i]);
        ASSERT_TRUE(effect->addModule(m));
        ASSERT_TRUE(effect->attachChildModule(m));
    }
    EXPECT_TRUE(cache("loop"));
    // Caching ping runs its step, which caches pong, whose step asks for ping again. That request
    // must find ping already marked, or the two would call each other without end. The same holds
    // for loop, which asks for itself.
    EXPECT_TRUE(cache("ping"));
    EXPECT_TRUE(cache("pong"));
    EXPECT_EQ(steps[0], 1);
    EXPECT_EQ(steps[1], 1);
    EXPECT_EQ(steps[2], 1) << "cached through ping, then found cached";
    EXPECT_EQ(fx->getCachedEffectCount(), 3);
}

} // namespace
} // namespace particles_pyrelle_manager_test
