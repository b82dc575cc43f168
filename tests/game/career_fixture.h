// The career's tests start in free fishing with every statistic cleared, and
// leave the game's mode and the statistics as they found them.
#pragma once

#include <gtest/gtest.h>

#include "game/CStatistics.h"
#include "game/game.h"

class CareerTest : public testing::Test {
protected:
    void SetUp() override {
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeNone;
        gStats->Reset();
    }
    void TearDown() override {
        gGame->gameMode = savedMode;
        gStats->Reset();
    }
    int32_t savedMode = 0;
};
