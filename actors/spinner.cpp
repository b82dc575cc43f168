// Spinners.

#include "actors/spinner.h"

#include <cmath>
#include <initializer_list>

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/strlist.h"
#include "core/xform.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "platform/gtfo.h"
#include "render/collision_mesh.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/mini3d.h"

namespace {

// Turns a model about an axis at a given rate, with ramps, sounds, a spot light and collision.
// start and stop only set the state, the ramp timer and the sounds; process then ages the timer,
// works out the current rate and calls turn. turn builds the orientation afresh from the one
// stored at set-up and the running angle, so rounding errors do not pile up in it. Scripts change
// the rate and axis directly, and both take effect at the next process call. Drawing follows the
// model type, and collision tests either the bounding box or the model's collision part.
constexpr float kPi = 3.14159265358979323846f;
// Revolutions per minute to radians per second.
constexpr float kRpmToRadians = kPi / 30.0f;
// Query purposes the spinner tells apart.
constexpr int kQueryCameraA = 1, kQueryCamera = 4, kQueryBox = 7;
// The display-list flags that make a model worth queueing.
constexpr int kQueueFlags = 0x807;

// A unit copy of the axis for building rotations; zero for an axis without a
// usable length (a script may store any vector).
CVector unitAxis(const CVector& axis) {
    // For (0, 3, 4) this is 25, the factor 1/5 and the result (0, 0.6, 0.8).
    const float lengthSq = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    // Written as a negated comparison so that a NaN is caught along with zero; the second test
    // catches a length that overflowed to infinity.
    if (!(lengthSq > 0.0f) || !std::isfinite(lengthSq)) return {0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(lengthSq);
    return {axis.x * inv, axis.y * inv, axis.z * inv};
}

// An exact comparison is enough, as unitAxis returns exact zeros for an unusable axis.
bool isZero(const CVector& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Starts the cue tracking the position when it is named and its instance is
// not playing.
void startTracked(const HSound& sound, HSoundInstance& instance, const CVector* position) {
    // The instance keeps following the position behind the pointer, so that position must outlive
    // it. Because a playing instance is left alone, process can call this each frame.
    if (sound && !instance.isActive()) instance = sound.start(position, nullptr);
}

// --- script methods ------------------------------------------------------------------------

CSpinner* spinnerOf(VeskaArgs& args, const char* method) {
    CSpinner* s = args.object<CSpinner>();
    // Reports the null object and still returns null, so each caller has to test the result before
    // using it.
    if (!s) veskaNullObjectException("CSpinner", method);
    return s;
}

void CSpinner_getRPM_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    if (CSpinner* s = spinnerOf(args, "getRPM")) VeskaArgs::setFloat(result, s->rpm);
}

void CSpinner_setRPM_proxy(void* block) {
    VeskaArgs args(block);
    CSpinner* s = spinnerOf(args, "setRPM");
    // Read before the null test, like the arguments of the other setters.
    const float value = args.getFloat();
    // Leaves the spin state alone: a stopped spinner given a rate stays still until start is
    // called.
    if (s) s->rpm = value;
}

void CSpinner_getAxisOfRotation_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    if (CSpinner* s = spinnerOf(args, "getAxisOfRotation")) VeskaArgs::setVector(result, s->axisOfRotation);
}

void CSpinner_setAxisOfRotation_proxy(void* block) {
    VeskaArgs args(block);
    CSpinner* s = spinnerOf(args, "setAxisOfRotation");
    const CVector axis = args.getVector();
    // Stored without scaling to unit length; turn does that on its own copy.
    if (s) s->axisOfRotation = axis;
}

void CSpinner_enableSpin_proxy(void* block) {
    VeskaArgs args(block);
    CSpinner* s = spinnerOf(args, "enableSpin");
    const bool enable = args.getBool();
    if (!s) return;
    if (enable)
        s->start();
    else
        s->stop();
}

} // namespace

int CSpinner::fileVersion = 9;
CEntityClassType CSpinner::registryEntry("CSpinner", &CSpinner::create, &CSpinner::fileVersion, 9,
                                         &CActor::registryEntry, sizeof(CSpinner));

CSpinner::CSpinner() {
    model.setModelName("placeholder.smf");
    spotTex.setName("lights\\default_light.tga");
    // The same value that getDefaultProcessPriority returns; keep the two together.
    processPriority = kProcessPriority;
}

CSpinner::~CSpinner() {
    // The instances follow this actor's position: none may outlive it.
    for (HSoundInstance* i : {&loopInstance, &spinUpInstance, &spinDownInstance})
        if (i->isActive()) i->stop(true);
}

void CSpinner::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
// Ties a label and a tag to the member's offset. The size passed must be that of the member, and
// the tag is the property's name in the data.
#define ROW(kind, label, tag, member, size)                                                                  \
    t.add(kind, label, tag, ENTITY_MEMBER_OFFSET(CSpinner, member), true, size)
    ROW(P::eDataTypeInt, "Model Type", "modelType", modelType, 4);
    ROW(P::eDataTypeModelInstance, "Model", "modelInstance", model, sizeof(CModelInstance));
    ROW(P::eDataTypeString, "Spin up sound", "spinUpWavName", spinUpWavName, sizeof(DynamicString));
    ROW(P::eDataTypeString, "Loop sound", "loopWavName", loopWavName, sizeof(DynamicString));
    ROW(P::eDataTypeString, "Spin down sound", "spinDownWavName", spinDownWavName, sizeof(DynamicString));
    ROW(P::eDataTypeInt, "Axis coordinate space", "axisOfRotationType", axisOfRotationType, 4);
    ROW(P::eDataTypeVector, "Axis of rotation", "axisOfRotation", axisOfRotation, sizeof(CVector));
    ROW(P::eDataTypeFloat, "RPM", "rpm", rpm, 4);
    ROW(P::eDataTypeFloat, "Spin up time", "spinUpTime", spinUpTime, 4);
    ROW(P::eDataTypeFloat, "Spin down time", "spinDownTime", spinDownTime, 4);
    ROW(P::eDataTypeInt, "Ground Type", "groundType", groundType, 4);
    ROW(P::eDataTypeInt, "Plot in shadow", "plotInShadowFlag", plotInShadowFlag, 4);
    ROW(P::eDataTypeInt, "Collision Type", "collisionType", collisionType, 4);
    ROW(P::eDataTypeInt, "Should emit light ?", "emitLight", emitLight, 4);
    ROW(P::eDataTypeTexture, "Spot texture", "spotTex", spotTex, sizeof(textureStruct));
    ROW(P::eDataTypeFloat, "Spot focal length", "spotFOV", spotFOV, 4);
    ROW(P::eDataTypeInt, "Blend Mode", "blendMode", blendMode, 4);
#undef ROW

    using VM = VeskaVirtualMachine;
    VM::exportClass("CSpinner", "CActor", -1);
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kMethods[] = {
        {"float getRPM()", CSpinner_getRPM_proxy},
        {"void setRPM(float rpm)", CSpinner_setRPM_proxy},
        {"vector getAxisOfRotation()", CSpinner_getAxisOfRotation_proxy},
        {"void setAxisOfRotation(vector axis)", CSpinner_setAxisOfRotation_proxy},
        {"void enableSpin(bool enable)", CSpinner_enableSpin_proxy},
    };
    // Each prototype must match what its proxy reads from the argument block, in type and order.
    for (const auto& m : kMethods) VM::exportNativeFunction("CSpinner", m.prototype, m.proxy);
}

// --- set-up --------------------------------------------------------------------------------

void CSpinner::setBox() {
    // Without a model there is no box to ask for, so a cube with sides of 0.5 standing on the
    // origin is used.
    if (modelType == eModelNone) {
        CBoundingBox3D box;
        box.min = CVector(-0.25f, 0.0f, -0.25f);
        box.max = CVector(0.25f, 0.5f, 0.25f);
        setBoundingBox(box);
        return;
    }
    setBoundingBox(model.getBoundingBox());
}

bool CSpinner::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    // Both flags are cleared first and then set from the collision and model types, so nothing
    // left from before shows through.
    actorFlags &= ~(eFlagDrawn | kActorCollisionFlag);
    if (collisionType != eCollideNone) actorFlags |= kActorCollisionFlag;
    if (modelType == eModelCollisionOnly) actorFlags |= kActorCollisionFlag;
    if (modelType == eModelDrawn) actorFlags |= eFlagDrawn;

    // Has to come before the collision part lookup and setBox, which both read the loaded model.
    if (modelType != eModelNone && !model.cache(error, &warnings, true)) return false;
    if (modelType == eModelCollisionOnly && collisionType == eCollideNone) {
        error.printf("CSpinner '%s' is model type 'collision only' but is set to collision type none - this "
                     "will not work.",
                     name);
        return false;
    }
    if (collisionType == eCollidePart && modelType != eModelNone) {
        const CModel* m = model.getModelPtr();
        // The collision part is numbered straight after the render parts: with 3 render parts (0
        // to 2) it is part 3. A model without one gives -1.
        collisionPartIndex = m && m->collisionPartCount > 0 ? m->getRenderPartCount() : -1;
        if (collisionPartIndex < 0) {
            warnings.addf("%s does not have a 'collision' part!  Forcing box collision.",
                          model.getModelName());
            // Falls back to the box with a warning instead of failing the set-up.
            collisionType = eCollideBox;
        }
    }
    // Waits until the model is loaded, as its box comes from there.
    setBox();

    axisOfRotation = unitAxis(axisOfRotation);
    // An axis without a usable length becomes straight up along y, so a spinner has a valid axis
    // after set-up.
    if (isZero(axisOfRotation)) axisOfRotation = CVector(0.0f, 1.0f, 0.0f);
    // The texture is loaded only for a spinner that emits light; failing to load it fails the
    // whole set-up.
    if (emitLight && !CMini3D::cacheTexture(&spotTex, error, warnings)) return false;
    spinAngle = 0.0f;
    // The orientation at angle 0. turn applies the whole spin angle to this one each time, so
    // later changes to the actor's orientation are not carried into the spin.
    baseOrient = orient.get();

    // A cue the bank lacks leaves the spinner turning silently; one whose
    // sample file cannot be read is a warning.
    const struct {
        HSound* sound;
        const DynamicString* name;
    } sounds[] = {
        {&loopSound, &loopWavName}, {&spinUpSound, &spinUpWavName}, {&spinDownSound, &spinDownWavName}};
    for (const auto& s : sounds)
        if (s.name->c_str()[0]) s.sound->cache(s.name->c_str(), warnings);
    return true;
}

// --- spinning ------------------------------------------------------------------------------

void CSpinner::start() {
    // Only a spinner at full speed ignores the call. One in either ramp begins the run-up again
    // with the full spin-up time.
    if (spinState == eSpinning) return;
    rampTimer = spinUpTime;
    // The loop sound is not started here; process does that once it sees this state and a rate
    // other than 0.
    spinState = eSpinningUp;
    startTracked(spinUpSound, spinUpInstance, &pos.value);
    if (spinDownInstance.isActive()) spinDownInstance.stop(false);
}

void CSpinner::stop() {
    // A stopped spinner has no ramp to run and must not play the spin-down sound.
    if (spinState == eStopped) return;
    spinState = eSpinningDown;
    rampTimer = spinDownTime;
    startTracked(spinDownSound, spinDownInstance, &pos.value);
    // process leaves the loop off while the state is eSpinningDown, so it stays silent once ended
    // here.
    if (loopInstance.isActive()) loopInstance.stop(false);
    if (spinUpInstance.isActive()) spinUpInstance.stop(false);
}

CVector CSpinner::worldAxis(const CVector& axis) const {
    switch (axisOfRotationType) {
    case eAxisWorld:
        return axis;
    case eAxisLocal:
        // Turns the axis from the actor's body space into world space, so it follows the actor's
        // present orientation.
        return dirMat.xformB2I(axis);
    case eAxisParent:
        // Without a parent there is no space to turn from, and the axis is taken as a world one.
        return attachParent ? attachParent->dirMat.xformB2I(axis) : axis;
    default:
        GTFO("Bogus axis of rotation type");
    }
}

void CSpinner::turn(float dt) {
    CActor* const parent = attachParent;
    // Parent and tag are noted before detachMe, since they are needed at the end to attach the
    // actor again in the same way.
    const FastString tag = attachTag;
    const bool atTag = parent && tag.c_str() && tag.c_str()[0];
    // Detached first, so that the position and orientation set below are applied to a free actor.
    detachMe();

    // 60 rpm is 2 pi radians a second, so a step of 0.1 s adds about 0.628. From 3.0 that gives
    // 3.628, which wraps to about -2.655; the wrapping keeps the angle small however long the
    // spinner runs.
    spinAngle = wrapPi(spinAngle + currentRpm * dt * kRpmToRadians);
    // An axis without length (a script may set one) turns nothing.
    const CVector axis = unitAxis(axisOfRotation);
    const CQuat spin = isZero(axis) ? CQuat(1.0f, 0.0f, 0.0f, 0.0f) : quatRotAxis(spinAngle, axis);
    CEulerAngles angles;
    switch (axisOfRotationType) {
    case eAxisWorld:
        // The full spin angle is applied to the starting orientation, not one frame's step to the
        // current one.
        angles = quat2euler_L2P(euler2quat_L2P(baseOrient) * spin);
        break;
    case eAxisLocal:
        angles = baseOrient + quat2euler_L2P(spin);
        break;
    case eAxisParent: {
        // Uses the noted parent, as the actor is detached at this point. The result is brought
        // back to unit length before a rotation is built from it.
        const CVector turned = parent ? unitAxis(parent->dirMat.xformB2I(axis)) : axis;
        const CQuat q = isZero(turned) ? CQuat(1.0f, 0.0f, 0.0f, 0.0f) : quatRotAxis(spinAngle, turned);
        angles = quat2euler_L2P(euler2quat_L2P(baseOrient) * q);
        break;
    }
    default:
        GTFO("Bogus axis of rotation type");
    }
    // Keeps the position and changes only the orientation.
    warpToEulerAngles(pos.get(), angles);

    if (atTag)
        parent->attachActorToTag(this, tag.c_str(), true);
    else if (parent)
        parent->attachActor(this);
}

void CSpinner::process(float dt) {
    rampTimer -= dt;
    // Stops at exactly 0, which the state changes below test for with ==.
    if (rampTimer < 0.0f) rampTimer = 0.0f;
    // At a rate of 0 nothing turns and the state does not change, although the ramp timer still
    // runs down.
    if (rpm != 0.0f) {
        currentRpm = rpm;
        // The state moves on before the rate is worked out. With a spin-up time of 0 the first
        // call after start goes straight to eSpinning, and the division below is not reached.
        if (spinState == eSpinningUp && rampTimer == 0.0f)
            spinState = eSpinning;
        else if (spinState == eSpinningDown && rampTimer == 0.0f)
            spinState = eStopped;
        // With rpm 60, a spin-up time of 2 s and 0.5 s left, the rate is 60 * (1 - 0.25) = 45.
        // Spinning down over 4 s with 1 s left gives 60 * 1 / 4 = 15.
        if (spinState == eSpinningUp && spinUpTime > 0.0f)
            currentRpm = rpm * (1.0f - rampTimer / spinUpTime);
        else if (spinState == eSpinningDown && spinDownTime > 0.0f)
            currentRpm = rpm * rampTimer / spinDownTime;
        // Comes before the light is queued, so the light points along this frame's orientation.
        if (spinState != eStopped) turn(dt);
        // The loop plays while the spinner turns up to speed or at it; a
        // stopped spinner is silent.
        if (spinState == eSpinningUp || spinState == eSpinning)
            startTracked(loopSound, loopInstance, &pos.value);
    }
    // Outside the test of the rate, so a spinner standing still also shines. The light is asked
    // for again on each call, as it is queued for the next frame only.
    if (emitLight && gDynamicLightQueue) {
        const CVector at = pos.get();
        const CEulerAngles angles = orient.get();
        gDynamicLightQueue->addSpotNextFrame(&at, &angles, spotFOV, &spotTex, blendMode != 0 ? 1 : 5, this);
    }
}

CVector CSpinner::getPivotPoint() {
    return attachParent ? attachParent->pos.get() : pos.get();
}

CVector CSpinner::getAngularVel() {
    // A rate of 30 rpm about a unit axis gives a vector of length pi.
    return worldAxis(axisOfRotation) * (rpm * kRpmToRadians);
}

// --- drawing and collision -----------------------------------------------------------------

CDisplayListNode* CSpinner::addToDisplayList(CDisplayList& list) {
    // Returns before instance is called, so there is no instance to pop on this path.
    if (modelType == eModelNone) return nullptr;
    instance(list);
    int flags = model.getDisplayListFlags();
    // The shadow flag is dropped before the box is checked, so the check is not asked about
    // shadows for such a spinner.
    if (!plotInShadowFlag) flags &= ~eDLCastsShadow;
    const int seen = list.checkBox(model.getBoundingBox(), flags);
    CDisplayListNode* node = nullptr;
    // The model is queued only when the check gives back at least one of these flags; otherwise
    // the node stays null.
    if (seen & kQueueFlags) {
        SModelRenderOptions options;
        options.setDefaults();
        node = model.addToDisplayListNoTrivialReject(list, seen, options);
    }
    list.popInstance();
    return node;
}

bool CSpinner::collideWithMyMesh(CCollisionInfo& q) {
    const CModel* m = model.getModelPtr();
    const CCollisionMesh* mesh = m ? m->getCollisionPart(collisionPartIndex) : nullptr;
    // A model without the collision part is tested by its box instead of letting the query
    // through.
    if (!mesh) return collideWithMyBoundingBox(q);
    // The part's matrix comes first and the body's second: a point goes from part to body to
    // world.
    const CXForm partToWorld = model.getPartToWorldMatrix(collisionPartIndex) * getBodyToWorldMatrix();
    CMatrix rotation;
    partToWorld.extractDirMatrix_L2P(&rotation);
    const CVector origin = partToWorld.extractPos_L2P();
    CScratchQuery local;
    // The query is moved into the part's frame, so the mesh can be tested without transforming its
    // vertices.
    q.instance(origin, rotation, local.get());
    // Compares with the mesh's box first, which spares the mesh test for queries that pass well
    // clear.
    if (local->trivialRejectBox(mesh->bbox)) return false;
    // Names the part for the time of the mesh test only; it is put back to -1 after it.
    local->context.part = collisionPartIndex;
    const bool hit = local->intersectCollisionMesh(mesh) != 0;
    local->context.part = -1;
    // Only a hit is carried back to world space; after a miss the caller's query is not written to
    // here.
    if (hit) q.instanceRestore(origin, rotation, *local);
    return hit;
}

bool CSpinner::collideWithMe(CCollisionInfo& q) {
    // A box query still finds a spinner without collision; other purposes pass it by.
    if (collisionType == eCollideNone && q.purpose != kQueryBox) return false;
    // The ground type is in the query's context only while this spinner is tested. It goes back to
    // 0 afterwards, so the next actor tested does not inherit it.
    q.context.groundType = groundType;
    // The mesh is used only for part collision with a part index above 0, and not for the two
    // camera purposes or the box purpose. With part index 3, purpose 4 tests the box and purpose 0
    // the mesh.
    const bool hit = collisionType == eCollidePart && collisionPartIndex > 0 && q.purpose != kQueryCameraA &&
                             q.purpose != kQueryCamera && q.purpose != kQueryBox
                         ? collideWithMyMesh(q)
                         : collideWithMyBoundingBox(q);
    q.context.groundType = 0;
    return hit;
}
