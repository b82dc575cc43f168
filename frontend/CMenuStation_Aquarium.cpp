// The trophy room's stations.

#include "frontend/CMenuStation_Aquarium.h"

#include "actors/campath.h"
#include "entity/veska.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/IndicatorDownArrow.h"
#include "game/TrophyProp.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/gameview_cams.h"
#include "platform/controls.h"
#include "platform/keys.h"
#include "ui/CUIElement.h"
#include "ui/overlay.h"

#include <cstdio>
#include <iterator>

using cams::actorAs;

// Drives browsing in the trophy room, with an entrance station that leads in or out and nodes
// whose spots pair a camera path with a trophy. A node's setup turns its handle pairs into the
// lists paths and props and places an arrow over the first trophy. ProcessControls then moves
// currentTrophy, the index into both lists, and refreshes arrow and caption from it; zoomed
// decides which controls count. Rides to other stations go through CMenuHero::select, whose calls
// to onSelect and onUnselect show and hide the arrow and caption.
int CMenuStation_Aquarium::fileVersion = 1;
CEntityClassType CMenuStation_Aquarium::registryEntry("CMenuStation_Aquarium", &CMenuStation_Aquarium::create,
                                                      &CMenuStation_Aquarium::fileVersion, 1,
                                                      &CMenuActor::registryEntry,
                                                      sizeof(CMenuStation_Aquarium));
int CMenuStation_TrophyRoomNode::fileVersion = 1;
CEntityClassType CMenuStation_TrophyRoomNode::registryEntry("CMenuStation_TrophyRoomNode",
                                                            &CMenuStation_TrophyRoomNode::create,
                                                            &CMenuStation_TrophyRoomNode::fileVersion, 1,
                                                            &CMenuActor::registryEntry,
                                                            sizeof(CMenuStation_TrophyRoomNode));

namespace {

// The room's keys: the extended arrows and the shoulders.
constexpr int kKeyBackspace = 14;
constexpr int kKeyRightShoulder = 337, kKeyLeftShoulder = 329;
constexpr int kArrowLeft = 331, kArrowRight = 333, kArrowUp = 328, kArrowDown = 336;
constexpr unsigned kWhite = 0xFFFFFFFFu;
// The caption's place: centred, 0.07 of a 480-line screen down.
constexpr int kCaptionX = -1, kCaptionY = 33;
// The caption stays until the slots are cleared.
constexpr float kCaptionSeconds = 100000000.0f;

// Indexed by lake number, so the order matters. Numbers 7 and 8 share a title, which means that a
// title alone does not identify its lake.
const char* const kLakeTitles[] = {
    "LAKE AMISTAD",    "LAKE CHAMPLAIN", "LAKE FORK",     "LAKE GUNTERSVILLE",
    "ONEIDA LAKE",     "LAKE OUACHITA",  "PICKWICK LAKE", "TABLE ROCK LAKE",
    "TABLE ROCK LAKE", "LAKE TOHO",      "LAKE WYLIE",
};

// A keyboard key read and cleared; a latched key counts only while no
// keyboard press has been counted.
bool keyPressed(int key, bool latched) {
    if (!gKey || (latched && CUIElement::keyboardDebounced)) return false;
    return gKey->debounce(key);
}

bool controlPressed(SControlInstance* controls, int control) {
    return controls && controls->debounce(control);
}

// Either press, both read (each read consumes its press).
bool either(bool a, bool b) {
    // As function arguments both presses are evaluated before the call. A plain || at the call
    // site would skip the second read when the first is true and leave that press to act in a
    // later frame.
    return a || b;
}

HUDAquariumInfo* aquariumInfo() {
    return gOverlay ? &gOverlay->root.aquariumInfo : nullptr;
}

void setAquariumMode(int32_t mode) {
    if (HUDAquariumInfo* info = aquariumInfo()) info->aquariumMode = mode;
}

CVector arrowPlace(const CTrophyProp* prop) {
    CVector at = prop->pos.get();
    at.y += CMenuStation_TrophyRoomNode::kArrowHeight;
    return at;
}

} // namespace

const char* trophyLakeTitle(int lake) {
    return lake >= 0 && lake < static_cast<int>(std::size(kLakeTitles)) ? kLakeTitles[lake] : nullptr;
}

bool addToList(const CEntityHandle<CActor>& path, Array<CCameraPathActor*>& paths,
               const CEntityHandle<CActor>& prop, Array<CTrophyProp*>& props) {
    CCameraPathActor* p = actorAs<CCameraPathActor>(path.ptr());
    if (!p) return true;
    // Added before the prop is looked up, so a bad spot leaves paths longer than props. That is
    // why currentProp checks currentTrophy against the prop list's own count and not against the
    // number of paths.
    paths.add(p);
    CTrophyProp* t = actorAs<CTrophyProp>(prop.ptr());
    if (!t) return false;
    props.add(t);
    return true;
}

// --- the entrance --------------------------------------------------------------------------

void CMenuStation_Aquarium::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(CEntityProperty::eDataTypeHActor, "Next", "nextMenu",
          ENTITY_MEMBER_OFFSET(CMenuStation_Aquarium, nextMenu), true, 4);
    VeskaVirtualMachine::exportClass("CMenuStation_Aquarium", "CMenuActor", -1);
}

void CMenuStation_Aquarium::ProcessControls(SControlInstance* controls) {
    const bool ok = either(keyPressed(kKeyEnter, false), controlPressed(controls, eControlMenuOK));
    const bool cancel = either(either(keyPressed(kKeyEscape, false), keyPressed(kKeyBackspace, false)),
                               controlPressed(controls, eControlMenuCancel));
    if (ok) {
        if (CMenuCameraPath* next = actorAs<CMenuCameraPath>(nextMenu.ptr()); next && menuHero)
            menuHero->select(next);
    }
    if (cancel) {
        // Set before the level change: the hero of the next front-end level reads it in
        // startProcessing and, if it has a camera target 2, starts there and not on its initial
        // path.
        g_go_straight_to_mainmenu = true;
        if (gGame) gGame->chainToNextLevel("MAINMENU_OUTDOOR.lvl", 0.0f);
    }
}

void CMenuStation_Aquarium::onSelect() {
    OSReport("Menu station %s selected\n", getName());
    if (HUDAquariumInfo* info = aquariumInfo()) {
        info->enabled = true;
        info->aquariumMode = HUDAquariumInfo::eAquariumTitle;
    }
}

void CMenuStation_Aquarium::onUnselect() {
    OSReport("Menu station %s left\n", getName());
    // Only the mode changes on leaving; the display stays enabled, and the nodes go on to switch
    // its mode as they zoom.
    setAquariumMode(HUDAquariumInfo::eAquariumNavigate);
}

// --- a node of the room --------------------------------------------------------------------

CMenuStation_TrophyRoomNode::CMenuStation_TrophyRoomNode()
    : paths(kSpots, 0, 0x7FFFFFFF), props(kSpots, 0, 0x7FFFFFFF) {}

CMenuStation_TrophyRoomNode::~CMenuStation_TrophyRoomNode() {
    deleteArrow();
}

void CMenuStation_TrophyRoomNode::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    using N = CMenuStation_TrophyRoomNode;
    t.add(P::eDataTypeHActor, "Left Bumper Peer", "leftPeer", ENTITY_MEMBER_OFFSET(N, leftPeer), true, 4);
    t.add(P::eDataTypeHActor, "Right Bumper Peer", "rightPeer", ENTITY_MEMBER_OFFSET(N, rightPeer), true, 4);
    t.add(P::eDataTypeHActor, "B Button", "parentMenu", ENTITY_MEMBER_OFFSET(N, parentMenu), true, 4);
    // The labels and tags live as long as the registry: static texts.
    static char labels[kSpots][2][24];
    static char tags[kSpots][2][16];
    for (int k = 0; k < kSpots; ++k) {
        // The longest texts are those of spot 10: "Camera Path 10" needs 15 bytes of 24 with its
        // terminator, "trophyProp10" 13 of 16. More spots or longer words have to fit these sizes.
        std::snprintf(labels[k][0], sizeof labels[k][0], "Camera Path %d", k + 1);
        std::snprintf(tags[k][0], sizeof tags[k][0], "path%d", k + 1);
        std::snprintf(labels[k][1], sizeof labels[k][1], "Trophy Prop %d", k + 1);
        std::snprintf(tags[k][1], sizeof tags[k][1], "trophyProp%d", k + 1);
        // The offsets are taken for spot 0 and moved on by whole Spots: k = 3 registers "path4"
        // and "trophyProp4" at spots[3]. The tags count from 1, the array from 0.
        const unsigned stride = static_cast<unsigned>(k * sizeof(Spot));
        t.add(P::eDataTypeHActor, labels[k][0], tags[k][0], ENTITY_MEMBER_OFFSET(N, spots[0].path) + stride,
              true, 4);
        t.add(P::eDataTypeHActor, labels[k][1], tags[k][1],
              ENTITY_MEMBER_OFFSET(N, spots[0].trophyProp) + stride, true, 4);
    }
    VeskaVirtualMachine::exportClass("CMenuStation_TrophyRoomNode", "CMenuActor", -1);
}

bool CMenuStation_TrophyRoomNode::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    buildSpots();
    return true;
}

void CMenuStation_TrophyRoomNode::buildSpots() {
    actorFlags &= ~static_cast<uint32_t>(eFlagDrawn);
    setBoundingBox(CBoundingBox3D{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    // Emptied first, so that a repeated call rebuilds the lists and does not append to them; an
    // arrow that already exists is moved, not created again.
    paths.empty();
    props.empty();
    bool allGood = true;
    // The &= has no short circuit: the spots after a bad one are still added, and one bad spot is
    // enough to leave allGood false.
    for (const Spot& spot : spots) allGood &= addToList(spot.path, paths, spot.trophyProp, props);
    if (props.count > 0 && allGood) {
        const CVector at = arrowPlace(props[0]);
        if (arrow)
            arrow->setPos(&at, nullptr);
        else
            arrow = static_cast<CIndicatorDownArrow*>(createActorOfType("CIndicatorDownArrow", at));
    } else {
        deleteArrow();
    }
}

CTrophyProp* CMenuStation_TrophyRoomNode::currentProp() const {
    return currentTrophy >= 0 && currentTrophy < props.count ? props[currentTrophy] : nullptr;
}

void CMenuStation_TrophyRoomNode::moveArrowTo(const CTrophyProp* prop) {
    if (!arrow || !prop) return;
    const CVector at = arrowPlace(prop);
    arrow->setPos(&at, nullptr);
    arrow->bob();
}

void CMenuStation_TrophyRoomNode::setArrowVisible(bool visible) {
    if (!arrow) return;
    if (visible)
        arrow->actorFlags |= eFlagDrawn;
    else
        arrow->actorFlags &= ~static_cast<uint32_t>(eFlagDrawn);
}

void CMenuStation_TrophyRoomNode::deleteArrow() {
    CIndicatorDownArrow* gone = arrow;
    // The member is cleared before the deletion, so the node no longer refers to the arrow while
    // it is being deleted, and a second call does nothing.
    arrow = nullptr;
    if (gone) deleteActor(gone, true);
}

void CMenuStation_TrophyRoomNode::ProcessControls(SControlInstance* controls) {
    const int count = paths.count;
    // Without paths there is nothing to index, and the wrap-around below needs a count of at least
    // 1.
    if (count <= 0) return;
    CCameraPathActor* path = paths[currentTrophy];
    if (zoomed) {
        // While zoomed, down is the one control that is read; browsing, the peers and cancel wait
        // until the view is out again.
        if (!either(CUIElement::debounceDown(controls), keyPressed(kArrowDown, false))) return;
        if (path->getKeyCount() != 2) return;
        // The zoom in reversed: it passes the first key's duration and a rate of -1 where zooming
        // in passes 0 and 1. Hence the demand for exactly two keys, which have a single stretch
        // between them.
        if (gMainView)
            gMainView->setCinematCamPathActor(path, blendTime, path->getKeyDuration(0), -1.0f, false);
        zoomed = false;
        setAquariumMode(HUDAquariumInfo::eAquariumNavigate);
        setArrowVisible(true);
        return;
    }
    if (either(controlPressed(controls, eControlDebugShoulderR), keyPressed(kKeyRightShoulder, true))) {
        // select ignores a null path, so a node without a peer on this side stays as it is, though
        // the press is used up.
        if (menuHero) menuHero->select(actorAs<CMenuCameraPath>(rightPeer.ptr()));
        return;
    }
    if (either(controlPressed(controls, eControlDebugShoulderL), keyPressed(kKeyLeftShoulder, true))) {
        if (menuHero) menuHero->select(actorAs<CMenuCameraPath>(leftPeer.ptr()));
        return;
    }
    if (either(controlPressed(controls, eControlMenuLeft), keyPressed(kArrowLeft, true))) {
        // Wraps at both ends: with 4 paths, left from 0 gives 3, and right from 3 gives 0. Arrow
        // and caption follow at once, since both are derived from currentTrophy.
        currentTrophy = currentTrophy <= 0 ? count - 1 : currentTrophy - 1;
        moveArrowTo(currentProp());
        updateTrophyInfoText();
    }
    if (either(controlPressed(controls, eControlMenuRight), keyPressed(kArrowRight, true))) {
        currentTrophy = currentTrophy >= count - 1 ? 0 : currentTrophy + 1;
        moveArrowTo(currentProp());
        updateTrophyInfoText();
    }
    // Fetched again because left or right may have changed currentTrophy since the first look-up.
    path = paths[currentTrophy];
    // The press is read before the key count, so up on a path without exactly two keys is consumed
    // and has no effect.
    if (either(controlPressed(controls, eControlMenuUp), keyPressed(kArrowUp, true)) &&
        path->getKeyCount() == 2) {
        zoomed = true;
        if (gMainView) gMainView->setCinematCamPathActor(path, blendTime, 0.0f, 1.0f, false);
        setAquariumMode(HUDAquariumInfo::eAquariumZoomed);
        setArrowVisible(false);
    }
    if (either(controlPressed(controls, eControlMenuCancel), keyPressed(kKeyEscape, true))) {
        if (menuHero) menuHero->select(actorAs<CMenuCameraPath>(parentMenu.ptr()));
    }
}

void CMenuStation_TrophyRoomNode::updateTrophyInfoText() {
    if (!gGame) return;
    // Cleared before the checks below, so a spot without a prop, trophy information or a known
    // lake shows no caption and not the previous trophy's.
    gGame->resetMessages();
    const CTrophyProp* prop = currentProp();
    CTrophyProp::TrophyInfo fish;
    if (!prop || !prop->getTrophyInfo(fish)) return;
    const char* lake = trophyLakeTitle(fish.lake);
    if (!fish.speciesName || !lake) return;
    char text[SOnScreenMessage::kTextSize];
    // The weight is rounded to one decimal: 7.46 on lake 2 gives "7.5lbs" and "LAKE FORK".
    // snprintf cuts a text that is too long for the message buffer.
    std::snprintf(text, sizeof text,
                  fish.legendary ? "%s (Legendary) - %2.1flbs@@nl@@Caught in %s"
                                 : "%s - %2.1flbs@@nl@@Caught in %s",
                  fish.speciesName, static_cast<double>(fish.weight), lake);
    OSReport("Trophy caption: %s\n", text);
    gGame->displayMessage(text, kCaptionSeconds, eMessageSlotCustom, kCaptionX, kCaptionY, eTextAlignCenter,
                          true, kWhite, nullptr, 0.5f);
}

void CMenuStation_TrophyRoomNode::onSelect() {
    OSReport("Menu station %s selected\n", getName());
    selected = true;
    setArrowVisible(true);
    updateTrophyInfoText();
}

void CMenuStation_TrophyRoomNode::onUnselect() {
    OSReport("Menu station %s left\n", getName());
    selected = false;
    setArrowVisible(false);
    // The caption's duration is practically endless, so it has to be removed here or it would stay
    // on screen during the ride. currentTrophy is kept, and a return to the node shows the same
    // trophy.
    if (gGame) gGame->resetMessages();
}
