// Soft bodies: the pool lookup and the rag-doll's state.

#include "physics/softbody.h"

#include "core/run.h"

void CSoftBodySim::startSBS(const CVector& position, const CMatrix& orientation, const CVector*,
                            const CVector*) {
    active = 1;
    atRest = 0;
    steps = 0;
    lastPosition = position;
    lastOrientation = orientation;
}

void CSoftBodySim::process(float, CDeformableModelInstance*, CVector*, const CVector* position,
                           const CMatrix* orientation, int, int) {
    if (position) lastPosition = *position;
    if (orientation) lastOrientation = *orientation;
    ++steps;
}

CSoftBodySim* getSoftBodySim(CDeformableModelInstance*, const char* name) {
    // The pool of definitions is empty in this program: no name is found.
    GTFO("getSoftBodySim - %s couldn't find an instance.", name ? name : "");
}
