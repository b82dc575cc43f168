// The actor-name overlay: which actors get names, where and in what colour,
// its 256-name limit, the frame memory running out, and the glyphs drawn.

#include "actors/campath.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "render/baseview.h"
#include "game/game.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/render_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace entity_actor_names_test {
namespace {

// Each test adds actors through add(), which lists them with the game and in actors, then has the
// game build the overlay and reads what that left in list. TearDown takes an actor off the game's
// list before deleting it, so the game keeps no pointer to freed memory. The fixture's members are
// still alive during TearDown, so game can be used there.
class ActorNamesTest : public testing::Test {
protected:
    void TearDown() override {
        for (CActor* a : actors) {
            game.removeActorFromList(a);
            delete a;
        }
    }
    // T must be CActor or derive from it, since the pointer is kept as a CActor. Every actor gets
    // the same box, whose top is 2 above its position, so a name is expected at the position's y
    // plus 2 plus 0.75.
    template <typename T = CActor>
    T* add(const char* name, const CVector& pos) {
        T* a = new T;
        std::snprintf(a->name, sizeof a->name, "%s", name);
        a->boundingBox.min = {-1, 0, -1};
        a->boundingBox.max = {1, 2, 1};
        a->pos.assign(*a, pos);
        game.addActorToList(a);
        actors.push_back(a);
        return a;
    }
    CGameBase game;
    CDisplayList list;
    std::vector<CActor*> actors;
};

TEST_F(ActorNamesTest, VisibleActorsGetTheirNamesAboveTheirBoxes) {
    add("Crate", {10, 0, 0});
    add("Hidden", {500, 0, 0});
    CCameraPathActor* path = add<CCameraPathActor>("Flyby", {0, 5, 0});
    path->renderLineColor = 0xC0123456u;
    // Only what lies within 100 feet of the origin can be seen.
    CBoundingBox3D seen;
    seen.min = {-100, -100, -100};
    seen.max = {100, 100, 100};
    list.visibleVolume.setToBox(seen);

    // Crate and Flyby remain because Hidden's box runs from x 499 to 501, outside the volume.
    // Entries keep the order in which the actors were added, and the fixed indices below rely on
    // that.
    SActorNameDisplayListData* data = game.setupActorNameDisplayListData(list);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->count, 2);
    const SActorNameEntry* e = data->entries.get();
    EXPECT_STREQ(e[0].name, "Crate");
    EXPECT_EQ(e[0].position.x, 10.0f);
    EXPECT_EQ(e[0].position.y, 2.75f) << "the box's top plus 0.75";
    EXPECT_EQ(e[0].colour, 0xFF00FF00u);
    EXPECT_STREQ(e[1].name, "Flyby");
    EXPECT_EQ(e[1].position.y, 7.75f);
    EXPECT_EQ(e[1].colour, 0xC0123456u) << "a camera path in its line colour";
    EXPECT_EQ(list.instanceDepth, 0);
}

TEST_F(ActorNamesTest, OnlyTheFirst256GetNames) {
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "A%d", i);
        add(name, {0, 0, 0});
    }
    game.addDebugActorName3DToDisplayList(list);
    ASSERT_EQ(list.nodeCount, 1);
    const auto* address = static_cast<const SActorNameDisplayListData*>(list.nodes[0].userData);
    ASSERT_EQ(address->count, CGameBase::kMaxActorNames);
    // The limit keeps the earliest actors: A0 to A255 fill the 256 entries and A256 to A299 are
    // left out.
    EXPECT_STREQ(address->entries.get()[255].name, "A255");
    EXPECT_EQ(list.nodes[0].callback, &CGameBase::actorNameDisplayListCallback);
    EXPECT_EQ(list.nodes[0].flags, 66 | eDLNoInstance) << "added without the box test";
}

TEST_F(ActorNamesTest, NothingIsAddedWithoutNamesOrFrameMemory) {
    game.addDebugActorName3DToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0) << "no actor";
    add("Crate", {0, 0, 0});
    // A request that does not fit must leave userDataUsed as it was. With 48 bytes left nothing is
    // added, while 56 bytes hold the header and one name.
    list.userDataUsed = CDisplayList::kUserDataSize - 48; // less than the header and one name
    game.addDebugActorName3DToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0) << "the frame's memory is used up";
    EXPECT_EQ(list.userDataUsed, CDisplayList::kUserDataSize - 48);
    list.userDataUsed = CDisplayList::kUserDataSize - 56;
    game.addDebugActorName3DToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 1) << "exactly enough";
}

// The views' debug drawing adds the names while the game base's actor-name
// switch is on, and only then.
TEST_F(ActorNamesTest, TheViewsDebugDrawingAddsTheNamesWhileTheSwitchIsOn) {
    add("Crate", {0, 0, 0});
    CBaseView view;
    // Counts nodes by their callback, so other debug nodes do not matter. The list is not cleared
    // between the two calls, so the final 1 comes from the second call alone.
    const auto names = [&] {
        int n = 0;
        for (int i = 0; i < list.nodeCount; ++i)
            if (list.nodes[i].callback == &CGameBase::actorNameDisplayListCallback) ++n;
        return n;
    };
    ASSERT_EQ(gGameBase, &game);
    view.addDebugToDisplayList(list);
    EXPECT_EQ(names(), 0) << "switched off";
    game.showActorNames = true;
    view.addDebugToDisplayList(list);
    EXPECT_EQ(names(), 1);
}

TEST_F(ActorNamesTest, NamesAreDrawnAsGlyphQuadsInTheirColour) {
    testsupport::TestDisc disc;
    testsupport::writeLetterFont(disc, "debug");
    disc.mount();
    bindRenderer();
    CMini3D::setValidStates();
    CBitFont font;
    font.loadFnt("debug.fnt");
    font.cache();
    CBitFont* const saved = gDebugFont;
    gDebugFont = &font;
    add("ab c", {0, 0, 0});
    game.addDebugActorName3DToDisplayList(list);
    host::gxClearRecords();
    list.draw();
    // The global must stop pointing at font before font goes out of scope. It is restored ahead of
    // the ASSERT, which leaves the function on failure.
    gDebugFont = saved;
    ASSERT_EQ(host::gxDraws().size(), 3u) << "one quad per glyph, none for the space";
    for (const host::GXDraw& d : host::gxDraws()) {
        EXPECT_EQ(d.vertices[0].clr[0][1], 0xFF) << "green";
        EXPECT_EQ(d.vertices[0].clr[0][0], 0x00);
    }
}

} // namespace
} // namespace entity_actor_names_test
