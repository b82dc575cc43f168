// A fresh NAND, a game base with a fixed frame time of 1/16 s, a disc with the
// save icon, and the profile, its save machinery and the game's messages back in
// their start state.
#pragma once

#include "entity/game_base.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "platform/gcrun.h"
#include "sdk/host_nand.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/nand_fixture.h"
#include "tools/formats/save_writers.h"
#include "ui/InGameMenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace testsupport {

class SaveGameTest : public testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 16.0f;

    void SetUp() override {
        const auto [iconName, icon] = saveIconFile();
        disc.write(iconName.c_str(), icon);
        disc.mount();
        game.frameTime = kFrame;
        resetProfile();
        gInGameDialog->buildTree();
    }
    void TearDown() override {
        resetProfile();
        gInGameDialog->reset();
    }
    static void resetProfile() {
        processWiiThreads(); // the load threads of the test before
        PlayerProfile& p = *gPlayerProfile;
        p.dropSlots();
        p.unload();
        p.name = "";
        p.profileLoaded = p.saveRequested = p.newGameSave = p.saveFilePresent = 0;
        p.saveDelayTimer = 0;
        p.statistics = nullptr;
        gStats->Reset();
        bNeedSave = bSaveMsgDelay = gPlayWithoutSaving = 0;
        gGame->resetMessages();
        gGame->screenFadeDone = true;
        gInGameDialog->shown = 0;
        gInGameDialog->callback = nullptr;
        if (gGame) gGame->simulationPaused = false;
        host::resetNandFaults();
    }

    // The payload of "ORVKEL.sav" as NAND holds it, or "<missing>".
    std::string savedPayload() const {
        const std::string file = nandMemory.read(kSaveGameFileName);
        if (file == "<missing>" || file.size() < 2560) return file;
        return file.substr(2560, kSaveGamePayloadSize);
    }
    void putSaveFile(const SaveGamePayloadSpec& spec) const {
        nandMemory.write(kSaveGameFileName, buildSaveGameFile(spec));
    }

    TestDisc disc;
    TestNand nandMemory;
    CGameBase game;
};

} // namespace testsupport
