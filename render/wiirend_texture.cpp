// The GX back end's texture slots, stages and render targets, as far as the
// immediate operations need them: the texture operations keep what they are
// told and draw nothing.

#include "render/wiirend.h"

CTexture textureList[kTextureSlots];
CTexture* desiredTexture[kTextureStages];
int curRenderTextureSlot = -1;
SClearCall lastClear;
int clearCount;

int APIDLLclear(int what, unsigned int color) {
    lastClear = {what, color};
    ++clearCount;
    return 1;
}

int APIDLLallocateTexture(const SAPITextureFormat*, int) {
    return 0;
}
int APIDLLregisterTexture(int, void*) {
    return 1;
}
int APIDLLunregisterTexture(int) {
    return 0;
}
int APIDLLuploadTexture(int, const SAPITexture*) {
    return 0;
}
int APIDLLselectTexture(int slot, int stage) {
    if (slot < 0 || slot >= kTextureSlots || stage < 0 || stage >= kTextureStages) return 0;
    desiredTexture[stage] = &textureList[slot];
    return 1;
}
int APIDLLfreeTexture(int slot) {
    if (slot < 0 || slot >= kTextureSlots) return 0;
    textureList[slot].kill();
    return 1;
}
int APIDLLsetTextureTransform(float*, int index) {
    return index <= 0 ? 1 : 0;
}
int APIDLLresetTextureCache() {
    for (CTexture& t : textureList) t.kill();
    for (CTexture*& t : desiredTexture) t = nullptr;
    return 1;
}
int APIDLLcreateSpecialTextures() {
    return 1;
}
int APIDLLfreeSpecialTextures() {
    curRenderTextureSlot = -1;
    return 1;
}
int APIDLLdisableTextureStage(int stage) {
    if (stage >= 0 && stage < kTextureStages) desiredTexture[stage] = nullptr;
    return 1;
}
int APIDLLsetTextureClamp(int, int stage) {
    return stage >= 0 && stage < kTextureStages ? 1 : 0;
}
int APIDLLbeginRenderToTexture(int, int) {
    return 0;
}
int APIDLLendRenderToTexture() {
    return 1;
}
int APIDLLselectRenderTexture(int, int) {
    return 0;
}
int APIDLLcopyBackBufferToRenderTexture(int, float, float, float, float) {
    return 0;
}
int APIDLLsetClut(int, int, void*) {
    return 1;
}
int APIDLLsetMemoryTextureInPlace(int, void*, int, int) {
    return 1;
}
