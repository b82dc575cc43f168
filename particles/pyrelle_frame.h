// Reference frames: the world, the view, an effect's own placement and the
// frames an effect defines relative to others, and the transform pairs each
// effect instance keeps for its effect's frames.
#pragma once

#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/xform.h"

class CEffect;
class CEffectInstance;
class CPyrelleVariable;
class COrientBase;
class CVectorBase;
class CReader;
class String;

enum EPylRefFrameType {
    ePylWorldFrame = 1,
    ePylScreenFrame = 2,
    ePylEffectFrame = 3,
    ePylChildFrame = 4,
    ePylOrientFrame = 5,
    ePylVelocityFrame = 6,
    ePylFaceCameraFrame = 7,
};

// Frame indices of the shared frames and of none.
enum {
    kPylFrameIndexScreen = -1,
    kPylFrameIndexWorld = -2,
    kPylFrameIndexNone = -3,
    kPylFrameIndexVelocity = -4,
    kPylFrameIndexFaceCamera = -5,
};

class CPyrelleRefFrameArray;

// One transform pair of a frame in one effect instance.
struct SPylFrameInstance {
    SPylFrameInstance() { reset(); }
    void reset() {
        localToParent.identity();
        parentToLocal.identity();
        owner = nullptr;
    }
    CXForm localToParent;
    CXForm parentToLocal;
    CEffectInstance* owner;
};

class CPyrelleRefFrame {
public:
    CPyrelleRefFrame(CPyrelleRefFrameArray* owner_, int index_) : owner(owner_), index(index_) {}
    virtual ~CPyrelleRefFrame() = default;
    CPyrelleRefFrame(const CPyrelleRefFrame&) = delete;
    CPyrelleRefFrame& operator=(const CPyrelleRefFrame&) = delete;

    virtual void computeXForms(float age, SPylFrameInstance* instance) = 0;
    virtual int getFrameType() const = 0;
    virtual int getMemorySizeInBytes() const = 0;
    virtual bool isSameAsParent(const CPyrelleRefFrame**) { return false; }
    virtual bool updateParentFrames(CPyrelleRefFrame*, CPyrelleRefFrame*) { return false; }
    virtual bool readText(CReader&, String&) { return true; }
    virtual bool dependsOnFrame(CPyrelleRefFrame*) const { return false; }
    virtual void removeVariablePointer(CPyrelleVariable*) {}

    int getFrameIndex() const;

    CPyrelleRefFrameArray* owner;
    int index;
};

class CPylWorldFrame : public CPyrelleRefFrame {
public:
    CPylWorldFrame() : CPyrelleRefFrame(nullptr, kPylFrameIndexWorld) {}
    void computeXForms(float age, SPylFrameInstance* instance) override;
    int getFrameType() const override { return ePylWorldFrame; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CPylScreenFrame : public CPyrelleRefFrame {
public:
    CPylScreenFrame() : CPyrelleRefFrame(nullptr, kPylFrameIndexScreen) {}
    // From the renderer's current view.
    void computeXForms(float age, SPylFrameInstance* instance) override;
    int getFrameType() const override { return ePylScreenFrame; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// Oriented along particle velocity; the modules compute it per particle.
class CPylVelocityFrame : public CPyrelleRefFrame {
public:
    CPylVelocityFrame() : CPyrelleRefFrame(nullptr, kPylFrameIndexVelocity) {}
    void computeXForms(float, SPylFrameInstance*) override {}
    int getFrameType() const override { return ePylVelocityFrame; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// Facing the camera; the renderers compute it.
class CPylFaceCameraFrame : public CPyrelleRefFrame {
public:
    CPylFaceCameraFrame() : CPyrelleRefFrame(nullptr, kPylFrameIndexFaceCamera) {}
    void computeXForms(float, SPylFrameInstance*) override {}
    int getFrameType() const override { return ePylFaceCameraFrame; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CPylEffectFrame : public CPyrelleRefFrame {
public:
    explicit CPylEffectFrame(CPyrelleRefFrameArray* owner_) : CPyrelleRefFrame(owner_, 0) {}
    // From the effect instance's position and orientation.
    void computeXForms(float age, SPylFrameInstance* instance) override;
    int getFrameType() const override { return ePylEffectFrame; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CPylChildFrame : public CPyrelleRefFrame {
public:
    explicit CPylChildFrame(CPyrelleRefFrameArray* owner_) : CPyrelleRefFrame(owner_, kPylFrameIndexWorld) {}
    void computeXForms(float age, SPylFrameInstance* instance) override;
    int getFrameType() const override { return ePylChildFrame; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) override;
    bool readText(CReader& reader, String& error) override;
    bool dependsOnFrame(CPyrelleRefFrame* f) const override;
    void removeVariablePointer(CPyrelleVariable* v) override;

    CPyrelleRefFrame* posParent = nullptr;
    CVectorBase* position = nullptr;
    CPyrelleRefFrame* orientParent = nullptr;
    COrientBase* orientation = nullptr;
};

class CPylOrientFrame : public CPyrelleRefFrame {
public:
    explicit CPylOrientFrame(CPyrelleRefFrameArray* owner_) : CPyrelleRefFrame(owner_, kPylFrameIndexWorld) {}
    void computeXForms(float age, SPylFrameInstance* instance) override;
    int getFrameType() const override { return ePylOrientFrame; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) override;
    bool readText(CReader& reader, String& error) override;
    bool dependsOnFrame(CPyrelleRefFrame* f) const override;
    void removeVariablePointer(CPyrelleVariable* v) override;

    CPyrelleRefFrame* orientParent = nullptr;
    COrientBase* orientation = nullptr;
    bool allowPerParticleParents = false;
};

class CPyrelleRefFrameArray {
public:
    explicit CPyrelleRefFrameArray(CEffect* owner_ = nullptr) : owner(owner_) {}
    ~CPyrelleRefFrameArray() { freeMemory(); }
    CPyrelleRefFrameArray(const CPyrelleRefFrameArray&) = delete;
    CPyrelleRefFrameArray& operator=(const CPyrelleRefFrameArray&) = delete;

    // The frame section of an effect file.
    bool readText(CReader& reader, String& error);
    // A new effect, child or orient frame owned by this array; null for any
    // other type.
    CPyrelleRefFrame* createNewReferenceFrame(int type);
    int getFrameCount() const { return frames.count; }
    // The shared frames for -1, -2, -4 and -5, null for -3 and any index
    // outside the array.
    CPyrelleRefFrame* getFrame(int index) const;
    int getFrameIndex(const CPyrelleRefFrame* frame) const;
    void computeAllXForms(float age, CEffectInstance* instance);
    void removeVariablePointer(CPyrelleVariable* v);
    int getMemorySizeInBytes() const;
    void freeMemory();

    CEffect* owner;
    Array<CPyrelleRefFrame*> frames;

private:
    // Appends a new frame of the type with the index of its slot; false with
    // the message when the type is not one an effect defines.
    bool declareFrame(int type, String& error);
    bool readFrameData(CReader& reader, int i, bool typeInData, String& error);
};

class SPylFrameInstanceArray {
public:
    static constexpr int kMaxFrameInstances = 96;

    SPylFrameInstanceArray() { reset(); }
    ~SPylFrameInstanceArray() { reset(); }
    SPylFrameInstanceArray(const SPylFrameInstanceArray&) = delete;
    SPylFrameInstanceArray& operator=(const SPylFrameInstanceArray&) = delete;

    // n instances from the effect instance memory; false (count 0, nothing
    // kept) above 96 or when the memory runs out.
    bool setFrameInstanceCount(int n);
    // The shared instances for -1, -2, -4 and -5; otherwise the instance at
    // the index, which callers take from their effect's own frames.
    SPylFrameInstance* getFrameInstance(int index);
    void reset();

    int count = 0;
    SPylFrameInstance* instances[kMaxFrameInstances] = {};
};

extern CPylWorldFrame thePylWorldFrame;
extern CPylScreenFrame thePylScreenFrame;
extern CPylVelocityFrame thePylVelocityFrame;
extern CPylFaceCameraFrame thePylFaceCameraFrame;
extern SPylFrameInstance thePylWorldFrameInstance;
extern SPylFrameInstance thePylScreenFrameInstance;
extern SPylFrameInstance thePylVelocityFrameInstance;
extern SPylFrameInstance thePylFaceCameraFrameInstance;

extern CPyrelleRefFrame* gPylWorldFrame;
extern CPyrelleRefFrame* gPylScreenFrame;
extern CPyrelleRefFrame* gPylVelocityFrame;
extern CPyrelleRefFrame* gPylFaceCameraFrame;
extern SPylFrameInstance* gPylWorldFrameInstance;
extern SPylFrameInstance* gPylScreenFrameInstance;
extern SPylFrameInstance* gPylVelocityFrameInstance;
extern SPylFrameInstance* gPylFaceCameraFrameInstance;
