// The game's script globals: the game-wide functions level scripts call.

#include "game/game_globals.h"

#include "angler/Angler.h"
#include "angler/boat.h"
#include "characters/character.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/windsim.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuHero.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/player_profile.h"
#include "physics/physics.h"
#include "platform/controls.h"
#include "platform/keys.h"
#include "render/mini3d.h"
#include "sdk/os.h"
#include "ui/overlay.h"

#include <cmath>
#include <cstdio>

namespace {

// A standard message: centred at the slot's place (or at x, y for the custom
// slots), boxed, opaque white, in the default font at 0.8.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr float kStandardMessageSize = 0.8f;
// Feet per second to miles per hour.
constexpr float kFeetPerSecondToMph = 0.6818182f;
// The same depth as the default in the prototype of displayGiftCard2, so both script calls place
// the card alike.
constexpr float kGiftCardDepthPercent = 5.0f;

// display, displayDialog and displayWeight all end here, so a change to this style shows in all
// three. Only the text, duration, slot and place differ between them.
void standardMessage(const char* text, float duration, int slot, int x = -1, int y = -1) {
    gGame->displayMessage(text, duration, slot, x, y, eTextAlignCenter, true, kOpaqueWhite, nullptr,
                          kStandardMessageSize);
}

// A script's text, empty for a null string.
const char* text(String& s) {
    // The pointer is the one c_str() gave, not a copy, so it should be used within the call and
    // not kept.
    return s.c_str() ? s.c_str() : "";
}

// Script bools count as true when their integer is above 0.
bool flag(VeskaArgs& args) {
    // Reads one argument, so a call to it counts as a step through the argument list. A negative
    // number is false here, unlike in a plain C++ conversion.
    return args.getInt() > 0;
}

// CEntity::cast does the type test by the class hash; the static_cast only gives the result its
// type. Callers have to test for null before using the angler.
CAngler* heroAngler() {
    return static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
}

// --- debug modes -------------------------------------------------------------------------------

template <EGameDebugMode mode>
void GameGlobals_debugMode_proxy(void*) {
    // The mode is a template argument because these script functions take no parameters. Five rows
    // of the export table share this body, clearDebug among them with the off mode.
    gGame->setDebugMode(mode, true);
}

// --- messages ----------------------------------------------------------------------------------

void GameGlobals_display_proxy(void* block) {
    // Each get call takes the next argument, so the reads must follow the order of the prototype
    // in kGameGlobalExports. They stand in separate statements because C++ does not fix the order
    // in which the arguments of one call are evaluated; written inside the call, duration and slot
    // could be swapped.
    VeskaArgs args(block);
    String& message = args.getString();
    const float duration = args.getFloat();
    const int slot = args.getInt();
    standardMessage(text(message), duration, slot);
}

// The slot has to be read although displayDialog() ignores it: it stands before yDepthPercent, and
// leaving it out would make the depth come from the wrong argument.
void GameGlobals_displayDialog_proxy(void* block) {
    VeskaArgs args(block);
    String& message = args.getString();
    const float duration = args.getFloat();
    const int slot = args.getInt();
    const float yDepthPercent = args.getFloat();
    displayDialog(text(message), duration, slot, yDepthPercent);
}

// Message and species are separate strings with the weight between them, and the reads keep that
// order. The slot is handed over, but displayWeight() picks its own.
void GameGlobals_displayWeight_proxy(void* block) {
    VeskaArgs args(block);
    String& message = args.getString();
    const float weight = args.getFloat();
    String& species = args.getString();
    const float duration = args.getFloat();
    const int slot = args.getInt();
    displayWeight(text(message), weight, text(species), duration, slot);
}

// Takes no arguments; the block is wrapped only to reach the place of the result. The answer is
// always false.
void GameGlobals_checkIfPC_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setBool(args.result(), false);
}

void GameGlobals_setDisplayColor_proxy(void* block) {
    VeskaArgs args(block);
    const int slot = args.getInt();
    const float red = args.getFloat();
    const float green = args.getFloat();
    const float blue = args.getFloat();
    gGame->setMessageColor(slot, red, green, blue);
}

// The alignment arrives as a plain integer and is cast without a range test, so the script has to
// pass one of the ETextAlignX values.
void GameGlobals_setDisplayPosition_proxy(void* block) {
    VeskaArgs args(block);
    const int slot = args.getInt();
    const int x = args.getInt();
    const int y = args.getInt();
    const int alignment = args.getInt();
    gGame->setMessagePosition(slot, x, y, static_cast<ETextAlignX>(alignment));
}

void GameGlobals_setDisplaySize_proxy(void* block) {
    VeskaArgs args(block);
    const int slot = args.getInt();
    // A single read may stand inside the call, since the slot was already taken in the statement
    // before. Two reads there would have no fixed order.
    gGame->setMessageSize(slot, args.getFloat());
}

void GameGlobals_setDisplayBoxed_proxy(void* block) {
    VeskaArgs args(block);
    const int slot = args.getInt();
    gGame->setMessageBoxed(slot, flag(args));
}

void GameGlobals_setDisplayMaxWidth_proxy(void* block) {
    VeskaArgs args(block);
    const int slot = args.getInt();
    gGame->setMessageMaxWidth(slot, args.getFloat());
}

// Has no effect and leaves its argument unread; the function exists for scripts only so that the
// call resolves.
void GameGlobals_veska_awardAchievement_proxy(void*) {}

void GameGlobals_enableHUD_proxy(void* block) {
    VeskaArgs args(block);
    // The meaning turns round here: 0 hides the HUD and any other number shows it. A negative
    // number shows it too, which flag() would have read as false.
    gGameBase->hudHidden = args.getInt() == 0;
}

// --- levels and checkpoints --------------------------------------------------------------------

void GameGlobals_veska_quitLevel_proxy(void*) {
    // These globals form a request and nothing is unloaded here. Emptying the level name and the
    // save id keeps an earlier request from naming what comes next.
    quitLevel = true;
    gLevelToLoad[0] = 0;
    gSaveGameId = -1;
}

void GameGlobals_veska_restartLevel_proxy(void*) {
    // Unlike loadCheckpoint(), which selects a definition by its index and sets the save id to -1,
    // this asks for kCheckpointLoadId and selects no definition.
    restartLevel = true;
    gSaveGameId = CGame::kCheckpointLoadId;
    gCheckpointId = -1;
}

// The prototype also has a descriptionTag, which is not read; it stands last, so skipping it does
// not disturb the other argument.
void GameGlobals_chainToLevel_proxy(void* block) {
    VeskaArgs args(block);
    String& level = args.getString();
    gGame->chainToNextLevel(text(level), 0.0f);
}

void GameGlobals_cancelWalkToOnAllCharacters_proxy(void*) {
    cancelWalkToOnAllCharacters();
}

void GameGlobals_saveCheckpoint_proxy(void*) {
    gGame->saveCheckpoint();
}

// The function comes before the name, as in the prototype. Both are strings, so swapping the two
// reads would compile and store them the wrong way round.
void GameGlobals_defineCheckpoint_proxy(void* block) {
    VeskaArgs args(block);
    String& function = args.getString();
    String& name = args.getString();
    gGame->defineCheckpoint(text(function), text(name));
}

// text() turns a null string into an empty one, so the null test in loadCheckpoint() matters only
// to callers from C++.
void GameGlobals_loadCheckpoint_proxy(void* block) {
    VeskaArgs args(block);
    loadCheckpoint(text(args.getString()));
}

// --- the world ---------------------------------------------------------------------------------

void GameGlobals_addLight_proxy(void* block) {
    VeskaArgs args(block);
    const CVector pos = args.getVector();
    const float radius = args.getFloat();
    const CVector rgb = args.getVector();
    const float intensity = args.getFloat();
    const float duration = args.getFloat();
    const float rampUp = args.getFloat();
    const float rampDown = args.getFloat();
    addLight(pos, radius, rgb, intensity, duration, rampUp, rampDown);
}

void GameGlobals_setGravity_proxy(void* block) {
    VeskaArgs args(block);
    const CVector g = args.getVector();
    // A gravity that is not finite would poison every body.
    if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z)) return;
    if (gPhysics) gPhysics->setGravity(g);
}

void GameGlobals_resetGravity_proxy(void*) {
    // Down is negative y, and 32 is close to the Earth's 32.2 feet per second squared, in keeping
    // with the feet used for speeds here.
    if (gPhysics) gPhysics->setGravity(CVector(0.0f, -32.0f, 0.0f));
}

// Opacity and colours run from 0 to 255, not 0 to 1; fade() ignores the call if one of them is
// outside that range.
void GameGlobals_fade_proxy(void* block) {
    VeskaArgs args(block);
    const float opacity = args.getFloat();
    const float red = args.getFloat();
    const float green = args.getFloat();
    const float blue = args.getFloat();
    const float duration = args.getFloat();
    fade(opacity, red, green, blue, duration);
}

// Only timeScale is read. The prototype's second argument, fadeTime, has no part in the result.
void GameGlobals_slowTime_proxy(void* block) {
    VeskaArgs args(block);
    const float timeScale = args.getFloat();
    // A scale of 0 would stop time for good; one that is not finite, worse.
    if (std::isfinite(timeScale) && timeScale > 0.0f) gGame->slowTime(timeScale);
}

// --- money and items ---------------------------------------------------------------------------

void GameGlobals_addCash_proxy(void* block) {
    VeskaArgs args(block);
    gPlayerProfile->AddCash(args.getFloat());
}

// The second argument is the only difference from addGiftCashNoText.
void GameGlobals_addGiftCash_proxy(void* block) {
    VeskaArgs args(block);
    gPlayerProfile->addGiftCash(args.getFloat(), true);
}

void GameGlobals_addGiftCashNoText_proxy(void* block) {
    VeskaArgs args(block);
    gPlayerProfile->addGiftCash(args.getFloat(), false);
}

void GameGlobals_unlockItem_proxy(void* block) {
    VeskaArgs args(block);
    unlockItem(text(args.getString()));
}

// The name is read before the flag, in statements of their own, so the order of the prototype
// holds.
void GameGlobals_winItem_proxy(void* block) {
    VeskaArgs args(block);
    String& name = args.getString();
    const bool isBoat = flag(args);
    winItem(text(name), isBoat);
}

// --- events ------------------------------------------------------------------------------------

// A script's function reference bound to a game event; a null one leaves the
// event as it was.
template <CEventCommand CGame::*event>
void GameGlobals_setEvent_proxy(void* block) {
    // The event is a template argument, so the four event setters share this body. As a null
    // reference is skipped, a script can replace a handler this way but cannot remove one.
    VeskaArgs args(block);
    if (const uint32_t function = args.getFunction()) (gGame->*event).setFunctionAddress(function);
}

// --- flags of the game and the profile ---------------------------------------------------------

template <bool CGame::*field>
void GameGlobals_setGameFlag_proxy(void* block) {
    // The member is fixed at compile time, so each exported setter is its own function without any
    // lookup. A script value of 0 or below clears the flag.
    VeskaArgs args(block);
    gGame->*field = flag(args);
}

// The result goes back through the argument block, since a proxy itself returns void. The setter
// used must match the return type in the prototype: setInt for int, setBool for bool.
template <int32_t CGame::*field>
void GameGlobals_getGameInt_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setInt(args.result(), gGame->*field);
}

template <bool CGame::*field>
void GameGlobals_getGameFlag_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setBool(args.result(), gGame->*field);
}

// Profile flags are bytes, not bools, so the setter stores exactly 1 or 0, while the getter below
// counts any nonzero byte as set.
template <uint8_t PlayerProfile::*field>
void GameGlobals_setProfileFlag_proxy(void* block) {
    VeskaArgs args(block);
    gPlayerProfile->*field = flag(args) ? 1 : 0;
}

template <uint8_t PlayerProfile::*field>
void GameGlobals_getProfileFlag_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setBool(args.result(), gPlayerProfile->*field != 0);
}

void GameGlobals_enableFishing_proxy(void* block) {
    VeskaArgs args(block);
    enableFishing(flag(args));
}

void GameGlobals_endOrvantaChallenges_proxy(void*) {
    endOrvantaChallenges();
}

// Median first, then deviation: the range is given as a centre and a spread, not as two ends. Both
// are floats, so the compiler would not notice a swap.
void GameGlobals_setWindDirRange_proxy(void* block) {
    VeskaArgs args(block);
    const float median = args.getFloat();
    const float deviation = args.getFloat();
    gWindSim->setDirectionRange(median, deviation);
}

void GameGlobals_setWindSpeedRange_proxy(void* block) {
    VeskaArgs args(block);
    const float median = args.getFloat();
    const float deviation = args.getFloat();
    gWindSim->setSpeedRange(median, deviation);
}

void GameGlobals_setWindInstability_proxy(void* block) {
    VeskaArgs args(block);
    gWindSim->setInstability(args.getFloat());
}

// Despite its name this stores whatever number the script passes; whichTypeOfChallenge reads the
// same field back.
void GameGlobals_resetChallengeType_proxy(void* block) {
    VeskaArgs args(block);
    gGame->challengeType = args.getInt();
}

void GameGlobals_ResetMessages_proxy(void*) {
    gGame->resetMessages();
}

// Has no effect; neither Mode nor level is read.
void GameGlobals_SetGameContext_proxy(void*) {}

// --- the hero angler: each does nothing while the first hero is no angler ---------------------

void GameGlobals_setupGrass_proxy(void* block) {
    // All six arguments are read before the hero is tested, which keeps the reads in one unbroken
    // sequence. min, max and pieceCount are all ints, so their order is the only thing that tells
    // them apart.
    VeskaArgs args(block);
    const int pieceCount = args.getInt();
    String& name = args.getString();
    const int min = args.getInt();
    const int max = args.getInt();
    const bool follow = flag(args);
    const bool collision = flag(args);
    if (CAngler* angler = heroAngler())
        angler->spawnGrass(pieceCount, text(name), min, max, follow, collision);
}

void GameGlobals_startCastingScoreEffect_proxy(void* block) {
    VeskaArgs args(block);
    startCastingScoreEffect(args.getInt());
}

// Works one way only: it sets the flag, and none of the script functions here clears it.
void GameGlobals_disableHumanBoatControls_proxy(void*) {
    if (CAngler* angler = heroAngler()) angler->boatControlsDisabled = true;
}

void GameGlobals_ignorePlayerInput_proxy(void* block) {
    VeskaArgs args(block);
    ignorePlayerInput(flag(args));
}

// The speed is in miles per hour, and 0 while there is no angler or no boat, so a script cannot
// tell a missing boat from one at rest.
void GameGlobals_getBoatSpeed_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setFloat(args.result(), getBoatSpeed());
}

// Sets a flag of its own and requests nothing; the request with its delay comes from
// setNeedToSave.
void GameGlobals_setOkToSave_proxy(void*) {
    gPlayerProfile->okToSave = 1;
}

void GameGlobals_setNeedToSave_proxy(void*) {
    setNeedToSave();
}

void GameGlobals_displayGiftCard_proxy(void*) {
    displayGiftCard2(kGiftCardDepthPercent);
}

void GameGlobals_displayGiftCard2_proxy(void* block) {
    VeskaArgs args(block);
    displayGiftCard2(args.getFloat());
}

// Reports the scheme last chosen through CGame::changeWIIControls(), which sets this flag after
// writing the mappings.
void GameGlobals_usingDefaultController_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setBool(args.result(), gGame->usingDefaultController);
}

void GameGlobals_gotoMainMenuOutDoor_proxy(void*) {
    gotoMainMenuOutDoor();
}

// The proxies that share a body, under their functions' names.
constexpr auto GameGlobals_animation_proxy = GameGlobals_debugMode_proxy<eGameDebugModeAnimations>;
// Each alias is a compile-time pointer to one instance of a template, so the export table can name
// all proxies in the same way.
constexpr auto GameGlobals_goal_proxy = GameGlobals_debugMode_proxy<eGameDebugModeAIGoals>;
constexpr auto GameGlobals_channels_proxy = GameGlobals_debugMode_proxy<eGameDebugModeChannels>;
constexpr auto GameGlobals_team_proxy = GameGlobals_debugMode_proxy<eGameDebugModeTeam>;
constexpr auto GameGlobals_clearDebug_proxy = GameGlobals_debugMode_proxy<eGameDebugModeOff>;
constexpr auto GameGlobals_setBuoyStruckEvent_proxy = GameGlobals_setEvent_proxy<&CGame::buoyStruckEvent>;
constexpr auto GameGlobals_setSpotChallengeEvent_proxy =
    GameGlobals_setEvent_proxy<&CGame::spotChallengeEvent>;
constexpr auto GameGlobals_setSpotCastingEvent_proxy = GameGlobals_setEvent_proxy<&CGame::spotCastingEvent>;
// In spite of the "get" in its name this binds an event like the three before it; the script
// passes a function and receives nothing back.
constexpr auto GameGlobals_getCastingDataEvent_proxy = GameGlobals_setEvent_proxy<&CGame::castingDataEvent>;
constexpr auto GameGlobals_enableFishingIndicators_proxy =
    GameGlobals_setGameFlag_proxy<&CGame::showFishingIndicators>;
// Stores its argument rather than just marking the end: finishCountDown(false) clears the flag
// again.
constexpr auto GameGlobals_finishCountDown_proxy = GameGlobals_setGameFlag_proxy<&CGame::countDownFinished>;
constexpr auto GameGlobals_whichTypeOfChallenge_proxy = GameGlobals_getGameInt_proxy<&CGame::challengeType>;
constexpr auto GameGlobals_whichGoalOfChallenge_proxy = GameGlobals_getGameInt_proxy<&CGame::goalType>;
// The flag does more than record the state: displayWeight() also uses it to choose the slot of its
// message.
constexpr auto GameGlobals_challengeStarted_proxy =
    GameGlobals_setGameFlag_proxy<&CGame::challengeHasStarted>;
constexpr auto GameGlobals_setCastingChallengeOver_proxy =
    GameGlobals_setGameFlag_proxy<&CGame::castingChallengeOver>;
constexpr auto GameGlobals_setTournamentOver_proxy = GameGlobals_setGameFlag_proxy<&CGame::tournamentOver>;
// The distance, the perfect cast flag and the casting times are read only through these functions;
// no script function in the table sets them.
constexpr auto GameGlobals_castingDistance_proxy = GameGlobals_getGameInt_proxy<&CGame::castingDistanceValue>;
constexpr auto GameGlobals_perfectCast_proxy = GameGlobals_getGameFlag_proxy<&CGame::perfectCastValue>;
constexpr auto GameGlobals_castingTimes_proxy = GameGlobals_getGameInt_proxy<&CGame::castingTimesValue>;
constexpr auto GameGlobals_setTutorialFinished_proxy =
    GameGlobals_setProfileFlag_proxy<&PlayerProfile::tutorialFinished>;
constexpr auto GameGlobals_tutorialFinished_proxy =
    GameGlobals_getProfileFlag_proxy<&PlayerProfile::tutorialFinished>;
constexpr auto GameGlobals_setBoatGarageTutorialFinished_proxy =
    GameGlobals_setProfileFlag_proxy<&PlayerProfile::garageTutorialFinished>;
constexpr auto GameGlobals_getBoatGarageTutorialFinished_proxy =
    GameGlobals_getProfileFlag_proxy<&PlayerProfile::garageTutorialFinished>;
// Separate from fishingAllowed, which enableFishing() sets; changing one leaves the other as it
// is.
constexpr auto GameGlobals_setCastingAllowed_proxy = GameGlobals_setGameFlag_proxy<&CGame::castingAllowed>;
constexpr auto GameGlobals_setProcessingTutorial_proxy =
    GameGlobals_setGameFlag_proxy<&CGame::processingTutorial>;

} // namespace

// --- the free functions behind the table --------------------------------------------------------

void displayDialog(const char* message, float duration, int, float yDepthPercent) {
    // Dialogue counts as subtitles, so with subtitles off the call shows nothing at all.
    if (!gShowSubtitles) return;
    // The depth is a percentage of a height of 480, whatever the window: the script default of 15
    // gives y = 72. The unnamed slot parameter is ignored in favour of the custom slot.
    standardMessage(message, duration, eMessageSlotCustom, -1,
                    static_cast<int>(480.0f * yDepthPercent / 100.0f));
}

void displayWeight(const char* message, float weight, const char* species, float duration, int) {
    char line[256];
    // A message "You caught a", a weight of 3.5 and a species "bass" give "You caught a 3.5 pound
    // bass." Longer text is cut to 255 characters and still ends in a zero.
    std::snprintf(line, sizeof line, "%s %.1f pound %s.", message ? message : "", weight,
                  species ? species : "");
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // During a challenge the message moves to the bottom centre; otherwise it goes to the custom
    // slot, a tenth of the window height down, which is 48 for a height of 480.
    const int slot = gGame->challengeHasStarted ? eMessageSlotBottomCenter : eMessageSlotCustom;
    standardMessage(line, duration, slot, -1, static_cast<int>(0.1f * (y2 - y1)));
}

void cancelWalkToOnAllCharacters() {
    for (CActor* a = gGameBase->actorListHead; a; a = a->nextActor) {
        // The list holds every kind of actor, so those that are not characters are skipped by
        // class hash before the character call is made.
        auto* character = static_cast<CCharacter*>(CEntity::cast(a, CCharacter::registryEntry.hash));
        if (!character) continue;
        // An order with nothing filled in is what cancels the walk. It is built anew for each
        // character, so nothing one call changes in it can reach the next.
        SScriptWalkInfo order;
        character->queueScriptWalkInfo(order, true);
    }
}

// Turns a name into a request to restart at a defined checkpoint; nothing is loaded here. A name
// that matches no definition leaves all the globals as they were.
void loadCheckpoint(const char* name) {
    if (!gGame || !name) return;
    for (int i = 0; i < CGame::kMaxCheckpointDefinitions; ++i) {
        // The comparison ignores case, and the first match wins, so a second definition with the
        // same name would never be reached.
        if (__qel_stricmp(gGame->checkpointDefinitions[i].name, name) != 0) continue;
        // The index selects the definition, and -1 in the save id replaces a kCheckpointLoadId
        // that a plain restart may have left. The restart flag is raised only once a match is
        // found.
        gCheckpointId = i;
        gSaveGameId = -1;
        restartLevel = true;
        OSReport("Level request: %s (checkpoint %s)\n", gGame->checkpointDefinitions[i].level,
                 gGame->checkpointDefinitions[i].name);
        return;
    }
}

// Unlocks an item in the shop without giving it to the player; winItem() is the one that also
// raises the quantity.
void unlockItem(const char* name) {
    if (!gInvManager || !name) return;
    CInventorySystem* shop = gInvManager->getSystem("Shop");
    if (!shop) return;
    // The search does not stop at a match: an item listed under the same name in several
    // inventories, or twice in one, is unlocked everywhere. Items without a name are passed over.
    for (int i = 0; i < shop->getInventoryCount(); ++i) {
        CInventory* inventory = shop->getInventory(i);
        for (int item = 0; item < inventory->getItemCount(); ++item) {
            const char* itemName = inventory->getItemName(item);
            if (itemName && __qel_stricmp(itemName, name) == 0) inventory->unlockItem(item);
        }
    }
}

void winItem(const char* name, bool isBoat) {
    // Boats and tackle live in different systems, so isBoat decides where the name is looked up. A
    // boat won without the flag would be searched for in the tackle box and not in the garage.
    CInventorySystem* system = gInvManager->getSystem(isBoat ? "Garage" : "Tackle Box");
    if (!system || !name) return;
    for (int i = 0; i < system->getInventoryCount(); ++i) {
        CInventory* inventory = system->getInventory(i);
        const int item = inventory->getItemIndex(name);
        // A negative index means that this inventory does not hold the item, and the search goes
        // on with the next.
        if (item < 0) continue;
        // Here each inventory yields one index, and the loop does not stop after it, so an item
        // found in two inventories is unlocked and counted in both.
        inventory->unlockItem(item);
        inventory->addItemQuantity(item, 1);
    }
}

void enableFishing(bool on) {
    OSReport("----->I'm I allowed to fish %d?\n", on ? 1 : 0);
    gGame->fishingAllowed = on;
}

// Marks the career as completed in the profile and raises two requests together, one for the main
// menu and one for the credits. No level is chained from here.
void endOrvantaChallenges() {
    gPlayerProfile->careerCompleted = 1;
    g_go_straight_to_mainmenu = true;
    g_go_straight_to_credits = true;
}

float getBoatSpeed() {
    CAngler* angler = heroAngler();
    // The boat is tested as well as the angler, since an angler can be without one. A GetSpeed()
    // of 44 feet per second becomes 30 miles per hour.
    return angler && angler->boat ? angler->boat->GetSpeed() * kFeetPerSecondToMph : 0.0f;
}

void startCastingScoreEffect(int points) {
    if (CAngler* angler = heroAngler()) angler->playCastingScoreFx(points);
}

// Input has two sources to close, the logical controls of the local player and the keyboard. The
// same call with false opens both again.
void ignorePlayerInput(bool on) {
    if (SControlInstance* controls = gGame->getLocalPlayerLogicalControls()) controls->locked = on;
    if (gKey) gKey->disabled = on;
}

void setNeedToSave() {
    // The timer is set to 0.5 again on each call, so repeated requests restart the delay instead
    // of adding up.
    gPlayerProfile->saveDelayTimer = 0.5f;
    gPlayerProfile->saveRequested = 1;
}

// The shown flag belongs to the angler, so without one the overlay is not touched either. The
// depth is set first, so the card has its place before it is marked as shown.
void displayGiftCard2(float yDepthPercent) {
    CAngler* angler = heroAngler();
    if (!angler) return;
    gOverlay->root.giftCard.setYDepthPercent(yDepthPercent);
    angler->giftCardShown = true;
}

void gotoMainMenuOutDoor() {
    // The finished tournament is cleared and both menu flags are raised before the level is
    // chained, so the whole state is ready when the request is made.
    gGame->tournamentOver = false;
    gGoToTourLevelSelection = true;
    g_go_straight_to_mainmenu = true;
    gGame->chainToNextLevel("MAINMENU_OUTDOOR.lvl", 0.0f);
}

// --- the exports ------------------------------------------------------------------------------------

void GameGlobals::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    // The names have to be spelled out as strings, but the values come from the enumerators, so
    // renumbering the slots in C++ reaches the scripts without a change here. A new slot needs a
    // row of its own.
    static const struct {
        const char* name;
        int value;
    } kSlots[] = {
        {"eMessageSlotCenter", eMessageSlotCenter},
        {"eMessageSlotTopLeft", eMessageSlotTopLeft},
        {"eMessageSlotTopCenter", eMessageSlotTopCenter},
        {"eMessageSlotTopRight", eMessageSlotTopRight},
        {"eMessageSlotBottomLeft", eMessageSlotBottomLeft},
        {"eMessageSlotBottomCenter", eMessageSlotBottomCenter},
        {"eMessageSlotBottomRight", eMessageSlotBottomRight},
        {"eMessageSlotCustom", eMessageSlotCustom},
        {"eMessageSlotCustom2", eMessageSlotCustom2},
        {"eMessageSlotCustom3", eMessageSlotCustom3},
        {"eMessageSlotDebug", eMessageSlotDebug},
        {"eMessageSlotCount", eMessageSlotCount},
    };
    // The enum is registered first, because the values that follow are added to it by its name.
    VM::exportEnum("EMessageSlot");
    for (const auto& s : kSlots) VM::exportEnumValue("EMessageSlot", s.name, s.value);

    // The prototype string tells the script side the name, the types and the defaults; the proxy
    // receives only a block of arguments.
    for (int i = 0; i < kGameGlobalExportCount; ++i)
        VM::exportNativeFunction(nullptr, kGameGlobalExports[i].prototype, kGameGlobalExports[i].proxy);
}

// Each prototype is a contract with its proxy: the proxy must read the same types in the same
// order, and no compiler checks it. The proxies do not ask how many arguments were given, so they
// rely on the defaults written here: display("Hi") has to arrive with a duration of -1 and slot 0.
// When adding a parameter, change the string and the reads together.
const SGameGlobalExport kGameGlobalExports[] = {
    {"void animation()", GameGlobals_animation_proxy},
    {"void goal()", GameGlobals_goal_proxy},
    {"void channels()", GameGlobals_channels_proxy},
    {"void team()", GameGlobals_team_proxy},
    {"void clearDebug()", GameGlobals_clearDebug_proxy},
    {"void display(string text, float duration = -1.0, int slot = 0)", GameGlobals_display_proxy},
    {"void displayDialog(string text, float duration = -1.0, int slot = 7, float yDepthPercent = 15.0)",
     GameGlobals_displayDialog_proxy},
    {"void displayWeight(string text, float weight, string species, float duration = -1.0, int slot = 0)",
     GameGlobals_displayWeight_proxy},
    {"bool checkIfPC()", GameGlobals_checkIfPC_proxy},
    {"void setDisplayColor(int slot, float red, float green, float blue)", GameGlobals_setDisplayColor_proxy},
    {"void setDisplayPosition(int slot, int xPosition, int yPosition, ETextAlignX alignment)",
     GameGlobals_setDisplayPosition_proxy},
    {"void setDisplaySize(int slot, float size)", GameGlobals_setDisplaySize_proxy},
    {"void setDisplayBoxed(int slot, bool boxed = true)", GameGlobals_setDisplayBoxed_proxy},
    {"void setDisplayMaxWidth(int slot, float maxWidth = -1.0)", GameGlobals_setDisplayMaxWidth_proxy},
    {"void awardAchievement(int achievementId)", GameGlobals_veska_awardAchievement_proxy},
    {"void enableHUD(int flag)", GameGlobals_enableHUD_proxy},
    {"void quitLevel()", GameGlobals_veska_quitLevel_proxy},
    {"void restartLevel()", GameGlobals_veska_restartLevel_proxy},
    {"void chainToLevel(String levelName, String descriptionTag = \"description\")",
     GameGlobals_chainToLevel_proxy},
    {"void cancelWalkToOnAllCharacters()", GameGlobals_cancelWalkToOnAllCharacters_proxy},
    {"void saveCheckpoint()", GameGlobals_saveCheckpoint_proxy},
    {"void defineCheckpoint(string functionName, string checkpointName)", GameGlobals_defineCheckpoint_proxy},
    {"void loadCheckpoint(string checkpointName)", GameGlobals_loadCheckpoint_proxy},
    {"void addLight(vector pos, float radius, vector rgb, float intensity, float duration, float rampUp = "
     "0.0, "
     "float rampDown = 0.0)",
     GameGlobals_addLight_proxy},
    {"void setGravity(vector v)", GameGlobals_setGravity_proxy},
    {"void resetGravity()", GameGlobals_resetGravity_proxy},
    {"void fade(float opacity, float r, float g, float b, float duration)", GameGlobals_fade_proxy},
    {"void slowTime(float timeScale, float fadeTime)", GameGlobals_slowTime_proxy},
    {"void addCash(float amount)", GameGlobals_addCash_proxy},
    {"void addGiftCash(float amount)", GameGlobals_addGiftCash_proxy},
    {"void addGiftCashNoText(float amount)", GameGlobals_addGiftCashNoText_proxy},
    {"void unlockItem(string name)", GameGlobals_unlockItem_proxy},
    {"void winItem(string name, bool isBoat = false)", GameGlobals_winItem_proxy},
    {"void setBuoyStruckEvent((void(@CBuoy)) eventFunction)", GameGlobals_setBuoyStruckEvent_proxy},
    {"void setSpotChallengeEvent((void()) eventFunction)", GameGlobals_setSpotChallengeEvent_proxy},
    {"void setSpotCastingEvent((void()) eventFunction)", GameGlobals_setSpotCastingEvent_proxy},
    {"void getCastingDataEvent((void()) eventFunction)", GameGlobals_getCastingDataEvent_proxy},
    {"void enableFishingIndicators(bool bEnable)", GameGlobals_enableFishingIndicators_proxy},
    {"void finishCountDown(bool bCountDown)", GameGlobals_finishCountDown_proxy},
    {"void enableFishing(bool bEnable)", GameGlobals_enableFishing_proxy},
    {"void endOrvantaChallenges()", GameGlobals_endOrvantaChallenges_proxy},
    {"void setWindDirRange(float median, float deviation)", GameGlobals_setWindDirRange_proxy},
    {"void setWindSpeedRange(float median, float deviation)", GameGlobals_setWindSpeedRange_proxy},
    {"void setWindInstability(float instability)", GameGlobals_setWindInstability_proxy},
    {"void resetChallengeType(int num)", GameGlobals_resetChallengeType_proxy},
    {"int whichTypeOfChallenge()", GameGlobals_whichTypeOfChallenge_proxy},
    {"int whichGoalOfChallenge()", GameGlobals_whichGoalOfChallenge_proxy},
    {"void challengeStarted(bool bEnable)", GameGlobals_challengeStarted_proxy},
    {"void setCastingChallengeOver(bool bEnable)", GameGlobals_setCastingChallengeOver_proxy},
    {"void setTournamentOver(bool bEnable)", GameGlobals_setTournamentOver_proxy},
    {"int castingDistance()", GameGlobals_castingDistance_proxy},
    {"bool perfectCast()", GameGlobals_perfectCast_proxy},
    {"int castingTimes()", GameGlobals_castingTimes_proxy},
    {"void setTutorialFinished(bool bEnable)", GameGlobals_setTutorialFinished_proxy},
    {"bool tutorialFinished()", GameGlobals_tutorialFinished_proxy},
    {"void setBoatGarageTutorialFinished(bool bEnable)", GameGlobals_setBoatGarageTutorialFinished_proxy},
    {"bool getBoatGarageTutorialFinished()", GameGlobals_getBoatGarageTutorialFinished_proxy},
    {"void setCastingAllowed(bool bEnable)", GameGlobals_setCastingAllowed_proxy},
    {"void ResetMessages()", GameGlobals_ResetMessages_proxy},
    {"void SetGameContext(int Mode, int level)", GameGlobals_SetGameContext_proxy},
    {"void setupGrass(int pieceCount, string name, int min, int max, bool follow, bool collision)",
     GameGlobals_setupGrass_proxy},
    {"void startCastingScoreEffect(int nPoints)", GameGlobals_startCastingScoreEffect_proxy},
    {"void disableHumanBoatControls()", GameGlobals_disableHumanBoatControls_proxy},
    {"void ignorePlayerInput(bool bFlag)", GameGlobals_ignorePlayerInput_proxy},
    {"float getBoatSpeed()", GameGlobals_getBoatSpeed_proxy},
    {"void setProcessingTutorial(bool bEnable)", GameGlobals_setProcessingTutorial_proxy},
    {"void setOkToSave()", GameGlobals_setOkToSave_proxy},
    {"void setNeedToSave()", GameGlobals_setNeedToSave_proxy},
    {"void displayGiftCard()", GameGlobals_displayGiftCard_proxy},
    {"void displayGiftCard2(float fYDepthPercent = 5.0)", GameGlobals_displayGiftCard2_proxy},
    {"bool usingDefaultController()", GameGlobals_usingDefaultController_proxy},
    {"void gotoMainMenuOutDoor()", GameGlobals_gotoMainMenuOutDoor_proxy},
};
// Worked out from the table itself, so a new row is exported without touching a count. It has to
// stand after the table, where the size of the array is known.
const int kGameGlobalExportCount = sizeof kGameGlobalExports / sizeof kGameGlobalExports[0];
