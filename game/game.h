// The game object and the main program: start-up, the level loop, the frame
// loop, game modes and the players' logical controls.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "game/game_messages.h"
#include "platform/controls.h"
#include "render/keyframed_argb.h"

class CActor;
class CAngler;
class CBitFont;
class CDisplayList;
class CInStream;
class COutStream;
class String;
struct SController;
struct textureStruct;

// The game's main program: runs the whole game; called once by the entry. Its
// result is the entry's, and so the process's exit status on the host: 0, or
// kMainLevelNotLoaded when the level loop ended because a level could not be
// loaded or got ready.
int mainProgram(int argc, char** argv);
constexpr int kMainLevelNotLoaded = 65;

// Draws one start-up screen for the given seconds; strapMode selects the
// wrist-strap warning rules (a press ends the page) over the legal ones.
void wiistrapreminders(textureStruct texture, int seconds, bool strapMode);

// The game's logical controls, read through the players' control instances.
enum ELogicalControl : int32_t {
    eControlMenuOK = 0,
    eControlMenuCancel,
    eControlMenuViewRank,
    eControlMenuUp,
    eControlMenuDown,
    eControlMenuLeft,
    eControlMenuRight,
    eControlStart,
    eControlSelect,
    eControlMoveAxis,
    eControlTurnAxis,
    eControlAimPAxis,
    eControlAimHAxis,
    eControlThrottleForward,
    eControlThrottleReverse,
    eControlSteer,
    eControlBoatMode,
    eControlFishMode,
    eControlStance,
    eControlFishFinder,
    eControlGPSMap,
    eControlCastTrigger,
    eControlCastingReset,
    eControlAntiReverse,
    eControlDragPlus,
    eControlDragMinus,
    eControlRodZAxis,
    eControlRodXAxis,
    eControlRodYAxis,
    eControlDebug,
    eControlDebugShoulderL,
    eControlDebugShoulderR,
    eControlHome,
    eControlReeling,
    eControlReeling2,
    eControlMoveUp,
    eControlMoveDown,
    eControlTurnLeft,
    eControlTurnRight,
    eControlSteerLeft,
    eControlSteerRight,
    eLogicalControlCount
};
// The script names of the logical controls, by value.
extern const char* const kLogicalControlNames[eLogicalControlCount];

// Game modes, parsed from the level's file name.
enum EGameMode : int32_t {
    eGameModeNone = 0,
    eGameModeQuick = 1,
    eGameModeTournament = 2,
    eGameModeInvitational = 3,
    eGameModeRace = 4,
    eGameModeHaulin = 5,
    eGameModeAquarium = 6,
    eGameModeOutdoor = 7,
    eGameModeOrvanta = 8,
    eGameModeMainMenu = 9,
    eGameModeCasting = 10,
};

// The debug displays that scripts switch on, as bits of the game's mask.
enum EGameDebugMode : int32_t {
    eGameDebugModeOff = 0,
    eGameDebugModeFrameRate = 2,
    eGameDebugModeAIGoals = 4,
    eGameDebugModeAICombat = 8,
    eGameDebugModeAINavigation = 16,
    eGameDebugModeChannels = 32,
    eGameDebugModeAnimations = 64,
    eGameDebugModeTeam = 128,
    eGameDebugModeVoiceRecognition = 256,
    eGameDebugModeRendering = 512,
    eGameDebugModeVisibility = 1024,
    eGameDebugModeVeskaThreads = 2048,
    eGameDebugModeMainCharacter = 4096,
    eGameDebugModeCharacter = 8192,
    eGameDebugModeParticles = 16384,
    eGameDebugModeODE = 32768,
    eGameDebugModeRenderHealthBar = 0x40000,
};
// The mode's display name; "Debug Mode Off" for any value that is no single mode.
const char* getGameDebugModeName(EGameDebugMode mode);

class CGame : public CGameBase {
public:
    static constexpr int kPlayers = 4;
    static constexpr int kGameModeCount = 11;
    static constexpr int kLakeCount = 11;
    // The start-up frame counter's value at a level's start: frames cleared
    // after drawing.
    static constexpr int kStartupFrames = 5;

    struct SGameModeTag {
        const char* tag;
        int32_t mode;
    };
    static const SGameModeTag kGameModeTags[kGameModeCount];

    CGame();
    ~CGame() override;

    // --- the game base's operations that the game changes -------------------
    void init() override;
    void kill() override;
    void unloadEverything() override;
    void resetCaches() override;
    bool cache(CStrList& errors, CStrList& warnings) override;
    void createSpecialTextures() override;
    void unloadLevel() override;
    bool loadLevel(const char* name, String& error) override;
    void loadLevelPackages() override;
    bool getReady(CStrList& errors, CStrList& warnings) override;
    void updateLevelIndicator(const char* text) override;
    void readIni() override {}
    void writeIni() override {}
    void simulate() override;
    bool gameLoopStart(bool flag, String& error) override;
    void gameLoopGo(bool, bool) override;
    void gameLoopPause(bool, bool) override;
    // Switches the HUD overlay's drawing.
    void setOverlayEnable(bool enable) override;
    void gameLoopStop(bool clearRequests) override;
    void gameLoop() override;
    float computeFrameTime(float maxFramesPerSecond) override;
    void buildDefaultMenuPage(CDevMenuNode* node) override { CGameBase::buildDefaultMenuPage(node); }
    void addDebugVars(CDevMenuNode* node) override { CGameBase::addDebugVars(node); }
    void resetCheats() override;
    bool setHero(CActor* actor, int index) override;
    void installController(int) override {}
    void defaultControls() override;
    void debounceControls(bool instancesOnly) override;
    void resetControls() override;
    int getPlayerPhysicalControllerPort(int player) override;
    void setPlayerPhysicalControllerPort(int player, int port) override;
    int getLogicalControlCount() const override { return 0; }
    const char* getLogicalControlDisplayName(int) const override { return nullptr; }
    const char* getLogicalControlParserTag(int) const override { return nullptr; }
    int getAxisMappingForLogicalControl(const char*, int) const override { return -1; }
    int getButtonMappingForLogicalControl(const char*, int) const override { return -1; }
    void* getControlInstance(int) override { return nullptr; }
    void getMemoryUsageReport(COutStream& out, bool detailed) override;
    void createMemoryUsageHeader() override { CGameBase::createMemoryUsageHeader(); }
    void getFixedMemoryOverhead(int kind, int* now, int* atStartup) const override {
        CGameBase::getFixedMemoryOverhead(kind, now, atStartup);
    }
    void registerPackageLoadHandlers() override { CGameBase::registerPackageLoadHandlers(); }

    // --- the game's own operations -------------------------------------------
    virtual void simBeginFrame() {}
    virtual void simStepPrePhysics();
    virtual void simStepPostPhysics();
    virtual void simEndFrame();
    virtual void simStuffThatCannotRunParallelWithRendering();
    virtual void processActors(float dt);
    virtual void processCharacterPresentation(float dt);
    // The frame's first step: skipping a cinematic and opening the pause menu
    // (game_keys.cpp).
    virtual void processKeys();
    virtual void processPlayerControls();
    virtual void processSlewControls() {}
    // Places the listener at the main view and steps the sound engine by the
    // frame's time. The frame loop calls it once a frame and the pause menu's
    // processing once more, so the engine steps twice a frame: its fades, timed
    // effects and instance curves are tuned to that rate.
    virtual void processSound();
    virtual void processCheatCodes(float) {}
    virtual bool processGameMenu();
    virtual void processAnySaveIO(bool* simulate);
    virtual void initFonts();
    virtual void killFonts();
    virtual void cacheFonts();
    virtual CBitFont* loadFont(const char* name);
    virtual void scaleFontsToScreenResolution();
    virtual int findLogicalControlByTag(const char*) const { return -1; }

    // --- debug modes and performance meters (game_keys.cpp) -------------------
    // Off clears the mode's bits; on sets them, except that mode 0 clears every bit.
    void setDebugMode(EGameDebugMode mode, bool on);
    // Whether any of the mode's bits is on; for mode 0 whether any bit is.
    bool isDebugModeOn(EGameDebugMode mode) const;
    // The frame-time, vertex and polygon bars, while the tweak variable is on.
    void renderPerformanceMeters() override;
    // A black box with a part filled in proportion to value / maximum: green,
    // or red once the value reaches the maximum.
    void renderBar(int x, int y, int width, int height, float value, float maximum);
    void createResponseFile(const char*, const char*) {}

    // --- level loop ----------------------------------------------------------
    void loadStateAndRun();
    void chainToNextLevel(const char* name, float delay);
    int getLoadScreenName(char* out, const char* levelName);
    int getLevelTitleForLoadScreen(char* out, const char* levelName);
    void getLevelDescriptionForLoadScreen(char* out, const char* levelName);
    // The buffer size the three loading-screen writers assume.
    static constexpr int kLoadScreenTextSize = 256;

    // --- frame loop ----------------------------------------------------------
    void render();
    bool handleNotifications() { return true; }

    // --- game modes and challenge state -------------------------------------
    void parseGameMode(const char* levelName);
    int getGameMode() const { return gameMode; }
    int getLevelIndex() const { return levelIndex; }
    bool isMenuLevel() const { return static_cast<uint32_t>(gameMode - 6) <= 3; }
    bool allowFishing() const { return fishingAllowed; }
    bool getCastingAllowed() const { return castingAllowed; }
    void setCastingAllowed(bool on) { castingAllowed = on; }
    bool displayFishingIndicators() const { return showFishingIndicators; }
    bool hasCountDownFinished() const { return countDownFinished; }
    int whichTypeOfChallenge() const { return challengeType; }
    void setChallengeType(int type) { challengeType = type; }
    void setGoalType(int type) { goalType = type; }
    bool challengeStarted() const { return challengeHasStarted; }
    int castingDistance() const { return castingDistanceValue; }
    // Stores the distance (the fishing rod publishes its cast with it).
    void getCastingDistance(int distance) { castingDistanceValue = distance; }
    bool perfectCast() const { return perfectCastValue; }
    void getPerfectCast(bool perfect) { perfectCastValue = perfect; }
    int castingTimes() const { return castingTimesValue; }
    void getCastingTimes(int times) { castingTimesValue = times; }
    bool getCastingChallengeOver() const { return castingChallengeOver; }
    void setCastingChallengeOver(bool over) { castingChallengeOver = over; }
    bool getTournamentOver() const { return tournamentOver; }
    bool getSkipBindButtonEvent() const { return skipBindButtonEvent; }
    void setSkipBindButtonEvent(bool skip) { skipBindButtonEvent = skip; }
    bool getProcessingTutorial() const { return processingTutorial; }
    // The player profile's tutorial-done flag.
    bool tutorialFinished() const;
    // The number of players taking turns in the hot-seat matches (the casting
    // challenge and the boat race), kept within one to four.
    void setupPartyGame(unsigned int players);

    // --- logical controls ----------------------------------------------------
    void changeWIIControls(bool defaultScheme);
    SControlInstance* getLocalPlayerLogicalControls();
    SController* getPlayerPhysicalController(int player);

    // --- script events --------------------------------------------------------
    void resetVeskaEvents();

    // --- the load thread (load_thread.cpp) -------------------------------------------
    // Whether the level-load thread (which draws the loading screen) runs.
    bool isLoadThreadActive() const { return loadThreadActive; }
    // Asks the level-load thread to stop and returns once it has.
    void killLoadThread();
    // Starts the load thread, which keeps the controllers polled and shows
    // the HOME-unavailable icon while the main thread waits on NAND.
    void startLoadThread();

    // --- message slots (game_messages.cpp) ---------------------------------------
    // Puts a message into a slot of the main set (a slot above 9 is slot 0);
    // null for an empty text, which empties the slot.
    SOnScreenMessage* displayMessage(const char* text, float duration, int slot, int xPosition, int yPosition,
                                     ETextAlignX alignment, bool boxed, unsigned int color, CBitFont* font,
                                     float size);
    // The same on the second set, with the size raised by 0.5.
    SOnScreenMessage* displayMessage2(const char* text, float duration, int slot, int xPosition,
                                      int yPosition, ETextAlignX alignment, bool boxed, unsigned int color,
                                      CBitFont* font, float size);
    // Setters of a main-set slot; a slot above 9 is ignored.
    void setMessageColor(int slot, float red, float green, float blue);
    void setMessagePosition(int slot, int xPosition, int yPosition, ETextAlignX alignment);
    void setMessageSize(int slot, float size);
    void setMessageBoxed(int slot, bool boxed);
    void setMessageMaxWidth(int slot, float maxWidth);
    // One frame of the timers.
    void processMessages() override;
    void processMessages2();
    void resetMessages();
    void resetMessages2();
    // Draw the sets over the safe area; the main set hides under the pause
    // menu and the in-game dialogs, the second set only while no controller
    // warning is up.
    void renderMessages() override;
    virtual void renderMessages2();

    // --- checkpoints (savegame.cpp) ---------------------------------------------------
    // An in-memory image of the level's actors: taken at level starts and on
    // the script's request, laid over the reloaded level by a restart.
    static constexpr int kMaxCheckpointDefinitions = 25;
    static constexpr int kCheckpointTextSize = 256;
    static constexpr int kCheckpointLoadId = 7;
    // A named command that puts a reloaded level into a checkpoint's state; all
    // three texts empty marks a free entry.
    struct SCheckpointDefinition {
        char name[kCheckpointTextSize];
        char level[kCheckpointTextSize];
        char command[kCheckpointTextSize];
    };
    // 88 bytes plus, per saved actor, 36 and the actor's own state.
    uint32_t getSaveStateSize();
    int saveState(COutStream& out);
    // 1, or 0 with the error set.
    int loadState(CInStream& in, String& error);
    // Replaces the image; always 1.
    uint32_t saveCheckpoint();
    // Id 7 lays the memory image over the loaded level; 1 on success.
    int load(int id, String& error);
    void defineCheckpoint(const char* command, const char* name);
    // Sets up and runs definition `id`'s command on the freshly loaded level;
    // false with "Could not load checkpoint '<name>'" added to the error.
    bool runCheckpointCommand(int id, String& error);
    void resetCheckpoints() {}
    // Points the view list at the two game views, with one in use.
    void buildGameViewList();

    uint8_t* checkpointData = nullptr;
    int32_t checkpointDataSize = 0;
    SCheckpointDefinition checkpointDefinitions[kMaxCheckpointDefinitions] = {};

    // --- screen fade and game lights (game_fade.cpp) ----------------------------------
    void processScreenFade();
    void resetScreenFade();
    // The fade's colour over the whole window.
    void renderScreenFade() override;
    // The letterbox bars of the game base.
    void renderLetterbox() override;
    // The time factor's cheat factor becomes 1 / factor.
    void slowTime(float factor);

    // A timed dynamic light that scripts place; in use while time is left.
    struct SLight {
        int32_t type = 1;
        CVector position{0, 0, 0};
        CVector size{0, 0, 0}; // extent on each axis
        CMatrix orientation;
        uint32_t colour = 0; // 0x00RRGGBB
        float intensity = 0;
        float duration = 0;
        float rampUp = 0;   // seconds of linear rise at the start
        float rampDown = 0; // seconds of linear fall at the end
        float timeLeft = 0;
        int32_t flagA = 1, flagB = 1;

        // One frame: the time left drops by dt; the intensity this frame (with
        // its ramps), or 0 once the light is done.
        float process(float dt);
    };
    static constexpr int kMaxLights = 8;
    // Puts the light into the first free slot; without one it is dropped.
    void addLight(const SLight& light);
    void processLights(float dt);
    void resetLights();
    SLight lights[kMaxLights];

    SOnScreenMessage messages[kMessageSlots];  // the main set
    SOnScreenMessage messages2[kMessageSlots]; // the controller warnings' set

    // --- fields ----------------------------------------------------------------
    // The screen fade: a full-window colour moving to its target.
    uint32_t screenFadeTarget = 0; // ARGB
    uint32_t screenFadeColour = 0; // ARGB, drawn now
    float screenFadeTime = 0;      // seconds left to reach the target
    bool screenFadeDone = true;    // a fade that ran has come to its end
    bool noFadeYet = true;         // no fade step has run since the level pass

    SControlInstance controlInstances[kPlayers];
    float chainDelay = 0;                    // seconds until a requested level change
    int32_t debugModeMask = 0;               // EGameDebugMode bits
    bool renderPerformanceMeterFlag = false; // tweak variable "Render performance meters"
    bool profileFrameRateSpike = false;      // tweak variable "Frame rate spike mode"
    float limitedFrameRate = 60;
    bool limitFPS = false;
    bool simulationPaused = false;
    int32_t levelIndex = -1; // lake index of the level, -1 for none
    bool usingDefaultController = true;
    CEventCommand buoyStruckEvent, spotChallengeEvent, spotCastingEvent, castingDataEvent;
    bool showFishingIndicators = true;
    bool countDownFinished = false;
    bool fishingAllowed = true;
    int32_t challengeType = 0, goalType = 0;
    bool challengeHasStarted = false;
    int32_t castingDistanceValue = 0, castingTimesValue = 0;
    bool perfectCastValue = false, castingChallengeOver = false, tournamentOver = false;
    bool castingAllowed = true;
    bool skipBindButtonEvent = false, processingTutorial = false;
    int32_t gameMode = eGameModeOutdoor;
    bool remoteMessageShown = false;  // "Communications with the Wii Remote ..." is showing
    bool nunchukMessageShown = false; // "Connect Nunchuk ..." is showing
    bool startupSkipped = false, startupScreenExpired = false;
    float inputBlockTimer = 0, keepFishingTimer = 0;
    bool retryDialogArmed = false;
    float retryDialogTimer = 0;
    bool retryOffered = false;
    float startupScreenAlpha = 0;
    int32_t homeIconFrame = -1; // set to -1 when the HOME Button Menu opens
    bool startupFadeIn = false, startupFadeOut = false;
    bool firstLevel = false;       // the level loop's first pass unloads nothing
    bool levelNotLoaded = false;   // the level loop ended on a level it could not load or ready
    int32_t startupFrameCount = 0; // frames of the level still cleared after drawing
    float timeAccumulator = 0, videoTimeAccumulator = 0;
    float processDeltaT = 0; // the step processActors was given
    // The actor walk of this pre-physics step has finished the characters' posing.
    bool charactersPresented = false;
    // A fatal error stored by another part, reported at the next pre-physics step.
    bool deferredFatalError = false;
    char deferredFatalText[256] = {};

    bool gameLoopPaused = false;     // between a pause and the next go
    bool pausedByController = false; // the poller paused the game; its resume clears it

private:
    friend int loadThreadProc(void*);
    void* loadThreadMutex = nullptr; // made on the thread's first start
    bool loadThreadActive = false;   // set by the starter, cleared by the thread as it leaves
    bool loadThreadQuit = false;     // the stopper's request
};

extern CGame* gGame;
// The one display list every game view builds and draws each frame.
extern CDisplayList theDisplayList;

// The load thread's body; returns 1 when asked to leave.
int loadThreadProc(void*);
// Frames of the HOME-unavailable icon, and its alpha in each.
constexpr int kHomeIconFrames = 46;
extern const uint8_t alphaTable[kHomeIconFrames];
// The first hero as an angler (set by setHero for hero 0; null while the
// hero is no angler).
extern CAngler* gPlayerAngler;

// Level requests, carried out by the level loop at the end of a frame.
extern int32_t gCheckpointId; // 0 to 24, or -1
extern int32_t gSaveGameId;   // -1, or 7: restart from the in-memory checkpoint image
extern bool quitLevel;
extern bool restartLevel;

// The game fonts and their scale.
extern CBitFont* gTitleFont;
extern CBitFont* gHudFont;
extern CBitFont* gMediumFont;
extern CBitFont* gSmallFont;
extern CBitFont* gDebugFont;
extern CBitFont* gMatrixFont;
extern CBitFont* gMenuTitleFont;
extern CBitFont* gMenuTextFont;
extern CBitFont* gEdFont;
extern float gFontScale;

// The player's vibration option: rumble requests do nothing while it is clear.
extern uint8_t gPlayerVibrationEnabled;

// Gives the Remotes' poller the game's lost-Remote and missing-Nunchuk
// messages, the vibration option and the frame's time step (at start-up).
void registerControllerNotifications();
// The game's side of the platform's own screens: its load thread and its sound
// stop while they wait for the player.
void registerSystemScreenGame();

// The tournament dialogs' answers, read from the dialog when it closes
// (1 "Yes", 0 "No"; a dialog closed without an answer changes nothing).
void CALLBACK_QuitToNextTournamentLevelSelectionDialog();
void CALLBACK_WishToRetryTournamentSelectionDialog();

// Starts a screen fade toward the colour over duration seconds; ignored
// unless every channel lies in 0 to 255 and the duration is at least 0.
void fade(float opacity, float red, float green, float blue, float duration);
// A light of the given radius and colour (0 to 255 a channel) for duration
// seconds; nothing when the ramps exceed the duration.
void addLight(CVector pos, float radius, CVector rgb, float intensity, float duration, float rampUp,
              float rampDown);
