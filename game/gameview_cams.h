// What the game view's camera modes share among their own files: the class
// test of the actors they follow, the placing of a camera behind a pivot in
// the reference space, and the camera's collision query.
#pragma once

#include "core/dirmat.h"
#include "entity/entity.h"

class CActor;
class CCollisionInfo;
class CGameView;
class CHuman;

namespace cams {

// The purpose code of every camera query (some actors refuse cameras).
constexpr int kCameraQueryPurpose = 4;
// The chit-chat camera's focal length.
constexpr float kChitChatFocalLength = 46.0f;
// The rail camera's lag rates: pivot, distance and focal length.
constexpr float kRailPivotLagRate = 4.0f;
constexpr float kRailDistLagRate = 30.0f;
constexpr float kRailFocalLengthLagRate = 2.0f;

// The actor as a T when it is one (or derives from one), else null.
template <typename T>
T* actorAs(CActor* actor) {
    if (!actor) return nullptr;
    return static_cast<T*>(CEntity::cast(reinterpret_cast<CEntity*>(actor), T::registryEntry.hash));
}

// The main view's camera changes go to the event log ("Camera mode",
// "Lure camera", "Cinematic camera" with the old and new values); other
// views' do not.
void reportCameraChange(const CGameView& view, const char* what, int from, int to);

// The water's surface height the cameras keep above or below.
float waterSurface();
// v of unit length; the zero vector (or a NaN one) stays zero.
CVector unitOrZero(const CVector& v);
// v turned about the vertical by heading.
CVector headingRotate(float heading, const CVector& v);
// The direction the angles look along.
CVector forwardOf(const CEulerAngles& e);
bool isIdentity(const CMatrix& m);

// The reference-space angles carried into world space.
CEulerAngles referenceToInertial(const CGameView& view, const CEulerAngles& angles);
// The target's position plus the view's pivot offset turned by heading, in the reference space.
CVector pivotFromTarget(const CGameView& view, const CVector& targetPos, float heading);
// The point dist behind the pivot along the orientation, in the reference space.
CVector behindPivot(const CGameView& view, const CVector& pivot, const CEulerAngles& orient, float dist);
// The view's target when it is a human a local player controls, else null.
CHuman* localHumanTarget(const CGameView& view);
// A camera query that ignores what the camera follows (unless kept) and the angler's boat.
void prepareCameraQuery(const CGameView& view, CCollisionInfo& q, bool keepLastTarget);
// The camera at the point, looking at the pivot.
void moveCameraTo(CGameView& view, const CVector& point);

// The casting stance's fixed offset from the lagged orientation and its
// distance factor (times "Standard Distance"), by casting view mode.
CEulerAngles castingStanceOffset(int mode, const CVector& reticle, const CVector& anglerPos);
float castingDistanceFactor(int mode);
// One frame of the casting camera in the stance of the mode.
void processCamCasting(CGameView& view, int mode, float dt);

// The path time a path cinematic shows at a time into a path of the total
// time: eased in and out; 0 for a path without length.
float easedPathTime(float time, float total);

} // namespace cams
