// The HUD elements' test rig: the widgets' rig (the letters font as every menu
// font, the renderer bound, the quads recorded) with the HUD's own textures on
// the disc, each of a size of its own so a quad tells which it was drawn with;
// the game mode, the pause menu, the dialog and the letterbox given back at
// the end.
#pragma once

#include "tests/ui/widget_rig.h"

#include <string>
#include <vector>

namespace testsupport {

// A HUD texture the rig writes, by its disc file, and its size.
struct SHudTexture {
    const char* file; // "art/..." without case
    int width, height;
    int size() const { return width | height << 16; }
};

class HudRig : public WidgetRig {
protected:
    void SetUp() override;
    void TearDown() override;

    // The safe area the elements place themselves in.
    struct SArea {
        float x1, y1, w, h;
    };
    static SArea area();
    // The quads drawn with the texture of the given size.
    static std::vector<SRecordedQuad> withTexture(const std::vector<SRecordedQuad>& quads, int size);
    // The banked polygons (drawn as triangles, not quads) drawn with the
    // texture of the given size since the last takeQuads.
    static int bankedDraws(int size);
    // Leaves the named texture off the disc (before SetUp).
    void leaveOut(const char* file) { missing.push_back(file); }

    static const SHudTexture kHintTexture, kTitleTexture, kNavTexture, kZoomedTexture, kWellTexture,
        kHighlightTexture, kIconTexture, kStandingsTexture, kDialTexture, kDial80Texture, kRaceMapTexture,
        kPlayerMarkerTexture, kBuoyMarkerTexture, kNpcMarkerTexture;

private:
    std::vector<std::string> missing;
    int savedMode = 0;
};

} // namespace testsupport
