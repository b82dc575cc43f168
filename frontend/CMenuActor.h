// The base of every menu station of the front-end levels: a widget tree drawn
// as a panel standing 15 feet in front of the station's camera point, the
// player's controls routed into it while the menu hero stands at the station,
// and the station's outgoing camera paths by label.
#pragma once

#include "core/qearray.h"
#include "entity/actor.h"
#include "sound/st_sound_handles.h"

class CMenuCameraPath;
class CMenuCameraPoint;
class CMenuHero;
class CUIContainer;
class CUIWindow;
class SControlInstance;

class CMenuActor : public CActor {
public:
    // One outgoing camera path of a station; callers find a path by comparing
    // labels without regard to case.
    struct menupath_t {
        CMenuCameraPath* path; // a level actor like the station, listed for one call
        const char* label;
    };
    // The display-list layer of the station panels.
    static constexpr int kPanelLayer = 66;
    // How far in front of its camera point a station stands, in feet.
    static constexpr float kPanelDistance = 15.0f;

    CMenuActor() = default;
    ~CMenuActor() override;
    CMenuActor(const CMenuActor&) = delete;
    CMenuActor& operator=(const CMenuActor&) = delete;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuActor; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties(CEntityClassType& type);

    // Resolves the camera point, finds the menu hero, makes a new root
    // container and caches the two cues; a missing camera point or hero fails
    // outside the editor.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // Nothing while the in-game dialog is up; otherwise the panel on its layer,
    // culled by the bounding box.
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override;

    virtual void onSelect();
    virtual void onUnselect();
    // The scroll sound for new presses of the directions, then the controls
    // from the focused widget up to the root.
    virtual void ProcessControls(SControlInstance* controls);
    virtual bool SrollingHSoundEnabled() { return true; }
    virtual bool SrollingVSoundEnabled() { return true; }
    virtual bool ButtonPressSoundEnabled() { return true; }
    virtual bool needToBeRepositioned() { return true; }
    // Stands the station 15 feet along its camera point's forward axis,
    // facing the point; nothing without a camera point.
    virtual void reposition();
    // The station's outgoing paths; a plain station has none.
    virtual Array<menupath_t> listAllPaths() const { return {}; }

    // Closes the current window and opens the given one in its place.
    void switchWindow(CUIWindow* window);
    // The box of the current window's panel; left alone without one.
    void calculateBoundingBox();

    static CEntityClassType registryEntry;
    static int fileVersion;

    HSound scrollSound;    // "menu_scroll"
    HSound pressSound;     // "menubuttons"
    bool selected = false; // the hero stands here
    // The hero and the camera point are level actors like the station: only the
    // level's unload deletes them, all at once.
    CMenuHero* menuHero = nullptr;           // the level's menu hero, found at setup
    CMenuCameraPoint* cameraPoint = nullptr; // resolved from hCameraPoint
    float drawScale = 1.0f;                  // world units per panel unit
    CEntityHandle<CActor> hCameraPoint;
    CUIContainer* rootContainer = nullptr; // owned
    CUIWindow* currentWindow = nullptr;    // a node of the root's tree
};

// How an options window reports back to the main-menu station.
class CMenuCallback {
public:
    virtual ~CMenuCallback() = default;
    virtual void optionsClosedCallback() = 0;
    virtual void optionsShowCreditsCallback() = 0;

    bool callbackEnabled = false;
};

// A station that also takes the options callbacks.
class CMenuCallbackActor : public CMenuActor, public CMenuCallback {};
