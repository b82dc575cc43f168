// A test entity class with a property of every kind that has a text form, a
// transient row, a replicated blob, a remote-call row and a marker pair; shared
// by the entity tests and the property-block fuzz harness. No test framework
// here.
#pragma once

#include <cstdint>

#include "animation/skeleton_modelinstance.h"
#include "core/dirmat.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "entity/entity_replication.h"
#include "entity/eventobj.h"
#include "render/keyframed_argb.h"
#include "render/model.h"
#include "render/texture.h"

namespace testsupport {

// A remote call that records what it was executed with.
class CTestRPC : public CRPC {
public:
    CTestRPC() : CRPC(payload) {}
    void unpack_exec_local(void* data) override;

    uint8_t payload[8] = {};
    int32_t executed = 0; // calls executed
};

class CTestEntity : public CEntity {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTestEntity; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    int32_t intValue = 0;
    uint32_t unsignedValue = 0;
    float floatValue = 0.0f;
    bool boolValue = false;
    char cstringValue[16] = {};
    CEntityHandle<CActor> actorValue;
    FastString stringValue;
    CVector vectorValue{0.0f, 0.0f, 0.0f};
    CEulerAngles anglesValue{0.0f, 0.0f, 0.0f};
    CEventCommand commandValue{"void cmd()", 0};
    CEventCondition conditionValue{"bool cond()", 4};
    CModelInstance modelValue;
    CDeformableModelInstance skinnedValue;
    textureStruct textureValue;
    CKeyFramedARGB colourValue;
    int32_t transientValue = 0;
    uint8_t blobValue[8] = {};
    CTestRPC rpcValue;
};

// Registers the root class and the test class with the global registry, once
// per process (the VM is started for the root class's script export if needed).
void registerTestEntityClasses();

} // namespace testsupport
