// The game's special textures: the render textures it asks the renderer for
// (its own five, then the fish-on-hook scene's) and the back end building
// them, afresh each time a level is cached; and what the level change lets go.

#include <gtest/gtest.h>

#include "animation/character_info.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "game/game.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "tests/support/render_support.h"
#include "tools/formats/skeletal_writers.h"

#include <cstring>

namespace game_game_render_textures_test {
namespace {

class GameSpecialTextures : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        saved = gSpecialTextures;
        savedIndex = CPostProcessFx::fishOnHookRTTIndex;
    }
    void TearDown() override {
        CMini3D::freeSpecialTextures();
        gSpecialTextures = saved;
        CPostProcessFx::fishOnHookRTTIndex = savedIndex;
    }
    SSpecialTextures saved{};
    int savedIndex = 0;
};

TEST_F(GameSpecialTextures, TheGameAsksForItsRenderTexturesAndTheBackEndBuildsThem) {
    CGame game;
    ASSERT_EQ(game.levelName[0], '\0') << "no level loaded: the mirror asks for nothing";
    gSpecialTextures = {};
    gSpecialTextures.renderTextureCount = 3;
    renderTextureCount = 0;
    // Twice, as the start-up and then a level's cache call it: each call
    // starts the table afresh.
    for (int pass = 0; pass < 2; ++pass) {
        game.createSpecialTextures();
        ASSERT_EQ(gSpecialTextures.renderTextureCount, 6) << "the game's five and the fish-on-hook scene's";
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(gSpecialTextures.renderTextures[i].width, 256) << i;
            EXPECT_EQ(gSpecialTextures.renderTextures[i].height, 256) << i;
        }
        EXPECT_EQ(CPostProcessFx::fishOnHookRTTIndex, 5);
        // The back end has only render textures: the cube and shadow maps
        // asked for are dropped.
        EXPECT_EQ(gSpecialTextures.cubeMapCount, 0);
        EXPECT_EQ(gSpecialTextures.shadowMapCount, 0);
        EXPECT_EQ(gSpecialTextures.shadowTextureCount, 0);
        // Built: the six, the saved frame and the frame copy.
        EXPECT_EQ(renderTextureCount, 8) << pass;
        EXPECT_EQ(renderTextureList[0].width, 256);
        EXPECT_EQ(renderTextureList[5].width, gSpecialTextures.renderTextures[5].width);
    }
}

// Between levels every texture goes (a handle cached before is no longer
// found), the render textures are freed until the next level makes its own,
// and the character descriptions are dropped.
TEST_F(GameSpecialTextures, TheLevelChangeLetsGoOfTexturesRenderTexturesAndCharacterDescriptions) {
    CGame game;
    gSpecialTextures = {};
    game.createSpecialTextures();
    ASSERT_EQ(renderTextureCount, 8);
    textureStruct handle;
    std::strcpy(handle.name, "directHandle7"); // a texture no file holds
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTexture(&handle, error, warnings));
    SAPITextureFormat format;
    ASSERT_EQ(CMini3D::getTextureFormat(&handle, &format), 1);
    testsupport::CibInfo info;
    info.name = "Probe";
    testsupport::CibVariant variant;
    variant.model = "rig.bfm";
    variant.name = "Plain";
    info.variants = {variant};
    const std::string bytes = testsupport::buildCharacterInfo(info);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CCharacterInfoManager::packageHandler__cib(0, "probe.cib", in);
    ASSERT_EQ(theCharacterInfoManager.getCount(), 1);

    game.resetCaches();
    EXPECT_EQ(CMini3D::getTextureFormat(&handle, &format), 0) << "the texture cache is empty";
    EXPECT_EQ(renderTextureCount, 0) << "the render textures are freed";
    EXPECT_EQ(theCharacterInfoManager.getCount(), 0) << "the character descriptions are dropped";
}

} // namespace
} // namespace game_game_render_textures_test
