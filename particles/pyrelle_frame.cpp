// Reference frames: the shared frames, an effect's defined frames and their
// file section, and the transform pairs of an effect instance.

#include "particles/pyrelle_frame.h"
#include "core/qestream_base.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "particles/pyrelle_effect.h"
#include "render/mini3d.h"

#include <new>

// Places the reference frames of an effect: for each frame it works out a pair of transforms,
// local to parent and back, and it reads the frame definitions from an effect file. Four frames
// are shared and reached through global pointers; the others belong to an effect's array, while
// their transforms lie at the same positions in each effect instance. Reading creates the frames
// first and fills them afterwards, when parent indices and variables can be turned into pointers.
// Later, computeAllXForms lets each definition write its pair into the instance, and child frames
// build on the pairs their parents have stored.
CPylWorldFrame thePylWorldFrame;
CPylScreenFrame thePylScreenFrame;
CPylVelocityFrame thePylVelocityFrame;
CPylFaceCameraFrame thePylFaceCameraFrame;
SPylFrameInstance thePylWorldFrameInstance;
SPylFrameInstance thePylScreenFrameInstance;
SPylFrameInstance thePylVelocityFrameInstance;
SPylFrameInstance thePylFaceCameraFrameInstance;

// Lookups hand out these pointers, and getFrameIndex recognises a shared frame by comparing
// against them, so they must keep pointing at the objects already given out as parents.
CPyrelleRefFrame* gPylWorldFrame = &thePylWorldFrame;
CPyrelleRefFrame* gPylScreenFrame = &thePylScreenFrame;
CPyrelleRefFrame* gPylVelocityFrame = &thePylVelocityFrame;
CPyrelleRefFrame* gPylFaceCameraFrame = &thePylFaceCameraFrame;
SPylFrameInstance* gPylWorldFrameInstance = &thePylWorldFrameInstance;
SPylFrameInstance* gPylScreenFrameInstance = &thePylScreenFrameInstance;
SPylFrameInstance* gPylVelocityFrameInstance = &thePylVelocityFrameInstance;
SPylFrameInstance* gPylFaceCameraFrameInstance = &thePylFaceCameraFrameInstance;

int CPyrelleRefFrame::getFrameIndex() const {
    // A frame held by an array asks the array, which tests for the shared frames before falling
    // back on the stored index; a frame without an owner answers with its own index.
    return owner ? owner->getFrameIndex(this) : index;
}

// ---------------------------------------------------------------------------
// Transforms

namespace {

// The shared instances by their frames' indices; null for any other index.
SPylFrameInstance* sharedFrameInstance(int index) {
    switch (index) {
    case kPylFrameIndexWorld:
        return gPylWorldFrameInstance;
    case kPylFrameIndexScreen:
        return gPylScreenFrameInstance;
    case kPylFrameIndexVelocity:
        return gPylVelocityFrameInstance;
    case kPylFrameIndexFaceCamera:
        return gPylFaceCameraFrameInstance;
    default:
        return nullptr;
    }
}

// The instance, in the same effect instance, of a parent frame; identity (the
// world's) while the frame instance belongs to no effect instance.
SPylFrameInstance* parentInstance(const CPyrelleRefFrame* parent, const SPylFrameInstance* self) {
    // The parent must not be null here; readParent rejects a null parent for frames that come from
    // a file.
    const int index = parent->getFrameIndex();
    // Shared frames come first because their instances exist without an effect instance.
    if (SPylFrameInstance* shared = sharedFrameInstance(index)) return shared;
    CEffectInstance* effectInstance = self->owner;
    // An index outside the instance's frames also falls back to the world: with 3 frame instances,
    // index 3 does. getFrameInstance itself does not check the range.
    if (!effectInstance || index < 0 || index >= effectInstance->frameInstances.count)
        return gPylWorldFrameInstance;
    return effectInstance->frameInstances.getFrameInstance(index);
}

} // namespace

void CPylWorldFrame::computeXForms(float, SPylFrameInstance* instance) {
    instance->localToParent.identity();
    instance->parentToLocal.identity();
}

void CPylScreenFrame::computeXForms(float, SPylFrameInstance* instance) {
    // The pair follows the view as it is at the time of the call, so it has to be computed again
    // after the view moves.
    const CVector position = CMini3D::getViewPosition();
    const CEulerAngles orientation = CMini3D::getViewOrientation();
    instance->localToParent.setupLocalToParent(position, orientation);
    instance->parentToLocal.setupParentToLocal(position, orientation);
}

void CPylEffectFrame::computeXForms(float, SPylFrameInstance* instance) {
    // Without an effect instance there is no position or orientation to take, so the frame
    // coincides with its parent space.
    if (!instance->owner) {
        instance->localToParent.identity();
        instance->parentToLocal.identity();
        return;
    }
    instance->localToParent.setupLocalToParent(instance->owner->position, instance->owner->orientation);
    instance->parentToLocal.setupParentToLocal(instance->owner->position, instance->owner->orientation);
}

void CPylChildFrame::computeXForms(float age, SPylFrameInstance* instance) {
    CMatrix parentRotation, orient, m;
    // Only the rotation is taken from the orientation parent; where that parent stands has no
    // influence on this frame.
    parentInstance(orientParent, instance)->localToParent.extractDirMatrix_L2P(&parentRotation);
    const CVector p = position->get(age, instance->owner);
    orient = orientation->getAsMatrix(age, instance->owner);
    // The offset is measured in the position parent's space, which may be a different frame from
    // the orientation parent. With that parent at (10, 0, 0) and unturned, an offset of (0, 2, 0)
    // gives (10, 2, 0).
    const CVector placed = p * parentInstance(posParent, instance)->localToParent;
    matrixConcatonate(&m, parentRotation, orient);
    // The parents' transforms are already multiplied in, so localToParent leads past the direct
    // parent to the space the parent's own pair leads to. That is why one lookup per parent is
    // enough, with no walk up the chain.
    instance->localToParent.setupLocalToParent(placed, m);
    instance->parentToLocal.setupParentToLocal(placed, m);
}

void CPylOrientFrame::computeXForms(float age, SPylFrameInstance* instance) {
    CMatrix parentRotation, orient, m;
    parentInstance(orientParent, instance)->localToParent.extractDirMatrix_L2P(&parentRotation);
    orient = orientation->getAsMatrix(age, instance->owner);
    matrixConcatonate(&m, parentRotation, orient);
    // This frame carries rotation only and stays at the origin, whatever the position of its
    // parent.
    instance->localToParent.setupLocalToParent(CVector(0, 0, 0), m);
    instance->parentToLocal.setupParentToLocal(CVector(0, 0, 0), m);
}

// ---------------------------------------------------------------------------
// Parents and variables

bool CPylChildFrame::updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) {
    bool replaced = false;
    // Both slots are tested, since one frame may serve as both parents; the result is true when at
    // least one was replaced.
    if (posParent == oldFrame) {
        posParent = newFrame;
        replaced = true;
    }
    if (orientParent == oldFrame) {
        orientParent = newFrame;
        replaced = true;
    }
    return replaced;
}

bool CPylOrientFrame::updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) {
    if (orientParent != oldFrame) return false;
    orientParent = newFrame;
    return true;
}

bool CPylChildFrame::dependsOnFrame(CPyrelleRefFrame* f) const {
    // Direct parents are compared first, then each parent is asked in turn, so f is found at any
    // depth. The frame does not compare itself with f.
    return posParent == f || orientParent == f || (posParent && posParent->dependsOnFrame(f)) ||
           (orientParent && orientParent->dependsOnFrame(f));
}

bool CPylOrientFrame::dependsOnFrame(CPyrelleRefFrame* f) const {
    return orientParent == f || (orientParent && orientParent->dependsOnFrame(f));
}

void CPylChildFrame::removeVariablePointer(CPyrelleVariable* v) {
    // The slot falls back to a constant and not to null, because computeXForms uses both variables
    // without a test.
    if (position == v) position = &kPyrelleConstantZeroVector;
    if (orientation == v) orientation = &kPyrelleConstantZeroOrient;
}

void CPylOrientFrame::removeVariablePointer(CPyrelleVariable* v) {
    if (orientation == v) orientation = &kPyrelleConstantZeroOrient;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// A parent frame named by index: it must exist (so -3 and indices out of
// range fail).
bool readParent(CReader& reader, const char* tag, const CPyrelleRefFrameArray& frames,
                CPyrelleRefFrame** parent, String& error) {
    int index = 0;
    if (!reader.read_int(tag, &index, error)) return false;
    *parent = frames.getFrame(index);
    // Parents can be resolved only among frames that already exist, so all frames must be declared
    // before any is read. With three declared, index 2 is found and index 3 fails.
    if (!*parent) {
        error.printf("Invalid parent frame index %d.", index);
        return false;
    }
    return true;
}

bool noEffect(String& error) {
    error = "Reference frame has no effect to resolve its variables";
    return false;
}

} // namespace

bool CPylChildFrame::readText(CReader& reader, String& error) {
    if (!readParent(reader, "posParentFrameIndex", *owner, &posParent, error) ||
        !readParent(reader, "orientParentFrameIndex", *owner, &orientParent, error))
        return false;
    // The frame's owner is the array and the array's owner is the effect. Parents need only the
    // array, but variables are looked up in the effect.
    if (!owner->owner) return noEffect(error);
    return owner->owner->readAndAssignVariable("position", &position, reader, error) &&
           owner->owner->readAndAssignVariable("orientation", &orientation, reader, error);
}

bool CPylOrientFrame::readText(CReader& reader, String& error) {
    if (!readParent(reader, "orientParentFrameIndex", *owner, &orientParent, error)) return false;
    if (!owner->owner) return noEffect(error);
    if (!owner->owner->readAndAssignVariable("orientation", &orientation, reader, error)) return false;
    // The same flag has two tags: a version 21 file holds it as allowVelocityFrame, a version 22
    // file as allowPerParticleParents.
    return reader.read_bool(readingPylVersion < 22 ? "allowVelocityFrame" : "allowPerParticleParents",
                            &allowPerParticleParents, error);
}

// An unknown type gives null, which declareFrame turns into a read error; a failed allocation goes
// to GTFO instead. The new frame is not in the list yet: the caller has to number and add it.
CPyrelleRefFrame* CPyrelleRefFrameArray::createNewReferenceFrame(int type) {
    CPyrelleRefFrame* frame = nullptr;
    switch (type) {
    case ePylEffectFrame:
        frame = new (std::nothrow) CPylEffectFrame(this);
        break;
    case ePylChildFrame:
        frame = new (std::nothrow) CPylChildFrame(this);
        break;
    case ePylOrientFrame:
        frame = new (std::nothrow) CPylOrientFrame(this);
        break;
    default:
        return nullptr;
    }
    if (!frame) GTFO("createNewReferenceFrame() - Out of memory\n");
    return frame;
}

CPyrelleRefFrame* CPyrelleRefFrameArray::getFrame(int index) const {
    switch (index) {
    case kPylFrameIndexScreen:
        return gPylScreenFrame;
    case kPylFrameIndexWorld:
        return gPylWorldFrame;
    case kPylFrameIndexNone:
        return nullptr;
    case kPylFrameIndexVelocity:
        return gPylVelocityFrame;
    case kPylFrameIndexFaceCamera:
        return gPylFaceCameraFrame;
    default:
        // Any other negative index, or one at or past the count, yields null, which callers must
        // test for.
        return index >= 0 && index < frames.count ? frames[index] : nullptr;
    }
}

int CPyrelleRefFrameArray::getFrameIndex(const CPyrelleRefFrame* frame) const {
    if (frame == gPylWorldFrame) return kPylFrameIndexWorld;
    if (frame == gPylScreenFrame) return kPylFrameIndexScreen;
    if (frame == gPylVelocityFrame) return kPylFrameIndexVelocity;
    if (frame == gPylFaceCameraFrame) return kPylFrameIndexFaceCamera;
    // The field is read directly: calling the frame's own getFrameIndex would come straight back
    // here for a frame owned by this array.
    return frame->index;
}

void CPyrelleRefFrameArray::computeAllXForms(float age, CEffectInstance* instance) {
    // The smaller count is used so that neither list is read past its end when definition and
    // instance differ in size.
    const int n =
        frames.count < instance->frameInstances.count ? frames.count : instance->frameInstances.count;
    // Frames are computed in index order. A child sees this pass's transform of a parent with a
    // lower index, but for a parent with a higher index it uses the pair still stored from before.
    // The shared frames are not computed here.
    for (int i = 0; i < n; ++i) frames[i]->computeXForms(age, instance->frameInstances.getFrameInstance(i));
}

void CPyrelleRefFrameArray::removeVariablePointer(CPyrelleVariable* v) {
    for (CPyrelleRefFrame* f : frames) f->removeVariablePointer(v);
}

int CPyrelleRefFrameArray::getMemorySizeInBytes() const {
    int bytes = 4 * frames.alloc;
    for (const CPyrelleRefFrame* f : frames) bytes += f->getMemorySizeInBytes();
    return bytes;
}

void CPyrelleRefFrameArray::freeMemory() {
    // The array owns its frames, so parent pointers or other references to them are dead after
    // this call.
    for (CPyrelleRefFrame* f : frames) delete f;
    frames.freeMemory();
}

bool CPyrelleRefFrameArray::declareFrame(int type, String& error) {
    CPyrelleRefFrame* frame = createNewReferenceFrame(type);
    if (!frame) {
        error = "Failed to create new reference frame.";
        return false;
    }
    // The index must equal the position in the list, because getFrame looks a frame up by position
    // while getFrameIndex returns this field. The first frame declared gets 0.
    frame->index = frames.count;
    frames.add(frame);
    return true;
}

bool CPyrelleRefFrameArray::readFrameData(CReader& reader, int i, bool typeInData, String& error) {
    if (!reader.beginBlock(FastStringf("frame_%d", i), error)) return false;
    if (typeInData) {
        int type = 0;
        if (!reader.read_int("type", &type, error)) return false;
        // In the older layout the type precedes the frame's fields and is met again on the second
        // pass; it must match the frame created on the first.
        if (type != frames[i]->getFrameType()) {
            error = "Failed to create new reference frame.";
            return false;
        }
    }
    return frames[i]->readText(reader, error) && reader.endBlock(error);
}

bool CPyrelleRefFrameArray::readText(CReader& reader, String& error) {
    // A repeated read starts again from index 0. If the read fails later, the frames declared so
    // far stay in the array until the next freeMemory.
    freeMemory();
    int count = 0;
    if (!reader.read_int("frameCount", &count, error)) return false;
    if (count < 0) {
        error.printf("Invalid frame count %d.", count);
        return false;
    }
    // Frames are appended as they are read: a count the file does not hold
    // fails at the first missing frame, before anything is sized by it.
    if (readingPylVersion >= 21) {
        // All types are declared before any data is read, so frame 0 may name frame 2 as its
        // parent.
        if (!reader.beginBlock("frameDeclarations", error)) return false;
        for (int i = 0; i < count; ++i) {
            int type = 0;
            if (!reader.read_int(FastStringf("frame_%d_type", i), &type, error) || !declareFrame(type, error))
                return false;
        }
        if (!reader.endBlock(error) || !reader.beginBlock("frameData", error)) return false;
        for (int i = 0; i < count; ++i)
            if (!readFrameData(reader, i, false, error)) return false;
        return reader.endBlock(error);
    }

    // Before version 21 the type stood inside each frame's data: a first pass
    // creates the frames, so that a frame may name parents declared after it.
    const int start = reader.tell();
    // The position is taken before the frameData block is entered, since the second pass returns
    // to it.
    if (start < 0) {
        error = "Tell() failed on stream while reading reference frame array.";
        return false;
    }
    if (!reader.beginBlock("frameData", error)) return false;
    for (int i = 0; i < count; ++i) {
        int type = 0;
        // Only the type is read on this pass; the block is closed with the remaining fields left
        // for the second.
        if (!reader.beginBlock(FastStringf("frame_%d", i), error) || !reader.read_int("type", &type, error) ||
            !declareFrame(type, error) || !reader.endBlock(error))
            return false;
    }
    if (!reader.endBlock(error)) return false;
    // Back to the saved position and into the same block again, now that each parent index can be
    // resolved.
    if (!reader.seek(start, kSeekSet) || !reader.jumpToBlock("frameData", error)) return false;
    for (int i = 0; i < count; ++i)
        if (!readFrameData(reader, i, true, error)) return false;
    return reader.endBlock(error);
}

// ---------------------------------------------------------------------------
// Frame instances

bool SPylFrameInstanceArray::setFrameInstanceCount(int n) {
    // Existing instances are released first, so a call replaces them; a count of 0 succeeds with
    // an empty array, and a count out of range leaves it empty too.
    reset();
    if (n < 0 || n > kMaxFrameInstances) return false;
    for (int i = 0; i < n; ++i) {
        void* block = CEffectInstance::allocInstanceMemory(sizeof(SPylFrameInstance));
        if (!block) {
            reset();
            return false;
        }
        // The count rises only after an instance is built, so a reset after a failure frees
        // exactly those that exist. If the third of five allocations fails, count is 2 and two are
        // freed.
        instances[count++] = new (block) SPylFrameInstance;
    }
    return true;
}

SPylFrameInstance* SPylFrameInstanceArray::getFrameInstance(int index) {
    if (SPylFrameInstance* shared = sharedFrameInstance(index)) return shared;
    // The index is not checked here; callers must keep it between 0 and count - 1 unless it names
    // a shared frame.
    return instances[index];
}

void SPylFrameInstanceArray::reset() {
    for (int i = 0; i < count; ++i) {
        instances[i]->reset();
        // The instances were built by placement new in the private heap, so the destructor is
        // called by hand and the block goes back to that heap; delete must not be used on them.
        instances[i]->~SPylFrameInstance();
        CEffectInstance::freeInstanceMemory(instances[i]);
        instances[i] = nullptr;
    }
    count = 0;
}
