// The game base: the one object that knows the loaded level and runs its frame.
// So far it holds what the script VM reports to it, the actor list with its
// name index, the level's actor groups, the heroes, enabling actors, and the
// attack history that lets one attack hurt each actor once.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "core/qestring.h"
#include "entity/actor_group.h"

class CActor;
class COutStream;
class CStrList;
class CVector;

// The hero actors, around which simulation distances are measured.
extern CActor* gHeroList[2];
extern int32_t gHeroCount;

class CGameBase {
public:
    static constexpr int kDamageHistorySize = 400;
    static constexpr int kMaxActors = 7000;
    static constexpr int kMaxLevelSections = 16;

    // One (actor, attack) pair of the attack history.
    struct SActorDamageHistory {
        CActor* actor;
        int32_t attackId;
    };

    // The instance becomes gGameBase for its lifetime.
    CGameBase();
    virtual ~CGameBase();
    CGameBase(const CGameBase&) = delete;
    CGameBase& operator=(const CGameBase&) = delete;

    // Keeps the first script exception of a run; later ones are dropped until
    // the flag is cleared.
    void reportScriptException(String& text);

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
    // Takes the actor out of every actor group, the level's and the scripts'.
    virtual void aboutToRemoveActor(CActor* actor);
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

    // Heroes.
    virtual bool setHero(CActor* actor, int slot);
    void removeHero(CActor* actor);
    bool isHero(const CActor* actor) const;
    float getDistanceSqToClosestHero(const CVector& position) const;

    // True the first time an actor is hurt by an attack, false for the same
    // pair again; the history is a ring of the last 400 pairs.
    bool actorDamagedByAttack(CActor* actor, int attackId);
    // Empties the attack history (when a level gets ready).
    void resetActorAttackHistory();

    // --- cinematic letterbox, safe area and brightness ---
    // Letterbox on (any value but 0) takes control and vulnerability from the
    // hero at once; the bars slide in and out over 0.35 s.
    virtual void setLetterboxMode(int mode);
    virtual void renderLetterbox();
    int getLetterboxBorderThickness();
    int getMaxLetterboxBorderThickness();
    // The television safe area: 95 % of the window's width, 84 % of its height,
    // centred; sizes and borders in whole pixels.
    int getSafeAreaSizeX();
    int getSafeAreaSizeY();
    int getSafeAreaBorderX();
    int getSafeAreaBorderY();
    virtual void renderSafeArea();
    // The brightness correction quad over the screen (gameBrightness).
    void renderBrightness();

    // --- automation: the commands of "autorun.txt", one step per frame ---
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
    // The memory figures of the heaps (the reports of the other subsystems join
    // them as they are built).
    void getMemoryUsageReport(COutStream& out, bool detailed);

    // The frame time before the first frame is timed.
    static constexpr float kDefaultFrameTime = 1.0f / 30.0f;

    CActor* actorListHead = nullptr; // every actor of the level, in creation order
    // The actors sorted by name, rebuilt when a lookup finds it stale.
    int32_t nameIndexCount = 0;
    CActor** nameIndex = nullptr; // kMaxActors entries
    bool nameIndexStale = true;
    Array<CActorGroup> actorGroups;        // the level's groups
    Array<CActorGroup*> scriptActorGroups; // groups that scripts hold, while they live
    char levelSections[kMaxLevelSections][32] = {};
    float clampedFrameTime = kDefaultFrameTime; // seconds of the frame being run
    bool actorsPendingDeletion = false;         // some actor is marked for deletion
    bool scriptExceptionReported = false;       // the first exception of the run has been stored
    FastString scriptExceptionText;
    SActorDamageHistory actorDamageHistoryList[kDamageHistorySize] = {};
    int32_t actorDamageHistoryPtr = 0; // the next entry to overwrite
    int32_t letterboxMode = 0;         // 0 off
    float letterboxAmount = 0.0f;      // 0 no bars, 1 full bars
    bool allowHeroDamage = true;       // cleared while letterboxed
    bool allowEnemyAttack = true;      // cleared while letterboxed
    bool heroControlsDisabled = false; // set while letterboxed
    char levelName[64] = "";           // the loaded level's base name; empty with none
    float frameTime = 1.0f / 30.0f;    // seconds of the current frame
    bool gameLoopRunning = false;      // between the game loop's start and stop
    int32_t autorunLine = -1;          // command lines consumed; -1 outside automation
    int32_t autorunState = 0;          // the last command's result
    union {
        float seconds;  // left to wait (result 1)
        int32_t thread; // the script thread waited for (result 4)
    } autorunWait = {0.0f};

private:
    void updateNameIndex();
    void removeFromGroups(CActor* actor);
};

extern CGameBase* gGameBase;

// The frame time in units of 1/65,536 s, and the video frame time in seconds.
extern int32_t deltaT;
extern float videoDeltaT;
// The file name of the level that the level loop loads next.
extern char gLevelToLoad[256];
// The screen's brightness, 0.5 neutral; set by the options and the profile.
extern float gameBrightness;

// The switch files read at start-up: "skipmip.yes" makes textures skip their
// first mip level, "staging.yes" looks files up in the staging area instead of
// the archives. Loose disc files are looked up after either.
void initFileSystem();
bool checkUseStagingArea();
bool enableStagingArea(bool on);
