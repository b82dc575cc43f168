// The particle tests' effect: one particle system under the root, children
// added by the test, and one active instance of it.
#pragma once

#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_variables.h"

namespace pyltest {

struct ParticleRig {
    ParticleRig() {
        initPyrelleHeap();
        system = new CParticleSystem;
        effect.addModule(system);
        effect.attachChildModule(system);
    }
    // A child of the particle system.
    template <typename T>
    T* add(T* module) {
        effect.addModule(module);
        system->attachChildModule(module);
        return module;
    }
    // A constant float owned by the effect.
    CFloatBase* f(float v) {
        auto* c = new CFloatConstant(v);
        effect.addVariable(c);
        return c;
    }
    // Caches the effect (unless told not to) and sets the instance up, active.
    bool start(bool cache = true) {
        if (cache) effect.cache();
        if (!effect.setupEffectInstance(&instance)) return false;
        instance.state = ePylStateActive;
        return true;
    }
    SParticleSystemInstance* block() { return system->getBlock(&instance); }
    int count() { return system->getParticleCount(&instance); }
    template <typename T>
    T get(int p, int attrib, int byteOffset = 0) {
        return pylGet<T>(system->getParticle(block(), p), system->attribOffset[attrib] + byteOffset);
    }

    CEffect effect;
    CParticleSystem* system;
    CEffectInstance instance;
};

} // namespace pyltest
