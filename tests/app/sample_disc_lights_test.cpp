// The props level of the sample disc places a spinner, a light bulb and a
// sign: run in this process, every one sets up, the sign's scrolling text is
// drawn as glyph quads in its colour in a recorded frame, and the bulb's light
// stands in the dynamic light queue of that frame.

#include "actors/litebulb.h"
#include "actors/sign.h"
#include "actors/spinner.h"
#include "game/game.h"
#include "render/font.h"
#include "render/light_info.h"
#include "sdk/host_gx.h"
#include "tests/support/level_run.h"
#include "tests/app/sample_disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace app_sample_disc_lights_test {
namespace {

using testsupport::LevelRun;

// Frames of the props level: two seconds.
constexpr int kFrames = 60;
// The sign's colour in the level, as the recorded vertices hold it (R, G, B, A).
constexpr uint8_t kSignColour[4] = {255, 200, 40, 255};

class SampleDiscLights : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("lights"); }
};

bool inSignColour(const host::GXVertex& v) {
    return std::memcmp(v.clr[0], kSignColour, sizeof kSignColour) == 0;
}

TEST_F(SampleDiscLights, ThePropsLevelDrawsTheSignsGlyphsAndQueuesTheBulbsLight) {
    LevelRun level(folder + "/disc");
    // The program's start-up loads the game's fonts; the run here takes the
    // sign's dot-matrix font alone, and gives it back before it is freed.
    struct MatrixFont {
        explicit MatrixFont(CGame& game) : font(game.loadFont("ui\\font_dotmatrix")) {
            font->cache();
            gMatrixFont = font;
        }
        ~MatrixFont() {
            gMatrixFont = nullptr;
            delete font;
        }
        CBitFont* font;
    } matrix(level.game);
    level.run("SAMPLE_PROPS.lvl", kFrames, testsupport::kPropsLevelWarning);
    auto* spinner = dynamic_cast<CSpinner*>(level.game.findActorByName("Spinner1"));
    auto* bulb = dynamic_cast<CLiteBulb*>(level.game.findActorByName("Bulb1"));
    auto* sign = dynamic_cast<CSign*>(level.game.findActorByName("Sign1"));
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(bulb, nullptr);
    ASSERT_NE(sign, nullptr);
    for (const CActor* a : {static_cast<const CActor*>(spinner), static_cast<const CActor*>(bulb),
                            static_cast<const CActor*>(sign)})
        EXPECT_EQ(a->setupStatus, CActorBase::eSetupDone) << a->name;
    EXPECT_EQ(spinner->processPriority, 50);
    EXPECT_EQ(bulb->goboCount, 1) << "the extra tags were read";
    // The level's caching took the default projections that lights, glows and
    // spots select.
    for (const textureStruct* t :
         {&CBasicLightInfo::spotTex, &CBasicLightInfo::spotFalloffTex, &CBasicLightInfo::omniFalloffTex,
          &CBasicLightInfo::fakeSpotTex, &CBasicLightInfo::fakeSpotFalloffTex})
        EXPECT_GT(t->slotIndex, 0) << t->name;
    EXPECT_EQ(bulb->lightInfo.innerFalloff, 2.0f);

    // The sign: its text measured with the dot-matrix font and scrolled left
    // at 3 ft a second over the level's frames.
    EXPECT_STREQ(sign->message, "KELVANE SAMPLE PROPS");
    EXPECT_EQ(sign->messageLength, 20);
    ASSERT_GT(sign->messageWidth, 0.0f);
    EXPECT_GE(sign->scrollOffset, 0.0f);
    EXPECT_LE(sign->scrollOffset, sign->messageWidth);

    // Its glyph quads in the last recorded frame: triangle lists of whole
    // quads in the sign's colour, on the panel (x within 5 ft of the origin,
    // y from 0 to 1 ft, z 0), each quad's texture window inside the font's.
    int quads = 0;
    for (const host::GXDraw& d : host::gxFinishedDraws(0)) {
        if (d.vertices.empty() || !inSignColour(d.vertices[0])) continue;
        EXPECT_EQ(d.type, GX_TRIANGLES);
        EXPECT_EQ(d.count % 6, 0);
        for (const host::GXVertex& v : d.vertices) {
            EXPECT_TRUE(inSignColour(v));
            EXPECT_GE(v.pos[0], -5.0f);
            EXPECT_LE(v.pos[0], 5.0f);
            EXPECT_GE(v.pos[1], 0.0f);
            EXPECT_LE(v.pos[1], 1.0f);
            EXPECT_EQ(v.pos[2], 0.0f);
            EXPECT_GE(v.tex[0][0], 0.0f);
            EXPECT_LE(v.tex[0][0], 1.0f);
        }
        quads += d.count / 6;
    }
    EXPECT_GT(quads, 0) << "the sign's glyphs are drawn";
    EXPECT_LE(quads, CSign::kMaxQuads);

    // The bulb's light, in its colour, at its place, queued for the frame:
    // the only light the level lights, once, however many frames it ran.
    EXPECT_EQ(gDynamicLightQueue->count, 1);
    const CDynamicLightInfo* light = nullptr;
    for (int i = 0; i < gDynamicLightQueue->count; ++i)
        if (std::strcmp(gDynamicLightQueue->lights[i].name, "Bulb1") == 0)
            light = &gDynamicLightQueue->lights[i];
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->color, 16756800u);
    EXPECT_EQ(light->position, CVector(180, 8, 0));
    EXPECT_EQ(light->lightType, eLightOmni);
}

// The number of each frame's commands of that name in a GX log file, by frame
// (read a line at a time: a frame's log runs to megabytes).
std::map<int, int> commandsByFrame(const std::string& path, const char* name) {
    std::map<int, int> counts;
    std::ifstream lines(path);
    std::string line;
    int frame = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("frame ", 0) == 0) {
            frame = std::stoi(line.substr(6));
            counts[frame] = 0;
        } else if (frame >= 0 && line.find(name) != std::string::npos) {
            ++counts[frame];
        }
    }
    return counts;
}

// The program on the props level: the bulb's light is drawn over the set
// once a frame. Every queued light that lights the set costs its pass a depth
// test setting (GXSetZCompLoc) whether or not set geometry lies in its reach,
// so a queue that kept the lights of earlier frames would set it once more
// each frame.
TEST_F(SampleDiscLights, ThePropsLevelLightsTheSetWithEachFramesLightsOnly) {
    goStraightToThePropsLevel();
    const std::string log = run("props", "2100", "", discAndGxLog("props", "2060-2069"));
    ASSERT_EQ(status, 0);
    const size_t start = log.find("main      report   Starting level SAMPLE_PROPS");
    ASSERT_NE(start, std::string::npos);
    const size_t firstFrame = log.find("main      frame    ", start);
    ASSERT_NE(firstFrame, std::string::npos);
    EXPECT_LT(std::stoi(log.substr(firstFrame + 19)), 2080) << "the logged frames are the props level's";

    const std::map<int, int> passes = commandsByFrame(folder + "/props.gx", "GXSetZCompLoc");
    ASSERT_EQ(passes.size(), 10u);
    const int first = passes.begin()->second;
    EXPECT_GT(first, 0);
    for (const auto& [frame, count] : passes) EXPECT_EQ(count, first) << "frame " << frame;
}

} // namespace
} // namespace app_sample_disc_lights_test
