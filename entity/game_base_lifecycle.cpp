// The game base's life: start-up and shut-down of the long-lived services,
// package handlers, the game-loop start and stop, frame timing and the script
// tick that starts a level.

#include <cstring>

#include "actors/chunk_manager.h"
#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/dosio.h"
#include "core/flib.h"
#include "core/package.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/actor_group.h"
#include "entity/cinemat.h"
#include "entity/cinemat_stream.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "particles/particle_fx.h"
#include "physics/physics_object_base.h"
#include "physics/sweep.h"
#include "platform/controls.h"
#include "platform/gcasynio.h"
#include "platform/gcint.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "platform/job_queue.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "render/editor_tools.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/texture.h"
#include "sound/st_sound_engine.h"
#include "world/navmesh.h"
#include "world/obsavoid.h"

// --- start-up and shut-down ------------------------------------------------------------

void CGameBase::init() {
    // The virtual machine comes first because later steps declare a class and export a variable to
    // it.
    VeskaVirtualMachine::init();
    initSkeletalSystem();
    CModelCache::init();
    gChunks->init();
    gPhysics->init();
    resetAI();
    VeskaVirtualMachine::forwardDeclareClass("CActorGroup");
    CCinematEventScript::initClass();
    // Needed before the first loadPackage, whose contents go to these handlers.
    registerPackageLoadHandlers();
    gSweepObjects->init();
    CJobQueue::init();
    char message[VeskaVirtualMachine::kErrorBufferSize];
    // Exported with no program named, unlike the level's objects, which go to the level's program.
    // The message is not looked at.
    VeskaVirtualMachine::exportGlobalVariable("int subtitleMode", &subtitleMode, nullptr, message);
}

void CGameBase::kill() {
    // Content goes first, while the services that hold it are still running.
    unloadEverything();
    CJobQueue::kill();
    gPhysics->kill();
    gChunks->kill();
    // Models hold their materials: the model cache goes well before the
    // material cache.
    CModelCache::kill();
    killSkeletalSystem();
    VeskaVirtualMachine::kill();
    CMaterialCache::kill();
}

void CGameBase::initLowLevelSystems() {
    initFloat();
    initScratchMemory();
    String::initFastHeap();
    initInt();
    initStreams();
    initAsyncIO();
    init2d();
    CMini3D::init();
    initControls();
}

void CGameBase::killLowLevelSystems() {
    // Takes the systems down in the reverse order of initLowLevelSystems, so that each still has
    // below it what it was started on.
    killControls();
    CMini3D::kill();
    kill2d();
    killAsyncIO();
    killStreams();
    killInt();
    killScratchMemory();
    killFloat();
    killFileInfoCache();
}

void CGameBase::registerPackageLoadHandlers() {
    // Ties each four-character tag to the function that takes in package entries of that kind. An
    // asset type without a line here has no handler from the game base.
    addPackageLoadHandler("1tex", packageHandler_1tex);
    addPackageLoadHandler("_mat", CMaterialCache::packageHandler__mat);
    addPackageLoadHandler("_smf", CModelCache::packageHandler__smf);
    addPackageLoadHandler("ssmf", CModelCache::packageHandler__ssmf);
    addPackageLoadHandler("_skl", CSkeletonCache::packageHandler__skl);
    addPackageLoadHandler("_dfm", CDeformableModelCache::packageHandler__dfm);
    addPackageLoadHandler("sdfm", CDeformableModelCache::packageHandler__sdfm);
    addPackageLoadHandler("_ani", CSkeletalAnimationFileCache::packageHandler__ani);
    addPackageLoadHandler("_smp", CSoundEngine::packageHandler__smp);
    addPackageLoadHandler("ssmp", CSoundEngine::packageHandler_ssmp);
    addPackageLoadHandler("dsmp", CSoundEngine::packageHandler_dsmp);
    addPackageLoadHandler("_cin", CStreamingCinemat::packageHandler__cin);
    addPackageLoadHandler("_cib", CCharacterInfoManager::packageHandler__cib);
    // The particle system may not exist; its asset types are then left without handlers.
    if (gFx) gFx->addPackageLoadHandlers();
}

void CGameBase::createSpecialTextures() {
    CMini3D::createSpecialTextures();
}

void CGameBase::setOverlayEnable(bool) {}

void CGameBase::setupAI() {
    gObstacleAvoidance->reset();
    gNavMesh->reset();
}

void CGameBase::processAI() {
    // Only obstacle avoidance takes part in the frame; the navigation mesh is merely reset between
    // levels.
    gObstacleAvoidance->process(frameTime);
}

void CGameBase::resetAI() {
    setupAI();
}

void CGameBase::activateWarpRoom() {
    CEventCommand command("void activateWarpRoom()", 0);
    const bool lateBinding = CEventBase::allowLateBinding;
    // Switched off for this one call and put back on either outcome, as the setting is shared by
    // other event commands.
    CEventBase::allowLateBinding = false;
    FastString error;
    // When the scripts have no such function, setup fails, the call is skipped and the message is
    // dropped.
    if (command.setup(error)) command.call(nullptr, 0, nullptr);
    CEventBase::allowLateBinding = lateBinding;
}

bool CGameBase::loadMission(const char*, String&) {
    GTFO("CGameBase::loadMission - missions not yet supported");
}

// Marks the editor as busy for the life of the object, so early returns end it too. Sections nest:
// loadScript holds one while exportGlobalsForScript opens another.
CBusySection::CBusySection() {
    CEditorTools::beginBusy();
}

CBusySection::~CBusySection() {
    CEditorTools::endBusy();
}

// --- the game loop ---------------------------------------------------------------------

bool CGameBase::gameLoopStart(bool, String& error) {
    videoQueueCount = 0;
    // The script's setup runs before the active list is built, so that the list reflects what the
    // script changed. On failure gameLoopRunning is not set.
    if (!scriptInitializeLevel(error)) return false;
    buildActiveSetActorList();
    scriptExceptionReported = false;
    resetCollisionNotifyQueue();
    gameLoopRunning = true;
    return true;
}

void CGameBase::gameLoopGo(bool, bool) {
    resetIdleControlTimers();
    setMenuControlMode(0);
}

void CGameBase::gameLoopStop(bool) {
    gPhysics->stop();
    gameLoopRunning = false;
    gShouldNotHitTheDisk = 0;
    if (gKey) {
        gKey->allowExtendedKeys(0);
        gKey->clear();
    }
    setMenuControlMode(1);
    doneCachingTextures(0);
    stopStreamingCinemats();
    resetProcessCandidates();
    FastString error;
    // Each running cinemat is told to end before the count drops to 0; their messages are ignored,
    // since stopping cannot fail.
    for (int i = 0; i < activeCinematCount; ++i) activeCinematList[i]->end(error);
    activeCinematCount = 0;
}

// --- frame time ------------------------------------------------------------------------

namespace {

// Engine ticks a second as frame timing counts them; one deltaT unit (1/65,536 s)
// is 18 of them.
constexpr float kTicksPerSecond = 1179648.0f;
constexpr int kTicksPerDeltaT = 18;

} // namespace

void CGameBase::initFrameTime() {
    // Starts the measurement now, so that the first frame does not include the time spent loading.
    // It has to run before computeFrameTime.
    lastFrameTick = static_cast<uint32_t>(getTime());
    // 2184 / 65536 is about 1/30 s.
    deltaT = 2184;
    prevDeltaT = 4096;
    videoDeltaT = frameTime = realFrameTime = clampedFrameTime = kDefaultFrameTime;
}

float CGameBase::computeFrameTime(float fps) {
    const int32_t minimumTicks = static_cast<int32_t>(kTicksPerSecond / fps);
    prevDeltaT = deltaT;
    uint32_t now;
    int32_t elapsed;
    do {
        now = static_cast<uint32_t>(getTime());
        // Unsigned subtraction survives the wrap of the 32-bit counter: from 0xFFFFFFF0 to 0x10 it
        // gives 32. A gap beyond about 30 minutes comes out negative and is treated like a clock
        // that went back.
        elapsed = static_cast<int32_t>(now - lastFrameTick);
        if (elapsed < 0) {
            // The clock went backwards: measure again from here.
            elapsed = 0;
            lastFrameTick = now;
        }
    } while (elapsed < minimumTicks);
    lastFrameTick = now;
    realFrameTime = static_cast<float>(elapsed) * 8.477105e-7f;
    deltaT = elapsed / kTicksPerDeltaT;
    // After a long stall the game advances by the limit only and the rest is dropped;
    // realFrameTime, set above, keeps the full length.
    if (deltaT > clipDeltaT) deltaT = clipDeltaT;
    clampedFrameTime = videoDeltaT = frameTime = static_cast<float>(deltaT) / 65536.0f;
    return frameTime;
}

// --- scripts ---------------------------------------------------------------------------

void CGameBase::processScript() {
    FastString error;
    VeskaVirtualMachine::beginTick(frameTime);
    // A negative result means that the thread just run has failed; it alone is killed, and the
    // others go on next tick.
    if (VeskaVirtualMachine::processTick(error) < 0)
        VeskaVirtualMachine::killThread(VeskaVirtualMachine::currentThreadIndex);
}

// Runs setupLevel to its end within this call, then creates the thread for the level's main, which
// is left for later ticks. The script programs must be loaded by then.
bool CGameBase::scriptInitializeLevel(String& error) {
    using VM = VeskaVirtualMachine;
    VM::killAllThreads();
    static const char kSetupLevel[] = "void setupLevel()";
    const VeskaExport* setup = VM::findExport(kSetupLevel);
    if (setup && setup->kind == VeskaExport::eKindVMFunction) {
        VeskaProgram* owner = nullptr;
        // The export stores its owner as a program index, which is compared with each program's
        // own index, not with its place in the list.
        for (int i = 0; i < VM::programCount; ++i)
            if (VM::programList[i] && VM::programList[i]->index == setup->owner) owner = VM::programList[i];
        const int slot = VM::createThread(kSetupLevel, 0, owner, error);
        if (slot < 0) return false;
        // Bounds the number of passes, so a setupLevel that keeps waiting fails the start instead
        // of hanging it.
        for (int pass = 0;; ++pass) {
            if (pass == kMaxSetupLevelPasses) {
                VM::killThread(slot);
                error = "void setupLevel() did not finish";
                return false;
            }
            // Each pass is one frame of script time.
            const float tickTime = VM::frameTime;
            // Script time is borrowed for the pass and restored at once, so the machine's own
            // frame time is unchanged afterwards.
            VM::frameTime = kDefaultFrameTime;
            const EProcessTickResult result = VM::processThreadSynchronously(slot, error);
            VM::frameTime = tickTime;
            if (result == eProcessTickFinished) break;
            // Idle means that the thread is waiting for another frame, so the loop gives it one;
            // any other result is a failure, with its message in error.
            if (result != eProcessTickIdle) {
                VM::killThread(slot);
                return false;
            }
        }
        VM::killThread(slot);
    }
    // Slot 0 holds the native program; the global program follows, then the
    // level's. With the global program alone there is no main to start.
    constexpr int kLevelProgram = 2;
    if (VM::programCount <= kLevelProgram) return true;
    FastString ignored;
    // The program is named outright so that the level's main is meant. A level without one still
    // starts, as neither the result nor the message is checked.
    VM::createThread("void main()", 0, VM::programList[kLevelProgram], ignored);
    return true;
}
