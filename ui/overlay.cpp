// The HUD overlay and the level indicator.

#include "ui/overlay.h"

#include "sdk/os.h"

#include <cstdio>

namespace {
COverlay theOverlay;
CLevelIndicator theLevelIndicator;
} // namespace

COverlay* gOverlay = &theOverlay;
CLevelIndicator* gLevelIndicator = &theLevelIndicator;

void CLevelIndicator::setBackgroundTexture(const char* name) {
    std::snprintf(backgroundTexture, sizeof backgroundTexture, "%s", name ? name : "");
}

void CLevelIndicator::setLevelTitle(const char* title) {
    std::snprintf(levelTitle, sizeof levelTitle, "%s", title ? title : "");
}

void CLevelIndicator::setLevelDescription(const char* description) {
    std::snprintf(levelDescription, sizeof levelDescription, "%s", description ? description : "");
}

void CLevelIndicator::update(const char* text, int) {
    active = true;
    std::snprintf(lastUpdate, sizeof lastUpdate, "%s", text ? text : "");
    OSReport("%s\n", lastUpdate);
}
