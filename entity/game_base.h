// The game base: the one object that knows the loaded level and runs its frame.
// It owns the level's actors, groups, sections and cinematics, reads level
// files, gets a level ready, runs the frame's script tick and actor order,
// keeps the collision queue and the movie queue, and writes memory reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/addr32.h"
#include "core/dirmat.h"
#include "core/newmsg.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "entity/actor_group.h"
#include "entity/entity_ref.h"
#include "platform/wiicont.h"

class CActor;
class CVector;
class CCinemat;
class CInStream;
class COutStream;
class CStrList;
class CDevMenuNode;
struct CRoom;
class VeskaProgram;
struct SCollisionNotify;

// The hero actors, around which simulation distances are measured. An actor
// leaves the list as it is deleted.
extern CActor* gHeroList[2];
extern int32_t gHeroCount;
// The actor whose process step is running, null otherwise; null too once a
// step has deleted its own actor.
extern TEntityRef<CActor> gSimActor;

class CDisplayList;
struct SDisplayListCallbackInfo;

// One name of the actor-name overlay: what to write, where and in what colour.
struct SActorNameEntry {
    char name[32];
    CVector position; // above the actor's box
    uint32_t colour;  // ARGB
};
// The overlay's frame data in the display list's memory: the entries follow it.
struct SActorNameDisplayListData {
    int32_t count;
    Ptr32<SActorNameEntry> entries;
};
static_assert(sizeof(SActorNameEntry) == 48 && offsetof(SActorNameEntry, position) == 32 &&
              offsetof(SActorNameEntry, colour) == 44);
static_assert(sizeof(SActorNameDisplayListData) == 8);

class CGameBase {
public:
    static constexpr int kDamageHistorySize = 400;
    static constexpr int kMaxActors = 7000;
    static constexpr int kMaxLevelSections = 16;
    static constexpr int kLevelSectionSize = 64;
    static constexpr int kMaxWaterActors = 800;
    static constexpr int kMaxWindActors = 64;
    static constexpr int kMaxProcessCandidates = 20;
    static constexpr int kMaxCinemats = 48;
    static constexpr int kMaxActiveCinemats = 5;
    static constexpr int kMaxQueuedVideos = 8;
    static constexpr int kVideoPathSize = 64;
    static constexpr int kCollisionQueueSize = 512;
    // Level file versions this program reads, all the same way.
    static constexpr int kOldestLevelVersion = 9;
    static constexpr int kLevelVersion = 19;
    // Longest actor or group name a level may give.
    static constexpr int kMaxLevelNameLength = 32;
    // Passes of "void setupLevel()" before a start gives up on it (over five
    // minutes of script time at 1/30 s a pass).
    static constexpr int kMaxSetupLevelPasses = 10000;

    // One (actor, attack) pair of the attack history.
    struct SActorDamageHistory {
        TEntityRef<CActor> actor; // null once the actor is deleted, so a later actor never matches it
        int32_t attackId;
    };
    // A character that may be simulated this frame, with its squared distance
    // to the closest hero; the list is built afresh before each frame's steps.
    struct SProcessCandidate {
        CActor* actor;
        float distanceSq;
    };

    // The instance becomes gGameBase for its lifetime.
    CGameBase();
    CGameBase(const CGameBase&) = delete;
    CGameBase& operator=(const CGameBase&) = delete;

    // --- virtual operations, in slot order ------------------------------------------
    virtual ~CGameBase();
    // Brings up the services that live as long as the program; kill takes them
    // down again.
    virtual void init();
    virtual void kill();
    virtual void unloadEverything();
    virtual void resetCaches();
    virtual bool cache(CStrList& errors, CStrList& warnings);
    virtual void releaseAssets() {}
    // A query, whatever the name says.
    virtual bool setWantsOutdoorShadowMaps() { return wantsOutdoorShadowMaps; }
    virtual void createSpecialTextures();
    virtual void unloadLevel();
    virtual void unloadAllMissions() {}
    // Reads "world\<file>" (unloading the previous level first).
    virtual bool loadLevel(const char* file, String& error);
    // Reads one level or section text.
    virtual bool loadLevelFromStream(CInStream& stream, String& error);
    virtual bool loadMission(const char* name, String& error);
    virtual bool loadSet(String& error, CStrList& warnings);
    virtual void loadLevelPackages();
    // The global program, then the level's.
    virtual bool loadLevelScript(String& error);
    virtual bool loadScript(const char* name, String& error);
    // Runs "void setupLevel()" to its end and starts "void main()".
    virtual bool scriptInitializeLevel(String& error);
    virtual VeskaProgram* createProgram(const char* name, String& error);
    virtual bool exportGlobalsForScript(VeskaProgram* program, String& error, bool);
    virtual void activateWarpRoom();
    virtual void unloadLevelScript();
    virtual bool getReady(CStrList& errors, CStrList& warnings);
    virtual bool setupActors(CStrList& errors, CStrList& warnings);
    virtual bool setupCinemats(CStrList& errors, CStrList& warnings);
    virtual void updateLevelIndicator(const char*) {}
    virtual void readIni() {}
    virtual void writeIni() {}
    virtual void getStoredMainWindowPosSizeSettings(int&, int&, int&, int&) {}
    // The game object's frame; the plain game base has none.
    virtual void simulate() {}
    virtual bool gameLoopStart(bool, String& error);
    virtual void gameLoopGo(bool, bool);
    virtual void gameLoopPause(bool, bool) {}
    virtual void gameLoopStop(bool);
    virtual void gameLoop() {}
    // Waits until a frame of 1/fps has passed and returns the frame time.
    virtual float computeFrameTime(float fps);
    virtual void processProfiling() {}
    virtual void processRequestProfile() {}
    virtual void profilerMenu() {}
    virtual void setupAI();
    virtual void processAI();
    virtual void resetAI();
    virtual void debugAI() {}
    virtual void buildDefaultMenuPage(CDevMenuNode*) {}
    virtual void addDebugVars(CDevMenuNode*) {}
    virtual void resetCheats();
    // Takes the actor out of every actor group, the level's and the scripts'.
    virtual void aboutToRemoveActor(CActor* actor);
    // Every actor of the actor list, inserted into the world's index.
    virtual void buildSetActorList();
    virtual bool setHero(CActor* actor, int slot);
    virtual void buildActorProcessList();
    virtual void processActorProcessList();
    virtual void processNetworkSynchronization();
    virtual void installController(int) {}
    virtual void defaultControls() {}
    virtual void debounceControls(bool) {}
    virtual void resetControls() {}
    virtual int getPlayerPhysicalControllerPort(int) { return 0; }
    virtual void setPlayerPhysicalControllerPort(int, int) {}
    virtual int getLogicalControlCount() const { return 0; }
    virtual const char* getLogicalControlDisplayName(int) const { return "Unknown"; }
    virtual const char* getLogicalControlParserTag(int) const { return "Unknown"; }
    virtual int getAxisMappingForLogicalControl(const char*, int) const { return -1; }
    virtual int getButtonMappingForLogicalControl(const char*, int) const { return -1; }
    virtual void* getControlInstance(int) { return nullptr; }
    // Returns the number of movies queued before the call.
    virtual int queueVideo(const char* name);
    virtual void playQueuedVideos();
    virtual void queueCredits();
    virtual void getMemoryUsageReport(COutStream& out, bool detailed);
    virtual void createMemoryUsageHeader() {}
    virtual bool dumpMemoryReports(const char* suffix);
    virtual void getActorMemoryUsageReport(COutStream& out, bool detailed);
    virtual void getCinematMemoryUsageReport(COutStream& out, bool detailed);
    virtual void getFixedMemoryOverhead(int, int* now, int* atStartup) const;
    virtual void setTrashEnable(bool) {}
    virtual void setOverlayEnable(bool enable);
    // Letterbox on (any value but 0) takes control and vulnerability from the
    // hero at once; the bars slide in and out over 0.35 s.
    virtual void setLetterboxMode(int mode);
    virtual void renderLetterbox();
    virtual void renderPerformanceMeters() {}
    virtual void processMessages() {}
    virtual void renderMessages() {}
    virtual void renderScreenFade() {}
    // The television safe area's outline.
    virtual void renderSafeArea();
    virtual bool canSkipCinematic();
    virtual bool skipCinematic();
    virtual bool supportsLanguage(ELanguage, EPlatform) { return true; }
    virtual bool loadConsoleUserProfile() { return true; }
    virtual void notifySetGeometryPartStatusChanged(CRoom*, bool, bool) {}
    virtual void registerPackageLoadHandlers();
    virtual void initLowLevelSystems();
    virtual void killLowLevelSystems();
    virtual void queueCollisionNotify(const SCollisionNotify& record);
    virtual void processCollisionNotify();
    virtual void resetCollisionNotifyQueue();
    virtual void awardAchievement(int) {}
    virtual void setAchievement(int, bool) {}

    // --- frames and scripts ----------------------------------------------------------
    void initFrameTime();
    // One script tick of frameTime; a failing thread is killed.
    void processScript();
    // Keeps the first script exception of a run; later ones are dropped until
    // the flag is cleared.
    void reportScriptException(String& text);

    // --- actors ------------------------------------------------------------------------
    // Enables or disables the actor: an enable stamps the frame, a change of
    // state tells the actor (null is ignored).
    void enableActor(CActor* actor, bool enable);
    // Every actor of the named level section (without regard to case).
    void enableActorsInLevelSection(const char* section, bool enable);

    // Appends the actor to the actor list, naming it first when it has no name
    // (null is ignored).
    void addActorToList(CActor* actor);
    // Unlinks the actor from the actor list (null is ignored).
    void removeActorFromList(CActor* actor);
    // Forgets an actor being destroyed: hero slots, groups, the name index.
    void forgetActor(CActor* actor);
    // Names the actor after its class (without a leading "C") and a number.
    void giveActorUniqueName(CActor* actor);
    // The first free name of base followed by a number, at most 31 characters.
    void makeUniqueActorName(char* out, const char* base);
    // The actor of that name (without regard to case), or null.
    CActor* findActorByName(const char* name);
    // Adds every actor whose name matches the pattern; returns how many.
    int findActorsByWildcard(CActorGroup* group, const char* pattern);
    // The index of the level's group of that name, or -1.
    int findActorGroupByName(const char* name) const;

    // Enabled actors only: the set, display and character lists.
    void buildActiveSetActorList();
    // Characters, water and wind actors of the set list; empties the process list.
    void buildCharacterList();
    // Deletes the list's actors marked for deletion (when any actor is marked).
    void deleteAllMarkedActorsInList(CActor** list, int count);

    // Heroes.
    void removeHero(CActor* actor);
    bool isHero(const CActor* actor) const;
    float getDistanceSqToClosestHero(const CVector& position) const;

    // True the first time an actor is hurt by an attack, false for the same
    // pair again; the history is a ring of the last 400 pairs.
    bool actorDamagedByAttack(CActor* actor, int attackId);
    // Empties the attack history (when a level gets ready).
    void resetActorAttackHistory();

    // --- cinematics ----------------------------------------------------------------------
    // Appends an empty cinematic; null with the error when the list is full.
    CCinemat* createCinemat(String& error);
    // The index of the first cinematic of that name (without regard to case), or -1.
    int findCinematByName(const char* name) const;
    bool playCinemat(const char* name, String& error);
    bool stopCinemat(const char* name, String& error);
    // Destroys every cinematic and its events.
    void deleteAllCinemats();

    // --- cinematic letterbox, safe area and brightness --------------------------------
    int getLetterboxBorderThickness();
    int getMaxLetterboxBorderThickness();
    // The television safe area: 95 % of the window's width, 84 % of its height,
    // centred; sizes and borders in whole pixels.
    int getSafeAreaSizeX();
    int getSafeAreaSizeY();
    int getSafeAreaBorderX();
    int getSafeAreaBorderY();
    // The brightness correction quad over the screen (gameBrightness).
    void renderBrightness();
    // The debug overlay writing each visible actor's name above it: the
    // first kMaxActorNames visible actors in list order, nothing when none is
    // visible or the display list's frame memory is used up.
    static constexpr int kMaxActorNames = 256;
    void addDebugActorName3DToDisplayList(CDisplayList& list);
    SActorNameDisplayListData* setupActorNameDisplayListData(CDisplayList& list);
    static void actorNameDisplayListCallback(SDisplayListCallbackInfo* info);
    static void renderActorNameDebug3d(SActorNameDisplayListData* data);

    // --- automation: the commands of "autorun.txt", one step per frame ----------------
    static constexpr int kAutorunNameSize = 64;    // command names and tags, terminator included
    static constexpr int kAutorunValueSize = 1024; // values and command lines
    int processAutorunFile();
    int executeAutorunCommand(const char* command, CStrList& tags, CStrList& values);
    // command holds kAutorunNameSize bytes; it is left empty when the line fails.
    static bool parseBatchCommandLine(const char* line, char* command, CStrList& tags, CStrList& values);
    void updateAutorunLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void exitAutorunMode();
    bool isInAutorunMode() const { return autorunLine >= 0; }
    // Enters automation when "autorun.txt" is found (the start-up's check).
    bool beginAutorunIfPresent();

    // The frame time before the first frame is timed.
    static constexpr float kDefaultFrameTime = 1.0f / 30.0f;

    // --- fields --------------------------------------------------------------------------
    char levelName[64] = {};         // the loaded level's file name part, empty without one
    char levelDescription[256] = {}; // the level name once its version is read; scripts overwrite it
    char setFilename[64] = {};       // the world set file
    bool wantsOutdoorShadowMaps = false;
    int32_t sectionCount = 0; // sections loaded so far, and the section of new actors while reading
    int32_t renderTextureSlot = -1;
    uint32_t lastFrameTick = 0; // the engine tick at which the last frame began
    float frameTime = kDefaultFrameTime;
    float realFrameTime = kDefaultFrameTime;    // unclamped seconds between the last two frames
    float clampedFrameTime = kDefaultFrameTime; // seconds of the frame being run
    int32_t autorunLine = -1;                   // command lines consumed; -1 outside automation
    int32_t autorunState = 0;                   // the last command's result
    union {
        float seconds;        // left to wait
        int32_t threadHandle; // the script thread waited for
    } autorunWait{-2147483648.0f};
    uint8_t cheatFlags[12] = {};
    int32_t keyState = 0; // the game object's key handling
    uint8_t cheatCodes[72] = {};
    Array<CActorGroup> actorGroups;        // the level's groups
    Array<CActorGroup*> scriptActorGroups; // groups that scripts hold, while they live

    // Actor lists, each kMaxActors long unless noted.
    CActor** setActorList = nullptr;
    int32_t setActorCount = 0;
    CActor** displayActorList = nullptr;
    int32_t displayActorCount = 0;
    CActor** characterList = nullptr;
    int32_t characterCount = 0;
    SProcessCandidate processCandidates[kMaxProcessCandidates];
    int32_t processCandidateCount = 0;
    CActor** waterActorList = nullptr; // kMaxWaterActors
    int32_t waterActorCount = 0;
    CActor** windActorList = nullptr; // kMaxWindActors
    int32_t windActorCount = 0;
    CActor** processList = nullptr;
    int32_t processCount = 0;
    bool actorsPendingDeletion = false; // some actor is marked for deletion

    CCinemat* cinematList[kMaxCinemats] = {};
    int32_t cinematCount = 0;
    CCinemat* activeCinematList[kMaxActiveCinemats] = {};
    int32_t activeCinematCount = 0;
    char videoQueue[kMaxQueuedVideos][kVideoPathSize] = {};
    int32_t videoQueueCount = 0;

    float killHeight = -999.9f;
    float characterGravity = 32.0f;
    float playTime = 0.0f;
    int32_t blankFramesLeft = 0;
    bool gameLoopRunning = false;
    int32_t letterboxMode = 0;    // 0 off
    bool hudHidden = false;       // level scripts hide the HUD
    bool showActorNames = false;  // debug: the views write each visible actor's name above it
    int32_t subtitleMode = 0;     // the script global "int subtitleMode"
    float letterboxAmount = 0.0f; // 0 no bars, 1 full bars
    int32_t shadowMapSlotFloor = 3;
    bool allowHeroDamage = true;       // cleared while letterboxed
    bool allowEnemyAttack = true;      // cleared while letterboxed
    bool heroControlsDisabled = false; // set while letterboxed

    CActor* actorListHead = nullptr; // every actor of the level, in creation order
    // The link that ends the actor list (its last actor's nextActor, or
    // actorListHead while it is empty), kept by every link and unlink so that
    // adding an actor does not walk the list.
    CActor** actorListEnd = &actorListHead;
    // The actors sorted by name, rebuilt when a lookup finds it stale.
    int32_t nameIndexCount = 0;
    CActor** nameIndex = nullptr; // kMaxActors entries
    bool nameIndexStale = true;
    bool scriptExceptionReported = false; // the first exception of the run has been stored
    FastString scriptExceptionText;
    bool reloadingSameLevel = false;
    SActorDamageHistory actorDamageHistoryList[kDamageHistorySize] = {};
    int32_t actorDamageHistoryPtr = 0; // the next entry to overwrite

    // The loaded sections' names in load order; entry n-1 is section n.
    static char levelSections[kMaxLevelSections][kLevelSectionSize];

private:
    void updateNameIndex();
    void removeFromGroups(CActor* actor);
    void resetProcessCandidates();
    // One item of a level text; false with the error when the load must stop.
    struct SLevelReadState;
    bool readLevelProperty(class CReader& reader, const char* tag, SLevelReadState& state, String& error);
    bool readLevelBlockStart(class CReader& reader, const char* tag, SLevelReadState& state, String& error);
    bool readLevelBlockEnd(class CReader& reader, const char* tag, SLevelReadState& state, String& error);
};

extern CGameBase* gGameBase;

// Set while no one can answer a message box: during automation and under the
// test runner. Warnings and errors then show no box.
extern bool gNonInteractiveMode;

// The frame time in units of 1/65,536 s (the previous frame's too, and the
// largest ever used: 1/16 s); the video frame time in seconds is the
// platform's videoDeltaT (platform/wiicont.h).
extern int32_t deltaT;
extern int32_t prevDeltaT;
constexpr int32_t clipDeltaT = 4096;
// The file name of the level that the level loop loads next.
extern char gLevelToLoad[256];

// The collision notifications queued for delivery after physics.
extern SCollisionNotify* collisionNotifyQueueList; // CGameBase::kCollisionQueueSize records
extern int32_t collisionNotifyQueueCount;

// Keeps the editor's busy indicator on for the life of the scope.
class CBusySection {
public:
    CBusySection();
    ~CBusySection();
    CBusySection(const CBusySection&) = delete;
    CBusySection& operator=(const CBusySection&) = delete;
};

// The script functions' forms of playCinemat and stopCinemat (errors dropped).
void beginCinemat(const char* name);
void endCinemat(const char* name);
// Queues a movie on the game base.
int queueVideo(const char* name);

// The screen's brightness, 0.5 neutral; set by the options and the profile.
extern float gameBrightness;

// The switch files read at start-up: "skipmip.yes" makes textures skip their
// first mip level, "staging.yes" looks files up in the staging area instead of
// the archives. Loose disc files are looked up after either.
void initFileSystem();
bool checkUseStagingArea();
bool enableStagingArea(bool on);
