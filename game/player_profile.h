// The current player's profile: who plays, with what cash, appearance,
// catches, reputation, statistics, unlocks and options; the six slot records
// of the save file kept in memory; loading, saving and deleting players; and
// the delayed save that the game requests at its save points.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "game/customization_option.h"
#include "game/reputation.h"
#include "game/savegame.h"
#include "game/TourneyAI.h"

class CStatistics;

enum EDifficulty : int32_t {
    eDifficultyArcade = 0,
    eDifficultyOrvanta = 1,
};

class PlayerProfile {
public:
    static constexpr int kMaxListedFiles = 11;
    static constexpr int kLevelUnlocksSize = 32;
    static constexpr int kInvitationalUnlocksSize = 16;
    static constexpr float kStartingCash = 100.0f;

    PlayerProfile();
    virtual ~PlayerProfile();
    PlayerProfile(const PlayerProfile&) = delete;
    PlayerProfile& operator=(const PlayerProfile&) = delete;

    // Loads the player of that name from its slot; nonzero on success.
    virtual uint32_t changeCharacter(const char* name, bool);
    // Back to an empty player.
    virtual void unload();
    // Writes the player into its slot and the file to NAND; 1 on success.
    virtual uint32_t save();
    // A new player on the current name and appearance, saved.
    virtual void saveNewGame();
    // Removes a slot and writes the file; 0 only for a slot outside 0 to 5.
    virtual uint32_t deleteSaveGame(int slot);

    // Reads the save file into the slots (once a run) and refreshes
    // bVacantSlots and cProfileNames.
    void EnumerateSaveFiles();
    // Starts a new player on the current name and appearance.
    int resetInfo();
    // Six vacant records built from the current profile.
    void createNewSaveFile(void* slots);
    // 1 when the name matches a listed name, without regard to case.
    int PlayerNameExists();
    int GetFreeSlots();
    float AddCash(float amount);
    float addGiftCash(float amount, bool showText);
    void initInventoryStuffAndCrap();
    // Forgets the slot records, so that the next enumeration reads the file.
    void dropSlots();

    // Dialog callbacks.
    static void SavingCallback();
    static void PlayWithoutSavingCallback();

    // Requests a delayed save; ProcessSaveIO runs it, one frame at a time.
    void BeginSave(bool newGame, bool quick);
    void ProcessSaveIO();

    // --- fields, in the profile's order -------------------------------------------------
    uint8_t frontEndState[3] = {};
    PlayerProfile* data = this; // the profile whose data is loaded and saved
    uint8_t profileLoaded = 0;
    uint8_t saveRequested = 0; // the immediate save path
    uint8_t newGameSave = 0;   // the pending save goes through saveNewGame
    float saveDelayTimer = 0;  // seconds to the next step of a requested save
    uint8_t saveFilePresent = 0;
    uint8_t profileActive = 0;
    CustomizationsList customizations;
    uint8_t customizationValid = 0;
    AnimalTrophyList trophies;
    uint8_t statisticsImage[SSaveGameFileDetails::kStatisticsSize] = {};
    CStatistics* statistics = nullptr;
    int32_t difficulty = eDifficultyArcade;
    DynamicString name;
    uint8_t tutorialFinished = 0;
    uint8_t garageTutorialFinished = 0;
    float cash = kStartingCash;
    int32_t selectedBoat = 0;
    uint8_t careerCompleted = 0; // also set when the career's challenges end
    uint8_t okToSave = 0;        // set by level scripts; not saved, and nothing reads it
    Reputation reputation;
    uint8_t levelUnlocks[kLevelUnlocksSize] = {1};
    uint8_t invitationalUnlocks[kInvitationalUnlocksSize] = {};
    int32_t lastUnlockedLevel = 0;
    uint8_t standingsImage[TournamentScores::kImageSize] = {};
    SSaveGameFileDetails* slots = nullptr;
    SConsoleFileInfo foundFiles[kMaxListedFiles] = {};

private:
    // The record that save builds; createNewSaveFile starts from it too.
    void buildRecord(SSaveGameFileDetails& record);
    // Writes the six records; the load thread is stopped afterwards.
    int writeSlots();
};

extern PlayerProfile theOneAndOnlyPlayerProfile;
extern PlayerProfile* gPlayerProfile;

// The delayed save's state.
extern uint8_t bNeedSave;           // a save is pending
extern uint8_t bSaveMsgDelay;       // the "saving" message has not been shown yet
extern float fSaveDalayAmount;      // the delay BeginSave chose, seconds
extern uint8_t gPlayWithoutSaving;  // the player chose to go on without saving
extern uint8_t gPlayWithoutProfile; // the game runs without a player's profile

// Options the profile keeps.
extern uint8_t gShowSubtitles;
extern uint8_t gInvertCamera;
