// Breakable glass: a pane standing on its bottom edge, drawn as one quad with
// a view-dependent reflection, solid through a physics box. Damage its
// condition allows, or a character other than a hero walking into it,
// shatters it into spider-web shards from a shared pool that fly, fall,
// bounce or smash on the floor and fade; shards the frame cut drop one by one.
// Only code makes one; its settings keep their defaults unless code sets them.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "core/timefact.h"
#include "entity/actor.h"
#include "entity/eventobj.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sound/st_sound_handles.h"

class CGlass;
class CWriter;
class dxGeom;
struct SDisplayListCallbackInfo;

// A polygon being clipped: a convex quad cut by four edges can gain up to
// four corners, so the work is done in room for 8.
struct SClipPolygon {
    static constexpr int kMaxPoints = 8;
    int32_t count = 0;
    CVector points[kMaxPoints];
    int32_t framed = 0; // a clip against the pane's border cut it
};

// One shard.
struct SPiece {
    static constexpr int kMaxPoints = 6;

    // Sutherland-Hodgman clips of src into out against x >= limit, x <= limit,
    // y <= limit and y >= limit.
    static void clipLeft(SClipPolygon& out, const SClipPolygon& src, float limit);
    static void clipRight(SClipPolygon& out, const SClipPolygon& src, float limit);
    static void clipTop(SClipPolygon& out, const SClipPolygon& src, float limit);
    static void clipBot(SClipPolygon& out, const SClipPolygon& src, float limit);
    // Clips a cell of the crack pattern to the pane (|x| <= halfWidth,
    // 0 <= y <= height) into out; true when what is left is a shard a piece
    // holds (3 to 6 points). Cells that kept more corners are dropped.
    static bool clipToPane(SClipPolygon& out, const SClipPolygon& cell, float halfWidth, float height);
    // Copies the outline (3 to 6 points) and starts the shard at rest at its centroid.
    void push(const SClipPolygon& src);
    void computeVertexList(const CVector& size);
    // False once the shard is gone.
    bool process(float dt, float crackClock);
    void render(float opacity) const;

    int32_t count;
    CVector polygon[kMaxPoints];           // pane body space, z = 0
    SVertexBasis vertices[2 * kMaxPoints]; // front face, then back face
    CVector startPos;
    CVector position;
    CEulerAngles orientation;
    CVector velocity;
    CEulerAngles angularVelocity;
    CVector acceleration;
    int32_t framed;
    float startDistance; // from the hit, feet
    float life;          // 1 to 0; multiplies the opacity
    SPiece* next;
    CGlass* owner; // the pane that owns this piece
};

// What a pane's display-list node draws.
struct SGlassRenderDataGen2 {
    CVector position;
    CMatrix orientation;
    int32_t decalIndex; // 0: none
    textureStruct* glassTexture;
    textureStruct* reflectionMap;
    SPiece* fallingList;
    SPiece* framedList;
    CVector size;
    float opacity;
    bool shattered;
};
static_assert(alignof(SGlassRenderDataGen2) <= 8);

void renderGlassPieces(SGlassRenderDataGen2* data, float opacity);
void glassRenderCallbackGen2(SDisplayListCallbackInfo* info);

class CGlass : public CActor {
public:
    static constexpr int kPoolSize = 128;
    static constexpr int kRings = 16;
    static constexpr int kSpokes = 24;
    static constexpr int kFloorSmashSlots = 5;
    static constexpr int kNodeFlags = 82;
    static constexpr int kGroundType = 12;
    static constexpr float kCrackSpeed = 20.0f;  // feet a second
    static constexpr float kReleaseDelay = 1.5f; // before framed shards drop
    static constexpr float kSmashDrop = 1.5f;    // feet a shard must fall to smash
    static constexpr const char* kBreakSoundName = "glass/break";

    CGlass();
    ~CGlass() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CGlass; }
    static CEntityClassType registryEntry;
    static int fileVersion;

    bool writeText(CWriter& writer, String& error) override;
    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override { CActorBase::stopProcessing(reason); }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& info) override;
    bool getHurt(SDamageInfo& info) override;
    bool isAIObstacle(CActor*) override { return obsType == 3; }
    virtual void freeMemory();

    void shatter(const CVector* worldHitPos);
    // Unlinks a shard from whichever list holds it; fatal when neither does.
    void removePiece(SPiece* piece);
    // The next slot of the shared ring, taken from its owner and cleared.
    static SPiece* getFreePiece();

    // The shared shard pool and the crack points of the last shatter.
    static SPiece pieceList[kPoolSize];
    static int nextPiece;
    static CVector spiderVertex[kRings][kSpokes];
    // Effect handles and sound instances of floor smashes.
    static int partEffectArray[kFloorSmashSlots];
    static HSoundInstance soundEffectArray[kFloorSmashSlots];

    // --- settings, in order ----------------------------------------------------------------
    CVector glassSize{4.0f, 4.0f, 0.1f};
    textureStruct glassTexture;
    textureStruct reflectionMap;
    float opacity = 0.5f;
    int32_t shattered = 0;
    CEventCondition breakableCondition{"bool <actor>_testIsBreakable(@CGlass glass)", 8};
    CEventCommand eventToRaiseWhenBroken{"void <actor>_onBroken(@CGlass glass)", 4};
    DynamicString shardFxName;
    DynamicString breakWavName;
    int32_t breakOnCharCollision = 0;
    int32_t obsType = 0;

    // --- run-time state -------------------------------------------------------------------
    CLocalTimeFactor timeFactor;
    HSound breakSound;
    HSound floorSmashSound;
    HSoundInstance breakSoundInstance;
    SPiece* fallingList = nullptr;
    SPiece* framedList = nullptr;
    float crackClock = 0.0f;   // feet of crack front
    float releaseTimer = 0.0f; // seconds to the next framed shard's drop
    float floorOffset = 0.0f;  // floor height below the pane minus the pane's height
    dxGeom* geom = nullptr;

private:
    void spider(const CVector& hit);
    CBoundingBox3D paneBox() const;
    // Forgets every pool shard this pane holds.
    void disownPieces();
};
