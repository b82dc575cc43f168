// Soft bodies: the rag-doll of a skinned character. So far the calls the
// characters make: the pool lookup (this program's pool holds no definition, so
// a lookup is always fatal), and a rag-doll's start, stop, state, start offset
// and step, with the pieces the characters read.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CDeformableModelInstance;
struct dxBody;
class dxGeom;
struct dxJoint;

// One simulated bone of a rag-doll.
class CSoftBodyBone {
public:
    dxBody* body = nullptr;
    dxGeom* geom = nullptr;
    int32_t bone = -1;               // the skeleton bone it drives
    CSoftBodyBone* parent = nullptr; // the piece it hangs from; null for the root
    dxJoint* fixedJoint = nullptr;   // welds it to its parent while its parts are hidden
    int32_t welded = 0;

    // Holds the piece fixed to its parent (once).
    void weldToParent() { welded = 1; }
};

class CSoftBodySim {
public:
    static constexpr int kMaxBones = 32;

    CSoftBodySim() = default;
    CSoftBodySim(const CSoftBodySim&) = delete;
    CSoftBodySim& operator=(const CSoftBodySim&) = delete;

    // Starts the rag-doll from the character's pose with an impulse at a point
    // (either may be null).
    void startSBS(const CVector& position, const CMatrix& orientation, const CVector* impulse,
                  const CVector* point);
    void stopSBS() { active = 0; }
    bool isSBSActive() const { return active != 0; }
    bool isSBSAtRest() const { return atRest != 0; }
    // How far the rag-doll's root moved in its last start or step, body axes.
    const CVector& getDelta() const { return delta; }
    // One step of the rag-doll at the character's position and orientation.
    void process(float dt, CDeformableModelInstance* model, CVector* extraVelocity, const CVector* position,
                 const CMatrix* orientation, int a, int b);

    int32_t boneCount = 0;
    CSoftBodyBone* bones[kMaxBones] = {};
    int32_t active = 0;
    int32_t atRest = 0;
    CVector delta{0.0f, 0.0f, 0.0f};
    CVector lastPosition{0.0f, 0.0f, 0.0f};
    CMatrix lastOrientation;
    int32_t steps = 0; // steps taken since the last start
};

// The rag-doll set up for a model instance, from the pool of definitions named
// after the model (its base name with ".sbs"); a name the pool does not hold
// is fatal.
CSoftBodySim* getSoftBodySim(CDeformableModelInstance* model, const char* name);
