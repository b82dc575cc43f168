// The older menu system: the controller that never becomes active and keeps
// its own copy of the storage message, the items' defaults and value binding
// with its saturating conversions, and the frame's defaults.

#include "ui/menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace ui_menu_test {
namespace {

TEST(MenuController, StaysInactiveAndKeepsItsOwnCopyOfTheMessage) {
    // The test uses a controller of its own, so the messages it sets stay apart from
    // gMenuController, which is looked at only at the end.
    CMenuController controller;
    EXPECT_FALSE(controller.isMenuActive());
    EXPECT_STREQ(controller.getMessage(), "");
    char text[] = "Accessing the system memory.";
    controller.setMessage(text);
    // Overwriting the array after the call makes a stored pointer visible: the getter would then
    // return "changed".
    std::strcpy(text, "changed");
    EXPECT_STREQ(controller.getMessage(), "Accessing the system memory.")
        << "no pointer into the caller's text";
    controller.setMessage(nullptr);
    EXPECT_STREQ(controller.getMessage(), "");
    controller.exitMenuSystem();
    EXPECT_FALSE(controller.isMenuActive());
    EXPECT_EQ(controller.screensRendered, 0);
    // A message longer than the copy keeps its first 255 characters.
    const std::string longText(300, 'x');
    controller.setMessage(longText.c_str());
    // The cut text must also be terminated: strlen can stop at 255 only if a zero follows the last
    // kept character.
    EXPECT_EQ(std::strlen(controller.getMessage()), 255u);
    for (const CMenu* menu : controller.menus) EXPECT_EQ(menu, nullptr);
    EXPECT_FALSE(gMenuController->isMenuActive());
}

TEST(MenuItem, DefaultsAndTheFramesOwn) {
    CMenuItem item;
    EXPECT_TRUE(item.visible);
    EXPECT_FALSE(item.selected);
    EXPECT_EQ(item.foregroundColor, 0xFFFAFAFAu);
    EXPECT_EQ(item.backgroundColor, 0xFF004B96u);
    EXPECT_EQ(item.selectedForegroundColor, 0xFFFFFFFFu);
    EXPECT_EQ(item.selectedBackgroundColor, 0xFF004B96u);
    EXPECT_EQ(item.disabledForegroundColor, 0xFF96785Au);
    EXPECT_EQ(item.disabledBackgroundColor, 0xFF32281Eu);
    EXPECT_EQ(item.onSet, &CMenuItem::static_setValueCallback);
    EXPECT_EQ(item.getTypeFlags(), 0);
    // The frame starts from the item's defaults and replaces some of them. The background goes
    // from 0xFF004B96 to 0xE0000000, while the foreground keeps 0xFFFAFAFA.
    CMenuFrame frame;
    EXPECT_TRUE(frame.frame);
    EXPECT_EQ(frame.backgroundColor, 0xE0000000u);
    EXPECT_NE(frame.frameTexture, nullptr);
    EXPECT_EQ(frame.getTypeFlags(), 66);
    EXPECT_EQ(frame.foregroundColor, 0xFFFAFAFAu) << "the item's other defaults stay";
}

TEST(MenuItem, TheValueCallbackConvertsToTheBoundKindAndSaturates) {
    struct SRow {
        CMenuItem::EValueKind kind;
        float value;
        // A double holds every 32-bit integer exactly. A float would round 2147483647 up to
        // 2147483648 and hide whether the value was held at the end of the range.
        double expected; // read back from the variable
    };
    // NaN fails every ordered comparison, so a clamp made only of < and > would let it through to
    // a cast with no defined result. The int row expects 0.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The float rows sit on both sides of each limit: below 2^31 floats are 128 apart, so
    // 2147483648 - 128 = 2147483520 is the last one that fits an int, and below 2^32 they are 256
    // apart, which gives 4294967040.
    const SRow rows[] = {
        {CMenuItem::eValueInt, 7.9f, 7},
        {CMenuItem::eValueInt, -7.9f, -7},
        {CMenuItem::eValueInt, 2147483520.0f, 2147483520.0}, // the largest float inside int
        {CMenuItem::eValueInt, 2147483648.0f, 2147483647.0}, // just outside: held at the end
        {CMenuItem::eValueInt, -3e9f, -2147483648.0},
        {CMenuItem::eValueInt, kNaN, 0},
        {CMenuItem::eValueUnsigned, 4294967040.0f, 4294967040.0},
        {CMenuItem::eValueUnsigned, 4294967296.0f, 4294967295.0},
        {CMenuItem::eValueUnsigned, -1.0f, 0},
        {CMenuItem::eValueFloat, 2.5f, 2.5},
        {CMenuItem::eValueBool, 0.0f, 0},
        {CMenuItem::eValueBool, 0.001f, 1},
        {CMenuItem::eValueBool, -3.0f, 1},
    };
    for (const SRow& r : rows) {
        // The braces zero the four bytes through i. A bool write may touch just one of them, so
        // the result is read back through the member that matches the kind.
        union {
            int32_t i;
            uint32_t u;
            float f;
            bool b;
        } variable{};
        CMenuItem item;
        item.setDataModel(r.kind, &variable);
        ASSERT_TRUE(CMenuItem::static_setValueCallback(&item, r.value)) << r.value;
        double got = 0;
        switch (r.kind) {
        case CMenuItem::eValueInt:
            got = variable.i;
            break;
        case CMenuItem::eValueUnsigned:
            got = variable.u;
            break;
        case CMenuItem::eValueFloat:
            got = variable.f;
            break;
        default:
            got = variable.b;
            break;
        }
        EXPECT_EQ(got, r.expected) << r.kind << " " << r.value;
    }
    // No binding, or an unknown kind: refused, and setValue reports it.
    CMenuItem item;
    EXPECT_FALSE(CMenuItem::static_setValueCallback(&item, 1.0f));
    EXPECT_FALSE(item.setValue(1.0f));
    // The 3 is a marker: if the refused call wrote through the binding anyway, v would no longer
    // hold it.
    int32_t v = 3;
    item.setDataModel(static_cast<CMenuItem::EValueKind>(9), &v);
    EXPECT_FALSE(item.setValue(1.0f));
    EXPECT_EQ(v, 3);
    item.setDataModel(CMenuItem::eValueInt, &v);
    EXPECT_TRUE(item.setValue(12.0f));
    EXPECT_EQ(item.getValue(), 12.0f);
}

} // namespace
} // namespace ui_menu_test
