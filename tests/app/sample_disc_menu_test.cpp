// The menus' share of the sample disc: the menu font's and the menu look's
// textures, the scroll cue in the disc's sound bank (so the menu look caches
// whole, as every level's set-up asks) and the UI icon table.

#include "core/qestring.h"
#include "core/strlist.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sound/st_sound_engine.h"
#include "tests/app/sample_disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/singleton_scopes.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/support/test_dirs.h"
#include "ui/CUIElement.h"
#include "ui/MenuFont.h"

#include <gtest/gtest.h>

#include <string>

namespace app_sample_disc_menu_test {
namespace {

class SampleDiscMenus : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("menus"); }
};

TEST_F(SampleDiscMenus, TheMenuLookCachesAndTheIconTableLoads) {
    const std::string disc = folder + "/disc";
    host::setSetting("DISC", disc.c_str());
    DVDInit();
    testsupport::FileSystemScope fileSystem;
    testsupport::SoundBankRig device;
    ASSERT_TRUE(gSound->init("Tolvane", false));
    bindRenderer();

    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(GenericTexturedUI::cache(error, warnings)) << "every texture and the cue \"menu_scroll\"";
    EXPECT_GT(tex_menufont.slotIndex, 0);
    EXPECT_GT(GenericTexturedUI::texSlider.slotIndex, 0);
    GenericTexturedUI::m_menu_scroll_hsnd.release();

    CUIIconManager icons;
    ASSERT_TRUE(icons.load("data\\icons.dat"));
    ASSERT_EQ(icons.icons.count, 3);
    EXPECT_STREQ(icons.icons[0]->texture->name, "ui\\orvanta_menubutton.tga");
}

} // namespace
} // namespace app_sample_disc_menu_test
