// The player profile: placement and deletion of slots, names, loading a
// player, the enumeration paths, NAND failures, the "Save Failed" dialog, the
// delayed save's timing, cash, and saves cut short by a power cut.

#include "tests/game/save_fixture.h"

#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/gameview.h"
#include "sdk/host.h"
#include "sdk/nand.h"
#include "sound/st_sound_engine.h"
#include "tests/support/child_process.h"

#include <vector>

namespace game_player_profile_test {
namespace {

using testsupport::SaveGamePayloadSpec;
using testsupport::SaveGameRecordSpec;

uint32_t big32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

class PlayerProfileTest : public testsupport::SaveGameTest {
protected:
    // Saves a player of that name and cash.
    uint32_t savePlayer(const char* name, float cash = 100.0f) {
        gPlayerProfile->name = name;
        gPlayerProfile->cash = cash;
        return gPlayerProfile->save();
    }
    // The names of the six slots of the file on NAND.
    std::vector<std::string> savedNames() const {
        const std::string payload = savedPayload();
        std::vector<std::string> names;
        if (payload.size() < size_t(kSaveGamePayloadSize)) return names;
        for (int k = 0; k < kSaveSlotCount; ++k)
            names.push_back(payload.c_str() + 4 + k * SSaveGameFileDetails::kSize);
        return names;
    }
    float savedCash(int slot) const {
        return getBigFloat(reinterpret_cast<const uint8_t*>(savedPayload().data()) + 4 +
                           slot * SSaveGameFileDetails::kSize + 68);
    }
    void putPlayers(const std::vector<std::string>& names) {
        SaveGamePayloadSpec spec;
        for (const std::string& n : names) spec.slots.push_back({.name = n, .customizationCount = 1});
        putSaveFile(spec);
    }
    static std::string centerMessage() {
        const SOnScreenMessage& m = gGame->messages[eMessageSlotCenter];
        return m.isShowing() ? m.text : "";
    }
    using Names = std::vector<std::string>;
};

TEST_F(PlayerProfileTest, SlotsStaySortedByNameWithVacantSlotsLast) {
    ASSERT_EQ(savePlayer("Amy", 10), 1u);
    EXPECT_EQ(centerMessage(), "Game saved.");
    EXPECT_EQ(gGame->messages[0].timeLeft, 2.0f);
    EXPECT_EQ(gGame->messages[0].size, 0.75f);
    ASSERT_EQ(savePlayer("Cat", 30), 1u);
    ASSERT_EQ(savePlayer("Bob", 20), 1u);
    EXPECT_EQ(savedNames(), (Names{"Amy", "Bob", "Cat", "", "", ""}));
    EXPECT_EQ(savedCash(1), 20.0f);
    EXPECT_EQ(savedCash(2), 30.0f);
    ASSERT_EQ(savePlayer("Amy", 11), 1u); // the same name overwrites its slot
    EXPECT_EQ(savedNames(), (Names{"Amy", "Bob", "Cat", "", "", ""}));
    EXPECT_EQ(savedCash(0), 11.0f);
    ASSERT_EQ(savePlayer("bob"), 1u); // byte order: lower case after upper
    EXPECT_EQ(savedNames(), (Names{"Amy", "Bob", "Cat", "bob", "", ""}));
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_STREQ(cProfileNames[3], "bob");
}

// Six players leave no room for a seventh, wherever its name sorts.
TEST_F(PlayerProfileTest, AFullFileRefusesANewNameAndWritesNothing) {
    putPlayers({"Bea", "Dan", "Eve", "Fay", "Gus", "Hal"});
    const std::string before = nandMemory.read(kSaveGameFileName);
    for (const char* name : {"Ada", "Gwen", "Zed"}) {
        gGame->resetMessages();
        gPlayerProfile->profileActive = 1;
        EXPECT_EQ(savePlayer(name), 0u) << name;
        EXPECT_TRUE(nandMemory.read(kSaveGameFileName) == before) << name;
        EXPECT_EQ(centerMessage(), "") << name;
        EXPECT_EQ(gPlayerProfile->profileActive, 0) << name;
    }
    EXPECT_EQ(savePlayer("Eve", 5), 1u); // a player already there still saves
    EXPECT_EQ(savedCash(2), 5.0f);
}

TEST_F(PlayerProfileTest, DeletingMovesLaterSlotsDown) {
    const Names six{"A", "B", "C", "D", "E", "F"};
    struct Case {
        int slot;
        uint32_t result;
        Names after;
    } cases[] = {
        {5, 1, {"A", "B", "C", "D", "E", ""}},
        {0, 1, {"B", "C", "D", "E", "F", ""}},
        {2, 1, {"A", "B", "D", "E", "F", ""}},
        {6, 0, six},
        {-1, 0, six},
    };
    for (const Case& c : cases) {
        processWiiThreads(); // reaps the load threads of the last round
        putPlayers(six);
        gPlayerProfile->dropSlots();
        gPlayerProfile->EnumerateSaveFiles();
        const std::string before = nandMemory.read(kSaveGameFileName);
        const int operations = host::nandOperationCount();
        EXPECT_EQ(gPlayerProfile->deleteSaveGame(c.slot), c.result) << c.slot;
        EXPECT_EQ(savedNames(), c.after) << c.slot;
        if (c.result == 0) {
            EXPECT_EQ(host::nandOperationCount(), operations) << c.slot;
            EXPECT_TRUE(nandMemory.read(kSaveGameFileName) == before);
        }
        EXPECT_FALSE(gGame->isLoadThreadActive());
    }
    // A second deletion of the last slot of a file with a gap.
    putPlayers({"A", "B"});
    gPlayerProfile->dropSlots();
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_EQ(gPlayerProfile->deleteSaveGame(0), 1u);
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_EQ(savedNames(), (Names{"B", "", "", "", "", ""}));
    EXPECT_EQ(gPlayerProfile->GetFreeSlots(), 5);
}

TEST_F(PlayerProfileTest, NamesExistWithoutRegardToCase) {
    putPlayers({"Amy", "Bob"});
    gPlayerProfile->EnumerateSaveFiles();
    struct Case {
        const char* name;
        int exists;
    } cases[] = {{"Amy", 1}, {"aMY", 1}, {"BOB", 1}, {"Cat", 0}, {"Vacant", 1}, {"vACANT", 1}, {"Am", 0}};
    for (const Case& c : cases) {
        gPlayerProfile->name = c.name;
        EXPECT_EQ(gPlayerProfile->PlayerNameExists(), c.exists) << c.name;
    }
    EXPECT_EQ(centerMessage(), "");
    gPlayerProfile->name = "";
    EXPECT_EQ(gPlayerProfile->PlayerNameExists(), 0);
    EXPECT_EQ(centerMessage(), "Please enter a name");
    EXPECT_EQ(gGame->messages[0].timeLeft, 19.0f / 20.0f + 1.0f);

    putPlayers({"A", "B", "C", "D", "E", "F"});
    gPlayerProfile->dropSlots();
    gPlayerProfile->EnumerateSaveFiles();
    gPlayerProfile->name = "Vacant";
    EXPECT_EQ(gPlayerProfile->PlayerNameExists(), 0); // no slot is vacant
    EXPECT_EQ(gPlayerProfile->GetFreeSlots(), 0);
}

TEST_F(PlayerProfileTest, LoadingAPlayerTakesEveryField) {
    SaveGamePayloadSpec spec;
    spec.slots = {{.name = "Amy",
                   .difficulty = 1,
                   .cash = 250.5f,
                   .soundVolume = 0.25f,
                   .musicVolume = 0.75f,
                   .brightness = 0.5f,
                   .subtitles = 0,
                   .rumble = 0,
                   .invertCamera = 1,
                   .trophyCount = 1,
                   .trophyClass = "CPike",
                   .trophyWeight = 9.5f,
                   .customizationCount = 3,
                   .customizationModel = "angler_afr_f.cit"},
                  {.name = "Bob", .cash = 7.0f, .customizationCount = 9}};
    putSaveFile(spec);
    EXPECT_EQ(gPlayerProfile->changeCharacter("amy", false), 0u); // names match exactly
    ASSERT_EQ(gPlayerProfile->changeCharacter("Amy", false), 1u);
    const PlayerProfile& p = *gPlayerProfile;
    EXPECT_EQ(p.difficulty, 1);
    EXPECT_EQ(p.cash, 250.5f);
    EXPECT_EQ(p.profileActive, 1);
    EXPECT_EQ(p.profileLoaded, 1);
    EXPECT_EQ(p.customizationValid, 1);
    EXPECT_STREQ(p.customizations.getModel(), "angler_afr_f.cit");
    EXPECT_EQ(p.trophies.count, 1);
    EXPECT_STREQ(p.trophies.entries[0].className, "CPike");
    EXPECT_EQ(p.trophies.entries[0].heaviest.weight, 9.5f);
    for (int channel : {0, 1, 3}) EXPECT_EQ(gSound->getChannelVolume(channel), 0.25f) << channel;
    EXPECT_EQ(gSound->getChannelVolume(2), 0.75f);
    EXPECT_EQ(gameBrightness, 0.5f);
    EXPECT_EQ(gShowSubtitles, 0);
    EXPECT_EQ(gPlayerVibrationEnabled, 0);
    EXPECT_EQ(gInvertCamera, 1);
    EXPECT_EQ(p.statistics, gStats);
    EXPECT_FALSE(gGame->isLoadThreadActive());

    // A refused appearance: everything else is loaded, the appearance is the
    // default one, and the load reports failure.
    gPlayerProfile->profileActive = 0;
    EXPECT_EQ(gPlayerProfile->changeCharacter("Bob", false), 0u);
    EXPECT_EQ(p.cash, 7.0f);
    EXPECT_STREQ(p.name.c_str(), "Bob");
    EXPECT_EQ(p.customizationValid, 0);
    EXPECT_STREQ(p.customizations.getModel(), "angler_cau_m.cit");
    EXPECT_EQ(p.customizations.getCount(), 8);
    EXPECT_EQ(p.profileActive, 0);
    gShowSubtitles = gPlayerVibrationEnabled = 1;
    gInvertCamera = 0;
    gameBrightness = 0.8f;
}

// The save is read once a run; another listed file stands in only when the
// save itself is refused; without one, six vacant records wait in memory.
TEST_F(PlayerProfileTest, EnumerationPaths) {
    // No file: six vacant records, nothing written.
    gPlayerProfile->EnumerateSaveFiles();
    ASSERT_NE(gPlayerProfile->slots, nullptr);
    EXPECT_EQ(gPlayerProfile->saveFilePresent, 0);
    EXPECT_EQ(gPlayerProfile->GetFreeSlots(), 6);
    EXPECT_EQ(nandMemory.read(kSaveGameFileName), "<missing>");

    // A good save and a bad neighbour listed after it.
    putPlayers({"Amy"});
    SaveGamePayloadSpec bad;
    bad.version = 8;
    nandMemory.write("ZZZ.sav", testsupport::buildSaveGameFile(bad));
    gPlayerProfile->dropSlots();
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_EQ(gPlayerProfile->saveFilePresent, 1);
    EXPECT_STREQ(cProfileNames[0], "Amy");

    // Later enumerations keep the records.
    putPlayers({"Bob"});
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_STREQ(cProfileNames[0], "Amy");

    // A refused save and a good file listed beside it.
    SaveGamePayloadSpec other;
    other.slots = {{.name = "Cat"}};
    nandMemory.write("ZZZ.sav", testsupport::buildSaveGameFile(other));
    SaveGamePayloadSpec broken;
    broken.endTag = 0;
    putSaveFile(broken);
    gPlayerProfile->dropSlots();
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_EQ(gPlayerProfile->saveFilePresent, 1);
    EXPECT_STREQ(cProfileNames[0], "Cat");

    // Nothing accepted and no room on NAND: no records at all.
    nandMemory.write("ZZZ.sav", "");
    host::setSetting("NAND_BLOCKS", "1");
    gPlayerProfile->dropSlots();
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_EQ(gPlayerProfile->slots, nullptr);
    EXPECT_EQ(gPlayerProfile->saveFilePresent, 0);
    EXPECT_EQ(gPlayerProfile->GetFreeSlots(), 6);
    EXPECT_STREQ(cProfileNames[0], "Vacant");
    gPlayerProfile->name = "Amy";
    EXPECT_EQ(gPlayerProfile->save(), 0u); // nowhere to save
}

// A save with one bit flipped, in its header or in a record, is refused as a
// corrupt file; the banner and the player's other files stay as they were.
TEST_F(PlayerProfileTest, ADamagedSaveIsRefusedAndNothingElseIsLost) {
    ASSERT_EQ(savePlayer("Amy"), 1u);
    const std::string intact = nandMemory.read(kSaveGameFileName);
    const std::string banner = nandMemory.read("banner.bin");
    ASSERT_EQ(banner.size(), 29344u);
    const std::string notes = "the player's own notes";
    nandMemory.write("notes.dat", notes);
    const struct {
        const char* what;
        size_t at;
    } rows[] = {{"the header's title", 3}, {"Amy's name", 2560 + 4}, {"Amy's cash", 2560 + 4 + 68}};
    for (const auto& r : rows) {
        std::string file = intact;
        file[r.at] ^= 0x01;
        nandMemory.write(kSaveGameFileName, file);
        gPlayerProfile->dropSlots();
        gPlayerProfile->EnumerateSaveFiles();
        EXPECT_STREQ(cProfileNames[0], "Vacant") << r.what;
        EXPECT_EQ(gPlayerProfile->GetFreeSlots(), 6) << r.what;
        EXPECT_EQ(nandMemory.read("banner.bin"), banner) << r.what;
        EXPECT_EQ(nandMemory.read("notes.dat"), notes) << r.what;
    }
    nandMemory.write(kSaveGameFileName, intact);
    gPlayerProfile->dropSlots();
    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_STREQ(cProfileNames[0], "Amy");
}

TEST_F(PlayerProfileTest, NandFailuresFailTheSaveSilently) {
    struct Case {
        const char* call;
        int32_t result;
    } cases[] = {
        {"NANDWrite", NAND_RESULT_BUSY},           {"NANDWrite", NAND_RESULT_ECC_CRIT},
        {"NANDWrite", NAND_RESULT_MAXBLOCKS},      {"NANDWrite", NAND_RESULT_MAXFILES},
        {"NANDWrite", NAND_RESULT_AUTHENTICATION}, {"NANDWrite", NAND_RESULT_ALLOC_FAILED},
        {"NANDWrite", NAND_RESULT_UNKNOWN},        {"NANDCheck", NAND_RESULT_BUSY},
        {"NANDCheck", NAND_RESULT_FATAL_ERROR},
    };
    ASSERT_EQ(savePlayer("Amy", 1), 1u);
    const std::string before = nandMemory.read(kSaveGameFileName);
    for (const Case& c : cases) {
        const std::string old = nandMemory.read(kSaveGameFileName);
        gGame->resetMessages();
        gPlayerProfile->profileActive = 1;
        bNeedSave = 1;
        host::injectNandResult(c.call, c.result);
        EXPECT_EQ(savePlayer("Amy", 2), 0u) << c.call << " " << c.result;
        EXPECT_EQ(gPlayerProfile->profileActive, 0) << c.call;
        EXPECT_EQ(bNeedSave, 0) << c.call;
        EXPECT_EQ(centerMessage(), "") << c.call;
        EXPECT_TRUE(nandMemory.read(kSaveGameFileName) == old) << c.call << " " << c.result;
        host::resetNandFaults();
        nandMemory.write(kSaveGameFileName, before);
    }
}

// Damaged system memory ends in the console's error screen, whatever the call.
TEST_F(PlayerProfileTest, DamagedSystemMemoryStopsTheGame) {
    ASSERT_EQ(savePlayer("Amy"), 1u);
    // The save's write; the file's read (after the listing's header read).
    for (const char* call : {"NANDWrite", "NANDRead"}) {
        EXPECT_EXIT(
            {
                host::injectNandResult(call, NAND_RESULT_CORRUPT);
                if (std::string(call) == "NANDRead") host::injectNandResult(call, NAND_RESULT_CORRUPT);
                gPlayerProfile->dropSlots();
                savePlayer("Amy");
            },
            testing::ExitedWithCode(host::kExitFatal), "")
            << call;
    }
}

TEST_F(PlayerProfileTest, NandFailuresOnLoadingAndDeleting) {
    putPlayers({"Amy", "Bob"});
    for (int32_t result : {NAND_RESULT_BUSY, NAND_RESULT_ECC_CRIT, NAND_RESULT_AUTHENTICATION}) {
        processWiiThreads();
        gPlayerProfile->dropSlots();
        for (int i = 0; i < 16; ++i) host::injectNandResult("NANDRead", result); // every read fails
        gPlayerProfile->EnumerateSaveFiles();
        EXPECT_EQ(gPlayerProfile->GetFreeSlots(), 6) << result; // refused: vacant records
        EXPECT_EQ(gPlayerProfile->changeCharacter("Amy", false), 0u) << result;
        host::resetNandFaults();
    }
    gPlayerProfile->dropSlots();
    gPlayerProfile->EnumerateSaveFiles();
    // The first write is the banner's, which the file put here lacks.
    host::injectNandResult("NANDWrite", NAND_RESULT_ECC_CRIT);
    host::injectNandResult("NANDWrite", NAND_RESULT_ECC_CRIT);
    EXPECT_EQ(gPlayerProfile->deleteSaveGame(0), 1u); // whatever the write did
    EXPECT_EQ(savedNames(), (Names{"Amy", "Bob", "", "", "", ""}));
}

// The delayed save in frames of 1/16 s: the message after the delay, the
// save half the delay later.
TEST_F(PlayerProfileTest, BeginSaveTiming) {
    struct Case {
        bool newGame, quick;
        int messageFrame, saveFrame;
    } cases[] = {
        {false, false, 12, 18}, // 0.7 s, then 0.35 s
        {true, true, 2, 3},     // 0.1 s, then 0.05 s
        {false, true, 2, 3},
        {true, false, 2, 8}, // a new game waits 0.1 s, then 0.35 s
    };
    putPlayers({"Amy"});
    gPlayerProfile->EnumerateSaveFiles();
    float cash = 1.0f;
    for (const Case& c : cases) {
        processWiiThreads();
        gPlayerProfile->name = "Amy";
        gPlayerProfile->cash = cash += 1.0f; // each save differs from the last
        gGame->resetMessages();
        const std::string before = nandMemory.read(kSaveGameFileName);
        gPlayerProfile->BeginSave(c.newGame, c.quick);
        int messageFrame = 0, saveFrame = 0;
        for (int frame = 1; frame <= 30 && !saveFrame; ++frame) {
            game.frameTime = kFrame; // as the frame loop measures it
            gPlayerProfile->ProcessSaveIO();
            if (!messageFrame && centerMessage().rfind("Saving in progress.", 0) == 0) {
                messageFrame = frame;
                EXPECT_EQ(centerMessage(),
                          "Saving in progress. Please do not touch the Power Button or RESET");
                EXPECT_EQ(gGame->messages[0].timeLeft, 999.0f);
            }
            if (centerMessage() == "Game saved.") saveFrame = frame;
        }
        EXPECT_EQ(messageFrame, c.messageFrame) << c.newGame << c.quick;
        EXPECT_EQ(saveFrame, c.saveFrame) << c.newGame << c.quick;
        EXPECT_TRUE(nandMemory.read(kSaveGameFileName) != before);
        gPlayerProfile->ProcessSaveIO(); // nothing more until the next request
        EXPECT_EQ(centerMessage(), "Game saved.");
    }

    // No save while the screen fade runs, nor when playing without saving.
    game.frameTime = kFrame;
    gPlayerProfile->BeginSave(false, true);
    gGame->screenFadeDone = false;
    for (int frame = 0; frame < 10; ++frame) gPlayerProfile->ProcessSaveIO();
    EXPECT_EQ(gPlayerProfile->saveDelayTimer, 0.1f);
    gGame->screenFadeDone = true;
    gPlayWithoutSaving = 1;
    for (int frame = 0; frame < 10; ++frame) gPlayerProfile->ProcessSaveIO();
    EXPECT_EQ(gPlayerProfile->saveDelayTimer, 0.1f);
}

// A failed save takes its "saving" notice with it.
TEST_F(PlayerProfileTest, AFailedDelayedSaveClearsItsNotice) {
    gPlayerProfile->name = "Amy";
    gPlayerProfile->BeginSave(false, true);
    gPlayerProfile->ProcessSaveIO();
    gPlayerProfile->ProcessSaveIO();
    ASSERT_NE(centerMessage(), "");
    // The first write is the banner's, which no save has made yet.
    host::injectNandResult("NANDWrite", NAND_RESULT_ECC_CRIT);
    host::injectNandResult("NANDWrite", NAND_RESULT_ECC_CRIT);
    gPlayerProfile->ProcessSaveIO();
    EXPECT_EQ(centerMessage(), "");
    EXPECT_EQ(bNeedSave, 0);
}

class SaveFailedDialogTest : public PlayerProfileTest {
protected:
    // Requests a new game's save on a NAND without room for the file.
    void openDialog() {
        host::setSetting("NAND_BLOCKS", "1");
        gPlayerProfile->name = "Amy";
        gPlayerProfile->BeginSave(true, false);
        gPlayerProfile->ProcessSaveIO();
    }
};

TEST_F(SaveFailedDialogTest, NoRoomForANewGameAsksWhatToDo) {
    openDialog();
    const InGameDialog& d = *gInGameDialog;
    ASSERT_EQ(d.shown, 1);
    EXPECT_STREQ(d.messageYesNoDialog->title, "Save Failed");
    EXPECT_STREQ(d.messageYesNoDialog->message, getStorageDeviceErrorMessageString(-12, 0));
    EXPECT_EQ(d.kind, 4);
    EXPECT_TRUE(gGame->simulationPaused) << "the game waits for the answer";
    EXPECT_STREQ(d.messageYesButton->label, "Continue Without Saving");
    EXPECT_STREQ(d.messageNoButton->label, "Return to W~ Menu Data Management Screen");
    EXPECT_EQ(d.messageNoButton->labelScale, 0.7f);
    EXPECT_EQ(d.messageYesButton->labelScale, 0.7f);
    EXPECT_EQ(bNeedSave, 0);
    EXPECT_EQ(bSaveMsgDelay, 0);
    EXPECT_EQ(gPlayerProfile->profileActive, 1); // the new player started

    gInGameDialog->disableDialog(eUserSelectionYes);
    EXPECT_EQ(gPlayWithoutSaving, 1);
    EXPECT_EQ(gPlayerProfile->save(), 0u); // every save is skipped now
    EXPECT_EQ(nandMemory.read(kSaveGameFileName), "<missing>");

    gPlayWithoutSaving = 0;
    const int32_t savedMode = gGame->gameMode;
    gGame->gameMode = eGameModeQuick;
    openDialog();
    gInGameDialog->disableDialog(2); // outside menu levels: nothing
    EXPECT_EQ(gPlayWithoutSaving, 0);
    gGame->gameMode = savedMode;
}

// A front-end level: the main menu's station with its paths, the profiles'
// station at the end of "Back to profiles", and the menu hero.
class FrontEndLevel {
public:
    explicit FrontEndLevel(CGameBase& owner, bool withBackPath) : game(owner) {
        hero = add(new CMenuHero, "MenuHero");
        profiles = add(new CMenuActor, "MenuStation_Profiles0");
        mainMenu = add(new CMenuStation_MainMenu, "MenuStation_MainMenu0");
        mainMenu->menuHero = hero;
        levelSelect = add(new CMenuCameraPath, "cp_levelselect");
        levelSelect->setKeyCount(2);
        levelSelect->setupPath();
        mainMenu->pathLevelSelect = levelSelect;
        if (withBackPath) {
            back = add(new CMenuCameraPath, "cp_back");
            back->target = profiles;
            back->setKeyCount(3);
            back->setKeyDuration(0, 2.0f);
            back->setKeyDuration(1, 1.5f);
            back->setupPath(); // 2 + 1.5, the last key's duration dropped
            mainMenu->pathCancel = back;
        }
    }
    ~FrontEndLevel() {
        for (CActor* actor : actors) {
            game.removeActorFromList(actor);
            delete actor;
        }
    }
    FrontEndLevel(const FrontEndLevel&) = delete;
    FrontEndLevel& operator=(const FrontEndLevel&) = delete;

    CMenuHero* hero = nullptr;
    CMenuActor* profiles = nullptr;
    CMenuStation_MainMenu* mainMenu = nullptr;
    CMenuCameraPath* levelSelect = nullptr;
    CMenuCameraPath* back = nullptr;

private:
    template <typename T>
    T* add(T* actor, const char* name) {
        std::snprintf(actor->name, sizeof actor->name, "%s", name);
        game.addActorToList(actor);
        actors.push_back(actor);
        return actor;
    }
    CGameBase& game;
    std::vector<CActor*> actors;
};

// In the front end, closing the dialog any other way sends the camera back
// along the main menu's "Back to profiles" path and skips every later save.
TEST_F(SaveFailedDialogTest, InTheFrontEndTheCameraRidesBackToTheProfiles) {
    struct Case {
        const char* what;
        bool menuLevel, station, backPath;
    } cases[] = {
        {"main menu with its path", true, true, true},
        {"main menu without the path", true, true, false},
        {"no main menu station", true, false, false},
        {"outside the front end", false, true, true},
    };
    const int32_t savedMode = gGame->gameMode;
    for (const Case& c : cases) {
        gGame->gameMode = c.menuLevel ? eGameModeMainMenu : eGameModeQuick;
        FrontEndLevel level(game, c.backPath);
        if (!c.station) std::snprintf(level.mainMenu->name, sizeof level.mainMenu->name, "MenuStation_Other");
        game.nameIndexStale = true;
        gMainView->reset();
        gMainView->viewMode = eViewModeStandard;
        gMainView->cinematMode = eViewModeNone;
        gMainView->pathInfo.reset();
        gMainView->cameraReset = 0;
        gMainView->transitionTime = 0.5f;
        gGoToTourLevelSelection = true;
        gPlayWithoutSaving = 0;

        openDialog();
        gInGameDialog->disableDialog(2);

        EXPECT_EQ(gPlayWithoutSaving, c.menuLevel ? 1 : 0) << c.what;
        EXPECT_EQ(gGoToTourLevelSelection, !c.menuLevel) << c.what;
        const bool rides = c.menuLevel && c.station && c.backPath;
        EXPECT_EQ(gMainView->viewMode, rides ? eViewModeCinematPathActor : eViewModeStandard) << c.what;
        EXPECT_EQ(gMainView->cinematMode, rides ? eViewModeCinematPathActor : eViewModeNone) << c.what;
        EXPECT_EQ(gMainView->pathInfo.path, rides ? level.back : nullptr) << c.what;
        EXPECT_EQ(gMainView->cameraReset, rides ? 1 : 0) << c.what << ": a cut";
        EXPECT_EQ(gMainView->transitionTime, rides ? 0.0f : 0.5f) << c.what;
        EXPECT_EQ(level.hero->rideTimer, rides ? 3.5f : 0.0f) << c.what;
        EXPECT_EQ(level.hero->currentStation, rides ? level.profiles : nullptr) << c.what;
        if (rides) {
            EXPECT_EQ(gMainView->pathInfo.time, 0.0f);
            EXPECT_EQ(gMainView->pathInfo.speed, 1.0f);
            EXPECT_FALSE(gMainView->pathInfo.allowQuickLook);
            EXPECT_EQ(gMainView->fieldOfView, 23.0f) << "the standard focal length";
        }
    }
    gGame->gameMode = savedMode;
    gGoToTourLevelSelection = false;
    gPlayWithoutSaving = 0;
    gMainView->reset();
    gMainView->viewMode = eViewModeStandard;
    gMainView->cinematMode = eViewModeNone;
    gMainView->pathInfo.reset();
}

// The new player is started and the space checked once a request, not once
// a frame.
TEST_F(SaveFailedDialogTest, TheNewGameCheckRunsOncePerRequest) {
    gPlayerProfile->name = "Amy";
    gPlayerProfile->BeginSave(true, false);
    gPlayerProfile->ProcessSaveIO();
    gPlayerProfile->cash = 55.0f;
    gPlayerProfile->ProcessSaveIO(); // the timer is still running
    EXPECT_EQ(gPlayerProfile->cash, 55.0f);
}

TEST_F(SaveFailedDialogTest, ReturningGoesToTheDataManagementScreen) {
    EXPECT_EXIT(
        {
            openDialog();
            gInGameDialog->disableDialog(eUserSelectionNo);
        },
        testing::ExitedWithCode(host::kExitDataManager), "");
}

TEST_F(PlayerProfileTest, CashAndGiftCards) {
    gPlayerProfile->initInventoryStuffAndCrap();
    gPlayerProfile->cash = 100.0f;
    EXPECT_EQ(gPlayerProfile->AddCash(50.75f), 150.75f);
    EXPECT_EQ(gStats->intStatistics[36], 50);
    EXPECT_EQ(gStats->intStatistics[46], 150);
    EXPECT_EQ(gPlayerProfile->AddCash(-100.0f), 50.75f);
    EXPECT_EQ(gStats->intStatistics[36], -50);
    EXPECT_EQ(gStats->intStatistics[46], 150); // the most held stays
    EXPECT_EQ(gPlayerProfile->addGiftCash(25.0f, false), 75.75f);
    EXPECT_EQ(centerMessage(), "");
    EXPECT_EQ(gPlayerProfile->addGiftCash(25.0f, true), 100.75f);
    EXPECT_EQ(centerMessage(), "You received a $25 Orvanta gift card!");
    EXPECT_EQ(gGame->messages[0].timeLeft, 5.0f);
    EXPECT_EQ(gGame->messages[0].size, 0.5f);
    // Conversions saturate.
    gPlayerProfile->AddCash(1e30f);
    EXPECT_EQ(gStats->intStatistics[46], INT32_MAX);
}

// A power cut at any NAND operation of a save leaves the old save or the new
// one, whole and accepted, never a missing or damaged file.
TEST_F(PlayerProfileTest, APowerCutAtAnyStepLeavesAWholeSave) {
    putPlayers({"Amy", "Cat"});
    const std::string oldFile = nandMemory.read(kSaveGameFileName);
    gPlayerProfile->EnumerateSaveFiles();
    const int before = host::nandOperationCount();
    ASSERT_EQ(savePlayer("Bob"), 1u);
    const int operations = host::nandOperationCount() - before;
    const std::string newFile = nandMemory.read(kSaveGameFileName);
    ASSERT_GT(operations, 3);
    for (int n = 1; n <= operations; ++n) {
        nandMemory.write(kSaveGameFileName, oldFile);
        const int status = testsupport::runInChild([&] {
            gPlayerProfile->dropSlots();
            gPlayerProfile->EnumerateSaveFiles();
            host::cutNandPowerAfter(n + 0);
            savePlayer("Bob");
            host::exitProcess(3, "finished");
        });
        EXPECT_TRUE(status == host::kExitPowerOff || status == 3) << n;
        // The payloads compare: the header's creation time differs by run.
        const std::string left = nandMemory.read(kSaveGameFileName);
        ASSERT_EQ(left.size(), newFile.size()) << n;
        EXPECT_TRUE(left.substr(2560) == oldFile.substr(2560) || left.substr(2560) == newFile.substr(2560))
            << "cut after operation " << n;
        EXPECT_EQ(testsupport::saveFileCrc(left.substr(0, 2248)), big32(left, 2248)) << n;
        // After the reboot the file reads back whole.
        host::rebootNand();
        gPlayerProfile->dropSlots();
        gPlayerProfile->EnumerateSaveFiles();
        EXPECT_EQ(gPlayerProfile->saveFilePresent, 1) << n;
        EXPECT_STREQ(cProfileNames[0], "Amy") << n;
    }
}

} // namespace
} // namespace game_player_profile_test
