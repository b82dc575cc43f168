// A test angler rigged for fishing.

#include "tests/support/angler_rig.h"

#include "angler/castinggame.h"
#include "fish/FishTables.h"

namespace testsupport {

// Builds a fishing scene from hand-wired parts instead of loaded models. The rig's constructor
// links angler, boat, rod, tackle and fish through plain pointers and takes slot 0 of the global
// hero list. castOut and hook then move that same set on to reeling and fighting, and the
// destructor cuts the links and restores the slot.
TestTackleRecords::TestTackleRecords()
    : rod("Lakeside Trigger Rod", &base, nullptr, 49.99, "A medium-action rod."),
      reel("Baitcast Reel", &base, nullptr, 39.99, "A baitcast reel."),
      line("Mono Line 12", &base, nullptr, 4.99, "Twelve-pound line."),
      lure("Shad Crank", &base, nullptr, 5.99, "A shallow crankbait.") {
    rod.rodAction = eRodActionMedium;
    reel.reelSpeed = 1.0f;
    reel.reelType = eReelBaitcast;
    line.lineStrength = 12;
    lure.lureType = 0;
}

CAnglerRig::CAnglerRig(const CVector& at) {
    savedHero = gHeroList[0];
    gHeroList[0] = &angler;
    angler.setLocalPlayerIndex(0);

    rigTestBoat(boat, at, &boatRecord.item, false);
    angler.boat = &boat;
    const CEulerAngles facing(0.0f, 0.0f, 0.0f);
    const CVector seat = at + CVector(0.0f, 2.0f, 0.0f);
    angler.setPosEulerAngles(&seat, &facing);

    // The tackle the rod's own set-up would make, without the models: the
    // rod deletes the reel, the line and the lure with itself.
    reel = new CFishingReel;
    reel->ownerRod = &rod;
    reel->reelItem = &records.reel;
    reel->reelSpeed = records.reel.reelSpeed;
    line = new CLine;
    line->lineItem = &records.line;
    lure = new CLure;
    lure->lureItem = &records.lure;
    rod.reel = reel;
    rod.line = line;
    rod.lure = lure;
    rod.rodItem = &records.rod;
    // The rod's current casting game is freed first, as the next line overwrites the pointer. Its
    // replacement takes the lure and line, so both must exist by now.
    delete rod.castingGame;
    rod.castingGame = new CCastingGame(&lure->node, rod.tipNode, line);
    line->initialize(rod.castingGame, &lure->node, rod.tipNode);
    angler.pickupObjectNow(0, &rod, nullptr);
    const CVector tip = angler.b2w(CVector(0.0f, 5.0f, 1.0f));
    rod.setPosEulerAngles(&tip, nullptr);
    angler.setState(CAngler::eAnglerTrolling);

    fish.attributes.species = eLMBass;
    fish.attributes.weight = 3.25f;
    fish.attributes.fullStamina = 100.0f;
    fish.weight = 3.25f;
    fish.stamina = 100.0f;
    const CVector out = at + CVector(0.0f, -5.0f, 60.0f);
    fish.setPos(&out, nullptr);
}

CAnglerRig::~CAnglerRig() {
    // Members die in reverse order of declaration: fish, rod, boat, then angler. Clearing these
    // pointers keeps the later ones from holding addresses of objects already destroyed.
    angler.hookedFish = nullptr;
    rod.hookedFish = nullptr;
    rod.rodItem = nullptr;
    angler.boat = nullptr;
    gHeroList[0] = savedHero;
}

void CAnglerRig::castOut() {
    angler.setState(CAngler::eAnglerReeling);
    rod.SetState(eCastInWater);
    // Uses the fish's place at the time of the call, so move the fish before casting.
    lure->node.position = fish.pos.get();
}

void CAnglerRig::hook() {
    castOut();
    angler.EnterFightFish(&fish);
}

void CAnglerRig::setFishStamina(float share) {
    // With the rig's full stamina of 100, a share of 0.25 gives 25; the share is not clamped.
    fish.stamina = share * fish.attributes.fullStamina;
}

} // namespace testsupport
