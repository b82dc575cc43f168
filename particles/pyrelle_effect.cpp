// An effect definition's variables, frames and modules, and the parts of an
// effect instance its definition sets up.

#include "particles/pyrelle_effect.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "particles/pyrelle.h"

#include <new>

int readingPylVersion = kCurrentPyrelleTextVersion;

namespace {
// The built-in constants by negative index, -2 first.
CPyrelleVariable* const kConstantByIndex[] = {&kPyrelleConstantZeroFloat,  &kPyrelleConstantOneFloat,
                                              &kPyrelleConstantZeroVector, &kPyrelleConstantZeroOrient,
                                              &kPyrelleConstantWhiteColor, &kPyrelleConstantBlackColor};
} // namespace

CEffect::CEffect() : CPyrelleModule(2), frames(this) {
    effect = this;
}

CEffect::~CEffect() {
    // Modules that no child list reaches are deleted here, each with its own
    // subtree; the root's children go with the tree below. The tops are
    // collected first, since deleting one deletes modules further down the list.
    CPyrelleModule* tops[kMaxModules];
    int topCount = 0;
    for (int i = 0; i < moduleCount; ++i)
        if (!modules[i]->parent) tops[topCount++] = modules[i];
    for (int i = 0; i < topCount; ++i) delete tops[i];
    for (CPyrelleVariable* v : variables) delete v;
}

int CEffect::getMemorySizeInBytes() const {
    int bytes = static_cast<int>(sizeof(*this)) + frames.getMemorySizeInBytes();
    for (int i = 0; i < moduleCount; ++i) bytes += modules[i]->getMemorySizeInBytes();
    for (const CPyrelleVariable* v : variables) bytes += v->getMemorySizeInBytes();
    return bytes;
}

CPyrelleVariable* CEffect::createNewVariable(int type) {
    CPyrelleVariable* v = createPyrelleVariable(type);
    if (!v) GTFO("PYRELLE - Out of memory");
    v->owner = this;
    return v;
}

void CEffect::addVariable(CPyrelleVariable* variable) {
    variable->owner = this;
    variables.add(variable);
}

CPyrelleVariable* CEffect::getVariableFromIndex(int index) const {
    if (index <= -2 && index >= -7) return kConstantByIndex[-2 - index];
    if (index >= 0 && index < variables.count) return variables[index];
    return nullptr;
}

bool CEffect::readAndAssignVariableOfKind(const char* tag, CPyrelleVariable** slot, int kind, CReader& reader,
                                          String& error) {
    int index = 0;
    if (!reader.read_int(tag, &index, error)) return false;
    CPyrelleVariable* v = getVariableFromIndex(index);
    // A variable of another kind names nothing this slot can use.
    if (!v || v->getKind() != kind) {
        error.printf("Variable with %d index not found in effect", index);
        return false;
    }
    *slot = v;
    return true;
}

CPyrelleModule* CEffect::getModuleFromIndex(int index) const {
    return index >= 0 && index < moduleCount ? modules[index] : nullptr;
}

bool CEffect::addModule(CPyrelleModule* module) {
    if (moduleCount >= kMaxModules) return false;
    module->effect = this;
    module->instanceSlot = moduleCount;
    modules[moduleCount++] = module;
    return true;
}

bool CEffect::setupEffectInstance(CEffectInstance* instance) {
    instance->effect = this;
    for (int i = 0; i < moduleCount; ++i)
        if (!modules[i]->setupInstance(instance)) return false;
    if (!instance->frameInstances.setFrameInstanceCount(frames.getFrameCount())) return false;
    for (int i = 0; i < instance->frameInstances.count; ++i)
        instance->frameInstances.instances[i]->owner = instance;

    int inputs = 0;
    for (const CPyrelleVariable* v : variables) inputs += pylVariableIsCodeInput(v->type) ? 1 : 0;
    if (inputs == 0) return true;
    void* block = CEffectInstance::allocInstanceMemory(inputs * static_cast<int>(sizeof(SPylCodeInput)));
    if (!block) return false;
    instance->codeInputs = static_cast<SPylCodeInput*>(block);
    instance->codeInputCount = 0;
    for (const CPyrelleVariable* v : variables) {
        if (!pylVariableIsCodeInput(v->type)) continue;
        SPylCodeInput& record = instance->codeInputs[instance->codeInputCount++];
        record.variable = v;
        record.value.f[0] = record.value.f[1] = record.value.f[2] = 0.0f;
        switch (v->type) {
        case ePylVarFloatCodeInput:
            record.value.f[0] = static_cast<const CFloatCodeInput*>(v)->defaultValue;
            break;
        case ePylVarVectorCodeInput: {
            const CVector& d = static_cast<const CVectorCodeInput*>(v)->defaultValue;
            record.value.f[0] = d.x;
            record.value.f[1] = d.y;
            record.value.f[2] = d.z;
            break;
        }
        case ePylVarOrientCodeInput: {
            const CEulerAngles& d = static_cast<const COrientCodeInput*>(v)->defaultValue;
            record.value.f[0] = d.pitch;
            record.value.f[1] = d.heading;
            record.value.f[2] = d.bank;
            break;
        }
        default:
            record.value.color = static_cast<const CColorCodeInput*>(v)->defaultColor;
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Instances

CEffectInstance::~CEffectInstance() {
    release();
}

void CEffectInstance::reset() {
    id = 0;
    effect = nullptr;
    for (void*& slot : moduleData) slot = nullptr;
    position = CVector(0, 0, 0);
    orientation.identity();
    age = 0.0f;
    duration = 0.0f;
    state = 0;
    codeInputCount = 0;
    codeInputs = nullptr;
}

void CEffectInstance::release() {
    if (effect)
        for (int i = 0; i < effect->moduleCount; ++i) effect->modules[i]->killInstance(this);
    freeInstanceMemory(codeInputs);
    codeInputs = nullptr;
    codeInputCount = 0;
    frameInstances.reset();
}

SPylFrameInstance* CEffectInstance::getFrameInstance(const CPyrelleModule* module) {
    const CPyrelleRefFrame* frame = module ? module->frame : nullptr;
    if (!frame) return gPylWorldFrameInstance;
    const int index = frame->getFrameIndex();
    if (index >= frameInstances.count) return gPylWorldFrameInstance;
    return frameInstances.getFrameInstance(index);
}

void* CEffectInstance::allocInstanceMemory(int bytes) {
    return pyrelleHeapAlloc(bytes);
}

void CEffectInstance::freeInstanceMemory(void* block) {
    pyrelleHeapFree(block);
}

SPylCodeInput* CEffectInstance::findCodeInput(const CPyrelleVariable* v) const {
    for (int i = 0; i < codeInputCount; ++i)
        if (codeInputs[i].variable == v) return &codeInputs[i];
    return nullptr;
}

float CEffectInstance::getCodeInputValue(const CFloatCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? r->value.f[0] : 0.0f;
}

CVector CEffectInstance::getCodeInputValue(const CVectorCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? CVector(r->value.f[0], r->value.f[1], r->value.f[2]) : CVector(0, 0, 0);
}

CEulerAngles CEffectInstance::getCodeInputValue(const COrientCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? CEulerAngles(r->value.f[0], r->value.f[1], r->value.f[2]) : kZeroEulerAngles;
}

uint32_t CEffectInstance::getCodeInputValue(const CColorCodeInput* v) const {
    const SPylCodeInput* r = findCodeInput(v);
    return r ? r->value.color : 0xFFFFFFFFu;
}
