// The game's views: one main view from the start.

#include "game/gameview.h"

namespace {
CGameView theMainView;
}

CGameView* gGameViewList[kMaxGameViews] = {&theMainView, nullptr};
int gGameViewCount = 1;
CGameView* gMainView = &theMainView;
