// The contest chooser: a carousel of ten contest cards, each a boat race or a
// casting contest on one lake. A confirmed card arms both contest matches for
// its level and chains there; cancel rides back to the main menu.
#pragma once

#include "frontend/CMS_BLevelSelect.h"
#include "render/texture.h"
#include "ui/CUIElement.h"

#include <cstdint>

class CMS_BMiniGameSelect;
class MiniGameSelectItem;

class MiniGameSelectContainer : public CUIElement {
public:
    MiniGameSelectContainer(CUIElement* parent, CMS_BMiniGameSelect* station);

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    void Process(float dt) override;
    // The card at the index taken modulo the card count; null without cards.
    MiniGameSelectItem* cardAt(int index) const;

    CMS_BMiniGameSelect* station; // the station whose window tree holds the carousel, and so outlives it
    int32_t cardCount = 0;
    float rotation = 0.0f; // turns
    int32_t selectedIndex = 0;
    MiniGameSelectItem* activeCard = nullptr;
    float appearFactor = 0.0f;
};

class MiniGameSelectItem : public CUITexturedWindow {
public:
    static constexpr int kTextSize = 256;

    MiniGameSelectItem(MiniGameSelectContainer* container, const char* title, const char* level,
                       const char* picture);
    ~MiniGameSelectItem() override;

    void Render(float x, float y, float z, float scale) const override;
    // OK arms both contests for the card's level and chains there.
    void ProcessControls() override;
    // The picture; a missing one is fatal.
    void cache() override;

    MiniGameSelectContainer* container;
    char title[kTextSize] = {}; // the contest kind, a line break, the lake
    char level[kTextSize] = {};
    char pictureName[kTextSize] = {};
    textureStruct picture;
};

class CMS_BMiniGameSelect : public CardCarouselStation {
public:
    static constexpr int kCards = 10;

    CMS_BMiniGameSelect() = default;
    ~CMS_BMiniGameSelect() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void onSelect() override;
    void onUnselect() override;

    static CEntityClassType registryEntry;
    static int fileVersion;

    MiniGameSelectContainer* container = nullptr;
};

// The class levels place: adds the ten cards and the bounding box.
class CMenuStation_MiniGameSelect : public CMS_BMiniGameSelect {
public:
    ~CMenuStation_MiniGameSelect() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_MiniGameSelect; }
    static void initClass(CEntityClassTypeRegistry* registry);
    bool setup(String& error, CStrList& warnings) override;

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// The ten contests: title, level and picture.
struct MiniGameCard {
    const char* title;
    const char* level;
    const char* picture;
};
extern const MiniGameCard kMiniGameCards[CMS_BMiniGameSelect::kCards];
