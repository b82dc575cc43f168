// Fuzz harness body and seeds of the sky box block.

#include "fuzz/harnesses/skybox_fuzz.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/set_writers.h"
#include "world/skybox.h"

#include <limits>

namespace testsupport {

// Loads the bytes into the global sky box, checks whatever layers it then holds, even after a
// refused load, and re-initialises, fades and animates them only when the load succeeded. A broken
// check sets a status and does not return, so the function has one exit and the shared sky box is
// reset on it.
int runSkyBoxFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CSkyBox& sky = *gSkyBox;
    const bool ok = sky.loadChecked(in, error);
    int status = 0;
    if (!ok && (!error.c_str() || !error.c_str()[0])) status = 1; // a failure always says why
    for (int slot = 0; slot < CSkyBox::kMaxLayers && status == 0; ++slot) {
        const SkyBoxLayerInfo* l = sky.GetLayer(slot);
        if (!l) continue;
        // The loop looks at the status only before the next slot, so a layer that breaks both
        // rules reports 3, not 2.
        if (l->type < eSkyLayerDome || l->type > eSkyLayerModel) status = 2;
        if (const SkyBoxLayerStars* s = const_cast<SkyBoxLayerInfo*>(l)->GetStars())
            if (s->starCount < 0 || s->starCount > SkyBoxLayerStars::kMaxStars) status = 3;
    }
    if (status == 0 && ok) {
        sky.reinit();
        for (int slot = 0; slot < CSkyBox::kMaxLayers; ++slot)
            if (SkyBoxLayerInfo* l = sky.GetLayer(slot)) {
                // Written as a negated range test so that an opacity that is no number fails too:
                // each comparison with it is false.
                if (!(l->opacity >= 0.0f && l->opacity <= 1.0f)) status = 4; // from the base opacity
                l->SetFade(0.0f, 0.5f);
            }
        sky.setLightning(0.1f, 0.1f, 0.1f);
        // Twenty steps of 1/30 add up to about 0.67, which is more than the 0.5 given to SetFade.
        for (int frame = 0; frame < 20; ++frame) sky.process(1.0f / 30.0f);
    }
    sky.reset();
    return status;
}

std::vector<std::string> skyBoxSeedCorpus() {
    std::vector<std::string> files;
    SetDesc d;
    for (int type = 1; type <= 5; ++type) {
        SetSkyLayer l;
        l.type = type;
        l.spinRate = {0.5f, 1.0f, 0};
        l.velocity = {30, 0, 5};
        l.radius = 50;
        d.skyLayers.push_back(l);
    }
    files.push_back(buildSkyBlock(d));
    files.push_back(buildSkyBlock(SetDesc{}));
    // Starts from the five good layers, so index 0 has type 1 and index 3 has type 4; the appended
    // sixth has type 9, outside the 1 to 5 written above.
    SetDesc failing = d;
    failing.skyLayers[0].modelName.clear();
    failing.skyLayers[3].starCount = 257;
    failing.skyLayers.push_back({});
    failing.skyLayers.back().type = 9;
    files.push_back(buildSkyBlock(failing));
    SetDesc surplus;
    surplus.skyLayers.assign(52, SetSkyLayer{});
    surplus.skyLayers[51].type = 5;
    files.push_back(buildSkyBlock(surplus));
    // What fuzzing found: base opacities that are no number or far beyond 1,
    // which the stars and quads scale to an alpha byte.
    SetDesc opacities;
    // Five opacities times two types give ten layers in a single block.
    for (float opacity : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          1e10f, -1e10f, 1.5f})
        for (int type : {2, 4}) {
            SetSkyLayer l;
            l.type = type;
            l.baseOpacity = opacity;
            opacities.skyLayers.push_back(l);
        }
    files.push_back(buildSkyBlock(opacities));
    files.push_back("");
    return withDamage(files);
}

void writeSkyBoxSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "skybox", skyBoxSeedCorpus());
}

} // namespace testsupport
