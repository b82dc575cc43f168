// Scopes that save one piece of renderer state and put it back when the block
// ends, on every path out of it.
#pragma once

#include "render/mini3d.h"

// One saved value restored through a setter (or stored back directly).
#define KELVANE_RENDER_SCOPE(Name, Type, save, restore)                                                      \
    class Name {                                                                                             \
    public:                                                                                                  \
        Name() : saved(save) {}                                                                              \
        ~Name() { restore; }                                                                                 \
        Name(const Name&) = delete;                                                                          \
        Name& operator=(const Name&) = delete;                                                               \
                                                                                                             \
    private:                                                                                                 \
        Type saved;                                                                                          \
    };

// Each scope copies one piece of renderer state when it is constructed and puts it back when it is
// destroyed, so nested scopes of the macro's kind unwind in reverse order. Most go back through
// the setter, which tells the back end as well; the blend, fog and polygon flags are plain
// variables read at draw time, so a direct store is enough. The mutex scope keeps whether the lock
// was taken and unlocks only then. A scope must be a named local, since an unnamed temporary
// restores at the end of its own statement. Copying is barred because a copy would restore twice.
KELVANE_RENDER_SCOPE(CSaveARGB, unsigned int, CMini3D::constantColorARGB, CMini3D::setARGB(saved))
KELVANE_RENDER_SCOPE(CSaveOpacity, float, CMini3D::constantColorA, CMini3D::setOpacity(saved))
KELVANE_RENDER_SCOPE(CSaveBlendEnable, int, CMini3D::blendFlag, CMini3D::blendFlag = saved)
KELVANE_RENDER_SCOPE(CSaveSrcBlend, int, CMini3D::srcBlend, CMini3D::setSrcBlend(saved))
KELVANE_RENDER_SCOPE(CSaveDestBlend, int, CMini3D::destBlendFlag, CMini3D::setDestBlend(saved))
KELVANE_RENDER_SCOPE(CSaveMultiTextureBlend, int, CMini3D::mtb, CMini3D::setMultiTextureBlend(saved))
KELVANE_RENDER_SCOPE(CSavePolyType, int, CMini3D::polyFlag, CMini3D::polyFlag = saved)
KELVANE_RENDER_SCOPE(CSaveFogEnable, int, CMini3D::fogFlag, CMini3D::fogFlag = saved)
KELVANE_RENDER_SCOPE(CSaveCullMode, int, CMini3D::cullMode, CMini3D::setCullMode(saved))
KELVANE_RENDER_SCOPE(CSaveLightEnable, int, CMini3D::useLighting, CMini3D::setLightEnable(saved))
KELVANE_RENDER_SCOPE(CSaveFillMode, int, CMini3D::fillMode, CMini3D::setFillMode(saved))
KELVANE_RENDER_SCOPE(CSaveDepthBias, float, CMini3D::depthBias, CMini3D::setDepthBias(saved))
KELVANE_RENDER_SCOPE(CSaveOrigin, CVector, CMini3D::getOrigin(), CMini3D::setOrigin(saved))
KELVANE_RENDER_SCOPE(CSaveSpecMapFlag, bool, gSpecMapFlag, gSpecMapFlag = saved)
KELVANE_RENDER_SCOPE(CMini3DLockMutex, bool, CMini3D::lockMutex() != 0, if (saved) CMini3D::unlockMutex())

#undef KELVANE_RENDER_SCOPE

// The window in 2-D units; restored through setWindow, which scales it again.
class CSaveWindow {
public:
    // Reads through the getter that mirrors setWindow, so the four values go back in the units
    // they came in.
    CSaveWindow() { CMini3D::getWindow(&x1, &y1, &x2, &y2); }
    ~CSaveWindow() { CMini3D::setWindow(x1, y1, x2, y2); }
    CSaveWindow(const CSaveWindow&) = delete;
    CSaveWindow& operator=(const CSaveWindow&) = delete;

private:
    float x1, y1, x2, y2;
};

// Lets a material change the lighting, primitive flags and cull mode, and puts
// them back afterwards.
class CAllowMaterialRenderStateChanges {
public:
    // The saved values live in CMini3D's statics, not in this object, so only one such scope may
    // be open at a time. A nested one would overwrite the outer scope's saved values with whatever
    // the material had set by then.
    CAllowMaterialRenderStateChanges() {
        CMini3D::allowMaterialRenderStateChanges = true;
        CMini3D::saveLightEnable = CMini3D::useLighting;
        CMini3D::savePolyType = CMini3D::polyFlag;
        CMini3D::saveCullMode = CMini3D::cullMode;
    }
    ~CAllowMaterialRenderStateChanges() {
        // Lighting and culling go back through their setters so that the back end follows;
        // polyFlag needs no call because the next draw reads it.
        CMini3D::setLightEnable(CMini3D::saveLightEnable);
        CMini3D::polyFlag = CMini3D::savePolyType;
        CMini3D::setCullMode(CMini3D::saveCullMode);
        // Cleared outright rather than set back to an earlier value, which is the other reason
        // these scopes must not nest.
        CMini3D::allowMaterialRenderStateChanges = false;
    }
    CAllowMaterialRenderStateChanges(const CAllowMaterialRenderStateChanges&) = delete;
    CAllowMaterialRenderStateChanges& operator=(const CAllowMaterialRenderStateChanges&) = delete;
};
