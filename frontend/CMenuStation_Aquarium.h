// The trophy room of the aquarium level: its entrance, which rides into the
// room or leaves the level, and the room's nodes, each holding up to ten
// trophy spots (a trophy prop and a camera path that looks at it) browsed
// with left and right, zoomed into with up and out with down.
#pragma once

#include "core/qearray.h"
#include "frontend/CMenuActor.h"

#include <cstdint>

class CCameraPathActor;
class CIndicatorDownArrow;
class CTrophyProp;

class CMenuStation_Aquarium : public CMenuActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_Aquarium; }
    static void initClass(CEntityClassTypeRegistry* registry);

    // OK rides the "Next" path, cancel leaves for the outdoor main menu; both
    // may act in one frame, in that order.
    void ProcessControls(SControlInstance* controls) override;
    void onSelect() override;
    void onUnselect() override;
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    CEntityHandle<CActor> nextMenu;
};

class CMenuStation_TrophyRoomNode : public CMenuActor {
public:
    static constexpr int kSpots = 10;
    // How far above its prop the arrow floats.
    static constexpr float kArrowHeight = 6.0f;

    CMenuStation_TrophyRoomNode();
    ~CMenuStation_TrophyRoomNode() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_TrophyRoomNode; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    // The node made invisible, its box, the spots' lists and the arrow over
    // the first trophy (none when a spot lacks its prop).
    void buildSpots();
    void ProcessControls(SControlInstance* controls) override;
    void onSelect() override;
    void onUnselect() override;
    // The caption of the current trophy, in place of every message.
    void updateTrophyInfoText();

    static CEntityClassType registryEntry;
    static int fileVersion;

    CEntityHandle<CActor> leftPeer;
    CEntityHandle<CActor> rightPeer;
    CEntityHandle<CActor> parentMenu;
    struct Spot {
        CEntityHandle<CActor> path;
        CEntityHandle<CActor> trophyProp;
    };
    Spot spots[kSpots];

    float blendTime = 1.0f;
    int32_t currentTrophy = 0;
    CIndicatorDownArrow* arrow = nullptr; // owned
    bool zoomed = false;
    // Level actors like the station: only the level's unload deletes them.
    Array<CCameraPathActor*> paths;
    Array<CTrophyProp*> props;

private:
    // The prop of the current trophy, or null past the prop list.
    CTrophyProp* currentProp() const;
    void moveArrowTo(const CTrophyProp* prop);
    void setArrowVisible(bool visible);
    void deleteArrow();
};

// Fills the two lists for one spot: nothing for an empty path handle (a good
// spot); the path alone for an empty prop handle (a bad spot); else both.
// Whether the spot was good.
bool addToList(const CEntityHandle<CActor>& path, Array<CCameraPathActor*>& paths,
               const CEntityHandle<CActor>& prop, Array<CTrophyProp*>& props);

// The lake titles by lake number; null outside the table.
const char* trophyLakeTitle(int lake);
