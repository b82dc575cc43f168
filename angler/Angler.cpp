// The angler: its class record, the state machine and the per-frame steps.

#include "angler/Angler.h"

#include <cstdio>
#include <cstring>

#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "characters/npc_ai_controller.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/grass.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "particles/particle_fx.h"
#include "platform/keys.h"
#include "render/bitfont.h"
#include "sdk/os.h"
#include "sound/st_sound_engine.h"
#include "ui/overlay.h"
#include "world/portal.h"

namespace {

// Runs an angler, player or computer-controlled, through a catch: driving, trolling, aiming,
// casting, reeling, fighting and claiming. Each change of state goes through setState, which
// undoes the old state in leaveState and prepares the new one in enterState. The control methods
// and process then act on the current state every frame and ask for further changes. Setup must
// succeed first, since it loads the model, animations, sounds and prize lure that the states use.
// The rod, the boat and the hooked fish are shared by the states, and the code checks for their
// absence.
void* createAngler() {
    return new CAngler;
}

constexpr float kTwoPi = 6.2831855f;
// At 0.15 radians a frame the lure takes 42 frames for a turn, since 42 steps make 6.30, just over
// two pi.
constexpr float kPrizeLureSpinPerFrame = 0.15f;
// Each frame closes 16 percent of the remaining gap, so about half of it is left after four frames
// (0.84 to the fourth is 0.498).
constexpr float kSteerFollow = 0.16f;
constexpr float kWeedPatchHeight = 10.0f;
constexpr float kMessageSeconds = 2.0f;
constexpr float kMessageScale = 0.5f;
constexpr unsigned int kWhite = 0xFFFFFFFFu;
constexpr const char* kFightMusic = "ph_an_attk_an";

// The camera mode of each cast style: overhand, underhand, sideways.
constexpr int kCastStyleViewMode[3] = {11, 12, 13};
constexpr int kStandardViewMode = 2;

bool isFishingState(CAngler::EAnglerState s) {
    // Relies on the order of the enum: a state inserted between trolling and fighting counts as a
    // fishing state here and turns the spawners off when left for roaming or driving.
    return s >= CAngler::eAnglerTrolling && s <= CAngler::eAnglerFighting;
}

bool inGameMode(int mode) {
    return gGame && gGame->getGameMode() == mode;
}

bool inMenuLevel() {
    return gGame && gGame->isMenuLevel();
}

const char* levelName() {
    // Gives an empty name without a game base, so callers can compare the result without a null
    // check.
    return gGameBase ? gGameBase->levelName : "";
}

void setViewMode(int mode) {
    if (gMainView) gMainView->setViewMode(mode);
}

} // namespace

int CAngler::fileVersion = 1;
CEntityClassType CAngler::registryEntry("CAngler", createAngler, &CAngler::fileVersion, 1,
                                        &CHuman::registryEntry, sizeof(CAngler));

const CAngler::SNPCLooks CAngler::kNPCLooks[kNPCTypes] = {
    {"female_01.sbs", "female_01.dfm", "female_01.cit"}, {"female_02.sbs", "female_02.dfm", "female_02.cit"},
    {"female_03.sbs", "female_03.dfm", "female_03.cit"}, {"male_01.sbs", "male_01.dfm", "male_01.cit"},
    {"male_02.sbs", "male_02.dfm", "male_02.cit"},       {"male_03.sbs", "female_03.dfm", "male_03.cit"},
    {"male_04.sbs", "male_04.dfm", "male_04.cit"},       {"male_05.sbs", "male_05.dfm", "male_05.cit"},
};

// The order matters: setup hands the list over as it stands, and onEnabled asks for
// "angler_waiting" by its index, 2. An entry inserted before it would change the menu pose.
const char* const CAngler::kAnimationNames[kAnimationCount] = {
    "NULL",
    "angler_idle",
    "angler_waiting",
    "a_spinning_sweep",
    "a_trigger_sweep",
    "a_fighting_blend",
    "STAND_RIGHT_BACKCAST_SINGLE_ROD",
    "STAND_RIGHT_FOREWARD_SINGLE_ROD",
    "STAND_RIGHT_EXIT_SINGLE_ROD",
    "STAND_BACKCAST_SIDE_ROD",
    "STAND_FORWARD_SIDE_ROD",
    "STAND_EXIT_SIDE_ROD",
    "STAND_BACKWARDS_UNDERHAND_CAST",
    "STAND_FORWARDS_UNDERHAND_CAST",
    "STAND_EXIT_UNDERHAND_CAST",
    "CLAIM",
    "CLAIM_TWOHANDS",
    "CLAIM_LRG_CATCH",
    "DRIVE_BOAT_LEFT",
    "DRIVE_BOAT_NEUTRAL",
    "DRIVE_BOAT_RIGHT",
};

const int CAngler::kKeyboardKeys[kKeyboardKeyCount] = {30, 31, 32, 17, 19, 57, 16, 18};

// Cue i is cached into sounds[1 + i] by setup, so these fill slots 1 to 11.
const char* const CAngler::kDialogCues[kDialogCueCount] = {
    "dialog_235", "dialog_236", "dialog_237", "dialog_238", "dialog_239", "dialog_240",
    "dialog_241", "dialog_242", "dialog_243", "dialog_244", "dialog_245",
};

bool CAngler::_keyboardDebounced = false;

CAngler::CAngler() {
    for (int32_t& entry : navAnimations) entry = -1;
    for (int32_t& entry : standAnimations) entry = -1;
    modelInstance.setModelName("Angler_cau_m.dfm");
    charInfoFilename = "Angler_cau_m.cit";
}

CAngler::~CAngler() {
    // The patches were created by spawnGrass and belong to this angler, so they are taken off the
    // game base's lists and deleted with him.
    removeWeedPatches();
    if (isHero()) derefMagicPrizes();
    // The game's record of the player's angler goes with it.
    if (gPlayerAngler == this) gPlayerAngler = nullptr;
    // Cleared before the delete, so that the base destructors, which run afterwards, do not find a
    // pointer to a deleted controller.
    if (aiController == npcAiController) aiController = nullptr;
    delete npcAiController;
}

void CAngler::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initProperties();
    VeskaVirtualMachine::exportClass("CAngler", "CHuman", -1);
}

void CAngler::initProperties() {
    CEntityClassType& t = registryEntry;
    using P = CEntityProperty;
    t.add(P::eDataTypeDFMInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CAngler, modelInstance),
          true, sizeof(CustomizedDeformableModelInstance));
    t.add(P::eDataTypeCString, "Softbody path", "softBodyFilename",
          ENTITY_MEMBER_OFFSET(CAngler, softBodyFilename), true, sizeof(softBodyFilename));
    t.add(P::eDataTypeEventCommand, "DPad pressed event", "onDPadPressedEvent",
          ENTITY_MEMBER_OFFSET(CAngler, onDPadPressedEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeEventCommand, "On Claim Event", "claimEvent", ENTITY_MEMBER_OFFSET(CAngler, claimEvent),
          true, sizeof(CEventCommand));
    t.add(P::eDataTypeInt, "Which type of NPC are we?", "npcType", ENTITY_MEMBER_OFFSET(CAngler, npcType),
          true, 4);
}

// Replaces the soft body, model and character info together from one row of the table. An npcType
// outside the table leaves all three as they are, and the result is true either way.
bool CAngler::getNPCModel() {
    if (npcType >= 0 && npcType < kNPCTypes) {
        const SNPCLooks& looks = kNPCLooks[npcType];
        std::snprintf(softBodyFilename, sizeof(softBodyFilename), "%s", looks.softBody);
        modelInstance.setModelName(looks.model);
        charInfoFilename = looks.characterInfo;
    }
    return true;
}

// Tests for the first slot of the hero list. This is a separate question from isPlayerAngler, and
// setup asks both, so one cannot simply replace the other.
bool CAngler::isHero() const {
    return gHeroList[0] == this;
}

CFishingRod* CAngler::GetFishingRod() {
    // The first carried object is looked up until it proves to be a rod, and the pointer is then
    // kept. Callers must expect null while no rod has been found.
    if (!rod)
        rod = static_cast<CFishingRod*>(CEntity::cast(carriedObject(0), CFishingRod::registryEntry.hash));
    return rod;
}

float CAngler::getFightingFishStaminaPercent() const {
    return hookedFish ? hookedFish->getStaminaPercent() : 0.0f;
}

void CAngler::showMessage(const char* text) {
    showMessageIn(eMessageSlotTopCenter, kMessageSeconds, text);
}

void CAngler::showMessageIn(int slot, float duration, const char* text) {
    if (gGame)
        gGame->displayMessage(text, duration, slot, -1, -1, eTextAlignCenter, false, kWhite, nullptr,
                              kMessageScale);
}

void CAngler::setState(EAnglerState s) {
    // Without a rod an angler on foot or driving cannot start fishing: the request is dropped and
    // his state stays as it was. Callers get no result, so they have to look at state to know.
    if ((s == eAnglerTrolling || s == eAnglerAiming) &&
        (state == eAnglerRoaming || state == eAnglerDriving) && !GetFishingRod())
        return;
    // Must come before state is overwritten, because leaveState chooses its clean-up by the state
    // still stored there.
    leaveState();
    // Entering the current state again makes previousState equal to state, so enterState then no
    // longer sees the state he originally came from.
    previousState = state;
    state = s;
    // The event log traces the player's way through a catch; entering the
    // state he is in (the claim's hand-back to trolling) is no change.
    if (isHero() && state != previousState)
        OSReport("Angler state %s -> %s\n", getStateName(previousState), getStateName(state));
    // Entering may change the state again (reeling into the shallows goes
    // back to aiming at once): nothing here touches the state afterwards.
    enterState();
}

const char* CAngler::getStateName(EAnglerState s) {
    switch (s) {
    case eAnglerRoaming:
        return "roaming";
    case eAnglerDriving:
        return "driving";
    case eAnglerTrolling:
        return "trolling";
    case eAnglerAiming:
        return "aiming";
    case eAnglerCasting:
        return "casting";
    case eAnglerReeling:
        return "reeling";
    case eAnglerFighting:
        return "fighting";
    case eAnglerClaiming:
        return "claiming";
    case eAnglerSnagged:
        return "snagged";
    }
    return "unknown";
}

void CAngler::backToAiming() {
    // Aboard a boat the ready state is trolling, which restores the seat's turn; without one it is
    // aiming.
    setState(boat ? eAnglerTrolling : eAnglerAiming);
}

// The common start of trolling and aiming. It clears whatever the last cast left behind: the rod,
// the cast mode, the cast timer and the remembered pitch. The caller picks the camera, since that
// depends on the cast style.
void CAngler::startAiming(int cameraMode) {
    setLookAt(1.0f, 0.0f, 0.0f);
    setViewMode(cameraMode);
    holsterWeapon(false);
    if (CFishingRod* r = GetFishingRod()) r->Reset();
    SetCastMode(0);
    selectAnimationByName("angler_idle");
    resetReelChannel();
    castTimer = 0.0f;
    previousRodPitch = 0.0f;
}

void CAngler::enterState() {
    // A style outside 0 to 2 falls back to the overhand camera, so the table is not read out of
    // bounds.
    const int styleMode = kCastStyleViewMode[castStyle >= 0 && castStyle <= 2 ? castStyle : 0];
    // Despite the name this includes driving. It limits the spawner search to the start of
    // fishing, so returning to the ready state after a cast does not repeat it.
    const bool fromFoot = previousState == eAnglerRoaming || previousState == eAnglerDriving;
    switch (state) {
    case eAnglerRoaming:
    case eAnglerDriving:
        if (state == eAnglerDriving) seatTurn = 0.0f;
        setViewMode(kStandardViewMode);
        holsterWeapon(true);
        if (isFishingState(previousState)) disableSpawners();
        break;
    case eAnglerTrolling:
        startAiming(styleMode);
        if (fromFoot) {
            enableSpawners();
            // The patches are moved to where he starts fishing, taking his x and z but a fixed
            // height. They are not moved again on a return from a cast.
            const CVector at(pos.get().x, kWeedPatchHeight, pos.get().z);
            const CEulerAngles level(0.0f, 0.0f, 0.0f);
            for (CGrass* patch : weedPatches) {
                patch->setPosEulerAngles(&at, &level);
                patch->changePos();
            }
        }
        // Restores the turn that leaveState saved, so he faces the same way after a cast: leaving
        // trolling at 0.5 and coming back gives 0.5 again. Leaving the driving state zeroes the
        // saved value, so the first trolling after it starts straight ahead.
        seatTurn = savedSeatTurn;
        if (boat) boat->setFishingSeatTurn(seatTurn);
        break;
    case eAnglerAiming:
        startAiming(styleMode);
        if (fromFoot) enableSpawners();
        resetReelChannel();
        selectAnimationByName("angler_idle");
        break;
    case eAnglerCasting:
        badCast = false;
        setLookAt(1.0f, 0.0f, 0.0f);
        SetCastMode(0);
        castTimer = 0.0f;
        castBlendWeight = 0.0f;
        // Primed with the rod position (0 to 1) while the gesture compares the
        // negated pitch: the first frame can only see a push forward, which
        // the ready mode ignores, so no backswing starts on it.
        previousRodPitch = getRodPosition();
        if (boat) boat->stopBoat();
        break;
    case eAnglerReeling: {
        CFishingRod* r = GetFishingRod();
        // With no fish on, a lure that landed in the shallows ends the reeling before it starts.
        // The nested setState has already entered another state, so this must return at once, or
        // the reeling pose would be laid over it.
        if (!hookedFish && r && r->getCastingGame().isLureInShallows()) {
            backToAiming();
            if (CFishingRod* again = GetFishingRod()) again->Reset();
            showMessage("You cast into the shallows.");
            return;
        }
        setLookAt(1.0f, 0.0f, 0.0f);
        if (isPlayerAngler()) selectAnimationByName("a_fighting_blend");
        // In the casting game there is nothing to reel in; processPlayerControls counts these 1.5
        // seconds down and then returns him to aiming.
        if (isHero() && gGame && gGame->getGameMode() == eGameModeCasting) challengeReelTimer = 1.5f;
        break;
    }
    case eAnglerFighting:
        setLookAt(1.0f, 0.0f, 0.0f);
        hookRiseWindow = 1.0f;
        hookRiseAmount = 0.0f;
        // The starting level for measuring the rise of the rod. Mouse movement counts at a
        // sixtieth, so a moveY of 30 adds 0.5 to the rod's pitch control.
        hookRiseLast = getRodPitchControl() + static_cast<float>(gMouse.moveY) / 60.0f;
        if (gSound) {
            // The name is copied before the music changes, so that leaveState can put the old
            // track back after the fight.
            std::snprintf(savedMusic, sizeof(savedMusic), "%s", gSound->getMusic());
            gSound->setMusic(kFightMusic);
        }
        resetGuardTimer = 1.0f;
        break;
    case eAnglerClaiming:
        // The state is eAnglerClaiming even so; just the set-up below is skipped.
        if (!boat) break; // claiming happens aboard only
        selectAnimationByName(hookedFish ? hookedFish->getClaimAnimation() : "CLAIM");
        resetReelChannel();
        seatTurn = 0.0f;
        boat->setFishingSeatTurn(0.0f);
        boat->setClaiming(this);
        if (isHero())
            if (CFishingRod* r = GetFishingRod()) r->Reset();
        break;
    case eAnglerSnagged:
        break;
    }
}

void CAngler::leaveState() {
    switch (state) {
    case eAnglerDriving:
        // Zeroing the saved turn as well keeps a turn from an earlier stretch of trolling from
        // coming back after a drive.
        savedSeatTurn = seatTurn = 0.0f;
        setLookAt(1.0f, 0.0f, 0.0f);
        break;
    case eAnglerTrolling:
        savedSeatTurn = seatTurn;
        break;
    case eAnglerCasting:
        SetCastMode(0);
        break;
    case eAnglerReeling:
        if (inGameMode(eGameModeCasting)) killCastingScoreFx();
        break;
    case eAnglerFighting:
        // The saved name also serves as the mark that a track is waiting to be restored, so it is
        // emptied once used.
        if (savedMusic[0] && gSound) {
            gSound->setMusic(savedMusic);
            savedMusic[0] = 0;
            resetGuardTimer = 0.0f;
        }
        break;
    case eAnglerClaiming:
        // -1 stands for no effect, and it is set again below so that a later claim does not kill
        // an old handle.
        if (claimEffect != -1 && gFx) gFx->killEffect(claimEffect);
        claimEffect = -1;
        if (isHero() && prizeLure) prizeLure->setVisible(false);
        break;
    default:
        break;
    }
}

void CAngler::process(float dt) {
    // Boarding is tried each frame until it succeeds. The flag then stays set, so stepping out of
    // the boat later does not put him straight back in. The casting game and the menu levels are
    // left out.
    if (isPlayerAngler() && !autoBoarded && !inGameMode(eGameModeCasting) && !inMenuLevel()) {
        autoBoarded = TryToEnterVehicle();
        if (autoBoarded) setState(eAnglerDriving);
    }
    if (gGame && !inGameMode(eGameModeCasting)) gGame->setCastingChallengeOver(false);
    invalidateFloorHeight();
    CHuman::process(dt);
    // Read after CHuman::process, so a change of state made during the base step is already
    // handled in this frame.
    switch (state) {
    case eAnglerClaiming:
        processClaim(dt);
        break;
    case eAnglerReeling:
        if (CFishingRod* r = GetFishingRod()) {
            // The same test as on entering the state, repeated here because the lure may be pulled
            // into the shallows while he reels. A hooked fish suspends it.
            if (!hookedFish && r->getCastingGame().isLureInShallows()) {
                backToAiming();
                r->Reset();
                showMessage("You reeled into the shallows.");
            } else if (r->getCastState() == eCastSnagged) {
                setState(eAnglerSnagged);
            }
        }
        break;
    case eAnglerFighting:
        processFightFish(dt);
        break;
    case eAnglerSnagged:
        if (CFishingRod* r = GetFishingRod()) {
            // The sign decides: below 0 the line broke and the lure is lost, above 0 it came free,
            // and 0 leaves him snagged for another frame.
            const int outcome = r->getCastingGame().getFightLossState();
            if (outcome < 0) {
                backToAiming();
                r->Reset();
                removeActiveLure();
                showMessage("You broke your line in the snag!");
            } else if (outcome > 0) {
                setState(eAnglerReeling);
                // Replaces the snagged cast state. If it stayed, the reeling case above would send
                // him straight back to eAnglerSnagged on the next step.
                r->setCastState(eCastInWater);
                showMessage("You shook it loose!");
            }
        }
        break;
    case eAnglerCasting:
    case eAnglerTrolling:
    case eAnglerAiming:
        if (isPlayerAngler()) drawCastingMeter();
        break;
    default:
        break;
    }
    // The head: a claim still running turned it itself.
    if (state != eAnglerClaiming) turnHead(dt, headLook ? &*headLook : nullptr);
    // A requested look lasts one frame, so whoever wants the head held on a point must set
    // headLook again every frame.
    headLook.reset();
    // Once a displayed frame, not scaled by the frame's time.
    if (boat) steerSmoothed += kSteerFollow * (boat->getBoatDef()->getSteer() - steerSmoothed);
    if (isHero() && prizeLure && prizeLure->isVisible()) {
        prizeLureSpin += kPrizeLureSpinPerFrame;
        // The angle restarts at 0 rather than keeping the excess, which loses less than one step
        // of 0.15 each turn.
        if (prizeLureSpin > kTwoPi) prizeLureSpin = 0.0f;
        CEulerAngles orient = prizeLure->orient.get();
        orient.heading = prizeLureSpin;
        const CVector at = prizeLure->pos.get();
        prizeLure->setPosEulerAngles(&at, &orient);
    }
    processCastingScoreFx(dt);
    // Done after the state changes and the lure's step, so the carried objects match the angler's
    // position at the end of this frame.
    positionObjectsIAmCarrying();
    if (stanceTimer > 0.0f)
        stanceTimer -= dt;
    else
        stanceTimer = 0.0f;
    processLureAttraction(dt);
}

// Turns the head towards the requested point, or lets findSomethingToLookAt choose when look is
// null. For the hero it also logs the subject, but only when it differs from the last one logged.
void CAngler::turnHead(float dt, const SHeadLook* look) {
    findSomethingToLookAt(dt, look ? &look->point : nullptr, nullptr);
    if (!isHero()) return;
    // A given look decides the subject even when its name is null, which is logged as looking
    // ahead. The target found by the search counts only without a look.
    const char* subject = look ? look->subject : lookAtTarget ? lookAtTarget->getName() : nullptr;
    char traced[sizeof headLookTraced];
    // Cut to the size of the stored copy before comparing. Comparing the full name instead would
    // make a long one differ from its shortened copy and be logged every frame.
    std::snprintf(traced, sizeof traced, "%s", subject ? subject : "");
    if (std::strcmp(traced, headLookTraced) == 0) return;
    std::memcpy(headLookTraced, traced, sizeof traced);
    if (subject)
        OSReport("Angler looks at %s\n", subject);
    else
        OSReport("Angler looks ahead\n");
}

// Switching off reaches each spawner found within the search radius, while switching on takes just
// those in range at kSpawnerOnRadius and leaves the others as they were. At most kMaxSpawnersNear
// actors are considered.
void CAngler::switchSpawners(bool on) {
    if (!isPlayerAngler() || !gPortalSet) return;
    CActor* found[kMaxSpawnersNear];
    const int n = gPortalSet->findActorsInVicinity(pos.get(), kSpawnerSearchRadius, found, kMaxSpawnersNear,
                                                   "CFishSpawner", 0xFFFFFFFFu);
    for (int i = 0; i < n; ++i) {
        CFishSpawner* spawner =
            static_cast<CFishSpawner*>(CEntity::cast(found[i], CFishSpawner::registryEntry.hash));
        if (!spawner) continue;
        if (!on)
            spawner->disableSpawner();
        else if (spawner->isInRange(pos.get(), kSpawnerOnRadius))
            spawner->enableSpawner();
    }
}

// --- set-up ------------------------------------------------------------------------------

namespace {

constexpr int kCastingScorePoints[] = {5, 10, 15, 20, 30, 45, 60};
constexpr const char* kHeroEffects[] = {"fx_unlock_lures.pyl", "fx_unlock_giftcard.pyl",
                                        "fx_unlock_reputation.pyl", "fx_water_splash_fish.pyl"};
constexpr uint32_t kFlagOwnedByActor = 0x40;
constexpr uint32_t kFlagAnglerReady = 0x400;

} // namespace

// Prepares the angler in a fixed order: the choice of model, the base set-up, the checks on the
// loaded model, then animations, items and the hero's extras. A false return may leave part of
// this done, and the ready flag at the end is then not set by this call.
bool CAngler::setup(String& error, CStrList& warnings) {
    const bool hero = isHero();
    // The hero does not take his looks from the NPC table; -1 lies outside it, so a later
    // getNPCModel call would change nothing either.
    if (hero)
        npcType = -1;
    else
        getNPCModel();
    if (!claimEvent.setup(error)) return false;
    // Setup can run more than once on the same angler. Old patches go here, and the controller and
    // the prize lure below are made only if there is none yet.
    removeWeedPatches();

    // In a menu level outside the Orvanta mode he is just a figure on show and gets no controller
    // here, so npcAiController may be null and the later uses test it.
    if (inMenuLevel() && !inGameMode(eGameModeOrvanta)) {
        actorFlags |= eFlagCinematic;
    } else if (!npcAiController) {
        npcAiController = new CNPCAiController(this);
    }
    aiController = npcAiController;

    if (isPlayerAngler()) {
        modelInstance.loadCustomizationProfile();
        // The player's profile picks the character info before the base set-up runs; without a
        // profile the name already set stays.
        if (gPlayerProfile) charInfoFilename = gPlayerProfile->customizations.getModel();
    }
    if (!CHuman::setup(error, warnings)) return false;

    if (isPlayerAngler()) {
        const CDeformableModel* model = modelInstance.getModelPtr();
        // The player's model must have both hand tags. A missing one fails the set-up with a
        // message naming it.
        for (const char* tag : {"HandL", "HandR"})
            if (!model || model->findTagByName(tag) < 0) {
                error.printf("Model '%s' is missing tag '%s'", modelInstance.getModelName(), tag);
                return false;
            }
        const CSkeleton* skeleton = modelInstance.hasSkeleton() ? modelInstance.getSkeletonPtr() : nullptr;
        // The pointers and the names below are matched by position, so both lists must be changed
        // together. Each one missing from the skeleton is an error for the player, while other
        // anglers are not checked.
        const SAnimationVarDef** vars[] = {&aimPitchVar, &aimHeadingVar, &reelPositionVar};
        const char* varNames[] = {"AimPitch", "AimHeading", "reelPosition"};
        for (int i = 0; i < 3; ++i) {
            *vars[i] = skeleton ? skeleton->getVariableDefByName(varNames[i]) : nullptr;
            if (!*vars[i]) {
                error.printf("%s missing animation procedural variable %s", modelInstance.getModelName(),
                             varNames[i]);
                return false;
            }
        }
    }
    if (hero) processPriority = getDefaultProcessPriority() - 1;
    if (isPlayerAngler()) {
        for (int32_t& tag : tagIndices) tag = -1;
        if (gPlayerProfile) gPlayerProfile->customizations.applyTo(&modelInstance);
        if (gOverlay) gOverlay->root.fishFinder.startPosition = pos.get();
    }

    computeCog();
    createBody();
    createGeom();
    createBallGeom();
    updateGeom();
    setSimPos();

    // Without character info this step is skipped, not treated as a failure.
    if (charInfo &&
        !charInfo->setupAnimations(const_cast<const char**>(kAnimationNames), kAnimationCount, error))
        return false;

    setupNavAnimationTable();
    setupStandAnimationTable();
    if (isPlayerAngler()) {
        assignMotions();
    } else if (npcAiController) {
        npcAiController->assignMotions();
        if (inGameMode(eGameModeOrvanta)) selectAnimation(npcAiController->getCurrentMotion(), 0);
    }
    if (!onDPadPressedEvent.setup(error)) return false;
    equipDefaultItem();
    if (!isPlayerAngler() && !hero && opponentIndex >= 0 && npcAiController)
        npcAiController->addGoal(eGoalDrive);

    // Matches the text anywhere in the level's name, unlike inMenuCollisionFreeLevel, which
    // compares the whole name. The angler is disabled there, and a hero does not cache his reticle
    // models.
    if (stristr(levelName(), "mainmenu_outdoor")) {
        if (gGameBase) gGameBase->enableActor(this, false);
    } else if (hero) {
        cacheReticleModels();
        reticleDistance = 10.0f;
    }

    if (hero) {
        fightMusic.cache(kFightMusic, warnings);
        for (int i = 0; i < kDialogCueCount; ++i) sounds[1 + i].cache(kDialogCues[i], warnings);
        if (gFx)
            for (const char* fx : kHeroEffects) gFx->cacheEffect(fx, warnings);
        if (!prizeLure && !createPrizeLure(error, warnings)) return false;
        if (modelInstance.hasSkeleton()) {
            char ignored[256];
            // A skeleton without this bone is no error: the reel channel is just not added, and
            // the message is thrown away.
            const int arm = modelInstance.getSkeletonPtr()->findBoneByName("Arm_L", ignored);
            if (arm >= 0) reelChannel = modelInstance.addChannel(1.0f, arm, "Left Arm", eChannelReplace);
        }
        // The score numbers stop at the first that fails (a damaged file is
        // named); a score without its number shows the ring alone.
        if (inGameMode(eGameModeCasting) && gFx && gFx->cacheEffect("fx_ring_score.pyl", warnings))
            for (int points : kCastingScorePoints) {
                char name[32];
                // A score of 45 gives "fx_Points_45.pyl", so each value in kCastingScorePoints
                // needs an effect of that name.
                std::snprintf(name, sizeof name, "fx_Points_%d.pyl", points);
                if (!gFx->cacheEffect(name, warnings)) break;
            }
    }
    // Set as the last step, after everything that can fail.
    actorFlags |= eFlagAlwaysInRange | kFlagAnglerReady;
    return true;
}

// Creates the lure, names and lists it, sets it up and hides it. prizeLure is assigned only on
// success, so after a failure it is still null and another setup tries again.
bool CAngler::createPrizeLure(String& error, CStrList& warnings) {
    static const char kFailed[] = "Could not create prize lure.";
    DynamicString ignored;
    CEntity* created =
        gActorClassRegistry ? gActorClassRegistry->createByClassName("CLure", ignored) : nullptr;
    CLure* lure = static_cast<CLure*>(CEntity::cast(created, CLure::registryEntry.hash));
    if (!lure) {
        // The object may exist but be of another class, in which case the cast gave null and it
        // must still be freed. Deleting null does nothing.
        delete created;
        error = kFailed;
        return false;
    }
    if (gGameBase) gGameBase->giveActorUniqueName(lure);
    lure->actorFlags |= kFlagOwnedByActor;
    if (gGameBase) gGameBase->addActorToList(lure);
    // A lure that will not set up must not stay on the list under its new name.
    if (!lure->setup(error, warnings)) {
        if (gGameBase) {
            // Taken off the list and forgotten before the delete below, so that the game base does
            // not keep a pointer to freed memory.
            gGameBase->removeActorFromList(lure);
            gGameBase->forgetActor(lure);
        }
        delete lure;
        error = kFailed;
        return false;
    }
    lure->setState(eCastIdle);
    lure->setVisible(false);
    prizeLure = lure;
    return true;
}

void CAngler::removeWeedPatches() {
    for (CGrass* patch : weedPatches) {
        if (gGameBase) {
            gGameBase->removeActorFromList(patch);
            gGameBase->forgetActor(patch);
        }
        delete patch;
    }
    // The entries point to deleted patches by now; emptying the list makes a second call harmless.
    weedPatches.empty();
}

// --- frames and small operations ------------------------------------------------------

bool CAngler::anyKeyboardButtonPressedInGame() {
    if (!gKey) return false;
    for (int key : kKeyboardKeys)
        if (gKey->pressed(key)) return true;
    return false;
}

void CAngler::processPlayerControls(float dt, bool notBusy) {
    // Once the casting challenge is over he is held in the aiming pose and all input is ignored.
    // The state is tested first so that aiming is entered once and not restarted every frame.
    if (inGameMode(eGameModeCasting) && gGame->getCastingChallengeOver()) {
        if (state != eAnglerAiming) setState(eAnglerAiming);
        selectAnimationByName("angler_idle");
        return;
    }
    if (getLocalPlayerIndex() < 0) return;
    // Movement and turning start from zero each frame, so input from the last frame does not carry
    // over into a state that reads none.
    controls = CVector(0.0f, 0.0f, 0.0f);
    deltaHeading = 0.0f;
    if (isPlayerAngler()) {
        // The variables are updated before the pose is built from them, so the model shows this
        // frame's values.
        processAnimationVariables(dt);
        if (modelInstance.hasSkeleton()) modelInstance.poseToAnimation();
    }
    // Released only when none of the listed keys is down, so one key still held keeps the debounce
    // in force. The flag is static and thus shared by all anglers.
    if (!anyKeyboardButtonPressedInGame()) _keyboardDebounced = false;
    switch (state) {
    case eAnglerRoaming:
        processRoamingControls(dt);
        break;
    case eAnglerDriving:
        seatTurn = 0.0f;
        processDrivingControls(dt);
        break;
    case eAnglerTrolling:
        processTrollingControls(dt);
        break;
    case eAnglerAiming:
        processFishingControls(dt, notBusy);
        break;
    case eAnglerCasting:
        processCastingControls(dt, notBusy);
        break;
    case eAnglerReeling:
        if (inGameMode(eGameModeCasting)) {
            // The casting game counts the time down instead of reading the reel: at 60 frames a
            // second the 1.5 seconds last about 90 frames, then he aims again with the rod and
            // camera reset.
            challengeReelTimer -= dt;
            if (challengeReelTimer <= 0.0f) {
                setState(eAnglerAiming);
                if (CFishingRod* r = GetFishingRod()) r->Reset();
                if (gMainView) gMainView->resetCamera();
            }
            break;
        }
        processReelingControls(dt);
        break;
    case eAnglerFighting:
    // A snag takes the same controls as a fight; process looks at the outcome.
    case eAnglerSnagged:
        processReelingControls(dt);
        break;
    case eAnglerClaiming:
        break;
    }
}

void CAngler::processAIControls(float) {
    invalidateFloorHeight();
    // A locked transition plays to its end before the cast mode, the poise or the walk animation
    // is touched.
    if (isPlayingLockedTransAni()) return;
    if (aiming) {
        SetCastMode(1);
        // An aiming computer angler stands still, whatever movement was asked for.
        controls = CVector(0.0f, 0.0f, 0.0f);
        setGunPoiseStage(2, 1.5f);
    } else {
        SetCastMode(0);
        setGunPoiseStage(1, 1.0f);
    }
    // The walk animation waits until the poise blend has run out, so the two do not compete.
    if (poiseBlendTime <= 0.0f) applyNavAnimation();
}

// The caller's buffer must hold at least 256 characters. The lookups stop at the first bone
// missing, so a failure can leave earlier indices already set.
bool CAngler::findBones(char* error) {
    CSkeleton* skeleton = modelInstance.hasSkeleton() ? modelInstance.getSkeletonPtr() : nullptr;
    if (!skeleton) {
        std::snprintf(error, 256, "%s has no skeleton", modelInstance.getModelName());
        return false;
    }
    boneIndices[0] = skeleton->findBoneByName("Angler_root", error);
    if (boneIndices[0] < 0) return false;
    boneIndices[eBoneNeck] = skeleton->findBoneByName("Neck_2", error);
    if (boneIndices[eBoneNeck] < 0) return false;
    lookAtHeadBone = boneIndices[eBoneNeck];
    return true;
}

bool CAngler::inMenuCollisionFreeLevel() const {
    const char* name = levelName();
    return __qel_stricmp(name, "MAINMENU_OUTDOOR") == 0 || __qel_stricmp(name, "MAINMENU_ORVANTA") == 0;
}

void CAngler::handleCollisionDetection(float dt, bool noGravity) {
    if (inMenuCollisionFreeLevel()) return;
    CCharacter::handleCollisionDetection(dt, noGravity);
}

bool CAngler::collideWithMe(CCollisionInfo& info) {
    // While he is aboard, nothing collides with the angler himself.
    if (boat) return false;
    return CCharacter::collideWithMe(info);
}

void CAngler::onEnabled(bool enabled) {
    CCharacter::onEnabled(enabled);
    if (!inMenuLevel() || !modelInstance.hasSkeleton() || !charInfo) return;
    // The index is that of the name in kAnimationNames, and a negative result means the animation
    // was not found.
    const int waiting = charInfo->getAnimation(2); // "angler_waiting"
    if (waiting < 0) return;
    modelInstance.setAnimation(waiting, 0.0f, 0.0f, 0);
    // Posed at once, so the model does not have to wait for the next animation step to take up the
    // waiting pose.
    modelInstance.poseToAnimation();
    selectAnimation(waiting, 0);
}

void CAngler::startProcessing() {
    CCharacter::startProcessing();
    if (isHero() && inGameMode(eGameModeCasting))
        setState(eAnglerAiming);
    else
        holsterWeapon(true);
}

void CAngler::processPresentationPostPose(float dt) {
    CCharacter::processPresentationPostPose(dt);
    if (!(actorFlags & eFlagCinematic)) processClothSim(dt);
    // process has already placed the carried objects, but the pose has been renewed since then, so
    // they are placed again to stay in his hands.
    positionObjectsIAmCarrying();
}

const char* CAngler::getVoiceBaseName() {
    return charInfoVariant ? charInfoVariant->getVoiceName() : "none";
}

void CAngler::spawnGrass(int pieceCount, const char* name, int min, int max, bool follow, bool collision) {
    // Only the player's angler gets patches, outside the menus, and a call with follow set creates
    // nothing.
    if (inMenuLevel() || !isPlayerAngler() || follow) return;
    DynamicString ignored;
    CEntity* created =
        gActorClassRegistry ? gActorClassRegistry->createByClassName("CGrass", ignored) : nullptr;
    CGrass* patch = static_cast<CGrass*>(CEntity::cast(created, CGrass::registryEntry.hash));
    if (!patch) {
        delete created;
        return;
    }
    const int count = pieceCount > 0 ? pieceCount : 0;
    patch->size = CVector(400.0f, 400.0f, 400.0f);
    patch->viewDistance = 80.0f;
    patch->modelInstance.setModelName(name);
    // Half as many pieces again as asked for, rounded down: 50 gives 75 and 7 gives 10. A negative
    // request was raised to 0 above.
    patch->pieceCount = count + count / 2;
    patch->highestVisibleHeight = min;
    patch->lowestVisibleHeight = max;
    patch->aboveWater = follow;
    patch->collideWithModel = collision;
    const CVector at = pos.get();
    const CEulerAngles level(0.0f, 0.0f, 0.0f);
    patch->setPosEulerAngles(&at, &level);
    DynamicString error;
    CStrList warnings;
    patch->setup(error, warnings);
    patch->placementMode = 3;
    if (gGameBase) gGameBase->addActorToList(patch);
    // From here on the angler owns the patch: trolling moves it through this list, and
    // removeWeedPatches deletes it.
    weedPatches.add(patch);
}
