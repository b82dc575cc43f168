// The boat shop's station.

#include "frontend/CMenuStation_BoatMotors.h"

#include "entity/veska.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "game/gameview_cams.h"
#include "game/player_profile.h"
#include "render/mini3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using cams::actorAs;

// Sells boats from a scrolling strip of panels. The station's setup loads the textures, builds a
// MainWindow and has BoatStrip fill it with BoatSelection panels. MainWindow::ProcessControls lets
// BoatStrip::steer handle the strip first, then buys the boat at currentIndex on OK and rides the
// station's back path on cancel. The panels read scroll position and ownership while drawing, so
// neither scrolling nor a purchase has to notify them. Layout sizes are written in pixels and
// divided by 64.
int CMenuStation_BoatMotors::fileVersion = 1;
CEntityClassType CMenuStation_BoatMotors::registryEntry("CMenuStation_BoatMotors",
                                                        &CMenuStation_BoatMotors::create,
                                                        &CMenuStation_BoatMotors::fileVersion, 1,
                                                        &CMenuActor::registryEntry,
                                                        sizeof(CMenuStation_BoatMotors));

namespace {

textureStruct tex_main;
textureStruct tex_itemtype1;
textureStruct tex_itemtype2;
textureStruct tex_itemtype3;
textureStruct tex_redthingy;

struct StationTexture {
    textureStruct* texture;
    const char* name;
};
// Both setup and the destructor walk this table, so a texture listed here is loaded and released
// without further code.
const StationTexture kStationTextures[] = {
    {&tex_main, "ui\\MENU_GARAGE_BG_DIFF.tga"},
    {&tex_itemtype1, "ui\\MENU_GARAGE_HIGHLIGHT_A_DIFF.tga"},
    {&tex_itemtype2, "ui\\MENU_GARAGE_HIGHLIGHT_B_DIFF.tga"},
    {&tex_itemtype3, "ui\\MENU_GARAGE_HIGHLIGHT_C_DIFF.tga"},
    {&tex_redthingy, "ui\\MENU_GARAGE_SELECTIONARM_DIFF.tga"},
};

constexpr unsigned kWhite = 0xFFFFFFFFu;
constexpr unsigned kBoughtRed = 0xFF300000u;
constexpr unsigned kOwnedTint = 0x00AF9653u; // alpha comes from the distance
constexpr unsigned kOtherTint = 0x00FFFFFFu;
// The statistic "Money Spent:".
constexpr int kMoneySpentStatistic = 9;
constexpr float kPanelW = 228.0f / 64.0f, kPanelH = 191.0f / 64.0f;
constexpr float kPanelX = 213.0f / 64.0f, kPanelY = 52.0f / 64.0f;

} // namespace

namespace BoatMotorsUI {

// --- images --------------------------------------------------------------------------------

CUIImage::CUIImage(CUIElement* parent, const textureStruct& image, int px, int py, int w, int h)
    : CUIElement(parent), x(static_cast<float>(px) / 64.0f), y(static_cast<float>(py) / 64.0f),
      texture(image) {
    // At 64 pixels to the unit, a highlight of 128 by 32 pixels becomes 2 by 0.5 units.
    width = static_cast<float>(w) / 64.0f;
    height = static_cast<float>(h) / 64.0f;
}

CUIImage::~CUIImage() = default;

void CUIImage::Render(float px, float py, float z, float s) const {
    if (s < kMinScale) return;
    CMini3D::texture(const_cast<textureStruct*>(&texture), 0);
    // (px + X s, py - Y s) is the top-left corner; the quad takes its bottom.
    const float h = height * s;
    DrawQuad(px + x * s, py - y * s - h, z + depth * s, width * s, h, kWhite, true);
}

// --- the panels ----------------------------------------------------------------------------

BoatSelection::BoatSelection(MainWindow* owner, int32_t index, const char* boatName, bool isOwned)
    : CUIElement(owner), scrollPosition(&owner->scrollPosition), itemIndex(index), name(boatName),
      owned(isOwned), window(owner) {
    // The panel keeps a pointer to the window's scrollPosition and must therefore not outlive the
    // window.
    width = kPanelW;
    height = kPanelH;
}

BoatSelection::~BoatSelection() = default;

void BoatSelection::Render(float x, float y, float, float s) const {
    if (s < kMinScale) return;
    // Signed distance from the strip's current position: 0 for the boat in front, -1 for the next
    // one, which is then drawn 1.2 panel widths further right.
    const float offset = *scrollPosition - static_cast<float>(itemIndex);
    const float d = std::fabs(offset);
    // Fades with distance: 0.9 of 255, or 229, in front, and about 102 from one boat away onwards.
    // The scale g falls likewise from 1 to 0.75 and stays there.
    const unsigned alpha = static_cast<unsigned>(255.0f * (0.9f - std::min(d / 2.0f, 0.5f)));
    const float g = 1.0f - std::min(d / 4.0f, 0.25f);
    const float left = x - 1.2f * kPanelW * s * offset + kPanelX * s;
    const float bottom = y - s * (kPanelY + g * kPanelH * s);
    const float w = g * kPanelW * s, h = g * kPanelH * s;

    // Asked anew at each drawing and not taken from the owned member, so a purchase turns the
    // panel to "Already bought" at once.
    const bool ownedNow = BoatStrip::isOwned(BoatStrip::quantityOf(itemIndex));
    if (ownedNow)
        CMini3D::selectWhiteTexture(0);
    else
        CMini3D::selectBlackTexture(0);
    // The tints leave their top byte zero, which lets the alpha be merged in with a plain OR.
    DrawQuad(left, bottom, 0.0f, w, h, (alpha << 24) | (ownedNow ? kOwnedTint : kOtherTint), true);

    const float cx = left + 0.5f * w, top = bottom + h;
    const float size = 0.2f * s * g;
    DrawText(cx, top - 0.25f * h, 0.0f, size, name ? name : "", ownedNow ? kBoughtRed : kWhite, 0, 1);
    char second[64] = "Already bought";
    if (!ownedNow) {
        const CItemBoat* boat = BoatStrip::boatAt(itemIndex);
        std::snprintf(second, sizeof second, "Price: %.0f", boat ? boat->getPrice() : 0.0);
    }
    DrawText(cx, top - 0.75f * h, 0.0f, size, second, ownedNow ? kBoughtRed : kWhite, 0, 1);

    const textureStruct* picture =
        window->station ? BoatStrip::pictureOf(window->station->pictures, itemIndex) : nullptr;
    if (picture) {
        CMini3D::texture(const_cast<textureStruct*>(picture), 0);
        DrawQuad(left, bottom, 0.0f, w, h, kWhite, true);
    }
}

// --- the window ----------------------------------------------------------------------------

MainWindow::MainWindow(CUIElement* parent, CMenuStation_BoatMotors* owningStation)
    : StripWindow(parent), station(owningStation) {
    // Copies the texture as it is now, so tex_main has to be cached before the window is built.
    background = tex_main;
    width = 8.0f;
    height = 4.0f;
    images[0] = new CUIImage(this, tex_itemtype1, 37, 88, 128, 32);
    images[1] = new CUIImage(this, tex_itemtype2, 37, 128, 128, 32);
    images[2] = new CUIImage(this, tex_itemtype3, 37, 168, 128, 32);
    images[3] = new CUIImage(this, tex_redthingy, 1, -3, 128, 128);
}

MainWindow::~MainWindow() = default;

void MainWindow::ProcessControls() {
    if (!BoatStrip::steer(*this, [] {})) return;
    int s = -1, inv = -1;
    if (debounceOK(controls) && currentIndex >= 0 && currentIndex < boatCount &&
        BoatStrip::findBoats(s, inv)) {
        // The item is looked up by the panel's name, not by its place in the strip.
        const int item = gInvManager->getItemIndex(s, inv, boats[currentIndex]->name);
        CItem* found = gInvManager->getItem(s, inv, item);
        if (found && found->getKind() == eItemBoat && gPlayerProfile) {
            const double price = found->getPrice();
            const float remaining = gPlayerProfile->cash - static_cast<float>(price);
            char text[SOnScreenMessage::kTextSize];
            // Spending the last of the cash is allowed: 500 for a price of 500 leaves 0 and buys,
            // while 499 gives -1 and only the message.
            if (remaining < 0.0f) {
                BoatStrip::showMessage("Not enough money");
            } else {
                std::snprintf(text, sizeof text, "Purchased %s for $%.02f", found->getName(), price);
                BoatStrip::showMessage(text);
                gPlayerProfile->cash = remaining;
                if (gStats) gStats->AddFloatStat(kMoneySpentStatistic, static_cast<float>(price));
                gInvManager->addItemQuantity(s, inv, item, 1);
                // A purchase also selects the boat; activation is skipped when the profile already
                // names this index.
                if (gPlayerProfile->selectedBoat != currentIndex) {
                    gPlayerProfile->selectedBoat = currentIndex;
                    gInvManager->activateItem(s, inv, currentIndex);
                }
            }
        }
    }
    if (debounceCancel(controls)) onCancel();
}

void MainWindow::onCancel() {
    // A missing back path needs no check here, since CMenuHero::select ignores null.
    if (station && station->menuHero) station->menuHero->select(station->backPath);
}

void MainWindow::Render(float x, float y, float z, float a) const {
    const float s = a * fade;
    if (s < kMinScale) return;
    // The window is 8 by 4 units around (x, y), so at scale 1 this is its top-left corner, from
    // which the images and the title are placed.
    const float cx = x - 4.0f * s, cy = y + 2.0f * s;
    // Drawn before the background, which is then laid over the panels.
    for (int i = 0; i < boatCount; ++i) boats[i]->Render(cx, cy, z + depth * s, s);
    CMini3D::texture(const_cast<textureStruct*>(&background), 0);
    DrawQuad(x - 4.0f * s, y - 2.0f * s, z, 8.0f * s * s, 4.0f * s * s, kWhite, true);
    for (const CUIImage* image : images) image->Render(cx, cy, z, s);
    // 101 and 104 are the middle of the first highlight image in pixels: 37 + 128 / 2 and 88 + 32
    // / 2.
    DrawText(cx + 101.0f * s / 64.0f, cy - 104.0f * s / 64.0f, z, 0.25f * s, "Boats", kWhite, 0, 1);
}

} // namespace BoatMotorsUI

// --- the station ---------------------------------------------------------------------------

CMenuStation_BoatMotors::~CMenuStation_BoatMotors() {
    for (textureStruct& t : pictures) CMini3D::releaseTexture(&t);
    // These textures are shared at file scope and not owned by one window, so the station gives
    // them back itself.
    for (const StationTexture& t : kStationTextures) CMini3D::releaseTexture(t.texture);
}

void CMenuStation_BoatMotors::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(CEntityProperty::eDataTypeHActor, "Back", "hPath_back",
          ENTITY_MEMBER_OFFSET(CMenuStation_BoatMotors, hPath_back), true, 4);
    VeskaVirtualMachine::exportClass("CMenuStation_BoatMotors", "CMenuActor", -1);
}

bool CMenuStation_BoatMotors::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    backPath = actorAs<CMenuCameraPath>(hPath_back.ptr());
    BoatStrip::cachePictures(pictures);
    // The texture cache is emptied between levels: a slot from an earlier
    // level is stale.
    for (const StationTexture& t : kStationTextures) {
        t.texture->setName(t.name);
        if (!CMini3D::cacheTexture(t.texture, error, warnings)) return false;
    }

    // Comes after the caching loop because the window's constructor takes over the loaded
    // textures.
    buildWindow();

    currentWindow = window;
    rootContainer->setfocus(window);
    calculateBoundingBox();
    return true;
}

Array<CMenuActor::menupath_t> CMenuStation_BoatMotors::listAllPaths() const {
    Array<menupath_t> paths;
    // Listed even when backPath is null, so callers get one entry in either case.
    paths.add({backPath, "Back"});
    return paths;
}

void CMenuStation_BoatMotors::buildWindow() {
    // The window has to exist before the strip is filled, as the panels take it as their parent
    // and read its scroll position.
    window = new BoatMotorsUI::MainWindow(rootContainer, this);
    BoatStrip::fillStrip<BoatMotorsUI::BoatSelection>(window);
}
