// The indicator arrow.

#include "game/IndicatorDownArrow.h"

#include <cmath>

#include "entity/veska.h"
#include "render/display_list.h"

namespace {
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kBobRate = 4.0f;     // radians of bob phase per second
constexpr float kBobStep = 0.05f;    // feet per frame at the bob's top
constexpr float kBounceRate = 12.0f; // a bounce lasts about half a second
constexpr float kBounceDepth = 0.2f;
} // namespace

int CIndicatorDownArrow::fileVersion = 1;
CEntityClassType CIndicatorDownArrow::registryEntry("CIndicatorDownArrow", &CIndicatorDownArrow::create,
                                                    &CIndicatorDownArrow::fileVersion, 1,
                                                    &CActor::registryEntry, sizeof(CIndicatorDownArrow));

CIndicatorDownArrow::CIndicatorDownArrow() {
    model.setModelName(kModelName);
}

void CIndicatorDownArrow::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(CEntityProperty::eDataTypeBool, "Invisible by default", "defaultInvisible",
          ENTITY_MEMBER_OFFSET(CIndicatorDownArrow, defaultInvisible), true, 1);
    VeskaVirtualMachine::exportClass("CIndicatorDownArrow", "CActor", -1);
}

bool CIndicatorDownArrow::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    actorFlags |= eFlagNoCheckpoint;
    if (defaultInvisible) actorFlags &= ~eFlagDrawn;
    basePosition = pos.get();
    bobPhase = 0.0f;
    bouncePhase = kNoBounce;
    if (!model.cache(error, &warnings, true)) return false;
    setBoundingBox(model.getBoundingBox());
    return true;
}

void CIndicatorDownArrow::process(float dt) {
    bobPhase += kBobRate * dt;
    if (bobPhase > kTwoPi) bobPhase = 0.0f;
    CEulerAngles angles = orient.get();
    angles.heading += spinRate * dt;
    // The step goes onto the current height each frame: the arrow swings
    // about where it started.
    CVector at = pos.get();
    at.y += kBobStep * std::sin(bobPhase);
    if (bouncePhase < kTwoPi) {
        at.y -= kBounceDepth * std::sin(bouncePhase);
        bouncePhase += kBounceRate * dt;
    }
    setPosEulerAngles(&at, &angles);
}

void CIndicatorDownArrow::bob() {
    bobPhase = 0.0f;
    bouncePhase = 0.0f;
}

CDisplayListNode* CIndicatorDownArrow::addToDisplayList(CDisplayList& list) {
    instance(list);
    SModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = model.addToDisplayList(list, options);
    list.popInstance();
    // The list's second pass becomes its first; a rejected model has no node.
    if (node && (node->flags & eDLTranslucent)) node->flags = (node->flags & ~eDLTranslucent) | eDLOpaque;
    return node;
}
