// The frame loop: one pass per displayed frame from the level's start to the
// request that ends it, and the simulation, sound and drawing of each frame.

#include "game/game.h"

#include "actors/chunk_manager.h"
#include "actors/mirror_gizmo.h"
#include "characters/character.h"
#include "core/strutil.h"
#include "core/timefact.h"
#include "entity/VeskaInputEvents.h"
#include "entity/actor.h"
#include "entity/cinemat_stream.h"
#include "game/TourneyAI.h"
#include "game/game_globals.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "particles/particle_fx.h"
#include "physics/physics_object_base.h"
#include "platform/asyncload.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "platform/qelnetwork.h"
#include "platform/wiicont.h"
#include "platform/wiimu.h"
#include "render/decal.h"
#include "render/display_list.h"
#include "render/editor_tools.h"
#include "render/font.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "render/texture.h"
#include "sdk/kpad.h"
#include "sdk/os.h"
#include "sound/st_sound_engine.h"
#include "ui/InGameMenu.h"
#include "ui/overlay.h"
#include "world/portal.h"

#include <cstdio>
#include <cstring>

namespace {
// The physics always steps a 1/30-second frame in two substeps.
constexpr float kPhysicsFrame = 0.0333333f;
constexpr int kPhysicsSubsteps = 2;
// The frame loop allows any rate; only the time cap and "Limit FPS" shape it.
constexpr float kFrameLoopMaxFps = 1024.0f;
// Automation results that end the level: load a level, unload, exit.
constexpr int kAutorunLoadLevel = 2;
constexpr int kAutorunUnloadLevel = 3;
constexpr int kAutorunExit = 8;
// The cheat factor's neutral value.
constexpr float kNoCheatFactor = 1.0f;
// Seconds the profile's save timer gets when a requested save runs.
constexpr float kProfileSaveTimer = 1.5f;

// The opponents of tournaments and invitationals are simulated.
bool isTournamentMode(int mode) {
    return mode == eGameModeTournament || mode == eGameModeInvitational;
}
} // namespace

void CGame::gameLoop() {
    resetCheats();
    DynamicString error;
    if (!gameLoopStart(false, error)) GTFO("Can't start game loop.  %s", error.c_str());
    initFrameTime();
    gameLoopGo(false, true);
    if (!isInAutorunMode()) gShouldNotHitTheDisk = 1;
    if (wiiIsThreadedLoadIndicatorRunning()) wiiEndThreadedLoadIndicator();
    gLevelIndicator->done();

    for (;;) {
        processProfiling();
        bool simulateThisFrame = !simulationPaused;
        processKeys();
        processAnySaveIO(&simulateThisFrame);
        if (simulateThisFrame) {
            simulate();
        } else if (gInGameMenu->enabled || gInGameDialog->shown) {
            // The menus leave the simulation, and so its controls step, to
            // themselves: the player's presses are still dropped every frame.
            debounceControls(true);
        }
        gAsyncLoadManager->process();
        processSound();
        if (!simulationPaused) {
            processMessages();
            processMessages2();
        }
        wiiHandleHomeButton(false);
        render();
        wiiHandleHomeButton(false);
        CMini3D::toggle();
        wiiHandleHomeButton(false);
        simStuffThatCannotRunParallelWithRendering();
        playQueuedVideos();
        processGameMenu();

        if (restartLevel) {
            restartLevel = false;
            // A restart also drops a quit or a pending chain, and closes the
            // menus, as a quit does: the next level would end at once otherwise.
            quitLevel = false;
            chainDelay = 0;
            gInGameMenu->disable();
            gInGameMenu->reset();
            gInGameDialog->disableDialog(-1);
            gInGameDialog->reset();
            break;
        }
        if (chainDelay > 0.0f) {
            chainDelay -= frameTime;
            if (chainDelay <= 0.0f) {
                chainDelay = 0.0f;
                quitLevel = true;
            }
        }
        if (quitLevel) {
            quitLevel = false;
            gInGameMenu->disable();
            gInGameMenu->reset();
            gInGameDialog->disableDialog(-1);
            gInGameDialog->reset();
            break;
        }
        const int autorun = processAutorunFile();
        if (autorun == kAutorunLoadLevel) OSReport("Level request: %s (autorun)\n", gLevelToLoad);
        if (autorun == kAutorunLoadLevel || autorun == kAutorunUnloadLevel || autorun == kAutorunExit) break;
        gPlayerProfile->ProcessSaveIO();
        wiiUsePointer = false;
        KPADDisableDPD(0);
        computeFrameTime(kFrameLoopMaxFps);
    }
    CMini3D::finishDMA();
    gameLoopPause(false, true);
    gameLoopStop(false);
}

bool CGame::gameLoopStart(bool flag, String& error) {
    OSReport("Starting level %s\n", levelName);
    if (gHeroCount <= 0 || !gHeroList[0]) {
        error = "No heroes in level.";
        return false;
    }
    // One view a hero: two heroes split the screen.
    gGameViewCount = gHeroCount < kMaxGameViews ? gHeroCount : kMaxGameViews;
    for (int i = 0; i < gGameViewCount; ++i) gGameViewList[i]->reset(gHeroList[i]);
    resetMessages();
    resetMessages2();
    resetScreenFade();
    gPostProcessFx->resetScreenFade();
    gOverlay->reset();
    // Nothing the level did while loading counts as a change to send.
    for (CActor* a = actorListHead; a; a = a->nextActor) std::memset(a->dirtyBits, 0, sizeof a->dirtyBits);
    // The previous level's script bindings name functions of unloaded programs.
    VeskaInputEvents::onLevelSetup(error);
    if (!CGameBase::gameLoopStart(flag, error)) return false;
    CPhysicsObjectBase::reset();
    for (int i = 0; i < gHeroCount && i < 2; ++i)
        if (gHeroList[i]) gHeroList[i]->setLocalPlayerIndex(i);
    gLevelIndicator->done();
    startupFrameCount = kStartupFrames;
    doneCachingTextures(1);
    resetControls();
    chainDelay = 0; // a chain requested by the previous level is spent
    resetLights();
    if (gSaveGameId != -1) {
        // The in-memory image of the level's start; the request is spent, so
        // a later level never gets this one's image.
        const int id = gSaveGameId;
        gSaveGameId = -1;
        if (!load(id, error)) {
            DynamicString text;
            text.printf("%sCould not load level '%s'", error.c_str(), levelName);
            error = text.c_str();
            return false;
        }
    } else if (gCheckpointId != -1) {
        // A checkpoint puts the freshly loaded level into its state with its
        // command; the level then starts from there, and a restart comes back
        // to it.
        if (!runCheckpointCommand(gCheckpointId, error)) return false;
        saveCheckpoint();
        gCheckpointId = -1;
    } else {
        saveCheckpoint();
    }
    setMenuControlMode(0);
    simulationPaused = false;
    return true;
}

void CGame::gameLoopGo(bool flag1, bool flag2) {
    gameLoopPaused = false;
    CGameBase::gameLoopGo(flag1, flag2);
    gPortalSet->forceStreaming = true;
    gSound->pauseChannel(false, 0);
    gSound->pauseChannel(false, 3);
    gSound->pauseChannel(false, 1);
    gSound->pause(false, true);
    setOverlayEnable(true);
    // The front end's indoor stations are quiet; its outdoor ones and every
    // lake have their ambient sounds.
    if (gMainView) gMainView->enableAmbientSounds(!isMenuLevel() || stristr(levelName, "outdoor") != nullptr);
    if (isTournamentMode(gameMode)) CTourneyAI::getInstance()->unpause();
}

void CGame::setOverlayEnable(bool enable) {
    gOverlay->overlayEnabled = enable;
}

void CGame::gameLoopPause(bool flag1, bool flag2) {
    gameLoopPaused = true;
    if (isTournamentMode(gameMode)) CTourneyAI::getInstance()->pause();
    gSound->pauseChannel(true, 0);
    gSound->pauseChannel(true, 3);
    gSound->pauseChannel(true, 1);
    CGameBase::gameLoopPause(flag1, flag2);
}

void CGame::gameLoopStop(bool clearRequests) {
    gOverlay->reset();
    gSound->stop();
    for (CGameView* view : gGameViewList) {
        view->reset(nullptr);
        view->setSpecialViewMode(0);
    }
    CDecalManager::Instance()->reset();
    gMirrorGizmoManager->reset();
    resetLights();
    gTimeFactor->setCheatTimeFactor(kNoCheatFactor);
    gNetwork->killConnections();
    if (clearRequests) {
        gLevelToLoad[0] = 0;
        gSaveGameId = -1;
        gCheckpointId = -1;
    }
    CGameBase::gameLoopStop(clearRequests);
}

void CGame::resetCheats() {
    CGameBase::resetCheats();
    gTimeFactor->setCheatTimeFactor(kNoCheatFactor);
}

// --- simulation ----------------------------------------------------------------------------

void CGame::simulate() {
    processNetworkSynchronization();
    gAsyncLoadManager->process();
    simBeginFrame();
    simStepPrePhysics();
    gPhysics->process(kPhysicsFrame, kPhysicsSubsteps);
    simStepPostPhysics();
    simEndFrame();
    // The opponents fish only while the player's own camera is in use.
    if (isTournamentMode(gameMode) && gMainView->viewMode < CGameView::eViewModeCinematPathActor &&
        letterboxMode == 0)
        CTourneyAI::getInstance()->update();
    CVector position = gMainView ? gMainView->position : CVector(0, 0, 0);
    CEulerAngles orientation = gMainView ? gMainView->orientation : CEulerAngles(0, 0, 0);
    gFx->setViewForProcess(position, orientation);
    gFx->process(frameTime, 0);
}

void CGame::simStepPrePhysics() {
    if (deferredFatalError) {
        deferredFatalError = false;
        GTFO("%s", deferredFatalText);
    }
    // The queue holds the lights lit in one frame: the actors and the game's
    // lights queue this frame's afresh.
    gDynamicLightQueue->count = 0;
    gEd->processQueuedRenderCalls();
    gNetwork->poll();
    processPlayerControls();
    processScript();
    gPortalSet->process(frameTime);
    gChunks->process(frameTime);
    processAI();
    buildActorProcessList();
    charactersPresented = false;
    processActors(frameTime);
    // Posing finishes once a frame: here only when the walk did not reach the
    // characters' end (a frame time of 0, or fewer entries than characters).
    if (!charactersPresented) processCharacterPresentation(frameTime);
    processCollisionNotify();
    deleteAllMarkedActorsInList(setActorList, setActorCount);
    processStreamingCinemats(frameTime);
    applyStreamingCinemats();
}

// The process list starts with the characters simulated: their posing is
// finished once as many entries as there are characters have run, before the
// actors further on, which may carry or follow what the characters hold.
void CGame::processActors(float dt) {
    if (dt <= 0.0f) return;
    processDeltaT = dt;
    for (int i = 0; i < processCount; ++i) {
        CActor* a = processList[i];
        gSimActor = a;
        if (a->actorFlags & CActorBase::eFlagProcessing) {
            // A replica follows its owner; every other actor runs itself.
            if (a->replicationRole == 1)
                a->processInterpolation(dt);
            else
                a->processAutonomy(dt);
            if (a->actorFlags & CActorBase::eFlagProcessing) a->process(dt);
        }
        if (i + 1 == characterCount) {
            processCharacterPresentation(dt);
            charactersPresented = true;
        }
        gSimActor = nullptr;
    }
}

void CGame::processCharacterPresentation(float dt) {
    for (int i = 0; i < characterCount; ++i) {
        CActor* a = characterList[i];
        if (a && a->isEnabled()) static_cast<CCharacter*>(a)->processPresentationPostPose(dt);
    }
}

void CGame::simStepPostPhysics() {
    buildActiveSetActorList();
    processLights(frameTime);
}

void CGame::simEndFrame() {
    timeAccumulator += videoDeltaT;
    videoTimeAccumulator += videoDeltaT;
    for (int i = 0; i < gGameViewCount; ++i) gGameViewList[i]->process(frameTime);
    processCheatCodes(frameTime);
}

void CGame::processPlayerControls() {
    if (gInGameMenu->enabled || gInGameDialog->shown) {
        debounceControls(true);
        return;
    }
    VeskaInputEvents::callScriptEvents();
    if (gHeroList[0] && gHeroList[0]->getLocalPlayerIndex() >= 0 && letterboxMode != 0) resetControls();
}

void CGame::processSound() {
    CVector position = gMainView ? gMainView->position : CVector(0, 0, 0);
    CEulerAngles orientation = gMainView ? gMainView->orientation : CEulerAngles(0, 0, 0);
    gSound->setListener(&position, nullptr, &orientation, 0);
    if (gPortalSet) {
        const int room = gPortalSet->findRoomForPoint(kZeroVector);
        if (room >= 0) gSound->setMasterReverb(gPortalSet->rooms[room].reverbType);
    }
    gSound->process(frameTime);
}

// --- drawing -------------------------------------------------------------------------------

void CGame::render() {
    CMini3D::beginScene();
    const float width = static_cast<float>(PIXX), height = static_cast<float>(PIXY);
    for (int i = 0; i < gGameViewCount; ++i) {
        CGameView& view = *gGameViewList[i];
        // Two views split the screen: the first on top.
        if (gGameViewCount == 1)
            view.setWindow(0, 0, width, height);
        else
            view.setWindow(0, static_cast<float>(i * PIXY / 2), width,
                           static_cast<float>((i + 1) * PIXY / 2));
        view.createDisplayList(theDisplayList);
        view.renderDisplayList(theDisplayList);
    }
    CMini3D::setWindow(0, 0, width, height);
    renderBrightness();
    gOverlay->render();
    renderMessages();
    renderMessages2();
    renderPerformanceMeters();
    flushAllFonts();
    if (startupFrameCount > 0) {
        CMini3D::clear(1);
        --startupFrameCount;
    }
    renderScreenFade();
    gPortalSet->saveBackBufferForWaterRender();
    CMini3D::endScene();
}

void CGame::simStuffThatCannotRunParallelWithRendering() {
    gOverlay->process(frameTime);
    if (startupFrameCount != 0) gPortalSet->forceStreaming = true;
    gPortalSet->processStreamingGeometry();
    processScreenFade();
}

// --- menus and dialogs ----------------------------------------------------------------------

namespace {
// Counts a timer down by the frame time.
void decrementTimer(float& timer, float dt) {
    timer -= dt;
}
} // namespace

bool CGame::processGameMenu() {
    if (keepFishingTimer > 0.0f && keepFishingTimer <= 4.0f) {
        decrementTimer(keepFishingTimer, frameTime);
        ignorePlayerInput(true);
        if (keepFishingTimer < 1.0f) {
            gInGameDialog->enableDialog(4, CALLBACK_QuitToNextTournamentLevelSelectionDialog, "Keep fishing?",
                                        "\"Yes\" to continue fishing\n\n\"No\" to proceed to the tournament",
                                        nullptr, nullptr, true, false, false);
            keepFishingTimer = 0.0f;
            inputBlockTimer = 3.5f;
        }
    }
    if (inputBlockTimer > 0.0f && inputBlockTimer <= 3.5f) {
        decrementTimer(inputBlockTimer, frameTime);
        if (inputBlockTimer < 1.0f) {
            ignorePlayerInput(false);
            inputBlockTimer = 0.0f;
        }
    }
    if (tournamentOver && gameMode == eGameModeTournament && retryOffered) {
        if (!retryDialogArmed) {
            retryDialogArmed = true;
            retryDialogTimer = 5.0f;
        }
        if (retryDialogTimer > 0.0f && retryDialogTimer <= 5.0f) {
            decrementTimer(retryDialogTimer, frameTime);
            if (retryDialogTimer < 1.0f) {
                // A winner is never offered a retry.
                if (CTourneyAI::getInstance()->getPlayerRank() != 1)
                    gInGameDialog->enableDialog(1, CALLBACK_WishToRetryTournamentSelectionDialog,
                                                "    Retry?", "", nullptr, nullptr, true, false, false);
                retryDialogTimer = 0.0f;
            }
        }
    }
    gInGameMenu->Process(realFrameTime);
    if (!nunchukMessageShown && !remoteMessageShown) gInGameMenu->ProcessControls(&controlInstances[0]);
    gInGameDialog->Process(realFrameTime);
    if (!nunchukMessageShown && !remoteMessageShown) gInGameDialog->ProcessControls(&controlInstances[0]);
    return true;
}

void CALLBACK_QuitToNextTournamentLevelSelectionDialog() {
    if (gInGameDialog->answer != 0) return; // "Yes" keeps fishing
    char name[sizeof gLevelToLoad];
    const int n = std::snprintf(name, sizeof name, "%s_TOURNAMENT.lvl", gPortalSet->getSetName());
    if (n < 0 || n >= static_cast<int>(sizeof name)) return; // no such level name fits
    gGame->chainToNextLevel(name, 0);
}

void CALLBACK_WishToRetryTournamentSelectionDialog() {
    const int answer = gInGameDialog->answer;
    if (answer != 0 && answer != 1) return; // closed without an answer
    const bool yes = answer == 1;
    gGame->retryDialogArmed = false;
    gGame->tournamentOver = false;
    gGame->retryOffered = false;
    if (yes) {
        char name[sizeof gLevelToLoad];
        const int n = std::snprintf(name, sizeof name, "%s.lvl", gGame->levelName);
        if (n < 0 || n >= static_cast<int>(sizeof name)) return;
        gGame->chainToNextLevel(name, 0);
        return;
    }
    gGame->chainToNextLevel("MAINMENU_OUTDOOR.lvl", 0);
}

// --- saving and frame time --------------------------------------------------------------------

// A save the menus asked for runs once the screen has finished fading.
void CGame::processAnySaveIO(bool*) {
    PlayerProfile& profile = *gPlayerProfile;
    if (!screenFadeDone || !profile.saveRequested) return;
    profile.saveRequested = 0;
    profile.saveDelayTimer = kProfileSaveTimer;
    if (profile.newGameSave)
        profile.saveNewGame();
    else
        profile.save();
}

float CGame::computeFrameTime(float maxFramesPerSecond) {
    if (limitFPS) maxFramesPerSecond = limitedFrameRate;
    CGameBase::computeFrameTime(maxFramesPerSecond);
    videoDeltaT = static_cast<float>(deltaT) / 65536.0f;
    gTimeFactor->process(videoDeltaT);
    deltaT = static_cast<int32_t>(static_cast<float>(deltaT) *
                                  gTimeFactor->getRealTimeFactor(kTimeFactorGameType));
    frameTime = static_cast<float>(deltaT) / 65536.0f;
    return frameTime;
}
