// The test entity class.

#include "fuzz/harnesses/entity_fixture.h"

#include <cstring>

#include "entity/veska.h"

namespace testsupport {

// Describes a test entity class to the entity registry, with a property row for each of a range of
// data types. The registry entry ties the class name to its create function, file version, parent
// entry and object size; initClass then adds the rows by member offset. registerTestEntityClasses
// runs this once per process, parent class first.
CEntityClassType CTestEntity::registryEntry("CTestEntity", &CTestEntity::create, &CTestEntity::fileVersion, 3,
                                            &CEntity::registryEntry, sizeof(CTestEntity));
// The entry above takes only the address, so it does not matter that this is defined after it.
int CTestEntity::fileVersion = 1;

// Copies sizeof(payload) bytes whatever was sent, so data must hold at least that many.
void CTestRPC::unpack_exec_local(void* data) {
    std::memcpy(payload, data, sizeof(payload));
    ++executed;
}

void CTestEntity::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
#define ROW(kind, tag, member, size)                                                                         \
    t.add(kind, tag, tag, ENTITY_MEMBER_OFFSET(CTestEntity, member), true, size)
    ROW(P::eDataTypeInt, "int", intValue, 4);
    ROW(P::eDataTypeUnsigned, "unsigned", unsignedValue, 4);
    ROW(P::eDataTypeFloat, "float", floatValue, 4);
    ROW(P::eDataTypeBool, "bool", boolValue, 1);
    // The group rows carry size 0; intValue is named only because the macro needs a member for its
    // offset.
    ROW(P::eDataTypeGroupBegin, "group", intValue, 0);
    ROW(P::eDataTypeCString, "cstring", cstringValue, sizeof(cstringValue));
    ROW(P::eDataTypeHActor, "actor", actorValue, 4);
    ROW(P::eDataTypeString, "string", stringValue, 4);
    ROW(P::eDataTypeGroupEnd, "groupEnd", intValue, 0);
    ROW(P::eDataTypeVector, "vector", vectorValue, 12);
    ROW(P::eDataTypeEulerAngles, "angles", anglesValue, 12);
    ROW(P::eDataTypeEventCommand, "command", commandValue, 0);
    ROW(P::eDataTypeEventCondition, "condition", conditionValue, 0);
    ROW(P::eDataTypeModelInstance, "model", modelValue, 0);
    ROW(P::eDataTypeDFMInstance, "skinned", skinnedValue, 0);
    ROW(P::eDataTypeTexture, "texture", textureValue, 0);
    ROW(P::eDataTypeKeyFramedARGB, "colour", colourValue, 0);
    // add returns the new property, which lets the flag be set on the same row.
    ROW(P::eDataTypeInt, "transient", transientValue, 4)->setFlag(P::eFlagTransient, true);
    ROW(P::eDataTypeNetBlob, "blob", blobValue, sizeof(blobValue));
    // The offset is that of the whole rpcValue, but the size counts its payload alone.
    ROW(P::eDataTypeRPC, "rpc", rpcValue, sizeof(rpcValue.payload));
#undef ROW
}

void registerTestEntityClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The virtual machine is stopped below only if it was started here, so one already running
    // stays up. CTestEntity::initClass comes after that stop and cannot count on it running.
    const bool started = !VeskaVirtualMachine::isInitialized();
    if (started) VeskaVirtualMachine::init();
    CEntity::initClass(gActorClassRegistry);
    if (started) VeskaVirtualMachine::kill();
    CTestEntity::initClass(gActorClassRegistry);
}

} // namespace testsupport
