// The HUD overlay and the level indicator.

#include "ui/overlay.h"

#include "game/game.h"
#include "platform/gcrun.h"
#include "render/mini3d.h"
#include "sdk/os.h"

#include <cstdio>

namespace {
// Both objects are static and are reached from elsewhere through the two global pointers below,
// which do not own them.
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
    // This order is the order of the child list, and so the order in which process visits the
    // elements.
    CHudElement* const order[] = {
        &lineTensionMeter,    &dragAdjustment,  &tournamentWellDisplayWindow,
        &miniMapBoatRace,     &reputationMeter, &aquariumInfo,
        &menuButtonHints,     &fishStamina,     &boatSpeedometer,
        &tourneyInfo,         &giftCard,        &lureStats,
        &levelSelectionHints, &fishFinder,      &attractionMeter,
    };
    for (CHudElement* element : order) addChild(element);
    // A second loop, so that every element is already attached to the root when the first reset
    // runs.
    for (CHudElement* element : order) element->reset();
}

void CHudRootElement::process(float dt) {
    for (CHudElement* child : children) {
        // Input goes to disabled children as well, so an element can switch itself on. The enabled
        // flag is read afterwards, so a change made by the input counts in the same frame.
        child->processInput(dt);
        if (child->enabled) child->process(dt);
    }
}

// --- the overlay --------------------------------------------------------------------------------

void COverlay::render() {
    // The test comes before the clear, so a switched-off overlay leaves the renderer's buffers
    // untouched.
    if (!overlayEnabled) return;
    CMini3D::clear(2);
    root.render();
}

// Only two elements are handled, and other values are ignored. mode and flag matter only to the
// button hints and text only to the level selection hints, where null keeps the earlier text.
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

namespace {

// N is deduced from the array, so the limit cannot differ from the field's size, and passing a
// bare pointer does not compile. Text is cut to N - 1 characters, and null leaves the field as it
// was.
template <size_t N>
void copyText(char (&field)[N], const char* text) {
    if (text) std::snprintf(field, N, "%s", text);
}

} // namespace

void CLevelIndicator::setBackgroundTexture(const char* name) {
    copyText(backgroundTexture, name);
}

void CLevelIndicator::setLevelTitle(const char* title) {
    copyText(levelTitle, title);
}

void CLevelIndicator::setLevelDescription(const char* description) {
    copyText(levelDescription, description);
}

void CLevelIndicator::update(const char* text, int) {
    // The game's notifications are handled on every progress report, before the new text is
    // stored.
    if (gGame) gGame->handleNotifications();
    // Unlike copyText, null empties the field here. The report below prints this stored copy, so
    // it shows the same cut as lastUpdate.
    std::snprintf(lastUpdate, sizeof lastUpdate, "%s", text ? text : "");
    // The host's record of the load.
    OSReport("%s\n", lastUpdate);
}

int32_t CLevelIndicator::done() {
    active = 0;
    return getTime();
}

void CLevelIndicator::cleanUp() {
    // Releases only the texture handle; the name held in backgroundTexture stays.
    CMini3D::releaseTexture(&backgroundTextureHandle);
}
