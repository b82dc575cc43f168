// The HUD elements' test rig.

#include "tests/ui/hud_rig.h"

#include "entity/game_base.h"
#include "game/game.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace testsupport {

// Every size here is a different width and height pair, swapped pairs included, because tests tell
// textures apart only by width | height << 16. The 32 by 8 hint gives 524320 and the 8 by 32
// navigation strip gives 2097160. A new texture needs a pair not yet taken.
const SHudTexture HudRig::kHintTexture{"art/ui/trophyintrohud.tex", 32, 8};
const SHudTexture HudRig::kTitleTexture{"art/ui/trophyRoomTitle.tex", 64, 8};
const SHudTexture HudRig::kNavTexture{"art/ui/trophyHUD.tex", 8, 32};
const SHudTexture HudRig::kZoomedTexture{"art/ui/trophyHUDZoomed.tex", 8, 64};
const SHudTexture HudRig::kWellTexture{"art/ui/liveWell_Background.tex", 128, 8};
const SHudTexture HudRig::kHighlightTexture{"art/ui/liveWell_Highlight.tex", 8, 128};
const SHudTexture HudRig::kIconTexture{"", 32, 32}; // every species' silhouette
const SHudTexture HudRig::kStandingsTexture{"art/ui/trophyAI_background.tex", 64, 64};
const SHudTexture HudRig::kDialTexture{"art/ui/speedo_new.tex", 128, 16};
const SHudTexture HudRig::kDial80Texture{"art/ui/speedo_new_80.tex", 16, 128};
const SHudTexture HudRig::kRaceMapTexture{"art/ui/minimap_race_bg.tex", 128, 32};
const SHudTexture HudRig::kPlayerMarkerTexture{"art/equipment/RACEMAP_PLAYER_DIFF.tex", 32, 128};
const SHudTexture HudRig::kBuoyMarkerTexture{"art/equipment/RACEMAP_BUOY_DIFF.tex", 64, 16};
const SHudTexture HudRig::kNpcMarkerTexture{"art/equipment/RACEMAP_NPC_DIFF.tex", 16, 64};

namespace {

// Each name becomes one file, "art/ui/" + name + "_SIL_DIFF.tex", and all of them share the icon
// texture's size, so a test can tell that a silhouette was drawn but not whose.
const char* const kSpecies[] = {"CBlack_Crappie", "CCatfish",       "CLMBass",       "CMusky",
                                "CNorthern_Pike", "CSMBass",        "CSpotted_Bass", "CStriped_Bass",
                                "CWalleye",       "CWhite_Crappie", "CTrout"};

} // namespace

void HudRig::SetUp() {
    WidgetRig::SetUp();
    // The HUD's textures replace the start-up disc's, each of its own size;
    // the ones left out are taken off the disc.
    std::vector<SHudTexture> textures = {
        kHintTexture,         kTitleTexture,      kNavTexture,      kZoomedTexture, kWellTexture,
        kHighlightTexture,    kStandingsTexture,  kDialTexture,     kDial80Texture, kRaceMapTexture,
        kPlayerMarkerTexture, kBuoyMarkerTexture, kNpcMarkerTexture};
    // Runs parallel to textures: the same index gives a file's path here and its size there. The
    // species entries leave the path in textures empty, since only this list is read for paths.
    std::vector<std::string> files;
    for (const SHudTexture& t : textures) files.emplace_back(t.file);
    for (const char* species : kSpecies) {
        files.push_back(std::string("art/ui/") + species + "_SIL_DIFF.tex");
        textures.push_back({"", kIconTexture.width, kIconTexture.height});
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // The match is an exact string comparison, so a name passed to leaveOut must equal the
        // path here in full, "art/" and case included.
        if (std::find(missing.begin(), missing.end(), files[i]) != missing.end()) {
            std::filesystem::remove(disc.root() + "/" + files[i]);
            continue;
        }
        const int w = textures[i].width, h = textures[i].height;
        disc.write(files[i].c_str(),
                   buildTexFromPixels(3, w, h, 0, std::vector<uint32_t>(static_cast<size_t>(w * h), ~0u)));
    }
    disc.mount();
    // Each case caches the HUD's textures from its own disc.
    for (const std::string& file : files) {
        // Turns the disc path into the name the cache is asked for: "art/ui/speedo_new.tex" loses
        // its first four and last four characters, giving "ui/speedo_new", and ends as
        // "ui\speedo_new.tga". Left-out files go through this too, so that a copy cached by an
        // earlier case can't stand in for the missing one.
        std::string name = file.substr(4, file.size() - 8) + ".tga";
        std::replace(name.begin(), name.end(), '/', '\\');
        textureStruct t;
        t.setName(name.c_str());
        CMini3D::removeTextureFromCache(&t);
    }
    CMini3D::setValidStates();
    // Taken before a derived fixture chooses its own mode, so TearDown gives back the mode from
    // before the case.
    savedMode = gGame->gameMode;
}

void HudRig::TearDown() {
    gGame->gameMode = savedMode;
    gGame->letterboxMode = 0;
    gGame->tournamentOver = false;
    gInGameMenu->enabled = 0;
    gInGameDialog->shown = 0;
    WidgetRig::TearDown();
}

// Insets the window by the safe-area border on both sides: a window 640 wide with a border of 32
// gives a width of 576.
HudRig::SArea HudRig::area() {
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float bx = static_cast<float>(gGame->getSafeAreaBorderX());
    const float by = static_cast<float>(gGame->getSafeAreaBorderY());
    return {x1 + bx, y1 + by, x2 - x1 - 2 * bx, y2 - y1 - 2 * by};
}

int HudRig::bankedDraws(int size) {
    int n = 0;
    for (const host::GXDraw& d : host::gxDraws()) {
        if (d.type == GX_QUADS) continue;
        // Only texture map 0 is looked at, and its size is packed the same way as
        // SHudTexture::size(), so the two compare directly.
        const GXTexObj& t = d.state->texMap[0].obj;
        if (d.state->texMap[0].loaded && static_cast<int>(t.width | t.height << 16) == size) ++n;
    }
    return n;
}

// The matches are copied in the order they were drawn; no match gives an empty list.
std::vector<SRecordedQuad> HudRig::withTexture(const std::vector<SRecordedQuad>& quads, int size) {
    std::vector<SRecordedQuad> out;
    for (const SRecordedQuad& q : quads)
        if (q.textureSize == size) out.push_back(q);
    return out;
}

} // namespace testsupport
