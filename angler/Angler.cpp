// The angler: its class record, the state machine and the per-frame steps.

#include "angler/Angler.h"

#include <cstdio>

#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "render/bitfont.h"
#include "sound/st_sound_engine.h"
#include "world/portal.h"

namespace {

void* createAngler() {
    return new CAngler;
}

constexpr float kTwoPi = 6.2831855f;
constexpr float kPrizeLureSpinPerFrame = 0.15f;
constexpr float kSteerFollow = 0.16f;
constexpr float kMessageSeconds = 2.0f;
constexpr float kMessageScale = 0.5f;
constexpr unsigned int kWhite = 0xFFFFFFFFu;
constexpr const char* kFightMusic = "ph_an_attk_an";

// The camera mode of each cast style: overhand, underhand, sideways.
constexpr int kCastStyleViewMode[3] = {11, 12, 13};
constexpr int kStandardViewMode = 2;

bool isFishingState(CAngler::EAnglerState s) {
    return s >= CAngler::eAnglerTrolling && s <= CAngler::eAnglerFighting;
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

bool CAngler::getNPCModel() {
    if (npcType >= 0 && npcType < kNPCTypes) {
        const SNPCLooks& looks = kNPCLooks[npcType];
        std::snprintf(softBodyFilename, sizeof(softBodyFilename), "%s", looks.softBody);
        std::snprintf(modelName, sizeof(modelName), "%s", looks.model);
        std::snprintf(characterInfoName, sizeof(characterInfoName), "%s", looks.characterInfo);
    }
    return true;
}

bool CAngler::isHero() const {
    return gHeroList[0] == this;
}

CFishingRod* CAngler::GetFishingRod() {
    if (!rod)
        rod = static_cast<CFishingRod*>(CEntity::cast(carriedObject(0), CFishingRod::registryEntry.hash));
    return rod;
}

float CAngler::getFightingFishStaminaPercent() const {
    return hookedFish ? hookedFish->getStaminaPercent() : 0.0f;
}

void CAngler::holsterWeapon(bool holster) {
    CHuman::holsterWeapon(holster);
}

void CAngler::showMessage(const char* text) {
    if (gGame)
        gGame->displayMessage(text, kMessageSeconds, eMessageSlotTopCenter, -1, -1, eTextAlignCenter, false,
                              kWhite, nullptr, kMessageScale);
}

void CAngler::setState(EAnglerState s) {
    if ((s == eAnglerTrolling || s == eAnglerAiming) &&
        (state == eAnglerRoaming || state == eAnglerDriving) && !GetFishingRod())
        return;
    leaveState();
    previousState = state;
    state = s;
    // Entering may change the state again (reeling into the shallows goes
    // back to aiming at once): nothing here touches the state afterwards.
    enterState();
}

void CAngler::backToAiming() {
    setState(boat ? eAnglerTrolling : eAnglerAiming);
}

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
    const int styleMode = kCastStyleViewMode[castStyle >= 0 && castStyle <= 2 ? castStyle : 0];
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
        if (fromFoot) enableSpawners();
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
        if (CFishingRod* r = GetFishingRod()) previousRodPitch = r->getRodPosition();
        if (boat) boat->stopBoat();
        break;
    case eAnglerReeling: {
        CFishingRod* r = GetFishingRod();
        if (!hookedFish && r && r->getCastingGame().isLureInShallows()) {
            backToAiming();
            if (CFishingRod* again = GetFishingRod()) again->Reset();
            showMessage("You cast into the shallows.");
            return;
        }
        setLookAt(1.0f, 0.0f, 0.0f);
        if (isPlayerAngler()) selectAnimationByName("a_fighting_blend");
        if (isHero() && gGame && gGame->getGameMode() == eGameModeCasting) challengeReelTimer = 1.5f;
        break;
    }
    case eAnglerFighting:
        setLookAt(1.0f, 0.0f, 0.0f);
        hookRiseWindow = 1.0f;
        hookRiseAmount = 0.0f;
        if (gSound) {
            std::snprintf(savedMusic, sizeof(savedMusic), "%s", gSound->getMusic());
            gSound->setMusic(kFightMusic);
        }
        resetGuardTimer = 1.0f;
        break;
    case eAnglerClaiming:
        if (!boat) break; // claiming happens aboard only
        selectAnimationByName(hookedFish ? hookedFish->getClaimAnimation() : "CLAIM");
        resetReelChannel();
        seatTurn = 0.0f;
        boat->setFishingSeatTurn(0.0f);
        boat->setClaiming(true);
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
        savedSeatTurn = seatTurn = 0.0f;
        setLookAt(1.0f, 0.0f, 0.0f);
        break;
    case eAnglerTrolling:
        savedSeatTurn = seatTurn;
        break;
    case eAnglerCasting:
        SetCastMode(0);
        break;
    case eAnglerFighting:
        if (savedMusic[0] && gSound) {
            gSound->setMusic(savedMusic);
            savedMusic[0] = 0;
            resetGuardTimer = 0.0f;
        }
        break;
    case eAnglerClaiming:
        claimEffect = -1;
        if (isHero() && prizeLure) prizeLure->setVisible(false);
        break;
    default:
        break;
    }
}

void CAngler::process(float dt) {
    CHuman::process(dt);
    switch (state) {
    case eAnglerClaiming:
        processClaim(dt);
        break;
    case eAnglerReeling:
        if (CFishingRod* r = GetFishingRod()) {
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
            const int outcome = r->getCastingGame().getFightLossState();
            if (outcome < 0) {
                backToAiming();
                r->Reset();
                removeActiveLure();
                showMessage("You broke your line in the snag!");
            } else if (outcome > 0) {
                setState(eAnglerReeling);
                r->setCastState(eCastInWater);
                showMessage("You shook it loose!");
            }
        }
        break;
    default:
        break;
    }
    // Once a displayed frame, not scaled by the frame's time.
    if (boat) steerSmoothed += kSteerFollow * (boat->getBoatDef()->getSteer() - steerSmoothed);
    if (isHero() && prizeLure && prizeLure->isVisible()) {
        prizeLureSpin += kPrizeLureSpinPerFrame;
        if (prizeLureSpin > kTwoPi) prizeLureSpin = 0.0f;
        CEulerAngles orient = prizeLure->orient.get();
        orient.heading = prizeLureSpin;
        const CVector at = prizeLure->pos.get();
        prizeLure->setPosEulerAngles(&at, &orient);
    }
    if (stanceTimer > 0.0f)
        stanceTimer -= dt;
    else
        stanceTimer = 0.0f;
    processLureAttraction(dt);
}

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
