// The boat garage's station, and the boat strip it shares with the boat shop.

#include "frontend/CMenuStation_Garage.h"

#include "core/run.h"
#include "entity/veska.h"
#include "frontend/CMenuHero.h"
#include "game/CInventory.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "render/mini3d.h"
#include "ui/MenuFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Runs the boat garage's menu station and supplies the strip helpers in BoatStrip. The station's
// setup caches the textures, then builds a window whose panels are filled from one reading of the
// inventory. From then on ProcessControls changes the window's index, the scroll position follows
// it, and each panel places itself from its distance to that position. Choosing a boat writes both
// gPlayerProfile->selectedBoat and the inventory's active item. The panel frame is one texture
// variable, copied into the window and its panels as they are made, so it has to be cached before
// they are built.
bool g_orvanta_garage_return_to_lodge = false;

int CMenuStation_Garage::fileVersion = 1;
CEntityClassType CMenuStation_Garage::registryEntry("CMenuStation_Garage", &CMenuStation_Garage::create,
                                                    &CMenuStation_Garage::fileVersion, 1,
                                                    &CMenuActor::registryEntry, sizeof(CMenuStation_Garage));

namespace {

// The frame of every garage panel.
textureStruct tex_main;
constexpr const char* kFrameName = "ui\\orvanta_boatGarage.tga";

constexpr unsigned kWhite = 0xFFFFFFFFu;
constexpr unsigned kBlack = 0xFF000000u;
constexpr unsigned kNameGold = 0xFFF2C208u;
constexpr int kDescriptionSize = 512;

} // namespace

// --- the boat strip ------------------------------------------------------------------------

namespace BoatStrip {

const char* const kPictureNames[kPictureCount] = {
    "ui\\boat1.tga", "ui\\boat2.tga", "ui\\boat3.tga", "ui\\boat4.tga", "ui\\boat5.tga",
    "ui\\boat6.tga", "ui\\boat7.tga", "ui\\boat8.tga", "ui\\boat9.tga",
};

void cachePictures(textureStruct (&pictures)[kPictureCount]) {
    for (int i = 0; i < kPictureCount; ++i) {
        pictures[i].setName(kPictureNames[i]);
        CMini3D::cacheTextureUngracefully(&pictures[i]);
    }
}

// Negative indices give null as well as those from 9 up, and the panel then draws its frame
// without a picture.
const textureStruct* pictureOf(const textureStruct (&pictures)[kPictureCount], int itemIndex) {
    return itemIndex >= 0 && itemIndex < kPictureCount ? &pictures[itemIndex] : nullptr;
}

// Once the manager exists both outputs are written even when the result is false, so callers use
// them only after true.
bool findBoats(int& system, int& inventory) {
    if (!gInvManager) return false;
    system = gInvManager->getSystemIndex("Garage");
    inventory = gInvManager->getInventoryIndex(system, "Boats");
    return system >= 0 && inventory >= 0;
}

CItemBoat* boatAt(int itemIndex) {
    int s = -1, inv = -1;
    if (!findBoats(s, inv)) return nullptr;
    CItem* item = gInvManager->getItem(s, inv, itemIndex);
    // The kind is checked first because the cast itself checks nothing; an item of another kind
    // gives null.
    return item && item->getKind() == eItemBoat ? static_cast<CItemBoat*>(item) : nullptr;
}

int quantityOf(int itemIndex) {
    int s = -1, inv = -1;
    if (!findBoats(s, inv)) return 0;
    // The fallback above is 0 rather than -1 because isOwned counts -1 as owned.
    return gInvManager->getItemQuantity(s, inv, itemIndex);
}

Listing readBoats() {
    Listing boats;
    int s = -1, inv = -1;
    if (!findBoats(s, inv)) return boats;
    boats.currentBoat = gInvManager->getActiveItem(s, inv);
    // The panels and the OK handling compare against the profile's boat, so it is brought into
    // line with the inventory before the strip is used.
    if (gPlayerProfile) gPlayerProfile->selectedBoat = boats.currentBoat;
    // Clamped to the 16 slots of Listing and of the window's panel array. The check below uses the
    // clamped count, so an active boat at index 16 or later also stops the program.
    const int count = std::min(gInvManager->getItemCount(s, inv), kMaxPanels);
    for (int i = 0; i < count; ++i) {
        CItem* item = gInvManager->getItem(s, inv, i);
        boats.names[i] = item ? item->getName() : "";
        boats.owned[i] = isOwned(gInvManager->getItemQuantity(s, inv, i));
    }
    boats.count = count;
    if (boats.currentBoat >= count)
        GTFO("bad current boat %d (there are only %d boats)", boats.currentBoat, count);
    // An index of -1, no active boat, passes both checks; fillStrip then starts the strip at panel
    // 0.
    if (boats.currentBoat >= 0 && !boats.owned[boats.currentBoat])
        GTFO("a boat that you don't own (%d) seems to be equipped", boats.currentBoat);
    return boats;
}

// At 3 indices per second a dt of 0.1 moves 0.3: from 1.0 toward 2 gives 1.3, and from 1.9 the min
// cuts 2.2 to exactly 2.0. The exact landing matters because steer compares position and index for
// equality before it reads left and right.
float scrollToward(float position, int32_t index, float dt) {
    const float target = static_cast<float>(index);
    const float step = kScrollRate * dt;
    if (position < target) return std::min(target, position + step);
    if (position > target) return std::max(target, position - step);
    return position;
}

int32_t stepFrom(float position, int direction, int32_t count) {
    // Rounds to the nearest panel before stepping: 2.0 with +1 gives 3, which is returned for a
    // count of 4 but becomes -1 for a count of 3.
    const int32_t k = static_cast<int32_t>(std::floor(position + 0.5f)) + direction;
    return k >= 0 && k < count ? k : -1;
}

void showMessage(const char* text) {
    if (gGame)
        gGame->displayMessage(text, -1.0f, eMessageSlotCenter, -1, -1, eTextAlignCenter, false, kWhite,
                              nullptr, 0.5f);
}

} // namespace BoatStrip

// --- the panels ----------------------------------------------------------------------------

namespace GarageUI {

// The panel keeps a pointer to the window's scroll position, not a copy, so it follows the
// scrolling without being updated; the window must outlive it. The name is likewise only pointed
// to.
BoatSelection::BoatSelection(MainWindow* owner, int32_t index, const char* boatName, bool isOwned)
    : CUIElement(owner), frame(tex_main), itemIndex(index), name(boatName), owned(isOwned),
      scrollPosition(&owner->scrollPosition), window(owner) {
    width = height = 8.0f;
}

BoatSelection::~BoatSelection() = default;

void BoatSelection::Render(float x, float y, float, float s) const {
    if (s < kMinScale) return;
    // Negative for panels right of the centre. With the strip at 2, panel 3 has offset -1 and
    // lands 9.6 * s to the right of x.
    const float offset = *scrollPosition - static_cast<float>(itemIndex);
    const float d = std::fabs(offset);
    // Panels shrink with distance, down to three quarters: 1.0 at the centre, 0.875 half a panel
    // away, 0.75 from one panel on.
    const float g = 1.0f - std::min(d / 4.0f, 0.25f);
    const float cx = x - 1.2f * 8.0f * s * offset, cy = y;
    const float w = g * 8.0f * s, h = g * 8.0f * s;

    const textureStruct* picture =
        window->station ? BoatStrip::pictureOf(window->station->pictures, itemIndex) : nullptr;
    // Drawn before the frame, so that the frame goes over the picture.
    if (picture) {
        CMini3D::texture(const_cast<textureStruct*>(picture), 0);
        DrawQuad(cx - 0.495f * 0.7f * w, cy - 0.51f * 0.35f * h, 0.0f, 0.7f * w, 0.35f * h, kWhite, true);
    }
    CMini3D::texture(const_cast<textureStruct*>(&frame), 0);
    DrawQuad(cx - w / 2.0f, cy - h / 2.0f, 0.0f, w * s, h * s, kWhite, true);
    DrawText(cx, cy + 0.29f * h, 0.0f, 0.66f * s * g, name ? name : "", kNameGold, 0, 1);

    const float small = 0.5f * s * g;
    // The item is looked up at each draw; without a boat item the figures, and the description
    // further down, are left out.
    if (const CItemBoat* boat = BoatStrip::boatAt(itemIndex)) {
        char figure[32];
        MenuFont_DrawString(cx - 0.35f * w, cy + 0.24f * h, 0.0f, small, kBlack, "Top Speed: ", 0, 1, 0);
        std::snprintf(figure, sizeof figure, "%.1f", static_cast<double>(boat->speeds[2]));
        MenuFont_DrawString(cx - 0.08f * w, cy + 0.24f * h, 0.0f, small, kWhite, figure, 0, 1, 0);
        MenuFont_DrawString(cx - 0.35f * w, cy + 0.2f * h, 0.0f, small, kBlack, "Acceleration: ", 0, 1, 0);
        std::snprintf(figure, sizeof figure, "%.1f", static_cast<double>(boat->speeds[3]));
        MenuFont_DrawString(cx - 0.08f * w, cy + 0.2f * h, 0.0f, small, kWhite, figure, 0, 1, 0);
    }

    // Read from the profile at each draw, so the label changes as soon as OK selects another boat,
    // while `owned` stays as it was when the panel was made.
    const bool current = gPlayerProfile && gPlayerProfile->selectedBoat == itemIndex;
    const char* state = current ? "Equipped" : (owned ? "Available" : "Not Available");
    DrawText(cx + 93.0f * w / 512.0f, cy + 0.195f * h, 0.0f, 0.6f * s * g, state, current ? kWhite : kBlack,
             0, 1);

    if (const CItemBoat* boat = BoatStrip::boatAt(itemIndex)) {
        char wrapped[kDescriptionSize];
        const float scale = 0.55f * s * g;
        // The wrap width is 70% of the panel's: 512 * 0.7 / 64 = 5.6 of 8 units at full size. It
        // shrinks with s and g just as the text scale does.
        MenuFont_WrapText(boat->getDesc(), wrapped, sizeof wrapped, 512.0f * 0.7f * s * g / 64.0f, scale, 1,
                          0);
        DrawText(cx, cy - 0.22f * h, 0.0f, scale, wrapped, kWhite, 0, 1);
    }
}

// --- the window ----------------------------------------------------------------------------

MainWindow::MainWindow(CUIElement* parent, CMenuStation_Garage* owningStation)
    : StripWindow(parent), station(owningStation) {
    background = tex_main;
    width = height = 8.0f;
}

MainWindow::~MainWindow() = default;

void MainWindow::cache() {
    purchaseSound.cache("purchase", true);
    scrollSound.cache("menu_scroll", true);
}

void MainWindow::ProcessControls() {
    // False while the strip is still moving, so neither a selection nor a cancel is handled until
    // it has come to rest.
    if (!BoatStrip::steer(*this, [this] { scrollSound.start(nullptr); })) return;
    // The range test covers an empty strip, where currentIndex is 0 but there is no panel to read.
    if (debounceOK(controls) && currentIndex >= 0 && currentIndex < boatCount) {
        const BoatSelection* panel = boats[currentIndex];
        if (!panel->owned) {
            // OK on the boat already in use matches neither branch and does nothing.
            BoatStrip::showMessage("Sorry. You don't own this boat yet.");
        } else if (gPlayerProfile && gPlayerProfile->selectedBoat != currentIndex) {
            gPlayerProfile->selectedBoat = currentIndex;
            char text[SOnScreenMessage::kTextSize];
            std::snprintf(text, sizeof text, "Now using %s", panel->name ? panel->name : "");
            BoatStrip::showMessage(text);
            int s = -1, inv = -1;
            if (BoatStrip::findBoats(s, inv)) {
                // Keeps the inventory's active boat equal to the profile's; readBoats copies the
                // inventory's choice back over the profile the next time a strip is filled.
                gInvManager->activateItem(s, inv, currentIndex);
                purchaseSound.start(nullptr);
            }
        }
    }
    if (debounceCancel(controls)) onCancel();
}

void MainWindow::onCancel() {
    // The flag is only read here, not cleared, so it keeps its value after the level change.
    if (g_orvanta_garage_return_to_lodge) {
        if (gGame) gGame->chainToNextLevel("MAINMENU_ORVANTA.lvl", 0.0f);
        return;
    }
    g_go_straight_to_mainmenu = true;
    if (gGame) gGame->chainToNextLevel("MAINMENU_OUTDOOR.lvl", 0.0f);
}

void MainWindow::Render(float x, float y, float z, float a) const {
    const float s = a * fade;
    if (s < kMinScale) return;
    // Every panel gets the same origin and works out its own sideways shift from the scroll
    // position.
    for (int i = 0; i < boatCount; ++i) boats[i]->Render(x, y, z + depth * s, s);
}

} // namespace GarageUI

// --- the station ---------------------------------------------------------------------------

CMenuStation_Garage::~CMenuStation_Garage() {
    for (textureStruct& t : pictures) CMini3D::releaseTexture(&t);
    CMini3D::releaseTexture(&tex_main);
}

void CMenuStation_Garage::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_Garage", "CMenuActor", -1);
}

bool CMenuStation_Garage::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    // A missing picture is fatal inside this call, whereas a missing frame below makes setup
    // return false with the error filled in.
    BoatStrip::cachePictures(pictures);
    // The texture cache is emptied between levels: a slot from an earlier
    // level is stale.
    tex_main.setName(kFrameName);
    if (!CMini3D::cacheTexture(&tex_main, error, warnings)) return false;

    // Must follow the caching of tex_main, which the window and the panels copy in their
    // constructors.
    buildWindow();

    window->cache();
    currentWindow = window;
    rootContainer->setfocus(window);
    calculateBoundingBox();
    return true;
}

void CMenuStation_Garage::buildWindow() {
    // The window must exist before fillStrip, since each panel takes it as parent and points into
    // it. Passing the station lets the panels reach its pictures.
    window = new GarageUI::MainWindow(rootContainer, this);
    BoatStrip::fillStrip<GarageUI::BoatSelection>(window);
}
