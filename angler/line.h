// The fishing line between the rod tip and the lure: while the lure flies, a
// chain of point masses and rope springs paid out behind it; once the lure is
// in the water, 100 points laid on a curve whose sag follows the line tension.
// It also gives the line item's strength to the fight.
#pragma once

#include <cstdint>

#include "entity/actor.h"
#include "physics/physics.h"

class CCastingGame;
class CDisplayList;
class CItemLine;
class LureNode;

class CLine : public CActor {
public:
    static constexpr int kMaxNodes = 200;
    static constexpr int kMaxSprings = 201;
    static constexpr int kFishingPoints = 100;
    static constexpr uint32_t kDefaultColor = 0x80108010u;

    CLine();
    ~CLine() override;
    CLine(const CLine&) = delete;
    CLine& operator=(const CLine&) = delete;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float) override {}
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override;

    void initialize(CCastingGame* game, LureNode* lure, PhysicsNode* rodTip);
    // Disabled until the next cast enables it.
    void reset();
    void enable(bool on);
    // Empties the chain for a new flight.
    void cast();
    // One flight frame, after the lure node has moved: the chain falls, floats
    // and pays out behind the lure.
    void updateCasting(float dt);
    // Appends node i at target, or maxLength from previous toward it; nothing
    // when target lies within 0.01 ft of previous.
    void addNodeAndSpring(int i, PhysicsNode* previous, const CVector& target, float maxLength);
    // One frame in the water: the chain becomes the fake line, blended in over
    // about 2.5 s. lureDistance is the horizontal tip-to-lure distance and
    // tension the gauge, -1 to 1.
    void updateFishing(float lureDistance, float tension, float dt);
    int getLineCount() const { return nodeCount; }
    const CVector& getLinePosition(int i) const { return nodes[i].position; }
    // The line item's strength (0 without one).
    int getLineStrength() const;
    void switchLine(CItemLine* item);
    // Point i of the curve from the tip to the lure for that distance and
    // tension, kept 0.5 ft above the ground.
    CVector getFakeLinePosition(int i, float lureDistance, float tension) const;
    void renderLine();

    bool enabled = false;
    CCastingGame* castingGame = nullptr;
    LureNode* lureNode = nullptr;
    PhysicsNode* rodTipNode = nullptr;
    CItemLine* lineItem = nullptr;
    // Only named after the line item; the line is drawn as segments.
    char lineModelName[512] = {};
    uint32_t color = kDefaultColor;   // ARGB; the rod sets it every frame
    PhysicsNode* nodes = nullptr;     // kMaxNodes, allocated with the line
    PhysicsSpring* springs = nullptr; // kMaxSprings
    int32_t nodeCount = 0;
    float fakeBlend = 0.0f; // 0 to 1: from the cast chain to the fake line

    static CEntityClassType registryEntry;
    static int fileVersion;
    // The class with no properties of its own, declared to the script VM.
    static void initClass(CEntityClassTypeRegistry* registry);

private:
    const CVector& lurePosition() const;
    // The segment ends in drawing order: the tip, the nodes, the lure.
    template <typename Segment>
    void forEachSegment(Segment segment) const;
};

// The stiffness of the cast line's springs.
constexpr float kCastLineSpring = 200.0f;

// Queues one segment as a line primitive; its node sorts as under water when
// both ends lie below the surface.
void queueLineWithFunkyWaterSortingNodeFlagTweaking(CDisplayList& list, const CVector& a, const CVector& b,
                                                    int color);
