// The contest chooser's station.

#include "frontend/CMS_BMiniGameSelect.h"

#include "core/box3d.h"
#include "core/dirmat.h"
#include "entity/veska.h"
#include "frontend/CMS_BLevelSelect.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/BoatRace.h"
#include "game/CastingChallenge.h"
#include "game/game.h"
#include "game/gameview_cams.h"
#include "render/mini3d.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

using cams::actorAs;

// Shows a ring of contest cards and starts the level of the card the player confirms. Setup of the
// placed class makes one card per row of kMiniGameCards, and each card adds itself to the
// container's count, which turning, drawing and lookup all use. The station's selected flag drives
// the turn, and the appear factor scales the drawing. The base setup must succeed first, because
// it makes the container that the cards are given as parent.
int CMS_BMiniGameSelect::fileVersion = 1;
// The null takes the place where the placed class passes its create function, so this entry serves
// as a parent for that class.
CEntityClassType CMS_BMiniGameSelect::registryEntry("CMS_BMiniGameSelect", nullptr,
                                                    &CMS_BMiniGameSelect::fileVersion, 1,
                                                    &CMenuActor::registryEntry, sizeof(CMS_BMiniGameSelect));
int CMenuStation_MiniGameSelect::fileVersion = 1;
CEntityClassType CMenuStation_MiniGameSelect::registryEntry("CMenuStation_MiniGameSelect",
                                                            &CMenuStation_MiniGameSelect::create,
                                                            &CMenuStation_MiniGameSelect::fileVersion, 1,
                                                            &CMS_BMiniGameSelect::registryEntry,
                                                            sizeof(CMenuStation_MiniGameSelect));

// Row order is card order, and onSelect starts at row 0. In a title, the text before the line
// break becomes the caption and the text after it the headline. A row with an empty level would
// still be drawn, but confirming it would do nothing.
const MiniGameCard kMiniGameCards[CMS_BMiniGameSelect::kCards] = {
    {"Bass Boat Challenge\nLake Amistad", "AMISTAD_RACE.lvl", "ui\\amistad360.tga"},
    {"Bass Boat Challenge\nLake Fork", "FORK_RACE.lvl", "ui\\fork360.tga"},
    {"Bass Boat Challenge\nLake Guntersville", "GUNTERSVILLE_RACE.lvl", "ui\\guntersville360.tga"},
    {"Bass Boat Challenge\nOuachita Lake", "OUACHITA_RACE.lvl", "ui\\ouachita360.tga"},
    {"Bass Boat Challenge\nLake Wylie", "WYLIE_RACE.lvl", "ui\\wylie360.tga"},
    {"Casting Contest\nLake Oneida", "ONEIDA_CASTING.lvl", "ui\\oneida360.tga"},
    {"Casting Contest\nLake Pickwick", "PICKWICK_CASTING.lvl", "ui\\pickwick360.tga"},
    {"Casting Contest\nTable Rock Lake", "TABLE_ROCK_LAKE_CASTING.lvl", "ui\\tablerock360.tga"},
    {"Bass Boat Challenge\nLake Champlain", "CHAMPLAIN_RACE.lvl", "ui\\champlain360.tga"},
    {"Casting Contest\nLake Toho", "LAKE_TOHO_CASTING.lvl", "ui\\toho360.tga"},
};

namespace {

constexpr unsigned kGold = 0xFFE5BE37u;
constexpr unsigned kLightGrey = 0xFFD5D5D5u;

} // namespace

// --- the carousel --------------------------------------------------------------------------

MiniGameSelectContainer::MiniGameSelectContainer(CUIElement* parent, CMS_BMiniGameSelect* owningStation)
    : CUIElement(parent), station(owningStation) {
    // In the editor the cards show at full size from the start. In the game the factor begins at
    // 0, so Render's scale product is 0 as well.
    appearFactor = CEntity::editorMode ? 1.0f : 0.0f;
}

// The cast is unchecked, so nothing but MiniGameSelectItem may be added as a child of the
// container.
MiniGameSelectItem* MiniGameSelectContainer::cardAt(int index) const {
    return static_cast<MiniGameSelectItem*>(CardCarousel::childAt(this, index, cardCount));
}

void MiniGameSelectContainer::Process(float dt) {
    // A container without a station counts as not selected.
    CardCarousel::turn(rotation, appearFactor, selectedIndex, cardCount, station && station->selected, dt);
    CUIElement::Process(dt);
}

void MiniGameSelectContainer::ProcessControls() {
    CardCarousel::processControls(*this);
}

void MiniGameSelectContainer::Render(float x, float y, float z, float a) const {
    // The container has no open flag: the appear factor alone hides it.
    const float s = a * appearFactor;
    if (s < kMinScale || cardCount <= 0) return;
    const float radius = station ? station->carouselRadius : 40.0f;
    // The depth offset shrinks with the scale: at s = 0.5 the ring sits only half of depth away
    // from z.
    CardCarousel::renderCards(this, cardCount, CMS_BMiniGameSelect::kCards, rotation, radius, x, y,
                              z + depth * s, s);
}

// --- the cards -----------------------------------------------------------------------------

MiniGameSelectItem::MiniGameSelectItem(MiniGameSelectContainer* owner, const char* cardTitle,
                                       const char* cardLevel, const char* cardPicture)
    : CUITexturedWindow(owner), container(owner) {
    // The card keeps its own copies, so the caller's strings need not outlive it. Null becomes an
    // empty string, and text beyond 255 characters is cut off.
    std::snprintf(title, sizeof title, "%s", cardTitle ? cardTitle : "");
    std::snprintf(level, sizeof level, "%s", cardLevel ? cardLevel : "");
    std::snprintf(pictureName, sizeof pictureName, "%s", cardPicture ? cardPicture : "");
    open = true;
    width = height = 16.0f;
    background = tex_levelwindow;
    // Process and Render take the number of cards from this count, so a card must be built through
    // this constructor to be seen.
    ++owner->cardCount;
    // This has to follow the copy of pictureName, which it reads. Called from a constructor, it
    // runs this class's version even if a subclass overrides it.
    cache();
}

MiniGameSelectItem::~MiniGameSelectItem() {
    CMini3D::releaseTexture(&picture);
}

void MiniGameSelectItem::cache() {
    picture.setName(pictureName);
    CMini3D::cacheTextureUngracefully(&picture);
}

void MiniGameSelectItem::Render(float x, float y, float z, float s) const {
    const CMS_BMiniGameSelect* station = container->station;
    // The fallback of 40 matches the one in the container's Render; change both together, or cards
    // and ring would use different radii.
    const float radius = station ? station->carouselRadius : 40.0f;
    // The position reaches the drawing only through beginCard, which is why the window below is
    // drawn at 0, 0, 0. The restore at the end belongs to a true result, so this early return
    // skips it.
    if (!CardCarousel::beginCard(x, y, z, radius, container->cardCount)) return;

    // The lake after the line break is the headline, the contest kind before
    // it the caption.
    char caption[kTextSize];
    const char* lineBreak = std::strchr(title, '\n');
    const char* headline = lineBreak ? lineBreak + 1 : title;
    // For "Casting Contest\nLake Toho" the break is at offset 15, so the caption is "Casting
    // Contest" and the headline "Lake Toho". Without a break the precision is 0: the caption stays
    // empty and the whole title is the headline.
    std::snprintf(caption, sizeof caption, "%.*s", lineBreak ? static_cast<int>(lineBreak - title) : 0,
                  title);

    CardCarousel::drawCardPicture(*this, picture, s);
    CUITexturedWindow::Render(0.0f, 0.0f, 0.0f, s);
    MenuFont_DrawString(-116.0f * s / 32.0f, 96.0f * s / 32.0f, 0.0f, 1.7f * s, kGold, headline, 0, 0, 0);
    const float captionScale = 1.2f * s;
    // Starting half the scaled width to the left centres the caption: with a text width of 5 and s
    // = 1 it starts at -0.5 * 1.2 * 5 = -3.
    MenuFont_DrawString(-0.5f * captionScale * MenuFont_TextWidth(caption, 0, 1),
                        -3.25f - 0.6f * s * MenuFont_TextHeight(caption, 1), 0.0f, captionScale, kLightGrey,
                        caption, 0, 1, 0);
    CMini3D::instanceRestore();
}

void MiniGameSelectItem::ProcessControls() {
    if (!debounceOK(controls) || !level[0]) return;
    OSReport("Contest chosen: %s\n", level);
    // The card holds no contest kind, so both matches are given the level, whichever contest the
    // title names.
    if (gCastingChallenge) gCastingChallenge->start(level);
    if (gBoatRace) gBoatRace->start(level);
    BoatRace::m_bRetry = false;
    // -1 stands for no chosen lake: the range checks in CMS_BOrvanta.cpp turn it into null, so an
    // earlier career choice does not carry over.
    g_orvanta_selected_level_index = -1;
    if (gGame) gGame->chainToNextLevel(level, 0.0f);
}

// --- the station ---------------------------------------------------------------------------

CMS_BMiniGameSelect::~CMS_BMiniGameSelect() = default;

CMenuStation_MiniGameSelect::~CMenuStation_MiniGameSelect() = default;

void CMS_BMiniGameSelect::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initCarouselProperties(registryEntry);
    // Class and parent names repeat those of registryEntry; a rename has to change both.
    VeskaVirtualMachine::exportClass("CMS_BMiniGameSelect", "CMenuActor", -1);
}

void CMenuStation_MiniGameSelect::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_MiniGameSelect", "CMS_BMiniGameSelect", -1);
}

bool CMS_BMiniGameSelect::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    backPath = actorAs<CMenuCameraPath>(hPath_back.ptr());
    // Failure here returns before the container exists, and the derived setup then stops before it
    // makes cards.
    if (!CardCarousel::cacheCardFrame(error, warnings)) return false;
    container = new MiniGameSelectContainer(rootContainer, this);
    rootContainer->focusedElement = container;
    return true;
}

bool CMenuStation_MiniGameSelect::setup(String& error, CStrList& warnings) {
    if (!CMS_BMiniGameSelect::setup(error, warnings)) return false;
    // No pointer to a card is kept here; cardAt finds the cards again through the container they
    // are given as parent.
    for (const MiniGameCard& card : kMiniGameCards)
        new MiniGameSelectItem(container, card.title, card.level, card.picture);
    // The box begins at the station and reaches a full ring diameter along z. Radius 40 at scale 1
    // gives x from -40 to 40, y from -8 to 8 and z from 0 to 80.
    const float r = carouselRadius * drawScale, d = drawScale;
    setBoundingBox(CBoundingBox3D{{-r, -8.0f * d, 0.0f}, {r, 8.0f * d, 2.0f * r}});
    return true;
}

void CMS_BMiniGameSelect::onSelect() {
    selected = true;
    OSReport("Menu station %s selected\n", getName());
    if (gOverlay) {
        gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, 0, false, nullptr);
        char title[] = "Challenges";
        gOverlay->switchOverlayElement(eOverlayLevelSelectionHints, true, 0, false, title);
    }
    // Each visit starts at the first card again, whatever was selected when the player last left.
    // The container is null until setup has made it.
    if (container) container->selectedIndex = 0;
}

void CMS_BMiniGameSelect::onUnselect() {
    selected = false;
    OSReport("Menu station %s left\n", getName());
    if (gOverlay) {
        gOverlay->switchOverlayElement(eOverlayMenuButtonHints, false, 0, false, nullptr);
        gOverlay->switchOverlayElement(eOverlayLevelSelectionHints, false, 0, false, nullptr);
    }
}
