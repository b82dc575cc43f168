// Cloth curtains: a grid of point masses hanging from pinned edges, held to
// their neighbours by distance limits, pulled by gravity and a gusting wind,
// parted by the capsules of characters walking through and kicked by damage.
// Two fixed substeps a call, only while in view or let go; asleep near rest.
// Only code makes one; its settings keep their defaults unless code sets them.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/eventobj.h"

class CMaterial;
struct SVertex;

class CCurtain : public CActor {
public:
    static constexpr int kMaxParticles = 1000;
    static constexpr int kMaxCrash = 100;
    // Records beyond the grid's points.
    static constexpr int kSpareParticles = 10;
    static constexpr float kSubstep = 1.0f / 60.0f;
    static constexpr float kHurtTime = 0.5f;
    // Damage of this kind does not start the hurt timer.
    static constexpr int kUntimedDamage = 101;
    // The ground type a curtain's box answers with.
    static constexpr int kGroundType = 10;

    struct SParticle {
        CVector bodyPos; // current, body space
        CVector restPos; // body space
        float u, v;
        CVector worldPos;
        CVector velocity; // feet per second, world space
        int32_t neighbourCount;
        int32_t neighbours[4]; // left, right, above, in that order
        float restLength[4];
        int32_t pinned;
        int32_t contact; // touched the floor or a character this substep
        int32_t corner;
    };
    // One character a simulation call parts the cloth round.
    struct SCrash {
        float height; // of the capsule, grown by a quarter of its radius
        float radius;
        CVector velocity;
    };

    CCurtain();
    ~CCurtain() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CCurtain; }
    static CEntityClassType registryEntry;
    static int fileVersion;

    int getMemorySizeInBytes() const override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }
    bool collideWithMe(CCollisionInfo& info) override;
    bool getHurt(SDamageInfo& info) override;

    void bodyToWorld();
    void worldToBody();
    void freeMemory();
    // One step of 1/60 second of every point.
    void substep();
    // Moves a point out of the capsule of contact c when it lies inside.
    void collideWithCrash(SParticle& p, int c) const;

    // The characters of the current simulation call, shared by all curtains.
    static CVector crashCenter[kMaxCrash];
    static SCrash crashList[kMaxCrash];
    static int crashCount;
    // On while set-up runs the gathered shape in.
    static int setupSim;

    // --- settings, in order ----------------------------------------------------------------
    CVector curtainSize{4.0f, 4.0f, 0.1f}; // the depth only widens the box
    DynamicString materialName;
    int32_t cinchedTop = 1;
    int32_t cinchedLeft = 0;
    int32_t cinchedRight = 0;
    int32_t cinchedBottom = 0;
    int32_t falling = 0;
    CVector windMax{0.0f, 0.0f, 0.0f};
    CVector windMin{0.0f, 0.0f, 0.0f};
    CEventCondition letGoCondition{"bool <actor>_shouldLetGo(@CCurtain curtain)", 8};
    int32_t simulateMe = 1;
    float patchSize = 1.0f;
    int32_t twoSided = 0;
    int32_t zigZag = 0;
    float centerCinch = 1.0f;
    float wallZ = 0.0f;
    int32_t doNotDamage = 0;
    float weight = 1.0f;
    float dampen = 0.99f;
    float spring = 0.0f;
    float friction = 0.5f;
    float maxWindTime = 0.5f;
    int32_t hitFloor = 0;

    // --- run-time state -------------------------------------------------------------------
    int32_t particleCount = 0;
    SParticle* particles = nullptr;
    float invSubstep = 60.0f;
    int32_t columns = 0, rows = 0; // cells across and down
    int32_t capacity = 0;          // particle records held
    int32_t triangleCount = 0;
    uint16_t* frontIndices = nullptr;
    uint16_t* backIndices = nullptr;
    SVertex* vertexBuffer = nullptr;
    CMaterial* material = nullptr;
    float floorHeight = 0.0f;
    bool awake = false;
    float hurtTimer = 0.0f;
    CVector wind{0.0f, 0.0f, 0.0f};
    float windClock = 0.0f;

private:
    bool buildGrid(String& error);
    void gatherContacts();
};
