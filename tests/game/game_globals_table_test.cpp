// The game's 72 script globals: their prototypes in export order, and what
// each group does when a script calls it.

#include <gtest/gtest.h>

#include "angler/Angler.h"
#include "core/timefact.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuHero.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "game/player_profile.h"
#include "physics/physics.h"
#include "platform/controls.h"
#include "tests/support/veska_assembler.h"
#include "ui/overlay.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace game_game_globals_table_test {
namespace {

// The functions in the order scripts see them exported.
const char* const kExpectedOrder[] = {
    "animation",
    "goal",
    "channels",
    "team",
    "clearDebug",
    "display",
    "displayDialog",
    "displayWeight",
    "checkIfPC",
    "setDisplayColor",
    "setDisplayPosition",
    "setDisplaySize",
    "setDisplayBoxed",
    "setDisplayMaxWidth",
    "awardAchievement",
    "enableHUD",
    "quitLevel",
    "restartLevel",
    "chainToLevel",
    "cancelWalkToOnAllCharacters",
    "saveCheckpoint",
    "defineCheckpoint",
    "loadCheckpoint",
    "addLight",
    "setGravity",
    "resetGravity",
    "fade",
    "slowTime",
    "addCash",
    "addGiftCash",
    "addGiftCashNoText",
    "unlockItem",
    "winItem",
    "setBuoyStruckEvent",
    "setSpotChallengeEvent",
    "setSpotCastingEvent",
    "getCastingDataEvent",
    "enableFishingIndicators",
    "finishCountDown",
    "enableFishing",
    "endOrvantaChallenges",
    "setWindDirRange",
    "setWindSpeedRange",
    "setWindInstability",
    "resetChallengeType",
    "whichTypeOfChallenge",
    "whichGoalOfChallenge",
    "challengeStarted",
    "setCastingChallengeOver",
    "setTournamentOver",
    "castingDistance",
    "perfectCast",
    "castingTimes",
    "setTutorialFinished",
    "tutorialFinished",
    "setBoatGarageTutorialFinished",
    "getBoatGarageTutorialFinished",
    "setCastingAllowed",
    "ResetMessages",
    "SetGameContext",
    "setupGrass",
    "startCastingScoreEffect",
    "disableHumanBoatControls",
    "ignorePlayerInput",
    "getBoatSpeed",
    "setProcessingTutorial",
    "setOkToSave",
    "setNeedToSave",
    "displayGiftCard",
    "displayGiftCard2",
    "usingDefaultController",
    "gotoMainMenuOutDoor",
};

TEST(GameGlobalsTable, SeventyTwoFunctionsInTheirOrder) {
    // Fatal checks, because the loop below indexes both tables up to this count and would run past
    // the end if they differed in length.
    ASSERT_EQ(kGameGlobalExportCount, 72);
    ASSERT_EQ(sizeof kExpectedOrder / sizeof kExpectedOrder[0], 72u);
    for (int i = 0; i < kGameGlobalExportCount; ++i) {
        const std::string prototype = kGameGlobalExports[i].prototype;
        // The name lies between the first parenthesis and the last space before it. For "void
        // display(string text, ...", open is 12 and space is 4, so substr(5, 7) gives "display".
        // Parentheses inside the parameter list come later and do not disturb this.
        const size_t open = prototype.find('(');
        const size_t space = prototype.rfind(' ', open);
        EXPECT_EQ(prototype.substr(space + 1, open - space - 1), kExpectedOrder[i]) << i;
    }
    // Entries 5 and 18 are compared whole because parameter names and default values are part of
    // the exported text, while the loop checks names only.
    EXPECT_STREQ(kGameGlobalExports[5].prototype,
                 "void display(string text, float duration = -1.0, int slot = 0)");
    EXPECT_STREQ(kGameGlobalExports[18].prototype,
                 "void chainToLevel(String levelName, String descriptionTag = \"description\")");
}

// An argument block: 4-byte words, 12-byte vectors, and string objects built
// in place (destroyed with the block).
class Block {
public:
    // A function that returns a value finds its result slot in the first word, ahead of the
    // arguments. It starts at 0, so any other value read afterwards was written by the call.
    explicit Block(bool result = false) {
        if (result) word(0);
    }
    // Strings are remembered as offsets, not pointers, because the buffer may move each time an
    // argument is appended.
    ~Block() {
        for (size_t at : strings) reinterpret_cast<String*>(bytes.data() + at)->~String();
    }
    // The appenders return the block itself, so a chain of calls keeps filling one block in
    // argument order instead of working on copies.
    Block& word(uint32_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &v, 4);
        return *this;
    }
    // Stores the bit pattern, not a converted integer: 4.0f becomes 0x40800000.
    Block& f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return word(w);
    }
    Block& vec(float x, float y, float z) { return f(x).f(y).f(z); }
    Block& str(const char* text) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        // The string object has to be constructed in the raw bytes before the assignment that
        // follows, which needs a live object to assign to.
        new (bytes.data() + at) FastString;
        *reinterpret_cast<String*>(bytes.data() + at) = text;
        strings.push_back(at);
        return *this;
    }
    Block& nullStr() {
        // The offset is taken before the resize, while the size still equals the position of the
        // new word. The resize fills that word with zeros.
        strings.push_back(bytes.size());
        bytes.resize(bytes.size() + 4); // a script string of address 0
        return *this;
    }
    // Call this after the last argument has been added. It pads the block with zeros to 64 bytes,
    // so a word appended later would land behind the padding, and growth could invalidate the
    // returned pointer.
    void* data() {
        bytes.reserve(64);
        if (bytes.size() < 64) bytes.resize(64);
        return bytes.data();
    }
    // Reads the first word, so it gives a result only for a block made with Block(true) and
    // already passed to a call.
    int32_t resultInt() const {
        int32_t v;
        std::memcpy(&v, bytes.data(), 4);
        return v;
    }
    float resultFloat() const {
        float v;
        std::memcpy(&v, bytes.data(), 4);
        return v;
    }

private:
    std::vector<uint8_t> bytes;
    std::vector<size_t> strings;
};

class GameGlobalsCalls : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        GameGlobals::initClass_IMPL();
        // The HUD checks read through gGameBase, so it has to be the same object that the other
        // checks reach through gGame.
        gGameBase = gGame;
        gGame->resetMessages();
        savedSubtitles = gShowSubtitles;
    }
    // These globals outlive a test, so they are put back here before the base class takes down the
    // virtual machine. State that only one test touches is restored by that test itself.
    void TearDown() override {
        gGame->resetMessages();
        gShowSubtitles = savedSubtitles;
        gLevelToLoad[0] = 0;
        quitLevel = restartLevel = false;
        gSaveGameId = -1;
        gCheckpointId = -1;
        VeskaTestVM::TearDown();
    }
    // The name is the prototype reduced to its types, without parameter names or defaults. A
    // failed ASSERT returns from this helper only, so the calling test goes on and still reaches
    // its own cleanup.
    static void call(const char* name, Block& block) {
        DynamicString error;
        ASSERT_EQ(callVeskaExport(name, block.data(), error), eProcessTickIdle)
            << name << " " << error.c_str();
    }
    uint8_t savedSubtitles = 0;
};

TEST_F(GameGlobalsCalls, MessagesAreStandardAndTheDialogFollowsTheSubtitles) {
    Block display;
    display.str("Hello").f(4.0f).word(eMessageSlotTopCenter);
    call("void display(string,float,int)", display);
    const SOnScreenMessage& top = gGame->messages[eMessageSlotTopCenter];
    EXPECT_STREQ(top.text, "Hello");
    EXPECT_EQ(top.timeLeft, 4.0f);
    EXPECT_EQ(top.size, 0.8f);
    EXPECT_TRUE(top.boxed);
    EXPECT_EQ(top.color, 0xFFFFFFFFu);

    // The silent case comes first, while the slot is still empty. After the spoken line, a message
    // would be showing whether or not the setting was obeyed.
    gShowSubtitles = 0;
    Block quiet;
    quiet.str("Psst").f(2.0f).word(3).f(15.0f);
    call("void displayDialog(string,float,int,float)", quiet);
    EXPECT_FALSE(gGame->messages[eMessageSlotCustom].isShowing()) << "subtitles off: nothing";
    gShowSubtitles = 1;
    Block spoken;
    // Slot 3 is requested on purpose: the text must appear in the custom slot, and slot 3 must
    // stay empty.
    spoken.str("Psst").f(2.0f).word(3).f(25.0f);
    call("void displayDialog(string,float,int,float)", spoken);
    EXPECT_STREQ(gGame->messages[eMessageSlotCustom].text, "Psst") << "always the dialog slot";
    EXPECT_EQ(gGame->messages[eMessageSlotCustom].y, 120.0f);
    EXPECT_FALSE(gGame->messages[3].isShowing());

    // The challenge flag picks the slot here, not the slot argument, which is 0 in both calls:
    // custom while no challenge runs, bottom center during one. The weight is rounded to one
    // decimal, so 4.26 reads 4.3.
    gGame->challengeHasStarted = false;
    Block weight;
    weight.str("You caught a").f(4.26f).str("Bass").f(3.0f).word(0);
    call("void displayWeight(string,float,string,float,int)", weight);
    EXPECT_STREQ(gGame->messages[eMessageSlotCustom].text, "You caught a 4.3 pound Bass.");
    gGame->challengeHasStarted = true;
    Block during;
    during.str("Got").f(1.0f).nullStr().f(3.0f).word(0);
    call("void displayWeight(string,float,string,float,int)", during);
    EXPECT_STREQ(gGame->messages[eMessageSlotBottomCenter].text, "Got 1.0 pound .")
        << "a null species is empty";
    gGame->challengeHasStarted = false;
}

TEST_F(GameGlobalsCalls, LevelsAndCheckpoints) {
    Block chain;
    chain.str("NEXT.lvl").str("whatever");
    call("void chainToLevel(String,String)", chain);
    EXPECT_STREQ(gLevelToLoad, "NEXT.lvl");
    Block quit;
    call("void quitLevel()", quit);
    EXPECT_TRUE(quitLevel);
    EXPECT_STREQ(gLevelToLoad, "");
    EXPECT_EQ(gSaveGameId, -1);
    Block restart;
    call("void restartLevel()", restart);
    EXPECT_TRUE(restartLevel);
    EXPECT_EQ(gSaveGameId, 7);
    EXPECT_EQ(gCheckpointId, -1);

    // Cleared because restartLevel() has just set it. Otherwise the check after the unknown name
    // could not tell whether loadCheckpoint had asked for a restart.
    restartLevel = false;
    // The index of the matching definition becomes gCheckpointId, hence the 3 below, and "dOCK"
    // shows that case is ignored. TearDown does not clear definitions, so the test empties this
    // name at the end.
    std::snprintf(gGame->checkpointDefinitions[3].name, CGame::kCheckpointTextSize, "%s", "Dock");
    Block unknown;
    unknown.str("Boathouse");
    call("void loadCheckpoint(string)", unknown);
    EXPECT_FALSE(restartLevel) << "no such checkpoint: the level runs on";
    Block known;
    known.str("dOCK");
    call("void loadCheckpoint(string)", known);
    EXPECT_TRUE(restartLevel);
    EXPECT_EQ(gCheckpointId, 3);
    gGame->checkpointDefinitions[3].name[0] = 0;
}

TEST_F(GameGlobalsCalls, TimeAndGravityRefuseWhatWouldBreakTheWorld) {
    const float savedCheat = gTimeFactor->getCheatTimeFactor();
    // The cheat factor is the reciprocal of the scale: 0.5 gives 2 and 4 gives 0.25. The order of
    // the rows matters. The first sets 2, the zero, negative and non-finite scales must leave that
    // 2 in place, and the last shows that a valid scale is still accepted afterwards.
    const struct {
        float scale;
        float cheat;
    } scales[] = {{0.5f, 2.0f}, {0.0f, 2.0f}, {-1.0f, 2.0f}, {NAN, 2.0f}, {INFINITY, 2.0f}, {4.0f, 0.25f}};
    for (const auto& s : scales) {
        Block slow;
        slow.f(s.scale).f(1.0f);
        call("void slowTime(float,float)", slow);
        EXPECT_EQ(gTimeFactor->getCheatTimeFactor(), s.cheat) << s.scale;
    }
    gTimeFactor->setCheatTimeFactor(savedCheat);

    gPhysics->init();
    Block down;
    down.vec(0.0f, -10.0f, 0.0f);
    call("void setGravity(vector)", down);
    EXPECT_EQ(gPhysics->gravityMagnitude, 10.0f);
    // The 10 set above must survive both values. Only one component is bad, which is enough to
    // refuse the whole vector.
    for (float bad : {NAN, INFINITY}) {
        Block poisoned;
        poisoned.vec(0.0f, bad, 0.0f);
        call("void setGravity(vector)", poisoned);
        EXPECT_EQ(gPhysics->gravityMagnitude, 10.0f) << bad;
    }
    Block reset;
    call("void resetGravity()", reset);
    EXPECT_EQ(gPhysics->gravityMagnitude, 32.0f);
    gPhysics->kill();
}

TEST_F(GameGlobalsCalls, FlagsOfTheGameAndTheProfile) {
    const struct {
        const char* setter;
        const char* getter; // null: read the field directly
        bool* field;
    } flags[] = {
        {"void challengeStarted(bool)", nullptr, &gGame->challengeHasStarted},
        {"void setTournamentOver(bool)", nullptr, &gGame->tournamentOver},
        {"void setCastingAllowed(bool)", nullptr, &gGame->castingAllowed},
        {"void enableFishingIndicators(bool)", nullptr, &gGame->showFishingIndicators},
        {"void finishCountDown(bool)", nullptr, &gGame->countDownFinished},
        {"void setProcessingTutorial(bool)", nullptr, &gGame->processingTutorial},
    };
    for (const auto& f : flags) {
        // Script bools arrive as whole words, and only a positive signed value counts as true.
        // 0xFFFFFFFF is -1 and gives false, while 2 gives true, so a plain test against zero would
        // not do.
        for (uint32_t value : {1u, 0u, 0xFFFFFFFFu, 2u}) {
            Block set;
            set.word(value);
            call(f.setter, set);
            EXPECT_EQ(*f.field, static_cast<int32_t>(value) > 0) << f.setter << " " << value;
        }
    }
    Block tutorial;
    tutorial.word(1);
    call("void setTutorialFinished(bool)", tutorial);
    // The answer is checked twice, through the script getter and in the profile, which shows that
    // the setter and the getter share the profile's field.
    Block asked(true);
    call("bool tutorialFinished()", asked);
    EXPECT_EQ(asked.resultInt(), 1);
    EXPECT_EQ(gPlayerProfile->tutorialFinished, 1);
    gPlayerProfile->tutorialFinished = 0;

    gGame->castingDistanceValue = 87;
    Block distance(true);
    call("int castingDistance()", distance);
    EXPECT_EQ(distance.resultInt(), 87);
    Block type;
    type.word(5);
    call("void resetChallengeType(int)", type);
    Block which(true);
    call("int whichTypeOfChallenge()", which);
    EXPECT_EQ(which.resultInt(), 5);

    Block ended;
    // Both flags start false so that the true values below can come only from the call. They and
    // the profile are put back afterwards, since TearDown does not touch them.
    g_go_straight_to_mainmenu = g_go_straight_to_credits = false;
    call("void endOrvantaChallenges()", ended);
    EXPECT_TRUE(g_go_straight_to_mainmenu);
    EXPECT_TRUE(g_go_straight_to_credits);
    EXPECT_EQ(gPlayerProfile->careerCompleted, 1);
    gPlayerProfile->careerCompleted = 0;
    g_go_straight_to_mainmenu = g_go_straight_to_credits = false;

    Block outdoor;
    // Set beforehand so that the call has something to clear.
    gGame->tournamentOver = true;
    call("void gotoMainMenuOutDoor()", outdoor);
    EXPECT_FALSE(gGame->tournamentOver);
    EXPECT_TRUE(gGoToTourLevelSelection);
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_OUTDOOR.lvl");
    gGoToTourLevelSelection = g_go_straight_to_mainmenu = false;

    // The field has the opposite sense of the argument: 0 hides the HUD and sets hudHidden, and 3
    // shows that a value other than 1 also turns it on.
    Block hud;
    hud.word(0);
    call("void enableHUD(int)", hud);
    EXPECT_TRUE(gGameBase->hudHidden);
    Block shown;
    shown.word(3);
    call("void enableHUD(int)", shown);
    EXPECT_FALSE(gGameBase->hudHidden);

    Block save;
    // The call records a request and starts a delay of 0.5. Both are cleared below so that no
    // pending save carries over into another test.
    call("void setNeedToSave()", save);
    EXPECT_EQ(gPlayerProfile->saveRequested, 1);
    EXPECT_EQ(gPlayerProfile->saveDelayTimer, 0.5f);
    gPlayerProfile->saveRequested = 0;
    gPlayerProfile->saveDelayTimer = 0;
}

TEST_F(GameGlobalsCalls, AnglerShortcutsWithoutAnAnglerDoNothing) {
    // The hero list is global, so the entry is kept and put back at the end.
    CActor* savedHero = gHeroList[0];
    gHeroList[0] = nullptr;
    Block speed(true);
    speed.f(99.0f);
    call("float getBoatSpeed()", speed);
    EXPECT_EQ(speed.resultFloat(), 0.0f);
    Block card;
    card.f(40.0f);
    // A known depth of 5 is set first; the 40 passed by the script must not reach the card when
    // there is no angler.
    gOverlay->root.giftCard.setYDepthPercent(5.0f);
    call("void displayGiftCard2(float)", card);
    EXPECT_EQ(gOverlay->root.giftCard.yDepthPercent, 5.0f);
    Block controls;
    // There is no value to check here. The test is that the call returns normally, which the
    // helper asserts.
    call("void disableHumanBoatControls()", controls);
    gHeroList[0] = savedHero;
}

TEST_F(GameGlobalsCalls, NullEventFunctionsLeaveTheEventsAsTheyWere) {
    Block none;
    none.word(0);
    // The event gets a name first, so that a null function that cleared or replaced it would be
    // noticed.
    gGame->buoyStruckEvent.setData("someFunction");
    call("void setBuoyStruckEvent((void(@CBuoy)))", none);
    EXPECT_STREQ(gGame->buoyStruckEvent.getData(), "someFunction");
    gGame->buoyStruckEvent.setData("");
}

} // namespace
} // namespace game_game_globals_table_test
