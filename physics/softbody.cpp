// Soft bodies: set-up on a skeleton, start, the per-frame step, rest, the
// tween back to an animation and the pool of definitions.

#include "physics/softbody.h"

#include <cmath>
#include <cstring>

#include "animation/skeleton.h"
#include "animation/skeleton_modelinstance.h"
#include "collision/geomutil.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"

// Entries are matched by name in getSoftBodySim, and each entry owns at most one sim, so one
// definition serves one user at a time.
SSoftBodyDef softBodySimPool[kSoftBodyPoolSize];
// Number of leading pool entries in use. The search stops at this count or at the pool size,
// whichever comes first.
int32_t softBodyDefCount = 0;

namespace {

// A joint stretched farther than this lets its bone pass through the others.
constexpr float kSeparationDistance = 2.0f;
// Countdown in the units of dt. With a dt of 0.25 a separated bone gets its collide bits back
// after four steps.
constexpr float kSeparationTime = 1.0f;
// A start farther than this (horizontally) from the root body re-places the bodies.
constexpr float kRepositionDistance = 2.0f;
// Loaded into restTimer by each successful start and run down by process(). At zero the bodies are
// disabled even if they still move.
constexpr float kRestTime = 10.0f;
// The rest timer lies above this for the first second after a start.
constexpr float kJustStarted = 9.0f;
constexpr float kPoseBlendTime = 1.0f;
// Read as radians per second, this is 100 full turns a second. startSBS sets it as a limit only
// when it is given a velocity.
constexpr float kMaxAngularVelocity = 628.3185f;
constexpr float kFallenOutHeight = -1000.0f;
constexpr int kGeomMaterial = 1;
constexpr int kGeomGroundType = 16;
constexpr int kSliderFidelity = 2;
// Distance between the parameter codes of two axes of one joint. The code for axis n is n * 256
// plus the base code, so the third motor axis (n = 2) uses 512 + kParamLoStop.
constexpr int kSecondAxis = 256;
constexpr ETimeFactorObjectType kSoftBodyTimeType = static_cast<ETimeFactorObjectType>(2);

// The pose captured by the start and by the step; the skeleton of a model
// with a rag-doll never holds more bones (set-up refuses it).
SPoseBone startPose[MAX_BONES];
// Both buffers are shared by every sim. Each is filled and used up within a single call, so sims
// may take turns, but two of them must not start or step at the same time on different threads.
SPoseBone stepPose[MAX_BONES];

// The order of the factors matters: bodyToWorld passes the model's orientation first and the
// body's second, and worldToBody undoes that by passing the transposed model orientation first.
CMatrix multiply(const CMatrix& a, const CMatrix& b) {
    CMatrix out;
    matrixConcatonate(&out, a, b);
    return out;
}

// For a pure rotation the transpose is the inverse, which is what worldToBody relies on. A matrix
// holding scale would not be undone by it.
CMatrix transpose(const CMatrix& a) {
    return CMatrix{a.m0, a.m3, a.m6, a.m1, a.m4, a.m7, a.m2, a.m5, a.m8};
}

float vecLength(const CVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void placeBody(dxBody* body, const CVector& position, const CMatrix& orientation) {
    // ODE keeps a rotation as three rows of four floats, the fourth being padding, hence 12 values
    // rather than 9.
    float r[12];
    matrixToOdeRotation(orientation, r);
    BodySetPosition(body, position.x, position.y, position.z);
    BodySetRotation(body, r);
}

// Clears the accumulated force and torque as well as the velocities. Otherwise a push added before
// the body was placed would still act in the next simulation step.
void stillBody(dxBody* body) {
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    BodySetForce(body, 0.0f, 0.0f, 0.0f);
    BodySetTorque(body, 0.0f, 0.0f, 0.0f);
}

// Moves the world side of a ball or universal joint; false for any other kind.
bool moveWorldAnchor(dxJoint* joint, const CVector& at) {
    switch (JointGetType(joint)) {
    case kJointTypeBall:
        JointSetBallAnchorX(joint, at.x, at.y, at.z);
        return true;
    case kJointTypeUniversal:
        JointSetUniversalAnchorX(joint, at.x, at.y, at.z);
        return true;
    default:
        return false;
    }
}

// Hangs a ball or universal joint, attached anew to one body and the world,
// from the world point `at`: both anchors meet there, so the body is held
// where it stands instead of being dragged by what its side of the joint
// held before. False for any other kind.
bool anchorToWorldAt(dxJoint* joint, const CVector& at) {
    switch (JointGetType(joint)) {
    case kJointTypeBall:
        JointSetBallAnchor(joint, at.x, at.y, at.z);
        return true;
    case kJointTypeUniversal:
        JointSetUniversalAnchor(joint, at.x, at.y, at.z);
        return true;
    default:
        return false;
    }
}

// The bone's canonical frame in the model's body space.
CXForm canonicalToBody(CDeformableModelInstance* model, int bone) {
    CXForm x;
    model->getBoneCanonicalToBodyMatrix(bone, &x);
    return x;
}

// A skeleton bone's canonical matrix as the transform that carries its
// canonical frame into the bone's own (the rows of the matrix are its axes).
CXForm canonicalOf(const CMatrix& c) {
    CXForm x;
    x.setupLocalToParent(CVector(0.0f, 0.0f, 0.0f), transpose(c));
    return x;
}

// strncpy leaves no terminator when the source fills the buffer, so the last byte is set by hand.
// Longer names are cut to size - 1 characters.
void copyName(char* out, const char* in, int size) {
    std::strncpy(out, in, static_cast<size_t>(size - 1));
    out[size - 1] = 0;
}

} // namespace

// --- bones ----------------------------------------------------------------------------------

CSoftBodyBone::~CSoftBodyBone() {
    resetPhysics();
}

// Binds this bone to a skeleton bone and creates its physics objects. It leaves the model in its
// home pose, so the caller has to pose the model again; CSoftBodySim::setup does so once after all
// bones.
void CSoftBodyBone::setup(CDeformableModelInstance* model, int index, dxWorld* world, dxSpace* space) {
    const CSkeleton* skeleton = model->getSkeletonPtr();
    if (index < 0 || index >= skeleton->getBoneCount()) GTFO("CSoftBodyBone::setup - invalid bone index");
    boneIndex = index;
    model->poseToHome(nullptr);
    length = vecLength(offset);
    const CXForm& m = model->getOneMatrix(index);
    bodyPosition = offset * m;
    parentBoneIndex = skeleton->bones[index].parent;
    // A bone without a skeleton parent has nothing to be offset from, so its position is simply
    // the origin of its own matrix.
    if (parentBoneIndex < 0) {
        bodyPosition = m.extractTrans();
        offset = CVector(0.0f, 0.0f, 0.0f);
    }
    copyName(name, skeleton->bones[index].name, kNameLength);
    createBodyAndJoints(world, space);
}

// Creates only what does not exist yet, so it can run again on a bone that was set up before: an
// existing geom is resized in place, while an existing body, joint and motor are kept. Body and
// geom end up disabled until a start enables them.
void CSoftBodyBone::createBodyAndJoints(dxWorld* world, dxSpace* space) {
    if (!body) body = BodyCreate(world);
    // A third size of zero means "as long as the bone". pose() later writes that length into
    // size[2] for good, so both places must agree on this rule.
    const float z = size[2] == 0.0f ? length : size[2];
    const float radius = 0.5f * size[0];
    if (!geom) {
        switch (shape) {
        case eBox:
            geom = CreateBox(space, size[0], size[1], z);
            break;
        case eSphere:
            geom = CreateSphere(space, radius);
            break;
        case eCapsule:
            // A capsule's length in ODE leaves out the two round caps, so one diameter is taken
            // off. With z = 1.0 and size[0] = 0.25 the radius is 0.125 and the straight part 0.75,
            // which gives 1.0 from end to end.
            geom = CreateCapsule(space, radius, z - size[0]);
            break;
        default:
            geom = CreateCylinder(space, radius, z - size[0]);
            break;
        }
        GeomSetCategoryBits(geom, CSoftBodySim::kCategoryBits);
        GeomSetCollideBits(geom, CSoftBodySim::kCollideBits);
        GeomSetMaterial(geom, static_cast<EGeomMaterial>(kGeomMaterial));
        GeomSetGroundType(geom, kGeomGroundType);
    } else {
        switch (shape) {
        case eBox:
            GeomBoxSetLengths(geom, size[0], size[1], z);
            break;
        case eSphere:
            GeomSphereSetRadius(geom, radius);
            break;
        case eCapsule:
            GeomCapsuleSetParams(geom, radius, z - size[0]);
            break;
        default:
            GeomCylinderSetParams(geom, radius, z - size[0]);
            break;
        }
    }
    if (!joint) {
        switch (jointType) {
        case eHinge:
            joint = JointCreateHinge(world, nullptr);
            break;
        case eBall:
            joint = JointCreateBall(world, nullptr);
            break;
        case eUniversal:
            joint = JointCreateUniversal(world, nullptr);
            break;
        case eFixed:
            joint = JointCreateFixed(world, nullptr);
            break;
        default:
            joint = JointCreateSlider(world, nullptr);
            break;
        }
    }
    // Every bone gets a motor here, but attachJoints ties it to bodies only for ball joints. For
    // the other kinds it stays unattached.
    if (!motor) motor = JointCreateAMotor(world, nullptr);
    BodyDisable(body);
    GeomDisable(geom);
}

// Reads the bone's placement out of the model's current pose into bodyPosition and
// bodyOrientation. It moves no physics body: that takes bodyToWorld() and then placeBody().
void CSoftBodyBone::pose(CDeformableModelInstance* model) {
    // Runs until size[2] holds a length. The body centre is put halfway along the bone's z axis: a
    // length of 0.4 gives an offset of 0.2. attachJoints needs size[2] filled in before it
    // computes the mass box.
    if (size[2] == 0.0f) {
        size[2] = length;
        bodyOffset = CVector(0.0f, 0.0f, 0.5f * length);
    }
    const CXForm x = canonicalToBody(model, boneIndex);
    bodyPosition = bodyOffset * x;
    x.extractDirMatrix_L2P(&bodyOrientation);
}

// Takes the model's position and orientation and derives the world placement from the body-space
// one. worldToBody is its exact inverse, so a change to one must be made in the other.
void CSoftBodyBone::bodyToWorld(const CVector* position, const CMatrix* orientation) {
    worldPosition = *position + orientation->xformB2I(bodyPosition);
    worldOrientation = multiply(*orientation, bodyOrientation);
}

void CSoftBodyBone::worldToBody(const CVector* position, const CMatrix* orientation) {
    bodyPosition = orientation->xformI2B(worldPosition - *position);
    bodyOrientation = multiply(transpose(*orientation), worldOrientation);
}

// Writes the body's placement (body space) into the model as the bone's
// origin and orientation.
static void writeBoneIntoModel(const CSoftBodyBone& b, CDeformableModelInstance* model) {
    CXForm canonicalFrame;
    canonicalFrame.setupLocalToParent(b.bodyPosition, b.bodyOrientation);
    // The body centre sits bodyOffset along the canonical frame.
    const CVector origin = b.bodyPosition - b.bodyOrientation.xformB2I(b.bodyOffset);
    // This undoes pose(), which got the body centre by carrying bodyOffset through the canonical
    // frame. Without taking the offset off again, the bone would shift by half its length each
    // time it was read and written.
    canonicalFrame.setTrans(origin);
    // The model stores orientations in the bone's own frame, while the body follows the canonical
    // one, so the fixed canonical rotation is taken out before the quaternion is made.
    const CXForm boneFrame =
        inverse(canonicalOf(model->getSkeletonPtr()->bones[b.boneIndex].canonical)) * canonicalFrame;
    model->setBoneOrgInBodySpace(b.boneIndex, origin);
    model->setBoneOrientInBodySpace(b.boneIndex, xform2quat(boneFrame));
}

// Moves one bone's result between physics and model. A simulated bone copies its body into the
// model; a kinematic bone goes the other way and forces its body to the placement that the sim
// computed from the pose.
void CSoftBodyBone::process(float dt, CDeformableModelInstance* model, const CVector* position,
                            const CMatrix* orientation) {
    if (kinematic) {
        // For a kinematic bone with a parent, startSBS has tied this joint between the parent's
        // body and the world. Moving the world anchor is therefore what makes the parent follow
        // the animated bone.
        if (joint && !moveWorldAnchor(joint, worldPosition))
            GTFO("CSoftBodyBone::process - Don't know what to do");
        writeBoneIntoModel(*this, model);
        placeBody(body, worldPosition, worldOrientation);
        // The body is placed by hand each step, so it stays disabled: the solver must not move it,
        // nor its geom collide.
        BodyDisable(body);
        GeomDisable(geom);
        return;
    }
    const float* p = BodyGetPosition(body);
    worldPosition = CVector(p[0], p[1], p[2]);
    worldOrientation = odeRotationToMatrix(BodyGetRotation(body));
    worldToBody(position, orientation);
    // While the timer runs the stretch is not measured. If the joint is still too long once the
    // bits are restored, the next step starts a new separation.
    if (separationTimer > 0.0f) {
        separationTimer -= dt;
        if (separationTimer <= 0.0f) {
            separationTimer = 0.0f;
            GeomSetCollideBits(geom, savedCollideBits);
        }
    } else if (parent && joint) {
        // The joint reports its anchor as seen from each of its two bodies. In a satisfied joint
        // the two points coincide, so their distance is the error the solver has not yet removed.
        float a[4] = {}, b[4] = {};
        bool measured = true;
        switch (JointGetType(joint)) {
        case kJointTypeBall:
            JointGetBallAnchor(joint, a);
            JointGetBallAnchor2(joint, b);
            break;
        case kJointTypeHinge:
            JointGetHingeAnchor(joint, a);
            JointGetHingeAnchor2(joint, b);
            break;
        case kJointTypeUniversal:
            JointGetUniversalAnchor(joint, a);
            JointGetUniversalAnchor2(joint, b);
            break;
        default:
            // Fixed and slider joints are not measured here, so they never trigger a separation.
            measured = false;
            break;
        }
        if (measured && vecLength(CVector(a[0] - b[0], a[1] - b[1], a[2] - b[2])) > kSeparationDistance) {
            separationTimer = kSeparationTime;
            const uint32_t bits = GeomGetCollideBits(geom);
            // The reduced mask must not be saved as the one to go back to, or the bone would keep
            // it after the timer ran out.
            if (bits != CSoftBodySim::kCategoryBits) savedCollideBits = bits;
            GeomSetCollideBits(geom, CSoftBodySim::kCategoryBits);
        }
    }
    writeBoneIntoModel(*this, model);
}

// Safe to repeat, since each pointer is cleared after its object is destroyed. The joints may go
// after the body because ODE only detaches them when a body is destroyed.
void CSoftBodyBone::resetPhysics() {
    if (body) BodyDestroy(body);
    if (geom) GeomDestroy(geom);
    if (joint) JointDestroy(joint);
    if (motor) JointDestroy(motor);
    if (fixedJoint) JointDestroy(fixedJoint);
    body = nullptr;
    geom = nullptr;
    joint = motor = fixedJoint = nullptr;
}

// Only the joint goes; the two bone names stay, and attachJoints creates a new joint from them at
// the next placement.
void CBoneLink::releaseJoint() {
    if (joint) JointDestroy(joint);
    joint = nullptr;
}

// --- the rag-doll ---------------------------------------------------------------------------

CSoftBodySim::~CSoftBodySim() {
    // The physics objects go first, then the bones and links, which this sim owns. The loops run
    // over the whole arrays rather than the counts; deleting a null entry does nothing.
    reset();
    for (CSoftBodyBone*& b : bones) {
        delete b;
        b = nullptr;
    }
    for (CBoneLink*& l : links) {
        delete l;
        l = nullptr;
    }
}

// Puts the state fields back to their defaults and releases nothing. The world and space pointers
// are dropped, so setup() has to run again before joints can be created.
void CSoftBodySim::initialize() {
    timeFactor.reset();
    timeFactor.setObjType(kSoftBodyTimeType);
    rootFollowsBodies = 0;
    collideWithSoftBodies = 1;
    active = 0;
    positioned = 0;
    handOfGodTarget = CVector(0.0f, 0.0f, 0.0f);
    handOfGodMode = 0;
    spineBoneIndex = -1;
    tweening = 0;
    tweenAnimation = 0;
    tweenRate = tweenTime = tweenDuration = 0.0f;
    restTimer = 0.0f;
    poseBlendTimer = 0.0f;
    world = nullptr;
    space = nullptr;
}

void CSoftBodySim::reset() {
    // Callback and actor are cleared while the bodies and geoms still exist, because both calls
    // work through them.
    setNotifyContactCallback(nullptr, nullptr);
    setActor(nullptr);
    initialize();
    for (dxJoint** j : {&handOfGodBall, &handOfGodHinge}) {
        if (*j) JointDestroy(*j);
        *j = nullptr;
    }
    for (dxJoint*& j : furtherJoints) {
        if (j) JointDestroy(j);
        j = nullptr;
    }
    for (int i = 0; i < boneCount; ++i)
        if (bones[i]) bones[i]->resetPhysics();
    for (int i = 0; i < linkCount; ++i)
        if (links[i]) links[i]->releaseJoint();
}

// Tells the two kinds of soft body apart. If the first bone hangs from a skeleton bone, the sim is
// an appendage of an animated model and is tied to the world at that point; otherwise it is a
// whole body that moves freely.
bool CSoftBodySim::rootHasSkeletonParent() const {
    return boneCount > 0 && bones[0]->parentBoneIndex >= 0;
}

void CSoftBodySim::disableAll(bool geomsToo) {
    for (int i = 0; i < boneCount; ++i) {
        BodyDisable(bones[i]->body);
        if (geomsToo) GeomDisable(bones[i]->geom);
    }
}

// Binds the definition to a model and creates its physics objects, leaving everything detached and
// disabled. Returns false with a text in error when there is no world, a count is out of range or
// a bone name is unknown.
bool CSoftBodySim::setup(CDeformableModelInstance* model, String& error, dxWorld* inWorld, dxSpace* inSpace) {
    world = inWorld ? inWorld : (gPhysics ? gPhysics->world : nullptr);
    space = inSpace ? inSpace : (gPhysics ? gPhysics->space : nullptr);
    if (!world) {
        error = "no physics world";
        return false;
    }
    const CSkeleton* skeleton = model->getSkeletonPtr();
    if (boneCount < 0 || boneCount > kMaxBones || linkCount < 0 || linkCount > kMaxLinks) {
        error.printf("%d bones and %d links: at most %d and %d", boneCount, linkCount, kMaxBones, kMaxLinks);
        return false;
    }
    if (skeleton->getBoneCount() > MAX_BONES) {
        error.printf("a skeleton of %d bones: at most %d", skeleton->getBoneCount(), MAX_BONES);
        return false;
    }
    // All names are resolved before the first body is created, so an unknown bone makes the set-up
    // fail without half of the physics objects having been built.
    for (int i = 0; i < boneCount; ++i) {
        bones[i]->boneIndex = skeleton->findBoneByName(bones[i]->name, nullptr);
        if (bones[i]->boneIndex < 0) {
            error.printf("Bone '%s' not found in skeleton.", bones[i]->name);
            return false;
        }
    }
    for (int i = 0; i < boneCount; ++i) bones[i]->setup(model, bones[i]->boneIndex, world, space);
    // Needs parentBoneIndex of every bone, which the loop above fills in.
    findParentSim(skeleton);
    active = positioned = handOfGodMode = 0;
    spineBoneIndex = skeleton->findBoneByName("Bip01 Spine", nullptr);
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone* b = bones[i];
        // Attaching a joint to two null bodies takes it out of action without destroying it.
        // attachJoints gives it its real bodies at the start.
        JointAttach(b->joint, nullptr, nullptr);
        JointAttach(b->motor, nullptr, nullptr);
        BodyDisable(b->body);
        GeomDisable(b->geom);
        if (b->fixedJoint) JointDestroy(b->fixedJoint);
        b->fixedJoint = nullptr;
    }
    if (!handOfGodBall) handOfGodBall = JointCreateBall(world, nullptr);
    if (!handOfGodHinge) handOfGodHinge = JointCreateHinge(world, nullptr);
    JointAttach(handOfGodBall, nullptr, nullptr);
    JointAttach(handOfGodHinge, nullptr, nullptr);
    tweenTime = restTimer = 0.0f;
    timeFactor.reset();
    timeFactor.setObjType(kSoftBodyTimeType);
    // Setting up the bones has left the model in its home pose, so the pose of the current
    // animation is restored here.
    const int animation = model->channels[0].animation;
    if (animation > 0) model->setAnimation(animation, 0.0f, 0.0f, 0);
    model->poseToAnimation();
    return true;
}

// Finds for each bone the simulated bone it hangs from. The direct skeleton parent is preferred;
// if that one is not simulated, a simulated bone related through the skeleton branch is taken, and
// failing that the first bone. Bone 0 gets a parent only by a direct match.
void CSoftBodySim::findParentSim(const CSkeleton* skeleton) {
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone* b = bones[i];
        b->parent = nullptr;
        for (int k = 0; k < boneCount; ++k)
            if (k != i && bones[k]->boneIndex == b->parentBoneIndex) b->parent = bones[k];
        if (i == 0 || b->parent) continue;
        // There is no early exit, so if several bones pass the test the one with the highest index
        // wins. The order of the bones in the definition therefore matters.
        for (int k = 1; k < boneCount; ++k)
            if (k != i && skeleton->boneBranchLevel(b->boneIndex, bones[k]->boneIndex) >= 1)
                b->parent = bones[k];
        if (!b->parent) b->parent = bones[0];
    }
}

// Places all bodies by the model's current pose, then joins them. The order is fixed: ODE records
// a joint's rest state from where the bodies stand when its anchor and axes are set, so the pose
// on entry becomes the zero angle for all limits.
void CSoftBodySim::attachJoints(CDeformableModelInstance* model, const CVector* pos, const CMatrix* orient) {
    for (int i = 0; i < boneCount; ++i) {
        bones[i]->pose(model);
        bones[i]->bodyToWorld(pos, orient);
    }
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone* b = bones[i];
        placeBody(b->body, b->worldPosition, b->worldOrientation);
        Mass m;
        // The mass is spread as in a box of the bone's sizes, whatever the shape of the geom.
        // massLbs is the total, so changing a size alters the inertia but not the weight.
        MassSetBoxTotal(&m, CPhysics::convertLbsToMass(b->massLbs), b->size[0], b->size[1], b->size[2]);
        BodySetMass(b->body, &m);
        GeomSetBody(b->geom, b->body);
        BodyEnable(b->body);
        GeomEnable(b->geom);
        stillBody(b->body);
        GeomSetCategoryBits(b->geom, kCategoryBits);
        // The bits are read at this point, so a change of collideWithSoftBodies takes effect when
        // the bodies are next placed.
        GeomSetCollideBits(b->geom, getDefaultCollideBits());
        GeomSetMaterial(b->geom, static_cast<EGeomMaterial>(kGeomMaterial));
    }
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone* b = bones[i];
        if (!b->parent) continue;
        dxJoint* j = b->joint;
        JointAttach(j, b->body, b->parent->body);
        // The joint sits at the bone's origin, not at the body centre, which lies bodyOffset away
        // from it.
        const CVector anchor = *pos + orient->xformB2I(model->getBoneOrgInBodySpace(b->boneIndex));
        const CVector x = b->worldOrientation.getBodyXAxisInInertialSpace();
        const CVector y = b->worldOrientation.getBodyYAxisInInertialSpace();
        const CVector z = b->worldOrientation.getBodyZAxisInInertialSpace();
        switch (b->jointType) {
        case CSoftBodyBone::eHinge: {
            JointSetHingeAnchor(j, anchor.x, anchor.y, anchor.z);
            // The limits are stored in pairs, one pair per axis: a hinge about x uses limits[0]
            // and [1], a hinge about y uses limits[2] and [3]. There is no hinge about z.
            if (b->hingeAxis == 0) {
                JointSetHingeAxis(j, x.x, x.y, x.z);
                JointSetHingeParam(j, kParamLoStop, b->limits[0]);
                JointSetHingeParam(j, kParamHiStop, b->limits[1]);
            } else if (b->hingeAxis == 1) {
                JointSetHingeAxis(j, y.x, y.y, y.z);
                JointSetHingeParam(j, kParamLoStop, b->limits[2]);
                JointSetHingeParam(j, kParamHiStop, b->limits[3]);
            } else {
                GTFO("Unknown hinge axis : %d", b->hingeAxis);
            }
            // A motor with a target speed of zero and a tiny maximum force works as slight
            // friction in the hinge.
            JointSetHingeParam(j, kParamFMax, 0.001f);
            JointSetHingeParam(j, kParamVel, 0.0f);
            JointSetHingeParam(j, kParamStopERP, 0.1f);
            JointSetHingeParam(j, kParamStopCFM, 0.0f);
            break;
        }
        case CSoftBodyBone::eBall:
            JointSetBallAnchor(j, anchor.x, anchor.y, anchor.z);
            break;
        case CSoftBodyBone::eUniversal:
            JointSetUniversalAnchor(j, anchor.x, anchor.y, anchor.z);
            JointSetUniversalAxis1(j, y.x, y.y, y.z);
            JointSetUniversalAxis2(j, x.x, x.y, x.z);
            for (int axis = 0; axis < 2; ++axis) {
                const int base = axis * kSecondAxis;
                // Low and high stop are both zero, so neither axis has free travel; only the
                // softness given by the stop ERP and CFM lets the joint bend.
                JointSetUniversalParam(j, base + kParamLoStop, 0.0f);
                JointSetUniversalParam(j, base + kParamHiStop, 0.0f);
                JointSetUniversalParam(j, base + kParamFMax, 0.0f);
                JointSetUniversalParam(j, base + kParamVel, 0.0f);
                JointSetUniversalParam(j, base + kParamStopERP, 0.125f);
                JointSetUniversalParam(j, base + kParamStopCFM, 0.1f);
            }
            break;
        case CSoftBodyBone::eFixed:
            JointSetFixed(j, b->fixedParams[0], b->fixedParams[1]);
            break;
        default:
            JointSetSliderAxis(j, z.x, z.y, z.z);
            JointSetSliderParam(j, kParamLoStop, -0.25f);
            JointSetSliderParam(j, kParamHiStop, 0.25f);
            JointSetSliderParam(j, kParamStopERP, 0.1f);
            JointSetSliderParam(j, kParamStopCFM, 0.01f);
            BodySetFidelity(b->body, static_cast<ESimFidelity>(kSliderFidelity));
            break;
        }
        // A ball joint has no angle limits of its own, so the motor supplies them. The other kinds
        // are done here.
        if (b->jointType != CSoftBodyBone::eBall) continue;
        dxJoint* m = b->motor;
        JointAttach(m, b->body, b->parent->body);
        JointSetAMotorMode(m, kAMotorEuler);
        JointSetAMotorNumAxes(m, 3);
        // In Euler mode ODE wants axis 0 fixed to the first body and axis 2 to the second, and
        // works out axis 1 itself. That is why only two axes are set.
        JointSetAMotorAxis(m, 0, kAxisRelBody1, y.x, y.y, y.z);
        JointSetAMotorAxis(m, 2, kAxisRelBody2, z.x, z.y, z.z);
        for (int axis = 0; axis < 3; ++axis) {
            const int base = axis * kSecondAxis;
            // Axis n takes limits[2n] and limits[2n + 1], so axis 1 uses entries 2 and 3. A locked
            // motor has both stops at zero and holds the pose in which the joint was attached.
            JointSetAMotorParam(m, base + kParamLoStop, b->lockMotor ? 0.0f : b->limits[2 * axis]);
            JointSetAMotorParam(m, base + kParamHiStop, b->lockMotor ? 0.0f : b->limits[2 * axis + 1]);
            // With no motor force only the stops act: the limb swings freely between its limits.
            JointSetAMotorParam(m, base + kParamFMax, 0.0f);
            JointSetAMotorParam(m, base + kParamVel, 0.0f);
            JointSetAMotorParam(m, base + kParamBounce, 0.0f);
            JointSetAMotorParam(m, base + kParamStopERP, 0.1f);
            JointSetAMotorParam(m, base + kParamStopCFM, 0.1f);
        }
    }
    for (int i = 0; i < linkCount; ++i) {
        CBoneLink* l = links[i];
        CSoftBodyBone *a = nullptr, *b = nullptr;
        for (int k = 0; k < boneCount; ++k) {
            if (!a && __qel_stricmp(bones[k]->name, l->name1) == 0) a = bones[k];
            if (!b && __qel_stricmp(bones[k]->name, l->name2) == 0) b = bones[k];
        }
        // A link that names a bone not in this sim is skipped and the remaining links are still
        // made.
        if (!a || !b) continue;
        if (!l->joint) l->joint = JointCreateFixed(world, nullptr);
        JointAttach(l->joint, a->body, b->body);
        JointSetFixed(l->joint, -1.0f, -1.0f);
    }
}

// Starts the simulation, or renews it if it is already running. Bodies are placed only if they are
// not placed yet or the model has moved away from them; enabling, the root tie and the push happen
// on every call. A null pos or orient means the last one known.
bool CSoftBodySim::startSBS(CActor* actor, CDeformableModelInstance* model, const CVector* pos,
                            const CMatrix* orient, CVector* velocity, CVector* impactPoint, int keepPose) {
    if (pos) lastPosition = *pos;
    if (orient) lastOrientation = *orient;
    if (boneCount == 0) return false;
    if (actor && !actor->isEnabled()) {
        stopSBS();
        return false;
    }
    const CVector& at = lastPosition;
    const CMatrix& turn = lastOrientation;
    timeFactor.reset();
    timeFactor.setObjType(kSoftBodyTimeType);
    restTimer = kRestTime;
    // A second start while active renews the rest timer above but does not restart the pose blend.
    if (!active) {
        active = 1;
        poseBlendTimer = kPoseBlendTime;
    }
    if (positioned && pos) {
        const float* root = BodyGetPosition(bones[0]->body);
        // Height is left out on purpose of the measure: only x and z count. A start at (1.5, 1.5)
        // from the root is 2.12 away and re-places the bodies, one at (1, 1) is 1.41 away and does
        // not.
        const float dx = pos->x - root[0], dz = pos->z - root[2];
        if (std::sqrt(dx * dx + dz * dz) > kRepositionDistance) positioned = 0;
    }
    if (!positioned) {
        positioned = 1;
        // The joints are attached in the home pose, so that their limits count from there, and the
        // bodies are then moved to the pose the model had. With keepPose the joints take the
        // current pose as their zero instead.
        model->getPose(startPose);
        if (!keepPose) model->poseToHome(nullptr);
        attachJoints(model, &at, &turn);
        for (int i = 0; i < boneCount; ++i) stillBody(bones[i]->body);
        model->setPose(startPose, nullptr);
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone* b = bones[i];
            b->pose(model);
            b->bodyToWorld(&at, &turn);
            placeBody(b->body, b->worldPosition, b->worldOrientation);
        }
    }
    CSoftBodyBone* root = bones[0];
    if (rootHasSkeletonParent()) {
        const CVector anchor = at + turn.xformB2I(model->getBoneOrgInBodySpace(root->parentBoneIndex));
        JointAttach(root->joint, root->body, nullptr);
        // A fixed joint has no anchor point to set; it holds the body as it stands relative to the
        // world at this moment.
        if (JointGetType(root->joint) == kJointTypeFixed)
            JointSetFixed(root->joint, -1.0f, -1.0f);
        else if (!anchorToWorldAt(root->joint, anchor))
            GTFO("CSoftBodySim::startSBS - Don't know what to do");
    }
    // Enables kinematic bones too; the loop at the end of this method switches those with a parent
    // off again and so must stay after this one.
    for (int i = 0; i < boneCount; ++i) {
        BodyEnable(bones[i]->body);
        GeomEnable(bones[i]->geom);
        GeomSetActor(bones[i]->geom, actor);
    }
    setGravityEnable(1);
    if (velocity) {
        const float factor = gTimeFactor ? timeFactor.getTimeFactor() : 1.0f;
        const float impulseScalar = gPhysics ? gPhysics->getImpulseScalar() : 1.0f;
        // The velocity comes in model space and is turned into the world. It is divided by the
        // time factor, so at a factor of 0.5 the force doubles.
        const CVector v = turn.xformB2I(*velocity) * (impulseScalar / factor);
        for (int i = 0; i < boneCount; ++i) BodySetAngularVelLimit(bones[i]->body, kMaxAngularVelocity);
        if (!impactPoint) {
            for (int i = 0; i < boneCount; ++i) {
                // Scaling by the body's own mass gives every body the same acceleration, so the
                // figure is thrown as a whole instead of its light limbs flying ahead.
                const float m = BodyGetMassValue(bones[i]->body);
                BodyAddForce(bones[i]->body, v.x * m, v.y * m, v.z * m);
            }
        } else {
            // The body whose centre is nearest to the impact takes the force at the impact point,
            // which also makes it spin.
            int nearest = 0;
            float best = 0.0f;
            for (int i = 0; i < boneCount; ++i) {
                const float d = vecLength(bones[i]->worldPosition - *impactPoint);
                if (i == 0 || d < best) {
                    best = d;
                    nearest = i;
                }
            }
            dxBody* hit = bones[nearest]->body;
            const float hm = BodyGetMassValue(hit);
            BodyAddForceAtPos(hit, v.x * hm, v.y * hm, v.z * hm, impactPoint->x, impactPoint->y,
                              impactPoint->z);
            int connected = 0;
            // Contact joints are left out, so a body merely touching the one that was hit does not
            // count as connected.
            for (int i = 0; i < boneCount; ++i)
                if (i != nearest && AreConnectedExcluding(bones[i]->body, hit, kJointTypeContact))
                    ++connected;
            // The direct neighbours are pushed harder to make up for the bones that get nothing.
            // With 12 bones and 3 neighbours the share is 12 / 4 = 3, so each neighbour gets three
            // times its mass times v.
            const float share = static_cast<float>(boneCount) / static_cast<float>(connected + 1);
            for (int i = 0; i < boneCount; ++i) {
                if (i == nearest || !AreConnectedExcluding(bones[i]->body, hit, kJointTypeContact)) continue;
                const float m = BodyGetMassValue(bones[i]->body) * share;
                BodyAddForce(bones[i]->body, v.x * m, v.y * m, v.z * m);
            }
        }
    }
    if (rootHasSkeletonParent()) {
        CXForm rootBody;
        rootBody.setupLocalToParent(root->bodyPosition, root->bodyOrientation);
        // Records how model bone 0 lies relative to the root body at the start. process()
        // multiplies it by the root body's new frame to carry bone 0 along when rootFollowsBodies
        // is set.
        rootOffset = model->getOneMatrix(0) * inverse(rootBody);
    }
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone* b = bones[i];
        if (!b->kinematic || !b->parent) continue;
        // The joint now runs from the parent to the world in place of this bone's body, so the
        // animated bone can lead its parent without being simulated itself.
        JointAttach(b->joint, b->parent->body, nullptr);
        if (!anchorToWorldAt(b->joint, b->worldPosition))
            GTFO("CSoftBodySim::startSBS - Don't know what to do");
        JointAttach(b->motor, nullptr, nullptr);
        BodyDisable(b->body);
        GeomDisable(b->geom);
    }
    return true;
}

// One frame: choose the pose to aim for, move the anchors, count down to rest, set the base pose,
// copy the bodies into the model and finally blend towards an animation if a tween runs. The bones
// must be copied after the base pose is set, or that pose would overwrite them.
void CSoftBodySim::process(float dt, CDeformableModelInstance* model, CVector*, const CVector* pos,
                           const CMatrix* orient, int lockToPose, int keepPose) {
    if (boneCount == 0) return;
    const CVector at = pos ? *pos : lastPosition;
    const CMatrix turn = orient ? *orient : lastOrientation;
    CSoftBodyBone* root = bones[0];
    if (lockToPose) {
        // Pulls the rag-doll towards the animation. The bodies are put into the animated pose just
        // long enough to read the motor angles there, then moved back to the placements saved
        // here.
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone* b = bones[i];
            std::memcpy(b->savedPosition, BodyGetPosition(b->body), sizeof b->savedPosition);
            const CMatrix r = odeRotationToMatrix(BodyGetRotation(b->body));
            std::memcpy(b->savedRotation, &r, sizeof b->savedRotation);
        }
        model->poseToAnimation();
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone* b = bones[i];
            b->pose(model);
            b->bodyToWorld(&at, &turn);
            placeBody(b->body, b->worldPosition, b->worldOrientation);
        }
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone* b = bones[i];
            if (b->jointType != CSoftBodyBone::eBall || !b->motor) continue;
            JointComputeAMotorAngles(b->motor);
            for (int axis = 0; axis < 3; ++axis) {
                const float angle = JointGetAMotorAngle(b->motor, axis);
                const int base = axis * kSecondAxis;
                // Equal low and high stops turn the limit into a target angle. The solver then
                // draws the joint towards it over several steps, so the bodies are not snapped
                // into the pose.
                JointSetAMotorParam(b->motor, base + kParamLoStop, angle);
                JointSetAMotorParam(b->motor, base + kParamHiStop, angle);
                JointSetAMotorParam(b->motor, base + kParamStopERP, 0.1f);
                JointSetAMotorParam(b->motor, base + kParamStopCFM, 0.1f);
            }
        }
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone* b = bones[i];
            CMatrix r;
            std::memcpy(&r, b->savedRotation, sizeof r);
            placeBody(b->body, CVector(b->savedPosition[0], b->savedPosition[1], b->savedPosition[2]), r);
        }
    } else if (rootHasSkeletonParent() && !rootFollowsBodies) {
        if (!keepPose) model->poseToAnimation();
        for (int i = 0; i < boneCount; ++i) {
            if (!bones[i]->kinematic) continue;
            bones[i]->pose(model);
            bones[i]->bodyToWorld(&at, &turn);
        }
        const CVector anchor = at + turn.xformB2I(model->getBoneOrgInBodySpace(root->parentBoneIndex));
        if (!moveWorldAnchor(root->joint, anchor)) GTFO("CSoftBodySim::process - Don't know what to do");
    }
    // The mode selects which of the two joints follows the target: 1 the hinge, 2 the ball. In
    // mode 0 neither is moved.
    if (handOfGodMode == 1)
        JointSetHingeAnchorX(handOfGodHinge, handOfGodTarget.x, handOfGodTarget.y, handOfGodTarget.z);
    else if (handOfGodMode == 2)
        JointSetBallAnchorX(handOfGodBall, handOfGodTarget.x, handOfGodTarget.y, handOfGodTarget.z);
    if (active) {
        // The two flags add up. With geoms not kept and soft-body collisions off, the timer loses
        // 2 * dt per step and 10 seconds run out in 5; with geoms kept and collisions on it does
        // not run down at all.
        if (!keepGeomsWhenStopped) restTimer -= dt;
        if (!collideWithSoftBodies) restTimer -= dt;
        if (restTimer <= 0.0f) {
            restTimer = 0.0f;
            disableAll(false);
        }
    }
    // Tests the model's position, not the bodies. It leaves before the model is written, so the
    // model keeps its pose and lastPosition its earlier value.
    if (at.y < kFallenOutHeight) {
        restTimer = 0.0f;
        disableAll(true);
        return;
    }
    if (!lockToPose && !rootHasSkeletonParent()) {
        poseBlendTimer -= dt;
        if (poseBlendTimer < 0.0f) {
            poseBlendTimer = 0.0f;
            model->poseToHome(nullptr);
        } else {
            model->poseToAnimation();
            model->getPose(stepPose);
            model->poseToHome(nullptr);
            model->tweenToPose(stepPose, 0.0f, nullptr);
        }
    }
    const float factor = gTimeFactor ? timeFactor.getTimeFactor() : 1.0f;
    for (int i = 0; i < boneCount; ++i) {
        // Set anew each step, since the time factor can change while the body is moving.
        BodySetTimeFactor(bones[i]->body, factor);
        bones[i]->process(dt, model, &at, &turn);
    }
    if (rootFollowsBodies) {
        CXForm rootBody;
        rootBody.setupLocalToParent(root->bodyPosition, root->bodyOrientation);
        // While the root body has not moved relative to the model, the two root frames cancel and
        // bone 0 gets the matrix it had at the start.
        const CXForm bone0 = rootOffset * rootBody;
        CMatrix r;
        bone0.extractDirMatrix_L2P(&r);
        CXForm rotation;
        rotation.setupLocalToParent(CVector(0.0f, 0.0f, 0.0f), r);
        model->setBoneOrgInBodySpace(0, bone0.extractTrans());
        model->setBoneOrientInBodySpace(0, xform2quat(rotation));
    }
    if (tweening) {
        // The bodies are frozen for the whole tween, so the bones copied above give the same
        // source pose in each step.
        disableAll(true);
        tweenTime += dt;
        // Testing for the end first also covers a duration of zero, which finishes at once and
        // never reaches the division below.
        if (tweenTime >= tweenDuration) {
            tweening = 0;
            stopSBS();
            model->setAnimation(tweenAnimation, tweenRate, 0.0f, 0);
            model->poseToAnimation();
        } else {
            model->getPose(stepPose);
            model->setAnimation(tweenAnimation, tweenRate, 0.0f, 0);
            model->poseToAnimation();
            // The weight of the simulated pose falls from 1 to 0: after 0.5 of a duration of 2.0
            // it is 0.75, the rest being the animation.
            model->tweenToPose(stepPose, 1.0f - tweenTime / tweenDuration, nullptr);
        }
    }
    // Kept for later calls that pass no position or orientation.
    lastPosition = at;
    lastOrientation = turn;
    model->setBoneScale(0, CVector(scale, scale, scale));
}

// Freezes the bodies where they are and destroys nothing. Clearing positioned makes the next start
// place them afresh from the model's pose.
void CSoftBodySim::stopSBS() {
    active = 0;
    tweening = 0;
    for (int i = 0; i < boneCount; ++i) {
        BodyDisable(bones[i]->body);
        if (!keepGeomsWhenStopped) GeomDisable(bones[i]->geom);
    }
    restTimer = 0.0f;
    positioned = 0;
    releaseHandOfGod();
}

// Only records the request; process() does the blending. The result is the root body's heading in
// the world, or zero for a sim without bones.
float CSoftBodySim::tweenToAnimation(int animation, float rate, float duration) {
    tweening = 1;
    tweenAnimation = animation;
    tweenRate = rate;
    tweenDuration = duration;
    tweenTime = 0.0f;
    positioned = 0;
    if (boneCount == 0) return 0.0f;
    return bones[0]->worldOrientation.extractPBH().heading;
}

// A fresh start never counts as rest, because bodies may not have been set moving yet. After that,
// every single body has to be disabled.
bool CSoftBodySim::isSBSAtRest() const {
    if (restTimer > kJustStarted) return false;
    for (int i = 0; i < boneCount; ++i)
        if (BodyIsEnabled(bones[i]->body)) return false;
    return true;
}

bool CSoftBodySim::isSBSNearRest() const {
    if (restTimer > kJustStarted) return false;
    // Looser than isSBSAtRest: a body that is still enabled also passes if it is a candidate for
    // being disabled automatically.
    for (int i = 0; i < boneCount; ++i)
        if (BodyIsEnabled(bones[i]->body) && !BodyIsAutoDisableCandidate(bones[i]->body)) return false;
    return true;
}

// Shifts the stored body positions so that the model's origin lies under the root, and returns the
// shift in model space. A root at (1, 0.5, 2) with size[0] = 0.4 gives (1, 0.3, 2) and ends at (0,
// 0.2, 0). A second call at once returns zero. The physics bodies are not moved.
CVector CSoftBodySim::getDelta() {
    if (tweening || boneCount == 0) return CVector(0.0f, 0.0f, 0.0f);
    CVector d = bones[0]->bodyPosition;
    d.y -= 0.5f * bones[0]->size[0];
    for (int i = 0; i < boneCount; ++i) bones[i]->bodyPosition = bones[i]->bodyPosition - d;
    return d;
}

float CSoftBodySim::getMass(bool all) const {
    float total = 0.0f;
    for (int i = 0; i < boneCount; ++i)
        if (all || BodyIsEnabled(bones[i]->body)) total += CPhysics::convertLbsToMass(bones[i]->massLbs);
    return total;
}

// Detaches both joints but keeps them for later use. The null checks let it run on a sim whose
// joints have not been created.
void CSoftBodySim::releaseHandOfGod() {
    handOfGodMode = 0;
    if (handOfGodBall) JointAttach(handOfGodBall, nullptr, nullptr);
    if (handOfGodHinge) JointAttach(handOfGodHinge, nullptr, nullptr);
}

void CSoftBodySim::setGravityEnable(int on) {
    for (int i = 0; i < boneCount; ++i) BodySetGravityScale(bones[i]->body, on ? 1.0f : 0.0f);
}

void CSoftBodySim::setNotifyContactCallback(void (*callback)(void*, const dxJointContactGroup*),
                                            void* context) {
    for (int i = 0; i < boneCount; ++i) {
        // The checks are needed because reset() comes through here, also for bones that have no
        // physics objects yet or have none any more.
        if (bones[i]->body) BodySetNotifyContext(bones[i]->body, context);
        if (!bones[i]->geom) continue;
        GeomSetNotifyContext(bones[i]->geom, context);
        GeomSetNotifyContactCallback(bones[i]->geom, callback);
    }
}

void CSoftBodySim::setActor(CActor* actor) {
    for (int i = 0; i < boneCount; ++i) {
        if (bones[i]->geom) GeomSetActor(bones[i]->geom, actor);
        if (bones[i]->body) BodySetActor(bones[i]->body, actor);
    }
}

// Used by attachJoints for each geom it places; the masks differ only by the collideWithSoftBodies
// choice.
uint32_t CSoftBodySim::getDefaultCollideBits() const {
    return collideWithSoftBodies ? kCollideBits : kCollideBitsNoSoftBodies;
}

// --- the pool -------------------------------------------------------------------------------

void SSoftBodyInstance::reset() {
    inUse = 0;
    delete sim;
    sim = nullptr;
}

void SSoftBodyDef::reset() {
    name[0] = 0;
    instance.reset();
}

// Finds a definition by name, ignoring case, sets its sim up on the model and marks it as in use.
// The pool keeps ownership of the result.
CSoftBodySim* getSoftBodySim(CDeformableModelInstance* model, const char* name) {
    char own[SSoftBodyDef::kNameLength + 8] = {};
    if (!name) {
        // The model's file name without folder and extension.
        const char* file = model ? model->getModelName() : "";
        for (const char* c = file; *c; ++c)
            if (*c == '\\' || *c == '/') file = c + 1;
        size_t n = std::strlen(file);
        // The dot is searched for after the folder has been cut off, so a dot in a folder name
        // does no harm: "models/a.b/guard.mdl" becomes "guard.sbs".
        if (const char* dot = std::strrchr(file, '.')) n = static_cast<size_t>(dot - file);
        // Leaves room for the added extension: at most kNameLength - 1 characters, four for ".sbs"
        // and the terminator fit in kNameLength + 8.
        if (n > SSoftBodyDef::kNameLength - 1) n = SSoftBodyDef::kNameLength - 1;
        std::memcpy(own, file, n);
        std::strcat(own, ".sbs");
        name = own;
    }
    for (int i = 0; i < softBodyDefCount && i < kSoftBodyPoolSize; ++i) {
        SSoftBodyDef& def = softBodySimPool[i];
        if (__qel_stricmp(def.name, name) != 0) continue;
        // The first match decides. If it is taken or has no sim, the search ends and the call runs
        // into the GTFO below; later entries of the same name are not tried.
        if (def.instance.inUse || !def.instance.sim) break;
        DynamicString error;
        // inUse is set only after a successful set-up, so after a failure the entry stays free for
        // another attempt.
        if (!def.instance.sim->setup(model, error, nullptr, nullptr)) return nullptr;
        def.instance.inUse = 1;
        return def.instance.sim;
    }
    GTFO("getSoftBodySim - %s couldn't find an instance.", name);
}
