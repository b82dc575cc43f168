// The lake chooser's station.

#include "frontend/CMS_BLevelSelect.h"

#include "core/box3d.h"
#include "core/dirmat.h"
#include "entity/veska.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/game.h"
#include "game/gameview_cams.h"
#include "game/player_profile.h"
#include "render/mini3d.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

using cams::actorAs;

// Shows the lakes as a ring of cards and, when an unlocked one is pressed, chains to another
// level. Setup names and caches the pictures, then fills two containers, career and invitational;
// g_orvanta_season2 picks which one onSelect opens and which unlock list and pictures the cards
// use. Each frame Process eases the ring toward selectedIndex and fades the cards in or out with
// the station's selection, and Render draws them back to front. A press leaves its result in
// g_orvanta_selected_level_index, or goes straight to a quick level. The CardCarousel functions
// hold the ring's arithmetic and keep no state of their own.
int32_t g_orvanta_selected_level_index = -1;
textureStruct tex_levelwindow;

int CMS_BLevelSelect::fileVersion = 1;
// The null stands where the derived entry below passes its create function, so this entry serves
// as a parent and does not make stations itself.
CEntityClassType CMS_BLevelSelect::registryEntry("CMS_BLevelSelect", nullptr, &CMS_BLevelSelect::fileVersion,
                                                 1, &CMenuActor::registryEntry, sizeof(CMS_BLevelSelect));
int CMenuStation_LevelSelect::fileVersion = 1;
CEntityClassType CMenuStation_LevelSelect::registryEntry("CMenuStation_LevelSelect",
                                                         &CMenuStation_LevelSelect::create,
                                                         &CMenuStation_LevelSelect::fileVersion, 1,
                                                         &CMS_BLevelSelect::registryEntry,
                                                         sizeof(CMenuStation_LevelSelect));

namespace {

constexpr const char* kCardFrame = "ui\\orvanta_levelSelect.tga";
constexpr unsigned kGold = 0xFFE5BE37u;
constexpr unsigned kLightGrey = 0xFFD5D5D5u;
constexpr unsigned kBlack = 0xFF000000u;
constexpr float kCarouselRate = 5.0f;
constexpr float kAppearRate = 3.0f;

// The remainder in C++ keeps the sign of index, so a negative one is lifted by count: -1 of 5
// gives -1, then 4. The count must not be zero; childAt checks that first.
int wrapIndex(int index, int count) {
    const int k = index % count;
    return k < 0 ? k + count : k;
}

} // namespace

// An index of -1 means no particular lake and counts as unlocked, even without a profile. Any
// other index goes straight into the profile's arrays, so the caller must keep it within them.
// Without a profile every real lake is locked.
bool isLevelUnlocked(int index) {
    if (index == -1) return true;
    if (!gPlayerProfile) return false;
    // Invitational unlocks take one entry a lake, unlike the career list, where lake 3 is read at
    // entry 6.
    if (g_orvanta_season2) return gPlayerProfile->invitationalUnlocks[index] != 0;
    // Two bytes a lake: the lake's own, then its tournament's.
    return gPlayerProfile->levelUnlocks[2 * index] != 0;
}

namespace CardCarousel {

// Walks the sibling list to the wrapped position, so the order in which cards were created is
// their index. With 5 cards, index 6 gives the second card.
CUIElement* childAt(const CUIElement* parent, int index, int count) {
    if (count <= 0) return nullptr;
    const int k = wrapIndex(index, count);
    int i = 0;
    for (CUIElement* c = parent->firstChild; c; c = c->nextSibling, ++i)
        if (i == k) return c;
    return nullptr;
}

// The ring turns by -selectedIndex/cardCount of a full turn, which brings the selected card to
// angle zero in renderCards; card 2 of 8 gives a target of -0.25. Each call closes 5 * dt of the
// remaining gap, so the turn slows as it arrives, and a dt of 0.2 would close it entirely.
void turn(float& rotation, float& appearFactor, int selectedIndex, int cardCount, bool stationSelected,
          float dt) {
    if (cardCount > 0) {
        const float target = -(static_cast<float>(selectedIndex) / static_cast<float>(cardCount));
        rotation += kCarouselRate * dt * (target - rotation);
    }
    // In the editor appearFactor stays at the 1 set by the container's constructor, so the cards
    // can be seen without selecting the station. Elsewhere a full fade takes a third of a second.
    if (CEntity::editorMode) return;
    if (stationSelected)
        appearFactor = std::min(1.0f, appearFactor + kAppearRate * dt);
    else
        appearFactor = std::max(0.0f, appearFactor - kAppearRate * dt);
}

// Draws at most kMost cards, sorted by depth in a fixed array on the stack. The caller must make
// sure cardCount is above zero, since it divides here.
void renderCards(const CUIElement* parent, int cardCount, int most, float rotation, float radius, float x,
                 float y, float z, float s) {
    struct Placed {
        const CUIElement* card;
        CVector offset;
    };
    constexpr int kMost = CMS_BLevelSelect::kMaxLakes * 2;
    Placed order[kMost];
    const int limit = std::min(most, kMost);
    int placed = 0;
    int k = 0;
    for (const CUIElement* c = parent->firstChild; c && placed < limit; c = c->nextSibling, ++k) {
        // Angle zero puts a card at z = -radius, the front of the ring. With 4 cards and rotation
        // -0.25, card 1 gets angle zero and card 3 gets half a turn, at the back.
        const float theta = 2.0f * kPi * (static_cast<float>(k) / static_cast<float>(cardCount) + rotation);
        const CVector offset{radius * s * dmath::sin(theta), 0.0f, -radius * s * dmath::cos(theta)};
        // Farthest first.
        int at = placed;
        // An insertion sort by falling z: the new card goes before the first one with a smaller z,
        // and the later ones move up a place. Cards at equal depth keep their list order.
        for (int i = 0; i < placed; ++i)
            if (order[i].offset.z < offset.z) {
                at = i;
                break;
            }
        for (int i = placed; i > at; --i) order[i] = order[i - 1];
        order[at] = {c, offset};
        ++placed;
    }
    for (int i = 0; i < placed; ++i)
        order[i].card->Render(x + order[i].offset.x, y + order[i].offset.y, z + order[i].offset.z, s);
}

// The limit 3 * pi / cardCount is one and a half card steps from the front, so about the selected
// card and its neighbours remain. For a ring centred on z = 0 with 12 cards it is 45 degrees, and
// a card is dropped once z rises above about -0.71 * radius.
bool facesAway(float z, float radius, int cardCount) {
    return cardCount <= 0 || z > -radius * dmath::cos(3.0f * kPi / static_cast<float>(cardCount));
}

// On true a CMini3D instance is in force and the caller must end with instanceRestore; on false
// none was set up and the caller must not restore. The yaw grows with x, so side cards turn with
// the ring, and adding radius to z puts the front card of a ring centred on zero at depth 0.
bool beginCard(float x, float y, float z, float radius, int cardCount) {
    if (facesAway(z, radius, cardCount)) return false;
    CMini3D::instance(CEulerAngles{0.0f, 5.0f * x / (2.0f * kPi * radius), 0.0f}, CVector{x, y, z + radius});
    return true;
}

// The picture is centred on the card's origin and sized as a share of the 16-unit card: 9.12 by
// 4.48 at scale 1. The cast is there because the texture call takes a non-const pointer.
void drawCardPicture(const CUIElement& card, const textureStruct& picture, float s) {
    CMini3D::texture(const_cast<textureStruct*>(&picture), 0);
    const float w = 0.57f * s * 16.0f, h = 0.28f * s * 16.0f;
    card.DrawQuad(-0.5f * w, -0.5f * h, 0.0f, w, h, 0xFFFFFFFFu, true);
}

// Must succeed before any card is built, because the card's constructor takes its background from
// tex_levelwindow.
bool cacheCardFrame(String& error, CStrList& warnings) {
    if (!MenuFont_Cache(error, warnings)) return false;
    tex_levelwindow.setName(kCardFrame);
    return CMini3D::cacheTexture(&tex_levelwindow, error, warnings);
}

} // namespace CardCarousel

// --- the carousel -------------------------------------------------------------------------

LevelSelectContainer::LevelSelectContainer(CUIElement* parent, CMS_BLevelSelect* owningStation)
    : CUIWindow(parent), station(owningStation) {
    // Outside the editor the cards start at zero size and grow once the station is selected; in
    // the editor turn never changes this value, so it has to start at 1.
    appearFactor = CEntity::editorMode ? 1.0f : 0.0f;
}

LevelSelectItem* LevelSelectContainer::cardAt(int index) const {
    return static_cast<LevelSelectItem*>(CardCarousel::childAt(this, index, cardCount));
}

void LevelSelectContainer::Process(float dt) {
    // A set without cards keeps its rotation.
    CardCarousel::turn(rotation, appearFactor, selectedIndex, cardCount, station && station->selected, dt);
    CUIElement::Process(dt);
}

void LevelSelectContainer::ProcessControls() {
    CardCarousel::processControls(*this);
}

// The cardCount test also guards the division in renderCards. Because s includes appearFactor, the
// ring's radius, its depth offset and the cards all grow together.
void LevelSelectContainer::Render(float x, float y, float z, float a) const {
    const float s = a * appearFactor;
    if (!open || s < kMinScale || cardCount <= 0) return;
    const float radius = station ? station->carouselRadius : 40.0f;
    CardCarousel::renderCards(this, cardCount, CMS_BLevelSelect::kMaxLakes * 2, rotation, radius, x, y,
                              z + depth * s, s);
}

// --- the cards ----------------------------------------------------------------------------

LevelSelectItem::LevelSelectItem(LevelSelectContainer* owner, const char* name, int index)
    : CUITexturedWindow(owner), container(owner), levelIndex(index) {
    std::snprintf(lakeName, sizeof lakeName, "%s", name ? name : "");
    open = true;
    width = height = 16.0f;
    background = tex_levelwindow;
    ++owner->cardCount;
}

void LevelSelectItem::Render(float x, float y, float z, float s) const {
    const CMS_BLevelSelect* station = container->station;
    const float radius = station ? station->carouselRadius : 40.0f;
    if (!CardCarousel::beginCard(x, y, z, radius, container->cardCount)) return;
    if (station && levelIndex >= 0 && levelIndex < CMS_BLevelSelect::kMaxLakes)
        CardCarousel::drawCardPicture(*this,
                                      g_orvanta_season2 ? station->invitationalPictures[levelIndex]
                                                        : station->careerPictures[levelIndex],
                                      s);
    // From here on everything is drawn at the card's own origin, since beginCard has already moved
    // and turned the space. The frame goes over the picture and the text over both.
    CUITexturedWindow::Render(0.0f, 0.0f, 0.0f, s);
    MenuFont_DrawString(-116.0f * s / 32.0f, 96.0f * s / 32.0f, 0.0f, 1.7f * s, kGold, lakeName, 0, 0, 0);
    const bool unlocked = isLevelUnlocked(levelIndex);
    const char* word = unlocked ? "Unlocked" : "Locked";
    const float wordScale = 1.8f * s;
    // Moving left by half of the scaled text width centres the word, whichever of the two it is.
    MenuFont_DrawString(-0.5f * wordScale * MenuFont_TextWidth(word, 0, 1),
                        -3.25f - 0.9f * s * MenuFont_TextHeight(word, 1), 0.0f, wordScale,
                        unlocked ? kLightGrey : kBlack, word, 0, 1, 0);
    CMini3D::instanceRestore();
}

// A locked lake ignores the press. In quick hunt the selection is cleared to -1 and the lake's
// quick level is loaded; otherwise the index is stored before the main menu level is chained, so
// the choice is in place when that level loads.
void LevelSelectItem::ProcessControls() {
    if (!debounceOK(controls) || !isLevelUnlocked(levelIndex)) return;
    if (g_orvanta_quick_hunt) {
        g_orvanta_selected_level_index = -1;
        if (levelIndex < 0 || levelIndex >= g_tolvane_num_levels) return;
        // name.lvl becomes name_quick.lvl; a name too short for the extension
        // loses nothing.
        const char* file = g_tolvane_levels[levelIndex].filename;
        const size_t length = std::strlen(file);
        // Drops the last four characters as the extension: lake.lvl has length 8, so 4 are kept
        // and the result is lake_quick.lvl. The 16 spare bytes in level hold the 10 added
        // characters and the terminator.
        const int stem = static_cast<int>(length >= 4 ? length - 4 : length);
        char level[TolvaneLevel::kFieldSize + 16];
        std::snprintf(level, sizeof level, "%.*s_quick.lvl", stem, file);
        if (gGame) gGame->chainToNextLevel(level, 0.0f);
    } else {
        g_orvanta_selected_level_index = levelIndex;
        if (gGame) gGame->chainToNextLevel("MAINMENU_ORVANTA.lvl", 0.0f);
    }
}

// --- the station --------------------------------------------------------------------------

void CardCarouselStation::initCarouselProperties(CEntityClassType& type) {
    using P = CEntityProperty;
    type.add(P::eDataTypeHActor, "Back to main menu", "hPath_back",
             ENTITY_MEMBER_OFFSET(CardCarouselStation, hPath_back), true, 4);
    type.add(P::eDataTypeFloat, "Carousel radius", "carouselRadius",
             ENTITY_MEMBER_OFFSET(CardCarouselStation, carouselRadius), true, 4);
}

Array<CMenuActor::menupath_t> CardCarouselStation::listAllPaths() const {
    Array<menupath_t> paths;
    paths.add({backPath, "Back to main menu"});
    return paths;
}

// Both arrays are released in full, not just up to the level counts, so it need not know how far
// cache got.
CMS_BLevelSelect::~CMS_BLevelSelect() {
    CMini3D::releaseTexture(&tex_levelwindow);
    for (textureStruct& t : careerPictures) CMini3D::releaseTexture(&t);
    for (textureStruct& t : invitationalPictures) CMini3D::releaseTexture(&t);
}

void CMS_BLevelSelect::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initCarouselProperties(registryEntry);
    VeskaVirtualMachine::exportClass("CMS_BLevelSelect", "CMenuActor", -1);
}

void CMenuStation_LevelSelect::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_LevelSelect", "CMS_BLevelSelect", -1);
}

// Stops at the first texture that fails. The pictures must already have their names, which setup
// gives them just before the call.
bool CMS_BLevelSelect::cache(String& error, CStrList& warnings) {
    if (!CardCarousel::cacheCardFrame(error, warnings)) return false;
    for (int i = 0; i < g_tolvane_num_levels && i < kMaxLakes; ++i)
        if (!CMini3D::cacheTexture(&careerPictures[i], error, warnings)) return false;
    for (int i = 0; i < g_tolvane_num_inv_levels && i < kMaxLakes; ++i)
        if (!CMini3D::cacheTexture(&invitationalPictures[i], error, warnings)) return false;
    return true;
}

// The order matters: names, then cache, then cards, which take the cached frame. Lakes beyond
// kMaxLakes get neither picture nor card, which keeps the picture arrays within bounds.
bool CMS_BLevelSelect::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    backPath = actorAs<CMenuCameraPath>(hPath_back.ptr());
    char picture[CGame::kLoadScreenTextSize];
    for (int i = 0; i < g_tolvane_num_levels && i < kMaxLakes; ++i) {
        // Cleared on each round so that one lake's picture name cannot carry over to the next when
        // there is no game to ask.
        picture[0] = '\0';
        if (gGame) gGame->getLoadScreenName(picture, g_tolvane_levels[i].filename);
        careerPictures[i].setName(picture);
    }
    for (int i = 0; i < g_tolvane_num_inv_levels && i < kMaxLakes; ++i) {
        picture[0] = '\0';
        if (gGame) gGame->getLoadScreenName(picture, g_tolvane_inv_levels[i].filename);
        invitationalPictures[i].setName(picture);
    }
    if (!cache(error, warnings)) return false;
    careerContainer = new LevelSelectContainer(rootContainer, this);
    rootContainer->focusedElement = careerContainer;
    // The new card is not stored, because it is reached through the container's child list. Cards
    // are made in level order, so a card's place in the ring equals its levelIndex.
    for (int i = 0; i < g_tolvane_num_levels && i < kMaxLakes; ++i)
        new LevelSelectItem(careerContainer, g_tolvane_levels[i].name, i);
    invitationalContainer = new LevelSelectContainer(rootContainer, this);
    for (int i = 0; i < g_tolvane_num_inv_levels && i < kMaxLakes; ++i)
        new LevelSelectItem(invitationalContainer, g_tolvane_inv_levels[i].name, i);
    return true;
}

bool CMenuStation_LevelSelect::setup(String& error, CStrList& warnings) {
    if (!CMS_BLevelSelect::setup(error, warnings)) return false;
    const float r = carouselRadius * drawScale, d = drawScale;
    // The box follows the ring as beginCard places it, from depth 0 at the front to 2r at the
    // back. Its height of 16 is one card; with radius 40 and drawScale 1 it spans -40 to 40, -8 to
    // 8 and 0 to 80.
    setBoundingBox(CBoundingBox3D{{-r, -8.0f * d, 0.0f}, {r, 8.0f * d, 2.0f * r}});
    return true;
}

// The quick hunt title wins over the other two. Both selections go back to the first card, but
// rotation is left alone, so the ring eases round from where it last stood.
void CMS_BLevelSelect::onSelect() {
    CMenuActor::onSelect();
    char title[32];
    std::snprintf(title, sizeof title, "%s",
                  g_orvanta_quick_hunt ? "Quick Fish" : (g_orvanta_season2 ? "Invitational" : "Career Mode"));
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayLevelSelectionHints, true, 0, false, title);
    careerContainer->selectedIndex = 0;
    invitationalContainer->selectedIndex = 0;
    LevelSelectContainer* shown = g_orvanta_season2 ? invitationalContainer : careerContainer;
    LevelSelectContainer* hidden = g_orvanta_season2 ? careerContainer : invitationalContainer;
    // A closed container is skipped by its Render, so the two rings, which share the same place,
    // are not drawn over each other.
    hidden->open = false;
    shown->open = true;
    currentWindow = shown;
    rootContainer->focusedElement = shown;
}

// The shown container is not closed here: its Render needs open to be set while turn shrinks the
// cards of a station that is no longer selected.
void CMS_BLevelSelect::onUnselect() {
    CMenuActor::onUnselect();
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayLevelSelectionHints, false, 0, false, nullptr);
}
