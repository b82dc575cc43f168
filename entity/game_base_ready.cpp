// The game base's level life after reading: getting ready (world, packages,
// scripts, actor set-up, caches), unloading and resetting, memory reports.

#include <cstdio>
#include <cstring>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/pod.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "entity/cinemat.h"
#include "entity/cinemat_stream.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "platform/gcrun.h"
#include "actors/chunk_manager.h"
#include "particles/particle_fx.h"
#include "physics/physics_object_base.h"
#include "physics/sweep.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/texture.h"
#include "sound/st_sound_engine.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace {

// These are 24 MB and 64 MB in bytes, the budgets that the report texts name.
constexpr int kMem1Budget = 25165824;
constexpr int kMem2Budget = 67108864;
// The console's platform code in report names.
constexpr const char* kPlatformCode = "WII";
// The size of the stack-trace buffer the fatal-error report fills.
constexpr int kStackTraceSizeInBytes = 8192;

float kilobytes(double bytes) {
    return static_cast<float>(bytes * (1.0 / 1024.0));
}

} // namespace

// --- getting ready --------------------------------------------------------------------------

bool CGameBase::getReady(CStrList& errors, CStrList& warnings) {
    CBusySection busy;
    setupAI();
    // Whatever the previous level left in these settings is overwritten before anything is loaded.
    letterboxMode = 0;
    letterboxAmount = 0.0f;
    allowHeroDamage = allowEnemyAttack = true;
    heroControlsDisabled = false;

    DynamicString error;
    int streamingHeapSize = 0;
    // Besides the error text this fills in the streaming heap size and the outdoor shadow setting.
    // A size still at zero means that no streaming heap is made.
    if (!gPortalSet->loadInitializationData(setFilename, &streamingHeapSize, &wantsOutdoorShadowMaps,
                                            error)) {
        errors.addf("Can't load %s initialization data: %s", setFilename, error.c_str());
        return false;
    }
    // The heap is made before the level's packages and kept while the set loads.
    if (streamingHeapSize != 0) {
        if (!gPortalSet->initStreamingHeap(streamingHeapSize, error)) {
            errors.add(error.c_str());
            return false;
        }
        gPortalSet->heapLocked = true;
    }
    createSpecialTextures();
    loadLevelPackages();
    const bool setLoaded = loadSet(error, warnings);
    // The lock is lifted before the result is looked at, so a failed load does not leave the heap
    // locked.
    gPortalSet->heapLocked = false;
    if (!setLoaded) {
        errors.add(error.c_str());
        return false;
    }
    // Reloading the same level skips this step.
    if (!reloadingSameLevel && !gPortalSet->initScene(error)) {
        errors.add(error.c_str());
        return false;
    }
    // From here on a failure need not end the load. A script or cache failure is remembered and
    // the work goes on, so more errors are gathered in one attempt, but failed actor set-up
    // returns at once and skips cinematics, events and caching.
    bool result = true;
    if (!loadLevelScript(error)) {
        errors.addf("Can't load level script.  %s", error.c_str());
        result = false;
    }
    gFx->resetEffectInstances();
    // From here on, event calls must bind when they are set up.
    CEventBase::allowLateBinding = false;
    if (!setupActors(errors, warnings)) return false;
    setupCinemats(errors, warnings);
    // The set's events are set up only when a loaded program exports this entry point.
    if (VeskaVirtualMachine::findExport("void main()")) gPortalSet->setupEvents(warnings);
    gChunks->reset();
    if (!cache(errors, warnings)) result = false;
    return result;
}

// Every actor is tried even after one fails, so a single load names all the failing ones. Each
// message is prefixed with the actor's name, because the actor's own text need not say whose it
// is.
bool CGameBase::setupActors(CStrList& errors, CStrList& warnings) {
    updateLevelIndicator(messageLookup("Setting up actors"));
    bool result = true;
    for (CActor* a = actorListHead; a; a = a->nextActor) {
        DynamicString error;
        CStrList actorWarnings;
        const bool ok = a->setupGracefully(error, actorWarnings);
        for (int i = 0; i < actorWarnings.count; ++i)
            warnings.addf("Actor '%s': %s", a->name, actorWarnings.get(i));
        if (ok) continue;
        errors.addf("Actor '%s': %s", a->name, error.c_str());
        // A failed actor leaves the BSP but stays in the actor list, so unloadLevel still deletes
        // it.
        a->removeFromBsp();
        result = false;
    }
    return result;
}

bool CGameBase::setupCinemats(CStrList&, CStrList&) {
    return true;
}

bool CGameBase::cache(CStrList& errors, CStrList& warnings) {
    // The stock textures that untextured and 2-D drawing select; a disc
    // without them fails no level.
    CMini3D::cache2DTextures();
    // Every step is tried, so one load reports every texture that is missing.
    bool ok = gPortalSet->cache(errors, warnings);
    // The game's lights, glows and spots select the default projections.
    if (!CBasicLightInfo::cacheDefaultLightTextures(errors, warnings)) ok = false;
    // Only the set's textures and the default light projections decide this result.
    return ok;
}

bool CGameBase::loadSet(String& error, CStrList& warnings) {
    // A level naming the loaded set's identity keeps the set and only resets it.
    char base[kFilePathSize];
    // Only the base name counts: a base of "dock" is compared as "dock.pst" with the loaded set's
    // identity, ignoring case. An empty base matches nothing and goes on to a full load.
    splitFilename(setFilename, nullptr, nullptr, base, nullptr);
    if (base[0] && __qel_stricmp(FastStringf("%s.pst", base).c_str(), gPortalSet->getSetIdentity()) == 0) {
        gPortalSet->resetState();
        return true;
    }
    return gPortalSet->load(setFilename, error, warnings);
}

// --- unloading ------------------------------------------------------------------------------

void CGameBase::unloadLevel() {
    CBusySection busy;
    unloadAllMissions();
    actorGroups.n(0);
    // A thread's destructors may still use actors: the threads go first.
    if (VeskaVirtualMachine::isInitialized()) VeskaVirtualMachine::killAllThreads();
    while (actorListHead) actorListHead->deleteThis();
    // The actors are all gone by now, so the AI is reset with none left in the list.
    resetAI();
    // With the actor list empty this zeroes the set, character, water, wind and process counts, so
    // no loop over those lists reaches a deleted actor.
    buildSetActorList();
    if (VeskaVirtualMachine::isInitialized()) {
        // The script is found by levelName, so this must come before the name is cleared below.
        unloadLevelScript();
        VeskaVirtualMachine::unloadAllUserPrograms();
    }
    nameIndexStale = true;
    killHeight = -999.9f;
    levelName[0] = 0;
    levelDescription[0] = 0;
    sectionCount = 0;
    // The heroes were deleted with the other actors, so both slots and the count are cleared
    // together; buildActorProcessList relies on them agreeing.
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    // A reloaded level reads its cinematics afresh.
    deleteAllCinemats();
    // The set's debris bodies live in the physics' chunk world.
    gPortalSet->resetChunks();
    resetPhysicsManager();
    gSweepObjects->reset();
    // The check on the physics world comes only after the chunks, the physics manager and the
    // sweep objects have been reset.
    gPhysics->makeSureWorldIsEmpty();
    gChunks->reset();
    resetStreamingCinematCache();
    releaseAssets();
    if (gSound) gSound->removeUnusedSounds();
}

// Depends on levelName still holding the level's name, so it does its work only before unloadLevel
// clears it.
void CGameBase::unloadLevelScript() {
    VeskaVirtualMachine::unloadProgramByName(levelName);
}

// unloadEverything calls this after the level and the set have been unloaded, so the removeUnused
// calls run once those no longer hold on to models, skeletons or materials. Effects and sound may
// be absent and are checked for.
void CGameBase::resetCaches() {
    resetPhysicsManager();
    // Every texture goes, the render targets are made again and the slots
    // number from 1: the next level caches what it draws.
    CMini3D::resetTextureCache();
    if (gFx) gFx->resetEffectCache();
    CModelCache::removeUnused(false);
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
    resetStreamingCinematCache();
    CMaterialCache::removeUnused(false);
    if (gSound) gSound->removeUnusedSounds();
    CMini3D::freeSpecialTextures();
}

// unloadLevel keeps the set in memory so that loadSet can reuse it for the next level; this also
// unloads the set, so the next level has to read its own.
void CGameBase::unloadEverything() {
    unloadLevel();
    if (gPortalSet) gPortalSet->unload();
    gNavMesh->empty();
    resetCaches();
    if (VeskaVirtualMachine::isInitialized()) VeskaVirtualMachine::unloadAllUserPrograms();
}

// --- memory reports ---------------------------------------------------------------------------

void CGameBase::getMemoryUsageReport(COutStream& out, bool detailed) {
    // Writes one section after another to the stream. The detailed flag adds the headings and is
    // passed on, so each subsystem decides how much it prints.
    out.printf("\n");
    if (detailed) out.printf("\n-- Memory 1 Stats ----------------------------------\n");
    const int largest = getLargestAvailableMemoryBlock(32768);
    if (detailed)
        dumpMemoryFragmentationReport(out, 32768);
    else
        out.printf("Largest available block: %.1fK\n", kilobytes(largest));
    out.printf("Actual available memory (%dMB budget): %.1fK\n", 24, kilobytes(largest));
    out.printf("Largest available block at program startup: %.1f K\n",
               kilobytes(gLargestAvailableMemoryBlockAtProgramStartup));
    // Memory not in the largest block at startup counts as overhead: a block of 22 MB leaves
    // 2048.0K.
    out.printf("Code, stack, static data, OS overhead, etc: %.1fK\n",
               kilobytes(kMem1Budget - gLargestAvailableMemoryBlockAtProgramStartup));
    if (detailed) out.printf("\n-- Memory 2 Stats ----------------------------------\n");
    out.printf("Actual available memory (64MB budget) (MEM2): %.1fK\n",
               kilobytes(getLargestAvailableMemoryBlockOnMem2(32768)));
    int mem2AtStartup = gLargestAvailableMemoryBlockAtProgramStartupMem2;
    // A startup figure above 64 MB is reduced by the budget, so 65 MB prints as 1024.0K.
    if (mem2AtStartup > kMem2Budget) mem2AtStartup -= kMem2Budget;
    out.printf("Largest available block at program startup (MEM2): %.1f K\n", kilobytes(mem2AtStartup));

    static const char* const kOtherSections[] = {
        "\n-- Set geometry ------------------------------------\n",
        "\n-- Textures ----------------------------------------\n",
        "\n-- Skeletal models and animations ------------------\n",
        "\n-- Simple models -----------------------------------\n",
    };
    // Each pass compares the heading's pointer, not its text, with the table entries, so one
    // section is reported per heading. A new section needs both a table entry and a branch here,
    // and the table's order is the order of the report.
    for (const char* heading : kOtherSections) {
        if (detailed) out.printf("%s", heading);
        if (heading == kOtherSections[0]) gPortalSet->getMemoryUsageReport(out, detailed);
        if (heading == kOtherSections[1])
            textureMemoryUsageReport(out, detailed); // the summary when detailed
        if (heading == kOtherSections[2]) skeletalModelMemoryUsageReport(out, detailed);
        if (heading == kOtherSections[3]) CModelCache::memoryUsageReport(out, detailed);
    }
    if (detailed) out.printf("\n-- Actors ------------------------------------------\n");
    getActorMemoryUsageReport(out, detailed);
    if (detailed) out.printf("\n-- Particle FX effects --------------------------------\n");
    gFx->getMemoryUsageReport(out, detailed);
    if (detailed) out.printf("\n-- POD ---------------------------------------------\n");
    // Without a POD the heading still appears in a detailed report, with nothing under it.
    if (gPod) gPod->getMemoryUsageReport(out, detailed);
    if (detailed) out.printf("\n-- Sound -------------------------------------------\n");
    gSound->memoryUsageReport(out, detailed);
    if (detailed) out.printf("\n-- Cinemat -----------------------------------------\n");
    getCinematMemoryUsageReport(out, detailed);
    if (detailed) out.printf("\n-- Misc --------------------------------------------\n");
    out.printf("Stack Trace: %d bytes, %.1fK\n", kStackTraceSizeInBytes, kilobytes(kStackTraceSizeInBytes));
}

// Walks the whole actor list once per registered class and matches the exact class, so an actor of
// a derived class counts under its own type only. Actors whose class is not in the registry are
// missing from the totals.
void CGameBase::getActorMemoryUsageReport(COutStream& out, bool detailed) {
    if (detailed) out.printf("Memory usage for actors by type\n");
    int actors = 0;
    int bytes = 0;
    for (int c = 0; c < gActorClassRegistry->count; ++c) {
        const CEntityClassType* type = gActorClassRegistry->entries[c];
        int count = 0;
        int sum = 0;
        for (CActor* a = actorListHead; a; a = a->nextActor) {
            if (a->getClassType() != type) continue;
            ++count;
            sum += a->getMemorySizeInBytes();
        }
        // Classes with no actors are left out, which also keeps the average below from dividing by
        // zero.
        if (count == 0) continue;
        actors += count;
        bytes += sum;
        // The average is an integer division: three actors with 1000 bytes in all show 333 each,
        // so count times average can fall short of the sum.
        if (detailed) out.printf("%-30s%5d @ %6dea = %7d bytes\n", type->name, count, sum / count, sum);
    }
    if (detailed) {
        out.printf("---------------------------------------\n");
        out.printf("%-30s%5d              %7d bytes\n", "TOTAL", actors, bytes);
    } else {
        out.printf("%d actors: %.1fK\n", actors, kilobytes(bytes));
    }
}

// Each cinematic prints its own part and returns its bytes, so its lines come before the total.
void CGameBase::getCinematMemoryUsageReport(COutStream& out, bool detailed) {
    if (detailed) out.printf("Memory usage for cinemats\n");
    int bytes = 0;
    for (int i = 0; i < cinematCount; ++i) bytes += cinematList[i]->getMemoryUsageReport(out, detailed);
    if (detailed) {
        out.printf("---------------------------------------\n");
        out.printf("%-30s%5d              %7d bytes\n", "TOTAL", cinematCount, bytes);
    } else {
        out.printf("%d cinemats: %.1fK\n", cinematCount, kilobytes(bytes));
    }
}

// Either pointer may be null when that figure is not wanted, and the first argument is ignored.
// Current overhead is the budget less the largest free block, so free memory in smaller blocks
// counts as overhead: a largest block of 10 MB gives 14 MB.
void CGameBase::getFixedMemoryOverhead(int, int* now, int* atStartup) const {
    if (atStartup) *atStartup = kMem1Budget - gLargestAvailableMemoryBlockAtProgramStartup;
    if (now) *now = kMem1Budget - getLargestAvailableMemoryBlock(32768);
}

// Writes the detailed report to a text file named after the level: level "dock" with suffix
// "after" gives level_mem_WII_dock_after.txt. It uses levelName, so it has to run before
// unloadLevel to carry the level's name. A true result means the file was opened; it does not
// cover the writes.
bool CGameBase::dumpMemoryReports(const char* suffix) {
    char report[160];
    // A null or empty suffix leaves the level name alone, without a trailing underscore.
    int n = suffix && suffix[0] ? std::snprintf(report, sizeof(report), "%s_%s", levelName, suffix)
                                : std::snprintf(report, sizeof(report), "%s", levelName);
    // snprintf returns the length the full text needs, so 160 or more means it was cut short. No
    // file is made then, rather than one under a shortened name.
    if (n < 0 || n >= static_cast<int>(sizeof(report))) return false;
    char file[kFilePathSize];
    n = std::snprintf(file, sizeof(file), "level_mem_%s_%s.txt", kPlatformCode, report);
    if (n < 0 || n >= static_cast<int>(sizeof(file))) return false;
    COutStreamFile out;
    if (!out.open(file, "wt")) return false;
    getMemoryUsageReport(out, true);
    out.close();
    return true;
}
