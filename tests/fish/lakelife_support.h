// What the lake-life tests share: the classes they make, registered once.
#pragma once

#include "entity/actor.h"
#include "entity/veska.h"
#include "fish/Territory_Node.h"

namespace testsupport {

// Registers the actor base classes and the lake's own classes with the
// registry and the script VM, once per process.
inline void registerLakeLifeClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CTerritoryNode"))
        CTerritoryNode::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

} // namespace testsupport
