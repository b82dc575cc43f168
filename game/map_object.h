// The hand-held GPS: a skinned device model whose screen, the rectangle of
// four of its bones, shows the lake's map with the hero's arrow and blinking
// dots for the fish near the hero. It can float in front of the camera, slid
// in from the side and out again.
#pragma once

#include <cstdint>

#include "animation/skeleton_modelinstance.h"
#include "core/dirmat.h"
#include "entity/actor.h"

class CEntityClassTypeRegistry;
class CMaterial;

// The size of a fish's dot as a share of the screen's width and height.
inline constexpr float kMapFishIndicatorSize = 0.03f;

// The view angle of a zoom value.
float zoomToFovAngle(float zoom);

// Draws the map screen: the map, the fish dots and the hero's arrow.
class MapDeviceScreen {
public:
    static constexpr float kDotRadius = 40.0f; // feet from the hero, horizontally
    static constexpr float kArrowSize = 0.05f;
    static constexpr int kMaxMaterialName = 40;

    MapDeviceScreen();
    virtual ~MapDeviceScreen();
    MapDeviceScreen(const MapDeviceScreen&) = delete;
    MapDeviceScreen& operator=(const MapDeviceScreen&) = delete;

    // The map of the level's set (none in a menu level), the dot and the arrow.
    void cache();
    // The dots fade and, nearly gone, flash up again.
    void process(float dt);
    void zoomIn(const CVector& min, const CVector& max);
    // The whole world, as a square around its centre.
    void zoomOut();
    // Stores the corners and draws the map, the dots and the arrow.
    void renderScreen(const CVector& topRight, const CVector& topLeft, const CVector& bottomLeft);
    // Where a world point lies on the screen: u across, v down; 0.5 on an axis
    // the view rectangle has no extent on.
    void WorldCoordsToScreenUV(const CVector& world, float& u, float& v) const;
    // A square marker of size k (a share of the screen) at (u, v), turned by
    // angle a in the screen's plane.
    void DrawProjectedQuad(float u, float v, float k, float a) const;
    // The map material's name for a set, built within its 40 characters (an
    // over-long one stops the program); false for a menu set, which has no map.
    static bool mapMaterialName(const char* setName, char* out, int size);

    CVector topLeft{0, 0, 0}, topRight{0, 0, 0}, bottomLeft{0, 0, 0};
    CMaterial* mapMaterial = nullptr;
    CMaterial* dotMaterial = nullptr;
    CMaterial* arrowMaterial = nullptr;
    float dotOpacity = 1.0f;
    bool zoomed = false;
    CVector viewMin{0, 0, 0}, viewMax{0, 0, 0};
};

class MapDevice : public CActor {
public:
    enum EDisplayState : int32_t { eHidden = 0, eShown = 1, eRaising = 2, eLowering = 3 };
    static constexpr const char* kModelName = "GPS_FF_MESH.dfm";
    static constexpr float kSlidOut = 1.1f;
    static constexpr float kZoomedHalfSize = 200.0f; // feet

    MapDevice();
    ~MapDevice() override = default;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new MapDevice; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    // Fails with the actor base, the model's cache or a missing screen bone
    // (named).
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override;
    bool collideWithMe(CCollisionInfo&) override { return false; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    // In front of the main camera, sliding in or out by state.
    void updatePosition(float dt);

    CDeformableModelInstance model;
    CVector corners[4]; // top-left, top-right, bottom-left, bottom-right, model space
    MapDeviceScreen screen;
    bool zoomedIn = true;
    int32_t displayState = eHidden;
    float slide = kSlidOut;
    float slideTarget = 0.0f;
};
