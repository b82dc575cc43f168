// An effect definition: the root of its module tree, owning its variables,
// its reference frames and the flat list of its modules; and the instance
// record of one running copy of it.
#pragma once

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qearray.h"
#include "particles/pyrelle_frame.h"
#include "particles/pyrelle_module.h"
#include "particles/pyrelle_variables.h"

#include <cstdint>

// The "version" of the effect file being read; every module and variable
// reader consults it. Reads run one at a time on the main thread.
extern int readingPylVersion;
constexpr int kOldestSupportedPylVersion = 4;
constexpr int kCurrentPyrelleTextVersion = 32;

// The texts of the effect reader's messages that stop the program: the
// reader returns them, and whoever loads the effect stops with them.
extern const char kPyrelleOutOfMemory[];      // "PYRELLE - Out of memory"
extern const char kPyrelleUnknownShapeType[]; // "Unknown Pyrelle shape type"
bool isFatalPylReadError(const char* message);

class CDeformableModelInstance;
class CDisplayList;
class CXForm;
struct SDisplayListCallbackInfo;

class CEffect : public CPyrelleModule {
public:
    static constexpr int kMaxModules = 96;
    static constexpr int kMaxRenderGroups = 16;
    static constexpr int kMaxModulesPerRenderGroup = 16;

    // A render group: module indices of one render order, in flat-list order.
    struct SRenderGroup {
        int count = -1; // -1 ends the list of groups
        int modules[kMaxModulesPerRenderGroup] = {};
    };

    CEffect();
    ~CEffect() override;

    int getType() const override { return ePylModuleEffect; }
    int getMemorySizeInBytes() const override;
    // A whole effect file. The first failure ends the read with its message;
    // a message for which isFatalPylReadError holds must stop the program.
    bool readText(CReader& reader, String& error) override;
    // The render order, every module the tree reaches, the code-input count;
    // then the effect may be started.
    void cache() override;
    void removeVariablePointer(CPyrelleVariable* v) override;

    // A module of the type owned by this effect; null for a type outside the
    // table and for a type this program does not build yet.
    CPyrelleModule* createNewModule(int type);
    // Removes the module's children (recursively), detaches it from its
    // parent, takes it out of the flat list (later modules move down and take
    // their new positions as slots) and deletes it.
    void removeModule(CPyrelleModule* module);
    void calculateRenderOrder();

    // A variable of the type table owned by this effect; a type outside the
    // table is fatal ("PYRELLE - Out of memory").
    CPyrelleVariable* createNewVariable(int type);
    void addVariable(CPyrelleVariable* variable);
    // Reads an int property with the tag and stores the variable of that
    // index; an index that names nothing, or a variable of another kind than
    // the slot's, fails with "Variable with %d index not found in effect".
    template <typename TKind>
    bool readAndAssignVariable(const char* tag, TKind** slot, CReader& reader, String& error) {
        CPyrelleVariable* v = nullptr;
        if (!readAndAssignVariableOfKind(tag, &v, TKind::kKind, reader, error)) return false;
        *slot = static_cast<TKind*>(v);
        return true;
    }
    bool readAndAssignVariableOfKind(const char* tag, CPyrelleVariable** slot, int kind, CReader& reader,
                                     String& error);
    // -2 to -7 the built-in constants, 0 to count - 1 the effect's own, else null.
    CPyrelleVariable* getVariableFromIndex(int index) const;
    CPyrelleModule* getModuleFromIndex(int index) const;
    // Appends a module to the flat list (its instance slot is its position);
    // false when the list is full.
    bool addModule(CPyrelleModule* module);
    // Sets up the parts of an instance this effect's definition owns: every
    // module's slot, the frame instances and the code-input table.
    bool setupEffectInstance(CEffectInstance* instance);
    // One frame of an instance: its state, attachment, frames and modules.
    void process(float dt, CEffectInstance* instance) override;
    // Follows what the instance is attached to.
    void processAttachment(CEffectInstance* instance);
    // One node for the instance's visible modules, or none; an endless,
    // unattached instance nobody sees falls asleep.
    void addToDisplayList(CDisplayList& list, CEffectInstance* instance);
    static void effectRenderCallback(SDisplayListCallbackInfo* info);

    bool cached = false;
    float duration = 0.0f;
    float depthBias = 0.0f;
    int moduleCount = 0;
    CPyrelleModule* modules[kMaxModules] = {};
    Array<CPyrelleVariable*> variables;
    int codeInputCount = -1;
    CPyrelleRefFrameArray frames;
    SRenderGroup renderGroups[kMaxRenderGroups];

private:
    bool readVariables(CReader& reader, String& error);
    bool readModules(CReader& reader, String& error);
};

// Reads the variable under the tag into the slot through the module's
// effect; a module without an effect fails with "Module without an effect".
template <typename TKind>
bool readModuleVariable(const CPyrelleModule& module, const char* tag, TKind** slot, CReader& reader,
                        String& error) {
    if (!module.effect) {
        error = "Module without an effect";
        return false;
    }
    return module.effect->readAndAssignVariable(tag, slot, reader, error);
}

// One code input of an instance: the variable and its current value.
struct SPylCodeInput {
    const CPyrelleVariable* variable;
    union {
        float f[3];
        uint32_t color;
    } value;
};

class CEffectInstance {
public:
    static constexpr int kMaxModules = CEffect::kMaxModules;

    CEffectInstance() { reset(); }
    ~CEffectInstance();
    CEffectInstance(const CEffectInstance&) = delete;
    CEffectInstance& operator=(const CEffectInstance&) = delete;

    // Attachment kinds.
    enum {
        kAttachNone = 0,
        kAttachPositionAndOrientation = 1,
        kAttachXForm = 2,
        kAttachModel = 3,
        kAttachSkeletalEmitter = 4,
    };
    static constexpr int kTagNameSize = 24;

    void reset();
    // Frees the module blocks, the code-input table and the frame instances.
    void release();
    // When asleep, becomes active.
    void wake() {
        if (state == 3) state = 2;
    }
    // The frame instance of the module's frame (the world's when it has none).
    SPylFrameInstance* getFrameInstance(const CPyrelleModule* module);
    // Blocks of the manager's private heap; null when it is full.
    static void* allocInstanceMemory(int bytes);
    static void freeInstanceMemory(void* block);

    // The value in the variable's record, or 0, the zero vector, zero angles
    // or opaque white when it has none.
    float getCodeInputValue(const CFloatCodeInput* v) const;
    CVector getCodeInputValue(const CVectorCodeInput* v) const;
    CEulerAngles getCodeInputValue(const COrientCodeInput* v) const;
    uint32_t getCodeInputValue(const CColorCodeInput* v) const;
    SPylCodeInput* findCodeInput(const CPyrelleVariable* v) const;
    // Where the owner of a model or skeleton puts its body in the world: the
    // attach offset and orientation (the origin and no turn where missing).
    CXForm getAttachBodyToWorld() const;

    int id = 0;
    int processGroup = 0;
    CEffect* effect = nullptr;
    void* moduleData[kMaxModules];
    CVector position;
    CMatrix orientation;
    float age = 0.0f;
    float duration = 0.0f;
    int state = 0;
    SPylFrameInstanceArray frameInstances;
    int attachKind = kAttachNone;
    const void* attachTarget = nullptr;         // the position, the transform or the model, by kind
    const CVector* attachOffset = nullptr;      // kind 3: the owner's position (body to world)
    const CMatrix* attachOrientation = nullptr; // kind 1: the matrix; kind 3: the owner's
    int attachBone = -1;                        // -1: the tag
    char attachTag[kTagNameSize] = {};
    CBoundingBox3D boundingBox;
    int codeInputCount = 0;
    SPylCodeInput* codeInputs = nullptr; // in the private heap
};

// What an effect's sound module asks of the sound engine. The sound engine
// sits beside particles, not beneath them, so the game hands these in at
// start-up; until then (and in programs without sound) every effect is silent.
// A cue is its index in the sound bank (-1 none), a playing sound its
// instance handle (0 none).
struct SPyrelleSoundOps {
    // The cue of that name, -1 when the bank has none.
    int (*cache)(const char* name);
    bool (*isLooping)(int cue);
    // Starts the cue at a position: no user data, no sample filter, the first
    // sound, no controller speakers. 0 when it did not start.
    int (*start)(int cue, const CVector& position);
    // Lets the sound end with its own fade-out.
    void (*keyOff)(int sound);
    void (*place)(int sound, const CVector& position, const CMatrix& orientation);
};
extern const SPyrelleSoundOps* gPyrelleSoundOps;

// A sound played by an effect instance: a one-shot cue once when the instance
// starts; a looping cue from the start, following the instance, keyed off
// when the instance is released.
class CPyrelleSoundEffect : public CPyrelleModule {
public:
    // Play states of an instance.
    enum { kNotStarted = 0, kPlaying = 1, kKeyedOff = 2 };
    struct SInstance {
        int playState;
        int playing; // the looping sound; 0 for a one-shot
    };

    int getType() const override { return ePylModuleSoundEffect; }
    void cache() override;
    void process(float dt, CEffectInstance* instance) override;
    bool setupInstance(CEffectInstance* instance) override;
    void killInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool readText(CReader& reader, String& error) override;

    SInstance* getInstance(CEffectInstance* instance) const;

    DynamicString soundName;
    int sound = -1; // the cached cue
};
