// The sky box: its block of the set file, its layers' slots, their fades and
// the sky's orientation and lightning.

#include "world/skybox.h"

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "world/portal.h"
#include "world/portal_local.h"

CSkyBox the_SkyBox;
CSkyBox* gSkyBox = &the_SkyBox;
Ptr32<CSkyBox> gSkyBoxScript;

void CSkyBox::reset() {
    for (SkyBoxLayerInfo*& l : layers) {
        delete l;
        l = nullptr;
    }
    targetAngles = currentAngles = CEulerAngles(0, 0, 0);
    for (int32_t& s : layerSkySetting) s = 0;
    lightningTime = lightningAttack = lightningSustain = lightningDecay = 0.0f;
    lightningLevel = 0.0f;
    allLayersLoaded = true;
}

bool CSkyBox::loadChecked(CInStream& in, String& error) {
    reset();
    CSetReader r(in, error);
    uint32_t n = 0;
    if (!r.u32(n)) return false;
    // The largest record with its type word: a count the stream cannot hold
    // ends the block at once rather than looping over a damaged count.
    if (!r.fits(static_cast<int64_t>(n), 4)) return r.truncated();
    bool all = true;
    uint8_t record[SkyBoxLayerInfo::kMaxRecordBytes];
    for (uint32_t i = 0; i < n; ++i) {
        int32_t type = 0;
        if (!r.i32(type)) return false;
        // Each record is read whole, so the next layer starts in place whatever
        // becomes of this one; layers past the last slot are read and dropped.
        const int size = SkyBoxLayerInfo::recordBytes(type);
        if (!r.bytes(record, size)) return false;
        if (i >= static_cast<uint32_t>(kMaxLayers)) {
            all = false;
            continue;
        }
        const int slot = static_cast<int>(i);
        if (!SetLayerType(slot, type)) {
            all = false;
            continue;
        }
        DynamicString layerError;
        CInStreamMemory layerIn(record, size);
        CSetReader layerReader(layerIn, layerError);
        if (!layers[slot]->LoadBinary(layerReader)) {
            SetLayerType(slot, eSkyLayerNone);
            all = false;
            continue;
        }
        layers[slot]->inUse = true;
        layers[slot]->shown = true;
    }
    CVector moonDir;
    int32_t moonColor[3];
    if (!r.vec(moonDir) || !r.i32(moonColor[0]) || !r.i32(moonColor[1]) || !r.i32(moonColor[2])) return false;
    if (gPortalSet) {
        gPortalSet->setMoonDir(moonDir);
        gPortalSet->setMoonColor(moonColor[0], moonColor[1], moonColor[2]);
    }
    for (int32_t& s : layerSkySetting)
        if (!r.i32(s)) return false;
    allLayersLoaded = all;
    return true;
}

bool CSkyBox::LoadBinary(CInStream& in) {
    DynamicString error;
    return loadChecked(in, error) && allLayersLoaded;
}

void CSkyBox::reinit() {
    for (SkyBoxLayerInfo* l : layers)
        if (l && l->inUse) {
            l->ReInit();
            l->shown = true;
        }
}

void CSkyBox::process(float dt) {
    for (SkyBoxLayerInfo* l : layers) {
        if (!l || !l->inUse) continue;
        if (l->fadeTime > 0.0f) {
            l->ProcessFade(dt);
            // A fade to nothing switches the layer off for good.
            if (l->fadeTime == 0.0f && l->fadeTarget == 0.0f) {
                l->inUse = false;
                l->shown = false;
                l->opacity = 0.0f;
            }
        }
        l->Process(dt);
    }
    currentAngles = lagGracefully(currentAngles, targetAngles, 0.2f, dt, 0.2f);
    if (lightningTime > 0.0f) {
        lightningTime -= dt;
        if (lightningTime < 0.0f) lightningTime = 0.0f;
    }
}

void CSkyBox::setAngles(float pitch, float bank, float heading, bool slam) {
    targetAngles = CEulerAngles(pitch, heading, bank);
    if (slam) currentAngles = targetAngles;
}

void CSkyBox::setLightning(float attack, float sustain, float decay) {
    lightningAttack = attack;
    lightningSustain = sustain;
    lightningDecay = decay;
    lightningTime = attack + sustain + decay;
}

SkyBoxLayerInfo* CSkyBox::GetLayer(int slot) const {
    return slot >= 0 && slot < kMaxLayers ? layers[slot] : nullptr;
}

int CSkyBox::GetLayerType(int slot) const {
    const SkyBoxLayerInfo* l = GetLayer(slot);
    return l ? l->type : eSkyLayerNone;
}

bool CSkyBox::SetLayerType(int slot, int type) {
    if (slot < 0 || slot >= kMaxLayers) return false;
    if (layers[slot] && layers[slot]->type == type) return true;
    delete layers[slot];
    layers[slot] = SkyBoxLayerInfo::create(type);
    if (layers[slot]) layers[slot]->type = type;
    return layers[slot] != nullptr;
}

bool CSkyBox::isEmpty() const {
    for (const SkyBoxLayerInfo* l : layers)
        if (l && l->type != eSkyLayerNone) return false;
    return true;
}

// --- script -------------------------------------------------------------------------------

namespace {

// The slot's layer, or null after raising the method's exception for a slot
// outside the box or an empty one.
SkyBoxLayerInfo* scriptLayer(CSkyBox& box, int slot, const char* message) {
    SkyBoxLayerInfo* layer = box.GetLayer(slot);
    if (!layer) VeskaVirtualMachine::nativeFunctionException(message, eProcessTickNativeException);
    return layer;
}

void CSkyBox_showLayer_proxy(void* block) {
    VeskaArgs args(block);
    CSkyBox* box = args.object<CSkyBox>();
    const int slot = args.getInt();
    const bool show = args.getBool();
    if (!box) return veskaNullObjectException("CSkyBox", "showLayer");
    if (SkyBoxLayerInfo* layer =
            scriptLayer(*box, slot, "CSkyBox::showLayer called with invalid layer index."))
        layer->shown = show;
}

void CSkyBox_fadeLayer_proxy(void* block) {
    VeskaArgs args(block);
    CSkyBox* box = args.object<CSkyBox>();
    const int slot = args.getInt();
    const float target = args.getFloat();
    const float time = args.getFloat();
    if (!box) return veskaNullObjectException("CSkyBox", "fadeLayer");
    if (SkyBoxLayerInfo* layer =
            scriptLayer(*box, slot, "CSkyBox::fadeLayer called with invalid layer index."))
        layer->SetFade(target, time);
}

void CSkyBox_fadeLayer2_proxy(void* block) {
    VeskaArgs args(block);
    CSkyBox* box = args.object<CSkyBox>();
    const int slot = args.getInt();
    const float target = args.getFloat();
    if (!box) return veskaNullObjectException("CSkyBox", "fadeLayer2");
    // The same text as the timed fade: scripts see one fade.
    if (SkyBoxLayerInfo* layer =
            scriptLayer(*box, slot, "CSkyBox::fadeLayer called with invalid layer index."))
        layer->opacity = target;
}

void CSkyBox_setLightning_proxy(void* block) {
    VeskaArgs args(block);
    CSkyBox* box = args.object<CSkyBox>();
    const float attack = args.getFloat();
    const float sustain = args.getFloat();
    const float decay = args.getFloat();
    if (!box) return veskaNullObjectException("CSkyBox", "setLightning");
    box->setLightning(attack, sustain, decay);
}

void CSkyBox_moveBillboard_proxy(void* block) {
    VeskaArgs args(block);
    CSkyBox* box = args.object<CSkyBox>();
    const int slot = args.getInt();
    const float heading = args.getFloat();
    const float pitch = args.getFloat();
    const float distance = args.getFloat();
    const float time = args.getFloat();
    if (!box) return veskaNullObjectException("CSkyBox", "moveBillboard");
    SkyBoxLayerInfo* layer =
        scriptLayer(*box, slot, "CSkyBox::moveBillboard called with invalid layer index.");
    if (layer && layer->type == eSkyLayerBillboard) layer->MoveBillboard(heading, pitch, distance, time);
}

} // namespace

void CSkyBox::initClass() {
    VeskaVirtualMachine::exportClass("CSkyBox", nullptr, -1);
    gSkyBoxScript = gSkyBox;
    VeskaVirtualMachine::exportGlobalVariable("@CSkyBox gSkyBox", &gSkyBoxScript, nullptr, nullptr);
    initClass_IMPL();
}

void CSkyBox::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("CSkyBox", "void showLayer(int layer, bool show)", CSkyBox_showLayer_proxy);
    VM::exportNativeFunction("CSkyBox", "void fadeLayer(int layer, float target, float time)",
                             CSkyBox_fadeLayer_proxy);
    VM::exportNativeFunction("CSkyBox", "void fadeLayer2(int layer, float target)", CSkyBox_fadeLayer2_proxy);
    VM::exportNativeFunction("CSkyBox", "void setLightning(float attack, float sustain, float decay)",
                             CSkyBox_setLightning_proxy);
    VM::exportNativeFunction(
        "CSkyBox", "void moveBillboard(int layer, float heading, float pitch, float distance, float time)",
        CSkyBox_moveBillboard_proxy);
}
