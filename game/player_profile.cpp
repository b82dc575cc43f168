// The current player's profile, its slot records and the delayed save.

#include "game/player_profile.h"

#include "core/strutil.h"
#include "entity/game_base.h"
#include "game/CInventory.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/tolvane.h"
#include "render/bitfont.h"
#include "sdk/os.h"
#include "sdk/vi.h"
#include "sound/st_sound_engine.h"
#include "ui/InGameMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Holds the current player's state in one global object and moves it between the live game systems
// and an array of slot records that is written to storage as a whole. EnumerateSaveFiles loads or
// creates that array; changeCharacter copies one record into the live systems, and buildRecord
// gathers them back for save. BeginSave only notes a request, and repeated ProcessSaveIO calls
// count it down, show a notice and then save. Storage work runs with the load thread started, and
// it has to be stopped again on the way out. The inventory manager, the sound engine and the game
// object must exist before a player is loaded or saved.
PlayerProfile theOneAndOnlyPlayerProfile;
PlayerProfile* gPlayerProfile = &theOneAndOnlyPlayerProfile;

// A request is pending only while this is set and saveDelayTimer is above 0.
uint8_t bNeedSave;
// Set until the notice has been shown; it splits the delay into a wait before the notice and one
// after it.
uint8_t bSaveMsgDelay;
float fSaveDalayAmount;
// While this is set, save and ProcessSaveIO return at once.
uint8_t gPlayWithoutSaving;
uint8_t gPlayWithoutProfile;
uint8_t gShowSubtitles = 1;
uint8_t gInvertCamera;

namespace {

constexpr char kVacantName[] = "Vacant";
constexpr float kDefaultVolume = 1.0f;
constexpr float kDefaultBrightness = 0.8f;
constexpr unsigned int kWhite = 0xFFFFFFFFu;

// The new-game save's space check has run for the pending request.
bool sNewGameChecked;

// Guards the floats read from a record: a cash value of NaN, for example, becomes the starting
// cash.
float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// A float as an int32, saturated at the type's ends (NaN gives 0).
int32_t saturatedInt(float value) {
    // NaN is the one value that differs from itself.
    if (!(value == value)) return 0;
    // INT32_MAX has no exact float, so the test uses 2^31, the next one up. Casting a float
    // outside the int32 range is undefined, which is why both ends are tested first.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void showCenterMessage(const char* text, float duration, float size) {
    gGame->displayMessage(text, duration, eMessageSlotCenter, -1, -1, eTextAlignCenter, true, kWhite, nullptr,
                          size);
}

// Asks first, so a caller may stop the thread again after writeSlots has already done so.
void stopLoadThread() {
    if (gGame->isLoadThreadActive()) gGame->killLoadThread();
}

void startLoadThread() {
    if (!gGame->isLoadThreadActive()) gGame->startLoadThread();
}

} // namespace

PlayerProfile::PlayerProfile() {
    customizations.setModel("hunter.cit");
    customizations.setToDefault();
}

PlayerProfile::~PlayerProfile() {
    delete[] slots;
    slots = nullptr;
}

// A null array tells the other methods that there are no records, and makes the next
// EnumerateSaveFiles read the storage again.
void PlayerProfile::dropSlots() {
    delete[] slots;
    slots = nullptr;
}

// --- the save file ------------------------------------------------------------------------

void PlayerProfile::EnumerateSaveFiles() {
    gStorageDeviceId = 1;
    // Every entry starts as vacant, so the early return below still leaves a complete list.
    for (int i = 0; i < kSaveSlotCount; ++i) {
        bVacantSlots[i] = 1;
        std::snprintf(cProfileNames[i], kProfileNameSize, "%s", kVacantName);
    }
    // The storage is read only while no records are in memory; later calls just rebuild the names
    // and the vacancy flags from the array.
    if (!slots) {
        int listed = findStorageDeviceFiles(gStorageDeviceId, foundFiles, kMaxListedFiles);
        if (listed < 0) listed = 0;
        slots = new SSaveGameFileDetails[kSaveSlotCount];
        bool accepted = loadVersionedDataFromMemoryDevice(slots, kSaveSlotsSize, kSaveGameFileName,
                                                          kSaveGameVersion) == 1;
        saveFilePresent = accepted;
        // The other files of the save directory are tried only when the save
        // itself was refused: a failing pass must never replace good records.
        for (int i = 0; i < listed && !accepted; ++i) {
            // Forces an end on the name, in case it fills its whole field.
            foundFiles[i].fileName[sizeof foundFiles[i].fileName - 1] = 0;
            accepted = loadVersionedDataFromMemoryDevice(slots, kSaveSlotsSize, foundFiles[i].fileName,
                                                         kSaveGameVersion) == 1;
            saveFilePresent = accepted;
        }
        if (!accepted) {
            // No file was accepted, so a new one is needed. If the check reports a problem the
            // array is dropped, and callers must test slots for null after this method.
            if (runNANDCheck(7, 2) != 0) {
                dropSlots();
                saveFilePresent = 0;
                return;
            }
            // Fills the records in memory only; nothing reaches the storage until writeSlots runs,
            // so saveFilePresent stays 0 here.
            createNewSaveFile(slots);
        }
    } else {
        saveFilePresent = 1;
    }
    for (int i = 0; i < kSaveSlotCount; ++i) {
        if (slots[i].isVacant()) continue;
        char slotName[SSaveGameFileDetails::kNameSize];
        slots[i].getName(slotName);
        // Entries hold 41 characters: longer names are cut.
        slotName[kProfileNameSize - 1] = 0;
        std::memcpy(cProfileNames[i], slotName, kProfileNameSize);
        bVacantSlots[i] = 0;
    }
}

void PlayerProfile::buildRecord(SSaveGameFileDetails& record) {
    // Cleared first, so a field that is not set below, such as the statistics when there are none,
    // holds nothing from earlier use.
    record.clear();
    record.setName(name.c_str());
    record.bytes[SSaveGameFileDetails::kTutorialFinished] = tutorialFinished;
    record.bytes[SSaveGameFileDetails::kGarageTutorialFinished] = garageTutorialFinished;
    record.bytes[SSaveGameFileDetails::kCareerCompleted] = careerCompleted;
    std::memcpy(record.at(SSaveGameFileDetails::kLevelUnlocks), levelUnlocks, sizeof levelUnlocks);
    std::memcpy(record.at(SSaveGameFileDetails::kReputation), reputation.image, Reputation::kImageSize);
    std::memcpy(record.at(SSaveGameFileDetails::kInvitationalUnlocks), invitationalUnlocks,
                sizeof invitationalUnlocks);
    if (statistics) {
        // Refreshes saveImage from the live counters; copying before this call would store old
        // figures.
        statistics->save();
        std::memcpy(record.at(SSaveGameFileDetails::kStatistics), statistics->saveImage,
                    CStatistics::kImageSize);
    }
    record.setInt(SSaveGameFileDetails::kDifficulty, difficulty);
    std::memcpy(record.at(SSaveGameFileDetails::kCustomizations), customizations.bytes,
                CustomizationsList::kImageSize);
    trophies.store(record.at(SSaveGameFileDetails::kTrophies));
    record.setFloat(SSaveGameFileDetails::kCash, cash);
    // The dump has to come before the copy for the same reason: dumpArea holds the inventory as of
    // the last dump or load.
    gInvManager->DumpInventoryToFile();
    std::memcpy(record.at(SSaveGameFileDetails::kInventory), gInvManager->dumpArea,
                CInventoryManager::kDumpSize);
    // Channel 0 stands for all the sound channels, since changeCharacter sets 3, 0 and 1 to one
    // value. Channel 2 is the music.
    record.setFloat(SSaveGameFileDetails::kSoundVolume, gSound->getChannelVolume(0));
    record.setFloat(SSaveGameFileDetails::kMusicVolume, gSound->getChannelVolume(2));
    record.setFloat(SSaveGameFileDetails::kBrightness, gameBrightness);
    record.bytes[SSaveGameFileDetails::kSubtitles] = gShowSubtitles;
    record.bytes[SSaveGameFileDetails::kRumble] = gPlayerVibrationEnabled;
    // Writes the standings into the profile's own image, which is then copied into the record.
    CTourneyAI::getInstance()->scores.SaveToProfile(standingsImage);
    std::memcpy(record.at(SSaveGameFileDetails::kStandings), standingsImage, sizeof standingsImage);
}

void PlayerProfile::createNewSaveFile(void* slotArray) {
    SSaveGameFileDetails* records = static_cast<SSaveGameFileDetails*>(slotArray);
    SSaveGameFileDetails& record = records[0];
    // Record 0 serves as the template: it is filled from the live state, its name, progress and
    // settings are overwritten, and only then is it copied to the other slots. A field changed
    // after the final loop would reach slot 0 alone.
    buildRecord(record);
    record.setName("");
    record.bytes[SSaveGameFileDetails::kTutorialFinished] = 0;
    record.bytes[SSaveGameFileDetails::kGarageTutorialFinished] = 0;
    record.bytes[SSaveGameFileDetails::kCareerCompleted] = 0;
    for (int offset : {SSaveGameFileDetails::kSoundVolume, SSaveGameFileDetails::kMusicVolume,
                       SSaveGameFileDetails::kBrightness})
        record.setFloat(offset, 0.0f);
    record.bytes[SSaveGameFileDetails::kSubtitles] = 0;
    record.bytes[SSaveGameFileDetails::kInvertCamera] = gInvertCamera;
    record.bytes[SSaveGameFileDetails::kRumbleCopy] = gPlayerVibrationEnabled;
    for (int i = 1; i < kSaveSlotCount; ++i) records[i] = record;
}

int PlayerProfile::writeSlots() {
    // Writes the whole array, not one slot. A result of 0 means success to save.
    const int result =
        saveVersionedDataToMemoryDevice(slots, kSaveSlotsSize, kSaveGameFileName, kSaveGameVersion);
    // Stopped whether or not the write succeeded, before the caller shows its message.
    stopLoadThread();
    return result;
}

// --- players -----------------------------------------------------------------------------------

uint32_t PlayerProfile::changeCharacter(const char* wanted, bool) {
    // Started before the records are looked up, because EnumerateSaveFiles may have to read the
    // storage.
    startLoadThread();
    if (!slots) EnumerateSaveFiles();
    int found = -1;
    // The tests in the loop's condition cover a failed enumeration and a null name: both end as
    // not found. The match is exact, including case.
    for (int i = 0; slots && wanted && i < kSaveSlotCount && found < 0; ++i) {
        char slotName[SSaveGameFileDetails::kNameSize];
        slots[i].getName(slotName);
        if (!slots[i].isVacant() && std::strcmp(slotName, wanted) == 0) found = i;
    }
    if (found < 0) {
        // Nothing has been unloaded yet, so an unknown name leaves the current player as it was.
        stopLoadThread();
        return 0;
    }
    // Everything below reads this copy, which is deleted once the last field has been taken.
    SSaveGameFileDetails* record = new SSaveGameFileDetails(slots[found]);
    // Must come before the fields are filled: it resets cash, reputation, trophies, unlocks and
    // standings, and would wipe the loaded values if it ran later.
    unload();

    // Also points statistics at the game's object, so it has to run before the statistics are
    // loaded below.
    initInventoryStuffAndCrap();
    std::memset(gInvManager->dumpArea, 0, CInventoryManager::kDumpSize);
    std::memcpy(gInvManager->dumpArea, record->at(SSaveGameFileDetails::kInventory),
                CInventoryManager::kDumpSize);
    const bool inventoryTaken = gInvManager->loadInventorySaveGame() != 0;

    std::memcpy(statisticsImage, record->at(SSaveGameFileDetails::kStatistics), sizeof statisticsImage);
    // The image is copied into the profile either way; the live counters take it only if there is
    // a statistics object.
    if (statistics) statistics->load(statisticsImage);

    const bool appearanceTaken = customizations.loadFromBuffer(reinterpret_cast<const char*>(
                                     record->at(SSaveGameFileDetails::kCustomizations))) != 0;
    customizationValid = appearanceTaken;

    difficulty = record->getInt(SSaveGameFileDetails::kDifficulty);
    cash = finiteOr(record->getFloat(SSaveGameFileDetails::kCash), kStartingCash);
    std::memcpy(reputation.image, record->at(SSaveGameFileDetails::kReputation), Reputation::kImageSize);
    char recordName[SSaveGameFileDetails::kNameSize];
    record->getName(recordName);
    name = recordName;
    careerCompleted = record->bytes[SSaveGameFileDetails::kCareerCompleted];
    tutorialFinished = record->bytes[SSaveGameFileDetails::kTutorialFinished];
    garageTutorialFinished = record->bytes[SSaveGameFileDetails::kGarageTutorialFinished];
    trophies.take(record->at(SSaveGameFileDetails::kTrophies));
    std::memcpy(levelUnlocks, record->at(SSaveGameFileDetails::kLevelUnlocks), sizeof levelUnlocks);
    std::memcpy(invitationalUnlocks, record->at(SSaveGameFileDetails::kInvitationalUnlocks),
                sizeof invitationalUnlocks);
    std::memcpy(standingsImage, record->at(SSaveGameFileDetails::kStandings), sizeof standingsImage);
    CTourneyAI::getInstance()->scores.LoadFromProfile(standingsImage);

    const float sound = finiteOr(record->getFloat(SSaveGameFileDetails::kSoundVolume), kDefaultVolume);
    const float music = finiteOr(record->getFloat(SSaveGameFileDetails::kMusicVolume), kDefaultVolume);
    // One stored volume drives these three channels; the music on channel 2 has its own.
    for (int channel : {3, 0, 1}) gSound->setChannelVolume(channel, sound);
    gSound->setChannelVolume(2, music);
    OSReport("Loading music volume: %f and sound volume: %f \n", music, sound);

    gameBrightness = finiteOr(record->getFloat(SSaveGameFileDetails::kBrightness), kDefaultBrightness);
    gShowSubtitles = record->bytes[SSaveGameFileDetails::kSubtitles];
    gPlayerVibrationEnabled = record->bytes[SSaveGameFileDetails::kRumble];
    gInvertCamera = record->bytes[SSaveGameFileDetails::kInvertCamera];
    delete record;

    // A refused appearance is replaced by the default one, but the call still returns 0.
    if (!appearanceTaken) customizations.setToDefault();
    // Both parts must be accepted. If the inventory alone is refused, cash, unlocks and settings
    // stay loaded, but profileActive remains 0 as unload left it.
    const uint32_t result = inventoryTaken && appearanceTaken;
    if (result) {
        profileActive = 1;
        profileLoaded = 1;
    }
    stopLoadThread();
    return result;
}

// Puts the progress back to a new player's state, with the first level unlocked and the starting
// cash, not to zero throughout. The name is left alone, and saveNewGame relies on that when it
// builds the record.
void PlayerProfile::unload() {
    if (statistics) statistics->Reset();
    profileActive = 0;
    reputation.clearData();
    reputation.Initialize();
    std::memset(levelUnlocks, 0, sizeof levelUnlocks);
    levelUnlocks[0] = 1;
    // Holds the count within the array: 0 for a negative one, which memset would take as a huge
    // size, and the array's size for one too large.
    const int invitationals = g_tolvane_num_inv_levels < 0 ? 0
                              : g_tolvane_num_inv_levels > kInvitationalUnlocksSize
                                  ? kInvitationalUnlocksSize
                                  : g_tolvane_num_inv_levels;
    std::memset(invitationalUnlocks, 0, invitationals);
    std::memset(standingsImage, 0, sizeof standingsImage);
    CTourneyAI::getInstance()->scores.Reset();
    careerCompleted = 0;
    cash = kStartingCash;
    trophies.Reset();
    if (gInvManager) gInvManager->resetInventory();
    customizations.reset();
}

int PlayerProfile::resetInfo() {
    // unload would wipe the appearance and the career flag, so both are set aside and put back;
    // the rest of the progress starts afresh.
    const CustomizationsList appearance = customizations;
    const uint8_t career = careerCompleted;
    unload();
    customizations = appearance;
    careerCompleted = career;
    customizationValid = 1;
    profileActive = 1;
    return 1;
}

// --- saving and deleting ------------------------------------------------------------------------

uint32_t PlayerProfile::save() {
    // Returns before anything is touched, so the request's flags stay as they are.
    if (gPlayWithoutSaving) return 0;
    // Makes sure the array exists; if it cannot be made, slots is null and the save fails below.
    EnumerateSaveFiles();
    uint32_t result = 0;
    if (slots) {
        SSaveGameFileDetails* record = new SSaveGameFileDetails;
        buildRecord(*record);
        char newName[SSaveGameFileDetails::kNameSize];
        record->getName(newName);
        // Occupied slots stay sorted by name (byte order), vacant ones last.
        int place = -1;
        for (int i = 0; i < kSaveSlotCount && place < 0; ++i) {
            // Vacant slots come last, so reaching one means every occupied name sorts before the
            // new one.
            if (slots[i].isVacant()) {
                place = i;
                break;
            }
            char slotName[SSaveGameFileDetails::kNameSize];
            slots[i].getName(slotName);
            const int order = std::strcmp(slotName, newName);
            // The player's own slot is overwritten in place.
            if (order == 0) {
                place = i;
            } else if (order > 0) {
                int vacant = i + 1;
                while (vacant < kSaveSlotCount && !slots[vacant].isVacant()) ++vacant;
                if (vacant == kSaveSlotCount) break; // six players already: no room
                // Moves the later names up by one, from the back so that none is overwritten
                // before it is copied. Saving Bob with Ann and Cat in slots 0 and 1: Cat moves to
                // slot 2 and Bob takes slot 1.
                for (int j = vacant; j > i; --j) slots[j] = slots[j - 1];
                place = i;
            }
        }
        // place is still -1 when all slots hold other players; nothing is written then and the
        // result stays 0.
        if (place >= 0) {
            slots[place] = *record;
            result = writeSlots() == 0;
        }
        delete record;
    }
    if (result) {
        showCenterMessage("Game saved.", 2.0f, 0.75f);
    } else {
        // A full array, missing records and a failed write all end here: the profile is no longer
        // active and the request is dropped.
        profileActive = 0;
        bNeedSave = 0;
        // The "saving" notice goes with the failed save.
        gGame->displayMessage(nullptr, 0, eMessageSlotCenter, -1, -1, eTextAlignCenter, false, kWhite,
                              nullptr, 1.0f);
    }
    // Cleared after success and failure alike, so neither leaves a request behind.
    frontEndState[0] = 0;
    saveRequested = 0;
    newGameSave = 0;
    return result;
}

void PlayerProfile::saveNewGame() {
    // Comes first, so the record is built from fresh progress with the chosen name and appearance.
    resetInfo();
    save();
}

uint32_t PlayerProfile::deleteSaveGame(int slot) {
    startLoadThread();
    if (slot < 0 || slot >= kSaveSlotCount) {
        // The thread is already running here, so this way out has to stop it too.
        stopLoadThread();
        return 0;
    }
    if (!slots) EnumerateSaveFiles();
    if (slots) {
        int place = slot;
        // Closes the gap so that occupied slots stay together. Deleting slot 1 of three players:
        // slot 2 moves to 1, the vacant record in slot 3 moves to 2, and the loop stops at slot 3.
        // The list of names is rebuilt by the next EnumerateSaveFiles.
        while (place < kSaveSlotCount - 1 && !bVacantSlots[place]) {
            slots[place] = slots[place + 1];
            ++place;
        }
        slots[place].setName("");
        bVacantSlots[place] = 1;
        writeSlots();
    }
    // writeSlots has already stopped the thread if there were records; this covers the case
    // without them.
    stopLoadThread();
    return 1;
}

// --- names, slots and cash ------------------------------------------------------------------------

int PlayerProfile::PlayerNameExists() {
    // The message does not end the check: an empty name is still compared below.
    if (name.c_str()[0] == 0) showCenterMessage("Please enter a name", -1.0f, 0.5f);
    // Compares with the list from the last EnumerateSaveFiles. Vacant entries hold the word
    // Vacant, so that name counts as taken while a slot is free.
    for (int i = 0; i < kSaveSlotCount; ++i)
        if (__qel_stricmp(name.c_str(), cProfileNames[i]) == 0) return 1;
    return 0;
}

int PlayerProfile::GetFreeSlots() {
    int free = 0;
    // Counts the flags as they stand in memory; the storage is not read.
    for (int i = 0; i < kSaveSlotCount; ++i) free += bVacantSlots[i] != 0;
    return free;
}

float PlayerProfile::AddCash(float amount) {
    cash += amount;
    if (statistics) {
        int32_t& earned = statistics->intStatistics[CStatistics::kMoneyEarned];
        // Added as unsigned, because signed overflow is undefined while unsigned wraps. Negative
        // amounts still work: 500 and -200 give 300.
        earned =
            static_cast<int32_t>(static_cast<uint32_t>(earned) + static_cast<uint32_t>(saturatedInt(amount)));
        int32_t& most = statistics->intStatistics[CStatistics::kMostCashHeld];
        // The fraction is cut, so 1234.9 counts as 1234. The record only ever rises; spending
        // leaves it alone.
        const int32_t held = saturatedInt(cash);
        if (held > most) most = held;
    }
    return cash;
}

float PlayerProfile::addGiftCash(float amount, bool showText) {
    // Goes through AddCash, so a gift counts as money earned too.
    const float total = AddCash(amount);
    if (showText) {
        char text[128];
        std::snprintf(text, sizeof text, "You received a $%0.0f Orvanta gift card!", amount);
        showCenterMessage(text, 5.0f, 0.5f);
    }
    return total;
}

void PlayerProfile::initInventoryStuffAndCrap() {
    gInvManager->resetInventory();
    statistics = gStats;
}

// --- the delayed save ------------------------------------------------------------------------------

void PlayerProfile::SavingCallback() {}

namespace {

// Sends the camera from the main menu back along its "Back to profiles" path,
// and hands the ride to the station's hero as if it had chosen the path itself
// (without leaving the main menu's selection, which the ride's end replaces).
void backToProfiles() {
    CActor* found = gGameBase ? gGameBase->findActorByName("MenuStation_MainMenu0") : nullptr;
    auto* station = static_cast<CMenuActor*>(CEntity::cast(found, CMenuActor::registryEntry.hash));
    if (!station) return;
    const Array<CMenuActor::menupath_t> paths = station->listAllPaths();
    for (const CMenuActor::menupath_t& entry : paths) {
        // An entry without a path or a label is passed over before its label is compared.
        if (!entry.path || !entry.label || __qel_stricmp(entry.label, "Back to profiles") != 0) continue;
        gMainView->setViewMode(eViewModeCinematPathActor);
        gMainView->setCinematCamPathActor(entry.path, 0.0f, 0.0f, 1.0f, false);
        // The hero gets the ride's full length and its target, so its own state agrees with the
        // camera's ride. The camera moves even when the station has no hero.
        if (CMenuHero* hero = station->menuHero) {
            hero->rideTimer = entry.path->getTotalTime();
            hero->currentStation = entry.path->target;
        }
    }
}

} // namespace

void PlayerProfile::PlayWithoutSavingCallback() {
    switch (gInGameDialog->answer) {
    case eUserSelectionYes:
        // Play goes on, and from now on save refuses to run.
        gPlayWithoutSaving = 1;
        break;
    case eUserSelectionNo:
        gPlayWithoutSaving = 0;
        // The black screen takes effect only once it is flushed and a retrace has passed, so both
        // calls come before leaving the game.
        VISetBlack(TRUE);
        VIFlush();
        VIWaitForRetrace();
        OSReturnToDataManager();
    default:
        // In the front end the camera rides back to the profiles; elsewhere
        // nothing happens.
        if (!gGame->isMenuLevel()) break;
        gGoToTourLevelSelection = false;
        backToProfiles();
        gPlayWithoutSaving = 1;
        break;
    }
}

void PlayerProfile::BeginSave(bool newGame, bool quick) {
    newGameSave = newGame;
    bSaveMsgDelay = 1;
    bNeedSave = 1;
    // An ordinary save waits 0.7 seconds, shows the notice, waits half of that, 0.35, and then
    // writes. A new game shortens only the first wait, to 0.1; a quick save shortens both, to 0.1
    // and 0.05.
    fSaveDalayAmount = quick ? 0.1f : 0.7f;
    saveDelayTimer = newGame ? 0.1f : fSaveDalayAmount;
    sNewGameChecked = false;
}

void PlayerProfile::ProcessSaveIO() {
    // The timer test is what ends a finished request: once the save has run the timer is no longer
    // above 0, and later calls return here. The countdown also holds until the screen fade is
    // done.
    if (gPlayWithoutSaving || !bNeedSave || !(saveDelayTimer > 0) || !gGame->screenFadeDone) return;
    if (newGameSave && !saveFilePresent && !sNewGameChecked) {
        // Once a request: a new player needs room for the file.
        sNewGameChecked = true;
        // Runs before the space check, so a player who continues without saving already has an
        // active profile with fresh progress.
        resetInfo();
        const int problem = runNANDCheck(7, 2);
        if (problem != 0) {
            gInGameDialog->enableDialog(4, PlayWithoutSavingCallback, "Save Failed",
                                        getStorageDeviceErrorMessageString(problem, 0), nullptr, nullptr,
                                        true, false, false);
            gInGameDialog->setDialogButtonText(eUserSelectionYes, "Continue Without Saving", 0.7f, false);
            gInGameDialog->setDialogButtonText(eUserSelectionNo, "Return to W~ Menu Data Management Screen",
                                               0.7f, false);
            // The request ends here, and what happens next depends on the answer given to the
            // callback.
            bSaveMsgDelay = 0;
            bNeedSave = 0;
            return;
        }
    }
    // Without a game base there is no measured frame time, so the default step keeps the countdown
    // moving.
    saveDelayTimer -= gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime;
    if (saveDelayTimer > 0) return;
    if (bSaveMsgDelay) {
        // The long duration keeps the notice up until save puts its own message in the same slot
        // or, after a failure, clears it.
        showCenterMessage("Saving in progress. Please do not touch the Power Button or RESET", 999.0f, 0.75f);
        // Starts the second wait, so that frames with the notice can be drawn before the write
        // begins.
        saveDelayTimer = fSaveDalayAmount * 0.5f;
        OSReport("--->Display Message\n");
        bSaveMsgDelay = 0;
        return;
    }
    if (gPlayWithoutSaving) {
        bNeedSave = 0;
        return;
    }
    OSReport("--->I'm going to save now\n");
    startLoadThread();
    if (newGameSave)
        saveNewGame();
    else
        save();
    // Covers the ways through save that never reach writeSlots, such as a full array.
    stopLoadThread();
}
