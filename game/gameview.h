// The game's views of the world; the first is the main view.
#pragma once

#include <cstdint>

#include "render/baseview.h"

class CGameView : public CBaseView {
public:
    // Places the camera, unless the game holds it itself while a cinematic
    // camera plays.
    void applyStreamingCinemat(const CVector& position, const CEulerAngles& angles) override {
        if (cinematicCamera && cameraOverride) return;
        CBaseView::applyStreamingCinemat(position, angles);
    }

    uint8_t cameraOverride = 0; // the game drives the camera itself
};

constexpr int kMaxGameViews = 2;
extern CGameView* gGameViewList[kMaxGameViews];
extern int gGameViewCount;
extern CGameView* gMainView;
