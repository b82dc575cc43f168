// The HUD overlay and the level indicator.

#include "ui/overlay.h"

#include "render/mini3d.h"
#include "sdk/os.h"

#include <cstdio>

namespace {
COverlay theOverlay;
CLevelIndicator theLevelIndicator;
} // namespace

COverlay* gOverlay = &theOverlay;
CLevelIndicator* gLevelIndicator = &theLevelIndicator;

// --- the HUD's root ---------------------------------------------------------------------------

CHudRootElement::CHudRootElement() : tournamentWellDisplayWindow(&tournamentWell) {
    // The root is still disabled here, so this changes nothing until a reset.
    activate(0.0f);
}

void CHudRootElement::init() {
    CHudElement* const order[] = {
        &lineTensionMeter,    &dragAdjustment,  &tournamentWellDisplayWindow,
        &miniMapBoatRace,     &reputationMeter, &aquariumInfo,
        &menuButtonHints,     &fishStamina,     &boatSpeedometer,
        &tourneyInfo,         &giftCard,        &lureStats,
        &levelSelectionHints, &fishFinder,      &attractionMeter,
    };
    for (CHudElement* element : order) addChild(element);
    for (CHudElement* element : order) element->reset();
}

void CHudRootElement::process(float dt) {
    for (CHudElement* child : children) {
        child->processInput(dt);
        if (child->enabled) child->process(dt);
    }
}

// --- the overlay --------------------------------------------------------------------------------

void COverlay::render() {
    if (!overlayEnabled) return;
    CMini3D::clear(2);
    root.render();
}

void COverlay::switchOverlayElement(EOverlayElement element, bool on, int mode, bool flag, char* text) {
    switch (element) {
    case eOverlayMenuButtonHints:
        root.menuButtonHints.enabled = on;
        root.menuButtonHints.hintsMode = static_cast<EHUDMenuButtonHintsMode>(mode);
        root.menuButtonHints.idleOnly = flag;
        break;
    case eOverlayLevelSelectionHints:
        root.levelSelectionHints.enabled = on;
        if (text)
            std::snprintf(root.levelSelectionHints.hintText, sizeof root.levelSelectionHints.hintText, "%s",
                          text);
        break;
    default:
        break;
    }
}

// --- the level indicator -------------------------------------------------------------------------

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
