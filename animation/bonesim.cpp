// Bone simulation and cloth: no bone is simulated yet.

#include "animation/bonesim.h"

void CClothSim::process(float, CDeformableModelInstance*, CVector*, const CVector*, const CMatrix*, int) {}

void CClothSim::process(float, int, CDeformableModelInstance*, CVector*, const CVector*, const CMatrix*,
                        int) {}
