// The fishing line.

#include "angler/line.h"

#include <cmath>
#include <cstdio>

#include "angler/luresim.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "game/CInventory.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "world/portal.h"

namespace {
// Simulates and draws the line between the rod tip and the lure. During a cast, updateCasting
// moves a chain of nodes and springs and adds nodes as the lure flies away. In the water,
// updateFishing resamples that chain to a fixed number of points and blends it into a computed
// curve whose bend follows the tension. Both work on the same node array, which the drawing code
// joins to the tip and the lure. initialize must supply those two end nodes first, and cast
// empties the chain for a new throw.
void* createLine() {
    return new CLine;
}

// The lake's surface under a point (the set's bottom while it has no water, so
// that everything counts as above it).
float surfaceUnder(const CVector& p) {
    // Reads gWater without a test, so the water object has to exist before the line is simulated
    // or queued for drawing.
    return gWater->getDynamicHeight(&p);
}

} // namespace

int CLine::fileVersion = 1;
CEntityClassType CLine::registryEntry("CLine", createLine, &CLine::fileVersion, 1, &CActor::registryEntry,
                                      sizeof(CLine));

void CLine::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CLine", "CActor", -1);
}

CLine::CLine() {
    // Every node and spring the line will ever use, so that a cast allocates
    // nothing.
    nodes = new PhysicsNode[kMaxNodes];
    springs = new PhysicsSpring[kMaxSprings];
}

CLine::~CLine() {
    delete[] nodes;
    delete[] springs;
}

bool CLine::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    actorFlags |= 0x640;
    CBoundingBox3D box;
    box.min = CVector(2.0f, 2.0f, 2.0f);
    box.max = CVector(3.0f, 3.0f, 3.0f);
    setBoundingBox(box);
    // Without a loaded inventory the set-up still succeeds, with no line item and a strength of 0.
    if (gInvManager && gInvManager->isLoaded()) {
        CItem* item = gInvManager->getActiveItem("Tackle Box", "Lines");
        if (!item || item->getKind() != eItemLine) {
            error.printf("The line's item '%s' is not a line.", item ? item->getName() : "(none)");
            return false;
        }
        lineItem = static_cast<CItemLine*>(item);
    }
    return true;
}

// The line keeps these pointers but does not own them, so they must outlive its use of them.
void CLine::initialize(CCastingGame* game, LureNode* lure, PhysicsNode* rodTip) {
    castingGame = game;
    lureNode = lure;
    rodTipNode = rodTip;
}

// Only switches the line off; the nodes stay until cast sets their count to zero.
void CLine::reset() {
    CActorBase::enable(false);
    enabled = false;
}

void CLine::enable(bool on) {
    CActorBase::enable(on);
    enabled = on;
}

void CLine::cast() {
    nodeCount = 0;
    fakeBlend = 0.0f;
}

int CLine::getLineStrength() const {
    return lineItem ? lineItem->lineStrength : 0;
}

void CLine::switchLine(CItemLine* item) {
    if (!item) return;
    lineItem = item;
    std::snprintf(lineModelName, sizeof lineModelName, "%s", item->getModelName());
}

const CVector& CLine::lurePosition() const {
    return lureNode->position;
}

// --- the flight ----------------------------------------------------------------------------

void CLine::updateCasting(float dt) {
    // Three passes, because spring i joins node i to the one before it. All nodes are initialised
    // before a spring acts on them, and none moves until all springs are solved.
    for (int i = 0; i < nodeCount; ++i) nodes[i].init();
    for (int i = 0; i < nodeCount; ++i) springs[i].solve();
    for (int i = 0; i < nodeCount; ++i) {
        PhysicsNode& n = nodes[i];
        const bool above = n.position.y > surfaceUnder(n.position);
        if (above) {
            n.applyForce(CVector(0.0f, -4.0f, 0.0f));
            n.applyForce(n.velocity * -0.5f);
        } else {
            n.applyForce(CVector(0.0f, 2.0f, 0.0f)); // the line floats up
        }
        n.simulate(dt);
        // Raising to the power dt makes the damping independent of the frame rate: two steps of
        // 0.5 s leave 0.8 of the speed, just like one step of 1 s.
        n.velocity *= std::pow(above ? 0.8f : 0.3f, dt);
    }
    // Pay out behind the lure: short segments first, so the line leaves the
    // rod smoothly, then 1.25 ft ones.
    while (nodeCount < kMaxNodes) {
        PhysicsNode* last = nodeCount > 0 ? &nodes[nodeCount - 1] : rodTipNode;
        // The first segment is 0.05 long and each later one 0.05 longer, until the 25th reaches
        // the cap of 1.25.
        const float segment = std::fmin(0.05f * static_cast<float>(nodeCount + 1), 1.25f);
        if ((lurePosition() - last->position).length() <= segment) break;
        const int before = nodeCount;
        addNodeAndSpring(nodeCount, last, lurePosition(), segment);
        // If no node was added, nothing has changed and the loop would never end.
        if (nodeCount == before) break;
    }
}

// The index must equal nodeCount, since the count simply goes up by one. Springs share the node's
// index, so there must be at least as many springs as nodes.
void CLine::addNodeAndSpring(int i, PhysicsNode* previous, const CVector& target, float maxLength) {
    if (i < 0 || i >= kMaxNodes) return;
    const CVector d = target - previous->position;
    const float length = d.length();
    if (length < 0.01f) return;
    PhysicsNode& node = nodes[i];
    node.position = length > maxLength ? previous->position + d * (maxLength / length) : target;
    node.velocity = CVector(0.0f, 0.0f, 0.0f);
    PhysicsSpring& spring = springs[i];
    spring.nodeA = previous;
    spring.nodeB = &node;
    spring.stiffness = kCastLineSpring;
    // Shorter than the gap, so the spring starts out stretched: a 1.25 segment rests at 0.9375.
    spring.restLength = 0.75f * (node.position - previous->position).length();
    spring.oneSided = true;
    ++nodeCount;
}

// --- in the water --------------------------------------------------------------------------

void CLine::updateFishing(float lureDistance, float tension, float dt) {
    // Runs as the blend begins. With twice as many nodes as points, point 3 takes the position of
    // node 6.
    if (fakeBlend == 0.0f && nodeCount != kFishingPoints) {
        if (nodeCount == 0) {
            // Landed in the cast's first frame: no chain of this cast to start
            // from, so the points start on the straight line to the lure.
            const CVector tip = rodTipNode->position;
            const CVector d = lurePosition() - tip;
            for (int i = 0; i < kFishingPoints; ++i)
                nodes[i].position = tip + d * (static_cast<float>(i) / kFishingPoints);
        } else if (nodeCount > kFishingPoints) {
            // Sources lie at or after their targets: fill from the front.
            for (int i = 0; i < kFishingPoints; ++i)
                nodes[i].position = nodes[i * nodeCount / kFishingPoints].position;
        } else {
            // Sources lie at or before their targets: fill from the back.
            for (int i = kFishingPoints - 1; i >= 0; --i)
                nodes[i].position = nodes[i * nodeCount / kFishingPoints].position;
        }
        nodeCount = kFishingPoints;
    }
    // The first frame has weight 0 and leaves the points where they are. The weight grows by 0.4 a
    // second, so the tension starts to shape the line after about 2.5 seconds.
    if (fakeBlend < 1.0f) {
        for (int i = 0; i < kFishingPoints; ++i)
            nodes[i].position = nodes[i].position * (1.0f - fakeBlend) +
                                getFakeLinePosition(i, lureDistance, 0.0f) * fakeBlend;
        fakeBlend += 0.4f * dt;
        return;
    }
    for (int i = 0; i < kFishingPoints; ++i)
        nodes[i].position = getFakeLinePosition(i, lureDistance, tension);
}

CVector CLine::getFakeLinePosition(int i, float lureDistance, float t) const {
    const CVector tip = rodTipNode->position;
    const CVector d = lurePosition() - tip;
    const float s = static_cast<float>(i) / kFishingPoints;
    // Lure distance 10 gives x = 0 and 100 gives x = 1. At 10, slack, zero and full tension give a
    // bend of -0.5, 0.5 and 1.
    const float x = (lureDistance - 10.0f) / 90.0f;
    // The bend runs from slack (-1) through zero tension to taut (1).
    const float slack = -0.5f - 0.5f * x, rest = 0.5f - x;
    const float a = t < 0.0f ? slack + (1.0f + t) * (rest - slack) : rest + t * 0.5f;
    // A bend of 1 gives pi/4 and one of -1 gives 3pi/4. Halfway along, the first has covered 0.54
    // of the drop to the lure, the second 1.31, so a slack line sags below the lure.
    const float theta = kPi / 2.0f - (kPi / 4.0f) * a;
    CVector p(tip.x + s * d.x, 0.0f, tip.z + s * d.z);
    const float sinTheta = std::sin(theta);
    // At theta = pi the curve has no height to scale: the line runs straight.
    p.y = std::fabs(sinTheta) < 1e-6f ? tip.y + d.y * s : tip.y + d.y * std::sin(s * theta) / sinTheta;
    const float ground = gPortalSet->findGroundHeight(p.x, surfaceUnder(p) + 1.0f, p.z);
    // Keeps a sagging line half a unit above the ground.
    if (p.y < ground + 0.5f) p.y = ground + 0.5f;
    return p;
}

// --- drawing -------------------------------------------------------------------------------

template <typename Segment>
void CLine::forEachSegment(Segment segment) const {
    // Needs at least one node, which both callers check; n nodes give n + 1 segments.
    segment(rodTipNode->position, nodes[0].position);
    for (int i = 1; i < nodeCount; ++i) segment(nodes[i - 1].position, nodes[i].position);
    segment(nodes[nodeCount - 1].position, lurePosition());
}

CDisplayListNode* CLine::addToDisplayList(CDisplayList& list) {
    if (nodeCount < 1 || !(actorFlags & eFlagDrawn)) return nullptr;
    forEachSegment([&](const CVector& a, const CVector& b) {
        queueLineWithFunkyWaterSortingNodeFlagTweaking(list, a, b, static_cast<int>(color));
    });
    return nullptr;
}

void CLine::basicDisplayListCallback(SDisplayListCallbackInfo*, void*) {
    renderLine();
}

void CLine::renderLine() {
    if (nodeCount < 1 || !enabled || !(actorFlags & eFlagDrawn)) return;
    CSavePolyType savedType;
    // The colour is put back by hand at the end, so a return added in between would leave the
    // line's colour set.
    const unsigned int savedColor = CMini3D::constantColorARGB;
    CMini3D::polyFlag = 192;
    CMini3D::setARGB(color);
    forEachSegment([](const CVector& a, const CVector& b) { CMini3D::line(a, b); });
    CMini3D::setARGB(savedColor);
}

void queueLineWithFunkyWaterSortingNodeFlagTweaking(CDisplayList& list, const CVector& a, const CVector& b,
                                                    int color) {
    CDisplayListPrim_Line3D line;
    line.setDefaults();
    line.kind = CDisplayListPrim_Line3D::kKind;
    line.start = a;
    line.end = b;
    line.argb = static_cast<uint32_t>(color);
    CDisplayListNode* node = list.addPrim3D(line);
    if (!node) return;
    // Line colours may be half transparent, yet the node is always queued as opaque.
    if (node->flags & eDLTranslucent) node->flags = (node->flags & ~eDLTranslucent) | eDLOpaque;
    // Both ends must be below the surface; a segment that crosses it counts as above water.
    const bool underWater = a.y < surfaceUnder(a) && b.y < surfaceUnder(b);
    if (underWater)
        node->flags |= eDLUnderwater;
    else
        node->flags &= ~eDLUnderwater;
}
