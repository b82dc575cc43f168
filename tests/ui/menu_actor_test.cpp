// The 3-D menu's label actor: the state's placement applied at set-up, the copy
// ticks, the angles wrapped into -pi..pi, placements following a parent, the
// box of the text and the image by alignment, and the fatal alignments and the
// refused state.

#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "render/font.h"
#include "tests/support/font_fixture.h"
#include "ui/MenuActor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ui_menu_actor_test {
namespace {

constexpr float kPi = 3.14159265358979f;

void expectVector(const CVector& v, float x, float y, float z, const char* what = "") {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// Runs the actor's set-up and drops its warnings; a failure's message is left in error for the
// caller.
bool setUp(MenuActor& actor, DynamicString& error) {
    CStrList warnings;
    return actor.setup(error, warnings);
}

TEST(MenuActor, SetUpPlacesTheActorAtItsStatesPlacementAndStoresTicks) {
    MenuActor actor;
    EXPECT_EQ(actor.actorFlags & (4u | 8u), 0u);
    EXPECT_STREQ(actor.text, "Text Here");
    const CVector own(3.0f, 4.0f, 5.0f);
    // Gives the actor a position unlike any placement, so that the copied position and the applied
    // one can be told apart below.
    actor.setPos(&own, nullptr);
    actor.placements[3].position = CVector(10.0f, 0.0f, 0.0f);
    // A ticked placement takes the actor's position during set-up. The copy has to come before the
    // state's placement is applied: placement 2 gets (3, 4, 5), where the actor stood, and not the
    // (10, 0, 0) it is moved to.
    actor.placements[2].copy = true;
    actor.state = 3;
    DynamicString error;
    ASSERT_TRUE(setUp(actor, error)) << error.c_str();
    expectVector(actor.pos.get(), 10.0f, 0.0f, 0.0f, "state 3's placement");
    EXPECT_FALSE(actor.placements[2].copy) << "the tick is cleared";
    expectVector(actor.placements[2].position, 3.0f, 4.0f, 5.0f, "where the actor stood");
    EXPECT_TRUE(actor.setUp);
}

TEST(MenuActor, AnglesBeyondPiAreWrappedAndPiStays) {
    MenuActor actor;
    struct SRow {
        float angle, expected;
    };
    // An angle beyond pi has a full turn taken off, and one below -pi has a turn added: 4 becomes
    // about -2.283 and 7 about 0.717. Pi itself is inside the range and stays positive.
    const SRow rows[] = {
        {4.0f, 4.0f - 2 * kPi}, {kPi, kPi}, {-4.0f, 2 * kPi - 4.0f}, {1.0f, 1.0f}, {7.0f, 7.0f - 2 * kPi}};
    for (const SRow& r : rows) {
        actor.placements[1].orientation = CEulerAngles(r.angle, r.angle, r.angle);
        actor.computeStateDir();
        EXPECT_NEAR(actor.placements[1].orientation.pitch, r.expected, 1e-5f) << r.angle;
        EXPECT_NEAR(actor.placements[1].orientation.heading, r.expected, 1e-5f) << r.angle;
        EXPECT_NEAR(actor.placements[1].orientation.bank, r.expected, 1e-5f) << r.angle;
    }
}

TEST(MenuActor, ARefusedStateFailsTheSetUp) {
    // The two values just outside the accepted states 0 to 4. A new actor is used for each, so
    // that one failed set-up can't affect the next.
    for (int state : {-1, 5}) {
        MenuActor actor;
        actor.state = state;
        DynamicString error;
        EXPECT_FALSE(setUp(actor, error));
        char expected[64];
        std::snprintf(expected, sizeof expected, "MenuActor - Invalid State %d", state);
        EXPECT_STREQ(error.c_str(), expected);
    }
    MenuActor actor;
    // The last valid state, to show that the limit lies between 4 and 5.
    actor.state = 4;
    DynamicString error;
    EXPECT_TRUE(setUp(actor, error)) << error.c_str();
}

TEST(MenuActor, ThePlacementsFollowTheParent) {
    CActor parent;
    MenuActor label;
    label.placements[0].position = CVector(1.0f, 0.0f, 0.0f);
    label.placements[1].position = CVector(2.0f, 0.0f, 0.0f);
    // Set-up attaches the label to whatever this handle names, so it must be filled in before
    // setUp runs.
    label.parentActor = CEntityHandle<CActor>(&parent);
    DynamicString error;
    ASSERT_TRUE(setUp(label, error)) << error.c_str();
    EXPECT_EQ(label.attachParent, &parent);
    EXPECT_TRUE(label.parented);
    const CVector moved(10.0f, 0.0f, 5.0f);
    // Moving the parent shifts the label and its stored placements by the same amount: 1 + 10 = 11
    // for the current placement and 2 + 10 = 12 for the other, both with z at 5.
    parent.setPos(&moved, nullptr);
    expectVector(label.pos.get(), 11.0f, 0.0f, 5.0f, "the current placement");
    expectVector(label.placements[1].position, 12.0f, 0.0f, 5.0f, "another placement");
    // Undoes the attachment while both actors still exist.
    label.detachMe();
}

TEST(MenuActor, TheBoxFollowsTheTextOrTheImageAndItsAlignment) {
    CBitFont font;
    ASSERT_TRUE(testsupport::readLetterFont(font));
    struct SRow {
        int align;
        float minX, maxX; // in tenths of the scaled text width
    };
    // Alignment 0 starts the text at the actor's origin, 1 ends it there and 2 centres it.
    const SRow text[] = {{0, 0.0f, 1.0f}, {1, -1.0f, 0.0f}, {2, -0.5f, 0.5f}};
    MenuActor actor;
    actor.font = &font;
    std::snprintf(actor.text, sizeof actor.text, "%s", "menu");
    actor.textScale = 2.0f;
    // The text's size is a tenth of the font's measure times the scale: a text measuring 40 at
    // scale 2 is 8 wide, so centred it runs from -4 to 4.
    const float w = 0.1f * 2.0f * font.getTextWidth("menu"), h = 0.1f * 2.0f * font.getTextHeight("menu");
    for (const SRow& r : text) {
        actor.textHAlign = r.align;
        actor.ComputeBoundingBox();
        EXPECT_NEAR(actor.boundingBox.min.x, r.minX * w, 1e-4f) << r.align;
        EXPECT_NEAR(actor.boundingBox.max.x, r.maxX * w, 1e-4f) << r.align;
        EXPECT_NEAR(actor.boundingBox.max.y, h, 1e-4f) << r.align;
    }
    // An unknown text alignment gives a fixed box instead of stopping the program, as an unknown
    // image alignment does.
    actor.textHAlign = 3;
    actor.ComputeBoundingBox();
    EXPECT_FLOAT_EQ(actor.boundingBox.min.x, -1.0f) << "the fallback box";
    EXPECT_FLOAT_EQ(actor.boundingBox.max.y, 1.0f);
    // Without the medium font: a box of no width (padded to the thinnest).
    actor.font = nullptr;
    actor.textHAlign = 2;
    actor.ComputeBoundingBox();
    EXPECT_LT(actor.boundingBox.max.x - actor.boundingBox.min.x, 0.1f);

    struct SImageRow {
        int h, v;
        float minX, maxX, minY, maxY;
    };
    // For an image 8 wide and 4 high, vertical alignment 0 hangs it below the origin, 1 stands it
    // on the origin and 2 centres it. The horizontal values work as they do for text.
    const SImageRow image[] = {{0, 0, 0, 8, -4, 0}, {1, 1, -8, 0, 0, 4}, {2, 2, -4, 4, -2, 2}};
    // Once the image is enabled the box follows it and not the text, so the missing font no longer
    // matters.
    actor.imageEnabled = true;
    actor.imageWidth = 8.0f;
    actor.imageHeight = 4.0f;
    for (const SImageRow& r : image) {
        actor.imageHAlign = r.h;
        actor.imageVAlign = r.v;
        actor.ComputeBoundingBox();
        EXPECT_FLOAT_EQ(actor.boundingBox.min.x, r.minX) << r.h;
        EXPECT_FLOAT_EQ(actor.boundingBox.max.x, r.maxX) << r.h;
        EXPECT_FLOAT_EQ(actor.boundingBox.min.y, r.minY) << r.v;
        EXPECT_FLOAT_EQ(actor.boundingBox.max.y, r.maxY) << r.v;
    }
}

TEST(MenuActorDeathTest, AnImageAlignmentOutsideZeroToTwoIsFatal) {
    MenuActor actor;
    actor.imageEnabled = true;
    actor.imageHAlign = 3;
    EXPECT_DEATH(actor.ComputeBoundingBox(), "MenuActor - Invalid Horizontal Alignment");
    // Made valid again, so that the vertical alignment is the only bad one. The actor can still be
    // used because the earlier fatal call ran in a child process.
    actor.imageHAlign = 0;
    actor.imageVAlign = -1;
    EXPECT_DEATH(actor.ComputeBoundingBox(), "MenuActor - Invalid Vertical Alignment");
}

} // namespace
} // namespace ui_menu_actor_test
