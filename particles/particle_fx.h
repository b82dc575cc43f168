// The particle-effect manager.
#pragma once

class CInStream;

class CParticleFx {
public:
    // Registers the handler of "_pyl" package chunks (particle effects).
    void addPackageLoadHandlers();
};

extern CParticleFx* gFx;

// The handler of "_pyl" package chunks: a particle effect.
void packageHandler__pyl(int tag, const char* name, CInStream& in);
