// The lake chooser: a carousel of lake cards turned with left and right. A
// confirmed lake chains to its quick-fishing level in quick-fishing mode, and
// otherwise to the store level with the lake recorded for it.
#pragma once

#include "frontend/CMenuActor.h"
#include "game/tolvane.h"
#include "render/texture.h"
#include "ui/CUIElement.h"
#include "game/game_globals.h"

#include <cstdint>

class CMS_BLevelSelect;
class LevelSelectItem;

// One lake set's carousel.
class LevelSelectContainer : public CUIWindow {
public:
    LevelSelectContainer(CUIElement* parent, CMS_BLevelSelect* station);

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    void Process(float dt) override;
    // The card at the selected index, taken modulo the card count; null
    // without cards.
    LevelSelectItem* cardAt(int index) const;

    CMS_BLevelSelect* station; // the station whose window tree holds the carousel, and so outlives it
    int32_t cardCount = 0;
    float rotation = 0.0f; // turns of the carousel
    int32_t selectedIndex = 0;
    LevelSelectItem* activeCard = nullptr;
    float appearFactor = 0.0f;
};

// One lake card.
class LevelSelectItem : public CUITexturedWindow {
public:
    static constexpr int kNameSize = 256;

    LevelSelectItem(LevelSelectContainer* container, const char* name, int index);

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;

    LevelSelectContainer* container;
    char lakeName[kNameSize] = {};
    int32_t levelIndex;
};

// What the lake chooser and the contest chooser share: a card carousel
// standing in place, turned with left and right, and one way back to the
// main menu.
class CardCarouselStation : public CMenuActor {
public:
    // The "Back to main menu" and "Carousel radius" rows of a station's class.
    static void initCarouselProperties(CEntityClassType& type);

    Array<menupath_t> listAllPaths() const override;
    bool needToBeRepositioned() override { return false; }
    bool SrollingHSoundEnabled() override { return true; }
    bool SrollingVSoundEnabled() override { return false; }

    CEntityHandle<CActor> hPath_back;
    float carouselRadius = 40.0f;
    CMenuCameraPath* backPath =
        nullptr; // a level actor like this one: only the level's unload deletes either
};

class CMS_BLevelSelect : public CardCarouselStation {
public:
    static constexpr int kMaxLakes = 16;

    CMS_BLevelSelect() = default;
    ~CMS_BLevelSelect() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void onSelect() override;
    void onUnselect() override;
    // The menu font, the card frame and every lake picture.
    virtual bool cache(String& error, CStrList& warnings);

    static CEntityClassType registryEntry;
    static int fileVersion;

    LevelSelectContainer* careerContainer = nullptr;
    LevelSelectContainer* invitationalContainer = nullptr;
    textureStruct careerPictures[kMaxLakes];
    textureStruct invitationalPictures[kMaxLakes];
};

// The class levels place: adds the cards and the bounding box.
class CMenuStation_LevelSelect : public CMS_BLevelSelect {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_LevelSelect; }
    static void initClass(CEntityClassTypeRegistry* registry);
    bool setup(String& error, CStrList& warnings) override;

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// The card carousels' motion and drawing, shared by the lake chooser and the
// contest chooser.
namespace CardCarousel {

// The child at the index taken modulo the count (never negative); null
// without children.
CUIElement* childAt(const CUIElement* parent, int index, int count);
// One frame of the turn toward the selected card and of the growing in
// (while the station is selected) or out; nothing grows in the editor.
void turn(float& rotation, float& appearFactor, int selectedIndex, int cardCount, bool stationSelected,
          float dt);
// The cards on a circle of the radius times s, the farthest drawn first;
// at most `most` cards.
void renderCards(const CUIElement* parent, int cardCount, int most, float rotation, float radius, float x,
                 float y, float z, float s);
// Whether a card at depth z faces away from the viewer and is skipped.
bool facesAway(float z, float radius, int cardCount);
// Unless the card faces away, turns it to face the centre of the carousel
// and makes its frame the drawing frame (restored by the caller); whether it
// is drawn.
bool beginCard(float x, float y, float z, float radius, int cardCount);
// A card's picture, centred on the card at the scale.
void drawCardPicture(const CUIElement& card, const textureStruct& picture, float s);
// The menu font and the shared card frame.
bool cacheCardFrame(String& error, CStrList& warnings);

// A carousel's controls: nothing until it has grown in whole; cancel rides
// the station's back path; otherwise the selected card reads the controls
// and left and right turn the carousel by one card.
template <typename Carousel>
void processControls(Carousel& carousel) {
    if (carousel.appearFactor < 1.0f) return;
    SControlInstance* const controls = carousel.controls;
    if (CUIElement::debounceCancel(controls)) {
        if (carousel.station && carousel.station->menuHero)
            carousel.station->menuHero->select(carousel.station->backPath);
        return;
    }
    if (carousel.cardCount <= 0) return;
    carousel.activeCard = carousel.cardAt(carousel.selectedIndex);
    if (carousel.activeCard) {
        carousel.activeCard->controls = controls;
        carousel.activeCard->ProcessControls();
        carousel.activeCard->controls = nullptr;
    }
    if (CUIElement::debounceLeft(controls)) --carousel.selectedIndex;
    if (CUIElement::debounceRight(controls)) ++carousel.selectedIndex;
}

} // namespace CardCarousel

// Whether the lake of that index may be chosen in the current mode; -1 always.
bool isLevelUnlocked(int index);

// The shared card frame.
extern textureStruct tex_levelwindow;
