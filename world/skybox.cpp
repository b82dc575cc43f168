// The sky box: its block of the set file, its layers' slots, their fades and
// the sky's orientation and lightning.

#include "world/skybox.h"

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/mini3d_scopes.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "world/portal.h"
#include "world/portal_local.h"

// Keeps the sky's layers in fixed slots of one global object, from loading to drawing, and opens
// some of its controls to scripts. loadChecked fills the slots from the set's data, cache and
// reinit make the layers ready, process advances movement, fades and lightning by the elapsed
// time, and draw renders the slots whose sky setting matches the room. A layer starts at opacity
// 0, so a loaded one stays unseen until Cache or ReInit gives it its base opacity. The script
// functions at the end work on the same slots and fields.
CSkyBox the_SkyBox;
CSkyBox* gSkyBox = &the_SkyBox;
Ptr32<CSkyBox> gSkyBoxScript;
bool gRenderSkyBox = true;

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

// An early false leaves the layers made so far in their slots, and allLayersLoaded still at the
// true that reset gave it. The return value must therefore be tested before that flag, as
// LoadBinary does.
bool CSkyBox::loadChecked(CInStream& in, String& error) {
    reset();
    CFieldReader r(in, error);
    uint32_t n = 0;
    if (!r.u32(n)) return false;
    // The largest record with its type word: a count the stream cannot hold
    // ends the block at once rather than looping over a damaged count.
    if (!r.fits(static_cast<int64_t>(n), 4)) return r.truncated();
    bool all = true;
    // Must hold the largest size recordBytes returns. The model layer needs 328 bytes for its
    // common block, 128 for the model name, 24 for the spin and 28 for the drift, which makes 508.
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
        // A failed record leaves its slot empty instead of moving later layers down, so slot i
        // still belongs to setting i in the table read below.
        if (!SetLayerType(slot, type)) {
            all = false;
            continue;
        }
        DynamicString layerError;
        // The layer reads from its own copy of the record with its own error text, so a bad layer
        // neither moves the set's stream nor fills the caller's error.
        CInStreamMemory layerIn(record, size);
        CFieldReader layerReader(layerIn, layerError);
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
    // The moon is read even without a set to receive it, because the sky settings follow it in the
    // stream.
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

// A layer hidden by a script comes back here, but one that has faded to nothing is no longer in
// use and stays off.
void CSkyBox::reinit() {
    for (SkyBoxLayerInfo* l : layers)
        if (l && l->inUse) {
            l->ReInit();
            l->shown = true;
        }
}

void CSkyBox::cache() {
    for (SkyBoxLayerInfo* l : layers)
        if (l && l->inUse) l->Cache();
}

// Layers out of use are included, since a faded-out model layer still holds its model reference.
void CSkyBox::invalidateModels() {
    for (SkyBoxLayerInfo* l : layers)
        if (l)
            if (SkyBoxLayerUsingModel* m = l->GetModel()) m->resetModelPtr();
}

void CSkyBox::draw(int skySetting) {
    CSaveSrcBlend srcBlend;
    CSaveDestBlend destBlend;
    CSaveARGB constantColour;
    if (!gRenderSkyBox) return;
    // The setting drawn last: a change of sky room starts every layer afresh.
    static int lastSkySetting = -1;
    // Starting from -1 makes the first draw with setting 0 count as a change. This has to come
    // before the drawable tests, because reinit restores the opacity and shown flag they read.
    if (skySetting != lastSkySetting) {
        lastSkySetting = skySetting;
        reinit();
    }
    const auto drawable = [](const SkyBoxLayerInfo* l) {
        return l && l->inUse && l->shown && l->opacity > 0.0f;
    };
    // A see-through first layer needs a clean frame behind it: colour (the fog
    // colour) and depth of the whole screen.
    if (drawable(layers[0]) && layers[0]->GetCommon() && layers[0]->GetCommon()->baseOpacity < 1.0f)
        CMini3D::clear(35);

    CMatrix camera, sky, turned;
    CMini3D::getViewOrientation(&camera);
    sky.genMatrix(currentAngles);
    // The layers see the camera's orientation combined with the sky's own turn; the plain camera
    // orientation is put back after the loop.
    matrixConcatonate(&turned, camera, sky);
    CMini3D::setViewOrientation(turned);
    CMini3D::setDefaultMaterialStates();
    // Slots are drawn in index order, so a layer blends over those in lower slots.
    for (int i = 0; i < kMaxLayers; ++i)
        if (layerSkySetting[i] == skySetting && drawable(layers[i])) layers[i]->Draw();
    CMini3D::setViewOrientation(camera);
    CMini3D::setTextureTransform(nullptr, -1);

    if (lightningTime > 0.0f) {
        const float t = lightningTime;
        float f = 1.0f;
        // lightningTime counts down, so the attack comes first and the decay last. With phases of
        // 1, 2 and 1 seconds the time starts at 4: at 3.5 f is (4 - 3.5) / 1 = 0.5, at 2 it stays
        // 1, and at 0.25 it is 0.25. A phase of length 0 never reaches its division.
        if (t > lightningSustain + lightningDecay)
            f = (lightningAttack + lightningSustain + lightningDecay - t) / lightningAttack;
        else if (t < lightningDecay)
            f = t / lightningDecay;
        // A new random factor on each draw makes the flash flicker within its envelope.
        f *= static_cast<float>(inlineRand()) * (1.0f / 2147483648.0f);
        CSaveBlendEnable blend;
        CMini3D::blendFlag = 1;
        CMini3D::setDestBlend(1);
        // A strong flash fills the screen twice, first at full alpha and then at f. At the
        // envelope's peak, a factor of 0.6 gives both fills and 0.4 only the second.
        if (2.0f * f > 1.0f) {
            CMini3D::setARGB(0xFFFFFFFFu);
            CMini3D::boxFill(0, 0, PIXX, PIXY);
        }
        CMini3D::setARGB(skyAlphaBits(f) | 0x00FFFFFFu);
        CMini3D::boxFill(0, 0, PIXX, PIXY);
        CMini3D::setDestBlend(0);
        lightningLevel = f;
    } else {
        lightningLevel = 0.0f;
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

// The parameters run pitch, bank, heading, while CEulerAngles takes pitch, heading, bank. Without
// slam, process brings the current angles towards the target.
void CSkyBox::setAngles(float pitch, float bank, float heading, bool slam) {
    targetAngles = CEulerAngles(pitch, heading, bank);
    if (slam) currentAngles = targetAngles;
}

// Replaces a flash already running. With all three phases at 0 the time is 0 and nothing flashes.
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

// A layer of the same type keeps its state. Passing eSkyLayerNone empties the slot and returns
// false, which loadChecked ignores when it removes a failed layer. A new layer is not yet in use;
// the caller has to set that.
bool CSkyBox::SetLayerType(int slot, int type) {
    if (slot < 0 || slot >= kMaxLayers) return false;
    if (layers[slot] && layers[slot]->type == type) return true;
    delete layers[slot];
    layers[slot] = SkyBoxLayerInfo::create(type);
    if (layers[slot]) layers[slot]->type = type;
    return layers[slot] != nullptr;
}

// Looks only at the type, so a box whose layers have all faded out does not count as empty.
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

// Sets the opacity at once and leaves a running fade alone. Unlike a timed fade to 0, a target of
// 0 keeps the layer in use, so a later call can bring it back.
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
    // A layer of another type is passed over silently; only an empty or invalid slot raises the
    // exception.
    if (layer && layer->type == eSkyLayerBillboard) layer->MoveBillboard(heading, pitch, distance, time);
}

} // namespace

void CSkyBox::initClass() {
    VeskaVirtualMachine::exportClass("CSkyBox", nullptr, -1);
    // Filled before its address is registered as the script global, so scripts find the sky box
    // there.
    gSkyBoxScript = gSkyBox;
    VeskaVirtualMachine::exportGlobalVariable("@CSkyBox gSkyBox", &gSkyBoxScript, nullptr, nullptr);
    initClass_IMPL();
}

// Each signature must list its parameters in the order its proxy reads them after the object:
// fadeLayer takes an int and then two floats. Change the two together.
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
