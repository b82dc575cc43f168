// The fish actor and its thirteen species: sizing at set-up, the legendary
// roll, the claim rules through the classes, the script methods, lure interest,
// the lure and fight states, the bite hand-off, stamina, landing early, fight
// jumps, landing, leaving the lake mid-catch; the swim blend, displacement and
// the limits of where a fish may be; the capsule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/Black_Crappie.h"
#include "fish/Catfish.h"
#include "fish/Eel.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/LMBass.h"
#include "fish/Musky.h"
#include "fish/Northern_Pike.h"
#include "fish/SMBass.h"
#include "fish/Spotted_Bass.h"
#include "fish/Striped_Bass.h"
#include "fish/Sunfish.h"
#include "fish/Trout.h"
#include "fish/Walleye.h"
#include "fish/White_Crappie.h"
#include "fish/wiiwater.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "tests/support/test_character.h"
#include "tests/support/veska_assembler.h"
#include "ui/overlay.h"

namespace fish_fish_test {
namespace {

// Every species class, by species number.
std::vector<CFish*> makeEverySpecies() {
    // The order is the species numbering: the test below compares entry i with species record i
    // and picks entries by species constant. The caller owns the fish and deletes them.
    return {new CBlack_Crappie, new CCatfish,      new CLMBass,       new CMusky,   new CNorthern_Pike,
            new CSMBass,        new CSpotted_Bass, new CStriped_Bass, new CSunfish, new CWalleye,
            new CWhite_Crappie, new CTrout,        new CEel};
}

// A spawner that counts the fish that told it they left.
class CCountingSpawner : public IAnimalSpawner {
public:
    // Only counts. It does not touch the fish, so whatever happens to the fish's owner pointer is
    // the fish's own doing.
    void removeRefToSpawnling(CFish*) override { ++removed; }
    int removed = 0;
};

// --- the species classes --------------------------------------------------------------------

TEST(FishSpecies, EachClassCarriesItsSpeciesBonesAndJump) {
    std::vector<CFish*> all = makeEverySpecies();
    // Stops the test here on a mismatch, because the loop below indexes the list by species
    // number.
    ASSERT_EQ(static_cast<int>(all.size()), kFishSpeciesCount);
    for (int i = 0; i < kFishSpeciesCount; ++i) {
        const SFishSpeciesInfo* info = getFishSpeciesInfo(i);
        CFish* fish = all[i];
        EXPECT_EQ(fish->getSpecies(), i);
        EXPECT_STREQ(fish->getClassName(), info->className);
        EXPECT_STREQ(fish->getClassType()->parent->name, "CFish");
        EXPECT_STREQ(fish->mouthBoneName, info->mouthBone);
        EXPECT_STREQ(fish->headBoneName, info->headBone);
        EXPECT_EQ(fish->canFightJumpFlag, info->canFightJump);
        // The size registered for each species must be that of the base class, so a species class
        // that gains a data member fails here.
        EXPECT_EQ(fish->getClassType()->instanceSize, static_cast<int>(sizeof(CFish)))
            << "species add no data";
        EXPECT_EQ(fish->getState(), eFishStateSwim) << "a fish starts swimming";
        EXPECT_STREQ(fish->getSpeciesName(), getFishSpeciesName(i));
    }
    EXPECT_STREQ(all[eMusky]->getSpeciesName(), "Muskie");
    EXPECT_STREQ(all[eEel]->headBoneName, "joint8");
    for (CFish* f : all) delete f;
}

TEST(FishSpecies, TheSetUpSizesTheFishFromItsFraction) {
    struct Case {
        const char* name;
        CFish* fish;
        float fraction;
        bool legendary;
        bool given;
        float weight, length, fullStamina, escape;
        int bodySize;
    };
    // Attributes made elsewhere and handed to a fish. The values differ from what the bass tables
    // would give, so it shows whether they were kept.
    FishAttributes given;
    given.species = eLMBass;
    given.weight = 12.5f;
    given.length = 1.8f;
    given.fullStamina = 33.0f;
    // The given Sunfish shows the split: its weight and length are worked out again as 0.5 lb and
    // 1.92 ft, but its stamina stays at the given 33, because the stamina rule in the loop skips
    // fish with given attributes.
    const Case cases[] = {
        {"mean bass", new CLMBass, 0.5f, false, false, 4.0f, 1.5f, 100.0f * 4.0f / 20.0f * 0.7f, 0.4f, 1},
        {"smallest bass", new CLMBass, 0.0f, false, false, 0.5f, 1.0f, 100.0f * 0.5f / 20.0f * 0.7f, 0.4f, 1},
        {"largest bass", new CLMBass, 1.0f, false, false, 20.0f, 2.0f, 100.0f * 0.7f, 0.6f, 3},
        {"legendary crappie", new CBlack_Crappie, 0.3f, true, false, 6.2f, 1.3f, 80.0f, 1.0f, 4},
        {"given bass", new CLMBass, 0.3f, false, true, 12.5f, 1.8f, 33.0f, 0.0f, 1},
        // The Sunfish ignores given sizes.
        {"given sunfish", new CSunfish, 0.5f, false, true, 0.5f, 1.92f, 33.0f, 0.4f, 1},
    };
    for (const Case& c : cases) {
        CFish& fish = *c.fish;
        fish.attributes.sizeFraction = c.fraction;
        fish.bodySize = static_cast<CFish::EBodySize>(fishBodySizeForFraction(c.fraction));
        // Comes after the body size taken from the fraction and replaces it: fraction 0.3 alone
        // would give class 1.
        if (c.legendary) {
            fish.legendary = true;
            fish.bodySize = CFish::eBodySizeLegendary;
        }
        if (c.given) {
            // Works on a copy, with the fish's own species and the case's fraction put in, so that
            // a Sunfish is not handed a bass's species number.
            FishAttributes a = given;
            a.species = fish.attributes.species;
            a.sizeFraction = c.fraction;
            fish.setAttributes(&a);
        }
        fish.sizeForSpecies(*getFishSpeciesInfo(fish.getSpecies()));
        // The set-up's own stamina rule, without a model to load.
        if (!fish.attributesGiven && !fish.legendary)
            fish.attributes.fullStamina = fishFullStamina(fish.getSpecies(), fish.weight);
        EXPECT_NEAR(fish.weight, c.weight, 1e-5f) << c.name;
        // The weight is kept in two places, on the fish and in its attributes, and the set-up has
        // to leave them equal.
        EXPECT_EQ(fish.attributes.weight, fish.weight) << c.name;
        EXPECT_NEAR(fish.length(), c.length, 1e-5f) << c.name;
        EXPECT_NEAR(fish.fullStamina(), c.fullStamina, 1e-4f) << c.name;
        EXPECT_NEAR(fish.attributes.hookEscapeChance, c.escape, 1e-6f) << c.name;
        EXPECT_EQ(fish.bodySize, c.bodySize) << c.name;
        delete c.fish;
    }
}

TEST(FishSpecies, TheClaimRulesComeThroughTheClasses) {
    struct Case {
        CFish* fish;
        float length, weight;
        const char *animation, *claimTag, *carryTag;
    };
    const Case cases[] = {
        {new CCatfish, 3.4f, 10.0f, "claim_lrg_catch", "LrgClaim", "LegClaim"},
        {new CCatfish, 1.0f, 30.0f, "claim_lrg_catch", "LrgClaim", "LegClaim"},
        {new CMusky, 3.4f, 10.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        {new CNorthern_Pike, 1.0f, 2.0f, "claim_twohands", "hook", "Claim"},
        {new CNorthern_Pike, 3.4f, 20.0f, "claim_lrg_catch", "hook", "Claim"},
        {new CWalleye, 3.3f, 5.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        {new CMusky, 3.3f, 20.0f, "claim_twohands", "hook", "Claim"},
        {new CLMBass, 2.0f, 5.0f, "claim_twohands", "hook", "Claim"},
        {new CLMBass, 1.99f, 5.0f, "claim", "hook", "Claim"},
        {new CSunfish, 3.0f, 40.0f, "claim", "hook", "Claim"},
    };
    for (const Case& c : cases) {
        // Length is read from the attributes but weight from the fish itself, so each is set where
        // the claim methods look for it. The weight in the attributes is left alone.
        c.fish->attributes.length = c.length;
        c.fish->weight = c.weight;
        EXPECT_STREQ(c.fish->getClaimAnimation(), c.animation) << c.fish->getClassName() << " " << c.length;
        EXPECT_STREQ(c.fish->getClaimTagName(), c.claimTag) << c.fish->getClassName() << " " << c.length;
        EXPECT_STREQ(c.fish->getTagNameForCarryHand(0), c.carryTag) << c.fish->getClassName();
        delete c.fish;
    }
}

TEST(FishSpecies, TheModelIsTheSpeciesOwnOrItsLegendaryOne) {
    CMusky musky;
    // Checked before any other model call, while the fish is still ordinary.
    EXPECT_FALSE(musky.getLegendaryModel()) << "an ordinary fish has no legendary model";
    EXPECT_TRUE(musky.getModel());
    EXPECT_STREQ(musky.modelInstance.getModelName(), "Musky.dfm");
    EXPECT_STREQ(musky.charInfoFilename.c_str(), "Musky.cit");
    // From here getModel picks the legendary files by itself, and it also raises the body size to
    // the legendary class, which nothing in this test sets.
    musky.legendary = true;
    EXPECT_TRUE(musky.getModel());
    EXPECT_STREQ(musky.modelInstance.getModelName(), "Musky_xl.dfm");
    EXPECT_EQ(musky.bodySize, CFish::eBodySizeLegendary);
    CEel eel;
    eel.legendary = true;
    // The eel has no legendary files, so the call succeeds with the ordinary model, whereas the
    // ordinary Musky above was refused.
    EXPECT_TRUE(eel.getLegendaryModel()) << "the eel answers as getModel";
    EXPECT_STREQ(eel.modelInstance.getModelName(), "EEL.dfm");
}

// --- the legendary roll ---------------------------------------------------------------------

class FishLegendary : public testing::Test {
protected:
    // The spawned flags, the statistics and the challenge flag are global, and the roll reads all
    // of them. They are cleared here so that no earlier test can block a legendary fish. The
    // statistics are copied before the reset, or there would be nothing to put back.
    void SetUp() override {
        CFish::ResetLegendary();
        savedStats = *gStats;
        gStats->Reset();
        gGame->challengeHasStarted = false;
    }
    void TearDown() override {
        CFish::ResetLegendary();
        *gStats = savedStats;
        gGame->challengeHasStarted = false;
    }
    CStatistics savedStats;
};

TEST_F(FishLegendary, TheRollNeedsPermissionNoCatchNoSpawnNoChallenge) {
    struct Case {
        const char* name;
        bool allowed;
        float chance;
        int caughtStat; // species + 12 set to this
        bool spawned;
        bool challenge;
        bool legendary;
    };
    // The first row meets every condition, and each later row breaks just one of them, so a
    // failing row names the condition that is not respected.
    const Case cases[] = {
        {"allowed, certain", true, 100.0f, 0, false, false, true},
        {"not allowed", false, 100.0f, 0, false, false, false},
        {"chance 0", true, 0.0f, 0, false, false, false},
        {"already caught", true, 100.0f, 1, false, false, false},
        {"already spawned", true, 100.0f, 0, true, false, false},
        {"in a challenge", true, 100.0f, 0, false, true, false},
    };
    for (const Case& c : cases) {
        // The winning row marks its species as spawned, which would block the rows after it if the
        // flags were not cleared each time.
        CFish::ResetLegendary();
        // The catch statistic for a species sits at its number plus 12.
        gStats->intStatistics[eMusky + 12] = c.caughtStat;
        CFish::SetLegendarySpawned(eMusky, c.spawned);
        gGame->challengeHasStarted = c.challenge;
        CMusky fish;
        fish.allowLegendary(c.allowed);
        fish.setLegendarySpawnChance(c.chance);
        fish.doLegendaryDetermination();
        EXPECT_EQ(fish.legendary, c.legendary) << c.name;
        EXPECT_EQ(fish.bodySize == CFish::eBodySizeLegendary, c.legendary) << c.name;
        // The flag is checked only for a fish that became legendary, because the row for an
        // already spawned one sets it beforehand.
        if (c.legendary) {
            EXPECT_TRUE(CFish::isLegendarySpawned(eMusky)) << c.name;
        }
    }
    gGame->challengeHasStarted = false;
    gStats->Reset();
    // One legendary fish of a species until the flags are reset.
    CFish::ResetLegendary();
    // Both fish have permission and a chance of 100, so nothing but the flag left by the first can
    // turn the second one down.
    CMusky first, second;
    for (CFish* f : {static_cast<CFish*>(&first), static_cast<CFish*>(&second)}) {
        f->allowLegendary(true);
        f->setLegendarySpawnChance(100.0f);
        f->doLegendaryDetermination();
    }
    EXPECT_TRUE(first.legendary);
    EXPECT_FALSE(second.legendary);
    CFish::ResetLegendary();
    EXPECT_FALSE(CFish::isLegendarySpawned(eMusky));
}

TEST_F(FishLegendary, SunfishAndEelsAreNeverLegendary) {
    CSunfish sunfish;
    CEel eel;
    for (CFish* f : {static_cast<CFish*>(&sunfish), static_cast<CFish*>(&eel)}) {
        f->allowLegendary(true);
        f->setLegendarySpawnChance(100.0f);
        // Permission and a certain chance are both given, so the refusal can only come from the
        // species. The spawned flag has to stay clear as well.
        f->doLegendaryDetermination();
        EXPECT_FALSE(f->legendary) << f->getClassName();
        EXPECT_NE(f->bodySize, CFish::eBodySizeLegendary);
        EXPECT_FALSE(CFish::isLegendarySpawned(f->getSpecies()));
    }
}

// --- the script methods ---------------------------------------------------------------------

class FishScript : public VeskaTestVM {
protected:
    // The order matters: first the machine itself, then the CFish class, then the script methods,
    // whose signatures name that class.
    void SetUp() override {
        VeskaTestVM::SetUp();
        VeskaVirtualMachine::exportClass("CFish", nullptr, -1);
        initFishScriptMethods();
    }
};

TEST_F(FishScript, TheMethodsAnswerAndANullFishRaises) {
    CMusky fish;
    fish.weight = 7.25f;
    fish.bodySize = CFish::eBodySizeLarge;
    // The block a method call works on: the word for the result comes first, then the object as a
    // 32-bit address. A call writes its result into the block, so a fresh one is filled in before
    // the next call.
    struct Word {
        uint32_t result = 0;
        uint32_t object = 0;
    };
    DynamicString error;
    Word w{0, toAddr32(&fish)};
    ASSERT_EQ(callVeskaExport("float CFish::getFishWeight{@CFish}()", &w, error), 0) << error.c_str();
    float weight;
    // The result word holds the bits of a float, so they are copied over; a numeric conversion
    // would turn the bit pattern into a huge number.
    std::memcpy(&weight, &w.result, 4);
    EXPECT_EQ(weight, 7.25f);
    w = Word{0, toAddr32(&fish)};
    ASSERT_EQ(callVeskaExport("int CFish::getFishSize{@CFish}()", &w, error), 0) << error.c_str();
    // The large body size reaches the script as the plain number 3.
    EXPECT_EQ(w.result, 3u);
    w = Word{0, toAddr32(&fish)};
    ASSERT_EQ(callVeskaExport("int CFish::getFishType{@CFish}()", &w, error), 0) << error.c_str();
    EXPECT_EQ(w.result, static_cast<uint32_t>(eMusky));

    const struct {
        const char* name;
        const char* message;
    } methods[] = {
        {"float CFish::getFishWeight{@CFish}()", "CFish::getFishWeight - called on NULL object"},
        {"int CFish::getFishSize{@CFish}()", "CFish::getFishSize - called on NULL object"},
        {"int CFish::getFishType{@CFish}()", "CFish::getFishType - called on NULL object"},
    };
    for (const auto& m : methods) {
        Word none{0, 0};
        // Cleared before each call so that a message left by the previous method cannot satisfy
        // the check.
        error = "";
        EXPECT_EQ(callVeskaExport(m.name, &none, error), eProcessTickNativeException) << m.name;
        EXPECT_STREQ(error.c_str(), m.message);
    }
    // This method returns nothing, so its block has no result word, only the two arguments: the
    // object and the event, both 0.
    uint32_t setBlock[2] = {0, 0};
    error = "";
    EXPECT_EQ(callVeskaExport("void CFish::setOnClaimEvent{@CFish}((void(@CFish)))", setBlock, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CFish::setOnClaimEvent - called on NULL object");
}

// --- the catch ------------------------------------------------------------------------------

// The hero angler with a rod and its lure, and a fish in the water.
class FishCatch : public testing::Test {
protected:
    void SetUp() override {
        savedHero = gHeroList[0];
        // A fish gets to the lure through the first hero: from the hero list to the angler, to the
        // rod, to the lure on its node. Every link is set up here, and tests break single ones to
        // see what happens.
        gHeroList[0] = &angler;
        angler.pickupObjectNow(0, &rod, nullptr);
        angler.rod = &rod;
        rod.lureNode.lure = &lure;
        gGame->challengeHasStarted = false;
        // A fixed seed makes the random draws, such as the thrash timer's, the same on every run.
        gRandomNumber = 4321;
    }
    void TearDown() override {
        // The angler is a member of the fixture and goes away with it, so the global list must not
        // keep pointing at him.
        gHeroList[0] = savedHero;
        // Members are destroyed in reverse order, the lure before the rod, so the rod has to let
        // go of the lure first.
        rod.lureNode.lure = nullptr;
    }
    void lureAt(float height) {
        const CVector p(0.0f, height, 20.0f);
        lure.setPos(&p, nullptr);
    }

    CActor* savedHero = nullptr;
    CAngler angler;
    CFishingRod rod;
    CLure lure;
};

TEST_F(FishCatch, AFishNoticesALureBetweenTheSurfaceAndFourFeetAbove) {
    const struct {
        float height;
        bool interest;
    } cases[] = {{0.0f, false}, {0.1f, true}, {3.9f, true}, {4.0f, false}, {-2.0f, false}};
    // Both limits are outside the range: a lure exactly at the surface or exactly 4 ft above it is
    // not noticed.
    for (const auto& c : cases) {
        CLMBass fish;
        lureAt(c.height);
        fish.processLureInterest();
        EXPECT_EQ(fish.lureInterest, c.interest) << c.height;
        EXPECT_EQ(fish.getLure(), c.interest ? &lure : nullptr) << c.height;
    }
    // Remembered after the interest goes: the investigation reads it.
    CLMBass fish;
    // The fish first notices the lure, then the interest is dropped and the lure moved 10 ft up,
    // out of range. The second call must neither bring the interest back nor forget the lure.
    lureAt(1.0f);
    fish.processLureInterest();
    fish.lureInterest = false;
    lureAt(10.0f);
    fish.processLureInterest();
    EXPECT_FALSE(fish.lureInterest);
    EXPECT_EQ(fish.getLure(), &lure);
    // Neither a Sunfish nor a fish on the lure or in a fight.
    CSunfish sunfish;
    lureAt(1.0f);
    sunfish.processLureInterest();
    EXPECT_FALSE(sunfish.lureInterest);
    // The lure still hangs at 1 ft, where a swimming bass would notice it, so only the state holds
    // these fish back.
    for (EFishGoalType s : {eFishStateLure, eFishStateFight}) {
        CLMBass busy;
        busy.setState(s);
        busy.processLureInterest();
        EXPECT_FALSE(busy.lureInterest) << s;
    }
}

// The fish asks the angler for the rod in his hand: it notices the lure even
// when nothing else has asked the angler for his rod this run (in the game the
// angler happens to process first and ask).
TEST_F(FishCatch, AFishFindsTheRodInTheAnglersHandItself) {
    // Clears just the angler's own note of his rod. The rod itself is still in his hand from
    // SetUp, and the fish has to find it there.
    angler.rod = nullptr;
    CLMBass fish;
    lureAt(1.0f);
    fish.processLureInterest();
    EXPECT_TRUE(fish.lureInterest);
    EXPECT_EQ(fish.getLure(), &lure);
    // A hero who is no angler has no lure to notice.
    CActor walker;
    // A plain actor stands in as the hero; TearDown puts the saved one back.
    gHeroList[0] = &walker;
    CLMBass other;
    other.processLureInterest();
    EXPECT_FALSE(other.lureInterest);
    EXPECT_EQ(other.getLure(), nullptr);
}

TEST_F(FishCatch, TheLureAndFightStatesAndTheHook) {
    CLMBass fish;
    fish.EnterLure();
    EXPECT_EQ(fish.getState(), eFishStateLure);
    fish.LeaveLure();
    EXPECT_EQ(fish.getState(), eFishStateSwim);
    fish.EnterFight();
    EXPECT_EQ(fish.getState(), eFishStateFight);
    EXPECT_GE(fish.thrashTimer, 0.5f);
    EXPECT_LE(fish.thrashTimer, 1.0f);
    // The fight sets this flag on the actor and leaving the fight takes it off again, as checked
    // further down.
    EXPECT_TRUE(fish.actorFlags & CActorBase::eFlagAlwaysInRange);
    fish.setTheHook();
    EXPECT_TRUE(fish.hookSet);
    // Set by hand so that leaving the fight has something to clear; both marks would otherwise
    // prove nothing.
    fish.pinned = true;
    fish.rewardFish = true;
    fish.LeaveFight();
    EXPECT_EQ(fish.getState(), eFishStateSwim);
    EXPECT_FALSE(fish.hookSet);
    EXPECT_FALSE(fish.pinned);
    EXPECT_FALSE(fish.rewardFish) << "a fish that got away loses the reward mark";
    EXPECT_FALSE(fish.actorFlags & CActorBase::eFlagAlwaysInRange);
    // An exhausted fish keeps it.
    fish.EnterFight();
    // Set after EnterFight, because entering a fight makes its own draw for the reward mark.
    fish.rewardFish = true;
    fish.exhausted = true;
    fish.LeaveFight();
    EXPECT_TRUE(fish.rewardFish);
    // A legendary fish is never a reward fish, whatever the draws.
    for (int i = 0; i < 200; ++i) {
        // The mark is drawn at random, so one fish without it would show little; 200 fresh ones
        // make a missing check for legendary fish likely to show.
        CMusky legend;
        legend.legendary = true;
        legend.EnterFight();
        ASSERT_FALSE(legend.rewardFish);
    }
    // Spitting the lure ends the fight.
    fish.EnterFight();
    // Starts from a fish with every mark of a running fight and off its spline, so the one call
    // has to undo all of it.
    fish.bitten = fish.hookSet = fish.fightJumping = true;
    fish.followingSpline = false;
    fish.ResetSpitLure();
    EXPECT_FALSE(fish.bitten || fish.hookSet || fish.fightJumping);
    EXPECT_TRUE(fish.followingSpline);
    EXPECT_EQ(fish.getState(), eFishStateSwim);
}

TEST_F(FishCatch, ThePendingBiteGoesToTheHerosAngler) {
    CLMBass fish;
    fish.bitePending = true;
    fish.handleBite();
    EXPECT_EQ(fish.getState(), eFishStateFight);
    EXPECT_FALSE(fish.bitePending);
    // Cleared so that the null checks below show that those bites did not reach the angler, and
    // are not misled by this first one.
    angler.hookedFish = nullptr;
    // No hero, or a hero of another kind: the hand-off is skipped, the fight
    // still starts.
    testsupport::registerTestCharacterClasses();
    testsupport::CTestCharacter other;
    // Both heroes are turned down without a crash: an empty place in the list, and a character who
    // is not an angler.
    for (CActor* hero : {static_cast<CActor*>(nullptr), static_cast<CActor*>(&other)}) {
        gHeroList[0] = hero;
        CLMBass f;
        f.bitePending = true;
        f.handleBite();
        EXPECT_EQ(f.getState(), eFishStateFight);
        EXPECT_EQ(angler.hookedFish, nullptr);
    }
}

TEST_F(FishCatch, SmallFishNearTheAnglerAreLandedEarly) {
    // He stands 3 ft up, and the fish lie at height 0. The straight line to a fish 5 ft out would
    // be about 5.83 ft, so the first case passes only if his height is left out.
    const CVector at(0.0f, 3.0f, 0.0f);
    angler.setPos(&at, nullptr);
    const struct {
        float weight;
        float distance;
        bool small;
    } cases[] = {{2.0f, 5.0f, true}, {2.01f, 5.0f, false}, {2.0f, 5.01f, false}, {0.5f, 1.0f, true}};
    // Both limits are inclusive: 2.0 lb and 5.0 ft still count, while a hundredth more of either
    // does not.
    for (const auto& c : cases) {
        CLMBass fish;
        fish.weight = c.weight;
        // The angler counts at the water's height.
        const CVector p(0.0f, 0.0f, c.distance);
        fish.setPos(&p, nullptr);
        EXPECT_EQ(fish.submitSmall(), c.small) << c.weight << " lb at " << c.distance;
    }
    gHeroList[0] = nullptr;
    CLMBass alone;
    // Light enough to be landed early, so the refusal comes from the missing hero and not from the
    // weight.
    alone.weight = 0.5f;
    EXPECT_FALSE(alone.submitSmall()) << "no hero";
}

TEST_F(FishCatch, FightJumpsNeedTheSpeciesAndRoomFromTheAngler) {
    CLMBass bass;
    CCatfish catfish;
    // The two spots lie on either side of the limit: 15.0 ft is far enough for a jump, and 14.9 ft
    // is not. The catfish stays at the far one, so its refusal is due to its species.
    const CVector near(0.0f, -3.0f, 14.9f), far(0.0f, -3.0f, 15.0f);
    bass.setPos(&far, nullptr);
    catfish.setPos(&far, nullptr);
    EXPECT_TRUE(bass.canFightJump(false));
    EXPECT_FALSE(catfish.canFightJump(false)) << "catfish do not leap";
    bass.setPos(&near, nullptr);
    EXPECT_FALSE(bass.canFightJump(false));
}

TEST_F(FishCatch, StaminaComesBackOutsideTheFight) {
    CLMBass fish;
    fish.attributes.fullStamina = 50.0f;
    fish.stamina = 49.5f;
    fish.processLureInterest();
    // Stamina comes back at 1 a second: a quarter of a second lifts 49.5 to 49.75. The full second
    // after it would reach 50.75 and is held at 50. The percentage is a fraction, 1.0 when full.
    fish.process(0.25f);
    EXPECT_FLOAT_EQ(fish.stamina, 49.75f);
    fish.process(1.0f);
    EXPECT_FLOAT_EQ(fish.stamina, 50.0f) << "never past full";
    EXPECT_FLOAT_EQ(fish.getStaminaPercent(), 1.0f);
}

TEST_F(FishCatch, PickingUpLandsTheFish) {
    const int32_t savedMode = gGame->gameMode;
    // The meter belongs to the global overlay, so it is put back to inactive before each mode and
    // again at the end; otherwise the first catch would still show in the second.
    HUDReputationMeter& meter = gOverlay->root.reputationMeter;
    // The reputation meter fades in for the catch only in the mode without a tag.
    for (const int32_t mode : {eGameModeNone, eGameModeQuick}) {
        gGame->gameMode = mode;
        meter.showRequest = false;
        meter.enabled = false;
        meter.state = CHudElement::eStateInactive;
        meter.stateTimer = meter.stateDuration = 0.0f;
        CLMBass fish;
        fish.pinned = true;
        fish.pickUp();
        EXPECT_TRUE(fish.landed);
        EXPECT_FALSE(fish.pinned);
        EXPECT_TRUE(fish.actorFlags & CActorBase::eFlagCinematic);
        EXPECT_EQ(meter.showRequest, mode == eGameModeNone) << mode;
        EXPECT_EQ(meter.enabled, mode == eGameModeNone) << mode;
        EXPECT_EQ(meter.state,
                  mode == eGameModeNone ? CHudElement::eStateActivating : CHudElement::eStateInactive)
            << mode;
        // The fade-in lasts one second, and without a fade the duration keeps the 0 set above.
        EXPECT_EQ(meter.stateDuration, mode == eGameModeNone ? 1.0f : 0.0f) << mode;
    }
    gGame->gameMode = savedMode;
    meter.showRequest = false;
    meter.enabled = false;
    meter.state = CHudElement::eStateInactive;
}

TEST_F(FishCatch, AFishThatGoesMidCatchLeavesNoPointersBehind) {
    CCountingSpawner spawner;
    // A fish can go in two ways: despawned first and deleted later, or deleted outright. Both have
    // to clear the same pointers.
    for (bool byDespawn : {true, false}) {
        CLMBass* fish = new CLMBass;
        fish->owner = &spawner;
        fish->bitten = true;
        fish->lure = &lure;
        // The angler, the rod's casting game and the lure each point back at the fish, and each
        // would be left dangling once it is deleted.
        angler.hookedFish = fish;
        rod.getCastingGame().fish = fish;
        lure.hookedFish = fish;
        lure.claimed = true;
        if (byDespawn) {
            fish->despawn();
            EXPECT_TRUE(fish->actorFlags & CActorBase::eFlagMarkedForDeletion);
            // Despawning tells the spawner and then drops it, so the delete that follows does not
            // report the fish a second time. That is why the count at the end is 2 and not 3.
            EXPECT_EQ(fish->owner, nullptr);
        }
        delete fish;
        EXPECT_EQ(angler.hookedFish, nullptr) << byDespawn;
        EXPECT_EQ(rod.getCastingGame().fish, nullptr) << byDespawn;
        EXPECT_EQ(lure.hookedFish, nullptr) << byDespawn;
        EXPECT_FALSE(lure.claimed) << byDespawn;
    }
    EXPECT_EQ(spawner.removed, 2) << "told once each way";
    // Another fish's pointers stay.
    CLMBass other, going;
    // The angler holds one fish while a different one leaves. The leaving fish must compare before
    // it clears, and here it must leave both the pointer and the claim on the lure alone.
    angler.hookedFish = &other;
    lure.claimed = true;
    going.despawn();
    EXPECT_EQ(angler.hookedFish, &other);
    EXPECT_TRUE(lure.claimed);
    // The angler outlives the local fish he points at, so the pointer is cleared before that fish
    // goes out of scope.
    angler.hookedFish = nullptr;
}

// --- locomotion -----------------------------------------------------------------------------

TEST(FishLocomotion, TheSwimBlendFollowsTheMovementFraction) {
    const struct {
        float movement;
        bool walkFlag;
        float slow, fast;
    } cases[] = {{0.0f, false, 1, 0},         {0.3f, false, 1, 0},  {0.3001f, false, 0.9996f, 0.0004f},
                 {0.425f, false, 0.5f, 0.5f}, {0.55f, false, 0, 1}, {1.0f, false, 0, 1},
                 {1.0f, true, 1, 0}};
    // The weights cross over between 0.3 and 0.55, a span of 0.25. At 0.425 they are equal, and at
    // 0.3001 the fast share is 0.0001 / 0.25 = 0.0004. The walk flag keeps the slow swim even at
    // full movement.
    for (const auto& c : cases) {
        CLMBass fish;
        // The movement fraction is the forward part, z, of the controls.
        fish.controls = CVector(0.0f, 0.0f, c.movement);
        fish.frameFlags = c.walkFlag ? CCharacter::eFrameFlagWalk : 0;
        float slow = -1, fast = -1;
        fish.getWalkRunBlendPct(slow, fast);
        EXPECT_NEAR(slow, c.slow, 1e-3f) << c.movement;
        EXPECT_NEAR(fast, c.fast, 1e-3f) << c.movement;
    }
    // The slow weight moves at most 2 a second.
    CLMBass fish;
    fish.controls = CVector(0.0f, 0.0f, 1.0f);
    // The function returns the fast share, 1 minus the slow weight. The slow weight starts at 1
    // and wants 0: after 0.1 s it may have moved 0.2, down to 0.8. The full second after it would
    // allow 2, but it stops at 0.
    EXPECT_FLOAT_EQ(fish.filterWalkRunPct(0.1f), 0.2f);
    EXPECT_FLOAT_EQ(fish.slowWeight, 0.8f);
    EXPECT_FLOAT_EQ(fish.filterWalkRunPct(1.0f), 1.0f);
}

TEST(FishLocomotion, TheProceduralVariablesLagTowardTheirTargets) {
    CLMBass fish;
    // The last two numbers are the variable's limits, which is why a turn of 3 is cut to 1 below.
    static const SAnimationVarDef heading{"heading", false, false, 0.0f, -1.0f, 1.0f};
    static const SAnimationVarDef bend{"bend", false, false, 0.0f, -1.0f, 1.0f};
    static const SAnimationVarDef twist{"twist", false, false, 0.0f, -1.0f, 1.0f};
    static const SAnimationVarDef dummy{"dummy", false, false, 0.0f, 0.0f, 1.0f};
    fish.headingVar = &heading;
    fish.bendVar = &bend;
    fish.twistVar = &twist;
    fish.dummyVar = &dummy;
    fish.animationVariablesFound = true;
    fish.setTurnBlendWeight(3.0f);
    EXPECT_EQ(fish.headingTarget, 1.0f) << "clamped";
    // Each variable moves by rate × time × the gap to its target. The bend goes from 0 to -0.5 ×
    // 0.1 = -0.05. The twist is not given a target here; it starts with 1, so 4 × 0.1 of the gap
    // makes 0.4.
    fish.setBendBlendWeight(-0.5f);
    fish.processAnimationVariables(0.1f);
    EXPECT_FLOAT_EQ(fish.headingCurrent, 0.1f) << "rate 1 toward a larger target";
    EXPECT_FLOAT_EQ(fish.bendCurrent, -0.05f);
    EXPECT_FLOAT_EQ(fish.twistCurrent, 0.4f) << "twist at rate 4 toward 1";
    fish.setTurnBlendWeight(0.05f);
    // The target is now smaller than the current value, so the rate is 8: 0.8 of the gap from 0.1
    // to 0.05 is covered, which leaves 0.06.
    fish.processAnimationVariables(0.1f);
    EXPECT_FLOAT_EQ(fish.headingCurrent, 0.1f + 0.8f * (0.05f - 0.1f)) << "rate 8 toward a smaller one";
    fish.setTurnBlendWeight(0.0f);
    // At rate 16 the step would be 1.6 times the gap. It is held to the whole gap, so the value
    // lands on 0 without overshooting.
    fish.processAnimationVariables(0.1f);
    EXPECT_FLOAT_EQ(fish.headingCurrent, 0.0f) << "rate 16: there at once";
    // The fight swings the twist from side to side.
    fish.twistCurrent = 0.995f;
    fish.twistTarget = 1.0f;
    // The twist at 0.995 is within 0.01 of its target 1, so the fight turns the target round to
    // -1. At 0.5 it is 1.5 away from the new target, which therefore stays.
    fish.processFight();
    EXPECT_EQ(fish.twistTarget, -1.0f);
    fish.twistCurrent = 0.5f; // on its way over
    fish.processFight();
    EXPECT_EQ(fish.twistTarget, -1.0f) << "only once it comes within 0.01";
    // Without the variables nothing moves.
    CLMBass still;
    // The flag that says the variables were found is never set on this fish, so processing must
    // leave its current values alone.
    still.setTurnBlendWeight(1.0f);
    still.processAnimationVariables(0.5f);
    EXPECT_EQ(still.headingCurrent, 0.0f);
}

// --- the body -------------------------------------------------------------------------------

TEST(FishBody, TheCapsuleComesFromTheLengthAndTheModelsBox) {
    const struct {
        const char* name;
        CFish* fish;
        float length;
        float height, width, depth;
        float radius, capsuleLength, offset;
    } cases[] = {
        {"walleye", new CWalleye, 2.0f, 0.4f, 0.4f, 1.0f, 0.4f, 1.2f, -0.3f},
        {"bass", new CLMBass, 1.0f, 0.2f, 0.1f, 1.0f, 0.1f, 0.8f, -0.07f},
        {"eel", new CEel, 2.0f, 0.1f, 0.1f, 1.0f, 0.1f, 1.8f, -0.8f},
        {"musky", new CMusky, 3.0f, 0.2f, 0.2f, 1.0f, 0.3f, 2.4f, -0.9f},
        // Higher than deep: the length would be negative and is 0.
        {"tall", new CLMBass, 1.0f, 2.0f, 0.5f, 1.0f, 1.0f, 0.0f, -0.07f},
    };
    // The radius is half the larger of height and width, times the length; the straight part is
    // depth times length less two radii. For the walleye that is 0.5 × 0.4 × 2 = 0.4 and 2 - 0.8 =
    // 1.2. The two bass rows share one offset although their boxes differ, so the offset does not
    // come from the box.
    for (const auto& c : cases) {
        c.fish->attributes.length = c.length;
        CBoundingBox3D box;
        // The box is built evenly about the origin, so only its size can affect the result.
        box.min = CVector(-0.5f * c.width, -0.5f * c.height, -0.5f * c.depth);
        box.max = CVector(0.5f * c.width, 0.5f * c.height, 0.5f * c.depth);
        c.fish->computeCapsule(box);
        EXPECT_NEAR(c.fish->capsuleRadius, c.radius, 1e-5f) << c.name;
        EXPECT_NEAR(c.fish->capsuleLength, c.capsuleLength, 1e-5f) << c.name;
        EXPECT_NEAR(c.fish->capsuleOffset, c.offset, 1e-5f) << c.name;
        // The capsule's ends lie on the body axis about its centre.
        CVector a, b;
        float r;
        c.fish->getCapsule(&a, &b, &r);
        EXPECT_NEAR(r, c.radius, 1e-5f);
        // The first end lies behind the centre and the second in front of it. For the walleye they
        // are at -0.3 - 0.6 = -0.9 and -0.3 + 0.6 = 0.3. The fish has not been moved or turned, so
        // its body axis is still the z axis.
        EXPECT_NEAR(a.z, c.offset - 0.5f * c.capsuleLength, 1e-5f) << c.name;
        EXPECT_NEAR(b.z, c.offset + 0.5f * c.capsuleLength, 1e-5f) << c.name;
        delete c.fish;
    }
    CLMBass fish;
    EXPECT_FALSE(fish.shouldAddGravity()) << "a fish never falls";
    EXPECT_FALSE(fish.shouldSimMovement());
    EXPECT_EQ(fish.cog, vzero);
}

} // namespace
} // namespace fish_fish_test
