// The particle-effect manager.
#pragma once

#include <cstdint>

class CInStream;
class CVector;
class CMatrix;

class CParticleFx {
public:
    // Registers the handler of "_pyl" package chunks (particle effects).
    void addPackageLoadHandlers();

    // Starts an effect by name and returns its handle. No effect is loaded yet:
    // the handle names an effect that draws nothing.
    int startEffect(const char* name, int flags);
    void setEffectPosition(int handle, const CVector& pos);
    void setEffectOrientation(int handle, const CMatrix& orient);
    // The effect follows the storage every frame.
    void attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* orient);

    int32_t lastHandle = 0;                    // the last handle given
    const CVector* attachedPosition = nullptr; // of the last effect attached
    const CMatrix* attachedOrientation = nullptr;
};

extern CParticleFx* gFx;

// The handler of "_pyl" package chunks: a particle effect.
void packageHandler__pyl(int tag, const char* name, CInStream& in);
